// Twenty small coloured cubes of one pass drawn through the draw batcher on the OpenGL ES device
// (llvmpipe, surfaceless): once as a dynamic batch built on worker jobs, once one by one. The
// pixels read back agree within a small tolerance, and the batch takes one draw instead of 20.
// Quads drawn instanced read their matrices and colours from the per-instance uniform block.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/DrawBatcher.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/mesh/MeshTestHelpers.h"

namespace meshbatchingglesdraw_tests
{
typedef std::unique_ptr<Mesh, mesh_helpers::MeshDeleter> MeshPtr;

const char* const kProgram =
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

// The instanced variant: matrices and colours per instance from the instancing block, the
// batch's first instance from "quarn_BaseInstanceID" (GL's instance index starts at 0 per draw).
const char* const kInstancedProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\nuniform highp float quarn_BaseInstanceID;\n"
    "layout(std140) uniform QuarnInstancing_Props {\n  highp mat4 quarn_ObjectToWorldArray[8];\n"
    "  mediump vec4 _Color[8];\n};\n"
    "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nout mediump vec4 vs_COLOR0;\n"
    "void main() { int id = gl_InstanceID + int(quarn_BaseInstanceID);\n"
    "vec4 w = quarn_ObjectToWorldArray[id] * vec4(in_POSITION0.xyz, 1.0);\n"
    "gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
    "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w;\n"
    "vs_COLOR0 = in_COLOR0 * _Color[id]; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nin mediump vec4 vs_COLOR0;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { c = vs_COLOR0; }\n#endif\n";

// Matrices per instance, the colour a plain uniform of the pass: a per-instance array of that
// name left in the instancing sheet would set it.
const char* const kInstancedMatricesProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\nuniform highp float quarn_BaseInstanceID;\n"
    "uniform mediump vec4 _Color;\n"
    "layout(std140) uniform QuarnInstancing_Props {\n  highp mat4 quarn_ObjectToWorldArray[8];\n};\n"
    "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nout mediump vec4 vs_COLOR0;\n"
    "void main() { int id = gl_InstanceID + int(quarn_BaseInstanceID);\n"
    "vec4 w = quarn_ObjectToWorldArray[id] * vec4(in_POSITION0.xyz, 1.0);\n"
    "gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
    "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w;\n"
    "vs_COLOR0 = in_COLOR0 * _Color; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nin mediump vec4 vs_COLOR0;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { c = vs_COLOR0; }\n#endif\n";

// A white quad from -1 to 1 in x and y.
Mesh* MakeWhiteQuad()
{
    const Vector3f v[4] = {Vector3f(-1, -1, 0), Vector3f(1, -1, 0), Vector3f(1, 1, 0), Vector3f(-1, 1, 0)};
    const ColorRGBA32 c[4] = {ColorRGBA32(255, 255, 255, 255), ColorRGBA32(255, 255, 255, 255),
                              ColorRGBA32(255, 255, 255, 255), ColorRGBA32(255, 255, 255, 255)};
    const int32_t tris[6] = {0, 1, 2, 0, 2, 3};
    Mesh* mesh = mesh_helpers::NewMesh();
    mesh->SetVertices(v, 4);
    mesh->SetColors32(c, 4);
    mesh->SetIndicesFrom32(tris, 6, 0, kMeshTopologyTriangles, true);
    mesh->UploadMeshData(false);
    return mesh;
}

// A cube of half size 1 with a colour per face (24 vertices, 36 indices).
Mesh* MakeCube()
{
    static const float kFaces[6][4][3] = {
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},     {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},     {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},     {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}};
    static const ColorRGBA32 kColors[6] = {ColorRGBA32(255, 0, 0, 255),   ColorRGBA32(0, 255, 0, 255),
                                           ColorRGBA32(0, 0, 255, 255),   ColorRGBA32(255, 255, 0, 255),
                                           ColorRGBA32(0, 255, 255, 255), ColorRGBA32(255, 0, 255, 255)};
    Vector3f v[24];
    ColorRGBA32 c[24];
    int32_t tris[36];
    for (int f = 0; f < 6; ++f)
    {
        for (int k = 0; k < 4; ++k)
        {
            v[f * 4 + k] = Vector3f(kFaces[f][k][0], kFaces[f][k][1], kFaces[f][k][2]);
            c[f * 4 + k] = kColors[f];
        }
        const int32_t b = f * 4;
        const int32_t quad[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
        std::memcpy(tris + f * 6, quad, sizeof(quad));
    }
    Mesh* mesh = mesh_helpers::NewMesh();
    mesh->SetVertices(v, 24);
    mesh->SetColors32(c, 24);
    mesh->SetIndicesFrom32(tris, 36, 0, kMeshTopologyTriangles, true);
    mesh->UploadMeshData(false);
    return mesh;
}
} // namespace meshbatchingglesdraw_tests

