// The application delegate's start-up and life cycle, and the process entry.
#include "Classes/QuarnAppController.h"
#include "engine/core/utility/EndRequest.h"

#include "Classes/DeviceInfo.h"
#include "Classes/EngineEntryPoints.h"
#include "Classes/EngineQueries.h"
#include "Classes/FullScreenMovie.h"
#include "Classes/MotionSensors.h"
#include "Classes/Notifications.h"
#include "Classes/PlatformLayerSetup.h"
#include "Classes/PlatformQueries.h"
#include "Classes/Quarn/DisplayManager.h"
#include "Classes/Quarn/GlesHelper.h"
#include "Classes/Quarn/RenderingAPI.h"
#include "Classes/UI/KeyboardDelegate.h"
#include "Classes/UI/QuarnView.h"
#include "Classes/UI/SplashScreen.h"
#include "engine/player/services/PlayerPause.h"
#include "engine/startup/PlayerStartup.h"
#include "platform/pal/Assertion.h"
#include "platform/pal/DisplayLink.h"
#include "bridge/VelmoraIOS.h"
#include "platform/pal/EndSignals.h"
#include "platform/pal/FeatureVersion.h"
#include "platform/pal/Folders.h"
#include "platform/pal/LocalNotifications.h"
#include "platform/pal/MainBundle.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/Presentation.h"
#include "platform/pal/RunLoop.h"
#include "platform/pal/SdlApplication.h"
#include "platform/pal/Window.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <syslog.h>

const char* const kQuarnOnOpenURL = "kQuarnOnOpenURL";
const char* const kQuarnDidReceiveLocalNotification = "kQuarnDidReceiveLocalNotification";

namespace quarnappcontroller_detail
{
const char* const kSource = "Classes/QuarnAppController";
QuarnAppFlags g_Flags;
QuarnAppController* g_Controller = nullptr;

// Each engine log line also goes to the system log; the console keeps it too.
bool SystemLogHook(int, const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    vsyslog(LOG_NOTICE, format, copy);
    va_end(copy);
    return true;
}

// Stands for the managed runtime's table of registered modules (its address is logged).
const void* const g_RegisteredManagedModules[1] = {nullptr};
} // namespace quarnappcontroller_detail

QuarnAppFlags& GetQuarnAppFlags()
{
    return quarnappcontroller_detail::g_Flags;
}

void SetOSVersionFlags()
{
    QuarnAppFlags& f = quarnappcontroller_detail::g_Flags;
    f.ios70 = pal::FeatureVersionAtLeast("7.0");
    f.ios80 = pal::FeatureVersionAtLeast("8.0");
    f.ios81 = pal::FeatureVersionAtLeast("8.1");
    f.ios82 = pal::FeatureVersionAtLeast("8.2");
    f.ios83 = pal::FeatureVersionAtLeast("8.3");
    f.ios90 = pal::FeatureVersionAtLeast("9.0");
    f.ios91 = pal::FeatureVersionAtLeast("9.1");
    f.ios100 = pal::FeatureVersionAtLeast("10.0");
}

QuarnAppController* GetQuarnAppController()
{
    return quarnappcontroller_detail::g_Controller;
}

QuarnAppController::QuarnAppController()
{
    // The retired customisation points have no counterpart here: nothing to assert.
    quarnappcontroller_detail::g_Controller = this;
    SetQuarnAppDelegate(this);
}

QuarnAppController::~QuarnAppController()
{
    StopObserving();
    DestroyDisplayLink();
    m_RetiredLinks.clear();
    HideActivityIndicator();
    HideSplashScreen();
    if (GetQuarnAppDelegate() == this)
        SetQuarnAppDelegate(nullptr);
    if (quarnappcontroller_detail::g_Controller == this)
        quarnappcontroller_detail::g_Controller = nullptr;
    m_SnapshotView.reset();
    if (m_Window)
        m_Window->SetRootViewController(nullptr);
    for (auto& controller : m_ViewControllerForOrientation)
        if (controller)
            controller->SetView(nullptr);
    if (m_SecondaryAutorotatingViewController)
        m_SecondaryAutorotatingViewController->SetView(nullptr);
    DisplayManager::DestroyInstance();
    m_QuarnView.reset();
    m_Window.reset();
}

