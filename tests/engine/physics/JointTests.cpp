#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/Joint.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "platform/physkit/PhysKitJoint.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace jointtests
{
namespace s = physicstestsupport;

// Hears "OnJointBreak" (borrowing the skybox's class record, which this program does not
// implement).
class BreakProbe : public Component
{
public:
    explicit BreakProbe(MemLabelId label) : Component(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Skybox; }
    static const Type* GetTypeStatic() { return &TypeStorage::Skybox; }
};
Object* ProduceBreakProbe(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) BreakProbe(label);
}
std::vector<float> gBreakForces;
void OnBreak(void*, int, MessageData& data)
{
    gBreakForces.push_back(data.floatValue);
}

class JointTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TypeStorage::Skybox.factory = ProduceBreakProbe;
        GetMessageHandler().RegisterMessageCallback(&TypeStorage::Skybox, Messages::kOnJointBreak, OnBreak,
                                                    Messages::kOnJointBreak.parameterType);
        GetMessageHandler().ResolveCallbacks();
    }
    void SetUp() override
    {
        s::ClearLogged();
        gBreakForces.clear();
        GetPhysicsManager().SetGravity(Vector3f(0.0f, -9.81f, 0.0f));
    }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        s::Step(1);
        GetPhysicsManager().SetGravity(Vector3f(0.0f, -9.81f, 0.0f));
    }
    Rigidbody* Body(const char* name, const Vector3f& at)
    {
        GameObject* go = s::MakeObject(name, at);
        made.push_back(go);
        Rigidbody* body = s::Add<Rigidbody>(*go);
        s::Add<BoxCollider>(*go)->SetSize(Vector3f(0.2f, 0.2f, 0.2f));
        return body;
    }
    template <typename T>
    T* AddJoint(Rigidbody& body, Rigidbody* connected)
    {
        T* joint = static_cast<T*>(s::AddComponent(body.GetGameObject(), T::GetTypeStatic()));
        if (connected != nullptr)
            joint->SetConnectedBody(connected->GetInstanceID());
        return joint;
    }
    std::vector<GameObject*> made;
};

TEST_F(JointTest, HingePendulumStaysWithinItsLimits)
{
    // A bob one unit to the side of a pivot on the world, turning about z.
    Rigidbody* bob = Body("Bob", Vector3f(1.0f, 5.0f, 0.0f));
    HingeJoint* hinge = static_cast<HingeJoint*>(s::AddComponent(bob->GetGameObject(), &TypeStorage::HingeJoint));
    hinge->SetAnchor(Vector3f(-1.0f, 0.0f, 0.0f));
    // About -z, falling is turning the engine's positive way.
    hinge->SetAxis(Vector3f(0.0f, 0.0f, -1.0f));
    JointLimits limits;
    limits.min = 0.0f;
    limits.max = 90.0f;
    hinge->SetLimits(limits);
    hinge->SetUseLimits(true);
    ASSERT_NE(hinge->GetKitJoint(), nullptr);
    EXPECT_STREQ(hinge->GetKitJoint()->getConcreteTypeName(), "PxRevoluteJoint");
    float lowest = 1000.0f, highest = -1000.0f;
    for (int i = 0; i < 200; ++i)
    {
        s::Step(1);
        lowest = std::min(lowest, hinge->GetAngle());
        highest = std::max(highest, hinge->GetAngle());
    }
    // Gravity swings it down to the 90-degree end and holds it there.
    EXPECT_GT(lowest, -3.0f);
    EXPECT_LT(highest, 93.0f);
    EXPECT_NEAR(hinge->GetAngle(), 90.0f, 3.0f);
    const Vector3f p = bob->GetGameObject().GetTransform().GetPosition();
    EXPECT_NEAR(Magnitude(p - Vector3f(0.0f, 5.0f, 0.0f)), 1.0f, 0.03f);
    EXPECT_LT(p.y, 4.1f);
    // The connected anchor followed the anchor into world space.
    EXPECT_NEAR(hinge->GetConnectedAnchor().x, 0.0f, 1e-5f);
    EXPECT_NEAR(hinge->GetConnectedAnchor().y, 5.0f, 1e-5f);
}

TEST_F(JointTest, HingeLimitAnglesAndContactDistances)
{
    struct Case
    {
        float min, max, contact, bounciness;
        float lower, upper, distance;
    };
    const Case cases[] = {
        {-30.0f, 60.0f, 0.0f, 0.0f, -1.0471976f, 0.5235988f, 0.2f},
        {0.0f, 200.0f, 0.0f, 0.0f, -3.0892327f, 0.0f, 0.2f},
        {0.0f, 10.0f, 0.0f, 0.0f, -0.1745329f, 0.0f, 0.2f},
        {0.0f, 10.0f, 0.0f, 0.5f, -0.1745329f, 0.0f, 1e-5f},
        {-90.0f, 90.0f, 30.0f, 0.0f, -1.5707964f, 1.5707964f, 0.5235988f},
    };
    for (const Case& c : cases)
    {
        JointLimits limits;
        limits.min = c.min;
        limits.max = c.max;
        limits.contactDistance = c.contact;
        limits.bounciness = c.bounciness;
        float lower, upper;
        HingeJoint::KitLimitAngles(limits, lower, upper);
        EXPECT_NEAR(lower, c.lower, 1e-5f) << c.min << " " << c.max;
        EXPECT_NEAR(upper, c.upper, 1e-5f) << c.min << " " << c.max;
        EXPECT_NEAR(HingeJoint::LimitContactDistance(limits, upper - lower), c.distance, 1e-6f);
    }
}

TEST_F(JointTest, HingeWithSpringUsesTheD6JointAndTheMotorWins)
{
    Rigidbody* bob = Body("Bob", Vector3f(1.0f, 5.0f, 0.0f));
    HingeJoint* hinge = static_cast<HingeJoint*>(s::AddComponent(bob->GetGameObject(), &TypeStorage::HingeJoint));
    JointLimits equal;
    equal.min = equal.max = 20.0f;
    hinge->SetLimits(equal);
    hinge->SetUseLimits(true);
    hinge->SetUseSpring(true);
    ASSERT_TRUE(hinge->UsesD6());
    physx::PxD6Joint* d6 = static_cast<physx::PxD6Joint*>(hinge->GetKitJoint());
    EXPECT_EQ(d6->getMotion(physx::PxD6Axis::eTWIST), physx::PxD6Motion::eLOCKED);
    EXPECT_EQ(d6->getMotion(physx::PxD6Axis::eX), physx::PxD6Motion::eLOCKED);
    hinge->SetUseMotor(true);
    EXPECT_FALSE(hinge->UsesD6());
    EXPECT_STREQ(hinge->GetKitJoint()->getConcreteTypeName(), "PxRevoluteJoint");
    EXPECT_NE(static_cast<physx::PxRevoluteJoint*>(hinge->GetKitJoint())->getRevoluteJointFlags() &
                  physx::PxRevoluteJointFlag::eDRIVE_ENABLED,
              0u);
}

