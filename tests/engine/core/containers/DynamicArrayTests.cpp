#include <gtest/gtest.h>
#include <unistd.h>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

namespace
{
// Counts live objects so that leaks and double destruction show.
struct Tracked
{
    static int live;
    int value;
    Tracked(int v = 0) : value(v) { ++live; }
    Tracked(const Tracked& o) : value(o.value) { ++live; }
    Tracked(Tracked&& o) noexcept : value(o.value) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) = default;
    ~Tracked() { --live; }
};
int Tracked::live = 0;
} // namespace

TEST(DynamicArray, LayoutAndDefaults)
{
    static_assert(sizeof(dynamic_array<int>) == 32, "m_data, m_label, m_size, m_capacity");
    dynamic_array<int> a;
    EXPECT_EQ(a.get_memory_label(), kMemDynamicArray);
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_TRUE(a.owns_data());
    dynamic_array<int> b(kMemDefault);
    EXPECT_EQ(b.get_memory_label(), kMemDefault);
}

TEST(DynamicArray, PushBackDoublesFromOne)
{
    dynamic_array<int> a;
    std::vector<size_t> caps;
    for (int i = 0; i < 9; ++i)
    {
        a.push_back(i);
        caps.push_back(a.capacity());
    }
    EXPECT_EQ(caps, (std::vector<size_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(a[i], i);
}

TEST(DynamicArray, ResizeGrowthRules)
{
    struct Case
    {
        size_t startCapacity, count;
        bool exact;
        size_t expected;
    } cases[] = {
        {2, 3, false, 4}, {2, 5, false, 5}, {2, 3, true, 3}, {2, 4, false, 4}, {0, 3, false, 3}, {8, 4, false, 8},
    };
    for (const Case& c : cases)
    {
        dynamic_array<int> a;
        a.reserve(c.startCapacity);
        EXPECT_EQ(a.capacity(), c.startCapacity);
        a.resize_uninitialized(c.count, c.exact);
        EXPECT_EQ(a.capacity(), c.expected) << c.startCapacity << " -> " << c.count;
        EXPECT_EQ(a.size(), c.count);
    }
    dynamic_array<int> b;
    b.resize_initialized(3, 7);
    b.resize_initialized(6, 9);
    EXPECT_EQ(b.capacity(), 6u);
    EXPECT_EQ(std::vector<int>(b.begin(), b.end()), (std::vector<int>{7, 7, 7, 9, 9, 9}));
    b.reserve(2); // reserve never shrinks
    EXPECT_EQ(b.capacity(), 6u);
    b.reserve(11); // and is exact
    EXPECT_EQ(b.capacity(), 11u);
}

TEST(DynamicArray, BorrowedMemoryIsCopiedOnGrowthAndNeverFreed)
{
    int external[4] = {1, 2, 3, 4};
    {
        dynamic_array<int> a;
        a.assign_external(external, external + 4);
        EXPECT_FALSE(a.owns_data());
        EXPECT_EQ(a.capacity(), 4u);
        EXPECT_EQ(a.data(), external);

        a.reserve(6);
        EXPECT_TRUE(a.owns_data());
        EXPECT_NE(a.data(), external);
        EXPECT_EQ(a.capacity(), 6u);
        EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{1, 2, 3, 4}));
        a[0] = 100;
        EXPECT_EQ(external[0], 1);
    }
    {
        dynamic_array<int> b;
        b.assign_external(external, 4);
        b.push_back(5); // grows: copies first
        EXPECT_TRUE(b.owns_data());
        EXPECT_EQ(b.size(), 5u);
        dynamic_array<int> c;
        c.assign_external(external, 4);
        c.erase(c.begin()); // rearranging copies first too
        EXPECT_TRUE(c.owns_data());
        EXPECT_EQ(std::vector<int>(c.begin(), c.end()), (std::vector<int>{2, 3, 4}));
        dynamic_array<int> d;
        d.assign_external(external, 4);
        d.insert(d.begin() + 1, 9);
        EXPECT_EQ(std::vector<int>(d.begin(), d.end()), (std::vector<int>{1, 9, 2, 3, 4}));
        dynamic_array<int> e;
        e.assign_external(external, 4);
        dynamic_array<int> small;
        small.push_back(42);
        e = small; // fits in the borrowed capacity, yet must not write there
        EXPECT_TRUE(e.owns_data());
        EXPECT_EQ(e[0], 42);
        dynamic_array<int> f;
        f.assign_external(external, 4);
        dynamic_array<int> fcopy(f); // a copy of a borrowing array owns its memory
        EXPECT_TRUE(fcopy.owns_data());
        EXPECT_NE(fcopy.data(), external);
    } // destroying borrowing arrays frees nothing (ASan would report it)
    EXPECT_EQ(external[0], 1);
    EXPECT_EQ(external[3], 4);
}

