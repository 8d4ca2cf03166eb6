#include <gtest/gtest.h>

#include <cmath>
#include "engine/object/GameObject.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/transform/Transform.h"
#include "engine/audio/AudioSource.h"
#include "engine/physics/PhysicMaterial.h"
#include "engine/physics/PhysicsAudio.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace rigidbodytests
{
namespace s = physicstestsupport;

class Bodies : public ::testing::Test
{
protected:
    void SetUp() override { s::ClearLogged(); }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
    }
    Rigidbody* Body(const Vector3f& at = Vector3f(0.0f, 100.0f, 0.0f))
    {
        GameObject* go = s::MakeObject("Body", at);
        made.push_back(go);
        s::Add<BoxCollider>(*go);
        return s::Add<Rigidbody>(*go);
    }
    std::vector<GameObject*> made;
};

TEST_F(Bodies, MassIsClampedAndForcesScaleByMode)
{
    Rigidbody* body = Body();
    struct Case
    {
        float in, out;
    } cases[] = {{0.0f, 1e-7f}, {-3.0f, 1e-7f}, {1e12f, 1e9f}, {2.0f, 2.0f}};
    for (const Case& c : cases)
    {
        body->SetMass(c.in);
        EXPECT_FLOAT_EQ(body->GetMass(), c.out) << c.in;
    }
    body->SetUseGravity(false);
    // Velocity change: mass-independent; impulse: divided by the mass.
    body->AddForce(Vector3f(3.0f, 0.0f, 0.0f), 2);
    EXPECT_NEAR(body->GetVelocity().x, 3.0f, 1e-5f);
    body->SetVelocity(Vector3f());
    body->AddForce(Vector3f(3.0f, 0.0f, 0.0f), 1);
    EXPECT_NEAR(body->GetVelocity().x, 1.5f, 1e-5f);
    body->SetVelocity(Vector3f());
    // Acceleration over one step: v = a dt whatever the mass.
    body->AddForce(Vector3f(0.0f, 0.0f, 10.0f), 5);
    s::Step(1, 0.1f);
    EXPECT_NEAR(body->GetVelocity().z, 1.0f, 1e-3f);
    // A zero vector and a kinematic body take nothing.
    body->SetIsKinematic(true);
    body->AddForce(Vector3f(100.0f, 0.0f, 0.0f), 2);
    EXPECT_FLOAT_EQ(body->GetVelocity().x, 0.0f);
}

TEST_F(Bodies, UnitQuaternionCheckAndTensorRules)
{
    Rigidbody* body = Body();
    body->SetRotation(Quaternionf(0.0f, 0.0f, 0.0f, 2.0f));
    EXPECT_EQ(s::CountLogged("Rotation quaternions must be unit length."), 1);
    EXPECT_FLOAT_EQ(body->GetRotation().w, 1.0f);
    body->SetInertiaTensor(Vector3f(1.0f, 0.0f, 1.0f));
    EXPECT_EQ(s::CountLogged("Inertia tensor must be larger then zero in all coordinates."), 1);
    body->SetInertiaTensor(Vector3f(2.0f, 3.0f, 4.0f));
    body->SetMass(5.0f);
    EXPECT_FLOAT_EQ(body->GetInertiaTensor().y, 3.0f) << "an explicit tensor survives mass changes";
    body->ResetInertiaTensor();
    // A unit cube of mass 5: I = 5 / 6 about every axis.
    EXPECT_NEAR(body->GetInertiaTensor().y, 5.0f / 6.0f, 1e-4f);
}

