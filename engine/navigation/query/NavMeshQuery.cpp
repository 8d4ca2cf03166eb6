#include "engine/navigation/query/NavMeshQuery.h"
#include <cmath>
#include <limits>
#include "engine/core/geometry/AABB.h"
#include "engine/navigation/mesh/NavMeshGeometry.h"
#include "engine/navigation/query/NavGeometry.h"

// ---- filter ----

float PolygonCostFactor(const NavMesh& navMesh, const QueryFilter& filter, PolygonRef ref)
{
    if (IsConnectionRef(ref))
    {
        const OffMeshConnectionRecord* record = navMesh.ConnectionFromRef(ref);
        if (record == nullptr)
            return 1.0f;
        return record->costModifier != -1.0f ? record->costModifier : filter.areaCost[record->area & 31];
    }
    const TilePolygon* poly;
    if (!NavStatusSucceeded(navMesh.ResolvePolygonRef(ref, nullptr, &poly)))
        return 1.0f;
    return filter.areaCost[poly->area & 31];
}

bool PassesQueryFilter(const NavMesh& navMesh, const QueryFilter& filter, PolygonRef ref)
{
    return (navMesh.GetPolygonFlags(ref) & filter.areaMask) != 0;
}

// ---- query object ----

NavMeshQuery::NavMeshQuery(const NavMesh* navMesh, int maxNodes)
{
    m_InitStatus = InitQueryMemory(*this, navMesh, maxNodes);
}

NavStatus InitQueryMemory(NavMeshQuery& query, const NavMesh* navMesh, int maxNodes)
{
    query.m_NavMesh = navMesh;
    if (!query.m_TinyNodePool.Create(64, 32))
        return kNavFailure | kNavOutOfMemory;
    if (maxNodes == 0)
        return kNavSuccess;
    // 16-bit chains index at most 65535 nodes; fewer than 4 would give no bucket.
    if (maxNodes < 4 || maxNodes > 0xFFFF)
        return kNavFailure | kNavInvalidParam;
    uint32_t hashSize = uint32_t(maxNodes / 4) - 1;
    hashSize |= hashSize >> 1;
    hashSize |= hashSize >> 2;
    hashSize |= hashSize >> 4;
    hashSize |= hashSize >> 8;
    hashSize |= hashSize >> 16;
    ++hashSize;
    if (!query.m_NodePool.Create(maxNodes, int(hashSize)))
        return kNavFailure | kNavOutOfMemory;
    if (!query.m_OpenList.Create(maxNodes + 1))
        return kNavFailure | kNavOutOfMemory;
    return kNavSuccess;
}

// ---- point and polygon queries ----

namespace
{
float NavLength(const Vector3f& v) { return Magnitude(v); }

// Weight of the second of two reference points by distance; 0.5 when the point meets both.
float NavDistanceWeight(float d0, float d1)
{
    const float sum = d0 + d1;
    return sum > 0.0f ? d0 / sum : 0.5f;
}

class NavQueryNearest : public NavMeshProcessCallback
{
public:
    NavQueryNearest(const NavMeshQuery& query, const QueryFilter& filter, const Vector3f& centre)
        : m_Query(query), m_Filter(filter), m_Centre(centre)
    {
    }
    void process(const NavMeshTile& tile, const PolygonRef* refs, const TilePolygon* const* polys, int count) override
    {
        const Vector3f local = NavMeshTileToLocal(tile, m_Centre);
        for (int i = 0; i < count; ++i)
        {
            if ((polys[i]->flags & m_Filter.areaMask) == 0)
                continue;
            Vector3f q;
            const bool inside = NavMeshQuery::ClosestPointOnPolygonBoundaryLocal(local, *polys[i], tile, q);
            float h = q.y;
            m_Query.GetPolygonHeightLocal(refs[i], q, h);
            q.y = h;
            const int slot = inside ? 1 : 0;
            const float d = inside ? (local.y - q.y) * (local.y - q.y) : SqrMagnitude(local - q);
            if (d < bestDist[slot])
            {
                bestDist[slot] = d;
                bestRef[slot] = refs[i];
                bestPoint[slot] = q;
            }
        }
    }

    float bestDist[2] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    PolygonRef bestRef[2] = {0, 0};
    Vector3f bestPoint[2];

private:
    const NavMeshQuery& m_Query;
    const QueryFilter& m_Filter;
    Vector3f m_Centre;
};
} // namespace