TEST_F(JointTest, FixedJointKeepsTwoBodiesOneUnitApart)
{
    Rigidbody* a = Body("A", Vector3f(0.0f, 5.0f, 0.0f));
    Rigidbody* b = Body("B", Vector3f(1.0f, 5.0f, 0.0f));
    FixedJoint* joint = AddJoint<FixedJoint>(*b, a);
    ASSERT_NE(joint->GetKitJoint(), nullptr);
    float force = 0.0f, torque = 0.0f;
    joint->GetKitJoint()->getBreakForce(force, torque);
    EXPECT_EQ(force, 3.40282347e+38f); // infinity handed over as the largest float
    for (int i = 0; i < 50; ++i)
        s::Step(1);
    const Vector3f pa = a->GetGameObject().GetTransform().GetPosition();
    const Vector3f pb = b->GetGameObject().GetTransform().GetPosition();
    EXPECT_LT(pa.y, 3.0f); // both fell
    EXPECT_NEAR(Magnitude(pb - pa), 1.0f, 0.02f);
}

TEST_F(JointTest, BreakingJointSendsOnJointBreakAndIsDestroyed)
{
    GetPhysicsManager().SetGravity(Vector3f(0.0f, 0.0f, 0.0f));
    Rigidbody* body = Body("Pulled", Vector3f(0.0f, 5.0f, 0.0f));
    s::Add<BreakProbe>(body->GetGameObject());
    FixedJoint* joint = AddJoint<FixedJoint>(*body, nullptr);
    joint->SetBreakForce(10.0f);
    const int32_t id = joint->GetInstanceID();
    body->AddForce(Vector3f(5.0f, 0.0f, 0.0f), 0);
    s::Step(1);
    EXPECT_TRUE(gBreakForces.empty());
    EXPECT_NE(FindObjectInInstanceIDMap(id), nullptr);
    body->AddForce(Vector3f(20.0f, 0.0f, 0.0f), 0);
    s::Step(1);
    ASSERT_EQ(gBreakForces.size(), 1u);
    EXPECT_GT(gBreakForces[0], 10.0f);
    EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr);
    body->AddForce(Vector3f(20.0f, 0.0f, 0.0f), 0);
    s::Step(1);
    EXPECT_EQ(gBreakForces.size(), 1u);
    EXPECT_GT(body->GetVelocity().x, 0.1f);
}

TEST_F(JointTest, SpringJointRangeAndConsistencyChecks)
{
    Rigidbody* anchorBody = Body("Anchor", Vector3f(0.0f, 5.0f, 0.0f));
    anchorBody->SetIsKinematic(true);
    Rigidbody* bob = Body("Bob", Vector3f(0.0f, 4.0f, 0.0f));
    SpringJoint* spring = AddJoint<SpringJoint>(*bob, anchorBody);
    EXPECT_FLOAT_EQ(spring->GetSpring(), 10.0f);
    spring->SetSpring(500.0f, 5.0f);
    spring->SetDistances(0.0f, 1.0f);
    for (int i = 0; i < 150; ++i)
        s::Step(1);
    // The connected anchor was configured where the bob started: the spring lets it hang the
    // maximum distance below that point.
    const float distance = Magnitude(bob->GetGameObject().GetTransform().GetPosition() - Vector3f(0.0f, 4.0f, 0.0f));
    EXPECT_GT(distance, 0.95f);
    EXPECT_LT(distance, 1.1f);
    EXPECT_NEAR(spring->GetConnectedAnchor().y, -1.0f, 1e-5f);

    // Stored values as loading leaves them, then checked.
    spring->SetConnectedBody(bob->GetInstanceID());
    spring->SetTolerance(-1.0f);
    spring->SetMassScale(-2.0f);
    spring->CheckConsistency();
    EXPECT_EQ(spring->GetConnectedBodyID(), 0); // its own body: the world
    EXPECT_EQ(spring->GetTolerance(), 1e-20f);
    EXPECT_EQ(spring->GetMassScale(), 0.0f);
}

TEST_F(JointTest, ReactivationRebuildsTheJointFromTheNewPose)
{
    Rigidbody* bob = Body("Bob", Vector3f(1.0f, 5.0f, 0.0f));
    FixedJoint* joint = AddJoint<FixedJoint>(*bob, nullptr);
    ASSERT_NE(joint->GetKitJoint(), nullptr);
    bob->GetGameObject().Deactivate(0);
    EXPECT_EQ(joint->GetKitJoint(), nullptr);
    bob->GetGameObject().GetTransform().SetPosition(Vector3f(3.0f, 7.0f, 0.0f));
    bob->GetGameObject().Activate();
    ASSERT_NE(joint->GetKitJoint(), nullptr);
    for (int i = 0; i < 20; ++i)
        s::Step(1);
    const Vector3f p = bob->GetGameObject().GetTransform().GetPosition();
    EXPECT_NEAR(p.x, 3.0f, 0.02f);
    EXPECT_NEAR(p.y, 7.0f, 0.05f);
}
} // namespace jointtests

#include "engine/physics/D6Joints.h"

