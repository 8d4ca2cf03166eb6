#include "engine/terrain/TerrainManager.h"
#include "engine/terrain/trees/TerrainTreeRenderer.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/lod/LODGroupManager.h"

#include <cfloat>
#include <cmath>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/terrain/SplatMaterials.h"
#include "engine/terrain/Terrain.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/DetailRenderer.h"
#include "engine/terrain/TerrainRenderer.h"

namespace terrainmanager_detail
{
TerrainManager* g_Manager = nullptr;

TerrainData* AsTerrainData(Object* o)
{
    return o != nullptr && o->Is<TerrainData>() ? static_cast<TerrainData*>(o) : nullptr;
}

bool DrawsHeightmap(const Terrain& t)
{
    return (t.m_DrawFlags & 1) != 0 && t.m_DrawHeightmap;
}

bool DrawsTrees(const Terrain& t)
{
    return (t.m_DrawFlags & 2) != 0 && t.m_DrawTreesAndFoliage && double(t.m_TreeDistance) > 0.001;
}

// The lightmap shift of loaded objects, reached by the lightmap settings.
void TerrainShiftHook(int32_t lightmapDelta, int32_t atlasDelta)
{
    if (g_Manager != nullptr)
        g_Manager->ShiftLightmapIndices(0, lightmapDelta, 0, atlasDelta);
}

const char* const kNeighbourWarnings[4] = {
    "Left neighbor of the terrain has a different heightmap resolution. Stop neighboring.",
    "Right neighbor of the terrain has a different heightmap resolution. Stop neighboring.",
    "Bottom neighbor of the terrain has a different heightmap resolution. Stop neighboring.",
    "Top neighbor of the terrain has a different heightmap resolution. Stop neighboring."};

struct Visible
{
    Terrain* terrain;
    TerrainCameraRenderers* entry;
};

Terrain* ResolveTerrain(int32_t id)
{
    Object* o = id != 0 ? PPtrDereference(id) : nullptr;
    return o != nullptr && o->Is<Terrain>() ? static_cast<Terrain*>(o) : nullptr;
}
} // namespace terrainmanager_detail

TerrainManager* GetTerrainManager()
{
    return terrainmanager_detail::g_Manager;
}

namespace terrainmanager_detail
{
void FillTreeListHook(Camera& camera, CullingParameters& parameters)
{
    if (g_Manager != nullptr)
        g_Manager->FillTreeCullingList(camera, parameters.lists[3]);
}
void CollectTreeManagersHook(const Camera* camera, dynamic_array<LODGroupManager*>& out)
{
    if (g_Manager != nullptr)
        g_Manager->CollectTreeLODManagers(camera, out);
}
void AfterCullHook(CullingParameters* parameters, CullResults* results)
{
    if (g_Manager != nullptr && parameters != nullptr && results != nullptr &&
        parameters->lists[3].nodes == g_Manager->GetTreeNodes().data() && parameters->lists[3].count != 0)
        g_Manager->PrepareVisibleTrees(results->visible[3]);
}
} // namespace terrainmanager_detail

void InitializeTerrainManager()
{
    namespace d = terrainmanager_detail;
    if (d::g_Manager != nullptr)
        return;
    d::g_Manager = QUARN_NEW(TerrainManager, kMemTerrain)();
    SetITerrainManager(d::g_Manager);
    GetLightmapSettingsHooks().terrainShift = &d::TerrainShiftHook;
    // The trees' nodes join the cameras' culling, their LOD groups the LOD selection, and the
    // visible ones get their wind once culled.
    GetCameraRenderingHooks().fillTerrainRendererList = &d::FillTreeListHook;
    GetLODModuleHooks().collectTerrainManagers = &d::CollectTreeManagersHook;
    GetCullingCallbacks().Register(&d::AfterCullHook);
}

void CleanupTerrainManager()
{
    namespace d = terrainmanager_detail;
    if (d::g_Manager == nullptr)
        return;
    if (GetLightmapSettingsHooks().terrainShift == &d::TerrainShiftHook)
        GetLightmapSettingsHooks().terrainShift = nullptr;
    if (GetCameraRenderingHooks().fillTerrainRendererList == &d::FillTreeListHook)
        GetCameraRenderingHooks().fillTerrainRendererList = nullptr;
    if (GetLODModuleHooks().collectTerrainManagers == &d::CollectTreeManagersHook)
        GetLODModuleHooks().collectTerrainManagers = nullptr;
    GetCullingCallbacks().Unregister(&d::AfterCullHook);
    SetITerrainManager(nullptr);
    QUARN_DELETE(d::g_Manager, kMemTerrain);
    d::g_Manager = nullptr;
}

