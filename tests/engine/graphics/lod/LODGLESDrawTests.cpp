// Real pixels on the headless OpenGL ES device (surfaceless Mesa): a LOD group of a red and a
// green mesh shows red near the camera, green further away and nothing beyond its last level,
// through the manager's selection, the culling test of the renderers' scene nodes and their
// render nodes; and a mesh drawn with the draw-mesh entry appears for one frame only.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/lod/LODCulling.h"
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/lod/LODGroupManager.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/mesh/MeshTestHelpers.h"

namespace lodglesdrawtests
{
typedef std::unique_ptr<Mesh, mesh_helpers::MeshDeleter> MeshPtr;

const char* const kProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nout mediump vec4 vs_COLOR0;\n"
    "void main() { gl_Position = vec4(in_POSITION0.xyz, 1.0); vs_COLOR0 = in_COLOR0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nin mediump vec4 vs_COLOR0;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { c = vs_COLOR0; }\n#endif\n";

double g_Now = 1.0;
double TestClock()
{
    return g_Now;
}

class LODGLESDrawTest : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 8;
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
        output.shaderName = "LODColours";
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, kProgram, std::strlen(kProgram), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());
        InitializeIntermediateRenderers();
        GetLODModuleHooks().clock = &TestClock;
    }
    void TearDown() override
    {
        GetLODModuleHooks() = LODModuleHooks();
        CleanupIntermediateRenderers();
        if (device != nullptr)
        {
            device->DestroyGpuProgram(program);
            if (params)
                DestroyGpuProgramParameters(params);
            headlessgles::DestroyBackBuffer(*device, backBuffer);
            // The shared vertex formats cache this device's declarations: they go with it.
            CleanupMeshVertexFormatManager();
            InitializeMeshVertexFormatManager();
        }
        GfxTest::TearDown();
    }
    // A full-target quad of one colour, uploaded.
    static MeshPtr ColouredQuad(const ColorRGBA32& colour)
    {
        MeshPtr mesh(mesh_helpers::NewMesh());
        mesh_helpers::MakeQuad(*mesh, -1, -1, 1, 1);
        const ColorRGBA32 c[4] = {colour, colour, colour, colour};
        mesh->SetColors32(c, 4);
        mesh->UploadMeshData(false);
        return mesh;
    }
    // One frame: the nodes of the global list that pass the LOD test become render nodes and
    // are drawn through their own callbacks.
    void DrawFrame(const CullingLODData* lod)
    {
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        glesdraw_tests::SetPassProgram(*device, program, params, nullptr);
        IntermediateRendererList& list = GetGlobalIntermediateRenderers();
        LinearPageAllocator allocator(kMemTempAlloc);
        for (uint32_t i = 0; i < list.GetCount(); ++i)
        {
            const RendererSceneNode& sceneNode = list.GetNodes()[i];
            if (!PassesLODMask(sceneNode, lod))
                continue;
            RenderNode node;
            std::memset(static_cast<void*>(&node), 0, sizeof(node));
            RenderNodeSource source{sceneNode.renderer, GetSceneNodeLODFade(sceneNode, lod), 0, &allocator};
            if (sceneNode.renderer->AddAsRenderNode(&node, source) < 0)
                continue;
            RenderNodeDrawContext context;
            context.device = device;
            context.channelMask = 0x05;
            context.subMesh = node.rendererData.staticBatchFirstSubMesh;
            node.drawSingle(node, &context);
            if (node.cleanupCustomData != nullptr)
                node.cleanupCustomData(node);
            BaseRenderer::ReleaseRenderNode(node);
        }
    }
    std::vector<uint8_t> Centre() { return glesdraw_tests::ReadPixel(*device, kSize, kSize / 2, kSize / 2); }
    static bool Near(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        for (size_t i = 0; i < 4; ++i)
            if (std::abs(int(a[i]) - int(b[i])) > 2)
                return false;
        return true;
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
};

