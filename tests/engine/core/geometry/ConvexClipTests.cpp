#include "engine/core/geometry/ConvexClip.h"

#include <cmath>
#include <gtest/gtest.h>
#include "engine/core/geometry/AABB.h"
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Matrix4x4f.h"

namespace
{
const Vector3f kTriangle[3] = {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 2, 0)};

// Corners of the axis box [lo, hi]^3 in frustum order (near face z = lo, far face z = hi).
void BoxCorners(float lo, float hi, Vector3f out[8])
{
    const float xy[4][2] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
    for (int i = 0; i < 4; ++i)
    {
        out[i] = Vector3f(xy[i][0], xy[i][1], lo);
        out[i + 4] = Vector3f(xy[i][0], xy[i][1], hi);
    }
}
} // namespace

TEST(ConvexClip, TriangleAllInAllOutAndCut)
{
    Vector3f out[8], caps[8];
    uint8_t count = 99, capCount = 0;
    ASSERT_TRUE(ClipPolygonAgainstPlane(3, kTriangle, Plane(Vector3f(1, 0, 0), 5), count, out, capCount, caps));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(out[0], kTriangle[1]);  // rotated to start at point 1
    EXPECT_EQ(out[1], kTriangle[2]);
    EXPECT_EQ(out[2], kTriangle[0]);
    EXPECT_EQ(capCount, 0);

    EXPECT_FALSE(ClipPolygonAgainstPlane(3, kTriangle, Plane(Vector3f(1, 0, 0), -5), count, out, capCount, caps));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(ClipPolygonAgainstPlane(2, kTriangle, Plane(Vector3f(1, 0, 0), 5), count, out, capCount, caps));

    // Keep x <= 1: the triangle loses its corner at (2, 0) and gains two points on x = 1.
    ASSERT_TRUE(ClipPolygonAgainstPlane(3, kTriangle, Plane(Vector3f(-1, 0, 0), 1), count, out, capCount, caps));
    ASSERT_EQ(count, 4);
    ASSERT_EQ(capCount, 2);
    EXPECT_EQ(caps[0], Vector3f(1, 0, 0));
    EXPECT_EQ(caps[1], Vector3f(1, 1, 0));
    for (int i = 0; i < count; ++i)
        EXPECT_LE(out[i].x, 1.0f);
}

TEST(ConvexClip, ClipSpaceBoundsClampXYOnly)
{
    // One big quad in front of the camera, reaching far outside the view on x and y.
    const Vector3f quad[4] = {Vector3f(-100, -100, 5), Vector3f(100, -100, 5), Vector3f(100, 100, 5), Vector3f(-100, 100, 5)};
    const uint8_t counts[1] = {4};
    Matrix4x4f scale;
    scale.SetScale(Vector3f(1, 1, 3));
    MinMaxAABB bounds;
    CalculateClipSpaceBoundsOfPolygons(quad, counts, 1, Plane(Vector3f(0, 0, 1), 0), scale, bounds);
    EXPECT_EQ(bounds.min.x, -1.0f);
    EXPECT_EQ(bounds.max.y, 1.0f);
    EXPECT_EQ(bounds.min.z, 15.0f);  // z is not clamped
    EXPECT_EQ(bounds.max.z, 15.0f);

    // Wholly behind the plane: nothing grows the box; only the clamp applies.
    MinMaxAABB none;
    CalculateClipSpaceBoundsOfPolygons(quad, counts, 1, Plane(Vector3f(0, 0, -1), 0), scale, none);
    EXPECT_EQ(none.min.z, std::numeric_limits<float>::infinity());
}

TEST(ConvexClip, FrustumInsideBoxGivesCornersAndExits)
{
    Vector3f corners[8];
    BoxCorners(-1, 1, corners);
    const MinMaxAABB box(Vector3f(-10, -10, -10), Vector3f(10, 10, 10));
    dynamic_array<Vector3f> points;
    GetClippedFrustumLightPoints(corners, Vector3f(0, -1, 0), box, points);
    ASSERT_EQ(points.size(), 48u);
    for (size_t i = 0; i < points.size(); i += 2)
    {
        // Every point is followed by where the ray toward the light (+y) leaves the box.
        EXPECT_EQ(points[i + 1].x, points[i].x);
        EXPECT_FLOAT_EQ(points[i + 1].y, 10.0f);
        EXPECT_EQ(points[i + 1].z, points[i].z);
    }
}

