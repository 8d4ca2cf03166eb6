// The rendering half of the application delegate: rendering API selection, the display-link
// frame driver, touch pumping between frames, and the engine's calls back (graphics ready,
// present, frame-rate change).
#include "Classes/QuarnAppController.h"

#include "Classes/EngineEntryPoints.h"
#include "Classes/EngineQueries.h"
#include "Classes/PlatformQueries.h"
#include "Classes/Quarn/DisplayManager.h"
#include "Classes/Quarn/DisplayRenderSurfaces.h"
#include "Classes/Quarn/GLESContextHooks.h"
#include "Classes/Quarn/GlesHelper.h"
#include "Classes/Quarn/RenderPluginDelegate.h"
#include "Classes/Quarn/RenderingAPI.h"
#include "Classes/PlayerPrefs.h"
#include "Classes/ScreenManagerIOS.h"
#include "Classes/TouchInput.h"
#include "platform/pal/EndSignals.h"
#include "engine/startup/PlayerStartup.h"
#include "Classes/UI/QuarnView.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "engine/startup/CoreFrameSteps.h"
#include "engine/startup/FrameRendering.h"
#include "engine/startup/PlayerGraphicsStartup.h"
#include "platform/pal/Assertion.h"
#include "platform/pal/DisplayLink.h"
#include "platform/pal/FeatureVersion.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/GLContext.h"
#include "platform/pal/Window.h"

#include <atomic>

#include <unistd.h>

namespace quarnappcontrollerrendering_detail
{
const char* const kSource = "Classes/QuarnAppController+Rendering";

int32_t ProcessorCount()
{
    static const int32_t count = int32_t(sysconf(_SC_NPROCESSORS_ONLN));
    return count;
}

double TimeSinceStartup()
{
    return GetTimeSinceStartup();
}

// Tries one API code of the build settings' list. An entry the machine cannot make is no fault
// (the next is tried: API 3 first, API 2 on a device that has only API 2); a list none of whose
// entries can be made is.
bool TryRenderingAPI(int32_t api)
{
    switch (api)
    {
        case apiOpenGLES2:
        {
            std::unique_ptr<pal::GLContext> context = pal::GLContext::Create(2, nullptr, pal::LogLevel::kInfo);
            const bool made = context != nullptr;
            SetGLESContext(std::move(context));
            return made;
        }
        case apiOpenGLES3:
        {
            if (!pal::FeatureVersionAtLeast("7.0"))
                return false;
            std::unique_ptr<pal::GLContext> context = pal::GLContext::Create(3, nullptr, pal::LogLevel::kInfo);
            const bool made = context != nullptr;
            SetGLESContext(std::move(context));
            return made;
        }
        case apiMetal:
            // No framework bundle and no device on this platform: the next entry is tried.
            return pal::FeatureVersionAtLeast("8.0") && GetMetalBundle() != nullptr && GetMetalDevice() != nullptr;
        default:
            return false;
    }
}
} // namespace quarnappcontrollerrendering_detail

namespace quarnappcontrollerrendering_detail
{
// The skip value of the frames being presented, written and read by the thread that presents
// (relaxed: the device's command order is what orders it).
std::atomic<bool> g_PresentSkipped(false);

void SetPresentSkipped(int32_t skip, void*)
{
    g_PresentSkipped.store(skip != 0, std::memory_order_relaxed);
}

// On the thread that owns the GL context: the surface presented again.
void PresentSurfaceOnOwner(void* data)
{
    QuarnDisplaySurfaceBase* surface = static_cast<QuarnDisplaySurfaceBase*>(data);
    if (DisplaySurfaceKind* kind = GetDisplaySurfaceKind(surface->api))
        kind->Present(*surface);
}

// The system keeps composing views over a paused engine's last picture (a full-screen movie,
// an indicator): the main display presents that picture again, with the window's views, each
// tick while the window has views to draw over it. The present is GL work of the context's
// owner (a threaded device's render thread): it runs there, and this tick waits for it.
void PresentViewsWhilePaused(QuarnAppController& controller)
{
    const QuarnAppFlags& flags = GetQuarnAppFlags();
    if (flags.skipPresent || flags.didResignActive || !flags.renderingInited || pal::EndSignalRequested())
        return;
    pal::View* view = controller.MainView();
    pal::Window* window = view != nullptr ? view->GetWindow() : nullptr;
    DisplayConnection* main = controller.MainDisplay();
    QuarnDisplaySurfaceBase* surface = main != nullptr ? main->Surface() : nullptr;
    DisplaySurfaceKind* kind = surface != nullptr ? GetDisplaySurfaceKind(surface->api) : nullptr;
    if (window == nullptr || kind == nullptr || !window->HasOverlayViews())
        return;
    RunOnGLContextOwner(&PresentSurfaceOnOwner, surface);
}

} // namespace quarnappcontrollerrendering_detail

