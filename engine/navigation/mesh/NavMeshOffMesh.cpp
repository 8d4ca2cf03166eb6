// Off-mesh connections: records in the connection pool joined to the polygons at both ends by
// the same links polygons use; point mode snaps each end to the nearest polygon, segment mode
// links every polygon an end's segment crosses with the covered byte range.
#include <cmath>
#include <cstring>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/mesh/NavMeshGeometry.h"

namespace
{
Vector3f NavNormalizedOrZero(const Vector3f& v)
{
    const float len = Magnitude(v);
    return len > 1e-5f ? v / len : Vector3f(0.0f, 0.0f, 0.0f);
}
} // namespace

PolygonRef NavMesh::GetConnectionRef(const OffMeshConnectionRecord& record) const
{
    return EncodeConnectionRef(uint32_t(&record - m_Connections.items), record.salt);
}

const OffMeshConnectionRecord* NavMesh::ConnectionFromRef(PolygonRef ref) const { return LiveConnection(ref); }

const OffMeshConnectionRecord* NavMesh::FirstActiveConnection() const
{
    return m_ActiveHead >= 0 ? &m_Connections.items[m_ActiveHead] : nullptr;
}

const OffMeshConnectionRecord* NavMesh::NextActiveConnection(const OffMeshConnectionRecord& record) const
{
    return record.next >= 0 ? &m_Connections.items[record.next] : nullptr;
}

PolygonRef NavMesh::AddOffMeshConnection(const OffMeshConnectionDesc& desc, float snapRadius, float snapClimb)
{
    // 1 << area must stay defined and within the 32 area costs.
    if (desc.area > 31)
        return 0;
    const int slot = TakeConnectionSlot();
    if (slot < 0)
        return 0;
    OffMeshConnectionRecord& record = m_Connections.items[slot];
    const uint32_t salt = record.salt;
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    record.salt = salt;
    record.active = 1;
    record.next = m_ActiveHead;
    m_ActiveHead = slot;

    record.endPoints[0].pos = desc.start;
    record.endPoints[1].pos = desc.end;
    Vector3f dir = NavNormalizedOrZero(desc.end - desc.start);
    if (!(Magnitude(dir) >= 1e-5f))
        dir = Vector3f(0.0f, 0.0f, 1.0f);
    record.up = desc.up;
    record.axis = Cross(desc.up, dir);
    record.normal = Cross(record.axis, desc.up);
    record.width = desc.width;
    record.costModifier = desc.costModifier >= 0.0f ? desc.costModifier : -1.0f;
    record.bidirectional = uint8_t(desc.bidirectional & 0xFF);
    record.flags = desc.flags;
    record.area = desc.area;
    record.linkType = desc.linkType;
    record.userID = desc.userID;
    record.agentTypeID = desc.agentTypeID;

    MinMaxAABB box;
    if (desc.width > 0.0f)
    {
        const Vector3f h = NavNormalizedOrZero(record.axis) * (desc.width * 0.5f);
        box.Encapsulate(desc.start - h);
        box.Encapsulate(desc.start + h);
        box.Encapsulate(desc.end - h);
        box.Encapsulate(desc.end + h);
    }
    else
    {
        box.Encapsulate(desc.start);
        box.Encapsulate(desc.end);
    }
    record.bmin = box.min;
    record.bmax = box.max;
    record.firstLink = -1;

    const PolygonRef ref = EncodeConnectionRef(uint32_t(slot), salt);
    ConnectOffMeshConnection(slot, snapRadius, snapClimb);
    BumpChangeCounter();
    return ref;
}

void NavMesh::ConnectSegmentEndpoint(int slot, int endpoint, float snapClimb)
{
    OffMeshConnectionRecord& record = m_Connections.items[slot];
    const PolygonRef connRef = EncodeConnectionRef(uint32_t(slot), record.salt);
    Vector3f a = NavNormalizedOrZero(record.axis);
    if (endpoint == 1)
        a = -a;
    OffMeshEndpoint& end = record.endPoints[endpoint];
    end.segStart = end.pos - a * (record.width * 0.5f);
    end.segEnd = end.pos + a * (record.width * 0.5f);
    PolygonRef refs[32];
    float ranges[64];
    int count = 0;
    FindPolygonsOverlappingSegment(record.agentTypeID, end.segStart, end.segEnd, snapClimb, refs, ranges, &count, 32);
    for (int i = 0; i < count; ++i)
    {
        const NavMeshTile* tile;
        if (refs[i] == 0 || !NavStatusSucceeded(ResolvePolygonRef(refs[i], &tile, nullptr)))
            continue;
        end.ref = refs[i];
        const int lo = int(NavClamp01(ranges[2 * i]) * 255.0f);
        const int hi = int(NavClamp01(ranges[2 * i + 1]) * 255.0f);
        if (lo >= hi)
            continue;
        PushLink(record.firstLink, refs[i], uint8_t(endpoint), kNavMeshLinkInternal, uint8_t(lo), uint8_t(hi));
        if (endpoint == 0 || (record.bidirectional & 1) != 0)
            PushLink(tile->firstLink[DecodePolyIndex(refs[i])], connRef, uint8_t(endpoint), kNavMeshLinkInternal,
                     uint8_t(lo), uint8_t(hi));
    }
}

