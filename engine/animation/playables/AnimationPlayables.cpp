#include "engine/animation/playables/AnimationPlayables.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <typeinfo>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/AvatarMotion.h"
#include "engine/animation/kinemo/BlendTree.h"
#include "engine/animation/kinemo/ClipMotion.h"
#include "engine/animation/kinemo/ClipSample.h"
#include "engine/animation/kinemo/ClipValues.h"
#include "engine/animation/kinemo/HumanPoseOps.h"
#include "engine/animation/kinemo/RuntimeMemory.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/animation/rorarur/AvatarMask.h"
#include "engine/core/utility/FastPathSwitch.h"

namespace
{
using namespace kinemo;
using namespace kinemo::human;

const float kEventTimeNudge = 0.000001f;

bool NeedsMotion(const AnimationBindingContext& context)
{
    return context.writesGenericRootMotion || context.isHuman || context.ikPass;
}

void ResetForNothing(const AnimationBindingContext& context, const AnimationEvalInput& input,
                     AnimationNodeOutput& output, bool motion)
{
    if (motion)
    {
        if (output.motion != nullptr)
            ResetMotionOutput(*output.motion);
        output.motionFlag = 0;
        if (output.valuesMask != nullptr)
        {
            ValueArrayMaskClearTQS(context.rootPositionIndex, context.rootRotationIndex, context.rootScaleIndex,
                                   *output.valuesMask);
            if (input.writeTransformValues)
                ValueArrayMaskClear(*output.valuesMask);
        }
    }
    else
    {
        if (output.valuesMask != nullptr)
            ValueArrayMaskClear(*output.valuesMask);
        output.humanPoseFlag = 0;
    }
}

// Inputs that take part in a mix: connected (through pass-through playables) with weight above 0.
struct WeightedInput
{
    AnimationPlayable* playable;
    float weight;
};
} // namespace

float SmoothParameter(float current, float dampTime, float target, float deltaTime)
{
    if (dampTime > 0.0f)
    {
        const float d = std::fabs(deltaTime);
        return current + d * (target - current) / (d + dampTime);
    }
    return target;
}

float WrapClipTime(bool loop, int32_t& loopCount, bool atEnd, float normalizedTime, float startTime, float stopTime,
                   float cycleOffset, float speed, float* normalizedOut)
{
    float normalized = 0.0f;
    const float seconds = ClipTimeFromNormalized(loop, normalized, loopCount, atEnd, normalizedTime, startTime,
                                                 stopTime, cycleOffset, speed);
    if (normalizedOut != nullptr)
        *normalizedOut = normalized;
    return seconds;
}

// ---- clip ------------------------------------------------------------------------------------

AnimationClipPlayable::AnimationClipPlayable(AnimationClip* c) : clip(c)
{
    builtAs |= kAnimationPlayableBuiltAsClip;
    restrictions = kClipPlayableRestrictions;
    state.writeDefaultValues = true;
    state.message = kStateMessageNone;
    if (clip != nullptr)
    {
        SetAssetReference(clip->GetInstanceID());
        if (!clip->GetEvents().empty())
            AnimationClip::AdvanceEventEpoch();
    }
}

AnimationClipPlayable::~AnimationClipPlayable()
{
    AnimationClipPlayable::ReleaseEvaluationMemory();
}

void AnimationClipPlayable::SetTime(double t)
{
    clipPreviousTime = float(time);
    Playable::SetTime(t);
}

void AnimationClipPlayable::ProcessTime(double delta)
{
    if (playState != kPlayStatePaused)
    {
        clipPreviousTime = float(time);
        SetClipEventFlags(kStateMessageNone);
        if (eventState == 1)
            eventState = 2;
        else if (eventState == 0 && delta != 0.0)
        {
            SetClipEventFlags(1);
            eventState = 1;
        }
    }
    Playable::ProcessTime(delta);
}

ScriptingClassPtr AnimationClipPlayable::GetScriptingClass()
{
    return GetAnimationPlayableScriptingClasses().clipPlayable;
}

bool AnimationClipPlayable::IsOfType(ScriptingClassPtr klass)
{
    return (klass != nullptr && klass == GetScriptingClass()) || AnimationPlayable::IsOfType(klass);
}

void AnimationClipPlayable::SetClip(AnimationClip* value)
{
    if (value == clip)
        return;
    clip = value;
    if (graph != nullptr)
        ++graph->assetVersion;
    if (clip != nullptr && !clip->GetEvents().empty())
        AnimationClip::AdvanceEventEpoch();
    MarkDirty();
}

void AnimationClipPlayable::SetMessage(uint32_t message, float)
{
    SetClipEventFlags(int32_t(message));
}

float AnimationClipPlayable::GetLength() const
{
    if (clip == nullptr)
        return 0.0f;
    if (const ClipMuscleConstant* constant = clip->GetRuntimeMuscleClip())
        return constant->m_StopTime - constant->m_StartTime;
    return const_cast<AnimationClip*>(clip)->GetLength();
}

void AnimationClipPlayable::SetClipEventFlags(int32_t flags)
{
    state.message = uint32_t(flags);
}

Object* AnimationClipPlayable::GetAsset()
{
    return clip;
}

void AnimationClipPlayable::CollectClips(dynamic_array<Object*>& list)
{
    if (clip != nullptr)
        list.push_back(clip);
    AnimationPlayable::CollectClips(list);
}

void AnimationClipPlayable::CollectClipPlayables(dynamic_array<AnimationClipPlayable*>& list)
{
    list.push_back(this);
    AnimationPlayable::CollectClipPlayables(list);
}

void AnimationClipPlayable::AllocateEvaluationMemory(const AnimationBindingContext& context)
{
    if (memoryAllocated)
        return;
    AnimationPlayable::AllocateEvaluationMemory(context);
    const AnimationClipBindingEntry* entry = nullptr;
    for (uint32_t i = 0; clip != nullptr && i < context.clipBindingCount; ++i)
        if (context.clipBindings[i].clip == clip)
        {
            entry = &context.clipBindings[i];
            break;
        }
    const ClipMuscleConstant* constant = clip != nullptr ? clip->GetRuntimeMuscleClip() : nullptr;
    if (entry == nullptr || entry->binding == nullptr || constant == nullptr || constant->m_Clip.IsNull())
        return;
    memory.constant = constant;
    hasRootCurves = AnyRootCurve(*constant);
    hasMotionCurves = AnyMotionCurve(*constant);
    memory.binding = entry->binding;
    const uint32_t count = context.useEntryValueCount ? entry->valueCount : ClipValueCount(*constant);
    const Clip& curves = *constant->m_Clip;
    memory.sampleMemory = CreateClipSampleMemoryForCount(curves, count, allocator);
    memory.sampleOutput = CreateClipSampleOutputOfCount(count, allocator);
    if (NeedsMotion(context))
    {
        memory.previousSampleMemory = CreateClipSampleMemoryForCount(curves, count, allocator);
        memory.previousSampleOutput = CreateClipSampleOutputOfCount(count, allocator);
    }
    if (context.isHuman || context.ikPass)
    {
        memory.rootMotion = NewKinemoRecord<ClipMotionOutput>(allocator);
        if (memory.rootMotion != nullptr)
            ResetMotionOutput(*memory.rootMotion);
    }
    if (memory.sampleMemory == nullptr || memory.sampleOutput == nullptr)
        ReleaseEvaluationMemory();
}

