#pragma once
// The script side of state machine behaviours: the managed base class QuarnEngine.StateMachineBehaviour
// (a scriptable object with fourteen empty callbacks), the value records it receives
// (QuarnEngine.AnimatorStateInfo, QuarnEngine.Animations.AnimatorControllerPlayable) and the
// sharing attribute; the script method slots 22 to 28 with their signature checks; and the
// behaviour message hooks of the controller playable (invoke, shared test, copies, class test).
#include <cstdint>
#include "engine/animation/director/PlayableHandle.h"
#include "engine/animation/animator/bindings/AnimatorBindings.h"
// The controller playable's managed value type is the animation playables' one (its layout, one
// handle, is all the behaviour messages use; its members are linked only where they are called).
#include "engine/animation/managed/AnimationPlayableValues.h"
#include "engine/scripting/api/ScriptableObject.h"

struct AnimatorStateInfo;

namespace QuarnEngine
{
// The nine-word state record, word for word the native one.
struct AnimatorStateInfo
{
    int32_t m_Name = 0;
    int32_t m_Path = 0;
    int32_t m_FullPath = 0;
    float m_NormalizedTime = 0.0f;
    float m_Length = 0.0f;
    float m_Speed = 0.0f;
    float m_SpeedMultiplier = 0.0f;
    int32_t m_Tag = 0;
    int32_t m_Loop = 0;

    static AnimatorStateInfo FromNative(const ::AnimatorStateInfo& info);
};


class StateMachineBehaviour : public ScriptableObject
{
    MANAGED_OBJECT(StateMachineBehaviour)
public:
    void OnStateEnter(Animator*, AnimatorStateInfo, int32_t) {}
    void OnStateUpdate(Animator*, AnimatorStateInfo, int32_t) {}
    void OnStateExit(Animator*, AnimatorStateInfo, int32_t) {}
    void OnStateMove(Animator*, AnimatorStateInfo, int32_t) {}
    void OnStateIK(Animator*, AnimatorStateInfo, int32_t) {}
    void OnStateMachineEnter(Animator*, int32_t) {}
    void OnStateMachineExit(Animator*, int32_t) {}
    void OnStateEnterPlayable(Animator*, AnimatorStateInfo, int32_t, Animations::AnimatorControllerPlayable) {}
    void OnStateUpdatePlayable(Animator*, AnimatorStateInfo, int32_t, Animations::AnimatorControllerPlayable) {}
    void OnStateExitPlayable(Animator*, AnimatorStateInfo, int32_t, Animations::AnimatorControllerPlayable) {}
    void OnStateMovePlayable(Animator*, AnimatorStateInfo, int32_t, Animations::AnimatorControllerPlayable) {}
    void OnStateIKPlayable(Animator*, AnimatorStateInfo, int32_t, Animations::AnimatorControllerPlayable) {}
    void OnStateMachineEnterPlayable(Animator*, int32_t, Animations::AnimatorControllerPlayable) {}
    void OnStateMachineExitPlayable(Animator*, int32_t, Animations::AnimatorControllerPlayable) {}
};

// The classes above in "QuarnEngine.dll" (once); answers StateMachineBehaviour's record.
managed::Class* RegisterStateMachineBehaviourClasses();
} // namespace QuarnEngine

// Fills the script method slots 22 to 28 with the seven message names and their checks.
void RegisterStateMachineMethods();
// The controller playable's behaviour message hooks, filled with the script implementations.
void InstallStateMachineBehaviourHooks();
void RemoveStateMachineBehaviourHooks();
