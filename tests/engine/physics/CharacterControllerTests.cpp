#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/player/input/TimeManager.h"
#include "engine/object/RootMotionData.h"
#include "platform/physkit/PhysKitController.h"
#include "tests/engine/physics/OldStoredForms.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace charactercontrollertests
{
namespace s = physicstestsupport;

// Hears "OnControllerColliderHit" (borrowing the light's class record, which this program does
// not implement) and records what each hit said.
class HitProbe : public Component
{
public:
    explicit HitProbe(MemLabelId label) : Component(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Light; }
    static const Type* GetTypeStatic() { return &TypeStorage::Light; }
};
Object* ProduceHitProbe(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) HitProbe(label);
}

std::vector<ControllerHitRecord> gHits;
bool gDisableOnHit = false;

void OnHit(void*, int, MessageData& data)
{
    ASSERT_EQ(data.type, &TypeStorage::ManagedObjectParameter);
    const ControllerHitRecord& r = *data.GetPointer<ControllerHitRecord>();
    gHits.push_back(r);
    if (gDisableOnHit)
        r.controller->SetEnabled(false);
}

class CharacterControllerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TypeStorage::Light.factory = ProduceHitProbe;
        GetMessageHandler().RegisterMessageCallback(&TypeStorage::Light, Messages::kOnControllerColliderHit, OnHit,
                                                    Messages::kOnControllerColliderHit.parameterType);
        GetMessageHandler().ResolveCallbacks();
    }
    void SetUp() override
    {
        s::ClearLogged();
        gHits.clear();
        gDisableOnHit = false;
        time = QUARN_NEW(TimeManager, kMemBaseObject)(kMemBaseObject);
        time->Reset();
        time->SetFixedDeltaTime(0.02f);
        time->ResetTime(true);
        time->SetCaptureFramerate(50);
        SetManagerPtr(kTimeManagerSlot, time);
        time->Update();
        floor = Make("Floor", Vector3f(0.0f, -0.5f, 0.0f));
        s::Add<BoxCollider>(*floor)->SetSize(Vector3f(40.0f, 1.0f, 40.0f));
    }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        SetManagerPtr(kTimeManagerSlot, nullptr);
        QUARN_DELETE(time, kMemBaseObject);
    }
    GameObject* Make(const char* name, const Vector3f& at)
    {
        GameObject* go = s::MakeObject(name, at);
        made.push_back(go);
        return go;
    }
    GameObject* Block(const char* name, const Vector3f& centre, const Vector3f& size)
    {
        GameObject* go = Make(name, centre);
        s::Add<BoxCollider>(*go)->SetSize(size);
        return go;
    }
    // A controller of radius 0.3 and height 2 whose capsule foot rests on the floor.
    CharacterController* Character(bool probe = false, float x = 0.0f)
    {
        GameObject* go = Make("Character", Vector3f(x, 1.09f, 0.0f));
        if (probe)
            s::Add<HitProbe>(*go);
        return s::Add<CharacterController>(*go);
    }
    static float Foot(CharacterController* c)
    {
        return c->GetGameObject().GetTransform().GetPosition().y - 1.0f - c->GetSkinWidth();
    }

    TimeManager* time = nullptr;
    GameObject* floor = nullptr;
    std::vector<GameObject*> made;
};

TEST_F(CharacterControllerTest, MoveCarriesTheTransformAndKeepsFlagsAndVelocity)
{
    CharacterController* c = Character();
    ASSERT_NE(c->GetKitController(), nullptr);
    ASSERT_NE(c->GetShape(), nullptr);
    EXPECT_EQ(c->GetShape()->userData, c);
    int flags = 0;
    for (int i = 0; i < 20; ++i)
        flags = c->Move(Vector3f(0.05f, -0.02f, 0.0f));
    EXPECT_EQ(flags, 4);
    EXPECT_TRUE(c->IsGrounded());
    EXPECT_EQ(c->GetCollisionFlags(), 4);
    const Vector3f p = c->GetGameObject().GetTransform().GetPosition();
    EXPECT_NEAR(p.x, 1.0f, 0.01f);
    EXPECT_NEAR(Foot(c), 0.0f, 0.01f);
    // The last move's displacement over the frame time (0.02 s).
    EXPECT_NEAR(c->GetVelocity().x, 0.05f / 0.02f, 0.05f);
    EXPECT_EQ(c->GetRigidbody(), nullptr);
}

