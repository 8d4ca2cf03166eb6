#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/BehaviourManager.h"
#include "engine/physics/ConstantForce.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsQuery.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace physicsquerytests
{
namespace s = physicstestsupport;
const uint32_t kAll = 0xFFFFFFFFu;

class PhysicsQueryTest : public ::testing::Test
{
protected:
    void SetUp() override { s::ClearLogged(); }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
    }
    BoxCollider* Box(const char* name, const Vector3f& at, const Vector3f& size = Vector3f(1, 1, 1))
    {
        GameObject* go = s::MakeObject(name, at);
        made.push_back(go);
        BoxCollider* box = s::Add<BoxCollider>(*go);
        box->SetSize(size);
        return box;
    }
    // A static ground whose top face lies at y = 0.
    BoxCollider* Ground() { return Box("Ground", Vector3f(0.0f, -0.5f, 0.0f), Vector3f(100.0f, 1.0f, 100.0f)); }
    PhysicsQuery& Q() { return *GetPhysicsQuery(); }
    std::vector<GameObject*> made;
};

TEST_F(PhysicsQueryTest, ARayFromAboveHitsTheGroundAtTheExpectedPointAndNormal)
{
    BoxCollider* ground = Ground();
    RaycastHit hit;
    ASSERT_TRUE(Q().Raycast({Vector3f(1.0f, 10.0f, 2.0f), Vector3f(0.0f, -1.0f, 0.0f)}, hit, 100.0f, kAll, 0));
    EXPECT_EQ(hit.collider, ground);
    EXPECT_NEAR(hit.point.x, 1.0f, 1e-4f);
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-4f);
    EXPECT_NEAR(hit.point.z, 2.0f, 1e-4f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
    EXPECT_NEAR(hit.distance, 10.0f, 1e-4f);
    EXPECT_EQ(hit.faceIndex, -1);
    // Too short, masked out or pointing away: no hit.
    EXPECT_FALSE(Q().Raycast({Vector3f(1.0f, 10.0f, 2.0f), Vector3f(0.0f, -1.0f, 0.0f)}, hit, 5.0f, kAll, 0));
    EXPECT_FALSE(Q().Raycast({Vector3f(1.0f, 10.0f, 2.0f), Vector3f(0.0f, -1.0f, 0.0f)}, hit, 100.0f, ~1u, 0));
    EXPECT_FALSE(Q().RaycastTest({Vector3f(1.0f, 10.0f, 2.0f), Vector3f(0.0f, 1.0f, 0.0f)}, 100.0f, kAll, 0));
    EXPECT_TRUE(Q().RaycastTest({Vector3f(1.0f, 10.0f, 2.0f), Vector3f(0.0f, -1.0f, 0.0f)},
                                std::numeric_limits<float>::infinity(), kAll, 0));
    // The interface other modules use answers the same, and the hit's object.
    IRaycast* raycast = GetIRaycast();
    if (raycast != nullptr)
    {
        const float origin[3] = {1.0f, 10.0f, 2.0f}, down[3] = {0.0f, -1.0f, 0.0f};
        RaycastHit viaInterface;
        ASSERT_TRUE(raycast->Raycast(origin, down, kAll, 0, viaInterface, 100.0f));
        EXPECT_EQ(raycast->GetHitGameObject(viaInterface), &ground->GetGameObject());
    }
}

TEST_F(PhysicsQueryTest, AllAndNonAllocatingRaysAndTheRuleForRaysStartingInside)
{
    // Five boxes in a row along x.
    for (int i = 0; i < 5; ++i)
        Box("Row", Vector3f(2.0f + 2.0f * float(i), 0.0f, 0.0f));
    const PhysicsRay ray{Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f)};
    EXPECT_EQ(Q().RaycastAll(ray, 100.0f, kAll, 0).size(), 5u);

    RaycastHit hits[4];
    hits[2].distance = -7.0f;
    EXPECT_EQ(Q().RaycastNonAlloc(ray, hits, 2, 100.0f, kAll, 0), 2);
    EXPECT_EQ(hits[2].distance, -7.0f) << "slots past the count are not written";
    EXPECT_EQ(Q().RaycastNonAlloc(ray, hits, 0, 100.0f, kAll, 0), 0);

    // Starting inside the first box: it is not reported (distance 0 is dropped).
    RaycastHit hit;
    ASSERT_TRUE(Q().Raycast({Vector3f(2.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f)}, hit, 100.0f, kAll, 0));
    EXPECT_NEAR(hit.point.x, 3.5f, 1e-4f);
    EXPECT_EQ(Q().RaycastAll({Vector3f(2.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f)}, 100.0f, kAll, 0).size(), 4u);
}

