#pragma once
// NavMeshQuery: the query object over one NavMesh with its node pools and open list, and the
// point and polygon queries (closest points, heights, up vectors, portals, filtered nearest
// polygon). Positions are world positions except in operations named ...Local (tile frame).
// One caller at a time.
#include <cstdint>
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/query/QueryFilter.h"
#include "engine/navigation/query/SearchNodePool.h"

// The state of a sliced path search, cleared as one block.
struct PathSearchState
{
    NavStatus status;
    SearchNode* bestNode;
    SearchNode* chainHead;
    float bestHeuristic;
    PolygonRef startRef;
    PolygonRef endRef;
    Vector3f startPos;
    Vector3f endPos;
    const QueryFilter* filter;
};

class NavMeshQuery
{
public:
    // The query over navMesh with maxNodes nodes for the path search (0: only the 64-node pool of
    // the bounded searches). GetInitStatus tells whether the memory could be had.
    NavMeshQuery(const NavMesh* navMesh, int maxNodes);
    NavMeshQuery(const NavMeshQuery&) = delete;
    NavMeshQuery& operator=(const NavMeshQuery&) = delete;
    NavStatus GetInitStatus() const { return m_InitStatus; }

    const NavMesh* GetNavMesh() const { return m_NavMesh; }
    SearchNodePool& GetTinyNodePool() { return m_TinyNodePool; }
    SearchNodePool& GetNodePool() { return m_NodePool; }
    SearchNodeHeap& GetOpenList() { return m_OpenList; }

    NavStatus ClosestPointOnPolygon(PolygonRef ref, const Vector3f& pos, Vector3f& closest) const;
    NavStatus ClosestPointOnPolygonBoundary(PolygonRef ref, const Vector3f& pos, Vector3f& closest) const;
    static bool ClosestPointOnPolygonBoundaryLocal(const Vector3f& pos, const TilePolygon& poly, const NavMeshTile& tile,
                                                   Vector3f& closest);
    NavStatus GetPolygonHeightLocal(PolygonRef ref, const Vector3f& pos, float& height) const;
    static bool HeightInDetailTriangles(const NavMeshTile& tile, const TilePolygon& poly, const Vector3f& pos,
                                        float& height);
    static float HeightOnDetailEdges(const NavMeshTile& tile, const TilePolygon& poly, const Vector3f& pos);
    NavStatus ProjectToPolygonSurface(Vector3f& out, PolygonRef ref, const Vector3f& pos) const;
    NavStatus GetPolygonUpVector(PolygonRef ref, Vector3f& up) const;
    NavStatus GetPortalSegment(PolygonRef fromRef, PolygonRef toRef, Vector3f& left, Vector3f& right) const;
    void FindNearestPoly(const Vector3f& centre, const Vector3f& halfExtents, const QueryFilter& filter,
                         PolygonRef* outRef, Vector3f* outPoint) const;

    // Sliced path search: begin, step while in progress (0x20000000), finish once, copy.
    NavStatus BeginPathSearch(PolygonRef startRef, PolygonRef endRef, const Vector3f& startPos, const Vector3f& endPos,
                              const QueryFilter& filter);
    NavStatus StepPathSearch(int maxIterations, int* doneIterations);
    NavStatus FinishPathSearch(int* pathCount);
    NavStatus FinishPathSearchFromCorridor(int* pathCount, const PolygonRef* corridor, int corridorCount);
    NavStatus CopyPathSearchResult(PolygonRef* path, int* pathCount, int maxPath);
    NavStatus GetPathSearchStatus() const { return m_PathSearch.status; }

    // The steering corners of a corridor: the start (flag 1), the funnel's corners, the crossings
    // into and out of off-mesh connections (flag 4 when entering one), the end (flag 2).
    // 0x40000010 when the buffers filled up first.
    NavStatus FindCorners(const Vector3f& startPos, const Vector3f& endPos, const PolygonRef* path, int pathCount,
                          Vector3f* corners, uint8_t* flags, PolygonRef* refs, int* cornerCount, int maxCorners) const;
    int AppendKindChangeCorners(int first, int last, const PolygonRef* path, int count, const Vector3f& target,
                                Vector3f* corners, uint8_t* flags, PolygonRef* refs, int maxCorners) const;

private:
    void RelaxNeighbour(const PolygonLink& link, PolygonRef parentRef, SearchNode* current);
    // Points the parent chain from node back to the start the other way round; the start node
    // becomes the chain head. Returns the number of nodes.
    int ReverseChain(SearchNode* node);
    void ClearPathSearch() { m_PathSearch = PathSearchState{}; }

    friend NavStatus InitQueryMemory(NavMeshQuery& query, const NavMesh* navMesh, int maxNodes);

    const NavMesh* m_NavMesh = nullptr;
    PathSearchState m_PathSearch{};
    SearchNodePool m_TinyNodePool;
    SearchNodePool m_NodePool;
    SearchNodeHeap m_OpenList;
    NavStatus m_InitStatus = kNavFailure;
};

// The pools and open list: 64 nodes in 32 buckets always; with maxNodes, a pool of maxNodes
// nodes (buckets: the smallest power of two not below maxNodes / 4) and a heap of maxNodes + 1.
// 0x80000004 when memory is short, 0x80000008 for maxNodes outside 0 or 4..65535.
NavStatus InitQueryMemory(NavMeshQuery& query, const NavMesh* navMesh, int maxNodes);
