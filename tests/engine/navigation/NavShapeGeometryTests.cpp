// Obstacle shape geometry: bounds, point sets, 2D hulls, carving planes, slices and penetration.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "engine/navigation/carving/ShapeGeometry.h"

namespace navshapegeometrytests
{
const Vector3f kX(1, 0, 0), kY(0, 1, 0), kZ(0, 0, 1);

CarveShape BoxShape(const Vector3f& c, const Vector3f& e, const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    CarveShape s;
    s.kind = kCarveShapeBox;
    s.center = c;
    s.extents = e;
    s.xAxis = x;
    s.yAxis = y;
    s.zAxis = z;
    const Vector3f h = BoxHalfExtents(e, x, y, z);
    s.bounds = MinMaxAABB(c - h, c + h);
    return s;
}

std::vector<Vector3f> Prism(const std::vector<Vector2f>& outline, float y0, float y1)
{
    std::vector<Vector3f> pts;
    for (const Vector2f& p : outline)
    {
        pts.push_back(Vector3f(p.x, y0, p.y));
        pts.push_back(Vector3f(p.x, y1, p.y));
    }
    return pts;
}

TEST(NavShapeGeometry, BoxCornersAndBoundsFollowAxesAndSigns)
{
    Vector3f corners[8];
    CalculateBoxCorners(corners, Vector3f(10, 20, 30), Vector3f(1, 2, 3), kX, kY, kZ);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(corners[i].x, 10 + ((i & 1) ? 1 : -1)) << i;
        EXPECT_EQ(corners[i].y, 20 + ((i & 2) ? 2 : -2)) << i;
        EXPECT_EQ(corners[i].z, 30 + ((i & 4) ? 3 : -3)) << i;
    }
    // A quarter turn about z swaps the roles of x and y in the bounds.
    const Vector3f b = BoxHalfExtents(Vector3f(1, 2, 3), Vector3f(0, 1, 0), Vector3f(-1, 0, 0), kZ);
    EXPECT_FLOAT_EQ(b.x, 2);
    EXPECT_FLOAT_EQ(b.y, 1);
    EXPECT_FLOAT_EQ(b.z, 3);

