#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/graphics/mesh/VertexData.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/mesh/MeshTestSupport.h"

namespace vertexdatatransfer_tests
{
struct StoredChannel
{
    uint8_t stream = 0, offset = 0, format = 0, dimension = 0;
    static const char* GetTypeString() { return "ChannelInfo"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(stream);
        TRANSFER(offset);
        TRANSFER(format);
        TRANSFER(dimension);
    }
};

// The stored form written field by field, so tests can store what the engine never writes.
struct StoredVertexData
{
    int32_t m_CurrentChannels = 0;
    uint32_t m_VertexCount = 0;
    dynamic_array<StoredChannel> m_Channels;
    dynamic_array<uint8_t> bytes;
    static const char* GetTypeString() { return "VertexData"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_CurrentChannels);
        TRANSFER(m_VertexCount);
        TRANSFER(m_Channels);
        transfer.Align();
        uint32_t n = uint32_t(bytes.size());
        transfer.TransferTypeless(&n, "m_DataSize");
        if (transfer.IsReading())
            bytes.resize_initialized(n);
        transfer.TransferTypelessData(n, bytes.data());
    }
    void Add(uint8_t stream, uint8_t offset, uint8_t format, uint8_t dimension)
    {
        StoredChannel c;
        c.stream = stream;
        c.offset = offset;
        c.format = format;
        c.dimension = dimension;
        m_Channels.push_back(c);
    }
};

// A vertex data followed by another field, to see that the reader stays in step.
template <typename T> struct Holder
{
    T m_Data;
    int32_t m_After = 0x5A5A;
    static const char* GetTypeString() { return "Holder"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Data);
        TRANSFER(m_After);
    }
};

enum Reader
{
    kBinary,
    kSwapped,
    kTypeTree
};

// Reads a stored form with the chosen reader into a vertex data.
bool ReadStored(Holder<StoredVertexData>& stored, Reader reader, Holder<VertexData>& out)
{
    dynamic_array<uint8_t> buffer;
    if (reader == kSwapped)
    {
        buffer = mesh_tests::WriteValue<mesh_tests::SwappedWriteTransfer>(stored);
        return mesh_tests::ReadValue<SwappedBinaryReadTransfer>(buffer, out);
    }
    buffer = mesh_tests::WriteValue<BinaryWriteTransfer>(stored);
    if (reader == kBinary)
        return mesh_tests::ReadValue<BinaryReadTransfer>(buffer, out);
    Holder<VertexData> layout;
    return mesh_tests::ReadWithTypeTree(buffer, out, layout);
}

class VertexDataTransfer : public ::testing::TestWithParam<Reader>
{
};
} // namespace vertexdatatransfer_tests

using vertexdatatransfer_tests::Holder;
using vertexdatatransfer_tests::StoredVertexData;
using vertexdatatransfer_tests::VertexDataTransfer;

TEST_P(VertexDataTransfer, RoundTripOfSplitStreams)
{
    Holder<VertexData> source;
    mesh_tests::MakeVertexData(source.m_Data, 7, 0x8F, kSplitStreamMasks);
    source.m_After = 99;
    Holder<StoredVertexData> stored;
    {
        // The engine's own writer, read back as the stored form to feed every reader.
        dynamic_array<uint8_t> written = mesh_tests::WriteValue<BinaryWriteTransfer>(source);
        ASSERT_TRUE(mesh_tests::ReadValue<BinaryReadTransfer>(written, stored));
        EXPECT_EQ(stored.m_Data.m_Channels.size(), 8u) << "the writer writes all eight channels";
        EXPECT_EQ(stored.m_Data.bytes.size(), source.m_Data.GetDataSize());
        EXPECT_EQ(written.size() % 4, 0u);
    }
    Holder<VertexData> read;
    ASSERT_TRUE(vertexdatatransfer_tests::ReadStored(stored, GetParam(), read));
    EXPECT_EQ(read.m_After, 99);
    EXPECT_EQ(read.m_Data.GetChannelMask(), 0x8Fu);
    EXPECT_EQ(read.m_Data.GetVertexCount(), 7u);
    EXPECT_EQ(std::memcmp(&read.m_Data.GetChannelLayout(), &source.m_Data.GetChannelLayout(), 32), 0);
    ASSERT_EQ(read.m_Data.GetDataSize(), source.m_Data.GetDataSize());
    EXPECT_EQ(std::memcmp(read.m_Data.GetDataPtr(), source.m_Data.GetDataPtr(), size_t(source.m_Data.GetDataSize())),
              0);
    EXPECT_EQ(read.m_Data.GetStream(1).offset, source.m_Data.GetStream(1).offset);
}

