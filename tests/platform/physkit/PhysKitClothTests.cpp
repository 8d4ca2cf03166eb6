#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>
#include "tests/platform/physkit/PhysKitTestSupport.h"
#include "platform/physkit/PhysKitCloth.h"

namespace physkitclothtests
{
using namespace physx;
using physkittestsupport::InlineDispatcher;
typedef physkittestsupport::CountingAllocator ClothAllocator;
typedef physkittestsupport::KeptErrors ClothErrors;
const auto DefaultShader = &physkittestsupport::SolveEveryPair;

// A grid of n x n particles `spacing` apart, in the XY plane (hanging) or the XZ plane (lying),
// two triangles per cell.
struct Grid
{
    std::vector<PxClothParticle> particles;
    std::vector<PxU16> triangles;
    Grid(int n, float spacing, bool lying, float height = 0.0f)
    {
        const float half = (n - 1) * spacing * 0.5f;
        for (int row = 0; row < n; ++row)
            for (int col = 0; col < n; ++col)
            {
                const float a = col * spacing - half, b = row * spacing;
                particles.push_back(PxClothParticle(lying ? PxVec3(a, height, b - half) : PxVec3(a, height - b, 0.0f), 1.0f));
            }
        for (int row = 0; row + 1 < n; ++row)
            for (int col = 0; col + 1 < n; ++col)
            {
                const PxU16 i = PxU16(row * n + col);
                const PxU16 cell[6] = {i, PxU16(i + 1), PxU16(i + n), PxU16(i + 1), PxU16(i + n + 1), PxU16(i + n)};
                triangles.insert(triangles.end(), cell, cell + 6);
            }
    }
    PxClothMeshDesc Desc() const
    {
        PxClothMeshDesc d;
        d.points.data = particles.data();
        d.points.count = PxU32(particles.size());
        d.points.stride = sizeof(PxClothParticle);
        d.invMasses.data = &particles[0].invWeight;
        d.invMasses.count = PxU32(particles.size());
        d.invMasses.stride = sizeof(PxClothParticle);
        d.triangles.data = triangles.data();
        d.triangles.count = PxU32(triangles.size() / 3);
        d.triangles.stride = 6;
        d.flags = PxMeshFlag::e16_BIT_INDICES;
        return d;
    }
};

class PhysKitClothTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        foundation = PxCreateFoundation(PX_PHYSICS_VERSION, allocator, errors);
        physics = PxCreatePhysics(PX_PHYSICS_VERSION, *foundation, PxTolerancesScale());
        PxRegisterCloth(*physics);
        PxSceneDesc desc;
        desc.gravity = PxVec3(0.0f, -9.81f, 0.0f);
        desc.filterShader = DefaultShader;
        desc.cpuDispatcher = &dispatcher;
        scene = physics->createScene(desc);
    }
    void TearDown() override
    {
        for (PxCloth* c : cloths)
            c->release();
        for (PxClothFabric* f : fabrics)
            f->release();
        physics->release();
        foundation->release();
        EXPECT_EQ(allocator.live, 0) << "kit memory left behind";
    }
    PxCloth* Make(const Grid& grid, const PxTransform& pose = PxTransform())
    {
        PxClothFabricCooker cooker(grid.Desc(), PxVec3(0.0f, -9.81f, 0.0f), true);
        PxClothFabric* fabric = cooker.createClothFabric(*physics);
        if (fabric == nullptr)
            return nullptr;
        fabrics.push_back(fabric);
        PxCloth* cloth = PxCreateCloth(*physics, pose, *fabric, grid.particles.data(), 0);
        cloths.push_back(cloth);
        PxAddCloth(*scene, *cloth);
        return cloth;
    }
    void Step(int count = 1, float dt = 1.0f / 60.0f)
    {
        for (int i = 0; i < count; ++i)
            physkittestsupport::StepScene(*scene, dt);
    }
    static std::vector<PxClothParticle> Read(PxCloth& cloth)
    {
        PxClothParticleData* data = cloth.lockParticleData();
        EXPECT_NE(data, nullptr);
        std::vector<PxClothParticle> out(data->particles, data->particles + cloth.getNbParticles());
        data->unlock();
        return out;
    }

    ClothAllocator allocator;
    ClothErrors errors;
    InlineDispatcher dispatcher;
    PxFoundation* foundation = nullptr;
    PxPhysics* physics = nullptr;
    PxScene* scene = nullptr;
    std::vector<PxCloth*> cloths;
    std::vector<PxClothFabric*> fabrics;
};

