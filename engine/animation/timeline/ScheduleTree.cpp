#include "engine/animation/timeline/ScheduleTree.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace QuarnEngine
{
namespace Timeline
{
void ScheduleTree::Add(ScheduledItem* item)
{
    if (item == nullptr)
        return;
    m_Entries.push_back(managed::Ref<ScheduledItem>(item));
    m_Dirty = true;
}

void ScheduleTree::Clear()
{
    m_Entries.clear();
    ClearNodes();
    m_Dirty = true;
}

void ScheduleTree::ClearNodes()
{
    m_Nodes.clear();
    m_Blocks.clear();
    m_StartOrder.clear();
    m_EndOrder.clear();
    // Freed, not only emptied: the answers may hold megabytes the next rebuild may not need.
    m_StretchTop = std::vector<int64_t>();
    m_StretchFrom = std::vector<int64_t>();
    m_StretchAt = std::vector<uint32_t>();
    m_StretchItems = std::vector<ScheduledItem*>();
}

void ScheduleTree::Rebuild()
{
    ClearNodes();
    std::vector<Entry> items;
    items.reserve(m_Entries.size());
    // The intervals are read once per rebuild, so a frame's query compares plain integers.
    // An interval that ends before it starts (stored clip data may give one) is taken as empty at
    // its start: split at a centre it lies on neither side of, it would recurse for ever.
    for (const managed::Ref<ScheduledItem>& item : m_Entries)
    {
        const int64_t start = item->GetStartTicks().m_Ticks;
        items.push_back(Entry{start, std::max(start, item->GetEndTicks().m_Ticks), item.Get(), int32_t(items.size())});
    }
    m_DepthOf.assign(items.size(), 0);
    if (!items.empty())
    {
        std::vector<Entry> all = items;
        Build(all, 0);
        KeepStretches(items);
    }
    int32_t largest = 0;
    for (const Node& n : m_Nodes)
        largest = std::max(largest, n.count);
    m_HitMask.assign(size_t(largest + 63) / 64, 0);
    m_Dirty = false;
}

// The walk reports the nodes on its path from the root down and each node's hits in insertion
// order; an entry's node is fixed, so every value's answer is its holders ordered by (node depth,
// insertion index), and it changes only where an interval starts or ends. The answers are swept
// out from the lowest bound up, the holders kept in that order.
void ScheduleTree::KeepStretches(const std::vector<Entry>& items)
{
    struct Edge
    {
        int64_t at;
        uint64_t key; // depth above, insertion index below
        bool opens;
    };
    std::vector<Edge> edges;
    edges.reserve(2 * items.size());
    for (const Entry& e : items)
    {
        if (e.start == e.end)
            continue; // holds no value
        const uint64_t key = uint64_t(uint32_t(m_DepthOf[size_t(e.index)])) << 32 | uint32_t(e.index);
        edges.push_back(Edge{e.start, key, true});
        edges.push_back(Edge{e.end, key, false});
    }
    // At one bound the intervals that end there come first, each kind by key: a bound's holders
    // are then the last ones less its ends, merged with its starts, in one pass over both.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
        return a.at != b.at ? a.at < b.at : a.opens != b.opens ? b.opens : a.key < b.key;
    });
    // Counted before anything is kept, so timelines past the bound allocate nothing for it.
    const size_t budget = std::min(kStretchWordsPerEntry * items.size(), kStretchWordsMost);
    size_t words = 0;
    size_t stretches = 0;
    for (size_t i = 0, holding = 0; i < edges.size(); ++stretches)
    {
        for (const int64_t at = edges[i].at; i < edges.size() && edges[i].at == at; ++i)
            holding = edges[i].opens ? holding + 1 : holding - 1;
        words += holding;
        if (words > budget)
            return; // answers this large cost more memory, or read slower, than the walk: walk instead
    }
    if (stretches == 0)
        return;
    std::vector<int64_t> from;
    std::vector<uint32_t> offsets;
    std::vector<ScheduledItem*> answers;
    from.reserve((stretches + kStretchBlock - 1) / kStretchBlock * kStretchBlock);
    offsets.reserve(stretches + 1);
    answers.reserve(words);
    std::vector<uint64_t> holders; // ascending keys
    std::vector<uint64_t> next;
    for (size_t i = 0; i < edges.size();)
    {
        const int64_t at = edges[i].at;
        const size_t ends = i;
        while (i < edges.size() && edges[i].at == at && !edges[i].opens)
            ++i;
        const size_t starts = i;
        while (i < edges.size() && edges[i].at == at)
            ++i;
        next.clear();
        auto kept = holders.begin();
        size_t s = starts;
        for (size_t e = ends; kept != holders.end(); ++kept)
        {
            if (e < starts && edges[e].key == *kept)
            {
                ++e;
                continue;
            }
            for (; s < i && edges[s].key < *kept; ++s)
                next.push_back(edges[s].key);
            next.push_back(*kept);
        }
        for (; s < i; ++s)
            next.push_back(edges[s].key);
        holders.swap(next);
        from.push_back(at);
        offsets.push_back(uint32_t(answers.size()));
        for (uint64_t key : holders)
            answers.push_back(items[size_t(uint32_t(key))].item);
    }
    offsets.push_back(uint32_t(answers.size()));
    // Every block's first bound for the first step; the last block is padded with the largest
    // value, so that every block counts all its words (a query at that value counts the padding
    // too and is held to the last stretch).
    std::vector<int64_t> top;
    top.reserve((from.size() + kStretchBlock - 1) / kStretchBlock);
    for (size_t b = 0; b < from.size(); b += kStretchBlock)
        top.push_back(from[b]);
    from.resize(top.size() * kStretchBlock, std::numeric_limits<int64_t>::max());
    m_StretchTop = std::move(top);
    m_StretchFrom = std::move(from);
    m_StretchAt = std::move(offsets);
    m_StretchItems = std::move(answers);
}

