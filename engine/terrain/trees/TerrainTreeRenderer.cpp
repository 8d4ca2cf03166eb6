#include "engine/terrain/trees/TerrainTreeRenderer.h"

#include <algorithm>
#include "engine/core/log/Log.h"
#include "engine/graphics/billboards/BillboardAsset.h"
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/terrain/Tree.h"
#include "engine/terrain/TreeDatabase.h"
#include "engine/terrain/trees/TreeImposterRenderer.h"
#include "engine/terrain/trees/TreeInstanceRenderers.h"
#include "engine/terrain/wind/SpeedTreeWindAsset.h"

namespace terraintreerenderer_detail
{
template <class T>
T* Resolve(int32_t id)
{
    Object* o = PPtrDereference(id);
    return o != nullptr && o->Is<T>() ? static_cast<T*>(o) : nullptr;
}

AABB ScaledBounds(const AABB& bounds, float w, float h)
{
    const Vector3f s(w, h, w);
    return AABB(Vector3f(bounds.center.x * s.x, bounds.center.y * s.y, bounds.center.z * s.z),
                Vector3f(bounds.extent.x * s.x, bounds.extent.y * s.y, bounds.extent.z * s.z));
}

void DropSheet(ShaderPropertySheet*& sheet)
{
    if (sheet != nullptr)
        sheet->Release();
    sheet = nullptr;
}

// The wind asset of the first renderer of the group, LOD by LOD, whose game object has a tree.
int32_t FindGroupWindAsset(const LODGroup& group)
{
    for (int l = 0; l < group.GetLODCount(); ++l)
        for (const LODRenderer& entry : group.GetLOD(l).renderers)
        {
            Renderer* renderer = Resolve<Renderer>(entry.renderer);
            GameObject* object = renderer != nullptr ? renderer->GetGameObjectPtr() : nullptr;
            Tree* tree = object != nullptr ? object->QueryComponent<Tree>() : nullptr;
            if (tree == nullptr)
                continue;
            if (tree->GetWindAssetID() != 0)
                return tree->GetWindAssetID();
            break; // this LOD's tree has no asset: the next LOD
        }
    return 0;
}
} // namespace terraintreerenderer_detail

TerrainTreeRenderer::TerrainTreeRenderer(TreeDatabase& database, const Vector3f& terrainPosition)
{
    m_ColorSpace = GetActiveColorSpace();
    m_Database = &database;
    if (!HasUsablePrototype())
    {
        m_Database = nullptr;
        return;
    }
    if (database.m_Owner != nullptr)
        m_TerrainSize = database.m_Owner->GetHeightmap().GetSize();
    m_TerrainPosition = terrainPosition;
    m_Imposter = std::make_unique<TreeImposterRenderer>(database);

    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/TerrainEngine/BillboardTree") : nullptr;
    if (shader == nullptr)
    {
        ErrorString(kMissingShaderMessage);
        shader = mapper != nullptr ? mapper->FindShader("Diffuse") : nullptr;
    }
    m_BillboardMaterial = Material::CreateMaterial(shader, 61);
    if (m_BillboardMaterial != nullptr && m_BillboardMaterial->HasProperty(terrainids::kSharedMainTex.index))
        m_BillboardMaterial->SetTexture(terrainids::kSharedMainTex.index, m_Imposter->GetCurrentTexture());
    CreateInstanceRenderers();
}

TerrainTreeRenderer::~TerrainTreeRenderer()
{
    DestroyInstanceRenderers();
    if (m_BillboardMaterial != nullptr)
        DestroyObjectImmediate(m_BillboardMaterial);
    m_BillboardMaterial = nullptr;
    m_Imposter.reset();
    m_Arena.FreeAll();
}

bool TerrainTreeRenderer::HasUsablePrototype() const
{
    if (m_Database == nullptr)
        return false;
    for (const TreeDatabase::Prototype& p : m_Database->m_PreparedPrototypes)
        if (p.kind == TreeDatabase::Prototype::kMeshTree || p.kind == TreeDatabase::Prototype::kLODGroupTree)
            return true;
    return false;
}

