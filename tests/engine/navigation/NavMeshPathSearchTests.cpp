// The sliced path search on hand-made grids (walls made by the filter's area mask) and on a
// baked floor with an off-mesh connection over a gap.
#include <gtest/gtest.h>
#include "engine/navigation/query/NavMeshQuery.h"
#include "tests/engine/navigation/NavMeshTestSupport.h"

namespace navmeshpathsearchtests
{
using namespace navmeshtestsupport;

// A 4 x 4 grid of unit squares; squares listed as walls get area 1 (flags 2).
struct Grid
{
    std::vector<unsigned char> blob;
    NavMesh mesh;
    NavMeshQuery query;
    PolygonRef base = 0;
    int surface = 0;
    QueryFilter walkable; // area 0 only
    Grid(std::initializer_list<int> walls, int maxNodes = 256) : query(&mesh, maxNodes)
    {
        blob = BuildTile(GridTile(0, 0, 4, 1.0f));
        for (int w : walls)
        {
            PolysOf(blob)[w].area = 1;
            PolysOf(blob)[w].flags = 2;
        }
        surface = mesh.AddSurface(1, GridSettings(4, 1.0f), Vector3f(), Quaternionf::identity());
        EXPECT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, surface, &base));
        walkable.areaMask = 1;
    }
    PolygonRef Square(int i, int j) const { return base | PolygonRef(j * 4 + i); }
    static Vector3f Centre(int i, int j) { return Vector3f(i + 0.5f, 0, j + 0.5f); }
};

// Runs a whole search; the corridor goes to path.
NavStatus Search(NavMeshQuery& query, PolygonRef start, PolygonRef end, const Vector3f& a, const Vector3f& b,
                 const QueryFilter& filter, std::vector<PolygonRef>& path, int maxPath = 64, int iterations = 1000)
{
    NavStatus status = query.BeginPathSearch(start, end, a, b, filter);
    if (NavStatusFailed(status))
        return status;
    query.StepPathSearch(iterations, nullptr);
    int count = 0;
    status = query.FinishPathSearch(&count);
    if (NavStatusFailed(status))
        return status;
    path.assign(size_t(count > maxPath ? count : maxPath), 0);
    status = query.CopyPathSearchResult(path.data(), &count, maxPath);
    path.resize(size_t(count));
    return status;
}

void ExpectLinkedChain(const NavMesh& mesh, const std::vector<PolygonRef>& path)
{
    for (size_t i = 1; i < path.size(); ++i)
        EXPECT_EQ(1, CountLinksTo(mesh, path[i - 1], path[i])) << i;
}

TEST(NavMeshPathSearch, SameStartAndEndIsOnePolygon)
{
    Grid g({});
    EXPECT_EQ(kNavSuccess, g.query.BeginPathSearch(g.Square(1, 1), g.Square(1, 1), Vector3f(1.2f, 0, 1.2f),
                                                   Vector3f(1.7f, 0, 1.7f), g.walkable));
    int count = 0;
    EXPECT_EQ(kNavSuccess, g.query.FinishPathSearch(&count));
    EXPECT_EQ(1, count);
    PolygonRef path[4] = {};
    EXPECT_EQ(kNavSuccess, g.query.CopyPathSearchResult(path, &count, 4));
    EXPECT_EQ(1, count);
    EXPECT_EQ(g.Square(1, 1), path[0]);
}

TEST(NavMeshPathSearch, RefusesBadStarts)
{
    Grid g({5});
    EXPECT_EQ(kNavFailure | kNavInvalidParam, g.query.BeginPathSearch(0, g.Square(1, 1), Vector3f(), Vector3f(), g.walkable));
    EXPECT_EQ(kNavFailure | kNavInvalidParam,
              g.query.BeginPathSearch(g.Square(0, 0), g.base | 40, Vector3f(), Vector3f(), g.walkable));
    EXPECT_EQ(kNavFailure, g.query.BeginPathSearch(g.Square(1, 1), g.Square(0, 0), Vector3f(), Vector3f(), g.walkable));
    int count = -1;
    EXPECT_EQ(kNavFailure, g.query.FinishPathSearch(&count));
    EXPECT_EQ(0, count);
}

