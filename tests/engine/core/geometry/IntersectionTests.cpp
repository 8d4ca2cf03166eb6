#include "engine/core/geometry/Intersection.h"

#include <gtest/gtest.h>
#include <limits>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Matrix4x4f.h"

namespace intersection_tests_ns {

namespace
{
const Vector3f kOne(1, 1, 1);

// Six inward planes of the box [-1, 1]^3.
void UnitCubePlanes(Plane out[6])
{
    out[0] = Plane(Vector3f(1, 0, 0), 1);
    out[1] = Plane(Vector3f(-1, 0, 0), 1);
    out[2] = Plane(Vector3f(0, 1, 0), 1);
    out[3] = Plane(Vector3f(0, -1, 0), 1);
    out[4] = Plane(Vector3f(0, 0, 1), 1);
    out[5] = Plane(Vector3f(0, 0, -1), 1);
}
} // namespace

struct CullCase
{
    const char* name;
    AABB box;
    bool inside;
};

class PlaneCulling : public testing::TestWithParam<CullCase>
{
};

TEST_P(PlaneCulling, ScalarMaskedAndBlockFormsAgree)
{
    const CullCase& c = GetParam();
    Plane planes[6];
    UnitCubePlanes(planes);
    PlaneBlock blocks[2];
    ASSERT_EQ(TransposePlanesSoA(planes, 6, blocks), 8);
    EXPECT_EQ(IntersectAABBPlanes(c.box, planes), c.inside);
    EXPECT_EQ(IntersectAABBPlanesCount(c.box, planes, 6), c.inside);
    EXPECT_EQ(IntersectAABBPlanesMasked(c.box, planes, 63), c.inside);
    EXPECT_EQ(TestPlanesAABB(planes, 6, c.box), c.inside);
    EXPECT_EQ(IntersectAABBPlanesSoA(c.box, blocks, 6), c.inside);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, PlaneCulling,
    testing::Values(CullCase{"Inside", AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)), true},
                    CullCase{"Straddling", AABB(Vector3f(1.5f, 0, 0), kOne), true},
                    CullCase{"TouchingFromBehind", AABB(Vector3f(2, 0, 0), kOne), true},
                    CullCase{"JustBehind", AABB(Vector3f(2.001f, 0, 0), kOne), false},
                    CullCase{"BehindLastPlane", AABB(Vector3f(0, 0, -5), kOne), false}),
    [](const testing::TestParamInfo<CullCase>& info) { return std::string(info.param.name); });

TEST(Planes, MaskSelectsPlanesAndHighBitEnds)
{
    Plane planes[32];
    for (Plane& p : planes)
        p = Plane(Vector3f(1, 0, 0), -100);  // everything is behind these
    planes[0] = Plane(Vector3f(1, 0, 0), 1);
    planes[2] = Plane(Vector3f(0, 1, 0), 1);
    const AABB box(Vector3f(0, 0, 0), kOne);
    EXPECT_TRUE(IntersectAABBPlanesMasked(box, planes, 0));
    EXPECT_TRUE(IntersectAABBPlanesMasked(box, planes, 5));
    EXPECT_FALSE(IntersectAABBPlanesMasked(box, planes, 7));
    // Bit 31 alone: plane 31 is read, and the walk ends.
    EXPECT_FALSE(IntersectAABBPlanesMasked(box, planes, 0x80000000u));
    planes[31] = Plane(Vector3f(0, 0, 1), 1);
    EXPECT_TRUE(IntersectAABBPlanesMasked(box, planes, 0x80000005u));
    EXPECT_TRUE(TestPlanesAABB(planes, 0, box));
}

TEST(Planes, TransposeFillsTailLanesWithLastPlane)
{
    Plane planes[5];
    for (int i = 0; i < 5; ++i)
        planes[i] = Plane(Vector3f(float(i), float(i) + 0.5f, -float(i)), float(10 * i));
    PlaneBlock blocks[2];
    EXPECT_EQ(TransposePlanesSoA(planes, 5, blocks), 8);
    EXPECT_EQ(blocks[0].nx[3], 3.0f);
    EXPECT_EQ(blocks[0].d[2], 20.0f);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(blocks[1].nx[k], 4.0f);
        EXPECT_EQ(blocks[1].ny[k], 4.5f);
        EXPECT_EQ(blocks[1].nz[k], -4.0f);
        EXPECT_EQ(blocks[1].d[k], 40.0f);
    }
    EXPECT_EQ(TransposePlanesSoA(planes, 0, blocks), 0);
}

TEST(Planes, SphereBlockTestAndDistanceBehind)
{
    Plane planes[6];
    UnitCubePlanes(planes);
    PlaneBlock blocks[2];
    TransposePlanesSoA(planes, 6, blocks);
    EXPECT_TRUE(IntersectSpherePlanesSoA(Vector3f(3, 0, 0), 2.0f, blocks, 6));   // exactly -radius away
    EXPECT_FALSE(IntersectSpherePlanesSoA(Vector3f(3.01f, 0, 0), 2.0f, blocks, 6));
    EXPECT_TRUE(IntersectSpherePlanesSoA(Vector3f(100, 0, 0), 1.0f, blocks, 0));

    EXPECT_EQ(CalculateMinDistanceBehindPlanes(Vector3f(0, 0, 0), planes, 6), 0.0f);
    // 2 behind the x plane and 0.5 behind the y plane: the shallower depth wins.
    EXPECT_FLOAT_EQ(CalculateMinDistanceBehindPlanes(Vector3f(-3, -1.5f, 0), planes, 6), 0.5f);
}

