#include "engine/animation/timeline/ScheduleTree.h"

#include <algorithm>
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
    m_Nodes.clear();
    m_NodeEntries.clear();
    m_Dirty = true;
}

void ScheduleTree::Rebuild()
{
    m_Nodes.clear();
    m_NodeEntries.clear();
    std::vector<Entry> items;
    items.reserve(m_Entries.size());
    // The intervals are read once per rebuild, so a frame's query compares plain integers.
    // An interval that ends before it starts (stored clip data may give one) is taken as empty at
    // its start: split at a centre it lies on neither side of, it would recurse for ever.
    for (const managed::Ref<ScheduledItem>& item : m_Entries)
    {
        const int64_t start = item->GetStartTicks().m_Ticks;
        items.push_back(Entry{start, std::max(start, item->GetEndTicks().m_Ticks), item.Get()});
    }
    if (!items.empty())
        Build(items);
    m_Dirty = false;
}

int32_t ScheduleTree::Build(std::vector<Entry>& items)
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
    const int32_t first = int32_t(m_NodeEntries.size());
    for (const Entry& e : items)
    {
        if (e.end < centre)
            left.push_back(e);
        else if (e.start > centre)
            right.push_back(e);
        else
            m_NodeEntries.push_back(e);
    }
    const int32_t index = int32_t(m_Nodes.size());
    m_Nodes.push_back(Node{centre, first, int32_t(m_NodeEntries.size()) - first});
    // Children are built after the node's own entries are in place (entries stay contiguous).
    if (!left.empty())
    {
        const int32_t l = Build(left);
        m_Nodes[size_t(index)].left = l;
    }
    if (!right.empty())
    {
        const int32_t r = Build(right);
        m_Nodes[size_t(index)].right = r;
    }
    return index;
}

void ScheduleTree::IntersectsWith(TimeTicks t, int32_t stamp, std::vector<ScheduledItem*>& results)
{
    if (m_Dirty)
        Rebuild();
    if (m_Nodes.empty())
        return;
    const int64_t value = t.m_Ticks;
    int32_t node = 0;
    while (node >= 0)
    {
        const Node& n = m_Nodes[size_t(node)];
        const Entry* entries = m_NodeEntries.data() + n.first;
        for (int32_t i = 0; i < n.count; ++i)
        {
            if (entries[i].start <= value && value < entries[i].end)
            {
                entries[i].item->m_Stamp = stamp;
                results.push_back(entries[i].item);
            }
        }
        if (value < n.centre)
            node = n.left;
        else if (value > n.centre)
            node = n.right;
        else
            node = -1;
    }
}
} // namespace Timeline
} // namespace QuarnEngine
