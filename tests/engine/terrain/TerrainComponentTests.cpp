// The terrain component and the terrain manager on the object model: defaults, the version-3
// stored form in every reader with its key order, non-finite scene values, registration with the
// data's users, per-camera entries, change flags, lightmap placements, and the manager's height
// sampling, lightmap shifting, neighbour warnings and per-camera culling into patch renderers.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/object/GameManager.h"
#include "engine/terrain/trees/TreeInstanceRenderers.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"
#include "engine/terrain/Terrain.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/trees/TerrainTreeRenderer.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/lod/LODGroupManager.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/terrain/TerrainManager.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/terrain/TerrainRenderer.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace terraincomponenttests
{
Terrain* MakeTerrain()
{
    return static_cast<Terrain*>(Object::Produce(&TypeStorage::Terrain, 0, kMemBaseObject, kCreateObjectDefault));
}

TerrainData* MakeData(int levels, float size, float height)
{
    TerrainData* d =
        static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
    d->Reset();
    Heightmap& h = d->GetHeightmap();
    h.m_Levels = levels;
    h.m_Heights.clear_dealloc();
    h.EnsureResolution();
    h.m_Scale = Vector3f(size / float(h.m_Width - 1), height, size / float(h.m_Height - 1));
    for (int x = 0; x < h.m_Width; ++x)
        for (int z = 0; z < h.m_Height; ++z)
            h.SetSample(x, z, int16_t(12000 + 9000 * std::sin(x * 0.4) * std::cos(z * 0.3)));
    h.RefreshPatches(0, 0, h.m_Width, h.m_Height);
    return d;
}

dynamic_array<uint8_t> Write(Terrain& t)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer write(0);
    write.GetCachedWriter().InitWrite(cacher);
    t.Transfer(write);
    write.GetCachedWriter().CompleteWriting();
    return buffer;
}

void Read(dynamic_array<uint8_t>& buffer, Terrain& t)
{
    MemoryCacheReader cacher(buffer);
    BinaryReadTransfer read(0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    t.Transfer(read);
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    read.GetCachedReader().End();
}

// A terrain on a game object, registered as the behaviour manager would.
struct Scene
{
    GameObject* go = nullptr;
    Terrain* terrain = nullptr;
    std::vector<int32_t> ids;
    Scene(TerrainData* data, const Vector3f& position, const char* name = "Terrain")
    {
        go = terraintestsupport::MakeGameObject(name);
        go->QueryComponent<Transform>()->SetPosition(position);
        terrain = MakeTerrain();
        go->AddComponentInternal(terrain);
        terrain->SetTerrainData(data != nullptr ? data->GetInstanceID() : 0);
        terrain->AddToManager();
        ids.push_back(go->GetInstanceID());
    }
    ~Scene()
    {
        if (terrain->IsRegistered())
            terrain->RemoveFromManager();
        terraintestsupport::DestroyObjects(ids);
    }
};

class ManagerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeTerrainManager();
        if (GetQuadTreeNodeRendererPool() == nullptr)
        {
            terrainmodule_detail::CreateNodeRendererPool(nullptr);
            ownPool = true;
        }
        ClearLogOnceMessages();
    }
    void TearDown() override
    {
        ClearGlobalIntermediateRenderers();
        for (Camera* c : cameras)
            ClearIntermediateRenderers(*c);
        terraintestsupport::DestroyObjects(objects);
        CleanupTerrainManager();
        if (ownPool)
            terrainmodule_detail::DestroyNodeRendererPool(nullptr);
    }
    Camera* MakeCamera(const Vector3f& position)
    {
        GameObject* go = terraintestsupport::MakeGameObject("Camera");
        go->QueryComponent<Transform>()->SetPosition(position);
        Camera* camera =
            static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        go->AddComponentInternal(camera);
        camera->SetPixelRect(Rectf(0, 0, 400, 300));
        objects.push_back(go->GetInstanceID());
        cameras.push_back(camera);
        return camera;
    }
    std::vector<int32_t> objects;
    std::vector<Camera*> cameras;
    bool ownPool = false;
};
} // namespace terraincomponenttests

using namespace terraincomponenttests;

