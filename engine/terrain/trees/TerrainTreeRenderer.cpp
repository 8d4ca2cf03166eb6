#include "engine/terrain/trees/TerrainTreeRenderer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include "engine/core/geometry/Intersection.h"
#include "engine/core/geometry/Plane.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/player/input/TimeManager.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/terrain/trees/TreeSpatialTree.h"
#include "engine/terrain/wind/WindZone.h"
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
        ErrorString(kTerrainShadersMissingMessage);
        shader = mapper != nullptr ? mapper->FindShader("Diffuse") : nullptr;
    }
    m_BillboardMaterial = Material::CreateMaterial(shader, 61);
    if (m_BillboardMaterial != nullptr && m_BillboardMaterial->HasProperty(terrainids::kSharedMainTex.index))
        m_BillboardMaterial->SetTexture(terrainids::kSharedMainTex.index, m_Imposter->GetCurrentTexture());
    m_SpatialTree = BuildTreeSpatialTree(database, m_TerrainPosition, m_TerrainSize, 500);
    CreateInstanceRenderers();
}

TerrainTreeRenderer::~TerrainTreeRenderer()
{
    DestroyInstanceRenderers();
    DestroyBillboardMeshes();
    m_SpatialTree.reset();
    if (m_BillboardMaterial != nullptr)
        DestroyObjectImmediate(m_BillboardMaterial);
    m_BillboardMaterial = nullptr;
    m_Imposter.reset();
    m_Arena.FreeAll();
}

