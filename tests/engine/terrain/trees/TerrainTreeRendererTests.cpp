// The terrain tree renderer's instance renderers built from real prefabs: an empty renderer without
// usable prototypes, legacy renderers of mesh trees with their flags, positions and materials, LOD
// renderers and the billboard with their LOD masks, the light-probe range rules, the scene nodes
// gathered for culling and the wind records of trees with and without a wind asset.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/billboards/BillboardAsset.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/lod/LODGroupManager.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/terrain/Tree.h"
#include "engine/terrain/trees/TerrainTreeRenderer.h"
#include "engine/terrain/trees/TreeImposterRenderer.h"
#include "engine/terrain/trees/TreeInstanceRenderers.h"
#include "engine/terrain/trees/TreeSpatialTree.h"
#include "engine/terrain/wind/SpeedTreeWindAsset.h"
#include "engine/terrain/wind/SpeedTreeWindManager.h"
#include "engine/terrain/wind/WindModule.h"
#include "engine/terrain/wind/WindZone.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace terraintreerenderertests
{
using Prototype = TreeDatabase::Prototype;

class TerrainTreeRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Object* produced = Object::Produce(&TypeStorage::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault);
        mapper = static_cast<ScriptMapper*>(produced);
        SetManagerPtr(kScriptMapperSlot, mapper);
        terraintestsupport::LogCapture::Clear();
        data = Keep(static_cast<TerrainData*>(
            Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault)));
        data->Reset();
        terraintestsupport::FillHeightmap(data->GetHeightmap(), 2, [](int, int) { return 0; }, 20.0f);
        InitializeWindPropertyIds();
        CreateWindZoneList();
        InitializeSpeedTreeWindRuntime();
    }
    void TearDown() override
    {
        renderer.reset();
        data->GetTreeStore().m_PreparedPrototypes.clear();
        terraintestsupport::DestroyObjects(objects);
        objects.clear();
        SetManagerPtr(kScriptMapperSlot, nullptr);
        DeleteObject(mapper);
        CleanupSpeedTreeWindRuntime();
        DestroyWindZoneList();
    }
    template <class T>
    T* Keep(T* object)
    {
        objects.push_back(object->GetInstanceID());
        return object;
    }
    GameObject* MakeObject(const char* name, Transform* parent = nullptr)
    {
        return Keep(terraintestsupport::MakeGameObject(name, parent));
    }
    template <class T>
    T* Add(GameObject& go)
    {
        return static_cast<T*>(AddComponent(go, T::GetTypeStatic(), nullptr, nullptr));
    }
    Material* MakeMaterial(const char* name, bool windQuality)
    {
        Shader* shader = Keep(
            static_cast<Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault)));
        shader->SetName(name);
        SerializedShader& form = *shader->GetParsedForm();
        form.m_Name = name;
        if (windQuality)
        {
            SerializedProperty quality;
            quality.m_Name = "_WindQuality";
            quality.m_Type = 2;
            quality.m_DefValue[0] = 1.0f;
            form.m_PropInfo.m_Props.push_back(quality);
        }
        terraintestsupport::AddPlainPass(form);
        shader->PostLoad(0);
        mapper->AddShader(shader);
        Material* material = Keep(Material::CreateMaterial(shader, 0));
        material->SetName(name);
        if (windQuality)
            material->SetFloat(terrainids::kTreeWindQuality.index, 1.0f);
        return material;
    }
    MeshRenderer* MakeMeshChild(GameObject& parent, const char* name, Material* material)
    {
        GameObject* child = MakeObject(name, parent.QueryTransform());
        Mesh* mesh = Keep(terraintestsupport::MakeBoundsMesh(Vector3f(-1, 0, -1), Vector3f(1, 4, 1)));
        Add<MeshFilter>(*child)->SetSharedMesh(mesh->GetInstanceID());
        MeshRenderer* r = Add<MeshRenderer>(*child);
        r->SetMaterialCount(material != nullptr ? 1 : 0);
        if (material != nullptr)
            r->SetMaterial(material->GetInstanceID(), 0);
        return r;
    }
    void SetLODs(LODGroup& group, const std::vector<std::vector<int32_t>>& renderers)
    {
        std::vector<LOD> lods(renderers.size());
        for (size_t i = 0; i < renderers.size(); ++i)
        {
            lods[i].screenRelativeHeight = 0.5f / float(i + 1);
            for (int32_t id : renderers[i])
            {
                LODRenderer entry;
                entry.renderer = id;
                lods[i].renderers.push_back(entry);
            }
        }
        group.SetLODs(lods.data(), int(lods.size()));
    }
    // A mesh tree prefab: one box mesh and the given materials.
    GameObject* MakeMeshTree(const char* name, const std::vector<Material*>& materials)
    {
        GameObject* go = MakeObject(name);
        Mesh* mesh = Keep(terraintestsupport::MakeBoundsMesh(Vector3f(-1, 0, -1), Vector3f(1, 4, 1)));
        Add<MeshFilter>(*go)->SetSharedMesh(mesh->GetInstanceID());
        MeshRenderer* r = Add<MeshRenderer>(*go);
        r->SetMaterialCount(int(materials.size()));
        for (size_t i = 0; i < materials.size(); ++i)
            r->SetMaterial(materials[i]->GetInstanceID(), int(i));
        return go;
    }
    void AddPrototype(GameObject* prefab)
    {
        Prototype p;
        if (prefab != nullptr)
            p.Set(PPtr<GameObject>(prefab), false, 0.0f);
        data->GetTreeStore().m_PreparedPrototypes.push_back(std::move(p));
    }
    void AddInstance(int32_t prototype, const Vector3f& position, float width = 1.0f, float height = 1.0f)
    {
        TreeInstance instance;
        instance.position = position;
        instance.widthScale = width;
        instance.heightScale = height;
        instance.index = prototype;
        data->GetTreeStore().m_TreeInstances.push_back(instance);
    }
    void Build() { renderer = std::make_unique<TerrainTreeRenderer>(data->GetTreeStore(), Vector3f(100, 5, 200)); }
    static TreeIntermediateRenderer& Of(const RendererSceneNode& node)
    {
        return *static_cast<TreeIntermediateRenderer*>(node.renderer);
    }

    ScriptMapper* mapper = nullptr;
    TerrainData* data = nullptr;
    std::vector<int32_t> objects;
    std::unique_ptr<TerrainTreeRenderer> renderer;
    terraintestsupport::LogCapture log;
};

