#pragma once
// NavMesh: the run-time store of walkable polygons. Surfaces (one per placed navigation data
// set) hold square tiles of convex polygons; links in one pool join polygons inside a tile,
// across tile borders and to off-mesh connections. Everything outside names a polygon or a
// connection by a salted 64-bit PolygonRef, checked by masks before any memory is read.
// Main thread only; all memory under the AI label.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/navigation/mesh/NavMeshBuildSettings.h"
#include "engine/navigation/mesh/NavMeshTypes.h"

struct NavBorderCandidate;

struct NavMeshTileMapEntry
{
    int32_t x;
    int32_t y;
    int32_t tileIndex;
};

// Position of (x, y) in a tile map ordered by x, then y (binary search); found tells whether the
// entry there is (x, y).
int NavMeshTileMapFind(const dynamic_array<NavMeshTileMapEntry>& map, int x, int y, bool& found);

struct SurfaceRecord
{
    int32_t surfaceID = 0;
    NavMeshBuildSettings settings;
    Vector3f bmin;
    Vector3f bmax;
    Quaternionf rotation;
    Vector3f position;
    dynamic_array<NavMeshTileMapEntry> tileMap;

    SurfaceRecord();
};

// A slot array whose free slots chain through their next field; grows 4, then doubling.
template <typename T>
struct FreeListArray
{
    int32_t head = -1;
    uint32_t capacity = 0;
    T* items = nullptr;
};

// Edge points of a border edge: t along the edge (0 first vertex, 1 second) and the point.
// Plain floats, so the fixed point buffers of the stitching are not zeroed on every call.
struct NavMeshEdgePoint
{
    float t;
    float x, y, z;
    static NavMeshEdgePoint Make(float t, const Vector3f& p) { return NavMeshEdgePoint{t, p.x, p.y, p.z}; }
    Vector3f Position() const { return Vector3f(x, y, z); }
};

// Profile of a border edge along the border axis: u (z for sides 0 and 4, x for 2 and 6), height.
struct NavMeshProfilePoint
{
    float u;
    float h;
};

class NavMesh
{
public:
    NavMesh();
    ~NavMesh();
    NavMesh(const NavMesh&) = delete;
    NavMesh& operator=(const NavMesh&) = delete;

    // Slots: index or -1 when the array cannot grow.
    int TakeTileSlot();
    int TakeLinkSlot();
    int TakeConnectionSlot();
    void GiveTileSlot(int slot);
    void GiveLinkSlot(int slot);
    void GiveConnectionSlot(int slot);

    uint32_t GetChangeCounter() const { return m_ChangeCounter; }
    void BumpChangeCounter();
    // Test seam: places the counter near its wrap.
    void SetChangeCounterForTests(uint32_t value) { m_ChangeCounter = value; }

    // Surfaces.
    int AddSurface(int tileCount, const NavMeshBuildSettings& settings, const Vector3f& position,
                   const Quaternionf& rotation);
    void UpdateSurfaceSettings(int surfaceID, const NavMeshBuildSettings& settings);
    NavStatus GetSurfaceTransform(int surfaceID, Vector3f& position, Quaternionf& rotation) const;
    bool RemoveSurface(int surfaceID);
    const SurfaceRecord* FindSurface(int surfaceID) const;
    int GetSurfaceCount() const { return int(m_Surfaces.size()); }
    const SurfaceRecord& GetSurfaceAt(int i) const { return m_Surfaces[i]; }
    // Tile index at (x, y) of the surface, or -1.
    int FindTileAt(int surfaceID, int x, int y) const;

    // Polygon access.
    const NavMeshTile* TileFromRef(PolygonRef ref) const;
    NavStatus ResolvePolygonRef(PolygonRef ref, const NavMeshTile** tile, const TilePolygon** poly) const
    {
        // Inline: the path search resolves every neighbour it meets.
        if (ref == 0)
            return kNavFailure;
        const uint32_t index = DecodeTileIndex(ref);
        if (index >= m_Tiles.capacity)
            return kNavFailure | kNavInvalidParam;
        const NavMeshTile& t = m_Tiles.items[index];
        if (t.salt != DecodeSalt(ref) || t.header == nullptr)
            return kNavFailure | kNavInvalidParam;
        const uint32_t p = DecodePolyIndex(ref);
        if (p >= uint32_t(t.header->polyCount))
            return kNavFailure | kNavInvalidParam;
        if (tile != nullptr)
            *tile = &t;
        if (poly != nullptr)
            *poly = &t.polys[p];
        return kNavSuccess;
    }
    bool IsValidRef(PolygonRef ref) const;
    const PolygonLink* FirstLinkOfPolygon(PolygonRef ref) const;
    uint32_t GetPolygonFlags(PolygonRef ref) const;
    uint8_t GetPolygonArea(PolygonRef ref) const;
    void GetPolygonFlagsAndArea(PolygonRef ref, uint32_t* flags, uint8_t* area) const;
    int GetPolygonGeometry(PolygonRef ref, Vector3f* verts, PolygonRef* neis, int slotsPerEdge) const;
    PolygonRef GetTileBaseRef(const NavMeshTile& tile) const;

    // Raw slot access for the query code.
    uint32_t GetTileCapacity() const { return m_Tiles.capacity; }
    const NavMeshTile& GetTileAt(uint32_t index) const { return m_Tiles.items[index]; }
    const PolygonLink& GetLink(int index) const { return m_Links.items[index]; }
    uint32_t GetLinkCapacity() const { return m_Links.capacity; }
    uint32_t GetConnectionCapacity() const { return m_Connections.capacity; }