TEST(NavMeshPathSearch, GoesAroundAWallAndSlicesGiveTheSameCorridor)
{
    // Column x = 2 is wall except its top square.
    Grid g({2, 6, 10});
    std::vector<PolygonRef> path;
    const NavStatus status =
        Search(g.query, g.Square(0, 0), g.Square(3, 0), Grid::Centre(0, 0), Grid::Centre(3, 0), g.walkable, path);
    EXPECT_EQ(kNavSuccess, status);
    ASSERT_GE(path.size(), 8u);
    EXPECT_EQ(g.Square(0, 0), path.front());
    EXPECT_EQ(g.Square(3, 0), path.back());
    EXPECT_NE(path.end(), std::find(path.begin(), path.end(), g.Square(2, 3)));
    for (PolygonRef r : path)
        EXPECT_EQ(1u, g.mesh.GetPolygonFlags(r));
    ExpectLinkedChain(g.mesh, path);

    // One iteration per step.
    ASSERT_EQ(kNavInProgress, g.query.BeginPathSearch(g.Square(0, 0), g.Square(3, 0), Grid::Centre(0, 0),
                                                      Grid::Centre(3, 0), g.walkable));
    int steps = 0, done = 0;
    while ((g.query.StepPathSearch(1, &done) & kNavInProgress) != 0)
    {
        EXPECT_EQ(1, done);
        ++steps;
    }
    EXPECT_GT(steps, 5);
    int count = 0;
    ASSERT_EQ(kNavSuccess, g.query.FinishPathSearch(&count));
    std::vector<PolygonRef> sliced(static_cast<size_t>(count));
    ASSERT_EQ(kNavSuccess, g.query.CopyPathSearchResult(sliced.data(), &count, count + 1));
    EXPECT_EQ(path, sliced);
}

TEST(NavMeshPathSearch, UnreachableEndGivesAPartialPathToTheNearestPolygon)
{
    // Column x = 2 is all wall: the right half cannot be reached.
    Grid g({2, 6, 10, 14});
    std::vector<PolygonRef> path;
    const NavStatus status =
        Search(g.query, g.Square(0, 0), g.Square(3, 2), Grid::Centre(0, 0), Grid::Centre(3, 2), g.walkable, path);
    EXPECT_EQ(kNavSuccess | kNavPartialResult, status);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(g.Square(0, 0), path.front());
    EXPECT_EQ(g.Square(1, 2), path.back()); // nearest to the end on this side
    ExpectLinkedChain(g.mesh, path);
}

TEST(NavMeshPathSearch, FullBuffersAndShortPools)
{
    Grid g({});
    std::vector<PolygonRef> path;
    // A straight corridor of exactly 4 polygons into a buffer of 4: whole, and 0x10.
    EXPECT_EQ(kNavSuccess | kNavBufferTooSmall,
              Search(g.query, g.Square(0, 0), g.Square(3, 0), Grid::Centre(0, 0), Grid::Centre(3, 0), g.walkable, path, 4));
    EXPECT_EQ(4u, path.size());
    EXPECT_EQ(g.Square(3, 0), path.back());

    Grid tiny({}, 4);
    const NavStatus status = Search(tiny.query, tiny.Square(0, 0), tiny.Square(3, 3), Grid::Centre(0, 0),
                                    Grid::Centre(3, 3), tiny.walkable, path);
    EXPECT_EQ(kNavOutOfNodes, status & kNavOutOfNodes);
    EXPECT_EQ(kNavPartialResult, status & kNavPartialResult);
    EXPECT_EQ(tiny.Square(0, 0), path.front());
}

TEST(NavMeshPathSearch, FinishingFromACorridor)
{
    Grid g({});
    ASSERT_EQ(kNavInProgress, g.query.BeginPathSearch(g.Square(0, 0), g.Square(3, 3), Grid::Centre(0, 0),
                                                      Grid::Centre(3, 3), g.walkable));
    g.query.StepPathSearch(2, nullptr);
    int count = -1;
    const PolygonRef unvisited[] = {g.Square(3, 3), g.Square(3, 2)};
    EXPECT_EQ(kNavFailure, g.query.FinishPathSearchFromCorridor(&count, unvisited, 2));
    EXPECT_EQ(0, count);
    // The state is kept: a corridor through a reached polygon finishes there.
    const PolygonRef corridor[] = {g.Square(0, 0), g.Square(1, 0), g.Square(3, 3)};
    const NavStatus status = g.query.FinishPathSearchFromCorridor(&count, corridor, 3);
    EXPECT_TRUE(NavStatusSucceeded(status));
    EXPECT_EQ(0u, status & kNavPartialResult);
    std::vector<PolygonRef> path(8);
    ASSERT_TRUE(NavStatusSucceeded(g.query.CopyPathSearchResult(path.data(), &count, 8)));
    path.resize(size_t(count));
    EXPECT_EQ((std::vector<PolygonRef>{g.Square(0, 0), g.Square(1, 0)}), path);
}

