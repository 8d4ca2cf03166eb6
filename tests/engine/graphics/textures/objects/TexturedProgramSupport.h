#pragma once
// A second program for the texture draw fixture: any fragment body sampling one texture
// property named _MainTex (of any sampler type), drawn over the whole target.
#include <cstring>
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "tests/engine/graphics/textures/objects/TextureDrawTestSupport.h"

namespace texturedraw_tests
{
struct ExtraProgram
{
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
};

// `samplerDecl` declares _MainTex; `body` writes `c` from `uv` (0..1 over the target).
inline ExtraProgram MakeProgram(const char* samplerDecl, const char* body)
{
    const std::string source = std::string("#ifdef VERTEX\n#version 320 es\nin highp vec4 in_POSITION0;\nout highp vec2 uv;\n"
                                           "void main() { gl_Position = in_POSITION0; uv = in_POSITION0.xy * 0.5 + 0.5; }\n"
                                           "#endif\n#ifdef FRAGMENT\n#version 320 es\nprecision highp float;\n") +
                               samplerDecl + "\nin highp vec2 uv;\nlayout(location = 0) out mediump vec4 c;\nvoid main() { " +
                               body + " }\n#endif\n";
    GpuProgramCreateOutput output;
    output.shaderName = "TextureKindTest";
    ExtraProgram p;
    p.program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, source.c_str(), source.size(), output);
    p.params = output.parameters;
    return p;
}

inline void ReleaseProgram(GfxDeviceGLES& device, ExtraProgram& p)
{
    if (p.program != nullptr)
        device.DestroyGpuProgram(p.program);
    if (p.params != nullptr)
        DestroyGpuProgramParameters(p.params);
    p = ExtraProgram();
}

// Draws with the program sampling texture id `textureID` and reads the target back.
inline std::vector<uint8_t> DrawWith(GfxDeviceGLES& device, headlessgles::BackBuffer& backBuffer,
                                     const ExtraProgram& p, GfxBuffer* vertexBuffer, GfxBuffer* indexBuffer,
                                     VertexDeclaration* declaration, uint32_t textureID, int size)
{
    glesdraw_tests::BindBackBuffer(device, backBuffer, size);
    const uint32_t blob[8] = {kGpuBlobTerminator, 1, textureID, 0, 0, 0xFFFFFFFFu, 0, 0};
    glesdraw_tests::SetPassProgram(device, p.program, p.params, reinterpret_cast<const uint8_t*>(blob));
    const VertexStreamSource stream = {vertexBuffer, sizeof(Vertex)};
    const DrawBuffersRange range = glesdraw_tests::TriangleRange(3, 3);
    device.DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x1);
    return glesdraw_tests::ReadBack(device, size);
}

inline std::vector<uint8_t> PixelAt(const std::vector<uint8_t>& pixels, int size, int x, int y)
{
    const size_t i = (size_t(y) * size + size_t(x)) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}
} // namespace texturedraw_tests
