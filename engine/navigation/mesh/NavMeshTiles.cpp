// Tile addition, internal links, border stitching by height profiles, and removal.
#include <cmath>
#include <cstdint>
#include <cstring>
#include "engine/core/geometry/AABB.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/mesh/NavMeshGeometry.h"

namespace
{

bool NavNearIdentity(const Vector3f& position, const Quaternionf& rotation)
{
    if (SqrMagnitude(position) > 1e-10f)
        return false;
    const float dPlus = (rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z) +
                        (rotation.w - 1.0f) * (rotation.w - 1.0f);
    const float dMinus = (rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z) +
                         (rotation.w + 1.0f) * (rotation.w + 1.0f);
    return dPlus <= 1e-10f || dMinus <= 1e-10f;
}

// Height of the profile segment a-b at u (the caller guarantees b.u - a.u >= 0.02).
float NavProfileHeightAt(const NavMeshProfilePoint& a, const NavMeshProfilePoint& b, float u)
{
    return a.h + (b.h - a.h) * (u - a.u) / (b.u - a.u);
}

uint8_t NavRangeByte(float t) { return uint8_t(int(NavClamp01(t) * 255.0f)); }
} // namespace

NavStatus NavMesh::AddTile(unsigned char* data, int dataSize, uint32_t addFlags, int surfaceID, PolygonRef* ref)
{
    const NavStatus valid = NavMeshValidateTileData(data, dataSize);
    if (NavStatusFailed(valid))
        return valid;
    NavMeshTileHeader* header = reinterpret_cast<NavMeshTileHeader*>(data);
    const int slot = TakeTileSlot();
    if (slot < 0)
        return kNavFailure | kNavOutOfMemory;

    SurfaceRecord& surface = FindOrInsertSurface(surfaceID);
    bool found;
    const int at = NavMeshTileMapFind(surface.tileMap, header->x, header->y, found);
    if (found)
        surface.tileMap[at].tileIndex = slot;
    else
        surface.tileMap.insert(surface.tileMap.begin() + at, NavMeshTileMapEntry{header->x, header->y, slot});

    const Vector3f localMin(header->bmin[0], header->bmin[1], header->bmin[2]);
    const Vector3f localMax(header->bmax[0], header->bmax[1], header->bmax[2]);
    AABB worldBox;
    TransformAABBPositionRotation(AABB((localMin + localMax) * 0.5f, (localMax - localMin) * 0.5f), surface.position,
                                  surface.rotation, worldBox);
    MinMaxAABB bounds(surface.bmin, surface.bmax);
    bounds.Encapsulate(worldBox.GetMin());
    bounds.Encapsulate(worldBox.GetMax());
    surface.bmin = bounds.min;
    surface.bmax = bounds.max;

    NavMeshTile& tile = m_Tiles.items[slot];
    unsigned char* p = data + kNavMeshHeaderSize;
    tile.surfaceID = surfaceID;
    tile.header = header;
    tile.verts = reinterpret_cast<Vector3f*>(p);
    p += 12 * size_t(header->vertCount);
    tile.polys = reinterpret_cast<TilePolygon*>(p);
    p += 32 * size_t(header->polyCount);
    tile.detailMeshes = reinterpret_cast<PolygonDetail*>(p);
    p += 12 * size_t(header->detailMeshCount);
    tile.detailVerts = reinterpret_cast<Vector3f*>(p);
    p += 12 * size_t(header->detailVertCount);
    tile.detailTris = reinterpret_cast<uint16_t*>(p);
    p += 8 * size_t(header->detailTriCount);
    tile.bvTree = header->bvNodeCount > 0 ? reinterpret_cast<TileBVNode*>(p) : nullptr;
    tile.firstLink = nullptr;
    tile.data = data;
    tile.dataSize = dataSize;
    tile.flags = addFlags;
    if (NavNearIdentity(surface.position, surface.rotation))
    {
        tile.rotation = Quaternionf::identity();
        tile.position = Vector3f(0.0f, 0.0f, 0.0f);
        tile.transformed = 0;
    }
    else
    {
        tile.rotation = surface.rotation;
        tile.position = surface.position;
        tile.transformed = 1;
    }

    BuildInternalLinks(slot);
    const float tolerance = surface.settings.cellSize;
    static const int kSideDX[4] = {1, 0, -1, 0};
    static const int kSideDY[4] = {0, 1, 0, -1};
    // The neighbours through the surface's map, whose entry for this tile is at `at`: the map
    // is in x, then y order, so the two in the same column lie beside it; the other two are
    // searched.
    const dynamic_array<NavMeshTileMapEntry>& map = surface.tileMap;
    int neighbours[4];
    for (int k = 0; k < 4; ++k)
    {
        neighbours[k] = -1;
        // Tile coordinates come from the blob: a neighbour beyond the int range does not exist.
        const int64_t nx = int64_t(header->x) + kSideDX[k];
        const int64_t ny = int64_t(header->y) + kSideDY[k];
        if (nx < INT32_MIN || nx > INT32_MAX || ny < INT32_MIN || ny > INT32_MAX)
            continue;
        int entry = kSideDX[k] == 0 ? at + kSideDY[k] : -1;
        if (kSideDX[k] != 0)
        {
            bool hit;
            entry = NavMeshTileMapFind(map, int(nx), int(ny), hit);
            if (!hit)
                continue;
        }
        if (entry >= 0 && entry < int(map.size()) && map[entry].x == nx && map[entry].y == ny)
            neighbours[k] = map[entry].tileIndex;
    }
    for (int k = 0; k < 4; ++k)
        if (neighbours[k] >= 0 && neighbours[k] != slot)
            StitchTilePair(slot, neighbours[k], 2 * k, tolerance);
    ReconnectOffMeshForTile(slot);
    if (ref != nullptr)
        *ref = GetTileBaseRef(m_Tiles.items[slot]);
    return kNavSuccess;
}

