#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "platform/physkit/PhysKit.h"

namespace physkittests
{
using namespace physx;

struct CountingAllocator : PxAllocatorCallback
{
    std::atomic<long> live{0};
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

struct RecordingErrors : PxErrorCallback
{
    std::mutex lock;
    std::vector<int> codes;
    void reportError(PxErrorCode::Enum code, const char*, const char*, int) override
    {
        std::lock_guard<std::mutex> guard(lock);
        codes.push_back(int(code));
    }
};

// Runs tasks on one worker thread of its own, as a job system's worker would.
struct ThreadDispatcher : PxCpuDispatcher
{
    std::atomic<int> submitted{0};
    std::mutex lock;
    std::condition_variable wake;
    std::vector<PxBaseTask*> queue;
    bool quit = false;
    std::thread worker;
    ThreadDispatcher()
        : worker([this] {
              std::unique_lock<std::mutex> guard(lock);
              for (;;)
              {
                  wake.wait(guard, [this] { return quit || !queue.empty(); });
                  if (queue.empty())
                      return;
                  PxBaseTask* task = queue.front();
                  queue.erase(queue.begin());
                  guard.unlock();
                  task->run();
                  task->release();
                  guard.lock();
              }
          })
    {
    }
    void submitTask(PxBaseTask& task) override
    {
        ++submitted;
        {
            std::lock_guard<std::mutex> guard(lock);
            queue.push_back(&task);
        }
        wake.notify_one();
    }
    PxU32 getWorkerCount() const override { return 1; }
    void Join() {}
    ~ThreadDispatcher() override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            quit = true;
        }
        wake.notify_one();
        worker.join();
    }
};

// Marks itself done as the last thing the worker does with it, so the waiter may drop it.
struct DoneTask : PxLightCpuTask
{
    std::atomic<int> done{0};
    void run() override {}
    void release() override { done.store(1); }
    const char* getName() const override { return "Done"; }
};

struct Reports : PxSimulationEventCallback
{
    struct Contact
    {
        PxShape* a;
        PxShape* b;
        int events;
        int points;
    };
    std::vector<Contact> contacts;
    std::vector<PxTriggerPair> triggers;
    void onConstraintBreak(PxConstraintInfo*, PxU32) override {}
    void onWake(PxRigidActor**, PxU32) override {}
    void onSleep(PxRigidActor**, PxU32) override {}
    void onContact(const PxContactPairHeader&, const PxContactPair* pairs, PxU32 n) override
    {
        for (PxU32 i = 0; i < n; ++i)
            contacts.push_back(Contact{pairs[i].shapes[0], pairs[i].shapes[1], pairs[i].events, pairs[i].contactCount});
    }
    void onTrigger(PxTriggerPair* pairs, PxU32 n) override
    {
        for (PxU32 i = 0; i < n; ++i)
            triggers.push_back(pairs[i]);
    }
};

// Word 0's low byte is a group; groups 1 and 2 never meet. Triggers report touches, other pairs
// ask for every contact event with points.
PxFilterFlags GroupShader(PxFilterObjectAttributes a0, PxFilterData d0, PxFilterObjectAttributes a1, PxFilterData d1,
                          PxPairFlags& flags, const void*, PxU32)
{
    const PxU32 g0 = d0.word0 & 0xFF, g1 = d1.word0 & 0xFF;
    if ((g0 == 1 && g1 == 2) || (g0 == 2 && g1 == 1))
        return PxFilterFlag::eSUPPRESS;
    if (((a0 | a1) & PxFilterObjectFlag::eTRIGGER) != 0)
        flags = PxPairFlag::eNOTIFY_TOUCH_FOUND | PxPairFlag::eNOTIFY_TOUCH_LOST | PxPairFlag::eDETECT_DISCRETE_CONTACT;
    else
        flags = PxPairFlag::eSOLVE_CONTACT | PxPairFlag::eDETECT_DISCRETE_CONTACT | PxPairFlag::eNOTIFY_TOUCH_FOUND |
                PxPairFlag::eNOTIFY_TOUCH_PERSISTS | PxPairFlag::eNOTIFY_TOUCH_LOST | PxPairFlag::eNOTIFY_CONTACT_POINTS;
    return PxFilterFlag::eDEFAULT;
}

class PhysKitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        foundation = PxCreateFoundation(PX_PHYSICS_VERSION, allocator, errors);
        ASSERT_NE(foundation, nullptr);
        physics = PxCreatePhysics(PX_PHYSICS_VERSION, *foundation, PxTolerancesScale());
        ASSERT_NE(physics, nullptr);
        PxSceneDesc desc;
        desc.gravity = PxVec3(0.0f, -9.81f, 0.0f);
        desc.filterShader = GroupShader;
        desc.cpuDispatcher = &dispatcher;
        desc.simulationEventCallback = &reports;
        scene = physics->createScene(desc);
        ASSERT_NE(scene, nullptr);
        material = physics->createMaterial(0.6f, 0.6f, 0.0f);
    }
    void TearDown() override
    {
        dispatcher.Join();
        for (PxRigidActor* a : actors)
            a->release();
        scene->release();
        material->release();
        physics->release();
        foundation->release();
        EXPECT_EQ(allocator.live.load(), 0) << "kit memory left behind";
    }
    PxRigidStatic* Ground(float top = 0.0f)
    {
        PxRigidStatic* ground = physics->createRigidStatic(PxTransform(PxVec3(0.0f, top - 0.5f, 0.0f)));
        ground->createShape(PxBoxGeometry(PxVec3(50.0f, 0.5f, 50.0f)), *material,
                            PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
        scene->addActor(*ground);
        actors.push_back(ground);
        return ground;
    }
    PxRigidDynamic* Box(const PxVec3& at, float half = 0.5f)
    {
        PxRigidDynamic* box = physics->createRigidDynamic(PxTransform(at));
        box->createShape(PxBoxGeometry(PxVec3(half, half, half)), *material,
                         PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
        box->setMassAndUpdateInertia(1.0f);
        scene->addActor(*box);
        actors.push_back(box);
        return box;
    }
    // One step the way the engine runs it: the completion task waits for the step task.
    void Step(float dt = 0.02f)
    {
        DoneTask done;
        done.setContinuationOnly(nullptr);
        done.setTaskManager(scene->getTaskManager());
        done.setReference(1);
        scene->simulate(dt, &done);
        done.removeReference();
        while (done.done.load() == 0)
            std::this_thread::yield();
        scene->fetchResults(true);
        dispatcher.Join();
    }

    CountingAllocator allocator;
    RecordingErrors errors;
    ThreadDispatcher dispatcher;
    Reports reports;
    PxFoundation* foundation = nullptr;
    PxPhysics* physics = nullptr;
    PxScene* scene = nullptr;
    PxMaterial* material = nullptr;
    std::vector<PxRigidActor*> actors;
};

TEST_F(PhysKitTest, BoxDroppedFiveUnitsLandsAfterFreeFallTimeAndRests)
{
    Ground();
    PxRigidDynamic* box = Box(PxVec3(0.0f, 5.5f, 0.0f));
    const float expected = std::sqrt(2.0f * 5.0f / 9.81f); // about 1.01 s
    float landed = -1.0f;
    for (int i = 1; i <= 250; ++i)
    {
        Step();
        if (landed < 0.0f && box->getGlobalPose().p.y < 0.56f)
            landed = 0.02f * float(i);
    }
    EXPECT_NEAR(landed, expected, 0.06f);
    EXPECT_NEAR(box->getGlobalPose().p.y, 0.5f, 0.03f);
    EXPECT_LT(box->getLinearVelocity().magnitude(), 0.05f);
    EXPECT_TRUE(box->isSleeping());
    EXPECT_GE(dispatcher.submitted.load(), 500) << "each step and its completion go through the dispatcher";
}

TEST_F(PhysKitTest, TenBoxStackStaysUp)
{
    Ground();
    std::vector<PxRigidDynamic*> stack;
    for (int i = 0; i < 10; ++i)
        stack.push_back(Box(PxVec3(0.0f, 0.5f + 1.0f * float(i), 0.0f)));
    for (int i = 0; i < 300; ++i)
        Step();
    for (int i = 0; i < 10; ++i)
    {
        const PxVec3 p = stack[size_t(i)]->getGlobalPose().p;
        EXPECT_NEAR(p.y, 0.5f + float(i), 0.08f) << "box " << i;
        EXPECT_NEAR(p.x, 0.0f, 0.05f) << "box " << i;
        EXPECT_NEAR(p.z, 0.0f, 0.05f) << "box " << i;
    }
}

// A body's solver iterations reach the solver: a heavy box resting on a light one sinks into it
// with the default count and less with many (the step uses the most an awake body asks for, at
// least Bullet's ten).
TEST_F(PhysKitTest, SolverIterationsOfABodyReachTheSolver)
{
    auto sink = [this](PxU32 iterations) {
        Ground();
        PxRigidDynamic* light = Box(PxVec3(0.0f, 0.5f, 0.0f));
        PxRigidDynamic* heavy = Box(PxVec3(0.0f, 1.5f, 0.0f));
        heavy->setMassAndUpdateInertia(200.0f);
        for (PxRigidDynamic* b : {light, heavy})
            b->setSolverIterationCounts(iterations, 1);
        for (int i = 0; i < 40; ++i)
            Step();
        const float gap = heavy->getGlobalPose().p.y - light->getGlobalPose().p.y;
        for (PxRigidActor* a : actors)
        {
            scene->removeActor(*a);
            a->release();
        }
        actors.clear();
        return 1.0f - gap; // how far the heavy box is inside the light one
    };
    const float few = sink(4);
    const float many = sink(100);
    EXPECT_GT(few, many + 0.01f) << "four iterations " << few << ", a hundred " << many;
}

// A box at rest on a 30-degree slope (gravity tilted over flat ground) is held by static
// friction 1.0 although sliding friction is 0.1; with static friction 0.1 it slides off.
TEST_F(PhysKitTest, StaticFrictionHoldsABodyAtRestAndSlidingFrictionActsOnceItMoves)
{
    const float g = 9.81f;
    scene->setGravity(PxVec3(g * 0.5f, -g * std::sqrt(0.75f), 0.0f));
    material->setStaticFriction(1.0f);
    material->setDynamicFriction(0.1f);
    Ground();
    PxRigidDynamic* box = Box(PxVec3(0.0f, 0.5f, 0.0f));
    for (int i = 0; i < 50; ++i)
        Step();
    EXPECT_LT(std::fabs(box->getGlobalPose().p.x), 0.02f) << "static friction did not hold the box";
    // Pushed down the slope it slides against the sliding coefficient: it keeps speeding up.
    box->setLinearVelocity(PxVec3(1.0f, 0.0f, 0.0f));
    for (int i = 0; i < 25; ++i)
        Step();
    EXPECT_GT(box->getLinearVelocity().x, 2.0f) << "a moving box was held by static friction";
    material->setStaticFriction(0.1f);
    PxRigidDynamic* other = Box(PxVec3(0.0f, 0.5f, 10.0f));
    for (int i = 0; i < 50; ++i)
        Step();
    EXPECT_GT(other->getGlobalPose().p.x, 0.5f);
}

// A box sunk 0.3 into the ground is pushed out at no more than its maximum depenetration
// velocity; one without a limit comes out much faster.
TEST_F(PhysKitTest, MaxDepenetrationVelocityLimitsThePushOut)
{
    scene->setGravity(PxVec3(0.0f, 0.0f, 0.0f));
    Ground();
    PxRigidDynamic* limited = Box(PxVec3(0.0f, 0.2f, 0.0f));
    PxRigidDynamic* free = Box(PxVec3(5.0f, 0.2f, 0.0f));
    limited->setMaxDepenetrationVelocity(1.0f);
    Step();
    Step();
    EXPECT_LT(limited->getGlobalPose().p.y - 0.2f, 2.0f * 1.0f * 0.02f + 0.005f);
    EXPECT_GT(limited->getGlobalPose().p.y - 0.2f, 0.0f);
    EXPECT_GT(free->getGlobalPose().p.y - 0.2f, 0.1f);
}

// A small fast ball with continuous collision stops at a thin wall only in a scene that allows
// continuous collision; elsewhere its flag does nothing and it passes through.
TEST_F(PhysKitTest, ContinuousCollisionActsOnlyInASceneWithTheFlag)
{
    auto fire = [this](PxU32 sceneFlags) {
        PxSceneDesc desc;
        desc.gravity = PxVec3(0.0f, 0.0f, 0.0f);
        desc.filterShader = GroupShader;
        desc.cpuDispatcher = &dispatcher;
        desc.flags = sceneFlags;
        PxScene* own = physics->createScene(desc);
        EXPECT_EQ(own->getFlags(), sceneFlags);
        PxRigidStatic* wall = physics->createRigidStatic(PxTransform(PxVec3(5.0f, 0.0f, 0.0f)));
        wall->createShape(PxBoxGeometry(PxVec3(0.025f, 2.0f, 2.0f)), *material, PxShapeFlag::eSIMULATION_SHAPE);
        own->addActor(*wall);
        PxRigidDynamic* ball = physics->createRigidDynamic(PxTransform(PxVec3(0.0f, 0.0f, 0.0f)));
        ball->createShape(PxSphereGeometry(0.1f), *material, PxShapeFlag::eSIMULATION_SHAPE);
        ball->setMassAndUpdateInertia(1.0f);
        ball->setRigidBodyFlag(PxRigidBodyFlag::eENABLE_CCD, true);
        own->addActor(*ball);
        ball->setLinearVelocity(PxVec3(100.0f, 0.0f, 0.0f));
        std::swap(scene, own);
        for (int i = 0; i < 10; ++i)
            Step();
        std::swap(scene, own);
        const float x = ball->getGlobalPose().p.x;
        ball->release();
        wall->release();
        own->release();
        return x;
    };
    EXPECT_GT(fire(0), 5.0f) << "without the scene flag the ball passes the wall";
    EXPECT_LT(fire(PxSceneFlag::eENABLE_CCD | PxSceneFlag::eENABLE_PCM), 5.0f) << "the ball went through the wall";
}

TEST_F(PhysKitTest, TriggerAndSolidChildrenOfOneBodyFilterApart)
{
    PxRigidStatic* ground = Ground();
    PxShape* groundShape = nullptr;
    ground->getShapes(&groundShape, 1);
    PxRigidDynamic* body = physics->createRigidDynamic(PxTransform(PxVec3(0.0f, 2.0f, 0.0f)));
    PxShape* solid = body->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), *material, PxShapeFlag::eSIMULATION_SHAPE);
    PxShape* trigger = body->createShape(PxSphereGeometry(1.5f), *material, PxShapeFlag::eTRIGGER_SHAPE);
    trigger->setLocalPose(PxTransform(PxVec3(0.0f, -1.0f, 0.0f)));
    body->setMassAndUpdateInertia(1.0f);
    scene->addActor(*body);
    actors.push_back(body);
    // The trigger reaches the ground from the first step; the solid box lands later.
    Step();
    ASSERT_EQ(reports.triggers.size(), 1u);
    EXPECT_EQ(reports.triggers[0].triggerShape, trigger);
    EXPECT_EQ(reports.triggers[0].otherShape, groundShape);
    EXPECT_EQ(reports.triggers[0].status, PxPairFlag::eNOTIFY_TOUCH_FOUND);
    EXPECT_TRUE(reports.contacts.empty());
    for (int i = 0; i < 100; ++i)
        Step();
    // The trigger never pushes the body: it rests on its solid box.
    EXPECT_NEAR(body->getGlobalPose().p.y, 0.5f, 0.03f);
    bool solidFound = false;
    for (const Reports::Contact& c : reports.contacts)
    {
        EXPECT_TRUE(c.a != trigger && c.b != trigger) << "a trigger never reports as a contact";
        if ((c.a == solid || c.b == solid) && (c.events & PxPairFlag::eNOTIFY_TOUCH_FOUND) != 0)
        {
            solidFound = true;
            EXPECT_GT(c.points, 0);
        }
    }
    EXPECT_TRUE(solidFound);
    EXPECT_EQ(reports.triggers.size(), 1u) << "no second enter while the trigger stays inside";

    // A solid child in group 2 falls through group 1's ground; its trigger sibling still reports.
    PxFilterData passThrough(2, 0, 0, 0);
    ground->getShapes(&groundShape, 1);
    groundShape->setSimulationFilterData(PxFilterData(1, 0, 0, 0));
    solid->setSimulationFilterData(passThrough);
    body->wakeUp();
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_LT(body->getGlobalPose().p.y, 0.0f);
    bool lost = false;
    for (const Reports::Contact& c : reports.contacts)
        lost = lost || (c.events & PxPairFlag::eNOTIFY_TOUCH_LOST) != 0;
    EXPECT_TRUE(lost);
}

