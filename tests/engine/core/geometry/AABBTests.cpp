#include "engine/core/geometry/AABB.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"

namespace
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

void ExpectNear(const Vector3f& a, const Vector3f& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

Matrix4x4f RotatedScaledMoved()
{
    Matrix4x4f m;
    m.SetTRS(Vector3f(1, -2, 3), EulerToQuaternion(Vector3f(0.3f, 1.1f, -0.4f)), Vector3f(2, 0.5f, 3));
    return m;
}
} // namespace

TEST(AABB, EmptyMinMaxStartsAtInfinityAndAccumulates)
{
    MinMaxAABB b;
    EXPECT_EQ(b.min.x, kInf);
    EXPECT_EQ(b.max.z, -kInf);
    EXPECT_FALSE(b.IsValid());
    b.Encapsulate(Vector3f(1, -1, 5));
    b.Encapsulate(Vector3f(-3, 2, 4));
    EXPECT_EQ(b.min, Vector3f(-3, -1, 4));
    EXPECT_EQ(b.max, Vector3f(1, 2, 5));
    const AABB a = ToAABB(b);
    EXPECT_EQ(a.center, Vector3f(-1, 0.5f, 4.5f));
    EXPECT_EQ(a.extent, Vector3f(2, 1.5f, 0.5f));
    const MinMaxAABB back(a);
    EXPECT_EQ(back.min, b.min);
    EXPECT_EQ(back.max, b.max);
}

TEST(AABB, TransformsAgreeWithEightCorners)
{
    const AABB box(Vector3f(0.5f, 1, -2), Vector3f(1, 2, 0.25f));
    const Matrix4x4f m = RotatedScaledMoved();
    AABB fast, slow;
    TransformAABB(box, m, fast);
    TransformAABBSlow(box, m, slow);
    ExpectNear(fast.center, slow.center);
    ExpectNear(fast.extent, slow.extent);

    // In-place use is allowed.
    AABB inPlace = box;
    TransformAABB(inPlace, m, inPlace);
    EXPECT_EQ(inPlace, fast);

    // Position/rotation form and its inverse bring the box back.
    const Quaternionf q = EulerToQuaternion(Vector3f(0.2f, -0.7f, 1.3f));
    const Vector3f pos(4, 5, 6);
    AABB rotated, back;
    TransformAABBPositionRotation(box, pos, q, rotated);
    Matrix4x4f tr;
    tr.SetTR(pos, q);
    AABB viaMatrix;
    TransformAABB(box, tr, viaMatrix);
    ExpectNear(rotated.center, viaMatrix.center);
    ExpectNear(rotated.extent, viaMatrix.extent);
    InverseTransformAABB(rotated, pos, q, back);
    ExpectNear(back.center, box.center);
    // Extents only grow through a rotation and back.
    EXPECT_GE(back.extent.x, box.extent.x - 1e-5f);
}

TEST(AABB, ZeroExtentMovesCenterOnly)
{
    const AABB point(Vector3f(1, 2, 3), Vector3f(0, 0, 0));
    AABB out;
    const Matrix4x4f m = RotatedScaledMoved();
    TransformAABB(point, m, out);
    EXPECT_EQ(out.extent, Vector3f(0, 0, 0));
    ExpectNear(out.center, m.MultiplyPoint3(point.center));
}

TEST(AABB, CornersBoundsAndCornerNumbering)
{
    const MinMaxAABB box(Vector3f(-1, -2, -3), Vector3f(4, 5, 6));
    Matrix4x4f identity;
    identity.SetIdentity();
    MinMaxAABB out;
    CalculateAABBCornersBounds(box, identity, out);
    EXPECT_EQ(out.min, box.min);
    EXPECT_EQ(out.max, box.max);

    Vector3f corners[8];
    GetAABBCornerPoints(ToAABB(box), corners);
    EXPECT_EQ(corners[0], box.min);
    EXPECT_EQ(corners[1], Vector3f(4, -2, -3));
    EXPECT_EQ(corners[2], Vector3f(-1, 5, -3));
    EXPECT_EQ(corners[6], Vector3f(-1, 5, 6));
    EXPECT_EQ(corners[7], box.max);
}