void AnimationClipPlayable::ReleaseEvaluationMemory()
{
    DestroyClipSampleMemory(memory.sampleMemory, allocator);
    DestroyClipSampleMemory(memory.previousSampleMemory, allocator);
    DestroyClipSampleOutput(memory.sampleOutput, allocator);
    DestroyClipSampleOutput(memory.previousSampleOutput, allocator);
    if (memory.rootMotion != nullptr)
        allocator.Deallocate(memory.rootMotion);
    memory = Memory();
    AnimationPlayable::ReleaseEvaluationMemory();
}

float AnimationClipPlayable::SamplingTime(float seconds, int32_t& loops) const
{
    const ClipMuscleConstant& constant = *memory.constant;
    const float duration = constant.m_StopTime - constant.m_StartTime;
    const float normalized = duration > 0.0f ? seconds / duration : 0.0f;
    return WrapClipTime(constant.m_LoopTime, loops, false, normalized, constant.m_StartTime, constant.m_StopTime,
                        constant.m_CycleOffset + state.cycleOffset, 1.0f);
}

void AnimationClipPlayable::EvaluateMotion(const AnimationBindingContext& context, AnimationEvalInput& input,
                                           AnimationNodeOutput& output)
{
    output.motionFlag |= hasMotionCurves ? 1 : 0;
    if (memory.constant == nullptr)
    {
        if (output.motion != nullptr)
            ResetMotionOutput(*output.motion);
        if ((context.writesGenericRootMotion || input.writeTransformValues) && output.valuesMask != nullptr)
        {
            ValueArrayMaskClear(*output.valuesMask);
            ValueArrayMaskClearTQS(context.rootPositionIndex, context.rootRotationIndex, context.rootScaleIndex,
                                   *output.valuesMask);
            const ValueArray* defaults = PassDefaults(context, input);
            if (!state.writeDefaultValues && defaults != nullptr && output.values != nullptr)
            {
                ValueArrayCopyTQS(context.rootPositionIndex, context.rootRotationIndex, context.rootScaleIndex,
                                  *defaults, *output.values);
                if (input.writeTransformValues)
                {
                    ValueArrayCopy(*defaults, *output.values);
                    ValueArrayMaskFill(*output.valuesMask, true);
                    ValueArrayMaskClearTQS(context.rootPositionIndex, context.rootRotationIndex,
                                           context.rootScaleIndex, *output.valuesMask);
                }
            }
        }
        motionDone = true;
        motionFrameId = lastFrameId;
        return;
    }
    const ClipMuscleConstant& constant = *memory.constant;
    const float duration = constant.m_StopTime - constant.m_StartTime;
    int32_t loops = 0;
    const float now = SamplingTime(float(time), loops);
    SampleClip(*constant.m_Clip, now, *memory.sampleMemory, *memory.sampleOutput);
    if (output.motion != nullptr && memory.previousSampleOutput != nullptr)
    {
        int32_t previousLoops = 0;
        // A clip that a state machine drives gets its time set before the walk's time step, which
        // then overwrites the clip's own previous time: the state's previous time is the one.
        const float previousTime = state.memory != nullptr ? float(state.previousTime) : clipPreviousTime;
        const float before = SamplingTime(previousTime, previousLoops);
        SampleClip(*constant.m_Clip, before, *memory.previousSampleMemory, *memory.previousSampleOutput);
        ClipMotionInput motionInput;
        motionInput.time = duration > 0.0f ? float(time) / duration : 0.0f;
        motionInput.previousTime = duration > 0.0f ? previousTime / duration : 0.0f;
        motionInput.speed = state.speed;
        motionInput.mirror = state.mirror ? 1 : 0;
        motionInput.cycleOffset = state.cycleOffset;
        motionInput.removeStartOffset = removeStartOffset ? 1 : 0;
        ComputeClipMotion(constant, motionInput, memory.previousSampleOutput->values, memory.sampleOutput->values,
                          *output.motion, context.isHuman);
        if (context.isHuman && output.humanPose != nullptr)
        {
            ComputeClipHumanPose(constant, motionInput, memory.sampleOutput->values, *output.motion,
                                 *output.humanPose);
            output.humanPoseFlag = 1;
        }
        // The gravity weight: the bound value when the clip animates it, else full.
        float gravity = 1.0f;
        if (context.gravityWeightIndex >= 0 && memory.binding->floatCurve != nullptr &&
            memory.binding->floatCurve[context.gravityWeightIndex] != kUnboundCurve)
            gravity = memory.sampleOutput->values[memory.binding->floatCurve[context.gravityWeightIndex]];
        output.motion->gravityWeight = gravity;
    }
    motionDone = true;
    motionFrameId = lastFrameId;
}

void AnimationClipPlayable::EvaluatePose(const AnimationBindingContext& context, AnimationEvalInput& input,
                                         AnimationNodeOutput& output)
{
    if (!motionDone || motionFrameId != lastFrameId)
        EvaluateMotion(context, input, output);
    motionDone = false;
    if (output.values == nullptr || output.valuesMask == nullptr)
        return;
    const ValueArray* defaults = PassDefaults(context, input);
    if (memory.constant == nullptr)
    {
        if (state.writeDefaultValues || defaults == nullptr)
            ValueArrayMaskClear(*output.valuesMask);
        else
        {
            ValueArrayMaskFill(*output.valuesMask, true);
            ValueArrayMaskClearTQS(context.rootPositionIndex, context.rootRotationIndex, context.rootScaleIndex,
                                   *output.valuesMask);
            ValueArrayCopy(*defaults, *output.values);
        }
        return;
    }
    if (defaults == nullptr)
        return;
    ClipOutputToValues(*defaults, memory.sampleOutput->values, *memory.binding, sizeof(int32_t), *output.values,
                       *output.valuesMask, state.writeDefaultValues ? 1 : 0, nullptr);
}