TEST_F(PhysicsQueryTest, TriggersFollowTheInteractionValueAndTheGlobalSettingAtQueryTime)
{
    BoxCollider* trigger = Box("Trigger", Vector3f(0.0f, 5.0f, 0.0f));
    trigger->SetIsTrigger(true);
    Ground();
    PhysicsManager& manager = GetPhysicsManager();
    const bool saved = manager.GetQueriesHitTriggers();
    const PhysicsRay down{Vector3f(0.0f, 10.0f, 0.0f), Vector3f(0.0f, -1.0f, 0.0f)};
    RaycastHit hit;
    struct Case
    {
        bool global;
        int interaction;
        bool hitsTrigger;
    } cases[] = {{true, 0, true}, {false, 0, false}, {true, 1, false}, {false, 2, true}};
    for (const Case& c : cases)
    {
        manager.SetQueriesHitTriggers(c.global);
        ASSERT_TRUE(Q().Raycast(down, hit, 100.0f, kAll, c.interaction));
        EXPECT_EQ(hit.collider == trigger, c.hitsTrigger) << c.global << " " << c.interaction;
    }
    manager.SetQueriesHitTriggers(saved);
}

TEST_F(PhysicsQueryTest, OverlapsAndChecks)
{
    BoxCollider* a = Box("A", Vector3f(0.0f, 0.0f, 0.0f));
    Box("B", Vector3f(3.0f, 0.0f, 0.0f));
    Box("Far", Vector3f(50.0f, 0.0f, 0.0f));
    EXPECT_EQ(Q().OverlapSphere(Vector3f(0.0f, 0.0f, 0.0f), 0.1f, kAll, 0).size(), 1u);
    EXPECT_EQ(Q().OverlapSphere(Vector3f(1.5f, 0.0f, 0.0f), 1.1f, kAll, 0).size(), 2u);
    // An infinite radius stands for the largest sphere the kit takes: everything.
    EXPECT_EQ(Q().OverlapSphere(Vector3f(0.0f, 0.0f, 0.0f), std::numeric_limits<float>::infinity(), kAll, 0).size(), 3u);
    Collider* out[1] = {nullptr};
    EXPECT_EQ(Q().OverlapSphereNonAlloc(Vector3f(1.5f, 0.0f, 0.0f), 1.1f, out, 1, kAll, 0), 1);
    EXPECT_EQ(Q().OverlapBox(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.6f, 0.6f, 0.6f), Quaternionf(0, 0, 0, 1), kAll, 0)[0],
              a);
    EXPECT_EQ(Q().OverlapCapsule(Vector3f(-1.0f, 2.0f, 0.0f), Vector3f(4.0f, 2.0f, 0.0f), 1.6f, kAll, 0).size(), 2u);
    // B's top face lies at y = 0.5.
    EXPECT_TRUE(Q().CheckSphere(Vector3f(3.0f, 0.7f, 0.0f), 0.3f, kAll, 0));
    EXPECT_FALSE(Q().CheckSphere(Vector3f(3.0f, 0.9f, 0.0f), 0.3f, kAll, 0));
    EXPECT_FALSE(Q().CheckSphere(Vector3f(3.0f, 0.7f, 0.0f), 0.3f, 0u, 0));
    EXPECT_TRUE(Q().CheckCapsule(Vector3f(3.0f, 2.0f, 0.0f), Vector3f(3.0f, 5.0f, 0.0f), 1.6f, kAll, 0));
    EXPECT_TRUE(Q().CheckBox(Vector3f(1.5f, 0.0f, 0.0f), Vector3f(1.05f, 0.1f, 0.1f), Quaternionf(0, 0, 0, 1), kAll, 0));
}