int32_t ScheduleTree::Build(std::vector<Entry>& items, int32_t depth)
{
    int64_t smallestStart = std::numeric_limits<int64_t>::max();
    int64_t largestEnd = std::numeric_limits<int64_t>::min();
    for (const Entry& e : items)
    {
        smallestStart = std::min(smallestStart, e.start);
        largestEnd = std::max(largestEnd, e.end);
    }
    // (a + b) / 2 rounded toward zero without overflowing the sum.
    const __int128 sum = __int128(smallestStart) + __int128(largestEnd);
    const int64_t centre = int64_t(sum / 2);

    std::vector<Entry> left;
    std::vector<Entry> right;
    std::vector<Entry> here;
    for (const Entry& e : items)
    {
        if (e.end < centre)
            left.push_back(e);
        else if (e.start > centre)
            right.push_back(e);
        else
            here.push_back(e);
    }
    const int32_t first = int32_t(m_Blocks.size());
    const int32_t count = int32_t(here.size());
    std::vector<int32_t> byStart(here.size());
    std::vector<int32_t> byEnd(here.size());
    for (int32_t i = 0; i < count; ++i)
    {
        byStart[size_t(i)] = i;
        byEnd[size_t(i)] = i;
    }
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](int32_t a, int32_t b) { return here[size_t(a)].start < here[size_t(b)].start; });
    std::stable_sort(byEnd.begin(), byEnd.end(),
                     [&](int32_t a, int32_t b) { return here[size_t(a)].end > here[size_t(b)].end; });
    const bool small = count <= 64;
    for (int pass = 0; pass < 2; ++pass)
    {
        uint64_t bits = 0;
        for (int32_t i : pass == 0 ? byStart : byEnd)
        {
            const Entry& e = here[size_t(i)];
            m_Blocks.push_back(pass == 0 ? e.start : ~e.end);
            bits |= small ? uint64_t(1) << i : 0;
            m_Blocks.push_back(int64_t(bits));
        }
    }
    for (const Entry& e : here)
    {
        m_Blocks.push_back(int64_t(reinterpret_cast<intptr_t>(e.item)));
        m_DepthOf[size_t(e.index)] = depth;
    }
    Node node{centre, first, count};
    if (!small)
    {
        node.order = int32_t(m_StartOrder.size());
        m_StartOrder.insert(m_StartOrder.end(), byStart.begin(), byStart.end());
        m_EndOrder.insert(m_EndOrder.end(), byEnd.begin(), byEnd.end());
    }
    const int32_t index = int32_t(m_Nodes.size());
    m_Nodes.push_back(node);
    // Children are built after the node's own entries are in place (entries stay contiguous).
    if (!left.empty())
    {
        const int32_t l = Build(left, depth + 1);
        m_Nodes[size_t(index)].child[0] = l;
    }
    if (!right.empty())
    {
        const int32_t r = Build(right, depth + 1);
        m_Nodes[size_t(index)].child[1] = r;
    }
    return index;
}

namespace
{
// The entry pointer kept in a block word (copied out: the block is a run of integers).
inline ScheduledItem* ScheduleItemAt(const int64_t* words, size_t index)
{
    ScheduledItem* item;
    static_assert(sizeof(item) == sizeof(int64_t), "entry pointers fill a block word");
    std::memcpy(&item, words + index, sizeof(item));
    return item;
}
} // namespace

