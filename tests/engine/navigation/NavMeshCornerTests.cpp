// Corner finding on hand-made corridors, across an off-mesh connection, with a short buffer, and
// against the packaged library's straight path over the same Recast polygons.
#include <gtest/gtest.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include "engine/navigation/query/NavMeshQuery.h"
#include "tests/engine/navigation/NavMeshTestSupport.h"

namespace navmeshcornertests
{
using namespace navmeshtestsupport;

struct Corners
{
    Vector3f points[8];
    uint8_t flags[8] = {};
    PolygonRef refs[8] = {};
    int count = -1;
};

struct Grid
{
    std::vector<unsigned char> blob = BuildTile(GridTile(0, 0, 4, 1.0f));
    NavMesh mesh;
    NavMeshQuery query{&mesh, 256};
    PolygonRef base = 0;
    Grid()
    {
        const int surface = mesh.AddSurface(1, GridSettings(4, 1.0f), Vector3f(), Quaternionf::identity());
        EXPECT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, surface, &base));
    }
    PolygonRef Square(int i, int j) const { return base | PolygonRef(j * 4 + i); }
};

TEST(NavMeshCorners, OnePolygonAndStraightCorridors)
{
    Grid g;
    Corners c;
    const PolygonRef one[] = {g.Square(1, 1)};
    EXPECT_EQ(kNavSuccess, g.query.FindCorners(Vector3f(1.2f, 0, 1.2f), Vector3f(1.8f, 0, 1.7f), one, 1, c.points, c.flags,
                                               c.refs, &c.count, 4));
    ASSERT_EQ(2, c.count);
    EXPECT_EQ(1, c.flags[0]);
    EXPECT_EQ(2, c.flags[1]);
    EXPECT_EQ(Vector3f(1.8f, 0, 1.7f), c.points[1]);
    // Start and end at one point: only the end.
    EXPECT_EQ(kNavSuccess, g.query.FindCorners(Vector3f(1.5f, 0, 1.5f), Vector3f(1.5f, 0, 1.5f), one, 1, c.points, c.flags,
                                               c.refs, &c.count, 4));
    ASSERT_EQ(1, c.count);
    EXPECT_EQ(2, c.flags[0]);

    const PolygonRef row[] = {g.Square(0, 0), g.Square(1, 0), g.Square(2, 0), g.Square(3, 0)};
    EXPECT_EQ(kNavSuccess, g.query.FindCorners(Vector3f(0.5f, 0, 0.3f), Vector3f(3.5f, 0, 0.7f), row, 4, c.points, c.flags,
                                               c.refs, &c.count, 4));
    ASSERT_EQ(2, c.count);
    EXPECT_EQ(g.Square(3, 0), c.refs[1]);
}

TEST(NavMeshCorners, BendsAtTheInnerCornerOfAnL)
{
    Grid g;
    const PolygonRef path[] = {g.Square(0, 0), g.Square(1, 0), g.Square(2, 0), g.Square(2, 1), g.Square(2, 2)};
    Corners c;
    ASSERT_EQ(kNavSuccess, g.query.FindCorners(Vector3f(0.5f, 0, 0.5f), Vector3f(2.5f, 0, 2.5f), path, 5, c.points,
                                               c.flags, c.refs, &c.count, 8));
    ASSERT_EQ(3, c.count);
    EXPECT_EQ(Vector3f(2, 0, 1), c.points[1]);
    EXPECT_EQ(0, c.flags[1]);
    EXPECT_EQ(2, c.flags[2]);
    // Buffers of two: start and the bend, reported as full, no end flag.
    ASSERT_EQ(kNavSuccess | kNavBufferTooSmall, g.query.FindCorners(Vector3f(0.5f, 0, 0.5f), Vector3f(2.5f, 0, 2.5f), path,
                                                                    5, c.points, c.flags, c.refs, &c.count, 2));
    EXPECT_EQ(2, c.count);
    EXPECT_EQ(0, c.flags[1]);
}

