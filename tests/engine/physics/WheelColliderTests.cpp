// Wheel colliders and the vehicles module on the physics test environment: slots per body and
// their rebuilds, the list upkeep and re-tagging, the suspension rays' filter, a four-wheel body
// on the ground, the setters' clamps and transform changes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeBuildTransfer.h"
#include "tests/engine/object/serialize/ReadObjectWithTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "engine/vehicles/VehiclesModule.h"
#include "engine/vehicles/WheelCollider.h"
#include "platform/physkit/PhysKitVehicle.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace wheelcollidertests
{
using namespace physicstestsupport;

class WheelColliderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearLogged();
        ASSERT_NE(GetVehiclesModule(), nullptr);
        ASSERT_EQ(GetVehiclesModule()->GetVehicleCount(), 0u);
    }
    void TearDown() override
    {
        for (size_t i = objects.size(); i > 0; --i)
            Destroy(objects[i - 1]);
        objects.clear();
        EXPECT_EQ(GetVehiclesModule()->GetVehicleCount(), 0u);
        EXPECT_EQ(GetVehiclesModule()->GetTotalWheelSlots(), 0u);
        for (int layer = 0; layer < 32; ++layer)
            GetPhysicsManager().IgnoreLayerCollision(8, layer, false);
    }
    GameObject* Make(const char* name, const Vector3f& position, Transform* parent = nullptr)
    {
        GameObject* go = MakeObject(name, position, parent);
        objects.push_back(go);
        return go;
    }
    void MakeGround()
    {
        GameObject* ground = Make("ground", Vector3f(0.0f, -0.5f, 0.0f));
        Add<BoxCollider>(*ground)->SetSize(Vector3f(100.0f, 1.0f, 100.0f));
    }
    struct Cart
    {
        GameObject* go;
        Rigidbody* body;
        std::vector<WheelCollider*> wheels;
    };
    // A body with a box collider around its wheels' tops (the rays start inside it) and four
    // wheels under child objects.
    Cart MakeCart(float height, float mass = 1000.0f)
    {
        Cart cart;
        cart.go = Make("cart", Vector3f(0.0f, height, 0.0f));
        Add<BoxCollider>(*cart.go)->SetSize(Vector3f(2.0f, 0.4f, 4.0f));
        cart.body = Add<Rigidbody>(*cart.go);
        cart.body->SetMass(mass);
        const float xs[4] = {-0.9f, 0.9f, -0.9f, 0.9f}, zs[4] = {1.5f, 1.5f, -1.5f, -1.5f};
        for (int i = 0; i < 4; ++i)
        {
            GameObject* w = Make("wheel", Vector3f(xs[i], height, zs[i]), &cart.go->GetTransform());
            cart.wheels.push_back(Add<WheelCollider>(*w));
        }
        return cart;
    }
    static float Height(const Cart& cart) { return cart.go->GetTransform().GetPosition().y; }

    std::vector<GameObject*> objects;
};

TEST_F(WheelColliderTest, FiveWheelsGrowOneVehicleSlotBySlotKeepingTheOldWheelsSpin)
{
    GameObject* go = Make("body", Vector3f(0.0f, 5.0f, 0.0f));
    Rigidbody* body = Add<Rigidbody>(*go);
    std::vector<WheelCollider*> wheels;
    for (int i = 0; i < 5; ++i)
    {
        if (i > 0)
            body->GetVehicle()->setWheelRotationSpeed(0, 7.0f);
        GameObject* child = Make("wheel", Vector3f(float(i), 5.0f, 0.0f), &go->GetTransform());
        wheels.push_back(Add<WheelCollider>(*child));
        ASSERT_NE(body->GetVehicle(), nullptr);
        EXPECT_EQ(body->GetVehicle()->getNbWheels(), uint32_t(i + 1));
        EXPECT_EQ(wheels.back()->GetWheelIndex(), i);
        EXPECT_EQ(GetVehiclesModule()->GetVehicleCount(), 1u);
        EXPECT_EQ(body->GetVehicleIndex(), 0);
        if (i > 0)
        {
            EXPECT_FLOAT_EQ(body->GetVehicle()->getWheelRotationSpeed(0), 7.0f) << "after growing to " << i + 1;
        }
    }
    EXPECT_EQ(GetVehiclesModule()->GetTotalWheelSlots(), 8u);
    // Every wheel is still the user of its own slot, with its own curves as shader data.
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(body->GetVehicle()->getUserData(uint32_t(i)), wheels[size_t(i)]);
        EXPECT_EQ(body->GetVehicle()->getTireForceShaderData(uint32_t(i)), &wheels[size_t(i)]->GetFrictionCurves());
        EXPECT_EQ(wheels[size_t(i)]->GetRigidbody(), body);
    }
}

