#include "engine/terrain/Terrain.h"
#include "engine/terrain/trees/TerrainTreeRenderer.h"

#include <cmath>
#include <cstring>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/RendererFieldProxies.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/input/TimeManager.h"
#include "engine/terrain/SplatMaterials.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/TerrainDataFormat.h"
#include "engine/terrain/TerrainManager.h"
#include "engine/terrain/DetailRenderer.h"
#include "engine/terrain/TerrainRenderer.h"

namespace terrain_detail
{
Object* ProduceTerrain(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Terrain(label);
}

inline constexpr char kTerrainDataReference[] = "PPtr<TerrainData>";
inline constexpr char kMaterialReference[] = "PPtr<Material>";

const TerrainShaderNames kShaderSets[3] = {
    {"Nature/Terrain/Standard", "Hidden/TerrainEngine/Splatmap/Standard-AddPass", "Diffuse"},
    {"Nature/Terrain/Diffuse", "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass", "Diffuse"},
    {"Nature/Terrain/Specular", "Hidden/TerrainEngine/Splatmap/Specular-AddPass",
     "Hidden/TerrainEngine/Splatmap/Specular-Base"}};

void SetST(float* st, float a, float b, float c, float d)
{
    st[0] = a;
    st[1] = b;
    st[2] = c;
    st[3] = d;
}

struct Vector4Array
{
    float* value;
    static const char* GetTypeString() { return "Vector4f"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value[0], "x");
        transfer.Transfer(value[1], "y");
        transfer.Transfer(value[2], "z");
        transfer.Transfer(value[3], "w");
    }
};

// Hands a data change to the terrain component of the user.
void OnTerrainChanged(GameObject& user, int32_t flags)
{
    if (Terrain* terrain = user.QueryComponent<Terrain>())
        terrain->HandleTerrainChanged(flags);
}
} // namespace terrain_detail

const TerrainShaderNames* GetTerrainShaderNames(int32_t materialType)
{
    if (materialType < 0 || materialType > 3)
        return nullptr;
    return &terrain_detail::kShaderSets[materialType == 3 ? 1 : materialType];
}

Terrain::Terrain(MemLabelId label) : Behaviour(label), m_Renderers(kMemDynamicArray)
{
    Reset();
}

Terrain::~Terrain()
{
    if (m_Registered)
        if (TerrainManager* manager = GetTerrainManager())
            manager->RemoveTerrain(this);
    if (m_SplatMaterials != nullptr)
        QUARN_DELETE(m_SplatMaterials, kMemTerrain);
    ClearRenderers();
    m_Renderers.clear_dealloc();
}

const Type* Terrain::GetTypeRecord() const
{
    return &TypeStorage::Terrain;
}
const Type* Terrain::GetTypeStatic()
{
    return &TypeStorage::Terrain;
}

void Terrain::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = terrain_detail::ProduceTerrain;
    implementation.size = int32_t(sizeof(Terrain));
    SetClassImplementation(TypeStorage::Terrain, implementation);
    TerrainData::SetTerrainChangedHandler(&terrain_detail::OnTerrainChanged);
}

void Terrain::Reset()
{
    Behaviour::Reset();
    m_HeightmapPixelError = 5.0f;
    m_HeightmapMaximumLOD = 0;
    m_SplatMapDistance = 1000.0f;
    m_TreeDistance = 5000.0f;
    m_TreeBillboardDistance = 50.0f;
    m_TreeCrossFadeLength = 5.0f;
    m_TreeMaximumFullLODCount = 50;
    m_DetailObjectDistance = 80.0f;
    m_DetailObjectDensity = 1.0f;
    m_CastShadows = true;
    m_DrawHeightmap = true;
    m_DrawTreesAndFoliage = true;
    m_ReflectionProbeUsage = 1;
    m_MaterialType = 0;
    m_LegacySpecular = ColorRGBA32(127, 127, 127, 255);
    m_LegacyShininess = 0.078125f;
    terrain_detail::SetST(m_LightmapTilingOffset, 1, 1, 0, 0);
    terrain_detail::SetST(m_LightmapTilingOffsetDynamic, 1, 1, 0, 0);
    m_LightmapIndex = 0xFFFF;
    m_LightmapIndexDynamic = 0xFFFF;
    terrain_detail::SetST(m_DynamicUVST, 1, 1, 0, 0);
    terrain_detail::SetST(m_ChunkDynamicUVST, 1, 1, 0, 0);
    m_BakeLightProbesForTrees = true;
    m_TreeLODBiasMultiplier = 1.0f;
    m_DetailCollect = true;
    m_DrawFlags = 7;
    for (int32_t& n : m_Neighbours)
        n = 0;
    if (m_QuadMesh != nullptr)
    {
        DeleteObject(m_QuadMesh);
        m_QuadMesh = nullptr;
    }
}

