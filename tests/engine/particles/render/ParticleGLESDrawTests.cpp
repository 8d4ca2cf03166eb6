// Particles drawn on the OpenGL ES device (llvmpipe, surfaceless): systems on game objects get
// their geometry from the batch preparation and geometry jobs, their render nodes draw through
// the particle draw callbacks with an orthographic camera's matrices, and the pixels are read
// back against the particle colours.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <semaphore>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/particles/render/ParticleVertexStreams.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/particles/render/ParticleRenderTestSupport.h"

namespace particleglesdraw_tests
{
// Vertex colour, the texture coordinates kept live.
const char* const kProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
    "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nin highp vec2 in_TEXCOORD0;\n"
    "out mediump vec4 vs_COLOR0;\n"
    "void main() { vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
    "gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
    "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w;\n"
    "vs_COLOR0 = in_COLOR0 * clamp(1.0 + in_TEXCOORD0.x * 0.0, 0.0, 1.0); }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nin mediump vec4 vs_COLOR0;\n"
    "layout(location = 0) out mediump vec4 c;\nvoid main() { c = vs_COLOR0; }\n#endif\n";

const ColorRGBA32 kRed(255, 0, 0, 255), kGreen(0, 255, 0, 255), kClear(0, 0, 0, 0);

// Vertex colour times the main texture at the first texture coordinates.
const char* const kTexturedProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
    "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nin highp vec2 in_TEXCOORD0;\n"
    "out mediump vec4 vs_COLOR0;\nout highp vec2 vs_UV;\n"
    "void main() { vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
    "gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
    "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w;\n"
    "vs_COLOR0 = in_COLOR0; vs_UV = in_TEXCOORD0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nuniform mediump sampler2D _MainTex;\nin mediump vec4 vs_COLOR0;\n"
    "in highp vec2 vs_UV;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { c = vs_COLOR0 * texture(_MainTex, vs_UV); }\n#endif\n";
// Holds the first geometry job that reads particles until the test lets it go; later jobs pass.
std::binary_semaphore g_JobStarted{0};
std::binary_semaphore g_JobReleased{0};
void HoldFirstBuildJob()
{
    g_JobStarted.release();
    g_JobReleased.acquire();
    g_JobReleased.release();
}
} // namespace particleglesdraw_tests

