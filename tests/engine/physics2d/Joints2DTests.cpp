#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_distance_joint.h>
#include <box2d/b2_mouse_joint.h>
#include <box2d/b2_prismatic_joint.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_world.h>
#include <cmath>
#include <string>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/CachedWriter.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeBuildTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/Joints2D.h"
#include "engine/physics2d/Physics2DTransferFields.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "tests/engine/object/serialize/ReadObjectWithTree.h"
#include "tests/engine/physics2d/Physics2DTestSupport.h"

namespace joints2dtests
{
namespace s = physics2dtestsupport;
const float kPi = 3.1415927f;

class Joints2D : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s::ClearLogged();
        World().SetGravity(b2Vec2(0.0f, 0.0f));
    }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        s::Step(1);
        World().SetGravity(b2Vec2(0.0f, -9.81f));
    }
    static b2World& World() { return *GetPhysicsManager2DPtr()->GetWorld(); }
    GameObject* Object(const char* name, const Vector3f& at)
    {
        GameObject* go = s::MakeObject(name, at);
        made.push_back(go);
        return go;
    }
    // A dynamic body carrying a small box.
    Rigidbody2D* Body(const char* name, const Vector3f& at)
    {
        GameObject* go = Object(name, at);
        s::Add<BoxCollider2D>(*go)->SetSize(Vector2f(0.2f, 0.2f));
        return s::Add<Rigidbody2D>(*go);
    }
    template <class J>
    J* Joint(Rigidbody2D& own, Rigidbody2D* connected = nullptr)
    {
        J* joint = s::Add<J>(own.GetGameObject());
        joint->SetConnectedRigidbodyID(connected != nullptr ? connected->GetInstanceID() : 0);
        return joint;
    }
    std::vector<GameObject*> made;
};

// A body hanging from a hinge on its left end swings down under gravity and stops at the limit.
TEST_F(Joints2D, AHingeWithLimitsSwingsAndStopsAtTheLimits)
{
    World().SetGravity(b2Vec2(0.0f, -9.81f));
    for (bool limited : {true, false})
    {
        Rigidbody2D* body = Body(limited ? "Limited" : "Free", Vector3f(limited ? 1.0f : 11.0f, 0.0f, 0.0f));
        // A rod two units long hinged at its left end.
        body->GetGameObject().QueryComponent<BoxCollider2D>()->SetSize(Vector2f(2.0f, 0.2f));
        HingeJoint2D* hinge = Joint<HingeJoint2D>(*body);
        hinge->m_Anchor = Vector2f(-1.0f, 0.0f);
        hinge->m_UseLimits = limited;
        hinge->m_AngleLimits.m_LowerAngle = -45.0f;
        hinge->m_AngleLimits.m_UpperAngle = 45.0f;
        hinge->ReCreate(true);
        ASSERT_NE(hinge->GetLibraryJoint(), nullptr);
        // The connected anchor is the anchor's world point (no connected body).
        EXPECT_NEAR(hinge->GetConnectedAnchor().x, limited ? 0.0f : 10.0f, 1e-5f);
        float lowest = 0.0f;
        for (int i = 0; i < 150; ++i)
        {
            s::Step(1);
            lowest = std::min(lowest, body->GetBody()->GetAngle());
        }
        const float degrees = lowest * 57.29578f;
        if (limited)
        {
            EXPECT_NEAR(degrees, -45.0f, 2.0f);
            // Still on its circle about the hinge.
            const b2Vec2 p = body->GetBody()->GetPosition();
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), 1.0f, 0.02f);
        }
        else
            EXPECT_LT(degrees, -80.0f);
    }
}

