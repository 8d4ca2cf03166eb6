// Procedural textures drawn on the OpenGL ES device (surfaceless Mesa) and read back: the blue
// placeholder, a baked image, and a generated image made of an unpacked two-channel normal map,
// each sampled over the whole target.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "engine/graphics/procedural/ProceduralTexture.h"
#include "engine/graphics/textures/Image.h"
#include "engine/object/ClassTypes.h"
#include "engine/graphics/textures/UnpackNormalMap.h"
#include "tests/engine/graphics/textures/objects/TextureDrawTestSupport.h"

namespace proceduraldraw_tests
{
class ProceduralDrawTest : public texturedraw_tests::TextureDrawTest
{
protected:
    void TearDown() override
    {
        for (int32_t id : made)
            if (Object* o = FindObjectInInstanceIDMap(id))
                DeleteObject(o);
        made.clear();
        TextureDrawTest::TearDown();
    }
    ProceduralTexture* Make()
    {
        Object* o = Object::Produce(&TypeStorage::ProceduralTexture, 0, kMemBaseObject, kCreateObjectDefault);
        o->Reset();
        made.push_back(o->GetInstanceID());
        ProceduralTexture* t = static_cast<ProceduralTexture*>(o);
        t->GetSettingsForWrite().m_FilterMode = 0; // point sampling: texels stay apart
        return t;
    }
    // The texel the draw shows at target pixel (x, y) of a 2 x 2 texture.
    static bool Near(const uint8_t* got, const uint8_t* want, int tolerance = 2)
    {
        for (int c = 0; c < 4; ++c)
            if (std::abs(int(got[c]) - int(want[c])) > tolerance)
                return false;
        return true;
    }
    void ExpectQuadrants(const std::vector<uint8_t>& pixels, const uint8_t texels[16])
    {
        const int points[4][2] = {{3, 3}, {12, 3}, {3, 12}, {12, 12}};
        for (int i = 0; i < 4; ++i)
        {
            const uint8_t* got = &pixels[(size_t(points[i][1]) * kSize + points[i][0]) * 4];
            EXPECT_TRUE(Near(got, texels + i * 4)) << "texel " << i << ": " << int(got[0]) << "," << int(got[1]) << ","
                                                   << int(got[2]) << "," << int(got[3]);
        }
    }
    std::vector<int32_t> made;
};

TEST_F(ProceduralDrawTest, PlaceholderIsOpaqueBlue)
{
    ProceduralTexture* t = Make();
    t->PostLoad(0);
    const std::vector<uint8_t> pixels = Draw(*t);
    const uint8_t blue[16] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    ExpectQuadrants(pixels, blue);
}

TEST_F(ProceduralDrawTest, BakedImageIsDrawn)
{
    ProceduralTexture* t = Make();
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    t->GetBakedParameters() = TextureParameters{2, 2, 1, kTexFormatRGBA32};
    for (uint8_t b : texels)
        t->GetBakedData().push_back(b);
    t->PostLoad(0);
    ASSERT_EQ(t->GetDesc().uploadState, kProceduralUploadBaked);
    ExpectQuadrants(Draw(*t), texels);
}

TEST_F(ProceduralDrawTest, GeneratedUnpackedNormalMapIsDrawn)
{
    ProceduralTexture* t = Make();
    t->PostLoad(0);
    // Packed: x in alpha, y in green.
    uint8_t pixels[16] = {0, 128, 0, 128, 9, 64, 9, 64, 17, 100, 33, 200, 0, 255, 0, 0};
    UnpackNormalMap(ImageReference(2, 2, 8, kTexFormatRGBA32, pixels));
    const uint8_t expected[16] = {128, 128, 254, 255, 64, 64, 181, 255, 200, 100, 202, 255, 0, 255, 0, 255};
    ASSERT_EQ(std::memcmp(pixels, expected, 16), 0);
    SubstanceOutputImage image{};
    image.buffer = pixels;
    image.width = 2;
    image.height = 2;
    image.mipmapCount = 1;
    t->ApplyOutput(image);
    ExpectQuadrants(Draw(*t), expected);
}
} // namespace proceduraldraw_tests