TEST_F(WheelColliderTest, TheTwentyFirstWheelIsRefusedAndADisabledSlotIsReusedWithoutARebuild)
{
    GameObject* go = Make("body", Vector3f(0.0f, 5.0f, 0.0f));
    Rigidbody* body = Add<Rigidbody>(*go);
    std::vector<WheelCollider*> wheels;
    for (int i = 0; i < 21; ++i)
    {
        GameObject* child = Make("wheel", Vector3f(0.0f, 5.0f, float(i)), &go->GetTransform());
        wheels.push_back(Add<WheelCollider>(*child));
    }
    EXPECT_EQ(CountLogged("Could not create wheel collider.  Maximum number of wheels per actor is 20."), 1);
    EXPECT_EQ(wheels[20]->GetWheelIndex(), -1);
    EXPECT_EQ(body->GetVehicle()->getNbWheels(), 20u);

    physx::PxVehicleNoDrive* vehicle = body->GetVehicle();
    wheels[3]->SetEnabled(false);
    EXPECT_TRUE(vehicle->getWheelsSimData().getIsWheelDisabled(3));
    EXPECT_EQ(vehicle->getUserData(3), nullptr);
    EXPECT_EQ(vehicle->getWheelsSimData().getSceneQueryFilterData(3), physx::PxFilterData(0, 0, 0, 0));
    wheels[20]->SetEnabled(false);
    wheels[20]->SetEnabled(true);
    EXPECT_EQ(body->GetVehicle(), vehicle);
    EXPECT_EQ(wheels[20]->GetWheelIndex(), 3);
    EXPECT_FALSE(vehicle->getWheelsSimData().getIsWheelDisabled(3));
}

TEST_F(WheelColliderTest, TheLastWheelFreesTheVehicleAndTheMovedVehicleIsRetaggedBeforeTheRays)
{
    GameObject* a = Make("a", Vector3f(0.0f, 5.0f, 0.0f));
    Rigidbody* bodyA = Add<Rigidbody>(*a);
    WheelCollider* wheelA = Add<WheelCollider>(*Make("wa", Vector3f(0.0f, 5.0f, 0.0f), &a->GetTransform()));
    GameObject* b = Make("b", Vector3f(10.0f, 5.0f, 0.0f));
    Add<BoxCollider>(*b);
    Rigidbody* bodyB = Add<Rigidbody>(*b);
    Add<WheelCollider>(*Make("wb", Vector3f(10.0f, 5.0f, 0.0f), &b->GetTransform()));
    ASSERT_EQ(bodyA->GetVehicleIndex(), 0);
    ASSERT_EQ(bodyB->GetVehicleIndex(), 1);
    Step(1);
    EXPECT_EQ(bodyB->GetVehicle()->getWheelsSimData().getSceneQueryFilterData(0).word2 >> 16, 2u);

    wheelA->SetEnabled(false);
    EXPECT_EQ(bodyA->GetVehicle(), nullptr);
    EXPECT_EQ(bodyA->GetVehicleIndex(), -1);
    EXPECT_EQ(bodyA->GetWheelQueryResults(), nullptr);
    EXPECT_EQ(GetVehiclesModule()->GetVehicleCount(), 1u);
    EXPECT_EQ(bodyB->GetVehicleIndex(), 0);
    EXPECT_EQ(GetVehiclesModule()->GetDirtyCount(), 1u);
    EXPECT_TRUE(GetVehiclesModule()->HasVehicles());

    Step(1);
    EXPECT_EQ(GetVehiclesModule()->GetDirtyCount(), 0u);
    EXPECT_EQ(bodyB->GetVehicle()->getWheelsSimData().getSceneQueryFilterData(0).word2 >> 16, 1u);
    physx::PxShape* shape = b->QueryComponent<BoxCollider>()->GetShape();
    EXPECT_EQ(shape->getQueryFilterData().word2 >> 16, 1u);
}