class ParticleGLESDrawTest : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 64;
    void SetUp() override
    {
        namespace t = particleglesdraw_tests;
        GfxTest::SetUp();
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        Texture::ResetGlobalStateForTests();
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
        jobs = true;
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        GpuProgramCreateOutput output;
        output.shaderName = "ParticleDraw";
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, t::kProgram, std::strlen(t::kProgram), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());
    }
    void TearDown() override
    {
        for (ParticleSystemRenderer* r : renderers)
            particlerender_tests::DestroyObjectOf(r);
        renderers.clear();
        ReleaseMaskInteractionStencilStates();
        if (device != nullptr)
        {
            device->CompletePendingDynamicVBOGeometryJob();
            if (program != nullptr)
                device->DestroyGpuProgram(program);
            if (params)
                DestroyGpuProgramParameters(params);
            headlessgles::DestroyBackBuffer(*device, backBuffer);
            CleanupMeshVertexFormatManager();
            InitializeMeshVertexFormatManager();
        }
        if (jobs)
            DestroyJobSystem();
        Texture::ResetGlobalStateForTests();
        GfxTest::TearDown();
    }

    ParticleSystemRenderer* AddSystem(const std::vector<Vector3f>& positions, float size, ColorRGBA32 color)
    {
        ParticleSystemRenderer* r = particlerender_tests::MakeSystemObject("Particles");
        renderers.push_back(r);
        particlerender_tests::SetParticles(*particlerender_tests::SystemOf(*r), positions.size(), positions.data(), size,
                                           color);
        return r;
    }

    // The camera: at (0, 0, -5) looking along +z, orthographic over [-half, half] on both axes.
    // `subset` 1 draws the trails, 0 the particles.
    std::vector<uint8_t> Draw(std::vector<ParticleSystemRenderer*> list, float half, bool blend = false,
                              uint32_t subset = 0)
    {
        const Matrix4x4f view = CameraView();
        ParticleBatchCamera camera;
        camera.orthographic = true;
        camera.farClip = 100.0f;
        camera.farPlaneWidth = 2.0f * half;
        std::vector<BaseRenderer*> nodes(list.begin(), list.end());
        PrepareParticleBatchWithView(nodes.data(), int(nodes.size()), camera, view);
        std::vector<RenderNode> renderNodes(list.size());
        std::vector<ParticleNodeData> data(list.size());
        std::vector<uint32_t> indices(list.size());
        for (size_t i = 0; i < list.size(); ++i)
        {
            std::memset(static_cast<void*>(&renderNodes[i]), 0, sizeof(RenderNode));
            list[i]->FillNodeData(renderNodes[i], &data[i]);
            indices[i] = uint32_t(i);
        }
        BeginPass(view, half, blend);
        RenderNodeDrawContext ctx;
        ctx.device = device;
        ctx.channelMask = 0x0D; // position, colour, first texture coordinates
        std::vector<uint32_t> subsets(list.size(), subset);
        ctx.subMeshes = subsets.data();
        renderNodes[0].drawBatch(renderNodes.data(), indices.data(), uint32_t(indices.size()), &ctx);
        counters = GetParticleDrawCounters();
        return glesdraw_tests::ReadBack(*device, kSize);
    }

    // The back buffer cleared, the program set, the camera's matrices on the device.
    void BeginPass(const Matrix4x4f& view, float half, bool blend)
    {
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        GfxBlendState bs;
        std::memset(&bs, 0, sizeof(bs));
        bs.renderTarget[0] = GfxBlendTargetState{0xF, uint8_t(blend ? 5 : 1), uint8_t(blend ? 10 : 0),
                                                 uint8_t(blend ? 5 : 1), uint8_t(blend ? 10 : 0), 0, 0, 0};
        device->SetBlendState(device->CreateBlendState(bs));
        // No values, no textures, no buffers, no slot values.
        const uint32_t blob[8] = {kGpuBlobTerminator, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 0};
        if (passProgram != nullptr)
            glesdraw_tests::SetPassProgram(*device, passProgram, passParams, reinterpret_cast<const uint8_t*>(passBlob));
        else
            glesdraw_tests::SetPassProgram(*device, program, params, reinterpret_cast<const uint8_t*>(blob));
        Matrix4x4f projection;
        projection.SetOrtho(-half, half, -half, half, 0.1f, 100.0f);
        device->SetViewMatrix(view);
        device->SetProjectionMatrix(projection);
        device->UpdateViewProjectionMatrix();
    }

    static Matrix4x4f CameraView()
    {
        Matrix4x4f view;
        view.SetIdentity();
        view.Get(2, 2) = -1.0f;
        view.Get(2, 3) = -5.0f;
        return view;
    }

    // Draws hand-made node data through a callback of the table with the given subsets.
    std::vector<uint8_t> DrawData(std::vector<ParticleNodeData>& data, int table, std::vector<uint32_t> subsets)
    {
        std::vector<RenderNode> nodes(data.size());
        std::vector<uint32_t> indices(data.size());
        for (size_t i = 0; i < data.size(); ++i)
        {
            std::memset(static_cast<void*>(&nodes[i]), 0, sizeof(RenderNode));
            nodes[i].customData = &data[i];
            nodes[i].drawBatch = GetParticleDrawBatchCallback(table);
            indices[i] = uint32_t(i);
        }
        BeginPass(CameraView(), 2.0f, false);
        RenderNodeDrawContext ctx;
        ctx.device = device;
        ctx.channelMask = 0x0D;
        ctx.subMeshes = subsets.data();
        nodes[0].drawBatch(nodes.data(), indices.data(), uint32_t(indices.size()), &ctx);
        counters = GetParticleDrawCounters();
        return glesdraw_tests::ReadBack(*device, kSize);
    }

    // A quad of `stride`-byte vertices (position, then colour at `colorAt`) from x0 to x1, y -0.5
    // to 0.5, in strip order or as a list's corners.
    static void WriteQuad(uint8_t* out, uint32_t stride, uint32_t colorAt, float x0, float x1, ColorRGBA32 color,
                          bool strip)
    {
        const float strips[4][2] = {{x0, -0.5f}, {x0, 0.5f}, {x1, -0.5f}, {x1, 0.5f}};
        const float list[4][2] = {{x0, 0.5f}, {x1, 0.5f}, {x1, -0.5f}, {x0, -0.5f}};
        for (int k = 0; k < 4; ++k)
        {
            std::memset(out + k * stride, 0, stride);
            const float p[3] = {strip ? strips[k][0] : list[k][0], strip ? strips[k][1] : list[k][1], 0.0f};
            std::memcpy(out + k * stride, p, 12);
            std::memcpy(out + k * stride + colorAt, &color, 4);
        }
    }

    static ParticleNodeData EmptyData()
    {
        ParticleNodeData d;
        std::memset(static_cast<void*>(&d), 0, sizeof(d));
        InitDynamicVBOChunkHandle(d.draw.chunk);
        InitDynamicVBOChunkHandle(d.draw.trailChunk);
        return d;
    }

    static bool Near(const std::vector<uint8_t>& pixels, int x, int y, const ColorRGBA32& c, int tolerance = 8)
    {
        const size_t i = (size_t(y) * kSize + size_t(x)) * 4;
        return std::abs(int(pixels[i]) - c.r) <= tolerance && std::abs(int(pixels[i + 1]) - c.g) <= tolerance &&
               std::abs(int(pixels[i + 2]) - c.b) <= tolerance && std::abs(int(pixels[i + 3]) - c.a) <= tolerance;
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    std::vector<ParticleSystemRenderer*> renderers;
    ParticleDrawCounters counters;
    bool jobs = false;
    // A pass program of a test's own with its value blob (the fixture's when null).
    GpuProgram* passProgram = nullptr;
    const GpuProgramParameters* passParams = nullptr;
    const uint32_t* passBlob = nullptr;
};

