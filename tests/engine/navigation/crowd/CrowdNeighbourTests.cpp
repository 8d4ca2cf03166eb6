// The neighbour grid (sizing, capacity stop, nearest-first queries, hostile coordinates), each
// agent's neighbour list (priority, behind and time filters, the 8 nearest) and its local walls
// (refresh rule, cleared near the goal) on baked floors.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include "tests/engine/navigation/crowd/CrowdTestSupport.h"

namespace crowdneighbourtests
{
using namespace crowdtestsupport;

TEST(NeighbourGrid, BucketCountFollowsCapacity)
{
    struct Case { int capacity; int buckets; };
    const Case cases[] = {{0, 4}, {1, 4}, {8, 4}, {40, 32}, {64, 32}, {65, 64}};
    for (const Case& c : cases)
    {
        NeighbourGrid grid;
        grid.Init(c.capacity);
        EXPECT_EQ(grid.GetItemCapacity(), c.capacity);
        EXPECT_EQ(grid.GetBucketCount(), c.buckets) << c.capacity;
        EXPECT_EQ(grid.GetItemCount(), 0);
    }
    EXPECT_EQ(NeighbourGrid::HashCell(1, 0, 32), (73856093u) & 31u);
    EXPECT_EQ(NeighbourGrid::HashCell(-1, 2, 64), (uint32_t(-73856093) ^ 38699326u) & 63u);
}

TEST(NeighbourGrid, OneItemPerCellStopsAtCapacityAndQueriesReturnEachHandleOnce)
{
    NeighbourGrid grid;
    grid.Init(20);
    // 4 x 3 cells.
    grid.AddItem(7, 0.5f, 0.5f, 3.5f, 2.5f);
    EXPECT_EQ(grid.GetItemCount(), 12);
    uint64_t out[64];
    ASSERT_EQ(grid.QueryItems(-10, -10, 10, 10, out, 64), 1);
    EXPECT_EQ(out[0], 7u);
    ASSERT_EQ(grid.QueryItems(2.2f, 1.2f, 2.8f, 1.8f, out, 64), 1);  // one cell
    // The second rectangle covers 9 cells but only 8 fit.
    grid.AddItem(9, 10, 10, 12.5f, 12.5f);
    EXPECT_EQ(grid.GetItemCount(), 20);
    grid.AddItem(11, 20, 20, 20.5f, 20.5f);
    EXPECT_EQ(grid.GetItemCount(), 20);
    EXPECT_EQ(grid.QueryItems(19.5f, 19.5f, 21, 21, out, 64), 0);
    // Outside every occupied cell: nothing.
    EXPECT_EQ(grid.QueryItems(-9, -9, -8, -8, out, 64), 0);
    grid.Clear();
    EXPECT_EQ(grid.GetItemCount(), 0);
    EXPECT_EQ(grid.QueryItems(-10, -10, 10, 10, out, 64), 0);
}

TEST(NeighbourGrid, QueriesVisitNearestCellsFirst)
{
    NeighbourGrid grid;
    grid.Init(128);
    // One handle per cell of a 7 x 7 block around (0, 0): handle = 100 + ring * 10 + index.
    std::set<uint64_t> inner;
    for (int z = -3; z <= 3; ++z)
        for (int x = -3; x <= 3; ++x)
        {
            const int ring = std::max(std::abs(x), std::abs(z));
            const uint64_t h = uint64_t(1000 + ring * 100 + (z + 3) * 7 + (x + 3));
            grid.AddItem(h, x + 0.25f, z + 0.25f, x + 0.75f, z + 0.75f);
            if (ring <= 1)
                inner.insert(h);
        }
    uint64_t out[64];
    ASSERT_EQ(grid.QueryItems(-3, -3, 3.9f, 3.9f, out, 1), 1);
    EXPECT_EQ(out[0] / 100, 10u);  // the centre cell
    ASSERT_EQ(grid.QueryItems(-3, -3, 3.9f, 3.9f, out, 9), 9);
    EXPECT_EQ(std::set<uint64_t>(out, out + 9), inner);
    ASSERT_EQ(grid.QueryItems(-3, -3, 3.9f, 3.9f, out, 64), 49);
    for (int i = 1; i < 49; ++i)
        EXPECT_LE(out[i - 1] / 100, out[i] / 100) << i;  // rings never go back inwards
}

TEST(NeighbourGrid, NonFiniteAndFarCoordinatesStayInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    NeighbourGrid grid;
    grid.Init(16);
    grid.AddItem(1, nan, 0, 1, 1);
    grid.AddItem(2, 0, 0, inf, 1);
    EXPECT_EQ(grid.GetItemCount(), 0);
    // Far away: the cells clamp to the int16 edge instead of wrapping onto the origin.
    grid.AddItem(3, 1e30f, 1e30f, 1e30f, 1e30f);
    grid.AddItem(4, 0.5f, 0.5f, 0.6f, 0.6f);
    EXPECT_EQ(grid.GetItemCount(), 2);
    uint64_t out[8];
    ASSERT_EQ(grid.QueryItems(0.1f, 0.1f, 0.9f, 0.9f, out, 8), 1);
    EXPECT_EQ(out[0], 4u);
    ASSERT_EQ(grid.QueryItems(5e29f, 5e29f, 2e30f, 2e30f, out, 8), 1);
    EXPECT_EQ(out[0], 3u);
    EXPECT_EQ(grid.QueryItems(nan, 0, 1, 1, out, 8), 0);
    EXPECT_EQ(grid.QueryItems(-inf, -inf, inf, inf, out, 8), 0);
}

struct OpenFloor
{
    BakedFloor floor{false};
    CrowdHandle Add(const Vector3f& p, uint8_t priority = 50, float speed = 3.5f)
    {
        MemberSettings s = Agent(0.3f, kMemberObstacleAvoidance);
        s.priority = priority;
        s.maxSpeed = speed;
        const CrowdHandle h = floor.crowd.CreateAgent(p, 0xFFFFFFFFu, 0, s);
        EXPECT_NE(h, 0u);
        return h;
    }
    CrowdMember& M(CrowdHandle h) { return *floor.crowd.AgentFromHandle(h); }
    std::set<CrowdHandle> Neighbours(CrowdHandle h)
    {
        floor.crowd.BuildNeighbourGrid();
        floor.crowd.CollectNeighbourObstacles(M(h));
        std::set<CrowdHandle> s;
        for (int i = 0; i < M(h).neighbourCount; ++i)
            s.insert(M(h).neighbours[i].handle);
        return s;
    }
};

TEST(CrowdNeighbours, PriorityBehindAndTimeFilters)
{
    OpenFloor f;
    const CrowdHandle self = f.Add(Vector3f(4, 0, 8));
    EXPECT_TRUE(f.Neighbours(self).empty());  // alone

    const CrowdHandle lower = f.Add(Vector3f(5, 0, 8), 40);
    const CrowdHandle equal = f.Add(Vector3f(4, 0, 9), 50);
    const CrowdHandle higher = f.Add(Vector3f(3, 0, 8.5f), 60);
    // Inside the query square but about 2.7 s away.
    const CrowdHandle far = f.Add(Vector3f(11.2f, 0, 15.2f), 50);
    EXPECT_EQ(f.Neighbours(self), (std::set<CrowdHandle>{equal, higher}));
    (void)lower;
    (void)far;

    // Walking towards +x: one 2 units behind is dropped, one 0.5 behind (within contact) kept.
    f.M(self).desiredVelocity = Vector3f(1, 0, 0);
    const CrowdHandle behindFar = f.Add(Vector3f(2, 0, 8), 50);
    const CrowdHandle behindNear = f.Add(Vector3f(3.5f, 0, 7.9f), 50);
    const std::set<CrowdHandle> s = f.Neighbours(self);
    EXPECT_EQ(s.count(behindFar), 0u);
    EXPECT_EQ(s.count(behindNear), 1u);
    EXPECT_EQ(s.count(equal), 1u);  // beside, not behind
    EXPECT_EQ(s.count(higher), 0u); // 1 unit behind, beyond 0.6 of contact
}

TEST(CrowdNeighbours, KeepsTheEightSoonestAndObstacles)
{
    OpenFloor f;
    const CrowdHandle self = f.Add(Vector3f(8, 0, 8));
    std::vector<CrowdHandle> ring;
    for (int k = 0; k < 9; ++k)
    {
        const float angle = float(k) * 0.7f;
        const float d = 1.0f + 0.5f * float(k);
        ring.push_back(f.Add(Vector3f(8 + d * std::cos(angle), 0, 8 + d * std::sin(angle))));
    }
    std::set<CrowdHandle> s = f.Neighbours(self);
    ASSERT_EQ(s.size(), 8u);
    EXPECT_EQ(s.count(ring[8]), 0u);
    const CrowdMember& m = f.M(self);
    for (int i = 1; i < m.neighbourCount; ++i)
        EXPECT_LE(m.neighbours[i - 1].time, m.neighbours[i].time);
    EXPECT_EQ(m.neighbours[0].handle, ring[0]);
    EXPECT_NEAR(m.neighbours[0].time, (1.0f - 0.6f) / 3.5f, 1e-5f);

    // A box obstacle right beside the agent comes first; its radius is the bounds' x-z length.
    const CrowdHandle box = f.floor.crowd.AddObstacle();
    f.floor.crowd.SetObstacleBox(box, Vector3f(0.3f, 1, 0.4f), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1));
    f.floor.crowd.SetObstacleMotion(box, Vector3f(8, 0, 9), Vector3f(0, 0, 0));
    s = f.Neighbours(self);
    EXPECT_EQ(s.size(), 8u);
    EXPECT_EQ(s.count(box), 1u);
    EXPECT_EQ(m.neighbours[0].handle, box);
    // 3D distance: the agent stands on the baked surface, a little above y = 0.
    EXPECT_NEAR(m.neighbours[0].time, (Magnitude(Vector3f(8, 0, 9) - m.simulatedPosition) - 0.5f - 0.3f) / 3.5f, 1e-5f);
}

