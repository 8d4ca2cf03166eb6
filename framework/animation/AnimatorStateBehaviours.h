#pragma once
// State behaviours of the framework: AnimatorStateTriggerReset resets named triggers when its
// state is entered or left (the names hashed at first use); AnimatorStateEvents dispatches its
// events when its state is entered or left; AnimatorTimeline dispatches each of its events once
// per loop of the state's normalized time. Events go to the dispatcher on the animator's game
// object (never added for them). Main thread only.
#include <cstdint>
#include <string>
#include <vector>
#include "framework/animation/AnimatorEventDispatcher.h"
#include "engine/animation/animator/bindings/StateMachineBehaviourBindings.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
class AnimatorStateTriggerReset : public QuarnEngine::StateMachineBehaviour
{
    MANAGED_OBJECT(AnimatorStateTriggerReset)
public:
    // Serialized: string arrays.
    managed::Ref<managed::Array> enterResetTriggers;
    managed::Ref<managed::Array> exitResetTriggers;
    // Run time.
    std::vector<int32_t> enterHashes;
    std::vector<int32_t> exitHashes;
    bool enterHashed = false;
    bool exitHashed = false;

    void OnStateEnter(QuarnEngine::Animator* animator, QuarnEngine::AnimatorStateInfo info, int32_t layer);
    void OnStateExit(QuarnEngine::Animator* animator, QuarnEngine::AnimatorStateInfo info, int32_t layer);
};

// The stored form of an AnimatorEvent (a serializable record of the behaviours below).
class AnimatorEventRecord : public managed::Object
{
    MANAGED_OBJECT(AnimatorEventRecord)
public:
    managed::Ref<managed::String> eventName;
    managed::Ref<managed::String> eventParameter;

    AnimatorEvent ToEvent() const;
    // Dispatches through the animator's dispatcher (see AnimatorEvent::Dispatch), by the name's
    // id and the parameter's text kept from the last dispatch while the strings are the same.
    void Dispatch(managed::Object* animator, const QuarnEngine::AnimatorStateInfo& state) const;

private:
    // The strings the cache was made from (held, so a new string cannot take their address).
    mutable managed::Ref<managed::String> m_NameSeen;
    mutable managed::Ref<managed::String> m_ParameterSeen;
    mutable int32_t m_EventId = -1;
    mutable std::string m_Parameter;
};

// A timeline event as the behaviour stores it: `lastLoop` and `fired` are run time only.
class AnimatorTimelineEventRecord : public managed::Object
{
    MANAGED_OBJECT(AnimatorTimelineEventRecord)
public:
    float normalizedTime = 0.0f;
    managed::Ref<AnimatorEventRecord> action;
    int32_t lastLoop = 0;
    bool fired = false;
};

class AnimatorStateEvents : public QuarnEngine::StateMachineBehaviour
{
    MANAGED_OBJECT(AnimatorStateEvents)
public:
    // Serialized: arrays of AnimatorEventRecord (null elements are skipped).
    managed::Ref<managed::Array> enterEvents;
    managed::Ref<managed::Array> exitEvents;

    void OnStateEnter(QuarnEngine::Animator* animator, QuarnEngine::AnimatorStateInfo info, int32_t layer);
    void OnStateExit(QuarnEngine::Animator* animator, QuarnEngine::AnimatorStateInfo info, int32_t layer);
};

class AnimatorTimeline : public QuarnEngine::StateMachineBehaviour
{
    MANAGED_OBJECT(AnimatorTimeline)
public:
    // Serialized: an array of AnimatorTimelineEventRecord (null elements are skipped).
    managed::Ref<managed::Array> timelineEvents;

    void OnStateEnter(QuarnEngine::Animator* animator, QuarnEngine::AnimatorStateInfo info, int32_t layer);
    void OnStateUpdate(QuarnEngine::Animator* animator, QuarnEngine::AnimatorStateInfo info, int32_t layer);
};

// The timeline events of every AnimatorTimeline of the Animator's controller, as the Animator's
// own behaviour instances hold them (so a time written into one holds for this Animator only), in
// behaviour then list order; null records and records without an action are left out. None when
// the Animator has no controller or the program no animator module.
void CollectTimelineEvents(managed::Object* animator, std::vector<managed::Ref<AnimatorTimelineEventRecord>>& out);

// Records for code that fills the serialized lists (the classes are registered first).
managed::Ref<AnimatorEventRecord> MakeEventRecord(const char* name, const char* parameter);
managed::Ref<AnimatorTimelineEventRecord> MakeTimelineRecord(float normalizedTime, const char* name,
                                                             const char* parameter);
managed::Ref<managed::Array> MakeRecordArray(managed::Class* elementClass,
                                             const std::vector<managed::Ref<managed::Object>>& records);

// Once the engine's StateMachineBehaviour class exists (null before; a later call registers).
managed::Class* RegisterAnimatorStateBehaviourClasses();
// A managed string array of the names (for code that fills the serialized lists).
managed::Ref<managed::Array> MakeNameArray(const std::vector<const char*>& names);
} // namespace VelmoraRuntime