TEST_F(ParticleGLESDrawTest, OneBillboardCoversItsPixelSquareOnly)
{
    namespace t = particleglesdraw_tests;
    ParticleSystemRenderer* r = AddSystem({Vector3f(0, 0, 0)}, 1.0f, t::kRed);
    // 4 units over 64 pixels: the unit quad spans pixels 24 to 40 on both axes.
    std::vector<uint8_t> image = Draw({r}, 2.0f);
    EXPECT_EQ(counters.drawCalls, 1u);
    EXPECT_TRUE(Near(image, 32, 32, t::kRed));
    EXPECT_TRUE(Near(image, 25, 25, t::kRed));
    EXPECT_TRUE(Near(image, 38, 38, t::kRed));
    EXPECT_TRUE(Near(image, 25, 38, t::kRed));
    EXPECT_TRUE(Near(image, 21, 32, t::kClear));
    EXPECT_TRUE(Near(image, 43, 32, t::kClear));
    EXPECT_TRUE(Near(image, 32, 21, t::kClear));
    EXPECT_TRUE(Near(image, 32, 43, t::kClear));
    EXPECT_TRUE(Near(image, 2, 2, t::kClear));
    // Moved right by one unit (16 pixels).
    particlerender_tests::SystemOf(*r)->GetParticles().position[0][0] = 1.0f;
    image = Draw({r}, 2.0f);
    EXPECT_TRUE(Near(image, 48, 32, t::kRed));
    EXPECT_TRUE(Near(image, 32 - 4, 32, t::kClear));
    // Render mode none draws nothing.
    r->GetSettings().m_RenderMode = kParticleRenderNone;
    image = Draw({r}, 2.0f);
    EXPECT_EQ(counters.drawCalls, 0u);
    EXPECT_TRUE(Near(image, 48, 32, t::kClear));
}

TEST_F(ParticleGLESDrawTest, StretchedParticleMovingRightIsLongerAlongX)
{
    namespace t = particleglesdraw_tests;
    ParticleSystemRenderer* r = AddSystem({Vector3f(0, 0, 0)}, 1.0f, t::kRed);
    r->GetSettings().m_RenderMode = kParticleRenderStretched;
    ParticleBuffer& ps = particlerender_tests::SystemOf(*r)->GetParticles();
    ps.velocity[0][0] = 1.0f;
    // 6 units over 64 pixels; the quad runs from the particle back to x = -2 (length scale 2 x
    // size 1), 1 unit wide: pixels x 10.7 to 32, y 26.7 to 37.3.
    std::vector<uint8_t> image = Draw({r}, 3.0f);
    EXPECT_TRUE(Near(image, 13, 32, t::kRed));
    EXPECT_TRUE(Near(image, 30, 32, t::kRed));
    EXPECT_TRUE(Near(image, 20, 28, t::kRed));
    EXPECT_TRUE(Near(image, 36, 32, t::kClear));
    EXPECT_TRUE(Near(image, 7, 32, t::kClear));
    EXPECT_TRUE(Near(image, 20, 40, t::kClear));
    EXPECT_TRUE(Near(image, 20, 24, t::kClear));
}

TEST_F(ParticleGLESDrawTest, DistanceSortingDrawsTheNearerParticleOnTop)
{
    namespace t = particleglesdraw_tests;
    // The nearer (green) particle comes first in the buffer, the farther (red) second.
    ParticleSystemRenderer* r = AddSystem({Vector3f(0, 0, -1), Vector3f(0, 0, 1)}, 1.0f, ColorRGBA32(0, 255, 0, 128));
    particlerender_tests::SystemOf(*r)->GetParticles().color[1] = ColorRGBA32(255, 0, 0, 128);
    std::vector<uint8_t> unsorted = Draw({r}, 2.0f, true);
    r->GetSettings().m_SortMode = 1;
    std::vector<uint8_t> sorted = Draw({r}, 2.0f, true);
    const size_t i = (size_t(32) * kSize + 32) * 4;
    // Unsorted: red drawn last, on top; sorted: green on top.
    EXPECT_GT(unsorted[i], unsorted[i + 1]);
    EXPECT_GT(sorted[i + 1], sorted[i]);
    EXPECT_NEAR(int(sorted[i + 1]), 128, 6);
    EXPECT_NEAR(int(sorted[i]), 64, 6);
}

TEST_F(ParticleGLESDrawTest, FortyThousandParticlesDrawInThreeRangesOfOneCall)
{
    namespace t = particleglesdraw_tests;
    std::vector<Vector3f> positions(40000, Vector3f(100, 100, 0));
    positions[0] = Vector3f(-1, 0, 0);
    positions[20000] = Vector3f(0, 1, 0);
    positions[39999] = Vector3f(1, 0, 0);
    ParticleSystemRenderer* r = AddSystem(positions, 0.5f, t::kRed);
    std::vector<uint8_t> image = Draw({r}, 2.0f);
    EXPECT_EQ(counters.drawCalls, 1u);
    EXPECT_EQ(counters.ranges, 3u);
    EXPECT_TRUE(Near(image, 16, 32, t::kRed));
    EXPECT_TRUE(Near(image, 32, 48, t::kRed));
    EXPECT_TRUE(Near(image, 48, 32, t::kRed));
    EXPECT_TRUE(Near(image, 32, 32, t::kClear));
    // The shared quad pattern covers 16384 quads, not 40000.
    DynamicVBO* vbo = device->GetDynamicVBO();
    DynamicVBOChunkRecord* record = vbo->GetChunkRecord(r->GetDrawData().chunk, false);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->indexCount, 98304u);
}