namespace jointtests
{
TEST_F(JointTest, CharacterJointLimitsAreCheckedAndHandedToTheKit)
{
    Rigidbody* limb = Body("Limb", Vector3f(1.0f, 5.0f, 0.0f));
    CharacterJoint* joint = static_cast<CharacterJoint*>(s::AddComponent(limb->GetGameObject(), &TypeStorage::CharacterJoint));
    ASSERT_NE(joint->GetKitJoint(), nullptr);
    physx::PxD6Joint* d6 = static_cast<physx::PxD6Joint*>(joint->GetKitJoint());
    // Reset values: twist -20..70 with the default contact distance 0.2, swings of 40 degrees.
    EXPECT_NEAR(d6->getTwistLimit().lower, -0.3490658f, 1e-6f);
    EXPECT_NEAR(d6->getTwistLimit().upper, 1.2217305f, 1e-6f);
    EXPECT_NEAR(d6->getTwistLimit().contactDistance, 0.2f, 1e-6f);
    EXPECT_EQ(d6->getMotion(physx::PxD6Axis::eX), physx::PxD6Motion::eLOCKED);
    EXPECT_EQ(d6->getMotion(physx::PxD6Axis::eSWING1), physx::PxD6Motion::eLIMITED);

    joint->SetSwing1Limit(SoftJointLimit{1.0f, 0.0f, 0.0f});
    EXPECT_EQ(joint->GetSwing1Limit().limit, 3.0f);
    joint->SetSwing2Limit(SoftJointLimit{0.0f, 0.0f, 0.0f});
    EXPECT_EQ(d6->getMotion(physx::PxD6Axis::eSWING2), physx::PxD6Motion::eLOCKED);
    EXPECT_NEAR(d6->getSwingLimit().zAngle, 1.5707964f, 1e-6f);
    joint->SetHighTwistLimit(SoftJointLimit{70.0f, 0.5f, 0.0f});
    EXPECT_EQ(d6->getTwistLimit().contactDistance, 1e-5f);
    joint->SetLowTwistLimit(SoftJointLimit{70.0f, 0.0f, 0.0f});
    EXPECT_EQ(d6->getMotion(physx::PxD6Axis::eTWIST), physx::PxD6Motion::eLOCKED);

    // Stored out of order, as loaded data may be.
    CharacterJoint* loaded = static_cast<CharacterJoint*>(s::AddComponent(limb->GetGameObject(), &TypeStorage::CharacterJoint));
    loaded->GetGameObject().Deactivate(0);
    loaded->SetHighTwistLimit(SoftJointLimit{-10.0f, 2.0f, -1.0f});
    loaded->CheckConsistency();
    EXPECT_LE(loaded->GetLowTwistLimit().limit, loaded->GetHighTwistLimit().limit);
    EXPECT_EQ(loaded->GetHighTwistLimit().bounciness, 1.0f);
    EXPECT_EQ(loaded->GetHighTwistLimit().contactDistance, 0.0f);
    loaded->GetGameObject().Activate();
}

TEST_F(JointTest, CharacterJointSwingHoldsAHangingLimbAtItsLimit)
{
    // An arm one unit long from a pivot on the world; gravity swings it about the joint's z axis
    // (the second swing axis) until the 40-degree swing limit holds it.
    Rigidbody* limb = Body("Limb", Vector3f(1.0f, 5.0f, 0.0f));
    CharacterJoint* joint = static_cast<CharacterJoint*>(s::AddComponent(limb->GetGameObject(), &TypeStorage::CharacterJoint));
    joint->SetAnchor(Vector3f(-1.0f, 0.0f, 0.0f));
    for (int i = 0; i < 150; ++i)
        s::Step(1);
    const Vector3f p = limb->GetGameObject().GetTransform().GetPosition();
    const Vector3f arm = p - Vector3f(0.0f, 5.0f, 0.0f);
    EXPECT_NEAR(Magnitude(arm), 1.0f, 0.03f);
    const float degreesBelow = std::atan2(-arm.y, arm.x) * 180.0f / 3.1415927f;
    EXPECT_NEAR(degreesBelow, 40.0f, 4.0f);
}

TEST_F(JointTest, ConfigurableJointMotionsLimitsDrivesAndSwap)
{
    GetPhysicsManager().SetGravity(Vector3f(0.0f, 0.0f, 0.0f));
    Rigidbody* slider = Body("Slider", Vector3f(0.0f, 5.0f, 0.0f));
    ConfigurableJoint* joint =
        static_cast<ConfigurableJoint*>(s::AddComponent(slider->GetGameObject(), &TypeStorage::ConfigurableJoint));
    ASSERT_NE(joint->GetKitJoint(), nullptr);
    physx::PxD6Joint* d6 = static_cast<physx::PxD6Joint*>(joint->GetKitJoint());
    EXPECT_EQ(d6->getMotion(physx::PxD6Axis::eX), physx::PxD6Motion::eFREE);

    // X free, everything else locked: a push along x and y moves it along x only.
    joint->SetMotions(2, 0, 0, 0, 0, 0);
    slider->AddForce(Vector3f(3.0f, 3.0f, 0.0f), 2);
    for (int i = 0; i < 25; ++i)
        s::Step(1);
    Vector3f p = slider->GetGameObject().GetTransform().GetPosition();
    EXPECT_GT(p.x, 1.0f);
    EXPECT_NEAR(p.y, 5.0f, 0.02f);

    // A zero linear limit locks the limited axes.
    joint->SetMotions(1, 2, 0, 0, 0, 0);
    joint->SetLinearLimit(SoftJointLimit{0.0f, 0.0f, 0.0f}, SoftJointLimitSpring());
    EXPECT_EQ(d6->getMotion(physx::PxD6Axis::eX), physx::PxD6Motion::eLOCKED);
    EXPECT_EQ(d6->getMotion(physx::PxD6Axis::eY), physx::PxD6Motion::eFREE);
    joint->SetLinearLimit(SoftJointLimit{0.0005f, 0.0f, 0.0f}, SoftJointLimitSpring());
    joint->CheckConsistency();
    EXPECT_EQ(joint->GetLinearLimit().limit, 0.001f);

    // The slerp drive only with the rotation drive mode; the twist and swing ones untouched then.
    JointDrive slerp;
    slerp.positionSpring = 30.0f;
    JointDrive twist;
    twist.positionSpring = 7.0f;
    joint->SetAngularDrives(1, twist, twist, slerp);
    EXPECT_EQ(d6->getDrive(physx::PxD6Drive::eSLERP).stiffness, 30.0f);
    EXPECT_EQ(d6->getDrive(physx::PxD6Drive::eTWIST).stiffness, 0.0f);

    // Stored motions outside their range reach the kit, which refuses them: a new kit joint
    // keeps its locked default.
    Rigidbody* loaded = Body("Loaded", Vector3f(0.0f, 9.0f, 0.0f));
    loaded->GetGameObject().Deactivate(0);
    ConfigurableJoint* stored =
        static_cast<ConfigurableJoint*>(s::AddComponent(loaded->GetGameObject(), &TypeStorage::ConfigurableJoint));
    stored->SetMotions(7, 2, 2, -1, 2, 2);
    s::ClearLogged();
    loaded->GetGameObject().Activate();
    ASSERT_NE(stored->GetKitJoint(), nullptr);
    physx::PxD6Joint* storedKit = static_cast<physx::PxD6Joint*>(stored->GetKitJoint());
    EXPECT_EQ(storedKit->getMotion(physx::PxD6Axis::eX), physx::PxD6Motion::eLOCKED);
    EXPECT_EQ(storedKit->getMotion(physx::PxD6Axis::eTWIST), physx::PxD6Motion::eLOCKED);
    EXPECT_EQ(storedKit->getMotion(physx::PxD6Axis::eY), physx::PxD6Motion::eFREE);
    EXPECT_EQ(s::Logged().size(), 2u);

    // Swapped bodies: the connected body is the kit's first actor.
    Rigidbody* other = Body("Other", Vector3f(2.0f, 5.0f, 0.0f));
    joint->SetConnectedBody(other->GetInstanceID());
    joint->SetSwapBodies(true);
    physx::PxRigidActor *a0 = nullptr, *a1 = nullptr;
    joint->GetKitJoint()->getActors(a0, a1);
    EXPECT_EQ(a0, other->GetActor());
    EXPECT_EQ(a1, slider->GetActor());
    // The own frame sits with the own body in slot 1: the anchor at the slider's origin.
    EXPECT_NEAR(joint->GetKitJoint()->getLocalPose(physx::PxJointActorIndex::eACTOR1).p.x, 0.0f, 1e-5f);
    const Vector3f before = slider->GetGameObject().GetTransform().GetPosition();
    const Vector3f otherBefore = other->GetGameObject().GetTransform().GetPosition();
    for (int i = 0; i < 10; ++i)
        s::Step(1);
    // Everything locked: the pair keeps its relative pose.
    EXPECT_NEAR(Magnitude((slider->GetGameObject().GetTransform().GetPosition() - other->GetGameObject().GetTransform().GetPosition()) -
                          (before - otherBefore)),
                0.0f, 0.02f);
}
} // namespace jointtests

