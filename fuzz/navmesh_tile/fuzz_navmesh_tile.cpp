// Navigation tile blobs from outside data. The first byte picks options (bit 0: the blob is given
// to the mesh; bit 1: a second copy is placed as the eastern neighbour; bit 2: the connections
// get a width); the rest is the blob, converted first when it is in the other byte order. What
// is accepted is stitched, joined by off-mesh connections, queried and removed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/mesh/NavMeshSwapEndian.h"
#include "engine/navigation/query/NavMeshQuery.h"

namespace navmeshtilefuzz
{
unsigned char* CopyBlob(const uint8_t* data, size_t size)
{
    unsigned char* copy = static_cast<unsigned char*>(QUARN_MALLOC(kMemAI, size > 0 ? size : 1));
    if (size > 0)
        std::memcpy(copy, data, size);
    return copy;
}

// The query object's operations over what the tile holds: nearest polygons, a path search from
// the first to the last polygon and its corners, closest points, heights, portals, surface moves
// and casts, the local neighbourhood and its walls.
void RunQueries(NavMesh& mesh, PolygonRef base, const Vector3f& bmin, const Vector3f& bmax)
{
    const NavMeshTile* tile = mesh.TileFromRef(base);
    if (tile == nullptr || tile->header == nullptr || tile->header->polyCount == 0)
        return;
    NavMeshQuery query(&mesh, 64);
    const QueryFilter filter;
    PolygonRef nearRef = 0;
    Vector3f nearPoint;
    query.FindNearestPoly((bmin + bmax) * 0.5f, (bmax - bmin) * 0.5f, filter, &nearRef, &nearPoint);
    const PolygonRef last = base | PolygonRef(tile->header->polyCount - 1);
    PolygonRef path[32];
    int count = 0;
    query.BeginPathSearch(base, last, bmin, bmax, filter);
    query.StepPathSearch(256, nullptr);
    query.FinishPathSearch(&count);
    if (NavStatusSucceeded(query.CopyPathSearchResult(path, &count, 32)) && count > 0)
    {
        Vector3f corners[8];
        uint8_t flags[8];
        PolygonRef refs[8];
        int n = 0;
        query.FindCorners(bmin, bmax, path, count, corners, flags, refs, &n, 8);
    }
    for (int i = 0; i < tile->header->polyCount && i < 64; ++i)
    {
        const PolygonRef ref = base | PolygonRef(i);
        Vector3f p, up;
        float h;
        query.ClosestPointOnPolygon(ref, bmax, p);
        query.GetPolygonHeightLocal(ref, bmin, h);
        query.ProjectToPolygonSurface(p, ref, bmin);
        query.GetPolygonUpVector(ref, up);
        PolygonRef visited[16];
        int visitedCount = 0;
        query.ConstrainedMove(ref, bmin, bmax, filter, p, visited, &visitedCount, 16);
        CastResult hit;
        query.CastAlongSurface(ref, (bmin + bmax) * 0.5f, bmin, filter, hit, visited, &visitedCount, 16);
        PolygonRef local[16];
        int localCount = 0;
        query.CollectLocalPolygons(ref, bmin, 4.0f, filter, local, visited, &localCount, 16);
        Vector3f segments[36];
        PolygonRef segmentRefs[18];
        int segmentCount = 0;
        query.CollectWallSegments(ref, filter, segments, segmentRefs, &segmentCount, 18);
        for (const PolygonLink* link = mesh.FirstLinkOfPolygon(ref); link != nullptr;
             link = link->next >= 0 ? &mesh.GetLink(link->next) : nullptr)
        {
            Vector3f left, right;
            query.GetPortalSegment(ref, link->ref, left, right);
        }
    }
}

void Query(NavMesh& mesh, PolygonRef base, const NavMeshTileHeader& h)
{
    const Vector3f bmin(h.bmin[0], h.bmin[1], h.bmin[2]);
    const Vector3f bmax(h.bmax[0], h.bmax[1], h.bmax[2]);
    const Vector3f centre = (bmin + bmax) * 0.5f;
    const Vector3f extent = (bmax - bmin) * 0.5f + Vector3f(0.5f, 0.5f, 0.5f);
    Vector3f nearest;
    mesh.FindNearestPoly(-1, centre, extent, &nearest);
    mesh.FindNearestPoly(h.agentTypeID, bmin, Vector3f(1, 1, 1), &nearest);
    PolygonRef refs[16];
    float ranges[32];
    int count = 0;
    mesh.FindPolygonsOverlappingSegment(h.agentTypeID, bmin, bmax, 1.0f, refs, ranges, &count, 16);
    const NavMeshTile* tile = mesh.TileFromRef(base);
    if (tile == nullptr || tile->header == nullptr)
        return;
    for (int i = 0; i < tile->header->polyCount && i < 256; ++i)
    {
        const PolygonRef ref = base | PolygonRef(i);
        Vector3f verts[kNavMeshMaxVertsPerPoly];
        PolygonRef neis[kNavMeshMaxVertsPerPoly * 2];
        mesh.GetPolygonGeometry(ref, verts, neis, 2);
        Vector3f closest;
        ClosestPointOnDetailMesh(*tile, tile->polys[i], centre, closest);
        for (const PolygonLink* link = mesh.FirstLinkOfPolygon(ref); link != nullptr;
             link = link->next >= 0 ? &mesh.GetLink(link->next) : nullptr)
            mesh.GetPolygonFlags(link->ref);
    }
}
} // namespace navmeshtilefuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace navmeshtilefuzz;
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    const size_t blobSize = size - 1;
    if (blobSize > (1u << 24))
        return 0;
    unsigned char* blob = CopyBlob(data + 1, blobSize);
    // The other byte order is converted before use; the raw conversions run on a scratch copy.
    {
        unsigned char* scratch = CopyBlob(data + 1, blobSize);
        NavMeshDataSwapEndian(scratch, blobSize);
        NavMeshHeaderSwapEndian(scratch, blobSize);
        NavMeshTileDataToOtherByteOrder(scratch, blobSize);
        QUARN_FREE(kMemAI, scratch);
    }
    NavMeshTileDataFromOtherByteOrder(blob, blobSize);

    NavMeshBuildSettings settings;
    settings.cellSize = 0.25f;
    settings.tileSize = 32;
    {
        NavMesh mesh;
        const int surface = mesh.AddSurface(2, settings, Vector3f(), Quaternionf::identity());
        const bool owned = (options & 1) != 0;
        PolygonRef base = 0;
        const NavStatus status =
            mesh.AddTile(blob, int(blobSize), owned ? kNavMeshTileFreesData : 0, surface, &base);
        if (NavStatusFailed(status))
        {
            QUARN_FREE(kMemAI, blob);
            return 0;
        }
        const NavMeshTileHeader header = *reinterpret_cast<NavMeshTileHeader*>(blob);
        unsigned char* neighbour = nullptr;
        PolygonRef neighbourBase = 0;
        if ((options & 2) != 0)
        {
            neighbour = CopyBlob(blob, blobSize);
            NavMeshTileHeader* moved = reinterpret_cast<NavMeshTileHeader*>(neighbour);
            moved->x = int32_t(uint32_t(moved->x) + 1u);
            if (NavStatusFailed(mesh.AddTile(neighbour, int(blobSize), 0, surface, &neighbourBase)))
                neighbourBase = 0;
        }
        const Vector3f bmin(header.bmin[0], header.bmin[1], header.bmin[2]);
        const Vector3f bmax(header.bmax[0], header.bmax[1], header.bmax[2]);
        OffMeshConnectionDesc desc{};
        desc.start = bmin + (bmax - bmin) * 0.25f;
        desc.end = bmin + (bmax - bmin) * 0.75f;
        desc.up = Vector3f(0, 1, 0);
        desc.width = (options & 4) != 0 ? 2.0f : 0.0f;
        desc.costModifier = -1.0f;
        desc.bidirectional = options >> 7;
        desc.flags = 1;
        desc.agentTypeID = header.agentTypeID;
        const PolygonRef conn = mesh.AddOffMeshConnection(desc, 0.5f, 0.4f);
        Query(mesh, base, header);
        RunQueries(mesh, base, bmin, bmax);
        if (neighbourBase != 0)
            Query(mesh, neighbourBase, header);
        const OffMeshConnectionRecord* record = mesh.ConnectionFromRef(conn);
        if (record != nullptr && record->endPoints[0].ref != 0 && record->endPoints[1].ref != 0)
        {
            Vector3f entry, exit;
            mesh.GetConnectionTraversePoints(record->endPoints[0].ref, conn, record->endPoints[1].ref, desc.start,
                                             entry, exit);
        }
        unsigned char* back = nullptr;
        int backSize = 0;
        mesh.RemoveTile(base, surface, &back, &backSize);
        Query(mesh, neighbourBase, header);
        // Re-adding the first tile joins it to the neighbour and the connection again.
        if (!owned)
            mesh.AddTile(blob, int(blobSize), 0, surface, &base);
        mesh.RemoveOffMeshConnection(conn);
        if (neighbourBase != 0)
            mesh.RemoveTile(neighbourBase, surface, nullptr, nullptr);
        // Tiles still in the mesh go with it; owned blobs are freed by it.
        if (!owned)
            mesh.RemoveTile(base, surface, nullptr, nullptr);
        QUARN_FREE(kMemAI, neighbour);
    }
    if ((options & 1) == 0)
        QUARN_FREE(kMemAI, blob);
    return 0;
}
