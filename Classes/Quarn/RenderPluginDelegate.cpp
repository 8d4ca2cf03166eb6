#include "Classes/Quarn/RenderPluginDelegate.h"

#include "platform/pal/Application.h"

const char* const kQuarnViewWillLayoutSubviews = "kQuarnViewWillLayoutSubviews";
const char* const kQuarnViewDidLayoutSubviews = "kQuarnViewDidLayoutSubviews";
const char* const kQuarnViewWillDisappear = "kQuarnViewWillDisappear";
const char* const kQuarnViewDidDisappear = "kQuarnViewDidDisappear";
const char* const kQuarnViewWillAppear = "kQuarnViewWillAppear";
const char* const kQuarnViewDidAppear = "kQuarnViewDidAppear";
const char* const kQuarnInterfaceWillChangeOrientation = "kQuarnInterfaceWillChangeOrientation";
const char* const kQuarnInterfaceDidChangeOrientation = "kQuarnInterfaceDidChangeOrientation";

namespace renderplugin_detail
{
typedef void (PluginListener::*NotificationMethod)(const pal::Notification&);

struct Registration
{
    PluginSelector selector;
    const char* const* name; // the names are defined in other files: read them at call time
    NotificationMethod method;
};

const Registration kLifeCycle[] = {
    {PluginSelector::didFinishLaunching, &pal::kApplicationDidFinishLaunchingNotification,
     &PluginListener::didFinishLaunching},
    {PluginSelector::didBecomeActive, &pal::kApplicationDidBecomeActiveNotification, &PluginListener::didBecomeActive},
    {PluginSelector::willResignActive, &pal::kApplicationWillResignActiveNotification,
     &PluginListener::willResignActive},
    {PluginSelector::didEnterBackground, &pal::kApplicationDidEnterBackgroundNotification,
     &PluginListener::didEnterBackground},
    {PluginSelector::willEnterForeground, &pal::kApplicationWillEnterForegroundNotification,
     &PluginListener::willEnterForeground},
    {PluginSelector::willTerminate, &pal::kApplicationWillTerminateNotification, &PluginListener::willTerminate},
};

const Registration kViewEvents[] = {
    {PluginSelector::viewWillLayoutSubviews, &kQuarnViewWillLayoutSubviews, &PluginListener::viewWillLayoutSubviews},
    {PluginSelector::viewDidLayoutSubviews, &kQuarnViewDidLayoutSubviews, &PluginListener::viewDidLayoutSubviews},
    {PluginSelector::viewWillDisappear, &kQuarnViewWillDisappear, &PluginListener::viewWillDisappear},
    {PluginSelector::viewDidDisappear, &kQuarnViewDidDisappear, &PluginListener::viewDidDisappear},
    {PluginSelector::viewWillAppear, &kQuarnViewWillAppear, &PluginListener::viewWillAppear},
    {PluginSelector::viewDidAppear, &kQuarnViewDidAppear, &PluginListener::viewDidAppear},
    {PluginSelector::interfaceWillChangeOrientation, &kQuarnInterfaceWillChangeOrientation,
     &PluginListener::interfaceWillChangeOrientation},
    {PluginSelector::interfaceDidChangeOrientation, &kQuarnInterfaceDidChangeOrientation,
     &PluginListener::interfaceDidChangeOrientation},
};

template <size_t N>
void Register(PluginListener* object, const Registration (&table)[N])
{
    if (!object)
        return;
    for (const Registration& entry : table)
    {
        if (!object->RespondsToSelector(entry.selector))
            continue;
        NotificationMethod method = entry.method;
        // The centre drops the registration when the object is destroyed, so the pointer is
        // never used after that.
        pal::NotificationCenter::Default().AddObserver(object, *entry.name, nullptr,
                                                       [object, method](const pal::Notification& n) {
                                                           (object->*method)(n);
                                                       });
    }
}

template <typename Send>
void Forward(const std::vector<std::shared_ptr<PluginListener>>& elements, PluginSelector selector, Send send)
{
    // A copy, so that an element changing the array does not disturb this pass.
    std::vector<std::shared_ptr<PluginListener>> snapshot = elements;
    for (const std::shared_ptr<PluginListener>& element : snapshot)
        if (element && element->RespondsToSelector(selector))
            send(*element);
}
} // namespace renderplugin_detail

