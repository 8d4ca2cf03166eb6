// Real pixels: a GUIText "Hi" in the built-in-style dynamic font at viewport (0.5, 0.5), anchor
// 4, on a 128 x 64 target through the OpenGL ES device (Mesa, surfaceless), and a TextMesh's
// generated mesh through an orthographic camera's matrices. The pass program multiplies the
// vertex colour by the glyph texture's coverage; glyph pixels must lie inside the expected
// rectangle and nowhere else.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/layout/TextComponents.h"
#include "engine/text/layout/TextRenderingModule.h"
#include "tests/engine/text/FontTestSupport.h"

namespace textglesdrawtests
{
const char* const kGlyphProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
    "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nin highp vec2 in_TEXCOORD0;\n"
    "out mediump vec4 vs_COLOR0;\nout highp vec2 vs_TEXCOORD0;\n"
    "void main() { vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
    "gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
    "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w;\n"
    "vs_COLOR0 = in_COLOR0; vs_TEXCOORD0 = in_TEXCOORD0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nuniform mediump sampler2D _MainTex;\n"
    "in mediump vec4 vs_COLOR0;\nin highp vec2 vs_TEXCOORD0;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { mediump float a = texture(_MainTex, vs_TEXCOORD0).a; c = vec4(vs_COLOR0.rgb * a, a); }\n"
    "#endif\n";

struct PassState
{
    GfxDeviceGLES* device = nullptr;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    TextureID texture = 0;
    int applied = 0;
};
PassState g_Pass;

int OnePass(Material&)
{
    return 1;
}

bool ApplyGlyphPass(Material&, int)
{
    ++g_Pass.applied;
    GpuProgram* programs[kShaderStageCount] = {};
    const GpuProgramParameters* sets[kShaderStageCount] = {};
    const uint8_t* blobs[kShaderStageCount] = {};
    // No values; the glyph texture on unit 0; no buffers; no slot items.
    const uint32_t blob[8] = {kGpuBlobTerminator, 1, uint32_t(g_Pass.texture), 0, 0, 0xFFFFFFFFu, 0, 0};
    programs[1] = g_Pass.program;
    sets[1] = g_Pass.params;
    blobs[1] = reinterpret_cast<const uint8_t*>(blob);
    g_Pass.device->SetGpuProgramsForPass(programs, sets, blobs);
    return true;
}

struct Box
{
    int x0, y0, x1, y1; // inclusive pixel bounds
};

// Pixels whose red is above `threshold` inside and outside `box` (rows from the bottom).
void CountCoverage(const std::vector<uint8_t>& rgba, int width, int height, const Box& box, int threshold,
                   int& inside, int& outside)
{
    inside = outside = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            if (rgba[(size_t(y) * size_t(width) + size_t(x)) * 4] <= threshold)
                continue;
            const bool in = x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1;
            (in ? inside : outside) += 1;
        }
}