#include "tests/engine/physics/OldStoredForms.h"

namespace jointtests
{
// Older stored forms: hinge limits with a bounce per end, and the first character and
// configurable joints, whose limits carried springs of their own.
struct OldHingeLimits
{
    float min = -10.0f, max = 20.0f, minBounce = 0.3f, maxBounce = 0.6f, bounceMinVelocity = 0.4f;
    static const char* GetTypeString() { return "JointLimits"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(min, "min");
        transfer.Transfer(max, "max");
        transfer.Transfer(minBounce, "minBounce");
        transfer.Transfer(maxBounce, "maxBounce");
        transfer.Transfer(bounceMinVelocity, "bounceMinVelocity");
    }
};
struct OldHinge
{
    OldHingeLimits limits;
    static const char* GetTypeString() { return "HingeJoint"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(limits, "m_Limits");
    }
};
struct OldLimit
{
    float limit, bounciness, spring, damper;
    static const char* GetTypeString() { return "SoftJointLimit_Quarn4"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(limit, "limit");
        transfer.Transfer(bounciness, "bounciness");
        transfer.Transfer(spring, "spring");
        transfer.Transfer(damper, "damper");
    }
};
struct OldCharacter
{
    OldLimit low{-30.0f, 0.1f, 5.0f, 2.0f}, high{60.0f, 0.2f, 8.0f, 1.0f};
    OldLimit swing1{20.0f, 0.0f, 3.0f, 4.0f}, swing2{25.0f, 0.5f, 6.0f, 0.0f};
    static const char* GetTypeString() { return "CharacterJoint"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(low, "m_LowTwistLimit");
        transfer.Transfer(high, "m_HighTwistLimit");
        transfer.Transfer(swing1, "m_Swing1Limit");
        transfer.Transfer(swing2, "m_Swing2Limit");
    }
};
struct OldDrive
{
    float positionSpring = 10.0f, positionDamper = 1.0f, maximumForce = 50.0f;
    static const char* GetTypeString() { return "JointDrive"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(positionSpring, "positionSpring");
        transfer.Transfer(positionDamper, "positionDamper");
        transfer.Transfer(maximumForce, "maximumForce");
    }
};
struct OldConfigurable
{
    OldLimit linear{0.5f, 0.2f, 7.0f, 3.0f};
    OldLimit low{-20.0f, 0.0f, 1.0f, 9.0f}, high{40.0f, 0.3f, 4.0f, 2.0f};
    OldLimit y{30.0f, 0.0f, 2.0f, 2.0f}, z{35.0f, 0.0f, 5.0f, 1.0f};
    OldDrive drive;
    static const char* GetTypeString() { return "ConfigurableJoint"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(linear, "m_LinearLimit");
        transfer.Transfer(low, "m_LowAngularXLimit");
        transfer.Transfer(high, "m_HighAngularXLimit");
        transfer.Transfer(y, "m_AngularYLimit");
        transfer.Transfer(z, "m_AngularZLimit");
        transfer.Transfer(drive, "m_XDrive");
    }
};

template <typename T>
T* Loose()
{
    T* joint = static_cast<T*>(Object::Produce(T::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault));
    joint->Reset();
    return joint;
}

TEST_F(JointTest, OlderStoredFormsAreUpgraded)
{
    HingeJoint* hinge = Loose<HingeJoint>();
    OldHinge oldHinge;
    oldstoredforms::ReadOld(oldHinge, *hinge);
    EXPECT_EQ(hinge->GetLimits().min, -10.0f);
    EXPECT_EQ(hinge->GetLimits().max, 20.0f);
    EXPECT_FLOAT_EQ(hinge->GetLimits().bounciness, 0.6f);
    EXPECT_FLOAT_EQ(hinge->GetLimits().bounceMinVelocity, 0.4f);
    DestroyObjectImmediate(hinge, true);

    CharacterJoint* character = Loose<CharacterJoint>();
    OldCharacter oldCharacter;
    oldstoredforms::ReadOld(oldCharacter, *character);
    // The larger spring and the larger damper of each pair.
    EXPECT_EQ(character->GetTwistLimitSpring().spring, 8.0f);
    EXPECT_EQ(character->GetTwistLimitSpring().damper, 2.0f);
    EXPECT_EQ(character->GetSwingLimitSpring().spring, 6.0f);
    EXPECT_EQ(character->GetSwingLimitSpring().damper, 4.0f);
    EXPECT_EQ(character->GetLowTwistLimit().limit, -30.0f);
    EXPECT_FLOAT_EQ(character->GetLowTwistLimit().bounciness, 0.1f);
    EXPECT_EQ(character->GetHighTwistLimit().limit, 60.0f);
    EXPECT_EQ(character->GetSwing2Limit().limit, 25.0f);
    EXPECT_FLOAT_EQ(character->GetSwing2Limit().bounciness, 0.5f);
    EXPECT_EQ(character->GetSwing2Limit().contactDistance, 0.0f);
    DestroyObjectImmediate(character, true);

    ConfigurableJoint* configurable = Loose<ConfigurableJoint>();
    OldConfigurable oldConfigurable;
    oldstoredforms::ReadOld(oldConfigurable, *configurable);
    EXPECT_EQ(configurable->GetLinearLimit().limit, 0.5f);
    EXPECT_EQ(configurable->GetLinearLimitSpring().spring, 7.0f);
    EXPECT_EQ(configurable->GetLinearLimitSpring().damper, 3.0f);
    EXPECT_EQ(configurable->GetAngularXLimitSpring().spring, 4.0f);
    EXPECT_EQ(configurable->GetAngularXLimitSpring().damper, 9.0f);
    EXPECT_EQ(configurable->GetAngularYZLimitSpring().spring, 5.0f);
    EXPECT_EQ(configurable->GetAngularYZLimitSpring().damper, 2.0f);
    EXPECT_EQ(configurable->GetLowAngularXLimit().limit, -20.0f);
    EXPECT_FLOAT_EQ(configurable->GetHighAngularXLimit().bounciness, 0.3f);
    EXPECT_EQ(configurable->GetAngularZLimit().limit, 35.0f);
    // The first drive form had no force limit: the largest float, whatever was stored.
    EXPECT_EQ(configurable->GetXDrive().positionSpring, 10.0f);
    EXPECT_EQ(configurable->GetXDrive().maximumForce, 3.40282347e+38f);
    DestroyObjectImmediate(configurable, true);
}
} // namespace jointtests

