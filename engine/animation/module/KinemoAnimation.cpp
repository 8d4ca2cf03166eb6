#include "engine/animation/module/KinemoAnimation.h"
#include "engine/animation/module/AnimatedPropertyEvaluator.h"
#include "engine/animation/module/PropertyBindingCache.h"
#include "engine/animation/module/SkinPoseJob.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/player/ModuleCallbacks.h"

namespace kinemoanimation_detail
{
KinemoAnimation* g_Interface = nullptr;
} // namespace kinemoanimation_detail

KinemoAnimation::~KinemoAnimation() = default;

AnimatorInterfaceHooks& GetAnimatorInterfaceHooks()
{
    static AnimatorInterfaceHooks hooks;
    return hooks;
}

bool KinemoAnimation::MapBonesToSkeleton(Animator& animator, const int32_t* hashes, int32_t count, uint16_t* out)
{
    // Only an optimised Animator (no transform hierarchy, with an avatar skeleton) maps bones.
    const AnimatorInterfaceHooks& hooks = GetAnimatorInterfaceHooks();
    return hooks.mapBonesToSkeleton != nullptr && hooks.mapBonesToSkeleton(animator, hashes, count, out);
}

void KinemoAnimation::RegisterAnimationBinding(const Type* type, int32_t index, IAnimationBinding* binder)
{
    PropertyBindingCache* cache = GetPropertyBindingCache();
    if (cache != nullptr)
        cache->RegisterCustomBinding(type, index, binder);
}

JobFence* KinemoAnimation::GetAnimatorFence(Animator& animator)
{
    const AnimatorInterfaceHooks& hooks = GetAnimatorInterfaceHooks();
    return hooks.getAnimatorFence != nullptr ? hooks.getAnimatorFence(animator) : nullptr;
}

AnimatedPropertyEvaluator* KinemoAnimation::CreateAnimatedPropertyEvaluator(AnimationClip* clip, void* instance)
{
    return ::CreateAnimatedPropertyEvaluator(clip, instance);
}

void KinemoAnimation::DestroyAnimatedPropertyEvaluator(AnimatedPropertyEvaluator*& evaluator)
{
    ::DestroyAnimatedPropertyEvaluator(evaluator);
}

void AnimationModuleStartup()
{
    namespace d = kinemoanimation_detail;
    if (d::g_Interface != nullptr)
        return;
    InitializePropertyBindingCache();
    SetSkinPoseJobFunction(&SkinPoseJob);
    d::g_Interface = QUARN_NEW(KinemoAnimation, kMemAnimation)();
    SetIAnimation(d::g_Interface);
}

void AnimationModuleCleanup()
{
    namespace d = kinemoanimation_detail;
    if (d::g_Interface == nullptr)
        return;
    SetIAnimation(nullptr);
    SetSkinPoseJobFunction(nullptr);
    QUARN_DELETE(d::g_Interface, kMemAnimation);
    d::g_Interface = nullptr;
    CleanupPropertyBindingCache();
}

void AnimationModuleInitialize()
{
    AnimationModuleStartup();
}

namespace kinemoanimation_detail
{
void InitializeLate()
{
}
} // namespace kinemoanimation_detail

void RegisterAnimationModule(ModuleCallbacks& callbacks)
{
    callbacks.initializeLate.Register(&kinemoanimation_detail::InitializeLate);
    callbacks.initialize.Register(&AnimationModuleInitialize);
    callbacks.cleanup.Register(&AnimationModuleCleanup);
}

void RegisterCustomAnimationBinding(const Type* type, int index, IAnimationBinding* binder)
{
    IAnimation* animation = GetIAnimation();
    if (animation != nullptr)
        animation->RegisterAnimationBinding(type, index, binder);
}

void UnregisterCustomAnimationBinding(const Type* type, int index)
{
    PropertyBindingCache* cache = GetPropertyBindingCache();
    if (cache != nullptr)
        cache->UnregisterCustomBinding(type, index);
}
