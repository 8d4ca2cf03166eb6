// What the containers ask of the allocator behind their label: sizes, alignments, frees.
#include <gtest/gtest.h>
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/InternedString.h"
#include "engine/core/containers/LabeledByteBuffer.h"
#include "engine/core/containers/String.h"
#include "tests/engine/core/containers/RecordingAllocator.h"

TEST(ContainerAllocations, StringAllocatesLengthPlusOneUnderItsLabel)
{
    ScopedRecordingLabel rec;
    ASSERT_GE(rec.label, kMemFirstCustomLabel);
    {
        core::string inl("abcdefghijklmno", rec.label);
        EXPECT_TRUE(rec.allocator.requests.empty()); // 15 characters never allocate
        core::string heap("abcdefghijklmnop", rec.label);
        ASSERT_EQ(rec.allocator.requests.size(), 1u);
        EXPECT_EQ(rec.allocator.requests[0].size, 17u);
        EXPECT_EQ(rec.allocator.requests[0].alignment, 16u);
        char external[] = "borrowed characters, not ours";
        core::string borrowed(rec.label);
        borrowed.assign_external(external);
        EXPECT_EQ(rec.allocator.requests.size(), 1u);
    }
    EXPECT_EQ(rec.allocator.frees, 1); // the borrowed text was not freed
    EXPECT_TRUE(rec.allocator.live.empty());
}

TEST(ContainerAllocations, ArrayGrowthRequests)
{
    ScopedRecordingLabel rec;
    {
        dynamic_array<int> a(rec.label);
        for (int i = 0; i < 5; ++i)
            a.push_back(i);
        const auto& r = rec.allocator.requests;
        ASSERT_EQ(r.size(), 4u);
        EXPECT_FALSE(r[0].reallocation);
        EXPECT_EQ(r[0].size, 1 * sizeof(int));
        EXPECT_TRUE(r[1].reallocation);
        EXPECT_EQ(r[1].size, 2 * sizeof(int));
        EXPECT_EQ(r[2].size, 4 * sizeof(int));
        EXPECT_EQ(r[3].size, 8 * sizeof(int));
        dynamic_array<double, 16> aligned(rec.label);
        aligned.reserve(3);
        EXPECT_EQ(r.back().size, 3 * sizeof(double));
        EXPECT_EQ(r.back().alignment, 16u);
    }
    EXPECT_TRUE(rec.allocator.live.empty());
}

TEST(ContainerAllocations, ByteBufferCopyAndInternedBlocks)
{
    ScopedRecordingLabel rec;
    {
        LabeledByteBuffer src(rec.label);
        src.Reserve(1000);
        src.Resize(10);
        rec.allocator.requests.clear();
        LabeledByteBuffer copy(src);
        ASSERT_EQ(rec.allocator.requests.size(), 1u);
        EXPECT_EQ(rec.allocator.requests[0].size, 1000u);
        EXPECT_EQ(rec.allocator.requests[0].alignment, 64u);

        rec.allocator.requests.clear();
        InternedString name("m_SomeField", rec.label); // not a common string
        ASSERT_EQ(rec.allocator.requests.size(), 1u);
        EXPECT_EQ(rec.allocator.requests[0].size, strlen("m_SomeField") + 9);
    }
    EXPECT_TRUE(rec.allocator.live.empty());
}