namespace jointtests
{
// Projection after the step: a body torn away from a locked joint is put back within the
// tolerances at once; without projection the solver leaves most of the error for later steps.
TEST_F(JointTest, ProjectionPutsATornBodyBackWithinItsTolerances)
{
    GetPhysicsManager().SetGravity(Vector3f(0.0f, 0.0f, 0.0f));
    struct Case
    {
        int mode;
        bool projected;
    } cases[] = {{1, true}, {0, false}};
    for (const Case& k : cases)
    {
        Rigidbody* body = Body("Held", Vector3f(0.0f, 5.0f, 0.0f));
        ConfigurableJoint* joint =
            static_cast<ConfigurableJoint*>(s::AddComponent(body->GetGameObject(), &TypeStorage::ConfigurableJoint));
        joint->SetMotions(0, 0, 0, 0, 0, 0);
        joint->SetProjection(k.mode, 0.1f, 5.0f);
        s::Step(1);
        Transform& t = body->GetGameObject().GetTransform();
        // Torn 2 units along x and turned a quarter about y.
        t.SetPosition(Vector3f(2.0f, 5.0f, 0.0f));
        t.SetRotation(Quaternionf(0.0f, std::sin(0.785398f), 0.0f, std::cos(0.785398f)));
        s::Step(1);
        const float offset = Magnitude(t.GetPosition() - Vector3f(0.0f, 5.0f, 0.0f));
        const float turned = 2.0f * std::acos(std::min(std::fabs(t.GetRotation().w), 1.0f)) * 180.0f / 3.1415927f;
        if (k.projected)
        {
            EXPECT_LE(offset, 0.1f + 1e-3f);
            EXPECT_LE(turned, 5.0f + 0.1f);
        }
        else
        {
            EXPECT_GT(offset, 0.1f);
            EXPECT_GT(turned, 5.0f);
        }
    }
}

// A soft swing limit (a limit spring) lets a hanging limb sag past the angle a hard limit holds.
TEST_F(JointTest, LimitSpringsSoftenTheCharacterJointSwing)
{
    float below[2] = {0.0f, 0.0f};
    for (int soft = 0; soft < 2; ++soft)
    {
        Rigidbody* limb = Body("Limb", Vector3f(1.0f + 10.0f * float(soft), 5.0f, 0.0f));
        CharacterJoint* joint = static_cast<CharacterJoint*>(s::AddComponent(limb->GetGameObject(), &TypeStorage::CharacterJoint));
        joint->SetAnchor(Vector3f(-1.0f, 0.0f, 0.0f));
        if (soft == 1)
            joint->SetSwingLimitSpring(SoftJointLimitSpring{2.0f, 0.1f});
        for (int i = 0; i < 150; ++i)
            s::Step(1);
        const Vector3f arm = limb->GetGameObject().GetTransform().GetPosition() - Vector3f(10.0f * float(soft), 5.0f, 0.0f);
        EXPECT_NEAR(Magnitude(arm), 1.0f, 0.05f);
        below[soft] = std::atan2(-arm.y, arm.x) * 180.0f / 3.1415927f;
    }
    EXPECT_NEAR(below[0], 40.0f, 4.0f);
    EXPECT_GT(below[1], below[0] + 5.0f) << "the soft limit gives";
}
} // namespace jointtests

namespace jointtests
{
// The kit frames: axes in world space or the body's, and an anchor that the transform's scale
// carries while the kit frame itself has no scale.
TEST_F(JointTest, WorldSpaceAxesAndScaledAnchorsPlaceTheKitFrames)
{
    GetPhysicsManager().SetGravity(Vector3f(0.0f, 0.0f, 0.0f));
    const struct
    {
        bool worldSpace;
        Vector3f axis;
    } cases[] = {{false, Vector3f(0.0f, 0.0f, -1.0f)}, {true, Vector3f(1.0f, 0.0f, 0.0f)}};
    float x = 0.0f;
    for (const auto& k : cases)
    {
        Rigidbody* body = Body("Turned", Vector3f(x, 5.0f, 0.0f));
        x += 3.0f;
        // A quarter turn about y: the body's x axis points along world -z.
        body->GetGameObject().GetTransform().SetRotation(Quaternionf(0.0f, std::sin(0.785398f), 0.0f, std::cos(0.785398f)));
        ConfigurableJoint* joint =
            static_cast<ConfigurableJoint*>(s::AddComponent(body->GetGameObject(), &TypeStorage::ConfigurableJoint));
        joint->SetConfiguredInWorldSpace(k.worldSpace);
        const physx::PxTransform frame = joint->GetKitJoint()->getLocalPose(physx::PxJointActorIndex::eACTOR0);
        const physx::PxVec3 axis = body->GetActor()->getGlobalPose().q.rotate(frame.q.rotate(physx::PxVec3(1.0f, 0.0f, 0.0f)));
        EXPECT_NEAR(axis.x, k.axis.x, 1e-4f) << k.worldSpace;
        EXPECT_NEAR(axis.y, k.axis.y, 1e-4f) << k.worldSpace;
        EXPECT_NEAR(axis.z, k.axis.z, 1e-4f) << k.worldSpace;
    }

    Rigidbody* scaled = Body("Scaled", Vector3f(10.0f, 5.0f, 0.0f));
    scaled->GetGameObject().GetTransform().SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    HingeJoint* hinge = AddJoint<HingeJoint>(*scaled, nullptr);
    hinge->SetAnchor(Vector3f(0.0f, 1.0f, 0.0f));
    const physx::PxTransform frame = hinge->GetKitJoint()->getLocalPose(physx::PxJointActorIndex::eACTOR0);
    EXPECT_NEAR(frame.p.y, 2.0f, 1e-4f);
    // Auto-configured: the connected anchor is the same point in world space.
    EXPECT_NEAR(hinge->GetConnectedAnchor().y, 7.0f, 1e-4f);
}
} // namespace jointtests