TEST_F(WheelColliderTest, AWheelWithoutABodyWarnsAndHasNoSlot)
{
    GameObject* go = Make("lonely", Vector3f(0.0f, 1.0f, 0.0f));
    WheelCollider* wheel = Add<WheelCollider>(*go);
    EXPECT_EQ(CountLogged("WheelCollider requires an attached Rigidbody to function."), 1);
    EXPECT_EQ(wheel->GetWheelIndex(), -1);
    EXPECT_EQ(wheel->GetRigidbody(), nullptr);
    // Vehicles removed by earlier tests may have left indices to re-tag: a step takes them.
    Step(1);
    EXPECT_FALSE(GetVehiclesModule()->HasVehicles());
}

TEST_F(WheelColliderTest, AFourWheelBodySettlesAtItsSuspensionRestAndTireFrictionStopsAPush)
{
    MakeGround();
    Cart cart = MakeCart(1.0f);
    // Symmetric wheels about the centre of mass share the body's mass.
    for (uint32_t w = 0; w < 4; ++w)
        EXPECT_NEAR(cart.body->GetVehicle()->getWheelsSimData().getSuspensionData(w).mSprungMass, 250.0f, 1.0f);
    Step(200);
    // Wheel centres rest d(1 - t) = 0.15 under the colliders' centres, the wheels' lowest points
    // on the ground at 0: the body at 0.15 + 0.5.
    EXPECT_NEAR(Height(cart), 0.65f, 0.03f);
    for (uint32_t w = 0; w < 4; ++w)
    {
        const physx::PxWheelQueryResult& r = cart.body->GetWheelQueryResults()[w];
        EXPECT_FALSE(r.isInAir);
        EXPECT_EQ(r.tireContactShape, objects[0]->QueryComponent<BoxCollider>()->GetShape());
    }
    cart.body->SetVelocity(Vector3f(3.0f, 0.0f, 0.0f));
    Step(100);
    EXPECT_LT(std::fabs(cart.body->GetVelocity().x), 0.3f);
    EXPECT_NEAR(Height(cart), 0.65f, 0.05f);
}

TEST_F(WheelColliderTest, TheGroundIsNotFoundWithCollisionsDisabledOrAnIgnoredLayer)
{
    struct Case
    {
        const char* name;
        bool detectCollisions;
        bool ignoreLayer;
    };
    const Case cases[] = {{"collisions disabled", false, false}, {"layer ignored", true, true}};
    for (const Case& c : cases)
    {
        MakeGround();
        Cart cart = MakeCart(0.6f);
        if (c.ignoreLayer)
        {
            for (WheelCollider* w : cart.wheels)
                w->GetGameObject().SetLayer(8);
            GetPhysicsManager().IgnoreLayerCollision(8, 0, true);
        }
        cart.body->SetDetectCollisions(c.detectCollisions);
        cart.body->SetUseGravity(false);
        Step(2);
        for (uint32_t w = 0; w < 4; ++w)
            EXPECT_TRUE(cart.body->GetWheelQueryResults()[w].isInAir) << c.name << " wheel " << w;
        for (size_t i = objects.size(); i > 0; --i)
            Destroy(objects[i - 1]);
        objects.clear();
        GetPhysicsManager().IgnoreLayerCollision(8, 0, false);
    }
}