TEST_F(PhysKitClothTest, FabricSplitsLinksByGravityBendsAcrossSharedEdgesAndTethersToFixedParticles)
{
    // 3 x 3 particles, cells 1 wide and 0.5 high: 6 vertical, 6 horizontal and 4 diagonal edges
    // (the diagonals lie within 45 degrees of horizontal).
    Grid grid(3, 1.0f, false);
    for (int i = 0; i < 9; ++i)
        grid.particles[size_t(i)].pos.y *= 0.5f;
    grid.particles[0].invWeight = grid.particles[1].invWeight = grid.particles[2].invWeight = 0.0f;
    PxClothFabricCooker cooker(grid.Desc(), PxVec3(0.0f, -9.81f, 0.0f), true);
    PxClothFabric* fabric = cooker.createClothFabric(*physics);
    ASSERT_NE(fabric, nullptr);
    fabrics.push_back(fabric);
    EXPECT_EQ(fabric->getNbParticles(), 9u);
    EXPECT_EQ(fabric->getNbLinks(PxClothFabricPhaseType::eVERTICAL), 6u);
    EXPECT_EQ(fabric->getNbLinks(PxClothFabricPhaseType::eHORIZONTAL), 10u);
    // Every interior edge (4 diagonals, 4 grid edges) bends between its two opposite corners.
    EXPECT_EQ(fabric->getNbLinks(PxClothFabricPhaseType::eBENDING), 8u);
    EXPECT_EQ(fabric->getNbTethers(), 6u); // every free particle to a fixed one

    // Bad descriptions give no fabric and a report: an index past the points, no points.
    Grid bad(2, 1.0f, false);
    bad.triangles[1] = 7;
    PxClothFabricCooker badCooker(bad.Desc(), PxVec3(0.0f, -9.81f, 0.0f), true);
    EXPECT_EQ(badCooker.createClothFabric(*physics), nullptr);
    PxClothMeshDesc empty;
    PxClothFabricCooker emptyCooker(empty, PxVec3(), false);
    EXPECT_EQ(emptyCooker.createClothFabric(*physics), nullptr);
    EXPECT_EQ(errors.codes, std::vector<int>({int(PxErrorCode::eINVALID_PARAMETER), int(PxErrorCode::eINVALID_PARAMETER)}));
}

TEST_F(PhysKitClothTest, ClothPinnedAlongItsTopRowHangsBelowItAndStaysTogether)
{
    Grid grid(16, 0.1f, true, 2.0f); // lying flat at height 2
    for (int col = 0; col < 16; ++col)
        grid.particles[size_t(col)].invWeight = 0.0f; // the row at z = -0.75
    PxCloth* cloth = Make(grid);
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(scene->getNbActors(PxClothActorTypeSelection::eCLOTH), 1u);
    Step(120); // two seconds
    const std::vector<PxClothParticle> p = Read(*cloth);
    for (int col = 0; col < 16; ++col)
    {
        EXPECT_NEAR(p[size_t(col)].pos.y, 2.0f, 1e-5f);
        EXPECT_EQ(p[size_t(col)].invWeight, 0.0f);
    }
    float lowest = 2.0f;
    for (size_t i = 16; i < p.size(); ++i)
    {
        ASSERT_TRUE(p[i].pos.isFinite());
        EXPECT_LT(p[i].pos.y, 2.0f) << i;
        lowest = std::min(lowest, p[i].pos.y);
    }
    // The far row swings down to a good part of the cloth's length (1.5) below the pinned row,
    // neither torn nor left floating.
    EXPECT_LT(lowest, 2.0f - 1.0f);
    EXPECT_GT(lowest, 2.0f - 1.5f * 1.3f);
    const PxBounds3 b = cloth->getWorldBounds(1.0f);
    EXPECT_NEAR(b.maximum.y, 2.0f, 1e-4f);
    EXPECT_NEAR(b.minimum.y, lowest, 1e-4f);
}

TEST_F(PhysKitClothTest, ClothFallingOnASphereNeverPassesThroughIt)
{
    Grid grid(16, 0.1f, true, 1.0f);
    PxCloth* cloth = Make(grid);
    ASSERT_NE(cloth, nullptr);
    const PxClothCollisionSphere sphere = {PxVec3(0.0f, 0.0f, 0.0f), 0.5f};
    cloth->setCollisionSpheres(&sphere, 1);
    cloth->setClothFlag(PxClothFlag::eSWEPT_CONTACT, true);
    float worst = 1e9f;
    for (int frame = 0; frame < 120; ++frame)
    {
        Step();
        for (const PxClothParticle& p : Read(*cloth))
            worst = std::min(worst, p.pos.magnitude());
    }
    EXPECT_GE(worst, 0.5f - 1e-3f);
    // It came down onto the sphere: the centre particle rests on top of it.
    const std::vector<PxClothParticle> p = Read(*cloth);
    EXPECT_NEAR(p[size_t(8 * 16 + 8)].pos.y, 0.5f, 0.1f);
}