TEST(TerrainComponentTest, DefaultsAndTheVersionThreeFormInKeyOrderThroughEveryReader)
{
    Terrain* t = MakeTerrain();
    EXPECT_FLOAT_EQ(t->m_HeightmapPixelError, 5.0f);
    EXPECT_FLOAT_EQ(t->m_SplatMapDistance, 1000.0f);
    EXPECT_FLOAT_EQ(t->m_TreeDistance, 5000.0f);
    EXPECT_EQ(t->m_TreeMaximumFullLODCount, 50);
    EXPECT_EQ(t->m_ReflectionProbeUsage, 1);
    EXPECT_EQ(t->m_LightmapIndex, 0xFFFF);
    EXPECT_EQ(t->m_DrawFlags, 7);
    EXPECT_EQ(t->m_LegacySpecular.r, 127);
    EXPECT_FLOAT_EQ(t->m_LegacyShininess, 0.078125f);

    t->m_TreeDistance = 321.0f;
    t->m_HeightmapMaximumLOD = 2;
    t->m_DrawTreesAndFoliage = false;
    t->m_MaterialType = 2;
    t->m_LegacySpecular = ColorRGBA32(1, 2, 3, 4);
    t->m_LightmapIndex = 7;
    t->m_LightmapTilingOffsetDynamic[2] = 0.25f;
    t->m_ChunkDynamicUVST[3] = 0.5f;
    t->m_BakeLightProbesForTrees = false;
    dynamic_array<uint8_t> image = Write(*t);
    Terrain* back = MakeTerrain();
    Read(image, *back);
    EXPECT_FLOAT_EQ(back->m_TreeDistance, 321.0f);
    EXPECT_EQ(back->m_HeightmapMaximumLOD, 2);
    EXPECT_FALSE(back->m_DrawTreesAndFoliage);
    EXPECT_EQ(back->m_MaterialType, 2);
    EXPECT_EQ(back->m_LegacySpecular.b, 3);
    EXPECT_EQ(back->m_LightmapIndex, 7);
    EXPECT_FLOAT_EQ(back->m_LightmapTilingOffsetDynamic[2], 0.25f);
    EXPECT_FLOAT_EQ(back->m_ChunkDynamicUVST[3], 0.5f);
    EXPECT_FALSE(back->m_BakeLightProbesForTrees);

    TypeTree tree;
    TypeTreeBuildTransfer build(0, tree, t, int32_t(sizeof(Terrain)));
    build.BeginTransfer("Base", "Terrain", nullptr, 0);
    t->Transfer(build);
    build.EndTransfer();
    const char* const keys[] = {"m_TerrainData",          "m_TreeDistance",          "m_TreeBillboardDistance",
                                "m_TreeCrossFadeLength",   "m_TreeMaximumFullLODCount", "m_DetailObjectDistance",
                                "m_DetailObjectDensity",   "m_HeightmapPixelError",   "m_SplatMapDistance",
                                "m_HeightmapMaximumLOD",   "m_CastShadows",           "m_DrawHeightmap",
                                "m_DrawTreesAndFoliage",   "m_ReflectionProbeUsage",  "m_MaterialType",
                                "m_LegacySpecular",        "m_LegacyShininess",       "m_MaterialTemplate",
                                "m_LightmapIndex",         "m_LightmapIndexDynamic",  "m_LightmapTilingOffset",
                                "m_LightmapTilingOffsetDynamic", "m_BakeLightProbesForTrees", "m_DynamicUVST",
                                "m_ChunkDynamicUVST"};
    std::vector<std::string> names;
    const TypeTreeIterator root = tree.Root();
    EXPECT_EQ(root.GetNode().m_Version, 3);
    for (TypeTreeIterator c = root.Children(); !c.IsNull(); c = c.Next())
        names.push_back(c.Name());
    ASSERT_GE(names.size(), size_t(25));
    const std::vector<std::string> tail(names.end() - 25, names.end());
    for (size_t i = 0; i < 25; ++i)
        EXPECT_EQ(tail[i], keys[i]);

    Terrain* byTree = MakeTerrain();
    MemoryCacheReader cacher(image);
    TypeTreeReadTransfer read;
    read.InitRead(tree.Root(), 0, image.size(), 0);
    read.GetCachedReader().InitRead(cacher, 0, image.size());
    read.BeginTransfer("Base", "Terrain", nullptr, 0);
    byTree->Transfer(read);
    read.EndTransfer();
    read.GetCachedReader().End();
    EXPECT_FLOAT_EQ(byTree->m_TreeDistance, 321.0f);
    EXPECT_EQ(byTree->m_LegacySpecular.a, 4);
    EXPECT_EQ(byTree->m_MaterialType, 2);
    DeleteObject(t);
    DeleteObject(back);
    DeleteObject(byTree);
}

TEST(TerrainComponentTest, NonFiniteSceneValuesTakeTheirDefaultsWithAWarning)
{
    terraintestsupport::LogCapture log;
    Terrain* t = MakeTerrain();
    t->m_HeightmapPixelError = std::numeric_limits<float>::quiet_NaN();
    t->m_SplatMapDistance = std::numeric_limits<float>::infinity();
    t->m_DetailObjectDensity = 0.5f;
    dynamic_array<uint8_t> image = Write(*t);
    Terrain* back = MakeTerrain();
    Read(image, *back);
    EXPECT_FLOAT_EQ(back->m_HeightmapPixelError, 5.0f);
    EXPECT_FLOAT_EQ(back->m_SplatMapDistance, 1000.0f);
    EXPECT_FLOAT_EQ(back->m_DetailObjectDensity, 0.5f);
    const std::vector<std::string> messages = log.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("m_HeightmapPixelError"), std::string::npos);
    EXPECT_NE(messages[1].find("m_SplatMapDistance"), std::string::npos);
    DeleteObject(t);
    DeleteObject(back);
}

