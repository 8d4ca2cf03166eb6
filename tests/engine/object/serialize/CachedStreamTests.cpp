#include <gtest/gtest.h>
#include <vector>
#include "tests/engine/object/serialize/SerializeTestSupport.h"

namespace
{
const char* const kCorrupt = "[Position out of bounds!]";

dynamic_array<uint8_t> Sequence(size_t n)
{
    dynamic_array<uint8_t> d;
    for (size_t i = 0; i < n; ++i)
        d.push_back(uint8_t(i * 7 + 1));
    return d;
}

// Records the direct reads it serves; otherwise a memory reader.
class RecordingCacher : public MemoryCacheReader
{
public:
    explicit RecordingCacher(dynamic_array<uint8_t>& d) : MemoryCacheReader(d) {}
    void DirectRead(void* destination, size_t position, size_t size) override
    {
        calls.push_back({position, size});
        MemoryCacheReader::DirectRead(destination, position, size);
    }
    std::vector<std::pair<size_t, size_t>> calls;
};

// Lends blocks shorter than the data says: a failed or short read of storage.
class ShortBlockCacher : public MemoryCacheReader
{
public:
    explicit ShortBlockCacher(dynamic_array<uint8_t>& d) : MemoryCacheReader(d) {}
    void LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end) override
    {
        MemoryCacheReader::LockCacheBlock(block, start, end);
        if (block == 1 && *start != nullptr)
            *end = *start + 10;
    }
};
} // namespace

TEST(CachedReader, ReadAcrossBlockBoundaryJoinsBothBlocks)
{
    dynamic_array<uint8_t> data = Sequence(600);
    MemoryCacheReader cacher(data);
    CachedReader reader;
    reader.InitRead(cacher, 0, data.size());
    reader.SetPosition(254);
    uint8_t out[4];
    reader.Read(out, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], data[254 + i]);
    EXPECT_EQ(reader.GetPosition(), 258u);
    // The typed fast path crosses the same way.
    reader.SetPosition(510);
    uint32_t v;
    reader.Read(v);
    uint32_t expected;
    memcpy(&expected, data.data() + 510, 4);
    EXPECT_EQ(v, expected);
    EXPECT_EQ(reader.ReadAt<uint16_t>(255), uint16_t(data[255] | (data[256] << 8)));
    EXPECT_EQ(reader.End(), 257u);
    EXPECT_FALSE(reader.IsOutOfBounds());
}

TEST(CachedReader, OutOfBoundsLogsOnceAndThenReadsZeros)
{
    dynamic_array<uint8_t> data = Sequence(64);
    MemoryCacheReader cacher(data);
    CachedReader reader;
    reader.InitRead(cacher, 0, 32);
    std::string log = CaptureLogOf([&] {
        uint32_t v = 0xFFFFFFFFu;
        reader.SetPosition(30);
        reader.Read(v); // 30..34 passes the range end at 32
        EXPECT_EQ(v, 0u);
        EXPECT_TRUE(reader.IsOutOfBounds());
        // In-range data is not served any more, and nothing more is logged.
        EXPECT_EQ(reader.ReadAt<uint32_t>(0), 0u);
        uint8_t bytes[8];
        memset(bytes, 0xAB, sizeof(bytes));
        reader.ReadDirect(bytes, 8);
        for (uint8_t b : bytes)
            EXPECT_EQ(b, 0);
    });
    EXPECT_EQ(CountOccurrences(log, kCorrupt), 1);
    EXPECT_NE(log.find("The file 'MemoryStream' is corrupted! Remove it and launch quarn again!"), std::string::npos);
}

TEST(CachedReader, RangeClipsEveryBlockNotOnlyTheFirst)
{
    // A range ending inside a later block must not let the fast path read past it.
    dynamic_array<uint8_t> data = Sequence(1024);
    MemoryCacheReader cacher(data);
    CachedReader reader;
    reader.InitRead(cacher, 0, 300);
    reader.SetPosition(296);
    uint32_t v;
    reader.Read(v);
    EXPECT_FALSE(reader.IsOutOfBounds());
    std::string log = CaptureLogOf([&] { reader.Read(v); });
    EXPECT_TRUE(reader.IsOutOfBounds());
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(CountOccurrences(log, kCorrupt), 1);
}

