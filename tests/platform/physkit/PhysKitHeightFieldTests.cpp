#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>
#include "platform/physkit/PhysKit.h"
#include "tests/platform/physkit/PhysKitTestSupport.h"

namespace physkitheightfieldtests
{
using namespace physx;

// A hill of 33 x 29 samples: rows along x (1 m apart), columns along z (1.5 m), heights up to 2 m.
constexpr PxU32 kRows = 33, kColumns = 29;
constexpr float kRowScale = 1.0f, kColumnScale = 1.5f, kHeightScale = 4.0f / 32766.0f;

short HillSample(PxU32 r, PxU32 c)
{
    const float dx = (float(r) - 16.0f) / 16.0f, dz = (float(c) - 14.0f) / 14.0f;
    const float h = std::max(0.0f, 1.0f - (dx * dx + dz * dz)) * 0.8f + 0.1f * std::sin(float(r) * 0.7f + float(c));
    // A flat top at 2 m, where a ball can come to rest.
    return short(std::clamp(h, 0.0f, 0.5f) * 32766.0f);
}

// The height of the field at (x, z) in its own frame, each cell split along its
// (r, c)-(r + 1, c + 1) diagonal.
float FieldHeight(float x, float z)
{
    const float fx = x / kRowScale, fz = z / kColumnScale;
    const int r = std::min(int(fx), int(kRows) - 2), c = std::min(int(fz), int(kColumns) - 2);
    const float tx = fx - float(r), tz = fz - float(c);
    const float h00 = HillSample(r, c), h10 = HillSample(r + 1, c), h01 = HillSample(r, c + 1), h11 = HillSample(r + 1, c + 1);
    const float h = tx > tz ? h00 + tx * (h10 - h00) + tz * (h11 - h10) : h00 + tz * (h01 - h00) + tx * (h11 - h01);
    return h * kHeightScale;
}

class PhysKitHeightFieldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        foundation = PxCreateFoundation(PX_PHYSICS_VERSION, allocator, errors);
        physics = PxCreatePhysics(PX_PHYSICS_VERSION, *foundation, PxTolerancesScale());
        PxSceneDesc desc;
        desc.gravity = PxVec3(0.0f, -9.81f, 0.0f);
        desc.filterShader = &physkittestsupport::SolveEveryPair;
        desc.cpuDispatcher = &dispatcher;
        scene = physics->createScene(desc);
        material = physics->createMaterial(0.6f, 0.6f, 0.0f);
        for (PxU32 r = 0; r < kRows; ++r)
            for (PxU32 c = 0; c < kColumns; ++c)
            {
                PxHeightFieldSample s;
                s.height = HillSample(r, c);
                s.materialIndex0 = 0x80;
                samples.push_back(s);
            }
    }
    void TearDown() override
    {
        scene->release();
        physics->release();
        foundation->release();
        EXPECT_EQ(allocator.live, 0);
    }
    PxHeightFieldDesc Description() const
    {
        PxHeightFieldDesc d;
        d.nbRows = kRows;
        d.nbColumns = kColumns;
        d.samples.data = samples.data();
        d.samples.stride = sizeof(PxHeightFieldSample);
        d.thickness = -2.0f;
        d.convexEdgeThreshold = 4.0f;
        return d;
    }
    // A static actor at `origin` carrying the field.
    PxRigidStatic* AddField(PxHeightField* field, const PxVec3& origin)
    {
        PxRigidStatic* actor = physics->createRigidStatic(PxTransform(origin));
        shape = actor->createShape(PxHeightFieldGeometry(field, 0, kHeightScale, kRowScale, kColumnScale), *material,
                                   PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
        scene->addActor(*actor);
        return actor;
    }

    physkittestsupport::CountingAllocator allocator;
    physkittestsupport::KeptErrors errors;
    physkittestsupport::InlineDispatcher dispatcher;
    PxFoundation* foundation = nullptr;
    PxPhysics* physics = nullptr;
    PxScene* scene = nullptr;
    PxMaterial* material = nullptr;
    PxShape* shape = nullptr;
    std::vector<PxHeightFieldSample> samples;
};

