// The sliced best-first path search over polygon links; each polygon is entered at a point of
// its portal (5 to 95 % along it), and costs run between those points.
#include <cmath>
#include "engine/navigation/mesh/NavMeshGeometry.h"
#include "engine/navigation/query/NavMeshQuery.h"

namespace
{
const float kNavHeuristicScale = 0.999f;
const NavStatus kNavDetailMask = 0x00FFFFFFu;

NavStatus NavWithDetails(NavStatus base, NavStatus status) { return base | (status & kNavDetailMask); }
} // namespace

NavStatus NavMeshQuery::BeginPathSearch(PolygonRef startRef, PolygonRef endRef, const Vector3f& startPos,
                                        const Vector3f& endPos, const QueryFilter& filter)
{
    ClearPathSearch();
    PathSearchState& s = m_PathSearch;
    s.status = kNavFailure;
    s.startRef = startRef;
    s.endRef = endRef;
    s.startPos = startPos;
    s.endPos = endPos;
    s.filter = &filter;
    if (startRef == 0 || endRef == 0 || !m_NavMesh->IsValidRef(startRef) || !m_NavMesh->IsValidRef(endRef) ||
        !IsFiniteNavPoint(startPos) || !IsFiniteNavPoint(endPos))
        return kNavFailure | kNavInvalidParam;
    if ((m_NavMesh->GetPolygonFlags(startRef) & filter.areaMask) == 0)
        return kNavFailure;
    if (startRef == endRef)
    {
        s.status = kNavSuccess;
        return s.status;
    }
    if (m_NodePool.GetMaxNodes() == 0)
        return kNavFailure | kNavInvalidParam; // a query made without a main pool cannot search
    m_NodePool.Clear();
    m_OpenList.Clear();
    // An unconnected connection as start has no closest point: the straight distance serves.
    Vector3f closest;
    const float h = !m_PortalMiddleEntry && NavStatusSucceeded(ClosestPointOnPolygon(startRef, endPos, closest))
                        ? Magnitude(endPos - closest) * kNavHeuristicScale
                        : Magnitude(endPos - startPos) * kNavHeuristicScale;
    SearchNode* node = m_NodePool.AcquireSearchNode(startRef);
    node->pos = startPos;
    node->cost = 0.0f;
    node->total = h;
    node->parentAndState = kSearchNodeOpen;
    m_OpenList.Push(node);
    s.status = kNavInProgress;
    s.bestNode = node;
    s.bestHeuristic = h;
    return s.status;
}

