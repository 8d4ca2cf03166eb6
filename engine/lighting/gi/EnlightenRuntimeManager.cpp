#include "engine/lighting/gi/EnlightenRuntimeManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/lighting/LightProbes.h"
#include "engine/lighting/LightingServices.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/lighting/ReflectionProbes.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/lighting/gi/GIDataFiles.h"
#include "engine/lighting/gi/GIDebugDraw.h"
#include "engine/lighting/gi/GIDebugView.h"
#include "engine/lighting/gi/GIKitGlue.h"
#include "engine/lighting/gi/GIMetaPass.h"
#include "engine/lighting/gi/GISkyboxFaces.h"
#include "engine/lighting/gi/HLRTManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"

int32_t GIOutputFormats[3] = {kTexFormatRGB9e5Float, kTexFormatRGBA32, kTexFormatRGBA32};

bool IsGIOutputRGB9e5()
{
    return GIOutputFormats[0] == kTexFormatRGB9e5Float;
}

GIAlbedoRenderHooks& GetGIAlbedoRenderHooks()
{
    static GIAlbedoRenderHooks hooks;
    return hooks;
}

namespace giruntime_detail
{
EnlightenRuntimeManager* g_Manager = nullptr;
GIKitAllocator* g_Allocator = nullptr;

struct TextureTypeInfo
{
    const char* suffix;
    int32_t format;
    int32_t colorSpace;
    int32_t lightmapFormat;
    bool pointFilter;
};

TextureTypeInfo GetTypeInfo(int32_t type)
{
    const bool rgb9e5 = GetGraphicsCaps().supportsTextureFormat[kTexFormatRGB9e5Float];
    switch (type)
    {
    case 0: return {" Charting", 4, 1, 0, true};
    case 1: return {" Albedo", 4, 1, 0, true};
    case 2: return {" Emissive RGBM", 4, 0, 2, true};
    case 3: return rgb9e5 ? TextureTypeInfo{" Irradiance RGB9e5", 22, 0, 0, false} : TextureTypeInfo{" Irradiance RGBM", 4, 0, 2, false};
    case 4: return {" Directionality RGBM", 4, 0, 2, false};
    case 5: return {" Baked", 4, 1, 2, false};
    case 6: return {" Baked Dir", 4, 1, 0, false};
    case 7: return {" Input Workspace", 4, 1, 0, true};
    case 9: return {" Baked Albedo", 5, 1, 0, true};
    case 10: return {" Baked Emissive", 5, 1, 0, true};
    case 11: return {" Baked Charting", 4, 1, 0, true};
    case 12: return {" Baked Texel Validity", 4, 1, 0, true};
    default: return {nullptr, 4, 1, 0, false};
    }
}

Texture2D* ResolveTexture(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* o = FindObjectInInstanceIDMap(instanceID);
    return o != nullptr && o->IsDerivedFrom(&TypeStorage::Texture2D) ? static_cast<Texture2D*>(o) : nullptr;
}

uint8_t* CpuImage(Texture2D* texture)
{
    if (texture == nullptr || texture->GetImageData() == nullptr)
        return nullptr;
    return texture->GetImageData()->GetLevelData(0, 0);
}

void ReleaseRecordUses(AtlasTextureRecord* record)
{
    record->useCount.fetch_sub(1, std::memory_order_acq_rel);
    record->useCount.fetch_sub(1, std::memory_order_acq_rel);
}

Geo::GeoGuid ToGuid(const Hash128& h)
{
    return Geo::GeoGuid{h.hashData.u64[0], h.hashData.u64[1]};
}

Hash128 ToHash(const Geo::GeoGuid& g)
{
    return Hash128(g.A, g.B);
}

core::string Hex(const Hash128& h)
{
    return Hash128ToString(h);
}

// The per-system output textures the kit writes through (released after the system left the kit).
struct SystemTextures
{
    QuarnGPUTexture* textures[2] = {nullptr, nullptr};
};
std::map<Hash128, SystemTextures> g_SystemTextures;

bool GetLightmapsModeIsDirectional()
{
    LightmapSettings* s = GetLightmapSettingsPtr();
    return s != nullptr && s->GetLightmapsMode() != 0;
}

uint32_t CurrentLightmapsMode()
{
    LightmapSettings* s = GetLightmapSettingsPtr();
    return s != nullptr ? uint32_t(s->GetLightmapsMode() != 0 ? 1 : 0) : 0;
}

EnlightenSceneMapping* CurrentMapping()
{
    LightmapSettings* s = GetLightmapSettingsPtr();
    return s != nullptr ? &s->GetEnlightenSceneMapping() : nullptr;
}

// The mapping's system of an input system hash, checked against the mapping's tables.
const EnlightenSystemInformation* FindSystemByInputHash(const EnlightenSceneMapping& mapping, const Hash128& inputHash)
{
    for (const EnlightenSystemInformation& s : mapping.m_Systems)
        if (s.inputSystemHash == inputHash)
            return &s;
    return nullptr;
}

// The longest side and the texels of the loaded outputs the mapping places in one atlas, each
// system once (a mapping may name one system many times).
void AtlasOutputsNeed(const EnlightenSceneMapping& mapping, int32_t atlasIndex, const std::map<Hash128, RadiosityData>& loaded,
                      int64_t& longestSide, uint64_t& texels)
{
    longestSide = 0;
    texels = 0;
    dynamic_array<Hash128> placed(kMemTempAlloc);
    for (const EnlightenSystemInformation& s : mapping.m_Systems)
        if (s.atlasIndex == atlasIndex)
            placed.push_back(s.radiositySystemHash);
    std::sort(placed.begin(), placed.end());
    placed.erase(std::unique(placed.begin(), placed.end()), placed.end());
    for (const Hash128& hash : placed)
    {
        auto found = loaded.find(hash);
        if (found == loaded.end() || found->second.radSystemCore == nullptr)
            continue;
        const int64_t w = found->second.radSystemCore->GetFields().outputWidth;
        const int64_t h = found->second.radSystemCore->GetFields().outputHeight;
        longestSide = std::max(longestSide, std::max(w, h));
        texels += uint64_t(w) * uint64_t(h);
    }
}

// The difference walk of an added set (a map ordered by its key) and a sorted wanted set: wanted
// keys it lacks go to `toAdd`, its entries the wanted set lacks to `toRemove`.
void DiffAdded(const std::map<Hash128, Hash128>& current, const dynamic_array<Hash128>& want, dynamic_array<Hash128>& toAdd,
               dynamic_array<std::pair<Hash128, Hash128>>& toRemove)
{
    auto cur = current.begin();
    size_t w = 0;
    while (cur != current.end() || w < want.size())
    {
        if (cur == current.end())
            toAdd.push_back(want[w++]);
        else if (w == want.size())
            toRemove.push_back(*cur++);
        else if (want[w] == cur->first)
        {
            ++w;
            ++cur;
        }
        else if (want[w] < cur->first)
            toAdd.push_back(want[w++]);
        else
            toRemove.push_back(*cur++);
    }
}

void OnSceneLoaded(int32_t scene)
{
    if (g_Manager != nullptr)
        g_Manager->LoadSceneData(scene);
}

void OnRebuildSystems()
{
    if (g_Manager != nullptr)
        g_Manager->UpdateFromLightingData("");
}

int32_t RealtimeFormat()
{
    return GIOutputFormats[0];
}

bool IsGIDataReady()
{
    return g_Manager == nullptr || g_Manager->IsOutputReady();
}

void UpdateEmission(Renderer& renderer, const ColorRGBAf& colour)
{
    if (g_Manager != nullptr && renderer.GetRendererData().lightmapIndex <= 0xFFFD)
        g_Manager->UpdateRendererEmissive(&renderer, colour);
}

SharedLightDataDetail::QuarnInputLightFalloffTable* FalloffTable()
{
    return g_Manager != nullptr ? *g_Manager->GetInputLightFalloffTable() : nullptr;
}

bool IsSettled()
{
    return g_Manager == nullptr || g_Manager->m_Settled;
}

uint64_t SolverUpdates()
{
    return g_Manager != nullptr ? g_Manager->m_UpdateCount : 0;
}

void RestartSolve()
{
    GISettings* gi = GetGISettings();
    if (g_Manager != nullptr && gi != nullptr && gi->m_EnableRealtimeLightmaps && g_Manager->m_UpdateManager != nullptr)
        g_Manager->RestartSolve();
}

void OnModuleInitialize()
{
    InitializeGIModule();
}

void OnModuleCleanup()
{
    CleanupGIModule();
}
} // namespace giruntime_detail