bool RespondsToSelector(const PluginListener* target, PluginSelector selector)
{
    return target && target->RespondsToSelector(selector);
}

bool RenderPluginDelegate::RespondsToSelector(PluginSelector selector) const
{
    return selector == PluginSelector::mainDisplayInited;
}

void RenderPluginDelegate::mainDisplayInited(QuarnDisplaySurfaceBase* surface)
{
    mainDisplaySurface = surface;
    RegisterLifeCycleListener(this);
}

bool RenderPluginArrayDelegate::RespondsToSelector(PluginSelector selector) const
{
    switch (selector)
    {
    case PluginSelector::mainDisplayInited:
    case PluginSelector::onBeforeMainDisplaySurfaceRecreate:
    case PluginSelector::onAfterMainDisplaySurfaceRecreate:
    case PluginSelector::onFrameResolved:
    case PluginSelector::didBecomeActive:
    case PluginSelector::willResignActive:
    case PluginSelector::didEnterBackground:
    case PluginSelector::willEnterForeground:
    case PluginSelector::willTerminate:
        return true;
    default:
        return false;
    }
}

void RenderPluginArrayDelegate::mainDisplayInited(QuarnDisplaySurfaceBase* surface)
{
    RenderPluginDelegate::mainDisplayInited(surface);
    renderplugin_detail::Forward(delegateArray, PluginSelector::mainDisplayInited,
                                 [surface](PluginListener& e) { e.mainDisplayInited(surface); });
}

void RenderPluginArrayDelegate::onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* params)
{
    renderplugin_detail::Forward(delegateArray, PluginSelector::onBeforeMainDisplaySurfaceRecreate,
                                 [params](PluginListener& e) { e.onBeforeMainDisplaySurfaceRecreate(params); });
}

void RenderPluginArrayDelegate::onAfterMainDisplaySurfaceRecreate()
{
    renderplugin_detail::Forward(delegateArray, PluginSelector::onAfterMainDisplaySurfaceRecreate,
                                 [](PluginListener& e) { e.onAfterMainDisplaySurfaceRecreate(); });
}

void RenderPluginArrayDelegate::onFrameResolved()
{
    renderplugin_detail::Forward(delegateArray, PluginSelector::onFrameResolved,
                                 [](PluginListener& e) { e.onFrameResolved(); });
}

void RenderPluginArrayDelegate::didBecomeActive(const pal::Notification& notification)
{
    renderplugin_detail::Forward(delegateArray, PluginSelector::didBecomeActive,
                                 [&](PluginListener& e) { e.didBecomeActive(notification); });
}

void RenderPluginArrayDelegate::willResignActive(const pal::Notification& notification)
{
    renderplugin_detail::Forward(delegateArray, PluginSelector::willResignActive,
                                 [&](PluginListener& e) { e.willResignActive(notification); });
}

void RenderPluginArrayDelegate::didEnterBackground(const pal::Notification& notification)
{
    renderplugin_detail::Forward(delegateArray, PluginSelector::didEnterBackground,
                                 [&](PluginListener& e) { e.didEnterBackground(notification); });
}

void RenderPluginArrayDelegate::willEnterForeground(const pal::Notification& notification)
{
    renderplugin_detail::Forward(delegateArray, PluginSelector::willEnterForeground,
                                 [&](PluginListener& e) { e.willEnterForeground(notification); });
}

void RenderPluginArrayDelegate::willTerminate(const pal::Notification& notification)
{
    renderplugin_detail::Forward(delegateArray, PluginSelector::willTerminate,
                                 [&](PluginListener& e) { e.willTerminate(notification); });
}

void RegisterLifeCycleListener(PluginListener* object)
{
    renderplugin_detail::Register(object, renderplugin_detail::kLifeCycle);
}

void RegisterViewLifecycleListener(PluginListener* object)
{
    renderplugin_detail::Register(object, renderplugin_detail::kViewEvents);
}

void UnregisterViewLifecycleListener(PluginListener* object)
{
    if (!object)
        return;
    for (const renderplugin_detail::Registration& entry : renderplugin_detail::kViewEvents)
        pal::NotificationCenter::Default().RemoveObserver(object, *entry.name);
}