void NavMeshQuery::RelaxNeighbour(const PolygonLink& link, PolygonRef parentRef, SearchNode* current,
                                  float currentCostFactor, const NavMeshTile* currentTile,
                                  const TilePolygon* currentPoly, const PolygonLink* currentLinks)
{
    PathSearchState& s = m_PathSearch;
    const PolygonRef n = link.ref;
    if (n == 0 || n == parentRef)
        return;
    // A ground neighbour is resolved once for its flags and its heuristic.
    const NavMeshTile* tileN = nullptr;
    const TilePolygon* polyN = nullptr;
    if (!IsConnectionRef(n))
    {
        if (!NavStatusSucceeded(m_NavMesh->ResolvePolygonRef(n, &tileN, &polyN)) ||
            (polyN->flags & s.filter->areaMask) == 0)
            return;
    }
    else if ((m_NavMesh->GetPolygonFlags(n) & s.filter->areaMask) == 0)
        return;
    SearchNode* node = m_NodePool.AcquireSearchNode(n);
    if (node == nullptr)
    {
        s.status |= kNavOutOfNodes;
        return;
    }
    const uint32_t state = node->parentAndState & (kSearchNodeOpen | kSearchNodeClosed);
    if (state == 0)
    {
        Vector3f left, right;
        const NavStatus portal = currentPoly != nullptr && polyN != nullptr
                                     ? GroundPortalSegment(*currentTile, *currentPoly, currentLinks, n, left, right)
                                     : GetPortalSegment(current->id, n, left, right);
        if (!NavStatusSucceeded(portal))
            return;
        const Vector3f d = right - left;
        const float len2 = SqrMagnitude(d);
        if (m_PortalMiddleEntry)
            node->pos = (left + right) * 0.5f;
        else if (len2 > 1e-4f)
        {
            float t = Dot(d, current->pos - left) / len2;
            t = !(t > 0.05f) ? 0.05f : (t > 0.95f ? 0.95f : t);
            node->pos = left + d * t;
        }
        else
            node->pos = left;
    }
    float cost = current->cost + Magnitude(node->pos - current->pos) * currentCostFactor;
    float heuristic;
    if (n == s.endRef)
    {
        cost += Magnitude(s.endPos - node->pos) * PolygonCostFactor(*m_NavMesh, *s.filter, n);
        heuristic = 0.0f;
    }
    else if (node->heuristic >= 0.0f)
        heuristic = node->heuristic; // compared with the best already, when first worked out
    else if (m_PortalMiddleEntry)
    {
        heuristic = Magnitude(s.endPos - node->pos) * kNavHeuristicScale;
        node->heuristic = heuristic;
    }
    else
    {
        Vector3f q;
        if (polyN != nullptr)
        {
            // Most tiles are untransformed: no call for the identity.
            if (tileN->transformed == 0)
                ClosestPointOnPolygonBoundaryLocal(s.endPos, *polyN, *tileN, q);
            else
            {
                ClosestPointOnPolygonBoundaryLocal(NavMeshTileToLocal(*tileN, s.endPos), *polyN, *tileN, q);
                q = NavMeshTileToWorld(*tileN, q);
            }
        }
        else if (!NavStatusSucceeded(ClosestPointOnPolygonBoundary(n, s.endPos, q)))
            return;
        heuristic = Magnitude(s.endPos - q) * kNavHeuristicScale;
        node->heuristic = heuristic;
    }
    if (heuristic < s.bestHeuristic)
    {
        s.bestHeuristic = heuristic;
        s.bestNode = node;
    }
    const float total = cost + heuristic;
    if (state != 0 && total >= node->total)
        return;
    const bool wasOpen = (state & kSearchNodeOpen) != 0;
    node->id = n;
    node->parentAndState = uint32_t(m_NodePool.GetNodeIndex(current) + 1) | (wasOpen ? uint32_t(kSearchNodeOpen) : 0u);
    node->cost = cost;
    node->total = total;
    if (!wasOpen)
    {
        node->parentAndState |= kSearchNodeOpen;
        m_OpenList.Push(node);
    }
    else
        m_OpenList.Modify(node);
}

NavStatus NavMeshQuery::StepPathSearch(int maxIterations, int* doneIterations)
{
    PathSearchState& s = m_PathSearch;
    if (doneIterations != nullptr)
        *doneIterations = 0;
    if ((s.status & kNavInProgress) == 0)
        return s.status;
    if (!m_NavMesh->IsValidRef(s.startRef) || !m_NavMesh->IsValidRef(s.endRef))
    {
        s.status = kNavFailure;
        return s.status;
    }
    int iterations = 0;
    while (iterations < maxIterations && !m_OpenList.Empty())
    {
        ++iterations;
        SearchNode* node = m_OpenList.Pop();
        node->parentAndState = (node->parentAndState & ~kSearchNodeOpen) | kSearchNodeClosed;
        if (node->id == s.endRef)
        {
            s.bestNode = node;
            s.status = NavWithDetails(kNavSuccess, s.status);
            if (doneIterations != nullptr)
                *doneIterations = iterations;
            return s.status;
        }
        const SearchNode* parent = m_NodePool.GetParent(*node);
        // A ground polygon is resolved once: its validity, cost, links and the portals to all
        // its neighbours.
        const NavMeshTile* tile = nullptr;
        const TilePolygon* poly = nullptr;
        const bool valid = IsConnectionRef(node->id)
                               ? m_NavMesh->IsValidRef(node->id)
                               : NavStatusSucceeded(m_NavMesh->ResolvePolygonRef(node->id, &tile, &poly));
        if (!valid || (parent != nullptr && !m_NavMesh->IsValidRef(parent->id)))
        {
            s.status = kNavFailure;
            if (doneIterations != nullptr)
                *doneIterations = iterations;
            return s.status;
        }
        const PolygonRef parentRef = parent != nullptr ? parent->id : 0;
        float costFactor;
        const PolygonLink* first;
        if (poly != nullptr)
        {
            costFactor = s.filter->areaCost[poly->area & 31];
            const int32_t head = tile->firstLink[DecodePolyIndex(node->id)];
            first = head >= 0 ? &m_NavMesh->GetLink(head) : nullptr;
        }
        else
        {
            costFactor = PolygonCostFactor(*m_NavMesh, *s.filter, node->id);
            first = m_NavMesh->FirstLinkOfPolygon(node->id);
        }
        for (const PolygonLink* link = first; link != nullptr;
             link = link->next >= 0 ? &m_NavMesh->GetLink(link->next) : nullptr)
            RelaxNeighbour(*link, parentRef, node, costFactor, tile, poly, first);
    }
    if (m_OpenList.Empty())
        s.status = NavWithDetails(kNavSuccess, s.status);
    if (doneIterations != nullptr)
        *doneIterations = iterations;
    return s.status;
}

