#include "engine/animation/kinemo/StateMachine.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include "engine/animation/kinemo/BlendTree.h"
#include "engine/core/utility/FastPathSwitch.h"

namespace kinemo
{

namespace
{
const float kInfiniteDuration = std::numeric_limits<float>::infinity();

const StateConstant* StateAt(const StateMachineConstant& constant, uint32_t index)
{
    if (index >= constant.m_StateConstantCount || constant.m_StateConstantArray.IsNull())
        return nullptr;
    return constant.m_StateConstantArray[index].Get();
}

// A parameter's value slot when it exists with one of the two kinds.
bool FindParameterSlot(const ValueArrayConstant* constant, uint32_t id, uint32_t& type, uint32_t& slot)
{
    const int32_t index = FindValueIndex(constant, id);
    if (index < 0)
        return false;
    type = constant->m_ValueArray[uint32_t(index)].m_Type;
    slot = constant->m_ValueArray[uint32_t(index)].m_Index;
    return true;
}

bool ReadFloatParameter(const ValueArrayConstant* constant, const ValueArray* values, uint32_t id, float& value)
{
    uint32_t type, slot;
    if (values == nullptr || !FindParameterSlot(constant, id, type, slot) || type != kFloatType ||
        slot >= values->m_FloatCount)
        return false;
    value = values->m_FloatValues[slot];
    return true;
}

bool ReadBoolParameter(const ValueArrayConstant* constant, const ValueArray* values, uint32_t id, bool& value)
{
    uint32_t type, slot;
    if (values == nullptr || !FindParameterSlot(constant, id, type, slot) ||
        (type != kBoolType && type != kTriggerType) || slot >= values->m_BoolCount)
        return false;
    value = values->m_BoolValues[slot];
    return true;
}

// The playables of one role in one motion set.
StateMixerPlayable* RoleMixer(const StateMachineOutput& output, uint32_t motionSet, StateRole role)
{
    if (output.rootPlayables == nullptr || output.rootPlayables[motionSet] == nullptr)
        return nullptr;
    return output.rootPlayables[motionSet]->GetStateMixer(role);
}

uint32_t ClipInputCount(StateMixerPlayable& mixer)
{
    const uint32_t n = mixer.GetInputCount();
    return n > 0 ? n - 1 : 0;
}

bool RolePlays(const StateMachineOutput& output, uint32_t motionSet, StateRole role)
{
    StateMixerPlayable* mixer = RoleMixer(output, motionSet, role);
    return mixer != nullptr && mixer->HasAnyClip();
}

// Connects the state's leaf clips, in node order, to each motion set's mixer of the role; the
// other clip inputs are disconnected.
void ConnectStateClips(const StateConstant* state, const StateMachineConstant& constant, StateMachineOutput& output,
                       StateRole role)
{
    for (uint32_t m = 0; m < constant.m_MotionSetCount; ++m)
    {
        StateMixerPlayable* mixer = RoleMixer(output, m, role);
        if (mixer == nullptr)
            continue;
        const uint32_t clipInputs = ClipInputCount(*mixer);
        const BlendTreeConstant* tree = state != nullptr ? GetStateBlendTree(*state, m) : nullptr;
        uint32_t input = 0;
        for (uint32_t n = 0; tree != nullptr && n < tree->m_NodeCount && input < clipInputs; ++n)
        {
            const BlendTreeNodeConstant* node = tree->m_NodeArray[n].Get();
            if (node != nullptr && node->m_ClipID != kBlendNone)
                mixer->ConnectClip(input++, node->m_ClipID);
        }
        for (; input < clipInputs; ++input)
            mixer->ConnectClip(input, kBlendNone);
    }
}

void SendRoleMessage(const StateMachineConstant& constant, StateMachineOutput& output, StateRole role, uint32_t message)
{
    for (uint32_t m = 0; m < constant.m_MotionSetCount; ++m)
    {
        StateMixerPlayable* mixer = RoleMixer(output, m, role);
        if (mixer == nullptr)
            continue;
        const uint32_t clips = ClipInputCount(*mixer);
        for (uint32_t i = 0; i < clips; ++i)
            if (StateClipPlayable* clip = mixer->GetClip(i))
                clip->SetMessage(message, mixer->GetInputWeight(i));
    }
}

void ClearRoleMessages(const StateMachineConstant& constant, StateMachineOutput& output, StateRole role)
{
    for (uint32_t m = 0; m < constant.m_MotionSetCount; ++m)
    {
        if (StateMixerPlayable* mixer = RoleMixer(output, m, role))
            mixer->ClearClipMessages();
    }
}

struct RoleFields
{
    uint32_t& stateIndex;
    float& previousTime;
    float& duration;
    float& speedModifier;
};

RoleFields CurrentFields(StateMachineMemory& memory)
{
    return RoleFields{memory.m_CurrentStateIndex, memory.m_CurrentStatePreviousTime, memory.m_CurrentStateDuration,
                      memory.m_CurrentStateSpeedModifier};
}

RoleFields NextFields(StateMachineMemory& memory)
{
    return RoleFields{memory.m_NextStateIndex, memory.m_NextStatePreviousTime, memory.m_NextStateDuration,
                      memory.m_NextStateSpeedModifier};
}

void CopyRole(const RoleFields& from, RoleFields to)
{
    to.stateIndex = from.stateIndex;
    to.previousTime = from.previousTime;
    to.duration = from.duration;
    to.speedModifier = from.speedModifier;
}

// Speed factor x speed parameter x |state speed|; `parameter` receives the parameter's value.
float StateSpeed(const StateConstant& state, const StateMachineInput& input, const ValueArrayConstant* values,
                 float& parameter)
{
    parameter = 1.0f;
    float p;
    if (ReadFloatParameter(values, input.values, state.m_SpeedParamID, p))
        parameter = p;
    return input.speedFactor * parameter * std::fabs(state.m_Speed);
}

float DurationForSpeed(float baseDuration, float speed)
{
    return speed == 0.0f ? kInfiniteDuration : baseDuration / std::fabs(speed);
}

// Weights the state's clips by its blend trees and writes the clip fields; answers the blended
// duration over the motion sets.
float EvaluateStateMotion(const StateConstant& state, const StateMachineConstant& constant,
                          const StateMachineInput& input, StateMachineOutput& output, StateMachineWorkspace& workspace,
                          StateRole role)
{
    bool mirror = state.m_Mirror;
    bool mirrorParameter;
    if (ReadBoolParameter(workspace.values, input.values, state.m_MirrorParamID, mirrorParameter))
        mirror = mirrorParameter;
    float cycleOffset = state.m_CycleOffset;
    float cycleParameter;
    if (ReadFloatParameter(workspace.values, input.values, state.m_CycleOffsetParamID, cycleParameter))
        cycleOffset = cycleParameter;
    cycleOffset = std::fmin(std::fmax(cycleOffset, 0.0f), 1.0f);

    const uint32_t motionSets = constant.m_MotionSetCount;
    BlendTreeRecordSet* records = workspace.blendTrees;
    float blended = 0.0f;
    for (uint32_t m = 0; m < motionSets; ++m)
    {
        const BlendTreeConstant* tree = GetStateBlendTree(state, m);
        if (tree == nullptr || records == nullptr || m >= records->motionSetCount || records->params[m] == nullptr ||
            records->results[m] == nullptr || records->scratch[m] == nullptr)
            continue;
        BlendTreeParams& params = *records->params[m];
        BlendTreeResult& result = *records->results[m];
        params.constant = workspace.values;
        params.values = input.values;
        ComputeBlendTreeLeaves(*tree, params, result, *records->scratch[m], input.clips);
        if (StateMixerPlayable* mixer = RoleMixer(output, m, role))
        {
            const uint32_t clipInputs = ClipInputCount(*mixer);
            mixer->ClearInputWeights();
            for (uint32_t k = 0; k < result.capacity; ++k)
            {
                const BlendTreeLeafWeight& leaf = result.leaves[k];
                if (leaf.clipId == kBlendNone || leaf.leafIndex >= clipInputs)
                    continue;
                StateClipPlayable* clip = mixer->SetWeightAndGetClip(leaf.leafIndex, leaf.weight);
                if (clip == nullptr)
                    continue;
                StateClipFields& fields = clip->GetFields();
                fields.speed = state.m_Speed * leaf.inverseDuration;
                fields.mirror = mirror != leaf.mirror;
                fields.cycleOffset = cycleOffset + leaf.cycleOffset + (mirror ? 0.5f : 0.0f);
                fields.nameID = state.m_NameID;
                fields.pathID = state.m_PathID;
                fields.fullPathID = state.m_FullPathID;
                fields.tagID = state.m_TagID;
                fields.loop = state.m_Loop;
            }
        }
        // Higher motion sets cover the lower ones by their weights.
        const float w = input.motionSetWeights != nullptr ? input.motionSetWeights[m] : 0.0f;
        float cover = 1.0f;
        for (uint32_t j = m + 1; j < motionSets; ++j)
            if (GetStateBlendTree(state, j) != nullptr)
                cover *= 1.0f - (input.motionSetWeights != nullptr ? input.motionSetWeights[j] : 0.0f);
        blended += result.duration * w * cover;
    }
    return blended;
}

// A playing clip's time and state fields for the state's normalized times `previous` -> `t`.
void WriteClipTime(StateClipPlayable& clip, StateClipFields& clipFields, float t, float previous,
                   StateMachineMemory& memory, const StateMachineInput& input, const StateConstant& state,
                   float duration, float parameter)
{
    const float length = clip.GetLength();
    clip.SetTime(double(t) * length);
    clipFields.previousTime = double(previous) * length;
    clipFields.memory = &memory;
    clipFields.entryMode = input.entryMode;
    clipFields.writeDefaultValues = state.m_WriteDefaultValues;
    clipFields.normalizedTime = t;
    clipFields.stateDuration = duration;
    clipFields.stateSpeed = state.m_Speed;
    clipFields.speedModifier = parameter;
    clipFields.ikOnFeet = state.m_IKOnFeet;
}

// Answers the state's base duration (its blend trees' duration, 1 when they have none).
float EvaluateState(const StateConstant& state, const StateMachineConstant& constant, StateMachineInput& input,
                    StateMachineOutput& output, StateMachineMemory& memory, StateMachineWorkspace& workspace,
                    StateRole role, bool continueFromRequest)
{
    RoleFields fields = role == kStateRoleCurrent ? CurrentFields(memory) : NextFields(memory);
    const float blended = EvaluateStateMotion(state, constant, input, output, workspace, role);
    const float baseDuration = blended == 0.0f ? 1.0f : blended;
    if (role == kStateRoleNext)
        memory.m_NextStateBaseDuration = baseDuration;
    float parameter;
    const float speed = StateSpeed(state, input, workspace.values, parameter);
    fields.speedModifier = parameter;
    fields.duration = DurationForSpeed(baseDuration, speed);

    const float step = speed * input.deltaTime / baseDuration;
    StateMachineRequest* request = input.request;
    float t, previous;
    if (memory.m_ActiveGotoState && request != nullptr && request->stateID == 0)
    {
        t = request->offset + request->time / fields.duration;
        previous = t - step;
        memory.m_ActiveGotoState = false;
        request->time = 0.0f;
    }
    else if (continueFromRequest && request != nullptr)
    {
        t = memory.m_NextStatePreviousTime + request->time / fields.duration;
        previous = t - step;
        request->time = 0.0f;
    }
    else
    {
        previous = fields.previousTime;
        t = previous + step;
    }

    const uint32_t entryMessage = input.entryMode == 1 ? kStateMessageEnter : kStateMessageUpdate;
    for (uint32_t m = 0; m < constant.m_MotionSetCount; ++m)
    {
        StateMixerPlayable* mixer = RoleMixer(output, m, role);
        if (mixer == nullptr || mixer->GetInputCount() == 0)
            continue;
        const uint32_t clipInputs = ClipInputCount(*mixer);
        bool anyPlays = false;
        for (uint32_t i = 0; i < clipInputs; ++i)
        {
            float weight;
            StateClipPlayable* clip = mixer->GetWeightedClip(i, weight);
            if (weight == 0.0f || clip == nullptr)
                continue;
            anyPlays = true;
            StateClipFields& clipFields = clip->GetFields();
            if ((clipFields.message & kStateMessageNone) != 0)
                clip->SetMessage(entryMessage, weight);
            WriteClipTime(*clip, clipFields, t, previous, memory, input, state, fields.duration, parameter);
        }
        mixer->SetInputWeight(clipInputs, anyPlays || state.m_WriteDefaultValues ? 0.0f : 1.0f);
    }
    uint32_t& message = role == kStateRoleCurrent ? output.currentStateMessage : output.nextStateMessage;
    if (message == kStateMessageNone)
        message = entryMessage;
    fields.previousTime = t;
    output.ikOnFeet = output.ikOnFeet || state.m_IKOnFeet;
    return baseDuration;
}

// Follows selector nodes to a state; a chain of selectors longer than there are selectors (a
// cycle) ends at state 0 like a selector whose choices all fail.
uint32_t ResolveDestination(uint32_t destination, const StateMachineConstant& constant, StateMachineInput& input,
                            StateMachineMemory& memory, StateMachineWorkspace& workspace)
{
    uint32_t hops = 0;
    for (;;)
    {
        if (IsEvaluationStopped(input) || destination == 0xFFFFFFFFu)
            return 0;
        if (destination < kSelectorStateBase)
            return destination < constant.m_StateConstantCount ? destination : 0;
        const uint32_t s = destination - kSelectorStateBase;
        if (s >= constant.m_SelectorStateConstantCount || ++hops > constant.m_SelectorStateConstantCount)
            return 0;
        const SelectorStateConstant& selector = *constant.m_SelectorStateConstantArray[s];
        memory.m_TransitionType |= selector.m_IsEntry ? 2u : 4u;
        StateMachineBehaviourDispatcher* dispatcher = input.dispatcher;
        if (dispatcher != nullptr && dispatcher->HasBehaviours() && !dispatcher->IsGraphPaused())
        {
            dispatcher->SendStateMachineMessage(selector.m_FullPathID, input.layerIndex,
                                                selector.m_IsEntry ? kStateMachineMessageEnter
                                                                   : kStateMachineMessageExit);
            if (IsEvaluationStopped(input))
                return 0;
        }
        bool chosen = false;
        for (uint32_t k = 0; k < selector.m_TransitionConstantCount && !chosen; ++k)
        {
            const SelectorTransitionConstant& choice = *selector.m_TransitionConstantArray[k];
            bool holds = true;
            for (uint32_t c = 0; c < choice.m_ConditionConstantCount && holds; ++c)
                holds = EvaluateCondition(*choice.m_ConditionConstantArray[c], workspace.values, input.values);
            if (!holds)
                continue;
            ConsumeTriggers(choice.m_ConditionConstantArray.Get(), choice.m_ConditionConstantCount, workspace.values,
                            workspace.triggerFlags);
            destination = choice.m_Destination;
            chosen = true;
        }
        if (!chosen)
            return 0;
    }
}

struct TransitionWindow
{
    float currentTime;
    float previousTime;
};

// Tests `count` transitions in order; the first taken one starts the cross-fade.
bool EvaluateTransitions(const OffsetPtr<TransitionConstant>* transitions, uint32_t count, const TransitionWindow& window,
                         int32_t sourceIndex, const StateMachineConstant& constant, StateMachineInput& input,
                         StateMachineOutput& output, StateMachineMemory& memory, StateMachineWorkspace& workspace,
                         float& takenOffset)
{
    if (transitions == nullptr)
        return false;
    const TransitionConstant* taken = nullptr;
    uint32_t takenIndex = 0;
    float offset = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const TransitionConstant& transition = *transitions[i];
        if (!EvaluateTransition(transition, workspace.values, input.values, window.currentTime, window.previousTime,
                                offset))
            continue;
        if (transition.m_DestinationState == memory.m_CurrentStateIndex && !transition.m_CanTransitionToSelf &&
            !memory.m_InTransition)
            continue;
        ConsumeTriggers(transition.m_ConditionConstantArray.Get(), transition.m_ConditionConstantCount,
                        workspace.values, workspace.triggerFlags);
        taken = &transition;
        takenIndex = i;
        break;
    }
    if (taken == nullptr)
        return false;
    memory.m_InTransition = true;
    memory.m_TransitionType = 1;
    memory.m_NextStateIndex = ResolveDestination(taken->m_DestinationState, constant, input, memory, workspace);
    takenOffset = offset;
    if (IsEvaluationStopped(input))
        return true;
    memory.m_TransitionIndex = int32_t(takenIndex);
    memory.m_TransitionSourceStateIndex = sourceIndex;
    memory.m_TransitionTime = 0.0f;
    memory.m_TransitionDuration = taken->m_TransitionDuration;
    memory.m_TransitionOffset = taken->m_TransitionOffset;
    memory.m_TransitionStartTime = taken->m_HasExitTime ? taken->m_ExitTime : window.currentTime;
    memory.m_ActiveGotoState = true;
    if (input.request != nullptr)
    {
        input.request->stateID = 0;
        input.request->offset = taken->m_TransitionOffset;
        input.request->time =
            std::isinf(memory.m_CurrentStateDuration) ? 0.0f : offset * memory.m_CurrentStateDuration;
    }
    memory.m_FixedTransition = taken->m_HasFixedDuration;
    output.nextStateMessage = kStateMessageEnter;
    return true;
}

FastPathSwitch g_SteadyStep;

// The parameter bytes a steady record compares: floats, ints and bools, in that order (counted
// wide, so that no count of a stored value array wraps below the record's room).
uint64_t ValueByteCount(const ValueArray& values)
{
    return uint64_t(values.m_FloatCount) * sizeof(float) + uint64_t(values.m_IntCount) * sizeof(int32_t) +
           uint64_t(values.m_BoolCount) * sizeof(bool);
}

bool SameValues(const StateMachineSteadyRecord& steady, const ValueArray& values)
{
    if (values.m_FloatCount != steady.floatCount || values.m_IntCount != steady.intCount ||
        values.m_BoolCount != steady.boolCount)
        return false;
    const uint8_t* bytes = steady.valueBytes;
    const size_t f = values.m_FloatCount * sizeof(float), i = values.m_IntCount * sizeof(int32_t),
                 b = values.m_BoolCount * sizeof(bool);
    return (f == 0 || std::memcmp(bytes, values.m_FloatValues.Get(), f) == 0) &&
           (i == 0 || std::memcmp(bytes + f, values.m_IntValues.Get(), i) == 0) &&
           (b == 0 || std::memcmp(bytes + f + i, values.m_BoolValues.Get(), b) == 0);
}

// Sorts one transition of the current state's or the any-state list for a steady record: false
// when it could start with these parameters at some time (it cannot be recorded); `waits` when
// only its exit time is missing.
bool RecordableTransition(const TransitionConstant& transition, const StateMachineMemory& memory,
                          const StateMachineWorkspace& workspace, const ValueArray* values, bool& waits)
{
    waits = false;
    // Outside a transition a refused self-transition is never taken, nor one with nothing to test.
    if (transition.m_DestinationState == memory.m_CurrentStateIndex && !transition.m_CanTransitionToSelf)
        return true;
    if (!transition.m_HasExitTime && transition.m_ConditionConstantCount == 0)
        return true;
    for (uint32_t i = 0; i < transition.m_ConditionConstantCount; ++i)
    {
        const ConditionConstant* condition = transition.m_ConditionConstantArray[i].Get();
        if (condition == nullptr || !EvaluateCondition(*condition, workspace.values, values))
            return true;
    }
    waits = transition.m_HasExitTime;
    return waits;
}

// After a step that stayed in the current state without a transition: what the next steady
// step needs. `weightIn` is the motion set weight the step was given, `baseDuration` the one its
// state evaluation answered.
void RecordSteadyStep(const StateMachineConstant& constant, const StateMachineInput& input,
                      const StateMachineOutput& output, const StateMachineMemory& memory,
                      StateMachineWorkspace& workspace, float weightIn, float baseDuration)
{
    StateMachineSteadyRecord& steady = workspace.steady;
    steady.valid = false;
    if (constant.m_MotionSetCount != 1 || input.motionSetWeights == nullptr || input.values == nullptr ||
        input.dispatcher == nullptr || memory.m_InTransition || memory.m_InInterruptedTransition ||
        memory.m_ResetPlayableGraph || memory.m_ActiveGotoState || memory.m_InDynamicTransition ||
        memory.m_CleanAfterTransition || memory.m_TransitionIndex >= 0 ||
        ValueByteCount(*input.values) > StateMachineSteadyRecord::kMaxValueBytes)
        return;
    StateMixerPlayable* mixer = RoleMixer(output, 0, kStateRoleCurrent);
    if (mixer == nullptr || mixer->GetInputCount() == 0 ||
        ClipInputCount(*mixer) > StateMachineSteadyRecord::kMaxClipInputs || !mixer->HasAnyClip())
        return;
    const StateConstant* state = StateAt(constant, memory.m_CurrentStateIndex);
    steady.waitingCount = 0;
    for (int32_t list = 0; list < 2; ++list)
    {
        const OffsetPtr<TransitionConstant>* transitions =
            list == 0 ? constant.m_AnyStateTransitionConstantArray.Get() : state->m_TransitionConstantArray.Get();
        const uint32_t count =
            list == 0 ? constant.m_AnyStateTransitionConstantCount : state->m_TransitionConstantCount;
        for (uint32_t i = 0; transitions != nullptr && i < count; ++i)
        {
            bool waits;
            if (!RecordableTransition(*transitions[i], memory, workspace, input.values, waits))
                return;
            if (!waits)
                continue;
            if (steady.waitingCount == StateMachineSteadyRecord::kMaxWaiting)
                return;
            steady.waiting[steady.waitingCount++] = transitions[i].Get();
        }
    }
    steady.clipInputs = ClipInputCount(*mixer);
    for (uint32_t i = 0; i < steady.clipInputs; ++i)
        steady.clip[i] = mixer->GetWeightedClip(i, steady.weight[i]);
    const ValueArray& values = *input.values;
    steady.floatCount = values.m_FloatCount;
    steady.intCount = values.m_IntCount;
    steady.boolCount = values.m_BoolCount;
    const size_t f = values.m_FloatCount * sizeof(float), n = values.m_IntCount * sizeof(int32_t),
                 b = values.m_BoolCount * sizeof(bool);
    if (f != 0)
        std::memcpy(steady.valueBytes, values.m_FloatValues.Get(), f);
    if (n != 0)
        std::memcpy(steady.valueBytes + f, values.m_IntValues.Get(), n);
    if (b != 0)
        std::memcpy(steady.valueBytes + f + n, values.m_BoolValues.Get(), b);
    steady.stateIndex = memory.m_CurrentStateIndex;
    steady.clips = input.clips;
    steady.values = input.values;
    steady.motionSetWeightIn = weightIn;
    steady.motionSetWeightOut = input.motionSetWeights[0];
    steady.baseDuration = baseDuration;
    steady.speedParameter = memory.m_CurrentStateSpeedModifier;
    steady.valid = true;
}

// The step of a state machine that stays where its steady record left it: what the whole step
// would do when no transition is taken (the current role's clip messages cleared, the state's
// time advanced, its clips' times, messages and fields written, the motion set weight answered),
// without the blend tree, the parameter reads or the transition tests. False, having written
// nothing, when anything the record holds has moved (the clips compared are the ones with a
// clip, so that which clips play is compared too) or a waiting exit time is reached.
bool SteadyStep(const StateMachineConstant& constant, StateMachineInput& input, StateMachineOutput& output,
                StateMachineMemory& memory, StateMachineWorkspace& workspace)
{
    const StateMachineSteadyRecord& steady = workspace.steady;
    if (!steady.valid || !g_SteadyStep.On() ||
        memory.m_CurrentStateIndex != steady.stateIndex || memory.m_InTransition ||
        memory.m_InInterruptedTransition || memory.m_ResetPlayableGraph || memory.m_ActiveGotoState ||
        memory.m_InDynamicTransition || memory.m_TransitionIndex >= 0 || memory.m_CleanAfterTransition ||
        input.dispatcher == nullptr ||
        input.clips != steady.clips || input.values != steady.values || input.values == nullptr ||
        input.motionSetWeights == nullptr ||
        input.motionSetWeights[0] != steady.motionSetWeightIn || !SameValues(steady, *input.values))
        return false;
    StateMixerPlayable* mixer = RoleMixer(output, 0, kStateRoleCurrent);
    if (mixer == nullptr || ClipInputCount(*mixer) != steady.clipInputs)
        return false;
    float weights[StateMachineSteadyRecord::kMaxClipInputs];
    StateClipPlayable* clips[StateMachineSteadyRecord::kMaxClipInputs];
    for (uint32_t i = 0; i < steady.clipInputs; ++i)
    {
        clips[i] = mixer->GetWeightedClip(i, weights[i]);
        if (clips[i] != steady.clip[i] || weights[i] != steady.weight[i])
            return false;
    }
    const StateConstant& state = *StateAt(constant, steady.stateIndex);
    // As StateSpeed and EvaluateState compute them, from the same values.
    const float parameter = steady.speedParameter;
    const float speed = input.speedFactor * parameter * std::fabs(state.m_Speed);
    const float step = speed * input.deltaTime / steady.baseDuration;
    const float previous = memory.m_CurrentStatePreviousTime;
    const float t = previous + step;
    for (uint32_t k = 0; k < steady.waitingCount; ++k)
    {
        float offset;
        if (EvaluateTransition(*steady.waiting[k], workspace.values, input.values, t, previous, offset))
            return false;
    }

    if (output.rootPlayables != nullptr && output.rootPlayables[0] != nullptr)
    {
        output.rootPlayables[0]->SetInputWeight(0, 1.0f);
        output.rootPlayables[0]->SetInputWeight(1, 0.0f);
    }
    const float duration = DurationForSpeed(steady.baseDuration, speed);
    memory.m_CurrentStateSpeedModifier = parameter;
    memory.m_CurrentStateDuration = duration;
    const uint32_t entryMessage = input.entryMode == 1 ? kStateMessageEnter : kStateMessageUpdate;
    bool anyPlays = false;
    for (uint32_t i = 0; i < steady.clipInputs; ++i)
    {
        StateClipPlayable* clip = clips[i];
        const float weight = weights[i];
        if (clip == nullptr)
            continue;
        // What ClearRoleMessages does for this clip, then what the state evaluation does.
        StateClipFields& clipFields = clip->GetFields();
        clipFields.message = kStateMessageNone;
        if (weight == 0.0f)
            continue;
        anyPlays = true;
        clip->SetMessage(entryMessage, weight);
        WriteClipTime(*clip, clipFields, t, previous, memory, input, state, duration, parameter);
    }
    mixer->SetInputWeight(steady.clipInputs, anyPlays || state.m_WriteDefaultValues ? 0.0f : 1.0f);
    output.currentStateMessage = entryMessage;
    memory.m_CurrentStatePreviousTime = t;
    output.ikOnFeet = output.ikOnFeet || state.m_IKOnFeet;
    input.motionSetWeights[0] = steady.motionSetWeightOut;
    return true;
}

void SetCurrentMotionSetWeights(const StateMachineConstant& constant, const StateMachineInput& input,
                                const StateMachineOutput& output)
{
    if (input.motionSetWeights == nullptr)
        return;
    for (uint32_t m = 0; m < constant.m_MotionSetCount; ++m)
        input.motionSetWeights[m] = RolePlays(output, m, kStateRoleCurrent) ? 1.0f : 0.0f;
}

} // namespace

