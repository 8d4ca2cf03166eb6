#pragma once
// The Animator component: animates its game object's transform hierarchy from a runtime animator
// controller and an optional avatar. It owns one playable graph with the output "AnimatorOuput"
// whose source is the controller playable; every animation output bound to it (its own and those
// of other graphs) is prepared and evaluated by the two batch steps of AnimatorUpdate.cpp, which
// run the passes on job workers and write the pose back to transforms and properties.
#include <cstdint>
#include "engine/animation/director/PlayableHandle.h"
#include "engine/animation/kinemo/KinemoMath.h"
#include "engine/animation/kinemo/KinemoMemory.h"
#include "engine/animation/kinemo/RuntimeMemory.h"
#include "engine/animation/playables/AnimationPlayable.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/object/transform/TransformHierarchy.h"
#include "engine/scripting/ScriptingTypes.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Behaviour.h"
#include "engine/object/RootMotionData.h"
#include "engine/player/jobs/JobTypes.h"
#include "engine/player/services/ObjectUserList.h"

class Avatar;
class RuntimeAnimatorController;
class AnimatorControllerPlayable;
class Transform;
class PlayableGraph;
class AnimationClip;
class GameObject;
struct AnimationSetBindings;
struct BoundProperty;
namespace kinemo
{
struct AvatarConstant;
struct ValueArray;
struct ValueArrayConstant;
namespace skeleton
{
struct SkeletonPose;
}
} // namespace kinemo


enum AnimatorStateFlags : uint32_t
{
    kAnimatorInRootMotion = 0x2,
    kAnimatorInIK = 0x4,
    kAnimatorFiringEvents = 0x8,
    kAnimatorWritingBack = 0x10,
    kAnimatorSampling = 0x20,
    kAnimatorGlobalRebind = 0x40,
};

enum AnimatorCullingMode : int32_t
{
    kCullingAlwaysAnimate = 0,
    kCullingUpdateTransforms = 1,
    kCullingCompletely = 2,
};

// Parameter results beyond the controller playable's codes.
const uint32_t kAnimatorParameterNoController = 0;
const uint32_t kAnimatorParameterNoOutput = 64;

// `transform` while `instanceID` (its id when bound) still names it, else null: a bone destroyed
// after the binding (the Animator does not rebind then). Instance ids are never given again, so a
// Transform made at a destroyed one's address is not taken for it. Main thread: it reads the
// instance id map.
Transform* LiveBoundTransform(Transform* transform, int32_t instanceID);

struct SkeletonBindings
{
    uint32_t nodeCount = 0;
    dynamic_array<Transform*> transforms{kMemAnimation}; // one per node, null when unbound
    dynamic_array<int32_t> transformIDs{kMemAnimation};  // their instance ids when bound
    uint32_t flags = 0;                                  // 1 | 2 once some node was bound
    // Without a transform hierarchy: the exposed {transform, node} pairs.
    struct Exposed
    {
        Transform* transform;
        int32_t node;
        int32_t transformID;
    };
    dynamic_array<Exposed> exposed{kMemAnimation};
    // The placement count when the exposed transforms were last checked for destroyed ones (the
    // write-back jobs, on other threads, then write only live ones).
    uint64_t exposedEpoch = ~uint64_t(0);
    // The node's bound transform unless it was destroyed since (main thread).
    Transform* LiveNode(uint32_t node) const
    {
        return node < transforms.size() && node < transformIDs.size() ? LiveBoundTransform(transforms[node], transformIDs[node])
                                                                      : nullptr;
    }
};

struct TransformBindingEntry
{
    Transform* transform = nullptr;
    // The transform's instance id when bound: the write-back finds a destroyed bone by it.
    int32_t transformID = 0;
    // `transform` while its id still names it; null once the bone was destroyed (the Animator does
    // not rebind then). Main thread: it reads the instance id map.
    Transform* LiveTransform() const;
    uint32_t kind = 0;     // 1 position, 2 rotation, 3 scale
    int32_t valueIndex = -1; // slot in the value array of that kind
    // The avatar skeleton's node of the binding's path, found at the first write-back without a
    // hierarchy (-2: not looked up yet, -1: none); the entries are rebuilt with the bindings.
    mutable int32_t skeletonNode = -2;
};

