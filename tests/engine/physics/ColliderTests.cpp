#include <gtest/gtest.h>

#include <cmath>
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PhysicMaterial.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeBuildTransfer.h"
#include "tests/engine/physics/OldStoredForms.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace collidertests
{
namespace s = physicstestsupport;

const char* const kNegativeScale =
    "BoxColliders does not support negative scale or size.\nThe effective box size has been forced positive and is "
    "likely to give unexpected collision geometry.\nIf you absolutely need to use negative scaling you can use the "
    "convex MeshCollider. Scene hierarchy path \"Mirrored\"";

class Colliders : public ::testing::Test
{
protected:
    void SetUp() override { s::ClearLogged(); }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
    }
    GameObject* Object(const char* name, const Vector3f& at = Vector3f(), Transform* parent = nullptr)
    {
        GameObject* go = s::MakeObject(name, at, parent);
        if (parent == nullptr)
            made.push_back(go);
        return go;
    }
    std::vector<GameObject*> made;
};

TEST_F(Colliders, BoxOnNegativeScaleUsesAbsoluteSizeAndWarnsOnceBeforeTheStep)
{
    GameObject* go = Object("Mirrored");
    BoxCollider* box = s::Add<BoxCollider>(*go);
    box->SetSize(Vector3f(2.0f, 1.0f, 1.0f));
    EXPECT_TRUE(GetPhysicsManager().GetDeferredMessages().empty()) << "no warning without negative scale";
    go->GetTransform().SetLocalScale(Vector3f(-1.0f, 1.0f, 1.0f));
    physx::PxBoxGeometry geometry;
    ASSERT_TRUE(box->GetShape()->getBoxGeometry(geometry));
    EXPECT_FLOAT_EQ(geometry.halfExtents.x, 1.0f);
    EXPECT_FLOAT_EQ(geometry.halfExtents.y, 0.5f);
    EXPECT_FLOAT_EQ(geometry.halfExtents.z, 0.5f);
    EXPECT_EQ(GetPhysicsManager().GetDeferredMessages().size(), 1);
    // The warning is printed by the next step, once however often the step runs.
    GameObject* mover = Object("Mover", Vector3f(0.0f, 50.0f, 0.0f));
    s::Add<SphereCollider>(*mover);
    s::Add<Rigidbody>(*mover);
    s::Step(1);
    box->ScaleChanged();
    s::Step(1);
    EXPECT_EQ(s::CountLogged(kNegativeScale), 1);
    EXPECT_TRUE(GetPhysicsManager().GetDeferredMessages().empty());
    // Re-creating the box from scratch queues nothing: the shape is gone while it computes.
    box->Create(nullptr);
    EXPECT_TRUE(GetPhysicsManager().GetDeferredMessages().empty());
}

TEST_F(Colliders, PrimitiveGeometryFollowsTheLossyScale)
{
    GameObject* go = Object("Scaled");
    go->GetTransform().SetLocalScale(Vector3f(1.0f, 2.0f, 3.0f));
    CapsuleCollider* capsule = s::Add<CapsuleCollider>(*go);
    capsule->SetRadius(0.25f);
    capsule->SetHeight(2.0f);
    physx::PxCapsuleGeometry c;
    ASSERT_TRUE(capsule->GetShape()->getCapsuleGeometry(c));
    EXPECT_FLOAT_EQ(c.radius, 0.75f);                   // radius x max(|sx|, |sz|)
    EXPECT_FLOAT_EQ(c.halfHeight, (4.0f - 1.5f) / 2.0f); // (height x sy - 2r) / 2
    // The kit capsule lies along X: direction Y turns the shape frame by -90 degrees about Z.
    const physx::PxQuat q = capsule->GetShape()->getLocalPose().q;
    (void)q;
    const physx::PxQuat world = capsule->GetShape()->getActor()->getGlobalPose().q;
    EXPECT_NEAR(world.z, -0.70710677f, 1e-5f);
    EXPECT_NEAR(world.w, 0.70710677f, 1e-5f);
    // Height below twice the radius: the smallest half height.
    capsule->SetHeight(0.1f);
    ASSERT_TRUE(capsule->GetShape()->getCapsuleGeometry(c));
    EXPECT_FLOAT_EQ(c.halfHeight, 5e-6f);

    GameObject* other = Object("Sphere");
    other->GetTransform().SetLocalScale(Vector3f(1.0f, -4.0f, 2.0f));
    SphereCollider* sphere = s::Add<SphereCollider>(*other);
    physx::PxSphereGeometry g;
    ASSERT_TRUE(sphere->GetShape()->getSphereGeometry(g));
    EXPECT_FLOAT_EQ(g.radius, 2.0f); // 0.5 x the largest absolute scale
    sphere->SetRadius(0.0f);
    ASSERT_TRUE(sphere->GetShape()->getSphereGeometry(g));
    EXPECT_FLOAT_EQ(g.radius, 1e-5f);
}

