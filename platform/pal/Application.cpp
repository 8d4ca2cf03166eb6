#include "platform/pal/Application.h"

#include "platform/pal/EndSignals.h"
#include "platform/pal/NotificationCenter.h"
#include "platform/pal/Presentation.h"
#include "platform/pal/RunLoop.h"
#include "platform/pal/Window.h"

#include <mutex>

namespace pal
{
const char* const kApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
const char* const kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
const char* const kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
const char* const kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
const char* const kApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
const char* const kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
const char* const kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";

namespace application_detail
{
std::atomic<Application*> g_Application{nullptr};
// Held while the application is installed, removed or woken from another thread.
std::mutex g_ApplicationMutex;
} // namespace application_detail

Application* GetApplication()
{
    return application_detail::g_Application.load();
}

void SetApplication(Application* application)
{
    std::lock_guard<std::mutex> lock(application_detail::g_ApplicationMutex);
    application_detail::g_Application.store(application);
}

void WakeApplicationForEnd()
{
    std::lock_guard<std::mutex> lock(application_detail::g_ApplicationMutex);
    if (Application* application = application_detail::g_Application.load())
        application->MainRunLoop().Wake();
}

int64_t InstalledApplicationFrameTicks()
{
    std::lock_guard<std::mutex> lock(application_detail::g_ApplicationMutex);
    Application* application = application_detail::g_Application.load();
    return application != nullptr ? application->FrameTicks() : -1;
}

Application::Application(RunLoop& mainLoop) : m_Loop(mainLoop)
{
}

Application::~Application()
{
    std::lock_guard<std::mutex> lock(application_detail::g_ApplicationMutex);
    Application* self = this;
    application_detail::g_Application.compare_exchange_strong(self, nullptr);
}

void Application::Send(void (ApplicationDelegate::*method)(), const char* notification)
{
    if (m_Delegate)
        (m_Delegate->*method)();
    NotificationCenter::Default().Post(notification, this);
}

bool Application::Launch(ApplicationDelegate* delegate)
{
    m_Delegate = delegate;
    if (m_Delegate && !m_Delegate->WillFinishLaunching())
        return false;
    if (m_Delegate && !m_Delegate->DidFinishLaunching())
        return false;
    m_State.store(ApplicationState::kInactive);
    NotificationCenter::Default().Post(kApplicationDidFinishLaunchingNotification, this);
    return true;
}

int Application::Run(ApplicationDelegate* delegate)
{
    if (!Launch(delegate))
        return 1;
    while (m_State.load() != ApplicationState::kTerminated && !m_Loop.IsStopped())
    {
        // SIGTERM, SIGINT and SIGHUP end the application as a window close does.
        if (EndSignalRequested())
        {
            TerminateOnMain();
            break;
        }
        PumpEvents(m_Loop.SecondsUntilDue());
        m_Loop.RunOneTurn();
        LayoutWindowsIfNeeded();
    }
    return 0;
}

void Application::PumpEvents(double maxWaitSeconds)
{
    // No event source: wait for the loop itself.
    m_Loop.WaitForWork(maxWaitSeconds > 0.25 ? 0.25 : maxWaitSeconds);
}

void Application::HandleWindowEvent(WindowEvent event)
{
    ApplicationState state = m_State.load();
    if (state == ApplicationState::kNotLaunched || state == ApplicationState::kTerminated)
        return;
    switch (event)
    {
    case WindowEvent::kShown:
        // The first activation needs no focus: Xvfb without a window manager and the offscreen
        // driver never report one.
        if (!m_EverActive && state == ApplicationState::kInactive)
        {
            m_EverActive = true;
            m_State.store(ApplicationState::kActive);
            Send(&ApplicationDelegate::DidBecomeActive, kApplicationDidBecomeActiveNotification);
        }
        else if (state == ApplicationState::kBackground)
        {
            HandleWindowEvent(WindowEvent::kRestored);
        }
        break;
    case WindowEvent::kFocusGained:
        if (state == ApplicationState::kInactive)
        {
            m_EverActive = true;
            m_State.store(ApplicationState::kActive);
            Send(&ApplicationDelegate::DidBecomeActive, kApplicationDidBecomeActiveNotification);
        }
        break;
    case WindowEvent::kFocusLost:
        if (state == ApplicationState::kActive)
        {
            m_State.store(ApplicationState::kInactive);
            Send(&ApplicationDelegate::WillResignActive, kApplicationWillResignActiveNotification);
        }
        break;
    case WindowEvent::kMinimized:
        if (state == ApplicationState::kActive)
            Send(&ApplicationDelegate::WillResignActive, kApplicationWillResignActiveNotification);
        if (state != ApplicationState::kBackground)
        {
            m_State.store(ApplicationState::kBackground);
            Send(&ApplicationDelegate::DidEnterBackground, kApplicationDidEnterBackgroundNotification);
        }
        break;
    case WindowEvent::kRestored:
        if (state == ApplicationState::kBackground)
        {
            m_State.store(ApplicationState::kInactive);
            Send(&ApplicationDelegate::WillEnterForeground, kApplicationWillEnterForegroundNotification);
            m_EverActive = true;
            m_State.store(ApplicationState::kActive);
            Send(&ApplicationDelegate::DidBecomeActive, kApplicationDidBecomeActiveNotification);
        }
        break;
    case WindowEvent::kEscapePressed:
        if (m_TextEditorOpen.load())
            break;
        // A view the player can close from the window takes the key first.
        if (ClosePresentedFromWindow())
            break;
        NoteEndRequested("Escape");
        TerminateOnMain();
        break;
    case WindowEvent::kCloseRequested:
        NoteEndRequested("the window's close");
        TerminateOnMain();
        break;
    case WindowEvent::kLowMemory:
        Send(&ApplicationDelegate::DidReceiveMemoryWarning, kApplicationDidReceiveMemoryWarningNotification);
        break;
    }
}

void Application::Terminate()
{
    if (IsMainThread())
        TerminateOnMain();
    else
        m_Loop.Post([this] { TerminateOnMain(); });
}

void Application::TerminateOnMain()
{
    if (m_TerminateRequested.exchange(true))
        return;
    NoteEndBegun();
    NoteEndPhase("taken");
    Send(&ApplicationDelegate::WillTerminate, kApplicationWillTerminateNotification);
    NoteEndPhase("will-terminate");
    m_State.store(ApplicationState::kTerminated);
    m_Loop.Stop();
}

void Application::NoteFrameTick()
{
    int64_t ticks = m_FrameTicks.fetch_add(1) + 1;
    int64_t limit = m_QuitAfterFrames.load();
    if (limit > 0 && ticks == limit)
        Terminate();
}
} // namespace pal