class MeshBatchingGLESDrawTest : public graphics_tests::GfxTest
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
        CreateJobSystem();
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        GpuProgramCreateOutput output;
        output.shaderName = "BatchedCubes";
        const char* source = meshbatchingglesdraw_tests::kProgram;
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, source, std::strlen(source), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());
        GpuProgramCreateOutput instancedOutput;
        instancedOutput.shaderName = "InstancedQuads";
        const char* instancedSource = meshbatchingglesdraw_tests::kInstancedProgram;
        instancedProgram =
            QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, instancedSource, std::strlen(instancedSource), instancedOutput);
        instancedParams = instancedOutput.parameters;
        ASSERT_TRUE(instancedProgram->IsSupported());
    }
    void TearDown() override
    {
        if (device != nullptr)
        {
            device->DestroyGpuProgram(program);
            if (params)
                DestroyGpuProgramParameters(params);
            if (instancedProgram != nullptr)
                device->DestroyGpuProgram(instancedProgram);
            if (instancedParams)
                DestroyGpuProgramParameters(instancedParams);
            headlessgles::DestroyBackBuffer(*device, backBuffer);
            DestroyJobSystem();
            // The shared vertex formats cache this device's declarations: they go with it.
            CleanupMeshVertexFormatManager();
            InitializeMeshVertexFormatManager();
        }
        GfxTest::TearDown();
    }

    // Draws the nodes through a batcher into a cleared target and reads it back.
    std::vector<uint8_t> DrawAll(const RenderNode* nodes, uint32_t count, bool dynamicBatching, MeshDrawCounters& counters)
    {
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        glesdraw_tests::SetPassProgram(*device, program, params, nullptr);
        glesdraw_tests::SetIdentityViewProjection(*device);
        MeshDrawCounters total;
        {
            DrawBatcher batcher(nullptr, *device, nodes, dynamicBatching, false, false);
            DrawBatcherPassInfo info;
            info.channelMask = 0x05; // position and colour
            batcher.SetupPassApplied(0, info, 0, false);
            for (uint32_t i = 0; i < count; ++i)
                batcher.Add(DrawBatcherItem{i, 0});
            batcher.Flush(0);
            total = GetMeshDrawCounters();
        }
        counters = total;
        return glesdraw_tests::ReadBack(*device, kSize);
    }

    // Draws the nodes instanced through a batcher (material values from `base`) and reads back.
    std::vector<uint8_t> DrawInstanced(const RenderNode* nodes, uint32_t count, const ShaderPropertySheet* base,
                                       MeshDrawCounters& counters)
    {
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        glesdraw_tests::SetPassProgram(*device, instancedProgram, instancedParams, nullptr);
        glesdraw_tests::SetIdentityViewProjection(*device);
        const GpuProgramParameters* stages[6] = {instancedParams, nullptr, nullptr, nullptr, nullptr, nullptr};
        InstancingLayout layout;
        BuildInstancingLayout(layout, stages);
        EXPECT_EQ(layout.maxInstanceCount, 8);
        const uint32_t before = GetMeshDrawCounters().instancedDraws;
        {
            DrawBatcher batcher(nullptr, *device, nodes, false, true, false);
            DrawBatcherPassInfo info;
            info.channelMask = 0x05;
            info.materialInstancing = true;
            info.passSupportsInstancing = true;
            info.layout = &layout;
            info.baseSheet = base;
            batcher.SetupPassApplied(0, info, 2u, false); // object flag 2: instancing wanted
            EXPECT_TRUE(batcher.IsDrawingInstanced());
            for (uint32_t i = 0; i < count; ++i)
                batcher.Add(DrawBatcherItem{i, 0});
            batcher.Flush(0);
        }
        counters = GetMeshDrawCounters();
        counters.instancedDraws -= before;
        return glesdraw_tests::ReadBack(*device, kSize);
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    GlslGpuProgramGLES* instancedProgram = nullptr;
    GpuProgramParameters* instancedParams = nullptr;
};

