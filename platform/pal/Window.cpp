#include "platform/pal/Window.h"

#include "platform/pal/Compositor.h"
#include "platform/pal/GLContext.h"
#include "platform/pal/Image.h"
#include "platform/pal/NotificationCenter.h"
#include "platform/pal/PalLog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace pal
{
const char* const kScreenDidConnectNotification = "UIScreenDidConnectNotification";
const char* const kScreenDidDisconnectNotification = "UIScreenDidDisconnectNotification";
const double kWindowLevelNormal = 0.0;
const double kWindowLevelAlert = 2000.0;

namespace window_detail
{
std::mutex g_ScreensMutex;
Screen* g_MainScreen = nullptr;
std::vector<Screen*> g_Secondary;
std::vector<std::pair<Screen*, NativeWindow*>> g_Natives;
std::vector<Window*> g_Windows;
Window* g_KeyWindow = nullptr;
// The window showing the main screen's native window; a present on the render thread asks.
std::atomic<Window*> g_MainWindow{nullptr};

bool ParseSize(const char* text, int* width, int* height)
{
    if (!text)
        return false;
    char* end = nullptr;
    errno = 0;
    long w = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X') || errno)
        return false;
    const char* second = end + 1;
    long h = std::strtol(second, &end, 10);
    if (end == second || *end != '\0' || errno)
        return false;
    if (w < 1 || h < 1 || w > 16384 || h > 16384)
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

void ReshapeForOrientation(int64_t oldOrientation, int64_t newOrientation);

bool ShowsOverlay(const View& view)
{
    if (view.Hidden())
        return false;
    if (view.Kind() != ViewKind::kPlain)
        return true;
    for (const View* child : view.Subviews())
        if (ShowsOverlay(*child))
            return true;
    return false;
}
} // namespace window_detail

WindowOptions ParseWindowOptions(int argc, const char* const* argv)
{
    WindowOptions options;
    for (int i = 0; i < argc; ++i)
    {
        const char* arg = argv[i];
        if (!arg)
            continue;
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(arg, "-window-size") == 0)
        {
            int w = 0, h = 0;
            if (window_detail::ParseSize(value, &w, &h))
            {
                options.width = w;
                options.height = h;
            }
            else
            {
                Log(LogLevel::kWarning, "Ignoring -window-size \"%s\": expected WxH pixels; using %dx%d",
                    value ? value : "", options.width, options.height);
            }
        }
        else if (std::strcmp(arg, "-window-scale") == 0)
        {
            char* end = nullptr;
            double scale = value ? std::strtod(value, &end) : 0.0;
            if (value && end != value && *end == '\0' && std::isfinite(scale) && scale > 0.0 && scale <= 16.0)
                options.scale = scale;
            else
                Log(LogLevel::kWarning, "Ignoring -window-scale \"%s\": expected a positive number; using %g",
                    value ? value : "", options.scale);
        }
        else if (std::strcmp(arg, "-quit-after-frames") == 0)
        {
            char* end = nullptr;
            errno = 0;
            long long frames = value ? std::strtoll(value, &end, 10) : -1;
            if (value && end != value && *end == '\0' && !errno && frames >= 0)
                options.quitAfterFrames = frames;
            else
                Log(LogLevel::kWarning, "Ignoring -quit-after-frames \"%s\": expected a count", value ? value : "");
        }
        else if (std::strcmp(arg, "-input-script") == 0)
        {
            if (value != nullptr && *value != '\0')
                options.inputScript = value;
            else
                Log(LogLevel::kWarning, "Ignoring -input-script: expected a file");
        }
    }
    return options;
}

Screen::Screen(int pixelWidth, int pixelHeight, double scale, double refreshRate)
    : m_Scale(scale > 0.0 && std::isfinite(scale) ? scale : 1.0),
      m_RefreshRate(refreshRate > 0.0 && std::isfinite(refreshRate) ? refreshRate : 60.0)
{
    SetPixelSize(pixelWidth, pixelHeight);
    m_Current = ScreenMode{m_Pixels};
}

Rect Screen::Bounds() const
{
    return MakeRect(0.0, 0.0, m_Pixels.width / m_Scale, m_Pixels.height / m_Scale);
}

void Screen::SetPixelSize(int width, int height)
{
    m_Pixels = Size{static_cast<double>(std::max(width, 0)), static_cast<double>(std::max(height, 0))};
    m_Modes.assign(1, ScreenMode{m_Pixels});
    m_Current = ScreenMode{m_Pixels};
}

Screen* GetMainScreen()
{
    std::lock_guard<std::mutex> lock(window_detail::g_ScreensMutex);
    return window_detail::g_MainScreen;
}

std::vector<Screen*> GetScreens()
{
    std::lock_guard<std::mutex> lock(window_detail::g_ScreensMutex);
    std::vector<Screen*> screens;
    if (window_detail::g_MainScreen)
        screens.push_back(window_detail::g_MainScreen);
    screens.insert(screens.end(), window_detail::g_Secondary.begin(), window_detail::g_Secondary.end());
    return screens;
}

void SetMainScreen(Screen* screen)
{
    {
        std::lock_guard<std::mutex> lock(window_detail::g_ScreensMutex);
        window_detail::g_MainScreen = screen;
    }
    SetStatusBarOrientationHook(screen ? &window_detail::ReshapeForOrientation : nullptr);
    if (screen)
    {
        Size px = screen->PixelSize();
        int64_t orientation = OrientationForShape(px.width, px.height, GetStatusBarOrientation());
        SetStatusBarOrientation(orientation);
        SetDeviceOrientation(orientation);
    }
}

void ConnectScreen(Screen* screen)
{
    if (!screen)
        return;
    {
        std::lock_guard<std::mutex> lock(window_detail::g_ScreensMutex);
        auto& list = window_detail::g_Secondary;
        if (screen == window_detail::g_MainScreen || std::find(list.begin(), list.end(), screen) != list.end())
            return;
        list.push_back(screen);
    }
    NotificationCenter::Default().Post(kScreenDidConnectNotification, screen);
}

void DisconnectScreen(Screen* screen)
{
    {
        std::lock_guard<std::mutex> lock(window_detail::g_ScreensMutex);
        auto& list = window_detail::g_Secondary;
        auto it = std::find(list.begin(), list.end(), screen);
        if (it == list.end())
            return;
        list.erase(it);
    }
    NotificationCenter::Default().Post(kScreenDidDisconnectNotification, screen);
    for (Window* window : window_detail::g_Windows)
        if (window->GetScreen() == screen)
            window->SetScreen(nullptr);
}

void SetScreenNativeWindow(Screen* screen, NativeWindow* native)
{
    std::lock_guard<std::mutex> lock(window_detail::g_ScreensMutex);
    auto& natives = window_detail::g_Natives;
    natives.erase(std::remove_if(natives.begin(), natives.end(), [screen](const auto& p) { return p.first == screen; }),
                  natives.end());
    if (native)
        natives.push_back({screen, native});
}

NativeWindow* GetScreenNativeWindow(Screen* screen)
{
    std::lock_guard<std::mutex> lock(window_detail::g_ScreensMutex);
    for (const auto& p : window_detail::g_Natives)
        if (p.first == screen)
            return p.second;
    return nullptr;
}

namespace window_detail
{
// Setting the status-bar orientation gives the main window that orientation's shape.
void ReshapeForOrientation(int64_t, int64_t newOrientation)
{
    Window* window = g_MainWindow;
    if (!window || newOrientation < kOrientationPortrait || newOrientation > kOrientationLandscapeLeft)
        return;
    int w = 0, h = 0;
    window->PixelSize(&w, &h);
    if (w == h || (w > h) == IsLandscape(newOrientation))
        return;
    if (NativeWindow* native = GetScreenNativeWindow(window->GetScreen()))
        native->SetPixelSize(h, w);
    window->NativeSizeChanged(h, w);
}
} // namespace window_detail

Window::Window(const Rect& frame, Screen* screen)
    : View(frame), m_Screen(screen ? screen : GetMainScreen()), m_Compositor(new Compositor())
{
    if (m_Screen)
        SetContentScaleFactor(m_Screen->Scale());
    window_detail::g_Windows.push_back(this);
}

Window::~Window()
{
    auto& windows = window_detail::g_Windows;
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    if (window_detail::g_KeyWindow == this)
        window_detail::g_KeyWindow = nullptr;
    if (window_detail::g_MainWindow == this)
        window_detail::g_MainWindow = nullptr;
}

void Window::SetScreen(Screen* screen)
{
    {
        // A present reads the screen (its scale gives the pixel size).
        ViewDrawnStateLock lock;
        m_Screen = screen;
        if (screen)
            SetContentScaleFactor(screen->Scale());
    }
    if (window_detail::g_MainWindow == this && screen != GetMainScreen())
        window_detail::g_MainWindow = nullptr;
}

void Window::SetRootViewController(ViewController* controller)
{
    if (controller == m_Root)
        return;
    View* oldView = m_Root ? m_Root->GetView() : nullptr;
    View* newView = controller ? controller->GetView() : nullptr;
    if (oldView && oldView != newView && oldView->Superview() == this)
        oldView->RemoveFromSuperview();
    m_Root = controller;
    if (newView)
    {
        if (newView->Superview() != this)
            AddSubview(newView);
        newView->SetFrame(Bounds());
        newView->SetAutoresizingMask(newView->AutoresizingMask() | kAutoresizingFlexibleWidth |
                                     kAutoresizingFlexibleHeight);
    }
}

void Window::MakeKeyAndVisible()
{
    SetHidden(false);
    window_detail::g_KeyWindow = this;
    if (m_Screen && m_Screen == GetMainScreen() && !window_detail::g_MainWindow)
        window_detail::g_MainWindow = this;
    if (window_detail::g_MainWindow == this)
        if (NativeWindow* native = GetScreenNativeWindow(m_Screen))
            native->SetVisible(true);
    LayoutIfNeeded();
}

bool Window::IsKeyWindow() const
{
    return window_detail::g_KeyWindow == this;
}

void Window::ResignKeyWindow()
{
    if (window_detail::g_KeyWindow == this)
        window_detail::g_KeyWindow = nullptr;
}

std::vector<Window*> Window::ApplicationWindows()
{
    return window_detail::g_Windows;
}

Window* Window::KeyWindow()
{
    return window_detail::g_KeyWindow;
}

Window* Window::MainWindow()
{
    return window_detail::g_MainWindow;
}

void Window::PixelSize(int* width, int* height) const
{
    double scale = m_Screen ? m_Screen->Scale() : ContentScaleFactor();
    double w = std::round(Bounds().size.width * scale);
    double h = std::round(Bounds().size.height * scale);
    *width = w > 0.0 && w < 65536.0 ? static_cast<int>(w) : 0;
    *height = h > 0.0 && h < 65536.0 ? static_cast<int>(h) : 0;
}

void Window::NativeSizeChanged(int pixelWidth, int pixelHeight)
{
    double scale = m_Screen ? m_Screen->Scale() : 1.0;
    Size points{std::max(pixelWidth, 0) / scale, std::max(pixelHeight, 0) / scale};
    bool isMain = window_detail::g_MainWindow == this;
    if (isMain && m_Screen)
        m_Screen->SetPixelSize(pixelWidth, pixelHeight);
    if (points == Bounds().size)
        return;
    // An empty (minimised) window keeps its orientation and tells nobody.
    if (pixelWidth <= 0 || pixelHeight <= 0)
    {
        ViewDrawnStateLock lock;
        SetBounds(MakeRect(0.0, 0.0, points.width, points.height));
        return;
    }
    int64_t oldOrientation = GetStatusBarOrientation();
    int64_t newOrientation = isMain ? OrientationForShape(pixelWidth, pixelHeight, oldOrientation) : oldOrientation;
    if (m_Root)
    {
        TransitionCoordinator coordinator{RotationBetweenOrientations(oldOrientation, newOrientation)};
        m_Root->ViewWillTransitionToSize(points, &coordinator);
    }
    {
        // A present sees the window's new size with its autoresized subviews and centre.
        ViewDrawnStateLock lock;
        SetBounds(MakeRect(0.0, 0.0, points.width, points.height));
        SetCenter(Point{points.width / 2.0, points.height / 2.0});
    }
    if (isMain)
    {
        SetDeviceOrientation(newOrientation);
        if (newOrientation != oldOrientation)
            SetStatusBarOrientation(newOrientation);
    }
    LayoutIfNeeded();
}

bool Window::PresentLayer(GLESLayer& layer, GLContext& context)
{
    // The main thread may be changing the views meanwhile: the present copies what it draws
    // under their lock and does its GL work with no lock held (GL calls take locks of their own).
    ComposeScene scene;
    Screen* screen = nullptr;
    {
        ViewDrawnStateLock lock;
        PixelSize(&scene.width, &scene.height);
        if (scene.width <= 0 || scene.height <= 0)
            return false;
        screen = m_Screen;
        Compositor::CaptureScene(*this, layer, &scene);
    }
    NativeWindow* native = window_detail::g_MainWindow == this || (screen && screen != GetMainScreen())
                               ? GetScreenNativeWindow(screen)
                               : nullptr;
    unsigned long x11 = native ? native->X11Window() : 0;
    bool shown = m_Compositor->Compose(scene, layer, context, x11);
    if (shown)
        m_Presents.fetch_add(1, std::memory_order_relaxed);
    return shown;
}

bool Window::HasOverlayViews() const
{
    return window_detail::ShowsOverlay(*this);
}

bool Window::ReadPicture(std::vector<uint8_t>* rgba, int* width, int* height)
{
    return m_Compositor->ReadPicture(rgba, width, height);
}

std::unique_ptr<View> Window::SnapshotView()
{
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    if (!ReadPicture(&pixels, &width, &height))
        return nullptr;
    double scale = m_Screen ? m_Screen->Scale() : 1.0;
    std::shared_ptr<Image> image = Image::FromPixels(width, height, std::move(pixels), scale);
    if (!image)
        return nullptr;
    struct SnapshotImageView : ImageView
    {
        SnapshotImageView(std::shared_ptr<Image> picture, const Rect& frame)
            : ImageView(ViewKind::kSnapshot, std::move(picture), frame)
        {
        }
    };
    return std::unique_ptr<View>(new SnapshotImageView(image, Bounds()));
}

ImageView::ImageView(std::shared_ptr<Image> image)
    : ImageView(ViewKind::kImage, image,
                image ? MakeRect(0.0, 0.0, image->PointSize().width, image->PointSize().height) : Rect())
{
}

ImageView::ImageView(const Rect& frame) : ImageView(ViewKind::kImage, nullptr, frame)
{
}

ImageView::ImageView(ViewKind kind, std::shared_ptr<Image> image, const Rect& frame)
    : View(kind, frame), m_Image(std::move(image))
{
}

ActivityIndicatorView::ActivityIndicatorView(int style)
    : View(ViewKind::kActivityIndicator, Rect()), m_Style(style >= 0 && style <= 2 ? style : 1)
{
    double side = m_Style == 0 ? 37.0 : 20.0;
    SetFrame(MakeRect(0.0, 0.0, side, side));
}

void ImageView::SetImage(std::shared_ptr<Image> image)
{
    std::shared_ptr<Image> old;
    {
        ViewDrawnStateLock lock;
        old = std::move(m_Image);
        m_Image = std::move(image);
    }
    // The old picture is freed with the lock released.
}

void ActivityIndicatorView::StartAnimating()
{
    ViewDrawnStateLock lock;
    m_Animating = true;
}

void ActivityIndicatorView::StopAnimating()
{
    ViewDrawnStateLock lock;
    m_Animating = false;
}

void ActivityIndicatorView::SetHidesWhenStopped(bool on)
{
    ViewDrawnStateLock lock;
    m_HidesWhenStopped = on;
}

void LayoutWindowsIfNeeded()
{
    std::vector<Window*> windows = window_detail::g_Windows;
    for (Window* window : windows)
        if (std::find(window_detail::g_Windows.begin(), window_detail::g_Windows.end(), window) !=
            window_detail::g_Windows.end())
            window->LayoutIfNeeded();
}

bool ConvertToWindow(const View& view, const Point& inBounds, Point* inWindow)
{
    Point p = inBounds;
    const View* v = &view;
    // The same steps as a present's copy of the view's placement.
    for (; v->Superview(); v = v->Superview())
        p = ViewPlacement::Link{v->Bounds(), v->Center(), v->Transform()}.ToSuperview(p);
    if (!const_cast<View*>(v)->AsWindow())
        return false;
    // The window's own bounds origin shifts its content.
    p.x -= v->Bounds().origin.x;
    p.y -= v->Bounds().origin.y;
    *inWindow = p;
    return true;
}
} // namespace pal
