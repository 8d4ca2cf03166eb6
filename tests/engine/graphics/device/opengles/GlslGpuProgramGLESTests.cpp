// GLSL programs on llvmpipe: creation from combined texts, patching failures, attribute
// locations, reflection of uniforms, matrices, samplers and blocks, value uploads (checked by
// counted GL calls and by pixels drawn into a texture and read back) and the uniform buffer
// cache.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/log/Log.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/DataBufferGLES.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/UniformBufferCacheGLES.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"

namespace glslprogram_tests
{
using graphics_tests::GfxLogCapture;

struct ProgramConsole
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

GLES_TEST_COUNTER(glUniform4fv, void, (GLint l, GLsizei c, const GLfloat* v), (l, c, v))
GLES_TEST_COUNTER(glUniformMatrix4fv, void, (GLint l, GLsizei c, GLboolean t, const GLfloat* v), (l, c, t, v))

int32_t PropertyId(const char* name)
{
    int32_t id = -1;
    FastPropertyName::Init(id, name);
    return id;
}

// The value blob of GpuProgramParameters.h, written by hand.
struct Blob
{
    std::vector<uint8_t> bytes;
    void Word(uint32_t w)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&w);
        bytes.insert(bytes.end(), p, p + 4);
    }
    void Floats(std::initializer_list<float> values)
    {
        for (float f : values)
        {
            uint32_t w;
            std::memcpy(&w, &f, 4);
            Word(w);
        }
    }
    void Header(uint32_t position, uint32_t count) { Word(count << 16 | position); }
    // Textures none, buffers none, slot items none.
    void Tail()
    {
        Word(0);
        Word(0xFFFFFFFFu);
        Word(0);
        Word(0);
    }
};

int32_t Position(const dynamic_array<GpuProgramValueParam>& list, const char* name)
{
    const int32_t id = PropertyId(name);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].nameId == id)
            return int32_t(i);
    return -1;
}

const char* const kColorProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4_Transform[4];\n"
    "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nout mediump vec4 vs_COLOR0;\n"
    "void main() { vec4 p = in_POSITION0; gl_Position = hlslcc_mtx4x4_Transform[0] * p.x + "
    "hlslcc_mtx4x4_Transform[1] * p.y + hlslcc_mtx4x4_Transform[2] * p.z + hlslcc_mtx4x4_Transform[3] * p.w; "
    "vs_COLOR0 = in_COLOR0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\n"
    "uniform mediump vec4 _Tint;\nin mediump vec4 vs_COLOR0;\nlayout(location = 0) out mediump vec4 SV_Target0;\n"
    "void main() { SV_Target0 = vs_COLOR0 * _Tint; }\n#endif\n";