TEST_F(PhysKitTest, CombineModesPickTheHigherRule)
{
    // A box sliding on a ground: friction decides how far it goes.
    auto slide = [this](float groundFriction, PxCombineMode::Enum groundMode, float boxFriction, PxCombineMode::Enum boxMode) {
        PxMaterial* gm = physics->createMaterial(groundFriction, groundFriction, 0.0f);
        gm->setFrictionCombineMode(groundMode);
        PxMaterial* bm = physics->createMaterial(boxFriction, boxFriction, 0.0f);
        bm->setFrictionCombineMode(boxMode);
        PxRigidStatic* ground = physics->createRigidStatic(PxTransform(PxVec3(0.0f, -0.5f, 0.0f)));
        ground->createShape(PxBoxGeometry(PxVec3(100.0f, 0.5f, 100.0f)), *gm, PxShapeFlag::eSIMULATION_SHAPE);
        scene->addActor(*ground);
        PxRigidDynamic* box = physics->createRigidDynamic(PxTransform(PxVec3(0.0f, 0.5f, 0.0f)));
        box->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), *bm, PxShapeFlag::eSIMULATION_SHAPE);
        box->setMassAndUpdateInertia(1.0f);
        scene->addActor(*box);
        for (int i = 0; i < 5; ++i)
            Step();
        box->setLinearVelocity(PxVec3(4.0f, 0.0f, 0.0f));
        for (int i = 0; i < 150; ++i)
            Step();
        const float distance = box->getGlobalPose().p.x;
        box->release();
        ground->release();
        gm->release();
        bm->release();
        return distance;
    };
    // Sliding distance v^2 / (2 mu g): mu 0.1 goes about 8.2, mu 0.5 about 1.6.
    const float average = slide(0.1f, PxCombineMode::eAVERAGE, 0.1f, PxCombineMode::eAVERAGE);
    const float minimum = slide(0.1f, PxCombineMode::eMIN, 0.9f, PxCombineMode::eAVERAGE);
    const float maximum = slide(0.1f, PxCombineMode::eAVERAGE, 0.5f, PxCombineMode::eMAX);
    const float multiply = slide(0.25f, PxCombineMode::eMULTIPLY, 0.4f, PxCombineMode::eMIN);
    EXPECT_NEAR(average, 8.15f, 1.0f);
    EXPECT_NEAR(minimum, 8.15f, 1.0f);
    EXPECT_NEAR(maximum, 1.63f, 0.4f);
    EXPECT_NEAR(multiply, 8.15f, 1.0f);
}

