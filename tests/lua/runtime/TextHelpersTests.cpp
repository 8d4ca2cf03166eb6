#include <cstdio>
#include "lua/runtime/BuilderCache.h"
#include "lua/runtime/CharBufferFormatter.h"
#include "lua/runtime/LengthStringPool.h"
#include "lua/runtime/NumberStrings.h"
#include "platform/managed/SizeClassArrayPool.h"
#include "platform/managed/StringBuilder.h"
#include "tests/lua/runtime/TextHelperFixture.h"

namespace luatexttest
{
using VelmoraLua::BuilderCache;
using VelmoraLua::BuilderExtensions;
using VelmoraLua::CharBufferFormatter;
using VelmoraLua::LengthStringPool;
using VelmoraLua::NumberStrings;

TEST_F(TextHelperTest, AppendInt32WritesPlainDecimalOnBothPaths)
{
    struct Case
    {
        int32_t value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},           {7, "7"},           {-7, "-7"},          {42, "42"},
        {100, "100"},       {9999, "9999"},     {10000, "10000"},    {10001, "10001"},
        {-10001, "-10001"}, {123456, "123456"}, {99999999, "99999999"}, {-99999999, "-99999999"},
        {100000000, "100000000"}, {-100000000, "-100000000"}, {2147483647, "2147483647"},
        {-2147483647 - 1, "-2147483648"}, {1000000007, "1000000007"}, {120000000, "120000000"},
    };
    for (const Case& c : cases)
    {
        char16_t buffer[20];
        for (char16_t& ch : buffer)
            ch = u'#';
        int32_t n = CharBufferFormatter::AppendInt32(buffer + 2, c.value);
        EXPECT_EQ(U8(buffer + 2, n), c.text) << c.value;
        EXPECT_EQ(buffer[1], u'#') << "wrote before the position";
        EXPECT_EQ(buffer[2 + n], u'#') << "wrote past the count it answered";
    }
    // Every value around the fast path's edges and the group boundaries agrees with printf.
    const int32_t centres[] = {0, 9999, 10000, 99999999, 100000000, 999999999, 1000000000, 2147483600};
    for (int32_t centre : centres)
        for (int32_t delta = -40; delta <= 40; ++delta)
            for (int sign = -1; sign <= 1; sign += 2)
            {
                int64_t v64 = int64_t(sign) * (int64_t(centre) + delta);
                if (v64 > INT32_MAX || v64 < INT32_MIN)
                    continue;
                int32_t v = int32_t(v64);
                char expected[16];
                std::snprintf(expected, sizeof expected, "%d", v);
                char16_t buffer[16];
                int32_t n = CharBufferFormatter::AppendInt32(buffer, v);
                ASSERT_EQ(U8(buffer, n), expected);
            }
}

TEST_F(TextHelperTest, SizeClassArrayPoolRoundsToPowersAndRecyclesBelow32768)
{
    managed::SizeClassArrayPool<char16_t> pool;
    EXPECT_EQ(pool.Alloc(0)->GetLength(), 0u);
    EXPECT_EQ(pool.Alloc(1)->GetLength(), 1u);
    EXPECT_EQ(pool.Alloc(3)->GetLength(), 4u);
    EXPECT_EQ(pool.Alloc(17)->GetLength(), 32u);
    EXPECT_EQ(pool.Alloc(16384)->GetLength(), 16384u);
    EXPECT_EQ(pool.Alloc(16385)->GetLength(), 16385u) << "32768 and above are exact";
    EXPECT_EQ(pool.Alloc(40000)->GetLength(), 40000u);
    EXPECT_EQ(pool.Alloc(7)->GetElementClass(), managed::Corlib().charType);
    EXPECT_EQ(RaisedClass([&] { pool.Alloc(-1); }), "System.ArgumentOutOfRangeException");

    managed::Ref<managed::Array> a = pool.Alloc(20);
    managed::Array* raw = a.Get();
    pool.Collect(a);
    a = nullptr;
    EXPECT_EQ(pool.GetFreeCount(6), 1u);
    managed::Ref<managed::Array> again = pool.Alloc(17);
    EXPECT_EQ(again.Get(), raw) << "a free array of the class is handed out again";
    EXPECT_EQ(pool.GetFreeCount(6), 0u);

    // An odd-length array joins the class of its significant bits and serves requests that
    // round to that class's lower bound.
    pool.Collect(managed::Array::New(managed::ClassOf<char16_t>(), 45));
    EXPECT_EQ(pool.GetFreeCount(6), 1u);
    EXPECT_EQ(pool.Alloc(32)->GetLength(), 45u);

    pool.Collect(managed::Array::New(managed::ClassOf<char16_t>(), 32768));
    pool.Collect(nullptr);
    for (int i = 0; i < managed::SizeClassArrayPool<char16_t>::kClassCount; ++i)
        EXPECT_EQ(pool.GetFreeCount(i), 0u) << "class " << i;
}

