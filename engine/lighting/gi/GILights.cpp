// The run-time manager's lights and environment: the lights that feed real-time GI are hashed
// each frame and only the differences go to the kit; the ambient environment is hashed and its
// cube sent when the hash changes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/QuarnPropertySheet.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightManager.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/lighting/gi/EnlightenRuntimeManager.h"
#include "engine/lighting/gi/HLRTManager.h"

GIEnvironmentHooks& GetGIEnvironmentHooks()
{
    static GIEnvironmentHooks hooks;
    return hooks;
}

namespace gilights_detail
{
uint32_t BakeTypeBits(const Light& light)
{
    if (light.GetType() == kLightArea)
        return 0x20002u;
    // The baking output's mask: 0 for a light that is not baked.
    const uint32_t bits = uint32_t(light.GetLightData().m_BakingOutput.lightmappingMask);
    return bits != 0 ? bits : 0x10001u;
}

template <typename T>
void Put(std::vector<uint8_t>& bytes, const T& value)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}

ColorRGBAf Linear(const ColorRGBAf& c)
{
    return ColorRGBAf(GammaToLinearGI(c.r), GammaToLinearGI(c.g), GammaToLinearGI(c.b), c.a);
}

void FillFace(float* face, uint32_t resolution, const ColorRGBAf& linear)
{
    for (uint32_t t = 0; t < resolution * resolution; ++t)
    {
        face[t * 4 + 0] = linear.r;
        face[t * 4 + 1] = linear.g;
        face[t * 4 + 2] = linear.b;
        face[t * 4 + 3] = linear.a;
    }
}

// An 8-bit sRGB colour as the trilight faces hold it, converted with scale 1 (alpha 1).
ColorRGBAf FromEightBitSRGB(const ColorRGBAf& c)
{
    auto q = [](float v) {
        const float clamped = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
        return GammaToLinearGI(std::floor(clamped * 255.0f + 0.5f) / 255.0f);
    };
    return ColorRGBAf(q(c.r), q(c.g), q(c.b), 1.0f);
}
template <typename T>
void PutName(std::vector<uint8_t>& bytes, int32_t id, const T& value)
{
    const char* name = FastPropertyName::GetName(id);
    if (name != nullptr)
        bytes.insert(bytes.end(), name, name + std::strlen(name));
    Put(bytes, value);
}

// One hash per saved property (its name, then its value; a texture's sampling too), sorted and
// hashed together, extended with the GI flags, the keywords, the colour space and the albedo boost.
Hash128 MaterialPropertyDigest(const Material& material)
{
    std::vector<Hash128> hashes;
    const QuarnPropertySheet& saved = material.GetSavedProperties();
    for (const auto& e : saved.m_TexEnvs)
    {
        std::vector<uint8_t> bytes;
        PutName(bytes, e.first, e.second.m_Scale);
        Put(bytes, e.second.m_Offset);
        if (const Texture* texture = e.second.m_Texture.Dereference())
        {
            Put(bytes, int32_t(texture->GetWrapModeU()));
            Put(bytes, int32_t(texture->GetWrapModeV()));
            Put(bytes, int32_t(texture->GetWrapModeW()));
            Put(bytes, int32_t(texture->GetFilterMode()));
        }
        hashes.push_back(ComputeHash128(bytes.data(), bytes.size()));
    }
    for (const auto& e : saved.m_Floats)
    {
        std::vector<uint8_t> bytes;
        PutName(bytes, e.first, e.second);
        hashes.push_back(ComputeHash128(bytes.data(), bytes.size()));
    }
    for (const auto& e : saved.m_Colors)
    {
        std::vector<uint8_t> bytes;
        PutName(bytes, e.first, e.second);
        hashes.push_back(ComputeHash128(bytes.data(), bytes.size()));
    }
    std::sort(hashes.begin(), hashes.end());
    Hash128 digest = ComputeHash128(hashes.data(), hashes.size() * sizeof(Hash128));
    const uint32_t flags = material.GetLightmapFlags();
    digest.Append(&flags, sizeof(flags));
    const core::string& keywords = material.GetShaderKeywordsString();
    digest.Append(keywords.c_str(), keywords.size());
    const int32_t colorSpace = GetActiveColorSpace();
    digest.Append(&colorSpace, sizeof(colorSpace));
    const GISettings* gi = GetGISettings();
    const float boost = gi != nullptr ? gi->m_AlbedoBoost : 1.0f;
    digest.Append(&boost, sizeof(boost));
    return digest;
}