TEST_F(PhysKitTest, ArgumentChecksReportInvalidParameterAndOperation)
{
    PxRigidDynamic* box = Box(PxVec3(0.0f, 3.0f, 0.0f));
    const float nan = std::nanf("");
    box->setGlobalPose(PxTransform(PxVec3(nan, 0.0f, 0.0f)));
    EXPECT_FLOAT_EQ(box->getGlobalPose().p.y, 3.0f) << "a non-finite pose is refused";
    material->setFrictionCombineMode(PxCombineMode::Enum(7));
    EXPECT_EQ(material->getFrictionCombineMode(), PxCombineMode::eMAX) << "clamped into 0..3";
    box->setKinematicTarget(PxTransform(PxVec3(0.0f, 1.0f, 0.0f))); // not kinematic
    ASSERT_EQ(errors.codes.size(), 3u);
    EXPECT_EQ(errors.codes[0], PxErrorCode::eINVALID_PARAMETER);
    EXPECT_EQ(errors.codes[1], PxErrorCode::eINVALID_PARAMETER);
    EXPECT_EQ(errors.codes[2], PxErrorCode::eINVALID_OPERATION);
    foundation->setErrorLevel(~PxU32(PxErrorCode::eINVALID_OPERATION));
    box->setKinematicTarget(PxTransform(PxVec3(0.0f, 1.0f, 0.0f)));
    EXPECT_EQ(errors.codes.size(), 3u) << "codes outside the error level are not reported";
}