TEST_F(ParticleGLESDrawTest, SystemsOfTwoLayoutsShareOneChunkAtStrideMultiples)
{
    namespace t = particleglesdraw_tests;
    ParticleSystemRenderer* a = AddSystem(std::vector<Vector3f>(5, Vector3f(-1, 0, 0)), 0.5f, t::kRed);
    ParticleSystemRenderer* b = AddSystem({Vector3f(1, 0, 0)}, 0.5f, t::kGreen);
    ParticleRenderSettings& s = b->GetSettings();
    s.m_UseCustomVertexStreams = true;
    const uint8_t list[6] = {0, 3, 4, 10, 21, 45};
    std::memcpy(s.m_VertexStreams, list, sizeof(list));
    std::vector<uint8_t> image = Draw({a}, 2.0f);
    Draw({a, b}, 2.0f);
    EXPECT_EQ(a->GetSettings().vertexStride, 36);
    EXPECT_EQ(b->GetSettings().vertexStride, 40);
    EXPECT_EQ(a->GetDrawData().vertexByteOffset, 0u);
    // Five particles take 8 x 4 vertices of 36 bytes: 1152, rounded up to a multiple of 40.
    EXPECT_EQ(b->GetDrawData().vertexByteOffset, 1160u);
    EXPECT_EQ(a->GetDrawData().chunk.id, b->GetDrawData().chunk.id);
    EXPECT_TRUE(Near(image, 16, 32, t::kRed));
    // Drawn alone, the custom-layout system shows its colour too (its own format).
    image = Draw({b}, 2.0f);
    EXPECT_TRUE(Near(image, 48, 32, t::kGreen));
}

TEST_F(ParticleGLESDrawTest, TrailsOfABatchDrawInOneCallOnlyForTheirSubset)
{
    namespace t = particleglesdraw_tests;
    ResolveStaticVertexFormats();
    DynamicVBO* vbo = device->GetDynamicVBO();
    ASSERT_NE(vbo, nullptr);
    DynamicVBOChunkHandle chunk;
    InitDynamicVBOChunkHandle(chunk);
    // Two trails of 24-byte vertices (position, colour, coordinates) in one chunk, as strips.
    ASSERT_TRUE(vbo->GetChunk(24, 8, 0, kPrimitiveTriangleStrip, chunk));
    WriteQuad(static_cast<uint8_t*>(chunk.vbPtr), 24, 12, -1.5f, -0.5f, t::kRed, true);
    WriteQuad(static_cast<uint8_t*>(chunk.vbPtr) + 96, 24, 12, 0.5f, 1.5f, t::kGreen, true);
    vbo->ReleaseChunk(chunk, 8, 0);
    std::vector<ParticleNodeData> data(2, EmptyData());
    for (int i = 0; i < 2; ++i)
    {
        data[i].draw.trailChunk = chunk;
        data[i].draw.trailVertexCount = 4;
        data[i].draw.trailVertexByteOffset = uint32_t(96 * i);
        data[i].renderMode = kParticleRenderNone;
    }
    std::vector<uint8_t> image = DrawData(data, 3, {1, 1});
    EXPECT_EQ(counters.drawCalls, 1u);
    EXPECT_EQ(counters.trailRanges, 2u);
    EXPECT_TRUE(Near(image, 16, 32, t::kRed));
    EXPECT_TRUE(Near(image, 48, 32, t::kGreen));
    EXPECT_TRUE(Near(image, 32, 32, t::kClear));
    // The particle subset draws no trails (and render mode none no particles).
    image = DrawData(data, 3, {0, 0});
    EXPECT_EQ(counters.drawCalls, 0u);
    EXPECT_TRUE(Near(image, 16, 32, t::kClear));
}

