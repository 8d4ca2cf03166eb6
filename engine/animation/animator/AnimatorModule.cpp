// The Animator's module start-up: its class, its message callbacks, the batch steps of the
// animation outputs, the module interface's Animator slots (bone mapping, pose fence) and the
// skinned mesh renderer's Animator hooks.
#include "engine/animation/animator/Animator.h"
#include "engine/animation/animator/bindings/StateMachineBehaviourBindings.h"

#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/module/KinemoAnimation.h"
#include "engine/animation/module/SkinPoseJob.h"
#include "engine/animation/rorarur/Avatar.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/Object.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"

namespace animatormodule_detail
{
bool g_Initialised = false;

void InitializeLate()
{
}

void OnModifyController(void* receiver, int, MessageData&)
{
    Animator& a = *static_cast<Animator*>(receiver);
    a.ClearBindings();
    a.DestroyControllerPlayable();
}

void OnModifyOverrideClip(void* receiver, int, MessageData&)
{
    static_cast<Animator*>(receiver)->OnOverrideClipsChanged();
}

void OnModifyMotion(void* receiver, int, MessageData&)
{
    Animator& a = *static_cast<Animator*>(receiver);
    a.ClearBindings();
    a.ownUsers.SendMessage(Messages::kOnDidDeleteMotion);
}

void OnModifyAvatar(void* receiver, int, MessageData&)
{
    static_cast<Animator*>(receiver)->ClearBindings();
}

void OnAddComponent(void* receiver, int, MessageData& data)
{
    Object* component = data.GetPointer<Object>();
    if (component != nullptr && dynamic_cast<Renderer*>(component) != nullptr)
        static_cast<Animator*>(receiver)->SetupCulling();
}

bool WorldPlaying()
{
    return IsWorldPlayingThisFrame();
}

JobFence* AnimatorFence(Animator& animator)
{
    return &animator.GetPoseReaders();
}

Animator* FindAnimator(GameObject& gameObject)
{
    for (Transform* t = &gameObject.GetTransform(); t != nullptr; t = t->GetParent())
        if (t->GetGameObjectPtr() != nullptr)
            if (Animator* a = t->GetGameObject().QueryComponent<Animator>())
                return a;
    return nullptr;
}

GameObject* AnimatorGameObject(Animator& animator)
{
    return animator.GetGameObjectPtr();
}

// The skinning pose of an Animator as node matrices (64 bytes each) for the skin pose job.
struct SkinningPoseToken
{
    kinemo::skeleton::SkeletonPose* pose = nullptr;
    bool release = false;
    kinemo::skeleton::SkeletonMatrixPose* matrices = nullptr;
};

bool AcquireSkinningPose(Animator& animator, const float** matrices, int32_t* nodeCount, float rootRotation[4],
                         void** token)
{
    kinemo::math::float4 rotation = kinemo::math::MakeFloat4(0, 0, 0, 1);
    bool release = false;
    kinemo::skeleton::SkeletonPose* pose = animator.GetSkinningPose(0, rotation, release);
    const kinemo::AvatarConstant* constant = animator.evaluationSet.avatarConstant;
    if (pose == nullptr || constant == nullptr || constant->m_AvatarSkeleton.Get() == nullptr)
    {
        if (release)
            Animator::ReleaseSkinningPose(pose);
        return false;
    }
    kinemo::memory::KinemoAllocator temp(kMemTempJobAlloc);
    SkinningPoseToken* record = new (temp.Allocate(sizeof(SkinningPoseToken), 16)) SkinningPoseToken();
    record->pose = pose;
    record->release = release;
    record->matrices = kinemo::skeleton::CreateSkeletonMatrixPose(*constant->m_AvatarSkeleton, temp);
    kinemo::skeleton::SkeletonPoseToMatrices(*pose, *record->matrices);
    *matrices = &record->matrices->m_X[0].m_Col[0].x;
    *nodeCount = int32_t(record->matrices->m_Count);
    rootRotation[0] = rotation.x;
    rootRotation[1] = rotation.y;
    rootRotation[2] = rotation.z;
    rootRotation[3] = rotation.w;
    *token = record;
    return true;
}

void ReleaseSkinningPoseToken(void* token)
{
    SkinningPoseToken* record = static_cast<SkinningPoseToken*>(token);
    if (record == nullptr)
        return;
    kinemo::memory::KinemoAllocator temp(kMemTempJobAlloc);
    if (record->release)
        Animator::ReleaseSkinningPose(record->pose);
    kinemo::skeleton::DestroySkeletonMatrixPose(record->matrices, temp);
    temp.Deallocate(record);
}

bool SkeletonIndexFromHash(Animator& animator, uint32_t hash, int32_t& index)
{
    uint16_t out = 0xFFFF;
    const int32_t hashes[1] = {int32_t(hash)};
    if (!AnimatorMapBonesToSkeleton(animator, hashes, 1, &out))
        return false;
    index = out;
    return true;
}
// The script domain's clean-up list (the property binding cache clears its script tables there).
const int kAnimatorRebindCallbacks = 1;
} // namespace animatormodule_detail

