// Cube maps, 2D arrays, volume textures and cube-map arrays uploaded to the OpenGL ES device
// (surfaceless Mesa) and sampled by GLSL ES programs drawn into the target: the pixels read back
// are the texels of the face, slice or cube the program picks.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/textures/Cubemap.h"
#include "engine/graphics/textures/CubemapArray.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Texture2DArray.h"
#include "engine/graphics/textures/Texture3D.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/player/settings/PlayerSettings.h"
#include "tests/engine/graphics/textures/objects/TextureDrawTestSupport.h"
#include "tests/engine/graphics/textures/objects/TexturedProgramSupport.h"

namespace texturekindsdraw_tests
{
using texturedraw_tests::ExtraProgram;
using texturedraw_tests::PixelAt;

const ColorRGBA32 kFaceColors[6] = {ColorRGBA32(255, 0, 0, 255),   ColorRGBA32(0, 255, 0, 255),
                                    ColorRGBA32(0, 0, 255, 255),   ColorRGBA32(255, 255, 0, 255),
                                    ColorRGBA32(0, 255, 255, 255), ColorRGBA32(255, 0, 255, 255)};

// The project's colour space for one test: player settings made when there are none, the
// active colour space put back afterwards.
class ProjectColorSpace
{
public:
    ProjectColorSpace()
    {
        if (GetPlayerSettingsPtr() == nullptr)
        {
            m_Owned = QUARN_NEW(PlayerSettings, kMemDefault)(kMemDefault);
            SetManagerPtr(kPlayerSettingsSlot, m_Owned);
        }
        m_Saved = GetPlayerSettingsPtr()->m_ActiveColorSpace;
    }
    ~ProjectColorSpace()
    {
        GetPlayerSettingsPtr()->m_ActiveColorSpace = m_Saved;
        if (m_Owned != nullptr)
        {
            SetManagerPtr(kPlayerSettingsSlot, nullptr);
            QUARN_DELETE(m_Owned, kMemDefault);
        }
    }
    PlayerSettings& Settings() { return *GetPlayerSettingsPtr(); }

private:
    PlayerSettings* m_Owned = nullptr;
    int m_Saved = 0;
};

template <typename T>
T* Produce()
{
    Object* o = Object::Produce(T::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault);
    o->Reset();
    return static_cast<T*>(o);
}

class TextureKindsDraw : public texturedraw_tests::TextureDrawTest
{
protected:
    void SetUp() override
    {
        setenv("LP_NUM_THREADS", "0", 0);
        TextureDrawTest::SetUp();
        savedCaps = GetRenderTextureCaps();
    }
    void TearDown() override
    {
        for (Object* o : made)
            if (FindObjectInInstanceIDMap(o->GetInstanceID()) == o)
                DeleteObject(o);
        made.clear();
        if (device != nullptr)
            texturedraw_tests::ReleaseProgram(*device, extra);
        GetRenderTextureCaps() = savedCaps;
        TextureDrawTest::TearDown();
    }
    template <typename T>
    T* Make()
    {
        T* t = Produce<T>();
        made.push_back(t);
        return t;
    }
    std::vector<uint8_t> DrawProgram(const char* decl, const char* body, uint32_t id)
    {
        if (extra.program != nullptr)
            texturedraw_tests::ReleaseProgram(*device, extra);
        extra = texturedraw_tests::MakeProgram(decl, body);
        EXPECT_TRUE(extra.program->IsSupported());
        return texturedraw_tests::DrawWith(*device, backBuffer, extra, vertexBuffer, indexBuffer, declaration, id,
                                           kSize);
    }
    static void ExpectColor(const std::vector<uint8_t>& pixel, const ColorRGBA32& c, const char* what)
    {
        EXPECT_NEAR(pixel[0], c.r, 2) << what;
        EXPECT_NEAR(pixel[1], c.g, 2) << what;
        EXPECT_NEAR(pixel[2], c.b, 2) << what;
        EXPECT_NEAR(pixel[3], c.a, 2) << what;
    }