namespace jointtests
{
namespace jointwalk
{
// What a receiver of the break message does, as game scripts do it.
enum class OnBreakAct
{
    Nothing,
    DestroyTheJoint,
    DestroyTheOwnBody,
    DestroyTheConnectedBody,
    DeactivateTheConnectedBody,
    JoinAgain,
    ReconnectToTheWorld,
};
OnBreakAct gAct = OnBreakAct::Nothing;
Joint* gJoint = nullptr;
Rigidbody* gConnected = nullptr;
Joint* gMadeInside = nullptr;
void Act(void*, int, MessageData& data)
{
    gBreakForces.push_back(data.floatValue);
    switch (gAct)
    {
    case OnBreakAct::Nothing: break;
    case OnBreakAct::DestroyTheJoint: DestroyObjectImmediate(gJoint); break;
    case OnBreakAct::DestroyTheOwnBody: DestroyObjectImmediate(gJoint->GetGameObjectPtr()); break;
    case OnBreakAct::DestroyTheConnectedBody:
        if (gConnected != nullptr)
            DestroyObjectImmediate(gConnected->GetGameObjectPtr());
        break;
    case OnBreakAct::DeactivateTheConnectedBody:
        if (gConnected != nullptr)
            gConnected->GetGameObject().Deactivate();
        break;
    case OnBreakAct::JoinAgain:
        gMadeInside = static_cast<Joint*>(s::AddComponent(gJoint->GetGameObject(), FixedJoint::GetTypeStatic()));
        if (gConnected != nullptr)
            gMadeInside->SetConnectedBody(gConnected->GetInstanceID());
        break;
    case OnBreakAct::ReconnectToTheWorld: gJoint->SetConnectedBody(0); break;
    }
}
} // namespace jointwalk

// A pull of 20 along x on a body held by a fixed joint, against the rule: the joint breaks in the
// step its force passes the break force, once, with one message, and the receiver's act (every
// destruction or join a script makes) leaves the scene and the new joint whole.
TEST_F(JointTest, BreakForcesAndWhatTheBreakReceiverDoes)
{
    namespace w = jointwalk;
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* name;
        float breakForce, breakTorque;
        bool connected;
        w::OnBreakAct act;
        bool breaks;
    };
    const std::vector<Row> rows = {
        {"below", 40.0f, inf, false, w::OnBreakAct::Nothing, false},
        {"above", 10.0f, inf, false, w::OnBreakAct::Nothing, true},
        {"zero", 0.0f, inf, false, w::OnBreakAct::Nothing, true},
        {"infinite", inf, inf, false, w::OnBreakAct::Nothing, false},
        {"largest", 3.4e38f, inf, false, w::OnBreakAct::Nothing, false},
        {"torque zero", inf, 0.0f, true, w::OnBreakAct::Nothing, true},
        {"to a body", 10.0f, inf, true, w::OnBreakAct::Nothing, true},
        {"receiver destroys the joint", 10.0f, inf, true, w::OnBreakAct::DestroyTheJoint, true},
        {"receiver destroys its body", 10.0f, inf, true, w::OnBreakAct::DestroyTheOwnBody, true},
        {"receiver destroys the other body", 10.0f, inf, true, w::OnBreakAct::DestroyTheConnectedBody, true},
        {"receiver switches the other body off", 10.0f, inf, true, w::OnBreakAct::DeactivateTheConnectedBody, true},
        {"receiver joins again", 10.0f, inf, true, w::OnBreakAct::JoinAgain, true},
        {"receiver joins again to the world", 10.0f, inf, false, w::OnBreakAct::JoinAgain, true},
        {"receiver reconnects to the world", 10.0f, inf, true, w::OnBreakAct::ReconnectToTheWorld, true},
    };
    GetMessageHandler().RegisterMessageCallback(&TypeStorage::Skybox, Messages::kOnJointBreak, w::Act,
                                                Messages::kOnJointBreak.parameterType);
    GetMessageHandler().ResolveCallbacks();
    GetPhysicsManager().SetGravity(Vector3f(0.0f, 0.0f, 0.0f));
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        gBreakForces.clear();
        w::gAct = r.act;
        w::gMadeInside = nullptr;
        Rigidbody* body = Body("Pulled", Vector3f(0.0f, 5.0f, 0.0f));
        s::Add<BreakProbe>(body->GetGameObject());
        w::gConnected = r.connected ? Body("Anchor", Vector3f(0.0f, 6.0f, 0.0f)) : nullptr;
        if (w::gConnected != nullptr)
            w::gConnected->SetIsKinematic(true);
        FixedJoint* joint = AddJoint<FixedJoint>(*body, w::gConnected);
        w::gJoint = joint;
        joint->SetBreakForce(r.breakForce);
        joint->SetBreakTorque(r.breakTorque);
        const int32_t id = joint->GetInstanceID();
        const int32_t bodyID = body->GetInstanceID();
        // The pull off the centre gives a torque too.
        body->AddForceAtPosition(Vector3f(20.0f, 0.0f, 0.0f), Vector3f(0.0f, 5.1f, 0.0f), 0);
        s::Step(1);
        EXPECT_EQ(gBreakForces.size(), r.breaks ? 1u : 0u);
        EXPECT_EQ(FindObjectInInstanceIDMap(id) == nullptr, r.breaks);
        for (int i = 0; i < 3; ++i)
        {
            if (Rigidbody* b = static_cast<Rigidbody*>(FindObjectInInstanceIDMap(bodyID)))
                b->AddForce(Vector3f(r.breaks ? 20.0f : 5.0f, 0.0f, 0.0f), 0);
            s::Step(1);
        }
        EXPECT_EQ(gBreakForces.size(), r.breaks ? 1u : 0u) << "a broken joint speaks once";
        // Scripts destroy through the delayed call; an immediate one is refused while the message runs.
        const bool destroys = r.act == w::OnBreakAct::DestroyTheJoint || r.act == w::OnBreakAct::DestroyTheOwnBody ||
                              r.act == w::OnBreakAct::DestroyTheConnectedBody;
        int refused = 0;
        for (const s::LoggedMessage& m : s::Logged())
            refused += m.text.find("You must use Destroy instead.") != std::string::npos ? 1 : 0;
        EXPECT_EQ(refused, destroys ? 1 : 0);
        s::ClearLogged();
        Rigidbody* alive = static_cast<Rigidbody*>(FindObjectInInstanceIDMap(bodyID));
        {
            ASSERT_NE(alive, nullptr);
            const Vector3f p = alive->GetGameObject().GetTransform().GetPosition();
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
            const bool held = !r.breaks || r.act == w::OnBreakAct::JoinAgain;
            if (held)
                EXPECT_NEAR(p.x, 0.0f, 0.05f) << "the joint (or the one made in the message) holds it";
            else
                EXPECT_GT(p.x, 0.01f) << "free after the break";
        }
        if (r.act == w::OnBreakAct::JoinAgain)
        {
            ASSERT_NE(w::gMadeInside, nullptr);
            EXPECT_NE(w::gMadeInside->GetKitJoint(), nullptr);
        }
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        s::Step(1);
    }
    GetMessageHandler().RegisterMessageCallback(&TypeStorage::Skybox, Messages::kOnJointBreak, OnBreak,
                                                Messages::kOnJointBreak.parameterType);
    GetMessageHandler().ResolveCallbacks();
}
} // namespace jointtests

