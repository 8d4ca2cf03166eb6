// Shadow map rendering on the OpenGL ES device (llvmpipe, surfaceless): a cube above a plane is
// drawn into the "Shadowmap" texture by RenderShadowMap for a directional light shining straight
// down; the plane, drawn with a program that compares against that map through the receivers'
// world-to-shadow matrix, is darker under the cube than away from it. The shader system is stood
// in for by the caster-pass hook, which binds the test's depth program.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/renderer/DrawBatcher.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shadows/ShadowMapRendering.h"
#include "engine/graphics/shadows/ShadowMapSetup.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/object/ObjectModel.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/mesh/MeshTestHelpers.h"
#include "tests/support/ChildTest.h"
#include "tests/support/ResidentMemory.h"

namespace shadowmapglesdraw_tests
{
typedef std::unique_ptr<Mesh, mesh_helpers::MeshDeleter> MeshPtr;

const char* const kCasterProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
    "in highp vec4 in_POSITION0;\n"
    "void main() { vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
    "gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
    "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nvoid main() { }\n#endif\n";

// The receiver: world position through the receivers' world-to-shadow matrix into the map, compared with the
// stored depth (native shadow-map sampling where the device has it, else a depth texture read and
// compared here); lit is white, shadowed a dark grey.
std::string ReceiverProgram(bool native)
{
    std::string s =
        "#ifdef VERTEX\n#version 300 es\n"
        "uniform vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
        "uniform vec4 hlslcc_mtx4x4_ShadowMatrix[4];\n"
        "in highp vec4 in_POSITION0;\nout highp vec4 vs_SHADOW;\n"
        "void main() { vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
        "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
        "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
        "gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
        "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w;\n"
        "vs_SHADOW = hlslcc_mtx4x4_ShadowMatrix[0] * w.x + hlslcc_mtx4x4_ShadowMatrix[1] * w.y + "
        "hlslcc_mtx4x4_ShadowMatrix[2] * w.z + hlslcc_mtx4x4_ShadowMatrix[3] * w.w; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\n";
    if (native)
        s += "uniform highp sampler2DShadow _ShadowMapTexture;\nin highp vec4 vs_SHADOW;\n"
             "layout(location = 0) out mediump vec4 c;\n"
             "void main() { vec3 s = vs_SHADOW.xyz / vs_SHADOW.w;\n"
             "float lit = texture(_ShadowMapTexture, vec3(s.xy, s.z - 0.01));\n";
    else
        s += "uniform highp sampler2D _ShadowMapTexture;\nin highp vec4 vs_SHADOW;\n"
             "layout(location = 0) out mediump vec4 c;\n"
             "void main() { vec3 s = vs_SHADOW.xyz / vs_SHADOW.w;\n"
             "float lit = s.z - 0.01 <= texture(_ShadowMapTexture, s.xy).r ? 1.0 : 0.0;\n";
    s += "c = vec4(vec3(0.2 + 0.8 * lit), 1.0); }\n#endif\n";
    return s;
}

// A cube of half size 1 (24 vertices, 36 indices).
Mesh* MakeCube()
{
    static const float kFaces[6][4][3] = {
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},     {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},     {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},     {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}};
    Vector3f v[24];
    int32_t tris[36];
    for (int f = 0; f < 6; ++f)
    {
        for (int k = 0; k < 4; ++k)
            v[f * 4 + k] = Vector3f(kFaces[f][k][0], kFaces[f][k][1], kFaces[f][k][2]);
        const int32_t b = f * 4;
        const int32_t quad[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
        std::memcpy(tris + f * 6, quad, sizeof(quad));
    }
    Mesh* mesh = mesh_helpers::NewMesh();
    mesh->SetVertices(v, 24);
    mesh->SetIndicesFrom32(tris, 36, 0, kMeshTopologyTriangles, true);
    mesh->UploadMeshData(false);
    return mesh;
}

struct CasterProgram
{
    GfxDevice* device = nullptr;
    GpuProgram* program = nullptr;
    GpuProgramParameters* params = nullptr;
    int setups = 0;
};
CasterProgram g_Caster;

bool SetupCasterPass(DrawBatcher& batcher, GlobalShaderState&, const ShadowCasterEntry&, ShaderKit::Pass*, int32_t)
{
    glesdraw_tests::SetPassProgram(*static_cast<GfxThreadableDevice*>(g_Caster.device), g_Caster.program,
                                   g_Caster.params, nullptr);
    DrawBatcherPassInfo info;
    info.channelMask = 0x01; // position
    batcher.SetupPassApplied(0, info, 0, false);
    ++g_Caster.setups;
    return true;
}

// A shadow-casting node of `cube` at `centre`, half size 0.5, drawn through `data` (set up first).
void MakeCasterNode(RenderNode& node, const Mesh& cube, const Vector3f& centre, MeshRenderingData& data)
{
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    node.worldMatrix.SetTRS(centre, Quaternionf::identity(), Vector3f(0.5f, 0.5f, 0.5f));
    node.worldAABB = AABB(centre, Vector3f(0.5f, 0.5f, 0.5f));
    node.rendererData.flags = kRendererMesh | (1u << kRendererShadowCastingShift);
    node.batchMode = 3;
    node.meshID = cube.GetMeshID();
    SetMeshRenderNodeCallbacks(node, &data);
}

// The header's one caster, `node`, in the cascades of `cascadeMask`.
void CastOneNode(ShadowMapJobHeader& h, RenderNode& node, uint32_t cascadeMask)
{
    h.casterNodes = &node;
    ShadowCasterEntry entry;
    h.casterEntries.push_back(entry);
    ShadowCasterRange range;
    range.bounds = node.worldAABB;
    range.nodeIndex = 0;
    range.firstEntry = 0;
    range.endEntry = 1;
    range.cascadeMask = cascadeMask;
    h.casterRanges.push_back(range);
    h.casterBounds = MinMaxAABB(node.worldAABB);
}

// A camera at (0, 6, 6) looking at the origin: 60 degrees, aspect 1, near 0.3, far 50.
CameraCullingParameters MakeCamera(int size)
{
    CameraCullingParameters p;
    const Vector3f z = Normalize(Vector3f(0, 1, 1));
    const Vector3f x(1, 0, 0);
    const Vector3f y = Cross(z, x);
    p.cameraToWorld.SetBasis(x, y, z);
    p.cameraToWorld.m_Data[12] = 0.0f;
    p.cameraToWorld.m_Data[13] = 6.0f;
    p.cameraToWorld.m_Data[14] = 6.0f;
    InvertMatrix4x4Full(p.cameraToWorld, p.worldToCamera);
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 50.0f);
    p.secondProjection = projection;
    MultiplyMatrices4x4(projection, p.worldToCamera, p.cullingMatrix);
    InvertMatrix4x4Full(p.cullingMatrix, p.inverseCullingMatrix);
    p.position = Vector3f(0, 6, 6);
    p.forward = -z;
    p.pixelRect[2] = p.pixelRect[3] = float(size);
    p.nearClip = p.projectionNear = 0.3f;
    p.farClip = p.projectionFar = 50.0f;
    p.fieldOfView = 60.0f;
    p.shadowDistance = 20.0f;
    ExtractProjectionPlanes(p.cullingMatrix, p.cullingPlanes);
    return p;
}

