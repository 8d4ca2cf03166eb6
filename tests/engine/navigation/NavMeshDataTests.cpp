// The data model: blob validation, slot arrays, salts, the change counter, references,
// surfaces and polygon access.
#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <functional>
#include <limits>
#include "engine/core/memory/MemoryMacros.h"
#include "tests/engine/navigation/NavMeshTestSupport.h"

namespace navmeshdatatests
{
using namespace navmeshtestsupport;

TEST(NavMeshData, ValidBlobIsAcceptedAndMeshUntouchedByRefusals)
{
    struct Case
    {
        const char* name;
        std::function<void(std::vector<unsigned char>&)> damage;
        NavStatus expected;
    };
    const Case cases[] = {
        {"valid", [](std::vector<unsigned char>&) {}, kNavSuccess},
        {"magic", [](std::vector<unsigned char>& b) { HeaderOf(b).magic = 0x444E4157; }, 0x80000001u},
        {"version", [](std::vector<unsigned char>& b) { HeaderOf(b).version = 15; }, 0x80000002u},
        {"one byte longer", [](std::vector<unsigned char>& b) { b.push_back(0); }, 0x80000000u},
        {"one byte shorter", [](std::vector<unsigned char>& b) { b.pop_back(); }, 0x80000000u},
        {"shorter than a header", [](std::vector<unsigned char>& b) { b.resize(40); }, 0x80000000u},
        {"negative count", [](std::vector<unsigned char>& b) { HeaderOf(b).detailVertCount = -1; }, 0x80000000u},
        {"vertex index", [](std::vector<unsigned char>& b) { PolysOf(b)[1].verts[2] = uint16_t(HeaderOf(b).vertCount); },
         0x80000000u},
        {"internal neighbour", [](std::vector<unsigned char>& b) { PolysOf(b)[0].neis[2] = uint16_t(HeaderOf(b).polyCount + 1); },
         0x80000000u},
        {"portal side bits", [](std::vector<unsigned char>& b) { PolysOf(b)[0].neis[0] = 0x8104; }, 0x80000000u},
        {"two vertices", [](std::vector<unsigned char>& b) { PolysOf(b)[0].vertCount = 2; }, 0x80000000u},
        {"seven vertices", [](std::vector<unsigned char>& b) { PolysOf(b)[0].vertCount = 7; }, 0x80000000u},
        {"area 32", [](std::vector<unsigned char>& b) { PolysOf(b)[3].area = 32; }, 0x80000000u},
        {"non-finite vertex",
         [](std::vector<unsigned char>& b) {
             float nan = std::nanf("");
             std::memcpy(b.data() + kNavMeshHeaderSize + 4, &nan, 4);
         },
         0x80000000u},
        // The 9 vertices' 27 coordinates are checked four at a time and the last three one by
        // one: a fault at the end of each part, and the largest finite values passing in both.
        {"infinite last coordinate of the fours",
         [](std::vector<unsigned char>& b) {
             float inf = -std::numeric_limits<float>::infinity();
             std::memcpy(b.data() + kNavMeshHeaderSize + 4 * 23, &inf, 4);
         },
         0x80000000u},
        {"infinite last coordinate",
         [](std::vector<unsigned char>& b) {
             float inf = std::numeric_limits<float>::infinity();
             std::memcpy(b.data() + kNavMeshHeaderSize + 4 * 26, &inf, 4);
         },
         0x80000000u},
        {"largest finite coordinates",
         [](std::vector<unsigned char>& b) {
             const float values[] = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::denorm_min()};
             for (int k = 0; k < 3; ++k)
             {
                 std::memcpy(b.data() + kNavMeshHeaderSize + 4 * (21 + k), &values[k], 4);
                 std::memcpy(b.data() + kNavMeshHeaderSize + 4 * (24 + k), &values[k], 4);
             }
         },
         kNavSuccess},
        {"bounds inverted", [](std::vector<unsigned char>& b) { HeaderOf(b).bmin[0] = HeaderOf(b).bmax[0] + 1; }, 0x80000000u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> blob = BuildTile(GridTile(0, 0, 2, 1.0f));
        c.damage(blob);
        NavMesh mesh;
        EXPECT_EQ(c.expected, mesh.AddTile(blob.data(), int(blob.size()), 0, 1, nullptr));
        if (c.expected != kNavSuccess)
        {
            EXPECT_EQ(0, mesh.GetSurfaceCount());
            EXPECT_EQ(0u, mesh.GetTileCapacity());
        }
    }
}

// Offsets into the arrays after the polygons of a 2 x 2 grid tile (9 vertices, 4 polygons).
size_t DetailOffset(std::vector<unsigned char>& b)
{
    return kNavMeshHeaderSize + 12 * size_t(HeaderOf(b).vertCount) + 32 * size_t(HeaderOf(b).polyCount);
}
size_t TreeOffset(std::vector<unsigned char>& b)
{
    const NavMeshTileHeader& h = HeaderOf(b);
    return DetailOffset(b) + 12 * size_t(h.detailMeshCount) + 12 * size_t(h.detailVertCount) + 8 * size_t(h.detailTriCount);
}

TEST(NavMeshData, RefusesIndicesOutsideTheirArrays)
{
    struct Case
    {
        const char* name;
        std::function<void(std::vector<unsigned char>&)> damage;
    };
    const Case cases[] = {
        {"detail triangle range",
         [](std::vector<unsigned char>& b) {
             reinterpret_cast<PolygonDetail*>(b.data() + DetailOffset(b))[3].triCount = 200;
         }},
        {"detail vertex range",
         [](std::vector<unsigned char>& b) {
             reinterpret_cast<PolygonDetail*>(b.data() + DetailOffset(b))[0].vertBase = 0xFFFFFFFFu;
             reinterpret_cast<PolygonDetail*>(b.data() + DetailOffset(b))[0].vertCount = 2;
         }},
        {"triangle vertex index",
         [](std::vector<unsigned char>& b) {
             const NavMeshTileHeader& h = HeaderOf(b);
             uint16_t* tris = reinterpret_cast<uint16_t*>(b.data() + DetailOffset(b) + 12 * size_t(h.detailMeshCount) +
                                                          12 * size_t(h.detailVertCount));
             tris[1] = 4; // a quad without extra vertices names 0..3
         }},
        {"leaf index", [](std::vector<unsigned char>& b) { reinterpret_cast<TileBVNode*>(b.data() + TreeOffset(b))[1].index = 4; }},
        {"escape past the end",
         [](std::vector<unsigned char>& b) { reinterpret_cast<TileBVNode*>(b.data() + TreeOffset(b))[0].index = -6; }},
        {"escape of the smallest integer",
         [](std::vector<unsigned char>& b) { reinterpret_cast<TileBVNode*>(b.data() + TreeOffset(b))[0].index = INT_MIN; }},
        {"tree quantization factor",
         [](std::vector<unsigned char>& b) { HeaderOf(b).bvQuantFactor = std::numeric_limits<float>::infinity(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> blob = BuildTile(GridTile(0, 0, 2, 1.0f));
        ASSERT_EQ(kNavSuccess, NavMeshValidateTileData(blob.data(), int(blob.size())));
        c.damage(blob);
        EXPECT_EQ(kNavFailure, NavMeshValidateTileData(blob.data(), int(blob.size())));
    }
    // A misaligned blob is refused rather than read through misaligned records.
    std::vector<unsigned char> blob = BuildTile(GridTile(0, 0, 2, 1.0f));
    std::vector<unsigned char> shifted(blob.size() + 1);
    std::memcpy(shifted.data() + 1, blob.data(), blob.size());
    EXPECT_EQ(kNavFailure, NavMeshValidateTileData(shifted.data() + 1, int(blob.size())));
}

// The tile map's search answers as a lower bound in (x, y) order does, found or not, over maps
// of every small size and a floor's, with coordinates at both ends of the integers.
TEST(NavMeshData, TileMapFindIsTheLowerBoundInXThenYOrder)
{
    std::vector<std::pair<int, int>> coords = {{INT_MIN, INT_MIN}, {INT_MIN, 0}, {-3, INT_MAX}, {-3, -1}, {-1, 5},
                                               {0, INT_MIN}, {0, -1}, {0, 0}, {0, 1}, {2, -7}, {7, 7},
                                               {INT_MAX, -1}, {INT_MAX, INT_MAX}};
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            coords.push_back({100 + x, y - 8});
    std::sort(coords.begin(), coords.end());
    std::vector<std::pair<int, int>> queries = coords;
    for (const auto& c : coords)
        for (int d : {-1, 1})
        {
            if (c.second + int64_t(d) >= INT_MIN && c.second + int64_t(d) <= INT_MAX)
                queries.push_back({c.first, c.second + d});
            if (c.first + int64_t(d) >= INT_MIN && c.first + int64_t(d) <= INT_MAX)
                queries.push_back({c.first + d, c.second});
        }
    for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(7), size_t(13), coords.size()})
    {
        // Every size from the list's start and, for the small ones, from its end.
        for (size_t from : {size_t(0), coords.size() - size})
        {
            SCOPED_TRACE(::testing::Message() << size << " entries from " << from);
            dynamic_array<NavMeshTileMapEntry> map(kMemTempAlloc);
            for (size_t i = from; i < from + size; ++i)
                map.push_back(NavMeshTileMapEntry{coords[i].first, coords[i].second, int32_t(i)});
            for (const auto& q : queries)
            {
                const auto expected = std::lower_bound(coords.begin() + std::ptrdiff_t(from),
                                                       coords.begin() + std::ptrdiff_t(from + size), q);
                const int expectedAt = int(expected - (coords.begin() + std::ptrdiff_t(from)));
                const bool expectedFound = expected != coords.begin() + std::ptrdiff_t(from + size) && *expected == q;
                bool found = !expectedFound;
                ASSERT_EQ(expectedAt, NavMeshTileMapFind(map, q.first, q.second, found)) << q.first << ", " << q.second;
                ASSERT_EQ(expectedFound, found) << q.first << ", " << q.second;
            }
        }
    }
}

TEST(NavMeshData, SlotArraysGrowByFourThenDoubleAndReuseTheLastFreed)
{
    NavMesh mesh;
    EXPECT_EQ(0, mesh.TakeTileSlot());
    EXPECT_EQ(4u, mesh.GetTileCapacity());
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(i, mesh.TakeTileSlot());
    EXPECT_EQ(4, mesh.TakeTileSlot());
    EXPECT_EQ(8u, mesh.GetTileCapacity());
    mesh.GiveTileSlot(2);
    mesh.GiveTileSlot(1);
    EXPECT_EQ(1, mesh.TakeTileSlot());
    EXPECT_EQ(2, mesh.TakeTileSlot());
    EXPECT_EQ(5, mesh.TakeTileSlot());

    EXPECT_EQ(0, mesh.TakeLinkSlot());
    EXPECT_EQ(4u, mesh.GetLinkCapacity());
    EXPECT_EQ(0, mesh.TakeConnectionSlot());
    EXPECT_EQ(4u, mesh.GetConnectionCapacity());
}

TEST(NavMeshData, RemovedTileReferencesGoStaleAndTheSaltSkipsZero)
{
    std::vector<unsigned char> blob = BuildTile(GridTile(0, 0, 1, 1.0f));
    NavMesh mesh;
    PolygonRef first = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, 1, &first));
    EXPECT_EQ(1u, DecodeSalt(first));
    ASSERT_EQ(kNavSuccess, mesh.RemoveTile(first, 1, nullptr, nullptr));
    PolygonRef second = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, 1, &second));
    EXPECT_EQ(DecodeTileIndex(first), DecodeTileIndex(second));
    EXPECT_EQ(2u, DecodeSalt(second));
    EXPECT_FALSE(mesh.IsValidRef(first));
    EXPECT_EQ(kNavFailure | kNavInvalidParam, mesh.ResolvePolygonRef(first, nullptr, nullptr));
    EXPECT_TRUE(mesh.IsValidRef(second));

    PolygonRef ref = second;
    for (uint32_t expectedSalt = 3; expectedSalt != 2; expectedSalt = NextSalt(expectedSalt))
    {
        ASSERT_EQ(kNavSuccess, mesh.RemoveTile(ref, 1, nullptr, nullptr));
        ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, 1, &ref));
        ASSERT_EQ(expectedSalt, DecodeSalt(ref));
        if (expectedSalt == 0xFFFF)
        {
            ASSERT_EQ(kNavSuccess, mesh.RemoveTile(ref, 1, nullptr, nullptr));
            ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, 1, &ref));
            EXPECT_EQ(1u, DecodeSalt(ref)); // 0xFFFF + 1 wraps past 0
            break;
        }
    }
}