TEST_F(PhysKitHeightFieldTest, DescriptionIsKeptAndBadOnesRefused)
{
    PxHeightField* field = physics->createHeightField(Description());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getNbRows(), kRows);
    EXPECT_EQ(field->getNbColumns(), kColumns);
    EXPECT_EQ(field->getThickness(), -2.0f);
    EXPECT_EQ(field->getConvexEdgeThreshold(), 4.0f);
    EXPECT_EQ(field->getHeight(3, 5), float(HillSample(3, 5)));
    EXPECT_EQ(field->getSample(3, 5).materialIndex0, 0x80);
    EXPECT_EQ(field->getHeight(kRows, 0), 0.0f);
    field->release();

    struct Case
    {
        PxU32 rows, columns, format, stride;
        bool data;
    } cases[] = {{1, kColumns, 1, 4, true}, {kRows, 1, 1, 4, true}, {kRows, kColumns, 2, 4, true},
                 {kRows, kColumns, 1, 2, true}, {kRows, kColumns, 1, 4, false},
                 {32770, 32769, 1, 4, true}, {1u << 16, 1u << 16, 1, 4, true}};
    for (const Case& c : cases)
    {
        PxHeightFieldDesc d = Description();
        d.nbRows = c.rows;
        d.nbColumns = c.columns;
        d.format = c.format;
        d.samples.stride = c.stride;
        if (!c.data)
            d.samples.data = nullptr;
        errors.codes.clear();
        EXPECT_EQ(physics->createHeightField(d), nullptr) << c.rows << " " << c.columns;
        EXPECT_EQ(errors.codes, std::vector<int>{PxErrorCode::eINVALID_PARAMETER});
    }
}

// Every grid a terrain makes is accepted: 8193 x 8193 (levels 9) is built and struck at its far
// corner; the largest, 32769 x 32769, passes the description check (building it takes gigabytes).
TEST_F(PhysKitHeightFieldTest, GridsOfTheLargestTerrainsAreAccepted)
{
    PxHeightFieldDesc largest = Description();
    largest.nbRows = largest.nbColumns = 32769;
    EXPECT_TRUE(largest.isValid());
    largest.nbColumns = 32770;
    EXPECT_FALSE(largest.isValid());

    constexpr PxU32 kSide = 8193;
    auto sampleAt = [](PxU32 r, PxU32 c) {
        PxHeightFieldSample s;
        s.height = short((r * 7u + c * 13u) % 30000u);
        s.materialIndex0 = PxU8(0x80u | (r & 0x7Fu));
        s.materialIndex1 = PxU8(c & 0x7Fu);
        return s;
    };
    std::vector<PxHeightFieldSample> big(size_t(kSide) * kSide);
    for (PxU32 r = 0; r < kSide; ++r)
        for (PxU32 c = 0; c < kSide; ++c)
            big[size_t(r) * kSide + c] = sampleAt(r, c);
    PxHeightFieldDesc d = Description();
    d.nbRows = d.nbColumns = kSide;
    d.samples.data = big.data();
    PxHeightField* field = physics->createHeightField(d);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getNbRows(), kSide);
    for (const auto& rc : {std::pair<PxU32, PxU32>(0, 0), {kSide - 1, 0}, {3, kSide - 1}, {kSide - 1, kSide - 2}})
    {
        const PxHeightFieldSample kept = field->getSample(rc.first, rc.second);
        const PxHeightFieldSample given = sampleAt(rc.first, rc.second);
        EXPECT_EQ(kept.height, given.height) << rc.first << " " << rc.second;
        EXPECT_EQ(kept.materialIndex0, given.materialIndex0);
        EXPECT_EQ(kept.materialIndex1, given.materialIndex1);
    }
    big = std::vector<PxHeightFieldSample>();
    const PxVec3 origin(0.0f, 0.0f, 0.0f);
    AddField(field, origin);
    field->release();
    // The far corner cell (8191, 8191), below its diagonal: the height of its (r, c) corner plus
    // the slopes along the rows and then along the diagonal.
    const PxU32 r = kSide - 2, c = kSide - 2;
    const float x = float(r) + 0.75f, z = (float(c) + 0.25f) * kColumnScale;
    PxRaycastBuffer hit;
    ASSERT_TRUE(scene->raycast(PxVec3(x, 50.0f, z), PxVec3(0.0f, -1.0f, 0.0f), 100.0f, hit));
    const float h00 = sampleAt(r, c).height, h10 = sampleAt(r + 1, c).height, h11 = sampleAt(r + 1, c + 1).height;
    EXPECT_NEAR(hit.block.position.y, (h00 + 0.75f * (h10 - h00) + 0.25f * (h11 - h10)) * kHeightScale, 1e-3f);
    EXPECT_EQ(hit.block.faceIndex, 2u * (r * kSide + c));
}