TEST_F(CharacterControllerTest, StepsAndSlopesFollowStepOffsetAndSlopeLimit)
{
    struct Case
    {
        float step;
        bool climbs;
    };
    for (const Case k : {Case{0.3f, true}, Case{0.5f, false}})
    {
        SCOPED_TRACE(k.step);
        GameObject* block = Block("Step", Vector3f(3.0f, k.step * 0.5f, 0.0f), Vector3f(2.0f, k.step, 10.0f));
        CharacterController* c = Character();
        c->SetStepOffset(0.4f);
        for (int i = 0; i < 60; ++i)
            c->Move(Vector3f(0.05f, -0.02f, 0.0f));
        if (k.climbs)
            EXPECT_NEAR(Foot(c), k.step, 0.02f);
        else
        {
            EXPECT_NEAR(Foot(c), 0.0f, 0.02f);
            EXPECT_EQ(c->GetCollisionFlags(), 5); // against the step, on the floor
        }
        GameObject* character = &c->GetGameObject();
        s::Destroy(character);
        s::Destroy(block);
        made.resize(1); // the floor stays
    }
    // A 50-degree slope against the default 45-degree limit.
    GameObject* slab = Make("Slope", Vector3f());
    const float a = 50.0f * 3.14159265f / 180.0f;
    const Vector3f along(std::cos(a), std::sin(a), 0.0f), normal(-std::sin(a), std::cos(a), 0.0f);
    slab->GetTransform().SetPosition(Vector3f(2.0f, 0.0f, 0.0f) + along * 5.0f - normal * 0.5f);
    slab->GetTransform().SetRotation(Quaternionf(0.0f, 0.0f, std::sin(a * 0.5f), std::cos(a * 0.5f)));
    s::Add<BoxCollider>(*slab)->SetSize(Vector3f(10.0f, 1.0f, 10.0f));
    CharacterController* c = Character();
    for (int i = 0; i < 80; ++i)
        c->Move(Vector3f(0.05f, -0.02f, 0.0f));
    EXPECT_LT(Foot(c), 0.3f);
    EXPECT_LT(c->GetGameObject().GetTransform().GetPosition().x, 2.3f);
}

TEST_F(CharacterControllerTest, SimpleMoveKeepsAirborneSpeedAndLandingClearsTheFall)
{
    CharacterController* c = Character();
    c->GetGameObject().GetTransform().SetPosition(Vector3f(0.0f, 3.0f, 0.0f));
    // Not grounded yet: the given speed is ignored and the remembered one (none) is used.
    EXPECT_FALSE(c->SimpleMove(Vector3f(5.0f, 0.0f, 0.0f)));
    EXPECT_NEAR(c->GetGameObject().GetTransform().GetPosition().x, 0.0f, 1e-5f);
    EXPECT_LT(c->GetVerticalSpeed(), 0.0f);
    bool landed = false;
    for (int i = 0; i < 100 && !landed; ++i)
        landed = c->SimpleMove(Vector3f(5.0f, 0.0f, 0.0f));
    ASSERT_TRUE(landed);
    EXPECT_EQ(c->GetVerticalSpeed(), 0.0f);
    EXPECT_NEAR(c->GetGameObject().GetTransform().GetPosition().x, 0.0f, 1e-5f);
    // Grounded: the speed is taken and remembered; walking off a ledge keeps it while falling.
    c->SimpleMove(Vector3f(2.0f, 0.0f, 0.0f));
    EXPECT_NEAR(c->GetGameObject().GetTransform().GetPosition().x, 0.04f, 1e-3f);
    floor->GetTransform().SetPosition(Vector3f(0.0f, -50.0f, 0.0f));
    const float before = c->GetGameObject().GetTransform().GetPosition().x;
    c->SimpleMove(Vector3f(2.0f, 0.0f, 0.0f)); // the ground went away during this move
    c->SimpleMove(Vector3f(-9.0f, 0.0f, 0.0f));
    EXPECT_NEAR(c->GetGameObject().GetTransform().GetPosition().x, before + 0.08f, 1e-3f);
    EXPECT_FALSE(c->IsGrounded());
}

