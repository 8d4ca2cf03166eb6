#include "engine/lighting/RenderSettings.h"

#include <cmath>
#include "engine/core/math/Vector4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderKeywordSet.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightManager.h"
#include "engine/lighting/LightingColor.h"
#include "engine/lighting/LightingServices.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/player/settings/BuiltinResourceManager.h"

namespace rendersettings_detail
{
// Indices of the device's built-in vectors this class writes (the built-in name table's order).
enum BuiltinVector
{
    kLightmodelAmbient = 33,
    kShadowColor = 62,
    kFogStart = 82,
    kFogEnd = 83,
    kFogDensity = 84,
    kFogColor = 85,
    kFogParams = 86,
    kAmbientSky = 93,
    kAmbientEquator = 94,
    kAmbientGround = 95,
    kIndirectSpecColor = 96,
};
// The fog keywords' fixed bits in the built-in keyword table.
const int kKeywordFogLinear = 16;
const int kKeywordFogExp = 17;
const int kKeywordFogExp2 = 18;

struct PropertyIds
{
    int32_t lightTextureB0 = -1, lightTexture0 = -1, shadowMapTexture = -1, lightAsQuad = -1, lightPos = -1,
            lightDir = -1, lightColor = -1, lightmapHDR = -1, dynamicLightmapHDR = -1, haloFalloff = -1;
    bool resolved = false;
};
PropertyIds g_Ids;

void ResolvePropertyIds()
{
    if (g_Ids.resolved || !FastPropertyName::IsInitialized())
        return;
    FastPropertyName::Init(g_Ids.lightTextureB0, "_LightTextureB0");
    FastPropertyName::Init(g_Ids.lightTexture0, "_LightTexture0");
    FastPropertyName::Init(g_Ids.shadowMapTexture, "_ShadowMapTexture");
    FastPropertyName::Init(g_Ids.lightAsQuad, "_LightAsQuad");
    FastPropertyName::Init(g_Ids.lightPos, "_LightPos");
    FastPropertyName::Init(g_Ids.lightDir, "_LightDir");
    FastPropertyName::Init(g_Ids.lightColor, "_LightColor");
    FastPropertyName::Init(g_Ids.lightmapHDR, "quarn_Lightmap_HDR");
    FastPropertyName::Init(g_Ids.dynamicLightmapHDR, "quarn_DynamicLightmap_HDR");
    FastPropertyName::Init(g_Ids.haloFalloff, "_HaloFalloff");
    g_Ids.resolved = true;
}

void SetBuiltinVector(GfxDeviceState& state, int index, float x, float y, float z, float w)
{
    float* v = state.builtinVectors[index];
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
    state.builtinParamsDirty = true;
}

void SetBuiltinColor(GfxDeviceState& state, int index, const ColorRGBAf& c)
{
    SetBuiltinVector(state, index, c.r, c.g, c.b, c.a);
}

Object* Resolve(int32_t instanceID, const Type* type)
{
    if (instanceID == 0)
        return nullptr;
    Object* o = PPtr<Object>(instanceID).Dereference();
    return o != nullptr && o->IsDerivedFrom(type) ? o : nullptr;
}

Object* ProduceRenderSettings(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) RenderSettings(label);
}

void OnActiveSceneChanged(Scene*, Scene*)
{
    if (RenderSettings* settings = GetRenderSettings())
        settings->Apply();
}
} // namespace rendersettings_detail

RenderSettings* GetRenderSettings()
{
    GameManager* manager = GetGameManager(kRenderSettingsSlot);
    if (manager == nullptr || !manager->IsDerivedFrom(&TypeStorage::RenderSettings))
        return nullptr;
    return static_cast<RenderSettings*>(manager);
}

float ExpSquaredFog(float a, float b)
{
    return 1.0f - std::exp(-(a * a * b * b));
}