TEST_F(LODGLESDrawTest, ALODGroupSwitchesColourAsTheCameraMovesAway)
{
    MeshPtr red = ColouredQuad(ColorRGBA32(255, 0, 0, 255));
    MeshPtr green = ColouredQuad(ColorRGBA32(0, 255, 0, 255));
    Matrix4x4f identity;
    identity.SetIdentity();
    MeshIntermediateRenderer* near = CreateMeshIntermediateRenderer(identity, red.get(), 0, 0, 0, false, 0, nullptr);
    MeshIntermediateRenderer* far = CreateMeshIntermediateRenderer(identity, green.get(), 0, 0, 0, false, 0, nullptr);
    ASSERT_TRUE(near != nullptr && far != nullptr);

    // Size 1 at the origin, levels down to heights 0.5 and 0.1: switch distances 2 and 10.
    LODGroup* group = QUARN_NEW(LODGroup, kMemBaseObject)(kMemBaseObject);
    LOD levels[2];
    levels[0].screenRelativeHeight = 0.5f;
    levels[1].screenRelativeHeight = 0.1f;
    group->GetLODs().assign(levels, levels + 2);
    LODGroupManager manager(kMemRenderer);
    const uint32_t index = manager.AddLODGroup(*group, Vector3f(0, 0, 0), false, 1.0f);
    ASSERT_EQ(index, 1u);
    // The renderers' scene nodes: group index 1, the level each belongs to.
    RendererSceneNode* nodes = GetGlobalIntermediateRenderers().GetNodes();
    nodes[0].lodIndexAndFlags = index;
    nodes[0].lodMask = 0b01;
    nodes[1].lodIndexAndFlags = index;
    nodes[1].lodMask = 0b10;

    struct Step
    {
        float distance;
        std::vector<uint8_t> colour;
    };
    // k = 2 tan(30 degrees) = 1.1547: LOD 0 below distance 1.73, LOD 1 below 8.66.
    const Step steps[] = {{1.0f, {255, 0, 0, 255}}, {5.0f, {0, 255, 0, 255}}, {20.0f, {0, 0, 0, 0}},
                          {1.5f, {255, 0, 0, 255}}};
    CameraLODParameters parameters;
    parameters.fieldOfView = 60.0f;
    const Camera* camera = reinterpret_cast<const Camera*>(&manager);
    for (const Step& step : steps)
    {
        parameters.cameraPosition = Vector3f(0, 0, -step.distance);
        g_Now += 0.02;
        const uint8_t* masks = nullptr;
        const float* fades = nullptr;
        uint32_t count = 0;
        manager.GetCameraLODData(parameters, camera, 0.02f, masks, fades, count);
        CullingLODData lod;
        lod.masks[0] = masks;
        lod.fades[0] = fades;
        lod.counts[0] = count;
        lod.managerCount = 1;
        DrawFrame(&lod);
        EXPECT_TRUE(Near(Centre(), step.colour)) << "distance " << step.distance << ": " << int(Centre()[0]) << " "
                                                 << int(Centre()[1]) << " " << int(Centre()[2]);
    }
    manager.RemoveLODGroup(index);
    QUARN_DELETE(group, kMemBaseObject);
    ClearGlobalIntermediateRenderers();
}

TEST_F(LODGLESDrawTest, ADrawMeshCallDrawsForOneFrameOnly)
{
    MeshPtr red = ColouredQuad(ColorRGBA32(255, 0, 0, 255));
    Matrix4x4f identity;
    identity.SetIdentity();
    ASSERT_NE(DrawMeshIntermediate(identity, red.get(), 0, 0, 1, true, 0, nullptr, 0, true, nullptr), nullptr);
    DrawFrame(nullptr);
    EXPECT_TRUE(Near(Centre(), {255, 0, 0, 255}));
    // The camera manager's end-of-frame clearing of the global list.
    ASSERT_NE(GetCameraModuleHooks().clearGlobalIntermediateRenderers, nullptr);
    GetCameraModuleHooks().clearGlobalIntermediateRenderers();
    DrawFrame(nullptr);
    EXPECT_TRUE(Near(Centre(), {0, 0, 0, 0}));
}
} // namespace lodglesdrawtests