// The limits given in the wrong order reach the library swapped; the fields keep their order.
TEST_F(Joints2D, HingeUnitsAndLiveUpdates)
{
    Rigidbody2D* body = Body("Hinged", Vector3f(0.0f, 0.0f, 0.0f));
    HingeJoint2D* hinge = Joint<HingeJoint2D>(*body);
    hinge->m_AngleLimits.m_LowerAngle = 90.0f;
    hinge->m_AngleLimits.m_UpperAngle = -90.0f;
    hinge->m_Motor.m_MotorSpeed = 180.0f;
    hinge->m_UseMotor = true;
    hinge->ReCreate(true);
    b2RevoluteJoint* joint = static_cast<b2RevoluteJoint*>(hinge->GetLibraryJoint());
    ASSERT_NE(joint, nullptr);
    EXPECT_NEAR(joint->GetLowerLimit(), -kPi / 2.0f, 1e-5f);
    EXPECT_NEAR(joint->GetUpperLimit(), kPi / 2.0f, 1e-5f);
    EXPECT_EQ(hinge->m_AngleLimits.m_LowerAngle, 90.0f);
    EXPECT_NEAR(joint->GetMotorSpeed(), kPi, 1e-5f);
    // A mode-16 update writes the new speed into the live joint while its switch follows the field.
    hinge->m_UseMotor = false;
    hinge->m_Motor.m_MotorSpeed = 90.0f;
    hinge->PostLoad(16);
    EXPECT_EQ(hinge->GetLibraryJoint(), joint) << "the live update never re-creates";
    EXPECT_NEAR(joint->GetMotorSpeed(), kPi / 2.0f, 1e-5f);
    EXPECT_FALSE(joint->IsMotorEnabled());
    EXPECT_FALSE(hinge->m_UseMotor);
}

// The slider's motor of 3 units/s moves the body 3 units in a second along its axis.
TEST_F(Joints2D, ASliderMotorMovesItsBodyThreeUnitsInASecond)
{
    Rigidbody2D* body = Body("Slider", Vector3f(0.0f, 2.0f, 0.0f));
    SliderJoint2D* slider = Joint<SliderJoint2D>(*body);
    slider->m_AutoConfigureConnectedAnchor = true;
    slider->m_AutoConfigureAngle = false;
    slider->m_Angle = 0.0f;
    slider->m_UseMotor = true;
    slider->m_Motor.m_MotorSpeed = 3.0f;
    slider->ReCreate(true);
    b2PrismaticJoint* joint = static_cast<b2PrismaticJoint*>(slider->GetLibraryJoint());
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->GetMotorSpeed(), 3.0f);
    s::Step(50, 0.02f);
    const b2Vec2 p = body->GetBody()->GetPosition();
    EXPECT_NEAR(std::fabs(p.x), 3.0f, 0.1f);
    EXPECT_NEAR(p.y, 2.0f, 1e-3f) << "only along the axis";

    // Auto angle with coinciding anchors is 0; otherwise the direction between the anchors.
    Rigidbody2D* other = Body("Other", Vector3f(0.0f, 6.0f, 0.0f));
    SliderJoint2D* towards = Joint<SliderJoint2D>(*other);
    towards->m_ConnectedAnchor = Vector2f(0.0f, 10.0f);
    towards->ReCreate(true);
    EXPECT_NEAR(towards->m_Angle, 90.0f, 1e-3f);
    towards->m_ConnectedAnchor = Vector2f(0.0f, 6.0f);
    towards->ReCreate(true);
    EXPECT_EQ(towards->m_Angle, 0.0f);
}

// The time between two upward crossings of the rest length, averaged over the run.
float MeasuredPeriod(Rigidbody2D& body, float rest, float dt, int steps)
{
    std::vector<float> crossings;
    float previous = body.GetBody()->GetPosition().x - rest;
    for (int i = 1; i <= steps; ++i)
    {
        s::Step(1, dt);
        const float now = body.GetBody()->GetPosition().x - rest;
        if (previous < 0.0f && now >= 0.0f)
            crossings.push_back(float(i) * dt);
        previous = now;
    }
    if (crossings.size() < 2)
        return 0.0f;
    return (crossings.back() - crossings.front()) / float(crossings.size() - 1);
}

// A spring of 2 Hz oscillates near 2 Hz whatever the body's mass, also after the mass changes.
TEST_F(Joints2D, ASpringJointOscillatesAtItsFrequencyWhateverTheMass)
{
    for (float mass : {1.0f, 25.0f})
    {
        Rigidbody2D* body = Body("Spring", Vector3f(1.5f, 0.0f, 0.0f));
        body->SetUseAutoMass(false);
        body->SetMass(mass);
        SpringJoint2D* spring = Joint<SpringJoint2D>(*body);
        spring->m_AutoConfigureDistance = false;
        spring->m_Distance = 1.0f;
        spring->m_Frequency = 2.0f;
        spring->m_DampingRatio = 0.0f;
        spring->m_ConnectedAnchor = Vector2f(0.0f, 0.0f);
        spring->ReCreate(true);
        ASSERT_NE(spring->GetLibraryJoint(), nullptr);
        EXPECT_NEAR(MeasuredPeriod(*body, 1.0f, 0.004f, 750), 0.5f, 0.03f) << "mass " << mass;
        // A mass changed under a live joint: the stiffness follows.
        body->SetMass(mass * 9.0f);
        EXPECT_NEAR(MeasuredPeriod(*body, 1.0f, 0.004f, 750), 0.5f, 0.03f) << "mass " << mass * 9.0f;
        s::Destroy(&body->GetGameObject());
        made.pop_back();
    }
}

