#include <gtest/gtest.h>
#include "engine/object/serialize/BlobWriteTransfer.h"

namespace
{
int64_t Read64(const dynamic_array<uint8_t>& b, size_t at)
{
    int64_t v;
    memcpy(&v, b.data() + at, 8);
    return v;
}
int32_t Read32(const dynamic_array<uint8_t>& b, size_t at)
{
    int32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
}
} // namespace

TEST(BlobWriteTransfer, PushAlignsAndZeroFills)
{
    dynamic_array<uint8_t> blob;
    blob.resize_initialized(20, 0xAA);
    BlobWriteTransfer transfer(blob, 0, -2);
    transfer.Push(12, nullptr, 16);
    EXPECT_EQ(blob.size(), 44u);
    for (size_t i = 20; i < 44; ++i)
        EXPECT_EQ(blob[i], 0) << i;
    uint16_t a = 0x1234;
    uint32_t b = 0xCAFEBABE;
    transfer.Transfer(a, "a");
    transfer.Transfer(b, "b"); // aligned up to 36
    EXPECT_EQ(blob[32], 0x34);
    EXPECT_EQ(uint32_t(Read32(blob, 36)), 0xCAFEBABEu);
}

TEST(BlobWriteTransfer, OffsetsByWidthAndByteOrder)
{
    struct Case
    {
        int32_t platform;
        uint32_t options;
        int width;
        bool swapped;
    } cases[] = {{-2, 0, 8, false}, {5, 0, 4, false}, {19, 0, 8, false}, {-2, kSwapEndianess, 8, true},
                 {7, kSwapEndianess, 4, true}};
    for (const Case& c : cases)
    {
        dynamic_array<uint8_t> blob;
        blob.resize_initialized(40, 0);
        BlobWriteTransfer transfer(blob, c.options, c.platform);
        transfer.Push(8, nullptr, 8);
        BlobOffsetRecord record;
        transfer.WriteOffset(true, &record, 8);
        EXPECT_EQ(record.fieldPosition, 40u);
        EXPECT_EQ(record.target, 48u);
        EXPECT_EQ(record.blobSize, 48u);
        int64_t expected = 8;
        if (c.width == 8)
            EXPECT_EQ(Read64(blob, 40), c.swapped ? int64_t(__builtin_bswap64(8)) : expected) << c.platform;
        else
            EXPECT_EQ(Read32(blob, 40), c.swapped ? int32_t(__builtin_bswap32(8)) : 8) << c.platform;
        // The pointee of an offset with a target is the next value written.
        uint32_t value = 77;
        transfer.Transfer(value, "value");
        EXPECT_EQ(blob.size(), 52u);
    }
}

TEST(BlobWriteTransfer, OffsetWithoutTargetAndFoldedDuplicates)
{
    dynamic_array<uint8_t> blob;
    BlobWriteTransfer transfer(blob, 0, -2);
    transfer.SetReduceCopy(true);
    transfer.Push(24, nullptr, 8); // three offset fields
    BlobOffsetRecord none;
    transfer.WriteOffset(false, &none, 8);
    EXPECT_EQ(Read64(blob, 0), 0);
    EXPECT_EQ(none.fieldPosition, BlobOffsetRecord::kNoTarget);
    EXPECT_EQ(none.target, 0xfffffu);
    EXPECT_EQ(none.blobSize, 0xfffffu);

    auto writeArray = [&](BlobOffsetRecord& record) {
        transfer.WriteOffset(true, &record, 4);
        transfer.Push(12, nullptr, 4);
        for (uint32_t v : {5u, 6u, 7u})
            transfer.Transfer(v, "v");
        transfer.Pop();
    };
    BlobOffsetRecord first, second;
    writeArray(first);
    transfer.ReduceCopy(first, 4); // nothing earlier matches
    size_t sizeAfterFirst = blob.size();
    EXPECT_EQ(sizeAfterFirst, 36u);
    writeArray(second);
    transfer.ReduceCopy(second, 4);
    EXPECT_EQ(blob.size(), sizeAfterFirst);
    // Both offsets reach the same array.
    EXPECT_EQ(int64_t(first.fieldPosition) + Read64(blob, first.fieldPosition), 24);
    EXPECT_EQ(int64_t(second.fieldPosition) + Read64(blob, second.fieldPosition), 24);
}
