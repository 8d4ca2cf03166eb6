// The crowd's registry: agent and obstacle handles, pool doubling, salts, filters, area costs,
// moving agents, obstacle shapes and the quality table.
#include <gtest/gtest.h>
#include <cmath>
#include "tests/engine/navigation/crowd/CrowdTestSupport.h"

TEST(CrowdRegistry, AgentsNeedAMeshAndAPolygonNearby)
{
    using namespace crowdtestsupport;
    CrowdSimulation bare;
    ASSERT_TRUE(bare.Init(4));
    EXPECT_EQ(0u, bare.CreateAgent(Vector3f(1, 0, 1), 1, 0, Agent()));

    Maze maze(6);
    EXPECT_EQ(0u, maze.crowd.CreateAgent(Vector3f(40, 0, 40), 1, 0, Agent()));
    // A wall square is outside the mask: the nearest open square is taken.
    const CrowdHandle h = maze.crowd.CreateAgent(Maze::Centre(2, 1), 1, 0, Agent());
    ASSERT_NE(0u, h);
    const CrowdMember* a = maze.crowd.AgentFromHandle(h);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1u, a->corridor.path.size());
    EXPECT_TRUE(maze.mesh.GetPolygonFlags(a->corridor.path[0]) & 1u);
    EXPECT_TRUE(a->corridor.IsValid());
    EXPECT_EQ(maze.mesh.GetChangeCounter(), a->corridor.stamp);
    EXPECT_EQ(kMemberActive, a->flags);
    EXPECT_EQ(-1.0f, a->remainingDistance);
    EXPECT_EQ(a->simulatedPosition, a->requestedTarget);
    EXPECT_EQ(1, maze.crowd.GetActiveAgentCount());
}

TEST(CrowdRegistry, FifthAgentDoublesThePoolAndOldHandlesKeepResolving)
{
    using namespace crowdtestsupport;
    Maze maze(6);
    EXPECT_EQ(4, maze.crowd.GetAgentCapacity());
    EXPECT_EQ(64, maze.crowd.GetNeighbourGridCapacity());
    CrowdHandle handles[5];
    for (int k = 0; k < 5; ++k)
    {
        handles[k] = maze.Add(k, 0);
        ASSERT_NE(0u, handles[k]);
    }
    EXPECT_EQ(8, maze.crowd.GetAgentCapacity());
    EXPECT_EQ(96, maze.crowd.GetNeighbourGridCapacity());
    for (int k = 0; k < 5; ++k)
    {
        const CrowdMember* a = maze.crowd.AgentFromHandle(handles[k]);
        ASSERT_NE(nullptr, a) << k;
        EXPECT_FLOAT_EQ(k + 0.5f, a->simulatedPosition.x) << k;
    }
    // Destroyed: stale at once; the slot comes back with a new salt.
    maze.crowd.DestroyAgent(handles[2]);
    EXPECT_EQ(nullptr, maze.crowd.AgentFromHandle(handles[2]));
    EXPECT_EQ(nullptr, maze.crowd.GetOffMeshTraversal(handles[2]));
    maze.crowd.DestroyAgent(handles[2]); // nothing
    const CrowdHandle again = maze.Add(2, 2);
    EXPECT_EQ(CrowdHandleSlot(handles[2]), CrowdHandleSlot(again));
    EXPECT_EQ(CrowdHandleSalt(handles[2]) + 1, CrowdHandleSalt(again));
    EXPECT_EQ(nullptr, maze.crowd.AgentFromHandle(handles[2]));
    // The wrong kind never resolves.
    EXPECT_EQ(nullptr, maze.crowd.ObstacleFromHandle(again));
    EXPECT_EQ(nullptr, maze.crowd.AgentFromHandle(MakeCrowdHandle(kCrowdAgentHandle, 100, 1)));
    EXPECT_EQ(nullptr, maze.crowd.AgentFromHandle(0));
}

TEST(CrowdRegistry, SaltsWrapPastZero)
{
    EXPECT_EQ(1u, NextCrowdSalt(65535));
    EXPECT_EQ(2u, NextCrowdSalt(1));
    CrowdSimulation crowd;
    ASSERT_TRUE(crowd.Init(1));
    CrowdHandle h = crowd.AddObstacle();
    EXPECT_EQ(1u, CrowdHandleSalt(h));
    for (int k = 0; k < 65534; ++k)
    {
        crowd.RemoveObstacle(h);
        h = crowd.AddObstacle();
    }
    EXPECT_EQ(65535u, CrowdHandleSalt(h));
    crowd.RemoveObstacle(h);
    const CrowdHandle next = crowd.AddObstacle();
    EXPECT_EQ(1u, CrowdHandleSalt(next));
    EXPECT_NE(0u, next);
    EXPECT_EQ(nullptr, crowd.ObstacleFromHandle(h));
    EXPECT_NE(nullptr, crowd.ObstacleFromHandle(next));
}

