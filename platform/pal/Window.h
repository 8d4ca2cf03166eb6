#pragma once
// Screens and windows. The main screen is the client's window: "-window-size WxH" pixels
// (default 1334x750) at "-window-scale" (default 2; points are pixels divided by it). Other
// displays are secondary screens that connect and disconnect. A window shows its key view
// tree: each present composes the presenting GLES layer's picture, then the image views,
// activity indicators and snapshots in view order with their transforms, into the window's
// picture; a window with a native (X11) window then blits that picture to its EGL window
// surface and swaps. Tests read the picture back. Main thread only, but for the present, which
// a render thread may make (see ViewDrawnStateLock).
#include "platform/pal/View.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pal
{
class Compositor;
class GLContext;
class GLESLayer;
class Image;

extern const char* const kScreenDidConnectNotification;    // "UIScreenDidConnectNotification"
extern const char* const kScreenDidDisconnectNotification; // "UIScreenDidDisconnectNotification"

struct WindowOptions
{
    int width = 1334;
    int height = 750;
    double scale = 2.0;
    int64_t quitAfterFrames = 0; // 0: never
    std::string inputScript;     // empty: none (InputScript.h)
};
// Reads "-window-size WxH", "-window-scale S", "-quit-after-frames N" and "-input-script FILE"
// from the arguments; a value that does not parse keeps its default and logs one line.
WindowOptions ParseWindowOptions(int argc, const char* const* argv);

struct ScreenMode
{
    Size size; // pixels
};

class Screen
{
public:
    // refreshRate <= 0 means 60.
    Screen(int pixelWidth, int pixelHeight, double scale, double refreshRate);
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Points: the pixel size divided by the scale, at the origin.
    Rect Bounds() const;
    double Scale() const { return m_Scale; }
    double NativeScale() const { return m_Scale; }
    double RefreshRate() const { return m_RefreshRate; }
    Size PixelSize() const { return m_Pixels; }
    // The window system's view of the size (the main screen follows its window).
    void SetPixelSize(int width, int height);
    const std::vector<ScreenMode>& AvailableModes() const { return m_Modes; }
    ScreenMode CurrentMode() const { return m_Current; }
    void SetCurrentMode(const ScreenMode& mode) { m_Current = mode; }
    ScreenMode PreferredMode() const { return ScreenMode{m_Pixels}; }
    int OverscanCompensation() const { return m_Overscan; }
    void SetOverscanCompensation(int value) { m_Overscan = value; }

private:
    Size m_Pixels;
    double m_Scale;
    double m_RefreshRate;
    std::vector<ScreenMode> m_Modes;
    ScreenMode m_Current;
    int m_Overscan = 0;
};

// The screens the window system reports, main first. Not owned.
Screen* GetMainScreen();
std::vector<Screen*> GetScreens();
void SetMainScreen(Screen* screen);
// Adds or removes a secondary screen and posts the connect or disconnect notification.
void ConnectScreen(Screen* screen);
void DisconnectScreen(Screen* screen);

// What the window system does for the window that owns its native window.
class NativeWindow
{
public:
    virtual ~NativeWindow() = default;
    virtual void SetPixelSize(int width, int height) = 0;
    virtual void SetVisible(bool visible) = 0;
    // The X11 window for an EGL window surface; 0 headless.
    virtual unsigned long X11Window() const { return 0; }
};
// The native window of a screen (the main screen's is the client's window); null for none.
void SetScreenNativeWindow(Screen* screen, NativeWindow* native);
NativeWindow* GetScreenNativeWindow(Screen* screen);

// Window levels: windows of a higher level stand above those of a lower one.
extern const double kWindowLevelNormal; // 0
extern const double kWindowLevelAlert;  // 2000

class Window : public View
{
public:
    // frame in points; the screen defaults to the main screen.
    explicit Window(const Rect& frame, Screen* screen = nullptr);
    ~Window() override;
    Window* AsWindow() override { return this; }

    Screen* GetScreen() const { return m_Screen; }
    void SetScreen(Screen* screen);
    ViewController* RootViewController() const { return m_Root; }
    // Installs the controller's view as the window's content (sized to the window); the old
    // root's view leaves. Not owned.
    void SetRootViewController(ViewController* controller);
    void MakeKeyAndVisible();
    bool IsKeyWindow() const;
    // The window stops being the key window (when it is).
    void ResignKeyWindow();
    static Window* KeyWindow();
    // The application's windows in the order they were made.
    static std::vector<Window*> ApplicationWindows();
    double WindowLevel() const { return m_Level; }
    void SetWindowLevel(double level) { m_Level = level; }
    // The first window of the main screen made key and visible: it shows the native window.
    static Window* MainWindow();

    // The window system reports a new pixel size of the native window (0x0 when minimised).
    // The main window follows it, taking the orientation of its shape and telling its root
    // controller of the size transition first.
    void NativeSizeChanged(int pixelWidth, int pixelHeight);
    // Pixels: bounds times the screen's scale, rounded; 0 when empty.
    void PixelSize(int* width, int* height) const;

    // Presents a GLES layer's picture with the window's overlay views (see above). False when
    // the window has no pixels (minimised) or GL fails.
    bool PresentLayer(GLESLayer& layer, GLContext& context);
    uint64_t PresentCount() const { return m_Presents.load(std::memory_order_relaxed); }
    // Whether a present would draw views over the layer's picture (image views, indicators or
    // snapshots that are not hidden): what must still reach the screen while nobody renders.
    bool HasOverlayViews() const;
    // The last composed picture, RGBA with the top row first, read in the current context
    // (which must share with the presenting one). False when nothing was presented.
    bool ReadPicture(std::vector<uint8_t>* rgba, int* width, int* height);
    // A view showing the last presented picture (null when there is none); the window's
    // bounds as frame.
    std::unique_ptr<View> SnapshotView();

private:
    Screen* m_Screen;
    ViewController* m_Root = nullptr;
    std::unique_ptr<Compositor> m_Compositor;
    // Counted by the presenting (render) thread, read by the main one.
    std::atomic<uint64_t> m_Presents{0};
    double m_Level = 0.0;
};

class ImageView : public View
{
public:
    explicit ImageView(std::shared_ptr<Image> image = nullptr);
    explicit ImageView(const Rect& frame);
    const Image* DisplayedImage() const override { return m_Image.get(); }
    const std::shared_ptr<Image>& GetImage() const { return m_Image; }
    // An image view made with an image takes its point size; setting one later keeps the frame.
    void SetImage(std::shared_ptr<Image> image);

protected:
    ImageView(ViewKind kind, std::shared_ptr<Image> image, const Rect& frame);

private:
    std::shared_ptr<Image> m_Image;
};

class ActivityIndicatorView : public View
{
public:
    // Styles: 0 large white (37 points), 1 white, 2 grey (20 points); others are 1.
    explicit ActivityIndicatorView(int style);
    int Style() const { return m_Style; }
    void StartAnimating();
    void StopAnimating();
    bool IsAnimating() const { return m_Animating; }
    bool HidesWhenStopped() const { return m_HidesWhenStopped; }
    void SetHidesWhenStopped(bool on);

private:
    int m_Style;
    bool m_Animating = false;
    bool m_HidesWhenStopped = true;
};

// Lays out every window whose views need it; the main loop does this after each turn.
void LayoutWindowsIfNeeded();

// Points of a view's bounds corner in its window's coordinates; false when not in a window.
bool ConvertToWindow(const View& view, const Point& inBounds, Point* inWindow);
} // namespace pal