void TerrainTreeRenderer::BuildPrototypeCaches()
{
    namespace d = terraintreerenderer_detail;
    m_Caches.clear();
    m_Caches.resize(m_Database->m_PreparedPrototypes.size());
    for (size_t i = 0; i < m_Caches.size(); ++i)
    {
        const TreeDatabase::Prototype& p = m_Database->m_PreparedPrototypes[i];
        TreePrototypeCache& cache = m_Caches[i];
        LODGroup* group = p.kind == TreeDatabase::Prototype::kLODGroupTree ? p.lodGroup.Dereference() : nullptr;
        if (group == nullptr)
        {
            cache.mesh = p.kind == TreeDatabase::Prototype::kMeshTree ? p.mesh.Dereference() : nullptr;
            continue;
        }
        for (int l = 0; l < group->GetLODCount(); ++l)
            for (const LODRenderer& entry : group->GetLOD(l).renderers)
            {
                MeshRenderer* renderer = d::Resolve<MeshRenderer>(entry.renderer);
                if (renderer == nullptr)
                    continue;
                LODTreeRendererDesc* desc = nullptr;
                for (LODTreeRendererDesc& existing : cache.lodRenderers)
                    if (existing.renderer == entry.renderer)
                        desc = &existing;
                if (desc == nullptr)
                {
                    LODTreeRendererDesc made;
                    made.renderer = entry.renderer;
                    made.lodMask = 0;
                    made.localMatrix.SetIdentity();
                    GameObject* object = renderer->GetGameObjectPtr();
                    if (Transform* t = object != nullptr ? object->QueryTransform() : nullptr)
                        made.localMatrix.SetTRS(t->GetLocalPosition(), t->GetLocalRotation(), t->GetLocalScale());
                    cache.lodRenderers.push_back(made);
                    desc = &cache.lodRenderers.back();
                }
                // The mask has eight bits: LODs past the eighth are lost.
                const int bit = l & 31;
                if (bit < 8)
                    desc->lodMask = uint8_t(desc->lodMask | (1u << bit));
            }
        cache.windAssetID = d::FindGroupWindAsset(*group);
        cache.windAsset = d::Resolve<SpeedTreeWindAsset>(cache.windAssetID);
        BillboardRenderer* billboard = p.billboardRenderer.Dereference();
        cache.billboardAssetID = billboard != nullptr ? billboard->GetBillboardInstanceID() : 0;
        cache.billboardAsset = d::Resolve<BillboardAsset>(cache.billboardAssetID);
    }
}

void TerrainTreeRenderer::CreateInstanceRenderers()
{
    if (!HasUsablePrototype())
        return;
    BuildPrototypeCaches();
    const dynamic_array<TreeInstance>& instances = m_Database->m_TreeInstances;
    m_LODGroupManager.Reserve(uint32_t(instances.size() + 1));
    m_NodeIndex.resize_uninitialized(instances.size());
    for (size_t j = 0; j < instances.size(); ++j)
    {
        m_NodeIndex[j] = -1;
        const int32_t index = instances[j].index;
        if (index < 0 || size_t(index) >= m_Database->m_PreparedPrototypes.size())
            continue;
        const TreeDatabase::Prototype& p = m_Database->m_PreparedPrototypes[size_t(index)];
        if (p.kind == TreeDatabase::Prototype::kLODGroupTree && p.lodGroup.Dereference() != nullptr)
            CreateLODTreeRenderers(int32_t(j));
        else if (p.kind == TreeDatabase::Prototype::kMeshTree && p.mesh.Dereference() != nullptr)
            CreateLegacyTreeRenderer(int32_t(j));
    }
    for (LODTreeWindRecord& record : m_WindRecords)
    {
        if (record.meshSheet != nullptr && record.meshSheet->GetPropertyCount() == 0)
            SetupSpeedTreeWindProperties(*record.meshSheet, false);
        if (record.billboardSheet != nullptr && record.billboardSheet->GetPropertyCount() == 0)
            SetupSpeedTreeWindProperties(*record.billboardSheet, true);
    }
}

Vector3f TerrainTreeRenderer::WorldPosition(const TreeInstance& instance) const
{
    return Vector3f(instance.position.x * m_TerrainSize.x + m_TerrainPosition.x,
                    instance.position.y * m_TerrainSize.y + m_TerrainPosition.y,
                    instance.position.z * m_TerrainSize.z + m_TerrainPosition.z);
}

RendererSceneNode TerrainTreeRenderer::MakeNode(TreeIntermediateRenderer& renderer, const TreeInstance& instance) const
{
    RendererSceneNode node{};
    node.renderer = &renderer;
    node.layer = renderer.GetLayer();
    node.cullScene = renderer.GetCullSceneMask();
    node.occlusionIndex = -1;
    node.flags = renderer.GetShadowCastingBits() << kSceneNodeShadowShift;
    if (instance.widthScale == 0.0f || instance.heightScale == 0.0f)
        node.flags |= kSceneNodePendingRemovalBit;
    return node;
}