TEST_F(WheelColliderTest, SettersClampTheirValuesAndReachTheKitVehicle)
{
    GameObject* go = Make("body", Vector3f(0.0f, 5.0f, 0.0f));
    Rigidbody* body = Add<Rigidbody>(*go);
    WheelCollider* wheel = Add<WheelCollider>(*Make("wheel", Vector3f(0.0f, 5.0f, 0.0f), &go->GetTransform()));
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct TargetCase
    {
        float in, stored;
    };
    for (const TargetCase& c : {TargetCase{1.3f, 1.0f}, TargetCase{-0.2f, 0.0f}, TargetCase{inf, 1.0f},
                                TargetCase{-inf, 0.0f}, TargetCase{nan, 0.0f}, TargetCase{0.25f, 0.25f}})
    {
        wheel->SetSuspensionSpring(JointSpring{20000.0f, 3000.0f, c.in});
        EXPECT_EQ(wheel->GetSuspensionSpring().targetPosition, c.stored) << c.in;
    }
    // Target 0.25 over a travel of 0.3: compression 0.225, droop 0.075.
    const physx::PxVehicleSuspensionData& s = body->GetVehicle()->getWheelsSimData().getSuspensionData(0);
    EXPECT_FLOAT_EQ(s.mSpringStrength, 20000.0f);
    EXPECT_FLOAT_EQ(s.mSpringDamperRate, 3000.0f);
    EXPECT_NEAR(s.mMaxCompression, 0.225f, 1e-6f);
    EXPECT_NEAR(s.mMaxDroop, 0.075f, 1e-6f);

    struct FloatCase
    {
        const char* what;
        float in, stored;
    };
    for (const FloatCase& c : {FloatCase{"radius", -1.0f, 0.0f}, FloatCase{"radius", inf, 0.0f},
                               FloatCase{"radius", nan, 0.0f}, FloatCase{"radius", 0.4f, 0.4f}})
    {
        wheel->SetRadius(c.in);
        EXPECT_EQ(wheel->GetRadius(), c.stored) << c.what << " " << c.in;
    }
    for (const FloatCase& c : {FloatCase{"distance", -1.0f, 0.0f}, FloatCase{"distance", nan, 0.0f},
                               FloatCase{"distance", inf, 0.0f}})
    {
        wheel->SetSuspensionDistance(c.in);
        EXPECT_EQ(wheel->GetSuspensionDistance(), c.stored) << c.what << " " << c.in;
    }
    EXPECT_FLOAT_EQ(wheel->WorldSuspensionDistance(), 1e-5f);
    wheel->SetMass(0.0f);
    EXPECT_FLOAT_EQ(wheel->GetMass(), 1e-5f);
    wheel->SetMass(10.0f);
    wheel->SetWheelDampingRate(-3.0f);
    EXPECT_FLOAT_EQ(wheel->GetWheelDampingRate(), 0.001f);

    const physx::PxVehicleWheelData& d = body->GetVehicle()->getWheelsSimData().getWheelData(0);
    EXPECT_FLOAT_EQ(d.mRadius, 0.4f);
    EXPECT_FLOAT_EQ(d.mMass, 10.0f);
    EXPECT_FLOAT_EQ(d.mMOI, 0.5f * 10.0f * 0.4f * 0.4f);
    EXPECT_FLOAT_EQ(d.mDampingRate, 0.001f);
}

