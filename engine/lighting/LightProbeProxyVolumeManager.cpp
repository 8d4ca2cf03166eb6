#include "engine/lighting/LightProbeProxyVolumeManager.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/math/SphericalHarmonicsL2.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/DrawBatcher.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/renderer/RendererScene.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/lighting/LightProbeProxyVolume.h"
#include "engine/lighting/LightProbes.h"
#include "engine/lighting/LightingServices.h"
#include "engine/object/GameObject.h"
#include "engine/player/jobs/JobQueue.h"

namespace lightprobeproxyvolumemanager_detail
{
LightProbeProxyVolumeManager* g_Manager = nullptr;
LightProbeProxyVolumeHooks g_Hooks;

// One fill chunk: up to 64 grid points with their texel indices.
struct FillChunk
{
    const LightProbes* probes;
    int32_t startTetrahedron;
    bool rotate;
    float* texels;
    const Vector3f* positions; // the chunk's first position
    uint32_t first;            // grid index of the chunk's first point
    uint32_t count;
    uint32_t rx, ry;
};

void WriteTexel(float* texels, size_t index, const float v[4], bool rotate)
{
    float* t = texels + index * 4;
    if (rotate)
    {
        t[0] = v[3];
        t[1] = v[0];
        t[2] = v[1];
        t[3] = v[2];
    }
    else
        std::memcpy(t, v, sizeof(float) * 4);
}

void FillChunkJob(void* userData, uint32_t index)
{
    const FillChunk& chunk = static_cast<const FillChunk*>(userData)[index];
    const LightProbes* probes = chunk.probes;
    const bool hasCells = probes != nullptr && !probes->GetData().m_Tetrahedralization.m_Tetrahedra.empty();
    const dynamic_array<LightProbeOcclusion>* occlusion =
        probes != nullptr ? &probes->GetBakedLightOcclusion() : nullptr;
    int32_t tetrahedron = chunk.startTetrahedron;
    for (uint32_t i = 0; i < chunk.count; ++i)
    {
        const uint32_t g = chunk.first + i;
        const uint32_t x = g % chunk.rx;
        const uint32_t y = (g / chunk.rx) % chunk.ry;
        const uint32_t z = g / (chunk.rx * chunk.ry);
        SphericalHarmonicsL2 sh;
        sh.Clear();
        float occ[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        if (hasCells)
        {
            float weights[4] = {0, 0, 0, 0};
            float ray = 0.0f;
            probes->GetData().GetInterpolationWeights(chunk.positions[i], tetrahedron, weights, ray);
            const dynamic_array<LightProbeTetrahedron>& cells = probes->GetData().m_Tetrahedralization.m_Tetrahedra;
            if (tetrahedron >= 0 && size_t(tetrahedron) < cells.size())
            {
                const LightProbeTetrahedron& cell = cells[size_t(tetrahedron)];
                const int corners = cell.indices[3] < 0 ? 3 : 4;
                float sums[4] = {0, 0, 0, 0};
                bool touched[4] = {false, false, false, false};
                SphericalHarmonicsL2 probe;
                for (int k = 0; k < corners; ++k)
                {
                    const int32_t p = cell.indices[k];
                    probes->GetProbeCoefficients(p, 1.0f, probe);
                    sh.AddWeighted(probe, weights[k]);
                    if (occlusion == nullptr || p < 0 || size_t(p) >= occlusion->size())
                        continue;
                    const LightProbeOcclusion& o = (*occlusion)[size_t(p)];
                    for (int s = 0; s < 4; ++s)
                        if (o.m_OcclusionMaskChannel[s] >= 0 && o.m_OcclusionMaskChannel[s] < 4)
                        {
                            sums[o.m_OcclusionMaskChannel[s]] += weights[k] * o.m_Occlusion[s];
                            touched[o.m_OcclusionMaskChannel[s]] = true;
                        }
                }
                for (int c = 0; c < 4; ++c)
                    if (touched[c])
                        occ[c] = sums[c];
            }
        }
        for (uint32_t c = 0; c < 3; ++c)
        {
            const float* s = sh.sh + 9 * c;
            const float v[4] = {s[3], s[1], s[2], s[0] - s[6]};
            WriteTexel(chunk.texels, LightProbeProxyVolumeTexelIndex(chunk.rx, chunk.ry, x, y, z, c), v, chunk.rotate);
        }
        WriteTexel(chunk.texels, LightProbeProxyVolumeTexelIndex(chunk.rx, chunk.ry, x, y, z, 3), occ, chunk.rotate);
    }
}

int32_t VolumeIndexOnGameObject(int32_t gameObjectInstanceID)
{
    return g_Manager != nullptr ? g_Manager->FindVolumeIndex(gameObjectInstanceID) : -1;
}

// A forward job's copy of the records (made after the frame's update, read-only meanwhile).
void FillVolumeState(LightProbeVolumeState& state)
{
    state.volumes.clear();
    state.usable = g_Manager != nullptr && g_Manager->IsEnabled();
    state.defaultTexture3D = GetDefaultTextureId(3);
    if (g_Manager == nullptr)
        return;
    for (const LightProbeProxyVolumeRenderData& r : g_Manager->GetRenderData())
    {
        LightProbeVolumeRecord record;
        record.textureID = uint32_t(r.texture);
        record.texelSize = r.texelWidth;
        record.center = r.gridCenter;
        record.extent = r.gridExtents;
        record.worldToVolume = r.worldToVolume;
        record.mode = r.localSpace ? 1 : 0;
        state.volumes.push_back(record);
    }
}

void OnLightProbesChangedCallback()
{
    if (g_Manager != nullptr)
        g_Manager->OnLightProbesChanged();
}

void UpdateAfterRenderers()
{
    if (g_Manager != nullptr)
        g_Manager->Update();
}
} // namespace lightprobeproxyvolumemanager_detail

LightProbeProxyVolumeRenderData::LightProbeProxyVolumeRenderData()
{
    SetDefault();
}

void LightProbeProxyVolumeRenderData::SetDefault()
{
    const float inf = std::numeric_limits<float>::infinity();
    texture = int32_t(GetDefaultTextureId(3));
    texelWidth = 1.0f;
    gridCenter = Vector3f(0, 0, 0);
    gridExtents = Vector3f(inf, inf, inf);
    worldToVolume.SetIdentity();
    localSpace = true;
}

void FillLightProbeProxyVolumeTexels(const LightProbes* probes, const Vector3f* positions, uint32_t rx, uint32_t ry,
                                     uint32_t rz, int32_t startTetrahedron, bool rotate, float* texels)
{
    namespace d = lightprobeproxyvolumemanager_detail;
    const uint32_t total = rx * ry * rz;
    if (total == 0 || texels == nullptr || positions == nullptr)
        return;
    const uint32_t chunkCount = LightProbeProxyVolumeChunkCount(total);
    dynamic_array<d::FillChunk> chunks(kMemTempJobAlloc);
    chunks.resize_uninitialized(chunkCount);
    for (uint32_t c = 0; c < chunkCount; ++c)
    {
        d::FillChunk& chunk = chunks[c];
        chunk.probes = probes;
        chunk.startTetrahedron = startTetrahedron;
        chunk.rotate = rotate;
        chunk.texels = texels;
        chunk.first = c * kLightProbeProxyVolumeChunkSize;
        chunk.positions = positions + chunk.first;
        chunk.count = std::min(kLightProbeProxyVolumeChunkSize, total - chunk.first);
        chunk.rx = rx;
        chunk.ry = ry;
    }
    // A chunk is a few microseconds of interpolation: a job is worth several.
    const uint32_t kChunksPerJob = 4;
    RunJobForEach(d::FillChunkJob, chunks.data(), chunkCount, kChunksPerJob);
}

// ---- manager

LightProbeProxyVolumeManager::LightProbeProxyVolumeManager()
    : m_Volumes(kMemRenderer), m_RenderData(kMemRenderer), m_GameObjectIndex(kMemRenderer)
{
}

LightProbeProxyVolumeManager::~LightProbeProxyVolumeManager()
{
    for (LightProbeProxyVolume* volume : m_Volumes)
        volume->SetManagerIndex(-1);
}

void LightProbeProxyVolumeManager::Add(LightProbeProxyVolume* volume)
{
    if (volume == nullptr || std::find(m_Volumes.begin(), m_Volumes.end(), volume) != m_Volumes.end())
        return;
    if (m_Volumes.size() == m_Volumes.capacity())
        m_Volumes.reserve(m_Volumes.empty() ? 1 : m_Volumes.size() * 2);
    m_Volumes.push_back(volume);
}

void LightProbeProxyVolumeManager::Remove(LightProbeProxyVolume* volume)
{
    if (volume == nullptr)
        return;
    volume->SetManagerIndex(-1);
    auto it = std::find(m_Volumes.begin(), m_Volumes.end(), volume);
    if (it == m_Volumes.end())
        return;
    *it = m_Volumes.back();
    m_Volumes.pop_back();
    // The lookup must never answer a volume that left.
    const int32_t id = volume->GetGameObjectPtr() != nullptr ? volume->GetGameObjectPtr()->GetInstanceID() : 0;
    for (size_t i = 0; i + 1 < m_GameObjectIndex.size(); i += 2)
        if (m_GameObjectIndex[i] == id)
            m_GameObjectIndex[i + 1] = -1;
}

void LightProbeProxyVolumeManager::OnLightProbesChanged()
{
    for (LightProbeProxyVolume* volume : m_Volumes)
        if (volume->GetRefreshMode() == 0)
            volume->SetNeedsRefresh(true);
}

int32_t LightProbeProxyVolumeManager::FindVolumeIndex(int32_t gameObjectInstanceID) const
{
    size_t lo = 0, hi = m_GameObjectIndex.size() / 2;
    while (lo < hi)
    {
        const size_t mid = (lo + hi) / 2;
        if (m_GameObjectIndex[mid * 2] < gameObjectInstanceID)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo * 2 < m_GameObjectIndex.size() && m_GameObjectIndex[lo * 2] == gameObjectInstanceID)
        return m_GameObjectIndex[lo * 2 + 1];
    return -1;
}

void LightProbeProxyVolumeManager::Update()
{
    namespace d = lightprobeproxyvolumemanager_detail;
    if (m_Volumes.empty())
        return;
    m_RenderData.clear();
    const LightProbes* probes = GetCurrentLightProbes();
    bool tierEnables = false;
    if (d::g_Hooks.tierEnablesVolumes != nullptr)
        tierEnables = d::g_Hooks.tierEnablesVolumes();
    else if (const GraphicsSettings* graphics = GetGraphicsSettingsPtr())
        tierEnables = graphics->GetTierSettings(GetGraphicsCaps().activeTier).enableLPPV;
    m_Enabled = probes != nullptr && probes->GetData().GetProbeCount() > 0 && IsLightProbeProxyVolumeSupported() &&
                tierEnables;
    // {game object, index} pairs sorted by game object; the first volume of an object wins.
    dynamic_array<int32_t> lookup(kMemRenderer);
    for (size_t i = 0; i < m_Volumes.size(); ++i)
    {
        LightProbeProxyVolume& volume = *m_Volumes[i];
        volume.SetManagerIndex(int16_t(i));
        volume.UpdateBoundingBox();
        volume.UpdateResolution();
        if (m_Enabled && (volume.GetRefreshMode() == 1 || volume.NeedsRefresh()))
        {
            volume.EnsureTextures();
            volume.FillCoefficients();
            volume.UploadCoefficients();
            volume.SetNeedsRefresh(false);
        }
        LightProbeProxyVolumeRenderData record;
        volume.FillRenderData(record);
        m_RenderData.push_back(record);
        if (GameObject* go = volume.GetGameObjectPtr())
        {
            lookup.push_back(go->GetInstanceID());
            lookup.push_back(int32_t(i));
        }
    }
    // Sort the pairs by id, keeping list order among equal ids.
    const size_t pairs = lookup.size() / 2;
    dynamic_array<size_t> order(kMemTempAlloc);
    for (size_t i = 0; i < pairs; ++i)
        order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&lookup](size_t a, size_t b) { return lookup[a * 2] < lookup[b * 2]; });
    m_GameObjectIndex.clear();
    for (size_t k = 0; k < order.size(); ++k)
    {
        const int32_t id = lookup[order[k] * 2];
        if (!m_GameObjectIndex.empty() && m_GameObjectIndex[m_GameObjectIndex.size() - 2] == id)
            continue;
        m_GameObjectIndex.push_back(id);
        m_GameObjectIndex.push_back(lookup[order[k] * 2 + 1]);
    }
}