// Distance joints: the auto distance, its floor, the rope's slack and the rigid rod.
TEST_F(Joints2D, DistanceJointsKeepOrBoundTheDistance)
{
    Rigidbody2D* anchorBody = Body("Post", Vector3f(0.0f, 0.0f, 0.0f));
    anchorBody->SetBodyType(kRigidbodyStatic);
    for (bool rope : {false, true})
    {
        Rigidbody2D* body = Body(rope ? "Rope" : "Rod", Vector3f(3.0f, rope ? 5.0f : 0.0f, 0.0f));
        DistanceJoint2D* joint = Joint<DistanceJoint2D>(*body, anchorBody);
        joint->m_MaxDistanceOnly = rope;
        joint->m_ConnectedAnchor = Vector2f(0.0f, rope ? 5.0f : 0.0f);
        joint->ReCreate(true);
        EXPECT_NEAR(joint->m_Distance, 3.0f, 1e-5f);
        body->GetBody()->SetLinearVelocity(b2Vec2(-2.0f, 0.0f));
        s::Step(25);
        const b2Vec2 p = body->GetBody()->GetPosition();
        const float distance = std::sqrt(p.x * p.x + (p.y - (rope ? 5.0f : 0.0f)) * (p.y - (rope ? 5.0f : 0.0f)));
        if (rope)
            EXPECT_LT(distance, 2.5f);
        else
            EXPECT_NEAR(distance, 3.0f, 0.02f);
    }
    // Coinciding anchors store the floor.
    Rigidbody2D* near = Body("Near", Vector3f(0.0005f, 0.0f, 0.0f));
    DistanceJoint2D* tiny = Joint<DistanceJoint2D>(*near, anchorBody);
    tiny->ReCreate(true);
    EXPECT_EQ(tiny->m_Distance, 0.005f);
}

TEST_F(Joints2D, ConnectedAnchorsAreAutoConfiguredInTheRightFrameAndScale)
{
    // Anchor (1, 0) on an object at (5, 5) turned by 90 degrees: world point (5, 6).
    GameObject* go = Object("Turned", Vector3f(5.0f, 5.0f, 0.0f));
    go->GetTransform().SetRotation(Quaternionf(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)));
    Rigidbody2D* body = s::Add<Rigidbody2D>(*go);
    HingeJoint2D* hinge = Joint<HingeJoint2D>(*body);
    hinge->m_Anchor = Vector2f(1.0f, 0.0f);
    hinge->ReCreate(true);
    EXPECT_NEAR(hinge->GetConnectedAnchor().x, 5.0f, 1e-4f);
    EXPECT_NEAR(hinge->GetConnectedAnchor().y, 6.0f, 1e-4f);
    EXPECT_NEAR(hinge->GetLibraryJoint()->GetAnchorB().y, 6.0f, 1e-4f);

    // A connected body scaled by 2: the stored anchor is half the local point the joint gets.
    Rigidbody2D* big = Body("Big", Vector3f(5.0f, 0.0f, 0.0f));
    big->GetGameObject().GetTransform().SetLocalScale(Vector3f(2.0f, 2.0f, 1.0f));
    hinge->SetConnectedRigidbodyID(big->GetInstanceID());
    hinge->ReCreate(true);
    const b2RevoluteJoint* joint = static_cast<const b2RevoluteJoint*>(hinge->GetLibraryJoint());
    EXPECT_NEAR(joint->GetLocalAnchorB().y, 6.0f, 1e-4f);
    EXPECT_NEAR(hinge->GetConnectedAnchor().y, 3.0f, 1e-4f);
}