TEST(CachedReader, ReadBeforeRangeStartIsRejected)
{
    dynamic_array<uint8_t> data = Sequence(512);
    MemoryCacheReader cacher(data);
    CachedReader reader;
    reader.InitRead(cacher, 100, 50);
    EXPECT_EQ(reader.ReadAt<uint8_t>(100), data[100]);
    CaptureLogOf([&] { EXPECT_EQ(reader.ReadAt<uint8_t>(99), 0); });
    EXPECT_TRUE(reader.IsOutOfBounds());
}

TEST(CachedReader, ShortBlockCountsAsOutOfBounds)
{
    dynamic_array<uint8_t> data = Sequence(600);
    ShortBlockCacher cacher(data);
    CachedReader reader;
    reader.InitRead(cacher, 0, data.size());
    std::string log = CaptureLogOf([&] {
        uint8_t b = 0xFF;
        reader.SetPosition(256);
        reader.Read(b);
        EXPECT_EQ(b, 0);
    });
    EXPECT_TRUE(reader.IsOutOfBounds());
    EXPECT_EQ(CountOccurrences(log, kCorrupt), 1);
}

TEST(CachedReader, Align4AndSkip)
{
    dynamic_array<uint8_t> data = Sequence(600);
    MemoryCacheReader cacher(data);
    CachedReader reader;
    reader.InitRead(cacher, 0, data.size());
    const size_t cases[][2] = {{5, 8}, {8, 8}, {255, 256}, {253, 256}};
    for (const auto& c : cases)
    {
        reader.SetPosition(c[0]);
        reader.Align4();
        EXPECT_EQ(reader.GetPosition(), c[1]) << c[0];
    }
    reader.SetPosition(250);
    reader.Skip(300);
    EXPECT_EQ(reader.GetPosition(), 550u);
    EXPECT_EQ(reader.ReadAt<uint8_t>(550), data[550]);
}

TEST(CachedReader, ReadDirectUsesWholeBlocksDirectly)
{
    dynamic_array<uint8_t> data = Sequence(2048);
    RecordingCacher cacher(data);
    CachedReader reader;
    reader.InitRead(cacher, 0, data.size());
    reader.SetPosition(100);
    dynamic_array<uint8_t> out(1000, kMemTempAlloc);
    reader.ReadDirect(out.data(), 1000);
    ASSERT_EQ(cacher.calls.size(), 1u);
    EXPECT_EQ(cacher.calls[0].first, 256u);
    EXPECT_EQ(cacher.calls[0].second, 768u);
    EXPECT_EQ(reader.GetPosition(), 1100u);
    EXPECT_EQ(memcmp(out.data(), data.data() + 100, 1000), 0);
}

TEST(CacheReaders, MemoryReaderBlocks)
{
    dynamic_array<uint8_t> data = Sequence(300);
    MemoryCacheReader cacher(data);
    uint8_t* start;
    uint8_t* end;
    cacher.LockCacheBlock(1, &start, &end);
    EXPECT_EQ(start, data.data() + 256);
    EXPECT_EQ(end - start, 44);
    cacher.LockCacheBlock(2, &start, &end);
    EXPECT_EQ(start, nullptr);
    EXPECT_EQ(cacher.GetLockCount(), 2);
    EXPECT_EQ(cacher.GetAddressOfMemory(), data.data());
}

TEST(CacheReaders, BlockListDirectReadAcrossThreeBlocks)
{
    dynamic_array<uint8_t> data = Sequence(48);
    uint8_t* blocks[3] = {data.data(), data.data() + 16, data.data() + 32};
    // Separate copies so that a wrong block index shows.
    uint8_t copies[3][16];
    for (int b = 0; b < 3; ++b)
    {
        memcpy(copies[b], blocks[b], 16);
        blocks[b] = copies[b];
    }
    MemoryCacherReadBlocks cacher(blocks, 48, 16);
    uint8_t out[30];
    cacher.DirectRead(out, 10, 30);
    EXPECT_EQ(memcmp(out, data.data() + 10, 30), 0);

    // And a stream over it crossing blocks.
    CachedReader reader;
    reader.InitRead(cacher, 0, 48);
    reader.SetPosition(14);
    uint32_t v;
    reader.Read(v);
    uint32_t expected;
    memcpy(&expected, data.data() + 14, 4);
    EXPECT_EQ(v, expected);
}

