#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include "tests/platform/physkit/PhysKitTestSupport.h"
#include "platform/physkit/PhysKitVehicle.h"

namespace physkitvehicletests
{
using namespace physx;
typedef physkittestsupport::CountingAllocator VehicleAllocator;
typedef physkittestsupport::KeptErrors VehicleErrors;
typedef physkittestsupport::InlineDispatcher VehicleDispatcher;
const auto SolveAll = &physkittestsupport::SolveEveryPair;

// A simple tire: forces proportional to slip (bounded), times the load.
void LinearTire(const void*, float, float longSlip, float latSlip, float, float, float radius, float, float, float, float load,
                float, float, float& torque, float& longForce, float& latForce, float& align)
{
    longForce = std::max(-1.0f, std::min(1.0f, longSlip * 5.0f)) * load;
    latForce = -std::max(-1.0f, std::min(1.0f, latSlip * 5.0f)) * load;
    torque = -longForce * radius;
    align = 0.0f;
}

class PhysKitVehicleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        foundation = PxCreateFoundation(PX_PHYSICS_VERSION, allocator, errors);
        physics = PxCreatePhysics(PX_PHYSICS_VERSION, *foundation, PxTolerancesScale());
        ASSERT_TRUE(PxInitVehicleSDK(*physics));
        PxSceneDesc desc;
        desc.gravity = PxVec3(0.0f, -9.81f, 0.0f);
        desc.filterShader = SolveAll;
        desc.cpuDispatcher = &dispatcher;
        scene = physics->createScene(desc);
        material = physics->createMaterial(0.6f, 0.6f, 0.0f);
        // Ground: a large box whose top is y = 0.
        PxRigidStatic* ground = physics->createRigidStatic(PxTransform(PxVec3(0.0f, -1.0f, 0.0f)));
        ground->createShape(PxBoxGeometry(PxVec3(200.0f, 1.0f, 200.0f)), *material, PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
        scene->addActor(*ground);
        // A cart of 1000 kg: its body well above the ground, four wheels 0.5 below its centre.
        body = physics->createRigidDynamic(PxTransform(PxVec3(0.0f, 1.0f, 0.0f)));
        body->createShape(PxBoxGeometry(PxVec3(1.0f, 0.2f, 2.0f)), *material, PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
        body->setMassAndUpdateInertia(1000.0f);
        scene->addActor(*body);
        PxVehicleWheelsSimData* sim = PxVehicleWheelsSimData::allocate(4);
        PxVec3 offsets[4];
        for (PxU32 w = 0; w < 4; ++w)
            offsets[w] = PxVec3(w % 2 == 0 ? -0.8f : 0.8f, -0.5f, w < 2 ? 1.5f : -1.5f);
        float sprung[4];
        ASSERT_TRUE(PxVehicleComputeSprungMasses(4, offsets, PxVec3(), 1000.0f, 1, sprung));
        for (PxU32 w = 0; w < 4; ++w)
        {
            PxVehicleSuspensionData s;
            s.mSpringStrength = 35000.0f;
            s.mSpringDamperRate = 4500.0f;
            s.mMaxCompression = 0.15f;
            s.mMaxDroop = 0.15f;
            s.mSprungMass = sprung[w];
            sim->setSuspensionData(w, s);
            PxVehicleWheelData wd;
            wd.mRadius = 0.3f;
            wd.mMass = 20.0f;
            wd.mMOI = 0.5f * 20.0f * 0.09f;
            sim->setWheelData(w, wd);
            sim->setWheelCentreOffset(w, offsets[w]);
            sim->setSuspForceAppPointOffset(w, offsets[w] - PxVec3(0.0f, 0.3f, 0.0f));
            sim->setTireForceAppPointOffset(w, offsets[w] - PxVec3(0.0f, 0.3f, 0.0f));
            sim->setSuspTravelDirection(w, PxVec3(0.0f, -1.0f, 0.0f));
        }
        sim->setSubStepCount(5.0f, 5, 1);
        vehicle = PxVehicleNoDrive::allocate(4);
        vehicle->setup(physics, body, *sim);
        vehicle->setToRestState();
        sim->free();
        vehicle->setTireForceShaderFunction(&LinearTire);
        for (PxU32 w = 0; w < 4; ++w)
            vehicle->setTireForceShaderData(w, this);
        batch = PxCreateVehicleBatchQuery(*scene, 8, nullptr);
        results.wheelQueryResults = wheels;
        results.nbWheelQueryResults = 4;
    }
    void TearDown() override
    {
        batch->release();
        vehicle->free();
        physics->release();
        PxCloseVehicleSDK();
        foundation->release();
    }
    void Step(int count, float dt = 1.0f / 60.0f)
    {
        for (int i = 0; i < count; ++i)
        {
            PxVehicleSuspensionRaycasts(batch, 1, &vehicle);
            PxVehicleUpdates(dt, scene->getGravity(), pairs, 1, &vehicle, &results);
            physkittestsupport::StepScene(*scene, dt);
        }
    }

    VehicleAllocator allocator;
    VehicleErrors errors;
    VehicleDispatcher dispatcher;
    PxFoundation* foundation = nullptr;
    PxPhysics* physics = nullptr;
    PxScene* scene = nullptr;
    PxMaterial* material = nullptr;
    PxRigidDynamic* body = nullptr;
    PxVehicleNoDrive* vehicle = nullptr;
    PxBatchQuery* batch = nullptr;
    PxVehicleDrivableSurfaceToTireFrictionPairs pairs;
    PxWheelQueryResult wheels[4];
    PxVehicleWheelQueryResult results;
};

TEST(PhysKitVehicleSprungMasses, BalanceAboutTheCentreOfMass)
{
    // Symmetric: even shares. Front axle three times as far from the centre as the rear one: the
    // rear carries three quarters.
    const PxVec3 even[4] = {PxVec3(-1, 0, 1), PxVec3(1, 0, 1), PxVec3(-1, 0, -1), PxVec3(1, 0, -1)};
    const PxVec3 shifted[4] = {PxVec3(-1, 0, 1.5f), PxVec3(1, 0, 1.5f), PxVec3(-1, 0, -0.5f), PxVec3(1, 0, -0.5f)};
    float m[4];
    ASSERT_TRUE(PxVehicleComputeSprungMasses(4, even, PxVec3(), 1000.0f, 1, m));
    for (float v : m)
        EXPECT_NEAR(v, 250.0f, 1e-2f);
    ASSERT_TRUE(PxVehicleComputeSprungMasses(4, shifted, PxVec3(), 1000.0f, 1, m));
    EXPECT_NEAR(m[0] + m[1], 250.0f, 1e-2f);
    EXPECT_NEAR(m[2] + m[3], 750.0f, 1e-2f);
    // One wheel carries everything; no mass is refused.
    ASSERT_TRUE(PxVehicleComputeSprungMasses(1, even, PxVec3(), 80.0f, 1, m));
    EXPECT_NEAR(m[0], 80.0f, 1e-3f);
    EXPECT_FALSE(PxVehicleComputeSprungMasses(0, even, PxVec3(), 80.0f, 1, m));
}

TEST_F(PhysKitVehicleTest, ACartSettlesOnItsSuspensionAtTheRestPosition)
{
    Step(210);
    // At rest the springs carry the sprung masses with no compression: the centre sits the
    // wheel's drop (0.5) plus its radius (0.3) above the ground. A jitter of a few mm/s stays,
    // so the suspension is averaged over half a second.
    float jounce = 0.0f, load = 0.0f;
    for (int i = 0; i < 30; ++i)
    {
        Step(1);
        EXPECT_NEAR(body->getGlobalPose().p.y, 0.8f, 0.01f);
        for (const PxWheelQueryResult& w : wheels)
        {
            EXPECT_FALSE(w.isInAir);
            EXPECT_NE(w.tireContactShape, nullptr);
            EXPECT_EQ(w.tireSurfaceType, 0);
            jounce += w.suspJounce / 120.0f;
            load += w.suspSpringForce / 30.0f;
        }
    }
    EXPECT_NEAR(jounce, 0.0f, 0.01f);
    EXPECT_NEAR(load, 1000.0f * 9.81f, 300.0f);
    EXPECT_LT(body->getLinearVelocity().magnitude(), 0.05f);
}

TEST_F(PhysKitVehicleTest, DriveTorqueSpinsTheWheelsAndTheTiresPushTheCartForward)
{
    Step(120);
    for (PxU32 w = 0; w < 4; ++w)
        vehicle->setDriveTorque(w, 300.0f);
    Step(60);
    for (PxU32 w = 0; w < 4; ++w)
        EXPECT_GT(vehicle->getWheelRotationSpeed(w), 1.0f);
    const float forward = body->getLinearVelocity().z;
    EXPECT_GT(forward, 0.5f);
    // Rolling freely: the wheels turn with the ground speed.
    for (PxU32 w = 0; w < 4; ++w)
        vehicle->setDriveTorque(w, 0.0f);
    Step(30);
    EXPECT_NEAR(vehicle->getWheelRotationSpeed(0) * 0.3f, body->getLinearVelocity().z, 0.1f);
}

TEST_F(PhysKitVehicleTest, APushSidewaysIsStoppedByTireFriction)
{
    Step(120);
    body->setLinearVelocity(PxVec3(3.0f, 0.0f, 0.0f));
    Step(60);
    EXPECT_LT(std::fabs(body->getLinearVelocity().x), 0.3f);
    // Lifted off the ground, the wheels are in the air and give no force.
    body->setGlobalPose(PxTransform(PxVec3(0.0f, 5.0f, 0.0f)));
    body->setLinearVelocity(PxVec3());
    Step(1);
    for (const PxWheelQueryResult& w : wheels)
        EXPECT_TRUE(w.isInAir);
}
} // namespace physkitvehicletests