namespace jointtests
{
// A limb held by a configurable or character joint to a kinematic anchor, each limit given the
// values a script or a damaged scene holds, against the rule: the limb stays finite, a limit no
// solver takes is refused with a message, and a finite limit holds the limb within it.
TEST_F(JointTest, HostileLimitsOfConfigurableAndCharacterJoints)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    enum Limit
    {
        Linear,
        TwistLow,
        SwingY,
        CharacterSwing1,
        CharacterHighTwist
    };
    struct Row
    {
        Limit limit;
        float value;
        bool refused;
        float reach; // the farthest the limb may go from its start
    };
    const std::vector<Row> rows = {
        {Linear, 0.2f, false, 0.21f},   {Linear, 7.0f, false, 7.05f},    {Linear, 0.0f, false, 0.01f},
        {Linear, nan, true, inf},       {Linear, inf, false, inf},        {TwistLow, -inf, true, 0.01f},
        {TwistLow, nan, true, 0.01f},   {TwistLow, inf, true, 0.01f},     {TwistLow, -20.0f, false, 0.01f},
        {SwingY, nan, true, 0.01f},     {SwingY, -inf, true, 0.01f},      {SwingY, inf, true, 0.01f},
        {SwingY, 30.0f, false, 0.01f},  {CharacterSwing1, nan, false, 0.01f}, {CharacterSwing1, -inf, false, 0.01f},
        {CharacterHighTwist, nan, false, 0.01f}, {CharacterHighTwist, -inf, false, 0.01f},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "limit " << int(r.limit) << " value " << r.value);
        Rigidbody* anchor = Body("Anchor", Vector3f(0.0f, 5.0f, 0.0f));
        anchor->SetIsKinematic(true);
        Rigidbody* limb = Body("Limb", Vector3f(0.5f, 5.0f, 0.0f));
        s::ClearLogged();
        if (r.limit == CharacterSwing1 || r.limit == CharacterHighTwist)
        {
            CharacterJoint* j = AddJoint<CharacterJoint>(*limb, anchor);
            if (r.limit == CharacterSwing1)
                j->SetSwing1Limit(SoftJointLimit{r.value, 0.0f, 0.0f});
            else
                j->SetHighTwistLimit(SoftJointLimit{r.value, 0.0f, 0.0f});
        }
        else
        {
            ConfigurableJoint* j = AddJoint<ConfigurableJoint>(*limb, anchor);
            j->SetMotions(1, 1, 1, 1, 1, 1);
            const SoftJointLimitSpring spring;
            if (r.limit == Linear)
                j->SetLinearLimit(SoftJointLimit{r.value, 0.0f, 0.0f}, spring);
            else if (r.limit == TwistLow)
                j->SetTwistLimits(SoftJointLimit{r.value, 0.0f, 0.0f}, SoftJointLimit{30.0f, 0.0f, 0.0f}, spring);
            else
                j->SetSwingLimits(SoftJointLimit{r.value, 0.0f, 0.0f}, SoftJointLimit{30.0f, 0.0f, 0.0f}, spring);
        }
        EXPECT_EQ(s::Logged().size(), r.refused ? 1u : 0u);
        float farthest = 0.0f;
        for (int i = 0; i < 50; ++i)
        {
            s::Step(1);
            const Vector3f p = limb->GetGameObject().GetTransform().GetPosition();
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            {
                ADD_FAILURE() << "not finite at step " << i;
                break;
            }
            farthest = std::max(farthest, Magnitude(p - Vector3f(0.5f, 5.0f, 0.0f)));
        }
        EXPECT_LE(farthest, r.reach);
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        s::Step(1);
    }
}
} // namespace jointtests

namespace jointtests
{
// A limb fixed to a kinematic anchor, then the anchor moved, destroyed, switched off, the
// connection changed to the limb itself or to an object gone, against the rule: the connected
// anchor is the limb's anchor in the connected body's frame (the world's when none), a moved
// kinematic anchor carries the limb, and whatever goes the limb stays finite and joined where
// the joint was.
TEST_F(JointTest, ConnectedBodiesMovedChangedOrGoneWhileJointed)
{
    GetPhysicsManager().SetGravity(Vector3f(0.0f, -9.81f, 0.0f));
    enum Change
    {
        MoveAnchor,
        DestroyAnchor,
        DestroyAnchorOfAStoredConnectedAnchor,
        DeactivateAnchor,
        ConnectToSelf,
        ConnectToGone,
        ConnectToWorld
    };
    struct Row
    {
        Change change;
        Vector3f limbAfter; // where the limb is held after the change and a second
    };
    const std::vector<Row> rows = {
        {MoveAnchor, Vector3f(2.5f, 5.0f, 0.0f)},      {DestroyAnchor, Vector3f(0.5f, 5.0f, 0.0f)},
        {DestroyAnchorOfAStoredConnectedAnchor, Vector3f(0.5f, 5.0f, 0.0f)},
        {DeactivateAnchor, Vector3f(0.5f, 5.0f, 0.0f)}, {ConnectToSelf, Vector3f(0.5f, 5.0f, 0.0f)},
        {ConnectToGone, Vector3f(0.5f, 5.0f, 0.0f)},    {ConnectToWorld, Vector3f(0.5f, 5.0f, 0.0f)},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(int(r.change));
        Rigidbody* anchor = Body("Anchor", Vector3f(0.0f, 5.0f, 0.0f));
        anchor->SetIsKinematic(true);
        anchor->GetGameObject().GetTransform().SetRotation(Quaternionf(0.0f, 0.0f, 0.3826834f, 0.9238795f));
        Rigidbody* limb = Body("Limb", Vector3f(0.5f, 5.0f, 0.0f));
        FixedJoint* joint = AddJoint<FixedJoint>(*limb, nullptr);
        joint->SetAnchor(Vector3f(0.0f, 0.25f, 0.0f));
        joint->SetConnectedBody(anchor->GetInstanceID());
        // The automatic connected anchor: the limb's anchor seen from the anchor body.
        const Vector3f world = limb->GetGameObject().GetTransform().TransformPoint(Vector3f(0.0f, 0.25f, 0.0f));
        const Vector3f expected = anchor->GetGameObject().GetTransform().InverseTransformPoint(world);
        EXPECT_LT(Magnitude(joint->GetConnectedAnchor() - expected), 1e-4f);
        s::Step(5);
        switch (r.change)
        {
        case MoveAnchor:
            anchor->MovePosition(Vector3f(2.0f, 5.0f, 0.0f));
            break;
        case DestroyAnchorOfAStoredConnectedAnchor:
            joint->SetAutoConfigureConnectedAnchor(false);
            s::Destroy(&anchor->GetGameObject());
            made.erase(made.begin());
            break;
        case DestroyAnchor:
            s::Destroy(&anchor->GetGameObject());
            made.erase(made.begin());
            break;
        case DeactivateAnchor: anchor->GetGameObject().Deactivate(); break;
        case ConnectToSelf: joint->SetConnectedBody(limb->GetInstanceID()); break;
        case ConnectToGone:
        {
            Rigidbody* gone = Body("Gone", Vector3f(9.0f, 9.0f, 0.0f));
            const int32_t id = gone->GetInstanceID();
            s::Destroy(&gone->GetGameObject());
            made.pop_back();
            joint->SetConnectedBody(id);
            break;
        }
        case ConnectToWorld: joint->SetConnectedBody(0); break;
        }
        s::Step(50);
        const Vector3f p = limb->GetGameObject().GetTransform().GetPosition();
        EXPECT_LT(Magnitude(p - r.limbAfter), 0.05f) << p.x << " " << p.y << " " << p.z;
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        s::Step(1);
    }
}
} // namespace jointtests