TEST_F(Joints2D, AJointToItsOwnBodyWarnsAndMakesNothing)
{
    Rigidbody2D* body = Body("Selfish", Vector3f(0.0f, 0.0f, 0.0f));
    FixedJoint2D* joint = Joint<FixedJoint2D>(*body, body);
    s::ClearLogged();
    joint->ReCreate(true);
    EXPECT_EQ(joint->GetLibraryJoint(), nullptr);
    ASSERT_EQ(s::CountLogged("Cannot create 2D joint on 'Selfish' as it connects to itself.\n"), 1);
    EXPECT_EQ(s::Logged()[0].instanceID, joint->GetInstanceID());
    // A wheel without a connected body has no joint either, silently.
    s::ClearLogged();
    WheelJoint2D* wheel = Joint<WheelJoint2D>(*body);
    wheel->ReCreate(true);
    EXPECT_EQ(wheel->GetLibraryJoint(), nullptr);
    EXPECT_TRUE(s::Logged().empty());
}

// Disabling and enabling keeps the initial relative rotation; a changed connected body starts afresh.
TEST_F(Joints2D, ReferenceAnglesSurviveReCreation)
{
    Rigidbody2D* body = Body("Turning", Vector3f(0.0f, 0.0f, 0.0f));
    Rigidbody2D* other = Body("Other", Vector3f(3.0f, 0.0f, 0.0f));
    HingeJoint2D* hinge = Joint<HingeJoint2D>(*body);
    hinge->ReCreate(true);
    EXPECT_EQ(static_cast<b2RevoluteJoint*>(hinge->GetLibraryJoint())->GetReferenceAngle(), 0.0f);
    body->GetBody()->SetTransform(body->GetBody()->GetPosition(), 0.5f);
    hinge->SetEnabled(false);
    EXPECT_EQ(hinge->GetLibraryJoint(), nullptr);
    hinge->SetEnabled(true);
    ASSERT_NE(hinge->GetLibraryJoint(), nullptr);
    EXPECT_EQ(static_cast<b2RevoluteJoint*>(hinge->GetLibraryJoint())->GetReferenceAngle(), 0.0f);
    // Another connected body: the angle is taken anew from the bodies.
    hinge->SetConnectedRigidbodyID(other->GetInstanceID());
    hinge->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    EXPECT_NEAR(static_cast<b2RevoluteJoint*>(hinge->GetLibraryJoint())->GetReferenceAngle(), -0.5f, 1e-5f);
}

// A joint whose reaction exceeds its break force is destroyed after the step; one without limits
// never breaks.
TEST_F(Joints2D, JointsBreakOnTheirForceLimit)
{
    World().SetGravity(b2Vec2(0.0f, -9.81f));
    Rigidbody2D* weak = Body("Weak", Vector3f(0.0f, 0.0f, 0.0f));
    FixedJoint2D* breaking = Joint<FixedJoint2D>(*weak);
    breaking->SetBreakForce(5.0f);
    breaking->ReCreate(true);
    const int32_t id = breaking->GetInstanceID();
    Rigidbody2D* strong = Body("Strong", Vector3f(5.0f, 0.0f, 0.0f));
    FixedJoint2D* holding = Joint<FixedJoint2D>(*strong);
    holding->ReCreate(true);
    s::Step(3);
    EXPECT_EQ(PPtrDereference(id), nullptr) << "broken and destroyed";
    EXPECT_LT(weak->GetBody()->GetPosition().y, -0.01f) << "falls once free";
    EXPECT_NE(holding->GetLibraryJoint(), nullptr);
    EXPECT_NEAR(strong->GetBody()->GetPosition().y, 0.0f, 0.01f);
    // Negative limits in stored data become 0 at the consistency check.
    holding->SetBreakTorque(-3.0f);
    EXPECT_EQ(holding->GetBreakTorque(), 0.0f);
}

// A component hearing "OnJointBreak2D" (borrowing the mesh filter's class record, which this
// program does not implement).
class BreakProbe2D : public Component
{
public:
    explicit BreakProbe2D(MemLabelId label) : Component(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::MeshFilter; }
    static const Type* GetTypeStatic() { return &TypeStorage::MeshFilter; }
};
std::vector<Joint2D*> gBroken;
bool gDisableInHandler = false;
Object* ProduceBreakProbe2D(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) BreakProbe2D(label);
}
void OnJointBreak(void*, int, MessageData& data)
{
    Joint2D* joint = data.GetPointer<Joint2D>();
    gBroken.push_back(joint);
    if (gDisableInHandler)
    {
        // Taking the joint down from its own handler: the later forced destruction still runs once.
        joint->SetEnabled(false);
        DestroyObjectImmediate(joint, false);
    }
}