TEST(CrowdRegistry, FiltersAreaCostsAndParams)
{
    using namespace crowdtestsupport;
    Maze maze(6);
    const CrowdHandle h = maze.Add(0, 0);
    float costs[40];
    for (int k = 0; k < 40; ++k)
        costs[k] = 10.0f + k;
    maze.crowd.SetAreaCosts(h, costs, 40);
    const QueryFilter* f = maze.crowd.GetAgentFilter(h);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(10.0f, f->areaCost[0]);
    EXPECT_EQ(41.0f, f->areaCost[31]);
    maze.crowd.SetAreaCosts(h, costs + 5, 0); // nothing
    EXPECT_EQ(10.0f, f->areaCost[0]);
    maze.crowd.SetAreaCosts(h, costs + 5, 2);
    EXPECT_EQ(15.0f, f->areaCost[0]);
    EXPECT_EQ(16.0f, f->areaCost[1]);
    EXPECT_EQ(12.0f, f->areaCost[2]);

    MemberSettings s = Agent(0.4f);
    s.maxSpeed = 7.0f;
    s.avoidanceQuality = 3;
    maze.crowd.SetAgentParams(h, s);
    EXPECT_EQ(7.0f, maze.crowd.AgentFromHandle(h)->params.maxSpeed);
    EXPECT_EQ(3, maze.crowd.AgentFromHandle(h)->params.avoidanceQuality);

    // Only the mask changes on an idle agent with a one-polygon corridor: the stamp stays.
    CrowdMember* a = maze.crowd.AgentFromHandle(h);
    const uint32_t stamp = a->corridor.stamp;
    maze.crowd.UpdateAgentFilter(h, 3, 0);
    EXPECT_EQ(3u, f->areaMask);
    EXPECT_EQ(stamp, a->corridor.stamp);
    // With a longer path the stamp forces re-validation.
    a->corridor.path.push_back(maze.Square(1, 0));
    maze.crowd.UpdateAgentFilter(h, 1, 0);
    EXPECT_EQ(0u, a->corridor.stamp);
    // A new agent type looks the polygon up again and leaves the corridor not valid.
    a->agentState = kAgentWalking;
    maze.crowd.UpdateAgentFilter(h, 1, 5);
    EXPECT_EQ(5, f->agentTypeID);
    EXPECT_EQ(1u, a->corridor.path.size());
    EXPECT_EQ(0u, a->corridor.path[0]); // no surface of type 5
    EXPECT_FALSE(a->corridor.IsValid());
    EXPECT_EQ(kAgentIdle, a->agentState);
    maze.crowd.UpdateAgentFilter(h, 1, 0);
    EXPECT_EQ(maze.Square(0, 0), a->corridor.path[0]);
    EXPECT_FALSE(a->corridor.IsValid());
}

TEST(CrowdRegistry, MovingAnAgentSlidesItsCorridorAndStopsAtWalls)
{
    using namespace crowdtestsupport;
    Maze maze(6);
    const CrowdHandle h = maze.Add(0, 0);
    CrowdMember* a = maze.crowd.AgentFromHandle(h);
    // Idle: the corridor restarts at the first polygon at the given position.
    maze.crowd.MoveAgent(h, 3, Vector3f(2.5f, 0, 0.5f));
    EXPECT_FLOAT_EQ(2.5f, a->simulatedPosition.x);
    EXPECT_EQ(maze.Square(2, 0), a->corridor.path[0]);
    EXPECT_EQ(1u, a->corridor.path.size());
    // Into the wall row: the move stops at the wall.
    maze.crowd.MoveAgent(h, 3, Vector3f(2.5f, 0, 1.7f));
    EXPECT_NEAR(1.0f, a->simulatedPosition.z, 1e-4f);
    // An agent on a link simply takes the position.
    a->agentState = kAgentOnOffMeshLink;
    maze.crowd.MoveAgent(h, 0, Vector3f(9, 9, 9));
    EXPECT_EQ(Vector3f(9, 9, 9), a->simulatedPosition);
    EXPECT_EQ(-1.0f, a->remainingDistance);
    EXPECT_EQ(Vector3f(0, 1, 0), maze.crowd.AgentUpVector(h));
    // Link bookkeeping: released links leave the in-use set and put the agent walking.
    maze.crowd.SetTraversalLink(h, 77);
    maze.crowd.MarkLinkInUse(77);
    maze.crowd.GetOffMeshTraversal(h)->linkEnd = Vector3f(1, 2, 3);
    maze.crowd.ReleaseOffMeshLink(h, true);
    EXPECT_FALSE(maze.crowd.IsLinkInUse(77));
    EXPECT_EQ(0u, maze.crowd.GetOffMeshTraversal(h)->linkPolygon);
    EXPECT_EQ(kAgentWalking, a->agentState);
    EXPECT_EQ(Vector3f(1, 2, 3), a->simulatedPosition);
}