TEST_F(WheelColliderTest, ScalingUpdatesRadiusInertiaAndTravelWhileMovingOnlyTheGeometry)
{
    GameObject* go = Make("body", Vector3f(0.0f, 5.0f, 0.0f));
    Rigidbody* body = Add<Rigidbody>(*go);
    GameObject* child = Make("wheel", Vector3f(1.0f, 5.0f, 0.0f), &go->GetTransform());
    Add<WheelCollider>(*child);
    physx::PxVehicleWheelsSimData& sim = body->GetVehicle()->getWheelsSimData();
    // The centre offset: 1 to the side, 0.15 (the rest) down from the collider's centre.
    EXPECT_NEAR(sim.getWheelCentreOffset(0).x, 1.0f, 1e-5f);
    EXPECT_NEAR(sim.getWheelCentreOffset(0).y, -0.15f, 1e-5f);

    child->GetTransform().SetPosition(Vector3f(2.0f, 5.0f, 0.0f));
    EXPECT_NEAR(sim.getWheelCentreOffset(0).x, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(sim.getWheelData(0).mRadius, 0.5f);

    child->GetTransform().SetLocalScale(Vector3f(1.0f, 2.0f, 1.0f));
    EXPECT_FLOAT_EQ(sim.getWheelData(0).mRadius, 1.0f);
    EXPECT_FLOAT_EQ(sim.getWheelData(0).mMOI, 0.5f * 20.0f * 1.0f * 1.0f);
    EXPECT_NEAR(sim.getSuspensionData(0).mMaxCompression, 0.3f, 1e-6f);
    EXPECT_NEAR(sim.getSuspensionData(0).mMaxDroop, 0.3f, 1e-6f);
    EXPECT_NEAR(sim.getWheelCentreOffset(0).y, -0.3f, 1e-5f);
}

TEST_F(WheelColliderTest, TheSuspensionFilterIgnoresOwnVehicleTriggersAndWheelsWithoutACollider)
{
    GameObject* go = Make("body", Vector3f(0.0f, 5.0f, 0.0f));
    Add<Rigidbody>(*go);
    WheelCollider* wheel = Add<WheelCollider>(*Make("wheel", Vector3f(0.0f, 5.0f, 0.0f), &go->GetTransform()));
    GameObject* other = Make("other", Vector3f(0.0f, 0.0f, 0.0f));
    BoxCollider* box = Add<BoxCollider>(*other);
    physx::PxShape* shape = box->GetShape();
    const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(static_cast<Collider*>(wheel)));
    const physx::PxFilterData wheelData(0, uint32_t(address), 1u << 16, uint32_t(address >> 32));
    physx::PxFilterData shapeData = shape->getQueryFilterData();

    EXPECT_EQ(VehicleSuspensionPreFilter(wheelData, shapeData, shape, nullptr), physx::PxQueryHitType::eBLOCK);
    physx::PxFilterData ownTag = shapeData;
    ownTag.word2 = 1u << 16;
    EXPECT_EQ(VehicleSuspensionPreFilter(wheelData, ownTag, shape, nullptr), physx::PxQueryHitType::eNONE);
    EXPECT_EQ(VehicleSuspensionPreFilter(physx::PxFilterData(0, 0, 1u << 16, 0), shapeData, shape, nullptr),
              physx::PxQueryHitType::eNONE);
    box->SetIsTrigger(true);
    EXPECT_EQ(VehicleSuspensionPreFilter(wheelData, box->GetShape()->getQueryFilterData(), box->GetShape(), nullptr),
              physx::PxQueryHitType::eNONE);
    box->SetIsTrigger(false);
    Collider* boxCollider = box;
    GetPhysicsManager().IgnoreCollision(*wheel, *boxCollider, true);
    EXPECT_EQ(VehicleSuspensionPreFilter(wheelData, box->GetShape()->getQueryFilterData(), box->GetShape(), nullptr),
              physx::PxQueryHitType::eNONE);
    GetPhysicsManager().IgnoreCollision(*wheel, *boxCollider, false);
}

TEST_F(WheelColliderTest, AWheelMovedUnderAnotherBodyLeavesADisabledSlotAndTheOldVehicleGoes)
{
    GameObject* a = Make("a", Vector3f(0.0f, 5.0f, 0.0f));
    Rigidbody* bodyA = Add<Rigidbody>(*a);
    GameObject* b = Make("b", Vector3f(5.0f, 5.0f, 0.0f));
    Rigidbody* bodyB = Add<Rigidbody>(*b);
    GameObject* child = Make("wheel", Vector3f(0.0f, 5.0f, 0.0f), &a->GetTransform());
    WheelCollider* wheel = Add<WheelCollider>(*child);
    ASSERT_EQ(wheel->GetRigidbody(), bodyA);
    child->GetTransform().SetParent(&b->GetTransform());
    EXPECT_EQ(wheel->GetRigidbody(), bodyB);
    EXPECT_EQ(bodyA->GetVehicle(), nullptr);
    EXPECT_NE(bodyB->GetVehicle(), nullptr);
    EXPECT_EQ(GetVehiclesModule()->GetVehicleCount(), 1u);
}

