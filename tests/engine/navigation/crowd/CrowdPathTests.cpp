// Destinations through the path request queue (order, budget, results kept for two updates),
// corridor operations, the corridor check on a baked floor whose tiles go away, the topology
// optimiser and search snapshots.
#include <gtest/gtest.h>
#include <cmath>
#include "tests/engine/navigation/crowd/CrowdTestSupport.h"

TEST(CrowdPaths, QueuedAgentsGetTheirPathsInOrderUnderTheBudget)
{
    using namespace crowdtestsupport;
    Maze maze(22);
    const int n = maze.n;
    // The far end of the serpentine: every square of the maze lies on the way.
    const int endI = (n / 2 - 1) % 2 == 0 ? n - 1 : 0;
    const int endJ = n - 2;
    const int iterations = maze.SearchIterations(0, 0, endI, endJ);
    ASSERT_GT(iterations, 200);
    ASSERT_LE(iterations, 300);

    const CrowdHandle a = maze.Add(0, 0);
    const CrowdHandle b = maze.Add(3, 0);
    const CrowdHandle c = maze.Add(5, 0);
    // Off the mesh: refused and not queued.
    EXPECT_FALSE(maze.crowd.SetAgentDestination(c, Vector3f(100, 0, 100)));
    EXPECT_EQ(0u, maze.crowd.AgentFromHandle(c)->targetPolygon);
    EXPECT_EQ(kTargetNone, maze.crowd.AgentFromHandle(c)->targetState);
    EXPECT_TRUE(maze.crowd.GetPathQueue().empty());
    ASSERT_TRUE(maze.crowd.SetAgentDestination(a, Maze::Centre(endI, endJ)));
    ASSERT_TRUE(maze.crowd.SetAgentDestination(b, Maze::Centre(8, 2)));
    ASSERT_TRUE(maze.crowd.SetAgentDestination(c, Maze::Centre(1, 0)));
    ASSERT_EQ(3u, maze.crowd.GetPathQueue().size());

    maze.crowd.ServePathQueue();
    EXPECT_EQ(kTargetSearching, maze.crowd.AgentFromHandle(a)->targetState);
    EXPECT_EQ(kTargetWaitingInQueue, maze.crowd.AgentFromHandle(b)->targetState);
    // The waiting agent stands on its first polygon.
    EXPECT_EQ(1u, maze.crowd.AgentFromHandle(a)->corridor.path.size());
    // Re-requesting the running search's polygon changes nothing.
    const uint32_t running = maze.crowd.GetRunningRequestID();
    EXPECT_TRUE(maze.crowd.SetAgentDestination(a, Maze::Centre(endI, endJ) + Vector3f(0.2f, 0, 0.1f)));
    EXPECT_EQ(running, maze.crowd.GetRunningRequestID());
    EXPECT_EQ(3u, maze.crowd.GetPathQueue().size());

    const int expectedUpdate = (iterations + 99) / 100;
    int update = 1;
    while (maze.crowd.AgentFromHandle(a)->targetState != kTargetNone && update < 10)
    {
        maze.crowd.ServePathQueue();
        ++update;
        if (update < expectedUpdate)
        {
            EXPECT_EQ(kTargetWaitingInQueue, maze.crowd.AgentFromHandle(b)->targetState);
        }
    }
    EXPECT_EQ(expectedUpdate, update);
    const CrowdMember* agentA = maze.crowd.AgentFromHandle(a);
    EXPECT_TRUE(agentA->corridor.IsValid());
    EXPECT_FALSE(agentA->corridor.IsPartial());
    EXPECT_EQ(maze.Square(0, 0), agentA->corridor.FirstPolygon());
    EXPECT_EQ(maze.Square(endI, endJ), agentA->corridor.LastPolygon());
    EXPECT_EQ(size_t(iterations), agentA->corridor.path.size()); // every square once
    EXPECT_EQ(0, agentA->flags & kMemberQueued);
    // The next in line started with what was left of the budget; the last one still waits.
    EXPECT_NE(kTargetWaitingInQueue, maze.crowd.AgentFromHandle(b)->targetState);
    ASSERT_GE(ServeUntilDone(maze.crowd, b), 1);
    ASSERT_GE(ServeUntilDone(maze.crowd, c), 1);
    EXPECT_TRUE(maze.crowd.GetPathQueue().empty());
    EXPECT_EQ(maze.Square(8, 2), maze.crowd.AgentFromHandle(b)->corridor.LastPolygon());
    EXPECT_EQ(maze.Square(1, 0), maze.crowd.AgentFromHandle(c)->corridor.LastPolygon());
    EXPECT_EQ(5u, maze.crowd.AgentFromHandle(c)->corridor.path.size());

    // A request into the polygon the corridor already ends in, with a current stamp, only moves
    // the corridor target.
    ASSERT_NE(0u, maze.crowd.AgentFromHandle(c)->corridor.stamp);
    EXPECT_TRUE(maze.crowd.SetAgentDestination(c, Vector3f(1.8f, 0, 0.7f)));
    EXPECT_TRUE(maze.crowd.GetPathQueue().empty());
    EXPECT_FLOAT_EQ(1.8f, maze.crowd.AgentFromHandle(c)->corridor.target.x);
}