TEST_F(ManagerFixture, RegistrationUsersEntriesChangeFlagsAndLightmapPlacements)
{
    TerrainManager& manager = *GetTerrainManager();
    EXPECT_EQ(GetITerrainManager(), &manager);
    EXPECT_EQ(manager.GetFirstTerrain(), nullptr);
    TerrainData* data = MakeData(1, 64.0f, 10.0f);
    objects.push_back(data->GetInstanceID());
    {
        Scene a(data, Vector3f(0, 0, 0));
        EXPECT_EQ(manager.GetFirstTerrain(), a.terrain);
        manager.AddTerrain(a.terrain);
        EXPECT_EQ(manager.GetTerrainList().size(), 1u) << "added once";
        ASSERT_EQ(data->GetUsers().size(), 1u);
        EXPECT_EQ(data->GetUsers()[0], a.go->GetInstanceID());
        EXPECT_NE(a.terrain->GetSplatMaterials(), nullptr);

        Camera* camera = MakeCamera(Vector3f(5, 50, 5));
        TerrainCameraRenderers* entry = a.terrain->GetCameraRenderers(camera, true);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(a.terrain->GetCameraRenderers(camera, false), entry);
        // The entry owns a tree renderer, empty while the data has no usable tree prototype.
        ASSERT_NE(entry->treeRenderer, nullptr);
        EXPECT_EQ(entry->treeRenderer->GetDatabase(), nullptr);
        camera->SetCullingMask(0);
        EXPECT_EQ(a.terrain->GetCameraRenderers(camera, false), nullptr) << "layer not seen";
        camera->SetCullingMask(0xFFFFFFFFu);

        // Change flags: 4 and 1 are kept until applied, 8 clears every entry at once.
        a.terrain->HandleTerrainChanged(kTerrainChangedDelayedHeightmapUpdate | kTerrainChangedHeightmap);
        EXPECT_EQ(a.terrain->GetPendingChanges(), 5);
        a.terrain->ApplyPendingChanges();
        EXPECT_EQ(a.terrain->GetPendingChanges(), 0);
        EXPECT_EQ(a.terrain->GetCameraEntries().size(), 1u);
        data->NotifyUsers(kTerrainChangedFlushEverythingImmediately);
        EXPECT_TRUE(a.terrain->GetCameraEntries().empty());

        // Real-time placement composes the dynamic scale/offset.
        const float st[4] = {2, 4, 0.5f, 0.25f};
        a.terrain->m_DynamicUVST[0] = 0.5f;
        a.terrain->m_DynamicUVST[2] = 0.1f;
        a.terrain->SetLightmapST(st, 1);
        float effective[4];
        a.terrain->GetEffectiveLightmapST(1, effective);
        EXPECT_FLOAT_EQ(effective[0], 1.0f);
        EXPECT_FLOAT_EQ(effective[1], 4.0f);
        EXPECT_FLOAT_EQ(effective[2], 0.5f + 2.0f * 0.1f);
        EXPECT_FLOAT_EQ(effective[3], 0.25f);

        // Shifting: first index 2, offset 3 turns 1 into 1, 2 into 5, and leaves 0xFFFE alone.
        const uint16_t cases[3][2] = {{1, 1}, {2, 5}, {0xFFFE, 0xFFFE}};
        for (const auto& c : cases)
        {
            a.terrain->SetLightmapIndices(uint32_t(c[0]) | (uint32_t(c[0]) << 16));
            manager.ShiftLightmapIndices(2, 3, 2, 3);
            EXPECT_EQ(a.terrain->m_LightmapIndex, c[1]);
            EXPECT_EQ(a.terrain->m_LightmapIndexDynamic, c[1]);
        }
        manager.ResetLightmaps();
        EXPECT_EQ(a.terrain->GetLightmapIndices(), 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(a.terrain->m_LightmapTilingOffsetDynamic[0], 1.0f);

        const AABB bounds = a.terrain->GetWorldBounds();
        EXPECT_NEAR(bounds.center.x, 32.0f, 1e-3f);
        EXPECT_NEAR(bounds.extent.z, 32.0f, 1e-3f);
    }
    EXPECT_EQ(manager.GetFirstTerrain(), nullptr);
    EXPECT_TRUE(data->GetUsers().empty());
}

TEST_F(ManagerFixture, SampleHeightOnEdgesOutsideAndOnDegenerateData)
{
    TerrainManager& manager = *GetTerrainManager();
    TerrainData* data = MakeData(0, 16.0f, 100.0f);
    objects.push_back(data->GetInstanceID());
    const Vector3f p(10, 2, -4);
    float h = 0.0f;
    ASSERT_TRUE(manager.SampleHeight(data, p, Vector3f(10 + 16, 0, -4 + 8), h)) << "u = 1";
    EXPECT_NEAR(h, 2.0f + data->GetHeightmap().InterpolateHeight(1.0f, 0.5f), 1e-4f);
    EXPECT_TRUE(manager.SampleHeight(data, p, Vector3f(10, 0, -4 + 16), h)) << "v = 1";
    EXPECT_FALSE(manager.SampleHeight(data, p, Vector3f(10 + 16.01f, 0, 0), h));
    EXPECT_FALSE(manager.SampleHeight(data, p, Vector3f(9.99f, 0, 0), h));
    EXPECT_FALSE(manager.SampleHeight(data, p, Vector3f(std::nanf(""), 0, 0), h)) << "NaN position";
    EXPECT_FALSE(manager.SampleHeight(nullptr, p, p, h));
    Scene s(data, p);
    EXPECT_FALSE(manager.SampleHeight(s.go, p, p, h)) << "not a terrain data";
    EXPECT_TRUE(manager.SampleHeightAt(s.go->GetInstanceID(), Vector3f(12, 0, 0), h));
    EXPECT_TRUE(manager.SampleHeightAt(s.terrain->GetInstanceID(), Vector3f(12, 0, 0), h));
    EXPECT_FALSE(manager.SampleHeightAt(data->GetInstanceID(), Vector3f(12, 0, 0), h));
    data->GetHeightmap().m_Scale.x = 0.0f;
    EXPECT_FALSE(manager.SampleHeight(data, p, Vector3f(10, 0, 0), h)) << "zero extent";
}

// A renderer anchored on a terrain's game object chooses reflection probes by the whole
// terrain's world bounds, none forced; a game object without a terrain is no terrain anchor.
TEST_F(ManagerFixture, ProbeAnchorOfATerrainIsItsWorldBounds)
{
    TerrainData* data = MakeData(1, 32.0f, 50.0f);
    objects.push_back(data->GetInstanceID());
    Scene s(data, Vector3f(100, 5, -20));
    ITerrainManager& manager = *GetITerrainManager();
    float c[3] = {0, 0, 0}, e[3] = {0, 0, 0};
    int32_t index = 9, importance = 9;
    ASSERT_TRUE(manager.ResolveProbeAnchor(*s.go, c, e, index, importance));
    const AABB b = s.terrain->GetWorldBounds();
    EXPECT_EQ(Vector3f(c[0], c[1], c[2]), b.center);
    EXPECT_EQ(Vector3f(e[0], e[1], e[2]), b.extent);
    EXPECT_NEAR(b.center.x, 116.0f, 1e-4f) << "the terrain's middle";
    EXPECT_NEAR(b.extent.z, 16.0f, 1e-4f);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(importance, -1);
    GameObject* plain = terraintestsupport::MakeGameObject("Plain");
    objects.push_back(plain->GetInstanceID());
    index = 9;
    EXPECT_FALSE(manager.ResolveProbeAnchor(*plain, c, e, index, importance));
    EXPECT_EQ(index, 9) << "nothing written";
}

TEST_F(ManagerFixture, CullingDrawsRegisteredTerrainsIntoTheCameraListAndWarnsOnceAboutMismatchedNeighbours)
{
    terraintestsupport::LogCapture log;
    TerrainData* fine = MakeData(2, 64.0f, 20.0f);
    TerrainData* coarse = MakeData(1, 64.0f, 20.0f);
    objects.push_back(fine->GetInstanceID());
    objects.push_back(coarse->GetInstanceID());
    Scene a(fine, Vector3f(0, 0, 0), "A");
    Scene b(fine, Vector3f(64, 0, 0), "B");
    Scene c(coarse, Vector3f(0, 0, 64), "C");
    a.terrain->m_Neighbours[1] = b.terrain->GetInstanceID(); // right
    a.terrain->m_Neighbours[3] = c.terrain->GetInstanceID(); // top
    b.terrain->m_Neighbours[0] = a.terrain->GetInstanceID();
    Camera* camera = MakeCamera(Vector3f(60, 30, 10));
    CullingParameters parameters;
    parameters.cullingMask = 0xFFFFFFFFu;
    parameters.pixelHeight = 600;
    for (int frame = 0; frame < 3; ++frame)
    {
        ClearIntermediateRenderers(*camera);
        GetTerrainManager()->CullAllTerrains(*camera, parameters);
    }
    TerrainCameraRenderers* ea = a.terrain->GetCameraRenderers(camera, false);
    TerrainCameraRenderers* eb = b.terrain->GetCameraRenderers(camera, false);
    ASSERT_NE(ea, nullptr);
    ASSERT_NE(eb, nullptr);
    EXPECT_EQ(ea->terrainRenderer->GetNeighbourRenderer(TerrainRenderer::kRight), eb->terrainRenderer);
    EXPECT_EQ(eb->terrainRenderer->GetNeighbourRenderer(TerrainRenderer::kLeft), ea->terrainRenderer);
    EXPECT_EQ(ea->terrainRenderer->GetNeighbourRenderer(TerrainRenderer::kTop), nullptr) << "other resolution";
    int warnings = 0;
    for (const std::string& m : log.Messages())
        warnings += m == "Top neighbor of the terrain has a different heightmap resolution. Stop neighboring.";
    EXPECT_EQ(warnings, 1);
    // Every drawn patch of the three terrains is a renderer in the camera's own list.
    uint32_t drawn = 0;
    for (Scene* s : {&a, &b, &c})
    {
        TerrainRenderer& r = *s->terrain->GetCameraRenderers(camera, false)->terrainRenderer;
        std::vector<TerrainPatchNode*> stack{r.GetRoot()};
        while (!stack.empty())
        {
            TerrainPatchNode* n = stack.back();
            stack.pop_back();
            if (n->state == kPatchDrawn)
                ++drawn;
            else if (n->state == kPatchSplit)
                for (int k = 0; k < 4; ++k)
                    stack.push_back(r.GetNode(n->x * 2 + (k & 1), n->z * 2 + (k >> 1), n->level - 1));
        }
    }
    EXPECT_GT(drawn, 3u) << "the near terrains split";
    // Without splat materials resolved there are no pass materials: near patches add nothing,
    // far patches one base-map renderer each; the list holds at most one per drawn patch.
    EXPECT_LE(GetIntermediateRenderers(camera).GetCount(), drawn);
    // A moved terrain drops its entries and makes new ones.
    ea->terrainRenderer->m_ReflectionProbeAnchor = 77; // a mark the new renderer does not carry
    a.go->QueryComponent<Transform>()->SetPosition(Vector3f(0, 1, 0));
    GetTerrainManager()->CullAllTerrains(*camera, parameters);
    ASSERT_NE(a.terrain->GetCameraRenderers(camera, false), nullptr);
    EXPECT_EQ(a.terrain->GetCameraRenderers(camera, false)->terrainRenderer->m_ReflectionProbeAnchor, 0);
    EXPECT_EQ(a.terrain->GetCameraRenderers(camera, false)->terrainRenderer->GetPosition().y, 1.0f);
}

TEST_F(ManagerFixture, PatchMeshesOfTheFinestLevelXFastestAndNamedAfterTheData)
{
    TerrainData* data = MakeData(2, 64.0f, 20.0f);
    data->SetName("Hills");
    objects.push_back(data->GetInstanceID());
    dynamic_array<Mesh*> meshes(kMemTempAlloc);
    ASSERT_TRUE(GetTerrainManager()->CreatePatchMeshes(data, Vector3f(0, 0, 0), meshes));
    ASSERT_EQ(meshes.size(), 16u);
    EXPECT_STREQ(meshes[0]->GetName(), "Hills[0][0]");
    EXPECT_STREQ(meshes[1]->GetName(), "Hills[1][0]");
    EXPECT_STREQ(meshes[4]->GetName(), "Hills[0][1]");
    EXPECT_EQ(meshes[5]->GetVertexCount(), 289);
    for (Mesh* m : meshes)
        DeleteObject(m);
    EXPECT_FALSE(GetTerrainManager()->CreatePatchMeshes(nullptr, Vector3f(0, 0, 0), meshes));
}

// A camera's culling takes the near mesh trees of the terrains it drew as list 3 (another camera
// gets none), and the LOD selection finds each tree renderer's LOD group manager.
TEST_F(ManagerFixture, NearTreesJoinTheCullingOfTheCameraThatDrewThem)
{
    TerrainData* data = MakeData(2, 64.0f, 20.0f);
    objects.push_back(data->GetInstanceID());
    Mesh* mesh = terraintestsupport::MakeBoundsMesh(Vector3f(-1, 0, -1), Vector3f(1, 6, 1));
    objects.push_back(mesh->GetInstanceID());
    Material* material = Material::CreateMaterial(nullptr, 0);
    objects.push_back(material->GetInstanceID());
    TreeDatabase& trees = data->GetTreeStore();
    TreeDatabase::Prototype p;
    p.kind = TreeDatabase::Prototype::kMeshTree;
    p.mesh = PPtr<Mesh>(mesh);
    p.materials.push_back(material);
    p.bounds = AABB(Vector3f(0, 3, 0), Vector3f(1, 3, 1));
    trees.m_PreparedPrototypes.push_back(std::move(p));
    for (float x : {0.5f, 0.55f, 0.95f})
    {
        TreeInstance t;
        t.position = Vector3f(x, 0.0f, 0.5f);
        t.widthScale = t.heightScale = 1.0f;
        trees.m_TreeInstances.push_back(t);
    }
    Scene a(data, Vector3f(0, 0, 0), "Forest");
    a.terrain->m_TreeDistance = 200.0f;
    a.terrain->m_TreeBillboardDistance = 10.0f;
    a.terrain->m_TreeCrossFadeLength = 0.0f;
    Camera* camera = MakeCamera(Vector3f(32, 10, 32));
    Camera* other = MakeCamera(Vector3f(32, 10, 32));
    CullingParameters parameters;
    parameters.cullingMask = 0xFFFFFFFFu;
    parameters.pixelHeight = 300;
    GetTerrainManager()->CullAllTerrains(*camera, parameters);
    TerrainCameraRenderers* entry = a.terrain->GetCameraRenderers(camera, false);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->treeRenderer, nullptr);
    ASSERT_NE(entry->treeRenderer->GetDatabase(), nullptr);

    ASSERT_NE(GetCameraRenderingHooks().fillTerrainRendererList, nullptr);
    CullingParameters culled;
    GetCameraRenderingHooks().fillTerrainRendererList(*camera, culled);
    ASSERT_EQ(culled.lists[3].count, 2u) << "the two trees within 10 m";
    EXPECT_EQ(culled.lists[3].nodes[0].renderer, entry->treeRenderer->GetLegacyNodes()[0].renderer);
    EXPECT_EQ(culled.lists[3].nodes[1].renderer, entry->treeRenderer->GetLegacyNodes()[1].renderer);
    EXPECT_NE(culled.lists[3].visibility, nullptr);
    CullingParameters elsewhere;
    GetCameraRenderingHooks().fillTerrainRendererList(*other, elsewhere);
    EXPECT_EQ(elsewhere.lists[3].count, 0u);

    dynamic_array<LODGroupManager*> managers(kMemTempAlloc);
    CollectLODGroupManagers(camera, managers, false);
    const int32_t id = entry->treeRenderer->GetLODGroupManager().GetID();
    ASSERT_LT(size_t(id), managers.size());
    EXPECT_EQ(managers[size_t(id)], &entry->treeRenderer->GetLODGroupManager());

    // The render settings' sun is the trees' first light.
    CameraRenderingHooks& hooks = GetCameraRenderingHooks();
    const CameraRenderingHooks saved = hooks;
    hooks.renderSettingsSun = [](ColorRGBAf& color, Vector3f& direction) {
        color = ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f);
        direction = Vector3f(0.0f, -1.0f, 0.0f);
        return true;
    };
    GlobalShaderState::Create();
    GetTerrainManager()->CullAllTerrains(*camera, parameters);
    ShaderPropertySheet& global = *GlobalShaderState::GetProperties();
    const float* d = global.GetFloatAt(global.FindVector(terrainids::kTerrainTreeLightDirections.index));
    const float* c = global.GetFloatAt(global.FindVector(terrainids::kTerrainTreeLightColors.index));
    EXPECT_EQ(d[1], 1.0f) << "against the sun's forward axis";
    EXPECT_EQ(c[1], 0.5f);
    EXPECT_EQ(c[4], 0.0f) << "no second light";
    GlobalShaderState::Destroy();
    hooks = saved;
    trees.m_PreparedPrototypes.clear();
}

