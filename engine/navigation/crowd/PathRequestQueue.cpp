#include "engine/navigation/crowd/PathRequestQueue.h"
#include "engine/core/memory/MemoryMacros.h"

PathRequestQueue::PathRequestQueue()
    : m_RequestID(0), m_StartPos(0, 0, 0), m_StartPolygon(0), m_EndPos(0, 0, 0), m_EndPolygon(0),
      m_Path(kMemDynamicArray), m_PathLength(0), m_Status(0), m_FinishedUpdates(0), m_Stamp(0), m_Snapshot(false),
      m_SnapshotHolder(nullptr), m_NextRequestID(1), m_MaxPathLength(32), m_Query(nullptr)
{
}

PathRequestQueue::~PathRequestQueue()
{
    Purge();
}

void PathRequestQueue::Purge()
{
    if (m_Query != nullptr)
        QUARN_DELETE(m_Query, kMemAI);
    m_Query = nullptr;
    if (m_SnapshotHolder != nullptr)
        QUARN_DELETE(m_SnapshotHolder, kMemAI);
    m_SnapshotHolder = nullptr;
    m_RequestID = 0;
    m_Status = 0;
}

bool PathRequestQueue::Init(const NavMesh* navMesh, int maxNodes)
{
    Purge();
    m_Query = QUARN_NEW(NavMeshQuery, kMemAI)(navMesh, maxNodes);
    if (!NavStatusSucceeded(m_Query->GetInitStatus()))
    {
        QUARN_DELETE(m_Query, kMemAI);
        m_Query = nullptr;
        return false;
    }
    m_MaxPathLength = 32;
    m_Path.resize_initialized(size_t(m_MaxPathLength), 0);
    return true;
}

uint32_t PathRequestQueue::Request(uint64_t startPolygon, uint64_t endPolygon, const Vector3f& startPos,
                                   const Vector3f& endPos, const QueryFilter& filter, bool snapshot)
{
    if (m_RequestID != 0)
        return 0;
    m_RequestID = m_NextRequestID;
    m_NextRequestID = m_NextRequestID + 1 == 0 ? 1 : m_NextRequestID + 1;
    m_StartPolygon = startPolygon;
    m_EndPolygon = endPolygon;
    m_StartPos = startPos;
    m_EndPos = endPos;
    m_Status = 0;
    m_PathLength = 0;
    m_Filter = filter;
    m_FinishedUpdates = 0;
    m_Snapshot = snapshot;
    if (m_SnapshotHolder != nullptr)
        QUARN_DELETE(m_SnapshotHolder, kMemAI);
    m_SnapshotHolder = nullptr;
    return m_RequestID;
}

void PathRequestQueue::Update(int budget, int* used)
{
    if (used != nullptr)
        *used = 0;
    if (m_RequestID == 0 || m_Query == nullptr)
        return;
    const bool final = m_Status != 0 && (m_Status & kNavInProgress) == 0;
    if (final)
    {
        // A result not fetched within two updates is lost.
        if (m_FinishedUpdates++ > 1)
            Abandon();
        return;
    }
    if (m_Status == 0)
    {
        m_Status = m_Query->BeginPathSearch(m_StartPolygon, m_EndPolygon, m_StartPos, m_EndPos, m_Filter);
        m_Stamp = m_Query->GetNavMesh() != nullptr ? m_Query->GetNavMesh()->GetChangeCounter() : 0;
    }
    if ((m_Status & kNavInProgress) != 0)
    {
        int done = 0;
        m_Status = m_Query->StepPathSearch(budget, &done);
        if (used != nullptr)
            *used = done;
    }
    if (NavStatusSucceeded(m_Status))
    {
        int count = 0;
        const NavStatus finished = m_Query->FinishPathSearch(&count);
        if (!NavStatusSucceeded(finished))
        {
            m_Status = finished;
            return;
        }
        const size_t capacity = (size_t(count) + size_t(m_MaxPathLength) - 1) / size_t(m_MaxPathLength) *
                                size_t(m_MaxPathLength);
        if (m_Path.size() < capacity)
            m_Path.resize_initialized(capacity, 0);
        const NavStatus copied = m_Query->CopyPathSearchResult(m_Path.data(), &count, int(m_Path.size()));
        m_PathLength = count;
        m_Status = kNavSuccess | ((finished | copied | m_Status) & (kNavPartialResult | kNavOutOfNodes));
        if (m_Snapshot)
        {
            if (m_SnapshotHolder == nullptr)
                m_SnapshotHolder = QUARN_NEW(PathSearchSnapshot, kMemAI)();
            m_SnapshotHolder->Capture(*m_Query, m_StartPolygon, m_EndPolygon, m_StartPos, m_EndPos);
        }
    }
}

NavStatus PathRequestQueue::GetResult(uint32_t id, uint64_t* path, int* count, Vector3f* endPos, uint32_t* stamp,
                                      PathSearchSnapshot** holder, int capacity)
{
    if (id != m_RequestID || id == 0 || !NavStatusSucceeded(m_Status))
        return kNavFailure;
    const int n = m_PathLength < capacity ? m_PathLength : capacity;
    for (int k = 0; k < n; ++k)
        path[k] = m_Path[size_t(k)];
    *count = n;
    *endPos = m_EndPos;
    *stamp = (m_Status & kNavOutOfNodes) != 0 ? 0 : m_Stamp;
    const NavStatus status = m_Status;
    m_RequestID = 0;
    m_Status = 0;
    if (holder != nullptr)
    {
        *holder = m_SnapshotHolder;
        m_SnapshotHolder = nullptr;
    }
    return status;
}
