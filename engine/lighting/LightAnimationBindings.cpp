#include "engine/lighting/LightAnimationBindings.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightingServices.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/services/GenericPropertyBinding.h"

namespace lightanimationbindings_detail
{
GenericPropertyBinding* g_Binding = nullptr;

Light& Target(const BoundCurve& bound)
{
    return *static_cast<Light*>(bound.targetObject);
}

// Animation writes a boolean as a float: anything outside -0.001..0.001 is true.
bool AsBool(float value)
{
    return value < -0.001f || value > 0.001f;
}

template <int Channel>
float GetColorChannel(Object*, const BoundCurve& b)
{
    return Target(b).GetColor()[Channel];
}
template <int Channel>
void SetColorChannel(Object*, const BoundCurve& b, float v)
{
    Target(b).SetColorChannel(Channel, v);
}

float GetCookieSize(Object*, const BoundCurve& b) { return Target(b).GetCookieSize(); }
void SetCookieSize(Object*, const BoundCurve& b, float v) { Target(b).SetCookieSize(v); }
float GetDrawHalo(Object*, const BoundCurve& b) { return Target(b).GetDrawHalo() ? 1.0f : 0.0f; }
void SetDrawHalo(Object*, const BoundCurve& b, float v) { Target(b).SetDrawHalo(AsBool(v)); }
float GetIntensity(Object*, const BoundCurve& b) { return Target(b).GetIntensity(); }
void SetIntensity(Object*, const BoundCurve& b, float v) { Target(b).SetIntensity(v); }
float GetRange(Object*, const BoundCurve& b) { return Target(b).GetRange(); }
void SetRange(Object*, const BoundCurve& b, float v) { Target(b).SetRange(v); }
float GetShadowStrength(Object*, const BoundCurve& b) { return Target(b).GetShadowStrength(); }
void SetShadowStrength(Object*, const BoundCurve& b, float v) { Target(b).SetShadowStrength(v); }
float GetShadowBias(Object*, const BoundCurve& b) { return Target(b).GetShadowBias(); }
void SetShadowBias(Object*, const BoundCurve& b, float v) { Target(b).SetShadowBias(v); }
float GetShadowNormalBias(Object*, const BoundCurve& b) { return Target(b).GetShadowNormalBias(); }
void SetShadowNormalBias(Object*, const BoundCurve& b, float v) { Target(b).SetShadowNormalBias(v); }
float GetShadowNearPlane(Object*, const BoundCurve& b) { return Target(b).GetShadowNearPlane(); }
void SetShadowNearPlane(Object*, const BoundCurve& b, float v) { Target(b).SetShadowNearPlane(v); }
float GetSpotAngle(Object*, const BoundCurve& b) { return Target(b).GetSpotAngle(); }
void SetSpotAngle(Object*, const BoundCurve& b, float v) { Target(b).SetSpotAngle(v); }
// Registered with the boolean kind on the temperature value: reads 1 for a non-zero
// temperature, writes 1 or 0 kelvin, without a refresh.
float GetColorTemperatureFlag(Object*, const BoundCurve& b) { return Target(b).GetColorTemperature() != 0.0f ? 1.0f : 0.0f; }
void SetColorTemperatureFlag(Object*, const BoundCurve& b, float v) { Target(b).SetColorTemperature(AsBool(v) ? 1.0f : 0.0f); }
} // namespace lightanimationbindings_detail

void InitializeLightAnimationBindings()
{
    namespace d = lightanimationbindings_detail;
    if (d::g_Binding != nullptr)
        return;
    GenericPropertyBinding* b = QUARN_NEW(GenericPropertyBinding, kMemRenderer)();
    const Type* f = &TypeStorage::Float;
    const Type* boolean = &TypeStorage::Bool;
    b->Register("m_Color.r", f, d::GetColorChannel<0>, d::SetColorChannel<0>);
    b->Register("m_Color.g", f, d::GetColorChannel<1>, d::SetColorChannel<1>);
    b->Register("m_Color.b", f, d::GetColorChannel<2>, d::SetColorChannel<2>);
    b->Register("m_Color.a", f, d::GetColorChannel<3>, d::SetColorChannel<3>);
    b->Register("m_CookieSize", f, d::GetCookieSize, d::SetCookieSize);
    b->Register("m_DrawHalo", boolean, d::GetDrawHalo, d::SetDrawHalo);
    b->Register("m_Intensity", f, d::GetIntensity, d::SetIntensity);
    b->Register("m_Range", f, d::GetRange, d::SetRange);
    b->Register("m_Shadows.m_Strength", f, d::GetShadowStrength, d::SetShadowStrength);
    b->Register("m_Shadows.m_Bias", f, d::GetShadowBias, d::SetShadowBias);
    b->Register("m_Shadows.m_NormalBias", f, d::GetShadowNormalBias, d::SetShadowNormalBias);
    b->Register("m_Shadows.m_NearPlane", f, d::GetShadowNearPlane, d::SetShadowNearPlane);
    b->Register("m_SpotAngle", f, d::GetSpotAngle, d::SetSpotAngle);
    b->Register("m_ColorTemperature", boolean, d::GetColorTemperatureFlag, d::SetColorTemperatureFlag);
    d::g_Binding = b;
    const LightingServices& s = GetLightingServices();
    if (s.registerAnimationBinding != nullptr)
        s.registerAnimationBinding(&TypeStorage::Light, b);
}

void CleanupLightAnimationBindings()
{
    namespace d = lightanimationbindings_detail;
    if (d::g_Binding == nullptr)
        return;
    const LightingServices& s = GetLightingServices();
    if (s.unregisterAnimationBinding != nullptr)
        s.unregisterAnimationBinding(&TypeStorage::Light);
    QUARN_DELETE(d::g_Binding, kMemRenderer);
    d::g_Binding = nullptr;
}

GenericPropertyBinding* GetLightAnimationBinding()
{
    return lightanimationbindings_detail::g_Binding;
}