PresentSkipFlag& PresentSkipFlag::operator=(bool skip)
{
    m_Skip = skip;
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (device != nullptr && device->HasSeparateRenderThread())
        device->CallPluginEventWithData(&quarnappcontrollerrendering_detail::SetPresentSkipped, skip ? 1 : 0, nullptr);
    else
        quarnappcontrollerrendering_detail::SetPresentSkipped(skip ? 1 : 0, nullptr);
    return *this;
}

bool IsPresentSkippedInCommandOrder()
{
    return quarnappcontrollerrendering_detail::g_PresentSkipped.load(std::memory_order_relaxed);
}

int32_t FrameIntervalForFramerate(int32_t framesPerSecond)
{
    int32_t interval = 1;
    if (framesPerSecond >= 1)
        interval = int32_t(60.0f / float(framesPerSecond));
    return interval < 1 ? 1 : interval;
}

void QuarnAppController::SelectRenderingAPI()
{
    namespace d = quarnappcontrollerrendering_detail;
    if (QuarnSelectedRenderingAPI() != apiNone)
        pal::ReportAssertionFailure("selectRenderingAPI", d::kSource, __LINE__, "%s",
                                    "[QuarnAppController selectRenderingApi] called twice");
    int32_t apis[3] = {};
    const int32_t count = GetRequestedRenderingAPIs(3, apis);
    int32_t selected = apiNone;
    for (int32_t i = 0; i < count && selected == apiNone; ++i)
        if (d::TryRenderingAPI(apis[i]))
            selected = apis[i];
    if (selected == apiNone && count > 0)
        pal::Log(pal::LogLevel::kError, "No rendering API of the %d the build asks for can be made on this machine",
                 int(count));
    SetQuarnSelectedRenderingAPI(selected);
}

int32_t QuarnAppController::RenderingAPI() const
{
    const int32_t api = QuarnSelectedRenderingAPI();
    if (api == apiNone)
        pal::ReportAssertionFailure("renderingAPI", quarnappcontrollerrendering_detail::kSource, __LINE__, "%s",
                                    "[QuarnAppController renderingAPI] called before [QuarnAppController selectRenderingApi]");
    return api;
}

void QuarnAppController::CreateDisplayLink()
{
    pal::Application* app = pal::GetApplication();
    if (app == nullptr)
        return;
    pal::Screen* screen = pal::GetMainScreen();
    m_DisplayLink.reset(new pal::DisplayLink(app->MainRunLoop(), screen != nullptr ? screen->RefreshRate() : 60.0,
                                             [this](pal::DisplayLink&) { RepaintDisplayLink(); }, app));
    CallbackFramerateChange(GetPreferredDisplayFrameRate());
    // A target frame rate a script sets later reaches the link too (the engine only stored it).
    SetFramerateChangeCallback([](int32_t) { NotifyFramerateChange(GetPreferredDisplayFrameRate()); });
}

void QuarnAppController::DestroyDisplayLink()
{
    if (!m_DisplayLink)
        return;
    m_DisplayLink->Invalidate();
    // Unloading happens inside a tick of this very link: it is kept (invalid) until the
    // controller goes, never destroyed under its own callback.
    m_RetiredLinks.push_back(std::move(m_DisplayLink));
}

void QuarnAppController::RepaintDisplayLink()
{
    // An end asked for is taken at the loop's next turn: no frame starts before it.
    if (pal::EndSignalRequested())
        return;
    if (m_DisplayLink)
        m_DisplayLink->SetPaused(true);
    if (!GetQuarnAppFlags().didResignActive)
    {
        Repaint();
        ProcessTouchEvents();
    }
    if (m_DisplayLink)
        m_DisplayLink->SetPaused(false);
}