// A directional light with hard shadows shining straight down.
SharedLightData* MakeSunStraightDown(float bias)
{
    SharedLightData* sun = SharedLightData::Create(kMemDefault);
    sun->m_Type = kLightDirectional;
    sun->m_Shadows.m_Type = 1;
    sun->m_Shadows.m_Bias = bias;
    sun->localToWorld.SetBasis(Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0));
    InvertMatrix4x4Full(sun->localToWorld, sun->worldToLocal);
    return sun;
}

// The pixel a world point lands on.
void ToPixel(const Matrix4x4f& viewProjection, const Vector3f& p, int size, int& x, int& y)
{
    const float cx = viewProjection.Get(0, 0) * p.x + viewProjection.Get(0, 1) * p.y + viewProjection.Get(0, 2) * p.z +
                     viewProjection.Get(0, 3);
    const float cy = viewProjection.Get(1, 0) * p.x + viewProjection.Get(1, 1) * p.y + viewProjection.Get(1, 2) * p.z +
                     viewProjection.Get(1, 3);
    const float w = viewProjection.Get(3, 0) * p.x + viewProjection.Get(3, 1) * p.y + viewProjection.Get(3, 2) * p.z +
                    viewProjection.Get(3, 3);
    x = int((cx / w * 0.5f + 0.5f) * float(size));
    y = int((cy / w * 0.5f + 0.5f) * float(size));
}

int Brightness(const std::vector<uint8_t>& pixels, int size, int x, int y)
{
    const size_t i = (size_t(y) * size_t(size) + size_t(x)) * 4;
    return (int(pixels[i]) + int(pixels[i + 1]) + int(pixels[i + 2])) / 3;
}
} // namespace shadowmapglesdraw_tests

class ShadowMapGLESDrawTest : public graphics_tests::GfxTest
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
        Texture::ResetGlobalStateForTests();
        GetRenderTextureCaps() = RenderTextureCaps();
        RegisterTextureClasses();
        headlessgles::Install();
        GfxModuleHooks hooks;
        FillDynamicVBOModuleHooks(hooks);
        FillMeshModuleHooks(hooks);
        SetGfxModuleHooks(hooks);
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        RegisterGLESDeviceFactory([](int32_t renderer) { return CreateGLESGfxDevice(renderer); });
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(0));
        ASSERT_NE(device, nullptr);
        CreateJobSystem();
        if (GetRenderBufferManagerPtr() == nullptr)
            CreateRenderBufferManager();
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        RenderTexture::SetActive(nullptr);
        namespace d = shadowmapglesdraw_tests;
        GpuProgramCreateOutput output;
        output.shaderName = "ShadowCaster";
        d::g_Caster.device = device;
        d::g_Caster.program =
            QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, d::kCasterProgram, std::strlen(d::kCasterProgram), output);
        d::g_Caster.params = output.parameters;
        d::g_Caster.setups = 0;
        ASSERT_TRUE(d::g_Caster.program->IsSupported());
        GpuProgramCreateOutput receiverOutput;
        receiverOutput.shaderName = "ShadowReceiver";
        settings = GetCurrentShadowSettings();
        const std::string source = d::ReceiverProgram(settings.nativeShadowMaps);
        receiver = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, source.c_str(), source.size(), receiverOutput);
        receiverParams = receiverOutput.parameters;
        ASSERT_TRUE(receiver->IsSupported());
        GetShadowRenderHooks().setupCasterPass = &d::SetupCasterPass;
    }
    void TearDown() override
    {
        GetShadowRenderHooks() = ShadowRenderHooks();
        if (device != nullptr)
        {
            namespace d = shadowmapglesdraw_tests;
            if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            {
                pool->DestroyAll();
                ReleaseRenderBufferManager();
            }
            device->DestroyGpuProgram(d::g_Caster.program);
            DestroyGpuProgramParameters(d::g_Caster.params);
            d::g_Caster = d::CasterProgram();
            device->DestroyGpuProgram(receiver);
            DestroyGpuProgramParameters(receiverParams);
            device->DeleteBuffer(planeVertices);
            device->DeleteBuffer(planeIndices);
            headlessgles::DestroyBackBuffer(*device, backBuffer);
            DestroyJobSystem();
            CleanupMeshVertexFormatManager();
            InitializeMeshVertexFormatManager();
        }
        Texture::ResetGlobalStateForTests();
        GfxTest::TearDown();
    }

    // The plane y = 0 from -5 to 5 drawn with the receiver program into the back buffer.
    std::vector<uint8_t> DrawReceiver(const CameraCullingParameters& camera, const Matrix4x4f& worldToShadow,
                                      RenderTexture& shadowMap)
    {
        namespace d = shadowmapglesdraw_tests;
        const float v[12] = {-5, 0, -5, 5, 0, -5, 5, 0, 5, -5, 0, 5};
        const uint16_t idx[6] = {0, 2, 1, 0, 3, 2};
        if (planeVertices == nullptr)
            glesdraw_tests::CreateDrawBuffers(*device, v, sizeof(v), idx, sizeof(idx), planeVertices, planeIndices);
        RenderTexture::SetActive(nullptr);
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        Matrix4x4f identity;
        identity.SetIdentity();
        device->SetWorldMatrix(identity);
        device->SetViewMatrix(camera.worldToCamera);
        device->SetProjectionMatrix(camera.secondProjection);
        device->UpdateViewProjectionMatrix();
        const uint32_t blob[8] = {kGpuBlobTerminator, 1, uint32_t(shadowMap.GetTextureID()), 0, 0, 0xFFFFFFFFu, 0, 0};
        glesdraw_tests::SetPassProgram(*device, receiver, receiverParams, reinterpret_cast<const uint8_t*>(blob));
        // The receivers' world-to-shadow matrix as the material system would hand it over.
        ShaderPropertySheet sheet(kMemGfxDevice);
        int32_t id = -1;
        FastPropertyName::Init(id, "_ShadowMatrix");
        sheet.SetMatrix(id, worldToShadow.m_Data);
        device->SetShaderPropertiesCopied(sheet);
        const VertexStreamSource stream = {planeVertices, 12};
        const DrawBuffersRange range = glesdraw_tests::TriangleRange(6, 4);
        device->DrawBuffers(planeIndices, &stream, 1, &range, 1, glesdraw_tests::DeclareVertex(*device, false, false),
                            0x1);
        return glesdraw_tests::ReadBack(*device, kSize);
    }

    GfxDeviceGLES* device = nullptr;
    ShadowSettingsSnapshot settings;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* receiver = nullptr;
    GpuProgramParameters* receiverParams = nullptr;
    GfxBuffer* planeVertices = nullptr;
    GfxBuffer* planeIndices = nullptr;
};

