// The OpenGL ES device's draw path on llvmpipe: a GLSL program bound for a pass, the built-in
// world and view-projection matrices, vertex attributes from a declaration, indexed draws with
// and without driver base-vertex support, statistics, and the pixels read back.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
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
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"

namespace gfxdeviceglesdraw_tests
{
using graphics_tests::GfxLogCapture;

struct DrawConsole
{
    static std::string& Text()
    {
        static std::string text;
        return text;
    }
    static bool Hook(int, const char* format, va_list args)
    {
        char buffer[2048];
        vsnprintf(buffer, sizeof(buffer), format, args);
        Text() += buffer;
        return false;
    }
};

// World then view-projection from the device's built-ins; the colour from the vertices.
const char* const kBuiltinProgram =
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

struct Vertex
{
    float x, y, z;
    uint8_t r, g, b, a;
};

class GLESDrawTest : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 16;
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
        DrawConsole::Text().clear();
        SetConsoleHook(&DrawConsole::Hook);
        device = static_cast<GfxDeviceGLES*>(CreateGLESGfxDevice(11));
        ASSERT_NE(device, nullptr);
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        DrawConsole::Text().clear();
        log.Clear();

        GpuProgramCreateOutput output;
        output.shaderName = "Builtins";
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, kBuiltinProgram, std::strlen(kBuiltinProgram), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported()) << DrawConsole::Text();

        // Eight vertices: a degenerate triangle at 0-2, a middle triangle at 3-5 (red), and
        // a full-target quad at 4 vertices from index... kept simple: two triangles.
        const Vertex v[6] = {{0, 0, 0, 0, 0, 255, 255},       {0, 0, 0, 0, 0, 255, 255},
                             {0, 0, 0, 0, 0, 255, 255},       {-1, -1, 0, 255, 0, 0, 255},
                             {3, -1, 0, 255, 0, 0, 255},      {-1, 3, 0, 255, 0, 0, 255}};
        uint16_t indices[36];
        for (int i = 0; i < 36; ++i)
            indices[i] = uint16_t(i % 3);
        glesdraw_tests::CreateDrawBuffers(*device, v, sizeof(v), indices, sizeof(indices), vertexBuffer, indexBuffer);
        declaration = glesdraw_tests::DeclareVertex(*device, true, false);
    }
    void TearDown() override
    {
        SetConsoleHook(nullptr);
        if (device)
        {
            glesdraw_tests::ReleaseDrawObjects(*device, program, params, vertexBuffer, indexBuffer, backBuffer);
            QUARN_DELETE(device, kMemGfxDevice);
        }
        GfxTest::TearDown();
    }

    void BindPass() { BindPass(program, params); }
    void BindPass(GlslGpuProgramGLES* passProgram, const GpuProgramParameters* passParams)
    {
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        glesdraw_tests::SetPassProgram(*device, passProgram, passParams, nullptr);
        glesdraw_tests::SetIdentityViewProjection(*device);
    }
    std::vector<uint8_t> Pixel(int x, int y) { return glesdraw_tests::ReadPixel(*device, kSize, x, y); }
    DrawBuffersRange Range(uint32_t indexCount, int32_t baseVertex)
    {
        DrawBuffersRange r = glesdraw_tests::TriangleRange(indexCount, 6);
        r.baseVertex = baseVertex;
        return r;
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GfxLogCapture log;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    VertexDeclaration* declaration = nullptr;
};

