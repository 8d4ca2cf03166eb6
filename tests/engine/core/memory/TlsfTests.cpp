#include "engine/core/memory/Tlsf.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
struct WalkRecord
{
    size_t blocks = 0;
    size_t used = 0;
    size_t freeBytes = 0;
};

void Record(void*, size_t size, int used, void* user)
{
    WalkRecord* r = static_cast<WalkRecord*>(user);
    ++r->blocks;
    if (used)
        ++r->used;
    else
        r->freeBytes += size;
}

class TlsfPool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Memory.assign(64 * 1024 / 8, 0);
        m_Tlsf = tlsf_create(m_Memory.data(), m_Memory.size() * 8);
        ASSERT_NE(m_Tlsf, nullptr);
    }
    std::vector<uint64_t> m_Memory;
    tlsf_t m_Tlsf = nullptr;
};
} // namespace

TEST(Tlsf, CreateRefusesTooSmallPoolAndBuildsTheSmallestOne)
{
    std::vector<uint64_t> memory(8192 / 8);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tlsf_create(memory.data(), 6575), nullptr);
    // 6,580 rounds down to 6,576: accepted.
    EXPECT_NE(tlsf_create(memory.data(), 6580), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "tlsf_create: Pool size must be at least 6576 bytes.\n");

    tlsf_t tlsf = tlsf_create(memory.data(), 6576);
    ASSERT_NE(tlsf, nullptr);
    WalkRecord r;
    tlsf_walk_pool(tlsf, Record, &r);
    EXPECT_EQ(r.blocks, 1u);
    EXPECT_EQ(r.freeBytes, 24u);
    void* p = tlsf_malloc(tlsf, 24);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tlsf_block_size(p), 24u);
    EXPECT_EQ(tlsf_malloc(tlsf, 8), nullptr);
    tlsf_free(tlsf, p);
    EXPECT_EQ(tlsf_check(tlsf), 0);
}

TEST_F(TlsfPool, RoundsRequestsAndRefusesZeroAndHugeSizes)
{
    const struct
    {
        size_t request;
        size_t blockSize;
    } cases[] = {{1, 24}, {24, 24}, {25, 32}, {33, 40}, {1000, 1000}, {1001, 1008}};
    for (const auto& c : cases)
    {
        void* p = tlsf_malloc(m_Tlsf, c.request);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(tlsf_block_size(p), c.blockSize) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        tlsf_free(m_Tlsf, p);
    }
    EXPECT_EQ(tlsf_malloc(m_Tlsf, 0), nullptr);
    EXPECT_EQ(tlsf_malloc(m_Tlsf, size_t(1) << 32), nullptr);
    EXPECT_EQ(tlsf_block_size(nullptr), 0u);
    EXPECT_EQ(tlsf_check(m_Tlsf), 0);
}

TEST_F(TlsfPool, FreeMergesNeighboursBackIntoOneBlock)
{
    WalkRecord before;
    tlsf_walk_pool(m_Tlsf, Record, &before);
    void* a = tlsf_malloc(m_Tlsf, 100);
    void* b = tlsf_malloc(m_Tlsf, 200);
    void* c = tlsf_malloc(m_Tlsf, 300);
    ASSERT_TRUE(a && b && c);
    tlsf_free(m_Tlsf, b);
    tlsf_free(m_Tlsf, a);
    EXPECT_EQ(tlsf_check(m_Tlsf), 0);
    tlsf_free(m_Tlsf, c);
    WalkRecord after;
    tlsf_walk_pool(m_Tlsf, Record, &after);
    EXPECT_EQ(after.blocks, 1u);
    EXPECT_EQ(after.freeBytes, before.freeBytes);
    EXPECT_EQ(tlsf_check(m_Tlsf), 0);
}

TEST_F(TlsfPool, AlignedAllocationLeavesNoSmallGap)
{
    std::vector<void*> blocks;
    for (size_t align : {16, 32, 64, 256, 4096})
    {
        void* spacer = tlsf_malloc(m_Tlsf, 8); // shifts the free block's start
        void* p = tlsf_memalign(m_Tlsf, align, 40);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << align;
        blocks.push_back(spacer);
        blocks.push_back(p);
        EXPECT_EQ(tlsf_check(m_Tlsf), 0);
    }
    for (void* p : blocks)
        tlsf_free(m_Tlsf, p);
    EXPECT_EQ(tlsf_check(m_Tlsf), 0);
}

TEST_F(TlsfPool, ReallocGrowsInPlaceIntoFreeNeighbourAndMovesOtherwise)
{
    char* a = static_cast<char*>(tlsf_malloc(m_Tlsf, 64));
    char* b = static_cast<char*>(tlsf_malloc(m_Tlsf, 64));
    char* c = static_cast<char*>(tlsf_malloc(m_Tlsf, 64));
    memset(a, 0x5A, 64);
    tlsf_free(m_Tlsf, b);
    // a's next neighbour is free: grows in place.
    EXPECT_EQ(tlsf_realloc(m_Tlsf, a, 8, 120), a);
    EXPECT_GE(tlsf_block_size(a), 120u);
    // Beyond a + b: moves and keeps the content.
    char* moved = static_cast<char*>(tlsf_realloc(m_Tlsf, a, 8, 400));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(moved[i], 0x5A);
    // Shrinking keeps the pointer; size 0 frees; null allocates; 4 GiB fails and keeps it.
    EXPECT_EQ(tlsf_realloc(m_Tlsf, moved, 8, 32), moved);
    EXPECT_EQ(tlsf_realloc(m_Tlsf, moved, 8, size_t(1) << 32), nullptr);
    EXPECT_EQ(tlsf_block_size(moved), 32u);
    EXPECT_EQ(tlsf_realloc(m_Tlsf, moved, 8, 0), nullptr);
    void* fresh = tlsf_realloc(m_Tlsf, nullptr, 8, 16);
    EXPECT_NE(fresh, nullptr);
    tlsf_free(m_Tlsf, fresh);
    tlsf_free(m_Tlsf, c);
    EXPECT_EQ(tlsf_check(m_Tlsf), 0);
}

TEST_F(TlsfPool, WalkWithoutVisitorPrintsEachBlock)
{
    void* p = tlsf_malloc(m_Tlsf, 64);
    testing::internal::CaptureStdout();
    tlsf_walk_pool(m_Tlsf, nullptr, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" used size: 40 ("), std::string::npos) << out;
    EXPECT_NE(out.find(" free size: "), std::string::npos) << out;
    tlsf_free(m_Tlsf, p);
}
