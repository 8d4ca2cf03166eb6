#include "framework/animation/AnimatorEventDispatcher.h"

#include <cmath>
#include <memory>
#include "engine/animation/animator/bindings/StateMachineBehaviourBindings.h"
#include "engine/scripting/api/Assert.h"
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace animatoreventdispatcher_detail
{
// Dispatchers added for scripts are never saved with the scene.
const int32_t kAddedDispatcherHideFlags = 52;

std::string Text(const managed::String* s) { return managed::Utf8Of(s); }

managed::Object* GameObjectOf(managed::Object* component)
{
    static managed::InternalCall<managed::Object* (*)(const managed::Object*)> gameObject(
        "QuarnEngine.Component::get_gameObject");
    if (component == nullptr)
        managed::ThrowNullReference();
    return gameObject(component);
}

VelmoraRuntime::AnimatorEventCallback FromDelegate(managed::Delegate* callback)
{
    if (callback == nullptr)
        return VelmoraRuntime::AnimatorEventCallback();
    managed::Ref<managed::Delegate> d(callback);
    return [d](const std::string& parameter, const QuarnEngine::AnimatorStateInfo& state) {
        managed::Ref<managed::String> text = managed::String::NewUTF8(parameter.c_str());
        QuarnEngine::AnimatorStateInfo copy = state;
        void* args[] = {text.Get(), &copy};
        d->Call(args);
    };
}
} // namespace animatoreventdispatcher_detail