TEST(Rays, PlaneHitsFacingAndParallel)
{
    const Plane floor(Vector3f(0, 1, 0), 0);
    float t = -7.0f;
    EXPECT_TRUE(IntersectRayPlaneFrontFace(Ray(Vector3f(0, 5, 0), Vector3f(0, -1, 0)), floor, t));
    EXPECT_FLOAT_EQ(t, 5.0f);
    t = -7.0f;
    EXPECT_FALSE(IntersectRayPlaneFrontFace(Ray(Vector3f(0, -5, 0), Vector3f(0, 1, 0)), floor, t));
    EXPECT_EQ(t, -7.0f);  // from behind: not written
    EXPECT_TRUE(IntersectRayPlane(Ray(Vector3f(0, -5, 0), Vector3f(0, 1, 0)), floor, t));
    EXPECT_FLOAT_EQ(t, 5.0f);
    t = -7.0f;
    EXPECT_FALSE(IntersectRayPlane(Ray(Vector3f(0, 5, 0), Vector3f(1, 0, 0)), floor, t));
    EXPECT_EQ(t, -7.0f);
    EXPECT_FALSE(IntersectRayPlane(Ray(Vector3f(0, 5, 0), Vector3f(0, 1, 0)), floor, t));  // pointing away
    EXPECT_FLOAT_EQ(t, -5.0f);
}

TEST(Rays, NearestPlaneHitKeepsFirstOfEqualDistances)
{
    const Plane planes[3] = {Plane(Vector3f(-1, 0, 0), 10), Plane(Vector3f(-1, 0, 0), 4), Plane(Vector3f(0, -1, 0), 4)};
    int index = 99;
    const Ray diagonal(Vector3f(0, 0, 0), Vector3f(1, 1, 0));
    EXPECT_FLOAT_EQ(FindNearestPlaneHit(diagonal, planes, 3, index), 4.0f);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(FindNearestPlaneHit(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), planes, 3, index), -1.0f);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(FindNearestPlaneHit(diagonal, planes, 0, index), -1.0f);
}

TEST(Rays, SegmentAgainstPlaneEndsInclusive)
{
    const Plane p(Vector3f(0, 0, 1), -1);
    Vector3f hit;
    EXPECT_TRUE(IntersectSegmentPlane(Vector3f(0, 0, 0), Vector3f(2, 0, 2), p, hit));
    EXPECT_EQ(hit, Vector3f(1, 0, 1));
    EXPECT_TRUE(IntersectSegmentPlane(Vector3f(0, 0, 0), Vector3f(0, 0, 1), p, hit));  // t = 1
    EXPECT_FALSE(IntersectSegmentPlane(Vector3f(0, 0, 0), Vector3f(0, 0, 0.99f), p, hit));
    EXPECT_FALSE(IntersectSegmentPlane(Vector3f(0, 0, 0), Vector3f(3, 0, 0), p, hit));  // parallel
}

struct Segment2DCase
{
    float crossingX;  // where the line x = crossingX meets the first segment from (0,0) to (1,0)
    bool accepted;
};

class SegmentLine2D : public testing::TestWithParam<Segment2DCase>
{
};

TEST_P(SegmentLine2D, ToleranceOnFirstSegmentOnly)
{
    const Segment2DCase& c = GetParam();
    Vector2f out;
    // The second segment is short and far away: it acts as an infinite line.
    EXPECT_EQ(IntersectSegmentLine2D(Vector2f(0, 0), Vector2f(1, 0), Vector2f(c.crossingX, 5), Vector2f(c.crossingX, 6), out),
              c.accepted);
    if (c.accepted)
    {
        EXPECT_NEAR(out.x, c.crossingX, 1e-6f);
    }
}

INSTANTIATE_TEST_SUITE_P(Parameters, SegmentLine2D,
                         testing::Values(Segment2DCase{0.5f, true}, Segment2DCase{1.000005f, true},
                                         Segment2DCase{1.00002f, false}, Segment2DCase{-0.000005f, true},
                                         Segment2DCase{-0.00002f, false}));

TEST(Rays, ParallelSegmentsAndClosestPoint2D)
{
    Vector2f out;
    EXPECT_FALSE(IntersectSegmentLine2D(Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1), Vector2f(1, 1), out));
    EXPECT_EQ(ClosestPointOnSegment2D(Vector2f(0.5f, 3), Vector2f(0, 0), Vector2f(2, 0)), Vector2f(0.5f, 0));
    EXPECT_EQ(ClosestPointOnSegment2D(Vector2f(5, 3), Vector2f(0, 0), Vector2f(2, 0)), Vector2f(2, 0));
    EXPECT_EQ(ClosestPointOnSegment2D(Vector2f(-5, 3), Vector2f(0, 0), Vector2f(2, 0)), Vector2f(0, 0));
    EXPECT_EQ(ClosestPointOnSegment2D(Vector2f(5, 3), Vector2f(1, 1), Vector2f(1, 1)), Vector2f(1, 1));
}

