#pragma once
// The timeline's interval tree: scheduled items with half-open [start, end) tick intervals,
// rebuilt from the entry list after items were added, queried once per frame for the items that
// cover a tick value (each found item receives the query's stamp).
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

private:
    struct Entry
    {
        int64_t start;
        int64_t end;
        ScheduledItem* item;
    };
    struct Node
    {
        int64_t centre;
        int32_t first; // into m_NodeEntries
        int32_t count;
        int32_t left = -1;
        int32_t right = -1;
    };
    void Rebuild();
    int32_t Build(std::vector<Entry>& items);

    std::vector<managed::Ref<ScheduledItem>> m_Entries;
    std::vector<Node> m_Nodes;
    std::vector<Entry> m_NodeEntries;
    bool m_Dirty = true;
};
// The generic names of the same tree and its elements.
using IntervalTree = ScheduleTree;
using IIntervalElement = ScheduledItem;
} // namespace Timeline
} // namespace QuarnEngine
