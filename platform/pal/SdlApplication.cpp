// Built outside the unity batch: SDL's window-manager header brings in Xlib and its macros.
#include "platform/pal/SdlApplication.h"

#include "platform/pal/GLContext.h"
#include "platform/pal/HardwareKeys.h"
#include "platform/pal/InputScript.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/RunLoop.h"
#include "platform/pal/TextInput.h"
#include "platform/pal/Touches.h"
#include "platform/pal/Window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pal
{
namespace sdlapplication_detail
{
class SdlNativeWindow final : public NativeWindow
{
public:
    SDL_Window* window = nullptr;
    unsigned long x11 = 0;
    Display* display = nullptr; // SDL's X connection
    void SetPixelSize(int width, int height) override
    {
        if (window && width > 0 && height > 0)
            SDL_SetWindowSize(window, width, height);
    }
    void SetVisible(bool visible) override
    {
        if (!window)
            return;
        if (visible)
            SDL_ShowWindow(window);
        else
            SDL_HideWindow(window);
    }
    unsigned long X11Window() const override { return x11; }
};

// An X error on the window (another client destroyed it) sets this; the next pump ends the
// application as the window's close does.
std::atomic<bool> g_WindowLost{false};
std::atomic<bool> g_XErrorLogged{false};

// Xlib's own handler ends the process with exit(1) in the middle of a frame, its exit handlers
// racing the threads still running (a hang, and a freed pointer no allocator owns). Errors are
// logged (the first one), and one on the window or its drawable ends the application instead.
int OnXError(Display*, XErrorEvent* error)
{
    const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (!g_XErrorLogged.exchange(true))
        Log(LogLevel::kWarning, "X error %d (request %d.%d)%s", int(error->error_code), int(error->request_code),
            int(error->minor_code), gone ? ": the window is gone, the application ends" : "");
    if (gone)
        g_WindowLost.store(true);
    return 0;
}

bool OpenVideo(const char* driver)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    // SIGTERM and SIGINT are the end watcher's (EndSignals.h): SDL would turn them into a quit
    // event that only the run loop reads, never read while the main thread is busy.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL's X11 video keeps the handler it finds here and puts it back when it ends, before it
    // closes its connections: ours, so that errors read then (a wake-up sent to a window another
    // client destroyed) are logged, not Xlib's exit(1). Set again once the window is open.
    if (std::strcmp(driver, "x11") == 0)
        XSetErrorHandler(&OnXError);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0)
        return true;
    return false;
}

// Mouse coordinates (window units) and finger coordinates (0..1 of the window) to window points.
struct SdlTouchPoints
{
    double sx = 1.0, sy = 1.0, pw = 0.0, ph = 0.0, scale = 1.0;
    explicit SdlTouchPoints(SDL_Window* window, double screenScale)
    {
        int w = 0, h = 0, pxw = 0, pxh = 0;
        SDL_GetWindowSize(window, &w, &h);
        SDL_GetWindowSizeInPixels(window, &pxw, &pxh);
        scale = screenScale > 0.0 ? screenScale : 1.0;
        sx = w > 0 ? double(pxw) / w : 1.0;
        sy = h > 0 ? double(pxh) / h : 1.0;
        pw = pxw;
        ph = pxh;
    }
    Point Mouse(int x, int y) const { return Point{x * sx / scale, y * sy / scale}; }
    Point Finger(float x, float y) const { return Point{x * pw / scale, y * ph / scale}; }
};

// SDL's key symbols are ASCII below 128 like the hardware key codes; the arrows and the function
// keys are renumbered. 0: a key that is not queued.
int32_t HardwareKeyCode(SDL_Keycode sym)
{
    int32_t code = 0;
    if (sym > 0 && sym < 128)
        code = int32_t(sym);
    else if (sym == SDLK_UP)
        code = kKeyUp;
    else if (sym == SDLK_DOWN)
        code = kKeyDown;
    else if (sym == SDLK_RIGHT)
        code = kKeyRight;
    else if (sym == SDLK_LEFT)
        code = kKeyLeft;
    else if (sym >= SDLK_F1 && sym <= SDLK_F12)
        code = kKeyF1 + int32_t(sym - SDLK_F1);
    else if (sym >= SDLK_F13 && sym <= SDLK_F15)
        code = kKeyF1 + 12 + int32_t(sym - SDLK_F13);
    return code;
}

