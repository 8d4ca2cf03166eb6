// The interval tree against a brute-force scan: half-open intervals, the centre split, stamps,
// rebuild after adds, and the empty tree.
#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include "engine/animation/timeline/ScheduleTree.h"
#include "tests/engine/animation/timeline/TimelineTestSupport.h"

namespace ScheduleTreeTests
{
using namespace QuarnEngine::Timeline;

class Span : public ScheduledItem
{
    MANAGED_OBJECT(Span)
public:
    Span(double s, double d) : start(s), duration(d) {}
    double GetStart() override { return start; }
    double GetDuration() override { return duration; }
    void SetEnable(bool) override {}
    void EvaluateAt(double, const ScriptFrameInfo&) override {}
    double start;
    double duration;
};

struct Tree : ::testing::Test
{
    Tree() { timelinetest::EnsureStarted(); }
    std::vector<managed::Ref<Span>> spans;
    Span* Add(ScheduleTree& tree, double s, double d)
    {
        spans.push_back(managed::New<Span>(s, d));
        tree.Add(spans.back().Get());
        return spans.back().Get();
    }
};

TEST_F(Tree, EmptyTreeFindsNothing)
{
    ScheduleTree tree;
    std::vector<ScheduledItem*> found;
    tree.IntersectsWith(TimeTicks(0), 1, found);
    EXPECT_TRUE(found.empty());
    EXPECT_FALSE(tree.IsDirty());
}

TEST_F(Tree, IntervalsAreHalfOpenAndFoundItemsGetTheStamp)
{
    ScheduleTree tree;
    Span* a = Add(tree, 0, 10);
    Span* b = Add(tree, 10, 5);
    std::vector<ScheduledItem*> found;
    // One tick below 10 s is still inside [0, 10).
    tree.IntersectsWith(TimeTicks::FromSeconds(10.0).OneTickBefore(), 7, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], a);
    EXPECT_EQ(a->m_Stamp, 7);
    EXPECT_EQ(b->m_Stamp, 0);
    found.clear();
    tree.IntersectsWith(TimeTicks::FromSeconds(10.0), 8, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], b);
    found.clear();
    tree.IntersectsWith(TimeTicks::FromSeconds(15.0), 9, found);
    EXPECT_TRUE(found.empty());
    // Adding marks the tree dirty; the next query rebuilds it.
    Span* c = Add(tree, 12, 1);
    EXPECT_TRUE(tree.IsDirty());
    tree.IntersectsWith(TimeTicks::FromSeconds(12.5), 10, found);
    EXPECT_FALSE(tree.IsDirty());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(c->m_Stamp, 10);
}

TEST_F(Tree, MatchesABruteForceScanAtEveryProbe)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> startOf(0.0, 100.0);
    std::uniform_real_distribution<double> lengthOf(0.0, 8.0);
    ScheduleTree tree;
    for (int i = 0; i < 300; ++i)
        Add(tree, startOf(random), lengthOf(random));
    Add(tree, 50, 0); // an empty interval is never found
    std::vector<ScheduledItem*> found;
    int32_t stamp = 0;
    for (double t = -1; t < 110; t += 0.37)
    {
        found.clear();
        const TimeTicks ticks = TimeTicks::FromSeconds(t);
        tree.IntersectsWith(ticks, ++stamp, found);
        size_t expected = 0;
        for (const managed::Ref<Span>& s : spans)
        {
            const bool inside = s->GetStartTicks() <= ticks && ticks < s->GetEndTicks();
            expected += inside ? 1 : 0;
            EXPECT_EQ(s->m_Stamp == stamp, inside) << t;
        }
        EXPECT_EQ(found.size(), expected) << t;
    }
}

