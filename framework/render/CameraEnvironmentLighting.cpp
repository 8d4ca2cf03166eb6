#include "framework/render/CameraEnvironmentLighting.h"

#include "engine/scripting/api/ModuleClasses.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace cameraenvironment_detail
{
typedef managed::Object MObj;
typedef QuarnEngine::Color Color;

template <typename T>
T Get(const char* name)
{
    managed::InternalCall<T (*)()> call(name);
    return call();
}
template <typename T>
void Set(const char* name, T value)
{
    managed::InternalCall<void (*)(T)> call(name);
    call(value);
}
Color GetColor(const char* name)
{
    managed::InternalCall<void (*)(Color*)> call(name);
    Color c(0, 0, 0, 0);
    call(&c);
    return c;
}
void SetColor(const char* name, const Color& c)
{
    managed::InternalCall<void (*)(const Color*)> call(name);
    call(&c);
}
} // namespace cameraenvironment_detail

namespace VelmoraRuntime
{
CameraEnvironmentLighting::Settings CameraEnvironmentLighting::Settings::ReadGlobal()
{
    namespace d = cameraenvironment_detail;
    Settings s;
    s.defaultReflectionMode = d::Get<int32_t>("QuarnEngine.RenderSettings::get_defaultReflectionMode");
    s.ambientMode = d::Get<int32_t>("QuarnEngine.RenderSettings::get_ambientMode");
    s.ambientIntensity = d::Get<float>("QuarnEngine.RenderSettings::get_ambientIntensity");
    s.ambientLight = d::GetColor("QuarnEngine.RenderSettings::INTERNAL_get_ambientLight");
    s.ambientSkyColor = d::GetColor("QuarnEngine.RenderSettings::INTERNAL_get_ambientSkyColor");
    s.ambientEquatorColor = d::GetColor("QuarnEngine.RenderSettings::INTERNAL_get_ambientEquatorColor");
    s.ambientGroundColor = d::GetColor("QuarnEngine.RenderSettings::INTERNAL_get_ambientGroundColor");
    s.customReflection = managed::Ref<managed::Object>(d::Get<d::MObj*>("QuarnEngine.RenderSettings::get_customReflection"));
    s.reflectionIntensity = d::Get<float>("QuarnEngine.RenderSettings::get_reflectionIntensity");
    s.fog = d::Get<bool>("QuarnEngine.RenderSettings::get_fog");
    return s;
}

void CameraEnvironmentLighting::Settings::WriteGlobal() const
{
    namespace d = cameraenvironment_detail;
    d::Set<int32_t>("QuarnEngine.RenderSettings::set_defaultReflectionMode", defaultReflectionMode);
    d::Set<int32_t>("QuarnEngine.RenderSettings::set_ambientMode", ambientMode);
    d::Set<float>("QuarnEngine.RenderSettings::set_ambientIntensity", ambientIntensity);
    d::SetColor("QuarnEngine.RenderSettings::INTERNAL_set_ambientLight", ambientLight);
    d::SetColor("QuarnEngine.RenderSettings::INTERNAL_set_ambientSkyColor", ambientSkyColor);
    d::SetColor("QuarnEngine.RenderSettings::INTERNAL_set_ambientEquatorColor", ambientEquatorColor);
    d::SetColor("QuarnEngine.RenderSettings::INTERNAL_set_ambientGroundColor", ambientGroundColor);
    d::Set<d::MObj*>("QuarnEngine.RenderSettings::set_customReflection", customReflection.Get());
    d::Set<float>("QuarnEngine.RenderSettings::set_reflectionIntensity", reflectionIntensity);
    d::Set<bool>("QuarnEngine.RenderSettings::set_fog", fog);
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
