// The internal calls of QuarnEngine.Light and QuarnEngine.RenderSettings. Light calls on a
// managed object without a live light raise NullReferenceException; the render-settings calls
// without settings in slot 25 read defaults and drop writes.
#include "engine/lighting/bindings/LightBindings.h"

#include <cmath>
#include <cstdint>
#include "engine/core/log/Log.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightManager.h"
#include "engine/lighting/LightingServices.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/lighting/bindings/LightingClasses.h"
#include "engine/lighting/bindings/ReflectionProbeBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace lightbindings_detail
{
typedef managed::Object MObj;

::Light& Self(MObj* object)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || !native->Is<::Light>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<::Light*>(native);
}

MObj* Wrap(Object* object)
{
    return object != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(object)) : nullptr;
}

template <class T>
T* NativeOf(MObj* object, const Type* type)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    return native != nullptr && native->IsDerivedFrom(type) ? static_cast<T*>(native) : nullptr;
}

ColorRGBAf In(const QuarnEngine::Color* c)
{
    return ColorRGBAf(c->r, c->g, c->b, c->a);
}

void Out(const ColorRGBAf& c, QuarnEngine::Color* out)
{
    out->r = c.r;
    out->g = c.g;
    out->b = c.b;
    out->a = c.a;
}

void* CommandBufferOf(MObj* buffer)
{
    const LightBindingHooks& hooks = GetLightBindingHooks();
    void* native = buffer != nullptr && hooks.commandBufferOf != nullptr ? hooks.commandBufferOf(buffer) : nullptr;
    if (native == nullptr)
        RaiseNullReferenceExceptionFormat("GetRef");
    return native;
}

// ---- QuarnEngine.Light ----

