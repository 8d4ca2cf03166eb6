#include "engine/graphics/renderer/LightmapSettings.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/object/AwakeFromLoadQueue.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/TextureDecodeValues.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"

namespace lightmapsettings_detail
{
LightmapSettingsHooks g_Hooks;

Object* ProduceLightmapSettings(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) LightmapSettings(label);
}

const char* ModeName(int32_t mode)
{
    return mode == 0 ? "Non-Directional" : "Directional";
}

SharedLightmapData::Textures* CopyTable(MemLabelId label, const SharedLightmapData::Textures* source, int32_t count)
{
    if (count <= 0 || source == nullptr)
        return nullptr;
    SharedLightmapData::Textures* table = static_cast<SharedLightmapData::Textures*>(
        QUARN_MALLOC(label, sizeof(SharedLightmapData::Textures) * size_t(count)));
    std::memcpy(table, source, sizeof(SharedLightmapData::Textures) * size_t(count));
    return table;
}

Texture* ResolveTexture(int32_t id)
{
    if (id == 0)
        return nullptr;
    Object* object = PPtrDereference(id);
    return object != nullptr && object->IsDerivedFrom(&TypeStorage::Texture) ? static_cast<Texture*>(object) : nullptr;
}

// Adds delta to every 16-bit index at or above threshold and below the reserved values.
uint16_t ShiftIndex(uint16_t value, uint32_t threshold, int32_t delta, uint16_t limitExclusive)
{
    if (delta == 0 || value < threshold || value >= limitExclusive)
        return value;
    return uint16_t(int32_t(value) + delta);
}
// Whether a light probe reference holds probes. Without the lighting module's hooks the
// asset cannot be read, so a set reference counts as holding probes.
bool ProbesHeld(int32_t id)
{
    if (g_Hooks.resolveLightProbes == nullptr)
        return id != 0;
    LightProbes* probes = id != 0 ? g_Hooks.resolveLightProbes(id) : nullptr;
    return probes != nullptr && g_Hooks.lightProbePositionCount != nullptr && g_Hooks.lightProbePositionCount(*probes) > 0;
}

LightmapSettings* SettingsOfScene(Scene* scene)
{
    Object* manager = scene != nullptr ? Scene::GetManager(*scene, kLightmapSettingsSlot) : nullptr;
    return manager != nullptr && manager->IsDerivedFrom(&TypeStorage::LightmapSettings) ? static_cast<LightmapSettings*>(manager)
                                                                                         : nullptr;
}

// Scene manager events.
void OnSceneObjectsLoaded(int32_t scene, AwakeFromLoadQueue& queue, int32_t mode)
{
    LightmapSettings* active = GetLightmapSettingsPtr();
    if (active == nullptr)
        return;
    dynamic_array<Object*> loaded(kMemTempAlloc);
    loaded.reserve(queue.Size());
    for (int bucket = 0; bucket < AwakeFromLoadQueue::kBucketCount; ++bucket)
        for (const AwakeFromLoadQueue::Item& item : queue.GetBucket(bucket))
            if (item.object != nullptr)
                loaded.push_back(item.object);
    active->OnSceneLoaded(scene, loaded.data(), int32_t(loaded.size()), mode);
}

void OnSceneUnloadedEvent(int32_t scene)
{
    LightmapSettings::OnSceneUnloaded(scene);
}

void OnActiveSceneChangedEvent(Scene* previous, Scene* next)
{
    LightmapSettings::OnActiveSceneChanged(SettingsOfScene(previous), SettingsOfScene(next));
}
} // namespace lightmapsettings_detail

LightmapSettingsHooks& GetLightmapSettingsHooks()
{
    return lightmapsettings_detail::g_Hooks;
}

uint32_t GetTextureIDOrBlack(int32_t textureInstanceID)
{
    if (Texture* texture = lightmapsettings_detail::ResolveTexture(textureInstanceID))
        return texture->GetTextureID();
    const LightmapSettingsHooks& hooks = lightmapsettings_detail::g_Hooks;
    return hooks.blackTextureID != nullptr ? hooks.blackTextureID() : 0;
}