void TerrainTreeRenderer::CreateLegacyTreeRenderer(int32_t j)
{
    namespace d = terraintreerenderer_detail;
    const TreeInstance& instance = m_Database->m_TreeInstances[size_t(j)];
    const TreeDatabase::Prototype& p = m_Database->m_PreparedPrototypes[size_t(instance.index)];
    const TreePrototypeCache& cache = m_Caches[size_t(instance.index)];
    m_NodeIndex[size_t(j)] = int32_t(m_LegacyNodes.size());
    Matrix4x4f world;
    world.SetTranslate(WorldPosition(instance));
    const AABB local = d::ScaledBounds(p.bounds, instance.widthScale, instance.heightScale);
    LegacyTreeInstanceRenderer* renderer =
        m_Arena.New<LegacyTreeInstanceRenderer>(this, j, cache.mesh, &p.materials, world, local);
    if (renderer == nullptr)
    {
        m_NodeIndex[size_t(j)] = -1;
        return;
    }
    m_LegacyNodes.push_back(MakeNode(*renderer, instance));
    m_LegacyBounds.push_back(renderer->GetTransformInfo().worldAABB);
}

void TerrainTreeRenderer::CreateLODTreeRenderers(int32_t j)
{
    namespace d = terraintreerenderer_detail;
    const TreeInstance& instance = m_Database->m_TreeInstances[size_t(j)];
    const TreeDatabase::Prototype& p = m_Database->m_PreparedPrototypes[size_t(instance.index)];
    const TreePrototypeCache& cache = m_Caches[size_t(instance.index)];
    LODGroup& group = *p.lodGroup.Dereference();
    m_NodeIndex[size_t(j)] = int32_t(m_LODNodes.size());
    const Vector3f world = WorldPosition(instance);
    const float w = instance.widthScale, h = instance.heightScale;
    const AABB bounds = d::ScaledBounds(p.bounds, w, h);
    BillboardRenderer* billboard = p.billboardRenderer.Dereference();
    const bool hasBillboard = billboard != nullptr && cache.billboardAsset != nullptr;

    int32_t record = -1;
    if (cache.windAssetID != 0)
    {
        record = int32_t(m_WindRecords.size());
        LODTreeWindRecord r;
        r.prototypeIndex = uint16_t(instance.index);
        r.worldBounds = AABB(bounds.center + world, bounds.extent);
        r.windAsset = cache.windAsset;
        if (group.GetLODCount() > (billboard != nullptr ? 1 : 0))
            r.meshSheet = QUARN_NEW(ShaderPropertySheet, kMemTerrain)(kMemTerrain);
        if (hasBillboard)
            r.billboardSheet = QUARN_NEW(ShaderPropertySheet, kMemTerrain)(kMemTerrain);
        m_WindRecords.push_back(r);
    }

    const float size = group.GetSize() * std::max(w * std::max(p.scale.x, p.scale.z), h * p.scale.y);
    const uint32_t groupIndex = m_LODGroupManager.AddLODGroup(group, world, false, size);
    Matrix4x4f instanceMatrix;
    TreeDatabase::Prototype::GetInstanceMatrix(p, instanceMatrix, world, instance);

    for (const LODTreeRendererDesc& desc : cache.lodRenderers)
    {
        MeshRenderer* source = d::Resolve<MeshRenderer>(desc.renderer);
        if (source == nullptr)
            continue;
        Matrix4x4f matrix;
        MultiplyMatrices4x4(instanceMatrix, desc.localMatrix, matrix);
        LODTreeInstanceRenderer* renderer = m_Arena.New<LODTreeInstanceRenderer>(this, j, *source, matrix, record);
        if (renderer == nullptr)
            continue;
        ApplyLightProbeRange(*renderer);
        RendererSceneNode node = MakeNode(*renderer, instance);
        node.lodManagerID = uint16_t(m_LODGroupManager.GetID());
        node.lodIndexAndFlags = groupIndex & 0x0FFFFFFFu;
        node.lodMask = groupIndex != 0 ? desc.lodMask : 0;
        m_LODNodes.push_back(node);
        m_LODBounds.push_back(renderer->GetTransformInfo().worldAABB);
    }

    if (hasBillboard)
    {
        BillboardTreeInstanceRenderer* renderer = m_Arena.New<BillboardTreeInstanceRenderer>(
            this, j, record, billboard->GetLightProbeUsage(), p.scale.x * w, p.scale.y * h, instance.rotation);
        if (renderer == nullptr)
            return;
        Matrix4x4f matrix;
        TreeDatabase::Prototype::GetUnrotatedInstanceMatrix(p, matrix, world, instance);
        renderer->Initialize(matrix, bounds, cache.billboardAsset->GetMaterialID(), 0, kDefaultCullSceneMask,
                             int32_t(billboard->GetShadowCastingBits()), billboard->GetReceiveShadows());
        renderer->SetBillboardAsset(cache.billboardAsset);
        ApplyLightProbeRange(*renderer);
        RendererSceneNode node = MakeNode(*renderer, instance);
        node.lodManagerID = uint16_t(m_LODGroupManager.GetID());
        node.lodIndexAndFlags = groupIndex & 0x0FFFFFFFu;
        const int last = group.GetLODCount() - 1;
        node.lodMask = groupIndex != 0 && last >= 0 && last < 8 ? uint8_t(1u << last) : 0;
        m_LODNodes.push_back(node);
        m_LODBounds.push_back(renderer->GetTransformInfo().worldAABB);
    }
}