TEST_F(Joints2D, BreakingSendsOnJointBreak2DWithTheJointOnce)
{
    static bool registered = [] {
        TypeStorage::MeshFilter.factory = ProduceBreakProbe2D;
        GetMessageHandler().RegisterMessageCallback(&TypeStorage::MeshFilter, Messages::kOnJointBreak2D, OnJointBreak,
                                                    Messages::kOnJointBreak2D.parameterType);
        GetMessageHandler().ResolveCallbacks();
        return true;
    }();
    (void)registered;
    World().SetGravity(b2Vec2(0.0f, -9.81f));
    for (bool disable : {false, true})
    {
        gBroken.clear();
        gDisableInHandler = disable;
        Rigidbody2D* body = Body(disable ? "Handled" : "Plain", Vector3f(disable ? 10.0f : 0.0f, 0.0f, 0.0f));
        s::Add<BreakProbe2D>(body->GetGameObject());
        HingeJoint2D* joint = Joint<HingeJoint2D>(*body);
        joint->SetBreakForce(1.0f);
        joint->ReCreate(true);
        const int32_t id = joint->GetInstanceID();
        s::Step(2);
        ASSERT_EQ(gBroken.size(), 1u);
        EXPECT_EQ(gBroken[0], joint);
        EXPECT_EQ(PPtrDereference(id), nullptr);
    }
    gDisableInHandler = false;
}

TEST_F(Joints2D, TargetAndRelativeJointsConfigureThemselves)
{
    GameObject* go = Object("Pulled", Vector3f(0.0f, 0.0f, 0.0f));
    go->GetTransform().SetLocalScale(Vector3f(2.0f, 2.0f, 1.0f));
    Rigidbody2D* body = s::Add<Rigidbody2D>(*go);
    Rigidbody2D* stray = Body("Stray", Vector3f(9.0f, 9.0f, 0.0f));
    TargetJoint2D* target = Joint<TargetJoint2D>(*body, stray);
    target->m_Anchor = Vector2f(0.5f, 0.0f);
    target->m_AutoConfigureTarget = false;
    target->m_Target = Vector2f(4.0f, 0.0f);
    target->ReCreate(true);
    b2MouseJoint* mouse = static_cast<b2MouseJoint*>(target->GetLibraryJoint());
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(target->GetConnectedRigidbodyID(), 0);
    EXPECT_TRUE(target->GetEnableCollision());
    EXPECT_EQ(mouse->GetBodyB(), body->GetBody());
    EXPECT_NEAR(mouse->GetAnchorB().x, 1.0f, 1e-5f) << "the body point 1 right of its origin";
    EXPECT_EQ(mouse->GetTarget().x, 4.0f);
    s::Step(100);
    EXPECT_NEAR(body->GetBody()->GetWorldPoint(b2Vec2(1.0f, 0.0f)).x, 4.0f, 0.05f);

    Rigidbody2D* a = Body("A", Vector3f(0.0f, -5.0f, 0.0f));
    Rigidbody2D* b = Body("B", Vector3f(2.0f, -4.0f, 0.0f));
    RelativeJoint2D* relative = Joint<RelativeJoint2D>(*a, b);
    relative->ReCreate(true);
    EXPECT_NEAR(relative->m_LinearOffset.x, 2.0f, 1e-5f);
    EXPECT_NEAR(relative->m_LinearOffset.y, 1.0f, 1e-5f);
    EXPECT_EQ(relative->m_AngularOffset, 0.0f);
}