class TextGLESDrawTest : public ::testing::Test
{
protected:
    static const int kWidth = 128;
    static const int kHeight = 64;
    void SetUp() override
    {
        setenv("LP_NUM_THREADS", "0", 0);
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        headlessgles::Install();
        RegisterGLESDevice();
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(0));
        ASSERT_NE(device, nullptr);
        backBuffer = headlessgles::CreateBackBuffer(*device, kWidth, kHeight);
        GpuProgramCreateOutput output;
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, kGlyphProgram, std::strlen(kGlyphProgram), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());

        font = fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSans, 24);
        material = static_cast<Material*>(Object::Produce(&TypeStorage::Material, 0, kMemBaseObject, kCreateObjectDefault));
        material->Reset();
        font->SetMaterial(PPtr<Material>(material));
        TextRendering::InitializeTextRenderingModule();
        TextRendering::GetTextDrawHooks().passCount = &OnePass;
        TextRendering::GetTextDrawHooks().applyPass = &ApplyGlyphPass;
        g_Pass = PassState();
        g_Pass.device = device;
        g_Pass.program = program;
        g_Pass.params = params;
    }
    void TearDown() override
    {
        if (device == nullptr)
            return;
        TextRendering::GetTextDrawHooks() = TextRendering::TextDrawHooks();
        if (go != nullptr)
            DestroyObjectImmediate(go, true);
        TextRendering::CleanupTextRenderingModule();
        DestroyObjectImmediate(material, true);
        fonttestsupport::DestroyFont(font);
        device->DestroyGpuProgram(program);
        DestroyGpuProgramParameters(params);
        headlessgles::DestroyBackBuffer(*device, backBuffer);
        DestroyGfxDevice();
        ResetGfxDeviceGlobalsForTests();
        RegisterGLESDeviceFactory(nullptr);
        SetGfxPlatformFunctions(GfxPlatformFunctions());
    }
    void BindTarget()
    {
        RenderTargetSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        setup.color[0] = backBuffer.color;
        setup.colorCount = 1;
        setup.depth = backBuffer.depth;
        setup.cubemapFace = -1;
        device->SetRenderTargets(setup);
        device->SetViewport(RectInt{0, 0, kWidth, kHeight});
        const float clear[4] = {0, 0, 0, 0};
        device->Clear(1, clear, 1.0f, 0);
        GfxDepthState depth = {0, 8};
        device->SetDepthState(device->CreateDepthState(depth));
        GfxRasterState raster = {0, 0, 0.0f};
        device->SetRasterState(device->CreateRasterState(raster));
        // Every colour channel written, no blending (one, zero).
        GfxBlendState blend;
        std::memset(&blend, 0, sizeof(blend));
        blend.renderTarget[0] = {0xF, 1, 0, 1, 0, 0, 0, 0};
        device->SetBlendState(device->CreateBlendState(blend));
    }
    std::vector<uint8_t> ReadBack()
    {
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4, 0);
        EXPECT_TRUE(device->CaptureScreenshot(0, 0, kWidth, kHeight, pixels.data()));
        return pixels;
    }
    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    TextRendering::Font* font = nullptr;
    Material* material = nullptr;
    GameObject* go = nullptr;
};
} // namespace textglesdrawtests

using textglesdrawtests::TextGLESDrawTest;

TEST_F(TextGLESDrawTest, GUITextDrawsItsGlyphsCentredOnTheViewportPoint)
{
    namespace d = textglesdrawtests;
    go = CreateGameObjectWithComponents("Label", "Transform", nullptr);
    ASSERT_NE(go, nullptr);
    go->QueryComponent<Transform>()->SetPosition(Vector3f(0.5f, 0.5f, 0.0f));
    auto* text = static_cast<TextRenderingPrivate::GUIText*>(AddComponentOfType(*go, &TypeStorage::GUIText));
    ASSERT_NE(text, nullptr);
    text->m_Text = core::string("Hi");
    text->m_Font = font->GetInstanceID();
    text->m_Anchor = 4;
    text->m_Color = ColorRGBA32(255, 255, 255, 255);

    // The glyphs are requested by the lookup; the texture id is read after it.
    TextRendering::Font* usedFont = nullptr;
    Material* usedMaterial = nullptr;
    ASSERT_TRUE(text->GetFontAndMaterial(usedFont, usedMaterial));
    EXPECT_EQ(usedMaterial, material);
    const std::u16string units = u"Hi";
    TextRendering::GeneratedTextMesh* entry = TextRendering::GetTextRenderingModule()->GetGenerator(
        reinterpret_cast<const uint16_t*>(units.data()), 2, font, 4, 0, true, true, ColorRGBA32(255, 255, 255, 255),
        0.0f, 4.0f, 1.0f, 1.0f, 0, 0);
    ASSERT_NE(entry, nullptr);
    d::g_Pass.texture = font->GetTexturePtr()->GetTextureID();
    BindTarget();
    text->RenderGUIElement(Rectf(0.0f, 0.0f, float(kWidth), float(kHeight)));
    EXPECT_EQ(d::g_Pass.applied, 1);

    const float w = entry->GetTextWidth(), h = entry->GetTextHeight();
    ASSERT_GT(w, 10.0f);
    ASSERT_GT(h, 10.0f);
    // Centred on pixel (64, 32), one pixel of margin for rounding and glyph overhang.
    const d::Box box{int(std::floor(64.0f - w * 0.5f)) - 1, int(std::floor(32.0f - h * 0.5f)) - 1,
                     int(std::ceil(64.0f + w * 0.5f)) + 1, int(std::ceil(32.0f + h * 0.5f)) + 1};
    int inside = 0, outside = 0;
    d::CountCoverage(ReadBack(), kWidth, kHeight, box, 100, inside, outside);
    EXPECT_GT(inside, 40);
    EXPECT_EQ(outside, 0);
    // Both glyphs: coverage left and right of the centre line.
    int left = 0, right = 0, ignored = 0;
    std::vector<uint8_t> pixels = ReadBack();
    d::CountCoverage(pixels, kWidth, kHeight, d::Box{box.x0, box.y0, 63, box.y1}, 100, left, ignored);
    d::CountCoverage(pixels, kWidth, kHeight, d::Box{64, box.y0, box.x1, box.y1}, 100, right, ignored);
    EXPECT_GT(left, 10);
    EXPECT_GT(right, 5);
}