TEST_F(ShadowMapGLESDrawTest, ShadowedPlanePixelIsDarkerThanALitOne)
{
    namespace d = shadowmapglesdraw_tests;
    d::MeshPtr cube(d::MakeCube());
    // The caster: the cube scaled to half size 0.5, floating at y = 1.5 over the plane's centre.
    RenderNode node;
    MeshRenderingData data;
    data.Init(*cube, nullptr, 1, nullptr, nullptr);
    d::MakeCasterNode(node, *cube, Vector3f(0, 1.5f, 0), data);

    SharedLightData* sun = d::MakeSunStraightDown(0.05f);
    const CameraCullingParameters camera = d::MakeCamera(kSize);
    MinMaxAABB receivers(Vector3f(-5, 0, -5), Vector3f(5, 0, 5));
    ShadowMapJobHeader* h = QUARN_NEW(ShadowMapJobHeader, kMemTempJobAlloc)(*sun, camera, &receivers);
    h->settings = settings;
    h->shadowProjection = 1;
    h->cascadeCount = 1;
    ComputeShadowSplits(camera.nearClip, camera.shadowDistance, 1, h->settings, h->splitDistances, h->splitFractions);
    h->width = h->height = 256;
    // The device's choice: a native shadow map, else a depth texture.
    h->colorFormat = settings.nativeShadowMaps ? kShadowColorFormatShadowmap : kShadowColorFormatDepth;
    d::CastOneNode(*h, node, 1);
    ShadowMapSetupJob(h);
    ASSERT_TRUE(h->cascades[0].valid);

    GlobalShaderState context;
    context.m_Value = 0;
    ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc);
    context.m_Properties = sheet;
    context.m_FlagA = context.m_FlagB = 0;
    RenderTexture* map = RenderShadowMap(*h, context, 0);
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->GetName(), "Shadowmap");
    EXPECT_EQ(map->GetWidth(), 256);
    EXPECT_EQ(map->GetColorFormat(), h->colorFormat);
    EXPECT_EQ(d::g_Caster.setups, 1) << "one caster, one pass set-up";

    const std::vector<uint8_t> pixels = DrawReceiver(camera, h->worldToShadow[0], *map);
    Matrix4x4f viewProjection = camera.cullingMatrix;
    int sx, sy, lx, ly;
    d::ToPixel(viewProjection, Vector3f(0, 0, 0), kSize, sx, sy);
    d::ToPixel(viewProjection, Vector3f(3, 0, 2), kSize, lx, ly);
    const int shadowed = d::Brightness(pixels, kSize, sx, sy);
    const int lit = d::Brightness(pixels, kSize, lx, ly);
    EXPECT_GT(lit, 200) << "away from the cube the plane is lit";
    EXPECT_LT(shadowed, 100) << "under the cube the plane is in shadow";

    GetRenderBufferManager().ReleaseTempBuffer(map);
    h->Release();
    sheet->Release();
    sun->Release();
    ReleaseMeshRenderNode(node);
    cube->UnloadFromGfxDevice();
}

namespace shadowmapglesdraw_tests
{
struct EventCall
{
    void* buffer;
};
std::vector<void*>& Executed()
{
    static std::vector<void*> v;
    return v;
}
void Execute(void* buffer, GlobalShaderState& context)
{
    // Light events run with the inside-render-events flag set.
    EXPECT_EQ(context.m_FlagA, 1);
    Executed().push_back(buffer);
}
// A point light's map format as the device offers it: the first of the float formats.
int32_t PointMapFormat(const ShadowSettingsSnapshot& settings)
{
    return ChoosePointShadowColorFormat(settings);
}
} // namespace shadowmapglesdraw_tests

