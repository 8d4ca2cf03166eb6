#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include "engine/files/FileSystem.h"
#include "engine/object/serialize/FileCacherRead.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"

namespace
{
class FileCacherReadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quarn_serialize_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        CreateFileSystem();
        CreateAsyncReadManager();
    }
    void TearDown() override
    {
        DestroyAsyncReadManager();
        DestroyFileSystem();
        unlink(m_Path.c_str());
        rmdir(m_Dir.c_str());
    }
    std::string WriteData(size_t size)
    {
        m_Path = m_Dir + "/data.bin";
        FILE* f = fopen(m_Path.c_str(), "wb");
        for (size_t i = 0; i < size; ++i)
            fputc(int((i * 13 + 5) & 0xFF), f);
        fclose(f);
        return m_Path;
    }
    std::string m_Dir;
    std::string m_Path;
};

uint8_t Expected(size_t i)
{
    return uint8_t((i * 13 + 5) & 0xFF);
}
} // namespace

TEST_F(FileCacherReadTest, StreamsAcrossBlocksWithReadAhead)
{
    std::string path = WriteData(1000);
    FileCacherRead cacher(kMemTempAlloc, core::string(path.c_str()), 256, true);
    EXPECT_EQ(cacher.GetFileLength(), 1000u);
    CachedReader reader;
    reader.InitRead(cacher, 0, 1000);
    // Block 0 is locked and block 1 is already on its way into the other slot.
    EXPECT_EQ(cacher.GetSlotBlock(0) + cacher.GetSlotBlock(1), 1);
    for (size_t i = 0; i < 1000; ++i)
    {
        uint8_t b;
        reader.Read(b);
        ASSERT_EQ(b, Expected(i)) << i;
    }
    dynamic_array<uint8_t> bulk(900, kMemTempAlloc);
    reader.SetPosition(50);
    reader.ReadDirect(bulk.data(), 900);
    for (size_t i = 0; i < 900; ++i)
        ASSERT_EQ(bulk[i], Expected(50 + i)) << i;
    EXPECT_FALSE(reader.IsOutOfBounds());
    reader.End();
}

// A block that neither slot holds is read together with the next one; the next lock is then
// served from the other slot without a read, and the last block has no successor to read.
TEST_F(FileCacherReadTest, MissReadsTheNextBlockIntoTheOtherSlot)
{
    std::string path = WriteData(1000);
    FileCacherRead cacher(kMemTempAlloc, core::string(path.c_str()), 256, true);
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    cacher.LockCacheBlock(2, &start, &end);
    EXPECT_EQ(start[0], Expected(512));
    cacher.UnlockCacheBlock(2);
    int other = cacher.GetSlotBlock(0) == 2 ? 1 : 0;
    EXPECT_EQ(cacher.GetSlotBlock(other), 3);
    cacher.LockCacheBlock(3, &start, &end);
    EXPECT_EQ(end - start, 1000 - 768);
    EXPECT_EQ(start[0], Expected(768));
    cacher.UnlockCacheBlock(3);
    EXPECT_EQ(cacher.GetSlotBlock(1 - other), 2);
    cacher.LockCacheBlock(0, &start, &end);
    EXPECT_EQ(cacher.GetSlotBlock(0) + cacher.GetSlotBlock(1), 1);
    cacher.UnlockCacheBlock(0);
}

TEST_F(FileCacherReadTest, MissingFileReadsAsOutOfBounds)
{
    m_Path = m_Dir + "/none.bin";
    FileCacherRead cacher(kMemTempAlloc, core::string(m_Path.c_str()), 256, false);
    EXPECT_EQ(cacher.GetFileLength(), 0u);
    CachedReader reader;
    std::string log = CaptureLogOf([&] {
        reader.InitRead(cacher, 0, 16);
        uint32_t v = 1;
        reader.Read(v);
        EXPECT_EQ(v, 0u);
    });
    EXPECT_TRUE(reader.IsOutOfBounds());
    EXPECT_EQ(CountOccurrences(log, "[Position out of bounds!]"), 1);
    void* p = reinterpret_cast<void*>(1);
    log = CaptureLogOf([&] { p = cacher.GetAddressOfMemory(); });
    EXPECT_EQ(p, nullptr);
    EXPECT_NE(log.find("GetAddressOfMemory called on CacheReaderBase which does not support it"), std::string::npos);
}