    struct Case { Vector3f extents, axis, expected; };
    const Case cases[] = {
        {Vector3f(0.5f, 2, 0.5f), kY, Vector3f(0.5f, 2, 0.5f)},        // upright: h = 1.5
        {Vector3f(0.5f, 2, 0.5f), kX, Vector3f(2, 0.5f, 0.5f)},        // lying along x
        {Vector3f(1, 0.5f, 0.25f), kY, Vector3f(1, 1, 1)},             // no straight part: sphere of r = 1
        {Vector3f(0.5f, 1.5f, 0.5f), Vector3f(0.6f, 0.8f, 0), Vector3f(1.1f, 1.3f, 0.5f)},
    };
    for (const Case& c : cases)
    {
        const Vector3f e = CapsuleHalfExtents(c.extents, c.axis);
        EXPECT_NEAR(e.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(e.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(e.z, c.expected.z, 1e-6f);
    }
}

TEST(NavShapeGeometry, CapsulePointsEncloseTheCapsule)
{
    Vector3f pts[kCapsulePointCount];
    const Vector3f c(1, 2, 3);
    BuildCapsulePoints(pts, c, Vector3f(0.5f, 2, 0.5f), kX, kY, kZ);
    const float r1 = 0.5f * 1.0823922f;
    EXPECT_NEAR(pts[0].x, 1 + r1, 1e-5f);
    EXPECT_NEAR(pts[0].y, 0.5f, 1e-5f);
    EXPECT_NEAR(pts[1].y, 3.5f, 1e-5f);
    EXPECT_NEAR(pts[32].y, 2 - 1.5f - r1, 1e-5f);
    EXPECT_NEAR(pts[33].y, 2 + 1.5f + r1, 1e-5f);
    // Every rim point of the straight part lies on the circumscribing octagon radius.
    for (int j = 0; j < 8; ++j)
    {
        const Vector3f& p = pts[4 * j];
        EXPECT_NEAR(std::sqrt((p.x - 1) * (p.x - 1) + (p.z - 3) * (p.z - 3)), r1, 1e-5f);
    }
}

TEST(NavShapeGeometry, ConvexHullDropsInteriorCollinearAndRepeatedPoints)
{
    std::vector<Vector2f> pts = {{1, 1}, {0.5f, 0}, {0, 0}, {0.5f, 0.5f}, {1, 0}, {0, 1}, {0, 0}, {0, 0.5f}};
    std::vector<Vector2f> hull(pts.size() + 1);
    const int n = ConvexHull2D(pts.data(), int(pts.size()), hull.data());
    ASSERT_EQ(n, 4);
    const Vector2f expected[] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(hull[i], expected[i]) << i;
    for (int i = 0; i < n; ++i)
        EXPECT_GT(HullTurn2D(hull[i], hull[(i + 1) % n], hull[(i + 2) % n]), 0.0f);
    EXPECT_EQ(ConvexHull2D(pts.data(), 0, hull.data()), 0);
}

TEST(NavShapeGeometry, ConvexHullSkipsPointsThatDoNotCompareAndStaysInItsBuffer)
{
    // NaN never makes a turn, so without the filter neither chain pops and the outline runs to
    // twice the input.
    const float nan = std::nanf(""), inf = INFINITY;
    std::vector<Vector2f> pts = {{nan, 0}, {0, 0}, {nan, nan}, {2, 0}, {inf, 1}, {2, 2}, {nan, 3}, {0, 2}, {1, nan}};
    const size_t count = pts.size();
    std::vector<Vector2f> hull(count + 2, Vector2f(-7, -7));
    const int n = ConvexHull2D(pts.data(), int(count), hull.data());
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; ++i)
        EXPECT_GT(HullTurn2D(hull[i], hull[(i + 1) % n], hull[(i + 2) % n]), 0.0f) << i;
    EXPECT_EQ(hull[count + 1], Vector2f(-7, -7));
    std::vector<Vector2f> none = {{nan, nan}, {inf, 0}};
    EXPECT_EQ(ConvexHull2D(none.data(), 2, hull.data()), 0);
}

TEST(NavShapeGeometry, SimplifyHullRemovesNearChordPointsInOnePass)
{
    struct Case { std::vector<Vector2f> hull; float tolerance; std::vector<Vector2f> expected; };
    const Case cases[] = {
        // The near-collinear point at (1, 0.01) goes; the corners stay.
        {{{0, 0}, {0, 2}, {2, 2}, {2, 0}, {1, 0.01f}}, 0.1f, {{0, 0}, {0, 2}, {2, 2}, {2, 0}}},
        // Nothing near a chord: unchanged.
        {{{0, 0}, {0, 2}, {2, 2}, {2, 0}}, 0.1f, {{0, 0}, {0, 2}, {2, 2}, {2, 0}}},
        // A huge tolerance stops at 2 points.
        {{{0, 0}, {0, 2}, {2, 2}, {2, 0}}, 100.0f, {{2, 2}, {2, 0}}},
    };
    for (const Case& c : cases)
    {
        std::vector<Vector2f> h = c.hull;
        int count = int(h.size());
        SimplifyHull2D(h.data(), count, c.tolerance);
        ASSERT_EQ(count, int(c.expected.size()));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(h[i], c.expected[i]) << i;
    }
}

TEST(NavShapeGeometry, HullPlanesMitreRightAnglesAndBevelSharperCorners)
{
    struct Case { const char* name; std::vector<Vector2f> outline; int sidePlanes; };
    const Case cases[] = {
        {"square: four mitres", {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}, 4},
        {"right triangle: a mitre and two bevels", {{0, 0}, {0, 1}, {1, 0}}, 5},
        {"equilateral: three bevels", {{0, 0}, {0.5f, 0.8660254f}, {1, 0}}, 6},
        // Turning by 91 degrees at (0, 0) and (2, 0): bevels there, mitres at the others.
        {"slightly past right angles", {{0, 0}, {-0.0349f, 2}, {2, 2}, {2.0349f, 0}}, 6},
    };
    const CarveShape shape = BoxShape(Vector3f(0, 0, 0), Vector3f(1, 1, 1), kX, kY, kZ);
    for (const Case& c : cases)
    {
        const std::vector<Vector3f> pts = Prism(c.outline, -1, 1);
        CarveHull planes(kMemAI);
        ASSERT_TRUE(BuildHullPlanes(planes, shape, Vector3f(0, 0, 0), pts.data(), int(pts.size()), 2.0f, 0.5f)) << c.name;
        ASSERT_EQ(int(planes.size()), c.sidePlanes + 2) << c.name;
        // Every outline point lies inside all side planes by at least the radius (less a little
        // for the bevels, which cut corners by at most a quarter of the radius).
        for (int i = 0; i < c.sidePlanes; ++i)
        {
            EXPECT_FLOAT_EQ(planes[i].normal.y, 0.0f);
            for (const Vector3f& p : pts)
                EXPECT_LT(planes[i].GetDistanceToPoint(p), -0.2f) << c.name << " plane " << i;
        }
        const Plane& bottom = planes[c.sidePlanes];
        const Plane& top = planes[c.sidePlanes + 1];
        EXPECT_EQ(bottom.normal, Vector3f(0, -1, 0));
        EXPECT_FLOAT_EQ(bottom.distance, -1 - 2.0f);
        EXPECT_EQ(top.normal, Vector3f(0, 1, 0));
        EXPECT_FLOAT_EQ(top.distance, -1);
    }
    // The mitred square is pushed out by exactly the radius along each side.
    const std::vector<Vector3f> sq = Prism({{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}, -1, 1);
    CarveHull planes(kMemAI);
    ASSERT_TRUE(BuildHullPlanes(planes, shape, Vector3f(0, 0, 0), sq.data(), int(sq.size()), 2.0f, 0.5f));
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(planes[i].distance, -1.5f, 1e-5f);
}

TEST(NavShapeGeometry, HullPlanesUpAxisAndLeaningCaps)
{
    const std::vector<Vector3f> pts = Prism({{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}, -1, 1);
    // All extents zero: the weighted axis vanishes and (0, 1, 0) is used, with no extra caps.
    const float c = 0.70710677f;
    CarveShape flat = BoxShape(Vector3f(0, 5, 0), Vector3f(0, 0, 0), kX, Vector3f(0, c, c), Vector3f(0, -c, c));
    CarveHull planes(kMemAI);
    ASSERT_TRUE(BuildHullPlanes(planes, flat, Vector3f(0, 0, 0), pts.data(), int(pts.size()), 1.0f, 0.5f));
    ASSERT_EQ(planes.size(), 6u);
    EXPECT_EQ(planes[5].normal, Vector3f(0, 1, 0));

    // Tilted 45 degrees about x with a long y extent: the up axis leans, and the bounds add caps.
    CarveShape tilted = BoxShape(Vector3f(0, 5, 0), Vector3f(0.5f, 2, 0.5f), kX, Vector3f(0, c, c), Vector3f(0, -c, c));
    planes.clear();
    ASSERT_TRUE(BuildHullPlanes(planes, tilted, Vector3f(0, 1, 0), pts.data(), int(pts.size()), 1.0f, 0.5f));
    ASSERT_EQ(planes.size(), 8u);
    const Vector3f up = planes[5].normal;
    EXPECT_LT(std::fabs(up.y), 0.9848077f);
    EXPECT_NEAR(Magnitude(up), 1.0f, 1e-5f);
    EXPECT_EQ(planes[6].normal, Vector3f(0, -1, 0));
    EXPECT_FLOAT_EQ(planes[6].distance, (tilted.bounds.min.y - 1) - 1.0f);
    EXPECT_EQ(planes[7].normal, Vector3f(0, 1, 0));
    EXPECT_FLOAT_EQ(planes[7].distance, -(tilted.bounds.max.y - 1));

    // A single repeated point has no outline to push out.
    const std::vector<Vector3f> dot(5, Vector3f(1, 1, 1));
    planes.clear();
    EXPECT_FALSE(BuildHullPlanes(planes, flat, Vector3f(0, 0, 0), dot.data(), int(dot.size()), 1.0f, 0.5f));
    EXPECT_TRUE(planes.empty());
}

TEST(NavShapeGeometry, SlicedBoxSegmentsAndPenetration)
{
    Vector3f corners[8];
    CalculateBoxCorners(corners, Vector3f(0, 0, 0), Vector3f(1, 1, 1), kX, kY, kZ);
    Vector2f pts[kMaxBoxSlicePoints];
    // The four vertical edges cut at both heights, no corner strictly inside.
    EXPECT_EQ(SliceBoxPoints(pts, corners, -0.5f, 0.5f), 8);
    // All corners inside, nothing cut.
    EXPECT_EQ(SliceBoxPoints(pts, corners, -2, 2), 8);
    EXPECT_EQ(SliceBoxPoints(pts, corners, 2, 3), 0);

    float segs[kMaxBoxSlicePoints][4];
    Vector2f hull[kMaxBoxSlicePoints];
    ASSERT_EQ(BuildSlicedBoxSegments(segs, hull, corners, 0, 0.5f, 0.25f), 4);
    for (int e = 0; e < 4; ++e)
    {
        // Each pushed edge lies on one of the lines |x| = 1.25 or |z| = 1.25.
        const bool onX = std::fabs(std::fabs(segs[e][0]) - 1.25f) < 1e-5f && segs[e][0] == segs[e][2];
        const bool onZ = std::fabs(std::fabs(segs[e][1]) - 1.25f) < 1e-5f && segs[e][1] == segs[e][3];
        EXPECT_TRUE(onX || onZ) << e;
        EXPECT_EQ(std::fabs(hull[e].x), 1.0f);
        EXPECT_EQ(std::fabs(hull[e].y), 1.0f);
    }

    struct Case { Vector2f point; float radius; bool hit; float depth; };
    const Case cases[] = {
        {{0.5f, 0}, 0.25f, true, 0.75f},   // inside: distance to the wall plus the radius
        {{0, -0.75f}, 0.5f, true, 0.75f},
        {{1.2f, 0}, 0.5f, true, 0.3f},     // outside, overlapping
        {{2, 0}, 0.5f, false, 0},          // clear
        {{1.3f, 1.3f}, 0.5f, true, 0.5f - std::sqrt(0.18f)},  // near a corner
    };
    for (const Case& c : cases)
    {
        float depth = -1;
        EXPECT_EQ(SlicedBoxPenetration(depth, corners, c.point, c.radius, 0, 0.5f), c.hit) << c.point.x << "," << c.point.y;
        EXPECT_NEAR(depth, c.depth, 1e-5f) << c.point.x << "," << c.point.y;
    }
    float depth = -1;
    EXPECT_FALSE(SlicedBoxPenetration(depth, corners, Vector2f(0, 0), 1, 3, 4));
    EXPECT_EQ(depth, 0);

    // A box without width (a vertical sheet) slices to a line: no segments, no penetration.
    Vector3f sheet[8];
    CalculateBoxCorners(sheet, Vector3f(0, 0, 0), Vector3f(0, 1, 1), kX, kY, kZ);
    EXPECT_EQ(BuildSlicedBoxSegments(segs, hull, sheet, -0.5f, 0.5f, 0.25f), 0);
    EXPECT_FALSE(SlicedBoxPenetration(depth, sheet, Vector2f(0, 0), 0.5f, -0.5f, 0.5f));
}

TEST(NavShapeGeometry, CapsuleSlices)
{
    struct Case
    {
        const char* name;
        Vector3f center, extents, axis;
        float y0, y1;
        int count;
        Vector2f p0, p1;
        float radius;
    };
    const float r02 = std::sqrt(0.25f - 0.04f);
    const Case cases[] = {
        {"upright above, within reach", {0, 3, 0}, {0.5f, 1.5f, 0.5f}, kY, 0, 1.8f, 1, {0, 0}, {0, 0}, r02},
        {"upright above, out of reach", {0, 3, 0}, {0.5f, 1.5f, 0.5f}, kY, 0, 1.4f, 0, {0, 0}, {0, 0}, 0},
        {"upright below, within reach", {0, -3, 0}, {0.5f, 1.5f, 0.5f}, Vector3f(0, -1, 0), -1.8f, 0, 1, {0, 0}, {0, 0}, r02},
        {"upright overlapping", {2, 3, 1}, {0.5f, 1.5f, 0.5f}, kY, 0, 3, 2, {2, 1}, {2, 1}, 0.5f},
        {"lying inside the slab", {0, 0.3f, 0}, {0.5f, 2, 0.5f}, kX, 0, 2, 2, {-1.5f, 0}, {1.5f, 0}, 0.5f},
        {"lying below the slab", {0, 0.3f, 0}, {0.5f, 2, 0.5f}, kX, 0.5f, 2, 2, {1.5f, 0}, {-1.5f, 0}, r02},
        // No straight part, lying axis, touching the slab from below: span 0 and a zero numerator
        // give the bottom point rather than NaN.
        {"sphere touching from below", {1, 0, 2}, {0.5f, 0.5f, 0.5f}, kX, 0.5f, 1, 2, {1, 2}, {1, 2}, 0},
        {"lying sphere inside", {1, 0.7f, 2}, {0.5f, 0.5f, 0.5f}, kX, 0.5f, 1, 2, {1, 2}, {1, 2}, 0.5f},
    };
    for (const Case& c : cases)
    {
        Vector2f out[2] = {{99, 99}, {99, 99}};
        float radius = -1;
        const int n = SliceCapsule(out, radius, c.center, c.extents, c.axis, c.y0, c.y1);
        ASSERT_EQ(n, c.count) << c.name;
        if (n == 0)
            continue;
        EXPECT_NEAR(radius, c.radius, 1e-5f) << c.name;
        EXPECT_NEAR(out[0].x, c.p0.x, 1e-5f) << c.name;
        EXPECT_NEAR(out[0].y, c.p0.y, 1e-5f) << c.name;
        if (n == 2)
        {
            EXPECT_NEAR(out[1].x, c.p1.x, 1e-5f) << c.name;
            EXPECT_NEAR(out[1].y, c.p1.y, 1e-5f) << c.name;
        }
    }

    // Lying along x with r = 0.5 and h = 1.5: beside the straight part, past its end, clear.
    float depth = -1;
    EXPECT_TRUE(CapsuleSlicePenetration(depth, Vector3f(0, 0.3f, 0), Vector3f(0.5f, 2, 0.5f), kX, Vector2f(0, 0.8f), 0.5f, 0, 2));
    EXPECT_NEAR(depth, 0.2f, 1e-5f);
    EXPECT_TRUE(CapsuleSlicePenetration(depth, Vector3f(0, 0.3f, 0), Vector3f(0.5f, 2, 0.5f), kX, Vector2f(2.4f, 0), 0.5f, 0, 2));
    EXPECT_NEAR(depth, 0.1f, 1e-5f);
    EXPECT_FALSE(CapsuleSlicePenetration(depth, Vector3f(0, 0.3f, 0), Vector3f(0.5f, 2, 0.5f), kX, Vector2f(2.6f, 0), 0.5f, 0, 2));
    EXPECT_EQ(depth, 0);
    EXPECT_FALSE(CapsuleSlicePenetration(depth, Vector3f(0, 9, 0), Vector3f(0.5f, 2, 0.5f), kY, Vector2f(0, 0), 0.5f, 0, 2));
}
} // namespace navshapegeometrytests