TerrainManager::TerrainManager() = default;
TerrainManager::~TerrainManager() = default;

void* TerrainManager::GetHeightfieldShape(Heightmap& heightmap)
{
    if (heightmap.GetPhysicsShape() == nullptr)
        heightmap.RebuildPhysicsHeightField();
    return heightmap.GetPhysicsShape();
}

void TerrainManager::GetHeightmapSize(const Heightmap& h, float out[3])
{
    out[0] = h.m_Scale.x * float(h.m_Width - 1);
    out[1] = h.m_Scale.y;
    out[2] = h.m_Scale.z * float(h.m_Height - 1);
}

bool TerrainManager::SampleHeight(Object* object, const Vector3f& p, const Vector3f& w, float& outHeight)
{
    TerrainData* data = terrainmanager_detail::AsTerrainData(object);
    if (data == nullptr)
        return false;
    const Heightmap& h = data->GetHeightmap();
    // A terrain data whose heightmap has no grid yet has no ground to stand on.
    if (!h.HasGrid() || h.m_Width < 2 || h.m_Height < 2)
        return false;
    // In doubles: a huge stored scale makes the float extent infinite, and every point (even one
    // before the terrain's start) would then land at u = 0.
    const double u = (double(w.x) - p.x) / (double(h.m_Scale.x) * (h.m_Width - 1));
    const double v = (double(w.z) - p.z) / (double(h.m_Scale.z) * (h.m_Height - 1));
    // A zero extent or a non-finite position gives NaN, which passes both range tests.
    if (!std::isfinite(u) || !std::isfinite(v) || u > 1.0 || u < 0.0 || v > 1.0 || v < 0.0)
        return false;
    outHeight = p.y + h.InterpolateHeight(float(u), float(v));
    return true;
}

bool TerrainManager::SampleHeightAt(int32_t id, const Vector3f& worldPosition, float& outHeight)
{
    Object* o = id != 0 ? PPtrDereference(id) : nullptr;
    Terrain* terrain = nullptr;
    if (o != nullptr && o->Is<Terrain>())
        terrain = static_cast<Terrain*>(o);
    else if (o != nullptr && o->Is<GameObject>())
        terrain = static_cast<GameObject*>(o)->QueryComponent<Terrain>();
    if (terrain == nullptr)
        return false;
    return SampleHeight(terrain->GetTerrainData(), terrain->GetWorldPosition(), worldPosition, outHeight);
}