bool AnimatorMapBonesToSkeleton(Animator& animator, const int32_t* hashes, int32_t count, uint16_t* out)
{
    if (animator.HasTransformHierarchy())
        return false;
    if (!animator.IsInitialised())
        animator.BindAll();
    const kinemo::AvatarConstant* constant = animator.evaluationSet.avatarConstant;
    const kinemo::skeleton::Skeleton* skeleton = constant != nullptr ? constant->m_AvatarSkeleton.Get() : nullptr;
    if (skeleton == nullptr)
        return false;
    if (count <= 0)
        return true;
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t node = kinemo::skeleton::FindSkeletonNode(*skeleton, uint32_t(hashes[i]));
        // Indices are stored in 16 bits: a node past 65534 cannot be named and counts as missing.
        const bool found = node >= 0 && node < 0xFFFF;
        out[i] = found ? uint16_t(node) : uint16_t(0xFFFF);
        if (found)
            continue;
        Avatar* avatar = animator.GetAvatar();
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, avatar != nullptr ? avatar->GetInstanceID() : 0,
                            "The input bones do not match the skeleton of the Avatar(%s).\nPlease check if the Avatar "
                            "is generated in optimized mode, or if the Avatar is valid for the attached "
                            "SkinnedMeshRenderer.",
                            avatar != nullptr ? avatar->GetName() : "NULL");
        return false;
    }
    return true;
}

void RebindAllAnimators()
{
    ObjectArray animators(kMemTempAlloc);
    FindObjectsOfType(TypeOf<Animator>(), animators, false);
    for (Object* object : animators)
    {
        Animator& a = *static_cast<Animator*>(object);
        a.stateFlags |= kAnimatorGlobalRebind;
        a.Rebind(false);
        a.stateFlags &= ~uint32_t(kAnimatorGlobalRebind);
    }
}

void InitializeAnimatorModule()
{
    namespace d = animatormodule_detail;
    if (d::g_Initialised)
        return;
    d::g_Initialised = true;
    MessageHandler& handler = GetMessageHandler();
    const Type* type = TypeOf<Animator>();
    handler.RegisterMessageCallback(type, Messages::kOnDidModifyAnimatorController, &d::OnModifyController, nullptr);
    handler.RegisterMessageCallback(type, Messages::kOnDidModifyOverrideClip, &d::OnModifyOverrideClip, nullptr);
    handler.RegisterMessageCallback(type, Messages::kOnDidModifyMotion, &d::OnModifyMotion, nullptr);
    handler.RegisterMessageCallback(type, Messages::kOnDidDeleteMotion, &d::OnModifyMotion, nullptr);
    handler.RegisterMessageCallback(type, Messages::kOnDidModifyAvatar, &d::OnModifyAvatar, nullptr);
    handler.RegisterMessageCallback(type, Messages::kOnDidAddComponent, &d::OnAddComponent, nullptr);
    AnimationOutputCallbacks& outputs = GetAnimationOutputCallbacks();
    outputs.prepare = &AnimatorPrepareStep;
    outputs.evaluate = &AnimatorEvaluateStep;
    outputs.isWorldPlaying = &d::WorldPlaying;
    AnimatorInterfaceHooks& hooks = GetAnimatorInterfaceHooks();
    hooks.mapBonesToSkeleton = &AnimatorMapBonesToSkeleton;
    hooks.getAnimatorFence = &d::AnimatorFence;
    SkinnedMeshModuleHooks& skinned = GetSkinnedMeshModuleHooks();
    skinned.findAnimator = &d::FindAnimator;
    skinned.animatorGameObject = &d::AnimatorGameObject;
    skinned.skeletonIndexFromHash = &d::SkeletonIndexFromHash;
    GetSkinPoseHooks().acquirePose = &d::AcquireSkinningPose;
    GetSkinPoseHooks().releasePose = &d::ReleaseSkinningPoseToken;
    // Behaviour classes built from now on find their state machine handlers in slots 22 to 28.
    RegisterStateMachineMethods();
    InstallStateMachineBehaviourHooks();
    // Every Animator rebuilds its bindings when the script domain's tables are cleared (after the
    // binding cache's own clearing, registered earlier): bound script fields are stale then.
    EngineCallbacks::Get()[d::kAnimatorRebindCallbacks].Register(&RebindAllAnimators);
}