bool NavMeshQuery::ClosestPointOnPolygonBoundaryLocal(const Vector3f& p, const TilePolygon& poly,
                                                      const NavMeshTile& tile, Vector3f& closest)
{
    // One pass over the edges (a = vertex k, b = vertex k + 1) gives both the crossing count of
    // the inside test and the nearest edge, the first on ties, in edge order.
    const int n = poly.vertCount;
    if (n <= 0)
    {
        closest = p;
        return false;
    }
    bool inside = false;
    float bestT = 0.0f;
    float bestD = 0.0f;
    Vector3f bestA, bestB;
    Vector3f a = tile.verts[poly.verts[0]];
    const Vector3f first = a;
    for (int k = 0; k < n; ++k)
    {
        const Vector3f b = k + 1 < n ? tile.verts[poly.verts[k + 1]] : first;
        if (((b.z > p.z) != (a.z > p.z)) && (p.x < b.x + (p.z - b.z) * (a.x - b.x) / (a.z - b.z)))
            inside = !inside;
        float t;
        const float d = DistancePointSegmentSqr2D(t, p, a, b);
        if (k == 0 || d < bestD)
        {
            bestD = d;
            bestT = t;
            bestA = a;
            bestB = b;
        }
        a = b;
    }
    if (inside)
    {
        closest = p;
        return true;
    }
    closest = bestA + (bestB - bestA) * bestT;
    return false;
}

bool NavMeshQuery::HeightInDetailTriangles(const NavMeshTile& tile, const TilePolygon& poly, const Vector3f& pos,
                                           float& height)
{
    const PolygonDetail& detail = tile.detailMeshes[&poly - tile.polys];
    for (uint32_t k = 0; k < detail.triCount; ++k)
    {
        Vector3f v[3];
        GetDetailTriangleVertices(tile, poly, tile.detailTris + 4 * (size_t(detail.triBase) + k), v);
        if (ClosestHeightOnTriangle(height, pos, v[0], v[1], v[2]))
            return true;
    }
    return false;
}

float NavMeshQuery::HeightOnDetailEdges(const NavMeshTile& tile, const TilePolygon& poly, const Vector3f& pos)
{
    const PolygonDetail& detail = tile.detailMeshes[&poly - tile.polys];
    float best = std::numeric_limits<float>::max();
    float height = std::numeric_limits<float>::max();
    for (uint32_t k = 0; k < detail.triCount; ++k)
    {
        Vector3f v[3];
        GetDetailTriangleVertices(tile, poly, tile.detailTris + 4 * (size_t(detail.triBase) + k), v);
        const int from[3] = {2, 0, 1};
        const int to[3] = {0, 1, 2};
        for (int e = 0; e < 3; ++e)
        {
            float t;
            const float d = DistancePointSegmentSqr2D(t, pos, v[from[e]], v[to[e]]);
            if (d < best)
            {
                best = d;
                height = v[from[e]].y * (1.0f - t) + v[to[e]].y * t;
            }
        }
    }
    return height;
}

NavStatus NavMeshQuery::GetPolygonHeightLocal(PolygonRef ref, const Vector3f& pos, float& height) const
{
    if (IsConnectionRef(ref))
    {
        const OffMeshConnectionRecord* record = m_NavMesh->ConnectionFromRef(ref);
        if (record == nullptr)
            return kNavFailure | kNavInvalidParam;
        const Vector3f& s0 = record->endPoints[0].segStart;
        const Vector3f& s1 = record->endPoints[1].segStart;
        const float t = NavDistanceWeight(NavLength(pos - s0), NavLength(pos - s1));
        height = s0.y * (1.0f - t) + s1.y * t;
        return kNavSuccess;
    }
    const NavMeshTile* tile;
    const TilePolygon* poly;
    if (!NavStatusSucceeded(m_NavMesh->ResolvePolygonRef(ref, &tile, &poly)))
        return kNavFailure | kNavInvalidParam;
    if (!HeightInDetailTriangles(*tile, *poly, pos, height))
        height = HeightOnDetailEdges(*tile, *poly, pos);
    return kNavSuccess;
}