void AnimationClipPlayable::CollectClipEvents(dynamic_array<AnimationClipEventRecord>& list, float weight)
{
    const int32_t flags = int32_t(state.message);
    if (clip != nullptr && !clip->GetEvents().empty() && memory.constant != nullptr && eventState != 0 &&
        (weight > 0.0f || (flags & 6) != 0))
    {
        const ClipMuscleConstant& constant = *memory.constant;
        float length = constant.m_StopTime - constant.m_StartTime;
        if (length == 0.0f)
            length = 1.0f;
        const float speed = float(this->speed) * state.speed;
        const float offset = constant.m_CycleOffset + state.cycleOffset;
        int32_t loops = 0, previousLoops = 0;
        float now = WrapClipTime(constant.m_LoopTime, loops, false, float(time) / length, constant.m_StartTime,
                                 constant.m_StopTime, offset, 1.0f);
        float before = WrapClipTime(constant.m_LoopTime, previousLoops, false, clipPreviousTime / length,
                                    constant.m_StartTime, constant.m_StopTime, offset, 1.0f);
        if (loops > previousLoops && speed > 0.0f)
            now += length * float(loops - previousLoops);
        else if (loops < previousLoops && speed < 0.0f)
            now -= length * float(previousLoops - loops);
        // Bit 1: the first frame of the state, so that an event exactly at the start fires.
        if ((flags & 1) != 0)
            before += speed > 0.0f ? -kEventTimeNudge : (speed < 0.0f ? kEventTimeNudge : 0.0f);
        bool fireAtEnd = true;
        // Bit 2: the state's last frame; a looping clip fires only up to where the state ends.
        if ((flags & 2) != 0 && constant.m_LoopTime && state.memory != nullptr)
        {
            const StateMachineMemory& stateMemory = *state.memory;
            int32_t exitLoops = 0;
            float end = WrapClipTime(true, exitLoops, false, stateMemory.m_TransitionStartTime, constant.m_StartTime,
                                     constant.m_StopTime, offset, 1.0f);
            if (end == constant.m_StartTime && exitLoops != 0)
                end += length;
            end += stateMemory.m_FixedTransition ? stateMemory.m_TransitionDuration
                                                 : stateMemory.m_TransitionDuration * length;
            if (now > end)
                now = end;
            const float lengths = end / length;
            if (lengths == std::floor(lengths))
                fireAtEnd = false;
            if (before > now)
                before = now;
        }
        AnimationClipEventRecord record;
        record.clip = clip;
        record.time = now;
        record.previousTime = before;
        record.stateInfo[0] = state.nameID;
        record.stateInfo[1] = state.pathID;
        record.stateInfo[2] = state.fullPathID;
        std::memcpy(&record.stateInfo[3], &state.normalizedTime, 4);
        std::memcpy(&record.stateInfo[4], &state.stateDuration, 4);
        std::memcpy(&record.stateInfo[5], &state.stateSpeed, 4);
        std::memcpy(&record.stateInfo[6], &state.speedModifier, 4);
        record.stateInfo[7] = state.tagID;
        record.stateInfo[8] = state.loop ? 1u : 0u;
        record.clipInstanceID = clip->GetInstanceID();
        record.weight = weight;
        record.speed = speed;
        record.fireAtEnd = fireAtEnd;
        list.push_back(record);
    }
    AnimationPlayable::CollectClipEvents(list, weight);
}

// ---- mixer -----------------------------------------------------------------------------------

AnimationMixerPlayable::~AnimationMixerPlayable()
{
    AnimationMixerPlayable::ReleaseEvaluationMemory();
}

ScriptingClassPtr AnimationMixerPlayable::GetScriptingClass()
{
    return GetAnimationPlayableScriptingClasses().mixerPlayable;
}

bool AnimationMixerPlayable::IsOfType(ScriptingClassPtr klass)
{
    return (klass != nullptr && klass == GetAnimationPlayableScriptingClasses().mixerPlayable) ||
           AnimationPlayable::IsOfType(klass);
}

bool AnimationMixerPlayable::ConnectInput(Playable* source, int32_t index)
{
    return AnimationPlayable::ConnectInput(source, index);
}

void AnimationMixerPlayable::AllocateEvaluationMemory(const AnimationBindingContext& context)
{
    AnimationPlayable::AllocateEvaluationMemory(context);
    if (scratch == nullptr)
        scratch = CreateAnimationNodeOutput(context, allocator);
    if (weights == nullptr)
        weights = CreateValueArrayWeight(context.bindings, allocator);
}

void AnimationMixerPlayable::ReleaseEvaluationMemory()
{
    DestroyAnimationNodeOutput(scratch, allocator);
    scratch = nullptr;
    DestroyValueArrayWeight(weights, allocator);
    weights = nullptr;
    AnimationPlayable::ReleaseEvaluationMemory();
}

void AnimationMixerPlayable::EvaluateMotion(const AnimationBindingContext& context, AnimationEvalInput& input,
                                            AnimationNodeOutput& output)
{
    Mix(context, input, output, true);
}

void AnimationMixerPlayable::EvaluatePose(const AnimationBindingContext& context, AnimationEvalInput& input,
                                          AnimationNodeOutput& output)
{
    Mix(context, input, output, false);
}

void AnimationMixerPlayable::Mix(const AnimationBindingContext& context, AnimationEvalInput& input,
                                 AnimationNodeOutput& output, bool motion)
{
    // The usual case of a state: one input above zero. At full weight it goes straight through
    // (or, not connected, leaves nothing), as the general path below would do, without its set-up.
    const int32_t count = GetInputCount();
    int32_t positive = 0, last = -1;
    for (int32_t i = 0; i < count; ++i)
        if (connections->inputs[size_t(i)].weight > 0.0f)
        {
            ++positive;
            last = i;
        }
    if (positive == 0 || (positive == 1 && connections->inputs[size_t(last)].weight == 1.0f))
    {
        AnimationPlayable* child = positive == 1 ? GetAnimationInput(last) : nullptr;
        if (child == nullptr)
        {
            ResetForNothing(context, input, output, motion);
            if (!motion)
                lastPath = 0;
        }
        else if (motion)
            child->EvaluateMotion(context, input, output);
        else
        {
            child->EvaluatePose(context, input, output);
            lastPath = 1;
        }
        return;
    }
    MixInputs(context, input, output, motion);
}

void AnimationMixerPlayable::MixInputs(const AnimationBindingContext& context, AnimationEvalInput& input,
                                       AnimationNodeOutput& output, bool motion)
{
    const int32_t count = GetInputCount();
    WeightedInput stackInputs[16];
    dynamic_array<WeightedInput> heapInputs(kMemTempAlloc);
    WeightedInput* inputs = stackInputs;
    if (count > 16)
    {
        heapInputs.resize_uninitialized(size_t(count));
        inputs = heapInputs.data();
    }
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const float w = connections->inputs[size_t(i)].weight;
        if (!(w > 0.0f))
            continue;
        if (AnimationPlayable* child = GetAnimationInput(i))
            inputs[used++] = WeightedInput{child, w};
    }
    if (used == 0)
    {
        ResetForNothing(context, input, output, motion);
        if (!motion)
            lastPath = 0;
        return;
    }
    if (used == 1 && inputs[0].weight == 1.0f)
    {
        if (motion)
            inputs[0].playable->EvaluateMotion(context, input, output);
        else
        {
            inputs[0].playable->EvaluatePose(context, input, output);
            lastPath = 1;
        }
        return;
    }
    if (scratch == nullptr || weights == nullptr || output.values == nullptr || output.valuesMask == nullptr)
        return;
    const int32_t hasRoot = context.writesGenericRootMotion ? 1 : 0;
    float sum = 0.0f;
    if (motion)
    {
        // The motion pass blends the root values of generic root motion and, when the caller
        // writes transform values here, every transform value, besides the motion record.
        const int32_t p = context.rootPositionIndex, r = context.rootRotationIndex, s = context.rootScaleIndex;
        if (output.motion != nullptr)
            ClearMotionOutputForAccumulate(*output.motion);
        if (input.writeTransformValues)
            ValueArrayMaskClear(*output.valuesMask);
        else if (hasRoot != 0)
            ValueArrayMaskClearTQS(p, r, s, *output.valuesMask);
        bool accumulated = false;
        for (int32_t k = 0; k < used; ++k)
        {
            if (scratch->motion != nullptr)
                ResetMotionOutput(*scratch->motion);
            ValueArrayMaskClear(*scratch->valuesMask);
            inputs[k].playable->EvaluateMotion(context, input, *scratch);
            if (output.motion != nullptr && scratch->motion != nullptr)
                AccumulateMotionOutput(*output.motion, *scratch->motion, hasRoot, context.isHuman, input.humanMask,
                                       inputs[k].weight);
            // Clip playables write no values in this pass: an input that left its mask clear
            // adds nothing, and a mix nothing was added to has nothing to finish.
            const bool wrote = (input.writeTransformValues || hasRoot != 0) && ValueArrayMaskAny(*scratch->valuesMask);
            if (wrote && input.writeTransformValues)
                ValueArrayAccumulate(*scratch->values, *scratch->valuesMask, *output.values, *output.valuesMask,
                                     *weights, inputs[k].weight);
            else if (wrote)
                ValueArrayAccumulateTQS(p, r, s, *scratch->values, *scratch->valuesMask, *output.values,
                                        *output.valuesMask, *weights, inputs[k].weight);
            accumulated = accumulated || wrote;
            output.motionFlag |= scratch->motionFlag;
            sum += inputs[k].weight;
        }
        if (output.motion != nullptr)
            FinishMotionOutput(*output.motion, hasRoot, context.isHuman, input.humanMask, &sum);
        if (!accumulated)
            return;
        if (input.writeTransformValues)
            ValueArrayFinishAccumulate(PassDefaults(context, input), *output.valuesMask, *weights, *output.values);
        else if (hasRoot != 0)
            ValueArrayFinishAccumulateTQS(p, r, s, PassDefaults(context, input), *output.valuesMask, *weights,
                                          *output.values);
        return;
    }
    ValueArrayMaskClear(*output.valuesMask);
    if (output.humanPose != nullptr)
        ZeroHumanPose(*output.humanPose);
    bool human = false;
    for (int32_t k = 0; k < used; ++k)
    {
        ValueArrayMaskClear(*scratch->valuesMask);
        scratch->humanPoseFlag = 0;
        inputs[k].playable->EvaluatePose(context, input, *scratch);
        ValueArrayAccumulate(*scratch->values, *scratch->valuesMask, *output.values, *output.valuesMask, *weights,
                             inputs[k].weight);
        if (output.humanPose != nullptr && scratch->humanPose != nullptr && scratch->humanPoseFlag != 0)
        {
            AccumulateHumanPose(*output.humanPose, *scratch->humanPose, inputs[k].weight);
            human = true;
        }
        sum += inputs[k].weight;
    }
    ValueArrayFinishAccumulate(PassDefaults(context, input), *output.valuesMask, *weights, *output.values);
    if (human)
    {
        FinishHumanPoseSum(*output.humanPose, &sum);
        output.humanPoseFlag = 1;
    }
    lastPath = 2;
}