struct AnimatorGenericBindings
{
    dynamic_array<TransformBindingEntry> transforms{kMemAnimation};
    int32_t rootPositionIndex = -1;
    int32_t rootRotationIndex = -1;
    int32_t rootScaleIndex = -1;
    uint32_t changeFlags = 0; // 3: position or rotation bindings, 11: also scale
    dynamic_array<BoundProperty*> floats{kMemAnimation};  // per float value (null when unbound)
    dynamic_array<BoundProperty*> objects{kMemAnimation}; // per object value
    dynamic_array<AnimationGenericBindingEntry> genericEntries{kMemAnimation};
    dynamic_array<AnimationClipBindingEntry> clipEntries{kMemAnimation};
    kinemo::ValueArray* defaults = nullptr;
    bool allBound = true;
    // The write-back's {hierarchy, node} of each entry's transform (no hierarchy: none), kept
    // while the process's placement count is `accessEpoch`: the frame's write-back then reads
    // the bindings and the hierarchies' nodes, not every bone's Transform object.
    mutable dynamic_array<TransformAccess> accesses{kMemAnimation};
    mutable uint64_t accessEpoch = ~uint64_t(0);
    // The block of the Animator's own transform when every access names it (else null): the
    // accesses then stay good past a change of the count while that block's stamp is not past
    // `accessEpoch` (a transform moved elsewhere in the process leaves this rig's alone).
    mutable TransformHierarchy* accessBlock = nullptr;
};

// The avatar workspace of an evaluation set: the avatar memory the passes carry from frame to
// frame (the root's world pose in m_AvatarX, the feet, the feet pivot and its weight, the first
// evaluation) and what the recorder saves and restores as one block (flat: its copy image is
// the record itself).
struct alignas(16) AnimatorWorkspace : kinemo::AvatarMemory
{
    AnimatorWorkspace() { m_PivotWeight = 0.5f; }
};

// The per-frame target record of the human passes (delta time, avatar target kind 0 root, 1 body,
// 2-5 goals 0-3, target normalized time, feet pivot and foot stabilisation).
struct AnimatorTargetRecord
{
    float deltaTime = 0.0f;
    uint32_t avatarTarget = 0;
    float targetNormalizedTime = 0.0f;
    float feetPivotActive = 0.0f;
    bool stabilizeFeet = false;
    bool layersAffectMassCenter = false;
};

// A target-matching request (start time -1: none).
struct MatchTargetState
{
    Vector3f position{0, 0, 0};
    Quaternionf rotation{0, 0, 0, 1};
    Vector3f positionWeight{1, 1, 1};
    float rotationWeight = 0.0f;
    float startTime = -1.0f;
    int32_t stateHash = -1;
    bool interrupted = false;
    bool completeMatch = false;
};

class AvatarPlayback;

// A human bone's local rotation set by a script for the coming human pass.
struct BoneRotationOverride
{
    int32_t node; // human skeleton node
    Quaternionf rotation;
};

struct AvatarEvaluationSet
{
    // The workspace block (allocated with the set) and its image size once made contiguous.
    AnimatorWorkspace* workspace = nullptr;
    size_t workspaceBlockSize = 0;
    AnimatorWorkspace fallbackWorkspace;
    kinemo::math::xform& RootPose() { return workspace != nullptr ? workspace->m_AvatarX : fallbackWorkspace.m_AvatarX; }
    const kinemo::math::xform& RootPose() const
    {
        return workspace != nullptr ? workspace->m_AvatarX : fallbackWorkspace.m_AvatarX;
    }
    AnimatorTargetRecord target;
    float pivotWeight = 0.0f; // of the human pose data (feet pivot blend)
    kinemo::AvatarConstant* avatarConstant = nullptr;
    bool ownsAvatarConstant = false;
    bool initialised = false;
    // The evaluation output: values of the bound set and root motion.
    AnimationNodeOutput* output = nullptr;
    float deltaTime = 0.0f;
    bool linearVelocityBlending = false;
    bool refreshWhileCulled = false;
    bool poseWritten = false;
    bool firstPass = false;
    bool solveNeeded = false;
    bool writeBackPending = false;
    SkeletonBindings skeleton;
    kinemo::skeleton::SkeletonPose* globalPose = nullptr; // without a transform hierarchy
    AnimatorGenericBindings* genericBindings = nullptr;
    AnimationSetBindings* setBindings = nullptr;
    bool ownsSetBindings = false;
    JobFence poseReaders;
};

