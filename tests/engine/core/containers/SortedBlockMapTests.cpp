#include <gtest/gtest.h>
#include <cstdint>
#include <map>
#include <random>
#include <vector>
#include "engine/core/containers/SortedBlockMap.h"
#include "tests/engine/core/containers/RecordingAllocator.h"

namespace
{
// Counts comparisons, so that tests can tell an insert that searched from one that did not.
struct CountingLess
{
    int* calls;
    bool operator()(int a, int b) const
    {
        ++*calls;
        return a < b;
    }
};

template <typename Map, typename Model>
void ExpectSameContents(const Map& map, const Model& model, bool backward)
{
    ASSERT_EQ(map.size(), model.size());
    ASSERT_EQ(map.empty(), model.empty());
    auto m = model.begin();
    for (auto it = map.begin(); it != map.end(); ++it, ++m)
    {
        ASSERT_TRUE(m != model.end());
        ASSERT_EQ(it->first, m->first);
        ASSERT_EQ(it->second, m->second);
    }
    ASSERT_TRUE(m == model.end());
    if (!backward)
        return;
    auto r = model.rbegin();
    for (auto it = map.end(); it != map.begin(); ++r)
    {
        --it;
        ASSERT_EQ((*it).first, r->first);
        ASSERT_EQ((*it).second, r->second);
    }
    ASSERT_TRUE(r == model.rend());
}

// Random operations against std::map; small blocks make splits, merges and block removals
// happen all the time. Keys come from a small range so that duplicates and misses are common.
template <size_t kCapacity>
void RunModel(uint32_t seed)
{
    using Map = SortedBlockMap<int, int, std::less<int>, kCapacity>;
    Map map(kMemDefault);
    std::map<int, int> model;
    std::mt19937 rng(seed);
    auto rand = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    const int kKeys = 600;
    typename Map::iterator last = map.end(); // the previous insert's entry, for runs of hints
    bool haveLast = false;
    // An insert of (key, value) into the map agrees with the same insert into the model.
    auto expectInserted = [&](std::pair<typename Map::iterator, bool> r, int key, int value) {
        auto e = model.insert({key, value});
        ASSERT_EQ(r.second, e.second);
        ASSERT_EQ(r.first->first, key);
        ASSERT_EQ(r.first->second, e.first->second);
        last = r.first;
        haveLast = true;
    };

    for (int step = 0; step < 4000; ++step)
    {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step);
        const int op = rand(100);
        const int key = rand(kKeys);
        const int value = rand(1000000);
        bool structural = true;
        if (op < 25)
        {
            ASSERT_NO_FATAL_FAILURE(expectInserted(map.insert(key, value), key, value));
        }
        else if (op < 50)
        {
            // Hints: the right place, the successor of the previous insert (right for a rising
            // run), end(), begin() or a random entry (mostly wrong).
            typename Map::const_iterator hint;
            const int kind = rand(5);
            int k = key;
            if (kind == 0)
                hint = map.lower_bound(k);
            else if (kind == 1 && haveLast)
            {
                k = last->first + 1 + rand(2);
                auto next = last;
                hint = ++next;
            }
            else if (kind == 2)
                hint = map.end();
            else if (kind == 3)
                hint = map.begin();
            else
            {
                hint = map.begin();
                for (int n = rand(static_cast<int>(map.size()) + 1); n > 0; --n)
                    ++hint;
            }
            ASSERT_NO_FATAL_FAILURE(expectInserted(map.insert(hint, k, value), k, value));
        }
        else if (op < 65)
        {
            ASSERT_EQ(map.erase(key), model.erase(key) == 1);
        }
        else if (op < 80)
        {
            auto it = map.lower_bound(key);
            auto mit = model.lower_bound(key);
            ASSERT_EQ(it == map.end(), mit == model.end());
            if (mit != model.end())
            {
                auto next = map.erase(it);
                auto mnext = model.erase(mit);
                ASSERT_EQ(next == map.end(), mnext == model.end());
                if (mnext != model.end())
                {
                    ASSERT_EQ(next->first, mnext->first);
                }
            }
        }
        else if (op < 82)
        {
            const int mod = 2 + rand(5);
            const int rem = rand(mod);
            size_t removed = map.erase_if([&](const typename Map::Entry& e) { return e.first % mod == rem; });
            size_t expected = 0;
            for (auto it = model.begin(); it != model.end();)
            {
                if (it->first % mod == rem)
                {
                    it = model.erase(it);
                    ++expected;
                }
                else
                    ++it;
            }
            ASSERT_EQ(removed, expected);
        }
        else if (op < 83)
        {
            map.clear();
            model.clear();
        }
        else if (op < 88)
        {
            // Appending past the last key; a key that is not above it is refused unchanged.
            const int k = model.empty() ? key : model.rbegin()->first + rand(3);
            const bool above = model.empty() || k > model.rbegin()->first;
            ASSERT_EQ(map.IsAboveAll(k), above);
            if (above)
            {
                auto r = map.AppendAboveAll(k, value);
                model.insert({k, value});
                ASSERT_EQ(r->first, k);
                ASSERT_TRUE(++r == map.end());
            }
            structural = above;
        }
        else
        {
            structural = false;
            auto it = map.find(key);
            auto mit = model.find(key);
            ASSERT_EQ(it == map.end(), mit == model.end());
            if (mit != model.end())
            {
                ASSERT_EQ(it->second, mit->second);
                it->second = value; // the value is mutable in place
                mit->second = value;
            }
            const Map& cmap = map;
            auto lb = cmap.lower_bound(key);
            auto mlb = model.lower_bound(key);
            ASSERT_EQ(lb == cmap.end(), mlb == model.end());
            if (mlb != model.end())
            {
                ASSERT_EQ(lb->first, mlb->first);
            }
        }
        if (structural && op >= 50)
            haveLast = false; // erase invalidates the remembered iterator
        ASSERT_NO_FATAL_FAILURE(ExpectSameContents(map, model, step % 7 == 0));
        // No empty blocks are kept: every block holds at least one entry.
        ASSERT_LE(map.GetBlockCount(), map.size());
    }
}
} // namespace

