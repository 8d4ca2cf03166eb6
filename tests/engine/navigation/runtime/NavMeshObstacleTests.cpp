// The obstacle component: fields and clamps, the scaled shape, sizing without a renderer, the
// velocity message and the moving / stationary state with its version count.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "engine/navigation/components/NavMeshAgent.h"
#include "engine/navigation/components/NavMeshObstacle.h"
#include "engine/navigation/crowd/CrowdSimulation.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"
#include "tests/engine/navigation/runtime/NavRuntimeTestSupport.h"

TEST(NavMeshObstacle, DefaultsClampsAndScaledShapes)
{
    namespace s = navruntimetestsupport;
    s::SetPlayMode(true);
    GameObject* go = s::MakeObject("obstacle", Vector3f(0, 0, 0));
    NavMeshObstacle* o = s::Add<NavMeshObstacle>(*go);
    EXPECT_EQ(NavMeshObstacle::kBox, o->m_Shape);
    EXPECT_EQ(Vector3f(0.5f, 1.0f, 0.5f), o->m_Extents);
    EXPECT_FLOAT_EQ(0.1f, o->m_MoveThreshold);
    EXPECT_FLOAT_EQ(0.5f, o->m_TimeToStationary);
    EXPECT_FALSE(o->m_Carve);
    EXPECT_TRUE(o->m_CarveOnlyStationary);
    EXPECT_EQ(8u, o->GetChangeFlags());

    o->m_Shape = 5;
    o->m_Extents = Vector3f(0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN());
    o->m_MoveThreshold = -2.0f;
    o->CheckConsistency();
    EXPECT_EQ(NavMeshObstacle::kCapsule, o->m_Shape);
    EXPECT_EQ(Vector3f(0.00001f, 0.00001f, 0.00001f), o->m_Extents);
    EXPECT_FLOAT_EQ(0.0f, o->m_MoveThreshold);

    // A capsule takes the larger ground scale for its radius; z of the extents is unused.
    o->m_Extents = Vector3f(0.5f, 2.0f, 0.9f);
    go->GetTransform().SetLocalScale(Vector3f(2, 1, 3));
    EXPECT_EQ(Vector3f(1.5f, 2.0f, 1.5f), o->ComputeScaledExtents());
    o->m_Shape = NavMeshObstacle::kBox;
    const Vector3f box = o->ComputeScaledExtents();
    EXPECT_FLOAT_EQ(1.0f, box.x);
    EXPECT_FLOAT_EQ(2.0f, box.y);
    EXPECT_FLOAT_EQ(2.7f, box.z);

    // Without a renderer the defaults of the shape, and a refresh.
    o->ResetToRendererBounds();
    EXPECT_EQ(Vector3f(0.5f, 0.5f, 0.5f), o->m_Extents);
    o->m_Shape = NavMeshObstacle::kCapsule;
    o->ResetToRendererBounds();
    EXPECT_EQ(Vector3f(0.5f, 1.0f, 0.5f), o->m_Extents);
    s::ClearLogged();
    o->m_Shape = 3;
    o->m_Extents = Vector3f(1, 1, 1);
    o->ResetToRendererBounds();
    EXPECT_EQ(1, s::CountLogged("Unknown NavMeshObstacle shape"));
    EXPECT_EQ(Vector3f(1, 1, 1), o->m_Extents);

    // The velocity that physics sends reaches the crowd obstacle; the game object tracks the
    // message for it.
    EXPECT_NE(0u, go->GetSupportedMessages() & (1u << Messages::kOnDidVelocityChange.messageID));
    EXPECT_TRUE(go->WillHandleMessage(Messages::kOnDidVelocityChange));
    o->m_Shape = NavMeshObstacle::kBox;
    Vector3f velocity(1, 0, 2);
    MessageData data;
    data.type = Messages::kOnDidVelocityChange.parameterType;
    data.pointer = &velocity;
    go->SendMessage(Messages::kOnDidVelocityChange, data);
    EXPECT_EQ(Vector3f(1, 0, 2), o->GetVelocity());
    NavMeshManager& m = GetNavMeshManager();
    m.UpdateObstaclesStep(0.02f);
    ASSERT_EQ(1u, m.GetObstacles().size());
    const CrowdObstacle* co = m.GetCrowdSystem()->ObstacleFromHandle(m.GetObstacles()[0].crowdHandle);
    ASSERT_NE(nullptr, co);
    EXPECT_EQ(Vector3f(1, 0, 2), co->velocity);
    s::Destroy(go);
}