void NavMesh::PushLink(int32_t& head, PolygonRef ref, uint8_t edge, uint8_t side, uint8_t bmin, uint8_t bmax)
{
    // TakeLinkSlot's common case in place (a free slot at the list's head); it grows the array.
    int k = m_Links.head;
    if (k >= 0)
        m_Links.head = m_Links.items[k].next;
    else
        k = TakeLinkSlot();
    if (k < 0)
        return;
    PolygonLink& link = m_Links.items[k];
    link.ref = ref;
    link.edge = edge;
    link.side = side;
    link.bmin = bmin;
    link.bmax = bmax;
    link.next = head;
    head = k;
}

void NavMesh::BuildInternalLinks(int tileIndex)
{
    NavMeshTile& tile = m_Tiles.items[tileIndex];
    const int polyCount = tile.header->polyCount;
    tile.firstLink = static_cast<int32_t*>(QUARN_MALLOC(kMemAI, sizeof(int32_t) * size_t(polyCount > 0 ? polyCount : 1)));
    for (int i = 0; i < polyCount; ++i)
        tile.firstLink[i] = -1;
    const PolygonRef base = GetTileBaseRef(tile);
    for (int i = 0; i < polyCount; ++i)
    {
        const TilePolygon& poly = tile.polys[i];
        for (int j = poly.vertCount - 1; j >= 0; --j)
        {
            const uint16_t code = poly.neis[j];
            if (code >= 1 && code <= 0x7FFF)
                PushLink(tile.firstLink[i], base | PolygonRef(code - 1), uint8_t(j), kNavMeshLinkInternal, 0, 0);
        }
    }
}