bool StateMixerPlayable::HasAnyClip()
{
    const uint32_t clips = ClipInputCount(*this);
    for (uint32_t i = 0; i < clips; ++i)
        if (GetClip(i) != nullptr)
            return true;
    return false;
}

void StateMixerPlayable::ClearClipMessages()
{
    const uint32_t clips = ClipInputCount(*this);
    for (uint32_t i = 0; i < clips; ++i)
        if (StateClipPlayable* clip = GetClip(i))
            clip->GetFields().message = kStateMessageNone;
}

void StateMixerPlayable::ClearInputWeights()
{
    const uint32_t inputs = GetInputCount();
    for (uint32_t i = 0; i < inputs; ++i)
        SetInputWeight(i, 0.0f);
}

StateClipPlayable* StateMixerPlayable::GetWeightedClip(uint32_t input, float& weight)
{
    weight = GetInputWeight(input);
    return GetClip(input);
}

StateClipPlayable* StateMixerPlayable::SetWeightAndGetClip(uint32_t input, float weight)
{
    SetInputWeight(input, weight);
    return GetClip(input);
}

StateMachineMemory* CreateStateMachineMemory(const StateMachineConstant& constant, memory::Allocator& allocator)
{
    StateMachineMemory* memory = NewKinemoRecord<StateMachineMemory>(allocator);
    if (memory == nullptr)
        return nullptr;
    memory->m_CurrentStateIndex = constant.m_DefaultState;
    memory->m_TransitionIndex = -1;
    memory->m_TransitionSourceStateIndex = -1;
    memory->m_TransitionType = 1;
    if (constant.m_MotionSetCount > 0)
    {
        float* weights = static_cast<float*>(allocator.Allocate(sizeof(float) * constant.m_MotionSetCount, 4));
        if (weights == nullptr)
        {
            allocator.Deallocate(memory);
            return nullptr;
        }
        std::memset(weights, 0, sizeof(float) * constant.m_MotionSetCount);
        memory->m_MotionSetAutoWeightArray.Set(weights);
        memory->m_MotionSetCount = constant.m_MotionSetCount;
    }
    return memory;
}