TEST(NavMeshCorners, WindingCorridorFillsFourCorners)
{
    Grid g;
    // Up column 0, right along row 3, down column 3... with a zig-zag the funnel bends often.
    const PolygonRef path[] = {g.Square(0, 0), g.Square(0, 1), g.Square(1, 1), g.Square(1, 2), g.Square(2, 2),
                               g.Square(2, 3), g.Square(3, 3)};
    Corners c;
    const NavStatus status = g.query.FindCorners(Vector3f(0.2f, 0, 0.2f), Vector3f(3.8f, 0, 3.8f), path, 7, c.points,
                                                 c.flags, c.refs, &c.count, 4);
    // The straight line from start to end lies inside this staircase only partly.
    if (status == (kNavSuccess | kNavBufferTooSmall))
    {
        EXPECT_EQ(4, c.count);
        EXPECT_NE(2, c.flags[3]);
    }
    else
    {
        EXPECT_EQ(kNavSuccess, status);
        EXPECT_EQ(2, c.flags[c.count - 1]);
    }
    // Stale references: at the start nothing, later the corners so far.
    const PolygonRef stale[] = {g.Square(0, 0) + (PolygonRef(1) << 48), g.Square(1, 0)};
    EXPECT_EQ(kNavFailure | kNavInvalidParam,
              g.query.FindCorners(Vector3f(0.5f, 0, 0.5f), Vector3f(1.5f, 0, 0.5f), stale, 2, c.points, c.flags, c.refs,
                                  &c.count, 4));
    EXPECT_EQ(0, c.count);
    const PolygonRef broken[] = {g.Square(0, 0), g.Square(1, 0), g.Square(3, 3)};
    EXPECT_EQ(kNavFailure | kNavInvalidParam,
              g.query.FindCorners(Vector3f(0.5f, 0, 0.5f), Vector3f(3.5f, 0, 3.5f), broken, 3, c.points, c.flags, c.refs,
                                  &c.count, 4));
    EXPECT_EQ(1, c.count);
}

TEST(NavMeshCorners, EnteringAConnectionGivesAFlagFourCorner)
{
    Grid g;
    OffMeshConnectionDesc d{};
    d.start = Vector3f(0.5f, 0, 0.5f);
    d.end = Vector3f(3.5f, 0, 3.5f);
    d.up = Vector3f(0, 1, 0);
    d.costModifier = -1;
    d.flags = 1;
    const PolygonRef conn = g.mesh.AddOffMeshConnection(d, 0.5f, 0.4f);
    const PolygonRef path[] = {g.Square(1, 0), g.Square(0, 0), conn, g.Square(3, 3), g.Square(2, 3)};
    Corners c;
    ASSERT_TRUE(NavStatusSucceeded(g.query.FindCorners(Vector3f(1.5f, 0, 0.5f), Vector3f(2.5f, 0, 3.5f), path, 5,
                                                       c.points, c.flags, c.refs, &c.count, 8)));
    int entering = -1;
    for (int i = 0; i < c.count; ++i)
        if (c.flags[i] == 4)
            entering = i;
    ASSERT_GE(entering, 1);
    EXPECT_EQ(conn, c.refs[entering]);
    EXPECT_NEAR(0.5f, c.points[entering].x, 1e-5f);
    EXPECT_NEAR(0.5f, c.points[entering].z, 1e-5f);
    EXPECT_EQ(2, c.flags[c.count - 1]);
    EXPECT_EQ(Vector3f(2.5f, 0, 3.5f), c.points[c.count - 1]);
}