TEST(DynamicArray, CopyKeepsLabelsAndExactCapacity)
{
    dynamic_array<int> a(kMemDefault);
    for (int i = 0; i < 5; ++i)
        a.push_back(i);
    dynamic_array<int> b(a);
    EXPECT_EQ(b.get_memory_label(), kMemDefault);
    EXPECT_EQ(b.capacity(), 5u);
    EXPECT_EQ(b.size(), 5u);
    dynamic_array<int> c(kMemTempAlloc);
    c = a;
    EXPECT_EQ(c.get_memory_label(), kMemTempAlloc);
    EXPECT_EQ(std::vector<int>(c.begin(), c.end()), std::vector<int>(a.begin(), a.end()));
    c = c;
    EXPECT_EQ(c.size(), 5u);
    dynamic_array<int> empty(kMemDefault);
    dynamic_array<int> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.data(), nullptr);
    EXPECT_EQ(emptyCopy.capacity(), 0u);
}

TEST(DynamicArray, ClearDeallocZeroesEverything)
{
    dynamic_array<int> a;
    a.resize_initialized(10, 1);
    a.clear();
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.capacity(), 10u);
    a.clear_dealloc();
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.capacity(), 0u);
}

TEST(DynamicArray, ElementLifetimesAreBalanced)
{
    Tracked::live = 0;
    {
        dynamic_array<Tracked> a;
        for (int i = 0; i < 20; ++i)
            a.push_back(Tracked(i));
        a.emplace_back(20);
        a.insert(a.begin() + 3, Tracked(-1));
        a.insert(a.begin(), 2, Tracked(-2));
        a.erase(a.begin() + 5, a.begin() + 8);
        a.erase_swap_back(a.begin());
        a.push_back(a[0]); // an element of the array itself, across a growth
        a.pop_back();
        a.resize_initialized(30, Tracked(7));
        a.resize_uninitialized(4);
        EXPECT_EQ(Tracked::live, 4);
        dynamic_array<Tracked> copy(a);
        copy = a;
        EXPECT_EQ(Tracked::live, 8);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(DynamicArray, ABracedLabelNamesTheLabelOfANumericArray)
{
    // Braces around a label alone: an empty array with that label, never one element.
    const dynamic_array<uint32_t> words{kMemTempAlloc};
    EXPECT_TRUE(words.empty());
    EXPECT_EQ(words.get_memory_label(), kMemTempAlloc);
    const dynamic_array<uint8_t> bytes{kMemGfxDevice};
    EXPECT_TRUE(bytes.empty());
    const dynamic_array<float> listed({0.5f, 2.0f}, kMemTempAlloc);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1], 2.0f);
}

TEST(DynamicArray, InsertAndEraseKeepOrder)
{
    dynamic_array<int> a({1, 2, 3}, kMemDynamicArray);
    a.insert(a.begin() + 1, a.begin(), a.end()); // a range of itself
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{1, 1, 2, 3, 2, 3}));
    a.erase(a.begin() + 1, a.begin() + 4);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{1, 2, 3}));
    a.insert(a.end(), a[0]);
    EXPECT_EQ(a.back(), 1);
}

TEST(DynamicArray, HoldsEngineStringsAcrossGrowth)
{
    dynamic_array<core::string> a;
    for (int i = 0; i < 50; ++i)
    {
        char buf[64];
        snprintf(buf, sizeof buf, "%s number %d", i % 2 ? "a string that lives on the heap" : "s", i);
        a.push_back(core::string(buf));
    }
    EXPECT_EQ(a[0], "s number 0");
    EXPECT_EQ(a[49], "a string that lives on the heap number 49");
    a.erase(a.begin(), a.begin() + 10);
    EXPECT_EQ(a[0], "s number 10");
    a.set_memory_label(kMemDefault);
    EXPECT_EQ(a[1], "a string that lives on the heap number 11");
}

