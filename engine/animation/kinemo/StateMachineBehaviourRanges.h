#pragma once
// Which of a controller's state machine behaviours belong to which state of which layer: sorted
// (state id, layer) keys with a range into one index list, looked up by binary search.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/serialize/SerializeTraits.h"

namespace kinemo
{

struct StateKey
{
    uint32_t m_StateID = 0;
    int32_t m_LayerIndex = -1;
    static const char* GetTypeString() { return "StateKey"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_StateID);
        TRANSFER(m_LayerIndex);
    }
};

// State id unsigned, then layer index signed.
inline bool operator<(const StateKey& a, const StateKey& b)
{
    return a.m_StateID != b.m_StateID ? a.m_StateID < b.m_StateID : a.m_LayerIndex < b.m_LayerIndex;
}
inline bool operator==(const StateKey& a, const StateKey& b)
{
    return a.m_StateID == b.m_StateID && a.m_LayerIndex == b.m_LayerIndex;
}

struct StateRange
{
    uint32_t m_StartIndex = 0;
    uint32_t m_Count = 0;
    static const char* GetTypeString() { return "StateRange"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_StartIndex);
        TRANSFER(m_Count);
    }
};

struct StateKeyRangePair
{
    StateKey first;
    StateRange second;
    static const uint64_t kMinimumStreamSize = 16;
    static const char* GetTypeString() { return "pair"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(first);
        TRANSFER(second);
    }
};

// Stored as a "map": an array of pairs in stored (ascending) order; reading does not sort.
class StateRangeMap : public dynamic_array<StateKeyRangePair>
{
public:
    StateRangeMap() : dynamic_array<StateKeyRangePair>(kMemAnimation) {}
};

struct StateMachineBehaviourVectorDescription
{
    StateRangeMap m_StateMachineBehaviourRanges;
    dynamic_array<uint32_t> m_StateMachineBehaviourIndices{kMemAnimation};
    static const char* GetTypeString() { return "StateMachineBehaviourVectorDescription"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Plain numbers only: nothing for the reference remapping to visit.
        if (transfer.IsRemapPPtrTransfer())
            return;
        TRANSFER(m_StateMachineBehaviourRanges);
        TRANSFER(m_StateMachineBehaviourIndices);
        transfer.Align();
    }
};

// The range of the first pair whose key equals `key`; (0, 0) when there is none.
StateRange FindStateMachineBehaviourRange(const StateMachineBehaviourVectorDescription& description,
                                          const StateKey& key);

// The behaviour list positions of a state: the range's entries of the index list, skipping
// entries at or beyond `behaviourCount`; a range reaching past the index list (damaged data)
// yields only the entries inside it. Answers how many positions were appended to `positions`.
uint32_t CollectStateMachineBehaviours(const StateMachineBehaviourVectorDescription& description, const StateKey& key,
                                       uint32_t behaviourCount, dynamic_array<uint32_t>& positions);

} // namespace kinemo

template <>
struct SerializeTraits<kinemo::StateRangeMap> : SerializeContainerTraits<kinemo::StateRangeMap>
{
    static const char* GetTypeString() { return "map"; }
};