TEST_F(PhysKitTest, KinematicTargetMovesBodyAndPushesDynamicOne)
{
    Ground();
    PxRigidDynamic* pusher = Box(PxVec3(-2.0f, 0.5f, 0.0f));
    pusher->setRigidBodyFlag(PxRigidBodyFlag::eKINEMATIC, true);
    PxRigidDynamic* box = Box(PxVec3(0.0f, 0.5f, 0.0f));
    for (int i = 0; i < 5; ++i)
        Step();
    for (int i = 1; i <= 100; ++i)
    {
        pusher->setKinematicTarget(PxTransform(PxVec3(-2.0f + 0.02f * float(i), 0.5f, 0.0f)));
        Step();
    }
    EXPECT_NEAR(pusher->getGlobalPose().p.x, 0.0f, 1e-4f);
    EXPECT_NEAR(pusher->getGlobalPose().p.y, 0.5f, 1e-4f) << "gravity does not move a kinematic body";
    EXPECT_GT(box->getGlobalPose().p.x, 0.9f) << "the dynamic box was pushed ahead";
}

// A kinematic body moved into a static trigger is reported entering it, and leaving it when it
// moves out; its touch of the static ground is no contact (both are driven, nothing solves).
TEST_F(PhysKitTest, KinematicBodiesMeetStaticTriggers)
{
    Ground();
    PxRigidStatic* zone = physics->createRigidStatic(PxTransform(PxVec3(3.0f, 1.0f, 0.0f)));
    PxShape* zoneShape = zone->createShape(PxBoxGeometry(PxVec3(1.0f, 1.0f, 1.0f)), *material, PxShapeFlag::eTRIGGER_SHAPE);
    scene->addActor(*zone);
    actors.push_back(zone);
    PxRigidDynamic* mover = Box(PxVec3(0.0f, 1.0f, 0.0f), 0.25f);
    mover->setRigidBodyFlag(PxRigidBodyFlag::eKINEMATIC, true);
    PxShape* moverShape = nullptr;
    mover->getShapes(&moverShape, 1);
    Step();
    EXPECT_TRUE(reports.triggers.empty());
    for (int i = 1; i <= 150 && reports.triggers.empty(); ++i)
    {
        mover->setKinematicTarget(PxTransform(PxVec3(0.02f * float(i), 1.0f, 0.0f)));
        Step();
    }
    ASSERT_EQ(reports.triggers.size(), 1u) << "the kinematic body never entered the static trigger";
    EXPECT_EQ(reports.triggers[0].triggerShape, zoneShape);
    EXPECT_EQ(reports.triggers[0].otherShape, moverShape);
    EXPECT_EQ(reports.triggers[0].status, PxPairFlag::eNOTIFY_TOUCH_FOUND);
    EXPECT_GT(mover->getGlobalPose().p.x, 1.5f);
    EXPECT_LT(mover->getGlobalPose().p.x, 2.0f);
    mover->setKinematicTarget(PxTransform(PxVec3(8.0f, 1.0f, 0.0f)));
    Step();
    Step();
    ASSERT_EQ(reports.triggers.size(), 2u);
    EXPECT_EQ(reports.triggers[1].status, PxPairFlag::eNOTIFY_TOUCH_LOST);
}

