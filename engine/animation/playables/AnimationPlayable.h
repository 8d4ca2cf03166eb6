#pragma once
// The animation side of a playable graph: every node that produces animation is an
// AnimationPlayable. It allocates evaluation memory against the bindings of the Animator that
// consumes the pose, runs a motion pass and a pose pass over its inputs, and answers the tree
// walks (clips, clip events, controller and clip playables, asset users). AnimationPlayableOutput
// hands such a tree to an Animator (through AnimationOutputTarget until the component exists).
#include <cstdint>
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/PlayableOutput.h"
#include "engine/animation/kinemo/HumanPoseMask.h"
#include "engine/animation/kinemo/KinemoMemory.h"
#include "engine/animation/kinemo/MotionOutput.h"
#include "engine/core/containers/DynamicArray.h"

class Object;
class AnimationClip;
class AnimationClipPlayable;
class AnimatorControllerPlayable;
class AnimationPlayableOutput;
class ObjectUserList;
namespace kinemo
{
struct ValueArrayConstant;
struct ValueArray;
struct ClipValueBinding;
struct AvatarConstant;
} // namespace kinemo

// The node result record of the avatar core: values, mask, motion, human poses.
typedef kinemo::AnimationNodeResult AnimationNodeOutput;

// One clip the Animator bound: its value maps into the context's value arrays.
struct AnimationClipBindingEntry
{
    AnimationClip* clip = nullptr;
    const kinemo::ClipValueBinding* binding = nullptr;
    uint32_t valueCount = 0;
};

// A generic binding of the Animator's set that a clip curve drives; class `Animator` entries
// name controller parameters by their attribute hash.
struct AnimationGenericBindingEntry
{
    int32_t classID = 0;
    uint32_t attribute = 0;
    int32_t floatIndex = -1; // its slot in the float values
};

// Read-only, built by the Animator from its bindings.
struct AnimationBindingContext
{
    const kinemo::ValueArrayConstant* bindings = nullptr; // sizes every value array
    const kinemo::ValueArray* defaults = nullptr;
    const kinemo::AvatarConstant* avatar = nullptr;
    int32_t rootPositionIndex = -1;
    int32_t rootRotationIndex = -1;
    int32_t rootScaleIndex = -1;
    int32_t gravityWeightIndex = -1;
    uint32_t avatarRootPathHash = 0; // the human pose blends in a masked layer that keeps this path
    bool writesGenericRootMotion = false;
    bool isHuman = false;
    bool ikPass = false;
    bool hasBasePose = false;
    bool useEntryValueCount = false;
    const AnimationClipBindingEntry* clipBindings = nullptr;
    uint32_t clipBindingCount = 0;
    const AnimationGenericBindingEntry* genericBindings = nullptr;
    uint32_t genericBindingCount = 0;
    Object* animator = nullptr;
};

// Per call of a pass.
struct AnimationEvalInput
{
    bool writeTransformValues = true;
    bool motionToDelta = false;
    kinemo::HumanPoseMask humanMask = {0xFFFFFFFFu, 0xFFFFFFFFu, 63u};
    bool additive = false;
    const kinemo::ValueArray* defaultsOverride = nullptr;
    const AnimationNodeOutput* additiveReference = nullptr;
    float deltaTime = 0.0f;
    int32_t rootMotionSampleIndex = 0;
    bool applyGravity = false;
};

// Appended by CollectClipEvents for a clip whose effective weight is above zero.
struct AnimationClipEventRecord
{
    AnimationClip* clip = nullptr;
    float time = 0.0f;
    float previousTime = 0.0f;
    uint32_t stateInfo[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    int32_t clipInstanceID = 0;
    float weight = 0.0f;
    float speed = 0.0f;
    bool fireAtEnd = false;
};

// The values the context's defaults give for a pass (an override wins).
inline const kinemo::ValueArray* PassDefaults(const AnimationBindingContext& context, const AnimationEvalInput& input)
{
    return input.defaultsOverride != nullptr ? input.defaultsOverride : context.defaults;
}

// A node output for the context's bindings: a motion record when the tree needs root motion, the
// human poses of a human avatar.
AnimationNodeOutput* CreateAnimationNodeOutput(const AnimationBindingContext& context,
                                               kinemo::memory::Allocator& allocator);
void DestroyAnimationNodeOutput(AnimationNodeOutput* output, kinemo::memory::Allocator& allocator);

// Pass-through playables are skipped by every animation walk: the walk continues into their input
// of the same index.
void SetPlayablePassThrough(Playable& playable, bool value);
inline bool IsPlayablePassThrough(const Playable& playable)
{
    return (playable.flags & kPlayablePassThrough) != 0;
}

// What an animation playable is built as, so that the frame's walks find mixers and clips
// without a run-time type search (bits of AnimationPlayable::builtAs).
enum AnimationPlayableBuild : uint8_t
{
    kAnimationPlayableBuiltAsMixer = 1,
    kAnimationPlayableBuiltAsClip = 2,
    kAnimationPlayableBuiltAsStateMachineMixer = 4,
};

class AnimationPlayable : public Playable
{
public:
    AnimationPlayable();
    ~AnimationPlayable() override;