TEST_F(MeshBatchingGLESDrawTest, TwentyCubesBatchedMatchThemDrawnOneByOne)
{
    namespace d = meshbatchingglesdraw_tests;
    d::MeshPtr cube(d::MakeCube());
    const int kCount = 20;
    std::vector<RenderNode> nodes(kCount);
    std::vector<MeshRenderingData> data(kCount);
    for (int i = 0; i < kCount; ++i)
    {
        RenderNode& n = nodes[size_t(i)];
        std::memset(static_cast<void*>(&n), 0, sizeof(n));
        // A 5 x 4 grid of small cubes, each turned differently so several faces show.
        Quaternionf q = EulerToQuaternion(Vector3f(0.3f + 0.1f * float(i), 0.5f + 0.07f * float(i), 0.0f));
        n.worldMatrix.SetTRS(Vector3f(-0.8f + 0.4f * float(i % 5), -0.6f + 0.4f * float(i / 5), 0.0f), q,
                             Vector3f(0.12f, 0.12f, 0.12f));
        n.rendererData.flags = kRendererMesh;
        n.batchMode = 3;
        n.meshID = cube->GetMeshID();
        data[size_t(i)].Init(*cube, nullptr, i + 1, nullptr, nullptr);
        SetMeshRenderNodeCallbacks(n, &data[size_t(i)]);
    }
    MeshDrawCounters batched, single;
    const std::vector<uint8_t> a = DrawAll(nodes.data(), kCount, true, batched);
    const std::vector<uint8_t> b = DrawAll(nodes.data(), kCount, false, single);
    EXPECT_EQ(batched.dynamicBatches, 1u);
    EXPECT_EQ(batched.singleDraws, 0u);
    EXPECT_EQ(single.singleDraws, uint32_t(kCount));
    EXPECT_EQ(single.dynamicBatches, 0u);
    ASSERT_EQ(a.size(), b.size());
    int differing = 0, covered = 0;
    for (size_t i = 0; i < a.size(); i += 4)
    {
        bool same = true;
        for (size_t k = 0; k < 4; ++k)
            same = same && std::abs(int(a[i + k]) - int(b[i + k])) <= 2;
        differing += same ? 0 : 1;
        covered += b[i + 3] != 0 ? 1 : 0;
    }
    // Rasterising transformed vertices may move an edge pixel; the images otherwise agree.
    EXPECT_LE(differing, 4);
    EXPECT_GT(covered, kSize * kSize / 20); // the cubes really drew
    for (RenderNode& n : nodes)
        ReleaseMeshRenderNode(n);
    cube->UnloadFromGfxDevice();
}

