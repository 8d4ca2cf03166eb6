#include "engine/navigation/mesh/NavMesh.h"
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/mesh/NavMeshGeometry.h"

namespace
{
// Process-wide surface id counter; never yields 0.
int32_t s_NavMeshSurfaceIDCounter = 1;

// Growth target of a free-list array: 4 from empty, else double, never past the limit.
uint32_t NavMeshGrownCapacity(uint32_t capacity, uint32_t limit)
{
    if (capacity >= limit)
        return capacity;
    const uint64_t grown = capacity == 0 ? 4 : uint64_t(capacity) * 2;
    return grown > limit ? limit : uint32_t(grown);
}

// The tile array stays below the connection marker, links within int32 indices.
const uint32_t kNavMeshTileSlotLimit = 0xFFFFFFEu;
const uint32_t kNavMeshLinkSlotLimit = 0x40000000u;

template <typename T>
bool NavMeshGrowArray(FreeListArray<T>& array, uint32_t limit, uint32_t& oldCapacity)
{
    oldCapacity = array.capacity;
    const uint32_t grown = NavMeshGrownCapacity(array.capacity, limit);
    if (grown == array.capacity)
        return false;
    T* items = static_cast<T*>(QUARN_REALLOC_ALIGNED(kMemAI, array.items, size_t(grown) * sizeof(T), 16));
    if (items == nullptr)
        return false;
    array.items = items;
    array.capacity = grown;
    return true;
}
} // namespace

int64_t NavMeshTileDataSize(const NavMeshTileHeader& h)
{
    if (h.polyCount < 0 || h.vertCount < 0 || h.detailMeshCount < 0 || h.detailVertCount < 0 || h.detailTriCount < 0 ||
        h.bvNodeCount < 0)
        return -1;
    return int64_t(kNavMeshHeaderSize) + 12 * int64_t(h.vertCount) + 32 * int64_t(h.polyCount) +
           12 * int64_t(h.detailMeshCount) + 12 * int64_t(h.detailVertCount) + 8 * int64_t(h.detailTriCount) +
           16 * int64_t(h.bvNodeCount);
}

SurfaceRecord::SurfaceRecord() : tileMap(kMemAI)
{
    const float inf = std::numeric_limits<float>::infinity();
    bmin = Vector3f(inf, inf, inf);
    bmax = Vector3f(-inf, -inf, -inf);
}

NavMesh::NavMesh() : m_Surfaces(kMemAI), m_ActiveHead(-1), m_ChangeCounter(1) {}

NavMesh::~NavMesh()
{
    for (uint32_t i = 0; i < m_Tiles.capacity; ++i)
    {
        NavMeshTile& tile = m_Tiles.items[i];
        if (tile.header == nullptr)
            continue;
        if ((tile.flags & kNavMeshTileFreesData) != 0)
            QUARN_FREE(kMemAI, tile.data);
        QUARN_FREE(kMemAI, tile.firstLink);
    }
    QUARN_FREE(kMemAI, m_Connections.items);
    QUARN_FREE(kMemAI, m_Links.items);
    QUARN_FREE(kMemAI, m_Tiles.items);
}

int NavMesh::TakeTileSlot()
{
    if (m_Tiles.head < 0)
    {
        uint32_t old;
        if (!NavMeshGrowArray(m_Tiles, kNavMeshTileSlotLimit, old))
            return -1;
        for (uint32_t i = old; i < m_Tiles.capacity; ++i)
        {
            NavMeshTile& tile = m_Tiles.items[i];
            std::memset(static_cast<void*>(&tile), 0, sizeof(tile));
            tile.salt = 1;
            tile.rotation = Quaternionf::identity();
            tile.nextFree = i + 1 < m_Tiles.capacity ? int32_t(i + 1) : -1;
        }
        m_Tiles.head = int32_t(old);
    }
    const int slot = m_Tiles.head;
    m_Tiles.head = m_Tiles.items[slot].nextFree;
    m_Tiles.items[slot].nextFree = 0;
    return slot;
}