void Terrain::CleanupBeforeDestroy()
{
    if (m_QuadMesh != nullptr)
    {
        DeleteObject(m_QuadMesh);
        m_QuadMesh = nullptr;
    }
    SetPropertyBlock(nullptr);
    Behaviour::CleanupBeforeDestroy();
}

template <class TransferFunction>
void Terrain::TransferFields(TransferFunction& transfer)
{
    namespace d = terrain_detail;
    Behaviour::Transfer(transfer);
    transfer.SetVersion(kVersion);
    const bool reading = transfer.IsReading();
    int32_t data = m_TerrainData;
    terrainfields::TransferReference<TransferFunction, d::kTerrainDataReference>(transfer, data, "m_TerrainData");
    if (reading && transfer.DidReadLastProperty())
        SetTerrainData(data);
    else if (!reading)
        m_TerrainData = data;
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_TreeDistance, "m_TreeDistance");
        transfer.Transfer(m_TreeBillboardDistance, "m_TreeBillboardDistance");
        transfer.Transfer(m_TreeCrossFadeLength, "m_TreeCrossFadeLength");
        transfer.Transfer(m_TreeMaximumFullLODCount, "m_TreeMaximumFullLODCount");
        transfer.Transfer(m_DetailObjectDistance, "m_DetailObjectDistance");
        transfer.Transfer(m_DetailObjectDensity, "m_DetailObjectDensity");
        transfer.Transfer(m_HeightmapPixelError, "m_HeightmapPixelError");
        transfer.Transfer(m_SplatMapDistance, "m_SplatMapDistance");
        transfer.Transfer(m_HeightmapMaximumLOD, "m_HeightmapMaximumLOD");
        transfer.Transfer(m_CastShadows, "m_CastShadows");
        transfer.Transfer(m_DrawHeightmap, "m_DrawHeightmap");
        transfer.Transfer(m_DrawTreesAndFoliage, "m_DrawTreesAndFoliage");
        transfer.Align();
        int32_t probeUsage = m_ReflectionProbeUsage;
        transfer.Transfer(probeUsage, "m_ReflectionProbeUsage");
        m_ReflectionProbeUsage = probeUsage;
        int32_t materialType = m_MaterialType;
        transfer.Transfer(materialType, "m_MaterialType");
        m_MaterialType = materialType;
        terrainfields::Color32Field specular{&m_LegacySpecular};
        transfer.Transfer(specular, "m_LegacySpecular");
        transfer.Transfer(m_LegacyShininess, "m_LegacyShininess");
    }
    int32_t materialTemplate = m_MaterialTemplate;
    terrainfields::TransferReference<TransferFunction, d::kMaterialReference>(transfer, materialTemplate,
                                                                             "m_MaterialTemplate");
    const bool templateRead = reading && transfer.DidReadLastProperty();
    if (!reading || std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        m_MaterialTemplate = materialTemplate;
    else if (templateRead && materialTemplate != m_MaterialTemplate)
    {
        m_MaterialTemplate = materialTemplate;
        UpdateSplatMaterials();
    }
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_LightmapIndex, "m_LightmapIndex", 0x800001);
        transfer.Transfer(m_LightmapIndexDynamic, "m_LightmapIndexDynamic", 0x800001);
        d::Vector4Array st{m_LightmapTilingOffset};
        transfer.Transfer(st, "m_LightmapTilingOffset", 0x800001);
        d::Vector4Array dynamicST{m_LightmapTilingOffsetDynamic};
        transfer.Transfer(dynamicST, "m_LightmapTilingOffsetDynamic", 0x800001);
        transfer.Transfer(m_BakeLightProbesForTrees, "m_BakeLightProbesForTrees");
        transfer.Align();
        d::Vector4Array uvst{m_DynamicUVST};
        transfer.Transfer(uvst, "m_DynamicUVST", 0x800001);
        d::Vector4Array chunk{m_ChunkDynamicUVST};
        transfer.Transfer(chunk, "m_ChunkDynamicUVST", 0x800001);
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
            if (transfer.IsVersionAtMost(2))
                m_MaterialType = m_MaterialTemplate != 0 ? 3 : 1;
        if (reading)
            SanitizeDistances();
    }
}