pal::View* QuarnAppController::MainView() const
{
    return m_QuarnView.get();
}

// ---- start-up ------------------------------------------------------------------------------

namespace quarnappcontroller_detail
{
std::function<void(const char*)> g_LaunchStepObserver;
} // namespace quarnappcontroller_detail

void SetLaunchStepObserver(std::function<void(const char* step)> observer)
{
    quarnappcontroller_detail::g_LaunchStepObserver = std::move(observer);
}

bool QuarnAppController::DidFinishLaunching()
{
    puts("-> applicationDidFinishLaunching()");
    // Each step can take a good part of a second on a loaded machine, and an end asked during
    // the launch (a signal) waits for nothing the launch would still make: the rest is left, and
    // the main loop's first turn takes the end with what stands (the end cleans up any part).
    struct Step
    {
        const char* name;
        void (QuarnAppController::*run)();
    };
    static const Step kSteps[] = {
        {"engine without graphics", &QuarnAppController::LaunchEngineWithoutGraphics},
        {"rendering API", &QuarnAppController::LaunchRenderingAPI},
        {"window and view", &QuarnAppController::LaunchWindowAndView},
        {"display", &QuarnAppController::LaunchDisplay},
        {"user interface", &QuarnAppController::CreateUI},
        {"pre-start", &QuarnAppController::PreStartQuarn},
        {"keyboard", &QuarnAppController::LaunchKeyboard},
    };
    for (const Step& step : kSteps)
    {
        if (pal::EndSignalRequested())
            return true;
        if (quarnappcontroller_detail::g_LaunchStepObserver)
            quarnappcontroller_detail::g_LaunchStepObserver(step.name);
        (this->*step.run)();
    }
    return true;
}

void QuarnAppController::LaunchEngineWithoutGraphics()
{
    if (!pal::IsGeneratingDeviceOrientationNotifications())
        pal::BeginGeneratingDeviceOrientationNotifications();
    const std::string bundlePath = pal::GetMainBundle().BundlePath().value_or(std::string("."));
    InitEngineNoGraphics(bundlePath.c_str());
}

void QuarnAppController::LaunchRenderingAPI()
{
    SelectRenderingAPI();
    QuarnRenderingView::InitializeForAPI(RenderingAPI());
}

void QuarnAppController::LaunchWindowAndView()
{
    pal::Screen* screen = pal::GetMainScreen();
    m_Window.reset(new pal::Window(screen != nullptr ? screen->Bounds() : pal::Rect{}));
    m_QuarnView = CreateQuarnView();
}

void QuarnAppController::LaunchDisplay()
{
    DisplayManager::Initialize();
    m_MainDisplay = DisplayManager::Instance().MainDisplay();
    if (m_MainDisplay != nullptr)
        m_MainDisplay->CreateWithWindow(m_Window.get(), m_QuarnView.get());
}

void QuarnAppController::LaunchKeyboard()
{
    KeyboardDelegate::Initialize();
}

