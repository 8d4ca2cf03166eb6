// The navigation walk: the store's most used queries (nearest polygon, path search, corners,
// surface cast, surface move) on a baked terrain of a real level's size, against the packaged
// library's own query on the library's tiles baked from the same polygons. The terrain is a
// 240 m rolling height field (115200 triangles) with steep ridges the agent cannot climb, so the
// mesh has holes and walls, and a band of a costly area (area 3, cost 4).
#include <gtest/gtest.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/query/NavMeshQuery.h"
#include "tests/engine/navigation/NavWalkTerrain.h"
#include "tools/navbake/NavBake.h"

namespace navigationwalk
{
using navwalkterrain::kCostlyArea;
using navwalkterrain::kQuads;
using navwalkterrain::TerrainHeight;
constexpr float kCostlyCost = 4.0f;

struct Terrain
{
    navbake::Config config;
    std::vector<navbake::Tile> tiles;
    NavMesh mesh;
    dtNavMesh* dmesh = nullptr;
    dtNavMeshQuery* dquery = nullptr;
    int triangles = 0;
    double bakeSeconds = 0.0;
    ~Terrain()
    {
        dtFreeNavMeshQuery(dquery);
        dtFreeNavMesh(dmesh);
    }
};

Terrain& TheTerrain()
{
    static std::unique_ptr<Terrain> terrain;
    if (terrain)
        return *terrain;
    terrain = std::make_unique<Terrain>();
    Terrain& w = *terrain;
    w.config = navwalkterrain::TerrainConfig();
    w.config.detourData = true;
    const navbake::Geometry g = navwalkterrain::TerrainGeometry();
    w.triangles = int(g.tris.size() / 3);
    const float tileWorld = navbake::TileWorldSize(w.config);
    const int grid = navwalkterrain::TerrainGrid(w.config);
    const auto t0 = std::chrono::steady_clock::now();
    w.tiles = navbake::BakeTiles(g, w.config, 0, 0, grid - 1, grid - 1);
    w.bakeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const int surface =
        w.mesh.AddSurface(int(w.tiles.size()), navbake::BuildSettings(w.config), Vector3f(), Quaternionf::identity());
    dtNavMeshParams params{};
    params.tileWidth = params.tileHeight = tileWorld;
    params.maxTiles = 64;
    params.maxPolys = 1 << 14;
    w.dmesh = dtAllocNavMesh();
    w.dmesh->init(&params);
    for (navbake::Tile& t : w.tiles)
    {
        w.mesh.AddTile(t.blob.data(), int(t.blob.size()), 0, surface, nullptr);
        w.dmesh->addTile(t.detour.data(), int(t.detour.size()), 0, 0, nullptr);
    }
    w.dquery = dtAllocNavMeshQuery();
    w.dquery->init(w.dmesh, 65535);
    return w;
}

dtPolyRef ToLibrary(const Terrain& w, PolygonRef ref)
{
    const NavMeshTile& tile = w.mesh.GetTileAt(DecodeTileIndex(ref));
    const dtMeshTile* dtile = w.dmesh->getTileAt(tile.header->x, tile.header->y, 0);
    return w.dmesh->getPolyRefBase(dtile) | dtPolyRef(DecodePolyIndex(ref));
}

PolygonRef FromLibrary(const Terrain& w, dtPolyRef ref)
{
    unsigned int salt = 0, it = 0, ip = 0;
    w.dmesh->decodePolyId(ref, salt, it, ip);
    const dtMeshTile* dtile = w.dmesh->getTileByRef(ref);
    for (uint32_t t = 0; t < w.mesh.GetTileCapacity(); ++t)
    {
        const NavMeshTile& tile = w.mesh.GetTileAt(t);
        if (tile.header != nullptr && tile.header->x == dtile->header->x && tile.header->y == dtile->header->y)
            return EncodeTileBaseRef(t, tile.salt) | PolygonRef(ip);
    }
    return 0;
}

// A corridor's cost under the library's rule: from the start through its portals' middles to the
// end, each leg at the cost of the polygon it crosses.
float MiddleCost(const NavMeshQuery& query, const QueryFilter& filter, const std::vector<PolygonRef>& corridor,
                 const Vector3f& from, const Vector3f& to)
{
    Vector3f pos = from;
    float cost = 0.0f;
    for (size_t i = 1; i < corridor.size(); ++i)
    {
        Vector3f left, right;
        if (!NavStatusSucceeded(query.GetPortalSegment(corridor[i - 1], corridor[i], left, right)))
            return -1.0f;
        const Vector3f middle = (left + right) * 0.5f;
        cost += Magnitude(middle - pos) * PolygonCostFactor(*query.GetNavMesh(), filter, corridor[i - 1]);
        pos = middle;
    }
    return cost + Magnitude(to - pos) * PolygonCostFactor(*query.GetNavMesh(), filter, corridor.back());
}

struct Filters
{
    QueryFilter engine;
    dtQueryFilter library;
    Filters()
    {
        engine.areaCost[kCostlyArea] = kCostlyCost;
        library.setAreaCost(kCostlyArea, kCostlyCost);
    }
};

Vector3f RandomPoint(std::mt19937& rng, float lift)
{
    std::uniform_real_distribution<float> u(1.0f, float(kQuads) - 1.0f);
    const float x = u(rng), z = u(rng);
    return Vector3f(x, TerrainHeight(x, z) + lift, z);
}

TEST(NavigationWalk, TheTerrainIsOfARealLevelsSize)
{
    Terrain& w = TheTerrain();
    RecordProperty("bake_ms", int(w.bakeSeconds * 1000));
    int polys = 0;
    for (const navbake::Tile& t : w.tiles)
        polys += reinterpret_cast<const NavMeshTileHeader*>(t.blob.data())->polyCount;
    RecordProperty("polygons", polys);
    EXPECT_GE(w.triangles, 100000);
    EXPECT_GT(w.tiles.size(), 50u);
    EXPECT_GT(polys, 400);
}

// SamplePosition's core: the nearest polygon and point in a box, at heights on, above and below
// the surface and with boxes of three sizes.
TEST(NavigationWalk, NearestPolygonMatchesTheLibrary)
{
    Terrain& w = TheTerrain();
    NavMeshQuery query(&w.mesh, 0);
    Filters f;
    std::mt19937 rng(7);
    const float lifts[] = {0.0f, 0.5f, 1.5f, -0.3f};
    const Vector3f extents[] = {Vector3f(0.5f, 1, 0.5f), Vector3f(2, 4, 2), Vector3f(8, 8, 8)};
    int found = 0, compared = 0, outside = 0;
    for (int i = 0; i < 400; ++i)
    {
        const Vector3f p = RandomPoint(rng, lifts[i % 4]);
        const Vector3f& ext = extents[i % 3];
        PolygonRef ref = 0;
        Vector3f point;
        query.FindNearestPoly(p, ext, f.engine, &ref, &point);
        dtPolyRef dref = 0;
        float dpoint[3];
        w.dquery->findNearestPoly(&p.x, &ext.x, &f.library, &dref, dpoint);
        SCOPED_TRACE(testing::Message() << "at " << p.x << "," << p.y << "," << p.z << " box " << ext.x);
        ++compared;
        // The engine answers only points inside the box; the library takes any polygon the box
        // touches and may answer its point outside the box (off by the detail height, or past a side).
        const bool libraryInside = dref != 0 && std::fabs(dpoint[0] - p.x) <= ext.x &&
                                   std::fabs(dpoint[1] - p.y) <= ext.y && std::fabs(dpoint[2] - p.z) <= ext.z;
        if (libraryInside)
        {
            ASSERT_NE(0u, ref);
            ++found;
            EXPECT_NEAR(dpoint[0], point.x, 2e-3f);
            EXPECT_NEAR(dpoint[1], point.y, 2e-3f);
            EXPECT_NEAR(dpoint[2], point.z, 2e-3f);
        }
        else if (ref != 0)
        {
            ++outside;
            EXPECT_LE(std::fabs(point.x - p.x), ext.x);
            EXPECT_LE(std::fabs(point.y - p.y), ext.y);
            EXPECT_LE(std::fabs(point.z - p.z), ext.z);
        }
        else
            ++outside;
    }
    RecordProperty("library_outside_box", outside);
    EXPECT_GT(found, 300);
    EXPECT_EQ(400, compared);
}

// The corners without those lying in line (seen from above) with the kept one before and the next.
std::vector<Vector3f> WithoutInLineCorners(const std::vector<Vector3f>& way)
{
    std::vector<Vector3f> kept;
    for (size_t k = 0; k < way.size(); ++k)
    {
        if (k > 0 && k + 1 < way.size())
        {
            const Vector3f& p = kept.back();
            const float ax = way[k].x - p.x, az = way[k].z - p.z;
            const float bx = way[k + 1].x - p.x, bz = way[k + 1].z - p.z;
            const float cross = ax * bz - az * bx;
            if (std::fabs(cross) <= 1e-5f * (bx * bx + bz * bz) && ax * bx + az * bz > 0.0f)
                continue;
        }
        kept.push_back(way[k]);
    }
    return kept;
}

// The engine's corridor from startRef to endRef under its own rule or the library's.
std::vector<PolygonRef> EngineCorridor(NavMeshQuery& query, const QueryFilter& filter, PolygonRef startRef,
                                       PolygonRef endRef, const Vector3f& pa, const Vector3f& pb)
{
    std::vector<PolygonRef> path(4096);
    int count = 0;
    query.BeginPathSearch(startRef, endRef, pa, pb, filter);
    while (query.GetPathSearchStatus() & kNavInProgress)
        query.StepPathSearch(100000, nullptr);
    query.FinishPathSearch(&count);
    if (!NavStatusSucceeded(query.CopyPathSearchResult(path.data(), &count, 4096)))
        count = 0;
    path.resize(size_t(count));
    return path;
}

// CalculatePath's core, under the engine's own rule and the library's portal-middle rule, with
// the costly band in the way of many: both sides reach the same ends; the corners of each
// engine corridor are the library's straight path of that corridor; under the library's rule a
// corridor within one tile is the library's corridor. Across tile borders the library keeps a
// search node per polygon and side it was entered from, the engine one per polygon, so there
// the corridors may part: the engine's is then held within a fifth of the library's cost (as
// the library's rule costs corridors), and how often and by how much is recorded.
TEST(NavigationWalk, PathsAndCornersAcrossTheTerrainMatchTheLibrary)
{
    Terrain& w = TheTerrain();
    NavMeshQuery own(&w.mesh, 65535);
    NavMeshQuery middles(&w.mesh, 65535);
    middles.SetPortalMiddleEntry(true);
    Filters f;
    std::mt19937 rng(11);
    const Vector3f ext(2, 4, 2);
    int reached = 0, oneTile = 0, crossing = 0, crossingSame = 0, bent = 0, inLine = 0;
    float worst = 0.0f;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 300; ++i)
    {
        const Vector3f a = RandomPoint(rng, 0.2f);
        Vector3f b = RandomPoint(rng, 0.2f);
        if (i % 2 == 1)
        {
            // Half the pairs close together, most of them within one tile.
            b.x = std::fmin(float(kQuads) - 1, std::fmax(1.0f, a.x + (b.x - 120.0f) / 12.0f));
            b.z = std::fmin(float(kQuads) - 1, std::fmax(1.0f, a.z + (b.z - 120.0f) / 12.0f));
            b.y = TerrainHeight(b.x, b.z) + 0.2f;
        }
        PolygonRef startRef = 0, endRef = 0;
        Vector3f pa, pb;
        own.FindNearestPoly(a, ext, f.engine, &startRef, &pa);
        own.FindNearestPoly(b, ext, f.engine, &endRef, &pb);
        if (startRef == 0 || endRef == 0)
            continue;
        std::vector<dtPolyRef> dpath(4096);
        int dcount = 0;
        ASSERT_TRUE(dtStatusSucceed(w.dquery->findPath(ToLibrary(w, startRef), ToLibrary(w, endRef), &pa.x, &pb.x,
                                                       &f.library, dpath.data(), &dcount, 4096)));
        dpath.resize(size_t(dcount));
        SCOPED_TRACE(testing::Message() << "from " << pa.x << "," << pa.z << " to " << pb.x << "," << pb.z);
        const bool libraryReached = !dpath.empty() && dpath.back() == ToLibrary(w, endRef);
        reached += libraryReached ? 1 : 0;
        for (NavMeshQuery* query : {&own, &middles})
        {
            const std::vector<PolygonRef> path = EngineCorridor(*query, f.engine, startRef, endRef, pa, pb);
            ASSERT_FALSE(path.empty());
            ASSERT_EQ(startRef, path.front());
            ASSERT_EQ(libraryReached, path.back() == endRef);

            // A partial corridor is steered to its last polygon's point nearest the target.
            Vector3f target = pb;
            if (!libraryReached)
            {
                ASSERT_TRUE(NavStatusSucceeded(query->ClosestPointOnPolygon(path.back(), pb, target)));
            }
            std::vector<dtPolyRef> mapped;
            for (PolygonRef r : path)
                mapped.push_back(ToLibrary(w, r));
            const int kMax = 512;
            std::vector<Vector3f> corners(kMax);
            std::vector<uint8_t> flags(kMax);
            std::vector<PolygonRef> refs(kMax);
            int n = 0;
            ASSERT_TRUE(NavStatusSucceeded(query->FindCorners(pa, target, path.data(), int(path.size()), corners.data(),
                                                              flags.data(), refs.data(), &n, kMax)));
            std::vector<float> straight(3 * kMax);
            std::vector<unsigned char> dflags(kMax);
            std::vector<dtPolyRef> drefs(kMax);
            int dn = 0;
            ASSERT_TRUE(dtStatusSucceed(w.dquery->findStraightPath(&pa.x, &target.x, mapped.data(), int(mapped.size()),
                                                                   straight.data(), dflags.data(), drefs.data(), &dn,
                                                                   kMax)));
            // A corner on the straight line between its neighbours does not change the way: the
            // library keeps some such (a funnel side meeting a vertex exactly in line), the engine
            // drops them.
            std::vector<Vector3f> libraryCorners;
            for (int k = 0; k < dn; ++k)
                libraryCorners.push_back(Vector3f(straight[3 * k], straight[3 * k + 1], straight[3 * k + 2]));
            const std::vector<Vector3f> engineWay = WithoutInLineCorners(std::vector<Vector3f>(corners.begin(), corners.begin() + n));
            std::vector<Vector3f> libraryWay = WithoutInLineCorners(libraryCorners);
            inLine += int(libraryCorners.size() - libraryWay.size()) + (n - int(engineWay.size()));
            ASSERT_EQ(libraryWay.size(), engineWay.size());
            // A start on its polygon's outline is moved by the library to the outline's own
            // height (the coarse polygon's, not the detail surface's); the engine keeps the start
            // on the detail surface where the nearest-point query put it.
            EXPECT_EQ(pa, engineWay[0]);
            libraryWay[0].y = pa.y;
            for (size_t k = 0; k < engineWay.size(); ++k)
            {
                EXPECT_NEAR(libraryWay[k].x, engineWay[k].x, 1e-3f) << k;
                EXPECT_NEAR(libraryWay[k].y, engineWay[k].y, 1e-3f) << k;
                EXPECT_NEAR(libraryWay[k].z, engineWay[k].z, 1e-3f) << k;
            }
            EXPECT_EQ(dflags[dn - 1], flags[n - 1]);
            bent += n > 2 ? 1 : 0;
            if (query == &own)
                continue;

            bool equal = mapped == dpath;
            bool withinOneTile = true;
            std::vector<PolygonRef> back;
            for (dtPolyRef r : dpath)
            {
                back.push_back(FromLibrary(w, r));
                withinOneTile = withinOneTile && DecodeTileIndex(back.back()) == DecodeTileIndex(startRef);
            }
            for (PolygonRef r : path)
                withinOneTile = withinOneTile && DecodeTileIndex(r) == DecodeTileIndex(startRef);
            if (withinOneTile)
            {
                ++oneTile;
                EXPECT_TRUE(equal);
                continue;
            }
            ++crossing;
            crossingSame += equal ? 1 : 0;
            if (!equal && libraryReached)
            {
                const float ratio = MiddleCost(*query, f.engine, path, pa, pb) / MiddleCost(*query, f.engine, back, pa, pb);
                worst = std::fmax(worst, ratio);
                EXPECT_LE(ratio, 1.2f);
            }
        }
    }
    RecordProperty("search_ms", int(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * 1000));
    RecordProperty("in_line_corners", inLine);
    RecordProperty("one_tile_corridors", oneTile);
    RecordProperty("crossing_corridors", crossing);
    RecordProperty("crossing_same", crossingSame);
    RecordProperty("worst_cost_ratio_x1000", int(worst * 1000));
    EXPECT_GT(reached, 200);
    EXPECT_GT(oneTile, 50);
    EXPECT_GT(crossing, 50);
    EXPECT_GT(bent, 100);
}