namespace terraincomponenttests
{
// A terrain data with one mesh-tree prototype (its kind given) and trees at these x, in a row.
TerrainData* MakeForest(std::vector<int32_t>& objects, TreeDatabase::Prototype::Kind kind, std::vector<float> xs)
{
    TerrainData* data = MakeData(2, 64.0f, 20.0f);
    objects.push_back(data->GetInstanceID());
    Mesh* mesh = terraintestsupport::MakeBoundsMesh(Vector3f(-1, 0, -1), Vector3f(1, 6, 1));
    objects.push_back(mesh->GetInstanceID());
    Material* material = Material::CreateMaterial(nullptr, 0);
    objects.push_back(material->GetInstanceID());
    TreeDatabase& trees = data->GetTreeStore();
    TreeDatabase::Prototype p;
    p.kind = kind;
    p.mesh = PPtr<Mesh>(mesh);
    p.materials.push_back(material);
    p.bounds = AABB(Vector3f(0, 3, 0), Vector3f(1, 3, 1));
    trees.m_PreparedPrototypes.push_back(std::move(p));
    for (float x : xs)
    {
        TreeInstance t;
        t.position = Vector3f(x, 0.0f, 0.5f);
        t.widthScale = t.heightScale = 1.0f;
        trees.m_TreeInstances.push_back(t);
    }
    return data;
}

// Stand-ins for the lighting module's probe asset: one set of two probes at 20 under one key.
struct ProbeStandIn
{
    static Hash128 Key() { return Hash128(uint64_t(0x7007), uint64_t(0x8008)); }
    static LightProbes* Resolve(int32_t id)
    {
        static int storage = 0;
        return id == 4242 ? reinterpret_cast<LightProbes*>(&storage) : nullptr;
    }
    static void Range(const LightProbes&, const Hash128& key, int32_t& first, int32_t& count)
    {
        first = key == Key() ? 20 : -1;
        count = key == Key() ? 2 : 0;
    }
};
} // namespace terraincomponenttests

