#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/mesh/VertexDataConversion.h"
#include "engine/graphics/mesh/VertexRefill.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/mesh/MeshTestSupport.h"

TEST(VertexData, NewVertexDataIsEmptyAndFloatAligned)
{
    VertexData data;
    EXPECT_EQ(data.GetChannelMask(), 0u);
    EXPECT_EQ(data.GetDataPtr(), nullptr);
    EXPECT_TRUE(data.IsFloatAligned());
    const VertexChannelPointer p = data.GetChannelPointer(kShaderChannelVertex, 0);
    EXPECT_EQ(p.data, nullptr);
    EXPECT_EQ(p.stride, 1u);
}

TEST(VertexData, SecondStreamOffsetRoundsUpTo16AndDataEndDoesNot)
{
    VertexData data;
    const uint32_t masks[4] = {0x01, 0x08, 0, 0};
    data.UpdateStreams(3, 0x09, 0, masks, kDefaultChannelFormats);
    EXPECT_EQ(data.GetStream(0).offset, 0u);
    EXPECT_EQ(data.GetStream(0).stride, 12u);
    EXPECT_EQ(data.GetStream(1).offset, 48u);
    EXPECT_EQ(data.GetStream(1).stride, 8u);
    EXPECT_EQ(data.GetDataSize(), 72u);
    EXPECT_EQ(data.GetTotalStride(), 20u);
    EXPECT_EQ(data.GetChannel(kShaderChannelTexCoord0).stream, 1);
    EXPECT_EQ(data.GetChannel(kShaderChannelTexCoord0).offset, 0);
    EXPECT_EQ(data.GetChannelMask(), 0x09u);
    EXPECT_EQ(data.GetActiveStreamCount(), 2);
}

TEST(VertexData, UpdateStreamsKeepsFormatsUnlessChannelIsAdded)
{
    VertexData data;
    data.UpdateStreams(4, 0x8F, 0, kSplitStreamMasks, kDefaultChannelFormats);
    EXPECT_EQ(data.GetChannelMask(), 0x8Fu);
    // Split layout: position, normal, tangent in stream 0 (40 bytes); colour and uv0 in stream 1.
    EXPECT_EQ(data.GetStream(0).stride, 40u);
    EXPECT_EQ(data.GetChannel(kShaderChannelTangent).offset, 24);
    EXPECT_EQ(data.GetStream(1).stride, 12u);
    EXPECT_EQ(data.GetStream(1).offset, 160u);

    ChannelFormatAndDimension other[8];
    for (ChannelFormatAndDimension& f : other)
        f = {kChannelFormatFloat16, 2};
    data.UpdateStreams(4, 0, 0x80, kSplitStreamMasks, other); // nothing added: formats kept
    EXPECT_EQ(data.GetChannelMask(), 0x0Fu);
    EXPECT_EQ(data.GetChannel(kShaderChannelNormal).format, kChannelFormatFloat);
    EXPECT_EQ(data.GetChannel(kShaderChannelTangent).dimension, 0) << "removed channels are all zero";
    data.UpdateStreams(4, 0x02, 0, kSplitStreamMasks, other); // present, but added: new format
    EXPECT_EQ(data.GetChannel(kShaderChannelNormal).format, kChannelFormatFloat16);
    EXPECT_EQ(data.GetChannel(kShaderChannelNormal).dimension, 2);
    EXPECT_EQ(data.GetChannel(kShaderChannelVertex).format, kChannelFormatFloat);
    EXPECT_FALSE(data.IsFloatAligned()) << "a half normal is not float aligned";
}

TEST(VertexData, ResizeInPlaceKeepsContentsAndZeroesTail)
{
    VertexData data;
    mesh_tests::MakeVertexData(data, 3, 0x09);
    std::vector<uint8_t> before(data.GetDataPtr(), data.GetDataPtr() + data.GetDataSize());
    data.Resize(5, 0, 0, kDefaultStreamMasks, kDefaultChannelFormats);
    ASSERT_EQ(data.GetDataSize(), 100u);
    EXPECT_EQ(std::memcmp(data.GetDataPtr(), before.data(), before.size()), 0);
    for (size_t i = before.size(); i < 100 + kVertexDataPadding; ++i)
        ASSERT_EQ(data.GetDataPtr()[i], 0) << i;
    data.Resize(0, 0, 0, kDefaultStreamMasks, kDefaultChannelFormats);
    EXPECT_EQ(data.GetDataPtr(), nullptr);
    EXPECT_EQ(data.GetDataSize(), 0u);
}