TEST(NavMeshData, ChangeCounterStartsAtOneAndWrapsPastZero)
{
    NavMesh mesh;
    EXPECT_EQ(1u, mesh.GetChangeCounter());
    mesh.SetChangeCounterForTests(0xFFFFFFFFu);
    mesh.BumpChangeCounter();
    EXPECT_EQ(1u, mesh.GetChangeCounter());
}

TEST(NavMeshData, ReferenceChecksNeverFault)
{
    std::vector<unsigned char> blob = BuildTile(GridTile(0, 0, 2, 1.0f));
    NavMesh mesh;
    const int surface = mesh.AddSurface(1, GridSettings(2, 1.0f), Vector3f(), Quaternionf::identity());
    PolygonRef base = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, surface, &base));
    OffMeshConnectionDesc desc{};
    desc.start = Vector3f(0.5f, 0, 0.5f);
    desc.end = Vector3f(1.5f, 0, 1.5f);
    desc.up = Vector3f(0, 1, 0);
    desc.flags = 1;
    const PolygonRef conn = mesh.AddOffMeshConnection(desc, 0.5f, 0.4f);
    ASSERT_NE(0u, conn);

    struct Case
    {
        const char* name;
        PolygonRef ref;
        NavStatus resolve;
        bool valid;
    };
    const PolygonRef saltMask = PolygonRef(0xFFFF) << 48;
    const Case cases[] = {
        {"zero", 0, kNavFailure, false},
        {"live polygon", base | 3, kNavSuccess, true},
        {"polygon index past the count", base | 4, kNavFailure | kNavInvalidParam, false},
        {"salt one higher", (base & ~saltMask) | (PolygonRef(DecodeSalt(base) + 1) << 48), kNavFailure | kNavInvalidParam, false},
        {"free tile slot", EncodeTileBaseRef(1, 1), kNavFailure | kNavInvalidParam, false},
        {"tile index past the capacity", EncodeTileBaseRef(4, 1), kNavFailure | kNavInvalidParam, false},
        {"connection", conn, kNavFailure | kNavInvalidParam, true},
        {"never used connection slot", EncodeConnectionRef(1, 1), kNavFailure | kNavInvalidParam, false},
        {"all bits", ~PolygonRef(0), kNavFailure | kNavInvalidParam, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.resolve, mesh.ResolvePolygonRef(c.ref, nullptr, nullptr));
        EXPECT_EQ(c.valid, mesh.IsValidRef(c.ref));
    }
    EXPECT_EQ(1u, mesh.GetPolygonFlags(conn));
    EXPECT_NE(nullptr, mesh.FirstLinkOfPolygon(conn));

    // Arbitrary 64-bit values go through every accessor without a fault.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i)
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const PolygonRef ref = i % 3 == 0 ? x : (i % 3 == 1 ? (x & ~(PolygonRef(0xFFFFFFF) << 20)) : (x | 0xFFFFFFF00000ull));
        Vector3f verts[6];
        PolygonRef neis[12];
        mesh.GetPolygonGeometry(ref, verts, neis, 2);
        mesh.GetPolygonFlagsAndArea(ref, nullptr, nullptr);
        mesh.FirstLinkOfPolygon(ref);
        if (mesh.IsValidRef(ref))
        {
            EXPECT_TRUE(NavStatusSucceeded(mesh.ResolvePolygonRef(ref, nullptr, nullptr)) ||
                        mesh.ConnectionFromRef(ref) != nullptr);
        }
    }
}