struct BoundOutput
{
    PlayableOutputHandle output;
    PlayableHandle source;
    int32_t port = 0;
};

class Animator : public Behaviour, public AnimationOutputTarget
{
public:
    explicit Animator(MemLabelId label);
    ~Animator() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override {}
    void Reset() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    void AddToManager() override;
    void RemoveFromManager() override;
    void ApplyUpdatePhase();
    void SetUpdateMode(int32_t mode);
    const dynamic_array<int32_t>* GetBehaviourInstances() const;

    // ---- AnimationOutputTarget
    void AddBoundOutput(AnimationPlayableOutput* output) override;
    void RemoveBoundOutput(AnimationPlayableOutput* output) override;
    void OnOutputConnectionsChanged(AnimationPlayableOutput* output) override;
    int32_t GetUpdateMode() const override { return m_UpdateMode; }

    // ---- life cycle and binding
    void Rebind(bool destroyControllerPlayable);
    void BindAll();
    void ClearBindings();
    void ClearGenericBindings();
    void BindGenericCurves();
    void UpdateBindingContext();
    void PrepareBoundPlayables();
    void RestoreBoundValues();
    // Inline: the frame's jobs ask it of every Animator several times.
    bool IsInitialised() const { return evaluationSet.initialised && evaluationSet.genericBindings != nullptr; }
    bool EnsureInitialised();
    void CreateGraph();
    void CreateControllerPlayable();
    void DestroyControllerPlayable();
    void RebuildControllerPlayableList();
    void OnOverrideClipsChanged();
    Transform* FindAvatarRoot();
    void SetRuntimeAnimatorController(RuntimeAnimatorController* controller);
    RuntimeAnimatorController* GetRuntimeAnimatorController() const;
    void SetAvatar(Avatar* avatar);
    Avatar* GetAvatar() const;
    void ConnectOwnUsers(ObjectUserList& list) { ownUsers.Connect(list); }
    AnimationPlayable* ResolveSource(const BoundOutput& bound) const;
    // Whether every weighted source's tree holds a motion-to-delta playable (false without
    // bindings); walked when asked, not every frame.
    bool AllSourcesMotionToDelta() const;

    // ---- culling (AnimatorUpdate.cpp)
    void SetupCulling();
    void SetVisible(bool visible);
    void NotifyOutputsCulling();
    void SetCullingMode(int32_t mode);
    bool IsVisible() const { return visible; }
    static void RendererVisibilityCallback(void* userData, void* sender, int eventCode);

    // ---- root motion (AnimatorUpdate.cpp)
    void ApplyBuiltinRootMotion();
    void MoveTransformToRoot();
    void WriteRootBindings(bool skipPositionRotation);
    void OnAnimatorIK(int32_t layer);
    // Scripting Update: one manual evaluation of the own graph then both steps, forced.
    void ManualUpdate(float delta);

    // ---- parameters (Part of the scripting surface)
    uint32_t SetFloat(uint32_t id, float value);
    uint32_t SetFloatDamped(uint32_t id, float value, float dampTime, float deltaTime);
    uint32_t SetInteger(uint32_t id, int32_t value);
    uint32_t SetBool(uint32_t id, bool value);
    uint32_t SetTrigger(uint32_t id);
    uint32_t ResetTrigger(uint32_t id);
    uint32_t GetFloat(uint32_t id, float& value) const;
    uint32_t GetInteger(uint32_t id, int32_t& value) const;
    uint32_t GetBool(uint32_t id, bool& value) const;
    uint32_t IsParameterControlledByCurve(uint32_t id) const;

    // ---- behaviour messages (mask: 7 enter/update/exit, 8 move, 16 IK)
    bool SendStateMachineBehaviourMessages(uint32_t mask);

