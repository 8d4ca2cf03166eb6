#include "engine/terrain/TerrainData.h"
#include <algorithm>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace
{
Object* ProduceTerrainData(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) TerrainData(label);
}

bool IsFiniteVector(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

template <class TransferFunction>
void SplatDatabaseData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Splats, "m_Splats");
    transfer.Transfer(m_AlphaTextures, "m_AlphaTextures");
    transfer.Transfer(m_AlphamapResolution, "m_AlphamapResolution");
    transfer.Transfer(m_BaseMapResolution, "m_BaseMapResolution");
    transfer.Transfer(m_ColorSpace, "m_ColorSpace");
    transfer.Transfer(m_MaterialRequiresMetallic, "m_MaterialRequiresMetallic");
    transfer.Transfer(m_MaterialRequiresSmoothness, "m_MaterialRequiresSmoothness");
    transfer.Align();
}

template <class TransferFunction>
void DetailPrototype::Transfer(TransferFunction& transfer)
{
    using namespace terrainfields;
    transfer.SetVersion(2);
    TransferReference<TransferFunction, kGameObjectReference>(transfer, prototype, "prototype");
    TransferReference<TransferFunction, kTexture2DReference>(transfer, prototypeTexture, "prototypeTexture");
    transfer.Transfer(minWidth, "minWidth");
    transfer.Transfer(maxWidth, "maxWidth");
    transfer.Transfer(minHeight, "minHeight");
    transfer.Transfer(maxHeight, "maxHeight");
    transfer.Transfer(noiseSpread, "noiseSpread");
    transfer.Transfer(bendFactor, "bendFactor");
    ColorFloatField healthy{&healthyColor}, dry{&dryColor};
    transfer.Transfer(healthy, "healthyColor");
    transfer.Transfer(dry, "dryColor");
    transfer.Transfer(lightmapFactor, "lightmapFactor");
    transfer.Transfer(renderMode, "renderMode");
    transfer.Transfer(usePrototypeMesh, "usePrototypeMesh");
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        // Version 1 had no flag: a prototype object that exists meant a mesh detail.
        if (transfer.IsVersionAtMost(1))
            usePrototypeMesh = (prototype != 0 && FindObjectInInstanceIDMap(prototype) != nullptr) ? 1 : 0;
    }
}

template <class TransferFunction>
void DetailDatabaseData::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(m_Patches, "m_Patches");
    transfer.Transfer(m_DetailPrototypes, "m_DetailPrototypes");
    transfer.Transfer(m_PatchCount, "m_PatchCount");
    transfer.Transfer(m_PatchSamples, "m_PatchSamples");
    transfer.Transfer(m_RandomRotations, "m_RandomRotations");
    terrainfields::ColorFloatField tint{&WavingGrassTint};
    transfer.Transfer(tint, "WavingGrassTint");
    transfer.Transfer(m_WavingGrassStrength, "m_WavingGrassStrength");
    transfer.Transfer(m_WavingGrassAmount, "m_WavingGrassAmount");
    transfer.Transfer(m_WavingGrassSpeed, "m_WavingGrassSpeed");
    transfer.Transfer(m_TreeStore->m_TreeInstances, "m_TreeInstances");
    transfer.Transfer(m_TreeStore->m_TreePrototypes, "m_TreePrototypes");
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        if (transfer.IsVersionAtMost(1))
            m_TreeStore->m_LegacyTreeData = true;
    }
    transfer.Transfer(m_PreloadTextureAtlasData, "m_PreloadTextureAtlasData");
}

template <class TransferFunction>
void Heightmap::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    // The samples are followed by the padding to 4 bytes (the mark sits on the field's node: a flag
    // given when the node begins would pass down to every element).
    transfer.Transfer(m_Heights, "m_Heights");
    transfer.Align();
    transfer.Transfer(m_PrecomputedError, "m_PrecomputedError");
    transfer.Transfer(m_MinMaxPatchHeights, "m_MinMaxPatchHeights");
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_Thickness, "m_Thickness");
    transfer.Transfer(m_Levels, "m_Levels");
    terrainfields::Vector3Field scale{&m_Scale};
    transfer.Transfer(scale, "m_Scale");
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        // Older tables are recomputed once the heightmap is consistent (CheckConsistency).
        if (transfer.IsVersionAtMost(1))
            m_NeedsPatchRefresh = true;
    }
}