// ---- SharedLightmapData

SharedLightmapData* SharedLightmapData::Create(MemLabelId label)
{
    SharedLightmapData* data = QUARN_NEW(SharedLightmapData, label)();
    data->label = label;
    data->refCount.store(1, std::memory_order_relaxed);
    data->m_LightmapsMode = 1;
    data->hasShadowMasks = false;
    data->baked = nullptr;
    data->bakedCount = 0;
    data->dynamic = nullptr;
    data->dynamicCount = 0;
    return data;
}

SharedLightmapData* SharedLightmapData::Copy(const SharedLightmapData& source)
{
    SharedLightmapData* data = Create(source.label);
    data->m_LightmapsMode = source.m_LightmapsMode;
    data->hasShadowMasks = source.hasShadowMasks;
    data->baked = lightmapsettings_detail::CopyTable(source.label, source.baked, source.bakedCount);
    data->bakedCount = data->baked != nullptr ? source.bakedCount : 0;
    data->dynamic = lightmapsettings_detail::CopyTable(source.label, source.dynamic, source.dynamicCount);
    data->dynamicCount = data->dynamic != nullptr ? source.dynamicCount : 0;
    return data;
}

void SharedLightmapData::Release()
{
    // A sequentially consistent decrement is the full barrier before freeing.
    if (refCount.fetch_sub(1, std::memory_order_seq_cst) != 1)
        return;
    const MemLabelId memLabel = label;
    if (baked != nullptr)
        QUARN_FREE(memLabel, baked);
    if (dynamic != nullptr)
        QUARN_FREE(memLabel, dynamic);
    SharedLightmapData* self = this;
    QUARN_DELETE(self, memLabel);
}

const SharedLightmapData::Textures* SharedLightmapData::GetBaked(int32_t index) const
{
    return index >= 0 && index < bakedCount ? &baked[index] : nullptr;
}

const SharedLightmapData::Textures* SharedLightmapData::GetDynamic(int32_t index) const
{
    return index >= 0 && index < dynamicCount ? &dynamic[index] : nullptr;
}

// ---- LightmapSettings

LightmapSettings::LightmapSettings(MemLabelId label)
    : LevelGameManager(label), m_Shared(SharedLightmapData::Create(label)), m_LightProbes(0), m_Lightmaps(label),
      m_SceneLightmapRanges(label), m_UseShadowmask(true)
{
}

LightmapSettings::~LightmapSettings()
{
    if (m_Shared != nullptr)
        m_Shared->Release();
    m_Shared = nullptr;
}

const Type* LightmapSettings::GetTypeRecord() const
{
    return &TypeStorage::LightmapSettings;
}

const Type* LightmapSettings::GetTypeStatic()
{
    return &TypeStorage::LightmapSettings;
}

void LightmapSettings::PostLoad(int mode)
{
    LevelGameManager::PostLoad(mode);
    UpdateLightmapTextures();
}

void LightmapSettings::Reset()
{
    LevelGameManager::Reset();
    m_UseShadowmask = true;
    m_GISettings = GISettings();
}

void LightmapSettings::UnshareData()
{
    if (m_Shared == nullptr)
    {
        m_Shared = SharedLightmapData::Create(GetMemoryLabel());
        return;
    }
    if (m_Shared->refCount.load(std::memory_order_acquire) == 1)
        return;
    SharedLightmapData* copy = SharedLightmapData::Copy(*m_Shared);
    m_Shared->Release();
    m_Shared = copy;
}

SharedLightmapData* LightmapSettings::AcquireSharedData()
{
    if (m_Shared == nullptr)
        UnshareData();
    m_Shared->Retain();
    return m_Shared;
}

const SharedLightmapData& LightmapSettings::GetSharedData()
{
    if (m_Shared == nullptr)
        UnshareData();
    return *m_Shared;
}

