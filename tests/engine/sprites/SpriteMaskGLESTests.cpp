// Sprite-mask interaction on the OpenGL ES device (llvmpipe, surfaceless): a mask writes stencil
// 1 over the left half, then a full-target red triangle drawn with each interaction mode's
// stencil state shows inside the mask, outside it, or everywhere.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/sprites/SpriteRenderSupport.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"

namespace spritemaskgles_tests
{
const char* const kColourProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nout mediump vec4 vs_COLOR0;\n"
    "void main() { gl_Position = vec4(in_POSITION0.xyz, 1.0); vs_COLOR0 = in_COLOR0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nin mediump vec4 vs_COLOR0;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { c = vs_COLOR0; }\n#endif\n";

struct Vertex
{
    float x, y, z;
    uint8_t r, g, b, a;
};

class SpriteMaskGLESTest : public graphics_tests::GfxTest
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
        device = static_cast<GfxDeviceGLES*>(CreateGLESGfxDevice(11));
        ASSERT_NE(device, nullptr);
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        GpuProgramCreateOutput output;
        output.shaderName = "MaskColour";
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, kColourProgram, std::strlen(kColourProgram), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());
        // A full-target red triangle (0-2), then the mask: the left half as a green quad (3-6).
        const Vertex v[7] = {{-1, -1, 0, 255, 0, 0, 255}, {3, -1, 0, 255, 0, 0, 255}, {-1, 3, 0, 255, 0, 0, 255},
                             {-1, -1, 0, 0, 255, 0, 255}, {0, -1, 0, 0, 255, 0, 255}, {0, 1, 0, 0, 255, 0, 255},
                             {-1, 1, 0, 0, 255, 0, 255}};
        const uint16_t indices[9] = {0, 1, 2, 3, 4, 5, 3, 5, 6};
        glesdraw_tests::CreateDrawBuffers(*device, v, sizeof(v), indices, sizeof(indices), vertexBuffer, indexBuffer);
        declaration = glesdraw_tests::DeclareVertex(*device, true, false);
    }
    void TearDown() override
    {
        if (device)
        {
            glesdraw_tests::ReleaseDrawObjects(*device, program, params, vertexBuffer, indexBuffer, backBuffer);
            QUARN_DELETE(device, kMemGfxDevice);
        }
        GfxTest::TearDown();
    }
    void Draw(uint32_t firstIndex, uint32_t indexCount)
    {
        const VertexStreamSource stream = {vertexBuffer, sizeof(Vertex)};
        DrawBuffersRange range = glesdraw_tests::TriangleRange(indexCount, 7);
        range.firstIndexByte = firstIndex * 2;
        device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x5);
    }
    // Clears colour and stencil, then the mask writes 1 into the stencil of the left half; the
    // colour it drew is cleared again.
    void DrawMask()
    {
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        glesdraw_tests::SetPassProgram(*device, program, params, nullptr);
        const float clear[4] = {0, 0, 0, 0};
        device->Clear(7, clear, 1.0f, 0);
        GfxStencilState write;
        std::memset(&write, 0, sizeof(write));
        write.stencilEnable = 1;
        write.readMask = 0xFF;
        write.writeMask = 0xFF;
        write.stencilFuncFront = write.stencilFuncBack = 8;
        write.stencilPassOpFront = write.stencilPassOpBack = 2; // replace
        device->SetStencilState(device->CreateStencilState(write), 1);
        Draw(3, 6);
        device->Clear(1, clear, 1.0f, 0);
    }
    std::vector<uint8_t> Pixel(int x, int y) { return glesdraw_tests::ReadPixel(*device, kSize, x, y); }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    VertexDeclaration* declaration = nullptr;
};

TEST_F(SpriteMaskGLESTest, ModesDrawInsideOutsideOrRegardlessOfTheMask)
{
    const std::vector<uint8_t> red = {255, 0, 0, 255}, none = {0, 0, 0, 0};
    struct Case
    {
        int mode;
        bool left, right;
    };
    for (const Case c : {Case{1, true, false}, Case{2, false, true}, Case{0, true, true}})
    {
        DrawMask();
        ASSERT_EQ(Pixel(3, 8), none);
        const DeviceStencilState* state = CreateMaskInteractionStencilState(*device, c.mode);
        ASSERT_NE(state, nullptr);
        SetMaskInteractionStencilState(*device, state);
        Draw(0, 3);
        EXPECT_EQ(Pixel(3, 8), c.left ? red : none) << "mode " << c.mode;
        EXPECT_EQ(Pixel(12, 8), c.right ? red : none) << "mode " << c.mode;
    }
}

TEST_F(SpriteMaskGLESTest, StatesPerModeAndNoneForOthers)
{
    const DeviceStencilState* none = CreateMaskInteractionStencilState(*device, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->sourceState.stencilEnable, 0);
    EXPECT_EQ(none->sourceState.readMask, 0xFF);
    EXPECT_EQ(none->sourceState.writeMask, 0xFF);
    EXPECT_EQ(none->sourceState.stencilFuncFront, 8);
    struct Case
    {
        int mode;
        uint8_t compare;
    };
    for (const Case c : {Case{1, 4}, Case{2, 5}})
    {
        const GfxStencilState& s = CreateMaskInteractionStencilState(*device, c.mode)->sourceState;
        EXPECT_EQ(s.stencilEnable, 1);
        EXPECT_EQ(s.readMask, 0xFF);
        EXPECT_EQ(s.writeMask, 0);
        EXPECT_EQ(s.stencilFuncFront, c.compare);
        EXPECT_EQ(s.stencilFuncBack, c.compare);
        EXPECT_EQ(s.stencilPassOpFront | s.stencilFailOpFront | s.stencilZFailOpFront | s.stencilPassOpBack |
                      s.stencilFailOpBack | s.stencilZFailOpBack,
                  0);
    }
    EXPECT_EQ(CreateMaskInteractionStencilState(*device, 3), nullptr);
    EXPECT_EQ(CreateMaskInteractionStencilState(*device, -1), nullptr);
}
} // namespace spritemaskgles_tests
