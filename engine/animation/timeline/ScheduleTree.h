#pragma once
// The timeline's interval tree: scheduled items with half-open [start, end) tick intervals,
// rebuilt from the entry list after items were added, queried once per frame for the items that
// cover a tick value (each found item receives the query's stamp). Between two neighbouring
// interval ends the answer does not change, so the rebuild also keeps each such stretch's answer
// in the tree's order while they fit a bound on the entries; a query then finds its stretch and
// copies its answer, and the tree's walk is left for timelines whose intervals pile up past it.
#include <cstdint>
#include <vector>
#include "engine/animation/director/ScriptPlayableCallbacks.h"
#include "engine/animation/timeline/TimeTicks.h"
#include "platform/managed/Object.h"

namespace QuarnEngine
{
namespace Timeline
{
class ScheduledItem : public managed::Object
{
    MANAGED_OBJECT(ScheduledItem)
public:
    virtual double GetStart() = 0;
    virtual double GetDuration() = 0;
    virtual void SetEnable(bool value) = 0;
    virtual void EvaluateAt(double trackTime, const ScriptFrameInfo& info) = 0;

    TimeTicks GetStartTicks() { return TimeTicks::FromSeconds(GetStart(), "start"); }
    TimeTicks GetEndTicks() { return TimeTicks::FromSeconds(GetStart() + GetDuration(), "end"); }

    int32_t m_Stamp = 0;
};

class ScheduleTree
{
public:
    ScheduleTree() = default;
    ScheduleTree(const ScheduleTree&) = delete;
    ScheduleTree& operator=(const ScheduleTree&) = delete;

    void Add(ScheduledItem* item);
    // Every item whose [start, end) holds `t`, in node order; each receives `stamp`.
    void IntersectsWith(TimeTicks t, int32_t stamp, std::vector<ScheduledItem*>& results);
    // The same query under the tree's generic name (a value in ticks, a mark).
    void FindAt(int64_t value, int32_t mark, std::vector<ScheduledItem*>& results)
    {
        IntersectsWith(TimeTicks(value), mark, results);
    }
    void Clear();
    size_t GetCount() const { return m_Entries.size(); }
    bool IsDirty() const { return m_Dirty; }
    // Whether the last rebuild kept the stretches' answers (false where no interval holds a value,
    // or where the answers would take more than kStretchWordsPerEntry words an entry or more than
    // kStretchWordsMost in all: the walk). Past some 8 MiB the answers leave the caches and a
    // query reads them slower than the walk reads its nodes (five words an entry).
    bool KeepsStretches() const { return !m_StretchFrom.empty(); }
    static constexpr size_t kStretchWordsPerEntry = 64;
    static constexpr size_t kStretchWordsMost = size_t(1) << 20;
    // A query halves its way over every kStretchBlock-th bound, then counts one block's bounds.
    static constexpr size_t kStretchBlock = 16;
    // The bytes the kept answers hold (their allocations, bounds and offsets included).
    size_t GetStretchBytes() const
    {
        return (m_StretchTop.capacity() + m_StretchFrom.capacity()) * sizeof(int64_t) + m_StretchAt.capacity() * sizeof(uint32_t) +
               m_StretchItems.capacity() * sizeof(ScheduledItem*);
    }

private:
    struct Entry
    {
        int64_t start;
        int64_t end;
        ScheduledItem* item;
        int32_t index; // in m_Entries
    };
    struct Node
    {
        int64_t centre;
        int32_t first; // into m_Blocks
        int32_t count;
        int32_t child[2] = {-1, -1}; // left, right
        int32_t order = -1;          // into m_StartOrder and m_EndOrder; -1 for up to 64 entries
    };
    void ClearNodes();
    void Rebuild();
    int32_t Build(std::vector<Entry>& items, int32_t depth);
    void KeepStretches(const std::vector<Entry>& items);
    void WalkAt(int64_t value, int32_t stamp, std::vector<ScheduledItem*>& results);
    // Appends the node entries whose in-node indices are `order[0, hits)`, in insertion order.
    void AppendHits(const Node& n, const int64_t* items, const int32_t* order, int32_t hits, int32_t stamp,
                    std::vector<ScheduledItem*>& results);

    std::vector<managed::Ref<ScheduledItem>> m_Entries;
    std::vector<Node> m_Nodes;
    // One block per node, so a query's reads of a node stay close: `count` pairs of start and
    // prefix mask by ascending start, `count` pairs of ~end and prefix mask by descending end,
    // then the entries in insertion order. The entries that hold a query's value lead one of the
    // two orders; the mask after the last of them has their insertion indices as bits (nodes of
    // up to 64 entries; larger ones keep the in-node indices of both orders below).
    std::vector<int64_t> m_Blocks;
    std::vector<int32_t> m_StartOrder;
    std::vector<int32_t> m_EndOrder;
    std::vector<uint64_t> m_HitMask; // scratch: one bit per entry of the largest node
    std::vector<int32_t> m_DepthOf;  // rebuild scratch: each entry's node depth
    // Every distinct start and end, ascending (padded to whole blocks); the stretch from m_StretchFrom[i] up to the next
    // holds the items m_StretchItems[m_StretchAt[i], m_StretchAt[i + 1]), in the walk's order.
    std::vector<int64_t> m_StretchFrom;
    std::vector<int64_t> m_StretchTop; // m_StretchFrom[0], [kStretchBlock], [2 * kStretchBlock]...
    std::vector<uint32_t> m_StretchAt;
    std::vector<ScheduledItem*> m_StretchItems;
    bool m_Dirty = true;
};
// The generic names of the same tree and its elements.
using IntervalTree = ScheduleTree;
using IIntervalElement = ScheduledItem;
} // namespace Timeline
} // namespace QuarnEngine
