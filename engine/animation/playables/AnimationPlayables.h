#pragma once
// The concrete animation playables: the clip leaf, and the inner nodes that combine or alter their
// inputs' results (mixer, layer mixer, offset, pose snapshot, motion-to-delta, and the state
// machine mixer that a controller playable's state machines drive).
#include <cstdint>
#include "engine/animation/kinemo/KinemoMath.h"
#include "engine/animation/kinemo/StateMachinePlayables.h"
#include "engine/animation/playables/AnimationPlayable.h"

class AvatarMask;
class FastPathSwitch;
class AnimatorControllerPlayable;
namespace kinemo
{
struct ClipMuscleConstant;
struct ClipSampleMemory;
struct ClipSampleOutput;
struct ClipMotionOutput;
struct ValueArrayMask;
struct ValueArrayWeight;
namespace skeleton
{
struct SkeletonMask;
}
} // namespace kinemo

enum PlayableRestrictionValues : uint8_t
{
    kClipPlayableRestrictions = 1,       // scripts may not change its inputs
    kControllerPlayableRestrictions = 3, // neither inputs nor weights
    kInternalPlayableRestrictions = 7,   // the playables of a controller's own tree
};

// One damped step of a float: current + |dt| (target - current) / (|dt| + damp) for damp > 0.
float SmoothParameter(float current, float dampTime, float target, float deltaTime);
// Clip time in seconds of a normalized time (loops wrap with the cycle offset, others clamp;
// negative speed mirrors), with the wrapped normalized time and loop count.
float WrapClipTime(bool loop, int32_t& loopCount, bool atEnd, float normalizedTime, float startTime, float stopTime,
                   float cycleOffset, float speed, float* normalizedOut = nullptr);

class AnimationClipPlayable : public AnimationPlayable, public kinemo::StateClipPlayable
{
public:
    // Evaluation memory.
    struct Memory
    {
        virtual ~Memory() = default;
        const kinemo::ClipMuscleConstant* constant = nullptr;
        const kinemo::ClipValueBinding* binding = nullptr;
        kinemo::ClipSampleMemory* sampleMemory = nullptr;
        kinemo::ClipSampleMemory* previousSampleMemory = nullptr;
        kinemo::ClipSampleOutput* sampleOutput = nullptr;
        kinemo::ClipSampleOutput* previousSampleOutput = nullptr;
        kinemo::ClipMotionOutput* rootMotion = nullptr;
    };

    explicit AnimationClipPlayable(AnimationClip* clip = nullptr);
    ~AnimationClipPlayable() override;

    void SetTime(double time) override;
    void ProcessTime(double delta) override;
    ScriptingClassPtr GetScriptingClass() override;
    bool IsOfType(ScriptingClassPtr klass) override;
    void EvaluateMotion(const AnimationBindingContext& context, AnimationEvalInput& input,
                        AnimationNodeOutput& output) override;
    void EvaluatePose(const AnimationBindingContext& context, AnimationEvalInput& input,
                      AnimationNodeOutput& output) override;
    void CollectClips(dynamic_array<Object*>& list) override;
    void CollectClipEvents(dynamic_array<AnimationClipEventRecord>& list, float weight) override;
    void CollectClipPlayables(dynamic_array<AnimationClipPlayable*>& list) override;
    void AllocateEvaluationMemory(const AnimationBindingContext& context) override;
    void ReleaseEvaluationMemory() override;
    Object* GetAsset() override;
    void SetClipEventFlags(int32_t flags) override;

    // The state machine's side.
    kinemo::StateClipFields& GetFields() override { return state; }
    void SetMessage(uint32_t message, float weight) override;
    float GetLength() const override;

    void SetClip(AnimationClip* clip);
    AnimationClip* GetAnimationClip() const { return clip; }
    bool GetApplyFootIK() const { return applyFootIK; }
    void SetApplyFootIK(bool value) { applyFootIK = value; }
    bool GetRemoveStartOffset() const { return removeStartOffset; }
    void SetRemoveStartOffset(bool value) { removeStartOffset = value; }
    int32_t GetEventFlags() const { return int32_t(state.message); }
    const Memory& GetMemory() const { return memory; }

