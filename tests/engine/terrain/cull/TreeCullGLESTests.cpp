// A terrain's trees culled and drawn through the camera's own culling (OpenGL ES on surfaceless
// Mesa): the camera's cull asks the terrain manager to draw its registered terrains, takes the
// tree scene nodes as its fourth renderer list, and the lighting module's scene culling keeps the
// ones in the frustum. The visible tree renderers are flattened into render nodes and drawn from
// the front (world x, y onto a 64 x 64 target over 0..64): red where the near mesh tree stands,
// nothing where a tree beyond the tree distance or outside the view would be.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/lighting/CameraSceneCulling.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/terrain/QuadTreeNodeRenderer.h"
#include "engine/terrain/Terrain.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/TerrainManager.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/terrain/trees/TerrainTreeRenderer.h"
#include "engine/terrain/wind/WindModule.h"
#include "engine/terrain/wind/WindZone.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace treecullglestests
{
const char* const kProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\n"
    "in highp vec4 in_POSITION0;\n"
    "void main() { vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
    "gl_Position = vec4(w.x / 32.0 - 1.0, w.y / 32.0 - 1.0, 0.0, 1.0); }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { c = vec4(1.0, 0.0, 0.0, 1.0); }\n#endif\n";
} // namespace treecullglestests