void DestroyStateMachineMemory(StateMachineMemory* memory, memory::Allocator& allocator)
{
    if (memory == nullptr)
        return;
    FreeKinemoBlock(memory->m_MotionSetAutoWeightArray.Get(), allocator);
    allocator.Deallocate(memory);
}

StateMachineWorkspace* CreateStateMachineWorkspace(const StateMachineConstant& constant, uint32_t leafCapacity,
                                                   memory::Allocator& allocator)
{
    StateMachineWorkspace* workspace = NewKinemoRecord<StateMachineWorkspace>(allocator);
    BlendTreeRecordSet* set = NewKinemoRecord<BlendTreeRecordSet>(allocator);
    if (workspace == nullptr || set == nullptr)
    {
        FreeKinemoBlock(workspace, allocator);
        FreeKinemoBlock(set, allocator);
        return nullptr;
    }
    workspace->blendTrees = set;
    workspace->leafCapacity = leafCapacity;
    const uint32_t motionSets = constant.m_MotionSetCount;
    const uint32_t nodes = GetMaxBlendTreeNodeCount(constant);
    set->params = NewZeroedKinemoArray<BlendTreeParams*>(motionSets, allocator);
    set->results = NewZeroedKinemoArray<BlendTreeResult*>(motionSets, allocator);
    set->scratch = NewZeroedKinemoArray<BlendTreeScratch*>(motionSets, allocator);
    bool complete = motionSets == 0 || (set->params != nullptr && set->results != nullptr && set->scratch != nullptr);
    if (complete)
        set->motionSetCount = motionSets;
    for (uint32_t m = 0; complete && m < motionSets; ++m)
    {
        set->params[m] = CreateBlendTreeParams(allocator);
        set->results[m] = CreateBlendTreeResult(leafCapacity, allocator);
        set->scratch[m] = CreateBlendTreeScratch(nodes, allocator);
        complete = set->params[m] != nullptr && set->results[m] != nullptr && set->scratch[m] != nullptr;
    }
    if (!complete)
    {
        set->motionSetCount = set->params != nullptr && set->results != nullptr && set->scratch != nullptr ? motionSets : 0;
        DestroyStateMachineWorkspace(workspace, allocator);
        return nullptr;
    }
    return workspace;
}