    // Set by the constructors of the classes named in AnimationPlayableBuild.
    uint8_t builtAs = 0;

    bool ConnectInput(Playable* source, int32_t index) override;
    void Cleanup() override;
    ScriptingClassPtr GetScriptingClass() override;
    bool IsOfType(ScriptingClassPtr klass) override;

    virtual void Prepare(const AnimationBindingContext& context);
    virtual void EvaluateMotion(const AnimationBindingContext& context, AnimationEvalInput& input,
                                AnimationNodeOutput& output);
    virtual void EvaluatePose(const AnimationBindingContext& context, AnimationEvalInput& input,
                              AnimationNodeOutput& output);
    virtual void CollectClips(dynamic_array<Object*>& list);
    virtual void SnapshotPoses(const AnimationBindingContext& context, AnimationNodeOutput& output);
    virtual void CollectClipEvents(dynamic_array<AnimationClipEventRecord>& list, float weight);
    virtual void CollectControllerPlayables(dynamic_array<AnimatorControllerPlayable*>& list);
    virtual void CollectClipPlayables(dynamic_array<AnimationClipPlayable*>& list);
    virtual void RegisterAssetUsers(ObjectUserList& users);
    virtual void AllocateEvaluationMemory(const AnimationBindingContext& context);
    virtual void ReleaseEvaluationMemory();
    // Whether this playable or one below it had its inputs changed (each walked once).
    bool HaveConnectionsChanged();
    virtual bool ContainsMotionToDelta();
    virtual Object* GetAsset();
    virtual void SetClipEventFlags(int32_t flags);

    // Sets memoryDirty and the tree root's subtreeDirty.
    void MarkDirty();
    // This playable and every one below it: their memory (clip bindings among it) is made again
    // before the next evaluation.
    void MarkTreeDirty();
    // The root of this playable's tree, or null (two outputs, a foreign parent kind, a cycle).
    AnimationPlayable* FindTreeRoot();
    // The animation playable reached at input `index` through pass-through playables; null for an
    // empty input or a playable of another kind.
    AnimationPlayable* GetAnimationInput(int32_t index) const;
    uint8_t BaseFrameSteps() const override;
    void SetAssetReference(int32_t instanceID);
    int32_t GetAssetReference() const { return assetReference; }