void QuarnAppController::CreateUI()
{
    namespace d = quarnappcontroller_detail;
    if (!m_QuarnView)
        pal::ReportAssertionFailure("createUI", d::kSource, __LINE__, "%s", "_quarnView should be inited at this point");
    if (!m_Window)
        pal::ReportAssertionFailure("createUI", d::kSource, __LINE__, "%s", "_window should be inited at this point");
    pal::ViewController* root = CreateRootViewController();
    WillStartWithViewController(root);
    if (m_RootView == nullptr)
        pal::ReportAssertionFailure("createUI", d::kSource, __LINE__, "%s", "_rootView  should be inited at this point");
    if (m_RootController == nullptr)
        pal::ReportAssertionFailure("createUI", d::kSource, __LINE__, "%s",
                                    "_rootController should be inited at this point");
    if (m_Window)
        m_Window->MakeKeyAndVisible();
    pal::SetAnimationsEnabled(false);
    ShowSplashScreen(m_Window.get());
    int32_t style = -1;
    int64_t value = 0;
    if (pal::GetMainBundle().InfoDictionary().Get("Quarn_LoadingActivityIndicatorStyle").GetInteger(&value))
        style = int32_t(value);
    ShowActivityIndicator(GetSplashScreenView(), style);
}

void QuarnAppController::StartQuarn()
{
    namespace d = quarnappcontroller_detail;
    if (d::g_Flags.appReady)
        pal::ReportAssertionFailure("startQuarn:", d::kSource, __LINE__, "%s",
                                    "[QuarnAppController startQuarn:] called after Quarn has been initialized");
    // Each step of the start can take seconds on a loaded machine: once the end is asked the
    // rest is left, and the loop's next turn takes the end with what stands.
    if (pal::EndSignalRequested())
        return;
    InitEngineGraphics(false);
    DisplayManager::Instance().UpdateDisplayListInQuarn();
    if (pal::EndSignalRequested())
        return;
    LoadApplication();
    if (pal::EndSignalRequested())
        return;
    ShowGameUI();
    if (pal::EndSignalRequested())
        return;
    CreateDisplayLink();
    SetApplicationFocus(true);
}

void QuarnAppController::ShowGameUI()
{
    QuarnAppFlags& f = quarnappcontroller_detail::g_Flags;
    HideActivityIndicator();
    HideSplashScreen();
    CheckOrientationRequest();
    if (m_QuarnView)
        m_QuarnView->RecreateGLESSurface();
    if (m_Window && m_RootView)
        m_Window->AddSubview(m_RootView);
    if (m_Window)
        m_Window->SetRootViewController(m_RootController);
    if (m_RootController != nullptr)
        m_RootController->ViewWillAppear(false);
    if (m_Window && m_RootView)
        m_Window->BringSubviewToFront(m_RootView);
    f.appReady = true;
    f.skipPresent = true;
    if (!QuarnIsPaused() && !pal::EndSignalRequested())
        RenderFrame();
    f.skipPresent = false;
    if (!pal::EndSignalRequested())
        Repaint();
    pal::SetAnimationsEnabled(true);
}

// ---- life cycle ----------------------------------------------------------------------------

void QuarnAppController::DidBecomeActive()
{
    QuarnAppFlags& f = quarnappcontroller_detail::g_Flags;
    puts("-> applicationDidBecomeActive()");
    RemoveSnapshotView();
    if (!f.appReady)
    {
        if (!f.startScheduled)
        {
            f.startScheduled = true;
            // On a later turn of the main loop.
            if (pal::Application* app = pal::GetApplication())
                app->MainRunLoop().PostAfter(0.0, [this] { StartQuarn(); });
        }
    }
    else if (!IsEngineCleanedUp())
    {
        if (QuarnIsPaused() && !f.wasPausedWhenResigned)
        {
            ::DidBecomeActive();
            QuarnPause(0);
        }
        SetApplicationFocus(true);
    }
    f.didResignActive = false;
}

