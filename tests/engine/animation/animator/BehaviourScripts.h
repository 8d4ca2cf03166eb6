#pragma once
// Script classes for the state machine behaviour tests (a listener of the state messages and one
// with a wrong signature) and the managed runtime start-up of the Animator tests.
#include <cstdint>
#include <string>
#include <vector>
#include "engine/animation/animator/bindings/StateMachineBehaviourBindings.h"
#include "engine/scripting/api/ManagedBehaviour.h"

class ManagedBehaviour;

namespace behaviourscripts
{
struct Heard
{
    std::string method;
    int32_t fullPath = 0;
    int32_t shortName = 0;
    float normalizedTime = 0.0f;
    int32_t layer = -1;
    void* animator = nullptr; // the native object behind the Animator argument
    void* behaviour = nullptr; // the native object of the behaviour that heard it
    bool playableValid = false;
};
std::vector<Heard>& Log();

class Listener : public QuarnEngine::StateMachineBehaviour
{
    MANAGED_OBJECT(Listener)
public:
    void Note(const char* method, QuarnEngine::Animator* animator, const QuarnEngine::AnimatorStateInfo& info,
              int32_t layer, bool playableValid = false);
    void OnStateEnter(QuarnEngine::Animator* a, QuarnEngine::AnimatorStateInfo info, int32_t layer)
    {
        Note("OnStateEnter", a, info, layer);
    }
    void OnStateUpdate(QuarnEngine::Animator* a, QuarnEngine::AnimatorStateInfo info, int32_t layer)
    {
        Note("OnStateUpdate", a, info, layer);
    }
    void OnStateExit(QuarnEngine::Animator* a, QuarnEngine::AnimatorStateInfo info, int32_t layer)
    {
        Note("OnStateExit", a, info, layer);
    }
    void OnStateMove(QuarnEngine::Animator* a, QuarnEngine::AnimatorStateInfo info, int32_t layer,
                     QuarnEngine::Animations::AnimatorControllerPlayable playable);
};

// A listener whose class carries the sharing attribute: one instance for every Animator.
class SharedListener : public Listener
{
    MANAGED_OBJECT(SharedListener)
};

// The state machine messages with and without the playable, and an enter handler that throws.
class MachineListener : public QuarnEngine::StateMachineBehaviour
{
    MANAGED_OBJECT(MachineListener)
public:
    void OnStateMachineEnter(QuarnEngine::Animator* a, int32_t pathHash,
                             QuarnEngine::Animations::AnimatorControllerPlayable playable);
    void OnStateMachineExit(QuarnEngine::Animator* a, int32_t pathHash);
    void OnStateEnter(QuarnEngine::Animator*, QuarnEngine::AnimatorStateInfo, int32_t);
};

// OnStateEnter with (Animator, int, int) fails its check; OnStateExit without parameters is
// taken without one; OnStateUpdate with (Animator) only gets the Animator; OnStateMove with six
// parameters is found but can never be given its arguments.
class Mismatched : public QuarnEngine::StateMachineBehaviour
{
    MANAGED_OBJECT(Mismatched)
public:
    void OnStateEnter(QuarnEngine::Animator*, int32_t, int32_t) { Log().push_back({"wrong:OnStateEnter"}); }
    void OnStateExit() { Log().push_back({"wrong:OnStateExit"}); }
    void OnStateUpdate(QuarnEngine::Animator* a);
    void OnStateMove(QuarnEngine::Animator*, QuarnEngine::AnimatorStateInfo, int32_t,
                     QuarnEngine::Animations::AnimatorControllerPlayable, int32_t, int32_t)
    {
        Log().push_back({"wrong:OnStateMove"});
    }
};

// A behaviour on an Animator's game object that steers its left hand in OnAnimatorIK through
// the Animator's internal calls, as a script does: goal position, weight 1, and the look-at
// weights; the Animator's answers inside the pass are noted.
class IKDriver : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(IKDriver)
public:
    static inline float target[3] = {0, 0, 0};
    static inline int calls = 0;
    static inline bool inPass = false;
    static inline float readBack[3] = {0, 0, 0};
    static inline float readWeight = 0.0f;
    void OnAnimatorIK(int32_t layer);
};

// Before the engine numbers its classes: the script asset, manager and behaviour classes.
void RegisterScriptingClasses();
// After the Animator module started: the runtime, the engine assembly with the test scripts, a
// loaded scripting manager and the scripts of the two classes.
void StartScripting();
managed::Class* ListenerClass();
managed::Class* MismatchedClass();
managed::Class* SharedListenerClass();
managed::Class* MachineListenerClass();
managed::Class* IKDriverClass();
// A scriptable object of the class (the way a controller holds its behaviours).
ManagedBehaviour* MakeBehaviour(managed::Class* klass, const char* name);
} // namespace behaviourscripts