TerrainData::TerrainData(MemLabelId label)
    : NamedObject(label), m_SplatDatabase(this), m_TreeStore(this), m_DetailDatabase(this)
{
    m_DetailDatabase.m_TreeStore = &m_TreeStore;
}

namespace terraindata_detail
{
TerrainData::TerrainChangedHandler g_TerrainChangedHandler = nullptr;
// The engine's shutdown step that runs after the scene objects are destroyed.
const int kDidDestroyObjectsCallbacks = 19;
} // namespace terraindata_detail

TerrainData::~TerrainData() {}

void TerrainData::CleanupBeforeDestroy()
{
    // The users hear of it while every texture still exists.
    NotifyUsers(kTerrainChangedWillBeDestroyed);
    m_SplatDatabase.ReleaseBasemaps();
    m_SplatDatabase.ReleaseCreatedAlphamaps();
    m_TreeStore.ReleasePrototypeMaterials();
    m_DetailDatabase.ReleaseAtlas();
    NamedObject::CleanupBeforeDestroy();
}

void TerrainData::PostLoadThreaded()
{
    m_SplatDatabase.AdmitMadeData(true);
    m_SplatDatabase.RecalculateBasemap(true);
    m_DetailDatabase.SetDirty();
    m_DetailDatabase.PrepareTextureAtlas();
}

void TerrainData::PostLoad(int mode)
{
    NamedObject::PostLoad(mode);
    m_SplatDatabase.PostLoad();
    m_DetailDatabase.RefreshPrototypes();
    m_TreeStore.RefreshPrototypes();
    NotifyUsers(kTerrainChangedFlushEverythingImmediately);
    m_Heightmap.RebuildPhysicsHeightField();
}

void TerrainData::AddUser(int32_t gameObjectID)
{
    int32_t* at = std::lower_bound(m_Users.begin(), m_Users.end(), gameObjectID);
    if (at == m_Users.end() || *at != gameObjectID)
        m_Users.insert(at, gameObjectID);
}

void TerrainData::RemoveUser(int32_t gameObjectID)
{
    int32_t* at = std::lower_bound(m_Users.begin(), m_Users.end(), gameObjectID);
    if (at != m_Users.end() && *at == gameObjectID)
        m_Users.erase(at);
}

void TerrainData::SetTerrainChangedHandler(TerrainChangedHandler handler)
{
    terraindata_detail::g_TerrainChangedHandler = handler;
}

TerrainData::TerrainChangedHandler TerrainData::GetTerrainChangedHandler()
{
    return terraindata_detail::g_TerrainChangedHandler;
}

void TerrainData::NotifyUsers(int32_t flags)
{
    // A receiver may enable, disable or re-point a terrain: the pass walks a copy.
    dynamic_array<int32_t> users(kMemTempAlloc);
    users.assign(m_Users.begin(), m_Users.end());
    for (int32_t id : users)
    {
        GameObject* go = PPtr<GameObject>(id).Dereference();
        if (go == nullptr)
            continue;
        if (terraindata_detail::g_TerrainChangedHandler != nullptr)
            terraindata_detail::g_TerrainChangedHandler(*go, flags);
        MessageData data;
        data.type = Messages::kOnTerrainChanged.parameterType;
        data.intValue = flags;
        go->SendMessage(Messages::kOnTerrainChanged, data);
    }
}

void DestroyRemainingTerrainData()
{
    ObjectArray remaining(kMemTempAlloc);
    FindObjectsOfType(&TypeStorage::TerrainData, remaining, false);
    for (Object* object : remaining)
        DeleteObject(object);
}

void TerrainData::InitializeClass()
{
    EngineCallbacks::Get()[terraindata_detail::kDidDestroyObjectsCallbacks].Register(&DestroyRemainingTerrainData);
}

void TerrainData::CleanupClass()
{
    EngineCallbacks::Get()[terraindata_detail::kDidDestroyObjectsCallbacks].Unregister(&DestroyRemainingTerrainData);
}

const Type* TerrainData::GetTypeRecord() const
{
    return &TypeStorage::TerrainData;
}
const Type* TerrainData::GetTypeStatic()
{
    return &TypeStorage::TerrainData;
}

void TerrainData::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = ProduceTerrainData;
    implementation.size = int32_t(sizeof(TerrainData));
    implementation.initializeClass = &TerrainData::InitializeClass;
    implementation.cleanupClass = &TerrainData::CleanupClass;
    SetClassImplementation(TypeStorage::TerrainData, implementation);
}

