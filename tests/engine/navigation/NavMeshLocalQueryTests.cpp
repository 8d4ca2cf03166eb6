// Surface move and cast, local polygons and wall segments on hand-made grids.
#include <gtest/gtest.h>
#include "engine/navigation/query/NavMeshQuery.h"
#include "tests/engine/navigation/NavMeshTestSupport.h"

namespace navmeshlocalquerytests
{
using namespace navmeshtestsupport;

struct Grid
{
    std::vector<unsigned char> blob;
    NavMesh mesh;
    NavMeshQuery query{&mesh, 64};
    PolygonRef base = 0;
    explicit Grid(std::initializer_list<int> area1 = {})
    {
        TileSpec spec = GridTile(0, 0, 4, 1.0f);
        for (int k : area1)
            spec.polys[k].area = 1;
        blob = BuildTile(spec);
        const int surface = mesh.AddSurface(1, GridSettings(4, 1.0f), Vector3f(), Quaternionf::identity());
        EXPECT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, surface, &base));
    }
    PolygonRef Square(int i, int j) const { return base | PolygonRef(j * 4 + i); }
};

TEST(NavMeshConstrainedMove, TargetsInsideBeyondAWallAndInPlace)
{
    Grid g({2, 6, 10, 14}); // column x = 2 has area 1
    QueryFilter filter;
    filter.areaMask = 1; // area 0 only: column 2 is a wall
    Vector3f result;
    PolygonRef visited[16];
    int count = 0;
    ASSERT_EQ(kNavSuccess, g.query.ConstrainedMove(g.Square(0, 0), Vector3f(0.5f, 0, 0.5f), Vector3f(0.7f, 0.3f, 0.8f),
                                                   filter, result, visited, &count, 16));
    EXPECT_EQ(Vector3f(0.7f, 0.3f, 0.8f), result);
    ASSERT_EQ(1, count);
    EXPECT_EQ(g.Square(0, 0), visited[0]);

    ASSERT_EQ(kNavSuccess, g.query.ConstrainedMove(g.Square(0, 1), Vector3f(0.5f, 0, 1.5f), Vector3f(3.5f, 0, 1.5f),
                                                   filter, result, visited, &count, 16));
    EXPECT_NEAR(2.0f, result.x, 1e-5f); // stopped at the wall x = 2
    EXPECT_NEAR(1.5f, result.z, 1e-5f);
    ASSERT_EQ(2, count);
    EXPECT_EQ(g.Square(0, 1), visited[0]);
    EXPECT_EQ(g.Square(1, 1), visited[1]);
    // A buffer of one: full.
    EXPECT_EQ(kNavSuccess | kNavBufferTooSmall,
              g.query.ConstrainedMove(g.Square(0, 1), Vector3f(0.5f, 0, 1.5f), Vector3f(3.5f, 0, 1.5f), filter, result,
                                      visited, &count, 1));
    EXPECT_EQ(1, count);

    ASSERT_EQ(kNavSuccess, g.query.ConstrainedMove(g.Square(1, 1), Vector3f(1.5f, 0, 1.5f), Vector3f(1.5f, 0, 1.5f),
                                                   filter, result, visited, &count, 16));
    EXPECT_EQ(Vector3f(1.5f, 0, 1.5f), result);
    EXPECT_EQ(kNavFailure | kNavInvalidParam, g.query.ConstrainedMove(0, Vector3f(), Vector3f(), filter, result, visited,
                                                                      &count, 16));
    EXPECT_EQ(kNavFailure, g.query.ConstrainedMove(g.Square(2, 0), Vector3f(2.5f, 0, 0.5f), Vector3f(), filter, result,
                                                   visited, &count, 16));
}

