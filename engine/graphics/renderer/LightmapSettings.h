#pragma once
// The per-scene lightmap manager (class 157, manager slot 26): the baked lightmaps of all
// loaded scenes, the lightmap mode, GI settings, the scene's light probes and the realtime GI
// layout. Render jobs hold a reference-counted snapshot of the lightmap texture ids
// (SharedLightmapData) that the main thread never changes in place (copy-on-write).
#include <atomic>
#include <cstdint>
#include <utility>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/utility/Hash128.h"
#include "engine/core/math/Vector4f.h"
#include "engine/object/GameManager.h"

struct LightmapData
{
    int32_t m_Lightmap = 0;
    int32_t m_DirLightmap = 0;
    int32_t m_ShadowMask = 0;
    static const char* GetTypeString() { return "LightmapData"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct GISettings
{
    float m_BounceScale = 1.0f;
    float m_IndirectOutputScale = 1.0f;
    float m_AlbedoBoost = 1.0f;
    float m_TemporalCoherenceThreshold = 1.0f;
    uint32_t m_EnvironmentLightingMode = 0;
    bool m_EnableBakedLightmaps = true;
    bool m_EnableRealtimeLightmaps = true;
    GISettings() = default;
    void Reset() { *this = GISettings(); }
    // Real-time lightmaps are on and either the environment lighting is real-time (mode 0) or
    // no baked lightmaps exist.
    bool NeedsRealtimeGI() const
    {
        return m_EnableRealtimeLightmaps && (m_EnvironmentLightingMode == 0 || !m_EnableBakedLightmaps);
    }
    static const char* GetTypeString() { return "GISettings"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct EnlightenRendererInformation
{
    int32_t renderer = 0;
    Vector4f dynamicLightmapSTInSystem;
    int32_t systemId = 0;
    Hash128 instanceHash;
    static const char* GetTypeString() { return "EnlightenRendererInformation"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct EnlightenSystemInformation
{
    uint32_t rendererIndex = 0;
    uint32_t rendererSize = 0;
    int32_t atlasIndex = 0;
    int32_t atlasOffsetX = 0;
    int32_t atlasOffsetY = 0;
    Hash128 inputSystemHash;
    Hash128 radiositySystemHash;
    static const char* GetTypeString() { return "EnlightenSystemInformation"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct EnlightenSystemAtlasInformation
{
    int32_t atlasSize = 0;
    Hash128 atlasHash;
    int32_t firstSystemId = 0;
    static const char* GetTypeString() { return "EnlightenSystemAtlasInformation"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct EnlightenTerrainChunksInformation
{
    int32_t firstSystemId = 0;
    int32_t numChunksInX = 0;
    int32_t numChunksInY = 0;
    static const char* GetTypeString() { return "EnlightenTerrainChunksInformation"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SceneIndexRange
{
    int32_t scene;
    int32_t first;
    int32_t count;
};

class BaseRenderer;
namespace Quarn
{
class Renderer;
}

struct EnlightenSceneMapping
{
    dynamic_array<EnlightenRendererInformation> m_Renderers;
    dynamic_array<EnlightenSystemInformation> m_Systems;
    dynamic_array<Hash128> m_Probesets;
    dynamic_array<SceneIndexRange> m_SceneSystemRanges;
    dynamic_array<EnlightenSystemAtlasInformation> m_SystemAtlases;
    dynamic_array<EnlightenTerrainChunksInformation> m_TerrainChunks;
    // (renderer instance id, index in m_Renderers), sorted by id; a renderer listed twice maps
    // to its first entry.
    struct RendererIndexEntry
    {
        int32_t instanceID;
        int32_t index;
    };
    dynamic_array<RendererIndexEntry> m_RendererIndex;

    EnlightenSceneMapping();
    static const char* GetTypeString() { return "EnlightenSceneMapping"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void RebuildRendererMap();
    void RebuildRendererIndex() { RebuildRendererMap(); }
    // Stored indices that point outside their arrays are dropped with an error.
    void DropInvalidEntries();
    // True when every stored index lies inside this mapping's own tables.
    bool IndicesInRange() const;
    // Index in m_Renderers of a renderer, or -1.
    int32_t FindRenderer(int32_t instanceID) const;
    void Clear();

    // Lookups (none changes the mapping).
    const EnlightenRendererInformation* GetFirstRendererOfSystem(int32_t systemIndex) const;
    uint32_t GetRendererCountOfSystem(int32_t systemIndex) const;
    const EnlightenRendererInformation* FindRendererInformation(int32_t instanceID) const;
    Hash128 GetRendererInstanceHash(int32_t instanceID) const;
    Hash128 GetRendererInputSystemHash(int32_t instanceID) const;
    void GetRadiositySystemHashes(dynamic_array<Hash128>& out) const;
    void GetProbesetHashes(dynamic_array<Hash128>& out) const;
    int32_t FindSystemIndex(const Hash128& hash) const;
    const EnlightenSystemInformation* FindSystem(const Hash128& hash) const;
    const EnlightenSystemAtlasInformation* GetSystemAtlas(const EnlightenSystemInformation* system) const;
    const EnlightenSystemAtlasInformation* FindSystemAtlas(const Hash128& hash) const;
    int32_t FindSceneRange(int32_t sceneHandle) const;
    static int32_t FindSceneRange(const dynamic_array<SceneIndexRange>& list, int32_t sceneHandle);
    bool GetTerrainChunks(int32_t* firstSystemId, int32_t terrainInstanceID, int32_t* chunksInX,
                          int32_t* chunksInY) const;
    Hash128 GetTerrainOrRendererInstanceHash(int32_t instanceID) const;
    bool GetTerrainChunkScaleOffset(Vector4f& out, int32_t terrainInstanceID, const Hash128& inputHash) const;
    bool GetTerrainChunkCounts(int32_t* chunksInX, int32_t* chunksInY, const Hash128& inputHash) const;

    // Changes.
    void SetSingleSceneRange(int32_t sceneHandle);
    // Appends another scene's mapping with its indices moved past this mapping's; a mapping
    // whose indices do not fit its own tables is refused with an error. False when refused.
    bool AppendScene(int32_t sceneHandle, const EnlightenSceneMapping& other);
    void AddScene(const EnlightenSceneMapping& other, int32_t scene) { AppendScene(scene, other); }
    // Removes a range's systems with their renderers, atlases and terrain chunks; answers
    // {E, -(E - G)}: real-time lightmap indices from E upward move down by E - G ({-1, 0}: none).
    std::pair<int32_t, int32_t> RemoveScene(int32_t rangeIndex);

private:
    int32_t TerrainIdOf(const EnlightenTerrainChunksInformation& chunks) const;
};

void SetSingleSceneRange(int32_t sceneHandle, int32_t count, dynamic_array<SceneIndexRange>& list);
void AppendSceneRange(int32_t sceneHandle, int32_t first, int32_t count, dynamic_array<SceneIndexRange>& list);
// What the mapping reaches of renderers: whether one supplies its own real-time lightmap UVs
// through an additional vertex stream. Null: none does.
struct EnlightenMappingHooks
{
    bool (*rendererHasOwnDynamicLightmapUVs)(const BaseRenderer& renderer) = nullptr;
};
EnlightenMappingHooks& GetEnlightenMappingHooks();
// The renderer's real-time lightmap scale and offset from its record (renderer may be null).
Vector4f ComputeRendererDynamicLightmapST(const BaseRenderer* renderer, const EnlightenRendererInformation& record);
// Every live, non-persistent renderer, in the order found, appended.
void CollectSceneRenderers(dynamic_array<Quarn::Renderer*>& out);

// The snapshot render jobs hold.
struct SharedLightmapData
{
    struct Textures
    {
        uint32_t lightmap;
        uint32_t directional;
        uint32_t shadowMask;
    };
    MemLabelId label;
    std::atomic<int32_t> refCount;
    int32_t m_LightmapsMode;
    bool hasShadowMasks;
    Textures* baked;
    int32_t bakedCount;
    Textures* dynamic;
    int32_t dynamicCount;

    static SharedLightmapData* Create(MemLabelId label);
    static SharedLightmapData* Copy(const SharedLightmapData& source);
    void Retain() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // The holder that takes the count to 0 frees the tables and the record.
    void Release();
    // Null for an index at or past the table's count (indices come from files).
    const Textures* GetBaked(int32_t index) const;
    const Textures* GetDynamic(int32_t index) const;
};

// The shared lighting data record that render loops and cameras hold while they render.
typedef SharedLightmapData LightingDataRecord;

class LightProbes;

// What lightmap settings reach in later modules: the built-in black texture and the GI module.
struct LightmapSettingsHooks
{
    uint32_t (*blackTextureID)() = nullptr;
    void (*giSceneLoaded)(int32_t scene) = nullptr;
    void (*giRebuildSystems)() = nullptr;
    // The terrain manager's index shift (lightmap delta and atlas delta) for loaded objects.
    void (*terrainShift)(int32_t lightmapDelta, int32_t atlasDelta) = nullptr;
    // The lighting module's light probe asset: the object of an instance id (null: none) and
    // its probe position and tetrahedron counts. Null hooks: no light probes exist.
    LightProbes* (*resolveLightProbes)(int32_t instanceID) = nullptr;
    int32_t (*lightProbePositionCount)(const LightProbes& probes) = nullptr;
    int32_t (*lightProbeTetrahedronCount)(const LightProbes& probes) = nullptr;
    // The first probe and count of the probe set stored under a key outside the tetrahedra
    // ((-1, 0) when absent).
    void (*nonTetrahedralizedProbeSet)(const LightProbes& probes, const Hash128& key, int32_t& first,
                                       int32_t& count) = nullptr;
    // The GI module's realtime lightmap texture format (null: no GI module, format 5).
    int32_t (*realtimeLightmapFormat)() = nullptr;
};
LightmapSettingsHooks& GetLightmapSettingsHooks();

// The texture's id, or the built-in black texture's when the reference does not resolve.
uint32_t GetTextureIDOrBlack(int32_t textureInstanceID);

class LightmapSettings : public LevelGameManager
{
public:
    static const int32_t kSerializedVersion = 11;
    static const int32_t kMaxLightmaps = 65533;

    explicit LightmapSettings(MemLabelId label);
    ~LightmapSettings() override;

    void PostLoad(int mode) override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    SharedLightmapData* AcquireSharedData();
    const SharedLightmapData& GetSharedData();
    // The settings' record (made when absent); takes no reference: callers that keep it acquire.
    LightingDataRecord* GetLightingDataRecord();
    void UnshareData();
    void UpdateLightmapTextures();
    void SetDynamicLightmapTextures(const SharedLightmapData::Textures* entries, int32_t count);

    void AppendLightmaps(int32_t scene, const LightmapData* lightmaps, int32_t count);
    // Low 32 bits the threshold, high 32 bits the signed delta; 0 = no shift.
    uint64_t RemoveLightmaps(int32_t scene);

    void OnSceneLoaded(int32_t scene, Object* const* loaded, int32_t loadedCount, int loadMode);
    void MergeAdditiveScene(int32_t scene, Object* const* loaded, int32_t loadedCount);
    static void OnSceneUnloaded(int32_t scene);
    static void OnActiveSceneChanged(LightmapSettings* previous, LightmapSettings* next);

    dynamic_array<LightmapData>& GetLightmaps() { return m_Lightmaps; }
    const dynamic_array<SceneIndexRange>& GetSceneLightmapRanges() const { return m_SceneLightmapRanges; }
    EnlightenSceneMapping& GetEnlightenSceneMapping() { return m_EnlightenSceneMapping; }
    GISettings& GetGISettings() { return m_GISettings; }
    int32_t GetLightmapsMode() const { return m_Shared != nullptr ? m_Shared->m_LightmapsMode : 1; }
    void SetLightmapsMode(int32_t mode);
    bool GetUseShadowmask() const { return m_UseShadowmask; }
    int32_t GetLightProbesID() const { return m_LightProbes; }
    // The light probe asset of m_LightProbes through the lighting module's hook, or null.
    LightProbes* GetLightProbes() const;
    // It exists and holds at least one probe position / at least one tetrahedron.
    bool HasLightProbes() const;
    bool HasLightProbeTetrahedra() const;
    // The probes baked for an object outside the tetrahedra (a terrain's trees): the probe set
    // keyed by the object's instance hash in the scene mapping; (-1, 0) without light probes or
    // without such a set.
    void GetObjectLightProbeRange(int32_t instanceID, int32_t& first, int32_t& count) const;
    // The shaders' decode values of the baked lightmaps and of the realtime ones.
    Vector4f GetLightmapDecodeValues() const;
    Vector4f GetDynamicLightmapDecodeValues() const;
    // The scene manager's load, unload and active-scene events reach the active settings
    // (registered by the class's start-up, removed by its clean-up).
    static void InitializeClass();
    static void CleanupClass();
    void SetLightProbesID(int32_t id) { m_LightProbes = id; }

private:
    SharedLightmapData* m_Shared;
    int32_t m_LightProbes;
    dynamic_array<LightmapData> m_Lightmaps;
    dynamic_array<SceneIndexRange> m_SceneLightmapRanges;
    GISettings m_GISettings;
    EnlightenSceneMapping m_EnlightenSceneMapping;
    bool m_UseShadowmask;
};

// The active scene's settings (manager slot 26), or null.
LightmapSettings* GetLightmapSettingsPtr();
// The GI settings of the active lightmap settings, or null.
GISettings* GetGISettings();
void RegisterLightmapSettingsClass();