TEST_F(ParticleGLESDrawTest, TrailOfAParticleMovedRightLeavesARibbonBehindIt)
{
    namespace t = particleglesdraw_tests;
    ResolveStaticVertexFormats();
    // A particle at the origin that came from x -1.5: its trail points lie behind it on the left.
    ParticleSystemRenderer* r = AddSystem({Vector3f(0, 0, 0)}, 0.5f, t::kRed);
    ParticleSystem& system = *particlerender_tests::SystemOf(*r);
    system.GetModules().trail.enabled = true;
    system.GetModules().trail.inheritParticleColor = false;
    system.GetModules().trail.sizeAffectsWidth = false;
    ParticleBuffer& ps = system.GetParticles();
    ps.EnableTrails();
    const float xs[3] = {-1.5f, -1.0f, -0.5f};
    for (int k = 0; k < 3; ++k)
    {
        float* at = ps.trailData.Point(0, uint64_t(k));
        at[0] = xs[k];
        at[1] = at[2] = at[3] = 0.0f;
    }
    ps.trailData.startIndex[0] = 0;
    ps.trailData.headIndex[0] = 2;
    ps.trailData.pointCount[0] = 3;
    ps.trailVertexCount = 10;
    r->GetSettings().m_RenderMode = kParticleRenderNone;
    std::vector<uint8_t> image = Draw({r}, 2.0f, false, 1);
    EXPECT_EQ(r->GetDrawData().trailVertexCount, 10u);
    EXPECT_EQ(counters.drawCalls, 1u);
    EXPECT_EQ(counters.trailRanges, 1u);
    // 16 pixels per unit: the white ribbon spans x 8 to 32 and y 24 to 40.
    const ColorRGBA32 white(255, 255, 255, 255);
    EXPECT_TRUE(Near(image, 10, 32, white));
    EXPECT_TRUE(Near(image, 20, 26, white));
    EXPECT_TRUE(Near(image, 30, 38, white));
    EXPECT_TRUE(Near(image, 36, 32, t::kClear)); // ahead of the particle
    EXPECT_TRUE(Near(image, 5, 32, t::kClear));  // behind the oldest point
    EXPECT_TRUE(Near(image, 20, 44, t::kClear));
    EXPECT_TRUE(Near(image, 20, 20, t::kClear));
    // The particle subset of the same batch draws the billboard and no trail.
    r->GetSettings().m_RenderMode = kParticleRenderBillboard;
    image = Draw({r}, 2.0f, false, 0);
    EXPECT_TRUE(Near(image, 32, 32, t::kRed));
    EXPECT_TRUE(Near(image, 16, 32, t::kClear));
    // The trail module off: no trail vertices.
    system.GetModules().trail.enabled = false;
    Draw({r}, 2.0f, false, 1);
    EXPECT_EQ(r->GetDrawData().trailVertexCount, 0u);
    EXPECT_EQ(counters.drawCalls, 0u);
}

TEST_F(ParticleGLESDrawTest, MeshNodesDrawOneCallPerVertexChunk)
{
    namespace t = particleglesdraw_tests;
    ParticleSystemRenderer* r = AddSystem({Vector3f(0, 0, 0)}, 1.0f, t::kRed);
    ParticleRenderSettings& s = r->GetSettings();
    BuildVertexStreamLayout(s);
    ASSERT_EQ(s.vertexStride, 36);
    DynamicVBO* vbo = device->GetDynamicVBO();
    DynamicVBOChunkHandle chunk;
    InitDynamicVBOChunkHandle(chunk);
    // Two chunks of one quad each; the second's indices count from its own first vertex.
    ASSERT_TRUE(vbo->GetChunk(36, 8, 12, kPrimitiveTriangles, chunk));
    WriteQuad(static_cast<uint8_t*>(chunk.vbPtr), 36, 24, -1.5f, -0.5f, t::kRed, false);
    WriteQuad(static_cast<uint8_t*>(chunk.vbPtr) + 144, 36, 24, 0.5f, 1.5f, t::kGreen, false);
    const uint16_t quad[12] = {0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3};
    std::memcpy(chunk.ibPtr, quad, sizeof(quad));
    vbo->ReleaseChunk(chunk, 8, 12);
    std::vector<ParticleNodeData> data(1, EmptyData());
    ParticleDrawData& draw = data[0].draw;
    draw.chunk = chunk;
    draw.particleCount = 2;
    draw.vertexFormat = s.vertexFormat;
    draw.vertexStride = 36;
    draw.meshTable.meshCount = 1;
    draw.meshTable.chunkCount = 2;
    draw.meshTable.chunkEndVertex[0] = 4;
    draw.meshTable.chunkEndVertex[1] = 8;
    draw.meshTable.chunkEndIndex[0] = 6;
    draw.meshTable.chunkEndIndex[1] = 12;
    data[0].renderMode = kParticleRenderMesh;
    std::vector<uint8_t> image = DrawData(data, 0, {0});
    EXPECT_EQ(counters.drawCalls, 2u);
    EXPECT_TRUE(Near(image, 16, 32, t::kRed));
    EXPECT_TRUE(Near(image, 48, 32, t::kGreen));
    // A table with no chunks draws nothing.
    data[0].draw.meshTable.chunkCount = 0;
    image = DrawData(data, 0, {0});
    EXPECT_EQ(counters.drawCalls, 0u);
}

TEST_F(ParticleGLESDrawTest, MaskInteractionSetsTheStencilStateWithReferenceOne)
{
    namespace t = particleglesdraw_tests;
    ParticleSystemRenderer* r = AddSystem({Vector3f(0, 0, 0)}, 1.0f, t::kRed);
    // Visible inside a mask: with no stencil written (all zero) the compare "equal 1" fails.
    r->SetMaskInteraction(1);
    std::vector<uint8_t> image = Draw({r}, 2.0f);
    EXPECT_EQ(counters.drawCalls, 1u);
    EXPECT_TRUE(Near(image, 32, 32, t::kClear));
    // Visible outside a mask: "not equal 1" passes everywhere.
    r->SetMaskInteraction(2);
    image = Draw({r}, 2.0f);
    EXPECT_TRUE(Near(image, 32, 32, t::kRed));
}

