// The strip renderers' scripting properties. A managed renderer without a live native one
// raises NullReferenceException; every setter of an appearance value writes the owner's private
// copy of the shared block (a geometry job may still read the old one).
#include "engine/graphics/lines/bindings/LineBindings.h"

#include "engine/core/containers/String.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/lines/LineParameters.h"
#include "engine/graphics/lines/LineRenderer.h"
#include "engine/graphics/lines/TrailRenderer.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/player/services/GenericPropertyBinding.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Gradient.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "engine/scripting/ScriptingException.h"
#include "platform/managed/Runtime.h"

namespace linebindings_detail
{
typedef managed::Object MObj;

template <class T>
T& Self(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    if (native == nullptr || !native->Is<T>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<T*>(native);
}

ColorRGBAf Quantised(const ColorRGBAf& c)
{
    const ColorRGBA32 b(c);
    return ColorRGBAf(b.r / 255.0f, b.g / 255.0f, b.b / 255.0f, b.a / 255.0f);
}

// ---- the appearance properties of both renderers
template <class T>
float GetStartWidth(MObj* self)
{
    return GetLineStartWidth(Self<T>(self).GetParameters());
}
template <class T>
void SetStartWidth(MObj* self, float v)
{
    SetLineStartWidth(Self<T>(self).GetWritableParameters(), v);
}
template <class T>
float GetEndWidth(MObj* self)
{
    return GetLineEndWidth(Self<T>(self).GetParameters());
}
template <class T>
void SetEndWidth(MObj* self, float v)
{
    SetLineEndWidth(Self<T>(self).GetWritableParameters(), v);
}
template <class T>
float GetWidthMultiplier(MObj* self)
{
    return Self<T>(self).GetParameters().widthMultiplier;
}
template <class T>
void SetWidthMultiplier(MObj* self, float v)
{
    Self<T>(self).GetWritableParameters().widthMultiplier = v;
}
template <class T>
MObj* GetWidthCurve(MObj* self)
{
    const ::AnimationCurve& stored = Self<T>(self).GetParameters().widthCurve;
    managed::Ref<QuarnEngine::AnimationCurve> result = managed::New<QuarnEngine::AnimationCurve>();
    if (::AnimationCurve* curve = static_cast<::AnimationCurve*>(result->m_Ptr))
    {
        *curve = stored;
        curve->InvalidateCache();
    }
    return managed::KeepLocal(result);
}
template <class T>
void SetWidthCurve(MObj* self, MObj* value)
{
    T& r = Self<T>(self);
    const QuarnEngine::AnimationCurve* wrapper = ScriptingObjectAs<QuarnEngine::AnimationCurve>(value);
    const ::AnimationCurve* curve = wrapper != nullptr ? static_cast<::AnimationCurve*>(wrapper->m_Ptr) : nullptr;
    if (curve == nullptr)
        managed::RaiseNullReferenceException("Setting a NULL widthCurve is not valid");
    ::AnimationCurve& target = r.GetWritableParameters().widthCurve;
    target = *curve;
    target.InvalidateCache();
}
template <class T>
void GetStartColor(MObj* self, QuarnEngine::Color* out)
{
    const ColorRGBAf c = GetLineStartColor(Self<T>(self).GetParameters());
    *out = QuarnEngine::Color(c.r, c.g, c.b, c.a);
}
template <class T>
void SetStartColor(MObj* self, const QuarnEngine::Color* value)
{
    SetLineStartColor(Self<T>(self).GetWritableParameters(), ColorRGBAf(value->r, value->g, value->b, value->a));
}
template <class T>
void GetEndColor(MObj* self, QuarnEngine::Color* out)
{
    const ColorRGBAf c = GetLineEndColor(Self<T>(self).GetParameters());
    *out = QuarnEngine::Color(c.r, c.g, c.b, c.a);
}
template <class T>
void SetEndColor(MObj* self, const QuarnEngine::Color* value)
{
    SetLineEndColor(Self<T>(self).GetWritableParameters(), ColorRGBAf(value->r, value->g, value->b, value->a));
}
template <class T>
MObj* GetColorGradient(MObj* self)
{
    managed::Ref<QuarnEngine::Gradient> result = managed::New<QuarnEngine::Gradient>();
    if (::Gradient* g = static_cast<::Gradient*>(result->m_Ptr))
        *g = Self<T>(self).GetParameters().colorGradient;
    return managed::KeepLocal(result);
}
template <class T>
void SetColorGradient(MObj* self, MObj* value)
{
    T& r = Self<T>(self);
    const QuarnEngine::Gradient* wrapper = ScriptingObjectAs<QuarnEngine::Gradient>(value);
    const ::Gradient* g = wrapper != nullptr ? static_cast<::Gradient*>(wrapper->m_Ptr) : nullptr;
    if (g == nullptr)
        managed::RaiseNullReferenceException("Setting a NULL colorGradient is not valid");
    r.GetWritableParameters().colorGradient = *g;
}
template <class T, int32_t LineParameters::*Field>
int32_t GetInt(MObj* self)
{
    return Self<T>(self).GetParameters().*Field;
}
template <class T, int32_t LineParameters::*Field>
void SetInt(MObj* self, int32_t v)
{
    Self<T>(self).GetWritableParameters().*Field = v;
}
template <class T>
bool GetLighting(MObj* self)
{
    return Self<T>(self).GetParameters().generateLightingData;
}
template <class T>
void SetLighting(MObj* self, bool v)
{
    Self<T>(self).GetWritableParameters().generateLightingData = v;
}

Vector3f* Elements(managed::Array* array, int32_t& length)
{
    if (array == nullptr)
        RaiseArgumentException("positions is null");
    // The storage is read as 12-byte vectors: an array of anything else would be read past.
    if (array->GetElementClass() != managed::ClassOf<QuarnEngine::Vector3>())
        RaiseArgumentException("positions must be an array of Vector3");
    length = int32_t(ScriptingArrayLength(array));
    return length > 0 ? static_cast<Vector3f*>(ScriptingArrayElementAddress(array, 0, sizeof(Vector3f))) : nullptr;
}

// ---- the line renderer's own members
int32_t LineGetCount(MObj* self)
{
    return Self<::LineRenderer>(self).GetPositionCount();
}
void LineSetCount(MObj* self, int32_t count)
{
    Self<::LineRenderer>(self).SetPositionsCount(count);
}
void LineSetPosition(MObj* self, int32_t index, const QuarnEngine::Vector3* p)
{
    Self<::LineRenderer>(self).SetPosition(index, Vector3f(p->x, p->y, p->z));
}
void LineGetPosition(MObj* self, int32_t index, QuarnEngine::Vector3* out)
{
    const Vector3f p = Self<::LineRenderer>(self).GetPosition(index);
    *out = QuarnEngine::Vector3(p.x, p.y, p.z);
}
void LineSetPositions(MObj* self, managed::Array* positions)
{
    ::LineRenderer& r = Self<::LineRenderer>(self);
    int32_t n = 0;
    const Vector3f* p = Elements(positions, n);
    r.SetPositions(p, n);
}
int32_t LineGetPositions(MObj* self, managed::Array* positions)
{
    ::LineRenderer& r = Self<::LineRenderer>(self);
    int32_t n = 0;
    Vector3f* p = Elements(positions, n);
    return r.GetPositions(p, n);
}
void LineSimplify(MObj* self, float tolerance)
{
    Self<::LineRenderer>(self).Simplify(tolerance);
}
bool LineGetWorldSpace(MObj* self)
{
    return Self<::LineRenderer>(self).GetUseWorldSpace();
}
void LineSetWorldSpace(MObj* self, bool v)
{
    Self<::LineRenderer>(self).SetUseWorldSpace(v);
}
bool LineGetLoop(MObj* self)
{
    return Self<::LineRenderer>(self).GetLoop();
}
void LineSetLoop(MObj* self, bool v)
{
    Self<::LineRenderer>(self).SetLoop(v);
}

// ---- the trail renderer's own members
float TrailGetTime(MObj* self)
{
    return Self<::TrailRenderer>(self).GetTime();
}
void TrailSetTime(MObj* self, float v)
{
    Self<::TrailRenderer>(self).SetTime(v);
}
float TrailGetMinVertexDistance(MObj* self)
{
    return Self<::TrailRenderer>(self).GetMinVertexDistance();
}
void TrailSetMinVertexDistance(MObj* self, float v)
{
    Self<::TrailRenderer>(self).SetMinVertexDistance(v);
}
bool TrailGetAutodestruct(MObj* self)
{
    return Self<::TrailRenderer>(self).GetAutodestruct();
}
void TrailSetAutodestruct(MObj* self, bool v)
{
    Self<::TrailRenderer>(self).SetAutodestruct(v);
}
void TrailClear(MObj* self)
{
    Self<::TrailRenderer>(self).Clear();
}
int32_t TrailGetCount(MObj* self)
{
    return Self<::TrailRenderer>(self).GetPositionCount();
}
void TrailGetPosition(MObj* self, int32_t index, QuarnEngine::Vector3* out)
{
    const Vector3f p = Self<::TrailRenderer>(self).GetPosition(index);
    *out = QuarnEngine::Vector3(p.x, p.y, p.z);
}
int32_t TrailGetPositions(MObj* self, managed::Array* positions)
{
    ::TrailRenderer& r = Self<::TrailRenderer>(self);
    int32_t n = 0;
    Vector3f* p = Elements(positions, n);
    return r.GetPositions(p, n);
}

template <class T>
void RegisterAppearance(const char* prefix)
{
    auto reg = [prefix](const char* member, auto function) {
        const core::string name = core::string(prefix) + "::" + member;
        managed::RegisterTypedInternalCall(name.c_str(), function);
    };
    reg("get_startWidth", &GetStartWidth<T>);
    reg("set_startWidth", &SetStartWidth<T>);
    reg("get_endWidth", &GetEndWidth<T>);
    reg("set_endWidth", &SetEndWidth<T>);
    reg("get_widthMultiplier", &GetWidthMultiplier<T>);
    reg("set_widthMultiplier", &SetWidthMultiplier<T>);
    reg("get_widthCurve", &GetWidthCurve<T>);
    reg("set_widthCurve", &SetWidthCurve<T>);
    reg("INTERNAL_get_startColor", &GetStartColor<T>);
    reg("INTERNAL_set_startColor", &SetStartColor<T>);
    reg("INTERNAL_get_endColor", &GetEndColor<T>);
    reg("INTERNAL_set_endColor", &SetEndColor<T>);
    reg("get_colorGradient", &GetColorGradient<T>);
    reg("set_colorGradient", &SetColorGradient<T>);
    reg("get_numCornerVertices", &GetInt<T, &LineParameters::numCornerVertices>);
    reg("set_numCornerVertices", &SetInt<T, &LineParameters::numCornerVertices>);
    reg("get_numCapVertices", &GetInt<T, &LineParameters::numCapVertices>);
    reg("set_numCapVertices", &SetInt<T, &LineParameters::numCapVertices>);
    reg("get_alignment", &GetInt<T, &LineParameters::alignment>);
    reg("set_alignment", &SetInt<T, &LineParameters::alignment>);
    reg("get_textureMode", &GetInt<T, &LineParameters::textureMode>);
    reg("set_textureMode", &SetInt<T, &LineParameters::textureMode>);
    reg("get_generateLightingData", &GetLighting<T>);
    reg("set_generateLightingData", &SetLighting<T>);
}
} // namespace linebindings_detail

// ---- shared width and colour rules

float GetLineStartWidth(const LineParameters& p)
{
    // A curve a script emptied has no first key: it reads 0.
    return p.widthCurve.GetKeyCount() > 0 ? p.widthCurve.GetKey(0).value * p.widthMultiplier : 0.0f;
}

float GetLineEndWidth(const LineParameters& p)
{
    const int n = p.widthCurve.GetKeyCount();
    return n > 0 ? p.widthCurve.GetKey(n - 1).value * p.widthMultiplier : 0.0f;
}

// The key value giving `width` under the block's multiplier; a multiplier of 0 (which scripts and
// stored data may set) draws nothing whatever the key holds, so the width is stored as given
// rather than as an infinity.
namespace linebindings_detail
{
float WidthKeyValue(const LineParameters& p, float width)
{
    return p.widthMultiplier != 0.0f ? width / p.widthMultiplier : width;
}
} // namespace linebindings_detail

void SetLineStartWidth(LineParameters& p, float value)
{
    if (p.widthCurve.GetKeyCount() == 0)
        p.widthCurve.AddKey(Keyframe(0.0f, linebindings_detail::WidthKeyValue(p, value)));
    else
        p.widthCurve.GetKey(0).value = linebindings_detail::WidthKeyValue(p, value);
    p.widthCurve.InvalidateCache();
}

void SetLineEndWidth(LineParameters& p, float value)
{
    const int n = p.widthCurve.GetKeyCount();
    if (n > 1)
        p.widthCurve.GetKey(n - 1).value = linebindings_detail::WidthKeyValue(p, value);
    else
        p.widthCurve.AddKey(Keyframe(1.0f, linebindings_detail::WidthKeyValue(p, value)));
    p.widthCurve.InvalidateCache();
}

ColorRGBAf GetLineStartColor(const LineParameters& p)
{
    const Gradient& g = p.colorGradient;
    return linebindings_detail::Quantised(ColorRGBAf(g.m_Key[0].r, g.m_Key[0].g, g.m_Key[0].b, g.m_Key[0].a));
}

ColorRGBAf GetLineEndColor(const LineParameters& p)
{
    const float times[4] = {1, 1, 1, 1};
    ColorRGBAf out[4];
    if (p.colorGradient.m_Mode != kGradientModeBlend)
        p.colorGradient.EvaluateFixed4(times, out);
    else
        p.colorGradient.Evaluate4(times, out);
    return out[0];
}

void SetLineStartColor(LineParameters& p, const ColorRGBAf& color)
{
    const ColorRGBAf q = linebindings_detail::Quantised(color);
    p.colorGradient.m_Key[0] = q;
}

void SetLineEndColor(LineParameters& p, const ColorRGBAf& color)
{
    Gradient& g = p.colorGradient;
    // A gradient of one colour (or alpha) key first gets a second one at the end.
    if (g.m_NumColorKeys < 2)
    {
        g.m_NumColorKeys = 2;
        g.m_ColorTime[1] = 65535;
    }
    if (g.m_NumAlphaKeys < 2)
    {
        g.m_NumAlphaKeys = 2;
        g.m_AlphaTime[1] = 65535;
    }
    ColorRGBAf& last = g.m_Key[g.m_NumColorKeys - 1];
    last.r = color.r;
    last.g = color.g;
    last.b = color.b;
    g.m_Key[g.m_NumAlphaKeys - 1].a = color.a;
}

namespace QuarnEngine
{
void LineRendererSetPosition(LineRenderer* self, int32_t index, const Vector3& position)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, const Vector3*)> call(
        "QuarnEngine.LineRenderer::INTERNAL_CALL_SetPosition");
    call(self, index, &position);
}

