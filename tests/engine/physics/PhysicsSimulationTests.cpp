#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/GameManager.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/player/input/TimeManager.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace physicssimulationtests
{
namespace s = physicstestsupport;

class PhysicsSimulation : public ::testing::Test
{
protected:
    void SetUp() override { s::ClearLogged(); }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
    }
    // A static ground whose top face lies at y = 0.
    GameObject* Ground()
    {
        GameObject* ground = s::MakeObject("Ground", Vector3f(0.0f, -0.5f, 0.0f));
        s::Add<BoxCollider>(*ground)->SetSize(Vector3f(100.0f, 1.0f, 100.0f));
        made.push_back(ground);
        return ground;
    }
    Rigidbody* Box(const char* name, const Vector3f& at, Transform* parent = nullptr)
    {
        GameObject* go = s::MakeObject(name, at, parent);
        s::Add<BoxCollider>(*go);
        Rigidbody* body = s::Add<Rigidbody>(*go);
        if (parent == nullptr)
            made.push_back(go);
        return body;
    }
    std::vector<GameObject*> made;
};

TEST_F(PhysicsSimulation, BoxDroppedFiveUnitsLandsAfterFreeFallTimeAndRestsOnTheGround)
{
    Ground();
    Rigidbody* body = Box("Box", Vector3f(0.0f, 5.5f, 0.0f));
    Transform& t = body->GetGameObject().GetTransform();
    const float expected = std::sqrt(2.0f * 5.0f / 9.81f);
    float landed = -1.0f;
    for (int i = 1; i <= 250; ++i)
    {
        s::Step(1);
        if (landed < 0.0f && t.GetPosition().y < 0.56f)
            landed = 0.02f * float(i);
    }
    EXPECT_NEAR(landed, expected, 0.06f);
    EXPECT_NEAR(t.GetPosition().y, 0.5f, 0.03f) << "the transform carries the resting pose";
    EXPECT_TRUE(body->IsSleeping());
    EXPECT_LT(Magnitude(body->GetVelocity()), 0.05f);
}

TEST_F(PhysicsSimulation, TenBoxStackStaysUp)
{
    Ground();
    std::vector<Rigidbody*> stack;
    for (int i = 0; i < 10; ++i)
        stack.push_back(Box("Stacked", Vector3f(0.0f, 0.5f + float(i), 0.0f)));
    s::Step(300);
    for (int i = 0; i < 10; ++i)
    {
        const Vector3f p = stack[size_t(i)]->GetGameObject().GetTransform().GetPosition();
        EXPECT_NEAR(p.y, 0.5f + float(i), 0.08f) << "box " << i;
        EXPECT_NEAR(p.x, 0.0f, 0.05f) << "box " << i;
    }
}

TEST_F(PhysicsSimulation, RefusedStepsWarnAndChangeNothing)
{
    Rigidbody* body = Box("Box", Vector3f(0.0f, 3.0f, 0.0f));
    GetPhysicsManager().Simulate(0.0f);
    EXPECT_EQ(s::CountLogged("Physics.Simulate(...) was called with a negative time. This is not supported therefore "
                             "the simulation was not run."),
              1);
    GetPhysicsManager().Simulate(-1.0f);
    EXPECT_FLOAT_EQ(body->GetGameObject().GetTransform().GetPosition().y, 3.0f);
}

TEST_F(PhysicsSimulation, FrozenPositionKeepsHeightAndZeroesVelocity)
{
    Rigidbody* body = Box("Frozen", Vector3f(0.0f, 3.0f, 0.0f));
    body->SetConstraints(4); // freeze position y
    body->SetVelocity(Vector3f(1.0f, 0.0f, 0.0f));
    s::Step(20);
    const Vector3f p = body->GetGameObject().GetTransform().GetPosition();
    EXPECT_NEAR(p.y, 3.0f, 1e-4f);
    EXPECT_NEAR(body->GetVelocity().y, 0.0f, 1e-6f);
    EXPECT_GT(p.x, 0.3f) << "free axes keep moving";
}