TEST(NavMeshObstacle, MovingAndStationaryStatesCountVersions)
{
    namespace s = navruntimetestsupport;
    GameObject* go = s::MakeObject("obstacle", Vector3f(0, 0, 0));
    NavMeshObstacle* o = s::Add<NavMeshObstacle>(*go);
    Transform& t = go->GetTransform();
    o->UpdateMovementState(0.1f); // the forced refresh
    EXPECT_EQ(1u, o->GetVersion());
    EXPECT_EQ(0u, o->GetMoving());

    t.SetPosition(Vector3f(0.5f, 0, 0));
    o->MarkTransformChanged();
    o->UpdateMovementState(0.1f);
    EXPECT_EQ(1u, o->GetMoving());
    EXPECT_EQ(2u, o->GetVersion());
    // Standing still: stationary in the first frame whose time exceeds 0.5 s (0.625 s here).
    int frames = 0;
    while (o->GetMoving() == 1 && frames < 20)
    {
        o->MarkTransformChanged();
        o->UpdateMovementState(0.125f);
        ++frames;
    }
    EXPECT_EQ(5, frames);
    EXPECT_EQ(3u, o->GetVersion());

    // Rotating in place: 0.2 rad counts for threshold 0.1 with unit scale and extents of length 1,
    // 0.05 rad does not.
    o->m_Extents = Vector3f(0.6f, 0.8f, 0.00001f);
    o->RecordTransformState();
    t.SetRotation(Quaternionf(0, std::sin(0.025f), 0, std::cos(0.025f)));
    o->MarkTransformChanged();
    EXPECT_FALSE(o->MovedBeyond(0.1f));
    t.SetRotation(Quaternionf(0, std::sin(0.1f), 0, std::cos(0.1f)));
    EXPECT_TRUE(o->MovedBeyond(0.1f));

    // Without carve-only-stationary the obstacle never counts as moving.
    o->m_CarveOnlyStationary = false;
    t.SetPosition(Vector3f(5, 0, 0));
    o->MarkTransformChanged();
    const uint32_t before = o->GetVersion();
    o->UpdateMovementState(0.1f);
    EXPECT_EQ(0u, o->GetMoving());
    EXPECT_EQ(before + 1, o->GetVersion());
    s::Destroy(go);
}

// A non-carving obstacle whose object is scaled by values that are no numbers stands beside an
// agent's way: the shape it hands the crowd stays numbers, and the agent, which avoids it, stays
// a finite point and reaches its destination.
TEST(NavMeshObstacle, AHostileScaleKeepsTheCrowdShapeAndTheWalkerFinite)
{
    namespace s = navruntimetestsupport;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vector3f scales[] = {Vector3f(nan, 1, 1), Vector3f(1, nan, 1), Vector3f(1, 1, nan),
                               Vector3f(nan, nan, nan)};
    s::SetPlayMode(true);
    NavMeshData* data = s::MakeFloorData(0, 0, 8, 8);
    NavMeshManager& m = GetNavMeshManager();
    m.AddDataInstance(74, data);
    for (int shape : {int(NavMeshObstacle::kBox), int(NavMeshObstacle::kCapsule)})
        for (const Vector3f& scale : scales)
        {
            SCOPED_TRACE(testing::Message() << shape << ": " << scale.x << " " << scale.y << " " << scale.z);
            GameObject* crate = s::MakeObject("crate", Vector3f(4, 0.5f, 4.8f));
            NavMeshObstacle* o = s::Add<NavMeshObstacle>(*crate);
            o->m_Shape = shape;
            crate->GetTransform().SetLocalScale(scale);
            const Vector3f e = o->ComputeScaledExtents();
            EXPECT_FALSE(std::isnan(e.x) || std::isnan(e.y) || std::isnan(e.z)) << e.x << " " << e.y << " " << e.z;
            GameObject* walker = s::MakeObject("walker", Vector3f(1, 0, 4));
            NavMeshAgent* agent = s::Add<NavMeshAgent>(*walker);
            ASSERT_NE(0u, agent->GetCrowdHandle());
            CrowdSimulation& crowd = *m.GetCrowdSystem();
            ASSERT_TRUE(crowd.SetAgentDestination(agent->GetCrowdHandle(), Vector3f(7, 0, 4)));
            for (int step = 0; step < 60; ++step)
            {
                m.UpdateObstaclesStep(0.1f);
                m.UpdateCrowdStep(0.1f);
            }
            const Vector3f q = crowd.AgentFromHandle(agent->GetCrowdHandle())->simulatedPosition;
            EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)) << q.x << " " << q.z;
            EXPECT_LT(Magnitude(q - Vector3f(7, q.y, 4)), 0.6f) << q.x << " " << q.z;
            s::Destroy(walker);
            s::Destroy(crate);
        }
    m.RemoveDataInstance(74);
    s::DestroyData(data);
}
