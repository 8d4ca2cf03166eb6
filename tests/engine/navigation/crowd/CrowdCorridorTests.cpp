// Corridor operations on baked floors: a path over an off-mesh connection whose corners stop at
// the link and whose entry drops the walked polygons, shortcuts across an open floor, collapsing
// to the target, and assigned targets pulled onto the last polygon.
#include <gtest/gtest.h>
#include <algorithm>
#include "tests/engine/navigation/crowd/CrowdTestSupport.h"

namespace crowdcorridortests
{
using namespace crowdtestsupport;

// Two floors 4 units apart joined by one connection from (12, 0, 5) to (12, 0, 11).
struct GapFloor
{
    NavMesh mesh;
    std::vector<navbake::Tile> tiles;
    PolygonRef link = 0;
    CrowdSimulation crowd;
    GapFloor()
    {
        navbake::Geometry geometry;
        geometry.AddFloor(0, 0, 16, 6, 0);
        geometry.AddFloor(0, 10, 16, 16, 0);
        const navbake::Config config = BakeConfig();
        tiles = navbake::BakeTiles(geometry, config, 0, 0, 1, 1);
        const int surface = mesh.AddSurface(4, navbake::BuildSettings(config), Vector3f(), Quaternionf::identity());
        for (navbake::Tile& t : tiles)
            EXPECT_EQ(kNavSuccess, mesh.AddTile(t.blob.data(), int(t.blob.size()), 0, surface, nullptr));
        OffMeshConnectionDesc d{};
        d.start = Vector3f(12, 0, 5);
        d.end = Vector3f(12, 0, 11);
        d.up = Vector3f(0, 1, 0);
        d.costModifier = -1;
        d.flags = 1;
        link = mesh.AddOffMeshConnection(d, config.agentRadius, config.agentClimb);
        EXPECT_TRUE(crowd.Init(4));
        EXPECT_TRUE(crowd.InitQueries(&mesh, nullptr, 4096));
    }
};
} // namespace crowdcorridortests

TEST(CrowdCorridor, CornersStopAtTheLinkAndEnteringItDropsTheWalkedPolygons)
{
    namespace t = crowdcorridortests;
    t::GapFloor floor;
    ASSERT_NE(0u, floor.link);
    const CrowdHandle h = floor.crowd.CreateAgent(Vector3f(2, 0, 2), 1, 0, crowdtestsupport::Agent(0.5f));
    ASSERT_NE(0u, h);
    ASSERT_TRUE(floor.crowd.SetAgentDestination(h, Vector3f(3, 0, 14)));
    ASSERT_GE(crowdtestsupport::ServeUntilDone(floor.crowd, h), 1);
    CrowdMember* a = floor.crowd.AgentFromHandle(h);
    AgentCorridor& c = a->corridor;
    ASSERT_TRUE(c.IsValid());
    size_t at = 0;
    while (at < c.path.size() && c.path[at] != floor.link)
        ++at;
    ASSERT_LT(at, c.path.size());
    ASSERT_GT(at, 0u);

    Vector3f corners[4];
    uint8_t flags[4];
    uint64_t refs[4];
    int count = 0;
    ASSERT_TRUE(NavStatusSucceeded(c.ComputeCorners(corners, flags, refs, &count, 4, *floor.crowd.GetMainQuery())));
    ASSERT_GE(count, 1);
    // The list ends with the corner that starts the connection.
    EXPECT_NE(0, flags[count - 1] & 4);
    EXPECT_EQ(floor.link, refs[count - 1]);
    EXPECT_NEAR(12.0f, corners[count - 1].x, 0.6f);
    EXPECT_NEAR(5.0f, corners[count - 1].z, 0.6f);

    const size_t before = c.path.size();
    const uint64_t last = c.LastPolygon();
    Vector3f start, end;
    ASSERT_TRUE(c.EnterOffMeshLink(floor.link, start, end));
    EXPECT_EQ(before - at - 1, c.path.size());
    EXPECT_EQ(last, c.LastPolygon());
    EXPECT_NEAR(5.0f, start.z, 0.6f);
    EXPECT_NEAR(11.0f, end.z, 0.6f);
    EXPECT_EQ(end, c.position);
    // The link is no longer in the corridor.
    EXPECT_FALSE(c.EnterOffMeshLink(floor.link, start, end));
}

