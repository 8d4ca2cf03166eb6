#include "engine/animation/kinemo/StateMachineBehaviourRanges.h"
#include <algorithm>

namespace kinemo
{

StateRange FindStateMachineBehaviourRange(const StateMachineBehaviourVectorDescription& description,
                                          const StateKey& key)
{
    const StateRangeMap& ranges = description.m_StateMachineBehaviourRanges;
    const StateKeyRangePair* found =
        std::lower_bound(ranges.begin(), ranges.end(), key,
                         [](const StateKeyRangePair& pair, const StateKey& k) { return pair.first < k; });
    if (found != ranges.end() && found->first == key)
        return found->second;
    return StateRange();
}

uint32_t CollectStateMachineBehaviours(const StateMachineBehaviourVectorDescription& description, const StateKey& key,
                                       uint32_t behaviourCount, dynamic_array<uint32_t>& positions)
{
    const StateRange range = FindStateMachineBehaviourRange(description, key);
    const dynamic_array<uint32_t>& indices = description.m_StateMachineBehaviourIndices;
    uint32_t added = 0;
    for (uint64_t i = range.m_StartIndex; i < uint64_t(range.m_StartIndex) + range.m_Count && i < indices.size(); ++i)
    {
        if (indices[size_t(i)] >= behaviourCount)
            continue;
        positions.push_back(indices[size_t(i)]);
        ++added;
    }
    return added;
}

} // namespace kinemo