TEST_F(Tree, QueryAtTheCentreStopsAtTheNode)
{
    // Centre of [0, 10] is 5: an item ending before 5 goes left, one starting after 5 right.
    ScheduleTree tree;
    Span* left = Add(tree, 0, 2);
    Span* middle = Add(tree, 4, 2);
    Span* right = Add(tree, 8, 2);
    std::vector<ScheduledItem*> found;
    tree.IntersectsWith(TimeTicks::FromSeconds(5.0), 1, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], middle);
    found.clear();
    tree.IntersectsWith(TimeTicks::FromSeconds(1.0), 2, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], left);
    found.clear();
    tree.IntersectsWith(TimeTicks::FromSeconds(9.0), 3, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], right);
}
// A span of negative length (stored clip data can hold one) is found nowhere and ends the build.
TEST_F(Tree, NegativeSpansBuildAndAreNeverFound)
{
    ScheduleTree tree;
    Add(tree, 5, -3);
    Add(tree, 20, -100);
    Span* normal = Add(tree, 0, 10);
    std::vector<ScheduledItem*> found;
    tree.IntersectsWith(TimeTicks::FromSeconds(4.0), 1, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], normal);
    found.clear();
    tree.IntersectsWith(TimeTicks::FromSeconds(15.0), 2, found);
    EXPECT_TRUE(found.empty());
}

// The centred tree in its plain form: each node scans its centre entries in insertion order, then
// one child. The tree's answers must match it element for element (the order decides which clip
// a timeline evaluates first).
struct PlainNode
{
    int64_t centre = 0;
    std::vector<std::pair<int64_t, int64_t>> spans;
    std::vector<ScheduledItem*> items;
    std::unique_ptr<PlainNode> left;
    std::unique_ptr<PlainNode> right;
};

std::unique_ptr<PlainNode> BuildPlain(const std::vector<std::pair<std::pair<int64_t, int64_t>, ScheduledItem*>>& all)
{
    auto node = std::make_unique<PlainNode>();
    int64_t lo = std::numeric_limits<int64_t>::max();
    int64_t hi = std::numeric_limits<int64_t>::min();
    for (const auto& e : all)
    {
        lo = std::min(lo, e.first.first);
        hi = std::max(hi, e.first.second);
    }
    node->centre = int64_t((__int128(lo) + __int128(hi)) / 2);
    std::vector<std::pair<std::pair<int64_t, int64_t>, ScheduledItem*>> left, right;
    for (const auto& e : all)
    {
        if (e.first.second < node->centre)
            left.push_back(e);
        else if (e.first.first > node->centre)
            right.push_back(e);
        else
        {
            node->spans.push_back(e.first);
            node->items.push_back(e.second);
        }
    }
    if (!left.empty())
        node->left = BuildPlain(left);
    if (!right.empty())
        node->right = BuildPlain(right);
    return node;
}

void QueryPlain(const PlainNode* node, int64_t value, std::vector<ScheduledItem*>& out)
{
    for (; node != nullptr; node = value < node->centre ? node->left.get() : value > node->centre ? node->right.get() : nullptr)
        for (size_t i = 0; i < node->spans.size(); ++i)
            if (node->spans[i].first <= value && value < node->spans[i].second)
                out.push_back(node->items[i]);
}

TEST_F(Tree, AnswersInNodeAndInsertionOrder)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<double> startOf(0.0, 200.0);
    std::uniform_real_distribution<double> lengthOf(0.0, 6.0);
    ScheduleTree tree;
    for (int i = 0; i < 1000; ++i)
        Add(tree, startOf(random), lengthOf(random));
    // 150 spans over 100 s: a node of more than 64 entries, found partly from either side.
    std::uniform_real_distribution<double> around(95.0, 100.0);
    for (int i = 0; i < 150; ++i)
        Add(tree, around(random), 5.0 + lengthOf(random));
    Add(tree, 100, 0);
    std::vector<std::pair<std::pair<int64_t, int64_t>, ScheduledItem*>> all;
    for (const managed::Ref<Span>& s : spans)
    {
        const int64_t start = s->GetStartTicks().m_Ticks;
        all.push_back({{start, std::max(start, s->GetEndTicks().m_Ticks)}, s.Get()});
    }
    std::unique_ptr<PlainNode> plain = BuildPlain(all);
    std::vector<int64_t> probes;
    std::uniform_real_distribution<double> at(-1.0, 210.0);
    for (int i = 0; i < 3000; ++i)
        probes.push_back(TimeTicks::FromSeconds(at(random)).m_Ticks);
    for (const auto& e : all) // the bounds themselves and their neighbours
        for (int64_t d : {int64_t(-1), int64_t(0), int64_t(1)})
        {
            probes.push_back(e.first.first + d);
            probes.push_back(e.first.second + d);
        }
    probes.push_back(plain->centre);
    std::vector<ScheduledItem*> found;
    std::vector<ScheduledItem*> expected;
    found.push_back(nullptr); // hits are appended, not replacing the list
    for (int64_t v : probes)
    {
        found.resize(1);
        expected.assign(1, nullptr);
        tree.FindAt(v, 3, found);
        QueryPlain(plain.get(), v, expected);
        ASSERT_EQ(found, expected) << v;
    }
}

} // namespace ScheduleTreeTests