TEST_F(PhysicsQueryTest, CapsulePoseTurnsTheXAxisOntoTheSegmentAndCoincidentEndsTakeAHalfTurn)
{
    struct Case
    {
        Vector3f p0, p1;
        Vector3f axis; // where the capsule's x axis points
    } cases[] = {
        {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(1, 0, 0)},
        {Vector3f(0, 0, 0), Vector3f(0, 3, 0), Vector3f(0, 1, 0)},
        {Vector3f(1, 1, 1), Vector3f(1, 1, -1), Vector3f(0, 0, -1)},
        {Vector3f(0, 0, 0), Vector3f(-2, 0, 0), Vector3f(-1, 0, 0)},
    };
    for (const Case& c : cases)
    {
        const physx::PxTransform pose = PhysicsQuery::CapsulePose(c.p0, c.p1);
        const physx::PxVec3 x = pose.q.rotate(physx::PxVec3(1, 0, 0));
        EXPECT_NEAR(x.x, c.axis.x, 1e-5f);
        EXPECT_NEAR(x.y, c.axis.y, 1e-5f);
        EXPECT_NEAR(x.z, c.axis.z, 1e-5f);
    }
    const physx::PxTransform same = PhysicsQuery::CapsulePose(Vector3f(1, 2, 3), Vector3f(1, 2, 3));
    EXPECT_EQ(same.q.z, 1.0f);
    EXPECT_EQ(same.q.w, 0.0f);
}

