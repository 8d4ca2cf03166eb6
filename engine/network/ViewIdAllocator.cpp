#include "engine/network/ViewIdAllocator.h"

#include "engine/network/NetworkTypes.h"

ViewIdAllocator::ViewIdAllocator()
    : m_BatchOwners(kMemNetwork), m_ReceivedBatches(kMemNetwork), m_AvailableRanges(kMemNetwork)
{
}

ViewIdAllocator::ViewIdAllocator(uint32_t batchSize, int32_t minimumIds, int32_t serverPlayer, int32_t clientPlayer)
    : ViewIdAllocator()
{
    Initialize(batchSize, minimumIds, serverPlayer, clientPlayer);
}

void ViewIdAllocator::Initialize(uint32_t batchSize, int32_t minimumIds, int32_t serverPlayer, int32_t clientPlayer)
{
    m_BatchSize = batchSize;
    m_MinimumIds = minimumIds;
    m_ServerPlayer = serverPlayer;
    m_ClientPlayer = clientPlayer;
    m_BatchOwners.clear();
    m_ReceivedBatches.clear();
    m_AvailableRanges.clear();
    m_PendingRequests = 0;
}

uint32_t ViewIdAllocator::AllocateBatch(int32_t playerID)
{
    m_BatchOwners.push_back(playerID);
    return uint32_t(m_BatchOwners.size() - 1);
}

void ViewIdAllocator::FeedBatch(uint32_t batchIndex)
{
    m_ReceivedBatches.push_back(batchIndex);
    m_AvailableRanges.push_back(std::make_pair(uint32_t(uint64_t(batchIndex) * m_BatchSize), m_BatchSize));
}

int32_t ViewIdAllocator::FindOwner(const NetworkViewID& viewID) const
{
    return FindOwner(viewID.m_ID, viewID.m_Type);
}

int32_t ViewIdAllocator::FindOwner(uint32_t id, uint32_t type) const
{
    if (type == NetworkViewID::kSceneID)
        return m_ServerPlayer;
    uint32_t batch = m_BatchSize != 0 ? id / m_BatchSize : 0;
    if (m_ReceivedBatches.empty())
        return batch < m_BatchOwners.size() ? m_BatchOwners[batch] : -1;
    for (uint32_t received : m_ReceivedBatches)
        if (received == batch)
            return m_ClientPlayer;
    return m_ServerPlayer;
}
