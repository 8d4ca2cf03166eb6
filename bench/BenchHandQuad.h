#pragma once
// The hand-written side of the video benchmarks: a program linked from the shader objects of the
// engine's current program (the pass just drawn), with the matrices at identity and the alpha
// scale at 1; an RGBA8 framebuffer of the frame's size; a full-screen clip-space quad (position,
// then texture coordinate). The state is set once per batch, as a renderer would, and handed back
// to the engine after.
#include <GLES3/gl3.h>

#include <string>

#include "engine/graphics/device/opengles/GfxDeviceGLES.h"

namespace benchhand
{
struct HandQuad
{
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLuint buffer = 0;
    GLuint colour = 0;
    GLuint framebuffer = 0;
    int width = 0;
    int height = 0;

    // False with `error` set. `uniform` must be one of the engine program's (it names the pass).
    bool Build(GfxDeviceGLES& device, int w, int h, const char* uniform, const char* pass, std::string& error)
    {
        width = w;
        height = h;
        const GLEntryPointsGLES& gl = device.GetApi().gl;
        const GLuint engineProgram = device.GetApi().GetCurrentProgram();
        GLuint shaders[4] = {};
        GLsizei count = 0;
        if (engineProgram != 0)
            glGetAttachedShaders(engineProgram, 4, &count, shaders); // not in the engine's table
        if (count != 2 || gl.glGetUniformLocation(engineProgram, uniform) < 0)
        {
            error = std::string("the ") + pass + " program was not current";
            return false;
        }
        program = gl.glCreateProgram();
        for (GLsizei i = 0; i < count; ++i)
            gl.glAttachShader(program, shaders[i]);
        gl.glBindAttribLocation(program, 0, "in_POSITION0");
        gl.glBindAttribLocation(program, 1, "in_TEXCOORD0");
        gl.glLinkProgram(program);
        GLint linked = 0;
        gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked == 0)
        {
            error = "the hand program does not link";
            return false;
        }
        gl.glUseProgram(program);
        const float one = 1.0f;
        gl.glUniform1fv(gl.glGetUniformLocation(program, "_AlphaParam"), 1, &one);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (const char* m : {"hlslcc_mtx4x4quarn_ObjectToWorld", "hlslcc_mtx4x4quarn_MatrixVP"})
            gl.glUniform4fv(gl.glGetUniformLocation(program, m), 4, identity);

        gl.glGenTextures(1, &colour);
        gl.glBindTexture(GL_TEXTURE_2D, colour);
        gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w, h);
        gl.glGenFramebuffers(1, &framebuffer);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        {
            error = "the hand framebuffer is incomplete";
            return false;
        }
        const float quad[4][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1}};
        gl.glGenVertexArrays(1, &vertexArray);
        gl.glBindVertexArray(vertexArray);
        gl.glGenBuffers(1, &buffer);
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        gl.glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
        gl.glEnableVertexAttribArray(0);
        gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        gl.glEnableVertexAttribArray(1);
        gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
        gl.glVertexAttrib4f(0, 0, 0, 0, 1);
        return true;
    }

    // The texel size the engine sets beside a texture property, (1 / w, 1 / h, w, h), on the
    // hand program (in use); a name the program does not read is skipped.
    void SetTexelSize(GfxDeviceGLES& device, const char* texture, int w, int h) const
    {
        const GLEntryPointsGLES& gl = device.GetApi().gl;
        const float size[4] = {1.0f / float(w), 1.0f / float(h), float(w), float(h)};
        gl.glUniform4fv(gl.glGetUniformLocation(program, (std::string(texture) + "_TexelSize").c_str()), 1, size);
    }

    // The framebuffer, viewport, fixed-function state, program and quad; no unpack buffer.
    void Bind(GfxDeviceGLES& device) const
    {
        const GLEntryPointsGLES& gl = device.GetApi().gl;
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.glViewport(0, 0, width, height);
        gl.glDisable(GL_BLEND);
        gl.glDisable(GL_DEPTH_TEST);
        gl.glDisable(GL_CULL_FACE);
        gl.glDisable(GL_SCISSOR_TEST);
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.glUseProgram(program);
        gl.glBindVertexArray(vertexArray);
        gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    // Hands GL back to the engine: its vertex array unbound (the engine's reset would change it),
    // and the engine's state cache re-read.
    static void Release(GfxDeviceGLES& device)
    {
        device.GetApi().gl.glBindVertexArray(0);
        device.InvalidateState();
    }
    std::string Read(GfxDeviceGLES& device, int x, int y) const
    {
        const GLEntryPointsGLES& gl = device.GetApi().gl;
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        uint8_t pixel[4] = {};
        gl.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return std::string(reinterpret_cast<const char*>(pixel), 4);
    }
    void Draw(GfxDeviceGLES& device) const { device.GetApi().gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); }
};
} // namespace benchhand