uint32_t NearestPowerOfTwoTiesUp(uint32_t value)
{
    if (value <= 1)
        return value == 0 ? 0 : 1;
    if (value > 0x80000000u)
        return 0x80000000u;
    uint32_t p = 1;
    while (p < value)
        p <<= 1;
    const uint32_t half = p >> 1;
    return (value - half < p - value) ? half : p;
}

int32_t ClosestReflectionResolution(int32_t value)
{
    // Zero and negative values (huge when compared unsigned) end at the lower bound.
    if (value <= 16)
        return 16;
    const uint32_t r = NearestPowerOfTwoTiesUp(uint32_t(value));
    return r > 2048 ? 2048 : int32_t(r < 16 ? 16 : r);
}

RenderSettings::RenderSettings(MemLabelId label) : LevelGameManager(label)
{
    m_AmbientProbe.Clear();
    m_RenderingAmbientProbe.Clear();
}

RenderSettings::~RenderSettings() {}

const Type* RenderSettings::GetTypeRecord() const
{
    return &TypeStorage::RenderSettings;
}

const Type* RenderSettings::GetTypeStatic()
{
    return &TypeStorage::RenderSettings;
}

void RegisterRenderSettingsClass()
{
    ClassImplementation implementation;
    implementation.factory = rendersettings_detail::ProduceRenderSettings;
    implementation.size = int32_t(sizeof(RenderSettings));
    implementation.initializeClass = &RenderSettings::InitializeClass;
    implementation.postInitializeClass = &RenderSettings::PostInitializeClass;
    implementation.cleanupClass = &RenderSettings::CleanupClass;
    SetClassImplementation(TypeStorage::RenderSettings, implementation);
}

void RenderSettings::InitializeClass()
{
    if (!GetFieldRenames().Contains("RenderSettings", "m_AmbientLight", "m_Ambient"))
        RegisterFieldRename("RenderSettings", "m_Ambient", "m_AmbientLight");
    if (!GetFieldRenames().Contains("RenderSettings", "m_AmbientIntensity", "m_AmbientSkyboxAmount"))
        RegisterFieldRename("RenderSettings", "m_AmbientSkyboxAmount", "m_AmbientIntensity");
    LightManager::Create();
    const LightingServices& s = GetLightingServices();
    if (s.createReflectionProbes != nullptr)
        s.createReflectionProbes();
    if (s.createProxyVolumeManager != nullptr)
        s.createProxyVolumeManager();
    if (s.createCustomRenderTextureManager != nullptr)
        s.createCustomRenderTextureManager();
    GetSceneEvents().activeSceneChanged.Register(&rendersettings_detail::OnActiveSceneChanged);
}

void RenderSettings::PostInitializeClass()
{
    const LightingServices& s = GetLightingServices();
    if (s.createBuiltinTextures != nullptr)
        s.createBuiltinTextures();
}

void RenderSettings::CleanupClass()
{
    GetSceneEvents().activeSceneChanged.Unregister(&rendersettings_detail::OnActiveSceneChanged);
    LightManager::Destroy();
    const LightingServices& s = GetLightingServices();
    if (s.destroyReflectionProbes != nullptr)
        s.destroyReflectionProbes();
    if (s.destroyProxyVolumeManager != nullptr)
        s.destroyProxyVolumeManager();
    if (s.destroyCustomRenderTextureManager != nullptr)
        s.destroyCustomRenderTextureManager();
}