TEST_F(CharacterControllerTest, HitsReachTheObjectOnlyWhenHandledAndStopWhenTheHandlerDisables)
{
    GameObject* wall = Block("Wall", Vector3f(1.0f, 1.5f, 0.0f), Vector3f(1.0f, 3.0f, 10.0f));
    CharacterController* quiet = Character(false, -3.0f);
    quiet->Move(Vector3f(0.0f, -0.05f, 0.0f));
    EXPECT_TRUE(gHits.empty());

    CharacterController* c = Character(true);
    c->Move(Vector3f(1.0f, -0.05f, 0.0f)); // into the wall (face at x = 0.5) and onto the floor
    ASSERT_EQ(gHits.size(), 2u);
    bool sawWall = false, sawFloor = false;
    for (const ControllerHitRecord& h : gHits)
    {
        EXPECT_EQ(h.controller, c);
        ASSERT_NE(h.collider, nullptr);
        sawWall = sawWall || (&h.collider->GetGameObject() == wall && std::fabs(h.normal.x + 1.0f) < 1e-3f);
        sawFloor = sawFloor || (&h.collider->GetGameObject() == floor && h.normal.y > 0.99f);
        EXPECT_NEAR(h.moveLength, std::sqrt(1.0f + 0.0025f), 1e-4f);
    }
    EXPECT_TRUE(sawWall);
    EXPECT_TRUE(sawFloor);

    // A handler that disables the controller ends the delivery and the move's state changes.
    gHits.clear();
    gDisableOnHit = true;
    const Vector3f before = c->GetGameObject().GetTransform().GetPosition();
    EXPECT_EQ(c->Move(Vector3f(-0.2f, -0.05f, 0.0f)), 4);
    EXPECT_EQ(gHits.size(), 1u);
    EXPECT_EQ(c->GetKitController(), nullptr);
    EXPECT_EQ(c->GetGameObject().GetTransform().GetPosition().x, before.x);
    EXPECT_EQ(c->Move(Vector3f(-0.2f, 0.0f, 0.0f)), 0);
}

TEST_F(CharacterControllerTest, RefusedSettingsLogTheirMessagesAndLeaveNoController)
{
    struct Case
    {
        float slope, skin, step;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {100.0f, 0.08f, 0.3f, {}}, // valid: the cosine is clamped to 0
        {45.0f, 0.08f, 2.5f, {"Step Offset must be less or equal to 1 + 0.5 * 2"}},
        {45.0f, 0.0f, 0.3f, {"Skin Width must be positive."}},
        {-10.0f, 0.0f, 0.3f, {"Slope Limit should be positive or zero, clamping to zero.", "Skin Width must be positive."}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.slope);
        GameObject* go = Make("Refused", Vector3f(0.0f, 5.0f, 0.0f));
        go->Deactivate(0);
        CharacterController* c = s::Add<CharacterController>(*go);
        // Without a kit controller the setters only store (the step offset is checked against
        // the height, so the height shrinks after it).
        c->SetRadius(0.5f);
        c->SetHeight(4.0f);
        c->SetSlopeLimit(k.slope);
        c->SetSkinWidth(k.skin);
        c->SetStepOffset(k.step);
        c->SetHeight(2.0f);
        s::ClearLogged();
        go->Activate();
        std::vector<std::string> logged;
        for (const s::LoggedMessage& m : s::Logged())
            logged.push_back(m.text);
        EXPECT_EQ(logged, k.messages);
        EXPECT_EQ(c->GetKitController() != nullptr, k.messages.empty());
        if (k.slope < 0.0f)
        {
            EXPECT_EQ(c->GetSlopeLimit(), 0.0f);
        }
        if (c->GetKitController() != nullptr)
            EXPECT_FLOAT_EQ(c->GetKitController()->getSlopeLimit(), 0.0f);
        else
            EXPECT_EQ(c->Move(Vector3f(1.0f, 0.0f, 0.0f)), 0);
    }
}

