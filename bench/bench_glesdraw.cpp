// Draw submission on llvmpipe through the headless OpenGL ES device: one small triangle per
// draw into a 16x16 target with one GLSL program, SetWorldMatrix plus DrawBuffers per draw,
// against a raw loop of glUniformMatrix4fv and glDrawElements with the same bound state, in
// the same run; and two materials alternating (program, texture, blend state) through
// SetGpuProgramsForPass and SetBlendState against raw calls making the same changes. Items are
// draws. Both flush every 256 draws and finish at the end of a batch.
#include "bench/BenchPrograms.h"

#include "BenchSkip.h"
#include <cstdio>
#include <cstring>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/textures/TextureFormat.h"

namespace
{
const char* const kProgram =
    "#ifdef VERTEX\n#version 300 es\nuniform mat4 quarn_ObjectToWorld;\nin highp vec4 in_POSITION0;\n"
    "void main() { gl_Position = quarn_ObjectToWorld * in_POSITION0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { c = vec4(1.0, 0.5, 0.25, 1.0); }\n#endif\n";

const char* const kTexturedProgram =
    "#ifdef VERTEX\n#version 300 es\nuniform mat4 quarn_ObjectToWorld;\nin highp vec4 in_POSITION0;\n"
    "out highp vec2 uv;\nvoid main() { gl_Position = quarn_ObjectToWorld * in_POSITION0; uv = in_POSITION0.xy; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nuniform mediump sampler2D _MainTex;\nin highp vec2 uv;\n"
    "layout(location = 0) out mediump vec4 c;\nvoid main() { c = texture(_MainTex, uv)%s; }\n#endif\n";

// One material: its program, parameters, texture and blend state, and the values blob that
// binds the texture (no values, one texture, no buffers, no slot items).
struct Material
{
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    TextureID texture = 0;
    const DeviceBlendState* blend = nullptr;
    uint32_t blob[9] = {};
};

struct Scene
{
    Material materials[2];
    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    GfxBuffer* vertices = nullptr;
    GfxBuffer* indices = nullptr;
    VertexDeclaration* declaration = nullptr;
    bool ok = false;

    Scene()
    {
        if (!headlessgles::IsAvailable())
            return;
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        CreateTextureIdMap();
        headlessgles::Install();
        device = static_cast<GfxDeviceGLES*>(CreateGLESGfxDevice(11));
        if (device == nullptr)
            return;
        backBuffer = headlessgles::CreateBackBuffer(*device, 16, 16);
        GpuProgramCreateOutput output;
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, kProgram, std::strlen(kProgram), output);
        params = output.parameters;
        const float v[9] = {-0.1f, -0.1f, 0, 0.1f, -0.1f, 0, 0, 0.1f, 0};
        const uint16_t idx[3] = {0, 1, 2};
        GfxBufferDesc d;
        std::memset(&d, 0, sizeof(d));
        d.size = sizeof(v);
        d.target = kGfxBufferTargetVertex;
        vertices = device->CreateBuffer(d, v, 0);
        d.size = sizeof(idx);
        d.target = kGfxBufferTargetIndex;
        indices = device->CreateBuffer(d, idx, 0);
        ChannelInfo channels[8];
        std::memset(channels, 0, sizeof(channels));
        channels[0] = {0, 0, 0, 3};
        declaration = device->GetVertexDeclaration(channels);

        RenderTargetSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        setup.color[0] = backBuffer.color;
        setup.colorCount = 1;
        setup.depth = backBuffer.depth;
        setup.cubemapFace = -1;
        device->SetRenderTargets(setup);
        device->SetViewport(RectInt{0, 0, 16, 16});
        GfxRasterState raster = {0, 0, 0.0f};
        device->SetRasterState(device->CreateRasterState(raster));
        GfxDepthState depth = {0, 8};
        device->SetDepthState(device->CreateDepthState(depth));
        GpuProgram* programs[kShaderStageCount] = {};
        const GpuProgramParameters* sets[kShaderStageCount] = {};
        const uint8_t* blobs[kShaderStageCount] = {};
        programs[1] = program;
        sets[1] = params;
        device->SetGpuProgramsForPass(programs, sets, blobs);
        ok = program->IsSupported() && params != nullptr && params->GetBuiltinMatrixSlot(0).location >= 0;
        for (int m = 0; m < 2; ++m)
        {
            Material& mat = materials[m];
            char text[1024];
            std::snprintf(text, sizeof(text), kTexturedProgram, m == 0 ? "" : " * 0.5");
            GpuProgramCreateOutput out;
            mat.program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, text, std::strlen(text), out);
            mat.params = out.parameters;
            ok = ok && mat.program->IsSupported() && mat.params != nullptr;
            mat.texture = device->CreateTextureID();
            uint8_t texels[16 * 4];
            std::memset(texels, m == 0 ? 0x40 : 0xC0, sizeof(texels));
            device->UploadTexture2D(mat.texture, 2, texels, int(sizeof(texels)), 4, 4, kTexFormatRGBA32, 1, 0, 0);
            GfxBlendState blend;
            std::memset(&blend, 0, sizeof(blend));
            for (GfxBlendTargetState& t : blend.renderTarget)
            {
                t.writeMask = 15;
                t.srcBlend = 1;
                t.dstBlend = m == 0 ? 0 : 1;
                t.srcBlendAlpha = 1;
                t.dstBlendAlpha = m == 0 ? 0 : 1;
            }
            mat.blend = device->CreateBlendState(blend);
            const uint32_t blob[9] = {kGpuBlobTerminator, 1, mat.texture, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0};
            std::memcpy(mat.blob, blob, sizeof(blob));
        }
    }
};