SearchNode* NavMeshQuery::ReverseNodeChain(SearchNodePool& pool, SearchNode* node, int& count)
{
    // Bounded by the pool's node count: negative area costs could otherwise close a loop.
    SearchNode* previous = nullptr;
    count = 0;
    const int limit = pool.GetNodeCount();
    while (node != nullptr && count < limit)
    {
        SearchNode* next = pool.GetParent(*node);
        const uint32_t link = previous != nullptr ? uint32_t(pool.GetNodeIndex(previous) + 1) : 0;
        node->parentAndState = (node->parentAndState & ~kSearchNodeParentMask) | link;
        previous = node;
        node = next;
        ++count;
    }
    return previous;
}

int NavMeshQuery::ReverseChain(SearchNode* node)
{
    int count = 0;
    m_PathSearch.chainHead = ReverseNodeChain(m_NodePool, node, count);
    return count;
}

bool NavMeshQuery::FinishPrologue(int* pathCount, NavStatus& result)
{
    PathSearchState& s = m_PathSearch;
    if ((s.status & kNavFailure) != 0 || s.status == 0)
    {
        ClearPathSearch();
        result = kNavFailure;
        return true;
    }
    if (s.startRef == s.endRef)
    {
        if (pathCount != nullptr)
            *pathCount = 1;
        result = NavWithDetails(kNavSuccess, s.status);
        return true;
    }
    return false;
}

NavStatus NavMeshQuery::FinishPathSearch(int* pathCount)
{
    PathSearchState& s = m_PathSearch;
    if (pathCount != nullptr)
        *pathCount = 0;
    NavStatus result;
    if (FinishPrologue(pathCount, result))
        return result;
    if (s.bestNode == nullptr)
    {
        ClearPathSearch();
        return kNavFailure;
    }
    if (s.bestNode->id != s.endRef)
        s.status |= kNavPartialResult;
    const int count = ReverseChain(s.bestNode);
    if (pathCount != nullptr)
        *pathCount = count;
    return NavWithDetails(kNavSuccess, s.status);
}

NavStatus NavMeshQuery::FinishPathSearchFromCorridor(int* pathCount, const PolygonRef* corridor, int corridorCount)
{
    PathSearchState& s = m_PathSearch;
    if (pathCount != nullptr)
        *pathCount = 0;
    if (corridor == nullptr || corridorCount <= 0)
        return kNavFailure;
    NavStatus result;
    if (FinishPrologue(pathCount, result))
        return result;
    for (int i = corridorCount - 1; i >= 0; --i)
    {
        SearchNode* node = m_NodePool.FindSearchNode(corridor[i]);
        // Only nodes the search reached: one made for a portal that failed has no chain.
        if (node == nullptr || (node->parentAndState & (kSearchNodeOpen | kSearchNodeClosed)) == 0)
            continue;
        const int count = ReverseChain(node);
        if (pathCount != nullptr)
            *pathCount = count;
        return NavWithDetails(kNavSuccess, s.status);
    }
    return kNavFailure;
}

NavStatus NavMeshQuery::CopyPathSearchResult(PolygonRef* path, int* pathCount, int maxPath)
{
    PathSearchState& s = m_PathSearch;
    if ((s.status & kNavFailure) != 0 || s.status == 0)
    {
        ClearPathSearch();
        return kNavFailure;
    }
    if (path == nullptr || maxPath < 1)
        return kNavFailure | kNavInvalidParam;
    int count = 0;
    if (s.startRef == s.endRef)
        path[count++] = s.startRef;
    else
    {
        if (s.chainHead == nullptr)
            return kNavFailure;
        for (const SearchNode* node = s.chainHead; node != nullptr; node = m_NodePool.GetParent(*node))
        {
            path[count++] = node->id;
            if (count >= maxPath)
            {
                s.status |= kNavBufferTooSmall;
                break;
            }
        }
    }
    const NavStatus status = s.status;
    ClearPathSearch();
    if (pathCount != nullptr)
        *pathCount = count;
    return NavWithDetails(kNavSuccess, status);
}