TEST_F(CharacterControllerTest, SettersScaleCentreAndTriggerRefusal)
{
    CharacterController* c = Character();
    Transform& t = c->GetGameObject().GetTransform();
    // Scale (2, 1, 3), radius 0.5, height 4: kit radius 1.5 and cylinder 4 - 3 = 1.
    c->SetRadius(0.5f);
    c->SetHeight(4.0f);
    t.SetLocalScale(Vector3f(2.0f, 1.0f, 3.0f));
    float radius = 0.0f, height = 0.0f;
    c->GetScaledSize(radius, height);
    EXPECT_FLOAT_EQ(radius, 1.5f);
    EXPECT_FLOAT_EQ(height, 1.0f);
    EXPECT_FLOAT_EQ(c->GetKitController()->getRadius(), 1.5f);
    EXPECT_FLOAT_EQ(c->GetKitController()->getHeight(), 1.0f);
    Vector3f centre, extents;
    c->GetBounds(centre, extents);
    EXPECT_FLOAT_EQ(extents.y, 1.5f + 0.5f);
    t.SetLocalScale(Vector3f(1.0f, 1.0f, 1.0f));
    c->SetRadius(0.3f);
    c->SetHeight(2.0f);

    // The centre moves the capsule at once, not the transform.
    const Vector3f at = t.GetPosition();
    c->SetCenter(Vector3f(0.0f, 1.0f, 0.0f));
    EXPECT_NEAR(c->GetKitController()->getPosition().y, at.y + 1.0f, 1e-5);
    EXPECT_EQ(t.GetPosition().y, at.y);
    c->SetCenter(Vector3f());
    // Moving the transform moves the capsule and clears the vertical speed.
    c->GetGameObject().GetTransform().SetPosition(Vector3f(0.0f, 4.0f, 0.0f));
    c->SimpleMove(Vector3f());
    EXPECT_LT(c->GetVerticalSpeed(), 0.0f);
    t.SetPosition(Vector3f(1.0f, 4.0f, 0.0f));
    EXPECT_EQ(c->GetVerticalSpeed(), 0.0f);
    EXPECT_NEAR(c->GetKitController()->getPosition().x, 1.0, 1e-5);

    s::ClearLogged();
    c->SetIsTrigger(true);
    EXPECT_FALSE(c->GetIsTrigger());
    EXPECT_EQ(s::CountLogged("A Character Controller cannot be a trigger."), 1);
    c->SetStepOffset(-1.0f);
    EXPECT_EQ(c->GetStepOffset(), 0.0f);
    c->SetStepOffset(5.0f);
    EXPECT_EQ(c->GetStepOffset(), 2.0f);
    EXPECT_EQ(s::CountLogged("Step offset can't be negative"), 1);
    EXPECT_EQ(s::CountLogged("Step offset can't be greater than the height of the character controller"), 1);
    c->SetMinMoveDistance(-3.0f);
    EXPECT_EQ(c->GetMinMoveDistance(), 0.0f);

    // Overlap recovery is the scene's: one controller switches it for all.
    CharacterController* other = Character(false, 5.0f);
    other->SetEnableOverlapRecovery(false);
    EXPECT_FALSE(GetControllerManager()->getOverlapRecoveryModule());
    EXPECT_TRUE(c->GetEnableOverlapRecovery());
    other->SetEnableOverlapRecovery(true);
}

// The first stored form allowed slopes above 45 degrees; they are lowered on reading.
struct OldController
{
    float slopeLimit = 60.0f;
    int version = 1;
    static const char* GetTypeString() { return "CharacterController"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(slopeLimit, "m_SlopeLimit");
    }
};

TEST_F(CharacterControllerTest, FirstStoredFormLowersSteepSlopeLimits)
{
    const struct
    {
        int version;
        float stored, read;
    } cases[] = {{1, 60.0f, 45.0f}, {1, 30.0f, 30.0f}, {2, 60.0f, 60.0f}};
    for (const auto& k : cases)
    {
        CharacterController* c = static_cast<CharacterController*>(
            Object::Produce(&TypeStorage::CharacterController, 0, kMemBaseObject, kCreateObjectDefault));
        c->Reset();
        OldController old;
        old.slopeLimit = k.stored;
        old.version = k.version;
        oldstoredforms::ReadOld(old, *c);
        EXPECT_EQ(c->GetSlopeLimit(), k.read) << k.version << " " << k.stored;
        DestroyObjectImmediate(c, true);
    }
}

TEST_F(CharacterControllerTest, RootMotionMovesTheControllerAndTurnsItsObject)
{
    CharacterController* c = Character();
    Transform& t = c->GetGameObject().GetTransform();
    t.SetPosition(Vector3f(0.0f, 3.0f, 0.0f));
    const float dt = time->GetDeltaTime();
    ASSERT_GT(dt, 0.0f);
    RootMotionData motion;
    motion.deltaPosition = Vector3f(0.1f, 0.05f, -0.2f);
    motion.targetRotation = Quaternionf(0.0f, std::sin(0.25f), 0.0f, std::cos(0.25f));
    motion.gravityWeight = 0.25f;
    MessageData data;
    data.type = &TypeStorage::RootMotionData;
    data.pointer = &motion;
    c->GetGameObject().SendMessage(Messages::kOnAnimatorMoveBuiltin, data);
    EXPECT_TRUE(motion.consumed);
    // Gravity weighted by w, the animation's own height change by 1 - w.
    const float vertical = dt * (dt * -9.81f) * 0.25f + 0.05f * 0.75f;
    const Vector3f p = t.GetPosition();
    EXPECT_NEAR(p.x, 0.1f, 1e-4f);
    EXPECT_NEAR(p.y, 3.0f + vertical, 1e-4f);
    EXPECT_NEAR(p.z, -0.2f, 1e-4f);
    EXPECT_NEAR(t.GetRotation().y, std::sin(0.25f), 1e-5f);

    // A disabled controller leaves the motion to the animator.
    c->SetEnabled(false);
    RootMotionData ignored;
    ignored.deltaPosition = Vector3f(1.0f, 0.0f, 0.0f);
    data.pointer = &ignored;
    c->GetGameObject().SendMessage(Messages::kOnAnimatorMoveBuiltin, data);
    EXPECT_FALSE(ignored.consumed);
    EXPECT_NEAR(t.GetPosition().x, 0.1f, 1e-4f);
}