int32_t GetType(MObj* self) { return Self(self).GetType(); }
void SetType(MObj* self, int32_t type) { Self(self).SetType(type); }
void GetColor(MObj* self, QuarnEngine::Color* out) { Out(Self(self).GetColor(), out); }
void SetColor(MObj* self, const QuarnEngine::Color* value) { Self(self).SetColor(In(value)); }
float GetColorTemperature(MObj* self) { return Self(self).GetColorTemperature(); }
void SetColorTemperature(MObj* self, float v) { Self(self).SetColorTemperature(v); }
float GetIntensity(MObj* self) { return Self(self).GetIntensity(); }
void SetIntensity(MObj* self, float v) { Self(self).SetIntensity(v); }
float GetBounceIntensity(MObj* self) { return Self(self).GetBounceIntensity(); }
void SetBounceIntensity(MObj* self, float v) { Self(self).SetBounceIntensity(v); }
int32_t GetShadows(MObj* self) { return Self(self).GetShadows(); }
void SetShadows(MObj* self, int32_t v)
{
    ::Light& light = Self(self);
    if (uint32_t(v) >= 3u)
        RaiseArgumentException("Invalid value for shadows");
    light.SetShadows(v);
}
float GetShadowStrength(MObj* self) { return Self(self).GetShadowStrength(); }
void SetShadowStrength(MObj* self, float v)
{
    ::Light& light = Self(self);
    const float clamped = std::isnan(v) ? 1.0f : (v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v));
    if (!(clamped == v))
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, light.GetInstanceID(),
                            "Shadow strength %f was clamped to 0..1 range.", double(v));
    light.SetShadowStrength(clamped);
}
int32_t GetShadowResolution(MObj* self) { return Self(self).GetShadowResolution(); }
void SetShadowResolution(MObj* self, int32_t v)
{
    ::Light& light = Self(self);
    if (v < -1 || v > 3)
        RaiseArgumentException("Invalid value for shadowResolution");
    light.SetShadowResolution(v);
}
int32_t GetShadowCustomResolution(MObj* self) { return Self(self).GetShadowCustomResolution(); }
void SetShadowCustomResolution(MObj* self, int32_t v) { Self(self).SetShadowCustomResolution(v); }
float GetShadowBias(MObj* self) { return Self(self).GetShadowBias(); }
void SetShadowBias(MObj* self, float v) { Self(self).SetShadowBias(v); }
float GetShadowNormalBias(MObj* self) { return Self(self).GetShadowNormalBias(); }
void SetShadowNormalBias(MObj* self, float v) { Self(self).SetShadowNormalBias(v); }
float GetShadowNearPlane(MObj* self) { return Self(self).GetShadowNearPlane(); }
void SetShadowNearPlane(MObj* self, float v) { Self(self).SetShadowNearPlane(v); }
float GetRange(MObj* self) { return Self(self).GetRange(); }
void SetRange(MObj* self, float v) { Self(self).SetRange(v); }
float GetSpotAngle(MObj* self) { return Self(self).GetSpotAngle(); }
void SetSpotAngle(MObj* self, float v) { Self(self).SetSpotAngle(v); }
float GetCookieSize(MObj* self) { return Self(self).GetCookieSize(); }
void SetCookieSize(MObj* self, float v) { Self(self).SetCookieSize(v); }
MObj* GetCookie(MObj* self) { return Wrap(Self(self).GetCookie()); }
void SetCookie(MObj* self, MObj* texture)
{
    ::Light& light = Self(self);
    light.SetCookie(NativeOf<Texture>(texture, &TypeStorage::Texture));
}
MObj* GetFlare(MObj* self) { return Wrap(Self(self).GetFlare()); }
void SetFlare(MObj* self, MObj* flare)
{
    ::Light& light = Self(self);
    light.SetFlare(NativeOf<Object>(flare, &TypeStorage::Flare));
}
int32_t GetRenderMode(MObj* self) { return Self(self).GetRenderMode(); }
void SetRenderMode(MObj* self, int32_t v)
{
    ::Light& light = Self(self);
    if (uint32_t(v) > 2u)
        RaiseArgumentException("Invalid value for renderMode");
    light.SetRenderMode(v);
}
bool GetAlreadyLightmapped(MObj* self) { return Self(self).IsBaked(); }
void SetAlreadyLightmapped(MObj* self, bool v) { Self(self).SetAlreadyLightmapped(v); }
bool GetIsBaked(MObj* self) { return Self(self).IsBaked(); }
int32_t GetCullingMask(MObj* self) { return int32_t(Self(self).GetCullingMask()); }
void SetCullingMask(MObj* self, int32_t v) { Self(self).SetCullingMask(uint32_t(v)); }
// The event number picks one of the light's per-event lists; one outside them is refused
// before the record is unshared or touched.
void CheckLightEvent(int32_t event)
{
    if (event < 0 || event >= kLightEventCount)
        RaiseArgumentException("Invalid value for light event: %d", int(event));
}
void AddCommandBuffer(MObj* self, int32_t event, MObj* buffer, int32_t passMask)
{
    ::Light& light = Self(self);
    CheckLightEvent(event);
    light.AddCommandBuffer(event, CommandBufferOf(buffer), uint32_t(passMask));
}
void RemoveCommandBuffer(MObj* self, int32_t event, MObj* buffer)
{
    ::Light& light = Self(self);
    CheckLightEvent(event);
    light.RemoveCommandBuffer(event, CommandBufferOf(buffer));
}
void RemoveCommandBuffers(MObj* self, int32_t event)
{
    ::Light& light = Self(self);
    CheckLightEvent(event);
    light.RemoveCommandBuffers(event);
}
void RemoveAllCommandBuffers(MObj* self) { Self(self).RemoveAllCommandBuffers(); }
int32_t GetCommandBufferCount(MObj* self) { return Self(self).GetCommandBufferCount(); }
managed::Array* GetCommandBuffers(MObj* self, int32_t event)
{
    ::Light& light = Self(self);
    CheckLightEvent(event);
    const dynamic_array<void*>& buffers = light.GetCommandBuffers(event);
    managed::Ref<managed::Array> array = managed::Array::New(managed::Corlib().object, uint64_t(buffers.size()));
    if (!array)
        return nullptr;
    const LightBindingHooks& hooks = GetLightBindingHooks();
    for (size_t i = 0; i < buffers.size(); ++i)
        array->SetRef(int64_t(i), hooks.wrapCommandBuffer != nullptr ? hooks.wrapCommandBuffer(buffers[i]) : nullptr);
    return managed::KeepLocal(array);
}
managed::Array* GetLights(int32_t type, int32_t layer)
{
    LightManager* manager = GetLightManager();
    dynamic_array<::Light*> lights(kMemTempAlloc);
    if (manager != nullptr)
        lights = manager->GetLights(type, layer);
    managed::Ref<managed::Array> array = managed::Array::New(QuarnEngine::Light::StaticClass(), uint64_t(lights.size()));
    if (!array)
        return nullptr;
    for (size_t i = 0; i < lights.size(); ++i)
        array->SetRef(int64_t(i), Wrap(lights[i]));
    return managed::KeepLocal(array);
}