    // ---- skinning
    // The global skeleton pose for skinning and the node's global rotation; `release` is set
    // when the pose was made for the caller (free it with ReleaseSkinningPose).
    kinemo::skeleton::SkeletonPose* GetSkinningPose(int32_t node, kinemo::math::float4& rotation, bool& release);
    static void ReleaseSkinningPose(kinemo::skeleton::SkeletonPose* pose);
    JobFence& GetPoseReaders() { return evaluationSet.poseReaders; }
    bool HasTransformHierarchy() const { return m_HasTransformHierarchy; }

    static int32_t StringToHash(const char* name);

    // ---- queries and controls (AnimatorQueries.cpp)
    // Ready: the evaluation set is initialised; human-ready: also a human with skeleton nodes.
    bool IsReady() const { return IsInitialised(); }
    bool IsHumanReady() const;
    Vector3f GetDeltaPosition() const { return deltaPosition; }
    Quaternionf GetDeltaRotation() const { return deltaRotation; }
    Vector3f GetVelocity() const { return velocity; }
    Vector3f GetAngularVelocity() const { return angularVelocity; }
    Vector3f GetPivotPosition() const { return pivotPosition; }
    Vector3f GetTargetPosition() const { return targetPosition; }
    Quaternionf GetTargetRotation() const;
    Vector3f GetRootPosition() const;
    void SetRootPosition(const Vector3f& position);
    Quaternionf GetRootRotation() const;
    void SetRootRotation(const Quaternionf& rotation);
    Vector3f GetBodyPosition() const;
    void SetBodyPosition(const Vector3f& position);
    Quaternionf GetBodyRotation() const;
    void SetBodyRotation(const Quaternionf& rotation);
    float GetGravityWeight() const;
    bool IsInIKPass() const { return (stateFlags & kAnimatorInIK) != 0; }
    bool GetLayersAffectMassCenter() const;
    void SetLayersAffectMassCenter(bool value);
    bool IsOptimizable() const;
    bool IsHuman() const;
    bool HasRootMotion() const;
    float GetHumanScale() const;
    bool HasBoundPlayables() const { return !boundOutputs.empty(); }
    void SetApplyRootMotion(bool value);
    void SetLinearVelocityBlending(bool value);
    float GetSpeed() const { return speed; }
    int32_t GetLayerCount() const;
    core::string GetLayerName(int32_t layer) const;
    int32_t GetLayerIndex(const char* name) const;
    float GetLayerWeight(int32_t layer) const;
    void SetLayerWeight(int32_t layer, float weight);
    dynamic_array<AnimatorControllerParameter> GetParametersArray() const;
    bool IsInTransition(int32_t layer) const;
    int32_t GetAnimatorClipInfoCount(int32_t layer, bool current) const;
    void GetAnimatorClipInfo(int32_t layer, bool current, dynamic_array<AnimatorClipInfo>& list) const;
    bool GetAnimatorStateInfo(int32_t layer, int32_t slot, AnimatorStateInfo& info) const;
    bool GetAnimatorTransitionInfo(int32_t layer, AnimatorTransitionInfo& info) const;
    bool HasState(int32_t layer, uint32_t stateID) const;
    void Play(uint32_t stateID, int32_t layer, float normalizedTime);
    void PlayInFixedTime(uint32_t stateID, int32_t layer, float fixedTime);
    void CrossFade(uint32_t stateID, float duration, int32_t layer, float normalizedTime, float transitionTime);
    void CrossFadeInFixedTime(uint32_t stateID, float duration, int32_t layer, float fixedTime, float transitionTime);
    void MatchTarget(const Vector3f& position, const Quaternionf& rotation, int32_t targetKind,
                     const Vector3f& positionWeight, float rotationWeight, float startNormalizedTime,
                     float targetNormalizedTime);
    void InterruptMatchTarget(bool completeMatch);
    bool IsMatchingTarget() const { return match.startTime >= 0.0f; }
    bool IsStillInMatchState() const;
    // By the internal human bone id (0-24 body, 25-39 left hand, 40-54 right hand).
    Transform* GetBoneTransform(int32_t humanBoneId) const;
    // The avatar skeleton node of a human bone id, -1 when none.
    int32_t HumanBoneToAvatarNode(int32_t humanBoneId) const;
    dynamic_array<int32_t> GetBehaviours(ScriptingClassPtr klass);
    dynamic_array<int32_t> GetBehavioursByKey(uint32_t fullPathHash, int32_t layer) const;