void QuarnAppController::Repaint()
{
    // After the engine's clean-up nothing reaches it any more.
    if (IsEngineCleanedUp())
        return;
    CheckOrientationRequest();
    if (m_QuarnView)
        m_QuarnView->RecreateGLESSurfaceIfNeeded();
    ShowKeyboardIfRequested();
    if (!QuarnIsPaused())
        RenderFrame();
    else
    {
        PresentPendingFrame();
        quarnappcontrollerrendering_detail::PresentViewsWhilePaused(*this);
    }
}

void QuarnAppController::PresentPendingFrame()
{
    // The last frame before a pause is presented at the next tick, as every frame is (present
    // mode 0), not left unshown while the engine is paused.
    if (IsEngineCleanedUp() || !IsFramePendingPresent() || GetGfxDevicePresentMode() != 0)
        return;
    QuarnDisplaySurfaceBase* surface = m_MainDisplay != nullptr ? m_MainDisplay->Surface() : nullptr;
    ScopedGLESContext scope(SurfaceForThisThread(surface));
    PresentBeforeFrame();
}

void QuarnAppController::RenderFrame()
{
    if (IsEngineCleanedUp())
        return;
    QuarnDisplaySurfaceBase* surface = m_MainDisplay != nullptr ? m_MainDisplay->Surface() : nullptr;
    ScopedGLESContext scope(SurfaceForThisThread(surface));
    DeliverInputEvents();
    RunPlayerLoop();
}

void QuarnAppController::ProcessTouchEvents()
{
    if (!m_TouchPump)
        return;
    if (pal::Application* app = pal::GetApplication())
        app->ProcessPendingEvents();
}

void QuarnAppController::CallbackGfxInited()
{
    if (QuarnSelectedRenderingAPI() == apiOpenGLES2 || QuarnSelectedRenderingAPI() == apiOpenGLES3)
        InitRenderingGLES();
    GetQuarnAppFlags().renderingInited = true;
    ShouldAttachRenderDelegate();
    QuarnDisplaySurfaceBase* surface = m_MainDisplay != nullptr ? m_MainDisplay->Surface() : nullptr;
    if (RespondsToSelector(m_RenderDelegate.get(), PluginSelector::mainDisplayInited))
        m_RenderDelegate->mainDisplayInited(surface);
    if (m_QuarnView)
        m_QuarnView->RecreateGLESSurface();
    surface = m_MainDisplay != nullptr ? m_MainDisplay->Surface() : nullptr;
    if (surface != nullptr)
        surface->allowScreenshot = 1;
}

void QuarnAppController::CallbackPresent(const void*)
{
    // Once the end is asked the frame in flight is not shown (nor its screenshot read back): the
    // end is taken when the frame returns, and a loaded machine's present held it past its bound.
    if (IsPresentSkippedInCommandOrder() || GetQuarnAppFlags().didResignActive || pal::EndSignalRequested())
        return;
    DisplayManager::Instance().Present();
}

void QuarnAppController::CallbackFramerateChange(int32_t framesPerSecond)
{
    const int32_t interval = FrameIntervalForFramerate(framesPerSecond);
    m_TouchPump = interval == 1 && quarnappcontrollerrendering_detail::ProcessorCount() > 1;
    if (m_DisplayLink)
        m_DisplayLink->SetFrameInterval(interval);
}

// A device that renders on the calling thread presents a frame at the start of the next one
// (present mode 0), the threaded device at the end of the frame (mode 1). The present waits for
// the frame's pixels: with a software rasteriser that wait is most of a frame, and presenting at
// the frame's end made it come before the wait for the display link's next tick, so the main
// thread and the rasteriser each idled while the other worked. Presented at the next tick, the
// rasteriser finishes the frame while the main thread waits for that tick. The threaded device
// overlaps them on its own thread and keeps its present in the frame.
int32_t ClientPresentMode()
{
    if (!IsGfxDevice())
        return -1;
    // A VR device that presents the frames itself keeps its present (and its post-present step)
    // in the frame.
    const FrameRenderingHooks& hooks = GetFrameRenderingHooks();
    if (hooks.vrPresentFrame != nullptr && hooks.vrPresentFrame())
        return 1;
    return GetGfxDevice()->HasSeparateRenderThread() ? 1 : 0;
}
void NotifyGfxInited()
{
    if (QuarnAppController* controller = GetQuarnAppController())
        controller->CallbackGfxInited();
}

