#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"

namespace
{
const float kPi = 3.14159265f;

void ExpectQuatNear(const Quaternionf& a, const Quaternionf& b, float eps)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
    EXPECT_NEAR(a.w, b.w, eps);
}

void ExpectVecNear(const Vector3f& a, const Vector3f& b, float eps)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Rotates v by q as q*v*q^-1.
Vector3f Rotate(const Quaternionf& q, const Vector3f& v)
{
    Quaternionf r = q * Quaternionf(v.x, v.y, v.z, 0.0f) * Conjugate(q);
    return Vector3f(r.x, r.y, r.z);
}
} // namespace

TEST(QuaternionEuler, IdentityGivesZeroAnglesInEveryOrder)
{
    for (int order = 0; order < 6; ++order)
        ExpectVecNear(QuaternionToEuler(Quaternionf::identity(), order), Vector3f(0, 0, 0), 0.0f);
}

TEST(QuaternionEuler, OrderTableAppliesRotationsInTheStatedSequence)
{
    // Order 4 applies z, then x, then y: rotate step by step and compare.
    const Vector3f e(0.3f, -0.7f, 1.1f);
    const Quaternionf qx(std::sin(e.x / 2), 0, 0, std::cos(e.x / 2));
    const Quaternionf qy(0, std::sin(e.y / 2), 0, std::cos(e.y / 2));
    const Quaternionf qz(0, 0, std::sin(e.z / 2), std::cos(e.z / 2));
    const Quaternionf axes[3] = {qx, qy, qz};
    const int sequence[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    const Vector3f v(0.2f, 0.5f, -0.9f);
    for (int order = 0; order < 6; ++order)
    {
        Vector3f expected = v;
        for (int step = 0; step < 3; ++step)
            expected = Rotate(axes[sequence[order][step]], expected);
        ExpectVecNear(Rotate(EulerToQuaternion(e, order), v), expected, 1e-5f);
    }
}

TEST(QuaternionEuler, RoundTripsInEveryOrder)
{
    const Vector3f angles[] = {{0.3f, -0.7f, 1.1f}, {-1.2f, 0.4f, -2.5f}, {0.0f, 1.0f, 0.0f}, {1.4f, 0.0f, 0.0f}};
    for (int order = 0; order < 6; ++order)
        for (const Vector3f& e : angles)
        {
            const Quaternionf q = EulerToQuaternion(e, order);
            const Quaternionf back = EulerToQuaternion(QuaternionToEuler(q, order), order);
            // The same rotation, possibly with the opposite sign.
            EXPECT_NEAR(std::fabs(Dot(q, back)), 1.0f, 1e-5f) << "order " << order;
        }
}

TEST(QuaternionEuler, SingularBranchRecoversQuarterTurnAboutX)
{
    const Quaternionf q = EulerToQuaternion(Vector3f(kPi / 2, 0, 0), kOrderZXY);
    // asin near 1 magnifies the float rounding of sin and cos of pi/4.
    const Vector3f back = QuaternionToEuler(q, kOrderZXY);
    ExpectVecNear(back, Vector3f(kPi / 2, 0, 0), 5e-4f);
    EXPECT_EQ(back.z, 0.0f);
    // Singular in every order whose middle axis is x: a gimbal-locked round trip is still the same rotation.
    for (int order = 0; order < 6; ++order)
    {
        const Vector3f e(kPi / 2, kPi / 2, kPi / 2);
        const Quaternionf a = EulerToQuaternion(e, order);
        const Quaternionf b = EulerToQuaternion(QuaternionToEuler(a, order), order);
        EXPECT_NEAR(std::fabs(Dot(a, b)), 1.0f, 1e-4f) << "order " << order;
    }
}

TEST(QuaternionEuler, EulerToMatrixIsTheDefaultOrderRotation)
{
    const Vector3f e(0.3f, -0.7f, 1.1f);
    Matrix3x3f a, b;
    EulerToMatrix(e, a);
    QuaternionToMatrix3x3(EulerToQuaternion(e, kOrderDefault), b);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-6f);
}

TEST(QuaternionSlerp, OppositeSignIsTheSameRotation)
{
    const Quaternionf q = Normalize(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f));
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f})
        ExpectQuatNear(QuaternionSlerp(q, -q, t), q, 1e-6f);
}