class GlslProgramTest : public graphics_tests::GfxTest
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
        SetConsoleHook(&ProgramConsole::Hook);
        device = static_cast<GfxDeviceGLES*>(CreateGLESGfxDevice(11));
        ASSERT_NE(device, nullptr);
        ProgramConsole::Text().clear();
        log.Clear();
        MakeTarget();
    }
    void TearDown() override
    {
        SetConsoleHook(nullptr);
        for (GlslGpuProgramGLES* p : programs)
            QUARN_DELETE(p, kMemGfxDevice);
        for (GpuProgramParameters* p : params)
            DestroyGpuProgramParameters(p);
        if (device)
        {
            GLEntryPointsGLES& gl = Api().gl;
            gl.glDeleteFramebuffers(1, &framebuffer);
            gl.glDeleteTextures(1, &texture);
            gl.glDeleteBuffers(1, &vertexBuffer);
            gl.glDeleteVertexArrays(1, &vertexArray);
            QUARN_DELETE(device, kMemGfxDevice);
        }
        GfxTest::TearDown();
    }
    GLApiGLES& Api() { return device->GetApi(); }

    GlslGpuProgramGLES* Create(const char* text, const char* name = "Test")
    {
        GpuProgramCreateOutput output;
        output.shaderName = name;
        GlslGpuProgramGLES* program =
            QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, text, std::strlen(text), output);
        programs.push_back(program);
        if (output.parameters)
            params.push_back(output.parameters);
        lastParams = output.parameters;
        lastChannelMask = output.channelMask;
        return program;
    }

    // An RGBA8 texture behind a framebuffer of our own, cleared to transparent black.
    void MakeTarget()
    {
        GLEntryPointsGLES& gl = Api().gl;
        gl.glGenTextures(1, &texture);
        gl.glBindTexture(GL_TEXTURE_2D, texture);
        gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kSize, kSize);
        gl.glGenFramebuffers(1, &framebuffer);
    }
    void BindTarget()
    {
        GLEntryPointsGLES& gl = Api().gl;
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        gl.glViewport(0, 0, kSize, kSize);
        gl.glDisable(GL_BLEND);
        gl.glDisable(GL_DEPTH_TEST);
        gl.glDisable(GL_CULL_FACE);
        gl.glDisable(GL_SCISSOR_TEST);
        gl.glColorMask(1, 1, 1, 1);
        gl.glClearColor(0, 0, 0, 0);
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }
    // A triangle covering the viewport, position xyzw and colour rgba per vertex.
    void DrawFullTriangle(const float color[4])
    {
        GLEntryPointsGLES& gl = Api().gl;
        const float v[3][8] = {{-1, -1, 0, 1, color[0], color[1], color[2], color[3]},
                               {3, -1, 0, 1, color[0], color[1], color[2], color[3]},
                               {-1, 3, 0, 1, color[0], color[1], color[2], color[3]}};
        if (vertexArray == 0)
        {
            gl.glGenVertexArrays(1, &vertexArray);
            gl.glGenBuffers(1, &vertexBuffer);
        }
        gl.glBindVertexArray(vertexArray);
        gl.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        gl.glBufferData(GL_ARRAY_BUFFER, sizeof(v), v, GL_STREAM_DRAW);
        // Locations follow the attribute table: position then colour.
        gl.glEnableVertexAttribArray(0);
        gl.glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 32, nullptr);
        gl.glEnableVertexAttribArray(1);
        gl.glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(16));
        gl.glDrawArrays(GL_TRIANGLES, 0, 3);
        gl.glBindVertexArray(0);
    }
    std::vector<uint8_t> Read()
    {
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4, 0xCD);
        Api().gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        Api().gl.glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    static std::vector<uint8_t> Pixel(const std::vector<uint8_t>& p, int x, int y)
    {
        const size_t i = (size_t(y) * kSize + size_t(x)) * 4;
        return {p[i], p[i + 1], p[i + 2], p[i + 3]};
    }

    // The colour program's blob: tint, then the transform.
    Blob ColorBlob(const float tint[4], const float transform[16])
    {
        const dynamic_array<GpuProgramValueParam>& list = lastParams->GetValueParams();
        Blob b;
        b.Header(uint32_t(Position(list, "_Tint")), 1);
        b.Floats({tint[0], tint[1], tint[2], tint[3]});
        b.Header(uint32_t(Position(list, "_Transform")), 1);
        for (int i = 0; i < 16; ++i)
            b.Floats({transform[i]});
        b.Word(kGpuBlobTerminator);
        b.Tail();
        return b;
    }

    GfxDeviceGLES* device = nullptr;
    GfxLogCapture log;
    std::vector<GlslGpuProgramGLES*> programs;
    std::vector<GpuProgramParameters*> params;
    GpuProgramParameters* lastParams = nullptr;
    uint32_t lastChannelMask = 0;
    GLuint texture = 0, framebuffer = 0, vertexBuffer = 0, vertexArray = 0;
};

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(GlslProgramTest, CombinedTextLinksReflectsAndDrawsWithItsValues)
{
    GlslGpuProgramGLES* program = Create(kColorProgram);
    ASSERT_TRUE(program->IsSupported()) << ProgramConsole::Text();
    EXPECT_NE(program->GetProgram(), 0u);
    EXPECT_TRUE(program->HasStage(1));
    EXPECT_TRUE(program->HasStage(2));
    EXPECT_FALSE(program->HasStage(3));
    // Position (channel 0) and colour (channel 2), at locations 0 and 1 of the table.
    EXPECT_EQ(lastChannelMask, 0x5u);
    EXPECT_EQ(Api().gl.glGetAttribLocation(program->GetProgram(), "in_POSITION0"), 0);
    EXPECT_EQ(Api().gl.glGetAttribLocation(program->GetProgram(), "in_COLOR0"), 1);

    ASSERT_NE(lastParams, nullptr);
    const dynamic_array<GpuProgramValueParam>& list = lastParams->GetValueParams();
    ASSERT_EQ(list.size(), 2u);
    const GpuProgramValueParam& tint = list[size_t(Position(list, "_Tint"))];
    EXPECT_EQ(tint.columns, 4);
    EXPECT_EQ(tint.arraySize, 0);
    const int32_t m = Position(list, "_Transform");
    ASSERT_GE(m, 0) << "the marker and digits are cut from the name";
    EXPECT_EQ(list[size_t(m)].rows, 4);
    EXPECT_EQ(list[size_t(m)].columns, 4);
    EXPECT_EQ(list[size_t(m)].arraySize, 0);
    EXPECT_TRUE(list[size_t(m)].flags & kGpuParamMatrix);
    EXPECT_TRUE(program->IsRowVectorMatrix(-1, list[size_t(m)].index));
    // Every cached word starts as a quiet NaN: 4 for the tint, 16 for the matrix.
    ASSERT_EQ(program->GetUniformCacheValues().size(), 20u);
    for (uint32_t w : program->GetUniformCacheValues())
        EXPECT_EQ(w, 0x7FC00000u);

    // Half tint, half-size transform: only the middle is drawn.
    BindTarget();
    const float tintValue[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Blob blob = ColorBlob(tintValue, half);
    program->ApplyGpuProgram(Api(), *lastParams, blob.bytes.data(), blob.bytes.size(), nullptr, nullptr);
    const float color[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    DrawFullTriangle(color);
    const std::vector<uint8_t> pixels = Read();
    EXPECT_EQ(Pixel(pixels, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(Pixel(pixels, kSize - 1, kSize - 1), (std::vector<uint8_t>{0, 0, 0, 0}));
    const std::vector<uint8_t> middle = Pixel(pixels, kSize / 2, kSize / 2);
    EXPECT_EQ(middle[0], 0);
    EXPECT_NEAR(middle[1], 128, 1);
    EXPECT_EQ(middle[2], 255);
    EXPECT_EQ(middle[3], 255);
}

TEST_F(GlslProgramTest, RegisteredFactoryCreatesProgramsOfSupportedGlslTypes)
{
    RegisterGLESDevice();
    EXPECT_EQ(GetGpuProgramFactories().createGlsl, &CreateGlslGpuProgramGLES);
    const GLESCapsData& gles = GetGLESCapsData(GetGraphicsCaps());
    ASSERT_GT(gles.supportedGpuProgramTypeCount, 0);
    GpuProgramCreateOutput output;
    output.shaderName = "Factory";
    GpuProgram* program = CreateGpuProgramForRenderer(device->GetRenderer(), gles.supportedGpuProgramTypes[0],
                                                      kColorProgram, &output);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsSupported());
    EXPECT_EQ(program->m_Value, 6);
    EXPECT_NE(static_cast<GlslGpuProgramGLES*>(program)->GetProgram(), 0u);
    device->DestroyGpuProgram(program);
    DestroyGpuProgramParameters(output.parameters);
}

TEST_F(GlslProgramTest, UnchangedShortValuesAreSentOnceLongArraysAlways)
{
    const char* text = "#ifdef VERTEX\n#version 300 es\nin highp vec4 in_POSITION0;\n"
                       "void main() { gl_Position = in_POSITION0; }\n#endif\n"
                       "#ifdef FRAGMENT\n#version 300 es\nuniform mediump vec4 _One;\n"
                       "uniform mediump vec4 _Many[17];\nout mediump vec4 c;\n"
                       "void main() { c = _One + _Many[16]; }\n#endif\n";
    GlslGpuProgramGLES* program = Create(text);
    ASSERT_TRUE(program->IsSupported()) << ProgramConsole::Text();
    const dynamic_array<GpuProgramValueParam>& list = lastParams->GetValueParams();
    const int32_t many = Position(list, "_Many");
    ASSERT_GE(many, 0) << "array names lose their [0]";
    EXPECT_EQ(list[size_t(many)].arraySize, 17);
    Blob blob;
    blob.Header(uint32_t(Position(list, "_One")), 1);
    blob.Floats({1, 2, 3, 4});
    blob.Header(uint32_t(many), 17);
    for (int i = 0; i < 17 * 4; ++i)
        blob.Floats({float(i)});
    blob.Word(kGpuBlobTerminator);
    blob.Tail();
    Count_glUniform4fv::Install(Api());
    program->ApplyGpuProgram(Api(), *lastParams, blob.bytes.data(), blob.bytes.size(), nullptr, nullptr);
    EXPECT_EQ(Count_glUniform4fv::calls, 2);
    program->ApplyGpuProgram(Api(), *lastParams, blob.bytes.data(), blob.bytes.size(), nullptr, nullptr);
    EXPECT_EQ(Count_glUniform4fv::calls, 3) << "the 68-word array goes again, the float4 does not";
    Api().gl.glUniform4fv = Count_glUniform4fv::real;
}

TEST_F(GlslProgramTest, MarkerPrefixesAreCutOnlyFromNamesLongEnoughToHoldThem)
{
    const char* text = "#ifdef VERTEX\n#version 300 es\nin highp vec4 in_POSITION0;\n"
                       "void main() { gl_Position = in_POSITION0; }\n#endif\n"
                       "#ifdef FRAGMENT\n#version 300 es\nuniform mediump vec4 hlslcc_mtx4x;\n"
                       "uniform mediump vec4 hlslcc_zcmp;\nuniform mediump vec4 hlslcc_zcmp_Depth;\n"
                       "uniform mediump vec4 hlslcc_mtx5x5_Odd[5];\nout mediump vec4 c;\n"
                       "void main() { c = hlslcc_mtx4x + hlslcc_zcmp + hlslcc_zcmp_Depth + hlslcc_mtx5x5_Odd[4]; }\n#endif\n";
    GlslGpuProgramGLES* program = Create(text);
    ASSERT_TRUE(program->IsSupported()) << ProgramConsole::Text();
    const dynamic_array<GpuProgramValueParam>& list = lastParams->GetValueParams();
    // Too short for the marker's digits, or exactly the prefix: ordinary names.
    EXPECT_GE(Position(list, "hlslcc_mtx4x"), 0);
    EXPECT_GE(Position(list, "hlslcc_zcmp"), 0);
    EXPECT_GE(Position(list, "_Depth"), 0);
    // Digits outside 2-4 keep the reported type: a vec4 array under its full name.
    const int32_t odd = Position(list, "hlslcc_mtx5x5_Odd");
    ASSERT_GE(odd, 0);
    EXPECT_EQ(list[size_t(odd)].columns, 4);
    EXPECT_EQ(list[size_t(odd)].arraySize, 5);
    EXPECT_FALSE(list[size_t(odd)].flags & kGpuParamMatrix);
}

TEST_F(GlslProgramTest, SamplersTakeUnitsInDriverOrder)
{
    const char* text = "#ifdef VERTEX\n#version 300 es\nin highp vec4 in_POSITION0;\nin highp vec2 in_TEXCOORD0;\n"
                       "out highp vec2 uv;\nvoid main() { gl_Position = in_POSITION0; uv = in_TEXCOORD0; }\n#endif\n"
                       "#ifdef FRAGMENT\n#version 300 es\nuniform mediump sampler2D _Second;\n"
                       "uniform mediump sampler2D _First;\nin highp vec2 uv;\nout mediump vec4 c;\n"
                       "void main() { c = texture(_First, uv) + texture(_Second, uv); }\n#endif\n";
    GlslGpuProgramGLES* program = Create(text);
    ASSERT_TRUE(program->IsSupported()) << ProgramConsole::Text();
    EXPECT_EQ(lastChannelMask, 0x9u); // position and texcoord 0
    const dynamic_array<GpuProgramTextureParam>& textures = lastParams->GetTextureParams();
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(program->GetTextureUnitCount(), 2);
    // The unit of each sampler is the position of its uniform in GL's active list.
    GLEntryPointsGLES& gl = Api().gl;
    const GLuint p = program->GetProgram();
    GLint active = 0;
    gl.glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &active);
    int32_t expectedUnit = 0;
    for (GLint i = 0; i < active; ++i)
    {
        char name[64];
        GLint size = 0;
        GLenum type = 0;
        gl.glGetActiveUniform(p, GLuint(i), sizeof(name), nullptr, &size, &type, name);
        if (type != GL_SAMPLER_2D)
            continue;
        const int32_t id = PropertyId(name);
        bool found = false;
        for (const GpuProgramTextureParam& t : textures)
            if (t.nameId == id)
            {
                found = true;
                EXPECT_EQ(t.unit, expectedUnit) << name;
                EXPECT_EQ(t.dimension, 2);
                GLint unit = -1;
                gl.glGetUniformiv(p, gl.glGetUniformLocation(p, name), &unit);
                EXPECT_EQ(unit, expectedUnit);
            }
        EXPECT_TRUE(found) << name;
        ++expectedUnit;
    }
    EXPECT_EQ(expectedUnit, 2);
}

TEST_F(GlslProgramTest, UniformBlockValuesGoThroughTheCacheAndDraw)
{
    const char* text = "#ifdef VERTEX\n#version 300 es\nin highp vec4 in_POSITION0;\n"
                       "void main() { gl_Position = in_POSITION0; }\n#endif\n"
                       "#ifdef FRAGMENT\n#version 300 es\nlayout(std140) uniform QuarnInstancingProps {\n"
                       "  mediump float _Scale;\n  mediump vec4 _BlockColor;\n};\nout mediump vec4 c;\n"
                       "void main() { c = _BlockColor * _Scale; }\n#endif\n";
    GlslGpuProgramGLES* program = Create(text);
    ASSERT_TRUE(program->IsSupported()) << ProgramConsole::Text();
    const dynamic_array<GpuProgramConstantBuffer>& buffers = lastParams->GetConstantBuffers();
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].nameId, PropertyId("QuarnInstancingProps"));
    EXPECT_EQ(buffers[0].size, 32);
    ASSERT_EQ(program->GetInstancingBlocks().size(), 1u);
    const int32_t scale = Position(buffers[0].values, "_Scale");
    const int32_t color = Position(buffers[0].values, "_BlockColor");
    ASSERT_GE(scale, 0);
    ASSERT_GE(color, 0);
    EXPECT_EQ(buffers[0].values[size_t(scale)].index, 0);  // byte offsets in the block
    EXPECT_EQ(buffers[0].values[size_t(color)].index, 16);

    Blob blob;
    blob.Word(kGpuBlobTerminator); // no plain values
    blob.Header(uint32_t(scale), 1);
    blob.Floats({0.5f});
    blob.Header(uint32_t(color), 1);
    blob.Floats({1, 0, 1, 1});
    blob.Word(kGpuBlobTerminator);
    blob.Tail();
    UniformBufferCacheGLES& cache = device->GetUniformBufferCache();
    BindTarget();
    program->ApplyGpuProgram(Api(), *lastParams, blob.bytes.data(), blob.bytes.size(), &cache, nullptr);
    const int32_t entry = cache.Find(buffers[0].nameId, 32);
    ASSERT_GE(entry, 0);
    EXPECT_EQ(cache.GetBinding(entry), 0);
    float written[8];
    std::memcpy(written, cache.GetCPUCopy(entry), sizeof(written));
    EXPECT_EQ(written[0], 0.5f);
    EXPECT_EQ(written[4], 1.0f);
    EXPECT_EQ(written[5], 0.0f);
    cache.Flush();
    const float white[4] = {1, 1, 1, 1};
    DrawFullTriangle(white);
    const std::vector<uint8_t> middle = Pixel(Read(), 3, 3);
    EXPECT_NEAR(middle[0], 128, 1);
    EXPECT_EQ(middle[1], 0);
    EXPECT_NEAR(middle[2], 128, 1);
}