// ---- layer mixer -----------------------------------------------------------------------------

AnimationLayerMixerPlayable::~AnimationLayerMixerPlayable()
{
    FreeLayerMemory();
    for (size_t i = 0; i < records.size(); ++i)
        DestroySkeletonMask(records[i].skeletonMask, allocator);
    records.clear();
}

ScriptingClassPtr AnimationLayerMixerPlayable::GetScriptingClass()
{
    return GetAnimationPlayableScriptingClasses().layerMixerPlayable;
}

bool AnimationLayerMixerPlayable::IsOfType(ScriptingClassPtr klass)
{
    return (klass != nullptr && klass == GetScriptingClass()) || AnimationPlayable::IsOfType(klass);
}

bool AnimationLayerMixerPlayable::SyncRecords()
{
    const size_t count = size_t(GetInputCount());
    if (records.size() == count)
        return false;
    for (size_t i = count; i < records.size(); ++i)
        DestroySkeletonMask(records[i].skeletonMask, allocator);
    records.resize_initialized(count, AnimationLayerRecord());
    return true;
}

void AnimationLayerMixerPlayable::SetInputCount(int32_t count)
{
    AnimationPlayable::SetInputCount(count);
    if (SyncRecords())
        MarkDirty();
}

bool AnimationLayerMixerPlayable::ConnectInput(Playable* source, int32_t index)
{
    const bool connected = AnimationPlayable::ConnectInput(source, index);
    if (SyncRecords())
        MarkDirty();
    return connected;
}

void AnimationLayerMixerPlayable::SetInputWeight(int32_t index, float weight)
{
    AnimationPlayable::SetInputWeight(index, weight);
    // Only a change of the layer count needs new memory; weights are read every pass.
    if (SyncRecords())
        MarkDirty();
    if (index >= 0 && size_t(index) < records.size() && weight >= 0.0f)
        records[size_t(index)].weight = weight;
}

void AnimationLayerMixerPlayable::Cleanup()
{
    for (size_t i = 0; i < records.size(); ++i)
    {
        DestroySkeletonMask(records[i].skeletonMask, allocator);
        records[i].skeletonMask = nullptr;
    }
    AnimationPlayable::Cleanup();
}

bool AnimationLayerMixerPlayable::IsLayerAdditive(int32_t index) const
{
    return index >= 0 && size_t(index) < records.size() && records[size_t(index)].additive;
}

void AnimationLayerMixerPlayable::SetLayerAdditive(int32_t index, bool value)
{
    if (index >= 0 && size_t(index) < records.size())
        records[size_t(index)].additive = value;
}

void AnimationLayerMixerPlayable::SetLayerMasks(int32_t index, const HumanPoseMask& human,
                                                const skeleton::SkeletonMask* skeletonMask)
{
    if (index < 0 || size_t(index) >= records.size())
        return;
    AnimationLayerRecord& record = records[size_t(index)];
    skeleton::SkeletonMask* copy = nullptr;
    if (skeletonMask != nullptr)
        copy = skeleton::CreateSkeletonMask(skeletonMask->m_Count, skeletonMask->m_Data.Get(), allocator);
    DestroySkeletonMask(record.skeletonMask, allocator);
    record.skeletonMask = copy;
    record.humanMask = human;
    MarkDirty();
}

void AnimationLayerMixerPlayable::SetLayerMaskFromAvatarMask(int32_t index, const AvatarMask& mask)
{
    if (index < 0 || size_t(index) >= records.size())
        return;
    skeleton::SkeletonMask* built = mask.ToSkeletonMask(allocator);
    SetLayerMasks(index, mask.ToHumanPoseMask(), built);
    DestroySkeletonMask(built, allocator);
}

AnimationLayerRecord* AnimationLayerMixerPlayable::GetLayerRecord(int32_t index)
{
    return index >= 0 && size_t(index) < records.size() ? &records[size_t(index)] : nullptr;
}

const AnimationLayerRecord* AnimationLayerMixerPlayable::GetLayerRecord(int32_t index) const
{
    return index >= 0 && size_t(index) < records.size() ? &records[size_t(index)] : nullptr;
}

AnimationNodeOutput* AnimationLayerMixerPlayable::GetLayerOutput(int32_t index)
{
    return index >= 0 && size_t(index) < layerOutputs.size() ? layerOutputs[size_t(index)] : nullptr;
}

const ValueArrayMask* AnimationLayerMixerPlayable::GetLayerBindingMask(int32_t index) const
{
    return index >= 0 && size_t(index) < bindingMasks.size() ? bindingMasks[size_t(index)] : nullptr;
}

bool AnimationLayerMixerPlayable::GetLayerBlendsHumanPose(int32_t index) const
{
    return index >= 0 && size_t(index) < blendHumanPose.size() && blendHumanPose[size_t(index)] != 0;
}