TEST_F(PhysicsQueryTest, CastsReportTheFirstContactAndAllCastsReportShapesTheyStartInside)
{
    Ground();
    BoxCollider* start = Box("Start", Vector3f(0.0f, 3.0f, 0.0f));
    RaycastHit hit;
    // A sphere-ended capsule lying along x at height 3, radius 0.25, swept down: the start box
    // is skipped (it starts inside), the ground is hit when the capsule's bottom reaches y = 0.
    ASSERT_TRUE(Q().CapsuleCast(Vector3f(-0.2f, 3.0f, 0.0f), Vector3f(0.2f, 3.0f, 0.0f), 0.25f, Vector3f(0.0f, -1.0f, 0.0f),
                                hit, 100.0f, kAll, 0));
    EXPECT_NE(hit.collider, start);
    EXPECT_NEAR(hit.distance, 2.75f, 2e-3f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
    const dynamic_array<RaycastHit>& all = Q().CapsuleCastAll(Vector3f(-0.2f, 3.0f, 0.0f), Vector3f(0.2f, 3.0f, 0.0f), 0.25f,
                                                              Vector3f(0.0f, -1.0f, 0.0f), 100.0f, kAll, 0);
    ASSERT_EQ(all.size(), 2u);
    bool sawStart = false;
    for (const RaycastHit& h : all)
        if (h.collider == start)
        {
            sawStart = true;
            EXPECT_EQ(h.distance, 0.0f);
            EXPECT_EQ(h.point.x, 0.0f);
            EXPECT_EQ(h.point.y, 0.0f);
            EXPECT_EQ(h.point.z, 0.0f);
        }
    EXPECT_TRUE(sawStart);
    // A box cast from the side stops at the start box's face.
    ASSERT_TRUE(Q().BoxCast(Vector3f(-5.0f, 3.0f, 0.0f), Vector3f(0.25f, 0.25f, 0.25f), Quaternionf(0, 0, 0, 1),
                            Vector3f(1.0f, 0.0f, 0.0f), hit, 100.0f, kAll, 0));
    EXPECT_EQ(hit.collider, start);
    EXPECT_NEAR(hit.distance, 4.25f, 2e-3f);
    RaycastHit two[2];
    EXPECT_EQ(Q().BoxCastNonAlloc(Vector3f(-5.0f, 3.0f, 0.0f), Vector3f(0.25f, 0.25f, 0.25f), Quaternionf(0, 0, 0, 1),
                                  Vector3f(1.0f, 0.0f, 0.0f), two, 2, 100.0f, kAll, 0),
              1);
}

TEST_F(PhysicsQueryTest, ABodySweepIgnoresItselfAndFindsWhatLiesAhead)
{
    Ground();
    GameObject* go = s::MakeObject("Mover", Vector3f(0.0f, 2.0f, 0.0f));
    made.push_back(go);
    s::Add<BoxCollider>(*go);
    Rigidbody* body = s::Add<Rigidbody>(*go);
    RaycastHit hit;
    ASSERT_TRUE(Q().SweepTest(body->GetActor(), Vector3f(0.0f, -1.0f, 0.0f), hit, 10.0f, kAll, 0));
    EXPECT_NEAR(hit.distance, 1.5f, 2e-3f);
    EXPECT_EQ(Q().SweepTestAll(body->GetActor(), Vector3f(0.0f, -1.0f, 0.0f), 10.0f, kAll, 0).size(), 1u);
    EXPECT_FALSE(Q().SweepTest(body->GetActor(), Vector3f(0.0f, 1.0f, 0.0f), hit, 10.0f, kAll, 0));
    EXPECT_FALSE(Q().SweepTest(nullptr, Vector3f(0.0f, -1.0f, 0.0f), hit, 10.0f, kAll, 0));
}

TEST_F(PhysicsQueryTest, ClosestPointAndPenetration)
{
    BoxCollider* box = Box("Box", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(2.0f, 2.0f, 2.0f));
    const Transform& t = box->GetGameObject().GetTransform();
    // Outside: the nearest surface point; inside: the point itself.
    const Vector3f outside = Q().ClosestPoint(Vector3f(5.0f, 0.5f, 0.0f), *box, t.GetPosition(), t.GetRotation());
    EXPECT_NEAR(outside.x, 1.0f, 1e-3f);
    EXPECT_NEAR(outside.y, 0.5f, 1e-3f);
    const Vector3f inside = Q().ClosestPoint(Vector3f(0.2f, 0.3f, 0.0f), *box, t.GetPosition(), t.GetRotation());
    EXPECT_EQ(inside.x, 0.2f);
    EXPECT_EQ(inside.y, 0.3f);
    // Posed elsewhere: the query uses the given position, not the transform's.
    const Vector3f moved = Q().ClosestPoint(Vector3f(15.0f, 0.0f, 0.0f), *box, Vector3f(10.0f, 0.0f, 0.0f), t.GetRotation());
    EXPECT_NEAR(moved.x, 11.0f, 1e-3f);

    SphereCollider* sphere = s::Add<SphereCollider>(*s::MakeObject("Ball", Vector3f(1.2f, 0.0f, 0.0f)));
    made.push_back(&sphere->GetGameObject());
    Vector3f direction;
    float distance = 0.0f;
    // The sphere (radius 0.5 at x 1.2) sinks 0.3 into the box's face at x 1.
    ASSERT_TRUE(Q().ComputePenetration(*sphere, Vector3f(1.2f, 0.0f, 0.0f), Quaternionf(0, 0, 0, 1), *box,
                                       Vector3f(0.0f, 0.0f, 0.0f), Quaternionf(0, 0, 0, 1), direction, distance));
    EXPECT_NEAR(direction.x, 1.0f, 1e-3f);
    EXPECT_NEAR(distance, 0.3f, 1e-3f);
    EXPECT_FALSE(Q().ComputePenetration(*sphere, Vector3f(3.0f, 0.0f, 0.0f), Quaternionf(0, 0, 0, 1), *box,
                                        Vector3f(0.0f, 0.0f, 0.0f), Quaternionf(0, 0, 0, 1), direction, distance));
}

// The broad-phase tree is rebuilt before a query once many colliders were added: every
// collider stays findable across the rebuilds, removed ones are gone, and later additions
// (before and after the next rebuild) are found too.
TEST_F(PhysicsQueryTest, CollidersAddedAndRemovedInBatchesAreFoundExactlyAcrossTreeRebuilds)
{
    std::vector<BoxCollider*> grid(200, nullptr);
    const auto cell = [](int i) { return Vector3f(float(i % 20) * 2.0f, 0.0f, float(i / 20) * 2.0f); };
    const auto expectFound = [&](const char* when) {
        for (int i = 0; i < int(grid.size()); ++i)
        {
            RaycastHit hit;
            const Vector3f at = cell(i);
            const bool found = Q().Raycast({Vector3f(at.x, 10.0f, at.z), Vector3f(0.0f, -1.0f, 0.0f)}, hit, 100.0f, kAll, 0);
            EXPECT_EQ(found, grid[size_t(i)] != nullptr) << when << ", cell " << i;
            if (found && grid[size_t(i)] != nullptr)
            {
                EXPECT_EQ(hit.collider, grid[size_t(i)]) << when << ", cell " << i;
            }
        }
    };
    for (int i = 0; i < 120; ++i)
        grid[size_t(i)] = Box("Cell", cell(i));
    expectFound("after the first batch");
    // A few more (too few for a rebuild), then a removal of every third, then a large batch.
    for (int i = 120; i < 130; ++i)
        grid[size_t(i)] = Box("Cell", cell(i));
    expectFound("after a small batch");
    for (int i = 0; i < 130; i += 3)
    {
        GameObject* go = &grid[size_t(i)]->GetGameObject();
        made.erase(std::find(made.begin(), made.end(), go));
        s::Destroy(go);
        grid[size_t(i)] = nullptr;
    }
    expectFound("after removals");
    for (int i = 130; i < 200; ++i)
        grid[size_t(i)] = Box("Cell", cell(i));
    expectFound("after the second batch");
    // A row query sees every live box of the first row once.
    int live = 0;
    for (int i = 0; i < 20; ++i)
        live += grid[size_t(i)] != nullptr ? 1 : 0;
    EXPECT_EQ(int(Q().RaycastAll({Vector3f(-5.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f)}, 100.0f, kAll, 0).size()), live);
}

TEST_F(PhysicsQueryTest, QueriesSeeBodiesWhereTheLastStepLeftThem)
{
    Ground();
    GameObject* go = s::MakeObject("Faller", Vector3f(0.0f, 20.0f, 0.0f));
    made.push_back(go);
    BoxCollider* box = s::Add<BoxCollider>(*go);
    s::Add<Rigidbody>(*go);
    s::Step(30);
    const float y = go->GetTransform().GetPosition().y;
    ASSERT_LT(y, 19.0f);
    RaycastHit hit;
    ASSERT_TRUE(Q().Raycast({Vector3f(0.0f, 30.0f, 0.0f), Vector3f(0.0f, -1.0f, 0.0f)}, hit, 100.0f, kAll, 0));
    EXPECT_EQ(hit.collider, box);
    EXPECT_NEAR(hit.point.y, y + 0.5f, 1e-3f);
}
} // namespace physicsquerytests

