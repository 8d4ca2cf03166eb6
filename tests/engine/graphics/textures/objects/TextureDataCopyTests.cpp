// Extraction of a level into an image and the level copies between texture data records,
// decoding compressed data on the way.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/core/memory/MemoryLabels.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureDecompression.h"
#include "engine/graphics/textures/TextureFormat.h"

namespace texturedatacopy_tests
{
struct DataHolder
{
    TextureImageData* data;
    DataHolder(int w, int h, int format, int mips, int images = 1)
    {
        const uint64_t size = ComputeMipChainSize(w, h, format, mips);
        data = TextureImageData::Create(kMemTexture, w, h, format, int32_t(size), images, mips,
                                        TextureImageData::kAllocatePixels);
    }
    ~DataHolder() { data->Release(); }
};

// An ETC2 RGBA8 block of one colour (differential mode, zero deltas, table 0, indices 0).
void SolidETC2Block(uint8_t* out, uint8_t r5, uint8_t g5, uint8_t b5, uint8_t a)
{
    std::memset(out, 0, 16);
    out[0] = a;
    const uint32_t high = (uint32_t(r5) << 27) | (uint32_t(g5) << 19) | (uint32_t(b5) << 11) | 2u;
    out[8] = uint8_t(high >> 24);
    out[9] = uint8_t(high >> 16);
    out[10] = uint8_t(high >> 8);
    out[11] = uint8_t(high);
}

TEST(TextureDataCopy, ExtractDecodesACompressedMipAndExtendsItsEdges)
{
    // A 2 x 2 ETC2 level (one block) into a 4 x 4 image with mode 0: decoded, the 2 x 2 texels
    // blitted, the last column and row repeated over the rest.
    DataHolder tiny(2, 2, 47, 1);
    SolidETC2Block(tiny.data->pixels, 20, 10, 5, 200);
    uint8_t decoded[16 * 4];
    ASSERT_TRUE(DecompressNativeTextureFormat(47, 4, 2, 2, tiny.data->pixels, 4, 4, decoded, 16));
    Image destination(4, 4, kTexFormatRGBA32);
    std::memset(destination.GetImageData(), 0, 64);
    ASSERT_TRUE(ExtractImageFromTextureData(*tiny.data, destination, 0, false, 0));
    EXPECT_EQ(std::memcmp(destination.GetRowPtr(0), decoded, 8), 0);
    EXPECT_EQ(std::memcmp(destination.GetRowPtr(3) + 12, decoded + (1 * 4 + 1) * 4, 4), 0);
    EXPECT_EQ(destination.GetRowPtr(3)[15], 200);

    // With mip picking, a 2 x 2 destination of an 8 x 8 chain takes level 2.
    DataHolder h(8, 8, 47, 4);
    for (int m = 0; m < 4; ++m)
    {
        uint8_t* level = h.data->GetLevelData(0, m);
        ASSERT_NE(level, nullptr);
        const int blocks = std::max(1, (8 >> m) / 4) * std::max(1, (8 >> m) / 4);
        for (int b = 0; b < blocks; ++b)
            SolidETC2Block(level + b * 16, uint8_t(m * 4), 10, 20, 200);
    }
    ASSERT_TRUE(DecompressNativeTextureFormat(47, 4, 2, 2, h.data->GetLevelData(0, 2), 4, 4, decoded, 16));
    Image small(2, 2, kTexFormatRGBA32);
    ASSERT_TRUE(ExtractImageFromTextureData(*h.data, small, 0, true, 0));
    EXPECT_EQ(std::memcmp(small.GetImageData(), decoded, 4), 0);
}

TEST(TextureDataCopy, ModeZeroRepeatsTheLastColumnAndRow)
{
    DataHolder h(2, 2, kTexFormatRGBA32, 1);
    const uint8_t texels[16] = {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255};
    std::memcpy(h.data->pixels, texels, 16);
    Image destination(4, 4, kTexFormatRGBA32);
    std::memset(destination.GetImageData(), 0, 64);
    ASSERT_TRUE(ExtractImageFromTextureData(*h.data, destination, 0, false, 0));
    EXPECT_EQ(destination.GetRowPtr(0)[3 * 4], 2); // last column repeated
    EXPECT_EQ(destination.GetRowPtr(3)[0], 3);     // last row repeated
    EXPECT_EQ(destination.GetRowPtr(3)[3 * 4], 4);
    // An image index beyond the record's images is refused.
    EXPECT_FALSE(ExtractImageFromTextureData(*h.data, destination, 0, false, 1));
}

TEST(TextureDataCopy, DecoderlessFormatsFailExtraction)
{
    DataHolder h(4, 4, kTexFormatDXT1, 1);
    Image destination(4, 4, kTexFormatRGBA32);
    EXPECT_FALSE(ExtractImageFromTextureData(*h.data, destination, 0, false, 0));
}

TEST(TextureDataCopy, CopyMipScalesOrPads)
{
    DataHolder source(4, 4, kTexFormatRGBA32, 3);
    for (int i = 0; i < 16; ++i)
    {
        uint8_t* p = source.data->pixels + i * 4;
        p[0] = uint8_t((i % 4) * 50);
        p[1] = p[2] = 0;
        p[3] = 255;
    }
    DataHolder scaled(8, 8, kTexFormatRGBA32, 1);
    CopyTextureDataMip(*source.data, *scaled.data, 0, 0, false, true);
    // Bilinear: the left edge stays at the first column's value, the row rises to the right.
    EXPECT_LT(scaled.data->pixels[0], scaled.data->pixels[7 * 4]);
    DataHolder padded(8, 8, kTexFormatRGBA32, 1);
    CopyTextureDataMip(*source.data, *padded.data, 0, 0, false, false);
    EXPECT_EQ(padded.data->pixels[3 * 4], 150);
    EXPECT_EQ(padded.data->pixels[7 * 4], 150); // padded with the last column
    // A source without size copies nothing.
    DataHolder empty(0, 0, kTexFormatRGBA32, 1);
    std::memset(padded.data->pixels, 9, 4);
    CopyTextureDataMip(*empty.data, *padded.data, 0, 0, false, false);
    EXPECT_EQ(padded.data->pixels[0], 9);
}

TEST(TextureDataCopy, CompressedBlocksCopiedIntoALargerLevel)
{
    DataHolder source(8, 4, 47, 1);
    for (int b = 0; b < 2; ++b)
        SolidETC2Block(source.data->pixels + b * 16, uint8_t(b + 1), 0, 0, 255);
    std::vector<uint8_t> destination(4 * 16, 0xEE); // 16 x 4: four blocks
    CopyCompressedMipBlocks(*source.data, destination.data(), 16, 4, 0);
    EXPECT_EQ(std::memcmp(destination.data(), source.data->pixels, 32), 0);
    // The destination's surplus blocks are zeroed.
    for (size_t i = 32; i < destination.size(); ++i)
        ASSERT_EQ(destination[i], 0) << i;
    // Through the record copy with the blocks flag.
    DataHolder padded(16, 4, 47, 1);
    CopyTextureDataMip(*source.data, *padded.data, 0, 0, true, false);
    EXPECT_EQ(std::memcmp(padded.data->pixels, source.data->pixels, 32), 0);
}
} // namespace texturedatacopy_tests