// Raycast's core (the surface cast) and the agent's step (the surface move): from sampled
// starts in every direction and at four reaches, against the library's raycast and
// moveAlongSurface.
TEST(NavigationWalk, SurfaceCastsAndMovesMatchTheLibrary)
{
    Terrain& w = TheTerrain();
    NavMeshQuery query(&w.mesh, 0);
    Filters f;
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    const float reaches[] = {0.5f, 5.0f, 30.0f, 150.0f};
    const Vector3f ext(2, 4, 2);
    int hits = 0, clear = 0, moved = 0;
    for (int i = 0; i < 400; ++i)
    {
        const Vector3f a = RandomPoint(rng, 0.2f);
        PolygonRef startRef = 0;
        Vector3f pa;
        query.FindNearestPoly(a, ext, f.engine, &startRef, &pa);
        if (startRef == 0)
            continue;
        const float th = angle(rng), r = reaches[i % 4];
        const Vector3f b(pa.x + r * std::cos(th), pa.y, pa.z + r * std::sin(th));
        SCOPED_TRACE(testing::Message() << "from " << pa.x << "," << pa.z << " to " << b.x << "," << b.z);

        CastResult cast;
        std::vector<PolygonRef> visited(1024);
        int visitedCount = 0;
        ASSERT_TRUE(NavStatusSucceeded(
            query.CastAlongSurface(startRef, pa, b, f.engine, cast, visited.data(), &visitedCount, 1024)));
        float dt = 0, dnormal[3];
        std::vector<dtPolyRef> dvisited(1024);
        int dvisitedCount = 0;
        ASSERT_TRUE(dtStatusSucceed(w.dquery->raycast(ToLibrary(w, startRef), &pa.x, &b.x, &f.library, &dt, dnormal,
                                                      dvisited.data(), &dvisitedCount, 1024)));
        const bool libraryHit = dt <= 1.0f;
        const bool engineHit = cast.t < 1.0f;
        ASSERT_EQ(libraryHit, engineHit) << "t " << cast.t << " library " << dt;
        if (libraryHit)
        {
            ++hits;
            EXPECT_NEAR(dt, cast.t, 1e-4f);
            EXPECT_NEAR(dnormal[0], cast.normal.x, 1e-3f);
            EXPECT_NEAR(dnormal[2], cast.normal.z, 1e-3f);
        }
        else
            ++clear;
        ASSERT_EQ(dvisitedCount, visitedCount);
        for (int k = 0; k < visitedCount; ++k)
            EXPECT_EQ(dvisited[size_t(k)], ToLibrary(w, visited[size_t(k)])) << k;

        if (r > 30.0f)
            continue; // the move's search is bounded to a small neighbourhood on both sides
        Vector3f moveTo;
        std::vector<PolygonRef> moveVisited(256);
        int moveCount = 0;
        const NavStatus ms =
            query.ConstrainedMove(startRef, pa, b, f.engine, moveTo, moveVisited.data(), &moveCount, 256);
        ASSERT_TRUE(NavStatusSucceeded(ms));
        float dmove[3];
        std::vector<dtPolyRef> dmoveVisited(256);
        int dmoveCount = 0;
        ASSERT_TRUE(dtStatusSucceed(w.dquery->moveAlongSurface(ToLibrary(w, startRef), &pa.x, &b.x, &f.library, dmove,
                                                               dmoveVisited.data(), &dmoveCount, 256)));
        EXPECT_NEAR(dmove[0], moveTo.x, 1e-3f);
        EXPECT_NEAR(dmove[2], moveTo.z, 1e-3f);
        moved += 1;
    }
    EXPECT_GT(hits, 50);
    EXPECT_GT(clear, 50);
    EXPECT_GT(moved, 150);
}
} // namespace navigationwalk