TEST_F(CharacterControllerTest, ScriptSizesBelowTheMinimumAreRaisedByTheKitWithAReport)
{
    CharacterController* c = Character();
    s::ClearLogged();
    c->SetRadius(std::nanf(""));
    EXPECT_TRUE(std::isnan(c->GetRadius())) << "stored as given";
    // The cylinder length takes twice the radius off the height: both sizes reach the kit unusable.
    EXPECT_EQ(c->GetKitController()->getRadius(), 1e-5f);
    EXPECT_EQ(c->GetKitController()->getHeight(), 1e-5f);
    ASSERT_EQ(s::Logged().size(), 2u);
    EXPECT_NE(s::Logged()[0].text.find("radius below the minimum size"), std::string::npos) << s::Logged()[0].text;
    EXPECT_NE(s::Logged()[1].text.find("height below the minimum size"), std::string::npos) << s::Logged()[1].text;
    c->SetRadius(0.3f);
    EXPECT_FLOAT_EQ(c->GetKitController()->getRadius(), 0.3f);
    EXPECT_FLOAT_EQ(c->GetKitController()->getHeight(), 1.4f);
}
} // namespace charactercontrollertests

namespace charactercontrollertests
{

// Walks into ramps and steps against the rules a game expects: a ramp is climbed when it is
// less steep than the slope limit (a degree each side is left to the capsule's rounding), a step
// when it is no higher than the step offset.
TEST_F(CharacterControllerTest, RampsAndStepsAgainstTheSlopeAndStepRules)
{
    struct Row
    {
        float rampDegrees; // 0: a step instead
        float stepHeight;
        float slopeLimit, stepOffset;
        bool climbs;
    };
    const std::vector<Row> rows = {
        {20.0f, 0.0f, 45.0f, 0.3f, true},  {40.0f, 0.0f, 45.0f, 0.3f, true},  {50.0f, 0.0f, 45.0f, 0.3f, false},
        {70.0f, 0.0f, 45.0f, 0.3f, false}, {20.0f, 0.0f, 30.0f, 0.3f, true},  {35.0f, 0.0f, 30.0f, 0.3f, false},
        {50.0f, 0.0f, 60.0f, 0.3f, true},  {65.0f, 0.0f, 60.0f, 0.3f, false}, {30.0f, 0.0f, 0.0f, 0.3f, false},
        {30.0f, 0.0f, 90.0f, 0.3f, true},  {0.0f, 0.2f, 45.0f, 0.3f, true},   {0.0f, 0.4f, 45.0f, 0.3f, false},
        {0.0f, 0.4f, 45.0f, 0.5f, true},   {0.0f, 0.7f, 45.0f, 0.5f, false}, {0.0f, 0.9f, 45.0f, 1.0f, true},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "ramp " << r.rampDegrees << " step " << r.stepHeight << " limit "
                                        << r.slopeLimit << " offset " << r.stepOffset);
        GameObject* obstacle = nullptr;
        if (r.rampDegrees > 0.0f)
        {
            obstacle = Make("Ramp", Vector3f());
            const float a = r.rampDegrees * 3.14159265f / 180.0f;
            const Vector3f along(std::cos(a), std::sin(a), 0.0f), normal(-std::sin(a), std::cos(a), 0.0f);
            obstacle->GetTransform().SetPosition(Vector3f(1.0f, 0.0f, 0.0f) + along * 5.0f - normal * 0.5f);
            obstacle->GetTransform().SetRotation(Quaternionf(0.0f, 0.0f, std::sin(a * 0.5f), std::cos(a * 0.5f)));
            s::Add<BoxCollider>(*obstacle)->SetSize(Vector3f(10.0f, 1.0f, 10.0f));
        }
        else
            obstacle = Block("Step", Vector3f(2.0f, r.stepHeight * 0.5f, 0.0f), Vector3f(2.0f, r.stepHeight, 10.0f));
        CharacterController* c = Character();
        c->SetSlopeLimit(r.slopeLimit);
        c->SetStepOffset(r.stepOffset);
        ASSERT_NE(c->GetKitController(), nullptr);
        for (int i = 0; i < 60; ++i)
            c->Move(Vector3f(0.05f, -0.03f, 0.0f));
        const float foot = Foot(c);
        if (r.climbs)
            EXPECT_GT(foot, std::min(0.15f, r.stepHeight * 0.9f + (r.rampDegrees > 0.0f ? 1.0f : 0.0f))) << "climbed";
        else
            EXPECT_LT(foot, 0.1f) << "held at the foot";
        EXPECT_TRUE(c->IsGrounded());
        s::Destroy(&c->GetGameObject());
        s::Destroy(obstacle);
        made.resize(1);
    }
}
} // namespace charactercontrollertests