namespace ScheduleTreeTests
{
// Each shape's answers, element for element and with every stamp, against the plain tree: the
// kept stretches where their answers fit, the walk where intervals pile up past that bound.
struct Shape
{
    const char* name;
    std::vector<std::pair<double, double>> spans; // start, length
    bool keepsStretches;
    size_t probeStep = 1; // every probe's stamps are checked over every span
};

std::vector<Shape> Shapes()
{
    std::vector<Shape> shapes;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Shape sparse{"sparse, with gaps", {}, true};
    for (int i = 0; i < 200; ++i)
        sparse.spans.push_back({i * 10.0 + unit(random), unit(random) * 3.0});
    shapes.push_back(sparse);
    Shape dense{"a dense timeline", {}, true};
    for (int i = 0; i < 2000; ++i)
        dense.spans.push_back({unit(random) * 200.0, 0.1 + unit(random) * 5.0});
    shapes.push_back(dense);
    Shape shared{"shared bounds and empty spans", {}, true};
    for (int i = 0; i < 300; ++i)
        shared.spans.push_back({double(i % 17), double(i % 5)});
    shapes.push_back(shared);
    Shape same{"one node of more than 64", {}, true};
    for (int i = 0; i < 100; ++i)
        same.spans.push_back({10.0, 10.0});
    for (int i = 0; i < 100; ++i)
        same.spans.push_back({unit(random) * 40.0, unit(random) * 2.0});
    shapes.push_back(same);
    Shape nested{"nested past the bound: the walk", {}, false};
    for (int i = 0; i < 300; ++i)
        nested.spans.push_back({double(i), 1000.0 - 2.0 * i});
    for (int i = 0; i < 300; ++i)
        nested.spans.push_back({unit(random) * 1000.0, unit(random) * 4.0});
    shapes.push_back(nested);
    Shape empty{"only empty spans", {{1.0, 0.0}, {2.0, 0.0}}, false};
    shapes.push_back(empty);
    // About 25 holders a value over 30,000 spans: within the words an entry, past the most in all.
    Shape large{"large past the most in all: the walk", {}, false, 97};
    for (int i = 0; i < 30000; ++i)
        large.spans.push_back({unit(random) * 3000.0, 0.1 + unit(random) * 4.9});
    shapes.push_back(large);
    // Many intervals at one point (stored clip data may hold them): one large answer kept, and
    // one answer shrinking by an interval a bound, past the bound in all.
    Shape point{"60,000 over one stretch", {}, true, 6007};
    for (int i = 0; i < 60000; ++i)
        point.spans.push_back({0.0, 10.0});
    shapes.push_back(point);
    Shape fan{"60,000 from one start to their own ends: the walk", {}, false, 6007};
    for (int i = 0; i < 60000; ++i)
        fan.spans.push_back({-5.0, 1.0 + unit(random)});
    shapes.push_back(fan);
    // Times below zero and bounds near either end of the tick range (a difference of two of them
    // overflows), with nearly empty spans a tick or two long beside them.
    Shape far{"negative and far times", {}, true};
    for (int i = 0; i < 50; ++i)
    {
        far.spans.push_back({-9.2e6 + i, 18.4e6 - 2.0 * i});
        far.spans.push_back({-9.2e6 + i * 1e5, 1e-12 * (i % 3)});
        far.spans.push_back({9.2e6 - 100.0 + unit(random) * 90.0, unit(random) * 10.0});
        far.spans.push_back({-50.0 + i, 3.0});
    }
    shapes.push_back(far);
    // A query finds its block of ScheduleTree::kStretchBlock bounds, then its bound within the
    // block: bounds that fill a block, or spill one or two past it, up to three blocks.
    for (int bounds : {2, 3, 15, 16, 17, 18, 31, 32, 33, 47, 48, 49})
    {
        Shape chain{"bounds filling or spilling the blocks", {}, true};
        for (int i = 0; i + 1 < bounds; ++i)
        {
            chain.spans.push_back({i * 0.5, 0.5}); // each on the next: the bounds 0, 0.5...
            if (i % 4 == 0) // and overlapping ones ending on the same bounds
                chain.spans.push_back({i * 0.5, std::min(3, bounds - 1 - i) * 0.5});
        }
        shapes.push_back(chain);
    }
    return shapes;
}

// The bytes kept answers may hold for so many entries: their words, a bound and offset a bound.
size_t StretchBound(size_t entries)
{
    const size_t words = std::min(ScheduleTree::kStretchWordsPerEntry * entries, ScheduleTree::kStretchWordsMost);
    const size_t bounds = 2 * entries + 1;
    const size_t blocks = (bounds + ScheduleTree::kStretchBlock - 1) / ScheduleTree::kStretchBlock;
    return words * sizeof(void*) + bounds * sizeof(uint32_t) +
           (blocks * ScheduleTree::kStretchBlock + blocks) * sizeof(int64_t);
}

// Each span's ticks (an end below its start taken as the start, as the tree takes it) for the
// plain tree, and every bound with its neighbours as probes.
void SpansAndTheirBounds(const std::vector<managed::Ref<Span>>& spans,
                         std::vector<std::pair<std::pair<int64_t, int64_t>, ScheduledItem*>>& all,
                         std::vector<int64_t>& probes)
{
    for (const managed::Ref<Span>& s : spans)
    {
        const int64_t start = s->GetStartTicks().m_Ticks;
        const int64_t end = std::max(start, s->GetEndTicks().m_Ticks);
        all.push_back({{start, end}, s.Get()});
        for (int64_t d : {int64_t(-1), int64_t(0), int64_t(1)})
        {
            probes.push_back(start + d);
            probes.push_back(end + d);
        }
    }
}

TEST_F(Tree, EveryShapeAnswersAsThePlainTreeWithItsStamps)
{
    for (const Shape& shape : Shapes())
    {
        SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(shape.spans.size()) + " spans");
        spans.clear();
        ScheduleTree tree;
        for (const auto& [s, d] : shape.spans)
            Add(tree, s, d);
        std::vector<std::pair<std::pair<int64_t, int64_t>, ScheduledItem*>> all;
        std::vector<int64_t> probes{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
        SpansAndTheirBounds(spans, all, probes);
        std::unique_ptr<PlainNode> plain = BuildPlain(all);
        probes.push_back(plain->centre);
        std::vector<ScheduledItem*> found;
        std::vector<ScheduledItem*> expected;
        int32_t stamp = 0;
        for (size_t p = 0; p < probes.size(); p += shape.probeStep)
        {
            const int64_t v = probes[p];
            found.assign(1, nullptr); // hits are appended
            expected.assign(1, nullptr);
            tree.FindAt(v, ++stamp, found);
            QueryPlain(plain.get(), v, expected);
            ASSERT_EQ(found, expected) << v;
            for (const managed::Ref<Span>& s : spans)
            {
                const bool inside = s->GetStartTicks().m_Ticks <= v && v < s->GetEndTicks().m_Ticks;
                ASSERT_EQ(s->m_Stamp == stamp, inside) << v;
            }
        }
        EXPECT_EQ(tree.KeepsStretches(), shape.keepsStretches);
        // What the kept answers hold stays within their bound; nothing where the walk answers.
        if (shape.keepsStretches)
            EXPECT_LE(tree.GetStretchBytes(), StretchBound(shape.spans.size()));
        else
            EXPECT_EQ(tree.GetStretchBytes(), 0u);
    }
}
} // namespace ScheduleTreeTests