void DestroyStateMachineWorkspace(StateMachineWorkspace* workspace, memory::Allocator& allocator)
{
    if (workspace == nullptr)
        return;
    if (BlendTreeRecordSet* set = workspace->blendTrees)
    {
        for (uint32_t m = 0; m < set->motionSetCount; ++m)
        {
            DestroyBlendTreeParams(set->params[m], allocator);
            DestroyBlendTreeResult(set->results[m], allocator);
            DestroyBlendTreeScratch(set->scratch[m], allocator);
        }
        FreeKinemoBlock(set->params, allocator);
        FreeKinemoBlock(set->results, allocator);
        FreeKinemoBlock(set->scratch, allocator);
        allocator.Deallocate(set);
    }
    allocator.Deallocate(workspace);
}

StateMachineOutput* CreateStateMachineOutput(memory::Allocator& allocator)
{
    return NewKinemoRecord<StateMachineOutput>(allocator);
}

void DestroyStateMachineOutput(StateMachineOutput* output, memory::Allocator& allocator)
{
    FreeKinemoBlock(output, allocator);
}

const TransitionConstant* GetCurrentTransition(const StateMachineConstant& constant, const StateMachineMemory& memory)
{
    if (memory.m_TransitionIndex < 0)
        return nullptr;
    const uint32_t index = uint32_t(memory.m_TransitionIndex);
    if (memory.m_TransitionSourceStateIndex == -1)
        return index < constant.m_AnyStateTransitionConstantCount
                   ? constant.m_AnyStateTransitionConstantArray[index].Get()
                   : nullptr;
    const StateConstant* source = memory.m_TransitionSourceStateIndex < 0
                                      ? nullptr
                                      : StateAt(constant, uint32_t(memory.m_TransitionSourceStateIndex));
    if (source == nullptr || index >= source->m_TransitionConstantCount)
        return nullptr;
    return source->m_TransitionConstantArray[index].Get();
}

