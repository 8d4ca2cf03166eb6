#include "engine/graphics/device/opengles/BlitProgramGLES.h"

#include <cstdio>

#include "engine/core/threads/ReadWriteSpinLock.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/opengles/GLApiGLES.h"
#include "engine/graphics/device/opengles/GLESDeviceStateBlock.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"

namespace blitprogram_detail
{
const float kVertices[12] = {-1, 3, 0, 2, -1, -1, 0, 0, 3, -1, 2, 0};
const uint16_t kIndices[3] = {0, 1, 2};
const char* const kDefinesES2 = "#define ATTRIBUTE_IN attribute\n#define VARYING_IN varying\n#define VARYING_OUT varying\n"
                                "#define FRAG_COLOR gl_FragColor\n#define SAMPLE_TEXTURE_2D texture2D\n";
const char* const kDefines = "#define ATTRIBUTE_IN in\n#define VARYING_IN in\n#define VARYING_OUT out\n"
                             "#define DECLARE_FRAG_COLOR out vec4 fragColor\n#define FRAG_COLOR fragColor\n"
                             "#define SAMPLE_TEXTURE_2D texture\n";
const char* const kVertexFormat =
    "%s\n%s\nprecision highp float;\nATTRIBUTE_IN vec4 vertex;\nuniform vec4 uvOffsetAndScale;\nVARYING_OUT vec2 "
    "texCoord;\nvoid main()\n{\n    gl_Position = vec4(vertex.xy, 0.0, 1.0);\n    texCoord = vertex.zw * "
    "uvOffsetAndScale.zw + uvOffsetAndScale.xy;\n}\n";
const char* const kFragmentFormat =
    "%s\n%s\nprecision mediump float;\nVARYING_IN vec2 texCoord;\n#ifdef DECLARE_FRAG_COLOR\n    "
    "DECLARE_FRAG_COLOR;\n#endif\nuniform sampler2D tex;\n%svoid main()\n{\n    vec4 c = SAMPLE_TEXTURE_2D(tex, "
    "texCoord);\n    FRAG_COLOR = %s;\n}\n";
const char* const kLinearToSRGB = "vec3 LinearToSRGB(vec3 c)\n{\n    return mix(c * 12.92, pow(c, vec3(0.41666)) * "
                                  "1.055 - vec3(0.055), step(vec3(0.003130), c));\n}\n";
} // namespace blitprogram_detail

bool BlitProgramGLES::Create(GLApiGLES& api, int32_t alphaMode, int32_t sRGBMode)
{
    if (program != 0)
        return true;
    const int32_t level = api.GetLevel();
    const char* version = level == kGLLevelES20 ? "" : (level <= kGLLevelES31AEP ? "#version 300 es" : "#version 150");
    const char* defines = level == kGLLevelES20 ? blitprogram_detail::kDefinesES2 : blitprogram_detail::kDefines;
    const char* conversion = sRGBMode == 1 ? blitprogram_detail::kLinearToSRGB : "";
    const char* output = sRGBMode == 1 ? (alphaMode == 0 ? "vec4(LinearToSRGB(c.rgb), 1.0)" : "vec4(LinearToSRGB(c.rgb), c.a)")
                                       : (alphaMode == 0 ? "vec4(c.rgb, 1.0)" : "c");
    char vertexText[1024];
    char fragmentText[1536];
    std::snprintf(vertexText, sizeof(vertexText), blitprogram_detail::kVertexFormat, version, defines);
    std::snprintf(fragmentText, sizeof(fragmentText), blitprogram_detail::kFragmentFormat, version, defines, conversion,
                  output);

    // Compile and link status are checked: a broken program is reported and not kept.
    uint32_t vs = api.CreateShader(0, vertexText);
    uint32_t fs = api.CreateShader(4, fragmentText);
    // Both are checked, so both shaders' logs are written.
    const bool vertexOk = api.CheckShader(vs);
    const bool fragmentOk = api.CheckShader(fs);
    const bool compiled = vertexOk && fragmentOk;
    if (!compiled)
    {
        api.DeleteShader(vs);
        api.DeleteShader(fs);
        return false;
    }
    uint32_t linked = api.CreateProgram(vs, 0, 0, 0, fs);
    api.gl.glBindAttribLocation(linked, 0, "vertex");
    api.LinkProgram(linked);
    api.DeleteShader(vs);
    api.DeleteShader(fs);
    if (!api.CheckProgram(linked))
        return false;
    program = linked;
    texLocation = api.gl.glGetUniformLocation(program, "tex");
    uvLocation = api.gl.glGetUniformLocation(program, "uvOffsetAndScale");
    vertexBuffer = api.CreateBuffer(kGLBufferVertex, sizeof(blitprogram_detail::kVertices), blitprogram_detail::kVertices,
                                    GL_STATIC_DRAW);
    indexBuffer = api.CreateBuffer(kGLBufferIndex, sizeof(blitprogram_detail::kIndices), blitprogram_detail::kIndices,
                                   GL_STATIC_DRAW);
    return true;
}