TEST_F(PhysKitHeightFieldTest, DownwardRaysHitTheSurfaceOfEachCell)
{
    PxHeightField* field = physics->createHeightField(Description());
    const PxVec3 origin(-10.0f, 2.0f, 5.0f);
    AddField(field, origin);
    field->release(); // the shape keeps it
    const float sizeX = float(kRows - 1) * kRowScale, sizeZ = float(kColumns - 1) * kColumnScale;
    int hits = 0;
    for (int i = 0; i < 50; ++i)
    {
        // Off-grid points spread over the field, both sides of the diagonals.
        const float x = std::fmod(0.37f + float(i) * 4.123f, sizeX - 0.01f);
        const float z = std::fmod(0.81f + float(i) * 2.917f, sizeZ - 0.01f);
        PxRaycastBuffer hit;
        ASSERT_TRUE(scene->raycast(origin + PxVec3(x, 50.0f, z), PxVec3(0.0f, -1.0f, 0.0f), 100.0f, hit)) << i;
        EXPECT_NEAR(hit.block.position.y, origin.y + FieldHeight(x, z), 0.001f) << x << " " << z;
        EXPECT_NEAR(hit.block.position.x, origin.x + x, 1e-4f);
        EXPECT_GT(hit.block.normal.y, 0.0f);
        EXPECT_EQ(hit.block.shape, shape);
        // The struck triangle: two per cell, the upper one above the diagonal.
        const PxU32 r = PxU32(x / kRowScale), c = PxU32(z / kColumnScale);
        const bool upper = z / kColumnScale - float(c) > x / kRowScale - float(r);
        EXPECT_EQ(hit.block.faceIndex, 2u * (r * kColumns + c) + (upper ? 1u : 0u));
        ++hits;
    }
    EXPECT_EQ(hits, 50);
    // Beside the field: nothing.
    PxRaycastBuffer miss;
    EXPECT_FALSE(scene->raycast(origin + PxVec3(-1.0f, 50.0f, 3.0f), PxVec3(0.0f, -1.0f, 0.0f), 100.0f, miss));
}

TEST_F(PhysKitHeightFieldTest, RaysFindATurnedFieldAndAVeryLongRayHitsWhereAShortOneDoes)
{
    PxHeightField* field = physics->createHeightField(Description());
    const PxVec3 origin(4.0f, 1.0f, -3.0f);
    // A quarter turn about y: the field's x runs along the world's -z, its z along the world's x.
    const float half = std::sqrt(0.5f);
    PxRigidStatic* actor = AddField(field, origin);
    actor->setGlobalPose(PxTransform(origin, PxQuat(0.0f, half, 0.0f, half)));
    field->release();
    struct Case
    {
        float x, z; // in the field's frame
    } cases[] = {{3.3f, 4.1f}, {16.2f, 21.4f}, {30.7f, 2.2f}, {0.4f, 40.9f}};
    for (const Case& c : cases)
    {
        const PxVec3 above = origin + PxVec3(c.z, 30.0f, -c.x);
        PxRaycastBuffer shortRay, longRay;
        ASSERT_TRUE(scene->raycast(above, PxVec3(0.0f, -1.0f, 0.0f), 60.0f, shortRay)) << c.x << " " << c.z;
        EXPECT_NEAR(shortRay.block.position.y, origin.y + FieldHeight(c.x, c.z), 0.001f) << c.x << " " << c.z;
        EXPECT_NEAR(shortRay.block.position.x, above.x, 1e-4f);
        EXPECT_NEAR(shortRay.block.position.z, above.z, 1e-4f);
        const PxU32 r = PxU32(c.x / kRowScale), col = PxU32(c.z / kColumnScale);
        const bool upper = c.z / kColumnScale - float(col) > c.x / kRowScale - float(r);
        EXPECT_EQ(shortRay.block.faceIndex, 2u * (r * kColumns + col) + (upper ? 1u : 0u)) << c.x << " " << c.z;
        // A ray far longer than the world is cut at its extent and still strikes the same point.
        ASSERT_TRUE(scene->raycast(above, PxVec3(0.0f, -1.0f, 0.0f), 3e38f, longRay));
        EXPECT_EQ(longRay.block.faceIndex, shortRay.block.faceIndex);
        EXPECT_NEAR(longRay.block.distance, shortRay.block.distance, 1e-3f);
        EXPECT_NEAR(longRay.block.position.y, shortRay.block.position.y, 1e-3f);
        // One ending just above the surface misses.
        PxRaycastBuffer tooShort;
        EXPECT_FALSE(scene->raycast(above, PxVec3(0.0f, -1.0f, 0.0f), shortRay.block.distance - 0.01f, tooShort));
    }
}

