#include "framework/animation/AnimatorEventDispatcher.h"

#include <cmath>
#include "engine/scripting/api/Assert.h"
#include "platform/managed/ClassBuilder.h"

namespace VelmoraRuntime
{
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

void AnimatorTimelineEnter(std::vector<AnimatorTimelineEvent>& events)
{
    for (AnimatorTimelineEvent& e : events)
    {
        e.lastLoop = 0;
        e.fired = false;
    }
}

void AnimatorTimelineUpdate(std::vector<AnimatorTimelineEvent>& events, float t,
                            const std::function<void(const AnimatorEvent&)>& fire)
{
    const float floorT = std::floor(t);
    const int32_t loop = floorT > 2147483520.0f ? INT32_MAX : (floorT < -2147483520.0f ? INT32_MIN : int32_t(floorT));
    for (AnimatorTimelineEvent& e : events)
    {
        if (e.lastLoop < loop)
        {
            // A loop boundary: an event the last loop never reached fires now.
            if (e.fired)
                e.fired = false;
            else if (e.normalizedTime >= 0.0f && e.normalizedTime <= 1.0f)
                fire(e.action);
            e.lastLoop = loop;
        }
        if (!e.fired && e.normalizedTime <= t - float(loop))
        {
            fire(e.action);
            e.fired = true;
        }
    }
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
