#pragma once
// The application delegate: brings the engine up in two stages (no graphics while launching,
// graphics on the first activation), builds the window, the main view, the display manager and
// the root controller, shows the launch splash, selects the rendering API, drives every frame
// from a display link, follows the life cycle (resign, background, foreground, terminate,
// memory warnings, quit and unload) and carries out orientation requests. Main thread, except
// CallbackPresent, which runs on the thread of the real graphics device.
#include "Classes/AppDelegateAccess.h"
#include "platform/pal/Application.h"
#include "platform/pal/NotificationCenter.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

class DisplayConnection;
struct RenderSurfaceBase;
class PluginListener;
class QuarnView;

namespace pal
{
class DisplayLink;
class View;
class ViewController;
class Window;
struct LocalNotification;
} // namespace pal

// Notification names posted on the default centre (object: the application delegate).
extern const char* const kQuarnOnOpenURL;                    // "kQuarnOnOpenURL"
extern const char* const kQuarnDidReceiveLocalNotification; // "kQuarnDidReceiveLocalNotification"

// Whether the frames the main thread renders now are presented. The present runs where the
// device presents (a threaded device's render thread, a frame or more later): each change goes
// to it in the order of the device's commands, so a present reads the value its frame was
// rendered under (IsPresentSkippedInCommandOrder), never the main thread's value of a later frame.
class PresentSkipFlag
{
public:
    PresentSkipFlag() = default;
    PresentSkipFlag(const PresentSkipFlag&) = delete;
    PresentSkipFlag& operator=(bool skip);
    PresentSkipFlag& operator=(const PresentSkipFlag& other) { return *this = bool(other); }
    operator bool() const { return m_Skip; }

private:
    bool m_Skip = false;
};
// On the thread that presents: the value of the frame being presented.
bool IsPresentSkippedInCommandOrder();

// A flag another thread reads as well: atomic, assigned and copied by value.
class SharedAppFlag
{
public:
    SharedAppFlag() = default;
    SharedAppFlag(const SharedAppFlag& other) : m_Value(bool(other)) {}
    SharedAppFlag& operator=(const SharedAppFlag& other) { return *this = bool(other); }
    SharedAppFlag& operator=(bool value)
    {
        m_Value.store(value, std::memory_order_release);
        return *this;
    }
    operator bool() const { return m_Value.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_Value{false};
};

// The process-wide flags of the application shell (main thread; didResignActive is also read
// by the thread that presents).
struct QuarnAppFlags
{
    bool appReady = false;
    bool startScheduled = false;
    SharedAppFlag didResignActive;
    bool wasPausedWhenResigned = false;
    PresentSkipFlag skipPresent;
    bool renderingInited = false;
    // "iOS X.Y or newer", compared with the platform layer's feature version.
    bool ios70 = false, ios80 = false, ios81 = false, ios82 = false, ios83 = false, ios90 = false, ios91 = false,
         ios100 = false;
};
QuarnAppFlags& GetQuarnAppFlags();
// Sets the eight OS-version flags from the feature version.
void SetOSVersionFlags();

class QuarnAppController : public pal::ApplicationDelegate, public QuarnAppDelegate, public pal::NotificationObserver
{
public:
    QuarnAppController();
    ~QuarnAppController() override;

    // ---- start-up ----
    bool WillFinishLaunching() override { return true; }
    bool DidFinishLaunching() override;
    void StartQuarn();
    virtual void PreStartQuarn() {}
    virtual void ShouldAttachRenderDelegate() {}
    void CreateUI();
    void ShowGameUI();

    // ---- life cycle ----
    void DidBecomeActive() override;
    void WillResignActive() override;
    void DidEnterBackground() override;
    void WillEnterForeground() override;
    void WillTerminate() override;
    void DidReceiveMemoryWarning() override;
    void DidReceiveLocalNotification(const pal::LocalNotification& notification) override;
    // Posts "kQuarnOnOpenURL" with the keys of the non-empty values; answers true.
    bool OpenURL(const char* url, const char* sourceApplication, const char* annotation);
    uint32_t SupportedInterfaceOrientationsForWindow() const { return 30; }
    void RemoveSnapshotView();
    std::unique_ptr<pal::View> CreateSnapshotView();
    bool Paused() const;
    void SetPaused(bool paused);
    void SetQuitHandler(std::function<void()> handler) { m_QuitHandler = std::move(handler); }
    const std::function<void()>& QuitHandler() const { return m_QuitHandler; }

    // ---- rendering ----
    void SelectRenderingAPI();
    int32_t RenderingAPI() const;
    void CreateDisplayLink();
    void DestroyDisplayLink();
    void RepaintDisplayLink();
    void Repaint();
    // The frame left to present at the next tick (present mode 0), presented now.
    void PresentPendingFrame();
    // One engine frame (the frame body): the main display's context current, input, the
    // player loop.
    void RenderFrame();
    void ProcessTouchEvents();
    void CallbackGfxInited();
    void CallbackPresent(const void* frameStats) override;
    void CallbackFramerateChange(int32_t framesPerSecond);
    bool TouchPumpEnabled() const { return m_TouchPump; }
    pal::DisplayLink* GetDisplayLink() const { return m_DisplayLink.get(); }

