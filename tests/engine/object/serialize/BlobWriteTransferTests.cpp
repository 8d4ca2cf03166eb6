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

namespace BlobWriteTransferLayoutTests
{
// A 16-aligned record whose last field ends short of its size, nested between two ints.
struct alignas(16) Slot
{
    int32_t value = 0;
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value, "value");
    }
};

struct Outer
{
    int32_t first = 0;
    Slot slot;
    int32_t last = 0;
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(slot, "slot");
        transfer.Transfer(last, "last");
    }
};

TEST(BlobWriteTransfer, NestedRecordsKeepTheirMemoryPlaces)
{
    Outer outer;
    outer.first = 1;
    outer.slot.value = 2;
    outer.last = 3;
    dynamic_array<uint8_t> blob;
    BlobWriteTransfer transfer(blob, 0, -2);
    transfer.Push(sizeof(Outer), &outer, alignof(Outer));
    outer.Transfer(transfer);
    transfer.Pop();
    ASSERT_EQ(blob.size(), sizeof(Outer));
    EXPECT_EQ(Read32(blob, offsetof(Outer, first)), 1);
    EXPECT_EQ(Read32(blob, offsetof(Outer, slot)), 2);
    EXPECT_EQ(Read32(blob, offsetof(Outer, last)), 3);

    // AlignTo moves the cursor of the open block only.
    dynamic_array<uint8_t> other;
    BlobWriteTransfer fields(other, 0, -2);
    fields.Push(32, nullptr, 16);
    uint32_t a = 7, b = 9;
    fields.Transfer(a, "a");
    fields.AlignTo(16);
    fields.Transfer(b, "b");
    fields.Pop();
    EXPECT_EQ(Read32(other, 0), 7);
    EXPECT_EQ(Read32(other, 16), 9);
}
} // namespace BlobWriteTransferLayoutTests