namespace
{
// A connection's answer to the closest-point queries: the nearer end's segment start (the end's
// on a tie); 0x80000000 while an end is not joined to the mesh.
NavStatus NavConnectionClosest(const OffMeshConnectionRecord& record, const Vector3f& pos, Vector3f& closest)
{
    if (record.endPoints[0].ref == 0 || record.endPoints[1].ref == 0)
        return kNavFailure;
    const float d0 = SqrMagnitude(pos - record.endPoints[0].segStart);
    const float d1 = SqrMagnitude(pos - record.endPoints[1].segStart);
    closest = d0 < d1 ? record.endPoints[0].segStart : record.endPoints[1].segStart;
    return kNavSuccess;
}
} // namespace

NavStatus NavMeshQuery::ClosestPointOnPolygonImpl(PolygonRef ref, const Vector3f& pos, Vector3f& closest,
                                                  bool onSurface) const
{
    if (!IsFiniteNavPoint(pos))
        return kNavFailure | kNavInvalidParam;
    if (IsConnectionRef(ref))
    {
        const OffMeshConnectionRecord* record = m_NavMesh->ConnectionFromRef(ref);
        return record == nullptr ? kNavFailure | kNavInvalidParam : NavConnectionClosest(*record, pos, closest);
    }
    const NavMeshTile* tile;
    const TilePolygon* poly;
    if (!NavStatusSucceeded(m_NavMesh->ResolvePolygonRef(ref, &tile, &poly)))
        return kNavFailure | kNavInvalidParam;
    Vector3f q;
    ClosestPointOnPolygonBoundaryLocal(NavMeshTileToLocal(*tile, pos), *poly, *tile, q);
    if (onSurface)
    {
        float h = q.y;
        GetPolygonHeightLocal(ref, q, h);
        q.y = h;
    }
    closest = NavMeshTileToWorld(*tile, q);
    return kNavSuccess;
}

NavStatus NavMeshQuery::ClosestPointOnPolygon(PolygonRef ref, const Vector3f& pos, Vector3f& closest) const
{
    return ClosestPointOnPolygonImpl(ref, pos, closest, true);
}

NavStatus NavMeshQuery::ClosestPointOnPolygonBoundary(PolygonRef ref, const Vector3f& pos, Vector3f& closest) const
{
    return ClosestPointOnPolygonImpl(ref, pos, closest, false);
}

NavStatus NavMeshQuery::ProjectToPolygonSurface(Vector3f& out, PolygonRef ref, const Vector3f& pos) const
{
    out = pos;
    if (IsConnectionRef(ref))
    {
        const OffMeshConnectionRecord* record = m_NavMesh->ConnectionFromRef(ref);
        if (record == nullptr)
            return kNavFailure | kNavInvalidParam;
        const Vector3f m0 = (record->endPoints[0].segStart + record->endPoints[0].segEnd) * 0.5f;
        const Vector3f m1 = (record->endPoints[1].segStart + record->endPoints[1].segEnd) * 0.5f;
        const float t = NavDistanceWeight(NavLength(pos - m0), NavLength(pos - m1));
        out = m0 * (1.0f - t) + m1 * t;
        return kNavSuccess;
    }
    const NavMeshTile* tile;
    const TilePolygon* poly;
    if (!NavStatusSucceeded(m_NavMesh->ResolvePolygonRef(ref, &tile, &poly)))
        return kNavFailure | kNavInvalidParam;
    const Vector3f local = NavMeshTileToLocal(*tile, pos);
    float h;
    if (!HeightInDetailTriangles(*tile, *poly, local, h))
        h = HeightOnDetailEdges(*tile, *poly, local);
    out = NavMeshTileToWorld(*tile, Vector3f(local.x, h, local.z));
    return kNavSuccess;
}

NavStatus NavMeshQuery::GetPolygonUpVector(PolygonRef ref, Vector3f& up) const
{
    if (IsConnectionRef(ref))
    {
        const OffMeshConnectionRecord* record = m_NavMesh->ConnectionFromRef(ref);
        if (record == nullptr)
            return kNavFailure | kNavInvalidParam;
        up = record->up;
        return kNavSuccess;
    }
    const NavMeshTile* tile = m_NavMesh->TileFromRef(ref);
    if (tile == nullptr || tile->header == nullptr)
        return kNavFailure | kNavInvalidParam;
    if (tile->transformed == 0)
    {
        up = Vector3f(0.0f, 1.0f, 0.0f);
        return kNavSuccess;
    }
    const Quaternionf& q = tile->rotation;
    up = Vector3f(2.0f * (q.x * q.y - q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z), 2.0f * (q.y * q.z + q.w * q.x));
    return kNavSuccess;
}