TEST_F(GLESDrawTest, BuiltinMatricesAndVertexColoursReachThePixels)
{
    EXPECT_GE(params->GetBuiltinMatrixSlot(0).location, 0);
    EXPECT_GE(params->GetBuiltinMatrixSlot(5).location, 0);
    BindPass();
    EXPECT_EQ(device->GetBoundProgram(), program);
    EXPECT_TRUE(device->IsShaderActive(1));
    EXPECT_FALSE(device->IsShaderActive(3));
    // Half size in world space: only the middle is covered.
    Matrix4x4f world;
    world.SetIdentity();
    world.Get(0, 0) = 0.5f;
    world.Get(1, 1) = 0.5f;
    device->SetWorldMatrix(world);
    const VertexStreamSource stream = {vertexBuffer, sizeof(Vertex)};
    const DrawBuffersRange range = Range(3, 3);
    device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x5);
    EXPECT_EQ(Pixel(kSize / 2, kSize / 2), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(0, 0)[0], 0);
    EXPECT_EQ(Pixel(kSize - 1, kSize - 1)[3], 0);

    // The whole world: the corner is covered too.
    Matrix4x4f identity;
    identity.SetIdentity();
    device->SetWorldMatrix(identity);
    device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x5);
    EXPECT_EQ(Pixel(0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST_F(GLESDrawTest, BaseVertexWithoutDriverSupportRebindsAttributes)
{
    GetGLESCapsData(GetGraphicsCaps()).hasBaseVertex = 0;
    BindPass();
    const VertexStreamSource stream = {vertexBuffer, sizeof(Vertex)};
    const DrawBuffersRange ranges[2] = {Range(3, 0), Range(3, 3)}; // degenerate, then the visible triangle
    device->DrawBuffers(indexBuffer, &stream, 1, ranges, 2, declaration, 0x5);
    EXPECT_EQ(Pixel(1, 1), (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST_F(GLESDrawTest, StatisticsCountPrimitivesDrawsAndBatches)
{
    BindPass();
    GfxDeviceStats& stats = device->GetFrameStats();
    stats.ResetFrameStats();
    const VertexStreamSource stream = {vertexBuffer, sizeof(Vertex)};
    const DrawBuffersRange ranges[2] = {Range(30, 0), Range(6, 0)};
    device->DrawBuffers(indexBuffer, &stream, 1, ranges, 2, declaration, 0x5);
    EXPECT_EQ(stats.primitives, 12u);
    EXPECT_EQ(stats.primitivesSecond, 12u);
    EXPECT_EQ(stats.drawCalls, 2u);
    EXPECT_EQ(stats.batches, 1u);
    EXPECT_EQ(stats.vertices, 12u);
    DrawBuffersRange quads = Range(10, 0);
    quads.topology = 2;
    stats.ResetFrameStats();
    device->DrawBuffers(indexBuffer, &stream, 1, &quads, 1, declaration, 0x5);
    EXPECT_EQ(stats.primitives, 4u);
    // No declaration: nothing at all.
    stats.ResetFrameStats();
    device->DrawBuffers(indexBuffer, &stream, 1, &quads, 1, nullptr, 0x5);
    EXPECT_EQ(stats.drawCalls, 0u);
}

TEST_F(GLESDrawTest, AttributesBeyondTheLimitWarnAndAreLeftOut)
{
    BindPass();
    GetGLESCapsData(GetGraphicsCaps()).maxVertexAttributes = 1;
    const VertexStreamSource stream = {vertexBuffer, sizeof(Vertex)};
    const DrawBuffersRange range = Range(3, 3);
    DrawConsole::Text().clear();
    device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x5);
    EXPECT_NE(DrawConsole::Text().find("OpenGL warning: Trying to bind too many vertex attributes (got 1 max is 1).\n"),
              std::string::npos);
}

TEST_F(GLESDrawTest, CopiedShaderPropertiesReachTheBoundProgram)
{
    const char* text =
        "#ifdef VERTEX\n#version 300 es\nin highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\n"
        "out mediump vec4 vs_COLOR0;\nvoid main() { gl_Position = in_POSITION0; vs_COLOR0 = in_COLOR0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nuniform mediump vec4 _Tint;\nin mediump vec4 vs_COLOR0;\n"
        "layout(location = 0) out mediump vec4 c;\nvoid main() { c = vs_COLOR0 * _Tint; }\n#endif\n";
    GpuProgramCreateOutput output;
    GlslGpuProgramGLES* tinted = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, text, std::strlen(text), output);
    ASSERT_TRUE(tinted->IsSupported()) << DrawConsole::Text();
    BindPass(tinted, output.parameters);
    ShaderPropertySheet sheet(kMemGfxDevice);
    int32_t tintId = -1;
    FastPropertyName::Init(tintId, "_Tint");
    const float tint[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    sheet.SetVector(tintId, tint);
    device->SetShaderPropertiesCopied(sheet);
    const VertexStreamSource stream = {vertexBuffer, sizeof(Vertex)};
    const DrawBuffersRange range = Range(3, 3);
    device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x5);
    const std::vector<uint8_t> p = Pixel(kSize / 2, kSize / 2);
    EXPECT_NEAR(p[0], 128, 1);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[3], 255);
    device->DestroyGpuProgram(tinted);
    DestroyGpuProgramParameters(output.parameters);
}

TEST_F(GLESDrawTest, ImmediateTriangleThroughTheDynamicVBO)
{
    BindPass();
    Matrix4x4f identity;
    identity.SetIdentity();
    device->SetWorldMatrix(identity);
    DynamicVBO* vbo = device->GetDynamicVBO();
    ASSERT_NE(vbo, nullptr);
    DynamicVBOChunkHandle handle = {};
    ASSERT_TRUE(vbo->GetChunk(sizeof(Vertex), 3, 3, 0, handle));
    ASSERT_NE(handle.vbPtr, nullptr);
    ASSERT_NE(handle.ibPtr, nullptr);
    const Vertex v[3] = {{-1, -1, 0, 0, 0, 255, 255}, {3, -1, 0, 0, 0, 255, 255}, {-1, 3, 0, 0, 0, 255, 255}};
    std::memcpy(handle.vbPtr, v, sizeof(v));
    const uint16_t indices[3] = {0, 1, 2};
    std::memcpy(handle.ibPtr, indices, sizeof(indices));
    vbo->ReleaseChunk(handle, 3, 3);
    const DynamicVBODrawRange range = {sizeof(Vertex), 0, 3, 0, 3};
    vbo->DrawChunk(handle, 0x5, 0x5, declaration, &range, 1);
    EXPECT_EQ(Pixel(kSize / 2, kSize / 2), (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST_F(GLESDrawTest, TexturesOfThePassBlobAreSampled)
{
    const char* text =
        "#ifdef VERTEX\n#version 300 es\nin highp vec4 in_POSITION0;\nout highp vec2 uv;\n"
        "void main() { gl_Position = in_POSITION0; uv = in_POSITION0.xy * 0.5 + 0.5; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nuniform mediump sampler2D _MainTex;\nin highp vec2 uv;\n"
        "layout(location = 0) out mediump vec4 c;\nvoid main() { c = texture(_MainTex, uv); }\n#endif\n";
    GpuProgramCreateOutput output;
    GlslGpuProgramGLES* textured = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, text, std::strlen(text), output);
    ASSERT_TRUE(textured->IsSupported()) << DrawConsole::Text();
    ASSERT_EQ(output.parameters->GetTextureParams().size(), 1u);
    const TextureID texture = device->CreateTextureID();
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (size_t i = 0; i < texels.size(); i += 4)
    {
        texels[i] = 10;
        texels[i + 1] = 200;
        texels[i + 2] = 30;
        texels[i + 3] = 255;
    }
    device->UploadTexture2D(texture, 2, texels.data(), int(texels.size()), 4, 4, kTexFormatRGBA32, 1, 0, 0);
    BindPass(textured, output.parameters);
    // No values; one texture on unit 0; no buffers; no slot items.
    const uint32_t blob[8] = {kGpuBlobTerminator, 1, texture, 0, 0, 0xFFFFFFFFu, 0, 0};
    glesdraw_tests::SetPassProgram(*device, textured, output.parameters, reinterpret_cast<const uint8_t*>(blob));
    const VertexStreamSource stream = {vertexBuffer, sizeof(Vertex)};
    const DrawBuffersRange range = Range(3, 3);
    device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x5);
    EXPECT_EQ(Pixel(kSize / 2, kSize / 2), (std::vector<uint8_t>{10, 200, 30, 255}));
    device->DestroyGpuProgram(textured);
    DestroyGpuProgramParameters(output.parameters);
    device->DeleteTexture(texture);
}

TEST_F(GLESDrawTest, DestroyingTheBoundProgramUnbindsIt)
{
    BindPass();
    device->DestroyGpuProgram(program);
    program = nullptr;
    EXPECT_EQ(device->GetBoundProgram(), nullptr);
    EXPECT_FALSE(device->IsShaderActive(1));
    // Draws without a program still go through.
    device->DrawWithoutVertexBuffers(0, 3, 1);
    DynamicVBO* vbo = device->CreateDynamicVBO();
    EXPECT_NE(vbo, nullptr);
    QUARN_DELETE(vbo, kMemGfxDevice);
}
} // namespace gfxdeviceglesdraw_tests