    // ---- IK goals, look-at, bones and target matching (AnimatorIK.cpp)
    Vector3f GetIKPosition(int32_t goal) const;
    void SetIKPosition(int32_t goal, const Vector3f& position);
    Quaternionf GetIKRotation(int32_t goal) const;
    void SetIKRotation(int32_t goal, const Quaternionf& rotation);
    float GetIKPositionWeight(int32_t goal) const;
    void SetIKPositionWeight(int32_t goal, float weight);
    float GetIKRotationWeight(int32_t goal) const;
    void SetIKRotationWeight(int32_t goal, float weight);
    Vector3f GetIKHintPosition(int32_t hint) const;
    void SetIKHintPosition(int32_t hint, const Vector3f& position);
    float GetIKHintPositionWeight(int32_t hint) const;
    void SetIKHintPositionWeight(int32_t hint, float weight);
    void SetLookAtPosition(const Vector3f& position);
    // Body, head and eyes by the overall weight; the clamp as given.
    void SetLookAtWeight(float weight, float body, float head, float eyes, float clamp);
    kinemo::math::float4 GetLookAtWeights() const;
    // By the scripting bone index (upper chest last, 54).
    void SetBoneLocalRotation(int32_t scriptingBoneIndex, const Quaternionf& rotation);
    Transform* GetBoneTransformByScriptingIndex(int32_t scriptingBoneIndex) const;
    float GetPivotWeight() const;
    float GetFeetPivotActive() const;
    void SetFeetPivotActive(float value);
    bool GetStabilizeFeet() const;
    void SetStabilizeFeet(bool value);
    float GetLeftFeetBottomHeight() const;
    float GetRightFeetBottomHeight() const;
    void SetTarget(int32_t avatarTarget, float targetNormalizedTime);
    void SetSpeed(float value);
    // The per-frame target-matching step (before the controller playable is stepped).
    void TargetMatchingStep(float deltaTime);
    // The human passes after the IK messages: the human pose retargeted onto the skeleton, the
    // look-at and limb goals solved and the skeleton written to its bound transforms.
    void SolveHumanPose();
    // A global pose of the human skeleton (avatar space) onto the bound bones, under `root`.
    void WriteHumanSkeleton(const kinemo::skeleton::SkeletonPose& global, const kinemo::math::xform& root);

    // ---- recording and playback (AnimatorRecorder.cpp)
    void StartRecording(int32_t frameCount);
    void StopRecording();
    void StartPlayback();
    void StopPlayback();
    float GetPlaybackTime() const;
    void SetPlaybackTime(float time);
    float GetRecorderStartTime() const;
    float GetRecorderStopTime() const;
    int32_t GetRecorderMode() const { return recorderMode; }
    void MakeStateContiguous();
    void RecordFrame(float deltaTime);
    void PlaybackAt(float time);
    AvatarPlayback* GetRecorder() const { return recorder; }

    // ---- sampling one clip (AnimatorSampling.cpp)
    bool SampleWithAnimator(AnimationClip& clip, float time);