bool TerrainTreeRenderer::HasUsablePrototype(const TreeDatabase& database)
{
    for (const TreeDatabase::Prototype& p : database.m_PreparedPrototypes)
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

void TerrainTreeRenderer::RebuildSpatialTree(size_t leafSize)
{
    if (m_Database != nullptr)
    {
        std::unique_ptr<TreeSpatialNode> tree = BuildTreeSpatialTree(*m_Database, m_TerrainPosition, m_TerrainSize, leafSize);
        for (TreeSpatialNode* leaf : m_VisibleLeaves)
            DestroyLeafMesh(*leaf);
        m_VisibleLeaves.clear_dealloc();
        m_SpatialTree = std::move(tree);
    }
    RequestFullRebuild();
}

void TerrainTreeRenderer::DestroyLeafMesh(TreeSpatialNode& leaf)
{
    if (leaf.billboardMesh != nullptr)
        DestroyObjectImmediate(leaf.billboardMesh);
    leaf.billboardMesh = nullptr;
}

void TerrainTreeRenderer::DestroyBillboardMeshes()
{
    for (TreeSpatialNode* leaf : m_VisibleLeaves)
    {
        DestroyLeafMesh(*leaf);
        leaf->listedState = 0;
    }
    m_VisibleLeaves.clear_dealloc();
    for (Mesh* mesh : m_LooseMeshes)
        DestroyObjectImmediate(mesh);
    m_LooseMeshes.clear();
}

void TerrainTreeRenderer::DrawMesh(Mesh* mesh, int32_t layer, Camera& camera)
{
    if (mesh == nullptr || m_BillboardMaterial == nullptr)
        return;
    Matrix4x4f identity;
    identity.SetIdentity();
    MeshIntermediateRenderer* r = CreateMeshIntermediateRenderer(identity, mesh, m_BillboardMaterial->GetInstanceID(),
                                                                 layer, 1, true, 0, &camera);
    if (r != nullptr)
        r->SetPropertyBlock(m_BillboardProperties);
}

void TerrainTreeRenderer::Walk(TreeSpatialNode* node, const Vector3f& cp, const Plane* planes, float near2, float far2)
{
    if (node == nullptr)
        return;
    const float dx = cp.x < node->boundsMin.x ? node->boundsMin.x - cp.x : (cp.x > node->boundsMax.x ? cp.x - node->boundsMax.x : 0.0f);
    const float dz = cp.z < node->boundsMin.z ? node->boundsMin.z - cp.z : (cp.z > node->boundsMax.z ? cp.z - node->boundsMax.z : 0.0f);
    const float s = dx * dx + dz * dz;
    if (s > far2)
        return;
    if (!node->IsLeaf())
    {
        // The far side first: leaves enter the visible list back to front.
        const Vector3f& n = node->splitNormal;
        const bool cameraLeft = node->splitDistance + n.x * cp.x + n.y * cp.y + n.z * cp.z > 0.0f;
        Walk(cameraLeft ? node->right.get() : node->left.get(), cp, planes, near2, far2);
        Walk(cameraLeft ? node->left.get() : node->right.get(), cp, planes, near2, far2);
        return;
    }
    // A leaf too large for one billboard mesh has its trees handled one by one.
    if (s <= near2 || node->instances.size() > kMaxBillboardTreesPerMesh)
    {
        WalkTrees(*node, cp, planes, near2, far2);
        return;
    }
    const Vector3f lo = node->boundsMin, hi = node->boundsMax;
    const AABB box((lo + hi) * 0.5f, (hi - lo) * 0.5f);
    if (!IntersectAABBPlanes(box, planes))
        return;
    node->wantedBucket = int8_t(TreeViewBucket(cp.x, cp.z, lo, hi));
    if (node->listedState == 0)
    {
        DestroyLeafMesh(*node);
        Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemTerrain, kCreateObjectDefault));
        mesh->Reset();
        mesh->SetHideFlags(61);
        mesh->SetName("tree billboard");
        WriteTreeBillboardQuads(*mesh, *m_Database, m_Imposter->GetSlots(), m_TerrainPosition, m_TerrainSize,
                                node->instances.data(), node->instances.size(), false, m_ColorSpace);
        node->billboardMesh = mesh;
        node->currentBucket = -1;
    }
    node->listedState = 1;
    m_VisibleLeaves.push_back(node);
    if (node->wantedBucket != node->currentBucket)
    {
        node->currentBucket = node->wantedBucket;
        const size_t count = node->instances.size();
        dynamic_array<int32_t> order(kMemTempAlloc);
        order.resize_uninitialized(count);
        std::iota(order.begin(), order.end(), 0);
        if (node->currentBucket != 4)
        {
            const Vector3f dir = kTreeViewDirections[node->currentBucket];
            dynamic_array<float> keys(kMemTempAlloc);
            keys.resize_uninitialized(count);
            for (size_t k = 0; k < count; ++k)
            {
                const Vector3f& p = m_Database->m_TreeInstances[size_t(node->instances[k])].position;
                keys[k] = dir.x * p.x + dir.y * p.y + dir.z * p.z;
            }
            std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return keys[size_t(a)] < keys[size_t(b)]; });
        }
        SetTreeBillboardIndices(*node->billboardMesh, order.data(), count);
    }
}

void TerrainTreeRenderer::WalkTrees(TreeSpatialNode& leaf, const Vector3f& cp, const Plane* planes, float near2,
                                    float far2)
{
    for (int32_t i : leaf.instances)
    {
        const TreeInstance& t = m_Database->m_TreeInstances[size_t(i)];
        const Vector3f w = TreeWorldPosition(t.position, m_TerrainPosition, m_TerrainSize);
        const float a = (w.x - cp.x) * (w.x - cp.x) + (w.z - cp.z) * (w.z - cp.z);
        m_TreeDistances[size_t(i)] = a;
        if (a >= far2)
            continue;
        if (a < near2)
        {
            m_NearList.push_back(i);
            continue;
        }
        const TreeDatabase::Prototype& p = m_Database->m_PreparedPrototypes[size_t(t.index)];
        const Vector3f s(t.widthScale, t.heightScale, t.widthScale);
        const AABB box(w + Vector3f(p.bounds.center.x * s.x, p.bounds.center.y * s.y, p.bounds.center.z * s.z),
                       Vector3f(p.bounds.extent.x * s.x, p.bounds.extent.y * s.y, p.bounds.extent.z * s.z));
        if (IntersectAABBPlanes(box, planes))
            m_LooseBillboards.push_back(i);
    }
}