namespace jointtests
{
// A joint on a kinematic body holding a dynamic one, the kinematic body driven as games drive
// it, against the rule: the held body follows at the joint's offset (0.5 along x).
TEST_F(JointTest, AJointOnAKinematicBodyCarriesTheBodyItHolds)
{
    GetPhysicsManager().SetGravity(Vector3f(0.0f, -9.81f, 0.0f));
    enum Drive
    {
        MovePosition,
        SetTransform,
        KinematicOffAndOn,
        AddACollider
    };
    float movedLag = 1.0f;
    for (Drive d : {MovePosition, SetTransform, KinematicOffAndOn, AddACollider})
    {
        SCOPED_TRACE(int(d));
        Rigidbody* carrier = Body("Carrier", Vector3f(0.0f, 5.0f, 0.0f));
        carrier->SetIsKinematic(true);
        Rigidbody* held = Body("Held", Vector3f(0.5f, 5.0f, 0.0f));
        HingeJoint* joint = AddJoint<HingeJoint>(*carrier, held);
        joint->SetAxis(Vector3f(0.0f, 0.0f, 1.0f));
        joint->SetAnchor(Vector3f(0.5f, 0.0f, 0.0f));
        s::Step(2);
        for (int i = 1; i <= 50; ++i)
        {
            const Vector3f to(0.04f * float(i), 5.0f, 0.0f);
            switch (d)
            {
            case MovePosition: carrier->MovePosition(to); break;
            case SetTransform: carrier->GetGameObject().GetTransform().SetPosition(to); break;
            case KinematicOffAndOn:
                carrier->GetGameObject().GetTransform().SetPosition(to);
                if (i == 10)
                {
                    carrier->SetIsKinematic(false);
                    carrier->SetIsKinematic(true);
                }
                break;
            case AddACollider:
                carrier->GetGameObject().GetTransform().SetPosition(to);
                if (i == 10)
                    s::Add<SphereCollider>(carrier->GetGameObject())->SetRadius(0.05f);
                break;
            }
            s::Step(1);
        }
        const Vector3f c = carrier->GetGameObject().GetTransform().GetPosition();
        const Vector3f h = held->GetGameObject().GetTransform().GetPosition();
        EXPECT_NEAR(c.x, 2.0f, 1e-3f);
        // The held body sits on the hinge point: it stays at its height and follows. A moved
        // transform is a teleport with no speed: the joint pulls the body after it (a lag of
        // 4 steps at 2 m/s); MovePosition gives the carrier its speed, compared with Bullet below.
        EXPECT_NEAR(h.y, 5.0f, 0.02f);
        EXPECT_NEAR(h.x, c.x + 0.5f, 0.25f) << h.x << " " << h.y;
        EXPECT_LT(h.x, c.x + 0.5f + 0.01f) << "never ahead";
        if (d == MovePosition)
            movedLag = c.x + 0.5f - h.x;
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        s::Step(1);
    }
    // Bullet called directly: a kinematic box moved through its motion state each step and a
    // dynamic box hinged to it at its centre; the lag it leaves is the reference for the above.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
    btBoxShape box(btVector3(0.1f, 0.1f, 0.1f));
    btTransform start;
    start.setIdentity();
    start.setOrigin(btVector3(0.0f, 5.0f, 0.0f));
    btDefaultMotionState carrierMotion(start);
    btRigidBody carrier(btRigidBody::btRigidBodyConstructionInfo(0.0f, &carrierMotion, &box));
    carrier.setCollisionFlags(carrier.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    carrier.setActivationState(DISABLE_DEACTIVATION);
    world.addRigidBody(&carrier);
    start.setOrigin(btVector3(0.5f, 5.0f, 0.0f));
    btDefaultMotionState heldMotion(start);
    btVector3 inertia;
    box.calculateLocalInertia(8e-3f, inertia);
    btRigidBody heldBody(btRigidBody::btRigidBodyConstructionInfo(8e-3f, &heldMotion, &box, inertia));
    heldBody.setActivationState(DISABLE_DEACTIVATION);
    world.addRigidBody(&heldBody);
    btHingeConstraint hinge(carrier, heldBody, btVector3(0.5f, 0.0f, 0.0f), btVector3(0.0f, 0.0f, 0.0f),
                            btVector3(0.0f, 0.0f, 1.0f), btVector3(0.0f, 0.0f, 1.0f));
    world.addConstraint(&hinge, true);
    for (int i = 1; i <= 50; ++i)
    {
        btTransform to;
        to.setIdentity();
        to.setOrigin(btVector3(0.04f * float(i), 5.0f, 0.0f));
        carrierMotion.setWorldTransform(to);
        world.stepSimulation(0.02f, 0);
    }
    const float bulletLag = 2.5f - float(heldBody.getWorldTransform().getOrigin().x());
    EXPECT_LE(std::fabs(movedLag), std::fabs(bulletLag) + 0.01f) << "engine " << movedLag << " Bullet " << bulletLag;
    world.removeConstraint(&hinge);
    world.removeRigidBody(&heldBody);
    world.removeRigidBody(&carrier);
}
} // namespace jointtests