TEST(VertexData, ResizeWithNewLayoutConvertsKeptChannels)
{
    VertexData data;
    mesh_tests::MakeVertexData(data, 4, 0x0D); // position, colour, uv0 interleaved
    std::vector<uint8_t> positions, uvs;
    for (uint32_t v = 0; v < 4; ++v)
    {
        const uint8_t* p = data.GetChannelPointer(kShaderChannelVertex, v).data;
        positions.insert(positions.end(), p, p + 12);
        const uint8_t* t = data.GetChannelPointer(kShaderChannelTexCoord0, v).data;
        uvs.insert(uvs.end(), t, t + 8);
    }
    // Into split streams, the colour removed and normals added, one vertex fewer.
    data.Resize(3, 0x02, 0x04, kSplitStreamMasks, kDefaultChannelFormats);
    EXPECT_EQ(data.GetChannelMask(), 0x0Bu);
    for (uint32_t v = 0; v < 3; ++v)
    {
        EXPECT_EQ(std::memcmp(data.GetChannelPointer(kShaderChannelVertex, v).data, &positions[v * 12], 12), 0);
        EXPECT_EQ(std::memcmp(data.GetChannelPointer(kShaderChannelTexCoord0, v).data, &uvs[v * 8], 8), 0);
        const uint8_t* n = data.GetChannelPointer(kShaderChannelNormal, v).data;
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(n[i], 0) << "new channels start zero";
    }
}

TEST(VertexData, CopyWithChannels)
{
    VertexData source;
    mesh_tests::MakeVertexData(source, 5, 0x8B, kSplitStreamMasks);
    source.SetOwnerLabel(kMemGeometry);
    VertexData same;
    same.CopyWithChannels(source, source.GetChannelMask(), kMemRenderer);
    EXPECT_EQ(same.GetOwnerLabel(), kMemRenderer);
    ASSERT_EQ(same.GetDataSize(), source.GetDataSize());
    EXPECT_EQ(std::memcmp(same.GetDataPtr(), source.GetDataPtr(), size_t(source.GetDataSize())), 0);
    EXPECT_EQ(std::memcmp(&same.GetChannelLayout(), &source.GetChannelLayout(), sizeof(ChannelLayout)), 0);

    VertexData subset;
    subset.CopyWithChannels(source, 0x09, kMemRenderer); // position and uv0
    EXPECT_EQ(subset.GetChannelMask(), 0x09u);
    EXPECT_EQ(subset.GetChannel(kShaderChannelTexCoord0).stream, 1) << "keeps the source's stream";
    for (uint32_t v = 0; v < 5; ++v)
        EXPECT_EQ(std::memcmp(subset.GetChannelPointer(kShaderChannelTexCoord0, v).data,
                              source.GetChannelPointer(kShaderChannelTexCoord0, v).data, 8),
                  0);
}

TEST(VertexData, SingleChannelViewReceivesConvertedValues)
{
    VertexData source;
    mesh_tests::MakeVertexData(source, 3, 0x03);
    for (uint32_t v = 0; v < 3; ++v)
    {
        const float p[3] = {float(v), float(v) + 0.5f, -1.0f};
        std::memcpy(source.GetChannelPointer(kShaderChannelVertex, v).data, p, 12);
    }
    float out[3][4];
    std::memset(out, 0xCD, sizeof(out));
    {
        VertexData view;
        view.InitWithSingleChannel(out, 3, kShaderChannelVertex, {kChannelFormatFloat, 4});
        EXPECT_EQ(view.GetDataSize(), 48u);
        EXPECT_EQ(view.GetChannelMask(), 0x01u);
        ConvertVertexData(3, 0x01, source, view);
    } // the view is gone, the array stays ours
    for (int v = 0; v < 3; ++v)
    {
        EXPECT_EQ(out[v][0], float(v));
        EXPECT_EQ(out[v][1], float(v) + 0.5f);
        EXPECT_EQ(out[v][2], -1.0f);
        EXPECT_EQ(out[v][3], 0.0f) << "same format: the added component is zero";
    }
}

