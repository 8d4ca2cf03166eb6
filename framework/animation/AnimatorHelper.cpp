#include "framework/animation/AnimatorHelper.h"

#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AnimationCurve.h"

namespace VelmoraRuntime
{
namespace AnimatorHelper
{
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