// Gives the record its two uses back when the kit destroys a system (solver or main thread).
void AtlasedSystem::OnOutputWritten()
{
    AtlasTextureRecord* record = m_AtlasRecord;
    if (record == nullptr)
        return;
    for (int slot = 0; slot < 2; ++slot)
    {
        record->ready[slot].store(1, std::memory_order_release);
        record->dirty[slot].store(1, std::memory_order_release);
    }
}

Texture2D* BuildSystemTexture(int32_t width, int32_t height, int32_t type)
{
    namespace d = giruntime_detail;
    const d::TextureTypeInfo info = d::GetTypeInfo(type);
    if (info.suffix == nullptr)
        ErrorString("Explicitly handle all the GI texture types in BuildSystemTexture.");
    if (width <= 0 || height <= 0 || width > kMaxTextureSide || height > kMaxTextureSide)
        return nullptr;
    char name[96];
    std::snprintf(name, sizeof(name), "Quarn GI (%dx%d)%s", width, height, info.suffix != nullptr ? info.suffix : "");
    Object* o = Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault);
    if (o == nullptr)
        return nullptr;
    o->Reset();
    Texture2D* texture = static_cast<Texture2D*>(o);
    texture->SetHideFlags(61);
    if (!texture->InitTexture(width, height, info.format, 0, 1, 1, 0) || d::CpuImage(texture) == nullptr)
    {
        DeleteObject(texture);
        return nullptr;
    }
    texture->SetName(name);
    texture->SetUsageMode(info.lightmapFormat);
    texture->SetWrapMode(1);
    texture->SetStoredColorSpaceNoApply(info.colorSpace);
    texture->SetIsReadable(true);
    TextureImageData* data = texture->GetImageData();
    std::memset(data->GetLevelData(0, 0), 0, size_t(data->GetDataSize()));
    texture->UploadTexture();
    if (info.pointFilter)
        texture->SetFilterMode(0);
    return texture;
}

uint32_t GetGIWorkerThreadCount(uint32_t processors)
{
    int32_t percent = 0;
    if (GraphicsSettings* settings = GetGraphicsSettingsPtr())
        percent = settings->GetCurrentTierSettings().realtimeGICPUUsage;
    float fraction = std::clamp(float(percent) / 100.0f, 0.0f, 1.0f);
    uint32_t count = std::min(uint32_t(fraction * float(processors)), processors);
    return count < 2 ? 1 : count;
}

HLRTThreadGroup* CreateGIThreadGroup(uint32_t count)
{
    return HLRTThreadGroup::Create(int32_t(count));
}

core::string GetSceneGIDataFolder(const core::string& scenePath)
{
    std::string path = scenePath.c_str();
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.find_last_of('.');
    if (dot != std::string::npos)
        file = file.substr(0, dot);
    std::string out = folder.empty() ? std::string("GI") : folder + "/GI";
    out += "/" + file;
    return core::string(out.c_str());
}

EnlightenRuntimeManager::EnlightenRuntimeManager()
    : m_ProbeOutput(kMemDynamicArray), m_PublishedProbeOutput(kMemDynamicArray), m_OrphanedRecords(kMemGI)
{
    const unsigned n = std::thread::hardware_concurrency();
    m_ProcessorCount = n == 0 ? 1 : n;
    m_EnvironmentHash = Hash128();
}

EnlightenRuntimeManager::~EnlightenRuntimeManager()
{
    AttachProbeOutput(nullptr);
    Clear();
    DestroyUpdateManager();
    // Records still used when Clear ran: their systems are gone with the update manager.
    for (AtlasTextureRecord* record : m_OrphanedRecords)
    {
        record->useCount.store(0, std::memory_order_release);
        ReleaseAtlasTextures(*record);
        QUARN_DELETE(record, kMemGI);
    }
    m_OrphanedRecords.clear();
    if (m_FalloffTable != nullptr)
        m_FalloffTable->Release();
    m_FalloffTable = nullptr;
}

void EnlightenRuntimeManager::AttachProbeOutput(LightProbes* probes)
{
    const int32_t id = probes != nullptr ? probes->GetInstanceID() : 0;
    if (m_AttachedProbesID != 0 && m_AttachedProbesID != id)
    {
        Object* previous = PPtr<Object>(m_AttachedProbesID).Dereference();
        if (previous != nullptr && previous->IsDerivedFrom(&TypeStorage::LightProbes))
        {
            LightProbes& old = *static_cast<LightProbes*>(previous);
            // The array may have moved since it was handed over: compare with what was handed.
            if (old.GetRealtimeCoefficients() == m_AttachedOutput)
                old.DetachRealtimeCoefficients();
        }
    }
    m_AttachedProbesID = 0;
    m_AttachedOutput = nullptr;
    if (probes == nullptr)
        return;
    if (m_PublishedProbeOutput.size() == size_t(probes->GetData().GetProbeCount()))
        probes->SetRealtimeCoefficients(m_PublishedProbeOutput.data(), m_PublishedProbeOutput.size());
    else if (probes->GetRealtimeCoefficients() == m_PublishedProbeOutput.data())
        probes->DetachRealtimeCoefficients();
    if (probes->GetRealtimeCoefficients() == m_PublishedProbeOutput.data())
    {
        m_AttachedProbesID = id;
        m_AttachedOutput = m_PublishedProbeOutput.data();
    }
}

void EnlightenRuntimeManager::DestroyUpdateManager()
{
    if (m_UpdateManager == nullptr)
        return;
    m_UpdateManager->FlushCommands();
    m_UpdateManager->Stop();
    m_UpdateManager->Release();
    m_UpdateManager = nullptr;
    namespace d = giruntime_detail;
    for (auto& e : d::g_SystemTextures)
        for (QuarnGPUTexture* t : e.second.textures)
            if (t != nullptr)
                t->Release();
    d::g_SystemTextures.clear();
}

// IEnlighten

bool EnlightenRuntimeManager::UpdateRendererEmissive(const Quarn::Renderer* renderer, const ColorRGBAf& colour)
{
    EnlightenSceneMapping* mapping = giruntime_detail::CurrentMapping();
    if (mapping == nullptr)
        return false;
    const EnlightenRendererInformation* info = mapping->FindRendererInformation(renderer != nullptr ? renderer->GetInstanceID() : 0);
    if (info == nullptr || info->systemId < 0 || size_t(info->systemId) >= mapping->m_Systems.size())
        return false;
    const Hash128 input = mapping->m_Systems[info->systemId].inputSystemHash;
    auto g = m_GuidToHash.find(input);
    if (g == m_GuidToHash.end())
        return false;
    auto data = m_LoadedData.m_RadiosityData.find(g->second);
    if (data == m_LoadedData.m_RadiosityData.end())
        return false;
    // Only the renderer's own material changes; its state lives in the system's data and goes
    // with it.
    if (!UpdateDynamicEmissive(GIEmissiveKeys{info->instanceHash, input}, data->second, colour))
        return false;
    m_AlbedoUploadQueue.insert(input);
    return true;
}

bool EnlightenRuntimeManager::UpdateRendererAlbedo(int32_t rendererInstanceId)
{
    EnlightenSceneMapping* mapping = giruntime_detail::CurrentMapping();
    if (mapping == nullptr)
        return false;
    const EnlightenRendererInformation* info = mapping->FindRendererInformation(rendererInstanceId);
    if (info == nullptr || info->systemId < 0 || size_t(info->systemId) >= mapping->m_Systems.size())
        return false;
    m_AlbedoRenderQueue.insert(mapping->m_Systems[info->systemId].inputSystemHash);
    return true;
}