TEST(VertexData, InitChannelDefaultsColourIsOpaqueWhiteWhateverItsFormat)
{
    VertexData data;
    ChannelFormatAndDimension formats[8];
    std::memcpy(formats, kDefaultChannelFormats, sizeof(formats));
    formats[kShaderChannelColor] = {kChannelFormatFloat, 4};
    data.Resize(4, 0x0F, 0, kDefaultStreamMasks, formats);
    std::memset(data.GetDataPtr(), 0x11, size_t(data.GetDataSize()));
    data.InitChannelDefaults(1, 2, 0xFF);
    for (uint32_t v = 0; v < 4; ++v)
    {
        const bool touched = v == 1 || v == 2;
        const uint8_t* c = data.GetChannelPointer(kShaderChannelColor, v).data;
        const uint8_t* n = data.GetChannelPointer(kShaderChannelNormal, v).data;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(c[i], touched ? 0xFF : 0x11);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(n[i], touched ? 0 : 0x11);
    }
    data.InitChannelDefaults(3, 100, 0x04); // clamped to the vertex count
    EXPECT_EQ(data.GetChannelPointer(kShaderChannelColor, 3).data[15], 0xFF);
}

TEST(VertexData, SwapByteOrderTouchesOnlyFloatAndHalf)
{
    VertexData data;
    ChannelFormatAndDimension formats[8];
    std::memcpy(formats, kDefaultChannelFormats, sizeof(formats));
    formats[kShaderChannelTexCoord0] = {kChannelFormatFloat16, 2};
    formats[kShaderChannelTexCoord1] = {kChannelFormatSInt16, 2};
    formats[kShaderChannelTexCoord2] = {kChannelFormatUNorm8, 4};
    data.Resize(2, 0x3D, 0, kDefaultStreamMasks, formats);
    for (uint64_t i = 0; i < data.GetDataSize(); ++i)
        data.GetDataPtr()[i] = uint8_t(i);
    std::vector<uint8_t> before(data.GetDataPtr(), data.GetDataPtr() + data.GetDataSize());
    data.SwapByteOrder();
    const uint8_t* p = data.GetChannelPointer(kShaderChannelVertex, 1).data;
    const uint8_t* q = &before[p - data.GetDataPtr()];
    EXPECT_EQ(p[0], q[3]);
    EXPECT_EQ(p[3], q[0]);
    const uint8_t* h = data.GetChannelPointer(kShaderChannelTexCoord0, 1).data;
    const uint8_t* hq = &before[h - data.GetDataPtr()];
    EXPECT_EQ(h[0], hq[1]);
    EXPECT_EQ(h[2], hq[3]);
    for (int channel : {int(kShaderChannelColor), int(kShaderChannelTexCoord1), int(kShaderChannelTexCoord2)})
    {
        const uint8_t* c = data.GetChannelPointer(channel, 1).data;
        EXPECT_EQ(std::memcmp(c, &before[c - data.GetDataPtr()], data.GetChannelByteSize(channel)), 0) << channel;
    }
    data.SwapByteOrder();
    EXPECT_EQ(std::memcmp(data.GetDataPtr(), before.data(), before.size()), 0);
}

TEST(VertexData, SwapExchangesEverything)
{
    VertexData a, b;
    mesh_tests::MakeVertexData(a, 3, 0x01);
    a.SetOwnerLabel(kMemGeometry);
    uint8_t* block = a.GetDataPtr();
    a.Swap(b);
    EXPECT_EQ(a.GetDataPtr(), nullptr);
    EXPECT_EQ(a.GetChannelMask(), 0u);
    EXPECT_EQ(b.GetDataPtr(), block);
    EXPECT_EQ(b.GetVertexCount(), 3u);
    EXPECT_EQ(b.GetOwnerLabel(), kMemGeometry);
    EXPECT_EQ(b.GetDataSize(), 36u);
}