void TerrainManager::CullAllTerrains(Camera& camera, const CullingParameters& parameters)
{
    namespace d = terrainmanager_detail;
    m_TreeCamera = &camera;
    m_TreeNodes.clear();
    m_TreeBounds.clear();
    if (m_Terrains.empty())
        return;
    std::vector<d::Visible> visible;
    visible.reserve(m_Terrains.size());
    // The culling parameters carry the pixel height of the target being culled for.
    TerrainLodView view = TerrainRenderer::ViewOf(camera);
    if (parameters.pixelHeight > 0)
        view.pixelHeight = float(parameters.pixelHeight);
    for (Terrain* terrain : m_Terrains)
    {
        GameObject* go = terrain->GetGameObjectPtr();
        if (go == nullptr || (parameters.cullingMask & go->GetLayerMask()) == 0)
            continue;
        const Vector3f position = terrain->GetWorldPosition();
        if (!terrain->m_HasCachedPosition || !(position == terrain->m_CachedPosition))
        {
            terrain->m_CachedPosition = position;
            terrain->m_HasCachedPosition = true;
            terrain->ClearRenderers();
        }
        terrain->CollectGarbageRenderers();
        terrain->ApplyPendingChanges();
        terrain->UpdateSplatMaterials();
        TerrainCameraRenderers* entry = terrain->GetCameraRenderers(&camera, true);
        TerrainData* data = terrain->GetTerrainData();
        if (entry == nullptr || data == nullptr)
            continue;
        const Heightmap& h = data->GetHeightmap();
        if (h.m_Scale.x * float(h.m_Width - 1) == 0.0f || h.m_Scale.z * float(h.m_Height - 1) == 0.0f)
            continue;
        visible.push_back({terrain, entry});
        if (data->GetSplatDatabase().IsBasemapDirty())
            data->GetSplatDatabase().RecalculateBasemap(false);
        if (d::DrawsHeightmap(*terrain))
            entry->terrainRenderer->SelectLevels(view, terrain->m_HeightmapMaximumLOD,
                                                 terrain->m_HeightmapPixelError,
                                                 terrain->m_DrawFlags == 1 ? 3.40282347e38f : terrain->m_SplatMapDistance);
    }
    // Neighbours: left, right, bottom, top as the component stores them.
    for (const d::Visible& v : visible)
    {
        if (!d::DrawsHeightmap(*v.terrain))
            continue;
        TerrainRenderer* found[4] = {nullptr, nullptr, nullptr, nullptr};
        for (int side = 0; side < 4; ++side)
        {
            Terrain* n = d::ResolveTerrain(v.terrain->m_Neighbours[side]);
            if (n == nullptr || !d::DrawsHeightmap(*n))
                continue;
            TerrainCameraRenderers* other = n->GetCameraRenderers(&camera, false);
            if (other == nullptr)
                continue;
            if (other->terrainRenderer->GetLevels() != v.entry->terrainRenderer->GetLevels())
            {
                LogOnce(d::kNeighbourWarnings[side], kLogModeWarning, v.terrain->GetInstanceID());
                continue;
            }
            found[side] = other->terrainRenderer;
        }
        v.entry->terrainRenderer->SetNeighbours(found[0], found[1], found[3], found[2]);
    }
    for (const d::Visible& v : visible)
        if (d::DrawsHeightmap(*v.terrain))
            v.entry->terrainRenderer->UpdateStitching(v.entry->terrainRenderer->GetRoot());
    for (const d::Visible& v : visible)
    {
        if (!d::DrawsHeightmap(*v.terrain))
            continue;
        dynamic_array<Material*> passes(kMemTempAlloc);
        SplatMaterials* set = v.terrain->GetSplatMaterials();
        if (set != nullptr)
            set->CollectPassMaterials(passes);
        dynamic_array<int32_t> ids(kMemTempAlloc);
        for (Material* m : passes)
            ids.push_back(m != nullptr ? m->GetInstanceID() : 0);
        Material* baseMap = set != nullptr ? set->GetBaseMapMaterial() : nullptr;
        TerrainDrawParameters p;
        p.camera = &camera;
        p.layer = int32_t(v.terrain->GetGameObjectPtr()->GetLayer());
        p.castShadows = v.terrain->m_CastShadows;
        p.reflectionProbeUsage = v.terrain->m_ReflectionProbeUsage;
        p.probeAnchor = v.terrain->m_ReflectionProbeUsage > 0
                            ? v.terrain->GetGameObjectPtr()->QueryComponent<Transform>()
                            : nullptr;
        p.materials = ids.data();
        p.materialCount = int32_t(ids.size());
        p.baseMapMaterial = baseMap != nullptr ? baseMap->GetInstanceID() : 0;
        TerrainData* data = v.terrain->GetTerrainData();
        v.entry->terrainRenderer->Render(v.entry->terrainRenderer->GetRoot(), data->GetHeightmap(), p);
    }
    // Details around the camera (trees join when their renderer exists); bit 0: near range only.
    for (const d::Visible& v : visible)
        if (v.terrain->m_DrawTreesAndFoliage && v.terrain->m_DetailObjectDistance > 0.0f &&
            v.entry->detailRenderer != nullptr)
        {
            v.entry->detailRenderer->SetTerrainPosition(v.terrain->GetWorldPosition());
            v.entry->detailRenderer->Render(camera, int32_t(v.terrain->GetGameObjectPtr()->GetLayer()), 1u,
                                            v.terrain->m_DetailObjectDistance, v.terrain->m_DetailObjectDensity);
        }
    // Trees: billboards are drawn through the camera's own renderers; the near mesh trees keep
    // their properties current for the camera's culling, which takes the tree nodes. The tree
    // lighting takes the first four directional lights of the terrain's layer (without the light
    // manager's answer, the render settings' sun).
    const CameraRenderingHooks& lighting = GetCameraRenderingHooks();
    for (const d::Visible& v : visible)
        if (d::DrawsTrees(*v.terrain) && v.entry->treeRenderer != nullptr)
        {
            // Tree data that became usable after the entry was made gets a renderer of its own.
            TreeDatabase& store = v.terrain->GetTerrainData()->GetTreeStore();
            if (v.entry->treeRenderer->GetDatabase() == nullptr && TerrainTreeRenderer::HasUsablePrototype(store))
            {
                QUARN_DELETE(v.entry->treeRenderer, kMemTerrain);
                v.entry->treeRenderer = QUARN_NEW(TerrainTreeRenderer, kMemTerrain)(store, v.terrain->GetWorldPosition());
            }
            TerrainTreeRenderer& trees = *v.entry->treeRenderer;
            trees.SetLODBiasMultiplier(v.terrain->m_TreeLODBiasMultiplier);
            int32_t probeBase = -1, probeCount = 0;
            if (v.terrain->m_BakeLightProbesForTrees)
                if (LightmapSettings* lightmaps = GetLightmapSettingsPtr())
                    lightmaps->GetObjectLightProbeRange(v.terrain->GetInstanceID(), probeBase, probeCount);
            trees.SetLightProbeRange(probeBase, probeCount);
            const int32_t layer = int32_t(v.terrain->GetGameObjectPtr()->GetLayer());
            TreeLight lights[4];
            int32_t lightCount = 0;
            if (lighting.directionalLightsForLayer != nullptr)
            {
                ColorRGBAf colors[4];
                Vector3f directions[4];
                lightCount = lighting.directionalLightsForLayer(layer, colors, directions, 4);
                for (int32_t i = 0; i < lightCount; ++i)
                    lights[i] = TreeLight{directions[i], colors[i]};
            }
            else if (lighting.renderSettingsSun != nullptr)
                lightCount = lighting.renderSettingsSun(lights[0].color, lights[0].forward) ? 1 : 0;
            trees.Render(camera, lightCount != 0 ? lights : nullptr, lightCount, v.terrain->m_TreeMaximumFullLODCount,
                         layer, v.terrain->m_TreeDistance,
                         v.terrain->m_TreeBillboardDistance, v.terrain->m_TreeCrossFadeLength);
            trees.CollectSceneNodes(m_TreeNodes, m_TreeBounds);
        }
}