NavStatus NavMesh::CollectEdgePoints(const NavMeshTile& tile, const TilePolygon& poly, int edge,
                                     NavMeshEdgePoint* points, int* count, int maxPoints)
{
    const int n = poly.vertCount;
    const Vector3f va = tile.verts[poly.verts[edge]];
    const Vector3f vb = tile.verts[poly.verts[(edge + 1) % n]];
    NavMeshEdgePoint list[64];
    int c = 0;
    list[c++] = NavMeshEdgePoint::Make(0.0f, va);
    const PolygonDetail& detail = tile.detailMeshes[&poly - tile.polys];
    if (detail.vertCount > 0)
    {
        const float dx = vb.x - va.x;
        const float dz = vb.z - va.z;
        const float d2 = dx * dx + dz * dz;
        if (!(d2 >= 1e-4f))
        {
            *count = 0;
            return kNavFailure;
        }
        for (int k = 0; k < detail.vertCount && c < 63; ++k)
        {
            const Vector3f& p = tile.detailVerts[detail.vertBase + k];
            const float t = NavClamp01(((p.x - va.x) * dx + (p.z - va.z) * dz) / d2);
            if (t < 1e-4f || t > 0.9999f)
                continue;
            const float hx = va.x + t * dx - p.x;
            const float hz = va.z + t * dz - p.z;
            if (hx * hx + hz * hz > 1e-4f)
                continue;
            list[c++] = NavMeshEdgePoint::Make(t, p);
        }
        // Inner points by t; insertion sort keeps equal t in array order.
        for (int i = 2; i < c; ++i)
        {
            const NavMeshEdgePoint item = list[i];
            int j = i - 1;
            while (j >= 1 && list[j].t > item.t)
            {
                list[j + 1] = list[j];
                --j;
            }
            list[j + 1] = item;
        }
    }
    list[c++] = NavMeshEdgePoint::Make(1.0f, vb);
    if (maxPoints < 2)
        maxPoints = 2;
    while (c > maxPoints)
    {
        int best = 1;
        float bestDistance = 0.0f;
        for (int k = 1; k < c - 1; ++k)
        {
            float t;
            const float d = DistancePointSegmentSqr(t, list[k].Position(), list[k - 1].Position(), list[k + 1].Position());
            if (k == 1 || d < bestDistance)
            {
                best = k;
                bestDistance = d;
            }
        }
        for (int k = best; k < c - 1; ++k)
            list[k] = list[k + 1];
        --c;
    }
    for (int k = 0; k < c; ++k)
        points[k] = list[k];
    *count = c;
    return kNavSuccess;
}

void NavMesh::ProjectEdgeProfile(const NavMeshEdgePoint* points, int count, int side, NavMeshProfilePoint* profile)
{
    if (count <= 0)
        return;
    for (int i = 0; i < count; ++i)
    {
        const NavMeshEdgePoint& p = points[i];
        if (side == 0 || side == 4)
            profile[i] = NavMeshProfilePoint{p.z, p.y};
        else if (side == 2 || side == 6)
            profile[i] = NavMeshProfilePoint{p.x, p.y};
        else
            profile[i] = NavMeshProfilePoint{0.0f, 0.0f};
    }
    if (!(profile[0].u < profile[count - 1].u))
        for (int i = 0, j = count - 1; i < j; ++i, --j)
        {
            const NavMeshProfilePoint swap = profile[i];
            profile[i] = profile[j];
            profile[j] = swap;
        }
}

// A border edge on one side of a tile, with its profile (computed once per stitch of a tile pair).
struct NavBorderCandidate
{
    int poly;
    int edge;
    float coord; // first vertex on the axis across the border
    float uMin, uMax; // end points along the border
    int qn;
    NavMeshProfilePoint q[16];
};