namespace physicsquerytests
{
class ConstantForceTest : public PhysicsQueryTest
{
protected:
    // The fixed behaviour manager's call, then the step, as the player loop orders them.
    void FixedStep(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            GetFixedBehaviourManager().Update();
            s::Step(1, 0.02f);
        }
    }
};

TEST_F(ConstantForceTest, AWorldForceAcceleratesByForceOverMassAndNeedsABodyOnTheSameObject)
{
    GameObject* go = s::MakeObject("Pushed", Vector3f(0.0f, 0.0f, 0.0f));
    made.push_back(go);
    s::Add<BoxCollider>(*go);
    Rigidbody* body = s::Add<Rigidbody>(*go);
    body->SetUseGravity(false);
    body->SetMass(2.0f);
    ConstantForce* force = s::Add<ConstantForce>(*go);
    force->m_Force = Vector3f(0.0f, 10.0f, 0.0f);
    FixedStep(50);
    // One second at 10 / 2 = 5 per second squared.
    EXPECT_NEAR(body->GetVelocity().y, 5.0f, 0.05f);

    // A disabled component is not called.
    force->SetEnabled(false);
    const float before = body->GetVelocity().y;
    FixedStep(10);
    EXPECT_NEAR(body->GetVelocity().y, before, 1e-4f);

    // A kinematic body is not moved.
    force->SetEnabled(true);
    body->SetIsKinematic(true);
    const float y = go->GetTransform().GetPosition().y;
    FixedStep(10);
    EXPECT_NEAR(go->GetTransform().GetPosition().y, y, 1e-5f);

    // A body on the parent does not count.
    GameObject* child = s::MakeObject("Child", Vector3f(0.0f, 0.0f, 0.0f), &go->GetTransform());
    ConstantForce* orphan = s::Add<ConstantForce>(*child);
    (void)orphan;
    s::ClearLogged();
    FixedStep(1);
    EXPECT_EQ(s::CountLogged("ConstantForce requires a Rigidbody component, but non is present."), 1);
}
} // namespace physicsquerytests

