// A projector node drawn through the OpenGL ES device on llvmpipe: a grey plane receives a
// darkening pass through the projector's texture-space matrix; the pixels inside the projector's
// frustum are darker, those outside keep the plane's grey. The material system is stood in for
// by a pass hook that binds the test's program and hands it the projector matrix.
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/Projector.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"

namespace projectorglesdraw_tests
{
const char* const kPlaneProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
    "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nout mediump vec4 vs_COLOR0;\n"
    "void main() { vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
    "gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
    "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w;\n"
    "vs_COLOR0 = in_COLOR0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nin mediump vec4 vs_COLOR0;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { c = vs_COLOR0; }\n#endif\n";

// The darkening pass: the projector matrix (object space to the projector's texture space) gives
// each fragment its coordinates; outside 0..1 nothing is drawn, inside the plane is darkened.
const char* const kProjectorProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
    "uniform vec4 hlslcc_mtx4x4_ProjectorMatrix[4];\n"
    "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nout highp vec4 vs_UV;\nout mediump vec4 vs_COLOR0;\n"
    "void main() { vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
    "gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
    "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w;\n"
    "vs_UV = hlslcc_mtx4x4_ProjectorMatrix[0] * in_POSITION0.x + hlslcc_mtx4x4_ProjectorMatrix[1] * in_POSITION0.y + "
    "hlslcc_mtx4x4_ProjectorMatrix[2] * in_POSITION0.z + hlslcc_mtx4x4_ProjectorMatrix[3];\n"
    "vs_COLOR0 = in_COLOR0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nin highp vec4 vs_UV;\nin mediump vec4 vs_COLOR0;\n"
    "layout(location = 0) out mediump vec4 c;\n"
    "void main() { highp vec2 t = vs_UV.xy / vs_UV.w;\n"
    "if (t.x < 0.0 || t.x > 1.0 || t.y < 0.0 || t.y > 1.0) discard;\n"
    "c = vec4(vs_COLOR0.rgb * 0.5, 1.0); }\n#endif\n";

struct Vertex
{
    float x, y, z;
    uint8_t r, g, b, a;
};

// A plane receiver: its world matrix and bounds cover the whole target.
class PlaneReceiver : public BaseRenderer
{
public:
    PlaneReceiver() : BaseRenderer(kRendererMesh)
    {
        m_TransformInfo.worldMatrix.SetIdentity();
        m_TransformInfo.prevWorldMatrix.SetIdentity();
        m_TransformInfo.worldAABB = AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 0.01f));
        m_TransformInfo.transformType = 0;
    }
    uint32_t GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    int32_t GetMaterial(int) const override { return 0; }
};

struct DrawState
{
    GfxDeviceGLES* device = nullptr;
    GlslGpuProgramGLES* projector = nullptr;
    const GpuProgramParameters* projectorParams = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    VertexDeclaration* declaration = nullptr;
    int passes = 0;
    int draws = 0;
};
DrawState g_State;

void DrawQuad()
{
    const VertexStreamSource stream = {g_State.vertexBuffer, sizeof(Vertex)};
    const DrawBuffersRange range = glesdraw_tests::TriangleRange(6, 4);
    g_State.device->DrawBuffers(g_State.indexBuffer, &stream, 1, &range, 1, g_State.declaration, 0x5);
}

// The material system's part: bind the pass's program and hand it the projector matrix the
// node put into the device's built-in slot.
bool ApplyProjectorPass(int32_t, SharedMaterialData*, int32_t, int32_t)
{
    ++g_State.passes;
    glesdraw_tests::SetPassProgram(*g_State.device, g_State.projector, g_State.projectorParams, nullptr);
    ShaderPropertySheet sheet(kMemGfxDevice);
    int32_t id = -1;
    FastPropertyName::Init(id, "_ProjectorMatrix");
    sheet.SetMatrix(id, g_State.device->GetState().builtinMatrices[11].m_Data);
    g_State.device->SetShaderPropertiesCopied(sheet);
    return true;
}
void DrawReceiverQuad(const RenderNode&, int32_t)
{
    ++g_State.draws;
    DrawQuad();
}
} // namespace projectorglesdraw_tests