void RenderSettings::Reset()
{
    LevelGameManager::Reset();
    m_Fog = false;
    m_FogColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
    m_FogMode = kFogExponentialSquared;
    m_FogDensity = 0.01f;
    m_LinearFogStart = 0.0f;
    m_LinearFogEnd = 300.0f;
    m_AmbientSkyColor = ColorRGBAf(0.212f, 0.227f, 0.259f, 1.0f);
    m_AmbientEquatorColor = ColorRGBAf(0.114f, 0.125f, 0.133f, 1.0f);
    m_AmbientGroundColor = ColorRGBAf(0.047f, 0.043f, 0.035f, 1.0f);
    m_AmbientIntensity = 1.0f;
    m_AmbientMode = kAmbientSkybox;
    m_SubtractiveShadowColor = ColorRGBAf(0.42f, 0.478f, 0.627f, 1.0f);
    m_HaloStrength = 0.5f;
    m_FlareStrength = 1.0f;
    m_FlareFadeSpeed = 3.0f;
    m_HaloTexture = 0;
    m_SpotCookie = GetBuiltinResourceManager().GetResourceInstanceID(&TypeStorage::Texture2D, core::string("Soft.psd"));
    m_DefaultReflectionMode = 0;
    m_DefaultReflectionResolution = 128;
    m_ReflectionBounces = 1;
    m_ReflectionIntensity = 1.0f;
    m_CustomReflection = 0;
    m_AmbientProbe.Clear();
    m_IndirectSpecularColor = ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f);
}

void RenderSettings::CheckConsistency()
{
    LevelGameManager::CheckConsistency();
    auto clamp01 = [](float v) { return !(v >= 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); };
    m_FogDensity = clamp01(m_FogDensity);
    m_HaloStrength = clamp01(m_HaloStrength);
    m_DefaultReflectionResolution = ClosestReflectionResolution(m_DefaultReflectionResolution);
    // NaN compares false and is replaced as well.
    if (!(m_LinearFogEnd >= m_LinearFogStart + 0.01f))
        m_LinearFogEnd = m_LinearFogStart + 0.01f;
    if (m_ReflectionBounces < 1)
        m_ReflectionBounces = 1;
    if (m_ReflectionBounces > 5)
        m_ReflectionBounces = 5;
}

void RenderSettings::PostLoad(int mode)
{
    LevelGameManager::PostLoad(mode);
    if (mode == 0 && GetGameManager(kRenderSettingsSlot) == this)
        Apply();
}

Object* RenderSettings::GetSkyboxMaterial() const
{
    return rendersettings_detail::Resolve(m_SkyboxMaterial, &TypeStorage::Material);
}

Object* RenderSettings::GetSpotCookie() const
{
    return rendersettings_detail::Resolve(m_SpotCookie, &TypeStorage::Texture2D);
}

Object* RenderSettings::GetCustomReflection() const
{
    return rendersettings_detail::Resolve(m_CustomReflection, &TypeStorage::Cubemap);
}

Light* RenderSettings::GetSun() const
{
    if (Object* sun = rendersettings_detail::Resolve(m_Sun, &TypeStorage::Light))
        return static_cast<Light*>(sun);
    LightManager* manager = GetLightManager();
    return manager != nullptr ? manager->FindMainDirectionalLight(false) : nullptr;
}