// ---- QuarnEngine.RenderSettings ----

RenderSettings* Settings()
{
    return GetRenderSettings();
}

#define QUARN_RS_VALUE(NAME, TYPE, GETTER, SETTER, DEFAULT)                                                            \
    TYPE RS_Get_##NAME()                                                                                               \
    {                                                                                                                  \
        RenderSettings* s = Settings();                                                                                \
        return s != nullptr ? TYPE(s->GETTER()) : TYPE(DEFAULT);                                                       \
    }                                                                                                                  \
    void RS_Set_##NAME(TYPE value)                                                                                     \
    {                                                                                                                  \
        if (RenderSettings* s = Settings())                                                                            \
            s->SETTER(value);                                                                                          \
    }
QUARN_RS_VALUE(fog, bool, GetUseFog, SetUseFog, false)
QUARN_RS_VALUE(fogMode, int32_t, GetFogMode, SetFogMode, 3)
QUARN_RS_VALUE(fogDensity, float, GetFogDensity, SetFogDensity, 0.01f)
QUARN_RS_VALUE(fogStartDistance, float, GetLinearFogStart, SetLinearFogStart, 0.0f)
QUARN_RS_VALUE(fogEndDistance, float, GetLinearFogEnd, SetLinearFogEnd, 300.0f)
QUARN_RS_VALUE(ambientMode, int32_t, GetAmbientMode, SetAmbientMode, 0)
QUARN_RS_VALUE(ambientIntensity, float, GetAmbientIntensity, SetAmbientIntensity, 1.0f)
QUARN_RS_VALUE(reflectionIntensity, float, GetReflectionIntensity, SetReflectionIntensity, 1.0f)
QUARN_RS_VALUE(reflectionBounces, int32_t, GetReflectionBounces, SetReflectionBounces, 1)
QUARN_RS_VALUE(haloStrength, float, GetHaloStrength, SetHaloStrength, 0.5f)
QUARN_RS_VALUE(flareStrength, float, GetFlareStrength, SetFlareStrength, 1.0f)
QUARN_RS_VALUE(flareFadeSpeed, float, GetFlareFadeSpeed, SetFlareFadeSpeed, 3.0f)
QUARN_RS_VALUE(defaultReflectionMode, int32_t, GetDefaultReflectionMode, SetDefaultReflectionMode, 0)
QUARN_RS_VALUE(defaultReflectionResolution, int32_t, GetDefaultReflectionResolution, SetDefaultReflectionResolution,
               128)
#undef QUARN_RS_VALUE

