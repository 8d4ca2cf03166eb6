// The detail renderer: patches near the camera and in view become one-frame mesh renderers of
// the camera, meshes are cached per mode and patch (a density change keeps them; a near-only
// frame drops what it did not use; dirty patches go), missing shaders fall back with one error;
// and drawn on the OpenGL ES device (llvmpipe, surfaceless) a flat terrain of green grass shows
// green around the camera and nothing beyond the detail distance.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/terrain/DetailRenderer.h"
#include "engine/terrain/TerrainData.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace detailrenderertests
{
// World x onto the target's x, z + y (an oblique view, so upright grass has area) onto its y;
// the colour is the vertex colour.
const char* const kProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nout mediump vec4 vs_COLOR0;\n"
    "void main() { gl_Position = vec4(in_POSITION0.x / 32.0 - 1.0, (in_POSITION0.z + in_POSITION0.y) / 32.0 - 1.0, "
    "0.0, 1.0); vs_COLOR0 = in_COLOR0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nin mediump vec4 vs_COLOR0;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { c = vs_COLOR0; }\n#endif\n";

const char* const kMissingShaders =
    "Unable to find shaders used for the terrain engine. Please include Nature/Terrain/Diffuse shader in Graphics "
    "settings.";

// A flat 64 x 64 m terrain with 8 x 8 detail patches of 8 x 8 one-metre cells, one green grass
// quad (render mode 2) per cell.
struct GrassTerrain
{
    TerrainData* data = nullptr;
    std::vector<int32_t> ids;
    GrassTerrain()
    {
        data = static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        data->Reset();
        ids.push_back(data->GetInstanceID());
        terraintestsupport::FillHeightmap(data->GetHeightmap(), 2, [](int, int) { return 0; }, 10.0f);
        DetailDatabase& db = data->GetDetailDatabase();
        DetailPrototype p;
        p.renderMode = 2;
        p.minWidth = p.maxWidth = 1.0f;
        p.minHeight = p.maxHeight = 1.0f;
        p.healthyColor = p.dryColor = ColorRGBAf(0.0f, 1.0f, 0.0f, 1.0f);
        db.m_DetailPrototypes.push_back(p);
        db.m_PatchCount = 8;
        db.m_PatchSamples = 8;
        db.m_Patches.resize(64);
        for (DetailPatch& patch : db.m_Patches)
        {
            patch.layerIndices.push_back(0);
            patch.numberOfObjects.resize_initialized(64, 1);
        }
        // The prototype has no texture to pack: its geometry is given after the refresh.
        db.RefreshPrototypes();
        DetailPrototype& q = db.m_DetailPrototypes[0];
        q.ClearGeneratedGeometry();
        q.normals.clear();
        const Vector3f corners[4] = {{-0.5f, 0.0f, 0.0f}, {-0.5f, 1.0f, 0.0f}, {0.5f, 1.0f, 0.0f}, {0.5f, 0.0f, 0.0f}};
        for (const Vector3f& c : corners)
        {
            q.vertices.push_back(c);
            q.normals.push_back(Vector3f(0.0f, 1.0f, 0.0f));
            q.uvs.push_back(Vector2f(c.x + 0.5f, c.y));
            q.colors.push_back(ColorRGBA32(255, 255, 255, 255));
        }
        for (uint16_t i : {0, 1, 2, 0, 2, 3})
            q.triangles.push_back(i);
    }
    ~GrassTerrain() { terraintestsupport::DestroyObjects(ids); }
};

// A camera looking straight down from `position`, orthographic over 80 x 80 m.
Camera* MakeCamera(const Vector3f& position, std::vector<int32_t>& ids)
{
    GameObject* go = terraintestsupport::MakeGameObject("Camera");
    go->Activate();
    go->QueryComponent<Transform>()->SetPosition(position);
    go->QueryComponent<Transform>()->SetRotation(Quaternionf(0.70710678f, 0.0f, 0.0f, 0.70710678f));
    Camera* camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    camera->Reset();
    go->AddComponentInternal(camera);
    camera->SetPixelRect(Rectf(0, 0, 64, 64));
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(40.0f);
    camera->SetNear(0.01f);
    camera->SetFar(100.0f);
    ids.push_back(go->GetInstanceID());
    return camera;
}

size_t VisibleCount(const DetailRenderer& r, int mode)
{
    size_t n = 0;
    for (const auto& e : r.GetCache(mode))
        n += e.second.visible ? 1 : 0;
    return n;
}
} // namespace detailrenderertests

class DetailRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeIntermediateRenderers();
        camera = detailrenderertests::MakeCamera(Vector3f(20.0f, 1.0f, 20.0f), ids);
    }
    void TearDown() override
    {
        ClearIntermediateRenderers(*camera);
        terraintestsupport::DestroyObjects(ids);
    }
    detailrenderertests::GrassTerrain terrain;
    Camera* camera = nullptr;
    std::vector<int32_t> ids;
};