namespace
{
// Border edges of the target with code 0x8000 | side, polygons in index order, edges in order;
// edges whose points cannot be collected are left out. One pass: out grows only when its
// (possibly borrowed) room runs out.
void NavCollectBorderCandidates(const NavMeshTile& target, int side, dynamic_array<NavBorderCandidate>& out)
{
    const bool alongX = side == 2 || side == 6;
    const uint16_t code = uint16_t(kNavMeshExternalLink | side);
    size_t n = 0;
    for (int i = 0; i < target.header->polyCount; ++i)
    {
        const TilePolygon& poly = target.polys[i];
        for (int e = 0; e < poly.vertCount; ++e)
        {
            if (poly.neis[e] != code)
                continue;
            if (n == out.size())
                out.resize_uninitialized(n < 8 ? 8 : 2 * n);
            NavBorderCandidate& c = out[n];
            NavMeshEdgePoint points[16];
            if (NavStatusFailed(NavMesh::CollectEdgePoints(target, poly, e, points, &c.qn, 16)) || c.qn < 2)
                continue;
            NavMesh::ProjectEdgeProfile(points, c.qn, side, c.q);
            const Vector3f& v0 = target.verts[poly.verts[e]];
            const Vector3f& v1 = target.verts[poly.verts[(e + 1) % poly.vertCount]];
            c.poly = i;
            c.edge = e;
            c.coord = alongX ? v0.z : v0.x;
            c.uMin = NavMin(alongX ? v0.x : v0.z, alongX ? v1.x : v1.z);
            c.uMax = NavMax(alongX ? v0.x : v0.z, alongX ? v1.x : v1.z);
            ++n;
        }
    }
    out.resize_uninitialized(n);
}

// Candidate lists of one stitch start in this room on the stack (a tile side rarely has more
// border edges); more move to temporary memory.
const size_t kNavStitchStackCandidates = 16;

// Two profiles meet where some pair of their segments overlaps by more than 0.02 along the
// border and the heights cross there or come within the tolerance at one end of the overlap.
bool NavProfilesMeet(const NavMeshProfilePoint* P, int pn, const NavMeshProfilePoint* Q, int qn, float tol2)
{
    for (int l = 0; l + 1 < pn; ++l)
        for (int m = 0; m + 1 < qn; ++m)
        {
            const float lo = NavMax(P[l].u + 0.01f, Q[m].u + 0.01f);
            const float hi = NavMin(P[l + 1].u - 0.01f, Q[m + 1].u - 0.01f);
            if (!(lo <= hi))
                continue;
            const float d0 = NavProfileHeightAt(Q[m], Q[m + 1], lo) - NavProfileHeightAt(P[l], P[l + 1], lo);
            const float d1 = NavProfileHeightAt(Q[m], Q[m + 1], hi) - NavProfileHeightAt(P[l], P[l + 1], hi);
            if (d0 * d1 < 0.0f || d1 * d1 <= tol2 || d0 * d0 <= tol2)
                return true;
        }
    return false;
}

// The matching step of one edge profile P (first vertex at c across the border) over prepared
// candidates: one match per polygon, at most maxMatches.
int NavMatchProfile(const NavMeshProfilePoint* P, int count, float c, const NavBorderCandidate* candidates,
                    size_t candidateCount, PolygonRef base, PolygonRef* refs, float* ranges, int maxMatches,
                    float heightTolerance)
{
    if (count < 2)
        return 0;
    const float tol2 = (heightTolerance * 0.5f * 2.0f) * (heightTolerance * 0.5f * 2.0f);
    float spanMin = P[0].u, spanMax = P[0].u;
    for (int k = 1; k < count; ++k)
    {
        spanMin = NavMin(spanMin, P[k].u);
        spanMax = NavMax(spanMax, P[k].u);
    }
    int n = 0;
    int matchedPoly = -1;
    for (size_t k = 0; k < candidateCount && n < maxMatches; ++k)
    {
        const NavBorderCandidate& q = candidates[k];
        if (q.poly == matchedPoly || !(std::fabs(q.coord - c) <= 0.01f))
            continue;
        // Edge points lie within 0.01 of their edge and a meeting needs both profiles 0.01 inside
        // the overlap: an edge whose end points stay clear of P's span cannot meet.
        if (q.uMax + 0.02f < spanMin || q.uMin - 0.02f > spanMax)
            continue;
        if (!NavProfilesMeet(P, count, q.q, q.qn, tol2))
            continue;
        matchedPoly = q.poly;
        refs[n] = base | PolygonRef(q.poly);
        ranges[2 * n] = NavMax(P[0].u, q.q[0].u);
        ranges[2 * n + 1] = NavMin(P[count - 1].u, q.q[q.qn - 1].u);
        ++n;
    }
    return n;
}
} // namespace

int NavMesh::FindBorderMatches(const NavMeshEdgePoint* points, int count, int targetIndex, int side,
                               PolygonRef* refs, float* ranges, int maxMatches, float heightTolerance) const
{
    if (count < 2 || targetIndex < 0 || uint32_t(targetIndex) >= m_Tiles.capacity)
        return 0;
    const NavMeshTile& target = m_Tiles.items[targetIndex];
    if (target.header == nullptr)
        return 0;
    dynamic_array<NavBorderCandidate> candidates(kMemTempAlloc);
    NavCollectBorderCandidates(target, side, candidates);
    NavMeshProfilePoint P[64];
    ProjectEdgeProfile(points, count, side, P);
    const float c = side == 2 || side == 6 ? points[0].z : points[0].x;
    return NavMatchProfile(P, count, c, candidates.data(), candidates.size(), GetTileBaseRef(target), refs, ranges,
                           maxMatches, heightTolerance);
}