// A value in thousandths, as the hashes compare transforms: in 64 bits, so lights far from the
// origin (past 2.1e6 m a 32-bit count overflows) still differ; values beyond its range and NaN
// (a transform scaled to nothing or infinity) saturate to fixed ends instead of being undefined.
int64_t Thousandths(float value)
{
    const double x = double(value) * 1000.0 + 0.5;
    if (std::isnan(x))
        return INT64_MIN;
    if (x >= 9.2e18)
        return INT64_MAX;
    if (x <= -9.2e18)
        return INT64_MIN + 1;
    return int64_t(x);
}

// The sun's forward direction (0, 0, -1) through its transform, in thousandths: the render
// settings' sun, else the lighting module's main directional light.
Hash128 SunDigest(const RenderSettings& render)
{
    Light* sun = render.GetSun();
    if (sun == nullptr)
        if (LightManager* lights = GetLightManager())
            sun = lights->FindMainDirectionalLight(false);
    Vector3f direction(0.0f, 0.0f, -1.0f);
    if (sun != nullptr && sun->GetGameObjectPtr() != nullptr)
        direction = sun->GetGameObject().GetTransform().TransformDirection(direction);
    const int64_t v[3] = {Thousandths(direction.x), Thousandths(direction.y), Thousandths(direction.z)};
    return ComputeHash128(v, sizeof(v));
}
} // namespace gilights_detail

Hash128 ComputeLightHash(const Light& light)
{
    namespace d = gilights_detail;
    const SharedLightData& data = light.GetLightData();
    std::vector<uint8_t> bytes;
    bytes.reserve(128);
    d::Put(bytes, int32_t(data.m_Type));
    int64_t matrix[16];
    for (int i = 0; i < 16; ++i)
        matrix[i] = d::Thousandths(data.localToWorld.m_Data[i]);
    if (data.m_Type == kLightDirectional)
    {
        matrix[12] = matrix[13] = matrix[14] = 0;
        matrix[15] = d::Thousandths(1.0f);
    }
    d::Put(bytes, ComputeHash128(matrix, sizeof(matrix)));
    d::Put(bytes, data.m_Type == kLightArea ? data.areaRange : data.m_Range);
    d::Put(bytes, data.m_SpotAngle);
    d::Put(bytes, data.m_Color);
    d::Put(bytes, data.m_Intensity);
    d::Put(bytes, data.m_BounceIntensity);
    d::Put(bytes, int32_t(data.m_Shadows.m_Type));
    d::Put(bytes, data.m_ColorTemperature);
    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    d::Put(bytes, uint8_t(graphics != nullptr && graphics->GetLightsUseLinearIntensity()));
    d::Put(bytes, uint8_t(graphics != nullptr && graphics->GetLightsUseColorTemperature()));
    d::Put(bytes, int32_t(0));
    d::Put(bytes, int32_t(0));
    d::Put(bytes, int64_t(0));
    return ComputeHash128(bytes.data(), bytes.size());
}