TEST(NavMeshSurfaceCast, EndsWallsRefusedPolygonsAndCost)
{
    Grid g({1});
    QueryFilter filter;
    filter.areaCost[1] = 2.0f;
    CastResult hit;
    PolygonRef visited[8];
    int count = 0;
    // Half the way over area 0, half over area 1 (cost factor 2).
    ASSERT_EQ(kNavSuccess, g.query.CastAlongSurface(g.Square(0, 0), Vector3f(0.5f, 0, 0.5f), Vector3f(1.5f, 0, 0.5f),
                                                    filter, hit, visited, &count, 8));
    EXPECT_EQ(1.0f, hit.t);
    EXPECT_NEAR(1.5f, hit.cost, 1e-5f);
    EXPECT_EQ(g.Square(1, 0), hit.lastRef);
    EXPECT_EQ(g.Square(1, 0), hit.nextRef);
    EXPECT_EQ(Vector3f(0, 0, 0), hit.normal);
    EXPECT_EQ(2, count);

    // Out over the mesh's edge at x = 0: a solid wall facing back in.
    ASSERT_EQ(kNavSuccess, g.query.CastAlongSurface(g.Square(1, 2), Vector3f(1.5f, 0, 2.5f), Vector3f(-0.5f, 0, 2.5f),
                                                    filter, hit, visited, &count, 8));
    EXPECT_NEAR(0.75f, hit.t, 1e-5f);
    EXPECT_EQ(0u, hit.nextRef);
    EXPECT_EQ(g.Square(0, 2), hit.lastRef);
    EXPECT_NEAR(1.0f, hit.normal.x, 1e-6f);
    EXPECT_NEAR(0.0f, hit.normal.y, 1e-6f);

    // Into the area-1 square with a filter that refuses it.
    QueryFilter ground;
    ground.areaMask = 1;
    ASSERT_EQ(kNavSuccess, g.query.CastAlongSurface(g.Square(0, 0), Vector3f(0.5f, 0, 0.5f), Vector3f(1.5f, 0, 0.5f),
                                                    ground, hit, nullptr, nullptr, 0) &
                               ~kNavBufferTooSmall);
    EXPECT_NEAR(0.5f, hit.t, 1e-6f);
    EXPECT_EQ(g.Square(1, 0), hit.nextRef);
    EXPECT_NEAR(-1.0f, hit.normal.x, 1e-6f);
    EXPECT_EQ(kNavSuccess | kNavBufferTooSmall,
              g.query.CastAlongSurface(g.Square(0, 0), Vector3f(0.5f, 0, 0.5f), Vector3f(0.6f, 0, 0.5f), ground, hit,
                                       nullptr, nullptr, 0));
    EXPECT_EQ(kNavFailure | kNavInvalidParam, g.query.CastAlongSurface(g.Square(0, 0) + (PolygonRef(1) << 48), Vector3f(),
                                                                       Vector3f(), ground, hit, nullptr, nullptr, 0));
}