namespace
{
bool MaskIncludesPath(const skeleton::SkeletonMask& mask, uint32_t path)
{
    if (path == 0)
        return true;
    for (uint32_t i = 0; i < mask.m_Count; ++i)
        if (mask.m_Data[i].m_PathHash == path && mask.m_Data[i].m_Weight > 0.0f)
            return true;
    return false;
}

void FillBindingMask(const ValueArrayConstant* bindings, const skeleton::SkeletonMask* skeletonMask,
                     ValueArrayMask& mask)
{
    if (skeletonMask == nullptr || skeletonMask->m_Count == 0 || bindings == nullptr)
    {
        ValueArrayMaskFill(mask, true);
        return;
    }
    ValueArrayMaskFill(mask, true);
    for (uint32_t i = 0; i < bindings->m_Count; ++i)
    {
        const ValueConstant& value = bindings->m_ValueArray[i];
        const uint8_t included = MaskIncludesPath(*skeletonMask, value.m_ID) ? 1 : 0;
        if (value.m_Type == kPositionType && value.m_Index < mask.m_PositionCount)
            mask.m_PositionValues[value.m_Index] = included;
        else if (value.m_Type == kQuaternionType && value.m_Index < mask.m_QuaternionCount)
            mask.m_QuaternionValues[value.m_Index] = included;
        else if (value.m_Type == kScaleType && value.m_Index < mask.m_ScaleCount)
            mask.m_ScaleValues[value.m_Index] = included;
    }
}

bool MaskKeepsEverything(const ValueArrayMask& mask)
{
    const uint8_t* arrays[5] = {mask.m_PositionValues.Get(), mask.m_QuaternionValues.Get(), mask.m_ScaleValues.Get(),
                                mask.m_FloatValues.Get(), mask.m_IntValues.Get()};
    const uint32_t counts[5] = {mask.m_PositionCount, mask.m_QuaternionCount, mask.m_ScaleCount, mask.m_FloatCount,
                                mask.m_IntCount};
    for (int k = 0; k < 5; ++k)
        for (uint32_t i = 0; i < counts[k]; ++i)
            if (arrays[k][i] != 1)
                return false;
    return true;
}
} // namespace

void AnimationLayerMixerPlayable::AllocateEvaluationMemory(const AnimationBindingContext& context)
{
    AnimationPlayable::AllocateEvaluationMemory(context);
    SyncRecords();
    FreeLayerMemory();
    const size_t count = records.size();
    layerOutputs.resize_initialized(count, nullptr);
    bindingMasks.resize_initialized(count, nullptr);
    bindingMaskFull.resize_initialized(count, 1);
    blendHumanPose.resize_initialized(count, 0);
    for (size_t i = 0; i < count; ++i)
    {
        layerOutputs[i] = CreateAnimationNodeOutput(context, allocator);
        bindingMasks[i] = CreateValueArrayMask(context.bindings, allocator);
        if (bindingMasks[i] != nullptr)
            FillBindingMask(context.bindings, records[i].skeletonMask, *bindingMasks[i]);
        // A mask that keeps every value leaves a layer's 0/1 mask as it is: the passes skip it.
        bindingMaskFull[i] = bindingMasks[i] == nullptr || MaskKeepsEverything(*bindingMasks[i]) ? 1 : 0;
        const skeleton::SkeletonMask* mask = records[i].skeletonMask;
        blendHumanPose[i] =
            i == 0 || mask == nullptr || mask->m_Count == 0 || MaskIncludesPath(*mask, context.avatarRootPathHash) ? 1
                                                                                                                  : 0;
    }
}

void AnimationLayerMixerPlayable::FreeLayerMemory()
{
    for (size_t i = 0; i < layerOutputs.size(); ++i)
        DestroyAnimationNodeOutput(layerOutputs[i], allocator);
    for (size_t i = 0; i < bindingMasks.size(); ++i)
        DestroyValueArrayMask(bindingMasks[i], allocator);
    layerOutputs.clear();
    bindingMasks.clear();
    bindingMaskFull.clear();
    blendHumanPose.clear();
}

void AnimationLayerMixerPlayable::ReleaseEvaluationMemory()
{
    FreeLayerMemory();
    AnimationPlayable::ReleaseEvaluationMemory();
}

void AnimationLayerMixerPlayable::EvaluateMotion(const AnimationBindingContext& context, AnimationEvalInput& input,
                                                 AnimationNodeOutput& output)
{
    const int32_t count = int32_t(layerOutputs.size()) < GetInputCount() ? int32_t(layerOutputs.size())
                                                                           : GetInputCount();
    const int32_t hasRoot = context.writesGenericRootMotion ? 1 : 0;
    if (count == 1 && !records[0].additive)
    {
        if (AnimationPlayable* child = GetAnimationInput(0))
        {
            AnimationEvalInput layerInput = input;
            layerInput.humanMask = records[0].humanMask;
            child->EvaluateMotion(context, layerInput, output);
            if (bindingMaskFull[0] == 0 && output.valuesMask != nullptr)
                ValueArrayMaskAnd(*bindingMasks[0], *output.valuesMask);
        }
        return;
    }
    if (output.motion != nullptr)
        ResetMotionOutput(*output.motion);
    // Root values (generic root motion) and, when written here, every transform value blend
    // layer over layer under each layer's binding mask, as in the pose pass.
    const int32_t p = context.rootPositionIndex, r = context.rootRotationIndex, s = context.rootScaleIndex;
    const ValueArray* defaults = PassDefaults(context, input);
    const bool blendValues = defaults != nullptr && output.values != nullptr && output.valuesMask != nullptr &&
                             (input.writeTransformValues || hasRoot != 0);
    if (blendValues)
    {
        if (input.writeTransformValues)
            ValueArrayMaskClear(*output.valuesMask);
        else
            ValueArrayMaskClearTQS(p, r, s, *output.valuesMask);
    }
    bool first = true;
    for (int32_t i = 0; i < count; ++i)
    {
        const float w = connections->inputs[size_t(i)].weight;
        AnimationPlayable* child = GetAnimationInput(i);
        AnimationNodeOutput* layer = layerOutputs[size_t(i)];
        if (!(w > 0.0f) || child == nullptr || layer == nullptr)
            continue;
        AnimationEvalInput layerInput = input;
        layerInput.additive = records[size_t(i)].additive;
        layerInput.humanMask = records[size_t(i)].humanMask;
        if (layer->motion != nullptr)
            ResetMotionOutput(*layer->motion);
        if (blendValues)
        {
            ValueArrayCopy(*defaults, *layer->values);
            ValueArrayMaskClear(*layer->valuesMask);
        }
        child->EvaluateMotion(context, layerInput, *layer);
        output.motionFlag |= layer->motionFlag;
        if (blendValues)
        {
            if (bindingMaskFull[size_t(i)] == 0)
                ValueArrayMaskAnd(*bindingMasks[size_t(i)], *layer->valuesMask);
            // A layer that wrote no value (clip playables write none in this pass) blends nothing.
            if (ValueArrayMaskAny(*layer->valuesMask))
            {
                if (input.writeTransformValues)
                    ValueArrayLayerBlend(*defaults, *layer->values, *layer->valuesMask, layerInput.additive,
                                         *output.values, *output.valuesMask, w);
                else
                    ValueArrayLayerBlendTQS(p, r, s, *defaults, *layer->values, *layer->valuesMask,
                                            layerInput.additive, *output.values, w, *output.valuesMask);
            }
        }
        if (output.motion == nullptr || layer->motion == nullptr || layerInput.additive)
            continue;
        if (first)
            CopyMotionOutput(*output.motion, *layer->motion, hasRoot, context.isHuman, layerInput.humanMask);
        else
            LerpMotionOutput(*output.motion, *layer->motion, hasRoot, context.isHuman, layerInput.humanMask, w);
        first = false;
    }
}

