// Tint colours as vertex colours, sprite texture coordinates by packing mode, the render data's
// buffer sizing and the rebuild marking of every sprite.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/sprites/SpriteRenderSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/sprites/SpriteTestSupport.h"

namespace spriterendersupport_tests
{
namespace s = sprite_tests;

class SpriteRenderSupportTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Texture::ResetGlobalStateForTests();
        RegisterTextureClasses();
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return 4; };
        SetGfxPlatformFunctions(platform);
        RegisterMetalDeviceFactory([](int32_t) -> GfxDevice* {
            return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(kGfxRendererMetal);
        });
        device = InitializeGfxDevice(kGfxCreateDirect);
        ASSERT_NE(device, nullptr);
        texture = static_cast<Texture2D*>(s::Produce(TypeStorage::Texture2D));
        ASSERT_TRUE(texture->InitTexture(128, 64, kTexFormatRGBA32, 0, 1, 1, 0));
    }
    void TearDown() override
    {
        for (Object* o : objects)
            s::Destroy(o);
        objects.clear();
        s::Destroy(texture);
        Texture::ResetGlobalStateForTests();
        GfxTest::TearDown();
    }
    GfxDevice* device = nullptr;
    Texture2D* texture = nullptr;
    std::vector<Object*> objects;
};

TEST_F(SpriteRenderSupportTest, TintsBecomeVertexColoursLinearisedInLinearSpace)
{
    const ColorRGBAf tint(0.5f, 1.0f, 2.0f, 0.5f);
    // 0.5 linearises to 0.2140 (55 after quantising); 2.0 to the power 2.2 clamps to 255.
    EXPECT_EQ(ColorToVertexColor(tint, true), ColorRGBA32(55, 255, 255, 128));
    EXPECT_EQ(ColorToVertexColor(tint, false), ColorRGBA32(128, 255, 255, 128));
    EXPECT_EQ(ColorToVertexColor(ColorRGBAf(0.02f, -1.0f, 1.0f, 2.0f), true), ColorRGBA32(0, 0, 255, 255));
    // Without player settings the colour space is not linear.
    EXPECT_EQ(ColorToVertexColor(tint), ColorRGBA32(128, 255, 255, 128));
}

TEST_F(SpriteRenderSupportTest, PackingModesMirrorInsideThePackedRectangle)
{
    // A 20 x 10 sprite packed at (40, 8) of a 128 x 64 texture, positions in units of 10 pixels
    // around a centred pivot: texel = position * 10 + (40 + 10, 8 + 5).
    const Rectf rect(0, 0, 20, 10), packed(40, 8, 20, 10);
    const Vector2f pivot(0.5f, 0.5f), offset(0, 0);
    const Vector4f t(10, 50, 10, 13);
    const float positions[4][3] = {{-1, -0.5f, 0}, {1, -0.5f, 0}, {1, 0.5f, 0}, {-1, 0.5f, 0}};
    // Expected texels of each corner per mode: left 40, right 60; bottom 8, top 18.
    const float plainU[4] = {40, 60, 60, 40}, plainV[4] = {8, 8, 18, 18};
    for (uint32_t mode = 0; mode < 5; ++mode)
    {
        float uv[4][2];
        for (auto& p : uv)
            p[0] = p[1] = -7.0f;
        GenerateSpriteUVs(reinterpret_cast<uint8_t*>(uv), 8, reinterpret_cast<const uint8_t*>(positions), 12, 4,
                          *texture, pivot, rect, t, packed, 0.5f, offset, mode);
        for (int i = 0; i < 4; ++i)
        {
            if (mode > 3)
            {
                EXPECT_EQ(uv[i][0], -7.0f);
                continue;
            }
            const bool mirrorU = mode == 1 || mode == 3, mirrorV = mode == 2 || mode == 3;
            const float u = mirrorU ? 100.0f - plainU[i] : plainU[i];
            const float v = mirrorV ? 26.0f - plainV[i] : plainV[i];
            EXPECT_NEAR(uv[i][0], 0.5f * u / 128.0f, 1e-6f) << mode << " " << i;
            EXPECT_NEAR(uv[i][1], 0.5f * v / 64.0f, 1e-6f) << mode << " " << i;
        }
    }
}

TEST_F(SpriteRenderSupportTest, BuffersResizeToPositionsAndCoordinatesOnly)
{
    Sprite* sp = s::MakeSprite(texture, Rectf(0, 0, 32, 32), 32.0f, Vector2f(0.5f, 0.5f));
    objects.push_back(sp);
    SpriteRenderData& rd = sp->GetRenderData();
    {
        SharedMeshData* mesh = rd.AcquireWritableMeshData();
        mesh->vertexData.Resize(4, 1u << kShaderChannelColor, 0, kDefaultStreamMasks, kDefaultChannelFormats);
        mesh->Release();
    }
    ASSERT_TRUE(rd.GetMeshDataPtr()->vertexData.HasChannel(kShaderChannelColor));
    float first[3];
    std::memcpy(first, rd.GetMeshDataPtr()->vertexData.GetChannelPointer(kShaderChannelVertex, 0).data, 12);
    rd.ResizeVertices(6);
    const VertexData& vd = rd.GetMeshDataPtr()->vertexData;
    EXPECT_EQ(vd.GetVertexCount(), 6u);
    EXPECT_EQ(vd.GetChannelMask(), (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0));
    float kept[3];
    std::memcpy(kept, vd.GetChannelPointer(kShaderChannelVertex, 0).data, 12);
    EXPECT_EQ(std::memcmp(first, kept, 12), 0);

    rd.ResizeIndices(6);
    EXPECT_EQ(rd.GetMeshDataPtr()->indexBuffer.size(), 12u);
    rd.ResizeIndices(0x80000003u);
    EXPECT_EQ(rd.GetMeshDataPtr()->indexBuffer.size(), 6u);
}

TEST_F(SpriteRenderSupportTest, MarkingForRebuildReachesEverySprite)
{
    Sprite* a = s::MakeSprite(texture, Rectf(0, 0, 32, 32), 32.0f, Vector2f(0.5f, 0.5f));
    Sprite* b = s::MakeSprite(texture, Rectf(32, 0, 32, 32), 32.0f, Vector2f(0.5f, 0.5f));
    objects.push_back(a);
    objects.push_back(b);
    ASSERT_TRUE(a->PrepareRenderData());
    ASSERT_TRUE(b->PrepareRenderData());
    MarkAllSpritesForRebuild();
    for (Sprite* sp : {a, b})
    {
        EXPECT_TRUE(sp->GetRenderData().IsGeometryStale());
        EXPECT_TRUE(sp->GetRenderData().IsDeviceMeshStale());
    }
}
} // namespace spriterendersupport_tests