TEST(NavMeshData, SurfaceIdsComeFromOneCounterAndMissingSurfacesAreReported)
{
    NavMesh mesh;
    NavMesh other;
    const int a = mesh.AddSurface(0, NavMeshBuildSettings(), Vector3f(1, 2, 3), Quaternionf(0, 1, 0, 0));
    const int b = other.AddSurface(0, NavMeshBuildSettings(), Vector3f(), Quaternionf::identity());
    const int c = mesh.AddSurface(0, NavMeshBuildSettings(), Vector3f(), Quaternionf::identity());
    EXPECT_GT(a, 0);
    EXPECT_EQ(a + 1, b); // the counter is shared by every mesh of the process
    EXPECT_EQ(b + 1, c);
    Vector3f position(9, 9, 9);
    Quaternionf rotation(9, 9, 9, 9);
    EXPECT_EQ(kNavSuccess, mesh.GetSurfaceTransform(a, position, rotation));
    EXPECT_EQ(Vector3f(1, 2, 3), position);
    EXPECT_EQ(Quaternionf(0, 1, 0, 0), rotation);
    position = Vector3f(9, 9, 9);
    EXPECT_EQ(kNavFailure, mesh.GetSurfaceTransform(b, position, rotation));
    EXPECT_EQ(Vector3f(9, 9, 9), position);
    EXPECT_TRUE(mesh.RemoveSurface(a));
    EXPECT_FALSE(mesh.RemoveSurface(a));
    EXPECT_GT(mesh.AddSurface(0, NavMeshBuildSettings(), Vector3f(), Quaternionf::identity()), c);
}

