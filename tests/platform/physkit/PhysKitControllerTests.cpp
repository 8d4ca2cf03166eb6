#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include "platform/physkit/PhysKitController.h"

namespace physkitcontrollertests
{
using namespace physx;

struct PlainAllocator : PxAllocatorCallback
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
struct CountingErrors : PxErrorCallback
{
    std::vector<int> codes;
    void reportError(PxErrorCode::Enum code, const char*, const char*, int) override { codes.push_back(int(code)); }
};
// Runs a task where it is submitted.
struct InlineDispatcher : PxCpuDispatcher
{
    void submitTask(PxBaseTask& task) override
    {
        task.run();
        task.release();
    }
    PxU32 getWorkerCount() const override { return 1; }
};
PxFilterFlags PassShader(PxFilterObjectAttributes, PxFilterData, PxFilterObjectAttributes, PxFilterData,
                         PxPairFlags& flags, const void*, PxU32)
{
    flags = PxPairFlag::eSOLVE_CONTACT | PxPairFlag::eDETECT_DISCRETE_CONTACT;
    return PxFilterFlag::eDEFAULT;
}

struct HitLog : PxUserControllerHitReport
{
    std::vector<PxShape*> shapes;
    std::vector<PxController*> controllers;
    void onShapeHit(const PxControllerShapeHit& hit) override { shapes.push_back(hit.shape); }
    void onControllerHit(const PxControllersHit& hit) override { controllers.push_back(hit.other); }
    void onObstacleHit(const PxControllerObstacleHit&) override {}
};

// Ignores one shape.
struct SkipShape : PxQueryFilterCallback
{
    const PxShape* skipped = nullptr;
    PxQueryHitType::Enum preFilter(const PxFilterData&, const PxShape* shape, const PxRigidActor*, PxU32&) override
    {
        return shape == skipped ? PxQueryHitType::eNONE : PxQueryHitType::eBLOCK;
    }
    PxQueryHitType::Enum postFilter(const PxFilterData&, const PxQueryHit&) override { return PxQueryHitType::eBLOCK; }
};

class PhysKitControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        foundation = PxCreateFoundation(PX_PHYSICS_VERSION, allocator, errors);
        ASSERT_NE(foundation, nullptr);
        physics = PxCreatePhysics(PX_PHYSICS_VERSION, *foundation, PxTolerancesScale());
        PxSceneDesc desc;
        desc.gravity = PxVec3(0.0f, -9.81f, 0.0f);
        desc.filterShader = PassShader;
        desc.cpuDispatcher = &dispatcher;
        scene = physics->createScene(desc);
        material = physics->createMaterial(0.6f, 0.6f, 0.0f);
        manager = PxCreateControllerManager(*scene);
        ASSERT_NE(manager, nullptr);
        StaticBox(PxVec3(0.0f, -0.5f, 0.0f), PxVec3(50.0f, 0.5f, 50.0f)); // floor with its top at 0
    }
    void TearDown() override
    {
        manager->release();
        scene->release();
        material->release();
        physics->release();
        foundation->release();
        EXPECT_EQ(allocator.live, 0) << "kit memory left behind";
    }
    PxShape* StaticBox(const PxVec3& centre, const PxVec3& half, const PxQuat& rotation = PxQuat(0, 0, 0, 1))
    {
        PxRigidStatic* box = physics->createRigidStatic(PxTransform(centre, rotation));
        PxShape* shape = box->createShape(PxBoxGeometry(half), *material,
                                          PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
        scene->addActor(*box);
        return shape;
    }
    // A capsule of radius 0.3 and total height 2, standing with its foot on the floor.
    PxController* Character(float stepOffset = 0.3f, float slopeDegrees = 45.0f, float x = 0.0f)
    {
        PxCapsuleControllerDesc desc;
        desc.radius = 0.3f;
        desc.height = 1.4f;
        desc.contactOffset = 0.08f;
        desc.stepOffset = stepOffset;
        desc.slopeLimit = std::max(std::cos(slopeDegrees * 3.14159265f / 180.0f), 0.0f);
        desc.material = material;
        desc.reportCallback = &hits;
        desc.position = PxExtendedVec3(x, 1.0 + 0.08 + 0.01, 0.0);
        PxController* c = manager->createController(desc);
        EXPECT_NE(c, nullptr);
        return c;
    }
    float Foot(const PxController* c) const { return float(c->getPosition().y) - 1.0f - c->getContactOffset(); }
    // Walks along +x in steps of 0.05 with a little gravity, answering the flags of the last move.
    PxU32 Walk(PxController* c, float distance, PxU32* sawFlags = nullptr)
    {
        PxU32 flags = 0;
        for (int i = 0; i < int(distance / 0.05f); ++i)
        {
            flags = c->move(PxVec3(0.05f, -0.02f, 0.0f), 0.001f, 0.02f, filters);
            if (sawFlags != nullptr)
                *sawFlags |= flags;
        }
        return flags;
    }

    PlainAllocator allocator;
    CountingErrors errors;
    InlineDispatcher dispatcher;
    PxFoundation* foundation = nullptr;
    PxPhysics* physics = nullptr;
    PxScene* scene = nullptr;
    PxMaterial* material = nullptr;
    PxControllerManager* manager = nullptr;
    HitLog hits;
    PxControllerFilters filters;
};

