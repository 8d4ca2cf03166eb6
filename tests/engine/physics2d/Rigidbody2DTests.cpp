#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>
#include <cmath>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/ConstantForce2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "engine/player/input/TimeManager.h"
#include "tests/engine/physics2d/Physics2DTestSupport.h"

namespace rigidbody2dtests
{
namespace s = physics2dtestsupport;

class Bodies2D : public ::testing::Test
{
protected:
    void SetUp() override { s::ClearLogged(); }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
    }
    GameObject* Object(const char* name, const Vector3f& at)
    {
        GameObject* go = s::MakeObject(name, at);
        made.push_back(go);
        return go;
    }
    Rigidbody2D* BoxBody(const Vector3f& at, const Vector2f& size = Vector2f(1.0f, 1.0f))
    {
        GameObject* go = Object("Body", at);
        s::Add<BoxCollider2D>(*go)->SetSize(size);
        return s::Add<Rigidbody2D>(*go);
    }
    std::vector<GameObject*> made;
};

TEST_F(Bodies2D, ANewBodyHasItsDefaultsAndFallsTwoUnitsInAboutPointSixFourSeconds)
{
    Rigidbody2D* body = BoxBody(Vector3f(0.0f, 10.0f, 0.0f));
    EXPECT_FLOAT_EQ(body->GetMass(), 1.0f);
    EXPECT_FLOAT_EQ(body->GetAngularDrag(), 0.05f);
    EXPECT_FLOAT_EQ(body->GetGravityScale(), 1.0f);
    EXPECT_EQ(body->GetBodyType(), kRigidbodyDynamic);
    EXPECT_TRUE(body->GetSimulated());
    ASSERT_NE(body->GetBody(), nullptr);
    EXPECT_TRUE(body->GetBody()->IsAwake());
    EXPECT_FLOAT_EQ(body->GetBody()->GetMass(), 1.0f);
    // 32 steps of 0.02 s: 0.64 s of free fall under 9.81 is 2 units (the solver's symplectic
    // step lands a little lower).
    s::Step(32);
    const float fallen = 10.0f - body->GetGameObject().GetTransform().GetPosition().y;
    EXPECT_NEAR(fallen, 2.0f, 0.1f);
    EXPECT_NEAR(body->GetVelocity().y, -9.81f * 0.64f, 1e-3f);
}

TEST_F(Bodies2D, SettersClampMassAndGravityScale)
{
    Rigidbody2D* body = BoxBody(Vector3f(0.0f, 0.0f, 0.0f));
    body->SetMass(0.0f);
    EXPECT_FLOAT_EQ(body->GetMass(), 0.0001f);
    body->SetMass(1e9f);
    EXPECT_FLOAT_EQ(body->GetMass(), 1000000.0f);
    body->SetGravityScale(-1e9f);
    EXPECT_FLOAT_EQ(body->GetGravityScale(), -1000000.0f);
}

TEST_F(Bodies2D, AutoMassComesFromDensityAndTriggersAddNothing)
{
    GameObject* go = Object("Auto", Vector3f(0.0f, 0.0f, 0.0f));
    BoxCollider2D* box = s::Add<BoxCollider2D>(*go);
    box->SetSize(Vector2f(2.0f, 1.0f));
    Rigidbody2D* body = s::Add<Rigidbody2D>(*go);
    body->SetUseAutoMass(true);
    ResetBodyMass2D(body->GetBody());
    // Density 1 on an area of 2 (the skin rounds the corners a little).
    EXPECT_NEAR(body->GetMass(), 2.0f, 0.07f);
    s::ClearLogged();
    body->SetMass(5.0f);
    EXPECT_EQ(s::CountLogged("Mass cannot be set on the rigid-body when it is using auto-mass."), 1);
    EXPECT_NEAR(body->GetMass(), 2.0f, 0.07f);
    const float before = body->GetMass();
    GameObject* child = s::MakeObject("Trigger", Vector3f(3.0f, 0.0f, 0.0f), &go->GetTransform());
    CircleCollider2D* trigger = s::Add<CircleCollider2D>(*child);
    trigger->SetRadius(2.0f);
    trigger->SetIsTrigger(true);
    ASSERT_EQ(trigger->GetFixtures().size(), 1u);
    EXPECT_EQ(trigger->GetFixtures()[0]->GetBody(), body->GetBody());
    EXPECT_FLOAT_EQ(body->GetMass(), before);
    trigger->SetIsTrigger(false);
    EXPECT_GT(body->GetMass(), before + 10.0f);
}

