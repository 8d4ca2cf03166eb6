#pragma once
// A fixture drawing a texture over the whole 16 x 16 target of the OpenGL ES device (surfaceless
// Mesa) through a textured program, with the pixels read back.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"

namespace texturedraw_tests
{
const char* const kTexturedProgram =
    "#ifdef VERTEX\n#version 300 es\nin highp vec4 in_POSITION0;\nout highp vec2 uv;\n"
    "void main() { gl_Position = in_POSITION0; uv = in_POSITION0.xy * 0.5 + 0.5; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nuniform mediump sampler2D _MainTex;\nin highp vec2 uv;\n"
    "layout(location = 0) out mediump vec4 c;\nvoid main() { c = texture(_MainTex, uv); }\n#endif\n";

struct Vertex
{
    float x, y, z;
};

class TextureDrawTest : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 16;

    void SetUp() override
    {
        GfxTest::SetUp();
        Texture::ResetGlobalStateForTests();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        RegisterTextureClasses();
        headlessgles::Install();
        RegisterGLESDeviceFactory(&CreateGLESGfxDevice);
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->GetRenderer(), kGfxRendererGLES3);
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        GpuProgramCreateOutput output;
        output.shaderName = "SampleTextured";
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, kTexturedProgram, std::strlen(kTexturedProgram),
                                                               output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());
        const Vertex v[3] = {{-1, -1, 0}, {3, -1, 0}, {-1, 3, 0}};
        const uint16_t indices[3] = {0, 1, 2};
        glesdraw_tests::CreateDrawBuffers(*device, v, sizeof(v), indices, sizeof(indices), vertexBuffer, indexBuffer);
        declaration = glesdraw_tests::DeclareVertex(*device, false, false);
        log.Clear();
    }
    void TearDown() override
    {
        // Derived fixtures release their textures first, while the device still exists.
        if (device != nullptr)
        {
            glesdraw_tests::ReleaseDrawObjects(*device, program, params, vertexBuffer, indexBuffer, backBuffer);
        }
        device = nullptr;
        Texture::ResetGlobalStateForTests();
        GfxTest::TearDown();
    }

    // Draws the texture over the whole target and reads the pixels back (row 0 at the bottom).
    std::vector<uint8_t> Draw(const Texture& texture)
    {
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        const uint32_t blob[8] = {kGpuBlobTerminator, 1, texture.GetTextureID(), 0, 0, 0xFFFFFFFFu, 0, 0};
        glesdraw_tests::SetPassProgram(*device, program, params, reinterpret_cast<const uint8_t*>(blob));
        const VertexStreamSource stream = {vertexBuffer, sizeof(Vertex)};
        const DrawBuffersRange range = glesdraw_tests::TriangleRange(3, 3);
        device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x1);
        return glesdraw_tests::ReadBack(*device, kSize);
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    graphics_tests::GfxLogCapture log;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    VertexDeclaration* declaration = nullptr;
};
} // namespace texturedraw_tests