void TerrainTreeRenderer::RefreshPrototypeCaches()
{
    namespace d = terraintreerenderer_detail;
    if (m_Database == nullptr)
        return;
    bool windChanged = false, billboardChanged = false, meshChanged = false;
    for (TreePrototypeCache& cache : m_Caches)
    {
        SpeedTreeWindAsset* asset = d::Resolve<SpeedTreeWindAsset>(cache.windAssetID);
        windChanged |= asset != cache.windAsset;
        cache.windAsset = asset;
    }
    if (windChanged)
        for (LODTreeWindRecord& record : m_WindRecords)
            if (record.prototypeIndex < m_Caches.size())
                record.windAsset = m_Caches[record.prototypeIndex].windAsset;
    for (TreePrototypeCache& cache : m_Caches)
    {
        BillboardAsset* asset = d::Resolve<BillboardAsset>(cache.billboardAssetID);
        billboardChanged |= asset != cache.billboardAsset;
        cache.billboardAsset = asset;
    }
    const dynamic_array<TreeInstance>& instances = m_Database->m_TreeInstances;
    if (billboardChanged)
        for (RendererSceneNode& node : m_LODNodes)
        {
            TreeIntermediateRenderer* r = static_cast<TreeIntermediateRenderer*>(node.renderer);
            if (r->GetKind() != TreeIntermediateRenderer::kBillboard)
                continue;
            const int32_t prototype = instances[size_t(r->GetInstanceIndex())].index;
            static_cast<BillboardTreeInstanceRenderer*>(r)->SetBillboardAsset(m_Caches[size_t(prototype)].billboardAsset);
        }
    for (size_t i = 0; i < m_Caches.size(); ++i)
    {
        const TreeDatabase::Prototype& p = m_Database->m_PreparedPrototypes[i];
        if (p.kind != TreeDatabase::Prototype::kMeshTree)
            continue;
        Mesh* mesh = p.mesh.Dereference();
        meshChanged |= mesh != m_Caches[i].mesh;
        m_Caches[i].mesh = mesh;
    }
    if (meshChanged)
        for (RendererSceneNode& node : m_LegacyNodes)
        {
            LegacyTreeInstanceRenderer* r = static_cast<LegacyTreeInstanceRenderer*>(node.renderer);
            const int32_t prototype = instances[size_t(r->GetInstanceIndex())].index;
            r->SetMesh(m_Caches[size_t(prototype)].mesh);
        }
}

void TerrainTreeRenderer::ApplyLightProbeRange(TreeIntermediateRenderer& renderer) const
{
    if (renderer.GetLightProbeUsage() == 0)
        return;
    if (m_LightProbeBase >= 0 && renderer.GetInstanceIndex() < m_LightProbeCount)
        renderer.SetExplicitLightProbe(m_LightProbeBase + renderer.GetInstanceIndex());
    else
        renderer.SetExplicitLightProbe(-1);
}

void TerrainTreeRenderer::SetLightProbeRange(int32_t base, int32_t count)
{
    if (base == m_LightProbeBase && count == m_LightProbeCount)
        return;
    m_LightProbeBase = base;
    m_LightProbeCount = count;
    for (RendererSceneNode& node : m_LegacyNodes)
        ApplyLightProbeRange(*static_cast<TreeIntermediateRenderer*>(node.renderer));
    for (RendererSceneNode& node : m_LODNodes)
        ApplyLightProbeRange(*static_cast<TreeIntermediateRenderer*>(node.renderer));
}