void EnlightenRuntimeManager::LoadSceneData(int32_t sceneHandle)
{
    Scene* scene = GetRuntimeSceneManager().GetSceneByHandle(sceneHandle);
    if (scene == nullptr)
        return;
    core::string path = scene->GetPath();
    if (scene->GetBuildIndex() != -1)
        if (BuildSettings* build = GetBuildSettingsPtr())
        {
            core::string fromBuild = build->GetScenePathAt(scene->GetBuildIndex());
            if (!fromBuild.empty())
                path = fromBuild;
        }
    UpdateFromLightingData(GetSceneGIDataFolder(path).c_str());
}

void EnlightenRuntimeManager::UpdateAllAlbedo()
{
    for (auto& e : m_AtlasedSystems)
        m_AlbedoRenderQueue.insert(e.first);
}

// Update manager

bool EnlightenRuntimeManager::UpdateManagerSettingsChanged() const
{
    return m_WorkerThreadCount != GetGIWorkerThreadCount(m_ProcessorCount) || m_OutputFormat != uint32_t(GIOutputFormats[0]) ||
           m_LightmapsModeInUse != giruntime_detail::CurrentLightmapsMode();
}

void EnlightenRuntimeManager::CreateUpdateManager()
{
    RemoveAllSystemsAndProbeSets(false);
    DestroyUpdateManager();
    // No check runs now: the new kit starts from nothing.
    m_Convergence.Reset();
    m_Lights.clear();
    m_EnvironmentHash = Hash128();

    Enlighten::UpdateManagerProperties properties;
    properties.m_IrradianceOutputFormat = IsGIOutputRGB9e5() ? Enlighten::kIrradianceOutputRGB9E5 : Enlighten::kIrradianceOutputRGBM;
    properties.m_CubeMapOutputFormat = 0;
    properties.m_OutputByteOrder = 1;
    properties.m_SolveType = int32_t(giruntime_detail::CurrentLightmapsMode());
    properties.m_Fourth = 4;
    const uint32_t workers = GetGIWorkerThreadCount(m_ProcessorCount);
    properties.m_ThreadGroup = CreateGIThreadGroup(workers);
    properties.m_WorkerAffinity = -1;
    m_OutputFormat = uint32_t(GIOutputFormats[0]);
    m_LightmapsModeInUse = uint32_t(properties.m_SolveType);
    m_WorkerThreadCount = workers;
    m_UpdateManager = HLRTManager::Create(properties);
    UpdateWorkerProperties(true);

    dynamic_array<GIProbeSetEntry> table(kMemTempAlloc);
    ReadProbeTable(table);
    AddRemoveSystems(m_LoadedData.m_LoadedSystems, false);
    AddRemoveProbeSets(m_LoadedData.m_LoadedProbeSets, false, table);
}

void EnlightenRuntimeManager::RestartSolve()
{
    // As at a scene's load: the systems' outputs made anew (empty) once the old kit's systems
    // gave their atlas records back, then a new update manager over the loaded systems.
    RemoveAllSystemsAndProbeSets(false);
    DestroyUpdateManager();
    ReleaseUnusedAtlasRecords();
    CreateUpdateManager();
    m_Settled = false;
}

void EnlightenRuntimeManager::UpdateWorkerProperties(bool forced)
{
    float bounce = 1.0f, indirect = 1.0f, coherence = 1.0f;
    if (GISettings* gi = GetGISettings())
    {
        bounce = gi->m_BounceScale;
        indirect = gi->m_IndirectOutputScale;
        coherence = gi->m_TemporalCoherenceThreshold;
    }
    Enlighten::WorkerProperties& p = m_WorkerProperties;
    if (!forced && p.m_BounceScale == bounce && p.m_IndirectOutputScale == indirect && p.m_TemporalCoherenceThreshold == coherence &&
        (p.m_Flags & 0x40) == 0 && p.m_Limit == 2)
        return;
    p.m_Fifth = 0.2f;
    p.m_Flags = uint8_t(p.m_Flags & ~0x40);
    p.m_BounceScale = bounce;
    p.m_IndirectOutputScale = indirect;
    p.m_TemporalCoherenceThreshold = coherence;
    p.m_Limit = 2;
    if (m_UpdateManager == nullptr)
        return;
    m_UpdateManager->EnqueueSetWorkerProperties(p);
    m_UpdateManager->EnqueueUpdateRequest(-1);
}

bool EnlightenRuntimeManager::IsSolutionConverged() const
{
    return m_UpdateManager != nullptr && m_Convergence.ConvergedGeneration() == m_UpdateManager->GetInputChangeCount();
}

void EnlightenRuntimeManager::Tick()
{
    m_UpdateManager->Update();
    ++m_UpdateCount;
    ++m_LastFrameTicks;
    std::vector<Geo::GeoGuid> systems;
    systems.reserve(m_AtlasedSystems.size());
    for (const auto& e : m_AtlasedSystems)
        systems.push_back(giruntime_detail::ToGuid(e.first));
    m_Convergence.EnqueueCheck(*m_UpdateManager, systems, m_UpdateManager->GetInputChangeCount());
}

void EnlightenRuntimeManager::Update()
{
    m_LastFrameTicks = 0;
    m_Settled = false;
    GISettings* gi = GetGISettings();
    if (gi == nullptr || !gi->m_EnableRealtimeLightmaps)
    {
        m_Settled = true;
        return;
    }
    if (m_UpdateManager == nullptr)
        return;
    if (UpdateManagerSettingsChanged())
        CreateUpdateManager();
    if (m_UpdateManager->IsBusy() && !m_SynchronousUpdate)
        return;

    // Albedo renders (the emissive pass too: real-time GI is on).
    GIAlbedoRenderHooks& hooks = GetGIAlbedoRenderHooks();
    for (const Hash128& input : m_AlbedoRenderQueue)
    {
        auto g = m_GuidToHash.find(input);
        if (g == m_GuidToHash.end())
            continue;
        auto r = m_LoadedData.m_RadiosityData.find(g->second);
        if (r == m_LoadedData.m_RadiosityData.end())
            continue;
        if (hooks.renderSystemAlbedo == nullptr || hooks.renderSystemAlbedo(input, r->second, true))
            m_AlbedoUploadQueue.insert(input);
    }
    m_AlbedoRenderQueue.clear();

    UpdateEnvironment();
    UpdateLights();
    UpdateWorkerProperties(false);

    for (const Hash128& input : m_AlbedoUploadQueue)
        if (!IssueAlbedoUpdate(input))
            ErrorString("Failed to issue albedo update.");
    if (!m_AlbedoUploadQueue.empty())
    {
        ++m_AlbedoUploadCount;
        m_AlbedoUploadQueue.clear();
    }

    const bool converged = IsSolutionConverged();
    if (converged)
    {
        // Nothing the solver reads changed since a tick that moved no system's radiance: the
        // outputs already hold the solution.
        ++m_ConvergedFrames;
    }
    else if (m_SynchronousUpdate)
    {
        for (auto& e : m_AtlasedSystems)
            m_UpdateManager->RequestForcedUpdate(static_cast<Enlighten::BaseSystem*>(e.second), 1);
        // Each update is waited for before the forced counts are read: a synchronous frame leaves
        // no solve running on the worker while the outputs are uploaded and read.
        for (;;)
        {
            Tick();
            m_UpdateManager->FlushCommands();
            bool outstanding = false;
            for (auto& e : m_AtlasedSystems)
                outstanding = outstanding || static_cast<Enlighten::CpuSystem*>(e.second)->GetForcedUpdates() > 0;
            if (!outstanding)
                break;
        }
    }
    else
        Tick();

    bool probeVersionChanged = false;
    if (m_UpdateOutputTextures)
        UploadDirtyTextures(probeVersionChanged);
    ReleaseUnusedAtlasRecords();
    if (probeVersionChanged)
    {
        ++m_ProbeChangeNotifications;
        RaiseLightProbesChanged();
    }
    // The converged tick's outputs are uploaded by now (its worker wrote them before the check
    // that found it converged): what the next frame draws holds the solution.
    m_Settled = converged;
}