#define QUARN_RS_COLOR(NAME, GETTER, SETTER, DEFAULT)                                                                  \
    void RS_GetColor_##NAME(QuarnEngine::Color* out)                                                                   \
    {                                                                                                                  \
        RenderSettings* s = Settings();                                                                                \
        Out(s != nullptr ? s->GETTER() : DEFAULT, out);                                                                \
    }                                                                                                                  \
    void RS_SetColor_##NAME(const QuarnEngine::Color* value)                                                           \
    {                                                                                                                  \
        if (RenderSettings* s = Settings())                                                                            \
            s->SETTER(In(value));                                                                                      \
    }
QUARN_RS_COLOR(fogColor, GetFogColor, SetFogColor, ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f))
QUARN_RS_COLOR(ambientSkyColor, GetAmbientSkyColor, SetAmbientSkyColor, ColorRGBAf(0.212f, 0.227f, 0.259f, 1.0f))
QUARN_RS_COLOR(ambientEquatorColor, GetAmbientEquatorColor, SetAmbientEquatorColor,
               ColorRGBAf(0.114f, 0.125f, 0.133f, 1.0f))
QUARN_RS_COLOR(ambientGroundColor, GetAmbientGroundColor, SetAmbientGroundColor,
               ColorRGBAf(0.047f, 0.043f, 0.035f, 1.0f))
QUARN_RS_COLOR(subtractiveShadowColor, GetSubtractiveShadowColor, SetSubtractiveShadowColor,
               ColorRGBAf(0.42f, 0.478f, 0.627f, 1.0f))
#undef QUARN_RS_COLOR

void RS_GetAmbientProbe(SphericalHarmonicsL2* out)
{
    if (RenderSettings* s = Settings())
        *out = s->GetAmbientProbe();
    else
        out->Clear();
}
void RS_SetAmbientProbe(const SphericalHarmonicsL2* value)
{
    if (RenderSettings* s = Settings())
        s->SetAmbientProbe(*value);
}
MObj* RS_GetSkybox()
{
    RenderSettings* s = Settings();
    return s != nullptr ? Wrap(s->GetSkyboxMaterial()) : nullptr;
}
void RS_SetSkybox(MObj* material)
{
    if (RenderSettings* s = Settings())
        s->SetSkyboxMaterial(NativeOf<Object>(material, &TypeStorage::Material));
}
MObj* RS_GetSun()
{
    RenderSettings* s = Settings();
    return s != nullptr ? Wrap(s->GetSun()) : nullptr;
}
void RS_SetSun(MObj* light)
{
    if (RenderSettings* s = Settings())
        s->SetSun(NativeOf<::Light>(light, &TypeStorage::Light));
}
MObj* RS_GetCustomReflection()
{
    RenderSettings* s = Settings();
    return s != nullptr ? Wrap(s->GetCustomReflection()) : nullptr;
}
void RS_SetCustomReflection(MObj* cubemap)
{
    // Only a cubemap is reflected: another texture is refused, not dropped to none unseen.
    const Object* native = cubemap != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(cubemap)) : nullptr;
    if (native != nullptr && !native->IsDerivedFrom(&TypeStorage::Cubemap))
        RaiseArgumentException("Cubemap expected, got %s", native->GetType()->GetName());
    if (RenderSettings* s = Settings())
        s->SetCustomReflection(NativeOf<Object>(cubemap, &TypeStorage::Cubemap));
}
// QuarnEngine.RealtimeGI: the GI manager's progress through the lighting services (settled and
// no updates without a GI manager).
bool GI_GetSettled()
{
    const LightingServices& services = GetLightingServices();
    return services.isGISettled == nullptr || services.isGISettled();
}
int64_t GI_GetSolverUpdates()
{
    const LightingServices& services = GetLightingServices();
    return services.getGISolverUpdates != nullptr ? int64_t(services.getGISolverUpdates()) : 0;
}
void GI_Restart()
{
    const LightingServices& services = GetLightingServices();
    if (services.restartGISolve != nullptr)
        services.restartGISolve();
}
} // namespace lightbindings_detail

LightBindingHooks& GetLightBindingHooks()
{
    static LightBindingHooks hooks;
    return hooks;
}