namespace physicsquerytests
{
// One block of particles: lanes 0..n-1 used, the rest parked far away with index past the count.
ParticleSweepBlock SweepBlock(const std::vector<std::pair<Vector3f, Vector3f>>& moves, float radius)
{
    ParticleSweepBlock b{};
    for (int lane = 0; lane < 4; ++lane)
    {
        const bool used = lane < int(moves.size());
        const Vector3f s = used ? moves[size_t(lane)].first : Vector3f(1000, 1000, 1000);
        const Vector3f e = used ? moves[size_t(lane)].second : Vector3f(1000, 1000, 1000);
        b.index[lane] = used ? lane : 99;
        b.startX[lane] = s.x, b.startY[lane] = s.y, b.startZ[lane] = s.z;
        b.endX[lane] = e.x, b.endY[lane] = e.y, b.endZ[lane] = e.z;
        b.radius[lane] = radius;
    }
    return b;
}

TEST_F(PhysicsQueryTest, ParticlesSweptAgainstTheWorldReportWhereTheyStrikeAndSkipTriggers)
{
    IRaycast* raycast = GetIRaycast();
    ASSERT_NE(raycast, nullptr);
    Ground();
    Box("Trigger", Vector3f(5.0f, 1.0f, 0.0f))->SetIsTrigger(true);
    const ParticleSweepBlock block =
        SweepBlock({{Vector3f(0, 1, 0), Vector3f(0, -1, 0)},    // falls through the ground's top
                    {Vector3f(5, 2, 0), Vector3f(5, 1.2f, 0)},  // moves inside the trigger only
                    {Vector3f(-3, -0.3f, 0), Vector3f(-3, -0.3f, 0)}, // resting inside the ground
                    {Vector3f(2, 0.05f, 0), Vector3f(2, 0.5f, 0)}},   // leaving, starting half a skin deep
                   0.1f);
    ParticleCollisionParameters parameters{};
    parameters.layerMask = -1;
    parameters.maxCandidates = 16;
    parameters.colliderForce = 0.0f;
    dynamic_array<ParticleWorldCollision> collisions(kMemTempAlloc);
    dynamic_array<ParticleForceRecord> forces(kMemTempAlloc);
    const float step[4] = {0.02f, 0, 0, 0};
    raycast->SweepParticlesAgainstWorld(step, &block, 1, 4, parameters, &collisions, &forces);
    ASSERT_EQ(collisions.size(), 2u);
    EXPECT_EQ(collisions[0].particleIndex, 0);
    // Starting inside: pushed out along the separation (start - normal * d with d negative),
    // the normal reversed.
    EXPECT_EQ(collisions[1].particleIndex, 3);
    EXPECT_NEAR(collisions[1].normal[1], -1.0f, 1e-3f);
    EXPECT_NEAR(collisions[1].point[1], 0.05f + 0.035f + 0.0151f, 2e-3f);
    EXPECT_NEAR(collisions[0].normal[1], 1.0f, 1e-3f);
    // The centre stops one (shrunk) radius above the surface.
    EXPECT_NEAR(collisions[0].point[1], 0.1f, 0.02f);
    EXPECT_TRUE(forces.empty()) << "collider force 0 makes no force";
    // No candidates at all: nothing happens.
    parameters.maxCandidates = 0;
    collisions.clear();
    raycast->SweepParticlesAgainstWorld(step, &block, 1, 4, parameters, &collisions, &forces);
    EXPECT_TRUE(collisions.empty());
}

TEST_F(PhysicsQueryTest, ParticleTriggerTestMarksLanesTouchingTheListedColliders)
{
    IRaycast* raycast = GetIRaycast();
    ASSERT_NE(raycast, nullptr);
    BoxCollider* volume = Box("Volume", Vector3f(0.0f, 0.0f, 0.0f));
    volume->SetIsTrigger(true);
    ParticleTestBlock block{};
    const Vector3f starts[4] = {Vector3f(0, 0, 0), Vector3f(3, 0, 0), Vector3f(0.45f, 0, 0), Vector3f(-2, 0, 0)};
    const Vector3f ends[4] = {Vector3f(0, 0, 0), Vector3f(3, 1, 0), Vector3f(0.45f, 0, 0), Vector3f(2, 0, 0)};
    for (int lane = 0; lane < 4; ++lane)
    {
        block.startX[lane] = starts[lane].x, block.startY[lane] = starts[lane].y, block.startZ[lane] = starts[lane].z;
        block.endX[lane] = ends[lane].x, block.endY[lane] = ends[lane].y, block.endZ[lane] = ends[lane].z;
        block.radius[lane] = 0.1f;
        block.result[lane] = 7;
    }
    Collider* list[1] = {volume};
    raycast->TestParticlesAgainstColliders(&block, 1, list, 1);
    // Resting inside (direction (0, 1, 0), distance 0) counts as touching; passing through too.
    EXPECT_EQ(block.result[0], 1);
    EXPECT_EQ(block.result[1], 0);
    EXPECT_EQ(block.result[2], 1);
    EXPECT_EQ(block.result[3], 1);
}
} // namespace physicsquerytests