struct TriangleCase
{
    const char* name;
    Ray ray;
    bool hit;
    float t;
};

class RayTriangle : public testing::TestWithParam<TriangleCase>
{
};

TEST_P(RayTriangle, EdgesVerticesAndOriginCount)
{
    const TriangleCase& c = GetParam();
    const Vector3f a(0, 0, 0), b(1, 0, 0), cc(0, 1, 0);
    float t = -1.0f;
    EXPECT_EQ(IntersectRayTriangle(c.ray, a, b, cc, &t), c.hit);
    if (c.hit)
    {
        EXPECT_FLOAT_EQ(t, c.t);
    }
    EXPECT_EQ(IntersectRayTriangle(c.ray, a, b, cc), c.hit);
}

INSTANTIATE_TEST_SUITE_P(
    Rays, RayTriangle,
    testing::Values(TriangleCase{"Inside", Ray(Vector3f(0.2f, 0.2f, 1), Vector3f(0, 0, -1)), true, 1.0f},
                    TriangleCase{"OnEdge", Ray(Vector3f(0.5f, 0, 2), Vector3f(0, 0, -1)), true, 2.0f},
                    TriangleCase{"OnHypotenuse", Ray(Vector3f(0.5f, 0.5f, 2), Vector3f(0, 0, -1)), true, 2.0f},
                    TriangleCase{"OnVertex", Ray(Vector3f(0, 1, 3), Vector3f(0, 0, -1)), true, 3.0f},
                    TriangleCase{"OriginOnTriangle", Ray(Vector3f(0.2f, 0.2f, 0), Vector3f(0, 0, 1)), true, 0.0f},
                    TriangleCase{"Outside", Ray(Vector3f(0.6f, 0.6f, 1), Vector3f(0, 0, -1)), false, 0.0f},
                    TriangleCase{"Behind", Ray(Vector3f(0.2f, 0.2f, 1), Vector3f(0, 0, 1)), false, 0.0f},
                    TriangleCase{"Parallel", Ray(Vector3f(0.2f, 0.2f, 0), Vector3f(1, 0, 0)), false, 0.0f}),
    [](const testing::TestParamInfo<TriangleCase>& info) { return std::string(info.param.name); });

TEST(Rays, DegenerateTriangleNeverHitsAndHasNoArea)
{
    const Vector3f a(0, 0, 0), b(1, 1, 1), c(2, 2, 2);
    EXPECT_FALSE(IntersectRayTriangle(Ray(Vector3f(1, 1, 5), Vector3f(0, 0, -1)), a, b, c));
    EXPECT_EQ(CalculateTriangleArea(a, b, c), 0.0f);
    EXPECT_FLOAT_EQ(CalculateTriangleArea(Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 3, 0)), 3.0f);
}

TEST(Frustum, CornersFromInverseProjection)
{
    Matrix4x4f proj, inv;
    proj.SetPerspective(90.0f, 1.0f, 1.0f, 10.0f);
    ASSERT_TRUE(InvertMatrix4x4Full(proj, inv));
    Vector3f corners[8];
    CalculateFrustumCorners(inv, corners);
    // Looking down -z: the near face at z = -1 with half-size 1, the far face at z = -10.
    EXPECT_NEAR(corners[0].x, -1.0f, 1e-4f);
    EXPECT_NEAR(corners[0].y, -1.0f, 1e-4f);
    EXPECT_NEAR(corners[0].z, -1.0f, 1e-4f);
    EXPECT_NEAR(corners[2].x, 1.0f, 1e-4f);
    EXPECT_NEAR(corners[6].x, 10.0f, 1e-3f);
    EXPECT_NEAR(corners[6].z, -10.0f, 1e-3f);

    Vector3f slice[8];
    InterpolateFrustumCorners(corners, slice, 0.0f, 0.5f);
    EXPECT_EQ(slice[0], corners[0]);
    EXPECT_NEAR(slice[4].z, -5.5f, 1e-3f);

    Matrix4x4f flat;
    flat.SetIdentity();
    flat.Get(3, 3) = 0.0f;  // w = 0 for every corner
    CalculateFrustumCorners(flat, corners);
    for (const Vector3f& c : corners)
        EXPECT_EQ(c, Vector3f(0, 0, 0));
}

TEST(Frustum, SpotPyramid)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(1, 2, 3));
    Vector3f p[5];
    CalculateSpotPyramidPoints(m, p, 10.0f, 2.0f);
    EXPECT_EQ(p[0], Vector3f(1, 2, 3));
    EXPECT_EQ(p[1], Vector3f(-4, -3, 13));
    EXPECT_EQ(p[3], Vector3f(6, 7, 13));
}

}  // namespace intersection_tests_ns