// A point light's map is a cube: every face is cleared and its pass events fire with the face's
// mask even when no job draws (no caster ranges); the map's events fire once around them all.
TEST_F(ShadowMapGLESDrawTest, PointLightFacesFireTheirEventsWithFaceMasks)
{
    namespace d = shadowmapglesdraw_tests;
    d::Executed().clear();
    GetShadowRenderHooks().executeCommandBuffer = &d::Execute;
    SharedLightData* lamp = SharedLightData::Create(kMemDefault);
    lamp->m_Type = kLightPoint;
    lamp->m_Range = 10.0f;
    lamp->m_Shadows.m_Type = 1;
    // Tagged buffers: the event number in the pointer's high byte, the face in the low.
    uintptr_t tags[6][6] = {};
    for (int e = 0; e < 6; ++e)
        for (int f = 0; f < 6; ++f)
            tags[e][f] = uintptr_t(0x100 * (e + 1) + f);
    lamp->renderEvents.Add(0, reinterpret_cast<void*>(tags[0][0]), kShadowPassCubeFaces);
    lamp->renderEvents.Add(1, reinterpret_cast<void*>(tags[1][0]), kShadowPassCubeFaces);
    for (int f = 0; f < 6; ++f)
    {
        lamp->renderEvents.Add(4, reinterpret_cast<void*>(tags[4][f]), 1u << f);
        lamp->renderEvents.Add(5, reinterpret_cast<void*>(tags[5][f]), 1u << f);
    }
    const CameraCullingParameters camera = d::MakeCamera(kSize);
    MinMaxAABB receivers(Vector3f(-5, 0, -5), Vector3f(5, 0, 5));
    ShadowMapJobHeader* h = QUARN_NEW(ShadowMapJobHeader, kMemTempJobAlloc)(*lamp, camera, &receivers);
    h->settings = settings;
    h->width = h->height = 64;
    h->isCube = true;
    h->colorFormat = d::PointMapFormat(settings);
    ASSERT_GE(h->colorFormat, 0);
    ShadowMapSetupJob(h);
    GlobalShaderState context;
    context.m_Value = 0;
    ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc);
    context.m_Properties = sheet;
    context.m_FlagA = context.m_FlagB = 0;
    RenderTexture* map = RenderShadowMap(*h, context, 0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetDimension(), 4) << "a cube map";
    EXPECT_EQ(context.m_FlagA, 0) << "the flag is restored after each event";
    std::vector<void*> expected;
    expected.push_back(reinterpret_cast<void*>(tags[0][0]));
    for (int f = 0; f < 6; ++f)
    {
        expected.push_back(reinterpret_cast<void*>(tags[4][f]));
        expected.push_back(reinterpret_cast<void*>(tags[5][f]));
    }
    expected.push_back(reinterpret_cast<void*>(tags[1][0]));
    EXPECT_EQ(d::Executed(), expected);
    EXPECT_EQ(d::g_Caster.setups, 0) << "no caster ranges: nothing drawn";
    GetRenderBufferManager().ReleaseTempBuffer(map);
    h->Release();
    sheet->Release();
    lamp->Release();
}

namespace shadowmapglesdraw_tests
{
struct Drawn
{
    uint32_t node;
    int cullMode;
};
std::vector<Drawn>& DrawnNodes()
{
    static std::vector<Drawn> v;
    return v;
}
void RecordSingle(const RenderNode& node, void* context)
{
    const RenderNodeDrawContext& c = *static_cast<const RenderNodeDrawContext*>(context);
    DrawnNodes().push_back({uint32_t(node.rendererInstanceID), c.device->GetStateForWrite().forceCullMode});
}
void RecordBatch(const RenderNode* nodes, const uint32_t* indices, uint32_t count, void* context)
{
    for (uint32_t i = 0; i < count; ++i)
        RecordSingle(nodes[indices[i]], context);
}
} // namespace shadowmapglesdraw_tests

// Casters are drawn in key order: one-sided ones first (nearest first for one mesh), two-sided
// ones after them with culling forced off, and culling is back to the pass's afterwards; the
// two-sided bit and the material part start new batches.
TEST_F(ShadowMapGLESDrawTest, CastersDrawInKeyOrderAndTwoSidedWithoutCulling)
{
    namespace d = shadowmapglesdraw_tests;
    d::DrawnNodes().clear();
    std::vector<RenderNode> nodes(4);
    const float depths[4] = {-30.0f, -5.0f, -20.0f, -10.0f};
    const uint32_t modes[4] = {1, 2, 1, 1};
    for (uint32_t i = 0; i < 4; ++i)
    {
        RenderNode& n = nodes[i];
        std::memset(static_cast<void*>(&n), 0, sizeof(n));
        n.worldMatrix.SetIdentity();
        n.worldAABB = AABB(Vector3f(0, 0, depths[i]), Vector3f(0.5f, 0.5f, 0.5f));
        n.rendererData.flags = kRendererMesh | (modes[i] << kRendererShadowCastingShift);
        n.meshID = 7;
        n.rendererInstanceID = int32_t(i);
        n.drawSingle = &d::RecordSingle;
        n.drawBatch = &d::RecordBatch;
    }
    std::vector<ShadowCasterEntry> entries(4);
    std::vector<ShadowCasterRange> ranges(4);
    for (uint32_t i = 0; i < 4; ++i)
    {
        ranges[i].bounds = nodes[i].worldAABB;
        ranges[i].nodeIndex = int32_t(i);
        ranges[i].cascadeMask = 1;
        ranges[i].firstEntry = i;
        ranges[i].endEntry = i + 1;
    }
    // Node 3 is in another cascade only: not drawn into cascade 0.
    ranges[3].cascadeMask = 2;
    CameraCullingParameters camera;
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
    camera.cullingMatrix = projection;
    GlobalShaderState context;
    context.m_Value = 0;
    ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc);
    context.m_Properties = sheet;
    context.m_FlagA = context.m_FlagB = 0;
    device->SetForceCullMode(-1);
    const uint32_t draws = RenderShadowCasters(0, camera, context, ranges.data(), 4, entries.data(), nodes.data(), false,
                                               nullptr);
    EXPECT_EQ(draws, 3u);
    ASSERT_EQ(d::DrawnNodes().size(), 3u);
    // One-sided by depth (node 2 at 20 before node 0 at 30), then the two-sided node 1.
    EXPECT_EQ(d::DrawnNodes()[0].node, 2u);
    EXPECT_EQ(d::DrawnNodes()[1].node, 0u);
    EXPECT_EQ(d::DrawnNodes()[2].node, 1u);
    EXPECT_EQ(d::DrawnNodes()[0].cullMode, -1);
    EXPECT_EQ(d::DrawnNodes()[2].cullMode, 0) << "two-sided casters draw without culling";
    EXPECT_EQ(device->GetStateForWrite().forceCullMode, -1) << "culling returns to the pass's";
    EXPECT_EQ(d::g_Caster.setups, 2) << "one batch per side";
    sheet->Release();
}

