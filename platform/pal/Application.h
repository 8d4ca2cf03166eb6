#pragma once
// The application: its delegate's life-cycle callbacks, the matching notifications on the
// default centre, the main run loop and the quit path. The life-cycle rules live here, shared
// by the SDL backend (SdlApplication.h) and the test backend (testing/TestApplication.h),
// which differ only in where window events come from.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace pal
{
class RunLoop;
struct LocalNotification;

// Notification names, as the application posts them (object: the Application).
extern const char* const kApplicationDidFinishLaunchingNotification;
extern const char* const kApplicationDidBecomeActiveNotification;
extern const char* const kApplicationWillResignActiveNotification;
extern const char* const kApplicationDidEnterBackgroundNotification;
extern const char* const kApplicationWillEnterForegroundNotification;
extern const char* const kApplicationWillTerminateNotification;
extern const char* const kApplicationDidReceiveMemoryWarningNotification;

class ApplicationDelegate
{
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool WillFinishLaunching() { return true; }
    virtual bool DidFinishLaunching() { return true; }
    virtual void DidBecomeActive() {}
    virtual void WillResignActive() {}
    virtual void DidEnterBackground() {}
    virtual void WillEnterForeground() {}
    virtual void WillTerminate() {}
    virtual void DidReceiveMemoryWarning() {}
    // A scheduled local notification came due (LocalNotifications.h); main thread.
    virtual void DidReceiveLocalNotification(const LocalNotification&) {}
};

// What the window system reports, already reduced to what the life cycle needs.
enum class WindowEvent
{
    kShown,
    kFocusGained,
    kFocusLost,
    kMinimized,
    kRestored,
    kCloseRequested,
    kEscapePressed,
    kLowMemory,
};

enum class ApplicationState
{
    kNotLaunched,
    kInactive, // launched or resigned, in the foreground
    kActive,
    kBackground,
    kTerminated,
};

class Application
{
public:
    // The loop must outlive the application.
    explicit Application(RunLoop& mainLoop);
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    RunLoop& MainRunLoop() { return m_Loop; }
    ApplicationDelegate* Delegate() const { return m_Delegate; }
    ApplicationState State() const { return m_State.load(); }

    // Launches the delegate, then turns the main loop (pumping window events between turns)
    // until the application terminates. Returns 0; 1 when the delegate refused to launch.
    int Run(ApplicationDelegate* delegate);
    // will/did finish launching and its notification; false when the delegate refused.
    bool Launch(ApplicationDelegate* delegate);
    // Applies one window event on the main thread.
    void HandleWindowEvent(WindowEvent event);
    // Handles the window events already queued without waiting (input pumping between frames).
    void ProcessPendingEvents() { PumpEvents(0.0); }
    // The quit path, from any thread: the delegate hears it will terminate (on the main thread)
    // and the main loop stops. Once only.
    void Terminate();
    // While a text editor is open Escape belongs to the editor and does not quit.
    void SetTextEditorOpen(bool open) { m_TextEditorOpen.store(open); }
    bool TextEditorOpen() const { return m_TextEditorOpen.load(); }
    // "-quit-after-frames N": terminate after N display-link ticks (0: never).
    void SetQuitAfterFrames(int64_t frames) { m_QuitAfterFrames.store(frames); }
    // Each display-link tick reports here.
    void NoteFrameTick();
    int64_t FrameTicks() const { return m_FrameTicks.load(); }

protected:
    // Waits up to maxWaitSeconds for window events and applies them; the test backend has none.
    virtual void PumpEvents(double maxWaitSeconds);

private:
    void TerminateOnMain();
    void Send(void (ApplicationDelegate::*method)(), const char* notification);

    RunLoop& m_Loop;
    ApplicationDelegate* m_Delegate = nullptr;
    std::atomic<ApplicationState> m_State{ApplicationState::kNotLaunched};
    std::atomic<bool> m_TextEditorOpen{false};
    std::atomic<bool> m_TerminateRequested{false};
    std::atomic<int64_t> m_QuitAfterFrames{0};
    std::atomic<int64_t> m_FrameTicks{0};
    bool m_EverActive = false;
};

// The process's application; null until a backend installed one.
Application* GetApplication();
// The caller keeps ownership; null removes it.
void SetApplication(Application* application);
// Any thread: wakes the installed application's loop, whose Run then sees an end signal's
// request (EndSignals.h). Nothing when none is installed.
void WakeApplicationForEnd();
// Any thread: the installed application's display-link ticks (-1 when none is installed).
int64_t InstalledApplicationFrameTicks();
} // namespace pal