TEST(SortedBlockMap, MatchesStdMapUnderRandomOperations)
{
    for (uint32_t seed : {1u, 2u, 3u})
    {
        ASSERT_NO_FATAL_FAILURE(RunModel<4>(seed));
        ASSERT_NO_FATAL_FAILURE(RunModel<8>(seed));
    }
    ASSERT_NO_FATAL_FAILURE(RunModel<2>(7));
}

TEST(SortedBlockMap, AscendingAppendsAndHintedRunsFillBlocksWithoutSearching)
{
    using Map = SortedBlockMap<int, int, CountingLess, 128>;
    int calls = 0;
    Map map(kMemDefault, CountingLess{&calls});
    for (int i = 0; i < 1000; ++i)
        map.insert(i, -i);
    EXPECT_LE(calls, 1000); // one comparison with the last key per append
    EXPECT_EQ(map.GetBlockCount(), 8u);
    size_t minimum = 8 * Map::GetBlockBytes();
    EXPECT_GE(map.GetMemoryUsage(), minimum);
    EXPECT_LE(map.GetMemoryUsage(), minimum + 16 * (sizeof(void*) + sizeof(int)));

    // 100000.. after the appended range, then a rising run in the middle, each insert hinted
    // with the successor of the previous one.
    for (int i = 0; i < 500; ++i)
        map.insert(100000 + i, i);
    const size_t blocksBefore = map.GetBlockCount();
    auto hint = map.lower_bound(5000);
    calls = 0;
    const int kRun = 3000;
    for (int i = 0; i < kRun; ++i)
    {
        auto r = map.insert(hint, 5000 + i, i);
        ASSERT_TRUE(r.second);
        hint = ++r.first;
    }
    EXPECT_LE(calls, 2 * kRun + 10); // the hint's two neighbours only
    EXPECT_EQ(map.size(), 1000u + 500u + kRun);
    // The run fills its own blocks: at most one partly filled block more than the minimum.
    EXPECT_LE(map.GetBlockCount(), blocksBefore + (kRun + 127) / 128 + 1);
    int prev = -1;
    size_t n = 0;
    for (auto it = map.begin(); it != map.end(); ++it, ++n)
    {
        ASSERT_LT(prev, it->first);
        prev = it->first;
    }
    EXPECT_EQ(n, map.size());

    // The same run started inside a full block: the block splits once at the run's place.
    Map mid(kMemDefault, CountingLess{&calls});
    for (int i = 0; i < 1280; ++i)
        mid.insert(i * 10000, 0);
    auto h = mid.lower_bound(50 * 10000);
    for (int i = 1; i <= kRun; ++i)
    {
        auto r = mid.insert(h, 49 * 10000 + i, i);
        ASSERT_TRUE(r.second);
        h = ++r.first;
    }
    EXPECT_LE(mid.GetBlockCount(), 10u + (kRun + 127) / 128 + 2);
    auto it = mid.find(49 * 10000 + kRun);
    ASSERT_TRUE(it != mid.end());
    EXPECT_EQ((++it)->first, 50 * 10000);
    // Without hints the run is found by searching, and recognised all the same: it does not
    // leave a trail of half-full blocks behind.
    Map plain(kMemDefault, CountingLess{&calls});
    for (int i = 0; i < 1280; ++i)
        plain.insert(i * 10000, 0);
    for (int i = 1; i <= kRun; ++i)
        ASSERT_TRUE(plain.insert(49 * 10000 + i, i).second);
    EXPECT_LE(plain.GetBlockCount(), 10u + (kRun + 127) / 128 + 2);

    // A wrong hint still inserts in the right place, and a hint at an equal key finds it.
    auto r = mid.insert(mid.begin(), 49 * 10000 + kRun + 1, 7);
    EXPECT_TRUE(r.second);
    EXPECT_EQ((++r.first)->first, 50 * 10000);
    auto same = mid.insert(mid.find(50 * 10000), 50 * 10000, 8);
    EXPECT_FALSE(same.second);
    EXPECT_EQ(same.first->second, 0);
}