TEST_F(TerrainTreeRendererTest, WithoutUsablePrototypesTheRendererStaysEmpty)
{
    AddPrototype(nullptr); // never prepared: not usable
    AddInstance(0, Vector3f(0.5f, 0, 0.5f));
    Build();
    EXPECT_EQ(renderer->GetDatabase(), nullptr);
    EXPECT_EQ(renderer->GetBillboardMaterial(), nullptr);
    EXPECT_EQ(renderer->GetImposter(), nullptr);
    EXPECT_TRUE(renderer->GetLegacyNodes().empty());
    EXPECT_TRUE(renderer->GetLODNodes().empty());
    EXPECT_EQ(renderer->GetArena().GetBlockCount(), 0);
    renderer->SetLightProbeRange(3, 4);
    dynamic_array<RendererSceneNode> nodes(kMemTempAlloc);
    dynamic_array<AABB> bounds(kMemTempAlloc);
    renderer->CollectSceneNodes(nodes, bounds);
    EXPECT_TRUE(nodes.empty());
}

// Mesh trees: one legacy renderer per instance at its world place, casting and receiving
// shadows, blending probes, drawing the prototype's material copies; the billboard shader's
// absence is reported once and the "Diffuse" fallback is used.
TEST_F(TerrainTreeRendererTest, MeshTreesGetLegacyRenderers)
{
    Material* bark = MakeMaterial("Diffuse", false);
    Material* leaves = MakeMaterial("Test/Leaves", false);
    AddPrototype(MakeMeshTree("Oak", {bark, leaves}));
    AddPrototype(nullptr);
    AddInstance(0, Vector3f(0.25f, 0.5f, 0.75f), 2.0f, 0.5f);
    AddInstance(1, Vector3f(0.5f, 0, 0.5f)); // unusable prototype: no renderer
    AddInstance(0, Vector3f(1, 0, 0), 0.0f, 1.0f);
    Build();
    ASSERT_NE(renderer->GetDatabase(), nullptr);
    ASSERT_NE(renderer->GetBillboardMaterial(), nullptr);
    EXPECT_EQ(renderer->GetBillboardMaterial()->GetShader()->GetName(), std::string("Diffuse"));
    EXPECT_EQ(renderer->GetBillboardMaterial()->GetHideFlags(), 61u);
    const std::vector<std::string> messages = terraintestsupport::LogCapture::Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), std::string(kTerrainShadersMissingMessage)), 1);
    ASSERT_NE(renderer->GetImposter(), nullptr);

    const dynamic_array<int32_t>& index = renderer->GetNodeIndex();
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(index[0], 0);
    EXPECT_EQ(index[1], -1);
    EXPECT_EQ(index[2], 1);
    ASSERT_EQ(renderer->GetLegacyNodes().size(), 2u);
    auto& legacy = static_cast<LegacyTreeInstanceRenderer&>(Of(renderer->GetLegacyNodes()[0]));
    EXPECT_EQ(legacy.GetKind(), TreeIntermediateRenderer::kLegacy);
    EXPECT_EQ(legacy.GetInstanceIndex(), 0);
    EXPECT_EQ(legacy.GetShadowCastingBits(), 1u);
    EXPECT_TRUE(legacy.GetReceiveShadows());
    EXPECT_EQ(legacy.GetLightProbeUsage(), 1u);
    EXPECT_EQ(legacy.GetReflectionProbeUsage(), 1u);
    ASSERT_NE(legacy.GetCustomProperties(), nullptr);
    EXPECT_EQ(legacy.GetCustomProperties()->GetRefCount(), 1);
    // The terrain is 4 x 20 x 4 (levels 2: five samples a side); world = position x size + origin.
    const Vector3f size = data->GetHeightmap().GetSize();
    const Matrix4x4f& m = legacy.GetTransformInfo().worldMatrix;
    EXPECT_FLOAT_EQ(m.Get(0, 3), 0.25f * size.x + 100.0f);
    EXPECT_FLOAT_EQ(m.Get(1, 3), 0.5f * size.y + 5.0f);
    EXPECT_FLOAT_EQ(m.Get(2, 3), 0.75f * size.z + 200.0f);
    // Local bounds: the prototype's scaled by (w, h, w).
    const Prototype& p = data->GetTreeStore().m_PreparedPrototypes[0];
    EXPECT_FLOAT_EQ(legacy.GetTransformInfo().localAABB.extent.x, p.bounds.extent.x * 2.0f);
    EXPECT_FLOAT_EQ(legacy.GetTransformInfo().localAABB.extent.y, p.bounds.extent.y * 0.5f);
    EXPECT_EQ(renderer->GetLegacyBounds()[0].center.x, legacy.GetTransformInfo().worldAABB.center.x);
    // The prototype's material copies, by instance id.
    ASSERT_EQ(legacy.GetMaterialCount(), 2);
    EXPECT_EQ(legacy.GetMaterial(0), p.materials[0]->GetInstanceID());
    EXPECT_EQ(legacy.GetMaterial(5), 0);
    // Before any render call the layer is -1, masked to 31.
    EXPECT_EQ(legacy.GetLayerMask(), 1u << 31);
    renderer->SetCurrentLayer(4);
    EXPECT_EQ(legacy.GetLayerMask(), 1u << 4);
    // The zero-width instance's node is marked.
    EXPECT_EQ(renderer->GetLegacyNodes()[0].flags & kSceneNodePendingRemovalBit, 0u);
    EXPECT_NE(renderer->GetLegacyNodes()[1].flags & kSceneNodePendingRemovalBit, 0u);
    EXPECT_EQ(renderer->GetLegacyNodes()[0].flags >> kSceneNodeShadowShift, 1u);

    // Only the near list's legacy nodes take part in culling.
    dynamic_array<RendererSceneNode> nodes(kMemTempAlloc);
    dynamic_array<AABB> bounds(kMemTempAlloc);
    renderer->CollectSceneNodes(nodes, bounds);
    EXPECT_TRUE(nodes.empty());
    renderer->GetNearList().push_back(2);
    renderer->GetNearList().push_back(1); // no renderer: skipped
    renderer->CollectSceneNodes(nodes, bounds);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].renderer, renderer->GetLegacyNodes()[1].renderer);
    EXPECT_EQ(bounds.size(), 1u);

    // A lost mesh: the refresh passes it on and the renderer adds no node.
    Mesh* mesh = p.mesh.Dereference();
    ASSERT_NE(mesh, nullptr);
    objects.erase(std::find(objects.begin(), objects.end(), mesh->GetInstanceID()));
    DestroyObjectImmediate(mesh);
    renderer->RefreshPrototypeCaches();
    EXPECT_EQ(legacy.GetMesh(), nullptr);
    RenderNodeSource source{&legacy, 1.0f, 0, nullptr};
    EXPECT_EQ(legacy.AddAsRenderNode(nullptr, source), -1);
}