TEST_P(VertexDataTransfer, StoredOffsetsAreRecomputedFromChannelOrder)
{
    Holder<StoredVertexData> stored;
    stored.m_Data.m_CurrentChannels = 0x09;
    stored.m_Data.m_VertexCount = 2;
    stored.m_Data.Add(0, 40, kChannelFormatFloat, 3);
    for (int c = 1; c < 8; ++c)
        stored.m_Data.Add(0, 0, 0, 0);
    stored.m_Data.m_Channels[3] = {0, 99, kChannelFormatFloat, 2};
    stored.m_Data.bytes.resize_initialized(40, 3);
    Holder<VertexData> read;
    ASSERT_TRUE(vertexdatatransfer_tests::ReadStored(stored, GetParam(), read));
    EXPECT_EQ(read.m_Data.GetChannel(kShaderChannelVertex).offset, 0);
    EXPECT_EQ(read.m_Data.GetChannel(kShaderChannelTexCoord0).offset, 12);
    EXPECT_EQ(read.m_Data.GetStream(0).stride, 20u);
    EXPECT_EQ(read.m_Data.GetDataPtr()[39], 3);
    EXPECT_EQ(read.m_After, 0x5A5A);
}

TEST_P(VertexDataTransfer, SixAndZeroChannelForms)
{
    Holder<StoredVertexData> six;
    six.m_Data.m_CurrentChannels = 0x27;
    six.m_Data.m_VertexCount = 1;
    six.m_Data.Add(0, 0, kChannelFormatFloat, 3);
    six.m_Data.Add(0, 0, kChannelFormatFloat, 3);
    six.m_Data.Add(0, 0, kChannelFormatColor, 3); // old colour: 3 bytes stored, 4 meant
    six.m_Data.Add(0, 0, 0, 0);
    six.m_Data.Add(0, 0, 0, 0);
    six.m_Data.Add(1, 0, kChannelFormatFloat, 4); // the tangent of the old order
    six.m_Data.bytes.resize_initialized(64, 1);
    Holder<VertexData> read;
    ASSERT_TRUE(vertexdatatransfer_tests::ReadStored(six, GetParam(), read));
    EXPECT_EQ(read.m_Data.GetChannelMask(), 0x87u);
    EXPECT_EQ(read.m_Data.GetChannel(kShaderChannelColor).dimension, 4);
    EXPECT_EQ(read.m_Data.GetChannel(kShaderChannelTangent).stream, 1);
    EXPECT_EQ(read.m_Data.GetStream(1).offset, 32u);

    Holder<StoredVertexData> none;
    none.m_Data.m_CurrentChannels = 0x23 | 0x100; // old tangent bit 5, a stray high bit
    none.m_Data.m_VertexCount = 2;
    none.m_Data.bytes.resize_initialized(80, 2);
    Holder<VertexData> fromMask;
    ASSERT_TRUE(vertexdatatransfer_tests::ReadStored(none, GetParam(), fromMask));
    EXPECT_EQ(fromMask.m_Data.GetChannelMask(), 0x83u);
    EXPECT_EQ(fromMask.m_Data.GetStream(0).stride, 40u) << "default formats";
    EXPECT_EQ(fromMask.m_Data.GetDataSize(), 80u);
}

TEST_P(VertexDataTransfer, UnknownChannelCountKeepsBytesWithoutChannels)
{
    graphics_tests::GfxLogCapture log;
    Holder<StoredVertexData> stored;
    stored.m_Data.m_CurrentChannels = 0x01;
    stored.m_Data.m_VertexCount = 1;
    for (int c = 0; c < 5; ++c)
        stored.m_Data.Add(0, 0, kChannelFormatFloat, 3);
    stored.m_Data.bytes.resize_initialized(12, 9);
    Holder<VertexData> read;
    ASSERT_TRUE(vertexdatatransfer_tests::ReadStored(stored, GetParam(), read));
    EXPECT_EQ(log.Count("Unknown shader channel count"), 1);
    EXPECT_EQ(log.Entries().at(0).mode, 1);
    EXPECT_EQ(read.m_Data.GetChannelMask(), 0u);
    EXPECT_EQ(read.m_Data.GetDataSize(), 12u);
    ASSERT_NE(read.m_Data.GetDataPtr(), nullptr);
    EXPECT_EQ(read.m_Data.GetDataPtr()[11], 9);
    EXPECT_EQ(read.m_After, 0x5A5A);
}

TEST_P(VertexDataTransfer, InvalidChannelValuesAreRefused)
{
    struct Case
    {
        uint8_t stream, format, dimension;
    } cases[] = {{4, 0, 3}, {0, 13, 2}, {0, 0, 5}, {255, 255, 255}};
    for (const Case& c : cases)
    {
        graphics_tests::GfxLogCapture log;
        Holder<StoredVertexData> stored;
        stored.m_Data.m_CurrentChannels = 0xFF;
        stored.m_Data.m_VertexCount = 4;
        for (int i = 0; i < 8; ++i)
            stored.m_Data.Add(0, 0, kChannelFormatFloat, 1);
        stored.m_Data.m_Channels[5] = {c.stream, 0, c.format, c.dimension};
        stored.m_Data.bytes.resize_initialized(128, 1);
        Holder<VertexData> read;
        mesh_tests::MakeVertexData(read.m_Data, 3, 0x01); // replaced by the read
        ASSERT_TRUE(vertexdatatransfer_tests::ReadStored(stored, GetParam(), read));
        EXPECT_TRUE(log.Contains("Invalid vertex channel 5 in vertex data")) << int(c.stream);
        EXPECT_EQ(read.m_Data.GetChannelMask(), 0u);
        EXPECT_EQ(read.m_Data.GetVertexCount(), 0u);
        EXPECT_EQ(read.m_Data.GetDataPtr(), nullptr);
        EXPECT_EQ(read.m_After, 0x5A5A) << "the reader stays in step";
    }
}