TEST_F(WheelColliderTest, ReleasingTheSceneResourcesLeavesNoBodyOrWheelWithAFreedVehicle)
{
    GameObject* go = Make("body", Vector3f(0.0f, 5.0f, 0.0f));
    Rigidbody* body = Add<Rigidbody>(*go);
    WheelCollider* wheel = Add<WheelCollider>(*Make("wheel", Vector3f(0.0f, 5.0f, 0.0f), &go->GetTransform()));
    GetVehiclesModule()->ReleaseSceneResources();
    EXPECT_EQ(body->GetVehicle(), nullptr);
    EXPECT_EQ(body->GetVehicleIndex(), -1);
    EXPECT_EQ(wheel->GetWheelIndex(), -1);
    GetVehiclesModule()->CreateSceneResources();
    wheel->CreateIfActive();
    EXPECT_NE(body->GetVehicle(), nullptr);
    EXPECT_EQ(wheel->GetWheelIndex(), 0);
}
TEST(WheelColliderTransfer, TheStoredFieldsRoundTripThroughBothReadersInTheirOrder)
{
    auto make = [] {
        return static_cast<WheelCollider*>(
            Object::Produce(&TypeStorage::WheelCollider, 0, kMemBaseObject, kCreateObjectDefault));
    };
    WheelCollider* source = make();
    source->Reset();
    source->SetCenter(Vector3f(1.0f, 2.0f, 3.0f));
    source->SetRadius(0.7f);
    source->SetSuspensionSpring(JointSpring{1.0f, 2.0f, 0.75f});
    source->SetSuspensionDistance(0.4f);
    source->SetForceAppPointDistance(0.1f);
    source->SetMass(30.0f);
    source->SetWheelDampingRate(0.5f);
    source->SetForwardFriction(WheelFrictionCurve{0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    source->SetSidewaysFriction(WheelFrictionCurve{0.6f, 0.7f, 0.8f, 0.9f, 1.5f});
    source->SetEnabled(false);

    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        source->Transfer(write);
        write.GetCachedWriter().CompleteWriting();
    }
    TypeTree tree;
    {
        TypeTreeBuildTransfer build(0, tree, source, int32_t(sizeof(WheelCollider)));
        build.BeginTransfer("Base", "WheelCollider", nullptr, 0);
        source->Transfer(build);
        build.EndTransfer();
    }
    std::vector<std::string> names;
    for (TypeTreeIterator c = tree.Root().Children(); !c.IsNull(); c = c.Next())
        names.push_back(c.Name());
    const std::vector<std::string> expected = {"m_GameObject", "m_Center", "m_Radius", "m_SuspensionSpring",
                                               "m_SuspensionDistance", "m_ForceAppPointDistance", "m_Mass",
                                               "m_WheelDampingRate", "m_ForwardFriction", "m_SidewaysFriction",
                                               "m_Enabled"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(tree.Root().FindChild("m_Center").GetNode().m_MetaFlag & 0x200000u, 0x200000u);

    for (int byTree = 0; byTree < 2; ++byTree)
    {
        WheelCollider* target = make();
        target->Reset();
        if (byTree != 0)
            ReadObjectWithTree(*target, tree, buffer);
        else
        {
            MemoryCacheReader cacher(buffer);
            BinaryReadTransfer read(0);
            read.GetCachedReader().InitRead(cacher, 0, buffer.size());
            target->Transfer(read);
            EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
            read.GetCachedReader().End();
        }
        EXPECT_FLOAT_EQ(target->GetCenter().z, 3.0f);
        EXPECT_FLOAT_EQ(target->GetRadius(), 0.7f);
        EXPECT_FLOAT_EQ(target->GetSuspensionSpring().targetPosition, 0.75f);
        EXPECT_FLOAT_EQ(target->GetSuspensionDistance(), 0.4f);
        EXPECT_FLOAT_EQ(target->GetForceAppPointDistance(), 0.1f);
        EXPECT_FLOAT_EQ(target->GetMass(), 30.0f);
        EXPECT_FLOAT_EQ(target->GetWheelDampingRate(), 0.5f);
        EXPECT_FLOAT_EQ(target->GetForwardFriction().m_AsymptoteValue, 0.4f);
        EXPECT_FLOAT_EQ(target->GetSidewaysFriction().m_Stiffness, 1.5f);
        EXPECT_FALSE(target->GetEnabled());
        DestroyObjectImmediate(target, true);
    }
    DestroyObjectImmediate(source, true);
}
} // namespace wheelcollidertests