void NavMesh::StitchFromCandidates(int tileIndex, const NavBorderCandidate* own, size_t ownCount,
                                   const NavBorderCandidate* other, size_t otherCount, PolygonRef otherBase,
                                   float heightTolerance)
{
    NavMeshTile& tile = m_Tiles.items[tileIndex];
    for (size_t e = 0; e < ownCount; ++e)
    {
        const NavBorderCandidate& edge = own[e];
        const TilePolygon& poly = tile.polys[edge.poly];
        const int codeSide = poly.neis[edge.edge] & 0xFF;
        PolygonRef refs[4];
        float ranges[8];
        const int matches =
            NavMatchProfile(edge.q, edge.qn, edge.coord, other, otherCount, otherBase, refs, ranges, 4, heightTolerance);
        const bool alongZ = codeSide == 0 || codeSide == 4;
        const Vector3f& va = tile.verts[poly.verts[edge.edge]];
        const Vector3f& vb = tile.verts[poly.verts[(edge.edge + 1) % poly.vertCount]];
        const float a = alongZ ? va.z : va.x;
        const float b = alongZ ? vb.z : vb.x;
        for (int k = 0; k < matches; ++k)
        {
            float t1 = 0.0f, t2 = 1.0f;
            if (b != a)
            {
                t1 = NavClamp01((ranges[2 * k] - a) / (b - a));
                t2 = NavClamp01((ranges[2 * k + 1] - a) / (b - a));
            }
            PushLink(tile.firstLink[edge.poly], refs[k], uint8_t(edge.edge), uint8_t(codeSide),
                     NavRangeByte(NavMin(t1, t2)), NavRangeByte(NavMax(t1, t2)));
        }
    }
}

void NavMesh::StitchTilePair(int tileIndex, int targetIndex, int side, float heightTolerance)
{
    // Each side's border profiles are collected once and serve both directions; the links are
    // made in the order of StitchTileBorder(tile, target) and then StitchTileBorder(target, tile).
    const NavMeshTile& tile = m_Tiles.items[tileIndex];
    const NavMeshTile& target = m_Tiles.items[targetIndex];
    if (tile.header == nullptr || target.header == nullptr || tile.surfaceID != target.surfaceID)
        return;
    const int opposite = (side + 4) & 7;
    NavBorderCandidate ownRoom[kNavStitchStackCandidates];
    NavBorderCandidate otherRoom[kNavStitchStackCandidates];
    dynamic_array<NavBorderCandidate> own(kMemTempAlloc);
    dynamic_array<NavBorderCandidate> other(kMemTempAlloc);
    own.assign_external(ownRoom, kNavStitchStackCandidates);
    other.assign_external(otherRoom, kNavStitchStackCandidates);
    NavCollectBorderCandidates(tile, side, own);
    NavCollectBorderCandidates(target, opposite, other);
    StitchFromCandidates(tileIndex, own.data(), own.size(), other.data(), other.size(), GetTileBaseRef(target),
                         heightTolerance);
    StitchFromCandidates(targetIndex, other.data(), other.size(), own.data(), own.size(), GetTileBaseRef(tile),
                         heightTolerance);
}

void NavMesh::StitchTileBorder(int tileIndex, int targetIndex, int side, float heightTolerance)
{
    if (tileIndex < 0 || targetIndex < 0 || uint32_t(tileIndex) >= m_Tiles.capacity ||
        uint32_t(targetIndex) >= m_Tiles.capacity)
        return;
    const NavMeshTile& tile = m_Tiles.items[tileIndex];
    const NavMeshTile& target = m_Tiles.items[targetIndex];
    if (tile.header == nullptr || target.header == nullptr || tile.surfaceID != target.surfaceID)
        return;
    // Side -1 takes every portal side, one side after the other.
    for (int s = side == -1 ? 0 : side; s <= (side == -1 ? 7 : side); ++s)
    {
        dynamic_array<NavBorderCandidate> own(kMemTempAlloc);
        dynamic_array<NavBorderCandidate> other(kMemTempAlloc);
        NavCollectBorderCandidates(tile, s & 7, own);
        if (own.empty())
            continue;
        NavCollectBorderCandidates(target, (s + 4) & 7, other);
        StitchFromCandidates(tileIndex, own.data(), own.size(), other.data(), other.size(), GetTileBaseRef(target),
                             heightTolerance);
    }
}

void NavMesh::RemoveLinkTo(PolygonRef owner, PolygonRef target)
{
    int32_t* head = nullptr;
    OffMeshConnectionRecord* connection = nullptr;
    if (IsConnectionRef(owner))
    {
        connection = LiveConnection(owner);
        if (connection == nullptr)
            return;
        head = &connection->firstLink;
    }
    else
    {
        const NavMeshTile* tile;
        if (!NavStatusSucceeded(ResolvePolygonRef(owner, &tile, nullptr)))
            return;
        head = &tile->firstLink[DecodePolyIndex(owner)];
    }
    for (int32_t* prev = head; *prev >= 0; prev = &m_Links.items[*prev].next)
    {
        const int k = *prev;
        PolygonLink& link = m_Links.items[k];
        if (link.ref != target)
            continue;
        *prev = link.next;
        if (connection != nullptr && link.edge < 2)
            connection->endPoints[link.edge].ref = 0;
        GiveLinkSlot(k);
        return;
    }
}