void RenderSettings::Apply()
{
    namespace d = rendersettings_detail;
    const LightingServices& s = GetLightingServices();
    d::ResolvePropertyIds();
    ShaderPropertySheet* sheet = s.getGlobalPropertySheet != nullptr ? s.getGlobalPropertySheet() : nullptr;
    if (sheet != nullptr && d::g_Ids.resolved)
    {
        Texture* attenuation = s.getAttenuationTexture != nullptr ? s.getAttenuationTexture() : nullptr;
        Texture* white = s.getWhiteTexture != nullptr ? s.getWhiteTexture() : nullptr;
        sheet->SetTextureFromTexture(TexturePropertyNameSet(d::g_Ids.lightTextureB0), attenuation);
        sheet->SetTextureFromTexture(TexturePropertyNameSet(d::g_Ids.lightTexture0), white);
        sheet->SetTextureFromTexture(TexturePropertyNameSet(d::g_Ids.shadowMapTexture), white);
        sheet->SetFloat(d::g_Ids.lightAsQuad, 0.0f);
        sheet->SetVector(d::g_Ids.lightPos, Vector4f(0.0f, 0.0f, 0.0f, 1.0f));
        sheet->SetVector(d::g_Ids.lightDir, Vector4f(0.0f, 0.0f, 1.0f, 0.0f));
        sheet->SetVector(d::g_Ids.lightColor, Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
        sheet->SetVector(d::g_Ids.lightmapHDR, Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
        sheet->SetVector(d::g_Ids.dynamicLightmapHDR, Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
    }
    if (GetSpotCookie() == nullptr)
        m_SpotCookie =
            GetBuiltinResourceManager().GetResourceInstanceID(&TypeStorage::Texture2D, core::string("Soft.psd"));
    UpdateAmbientProbe();
    ApplyFog();
    ApplyHaloTexture();
    RefreshLights(kRefreshHaloAndFlare);
    PublishDefaultReflection();
    UpdateIndirectSpecularColor();
}

void RenderSettings::UpdateAmbientProbe()
{
    SphericalHarmonicsL2& probe = m_RenderingAmbientProbe;
    const bool hasSkybox = GetSkyboxMaterial() != nullptr;
    if (m_AmbientMode == kAmbientSkybox && hasSkybox)
    {
        probe.Clear();
        probe.AddWeighted(m_AmbientProbe, LightingGammaToLinear(m_AmbientIntensity));
        return;
    }
    if (m_AmbientMode == kAmbientCustom)
    {
        probe = m_AmbientProbe;
        return;
    }
    ColorRGBAf sky = LightingGammaToLinearRGB(m_AmbientSkyColor);
    ColorRGBAf equator = LightingGammaToLinearRGB(m_AmbientEquatorColor);
    ColorRGBAf ground = LightingGammaToLinearRGB(m_AmbientGroundColor);
    if (m_AmbientMode == kAmbientFlat || m_AmbientMode == kAmbientSkybox)
    {
        equator = sky;
        ground = sky;
    }
    probe.Clear();
    probe.sh[0] += equator.r;
    probe.sh[9] += equator.g;
    probe.sh[18] += equator.b;
    probe.AddDirectionalLight(Vector3f(0.0f, 1.0f, 0.0f),
                              ColorRGBAf(sky.r - equator.r, sky.g - equator.g, sky.b - equator.b, sky.a - equator.a));
    probe.AddDirectionalLight(Vector3f(0.0f, -1.0f, 0.0f), ColorRGBAf(ground.r - equator.r, ground.g - equator.g,
                                                                      ground.b - equator.b, ground.a - equator.a));
}

void RenderSettings::ApplyFog()
{
    namespace d = rendersettings_detail;
    const int32_t mode = m_Fog ? m_FogMode : kFogDisabled;
    float start = 10000.0f, end = 20000.0f, density = 0.0f;
    Vector4f params(0.0f, 0.0f, 0.0f, 0.0f);
    if (mode != kFogDisabled)
    {
        start = m_LinearFogStart;
        end = m_LinearFogEnd;
        density = m_FogDensity;
        params = Vector4f(density * 1.2011224f, density * 1.442695f, 0.0f, 0.0f);
        if (mode == kFogLinear)
        {
            const float range = end - start;
            const float inv = std::fabs(range) > 0.0001f ? 1.0f / range : 0.0f;
            params.z = -inv;
            params.w = end * inv;
        }
    }
    if (GfxDevice* device = GetGfxDevice())
    {
        GfxDeviceState& state = device->GetStateForWrite();
        d::SetBuiltinVector(state, d::kFogStart, start, start, start, start);
        d::SetBuiltinVector(state, d::kFogEnd, end, end, end, end);
        d::SetBuiltinVector(state, d::kFogDensity, density, density, density, density);
        d::SetBuiltinVector(state, d::kFogParams, params.x, params.y, params.z, params.w);
        d::SetBuiltinColor(state, d::kFogColor, LinearisedInLinearSpace(m_FogColor));
    }
    const LightingServices& s = GetLightingServices();
    if (ShaderKeywordSet* keywords = s.getGlobalKeywords != nullptr ? s.getGlobalKeywords() : nullptr)
    {
        keywords->Disable(d::kKeywordFogLinear);
        keywords->Disable(d::kKeywordFogExp);
        keywords->Disable(d::kKeywordFogExp2);
        if (mode == kFogLinear)
            keywords->Enable(d::kKeywordFogLinear);
        else if (mode == kFogExponential)
            keywords->Enable(d::kKeywordFogExp);
        else if (mode == kFogExponentialSquared)
            keywords->Enable(d::kKeywordFogExp2);
    }
}

void RenderSettings::ApplyHaloTexture()
{
    namespace d = rendersettings_detail;
    const LightingServices& s = GetLightingServices();
    d::ResolvePropertyIds();
    ShaderPropertySheet* sheet = s.getGlobalPropertySheet != nullptr ? s.getGlobalPropertySheet() : nullptr;
    if (sheet == nullptr || !d::g_Ids.resolved)
        return;
    Texture* halo = static_cast<Texture*>(d::Resolve(m_HaloTexture, &TypeStorage::Texture2D));
    if (halo == nullptr && s.getHaloTexture != nullptr)
        halo = s.getHaloTexture();
    sheet->SetTextureFromTexture(TexturePropertyNameSet(d::g_Ids.haloFalloff), halo);
}

void RenderSettings::UpdateIndirectSpecularColor()
{
    if (GetSkyboxMaterial() == nullptr)
    {
        m_IndirectSpecularColor = ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    const float i = m_ReflectionIntensity;
    ColorRGBAf c(m_AmbientProbe.sh[0] * i, m_AmbientProbe.sh[9] * i, m_AmbientProbe.sh[18] * i, i);
    if (LightingActiveColorSpace() == 0)
        c = LightingLinearToGammaRGB(c);
    m_IndirectSpecularColor = c;
}

void RenderSettings::SetupAmbient() const
{
    namespace d = rendersettings_detail;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    GfxDeviceState& state = device->GetStateForWrite();
    const ColorRGBAf sky = LinearisedInLinearSpace(m_AmbientSkyColor);
    d::SetBuiltinVector(state, d::kLightmodelAmbient, sky.r * 0.5f, sky.g * 0.5f, sky.b * 0.5f, sky.a * 0.5f);
    d::SetBuiltinColor(state, d::kAmbientSky, sky);
    d::SetBuiltinColor(state, d::kAmbientEquator, LinearisedInLinearSpace(m_AmbientEquatorColor));
    d::SetBuiltinColor(state, d::kAmbientGround, LinearisedInLinearSpace(m_AmbientGroundColor));
    d::SetBuiltinColor(state, d::kIndirectSpecColor, m_IndirectSpecularColor);
    d::SetBuiltinColor(state, d::kShadowColor, LinearisedInLinearSpace(m_SubtractiveShadowColor));
}

void RenderSettings::RefreshLights(int kind)
{
    LightManager* manager = GetLightManager();
    if (manager == nullptr)
        return;
    for (Light* light = manager->GetFirst(); light != nullptr; light = LightManager::GetNext(*light))
    {
        if (kind == kRefreshHaloAndFlare || kind == kRefreshHalo)
            light->SyncHaloRegistration();
        if (kind == kRefreshHaloAndFlare || kind == kRefreshFlare)
            light->SyncFlareRegistration();
    }
}

void RenderSettings::PublishDefaultReflection()
{
    const LightingServices& s = GetLightingServices();
    if (s.setDefaultReflection == nullptr)
        return;
    const int32_t cubemap = m_DefaultReflectionMode == 0 ? m_GeneratedSkyboxReflection : m_CustomReflection;
    s.setDefaultReflection(cubemap, m_ReflectionIntensity);
}

// ---- setters ----

void RenderSettings::SetUseFog(bool fog)
{
    m_Fog = fog;
    ApplyFog();
}

#define QUARN_RENDERSETTINGS_SETTER(NAME, TYPE, FIELD, FOLLOW_UP)                                                      \
    void RenderSettings::NAME(TYPE value)                                                                              \
    {                                                                                                                  \
        FIELD = value;                                                                                                 \
        FOLLOW_UP;                                                                                                     \
    }
QUARN_RENDERSETTINGS_SETTER(SetFogMode, int32_t, m_FogMode, ApplyFog())
QUARN_RENDERSETTINGS_SETTER(SetFogColor, const ColorRGBAf&, m_FogColor, ApplyFog())
QUARN_RENDERSETTINGS_SETTER(SetFogDensity, float, m_FogDensity, ApplyFog())
QUARN_RENDERSETTINGS_SETTER(SetLinearFogStart, float, m_LinearFogStart, ApplyFog())
QUARN_RENDERSETTINGS_SETTER(SetLinearFogEnd, float, m_LinearFogEnd, ApplyFog())
QUARN_RENDERSETTINGS_SETTER(SetAmbientMode, int32_t, m_AmbientMode, UpdateAmbientProbe())
QUARN_RENDERSETTINGS_SETTER(SetAmbientSkyColor, const ColorRGBAf&, m_AmbientSkyColor, UpdateAmbientProbe())
QUARN_RENDERSETTINGS_SETTER(SetAmbientEquatorColor, const ColorRGBAf&, m_AmbientEquatorColor, UpdateAmbientProbe())
QUARN_RENDERSETTINGS_SETTER(SetAmbientGroundColor, const ColorRGBAf&, m_AmbientGroundColor, UpdateAmbientProbe())
QUARN_RENDERSETTINGS_SETTER(SetAmbientIntensity, float, m_AmbientIntensity, UpdateAmbientProbe())
QUARN_RENDERSETTINGS_SETTER(SetHaloStrength, float, m_HaloStrength, RefreshLights(kRefreshHalo))
QUARN_RENDERSETTINGS_SETTER(SetFlareStrength, float, m_FlareStrength, RefreshLights(kRefreshFlare))
QUARN_RENDERSETTINGS_SETTER(SetFlareFadeSpeed, float, m_FlareFadeSpeed, RefreshLights(kRefreshFlare))
QUARN_RENDERSETTINGS_SETTER(SetDefaultReflectionMode, int32_t, m_DefaultReflectionMode, PublishDefaultReflection())
QUARN_RENDERSETTINGS_SETTER(SetReflectionBounces, int32_t, m_ReflectionBounces, CheckConsistency())
QUARN_RENDERSETTINGS_SETTER(SetDefaultReflectionResolution, int32_t, m_DefaultReflectionResolution,
                            CheckConsistency())
#undef QUARN_RENDERSETTINGS_SETTER

void RenderSettings::SetAmbientProbe(const SphericalHarmonicsL2& probe)
{
    bool differs = false;
    for (int i = 0; i < SphericalHarmonicsL2::kFloatCount; ++i)
        if (!(std::fabs(probe.sh[i] - m_AmbientProbe.sh[i]) <= 0.00001f))
            differs = true;
    if (!differs)
        return;
    m_AmbientProbe = probe;
    UpdateIndirectSpecularColor();
    UpdateAmbientProbe();
}

void RenderSettings::SetSkyboxMaterial(Object* material)
{
    m_SkyboxMaterial = material != nullptr ? material->GetInstanceID() : 0;
    if (GetSkyboxMaterial() == nullptr && m_DefaultReflectionMode != 1)
    {
        if (m_GeneratedSkyboxReflection != 0 && PPtr<Object>(m_GeneratedSkyboxReflection).Dereference() != nullptr)
            m_GeneratedSkyboxReflection = 0;
        PublishDefaultReflection();
    }
    UpdateIndirectSpecularColor();
}

void RenderSettings::SetSun(Light* light)
{
    m_Sun = light != nullptr ? light->GetInstanceID() : 0;
}

void RenderSettings::SetCustomReflection(Object* cubemap)
{
    m_CustomReflection = cubemap != nullptr ? cubemap->GetInstanceID() : 0;
    PublishDefaultReflection();
}

void RenderSettings::SetReflectionIntensity(float intensity)
{
    if (intensity == m_ReflectionIntensity)
        return;
    m_ReflectionIntensity = intensity;
    PublishDefaultReflection();
    UpdateIndirectSpecularColor();
}