void EnlightenRuntimeManager::UploadDirtyTextures(bool& probeVersionChanged)
{
    bool uploaded = false;
    for (auto& e : m_AtlasTextures)
    {
        AtlasTextureRecord& record = *e.second;
        for (int slot = 0; slot < 3; ++slot)
        {
            if (record.dirty[slot].exchange(0, std::memory_order_acq_rel) == 0)
                continue;
            if (Texture2D* texture = giruntime_detail::ResolveTexture(record.textureIds[slot]))
            {
                Mutex::AutoLock lock(record.lock.mutex);
                texture->UploadTexture();
                uploaded = true;
            }
        }
    }
    for (auto& e : m_ProbeSetObjects)
    {
        const int32_t version = e.second.probeSet->GetOutputVersion();
        if (version != e.second.outputVersion)
            probeVersionChanged = true;
        e.second.outputVersion = version;
    }
    if (probeVersionChanged && m_UpdateManager != nullptr && !m_ProbeOutput.empty())
    {
        std::lock_guard<std::mutex> lock(m_UpdateManager->GetProbeOutputLock());
        std::memcpy(m_PublishedProbeOutput.data(), m_ProbeOutput.data(), m_ProbeOutput.size() * sizeof(SphericalHarmonicsL2));
    }
    if (uploaded)
        ++m_OutputTextureVersion;
}

void EnlightenRuntimeManager::ReleaseAtlasTextures(AtlasTextureRecord& record)
{
    if (record.useCount.load(std::memory_order_acquire) > 0)
    {
        ErrorString("Attempting to release atlas texture that is in use. Cannot release texture.");
        return;
    }
    for (int32_t& id : record.textureIds)
    {
        if (Texture2D* texture = giruntime_detail::ResolveTexture(id))
            DeleteObject(texture);
        id = 0;
    }
}

void EnlightenRuntimeManager::ReleaseUnusedAtlasRecords()
{
    for (auto it = m_AtlasTextures.begin(); it != m_AtlasTextures.end();)
    {
        AtlasTextureRecord* record = it->second;
        if (record->useCount.load(std::memory_order_acquire) == 0 && record->secondCounter.load(std::memory_order_acquire) == 0)
        {
            ReleaseAtlasTextures(*record);
            QUARN_DELETE(record, kMemGI);
            it = m_AtlasTextures.erase(it);
        }
        else
            ++it;
    }
    for (size_t i = 0; i < m_OrphanedRecords.size();)
    {
        AtlasTextureRecord* record = m_OrphanedRecords[i];
        if (record->useCount.load(std::memory_order_acquire) == 0 && record->secondCounter.load(std::memory_order_acquire) == 0)
        {
            ReleaseAtlasTextures(*record);
            QUARN_DELETE(record, kMemGI);
            m_OrphanedRecords[i] = m_OrphanedRecords.back();
            m_OrphanedRecords.pop_back();
        }
        else
            ++i;
    }
}

void EnlightenRuntimeManager::ReleaseAllAtlasTextures()
{
    for (auto& e : m_AtlasTextures)
    {
        AtlasTextureRecord* record = e.second;
        ReleaseAtlasTextures(*record);
        // A record still in use keeps its textures and stays until its systems are destroyed.
        if (record->useCount.load(std::memory_order_acquire) > 0 || record->secondCounter.load(std::memory_order_acquire) > 0)
            m_OrphanedRecords.push_back(record);
        else
            QUARN_DELETE(record, kMemGI);
    }
    m_AtlasTextures.clear();
}

void EnlightenRuntimeManager::Clear()
{
    UnloadSystemsNotInUpdateManager();
    RemoveAllSystemsAndProbeSets(true);
    if (m_UpdateManager != nullptr)
    {
        m_UpdateManager->Update();
        m_UpdateManager->FlushCommands();
    }
    m_AlbedoRenderQueue.clear();
    m_AlbedoUploadQueue.clear();
    ReleaseAllAtlasTextures();
    m_Lights.clear();
    m_EnvironmentHash = Hash128();
}

bool EnlightenRuntimeManager::IsOutputReady()
{
    for (auto& e : m_AtlasedSystems)
    {
        AtlasedSystem* system = e.second;
        if (!static_cast<Enlighten::CpuSystem*>(system)->IsOutputComplete())
            return false;
        AtlasTextureRecord* record = system->m_AtlasRecord;
        if (record == nullptr)
            continue;
        for (int slot = 0; slot < 3; ++slot)
        {
            if (slot == 1 && m_LightmapsModeInUse == 0)
                continue;
            if (record->textureIds[slot] == 0)
                continue;
            if (record->dirty[slot].load(std::memory_order_acquire) != 0 || record->ready[slot].load(std::memory_order_acquire) == 0)
                return false;
        }
    }
    return true;
}

// Systems and probe sets

void EnlightenRuntimeManager::ReadProbeTable(dynamic_array<GIProbeSetEntry>& out)
{
    out.clear();
    LightProbes* probes = GetCurrentLightProbes();
    if (probes == nullptr)
        return;
    ProbeSetLookup lookup(kMemTempAlloc);
    BuildProbeSetLookup(probes->GetData(), lookup);
    for (const ProbeSetLookupEntry& e : lookup)
        out.push_back(GIProbeSetEntry{e.key, e.value.m_Offset, e.value.m_Size});
}

bool EnlightenRuntimeManager::LoadSystemData(const core::string& folder, const Hash128& hash)
{
    bool ok = true;
    for (GIDataKind kind : {kGIInputWorkspace, kGIVisibility, kGISystemCore, kGIMaterialData, kGIRGBXTexture, kGITexelGrid})
        ok = ReadGIDataFile(m_LoadedData, kind, folder, hash) && ok;
    auto it = m_LoadedData.m_RadiosityData.find(hash);
    if (it != m_LoadedData.m_RadiosityData.end() && it->second.radSystemCore != nullptr && it->second.rgbxTexture != nullptr &&
        it->second.texelGrid != nullptr)
        m_LoadedData.m_NewSystems.Insert(hash);
    return ok;
}

bool EnlightenRuntimeManager::LoadProbeSetData(const core::string& folder, const Hash128& hash)
{
    bool ok = ReadGIDataFile(m_LoadedData, kGIProbeSetCore, folder, hash);
    ok = ReadGIDataFile(m_LoadedData, kGIProbePositions, folder, hash) && ok;
    auto it = m_LoadedData.m_ProbeSetData.find(hash);
    if (it != m_LoadedData.m_ProbeSetData.end() && it->second.probeSetCore != nullptr)
        m_LoadedData.m_NewProbeSets.Insert(hash);
    return ok;
}

