#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include "engine/core/containers/LabeledAllocation.h"
#include "engine/core/containers/LabeledByteBuffer.h"

TEST(LabeledByteBuffer, CopyOwnsSourceCapacityAndCopiesOnlyBytesInUse)
{
    LabeledByteBuffer src(kMemDefault);
    src.Reserve(256);
    src.Resize(10);
    memset(src.data, 0xAB, 256);
    src.userData = 0x1122334455667788ull;

    LabeledByteBuffer copy(src);
    EXPECT_NE(copy.data, src.data);
    EXPECT_EQ(copy.label, kMemDefault);
    EXPECT_EQ(copy.capacity, 256u);
    EXPECT_EQ(copy.size, 10u);
    EXPECT_EQ(copy.userData, 0x1122334455667788ull);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.data) % 64, 0u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(copy.data[i], 0xAB);
    // The whole capacity is usable: writing past size stays inside the block (ASan checks).
    memset(copy.data, 0, 256);

    LabeledByteBuffer empty;
    LabeledByteBuffer emptyCopy(empty);
    EXPECT_EQ(emptyCopy.data, nullptr);
}

TEST(LabeledByteBuffer, AssignmentAndRelease)
{
    LabeledByteBuffer a(kMemDefault);
    a.Resize(5);
    memcpy(a.data, "abcde", 5);
    LabeledByteBuffer b;
    b = a;
    EXPECT_EQ(memcmp(b.data, "abcde", 5), 0);
    EXPECT_EQ(b.label, kMemDefault);
    b.Release();
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.capacity, 0u);
    LabeledByteBuffer c(std::move(a));
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(memcmp(c.data, "abcde", 5), 0);
}

TEST(LabeledAllocation, FreesUnderItsLabel)
{
    LabeledAllocation a(AllocateMemory(32, 16, kMemDefault, 0, __FILE__, __LINE__), kMemDefault);
    EXPECT_NE(a.ptr, nullptr);
    LabeledAllocation b(std::move(a));
    EXPECT_EQ(a.ptr, nullptr);
    EXPECT_NE(b.ptr, nullptr); // freed once at scope end (ASan reports a double free)
}

#include "engine/core/containers/WeakPtrSharedData.h"

namespace
{
struct TargetBlock : WeakPtrSharedData
{
    static int destroyed;
    explicit TargetBlock(MemLabelId label) : WeakPtrSharedData(label) {}
    ~TargetBlock() override { ++destroyed; }
    void* target = nullptr;
};
int TargetBlock::destroyed = 0;
} // namespace

TEST(WeakPtrSharedData, LastReleaseDestroysTheDerivedBlock)
{
    TargetBlock::destroyed = 0;
    TargetBlock* block = QUARN_NEW(TargetBlock, kMemDefault)(kMemDefault);
    EXPECT_EQ(block->GetRefCount(), 1);
    EXPECT_EQ(block->GetMemoryLabel(), kMemDefault);
    block->AddRef();
    block->Release();
    EXPECT_EQ(TargetBlock::destroyed, 0);
    block->Release();
    EXPECT_EQ(TargetBlock::destroyed, 1);
}