TEST(QuaternionSlerp, BranchesAtDotPointNineFive)
{
    // d exactly 0.95: normalized linear blend.
    const Quaternionf q1(0, 0, 0, 1);
    const float s = std::sqrt(1.0f - 0.95f * 0.95f);
    const Quaternionf q2(s, 0, 0, 0.95f);
    ASSERT_EQ(Dot(q1, q2), 0.95f);
    EXPECT_EQ(QuaternionSlerp(q1, q2, 0.5f), Normalize(q1 + (q2 - q1) * 0.5f));
    // Wide angles use the spherical form: halfway between identity and a half turn about z.
    const Quaternionf half = QuaternionSlerp(q1, Quaternionf(0, 0, 1, 0), 0.5f);
    ExpectQuatNear(half, Quaternionf(0, 0, std::sqrt(0.5f), std::sqrt(0.5f)), 1e-6f);
    EXPECT_NEAR(QuaternionAngle(q1, half), kPi / 2, 1e-5f);
}

TEST(FromToRotation, IdentityAndHalfTurn)
{
    Matrix3x3f m;
    FromToRotation(Vector3f(0, 1, 0), Vector3f(0, 1, 0), m);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m[i], (i % 4 == 0) ? 1.0f : 0.0f);

    FromToRotation(Vector3f(1, 0, 0), Vector3f(-1, 0, 0), m);
    const float expected[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(m[i], expected[i]) << i;

    // General case maps from onto to; the quaternion form accepts any length.
    const Quaternionf q = FromToRotationQuaternion(Vector3f(2, 0, 0), Vector3f(0, 0, 5));
    ExpectVecNear(Rotate(q, Vector3f(1, 0, 0)), Vector3f(0, 0, 1), 1e-6f);
    EXPECT_EQ(FromToRotationQuaternion(Vector3f(0, 0, 0), Vector3f(1, 0, 0)), Quaternionf::identity());
}

TEST(LookRotation, DegenerateInputsLeaveQuaternionUnchanged)
{
    const Quaternionf sentinel(0.1f, 0.2f, 0.3f, 0.4f);
    struct Case { Vector3f forward, up; } cases[] = {
        {{0, 1, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 1, 0}},
        {{0, 2, 0}, {0, -3, 0}},
    };
    for (const Case& c : cases)
    {
        Quaternionf q = sentinel;
        EXPECT_FALSE(LookRotationToQuaternion(c.forward, c.up, q));
        EXPECT_EQ(q, sentinel);
    }
    Quaternionf q = sentinel;
    ASSERT_TRUE(LookRotationToQuaternion(Vector3f(1, 0, 0), Vector3f(0, 1, 0), q));
    ExpectVecNear(Rotate(q, Vector3f(0, 0, 1)), Vector3f(1, 0, 0), 1e-6f);
    ExpectVecNear(Rotate(q, Vector3f(0, 1, 0)), Vector3f(0, 1, 0), 1e-6f);
}

TEST(MatrixToQuaternion, RoundTripsThroughEveryTraceBranch)
{
    const Quaternionf qs[] = {
        Normalize(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f)), // trace > 0
        Normalize(Quaternionf(0.9f, 0.2f, 0.1f, 0.1f)), // x dominant
        Normalize(Quaternionf(0.1f, 0.9f, 0.2f, 0.1f)), // y dominant
        Normalize(Quaternionf(0.2f, 0.1f, 0.9f, 0.1f)), // z dominant
    };
    for (const Quaternionf& q : qs)
    {
        Matrix4x4f m;
        QuaternionToMatrix(q, m);
        Quaternionf back;
        MatrixToQuaternion(m, back);
        EXPECT_NEAR(std::fabs(Dot(q, back)), 1.0f, 1e-6f);
    }
}

TEST(Matrix4x4, InvertFullAndInPlace)
{
    Matrix4x4f m;
    m.SetTRS(Vector3f(1, 2, 3), Normalize(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f)), Vector3f(2, 3, 4));
    m.Get(3, 0) = 0.25f; // not affine
    Matrix4x4f inv;
    ASSERT_TRUE(InvertMatrix4x4Full(m, inv));
    Matrix4x4f product = m;
    product *= inv;
    EXPECT_TRUE(product.IsIdentity(1e-5f));

    Matrix4x4f inPlace = m;
    ASSERT_TRUE(InvertMatrix4x4Full(inPlace.m_Data, inPlace.m_Data));
    EXPECT_TRUE(CompareApproximately(inPlace, inv, 0.0f));

    Matrix4x4f singular = m;
    for (int c = 0; c < 4; ++c)
        singular.Get(2, c) = 0.0f;
    Matrix4x4f out = m;
    EXPECT_FALSE(InvertMatrix4x4Full(singular, out));
    for (float f : out.m_Data)
        EXPECT_EQ(f, 0.0f);
}