void ScheduleTree::AppendHits(const Node& n, const int64_t* items, const int32_t* order, int32_t hits,
                              int32_t stamp, std::vector<ScheduledItem*>& results)
{
    // Marked by index, then read out in index order: the insertion order within the node.
    const size_t words = size_t(n.count + 63) / 64;
    uint64_t* mask = m_HitMask.data();
    std::fill(mask, mask + words, uint64_t(0));
    for (int32_t i = 0; i < hits; ++i)
        mask[size_t(order[i]) >> 6] |= uint64_t(1) << (order[i] & 63);
    for (size_t w = 0; w < words; ++w)
    {
        for (uint64_t bits = mask[w]; bits != 0; bits &= bits - 1)
        {
            ScheduledItem* item = ScheduleItemAt(items, w * 64 + size_t(__builtin_ctzll(bits)));
            item->m_Stamp = stamp;
            results.push_back(item);
        }
    }
}

void ScheduleTree::IntersectsWith(TimeTicks t, int32_t stamp, std::vector<ScheduledItem*>& results)
{
    if (m_Dirty)
        Rebuild();
    const int64_t value = t.m_Ticks;
    if (m_StretchFrom.empty())
    {
        WalkAt(value, stamp, results);
        return;
    }
    // Two steps to the last stretch that begins at or below the value, neither with a
    // data-dependent branch: halving over every kStretchBlock-th bound (a small array that stays
    // in the nearest cache), then counting the bounds of one block at or below the value (its
    // words read together, so a query waits for one far read where the halving waited for one a
    // step). The block's offsets are fetched while it is counted.
    const int64_t* top = m_StretchTop.data();
    size_t left = m_StretchTop.size();
    while (left > 1)
    {
        const size_t half = left / 2;
        top = top[half] <= value ? top + half : top;
        left -= half;
    }
    if (*top > value)
        return; // below every start
    const size_t block = size_t(top - m_StretchTop.data()) * kStretchBlock;
    const int64_t* from = m_StretchFrom.data() + block;
    __builtin_prefetch(m_StretchAt.data() + block);
    __builtin_prefetch(m_StretchAt.data() + std::min(block + kStretchBlock, m_StretchAt.size() - 1));
    size_t within = 0;
    for (size_t i = 1; i < kStretchBlock; ++i)
        within += from[i] <= value ? 1 : 0;
    const size_t stretch = std::min(block + within, m_StretchAt.size() - 2);
    ScheduledItem* const* first = m_StretchItems.data() + m_StretchAt[stretch];
    ScheduledItem* const* last = m_StretchItems.data() + m_StretchAt[stretch + 1];
    results.insert(results.end(), first, last);
    for (; first != last; ++first)
        (*first)->m_Stamp = stamp;
}

void ScheduleTree::WalkAt(int64_t value, int32_t stamp, std::vector<ScheduledItem*>& results)
{
    if (m_Nodes.empty())
        return;
    int32_t node = 0;
    while (node >= 0)
    {
        const Node& n = m_Nodes[size_t(node)];
        // The next node is one of the two children: both are fetched while this one is read.
        const int32_t next = n.child[value > n.centre ? 1 : 0];
        if (value != n.centre && next >= 0)
        {
            const Node& c = m_Nodes[size_t(next)];
            __builtin_prefetch(m_Blocks.data() + c.first);
            __builtin_prefetch(m_Blocks.data() + c.first + 4 * c.count);
        }
        // Every entry of a node holds its centre. Below the centre an entry holds the value when
        // it starts at or before it (it ends at the centre or later); at or above the centre when
        // it ends after it (it starts at the centre or earlier). Either set leads its order, found
        // as the keys under one limit (value + 1 cannot overflow below the centre).
        const bool below = value < n.centre;
        const int64_t* block = m_Blocks.data() + n.first;
        const int64_t* keys = block + (below ? 0 : 2 * n.count);
        const int64_t* items = block + 4 * n.count;
        const int64_t limit = below ? value + 1 : ~value;
        int32_t hits = 0;
        while (hits < n.count && keys[2 * hits] < limit)
            ++hits;
        if (n.order < 0)
        {
            uint64_t bits = hits > 0 ? uint64_t(keys[2 * hits - 1]) : 0;
            if (bits != 0)
            {
                const size_t at = results.size();
                results.resize(at + size_t(hits));
                ScheduledItem** out = results.data() + at;
                for (; bits != 0; bits &= bits - 1)
                {
                    ScheduledItem* item = ScheduleItemAt(items, size_t(__builtin_ctzll(bits)));
                    item->m_Stamp = stamp;
                    *out++ = item;
                }
            }
        }
        else if (hits > 0)
            AppendHits(n, items, (below ? m_StartOrder.data() : m_EndOrder.data()) + n.order, hits, stamp, results);
        node = value == n.centre ? -1 : n.child[value > n.centre ? 1 : 0];
    }
}
} // namespace Timeline
} // namespace QuarnEngine