namespace VelmoraRuntime
{
void AnimatorEvent::Dispatch(managed::Object* animator, const QuarnEngine::AnimatorStateInfo& state) const
{
    managed::Ref<AnimatorEventDispatcher> dispatcher = AnimatorEventDispatcher::Find(animator);
    if (dispatcher)
        dispatcher->Dispatch(eventName, eventParameter, state);
}

const char* const AnimatorEventDispatcher::kMenuPath = "Velmora/Animator/Animator Event Dispatcher";

void AnimatorEventDispatcher::Dispatch(const std::string& name, const std::string& parameter,
                                       const QuarnEngine::AnimatorStateInfo& state)
{
    auto it = m_Lists.find(name);
    if (it == m_Lists.end() || !it->second)
        return;
    // Held through the walk: a listener may release the last other reference.
    managed::Ref<LinkedListBase> list = it->second;
    LinkedListBase::Walk walk;
    list->BeginWalk(walk);
    while (LinkedListNode* node = list->Next(walk))
    {
        managed::Ref<AnimatorEventListener> listener(static_cast<AnimatorEventListener*>(node));
        if (listener->self)
        {
            managed::Ref<LinkedListHandle> handle = listener->self;
            listener->self = managed::Ref<LinkedListHandle>();
            handle->ReleaseEntry();
        }
        if (listener->callback)
            listener->callback(parameter, state);
    }
    list->EndWalk(walk);
}

managed::Ref<LinkedListHandle> AnimatorEventDispatcher::Add(const std::string& name, AnimatorEventCallback callback,
                                                            bool once)
{
    if (!callback)
    {
        QUARN_ASSERT_CALL(IsTrue, false);
        return managed::New<LinkedListHandle>(nullptr, nullptr);
    }
    RegisterAnimatorEventDispatcherClass();
    managed::Ref<LinkedListBase>& list = m_Lists[name];
    if (!list)
        list = managed::New<LinkedListBase>();
    managed::Ref<AnimatorEventListener> listener = managed::New<AnimatorEventListener>();
    listener->callback = std::move(callback);
    list->AddLast(listener.Get());
    managed::Ref<LinkedListHandle> handle = managed::New<LinkedListHandle>(list.Get(), listener.Get());
    if (once)
        listener->self = handle;
    return handle;
}

managed::Ref<LinkedListHandle> AnimatorEventDispatcher::ListenEvent(const std::string& name, AnimatorEventCallback callback)
{
    return Add(name, std::move(callback), false);
}

managed::Ref<LinkedListHandle> AnimatorEventDispatcher::ListenEventOnce(const std::string& name,
                                                                        AnimatorEventCallback callback)
{
    return Add(name, std::move(callback), true);
}

int32_t AnimatorEventDispatcher::ListenerCount(const std::string& name) const
{
    auto it = m_Lists.find(name);
    return it != m_Lists.end() && it->second ? it->second->GetCount() : 0;
}

managed::Ref<QuarnEngine::WaitUntil> AnimatorEventDispatcher::WaitEvent(const std::string& name)
{
    QuarnEngine::RegisterConditionalYields();
    std::shared_ptr<bool> fired = std::make_shared<bool>(false);
    ListenEventOnce(name, [fired](const std::string&, const QuarnEngine::AnimatorStateInfo&) { *fired = true; });
    return managed::New<QuarnEngine::WaitUntil>([fired] { return *fired; });
}

managed::Ref<AnimatorEventDispatcher> AnimatorEventDispatcher::Find(managed::Object* component)
{
    managed::Object* go = animatoreventdispatcher_detail::GameObjectOf(component);
    if (go == nullptr)
        return managed::Ref<AnimatorEventDispatcher>();
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(RegisterAnimatorEventDispatcherClass());
    managed::Ref<QuarnEngine::Object> found = EngineCalls::GetComponent(static_cast<QuarnEngine::Object*>(go), type.Get());
    if (!found || !QuarnEngine::ObjectIdentity::IsAlive(found.Get()))
        return managed::Ref<AnimatorEventDispatcher>();
    return managed::DynamicCast<AnimatorEventDispatcher>(managed::Ref<managed::Object>(found.Get()));
}

managed::Ref<AnimatorEventDispatcher> AnimatorEventDispatcher::FindOrAdd(managed::Object* component)
{
    managed::Ref<AnimatorEventDispatcher> found = Find(component);
    if (found)
        return found;
    managed::Object* go = animatoreventdispatcher_detail::GameObjectOf(component);
    if (go == nullptr)
        return found;
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(RegisterAnimatorEventDispatcherClass());
    managed::Ref<QuarnEngine::Object> added = EngineCalls::AddComponent(static_cast<QuarnEngine::Object*>(go), type.Get());
    if (!added || !QuarnEngine::ObjectIdentity::IsAlive(added.Get()))
        return managed::Ref<AnimatorEventDispatcher>();
    static managed::InternalCall<void (*)(managed::Object*, int32_t)> setHideFlags("QuarnEngine.Object::set_hideFlags");
    setHideFlags(added.Get(), animatoreventdispatcher_detail::kAddedDispatcherHideFlags);
    return managed::DynamicCast<AnimatorEventDispatcher>(managed::Ref<managed::Object>(added.Get()));
}

managed::Ref<QuarnEngine::WaitUntil> AnimatorEventDispatcher::WaitEvent(managed::Object* component, const std::string& name)
{
    managed::Ref<AnimatorEventDispatcher> dispatcher = FindOrAdd(component);
    if (!dispatcher)
        return managed::Ref<QuarnEngine::WaitUntil>();
    return dispatcher->WaitEvent(name);
}

managed::Ref<LinkedListHandle> AnimatorEventDispatcher::ListenEvent(managed::Object* component, const std::string& name,
                                                                    AnimatorEventCallback callback)
{
    managed::Ref<AnimatorEventDispatcher> dispatcher = FindOrAdd(component);
    if (!dispatcher)
        return managed::New<LinkedListHandle>(nullptr, nullptr);
    return dispatcher->ListenEvent(name, std::move(callback));
}

managed::Ref<LinkedListHandle> AnimatorEventDispatcher::ListenEventOnce(managed::Object* component,
                                                                        const std::string& name,
                                                                        AnimatorEventCallback callback)
{
    managed::Ref<AnimatorEventDispatcher> dispatcher = FindOrAdd(component);
    if (!dispatcher)
        return managed::New<LinkedListHandle>(nullptr, nullptr);
    return dispatcher->ListenEventOnce(name, std::move(callback));
}

managed::Ref<QuarnEngine::WaitUntil> AnimatorEventDispatcher::WaitEventScript(managed::Object* component,
                                                                           managed::String* name)
{
    return WaitEvent(component, animatoreventdispatcher_detail::Text(name));
}

managed::Ref<LinkedListHandle> AnimatorEventDispatcher::ListenEventScript(managed::Object* component, managed::String* name,
                                                                          managed::Delegate* callback)
{
    namespace d = animatoreventdispatcher_detail;
    return ListenEvent(component, d::Text(name), d::FromDelegate(callback));
}

managed::Ref<LinkedListHandle> AnimatorEventDispatcher::ListenEventOnceScript(managed::Object* component,
                                                                              managed::String* name,
                                                                              managed::Delegate* callback)
{
    namespace d = animatoreventdispatcher_detail;
    return ListenEventOnce(component, d::Text(name), d::FromDelegate(callback));
}

void AnimatorTimelineEnter(std::vector<AnimatorTimelineEvent>& events)
{
    for (AnimatorTimelineEvent& e : events)
    {
        e.lastLoop = 0;
        e.fired = false;
    }
}

void AnimatorTimelineStep(float normalizedTime, int32_t& lastLoop, bool& fired, float t, const std::function<void()>& fire)
{
    const float floorT = std::floor(t);
    const int32_t loop = floorT > 2147483520.0f ? INT32_MAX : (floorT < -2147483520.0f ? INT32_MIN : int32_t(floorT));
    if (lastLoop < loop)
    {
        // A loop boundary: an event the last loop never reached fires now.
        if (fired)
            fired = false;
        else if (normalizedTime >= 0.0f && normalizedTime <= 1.0f)
            fire();
        lastLoop = loop;
    }
    if (!fired && normalizedTime <= t - float(loop))
    {
        fire();
        fired = true;
    }
}

void AnimatorTimelineUpdate(std::vector<AnimatorTimelineEvent>& events, float t,
                            const std::function<void(const AnimatorEvent&)>& fire)
{
    for (AnimatorTimelineEvent& e : events)
        AnimatorTimelineStep(e.normalizedTime, e.lastLoop, e.fired, t, [&] { fire(e.action); });
}

managed::Class* RegisterAnimatorEventDispatcherClass()
{
    static managed::Class* klass = [] {
        RegisterLinkedListClasses();
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<AnimatorEventListener>(*image, "VelmoraRuntime", "AnimatorEventListener")
            .Parent(LinkedListNode::StaticClass());
        return managed::ClassBuilder<AnimatorEventDispatcher>(*image, "VelmoraRuntime", "AnimatorEventDispatcher")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