    // Spatial queries.
    void CollectPolygonsInBox(int agentTypeID, const Vector3f& centre, const Vector3f& halfExtents,
                              NavMeshProcessCallback& callback) const;
    void CollectTilePolygons(const NavMeshTile& tile, const Vector3f& localCentre, const Vector3f& localHalfExtents,
                             NavMeshProcessCallback& callback) const;
    PolygonRef FindNearestPoly(int agentTypeID, const Vector3f& centre, const Vector3f& halfExtents,
                               Vector3f* nearestPoint) const;
    void FindPolygonsOverlappingSegment(int agentTypeID, const Vector3f& start, const Vector3f& end, float height,
                                        PolygonRef* refs, float* ranges, int* count, int maxCount) const;

    // Tiles.
    NavStatus AddTile(unsigned char* data, int dataSize, uint32_t addFlags, int surfaceID, PolygonRef* ref);
    NavStatus RemoveTile(PolygonRef ref, int surfaceID, unsigned char** data, int* dataSize);

    // Internal steps of tile addition and removal (public for their tests).
    void BuildInternalLinks(int tileIndex);
    void StitchTileBorder(int tileIndex, int targetIndex, int side, float heightTolerance);
    int FindBorderMatches(const NavMeshEdgePoint* points, int count, int targetIndex, int side, PolygonRef* refs,
                          float* ranges, int maxMatches, float heightTolerance) const;
    static void ProjectEdgeProfile(const NavMeshEdgePoint* points, int count, int side, NavMeshProfilePoint* profile);
    static NavStatus CollectEdgePoints(const NavMeshTile& tile, const TilePolygon& poly, int edge,
                                       NavMeshEdgePoint* points, int* count, int maxPoints);
    void UnlinkTile(int tileIndex);
    void RemoveLinkTo(PolygonRef owner, PolygonRef target);
    void DetachOffMeshFromTile(PolygonRef tileRef);

    // Off-mesh connections.
    PolygonRef AddOffMeshConnection(const OffMeshConnectionDesc& desc, float snapRadius, float snapClimb);
    NavStatus RemoveOffMeshConnection(PolygonRef ref);
    const OffMeshConnectionRecord* ConnectionFromRef(PolygonRef ref) const;
    const OffMeshConnectionRecord* FirstActiveConnection() const;
    const OffMeshConnectionRecord* NextActiveConnection(const OffMeshConnectionRecord& record) const;
    PolygonRef GetConnectionRef(const OffMeshConnectionRecord& record) const;
    NavStatus GetConnectionEndPoints(PolygonRef prevRef, PolygonRef ref, Vector3f& entry, Vector3f& exit) const;
    NavStatus GetConnectionTraversePoints(PolygonRef prevRef, PolygonRef ref, PolygonRef nextRef,
                                          const Vector3f& agentPosition, Vector3f& entry, Vector3f& exit) const;
    NavStatus SetConnectionCostModifier(PolygonRef ref, float cost);
    NavStatus SetConnectionFlags(PolygonRef ref, uint32_t flags);
    NavStatus GetConnectionUserID(PolygonRef ref, int& userID) const;
    void ConnectOffMeshConnection(int slot, float snapRadius, float snapClimb);
    void DisconnectOffMeshConnection(int slot);
    void ReconnectOffMeshForTile(int tileIndex);

private:
    SurfaceRecord& FindOrInsertSurface(int surfaceID);
    SurfaceRecord* FindSurfaceForWrite(int surfaceID);
    OffMeshConnectionRecord* LiveConnection(PolygonRef ref) const;
    int32_t* LinkHeadOf(PolygonRef owner);
    void PushLink(int32_t& head, PolygonRef ref, uint8_t edge, uint8_t side, uint8_t bmin, uint8_t bmax);
    void ConnectSegmentEndpoint(int slot, int endpoint, float snapClimb);
    void ConnectPointEndpoint(int slot, int endpoint, float snapRadius, float snapClimb);
    // Both directions of a border at once: StitchTileBorder(tile, target, side) and then
    // StitchTileBorder(target, tile, opposite side), each side's profiles collected once.
    void StitchTilePair(int tileIndex, int targetIndex, int side, float heightTolerance);
    void StitchFromCandidates(int tileIndex, const NavBorderCandidate* own, size_t ownCount,
                              const NavBorderCandidate* other, size_t otherCount, PolygonRef otherBase,
                              float heightTolerance);

    dynamic_array<SurfaceRecord> m_Surfaces;
    FreeListArray<NavMeshTile> m_Tiles;
    FreeListArray<PolygonLink> m_Links;
    FreeListArray<OffMeshConnectionRecord> m_Connections;
    int32_t m_ActiveHead;
    uint32_t m_ChangeCounter;
};

// Closest point (tile-local) on the polygon's detail triangles; false (output untouched) when the
// polygon has none.
bool ClosestPointOnDetailMesh(const NavMeshTile& tile, const TilePolygon& poly, const Vector3f& point,
                              Vector3f& closest);

// Checks a blob before it is added: magic (0x80000001), version (0x80000002), the exact size from
// the counts, alignment, and every index, code, range and float the store reads later
// (0x80000000 otherwise). kNavSuccess when the blob is safe to add.
NavStatus NavMeshValidateTileData(const unsigned char* data, int dataSize);