TEST(NavMeshLocalPolygons, NeighbourhoodWithinTheRadius)
{
    Grid g;
    QueryFilter filter;
    PolygonRef refs[16], parents[16];
    int count = -1;
    EXPECT_EQ(kNavSuccess | kNavBufferTooSmall,
              g.query.CollectLocalPolygons(g.Square(1, 1), Vector3f(1.5f, 0, 1.5f), 0.6f, filter, refs, parents, &count, 0));
    EXPECT_EQ(0, count);
    ASSERT_EQ(kNavSuccess,
              g.query.CollectLocalPolygons(g.Square(1, 1), Vector3f(1.5f, 0, 1.5f), 0.6f, filter, refs, parents, &count, 16));
    ASSERT_EQ(5, count); // itself and its four edge neighbours (portals 0.5 away)
    EXPECT_EQ(g.Square(1, 1), refs[0]);
    EXPECT_EQ(0u, parents[0]);
    for (int i = 1; i < count; ++i)
        EXPECT_EQ(g.Square(1, 1), parents[i]);
    EXPECT_EQ(kNavSuccess | kNavBufferTooSmall,
              g.query.CollectLocalPolygons(g.Square(1, 1), Vector3f(1.5f, 0, 1.5f), 0.6f, filter, refs, nullptr, &count, 3));
    EXPECT_EQ(3, count);
    EXPECT_EQ(kNavFailure | kNavInvalidParam,
              g.query.CollectLocalPolygons(0, Vector3f(), 1.0f, filter, refs, nullptr, &count, 16));

    // Two floors above each other, joined only through the start: the upper square that
    // overlaps the lower one in x/z is dropped unless reached from a polygon linked to it.
    TileSpec spec;
    spec.verts = {Vector3f(0, 0, 0), Vector3f(0, 0, 1), Vector3f(1, 0, 1), Vector3f(1, 0, 0),
                  Vector3f(1, 0, 2), Vector3f(2, 0, 2), Vector3f(2, 0, 0), Vector3f(2, 0, 1),
                  Vector3f(1.2f, 2, 0.2f), Vector3f(1.2f, 2, 0.8f), Vector3f(1.8f, 2, 0.8f), Vector3f(1.8f, 2, 0.2f)};
    PolySpec low, high, start;
    start.verts = {0, 1, 2, 3}; // square 0..1
    start.neis = {0, 0, 2, 0};
    low.verts = {3, 2, 7, 6}; // square 1..2 beside it, linked
    low.neis = {1, 0, 0, 0};
    high.verts = {8, 9, 10, 11}; // small square above `low`, linked to the start only
    spec.polys = {start, low, high};
    spec.polys[0].neis = {0, 0, 2, 3};
    spec.polys[2].neis = {1, 0, 0, 0};
    std::vector<unsigned char> blob = BuildTile(spec);
    NavMesh mesh;
    NavMeshQuery query(&mesh, 0);
    PolygonRef base = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, 1, &base));
    ASSERT_EQ(kNavSuccess, query.CollectLocalPolygons(base, Vector3f(0.5f, 0, 0.5f), 5.0f, filter, refs, nullptr, &count, 16));
    // Both are reached from the start, which links to both: connected polygons never count as
    // overlapping, so both are kept.
    EXPECT_EQ(3, count);

    // Reached from the lower square instead (not linked to the start): it overlaps the lower
    // square, which was kept first, and is dropped.
    spec.polys[0].neis = {0, 0, 2, 0};
    spec.polys[1].neis = {1, 3, 0, 0};
    spec.polys[2].neis = {2, 0, 0, 0};
    std::vector<unsigned char> blob2 = BuildTile(spec);
    NavMesh mesh2;
    NavMeshQuery query2(&mesh2, 0);
    ASSERT_EQ(kNavSuccess, mesh2.AddTile(blob2.data(), int(blob2.size()), 0, 1, &base));
    ASSERT_EQ(kNavSuccess, query2.CollectLocalPolygons(base, Vector3f(0.5f, 0, 0.5f), 5.0f, filter, refs, nullptr, &count, 16));
    EXPECT_EQ(2, count);
}

TEST(NavMeshWallSegments, BorderPortalsInnerNeighboursAndSolidEdges)
{
    // A square of 2 beside two squares of 1: its +x border edge has a link over its first half.
    std::vector<unsigned char> a = BuildTile(GridTile(0, 0, 1, 2.0f));
    std::vector<unsigned char> b = BuildTile(GridTile(1, 0, 2, 1.0f));
    PolysOf(b)[2].area = 1;
    PolysOf(b)[2].flags = 2; // the upper one of B's border squares
    NavMesh mesh;
    NavMeshQuery query(&mesh, 0);
    const int surface = mesh.AddSurface(2, GridSettings(2, 1.0f), Vector3f(), Quaternionf::identity());
    PolygonRef baseA = 0, baseB = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(a.data(), int(a.size()), 0, surface, &baseA));
    ASSERT_EQ(kNavSuccess, mesh.AddTile(b.data(), int(b.size()), 0, surface, &baseB));
    QueryFilter ground;
    ground.areaMask = 1;
    Vector3f points[36];
    PolygonRef refs[18];
    int count = 0;
    ASSERT_EQ(kNavSuccess, query.CollectWallSegments(baseA, ground, points, refs, &count, 18));
    // Edges 0 (-x), 1 (+z), 3 (-z) are solid; edge 2 (+x, from z = 2 to z = 0) has the portal to
    // B's lower square over its second half and a wall where the refused upper square is.
    int portals = 0, walls = 0;
    for (int i = 0; i < count; ++i)
    {
        if (refs[i] != 0)
        {
            ++portals;
            EXPECT_EQ(baseB | 0, refs[i]);
            EXPECT_NEAR(2.0f - 2.0f * 127.0f / 255.0f, points[2 * i].z, 1e-5f);
            EXPECT_NEAR(0.0f, points[2 * i + 1].z, 1e-5f);
        }
        else
            ++walls;
    }
    EXPECT_EQ(1, portals);
    EXPECT_EQ(4, walls);
    ASSERT_EQ(kNavSuccess, query.CollectWallSegments(baseA, ground, points, nullptr, &count, 18));
    EXPECT_EQ(4, count);
    EXPECT_EQ(kNavSuccess | kNavBufferTooSmall, query.CollectWallSegments(baseA, ground, points, nullptr, &count, 2));
    EXPECT_EQ(2, count);

    // Inner edges: a refused neighbour is a wall without refs and carries its ref with them.
    ASSERT_EQ(kNavSuccess, query.CollectWallSegments(baseB | 0, ground, points, nullptr, &count, 18));
    int solid = count;
    ASSERT_EQ(kNavSuccess, query.CollectWallSegments(baseB | 0, ground, points, refs, &count, 18));
    bool refusedNeighbour = false;
    for (int i = 0; i < count; ++i)
        refusedNeighbour |= refs[i] == (baseB | 2);
    EXPECT_TRUE(refusedNeighbour);
    EXPECT_GT(count, solid - 1);
    EXPECT_EQ(kNavFailure | kNavInvalidParam, query.CollectWallSegments(EncodeConnectionRef(0, 1), ground, points, refs,
                                                                        &count, 18));

    PortalSpan spans[16];
    int n = 0;
    for (int i = 0; i < 16; ++i)
        n = NavMeshQuery::InsertPortalSpan(spans, n, 200 - i * 10, 205 - i * 10, PolygonRef(i + 1));
    EXPECT_EQ(16, n);
    EXPECT_EQ(16, NavMeshQuery::InsertPortalSpan(spans, n, 0, 1, 99));
    for (int i = 1; i < 16; ++i)
        EXPECT_LT(spans[i - 1].tmin, spans[i].tmin);
}
} // namespace navmeshlocalquerytests