TEST_F(ParticleGLESDrawTest, JobsHandBackTheirBufferReferencesAndOutliveADestroyedSystem)
{
    namespace t = particleglesdraw_tests;
    ParticleSystemRenderer* r = AddSystem({Vector3f(0, 0, 0), Vector3f(1, 0, 0)}, 1.0f, t::kRed);
    ParticleBuffer& ps = particlerender_tests::SystemOf(*r)->GetParticles();
    Draw({r}, 2.0f);
    device->CompletePendingDynamicVBOGeometryJob();
    EXPECT_EQ(ps.refCount.load(), 1);
    // The system goes away while its geometry job is scheduled: the job frees the buffer.
    BaseRenderer* node = r;
    ParticleBatchCamera camera;
    camera.orthographic = true;
    camera.farPlaneWidth = 4.0f;
    PrepareParticleBatchWithView(&node, 1, camera, CameraView());
    particlerender_tests::DestroyObjectOf(r);
    renderers.clear();
    device->CompletePendingDynamicVBOGeometryJob();
    WaitForParticleGeometryJobs();
}

TEST_F(ParticleGLESDrawTest, VisibilityReachesTheSystem)
{
    namespace t = particleglesdraw_tests;
    ParticleSystemRenderer* r = AddSystem({Vector3f(0, 0, 0)}, 1.0f, t::kRed);
    ParticleSystem* system = particlerender_tests::SystemOf(*r);
    system->GetPlayback().culled = true;
    r->BecameVisible();
    EXPECT_FALSE(system->GetPlayback().culled);
    EXPECT_TRUE(r->IsVisibleFlagSet());
    r->BecameInvisible();
    EXPECT_FALSE(r->IsVisibleFlagSet());
}

TEST_F(ParticleGLESDrawTest, TextureSheetFrameShowsItsQuadrantOfTheGrid)
{
    namespace t = particleglesdraw_tests;
    GpuProgramCreateOutput output;
    GlslGpuProgramGLES* textured =
        QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, t::kTexturedProgram, std::strlen(t::kTexturedProgram), output);
    ASSERT_TRUE(textured->IsSupported());
    // A 2 x 2 sheet of four colours; texel row 0 is the bottom of the sheet (v 0 to 0.5).
    const ColorRGBA32 bottomLeft(255, 0, 0, 255), bottomRight(0, 255, 0, 255), topLeft(0, 0, 255, 255),
        topRight(255, 255, 255, 255);
    const ColorRGBA32 texels[4] = {bottomLeft, bottomRight, topLeft, topRight};
    const TextureID texture = device->CreateTextureID();
    device->UploadTexture2D(texture, 2, reinterpret_cast<const uint8_t*>(texels), int(sizeof(texels)), 2, 2,
                            kTexFormatRGBA32, 1, 0, 0);
    const uint32_t blob[8] = {kGpuBlobTerminator, 1, texture, 0, 0, 0xFFFFFFFFu, 0, 0};
    passProgram = textured;
    passParams = output.parameters;
    passBlob = blob;

    ParticleSystemRenderer* r = AddSystem({Vector3f(0, 0, 0)}, 2.0f, ColorRGBA32(255, 255, 255, 255));
    UVModule& uv = particlerender_tests::SystemOf(*r)->GetModules().uv;
    uv.enabled = true;
    uv.tilesX = uv.tilesY = 2;
    uv.frameOverTime.Set(kMinMaxCurveConstant, 0.0f);
    // Frames count from the top row: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
    const struct
    {
        float value;
        ColorRGBA32 expected;
    } cases[] = {{0.0f, topLeft}, {0.25f, topRight}, {0.5f, bottomLeft}, {0.8f, bottomRight}};
    for (const auto& c : cases)
    {
        uv.startFrame.Set(kMinMaxCurveConstant, c.value);
        // The 2-unit quad over 4 units: pixels 16 to 48; its middle samples the cell's middle.
        const std::vector<uint8_t> image = Draw({r}, 2.0f);
        EXPECT_TRUE(Near(image, 32, 32, c.expected, 12)) << c.value;
        EXPECT_TRUE(Near(image, 28, 36, c.expected, 40)) << c.value;
        EXPECT_TRUE(Near(image, 8, 8, t::kClear)) << c.value;
    }
    passProgram = nullptr;
    device->DestroyGpuProgram(textured);
    DestroyGpuProgramParameters(output.parameters);
    device->DeleteTexture(texture);
}

