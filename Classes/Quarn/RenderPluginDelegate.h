#pragma once
// Render plug-in delegates and life-cycle listeners: native components hook into the platform
// layer without subclassing the application controller. A listener answers the optional
// messages it implements (RespondsToSelector, the respondsToSelector: test); the layer sends
// each message only to receivers that answer it. Messages arrive on the main thread, except
// onFrameResolved, sent on the thread that presents.
#include "platform/pal/NotificationCenter.h"

#include <memory>
#include <vector>

struct QuarnDisplaySurfaceBase;
struct RenderingSurfaceParams;

// View-event notifications, posted on the default centre (the layer posts the last two).
extern const char* const kQuarnViewWillLayoutSubviews;        // "kQuarnViewWillLayoutSubviews"
extern const char* const kQuarnViewDidLayoutSubviews;         // "kQuarnViewDidLayoutSubviews"
extern const char* const kQuarnViewWillDisappear;             // "kQuarnViewWillDisappear"
extern const char* const kQuarnViewDidDisappear;              // "kQuarnViewDidDisappear"
extern const char* const kQuarnViewWillAppear;                // "kQuarnViewWillAppear"
extern const char* const kQuarnViewDidAppear;                 // "kQuarnViewDidAppear"
extern const char* const kQuarnInterfaceWillChangeOrientation; // "kQuarnInterfaceWillChangeOrientation"
extern const char* const kQuarnInterfaceDidChangeOrientation;  // "kQuarnInterfaceDidChangeOrientation"

enum class PluginSelector
{
    // render delegate
    mainDisplayInited,
    onBeforeMainDisplaySurfaceRecreate,
    onAfterMainDisplaySurfaceRecreate,
    onFrameResolved,
    // application life cycle
    didFinishLaunching,
    didBecomeActive,
    willResignActive,
    didEnterBackground,
    willEnterForeground,
    willTerminate,
    // view events
    viewWillLayoutSubviews,
    viewDidLayoutSubviews,
    viewWillDisappear,
    viewDidDisappear,
    viewWillAppear,
    viewDidAppear,
    interfaceWillChangeOrientation,
    interfaceDidChangeOrientation,
};

// Any object that hears the layer's optional messages. Destroying it ends its registrations.
class PluginListener : public pal::NotificationObserver
{
public:
    // Whether this object implements the message; nothing is answered by default.
    virtual bool RespondsToSelector(PluginSelector) const { return false; }

    virtual void mainDisplayInited(QuarnDisplaySurfaceBase*) {}
    // params may be changed before they are applied.
    virtual void onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams*) {}
    virtual void onAfterMainDisplaySurfaceRecreate() {}
    virtual void onFrameResolved() {}

    virtual void didFinishLaunching(const pal::Notification&) {}
    virtual void didBecomeActive(const pal::Notification&) {}
    virtual void willResignActive(const pal::Notification&) {}
    virtual void didEnterBackground(const pal::Notification&) {}
    virtual void willEnterForeground(const pal::Notification&) {}
    virtual void willTerminate(const pal::Notification&) {}

    virtual void viewWillLayoutSubviews(const pal::Notification&) {}
    virtual void viewDidLayoutSubviews(const pal::Notification&) {}
    virtual void viewWillDisappear(const pal::Notification&) {}
    virtual void viewDidDisappear(const pal::Notification&) {}
    virtual void viewWillAppear(const pal::Notification&) {}
    virtual void viewDidAppear(const pal::Notification&) {}
    virtual void interfaceWillChangeOrientation(const pal::Notification&) {}
    virtual void interfaceDidChangeOrientation(const pal::Notification&) {}
};

// True when target exists and answers selector.
bool RespondsToSelector(const PluginListener* target, PluginSelector selector);

class RenderPluginDelegate : public PluginListener
{
public:
    bool RespondsToSelector(PluginSelector selector) const override;
    // Stores the surface, then registers itself for the life-cycle messages it answers.
    void mainDisplayInited(QuarnDisplaySurfaceBase* surface) override;

    QuarnDisplaySurfaceBase* mainDisplaySurface = nullptr; // not owned
};

// Forwards each message it receives to every element of delegateArray that answers it, in
// array order. Elements are not registered themselves: they hear life-cycle messages only
// through the array, which never forwards didFinishLaunching.
class RenderPluginArrayDelegate : public RenderPluginDelegate
{
public:
    bool RespondsToSelector(PluginSelector selector) const override;
    void mainDisplayInited(QuarnDisplaySurfaceBase* surface) override;
    void onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* params) override;
    void onAfterMainDisplaySurfaceRecreate() override;
    void onFrameResolved() override;
    void didBecomeActive(const pal::Notification& notification) override;
    void willResignActive(const pal::Notification& notification) override;
    void didEnterBackground(const pal::Notification& notification) override;
    void willEnterForeground(const pal::Notification& notification) override;
    void willTerminate(const pal::Notification& notification) override;

    std::vector<std::shared_ptr<PluginListener>> delegateArray;
};

// Observes, on the default centre and from any sender, the application life-cycle
// notification of every life-cycle message the object answers. Null: nothing.
void RegisterLifeCycleListener(PluginListener* object);
// The same for the eight view-event notifications.
void RegisterViewLifecycleListener(PluginListener* object);
// Removes the object as observer of all eight view-event notifications.
void UnregisterViewLifecycleListener(PluginListener* object);
