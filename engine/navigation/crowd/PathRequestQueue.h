#pragma once
// The crowd's single path search in hand: one request at a time, advanced by an iteration
// budget per update, its result held for two further updates and then dropped.
#include <cstdint>
#include "engine/navigation/crowd/CrowdTypes.h"

class PathRequestQueue
{
public:
    PathRequestQueue();
    ~PathRequestQueue();
    PathRequestQueue(const PathRequestQueue&) = delete;
    PathRequestQueue& operator=(const PathRequestQueue&) = delete;

    // (Re)makes the own query with maxNodes search nodes and a path buffer of 32.
    bool Init(const NavMesh* navMesh, int maxNodes);
    void Purge();

    // The new request's id, 0 while one is in hand.
    uint32_t Request(uint64_t startPolygon, uint64_t endPolygon, const Vector3f& startPos, const Vector3f& endPos,
                     const QueryFilter& filter, bool snapshot);
    void Update(int budget, int* used);
    NavStatus GetResult(uint32_t id, uint64_t* path, int* count, Vector3f* endPos, uint32_t* stamp,
                        PathSearchSnapshot** holder, int capacity);
    // Drops the request in hand.
    void Abandon()
    {
        m_RequestID = 0;
        m_Status = 0;
    }
    // Keeps the search running but hands back stamp 0 with its result.
    void ZeroStamp() { m_Stamp = 0; }

    uint32_t GetRequestID() const { return m_RequestID; }
    NavStatus GetStatus() const { return m_Status; }
    int GetPathLength() const { return m_PathLength; }
    NavMeshQuery* GetQuery() const { return m_Query; }

private:
    uint32_t m_RequestID;
    Vector3f m_StartPos;
    uint64_t m_StartPolygon;
    Vector3f m_EndPos;
    uint64_t m_EndPolygon;
    dynamic_array<uint64_t> m_Path;
    int32_t m_PathLength;
    NavStatus m_Status;
    int32_t m_FinishedUpdates;
    uint32_t m_Stamp;
    QueryFilter m_Filter;
    bool m_Snapshot;
    PathSearchSnapshot* m_SnapshotHolder;
    uint32_t m_NextRequestID;
    int32_t m_MaxPathLength;
    NavMeshQuery* m_Query;
};