namespace shadowmapglesdraw_tests
{
// The point caster: its distance to the light over the range into the cube face's colour.
const char* const kPointCasterProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
    "in highp vec4 in_POSITION0;\nout highp vec3 vs_WORLD;\n"
    "void main() { vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[3];\nvs_WORLD = w.xyz;\n"
    "gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
    "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nuniform highp vec4 _LightPositionRange;\n"
    "in highp vec3 vs_WORLD;\nlayout(location = 0) out highp vec4 c;\n"
    "void main() { c = vec4(length(vs_WORLD - _LightPositionRange.xyz) * _LightPositionRange.w); }\n#endif\n";

// The point receiver: the stored distance along the light-to-point direction against its own.
const char* const kPointReceiverProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
    "in highp vec4 in_POSITION0;\nout highp vec3 vs_WORLD;\n"
    "void main() { vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[3];\nvs_WORLD = w.xyz;\n"
    "gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
    "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\n"
    "uniform highp samplerCube _ShadowMapTexture;\nuniform highp vec4 _PointLight;\n"
    "in highp vec3 vs_WORLD;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { vec3 d = vs_WORLD - _PointLight.xyz;\n"
    "float lit = length(d) * _PointLight.w - 0.02 <= texture(_ShadowMapTexture, d).r ? 1.0 : 0.0;\n"
    "c = vec4(vec3(0.2 + 0.8 * lit), 1.0); }\n#endif\n";
} // namespace shadowmapglesdraw_tests

// A point light's cube map drawn on the device: a cube between the light and the plane shadows
// the plane below it and nowhere else, sampled by direction as the device's cube faces lie; a
// second cube beside the first (another face of the map) shadows its own spot.
TEST_F(ShadowMapGLESDrawTest, PointLightCubeMapShadowsThePlaneUnderItsCasters)
{
    namespace d = shadowmapglesdraw_tests;
    d::MeshPtr cube(d::MakeCube());
    const Vector3f lightPosition(0, 3, 0);
    // Casters at half size 0.5: one straight under the light, one off to the side (+X), lower.
    const Vector3f centres[2] = {Vector3f(0, 1.5f, 0), Vector3f(2.0f, 1.5f, 0)};
    RenderNode nodes[2];
    MeshRenderingData data;
    data.Init(*cube, nullptr, 1, nullptr, nullptr);
    for (int i = 0; i < 2; ++i)
        d::MakeCasterNode(nodes[i], *cube, centres[i], data);
    GpuProgramCreateOutput casterOutput;
    casterOutput.shaderName = "PointShadowCaster";
    GpuProgram* pointCaster = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, d::kPointCasterProgram,
                                                                           std::strlen(d::kPointCasterProgram), casterOutput);
    ASSERT_TRUE(static_cast<GlslGpuProgramGLES*>(pointCaster)->IsSupported());
    GpuProgram* savedCaster = d::g_Caster.program;
    GpuProgramParameters* savedParams = d::g_Caster.params;
    d::g_Caster.program = pointCaster;
    d::g_Caster.params = casterOutput.parameters;

    SharedLightData* lamp = SharedLightData::Create(kMemDefault);
    lamp->m_Type = kLightPoint;
    lamp->m_Range = 10.0f;
    lamp->m_Shadows.m_Type = 1;
    lamp->localToWorld.SetTranslate(lightPosition);
    InvertMatrix4x4Full(lamp->localToWorld, lamp->worldToLocal);
    const CameraCullingParameters camera = d::MakeCamera(kSize);
    MinMaxAABB receivers(Vector3f(-5, 0, -5), Vector3f(5, 0, 5));
    ShadowMapJobHeader* h = QUARN_NEW(ShadowMapJobHeader, kMemTempJobAlloc)(*lamp, camera, &receivers);
    h->settings = settings;
    h->width = h->height = 256;
    h->isCube = true;
    h->colorFormat = d::PointMapFormat(settings);
    ASSERT_GE(h->colorFormat, 0);
    h->casterNodes = nodes;
    ShadowCasterEntry entry;
    for (uint32_t i = 0; i < 2; ++i)
    {
        h->casterEntries.push_back(entry);
        ShadowCasterRange range;
        range.bounds = nodes[i].worldAABB;
        range.nodeIndex = i;
        range.firstEntry = i;
        range.endEntry = i + 1;
        range.cascadeMask = 1;
        h->casterRanges.push_back(range);
    }
    h->casterBounds = MinMaxAABB(nodes[0].worldAABB);
    h->casterBounds.Encapsulate(MinMaxAABB(nodes[1].worldAABB));
    ShadowMapSetupJob(h);

    GlobalShaderState context;
    context.m_Value = 0;
    ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc);
    context.m_Properties = sheet;
    context.m_FlagA = context.m_FlagB = 0;
    RenderTexture* map = RenderShadowMap(*h, context, 0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetDimension(), 4);
    EXPECT_GE(d::g_Caster.setups, 2) << "the faces the casters lie in draw them";

    // The plane with the point receiver.
    GpuProgramCreateOutput receiverOutput;
    receiverOutput.shaderName = "PointShadowReceiver";
    GlslGpuProgramGLES* pointReceiver = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(
        3, d::kPointReceiverProgram, std::strlen(d::kPointReceiverProgram), receiverOutput);
    ASSERT_TRUE(pointReceiver->IsSupported());
    const float v[12] = {-5, 0, -5, 5, 0, -5, 5, 0, 5, -5, 0, 5};
    const uint16_t idx[6] = {0, 2, 1, 0, 3, 2};
    glesdraw_tests::CreateDrawBuffers(*device, v, sizeof(v), idx, sizeof(idx), planeVertices, planeIndices);
    RenderTexture::SetActive(nullptr);
    glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
    Matrix4x4f identity;
    identity.SetIdentity();
    device->SetWorldMatrix(identity);
    device->SetViewMatrix(camera.worldToCamera);
    device->SetProjectionMatrix(camera.secondProjection);
    device->UpdateViewProjectionMatrix();
    const uint32_t blob[8] = {kGpuBlobTerminator, 1, uint32_t(map->GetTextureID()), 0, 0, 0xFFFFFFFFu, 0, 0};
    glesdraw_tests::SetPassProgram(*device, pointReceiver, receiverOutput.parameters,
                                   reinterpret_cast<const uint8_t*>(blob));
    ShaderPropertySheet values(kMemGfxDevice);
    int32_t id = -1;
    FastPropertyName::Init(id, "_PointLight");
    const float light[4] = {lightPosition.x, lightPosition.y, lightPosition.z, 1.0f / lamp->m_Range};
    values.SetVector(id, light);
    device->SetShaderPropertiesCopied(values);
    const VertexStreamSource stream = {planeVertices, 12};
    const DrawBuffersRange drawRange = glesdraw_tests::TriangleRange(6, 4);
    device->DrawBuffers(planeIndices, &stream, 1, &drawRange, 1, glesdraw_tests::DeclareVertex(*device, false, false),
                        0x1);
    const std::vector<uint8_t> pixels = glesdraw_tests::ReadBack(*device, kSize);

    // Shadow of a caster on the plane: the light through the caster's centre down to y = 0.
    const Matrix4x4f viewProjection = camera.cullingMatrix;
    struct Point
    {
        Vector3f world;
        bool shadowed;
    };
    const Point points[] = {
        {Vector3f(0, 0, 0), true},          // under the first cube (face -Y)
        {Vector3f(4.0f, 0, 0), true},       // the second cube's shadow, 3 / 1.5 x 2 along +X
        {Vector3f(-3.0f, 0, 0), false},     // the other side: no caster
        {Vector3f(0, 0, 3.0f), false},      // towards the camera
        {Vector3f(0, 0, -3.0f), false},     // away from it
        {Vector3f(2.0f, 0, 2.5f), false},
    };
    for (const Point& p : points)
    {
        int x, y;
        d::ToPixel(viewProjection, p.world, kSize, x, y);
        const int brightness = d::Brightness(pixels, kSize, x, y);
        if (p.shadowed)
            EXPECT_LT(brightness, 100) << "in shadow at " << p.world.x << ", " << p.world.z;
        else
            EXPECT_GT(brightness, 200) << "lit at " << p.world.x << ", " << p.world.z;
    }

    device->DestroyGpuProgram(pointReceiver);
    DestroyGpuProgramParameters(receiverOutput.parameters);
    d::g_Caster.program = savedCaster;
    d::g_Caster.params = savedParams;
    device->DestroyGpuProgram(pointCaster);
    DestroyGpuProgramParameters(casterOutput.parameters);
    GetRenderBufferManager().ReleaseTempBuffer(map);
    h->Release();
    sheet->Release();
    lamp->Release();
    for (RenderNode& node : nodes)
        ReleaseMeshRenderNode(node);
    cube->UnloadFromGfxDevice();
}

