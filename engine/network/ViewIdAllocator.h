#pragma once
// Network view ids handed out in batches: on the server, which player owns each batch; on a
// client, the batches it was given and their free ranges.
#include <cstdint>
#include <utility>
#include "engine/core/containers/DynamicArray.h"

struct NetworkViewID;

class ViewIdAllocator
{
public:
    ViewIdAllocator();
    ViewIdAllocator(uint32_t batchSize, int32_t minimumIds, int32_t serverPlayer, int32_t clientPlayer);

    void Initialize(uint32_t batchSize, int32_t minimumIds, int32_t serverPlayer, int32_t clientPlayer);
    // Records the player as the owner of a new batch; its index.
    uint32_t AllocateBatch(int32_t playerID);
    // A batch this peer was given.
    void FeedBatch(uint32_t batchIndex);
    // The player owning an id of the given type (1 scene: the server).
    int32_t FindOwner(const NetworkViewID& viewID) const;
    int32_t FindOwner(uint32_t id, uint32_t type) const;

    uint32_t GetBatchSize() const { return m_BatchSize; }
    // How many batches one player may be given: a 64th of the batches whose ids can be sent
    // (allocated ids are encoded up to 2^29 - 1), at least one, so that no player uses up the id
    // space; at the batch size 50 that is 167,772 batches, 8.4 million ids.
    uint32_t GetBatchesPerPlayer() const
    {
        const uint64_t encodable = (uint64_t(1) << 29) / (m_BatchSize != 0 ? m_BatchSize : 1);
        return encodable / 64 > 1 ? uint32_t(encodable / 64) : 1u;
    }
    int32_t GetMinimumAllocatableIds() const { return m_MinimumIds; }
    int32_t GetPendingBatchRequests() const { return m_PendingRequests; }
    void SetPendingBatchRequests(int32_t count) { m_PendingRequests = count; }
    void DecrementPendingBatchRequests() { --m_PendingRequests; }
    int32_t GetClientPlayerID() const { return m_ClientPlayer; }
    int32_t GetServerPlayerID() const { return m_ServerPlayer; }
    const dynamic_array<int32_t>& GetBatchOwners() const { return m_BatchOwners; }
    const dynamic_array<uint32_t>& GetReceivedBatches() const { return m_ReceivedBatches; }
    const dynamic_array<std::pair<uint32_t, uint32_t>>& GetAvailableRanges() const { return m_AvailableRanges; }

private:
    dynamic_array<int32_t> m_BatchOwners;
    dynamic_array<uint32_t> m_ReceivedBatches;
    dynamic_array<std::pair<uint32_t, uint32_t>> m_AvailableRanges;
    uint32_t m_BatchSize = 0;
    int32_t m_MinimumIds = 0;
    int32_t m_PendingRequests = 0;
    int32_t m_ClientPlayer = -1;
    int32_t m_ServerPlayer = 0;
};
