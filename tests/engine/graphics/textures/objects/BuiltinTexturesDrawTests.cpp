// The built-in textures on the OpenGL ES device (surfaceless Mesa): after
// InitializeBuiltinTextures the device's built-in names resolve to their textures and a program
// sampling them reads their texels; their generated contents; the per-dimension defaults.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <vector>
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/ShaderPropertyResolve.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Cubemap.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/Texture3D.h"
#include "tests/engine/graphics/textures/objects/TextureDrawTestSupport.h"
#include "tests/engine/graphics/textures/objects/TexturedProgramSupport.h"

namespace builtintexturesdraw_tests
{
class BuiltinTexturesDraw : public texturedraw_tests::TextureDrawTest
{
protected:
    void SetUp() override
    {
        setenv("LP_NUM_THREADS", "0", 0);
        TextureDrawTest::SetUp();
        if (device == nullptr)
            return;
        ResetBuiltinTexturesForTests();
        savedCaps = GetRenderTextureCaps();
    }
    void TearDown() override
    {
        ResetBuiltinTexturesForTests();
        GetRenderTextureCaps() = savedCaps;
        TextureDrawTest::TearDown();
    }

    // The texture id the device's built-in name resolves to (the default of the dimension for 0).
    static uint32_t ResolveBuiltinName(const char* name, int32_t dimension)
    {
        const FastPropertyName id(name);
        const PropertyValueRef ref = ResolveTextureBinding(nullptr, nullptr, id.index, dimension);
        return ResolveTextureId(ref.value, 0, 0, nullptr);
    }

    std::vector<uint8_t> DrawId(uint32_t id)
    {
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        const uint32_t blob[8] = {kGpuBlobTerminator, 1, id, 0, 0, 0xFFFFFFFFu, 0, 0};
        glesdraw_tests::SetPassProgram(*device, program, params, reinterpret_cast<const uint8_t*>(blob));
        const VertexStreamSource stream = {vertexBuffer, sizeof(texturedraw_tests::Vertex)};
        const DrawBuffersRange range = glesdraw_tests::TriangleRange(3, 3);
        device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x1);
        return glesdraw_tests::ReadBack(*device, kSize);
    }

    static void ExpectEveryPixel(const std::vector<uint8_t>& pixels, const std::vector<int>& rgba, const char* what)
    {
        int bad = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            for (int c = 0; c < 4; ++c)
                if (std::abs(int(pixels[i + c]) - rgba[c]) > 1 && bad++ < 4)
                    ADD_FAILURE() << what << ": byte " << i + c << " is " << int(pixels[i + c]) << ", want " << rgba[c];
        EXPECT_EQ(bad, 0) << what;
    }

    RenderTextureCaps savedCaps;
};

TEST_F(BuiltinTexturesDraw, WhiteAndBumpSampleTheirTexels)
{
    InitializeBuiltinTextures();
    ASSERT_TRUE(AreBuiltinTexturesInitialized());
    const uint32_t white = ResolveBuiltinName("white", kTexDim2D);
    const uint32_t bump = ResolveBuiltinName("bump", kTexDim2D);
    ASSERT_NE(white, 0u);
    ASSERT_NE(bump, 0u);
    EXPECT_EQ(white, GetWhiteTexture()->GetTextureID());
    ExpectEveryPixel(DrawId(white), {255, 255, 255, 255}, "white");
    ExpectEveryPixel(DrawId(bump), {127, 127, 255, 127}, "bump");
    ExpectEveryPixel(DrawId(ResolveBuiltinName("grey", kTexDim2D)), {127, 127, 127, 127}, "grey");
    ExpectEveryPixel(DrawId(ResolveBuiltinName("red", kTexDim2D)), {255, 0, 0, 0}, "red");
    // A property with no texture falls back to the 2D default (128 grey).
    ExpectEveryPixel(DrawId(ResolveTextureId(&GetDefaultTexEnv(kTexDim2D), 0, 0, nullptr)), {128, 128, 128, 128},
                     "2D default");
    // A second call changes nothing.
    InitializeBuiltinTextures();
    EXPECT_EQ(ResolveBuiltinName("white", kTexDim2D), white);
}