LightingDataRecord* LightmapSettings::GetLightingDataRecord()
{
    return &const_cast<SharedLightmapData&>(GetSharedData());
}

void LightmapSettings::SetLightmapsMode(int32_t mode)
{
    UnshareData();
    m_Shared->m_LightmapsMode = mode;
}

void LightmapSettings::UpdateLightmapTextures()
{
    UnshareData();
    SharedLightmapData& shared = *m_Shared;
    if (shared.baked != nullptr)
        QUARN_FREE(shared.label, shared.baked);
    shared.baked = nullptr;
    shared.bakedCount = 0;
    shared.hasShadowMasks = false;
    if (m_Lightmaps.empty())
        return;
    shared.baked = static_cast<SharedLightmapData::Textures*>(
        QUARN_MALLOC(shared.label, sizeof(SharedLightmapData::Textures) * m_Lightmaps.size()));
    shared.bakedCount = int32_t(m_Lightmaps.size());
    for (size_t i = 0; i < m_Lightmaps.size(); ++i)
    {
        const LightmapData& data = m_Lightmaps[i];
        shared.baked[i].lightmap = GetTextureIDOrBlack(data.m_Lightmap);
        shared.baked[i].directional = GetTextureIDOrBlack(data.m_DirLightmap);
        shared.baked[i].shadowMask = GetTextureIDOrBlack(data.m_ShadowMask);
        if (lightmapsettings_detail::ResolveTexture(data.m_ShadowMask) != nullptr)
            shared.hasShadowMasks = true;
    }
}

void LightmapSettings::SetDynamicLightmapTextures(const SharedLightmapData::Textures* entries, int32_t count)
{
    UnshareData();
    SharedLightmapData& shared = *m_Shared;
    if (shared.dynamic != nullptr)
        QUARN_FREE(shared.label, shared.dynamic);
    shared.dynamic = lightmapsettings_detail::CopyTable(shared.label, entries, count);
    shared.dynamicCount = shared.dynamic != nullptr ? count : 0;
}