TEST_F(PhysKitControllerTest, WalksAlongTheFloorGroundedWithoutSideContacts)
{
    PxController* c = Character();
    PxU32 seen = 0;
    const PxU32 last = Walk(c, 3.0f, &seen);
    EXPECT_NEAR(c->getPosition().x, 3.0, 0.06);
    EXPECT_NEAR(Foot(c), 0.0f, 0.01f);
    EXPECT_EQ(last, PxU32(PxControllerCollisionFlag::eCOLLISION_DOWN));
    EXPECT_EQ(seen & PxControllerCollisionFlag::eCOLLISION_SIDES, 0u);
    hits.shapes.clear();
    Walk(c, 0.1f);
    EXPECT_EQ(hits.shapes.size(), 2u); // the floor, reported once per move
}

TEST_F(PhysKitControllerTest, StopsAtAWallWithTheSidesFlagAndReportsIt)
{
    PxShape* wall = StaticBox(PxVec3(2.5f, 1.5f, 0.0f), PxVec3(0.5f, 1.5f, 5.0f)); // face at x = 2
    PxController* c = Character();
    const PxU32 last = Walk(c, 4.0f);
    EXPECT_NE(last & PxControllerCollisionFlag::eCOLLISION_SIDES, 0u);
    EXPECT_NE(last & PxControllerCollisionFlag::eCOLLISION_DOWN, 0u);
    EXPECT_NEAR(c->getPosition().x, 2.0 - 0.3 - 0.08, 0.02);
    EXPECT_NE(std::find(hits.shapes.begin(), hits.shapes.end(), wall), hits.shapes.end());
}

TEST_F(PhysKitControllerTest, SlidesAlongAWallHitAtAnAngle)
{
    StaticBox(PxVec3(2.5f, 1.5f, 0.0f), PxVec3(0.5f, 1.5f, 5.0f));
    PxController* c = Character();
    for (int i = 0; i < 80; ++i)
        c->move(PxVec3(0.05f, -0.02f, 0.05f), 0.001f, 0.02f, filters);
    EXPECT_NEAR(c->getPosition().x, 2.0 - 0.3 - 0.08, 0.02);
    EXPECT_GT(c->getPosition().z, 3.5); // the z part of the move went on
}

TEST_F(PhysKitControllerTest, ClimbsAStepBelowTheStepOffsetButNotAHigherOne)
{
    struct Case
    {
        float step;
        bool climbs;
    };
    for (const Case k : {Case{0.3f, true}, Case{0.5f, false}})
    {
        SCOPED_TRACE(k.step);
        PxShape* block = StaticBox(PxVec3(3.0f, k.step * 0.5f, 0.0f), PxVec3(1.0f, k.step * 0.5f, 5.0f));
        PxController* c = Character(0.4f);
        Walk(c, 3.0f);
        if (k.climbs)
        {
            EXPECT_NEAR(Foot(c), k.step, 0.02f);
            EXPECT_GT(c->getPosition().x, 2.5);
        }
        else
        {
            EXPECT_NEAR(Foot(c), 0.0f, 0.02f);
            EXPECT_NEAR(c->getPosition().x, 2.0 - 0.3 - 0.08, 0.03);
        }
        c->release();
        PxRigidActor* actor = block->getActor();
        actor->release();
    }
}

TEST_F(PhysKitControllerTest, SlopeLimitStopsASteepSlopeAndLetsAGentleOneBeClimbed)
{
    struct Case
    {
        float degrees;
        bool climbs;
    };
    for (const Case k : {Case{50.0f, false}, Case{30.0f, true}})
    {
        SCOPED_TRACE(k.degrees);
        // A long slab tilted about z whose upper face rises from the floor at x = 2.
        const float a = k.degrees * 3.14159265f / 180.0f;
        const PxQuat q(0.0f, 0.0f, std::sin(a * 0.5f), std::cos(a * 0.5f));
        const float halfLength = 5.0f, halfThickness = 0.5f;
        const PxVec3 alongFace(std::cos(a), std::sin(a), 0.0f), faceNormal(-std::sin(a), std::cos(a), 0.0f);
        const PxVec3 centre = PxVec3(2.0f, 0.0f, 0.0f) + alongFace * halfLength - faceNormal * halfThickness;
        PxShape* slab = StaticBox(centre, PxVec3(halfLength, halfThickness, 5.0f), q);
        PxController* c = Character(0.3f, 45.0f);
        Walk(c, 4.0f);
        if (k.climbs)
            EXPECT_GT(Foot(c), 0.5f);
        else
        {
            EXPECT_LT(Foot(c), 0.3f);
            EXPECT_LT(c->getPosition().x, 2.3);
        }
        c->release();
        slab->getActor()->release();
    }
}