// A LOD group tree: LOD 0 {near, shared}, LOD 1 {shared, far}, LOD 2 {billboard}; the ninth LOD's
// renderer gets no bit.
TEST_F(TerrainTreeRendererTest, LODRenderersCarryTheirLODMasks)
{
    Material* material = MakeMaterial("Test/LODBark", true);
    GameObject* tree = MakeObject("Birch");
    LODGroup* group = Add<LODGroup>(*tree);
    MeshRenderer* near = MakeMeshChild(*tree, "near", material);
    MeshRenderer* shared = MakeMeshChild(*tree, "shared", material);
    MeshRenderer* far = MakeMeshChild(*tree, "far", material);
    MeshRenderer* ninth = MakeMeshChild(*tree, "ninth", nullptr);
    far->GetGameObject().QueryTransform()->SetLocalPosition(Vector3f(0, 2, 0));
    GameObject* billboardObject = MakeObject("billboard", tree->QueryTransform());
    BillboardRenderer* billboard = Add<BillboardRenderer>(*billboardObject);
    BillboardAsset* asset = Keep(static_cast<BillboardAsset*>(
        Object::Produce(&TypeStorage::BillboardAsset, 0, kMemBaseObject, kCreateObjectDefault)));
    asset->Reset();
    asset->SetMaterialID(material->GetInstanceID());
    billboard->SetBillboard(asset->GetInstanceID());
    SetLODs(*group, {{near->GetInstanceID(), shared->GetInstanceID()},
                     {shared->GetInstanceID(), far->GetInstanceID()},
                     {billboard->GetInstanceID()}});
    AddPrototype(tree);
    ASSERT_EQ(data->GetTreeStore().m_PreparedPrototypes[0].kind, Prototype::kLODGroupTree);
    AddInstance(0, Vector3f(0.5f, 0, 0.5f));
    AddInstance(0, Vector3f(0.25f, 0, 0.25f));
    Build();

    const TreePrototypeCache& cache = renderer->GetPrototypeCaches()[0];
    ASSERT_EQ(cache.lodRenderers.size(), 3u);
    EXPECT_EQ(cache.lodRenderers[0].lodMask, 0b001);
    EXPECT_EQ(cache.lodRenderers[1].lodMask, 0b011);
    EXPECT_EQ(cache.lodRenderers[2].lodMask, 0b010);
    EXPECT_FLOAT_EQ(cache.lodRenderers[2].localMatrix.Get(1, 3), 2.0f);
    EXPECT_EQ(cache.billboardAsset, asset);
    EXPECT_EQ(cache.windAssetID, 0);
    EXPECT_TRUE(renderer->GetWindRecords().empty()) << "no tree component: no wind";

    // Per instance three LOD renderers and the billboard.
    const dynamic_array<RendererSceneNode>& nodes = renderer->GetLODNodes();
    ASSERT_EQ(nodes.size(), 8u);
    EXPECT_EQ(renderer->GetNodeIndex()[0], 0);
    EXPECT_EQ(renderer->GetNodeIndex()[1], 4);
    const uint8_t masks[4] = {0b001, 0b011, 0b010, 0b100};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(nodes[i].lodMask, masks[i]) << i;
        EXPECT_EQ(nodes[i].lodManagerID, uint16_t(renderer->GetLODGroupManager().GetID()));
        EXPECT_EQ(nodes[i].lodIndexAndFlags, 1u);
        EXPECT_EQ(nodes[i + 4].lodIndexAndFlags, 2u);
    }
    EXPECT_EQ(Of(nodes[3]).GetKind(), TreeIntermediateRenderer::kBillboard);
    auto& lod = static_cast<LODTreeInstanceRenderer&>(Of(nodes[0]));
    EXPECT_EQ(lod.GetKind(), TreeIntermediateRenderer::kLOD);
    EXPECT_EQ(lod.GetMesh(), near->GetCachedMesh());
    EXPECT_EQ(lod.GetMaterial(0), material->GetInstanceID());
    EXPECT_FALSE(lod.IsWindDisabled());
    EXPECT_EQ(lod.GetWindRecord(), -1);
    // Without a wind record the wind preparation clears the properties.
    lod.PrepareWind();
    EXPECT_EQ(lod.GetCustomProperties(), nullptr);
    EXPECT_FALSE(lod.HasWind());
    auto& bill = static_cast<BillboardTreeInstanceRenderer&>(Of(nodes[3]));
    EXPECT_EQ(bill.GetBillboardAsset(), asset);
    EXPECT_EQ(bill.GetMaterial(0), material->GetInstanceID());
    bill.PrepareWind();
    EXPECT_EQ(bill.GetCustomProperties(), nullptr);
    EXPECT_EQ(renderer->GetLODBounds().size(), 8u);

    // As render nodes: the LOD mesh without wind batches as 3, the billboard carries its asset's
    // data and (width scale, height scale, rotation, wind value).
    {
        LinearPageAllocator allocator(kMemTempAlloc);
        RenderNode made[2];
        std::memset(static_cast<void*>(made), 0, sizeof(made));
        RenderNodeSource source{&lod, 1.0f, 0, &allocator};
        ASSERT_EQ(lod.AddAsRenderNode(made, source), 0);
        EXPECT_EQ(made[0].batchMode, 3u);
        EXPECT_EQ(made[0].meshID, near->GetCachedMesh()->GetMeshID());
        source = RenderNodeSource{&bill, 1.0f, 1, &allocator};
        ASSERT_EQ(bill.AddAsRenderNode(made, source), 1);
        EXPECT_EQ(made[1].batchMode, 1u);
        const auto* record = static_cast<const BillboardRenderNodeRecord*>(made[1].customData);
        ASSERT_NE(record, nullptr);
        EXPECT_NE(record->data, nullptr);
        EXPECT_EQ(record->billboard.x, bill.GetWidthScale());
        EXPECT_EQ(record->billboard.y, bill.GetHeightScale());
        for (RenderNode& node : made)
        {
            node.cleanupCustomData(node);
            BaseRenderer::ReleaseRenderNode(node);
        }
    }
    dynamic_array<RendererSceneNode> culled(kMemTempAlloc);
    dynamic_array<AABB> bounds(kMemTempAlloc);
    renderer->CollectSceneNodes(culled, bounds);
    EXPECT_EQ(culled.size(), 8u);

    // The tree renderer's LOD groups switch the first tree from its mesh LOD to its billboard as
    // the camera backs away (relative heights 0.5, 0.25, 1/6 at a 60-degree view).
    {
        const LODGroupManager& manager = renderer->GetLODGroupManager();
        ASSERT_EQ(manager.GetEntryCount(), 3u) << "the empty entry and one group per tree";
        const LODGroupEntry& entry = manager.GetEntry(1);
        const float size = entry.worldSize;
        ASSERT_GT(size, 0.0f);
        std::vector<uint8_t> lodMasks(manager.GetEntryCount());
        std::vector<float> lodFades(manager.GetEntryCount());
        CameraLODParameters view;
        const struct
        {
            float distance; // in group sizes
            uint8_t mask;
        } steps[] = {{1.0f, 0b001}, {2.5f, 0b010}, {4.5f, 0b100}, {10.0f, 0}};
        for (const auto& step : steps)
        {
            view.cameraPosition = entry.worldReferencePoint + Vector3f(0.0f, 0.0f, step.distance * size);
            manager.CalculateLODMasks(view, lodMasks.data(), lodFades.data(), 0.0f);
            EXPECT_EQ(lodMasks[1], step.mask) << step.distance;
            // What the culling shows of the first tree: its nodes whose mask meets the group's.
            int shown = 0;
            for (size_t i = 0; i < 4; ++i)
                shown += (nodes[i].lodMask & lodMasks[1]) != 0 ? 1 : 0;
            EXPECT_EQ(shown, step.mask == 0b001 ? 2 : (step.mask == 0b010 ? 2 : (step.mask == 0b100 ? 1 : 0)))
                << step.distance;
        }
        view.cameraPosition = entry.worldReferencePoint + Vector3f(0.0f, 0.0f, 4.5f * size);
        manager.CalculateLODMasks(view, lodMasks.data(), lodFades.data(), 0.0f);
        EXPECT_EQ(Of(nodes[3]).GetKind(), TreeIntermediateRenderer::kBillboard);
        EXPECT_NE(nodes[3].lodMask & lodMasks[1], 0) << "far away only the billboard";
    }

    // Nine LODs: the ninth's renderer has no bit to set.
    std::vector<std::vector<int32_t>> nine(9);
    nine[0] = {near->GetInstanceID()};
    nine[8] = {ninth->GetInstanceID()};
    SetLODs(*group, nine);
    renderer->DestroyInstanceRenderers();
    EXPECT_EQ(renderer->GetArena().GetBlockCount(), 1);
    renderer->CreateInstanceRenderers();
    ASSERT_EQ(renderer->GetPrototypeCaches()[0].lodRenderers.size(), 2u);
    EXPECT_EQ(renderer->GetPrototypeCaches()[0].lodRenderers[1].lodMask, 0);
    // The renderer without a material has its wind disabled.
    auto& bare = static_cast<LODTreeInstanceRenderer&>(Of(renderer->GetLODNodes()[1]));
    EXPECT_TRUE(bare.IsWindDisabled());
}