    Memory memory;
    AnimationClip* clip = nullptr;
    float clipPreviousTime = 0.0f;
    // speed, mirror, cycle offset, write-defaults, event flags (the message), state memory and
    // state info, as the state machine writes them.
    kinemo::StateClipFields state;
    int32_t eventState = 0;
    bool applyFootIK = true;
    bool removeStartOffset = false;
    bool hasRootCurves = false;
    bool hasMotionCurves = false;
    bool motionDone = false;
    // The prepare walk's frame of that motion step: a sample left from a frame whose pose pass
    // did not run (an Animator culled, or one that skips its motion pass since) is not reused.
    uint64_t motionFrameId = 0;

private:
    float SamplingTime(float time, int32_t& loops) const;
};

class AnimationMixerPlayable : public AnimationPlayable
{
public:
    AnimationMixerPlayable() { builtAs |= kAnimationPlayableBuiltAsMixer; }
    ~AnimationMixerPlayable() override;
    ScriptingClassPtr GetScriptingClass() override;
    bool IsOfType(ScriptingClassPtr klass) override;
    bool ConnectInput(Playable* source, int32_t index) override;
    void EvaluateMotion(const AnimationBindingContext& context, AnimationEvalInput& input,
                        AnimationNodeOutput& output) override;
    void EvaluatePose(const AnimationBindingContext& context, AnimationEvalInput& input,
                      AnimationNodeOutput& output) override;
    void AllocateEvaluationMemory(const AnimationBindingContext& context) override;
    void ReleaseEvaluationMemory() override;

    // How the last pose pass went: 0 nothing, 1 one input straight through, 2 blended.
    int32_t lastPath = 0;

private:
    void Mix(const AnimationBindingContext& context, AnimationEvalInput& input, AnimationNodeOutput& output,
             bool motion);
    void MixInputs(const AnimationBindingContext& context, AnimationEvalInput& input, AnimationNodeOutput& output,
                   bool motion);
    AnimationNodeOutput* scratch = nullptr;
    kinemo::ValueArrayWeight* weights = nullptr;
};

struct AnimationLayerRecord
{
    kinemo::skeleton::SkeletonMask* skeletonMask = nullptr; // owned copy; null = everything
    kinemo::HumanPoseMask humanMask = {0xFFFFFFFFu, 0xFFFFFFFFu, 63u};
    float weight = 0.0f;
    bool additive = false;
};

class AnimationLayerMixerPlayable : public AnimationPlayable
{
public:
    AnimationLayerMixerPlayable() = default;
    ~AnimationLayerMixerPlayable() override;
    ScriptingClassPtr GetScriptingClass() override;
    bool IsOfType(ScriptingClassPtr klass) override;
    void SetInputCount(int32_t count) override;
    bool ConnectInput(Playable* source, int32_t index) override;
    void SetInputWeight(int32_t index, float weight) override;
    void Cleanup() override;
    void EvaluateMotion(const AnimationBindingContext& context, AnimationEvalInput& input,
                        AnimationNodeOutput& output) override;
    void EvaluatePose(const AnimationBindingContext& context, AnimationEvalInput& input,
                      AnimationNodeOutput& output) override;
    void CollectClipEvents(dynamic_array<AnimationClipEventRecord>& list, float weight) override;
    void AllocateEvaluationMemory(const AnimationBindingContext& context) override;
    void ReleaseEvaluationMemory() override;