TEST_F(GlslProgramTest, FailuresLeaveTheProgramUnsupportedWithTheirMessages)
{
    // A compile error: the driver's log, then the note with the shader's name.
    GlslGpuProgramGLES* broken = Create("#ifdef VERTEX\n#version 300 es\nvoid main() { nonsense; }\n#endif\n"
                                        "#ifdef FRAGMENT\n#version 300 es\nout mediump vec4 c;\nvoid main() { c = vec4(1); }\n#endif\n",
                                        "Broken");
    EXPECT_FALSE(broken->IsSupported());
    EXPECT_NE(ProgramConsole::Text().find("Note: Creation of internal variant of shader 'Broken' failed.\n"),
              std::string::npos);
    // An empty text stays unsupported without a message.
    ProgramConsole::Text().clear();
    EXPECT_FALSE(Create("")->IsSupported());
    EXPECT_EQ(ProgramConsole::Text(), "");

    // More samplers than texture units.
    GetGraphicsCaps().maxTexUnits = 1;
    GlslGpuProgramGLES* many = Create(
        "#ifdef VERTEX\n#version 300 es\nin highp vec4 in_POSITION0;\nvoid main() { gl_Position = in_POSITION0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nuniform mediump sampler2D _A;\nuniform mediump sampler2D _B;\n"
        "out mediump vec4 c;\nvoid main() { c = texture(_A, vec2(0)) + texture(_B, vec2(0)); }\n#endif\n",
        "Many");
    EXPECT_FALSE(many->IsSupported());
    EXPECT_NE(ProgramConsole::Text().find(
                  "Warning: Shader 'Many' exceeds the number of texture image units, marking as unsupported.\n"),
              std::string::npos);
    EXPECT_NE(many->GetProgram(), 0u) << "the linked program stays for the destructor";
}