TEST_F(DetailRendererTest, MissingShadersFallBackWithOneError)
{
    terraintestsupport::LogCapture log;
    DetailRenderer renderer(terrain.data->GetInstanceID(), Vector3f());
    int errors = 0;
    for (const std::string& m : terraintestsupport::LogCapture::Messages())
        errors += m == detailrenderertests::kMissingShaders ? 1 : 0;
    EXPECT_EQ(errors, 1);
    for (int mode = 0; mode < 3; ++mode)
        ASSERT_NE(renderer.GetMaterial(mode), nullptr);
}

TEST_F(DetailRendererTest, NearVisiblePatchesBecomeRenderersAndMeshesStayCached)
{
    DetailRenderer renderer(terrain.data->GetInstanceID(), Vector3f());
    // Every patch visited: all grass meshes built, only the near ones drawn.
    renderer.Render(*camera, 0, 0u, 16.0f, 1.0f);
    const DetailRenderer::PatchCache& grass = renderer.GetCache(2);
    EXPECT_EQ(grass.size(), 64u);
    for (const auto& e : grass)
        EXPECT_NE(e.second.mesh, nullptr);
    // Vertex-lit: nothing of that mode, cached as empty.
    for (const auto& e : renderer.GetCache(1))
        EXPECT_TRUE(e.second.empty);
    // Billboards need a supported billboard shader: none here, so none are built.
    EXPECT_TRUE(renderer.GetCache(0).empty());
    const size_t visible = detailrenderertests::VisibleCount(renderer, 2);
    EXPECT_GT(visible, 4u);
    EXPECT_LT(visible, 30u);
    EXPECT_EQ(GetIntermediateRenderers(camera).GetCount(), uint32_t(visible));
    // A far patch is not visible; the camera's own is.
    EXPECT_FALSE(grass.at(7 + 7 * 8).visible);
    EXPECT_TRUE(grass.at(2 + 2 * 8).visible);

    // Another density keeps the cached meshes.
    Mesh* before = grass.at(2 + 2 * 8).mesh;
    renderer.Render(*camera, 0, 0u, 16.0f, 0.2f);
    EXPECT_EQ(grass.at(2 + 2 * 8).mesh, before);
    EXPECT_EQ(renderer.GetFrameCounter(), 2);

    // A near-only frame drops what it did not use: the centre patch (3, 3) and three more on
    // each side (ceil(8 x 16 / 64) + 1), cut at the terrain's edge, 7 x 7 patches.
    renderer.Render(*camera, 0, 1u, 16.0f, 1.0f);
    EXPECT_EQ(grass.size(), 49u);
    EXPECT_EQ(grass.count(7 + 7 * 8), 0u);

    // Dirty patches go; clearing empties everything.
    terrain.data->GetDetailDatabase().m_Patches[2 + 2 * 8].dirty = true;
    renderer.DropDirtyPatches();
    EXPECT_EQ(grass.count(2 + 2 * 8), 0u);
    EXPECT_EQ(grass.size(), 48u);
    renderer.ClearCaches();
    EXPECT_TRUE(grass.empty());
}

TEST_F(DetailRendererTest, VertexLitMeshesDoNotWaveAndTheBlockCarriesTheCamera)
{
    // A second prototype, vertex-lit, on the same cells.
    DetailDatabase& db = terrain.data->GetDetailDatabase();
    DetailPrototype lit = db.m_DetailPrototypes[0];
    lit.renderMode = 1;
    db.m_DetailPrototypes.push_back(lit);
    for (DetailPatch& patch : db.m_Patches)
    {
        patch.layerIndices.push_back(1);
        patch.numberOfObjects.resize_initialized(128, 1);
    }
    db.m_WavingGrassAmount = 0.5f;
    DetailRenderer renderer(terrain.data->GetInstanceID(), Vector3f());
    renderer.Render(*camera, 0, 1u, 16.0f, 1.0f);
    IntermediateRendererList& list = GetIntermediateRenderers(camera);
    ASSERT_GT(list.GetCount(), 0u);
    int lit1 = 0, grass = 0;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        IntermediateRenderer* r = list.GetRenderer(i);
        ShaderPropertySheet* sheet = r->GetOwnSheet();
        ASSERT_NE(sheet, nullptr);
        const int32_t wave = sheet->FindPropertyIndex(terrainids::kDetailWaveAndDistance.index, kShaderPropVector);
        ASSERT_GE(wave, 0);
        const Vector4f w = sheet->GetVectorAsSet(wave);
        EXPECT_EQ(w.w, 256.0f);
        const int32_t at = sheet->FindPropertyIndex(terrainids::kDetailCameraPosition.index, kShaderPropVector);
        ASSERT_GE(at, 0);
        EXPECT_NEAR(sheet->GetVectorAsSet(at).y, 1.0f, 1e-5f);
        EXPECT_NEAR(sheet->GetVectorAsSet(at).w, 1.0f / 256.0f, 1e-7f);
        if (r->GetMaterial(0) == renderer.GetMaterial(1)->GetInstanceID())
        {
            ++lit1;
            EXPECT_EQ(w.z, 0.0f);
        }
        else
        {
            ++grass;
            EXPECT_EQ(w.z, 3.0f);
        }
    }
    EXPECT_GT(lit1, 0);
    EXPECT_EQ(lit1, grass);
}

