#include <gtest/gtest.h>
#include <cstring>
#include <thread>
#include <vector>
#include "engine/core/containers/InternedString.h"

namespace
{
class CommonStrings : public ::testing::Test
{
protected:
    void SetUp() override { CommonStringPool::Create(); }
    void TearDown() override { CommonStringPool::Destroy(); }
};

size_t OffsetOf(const char* common)
{
    return static_cast<size_t>(common - kCommonStringTable);
}
} // namespace

TEST_F(CommonStrings, TableLayoutAndPool)
{
    CommonStringPool* pool = CommonStringPool::Get();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(OffsetOf(pool->Find("AABB")), 0u);
    EXPECT_EQ(OffsetOf(pool->Find("Array")), 49u);
    EXPECT_EQ(OffsetOf(pool->Find("Base")), 55u);
    EXPECT_STREQ(pool->Find("int"), "int");
    EXPECT_STREQ(pool->Find("Type*"), "Type*");
    EXPECT_STREQ(pool->Find("Generic Managed"), "Generic Managed");
    // The last byte is the empty string, and it is in the pool too.
    EXPECT_EQ(OffsetOf(pool->Find("")), kCommonStringTableSize - 1);
    EXPECT_EQ(pool->Find("m_Speed"), nullptr);
    EXPECT_EQ(pool->Find("Transfor"), nullptr);
    EXPECT_EQ(pool->Find(nullptr), nullptr);

    // An address inside the table comes back unchanged, even mid-name.
    const char* inside = kCommonStringTable + 2;
    EXPECT_EQ(pool->Find(inside), inside);

    size_t names = 0;
    for (int b = 0; b < CommonStringPool::kBucketCount; ++b)
    {
        const auto& bucket = pool->GetBucket(b);
        EXPECT_EQ(bucket.capacity(), bucket.size()); // shrunk to fit
        for (const auto& e : bucket)
        {
            EXPECT_EQ(e.hash % CommonStringPool::kBucketCount, static_cast<uint32_t>(b));
            ++names;
        }
    }
    EXPECT_EQ(names, 102u); // 101 names and the final empty string
    EXPECT_EQ(CommonStringPool::Hash(""), 0x811C9DC5u);
    EXPECT_EQ(CommonStringPool::Hash("a"), 0xE40C292Cu); // FNV-1a reference value
}

TEST(CommonStringPoolLifetime, GetIsNullOutsideItsSpan)
{
    CommonStringPool::Destroy();
    EXPECT_EQ(CommonStringPool::Get(), nullptr);
    // Without the pool only table addresses are recognised.
    InternedString s("Transform", kMemString);
    EXPECT_TRUE(s.owns_data());
    CommonStringPool::Create();
    EXPECT_NE(CommonStringPool::Get(), nullptr);
    CommonStringPool::Destroy();
}

TEST_F(CommonStrings, CommonNamesCostNothingOthersShareOneBlock)
{
    InternedString common("Transform", kMemDefault);
    EXPECT_TRUE(common.is_common());
    EXPECT_EQ(common.ref_count(), 0);
    EXPECT_STREQ(common.c_str(), "Transform");

    InternedString a("m_Speed", kMemDefault);
    EXPECT_TRUE(a.owns_data());
    EXPECT_EQ(a.ref_count(), 1);
    {
        InternedString b(a);
        InternedString c;
        c = b;
        EXPECT_EQ(a.ref_count(), 3);
        EXPECT_EQ(b.c_str(), a.c_str());
        EXPECT_EQ(c.c_str(), a.c_str());
        c.release();
        EXPECT_TRUE(c.is_null());
        EXPECT_EQ(a.ref_count(), 2);
    }
    EXPECT_EQ(a.ref_count(), 1);
    a = a; // self-assignment keeps the block alive
    EXPECT_STREQ(a.c_str(), "m_Speed");
    a.assign(a.c_str(), kMemDefault); // assigning its own text
    EXPECT_STREQ(a.c_str(), "m_Speed");
    EXPECT_EQ(a.ref_count(), 1);
    EXPECT_TRUE(a == InternedString("m_Speed", kMemString));
}

TEST_F(CommonStrings, ResetReadsAsTheTablesEmptyString)
{
    InternedString s("not common at all", kMemDefault);
    s.reset();
    EXPECT_TRUE(s.is_common());
    EXPECT_FALSE(s.owns_data());
    EXPECT_TRUE(s.empty());
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.c_str(), GetCommonEmptyString());
}

TEST_F(CommonStrings, CountsSurviveCopiesOnSeveralThreads)
{
    InternedString shared("shared heap name", kMemDefault);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 10000; ++i)
            {
                InternedString copy(shared);
                (void)copy;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(shared.ref_count(), 1);
}
