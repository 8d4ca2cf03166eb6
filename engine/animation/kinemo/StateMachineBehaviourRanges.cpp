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

} // namespace kinemo