    RenderTextureCaps savedCaps;
    std::vector<Object*> made;
    ExtraProgram extra;
};

TEST_F(TextureKindsDraw, CubemapFacesSampleByDirection)
{
    Cubemap* cube = Make<Cubemap>();
    ASSERT_TRUE(cube->InitFaces(4, 4, kTexFormatRGBA32, 0, 1, 1));
    ASSERT_EQ(cube->GetImageCount(), 6);
    for (int f = 0; f < 6; ++f)
    {
        ImageReference view;
        ASSERT_TRUE(cube->GetWriteImageReference(view, f, 0));
        view.ClearImage(kFaceColors[f], 3);
    }
    cube->UploadTexture();
    EXPECT_TRUE(cube->IsUploaded());
    EXPECT_EQ(cube->GetWrapModeU(), 1);
    EXPECT_EQ(Texture::FindTextureByID(cube->GetTextureID()), cube);
    // Left half looks along +X (face 0), right half along -Z (face 5); the top row along +Y (face 2).
    const std::vector<uint8_t> pixels = DrawProgram(
        "uniform mediump samplerCube _MainTex;",
        "vec3 d = uv.y > 0.9 ? vec3(0.0, 1.0, 0.0) : (uv.x < 0.5 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 0.0, -1.0));"
        " c = texture(_MainTex, d);",
        cube->GetTextureID());
    ExpectColor(PixelAt(pixels, kSize, 2, 4), kFaceColors[0], "+X");
    ExpectColor(PixelAt(pixels, kSize, 13, 4), kFaceColors[5], "-Z");
    ExpectColor(PixelAt(pixels, kSize, 8, 15), kFaceColors[2], "+Y");
}

// Linear rendering: a cube map, a 2D array and a cube-map array whose colour space is sRGB are
// uploaded in the format's sRGB variant, so a mid grey texel samples as its linear value; the
// same textures in linear colour space sample as stored.
TEST_F(TextureKindsDraw, SRGBCubeAndArraysSampleLinearValuesInLinearRendering)
{
    ProjectColorSpace project;
    PlayerSettings& player = project.Settings();
    player.m_ActiveColorSpace = 1;
    ASSERT_EQ(GetActiveColorSpace(), 1);
    const ColorRGBA32 grey(128, 128, 128, 255);
    // sRGB 128 is linear 0.216: 55 in eight bits.
    const int linearGrey = 55;
    for (int space : {1, 0})
    {
        const int expected = space == 1 ? linearGrey : 128;
        Cubemap* cube = Make<Cubemap>();
        ASSERT_TRUE(cube->InitFaces(4, 4, kTexFormatRGBA32, 0, 1, 1));
        cube->SetStoredColorSpaceNoApply(space);
        for (int f = 0; f < 6; ++f)
        {
            ImageReference view;
            ASSERT_TRUE(cube->GetWriteImageReference(view, f, 0));
            view.ClearImage(grey, 3);
        }
        cube->UploadTexture();
        std::vector<uint8_t> pixels = DrawProgram("uniform mediump samplerCube _MainTex;",
                                                  "c = texture(_MainTex, vec3(1.0, 0.0, 0.0));", cube->GetTextureID());
        EXPECT_NEAR(PixelAt(pixels, kSize, 8, 8)[0], expected, 3) << "cube face, colour space " << space;

        Texture2DArray* array = Make<Texture2DArray>();
        ASSERT_TRUE(array->InitTexture(4, 4, 2, kTexFormatRGBA32, false));
        array->SetStoredColorSpaceNoApply(space);
        for (int slice = 0; slice < 2; ++slice)
            ImageReference(4, 4, 16, kTexFormatRGBA32, array->GetData() + slice * array->GetSliceSize())
                .ClearImage(grey, 3);
        array->Apply(false);
        pixels = DrawProgram("uniform mediump sampler2DArray _MainTex;", "c = texture(_MainTex, vec3(uv, 1.0));",
                             array->GetTextureID());
        EXPECT_NEAR(PixelAt(pixels, kSize, 8, 8)[0], expected, 3) << "array slice, colour space " << space;

        CubemapArray* cubes = Make<CubemapArray>();
        ASSERT_TRUE(cubes->InitArray(2, 2, 1, kTexFormatRGBA32, false));
        cubes->SetStoredColorSpaceNoApply(space);
        for (int face = 0; face < 6; ++face)
            ImageReference(2, 2, 8, kTexFormatRGBA32, cubes->GetData() + face * cubes->GetFaceSize())
                .ClearImage(grey, 3);
        cubes->Apply(false);
        pixels = DrawProgram("uniform mediump samplerCubeArray _MainTex;",
                             "c = texture(_MainTex, vec4(1.0, 0.0, 0.0, 0.0));", cubes->GetTextureID());
        EXPECT_NEAR(PixelAt(pixels, kSize, 8, 8)[0], expected, 3) << "cube array, colour space " << space;
    }
}

TEST_F(TextureKindsDraw, SRGBVolumeSamplesItsLinearValueInLinearRendering)
{
    ProjectColorSpace project;
    PlayerSettings& player = project.Settings();
    const ColorRGBA32 grey(128, 128, 128, 255);
    // Under linear rendering an sRGB volume decodes (sRGB 128 is linear 0.216: 55 in eight bits);
    // a linear one, or any volume under gamma rendering, samples its stored value.
    struct Case
    {
        int activeSpace;
        int storedSpace;
        int expected;
    };
    for (const Case c : {Case{1, 1, 55}, Case{1, 0, 128}, Case{0, 1, 128}})
    {
        player.m_ActiveColorSpace = c.activeSpace;
        Texture3D* volume = Make<Texture3D>();
        ASSERT_TRUE(volume->InitTexture(2, 2, 2, kTexFormatRGBA32, false));
        volume->SetStoredColorSpaceNoApply(c.storedSpace);
        for (int z = 0; z < 2; ++z)
            ImageReference(2, 2, 8, kTexFormatRGBA32, volume->GetData() + z * 16).ClearImage(grey, 3);
        volume->Apply(false);
        ASSERT_TRUE(volume->IsUploaded());
        const std::vector<uint8_t> pixels = DrawProgram("uniform mediump sampler3D _MainTex;",
                                                        "c = texture(_MainTex, vec3(uv, 0.75));", volume->GetTextureID());
        EXPECT_NEAR(PixelAt(pixels, kSize, 8, 8)[0], c.expected, 3)
            << "active " << c.activeSpace << ", stored " << c.storedSpace;
    }
}

TEST_F(TextureKindsDraw, ArraySlicesSampleByIndex)
{
    Texture2DArray* array = Make<Texture2DArray>();
    ASSERT_TRUE(array->InitTexture(4, 4, 3, kTexFormatRGBA32, false));
    for (int s = 0; s < 3; ++s)
    {
        ImageReference slice(4, 4, 16, kTexFormatRGBA32, array->GetData() + s * array->GetSliceSize());
        slice.ClearImage(kFaceColors[s + 1], 3);
    }
    array->Apply(false);
    EXPECT_TRUE(array->IsUploaded());
    const std::vector<uint8_t> pixels =
        DrawProgram("uniform mediump sampler2DArray _MainTex;",
                    "c = texture(_MainTex, vec3(uv, uv.x < 0.33 ? 0.0 : (uv.x < 0.66 ? 1.0 : 2.0)));",
                    array->GetTextureID());
    ExpectColor(PixelAt(pixels, kSize, 1, 8), kFaceColors[1], "slice 0");
    ExpectColor(PixelAt(pixels, kSize, 8, 8), kFaceColors[2], "slice 1");
    ExpectColor(PixelAt(pixels, kSize, 14, 8), kFaceColors[3], "slice 2");
}

TEST_F(TextureKindsDraw, VolumeSlicesSampleByDepth)
{
    Texture3D* volume = Make<Texture3D>();
    ASSERT_TRUE(volume->InitTexture(2, 2, 2, kTexFormatRGBA32, false));
    for (int z = 0; z < 2; ++z)
    {
        ImageReference slice(2, 2, 8, kTexFormatRGBA32, volume->GetData() + z * 16);
        slice.ClearImage(kFaceColors[z * 3], 3);
    }
    volume->GetSettingsForWrite().m_FilterMode = 0;
    volume->Apply(false);
    EXPECT_TRUE(volume->IsUploaded());
    const std::vector<uint8_t> pixels = DrawProgram(
        "uniform mediump sampler3D _MainTex;", "c = texture(_MainTex, vec3(uv, uv.x < 0.5 ? 0.25 : 0.75));",
        volume->GetTextureID());
    ExpectColor(PixelAt(pixels, kSize, 2, 8), kFaceColors[0], "depth 0");
    ExpectColor(PixelAt(pixels, kSize, 13, 8), kFaceColors[3], "depth 1");
}

TEST_F(TextureKindsDraw, CubeArrayCubesSampleByIndex)
{
    // Mesa's OpenGL ES 3.2 context offers cube-map arrays: the device's caps say so.
    ASSERT_GE(GetGraphicsCaps().glMajorVersion * 10 + GetGraphicsCaps().glMinorVersion, 32);
    ASSERT_TRUE(GetRenderTextureCaps().hasCubeArray);
    CubemapArray* array = Make<CubemapArray>();
    ASSERT_TRUE(array->InitArray(2, 2, 2, kTexFormatRGBA32, false));
    for (int face = 0; face < 12; ++face)
    {
        ImageReference view(2, 2, 8, kTexFormatRGBA32, array->GetData() + face * array->GetFaceSize());
        view.ClearImage(face < 6 ? kFaceColors[0] : kFaceColors[4], 3);
    }
    array->Apply(false);
    EXPECT_TRUE(array->IsUploaded());
    const std::vector<uint8_t> pixels =
        DrawProgram("uniform mediump samplerCubeArray _MainTex;",
                    "c = texture(_MainTex, vec4(1.0, 0.0, 0.0, uv.x < 0.5 ? 0.0 : 1.0));", array->GetTextureID());
    ExpectColor(PixelAt(pixels, kSize, 2, 8), kFaceColors[0], "cube 0");
    ExpectColor(PixelAt(pixels, kSize, 13, 8), kFaceColors[4], "cube 1");
}
} // namespace texturekindsdraw_tests