void TerrainTreeRenderer::SetBillboardCameraProperties(const Vector3f& cp, float distance)
{
    float lift = 0.0f, fade = 0.0f;
    m_Imposter->ComputeViewAngleFade(lift, fade);
    const float k = fade;
    // The imposter camera's axes in the world (its view looks down its local +z).
    const Matrix4x4f& m = m_Imposter->GetCameraMatrix();
    const Vector3f right(m.Get(0, 0), m.Get(1, 0), m.Get(2, 0));
    const Vector3f up(m.Get(0, 1), m.Get(1, 1), m.Get(2, 1));
    const Vector3f front(-m.Get(0, 2), -m.Get(1, 2), -m.Get(2, 2));
    ShaderPropertySheet& sheet = m_BillboardProperties;
    sheet.Clear(true);
    sheet.Reserve(5);
    sheet.SetVector(terrainids::kTreeBillboardCameraRight.index, Vector4f(right.x, right.y, right.z, 0.0f));
    sheet.SetVector(terrainids::kTreeBillboardCameraUp.index, Vector4f(up.x, up.y, up.z, k));
    sheet.SetVector(terrainids::kTreeBillboardCameraFront.index, Vector4f(front.x, front.y, front.z, 0.0f));
    sheet.SetVector(terrainids::kTreeBillboardCameraPos.index, Vector4f(cp.x, cp.y, cp.z, lift));
    sheet.SetVector(terrainids::kTreeBillboardDistances.index, Vector4f(distance, 0.0f, 0.0f, 0.0f));
    sheet.ComputeHash();
}