TEST_F(PhysKitClothTest, MotionConstraintsHoldParticlesAndTeleportCarriesTheCloth)
{
    Grid grid(4, 0.25f, true, 0.0f);
    PxCloth* cloth = Make(grid);
    ASSERT_NE(cloth, nullptr);
    // Radius 0 holds a particle at its centre; radius 0.05 keeps it within that distance.
    std::vector<PxClothParticleMotionConstraint> motion(16);
    for (size_t i = 0; i < 16; ++i)
    {
        motion[i].pos = grid.particles[i].pos;
        motion[i].radius = i == 0 ? 0.0f : 0.05f;
    }
    cloth->setMotionConstraints(motion.data());
    EXPECT_EQ(cloth->getNbMotionConstraints(), 16u);
    Step(60);
    std::vector<PxClothParticle> p = Read(*cloth);
    EXPECT_NEAR((p[0].pos - grid.particles[0].pos).magnitude(), 0.0f, 1e-5f);
    for (size_t i = 1; i < 16; ++i)
        EXPECT_LE((p[i].pos - grid.particles[i].pos).magnitude(), 0.05f + 1e-4f);
    cloth->setMotionConstraints(nullptr);
    EXPECT_EQ(cloth->getNbMotionConstraints(), 0u);

    // A teleport moves the frame: particles keep their place in it and the cloth keeps no speed.
    p = Read(*cloth);
    cloth->setGlobalPose(PxTransform(PxVec3(10.0f, 0.0f, 0.0f)));
    cloth->clearInterpolation();
    EXPECT_NEAR((Read(*cloth)[5].pos - p[5].pos).magnitude(), 0.0f, 1e-4f);
    cloth->setActorFlag(PxClothActorFlag::eDISABLE_GRAVITY, true);
    Step(30);
    EXPECT_NEAR((Read(*cloth)[5].pos - p[5].pos).magnitude(), 0.0f, 0.01f);
}

TEST_F(PhysKitClothTest, SleepStopsTheClothAndWakingResumesIt)
{
    Grid grid(4, 0.25f, true, 0.0f);
    PxCloth* cloth = Make(grid);
    ASSERT_NE(cloth, nullptr);
    cloth->putToSleep();
    EXPECT_TRUE(cloth->isSleeping());
    Step(30);
    EXPECT_NEAR(Read(*cloth)[5].pos.y, 0.0f, 1e-6f);
    cloth->wakeUp();
    Step(30);
    EXPECT_LT(Read(*cloth)[5].pos.y, -0.5f);
    // Below the sleep velocity for ten steps: asleep on its own. With gravity off and at rest it
    // falls asleep and stays where it is.
    cloth->setActorFlag(PxClothActorFlag::eDISABLE_GRAVITY, true);
    cloth->clearInterpolation();
    cloth->setSleepLinearVelocity(0.5f);
    Step(12);
    EXPECT_TRUE(cloth->isSleeping());
}

TEST_F(PhysKitClothTest, GravityChangesReachTheClothWorldAndTheSceneCountsItsCloths)
{
    Grid grid(4, 0.25f, true, 0.0f);
    PxCloth* cloth = Make(grid);
    ASSERT_NE(cloth, nullptr);
    scene->setGravity(PxVec3(9.81f, 0.0f, 0.0f));
    Step(30);
    const std::vector<PxClothParticle> p = Read(*cloth);
    EXPECT_GT(p[5].pos.x - grid.particles[5].pos.x, 0.5f);
    EXPECT_NEAR(p[5].pos.y, 0.0f, 1e-3f);
    PxCloth* listed = nullptr;
    EXPECT_EQ(PxGetCloths(*scene, &listed, 1), 1u);
    EXPECT_EQ(listed, cloth);
    EXPECT_EQ(scene->getNbActors(PxActorTypeSelectionFlag::eRIGID_DYNAMIC), 0u);
    PxRemoveCloth(*scene, *cloth);
    EXPECT_EQ(cloth->getScene(), nullptr);
    EXPECT_EQ(scene->getNbActors(PxClothActorTypeSelection::eCLOTH), 0u);
    // Out of the scene the cloth keeps its particles.
    EXPECT_NEAR((Read(*cloth)[5].pos - p[5].pos).magnitude(), 0.0f, 1e-5f);
}

TEST_F(PhysKitClothTest, TethersHoldASoftClothNearItsRestLength)
{
    Grid grid(8, 0.1f, true, 0.0f);
    for (int col = 0; col < 8; ++col)
        grid.particles[size_t(col)].invWeight = 0.0f;
    PxCloth* soft = Make(grid);
    ASSERT_NE(soft, nullptr);
    PxClothStretchConfig weak;
    weak.stiffness = 0.05f;
    soft->setStretchConfig(PxClothFabricPhaseType::eVERTICAL, weak);
    soft->setStretchConfig(PxClothFabricPhaseType::eHORIZONTAL, weak);
    EXPECT_FLOAT_EQ(soft->getStretchConfig(PxClothFabricPhaseType::eVERTICAL).stiffness, 0.05f);
    soft->setTetherConfig(PxClothTetherConfig(1.0f, 1.0f));
    Step(120);
    // The far row is at most its tether length (0.7 along the mesh) from the pinned row.
    const std::vector<PxClothParticle> p = Read(*soft);
    for (int col = 0; col < 8; ++col)
        EXPECT_LE((p[size_t(56 + col)].pos - p[size_t(col)].pos).magnitude(), 0.7f + 1e-3f);
}
} // namespace physkitclothtests