TEST_F(BuiltinTexturesDraw, DeviceNamesAndDefaultsPerDimension)
{
    GetRenderTextureCaps().has3DTextures = true;
    GetRenderTextureCaps().has2DArray = true;
    GetRenderTextureCaps().hasCubeArray = false;
    InitializeBuiltinTextures();
    const GfxDeviceState& state = device->GetState();
    EXPECT_TRUE(state.builtinParamsDirty);
    // "blackCube" and "quarn_SpecCube0" hold the black cube, as cubes.
    EXPECT_EQ(uint32_t(state.builtinTextures[8][0]), GetBlackCubeTextureId());
    EXPECT_EQ(state.builtinTextures[8][1], kTexDimCUBE);
    EXPECT_EQ(uint32_t(state.builtinTextures[20][0]), GetBlackCubeTextureId());
    // "_DitherMaskLOD" is the 3D mask, "_DitherMaskLOD2D" the 2D one; names 21 and 22 stay unbound.
    EXPECT_EQ(state.builtinTextures[16][1], kTexDim3D);
    EXPECT_EQ(uint32_t(state.builtinTextures[16][0]), FindBuiltinTexture("QuarnDitherMask3D")->GetTextureID());
    EXPECT_EQ(state.builtinTextures[17][1], kTexDim2D);
    EXPECT_EQ(state.builtinTextures[21][0], 0);
    EXPECT_EQ(state.builtinTextures[22][0], 0);
    // The binding value is 0 and the declared dimension stays "any".
    for (int i = 0; i <= 20; ++i)
    {
        EXPECT_EQ(state.builtinTextures[i][2], kTexDimAny) << i;
        EXPECT_EQ(state.builtinTextures[i][3], 0) << i;
    }

    EXPECT_EQ(GetDefaultTextureId(0), 0u);
    EXPECT_EQ(GetDefaultTextureId(1), GetDefaultTextureId(2));
    EXPECT_EQ(GetDefaultTextureId(2), FindBuiltinTexture("QuarnDefault2D")->GetTextureID());
    EXPECT_EQ(GetDefaultTextureId(3), FindBuiltinTexture("QuarnDefault3D")->GetTextureID());
    EXPECT_EQ(GetDefaultTextureId(4), FindBuiltinTexture("QuarnDefaultCube")->GetTextureID());
    EXPECT_EQ(GetDefaultTextureId(5), FindBuiltinTexture("QuarnDefault2DArray")->GetTextureID());
    // No cube arrays on this device: no texture, default 0.
    EXPECT_EQ(FindBuiltinTexture("QuarnDefaultCubeArray"), nullptr);
    EXPECT_EQ(GetDefaultTextureId(6), 0u);
    // The TexEnv of dimension 1 was set before its default id: it keeps texture id 0.
    EXPECT_EQ(GetDefaultTexEnv(1).textureId, 0);
    EXPECT_EQ(GetDefaultTexEnv(1).dimension, 1);
    EXPECT_EQ(uint32_t(GetDefaultTexEnv(2).textureId), GetDefaultTextureId(2));
    EXPECT_EQ(GetDefaultTexEnv(4).dimension, kTexDimCUBE);
    EXPECT_EQ(GetDefaultTexEnv(6).textureId, 0);
    // The property resolution's fallback answers the defaults.
    EXPECT_EQ(ResolveTextureId(&GetDefaultTexEnv(4), 0, 0, nullptr), GetDefaultTextureId(4));
    EXPECT_EQ(log.Entries().size(), 0u);
}

TEST_F(BuiltinTexturesDraw, WithoutVolumeTexturesTheirNamesBindNothing)
{
    GetRenderTextureCaps().has3DTextures = false;
    InitializeBuiltinTextures();
    EXPECT_EQ(GetDefaultTextureId(3), 0u);
    EXPECT_EQ(FindBuiltinTexture("QuarnDitherMask3D"), nullptr);
    const GfxDeviceState& state = device->GetState();
    EXPECT_EQ(state.builtinTextures[16][0], 0);
    EXPECT_EQ(state.builtinTextures[16][1], 0);
    EXPECT_NE(state.builtinTextures[17][0], 0);
}