class DetailRendererGLESTest : public graphics_tests::GfxTest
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
        output.shaderName = "DetailGrass";
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, detailrenderertests::kProgram,
                                                               std::strlen(detailrenderertests::kProgram), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());
        InitializeIntermediateRenderers();
    }
    void TearDown() override
    {
        if (camera != nullptr)
            ClearIntermediateRenderers(*camera);
        terraintestsupport::DestroyObjects(ids);
        if (device != nullptr)
        {
            device->DestroyGpuProgram(program);
            if (params)
                DestroyGpuProgramParameters(params);
            headlessgles::DestroyBackBuffer(*device, backBuffer);
            CleanupMeshVertexFormatManager();
            InitializeMeshVertexFormatManager();
        }
        GfxTest::TearDown();
    }
    // The camera's renderers as render nodes, drawn with the test program.
    std::vector<uint8_t> DrawCameraList()
    {
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        glesdraw_tests::SetPassProgram(*device, program, params, nullptr);
        IntermediateRendererList& list = GetIntermediateRenderers(camera);
        LinearPageAllocator allocator(kMemTempAlloc);
        for (uint32_t i = 0; i < list.GetCount(); ++i)
        {
            MeshIntermediateRenderer* r = static_cast<MeshIntermediateRenderer*>(list.GetRenderer(i));
            r->GetMesh()->UploadMeshData(false);
            RenderNode node;
            std::memset(static_cast<void*>(&node), 0, sizeof(node));
            RenderNodeSource source{r, 1.0f, 0, &allocator};
            if (r->AddAsRenderNode(&node, source) < 0)
                continue;
            RenderNodeDrawContext context;
            context.device = device;
            context.channelMask = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor);
            node.drawSingle(node, &context);
            if (node.cleanupCustomData != nullptr)
                node.cleanupCustomData(node);
            BaseRenderer::ReleaseRenderNode(node);
        }
        return glesdraw_tests::ReadBack(*device, kSize);
    }
    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    Camera* camera = nullptr;
    std::vector<int32_t> ids;
};

TEST_F(DetailRendererGLESTest, GrassShowsAroundTheCameraAndNotBeyondTheDetailDistance)
{
    detailrenderertests::GrassTerrain terrain;
    camera = detailrenderertests::MakeCamera(Vector3f(20.0f, 1.0f, 20.0f), ids);
    DetailRenderer renderer(terrain.data->GetInstanceID(), Vector3f());
    const float distance = 16.0f;
    renderer.Render(*camera, 0, 1u, distance, 1.0f);
    ASSERT_GT(GetIntermediateRenderers(camera).GetCount(), 0u);
    const std::vector<uint8_t> pixels = DrawCameraList();
    int nearPixels = 0, nearGreen = 0, farPixels = 0, farGreen = 0, wrongColour = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const uint8_t* px = &pixels[(size_t(y) * kSize + size_t(x)) * 4];
            const bool green = px[3] > 0;
            if (green && (px[1] < 240 || px[0] > 15 || px[2] > 15))
                ++wrongColour;
            const float dx = float(x) + 0.5f - 20.0f, dz = float(y) + 0.5f - 20.0f;
            const float r = std::sqrt(dx * dx + dz * dz);
            if (r < distance - 3.0f)
            {
                ++nearPixels;
                nearGreen += green ? 1 : 0;
            }
            // Beyond the distance, a whole patch (its diagonal) and a blade's reach.
            else if (r > distance + 8.0f * 1.4142135f + 3.0f)
            {
                ++farPixels;
                farGreen += green ? 1 : 0;
            }
        }
    ASSERT_GT(nearPixels, 100);
    ASSERT_GT(farPixels, 100);
    // One blade per square metre at any angle covers about half of the ground in this view.
    EXPECT_GT(nearGreen, nearPixels / 3);
    EXPECT_EQ(farGreen, 0);
    EXPECT_EQ(wrongColour, 0);
}
