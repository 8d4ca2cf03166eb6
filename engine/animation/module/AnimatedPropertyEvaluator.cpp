#include "engine/animation/module/AnimatedPropertyEvaluator.h"
#include "engine/animation/AnimationClip.h"
#include "engine/core/memory/MemoryMacros.h"

namespace animatedpropertyevaluator_detail
{
AnimatedPropertyFieldHooks g_FieldHooks;
} // namespace animatedpropertyevaluator_detail

AnimatedPropertyFieldHooks& GetAnimatedPropertyFieldHooks()
{
    return animatedpropertyevaluator_detail::g_FieldHooks;
}

AnimatedPropertyEvaluator::AnimatedPropertyEvaluator(AnimationClip& clip, void* instance)
    : m_Clip(clip.GetInstanceID()), m_Bindings(kMemAnimation)
{
    const AnimatedPropertyFieldHooks& hooks = animatedpropertyevaluator_detail::g_FieldHooks;
    if (hooks.bindField == nullptr || instance == nullptr)
        return;
    const AnimationClip::FloatCurves& curves = clip.GetFloatCurves();
    for (size_t i = 0; i < curves.size(); ++i)
    {
        Binding binding{uint32_t(i), 0, -1};
        if (hooks.bindField(curves[i].attribute.c_str(), instance, &binding.valueType, &binding.offset))
            m_Bindings.push_back(binding);
    }
}

AnimatedPropertyEvaluator::~AnimatedPropertyEvaluator() = default;

void AnimatedPropertyEvaluator::Evaluate(void* instance, float time) const
{
    const AnimatedPropertyFieldHooks& hooks = animatedpropertyevaluator_detail::g_FieldHooks;
    // The clip may have gone since the binding: then nothing is written.
    AnimationClip* clip = PPtr<AnimationClip>(m_Clip).Dereference();
    if (clip == nullptr || instance == nullptr || hooks.writeField == nullptr)
        return;
    const AnimationClip::FloatCurves& curves = clip->GetFloatCurves();
    for (const Binding& binding : m_Bindings)
    {
        if (binding.curveIndex >= curves.size())
            continue;
        hooks.writeField(binding.valueType, binding.offset, instance, curves[binding.curveIndex].curve.Evaluate(time));
    }
}

AnimatedPropertyEvaluator* CreateAnimatedPropertyEvaluator(AnimationClip* clip, void* instance)
{
    if (clip == nullptr)
        return nullptr;
    return QUARN_NEW(AnimatedPropertyEvaluator, kMemAnimation)(*clip, instance);
}

void DestroyAnimatedPropertyEvaluator(AnimatedPropertyEvaluator*& evaluator)
{
    if (evaluator != nullptr)
        QUARN_DELETE(evaluator, kMemAnimation);
    evaluator = nullptr;
}

void EvaluateAnimatedProperties(AnimatedPropertyEvaluator* evaluator, void* instance, float time)
{
    if (evaluator != nullptr)
        evaluator->Evaluate(instance, time);
}