// Scene values steer divisions and comparisons every frame: a non-finite one takes its default.
void Terrain::SanitizeDistances()
{
    struct Field
    {
        float* value;
        float fallback;
        const char* name;
    };
    const Field fields[] = {{&m_HeightmapPixelError, 5.0f, "m_HeightmapPixelError"},
                            {&m_SplatMapDistance, 1000.0f, "m_SplatMapDistance"},
                            {&m_TreeDistance, 5000.0f, "m_TreeDistance"},
                            {&m_TreeBillboardDistance, 50.0f, "m_TreeBillboardDistance"},
                            {&m_TreeCrossFadeLength, 5.0f, "m_TreeCrossFadeLength"},
                            {&m_DetailObjectDistance, 80.0f, "m_DetailObjectDistance"},
                            {&m_DetailObjectDensity, 1.0f, "m_DetailObjectDensity"}};
    for (const Field& f : fields)
        if (!std::isfinite(*f.value))
        {
            const core::string message =
                Format("Terrain %s is not a finite number; using %g.", f.name, double(f.fallback));
            WriteLogEntry(message.c_str(), 0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID());
            *f.value = f.fallback;
        }
}

void Terrain::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void Terrain::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void Terrain::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void Terrain::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void Terrain::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void Terrain::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

TerrainData* Terrain::GetTerrainData() const
{
    Object* o = PPtrDereference(m_TerrainData);
    return o != nullptr && o->Is<TerrainData>() ? static_cast<TerrainData*>(o) : nullptr;
}

Vector3f Terrain::GetWorldPosition() const
{
    GameObject* go = GetGameObjectPtr();
    Transform* t = go != nullptr ? go->QueryComponent<Transform>() : nullptr;
    return t != nullptr ? t->GetPosition() : Vector3f(0, 0, 0);
}

void Terrain::SetTerrainData(int32_t id)
{
    if (id == m_TerrainData)
        return;
    if (m_Registered && GetGameObjectPtr() != nullptr)
    {
        const int32_t user = GetGameObjectPtr()->GetInstanceID();
        if (TerrainData* old = GetTerrainData())
            old->RemoveUser(user);
        Object* o = PPtrDereference(id);
        if (o != nullptr && o->Is<TerrainData>())
            static_cast<TerrainData*>(o)->AddUser(user);
    }
    m_TerrainData = id;
    ClearRenderers();
}

void Terrain::AddToManager()
{
    if (TerrainManager* manager = GetTerrainManager())
        manager->AddTerrain(this);
    m_Registered = true;
    if (m_SplatMaterials == nullptr)
        m_SplatMaterials = QUARN_NEW(SplatMaterials, kMemTerrain)();
    UpdateSplatMaterials();
    if (TerrainData* data = GetTerrainData())
        if (GetGameObjectPtr() != nullptr)
            data->AddUser(GetGameObjectPtr()->GetInstanceID());
}

void Terrain::RemoveFromManager()
{
    if (TerrainManager* manager = GetTerrainManager())
        manager->RemoveTerrain(this);
    m_Registered = false;
    if (TerrainData* data = GetTerrainData())
        if (GetGameObjectPtr() != nullptr)
            data->RemoveUser(GetGameObjectPtr()->GetInstanceID());
    if (m_SplatMaterials != nullptr)
        QUARN_DELETE(m_SplatMaterials, kMemTerrain);
    m_SplatMaterials = nullptr;
    ClearRenderers();
}