namespace ScheduleTreeTests
{
// A rebuild or a clear frees the larger table it replaces (a director keeps its tree while it
// plays), and a tree that goes past the bound holds nothing for it.
TEST_F(Tree, KeptAnswersHoldTheirBoundAndNothingWhenTheWalkAnswers)
{
    std::vector<ScheduledItem*> found;
    // A large table, then a clear and a small timeline; a large table, then more clips past the bound.
    ScheduleTree tree;
    for (int i = 0; i < 20000; ++i)
        Add(tree, i * 0.5, 2.0);
    tree.FindAt(0, 1, found);
    ASSERT_TRUE(tree.KeepsStretches());
    const size_t large = tree.GetStretchBytes();
    EXPECT_GT(large, StretchBound(100));
    tree.Clear();
    EXPECT_EQ(tree.GetStretchBytes(), 0u);
    for (int i = 0; i < 100; ++i)
        Add(tree, i * 0.5, 2.0);
    tree.FindAt(0, 2, found);
    ASSERT_TRUE(tree.KeepsStretches());
    EXPECT_LE(tree.GetStretchBytes(), StretchBound(100));
    for (int i = 0; i < 20000; ++i)
        Add(tree, i * 0.5, 2.0);
    tree.FindAt(0, 3, found);
    ASSERT_TRUE(tree.KeepsStretches());
    for (int i = 0; i < 300; ++i)
        Add(tree, 0.0, 20000.0);
    tree.FindAt(0, 4, found);
    ASSERT_FALSE(tree.KeepsStretches());
    EXPECT_EQ(tree.GetStretchBytes(), 0u);
}
} // namespace ScheduleTreeTests

