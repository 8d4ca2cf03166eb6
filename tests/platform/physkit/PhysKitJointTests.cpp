#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>
#include "platform/physkit/PhysKitJoint.h"

namespace physkitjointtests
{
using namespace physx;

struct JointAllocator : PxAllocatorCallback
{
    long live = 0;
    void* allocate(size_t size, const char*, const char*, int) override
    {
        ++live;
        return std::aligned_alloc(16, (size + 15) & ~size_t(15));
    }
    void deallocate(void* ptr) override
    {
        if (ptr != nullptr)
            --live;
        std::free(ptr);
    }
};
struct JointErrors : PxErrorCallback
{
    std::vector<int> codes;
    void reportError(PxErrorCode::Enum code, const char*, const char*, int) override { codes.push_back(int(code)); }
};
struct JointDispatcher : PxCpuDispatcher
{
    void submitTask(PxBaseTask& task) override
    {
        task.run();
        task.release();
    }
    PxU32 getWorkerCount() const override { return 1; }
};
struct DoneTask : PxLightCpuTask
{
    void run() override {}
    void release() override {}
    const char* getName() const override { return "Done"; }
};
PxFilterFlags SolveShader(PxFilterObjectAttributes, PxFilterData, PxFilterObjectAttributes, PxFilterData,
                          PxPairFlags& flags, const void*, PxU32)
{
    flags = PxPairFlag::eSOLVE_CONTACT | PxPairFlag::eDETECT_DISCRETE_CONTACT;
    return PxFilterFlag::eDEFAULT;
}
struct Breaks : PxSimulationEventCallback
{
    std::vector<void*> broken;
    void onConstraintBreak(PxConstraintInfo* constraints, PxU32 count) override
    {
        for (PxU32 i = 0; i < count; ++i)
            broken.push_back(constraints[i].externalReference);
    }
    void onWake(PxRigidActor**, PxU32) override {}
    void onSleep(PxRigidActor**, PxU32) override {}
    void onContact(const PxContactPairHeader&, const PxContactPair*, PxU32) override {}
    void onTrigger(PxTriggerPair*, PxU32) override {}
};

class PhysKitJointTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        foundation = PxCreateFoundation(PX_PHYSICS_VERSION, allocator, errors);
        physics = PxCreatePhysics(PX_PHYSICS_VERSION, *foundation, PxTolerancesScale());
        PxSceneDesc desc;
        desc.gravity = PxVec3(0.0f, -9.81f, 0.0f);
        desc.filterShader = SolveShader;
        desc.cpuDispatcher = &dispatcher;
        desc.simulationEventCallback = &breaks;
        scene = physics->createScene(desc);
        material = physics->createMaterial(0.6f, 0.6f, 0.0f);
    }
    void TearDown() override
    {
        physics->release(); // joints, scenes, actors and materials it made
        foundation->release();
        EXPECT_EQ(allocator.live, 0) << "kit memory left behind";
    }
    PxRigidDynamic* Box(const PxVec3& at, float mass = 1.0f)
    {
        PxRigidDynamic* box = physics->createRigidDynamic(PxTransform(at));
        box->createShape(PxBoxGeometry(PxVec3(0.1f, 0.1f, 0.1f)), *material,
                         PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
        box->setMassAndUpdateInertia(mass);
        scene->addActor(*box);
        return box;
    }
    void Step(int count = 1, float dt = 0.02f)
    {
        for (int i = 0; i < count; ++i)
        {
            DoneTask done;
            done.setContinuationOnly(nullptr);
            done.setTaskManager(scene->getTaskManager());
            done.setReference(1);
            scene->simulate(dt, &done);
            scene->fetchResults(true);
        }
    }

    JointAllocator allocator;
    JointErrors errors;
    JointDispatcher dispatcher;
    Breaks breaks;
    PxFoundation* foundation = nullptr;
    PxPhysics* physics = nullptr;
    PxScene* scene = nullptr;
    PxMaterial* material = nullptr;
};

TEST_F(PhysKitJointTest, FixedJointHoldsTwoBodiesApartUnderGravity)
{
    PxRigidDynamic* a = Box(PxVec3(0.0f, 5.0f, 0.0f));
    PxRigidDynamic* b = Box(PxVec3(1.0f, 5.0f, 0.0f));
    // A holds still on the world; B hangs from A one unit to the side.
    PxFixedJointCreate(*physics, nullptr, PxTransform(PxVec3(0.0f, 5.0f, 0.0f)), a, PxTransform());
    PxFixedJoint* joint = PxFixedJointCreate(*physics, a, PxTransform(PxVec3(0.5f, 0, 0)), b, PxTransform(PxVec3(-0.5f, 0, 0)));
    ASSERT_NE(joint, nullptr);
    EXPECT_STREQ(joint->getConcreteTypeName(), "PxFixedJoint");
    Step(100);
    const PxVec3 pa = a->getGlobalPose().p, pb = b->getGlobalPose().p;
    EXPECT_NEAR((pb - pa).magnitude(), 1.0f, 0.02f);
    EXPECT_NEAR(pa.y, 5.0f, 0.05f);
    EXPECT_NEAR(pb.y, 5.0f, 0.1f);
}