namespace QuarnEngine
{
void RegisterLightingScriptingClasses()
{
    static const bool registered = [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        managed::ClassBuilder<Light>(*image, "QuarnEngine", "Light").Parent(RegisterBehaviourClass());
        MakeStaticClass(*image, "QuarnEngine", "RenderSettings");
        MakeStaticClass(*image, "QuarnEngine", "RealtimeGI");
        RegisterReflectionProbeScriptingClasses();
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine

void RegisterLightingScriptingCalls()
{
    namespace d = lightbindings_detail;
    using managed::RegisterTypedInternalCall;
#define QUARN_REGISTER_LIGHT_VALUE(NAME, GET, SET)                                                                     \
    RegisterTypedInternalCall("QuarnEngine.Light::get_" #NAME, &d::GET);                                               \
    RegisterTypedInternalCall("QuarnEngine.Light::set_" #NAME, &d::SET);
    QUARN_REGISTER_LIGHT_VALUE(type, GetType, SetType)
    QUARN_REGISTER_LIGHT_VALUE(colorTemperature, GetColorTemperature, SetColorTemperature)
    QUARN_REGISTER_LIGHT_VALUE(intensity, GetIntensity, SetIntensity)
    QUARN_REGISTER_LIGHT_VALUE(bounceIntensity, GetBounceIntensity, SetBounceIntensity)
    QUARN_REGISTER_LIGHT_VALUE(shadows, GetShadows, SetShadows)
    QUARN_REGISTER_LIGHT_VALUE(shadowStrength, GetShadowStrength, SetShadowStrength)
    QUARN_REGISTER_LIGHT_VALUE(shadowResolution, GetShadowResolution, SetShadowResolution)
    QUARN_REGISTER_LIGHT_VALUE(shadowCustomResolution, GetShadowCustomResolution, SetShadowCustomResolution)
    QUARN_REGISTER_LIGHT_VALUE(shadowBias, GetShadowBias, SetShadowBias)
    QUARN_REGISTER_LIGHT_VALUE(shadowNormalBias, GetShadowNormalBias, SetShadowNormalBias)
    QUARN_REGISTER_LIGHT_VALUE(shadowNearPlane, GetShadowNearPlane, SetShadowNearPlane)
    QUARN_REGISTER_LIGHT_VALUE(range, GetRange, SetRange)
    QUARN_REGISTER_LIGHT_VALUE(spotAngle, GetSpotAngle, SetSpotAngle)
    QUARN_REGISTER_LIGHT_VALUE(cookieSize, GetCookieSize, SetCookieSize)
    QUARN_REGISTER_LIGHT_VALUE(cookie, GetCookie, SetCookie)
    QUARN_REGISTER_LIGHT_VALUE(flare, GetFlare, SetFlare)
    QUARN_REGISTER_LIGHT_VALUE(renderMode, GetRenderMode, SetRenderMode)
    QUARN_REGISTER_LIGHT_VALUE(alreadyLightmapped, GetAlreadyLightmapped, SetAlreadyLightmapped)
    QUARN_REGISTER_LIGHT_VALUE(cullingMask, GetCullingMask, SetCullingMask)
#undef QUARN_REGISTER_LIGHT_VALUE
    RegisterTypedInternalCall("QuarnEngine.Light::INTERNAL_get_color", &d::GetColor);
    RegisterTypedInternalCall("QuarnEngine.Light::INTERNAL_set_color", &d::SetColor);
    RegisterTypedInternalCall("QuarnEngine.Light::get_isBaked", &d::GetIsBaked);
    RegisterTypedInternalCall("QuarnEngine.Light::AddCommandBuffer", &d::AddCommandBuffer);
    RegisterTypedInternalCall("QuarnEngine.Light::RemoveCommandBuffer", &d::RemoveCommandBuffer);
    RegisterTypedInternalCall("QuarnEngine.Light::RemoveCommandBuffers", &d::RemoveCommandBuffers);
    RegisterTypedInternalCall("QuarnEngine.Light::RemoveAllCommandBuffers", &d::RemoveAllCommandBuffers);
    RegisterTypedInternalCall("QuarnEngine.Light::GetCommandBuffers", &d::GetCommandBuffers);
    RegisterTypedInternalCall("QuarnEngine.Light::get_commandBufferCount", &d::GetCommandBufferCount);
    RegisterTypedInternalCall("QuarnEngine.Light::GetLights", &d::GetLights);

#define QUARN_REGISTER_RS_VALUE(NAME)                                                                                  \
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::get_" #NAME, &d::RS_Get_##NAME);                            \
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::set_" #NAME, &d::RS_Set_##NAME);
    QUARN_REGISTER_RS_VALUE(fog)
    QUARN_REGISTER_RS_VALUE(fogMode)
    QUARN_REGISTER_RS_VALUE(fogDensity)
    QUARN_REGISTER_RS_VALUE(fogStartDistance)
    QUARN_REGISTER_RS_VALUE(fogEndDistance)
    QUARN_REGISTER_RS_VALUE(ambientMode)
    QUARN_REGISTER_RS_VALUE(ambientIntensity)
    QUARN_REGISTER_RS_VALUE(reflectionIntensity)
    QUARN_REGISTER_RS_VALUE(reflectionBounces)
    QUARN_REGISTER_RS_VALUE(haloStrength)
    QUARN_REGISTER_RS_VALUE(flareStrength)
    QUARN_REGISTER_RS_VALUE(flareFadeSpeed)
    QUARN_REGISTER_RS_VALUE(defaultReflectionMode)
    QUARN_REGISTER_RS_VALUE(defaultReflectionResolution)
#undef QUARN_REGISTER_RS_VALUE
#define QUARN_REGISTER_RS_COLOR(NAME, SCRIPT)                                                                          \
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::INTERNAL_get_" SCRIPT, &d::RS_GetColor_##NAME);             \
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::INTERNAL_set_" SCRIPT, &d::RS_SetColor_##NAME);
    QUARN_REGISTER_RS_COLOR(fogColor, "fogColor")
    QUARN_REGISTER_RS_COLOR(ambientSkyColor, "ambientSkyColor")
    QUARN_REGISTER_RS_COLOR(ambientEquatorColor, "ambientEquatorColor")
    QUARN_REGISTER_RS_COLOR(ambientGroundColor, "ambientGroundColor")
    QUARN_REGISTER_RS_COLOR(ambientSkyColor, "ambientLight")
    QUARN_REGISTER_RS_COLOR(subtractiveShadowColor, "subtractiveShadowColor")
#undef QUARN_REGISTER_RS_COLOR
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::INTERNAL_get_ambientProbe", &d::RS_GetAmbientProbe);
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::INTERNAL_set_ambientProbe", &d::RS_SetAmbientProbe);
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::get_skybox", &d::RS_GetSkybox);
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::set_skybox", &d::RS_SetSkybox);
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::get_sun", &d::RS_GetSun);
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::set_sun", &d::RS_SetSun);
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::get_customReflection", &d::RS_GetCustomReflection);
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::set_customReflection", &d::RS_SetCustomReflection);
    RegisterTypedInternalCall("QuarnEngine.RealtimeGI::get_settled", &d::GI_GetSettled);
    RegisterTypedInternalCall("QuarnEngine.RealtimeGI::get_solverUpdates", &d::GI_GetSolverUpdates);
    RegisterTypedInternalCall("QuarnEngine.RealtimeGI::Restart", &d::GI_Restart);
    RegisterReflectionProbeScriptingCalls();

    static bool queued = false;
    if (!queued)
    {
        queued = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll",
                                         [](managed::Image&) { QuarnEngine::RegisterLightingScriptingClasses(); });
    }
}