TEST(CrowdRegistry, ObstaclesByHandleAndTheirBounds)
{
    CrowdSimulation crowd;
    ASSERT_TRUE(crowd.Init(4));
    CrowdHandle h[5];
    for (CrowdHandle& x : h)
        x = crowd.AddObstacle();
    EXPECT_EQ(8, crowd.GetObstacleCapacity());
    EXPECT_EQ(5, crowd.GetActiveObstacleCount());
    for (CrowdHandle x : h)
    {
        ASSERT_NE(nullptr, crowd.ObstacleFromHandle(x));
        EXPECT_EQ(uint32_t(kObstacleCapsule), crowd.ObstacleFromHandle(x)->shape);
    }
    crowd.SetObstacleMotion(h[1], Vector3f(1, 2, 3), Vector3f(0, 0, 1));
    EXPECT_EQ(Vector3f(1, 2, 3), crowd.ObstacleFromHandle(h[1])->position);
    EXPECT_EQ(Vector3f(0, 0, 1), crowd.ObstacleFromHandle(h[1])->velocity);

    // An upright capsule of radius 0.5 and half height 2: r = 0.5, h = 1.5.
    crowd.SetObstacleCapsule(h[2], Vector3f(0.5f, 2.0f, 0.25f), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1));
    EXPECT_EQ(Vector3f(0.5f, 2.0f, 0.5f), crowd.ObstacleFromHandle(h[2])->bounds);
    // Tipped over along x.
    crowd.SetObstacleCapsule(h[2], Vector3f(0.5f, 2.0f, 0.5f), Vector3f(0, -1, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1));
    EXPECT_EQ(Vector3f(2.0f, 0.5f, 0.5f), crowd.ObstacleFromHandle(h[2])->bounds);
    // A box turned 45 degrees about y.
    const float c = std::sqrt(0.5f);
    crowd.SetObstacleBox(h[3], Vector3f(1, 2, 3), Vector3f(c, 0, -c), Vector3f(0, 1, 0), Vector3f(c, 0, c));
    const CrowdObstacle* box = crowd.ObstacleFromHandle(h[3]);
    EXPECT_EQ(uint32_t(kObstacleBox), box->shape);
    EXPECT_NEAR(4.0f * c, box->bounds.x, 1e-5f);
    EXPECT_NEAR(2.0f, box->bounds.y, 1e-5f);
    EXPECT_NEAR(4.0f * c, box->bounds.z, 1e-5f);

    crowd.RemoveObstacle(h[3]);
    EXPECT_EQ(nullptr, crowd.ObstacleFromHandle(h[3]));
    crowd.SetObstacleBox(h[3], Vector3f(1, 1, 1), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)); // nothing
    const CrowdHandle reused = crowd.AddObstacle();
    EXPECT_EQ(CrowdHandleSlot(h[3]), CrowdHandleSlot(reused));
    const CrowdObstacle* fresh = crowd.ObstacleFromHandle(reused);
    EXPECT_EQ(uint32_t(kObstacleCapsule), fresh->shape);
    EXPECT_EQ(Vector3f(0, 0, 0), fresh->bounds); // zeroed, only the salt kept
    EXPECT_EQ(5, crowd.GetActiveObstacleCount());
}

TEST(CrowdRegistry, QualityTableKeepsItsFiveLevels)
{
    CrowdSimulation crowd;
    ASSERT_TRUE(crowd.Init(4));
    const AvoidanceQualityParams& zero = crowd.GetAvoidanceParams(0);
    EXPECT_FLOAT_EQ(0.7f, zero.velocityBias);
    EXPECT_FLOAT_EQ(2.0f, zero.timeOfImpactWeight);
    EXPECT_EQ(7, zero.divisions);
    AvoidanceQualityParams p = zero;
    p.divisions = 5;
    p.rings = 2;
    p.depth = 1;
    EXPECT_TRUE(crowd.SetAvoidanceParams(1, p));
    EXPECT_EQ(5, crowd.GetAvoidanceParams(1).divisions);
    p.depth = 9;
    // Outside the table: refused, and read as the highest level.
    EXPECT_FALSE(crowd.SetAvoidanceParams(5, p));
    EXPECT_FALSE(crowd.SetAvoidanceParams(-1, p));
    EXPECT_TRUE(crowd.SetAvoidanceParams(4, p));
    EXPECT_EQ(9, crowd.GetAvoidanceParams(4).depth);
    EXPECT_EQ(&crowd.GetAvoidanceParams(4), &crowd.GetAvoidanceParams(7));
    EXPECT_EQ(&crowd.GetAvoidanceParams(4), &crowd.GetAvoidanceParams(-3));
    EXPECT_EQ(4, AvoidanceQualityLevel(200));
    EXPECT_EQ(2, AvoidanceQualityLevel(2));
}