TEST_F(Bodies, DeactivationKeepsVelocityAndSettings)
{
    Rigidbody* body = Body();
    body->SetUseGravity(false);
    body->SetDrag(0.5f);
    body->SetVelocity(Vector3f(1.0f, 2.0f, 3.0f));
    GameObject& go = body->GetGameObject();
    go.Deactivate();
    EXPECT_FALSE(body->IsInScene());
    go.Activate();
    ASSERT_TRUE(body->IsInScene());
    EXPECT_NEAR(body->GetVelocity().y, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(body->GetDrag(), 0.5f);
    EXPECT_FALSE(body->GetUseGravity());
}

TEST_F(Bodies, MovesOnKinematicAndDynamicBodies)
{
    Rigidbody* body = Body(Vector3f(0.0f, 5.0f, 0.0f));
    body->SetUseGravity(false);
    body->MovePosition(Vector3f(1.0f, 5.0f, 0.0f));
    EXPECT_FLOAT_EQ(body->GetPosition().x, 1.0f) << "a dynamic body teleports";
    body->SetIsKinematic(true);
    body->MovePosition(Vector3f(2.0f, 5.0f, 0.0f));
    EXPECT_FLOAT_EQ(body->GetPosition().x, 1.0f) << "a kinematic body only gets a target";
    physx::PxTransform target;
    ASSERT_TRUE(body->GetActor()->getKinematicTarget(target));
    EXPECT_FLOAT_EQ(target.p.x, 2.0f);
    s::Step(1);
    EXPECT_FLOAT_EQ(body->GetPosition().x, 2.0f);
}

TEST_F(Bodies, ExplosionPushesAwayFromTheCentre)
{
    Rigidbody* body = Body(Vector3f(3.0f, 100.0f, 0.0f));
    body->SetUseGravity(false);
    body->AddExplosionForce(10.0f, Vector3f(0.0f, 100.0f, 0.0f), 10.0f, 0.0f, 1);
    const Vector3f v = body->GetVelocity();
    // Closest point at distance 2.5 of radius 10: falloff 0.75, impulse 7.5 along +x.
    EXPECT_NEAR(v.x, 7.5f, 1e-3f);
    EXPECT_NEAR(v.y, 0.0f, 1e-3f);
}

TEST_F(Bodies, StoredFormRoundTripsAndVersionOneFreezeRotation)
{
    Rigidbody* body = Body();
    body->SetMass(3.0f);
    body->SetDrag(0.25f);
    body->SetInterpolation(2);
    body->SetConstraints(2 | 64);
    body->SetCollisionDetectionMode(1);
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*body, buffer);
    Rigidbody* copy = static_cast<Rigidbody*>(Object::Produce(&TypeStorage::Rigidbody, 0, kMemBaseObject, kCreateObjectDefault));
    copy->Reset();
    ReadObjectFromBuffer(*copy, buffer);
    EXPECT_FLOAT_EQ(copy->GetMass(), 3.0f);
    EXPECT_FLOAT_EQ(copy->GetDrag(), 0.25f);
    EXPECT_EQ(copy->GetInterpolation(), 2);
    EXPECT_EQ(copy->GetConstraints(), 66);
    EXPECT_EQ(copy->GetCollisionDetectionMode(), 1);
    DestroyObjectImmediate(copy, true);

    GameObject* go = s::MakeObject("Material", Vector3f());
    made.push_back(go);
    PhysicMaterial* ice = static_cast<PhysicMaterial*>(
        Object::Produce(&TypeStorage::PhysicMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    ice->Reset();
    ice->SetName("Ice");
    ice->SetBounciness(1.5f);
    ice->SetDynamicFriction(0.05f);
    ice->SetFrictionCombine(1);
    ice->PostLoad(0);
    EXPECT_FLOAT_EQ(ice->GetKitMaterial()->getRestitution(), 1.0f) << "clamped for the kit";
    EXPECT_FLOAT_EQ(ice->GetBounciness(), 1.5f) << "the stored value stays";
    dynamic_array<uint8_t> materialData;
    WriteObjectToBuffer(*ice, materialData);
    PhysicMaterial* read = static_cast<PhysicMaterial*>(
        Object::Produce(&TypeStorage::PhysicMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    ReadObjectFromBuffer(*read, materialData);
    EXPECT_FLOAT_EQ(read->GetDynamicFriction(), 0.05f);
    EXPECT_EQ(read->GetFrictionCombine(), 1);
    SphereCollider* sphere = s::Add<SphereCollider>(*go);
    sphere->SetMaterial(ice->GetInstanceID());
    PhysicMaterial* own = sphere->GetMaterial();
    EXPECT_STREQ(own->GetName(), "Ice (Instance)");
    EXPECT_FLOAT_EQ(own->GetBounciness(), 1.5f);
    EXPECT_EQ(own->GetFrictionCombine(), 1);
    DestroyObjectImmediate(own, true);
    DestroyObjectImmediate(read, true);
    DestroyObjectImmediate(ice, true);
}
} // namespace rigidbodytests

namespace rigidbodytests
{
TEST_F(Bodies, RemovingTheBodyLeavesItsCollidersStatic)
{
    Rigidbody* body = Body(Vector3f(0.0f, 4.0f, 0.0f));
    GameObject& go = body->GetGameObject();
    BoxCollider* box = static_cast<BoxCollider*>(go.QueryComponentByType(TypeOf<BoxCollider>()));
    ASSERT_EQ(box->GetRigidbody(), body);
    DestroyObjectImmediate(body, true);
    ASSERT_NE(box->GetShape(), nullptr) << "the collider keeps working";
    EXPECT_EQ(box->GetRigidbody(), nullptr);
    EXPECT_EQ(box->GetShape()->getActor()->getType(), physx::PxActorType::eRIGID_STATIC);
    EXPECT_FLOAT_EQ(box->GetShape()->getActor()->getGlobalPose().p.y, 4.0f);
}

TEST_F(Bodies, TriggerOnlyBodyHasUnitInertiaAtItsOrigin)
{
    GameObject* go = s::MakeObject("Sensor", Vector3f(0.0f, 10.0f, 0.0f));
    made.push_back(go);
    SphereCollider* sphere = s::Add<SphereCollider>(*go);
    sphere->SetCenter(Vector3f(2.0f, 0.0f, 0.0f));
    Rigidbody* body = s::Add<Rigidbody>(*go);
    EXPECT_NEAR(body->GetCenterOfMass().x, 2.0f, 1e-4f) << "a solid sphere carries the mass";
    sphere->SetIsTrigger(true);
    EXPECT_FLOAT_EQ(body->GetCenterOfMass().x, 0.0f);
    EXPECT_FLOAT_EQ(body->GetInertiaTensor().x, 1.0f);
    EXPECT_FLOAT_EQ(body->GetInertiaTensor().z, 1.0f);
}

TEST_F(Bodies, SameGravityLeavesSleepersAloneAndNewGravityWakesThem)
{
    Rigidbody* body = Body(Vector3f(0.0f, 30.0f, 0.0f));
    body->Sleep();
    ASSERT_TRUE(body->IsSleeping());
    PhysicsManager& manager = GetPhysicsManager();
    const Vector3f gravity = manager.GetGravity();
    manager.SetGravity(gravity);
    EXPECT_TRUE(body->IsSleeping());
    manager.SetGravity(Vector3f(0.0f, -5.0f, 0.0f));
    EXPECT_FALSE(body->IsSleeping());
    manager.SetGravity(gravity);
}

TEST_F(Bodies, DefaultMaterialReachesTheKitsFirstMaterial)
{
    PhysicMaterial* rubber = static_cast<PhysicMaterial*>(
        Object::Produce(&TypeStorage::PhysicMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    rubber->Reset();
    rubber->SetBounciness(0.9f);
    rubber->SetDynamicFriction(0.3f);
    PhysicsManager& manager = GetPhysicsManager();
    manager.SetDefaultMaterialID(rubber->GetInstanceID());
    rubber->PostLoad(0);
    EXPECT_FLOAT_EQ(GetKitDefaultMaterial()->getRestitution(), 0.9f);
    EXPECT_FLOAT_EQ(GetKitDefaultMaterial()->getDynamicFriction(), 0.3f);
    manager.SetDefaultMaterialID(0);
    manager.ApplyDefaultMaterial();
    EXPECT_FLOAT_EQ(GetKitDefaultMaterial()->getRestitution(), 0.0f);
    EXPECT_FLOAT_EQ(GetKitDefaultMaterial()->getDynamicFriction(), 0.6f);
    DestroyObjectImmediate(rubber, true);
}
} // namespace rigidbodytests

namespace rigidbodytests
{
TEST_F(Bodies, InterpolationDoesNotPushPosesBackIntoKinematicBodies)
{
    Rigidbody* body = Body(Vector3f(0.0f, 5.0f, 0.0f));
    body->SetIsKinematic(true);
    body->SetInterpolation(1);
    s::Step(1);
    body->MovePosition(Vector3f(1.0f, 5.0f, 0.0f));
    s::Step(1);
    ASSERT_FLOAT_EQ(body->GetPosition().x, 1.0f);
    // Without a time manager the frame shows the previous pose (x = 0): that pose must not
    // become the body's target.
    GetPhysicsManager().InterpolatePoses();
    EXPECT_FLOAT_EQ(body->GetGameObject().GetTransform().GetPosition().x, 0.0f);
    physx::PxTransform target;
    EXPECT_FALSE(body->GetActor()->getKinematicTarget(target));
    s::Step(1);
    EXPECT_FLOAT_EQ(body->GetPosition().x, 1.0f);
}
TEST_F(Bodies, AudioSourcesReadTheBodysVelocityUpTheHierarchy)
{
    ConnectPhysicsToAudio();
    Rigidbody* body = Body();
    body->SetUseGravity(false);
    body->SetVelocity(Vector3f(1.0f, 2.0f, 3.0f));
    GameObject& carrier = body->GetGameObject();
    Vector3f velocity;
    ASSERT_TRUE(GetAudioSourcePhysicsHooks().getRigidbodyVelocity(carrier, &velocity));
    EXPECT_NEAR(velocity.x, 1.0f, 1e-5f);
    EXPECT_NEAR(velocity.y, 2.0f, 1e-5f);
    EXPECT_NEAR(velocity.z, 3.0f, 1e-5f);
    EXPECT_TRUE(AudioHasRigidbodyInHierarchy(carrier));
    // A child of the body has one above it; an object apart has none.
    // (Destroyed with its parent.)
    GameObject* child = s::MakeObject("Child", Vector3f(0.0f, 100.0f, 0.0f));
    child->GetTransform().SetParent(&carrier.GetTransform());
    EXPECT_FALSE(GetAudioSourcePhysicsHooks().getRigidbodyVelocity(*child, &velocity));
    EXPECT_TRUE(AudioHasRigidbodyInHierarchy(*child));
    GameObject* apart = s::MakeObject("Apart", Vector3f());
    made.push_back(apart);
    EXPECT_FALSE(AudioHasRigidbodyInHierarchy(*apart));
}
} // namespace rigidbodytests