namespace charactercontrollertests
{
// What a hit receiver does, as game scripts do.
enum class HitAct
{
    PushBackWithMove,
    PushOnWithMove,
    MoveTheHitObject,
    SwitchOffTheHitObject,
    TeleportSelf,
    ShrinkSelf,
    PushTheHitControllerIntoMe,
};
HitAct gHitAct = HitAct::PushBackWithMove;
int gHitCalls = 0;
void ActOnHit(void*, int, MessageData& data)
{
    const ControllerHitRecord& r = *data.GetPointer<ControllerHitRecord>();
    ++gHitCalls;
    if (gHitCalls > 1000)
        return; // the fault this row looks for: bound the test itself
    if (r.collider == nullptr || r.normal.y > 0.5f)
        return; // the floor
    switch (gHitAct)
    {
    case HitAct::PushBackWithMove: r.controller->Move(r.normal * 0.01f); break;
    case HitAct::PushOnWithMove: r.controller->Move(r.normal * -0.01f); break;
    case HitAct::MoveTheHitObject:
        r.collider->GetGameObject().GetTransform().SetPosition(Vector3f(5.0f, 1.5f, 0.0f));
        break;
    case HitAct::SwitchOffTheHitObject: r.collider->GetGameObject().Deactivate(); break;
    case HitAct::TeleportSelf:
        r.controller->GetGameObject().GetTransform().SetPosition(Vector3f(-3.0f, 1.09f, 0.0f));
        break;
    case HitAct::ShrinkSelf: r.controller->SetRadius(0.1f); break;
    case HitAct::PushTheHitControllerIntoMe:
        if (r.collider->IsDerivedFrom(TypeOf<CharacterController>()))
            static_cast<CharacterController*>(r.collider)->Move(r.normal * 0.01f);
        break;
    }
}

// Receivers of the hit message that move the controller again, move or switch off what was hit,
// teleport or resize the controller, against the rule: each hit is told once per move, the move
// ends, and the controller ends where the receiver put it or short of what is still there.
TEST_F(CharacterControllerTest, HitReceiversThatMoveOrChangeWhatTouches)
{
    GetMessageHandler().RegisterMessageCallback(&TypeStorage::Light, Messages::kOnControllerColliderHit, ActOnHit,
                                                Messages::kOnControllerColliderHit.parameterType);
    GetMessageHandler().ResolveCallbacks();
    struct Row
    {
        HitAct act;
        bool throughAfter; // a second move passes where the wall was
    };
    const std::vector<Row> rows = {
        {HitAct::PushBackWithMove, false},     {HitAct::PushOnWithMove, false}, {HitAct::MoveTheHitObject, true},
        {HitAct::SwitchOffTheHitObject, true}, {HitAct::TeleportSelf, false},   {HitAct::ShrinkSelf, false},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(int(r.act));
        gHitAct = r.act;
        gHitCalls = 0;
        GameObject* wall = Block("Wall", Vector3f(1.0f, 1.5f, 0.0f), Vector3f(1.0f, 3.0f, 10.0f));
        CharacterController* c = Character(true);
        c->Move(Vector3f(1.0f, -0.05f, 0.0f));
        EXPECT_LE(gHitCalls, 10) << "hits told a bounded number of times";
        // The hits are told after the move: it ended short of the wall (or where the receiver put it).
        const bool teleports = r.act == HitAct::TeleportSelf;
        Vector3f p = c->GetGameObject().GetTransform().GetPosition();
        if (teleports)
            EXPECT_NEAR(p.x, -3.0f, 1e-3f);
        else
            EXPECT_LT(p.x, 0.5f - 0.09f);
        // The kit controller is where the transform says.
        ASSERT_NE(c->GetKitController(), nullptr);
        EXPECT_NEAR(float(c->GetKitController()->getPosition().x), p.x, 1e-3f);
        gHitCalls = 0;
        c->Move(Vector3f(1.0f, -0.05f, 0.0f));
        EXPECT_LE(gHitCalls, 10);
        const float before = p.x;
        p = c->GetGameObject().GetTransform().GetPosition();
        if (r.throughAfter || teleports)
            EXPECT_NEAR(p.x, before + 1.0f, 1e-3f);
        else
            EXPECT_LT(p.x, 0.5f - 0.09f);
        EXPECT_NEAR(float(c->GetKitController()->getPosition().x), p.x, 1e-3f);
        s::Destroy(&c->GetGameObject());
        s::Destroy(wall);
        made.resize(1);
    }
    // Two characters whose receivers push the one they hit back into them: each is told once.
    gHitAct = HitAct::PushTheHitControllerIntoMe;
    gHitCalls = 0;
    CharacterController* a = Character(true, 0.0f);
    CharacterController* b = Character(true, 1.0f);
    a->Move(Vector3f(0.5f, 0.0f, 0.0f));
    EXPECT_GE(gHitCalls, 1);
    EXPECT_LE(gHitCalls, 10);
    for (CharacterController* c : {a, b})
    {
        const Vector3f p = c->GetGameObject().GetTransform().GetPosition();
        EXPECT_NEAR(float(c->GetKitController()->getPosition().x), p.x, 1e-3f);
    }
    EXPECT_GT(b->GetGameObject().GetTransform().GetPosition().x - a->GetGameObject().GetTransform().GetPosition().x,
              0.6f - 0.01f);
    GetMessageHandler().RegisterMessageCallback(&TypeStorage::Light, Messages::kOnControllerColliderHit, OnHit,
                                                Messages::kOnControllerColliderHit.parameterType);
    GetMessageHandler().ResolveCallbacks();
}
} // namespace charactercontrollertests