struct OverlapCase
{
    const char* name;
    AABB a, b;
    bool strict, inclusive;
};

class AABBOverlap : public testing::TestWithParam<OverlapCase>
{
};

TEST_P(AABBOverlap, StrictInclusiveAndMinMaxForms)
{
    const OverlapCase& c = GetParam();
    EXPECT_EQ(IntersectAABBAABB(c.a, c.b), c.strict);
    EXPECT_EQ(IntersectAABBAABB(c.b, c.a), c.strict);
    EXPECT_EQ(IntersectAABBAABBInclusive(c.a, c.b), c.inclusive);
}

const Vector3f kOne(1, 1, 1);
INSTANTIATE_TEST_SUITE_P(
    Cases, AABBOverlap,
    testing::Values(OverlapCase{"Overlapping", AABB(Vector3f(0, 0, 0), kOne), AABB(Vector3f(1, 1, 1), kOne), true, true},
                    OverlapCase{"TouchingFaces", AABB(Vector3f(0, 0, 0), kOne), AABB(Vector3f(2, 0, 0), kOne), false, true},
                    OverlapCase{"ApartOnZOnly", AABB(Vector3f(0, 0, 0), kOne), AABB(Vector3f(0, 0, 2.5f), kOne), false, false},
                    OverlapCase{"NaNCenter", AABB(Vector3f(kNaN, 0, 0), kOne), AABB(Vector3f(0, 0, 0), kOne), false, false},
                    OverlapCase{"NegativeExtent", AABB(Vector3f(0, 0, 0), Vector3f(-1, 1, 1)), AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 1, 1)), false, false},
                    OverlapCase{"InfiniteExtent", AABB(Vector3f(0, 0, 0), Vector3f(kInf, 1, 1)), AABB(Vector3f(1e30f, 0, 0), kOne), true, true}),
    [](const testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

TEST(AABB, TouchingMinMaxBoxesIntersectFlat)
{
    const MinMaxAABB a(AABB(Vector3f(0, 0, 0), kOne)), b(AABB(Vector3f(2, 0, 0), kOne));
    EXPECT_TRUE(IntersectMinMaxAABB(a, b));
    MinMaxAABB out;
    ASSERT_TRUE(CalculateIntersectionMinMaxAABB(a, b, out));
    EXPECT_EQ(out.min.x, 1.0f);
    EXPECT_EQ(out.max.x, 1.0f);
    EXPECT_EQ(out.min.y, -1.0f);

    const MinMaxAABB far(AABB(Vector3f(5, 0, 0), kOne));
    MinMaxAABB untouched(Vector3f(7, 7, 7), Vector3f(8, 8, 8));
    EXPECT_FALSE(CalculateIntersectionMinMaxAABB(a, far, untouched));
    EXPECT_EQ(untouched.min, Vector3f(7, 7, 7));
}

TEST(AABB, ContainmentDistanceAndClosestPoint)
{
    const AABB box(Vector3f(1, 1, 1), kOne);
    const Vector3f onFace(2, 1.5f, 0.5f);
    EXPECT_TRUE(AABBContainsPoint(box, onFace));
    EXPECT_FALSE(AABBContainsPoint(box, Vector3f(2.0001f, 1, 1)));
    EXPECT_EQ(CalculateSqrDistancePointAABB(onFace, box), 0.0f);
    Vector3f closest;
    float d = -1.0f;
    CalculateClosestPointOnAABB(onFace, box, closest, d);
    EXPECT_EQ(closest, onFace);
    EXPECT_EQ(d, 0.0f);

    const Vector3f outside(4, -1, 1.5f);
    EXPECT_FLOAT_EQ(CalculateSqrDistancePointAABB(outside, box), 4.0f + 1.0f);
    CalculateClosestPointOnAABB(outside, box, closest, d);
    EXPECT_EQ(closest, Vector3f(2, 0, 1.5f));
    EXPECT_FLOAT_EQ(d, 5.0f);

    EXPECT_TRUE(AABBContainsAABB(AABB(Vector3f(1, 1, 1), Vector3f(1, 0.5f, 0.5f)), box));  // coinciding faces
    EXPECT_FALSE(AABBContainsAABB(AABB(Vector3f(1.1f, 1, 1), kOne), box));
}

TEST(AABB, SphereTouchingFaceDoesNotIntersect)
{
    const AABB box(Vector3f(0, 0, 0), kOne);
    EXPECT_FALSE(IntersectAABBSphere(box, Sphere{Vector3f(3, 0, 0), 2.0f}));
    EXPECT_TRUE(IntersectAABBSphere(box, Sphere{Vector3f(2.9f, 0, 0), 2.0f}));
    EXPECT_FALSE(IntersectAABBSphere(box, Sphere{Vector3f(kNaN, 0, 0), 2.0f}));
}

struct TransformedSphereCase
{
    const char* name;
    int kind;
    Vector3f sphereCenter;
    float radius;
    bool expected;
};

class TransformedSphere : public testing::TestWithParam<TransformedSphereCase>
{
};

TEST_P(TransformedSphere, MatchesWorldSpaceAnswer)
{
    const TransformedSphereCase& c = GetParam();
    const AABB local(Vector3f(0, 0, 0), kOne);
    Matrix4x4f m;
    if (c.kind == 0)
        m.SetTranslate(Vector3f(10, 0, 0));
    else if (c.kind == 1)
        m.SetTRS(Vector3f(10, 0, 0), Quaternionf(), Vector3f(2, 2, 2));
    else if (c.kind == 2)
        m.SetTRS(Vector3f(10, 0, 0), Quaternionf(), Vector3f(4, 1, 1));
    else
    {
        // Sheared: the y axis leans toward x.
        m.SetIdentity();
        m.Get(0, 1) = 1.0f;
        m.Get(0, 3) = 10.0f;
    }
    EXPECT_EQ(IntersectTransformedAABBSphere(local, m, c.kind == 3 ? 2 : c.kind, Sphere{c.sphereCenter, c.radius}),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TransformedSphere,
    testing::Values(TransformedSphereCase{"NoScaleHit", 0, Vector3f(11.5f, 0, 0), 0.6f, true},
                    TransformedSphereCase{"NoScaleMiss", 0, Vector3f(11.5f, 0, 0), 0.4f, false},
                    TransformedSphereCase{"UniformHit", 1, Vector3f(12.5f, 0, 0), 0.6f, true},
                    TransformedSphereCase{"UniformMiss", 1, Vector3f(12.5f, 0, 0), 0.4f, false},
                    TransformedSphereCase{"NonUniformHit", 2, Vector3f(14.5f, 0, 0), 0.6f, true},
                    TransformedSphereCase{"NonUniformMiss", 2, Vector3f(14.5f, 0, 0), 0.4f, false},
                    TransformedSphereCase{"NonUniformCenterInside", 2, Vector3f(10, 0, 0), 0.01f, true},
                    TransformedSphereCase{"NonUniformNaN", 2, Vector3f(std::nanf(""), 0, 0), 5.0f, false},
                    TransformedSphereCase{"NoScaleNaN", 0, Vector3f(std::nanf(""), 0, 0), 5.0f, false},
                    TransformedSphereCase{"ShearedMiss", 3, Vector3f(10, 3, 0), 0.5f, false},
                    TransformedSphereCase{"ShearedHit", 3, Vector3f(12.5f, 1, 0), 0.5f, true}),
    [](const testing::TestParamInfo<TransformedSphereCase>& info) { return std::string(info.param.name); });

TEST(AABB, PacketAgainstBoxArray)
{
    AABBPacketBlock centers = {{0, 10, kNaN, 30}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    AABBPacketBlock extents = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    const AABB touching[1] = {AABB(Vector3f(12, 0, 0), kOne)};
    const AABB nanOnly[1] = {AABB(Vector3f(20, 0, 0), kOne)};
    const AABB several[3] = {AABB(Vector3f(50, 0, 0), kOne), AABB(Vector3f(-50, 0, 0), kOne), AABB(Vector3f(30, 1.5f, 0), kOne)};
    EXPECT_FALSE(IntersectAABBSoAAnyAABB(centers, extents, touching, 0));
    EXPECT_TRUE(IntersectAABBSoAAnyAABB(centers, extents, touching, 1));
    EXPECT_FALSE(IntersectAABBSoAAnyAABB(centers, extents, nanOnly, 1));
    EXPECT_TRUE(IntersectAABBSoAAnyAABB(centers, extents, several, 3));
    EXPECT_FALSE(IntersectAABBSoAAnyAABB(centers, extents, several, 2));
}

namespace
{
class FakeRenderer : public RendererBoundsAccess
{
public:
    AABB world, local;
    Matrix4x4f localToWorld, worldToLocal;
    void GetWorldAABB(AABB& out) override { out = world; }
    void GetTransformInfo(Matrix4x4f& m, AABB& b) override
    {
        m = localToWorld;
        b = local;
    }
    void GetTransformWorldToLocalMatrix(Matrix4x4f& out) override { out = worldToLocal; }
};

FakeRenderer* s_Renderer = nullptr;
RendererBoundsAccess* FindFake(GameObject&) { return s_Renderer; }

struct RendererBoundsFixture : testing::Test
{
    void SetUp() override { SetFindRendererFunction(&FindFake); }
    void TearDown() override
    {
        SetFindRendererFunction(nullptr);
        s_Renderer = nullptr;
    }
    GameObject& go() { return *reinterpret_cast<GameObject*>(&storage); }
    int storage = 0;
};
} // namespace

TEST_F(RendererBoundsFixture, MissingRendererOrZeroBoundsGiveZeroBox)
{
    AABB out(Vector3f(1, 1, 1), kOne);
    EXPECT_FALSE(GetRendererWorldBounds(go(), out));
    EXPECT_EQ(out, AABB());
    out = AABB(Vector3f(1, 1, 1), kOne);
    EXPECT_FALSE(CalculateLocalBoundsFromRenderer(go(), out));
    EXPECT_EQ(out, AABB());

    FakeRenderer r;
    r.world = AABB(Vector3f(5, 5, 5), Vector3f(0, 0, 0));
    r.local = AABB(Vector3f(5, 5, 5), Vector3f(0, 0, 0));
    s_Renderer = &r;
    out = AABB(Vector3f(1, 1, 1), kOne);
    EXPECT_FALSE(GetRendererWorldBounds(go(), out));
    EXPECT_EQ(out, AABB());
    EXPECT_FALSE(CalculateLocalBoundsFromRenderer(go(), out));
    EXPECT_EQ(out, AABB());
}

TEST_F(RendererBoundsFixture, BoundsComeFromRenderer)
{
    FakeRenderer r;
    r.world = AABB(Vector3f(1, 2, 3), Vector3f(0, 0.5f, 0));
    r.local = AABB(Vector3f(0, 0, 0), kOne);
    r.localToWorld.SetTRS(Vector3f(3, 0, 0), Quaternionf(), Vector3f(2, 2, 2));
    r.worldToLocal.SetTranslate(Vector3f(-3, 0, 0));
    s_Renderer = &r;
    AABB out;
    EXPECT_TRUE(GetRendererWorldBounds(go(), out));
    EXPECT_EQ(out, r.world);
    EXPECT_EQ(GetRendererWorldBounds(go()), r.world);
    ASSERT_TRUE(CalculateLocalBoundsFromRenderer(go(), out));
    ExpectNear(out.center, Vector3f(0, 0, 0));
    ExpectNear(out.extent, Vector3f(2, 2, 2));
}