Hash128 ComputeEnvironmentHash()
{
    namespace d = gilights_detail;
    const RenderSettings* render = GetRenderSettings();
    if (render == nullptr)
        return Hash128();
    const int32_t mode = render->GetAmbientMode();
    Hash128 value;
    Object* skybox = mode == 0 ? render->GetSkyboxMaterial() : nullptr;
    if (skybox != nullptr && skybox->IsDerivedFrom(&TypeStorage::Material))
    {
        // The skybox: its material's properties, the sun's direction, the ambient intensity.
        value = d::MaterialPropertyDigest(*static_cast<Material*>(skybox));
        const uint8_t zeros[16] = {};
        value.Append(zeros, sizeof(zeros));
        const Hash128 sun = d::SunDigest(*render);
        value.Append(&sun, sizeof(sun));
        const float intensity = render->GetAmbientIntensity();
        value.Append(&intensity, sizeof(intensity));
    }
    else if (mode == 1)
    {
        const ColorRGBAf colours[3] = {d::Linear(render->GetAmbientSkyColor()), d::Linear(render->GetAmbientEquatorColor()),
                                       d::Linear(render->GetAmbientGroundColor())};
        value = ComputeHash128(colours, sizeof(colours));
    }
    else
    {
        const ColorRGBAf& sky = render->GetAmbientSkyColor();
        if (sky.r != 0.0f || sky.g != 0.0f || sky.b != 0.0f)
        {
            const ColorRGBAf linear = d::Linear(sky);
            value = ComputeHash128(&linear, sizeof(linear));
        }
    }
    const int32_t tail[2] = {mode, 201512230};
    value.Append(tail, sizeof(tail));
    return value;
}

bool FillEnvironmentCube(uint32_t resolution, float* buffer)
{
    namespace d = gilights_detail;
    const RenderSettings* render = GetRenderSettings();
    if (buffer == nullptr || render == nullptr || resolution == 0)
        return false;
    const size_t faceFloats = size_t(resolution) * resolution * 4;
    if (render->GetAmbientMode() == 0 && render->GetSkyboxMaterial() != nullptr)
    {
        GIEnvironmentHooks& hooks = GetGIEnvironmentHooks();
        return hooks.renderSkyboxFaces != nullptr && hooks.renderSkyboxFaces(resolution, buffer);
    }
    if (render->GetAmbientMode() == 1)
    {
        const ColorRGBAf equator = d::FromEightBitSRGB(render->GetAmbientEquatorColor());
        for (int face = 0; face < 6; ++face)
        {
            const ColorRGBAf c = face == 2 ? d::FromEightBitSRGB(render->GetAmbientSkyColor())
                                 : face == 3 ? d::FromEightBitSRGB(render->GetAmbientGroundColor())
                                             : equator;
            d::FillFace(buffer + face * faceFloats, resolution, c);
        }
        return true;
    }
    const ColorRGBAf sky = d::Linear(render->GetAmbientSkyColor());
    for (int face = 0; face < 6; ++face)
        d::FillFace(buffer + face * faceFloats, resolution, sky);
    return true;
}

uint32_t EnlightenRuntimeManager::CollectGILights(dynamic_array<Light*>& out, uint32_t mask) const
{
    LightManager* lights = GetLightManager();
    if (lights == nullptr)
        return 0;
    uint32_t count = 0;
    // The manager lists the lights that are active and enabled in active game objects.
    for (Light* light = lights->GetFirst(); light != nullptr; light = LightManager::GetNext(*light))
    {
        if (light->IsPersistent() || !(light->GetIntensity() > 0.0f) || (gilights_detail::BakeTypeBits(*light) & mask) == 0)
            continue;
        out.push_back(light);
        ++count;
    }
    return count;
}