TEST(NavMeshPathSearch, StaleReferencesBetweenStepsFailTheSearch)
{
    // Two tiles side by side; the end lies in the second, which goes away mid-search.
    std::vector<unsigned char> a = BuildTile(GridTile(0, 0, 4, 1.0f));
    std::vector<unsigned char> b = BuildTile(GridTile(1, 0, 4, 1.0f));
    NavMesh mesh;
    NavMeshQuery query(&mesh, 256);
    const int surface = mesh.AddSurface(2, GridSettings(4, 1.0f), Vector3f(), Quaternionf::identity());
    PolygonRef baseA = 0, baseB = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(a.data(), int(a.size()), 0, surface, &baseA));
    ASSERT_EQ(kNavSuccess, mesh.AddTile(b.data(), int(b.size()), 0, surface, &baseB));
    const QueryFilter filter;
    ASSERT_EQ(kNavInProgress,
              query.BeginPathSearch(baseA | 0, baseB | 3, Vector3f(0.5f, 0, 0.5f), Vector3f(7.5f, 0, 0.5f), filter));
    query.StepPathSearch(2, nullptr);
    ASSERT_EQ(kNavSuccess, mesh.RemoveTile(baseB, surface, nullptr, nullptr));
    EXPECT_EQ(kNavFailure, query.StepPathSearch(10, nullptr));
    int count = -1;
    EXPECT_EQ(kNavFailure, query.FinishPathSearch(&count));
}

TEST(NavMeshPathSearch, BakedCorridorCrossesAnOffMeshConnection)
{
    navbake::Geometry geometry;
    geometry.AddFloor(0, 0, 16, 6, 0);
    geometry.AddFloor(0, 10, 16, 16, 0);
    const navbake::Config config = BakeConfig();
    std::vector<navbake::Tile> tiles = navbake::BakeTiles(geometry, config, 0, 0, 1, 1);
    NavMesh mesh;
    NavMeshQuery query(&mesh, 1024);
    const int surface = mesh.AddSurface(4, navbake::BuildSettings(config), Vector3f(), Quaternionf::identity());
    for (navbake::Tile& t : tiles)
        ASSERT_EQ(kNavSuccess, mesh.AddTile(t.blob.data(), int(t.blob.size()), 0, surface, nullptr));
    OffMeshConnectionDesc d{};
    d.start = Vector3f(12, 0, 5);
    d.end = Vector3f(12, 0, 11);
    d.up = Vector3f(0, 1, 0);
    d.costModifier = -1;
    d.flags = 1;
    const PolygonRef conn = mesh.AddOffMeshConnection(d, config.agentRadius, config.agentClimb);
    const QueryFilter filter;
    const Vector3f a(2, 0, 2), b(3, 0, 14);
    PolygonRef start = 0, end = 0;
    Vector3f snapped;
    query.FindNearestPoly(a, Vector3f(1, 1, 1), filter, &start, &snapped);
    query.FindNearestPoly(b, Vector3f(1, 1, 1), filter, &end, &snapped);
    ASSERT_NE(0u, start);
    ASSERT_NE(0u, end);
    std::vector<PolygonRef> path;
    EXPECT_EQ(kNavSuccess, Search(query, start, end, a, b, filter, path, 128));
    EXPECT_NE(path.end(), std::find(path.begin(), path.end(), conn));
    ExpectLinkedChain(mesh, path);
    // One way only: the way back cannot use it.
    EXPECT_EQ(kNavSuccess | kNavPartialResult, Search(query, end, start, b, a, filter, path, 128));
}
} // namespace navmeshpathsearchtests
