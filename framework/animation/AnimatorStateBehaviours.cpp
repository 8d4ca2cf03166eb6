#include "framework/animation/AnimatorStateBehaviours.h"

#include "engine/scripting/ScriptingRuntime.h"
#include "framework/animation/AnimatorCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace animatorstatebehaviours_detail
{
// The names hashed once; the names are dropped afterwards.
void HashOnce(managed::Ref<managed::Array>& names, std::vector<int32_t>& hashes, bool& hashed)
{
    if (hashed)
        return;
    hashed = true;
    const uint64_t count = names ? ScriptingArrayLength(names.Get()) : 0;
    for (uint64_t i = 0; i < count; ++i)
        hashes.push_back(VelmoraRuntime::AnimatorCalls::StringToHash(
            static_cast<managed::String*>(ScriptingArrayGetRef(names.Get(), int32_t(i)))));
    names = managed::Ref<managed::Array>();
}

std::string Text(const managed::String* s) { return managed::Utf8Of(s); }

void DispatchAll(const managed::Ref<managed::Array>& records, QuarnEngine::Animator* animator,
                 const QuarnEngine::AnimatorStateInfo& info)
{
    // Held through the walk: a listener may replace the array.
    managed::Ref<managed::Array> held = records;
    const uint64_t count = held ? ScriptingArrayLength(held.Get()) : 0;
    for (uint64_t i = 0; i < count; ++i)
    {
        managed::Ref<VelmoraRuntime::AnimatorEventRecord> e(
            static_cast<VelmoraRuntime::AnimatorEventRecord*>(ScriptingArrayGetRef(held.Get(), int32_t(i))));
        if (e)
            e->Dispatch(animator, info);
    }
}

void ResetAll(QuarnEngine::Animator* animator, const std::vector<int32_t>& hashes)
{
    if (!VelmoraRuntime::AnimatorCalls::IsAlive(animator))
        return;
    for (int32_t hash : hashes)
        VelmoraRuntime::AnimatorCalls::ResetTrigger(animator, hash);
}
} // namespace animatorstatebehaviours_detail