TEST(CrowdPaths, RemovingAWaitingAgentTakesOnlyItsEntry)
{
    using namespace crowdtestsupport;
    Maze maze(8);
    CrowdHandle h[4];
    for (int k = 0; k < 4; ++k)
    {
        h[k] = maze.Add(k, 0);
        ASSERT_TRUE(maze.crowd.SetAgentDestination(h[k], Maze::Centre(7 - k, 6)));
    }
    const int slots[4] = {int(CrowdHandleSlot(h[0])), int(CrowdHandleSlot(h[1])), int(CrowdHandleSlot(h[2])),
                          int(CrowdHandleSlot(h[3]))};
    maze.crowd.DestroyAgent(h[2]);
    ASSERT_EQ(3u, maze.crowd.GetPathQueue().size());
    EXPECT_EQ(slots[0], maze.crowd.GetPathQueue()[0]);
    EXPECT_EQ(slots[1], maze.crowd.GetPathQueue()[1]);
    EXPECT_EQ(slots[3], maze.crowd.GetPathQueue()[2]);
    // A waiting agent given another destination keeps its place with the new polygon.
    EXPECT_TRUE(maze.crowd.SetAgentDestination(h[1], Maze::Centre(0, 4)));
    EXPECT_EQ(maze.Square(0, 4), maze.crowd.AgentFromHandle(h[1])->targetPolygon);
    EXPECT_EQ(3u, maze.crowd.GetPathQueue().size());
    // Destroying the running agent abandons its search.
    maze.crowd.m_PathIterationsPerUpdate = 1;
    maze.crowd.ServePathQueue();
    ASSERT_EQ(kTargetSearching, maze.crowd.AgentFromHandle(h[0])->targetState);
    maze.crowd.DestroyAgent(h[0]);
    EXPECT_EQ(0u, maze.crowd.GetRunningRequestID());
    EXPECT_EQ(0u, maze.crowd.GetPathRequestQueue().GetRequestID());
    ASSERT_EQ(2u, maze.crowd.GetPathQueue().size());
    maze.crowd.m_PathIterationsPerUpdate = 100;
    ASSERT_GE(ServeUntilDone(maze.crowd, h[1]), 1);
    EXPECT_EQ(maze.Square(0, 4), maze.crowd.AgentFromHandle(h[1])->corridor.LastPolygon());
    ASSERT_GE(ServeUntilDone(maze.crowd, h[3]), 1);
    EXPECT_EQ(maze.Square(4, 6), maze.crowd.AgentFromHandle(h[3])->corridor.LastPolygon());
}

TEST(CrowdPaths, ChangingTheTargetWhileSearchingRestartsTheSearch)
{
    using namespace crowdtestsupport;
    Maze maze(8);
    const CrowdHandle h = maze.Add(0, 0);
    ASSERT_TRUE(maze.crowd.SetAgentDestination(h, Maze::Centre(7, 6)));
    maze.crowd.m_PathIterationsPerUpdate = 2;
    maze.crowd.ServePathQueue();
    ASSERT_EQ(kTargetSearching, maze.crowd.AgentFromHandle(h)->targetState);
    const uint32_t first = maze.crowd.GetRunningRequestID();
    ASSERT_TRUE(maze.crowd.SetAgentDestination(h, Maze::Centre(3, 2)));
    EXPECT_EQ(kTargetWaitingInQueue, maze.crowd.AgentFromHandle(h)->targetState);
    EXPECT_EQ(0u, maze.crowd.GetRunningRequestID());
    EXPECT_EQ(1u, maze.crowd.GetPathQueue().size());
    maze.crowd.m_PathIterationsPerUpdate = 100;
    ASSERT_GE(ServeUntilDone(maze.crowd, h), 1);
    EXPECT_EQ(maze.Square(3, 2), maze.crowd.AgentFromHandle(h)->corridor.LastPolygon());
    EXPECT_EQ(0u, maze.crowd.GetPathRequestQueue().GetRequestID());
    EXPECT_NE(0u, first);
}