TEST(Matrix4x4, Invert3x3ThresholdOnDeterminantSquared)
{
    struct Case { float scale; bool ok; } cases[] = {{1e-4f, true}, {1e-5f, false}, {2.0f, true}};
    for (const Case& c : cases)
    {
        Matrix4x4f m;
        m.SetScale(Vector3f(c.scale, c.scale, c.scale));
        m.Get(0, 3) = 5.0f;
        Matrix4x4f out;
        out.SetIdentity();
        EXPECT_EQ(m.Invert3x3(out), c.ok) << c.scale;
        if (c.ok)
        {
            EXPECT_NEAR(out.Get(0, 0) * c.scale, 1.0f, 1e-6f);
            EXPECT_NEAR(out.Get(0, 3), -5.0f / c.scale, std::fabs(5e-6f / c.scale));
            EXPECT_EQ(out.Get(3, 3), 1.0f);
        }
        else
        {
            for (float f : out.m_Data)
                EXPECT_EQ(f, 0.0f);
        }
    }
}

TEST(Matrix4x4, DeterminantAndTransposeAndTRInverse)
{
    Matrix4x4f m;
    m.SetTRS(Vector3f(4, 5, 6), Normalize(Quaternionf(0.3f, -0.2f, 0.1f, 0.9f)), Vector3f(2, 3, 4));
    EXPECT_NEAR(m.GetDeterminant(), 24.0f, 1e-4f);

    Matrix4x4f t = m;
    t.Transpose();
    EXPECT_EQ(t.Get(0, 3), m.Get(3, 0));
    EXPECT_EQ(t.Get(3, 1), m.Get(1, 3));

    const Quaternionf rot = Normalize(Quaternionf(0.3f, -0.2f, 0.1f, 0.9f));
    Matrix4x4f tr, trInv;
    tr.SetTR(Vector3f(4, 5, 6), rot);
    trInv.SetTRInverse(Vector3f(4, 5, 6), rot);
    tr *= trInv;
    EXPECT_TRUE(tr.IsIdentity(1e-5f));
}

TEST(Matrix4x4, ComputeTransformTypeTable)
{
    struct Case { Vector3f colSqLengthsAsScale; TransformType expected; } cases[] = {
        {{std::sqrt(1.000005f), 1, 1}, kNoScaleTransform},
        {{2, 2, 2}, kUniformScaleTransform},
        {{1, 2, 1}, kNonUniformScaleTransform},
        {{1, 0, 1}, kNonUniformScaleTransform},
    };
    for (const Case& c : cases)
    {
        Matrix4x4f m;
        m.SetScale(c.colSqLengthsAsScale);
        EXPECT_EQ(ComputeTransformType(m, 1e-5f), c.expected);
    }
}

TEST(Matrix4x4, IsIdentityRejectsNaN)
{
    Matrix4x4f m;
    m.SetIdentity();
    EXPECT_TRUE(m.IsIdentity(1e-5f));
    m.Get(1, 2) = std::nanf("");
    EXPECT_FALSE(m.IsIdentity(1e-5f));
}

TEST(Matrix4x4, Projections)
{
    Matrix4x4f p;
    p.SetPerspective(90.0f, 1.0f, 1.0f, 3.0f);
    EXPECT_NEAR(p.Get(0, 0), 1.0f, 1e-6f);
    EXPECT_NEAR(p.Get(1, 1), 1.0f, 1e-6f);
    EXPECT_EQ(p.Get(2, 2), -2.0f);
    EXPECT_EQ(p.Get(2, 3), -3.0f);
    EXPECT_EQ(p.Get(3, 2), -1.0f);
    EXPECT_EQ(p.Get(3, 3), 0.0f);

    // A perspective re-made for new planes equals one built with them.
    Matrix4x4f f, g;
    f.SetFrustum(-1, 2, -0.5f, 1.5f, 1, 10);
    f.AdjustDepthRange(1, 2, 20);
    g.SetFrustum(-2, 4, -1, 3, 2, 20);
    EXPECT_TRUE(CompareApproximately(f, g, 1e-5f));

    Matrix4x4f o, o2;
    o.SetOrtho(-1, 1, -1, 1, 0, 10);
    o.AdjustDepthRange(0, 1, 5);
    o2.SetOrtho(-1, 1, -1, 1, 1, 5);
    EXPECT_TRUE(CompareApproximately(o, o2, 0.0f));

    Matrix4x4f tb;
    tb.SetFrustumTopBottom(-1, 2, 1.5f, -0.5f, 1, 10);
    Matrix4x4f bt;
    bt.SetFrustum(-1, 2, -0.5f, 1.5f, 1, 10);
    EXPECT_TRUE(CompareApproximately(tb, bt, 0.0f));
}

