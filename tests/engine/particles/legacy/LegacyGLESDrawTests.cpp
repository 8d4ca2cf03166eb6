// Legacy particles drawn on the OpenGL ES device (llvmpipe, surfaceless): a render node's record
// goes through the renderer's draw callback into the dynamic buffer as quads, seen by an
// orthographic camera; the pixels are read back against the particle colour.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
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
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/particles/legacy/LegacyParticleRenderer.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"

namespace legacyglesdraw_tests
{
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
} // namespace legacyglesdraw_tests

class LegacyGLESDrawTest : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 64;
    void SetUp() override
    {
        namespace t = legacyglesdraw_tests;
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
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        GpuProgramCreateOutput output;
        output.shaderName = "LegacyParticleDraw";
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, t::kProgram, std::strlen(t::kProgram), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());
        ResolveStaticVertexFormats();
    }
    void TearDown() override
    {
        if (device != nullptr)
        {
            if (program != nullptr)
                device->DestroyGpuProgram(program);
            if (params)
                DestroyGpuProgramParameters(params);
            headlessgles::DestroyBackBuffer(*device, backBuffer);
            CleanupMeshVertexFormatManager();
            InitializeMeshVertexFormatManager();
        }
        Texture::ResetGlobalStateForTests();
        GfxTest::TearDown();
    }

    // The camera at (0, 0, -5) looking along +z, orthographic over [-2, 2] on both axes.
    std::vector<uint8_t> Draw(const LegacyParticleRenderData& record)
    {
        Matrix4x4f view;
        view.SetIdentity();
        view.Get(2, 2) = -1.0f;
        view.Get(2, 3) = -5.0f;
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        GfxBlendState bs;
        std::memset(&bs, 0, sizeof(bs));
        bs.renderTarget[0] = GfxBlendTargetState{0xF, 1, 0, 1, 0, 0, 0, 0};
        device->SetBlendState(device->CreateBlendState(bs));
        const uint32_t blob[8] = {kGpuBlobTerminator, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 0};
        glesdraw_tests::SetPassProgram(*device, program, params, reinterpret_cast<const uint8_t*>(blob));
        Matrix4x4f projection;
        projection.SetOrtho(-2.0f, 2.0f, -2.0f, 2.0f, 0.1f, 100.0f);
        device->SetViewMatrix(view);
        device->SetProjectionMatrix(projection);
        device->UpdateViewProjectionMatrix();
        RenderNode node;
        std::memset(static_cast<void*>(&node), 0, sizeof(node));
        LegacyParticleRenderData r = record;
        r.worldToCamera = view;
        node.customData = &r;
        RenderNodeDrawContext ctx;
        ctx.device = device;
        ctx.channelMask = 0x0D; // position, colour, first texture coordinates
        DrawLegacyParticleNode(node, &ctx);
        return glesdraw_tests::ReadBack(*device, kSize);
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
};

TEST_F(LegacyGLESDrawTest, BillboardOfSizeOneShowsAtItsProjectedPlace)
{
    LegacyParticle p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.position = Vector3f(1, 0.5f, 0);
    p.size = 1.0f;
    p.energy = p.startEnergy = 1.0f;
    p.color = ColorRGBA32(255, 0, 0, 255);
    LegacyParticleRenderData r;
    std::memset(static_cast<void*>(&r), 0, sizeof(r));
    r.localToWorld.SetIdentity();
    r.cameraRotation[3] = 1.0f;
    r.sizeOffset = 4.0f; // an orthographic size limit of 4 units, above the size
    r.renderMode = kLegacyRenderBillboard;
    r.worldSpace = true;
    r.particleCount = 1;
    r.particles = &p;
    const ColorRGBA32 red(255, 0, 0, 255), clear(0, 0, 0, 0);
    // 16 pixels per unit: the unit quad around (1, 0.5) spans x 40 to 56 and y 32 to 48.
    std::vector<uint8_t> image = Draw(r);
    EXPECT_TRUE(Near(image, 48, 40, red));
    EXPECT_TRUE(Near(image, 41, 33, red));
    EXPECT_TRUE(Near(image, 55, 47, red));
    EXPECT_TRUE(Near(image, 37, 40, clear));
    EXPECT_TRUE(Near(image, 59, 40, clear));
    EXPECT_TRUE(Near(image, 48, 29, clear));
    EXPECT_TRUE(Near(image, 48, 51, clear));
    EXPECT_TRUE(Near(image, 32, 32, clear));
    // A size limit of a quarter of the 4-unit viewport (1 unit) halves a particle of size 2
    // to 1 unit, not 2.
    p.size = 2.0f;
    r.sizeOffset = 1.0f;
    image = Draw(r);
    EXPECT_TRUE(Near(image, 48, 40, red));
    EXPECT_TRUE(Near(image, 37, 40, clear));
    // In local space the emitter's transform places the particle: moved left by 2 units.
    r.worldSpace = false;
    r.localToWorld.SetTranslate(Vector3f(-2, 0, 0));
    image = Draw(r);
    EXPECT_TRUE(Near(image, 16, 40, red));
    EXPECT_TRUE(Near(image, 48, 40, clear));
}