namespace navmeshlocalquerytests
{
// A row of unit squares whose last +x edge is linked (wrongly) back to an earlier square: the
// cast runs round the cycle and must stop before it enters a square again, as at a wall.
TEST(NavMeshSurfaceCast, StopsBeforeAPolygonItHasCrossed)
{
    // back: the square the last one's +x edge leads to (a cycle of two, of three after a lead-in,
    // and a square linked to itself).
    struct Case
    {
        int back, last;
    };
    const Case cases[] = {{0, 1}, {1, 3}, {3, 3}};
    for (const Case& c : cases)
    {
        const int n = 4;
        TileSpec spec = GridTile(0, 0, n, 1.0f);
        const int last = c.last;
        spec.polys[size_t(last)].neis[2] = uint16_t(c.back + 1);
        std::vector<unsigned char> blob = BuildTile(spec);
        NavMesh mesh;
        PolygonRef base = 0;
        const int surface = mesh.AddSurface(1, GridSettings(n, 1.0f), Vector3f(), Quaternionf::identity());
        ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, surface, &base));
        NavMeshQuery query(&mesh, 0);
        const QueryFilter filter;
        const Vector3f from(0.5f, 0, 0.5f), to(last + 2.5f, 0, 0.5f);
        // Where the last square's +x edge is met.
        const float t = (last + 0.5f) / (last + 2.0f);
        CastResult hit;
        PolygonRef visited[8];
        int count = 0;
        EXPECT_EQ(kNavSuccess, query.CastAlongSurface(base, from, to, filter, hit, visited, &count, 8)) << c.back;
        EXPECT_NEAR(t, hit.t, 1e-5f) << c.back;
        EXPECT_EQ(base | PolygonRef(last), hit.lastRef) << c.back;
        EXPECT_EQ(base | PolygonRef(c.back), hit.nextRef) << c.back;
        EXPECT_NEAR(-1.0f, hit.normal.x, 1e-6f) << c.back;
        ASSERT_EQ(last + 1, count) << c.back;
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(base | PolygonRef(k), visited[k]) << c.back;
        // The cost is the length walked, once.
        EXPECT_NEAR(t * (to.x - from.x), hit.cost, 1e-4f) << c.back;
        // Without a buffer (as the crowd's shortcuts may call it) the walk stops as well.
        EXPECT_EQ(kNavSuccess | kNavBufferTooSmall,
                  query.CastAlongSurface(base, from, to, filter, hit, nullptr, nullptr, 0)) << c.back;
        EXPECT_NEAR(t, hit.t, 1e-5f) << c.back;
    }
}
} // namespace navmeshlocalquerytests