NavStatus NavMeshQuery::GroundPortalSegment(const NavMeshTile& fromTile, const TilePolygon& fromPoly,
                                            const PolygonLink* links, PolygonRef toRef, Vector3f& left,
                                            Vector3f& right) const
{
    const PolygonLink* link = links;
    while (link != nullptr && link->ref != toRef)
        link = link->next >= 0 ? &m_NavMesh->GetLink(link->next) : nullptr;
    if (link == nullptr || link->edge >= fromPoly.vertCount)
        return kNavFailure | kNavInvalidParam;
    const int e = link->edge;
    const Vector3f& a = fromTile.verts[fromPoly.verts[e]];
    const Vector3f& b = fromTile.verts[fromPoly.verts[e + 1 < fromPoly.vertCount ? e + 1 : 0]];
    Vector3f l = a, r = b;
    if (link->side != kNavMeshLinkInternal && (link->bmin != 0 || link->bmax != 255))
    {
        const float tmin = link->bmin / 255.0f;
        const float tmax = std::fmin(link->bmax / 255.0f, 1.0f);
        l = a + (b - a) * tmin;
        r = a + (b - a) * tmax;
    }
    if (fromTile.transformed == 0)
    {
        left = l;
        right = r;
    }
    else
    {
        left = NavMeshTileToWorld(fromTile, l);
        right = NavMeshTileToWorld(fromTile, r);
    }
    return kNavSuccess;
}

NavStatus NavMeshQuery::GetPortalSegment(PolygonRef fromRef, PolygonRef toRef, Vector3f& left, Vector3f& right) const
{
    if (!IsConnectionRef(fromRef) && !IsConnectionRef(toRef))
    {
        const NavMeshTile* fromTile;
        const TilePolygon* fromPoly;
        if (!NavStatusSucceeded(m_NavMesh->ResolvePolygonRef(fromRef, &fromTile, &fromPoly)) ||
            !NavStatusSucceeded(m_NavMesh->ResolvePolygonRef(toRef, nullptr, nullptr)))
            return kNavFailure | kNavInvalidParam;
        return GroundPortalSegment(*fromTile, *fromPoly, m_NavMesh->FirstLinkOfPolygon(fromRef), toRef, left, right);
    }
    const PolygonLink* link = m_NavMesh->FirstLinkOfPolygon(fromRef);
    while (link != nullptr && link->ref != toRef)
        link = link->next >= 0 ? &m_NavMesh->GetLink(link->next) : nullptr;
    if (link == nullptr)
        return kNavFailure;
    const OffMeshConnectionRecord* record = m_NavMesh->ConnectionFromRef(IsConnectionRef(fromRef) ? fromRef : toRef);
    if (record == nullptr || link->edge > 1)
        return kNavFailure;
    const Vector3f& a = record->endPoints[link->edge].segStart;
    const Vector3f& b = record->endPoints[link->edge].segEnd;
    if (link->bmin == 0 && link->bmax == 255)
    {
        left = a;
        right = b;
    }
    else
    {
        left = a + (b - a) * (link->bmin / 255.0f);
        right = a + (b - a) * std::fmin(link->bmax / 255.0f, 1.0f);
    }
    return kNavSuccess;
}

void NavMeshQuery::FindNearestPoly(const Vector3f& centre, const Vector3f& halfExtents, const QueryFilter& filter,
                                   PolygonRef* outRef, Vector3f* outPoint) const
{
    NavQueryNearest query(*this, filter, centre);
    m_NavMesh->CollectPolygonsInBox(filter.agentTypeID, centre, halfExtents, query);
    PolygonRef result = 0;
    Vector3f point;
    const AABB box(centre, halfExtents);
    for (int slot = 0; slot < 2; ++slot)
    {
        if (query.bestRef[slot] == 0)
            continue;
        const NavMeshTile* tile = m_NavMesh->TileFromRef(query.bestRef[slot]);
        if (tile == nullptr || tile->header == nullptr)
            continue;
        const Vector3f world = NavMeshTileToWorld(*tile, query.bestPoint[slot]);
        if (PointInsideBox(box, world))
        {
            result = query.bestRef[slot];
            point = world;
        }
    }
    if (outRef != nullptr)
        *outRef = result;
    if (outPoint != nullptr && result != 0)
        *outPoint = point;
}