TEST(CrowdNeighbours, WallsRefreshOnlyAfterMovingAndClearNearTheGoal)
{
    BakedFloor floor;  // boxes at x 4..6, z 3..12 and x 10..12, z 5..16
    MemberSettings s = Agent(0.3f, kMemberObstacleAvoidance);
    s.maxSpeed = 2.0f;
    const CrowdHandle h = floor.crowd.CreateAgent(Vector3f(7, 0, 8), 0xFFFFFFFFu, 0, s);
    ASSERT_TRUE(floor.crowd.SetAgentDestination(h, Vector3f(8, 0, 1)));
    ASSERT_GE(ServeUntilDone(floor.crowd, h), 1);
    CrowdMember& a = *floor.crowd.AgentFromHandle(h);
    auto refresh = [&]() {
        int count = 0;
        a.corridor.ComputeCorners(a.cornerPositions, a.cornerFlags, a.cornerPolygons, &count, 4,
                                  *floor.crowd.GetMainQuery());
        a.cornerCount = count;
        floor.crowd.BuildNeighbourGrid();
        floor.crowd.CollectNeighboursRange(0, floor.crowd.GetActiveAgentCount(), *floor.crowd.GetWorkerQuery(0));
    };
    refresh();
    const float e = 0.3f + 2.0f * 2.0f * 0.5f;
    ASSERT_GT(a.walls.count, 0);
    ASSERT_LE(a.walls.count, 8);
    EXPECT_EQ(a.walls.polygon, a.corridor.FirstPolygon());
    EXPECT_FLOAT_EQ(a.walls.range, e);
    bool seesLeftBox = false;
    for (int i = 0; i < a.walls.count; ++i)
    {
        EXPECT_LE(a.walls.segments[i].distanceSqr, e * e);
        if (i > 0)
        {
            EXPECT_LE(a.walls.segments[i - 1].distanceSqr, a.walls.segments[i].distanceSqr);
        }
        const LocalWallSegment& w = a.walls.segments[i];
        seesLeftBox |= std::fabs(w.start.x - w.end.x) < 0.5f && w.start.x > 5.5f && w.start.x < 7.0f;
    }
    EXPECT_TRUE(seesLeftBox);  // the east face of the box at x = 6, less the agent radius

    // A small step on the same polygon keeps the walls as they were.
    const Vector3f centre = a.walls.centre;
    a.simulatedPosition = a.simulatedPosition + Vector3f(0, 0, -0.2f);
    if (a.corridor.FirstPolygon() == a.walls.polygon)
    {
        refresh();
        EXPECT_EQ(a.walls.centre, centre);
    }
    // A step of more than a quarter of the range gathers them again around the new position.
    floor.crowd.MoveAgent(h, 0, Vector3f(7.5f, 0, 6.5f));
    refresh();
    EXPECT_EQ(a.walls.centre, a.simulatedPosition);
    // Within range of the goal: no walls.
    floor.crowd.MoveAgent(h, 0, Vector3f(8, 0, 2.5f));
    refresh();
    EXPECT_EQ(a.walls.count, 0);
    EXPECT_EQ(a.walls.polygon, 0u);

    // Agents without avoidance get no neighbours.
    a.params.updateFlags = 0;
    a.neighbourCount = 5;
    refresh();
    EXPECT_EQ(a.neighbourCount, 0);
}
} // namespace crowdneighbourtests