TEST_F(GlslProgramTest, AttributeLimitStopsBindingAndKeepsAllChannels)
{
    GetGLESCapsData(GetGraphicsCaps()).maxVertexAttributes = 1;
    GlslGpuProgramGLES* program = Create(kColorProgram);
    EXPECT_EQ(GfxLogCapture::Count("Shader uses too many vertex attributes for this platform (max is 1)"), 1);
    EXPECT_EQ(lastChannelMask, 0xFFFFFFFFu);
    EXPECT_EQ(Api().gl.glGetAttribLocation(program->GetProgram(), "in_POSITION0"), 0);
}

TEST_F(GlslProgramTest, VertexTexturesWithoutSupportLeaveTheVertexStageOut)
{
    GetGLESCapsData(GetGraphicsCaps()).hasVertexTextures = 0;
    GlslGpuProgramGLES* program =
        Create("#ifdef VERTEX\n#version 300 es\nuniform highp sampler2D _H;\n"
               "void main() { gl_Position = texture2D_like(); }\n#endif\n"
               "#ifdef FRAGMENT\n#version 300 es\nout mediump vec4 c;\nvoid main() { c = vec4(1); }\n#endif\n");
    EXPECT_EQ(GfxLogCapture::Count("GLES20: vprog textures are used, but not supported.\n"), 1);
    EXPECT_EQ(program->GetShader(1), 0u);
}