// Light probes: (-1, 0) on a new renderer changes nothing; a range gives the instances below its
// count their explicit probe; the same range again changes nothing; (-1, 0) clears them.
TEST_F(TerrainTreeRendererTest, LightProbeRange)
{
    AddPrototype(MakeMeshTree("Oak", {MakeMaterial("Test/Oak", false)}));
    for (int i = 0; i < 3; ++i)
        AddInstance(0, Vector3f(0.1f * float(i), 0, 0));
    Build();
    const dynamic_array<RendererSceneNode>& nodes = renderer->GetLegacyNodes();
    ASSERT_EQ(nodes.size(), 3u);
    auto probe = [&](size_t i) { return Of(nodes[i]).GetExplicitLightProbe(); };
    auto explicitBit = [&](size_t i) { return (Of(nodes[i]).GetFlags() & kRendererNoProbeInterpolationBit) != 0; };
    const int32_t before = probe(0);
    renderer->SetLightProbeRange(-1, 0);
    EXPECT_EQ(probe(0), before);
    EXPECT_FALSE(explicitBit(0));

    renderer->SetLightProbeRange(10, 2);
    EXPECT_TRUE(explicitBit(0));
    EXPECT_EQ(probe(0), 10);
    EXPECT_TRUE(explicitBit(1));
    EXPECT_EQ(probe(1), 11);
    EXPECT_FALSE(explicitBit(2));
    EXPECT_EQ(probe(2), -1);
    // The same values again: nothing is rewritten.
    Of(nodes[0]).SetExplicitLightProbe(77);
    renderer->SetLightProbeRange(10, 2);
    EXPECT_EQ(probe(0), 77);

    renderer->SetLightProbeRange(-1, 0);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(explicitBit(i)) << i;
        EXPECT_EQ(probe(i), -1) << i;
    }
}