TEST_F(Colliders, ChildColliderJoinsTheBodyAndLeavesWithIt)
{
    GameObject* parent = Object("Body", Vector3f(0.0f, 10.0f, 0.0f));
    GameObject* child = Object("Child", Vector3f(2.0f, 10.0f, 0.0f), &parent->GetTransform());
    made.pop_back();
    parent->GetTransform().SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    BoxCollider* box = s::Add<BoxCollider>(*child);
    EXPECT_EQ(box->GetRigidbody(), nullptr) << "static before the body comes";
    Rigidbody* body = s::Add<Rigidbody>(*parent);
    ASSERT_EQ(box->GetRigidbody(), body) << "the body's arrival re-creates colliders below it";
    const physx::PxTransform local = box->GetShape()->getLocalPose();
    // The child sits 2 units out in its parent's space; the parent's scale of 2 puts it 4 units out
    // in world space, and the local pose carries that distance without the scale.
    EXPECT_NEAR(local.p.x, 4.0f, 1e-5f);
    EXPECT_NEAR(local.p.y, 0.0f, 1e-5f);
    EXPECT_NEAR(body->GetCenterOfMass().x, 4.0f, 1e-4f) << "mass follows the child";
    // Moving the child out from under any body gives it a static actor.
    child->GetTransform().SetParent(nullptr);
    made.push_back(child);
    EXPECT_EQ(box->GetRigidbody(), nullptr);
    ASSERT_NE(box->GetShape(), nullptr);
    EXPECT_EQ(box->GetShape()->getActor()->getType(), physx::PxActorType::eRIGID_STATIC);
}

TEST_F(Colliders, TriggerShapesAndIgnoredPairs)
{
    GameObject* a = Object("A", Vector3f(0.0f, 0.0f, 0.0f));
    BoxCollider* ground = s::Add<BoxCollider>(*a);
    ground->SetSize(Vector3f(10.0f, 1.0f, 10.0f));
    GameObject* b = Object("B", Vector3f(0.0f, 3.0f, 0.0f));
    SphereCollider* sphere = s::Add<SphereCollider>(*b);
    Rigidbody* body = s::Add<Rigidbody>(*b);
    sphere->SetIsTrigger(true);
    EXPECT_EQ(sphere->GetShape()->getFlags() & physx::PxShapeFlag::eSIMULATION_SHAPE, 0u);
    EXPECT_NE(sphere->GetShape()->getFlags() & physx::PxShapeFlag::eTRIGGER_SHAPE, 0u);
    s::Step(60);
    EXPECT_LT(b->GetTransform().GetPosition().y, -1.0f) << "a trigger does not stop its body";
    sphere->SetIsTrigger(false);
    body->SetPosition(Vector3f(0.0f, 3.0f, 0.0f));
    body->SetVelocity(Vector3f());
    GetPhysicsManager().IgnoreCollision(*ground, *sphere, true);
    EXPECT_TRUE(ground->IsIgnoring(*sphere));
    EXPECT_TRUE(sphere->IsIgnoring(*ground));
    s::Step(60);
    EXPECT_LT(b->GetTransform().GetPosition().y, -1.0f) << "ignored pairs pass through";
    GetPhysicsManager().IgnoreCollision(*ground, *sphere, false);
    body->SetPosition(Vector3f(0.0f, 3.0f, 0.0f));
    body->SetVelocity(Vector3f());
    s::Step(100);
    EXPECT_NEAR(b->GetTransform().GetPosition().y, 1.0f, 0.05f) << "rests on the ground again";
}

TEST_F(Colliders, SingleColliderRaycast)
{
    GameObject* go = Object("Target", Vector3f(0.0f, 0.0f, 0.0f));
    SphereCollider* sphere = s::Add<SphereCollider>(*go);
    sphere->SetRadius(1.0f);
    Collider::RayHit hit;
    ASSERT_TRUE(sphere->Raycast(Vector3f(-5.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), INFINITY, hit));
    EXPECT_NEAR(hit.distance, 4.0f, 1e-3f);
    EXPECT_NEAR(hit.point.x, -1.0f, 1e-3f);
    EXPECT_NEAR(hit.normal.x, -1.0f, 1e-3f);
    EXPECT_FALSE(sphere->Raycast(Vector3f(-5.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), 3.5f, hit)) << "too short";
    EXPECT_FALSE(sphere->Raycast(Vector3f(-5.0f, 3.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), 100.0f, hit)) << "passes above";
    sphere->SetEnabled(false);
    EXPECT_FALSE(sphere->Raycast(Vector3f(-5.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), 100.0f, hit)) << "no shape";
}