Vector3 LineRendererGetPosition(LineRenderer* self, int32_t index)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, Vector3*)> call(
        "QuarnEngine.LineRenderer::INTERNAL_CALL_GetPosition");
    Vector3 out(0, 0, 0);
    call(self, index, &out);
    return out;
}

Vector3 TrailRendererGetPosition(TrailRenderer* self, int32_t index)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, Vector3*)> call(
        "QuarnEngine.TrailRenderer::INTERNAL_CALL_GetPosition");
    Vector3 out(0, 0, 0);
    call(self, index, &out);
    return out;
}

void RegisterLineScriptingClasses()
{
    static const bool registered = [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        RegisterSpatialApiClasses();
        managed::ClassBuilder<LineRenderer>(*image, "QuarnEngine", "LineRenderer").Parent(Renderer::StaticClass());
        managed::ClassBuilder<TrailRenderer>(*image, "QuarnEngine", "TrailRenderer").Parent(Renderer::StaticClass());
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine

void RegisterLineScriptingCalls()
{
    namespace d = linebindings_detail;
    using managed::RegisterTypedInternalCall;
    d::RegisterAppearance<::LineRenderer>("QuarnEngine.LineRenderer");
    d::RegisterAppearance<::TrailRenderer>("QuarnEngine.TrailRenderer");
    RegisterTypedInternalCall("QuarnEngine.LineRenderer::get_positionCount", &d::LineGetCount);
    RegisterTypedInternalCall("QuarnEngine.LineRenderer::set_positionCount", &d::LineSetCount);
    RegisterTypedInternalCall("QuarnEngine.LineRenderer::INTERNAL_CALL_SetPosition", &d::LineSetPosition);
    RegisterTypedInternalCall("QuarnEngine.LineRenderer::INTERNAL_CALL_GetPosition", &d::LineGetPosition);
    RegisterTypedInternalCall("QuarnEngine.LineRenderer::SetPositions", &d::LineSetPositions);
    RegisterTypedInternalCall("QuarnEngine.LineRenderer::GetPositions", &d::LineGetPositions);
    RegisterTypedInternalCall("QuarnEngine.LineRenderer::Simplify", &d::LineSimplify);
    RegisterTypedInternalCall("QuarnEngine.LineRenderer::get_useWorldSpace", &d::LineGetWorldSpace);
    RegisterTypedInternalCall("QuarnEngine.LineRenderer::set_useWorldSpace", &d::LineSetWorldSpace);
    RegisterTypedInternalCall("QuarnEngine.LineRenderer::get_loop", &d::LineGetLoop);
    RegisterTypedInternalCall("QuarnEngine.LineRenderer::set_loop", &d::LineSetLoop);
    RegisterTypedInternalCall("QuarnEngine.TrailRenderer::get_time", &d::TrailGetTime);
    RegisterTypedInternalCall("QuarnEngine.TrailRenderer::set_time", &d::TrailSetTime);
    RegisterTypedInternalCall("QuarnEngine.TrailRenderer::get_minVertexDistance", &d::TrailGetMinVertexDistance);
    RegisterTypedInternalCall("QuarnEngine.TrailRenderer::set_minVertexDistance", &d::TrailSetMinVertexDistance);
    RegisterTypedInternalCall("QuarnEngine.TrailRenderer::get_autodestruct", &d::TrailGetAutodestruct);
    RegisterTypedInternalCall("QuarnEngine.TrailRenderer::set_autodestruct", &d::TrailSetAutodestruct);
    RegisterTypedInternalCall("QuarnEngine.TrailRenderer::Clear", &d::TrailClear);
    RegisterTypedInternalCall("QuarnEngine.TrailRenderer::get_positionCount", &d::TrailGetCount);
    RegisterTypedInternalCall("QuarnEngine.TrailRenderer::INTERNAL_CALL_GetPosition", &d::TrailGetPosition);
    RegisterTypedInternalCall("QuarnEngine.TrailRenderer::GetPositions", &d::TrailGetPositions);
    static bool queued = false;
    if (!queued)
    {
        queued = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll",
                                         [](managed::Image&) { QuarnEngine::RegisterLineScriptingClasses(); });
    }
}

// ---- the animated width multiplier

namespace linebindings_detail
{
GenericPropertyBinding* g_WidthBinding = nullptr;

LineParameters* WritableOf(Object* target)
{
    if (target == nullptr)
        return nullptr;
    if (target->Is<::LineRenderer>())
        return &static_cast<::LineRenderer*>(target)->GetWritableParameters();
    if (target->Is<::TrailRenderer>())
        return &static_cast<::TrailRenderer*>(target)->GetWritableParameters();
    return nullptr;
}
float GetAnimatedWidth(Object*, const BoundCurve& b)
{
    Object* t = b.targetObject;
    if (t != nullptr && t->Is<::LineRenderer>())
        return static_cast<::LineRenderer*>(t)->GetParameters().widthMultiplier;
    if (t != nullptr && t->Is<::TrailRenderer>())
        return static_cast<::TrailRenderer*>(t)->GetParameters().widthMultiplier;
    return 0.0f;
}
// Stored without validation, as the scripting setter does.
void SetAnimatedWidth(Object*, const BoundCurve& b, float value)
{
    if (LineParameters* p = WritableOf(b.targetObject))
        p->widthMultiplier = value;
}
} // namespace linebindings_detail

GenericPropertyBinding* GetLineWidthAnimationBinding()
{
    namespace d = linebindings_detail;
    if (d::g_WidthBinding == nullptr)
    {
        d::g_WidthBinding = QUARN_NEW(GenericPropertyBinding, kMemRenderer)();
        d::g_WidthBinding->Register("m_Parameters.widthMultiplier", &TypeStorage::Float, &d::GetAnimatedWidth,
                                    &d::SetAnimatedWidth);
    }
    return d::g_WidthBinding;
}

void RegisterLineAnimationBindings()
{
    if (IAnimation* animation = GetIAnimation())
    {
        animation->RegisterAnimationBinding(&TypeStorage::LineRenderer, kLineWidthBindingType,
                                            GetLineWidthAnimationBinding());
        animation->RegisterAnimationBinding(&TypeStorage::TrailRenderer, kLineWidthBindingType,
                                            GetLineWidthAnimationBinding());
    }
}

void CleanupLineAnimationBindings()
{
    namespace d = linebindings_detail;
    if (d::g_WidthBinding != nullptr)
        QUARN_DELETE(d::g_WidthBinding, kMemRenderer);
    d::g_WidthBinding = nullptr;
}
