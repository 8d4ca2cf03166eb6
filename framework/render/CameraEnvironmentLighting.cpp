#include "framework/render/CameraEnvironmentLighting.h"

#include "engine/scripting/api/ModuleClasses.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace cameraenvironment_detail
{
typedef managed::Object MObj;
typedef QuarnEngine::Color Color;
#define VELMORA_RS(name) "QuarnEngine.RenderSettings::" name

// The render settings' calls, made once: each resolves its name on first use only (two
// cameras with their own lighting make twenty of these calls a frame each).
struct EnvironmentCalls
{
    managed::InternalCall<int32_t (*)()> getReflectionMode{VELMORA_RS("get_defaultReflectionMode")};
    managed::InternalCall<int32_t (*)()> getAmbientMode{VELMORA_RS("get_ambientMode")};
    managed::InternalCall<float (*)()> getAmbientIntensity{VELMORA_RS("get_ambientIntensity")};
    managed::InternalCall<void (*)(Color*)> getAmbientLight{VELMORA_RS("INTERNAL_get_ambientLight")};
    managed::InternalCall<void (*)(Color*)> getSky{VELMORA_RS("INTERNAL_get_ambientSkyColor")};
    managed::InternalCall<void (*)(Color*)> getEquator{VELMORA_RS("INTERNAL_get_ambientEquatorColor")};
    managed::InternalCall<void (*)(Color*)> getGround{VELMORA_RS("INTERNAL_get_ambientGroundColor")};
    managed::InternalCall<MObj* (*)()> getCustomReflection{VELMORA_RS("get_customReflection")};
    managed::InternalCall<float (*)()> getReflectionIntensity{VELMORA_RS("get_reflectionIntensity")};
    managed::InternalCall<bool (*)()> getFog{VELMORA_RS("get_fog")};
    managed::InternalCall<void (*)(int32_t)> setReflectionMode{VELMORA_RS("set_defaultReflectionMode")};
    managed::InternalCall<void (*)(int32_t)> setAmbientMode{VELMORA_RS("set_ambientMode")};
    managed::InternalCall<void (*)(float)> setAmbientIntensity{VELMORA_RS("set_ambientIntensity")};
    managed::InternalCall<void (*)(const Color*)> setAmbientLight{VELMORA_RS("INTERNAL_set_ambientLight")};
    managed::InternalCall<void (*)(const Color*)> setSky{VELMORA_RS("INTERNAL_set_ambientSkyColor")};
    managed::InternalCall<void (*)(const Color*)> setEquator{VELMORA_RS("INTERNAL_set_ambientEquatorColor")};
    managed::InternalCall<void (*)(const Color*)> setGround{VELMORA_RS("INTERNAL_set_ambientGroundColor")};
    managed::InternalCall<void (*)(MObj*)> setCustomReflection{VELMORA_RS("set_customReflection")};
    managed::InternalCall<void (*)(float)> setReflectionIntensity{VELMORA_RS("set_reflectionIntensity")};
    managed::InternalCall<void (*)(bool)> setFog{VELMORA_RS("set_fog")};
};
#undef VELMORA_RS

EnvironmentCalls& Calls()
{
    static EnvironmentCalls calls;
    return calls;
}

Color Read(managed::InternalCall<void (*)(Color*)>& call)
{
    Color c(0, 0, 0, 0);
    call(&c);
    return c;
}
} // namespace cameraenvironment_detail

namespace VelmoraRuntime
{
CameraEnvironmentLighting::Settings CameraEnvironmentLighting::Settings::ReadGlobal()
{
    namespace d = cameraenvironment_detail;
    d::EnvironmentCalls& c = d::Calls();
    Settings s;
    s.defaultReflectionMode = c.getReflectionMode();
    s.ambientMode = c.getAmbientMode();
    s.ambientIntensity = c.getAmbientIntensity();
    s.ambientLight = d::Read(c.getAmbientLight);
    s.ambientSkyColor = d::Read(c.getSky);
    s.ambientEquatorColor = d::Read(c.getEquator);
    s.ambientGroundColor = d::Read(c.getGround);
    s.customReflection = managed::Ref<managed::Object>(c.getCustomReflection());
    s.reflectionIntensity = c.getReflectionIntensity();
    s.fog = c.getFog();
    return s;
}

void CameraEnvironmentLighting::Settings::WriteGlobal() const
{
    namespace d = cameraenvironment_detail;
    d::EnvironmentCalls& c = d::Calls();
    c.setReflectionMode(defaultReflectionMode);
    c.setAmbientMode(ambientMode);
    c.setAmbientIntensity(ambientIntensity);
    c.setAmbientLight(&ambientLight);
    c.setSky(&ambientSkyColor);
    c.setEquator(&ambientEquatorColor);
    c.setGround(&ambientGroundColor);
    c.setCustomReflection(customReflection.Get());
    c.setReflectionIntensity(reflectionIntensity);
    c.setFog(fog);
}

void CameraEnvironmentLighting::OnPreCull()
{
    saved = Settings::ReadGlobal();
    own.WriteGlobal();
}

void CameraEnvironmentLighting::OnPostRender()
{
    saved.WriteGlobal();
}

managed::Class* RegisterCameraEnvironmentLightingClass()
{
    static managed::Class* klass = [] {
        typedef CameraEnvironmentLighting C;
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        const auto& corlib = managed::Corlib();
        managed::Class* color = managed::ClassOf<QuarnEngine::Color>();
        // The settings' fields, serialized in order, at their offsets inside the component.
        const int32_t base = managed::detail::MemberOffset(&C::own);
        managed::ClassBuilder<C> b(*image, "VelmoraRuntime", "CameraEnvironmentLighting");
        b.Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Method("OnPreCull", &C::OnPreCull)
            .Method("OnPostRender", &C::OnPostRender);
        struct F
        {
            const char* name;
            managed::Class* type;
            int32_t offset;
        };
        typedef C::Settings S;
        const F fields[] = {
            {"defaultReflectionMode", corlib.int32, managed::detail::MemberOffset(&S::defaultReflectionMode)},
            {"ambientMode", corlib.int32, managed::detail::MemberOffset(&S::ambientMode)},
            {"ambientIntensity", corlib.single, managed::detail::MemberOffset(&S::ambientIntensity)},
            {"ambientLight", color, managed::detail::MemberOffset(&S::ambientLight)},
            {"ambientSkyColor", color, managed::detail::MemberOffset(&S::ambientSkyColor)},
            {"ambientEquatorColor", color, managed::detail::MemberOffset(&S::ambientEquatorColor)},
            {"ambientGroundColor", color, managed::detail::MemberOffset(&S::ambientGroundColor)},
            {"customReflection", QuarnEngine::RegisterObjectClass(), managed::detail::MemberOffset(&S::customReflection)},
            {"reflectionIntensity", corlib.single, managed::detail::MemberOffset(&S::reflectionIntensity)},
            {"fog", corlib.boolean, managed::detail::MemberOffset(&S::fog)},
        };
        for (const F& f : fields)
            managed::CreateField(b.Get(), f.name, f.type, base + f.offset, managed::kFieldPublic);
        return b.Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