// A LOD tree whose LOD 0 renderer carries a tree component with a wind asset gets one wind record
// per instance with a mesh sheet holding the full wind set; the renderers ask for it once per
// culling pass; a record not prepared in the pass before restarts its phase.
TEST_F(TerrainTreeRendererTest, WindRecordsOfTreesWithAWindAsset)
{
    Material* material = MakeMaterial("Test/WindBark", true);
    GameObject* tree = MakeObject("Pine");
    LODGroup* group = Add<LODGroup>(*tree);
    MeshRenderer* near = MakeMeshChild(*tree, "near", material);
    MeshRenderer* far = MakeMeshChild(*tree, "far", material);
    SpeedTreeWindAsset* asset = Keep(static_cast<SpeedTreeWindAsset*>(
        Object::Produce(&TypeStorage::SpeedTreeWindAsset, 0, kMemBaseObject, kCreateObjectDefault)));
    // Full strength at once; oscillation times run 2 per second.
    asset->GetWind().m_sParams.m_fStrengthResponse = 0.0f;
    asset->GetWind().m_CurrentStrength = 1.0f;
    for (int j = 0; j < 10; ++j)
        asset->GetWind().m_sParams.m_afOscillation[0][j] = 2.0f;
    asset->PostLoad(0);
    Tree* component = Add<Tree>(near->GetGameObject());
    component->SetWindAssetID(asset->GetInstanceID());
    // The billboard's material does not ask for wind.
    GameObject* billboardObject = MakeObject("billboard", tree->QueryTransform());
    BillboardRenderer* billboard = Add<BillboardRenderer>(*billboardObject);
    BillboardAsset* billboardAsset = Keep(static_cast<BillboardAsset*>(
        Object::Produce(&TypeStorage::BillboardAsset, 0, kMemBaseObject, kCreateObjectDefault)));
    billboardAsset->Reset();
    billboardAsset->SetMaterialID(MakeMaterial("Test/PlainBillboard", false)->GetInstanceID());
    billboard->SetBillboard(billboardAsset->GetInstanceID());
    SetLODs(*group, {{near->GetInstanceID()}, {far->GetInstanceID()}, {billboard->GetInstanceID()}});
    AddPrototype(tree);
    AddInstance(0, Vector3f(0.5f, 0, 0.5f));
    Build();

    ASSERT_EQ(renderer->GetWindRecords().size(), 1u);
    LODTreeWindRecord& record = renderer->GetWindRecords()[0];
    EXPECT_EQ(record.windAsset, asset);
    ASSERT_NE(record.meshSheet, nullptr);
    ASSERT_NE(record.billboardSheet, nullptr);
    EXPECT_EQ(record.meshSheet->GetPropertyCount(), kWindVectorCount + 1);
    EXPECT_LT(record.billboardSheet->GetPropertyCount(), record.meshSheet->GetPropertyCount()) << "the reduced set";
    ASSERT_EQ(renderer->GetLODNodes().size(), 3u);
    auto& bill = static_cast<BillboardTreeInstanceRenderer&>(Of(renderer->GetLODNodes()[2]));
    EXPECT_EQ(bill.GetWindRecord(), 0);
    EXPECT_TRUE(bill.IsWindDisabled());
    auto& lod = static_cast<LODTreeInstanceRenderer&>(Of(renderer->GetLODNodes()[0]));
    EXPECT_EQ(lod.GetWindRecord(), 0);

    // A directional zone keeps the wind alive.
    GameObject* windObject = MakeObject("Wind");
    WindZone* zone =
        static_cast<WindZone*>(Object::Produce(&TypeStorage::WindZone, 0, kMemBaseObject, kCreateObjectDefault));
    windObject->AddComponentInternal(zone);
    zone->SetMode(WindZone::kDirectional);
    zone->SetWindMain(1.0f);
    zone->AddToManager();

    SpeedTreeWindManager& manager = *GetSpeedTreeWindManager();
    const uint32_t asked = manager.GetTreeWindRequestCount();
    dynamic_array<RendererSceneNode> nodes(kMemTempAlloc);
    dynamic_array<AABB> bounds(kMemTempAlloc);
    auto pass = [&](float time, bool prepare) {
        manager.Update(time);
        renderer->CollectSceneNodes(nodes, bounds);
        if (prepare)
            for (size_t i = 0; i < 2; ++i)
                static_cast<LODTreeInstanceRenderer&>(Of(renderer->GetLODNodes()[i])).PrepareWind();
    };
    // First pass: the phase starts at the wind's own times (0: nobody asked for it before).
    record.phase.times[0] = 50.0f;
    pass(1.0f, true);
    EXPECT_EQ(manager.GetTreeWindRequestCount(), asked + 1) << "once per pass for both LODs";
    EXPECT_EQ(lod.GetCustomProperties(), record.meshSheet);
    EXPECT_TRUE(lod.HasWind());
    EXPECT_EQ(record.preparedNow, LODTreeWindRecord::kPrepared | LODTreeWindRecord::kWindFound);
    EXPECT_EQ(record.phase.times[0], 0.0f);
    const TreeWindSheet billboardAnswer = renderer->GetWindSheet(0, true);
    EXPECT_EQ(billboardAnswer.sheet, record.billboardSheet);
    // Without "_WindQuality" the billboard asks for no record: its properties are cleared.
    bill.SetCustomProperties(record.billboardSheet);
    bill.PrepareWind();
    EXPECT_EQ(bill.GetCustomProperties(), nullptr);
    EXPECT_TRUE(bill.IsWindDisabled());
    EXPECT_EQ(bill.GetWindValue(), 0.0f);
    EXPECT_TRUE(billboardAnswer.windFound);
    EXPECT_EQ(billboardAnswer.windValue, 0.0f);
    EXPECT_EQ(renderer->GetWindSheet(-1, false).sheet, nullptr);
    // Prepared in the pass before: the phase steps on from where it is.
    record.phase.times[0] = 100.0f;
    pass(2.0f, true);
    EXPECT_EQ(record.preparedBefore & LODTreeWindRecord::kPrepared, LODTreeWindRecord::kPrepared);
    EXPECT_EQ(record.phase.times[0], 102.0f);
    // A pass without it, then it again: the phase restarts at the wind's times (2 at 2 s, 3 at
    // 2.5 s, then still while nobody asks), not 102 plus a step.
    pass(2.5f, false);
    pass(3.0f, true);
    EXPECT_EQ(record.phase.times[0], 3.0f);
    EXPECT_EQ(manager.GetTreeWindRequestCount(), asked + 3);
    zone->RemoveFromManager();
}
} // namespace terraintreerenderertests