TEST(CrowdPaths, ResultsNotFetchedWithinTwoUpdatesAreLost)
{
    using namespace crowdtestsupport;
    Maze maze(6);
    PathRequestQueue queue;
    ASSERT_TRUE(queue.Init(&maze.mesh, 256));
    QueryFilter filter;
    filter.areaMask = 1;
    const uint32_t id = queue.Request(maze.Square(0, 0), maze.Square(5, 2), Maze::Centre(0, 0), Maze::Centre(5, 2),
                                      filter, false);
    ASSERT_NE(0u, id);
    EXPECT_EQ(0u, queue.Request(maze.Square(0, 0), maze.Square(1, 0), Maze::Centre(0, 0), Maze::Centre(1, 0), filter,
                                false));
    int used = 0;
    queue.Update(1000, &used);
    EXPECT_GT(used, 0);
    ASSERT_EQ(kNavSuccess, queue.GetStatus());
    uint64_t path[64];
    int count = 0;
    Vector3f end;
    uint32_t stamp = 7;
    EXPECT_EQ(kNavFailure, queue.GetResult(id + 1, path, &count, &end, &stamp, nullptr, 64));
    queue.Update(100, &used);
    queue.Update(100, &used);
    EXPECT_EQ(0, used);
    ASSERT_EQ(kNavSuccess, queue.GetResult(id, path, &count, &end, &stamp, nullptr, 64));
    EXPECT_EQ(8, count); // row 0, then up the open end
    EXPECT_EQ(maze.Square(5, 2), path[count - 1]);
    EXPECT_EQ(maze.mesh.GetChangeCounter(), stamp);
    EXPECT_EQ(0u, queue.GetRequestID());
    // A result left for three updates is gone.
    const uint32_t next = queue.Request(maze.Square(0, 0), maze.Square(1, 0), Maze::Centre(0, 0), Maze::Centre(1, 0),
                                        filter, false);
    EXPECT_EQ(id + 1, next);
    queue.Update(100, &used);
    queue.Update(100, &used);
    queue.Update(100, &used);
    EXPECT_EQ(next, queue.GetRequestID());
    queue.Update(100, &used);
    EXPECT_EQ(0u, queue.GetRequestID());
    EXPECT_EQ(kNavFailure, queue.GetResult(next, path, &count, &end, &stamp, nullptr, 64));
    // Out of nodes: the stamp handed back is 0.
    PathRequestQueue tight;
    ASSERT_TRUE(tight.Init(&maze.mesh, 4));
    const uint32_t t = tight.Request(maze.Square(0, 0), maze.Square(5, 4), Maze::Centre(0, 0), Maze::Centre(5, 4),
                                     filter, false);
    tight.Update(1000, &used);
    ASSERT_TRUE(NavStatusSucceeded(tight.GetStatus()));
    const NavStatus status = tight.GetResult(t, path, &count, &end, &stamp, nullptr, 64);
    EXPECT_NE(0u, status & kNavOutOfNodes);
    EXPECT_NE(0u, status & kNavPartialResult);
    EXPECT_EQ(0u, stamp);
}

TEST(CrowdPaths, AgentsWalkToTheirGoalsAroundBoxes)
{
    using namespace crowdtestsupport;
    BakedFloor floor;
    ASSERT_EQ(4u, floor.tiles.size());
    const Vector3f starts[3] = {Vector3f(1, 0, 1), Vector3f(2, 0, 14), Vector3f(14, 0, 2)};
    const Vector3f goals[3] = {Vector3f(14, 0, 14), Vector3f(8, 0, 1), Vector3f(1.5f, 0, 8)};
    CrowdHandle h[3];
    for (int k = 0; k < 3; ++k)
    {
        h[k] = floor.crowd.CreateAgent(starts[k], 0xFFFFFFFFu, 0, Agent(0.5f));
        ASSERT_NE(0u, h[k]);
        ASSERT_TRUE(floor.crowd.SetAgentDestination(h[k], goals[k]));
    }
    for (int k = 0; k < 3; ++k)
    {
        ASSERT_GE(ServeUntilDone(floor.crowd, h[k]), 1) << k;
        const CrowdMember* a = floor.crowd.AgentFromHandle(h[k]);
        ASSERT_TRUE(a->corridor.IsValid()) << k;
        EXPECT_FALSE(a->corridor.IsPartial()) << k;
        EXPECT_EQ(a->targetPolygon, a->corridor.LastPolygon()) << k;
    }
    for (int k = 0; k < 3; ++k)
    {
        const int steps = WalkToTarget(floor.crowd, h[k]);
        ASSERT_GE(steps, 1) << k;
        const CrowdMember* a = floor.crowd.AgentFromHandle(h[k]);
        EXPECT_NEAR(goals[k].x, a->simulatedPosition.x, 0.05f) << k;
        EXPECT_NEAR(goals[k].z, a->simulatedPosition.z, 0.05f) << k;
        EXPECT_EQ(a->targetPolygon, a->corridor.LastPolygon()) << k;
        EXPECT_NEAR(0.0f, floor.crowd.RemainingDistance(*a), 0.05f) << k;
    }
}

