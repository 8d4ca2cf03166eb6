#include <gtest/gtest.h>
#include "tests/engine/animation/kinemo/KinemoTestSupport.h"

namespace StaticVectorTests
{
using kinemotest::CountingAllocator;

// A record with a capacity-N vector followed by a marker, so the stream position after the
// vector can be checked.
template <size_t N>
struct Bones
{
    int32_t m_Bones[N];
    int32_t m_After = 0;
    Bones()
    {
        for (size_t i = 0; i < N; ++i)
            m_Bones[i] = -1;
    }
    static const char* GetTypeString() { return "Bones"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        kinemo::TransferStaticVector(transfer, m_Bones, "m_Bones");
        TRANSFER(m_After);
    }
};

template <size_t N>
Bones<N> Numbered()
{
    Bones<N> b;
    for (size_t i = 0; i < N; ++i)
        b.m_Bones[i] = int32_t(10 + i);
    b.m_After = 77;
    return b;
}

TEST(StaticVector, WriterStoresTheCapacity)
{
    CountingAllocator allocator;
    Bones<3> b = Numbered<3>();
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(b, allocator);
    ASSERT_EQ(bytes.size(), 4u + 12 + 4);
    EXPECT_EQ(kinemotest::ReadU32(bytes, 0), 3u);
    TypeTree tree;
    kinemotest::BuildRecordTree(b, tree);
    EXPECT_STREQ(tree.Root().Children().Type(), "staticvector");
    EXPECT_STREQ(tree.Root().Children().Children().Type(), "Array");
}

TEST(StaticVector, LongerStoredVectorIsClampedAndSkipped)
{
    CountingAllocator allocator;
    Bones<5> stored = Numbered<5>();
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(stored, allocator);
    dynamic_array<uint8_t> swappedBytes = WriteValue<SwappedBinaryWriteTransfer>(stored);
    TypeTree tree;
    kinemotest::BuildRecordTree(stored, tree);
    Bones<3> a, b, c;
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, a, allocator));
    ASSERT_TRUE(kinemotest::ReadRecord<SwappedBinaryReadTransfer>(swappedBytes, b, allocator));
    ASSERT_TRUE(kinemotest::ReadRecordWithTree(tree, bytes, c, allocator));
    for (Bones<3>* r : {&a, &b, &c})
    {
        EXPECT_EQ(r->m_Bones[0], 10);
        EXPECT_EQ(r->m_Bones[2], 12);
        EXPECT_EQ(r->m_After, 77);
    }
}

TEST(StaticVector, ShorterStoredVectorKeepsDefaults)
{
    CountingAllocator allocator;
    Bones<2> stored = Numbered<2>();
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(stored, allocator);
    TypeTree tree;
    kinemotest::BuildRecordTree(stored, tree);
    Bones<4> a, c;
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, a, allocator));
    ASSERT_TRUE(kinemotest::ReadRecordWithTree(tree, bytes, c, allocator));
    for (Bones<4>* r : {&a, &c})
    {
        EXPECT_EQ(r->m_Bones[1], 11);
        EXPECT_EQ(r->m_Bones[2], -1);
        EXPECT_EQ(r->m_Bones[3], -1);
        EXPECT_EQ(r->m_After, 77);
    }
    // A count the data cannot hold reads nothing.
    uint32_t huge = 0x40000000;
    memcpy(bytes.data(), &huge, 4);
    Bones<4> damaged;
    EXPECT_FALSE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, damaged, allocator));
    EXPECT_EQ(damaged.m_Bones[0], -1);
}

} // namespace StaticVectorTests