void EnlightenRuntimeManager::UpdateFromLightingData(const char* dataFolder)
{
    const core::string folder(dataFolder != nullptr ? dataFolder : "");
    if (m_UpdateManager != nullptr)
        m_UpdateManager->FlushCommands();

    HashSet128 wantedSystems, wantedProbeSets;
    EnlightenSceneMapping* mapping = giruntime_detail::CurrentMapping();
    if (mapping != nullptr)
    {
        for (const EnlightenSystemInformation& s : mapping->m_Systems)
            wantedSystems.Insert(s.radiositySystemHash);
        for (const Hash128& p : mapping->m_Probesets)
            wantedProbeSets.Insert(p);
    }
    for (const Hash128& hash : wantedSystems.Sorted())
        if (m_LoadedData.m_RadiosityData.find(hash) == m_LoadedData.m_RadiosityData.end())
            if (!LoadSystemData(folder, hash))
                ErrorStringMsg("Failed loading Enlighten system data for hash: 0x%s", giruntime_detail::Hex(hash).c_str());
    for (const Hash128& hash : wantedProbeSets.Sorted())
        if (m_LoadedData.m_ProbeSetData.find(hash) == m_LoadedData.m_ProbeSetData.end())
            LoadProbeSetData(folder, hash);

    LightProbes* probes = GetCurrentLightProbes();
    const size_t probeCount = probes != nullptr ? size_t(probes->GetData().GetProbeCount()) : 0;
    dynamic_array<GIProbeSetEntry> table(kMemTempAlloc);
    ReadProbeTable(table);
    if (probeCount != m_ProbeOutput.size() || !(wantedProbeSets.GetContentHash() == m_LoadedData.m_LoadedProbeSets.GetContentHash()) ||
        ProbeSetPlacesChanged(table))
    {
        if (m_UpdateManager != nullptr)
            m_UpdateManager->FlushCommands();
        m_ProbeOutput.resize_uninitialized(probeCount);
        m_PublishedProbeOutput.resize_uninitialized(probeCount);
        if (probeCount != 0)
        {
            std::memset(m_ProbeOutput.data(), 0, probeCount * sizeof(SphericalHarmonicsL2));
            std::memset(m_PublishedProbeOutput.data(), 0, probeCount * sizeof(SphericalHarmonicsL2));
        }
        // Probe sets write into the array: they are added anew at its new place.
        if (m_UpdateManager != nullptr)
        {
            HashSet128 none;
            AddRemoveProbeSets(none, false, dynamic_array<GIProbeSetEntry>(kMemTempAlloc));
        }
    }
    if (m_UpdateManager == nullptr)
        CreateUpdateManager();

    AddRemoveSystems(wantedSystems, true);
    AddRemoveProbeSets(wantedProbeSets, true, table);
    MergeNewData(m_LoadedData);

    dynamic_array<Hash128> added(kMemTempAlloc), removed(kMemTempAlloc);
    DiffHashSets(m_LoadedData.m_LoadedSystems, wantedSystems, added, removed);
    for (const Hash128& h : removed)
        UnloadSystem(m_LoadedData, h);
    added.clear();
    removed.clear();
    DiffHashSets(m_LoadedData.m_LoadedProbeSets, wantedProbeSets, added, removed);
    for (const Hash128& h : removed)
        UnloadProbeSet(m_LoadedData, h);

    AddRemoveSystems(m_LoadedData.m_LoadedSystems, true);
    AddRemoveProbeSets(m_LoadedData.m_LoadedProbeSets, true, table);

    AttachProbeOutput(probes);
    GISettings* gi = GetGISettings();
    if (gi != nullptr && gi->m_EnableRealtimeLightmaps)
    {
        UpdateAllAlbedo();
        // A hash no environment has: the next frame sends the environment again.
        m_EnvironmentHash = Hash128(~uint64_t(0), ~uint64_t(0));
    }
    PublishOutputTextures();
}

void EnlightenRuntimeManager::AddRemoveSystems(HashSet128& wanted, bool dropData)
{
    dynamic_array<Hash128> toAdd(kMemTempAlloc);
    dynamic_array<std::pair<Hash128, Hash128>> toRemove(kMemTempAlloc);
    giruntime_detail::DiffAdded(m_AddedSystems, wanted.Sorted(), toAdd, toRemove);
    if (toAdd.empty() && toRemove.empty())
        return;
    for (const auto& pair : toRemove)
        RemoveSystem(pair.first, pair.second);
    for (const Hash128& h : toAdd)
        AddSystem(h);
    if (m_UpdateManager != nullptr)
        m_UpdateManager->EnqueueUpdateRequest(-1);
    if (dropData)
        for (const auto& pair : toRemove)
        {
            if (m_UpdateManager != nullptr)
                m_UpdateManager->FlushCommands();
            UnloadSystem(m_LoadedData, pair.first);
        }
}

bool EnlightenRuntimeManager::RemoveSystem(const Hash128& radiosityHash, const Hash128& inputHash)
{
    namespace d = giruntime_detail;
    if (m_UpdateManager != nullptr)
    {
        // The kit releases the system's solution space with the system.
        m_UpdateManager->EnqueueRemoveSystem(d::ToGuid(inputHash));
        m_UpdateManager->FlushCommands();
    }
    auto t = d::g_SystemTextures.find(inputHash);
    if (t != d::g_SystemTextures.end())
    {
        for (QuarnGPUTexture* texture : t->second.textures)
            if (texture != nullptr)
                texture->Release();
        d::g_SystemTextures.erase(t);
    }
    m_GuidToHash.erase(inputHash);
    m_AtlasedSystems.erase(inputHash);
    m_AddedSystems.erase(radiosityHash);
    // Queued renders and uploads go with the system (its data may go too).
    m_AlbedoRenderQueue.erase(inputHash);
    m_AlbedoUploadQueue.erase(inputHash);
    return true;
}

void EnlightenRuntimeManager::AddSystem(const Hash128& hash)
{
    namespace d = giruntime_detail;
    auto it = m_LoadedData.m_RadiosityData.find(hash);
    if (it == m_LoadedData.m_RadiosityData.end() || it->second.radSystemCore == nullptr)
    {
        ErrorStringMsg("Error adding Enlighten system data: %s. RadiosityData is missing.", d::Hex(hash).c_str());
        return;
    }
    if (m_UpdateManager == nullptr)
        return;
    RadiosityData& data = it->second;
    Enlighten::RadSystemCore* core = data.radSystemCore;
    const Hash128 input = d::ToHash(core->GetFields().guid);
    // The kit, the textures and the atlas are keyed by the GUID: a second system (or probe set)
    // under a GUID already added would take over the first one's entries.
    auto taken = m_GuidToHash.find(input);
    if (taken != m_GuidToHash.end())
    {
        ErrorStringMsg("Error adding Enlighten system %s: its GUID %s is already used by %s.", d::Hex(hash).c_str(), d::Hex(input).c_str(),
                       d::Hex(taken->second).c_str());
        // Its data goes as well: it is not tried again until it is loaded again.
        UnloadSystem(m_LoadedData, hash);
        return;
    }
    const int32_t width = int32_t(core->GetFields().outputWidth), height = int32_t(core->GetFields().outputHeight);

    // The system object first: the outputs attach their atlas record to it.
    Enlighten::SystemSolutionSpace* probe = m_UpdateManager->AllocateSystemSolutionSpace(core, nullptr, 0);
    AtlasedSystem* system = static_cast<AtlasedSystem*>(
        static_cast<Enlighten::CpuSystem*>(m_UpdateManager->AllocateSystem(probe, data.inputWorkspace, data.visibilityData)));
    if (system == nullptr)
    {
        m_UpdateManager->ReleaseSystemSolutionSpace(probe);
        ErrorStringMsg("Error adding Enlighten system %s: Failed to allocate system.", d::Hex(hash).c_str());
        return;
    }
    Enlighten::IGpuTexture* textures[2] = {nullptr, nullptr};
    d::SystemTextures owned;
    for (int32_t output = 0; output < 2; ++output)
    {
        uint8_t* pixels = AttachSystemOutput(*system, input, output);
        const int32_t format = GIOutputFormats[output];
        int32_t atlasWidth = 0;
        if (system->m_AtlasRecord != nullptr)
            if (Texture2D* t = d::ResolveTexture(system->m_AtlasRecord->textureIds[output]))
                atlasWidth = t->GetDataWidth();
        QuarnGPUTextureUpdater* updater = QuarnGPUTextureUpdater::Create(
            GetGIOutputFormatCode(output, GIOutputFormats[0]), GetRowBytesFromWidthAndFormat(atlasWidth, TextureFormat(format)), width,
            height, pixels, GetActiveColorSpace(), output, system->m_AtlasRecord != nullptr ? &system->m_AtlasRecord->lock : nullptr);
        owned.textures[output] = CreateGPUTexture(updater);
        textures[output] = owned.textures[output];
    }
    Enlighten::SystemSolutionSpace* space = m_UpdateManager->AllocateSystemSolutionSpace(
        core, textures, IsGIOutputRGB9e5() ? Enlighten::kIrradianceOutputRGB9E5 : Enlighten::kIrradianceOutputRGBM);
    if (space == nullptr)
    {
        ErrorStringMsg("Error adding Enlighten system %s: Failed to allocate system solution space.", d::Hex(hash).c_str());
        // The system was never handed to the kit: destroy it here (its record's uses go back).
        m_UpdateManager->ReleaseSystemSolutionSpace(probe);
        system->Release();
        for (QuarnGPUTexture* t : owned.textures)
            if (t != nullptr)
                t->Release();
        return;
    }
    m_UpdateManager->ReleaseSystemSolutionSpace(probe);
    // The system was allocated over a space without textures; it gets the real one.
    system->SetSolutionSpace(space);
    m_UpdateManager->EnqueueAddSystem(system);
    SendSystemGuidParameter(m_UpdateManager, d::ToGuid(input), &SetSystemEnvironmentGuid, m_EnvironmentGuid);
    d::g_SystemTextures[input] = owned;
    m_AddedSystems[hash] = input;
    m_AtlasedSystems[input] = system;
    m_GuidToHash[input] = hash;
    m_AlbedoRenderQueue.insert(input);
}