TEST(CrowdPaths, CornersSkipTheOneUnderTheAgentAndRemainingDistanceFollowsThem)
{
    using namespace crowdtestsupport;
    Maze maze(6);
    const CrowdHandle h = maze.Add(0, 0);
    ASSERT_TRUE(maze.crowd.SetAgentDestination(h, Maze::Centre(0, 2)));
    ASSERT_GE(ServeUntilDone(maze.crowd, h), 1);
    CrowdMember* a = maze.crowd.AgentFromHandle(h);
    int count = 0;
    ASSERT_TRUE(NavStatusSucceeded(a->corridor.ComputeCorners(a->cornerPositions, a->cornerFlags, a->cornerPolygons,
                                                              &count, 4, *maze.crowd.GetMainQuery())));
    ASSERT_GE(count, 2);
    a->cornerCount = count;
    // No corner lies under the agent.
    const float dx = a->cornerPositions[0].x - a->simulatedPosition.x;
    const float dz = a->cornerPositions[0].z - a->simulatedPosition.z;
    EXPECT_GT(dx * dx + dz * dz, 1e-4f);
    EXPECT_NE(0, a->cornerFlags[count - 1] & 2);
    float expected = 0.0f;
    Vector3f from = a->simulatedPosition;
    for (int k = 0; k < count; ++k)
    {
        expected += std::sqrt((a->cornerPositions[k] - from).x * (a->cornerPositions[k] - from).x +
                              (a->cornerPositions[k] - from).z * (a->cornerPositions[k] - from).z);
        from = a->cornerPositions[k];
    }
    EXPECT_NEAR(expected, maze.crowd.RemainingDistance(*a), 1e-4f);
    a->cornerFlags[count - 1] = 0;
    EXPECT_TRUE(std::isinf(maze.crowd.RemainingDistance(*a)));
    a->cornerCount = 0;
    EXPECT_NEAR(2.0f, maze.crowd.RemainingDistance(*a), 1e-4f);
}

TEST(CrowdPaths, CorridorCheckRepairsAroundARemovedTileOrLosesTheAgent)
{
    using namespace crowdtestsupport;
    BakedFloor floor(false);
    const CrowdHandle walker = floor.crowd.CreateAgent(Vector3f(2, 0, 2), 0xFFFFFFFFu, 0, Agent(0.2f));
    const CrowdHandle stander = floor.crowd.CreateAgent(Vector3f(14, 0, 14), 0xFFFFFFFFu, 0, Agent(0.2f));
    const CrowdHandle idle = floor.crowd.CreateAgent(Vector3f(2, 0, 14), 0xFFFFFFFFu, 0, Agent(0.2f));
    ASSERT_NE(0u, walker);
    ASSERT_NE(0u, stander);
    ASSERT_TRUE(floor.crowd.SetAgentDestination(walker, Vector3f(14, 0, 13)));
    ASSERT_GE(ServeUntilDone(floor.crowd, walker), 1);
    CrowdMember* a = floor.crowd.AgentFromHandle(walker);
    ASSERT_TRUE(a->corridor.IsValid());
    const uint64_t goal = a->corridor.LastPolygon();
    // The corridor crosses one of the two side tiles; take that one away.
    int crossed = -1;
    for (uint64_t ref : a->corridor.path)
    {
        const int t = floor.TileOfPolygon(ref);
        if (t == floor.TileIndex(1, 0) || t == floor.TileIndex(0, 1))
            crossed = t;
    }
    ASSERT_GE(crossed, 0);
    const int other = crossed == floor.TileIndex(1, 0) ? floor.TileIndex(0, 1) : floor.TileIndex(1, 0);
    floor.RemoveTile(crossed);
    floor.crowd.CheckCorridors();
    ASSERT_TRUE(a->corridor.IsValid());
    EXPECT_EQ(goal, a->corridor.LastPolygon());
    bool throughOther = false;
    for (uint64_t ref : a->corridor.path)
    {
        EXPECT_TRUE(floor.mesh.IsValidRef(ref));
        throughOther = throughOther || floor.TileOfPolygon(ref) == other;
    }
    EXPECT_TRUE(throughOther);
    const CrowdMember* s = floor.crowd.AgentFromHandle(stander);
    EXPECT_TRUE(s->corridor.IsValid());

    // The tile under the walker goes: nothing near it, so it is lost.
    floor.RemoveTile(floor.TileIndex(0, 0));
    floor.crowd.CheckCorridors();
    EXPECT_EQ(kAgentIdle, a->agentState);
    EXPECT_EQ(0u, a->corridor.FirstPolygon());
    EXPECT_FALSE(a->corridor.IsValid());
    EXPECT_NE(0, a->flags & kMemberNeedsNewPath);
    EXPECT_EQ(0, a->flags & kMemberQueued);
    EXPECT_EQ(0u, a->targetPolygon);
    EXPECT_EQ(-1.0f, a->remainingDistance);
    // The idle agent on the remaining tile is reset where it stands.
    const CrowdMember* i = floor.crowd.AgentFromHandle(idle);
    EXPECT_TRUE(i->corridor.IsValid());
    EXPECT_TRUE(floor.mesh.IsValidRef(i->corridor.FirstPolygon()));
}