TEST(NavMeshData, AnnouncedTilesFindTheirMapRoomReservedInEverySurface)
{
    // The announced count is reserved in the stored surface (the map takes its tiles without
    // growing) and stays reserved when later surfaces move the list.
    NavMesh mesh;
    const int first = mesh.AddSurface(64, NavMeshBuildSettings(), Vector3f(), Quaternionf::identity());
    const int second = mesh.AddSurface(16, NavMeshBuildSettings(), Vector3f(), Quaternionf::identity());
    const int none = mesh.AddSurface(0, NavMeshBuildSettings(), Vector3f(), Quaternionf::identity());
    const std::pair<int, size_t> rows[] = {{first, 64}, {second, 16}, {none, 0}};
    for (const auto& [id, room] : rows)
    {
        const SurfaceRecord* surface = mesh.FindSurface(id);
        ASSERT_NE(nullptr, surface) << id;
        EXPECT_EQ(0u, surface->tileMap.size()) << id;
        EXPECT_GE(surface->tileMap.capacity(), room) << id;
    }
}

TEST(NavMeshData, PolygonGeometryFillsNeighbourRowsFromLinks)
{
    TileSpec spec;
    spec.verts = {Vector3f(0, 0, 0), Vector3f(0, 0, 1), Vector3f(1, 0, 1), Vector3f(1, 0, 0)};
    // Two triangles sharing the diagonal; on triangle 0 it is edge 1 (vertex 1 to vertex 2).
    PolySpec t0;
    t0.verts = {1, 2, 0};
    t0.neis = {0, 2, 0};
    t0.area = 5;
    PolySpec t1;
    t1.verts = {0, 2, 3};
    t1.neis = {1, 0, 0};
    spec.polys = {t0, t1};
    std::vector<unsigned char> blob = BuildTile(spec);
    NavMesh mesh;
    PolygonRef base = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, 1, &base));
    Vector3f verts[6];
    PolygonRef neis[6];
    EXPECT_EQ(3, mesh.GetPolygonGeometry(base, verts, neis, 2));
    EXPECT_EQ(Vector3f(0, 0, 1), verts[0]);
    const PolygonRef expected[6] = {0, 0, base | 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], neis[i]) << i;
    EXPECT_EQ(32u, mesh.GetPolygonFlags(base));
    EXPECT_EQ(5, mesh.GetPolygonArea(base));
    uint32_t flags = 7;
    uint8_t area = 7;
    mesh.GetPolygonFlagsAndArea(base | 9, &flags, &area);
    EXPECT_EQ(0u, flags);
    EXPECT_EQ(0, area);
}