void NotifyFramerateChange(int32_t framesPerSecond)
{
    if (QuarnAppController* controller = GetQuarnAppController())
        controller->CallbackFramerateChange(framesPerSecond);
}

void RefreshEnabledOrientations()
{
    if (QuarnAppController* controller = GetQuarnAppController())
        controller->ForceAutorotatingControllerToRefreshEnabledOrientationsIfNeeded();
}

namespace quarnappcontrollerrendering_detail
{
QuarnDisplaySurfaceBase* MainSurface()
{
    DisplayManager* manager = DisplayManager::InstanceIfCreated();
    DisplayConnection* main = manager != nullptr ? manager->MainDisplay() : nullptr;
    return main != nullptr ? main->Surface() : nullptr;
}
} // namespace quarnappcontrollerrendering_detail

RenderSurfaceBase* GetMainDisplayEngineColorBuffer()
{
    QuarnDisplaySurfaceBase* surface = quarnappcontrollerrendering_detail::MainSurface();
    return surface != nullptr ? surface->engineColorBuffer : nullptr;
}

RenderSurfaceBase* GetMainDisplayEngineDepthBuffer()
{
    QuarnDisplaySurfaceBase* surface = quarnappcontrollerrendering_detail::MainSurface();
    return surface != nullptr ? surface->engineDepthBuffer : nullptr;
}

void EndFrameRendering()
{
    DisplayManager::Instance().EndFrameRendering();
}

void SetMainDisplayRenderTarget()
{
    SetRenderTargetPair(GetMainDisplayEngineColorBuffer(), GetMainDisplayEngineDepthBuffer());
}

namespace quarnappcontrollerrendering_detail
{
void UnloadFromEngine()
{
    QuarnUnloadApplication();
}
void QuitFromEngine()
{
    QuarnQuitApplication();
}
} // namespace quarnappcontrollerrendering_detail

void InstallApplicationShellHooks()
{
    GfxPlatformFunctions functions = GetGfxPlatformFunctions();
    FillGfxPlatformQueries(functions);
    FillGLESContextHooks(functions);
    functions.getTimeSinceStartup = &quarnappcontrollerrendering_detail::TimeSinceStartup;
    functions.notifyGfxInited = &NotifyGfxInited;
    functions.getMainDisplayColorSurface = &GetMainDisplayEngineColorBuffer;
    functions.getMainDisplayDepthSurface = &GetMainDisplayEngineDepthBuffer;
    functions.setMainDisplayRenderTarget = &SetMainDisplayRenderTarget;
    functions.startFrameRendering = &StartFrameRendering;
    functions.endFrameRendering = &EndFrameRendering;
    SetGfxPlatformFunctions(functions);
    InstallGLESDisplaySurfaces();

    InstallScreenManagerIPhone();
    InstallSystemLanguageHook();
    GetScreenManagerHooks().refreshAllowedOrientations = &RefreshEnabledOrientations;
    InstallDisplayInfoHook();

    EngineEntryHooks& entry = GetEngineEntryHooks();
    entry.playerInitEngineGraphics = &PlayerInitEngineGraphics;
    entry.quitApplication = &quarnappcontrollerrendering_detail::QuitFromEngine;
    entry.unloadApplication = &quarnappcontrollerrendering_detail::UnloadFromEngine;

    PlayerStartupHooks startup = GetPlayerStartupHooks();
    if (startup.createScreenManager == nullptr)
        startup.createScreenManager = &CreateScreenManager;
    if (startup.destroyScreenManager == nullptr)
        startup.destroyScreenManager = &DestroyScreenManager;
    if (startup.flushPlayerPrefs == nullptr)
        startup.flushPlayerPrefs = &PlayerPrefsSync;
    if (startup.resetTouchInput == nullptr)
        startup.resetTouchInput = &ResetTouchInput;
    if (startup.noteQuitStep == nullptr)
        startup.noteQuitStep = &pal::NoteEndPhase;
    SetPlayerStartupHooks(startup);

    FrameRenderingHooks frames = GetFrameRenderingHooks();
    if (frames.getDisplayCount == nullptr)
        frames.getDisplayCount = &GetDisplayCount;
    if (frames.getPresentMode == nullptr)
        frames.getPresentMode = &ClientPresentMode;
    SetFrameRenderingHooks(frames);
}