int32_t LightProbeProxyVolumeIndexForContext(int32_t gameObjectInstanceID, void*)
{
    return lightprobeproxyvolumemanager_detail::VolumeIndexOnGameObject(gameObjectInstanceID);
}

LightProbeProxyVolumeHooks& GetLightProbeProxyVolumeHooks()
{
    return lightprobeproxyvolumemanager_detail::g_Hooks;
}

bool IsLightProbeProxyVolumeSupported()
{
    namespace d = lightprobeproxyvolumemanager_detail;
    if (d::g_Hooks.isSupported != nullptr)
        return d::g_Hooks.isSupported();
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return false;
    const int32_t renderer = device->GetRenderer();
    const bool listed = renderer == 2 || renderer == 18 || renderer == 17 || renderer == 14 || renderer == 13 ||
                        renderer == 21 || renderer == 16;
    const GraphicsCaps& caps = GetGraphicsCaps();
    return listed && DeviceSupports3DTextures() &&
           (caps.supportsTextureFormat[kTexFormatARGBFloat] || caps.supportsTextureFormat[kTexFormatRGBAFloat]);
}

void InitializeLightProbeProxyVolumeManager()
{
    namespace d = lightprobeproxyvolumemanager_detail;
    if (d::g_Manager != nullptr)
        return;
    d::g_Manager = QUARN_NEW(LightProbeProxyVolumeManager, kMemRenderer)();
    EngineCallbacks::Get().At(kLightProbesOrGIChangedCallbacks).Register(&d::OnLightProbesChangedCallback);
}

