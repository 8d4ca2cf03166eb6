#pragma once
// Per-layer state machine evaluation: runtime records (memory, workspace, output), condition and
// transition tests, destinations through entry and exit selectors, interruption, requests, state
// time and clip playables, and cross-fade completion.
#include <cstdint>
#include "engine/animation/kinemo/ControllerConstant.h"
#include "engine/animation/kinemo/RuntimeMemory.h"
#include "engine/animation/kinemo/StateMachinePlayables.h"

class FastPathSwitch;

namespace kinemo
{
struct AnimationSet;
struct BlendTreeParams;
struct BlendTreeResult;
struct BlendTreeScratch;

// A layer's pending jump or cross-fade (the step input's layer entry).
struct StateMachineRequest
{
    uint32_t stateID = 0;
    float offset = 0.0f;         // normalized time in the destination
    float time = 0.0f;           // seconds already played
    float duration = 0.0f;
    float transitionTime = 0.0f;
    bool fixedDuration = false;
};

struct StateMachineInput
{
    float deltaTime = 0.0f;
    const AnimationSet* clips = nullptr;
    float speedFactor = 1.0f;
    ValueArray* values = nullptr;
    float* motionSetWeights = nullptr;
    StateMachineRequest* request = nullptr;
    uint32_t entryMode = 0; // 1: states start with message 25, else 28
    StateMachineBehaviourDispatcher* dispatcher = nullptr;
    uint32_t layerIndex = 0;
};

struct StateMachineOutput
{
    uint32_t currentStateMessage = kStateMessageNone;
    uint32_t nextStateMessage = kStateMessageNone;
    uint32_t interruptedStateMessage = kStateMessageNone;
    StateMachineRootPlayable** rootPlayables = nullptr; // one per motion set
    bool ikOnFeet = false;
    uint8_t playState = 0;
    bool transitionStartedInTransition = false;
    bool stateExited = false;
};

// What a step that sat in one state, with no transition able to start, left behind. While the
// next step finds the same state, parameters, clips and weights, it only advances the state's
// time: the blend tree, the parameter reads and the transition tests would give what they gave.
struct StateMachineSteadyRecord
{
    static const uint32_t kMaxClipInputs = 8;
    static const uint32_t kMaxWaiting = 8;
    static const uint32_t kMaxValueBytes = 256;
    bool valid = false;
    uint32_t stateIndex = 0;
    const AnimationSet* clips = nullptr;
    const ValueArray* values = nullptr;
    float motionSetWeightIn = 0.0f;  // what the owner gave the step
    float motionSetWeightOut = 0.0f; // what the step answered
    float baseDuration = 1.0f;
    float speedParameter = 1.0f;
    uint32_t clipInputs = 0;
    StateClipPlayable* clip[kMaxClipInputs] = {};
    float weight[kMaxClipInputs] = {};
    // Transitions whose conditions hold and that wait only for their exit time.
    uint32_t waitingCount = 0;
    const TransitionConstant* waiting[kMaxWaiting] = {};
    uint32_t floatCount = 0, intCount = 0, boolCount = 0;
    uint8_t valueBytes[kMaxValueBytes] = {};
};

struct BlendTreeRecordSet
{
    BlendTreeParams** params = nullptr;
    BlendTreeResult** results = nullptr;
    BlendTreeScratch** scratch = nullptr;
    uint32_t motionSetCount = 0;
};

struct StateMachineWorkspace
{
    BlendTreeRecordSet* blendTrees = nullptr;
    const ValueArrayConstant* values = nullptr; // filled by the owner
    uint8_t* triggerFlags = nullptr;            // filled by the owner: one byte per bool/trigger slot
    uint32_t leafCapacity = 0;
    StateMachineSteadyRecord steady;
};

// The steady step on (the default) or off: both give the same output bit for bit; off is for
// the tests and measurements that compare the two.
FastPathSwitch& StateMachineSteadyStepSwitch();

StateMachineMemory* CreateStateMachineMemory(const StateMachineConstant& constant, memory::Allocator& allocator);
void DestroyStateMachineMemory(StateMachineMemory* memory, memory::Allocator& allocator);
StateMachineWorkspace* CreateStateMachineWorkspace(const StateMachineConstant& constant, uint32_t leafCapacity,
                                                   memory::Allocator& allocator);
void DestroyStateMachineWorkspace(StateMachineWorkspace* workspace, memory::Allocator& allocator);
StateMachineOutput* CreateStateMachineOutput(memory::Allocator& allocator);
void DestroyStateMachineOutput(StateMachineOutput* output, memory::Allocator& allocator);

// Null when no transition runs (or its indices name nothing).
const TransitionConstant* GetCurrentTransition(const StateMachineConstant& constant, const StateMachineMemory& memory);
// Source kind 0 any-state, 1 from the current state, 2 from another state.
int32_t InterruptionPass(int32_t interruptionSource, int32_t sourceKind);
bool HasNoTransitionSource(const StateMachineMemory& memory);
bool IsEvaluationStopped(const StateMachineInput& input);

bool EvaluateCondition(const ConditionConstant& condition, const ValueArrayConstant* constant, const ValueArray* values);
// Exit time (at or below 1 on the fractional part, above 1 on the raw time), then every condition.
bool EvaluateTransition(const TransitionConstant& transition, const ValueArrayConstant* constant,
                        const ValueArray* values, float currentTime, float previousTime, float& offset);
void ConsumeTriggers(const OffsetPtr<ConditionConstant>* conditions, uint32_t count, const ValueArrayConstant* constant,
                     uint8_t* triggerFlags);

void EvaluateStateMachine(const StateMachineConstant& constant, StateMachineInput& input, StateMachineOutput& output,
                          StateMachineMemory& memory, StateMachineWorkspace& workspace);
// The current state only: no transitions, no requests.
void EvaluateStateMachineCurrentOnly(const StateMachineConstant& constant, StateMachineInput& input,
                                     StateMachineOutput& output, StateMachineMemory& memory,
                                     StateMachineWorkspace& workspace);

} // namespace kinemo
