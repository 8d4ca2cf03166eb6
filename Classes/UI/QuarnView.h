#pragma once
// The main engine view and the root view controllers. QuarnRenderingView gets the layer of the
// selected rendering API (a GLES layer for OpenGL ES); QuarnView tracks its size and content
// orientation for the engine and rebuilds the main display surface when its size or the
// player's surface settings change. The controllers answer the orientations they support and
// the status-bar, home-indicator and edge-gesture preferences. Main thread only.
#include "platform/pal/View.h"

#include <cstdint>
#include <memory>

// Subviews of the main view that follow its layout: told after each layout of the main view.
class QuarnViewLayoutListener
{
public:
    virtual ~QuarnViewLayoutListener() = default;
    virtual void onQuarnUpdateViewLayout() = 0;
};

class QuarnRenderingView : public pal::View
{
public:
    explicit QuarnRenderingView(const pal::Rect& frame);
    // Every rendering view made afterwards gets the layer of that API (2, 3: GLES; 4: Metal,
    // which this platform has none of; others: none).
    static void InitializeForAPI(int32_t api);
    static int32_t LayerAPI();
};

class QuarnView : public QuarnRenderingView
{
public:
    QuarnView(const pal::Rect& frame, double scaleFactor);
    explicit QuarnView(const pal::Rect& frame) : QuarnView(frame, 1.0) {}
    // The main screen's bounds and scale.
    static std::unique_ptr<QuarnView> InitFromMainScreen();

    void OnUpdateSurfaceSize(const pal::Size& points);
    void LayoutSubviews() override;
    // Interface orientations.
    void WillRotateToOrientation(int64_t toOrientation, int64_t fromOrientation);
    void DidRotate();
    void RecreateGLESSurfaceIfNeeded();
    void RecreateGLESSurface();
    int32_t ContentOrientation() const { return m_CurOrientation; }
    pal::Size SurfaceSize() const { return m_SurfaceSize; }
    bool NeedsRecreate() const { return m_RecreateView; }

private:
    pal::Size m_SurfaceSize;
    int32_t m_CurOrientation = 0;
    bool m_RecreateView = false;
};

class QuarnViewControllerBase : public pal::ViewController
{
public:
    QuarnViewControllerBase();
    bool ShouldAutorotate() const override { return true; }
    bool PrefersStatusBarHidden() const;
    int32_t PreferredStatusBarStyle() const;
    uint32_t PreferredScreenEdgesDeferringSystemGestures() const;
    bool PrefersHomeIndicatorAutoHidden() const;
    // The rotation hook: the delegate hears of the change, the keyboard is re-laid out.
    void ViewWillTransitionToSize(const pal::Size& size, const pal::TransitionCoordinator* coordinator) override;
};

class QuarnDefaultViewController : public QuarnViewControllerBase
{
public:
    uint32_t SupportedInterfaceOrientations() const override;
};

// A controller fixed to one interface orientation (1..4); on appearing it tells the
// application delegate that orientation.
class QuarnFixedOrientationViewController : public QuarnViewControllerBase
{
public:
    explicit QuarnFixedOrientationViewController(int64_t orientation) : m_Orientation(orientation) {}
    uint32_t SupportedInterfaceOrientations() const override { return 1u << uint32_t(m_Orientation); }
    void ViewWillAppear(bool animated) override;
    int64_t FixedOrientation() const { return m_Orientation; }

private:
    int64_t m_Orientation;
};

// The status-bar and gesture preferences are read once; tests forget them.
void ResetViewControllerPreferencesForTests();
