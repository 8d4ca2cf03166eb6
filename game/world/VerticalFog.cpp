#include "game/world/VerticalFog.h"

#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "engine/scripting/api/Vector4.h"
#include "framework/pools/LayerUtility.h"
#include "game/world/GroundMover.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace verticalfog_detail
{
int32_t g_ColorId = 0, g_ParamsId = 0;
bool g_ColorKnown = false, g_ParamsKnown = false;

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

void Keyword(bool on)
{
    static managed::InternalCall<void (*)(managed::String*)> enable("QuarnEngine.Shader::EnableKeyword");
    static managed::InternalCall<void (*)(managed::String*)> disable("QuarnEngine.Shader::DisableKeyword");
    static managed::Ref<managed::String> name = managed::String::NewUTF8(VerticalFogShaderIds::kKeyword);
    if (on)
        enable(name.Get());
    else
        disable(name.Get());
}
} // namespace verticalfog_detail

const char* const VerticalFogShaderIds::kColorName = gamenames::kVerticalFogColorName;
const char* const VerticalFogShaderIds::kParamsName = gamenames::kVerticalFogParamsName;
const char* const VerticalFogShaderIds::kKeyword = gamenames::kVerticalFogKeyword;

int32_t VerticalFogShaderIds::ColorId()
{
    namespace d = verticalfog_detail;
    if (!d::g_ColorKnown)
    {
        d::g_ColorId = WorldCalls::PropertyToID(kColorName);
        d::g_ColorKnown = true;
    }
    return d::g_ColorId;
}

int32_t VerticalFogShaderIds::ParamsId()
{
    namespace d = verticalfog_detail;
    if (!d::g_ParamsKnown)
    {
        d::g_ParamsId = WorldCalls::PropertyToID(kParamsName);
        d::g_ParamsKnown = true;
    }
    return d::g_ParamsId;
}

VerticalFog::Overrides::iterator VerticalFog::AddOverride(FogZone* source)
{
    overrides.push_back(source);
    Overrides::iterator node = std::prev(overrides.end());
    Recompute();
    return node;
}

void VerticalFog::RemoveOverride(Overrides::iterator handle)
{
    overrides.erase(handle);
    Recompute();
}

void VerticalFog::Forget(FogZone* source)
{
    for (Overrides::iterator i = overrides.begin(); i != overrides.end(); ++i)
        if (*i == source)
        {
            RemoveOverride(i);
            return;
        }
}

void VerticalFog::Recompute()
{
    if (overrides.size() == 1)
    {
        baseColor = fogColor;
        baseDensity = fogDensity;
        baseStartHeight = fogStartHeight;
        baseEndHeight = fogEndHeight;
    }
    fromColor = fogColor;
    fromDensity = fogDensity;
    fromStartHeight = fogStartHeight;
    fromEndHeight = fogEndHeight;
    if (overrides.empty())
    {
        toColor = baseColor;
        toDensity = baseDensity;
        toStartHeight = baseStartHeight;
        toEndHeight = baseEndHeight;
        transitionTimer = transitionTime;
        return;
    }
    const FogZone* top = overrides.back();
    toColor = top->fogColor;
    toDensity = top->density;
    toStartHeight = top->startHeight;
    toEndHeight = top->endHeight;
    transitionTimer = transitionTime = top->transmitTime;
}

void VerticalFog::Update()
{
    namespace d = verticalfog_detail;
    if (transitionTimer >= 0.0f)
    {
        transitionTimer -= WorldCalls::DeltaTime();
        float t = transitionTime > 0.0f ? 1.0f - transitionTimer / transitionTime : 1.0f;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        fogColor = QuarnEngine::Color{d::Lerp(fromColor.r, toColor.r, t), d::Lerp(fromColor.g, toColor.g, t),
                                      d::Lerp(fromColor.b, toColor.b, t), d::Lerp(fromColor.a, toColor.a, t)};
        fogDensity = d::Lerp(fromDensity, toDensity, t);
        fogStartHeight = d::Lerp(fromStartHeight, toStartHeight, t);
        fogEndHeight = d::Lerp(fromEndHeight, toEndHeight, t);
    }
    // This frame's transition step comes first, so the published values are this frame's.
    Publish();
}

void VerticalFog::Publish()
{
    verticalfog_detail::Keyword(true);
    QuarnEngine::ShaderMembers::SetGlobalColor(VerticalFogShaderIds::ColorId(), fogColor);
    QuarnEngine::ShaderMembers::SetGlobalVector(VerticalFogShaderIds::ParamsId(),
                                                QuarnEngine::Vector4{fogDensity, fogStartHeight, fogEndHeight, 0.0f});
}

void VerticalFog::OnDisable() { verticalfog_detail::Keyword(false); }

void FogZone::Awake()
{
    managed::Ref<QuarnEngine::Object> own = WorldCalls::GameObjectOf(this);
    static managed::InternalCall<void (*)(managed::Object*, int32_t)> setLayer("QuarnEngine.GameObject::set_layer");
    setLayer(own.Get(), GameLayers::ZoneLayer());
    if (verticalFog)
        return;
    managed::Ref<QuarnEngine::Camera> camera = WorldCalls::MainCamera();
    if (!WorldCalls::IsAlive(camera.Get()))
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    managed::Ref<QuarnEngine::Object> cameraObject = WorldCalls::GameObjectOf(camera.Get());
    verticalFog = QuarnEngine::GameObjectLookups::GetComponent<VerticalFog>(
        static_cast<QuarnEngine::GameObject*>(cameraObject.Get()));
}

void FogZone::OnTriggerEnter(QuarnEngine::Collider*)
{
    const int32_t before = insideCount++;
    if (before == 0 && verticalFog && !onStack)
    {
        stackNode = verticalFog->AddOverride(this);
        onStack = true;
    }
}