class TreeCullGLESTest : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 64;
    void SetUp() override
    {
        GfxTest::SetUp();
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        CreateJobSystem();
        InitializeWindPropertyIds();
        CreateWindZoneList();
        CreateTextureIdMap();
        headlessgles::Install();
        GfxModuleHooks hooks;
        FillDynamicVBOModuleHooks(hooks);
        FillMeshModuleHooks(hooks);
        SetGfxModuleHooks(hooks);
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        RegisterGLESDeviceFactory([](int32_t renderer) { return CreateGLESGfxDevice(renderer); });
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(0));
        ASSERT_NE(device, nullptr);
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        GpuProgramCreateOutput output;
        output.shaderName = "TreeCull";
        const char* source = treecullglestests::kProgram;
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, source, std::strlen(source), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());
        InitializeIntermediateRenderers();
        InitializeTerrainManager();
        if (GetQuadTreeNodeRendererPool() == nullptr)
        {
            terrainmodule_detail::CreateNodeRendererPool(nullptr);
            ownPool = true;
        }
        savedHooks = GetCameraRenderingHooks();
        GetCameraRenderingHooks().cullScene = &CullSceneForCamera;
    }
    void TearDown() override
    {
        GetCameraRenderingHooks() = savedHooks;
        if (camera != nullptr)
            ClearIntermediateRenderers(*camera);
        if (data != nullptr)
            data->GetTreeStore().m_PreparedPrototypes.clear();
        terraintestsupport::DestroyObjects(ids);
        CleanupTerrainManager();
        if (ownPool)
            terrainmodule_detail::DestroyNodeRendererPool(nullptr);
        CleanupIntermediateRenderers();
        if (device != nullptr)
        {
            device->DestroyGpuProgram(program);
            if (params)
                DestroyGpuProgramParameters(params);
            headlessgles::DestroyBackBuffer(*device, backBuffer);
            CleanupMeshVertexFormatManager();
            InitializeMeshVertexFormatManager();
        }
        DestroyWindZoneList();
        DestroyJobSystem();
        GfxTest::TearDown();
    }
    // A 64 x 10 x 64 terrain with one mesh-tree prototype (2 wide, 8 high) and trees at these
    // world x (z = 1), on a game object with a registered terrain that draws its trees only.
    void MakeForest(const std::vector<float>& xs)
    {
        data = static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        data->Reset();
        ids.push_back(data->GetInstanceID());
        terraintestsupport::FillHeightmap(data->GetHeightmap(), 2, [](int, int) { return 0; }, 10.0f);
        Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->Reset();
        ids.push_back(mesh->GetInstanceID());
        const Vector3f v[4] = {Vector3f(-1, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 8, 0), Vector3f(-1, 8, 0)};
        mesh->SetVertices(v, 4);
        const int32_t tris[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        mesh->SetIndicesFrom32(tris, 12, 0, kMeshTopologyTriangles, true);
        Material* material = Material::CreateMaterial(nullptr, 0);
        ids.push_back(material->GetInstanceID());
        TreeDatabase::Prototype p;
        p.kind = TreeDatabase::Prototype::kMeshTree;
        p.mesh = PPtr<Mesh>(mesh);
        p.materials.push_back(material);
        p.bounds = AABB(Vector3f(0, 4, 0), Vector3f(1, 4, 1));
        p.treeHeight = p.treeVisibleHeight = 8.0f;
        p.treeWidth = 2.0f;
        p.treeAspectRatio = 0.25f;
        data->GetTreeStore().m_PreparedPrototypes.push_back(std::move(p));
        const Vector3f size = data->GetHeightmap().GetSize();
        for (float x : xs)
        {
            TreeInstance t;
            t.position = Vector3f(x / size.x, 0.0f, 1.0f / size.z);
            t.widthScale = t.heightScale = 1.0f;
            t.color = t.lightmapColor = ColorRGBA32(255, 255, 255, 255);
            data->GetTreeStore().m_TreeInstances.push_back(t);
        }
        GameObject* go = terraintestsupport::MakeGameObject("Forest");
        ids.push_back(go->GetInstanceID());
        terrain = static_cast<Terrain*>(Object::Produce(&TypeStorage::Terrain, 0, kMemBaseObject, kCreateObjectDefault));
        go->AddComponentInternal(terrain);
        terrain->SetTerrainData(data->GetInstanceID());
        terrain->m_DrawFlags = 2; // trees only
        terrain->m_TreeDistance = 30.0f;
        terrain->m_TreeBillboardDistance = 30.0f;
        terrain->m_TreeCrossFadeLength = 0.0f;
        terrain->AddToManager();
    }
    // A camera at (x, 4, -12) looking along +z.
    void MakeCamera(float x)
    {
        GameObject* go = static_cast<GameObject*>(
            Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        go->SetName("Camera");
        ids.push_back(go->GetInstanceID());
        Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        go->AddComponentInternal(t);
        t->SetPosition(Vector3f(x, 4.0f, -12.0f));
        camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        go->AddComponentInternal(camera);
        // Loaded and active: only an active, enabled camera culls.
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        go->Activate();
        camera->SetAspect(1.0f);
        camera->SetFov(90.0f);
        camera->SetFar(1000.0f);
    }
    // The camera's cull, then every visible renderer of the tree list drawn; the pixels.
    std::vector<uint8_t> CullAndDraw(CullResults& results)
    {
        camera->Cull(results);
        EXPECT_TRUE(results.cullingDone);
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        glesdraw_tests::SetIdentityViewProjection(*device);
        const CullingRendererList& trees = results.parameters.lists[3];
        for (int32_t index : results.visible[3])
        {
            EXPECT_LT(uint32_t(index), trees.count);
            BaseRenderer* renderer = static_cast<BaseRenderer*>(trees.nodes[index].renderer);
            LinearPageAllocator allocator(kMemTempAlloc);
            RenderNode node;
            std::memset(static_cast<void*>(&node), 0, sizeof(node));
            RenderNodeSource source{renderer, 1.0f, 0, &allocator};
            if (renderer->AddAsRenderNode(&node, source) != 0)
            {
                ADD_FAILURE() << "a visible tree renderer makes no node";
                continue;
            }
            RenderNodeDrawContext context;
            context.device = device;
            context.channelMask = 1u << kShaderChannelVertex;
            device->SetWorldMatrix(node.worldMatrix);
            glesdraw_tests::SetPassProgram(*device, program, params, nullptr);
            node.drawSingle(node, &context);
            node.cleanupCustomData(node);
            BaseRenderer::ReleaseRenderNode(node);
        }
        return glesdraw_tests::ReadBack(*device, kSize);
    }
    static bool Red(const std::vector<uint8_t>& pixels, int x, int y)
    {
        const uint8_t* p = &pixels[(size_t(y) * kSize + size_t(x)) * 4];
        return p[0] > 200 && p[1] < 50 && p[3] > 200;
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    TerrainData* data = nullptr;
    Terrain* terrain = nullptr;
    Camera* camera = nullptr;
    CameraRenderingHooks savedHooks;
    bool ownPool = false;
    std::vector<int32_t> ids;
};

// Trees at x 16 (13 from the camera) and at 56 and 62 (beyond the 30 m tree distance): only the
// first reaches the camera's tree list, culled visible, and it shows red over its 2 x 8 quad.
TEST_F(TreeCullGLESTest, TheCamerasCullDrawsTheNearTreeOnly)
{
    MakeForest({16.0f, 56.0f, 62.0f});
    MakeCamera(20.0f);
    CullResults results;
    const std::vector<uint8_t> pixels = CullAndDraw(results);
    TerrainCameraRenderers* entry = terrain->GetCameraRenderers(camera, false);
    ASSERT_NE(entry, nullptr) << "the cull drew the registered terrain";
    ASSERT_NE(entry->treeRenderer->GetDatabase(), nullptr);
    ASSERT_EQ(results.parameters.lists[3].count, 1u) << "one tree near enough for a mesh";
    ASSERT_EQ(results.visible[3].size(), 1u);
    EXPECT_EQ(results.parameters.lists[3].nodes[results.visible[3][0]].renderer,
              entry->treeRenderer->GetLegacyNodes()[0].renderer);
    EXPECT_EQ(GetIntermediateRenderers(camera).GetCount(), 0u) << "no patches: the height field is off";
    for (int y : {1, 4, 7})
    {
        EXPECT_TRUE(Red(pixels, 15, y)) << y;
        EXPECT_TRUE(Red(pixels, 16, y)) << y;
    }
    EXPECT_FALSE(Red(pixels, 15, 9)) << "above the tree";
    EXPECT_FALSE(Red(pixels, 12, 4)) << "beside the tree";
    EXPECT_FALSE(Red(pixels, 56, 4)) << "the tree beyond the tree distance";
    EXPECT_FALSE(Red(pixels, 61, 4));

    // The camera turned away (looking along -z): the near tree is culled by the frustum and
    // nothing is drawn, though the tree renderer still lists it.
    camera->GetGameObject().QueryTransform()->SetRotation(Quaternionf(0.0f, 1.0f, 0.0f, 0.0f));
    CullResults away;
    const std::vector<uint8_t> none = CullAndDraw(away);
    EXPECT_EQ(away.parameters.lists[3].count, 1u);
    EXPECT_TRUE(away.visible[3].empty());
    int reds = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            reds += Red(none, x, y) ? 1 : 0;
    EXPECT_EQ(reds, 0);
}

// The camera's layer cull distances on a camera away from the origin (at z -12, the near tree 13
// ahead of it and 13.6 from it), on real pixels: the tree is drawn exactly when a model of the
// rule keeps it (its centre within the distance ahead along the view, or from the camera when
// spherical; 0 is the far plane alone).
TEST_F(TreeCullGLESTest, LayerCullDistancesOfAMovedCameraDrawWhatTheRuleKeeps)
{
    MakeForest({16.0f});
    MakeCamera(20.0f);
    const Vector3f centre(16.0f, 4.0f, 1.0f);
    const Vector3f position = camera->GetGameObject().QueryTransform()->GetPosition();
    struct Row
    {
        float distance;
        bool spherical;
    };
    const Row rows[] = {{0.0f, false}, {20.0f, false}, {14.0f, false}, {13.3f, false}, {12.0f, false},
                        {10.0f, false}, {0.0f, true},  {20.0f, true},  {14.0f, true},  {13.3f, true},
                        {13.0f, true},  {-5.0f, false}};
    int failed = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.distance << (row.spherical ? " spherical" : " planar"));
        float distances[32];
        for (float& d : distances)
            d = row.distance;
        camera->SetLayerCullDistances(distances);
        camera->SetLayerCullSpherical(row.spherical);
        const float measured = row.spherical ? Magnitude(centre - position) : centre.z - position.z;
        const bool kept = row.distance <= 0.0f || measured <= row.distance;
        CullResults results;
        const std::vector<uint8_t> pixels = CullAndDraw(results);
        const bool drawn = Red(pixels, 15, 4) && Red(pixels, 16, 1);
        EXPECT_EQ(drawn, kept);
        EXPECT_EQ(results.visible[3].size(), kept ? 1u : 0u);
        failed += drawn != kept ? 1 : 0;
    }
    EXPECT_EQ(failed, 0) << "rows drawn otherwise than the rule";
}
