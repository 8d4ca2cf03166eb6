#include <algorithm>
#include "engine/navigation/crowd/CrowdTypes.h"
#include "engine/navigation/query/NavGeometry.h"

CrowdMember::CrowdMember()
    : neighbours(), neighbourCount(0), cornerPolygons(), cornerFlags(), cornerCount(0), simulatedPosition(0, 0, 0),
      displacement(0, 0, 0), desiredVelocity(0, 0, 0), velocity(0, 0, 0), newVelocity(0, 0, 0),
      previousPosition(0, 0, 0), remainingDistance(-1.0f), topologyTime(0.0f), desiredSpeed(0.0f),
      requestedTarget(0, 0, 0), targetPosition(0, 0, 0), targetPolygon(0), targetState(0), agentState(0), flags(0),
      salt(1)
{
    walls.Clear();
    for (Vector3f& c : cornerPositions)
        c = Vector3f(0, 0, 0);
}

void AgentCorridor::Reset(uint64_t polygon, const Vector3f& p)
{
    path.resize_uninitialized(1);
    path[0] = polygon;
    if (polygon == 0)
        flags = 0;
    else
    {
        position = p;
        target = p;
        flags = kCorridorValid;
    }
    stamp = CurrentStamp();
}

void AgentCorridor::AssignPath(const Vector3f& newTarget, const uint64_t* refs, int count, bool partial,
                               const NavMeshQuery& query)
{
    target = newTarget;
    path.assign(refs, refs + count);
    flags = partial ? (kCorridorValid | kCorridorPartial) : kCorridorValid;
    Vector3f closest;
    if (count > 0 && NavStatusSucceeded(query.ClosestPointOnPolygon(refs[count - 1], newTarget, closest)))
        target = closest;
}

void AgentCorridor::CollapseToTarget()
{
    position = target;
    const uint64_t last = LastPolygon();
    path.resize_uninitialized(1);
    path[0] = last;
}

bool AgentCorridor::SlideStart(const Vector3f& p, NavMeshQuery& query, const QueryFilter& filter)
{
    if (p.x == position.x && p.z == position.z)
        return true;
    if (path.empty() || path[0] == 0)
        return false;
    uint64_t visited[16];
    int visitedCount = 0;
    Vector3f result;
    const NavStatus status = query.ConstrainedMove(path[0], position, p, filter, result, visited, &visitedCount, 16);
    if (!NavStatusSucceeded(status))
        return false;
    ReplacePathStartWithVisited(path, visited, visitedCount);
    Vector3f closest;
    if (NavStatusSucceeded(query.ClosestPointOnPolygon(path[0], result, closest)))
        position = closest;
    else
        position = result;
    return true;
}

NavStatus AgentCorridor::ComputeCorners(Vector3f* corners, uint8_t* cornerFlags, uint64_t* cornerRefs, int* count,
                                        int maxCorners, const NavMeshQuery& query) const
{
    *count = 0;
    if (path.empty() || path[0] == 0)
        return kNavFailure;
    // Room for the leading corners that are dropped.
    Vector3f c[8];
    uint8_t f[8];
    uint64_t r[8];
    int n = 0;
    const NavStatus status = query.FindCorners(position, target, path.data(), int(path.size()), c, f, r, &n, 8);
    if (!NavStatusSucceeded(status))
        return status;
    int first = 0;
    while (first < n && (f[first] & 4) == 0)
    {
        const float dx = c[first].x - position.x, dz = c[first].z - position.z;
        if (dx * dx + dz * dz > 1e-4f)
            break;
        ++first;
    }
    int out = 0;
    for (int k = first; k < n && out < maxCorners; ++k)
    {
        corners[out] = c[k];
        cornerFlags[out] = f[k];
        cornerRefs[out] = r[k];
        ++out;
        if ((f[k] & 4) != 0)
            break;
    }
    *count = out;
    return kNavSuccess | (status & kNavPartialResult);
}

bool AgentCorridor::ShortcutTowards(const Vector3f& point, const NavMeshQuery& query, const QueryFilter& filter)
{
    if (path.empty() || path[0] == 0)
        return false;
    uint64_t visited[32];
    int visitedCount = 0;
    CastResult hit{};
    const NavStatus status = query.CastAlongSurface(path[0], position, point, filter, hit, visited, &visitedCount, 32);
    if (!NavStatusSucceeded(status) || visitedCount <= 1 || !(hit.t > 0.99f))
        return false;
    return MergePrefix(visited, visitedCount);
}

bool AgentCorridor::EnterOffMeshLink(uint64_t link, Vector3f& start, Vector3f& end)
{
    size_t at = 0;
    while (at < path.size() && path[at] != link)
        ++at;
    if (at == path.size() || navMesh == nullptr)
        return false;
    const uint64_t previous = at > 0 ? path[at - 1] : 0;
    path.erase(path.begin(), path.begin() + at + 1);
    if (!NavStatusSucceeded(navMesh->GetConnectionEndPoints(previous, link, start, end)))
        return false;
    position = end;
    return true;
}

bool AgentCorridor::MergePrefix(const uint64_t* prefix, int count)
{
    return ReplacePathStart(path, prefix, count);
}

void PathSearchSnapshot::Capture(NavMeshQuery& query, uint64_t start, uint64_t end, const Vector3f& startPos,
                                 const Vector3f& endPos)
{
    startPolygon = start;
    endPolygon = end;
    startPosition = startPos;
    endPosition = endPos;
    const SearchNodePool& pool = query.GetNodePool();
    const int nodeCount = pool.GetNodeCount();
    dynamic_array<int32_t> listIndex(kMemTempAlloc);
    listIndex.resize_initialized(size_t(nodeCount), -1);
    positions.clear();
    dynamic_array<int32_t> poolIndex(kMemTempAlloc);
    for (int k = 0; k < nodeCount; ++k)
    {
        const SearchNode* node = pool.GetNodeAtIndex(k);
        if ((node->parentAndState & (kSearchNodeOpen | kSearchNodeClosed)) == 0)
            continue;
        listIndex[size_t(k)] = int32_t(positions.size());
        positions.push_back(node->pos);
        poolIndex.push_back(k);
    }
    parents.resize_uninitialized(positions.size());
    for (size_t i = 0; i < poolIndex.size(); ++i)
    {
        const SearchNode* parent = pool.GetParent(*pool.GetNodeAtIndex(poolIndex[i]));
        parents[i] = parent != nullptr ? listIndex[size_t(pool.GetNodeIndex(parent))] : -1;
    }
    visitedCount = int32_t(positions.size());
}