int64_t GIAtlasSizeAllowed(int64_t longestSide, uint64_t texels)
{
    int64_t root = int64_t(std::sqrt(double(texels)));
    while (uint64_t(root) * uint64_t(root) < texels)
        ++root;
    const int64_t side = std::max<int64_t>(std::max<int64_t>(longestSide, root), 1);
    int64_t power = 1;
    while (power < side)
        power *= 2;
    return std::max<int64_t>(kMinGIAtlasSizeAllowed, 2 * power);
}

uint8_t* EnlightenRuntimeManager::AttachSystemOutput(AtlasedSystem& system, const Hash128& input, int32_t output)
{
    namespace d = giruntime_detail;
    if (output != 1)
        output = 0;
    EnlightenSceneMapping* mapping = d::CurrentMapping();
    const EnlightenSystemInformation* info = mapping != nullptr ? d::FindSystemByInputHash(*mapping, input) : nullptr;
    const EnlightenSystemAtlasInformation* atlas = nullptr;
    if (info != nullptr && info->atlasIndex >= 0 && size_t(info->atlasIndex) < mapping->m_SystemAtlases.size())
        atlas = &mapping->m_SystemAtlases[info->atlasIndex];
    auto data = m_LoadedData.m_RadiosityData.find(m_GuidToHash.count(input) ? m_GuidToHash[input] : info != nullptr ? info->radiositySystemHash : Hash128());
    const RadiosityData* radiosity = data != m_LoadedData.m_RadiosityData.end() ? &data->second : nullptr;
    // The system's output block (and the RGBX image) must lie inside the atlas, and the atlas be
    // no larger than its outputs need: its three textures are made at the stated side.
    bool sized = true;
    if (atlas != nullptr && atlas->atlasSize > kMaxGIAtlasSize)
    {
        ErrorStringMsg("Enlighten system %s names an atlas of %d texels a side; atlases of more than %d are refused.",
                       d::Hex(input).c_str(), int(atlas->atlasSize), int(kMaxGIAtlasSize));
        sized = false;
    }
    else if (atlas != nullptr && atlas->atlasSize > kMinGIAtlasSizeAllowed)
    {
        int64_t longest = 0;
        uint64_t texels = 0;
        d::AtlasOutputsNeed(*mapping, info->atlasIndex, m_LoadedData.m_RadiosityData, longest, texels);
        const int64_t allowed = GIAtlasSizeAllowed(longest, texels);
        if (atlas->atlasSize > allowed)
        {
            ErrorStringMsg("Enlighten system %s names an atlas of %d texels a side for outputs of %llu texels (the longest "
                           "side %lld); an atlas of more than %lld for them is refused.",
                           d::Hex(input).c_str(), int(atlas->atlasSize), (unsigned long long)texels, (long long)longest,
                           (long long)allowed);
            sized = false;
        }
    }
    bool fits = sized && atlas != nullptr && atlas->atlasSize > 0 && info->atlasOffsetX >= 0 && info->atlasOffsetY >= 0 &&
                radiosity != nullptr && radiosity->radSystemCore != nullptr;
    if (fits)
    {
        const int64_t w = radiosity->radSystemCore->GetFields().outputWidth, h = radiosity->radSystemCore->GetFields().outputHeight;
        fits = info->atlasOffsetX + w <= atlas->atlasSize && info->atlasOffsetY + h <= atlas->atlasSize;
        if (fits && output == 1 && radiosity->rgbxTexture != nullptr)
            fits = info->atlasOffsetX + int64_t(radiosity->rgbxTexture->GetWidth()) <= atlas->atlasSize &&
                   info->atlasOffsetY + int64_t(radiosity->rgbxTexture->GetHeight()) <= atlas->atlasSize;
    }
    if (!fits)
    {
        if (atlas != nullptr)
            ErrorStringMsg("Enlighten system %s does not fit its atlas; its output is not shown.", d::Hex(input).c_str());
        // A record the first output attached gives that use back.
        if (system.m_AtlasRecord != nullptr)
            system.m_AtlasRecord->useCount.fetch_sub(1, std::memory_order_acq_rel);
        system.m_AtlasRecord = nullptr;
        return nullptr;
    }
    AtlasTextureRecord* record = nullptr;
    auto found = m_AtlasTextures.find(atlas->atlasHash);
    if (found != m_AtlasTextures.end())
    {
        record = found->second;
        record->useCount.fetch_add(1, std::memory_order_acq_rel);
    }
    else
    {
        record = QUARN_NEW(AtlasTextureRecord, kMemGI)();
        m_AtlasTextures[atlas->atlasHash] = record;
    }
    const int32_t size = atlas->atlasSize;
    if (record->textureIds[output] == 0)
    {
        if (Texture2D* t = BuildSystemTexture(size, size, output == 0 ? kGITextureIrradiance : kGITextureDirectionality))
            record->textureIds[output] = t->GetInstanceID();
        record->dirty[output].store(1);
        record->ready[output].store(0);
    }
    if (output == 1)
    {
        if (record->textureIds[2] == 0)
            if (Texture2D* t = BuildSystemTexture(size, size, kGITextureDirectionality))
                record->textureIds[2] = t->GetInstanceID();
        Texture2D* third = d::ResolveTexture(record->textureIds[2]);
        uint8_t* image = d::CpuImage(third);
        if (image != nullptr && radiosity->rgbxTexture != nullptr)
        {
            const int32_t rowBytes = GetRowBytesFromWidthAndFormat(size, kTexFormatRGBA32);
            const Geo::GeoRGBXTexture& rgbx = *radiosity->rgbxTexture;
            for (uint32_t y = 0; y < rgbx.GetHeight(); ++y)
                std::memcpy(image + int64_t(info->atlasOffsetY + y) * rowBytes + int64_t(info->atlasOffsetX) * 4,
                            rgbx.GetTexels() + size_t(y) * rgbx.GetWidth(), size_t(rgbx.GetWidth()) * 4);
        }
        record->dirty[2].store(1);
        record->ready[2].store(1);
    }
    system.m_AtlasRecord = record;
    Texture2D* texture = d::ResolveTexture(record->textureIds[output]);
    uint8_t* image = d::CpuImage(texture);
    if (image == nullptr)
        return nullptr;
    const TextureFormat format = TextureFormat(texture->GetTextureFormat());
    return image + int64_t(GetRowBytesFromWidthAndFormat(size, format)) * info->atlasOffsetY +
           int64_t(GetBytesFromTextureFormat(format)) * info->atlasOffsetX;
}

Texture2D* EnlightenRuntimeManager::GetSystemOutputTexture(const Hash128& radiositySystemHash, int32_t slot)
{
    if (slot < 0 || slot > 2)
        return nullptr;
    auto added = m_AddedSystems.find(radiositySystemHash);
    if (added == m_AddedSystems.end())
        return nullptr;
    auto system = m_AtlasedSystems.find(added->second);
    if (system == m_AtlasedSystems.end() || system->second->m_AtlasRecord == nullptr)
        return nullptr;
    return giruntime_detail::ResolveTexture(system->second->m_AtlasRecord->textureIds[slot]);
}