TEST_F(BuiltinTexturesDraw, GeneratedContents)
{
    InitializeBuiltinTextures();
    // Random rotation: the first texel comes from the first generator step after the start state.
    {
        uint32_t x = 0, y = 1, z = 1812433254u, w = 1900727103u;
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        const float a = float(w & 0x7FFFFFu) * 1.192093e-7f * 6.2831855f;
        const uint8_t r = uint8_t(std::min(std::max(std::cos(a) * 0.5f + 0.5f, 0.0f), 1.0f) * 255.0f + 0.5f);
        const uint8_t b = uint8_t(std::min(std::max(std::sin(a) * 0.5f + 0.5f, 0.0f), 1.0f) * 255.0f + 0.5f);
        const Texture2D* rotation = static_cast<Texture2D*>(FindBuiltinTexture("QuarnRandomRotation"));
        ASSERT_NE(rotation, nullptr);
        const uint8_t* p = rotation->GetImageData()->pixels;
        EXPECT_EQ(p[0], r);
        EXPECT_EQ(p[2], b);
        EXPECT_EQ(p[3], p[0]);
        EXPECT_NEAR(int(p[1]) + int(p[2]), 255, 1) << "G mirrors B around one half";
    }
    // Attenuation: full scale first, 0 last, falling in between.
    {
        const Texture2D* att = GetAttenuationTexture();
        ASSERT_NE(att, nullptr);
        const TextureImageData& d = *att->GetImageData();
        ASSERT_EQ(d.width, 1024);
        if (d.format == kTexFormatR16)
        {
            const uint16_t* v = reinterpret_cast<const uint16_t*>(d.pixels);
            EXPECT_EQ(v[0], 65535);
            EXPECT_EQ(v[1023], 0);
            EXPECT_GT(v[100], v[200]);
        }
        else
        {
            EXPECT_EQ(d.format, kTexFormatAlpha8);
            EXPECT_EQ(d.pixels[0], 255);
            EXPECT_EQ(d.pixels[1023], 0);
        }
    }
    // Dither mask: pattern 7 has seven lit texels, pattern 8 nine; the counts run 0..7, 9..16.
    {
        const Texture2D* mask = static_cast<Texture2D*>(FindBuiltinTexture("QuarnDitherMask2D"));
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(mask->GetSettings().m_FilterMode, 0);
        const uint8_t* p = mask->GetImageData()->pixels;
        const int expected[16] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16};
        for (int k = 0; k < 16; ++k)
        {
            int lit = 0;
            for (int j = 0; j < 16; ++j)
                lit += p[k * 16 + j] == 255 ? 1 : 0;
            EXPECT_EQ(lit, expected[k]) << "pattern " << k;
        }
        if (const Texture3D* mask3D = static_cast<Texture3D*>(FindBuiltinTexture("QuarnDitherMask3D")))
        {
            EXPECT_EQ(std::memcmp(mask3D->GetData(), p, 256), 0);
        }
    }
    // Halo: bright in the middle, dark at the corner.
    {
        const TextureImageData& d = *GetHaloTexture()->GetImageData();
        EXPECT_GT(d.pixels[32 * 64 + 32], 250);
        EXPECT_EQ(d.pixels[0], 0);
        EXPECT_EQ(GetHaloTexture()->GetWrapModeU(), 1);
    }
    // Grayscale ramp: x in every channel.
    {
        const Texture2D* ramp = static_cast<Texture2D*>(FindBuiltinTexture("QuarnGrayscaleRamp"));
        const uint8_t* p = ramp->GetImageData()->pixels;
        EXPECT_EQ(p[200 * 4], 200);
        EXPECT_EQ(p[(256 + 77) * 4 + 3], 77);
    }
    // N.H x roughness: its last column fades to 0 on the first row.
    {
        const Texture2D* nh = static_cast<Texture2D*>(FindBuiltinTexture("QuarnNHxRoughness"));
        ASSERT_NE(nh, nullptr);
        EXPECT_EQ(nh->GetDataWidth(), 256);
        EXPECT_EQ(nh->GetDataHeight(), 64);
        const TextureImageData& d = *nh->GetImageData();
        const int bpp = d.format == kTexFormatR16 ? 2 : 1;
        EXPECT_EQ(d.pixels[255 * bpp], 0);
        EXPECT_EQ(d.pixels[0], 0);
    }
}
} // namespace builtintexturesdraw_tests