namespace terraintreerenderertests
{
// Drawing per camera on a 6400 x 20 x 6400 m terrain at (100, 5, 200), a camera at (100, 6, 200)
// looking along +x: tree distance 100, billboard distance 30, cross-fade 10 (meshes closer than 40).
class TreeDrawingTest : public TerrainTreeRendererTest
{
protected:
    void SetUp() override
    {
        TerrainTreeRendererTest::SetUp();
        InitializeIntermediateRenderers();
        data->GetHeightmap().m_Scale = Vector3f(100.0f, 20.0f, 100.0f);
        AddPrototype(MakeMeshTree("Oak", {MakeMaterial("Test/DrawOak", false)}));
        data->GetTreeStore().m_PreparedPrototypes[0].bendFactor = 1.0f;
        cameraObject = MakeObject("Camera");
        camera = Add<Camera>(*cameraObject);
        camera->SetAspect(1.0f);
        camera->SetFar(1000.0f);
        Look(Vector3f(100.0f, 6.0f, 200.0f), 90.0f);
    }
    void TearDown() override
    {
        ClearIntermediateRenderers(*camera);
        renderer.reset();
        CleanupIntermediateRenderers();
        TerrainTreeRendererTest::TearDown();
    }
    void Look(const Vector3f& position, float yawDegrees)
    {
        cameraObject->QueryTransform()->SetPosition(position);
        cameraObject->QueryTransform()->SetRotation(EulerToQuaternion(Vector3f(0.0f, yawDegrees * 0.017453292f, 0.0f)));
        camera->OnTransformChanged();
    }
    // A tree `ahead` metres in front of the camera and `aside` to its left (world +z).
    void AddAhead(float ahead, float aside = 0.0f)
    {
        const Vector3f size = data->GetHeightmap().GetSize();
        AddInstance(0, Vector3f(ahead / size.x, 0.0f, aside / size.z));
    }
    void Render(float d = 100.0f, float b = 30.0f, float x = 10.0f) { renderer->Render(*camera, nullptr, 0, 0, 3, d, b, x); }
    std::vector<int32_t> Near() { return std::vector<int32_t>(renderer->GetNearList().begin(), renderer->GetNearList().end()); }
    std::vector<int32_t> Loose()
    {
        return std::vector<int32_t>(renderer->GetLooseBillboards().begin(), renderer->GetLooseBillboards().end());
    }
    float SquashOf(int32_t instance)
    {
        const RendererSceneNode& node = renderer->GetLegacyNodes()[size_t(renderer->GetNodeIndex()[size_t(instance)])];
        const ShaderPropertySheet* sheet = Of(node).GetCustomProperties();
        const int32_t offset = sheet->FindFloat(terrainids::kSquashAmount.index);
        return offset >= 0 ? *sheet->GetFloatAt(offset) : -1.0f;
    }