void NavMesh::ConnectPointEndpoint(int slot, int endpoint, float snapRadius, float snapClimb)
{
    OffMeshConnectionRecord& record = m_Connections.items[slot];
    OffMeshEndpoint& end = record.endPoints[endpoint];
    Vector3f nearest;
    const PolygonRef poly =
        FindNearestPoly(record.agentTypeID, end.pos, Vector3f(snapRadius, snapClimb, snapRadius), &nearest);
    if (poly == 0)
        return;
    const float dx = nearest.x - end.pos.x;
    const float dz = nearest.z - end.pos.z;
    const NavMeshTile* tile;
    if (!(dx * dx + dz * dz <= snapRadius * snapRadius) || !(std::fabs(nearest.y - end.pos.y) <= snapClimb) ||
        !NavStatusSucceeded(ResolvePolygonRef(poly, &tile, nullptr)))
        return;
    end.segStart = nearest;
    end.segEnd = nearest;
    end.ref = poly;
    const PolygonRef connRef = EncodeConnectionRef(uint32_t(slot), record.salt);
    PushLink(record.firstLink, poly, uint8_t(endpoint), kNavMeshLinkInternal, 0, 0);
    if (endpoint == 0 || (record.bidirectional & 1) != 0)
        PushLink(tile->firstLink[DecodePolyIndex(poly)], connRef, uint8_t(endpoint), kNavMeshLinkInternal, 0, 0);
}

void NavMesh::ConnectOffMeshConnection(int slot, float snapRadius, float snapClimb)
{
    if (m_Connections.items[slot].width > 0.0f)
    {
        DisconnectOffMeshConnection(slot);
        ConnectSegmentEndpoint(slot, 0, snapClimb);
        ConnectSegmentEndpoint(slot, 1, snapClimb);
        return;
    }
    for (int e = 0; e < 2; ++e)
        if (m_Connections.items[slot].endPoints[e].ref == 0)
            ConnectPointEndpoint(slot, e, snapRadius, snapClimb);
}

void NavMesh::DisconnectOffMeshConnection(int slot)
{
    OffMeshConnectionRecord& record = m_Connections.items[slot];
    const PolygonRef connRef = EncodeConnectionRef(uint32_t(slot), record.salt);
    while (record.firstLink >= 0)
    {
        const int k = record.firstLink;
        record.firstLink = m_Links.items[k].next;
        RemoveLinkTo(m_Links.items[k].ref, connRef);
        GiveLinkSlot(k);
    }
}

void NavMesh::ReconnectOffMeshForTile(int tileIndex)
{
    const NavMeshTile& tile = m_Tiles.items[tileIndex];
    MinMaxAABB box(Vector3f(tile.header->bmin[0], tile.header->bmin[1], tile.header->bmin[2]),
                   Vector3f(tile.header->bmax[0], tile.header->bmax[1], tile.header->bmax[2]));
    if (tile.transformed != 0)
    {
        Matrix4x4f m;
        m.SetTR(tile.position, tile.rotation);
        const MinMaxAABB local = box;
        CalculateAABBCornersBounds(local, m, box);
    }
    NavMeshBuildSettings settings;
    if (const SurfaceRecord* surface = FindSurface(tile.surfaceID))
        settings = surface->settings;
    const int agentTypeID = tile.header->agentTypeID;
    for (int c = m_ActiveHead; c >= 0; c = m_Connections.items[c].next)
    {
        const OffMeshConnectionRecord& record = m_Connections.items[c];
        if (record.agentTypeID != agentTypeID || !IntersectMinMaxAABB(MinMaxAABB(record.bmin, record.bmax), box))
            continue;
        ConnectOffMeshConnection(c, settings.agentRadius, settings.agentClimb);
    }
}