    // ---- views and orientation ----
    std::unique_ptr<QuarnView> CreateQuarnView();
    pal::ViewController* CreateAutorotatingQuarnViewController();
    std::unique_ptr<pal::ViewController> CreateQuarnViewControllerForOrientation(int64_t orientation);
    pal::ViewController* CreateRootViewControllerForOrientation(int64_t orientation);
    pal::ViewController* CreateRootViewController();
    pal::ViewController* CreateSecondaryAutorotatingViewController();
    pal::ViewController* TopMostController() const;
    void WillStartWithViewController(pal::ViewController* controller);
    virtual void WillTransitionToViewController(pal::ViewController*, pal::ViewController*) {}
    void TransitionToViewController(pal::ViewController* controller);
    void InterfaceWillChangeOrientationTo(int64_t orientation);
    void InterfaceDidChangeOrientationFrom(int64_t orientation);
    void UpdateAppOrientation(int64_t orientation);
    void OrientInterface(int64_t orientation);
    void OrientQuarn(int64_t orientation) { OrientInterface(orientation); }
    bool IsCurrentInterfaceOrientationDisabled() const;
    void ForceAutorotatingControllerToRefreshEnabledOrientationsIfNeeded();
    void CheckOrientationRequest();

    // ---- QuarnAppDelegate ----
    pal::View* MainView() const override;
    pal::ViewController* RootViewController() const override { return m_RootController; }
    PluginListener* RenderDelegate() const override { return m_RenderDelegate.get(); }
    void SetRenderDelegate(std::shared_ptr<PluginListener> delegate) { m_RenderDelegate = std::move(delegate); }

    QuarnView* GetQuarnView() const { return m_QuarnView.get(); }
    pal::Window* GetWindow() const { return m_Window.get(); }
    DisplayConnection* MainDisplay() const { return m_MainDisplay; }
    int64_t InterfaceOrientation() const { return m_CurOrientation; }
    pal::View* SnapshotView() const { return m_SnapshotView.get(); }
    pal::ViewController* ControllerForOrientation(int64_t orientation) const;

private:
    // The launch's steps (DidFinishLaunching), in their order.
    void LaunchEngineWithoutGraphics();
    void LaunchRenderingAPI();
    void LaunchWindowAndView();
    void LaunchDisplay();
    void LaunchKeyboard();

    std::unique_ptr<QuarnView> m_QuarnView;
    std::unique_ptr<pal::DisplayLink> m_DisplayLink;
    std::vector<std::unique_ptr<pal::DisplayLink>> m_RetiredLinks;
    std::unique_ptr<pal::Window> m_Window;
    pal::View* m_RootView = nullptr;
    pal::ViewController* m_RootController = nullptr;
    std::unique_ptr<pal::View> m_SnapshotView;
    DisplayConnection* m_MainDisplay = nullptr;
    std::unique_ptr<pal::ViewController> m_ViewControllerForOrientation[5];
    int64_t m_CurOrientation = 0;
    std::unique_ptr<pal::ViewController> m_SecondaryAutorotatingViewController;
    std::shared_ptr<PluginListener> m_RenderDelegate;
    std::function<void()> m_QuitHandler;
    bool m_TouchPump = false;
    // The end's first part ran (WillTerminate, once).
    bool m_Ended = false;
};

// Told the name of each launch step (DidFinishLaunching) as it begins; null removes it. Tests
// ask for the end inside a step with it.
void SetLaunchStepObserver(std::function<void(const char* step)> observer);

// The application delegate of the process (null before one is made).
QuarnAppController* GetQuarnAppController();

// Engine-facing functions of the shell.
void QuarnQuitApplication();
void QuarnUnloadApplication();
void NotifyGfxInited();
void NotifyFramerateChange(int32_t framesPerSecond);
void RefreshEnabledOrientations();
// The main display surface's engine render surfaces (null before the surface exists), the end of
// a frame on every display, and the main display's pair as the active render target.
RenderSurfaceBase* GetMainDisplayEngineColorBuffer();
RenderSurfaceBase* GetMainDisplayEngineDepthBuffer();
void EndFrameRendering();
void SetMainDisplayRenderTarget();
// The present mode of the engine's frames (GetGfxDevicePresentMode): 0 on a device that renders
// on the calling thread (the frame presented at the next one's start), 1 on the threaded device
// or a VR device that presents the frames itself, -1 without a device.
int32_t ClientPresentMode();
// The graphics device's platform table, the screen manager's hooks and the engine entry
// points' hooks that the shell answers.
void InstallApplicationShellHooks();
// The frame interval of a frame rate: 60 / fps truncated, at least 1 (1 for fps below 1).
int32_t FrameIntervalForFramerate(int32_t framesPerSecond);

// Writes a newline to out; when out cannot be positioned (a terminal or a pipe) every engine log
// line also goes to the system log. True when the hook was installed.
bool InstallLogOutputHookIfUnpositioned(FILE* out);

// Process entry: returns the exit status.
int QuarnMain(int argc, const char** argv);
