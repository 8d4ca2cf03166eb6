#include "engine/scripting/api/Gradient.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Gradient.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
namespace gradient_detail
{
::Gradient* GetRef(ScriptingObjectPtr self)
{
    ::Gradient* gradient =
        self != nullptr ? static_cast<::Gradient*>(static_cast<Gradient*>(static_cast<managed::Object*>(self))->m_Ptr)
                        : nullptr;
    if (gradient == nullptr)
        managed::RaiseNullReferenceException("GetRef");
    return gradient;
}

void Init(ScriptingObjectPtr self)
{
    static_cast<Gradient*>(static_cast<managed::Object*>(self))->m_Ptr = QUARN_NEW(::Gradient, kMemAnimation)();
}

void Cleanup(ScriptingObjectPtr self)
{
    Gradient* object = static_cast<Gradient*>(static_cast<managed::Object*>(self));
    ::Gradient* gradient = static_cast<::Gradient*>(object->m_Ptr);
    object->m_Ptr = nullptr;
    if (gradient != nullptr)
        QUARN_DELETE(gradient, kMemAnimation);
}

void Evaluate(ScriptingObjectPtr self, float time, Color* out)
{
    const ::Gradient* gradient = GetRef(self);
    float t = time < 0.0f ? 0.0f : (time > 1.0f ? 1.0f : time);
    const float times[4] = {t, t, t, t};
    ColorRGBAf colors[4];
    if (gradient->m_Mode != kGradientModeBlend)
        gradient->EvaluateFixed4(times, colors);
    else
        gradient->Evaluate4(times, colors);
    *out = Color(colors[0].r, colors[0].g, colors[0].b, colors[0].a);
}

ScriptingArrayPtr GetColorKeys(ScriptingObjectPtr self)
{
    const ::Gradient* gradient = GetRef(self);
    ScriptingArrayPtr array =
        ScriptingArrayNew(managed::ClassOf<GradientColorKey>(), sizeof(GradientColorKey), gradient->m_NumColorKeys);
    if (array == nullptr)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    GradientColorKey* out =
        static_cast<GradientColorKey*>(ScriptingArrayElementAddress(array, 0, sizeof(GradientColorKey)));
    for (int i = 0; i < gradient->m_NumColorKeys; ++i)
        out[i] = GradientColorKey{Color(gradient->m_Key[i].r, gradient->m_Key[i].g, gradient->m_Key[i].b, 1.0f),
                                  float(gradient->m_ColorTime[i]) / 65535.0f};
    return array;
}

ScriptingArrayPtr GetAlphaKeys(ScriptingObjectPtr self)
{
    const ::Gradient* gradient = GetRef(self);
    ScriptingArrayPtr array =
        ScriptingArrayNew(managed::ClassOf<GradientAlphaKey>(), sizeof(GradientAlphaKey), gradient->m_NumAlphaKeys);
    if (array == nullptr)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    GradientAlphaKey* out =
        static_cast<GradientAlphaKey*>(ScriptingArrayElementAddress(array, 0, sizeof(GradientAlphaKey)));
    for (int i = 0; i < gradient->m_NumAlphaKeys; ++i)
        out[i] = GradientAlphaKey{gradient->m_Key[i].a, float(gradient->m_AlphaTime[i]) / 65535.0f};
    return array;
}

// The key arrays' conversion: null and more than eight keys fail with their messages.
bool ConvertColorKeys(ScriptingArrayPtr array, ::GradientColorKey* out, int& count)
{
    if (array == nullptr)
    {
        ErrorString("SetKeys: Invalid input ColorKey array");
        return false;
    }
    count = int(ScriptingArrayLength(array));
    if (count > ::Gradient::kMaxKeys)
    {
        ErrorStringMsg("Max number of color keys is %d (given %d)", ::Gradient::kMaxKeys, count);
        return false;
    }
    const GradientColorKey* in = static_cast<const GradientColorKey*>(ScriptingArrayElementAddress(array, 0, 20));
    for (int i = 0; i < count; ++i)
        out[i] = ::GradientColorKey{ColorRGBAf(in[i].color.r, in[i].color.g, in[i].color.b, in[i].color.a), in[i].time};
    return true;
}

bool ConvertAlphaKeys(ScriptingArrayPtr array, ::GradientAlphaKey* out, int& count)
{
    if (array == nullptr)
    {
        ErrorString("SetKeys: Invalid input AlphaKey array");
        return false;
    }
    count = int(ScriptingArrayLength(array));
    if (count > ::Gradient::kMaxKeys)
    {
        ErrorStringMsg("Max number of alpha keys is %d (given %d)", ::Gradient::kMaxKeys, count);
        return false;
    }
    const GradientAlphaKey* in = static_cast<const GradientAlphaKey*>(ScriptingArrayElementAddress(array, 0, 8));
    for (int i = 0; i < count; ++i)
        out[i] = ::GradientAlphaKey{in[i].alpha, in[i].time};
    return true;
}

void SetColorKeys(ScriptingObjectPtr self, ScriptingArrayPtr keys)
{
    ::GradientColorKey converted[::Gradient::kMaxKeys];
    int count = 0;
    if (!ConvertColorKeys(keys, converted, count))
        return;
    GetRef(self)->SetColorKeys(converted, count);
}

void SetAlphaKeys(ScriptingObjectPtr self, ScriptingArrayPtr keys)
{
    ::GradientAlphaKey converted[::Gradient::kMaxKeys];
    int count = 0;
    if (!ConvertAlphaKeys(keys, converted, count))
        return;
    GetRef(self)->SetAlphaKeys(converted, count);
}

void SetKeys(ScriptingObjectPtr self, ScriptingArrayPtr colorKeys, ScriptingArrayPtr alphaKeys)
{
    ::GradientColorKey colors[::Gradient::kMaxKeys];
    ::GradientAlphaKey alphas[::Gradient::kMaxKeys];
    int colorCount = 0, alphaCount = 0;
    if (!ConvertColorKeys(colorKeys, colors, colorCount) || !ConvertAlphaKeys(alphaKeys, alphas, alphaCount))
        return;
    GetRef(self)->SetKeys(colors, colorCount, alphas, alphaCount);
}
} // namespace gradient_detail