// With sequential read-ahead on, a walk from the front is served from the window (the block
// buffers stay unused), the short last block ends at the file's end, a jump back goes through
// the buffers, and switching it off keeps a window block that is still locked readable.
TEST_F(FileCacherReadTest, SequentialReadAheadServesWalksFromItsWindow)
{
    std::string path = WriteData(2500);
    FileCacherRead cacher(kMemTempAlloc, core::string(path.c_str()), 256, true);
    cacher.SetSequentialReadAhead(1000); // three whole blocks
    CachedReader reader;
    reader.InitRead(cacher, 0, 2500);
    dynamic_array<uint8_t> all(2500, kMemTempAlloc);
    reader.Read(all.data(), 2500);
    EXPECT_FALSE(reader.IsOutOfBounds());
    reader.End();
    for (size_t i = 0; i < 2500; ++i)
        ASSERT_EQ(all[i], Expected(i)) << i;
    EXPECT_EQ(cacher.GetSlotBlock(0), -1);
    EXPECT_EQ(cacher.GetSlotBlock(1), -1);

    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    cacher.LockCacheBlock(9, &start, &end);
    EXPECT_EQ(end - start, 2500 - 9 * 256);
    EXPECT_EQ(start[0], Expected(9 * 256));
    cacher.UnlockCacheBlock(9);
    cacher.LockCacheBlock(2, &start, &end);
    EXPECT_EQ(start[0], Expected(512));
    EXPECT_EQ(end - start, 256);
    EXPECT_EQ(cacher.GetSlotBlock(0) + cacher.GetSlotBlock(1), 2 + 3);
    cacher.UnlockCacheBlock(2);

    // Block 3 came into the buffers with 2; 4 follows the last one lent and fills the window.
    cacher.LockCacheBlock(3, &start, &end);
    cacher.UnlockCacheBlock(3);
    cacher.LockCacheBlock(4, &start, &end);
    EXPECT_EQ(cacher.GetSlotBlock(0) + cacher.GetSlotBlock(1), 2 + 3);
    cacher.SetSequentialReadAhead(0);
    EXPECT_EQ(start[0], Expected(4 * 256));
    EXPECT_EQ(start[255], Expected(4 * 256 + 255));
    cacher.UnlockCacheBlock(4);
}

// While a window is used the next one is read on the read thread. Walks that go on, jump
// back, start again and stop while a read is still on its way all see the file's bytes, and
// the cacher can go away with a read in flight.
TEST_F(FileCacherReadTest, WindowAheadFollowsWalksAndJumps)
{
    // Blocks of 200 bytes: the file's byte pattern repeats every 256, so each block differs.
    const size_t kSize = 10000;
    const size_t kBlock = 200;
    std::string path = WriteData(kSize);
    auto walk = [kBlock](FileCacherRead& cacher, int32_t first, int32_t last) {
        for (int32_t block = first; block <= last; ++block)
        {
            uint8_t* start = nullptr;
            uint8_t* end = nullptr;
            cacher.LockCacheBlock(block, &start, &end);
            const size_t offset = size_t(block) * kBlock;
            ASSERT_EQ(size_t(end - start), std::min(kBlock, kSize - offset)) << block;
            for (size_t i = 0; i < size_t(end - start); ++i)
                ASSERT_EQ(start[i], Expected(offset + i)) << block << " " << i;
            cacher.UnlockCacheBlock(block);
        }
    };
    {
        FileCacherRead cacher(kMemTempAlloc, core::string(path.c_str()), kBlock, true);
        cacher.SetSequentialReadAhead(4 * kBlock); // four blocks a window
        walk(cacher, 0, 9);
        walk(cacher, 2, 2);   // a jump back: the buffers
        walk(cacher, 3, 49);  // on from there, through to the last block
        walk(cacher, 12, 13); // another jump; the walk from 13 waits for nothing stale
        walk(cacher, 14, 17);
    }
    {
        // Gone right after a window was taken, with the next one requested.
        FileCacherRead cacher(kMemTempAlloc, core::string(path.c_str()), kBlock, true);
        cacher.SetSequentialReadAhead(4 * kBlock);
        walk(cacher, 0, 4);
    }
    {
        // Read-ahead switched off and on again between windows.
        FileCacherRead cacher(kMemTempAlloc, core::string(path.c_str()), kBlock, true);
        cacher.SetSequentialReadAhead(4 * kBlock);
        walk(cacher, 0, 5);
        cacher.SetSequentialReadAhead(0);
        walk(cacher, 6, 7);
        cacher.SetSequentialReadAhead(8 * kBlock);
        walk(cacher, 8, 49);
    }
}