int32_t InterruptionPass(int32_t interruptionSource, int32_t sourceKind)
{
    if (sourceKind == 0)
        return 0;
    switch (interruptionSource)
    {
        case 1: return sourceKind == 1 ? 1 : -1;
        case 2: return sourceKind == 2 ? 1 : -1;
        case 3: return sourceKind == 1 ? 1 : (sourceKind == 2 ? 2 : -1);
        case 4: return sourceKind == 2 ? 1 : (sourceKind == 1 ? 2 : -1);
        default: return -1;
    }
}

bool HasNoTransitionSource(const StateMachineMemory& memory)
{
    return memory.m_TransitionSourceStateIndex == -1;
}

bool IsEvaluationStopped(const StateMachineInput& input)
{
    return input.dispatcher != nullptr && !input.dispatcher->ShouldContinue();
}

bool EvaluateCondition(const ConditionConstant& condition, const ValueArrayConstant* constant, const ValueArray* values)
{
    const uint32_t mode = condition.m_ConditionMode;
    if (mode != kConditionIf && mode != kConditionIfNot && mode != kConditionGreater && mode != kConditionLess &&
        mode != kConditionEquals && mode != kConditionNotEqual)
        return false;
    uint32_t type, slot;
    if (values == nullptr || !FindParameterSlot(constant, condition.m_EventID, type, slot))
        return false;
    const float threshold = condition.m_EventThreshold;
    if (type == kIntType)
    {
        if (slot >= values->m_IntCount)
            return false;
        const float value = float(values->m_IntValues[slot]);
        switch (mode)
        {
            case kConditionEquals: return value == threshold;
            case kConditionNotEqual: return value != threshold;
            case kConditionGreater: return value > threshold;
            case kConditionLess: return value < threshold;
            default: return false;
        }
    }
    if (type == kBoolType || type == kTriggerType)
    {
        if (slot >= values->m_BoolCount)
            return false;
        const bool value = values->m_BoolValues[slot];
        return mode == kConditionIf ? value : (mode == kConditionIfNot ? !value : false);
    }
    if (type == kFloatType)
    {
        if (slot >= values->m_FloatCount)
            return false;
        const float value = values->m_FloatValues[slot];
        return mode == kConditionGreater ? value > threshold : (mode == kConditionLess ? value < threshold : false);
    }
    return false;
}