void TerrainTreeRenderer::PrepareNearTrees(const Vector3f& v, int32_t layer, float near2)
{
    TimeManager* time = GetTimeManagerPtr();
    const float t = time != nullptr ? float(time->GetTimeSinceSceneLoad()) : 0.0f;
    float lift = 0.0f, minimumFade = 0.0f;
    const float k = m_Imposter->ComputeViewAngleFade(lift, minimumFade);
    // Trees without a renderer or beyond the cross-fade leave the list.
    size_t kept = 0;
    for (int32_t i : m_NearList)
        if (m_NodeIndex[size_t(i)] >= 0 && m_TreeDistances[size_t(i)] < near2)
            m_NearList[kept++] = i;
    m_NearList.resize_uninitialized(kept);
    const float S = m_BillboardStart, F = m_CrossFade;
    for (int32_t i : m_NearList)
    {
        const TreeInstance& inst = m_Database->m_TreeInstances[size_t(i)];
        const TreeDatabase::Prototype& p = m_Database->m_PreparedPrototypes[size_t(inst.index)];
        RendererSceneNode& node = m_LegacyNodes[size_t(m_NodeIndex[size_t(i)])];
        LegacyTreeInstanceRenderer& r = *static_cast<LegacyTreeInstanceRenderer*>(node.renderer);
        const Vector3f w = TreeWorldPosition(inst.position, m_TerrainPosition, m_TerrainSize);
        float c = 1.0f;
        if (std::fabs(F) > 1e-6f)
        {
            const float q = std::clamp((S + F - std::sqrt(m_TreeDistances[size_t(i)])) / F, 0.0f, 1.0f);
            c = 3.0f * q * q - 2.0f * q * q * q;
        }
        const AABB windBox(w, Vector3f(inst.widthScale * p.bounds.extent.x, inst.heightScale * p.bounds.extent.y,
                                       inst.widthScale * p.bounds.extent.z));
        const Vector4f wind = ComputeWindZonesForce(GetWindZones(), windBox);
        const float h = std::sqrt(wind.x * wind.x + wind.z * wind.z);
        const float g1 = QuarnEngine::ImprovedPerlinNoise2D(w.x * 0.22f - 4.7f * t, w.x * 9.005f);
        const float g2 = QuarnEngine::ImprovedPerlinNoise2D(w.z * 0.22f - 4.3f * t, w.z * 9.005f);
        const float Q = c * p.bendFactor * 0.017453292f * wind.w;
        const Quaternionf q1 = EulerToQuaternion(
            Vector3f((g1 + 0.69f) / 1.483f * 0.7f * Q, 0.0f, (g2 + 0.69f) / 1.483f * 0.5f * Q), 4);
        Quaternionf q2(0.0f, 0.0f, 0.0f, 1.0f);
        if (h > 1e-5f)
        {
            const float angle = c * p.bendFactor * 7.0f * 0.017453292f * h;
            const float sn = std::sin(angle * 0.5f);
            q2 = Quaternionf(wind.z / h * sn, 0.0f, -wind.x / h * sn, std::cos(angle * 0.5f));
        }
        Matrix4x4f bend;
        bend.SetTRS(Vector3f(0.0f, 0.0f, 0.0f), q2 * q1, Vector3f(1.0f, 1.0f, 1.0f));
        const float color[4] = {float((inst.color.r * (inst.lightmapColor.r + 1)) >> 8) / 255.0f,
                                float((inst.color.g * (inst.lightmapColor.g + 1)) >> 8) / 255.0f,
                                float((inst.color.b * (inst.lightmapColor.b + 1)) >> 8) / 255.0f,
                                float((inst.color.a * (inst.lightmapColor.a + 1)) >> 8) / 255.0f};
        ShaderPropertySheet* sheet = r.GetCustomProperties();
        if (sheet != nullptr)
        {
            sheet->Reserve(6);
            sheet->SetMatrix(terrainids::kTerrainEngineBendTree.index, bend.m_Data);
            sheet->SetVector(terrainids::kTreeInstanceColor.index, color, kShaderPropFlagGamma);
            sheet->SetVector(terrainids::kTreeInstanceScale.index,
                             Vector4f(inst.widthScale * p.scale.x, inst.heightScale * p.scale.y, inst.widthScale * p.scale.z, 1.0f));
            sheet->SetVector(terrainids::kSquashPlaneNormal.index, Vector4f(v.x, v.y, v.z, p.treeWidth * inst.widthScale * 0.5f * k));
            sheet->SetFloat(terrainids::kSquashAmount.index, c + (1.0f - c) * 0.04f);
            sheet->SetVector(terrainids::kTreeWind.index, wind);
            sheet->ComputeHash();
        }
        const bool full = c >= 1.0f;
        r.SetShadowCastingBits(full ? 1u : 0u);
        r.SetReceiveShadows(full);
        node.flags = (node.flags & ~(3u << kSceneNodeShadowShift)) | ((full ? 1u : 0u) << kSceneNodeShadowShift);
        node.layer = uint32_t(layer);
    }
}