    kinemo::memory::KinemoAllocator allocator;
    bool inputsChanged = false;
    bool rebindRequested = false;
    bool memoryDirty = false;
    bool subtreeDirty = false;
    bool memoryAllocated = false;

protected:
    int32_t assetReference = 0;
};

// The playable as an animation playable when it is one (kind animation and a subclass).
inline AnimationPlayable* AsAnimationPlayable(Playable* playable)
{
    // Every playable of the animation kind that is not a plain Playable is built on this class.
    if (playable == nullptr || playable->kind != kPlayableKindAnimation || playable->IsPlainPlayable())
        return nullptr;
    return static_cast<AnimationPlayable*>(playable);
}

// The object model's counted instance-id references that keep a playable's asset alive; null
// until the scripting layer installs them (the id is then only remembered).
struct AnimationAssetReferenceHooks
{
    void (*retain)(int32_t instanceID) = nullptr;
    void (*release)(int32_t instanceID) = nullptr;
};
AnimationAssetReferenceHooks& GetAnimationAssetReferenceHooks();

// The managed classes of the animation playables, filled by the scripting layer (null until then).
struct AnimationPlayableScriptingClasses
{
    ScriptingClassPtr animationPlayable = nullptr;
    ScriptingClassPtr clipPlayable = nullptr;
    ScriptingClassPtr mixerPlayable = nullptr;
    ScriptingClassPtr layerMixerPlayable = nullptr;
    ScriptingClassPtr offsetPlayable = nullptr;
    ScriptingClassPtr posePlayable = nullptr;
    ScriptingClassPtr motionToDeltaPlayable = nullptr;
    ScriptingClassPtr controllerPlayable = nullptr;
    ScriptingClassPtr playableOutput = nullptr;
};
AnimationPlayableScriptingClasses& GetAnimationPlayableScriptingClasses();

// Allocates a playable (label Director, as the graph frees it) and adds it to the graph.
template <typename T, typename... Args>
T* CreateAnimationPlayable(PlayableGraph* graph, Args&&... args);

// ---- preparation and evaluation of a tree (what the Animator does per bound output) ----------

// Re-allocates the memory of every playable that is dirty or has none; false (nothing done) for
// a tree that contains a cycle.
bool PrepareAnimationTree(AnimationPlayable& root, const AnimationBindingContext& context);
// Whether no input path below `root` leads back into itself (a script may wire one). The
// evaluation and collection calls walk a tree by recursion: a cyclic one must not reach them.
bool AnimationTreeIsAcyclic(AnimationPlayable& root);
// The motion pass then the pose pass on the root.
void EvaluateAnimationTree(AnimationPlayable& root, const AnimationBindingContext& context,
                           AnimationEvalInput& input, AnimationNodeOutput& output);

// ---- the Animator's side of an output ----------------------------------------------------------

enum AnimatorUpdateModeForOutputs : int32_t
{
    kAnimatorUpdateNormal = 0,
    kAnimatorUpdateAnimatePhysics = 1,
    kAnimatorUpdateUnscaledTime = 2,
};

class AnimationOutputTarget
{
public:
    virtual ~AnimationOutputTarget() = default;
    virtual void AddBoundOutput(AnimationPlayableOutput* output) = 0;
    virtual void RemoveBoundOutput(AnimationPlayableOutput* output) = 0;
    virtual void OnOutputConnectionsChanged(AnimationPlayableOutput* output) = 0;
    virtual int32_t GetUpdateMode() const = 0;
};

// The Animator's phase callbacks and the world-playing query; null until the Animator module
// fills them (the outputs then ask for nothing).
struct AnimationOutputCallbacks
{
    PlayableOutputBatchCallback prepare = nullptr;
    PlayableOutputBatchCallback evaluate = nullptr;
    bool (*isWorldPlaying)() = nullptr;
};
AnimationOutputCallbacks& GetAnimationOutputCallbacks();

class AnimationPlayableOutput : public PlayableOutput
{
public:
    AnimationPlayableOutput(PlayableGraph* graph, uint32_t nameHash);
    ~AnimationPlayableOutput() override;

    void Cleanup() override;
    ScriptingClassPtr GetScriptingType() override;
    bool IsOfType(ScriptingClassPtr klass) override;
    int32_t GetOutputType() override { return kPlayableOutputAnimation; }
    void CollectPhaseCallbacks(dynamic_array<PlayableOutputPhaseCallback>& list) override;
    bool SetSourcePlayable(Playable* playable) override;
    void SetSourceInputPort(int32_t port) override;
    void PostEvaluate() override {}
    // The query the Animator asks before processing an output.
    bool IsHandledElsewhere() const { return false; }

    void OnTargetDestroyed(AnimationOutputTarget* animator);
    void OnSourceConnectionsChanged();
    AnimationOutputTarget* GetTarget() const { return animatorTarget; }
    void SetTarget(AnimationOutputTarget* animator);
    // The first animation playable below the source along the port (the source itself for -1).
    AnimationPlayable* GetEvaluationRoot() const;
    // HaveConnectionsChanged of the evaluation root (false without one).
    bool HaveConnectionsChanged() const;

private:
    void Unbind();
    void Bind();
    AnimationOutputTarget* animatorTarget = nullptr;
};

// Allocates the output (label Director) and links it at the end of the graph's outputs.
AnimationPlayableOutput* CreateAnimationOutput(PlayableGraph* graph, const char* name);

#include "engine/animation/director/PlayableGraph.h"
#include "engine/core/memory/MemoryMacros.h"

template <typename T, typename... Args>
T* CreateAnimationPlayable(PlayableGraph* graph, Args&&... args)
{
    T* playable = QUARN_NEW_ALIGNED(T, kMemDirector, 16)(static_cast<Args&&>(args)...);
    if (graph != nullptr)
        graph->AddPlayable(playable);
    return playable;
}
