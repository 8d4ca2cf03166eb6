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
#include "engine/animation/playables/AnimationPlayable.h"
#include "engine/core/containers/DynamicArray.h"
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

// The change-notification link of the Animator into its avatar's user list.
typedef ObjectUserPointer ObjectUserListReference;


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

struct SkeletonBindings
{
    uint32_t nodeCount = 0;
    dynamic_array<Transform*> transforms{kMemAnimation}; // one per node, null when unbound
    uint32_t flags = 0;                                  // 1 | 2 once some node was bound
    // Without a transform hierarchy: the exposed {transform, node} pairs.
    struct Exposed
    {
        Transform* transform;
        int32_t node;
    };
    dynamic_array<Exposed> exposed{kMemAnimation};
};

struct TransformBindingEntry
{
    Transform* transform = nullptr;
    uint32_t kind = 0;     // 1 position, 2 rotation, 3 scale
    int32_t valueIndex = -1; // slot in the value array of that kind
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
};

struct AvatarEvaluationSet
{
    kinemo::AvatarConstant* avatarConstant = nullptr;
    bool ownsAvatarConstant = false;
    bool initialised = false;
    // The evaluation output: values of the bound set and root motion.
    AnimationNodeOutput* output = nullptr;
    // The root's world pose (position, rotation, scale) as the passes see it.
    kinemo::math::xform rootPose = kinemo::math::IdentityXform();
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
    bool IsInitialised() const;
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

    // ---- fields
    AnimationBindingContext bindingContext;
    bool allMotionToDelta = false;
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
// The bone mapping of the module interface (false for Animators with a transform hierarchy).
bool AnimatorMapBonesToSkeleton(Animator& animator, const int32_t* hashes, int32_t count, uint16_t* out);