    GameObject* cameraObject = nullptr;
    Camera* camera = nullptr;
};

TEST_F(TreeDrawingTest, MeshesNearBillboardsFarNothingBeyondTheTreeDistance)
{
    AddAhead(10.0f);   // 0: mesh, full
    AddAhead(39.0f);   // 1: mesh, fading
    AddAhead(40.0f);   // 2: exactly at S + F: a billboard
    AddAhead(60.0f);   // 3: billboard
    AddAhead(150.0f);  // 4: beyond the tree distance
    AddAhead(-60.0f);  // 5: behind the camera: not drawn
    Build();
    Render();
    EXPECT_EQ(renderer->GetBillboardStart(), 30.0f);
    EXPECT_EQ(renderer->GetCrossFade(), 10.0f);
    EXPECT_EQ(Near(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(Loose(), (std::vector<int32_t>{3, 2})) << "far to near";
    EXPECT_EQ(renderer->GetLooseBillboardMeshes().size(), 1u);
    EXPECT_EQ(renderer->GetLooseBillboardMeshes()[0]->GetVertexCount(), 8u);
    EXPECT_EQ(GetIntermediateRenderers(camera).GetCount(), 1u) << "the loose billboards' mesh";
    EXPECT_EQ(renderer->GetCurrentLayer(), 3);

    // Fades: c = 1 at 10 m; at 39 m q = 0.1, c = 0.028, squash c + (1 - c) 0.04.
    EXPECT_FLOAT_EQ(SquashOf(0), 1.0f);
    EXPECT_NEAR(SquashOf(1), 0.028f + 0.972f * 0.04f, 1e-5f);
    const RendererSceneNode& full = renderer->GetLegacyNodes()[0];
    const RendererSceneNode& fading = renderer->GetLegacyNodes()[1];
    EXPECT_EQ(Of(full).GetShadowCastingBits(), 1u);
    EXPECT_TRUE(Of(full).GetReceiveShadows());
    EXPECT_EQ(full.flags >> kSceneNodeShadowShift, 1u);
    EXPECT_EQ(Of(fading).GetShadowCastingBits(), 0u);
    EXPECT_FALSE(Of(fading).GetReceiveShadows());
    EXPECT_EQ(fading.flags >> kSceneNodeShadowShift, 0u);
    EXPECT_EQ(fading.layer, 3u);
    // The billboard camera's distance value is the squared tree distance.
    const ShaderPropertySheet& billboard = renderer->GetBillboardProperties();
    const int32_t at = billboard.FindVector(terrainids::kTreeBillboardDistances.index);
    ASSERT_GE(at, 0);
    EXPECT_EQ(billboard.GetFloatAt(at)[0], 10000.0f);
    // Only the near trees' nodes take part in culling.
    dynamic_array<RendererSceneNode> nodes(kMemTempAlloc);
    dynamic_array<AABB> bounds(kMemTempAlloc);
    renderer->CollectSceneNodes(nodes, bounds);
    EXPECT_EQ(nodes.size(), 2u);
}

TEST_F(TreeDrawingTest, BillboardStartAndCrossFadeRules)
{
    AddAhead(10.0f);
    AddAhead(70.0f);
    Build();
    struct Case
    {
        float d, b, x, start, fade;
        size_t near, loose;
    } cases[] = {
        {100.0f, 150.0f, 10.0f, 100.0f, 0.0f, 2, 0}, // billboards beyond the trees: all meshes
        {100.0f, 30.0f, -1.0f, 30.0f, 0.0f, 1, 1},   // no cross-fade
        {100.0f, 30.0f, 500.0f, 30.0f, 70.0f, 2, 0}, // cut to D - S
    };
    for (const Case& c : cases)
    {
        Render(c.d, c.b, c.x);
        EXPECT_EQ(renderer->GetBillboardStart(), c.start) << c.b;
        EXPECT_EQ(renderer->GetCrossFade(), c.fade) << c.x;
        EXPECT_EQ(renderer->GetNearList().size(), c.near) << c.x;
        EXPECT_EQ(renderer->GetLooseBillboards().size(), c.loose) << c.x;
    }
    // With billboards beyond the trees every mesh is at full fade.
    Render(100.0f, 150.0f, 10.0f);
    EXPECT_FLOAT_EQ(SquashOf(1), 1.0f);
}

// A far leaf is drawn whole from one mesh; from bucket 0 (camera at lower x, higher z) its trees
// are ordered by ascending -x + z: larger x - z first. Leaving the view drops the mesh.
TEST_F(TreeDrawingTest, FarLeavesDrawWholeInBucketOrder)
{
    AddAhead(200.0f, -10.0f); // x - z: 210 (over the terrain's size)
    AddAhead(210.0f, -40.0f); // 250
    AddAhead(205.0f, 10.0f);  // 195
    Build();
    ASSERT_NE(renderer->GetSpatialTree(), nullptr);
    // Camera at the terrain's corner side: x 150 west of the trees, z 60 north of them.
    Look(Vector3f(150.0f, 6.0f, 260.0f), 135.0f);
    Render(400.0f, 30.0f, 10.0f);
    ASSERT_EQ(renderer->GetVisibleLeaves().size(), 1u);
    const TreeSpatialNode* leaf = renderer->GetVisibleLeaves()[0];
    EXPECT_EQ(leaf->currentBucket, 0);
    ASSERT_NE(leaf->billboardMesh, nullptr);
    EXPECT_EQ(leaf->billboardMesh->GetVertexCount(), 12u);
    dynamic_array<int32_t> tris(kMemTempAlloc);
    leaf->billboardMesh->GetTriangles(tris, 0);
    ASSERT_EQ(tris.size(), 18u);
    EXPECT_EQ(tris[0], 4) << "tree 1 first";
    EXPECT_EQ(tris[6], 0);
    EXPECT_EQ(tris[12], 8);
    EXPECT_TRUE(renderer->GetNearList().empty());
    EXPECT_TRUE(renderer->GetLooseBillboards().empty());

    // Turned away: the leaf leaves the list and its mesh goes.
    Look(Vector3f(150.0f, 6.0f, 260.0f), -45.0f);
    Render(400.0f, 30.0f, 10.0f);
    EXPECT_TRUE(renderer->GetVisibleLeaves().empty());
    EXPECT_EQ(renderer->GetSpatialTree()->billboardMesh, nullptr);
}
} // namespace terraintreerenderertests

namespace terraintreerenderertests
{
// The tree lighting arrays: the first four lights (direction against the light's forward axis,
// w 0; the final colour); with none, both arrays are zero.
TEST_F(TreeDrawingTest, TheFirstFourLightsReachTheTreeLightingArrays)
{
    AddAhead(10.0f);
    Build();
    GlobalShaderState::Create();
    ShaderPropertySheet& global = *GlobalShaderState::GetProperties();
    TreeLight lights[5];
    for (int i = 0; i < 5; ++i)
        lights[i] = {Vector3f(0.0f, float(-1 - i), 0.0f), ColorRGBAf(0.1f * float(i + 1), 0.0f, 0.0f, 1.0f)};
    renderer->Render(*camera, lights, 5, 0, 3, 100.0f, 30.0f, 10.0f);
    const int32_t directions = global.FindVector(terrainids::kTerrainTreeLightDirections.index);
    const int32_t colors = global.FindVector(terrainids::kTerrainTreeLightColors.index);
    ASSERT_GE(directions, 0);
    ASSERT_GE(colors, 0);
    const float* d = global.GetFloatAt(directions);
    const float* c = global.GetFloatAt(colors);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(d[i * 4 + 1], float(1 + i)) << i;
        EXPECT_EQ(d[i * 4 + 3], 0.0f) << i;
        EXPECT_FLOAT_EQ(c[i * 4], 0.1f * float(i + 1)) << i;
    }
    const int32_t index = global.FindPropertyIndex(terrainids::kTerrainTreeLightDirections.index, kShaderPropVector);
    EXPECT_EQ(global.GetArraySize(index), 4) << "the fifth light is left out";

    renderer->Render(*camera, nullptr, 0, 0, 3, 100.0f, 30.0f, 10.0f);
    d = global.GetFloatAt(global.FindVector(terrainids::kTerrainTreeLightDirections.index));
    c = global.GetFloatAt(global.FindVector(terrainids::kTerrainTreeLightColors.index));
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(d[i], 0.0f) << i;
        EXPECT_EQ(c[i], 0.0f) << i;
    }
    renderer.reset();
    GlobalShaderState::Destroy();
}
} // namespace terraintreerenderertests