namespace shadowmapglesdraw_tests
{
struct MapCostCase
{
    const char* what;
    int32_t type;
    int32_t custom;
    int32_t cascades;
    int lights; // drawn one after another, each map given back before the next
    bool atBound;
    // Every light's map held until all are drawn, as a camera holds its local lights' maps
    // until its passes are done: the lights cost one map each.
    bool held = false;
};
const MapCostCase kMapCostCases[] = {
    {"a directional light of the quality's resolution, four cascades", kLightDirectional, -1, 4, 1, false},
    {"eight spot lights of the quality's resolution", kLightSpot, -1, 1, 8, false},
    {"a point light of the quality's resolution", kLightPoint, -1, 1, 1, false},
    {"a directional light of custom resolution 2^30, four cascades", kLightDirectional, 1 << 30, 4, 1, true},
    {"four spot lights of custom resolution 2^30", kLightSpot, 1 << 30, 1, 4, true},
    {"a point light of custom resolution 2^30", kLightPoint, 1 << 30, 1, 1, true},
    {"two point lights of custom resolution 2^30 held at once", kLightPoint, 1 << 30, 1, 2, true, true},
};
// Bytes a texel of a point map's colour format takes.
uint64_t PointColorBytes(int32_t format)
{
    return format == kShadowColorFormatRHalf ? 2 : format == kShadowColorFormatRGFloat ? 8 : 4;
}
const char* const kMapCostTest = "ShadowMapGLESDrawTest.AMapAtTheSizeBoundCostsWhatItsSizeSays";
} // namespace shadowmapglesdraw_tests

