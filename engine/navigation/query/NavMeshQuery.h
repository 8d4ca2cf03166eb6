#pragma once
// NavMeshQuery: the query object over one NavMesh with its node pools and open list, and the
// point and polygon queries (closest points, heights, up vectors, portals, filtered nearest
// polygon). Positions are world positions except in operations named ...Local (tile frame).
// One caller at a time.
#include <cstdint>
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/query/QueryFilter.h"
#include "engine/navigation/query/SearchNodePool.h"

// Where a surface cast stopped: t along start-to-end (1 at the end), the wall's world normal,
// the travel cost, the last polygon and the one beyond the stopping edge.
struct CastResult
{
    float t;
    Vector3f normal;
    float cost;
    PolygonRef lastRef;
    PolygonRef nextRef;
};

// One portal span of a tile-border edge, in 1/255 steps along the edge.
struct PortalSpan
{
    PolygonRef ref;
    int16_t tmin;
    int16_t tmax;
};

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
    // Polygons entered at their portals' middles and the heuristic measured from there (the
    // packaged library's rule), in place of the nearest portal point and the distance to the
    // outline: for the reference test that holds the search's order to that library's. Off unless set.
    void SetPortalMiddleEntry(bool on) { m_PortalMiddleEntry = on; }

    // The steering corners of a corridor: the start (flag 1), the funnel's corners, the crossings
    // into and out of off-mesh connections (flag 4 when entering one), the end (flag 2).
    // 0x40000010 when the buffers filled up first.
    NavStatus FindCorners(const Vector3f& startPos, const Vector3f& endPos, const PolygonRef* path, int pathCount,
                          Vector3f* corners, uint8_t* flags, PolygonRef* refs, int* cornerCount, int maxCorners) const;
    int AppendKindChangeCorners(int first, int last, const PolygonRef* path, int count, const Vector3f& target,
                                Vector3f* corners, uint8_t* flags, PolygonRef* refs, int maxCorners) const;

    // Slides from startPos towards targetPos over polygons near the line, stopping at walls.
    NavStatus ConstrainedMove(PolygonRef startRef, const Vector3f& startPos, const Vector3f& targetPos,
                              const QueryFilter& filter, Vector3f& resultPos, PolygonRef* visited, int* visitedCount,
                              int maxVisited);
    // Follows the segment over the polygons until its end or a wall.
    NavStatus CastAlongSurface(PolygonRef startRef, const Vector3f& startPos, const Vector3f& endPos,
                               const QueryFilter& filter, CastResult& result, PolygonRef* visited, int* visitedCount,
                               int maxVisited) const;

    // Polygons reachable within radius that do not overlap each other in x/z.
    NavStatus CollectLocalPolygons(PolygonRef startRef, const Vector3f& centre, float radius, const QueryFilter& filter,
                                   PolygonRef* refs, PolygonRef* parents, int* count, int maxResult);
    // The polygon's outline as wall segments (and portals when segRefs is given), tile frame.
    NavStatus CollectWallSegments(PolygonRef ref, const QueryFilter& filter, Vector3f* points, PolygonRef* segRefs,
                                  int* count, int maxSegments) const;
    static int InsertPortalSpan(PortalSpan* list, int count, int tmin, int tmax, PolygonRef ref);
    static void ProjectPolygonOnAxis(const Vector3f& axis, const Vector3f* verts, int count, float& min, float& max);

private:
    // The closest-point queries; onSurface raises the point onto the detail surface.
    NavStatus ClosestPointOnPolygonImpl(PolygonRef ref, const Vector3f& pos, Vector3f& closest, bool onSurface) const;
    // The common start of both finishing calls: true when it already holds the answer.
    bool FinishPrologue(int* pathCount, NavStatus& result);
    // currentTile / currentPoly: the expanded polygon when it is a ground polygon (else null),
    // currentLinks its first link.
    void RelaxNeighbour(const PolygonLink& link, PolygonRef parentRef, SearchNode* current, float currentCostFactor,
                        const NavMeshTile* currentTile, const TilePolygon* currentPoly, const PolygonLink* currentLinks);
    // The portal of the first of links leading to toRef, for two ground polygons (from's tile
    // and polygon given), in world space.
    NavStatus GroundPortalSegment(const NavMeshTile& fromTile, const TilePolygon& fromPoly, const PolygonLink* links,
                                  PolygonRef toRef, Vector3f& left, Vector3f& right) const;
    // Points the parent chain from node back to the start the other way round; the start node
    // becomes the chain head. Returns the number of nodes.
    int ReverseChain(SearchNode* node);
    static SearchNode* ReverseNodeChain(SearchNodePool& pool, SearchNode* node, int& count);
    void ClearPathSearch() { m_PathSearch = PathSearchState{}; }

    friend NavStatus InitQueryMemory(NavMeshQuery& query, const NavMesh* navMesh, int maxNodes);

    const NavMesh* m_NavMesh = nullptr;
    PathSearchState m_PathSearch{};
    SearchNodePool m_TinyNodePool;
    SearchNodePool m_NodePool;
    SearchNodeHeap m_OpenList;
    NavStatus m_InitStatus = kNavFailure;
    bool m_PortalMiddleEntry = false;
};

// The pools and open list: 64 nodes in 32 buckets always; with maxNodes, a pool of maxNodes
// nodes (buckets: the smallest power of two not below maxNodes / 4) and a heap of maxNodes + 1.
// 0x80000004 when memory is short, 0x80000008 for maxNodes outside 0 or 4..65535.
NavStatus InitQueryMemory(NavMeshQuery& query, const NavMesh* navMesh, int maxNodes);