int NavMesh::TakeLinkSlot()
{
    if (m_Links.head < 0)
    {
        uint32_t old;
        if (!NavMeshGrowArray(m_Links, kNavMeshLinkSlotLimit, old))
            return -1;
        for (uint32_t i = old; i < m_Links.capacity; ++i)
            m_Links.items[i].next = i + 1 < m_Links.capacity ? int32_t(i + 1) : -1;
        m_Links.head = int32_t(old);
    }
    const int slot = m_Links.head;
    m_Links.head = m_Links.items[slot].next;
    m_Links.items[slot].next = 0;
    return slot;
}

int NavMesh::TakeConnectionSlot()
{
    if (m_Connections.head < 0)
    {
        uint32_t old;
        if (!NavMeshGrowArray(m_Connections, kNavMeshMaxConnections, old))
            return -1;
        const float inf = std::numeric_limits<float>::infinity();
        for (uint32_t i = old; i < m_Connections.capacity; ++i)
        {
            OffMeshConnectionRecord& record = m_Connections.items[i];
            std::memset(static_cast<void*>(&record), 0, sizeof(record));
            record.salt = 1;
            record.bmin = Vector3f(inf, inf, inf);
            record.bmax = Vector3f(-inf, -inf, -inf);
            record.firstLink = -1;
            record.next = i + 1 < m_Connections.capacity ? int32_t(i + 1) : -1;
        }
        m_Connections.head = int32_t(old);
    }
    const int slot = m_Connections.head;
    m_Connections.head = m_Connections.items[slot].next;
    m_Connections.items[slot].next = 0;
    return slot;
}

void NavMesh::GiveTileSlot(int slot)
{
    m_Tiles.items[slot].nextFree = m_Tiles.head;
    m_Tiles.head = slot;
}

void NavMesh::GiveLinkSlot(int slot)
{
    m_Links.items[slot].next = m_Links.head;
    m_Links.head = slot;
}

void NavMesh::GiveConnectionSlot(int slot)
{
    m_Connections.items[slot].next = m_Connections.head;
    m_Connections.head = slot;
}

void NavMesh::BumpChangeCounter()
{
    ++m_ChangeCounter;
    if (m_ChangeCounter == 0)
        m_ChangeCounter = 1;
}

// ---- surfaces ----