    bool IsLayerAdditive(int32_t index) const;
    void SetLayerAdditive(int32_t index, bool value);
    void SetLayerMaskFromAvatarMask(int32_t index, const AvatarMask& mask);
    // Takes an owned copy of the skeleton mask (null: everything) and the human mask.
    void SetLayerMasks(int32_t index, const kinemo::HumanPoseMask& human,
                       const kinemo::skeleton::SkeletonMask* skeleton);
    AnimationLayerRecord* GetLayerRecord(int32_t index);
    const AnimationLayerRecord* GetLayerRecord(int32_t index) const;
    int32_t GetLayerRecordCount() const { return int32_t(records.size()); }
    AnimationNodeOutput* GetLayerOutput(int32_t index);
    const kinemo::ValueArrayMask* GetLayerBindingMask(int32_t index) const;
    bool GetLayerBlendsHumanPose(int32_t index) const;

private:
    // Brings the records to the input count; true when that changed them.
    bool SyncRecords();
    void FreeLayerMemory();
    dynamic_array<AnimationLayerRecord> records;
    dynamic_array<AnimationNodeOutput*> layerOutputs;
    dynamic_array<kinemo::ValueArrayMask*> bindingMasks;
    dynamic_array<uint8_t> bindingMaskFull; // 1: the mask keeps every value (or there is none)
    dynamic_array<uint8_t> blendHumanPose;
};

class AnimationOffsetPlayable : public AnimationPlayable
{
public:
    AnimationOffsetPlayable();
    ScriptingClassPtr GetScriptingClass() override;
    bool IsOfType(ScriptingClassPtr klass) override;
    void EvaluateMotion(const AnimationBindingContext& context, AnimationEvalInput& input,
                        AnimationNodeOutput& output) override;
    kinemo::math::float3 GetPosition() const { return position; }
    void SetPosition(const kinemo::math::float3& value) { position = value; }
    kinemo::math::float4 GetRotation() const;
    void SetRotation(const kinemo::math::float4& value) { rotation = value; }

    kinemo::math::float3 position = {0, 0, 0, 0};
    kinemo::math::float4 rotation = {0, 0, 0, 1};
};

class AnimationPosePlayable : public AnimationPlayable
{
public:
    AnimationPosePlayable() = default;
    ~AnimationPosePlayable() override;
    ScriptingClassPtr GetScriptingClass() override;
    bool IsOfType(ScriptingClassPtr klass) override;
    void EvaluateMotion(const AnimationBindingContext& context, AnimationEvalInput& input,
                        AnimationNodeOutput& output) override;
    void EvaluatePose(const AnimationBindingContext& context, AnimationEvalInput& input,
                      AnimationNodeOutput& output) override;
    void SnapshotPoses(const AnimationBindingContext& context, AnimationNodeOutput& output) override;
    void AllocateEvaluationMemory(const AnimationBindingContext& context) override;
    void ReleaseEvaluationMemory() override;
    const AnimationNodeOutput* GetPose() const { return pose; }

    bool captureRequested = false;
    bool interrupted = false;

private:
    AnimationNodeOutput* pose = nullptr;
    bool humanPose = false;
    bool ikPass = false;
};

class AnimationMotionXToDeltaPlayable : public AnimationPlayable
{
public:
    AnimationMotionXToDeltaPlayable() = default;
    ScriptingClassPtr GetScriptingClass() override;
    bool IsOfType(ScriptingClassPtr klass) override;
    void EvaluatePose(const AnimationBindingContext& context, AnimationEvalInput& input,
                      AnimationNodeOutput& output) override;
    bool ContainsMotionToDelta() override { return true; }

    kinemo::math::xform previousRoot = kinemo::math::IdentityXform();
    bool hadMotion = false;
};

class AnimationStateMachineMixerPlayable;

// A role's state mixer as the state machine sees it: the clip playables of the mixer that the
// state-machine mixer currently holds for that role.
class StateMixerLink : public kinemo::StateMixerPlayable
{
public:
    uint32_t GetInputCount() const override;
    void SetInputWeight(uint32_t input, float weight) override;
    float GetInputWeight(uint32_t input) const override;
    kinemo::StateClipPlayable* GetClip(uint32_t input) override;
    void ConnectClip(uint32_t input, uint32_t clipIndex) override;
    bool HasAnyClip() override;
    void ClearClipMessages() override;
    void ClearInputWeights() override;
    kinemo::StateClipPlayable* GetWeightedClip(uint32_t input, float& weight) override;
    kinemo::StateClipPlayable* SetWeightAndGetClip(uint32_t input, float weight) override;