// Ten quads in a row: the first five without a value of their own take the material's green,
// the next three share a red block and the last two a blue one. The layout holds eight
// instances, so the plain run splits 5, the red run 3 and the blue run 2: three instanced draws,
// each quad in its own place and colour.
TEST_F(MeshBatchingGLESDrawTest, InstancedQuadsReadMatricesAndColoursPerInstance)
{
    namespace d = meshbatchingglesdraw_tests;
    d::MeshPtr quad(d::MakeWhiteQuad());
    const int32_t colorId = FastPropertyName::FromName("_Color");
    ShaderPropertySheet material(kMemTempAlloc), red(kMemTempAlloc), blue(kMemTempAlloc);
    material.SetVector(colorId, Vector4f(0, 1, 0, 1));
    red.SetVector(colorId, Vector4f(1, 0, 0, 1));
    blue.SetVector(colorId, Vector4f(0, 0, 1, 1));
    const int kCount = 10;
    std::vector<RenderNode> nodes(kCount);
    std::vector<MeshRenderingData> data(kCount);
    for (int i = 0; i < kCount; ++i)
    {
        RenderNode& n = nodes[size_t(i)];
        std::memset(static_cast<void*>(&n), 0, sizeof(n));
        // Quads of half size 0.08 centred at x = -0.9 + 0.2 i, in two rows of five.
        n.worldMatrix.SetTRS(Vector3f(-0.8f + 0.4f * float(i % 5), i < 5 ? 0.4f : -0.4f, 0.0f), Quaternionf::identity(),
                             Vector3f(0.08f, 0.08f, 1.0f));
        n.rendererData.flags = kRendererMesh;
        n.rendererData.customProperties = i < 5 ? nullptr : (i < 8 ? &red : &blue);
        n.batchMode = 3;
        n.meshID = quad->GetMeshID();
        data[size_t(i)].Init(*quad, nullptr, i + 1, nullptr, nullptr);
        SetMeshRenderNodeCallbacks(n, &data[size_t(i)]);
    }
    MeshDrawCounters counters;
    const std::vector<uint8_t> pixels = DrawInstanced(nodes.data(), kCount, &material, counters);
    EXPECT_EQ(counters.instancedDraws, 3u);
    auto at = [&](int i) {
        // The quad's centre in pixels: NDC (x, y) -> ((x + 1) / 2 size, (y + 1) / 2 size).
        const float x = -0.8f + 0.4f * float(i % 5), y = i < 5 ? 0.4f : -0.4f;
        const int px = int((x + 1.0f) * 0.5f * kSize), py = int((y + 1.0f) * 0.5f * kSize);
        const size_t k = (size_t(py) * kSize + size_t(px)) * 4;
        return std::vector<int>{pixels[k], pixels[k + 1], pixels[k + 2], pixels[k + 3]};
    };
    for (int i = 0; i < kCount; ++i)
    {
        const std::vector<int> expected = i < 5 ? std::vector<int>{0, 255, 0, 255}
                                                : (i < 8 ? std::vector<int>{255, 0, 0, 255} : std::vector<int>{0, 0, 255, 255});
        const std::vector<int> got = at(i);
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], expected[c], 2) << "quad " << i << " component " << c;
    }
    // Between the quads nothing drew.
    const size_t gap = (size_t(kSize / 2) * kSize + size_t(kSize / 2 + kSize / 10)) * 4;
    EXPECT_EQ(pixels[gap + 3], 0);
    for (RenderNode& n : nodes)
        ReleaseMeshRenderNode(n);
    quad->UnloadFromGfxDevice();
}