void TerrainManager::FillTreeCullingList(const Camera& camera, CullingRendererList& out)
{
    out = CullingRendererList();
    if (&camera != m_TreeCamera || m_TreeNodes.empty())
        return;
    m_TreeVisibility.resize_initialized(m_TreeNodes.size(), 0);
    m_TreePrepared.resize_initialized(m_TreeNodes.size(), 0);
    std::fill(m_TreePrepared.begin(), m_TreePrepared.end(), uint8_t(0));
    out.nodes = m_TreeNodes.data();
    out.bounds = m_TreeBounds.data();
    out.visibility = m_TreeVisibility.data();
    out.count = uint32_t(m_TreeNodes.size());
}

void TerrainManager::CollectTreeLODManagers(const Camera* camera, dynamic_array<LODGroupManager*>& out) const
{
    for (Terrain* terrain : m_Terrains)
        for (const TerrainCameraRenderers& entry : terrain->GetCameraEntries())
        {
            if (entry.camera != camera || entry.treeRenderer == nullptr || entry.treeRenderer->GetDatabase() == nullptr)
                continue;
            LODGroupManager& manager = entry.treeRenderer->GetLODGroupManager();
            const int32_t id = manager.GetID();
            if (id >= 0 && size_t(id) < out.size())
                out[size_t(id)] = &manager;
        }
}

void TerrainManager::PrepareVisibleTrees(const dynamic_array<int32_t>& visible)
{
    TerrainTreeRenderer::PrepareVisibleRenderers(visible, m_TreeNodes.data(), m_TreePrepared.data());
}

void TerrainManager::ResetLightmaps()
{
    const float identity[4] = {1, 1, 0, 0};
    for (Terrain* t : m_Terrains)
    {
        if (t->IsPersistent())
            continue;
        t->SetLightmapIndices(0xFFFFFFFFu);
        t->SetLightmapST(identity, 0);
        t->SetLightmapST(identity, 1);
    }
}

void TerrainManager::AddTerrain(Terrain* terrain)
{
    for (Terrain* t : m_Terrains)
        if (t == terrain)
            return;
    m_Terrains.push_back(terrain);
}

void TerrainManager::RemoveTerrain(Terrain* terrain)
{
    m_Terrains.remove(terrain);
}

Terrain* TerrainManager::GetFirstTerrain()
{
    return m_Terrains.empty() ? nullptr : m_Terrains.front();
}

void TerrainManager::ReleaseGeometry()
{
    for (Terrain* t : m_Terrains)
        for (const TerrainCameraRenderers& entry : t->GetCameraEntries())
            entry.terrainRenderer->ReleaseGeometry();
}