TEST_F(PhysKitControllerTest, FallsUntilItLandsThenReportsBelowAndUpUnderACeiling)
{
    PxController* c = Character();
    c->setPosition(PxExtendedVec3(0.0, 3.0, 0.0));
    EXPECT_EQ(c->move(PxVec3(0.0f, -0.5f, 0.0f), 0.001f, 0.02f, filters), 0u);
    EXPECT_NEAR(c->getPosition().y, 2.5, 1e-4);
    EXPECT_EQ(c->move(PxVec3(0.0f, -5.0f, 0.0f), 0.001f, 0.02f, filters),
              PxU32(PxControllerCollisionFlag::eCOLLISION_DOWN));
    EXPECT_NEAR(Foot(c), 0.0f, 0.01f);
    StaticBox(PxVec3(0.0f, 2.6f, 0.0f), PxVec3(2.0f, 0.25f, 2.0f)); // ceiling underside at 2.35
    EXPECT_EQ(c->move(PxVec3(0.0f, 1.0f, 0.0f), 0.001f, 0.02f, filters), PxU32(PxControllerCollisionFlag::eCOLLISION_UP));
    EXPECT_NEAR(c->getPosition().y + 1.0 + 0.08, 2.35, 0.01);
}

TEST_F(PhysKitControllerTest, FiltersDecideWhatBlocksIncludingOtherControllers)
{
    PxShape* wall = StaticBox(PxVec3(2.5f, 1.5f, 0.0f), PxVec3(0.5f, 1.5f, 5.0f));
    SkipShape skip;
    skip.skipped = wall;
    PxControllerFilters through(nullptr, &skip, nullptr);
    PxController* c = Character();
    for (int i = 0; i < 60; ++i)
        c->move(PxVec3(0.05f, -0.02f, 0.0f), 0.001f, 0.02f, through);
    EXPECT_GT(c->getPosition().x, 2.9); // passed through the skipped wall

    // Controllers block each other unless the controller filter says no.
    struct Never : PxControllerFilterCallback
    {
        bool filter(const PxController&, const PxController&) override { return false; }
    } never;
    PxController* a = Character(0.3f, 45.0f, -6.0f);
    PxController* b = Character(0.3f, 45.0f, -4.0f);
    hits.controllers.clear();
    for (int i = 0; i < 40; ++i)
        a->move(PxVec3(0.05f, -0.02f, 0.0f), 0.001f, 0.02f, filters);
    EXPECT_NEAR(a->getPosition().x, -4.0 - (0.3 + 0.08) - 0.3, 0.02); // the skin is the moving one's
    ASSERT_FALSE(hits.controllers.empty());
    EXPECT_EQ(hits.controllers.back(), b);
    PxControllerFilters ghostly(nullptr, nullptr, &never);
    for (int i = 0; i < 40; ++i)
        a->move(PxVec3(0.05f, -0.02f, 0.0f), 0.001f, 0.02f, ghostly);
    EXPECT_GT(a->getPosition().x, -3.0);
}

TEST_F(PhysKitControllerTest, OverlapRecoveryPushesOutOnlyWhenSwitchedOn)
{
    PxController* c = Character();
    // A box dropped half into the capsule's side.
    StaticBox(PxVec3(0.5f, 1.0f, 0.0f), PxVec3(0.4f, 0.5f, 0.5f));
    manager->setOverlapRecoveryModule(false);
    c->move(PxVec3(0.0f, -0.01f, 0.0f), 0.001f, 0.02f, filters);
    EXPECT_NEAR(c->getPosition().x, 0.0, 1e-4);
    manager->setOverlapRecoveryModule(true);
    c->move(PxVec3(0.0f, -0.01f, 0.0f), 0.001f, 0.02f, filters);
    EXPECT_LT(c->getPosition().x, 0.1 - 0.3 + 1e-3); // pushed clear of the box face at x = 0.1
}

TEST_F(PhysKitControllerTest, DescriptionChecksAndSizeClampsReportInvalidParameters)
{
    PxCapsuleControllerDesc desc;
    desc.radius = 0.5f;
    desc.height = 1.0f;
    desc.material = material;
    EXPECT_TRUE(desc.isValid());
    desc.stepOffset = 2.5f; // above 2 r + h
    EXPECT_FALSE(desc.isValid());
    errors.codes.clear();
    EXPECT_EQ(manager->createController(desc), nullptr);
    EXPECT_EQ(errors.codes, std::vector<int>{int(PxErrorCode::eINVALID_PARAMETER)});
    desc.stepOffset = 0.5f;
    desc.material = nullptr;
    EXPECT_FALSE(desc.isValid());

    PxController* c = Character();
    errors.codes.clear();
    c->setRadius(-1.0f);
    c->setHeight(0.0f);
    EXPECT_EQ(errors.codes.size(), 2u);
    EXPECT_FLOAT_EQ(c->getRadius(), kPxMinimumControllerSize);
    EXPECT_FLOAT_EQ(c->getHeight(), kPxMinimumControllerSize);
    EXPECT_EQ(manager->getNbControllers(), 1u);
    EXPECT_EQ(manager->findController(c->getActor()), c);
}
} // namespace physkitcontrollertests
