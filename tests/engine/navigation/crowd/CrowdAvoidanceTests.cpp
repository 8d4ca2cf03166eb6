// The avoidance solver on hand-placed circles, walls, boxes and capsules (pattern sizes, early
// outs, wall push and back side, overlaps, capacity), and the per-agent pass on a baked floor
// (neighbour weights, agents above the head).
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include "engine/navigation/crowd/AvoidanceSolver.h"
#include "tests/engine/navigation/crowd/CrowdTestSupport.h"

namespace crowdavoidancetests
{
using namespace crowdtestsupport;

AvoidanceQualityParams Quality(uint8_t divisions, uint8_t rings, uint8_t depth)
{
    return AvoidanceQualityParams{0.7f, 0.2f, 0.1f, 2.0f, divisions, rings, depth};
}

std::unique_ptr<AvoidanceSolver> Solver(float radius = 0.5f, float height = 2.0f)
{
    std::unique_ptr<AvoidanceSolver> s(new AvoidanceSolver());
    s->Reset(Vector3f(0, 0, 0), Quaternionf::identity(), radius, height);
    return s;
}

TEST(AvoidanceSolver, EarlyOutsAndDepthZero)
{
    std::unique_ptr<AvoidanceSolver> s = Solver();
    Vector3f out;
    const Vector3f desired(1, 0, 0);
    EXPECT_EQ(s->ChooseVelocity(out, Vector3f(0, 0, 0), desired, Quality(7, 3, 3), 1.0f, 2.0f), 0);
    EXPECT_EQ(out, desired);  // nothing to avoid

    s->AddMovingCircle(Vector3f(3, 0, 0), Vector3f(0, 0, 0), 0.5f, 1.0f);
    EXPECT_EQ(s->ChooseVelocity(out, Vector3f(0, 0, 0), desired, Quality(7, 3, 3), 1.0f, 0.0f), 0);
    EXPECT_EQ(out, desired);  // no horizon
    EXPECT_EQ(s->ChooseVelocity(out, Vector3f(0, 0, 0), Vector3f(0, 0, 0), Quality(7, 3, 3), 0.0f, 2.0f), 0);
    EXPECT_EQ(out, Vector3f(0, 0, 0));  // no speed

    EXPECT_EQ(s->ChooseVelocity(out, Vector3f(0, 0, 0), desired, Quality(7, 3, 0), 1.0f, 2.0f), 0);
    EXPECT_NEAR(out.x, 0.7f, 1e-6f);
    EXPECT_NEAR(out.y, 0.0f, 1e-6f);
    EXPECT_NEAR(out.z, -0.04f, 1e-6f);
}

TEST(AvoidanceSolver, CandidateCountsPerQualityLevel)
{
    struct Case { AvoidanceQualityParams q; int maxCount; };
    const Case cases[] = {{Quality(5, 2, 1), 11}, {Quality(5, 2, 2), 22}, {Quality(7, 2, 3), 45},
                          {Quality(7, 3, 3), 66}, {Quality(50, 9, 1), 22}};
    for (const Case& c : cases)
    {
        std::unique_ptr<AvoidanceSolver> s = Solver();
        s->AddMovingCircle(Vector3f(20, 0, 20), Vector3f(0, 0, 0), 0.5f, 1.0f);
        Vector3f out;
        const int n = s->ChooseVelocity(out, Vector3f(0, 0, 0), Vector3f(2, 0, 0), c.q, 2.0f, 2.0f);
        EXPECT_LE(n, c.maxCount);
        // Only candidates past the desired speed are left out: most of each pass is scored.
        EXPECT_GE(n, c.maxCount * 2 / 3);
        EXPECT_LE(Magnitude(out), 2.001f);
    }
}

TEST(AvoidanceSolver, SteersAroundAHeadOnCircleAndScoresOverlaps)
{
    std::unique_ptr<AvoidanceSolver> s = Solver();
    s->AddMovingCircle(Vector3f(2, 0, 0), Vector3f(0, 0, 0), 0.5f, 1.0f);
    Vector3f out;
    ASSERT_GT(s->ChooseVelocity(out, Vector3f(1, 0, 0), Vector3f(1, 0, 0), Quality(7, 3, 3), 1.0f, 2.0f), 0);
    // Straight on would touch within 1 s; the choice turns or slows down, and scores better.
    EXPECT_GT(Magnitude(out - Vector3f(1, 0, 0)), 0.2f);
    EXPECT_LT(s->ScoreCandidate(Vector2f(out.x, out.z), Vector2f(1, 0), Vector2f(1, 0)),
              s->ScoreCandidate(Vector2f(1, 0), Vector2f(1, 0), Vector2f(1, 0)));

    // Overlapping circles count as near-immediate impacts, worse the deeper the overlap.
    std::unique_ptr<AvoidanceSolver> shallow = Solver();
    shallow->AddMovingCircle(Vector3f(0.9f, 0, 0), Vector3f(0, 0, 0), 0.5f, 1.0f);
    std::unique_ptr<AvoidanceSolver> deep = Solver();
    deep->AddMovingCircle(Vector3f(0.2f, 0, 0), Vector3f(0, 0, 0), 0.5f, 1.0f);
    Vector3f ignored;
    shallow->ChooseVelocity(ignored, Vector3f(0, 0, 0), Vector3f(1, 0, 0), Quality(7, 3, 1), 1.0f, 2.0f);
    deep->ChooseVelocity(ignored, Vector3f(0, 0, 0), Vector3f(1, 0, 0), Quality(7, 3, 1), 1.0f, 2.0f);
    const Vector2f away(-1, 0);
    EXPECT_GT(shallow->ScoreCandidate(away, Vector2f(0, 0), Vector2f(1, 0)),
              deep->ScoreCandidate(away, Vector2f(0, 0), Vector2f(1, 0)) - 1e-6f);
    const float timePart = 2.0f * 1.0f / (2.0f / 2.0f + 0.1f);
    // Moving away still scores an impact at t0' = -2 t0 / t1 (better than the horizon term).
    EXPECT_GT(deep->ScoreCandidate(away, Vector2f(0, 0), Vector2f(1, 0)) - 0.2f * 2.0f, timePart);
}

TEST(AvoidanceSolver, WallsPushSkipAndStopCandidates)
{
    std::unique_ptr<AvoidanceSolver> s = Solver();
    s->AddWall(Vector3f(-1, 0, 1), Vector3f(1, 0, 1));   // in front
    s->AddWall(Vector3f(1, 0, 2), Vector3f(-1, 0, 2));   // agent on its back side: skipped
    s->AddWall(Vector3f(-1, 0, 0.01f), Vector3f(1, 0, 0.01f));  // touching: pushed to 0.025
    ASSERT_EQ(s->GetWallCount(), 2);
    EXPECT_EQ(s->GetWall(0).start, Vector2f(-1, 1));
    EXPECT_NEAR(s->GetWall(1).start.y, 0.025f, 1e-6f);
    EXPECT_NEAR(s->GetWall(1).end.y, 0.025f, 1e-6f);
    EXPECT_EQ(s->GetWall(1).timeScale, 0.5f);

    // A single wall 0.4 ahead across the desired direction (walls count at half urgency, so
    // this is 0.8 s of the 2 s horizon): the solver turns along it or slows.
    std::unique_ptr<AvoidanceSolver> w = Solver();
    w->AddWall(Vector3f(0.4f, 0, 5), Vector3f(0.4f, 0, -5));
    ASSERT_EQ(w->GetWallCount(), 1);
    Vector3f out;
    ASSERT_GT(w->ChooseVelocity(out, Vector3f(0, 0, 0), Vector3f(1, 0, 0), Quality(7, 3, 3), 1.0f, 2.0f), 0);
    EXPECT_LT(out.x, 0.9f);
}

TEST(AvoidanceSolver, BoxAndCapsuleObstacles)
{
    std::unique_ptr<AvoidanceSolver> s = Solver(0.5f, 2.0f);
    // A box straight ahead, taller than the agent: only its west face looks at the agent.
    s->AddBoxObstacle(Vector3f(3, 1.5f, 0), Vector3f(0.5f, 1.5f, 0.5f), Vector3f(1, 0, 0), Vector3f(0, 1, 0),
                      Vector3f(0, 0, 1), Vector3f(0, 0, 0));
    ASSERT_EQ(s->GetSegmentCount(), 1);
    ASSERT_EQ(s->GetCircleCount(), 2);
    EXPECT_EQ(s->GetSegment(0).halfWidth, 0.5f);
    EXPECT_FLOAT_EQ(s->GetSegment(0).start.x, 2.5f);
    EXPECT_FLOAT_EQ(s->GetSegment(0).end.x, 2.5f);
    EXPECT_EQ(s->GetCircle(0).radius, 0.5f);
    // Entirely above the agent's head: nothing.
    s->AddBoxObstacle(Vector3f(3, 5, 0), Vector3f(0.5f, 1, 0.5f), Vector3f(1, 0, 0), Vector3f(0, 1, 0),
                      Vector3f(0, 0, 1), Vector3f(0, 0, 0));
    EXPECT_EQ(s->GetSegmentCount(), 1);

    // An upright capsule: two circles and one thick segment, widened by the agent radius.
    std::unique_ptr<AvoidanceSolver> c = Solver(0.5f, 2.0f);
    c->AddCapsuleObstacle(Vector3f(3, 1, 0), Vector3f(0.5f, 1, 0.5f), Vector3f(0, 1, 0), Vector3f(-1, 0, 0));
    ASSERT_EQ(c->GetCircleCount(), 2);
    ASSERT_EQ(c->GetSegmentCount(), 1);
    EXPECT_FLOAT_EQ(c->GetCircle(0).radius, 1.0f);
    EXPECT_EQ(c->GetCircle(0).velocity, Vector2f(-1, 0));
    EXPECT_FLOAT_EQ(c->GetSegment(0).halfWidth, 1.0f);
    Vector3f out;
    ASSERT_GT(c->ChooseVelocity(out, Vector3f(1, 0, 0), Vector3f(1, 0, 0), Quality(7, 3, 3), 1.0f, 2.0f), 0);
    // Steered off the line of the approaching capsule.
    EXPECT_GT(Magnitude(out - Vector3f(1, 0, 0)), 0.2f);
    EXPECT_LT(c->ScoreCandidate(Vector2f(out.x, out.z), Vector2f(1, 0), Vector2f(1, 0)),
              c->ScoreCandidate(Vector2f(1, 0), Vector2f(1, 0), Vector2f(1, 0)));
}

TEST(AvoidanceSolver, CapacityDropsThe105th)
{
    std::unique_ptr<AvoidanceSolver> s = Solver();
    for (int i = 0; i < 110; ++i)
    {
        s->AddMovingCircle(Vector3f(float(i), 0, 5), Vector3f(0, 0, 0), 0.1f, 1.0f);
        s->AddWall(Vector3f(-1, 0, 3 + float(i)), Vector3f(1, 0, 3 + float(i)));
    }
    EXPECT_EQ(s->GetCircleCount(), 104);
    EXPECT_EQ(s->GetWallCount(), 104);
    for (int i = 0; i < 60; ++i)
        s->AddCapsuleObstacle(Vector3f(float(i), 1, -5), Vector3f(0.2f, 1, 0.2f), Vector3f(1, 0, 0), Vector3f(0, 0, 0));
    EXPECT_EQ(s->GetCircleCount(), 104);
    EXPECT_EQ(s->GetSegmentCount(), 60);
}

// Avoidance on agents: two facing agents weight each other by priority; an agent far above the
// other's head is not avoided.
TEST(CrowdAvoidance, NeighbourWeightsFollowPriorityAndHeight)
{
    BakedFloor floor(false);
    MemberSettings s = Agent(0.4f, kMemberObstacleAvoidance);
    s.avoidanceQuality = 4;
    s.priority = 50;
    const CrowdHandle a = floor.crowd.CreateAgent(Vector3f(6, 0, 8), 0xFFFFFFFFu, 0, s);
    s.priority = 60;
    const CrowdHandle b = floor.crowd.CreateAgent(Vector3f(8, 0, 8), 0xFFFFFFFFu, 0, s);
    CrowdMember& ma = *floor.crowd.AgentFromHandle(a);
    CrowdMember& mb = *floor.crowd.AgentFromHandle(b);
    ma.desiredVelocity = ma.velocity = Vector3f(1, 0, 0);
    mb.desiredVelocity = mb.velocity = Vector3f(-1, 0, 0);
    ma.desiredSpeed = mb.desiredSpeed = 1.0f;
    floor.crowd.BuildNeighbourGrid();
    floor.crowd.CollectNeighboursRange(0, 2, *floor.crowd.GetWorkerQuery(0));
    ASSERT_EQ(ma.neighbourCount, 1);
    ASSERT_EQ(mb.neighbourCount, 0);  // a's priority byte is lower: b ignores it
    std::unique_ptr<AvoidanceSolver> solver(new AvoidanceSolver());
    floor.crowd.AvoidAgent(ma, *solver);
    ASSERT_EQ(solver->GetCircleCount(), 1);
    EXPECT_EQ(solver->GetCircle(0).weight, 1.0f);  // b does not list a
    EXPECT_FLOAT_EQ(solver->GetCircle(0).radius, 0.8f);
    EXPECT_GT(std::fabs(ma.newVelocity.z), 0.1f);
    floor.crowd.AvoidAgent(mb, *solver);
    EXPECT_EQ(mb.newVelocity, mb.desiredVelocity);  // nothing to avoid

    // Equal priorities see each other: each takes half of the avoidance.
    mb.params.priority = 50;
    floor.crowd.CollectNeighboursRange(0, 2, *floor.crowd.GetWorkerQuery(0));
    ASSERT_EQ(mb.neighbourCount, 1);
    floor.crowd.AvoidAgent(ma, *solver);
    EXPECT_EQ(solver->GetCircle(0).weight, 0.5f);
    // Both listed, b now less important: a holds its way (weight 0), b avoids fully.
    mb.params.priority = 40;
    floor.crowd.AvoidAgent(ma, *solver);
    ASSERT_EQ(solver->GetCircleCount(), 1);
    EXPECT_EQ(solver->GetCircle(0).weight, 0.0f);
    floor.crowd.AvoidAgent(mb, *solver);
    ASSERT_EQ(solver->GetCircleCount(), 1);
    EXPECT_EQ(solver->GetCircle(0).weight, 1.0f);

    // Lifted above a's head (same surface orientation): not avoided.
    mb.simulatedPosition.y += 3.0f;
    floor.crowd.AvoidAgent(ma, *solver);
    EXPECT_EQ(solver->GetCircleCount(), 0);
    EXPECT_EQ(ma.newVelocity, ma.desiredVelocity);
    // Without avoidance the desired velocity passes through.
    ma.params.updateFlags = 0;
    ma.desiredVelocity = Vector3f(0, 0, 2);
    floor.crowd.AvoidAgent(ma, *solver);
    EXPECT_EQ(ma.newVelocity, Vector3f(0, 0, 2));
}
} // namespace crowdavoidancetests