TEST(NavMeshCorners, MatchTheLibraryStraightPathOnBakedPolygons)
{
    // One baked tile: a floor with two pillars, so corridors bend.
    navbake::Geometry geometry;
    geometry.AddFloor(0, 0, 8, 8, 0);
    geometry.AddBox(2, 0, 1, 3, 2.5f, 5);
    geometry.AddBox(5, 0, 3, 6, 2.5f, 7.5f);
    navbake::Config config = BakeConfig();
    config.detourData = true;
    navbake::Tile tile;
    ASSERT_TRUE(navbake::BakeTile(geometry, config, 0, 0, tile));

    NavMesh mesh;
    NavMeshQuery query(&mesh, 2048);
    PolygonRef base = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(tile.blob.data(), int(tile.blob.size()), 0,
                                        mesh.AddSurface(1, navbake::BuildSettings(config), Vector3f(), Quaternionf::identity()),
                                        &base));
    dtNavMesh* dmesh = dtAllocNavMesh();
    ASSERT_TRUE(dtStatusSucceed(dmesh->init(tile.detour.data(), int(tile.detour.size()), 0)));
    dtNavMeshQuery* dquery = dtAllocNavMeshQuery();
    ASSERT_TRUE(dtStatusSucceed(dquery->init(dmesh, 2048)));
    const dtPolyRef dbase = dmesh->getPolyRefBase(dmesh->getTileAt(0, 0, 0));

    const QueryFilter filter;
    const Vector3f starts[] = {Vector3f(1.1f, 0, 1.3f), Vector3f(0.9f, 0, 6.7f), Vector3f(7.2f, 0, 1.1f),
                               Vector3f(4.1f, 0, 0.9f)};
    const Vector3f ends[] = {Vector3f(6.9f, 0, 6.3f), Vector3f(7.1f, 0, 1.7f), Vector3f(1.3f, 0, 6.1f),
                             Vector3f(4.3f, 0, 7.1f)};
    int compared = 0;
    for (const Vector3f& a : starts)
        for (const Vector3f& b : ends)
        {
            PolygonRef startRef = 0, endRef = 0;
            Vector3f pa, pb;
            query.FindNearestPoly(a, Vector3f(1, 2, 1), filter, &startRef, &pa);
            query.FindNearestPoly(b, Vector3f(1, 2, 1), filter, &endRef, &pb);
            ASSERT_NE(0u, startRef);
            ASSERT_NE(0u, endRef);
            PolygonRef path[128];
            int count = 0;
            query.BeginPathSearch(startRef, endRef, pa, pb, filter);
            query.StepPathSearch(10000, nullptr);
            query.FinishPathSearch(&count);
            ASSERT_TRUE(NavStatusSucceeded(query.CopyPathSearchResult(path, &count, 128)));
            Vector3f points[32];
            uint8_t flags[32];
            PolygonRef refs[32];
            int n = 0;
            ASSERT_TRUE(NavStatusSucceeded(query.FindCorners(pa, pb, path, count, points, flags, refs, &n, 32)));

            std::vector<dtPolyRef> dpath;
            for (int i = 0; i < count; ++i)
                dpath.push_back(dbase | dtPolyRef(DecodePolyIndex(path[i])));
            float straight[32 * 3];
            unsigned char dflags[32];
            dtPolyRef drefs[32];
            int dn = 0;
            ASSERT_TRUE(dtStatusSucceed(dquery->findStraightPath(&pa.x, &pb.x, dpath.data(), count, straight, dflags, drefs,
                                                                 &dn, 32)));
            SCOPED_TRACE(testing::Message() << "from " << pa.x << "," << pa.z << " to " << pb.x << "," << pb.z);
            ASSERT_EQ(dn, n);
            for (int i = 0; i < n; ++i)
            {
                EXPECT_NEAR(straight[3 * i + 0], points[i].x, 1e-4f) << i;
                EXPECT_NEAR(straight[3 * i + 1], points[i].y, 1e-4f) << i;
                EXPECT_NEAR(straight[3 * i + 2], points[i].z, 1e-4f) << i;
            }
            compared += n > 2 ? 1 : 0;
        }
    EXPECT_GT(compared, 3); // enough corridors actually bend
    dtFreeNavMeshQuery(dquery);
    dtFreeNavMesh(dmesh);
}
} // namespace navmeshcornertests