void NavMesh::UnlinkTile(int tileIndex)
{
    NavMeshTile& tile = m_Tiles.items[tileIndex];
    const PolygonRef base = GetTileBaseRef(tile);
    for (int i = 0; i < tile.header->polyCount; ++i)
    {
        // Each link leaves the list before its far end is told, so a link that names its own
        // polygon cannot be given back twice.
        while (tile.firstLink[i] >= 0)
        {
            const int k = tile.firstLink[i];
            tile.firstLink[i] = m_Links.items[k].next;
            RemoveLinkTo(m_Links.items[k].ref, base | PolygonRef(i));
            GiveLinkSlot(k);
        }
    }
}

void NavMesh::DetachOffMeshFromTile(PolygonRef tileRef)
{
    const uint32_t tileIndex = DecodeTileIndex(tileRef);
    for (int c = m_ActiveHead; c >= 0; c = m_Connections.items[c].next)
    {
        const PolygonRef connRef = EncodeConnectionRef(uint32_t(c), m_Connections.items[c].salt);
        for (int e = 0; e < 2; ++e)
        {
            if (m_Connections.items[c].endPoints[e].ref == 0)
                continue;
            for (;;)
            {
                PolygonRef into = 0;
                for (int k = m_Connections.items[c].firstLink; k >= 0; k = m_Links.items[k].next)
                    if (!IsConnectionRef(m_Links.items[k].ref) && DecodeTileIndex(m_Links.items[k].ref) == tileIndex)
                    {
                        into = m_Links.items[k].ref;
                        break;
                    }
                if (into == 0)
                    break;
                RemoveLinkTo(connRef, into);
                RemoveLinkTo(into, connRef);
            }
        }
    }
}

NavStatus NavMesh::RemoveTile(PolygonRef ref, int surfaceID, unsigned char** data, int* dataSize)
{
    if (ref == 0)
        return kNavFailure | kNavInvalidParam;
    const uint32_t index = DecodeTileIndex(ref);
    if (index >= m_Tiles.capacity)
        return kNavFailure | kNavInvalidParam;
    NavMeshTile& tile = m_Tiles.items[index];
    if (tile.salt != DecodeSalt(ref) || tile.header == nullptr)
        return kNavFailure | kNavInvalidParam;

    // The map entry goes only when it names this tile: another tile added later at the same
    // place keeps its entry. It is looked up in the tile's own surface, so a wrong id leaves no
    // entry naming a freed slot.
    FindOrInsertSurface(surfaceID);
    if (SurfaceRecord* surface = FindSurfaceForWrite(tile.surfaceID))
    {
        bool found;
        const int at = NavMeshTileMapFind(surface->tileMap, tile.header->x, tile.header->y, found);
        if (found && surface->tileMap[at].tileIndex == int32_t(index))
            surface->tileMap.erase(surface->tileMap.begin() + at);
    }

    UnlinkTile(int(index));
    DetachOffMeshFromTile(ref);

    NavMeshTile& freed = m_Tiles.items[index];
    if ((freed.flags & kNavMeshTileFreesData) != 0)
    {
        QUARN_FREE(kMemAI, freed.data);
        if (data != nullptr)
            *data = nullptr;
        if (dataSize != nullptr)
            *dataSize = 0;
    }
    else
    {
        if (data != nullptr)
            *data = freed.data;
        if (dataSize != nullptr)
            *dataSize = freed.dataSize;
    }
    QUARN_FREE(kMemAI, freed.firstLink);
    freed.firstLink = nullptr;
    freed.data = nullptr;
    freed.dataSize = 0;
    freed.flags = 0;
    freed.header = nullptr;
    freed.polys = nullptr;
    freed.verts = nullptr;
    freed.detailMeshes = nullptr;
    freed.detailVerts = nullptr;
    freed.detailTris = nullptr;
    freed.bvTree = nullptr;
    freed.salt = NextSalt(freed.salt);
    GiveTileSlot(int(index));
    return kNavSuccess;
}
