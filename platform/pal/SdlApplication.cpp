// Built outside the unity batch: SDL's window-manager header brings in Xlib and its macros.
#include "platform/pal/SdlApplication.h"

#include "platform/pal/GLContext.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/RunLoop.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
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

bool OpenVideo(const char* driver)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0)
        return true;
    return false;
}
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
};

SdlApplication::SdlApplication(RunLoop& mainLoop, const WindowOptions& options)
    : Application(mainLoop), m_Impl(new Impl())
{
    Impl& impl = *m_Impl;
    impl.options = options;
    SetQuitAfterFrames(options.quitAfterFrames);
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
            SetGLUsesX11(true);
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
    SetScreenNativeWindow(impl.mainScreen.get(), nullptr);
    if (GetMainScreen() == impl.mainScreen.get())
        SetMainScreen(nullptr);
    SDL_DestroyWindow(impl.native.window);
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
            if (event.key.keysym.sym == SDLK_ESCAPE && !event.key.repeat)
                HandleWindowEvent(WindowEvent::kEscapePressed);
            break;
        case SDL_DISPLAYEVENT:
            if (event.display.event == SDL_DISPLAYEVENT_CONNECTED ||
                event.display.event == SDL_DISPLAYEVENT_DISCONNECTED)
                impl.RefreshSecondaryScreens();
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
}
} // namespace pal