// The code each physical key was pressed as. Its release goes out under the same code: the symbol
// a release carries is the layout's at the time of the release, and after a layout switch
// between the two (or a key whose release never comes: the focus went elsewhere) the pressed
// code would stay held for good.
class PressedKeys
{
public:
    void Press(const SDL_Keysym& key)
    {
        const int32_t code = HardwareKeyCode(key.sym);
        if (code == 0)
            return;
        if (InRange(key.scancode))
            m_Codes[key.scancode] = code;
        PushHardwareKey(code, true);
    }
    void Release(const SDL_Keysym& key)
    {
        int32_t code = HardwareKeyCode(key.sym);
        if (InRange(key.scancode) && m_Codes[key.scancode] != 0)
        {
            code = m_Codes[key.scancode];
            m_Codes[key.scancode] = 0;
        }
        // Two physical keys can give one code (the layout switched while the first was held): the
        // code stays held while either is down.
        if (code != 0 && !Holds(code))
            PushHardwareKey(code, false);
    }
    // The focus left the window: its keys' releases go elsewhere.
    void ReleaseAll()
    {
        for (int32_t& code : m_Codes)
            if (code != 0)
            {
                const int32_t released = code;
                code = 0;
                if (!Holds(released))
                    PushHardwareKey(released, false);
            }
    }

private:
    static bool InRange(SDL_Scancode scancode) { return scancode > 0 && scancode < SDL_NUM_SCANCODES; }
    bool Holds(int32_t code) const
    {
        for (int32_t held : m_Codes)
            if (held == code)
                return true;
        return false;
    }
    int32_t m_Codes[SDL_NUM_SCANCODES] = {};
};

// Editing keys to the first-responder editor; false when there is none or the key is not one.
bool FeedEditKey(const SDL_KeyboardEvent& key)
{
    if (FirstResponderEditor() == nullptr)
        return false;
    bool control = (key.keysym.mod & KMOD_CTRL) != 0;
    switch (key.keysym.sym)
    {
    case SDLK_LEFT:
        return HandleEditKey(EditKey::kLeft);
    case SDLK_RIGHT:
        return HandleEditKey(EditKey::kRight);
    case SDLK_HOME:
        return HandleEditKey(EditKey::kHome);
    case SDLK_END:
        return HandleEditKey(EditKey::kEnd);
    case SDLK_BACKSPACE:
        return HandleEditKey(EditKey::kBackspace);
    case SDLK_DELETE:
        return HandleEditKey(EditKey::kDelete);
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return HandleEditKey(control ? EditKey::kControlReturn : EditKey::kReturn);
    case SDLK_ESCAPE:
        return key.repeat ? true : HandleEditKey(EditKey::kEscape);
    case SDLK_v:
        if (control)
        {
            // A paste is one replacement, whatever its size.
            char* text = SDL_GetClipboardText();
            if (text != nullptr)
            {
                HandleTextInput(text, std::strlen(text));
                SDL_free(text);
            }
            return true;
        }
        return false;
    default:
        return false;
    }
}

class SdlKeyboardBackend final : public KeyboardBackend
{
public:
    void StartTextInput() override { SDL_StartTextInput(); }
    void StopTextInput() override { SDL_StopTextInput(); }
};
} // namespace sdlapplication_detail

struct SdlApplication::Impl
{
    bool open = false;
    const char* driver = "";
    WindowOptions options;
    sdlapplication_detail::SdlNativeWindow native;
    std::unique_ptr<Screen> mainScreen;
    std::vector<std::unique_ptr<Screen>> secondary;
    uint32_t wakeEvent = 0;
    sdlapplication_detail::SdlKeyboardBackend keyboard;
    sdlapplication_detail::PressedKeys pressedKeys;
    // "-input-script": one step a display-link tick.
    std::unique_ptr<InputScriptPlayer> inputScript;
    int64_t inputScriptTick = -1;

    void RefreshSecondaryScreens()
    {
        int displays = SDL_GetNumVideoDisplays();
        int wanted = std::max(displays - 1, 0);
        while (static_cast<int>(secondary.size()) > wanted)
        {
            DisconnectScreen(secondary.back().get());
            secondary.pop_back();
        }
        while (static_cast<int>(secondary.size()) < wanted)
        {
            SDL_DisplayMode mode{};
            int index = static_cast<int>(secondary.size()) + 1;
            SDL_GetCurrentDisplayMode(index, &mode);
            secondary.emplace_back(new Screen(mode.w, mode.h, 1.0, mode.refresh_rate));
            ConnectScreen(secondary.back().get());
        }
    }