bool EvaluateTransition(const TransitionConstant& transition, const ValueArrayConstant* constant,
                        const ValueArray* values, float currentTime, float previousTime, float& offset)
{
    bool taken = transition.m_ConditionConstantCount > 0;
    offset = 0.0f;
    if (transition.m_HasExitTime)
    {
        taken = false;
        const float e = transition.m_ExitTime;
        const float t0 = previousTime, t1 = currentTime;
        if (e > 1.0f)
        {
            if (t0 < e && e <= t1)
            {
                taken = true;
                offset = t1 - e;
            }
        }
        else
        {
            const float i0 = std::floor(t0), i1 = std::floor(t1);
            if (t0 - i0 < e && e <= t1 - i0)
            {
                taken = true;
                offset = t1 - i0 - e;
            }
            else if (i0 != i1 && t0 - i1 < e && e <= t1 - i1)
            {
                taken = true;
                offset = t1 - i1 - e;
            }
        }
        if (!taken)
            return false;
    }
    for (uint32_t i = 0; i < transition.m_ConditionConstantCount && taken; ++i)
    {
        const ConditionConstant* condition = transition.m_ConditionConstantArray[i].Get();
        taken = condition != nullptr && EvaluateCondition(*condition, constant, values);
    }
    return taken;
}

void ConsumeTriggers(const OffsetPtr<ConditionConstant>* conditions, uint32_t count, const ValueArrayConstant* constant,
                     uint8_t* triggerFlags)
{
    if (conditions == nullptr || triggerFlags == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const ConditionConstant* condition = conditions[i].Get();
        uint32_t type, slot;
        if (condition == nullptr || condition->m_ConditionMode != kConditionIf ||
            !FindParameterSlot(constant, condition->m_EventID, type, slot) || type != kTriggerType)
            continue;
        triggerFlags[slot] = 1;
    }
}

