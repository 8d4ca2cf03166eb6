#include "framework/animation/AnimatorHelper.h"

#include <cstring>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/animator/Animator.h"
#include "engine/animation/rorarur/AnimatorOverrideController.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AnimationCurve.h"

namespace VelmoraRuntime
{
namespace AnimatorHelper
{
::AnimationClip* FindClip(::Animator& animator, const char* name)
{
    RuntimeAnimatorController* controller = animator.GetRuntimeAnimatorController();
    if (controller == nullptr || name == nullptr)
        return nullptr;
    if (AnimatorOverrideController* over = dynamic_cast<AnimatorOverrideController*>(controller))
        return static_cast<::AnimationClip*>(PPtr<Object>(over->GetOverrideClipByName(name, true)).Dereference());
    for (const PPtr<::AnimationClip>& clip : controller->GetAnimationClips())
        if (::AnimationClip* c = clip.Dereference(); c != nullptr && std::strcmp(c->GetName(), name) == 0)
            return c;
    return nullptr;
}

managed::Object* FindClip(managed::Object* animator, managed::String* name)
{
    Object* native = animator != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(animator)) : nullptr;
    if (native == nullptr || !native->Is<::Animator>() || name == nullptr)
        return nullptr;
    ::AnimationClip* clip = FindClip(*static_cast<::Animator*>(native), ScriptingStringToCoreString(name).c_str());
    return clip != nullptr ? static_cast<managed::Object*>(GetScriptingWrapperForObject(clip)) : nullptr;
}

managed::String* CurveToText(QuarnEngine::AnimationCurve* curve)
{
    if (curve == nullptr || curve->m_Ptr == nullptr)
        return nullptr;
    return static_cast<managed::String*>(
        ScriptingStringNew(CurveToText(*static_cast<const ::AnimationCurve*>(curve->m_Ptr)).c_str()));
}

QuarnEngine::AnimationCurve* CurveFromText(managed::String* text)
{
    if (text == nullptr)
        return nullptr;
    const core::string utf8 = ScriptingStringToCoreString(text);
    ::AnimationCurve parsed;
    if (!CurveFromText(utf8.c_str(), utf8.size(), parsed))
        return nullptr;
    managed::Ref<QuarnEngine::AnimationCurve> curve = managed::New<QuarnEngine::AnimationCurve>();
    if (curve.Get() == nullptr || curve->m_Ptr == nullptr)
        return nullptr;
    *static_cast<::AnimationCurve*>(curve->m_Ptr) = parsed;
    return managed::KeepLocal(curve);
}
} // namespace AnimatorHelper
} // namespace VelmoraRuntime
