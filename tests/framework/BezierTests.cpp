#include <gtest/gtest.h>
#include "framework/Bezier.h"

namespace bezier_tests
{
using VelmoraRuntime::Bezier;

void ExpectVector(const Vector3f& expected, const Vector3f& actual)
{
    EXPECT_EQ(expected.x, actual.x);
    EXPECT_EQ(expected.y, actual.y);
    EXPECT_EQ(expected.z, actual.z);
}

// De Casteljau in double precision, an independent reference for the Bernstein forms.
Vector3f Lerp(const Vector3f& a, const Vector3f& b, double t)
{
    return Vector3f(float(a.x + (double(b.x) - a.x) * t), float(a.y + (double(b.y) - a.y) * t),
                    float(a.z + (double(b.z) - a.z) * t));
}

const Vector3f kP0(0.0f, 0.0f, 0.0f), kP1(1.0f, 2.0f, -1.0f), kP2(3.0f, 2.5f, 0.5f), kP3(4.0f, -1.0f, 2.0f);
} // namespace bezier_tests

using bezier_tests::Bezier;
using bezier_tests::ExpectVector;
using bezier_tests::kP0;
using bezier_tests::kP1;
using bezier_tests::kP2;
using bezier_tests::kP3;

TEST(Bezier, PointsClampTToTheCurve)
{
    ExpectVector(kP3, Bezier::CubicPoint(kP0, kP1, kP2, kP3, 1.5f));
    ExpectVector(kP0, Bezier::CubicPoint(kP0, kP1, kP2, kP3, -1.0f));
    ExpectVector(kP2, Bezier::QuadraticPoint(kP0, kP1, kP2, 7.0f));
    ExpectVector(kP0, Bezier::QuadraticPoint(kP0, kP1, kP2, -0.5f));
    // The derivative of the cubic is clamped too: beyond 1 it is the end tangent.
    ExpectVector(Bezier::CubicDerivative(kP0, kP1, kP2, kP3, 1.0f), Bezier::CubicDerivative(kP0, kP1, kP2, kP3, 3.0f));
    ExpectVector(Vector3f(3.0f, 6.0f, -3.0f), Bezier::CubicDerivative(kP0, kP1, kP2, kP3, 0.0f)); // 3 (p1 - p0)
    ExpectVector(Vector3f(3.0f, 6.0f, -3.0f), Bezier::CubicDerivative(kP0, kP1, kP2, kP3, -2.0f));
}

TEST(Bezier, QuadraticDerivativeIsNotClamped)
{
    const Vector3f a(0, 0, 0), b(1, 0, 0), c(2, 0, 0);
    for (float t : {-1.0f, 0.0f, 0.5f, 2.0f})
        ExpectVector(Vector3f(2, 0, 0), Bezier::QuadraticDerivative(a, b, c, t));
    ExpectVector(Vector3f(0, -6, 0), Bezier::QuadraticDerivative(a, Vector3f(0, 1, 0), Vector3f(0, 0, 0), 2.0f));
}

TEST(Bezier, InteriorPointsAndTangentsMatchDeCasteljau)
{
    for (float t : {0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f})
    {
        SCOPED_TRACE(t);
        const Vector3f q01 = bezier_tests::Lerp(kP0, kP1, t), q12 = bezier_tests::Lerp(kP1, kP2, t),
                       q23 = bezier_tests::Lerp(kP2, kP3, t);
        const Vector3f quad = bezier_tests::Lerp(q01, q12, t);
        const Vector3f r0 = bezier_tests::Lerp(q01, q12, t), r1 = bezier_tests::Lerp(q12, q23, t);
        const Vector3f cubic = bezier_tests::Lerp(r0, r1, t);
        const Vector3f q = Bezier::QuadraticPoint(kP0, kP1, kP2, t), c = Bezier::CubicPoint(kP0, kP1, kP2, kP3, t);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(quad[i], q[i], 1e-5f);
            EXPECT_NEAR(cubic[i], c[i], 1e-5f);
        }
        // The tangent of de Casteljau's last step: 2 (q12 - q01) and 3 (r1 - r0).
        const Vector3f dq = Bezier::QuadraticDerivative(kP0, kP1, kP2, t);
        const Vector3f dc = Bezier::CubicDerivative(kP0, kP1, kP2, kP3, t);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(2.0f * (q12[i] - q01[i]), dq[i], 1e-4f);
            EXPECT_NEAR(3.0f * (r1[i] - r0[i]), dc[i], 1e-4f);
        }
    }
}

TEST(Bezier, SinglePrecisionInTheWrittenOrder)
{
    // Bits worked out apart, rounding to single precision after every product and sum taken
    // left to right; the exact (double) value rounds differently in every component.
    const Vector3f p0(0.3f, 1.7f, -2.9f), p1(10.1f, -3.3f, 0.7f), p2(-4.4f, 8.8f, 1.1f), p3(2.2f, 0.05f, 9.9f);
    ExpectVector(Vector3f(0x1.47381cp+1f, 0x1.59a026p-1f, -0x1.e786bep+0f), Bezier::CubicPoint(p0, p1, p2, p3, 0.1f));
}