class UniformBufferCacheTest : public GlslProgramTest
{
};

TEST_F(UniformBufferCacheTest, WritesDirtyOnlyOnChangeAndStayInsideTheEntry)
{
    UniformBufferCacheGLES cache(nullptr, &Api());
    const int32_t a = cache.FindOrCreate(7, 32, nullptr);
    EXPECT_EQ(cache.FindOrCreate(7, 32, nullptr), a);
    // Keys are the whole pair: an id or size of 65536 and more is its own entry.
    const int32_t big = cache.FindOrCreate(7, 32 + 65536, nullptr);
    const int32_t highId = cache.FindOrCreate(7 + 65536, 32, nullptr);
    EXPECT_NE(big, a);
    EXPECT_NE(highId, a);
    EXPECT_EQ(cache.GetEntryCount(), 3u);

    cache.Flush();
    EXPECT_FALSE(cache.IsDirty(a));
    const float v = 2.0f;
    cache.Write(a, 4, &v, 4);
    EXPECT_TRUE(cache.IsDirty(a));
    cache.Flush();
    cache.Write(a, 4, &v, 4);
    EXPECT_FALSE(cache.IsDirty(a)) << "the same value leaves the entry clean";
    // Outside the entry: ignored, nothing written past the copy.
    const uint8_t junk[16] = {1, 2, 3};
    cache.Write(a, 30, junk, 4);
    cache.Write(a, 0xFFFFFFF0u, junk, 16);
    cache.Write(99, 0, junk, 4);
    EXPECT_FALSE(cache.IsDirty(a));

    EXPECT_EQ(cache.SetBinding(7, 3, 32), a);
    EXPECT_EQ(cache.SetBinding(7, -1, 32), a);
    EXPECT_EQ(cache.GetBinding(a), 3);
    EXPECT_EQ(cache.SetBinding(8, 1, 32), -1);
    cache.ReleaseAll();
    EXPECT_EQ(cache.GetEntryCount(), 0u);
}

TEST_F(UniformBufferCacheTest, DirtyEntryInFlightGetsAFreshBuffer)
{
    DataBufferPoolGLES pool(&Api());
    UniformBufferCacheGLES cache(&pool, &Api());
    const int32_t a = cache.FindOrCreate(1, 16, nullptr);
    cache.SetBinding(1, 0, 16);
    cache.Flush();
    DataBufferGLES* first = cache.GetDataBuffer(a);
    const uint32_t firstName = first->GetName();
    cache.MarkUsed(); // the GPU reads it this frame
    ASSERT_TRUE(first->IsInFlight());
    const float v = 1.0f;
    cache.Write(a, 0, &v, 4);
    cache.Flush();
    EXPECT_NE(cache.GetDataBuffer(a)->GetName(), firstName);
    EXPECT_EQ(pool.InFlightCount(), 1u);
    EXPECT_EQ(Api().GetBufferBinding(kGLSingleBufferSlots + 0), cache.GetDataBuffer(a)->GetName());
    cache.ReleaseAll();
}
} // namespace glslprogram_tests