// Readers that follow each other in one block share the block the cacher holds; a range that
// starts there but crosses into the next block, or ends at the file's end, reads correctly; and
// a range that starts in the held block but reaches past the file or past its own end is still
// refused. The same walk with and without the sequential window.
TEST_F(FileCacherReadTest, HeldBlockServesFollowingRangesAndKeepsTheirBounds)
{
    std::string path = WriteData(1000);
    for (size_t window : {size_t(0), size_t(1024)})
    {
        SCOPED_TRACE(window);
        FileCacherRead cacher(kMemTempAlloc, core::string(path.c_str()), 256, true);
        cacher.SetSequentialReadAhead(window);
        struct Range
        {
            size_t offset, size;
        };
        // In block 0 twice, across blocks 0 and 1, in block 1, across 1, 2 and 3 to the end.
        const Range ranges[] = {{10, 50}, {60, 100}, {200, 100}, {300, 20}, {320, 680}, {1000, 0}};
        for (const Range& r : ranges)
        {
            CachedReader reader;
            reader.InitRead(cacher, r.offset, r.size);
            dynamic_array<uint8_t> got(r.size, kMemTempAlloc);
            for (size_t i = 0; i < r.size; ++i)
                reader.Read(got[i]);
            EXPECT_FALSE(reader.IsOutOfBounds()) << r.offset;
            EXPECT_EQ(reader.End(), r.offset + r.size);
            for (size_t i = 0; i < r.size; ++i)
                ASSERT_EQ(got[i], Expected(r.offset + i)) << r.offset << "+" << i;
        }
        // Block 3 (768..1000) is held now. Each range yields its readable bytes, then zeros.
        struct Bad
        {
            size_t offset, size, readable;
        };
        const Bad bad[] = {
            {900, 200, 100},        // the range passes the file's end
            {1010, 0, 0},           // starts past the file's end, inside the held block's span
            {800, SIZE_MAX - 10, 0}, // the range end wraps around
            {780, 8, 8},            // reading past the range's own end
        };
        for (const Bad& b : bad)
        {
            CachedReader reader;
            std::string log = CaptureLogOf([&] {
                reader.InitRead(cacher, b.offset, b.size);
                for (size_t i = 0; i < b.readable + 4; ++i)
                {
                    uint8_t v = 0xAA;
                    reader.Read(v);
                    ASSERT_EQ(v, i < b.readable ? Expected(b.offset + i) : 0) << b.offset << "+" << i;
                }
                reader.End();
            });
            EXPECT_TRUE(reader.IsOutOfBounds()) << b.offset;
            EXPECT_EQ(CountOccurrences(log, "[Position out of bounds!]"), 1) << b.offset;
        }
        // Nothing is left locked: switching the window off and on again works, and a block
        // outside the window comes through the buffers intact.
        cacher.SetSequentialReadAhead(0);
        uint8_t* start = nullptr;
        uint8_t* end = nullptr;
        cacher.LockCacheBlock(1, &start, &end);
        ASSERT_EQ(end - start, 256);
        EXPECT_EQ(start[0], Expected(256));
        cacher.UnlockCacheBlock(1);
    }
}

// A buffer a reader still has locked is not refilled for another block while the other buffer
// is free.
TEST_F(FileCacherReadTest, LockedBufferIsNotReusedForAnotherBlock)
{
    std::string path = WriteData(2000);
    FileCacherRead cacher(kMemTempAlloc, core::string(path.c_str()), 256, false);
    CachedReader first;
    first.InitRead(cacher, 2 * 256 + 10, 100);
    for (int block : {0, 5, 7})
    {
        CachedReader other;
        other.InitRead(cacher, size_t(block) * 256, 4);
        uint32_t v;
        other.Read(v);
        EXPECT_EQ(v & 0xFF, Expected(size_t(block) * 256));
        other.End();
    }
    for (size_t i = 0; i < 100; ++i)
    {
        uint8_t b;
        first.Read(b);
        ASSERT_EQ(b, Expected(2 * 256 + 10 + i)) << i;
    }
    EXPECT_EQ(first.End(), 2 * 256 + 110u);
}