namespace ScheduleTreeTests
{
// One tree cleared or grown between rebuilds through bound counts that fill, spill and shrink the
// search's blocks (the block starts of an earlier, larger table must not answer), with bounds at
// the far ends of the tick range beside the last block's padding: every bound and its neighbours
// answer as the plain tree of what the tree holds then.
TEST_F(Tree, ARebuiltTreeAnswersAsThePlainTreeAtEveryBound)
{
    ScheduleTree tree;
    // The last whole seconds below the largest tick count, and the most negative ones.
    const double top = 9223372.0, bottom = -9223372.0;
    struct Build
    {
        int bounds;
        bool clear; // cleared first, or added to what the tree holds
        bool far;   // the chain laid at the ends of the tick range
    };
    const Build builds[] = {{49, true, false}, {17, true, false}, {16, true, true},  {2, true, false},
                            {33, false, true}, {15, true, true},  {32, false, false}, {1, true, false},
                            {65, true, true}};
    for (const Build& build : builds)
    {
        SCOPED_TRACE(std::to_string(build.bounds) + " bounds" + (build.clear ? ", cleared" : ", added") +
                     (build.far ? ", far" : ""));
        if (build.clear)
        {
            tree.Clear();
            spans.clear();
        }
        for (int i = 0; i + 1 < build.bounds; ++i)
        {
            const double at = build.far ? (i % 2 == 0 ? top - 1.0 - 0.5 * (i / 2) : bottom + 0.5 * (i / 2)) : i * 0.25;
            Add(tree, at, build.far ? 0.25 : 0.25 * (1 + i % 3));
        }
        if (build.bounds == 1)
            Add(tree, 3.0, 0.0); // one empty span: a tree that keeps nothing
        std::vector<std::pair<std::pair<int64_t, int64_t>, ScheduledItem*>> all;
        std::vector<int64_t> probes{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                                    std::numeric_limits<int64_t>::max() - 1, 0};
        SpansAndTheirBounds(spans, all, probes);
        std::unique_ptr<PlainNode> plain = BuildPlain(all);
        std::vector<ScheduledItem*> found;
        std::vector<ScheduledItem*> expected;
        size_t hits = 0;
        for (int64_t v : probes)
        {
            found.assign(1, nullptr);
            expected.assign(1, nullptr);
            tree.FindAt(v, 5, found);
            QueryPlain(plain.get(), v, expected);
            ASSERT_EQ(found, expected) << v;
            hits += found.size() - 1;
        }
        EXPECT_EQ(tree.KeepsStretches(), build.bounds > 1);
        EXPECT_EQ(hits > 0, build.bounds > 1);
        if (tree.KeepsStretches())
        {
            EXPECT_LE(tree.GetStretchBytes(), StretchBound(spans.size()));
        }
    }
}
} // namespace ScheduleTreeTests
