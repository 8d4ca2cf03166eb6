#include "framework/animation/AnimatorParameterSync.h"

#include "framework/animation/AnimatorCalls.h"
#include "platform/managed/ClassBuilder.h"

namespace animatorparametersync_detail
{
std::vector<int32_t> Hashes(std::vector<std::string>& names)
{
    std::vector<int32_t> hashes;
    hashes.reserve(names.size());
    for (const std::string& name : names)
        hashes.push_back(VelmoraRuntime::AnimatorCalls::StringToHash(name.c_str()));
    names.clear();
    names.shrink_to_fit();
    return hashes;
}
} // namespace animatorparametersync_detail

namespace VelmoraRuntime
{
const char* const AnimatorSynchronizer::kMenuPath = "Velmora/Animator/Animator Synchronizer";

void AnimatorSynchronizer::Awake()
{
    namespace d = animatorparametersync_detail;
    animator = AnimatorCalls::FindAnimatorBeside(this);
    boolHashes = d::Hashes(boolParameters);
    intHashes = d::Hashes(intParameters);
    floatHashes = d::Hashes(floatParameters);
}

void AnimatorSynchronizer::Update()
{
    AnimatorCalls::M* source = sourceAnimator.Get();
    AnimatorCalls::M* own = animator.Get();
    if (!AnimatorCalls::IsAlive(source) || !AnimatorCalls::IsAlive(own))
        return;
    for (int32_t hash : boolHashes)
        AnimatorCalls::SetBool(own, hash, AnimatorCalls::GetBool(source, hash));
    for (int32_t hash : intHashes)
        AnimatorCalls::SetInteger(own, hash, AnimatorCalls::GetInteger(source, hash));
    for (int32_t hash : floatHashes)
        AnimatorCalls::SetFloat(own, hash, AnimatorCalls::GetFloat(source, hash));
}

void AnimatorParameterPreset::OnEnable()
{
    pending = false;
    if (!applyOnEnable || !AnimatorCalls::IsAlive(animator.Get()))
        return;
    if (AnimatorCalls::IsInitialized(animator.Get()))
        Apply();
    else
        pending = true; // tried again each frame until the Animator is ready
}

void AnimatorParameterPreset::Update()
{
    if (!pending)
        return;
    if (!AnimatorCalls::IsAlive(animator.Get()))
    {
        pending = false;
        return;
    }
    if (!AnimatorCalls::IsInitialized(animator.Get()))
        return;
    pending = false;
    Apply();
}

void AnimatorParameterPreset::Apply()
{
    AnimatorCalls::M* a = animator.Get();
    for (const AnimatorParameterValue& p : parameters)
        switch (p.type)
        {
            case 1: AnimatorCalls::SetFloat(a, p.nameHash, p.floatValue); break;
            case 3: AnimatorCalls::SetInteger(a, p.nameHash, p.intValue); break;
            case 4: AnimatorCalls::SetBool(a, p.nameHash, p.boolValue); break;
            case 9:
                if (p.boolValue)
                    AnimatorCalls::SetTrigger(a, p.nameHash);
                else
                    AnimatorCalls::ResetTrigger(a, p.nameHash);
                break;
            default: break;
        }
}

managed::Class* RegisterAnimatorSynchronizerClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<AnimatorSynchronizer>(*image, "VelmoraRuntime", "AnimatorSynchronizer")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Method("Awake", &AnimatorSynchronizer::Awake)
            .Method("Update", &AnimatorSynchronizer::Update)
            .Get();
    }();
    return klass;
}

managed::Class* RegisterAnimatorParameterPresetClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<AnimatorParameterPreset>(*image, "VelmoraRuntime", "AnimatorParameterPreset")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Method("OnEnable", &AnimatorParameterPreset::OnEnable)
            .Method("Update", &AnimatorParameterPreset::Update)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