TEST_F(Colliders, NonFiniteStaticPoseIsRefusedAndPreviousPoseKept)
{
    GameObject* go = Object("Broken", Vector3f(1.0f, 2.0f, 3.0f));
    BoxCollider* box = s::Add<BoxCollider>(*go);
    box->SetCenter(Vector3f(NAN, 0.0f, 0.0f));
    EXPECT_EQ(s::CountLogged("Infinity or NaN floating point numbers appear when calculating the transform matrix for a "
                             "Collider. Scene hierarchy path \"Broken\""),
              1);
    const physx::PxTransform pose = box->GetShape()->getActor()->getGlobalPose();
    EXPECT_FLOAT_EQ(pose.p.x, 1.0f);
    EXPECT_FLOAT_EQ(pose.p.y, 2.0f);
}

TEST_F(Colliders, ContactOffsetAndMaterialRules)
{
    GameObject* go = Object("Offsets");
    SphereCollider* sphere = s::Add<SphereCollider>(*go);
    EXPECT_FLOAT_EQ(sphere->GetContactOffset(), 0.01f);
    sphere->SetContactOffset(0.0f);
    EXPECT_EQ(s::CountLogged("Contact offset must be greater than zero"), 1);
    sphere->SetContactOffset(0.05f);
    EXPECT_FLOAT_EQ(sphere->GetShape()->getContactOffset(), 0.05f);
    sphere->SetEnabled(false);
    EXPECT_EQ(sphere->GetShape(), nullptr);
    sphere->SetContactOffset(0.2f);
    EXPECT_FLOAT_EQ(sphere->GetContactOffset(), 0.05f) << "ignored without a shape";
    sphere->SetEnabled(true);
    ASSERT_NE(sphere->GetShape(), nullptr);
    EXPECT_EQ(sphere->GetShape()->getMaterial(), GetKitDefaultMaterial());

    // The collider's own material: a private copy made once.
    PhysicMaterial* own = sphere->GetMaterial();
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->GetName(), "Default (Instance)");
    EXPECT_EQ(sphere->GetMaterial(), own);
    EXPECT_EQ(sphere->GetShape()->getMaterial(), own->GetKitMaterial());
    DestroyObjectImmediate(own, true);
}
} // namespace collidertests


namespace collidertests
{
// Stored forms of older class versions: a box with its extents, a body with its rotation freeze.
struct OldBox
{
    Vector3f extents{3.0f, 4.0f, 5.0f};
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(extents, "m_Extents");
    }
    static const char* GetTypeString() { return "BoxCollider"; }
};
struct OldBody
{
    float mass = 7.0f;
    bool freezeRotation = true;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(mass, "m_Mass");
        transfer.Transfer(freezeRotation, "m_FreezeRotation");
    }
    static const char* GetTypeString() { return "Rigidbody"; }
};

using oldstoredforms::ReadOld;

TEST_F(Colliders, OlderStoredFormsRead)
{
    BoxCollider* box = static_cast<BoxCollider*>(Object::Produce(&TypeStorage::BoxCollider, 0, kMemBaseObject, kCreateObjectDefault));
    box->Reset();
    OldBox oldBox;
    ReadOld(oldBox, *box);
    EXPECT_FLOAT_EQ(box->GetSize().x, 6.0f);
    EXPECT_FLOAT_EQ(box->GetSize().y, 8.0f);
    EXPECT_FLOAT_EQ(box->GetSize().z, 10.0f);
    DestroyObjectImmediate(box, true);

    Rigidbody* body = static_cast<Rigidbody*>(Object::Produce(&TypeStorage::Rigidbody, 0, kMemBaseObject, kCreateObjectDefault));
    body->Reset();
    OldBody oldBody;
    ReadOld(oldBody, *body);
    EXPECT_FLOAT_EQ(body->GetMass(), 7.0f);
    EXPECT_EQ(body->GetConstraints(), 112);
    EXPECT_TRUE(body->GetFreezeRotation());
    DestroyObjectImmediate(body, true);
}
} // namespace collidertests