TEST(ConvexClip, FrustumOutsideOrCutByBox)
{
    Vector3f corners[8];
    BoxCorners(20, 30, corners);
    const MinMaxAABB box(Vector3f(-10, -10, -10), Vector3f(10, 10, 10));
    dynamic_array<Vector3f> points;
    GetClippedFrustumLightPoints(corners, Vector3f(0, 0, 1), box, points);
    EXPECT_TRUE(points.empty());

    // Half of the cube sticks out on x: every kept point lies inside the box.
    BoxCorners(-2, 2, corners);
    for (Vector3f& c : corners)
        c.x += 10.0f;
    GetClippedFrustumLightPoints(corners, Vector3f(0.3f, -1, 0.2f), box, points);
    ASSERT_FALSE(points.empty());
    ASSERT_EQ(points.size() % 2, 0u);
    for (size_t i = 0; i < points.size(); ++i)
    {
        const Vector3f& p = points[i];
        // Clipped points stay in the part of the cube inside the box; exits stay in the box.
        EXPECT_GE(p.x, (i % 2 == 0 ? 8.0f : -10.0f) - 1e-4f);
        EXPECT_LE(p.x, 10.0f + 1e-4f);
        EXPECT_LE(std::fabs(p.y), 10.0f + 1e-4f);
        EXPECT_LE(std::fabs(p.z), 10.0f + 1e-4f);
    }
}

TEST(ConvexClip, BoundingSphereCandidatesAndCircumsphere)
{
    // A short slice with a wide far face: corners 5 and 7 span the far face's diagonal and
    // the small near face lies inside that sphere.
    const float xy[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    Vector3f corners[8];
    for (int i = 0; i < 4; ++i)
    {
        corners[i] = Vector3f(xy[i][0] * 0.1f, xy[i][1] * 0.1f, 0);
        corners[i + 4] = Vector3f(xy[i][0] * 5, xy[i][1] * 5, 1);
    }
    Vector3f center;
    float radius;
    CalculateFrustumBoundingSphere(corners, center, radius);
    EXPECT_EQ(center, Vector3f(0, 0, 1));
    EXPECT_FLOAT_EQ(radius, std::sqrt(50.0f));

    // A cube: neither diagonal sphere holds the other face; the circumsphere is the answer.
    BoxCorners(-1, 1, corners);
    CalculateFrustumBoundingSphere(corners, center, radius);
    EXPECT_NEAR(Magnitude(center), 0.0f, 1e-5f);
    EXPECT_NEAR(radius, std::sqrt(3.0f), 1e-5f);

    const Vector3f tetra[4] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
    CalculateCircumsphere(tetra, center, radius);
    EXPECT_NEAR(center.x, 0.0f, 1e-5f);
    EXPECT_NEAR(center.y, 0.0f, 1e-5f);
    EXPECT_NEAR(center.z, 0.0f, 1e-5f);
    EXPECT_NEAR(radius, 1.0f, 1e-5f);

    // A long thin slice: neither diagonal sphere holds the other face, so the circumsphere is used.
    Vector3f slice[8];
    const float nearHalf = 0.1f, farHalf = 5.0f;
    for (int i = 0; i < 4; ++i)
    {
        slice[i] = Vector3f(xy[i][0] * nearHalf, xy[i][1] * nearHalf, 0);
        slice[i + 4] = Vector3f(xy[i][0] * farHalf, xy[i][1] * farHalf, 10);
    }
    CalculateFrustumBoundingSphere(slice, center, radius);
    for (int i : {0, 3, 5, 7})
        EXPECT_NEAR(Magnitude(slice[i] - center), radius, 1e-3f);
}