void LightmapSettings::AppendLightmaps(int32_t scene, const LightmapData* lightmaps, int32_t count)
{
    if (count <= 0)
        return;
    const int32_t current = int32_t(m_Lightmaps.size());
    if (int64_t(count) + current >= 65534)
    {
        ErrorStringMsg("Can't append %i lightmaps, since that would exceed the %i lightmaps limit. ", count, kMaxLightmaps);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        m_Lightmaps.push_back(lightmaps[i]);
    m_SceneLightmapRanges.push_back(SceneIndexRange{scene, current, count});
    UpdateLightmapTextures();
}

uint64_t LightmapSettings::RemoveLightmaps(int32_t scene)
{
    size_t at = m_SceneLightmapRanges.size();
    for (size_t i = 0; i < m_SceneLightmapRanges.size(); ++i)
        if (m_SceneLightmapRanges[i].scene == scene)
        {
            at = i;
            break;
        }
    if (at == m_SceneLightmapRanges.size())
        return 0;
    const SceneIndexRange range = m_SceneLightmapRanges[at];
    const size_t first = size_t(range.first) < m_Lightmaps.size() ? size_t(range.first) : m_Lightmaps.size();
    const size_t end = first + size_t(range.count) < m_Lightmaps.size() ? first + size_t(range.count) : m_Lightmaps.size();
    m_Lightmaps.erase(m_Lightmaps.begin() + first, m_Lightmaps.begin() + end);
    m_SceneLightmapRanges.erase(m_SceneLightmapRanges.begin() + at);
    for (size_t i = at; i < m_SceneLightmapRanges.size(); ++i)
        m_SceneLightmapRanges[i].first -= range.count;
    UpdateLightmapTextures();
    if (at == m_SceneLightmapRanges.size())
        return 0;
    return uint64_t(uint32_t(range.first + range.count)) | (uint64_t(uint32_t(-range.count)) << 32);
}

void LightmapSettings::OnSceneLoaded(int32_t scene, Object* const* loaded, int32_t loadedCount, int loadMode)
{
    if (loadMode == 1 || loadMode == 5)
    {
        MergeAdditiveScene(scene, loaded, loadedCount);
    }
    else
    {
        EnlightenSceneMapping& mapping = m_EnlightenSceneMapping;
        mapping.m_SceneSystemRanges.clear();
        if (!mapping.m_Systems.empty())
            mapping.m_SceneSystemRanges.push_back(SceneIndexRange{scene, 0, int32_t(mapping.m_Systems.size())});
        if (!m_Lightmaps.empty())
        {
            m_SceneLightmapRanges.clear();
            m_SceneLightmapRanges.push_back(SceneIndexRange{scene, 0, int32_t(m_Lightmaps.size())});
        }
    }
    if (lightmapsettings_detail::g_Hooks.giSceneLoaded != nullptr)
        lightmapsettings_detail::g_Hooks.giSceneLoaded(scene);
}

void LightmapSettings::MergeAdditiveScene(int32_t scene, Object* const* loaded, int32_t loadedCount)
{
    LightmapSettings* from = nullptr;
    for (int32_t i = 0; i < loadedCount && from == nullptr; ++i)
        if (loaded[i] != nullptr && loaded[i]->IsDerivedFrom(&TypeStorage::LightmapSettings))
            from = static_cast<LightmapSettings*>(loaded[i]);
    if (from == nullptr || from == this)
        return;
    if (!from->m_Lightmaps.empty() || !from->m_EnlightenSceneMapping.m_Systems.empty())
    {
        if (from->GetLightmapsMode() != GetLightmapsMode())
            WarningStringMsg("The loaded level has a different lightmaps mode than the current one. Current: %s. Loaded: %s. Will use: %s.",
                             lightmapsettings_detail::ModeName(GetLightmapsMode()),
                             lightmapsettings_detail::ModeName(from->GetLightmapsMode()),
                             lightmapsettings_detail::ModeName(GetLightmapsMode()));
        const int32_t lightmapOffset = int32_t(m_Lightmaps.size());
        const int32_t atlasOffset = int32_t(m_EnlightenSceneMapping.m_SystemAtlases.size());
        if (lightmapOffset != 0 || atlasOffset != 0)
        {
            for (int32_t i = 0; i < loadedCount; ++i)
            {
                if (loaded[i] == nullptr || !loaded[i]->IsDerivedFrom(&TypeStorage::Renderer))
                    continue;
                BaseRendererData& data = static_cast<Renderer*>(static_cast<Component*>(loaded[i]))->GetRendererData();
                if (data.lightmapIndex < 0xFFFE)
                    data.lightmapIndex = uint16_t(data.lightmapIndex + lightmapOffset);
                if (data.dynamicLightmapIndex < 0xFFFE)
                    data.dynamicLightmapIndex = uint16_t(data.dynamicLightmapIndex + atlasOffset);
            }
            if (lightmapsettings_detail::g_Hooks.terrainShift != nullptr)
                lightmapsettings_detail::g_Hooks.terrainShift(lightmapOffset, atlasOffset);
        }
        AppendLightmaps(scene, from->m_Lightmaps.data(), int32_t(from->m_Lightmaps.size()));
        if (!from->m_EnlightenSceneMapping.m_Systems.empty())
        {
            if (from->m_EnlightenSceneMapping.m_SceneSystemRanges.empty())
                from->m_EnlightenSceneMapping.m_SceneSystemRanges.push_back(
                    SceneIndexRange{scene, 0, int32_t(from->m_EnlightenSceneMapping.m_Systems.size())});
            m_EnlightenSceneMapping.AddScene(from->m_EnlightenSceneMapping, scene);
        }
    }
    // Light probes of the loaded scene replace the active ones when they hold probes.
    if (lightmapsettings_detail::ProbesHeld(from->m_LightProbes))
        m_LightProbes = from->m_LightProbes;
}

void LightmapSettings::OnSceneUnloaded(int32_t scene)
{
    LightmapSettings* active = GetLightmapSettingsPtr();
    if (active == nullptr)
        return;
    std::pair<int32_t, int32_t> dynamicShift(-1, 0);
    const int32_t rangeIndex = active->m_EnlightenSceneMapping.FindSceneRange(scene);
    if (rangeIndex >= 0)
    {
        dynamicShift = active->m_EnlightenSceneMapping.RemoveScene(rangeIndex);
        if (lightmapsettings_detail::g_Hooks.giRebuildSystems != nullptr)
            lightmapsettings_detail::g_Hooks.giRebuildSystems();
    }
    const uint64_t lightmapShift = active->RemoveLightmaps(scene);
    const int32_t lightmapDelta = int32_t(uint32_t(lightmapShift >> 32));
    const int32_t dynamicDelta = dynamicShift.second;
    if (lightmapDelta == 0 && dynamicDelta == 0)
        return;
    dynamic_array<Renderer*> renderers(kMemTempAlloc);
    CollectSceneRenderers(renderers);
    for (Renderer* renderer : renderers)
    {
        BaseRendererData& data = renderer->GetRendererData();
        data.lightmapIndex = lightmapsettings_detail::ShiftIndex(data.lightmapIndex, uint32_t(lightmapShift), lightmapDelta, 0xFFFE);
        data.dynamicLightmapIndex = lightmapsettings_detail::ShiftIndex(
            data.dynamicLightmapIndex, uint32_t(std::max(dynamicShift.first, 0)), dynamicDelta, 0xFFFE);
    }
    if (lightmapsettings_detail::g_Hooks.terrainShift != nullptr)
        lightmapsettings_detail::g_Hooks.terrainShift(lightmapDelta, dynamicDelta);
}

void LightmapSettings::OnActiveSceneChanged(LightmapSettings* previous, LightmapSettings* next)
{
    if (previous == nullptr || next == nullptr || previous == next)
        return;
    next->m_LightProbes = previous->m_LightProbes;
    next->m_Lightmaps = previous->m_Lightmaps;
    next->m_SceneLightmapRanges = previous->m_SceneLightmapRanges;
    EnlightenSceneMapping& to = next->m_EnlightenSceneMapping;
    const EnlightenSceneMapping& src = previous->m_EnlightenSceneMapping;
    to.m_Renderers = src.m_Renderers;
    to.m_Systems = src.m_Systems;
    to.m_Probesets = src.m_Probesets;
    to.m_SceneSystemRanges = src.m_SceneSystemRanges;
    to.m_SystemAtlases = src.m_SystemAtlases;
    to.m_TerrainChunks = src.m_TerrainChunks;
    to.m_RendererIndex = src.m_RendererIndex;
    next->UpdateLightmapTextures();
    const SharedLightmapData& old = previous->GetSharedData();
    next->SetDynamicLightmapTextures(old.dynamic, old.dynamicCount);
}

GISettings* GetGISettings()
{
    LightmapSettings* settings = GetLightmapSettingsPtr();
    return settings != nullptr ? &settings->GetGISettings() : nullptr;
}

LightmapSettings* GetLightmapSettingsPtr()
{
    GameManager* manager = GetGameManager(kLightmapSettingsSlot);
    return manager != nullptr && manager->IsDerivedFrom(&TypeStorage::LightmapSettings) ? static_cast<LightmapSettings*>(manager)
                                                                                         : nullptr;
}

LightProbes* LightmapSettings::GetLightProbes() const
{
    const LightmapSettingsHooks& h = lightmapsettings_detail::g_Hooks;
    return m_LightProbes != 0 && h.resolveLightProbes != nullptr ? h.resolveLightProbes(m_LightProbes) : nullptr;
}

void LightmapSettings::GetObjectLightProbeRange(int32_t instanceID, int32_t& first, int32_t& count) const
{
    first = -1;
    count = 0;
    const LightmapSettingsHooks& h = lightmapsettings_detail::g_Hooks;
    LightProbes* probes = GetLightProbes();
    if (probes == nullptr || h.nonTetrahedralizedProbeSet == nullptr || instanceID == 0)
        return;
    const Hash128 key = m_EnlightenSceneMapping.GetTerrainOrRendererInstanceHash(instanceID);
    if (key.IsValid())
        h.nonTetrahedralizedProbeSet(*probes, key, first, count);
}

bool LightmapSettings::HasLightProbes() const
{
    const LightmapSettingsHooks& h = lightmapsettings_detail::g_Hooks;
    LightProbes* probes = GetLightProbes();
    return probes != nullptr && h.lightProbePositionCount != nullptr && h.lightProbePositionCount(*probes) > 0;
}

bool LightmapSettings::HasLightProbeTetrahedra() const
{
    const LightmapSettingsHooks& h = lightmapsettings_detail::g_Hooks;
    LightProbes* probes = GetLightProbes();
    return probes != nullptr && h.lightProbeTetrahedronCount != nullptr && h.lightProbeTetrahedronCount(*probes) > 0;
}

Vector4f LightmapSettings::GetLightmapDecodeValues() const
{
    Texture* first = m_Lightmaps.empty() ? nullptr : lightmapsettings_detail::ResolveTexture(m_Lightmaps[0].m_Lightmap);
    if (first == nullptr)
        return GetTextureDecodeValues(0, 0);
    // The texture's colour space matters in linear rendering only.
    const int gammaFlag = GetActiveColorSpace() == 1 ? first->GetStoredColorSpace() : 0;
    return GetTextureDecodeValues(first->GetUsageMode(), gammaFlag);
}

Vector4f LightmapSettings::GetDynamicLightmapDecodeValues() const
{
    const LightmapSettingsHooks& h = lightmapsettings_detail::g_Hooks;
    const int32_t format = h.realtimeLightmapFormat != nullptr ? h.realtimeLightmapFormat() : 5;
    return Vector4f(format == 22 ? 1.0f : 5.0f, GetActiveColorSpace() == 0 ? 0.45454547f : 1.0f, 0.0f, 0.0f);
}

void LightmapSettings::InitializeClass()
{
    namespace d = lightmapsettings_detail;
    GetSceneLoadEvents().sceneObjectsLoaded.Unregister(&d::OnSceneObjectsLoaded);
    GetSceneLoadEvents().sceneObjectsLoaded.Register(&d::OnSceneObjectsLoaded);
    GetSceneEvents().sceneUnloaded.Unregister(&d::OnSceneUnloadedEvent);
    GetSceneEvents().sceneUnloaded.Register(&d::OnSceneUnloadedEvent);
    GetSceneEvents().activeSceneChanged.Unregister(&d::OnActiveSceneChangedEvent);
    GetSceneEvents().activeSceneChanged.Register(&d::OnActiveSceneChangedEvent);
}

void LightmapSettings::CleanupClass()
{
    namespace d = lightmapsettings_detail;
    GetSceneLoadEvents().sceneObjectsLoaded.Unregister(&d::OnSceneObjectsLoaded);
    GetSceneEvents().sceneUnloaded.Unregister(&d::OnSceneUnloadedEvent);
    GetSceneEvents().activeSceneChanged.Unregister(&d::OnActiveSceneChangedEvent);
}

void RegisterLightmapSettingsClass()
{
    ClassImplementation implementation;
    implementation.factory = lightmapsettings_detail::ProduceLightmapSettings;
    implementation.size = int32_t(sizeof(LightmapSettings));
    implementation.initializeClass = &LightmapSettings::InitializeClass;
    implementation.cleanupClass = &LightmapSettings::CleanupClass;
    SetClassImplementation(TypeStorage::LightmapSettings, implementation);
}