// The trees' light-probe range comes from the lighting data: the probe set baked under the
// terrain's instance hash, unless the terrain does not bake probes for its trees or there are no
// light probes; instances past the set's count keep no explicit probe.
TEST_F(ManagerFixture, TreesTakeTheLightProbesBakedForTheirTerrain)
{
    TerrainData* data = MakeForest(objects, TreeDatabase::Prototype::kMeshTree, {0.5f, 0.52f, 0.54f});
    Scene a(data, Vector3f(0, 0, 0), "Forest");
    a.terrain->m_TreeDistance = 200.0f;
    a.terrain->m_TreeBillboardDistance = 100.0f;
    Camera* camera = MakeCamera(Vector3f(32, 10, 32));
    CullingParameters parameters;
    parameters.cullingMask = 0xFFFFFFFFu;
    parameters.pixelHeight = 300;

    LightmapSettingsHooks& hooks = GetLightmapSettingsHooks();
    const LightmapSettingsHooks saved = hooks;
    hooks.resolveLightProbes = &ProbeStandIn::Resolve;
    hooks.nonTetrahedralizedProbeSet = &ProbeStandIn::Range;
    LightmapSettings* settings = static_cast<LightmapSettings*>(
        Object::Produce(&TypeStorage::LightmapSettings, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(settings, nullptr);
    settings->Reset();
    SetManagerPtr(kLightmapSettingsSlot, settings);
    EnlightenRendererInformation info;
    info.renderer = a.terrain->GetInstanceID();
    info.instanceHash = ProbeStandIn::Key();
    settings->GetEnlightenSceneMapping().m_Renderers.push_back(info);
    settings->GetEnlightenSceneMapping().RebuildRendererMap();

    auto probes = [&] {
        TerrainCameraRenderers* entry = a.terrain->GetCameraRenderers(camera, false);
        std::vector<int32_t> out;
        for (const RendererSceneNode& n : entry->treeRenderer->GetLegacyNodes())
        {
            const auto& r = *static_cast<TreeIntermediateRenderer*>(n.renderer);
            out.push_back((r.GetFlags() & kRendererNoProbeInterpolationBit) != 0 ? r.GetExplicitLightProbe() : -1);
        }
        return out;
    };
    // No light probe asset yet: no range.
    GetTerrainManager()->CullAllTerrains(*camera, parameters);
    EXPECT_EQ(probes(), (std::vector<int32_t>{-1, -1, -1}));
    settings->SetLightProbesID(4242);
    GetTerrainManager()->CullAllTerrains(*camera, parameters);
    EXPECT_EQ(probes(), (std::vector<int32_t>{20, 21, -1})) << "two probes baked for three trees";
    a.terrain->m_BakeLightProbesForTrees = false;
    GetTerrainManager()->CullAllTerrains(*camera, parameters);
    EXPECT_EQ(probes(), (std::vector<int32_t>{-1, -1, -1}));
    // Another terrain's key finds no set.
    a.terrain->m_BakeLightProbesForTrees = true;
    settings->GetEnlightenSceneMapping().m_Renderers[0].renderer = a.go->GetInstanceID();
    settings->GetEnlightenSceneMapping().RebuildRendererMap();
    GetTerrainManager()->CullAllTerrains(*camera, parameters);
    EXPECT_EQ(probes(), (std::vector<int32_t>{-1, -1, -1}));

    SetManagerPtr(kLightmapSettingsSlot, nullptr);
    DeleteObject(settings);
    hooks = saved;
    data->GetTreeStore().m_PreparedPrototypes.clear();
}

// A terrain drawn before its tree data could be drawn has an empty tree renderer; once a prototype
// is usable the next culling gives the camera entry a new one that draws the trees. Terrains not
// drawing trees (draw flags without bit 1, or a tree distance of 0.001 or less, compared in double
// precision) keep what they have.
TEST_F(ManagerFixture, TreeDataThatBecomesUsableGetsANewTreeRenderer)
{
    TerrainData* data = MakeForest(objects, TreeDatabase::Prototype::kNotUsable, {0.5f, 0.52f});
    Scene a(data, Vector3f(0, 0, 0), "Forest");
    a.terrain->m_TreeDistance = 200.0f;
    a.terrain->m_TreeBillboardDistance = 100.0f;
    Camera* camera = MakeCamera(Vector3f(32, 10, 32));
    CullingParameters parameters;
    parameters.cullingMask = 0xFFFFFFFFu;
    parameters.pixelHeight = 300;
    GetTerrainManager()->CullAllTerrains(*camera, parameters);
    TerrainCameraRenderers* entry = a.terrain->GetCameraRenderers(camera, false);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->treeRenderer, nullptr);
    EXPECT_EQ(entry->treeRenderer->GetDatabase(), nullptr);
    EXPECT_TRUE(GetTerrainManager()->GetTreeNodes().empty());

    data->GetTreeStore().m_PreparedPrototypes[0].kind = TreeDatabase::Prototype::kMeshTree;
    const int32_t distances[] = {0, 1};
    for (int k : distances)
    {
        // Not drawing trees: the empty renderer stays.
        a.terrain->m_DrawFlags = k == 0 ? 5 : 7;
        a.terrain->m_TreeDistance = k == 0 ? 200.0f : 0.0005f;
        GetTerrainManager()->CullAllTerrains(*camera, parameters);
        EXPECT_EQ(entry->treeRenderer->GetDatabase(), nullptr) << k;
    }
    // The float 0.001 lies just above the double 0.001 the distance is compared with.
    a.terrain->m_TreeDistance = 0.001f;
    GetTerrainManager()->CullAllTerrains(*camera, parameters);
    EXPECT_EQ(entry->treeRenderer->GetDatabase(), &data->GetTreeStore());
    a.terrain->m_TreeDistance = 200.0f;
    GetTerrainManager()->CullAllTerrains(*camera, parameters);
    ASSERT_EQ(a.terrain->GetCameraRenderers(camera, false), entry) << "the same camera entry";
    EXPECT_EQ(entry->treeRenderer->GetDatabase(), &data->GetTreeStore());
    EXPECT_EQ(entry->treeRenderer->GetLegacyNodes().size(), 2u);
    EXPECT_EQ(GetTerrainManager()->GetTreeNodes().size(), 2u) << "both near trees join the culling";
    data->GetTreeStore().m_PreparedPrototypes.clear();
}

// The tree lighting takes the light manager's directional lights of the terrain's layer: five
// offered, the first four reach the arrays (directions against the lights' forward axes).
TEST_F(ManagerFixture, TreeLightsAreTheFirstFourDirectionalLightsOfTheTerrainsLayer)
{
    TerrainData* data = MakeForest(objects, TreeDatabase::Prototype::kMeshTree, {0.5f});
    Scene a(data, Vector3f(0, 0, 0), "Forest");
    a.go->SetLayer(5);
    a.terrain->m_TreeDistance = 200.0f;
    Camera* camera = MakeCamera(Vector3f(32, 10, 32));
    CullingParameters parameters;
    parameters.cullingMask = 0xFFFFFFFFu;
    parameters.pixelHeight = 300;
    CameraRenderingHooks& hooks = GetCameraRenderingHooks();
    const CameraRenderingHooks saved = hooks;
    static int32_t askedLayer = -1;
    hooks.directionalLightsForLayer = [](int32_t layer, ColorRGBAf* colors, Vector3f* directions, int32_t max) {
        askedLayer = layer;
        int32_t n = 0;
        for (; n < 5 && n < max; ++n)
        {
            colors[n] = ColorRGBAf(0.1f * float(n + 1), 0.0f, 0.0f, 1.0f);
            directions[n] = Vector3f(n == 0 ? 1.0f : 0.0f, n == 1 ? 1.0f : 0.0f, n >= 2 ? 1.0f : 0.0f);
        }
        return n;
    };
    hooks.renderSettingsSun = [](ColorRGBAf&, Vector3f&) {
        ADD_FAILURE() << "the light manager's answer comes first";
        return false;
    };
    GlobalShaderState::Create();
    GetTerrainManager()->CullAllTerrains(*camera, parameters);
    EXPECT_EQ(askedLayer, 5);
    ShaderPropertySheet& global = *GlobalShaderState::GetProperties();
    const float* d = global.GetFloatAt(global.FindVector(terrainids::kTerrainTreeLightDirections.index));
    const float* c = global.GetFloatAt(global.FindVector(terrainids::kTerrainTreeLightColors.index));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(d[4 * i + (i < 2 ? i : 2)], -1.0f) << i;
        EXPECT_FLOAT_EQ(c[4 * i], 0.1f * float(i + 1)) << i;
    }
    GlobalShaderState::Destroy();
    hooks = saved;
    data->GetTreeStore().m_PreparedPrototypes.clear();
}
