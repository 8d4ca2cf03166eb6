// The frame update driven directly on baked meshes: job ranges, walking an L corridor to a stop,
// two agents swapping places, agents at one point separating, an off-mesh link crossed at twice
// the speed, a moving box steered around, and equal results for any worker count.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <memory>
#include "tests/engine/navigation/crowd/CrowdTestSupport.h"

namespace crowdupdatetests
{
using namespace crowdtestsupport;

const uint8_t kAllFlags =
    kMemberObstacleAvoidance | kMemberAutoTraverseOffMeshLink | kMemberAutoBraking | kMemberAutoRepath;

MemberSettings Walker(float radius, float speed, uint8_t priority = 50)
{
    MemberSettings s = Agent(radius, kAllFlags);
    s.maxSpeed = speed;
    s.priority = priority;
    s.avoidanceQuality = 4;
    return s;
}

float DistanceXZ(const Vector3f& a, const Vector3f& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

// Floors baked into the 16 x 16 area (2 x 2 tiles), with an optional link.
struct Scene
{
    NavMesh mesh;
    std::vector<navbake::Tile> tiles;
    PolygonRef link = 0;
    CrowdSimulation crowd;
    explicit Scene(const navbake::Geometry& geometry, const OffMeshConnectionDesc* connection = nullptr)
    {
        const navbake::Config config = BakeConfig();
        tiles = navbake::BakeTiles(geometry, config, 0, 0, 1, 1);
        const int surface = mesh.AddSurface(4, navbake::BuildSettings(config), Vector3f(), Quaternionf::identity());
        for (navbake::Tile& t : tiles)
            EXPECT_EQ(kNavSuccess, mesh.AddTile(t.blob.data(), int(t.blob.size()), 0, surface, nullptr));
        if (connection != nullptr)
            link = mesh.AddOffMeshConnection(*connection, config.agentRadius, config.agentClimb);
        EXPECT_TRUE(crowd.Init(8));
        EXPECT_TRUE(crowd.InitQueries(&mesh, nullptr, 4096));
        crowd.m_JobWorkerCount = 1;
    }
    CrowdMember& M(CrowdHandle h) { return *crowd.AgentFromHandle(h); }
};

navbake::Geometry OpenGeometry()
{
    navbake::Geometry g;
    g.AddFloor(0, 0, 16, 16, 0);
    return g;
}

TEST(CrowdUpdate, JobRanges)
{
    struct Case { int agents, workers; std::vector<int> sizes; };
    const Case cases[] = {
        {25, 1, {8, 8, 9}},
        {0, 4, {0}},
        {7, 0, {7}},
        {7, 3, {7}},
        {100, 1, {12, 12, 12, 12, 13, 13, 13, 13}},
        {400, 8, std::vector<int>(16, 25)},
    };
    for (const Case& c : cases)
    {
        int sizes[CrowdSimulation::kWorkerQueryCount] = {};
        const int jobs = CrowdSimulation::ComputeJobRanges(c.agents, c.workers, sizes);
        ASSERT_EQ(jobs, int(c.sizes.size())) << c.agents << " " << c.workers;
        for (int k = 0; k < jobs; ++k)
            EXPECT_EQ(sizes[k], c.sizes[size_t(k)]) << k;
    }
}

TEST(CrowdUpdate, WalksAnLCorridorAndStopsWithinItsStoppingDistance)
{
    navbake::Geometry g;
    g.AddFloor(0, 0, 16, 4, 0);
    g.AddFloor(12, 4, 16, 16, 0);
    Scene scene(g);
    MemberSettings s = Walker(0.4f, 3.0f);
    s.stoppingDistance = 0.5f;
    const CrowdHandle h = scene.crowd.CreateAgent(Vector3f(2, 0, 2), 0xFFFFFFFFu, 0, s);
    const Vector3f goal(14, 0, 14);
    ASSERT_TRUE(scene.crowd.SetAgentDestination(h, goal));
    bool turned = false;
    int steps = 0;
    for (; steps < 600; ++steps)
    {
        scene.crowd.Update(1.0f / 30.0f);
        const CrowdMember& a = scene.M(h);
        // Never through the corner the L goes round.
        EXPECT_FALSE(a.simulatedPosition.x < 11.5f && a.simulatedPosition.z > 4.5f) << steps;
        turned |= a.simulatedPosition.z > 6.0f;
        if (turned && Magnitude(a.velocity) < 1e-3f && DistanceXZ(a.simulatedPosition, goal) < 1.0f)
            break;
    }
    ASSERT_LT(steps, 600);
    EXPECT_LE(DistanceXZ(scene.M(h).simulatedPosition, goal), 0.5f + 0.15f);
}

TEST(CrowdUpdate, TwoAgentsSwappingPlacesKeepApart)
{
    Scene scene(OpenGeometry());
    const CrowdHandle a = scene.crowd.CreateAgent(Vector3f(3, 0, 8), 0xFFFFFFFFu, 0, Walker(0.5f, 2.0f));
    const CrowdHandle b = scene.crowd.CreateAgent(Vector3f(13, 0, 8), 0xFFFFFFFFu, 0, Walker(0.5f, 2.0f));
    ASSERT_TRUE(scene.crowd.SetAgentDestination(a, Vector3f(13, 0, 8)));
    ASSERT_TRUE(scene.crowd.SetAgentDestination(b, Vector3f(3, 0, 8)));
    float closest = 1e9f;
    for (int step = 0; step < 300; ++step)
    {
        scene.crowd.Update(1.0f / 30.0f);
        closest = std::fmin(closest, DistanceXZ(scene.M(a).simulatedPosition, scene.M(b).simulatedPosition));
    }
    EXPECT_GE(closest, 0.8f * 1.0f);
    EXPECT_LT(DistanceXZ(scene.M(a).simulatedPosition, Vector3f(13, 0, 8)), 1.0f);
    EXPECT_LT(DistanceXZ(scene.M(b).simulatedPosition, Vector3f(3, 0, 8)), 1.0f);
}

TEST(CrowdUpdate, AgentsAtOnePointSeparateSideways)
{
    Scene scene(OpenGeometry());
    const CrowdHandle a = scene.crowd.CreateAgent(Vector3f(4, 0, 8), 0xFFFFFFFFu, 0, Walker(0.5f, 2.0f));
    const CrowdHandle b = scene.crowd.CreateAgent(Vector3f(4, 0, 8), 0xFFFFFFFFu, 0, Walker(0.5f, 2.0f));
    ASSERT_TRUE(scene.crowd.SetAgentDestination(a, Vector3f(12, 0, 8)));
    ASSERT_TRUE(scene.crowd.SetAgentDestination(b, Vector3f(12, 0, 8)));
    ASSERT_EQ(scene.M(a).simulatedPosition, scene.M(b).simulatedPosition);
    scene.crowd.Update(1.0f / 30.0f);
    const float dz = scene.M(a).simulatedPosition.z - scene.M(b).simulatedPosition.z;
    EXPECT_GT(std::fabs(dz), 1e-3f);  // pushed apart across the direction of travel
    for (int step = 0; step < 60; ++step)
        scene.crowd.Update(1.0f / 30.0f);
    EXPECT_GT(DistanceXZ(scene.M(a).simulatedPosition, scene.M(b).simulatedPosition), 0.5f);
}

Scene* LinkScene()
{
    navbake::Geometry g;
    g.AddFloor(0, 0, 16, 2.5f, 0);
    g.AddFloor(0, 10.5f, 16, 16, 0);
    OffMeshConnectionDesc d{};
    d.start = Vector3f(12, 0, 1.5f);
    d.end = Vector3f(12, 0, 11.5f);
    d.up = Vector3f(0, 1, 0);
    d.costModifier = -1;
    d.flags = 1;
    return new Scene(g, &d);
}

TEST(CrowdUpdate, CrossesALinkOfLengthTenInTwoAndAHalfSeconds)
{
    std::unique_ptr<Scene> owner(LinkScene());
    Scene& scene = *owner;
    ASSERT_NE(scene.link, 0u);
    const CrowdHandle h = scene.crowd.CreateAgent(Vector3f(3, 0, 1.5f), 0xFFFFFFFFu, 0, Walker(0.5f, 2.0f));
    ASSERT_TRUE(scene.crowd.SetAgentDestination(h, Vector3f(3, 0, 14)));
    int onLink = 0;
    bool crossed = false;
    float length = 0;
    for (int step = 0; step < 600 && !crossed; ++step)
    {
        scene.crowd.Update(1.0f / 30.0f);
        const CrowdMember& a = scene.M(h);
        if (a.agentState == kAgentOnOffMeshLink)
        {
            ++onLink;
            length = scene.crowd.GetOffMeshTraversal(h)->linkLength;
            EXPECT_TRUE(scene.crowd.IsLinkInUse(scene.link));
        }
        else if (onLink > 0)
            crossed = true;
    }
    ASSERT_TRUE(crossed);
    EXPECT_NEAR(length, 10.0f, 0.05f);
    // elapsed grows by 2 x 2 x dt: 10 units take 75 updates, the last of which releases the link.
    EXPECT_GE(onLink, 73);
    EXPECT_LE(onLink, 75);
    EXPECT_FALSE(scene.crowd.IsLinkInUse(scene.link));
    EXPECT_NEAR(scene.M(h).simulatedPosition.z, 11.5f, 0.1f);  // placed at the far end
}

TEST(CrowdUpdate, ALinkInUseKeepsTheNextAgentWaitingAndStoppedAgentsHoldOnTheLink)
{
    std::unique_ptr<Scene> scene(LinkScene());
    ASSERT_NE(scene->link, 0u);
    const CrowdHandle a = scene->crowd.CreateAgent(Vector3f(11, 0, 1.5f), 0xFFFFFFFFu, 0, Walker(0.5f, 2.0f));
    const CrowdHandle b = scene->crowd.CreateAgent(Vector3f(9, 0, 1.5f), 0xFFFFFFFFu, 0, Walker(0.5f, 2.0f, 60));
    ASSERT_TRUE(scene->crowd.SetAgentDestination(a, Vector3f(12, 0, 14)));
    ASSERT_TRUE(scene->crowd.SetAgentDestination(b, Vector3f(12, 0, 14)));
    bool waited = false;
    uint8_t previousB = kAgentWalking;
    for (int step = 0; step < 60; ++step, previousB = scene->M(b).agentState)
    {
        scene->crowd.Update(1.0f / 30.0f);
        const uint8_t sa = scene->M(a).agentState, sb = scene->M(b).agentState;
        EXPECT_FALSE(sa == kAgentOnOffMeshLink && sb == kAgentOnOffMeshLink) << step;
        waited |= (sa == kAgentOnOffMeshLink && sb == kAgentArrivingAtOffMeshLink) ||
                  (sb == kAgentOnOffMeshLink && sa == kAgentArrivingAtOffMeshLink);
        // An agent that was already waiting at the start of the update stands.
        if (sb == kAgentArrivingAtOffMeshLink && previousB == kAgentArrivingAtOffMeshLink)
        {
            EXPECT_EQ(scene->M(b).desiredVelocity, Vector3f(0, 0, 0));
        }
    }
    EXPECT_TRUE(waited);

    // Whoever is on the link holds still while stopped.
    const CrowdHandle on = scene->M(a).agentState == kAgentOnOffMeshLink ? a : b;
    ASSERT_EQ(scene->M(on).agentState, kAgentOnOffMeshLink);
    const float elapsed = scene->crowd.GetOffMeshTraversal(on)->elapsed;
    const Vector3f at = scene->M(on).simulatedPosition;
    scene->M(on).flags |= kMemberStopped;
    for (int step = 0; step < 10; ++step)
        scene->crowd.Update(1.0f / 30.0f);
    EXPECT_EQ(scene->crowd.GetOffMeshTraversal(on)->elapsed, elapsed);
    EXPECT_EQ(scene->M(on).simulatedPosition, at);
    scene->M(on).flags = uint8_t(scene->M(on).flags & ~kMemberStopped);
    for (int step = 0; step < 200; ++step)
        scene->crowd.Update(1.0f / 30.0f);
    EXPECT_GT(scene->M(a).simulatedPosition.z, 10.5f);
    EXPECT_GT(scene->M(b).simulatedPosition.z, 10.5f);
}

TEST(CrowdUpdate, ALowerPriorityAgentIsPushedOutOfAHigherOne)
{
    // A larger priority byte is the more important agent.
    Scene scene(OpenGeometry());
    const CrowdHandle important = scene.crowd.CreateAgent(Vector3f(8, 0, 8), 0xFFFFFFFFu, 0, Walker(0.5f, 2.0f, 60));
    const CrowdHandle yielding = scene.crowd.CreateAgent(Vector3f(8.4f, 0, 8), 0xFFFFFFFFu, 0, Walker(0.5f, 2.0f, 40));
    const Vector3f before = scene.M(important).simulatedPosition;
    scene.crowd.Update(1.0f / 30.0f);
    EXPECT_EQ(scene.M(important).simulatedPosition, before);
    // Four iterations of 0.7 of the overlap: all but 0.3^4 of it is gone.
    EXPECT_GE(DistanceXZ(scene.M(yielding).simulatedPosition, before), 0.99f);
}

TEST(CrowdUpdate, SteersAroundAMovingBox)
{
    Scene scene(OpenGeometry());
    const CrowdHandle h = scene.crowd.CreateAgent(Vector3f(2, 0, 8), 0xFFFFFFFFu, 0, Walker(0.4f, 2.0f));
    ASSERT_TRUE(scene.crowd.SetAgentDestination(h, Vector3f(14, 0, 8)));
    const CrowdHandle box = scene.crowd.AddObstacle();
    const Vector3f ext(0.75f, 1, 0.75f);
    scene.crowd.SetObstacleBox(box, ext, Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1));
    // Crossing the path from the side, timed to meet the agent halfway.
    Vector3f boxPos(8, 1, 2);
    const Vector3f boxVel(0, 0, 1);
    float closest = 1e9f;
    for (int step = 0; step < 240; ++step)
    {
        scene.crowd.SetObstacleMotion(box, boxPos, boxVel);
        scene.crowd.Update(1.0f / 30.0f);
        boxPos = boxPos + boxVel * (1.0f / 30.0f);
        const Vector3f p = scene.M(h).simulatedPosition;
        // Distance from the agent's centre to the box footprint.
        const float dx = std::fmax(std::fabs(p.x - boxPos.x) - ext.x, 0.0f);
        const float dz = std::fmax(std::fabs(p.z - boxPos.z) - ext.z, 0.0f);
        closest = std::fmin(closest, std::sqrt(dx * dx + dz * dz));
    }
    EXPECT_GE(closest, 0.4f * 0.7f);
    EXPECT_LT(DistanceXZ(scene.M(h).simulatedPosition, Vector3f(14, 0, 8)), 1.0f);
}

TEST(CrowdUpdate, SameSceneWithOneOrFourWorkersGivesEqualPositions)
{
    std::vector<Vector3f> results[2];
    const int workers[2] = {1, 4};
    for (int run = 0; run < 2; ++run)
    {
        std::unique_ptr<Scene> scene(new Scene(OpenGeometry()));
        scene->crowd.m_JobWorkerCount = workers[run];
        std::vector<CrowdHandle> hs;
        uint32_t seed = 12345;
        auto next = [&]() {
            seed = seed * 1664525u + 1013904223u;
            return 1.0f + 14.0f * float(seed >> 8) / float(1u << 24);
        };
        for (int i = 0; i < 100; ++i)
        {
            hs.push_back(scene->crowd.CreateAgent(Vector3f(next(), 0, next()), 0xFFFFFFFFu, 0,
                                                  Walker(0.25f, 2.0f, uint8_t(40 + i % 3))));
            scene->crowd.SetAgentDestination(hs.back(), Vector3f(next(), 0, next()));
        }
        for (int step = 0; step < 40; ++step)
            scene->crowd.Update(1.0f / 30.0f);
        for (CrowdHandle h : hs)
            results[run].push_back(scene->M(h).simulatedPosition);
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (size_t i = 0; i < results[0].size(); ++i)
        EXPECT_EQ(results[0][i], results[1][i]) << i;
}
} // namespace crowdupdatetests

namespace crowdupdatetests
{
// Positions and sizes come from scene components and scripts: an obstacle with non-finite motion
// or a far-off one never enters the grid cells near the agents, and the walk goes on.
TEST(CrowdUpdate, NonFiniteAndFarObstaclesAreLeftOut)
{
    Scene scene(OpenGeometry());
    const CrowdHandle h = scene.crowd.CreateAgent(Vector3f(2, 0, 8), 0xFFFFFFFFu, 0, Walker(0.4f, 2.0f));
    ASSERT_TRUE(scene.crowd.SetAgentDestination(h, Vector3f(14, 0, 8)));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const CrowdHandle bad = scene.crowd.AddObstacle();
    scene.crowd.SetObstacleBox(bad, Vector3f(0.5f, 1, 0.5f), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1));
    scene.crowd.SetObstacleMotion(bad, Vector3f(nan, 0, 8), Vector3f(0, 0, inf));
    const CrowdHandle far = scene.crowd.AddObstacle();
    scene.crowd.SetObstacleBox(far, Vector3f(0.5f, 1, 0.5f), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1));
    scene.crowd.SetObstacleMotion(far, Vector3f(3e9f, 0, -3e9f), Vector3f(0, 0, 0));
    for (int step = 0; step < 60; ++step)
    {
        scene.crowd.Update(1.0f / 30.0f);
        const CrowdMember& a = scene.M(h);
        ASSERT_TRUE(std::isfinite(a.simulatedPosition.x) && std::isfinite(a.simulatedPosition.z)) << step;
        for (int i = 0; i < a.neighbourCount; ++i)
            EXPECT_NE(a.neighbours[i].handle, bad);
        // The infinite velocity does not size the cells: they stay near the agent's own sweep.
        EXPECT_GT(scene.crowd.GetNeighbourGrid().GetInverseCellSizeZ(), 0.1f) << step;
    }
    EXPECT_GT(scene.M(h).simulatedPosition.x, 4.0f);
}
} // namespace crowdupdatetests
