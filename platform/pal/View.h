#pragma once
// The view model: views (frame, bounds, transform, hidden, subviews, autoresizing, content
// scale, layout callback, optional GLES layer) and view controllers (supported orientations,
// a presented controller, the size-transition callback). Main thread only, but for what a
// present draws (see ViewDrawnStateLock). Views do not own
// one another: whoever makes a view keeps it, and a destroyed view leaves its superview.
// Drawing: a window's present draws the main view's GL picture, then image views, activity
// indicators and snapshots in view order; other views are state only.
#include "platform/pal/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pal
{
class GLESLayer;
class Image;
class ViewController;
class Window;

// Interface orientations: 0 unknown, 1 portrait, 2 portrait upside down, 3 and 4 the two
// landscape ones; masks are 1 << orientation.
enum InterfaceOrientation : int64_t
{
    kOrientationUnknown = 0,
    kOrientationPortrait = 1,
    kOrientationPortraitUpsideDown = 2,
    kOrientationLandscapeRight = 3,
    kOrientationLandscapeLeft = 4,
};
enum InterfaceOrientationMask : uint32_t
{
    kOrientationMaskPortrait = 1u << 1,
    kOrientationMaskPortraitUpsideDown = 1u << 2,
    kOrientationMaskLandscapeRight = 1u << 3,
    kOrientationMaskLandscapeLeft = 1u << 4,
    kOrientationMaskAll = 0x1e,
};
bool IsLandscape(int64_t orientation);

enum AutoresizingMask : uint32_t
{
    kAutoresizingNone = 0,
    kAutoresizingFlexibleLeftMargin = 1,
    kAutoresizingFlexibleWidth = 2,
    kAutoresizingFlexibleRightMargin = 4,
    kAutoresizingFlexibleTopMargin = 8,
    kAutoresizingFlexibleHeight = 16,
    kAutoresizingFlexibleBottomMargin = 32,
};

// Safe-area insets in points; the window system gives none on Linux.
struct EdgeInsets
{
    double top = 0.0;
    double left = 0.0;
    double bottom = 0.0;
    double right = 0.0;
};

enum class ViewKind
{
    kPlain,
    kImage,             // ImageView
    kActivityIndicator, // ActivityIndicatorView
    kSnapshot,          // a View made by SnapshotView: shows a picture like an image view
};

// A render thread presents while the main thread changes views: what a present draws of a view
// (bounds, centre, transform, hidden, superview and subviews, an image view's image, an
// indicator's animation) is written under this lock, and the present copies it under the lock
// before it draws. Recursive (a resize resizes the subviews under one hold); never held across
// GL calls or callbacks.
class ViewDrawnStateLock
{
public:
    ViewDrawnStateLock();
    ~ViewDrawnStateLock();
    ViewDrawnStateLock(const ViewDrawnStateLock&) = delete;
    ViewDrawnStateLock& operator=(const ViewDrawnStateLock&) = delete;
};

class View
{
public:
    View();
    explicit View(const Rect& frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    ViewKind Kind() const { return m_Kind; }

    // The bounding box of the transformed bounds around the centre, in the superview's space.
    Rect Frame() const;
    // Sets the centre and the bounds size; the transform is kept.
    void SetFrame(const Rect& frame);
    Rect Bounds() const { return m_Bounds; }
    void SetBounds(const Rect& bounds);
    Point Center() const { return m_Center; }
    void SetCenter(const Point& center);
    AffineTransform Transform() const { return m_Transform; }
    void SetTransform(const AffineTransform& transform);
    bool Hidden() const { return m_Hidden; }
    void SetHidden(bool hidden);
    double ContentScaleFactor() const { return m_ContentScale; }
    // Values that are not positive numbers are ignored.
    void SetContentScaleFactor(double scale);
    uint32_t AutoresizingMask() const { return m_AutoresizingMask; }
    void SetAutoresizingMask(uint32_t mask) { m_AutoresizingMask = mask; }
    bool AutoresizesSubviews() const { return m_AutoresizesSubviews; }
    void SetAutoresizesSubviews(bool on) { m_AutoresizesSubviews = on; }
    bool MultipleTouchEnabled() const { return m_MultipleTouch; }
    void SetMultipleTouchEnabled(bool on) { m_MultipleTouch = on; }
    bool ExclusiveTouch() const { return m_ExclusiveTouch; }
    void SetExclusiveTouch(bool on) { m_ExclusiveTouch = on; }
    EdgeInsets SafeAreaInsets() const { return m_SafeAreaInsets; }
    void SetSafeAreaInsets(const EdgeInsets& insets) { m_SafeAreaInsets = insets; }
    // The next responder of a view is the controller whose view it is, else its superview.
    ViewController* OwningViewController() const { return m_Controller; }

    View* Superview() const { return m_Superview; }
    const std::vector<View*>& Subviews() const { return m_Subviews; }
    // Moves the view from its old superview (if any) to the end of this one's subviews.
    void AddSubview(View* view);
    void RemoveFromSuperview();
    void BringSubviewToFront(View* view);
    // The window at the top of the superview chain, or null.
    Window* GetWindow() const;
    bool IsDescendantOf(const View* ancestor) const;

    void SetNeedsLayout() { m_NeedsLayout = true; }
    bool NeedsLayout() const { return m_NeedsLayout; }
    // Lays this view out when needed, then its subviews.
    void LayoutIfNeeded();
    // Calls the layout callback; subclasses that override it call the base.
    virtual void LayoutSubviews();
    void SetLayoutCallback(std::function<void(View&)> callback) { m_LayoutCallback = std::move(callback); }

    // The GLES layer of a rendering view; null for other views.
    GLESLayer* Layer() const { return m_Layer.get(); }
    // Gives the view a GLES layer (the layer class of a rendering view).
    GLESLayer* MakeGLESLayer();

    // The picture an image view or snapshot shows; null when none.
    virtual const Image* DisplayedImage() const { return nullptr; }
    virtual Window* AsWindow() { return nullptr; }

protected:
    View(ViewKind kind, const Rect& frame);

private:
    void ResizeSubviews(const Size& oldSize);

    ViewKind m_Kind;
    Rect m_Bounds;
    Point m_Center;
    AffineTransform m_Transform;
    bool m_Hidden = false;
    double m_ContentScale = 1.0;
    uint32_t m_AutoresizingMask = kAutoresizingNone;
    bool m_AutoresizesSubviews = true;
    bool m_MultipleTouch = false;
    bool m_ExclusiveTouch = false;
    EdgeInsets m_SafeAreaInsets;
    ViewController* m_Controller = nullptr;
    bool m_NeedsLayout = true;
    View* m_Superview = nullptr;
    std::vector<View*> m_Subviews;
    std::function<void(View&)> m_LayoutCallback;
    std::unique_ptr<GLESLayer> m_Layer;
    friend class ViewController;
};

// What a size transition tells the controller: the rotation from the old interface orientation
// to the new one (identity when the orientation stays).
struct TransitionCoordinator
{
    AffineTransform targetTransform;
};

class ViewController
{
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    View* GetView() const { return m_View; }
    // Not owned; the view's next responder becomes this controller.
    void SetView(View* view);
    // The application's interface (status-bar) orientation.
    int64_t InterfaceOrientation() const;
    virtual uint32_t SupportedInterfaceOrientations() const { return kOrientationMaskAll; }
    virtual bool ShouldAutorotate() const { return true; }
    // Called before the window takes a new size; coordinator null when there is none.
    virtual void ViewWillTransitionToSize(const Size& size, const TransitionCoordinator* coordinator);
    virtual void ViewWillAppear(bool animated);
    virtual void ViewDidAppear(bool animated);
    virtual void ViewWillDisappear(bool animated);
    virtual void ViewDidDisappear(bool animated);

    ViewController* PresentedViewController() const { return m_Presented; }
    ViewController* PresentingViewController() const { return m_Presenting; }
    // Not owned; replaces a controller already presented by this one.
    void PresentViewController(ViewController* controller);
    void DismissViewController();

private:
    View* m_View = nullptr;
    ViewController* m_Presented = nullptr;
    ViewController* m_Presenting = nullptr;
    friend class View;
};

// The status-bar orientation: the interface orientation of the application. The window system
// follows it (a landscape orientation gives the main window a landscape shape) and sets it
// from the window's shape.
int64_t GetStatusBarOrientation();
void SetStatusBarOrientation(int64_t orientation);
// Installed by the window system so that setting the status-bar orientation reshapes the main
// window; null removes it. Returns the hook that was installed.
typedef void (*StatusBarOrientationHook)(int64_t oldOrientation, int64_t newOrientation);
StatusBarOrientationHook SetStatusBarOrientationHook(StatusBarOrientationHook hook);
// The device orientation, following the main window's shape. While notifications are being
// generated (begin/end calls nest), a change posts "UIDeviceOrientationDidChangeNotification".
extern const char* const kDeviceOrientationDidChangeNotification;
int64_t GetDeviceOrientation();
void SetDeviceOrientation(int64_t orientation);
void BeginGeneratingDeviceOrientationNotifications();
void EndGeneratingDeviceOrientationNotifications();
bool IsGeneratingDeviceOrientationNotifications();

// Whether view changes animate; state only (changes always apply at once here).
void SetAnimationsEnabled(bool enabled);
bool AreAnimationsEnabled();

// The interface orientation a window of this shape has, keeping the current one when its
// shape matches: portrait-shaped windows are 1 (or 2), landscape-shaped ones 3 (or 4).
int64_t OrientationForShape(double width, double height, int64_t current);
// The rotation from one interface orientation to another, in quarter turns.
AffineTransform RotationBetweenOrientations(int64_t from, int64_t to);
} // namespace pal