    // ---- fields
    AnimationBindingContext bindingContext;
    // The Animator's job in the step list being collected, valid while the stamp is that list's.
    void* collectJob = nullptr;
    uint64_t collectStamp = 0;
    Animator* bindingContextOwner = nullptr;
    dynamic_array<BoundOutput> boundOutputs{kMemAnimation};
    bool visible = true;
    int32_t m_CullingMode = 0;
    int32_t m_UpdateMode = 0;
    uint32_t stateFlags = 0;
    PPtr<Avatar> m_Avatar;
    PPtr<RuntimeAnimatorController> m_Controller;
    kinemo::memory::KinemoAllocator allocator{kMemAnimation};
    AvatarEvaluationSet evaluationSet;
    Vector3f deltaPosition{0, 0, 0};
    Quaternionf deltaRotation{0, 0, 0, 1};
    Vector3f velocity{0, 0, 0};
    Vector3f angularVelocity{0, 0, 0};
    Vector3f pivotPosition{0, 0, 0};
    Vector3f targetPosition{0, 0, 0};
    Quaternionf targetRotation{0, 0, 0, 1};
    bool m_ApplyRootMotion = false;
    bool m_LinearVelocityBlending = false;
    float speed = 1.0f;
    bool logWarnings = true;
    bool fireEvents = true;
    bool hasStateMachineBehaviours = false;
    dynamic_array<AnimatorControllerPlayable*> controllerPlayables{kMemAnimation};
    int32_t maxLayerCount = 0;
    dynamic_array<int32_t> watchedRenderers{kMemAnimation};
    dynamic_array<int32_t> animatedRenderers{kMemAnimation};
    ObjectUserListReference avatarReference;
    ObjectUserList clipUsers;
    ObjectUserList controllerUsers;
    ObjectUserList ownUsers;
    bool m_AllowConstantClipSamplingOptimization = true;
    bool m_HasTransformHierarchy = true;
    dynamic_array<Object*> clips{kMemAnimation};
    AnimatorControllerPlayable* controllerPlayable = nullptr;
    PlayableGraphHandle graph = PlayableGraphHandle::Null();
    PlayableOutputHandle output = PlayableOutputHandle::Null();
    MatchTargetState match;
    dynamic_array<BoneRotationOverride> boneOverrides{kMemAnimation};
    AvatarPlayback* recorder = nullptr;
    int32_t recorderMode = 0; // 0 none, 1 playback, 2 record
    float playbackRemainder = 0.0f;
    float playbackTime = 0.0f;
    // Clip events collected by the prepare step's job (fired on the main thread).
    dynamic_array<AnimationClipEventRecord> pendingEvents{kMemAnimation};

private:
    void BuildEvaluationSet(kinemo::AvatarConstant* constant);
    void ReleaseEvaluationSet();
    void BindSkeleton(Transform& root);
    void BindExposedTransforms(Transform& root);
    PlayableGraph* ResolveGraph() const;
    AnimationPlayableOutput* ResolveOwnOutput() const;
    void ReportParameterFailure(uint32_t code, uint32_t id) const;
    template <typename F>
    uint32_t FanOut(F&& step);
};

// The Animator class, its messages, the batch steps of the animation outputs, the module
// interface's Animator slots and the skinned mesh renderer's hooks. Harmless to run twice.
void InitializeAnimatorModule();
void CleanupAnimatorModule();
void RegisterAnimatorClass();
struct ModuleCallbacks;
// The module's entry in the client's module list (after the animation module's).
void RegisterAnimatorModule(ModuleCallbacks& callbacks);
// The global rebind (every live Animator rebinds at once): what the engine-wide list runs.
void RebindAllAnimators();

// The batch steps of the animation outputs (Part of the director manager's phases).
void AnimatorPrepareStep(const dynamic_array<PlayableOutput*>& outputs);
void AnimatorEvaluateStep(const dynamic_array<PlayableOutput*>& outputs);
void UpdateAnimators(const dynamic_array<PlayableOutput*>& outputs, bool prepare, bool evaluate, bool forced);
// Whether anything after the prepare step reads the motion pass's results (root motion, a human
// pose, IK, a bound root transform); an Animator whose only source is its own controller skips
// the pass otherwise.
bool AnimatorPoseNeedsMotionPass(const Animator& animator);
// Test seam: every Animator runs its motion pass (as before the pass could be skipped).
void SetAnimatorMotionPassForced(bool forced);
// The bone mapping of the module interface (false for Animators with a transform hierarchy).
bool AnimatorMapBonesToSkeleton(Animator& animator, const int32_t* hashes, int32_t count, uint16_t* out);

// Scripting bone order (upper chest last) to the internal order (upper chest at 9); -1 outside
// 0-54.
int32_t HumanBoneIndexFromScripting(int32_t scriptingIndex);
// The clip sampled onto a game object: through its Animator when that can, else the clip's
// curves written directly (time wrapped by the clip's wrap mode).
// (The audio module owns the name SampleClip for its clip class.)
void SampleClipOnGameObject(GameObject& gameObject, AnimationClip& clip, int32_t wrapMode, float time);
// The start and target times of a match requested at `normalizedTime` of the current state:
// within this loop when the start is still ahead, starting now when the window is open, else one
// loop on. False when a state that does not loop could not reach the target any more.
bool MatchTargetTimes(float normalizedTime, float startNormalizedTime, float targetNormalizedTime, bool loops,
                      float& start, float& target);