template <class TransferFunction>
void TerrainData::TransferFields(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    m_Heightmap.m_OwnerInstanceID = GetInstanceID();
    // The entries read replace the ones marked as made here, whose textures would be left behind.
    if (transfer.IsReading())
        m_SplatDatabase.ReleaseCreatedAlphamaps();
    transfer.Transfer(m_SplatDatabase, "m_SplatDatabase", kHideInEditorMask);
    transfer.Transfer(m_DetailDatabase, "m_DetailDatabase", kHideInEditorMask);
    transfer.Transfer(m_Heightmap, "m_Heightmap", kHideInEditorMask);
    if (transfer.IsReading())
        CheckConsistency();
}

void TerrainData::CheckConsistency()
{
    // Resolutions from a damaged file would size the alphamaps and base maps.
    struct Resolution
    {
        int32_t* value;
        const char* what;
    };
    for (const Resolution& r : {Resolution{&m_SplatDatabase.m_AlphamapResolution, "alphamap"},
                                Resolution{&m_SplatDatabase.m_BaseMapResolution, "base map"}})
    {
        const int32_t clamped = std::clamp(*r.value, kMinimumSplatResolution, kMaximumSplatResolution);
        if (clamped != *r.value)
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                                "Terrain data '%s' has a %s resolution of %d; it is clamped to %d", GetName(), r.what,
                                *r.value, clamped);
        *r.value = clamped;
    }
    dynamic_array<SplatPrototype>& splats = m_SplatDatabase.m_Splats;
    if (splats.size() > kMaximumSplatLayers)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Terrain data '%s' names %zu splat layers; only the first %zu are kept", GetName(),
                            splats.size(), kMaximumSplatLayers);
        splats.resize_initialized(kMaximumSplatLayers);
    }
    Heightmap& map = m_Heightmap;
    map.m_OwnerInstanceID = GetInstanceID();
    if (!IsFiniteVector(map.m_Scale))
    {
        ErrorStringObject("Terrain data has a non-finite heightmap scale; the scale is reset to (1, 1, 1)",
                          GetInstanceID());
        map.m_Scale = Vector3f(1.0f, 1.0f, 1.0f);
    }
    // The stored levels word is one number against the samples actually read: where they
    // disagree the samples settle it, so a changed word can neither lose the heights nor make
    // the read fill a grid far larger than the data.
    const size_t count = map.m_Heights.size();
    const int heldLevels = Heightmap::LevelsHeldBySampleCount(count);
    if (heldLevels >= 0)
    {
        if (heldLevels != map.m_Levels)
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                                "Terrain data '%s' names %d heightmap levels but holds the %zu height samples of %d "
                                "levels; the levels follow the samples",
                                GetName(), map.m_Levels, count, heldLevels);
        map.m_Levels = heldLevels;
    }
    else
    {
        const int limit = Heightmap::GetLevelLimit();
        int levels = map.m_Levels < 0 ? 0 : (map.m_Levels > limit ? limit : map.m_Levels);
        // Samples that fit no grid are reset; the count still bounds the grid made in their place.
        const int fitting = Heightmap::LevelsFittingSampleCount(count);
        if (levels > fitting)
            levels = fitting;
        const size_t side = (static_cast<size_t>(Heightmap::kPatchSize) << levels) + 1;
        if (!map.m_Heights.empty())
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                                "Terrain data '%s' holds %zu height samples where %zu are needed; the heights are reset",
                                GetName(), count, side * side);
        else if (levels != map.m_Levels)
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                                "Terrain data '%s' names %d heightmap levels but holds no height samples; it gets %d",
                                GetName(), map.m_Levels, levels);
        map.m_Levels = levels;
    }
    map.EnsureResolution();
    if (map.m_NeedsPatchRefresh)
    {
        map.m_NeedsPatchRefresh = false;
        map.RefreshPatches(0, 0, map.m_Width, map.m_Height);
    }
    m_TreeStore.ValidateTrees();
    m_DetailDatabase.RepairPatches();
    m_DetailDatabase.RemoveInvalidLayers();
}

void TerrainData::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void TerrainData::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void TerrainData::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void TerrainData::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void TerrainData::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void TerrainData::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

template void Heightmap::Transfer(BinaryWriteTransfer&);
template void Heightmap::Transfer(BinaryReadTransfer&);
template void Heightmap::Transfer(SwappedBinaryReadTransfer&);
template void Heightmap::Transfer(PPtrRemapTransfer&);
template void Heightmap::Transfer(TypeTreeBuildTransfer&);
template void Heightmap::Transfer(TypeTreeReadTransfer&);