void EnlightenRuntimeManager::UpdateLights()
{
    namespace d = gilights_detail;
    GISettings* gi = GetGISettings();
    const uint32_t mask = uint32_t(gi != nullptr && gi->m_EnableRealtimeLightmaps) << 16;
    dynamic_array<Light*> lights(kMemTempAlloc);
    if (LightManager* manager = GetLightManager())
        manager->SyncChangedLights();
    CollectGILights(lights, mask);
    dynamic_array<std::pair<Hash128, Light*>> wanted(kMemTempAlloc);
    wanted.reserve(lights.size());
    for (Light* light : lights)
    {
        Hash128 hash = ComputeLightHash(*light);
        const uint32_t bits = d::BakeTypeBits(*light);
        hash.Append(&bits, sizeof(bits));
        wanted.push_back(std::make_pair(hash, light));
    }
    std::sort(wanted.begin(), wanted.end(), [](const std::pair<Hash128, Light*>& a, const std::pair<Hash128, Light*>& b) {
        return a.first < b.first;
    });
    // Equal hashes (two identical lights) are one kit light.
    wanted.erase(std::unique(wanted.begin(), wanted.end(),
                             [](const std::pair<Hash128, Light*>& a, const std::pair<Hash128, Light*>& b) { return a.first == b.first; }),
                 wanted.end());
    // Both maps are ordered by hash: walk them together.
    dynamic_array<Hash128> removed(kMemTempAlloc);
    dynamic_array<std::pair<Hash128, Light*>> added(kMemTempAlloc);
    auto cur = m_Lights.begin();
    auto want = wanted.begin();
    while (cur != m_Lights.end() || want != wanted.end())
    {
        if (cur == m_Lights.end())
            added.push_back(*want++);
        else if (want == wanted.end())
            removed.push_back((cur++)->first);
        else if (cur->first == want->first)
        {
            ++cur;
            ++want;
        }
        else if (want->first < cur->first)
            added.push_back(*want++);
        else
            removed.push_back((cur++)->first);
    }
    if (removed.empty() && added.empty())
        return;
    for (const Hash128& h : removed)
    {
        if (m_UpdateManager != nullptr)
            m_UpdateManager->EnqueueRemoveLight(Geo::GeoGuid{h.hashData.u64[0], h.hashData.u64[1]});
        m_Lights.erase(h);
    }
    for (const auto& e : added)
    {
        m_Lights[e.first] = e.second->GetInstanceID();
        if (m_UpdateManager == nullptr)
            continue;
        if (LightManager* manager = GetLightManager())
            manager->EnsureSynced(*e.second);
        // Area lights and lights without bounce stay listed but are not sent.
        SendLightCommand(m_UpdateManager, e.second->GetLightData(), Geo::GeoGuid{e.first.hashData.u64[0], e.first.hashData.u64[1]});
    }
}

Hash128 EnlightenRuntimeManager::UpdateEnvironment()
{
    GISettings* gi = GetGISettings();
    const bool realtime = gi != nullptr && gi->m_EnableRealtimeLightmaps &&
                          (gi->m_EnvironmentLightingMode == 0 || !gi->m_EnableBakedLightmaps);
    const Hash128 hash = realtime ? ComputeEnvironmentHash() : Hash128();
    if (hash == m_EnvironmentHash)
        return hash;
    if (m_UpdateManager != nullptr)
    {
        const size_t floats = size_t(6) * m_EnvironmentResolution * m_EnvironmentResolution * 4;
        bool sent = false;
        if (hash.IsValid())
        {
            if (m_EnvironmentBuffer.size() != floats)
                m_EnvironmentBuffer.resize_initialized(floats, 0.0f);
            if (FillEnvironmentCube(m_EnvironmentResolution, m_EnvironmentBuffer.data()))
            {
                m_UpdateManager->EnqueueUpdateEnvironment(m_EnvironmentGuid, int32_t(m_EnvironmentResolution), m_EnvironmentBuffer.data());
                sent = true;
            }
        }
        // Cleared: the kit forgets the environment of this GUID.
        if (!sent)
            m_UpdateManager->EnqueueUpdateEnvironment(m_EnvironmentGuid, 0, nullptr);
    }
    m_EnvironmentHash = hash;
    return hash;
}

SharedLightDataDetail::QuarnInputLightFalloffTable** EnlightenRuntimeManager::GetInputLightFalloffTable()
{
    if (m_FalloffTable == nullptr)
        m_FalloffTable = SharedLightDataDetail::CreateFalloffTable(kMemGI, 1.0f);
    return &m_FalloffTable;
}