void Terrain::UpdateSplatMaterials()
{
    if (m_SplatMaterials == nullptr)
        return;
    TerrainData* data = GetTerrainData();
    if (data != nullptr)
    {
        const bool smoothness = m_SplatMaterials->UsesSmoothness();
        const bool metallic = m_SplatMaterials->UsesMetallic();
        SplatDatabase& splats = data->GetSplatDatabase();
        if (smoothness != splats.m_MaterialRequiresSmoothness || metallic != splats.m_MaterialRequiresMetallic)
            splats.SetBasemapDirty();
        splats.m_MaterialRequiresSmoothness = smoothness;
        splats.m_MaterialRequiresMetallic = metallic;
    }
    const TerrainShaderNames* names = GetTerrainShaderNames(m_MaterialType);
    if (names == nullptr)
        return;
    Material* templateMaterial = nullptr;
    if (m_MaterialType == 3)
    {
        Object* o = PPtrDereference(m_MaterialTemplate);
        templateMaterial = o != nullptr && o->Is<Material>() ? static_cast<Material*>(o) : nullptr;
    }
    const ColorRGBAf specular(m_LegacySpecular.r / 255.0f, m_LegacySpecular.g / 255.0f, m_LegacySpecular.b / 255.0f,
                              m_LegacySpecular.a / 255.0f);
    m_SplatMaterials->Update(data, templateMaterial, names, specular, m_LegacyShininess);
}

TerrainCameraRenderers* Terrain::GetCameraRenderers(Camera* camera, bool create)
{
    GameObject* go = GetGameObjectPtr();
    if (camera == nullptr || go == nullptr || (camera->GetCullingMask() & go->GetLayerMask()) == 0)
        return nullptr;
    const int32_t frame = GetTimeManagerPtr() != nullptr ? GetTimeManager().GetFrameCount() : 0;
    for (TerrainCameraRenderers& entry : m_Renderers)
        if (entry.camera == camera)
        {
            entry.lastUsedFrame = frame;
            return &entry;
        }
    if (!create || GetTerrainData() == nullptr)
        return nullptr;
    TerrainCameraRenderers entry{};
    entry.camera = camera;
    entry.terrainRenderer = QUARN_NEW(TerrainRenderer, kMemTerrain)(m_TerrainData, GetWorldPosition());
    entry.terrainRenderer->SetPropertyBlock(m_PropertyBlock);
    entry.terrainRenderer->SetLightmapIndices(GetLightmapIndices());
    float st[4];
    GetEffectiveLightmapST(0, st);
    entry.terrainRenderer->SetLightmapST(st, 0);
    GetEffectiveLightmapST(1, st);
    entry.terrainRenderer->SetLightmapST(st, 1);
    entry.detailRenderer = QUARN_NEW(DetailRenderer, kMemTerrain)(m_TerrainData, GetWorldPosition());
    entry.detailRenderer->SetLightmapIndices(m_LightmapIndex, m_LightmapIndexDynamic);
    entry.treeRenderer = QUARN_NEW(TerrainTreeRenderer, kMemTerrain)(GetTerrainData()->GetTreeStore(), GetWorldPosition());
    entry.lastUsedFrame = frame;
    m_Renderers.push_back(entry);
    return &m_Renderers.back();
}

void Terrain::FreeEntry(TerrainCameraRenderers& entry)
{
    if (entry.terrainRenderer != nullptr)
        QUARN_DELETE(entry.terrainRenderer, kMemTerrain);
    entry.terrainRenderer = nullptr;
    if (entry.detailRenderer != nullptr)
        QUARN_DELETE(entry.detailRenderer, kMemTerrain);
    entry.detailRenderer = nullptr;
    if (entry.treeRenderer != nullptr)
        QUARN_DELETE(entry.treeRenderer, kMemTerrain);
    entry.treeRenderer = nullptr;
}

void Terrain::CollectGarbageRenderers()
{
    const int32_t frame = GetTimeManagerPtr() != nullptr ? GetTimeManager().GetFrameCount() : 0;
    for (size_t i = 0; i < m_Renderers.size();)
    {
        TerrainCameraRenderers& entry = m_Renderers[i];
        if (uint32_t(frame) - uint32_t(entry.lastUsedFrame) > 100u || entry.camera == nullptr)
        {
            FreeEntry(entry);
            m_Renderers.erase(m_Renderers.begin() + i);
        }
        else
            ++i;
    }
}