// What a light's shadow map costs at the size bound (a custom resolution past it, four cascades)
// and beside it at the sizes real lights take, measured on the software device: the map is made,
// cleared and drawn into by RenderShadowMap, its resident memory and time read while it is held.
// The bound holds when a map costs what its size says (a cube six faces, held to the largest 2D
// map's cost) and no more, and lights drawn one after another reuse one map. Each row runs in a process of its own:
// pages a device gave back stay the process's, and a row after another would draw into them.
TEST_F(ShadowMapGLESDrawTest, AMapAtTheSizeBoundCostsWhatItsSizeSays)
{
    namespace d = shadowmapglesdraw_tests;
    const size_t rows = sizeof(d::kMapCostCases) / sizeof(d::kMapCostCases[0]);
    const char* row = testsupport::ChildTestSetting("QUARN_SHADOW_MAP_ROW");
    if (row == nullptr)
    {
        for (size_t i = 0; i < rows; ++i)
        {
            SCOPED_TRACE(d::kMapCostCases[i].what);
            testsupport::ChildTest child;
            ASSERT_TRUE(child.Start(d::kMapCostTest, {{"QUARN_SHADOW_MAP_ROW", std::to_string(i)}}));
            child.Finish(300);
            const std::string out = child.Output();
            EXPECT_TRUE(child.Passed()) << out;
            const size_t at = out.find("[ shadows ]");
            if (at != std::string::npos)
                std::printf("%s\n", out.substr(at, out.find('\n', at) - at).c_str());
        }
        return;
    }
    const d::MapCostCase& c = d::kMapCostCases[std::min<size_t>(std::strtoul(row, nullptr, 10), rows - 1)];
    SCOPED_TRACE(c.what);
    d::MeshPtr cube(d::MakeCube());
    RenderNode node;
    MeshRenderingData data;
    data.Init(*cube, nullptr, 1, nullptr, nullptr);
    d::MakeCasterNode(node, *cube, Vector3f(0, 1.5f, 0), data);
    // A full-HD camera chooses the sizes real lights take; the drawing itself uses the test's.
    CameraCullingParameters hd = d::MakeCamera(kSize);
    hd.pixelRect[2] = 1920;
    hd.pixelRect[3] = 1080;
    const CameraCullingParameters camera = d::MakeCamera(kSize);
    const float half[2] = {0.5f, 0.5f};
    const int32_t size = CalculateShadowMapSize(hd, c.type, half, 0, c.custom, settings);
    const int32_t deviceMax = c.type == kLightPoint ? settings.maxCubeMapSize : settings.maxRenderTextureSize;
    // The largest 2D map: min(8192, the device's size) at the depth format the maps take.
    const uint64_t depthBytes = settings.prefer32BitShadowMaps ? 4 : 2;
    const uint64_t side2D = uint64_t(std::min(8192, settings.maxRenderTextureSize));
    const uint64_t largest2D = side2D * side2D * depthBytes;
    const uint64_t colorBytes = c.type == kLightPoint ? d::PointColorBytes(d::PointMapFormat(settings)) : 4;
    const uint64_t faces = c.type == kLightPoint ? 6 : 1;
    auto cubeBytes = [&](uint64_t side) { return side * side * (faces * colorBytes + depthBytes); };
    if (c.atBound && c.type == kLightPoint)
    {
        // A cube is twelve 2D maps of its side and more: its face is held to the largest 2D
        // map's cost, and the largest power of two that is (checked before anything is drawn).
        ASSERT_LE(cubeBytes(uint64_t(size)), largest2D) << size << " a face";
        if (size < std::min(8192, deviceMax))
        {
            EXPECT_GT(cubeBytes(uint64_t(size) * 2), largest2D) << size << " a face";
        }
    }
    else if (c.atBound)
    {
        EXPECT_EQ(size, std::min(8192, deviceMax));
    }
    else
    {
        EXPECT_LE(size, c.type == kLightPoint ? 1024 : 4096);
    }
    const uint64_t mapBytes = uint64_t(size) * uint64_t(size) * colorBytes * faces;
    // Draws `lights` maps of `side` one after another; the peak of resident memory while one is held.
    auto drawLights = [&](int32_t side, int lights) {
        size_t peak = 0;
        const RenderTexture* first = nullptr;
        std::vector<RenderTexture*> held;
        for (int l = 0; l < lights; ++l)
        {
            SharedLightData* light = SharedLightData::Create(kMemDefault);
            light->m_Type = c.type;
            light->m_Range = 10.0f;
            light->m_SpotAngle = 90.0f;
            light->m_Shadows.m_Type = 1;
            light->m_Shadows.m_Bias = 0.05f;
            light->m_Shadows.m_CustomResolution = c.custom;
            // Shining straight down; spot and point lights above the caster, each a little higher.
            light->localToWorld.SetBasis(Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0));
            if (c.type != kLightDirectional)
                light->localToWorld.m_Data[13] = 3.0f + float(l);
            InvertMatrix4x4Full(light->localToWorld, light->worldToLocal);
            MinMaxAABB receivers(Vector3f(-5, 0, -5), Vector3f(5, 0, 5));
            ShadowMapJobHeader* h = QUARN_NEW(ShadowMapJobHeader, kMemTempJobAlloc)(*light, camera, &receivers);
            h->settings = settings;
            h->shadowProjection = 1;
            h->cascadeCount = c.cascades;
            ComputeShadowSplits(camera.nearClip, camera.shadowDistance, c.cascades, h->settings, h->splitDistances,
                                h->splitFractions);
            h->width = h->height = side;
            h->isCube = c.type == kLightPoint;
            h->colorFormat = c.type == kLightPoint      ? d::PointMapFormat(settings)
                             : settings.nativeShadowMaps ? kShadowColorFormatShadowmap
                                                         : kShadowColorFormatDepth;
            EXPECT_GE(h->colorFormat, 0);
            d::CastOneNode(*h, node, (1u << c.cascades) - 1);
            ShadowMapSetupJob(h);
            GlobalShaderState context;
            context.m_Value = 0;
            ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc);
            context.m_Properties = sheet;
            context.m_FlagA = context.m_FlagB = 0;
            RenderTexture* map = h->colorFormat >= 0 ? RenderShadowMap(*h, context, 0) : nullptr;
            EXPECT_NE(map, nullptr);
            if (map != nullptr)
            {
                EXPECT_EQ(map->GetWidth(), side);
                // One after another the lights draw into one map, not one each.
                if (first == nullptr)
                    first = map;
                if (!c.held)
                {
                    EXPECT_EQ(map, first);
                }
                // Drawn: the map's pages are the device's now.
                device->FinishRendering();
                peak = std::max(peak, testsupport::ResidentBytes());
                if (c.held)
                    held.push_back(map);
                else
                    GetRenderBufferManager().ReleaseTempBuffer(map);
            }
            h->Release();
            sheet->Release();
            light->Release();
        }
        for (RenderTexture* map : held)
            GetRenderBufferManager().ReleaseTempBuffer(map);
        return peak;
    };
    // A small map first: the device's one-time costs (its programs) are not the row's.
    drawLights(16, 1);
    GetRenderBufferManager().DestroyAll();
    device->FinishRendering();
    malloc_trim(0);
    const size_t before = testsupport::ResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    const size_t peak = drawLights(size, c.lights);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const size_t grown = peak > before ? peak - before : 0;
    std::printf("[ shadows ] %s: %d a side, %.1f MiB a map, resident memory +%.1f MiB at the peak, %.2f s\n", c.what,
                int(size), double(mapBytes) / 1048576.0, double(grown) / 1048576.0, seconds);
    // At most the map (and its depth buffer, a cube's one face of it) and a little besides,
    // however many lights drew: one after another they reuse it; held, one map each.
    const uint64_t maps = c.held ? uint64_t(c.lights) : 1;
    EXPECT_LT(grown, size_t(maps * (mapBytes + uint64_t(size) * uint64_t(size) * 4) + (uint64_t(32) << 20)));
    if (c.atBound && c.type == kLightPoint)
    {
        EXPECT_LT(grown, size_t(maps * largest2D + (uint64_t(32) << 20)));
    }
    GetRenderBufferManager().DestroyAll();
    ReleaseMeshRenderNode(node);
    cube->UnloadFromGfxDevice();
}