namespace
{
template <typename Surfaces>
int NavMeshSurfaceLowerBound(const Surfaces& surfaces, int surfaceID)
{
    int lo = 0, hi = int(surfaces.size());
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (surfaces[mid].surfaceID < surfaceID)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

namespace
{
// (x, y) in the map's order as one number: x in the high half, y in the low half with its sign
// bit flipped, so that the low half compares as unsigned.
inline int64_t NavTileMapKey(int32_t x, int32_t y)
{
    return int64_t(uint64_t(int64_t(x)) << 32 | uint64_t(uint32_t(y) ^ 0x80000000u));
}
} // namespace

int NavMeshTileMapFind(const dynamic_array<NavMeshTileMapEntry>& map, int x, int y, bool& found)
{
    // The first entry not before (x, y), halving without a branch on the comparison (a
    // conditional move): the searches of a tile's neighbours take turns unpredictably.
    const size_t count = map.size();
    if (count == 0)
    {
        found = false;
        return 0;
    }
    const int64_t key = NavTileMapKey(x, y);
    const NavMeshTileMapEntry* first = map.data();
    size_t length = count;
    while (length > 1)
    {
        const size_t half = length / 2;
        first += NavTileMapKey(first[half].x, first[half].y) < key ? half : 0;
        length -= half;
    }
    const int at = int(first - map.data()) + (NavTileMapKey(first->x, first->y) < key ? 1 : 0);
    found = at < int(count) && map[at].x == x && map[at].y == y;
    return at;
}

int NavMesh::AddSurface(int tileCount, const NavMeshBuildSettings& settings, const Vector3f& position,
                        const Quaternionf& rotation)
{
    int32_t id;
    for (;;)
    {
        id = s_NavMeshSurfaceIDCounter;
        if (id == 0)
            id = 1;
        s_NavMeshSurfaceIDCounter = id + 1;
        if (FindSurface(id) == nullptr)
            break;
    }
    const int at = NavMeshSurfaceLowerBound(m_Surfaces, id);
    SurfaceRecord record;
    record.surfaceID = id;
    record.settings = settings;
    record.position = position;
    record.rotation = rotation;
    // The room is reserved on the stored record: a copy takes only the size, not the capacity.
    SurfaceRecord& stored = *m_Surfaces.insert(m_Surfaces.begin() + at, record);
    if (tileCount > 0)
        stored.tileMap.reserve(size_t(tileCount));
    return id;
}

SurfaceRecord* NavMesh::FindSurfaceForWrite(int surfaceID)
{
    const int at = NavMeshSurfaceLowerBound(m_Surfaces, surfaceID);
    if (at < int(m_Surfaces.size()) && m_Surfaces[at].surfaceID == surfaceID)
        return &m_Surfaces[at];
    return nullptr;
}

const SurfaceRecord* NavMesh::FindSurface(int surfaceID) const
{
    const int at = NavMeshSurfaceLowerBound(m_Surfaces, surfaceID);
    if (at < int(m_Surfaces.size()) && m_Surfaces[at].surfaceID == surfaceID)
        return &m_Surfaces[at];
    return nullptr;
}

SurfaceRecord& NavMesh::FindOrInsertSurface(int surfaceID)
{
    const int at = NavMeshSurfaceLowerBound(m_Surfaces, surfaceID);
    if (at < int(m_Surfaces.size()) && m_Surfaces[at].surfaceID == surfaceID)
        return m_Surfaces[at];
    SurfaceRecord record;
    record.surfaceID = surfaceID;
    // The identity rotation: a zero quaternion would collapse every tile of the surface to its
    // position.
    record.rotation = Quaternionf::identity();
    return *m_Surfaces.insert(m_Surfaces.begin() + at, record);
}

void NavMesh::UpdateSurfaceSettings(int surfaceID, const NavMeshBuildSettings& settings)
{
    FindOrInsertSurface(surfaceID).settings = settings;
}

NavStatus NavMesh::GetSurfaceTransform(int surfaceID, Vector3f& position, Quaternionf& rotation) const
{
    const SurfaceRecord* surface = FindSurface(surfaceID);
    if (surface == nullptr)
        return kNavFailure;
    position = surface->position;
    rotation = surface->rotation;
    return kNavSuccess;
}

bool NavMesh::RemoveSurface(int surfaceID)
{
    const int at = NavMeshSurfaceLowerBound(m_Surfaces, surfaceID);
    if (at >= int(m_Surfaces.size()) || m_Surfaces[at].surfaceID != surfaceID)
        return false;
    m_Surfaces.erase(m_Surfaces.begin() + at);
    return true;
}

int NavMesh::FindTileAt(int surfaceID, int x, int y) const
{
    const SurfaceRecord* surface = FindSurface(surfaceID);
    if (surface == nullptr)
        return -1;
    bool found;
    const int at = NavMeshTileMapFind(surface->tileMap, x, y, found);
    return found ? surface->tileMap[at].tileIndex : -1;
}

// ---- polygon access ----

PolygonRef NavMesh::GetTileBaseRef(const NavMeshTile& tile) const
{
    return EncodeTileBaseRef(uint32_t(&tile - m_Tiles.items), tile.salt);
}

const NavMeshTile* NavMesh::TileFromRef(PolygonRef ref) const
{
    if (ref == 0)
        return nullptr;
    const uint32_t index = DecodeTileIndex(ref);
    if (index >= m_Tiles.capacity)
        return nullptr;
    const NavMeshTile& tile = m_Tiles.items[index];
    if (tile.salt != DecodeSalt(ref))
        return nullptr;
    return &tile;
}

OffMeshConnectionRecord* NavMesh::LiveConnection(PolygonRef ref) const
{
    if (!IsConnectionRef(ref))
        return nullptr;
    const uint32_t slot = DecodePolyIndex(ref);
    if (slot >= m_Connections.capacity)
        return nullptr;
    OffMeshConnectionRecord& record = m_Connections.items[slot];
    if (record.salt != DecodeSalt(ref) || record.active == 0)
        return nullptr;
    return &record;
}

bool NavMesh::IsValidRef(PolygonRef ref) const
{
    if (ref == 0)
        return false;
    if (IsConnectionRef(ref))
        return LiveConnection(ref) != nullptr;
    return NavStatusSucceeded(ResolvePolygonRef(ref, nullptr, nullptr));
}

const PolygonLink* NavMesh::FirstLinkOfPolygon(PolygonRef ref) const
{
    int32_t head = -1;
    if (IsConnectionRef(ref))
    {
        if (const OffMeshConnectionRecord* record = LiveConnection(ref))
            head = record->firstLink;
    }
    else
    {
        const NavMeshTile* tile;
        if (NavStatusSucceeded(ResolvePolygonRef(ref, &tile, nullptr)))
            head = tile->firstLink[DecodePolyIndex(ref)];
    }
    return head >= 0 ? &m_Links.items[head] : nullptr;
}

void NavMesh::GetPolygonFlagsAndArea(PolygonRef ref, uint32_t* flags, uint8_t* area) const
{
    if (flags != nullptr)
        *flags = 0;
    if (area != nullptr)
        *area = 0;
    if (IsConnectionRef(ref))
    {
        if (const OffMeshConnectionRecord* record = LiveConnection(ref))
        {
            if (flags != nullptr)
                *flags = record->flags;
            if (area != nullptr)
                *area = record->area;
        }
        return;
    }
    const TilePolygon* poly;
    if (NavStatusSucceeded(ResolvePolygonRef(ref, nullptr, &poly)))
    {
        if (flags != nullptr)
            *flags = poly->flags;
        if (area != nullptr)
            *area = poly->area;
    }
}

uint32_t NavMesh::GetPolygonFlags(PolygonRef ref) const
{
    uint32_t flags;
    GetPolygonFlagsAndArea(ref, &flags, nullptr);
    return flags;
}

uint8_t NavMesh::GetPolygonArea(PolygonRef ref) const
{
    uint8_t area;
    GetPolygonFlagsAndArea(ref, nullptr, &area);
    return area;
}

int NavMesh::GetPolygonGeometry(PolygonRef ref, Vector3f* verts, PolygonRef* neis, int slotsPerEdge) const
{
    if (IsConnectionRef(ref))
        return 0;
    const NavMeshTile* tile;
    const TilePolygon* poly;
    if (!NavStatusSucceeded(ResolvePolygonRef(ref, &tile, &poly)))
        return 0;
    const int n = poly->vertCount;
    if (verts != nullptr)
        for (int i = 0; i < n; ++i)
            verts[i] = tile->verts[poly->verts[i]];
    if (neis != nullptr && slotsPerEdge > 0)
    {
        for (int i = 0; i < n * slotsPerEdge; ++i)
            neis[i] = 0;
        for (int k = tile->firstLink[DecodePolyIndex(ref)]; k >= 0; k = m_Links.items[k].next)
        {
            const PolygonLink& link = m_Links.items[k];
            if (IsConnectionRef(link.ref) || link.edge >= n)
                continue;
            PolygonRef* row = neis + link.edge * slotsPerEdge;
            for (int s = 0; s < slotsPerEdge; ++s)
                if (row[s] == 0)
                {
                    row[s] = link.ref;
                    break;
                }
        }
    }
    return n;
}

// ---- validation of outside blobs ----

namespace
{
// Every coordinate finite, read as the float's bits: an exponent of all ones is an infinity or
// a NaN, and only that exponent carries into the top bit when one more is added to it (and, add
// and or: vector code on any x86-64, four coordinates a step).
bool NavAllFinite(const Vector3f* points, int count)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(points);
    const size_t n = 3 * size_t(count);
    uint32_t lanes[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        uint32_t bits[4];
        std::memcpy(bits, bytes + 4 * i, 16);
        for (int k = 0; k < 4; ++k)
            lanes[k] |= (bits[k] & 0x7F800000u) + 0x00800000u;
    }
    for (; i < n; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, bytes + 4 * i, 4);
        lanes[0] |= (bits & 0x7F800000u) + 0x00800000u;
    }
    return ((lanes[0] | lanes[1] | lanes[2] | lanes[3]) & 0x80000000u) == 0;
}
} // namespace