TEST_F(PhysKitTest, CentreOfMassAndInertiaComeFromSimulationShapesOnly)
{
    PxRigidDynamic* body = physics->createRigidDynamic(PxTransform(PxVec3(0.0f, 0.0f, 0.0f)));
    PxShape* a = body->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), *material, PxShapeFlag::eSIMULATION_SHAPE);
    PxShape* b = body->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), *material, PxShapeFlag::eSIMULATION_SHAPE);
    PxShape* t = body->createShape(PxSphereGeometry(3.0f), *material, PxShapeFlag::eTRIGGER_SHAPE);
    a->setLocalPose(PxTransform(PxVec3(-1.0f, 0.0f, 0.0f)));
    b->setLocalPose(PxTransform(PxVec3(1.0f, 0.0f, 0.0f)));
    t->setLocalPose(PxTransform(PxVec3(0.0f, 5.0f, 0.0f)));
    ASSERT_TRUE(body->setMassAndUpdateInertia(2.0f));
    actors.push_back(body);
    EXPECT_FLOAT_EQ(body->getMass(), 2.0f);
    const PxTransform c = body->getCMassLocalPose();
    EXPECT_NEAR(c.p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(c.p.y, 0.0f, 1e-5f);
    // Two unit cubes of mass 1 at x = +-1: Ixx = 2 / 6, Iyy = Izz = 2 / 6 + 2 x 1.
    const PxVec3 i = body->getMassSpaceInertiaTensor();
    std::vector<float> sorted{i.x, i.y, i.z};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NEAR(sorted[0], 1.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(sorted[1], 7.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(sorted[2], 7.0f / 3.0f, 1e-4f);
}

TEST_F(PhysKitTest, DetachedShapeReportsLostAndPoseRoundTrips)
{
    Ground();
    PxRigidDynamic* box = Box(PxVec3(0.0f, 0.5f, 0.0f));
    for (int i = 0; i < 3; ++i)
        Step();
    ASSERT_FALSE(reports.contacts.empty());
    reports.contacts.clear();
    PxShape* shape = nullptr;
    box->getShapes(&shape, 1);
    box->detachShape(*shape);
    EXPECT_EQ(box->getNbShapes(), 0u);
    Step();
    ASSERT_EQ(reports.contacts.size(), 1u);
    EXPECT_EQ(reports.contacts[0].events, PxPairFlag::eNOTIFY_TOUCH_LOST);
    const PxTransform pose(PxVec3(1.0f, 2.0f, 3.0f), PxQuat(0.0f, 0.70710677f, 0.0f, 0.70710677f));
    box->setGlobalPose(pose);
    EXPECT_NEAR(box->getGlobalPose().q.y, pose.q.y, 1e-6f);
    EXPECT_NEAR(box->getGlobalPose().p.z, 3.0f, 1e-6f);
}
TEST_F(PhysKitTest, PhysicsReleaseFreesWhatIsLeft)
{
    // Neither is released here: the physics object's release frees them, and the fixture finds
    // no kit memory left behind.
    PxRigidDynamic* leftover = physics->createRigidDynamic(PxTransform(PxVec3(0.0f, 1.0f, 0.0f)));
    leftover->createShape(PxSphereGeometry(0.5f), *material, PxShapeFlag::eSIMULATION_SHAPE);
    scene->addActor(*leftover);
    physics->createMaterial(0.1f, 0.1f, 0.1f);
    PxRigidStatic* outside = physics->createRigidStatic(PxTransform());
    outside->createShape(PxBoxGeometry(PxVec3(1.0f, 1.0f, 1.0f)), *material, PxShapeFlag::eSIMULATION_SHAPE);
    Step();
    EXPECT_EQ(physics->getNbShapes(), 2u);
}
} // namespace physkittests

namespace physkittests
{
struct ByteStream : PxOutputStream, PxInputStream
{
    std::vector<unsigned char> bytes;
    size_t at = 0;
    PxU32 write(const void* source, PxU32 count) override
    {
        bytes.insert(bytes.end(), static_cast<const unsigned char*>(source), static_cast<const unsigned char*>(source) + count);
        return count;
    }
    PxU32 read(void* destination, PxU32 count) override
    {
        const PxU32 n = PxU32(std::min<size_t>(count, bytes.size() - at));
        std::copy(bytes.begin() + long(at), bytes.begin() + long(at + n), static_cast<unsigned char*>(destination));
        at += n;
        return n;
    }
};

// Overlap and sweep tests skip the distance query for pairs whose boxes are apart: the box of an
// inflated hull includes its inflation, so a sphere touching only the inflated skin still counts.
TEST_F(PhysKitTest, InflatedHullsOverlapWithinTheirInflation)
{
    const float corners[8][3] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},
                                 {-0.5f, -0.5f, 0.5f},  {0.5f, -0.5f, 0.5f},  {-0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, 0.5f}};
    PxCookingParams params;
    params.skinWidth = 0.3f;
    PxCooking* cooking = PxCreateCooking(PX_PHYSICS_VERSION, *foundation, params);
    ASSERT_NE(cooking, nullptr);
    PxConvexMeshDesc desc;
    desc.points.count = 8;
    desc.points.stride = sizeof(corners[0]);
    desc.points.data = corners;
    desc.flags = PxConvexFlag::eCOMPUTE_CONVEX | PxConvexFlag::eINFLATE_CONVEX;
    ByteStream stream;
    ASSERT_TRUE(cooking->cookConvexMesh(desc, stream));
    cooking->release();
    PxConvexMesh* hull = physics->createConvexMesh(stream);
    ASSERT_NE(hull, nullptr);
    const PxConvexMeshGeometry geometry(hull);
    const PxSphereGeometry probe(0.05f);
    // The sphere's surface 0.15 beyond the hull's face: inside the 0.3 skin, outside the plain box.
    EXPECT_TRUE(PxGeometryQuery::overlap(probe, PxTransform(PxVec3(0.7f, 0.0f, 0.0f)), geometry, PxTransform()));
    EXPECT_FALSE(PxGeometryQuery::overlap(probe, PxTransform(PxVec3(0.95f, 0.0f, 0.0f)), geometry, PxTransform()));
    PxSweepHit hit;
    EXPECT_TRUE(PxGeometryQuery::sweep(PxVec3(0.0f, 1.0f, 0.0f), 1.0f, probe, PxTransform(PxVec3(0.7f, 0.0f, 0.0f)),
                                       geometry, PxTransform(), hit));
    EXPECT_EQ(hit.distance, 0.0f) << "starts inside the skin";
    hull->release();
}