TEST_F(ParticleGLESDrawTest, MeshParticlesDrawTheirMeshBesideBillboardsOfTheSameBatch)
{
    namespace t = particleglesdraw_tests;
    // Two red particles drawn as copies of a quad mesh (-1..1, scaled by the size 0.5), one green
    // billboard between them; all three in one batch.
    Mesh* quad = particlerender_tests::MakeQuadMesh(false, 1);
    ParticleSystemRenderer* meshes = AddSystem({Vector3f(-1, 0, 0), Vector3f(1, 0, 0)}, 0.5f, t::kRed);
    meshes->SetMeshID(0, quad->GetInstanceID());
    meshes->UpdateCachedMeshes();
    meshes->GetSettings().m_RenderMode = kParticleRenderMesh;
    ParticleSystemRenderer* billboard = AddSystem({Vector3f(0, 0, 0)}, 0.5f, t::kGreen);
    std::vector<BaseRenderer*> nodes = {meshes, billboard};
    ParticleBatchCamera camera;
    camera.orthographic = true;
    camera.farClip = 100.0f;
    camera.farPlaneWidth = 4.0f;
    PrepareParticleBatchWithView(nodes.data(), 2, camera, CameraView());
    const ParticleDrawData& meshDraw = meshes->GetDrawData();
    ASSERT_EQ(meshDraw.meshTable.meshCount, 1);
    ASSERT_EQ(meshDraw.meshTable.chunkCount, 1);
    EXPECT_EQ(meshDraw.meshTable.chunkEndVertex[0], 8);
    EXPECT_EQ(meshDraw.meshTable.chunkEndIndex[0], 12);
    // No pointer into the mesh data the geometry job gives back once it has written.
    for (const ParticleMeshTable::Entry& m : meshDraw.meshTable.meshes)
    {
        EXPECT_EQ(m.meshData, nullptr);
        EXPECT_EQ(m.indices, nullptr);
    }
    EXPECT_EQ(meshDraw.vertexStride, 16u);
    // The billboards' shared quad indices follow the mesh indices.
    EXPECT_EQ(meshDraw.indexByteOffset, 0u);
    EXPECT_EQ(billboard->GetDrawData().indexByteOffset, 24u);
    // 8 mesh vertices of 16 bytes end at 128, rounded up to the billboard stride 36.
    EXPECT_EQ(billboard->GetDrawData().vertexByteOffset, 144u);

    std::vector<RenderNode> renderNodes(2);
    std::vector<ParticleNodeData> data(2);
    for (size_t i = 0; i < 2; ++i)
    {
        std::memset(static_cast<void*>(&renderNodes[i]), 0, sizeof(RenderNode));
        (i == 0 ? meshes : billboard)->FillNodeData(renderNodes[i], &data[i]);
    }
    BeginPass(CameraView(), 2.0f, false);
    RenderNodeDrawContext ctx;
    ctx.device = device;
    ctx.channelMask = 0x0D;
    uint32_t subset = 0;
    ctx.subMeshes = &subset;
    uint32_t drawCalls = 0;
    for (uint32_t i = 0; i < 2; ++i)
    {
        renderNodes[i].drawBatch(renderNodes.data(), &i, 1, &ctx);
        drawCalls += GetParticleDrawCounters().drawCalls;
    }
    EXPECT_EQ(drawCalls, 2u);
    const std::vector<uint8_t> image = glesdraw_tests::ReadBack(*device, kSize);
    // 16 pixels per unit: the meshes cover x 8 to 24 and 40 to 56, the billboard 28 to 36.
    EXPECT_TRUE(Near(image, 16, 32, t::kRed));
    EXPECT_TRUE(Near(image, 10, 26, t::kRed));
    EXPECT_TRUE(Near(image, 22, 38, t::kRed));
    EXPECT_TRUE(Near(image, 48, 32, t::kRed));
    EXPECT_TRUE(Near(image, 54, 38, t::kRed));
    EXPECT_TRUE(Near(image, 32, 32, t::kGreen));
    EXPECT_TRUE(Near(image, 26, 32, t::kClear));
    EXPECT_TRUE(Near(image, 38, 32, t::kClear));
    EXPECT_TRUE(Near(image, 16, 44, t::kClear));
    EXPECT_TRUE(Near(image, 4, 32, t::kClear));

    // Without a usable mesh the renderer draws nothing and the billboard still does.
    meshes->SetMeshID(0, 0);
    meshes->UpdateCachedMeshes();
    PrepareParticleBatchWithView(nodes.data(), 2, camera, CameraView());
    EXPECT_EQ(meshes->GetDrawData().meshTable.chunkCount, 0);
    EXPECT_EQ(billboard->GetDrawData().indexByteOffset, 0u);
    meshes->FillNodeData(renderNodes[0], &data[0]);
    billboard->FillNodeData(renderNodes[1], &data[1]);
    BeginPass(CameraView(), 2.0f, false);
    uint32_t zero = 0, one = 1;
    renderNodes[0].drawBatch(renderNodes.data(), &zero, 1, &ctx);
    EXPECT_EQ(GetParticleDrawCounters().drawCalls, 0u);
    renderNodes[1].drawBatch(renderNodes.data(), &one, 1, &ctx);
    const std::vector<uint8_t> after = glesdraw_tests::ReadBack(*device, kSize);
    EXPECT_TRUE(Near(after, 16, 32, t::kClear));
    EXPECT_TRUE(Near(after, 32, 32, t::kGreen));
    particlerender_tests::Destroy(quad);
}