namespace charactercontrollertests
{
// Hostile values a script sets on a grounded controller, then moves, a disable and enable, moves,
// against the rule: the transform stays finite where the moves put it, a value no controller can
// take is refused with a message (the last good one kept) and the character still walks; sizes
// past a shape's reach are refused by the kit and the old capsule walks on.
TEST_F(CharacterControllerTest, HostileSettingsFromAScriptKeepTheCharacterWalking)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    enum Setting
    {
        Radius,
        Height,
        Slope,
        Step,
        Skin,
        CentreY
    };
    struct Row
    {
        Setting setting;
        float value;
        const char* message; // a substring of the one message logged, nullptr: none
        float standY;        // the transform's height while it walks on the floor
        bool keptAfterEnable;
    };
    const char* centre = "center must be finite numbers within";
    const std::vector<Row> rows = {
        {CentreY, nan, centre, 1.081f, true},
        {CentreY, inf, centre, 1.081f, true},
        {CentreY, -inf, centre, 1.081f, true},
        {CentreY, 1e30f, centre, 1.081f, true},
        {CentreY, -3e38f, centre, 1.081f, true},
        {CentreY, -1.0f, nullptr, 2.081f, true},
        {Skin, nan, "Skin width must be a finite number", 1.081f, true},
        {Skin, inf, "Skin width must be a finite number", 1.081f, true},
        {Skin, 1e30f, nullptr, 1.081f, true},
        {Slope, nan, "Slope Limit must be a finite number", 1.081f, true},
        {Slope, inf, "Slope Limit must be a finite number", 1.081f, true},
        {Slope, -inf, "Slope Limit must be a finite number", 1.081f, true},
        {Step, nan, "Step offset must be a number", 1.081f, true},
        {Step, inf, "can't be greater than the height", 1.081f, true},
        {Radius, -1.0f, nullptr, 1.081f, true},
        {Radius, -inf, nullptr, 1.081f, true},
        {Radius, 1e30f, "radius past the reach of a shape", 1.081f, false},
        {Radius, 3e38f, "radius past the reach of a shape", 1.081f, false},
        {Height, 1e30f, "height past the reach of a shape", 1.081f, false},
        // Sizes real characters store pass the reach checks untouched.
        {Radius, 0.01f, nullptr, 1.081f, true},
        {Radius, 1.0f, nullptr, 1.081f, true},
        {Height, 1.9f, nullptr, 1.031f, true},
        {Slope, 90.0f, nullptr, 1.081f, true},
        {Slope, 0.0f, nullptr, 1.081f, true},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "setting " << int(r.setting) << " value " << r.value);
        CharacterController* c = Character();
        for (int i = 0; i < 5; ++i)
            c->Move(Vector3f(0.02f, -0.02f, 0.0f));
        s::ClearLogged();
        switch (r.setting)
        {
        case Radius: c->SetRadius(r.value); break;
        case Height: c->SetHeight(r.value); break;
        case Slope: c->SetSlopeLimit(r.value); break;
        case Step: c->SetStepOffset(r.value); break;
        case Skin: c->SetSkinWidth(r.value); break;
        case CentreY: c->SetCenter(Vector3f(0.0f, r.value, 0.0f)); break;
        }
        int flags = 0;
        for (int i = 0; i < 5; ++i)
            flags = c->Move(Vector3f(0.02f, -0.02f, 0.0f));
        ASSERT_EQ(s::Logged().size(), r.message != nullptr ? 1u : 0u);
        if (r.message != nullptr)
        {
            EXPECT_NE(s::Logged()[0].text.find(r.message), std::string::npos) << s::Logged()[0].text;
        }
        const Vector3f p = c->GetGameObject().GetTransform().GetPosition();
        EXPECT_NEAR(p.x, 0.2f, 1e-3f) << "it walked";
        EXPECT_NEAR(p.y, r.standY, 0.01f) << "it stands on the floor";
        EXPECT_EQ(flags, 4);
        c->SetEnabled(false);
        c->SetEnabled(true);
        EXPECT_EQ(c->GetKitController() != nullptr, r.keptAfterEnable);
        if (r.keptAfterEnable)
        {
            EXPECT_EQ(c->Move(Vector3f(0.02f, -0.02f, 0.0f)), 4);
            EXPECT_NEAR(c->GetGameObject().GetTransform().GetPosition().y, r.standY, 0.01f);
        }
        s::Destroy(&c->GetGameObject());
        made.resize(1);
    }
}
} // namespace charactercontrollertests