void QuarnAppController::WillResignActive()
{
    QuarnAppFlags& f = quarnappcontroller_detail::g_Flags;
    puts("-> applicationWillResignActive()");
    if (f.appReady && !IsEngineCleanedUp())
    {
        SetApplicationFocus(false);
        f.wasPausedWhenResigned = QuarnIsPaused();
        const int32_t behaviour = GetAppInBackgroundBehavior();
        if (!f.wasPausedWhenResigned && (behaviour == 0 || behaviour == 1))
        {
            ::WillResignActive();
            Repaint();
            // The frame that delivered the pause is the inactive window's picture (and its
            // snapshot's): the direct device would present it only at the next frame's start,
            // and no frame starts while inactive.
            PresentPendingFrame();
            QuarnPause(1);
            if (pal::Application* app = pal::GetApplication())
                app->MainRunLoop().Post([this] {
                    QuarnAppFlags& flags = quarnappcontroller_detail::g_Flags;
                    if (!flags.didResignActive)
                        return;
                    m_SnapshotView = CreateSnapshotView();
                    if (m_SnapshotView && m_RootView)
                        m_RootView->AddSubview(m_SnapshotView.get());
                });
        }
    }
    f.didResignActive = true;
}

void QuarnAppController::DidEnterBackground()
{
    puts("-> applicationDidEnterBackground()");
}

void QuarnAppController::WillEnterForeground()
{
    puts("-> applicationWillEnterForeground()");
    if (quarnappcontroller_detail::g_Flags.appReady && m_QuarnView && !IsEngineCleanedUp())
        m_QuarnView->RecreateGLESSurfaceIfNeeded();
}

void QuarnAppController::WillTerminate()
{
    if (m_Ended)
        return;
    m_Ended = true;
    puts("-> applicationWillTerminate()");
    // The end, first part (QuarnMain states the rest): what process-wide slots hold goes here,
    // in this order, while the engine, the main loop, the application and the window still stand.
    // Left to the exit handlers it went after all of them (a movie's view locking a loop that
    // was gone).
    // 1. The movie playing and presented controllers: views with timers on the main loop.
    EndFullScreenMovies();
    pal::DismissAllModally();
    pal::NoteEndPhase("movie and views");
    // 2. The sensor queue's thread, which hands samples to the engine's input.
    StopMotionSensors();
    pal::NoteEndPhase("sensors");
    // 3. The native bridge's recorder and voice player: capture and playback threads of the
    //    audio service, which the engine's audio end and SDL's quit would pull from under them.
    VelmoraIOS_EndForExit();
    pal::NoteEndPhase("bridge audio");
    // 4. The engine: its scene, the graphics device (and its worker thread) and its runtime.
    CleanupEngine();
}

void QuarnAppController::DidReceiveMemoryWarning()
{
    puts("WARNING -> applicationDidReceiveMemoryWarning()");
    HandleMemoryWarning();
}

void QuarnAppController::DidReceiveLocalNotification(const pal::LocalNotification& notification)
{
    pal::NotificationCenter::Default().Post(kQuarnDidReceiveLocalNotification, this);
    QuarnAppendReceivedLocalNotification(notification);
}

bool QuarnAppController::OpenURL(const char* url, const char* sourceApplication, const char* annotation)
{
    pal::NotificationUserInfo info;
    if (url != nullptr)
        info["url"] = std::string(url);
    if (sourceApplication != nullptr)
        info["sourceApplication"] = std::string(sourceApplication);
    if (annotation != nullptr)
        info["annotation"] = std::string(annotation);
    pal::NotificationCenter::Default().Post(kQuarnOnOpenURL, this, &info);
    return true;
}

void QuarnAppController::RemoveSnapshotView()
{
    if (pal::Application* app = pal::GetApplication())
    {
        app->MainRunLoop().Post([this] {
            if (m_SnapshotView)
                m_SnapshotView->RemoveFromSuperview();
            m_SnapshotView.reset();
        });
        return;
    }
    if (m_SnapshotView)
        m_SnapshotView->RemoveFromSuperview();
    m_SnapshotView.reset();
}

std::unique_ptr<pal::View> QuarnAppController::CreateSnapshotView()
{
    if (!quarnappcontroller_detail::g_Flags.ios80 || m_Window == nullptr)
        return nullptr;
    // The picture is read back in a context of the presenting share group.
    ScopedGLESContext scope(SurfaceForThisThread(m_MainDisplay != nullptr ? m_MainDisplay->Surface() : nullptr));
    return m_Window->SnapshotView();
}