Gradient::Gradient()
{
    SetFlags(kFlagReleaseOnMainThread);
    static managed::InternalCall<void (*)(ScriptingObjectPtr)> init("QuarnEngine.Gradient::Init");
    init(this);
}

void Gradient::Finalize()
{
    static managed::InternalCall<void (*)(ScriptingObjectPtr)> cleanup("QuarnEngine.Gradient::Cleanup");
    cleanup(this);
}

void RegisterGradientBindings()
{
    namespace d = gradient_detail;
    managed::RegisterTypedInternalCall("QuarnEngine.Gradient::Init", &d::Init);
    managed::RegisterTypedInternalCall("QuarnEngine.Gradient::Cleanup", &d::Cleanup);
    managed::RegisterTypedInternalCall("QuarnEngine.Gradient::INTERNAL_CALL_Evaluate", &d::Evaluate);
    managed::RegisterTypedInternalCall("QuarnEngine.Gradient::get_colorKeys", &d::GetColorKeys);
    managed::RegisterTypedInternalCall("QuarnEngine.Gradient::set_colorKeys", &d::SetColorKeys);
    managed::RegisterTypedInternalCall("QuarnEngine.Gradient::get_alphaKeys", &d::GetAlphaKeys);
    managed::RegisterTypedInternalCall("QuarnEngine.Gradient::set_alphaKeys", &d::SetAlphaKeys);
    managed::RegisterTypedInternalCall("QuarnEngine.Gradient::SetKeys", &d::SetKeys);
}

void RegisterGradient(managed::Image& image)
{
    managed::ClassBuilder<GradientColorKey>(image, "QuarnEngine", "GradientColorKey")
        .Field("color", &GradientColorKey::color)
        .Field("time", &GradientColorKey::time)
        .Constructor<Color, float>();
    managed::ClassBuilder<GradientAlphaKey>(image, "QuarnEngine", "GradientAlphaKey")
        .Field("alpha", &GradientAlphaKey::alpha)
        .Field("time", &GradientAlphaKey::time)
        .Constructor<float, float>();
    managed::ClassBuilder<Gradient>(image, "QuarnEngine", "Gradient")
        .Field("m_Ptr", &Gradient::m_Ptr, managed::Corlib().intPtr, managed::kFieldPrivate);
}
} // namespace QuarnEngine