void TerrainTreeRenderer::CollectSceneNodes(dynamic_array<RendererSceneNode>& nodes, dynamic_array<AABB>& bounds)
{
    nodes.reserve(nodes.size() + m_NearList.size() + m_LODNodes.size());
    bounds.reserve(bounds.size() + m_NearList.size() + m_LODNodes.size());
    for (int32_t instance : m_NearList)
    {
        if (instance < 0 || size_t(instance) >= m_NodeIndex.size())
            continue;
        const int32_t n = m_NodeIndex[size_t(instance)];
        if (n < 0 || size_t(n) >= m_LegacyNodes.size())
            continue;
        nodes.push_back(m_LegacyNodes[size_t(n)]);
        bounds.push_back(m_LegacyBounds[size_t(n)]);
    }
    for (size_t i = 0; i < m_LODNodes.size(); ++i)
    {
        nodes.push_back(m_LODNodes[i]);
        bounds.push_back(m_LODBounds[i]);
    }
    for (LODTreeWindRecord& record : m_WindRecords)
    {
        record.preparedBefore = record.preparedNow;
        record.preparedNow = 0;
    }
}

void TerrainTreeRenderer::PrepareVisibleRenderers(const dynamic_array<int32_t>& visible, const RendererSceneNode* nodes,
                                                  uint8_t* marks)
{
    if (!IsWorldPlayingThisFrame() || nodes == nullptr || marks == nullptr)
        return;
    for (int32_t k : visible)
    {
        if (k < 0 || marks[k] != 0)
            continue;
        TreeIntermediateRenderer* r = static_cast<TreeIntermediateRenderer*>(nodes[k].renderer);
        if (r != nullptr && r->GetKind() == TreeIntermediateRenderer::kBillboard)
            static_cast<BillboardTreeInstanceRenderer*>(r)->PrepareWind();
        else if (r != nullptr && r->GetKind() == TreeIntermediateRenderer::kLOD)
            static_cast<LODTreeInstanceRenderer*>(r)->PrepareWind();
        marks[k] = 1;
    }
}

TreeWindSheet TerrainTreeRenderer::GetWindSheet(int32_t index, bool billboard)
{
    TreeWindSheet answer;
    if (index < 0 || size_t(index) >= m_WindRecords.size() || m_WindRecords[size_t(index)].windAsset == nullptr)
        return answer;
    LODTreeWindRecord& record = m_WindRecords[size_t(index)];
    if ((record.preparedNow & LODTreeWindRecord::kPrepared) == 0)
    {
        // Not prepared in the pass before: the phase starts over.
        if ((record.preparedBefore & LODTreeWindRecord::kPrepared) == 0)
            record.phase.restart = 1;
        SpeedTreeWind* wind = nullptr;
        if (SpeedTreeWindManager* manager = GetSpeedTreeWindManager())
            wind = manager->AdvanceTreeWind(record.phase, record.localWind, record.worldBounds, record.windAsset);
        if (wind != nullptr)
            record.preparedNow |= LODTreeWindRecord::kWindFound;
        record.preparedNow |= LODTreeWindRecord::kPrepared;
        if (record.meshSheet != nullptr)
            SetSpeedTreeWindProperties(*record.meshSheet, false, wind, record.phase);
        if (record.billboardSheet != nullptr)
            SetSpeedTreeWindProperties(*record.billboardSheet, true, wind, record.phase);
    }
    answer.sheet = billboard ? record.billboardSheet : record.meshSheet;
    answer.windFound = (record.preparedNow & LODTreeWindRecord::kWindFound) != 0;
    answer.windValue = record.phase.times[0];
    return answer;
}

void TerrainTreeRenderer::RequestFullRebuild()
{
    m_NearList.clear_dealloc();
    m_FullRebuild = true;
}

void TerrainTreeRenderer::DestroyInstanceRenderers()
{
    namespace d = terraintreerenderer_detail;
    m_NodeIndex.clear_dealloc();
    for (RendererSceneNode& node : m_LegacyNodes)
        static_cast<TreeIntermediateRenderer*>(node.renderer)->Destroy();
    m_LegacyNodes.clear_dealloc();
    m_LegacyBounds.clear_dealloc();
    m_LODGroupManager.ClearGroups();
    for (RendererSceneNode& node : m_LODNodes)
        static_cast<TreeIntermediateRenderer*>(node.renderer)->Destroy();
    m_LODNodes.clear_dealloc();
    m_LODBounds.clear_dealloc();
    SpeedTreeWindManager* manager = GetSpeedTreeWindManager();
    for (LODTreeWindRecord& record : m_WindRecords)
    {
        if (record.localWind != nullptr && manager != nullptr)
            manager->ReleaseLocalWind(record.localWind);
        record.localWind = nullptr;
        d::DropSheet(record.meshSheet);
        d::DropSheet(record.billboardSheet);
    }
    m_WindRecords.clear_dealloc();
    m_Caches.clear();
    m_Arena.Reset();
}
