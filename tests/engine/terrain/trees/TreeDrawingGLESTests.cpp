// Trees on real pixels (OpenGL ES on surfaceless Mesa), seen from the front on a 64 x 64 target
// over world x 0..64, y 0..64: a near mesh tree's legacy renderer draws its mesh where the tree
// stands, and a tree beyond the billboard distance becomes a loose billboard quad of its width
// and height around its position; nothing is drawn beyond the tree distance.
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/trees/TerrainTreeRenderer.h"
#include "engine/terrain/trees/TreeInstanceRenderers.h"
#include "engine/terrain/trees/TreeSpatialTree.h"
#include "engine/terrain/wind/WindModule.h"
#include "engine/terrain/wind/WindZone.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace treedrawingglestests
{
// World x, y onto the target; billboard corners (texture coordinates 1) added in the view plane.
const char* const kProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\n"
    "in highp vec4 in_POSITION0;\nin highp vec2 in_TEXCOORD1;\n"
    "void main() { vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
    "w.xy += in_TEXCOORD1;\n"
    "gl_Position = vec4(w.x / 32.0 - 1.0, w.y / 32.0 - 1.0, 0.0, 1.0); }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { c = vec4(1.0, 0.0, 0.0, 1.0); }\n#endif\n";
} // namespace treedrawingglestests

class TreeDrawingGLESTest : public graphics_tests::GfxTest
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
        output.shaderName = "TreeDrawing";
        const char* source = treedrawingglestests::kProgram;
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, source, std::strlen(source), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());
        InitializeIntermediateRenderers();

        // A 4096 x 10 x 4096 m terrain at the origin; one mesh tree prototype 2 wide, 8 high.
        data = static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        data->Reset();
        ids.push_back(data->GetInstanceID());
        terraintestsupport::FillHeightmap(data->GetHeightmap(), 2, [](int, int) { return 0; }, 10.0f);
        data->GetHeightmap().m_Scale = Vector3f(64.0f, 10.0f, 64.0f);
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
        p.treeHeight = 8.0f;
        p.treeVisibleHeight = 8.0f;
        p.treeWidth = 2.0f;
        p.treeAspectRatio = 0.25f;
        data->GetTreeStore().m_PreparedPrototypes.push_back(std::move(p));
        const Vector3f size = data->GetHeightmap().GetSize();
        for (float x : {16.0f, 48.0f, 60.0f})
        {
            TreeInstance t;
            t.position = Vector3f(x / size.x, 0.0f, 1.0f / size.z);
            t.widthScale = t.heightScale = 1.0f;
            t.color = t.lightmapColor = ColorRGBA32(255, 255, 255, 255);
            data->GetTreeStore().m_TreeInstances.push_back(t);
        }
        // A camera at (20, 4, -12) looking along +z with a wide view.
        GameObject* go = terraintestsupport::MakeGameObject("Camera");
        ids.push_back(go->GetInstanceID());
        go->QueryTransform()->SetPosition(Vector3f(20.0f, 4.0f, -12.0f));
        camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        go->AddComponentInternal(camera);
        camera->SetAspect(1.0f);
        camera->SetFov(150.0f);
        camera->SetFar(1000.0f);
    }
    void TearDown() override
    {
        if (camera != nullptr)
            ClearIntermediateRenderers(*camera);
        trees.reset();
        if (data != nullptr)
            data->GetTreeStore().m_PreparedPrototypes.clear();
        terraintestsupport::DestroyObjects(ids);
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
        GfxTest::TearDown();
    }
    // Flattens and draws one renderer, then cleans its node up.
    void Draw(BaseRenderer& renderer)
    {
        LinearPageAllocator allocator(kMemTempAlloc);
        RenderNode node;
        std::memset(static_cast<void*>(&node), 0, sizeof(node));
        RenderNodeSource source{&renderer, 1.0f, 0, &allocator};
        ASSERT_EQ(renderer.AddAsRenderNode(&node, source), 0);
        RenderNodeDrawContext context;
        context.device = device;
        context.channelMask = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord1);
        device->SetWorldMatrix(node.worldMatrix);
        glesdraw_tests::SetPassProgram(*device, program, params, nullptr);
        node.drawSingle(node, &context);
        node.cleanupCustomData(node);
        BaseRenderer::ReleaseRenderNode(node);
    }
    bool Red(const std::vector<uint8_t>& pixels, int x, int y)
    {
        const uint8_t* p = &pixels[(size_t(y) * kSize + size_t(x)) * 4];
        return p[0] > 200 && p[1] < 50 && p[3] > 200;
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    TerrainData* data = nullptr;
    Camera* camera = nullptr;
    std::unique_ptr<TerrainTreeRenderer> trees;
    std::vector<int32_t> ids;
};

TEST_F(TreeDrawingGLESTest, NearMeshAndFarBillboardShowRedWhereTheTreesStand)
{
    trees = std::make_unique<TerrainTreeRenderer>(data->GetTreeStore(), Vector3f(0, 0, 0));
    // Tree distance 42 (tree 2 at 42.1 m beyond it), billboard distance 20: tree 0 (13.6 m) a
    // mesh, tree 1 (30.9 m) a billboard.
    trees->Render(*camera, nullptr, 0, 0, 0, 42.0f, 20.0f, 0.0f);
    ASSERT_EQ(trees->GetNearList().size(), 1u);
    EXPECT_EQ(trees->GetNearList()[0], 0);
    ASSERT_EQ(trees->GetLooseBillboards().size(), 1u);
    EXPECT_EQ(trees->GetLooseBillboards()[0], 1);
    ASSERT_EQ(trees->GetLooseBillboardMeshes().size(), 1u);

    glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
    glesdraw_tests::SetIdentityViewProjection(*device);
    Draw(*static_cast<TreeIntermediateRenderer*>(trees->GetLegacyNodes()[0].renderer));
    MeshIntermediateRenderer* loose = CreateMeshIntermediateRenderer(
        Matrix4x4f().SetIdentity(), trees->GetLooseBillboardMeshes()[0], 0, 0, 1, true, 0, nullptr);
    ASSERT_NE(loose, nullptr);
    Draw(*loose);
    const std::vector<uint8_t> pixels = glesdraw_tests::ReadBack(*device, kSize);
    // The mesh tree: x 15..17, y 0..8.
    EXPECT_TRUE(Red(pixels, 16, 4));
    EXPECT_FALSE(Red(pixels, 19, 4));
    EXPECT_FALSE(Red(pixels, 16, 10));
    // The billboard: its quad 2 wide and 8 high around x 48.
    EXPECT_TRUE(Red(pixels, 48, 4));
    EXPECT_TRUE(Red(pixels, 47, 1));
    EXPECT_FALSE(Red(pixels, 51, 4));
    EXPECT_FALSE(Red(pixels, 48, 10));
    // Nothing for the tree beyond the tree distance, nor between the trees.
    EXPECT_FALSE(Red(pixels, 60, 4));
    EXPECT_FALSE(Red(pixels, 32, 4));
    ClearGlobalIntermediateRenderers();
}