// Mass properties a float cannot hold (a dense wide box, a huge mass on a long one) are refused
// and the body keeps its finite ones; a shape past the kit's reach (1e7) is refused outright.
TEST_F(PhysKitTest, MassPropertiesPastTheFloatRangeAndShapesPastTheReachAreRefused)
{
    struct Row
    {
        float half;
        float density;
        float mass;
    };
    const Row rows[] = {{1e6f, 3e38f, 0.0f}, {1e6f, 1e30f, 0.0f}, {1e5f, 0.0f, 3e38f}, {1e7f, 1e20f, 0.0f}};
    for (const Row& row : rows)
    {
        PxRigidDynamic* body = Box(PxVec3(0.0f, 0.0f, 0.0f), 1.0f);
        const float mass = body->getMass();
        PxShape* shapes[1] = {nullptr};
        body->getShapes(shapes, 1);
        shapes[0]->setGeometry(PxBoxGeometry(PxVec3(row.half, 1.0f, row.half)));
        errors.codes.clear();
        const bool kept = row.density > 0.0f ? body->updateMassAndInertia(row.density) : body->setMassAndUpdateInertia(row.mass);
        EXPECT_FALSE(kept) << row.half;
        EXPECT_FALSE(errors.codes.empty()) << row.half;
        EXPECT_TRUE(body->getMassSpaceInertiaTensor().isFinite()) << row.half;
        EXPECT_TRUE(body->getCMassLocalPose().isValid()) << row.half;
        if (row.density > 0.0f)
        {
            EXPECT_EQ(body->getMass(), mass) << row.half;
        }
    }
    const PxBoxGeometry wideBox(PxVec3(2e7f, 1.0f, 1.0f));
    const PxSphereGeometry wideSphere(2e7f);
    const PxCapsuleGeometry longCapsule(1.0f, 2e7f);
    for (const PxGeometry* g : {static_cast<const PxGeometry*>(&wideBox), static_cast<const PxGeometry*>(&wideSphere),
                                static_cast<const PxGeometry*>(&longCapsule)})
    {
        PxRigidDynamic* body = physics->createRigidDynamic(PxTransform(PxVec3(0.0f, 0.0f, 0.0f)));
        errors.codes.clear();
        EXPECT_EQ(body->createShape(*g, *material, PxShapeFlag::eSIMULATION_SHAPE), nullptr);
        EXPECT_FALSE(errors.codes.empty());
        body->release();
    }
}
} // namespace physkittests