TEST(DynamicArray, AlignmentParameterIsHonoured)
{
    dynamic_array<float, 16> a;
    a.resize_initialized(3, 1.0f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % 16, 0u);
}

namespace
{
// Counts no allocator can give (2^62 bytes): a count read from a file can ask for this much.
volatile size_t s_UnservableCount = size_t(1) << 60;
} // namespace

// A failed allocation stops the program (abort) after the out-of-memory report; the elements are
// never constructed through a null block (which would end a grow to two milliard particles with a
// segmentation fault instead).
TEST(DynamicArrayDeathTest, AGrowthThatCannotBeServedStopsWithTheReport)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* what;
        void (*grow)(dynamic_array<uint32_t>&);
    };
    const Case cases[] = {
        {"resize_uninitialized", [](dynamic_array<uint32_t>& a) { a.resize_uninitialized(s_UnservableCount); }},
        {"resize_initialized", [](dynamic_array<uint32_t>& a) { a.resize_initialized(s_UnservableCount, 7u); }},
        {"reserve", [](dynamic_array<uint32_t>& a) { a.reserve(s_UnservableCount); }},
        {"growing a held block", [](dynamic_array<uint32_t>& a) {
             a.push_back(1u);
             a.resize_uninitialized(s_UnservableCount);
         }},
    };
    for (const Case& c : cases)
    {
        // The report is printed on standard output; the death test reads standard error.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                dynamic_array<uint32_t> a(kMemTempAlloc);
                c.grow(a);
                std::printf("grown to %zu at %p\n", a.size(), static_cast<void*>(a.data()));
            },
            testing::KilledBySignal(SIGABRT), "out of memory")
            << c.what;
    }
}

namespace
{
// A trivially copyable element too large for the fill through one local.
struct Wide
{
    uint32_t words[8];
    bool operator==(const Wide& o) const { return std::equal(words, words + 8, o.words); }
};
template <typename T>
T MakeElement(int i)
{
    if constexpr (std::is_same_v<T, Wide>)
    {
        Wide w{};
        for (uint32_t& word : w.words)
            word = uint32_t(i);
        return w;
    }
    else if constexpr (std::is_same_v<T, core::string>)
        return core::string(("element number " + std::to_string(i) + " of the array, too long to sit inline").c_str());
    else
        return T(i);
}

template <typename T>
bool SameElement(const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, Tracked>)
        return a.value == b.value;
    else
        return a == b;
}

// resize_initialized filling with one of the array's own elements: past its capacity (the block
// moves), within it, down to or up from the element's own index, and shrinking.
template <typename T>
void CheckFillFromOwnElement()
{
    struct Case
    {
        size_t size;
        size_t capacity;
        size_t from;
        size_t count;
    };
    const Case cases[] = {
        {4, 4, 0, 100}, {4, 4, 3, 5}, {4, 64, 3, 40}, {4, 64, 0, 64}, {1, 1, 0, 2}, {6, 6, 5, 5}, {6, 6, 2, 3}, {6, 6, 2, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.size) + " of " + std::to_string(c.capacity) + ", element " +
                     std::to_string(c.from) + " -> " + std::to_string(c.count));
        dynamic_array<T> a;
        a.reserve(c.capacity);
        for (size_t i = 0; i < c.size; ++i)
            a.push_back(MakeElement<T>(int(i) + 1));
        const T expected = a[c.from];
        a.resize_initialized(c.count, a[c.from]);
        ASSERT_EQ(a.size(), c.count);
        for (size_t i = 0; i < c.count; ++i)
            EXPECT_TRUE(SameElement(a[i], i < c.size ? MakeElement<T>(int(i) + 1) : expected)) << "at " << i;
    }
}
} // namespace

TEST(DynamicArray, FillFromItsOwnElementKeepsTheValue)
{
    CheckFillFromOwnElement<uint8_t>();
    CheckFillFromOwnElement<uint64_t>();
    CheckFillFromOwnElement<Wide>();
    CheckFillFromOwnElement<core::string>();
    Tracked::live = 0;
    CheckFillFromOwnElement<Tracked>();
    EXPECT_EQ(Tracked::live, 0);
}