TEST(CrowdPaths, TopologyOptimiserWaitsHalfASecondAndSkipsShortPaths)
{
    using namespace crowdtestsupport;
    Maze maze(8);
    const CrowdHandle longPath = maze.Add(0, 0);
    const CrowdHandle shortPath = maze.Add(5, 0);
    ASSERT_TRUE(maze.crowd.SetAgentDestination(longPath, Maze::Centre(7, 2)));
    ASSERT_TRUE(maze.crowd.SetAgentDestination(shortPath, Maze::Centre(6, 0)));
    ASSERT_GE(ServeUntilDone(maze.crowd, longPath), 1);
    ASSERT_GE(ServeUntilDone(maze.crowd, shortPath), 1);
    CrowdMember* l = maze.crowd.AgentFromHandle(longPath);
    CrowdMember* s = maze.crowd.AgentFromHandle(shortPath);
    ASSERT_GT(l->corridor.path.size(), 2u);
    ASSERT_EQ(2u, s->corridor.path.size());
    maze.crowd.RefineOnePath(0.3f);
    EXPECT_FLOAT_EQ(0.3f, l->topologyTime);
    EXPECT_EQ(0.0f, s->topologyTime);
    maze.crowd.RefineOnePath(0.3f);
    // Above half a second: optimised (the corridor is already the best, so it stays) and reset.
    EXPECT_EQ(0.0f, l->topologyTime);
    EXPECT_EQ(maze.Square(7, 2), l->corridor.LastPolygon());
    EXPECT_EQ(maze.Square(0, 0), l->corridor.FirstPolygon());
}

TEST(CrowdPaths, SnapshotsAreKeptOnlyBehindTheSwitch)
{
    using namespace crowdtestsupport;
    Maze maze(6);
    const CrowdHandle h = maze.Add(0, 0);
    ASSERT_TRUE(maze.crowd.SetAgentDestination(h, Maze::Centre(5, 2)));
    ASSERT_GE(ServeUntilDone(maze.crowd, h), 1);
    EXPECT_EQ(0u, maze.crowd.GetSnapshotCount());

    maze.crowd.m_SnapshotsOn = true;
    ASSERT_TRUE(maze.crowd.SetAgentDestination(h, Maze::Centre(0, 4)));
    ASSERT_GE(ServeUntilDone(maze.crowd, h), 1);
    ASSERT_EQ(1u, maze.crowd.GetSnapshotCount());
    const PathSearchSnapshot* snapshot = maze.crowd.FindSnapshot(h);
    ASSERT_NE(nullptr, snapshot);
    EXPECT_EQ(maze.Square(0, 4), snapshot->endPolygon);
    ASSERT_GT(snapshot->visitedCount, 10);
    EXPECT_EQ(size_t(snapshot->visitedCount), snapshot->positions.size());
    int roots = 0;
    for (int32_t p : snapshot->parents)
    {
        EXPECT_LT(p, snapshot->visitedCount);
        roots += p < 0 ? 1 : 0;
    }
    EXPECT_EQ(1, roots);
    // A second result replaces the agent's snapshot; destroying the agent deletes it.
    ASSERT_TRUE(maze.crowd.SetAgentDestination(h, Maze::Centre(5, 4)));
    ASSERT_GE(ServeUntilDone(maze.crowd, h), 1);
    EXPECT_EQ(1u, maze.crowd.GetSnapshotCount());
    maze.crowd.DestroyAgent(h);
    EXPECT_EQ(0u, maze.crowd.GetSnapshotCount());
}