TEST(NavMeshData, OwnedBlobsAreFreedAndOthersHandedBack)
{
    std::vector<unsigned char> blob = BuildTile(GridTile(0, 0, 1, 1.0f));
    NavMesh mesh;
    PolygonRef borrowed = 0, owned = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, 1, &borrowed));
    unsigned char* copy = navbake::CopyToNavMemory(blob);
    ASSERT_EQ(kNavSuccess, mesh.AddTile(copy, int(blob.size()), kNavMeshTileFreesData, 2, &owned));
    unsigned char* back = nullptr;
    int size = -1;
    EXPECT_EQ(kNavSuccess, mesh.RemoveTile(borrowed, 1, &back, &size));
    EXPECT_EQ(blob.data(), back);
    EXPECT_EQ(int(blob.size()), size);
    EXPECT_EQ(kNavSuccess, mesh.RemoveTile(owned, 2, &back, &size));
    EXPECT_EQ(nullptr, back);
    EXPECT_EQ(0, size);
    EXPECT_EQ(kNavFailure | kNavInvalidParam, mesh.RemoveTile(owned, 2, &back, &size));
    // A second owned blob stays in the mesh and goes with it.
    ASSERT_EQ(kNavSuccess, mesh.AddTile(navbake::CopyToNavMemory(blob), int(blob.size()), kNavMeshTileFreesData, 2, nullptr));
}
} // namespace navmeshdatatests