void CleanupAnimatorModule()
{
    namespace d = animatormodule_detail;
    if (!d::g_Initialised)
        return;
    d::g_Initialised = false;
    GetAnimationOutputCallbacks() = AnimationOutputCallbacks();
    GetAnimatorInterfaceHooks() = AnimatorInterfaceHooks();
    SkinnedMeshModuleHooks& skinned = GetSkinnedMeshModuleHooks();
    skinned.findAnimator = nullptr;
    skinned.animatorGameObject = nullptr;
    skinned.skeletonIndexFromHash = nullptr;
    GetSkinPoseHooks().acquirePose = nullptr;
    GetSkinPoseHooks().releasePose = nullptr;
    RemoveStateMachineBehaviourHooks();
    EngineCallbacks::Get()[d::kAnimatorRebindCallbacks].Unregister(&RebindAllAnimators);
}

kinemo::skeleton::SkeletonPose* Animator::GetSkinningPose(int32_t node, kinemo::math::float4& rotation, bool& release)
{
    release = false;
    const kinemo::AvatarConstant* constant = evaluationSet.avatarConstant;
    const kinemo::skeleton::Skeleton* skeleton = constant != nullptr ? constant->m_AvatarSkeleton.Get() : nullptr;
    const kinemo::skeleton::SkeletonPose* defaults =
        constant != nullptr ? (constant->m_DefaultPose.Get() != nullptr ? constant->m_DefaultPose.Get()
                                                                        : constant->m_AvatarSkeletonPose.Get())
                            : nullptr;
    if (skeleton == nullptr || skeleton->m_Count == 0 || node < 0 || uint32_t(node) >= skeleton->m_Count)
        return nullptr;
    if (evaluationSet.poseWritten && evaluationSet.globalPose != nullptr)
    {
        rotation = evaluationSet.globalPose->m_X[node].q;
        return evaluationSet.globalPose;
    }
    if (defaults == nullptr || defaults->m_Count < skeleton->m_Count)
        return nullptr;
    // The default pose with the workspace's root, made global for the caller.
    kinemo::memory::KinemoAllocator temp(kMemTempJobAlloc);
    kinemo::skeleton::SkeletonPose* local = kinemo::skeleton::CreateSkeletonPose(*skeleton, temp);
    kinemo::skeleton::SkeletonPose* global = kinemo::skeleton::CreateSkeletonPose(*skeleton, temp);
    if (local == nullptr || global == nullptr)
    {
        kinemo::skeleton::DestroySkeletonPose(local, temp);
        kinemo::skeleton::DestroySkeletonPose(global, temp);
        return nullptr;
    }
    kinemo::skeleton::CopySkeletonPose(*defaults, *local);
    local->m_X[0] = evaluationSet.RootPose();
    kinemo::skeleton::SkeletonPoseComputeGlobal(*skeleton, *local, *global);
    rotation = global->m_X[node].q;
    kinemo::skeleton::DestroySkeletonPose(local, temp);
    release = true;
    return global;
}

void Animator::ReleaseSkinningPose(kinemo::skeleton::SkeletonPose* pose)
{
    if (pose == nullptr)
        return;
    kinemo::memory::KinemoAllocator temp(kMemTempJobAlloc);
    kinemo::skeleton::DestroySkeletonPose(pose, temp);
}

void RegisterAnimatorModule(ModuleCallbacks& callbacks)
{
    callbacks.initializeLate.Register(&animatormodule_detail::InitializeLate);
    callbacks.initialize.Register(&InitializeAnimatorModule);
    callbacks.cleanup.Register(&CleanupAnimatorModule);
}
