#include <vector>
#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/MetalTextures.h"
#include "tests/engine/graphics/device/metal/MetalTestSupport.h"

namespace metal_textures_tests
{
using metal_tests::MetalDeviceTest;

class MetalTexturesTest : public MetalDeviceTest
{
protected:
    GfxTextureSamplingParams Sampling(int filter, int wrap, int aniso)
    {
        GfxTextureSamplingParams p = {};
        p.filterMode = filter;
        p.wrapU = p.wrapV = p.wrapW = wrap;
        p.anisoLevel = aniso;
        return p;
    }
    // Binds on a fresh pass and returns that pass's recorded calls after the flush.
    mtl::RenderCommandEncoder* BindAndFlush(const std::vector<GfxTextureParam>& binds)
    {
        m_Device->EnsureRenderPass();
        m_Device->SetTextures(kMetalStageFragment, int(binds.size()), binds.data());
        mtl::CommandBuffer* cb = Flush();
        return FirstRenderEncoder(cb);
    }
};

TEST_F(MetalTexturesTest, UploadConvertsFormatThreeAndReadsBackItsPixels)
{
    const TextureID id = m_Device->CreateTextureID();
    const uint8_t rgb[2 * 2 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    m_Device->UploadTexture2D(id, 2, rgb, sizeof(rgb), 2, 2, 3, 1, 0, 0);
    mtl::Texture* t = GetMetalTexture(id);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(uint32_t(mtl::PixelFormatRGBA8Unorm), t->pixelFormat());
    uint8_t out[16];
    t->getBytes(out, 8, mtl::MakeRegion(0, 0, 0, 2, 2, 1), 0);
    EXPECT_EQ(40, out[4]);
    EXPECT_EQ(60, out[6]);
    EXPECT_EQ(255, out[7]);
    EXPECT_EQ(120, out[14]);
    m_Device->UploadTexture2D(id, 2, rgb, sizeof(rgb), 2, 2, 3, 1, 0, 1);
    EXPECT_EQ(uint32_t(mtl::PixelFormatRGBA8Unorm_sRGB), GetMetalTexture(id)->pixelFormat());
    m_Device->DeleteTexture(id);
    EXPECT_EQ(nullptr, GetMetalTexture(id));
}

TEST_F(MetalTexturesTest, MipCountStopsAtTheFormatMinimumAndShortDataUploadsOnlyWholeLevels)
{
    const TextureID pvr = m_Device->CreateTextureID();
    std::vector<uint8_t> data(256 * 256, 0x55); // more than the chain needs
    m_Device->UploadTexture2D(pvr, 2, data.data(), int(data.size()), 256, 256, 30, 9, 0, 0);
    ASSERT_NE(nullptr, GetMetalTexture(pvr));
    EXPECT_EQ(5u, GetMetalTexture(pvr)->mipmapLevelCount()); // down to 16 x 16

    // RGBA32 8 x 8 with 4 levels needs 256 + 64 + 16 + 4 bytes; 338 bytes hold three levels.
    const TextureID id = m_Device->CreateTextureID();
    std::vector<uint8_t> pixels(338, 0xAB);
    m_Device->UploadTexture2D(id, 2, pixels.data(), int(pixels.size()), 8, 8, 4, 4, 0, 0);
    mtl::Texture* t = GetMetalTexture(id);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(4u, t->mipmapLevelCount());
    uint8_t level2[4], level3[4];
    t->getBytes(level2, 4, mtl::MakeRegion(0, 0, 0, 1, 1, 1), 2);
    t->getBytes(level3, 4, mtl::MakeRegion(0, 0, 0, 1, 1, 1), 3);
    EXPECT_EQ(0xAB, level2[0]);
    EXPECT_EQ(0x00, level3[0]);
    EXPECT_TRUE(m_Log.Contains("uploaded 3 of 4 mip levels"));
}

TEST_F(MetalTexturesTest, UnsupportedCompressedFormatIsDecodedToRGBA)
{
    GetGraphicsCaps().supportsTextureFormat[45] = false;
    const TextureID id = m_Device->CreateTextureID();
    // One ETC2 RGB block in individual mode with both base colours 0xFF: every texel bright.
    const uint8_t block[8] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    m_Device->UploadTexture2D(id, 2, block, sizeof(block), 4, 4, 45, 1, 0, 0);
    mtl::Texture* t = GetMetalTexture(id);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(uint32_t(mtl::PixelFormatRGBA8Unorm), t->pixelFormat());
    uint8_t px[4];
    t->getBytes(px, 4, mtl::MakeRegion(3, 3, 0, 1, 1, 1), 0);
    EXPECT_EQ(255, px[3]);
    EXPECT_GT(px[0], 200);
}

TEST_F(MetalTexturesTest, BlockLevelsStoredByTexelCountAreNotReadPastTheirData)
{
    // A 5 x 5 ETC2 level is stored as 13 bytes while its blocks cover 8 x 8 texels (32 bytes):
    // the upload reads only the 13 (an exact-size heap copy lets the sanitizer see overreads).
    const TextureID id = m_Device->CreateTextureID();
    std::unique_ptr<uint8_t[]> data(new uint8_t[13]);
    std::memset(data.get(), 0x5A, 13);
    m_Device->UploadTexture2D(id, 2, data.get(), 13, 5, 5, 45, 1, 0, 0);
    mtl::Texture* t = GetMetalTexture(id);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(180u, t->pixelFormat());
    uint8_t blocks[32];
    t->getBytes(blocks, 16, mtl::MakeRegion(0, 0, 0, 5, 5, 1), 0);
    EXPECT_EQ(0x5A, blocks[12]);
    EXPECT_EQ(0x00, blocks[13]);
}

TEST_F(MetalTexturesTest, CubeArraysGetTheCubeArrayTypeAndSubDataStaysInsideTheLevel)
{
    const TextureID cube = m_Device->CreateTextureID();
    std::vector<uint8_t> faces(4 * 4 * 4 * 6 * 2, 9);
    m_Device->UploadTextureCubeArray(cube, faces.data(), 4 * 4 * 4, 4, 2, 4, 1, 0, 0);
    ASSERT_NE(nullptr, GetMetalTexture(cube));
    EXPECT_EQ(mtl::TextureTypeCubeArray, GetMetalTexture(cube)->textureType());
    EXPECT_EQ(2u, GetMetalTexture(cube)->arrayLength());

    const TextureID id = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(id, 2, nullptr, 0, 4, 4, 4, 1, 0, 0);
    const uint8_t px[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    m_Device->UploadTextureSubData2D(id, px, sizeof(px), 0, 2, 2, 2, 2, 4);
    uint8_t out[4];
    GetMetalTexture(id)->getBytes(out, 4, mtl::MakeRegion(3, 3, 0, 1, 1, 1), 0);
    EXPECT_EQ(13, out[0]);
    m_Log.Clear();
    m_Device->UploadTextureSubData2D(id, px, sizeof(px), 0, 3, 3, 2, 2, 4);
    m_Device->UploadTextureSubData2D(id, px, 4, 0, 0, 0, 2, 2, 4); // less data than the region
    EXPECT_EQ(2u, m_Log.Entries().size());
}

TEST_F(MetalTexturesTest, SamplersAreSharedPerKeyWithTheirLabelsAndAnisotropy)
{
    const TextureID a = m_Device->CreateTextureID(), b = m_Device->CreateTextureID(), c = m_Device->CreateTextureID();
    for (TextureID id : {a, b, c})
        m_Device->UploadTexture2D(id, 2, nullptr, 0, 4, 4, 4, 1, 0, 0);
    m_Device->SetTextureSamplingParams(a, Sampling(1, 1, 32));
    m_Device->SetTextureSamplingParams(b, Sampling(1, 1, 32));
    m_Device->SetTextureSamplingParams(c, Sampling(2, 0, 0));
    MetalTextureEntry ea, eb, ec;
    ASSERT_TRUE(GetMetalTextureEntry(a, ea) && GetMetalTextureEntry(b, eb) && GetMetalTextureEntry(c, ec));
    mtl::SamplerState* sa = m_Device->GetSampler(ea.samplerKey);
    EXPECT_EQ(sa, m_Device->GetSampler(eb.samplerKey));
    EXPECT_EQ(16u, sa->descriptor().maxAnisotropy);
    EXPECT_EQ(mtl::SamplerAddressModeClampToEdge, sa->descriptor().sAddressMode);
    EXPECT_STREQ("Sampler_flt1_wrap111", sa->label().c_str());
    mtl::SamplerState* sc = m_Device->GetSampler(ec.samplerKey);
    EXPECT_EQ(1u, sc->descriptor().maxAnisotropy); // 0 leaves the default
    EXPECT_EQ(mtl::SamplerMipFilterLinear, sc->descriptor().mipFilter);
    EXPECT_EQ(mtl::SamplerAddressModeRepeat, sc->descriptor().tAddressMode);
    EXPECT_EQ(2u, m_Platform.device->samplersCreated());
}

TEST_F(MetalTexturesTest, BindsAreSkippedWhenUnchangedAndBadInputIsRefused)
{
    const TextureID id = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(id, 2, nullptr, 0, 4, 4, 4, 1, 0, 0);
    m_Device->SetTextureSamplingParams(id, Sampling(1, 1, 0));
    const TextureID missing = 9999;
    m_Log.Clear();
    mtl::RenderCommandEncoder* re = BindAndFlush({{id, 3, 2}, {id, 3, 2}, {missing, 4, -1}, {id, 40, 1}, {id, 1, 16}});
    ASSERT_NE(nullptr, re);
    size_t boundAt3 = 0, boundAt4 = 0, samplerAt2 = 0;
    const mtl::Object* defaultTexture = nullptr;
    // The calls after the pass-open re-binding (32 textures may be re-bound, 16 samplers each).
    for (const mtl::RecordedCall& c : re->calls())
    {
        if (c.name == "setFragmentTexture:atIndex:" && c.numbers[0] == 3)
            ++boundAt3;
        if (c.name == "setFragmentTexture:atIndex:" && c.numbers[0] == 4)
        {
            ++boundAt4;
            defaultTexture = c.objects[0];
        }
        if (c.name == "setFragmentSamplerState:atIndex:" && c.numbers[0] == 2)
            ++samplerAt2;
    }
    EXPECT_EQ(1u, boundAt3);
    EXPECT_EQ(1u, boundAt4);
    EXPECT_EQ(2u, samplerAt2); // the re-bind at pass open, then the texture's own key once
    ASSERT_NE(nullptr, defaultTexture);
    EXPECT_EQ(4u, static_cast<const mtl::Texture*>(defaultTexture)->width());
    EXPECT_EQ(2u, m_Log.Entries().size()); // texture index 40 and sampler index 16
    EXPECT_FALSE(m_Device->SetTexture(kMetalStageFragment, 0, 0, 0));
}

TEST_F(MetalTexturesTest, NewPassRebindsBoundTexturesAndCopySetupMakesViews)
{
    const TextureID a = m_Device->CreateTextureID(), b = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(a, 2, nullptr, 0, 4, 4, 4, 1, 0, 0);
    m_Device->UploadTexture2D(b, 2, nullptr, 0, 4, 4, 14, 1, 0, 0);
    m_Device->EnsureRenderPass();
    m_Device->SetTexture(kMetalStageVertex, 5, -1, a);
    m_Device->EndRenderPass();
    m_Device->EnsureRenderPass();
    mtl::CommandBuffer* cb = Flush();
    ASSERT_EQ(2u, cb->encoders().size());
    size_t rebound = 0;
    for (const mtl::RecordedCall& c : cb->encoders()[1]->calls())
        rebound += c.name == "setVertexTexture:atIndex:" && c.numbers[0] == 5 ? 1 : 0;
    EXPECT_EQ(1u, rebound);

    // RGBA8 into BGRA8 (a conversion target): a conversion; forced: a view.
    MetalTextureCopySetup conv = m_Device->TextureCopySetup(a, b, false);
    EXPECT_TRUE(conv.valid);
    EXPECT_FALSE(conv.direct);
    conv.Release();
    MetalTextureCopySetup view = m_Device->TextureCopySetup(a, b, true);
    EXPECT_TRUE(view.direct);
    ASSERT_NE(nullptr, view.destination);
    EXPECT_EQ(uint32_t(mtl::PixelFormatRGBA8Unorm), view.destination->pixelFormat());
    EXPECT_EQ(GetMetalTexture(b), view.destination->parentTexture());
    view.Release();
    EXPECT_FALSE(m_Device->TextureCopySetup(a, 12345, false).valid);
}

TEST(MetalTextureEntryPoolTest, EntriesAreReusedAndBlocksHold255)
{
    MetalTextureEntryPool pool;
    std::vector<MetalTextureEntry*> entries;
    for (int i = 0; i < 256; ++i)
        entries.push_back(pool.Allocate());
    EXPECT_EQ(2u, pool.GetBlockCount());
    // The block of the last allocation (the second) serves first; a freed entry comes back zeroed.
    MetalTextureEntry* freed = entries[255];
    freed->texture = reinterpret_cast<mtl::Texture*>(freed);
    pool.Free(freed);
    EXPECT_EQ(freed, pool.Allocate());
    EXPECT_EQ(nullptr, freed->texture);
    for (MetalTextureEntry* e : entries)
        pool.Free(e);
    EXPECT_EQ(2u, pool.GetBlockCount());
}
} // namespace metal_textures_tests