TEST(Matrix4x4, ProductsAndArrayTransforms)
{
    Matrix4x4f a, b, full, affine;
    a.SetTRS(Vector3f(1, 2, 3), Normalize(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f)), Vector3f(1, 2, 3));
    b.SetTRS(Vector3f(-3, 0, 2), Normalize(Quaternionf(-0.4f, 0.2f, 0.1f, 0.8f)), Vector3f(2, 1, 1));
    MultiplyMatrices4x4(a, b, full);
    MultiplyMatrices3x4(a, b, affine);
    EXPECT_TRUE(CompareApproximately(full, affine, 1e-5f));
    Matrix4x4f c = a;
    c *= b;
    EXPECT_TRUE(CompareApproximately(c, full, 0.0f));

    struct Strided { Vector3f v; float pad; } in[2] = {{{1, 0, 0}, 9}, {{0, 1, 0}, 9}}, out[2] = {};
    Matrix4x4f t;
    t.SetTranslate(Vector3f(10, 20, 30));
    MultiplyPointArrayStrided(t, in, sizeof(Strided), out, sizeof(Strided), 2);
    ExpectVecNear(out[1].v, Vector3f(10, 21, 30), 0.0f);
    EXPECT_EQ(out[1].pad, 0.0f); // padding untouched
    MultiplyVectorArrayStrided(t, in, sizeof(Strided), out, sizeof(Strided), 2);
    ExpectVecNear(out[0].v, Vector3f(1, 0, 0), 0.0f);
    MultiplyPointArrayStrided(t, in, sizeof(Strided), out, sizeof(Strided), 0);
    ExpectVecNear(out[0].v, Vector3f(1, 0, 0), 0.0f);
}

TEST(Matrix3x3, InvertAndFailure)
{
    Matrix3x3f m;
    EulerToMatrix(Vector3f(0.3f, 0.2f, 0.1f), m);
    m.Scale(Vector3f(2, 3, 4));
    Matrix3x3f inv = m;
    ASSERT_TRUE(inv.Invert());
    Matrix3x3f prod = m;
    prod *= inv;
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(prod[i], (i % 4 == 0) ? 1.0f : 0.0f, 1e-5f);

    Matrix3x3f zero;
    zero.SetIdentity();
    zero.Get(1, 1) = 0.0f;
    EXPECT_FALSE(zero.InvertTranspose());
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(zero[i], 0.0f);
}

TEST(VectorFunctions, NormalizeStableAndOrthoNormalize)
{
    float inv = -1.0f;
    EXPECT_EQ(NormalizeStable(Vector3f(0, 0, 0), 0.0f, inv), Vector3f(0, 1, 0));
    EXPECT_EQ(inv, 0.0f);
    ExpectVecNear(NormalizeStable(Vector3f(3, 4, 0), 0.0f, inv), Vector3f(0.6f, 0.8f, 0), 1e-7f);
    EXPECT_NEAR(inv, 0.2f, 1e-7f);
    ExpectVecNear(NormalizeStable(Vector3f(0, 0, -1e-30f), 0.0f, inv), Vector3f(0, 0, -1), 0.0f);
    EXPECT_EQ(NormalizeStable(Vector3f(1e-3f, 0, 0), 1e-2f, inv), Vector3f(0, 1, 0));

    Vector3f n(0, 0, 5), t(0, 0, 2); // parallel: a perpendicular tangent is made up
    OrthoNormalize(n, t);
    ExpectVecNear(n, Vector3f(0, 0, 1), 0.0f);
    EXPECT_NEAR(Magnitude(t), 1.0f, 1e-6f);
    EXPECT_NEAR(Dot(n, t), 0.0f, 1e-6f);

    Vector3f n2(0, 0, 0), t2(1, 1, 0);
    OrthoNormalize(n2, t2);
    ExpectVecNear(n2, Vector3f(1, 0, 0), 0.0f);
    ExpectVecNear(t2, Vector3f(0, 1, 0), 1e-6f);

    EXPECT_NEAR(ScaledAsin(2.0f, 5.0f), kPi, 1e-6f);
}