void TerrainTreeRenderer::Render(Camera& camera, const TreeLight* lights, int32_t lightCount, int32_t, int32_t layer,
                                 float treeDistance, float billboardDistance, float crossFadeLength)
{
    if (m_Database == nullptr)
        return;
    if (m_FullRebuild)
    {
        DestroyInstanceRenderers();
        CreateInstanceRenderers();
        m_FullRebuild = false;
    }
    else
        RefreshPrototypeCaches();
    if (LODGroupManager* global = ::GetLODGroupManager())
    {
        m_LODGroupManager.SetLODBias(global->GetLODBias() * m_LODBiasMultiplier);
        m_LODGroupManager.SetMaximumLODLevel(global->GetMaximumLODLevel());
        m_LODGroupManager.SetCrossFadeDuration(global->GetCrossFadeDuration());
    }
    if (layer != m_CurrentLayer)
        for (RendererSceneNode& node : m_LODNodes)
            node.layer = uint32_t(layer);
    m_CurrentLayer = layer;
    Plane planes[kPlaneFrustumCount];
    ExtractProjectionPlanes(camera.GetWorldToClipMatrix(), planes);
    if (m_SpatialTree == nullptr)
    {
        m_NearList.clear_dealloc();
        return;
    }
    const float D = treeDistance;
    m_BillboardStart = std::min(D, billboardDistance);
    m_CrossFade = crossFadeLength < 0.0f ? 0.0f : std::min(D - m_BillboardStart, crossFadeLength);
    const Vector3f cp = camera.GetPosition();
    const Vector3f v = RotateVectorByQuat(camera.GetGameObject().GetTransform().GetRotation(), Vector3f(0.0f, 0.0f, 1.0f));
    if (GetActiveColorSpace() != m_ColorSpace)
    {
        m_ColorSpace = GetActiveColorSpace();
        DestroyBillboardMeshes();
    }
    for (TreeSpatialNode* leaf : m_VisibleLeaves)
        if (leaf->listedState == 1)
            leaf->listedState = -1;
    dynamic_array<TreeSpatialNode*> previous(kMemTempAlloc);
    previous.swap(m_VisibleLeaves);
    m_VisibleLeaves.clear();
    m_NearList.clear();
    m_LooseBillboards.clear();
    m_TreeDistances.resize_initialized(m_Database->m_TreeInstances.size(), std::numeric_limits<float>::infinity());
    const float near2 = (m_BillboardStart + m_CrossFade) * (m_BillboardStart + m_CrossFade);
    Walk(m_SpatialTree.get(), cp, planes, near2, D * D);
    for (TreeSpatialNode* leaf : previous)
        if (leaf->listedState == -1)
        {
            DestroyLeafMesh(*leaf);
            leaf->listedState = 0;
        }
    std::stable_sort(m_LooseBillboards.begin(), m_LooseBillboards.end(), [&](int32_t a, int32_t b) {
        return m_TreeDistances[size_t(a)] > m_TreeDistances[size_t(b)];
    });

    Vector4f directions[4], colors[4];
    for (int i = 0; i < 4; ++i)
        if (lights != nullptr && i < lightCount)
        {
            directions[i] = Vector4f(-lights[i].forward.x, -lights[i].forward.y, -lights[i].forward.z, 0.0f);
            colors[i] = Vector4f(lights[i].color.r, lights[i].color.g, lights[i].color.b, lights[i].color.a);
        }
    if (ShaderPropertySheet* global = GlobalShaderState::GetProperties())
    {
        global->SetArray(terrainids::kTerrainTreeLightDirections.index, kShaderPropVector, directions, 4);
        global->SetArray(terrainids::kTerrainTreeLightColors.index, kShaderPropVector, colors, 4);
    }
    if (m_Imposter->Update(camera) && m_BillboardMaterial != nullptr &&
        m_BillboardMaterial->HasProperty(terrainids::kSharedMainTex.index))
        m_BillboardMaterial->SetTexture(terrainids::kSharedMainTex.index, m_Imposter->GetCurrentTexture());
    SetBillboardCameraProperties(cp, D * D);
    for (TreeSpatialNode* leaf : m_VisibleLeaves)
        DrawMesh(leaf->billboardMesh, layer, camera);
    // Loose billboards, far to near, in meshes the 16-bit indices can reach.
    const size_t chunks = (m_LooseBillboards.size() + kMaxBillboardTreesPerMesh - 1) / kMaxBillboardTreesPerMesh;
    for (size_t chunk = 0; chunk < chunks; ++chunk)
    {
        if (chunk >= m_LooseMeshes.size())
        {
            Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemTerrain, kCreateObjectDefault));
            mesh->Reset();
            mesh->SetHideFlags(61);
            mesh->MarkDynamic();
            m_LooseMeshes.push_back(mesh);
        }
        const size_t first = chunk * kMaxBillboardTreesPerMesh;
        const size_t count = std::min(kMaxBillboardTreesPerMesh, m_LooseBillboards.size() - first);
        WriteTreeBillboardQuads(*m_LooseMeshes[chunk], *m_Database, m_Imposter->GetSlots(), m_TerrainPosition,
                                m_TerrainSize, m_LooseBillboards.data() + first, count, true, m_ColorSpace);
        DrawMesh(m_LooseMeshes[chunk], layer, camera);
    }
    PrepareNearTrees(v, layer, near2);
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