void BlitProgramGLES::Release(GLApiGLES& api)
{
    api.DeleteProgram(program);
    api.DeleteBuffer(vertexBuffer);
    api.DeleteBuffer(indexBuffer);
    program = vertexBuffer = indexBuffer = 0;
    texLocation = uvLocation = -1;
}

void BlitProgramGLES::Draw(GLESDeviceStateBlock& block, uint32_t textureName, uint32_t textureTarget,
                           const float uvOffsetAndScale[4])
{
    GLApiGLES& api = *block.api;
    block.ApplyProgram(program, false, 0, 0);
    api.EnableVertexArrayAttrib(0, vertexBuffer, 0, 4, 0, 0);
    api.BindElementArrayBuffer(indexBuffer);
    block.BindTextureAndSampler(0, textureName, textureTarget, 0xFFFFFFFFu);
    api.gl.glUniform1i(texLocation, 0);
    api.gl.glUniform4fv(uvLocation, 1, uvOffsetAndScale);
    // The fixed-function state of a plain copy: no blending, depth, stencil or culling.
    api.Disable(kGLCapBlend);
    api.Disable(kGLCapDepthTest);
    api.Disable(kGLCapStencilTest);
    api.SetCulling(0);
    api.gl.glColorMask(1, 1, 1, 1);
    api.DrawElements(0, 0, 3, 0, 1);
    api.BindElementArrayBuffer(0);
}

void BlitProgramGLES::DrawTextureId(GLESDeviceStateBlock& block, uint32_t textureId, const float uvOffsetAndScale[4])
{
    const GLTextureGLES* texture = reinterpret_cast<const GLTextureGLES*>(TextureIdMap::QueryNativeTexture(textureId));
    if (!texture)
        return;
    Draw(block, texture->name, texture->target, uvOffsetAndScale);
}

void BlitProgramGLES::DrawFull(GLESDeviceStateBlock& block, uint32_t textureName, uint32_t textureTarget)
{
    const float full[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    Draw(block, textureName, textureTarget, full);
}

void BlitProgramGLES::UVForRect(int32_t textureWidth, int32_t textureHeight, const int32_t source[4], float out[4])
{
    const float w = float(textureWidth), h = float(textureHeight);
    out[0] = float(source[0]) / w;
    out[1] = float(source[1]) / h;
    out[2] = float(source[2]) / w;
    out[3] = float(source[3]) / h;
}

void BlitProgramGLES::DrawRect(GLESDeviceStateBlock& block, int32_t textureWidth, int32_t textureHeight,
                               uint32_t textureName, uint32_t textureTarget, const int32_t source[4],
                               const int32_t destination[4])
{
    GLApiGLES& api = *block.api;
    float uv[4];
    UVForRect(textureWidth, textureHeight, source, uv);
    GLint viewport[4] = {};
    GLint scissor[4] = {};
    api.gl.glGetIntegerv(GL_VIEWPORT, viewport);
    api.gl.glGetIntegerv(GL_SCISSOR_BOX, scissor);
    const bool scissorOn = api.IsEnabledCached(kGLCapScissorTest);
    api.gl.glViewport(destination[0], destination[1], destination[2], destination[3]);
    api.Disable(kGLCapScissorTest);
    Draw(block, textureName, textureTarget, uv);
    api.gl.glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (scissorOn)
    {
        api.Enable(kGLCapScissorTest);
        api.gl.glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    }
}