TEST(CacheWriters, MemoryWriterGrowsAndTruncates)
{
    dynamic_array<uint8_t> data;
    MemoryCacheWriter cacher(data);
    uint8_t* start;
    uint8_t* end;
    cacher.LockCacheBlock(3, &start, &end);
    EXPECT_EQ(data.size(), 1024u);
    EXPECT_EQ(end - start, 256);
    cacher.UnlockCacheBlock(3);
    EXPECT_TRUE(cacher.CompleteWriting(700));
    EXPECT_EQ(data.size(), 700u);
    EXPECT_EQ(data.capacity(), 700u);
}

TEST(CacheWriters, GetAddressOfMemoryUnsupportedLogs)
{
    dynamic_array<uint8_t> data;
    MemoryCacheWriter cacher(data);
    void* p = reinterpret_cast<void*>(1);
    std::string log = CaptureLogOf([&] { p = cacher.GetAddressOfMemory(); });
    EXPECT_EQ(p, nullptr);
    EXPECT_NE(log.find("GetAddressOfMemory called on CacheWriterBase which does not support it"), std::string::npos);
}

TEST(CachedWriter, WriteEndingAtBlockEndMovesToNextBlock)
{
    dynamic_array<uint8_t> data;
    MemoryCacheWriter cacher(data);
    CachedWriter writer;
    writer.InitWrite(cacher);
    writer.SetPosition(252);
    uint32_t v = 0x11223344;
    writer.Write(v);
    EXPECT_EQ(writer.GetPosition(), 256u);
    // The next block is locked, so a further write lands at 256 directly.
    uint8_t b = 0x55;
    writer.Write(b);
    EXPECT_EQ(writer.GetPosition(), 257u);
    // A write spanning a block boundary is split.
    writer.SetPosition(510);
    uint32_t w = 0xA1B2C3D4;
    writer.Write(w);
    // Large writes span many blocks.
    dynamic_array<uint8_t> big = Sequence(1000);
    writer.WriteLarge(big.data(), big.size());
    writer.Align4();
    EXPECT_EQ(writer.GetPosition(), 1516u);
    EXPECT_TRUE(writer.CompleteWriting());
    ASSERT_EQ(data.size(), 1516u);
    uint32_t r;
    memcpy(&r, data.data() + 252, 4);
    EXPECT_EQ(r, v);
    EXPECT_EQ(data[256], 0x55);
    memcpy(&r, data.data() + 510, 4);
    EXPECT_EQ(r, w);
    EXPECT_EQ(memcmp(data.data() + 514, big.data(), 1000), 0);
    EXPECT_EQ(data[1514], 0);
    EXPECT_EQ(cacher.GetLockCount(), 0);
}

TEST(CachedWriter, BlockListWriterFeedsBlockListReader)
{
    BlockMemoryCacheWriter cacher(kMemTempAlloc, 64);
    CachedWriter writer;
    writer.InitWrite(cacher);
    for (uint32_t i = 0; i < 100; ++i)
        writer.Write(i);
    ASSERT_TRUE(writer.CompleteWriting());
    EXPECT_EQ(cacher.GetFileLength(), 400u);
    MemoryCacherReadBlocks reader(cacher.GetBlocks(), cacher.GetFileLength(), 64);
    CachedReader stream;
    stream.InitRead(reader, 0, 400);
    for (uint32_t i = 0; i < 100; ++i)
    {
        uint32_t v;
        stream.Read(v);
        ASSERT_EQ(v, i);
    }
    EXPECT_EQ(stream.End(), 400u);
    EXPECT_FALSE(stream.IsOutOfBounds());
}