void Terrain::ClearRenderers()
{
    for (TerrainCameraRenderers& entry : m_Renderers)
        FreeEntry(entry);
    m_Renderers.clear_dealloc();
    m_PendingChanges = 0;
}

void Terrain::HandleTerrainChanged(int32_t flags)
{
    if ((flags & kTerrainChangedFlushEverythingImmediately) != 0)
    {
        ClearRenderers();
        return;
    }
    m_PendingChanges |= flags;
}

void Terrain::ApplyPendingChanges()
{
    if (GetTerrainData() == nullptr)
        ClearRenderers();
    const int32_t pending = m_PendingChanges;
    for (TerrainCameraRenderers& entry : m_Renderers)
    {
        if ((pending & kTerrainChangedDelayedHeightmapUpdate) != 0)
            entry.terrainRenderer->RefreshErrors();
        if ((pending & kTerrainChangedHeightmap) != 0)
        {
            entry.terrainRenderer->Reset();
            entry.terrainRenderer->RebuildNodes();
        }
        if ((pending & kTerrainChangedRemoveDirtyDetailsImmediately) != 0 && entry.detailRenderer != nullptr)
            entry.detailRenderer->DropDirtyPatches();
        // Moved, added or removed trees: a new spatial tree and new instance renderers.
        if ((pending & (kTerrainChangedHeightmap | kTerrainChangedTreeInstances)) != 0 && entry.treeRenderer != nullptr)
            entry.treeRenderer->RebuildSpatialTree(500);
    }
    m_PendingChanges = 0;
}

void Terrain::SetLightmapIndices(uint32_t packed)
{
    if (packed == GetLightmapIndices())
        return;
    m_LightmapIndex = uint16_t(packed & 0xFFFF);
    m_LightmapIndexDynamic = uint16_t(packed >> 16);
    for (TerrainCameraRenderers& entry : m_Renderers)
        entry.terrainRenderer->SetLightmapIndices(packed);
}

void Terrain::GetEffectiveLightmapST(int which, float out[4]) const
{
    if (which == 0)
    {
        std::memcpy(out, m_LightmapTilingOffset, sizeof(float) * 4);
        return;
    }
    const float* s = m_LightmapTilingOffsetDynamic;
    const float* d = m_DynamicUVST;
    out[0] = s[0] * d[0];
    out[1] = s[1] * d[1];
    out[2] = s[2] + s[0] * d[2];
    out[3] = s[3] + s[1] * d[3];
}

void Terrain::SetLightmapST(const float st[4], int which)
{
    float* stored = which == 0 ? m_LightmapTilingOffset : m_LightmapTilingOffsetDynamic;
    if (std::memcmp(stored, st, sizeof(float) * 4) == 0)
        return;
    std::memcpy(stored, st, sizeof(float) * 4);
    float effective[4];
    GetEffectiveLightmapST(which, effective);
    for (TerrainCameraRenderers& entry : m_Renderers)
        entry.terrainRenderer->SetLightmapST(effective, which);
}

AABB Terrain::GetWorldBounds() const
{
    AABB bounds(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    if (TerrainData* data = GetTerrainData())
        bounds = data->GetHeightmap().PatchBounds(0, 0, data->GetHeightmap().m_Levels);
    bounds.center += GetWorldPosition();
    return bounds;
}

void Terrain::SetPropertyBlock(ShaderPropertySheet* sheet)
{
    if (sheet != nullptr)
        sheet->Retain();
    if (m_PropertyBlock != nullptr)
        m_PropertyBlock->Release();
    m_PropertyBlock = sheet;
    for (TerrainCameraRenderers& entry : m_Renderers)
        entry.terrainRenderer->SetPropertyBlock(sheet);
}

Mesh* Terrain::GetQuadMesh()
{
    if (m_QuadMesh != nullptr)
        return m_QuadMesh;
    Object* object = Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    Mesh* mesh = static_cast<Mesh*>(object);
    mesh->Reset();
    mesh->PostLoad(4);
    mesh->SetHideFlags(61);
    const Vector3f positions[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(1, 0, 1)};
    const float uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    mesh->SetVertices(positions, 4);
    mesh->SetUVs(0, uvs, 2, 4);
    mesh->SetIndicesFrom16(indices, 6, 0, kMeshTopologyTriangles, true);
    m_QuadMesh = mesh;
    return mesh;
}