TEST_F(TextHelperTest, LengthStringPoolLimits)
{
    EXPECT_EQ(LengthStringPool::Alloc(0).Get(), LengthStringPool::Empty());
    LengthStringPool::Release(LengthStringPool::Empty());
    EXPECT_EQ(LengthStringPool::GetPooledCount(0), 0);

    // A length no other test uses: a fresh string, filled with U+00CC.
    const int32_t length = 777;
    managed::Ref<managed::String> fresh = LengthStringPool::Alloc(length);
    ASSERT_EQ(fresh->GetLength(), length);
    EXPECT_EQ(fresh->GetChars()[0], char16_t(0xCC));
    EXPECT_EQ(fresh->GetChars()[length - 1], char16_t(0xCC));

    managed::String* kept[10];
    for (int i = 0; i < 10; ++i)
    {
        managed::Ref<managed::String> s = managed::String::NewUTF16(fresh->GetChars(), length);
        kept[i] = s.Get();
        LengthStringPool::Release(s.Get());
    }
    EXPECT_EQ(LengthStringPool::GetPooledCount(length), 9) << "the tenth release is dropped";
    // First in, first out.
    EXPECT_EQ(LengthStringPool::Alloc(length).Get(), kept[0]);
    EXPECT_EQ(LengthStringPool::Alloc(length).Get(), kept[1]);
    EXPECT_EQ(LengthStringPool::GetPooledCount(length), 7);

    // 1024 is never pooled on release nor served from a queue, though preallocation fills one.
    managed::Ref<managed::String> big = LengthStringPool::Alloc(1024);
    LengthStringPool::Release(big.Get());
    EXPECT_EQ(LengthStringPool::GetPooledCount(1024), 0);
    LengthStringPool::Prealloc(1024, 3);
    EXPECT_EQ(LengthStringPool::GetPooledCount(1024), 8);
    EXPECT_NE(LengthStringPool::Alloc(1024).Get(), big.Get());
    EXPECT_EQ(LengthStringPool::GetPooledCount(1024), 8);

    // Preallocation fills up to max(8, count) and never shrinks; out-of-range lengths do nothing.
    LengthStringPool::Prealloc(778, 2);
    EXPECT_EQ(LengthStringPool::GetPooledCount(778), 8);
    LengthStringPool::Prealloc(778, 12);
    EXPECT_EQ(LengthStringPool::GetPooledCount(778), 12);
    LengthStringPool::Prealloc(778, 1);
    EXPECT_EQ(LengthStringPool::GetPooledCount(778), 12);
    LengthStringPool::Prealloc(0, 5);
    LengthStringPool::Prealloc(1025, 5);
    EXPECT_EQ(LengthStringPool::GetPooledCount(1025), 0);
}

TEST_F(TextHelperTest, NumberStringsTablesAndFallbacks)
{
    EXPECT_EQ(U8(NumberStrings::TwoDigits(5).Get()), "05");
    EXPECT_EQ(U8(NumberStrings::TwoDigits(0).Get()), "00");
    EXPECT_EQ(U8(NumberStrings::TwoDigits(99).Get()), "99");
    EXPECT_EQ(U8(NumberStrings::TwoDigits(100).Get()), "100");
    EXPECT_EQ(U8(NumberStrings::TwoDigits(-1).Get()), "-1");
    EXPECT_EQ(U8(NumberStrings::Text(5).Get()), "5");
    EXPECT_EQ(U8(NumberStrings::Text(42).Get()), "42");
    EXPECT_EQ(U8(NumberStrings::Text(-3).Get()), "-3");
    EXPECT_EQ(U8(NumberStrings::Text(12345).Get()), "12345");
    // Table entries are the same objects every time; others are new strings.
    EXPECT_EQ(NumberStrings::TwoDigits(7).Get(), NumberStrings::TwoDigits(7).Get());
    EXPECT_EQ(NumberStrings::Text(42).Get(), NumberStrings::TwoDigits(42).Get());
    EXPECT_EQ(NumberStrings::Text(3).Get(), NumberStrings::Text(3).Get());
    EXPECT_NE(NumberStrings::TwoDigits(-1).Get(), NumberStrings::TwoDigits(-1).Get());
}

TEST_F(TextHelperTest, BuilderCacheKeepsOneSmallBuilderPerThread)
{
    // The thread starts with a cached builder of capacity 256.
    std::thread([] {
        managed::StringBuilder* idle = BuilderCache::PeekIdle();
        ASSERT_NE(idle, nullptr);
        EXPECT_EQ(idle->get_Capacity(), 256);
        managed::Ref<managed::StringBuilder> big = BuilderCache::Acquire(600);
        EXPECT_NE(big.Get(), idle) << "too small: a new builder";
        EXPECT_EQ(BuilderCache::PeekIdle(), idle) << "the slot keeps what it held";
        BuilderCache::Release(big.Get());
        EXPECT_EQ(BuilderCache::PeekIdle(), idle) << "a builder above 512 is dropped";

        managed::Ref<managed::StringBuilder> b = BuilderCache::Acquire(100);
        EXPECT_EQ(b.Get(), idle);
        EXPECT_EQ(BuilderCache::PeekIdle(), nullptr);
        b->Append(u"abc");
        BuilderExtensions::AppendWithTerminator(b.Get(), S("x").Get());
        EXPECT_EQ(U8(BuilderCache::GetStringAndRelease(b.Get()).Get()), "abcx\n");
        EXPECT_EQ(BuilderCache::PeekIdle(), idle);
        managed::Ref<managed::StringBuilder> again = BuilderCache::Acquire(10);
        EXPECT_EQ(again.Get(), idle);
        EXPECT_EQ(again->get_Length(), 0) << "handed out empty";
        again->Append(u"zz");
        EXPECT_EQ(BuilderExtensions::Clear(again.Get())->get_Length(), 0);
        BuilderCache::Release(again.Get());
    }).join();
}
} // namespace luatexttest
