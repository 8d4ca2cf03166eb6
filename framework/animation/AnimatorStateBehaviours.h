#pragma once
// State behaviours of the framework: AnimatorStateTriggerReset resets named triggers when its
// state is entered or left (the names hashed at first use). Main thread only.
#include <cstdint>
#include <vector>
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

// After the engine's StateMachineBehaviour class exists.
managed::Class* RegisterAnimatorStateBehaviourClasses();
// A managed string array of the names (for code that fills the serialized lists).
managed::Ref<managed::Array> MakeNameArray(const std::vector<const char*>& names);
} // namespace VelmoraRuntime