void AnimationLayerMixerPlayable::EvaluatePose(const AnimationBindingContext& context, AnimationEvalInput& input,
                                               AnimationNodeOutput& output)
{
    const int32_t count = int32_t(layerOutputs.size()) < GetInputCount() ? int32_t(layerOutputs.size())
                                                                           : GetInputCount();
    if (output.values == nullptr || output.valuesMask == nullptr)
        return;
    if (count == 1 && !records[0].additive)
    {
        if (AnimationPlayable* child = GetAnimationInput(0))
        {
            AnimationEvalInput layerInput = input;
            layerInput.humanMask = records[0].humanMask;
            child->EvaluatePose(context, layerInput, output);
            if (bindingMaskFull[0] == 0)
                ValueArrayMaskAnd(*bindingMasks[0], *output.valuesMask);
        }
        else
            ResetForNothing(context, input, output, false);
        return;
    }
    const ValueArray* defaults = PassDefaults(context, input);
    ValueArrayMaskClear(*output.valuesMask);
    output.humanPoseFlag = 0;
    if (defaults == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        const float w = connections->inputs[size_t(i)].weight;
        AnimationPlayable* child = GetAnimationInput(i);
        AnimationNodeOutput* layer = layerOutputs[size_t(i)];
        if (!(w > 0.0f) || child == nullptr || layer == nullptr)
            continue;
        const AnimationLayerRecord& record = records[size_t(i)];
        AnimationEvalInput layerInput = input;
        layerInput.additive = record.additive;
        layerInput.humanMask = record.humanMask;
        ValueArrayCopy(*defaults, *layer->values);
        ValueArrayMaskClear(*layer->valuesMask);
        layer->humanPoseFlag = 0;
        child->EvaluatePose(context, layerInput, *layer);
        if (bindingMaskFull[size_t(i)] == 0)
            ValueArrayMaskAnd(*bindingMasks[size_t(i)], *layer->valuesMask);
        ValueArrayLayerBlend(*defaults, *layer->values, *layer->valuesMask, record.additive, *output.values,
                             *output.valuesMask, w);
        if (blendHumanPose[size_t(i)] != 0 && layer->humanPoseFlag != 0 && layer->humanPose != nullptr &&
            output.humanPose != nullptr)
        {
            if (output.humanPoseFlag == 0)
            {
                CopyHumanPoseMasked(*output.humanPose, *layer->humanPose, record.humanMask);
                output.humanPoseFlag = 1;
            }
            else if (record.additive)
                AddHumanPoseMasked(*output.humanPose, *layer->humanPose, record.humanMask, w);
            else
                BlendHumanPoseMasked(*output.humanPose, *layer->humanPose, record.humanMask, w);
        }
    }
}

void AnimationLayerMixerPlayable::CollectClipEvents(dynamic_array<AnimationClipEventRecord>& list, float weight)
{
    for (int32_t i = 0; i < GetInputCount(); ++i)
    {
        if (size_t(i) >= records.size() || !(records[size_t(i)].weight > 0.0f))
            continue;
        if (AnimationPlayable* child = GetAnimationInput(i))
            child->CollectClipEvents(list, weight * Playable::GetInputWeight(i));
    }
}

// ---- offset ----------------------------------------------------------------------------------

AnimationOffsetPlayable::AnimationOffsetPlayable()
{
    flags |= kPlayablePropagateSetTime;
}

ScriptingClassPtr AnimationOffsetPlayable::GetScriptingClass()
{
    return GetAnimationPlayableScriptingClasses().offsetPlayable;
}

bool AnimationOffsetPlayable::IsOfType(ScriptingClassPtr klass)
{
    return (klass != nullptr && klass == GetScriptingClass()) || AnimationPlayable::IsOfType(klass);
}

math::float4 AnimationOffsetPlayable::GetRotation() const
{
    const float n = rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                    rotation.w * rotation.w;
    if (!(n > 1e-30f))
        return math::float4{0, 0, 0, 1};
    const float k = 1.0f / std::sqrt(n);
    return math::float4{rotation.x * k, rotation.y * k, rotation.z * k, rotation.w * k};
}

void AnimationOffsetPlayable::EvaluateMotion(const AnimationBindingContext& context, AnimationEvalInput& input,
                                             AnimationNodeOutput& output)
{
    AnimationPlayable::EvaluateMotion(context, input, output);
    if (output.motion == nullptr)
        return;
    using namespace math;
    const __m128 q = Load(rotation);
    xform& root = output.motion->rootX;
    Store(_mm_add_ps(Load(position), QuatRotate(q, Load(root.t))), root.t);
    Store(QuatMul(q, Load(root.q)), root.q);
}

// ---- pose ------------------------------------------------------------------------------------

AnimationPosePlayable::~AnimationPosePlayable()
{
    AnimationPosePlayable::ReleaseEvaluationMemory();
}

ScriptingClassPtr AnimationPosePlayable::GetScriptingClass()
{
    return GetAnimationPlayableScriptingClasses().posePlayable;
}

bool AnimationPosePlayable::IsOfType(ScriptingClassPtr klass)
{
    return (klass != nullptr && klass == GetScriptingClass()) || AnimationPlayable::IsOfType(klass);
}

void AnimationPosePlayable::AllocateEvaluationMemory(const AnimationBindingContext& context)
{
    AnimationPlayable::AllocateEvaluationMemory(context);
    if (pose == nullptr)
        pose = CreateAnimationNodeOutput(context, allocator);
    humanPose = context.isHuman;
    ikPass = context.ikPass;
}

void AnimationPosePlayable::ReleaseEvaluationMemory()
{
    DestroyAnimationNodeOutput(pose, allocator);
    pose = nullptr;
    AnimationPlayable::ReleaseEvaluationMemory();
}

void AnimationPosePlayable::SnapshotPoses(const AnimationBindingContext& context, AnimationNodeOutput& output)
{
    AnimationPlayable::SnapshotPoses(context, output);
    if (!captureRequested || pose == nullptr)
        return;
    CopyNodeResult(output, *pose, context.writesGenericRootMotion ? 1 : 0, humanPose, HumanPoseMaskFull());
    pose->humanPoseFlag = output.humanPoseFlag;
    captureRequested = false;
}

void AnimationPosePlayable::EvaluateMotion(const AnimationBindingContext& context, AnimationEvalInput& input,
                                           AnimationNodeOutput& output)
{
    if (pose == nullptr)
        return;
    if (pose->motion != nullptr && output.motion != nullptr)
        CopyNodeMotion(*pose, output, context.writesGenericRootMotion ? 1 : 0, humanPose, input.humanMask);
    if (output.values == nullptr || output.valuesMask == nullptr)
        return;
    if (context.writesGenericRootMotion)
    {
        ValueArrayCopyTQS(context.rootPositionIndex, context.rootRotationIndex, context.rootScaleIndex,
                          *pose->values, *output.values);
        ValueArrayMaskCopyTQS(context.rootPositionIndex, context.rootRotationIndex, context.rootScaleIndex,
                              *pose->valuesMask, *output.valuesMask);
    }
    if (input.writeTransformValues)
    {
        ValueArrayCopy(*pose->values, *output.values);
        ValueArrayMaskCopy(*pose->valuesMask, *output.valuesMask);
    }
}