    // The left mouse button is a direct touch; fingers of a touch screen are touches of their
    // own. SDL's synthetic events (mouse from touch, touch from mouse) are skipped: each input
    // counts once.
    void FeedTouch(const SDL_Event& event, uint32_t mainId)
    {
        Window* window = Window::MainWindow();
        if (window == nullptr || window->GetScreen() != mainScreen.get())
            return;
        sdlapplication_detail::SdlTouchPoints points(native.window, mainScreen->Scale());
        TouchTracker& tracker = GetTouchTracker();
        double time = event.common.timestamp / 1000.0;
        switch (event.type)
        {
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.windowID == mainId && event.button.which != SDL_TOUCH_MOUSEID &&
                event.button.button == SDL_BUTTON_LEFT)
                tracker.PointerDown(*window, points.Mouse(event.button.x, event.button.y), event.button.clicks, time);
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.which != SDL_TOUCH_MOUSEID && event.button.button == SDL_BUTTON_LEFT)
                tracker.PointerUp(points.Mouse(event.button.x, event.button.y), time);
            break;
        case SDL_MOUSEMOTION:
            if (event.motion.which != SDL_TOUCH_MOUSEID && (event.motion.state & SDL_BUTTON_LMASK) != 0)
                tracker.PointerMoved(points.Mouse(event.motion.x, event.motion.y), time);
            break;
        case SDL_FINGERDOWN:
            if (event.tfinger.touchId != SDL_MOUSE_TOUCHID && event.tfinger.windowID == mainId)
                tracker.FingerDown(int64_t(event.tfinger.fingerId) & INT64_MAX, *window,
                                   points.Finger(event.tfinger.x, event.tfinger.y), event.tfinger.pressure, time);
            break;
        case SDL_FINGERMOTION:
            if (event.tfinger.touchId != SDL_MOUSE_TOUCHID)
                tracker.FingerMoved(int64_t(event.tfinger.fingerId) & INT64_MAX,
                                    points.Finger(event.tfinger.x, event.tfinger.y), event.tfinger.pressure, time);
            break;
        case SDL_FINGERUP:
            if (event.tfinger.touchId != SDL_MOUSE_TOUCHID)
                tracker.FingerUp(int64_t(event.tfinger.fingerId) & INT64_MAX,
                                 points.Finger(event.tfinger.x, event.tfinger.y), time);
            break;
        default:
            break;
        }
    }
};

SdlApplication::SdlApplication(RunLoop& mainLoop, const WindowOptions& options)
    : Application(mainLoop), m_Impl(new Impl())
{
    Impl& impl = *m_Impl;
    impl.options = options;
    SetQuitAfterFrames(options.quitAfterFrames);
    if (!options.inputScript.empty())
    {
        std::string error;
        impl.inputScript.reset(new InputScriptPlayer());
        if (!impl.inputScript->Load(options.inputScript, &error))
        {
            Log(LogLevel::kWarning, "Ignoring -input-script: %s", error.c_str());
            impl.inputScript.reset();
        }
        else if (impl.inputScript->Accelerates())
            InstallInputScriptMotion();
    }
    // X11 when a display can be opened; otherwise headless.
    const char* display = std::getenv("DISPLAY");
    if (display && *display && sdlapplication_detail::OpenVideo("x11"))
        impl.driver = "x11";
    else if (sdlapplication_detail::OpenVideo("offscreen"))
        impl.driver = "offscreen";
    else
    {
        Log(LogLevel::kError, "SDL: no video driver could be opened: %s", SDL_GetError());
        return;
    }
    impl.native.window = SDL_CreateWindow("client", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                          options.height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!impl.native.window)
    {
        Log(LogLevel::kError, "SDL: cannot create the window: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        impl.driver = "";
        return;
    }
    if (std::strcmp(impl.driver, "x11") == 0)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(impl.native.window, &info) && info.subsystem == SDL_SYSWM_X11)
        {
            impl.native.x11 = static_cast<unsigned long>(info.info.x11.window);
            impl.native.display = info.info.x11.display;
            SetGLUsesX11(true);
            XSetErrorHandler(&sdlapplication_detail::OnXError);
        }
    }
    SDL_DisplayMode mode{};
    int displayIndex = SDL_GetWindowDisplayIndex(impl.native.window);
    double refresh = 0.0;
    if (SDL_GetCurrentDisplayMode(displayIndex < 0 ? 0 : displayIndex, &mode) == 0)
        refresh = mode.refresh_rate; // 0 when the driver does not know: the screen says 60
    impl.mainScreen.reset(new Screen(options.width, options.height, options.scale, refresh));
    SetMainScreen(impl.mainScreen.get());
    SetScreenNativeWindow(impl.mainScreen.get(), &impl.native);
    impl.wakeEvent = SDL_RegisterEvents(1);
    uint32_t wake = impl.wakeEvent;
    MainRunLoop().SetWakeHook([wake] {
        SDL_Event event{};
        event.type = wake;
        SDL_PushEvent(&event);
    });
    impl.RefreshSecondaryScreens();
    // Text input only while an editor is first responder.
    SDL_StopTextInput();
    SetKeyboardBackend(&impl.keyboard);
    impl.open = true;
}