TEST(SortedBlockMap, StructKeyWithCustomOrder)
{
    struct Id
    {
        int32_t stream;
        int64_t local;
        bool operator==(const Id& o) const { return stream == o.stream && local == o.local; }
    };
    struct IdLess
    {
        bool operator()(const Id& a, const Id& b) const
        {
            return a.stream != b.stream ? a.stream < b.stream : a.local < b.local;
        }
    };
    SortedBlockMap<Id, int32_t, IdLess, 8> map(kMemDefault);
    std::map<Id, int32_t, IdLess> model;
    std::mt19937 rng(5);
    for (int i = 0; i < 2000; ++i)
    {
        Id id{static_cast<int32_t>(rng() % 5) - 2, static_cast<int64_t>(rng() % 1000) * 1000000007LL - 3};
        EXPECT_EQ(map.insert(id, i).second, model.insert({id, i}).second);
    }
    // A rising run of locals inside stream 0, hinted.
    auto hint = map.lower_bound(Id{0, 7});
    for (int64_t l = 0; l < 300; ++l)
    {
        Id id{0, 7 + l * 3};
        auto r = map.insert(hint, id, -1);
        model.insert({id, -1});
        hint = ++r.first;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSameContents(map, model, true));
    EXPECT_TRUE(map.find(Id{0, 7 + 299 * 3}) != map.end());
    EXPECT_TRUE(map.find(Id{1, 7 + 299 * 3}) == map.end() || model.count(Id{1, 7 + 299 * 3}) == 1);
}

TEST(SortedBlockMap, ReturnsItsMemory)
{
    ScopedRecordingLabel rec;
    {
        SortedBlockMap<int, int64_t, std::less<int>, 16> map(rec.label);
        EXPECT_EQ(map.GetMemoryUsage(), 0u);
        for (int i = 0; i < 500; ++i)
            map.insert((i * 7919) % 1000, i);
        EXPECT_FALSE(rec.allocator.live.empty());
        EXPECT_GT(map.GetMemoryUsage(), 500 * (sizeof(int) + sizeof(int64_t)));
        map.clear();
        EXPECT_TRUE(rec.allocator.live.empty());
        EXPECT_EQ(map.GetMemoryUsage(), 0u);
        EXPECT_TRUE(map.begin() == map.end());

        for (int i = 0; i < 500; ++i)
            map.insert(i, i);
        // Erasing all but a few merges and drops blocks as they empty.
        map.erase_if([](const auto& e) { return e.first % 100 != 0; });
        EXPECT_EQ(map.size(), 5u);
        EXPECT_EQ(map.GetBlockCount(), 1u);
        for (int i = 0; i < 500; ++i)
            map.insert(i, i);
        for (int i = 0; i < 500; ++i)
        {
            if (i % 50 != 0)
            {
                EXPECT_TRUE(map.erase(i));
            }
        }
        // The ten survivors lay in ten blocks; merging leaves them in at most two.
        EXPECT_EQ(map.size(), 10u);
        EXPECT_LE(map.GetBlockCount(), 2u);
    }
    EXPECT_TRUE(rec.allocator.live.empty());
}