class ProjectorGLESDrawTest : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 16;
    void SetUp() override
    {
        namespace d = projectorglesdraw_tests;
        GfxTest::SetUp();
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        CreateTextureIdMap();
        headlessgles::Install();
        CreateJobSystem();
        device = static_cast<GfxDeviceGLES*>(CreateGLESGfxDevice(11));
        ASSERT_NE(device, nullptr);
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        GpuProgramCreateOutput planeOutput;
        plane = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, d::kPlaneProgram, std::strlen(d::kPlaneProgram), planeOutput);
        planeParams = planeOutput.parameters;
        ASSERT_TRUE(plane->IsSupported());
        GpuProgramCreateOutput projectorOutput;
        projector = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, d::kProjectorProgram,
                                                                 std::strlen(d::kProjectorProgram), projectorOutput);
        projectorParams = projectorOutput.parameters;
        ASSERT_TRUE(projector->IsSupported());
        // A grey quad over the whole target.
        const d::Vertex v[4] = {{-1, -1, 0, 200, 200, 200, 255}, {1, -1, 0, 200, 200, 200, 255},
                                {1, 1, 0, 200, 200, 200, 255},   {-1, 1, 0, 200, 200, 200, 255}};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        glesdraw_tests::CreateDrawBuffers(*device, v, sizeof(v), indices, sizeof(indices), vertexBuffer, indexBuffer);
        d::g_State = d::DrawState();
        d::g_State.device = device;
        d::g_State.projector = projector;
        d::g_State.projectorParams = projectorParams;
        d::g_State.vertexBuffer = vertexBuffer;
        d::g_State.indexBuffer = indexBuffer;
        d::g_State.declaration = glesdraw_tests::DeclareVertex(*device, true, false);
        ProjectorHooks& hooks = GetProjectorHooks();
        hooks.applyPass = d::ApplyProjectorPass;
        hooks.drawReceiver = d::DrawReceiverQuad;
    }
    void TearDown() override
    {
        GetProjectorHooks() = ProjectorHooks();
        if (device != nullptr)
        {
            device->DestroyGpuProgram(projector);
            if (projectorParams)
                DestroyGpuProgramParameters(projectorParams);
            glesdraw_tests::ReleaseDrawObjects(*device, plane, planeParams, vertexBuffer, indexBuffer, backBuffer);
            QUARN_DELETE(device, kMemGfxDevice);
        }
        DestroyJobSystem();
        GfxTest::TearDown();
    }
    std::vector<uint8_t> Pixel(int x, int y) { return glesdraw_tests::ReadPixel(*device, kSize, x, y); }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* plane = nullptr;
    GpuProgramParameters* planeParams = nullptr;
    GlslGpuProgramGLES* projector = nullptr;
    GpuProgramParameters* projectorParams = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
};

TEST_F(ProjectorGLESDrawTest, ProjectedPassDarkensThePlaneInsideTheFrustumOnly)
{
    namespace d = projectorglesdraw_tests;
    // The plane as the camera's only visible renderer.
    d::PlaneReceiver receiver;
    RendererSceneNode sceneNode{};
    sceneNode.renderer = &receiver;
    const int32_t visible[1] = {0};
    RenderNodeCullResults results;
    results.sceneNodes = &sceneNode;
    results.lists[0] = visible;
    results.counts[0] = 1;
    RenderNodeQueue queue(kMemRenderer);
    PrepareRenderNodes(results, 0, queue);
    ASSERT_EQ(queue.GetNodeCount(), 1u);

    // An orthographic projector of half height 0.5 at z = -5 looking along +z: it covers the
    // middle half of the plane in x and y.
    Matrix4x4f projection;
    projection.SetOrtho(-0.5f, 0.5f, -0.5f, 0.5f, 0.1f, 10.0f);
    Matrix4x4f worldToLocal;
    worldToLocal.SetTranslate(Vector3f(0, 0, 5));
    ProjectorRenderData data{};
    Projector::ComputeRenderMatrices(projection, 0.1f, 10.0f, worldToLocal, data);
    data.passCount = 1;
    const int32_t receivers[1] = {0};
    data.receivers = receivers;
    data.receiverCount = 1;
    data.queue = &queue;
    RenderNode node{};
    node.customData = &data;

    // The plane's own pass, then the projector node.
    glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
    glesdraw_tests::SetPassProgram(*device, plane, planeParams, nullptr);
    glesdraw_tests::SetIdentityViewProjection(*device);
    Matrix4x4f identity;
    identity.SetIdentity();
    device->SetWorldMatrix(identity);
    d::DrawQuad();
    Projector::RenderProjectorNode(node, device);
    EXPECT_EQ(d::g_State.passes, 1);
    EXPECT_EQ(d::g_State.draws, 1);

    auto near = [](const std::vector<uint8_t>& p, int value) {
        return std::abs(int(p[0]) - value) <= 2 && std::abs(int(p[1]) - value) <= 2 && std::abs(int(p[2]) - value) <= 2;
    };
    // Inside the frustum (pixels 4..11 in both axes): darkened to half.
    EXPECT_TRUE(near(Pixel(kSize / 2, kSize / 2), 100)) << int(Pixel(kSize / 2, kSize / 2)[0]);
    EXPECT_TRUE(near(Pixel(5, 10), 100));
    // Outside: the plane's grey is unchanged.
    EXPECT_TRUE(near(Pixel(1, 1), 200)) << int(Pixel(1, 1)[0]);
    EXPECT_TRUE(near(Pixel(kSize - 2, kSize / 2), 200));
    EXPECT_TRUE(near(Pixel(kSize / 2, kSize - 1), 200));
}