void CleanupLightProbeProxyVolumeManager()
{
    namespace d = lightprobeproxyvolumemanager_detail;
    if (d::g_Manager == nullptr)
        return;
    EngineCallbacks::Get().At(kLightProbesOrGIChangedCallbacks).Unregister(&d::OnLightProbesChangedCallback);
    LightProbeProxyVolumeManager* manager = d::g_Manager;
    d::g_Manager = nullptr;
    QUARN_DELETE(manager, kMemRenderer);
}

LightProbeProxyVolumeManager* GetLightProbeProxyVolumeManager()
{
    return lightprobeproxyvolumemanager_detail::g_Manager;
}

void RegisterLightProbeProxyVolumeManager()
{
    namespace d = lightprobeproxyvolumemanager_detail;
    LightingServices& s = GetLightingServices();
    if (s.createProxyVolumeManager == nullptr)
    {
        s.createProxyVolumeManager = InitializeLightProbeProxyVolumeManager;
        s.destroyProxyVolumeManager = CleanupLightProbeProxyVolumeManager;
    }
    LightProbeVolumeHooks& volumes = GetLightProbeVolumeHooks();
    if (volumes.volumeIndexOnGameObject == nullptr)
        volumes.volumeIndexOnGameObject = d::VolumeIndexOnGameObject;
    if (volumes.fillState == nullptr)
        volumes.fillState = d::FillVolumeState;
    RendererSceneHooks& scene = GetRendererSceneHooks();
    if (scene.frameStepDone == nullptr)
        scene.frameStepDone = d::UpdateAfterRenderers;
}