bool QuarnAppController::Paused() const
{
    return QuarnIsPaused();
}

void QuarnAppController::SetPaused(bool paused)
{
    QuarnPause(paused ? 1 : 0);
}

void QuarnQuitApplication()
{
    quarnappcontroller_detail::g_Flags.didResignActive = true;
    QuarnAppController* controller = GetQuarnAppController();
    if (controller != nullptr && controller->QuitHandler())
    {
        controller->QuitHandler()();
        return;
    }
    // The client ends the way a window close does: the application terminates and main returns.
    if (pal::Application* app = pal::GetApplication())
    {
        app->Terminate();
        return;
    }
    // No application to end it: the engine ends before the process.
    CleanupEngine();
    exit(0);
}

void QuarnUnloadApplication()
{
    if (QuarnAppController* controller = GetQuarnAppController())
        controller->DestroyDisplayLink();
}

// ---- process entry -------------------------------------------------------------------------

bool InstallLogOutputHookIfUnpositioned(FILE* out)
{
    fputs("\n", out);
    fflush(out);
    if (ftell(out) >= 0)
        return false;
    SetLogOutputHook(&quarnappcontroller_detail::SystemLogHook);
    return true;
}

int QuarnMain(int argc, const char** argv)
{
    namespace d = quarnappcontroller_detail;
    // Before any thread starts: SIGTERM, SIGINT and SIGHUP are heard whatever the main thread does.
    pal::StartEndSignalWatcher();
    // The frame's heavy steps leave their remaining work once the end is asked for.
    SetEndRequestQuery(&pal::EndSignalRequested);
    InitStartupTime();
    InstallUncaughtExceptionHandler();
    SetOSVersionFlags();
    InstallLogOutputHookIfUnpositioned(stdout);
    InitRuntime(argc, argv);
    QuarnConfigurePlatformLayer();
    InstallApplicationShellHooks();
    pal::Log(pal::LogLevel::kInfo, "-> registered managed modules %p\n", static_cast<const void*>(d::g_RegisteredManagedModules));
    QuarnInitDeviceFeatureFlags();
    signal(SIGPIPE, SIG_IGN);

    // Without the player's data there is nothing to start: say so and end cleanly.
    const std::string bundlePath = pal::GetMainBundle().BundlePath().value_or(std::string("."));
    struct stat info;
    const std::string dataFolder = bundlePath + "/Data";
    if (stat(dataFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        printf("No player data in \"%s\" (give the application folder with -bundle-path)\n", dataFolder.c_str());
        PlayerCleanupRuntime();
        return 0;
    }

    // An end asked this early (a signal) has nothing to wait for: no window, no engine yet.
    if (pal::EndSignalRequested())
    {
        pal::NoteEndBegun();
        PlayerCleanupRuntime();
        return 0;
    }

    pal::RunLoop loop;
    const pal::WindowOptions options = pal::ParseWindowOptions(argc, argv);
    int status = 0;
    {
        pal::SdlApplication application(loop, options);
        if (!application.IsOpen())
        {
            printf("No window system could be opened\n");
            PlayerCleanupRuntime();
            return 0;
        }
        pal::SetApplication(&application);
        application.SetQuitAfterFrames(options.quitAfterFrames);
        {
            QuarnAppController controller;
            status = application.Run(&controller);
            // An end the delegate never heard of (a launch refused) ends its part the same way.
            controller.WillTerminate();
        }
        pal::NoteEndPhase("controller");
        // The end, second part, after the controller's views and window: the GL context the
        // display drew with, then what is still posted to the loop (its captures hold views
        // that let go of the loop's timers), while the application and the loop still stand.
        SetGLESContext(nullptr);
        loop.DiscardPending();
        pal::SetApplication(nullptr);
        pal::NoteEndPhase("context and loop");
    }
    pal::NoteEndPhase("application");
    return status;
}