NavStatus NavMesh::RemoveOffMeshConnection(PolygonRef ref)
{
    OffMeshConnectionRecord* record = LiveConnection(ref);
    if (record == nullptr)
        return kNavFailure | kNavInvalidParam;
    const int slot = int(record - m_Connections.items);
    DisconnectOffMeshConnection(slot);
    if (m_ActiveHead == slot)
        m_ActiveHead = record->next;
    else
        for (int c = m_ActiveHead; c >= 0; c = m_Connections.items[c].next)
            if (m_Connections.items[c].next == slot)
            {
                m_Connections.items[c].next = record->next;
                break;
            }
    record->active = 0;
    record->salt = NextSalt(record->salt);
    GiveConnectionSlot(slot);
    BumpChangeCounter();
    return kNavSuccess;
}

NavStatus NavMesh::GetConnectionEndPoints(PolygonRef prevRef, PolygonRef ref, Vector3f& entry, Vector3f& exit) const
{
    const OffMeshConnectionRecord* record = LiveConnection(ref);
    if (record == nullptr)
        return kNavFailure | kNavInvalidParam;
    if (record->firstLink < 0)
        return kNavFailure;
    for (int k = record->firstLink; k >= 0; k = m_Links.items[k].next)
    {
        const PolygonLink& link = m_Links.items[k];
        if (link.ref != prevRef)
            continue;
        if (link.edge > 1)
            return kNavFailure;
        entry = record->endPoints[link.edge].pos;
        exit = record->endPoints[1 - link.edge].pos;
        return kNavSuccess;
    }
    return kNavFailure;
}

NavStatus NavMesh::GetConnectionTraversePoints(PolygonRef prevRef, PolygonRef ref, PolygonRef nextRef,
                                               const Vector3f& agentPosition, Vector3f& entry, Vector3f& exit) const
{
    const OffMeshConnectionRecord* record = LiveConnection(ref);
    if (record == nullptr)
        return kNavFailure | kNavInvalidParam;
    const PolygonLink* entryLink = nullptr;
    const PolygonLink* exitLink = nullptr;
    for (int k = record->firstLink; k >= 0 && entryLink == nullptr; k = m_Links.items[k].next)
        if (m_Links.items[k].ref == prevRef)
            entryLink = &m_Links.items[k];
    for (int k = record->firstLink; k >= 0 && exitLink == nullptr; k = m_Links.items[k].next)
        if (m_Links.items[k].ref == nextRef)
            exitLink = &m_Links.items[k];
    if (entryLink == nullptr || exitLink == nullptr)
        return kNavFailure;
    if (!(record->width > 0.0f))
    {
        if (entryLink->edge > 1)
            return kNavFailure;
        entry = record->endPoints[entryLink->edge].pos;
        exit = record->endPoints[1 - entryLink->edge].pos;
        return kNavSuccess;
    }
    Vector3f entryStart(0, 0, 0), entryEnd(0, 0, 0), exitStart(0, 0, 0), exitEnd(0, 0, 0);
    if (entryLink->edge <= 1)
    {
        const OffMeshEndpoint& in = record->endPoints[entryLink->edge];
        const OffMeshEndpoint& out = record->endPoints[1 - entryLink->edge];
        entryStart = in.segStart;
        entryEnd = in.segEnd;
        exitStart = out.segStart;
        exitEnd = out.segEnd;
    }
    float t;
    DistancePointSegmentSqr2D(t, agentPosition, entryStart, entryEnd);
    float entryT = std::fmax(t, entryLink->bmin / 255.0f);
    entryT = std::fmin(entryT, std::fmin(entryLink->bmax / 255.0f, 1.0f));
    float exitT = std::fmax(1.0f - t, exitLink->bmin / 255.0f);
    exitT = std::fmin(exitT, std::fmin(exitLink->bmax / 255.0f, 1.0f));
    entry = entryStart + (entryEnd - entryStart) * entryT;
    exit = exitStart + (exitEnd - exitStart) * exitT;
    return kNavSuccess;
}

NavStatus NavMesh::SetConnectionCostModifier(PolygonRef ref, float cost)
{
    OffMeshConnectionRecord* record = LiveConnection(ref);
    if (record == nullptr)
        return kNavFailure | kNavInvalidParam;
    record->costModifier = cost >= 0.0f ? cost : -1.0f;
    BumpChangeCounter();
    return kNavSuccess;
}

NavStatus NavMesh::SetConnectionFlags(PolygonRef ref, uint32_t flags)
{
    OffMeshConnectionRecord* record = LiveConnection(ref);
    if (record == nullptr)
        return kNavFailure | kNavInvalidParam;
    record->flags = flags;
    BumpChangeCounter();
    return kNavSuccess;
}

NavStatus NavMesh::GetConnectionUserID(PolygonRef ref, int& userID) const
{
    const OffMeshConnectionRecord* record = LiveConnection(ref);
    if (record == nullptr)
        return kNavFailure | kNavInvalidParam;
    userID = record->userID;
    return kNavSuccess;
}