void FogZone::OnTriggerExit(QuarnEngine::Collider*)
{
    --insideCount;
    if (insideCount <= 0 && verticalFog && onStack)
    {
        onStack = false;
        verticalFog->RemoveOverride(stackNode);
    }
}

void FogZone::OnDestroy()
{
    // A zone destroyed with colliders inside leaves the stack (no entry may outlive it).
    if (onStack && verticalFog)
    {
        onStack = false;
        verticalFog->RemoveOverride(stackNode);
    }
}

managed::Ref<QuarnEngine::Material> MaterialKeywordCopy::Copy(QuarnEngine::Material* source)
{
    if (source == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    managed::Ref<QuarnEngine::Material> copy = QuarnEngine::MaterialMembers::ConstructWithMaterial(source);
    if (!copy)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    WorldCalls::SetMaterialKeyword(copy.Get(), VerticalFogShaderIds::kKeyword, true);
    return copy;
}

namespace SceneFog
{
QuarnEngine::Color Color()
{
    static managed::InternalCall<void (*)(QuarnEngine::Color*)> call("QuarnEngine.RenderSettings::INTERNAL_get_fogColor");
    QuarnEngine::Color c{};
    call(&c);
    return c;
}
void SetColor(const QuarnEngine::Color& c)
{
    static managed::InternalCall<void (*)(const QuarnEngine::Color*)> call(
        "QuarnEngine.RenderSettings::INTERNAL_set_fogColor");
    call(&c);
}
int32_t Mode()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.RenderSettings::get_fogMode");
    return call();
}
void SetMode(int32_t mode)
{
    static managed::InternalCall<void (*)(int32_t)> call("QuarnEngine.RenderSettings::set_fogMode");
    call(mode);
}
float Start()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.RenderSettings::get_fogStartDistance");
    return call();
}
void SetStart(float d)
{
    static managed::InternalCall<void (*)(float)> call("QuarnEngine.RenderSettings::set_fogStartDistance");
    call(d);
}
float End()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.RenderSettings::get_fogEndDistance");
    return call();
}
void SetEnd(float d)
{
    static managed::InternalCall<void (*)(float)> call("QuarnEngine.RenderSettings::set_fogEndDistance");
    call(d);
}
} // namespace SceneFog

void FogOverride::OnEnable()
{
    savedColor = SceneFog::Color();
    savedMode = SceneFog::Mode();
    savedStart = SceneFog::Start();
    savedEnd = SceneFog::End();
    SceneFog::SetColor(fogColor);
    SceneFog::SetMode(fogMode);
    SceneFog::SetStart(fogStart);
    SceneFog::SetEnd(fogEnd);
}

void FogOverride::OnDisable()
{
    SceneFog::SetColor(savedColor);
    SceneFog::SetMode(savedMode);
    SceneFog::SetStart(savedStart);
    SceneFog::SetEnd(savedEnd);
}

void RegisterVerticalFogClasses(managed::Image& image)
{
    if (VerticalFog::StaticClass() != nullptr)
        return;
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<VerticalFog>(image, gamenames::kGameNamespace, "VerticalFog")
        .Parent(behaviour)
        .Field("fogColor", &VerticalFog::fogColor)
        .Field("fogDensity", &VerticalFog::fogDensity)
        .Field("fogStartHeight", &VerticalFog::fogStartHeight)
        .Field("fogEndHeight", &VerticalFog::fogEndHeight)
        .Method("get_FogColor", &VerticalFog::GetFogColor)
        .Method("set_FogColor", &VerticalFog::SetFogColor)
        .Method("get_FogDensity", &VerticalFog::GetFogDensity)
        .Method("set_FogDensity", &VerticalFog::SetFogDensity)
        .Method("get_FogStartHeight", &VerticalFog::GetFogStartHeight)
        .Method("set_FogStartHeight", &VerticalFog::SetFogStartHeight)
        .Method("get_FogEndHeight", &VerticalFog::GetFogEndHeight)
        .Method("set_FogEndHeight", &VerticalFog::SetFogEndHeight)
        .Method("Update", &VerticalFog::Update)
        .Method("OnDisable", &VerticalFog::OnDisable);
    managed::ClassBuilder<FogZone>(image, gamenames::kGameNamespace, "FogZone")
        .Parent(behaviour)
        .Field("verticalFog", &FogZone::verticalFog)
        .Field("fogColor", &FogZone::fogColor)
        .Field("density", &FogZone::density)
        .Field("startHeight", &FogZone::startHeight)
        .Field("endHeight", &FogZone::endHeight)
        .Field("transmitTime", &FogZone::transmitTime)
        .Method("Awake", &FogZone::Awake)
        .Method("OnTriggerEnter", &FogZone::OnTriggerEnter)
        .Method("OnTriggerExit", &FogZone::OnTriggerExit)
        .Method("OnDestroy", &FogZone::OnDestroy);
    managed::ClassBuilder<FogOverride>(image, gamenames::kGameNamespace, "FogOverride")
        .Parent(behaviour)
        .Field("fogColor", &FogOverride::fogColor)
        .Field("fogMode", &FogOverride::fogMode)
        .Field("fogStart", &FogOverride::fogStart)
        .Field("fogEnd", &FogOverride::fogEnd)
        .Method("OnEnable", &FogOverride::OnEnable)
        .Method("OnDisable", &FogOverride::OnDisable);
    managed::ClassBuilder<MaterialKeywordCopy>(image, gamenames::kGameNamespace, "MaterialKeywordCopy")
        .Parent(behaviour)
        .Method("Copy", &MaterialKeywordCopy::Copy);
}
} // namespace VelmoraGame