namespace VelmoraRuntime
{
void AnimatorStateTriggerReset::OnStateEnter(QuarnEngine::Animator* animator, QuarnEngine::AnimatorStateInfo, int32_t)
{
    namespace d = animatorstatebehaviours_detail;
    d::HashOnce(enterResetTriggers, enterHashes, enterHashed);
    d::ResetAll(animator, enterHashes);
}

void AnimatorStateTriggerReset::OnStateExit(QuarnEngine::Animator* animator, QuarnEngine::AnimatorStateInfo, int32_t)
{
    namespace d = animatorstatebehaviours_detail;
    d::HashOnce(exitResetTriggers, exitHashes, exitHashed);
    d::ResetAll(animator, exitHashes);
}


AnimatorEvent AnimatorEventRecord::ToEvent() const
{
    namespace d = animatorstatebehaviours_detail;
    return AnimatorEvent{d::Text(eventName.Get()), d::Text(eventParameter.Get())};
}

void AnimatorEventRecord::Dispatch(managed::Object* animator, const QuarnEngine::AnimatorStateInfo& state) const
{
    namespace d = animatorstatebehaviours_detail;
    if (m_EventId < 0 || m_NameSeen.Get() != eventName.Get())
    {
        m_EventId = AnimatorEventDispatcher::EventId(d::Text(eventName.Get()));
        m_NameSeen = eventName;
    }
    // Both start null, whose text is the empty one.
    if (m_ParameterSeen.Get() != eventParameter.Get())
    {
        m_Parameter = d::Text(eventParameter.Get());
        m_ParameterSeen = eventParameter;
    }
    managed::Ref<AnimatorEventDispatcher> dispatcher = AnimatorEventDispatcher::Find(animator);
    if (dispatcher)
        dispatcher->Dispatch(m_EventId, m_Parameter, state);
}

void AnimatorStateEvents::OnStateEnter(QuarnEngine::Animator* animator, QuarnEngine::AnimatorStateInfo info, int32_t)
{
    animatorstatebehaviours_detail::DispatchAll(enterEvents, animator, info);
}

void AnimatorStateEvents::OnStateExit(QuarnEngine::Animator* animator, QuarnEngine::AnimatorStateInfo info, int32_t)
{
    animatorstatebehaviours_detail::DispatchAll(exitEvents, animator, info);
}

void AnimatorTimeline::OnStateEnter(QuarnEngine::Animator*, QuarnEngine::AnimatorStateInfo, int32_t)
{
    const uint64_t count = timelineEvents ? ScriptingArrayLength(timelineEvents.Get()) : 0;
    for (uint64_t i = 0; i < count; ++i)
        if (auto* e = static_cast<AnimatorTimelineEventRecord*>(ScriptingArrayGetRef(timelineEvents.Get(), int32_t(i))))
        {
            e->lastLoop = 0;
            e->fired = false;
        }
}

void AnimatorTimeline::OnStateUpdate(QuarnEngine::Animator* animator, QuarnEngine::AnimatorStateInfo info, int32_t)
{
    // Held through the walk: a listener may replace the array.
    managed::Ref<managed::Array> events = timelineEvents;
    const uint64_t count = events ? ScriptingArrayLength(events.Get()) : 0;
    for (uint64_t i = 0; i < count; ++i)
    {
        managed::Ref<AnimatorTimelineEventRecord> e(
            static_cast<AnimatorTimelineEventRecord*>(ScriptingArrayGetRef(events.Get(), int32_t(i))));
        if (!e)
            continue;
        AnimatorTimelineStep(e->normalizedTime, e->lastLoop, e->fired, info.m_NormalizedTime, [&] {
            if (e->action)
                e->action->Dispatch(animator, info);
        });
    }
}

void CollectTimelineEvents(managed::Object* animator, std::vector<managed::Ref<AnimatorTimelineEventRecord>>& out)
{
    std::vector<managed::Ref<managed::Object>> timelines;
    AnimatorCalls::GetBehaviours(animator, AnimatorTimeline::StaticClass(), timelines);
    for (const managed::Ref<managed::Object>& b : timelines)
    {
        managed::Ref<AnimatorTimeline> timeline = managed::DynamicCast<AnimatorTimeline>(b);
        managed::Ref<managed::Array> events = timeline ? timeline->timelineEvents : managed::Ref<managed::Array>();
        const uint64_t count = events ? ScriptingArrayLength(events.Get()) : 0;
        for (uint64_t i = 0; i < count; ++i)
        {
            auto* e = static_cast<AnimatorTimelineEventRecord*>(ScriptingArrayGetRef(events.Get(), int32_t(i)));
            if (e != nullptr && e->action)
                out.push_back(managed::Ref<AnimatorTimelineEventRecord>(e));
        }
    }
}

managed::Ref<AnimatorEventRecord> MakeEventRecord(const char* name, const char* parameter)
{
    RegisterAnimatorStateBehaviourClasses();
    managed::Ref<AnimatorEventRecord> record = managed::New<AnimatorEventRecord>();
    record->eventName = managed::String::NewUTF8(name != nullptr ? name : "");
    record->eventParameter = managed::String::NewUTF8(parameter != nullptr ? parameter : "");
    return record;
}

managed::Ref<AnimatorTimelineEventRecord> MakeTimelineRecord(float normalizedTime, const char* name,
                                                             const char* parameter)
{
    managed::Ref<AnimatorTimelineEventRecord> record = managed::New<AnimatorTimelineEventRecord>();
    record->normalizedTime = normalizedTime;
    record->action = MakeEventRecord(name, parameter);
    return record;
}

managed::Ref<managed::Array> MakeRecordArray(managed::Class* elementClass,
                                             const std::vector<managed::Ref<managed::Object>>& records)
{
    ScriptingArrayPtr array = ScriptingArrayNew(elementClass, 8, records.size());
    for (size_t i = 0; i < records.size() && array != nullptr; ++i)
        ScriptingArraySetRef(array, int32_t(i), records[i].Get());
    return managed::Ref<managed::Array>(array);
}

managed::Ref<managed::Array> MakeNameArray(const std::vector<const char*>& names)
{
    ScriptingArrayPtr array = ScriptingArrayNew(managed::Corlib().string, 8, names.size());
    for (size_t i = 0; i < names.size() && array != nullptr; ++i)
        ScriptingArraySetRef(array, int32_t(i), ScriptingStringNew(names[i]));
    return managed::Ref<managed::Array>(array);
}

managed::Class* RegisterAnimatorStateBehaviourClasses()
{
    // Registered once the engine's base exists; a call before that registers nothing and a
    // later one tries again.
    static managed::Class* klass = nullptr;
    if (klass != nullptr)
        return klass;
    klass = []() -> managed::Class* {
        managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
        managed::Class* base = engine->FindClass("QuarnEngine", "StateMachineBehaviour");
        if (base == nullptr)
            return nullptr;
        managed::Class* names = managed::Corlib().string->GetArrayClass(1);
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        RegisterAnimatorEventDispatcherClass();
        const managed::CorlibClasses& c = managed::Corlib();
        managed::Class* record = managed::ClassBuilder<AnimatorEventRecord>(*image, "VelmoraRuntime", "AnimatorEvent")
                                     .Flags(managed::kClassSerializable)
                                     .Field("eventName", &AnimatorEventRecord::eventName, c.string, managed::kFieldPublic)
                                     .Field("eventParameter", &AnimatorEventRecord::eventParameter, c.string,
                                            managed::kFieldPublic)
                                     .Get();
        typedef AnimatorTimelineEventRecord T;
        managed::Class* timelineRecord =
            managed::ClassBuilder<T>(*image, "VelmoraRuntime", "AnimatorTimelineEvent")
                .Flags(managed::kClassSerializable)
                .Field("normalizedTime", &T::normalizedTime, managed::kFieldPublic)
                .Field("action", &T::action, record, managed::kFieldPublic)
                .Field("lastLoop", &T::lastLoop, managed::kFieldPrivate | managed::kFieldNotSerialized)
                .Field("fired", &T::fired, managed::kFieldPrivate | managed::kFieldNotSerialized)
                .Get();
        managed::ClassBuilder<AnimatorStateEvents>(*image, "VelmoraRuntime", "AnimatorStateEvents")
            .Parent(base)
            .Field("enterEvents", &AnimatorStateEvents::enterEvents, record->GetArrayClass(1), managed::kFieldPublic)
            .Field("exitEvents", &AnimatorStateEvents::exitEvents, record->GetArrayClass(1), managed::kFieldPublic)
            .Method("OnStateEnter", &AnimatorStateEvents::OnStateEnter)
            .Method("OnStateExit", &AnimatorStateEvents::OnStateExit);
        managed::ClassBuilder<AnimatorTimeline>(*image, "VelmoraRuntime", "AnimatorTimeline")
            .Parent(base)
            .Field("timelineEvents", &AnimatorTimeline::timelineEvents, timelineRecord->GetArrayClass(1),
                   managed::kFieldPublic)
            .Method("OnStateEnter", &AnimatorTimeline::OnStateEnter)
            .Method("OnStateUpdate", &AnimatorTimeline::OnStateUpdate);
        typedef AnimatorStateTriggerReset R;
        return managed::ClassBuilder<R>(*image, "VelmoraRuntime", "AnimatorStateTriggerReset")
            .Parent(base)
            .Field("enterResetTriggers", &R::enterResetTriggers, names, managed::kFieldPublic)
            .Field("exitResetTriggers", &R::exitResetTriggers, names, managed::kFieldPublic)
            .Method("OnStateEnter", &R::OnStateEnter)
            .Method("OnStateExit", &R::OnStateExit)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