void EvaluateStateMachine(const StateMachineConstant& constant, StateMachineInput& input, StateMachineOutput& output,
                          StateMachineMemory& memory, StateMachineWorkspace& workspace)
{
    output.transitionStartedInTransition = false;
    if (constant.m_StateConstantCount == 0)
    {
        for (uint32_t m = 0; input.motionSetWeights != nullptr && m < constant.m_MotionSetCount; ++m)
            input.motionSetWeights[m] = 0.0f;
        return;
    }
    // Indices from another controller's memory never reach the arrays.
    if (memory.m_CurrentStateIndex >= constant.m_StateConstantCount)
        memory.m_CurrentStateIndex = 0;
    if (memory.m_NextStateIndex >= constant.m_StateConstantCount)
        memory.m_NextStateIndex = 0;

    output.stateExited = false;
    output.currentStateMessage = output.nextStateMessage = output.interruptedStateMessage = kStateMessageNone;
    // The roles' clips are apart: the steady step clears the current role's messages in its own
    // walk of that mixer.
    ClearRoleMessages(constant, output, kStateRoleNext);
    if (SteadyStep(constant, input, output, memory, workspace))
        return;
    workspace.steady.valid = false;
    ClearRoleMessages(constant, output, kStateRoleCurrent);

    const uint32_t motionSets = constant.m_MotionSetCount;
    if (memory.m_CleanAfterTransition)
    {
        for (uint32_t m = 0; output.rootPlayables != nullptr && m < motionSets; ++m)
            if (output.rootPlayables[m] != nullptr)
                output.rootPlayables[m]->ResetRootPlayable();
        memory.m_CleanAfterTransition = false;
        memory.m_InInterruptedTransition = false;
    }
    if (!RolePlays(output, 0, kStateRoleCurrent) || (memory.m_ResetPlayableGraph && !memory.m_InInterruptedTransition))
        ConnectStateClips(StateAt(constant, memory.m_CurrentStateIndex), constant, output, kStateRoleCurrent);
    for (uint32_t m = 0; output.rootPlayables != nullptr && m < motionSets; ++m)
        if (StateMachineRootPlayable* root = output.rootPlayables[m])
        {
            root->SetInputWeight(0, 1.0f);
            root->SetInputWeight(1, 0.0f);
        }
    const float previousCurrentTime = memory.m_CurrentStatePreviousTime;

    const StateConstant& current = *StateAt(constant, memory.m_CurrentStateIndex);
    const float weightIn = input.motionSetWeights != nullptr && motionSets > 0 ? input.motionSetWeights[0] : 0.0f;
    float baseDuration = 1.0f;
    if (memory.m_InInterruptedTransition)
    {
        float parameter;
        const float speed = StateSpeed(current, input, workspace.values, parameter);
        memory.m_CurrentStateDuration = DurationForSpeed(memory.m_NextStateBaseDuration, speed);
        output.currentStateMessage = kStateMessageUpdate;
    }
    else
        baseDuration = EvaluateState(current, constant, input, output, memory, workspace, kStateRoleCurrent, false);

    if (memory.m_InTransition)
    {
        memory.m_InterruptedStateIndex = memory.m_NextStateIndex;
        memory.m_InterruptedStatePreviousTime = memory.m_NextStatePreviousTime;
        memory.m_InterruptedStateDuration = memory.m_NextStateDuration;
        memory.m_InterruptedStateSpeedModifier = memory.m_NextStateSpeedModifier;
    }
    SetCurrentMotionSetWeights(constant, input, output);

    bool requestTaken = false;
    StateMachineRequest* request = input.request;
    if (memory.m_ActiveGotoState && request != nullptr)
    {
        const int32_t target = FindStateIndex(&constant, request->stateID);
        if (target >= 0)
        {
            const bool wasInTransition = memory.m_InTransition;
            memory.m_ActiveGotoState = false;
            memory.m_InTransition = true;
            memory.m_InDynamicTransition = true;
            memory.m_NextStateIndex = uint32_t(target);
            memory.m_TransitionIndex = -1;
            memory.m_TransitionSourceStateIndex = -1;
            memory.m_TransitionDuration = request->duration;
            memory.m_TransitionOffset = request->offset;
            memory.m_TransitionTime = request->transitionTime;
            memory.m_FixedTransition = request->fixedDuration;
            memory.m_TransitionStartTime = memory.m_CurrentStatePreviousTime;
            memory.m_NextStatePreviousTime = request->offset + request->transitionTime;
            output.transitionStartedInTransition = wasInTransition;
            output.nextStateMessage = kStateMessageEnter;
            requestTaken = true;
        }
    }

    if (input.dispatcher == nullptr)
        return;

    const TransitionConstant* running = GetCurrentTransition(constant, memory);
    static const int32_t kPassesBySource[5] = {0, 2, 2, 3, 3};
    int32_t passes = 2;
    int32_t sourceKind = 0;
    int32_t orderedPass = -1;
    if (running != nullptr)
    {
        const int32_t source = running->m_InterruptionSource;
        passes = source >= 0 && source <= 4 ? kPassesBySource[source] : 0;
        if (memory.m_TransitionSourceStateIndex == -1)
            sourceKind = 0;
        else if (uint32_t(memory.m_TransitionSourceStateIndex) == memory.m_CurrentStateIndex)
            sourceKind = 1;
        else
            sourceKind = 2;
        orderedPass = InterruptionPass(source, sourceKind);
    }
    const float step = input.deltaTime * input.speedFactor;

    const bool wasInTransition = memory.m_InTransition;
    bool taken = false;
    float takenOffset = 0.0f;
    if (!requestTaken && !memory.m_InDynamicTransition)
    {
        for (int32_t pass = 0; pass < passes && !taken; ++pass)
        {
            const OffsetPtr<TransitionConstant>* list = nullptr;
            uint32_t count = 0;
            int32_t sourceIndex = -1;
            bool nextList = false;
            if (pass == 0)
            {
                list = constant.m_AnyStateTransitionConstantArray.Get();
                count = constant.m_AnyStateTransitionConstantCount;
            }
            else
            {
                bool currentList = true;
                if (running != nullptr)
                {
                    const int32_t source = running->m_InterruptionSource;
                    currentList = source == 1 || (source == 3 && pass == 1) || (source == 4 && pass == 2);
                }
                const StateConstant* owner =
                    StateAt(constant, currentList ? memory.m_CurrentStateIndex : memory.m_NextStateIndex);
                if (owner != nullptr)
                {
                    list = owner->m_TransitionConstantArray.Get();
                    count = owner->m_TransitionConstantCount;
                }
                sourceIndex = int32_t(currentList ? memory.m_CurrentStateIndex : memory.m_NextStateIndex);
                nextList = !currentList;
            }
            if (running != nullptr && memory.m_InTransition && running->m_OrderedInterruption)
            {
                if (pass > orderedPass)
                    count = 0;
                else if (pass == orderedPass && sourceKind != 2)
                    count = std::min(count, uint32_t(memory.m_TransitionIndex));
            }
            TransitionWindow window;
            if (nextList)
            {
                window.currentTime = memory.m_NextStatePreviousTime;
                // A next state not evaluated yet has no duration: its window is one step long.
                const float nextDuration = memory.m_NextStateDuration == 0.0f ? 1.0f : memory.m_NextStateDuration;
                window.previousTime = window.currentTime - step / nextDuration;
            }
            else
            {
                window.currentTime = memory.m_CurrentStatePreviousTime;
                window.previousTime = previousCurrentTime;
            }
            taken = EvaluateTransitions(list, count, window, sourceIndex, constant, input, output, memory, workspace,
                                        takenOffset);
            if (IsEvaluationStopped(input))
                return;
        }
    }

    if (taken && wasInTransition)
    {
        output.interruptedStateMessage = kStateMessageExit;
        output.transitionStartedInTransition = true;
        const bool entering = !memory.m_InInterruptedTransition;
        for (uint32_t m = 0; output.rootPlayables != nullptr && m < motionSets; ++m)
            if (StateMachineRootPlayable* root = output.rootPlayables[m])
            {
                if (entering)
                    root->FreezeInterruptedBlend(output.ikOnFeet);
                root->MarkNextForReset();
            }
        memory.m_InInterruptedTransition = true;
    }

    if (!memory.m_InTransition)
    {
        if (!taken && !requestTaken)
            RecordSteadyStep(constant, input, output, memory, workspace, weightIn, baseDuration);
        return;
    }
    const bool justTaken = taken || requestTaken;
    if (justTaken || memory.m_ResetPlayableGraph)
        ConnectStateClips(StateAt(constant, memory.m_NextStateIndex), constant, output, kStateRoleNext);
    const TransitionConstant* transition = GetCurrentTransition(constant, memory);
    const bool fixed = memory.m_FixedTransition || (transition != nullptr && transition->m_HasFixedDuration);
    float progress = 0.0f;
    if (!justTaken)
    {
        const float currentDuration = memory.m_CurrentStateDuration == 0.0f ? 1.0f : memory.m_CurrentStateDuration;
        progress = step / (fixed ? 1.0f : currentDuration);
    }
    const float offsetScale =
        fixed ? (std::isinf(memory.m_CurrentStateDuration) ? 1.0f : memory.m_CurrentStateDuration) : 1.0f;
    progress += takenOffset * offsetScale;
    memory.m_TransitionTime += memory.m_TransitionDuration == 0.0f ? 1.0f : progress / memory.m_TransitionDuration;

    const StateConstant& next = *StateAt(constant, memory.m_NextStateIndex);
    EvaluateState(next, constant, input, output, memory, workspace, kStateRoleNext, requestTaken);
    output.ikOnFeet = output.ikOnFeet || next.m_IKOnFeet;
    if (justTaken)
        SendRoleMessage(constant, output, kStateRoleNext, kStateMessageEnter);

    const float w = std::fmin(std::fmax(memory.m_TransitionTime, 0.0f), 1.0f);
    for (uint32_t m = 0; m < motionSets; ++m)
    {
        const bool currentPlays = RolePlays(output, m, kStateRoleCurrent);
        const bool nextPlays = RolePlays(output, m, kStateRoleNext);
        float nextWeight;
        if (nextPlays && !currentPlays)
        {
            if (input.motionSetWeights != nullptr)
                input.motionSetWeights[m] = w;
            nextWeight = 1.0f;
        }
        else if (currentPlays && !nextPlays)
        {
            if (input.motionSetWeights != nullptr)
                input.motionSetWeights[m] = 1.0f - w;
            nextWeight = 0.0f;
        }
        else
            nextWeight = w;
        if (output.rootPlayables != nullptr && output.rootPlayables[m] != nullptr)
        {
            output.rootPlayables[m]->SetInputWeight(1, nextWeight);
            output.rootPlayables[m]->SetInputWeight(0, 1.0f - nextWeight);
        }
    }

    if (memory.m_TransitionTime >= 1.0f)
    {
        output.stateExited = true;
        memory.m_ExitStateIndex = memory.m_CurrentStateIndex;
        memory.m_ExitStatePreviousTime = memory.m_CurrentStatePreviousTime;
        memory.m_ExitStateDuration = memory.m_CurrentStateDuration;
        memory.m_ExitStateSpeedModifier = memory.m_CurrentStateSpeedModifier;
        output.currentStateMessage = kStateMessageExit;
        SendRoleMessage(constant, output, kStateRoleCurrent, kStateMessageExit);
        memory.m_InTransition = false;
        memory.m_TransitionTime = 0.0f;
        memory.m_TransitionOffset = 0.0f;
        memory.m_TransitionIndex = -1;
        memory.m_TransitionSourceStateIndex = -1;
        memory.m_InDynamicTransition = false;
        CopyRole(NextFields(memory), CurrentFields(memory));
        memory.m_CleanAfterTransition = true;
    }
}

FastPathSwitch& StateMachineSteadyStepSwitch()
{
    return g_SteadyStep;
}

void EvaluateStateMachineCurrentOnly(const StateMachineConstant& constant, StateMachineInput& input,
                                     StateMachineOutput& output, StateMachineMemory& memory,
                                     StateMachineWorkspace& workspace)
{
    if (constant.m_StateConstantCount == 0)
        return;
    if (memory.m_CurrentStateIndex >= constant.m_StateConstantCount)
        memory.m_CurrentStateIndex = 0;
    workspace.steady.valid = false;
    const StateConstant* current = StateAt(constant, memory.m_CurrentStateIndex);
    ConnectStateClips(current, constant, output, kStateRoleCurrent);
    EvaluateState(*current, constant, input, output, memory, workspace, kStateRoleCurrent, false);
    SetCurrentMotionSetWeights(constant, input, output);
}

} // namespace kinemo