// Stored joint data: the field rename, version upgrades and clamps.
struct StoredSlider2D
{
    int version = 3;
    bool collide = true;
    bool autoConnected = true;
    JointMotor2D motor{180.0f, 50.0f};
    float angle = 90.0f;
    JointTranslationLimits2D limits{2.0f, 1.0f};
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(collide, "m_CollideConnected");
        transfer.Align();
        transfer.Transfer(autoConnected, "m_AutoConfigureConnectedAnchor");
        transfer.Align();
        transfer.Transfer(angle, "m_Angle");
        struct MotorRecord
        {
            JointMotor2D* m;
            static const char* GetTypeString() { return "JointMotor2D"; }
            void Transfer(TransferFunction& t)
            {
                t.Transfer(m->m_MotorSpeed, "m_MotorSpeed");
                t.Transfer(m->m_MaximumMotorForce, "m_MaximumMotorForce");
            }
        } motorRecord{&motor};
        transfer.Transfer(motorRecord, "m_Motor");
        struct LimitsRecord
        {
            JointTranslationLimits2D* l;
            static const char* GetTypeString() { return "JointTranslationLimits2D"; }
            void Transfer(TransferFunction& t)
            {
                t.Transfer(l->m_LowerTranslation, "m_LowerTranslation");
                t.Transfer(l->m_UpperTranslation, "m_UpperTranslation");
            }
        } limitsRecord{&limits};
        transfer.Transfer(limitsRecord, "m_TranslationLimits");
    }
    static const char* GetTypeString() { return "SliderJoint2D"; }
};

template <class Stored>
void ReadStoredJoint(Object& object, Stored& stored)
{
    dynamic_array<uint8_t> data;
    {
        MemoryCacheWriter cacher(data);
        BinaryWriteTransfer w;
        w.GetCachedWriter().InitWrite(cacher);
        stored.Transfer(w);
        w.GetCachedWriter().CompleteWriting();
    }
    TypeTree tree;
    {
        TypeTreeBuildTransfer b(0, tree, &stored, int32_t(sizeof(stored)));
        b.Transfer(stored, "Base");
    }
    ReadObjectWithTree(object, tree, data);
}

template <class T>
T* MakeLoose()
{
    T* object = static_cast<T*>(Object::Produce(T::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault));
    object->Reset();
    return object;
}

TEST(Joints2DStored, UpgradesRenamesAndClamps)
{
    SliderJoint2D* slider = MakeLoose<SliderJoint2D>();
    StoredSlider2D v3;
    ReadStoredJoint(*slider, v3);
    slider->CheckConsistency();
    EXPECT_TRUE(slider->GetEnableCollision()) << "the old field name";
    EXPECT_FALSE(slider->GetAutoConfigureConnectedAnchor()) << "version 3 turns it off";
    EXPECT_FALSE(slider->m_AutoConfigureAngle);
    EXPECT_EQ(slider->m_Motor.m_MotorSpeed, 3.1415927f);
    EXPECT_EQ(slider->m_Angle, 90.0f);
    EXPECT_EQ(slider->m_TranslationLimits.m_UpperTranslation, 2.0f);

    SliderJoint2D* old = MakeLoose<SliderJoint2D>();
    StoredSlider2D v1;
    v1.version = 1;
    ReadStoredJoint(*old, v1);
    EXPECT_EQ(old->m_Angle, 0.0f);
    EXPECT_EQ(old->m_Motor.m_MotorSpeed, 180.0f);
    EXPECT_TRUE(old->m_AutoConfigureAngle);

    // A round trip keeps every field; clamps apply at the consistency check.
    DistanceJoint2D* distance = MakeLoose<DistanceJoint2D>();
    distance->m_Distance = 2000000.0f;
    distance->m_MaxDistanceOnly = true;
    distance->m_Anchor = Vector2f(std::nanf(""), 1.0f);
    distance->SetBreakForce(12.0f);
    DistanceJoint2D* copy = MakeLoose<DistanceJoint2D>();
    CopySerializedState(*distance, *copy);
    copy->CheckConsistency();
    EXPECT_EQ(copy->m_Distance, 1000000.0f);
    EXPECT_TRUE(copy->m_MaxDistanceOnly);
    EXPECT_EQ(copy->GetBreakForce(), 12.0f);
    EXPECT_EQ(copy->GetAnchor().x, 0.0f);
    EXPECT_EQ(copy->GetAnchor().y, 0.0f);

    TargetJoint2D* target = MakeLoose<TargetJoint2D>();
    target->SetConnectedRigidbodyID(1234);
    target->m_DampingRatio = 1.5f;
    target->CheckConsistency();
    EXPECT_EQ(target->GetConnectedRigidbodyID(), 0);
    EXPECT_TRUE(target->GetEnableCollision());
    EXPECT_EQ(target->m_DampingRatio, 1.0f);

    Object* made[] = {slider, old, distance, copy, target};
    for (Object* o : made)
        DestroyObjectImmediate(o, true);
}
} // namespace joints2dtests