void AnimationPosePlayable::EvaluatePose(const AnimationBindingContext& context, AnimationEvalInput&,
                                         AnimationNodeOutput& output)
{
    if (pose == nullptr || output.values == nullptr || output.valuesMask == nullptr)
        return;
    ValueArrayCopy(*pose->values, *output.values);
    ValueArrayMaskCopy(*pose->valuesMask, *output.valuesMask);
    ValueArrayMaskClearTQS(context.rootPositionIndex, context.rootRotationIndex, context.rootScaleIndex,
                           *output.valuesMask);
    if (ikPass && pose->humanPose != nullptr && output.humanPose != nullptr)
    {
        CopyHumanPose(*output.humanPose, *pose->humanPose);
        output.humanPoseFlag = 1;
    }
}

// ---- motion to delta -------------------------------------------------------------------------

ScriptingClassPtr AnimationMotionXToDeltaPlayable::GetScriptingClass()
{
    return GetAnimationPlayableScriptingClasses().motionToDeltaPlayable;
}

bool AnimationMotionXToDeltaPlayable::IsOfType(ScriptingClassPtr klass)
{
    return (klass != nullptr && klass == GetScriptingClass()) || AnimationPlayable::IsOfType(klass);
}

void AnimationMotionXToDeltaPlayable::EvaluatePose(const AnimationBindingContext& context, AnimationEvalInput& input,
                                                   AnimationNodeOutput& output)
{
    AnimationEvalInput marked = input;
    marked.motionToDelta = true;
    AnimationPlayable::EvaluatePose(context, marked, output);
    if (output.motion == nullptr)
        return;
    using namespace math;
    ClipMotionOutput& motion = *output.motion;
    const bool written = output.motionFlag != 0;
    const xform current = motion.rootX;
    if (written && hadMotion)
    {
        const __m128 inversePrevious = QuatConj(Load(previousRoot.q));
        Store(QuatRotate(inversePrevious, _mm_sub_ps(Load(current.t), Load(previousRoot.t))), motion.rootX.t);
        Store(QuatMul(inversePrevious, Load(current.q)), motion.rootX.q);
        motion.rootX.s = float3{1, 1, 1, 1};
        if (!input.applyGravity)
        {
            // Velocities become the frame's displacement: the record's first value is its delta time.
            const float k = motion.deltaTime;
            Store(_mm_mul_ps(_mm_set1_ps(k), Load(motion.velocity)), motion.velocity);
            Store(_mm_mul_ps(_mm_set1_ps(k), Load(motion.angularVelocity)), motion.angularVelocity);
        }
    }
    hadMotion = written;
    if (written)
        previousRoot = current;
}

// The animation classes that keep Playable's time step, prepare step and worker-thread answer,
// by exact type (a subclass of one of them answers nothing unless listed here).
uint8_t AnimationPlayable::BaseFrameSteps() const
{
    const std::type_info& type = typeid(*this);
    const uint8_t all = uint8_t(kPlayableBaseProcessTime | kPlayableBasePrepareFrame | kPlayableBaseWorkerCheck);
    if (type == typeid(AnimationMixerPlayable) || type == typeid(AnimationStateMachineMixerPlayable) ||
        type == typeid(AnimationLayerMixerPlayable) || type == typeid(AnimationPlayable) ||
        type == typeid(AnimationOffsetPlayable) || type == typeid(AnimationPosePlayable) ||
        type == typeid(AnimationMotionXToDeltaPlayable))
        return all;
    if (type == typeid(AnimationClipPlayable))
        return uint8_t(kPlayableBasePrepareFrame | kPlayableBaseWorkerCheck);
    if (type == typeid(AnimatorControllerPlayable))
        return kPlayableBaseProcessTime;
    return 0;
}

// ---- state machine mixer ---------------------------------------------------------------------

uint32_t StateMixerLink::GetInputCount() const
{
    AnimationMixerPlayable* mixer = owner->GetRoleMixer(role);
    return mixer != nullptr ? uint32_t(mixer->Playable::GetInputCount()) : 0u;
}

void StateMixerLink::SetInputWeight(uint32_t input, float weight)
{
    if (AnimationMixerPlayable* mixer = owner->GetRoleMixer(role))
        mixer->Playable::SetInputWeight(int32_t(input), weight);
}

float StateMixerLink::GetInputWeight(uint32_t input) const
{
    AnimationMixerPlayable* mixer = owner->GetRoleMixer(role);
    return mixer != nullptr ? mixer->Playable::GetInputWeight(int32_t(input)) : 0.0f;
}

namespace
{
AnimationClipPlayable* ClipAt(AnimationMixerPlayable* mixer, uint32_t input)
{
    if (mixer == nullptr || input + 1 >= uint32_t(mixer->GetInputCount()))
        return nullptr;
    return AsAnimationClipPlayable(mixer->GetInputPlayable(int32_t(input)));
}
} // namespace

kinemo::StateClipPlayable* StateMixerLink::GetClip(uint32_t input)
{
    AnimationClipPlayable* clip = ClipAt(owner->GetRoleMixer(role), input);
    return clip != nullptr && clip->GetAnimationClip() != nullptr ? clip : nullptr;
}

// The calls below read the role's mixer once (GetRoleMixer is a lookup through the owner's inputs)
// and its connection record directly, with the checks of Playable's weight calls and of GetClip:
// an input out of range has weight -1 and takes no weight, the last input is the default-values
// one and has no clip.
namespace
{
AnimationClipPlayable* StateClipAt(const dynamic_array<PlayableConnection>& inputs, uint32_t input)
{
    if (size_t(input) + 1 >= inputs.size())
        return nullptr;
    AnimationClipPlayable* clip = AsAnimationClipPlayable(inputs[input].playable);
    return clip != nullptr && clip->GetAnimationClip() != nullptr ? clip : nullptr;
}
} // namespace

kinemo::StateClipPlayable* StateMixerLink::GetWeightedClip(uint32_t input, float& weight)
{
    AnimationMixerPlayable* mixer = owner->GetRoleMixer(role);
    if (mixer == nullptr)
    {
        weight = 0.0f;
        return nullptr;
    }
    const dynamic_array<PlayableConnection>& inputs = mixer->connections->inputs;
    if (size_t(input) >= inputs.size() || input > uint32_t(INT32_MAX))
    {
        weight = -1.0f;
        return nullptr;
    }
    weight = inputs[input].weight;
    return StateClipAt(inputs, input);
}

kinemo::StateClipPlayable* StateMixerLink::SetWeightAndGetClip(uint32_t input, float weight)
{
    AnimationMixerPlayable* mixer = owner->GetRoleMixer(role);
    if (mixer == nullptr)
        return nullptr;
    dynamic_array<PlayableConnection>& inputs = mixer->connections->inputs;
    if (size_t(input) >= inputs.size() || input > uint32_t(INT32_MAX))
        return nullptr;
    // `!(weight >= 0)` also refuses NaN, as Playable::SetInputWeight does.
    if (weight >= 0.0f)
        inputs[input].weight = weight;
    return StateClipAt(inputs, input);
}