namespace navigationwalk
{
// A tile as a bundle brings it, at its real size and with its neighbours loaded: truncated, with
// each count of its header raised or made negative, its bounds and quantisation not numbers, a
// polygon's vertices, edge codes, size and area past their ranges. Each is refused, or taken and
// then queried (nearest polygon, cast and path search into it from its neighbours) without a
// non-finite answer; a refused tile leaves the neighbours answering as before. Time is recorded.
TEST(NavigationWalk, HostileCopiesOfARealTileBesideItsNeighbours)
{
    Terrain& w = TheTerrain();
    size_t target = 0;
    for (size_t i = 0; i < w.tiles.size(); ++i)
        if (w.tiles[i].blob.size() > w.tiles[target].blob.size())
            target = i;
    const std::vector<unsigned char>& baked = w.tiles[target].blob;
    const NavMeshTileHeader header = *reinterpret_cast<const NavMeshTileHeader*>(baked.data());
    NavMesh mesh;
    const int surface =
        mesh.AddSurface(int(w.tiles.size()), navbake::BuildSettings(w.config), Vector3f(), Quaternionf::identity());
    for (size_t i = 0; i < w.tiles.size(); ++i)
        if (i != target)
        {
            ASSERT_EQ(kNavSuccess, mesh.AddTile(w.tiles[i].blob.data(), int(w.tiles[i].blob.size()), 0, surface, nullptr));
        }
    NavMeshQuery query(&mesh, 4096);
    const QueryFilter filter;
    const float tileWorld = navbake::TileWorldSize(w.config);
    const float cx = (float(header.x) + 0.5f) * tileWorld, cz = (float(header.y) + 0.5f) * tileWorld;
    // Probes on the neighbours around the tile, and the tile's own middle.
    std::vector<Vector3f> probes;
    for (int k = 0; k < 8; ++k)
    {
        const float a = float(k) * 0.785398f;
        const float x = cx + std::cos(a) * tileWorld * 0.9f, z = cz + std::sin(a) * tileWorld * 0.9f;
        probes.push_back(Vector3f(x, TerrainHeight(x, z) + 0.2f, z));
    }
    const Vector3f middle(cx, TerrainHeight(cx, cz) + 0.2f, cz);
    auto nearestAll = [&]() {
        std::vector<Vector3f> out;
        for (const Vector3f& p : probes)
        {
            PolygonRef ref = 0;
            Vector3f q(-1, -1, -1);
            query.FindNearestPoly(p, Vector3f(2, 4, 2), filter, &ref, &q);
            out.push_back(q);
        }
        return out;
    };
    const std::vector<Vector3f> before = nearestAll();

    struct Variant
    {
        const char* what;
        std::vector<unsigned char> blob;
        bool mustRefuse = true; // it names something past its own data, or a size no tile has
    };
    std::vector<Variant> variants;
    for (size_t cut : {size_t(0), size_t(71), size_t(72), baked.size() / 2, baked.size() - 1})
        variants.push_back({"truncated", std::vector<unsigned char>(baked.begin(), baked.begin() + std::ptrdiff_t(cut))});
    const size_t countOffsets[] = {offsetof(NavMeshTileHeader, polyCount), offsetof(NavMeshTileHeader, vertCount),
                                   offsetof(NavMeshTileHeader, detailMeshCount),
                                   offsetof(NavMeshTileHeader, detailVertCount),
                                   offsetof(NavMeshTileHeader, detailTriCount), offsetof(NavMeshTileHeader, bvNodeCount)};
    for (size_t off : countOffsets)
        for (int delta : {-1, 1, 1 << 20})
        {
            Variant v{"count", baked};
            int32_t value;
            std::memcpy(&value, v.blob.data() + off, 4);
            value = delta == -1 ? -1 : value + delta;
            std::memcpy(v.blob.data() + off, &value, 4);
            variants.push_back(v);
            // The same count with the bytes it claims present (zeros).
            Variant grown = v;
            grown.what = "count with room";
            grown.mustRefuse = false;
            if (delta == 1)
            {
                grown.blob.resize(grown.blob.size() + 64, 0);
                variants.push_back(grown);
            }
        }
    const size_t floatOffsets[] = {offsetof(NavMeshTileHeader, bmin), offsetof(NavMeshTileHeader, bmax) + 4,
                                   offsetof(NavMeshTileHeader, bvQuantFactor)};
    for (size_t off : floatOffsets)
        for (float value : {std::nanf(""), INFINITY, -1.0f, 0.0f, 3e38f})
        {
            Variant v{"float", baked, false};
            std::memcpy(v.blob.data() + off, &value, 4);
            variants.push_back(v);
        }
    const size_t polyBase = kNavMeshHeaderSize + 12 * size_t(header.vertCount);
    for (int p : {0, header.polyCount / 2, header.polyCount - 1})
    {
        const size_t at = polyBase + 32 * size_t(p);
        for (int field = 0; field < 5; ++field)
        {
            Variant v{"polygon", baked};
            TilePolygon poly;
            std::memcpy(&poly, v.blob.data() + at, 32);
            if (field == 0)
                poly.verts[0] = uint16_t(header.vertCount);
            else if (field == 1)
                poly.neis[0] = uint16_t(header.polyCount + 1);
            else if (field == 2)
                poly.vertCount = uint8_t(kNavMeshMaxVertsPerPoly + 1);
            else if (field == 3)
                poly.vertCount = 0;
            else
                poly.area = 255;
            std::memcpy(v.blob.data() + at, &poly, 32);
            variants.push_back(v);
        }
    }

    int refused = 0, taken = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (Variant& v : variants)
    {
        SCOPED_TRACE(testing::Message() << v.what << " variant of " << v.blob.size() << " bytes");
        PolygonRef base = 0;
        const NavStatus status = mesh.AddTile(v.blob.data(), int(v.blob.size()), 0, surface, &base);
        EXPECT_TRUE(!v.mustRefuse || !NavStatusSucceeded(status));
        if (!NavStatusSucceeded(status))
        {
            ++refused;
            EXPECT_EQ(before, nearestAll());
            continue;
        }
        ++taken;
        for (const Vector3f& q : nearestAll())
            EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
        PolygonRef midRef = 0, fromRef = 0;
        Vector3f midPoint, fromPoint;
        query.FindNearestPoly(middle, Vector3f(2, 4, 2), filter, &midRef, &midPoint);
        query.FindNearestPoly(probes[0], Vector3f(2, 4, 2), filter, &fromRef, &fromPoint);
        if (fromRef != 0)
        {
            CastResult cast;
            query.CastAlongSurface(fromRef, fromPoint, middle, filter, cast, nullptr, nullptr, 0);
            EXPECT_TRUE(std::isfinite(cast.t));
            if (midRef != 0)
            {
                PolygonRef path[256];
                int count = 0;
                query.BeginPathSearch(fromRef, midRef, fromPoint, midPoint, filter);
                query.StepPathSearch(100000, nullptr);
                query.FinishPathSearch(&count);
                query.CopyPathSearchResult(path, &count, 256);
                Vector3f corners[64];
                uint8_t flags[64];
                PolygonRef refs[64];
                int n = 0;
                query.FindCorners(fromPoint, midPoint, path, count, corners, flags, refs, &n, 64);
                for (int k = 0; k < n; ++k)
                    EXPECT_TRUE(std::isfinite(corners[k].x) && std::isfinite(corners[k].y) && std::isfinite(corners[k].z));
            }
        }
        ASSERT_EQ(kNavSuccess, mesh.RemoveTile(base, surface, nullptr, nullptr));
        EXPECT_EQ(before, nearestAll());
    }
    RecordProperty("variants", int(variants.size()));
    RecordProperty("refused", refused);
    RecordProperty("taken", taken);
    RecordProperty("hostile_ms", int(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * 1000));
    printf("tile of %zu bytes: %d variants refused, %d taken\n", baked.size(), refused, taken);
    // The baked tile itself is taken.
    std::vector<unsigned char> copy = baked;
    PolygonRef base = 0;
    EXPECT_EQ(kNavSuccess, mesh.AddTile(copy.data(), int(copy.size()), 0, surface, &base));
    EXPECT_EQ(kNavSuccess, mesh.RemoveTile(base, surface, nullptr, nullptr));
}
} // namespace navigationwalk