// The cube over the plane in real pixels under hostile quality values handed to the set-up as a
// level holds them: near-plane offsets of 0, 3, NaN and infinite, one cascade or two split at 0.33,
// NaN, 0, infinite, 1e30 or 1.5, a light bias that is NaN or infinite. The plane under the cube is in shadow and away from it lit, or, with a
// shadow distance of 0, lit in both places (the receivers read "always lit").
TEST_F(ShadowMapGLESDrawTest, HostileQualityAndLightValuesStillShadowThePlaneUnderTheCube)
{
    namespace d = shadowmapglesdraw_tests;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float nearOffset;
        int cascades;
        float split;
        float bias;
        float distance;
    } rows[] = {
        {0.0f, 1, 0.33f, 0.05f, 20.0f}, {3.0f, 1, 0.33f, 0.05f, 20.0f}, {nan, 1, 0.33f, 0.05f, 20.0f},
        {0.0f, 2, 0.33f, 0.05f, 20.0f}, {0.0f, 2, nan, 0.05f, 20.0f},   {0.0f, 2, 0.0f, 0.05f, 20.0f},
        {nan, 2, nan, nan, 20.0f},      {0.0f, 1, 0.33f, 0.05f, 0.0f},
        // Infinities and huge values as a script or a stored level may hold them.
        {inf, 1, 0.33f, 0.05f, 20.0f},  {inf, 2, 0.33f, 0.05f, 20.0f},  {0.0f, 2, inf, 0.05f, 20.0f},
        {0.0f, 2, -inf, 0.05f, 20.0f},  {0.0f, 2, 1e30f, 0.05f, 20.0f}, {0.0f, 2, 1.5f, 0.05f, 20.0f},
        {0.0f, 1, 0.33f, inf, 20.0f},   {0.0f, 2, 0.33f, -inf, 20.0f},
    };
    d::MeshPtr cube(d::MakeCube());
    int failed = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "offset " << row.nearOffset << " cascades " << row.cascades << " split "
                                        << row.split << " bias " << row.bias << " distance " << row.distance);
        const int before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        RenderNode node;
        MeshRenderingData data;
        data.Init(*cube, nullptr, 1, nullptr, nullptr);
        d::MakeCasterNode(node, *cube, Vector3f(0, 1.5f, 0), data);
        SharedLightData* sun = d::MakeSunStraightDown(row.bias);
        CameraCullingParameters camera = d::MakeCamera(kSize);
        camera.shadowDistance = row.distance;
        MinMaxAABB receivers(Vector3f(-5, 0, -5), Vector3f(5, 0, 5));
        ShadowMapJobHeader* h = QUARN_NEW(ShadowMapJobHeader, kMemTempJobAlloc)(*sun, camera, &receivers);
        h->settings = settings;
        h->settings.useCascadedShadowMaps = true;
        h->settings.shadowCascades = row.cascades;
        h->settings.shadowCascade2Split = row.split;
        h->settings.shadowNearPlaneOffset = row.nearOffset;
        h->shadowProjection = 1;
        h->cascadeCount = GetShadowCascadeCount(kLightDirectional, false, h->settings);
        ComputeShadowSplits(camera.nearClip, camera.shadowDistance, h->cascadeCount, h->settings, h->splitDistances,
                            h->splitFractions);
        h->nearPlaneOffset = row.nearOffset;
        h->width = h->height = 256;
        h->colorFormat = settings.nativeShadowMaps ? kShadowColorFormatShadowmap : kShadowColorFormatDepth;
        d::CastOneNode(*h, node, (1u << row.cascades) - 1u);
        ShadowMapSetupJob(h);
        EXPECT_EQ(h->cascadeCount, row.cascades);
        GlobalShaderState context;
        context.m_Value = 0;
        ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc);
        context.m_Properties = sheet;
        context.m_FlagA = context.m_FlagB = 0;
        RenderTexture* map = RenderShadowMap(*h, context, 0);
        if (map == nullptr)
            ADD_FAILURE() << "no map";
        else
        {
            const bool shadows = row.distance > 0.0f;
            // The cascade that covers the plane's centre, 8.5 from the camera, and its lit point.
            const int k = row.cascades == 2 && !(h->splitDistances[1] > 8.5f) ? 1 : 0;
            const std::vector<uint8_t> pixels = DrawReceiver(camera, h->worldToShadow[k], *map);
            int sx, sy, lx, ly;
            d::ToPixel(camera.cullingMatrix, Vector3f(0, 0, 0), kSize, sx, sy);
            d::ToPixel(camera.cullingMatrix, Vector3f(2.5f, 0, 0.5f), kSize, lx, ly);
            EXPECT_GT(d::Brightness(pixels, kSize, lx, ly), 200) << "away from the cube the plane is lit";
            if (shadows)
                EXPECT_LT(d::Brightness(pixels, kSize, sx, sy), 100) << "under the cube the plane is in shadow";
            else
                EXPECT_GT(d::Brightness(pixels, kSize, sx, sy), 200) << "no shadow distance: lit under the cube too";
            GetRenderBufferManager().ReleaseTempBuffer(map);
        }
        failed += ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != before ? 1 : 0;
        h->Release();
        sheet->Release();
        sun->Release();
        ReleaseMeshRenderNode(node);
    }
    cube->UnloadFromGfxDevice();
    EXPECT_EQ(failed, 0) << "rows whose plane is not shadowed under the cube and lit away from it";
}