TEST_P(VertexDataTransfer, ShortStoredDataGetsTheComputedSizeZeroFilled)
{
    graphics_tests::GfxLogCapture log;
    Holder<StoredVertexData> stored;
    stored.m_Data.m_CurrentChannels = 0x01;
    stored.m_Data.m_VertexCount = 10; // needs 120 bytes
    stored.m_Data.Add(0, 0, kChannelFormatFloat, 3);
    for (int c = 1; c < 8; ++c)
        stored.m_Data.Add(0, 0, 0, 0);
    stored.m_Data.bytes.resize_initialized(20, 0x77);
    Holder<VertexData> read;
    ASSERT_TRUE(vertexdatatransfer_tests::ReadStored(stored, GetParam(), read));
    EXPECT_TRUE(log.Contains("Vertex data holds 20 bytes but its layout needs 120"));
    ASSERT_EQ(read.m_Data.GetDataSize(), 120u);
    EXPECT_EQ(read.m_Data.GetDataPtr()[19], 0x77);
    EXPECT_EQ(read.m_Data.GetDataPtr()[20], 0);
    EXPECT_EQ(read.m_Data.GetChannelPointer(kShaderChannelVertex, 9).data[11], 0);

    // A vertex count far beyond any mesh is refused rather than allocated.
    stored.m_Data.m_VertexCount = 0x7FFFFFFF;
    log.Clear();
    Holder<VertexData> huge;
    ASSERT_TRUE(vertexdatatransfer_tests::ReadStored(stored, GetParam(), huge));
    EXPECT_EQ(huge.m_Data.GetDataPtr(), nullptr);
    EXPECT_EQ(huge.m_Data.GetChannelMask(), 0u);
    EXPECT_EQ(huge.m_After, 0x5A5A);
}

// A layout without channels reads as no bytes whatever its vertex count, so the count itself is
// bounded: the widest vertex (128 bytes) times the count stays within what vertex data may hold.
TEST_P(VertexDataTransfer, VertexCountsBeyondTheWidestVertexLimitAreRefusedEvenWithoutChannels)
{
    struct Case
    {
        uint32_t vertexCount;
        bool accepted;
    } cases[] = {{2097152u, true}, {2097153u, false}, {0xB0000000u, false}, {0xFFFFFFFFu, false}};
    for (const Case& c : cases)
    {
        graphics_tests::GfxLogCapture log;
        Holder<StoredVertexData> stored;
        stored.m_Data.m_VertexCount = c.vertexCount;
        for (int i = 0; i < 8; ++i)
            stored.m_Data.Add(0, 0, 0, 0);
        Holder<VertexData> read;
        ASSERT_TRUE(vertexdatatransfer_tests::ReadStored(stored, GetParam(), read));
        EXPECT_EQ(read.m_After, 0x5A5A) << "the reader stays in step";
        EXPECT_EQ(read.m_Data.GetChannelMask(), 0u);
        EXPECT_EQ(read.m_Data.GetDataSize(), 0u);
        EXPECT_EQ(read.m_Data.GetVertexCount(), c.accepted ? c.vertexCount : 0u) << c.vertexCount;
        EXPECT_EQ(log.Contains("vertices has more than the 2097152 vertices vertex data may hold"), !c.accepted)
            << c.vertexCount;
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, VertexDataTransfer,
                         ::testing::Values(vertexdatatransfer_tests::kBinary, vertexdatatransfer_tests::kSwapped,
                                           vertexdatatransfer_tests::kTypeTree));

TEST(VertexDataTypeTree, FieldNamesAndTypes)
{
    VertexData data;
    mesh_tests::MakeVertexData(data, 2, 0x01);
    TypeTree tree;
    TypeTreeBuildTransfer build(0, tree, &data, int32_t(sizeof(data)));
    build.Transfer(data, "m_VertexData");
    // Every node in order as "name:type", children after their parent.
    std::vector<std::string> nodes;
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        TypeTreeIterator it(&tree, i);
        nodes.push_back(std::string(int(it.GetNode().m_Level), ' ') + it.Name() + ":" + it.Type());
    }
    const std::vector<std::string> expected = {"m_VertexData:VertexData",
                                               " m_CurrentChannels:int",
                                               " m_VertexCount:unsigned int",
                                               " m_Channels:vector",
                                               "  Array:Array",
                                               "   size:int",
                                               "   data:ChannelInfo",
                                               "    stream:UInt8",
                                               "    offset:UInt8",
                                               "    format:UInt8",
                                               "    dimension:UInt8",
                                               " m_DataSize:TypelessData",
                                               "  size:int",
                                               "  data:UInt8"};
    EXPECT_EQ(nodes, expected);
}