TEST_F(PhysicsSimulation, FrozenRotationSetsInertiaComponentToZeroOnce)
{
    Rigidbody* body = Box("Spinner", Vector3f(0.0f, 10.0f, 0.0f));
    body->SetConstraints(16); // freeze rotation x
    body->SetAngularVelocity(Vector3f(3.0f, 2.0f, 0.0f));
    EXPECT_FLOAT_EQ(body->GetAngularVelocity().x, 0.0f) << "a frozen axis is cleared on every set";
    s::Step(1);
    EXPECT_FLOAT_EQ(body->GetInertiaTensor().x, 0.0f);
    EXPECT_GT(body->GetInertiaTensor().y, 0.0f);
}

TEST_F(PhysicsSimulation, WriteBackOrdersParentsBeforeChildrenAndWarnsPastDepth63)
{
    // A chain of 70 objects with a body at its end.
    GameObject* root = s::MakeObject("Chain", Vector3f(0.0f, 50.0f, 0.0f));
    made.push_back(root);
    Transform* parent = &root->GetTransform();
    for (int i = 0; i < 69; ++i)
        parent = &s::MakeObject("Link", Vector3f(0.0f, 50.0f, 0.0f), parent)->GetTransform();
    s::ClearLogged();
    Rigidbody* deep = Box("Deep", Vector3f(0.0f, 50.0f, 0.0f), parent);
    EXPECT_GE(s::CountLogged("Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange"),
              1);
    EXPECT_TRUE(deep->GetDepthNode().IsInList());
    EXPECT_EQ(GetPhysicsManager().GetDepthList(63).size(), 1);
    s::Step(5);
    EXPECT_LT(deep->GetGameObject().GetTransform().GetPosition().y, 50.0f);
}

TEST_F(PhysicsSimulation, InterpolationShowsTheBodyBetweenItsLastTwoPoses)
{
    Rigidbody* body = Box("Smooth", Vector3f(0.0f, 10.0f, 0.0f));
    body->SetInterpolation(1);
    ASSERT_NE(body->GetInterpolationInfo(), nullptr);
    s::Step(3);
    const float previous = body->GetInterpolationInfo()->position.y;
    const float current = body->GetActor()->getGlobalPose().p.y;
    ASSERT_LT(current, previous);
    // Without a time manager the clock reads the last step's time: fraction 0, the previous pose.
    GetPhysicsManager().InterpolatePoses();
    EXPECT_NEAR(body->GetGameObject().GetTransform().GetPosition().y, previous, 1e-5f);
    // A script teleport skips interpolation until the next step.
    body->SetPosition(Vector3f(0.0f, 20.0f, 0.0f));
    GetPhysicsManager().InterpolatePoses();
    EXPECT_NE(body->GetInterpolationInfo()->disabled, 0u);
}

TEST_F(PhysicsSimulation, KinematicBodyFollowsItsTransformAndPushesOthers)
{
    Ground();
    Rigidbody* pusher = Box("Pusher", Vector3f(-2.0f, 0.5f, 0.0f));
    pusher->SetIsKinematic(true);
    Rigidbody* box = Box("Pushed", Vector3f(0.0f, 0.5f, 0.0f));
    s::Step(5);
    Transform& t = pusher->GetGameObject().GetTransform();
    for (int i = 1; i <= 100; ++i)
    {
        t.SetPosition(Vector3f(-2.0f + 0.02f * float(i), 0.5f, 0.0f));
        EXPECT_TRUE(pusher->GetKinematicPoseFlag());
        s::Step(1);
    }
    EXPECT_NEAR(pusher->GetActor()->getGlobalPose().p.x, 0.0f, 1e-4f);
    EXPECT_GT(box->GetGameObject().GetTransform().GetPosition().x, 0.9f);
}

TEST_F(PhysicsSimulation, LayerMatrixLetsABoxFallThroughTheGround)
{
    GameObject* ground = Ground();
    ground->SetLayer(3);
    Rigidbody* body = Box("Ghost", Vector3f(0.0f, 1.0f, 0.0f));
    body->GetGameObject().SetLayer(5);
    GetPhysicsManager().IgnoreLayerCollision(3, 5, true);
    s::Step(60);
    EXPECT_LT(body->GetGameObject().GetTransform().GetPosition().y, -1.0f);
    GetPhysicsManager().IgnoreLayerCollision(3, 5, false);
}
} // namespace physicssimulationtests