Material* TerrainManager::GetBaseMapMaterial(Terrain& terrain)
{
    SplatMaterials* set = terrain.GetSplatMaterials();
    return set != nullptr ? set->GetBaseMapMaterial() : nullptr;
}

void TerrainManager::GetWorldBounds(Terrain& terrain, float outCenter[3], float outExtent[3])
{
    const AABB b = terrain.GetWorldBounds();
    outCenter[0] = b.center.x;
    outCenter[1] = b.center.y;
    outCenter[2] = b.center.z;
    outExtent[0] = b.extent.x;
    outExtent[1] = b.extent.y;
    outExtent[2] = b.extent.z;
}

bool TerrainManager::ResolveProbeAnchor(GameObject& anchor, float outCenter[3], float outExtent[3],
                                        int32_t& forcedIndex, int32_t& forcedImportance)
{
    Terrain* terrain = anchor.QueryComponent<Terrain>();
    if (terrain == nullptr)
        return false;
    // The whole terrain chooses its probes, whichever patch is drawn; none is forced.
    GetWorldBounds(*terrain, outCenter, outExtent);
    forcedIndex = -1;
    forcedImportance = -1;
    return true;
}

Object* TerrainManager::GetTerrainData(Terrain& terrain)
{
    return terrain.GetTerrainData();
}

namespace terrainmanager_detail
{
uint16_t Shifted(uint16_t index, int32_t first, int32_t offset)
{
    if (index >= 0xFFFE || int32_t(index) < first)
        return index;
    return uint16_t(int32_t(index) + offset);
}
} // namespace terrainmanager_detail

void TerrainManager::ShiftLightmapIndices(int32_t firstStatic, int32_t staticOffset, int32_t firstDynamic,
                                          int32_t dynamicOffset)
{
    namespace d = terrainmanager_detail;
    for (Terrain* t : m_Terrains)
    {
        const uint16_t a = d::Shifted(t->m_LightmapIndex, firstStatic, staticOffset);
        const uint16_t b = d::Shifted(t->m_LightmapIndexDynamic, firstDynamic, dynamicOffset);
        t->SetLightmapIndices(uint32_t(a) | (uint32_t(b) << 16));
    }
}

void TerrainManager::ShiftLightmapIndicesOf(const int32_t* ids, size_t count, int32_t staticOffset,
                                            int32_t dynamicOffset)
{
    namespace d = terrainmanager_detail;
    for (size_t i = 0; i < count; ++i)
    {
        Object* o = PPtrDereference(ids[i]);
        if (o == nullptr || !o->Is<Terrain>())
            continue;
        Terrain* t = static_cast<Terrain*>(o);
        const uint16_t a = d::Shifted(t->m_LightmapIndex, INT32_MIN, staticOffset);
        const uint16_t b = d::Shifted(t->m_LightmapIndexDynamic, INT32_MIN, dynamicOffset);
        t->SetLightmapIndices(uint32_t(a) | (uint32_t(b) << 16));
    }
}

GameObject* TerrainManager::CreateTerrainGameObject(Object* terrainData)
{
    GameObject* go = CreateGameObjectWithFlags("Terrain", true, 0, "Transform", "Terrain", static_cast<const char*>(nullptr));
    if (go == nullptr)
        return nullptr;
    if (Terrain* terrain = go->QueryComponent<Terrain>())
    {
        TerrainData* data = terrainmanager_detail::AsTerrainData(terrainData);
        terrain->SetTerrainData(data != nullptr ? data->GetInstanceID() : 0);
    }
    if (ITerrainPhysics* physics = GetITerrainPhysics())
        physics->AddTerrainCollider(*go, terrainData);
    return go;
}

bool TerrainManager::CreatePatchMeshes(Object* object, const Vector3f& position, dynamic_array<Mesh*>& out)
{
    TerrainData* data = terrainmanager_detail::AsTerrainData(object);
    if (data == nullptr)
        return false;
    const Heightmap& h = data->GetHeightmap();
    TerrainRenderer renderer(h, position);
    const int n = 1 << h.m_Levels;
    out.clear();
    out.reserve(size_t(n) * size_t(n));
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x)
        {
            Mesh* mesh = CreatePatchMesh(x, z, 0, h, &renderer);
            if (mesh == nullptr)
                continue;
            mesh->SetName(Format("%s[%i][%i]", data->GetName(), x, z).c_str());
            out.push_back(mesh);
        }
    return true;
}