    AnimationStateMachineMixerPlayable* owner = nullptr;
    kinemo::StateRole role = kinemo::kStateRoleCurrent;

private:
    // The graph, topology version and asset version at which ClearClipMessages last found no
    // clip to clear (graph null: it found one, or has not run).
    const PlayableGraph* emptyGraph = nullptr;
    uint32_t emptyTopology = 0;
    uint32_t emptyAssets = 0;
};

// Off: ClearClipMessages walks a role's clips every time (tests compare the two).
FastPathSwitch& StateMixerEmptySkipSwitch();

class AnimationStateMachineMixerPlayable : public AnimationMixerPlayable, public kinemo::StateMachineRootPlayable
{
public:
    explicit AnimationStateMachineMixerPlayable(AnimatorControllerPlayable* controller = nullptr);
    bool IsOfType(ScriptingClassPtr klass) override;

    // The state machine's side.
    void SetInputWeight(uint32_t input, float weight) override;
    kinemo::StateMixerPlayable* GetStateMixer(kinemo::StateRole role) override;
    void ResetRootPlayable() override;
    void FreezeInterruptedBlend(bool ikOnFeet) override;
    void MarkNextForReset() override {}
    using AnimationMixerPlayable::SetInputWeight;

    static AnimationMixerPlayable* AsRoleMixer(Playable* playable);
    void SwapCurrentAndNext();
    void InterruptWithPose(bool interrupted);
    void OnTransitionEvent(bool interruption, bool interrupted);
    Playable* GetNextInput(int32_t index) const { return GetInputPlayable(index ^ 1); }
    Playable* GetPoseInput() const { return GetInputPlayable(poseInput); }
    // The state mixer of a role (current: input 0, or 2 while the pose is in front; next: 1).
    AnimationMixerPlayable* GetRoleMixer(kinemo::StateRole role) const
    {
        const int32_t index = role == kinemo::kStateRoleNext ? 1 : (poseInput == 0 ? 2 : 0);
        return AsRoleMixer(GetInputPlayable(index));
    }

    int32_t poseInput = 2;
    AnimatorControllerPlayable* controller = nullptr;

private:
    // Connects the three playables at inputs 0, 1, 2 with the given weights.
    void Rewire(Playable* a, Playable* b, Playable* c, float w0, float w1, float w2);
    StateMixerLink links[2];
};

// Checked casts by what the playable was built as (null for anything else, null included).
inline AnimationPlayable* AsBuiltAnimationPlayable(Playable* playable, uint8_t build)
{
    if (playable == nullptr || playable->kind != kPlayableKindAnimation || playable->IsPlainPlayable())
        return nullptr;
    AnimationPlayable* animation = static_cast<AnimationPlayable*>(playable);
    return (animation->builtAs & build) != 0 ? animation : nullptr;
}
inline AnimationMixerPlayable* AsAnimationMixerPlayable(Playable* playable)
{
    return static_cast<AnimationMixerPlayable*>(AsBuiltAnimationPlayable(playable, kAnimationPlayableBuiltAsMixer));
}
inline AnimationClipPlayable* AsAnimationClipPlayable(Playable* playable)
{
    return static_cast<AnimationClipPlayable*>(AsBuiltAnimationPlayable(playable, kAnimationPlayableBuiltAsClip));
}
inline AnimationMixerPlayable* AnimationStateMachineMixerPlayable::AsRoleMixer(Playable* playable)
{
    return AsAnimationMixerPlayable(playable);
}
inline AnimationStateMachineMixerPlayable* AsAnimationStateMachineMixerPlayable(Playable* playable)
{
    return static_cast<AnimationStateMachineMixerPlayable*>(
        AsBuiltAnimationPlayable(playable, kAnimationPlayableBuiltAsStateMachineMixer));
}