// A property block drawn instanced on its own (the command buffers' instanced mesh draw): twelve
// matrices make twelve instances in chunks of eight (two draws); ten colours cover the first ten
// and the last two take the material's value.
TEST_F(MeshBatchingGLESDrawTest, APropertyBlockDrawnInstancedInChunksWithItsArrays)
{
    namespace d = meshbatchingglesdraw_tests;
    d::MeshPtr quad(d::MakeWhiteQuad());
    const int32_t colorId = FastPropertyName::FromName("_Color");
    const int32_t matricesId = FastPropertyName::FromName("quarn_ObjectToWorldArray");
    const int kCount = 12;
    std::vector<float> matrices(size_t(kCount) * 16);
    std::vector<float> colours(size_t(10) * 4);
    auto centre = [](int i) { return Vector3f(-0.75f + 0.3f * float(i % 6), i < 6 ? 0.5f : -0.5f, 0.0f); };
    for (int i = 0; i < kCount; ++i)
    {
        Matrix4x4f m;
        m.SetTRS(centre(i), Quaternionf::identity(), Vector3f(0.06f, 0.06f, 1.0f));
        std::memcpy(&matrices[size_t(i) * 16], m.m_Data, sizeof(float) * 16);
        if (i < 10)
        {
            const float c[4] = {i % 2 == 0 ? 1.0f : 0.0f, 0.0f, i % 2 == 0 ? 0.0f : 1.0f, 1.0f};
            std::memcpy(&colours[size_t(i) * 4], c, sizeof(c));
        }
    }
    ShaderPropertySheet block(kMemTempAlloc), material(kMemTempAlloc);
    block.SetArray(matricesId, kShaderPropMatrix, matrices.data(), kCount);
    block.SetArray(colorId, kShaderPropVector, colours.data(), 10);
    material.SetVector(colorId, Vector4f(0, 1, 0, 1));

    glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
    glesdraw_tests::SetPassProgram(*device, instancedProgram, instancedParams, nullptr);
    glesdraw_tests::SetIdentityViewProjection(*device);
    const GpuProgramParameters* stages[6] = {instancedParams, nullptr, nullptr, nullptr, nullptr, nullptr};
    InstancingLayout layout;
    BuildInstancingLayout(layout, stages);
    MeshRenderingData rd;
    rd.Init(*quad, nullptr, 1, nullptr, nullptr);
    MeshDrawStreams streams;
    streams.Clear();
    DrawBuffersRange range;
    std::memset(&range, 0, sizeof(range));
    ASSERT_TRUE(rd.PrepareDraw(0x05, 0, streams, range));
    EXPECT_EQ(DrawInstancedWithProperties(*device, layout, &block, &material, streams.indexBuffer, streams.streams,
                                          streams.streamCount, streams.vertexDeclaration, range, 0x05),
              2u);
    const std::vector<uint8_t> pixels = glesdraw_tests::ReadBack(*device, kSize);
    for (int i = 0; i < kCount; ++i)
    {
        const Vector3f c = centre(i);
        const int px = int((c.x + 1.0f) * 0.5f * kSize), py = int((c.y + 1.0f) * 0.5f * kSize);
        const size_t k = (size_t(py) * kSize + size_t(px)) * 4;
        const int expected[4] = {i < 10 && i % 2 == 0 ? 255 : 0, i >= 10 ? 255 : 0, i < 10 && i % 2 == 1 ? 255 : 0, 255};
        for (size_t ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(int(pixels[k + ch]), expected[ch], 2) << "instance " << i << " component " << ch;
    }
    // Without a per-instance block in the program nothing is drawn instanced.
    InstancingLayout plain;
    EXPECT_EQ(DrawInstancedWithProperties(*device, plain, &block, &material, streams.indexBuffer, streams.streams,
                                          streams.streamCount, streams.vertexDeclaration, range, 0x05),
              0u);
    rd.Release();
    quad->UnloadFromGfxDevice();
}

// Instancing reuses one sheet per kind of batch. Eight red quads drawn with per-instance colours
// fill it with eight matrices and eight colours; three quads drawn next with a pass whose colour
// is a plain uniform (green from the material) must get a sheet of their three matrices alone:
// a colour array left from the batch before would turn them red. Both ways in: render nodes
// through a batch, and a property block in chunks.
TEST_F(MeshBatchingGLESDrawTest, AReusedInstancingSheetCarriesNoArrayOfItsLastBatch)
{
    namespace d = meshbatchingglesdraw_tests;
    d::MeshPtr quad(d::MakeWhiteQuad());
    const int32_t colorId = FastPropertyName::FromName("_Color");
    const int32_t matricesId = FastPropertyName::FromName("quarn_ObjectToWorldArray");
    GpuProgramCreateOutput output;
    output.shaderName = "InstancedMatrices";
    const char* source = d::kInstancedMatricesProgram;
    GlslGpuProgramGLES* matricesProgram =
        QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, source, std::strlen(source), output);
    GpuProgramParameters* matricesParams = output.parameters;
    ASSERT_TRUE(matricesProgram->IsSupported());
    const GpuProgramParameters* colourStages[6] = {instancedParams, nullptr, nullptr, nullptr, nullptr, nullptr};
    const GpuProgramParameters* matrixStages[6] = {matricesParams, nullptr, nullptr, nullptr, nullptr, nullptr};
    InstancingLayout colourLayout, matrixLayout;
    BuildInstancingLayout(colourLayout, colourStages);
    BuildInstancingLayout(matrixLayout, matrixStages);
    ASSERT_EQ(colourLayout.maxInstanceCount, 8);
    ASSERT_EQ(matrixLayout.maxInstanceCount, 8);

    ShaderPropertySheet red(kMemTempAlloc), green(kMemTempAlloc);
    red.SetVector(colorId, Vector4f(1, 0, 0, 1));
    green.SetVector(colorId, Vector4f(0, 1, 0, 1));
    auto centre = [](int i) { return Vector3f(-0.75f + 0.3f * float(i % 4), i < 4 ? 0.5f : -0.5f, 0.0f); };
    const int kFirst = 8, kNext = 3;
    std::vector<float> matrices(size_t(kFirst) * 16), colours(size_t(kFirst) * 4);
    std::vector<RenderNode> nodes(kFirst);
    std::vector<MeshRenderingData> data(kFirst);
    for (int i = 0; i < kFirst; ++i)
    {
        RenderNode& n = nodes[size_t(i)];
        std::memset(static_cast<void*>(&n), 0, sizeof(n));
        n.worldMatrix.SetTRS(centre(i), Quaternionf::identity(), Vector3f(0.06f, 0.06f, 1.0f));
        std::memcpy(&matrices[size_t(i) * 16], n.worldMatrix.m_Data, sizeof(float) * 16);
        const float c[4] = {1, 0, 0, 1};
        std::memcpy(&colours[size_t(i) * 4], c, sizeof(c));
        n.rendererData.flags = kRendererMesh;
        n.batchMode = 3;
        n.meshID = quad->GetMeshID();
        data[size_t(i)].Init(*quad, nullptr, i + 1, nullptr, nullptr);
        SetMeshRenderNodeCallbacks(n, &data[size_t(i)]);
    }
    MeshRenderingData rd;
    rd.Init(*quad, nullptr, 1, nullptr, nullptr);
    MeshDrawStreams streams;
    streams.Clear();
    DrawBuffersRange range;
    std::memset(&range, 0, sizeof(range));
    ASSERT_TRUE(rd.PrepareDraw(0x05, 0, streams, range));

    auto pixelOf = [&](const std::vector<uint8_t>& pixels, int i) {
        const Vector3f c = centre(i);
        const int px = int((c.x + 1.0f) * 0.5f * kSize), py = int((c.y + 1.0f) * 0.5f * kSize);
        const size_t k = (size_t(py) * kSize + size_t(px)) * 4;
        return std::vector<int>{pixels[k], pixels[k + 1], pixels[k + 2], pixels[k + 3]};
    };
    struct Case
    {
        const char* name;
        bool nodes; // through render nodes, else a property block
    };
    const Case cases[] = {{"render nodes", true}, {"property block", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The first batch: eight red quads, colours per instance.
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        glesdraw_tests::SetPassProgram(*device, instancedProgram, instancedParams, nullptr);
        glesdraw_tests::SetIdentityViewProjection(*device);
        ShaderPropertySheet block(kMemTempAlloc);
        RenderNodeDrawContext context;
        context.device = device;
        context.channelMask = 0x05;
        if (c.nodes)
        {
            for (RenderNode& n : nodes)
                n.rendererData.customProperties = &red;
            context.instancing = &colourLayout;
            DrawInstancedNodes(colourLayout, nodes.data(), std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}.data(), kFirst,
                               context);
        }
        else
        {
            block.SetArray(matricesId, kShaderPropMatrix, matrices.data(), kFirst);
            block.SetArray(colorId, kShaderPropVector, colours.data(), kFirst);
            EXPECT_EQ(DrawInstancedWithProperties(*device, colourLayout, &block, nullptr, streams.indexBuffer,
                                                  streams.streams, streams.streamCount, streams.vertexDeclaration, range,
                                                  0x05),
                      1u);
        }
        const std::vector<uint8_t> first = glesdraw_tests::ReadBack(*device, kSize);
        for (int i = 0; i < kFirst; ++i)
            EXPECT_NEAR(pixelOf(first, i)[0], 255, 2) << "first batch, quad " << i;

        // The next batch: three quads, the colour from the material's plain uniform.
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        glesdraw_tests::SetPassProgram(*device, matricesProgram, matricesParams, nullptr);
        glesdraw_tests::SetIdentityViewProjection(*device);
        device->SetShaderPropertiesCopied(green);
        if (c.nodes)
        {
            for (RenderNode& n : nodes)
                n.rendererData.customProperties = nullptr;
            context.instancing = &matrixLayout;
            DrawInstancedNodes(matrixLayout, nodes.data(), std::vector<uint32_t>{0, 1, 2}.data(), kNext, context);
        }
        else
        {
            ShaderPropertySheet three(kMemTempAlloc);
            three.SetArray(matricesId, kShaderPropMatrix, matrices.data(), kNext);
            EXPECT_EQ(DrawInstancedWithProperties(*device, matrixLayout, &three, nullptr, streams.indexBuffer,
                                                  streams.streams, streams.streamCount, streams.vertexDeclaration, range,
                                                  0x05),
                      1u);
        }
        const std::vector<uint8_t> next = glesdraw_tests::ReadBack(*device, kSize);
        for (int i = 0; i < kFirst; ++i)
        {
            const std::vector<int> got = pixelOf(next, i);
            const std::vector<int> expected = i < kNext ? std::vector<int>{0, 255, 0, 255} : std::vector<int>{0, 0, 0, 0};
            for (size_t ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(got[ch], expected[ch], 2) << "next batch, quad " << i << " component " << ch;
        }
    }
    for (RenderNode& n : nodes)
        ReleaseMeshRenderNode(n);
    rd.Release();
    device->DestroyGpuProgram(matricesProgram);
    DestroyGpuProgramParameters(matricesParams);
    quad->UnloadFromGfxDevice();
}