SdlApplication::~SdlApplication()
{
    Impl& impl = *m_Impl;
    MainRunLoop().SetWakeHook(nullptr);
    if (!impl.open)
        return;
    while (!impl.secondary.empty())
    {
        DisconnectScreen(impl.secondary.back().get());
        impl.secondary.pop_back();
    }
    SetKeyboardBackend(nullptr);
    SetScreenNativeWindow(impl.mainScreen.get(), nullptr);
    if (GetMainScreen() == impl.mainScreen.get())
        SetMainScreen(nullptr);
    SDL_DestroyWindow(impl.native.window);
    // The errors of a window another client destroyed reach this layer's handler now; those of
    // SDL's other connections come as its video ends, under the handler OpenVideo left it.
    if (impl.native.display != nullptr)
        XSync(impl.native.display, False);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool SdlApplication::IsOpen() const
{
    return m_Impl->open;
}

const char* SdlApplication::VideoDriver() const
{
    return m_Impl->driver;
}

Screen* SdlApplication::MainScreen() const
{
    return m_Impl->mainScreen.get();
}

uint32_t SdlApplication::MainWindowId() const
{
    return m_Impl->open ? SDL_GetWindowID(m_Impl->native.window) : 0;
}

void SdlApplication::PumpEvents(double maxWaitSeconds)
{
    Impl& impl = *m_Impl;
    if (!impl.open)
    {
        Application::PumpEvents(maxWaitSeconds);
        return;
    }
    // Rounded up: waking a hair late beats spinning through the last partial millisecond.
    int waitMs = static_cast<int>(std::ceil(std::min(std::max(maxWaitSeconds, 0.0), 0.1) * 1000.0));
    SDL_Event event;
    bool have = waitMs > 0 ? SDL_WaitEventTimeout(&event, waitMs) != 0 : SDL_PollEvent(&event) != 0;
    uint32_t mainId = SDL_GetWindowID(impl.native.window);
    if (sdlapplication_detail::g_WindowLost.exchange(false))
        HandleWindowEvent(WindowEvent::kCloseRequested);
    while (have)
    {
        switch (event.type)
        {
        case SDL_QUIT:
            HandleWindowEvent(WindowEvent::kCloseRequested);
            break;
        case SDL_APP_LOWMEMORY:
            HandleWindowEvent(WindowEvent::kLowMemory);
            break;
        case SDL_KEYDOWN:
            // Keys belong to the text editor while one is first responder.
            if (sdlapplication_detail::FeedEditKey(event.key))
                break;
            if (event.key.keysym.sym == SDLK_ESCAPE && !event.key.repeat)
                HandleWindowEvent(WindowEvent::kEscapePressed);
            if (!event.key.repeat)
                impl.pressedKeys.Press(event.key.keysym);
            break;
        case SDL_KEYUP:
            // A release always goes through, so a key pressed before an editor opened is let go.
            impl.pressedKeys.Release(event.key.keysym);
            break;
        case SDL_TEXTINPUT:
            HandleTextInput(event.text.text, std::strlen(event.text.text));
            break;
        case SDL_TEXTEDITING:
            HandleTextComposition(event.edit.text);
            break;
        case SDL_DISPLAYEVENT:
            if (event.display.event == SDL_DISPLAYEVENT_CONNECTED ||
                event.display.event == SDL_DISPLAYEVENT_DISCONNECTED)
                impl.RefreshSecondaryScreens();
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION:
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            impl.FeedTouch(event, mainId);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.windowID != mainId)
                break;
            switch (event.window.event)
            {
            case SDL_WINDOWEVENT_SHOWN:
                HandleWindowEvent(WindowEvent::kShown);
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                HandleWindowEvent(WindowEvent::kFocusGained);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                GetTouchTracker().CancelAll(event.window.timestamp / 1000.0);
                impl.pressedKeys.ReleaseAll();
                HandleWindowEvent(WindowEvent::kFocusLost);
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                HandleWindowEvent(WindowEvent::kMinimized);
                break;
            case SDL_WINDOWEVENT_RESTORED:
                HandleWindowEvent(WindowEvent::kRestored);
                break;
            case SDL_WINDOWEVENT_CLOSE:
                HandleWindowEvent(WindowEvent::kCloseRequested);
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            {
                int w = 0, h = 0;
                SDL_GetWindowSizeInPixels(impl.native.window, &w, &h);
                if (Window* window = Window::MainWindow())
                    if (window->GetScreen() == impl.mainScreen.get())
                        window->NativeSizeChanged(w, h);
                break;
            }
            default:
                break;
            }
            break;
        default:
            break;
        }
        have = SDL_PollEvent(&event) != 0;
    }
    if (impl.inputScript && FrameTicks() != impl.inputScriptTick && !impl.inputScript->Finished())
    {
        impl.inputScriptTick = FrameTicks();
        Window* window = Window::MainWindow();
        std::string error;
        if (window != nullptr && window->GetScreen() == impl.mainScreen.get() && !impl.inputScript->Step(*window, &error))
            Log(LogLevel::kWarning, "Input script stopped at \"%s\"", error.c_str());
    }
}
} // namespace pal