bool EnlightenRuntimeManager::IsSystemInUpdateManager(const Hash128& radiositySystemHash)
{
    auto added = m_AddedSystems.find(radiositySystemHash);
    if (added == m_AddedSystems.end() || m_UpdateManager == nullptr)
        return false;
    m_UpdateManager->FlushCommands();
    return m_UpdateManager->FindSystem(giruntime_detail::ToGuid(added->second)) != nullptr;
}

void EnlightenRuntimeManager::UnloadSystemsNotInUpdateManager()
{
    dynamic_array<Hash128> unload(kMemTempAlloc);
    for (const Hash128& h : m_LoadedData.m_LoadedSystems.Sorted())
        if (!IsSystemInUpdateManager(h))
            unload.push_back(h);
    for (const Hash128& h : unload)
        UnloadSystem(m_LoadedData, h);
}

void EnlightenRuntimeManager::RemoveAllSystemsAndProbeSets(bool dropData)
{
    HashSet128 none;
    AddRemoveSystems(none, dropData);
    AddRemoveProbeSets(none, dropData, dynamic_array<GIProbeSetEntry>(kMemTempAlloc));
}

void EnlightenRuntimeManager::AddRemoveProbeSets(HashSet128& wanted, bool dropData,
                                                 const dynamic_array<GIProbeSetEntry>& probeTable)
{
    namespace d = giruntime_detail;
    dynamic_array<Hash128> toAdd(kMemTempAlloc);
    dynamic_array<std::pair<Hash128, Hash128>> toRemove(kMemTempAlloc);
    d::DiffAdded(m_AddedProbeSets, wanted.Sorted(), toAdd, toRemove);
    if (toAdd.empty() && toRemove.empty())
        return;
    for (const auto& pair : toRemove)
    {
        if (m_UpdateManager != nullptr)
            m_UpdateManager->EnqueueRemoveProbeSet(d::ToGuid(pair.second));
        m_GuidToHash.erase(pair.second);
        m_ProbeSetObjects.erase(pair.second);
        m_AddedProbeSets.erase(pair.first);
    }
    for (const Hash128& h : toAdd)
        AddProbeSet(h, probeTable);
    if (m_UpdateManager != nullptr)
        m_UpdateManager->EnqueueUpdateRequest(-1);
    if (dropData)
        for (const auto& pair : toRemove)
        {
            if (m_UpdateManager != nullptr)
                m_UpdateManager->FlushCommands();
            UnloadProbeSet(m_LoadedData, pair.first);
        }
}

void EnlightenRuntimeManager::AddProbeSet(const Hash128& hash, const dynamic_array<GIProbeSetEntry>& probeTable)
{
    namespace d = giruntime_detail;
    auto it = m_LoadedData.m_ProbeSetData.find(hash);
    if (it == m_LoadedData.m_ProbeSetData.end() || it->second.probeSetCore == nullptr)
    {
        ErrorStringMsg("Error adding Enlighten probeset %s: Data not available.", d::Hex(hash).c_str());
        return;
    }
    const GIProbeSetEntry* listed = nullptr;
    for (const GIProbeSetEntry& e : probeTable)
        if (e.hash == hash)
            listed = &e;
    if (listed == nullptr || m_UpdateManager == nullptr)
        return;
    Enlighten::RadProbeSetCore* core = it->second.probeSetCore;
    const Hash128 probeGuid = d::ToHash(core->GetFields().guid);
    auto taken = m_GuidToHash.find(probeGuid);
    if (taken != m_GuidToHash.end())
    {
        ErrorStringMsg("Error adding Enlighten probeset %s: its GUID %s is already used by %s.", d::Hex(hash).c_str(),
                       d::Hex(probeGuid).c_str(), d::Hex(taken->second).c_str());
        UnloadProbeSet(m_LoadedData, hash);
        return;
    }
    const uint64_t count = core->GetFields().numProbes;
    const int32_t first = listed->offset;
    // The set's probes must be the light probes' own set and lie inside their array.
    if (first < 0 || uint64_t(listed->size) != count || uint64_t(first) + count > m_ProbeOutput.size())
    {
        ErrorStringMsg("Error adding Enlighten probe set: Failed to allocate probe set %s.", d::Hex(hash).c_str());
        return;
    }
    Enlighten::BaseProbeSet* set =
        m_UpdateManager->AllocateProbeSet(core, it->second.positions, m_ProbeOutput.data() != nullptr ? m_ProbeOutput[first].sh : nullptr, 108);
    if (set == nullptr)
    {
        ErrorStringMsg("Error adding Enlighten probe set: Failed to allocate probe set %s.", d::Hex(hash).c_str());
        return;
    }
    const Hash128 guid = d::ToHash(set->GetGuid());
    m_UpdateManager->EnqueueAddProbeSet(set);
    SendProbeSetGuidParameter(m_UpdateManager, set->GetGuid(), &SetProbeSetEnvironmentGuid, m_EnvironmentGuid);
    m_ProbeSetObjects[guid] = ProbeSetObject{set, 0, first};
    m_GuidToHash[guid] = hash;
    m_AddedProbeSets[hash] = guid;
}

bool EnlightenRuntimeManager::ProbeSetPlacesChanged(const dynamic_array<GIProbeSetEntry>& probeTable) const
{
    for (const auto& added : m_AddedProbeSets)
    {
        auto object = m_ProbeSetObjects.find(added.second);
        if (object == m_ProbeSetObjects.end())
            continue;
        for (const GIProbeSetEntry& e : probeTable)
            if (e.hash == added.first && e.offset != object->second.offset)
                return true;
    }
    return false;
}

void EnlightenRuntimeManager::PublishOutputTextures()
{
    namespace d = giruntime_detail;
    LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr)
        return;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    dynamic_array<SharedLightmapData::Textures> entries(kMemTempAlloc);
    const uint32_t fallback = GetDefaultTextureId(2);
    for (const EnlightenSystemAtlasInformation& atlas : mapping.m_SystemAtlases)
    {
        SharedLightmapData::Textures entry{fallback, fallback, fallback};
        if (atlas.firstSystemId >= 0 && size_t(atlas.firstSystemId) < mapping.m_Systems.size())
        {
            const EnlightenSystemInformation& system = mapping.m_Systems[atlas.firstSystemId];
            Texture2D* t[3];
            for (int slot = 0; slot < 3; ++slot)
                t[slot] = GetSystemOutputTexture(system.radiositySystemHash, slot);
            if (t[0] == nullptr)
                WarningStringMsg("GI output for inputsystem: %s (%s) is missing.", d::Hex(system.inputSystemHash).c_str(),
                                 d::Hex(system.radiositySystemHash).c_str());
            entry.lightmap = t[0] != nullptr ? t[0]->GetTextureID() : fallback;
            entry.directional = t[1] != nullptr ? t[1]->GetTextureID() : fallback;
            entry.shadowMask = t[2] != nullptr ? t[2]->GetTextureID() : fallback;
        }
        entries.push_back(entry);
    }
    settings->SetDynamicLightmapTextures(entries.data(), int32_t(entries.size()));
}

// Albedo

bool EnlightenRuntimeManager::IssueAlbedoUpdate(const Hash128& input)
{
    namespace d = giruntime_detail;
    auto g = m_GuidToHash.find(input);
    if (g == m_GuidToHash.end() || m_UpdateManager == nullptr)
        return false;
    auto it = m_LoadedData.m_RadiosityData.find(g->second);
    if (it == m_LoadedData.m_RadiosityData.end())
        return false;
    RadiosityData& r = it->second;
    if ((r.albedoBuffer == nullptr || r.emissiveBuffer == nullptr || r.dynamicMaterialWorkspace == nullptr) && !AllocateRadiosityBuffers(r))
        return false;
    // Without a render of the system's renderers the images stay unused: the material data's own
    // values go out.
    const bool rendered = GetGIAlbedoRenderHooks().renderSystemAlbedo != nullptr && r.albedoRendered;
    int32_t width = 0, height = 0;
    Enlighten::GetAlbedoOutputSize(r.radSystemCore, width, height);
    if (!Enlighten::UpdateAlbedoBuffer(r.dynamicMaterialWorkspace, rendered ? r.albedoTextureData : nullptr, width, height, r.albedoBuffer))
        return false;
    if (!Enlighten::UpdateEmissiveBuffer(r.dynamicMaterialWorkspace, rendered ? r.emissiveTextureData : nullptr, width, height,
                                         r.emissiveBuffer))
        return false;
    SendSystemAlbedoData(m_UpdateManager, d::ToGuid(input), Enlighten::SystemAlbedoData{nullptr, nullptr, r.albedoBuffer, r.emissiveBuffer, 0, 1});
    return true;
}