NavStatus NavMeshValidateTileData(const unsigned char* data, int dataSize)
{
    if (data == nullptr || dataSize < kNavMeshHeaderSize || (reinterpret_cast<uintptr_t>(data) & 3) != 0)
        return kNavFailure;
    const NavMeshTileHeader& h = *reinterpret_cast<const NavMeshTileHeader*>(data);
    if (h.magic != kNavMeshMagic)
        return kNavFailure | kNavWrongMagic;
    if (h.version != kNavMeshVersion)
        return kNavFailure | kNavWrongVersion;
    if (NavMeshTileDataSize(h) != int64_t(dataSize))
        return kNavFailure;
    // Polygon indices live in 16 bits of a reference; one detail mesh per polygon.
    if (h.polyCount > 0x10000 || h.vertCount > 0x10000 || h.detailMeshCount != h.polyCount)
        return kNavFailure;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(h.bmin[i]) || !std::isfinite(h.bmax[i]) || !(h.bmin[i] <= h.bmax[i]))
            return kNavFailure;
    const unsigned char* p = data + kNavMeshHeaderSize;
    const Vector3f* verts = reinterpret_cast<const Vector3f*>(p);
    p += 12 * size_t(h.vertCount);
    const TilePolygon* polys = reinterpret_cast<const TilePolygon*>(p);
    p += 32 * size_t(h.polyCount);
    const PolygonDetail* details = reinterpret_cast<const PolygonDetail*>(p);
    p += 12 * size_t(h.detailMeshCount);
    const Vector3f* detailVerts = reinterpret_cast<const Vector3f*>(p);
    p += 12 * size_t(h.detailVertCount);
    const uint16_t* tris = reinterpret_cast<const uint16_t*>(p);
    p += 8 * size_t(h.detailTriCount);
    const TileBVNode* nodes = reinterpret_cast<const TileBVNode*>(p);

    // The loops gather their faults into one word and answer after the array (each one's first
    // fault ends the check all the same): no branch an element, so the float and index checks
    // run as vector code.
    if (!NavAllFinite(verts, h.vertCount) || !NavAllFinite(detailVerts, h.detailVertCount))
        return kNavFailure;
    for (int i = 0; i < h.polyCount; ++i)
    {
        const TilePolygon& poly = polys[i];
        if (poly.vertCount < 3 || poly.vertCount > kNavMeshMaxVertsPerPoly || poly.area > 31)
            return kNavFailure;
        unsigned bad = 0;
        for (int j = 0; j < poly.vertCount; ++j)
        {
            bad |= unsigned(poly.verts[j] >= h.vertCount);
            const uint16_t code = poly.neis[j];
            // A portal names its side in the low 3 bits; an internal neighbour is 1 + its index.
            bad |= (code & kNavMeshExternalLink) != 0 ? unsigned((code & 0x7FF8) != 0)
                                                       : unsigned(code != 0 && int(code) - 1 >= h.polyCount);
        }
        const PolygonDetail& detail = details[i];
        if (bad != 0 || uint64_t(detail.vertBase) + detail.vertCount > uint64_t(h.detailVertCount) ||
            uint64_t(detail.triBase) + detail.triCount > uint64_t(h.detailTriCount))
            return kNavFailure;
        const unsigned limit = unsigned(poly.vertCount) + detail.vertCount;
        const uint16_t* tri = tris + 4 * size_t(detail.triBase);
        for (uint32_t t = 0; t < detail.triCount; ++t, tri += 4)
            bad |= unsigned(tri[0] >= limit) | unsigned(tri[1] >= limit) | unsigned(tri[2] >= limit);
        if (bad != 0)
            return kNavFailure;
    }
    if (h.bvNodeCount > 0)
    {
        if (!std::isfinite(h.bvQuantFactor) || h.bvQuantFactor < 0.0f)
            return kNavFailure;
        unsigned bad = 0;
        for (int i = 0; i < h.bvNodeCount; ++i)
        {
            // A leaf names a polygon, an inner node (negative) the node past its subtree.
            const int64_t index = nodes[i].index;
            bad |= unsigned(index >= 0 ? index >= h.polyCount : (int64_t(i) - index > h.bvNodeCount));
        }
        if (bad != 0)
            return kNavFailure;
    }
    return kNavSuccess;
}