TEST_F(TextGLESDrawTest, TextMeshDrawsThroughAnOrthographicCamera)
{
    namespace d = textglesdrawtests;
    // One font pixel = pixel scale 0.1 x character size 1 world units; the camera sees 8 x 4
    // units on 128 x 64 pixels (16 pixels a unit), from z -10 looking along +z.
    font->Impl().m_PixelScale = 0.1f;
    go = CreateGameObjectWithComponents("Label", "Transform", nullptr);
    ASSERT_NE(go, nullptr);
    auto* text = static_cast<TextRenderingPrivate::TextMesh*>(AddComponentOfType(*go, &TypeStorage::TextMesh));
    ASSERT_NE(text, nullptr);
    text->SetFontID(font->GetInstanceID());
    text->SetAnchor(4);
    text->SetAlignment(1);
    text->SetText(core::string("Hi"));
    Mesh* mesh = text->GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_GT(mesh->GetVertexCount(), 0u);
    d::g_Pass.texture = font->GetTexturePtr()->GetTextureID();

    BindTarget();
    ASSERT_TRUE(d::ApplyGlyphPass(*material, 0));
    Matrix4x4f projection, view, world;
    projection.SetOrtho(-4.0f, 4.0f, -2.0f, 2.0f, 0.3f, 100.0f);
    // World to camera: scale(1, 1, -1) x translate(0, 0, 10), as a camera at z -10 looking along +z
    // has it (camera space looks down its -z).
    view.SetIdentity();
    view.Get(2, 2) = -1.0f;
    view.Get(2, 3) = -10.0f;
    world.SetIdentity();
    device->SetProjectionMatrix(projection);
    device->SetViewMatrix(view);
    device->SetWorldMatrix(world);
    TextRendering::DrawTextMesh(*device, *mesh);

    // The mesh's bounds in world units give the expected pixels around the centre (64, 32).
    const AABB& bounds = mesh->GetLocalAABB();
    ASSERT_GT(bounds.extent.x, 0.5f);
    const d::Box box{int(std::floor(64.0f + (bounds.center.x - bounds.extent.x) * 16.0f)) - 1,
                     int(std::floor(32.0f + (bounds.center.y - bounds.extent.y) * 16.0f)) - 1,
                     int(std::ceil(64.0f + (bounds.center.x + bounds.extent.x) * 16.0f)) + 1,
                     int(std::ceil(32.0f + (bounds.center.y + bounds.extent.y) * 16.0f)) + 1};
    EXPECT_LT(box.x0, 64);
    EXPECT_GT(box.x1, 64);
    int inside = 0, outside = 0;
    d::CountCoverage(ReadBack(), kWidth, kHeight, box, 100, inside, outside);
    EXPECT_GT(inside, 40);
    EXPECT_EQ(outside, 0);
}
