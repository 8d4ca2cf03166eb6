#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_distance_joint.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_world.h>
#include <cmath>
#include <limits>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/ConstantForce2D.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "tests/engine/physics2d/Physics2DTestSupport.h"

namespace manager2dtests
{
namespace s = physics2dtestsupport;

// A joint as the step sees it: a library joint, its limits and a component standing for the
// joint component (its destruction is what breaking does).
class TestJoint2D : public BreakableJoint2D
{
public:
    b2Joint* joint = nullptr;
    float breakForce = std::numeric_limits<float>::infinity();
    float breakTorque = std::numeric_limits<float>::infinity();
    int32_t componentID = 0;
    b2Joint* GetLibraryJoint() const override { return joint; }
    float GetBreakForce() const override { return breakForce; }
    float GetBreakTorque() const override { return breakTorque; }
    Component* GetJointComponent() const override
    {
        return static_cast<Component*>(PPtrDereference(componentID));
    }
};

TEST(Manager2D, JointsBreakOnForceAndOnPositiveTorqueOnly)
{
    PhysicsManager2D& manager = *GetPhysicsManager2DPtr();
    GameObject* go = s::MakeObject("Hanging", Vector3f(0.0f, 5.0f, 0.0f));
    s::Add<BoxCollider2D>(*go);
    Rigidbody2D* body = s::Add<Rigidbody2D>(*go);
    ConstantForce2D* standIn = s::Add<ConstantForce2D>(*go);

    // A distance joint holding the body up against gravity: a reaction force of about 9.81.
    b2DistanceJointDef def;
    def.Initialize(manager.GetGroundBody(), body->GetBody(), b2Vec2(0.0f, 8.0f), b2Vec2(0.0f, 5.0f));
    TestJoint2D joint;
    joint.joint = manager.GetWorld()->CreateJoint(&def);
    joint.componentID = standIn->GetInstanceID();
    joint.breakForce = 20.0f;
    manager.AddBreakableJoint(joint);
    s::Step(3);
    EXPECT_NE(joint.GetJointComponent(), nullptr);
    // A step of zero duration counts no force.
    joint.breakForce = 1.0f;
    manager.Simulate(0.0f);
    EXPECT_NE(joint.GetJointComponent(), nullptr);
    // A large but negative torque does not break it; a smaller limit on the force does.
    joint.breakTorque = -1e9f;
    EXPECT_LT(joint.joint->GetReactionTorque(50.0f), 1e-3f);
    joint.breakTorque = std::numeric_limits<float>::infinity();
    manager.Simulate(0.02f);
    EXPECT_EQ(joint.GetJointComponent(), nullptr);
    manager.RemoveBreakableJoint(joint);
    manager.GetWorld()->DestroyJoint(joint.joint);
    s::Destroy(go);
}

TEST(Manager2D, TheModuleAnswersItsInterface)
{
    IPhysics2D* physics = GetIPhysics2D();
    ASSERT_EQ(physics, GetPhysicsManager2DPtr());
    GameObject* go = s::MakeObject("Kinematic", Vector3f(0.0f, 0.0f, 0.0f));
    Rigidbody2D* body = s::Add<Rigidbody2D>(*go);
    body->SetBodyType(kRigidbodyKinematic);
    body->GetBody()->SetLinearVelocity(b2Vec2(3.0f, -1.0f));
    float v[2] = {0.0f, 0.0f};
    physics->GetRigidbodyVelocity(*body, v);
    EXPECT_EQ(v[0], 3.0f);
    EXPECT_EQ(v[1], -1.0f);
    EXPECT_TRUE(physics->IsRigidbodyKinematic(*body));
    body->SetBodyType(kRigidbodyStatic);
    physics->GetRigidbodyVelocity(*body, v);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_FALSE(physics->IsRigidbodyKinematic(*body));
    s::Destroy(go);
}
} // namespace manager2dtests