namespace charactercontrollertests
{
// One frame's speed a script computes wrongly (a direction normalised from zero, a division by a
// zero time), then good frames, against the rule: the bad speed is refused with one message, the
// character stays grounded and walks on at the good speed.
TEST_F(CharacterControllerTest, ABadSimpleMoveSpeedLeavesTheCharacterWalking)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        Vector3f bad;
        size_t messages;
    };
    const std::vector<Row> rows = {
        {Vector3f(nan, 0.0f, 0.0f), 1}, {Vector3f(0.0f, 0.0f, -inf), 1}, {Vector3f(inf, 0.0f, inf), 1},
        {Vector3f(1e30f, 0.0f, 0.0f), 1}, {Vector3f(0.0f, nan, 0.0f), 0}, // the vertical part is not used
        {Vector3f(2.0f, 0.0f, 0.0f), 0},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.bad.x << " " << r.bad.y << " " << r.bad.z);
        CharacterController* c = Character();
        for (int i = 0; i < 5; ++i)
            c->SimpleMove(Vector3f(1.0f, 0.0f, 0.0f));
        ASSERT_TRUE(c->IsGrounded());
        const float x0 = c->GetGameObject().GetTransform().GetPosition().x;
        s::ClearLogged();
        c->SimpleMove(r.bad);
        EXPECT_EQ(s::Logged().size(), r.messages);
        const float x1 = c->GetGameObject().GetTransform().GetPosition().x;
        bool grounded = false;
        for (int i = 0; i < 10; ++i)
            grounded = c->SimpleMove(Vector3f(1.0f, 0.0f, 0.0f));
        EXPECT_TRUE(grounded);
        EXPECT_EQ(s::Logged().size(), r.messages);
        const Vector3f p = c->GetGameObject().GetTransform().GetPosition();
        EXPECT_NEAR(p.x - x1, 10 * 0.02f, 1e-3f) << "walks on at 1 m/s";
        EXPECT_GE(x1, x0);
        EXPECT_NEAR(p.y, 1.081f, 0.01f);
        s::Destroy(&c->GetGameObject());
        made.resize(1);
    }
}
} // namespace charactercontrollertests