// The three walks below read the mixer once and its inputs directly (GetClip per input costs
// a role lookup each).
bool StateMixerLink::HasAnyClip()
{
    AnimationMixerPlayable* mixer = owner->GetRoleMixer(role);
    const int32_t clipInputs = mixer != nullptr ? mixer->GetInputCount() - 1 : 0;
    for (int32_t i = 0; i < clipInputs; ++i)
    {
        const AnimationClipPlayable* clip = AsAnimationClipPlayable(mixer->GetInputPlayable(i));
        if (clip != nullptr && clip->GetAnimationClip() != nullptr)
            return true;
    }
    return false;
}

namespace
{
FastPathSwitch g_StateMixerEmptySkip;
}

FastPathSwitch& StateMixerEmptySkipSwitch()
{
    return g_StateMixerEmptySkip;
}

void StateMixerLink::ClearClipMessages()
{
    // A role mixer whose inputs held no clip when last walked holds none while the graph's
    // connections and clip assignments are where they were then: the walk would clear nothing.
    // In a steady frame that is the next role, parked with its clips taken off.
    const PlayableGraph* graph = owner->graph;
    if (graph != nullptr && graph == emptyGraph && graph->topologyVersion == emptyTopology &&
        graph->assetVersion == emptyAssets && g_StateMixerEmptySkip.On())
        return;
    AnimationMixerPlayable* mixer = owner->GetRoleMixer(role);
    const int32_t clipInputs = mixer != nullptr ? mixer->GetInputCount() - 1 : 0;
    bool cleared = false;
    for (int32_t i = 0; i < clipInputs; ++i)
    {
        AnimationClipPlayable* clip = AsAnimationClipPlayable(mixer->GetInputPlayable(i));
        if (clip != nullptr && clip->GetAnimationClip() != nullptr)
        {
            clip->state.message = kinemo::kStateMessageNone;
            cleared = true;
        }
    }
    emptyGraph = cleared ? nullptr : graph;
    if (graph != nullptr)
    {
        emptyTopology = graph->topologyVersion;
        emptyAssets = graph->assetVersion;
    }
}

void StateMixerLink::ClearInputWeights()
{
    // What Playable::SetInputWeight(i, 0) does for each input in range, without a call per input.
    AnimationMixerPlayable* mixer = owner->GetRoleMixer(role);
    if (mixer == nullptr)
        return;
    for (PlayableConnection& input : mixer->connections->inputs)
        input.weight = 0.0f;
}

void StateMixerLink::ConnectClip(uint32_t input, uint32_t clipIndex)
{
    AnimationClipPlayable* clip = ClipAt(owner->GetRoleMixer(role), input);
    if (clip == nullptr)
        return;
    AnimationClip* target = nullptr;
    if (clipIndex != kBlendNone && owner->controller != nullptr)
        target = owner->controller->GetControllerClip(clipIndex);
    clip->SetClip(target);
}

AnimationStateMachineMixerPlayable::AnimationStateMachineMixerPlayable(AnimatorControllerPlayable* owner)
    : controller(owner)
{
    builtAs |= kAnimationPlayableBuiltAsStateMachineMixer;
    links[0].owner = links[1].owner = this;
    links[0].role = kStateRoleCurrent;
    links[1].role = kStateRoleNext;
}

bool AnimationStateMachineMixerPlayable::IsOfType(ScriptingClassPtr klass)
{
    return AnimationMixerPlayable::IsOfType(klass);
}

void AnimationStateMachineMixerPlayable::SetInputWeight(uint32_t input, float weight)
{
    Playable::SetInputWeight(int32_t(input), weight);
}

kinemo::StateMixerPlayable* AnimationStateMachineMixerPlayable::GetStateMixer(StateRole role)
{
    return &links[role == kStateRoleNext ? 1 : 0];
}

void AnimationStateMachineMixerPlayable::Rewire(Playable* a, Playable* b, Playable* c, float w0, float w1, float w2)
{
    Playable* wanted[3] = {a, b, c};
    const float weights[3] = {w0, w1, w2};
    for (int32_t i = 0; i < 3 && i < GetInputCount(); ++i)
        if (GetInputPlayable(i) != nullptr)
            Playable::Disconnect(this, i);
    for (int32_t i = 0; i < 3 && i < GetInputCount(); ++i)
    {
        if (wanted[i] != nullptr)
        {
            Playable::Connect(wanted[i], 0, this, i);
            if (AnimationPlayable* animation = AsAnimationPlayable(wanted[i]))
                animation->inputsChanged = false;
        }
        Playable::SetInputWeight(i, weights[i]);
    }
    inputsChanged = false;
}

namespace
{
// Weights of the clip inputs 0 and their clips cleared (the pose input keeps its place).
void ClearStateMixer(Playable* playable)
{
    AnimationMixerPlayable* mixer = AsAnimationMixerPlayable(playable);
    if (mixer == nullptr)
        return;
    const int32_t count = mixer->GetInputCount();
    for (int32_t i = 0; i + 1 < count; ++i)
    {
        mixer->Playable::SetInputWeight(i, 0.0f);
        if (AnimationClipPlayable* clip = AsAnimationClipPlayable(mixer->GetInputPlayable(i)))
            clip->SetClip(nullptr);
    }
}
} // namespace

void AnimationStateMachineMixerPlayable::SwapCurrentAndNext()
{
    if (GetInputCount() < 3)
        return;
    Playable* in0 = GetInputPlayable(0);
    Playable* in1 = GetInputPlayable(1);
    Playable* in2 = GetInputPlayable(2);
    if (poseInput == 0)
    {
        // Next to the front, the mixer parked at 2 becomes next, the pose goes back to 2.
        Rewire(in1, in2, in0, 1.0f, 0.0f, 0.0f);
        poseInput = 2;
        if (AnimationPosePlayable* pose = dynamic_cast<AnimationPosePlayable*>(in0))
            pose->captureRequested = false;
        ClearStateMixer(in2);
    }
    else
    {
        Rewire(in1, in0, in2, 1.0f, 0.0f, 0.0f);
        ClearStateMixer(in0);
    }
    Playable::SetInputWeight(1, 0.0f);
    Playable::SetInputWeight(2, 0.0f);
}

void AnimationStateMachineMixerPlayable::InterruptWithPose(bool value)
{
    if (GetInputCount() < 3 || poseInput == 0)
        return;
    Playable* pose = GetInputPlayable(poseInput);
    if (AnimationPosePlayable* posePlayable = dynamic_cast<AnimationPosePlayable*>(pose))
        posePlayable->interrupted = value;
    Playable* current = GetInputPlayable(0);
    Playable* next = GetInputPlayable(1);
    Rewire(pose, next, current, Playable::GetInputWeight(0), Playable::GetInputWeight(1), 0.0f);
    poseInput = 0;
}

void AnimationStateMachineMixerPlayable::OnTransitionEvent(bool interruption, bool interrupted)
{
    if (!interruption && poseInput == 0)
        SwapCurrentAndNext();
    else if (interruption && poseInput != 0)
        InterruptWithPose(interrupted);
}

void AnimationStateMachineMixerPlayable::ResetRootPlayable()
{
    SwapCurrentAndNext();
}

void AnimationStateMachineMixerPlayable::FreezeInterruptedBlend(bool)
{
    // The pose takes the layer's last blend at the snapshot the controller's step asks for.
    if (AnimationPosePlayable* pose = dynamic_cast<AnimationPosePlayable*>(GetInputPlayable(poseInput)))
        pose->captureRequested = true;
    InterruptWithPose(true);
}