Scene& GetScene()
{
    static Scene scene;
    return scene;
}

Matrix4x4f WorldFor(int64_t i)
{
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(0, 3) = float(i % 7) * 0.1f - 0.3f;
    m.Get(1, 3) = float(i % 5) * 0.1f - 0.2f;
    return m;
}

void BM_DeviceDraw(benchmark::State& state)
{
    Scene& s = GetScene();
    if (!s.ok)
    {
        BenchSkip(state, "no headless OpenGL ES device");
        return;
    }
    const VertexStreamSource stream = {s.vertices, 12};
    DrawBuffersRange range;
    std::memset(&range, 0, sizeof(range));
    range.indexCount = 3;
    range.vertexCount = 3;
    int64_t i = 0;
    for (auto _ : state)
    {
        s.device->SetWorldMatrix(WorldFor(i));
        s.device->DrawBuffers(s.indices, &stream, 1, &range, 1, s.declaration, 0x1);
        if ((++i & 255) == 0)
            s.device->GetApi().gl.glFlush();
    }
    s.device->GetApi().gl.glFinish();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceDraw);

void BM_RawDraw(benchmark::State& state)
{
    Scene& s = GetScene();
    if (!s.ok)
    {
        BenchSkip(state, "no headless OpenGL ES device");
        return;
    }
    // The state the device left bound: program, attributes, index buffer.
    const VertexStreamSource stream = {s.vertices, 12};
    DrawBuffersRange range;
    std::memset(&range, 0, sizeof(range));
    range.indexCount = 3;
    range.vertexCount = 3;
    s.device->DrawBuffers(s.indices, &stream, 1, &range, 1, s.declaration, 0x1);
    GLEntryPointsGLES& gl = s.device->GetApi().gl;
    const GLint location = s.params->GetBuiltinMatrixSlot(0).location;
    int64_t i = 0;
    for (auto _ : state)
    {
        const Matrix4x4f m = WorldFor(i);
        gl.glUniformMatrix4fv(location, 1, GL_FALSE, m.m_Data);
        gl.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
        if ((++i & 255) == 0)
            gl.glFlush();
    }
    gl.glFinish();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawDraw);

void BM_DeviceTwoMaterials(benchmark::State& state)
{
    Scene& s = GetScene();
    if (!s.ok)
    {
        BenchSkip(state, "no headless OpenGL ES device");
        return;
    }
    const VertexStreamSource stream = {s.vertices, 12};
    DrawBuffersRange range;
    std::memset(&range, 0, sizeof(range));
    range.indexCount = 3;
    range.vertexCount = 3;
    int64_t i = 0;
    for (auto _ : state)
    {
        const Material& m = s.materials[i & 1];
        GpuProgram* programs[kShaderStageCount] = {};
        const GpuProgramParameters* sets[kShaderStageCount] = {};
        const uint8_t* blobs[kShaderStageCount] = {};
        programs[1] = m.program;
        sets[1] = m.params;
        blobs[1] = reinterpret_cast<const uint8_t*>(m.blob);
        s.device->SetGpuProgramsForPass(programs, sets, blobs);
        s.device->SetBlendState(m.blend);
        s.device->SetWorldMatrix(WorldFor(i));
        s.device->DrawBuffers(s.indices, &stream, 1, &range, 1, s.declaration, 0x1);
        if ((++i & 255) == 0)
            s.device->GetApi().gl.glFlush();
    }
    s.device->GetApi().gl.glFinish();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceTwoMaterials);

void BM_RawTwoMaterials(benchmark::State& state)
{
    Scene& s = GetScene();
    if (!s.ok)
    {
        BenchSkip(state, "no headless OpenGL ES device");
        return;
    }
    GLEntryPointsGLES& gl = s.device->GetApi().gl;
    GLuint programs[2], textures[2];
    GLint locations[2];
    for (int m = 0; m < 2; ++m)
    {
        programs[m] = s.materials[m].program->GetProgram();
        textures[m] = GLuint(s.device->GetNativeTexturePointer(s.materials[m].texture));
        locations[m] = s.materials[m].params->GetBuiltinMatrixSlot(0).location;
    }
    // Attributes and index buffer as the device left them.
    const VertexStreamSource stream = {s.vertices, 12};
    DrawBuffersRange range;
    std::memset(&range, 0, sizeof(range));
    range.indexCount = 3;
    range.vertexCount = 3;
    s.device->DrawBuffers(s.indices, &stream, 1, &range, 1, s.declaration, 0x1);
    gl.glActiveTexture(GL_TEXTURE0);
    int64_t i = 0;
    for (auto _ : state)
    {
        const int m = int(i & 1);
        gl.glUseProgram(programs[m]);
        gl.glBindTexture(GL_TEXTURE_2D, textures[m]);
        if (m == 0)
            gl.glDisable(GL_BLEND);
        else
        {
            gl.glEnable(GL_BLEND);
            gl.glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
        }
        const Matrix4x4f w = WorldFor(i);
        gl.glUniformMatrix4fv(locations[m], 1, GL_FALSE, w.m_Data);
        gl.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
        if ((++i & 255) == 0)
            gl.glFlush();
    }
    gl.glFinish();
    // The device's caches no longer match what is bound.
    s.device->InvalidateState();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawTwoMaterials);
} // namespace

BENCHMARK_MAIN();