namespace physicssimulationtests
{
// A component that hears "OnDidVelocityChange" (borrowing the mesh filter's class record, which
// this program does not implement) and tries a nested step from it.
class VelocityProbe : public Component
{
public:
    explicit VelocityProbe(MemLabelId label) : Component(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::MeshFilter; }
    static const Type* GetTypeStatic() { return &TypeStorage::MeshFilter; }
    int calls = 0;
    Vector3f lastVelocity;
    bool nested = false;
};

Object* ProduceVelocityProbe(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) VelocityProbe(label);
}

void OnDidVelocityChange(void* receiver, int, MessageData& data)
{
    VelocityProbe* probe = static_cast<VelocityProbe*>(static_cast<Object*>(receiver));
    ++probe->calls;
    probe->lastVelocity = *data.GetPointer<Vector3f>();
    if (probe->nested)
        GetPhysicsManager().Simulate(0.02f);
}

TEST_F(PhysicsSimulation, VelocityMessageFollowsTheWriteBackAndNestedStepsAreRefused)
{
    const ObjectFactory saved = TypeStorage::MeshFilter.factory;
    TypeStorage::MeshFilter.factory = ProduceVelocityProbe;
    GetMessageHandler().RegisterMessageCallback(&TypeStorage::MeshFilter, Messages::kOnDidVelocityChange,
                                                OnDidVelocityChange, Messages::kOnDidVelocityChange.parameterType);
    GetMessageHandler().ResolveCallbacks();
    Rigidbody* body = Box("Heard", Vector3f(0.0f, 20.0f, 0.0f));
    VelocityProbe* probe = static_cast<VelocityProbe*>(s::AddComponent(body->GetGameObject(), &TypeStorage::MeshFilter));
    s::Step(1);
    EXPECT_EQ(probe->calls, 1);
    EXPECT_NEAR(probe->lastVelocity.y, -9.81f * 0.02f, 1e-3f);
    probe->nested = true;
    s::ClearLogged();
    const float before = body->GetActor()->getGlobalPose().p.y;
    s::Step(1);
    EXPECT_EQ(s::CountLogged("Physics.Simulate(...) was called from a physics callback. This is not supported as it can "
                             "cause many side effects therefore the simulation was not run."),
              1);
    // One step's fall, not two.
    EXPECT_NEAR(before - body->GetActor()->getGlobalPose().p.y, 2.0f * 9.81f * 0.02f * 0.02f, 2e-3f);
    EXPECT_FALSE(GetPhysicsManager().IsInSimulation());
    TypeStorage::MeshFilter.factory = saved;
}
} // namespace physicssimulationtests

namespace physicssimulationtests
{
// Frames of 0.01 s against fixed steps of 0.02 s through a time manager: the frame between two
// steps shows an interpolating body half way between its last two poses, and an extrapolating
// one 0.01 s of its velocity ahead of its pose.
TEST_F(PhysicsSimulation, FramesBetweenStepsInterpolateAndExtrapolate)
{
    TimeManager* time = QUARN_NEW(TimeManager, kMemBaseObject)(kMemBaseObject);
    time->Reset();
    time->SetFixedDeltaTime(0.02f);
    time->ResetTime(true);
    time->SetCaptureFramerate(100);
    SetManagerPtr(kTimeManagerSlot, time);
    Rigidbody* smooth = Box("Interpolated", Vector3f(0.0f, 50.0f, 0.0f));
    smooth->SetInterpolation(1);
    Rigidbody* ahead = Box("Extrapolated", Vector3f(5.0f, 50.0f, 0.0f));
    ahead->SetInterpolation(2);
    PhysicsManager& manager = GetPhysicsManager();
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
        const float pose = smooth->GetActor()->getGlobalPose().p.y;
        const float previous = smooth->GetInterpolationInfo()->position.y;
        ASSERT_LT(pose, previous);
        EXPECT_NEAR(smooth->GetGameObject().GetTransform().GetPosition().y, 0.5f * (pose + previous), 1e-4f);
        const float aheadPose = ahead->GetActor()->getGlobalPose().p.y;
        const float velocity = ahead->GetVelocity().y;
        EXPECT_NEAR(ahead->GetGameObject().GetTransform().GetPosition().y, aheadPose + velocity * 0.01f, 1e-4f);
    }
    EXPECT_GE(halfway, 3);
    SetManagerPtr(kTimeManagerSlot, nullptr);
    QUARN_DELETE(time, kMemBaseObject);
}
} // namespace physicssimulationtests