TEST_F(PhysKitHeightFieldTest, RaysFollowAShapesLocalPoseAndItsReturnToTheActorsFrame)
{
    // A static actor at (0, 0, 50) far from any field; its box moves within it and back.
    PxRigidStatic* actor = physics->createRigidStatic(PxTransform(PxVec3(0.0f, 0.0f, 50.0f)));
    PxShape* box = actor->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), *material,
                                      PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
    scene->addActor(*actor);
    struct Case
    {
        PxTransform local;
        float x, top; // where the box stands and its top face in the world
    } cases[] = {{PxTransform(PxVec3(3.0f, 1.0f, 0.0f)), 3.0f, 1.5f},
                 {PxTransform(PxVec3(0.0f, 0.0f, 0.0f), PxQuat(0.0f, 0.0f, 0.0f, 1.0f)), 0.0f, 0.5f},
                 {PxTransform(PxVec3(-2.0f, 0.0f, 0.0f), PxQuat(0.0f, 0.0f, 0.38268343f, 0.92387953f)), -2.0f,
                  0.70710677f}};
    for (const Case& c : cases)
    {
        box->setLocalPose(c.local);
        PxRaycastBuffer hit, beside;
        ASSERT_TRUE(scene->raycast(PxVec3(c.x, 10.0f, 50.0f), PxVec3(0.0f, -1.0f, 0.0f), 20.0f, hit)) << c.x;
        EXPECT_EQ(hit.block.shape, box);
        EXPECT_NEAR(hit.block.position.y, c.top, 1e-4f) << c.x;
        // Just beside the box: nothing.
        EXPECT_FALSE(scene->raycast(PxVec3(c.x + 1.2f, 10.0f, 50.0f), PxVec3(0.0f, -1.0f, 0.0f), 20.0f, beside)) << c.x;
    }
}

TEST_F(PhysKitHeightFieldTest, SphereDroppedOnTheHillRestsOnIt)
{
    PxHeightField* field = physics->createHeightField(Description());
    const PxVec3 origin(3.0f, -1.0f, -2.0f);
    AddField(field, origin);
    field->release();
    // Over the flat top.
    const float x = 16.3f, z = 21.2f, radius = 0.5f;
    PxRigidDynamic* ball = physics->createRigidDynamic(PxTransform(origin + PxVec3(x, 8.0f, z)));
    ball->createShape(PxSphereGeometry(radius), *material, PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
    ball->setMassAndUpdateInertia(1.0f);
    ball->setAngularDamping(5.0f);
    scene->addActor(*ball);
    for (int i = 0; i < 400; ++i)
        physkittestsupport::StepScene(*scene, 1.0f / 60.0f);
    const PxVec3 p = ball->getGlobalPose().p - origin;
    ASSERT_GT(p.y, -0.5f) << "fell through";
    EXPECT_NEAR(p.y, FieldHeight(x, z) + radius, 0.02f);
    EXPECT_NEAR(p.x, x, 1.0f); // still on the flat top
    EXPECT_LT(ball->getLinearVelocity().magnitude(), 0.05f);
}

TEST_F(PhysKitHeightFieldTest, SweepsAndOverlapsMeetTheField)
{
    PxHeightField* field = physics->createHeightField(Description());
    AddField(field, PxVec3());
    field->release();
    const float x = 10.2f, z = 7.7f;
    PxSweepBuffer sweep;
    ASSERT_TRUE(scene->sweep(PxSphereGeometry(0.25f), PxTransform(PxVec3(x, 20.0f, z)), PxVec3(0.0f, -1.0f, 0.0f), 40.0f, sweep));
    EXPECT_EQ(sweep.block.shape, shape);
    EXPECT_LT(sweep.block.distance, 20.0f - FieldHeight(x, z) - 0.2f);
    EXPECT_GT(sweep.block.distance, 20.0f - FieldHeight(x, z) - 0.6f);
    PxOverlapBuffer overlap;
    EXPECT_TRUE(scene->overlap(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), PxTransform(PxVec3(x, FieldHeight(x, z), z)), overlap));
    PxOverlapBuffer above;
    EXPECT_FALSE(scene->overlap(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), PxTransform(PxVec3(x, FieldHeight(x, z) + 3.0f, z)),
                                above));
    // The geometry reads back; setting it again keeps the field alive.
    PxHeightFieldGeometry g;
    ASSERT_TRUE(shape->getHeightFieldGeometry(g));
    EXPECT_EQ(g.heightField, field);
    EXPECT_EQ(g.columnScale, kColumnScale);
    shape->setGeometry(g);
    EXPECT_EQ(field->getReferenceCount(), 1u);
    PxRaycastBuffer hit;
    EXPECT_TRUE(scene->raycast(PxVec3(x, 20.0f, z), PxVec3(0.0f, -1.0f, 0.0f), 40.0f, hit));
}
} // namespace physkitheightfieldtests