TEST(CrowdCorridor, ShortcutsCollapseAndAssignedTargets)
{
    using namespace crowdtestsupport;
    BakedFloor floor(false);
    const CrowdHandle h = floor.crowd.CreateAgent(Vector3f(1, 0, 1), 0xFFFFFFFFu, 0, Agent(0.5f));
    ASSERT_NE(0u, h);
    CrowdMember* a = floor.crowd.AgentFromHandle(h);
    AgentCorridor& c = a->corridor;
    NavMeshQuery& query = *floor.crowd.GetMainQuery();
    const QueryFilter& filter = *floor.crowd.GetAgentFilter(h);

    // A roundabout corridor through three of the four tiles to a goal in the fourth, beside the
    // start: the straight cast towards the goal joins its first and last polygons.
    PolygonRef p0 = 0, pa = 0, pb = 0, pc = 0;
    Vector3f q;
    query.FindNearestPoly(Vector3f(1, 0, 1), Vector3f(1, 1, 1), filter, &p0, &q);
    query.FindNearestPoly(Vector3f(1, 0, 14), Vector3f(1, 1, 1), filter, &pa, &q);
    query.FindNearestPoly(Vector3f(14, 0, 14), Vector3f(1, 1, 1), filter, &pb, &q);
    query.FindNearestPoly(Vector3f(14, 0, 3), Vector3f(1, 1, 1), filter, &pc, &q);
    ASSERT_NE(0u, p0);
    ASSERT_NE(0u, pc);
    std::vector<uint64_t> path;
    auto search = [&](PolygonRef from, PolygonRef to, const Vector3f& a0, const Vector3f& b0) {
        NavStatus s = query.BeginPathSearch(from, to, a0, b0, filter);
        while ((s & kNavInProgress) != 0)
            s = query.StepPathSearch(1000, nullptr);
        int n = 0;
        ASSERT_TRUE(NavStatusSucceeded(query.FinishPathSearch(&n)));
        std::vector<uint64_t> part(size_t(n) + 1);
        ASSERT_TRUE(NavStatusSucceeded(query.CopyPathSearchResult(part.data(), &n, int(part.size()))));
        part.resize(size_t(n));
        if (!path.empty() && !part.empty() && path.back() == part.front())
            part.erase(part.begin());
        path.insert(path.end(), part.begin(), part.end());
    };
    search(p0, pa, Vector3f(1, 0, 1), Vector3f(1, 0, 14));
    search(pa, pb, Vector3f(1, 0, 14), Vector3f(14, 0, 14));
    search(pb, pc, Vector3f(14, 0, 14), Vector3f(14, 0, 3));
    c.AssignPath(Vector3f(14, 5, 3), path.data(), int(path.size()), false, query);
    EXPECT_TRUE(c.IsValid());
    EXPECT_FALSE(c.IsPartial());
    // The target is pulled onto the last polygon.
    EXPECT_NEAR(0.0f, c.target.y, 0.3f);
    const size_t roundabout = c.path.size();
    ASSERT_GE(roundabout, 4u);
    EXPECT_TRUE(c.ShortcutTowards(Vector3f(14, 0, 3), query, filter));
    EXPECT_LT(c.path.size(), roundabout);
    EXPECT_EQ(p0, c.FirstPolygon());
    EXPECT_EQ(pc, c.LastPolygon());
    EXPECT_EQ(c.path.end(), std::find(c.path.begin(), c.path.end(), pa));
    for (uint64_t ref : c.path)
        EXPECT_TRUE(floor.mesh.IsValidRef(ref));

    c.CollapseToTarget();
    EXPECT_EQ(1u, c.path.size());
    EXPECT_EQ(pc, c.path[0]);
    EXPECT_EQ(c.target, c.position);

    // A partial assignment keeps both flags.
    c.AssignPath(Vector3f(14, 0, 14), path.data(), 3, true, query);
    EXPECT_EQ(kCorridorValid | kCorridorPartial, c.flags);
    EXPECT_EQ(3u, c.path.size());
}