TEST_F(ParticleGLESDrawTest, OneMeshParticleOfACubeCoversTheCubesProjectedSquare)
{
    namespace t = particleglesdraw_tests;
    // A unit cube of 24 vertices (four per face) and 36 indices.
    std::vector<Vector3f> positions;
    std::vector<uint16_t> indices;
    for (int face = 0; face < 6; ++face)
    {
        const int axis = face / 2;
        const float sign = face % 2 == 0 ? 0.5f : -0.5f;
        for (int k = 0; k < 4; ++k)
        {
            float v[3];
            v[axis] = sign;
            v[(axis + 1) % 3] = (k & 1) ? 0.5f : -0.5f;
            v[(axis + 2) % 3] = (k & 2) ? 0.5f : -0.5f;
            positions.push_back(Vector3f(v[0], v[1], v[2]));
        }
        const uint16_t b = uint16_t(face * 4);
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
        indices.insert(indices.end(), quad, quad + 6);
    }
    Mesh* cube = static_cast<Mesh*>(particlerender_tests::Produce(TypeStorage::Mesh));
    cube->SetVertices(positions.data(), positions.size());
    cube->SetSubMeshCount(1, false);
    cube->SetIndicesFrom16(indices.data(), uint32_t(indices.size()), 0, kMeshTopologyTriangles, true);
    // One particle of size 1 at (-1, 0.5): the cube spans x -1.5 to -0.5 and y 0 to 1.
    ParticleSystemRenderer* r = AddSystem({Vector3f(-1.0f, 0.5f, 0.0f)}, 1.0f, t::kRed);
    r->SetMeshID(0, cube->GetInstanceID());
    r->UpdateCachedMeshes();
    r->GetSettings().m_RenderMode = kParticleRenderMesh;
    r->GetSettings().m_RenderAlignment = kParticleAlignWorld;
    const std::vector<uint8_t> image = Draw({r}, 2.0f);
    EXPECT_EQ(r->GetDrawData().meshTable.chunkEndVertex[0], 24);
    EXPECT_EQ(r->GetDrawData().meshTable.chunkEndIndex[0], 36);
    // 16 pixels per unit: x 8 to 24, y 32 to 48.
    EXPECT_TRUE(Near(image, 16, 40, t::kRed));
    EXPECT_TRUE(Near(image, 9, 33, t::kRed));
    EXPECT_TRUE(Near(image, 23, 47, t::kRed));
    EXPECT_TRUE(Near(image, 16, 29, t::kClear));
    EXPECT_TRUE(Near(image, 16, 51, t::kClear));
    EXPECT_TRUE(Near(image, 5, 40, t::kClear));
    EXPECT_TRUE(Near(image, 27, 40, t::kClear));
    particlerender_tests::DestroyObjectOf(r);
    renderers.erase(std::find(renderers.begin(), renderers.end(), r));
    particlerender_tests::Destroy(cube);
}

TEST_F(ParticleGLESDrawTest, RendererDestroyedWhileItsMeshJobRunsKeepsItsStripListUntilTheJobEnds)
{
    namespace t = particleglesdraw_tests;
    // A strip mesh's triangle list is the renderer's own copy, which the geometry job reads.
    Mesh* strip = particlerender_tests::MakeQuadMesh(true, 1);
    std::vector<Vector3f> positions(16000, Vector3f(0, 0, 0));
    ParticleSystemRenderer* r = AddSystem(positions, 0.1f, t::kRed);
    r->SetMeshID(0, strip->GetInstanceID());
    r->UpdateCachedMeshes();
    ASSERT_EQ(r->GetMeshTriangleIndices(0).size(), 6u);
    r->GetSettings().m_RenderMode = kParticleRenderMesh;
    BaseRenderer* node = r;
    ParticleBatchCamera camera;
    camera.orthographic = true;
    camera.farPlaneWidth = 4.0f;
    // The job is held on its worker as it starts reading, so it is running when the test looks.
    SetParticleBuildJobStartHook(&t::HoldFirstBuildJob);
    PrepareParticleBatchWithView(&node, 1, camera, CameraView());
    // (The bound only keeps a broken build from hanging; the job starts as soon as a worker is free.)
    EXPECT_TRUE(t::g_JobStarted.try_acquire_for(std::chrono::minutes(5)));
    EXPECT_EQ(r->GetDrawData().meshTable.chunkEndIndex[r->GetDrawData().meshTable.chunkCount - 1], 16000 * 6);
    EXPECT_GE(strip->GetSharedData().refCount.load(), 2);
    // The renderer alone goes (its system stays), its job let go as the destruction starts.
    GameObject* owner = r->GetGameObjectPtr();
    renderers.pop_back();
    t::g_JobReleased.release();
    DestroyObjectImmediate(r, true);
    // The destruction waited for the job: the mesh's shared data is handed back already.
    EXPECT_EQ(strip->GetSharedData().refCount.load(), 1);
    device->CompletePendingDynamicVBOGeometryJob();
    SetParticleBuildJobStartHook(nullptr);
    t::g_JobReleased.acquire(); // back to held for a repeated run
    DestroyObjectImmediate(owner, true);
    particlerender_tests::Destroy(strip);
}