TEST_F(PhysKitJointTest, RevoluteLimitsKeepAPendulumInsideAndTheMotorTurnsIt)
{
    // A pendulum arm of length 1 hanging from a world pivot at (0, 5, 0), turning about z.
    const float h = std::sqrt(0.5f);
    const PxQuat xToZ(0.0f, -h, 0.0f, h); // the joint's x axis onto world z
    PxRigidDynamic* bob = Box(PxVec3(1.0f, 5.0f, 0.0f)); // starts horizontal
    PxRevoluteJoint* hinge = PxRevoluteJointCreate(*physics, nullptr, PxTransform(PxVec3(0, 5, 0), xToZ), bob,
                                                   PxTransform(PxVec3(-1, 0, 0), xToZ));
    ASSERT_NE(hinge, nullptr);
    hinge->setLimit(PxJointAngularLimitPair(-0.5f, 0.0f));
    hinge->setRevoluteJointFlag(PxRevoluteJointFlag::eLIMIT_ENABLED, true);
    float lowest = 0.0f, highest = -10.0f;
    for (int i = 0; i < 150; ++i)
    {
        Step();
        const float angle = hinge->getAngle();
        lowest = std::min(lowest, angle);
        highest = std::max(highest, angle);
    }
    // Gravity swings it down (negative about z) until the lower limit holds it.
    EXPECT_NEAR(hinge->getAngle(), -0.5f, 0.05f);
    EXPECT_GT(lowest, -0.5f - 0.08f);
    EXPECT_LT(highest, 0.03f);
    EXPECT_NEAR((bob->getGlobalPose().p - PxVec3(0, 5, 0)).magnitude(), 1.0f, 0.02f);

    // Without the limit and with a strong motor it turns at the drive's speed.
    hinge->setRevoluteJointFlags(PxRevoluteJointFlag::eDRIVE_ENABLED);
    hinge->setDriveVelocity(2.0f);
    hinge->setDriveForceLimit(1000.0f);
    scene->setGravity(PxVec3(0, 0, 0));
    Step(20);
    EXPECT_NEAR(hinge->getVelocity(), 2.0f, 0.1f);
}

TEST_F(PhysKitJointTest, DistanceJointKeepsItsRangeAndD6ChecksItsAxes)
{
    PxRigidDynamic* bob = Box(PxVec3(0.0f, 2.0f, 0.0f));
    PxDistanceJoint* rope = PxDistanceJointCreate(*physics, nullptr, PxTransform(PxVec3(0, 5, 0)), bob, PxTransform());
    rope->setMaxDistance(2.0f);
    rope->setTolerance(0.0f);
    Step(100);
    EXPECT_NEAR(rope->getDistance(), 2.0f, 0.03f);
    EXPECT_NEAR(bob->getGlobalPose().p.y, 3.0f, 0.03f);
    rope->setDistanceJointFlags(PxDistanceJointFlag::eMIN_DISTANCE_ENABLED);
    rope->setMinDistance(1.0f);
    Step(100); // only a minimum: it falls away freely
    EXPECT_LT(bob->getGlobalPose().p.y, 0.0f);

    PxD6Joint* d6 = PxD6JointCreate(*physics, nullptr, PxTransform(), Box(PxVec3(3, 0, 0)), PxTransform());
    errors.codes.clear();
    d6->setMotion(PxD6Axis::Enum(7), PxD6Motion::eFREE);
    d6->setMotion(PxD6Axis::eTWIST, PxD6Motion::Enum(9));
    EXPECT_EQ(errors.codes, (std::vector<int>{int(PxErrorCode::eINVALID_PARAMETER), int(PxErrorCode::eINVALID_PARAMETER)}));
    EXPECT_EQ(d6->getMotion(PxD6Axis::eTWIST), PxD6Motion::eLOCKED);
}

TEST_F(PhysKitJointTest, BreakForceBreaksAndReportsTheJointOnce)
{
    PxRigidDynamic* a = Box(PxVec3(0.0f, 5.0f, 0.0f));
    scene->setGravity(PxVec3(0, 0, 0));
    PxFixedJoint* strong = PxFixedJointCreate(*physics, nullptr, PxTransform(PxVec3(0, 5, 0)), a, PxTransform());
    strong->setBreakForce(10.0f, 3.4028235e38f);
    int tag = 7;
    strong->userData = &tag;
    a->addForce(PxVec3(5.0f, 0, 0));
    Step();
    EXPECT_TRUE(breaks.broken.empty()); // 5 N holds
    PxVec3 force, torque;
    strong->getConstraintForce(force, torque);
    EXPECT_NEAR(force.magnitude(), 5.0f, 0.5f);
    for (int i = 0; i < 3; ++i)
    {
        a->addForce(PxVec3(20.0f, 0, 0));
        Step();
    }
    ASSERT_EQ(breaks.broken.size(), 1u);
    EXPECT_EQ(breaks.broken[0], &tag);
    EXPECT_NE(strong->getConstraintFlags() & PxConstraintFlag::eBROKEN, 0u);
    EXPECT_GT(a->getGlobalPose().p.x, 0.01f); // free after the break

    // A released actor leaves its joints without a body to act on.
    PxRigidDynamic* c = Box(PxVec3(0.0f, 8.0f, 0.0f));
    PxFixedJoint* held = PxFixedJointCreate(*physics, nullptr, PxTransform(PxVec3(0, 8, 0)), c, PxTransform());
    Step();
    c->release();
    PxRigidActor *a0 = nullptr, *a1 = nullptr;
    held->getActors(a0, a1);
    EXPECT_EQ(a1, nullptr);
    Step();
}
} // namespace physkitjointtests
