// The Animator's module start-up: its class, its message callbacks, the batch steps of the
// animation outputs, the module interface's Animator slots (bone mapping, pose fence) and the
// skinned mesh renderer's Animator hooks.
#include "engine/animation/animator/Animator.h"

#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/module/KinemoAnimation.h"
#include "engine/animation/rorarur/Avatar.h"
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

bool SkeletonIndexFromHash(Animator& animator, uint32_t hash, int32_t& index)
{
    uint16_t out = 0xFFFF;
    const int32_t hashes[1] = {int32_t(hash)};
    if (!AnimatorMapBonesToSkeleton(animator, hashes, 1, &out))
        return false;
    index = out;
    return true;
}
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
}

void RegisterAnimatorModule(ModuleCallbacks& callbacks)
{
    callbacks.initializeLate.Register(&animatormodule_detail::InitializeLate);
    callbacks.initialize.Register(&InitializeAnimatorModule);
    callbacks.cleanup.Register(&CleanupAnimatorModule);
}