bool UpdateDynamicEmissive(const GIEmissiveKeys& keys, RadiosityData& r, const ColorRGBAf& colour)
{
    namespace d = giruntime_detail;
    // NaN would make every point's irradiance 0 and infinity saturate it: such a colour is refused.
    if (!std::isfinite(colour.r) || !std::isfinite(colour.g) || !std::isfinite(colour.b) || !std::isfinite(colour.a))
    {
        ErrorStringMsg("GI emission colour (%g, %g, %g, %g) is not finite; it is not applied", double(colour.r),
                       double(colour.g), double(colour.b), double(colour.a));
        return false;
    }
    if ((r.dynamicMaterialWorkspace == nullptr || r.emissiveTextureData == nullptr || r.emissiveBuffer == nullptr) &&
        !AllocateRadiosityBuffers(r))
        return false;
    if (r.dynamicMaterialWorkspace == nullptr || r.emissiveTextureData == nullptr || r.emissiveBuffer == nullptr ||
        r.materialData == nullptr || r.materialLookup == nullptr)
        return false;
    // The animated colour is sRGB; the kit takes linear emission (alpha unchanged).
    auto linear = [](float c) {
        if (c <= 0.04045f)
            return c / 12.92f;
        if (c < 1.0f)
            return std::pow((c + 0.055f) / 1.055f, 2.4f);
        return c == 1.0f ? 1.0f : std::pow(c, 2.2f);
    };
    const float linearColour[4] = {linear(colour.r), linear(colour.g), linear(colour.b), colour.a};
    const Enlighten::MaterialGuids key{d::ToGuid(keys.instanceHash), d::ToGuid(keys.inputSystemHash), Enlighten::kAnyGuid,
                                       Enlighten::kAnyGuid};
    // The emissive buffer is rebuilt once, by the update's albedo upload the caller queues.
    return Enlighten::InitialiseMaterialEmissiveAsDynamic(r.dynamicMaterialWorkspace, r.materialData, key, r.materialLookup) &&
           Enlighten::SetMaterialEmissiveColour(r.dynamicMaterialWorkspace, r.materialData, key, linearColour, r.materialLookup);
}

// Module

EnlightenRuntimeManager* GetEnlightenRuntimeManager()
{
    return giruntime_detail::g_Manager;
}

void GIPlayerLoopUpdate()
{
    if (giruntime_detail::g_Manager != nullptr)
        giruntime_detail::g_Manager->Update();
}

void UpdateGIOutputFormat()
{
    GIOutputFormats[0] = GetGraphicsCaps().supportsTextureFormat[kTexFormatRGB9e5Float] ? kTexFormatRGB9e5Float : kTexFormatRGBA32;
}

void InitializeGIModule()
{
    namespace d = giruntime_detail;
    if (d::g_Manager != nullptr)
        return;
    d::g_Allocator = QUARN_NEW(GIKitAllocator, kMemGI)();
    InstallGIKit(d::g_Allocator);
    g_AtlasedSystemReleaseHook = &d::ReleaseRecordUses;
    d::g_Manager = QUARN_NEW(EnlightenRuntimeManager, kMemGI)();
    SetIEnlighten(d::g_Manager);
    PlayerLoopCallbacks[kGIUpdate] = &GIPlayerLoopUpdate;
    LightmapSettingsHooks& hooks = GetLightmapSettingsHooks();
    hooks.giSceneLoaded = &d::OnSceneLoaded;
    hooks.giRebuildSystems = &d::OnRebuildSystems;
    hooks.realtimeLightmapFormat = &d::RealtimeFormat;
    GetReflectionProbeCaptureHooks().isGIDataReady = &d::IsGIDataReady;
    GetLightingServices().getFalloffTable = &d::FalloffTable;
    GetLightingServices().isGISettled = &d::IsSettled;
    GetLightingServices().getGISolverUpdates = &d::SolverUpdates;
    GetLightingServices().restartGISolve = &d::RestartSolve;
    GetRendererAnimationHooks().updateRealtimeEmission = &d::UpdateEmission;
    CreateGIDebugView();
    GetCameraRenderingHooks().drawGIDebugView = &DrawGIDebugViewForCamera;
    // Albedo and emission come from the renderers' meta pass, a skybox environment from its
    // faces drawn on the device.
    InstallGIMetaPass();
    GetGIEnvironmentHooks().renderSkyboxFaces = &RenderGISkyboxFaces;
    InstallGIDebugDraw();
    // The output format follows the device's RGB9e5 support once the graphics are up.
    EngineCallbacks::Get()[kInitializedEngineGraphicsCallbacks].Register(&UpdateGIOutputFormat);
}

void CleanupGIModule()
{
    namespace d = giruntime_detail;
    if (d::g_Manager == nullptr)
        return;
    if (GetIEnlighten() == d::g_Manager)
        SetIEnlighten(nullptr);
    if (PlayerLoopCallbacks[kGIUpdate] == &GIPlayerLoopUpdate)
        PlayerLoopCallbacks[kGIUpdate] = nullptr;
    LightmapSettingsHooks& hooks = GetLightmapSettingsHooks();
    if (hooks.giSceneLoaded == &d::OnSceneLoaded)
        hooks.giSceneLoaded = nullptr;
    if (hooks.giRebuildSystems == &d::OnRebuildSystems)
        hooks.giRebuildSystems = nullptr;
    if (hooks.realtimeLightmapFormat == &d::RealtimeFormat)
        hooks.realtimeLightmapFormat = nullptr;
    if (GetReflectionProbeCaptureHooks().isGIDataReady == &d::IsGIDataReady)
        GetReflectionProbeCaptureHooks().isGIDataReady = nullptr;
    if (GetLightingServices().getFalloffTable == &d::FalloffTable)
        GetLightingServices().getFalloffTable = nullptr;
    if (GetLightingServices().isGISettled == &d::IsSettled)
        GetLightingServices().isGISettled = nullptr;
    if (GetLightingServices().getGISolverUpdates == &d::SolverUpdates)
        GetLightingServices().getGISolverUpdates = nullptr;
    if (GetLightingServices().restartGISolve == &d::RestartSolve)
        GetLightingServices().restartGISolve = nullptr;
    if (GetRendererAnimationHooks().updateRealtimeEmission == &d::UpdateEmission)
        GetRendererAnimationHooks().updateRealtimeEmission = nullptr;
    EngineCallbacks::Get()[kInitializedEngineGraphicsCallbacks].Unregister(&UpdateGIOutputFormat);
    if (GetCameraRenderingHooks().drawGIDebugView == &DrawGIDebugViewForCamera)
        GetCameraRenderingHooks().drawGIDebugView = nullptr;
    DestroyGIDebugView();
    RemoveGIDebugDraw();
    RemoveGIMetaPass();
    if (GetGIEnvironmentHooks().renderSkyboxFaces == &RenderGISkyboxFaces)
        GetGIEnvironmentHooks().renderSkyboxFaces = nullptr;
    QUARN_DELETE(d::g_Manager, kMemGI);
    d::g_Manager = nullptr;
    g_AtlasedSystemReleaseHook = nullptr;
    RemoveGIKit();
    QUARN_DELETE(d::g_Allocator, kMemGI);
    d::g_Allocator = nullptr;
}

void RegisterGIModule(ModuleCallbacks& callbacks)
{
    callbacks.initialize.Register(&giruntime_detail::OnModuleInitialize);
    callbacks.cleanup.Register(&giruntime_detail::OnModuleCleanup);
}