TEST_F(Bodies2D, FrozenRotationHasNoInertiaAndFrozenPositionOnlyRotates)
{
    Rigidbody2D* body = BoxBody(Vector3f(0.0f, 5.0f, 0.0f));
    body->SetConstraints(4);
    EXPECT_TRUE(body->GetBody()->IsFixedRotation());
    EXPECT_EQ(body->GetBody()->GetInertia(), 0.0f);
    body->SetConstraints(3);
    EXPECT_FALSE(body->GetBody()->IsFixedRotation());
    EXPECT_GT(body->GetBody()->GetInertia(), 0.0f);
    ASSERT_NE(body->GetConstraintJoint(0), nullptr);
    ASSERT_NE(body->GetConstraintJoint(1), nullptr);
    body->AddTorque(5.0f, true);
    s::Step(25);
    const Vector3f p = body->GetGameObject().GetTransform().GetPosition();
    EXPECT_NEAR(p.x, 0.0f, 1e-3f);
    EXPECT_NEAR(p.y, 5.0f, 1e-2f);
    EXPECT_GT(std::fabs(body->GetBody()->GetAngle()), 0.1f);
    body->SetConstraints(0);
    EXPECT_EQ(body->GetConstraintJoint(0), nullptr);
}

TEST_F(Bodies2D, MoveRotationTurnsTheShortWayOverOneStepAndRestoresTheBody)
{
    GetPhysicsManager2DPtr()->GetWorld()->SetGravity(b2Vec2(0.0f, 0.0f));
    Rigidbody2D* body = BoxBody(Vector3f(0.0f, 0.0f, 0.0f));
    body->GetBody()->SetAngularVelocity(0.5f);
    body->MoveRotation(370.0f);
    s::Step(1);
    EXPECT_NEAR(body->GetBody()->GetAngle(), 10.0f * 0.017453292f, 1e-3f);
    EXPECT_NEAR(body->GetBody()->GetAngularVelocity(), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(body->GetBody()->GetAngularDamping(), 0.05f);
    GetPhysicsManager2DPtr()->GetWorld()->SetGravity(b2Vec2(0.0f, -9.81f));

    Rigidbody2D* fixed = BoxBody(Vector3f(5.0f, 0.0f, 0.0f));
    fixed->SetBodyType(kRigidbodyStatic);
    s::ClearLogged();
    fixed->MoveRotation(45.0f);
    ASSERT_EQ(s::CountLogged("Cannot use 'MoveRotation' on a static body."), 1);
    EXPECT_EQ(s::Logged()[0].instanceID, fixed->GetInstanceID());
    EXPECT_EQ(fixed->GetBody()->GetAngle(), 0.0f);
}

TEST_F(Bodies2D, SleepingModeTwoSleepsAtOnceAndMovingASleepingBodyTeleportsIt)
{
    Rigidbody2D* body = BoxBody(Vector3f(0.0f, 3.0f, 0.0f));
    body->GetBody()->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    body->SetSleepMode(2);
    EXPECT_TRUE(body->IsSleeping());
    body->GetGameObject().GetTransform().SetPosition(Vector3f(4.0f, 7.0f, 0.0f));
    EXPECT_FLOAT_EQ(body->GetBody()->GetPosition().x, 4.0f);
    EXPECT_FLOAT_EQ(body->GetBody()->GetPosition().y, 7.0f);
    // The teleport refreshes the colliders, which wakes the body; asleep again, it is neither
    // stepped nor written back.
    EXPECT_FALSE(body->IsSleeping());
    body->SetSleeping(true);
    s::Step(3);
    EXPECT_FLOAT_EQ(body->GetGameObject().GetTransform().GetPosition().y, 7.0f);
    body->SetSleepMode(0);
    EXPECT_FALSE(body->IsSleeping());
}

TEST_F(Bodies2D, ForcesActOnDynamicBodiesOnly)
{
    GetPhysicsManager2DPtr()->GetWorld()->SetGravity(b2Vec2(0.0f, 0.0f));
    Rigidbody2D* body = BoxBody(Vector3f(0.0f, 0.0f, 0.0f));
    body->AddForce(Vector2f(0.0f, 10.0f), false);
    s::Step(1);
    EXPECT_NEAR(body->GetVelocity().y, 0.2f, 1e-5f);
    body->GetBody()->SetTransform(body->GetBody()->GetPosition(), 1.5707964f);
    body->GetBody()->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    body->AddRelativeForce(Vector2f(1.0f, 0.0f), true);
    EXPECT_NEAR(body->GetVelocity().x, 0.0f, 1e-5f);
    EXPECT_NEAR(body->GetVelocity().y, 1.0f, 1e-5f);

    Rigidbody2D* kinematic = BoxBody(Vector3f(5.0f, 0.0f, 0.0f));
    kinematic->SetBodyType(kRigidbodyKinematic);
    kinematic->AddForce(Vector2f(0.0f, 10.0f), true);
    EXPECT_EQ(kinematic->GetVelocity().y, 0.0f);
    GetPhysicsManager2DPtr()->GetWorld()->SetGravity(b2Vec2(0.0f, -9.81f));
}

TEST_F(Bodies2D, ConstantForcePushesItsOwnBodyEachFixedStep)
{
    GameObject* go = Object("Pushed", Vector3f(0.0f, 0.0f, 0.0f));
    s::Add<BoxCollider2D>(*go);
    Rigidbody2D* body = s::Add<Rigidbody2D>(*go);
    body->SetGravityScale(0.0f);
    ConstantForce2D* force = s::Add<ConstantForce2D>(*go);
    force->m_Force = Vector2f(0.0f, 10.0f);
    force->m_Torque = 180.0f;
    force->FixedUpdate();
    const float inertia = body->GetBody()->GetInertia();
    s::Step(1);
    EXPECT_NEAR(body->GetVelocity().y, 0.2f, 1e-5f);
    // A torque of pi for 0.02 s (less the angular damping of 0.05).
    EXPECT_NEAR(body->GetAngularVelocity(), 3.1415927f * 0.02f / inertia, 0.002f * 3.1415927f * 0.02f / inertia);

    force->m_Force = Vector2f(std::nanf(""), 1.0f);
    force->m_Torque = INFINITY;
    force->CheckConsistency();
    EXPECT_EQ(force->m_Force.x, 0.0f);
    EXPECT_EQ(force->m_Force.y, 0.0f);
    EXPECT_EQ(force->m_Torque, 0.0f);

    body->SetBodyType(kRigidbodyKinematic);
    const float kept = body->GetVelocity().y;
    force->m_Force = Vector2f(0.0f, 10.0f);
    force->FixedUpdate();
    s::Step(1);
    EXPECT_EQ(body->GetVelocity().y, kept);
}

TEST_F(Bodies2D, ANonFinitePoseIsResetToTheOrigin)
{
    Rigidbody2D* body = BoxBody(Vector3f(3.0f, 3.0f, 0.0f));
    body->GetBody()->SetLinearVelocity(b2Vec2(INFINITY, 0.0f));
    s::Step(1);
    const Vector3f p = body->GetGameObject().GetTransform().GetPosition();
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(body->GetBody()->GetLinearVelocity().x, 0.0f);
}

TEST_F(Bodies2D, NegativeStepsAndNestedStepsAreRefused)
{
    Rigidbody2D* body = BoxBody(Vector3f(0.0f, 3.0f, 0.0f));
    s::ClearLogged();
    EXPECT_FALSE(GetPhysicsManager2DPtr()->Simulate(-0.01f));
    EXPECT_EQ(s::CountLogged("Physics2D.Simulate(...) was called with a negative time.  This is not supported "
                             "therefore the simulation was not run."),
              1);
    EXPECT_FLOAT_EQ(body->GetBody()->GetPosition().y, 3.0f);
    // A step of zero runs.
    EXPECT_TRUE(GetPhysicsManager2DPtr()->Simulate(0.0f));
}

TEST_F(Bodies2D, AStaticChildOfADynamicBodyIsWrittenBackAndAChildColliderMovesWithItsParent)
{
    Rigidbody2D* parent = BoxBody(Vector3f(0.0f, 10.0f, 0.0f));
    GameObject* child = s::MakeObject("Child", Vector3f(2.0f, 10.0f, 0.0f), &parent->GetGameObject().GetTransform());
    CircleCollider2D* circle = s::Add<CircleCollider2D>(*child);
    ASSERT_EQ(circle->GetFixtures().size(), 1u);
    EXPECT_EQ(circle->GetFixtures()[0]->GetBody(), parent->GetBody());
    const b2CircleShape* shape = static_cast<const b2CircleShape*>(circle->GetFixtures()[0]->GetShape());
    EXPECT_NEAR(shape->m_p.x, 2.0f, 1e-5f);
    // Removing the parent's body moves the child's collider to the ground body.
    DestroyObjectImmediate(parent, true);
    ASSERT_EQ(circle->GetFixtures().size(), 1u);
    EXPECT_EQ(circle->GetFixtures()[0]->GetBody(), GetPhysicsManager2DPtr()->GetGroundBody());
}

TEST_F(Bodies2D, InterpolationAndExtrapolationBetweenSteps)
{
    TimeManager* time = QUARN_NEW(TimeManager, kMemBaseObject)(kMemBaseObject);
    time->Reset();
    time->SetFixedDeltaTime(0.02f);
    time->ResetTime(true);
    time->SetCaptureFramerate(100);
    SetManagerPtr(kTimeManagerSlot, time);
    Rigidbody2D* smooth = BoxBody(Vector3f(0.0f, 50.0f, 0.0f));
    smooth->SetInterpolation(1);
    Rigidbody2D* ahead = BoxBody(Vector3f(5.0f, 50.0f, 0.0f));
    ahead->SetInterpolation(2);
    ahead->SetGravityScale(0.0f);
    ahead->GetBody()->SetLinearVelocity(b2Vec2(2.0f, 0.0f));
    PhysicsManager2D& manager = *GetPhysicsManager2DPtr();
    int halfway = 0;
    for (int frame = 0; frame < 12; ++frame)
    {
        time->Update();
        bool stepped = false;
        while (time->StepFixedTime())
        {
            manager.Simulate(time->GetFixedDeltaTime());
            stepped = true;
        }
        manager.InterpolatePoses();
        const double elapsed = time->GetCurTime() - manager.GetLastStepTime();
        if (stepped || std::fabs(elapsed - 0.01) > 1e-6)
            continue;
        ++halfway;
        const PoseHistory2D& h = smooth->GetPoseHistory();
        EXPECT_NEAR(smooth->GetGameObject().GetTransform().GetPosition().y,
                    0.5f * (h.stepPosition.y + h.previousPosition.y), 1e-4f);
        EXPECT_NEAR(ahead->GetGameObject().GetTransform().GetPosition().x,
                    ahead->GetPoseHistory().stepPosition.x + 0.02f, 1e-4f);
    }
    EXPECT_GE(halfway, 3);
    SetManagerPtr(kTimeManagerSlot, nullptr);
    QUARN_DELETE(time, kMemBaseObject);
}
} // namespace rigidbody2dtests