TEST(VertexData, LayoutHelpers)
{
    ChannelInfo out[8] = {};
    EXPECT_EQ(BuildVertexChannelsForMask(0x85, kDefaultChannelFormats, out), 32u);
    EXPECT_EQ(out[kShaderChannelColor].offset, 12);
    EXPECT_EQ(out[kShaderChannelTangent].offset, 16);
    EXPECT_EQ(out[kShaderChannelNormal].dimension, 0) << "outside the mask: not written";
    ChannelFormatAndDimension half[8];
    for (ChannelFormatAndDimension& f : half)
        f = {kChannelFormatFloat16, 4};
    ChannelInfo merged[8] = {};
    EXPECT_EQ(BuildVertexChannelsForMaskWithFormats(0x08, half, 0x01, kDefaultChannelFormats, merged), 20u);
    EXPECT_EQ(merged[kShaderChannelTexCoord0].format, kChannelFormatFloat16);
    uint32_t offsets[8] = {};
    EXPECT_EQ(ComputeVertexStride(0x0B, kDefaultChannelFormats, offsets), 32u);
    EXPECT_EQ(offsets[kShaderChannelTexCoord0], 24u);
    ChannelLayout a = {}, b = {};
    b.channels[7].dimension = 1;
    EXPECT_TRUE(ChannelLayoutLess(a, b));
    EXPECT_FALSE(ChannelLayoutLess(b, a));
    a.channels[0].stream = 0x80; // unsigned order of the bytes
    EXPECT_TRUE(ChannelLayoutLess(b, a));
    for (uint8_t f = 0; f < 13; ++f)
        EXPECT_EQ(GetVertexFormatSize(f), (f == 0 || f >= 11)                                 ? 4
                                          : (f == 1 || f == 5 || f == 6 || f == 9 || f == 10) ? 2
                                                                                              : 1);
}

// A block emptied with its layout kept and refilled: zeroed whole, unless the caller said it
// writes every channel byte next, for this block and this resize only (then only the bytes past
// the streams are cleared).
TEST(VertexData, RefilledBlocksAreZeroedUnlessAWholeWriteWasAnnounced)
{
    VertexData data;
    VertexData other;
    data.Resize(4, 0x09, 0, kDefaultStreamMasks, kDefaultChannelFormats);
    auto refill = [&](bool announce, const VertexData* target) {
        std::memset(data.GetDataPtr(), 0xAB, size_t(data.GetDataSize()) + kVertexDataPadding);
        data.UpdateStreams(0, 0x09, 0, kDefaultStreamMasks, kDefaultChannelFormats);
        uint8_t* block = data.GetDataPtr();
        if (announce)
            QuarnVertexRefill::ExpectWholeWrite(target);
        data.Resize(3, 0, 0, kDefaultStreamMasks, kDefaultChannelFormats);
        EXPECT_EQ(data.GetDataPtr(), block) << "refilled in place";
        EXPECT_EQ(data.GetDataSize(), 60u);
    };
    auto count = [&](uint8_t value, size_t from, size_t to) {
        size_t n = 0;
        for (size_t i = from; i < to; ++i)
            n += data.GetDataPtr()[i] == value ? 1 : 0;
        return n;
    };
    refill(false, nullptr);
    EXPECT_EQ(count(0, 0, 60 + kVertexDataPadding), 60u + kVertexDataPadding);
    refill(true, &other);
    EXPECT_EQ(count(0, 0, 60 + kVertexDataPadding), 60u + kVertexDataPadding) << "a hint for another block";
    refill(true, &data);
    EXPECT_EQ(count(0xAB, 0, 60), 60u) << "channel bytes left for the writer";
    EXPECT_EQ(count(0, 60, 60 + kVertexDataPadding), size_t(kVertexDataPadding)) << "the padding is cleared";
    // The hint was used up: the next refill zeroes again.
    refill(false, nullptr);
    EXPECT_EQ(count(0, 0, 60 + kVertexDataPadding), 60u + kVertexDataPadding);
}
