#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Hash128.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Plane.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Rect.h"
#include "platform/managed/Class.h"
#include "tests/engine/scripting/api/spatial/SpatialTestSupport.h"

namespace valuetypetests
{
using QuarnEngine::BoneWeight;
using QuarnEngine::Bounds;
using QuarnEngine::Matrix4x4;
using QuarnEngine::Rect;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
using QuarnEngine::Vector4;

class ValueTypeTest : public spatialtest::SpatialTest
{
};

int32_t Bits(float f)
{
    int32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// ---- Bounds and BoneWeight

TEST_F(ValueTypeTest, BoundsFromSizeAndDerivedValues)
{
    Bounds b(Vector3(1, 1, 1), Vector3(2, 4, 6));
    spatialtest::ExpectVec3Near(b.m_Extents, Vector3(1, 2, 3), 0);
    spatialtest::ExpectVec3Near(b.get_min(), Vector3(0, -1, -2), 0);
    spatialtest::ExpectVec3Near(b.get_max(), Vector3(2, 3, 4), 0);
    spatialtest::ExpectVec3Near(b.get_size(), Vector3(2, 4, 6), 0);
    b.set_size(Vector3(0, 0, 0));
    spatialtest::ExpectVec3Near(b.m_Center, Vector3(1, 1, 1), 0);
    spatialtest::ExpectVec3Near(b.m_Extents, Vector3(0, 0, 0), 0);
}

TEST_F(ValueTypeTest, BoundsEncapsulateGrowsOnlyExceededAxes)
{
    Bounds b(Vector3(0, 0, 0), Vector3(2, 2, 2));
    b.Encapsulate(Vector3(0.5f, -0.5f, 0));
    spatialtest::ExpectVec3Near(b.get_min(), Vector3(-1, -1, -1), 0);
    spatialtest::ExpectVec3Near(b.get_max(), Vector3(1, 1, 1), 0);
    b.Encapsulate(Vector3(3, 0, -2));
    spatialtest::ExpectVec3Near(b.get_min(), Vector3(-1, -1, -2), 0);
    spatialtest::ExpectVec3Near(b.get_max(), Vector3(3, 1, 1), 0);
}

TEST_F(ValueTypeTest, BoundsContainsGoesThroughTheNativeCallAndCountsTheSurface)
{
    Bounds b(Vector3(0, 0, 0), Vector3(2, 2, 2));
    EXPECT_TRUE(b.Contains(Vector3(1, 0, 0)));
    EXPECT_TRUE(b.Contains(Vector3(-1, 1, -1)));
    EXPECT_FALSE(b.Contains(Vector3(1.001f, 0, 0)));
    EXPECT_FALSE(b.Contains(Vector3(0, 0, -1.5f)));
}

TEST_F(ValueTypeTest, BoundsOperatorIsApproximateEqualsExactHashCombines)
{
    Bounds a(Vector3(0, 0, 0), Vector3(2, 2, 2));
    Bounds b(Vector3(1e-6f, 0, 0), Vector3(2, 2, 2));
    EXPECT_TRUE(Bounds::Equal(a, b));
    EXPECT_FALSE(Bounds::NotEqual(a, b));
    EXPECT_FALSE(a.Equals(managed::Box(b).Get()));
    EXPECT_TRUE(a.Equals(managed::Box(a).Get()));
    EXPECT_FALSE(a.Equals(managed::Box(Vector3(0, 0, 0)).Get()));
    EXPECT_FALSE(a.Equals(nullptr));
    // Different centres: not equal even with equal extents.
    EXPECT_FALSE(Bounds::Equal(a, Bounds(Vector3(0, 1, 0), Vector3(2, 2, 2))));
    EXPECT_EQ(a.GetHashCode(), a.m_Center.GetHashCode() ^ int32_t(uint32_t(a.m_Extents.GetHashCode()) << 2));
    EXPECT_EQ(spatialtest::Utf8(a.ToString().Get()), "Center: (0.0, 0.0, 0.0), Extents: (1.0, 1.0, 1.0)");
}

TEST_F(ValueTypeTest, BoneWeightHashAndEquals)
{
    BoneWeight w{0.5f, 0.25f, -0.125f, 1.0f, 3, -7, 100, -2};
    int32_t expected = 3 ^ int32_t(uint32_t(-7) << 2) ^ (100 >> 2) ^ (-2 >> 1) ^ int32_t(uint32_t(Bits(0.5f)) << 5) ^
                       int32_t(uint32_t(Bits(0.25f)) << 4) ^ (Bits(-0.125f) >> 4) ^ (Bits(1.0f) >> 3);
    EXPECT_EQ(w.GetHashCode(), expected);
    EXPECT_TRUE(w.Equals(managed::Box(w).Get()));
    BoneWeight other = w;
    other.m_BoneIndex3 = 5;
    EXPECT_FALSE(w.Equals(managed::Box(other).Get()));
    EXPECT_FALSE(w.Equals(managed::Box(Vector4(0.5f, 0.25f, -0.125f, 1.0f)).Get()));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    BoneWeight n1{nan, 0, 0, 0, 1, 2, 3, 4}, n2 = n1;
    EXPECT_TRUE(n1.Equals(managed::Box(n2).Get()));
}

// ---- Rect

TEST_F(ValueTypeTest, RectContainsIsHalfOpen)
{
    Rect r(0, 0, 10, 10);
    EXPECT_TRUE(r.Contains(Vector2(0, 0)));
    EXPECT_TRUE(r.Contains(Vector2(9.99f, 9.99f)));
    EXPECT_FALSE(r.Contains(Vector2(10, 5)));
    EXPECT_FALSE(r.Contains(Vector2(5, 10)));
    EXPECT_TRUE(r.Contains(Vector3(5, 5, 1000)));
    EXPECT_FALSE(r.Contains(Vector2(std::numeric_limits<float>::quiet_NaN(), 5)));
}

TEST_F(ValueTypeTest, RectInverseContainmentAndOrdering)
{
    Rect r(0, 0, -10, 10);
    EXPECT_FALSE(r.Contains(Vector3(-5, 5, 0)));
    EXPECT_FALSE(r.ContainsInverse(Vector3(-5, 5, 0), false));
    EXPECT_TRUE(r.ContainsInverse(Vector3(-5, 5, 0), true));
    EXPECT_TRUE(r.ContainsInverse(Vector3(0, 5, 0), true));
    EXPECT_FALSE(r.ContainsInverse(Vector3(-10, 5, 0), true));
    Rect nanWidth(0, 0, std::numeric_limits<float>::quiet_NaN(), 10);
    EXPECT_FALSE(nanWidth.ContainsInverse(Vector3(0, 5, 0), true));
    Rect o = Rect::OrderMinMax(Rect(10, 10, -5, -5));
    EXPECT_TRUE(Rect::Equal(o, Rect(5, 5, 5, 5)));
    EXPECT_TRUE(Rect::Equal(Rect::OrderMinMax(Rect(1, 2, 3, 4)), Rect(1, 2, 3, 4)));
}

TEST_F(ValueTypeTest, RectOverlapsIsStrictAndInverseOrders)
{
    Rect r(0, 0, 10, 10);
    EXPECT_FALSE(r.Overlaps(Rect(10, 0, 5, 5)));
    EXPECT_TRUE(r.Overlaps(Rect(9.5f, 0, 5, 5)));
    Rect inverted(15, 5, -10, -5); // covers x 5..15, y 0..5
    EXPECT_FALSE(r.Overlaps(inverted, false));
    EXPECT_TRUE(r.Overlaps(inverted, true));
}

TEST_F(ValueTypeTest, RectSettersKeepTheOppositeEdge)
{
    struct Case
    {
        const char* what;
        void (*change)(Rect&);
        Rect expected;
    } cases[] = {
        {"xMin", [](Rect& r) { r.SetXMin(4); }, Rect(4, 0, 6, 10)},
        {"xMax", [](Rect& r) { r.SetXMax(4); }, Rect(0, 0, 4, 10)},
        {"yMin", [](Rect& r) { r.SetYMin(-2); }, Rect(0, -2, 10, 12)},
        {"yMax", [](Rect& r) { r.SetYMax(3); }, Rect(0, 0, 10, 3)},
        {"min", [](Rect& r) { r.SetMin(Vector2(2, 3)); }, Rect(2, 3, 8, 7)},
        {"max", [](Rect& r) { r.SetMax(Vector2(2, 3)); }, Rect(0, 0, 2, 3)},
        {"position", [](Rect& r) { r.set_position(Vector2(7, 8)); }, Rect(7, 8, 10, 10)},
        {"size", [](Rect& r) { r.set_size(Vector2(1, 2)); }, Rect(0, 0, 1, 2)},
    };
    for (const Case& c : cases)
    {
        Rect r(0, 0, 10, 10);
        c.change(r);
        EXPECT_TRUE(Rect::Equal(r, c.expected)) << c.what;
    }
    Rect r(0, 0, 10, 4);
    r.set_center(Vector2(0, 0));
    EXPECT_TRUE(Rect::Equal(r, Rect(-5, -2, 10, 4)));
    EXPECT_TRUE(Rect::Equal(Rect::MinMaxRect(1, 2, 4, 8), Rect(1, 2, 3, 6)));
}

TEST_F(ValueTypeTest, RectNormalizedConversionsClamp)
{
    Rect r(10, 20, 100, 50);
    spatialtest::ExpectVec2Near(Rect::NormalizedToPoint(r, Vector2(2, -1)), Vector2(110, 20), 0);
    spatialtest::ExpectVec2Near(Rect::NormalizedToPoint(r, Vector2(0.5f, 0.5f)), Vector2(60, 45), 0);
    spatialtest::ExpectVec2Near(Rect::PointToNormalized(r, Vector2(60, 95)), Vector2(0.5f, 1), 0);
}

TEST_F(ValueTypeTest, RectEqualityNaNHashAndTexts)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Rect a(nan, 0, 1, 1), b(nan, 0, 1, 1);
    EXPECT_FALSE(Rect::Equal(a, b));
    EXPECT_TRUE(Rect::NotEqual(a, b));
    EXPECT_TRUE(a.Equals(managed::Box(b).Get()));
    EXPECT_FALSE(a.Equals(managed::Box(Vector4(nan, 0, 1, 1)).Get()));
    EXPECT_EQ(Rect(0, 0, 0, 0).GetHashCode(), 0);
    Rect h(1, -2, 3, -4);
    EXPECT_EQ(h.GetHashCode(), Bits(1) ^ int32_t(uint32_t(Bits(3)) << 2) ^ (Bits(-2) >> 2) ^ (Bits(-4) >> 1));
    EXPECT_EQ(spatialtest::Utf8(Rect(1, 2.25f, 3, 4).ToString().Get()), "(x:1.00, y:2.25, width:3.00, height:4.00)");
    managed::Ref<managed::String> f = managed::String::NewUTF8("F0");
    EXPECT_EQ(spatialtest::Utf8(Rect(1, 2.25f, 3, 4).ToString(f.Get()).Get()), "(x:1, y:2, width:3, height:4)");
}

// ---- Matrix4x4

TEST_F(ValueTypeTest, MatrixIdentityImageAndColumns)
{
    Matrix4x4 id = Matrix4x4::get_identity();
    const float image[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(&id, image, sizeof(image)), 0);
    Matrix4x4 m(Vector4(1, 2, 3, 4), Vector4(5, 6, 7, 8), Vector4(9, 10, 11, 12), Vector4(13, 14, 15, 16));
    EXPECT_EQ(m.m03, 13);
    EXPECT_EQ(m.m30, 4);
    Vector4 c3 = m.GetColumn(3);
    EXPECT_TRUE(c3.Equals(managed::Box(Vector4(13, 14, 15, 16)).Get()));
    std::string message;
    EXPECT_EQ(spatialtest::RaisedClass([&] { m.GetColumn(4); }, &message), "IndexOutOfRangeException");
    EXPECT_EQ(spatialtest::RaisedClass([&] { m.GetColumn(-1); }), "IndexOutOfRangeException");
}

TEST_F(ValueTypeTest, MatrixProductOrderAndPointTransform)
{
    Matrix4x4 translate = Matrix4x4::get_identity();
    translate.m03 = 5;
    Matrix4x4 scale = Matrix4x4::get_identity();
    scale.m00 = 2;
    // translate * scale scales first: x 1 -> 2 -> 7; scale * translate translates first: 1 -> 6 -> 12.
    EXPECT_EQ(Matrix4x4::Multiply(translate, scale).MultiplyPoint3x4(Vector3(1, 0, 0)).x, 7);
    EXPECT_EQ(Matrix4x4::Multiply(scale, translate).MultiplyPoint3x4(Vector3(1, 0, 0)).x, 12);
    Matrix4x4 skewBottom = Matrix4x4::get_identity();
    skewBottom.m30 = 9;
    skewBottom.m33 = 3;
    spatialtest::ExpectVec3Near(skewBottom.MultiplyPoint3x4(Vector3(1, 2, 3)), Vector3(1, 2, 3), 0);
    spatialtest::ExpectVec3Near(Matrix4x4::get_identity().MultiplyPoint3x4(Vector3(-4, 5, 6)), Vector3(-4, 5, 6), 0);
}

TEST_F(ValueTypeTest, MatrixEqualsHashAndText)
{
    Matrix4x4 m(Vector4(1, 2, 3, 4), Vector4(5, 6, 7, 8), Vector4(9, 10, 11, 12), Vector4(13, 14, 15, 16));
    Matrix4x4 same = m;
    EXPECT_TRUE(m.Equals(managed::Box(same).Get()));
    same.m32 = 0;
    EXPECT_FALSE(m.Equals(managed::Box(same).Get()));
    EXPECT_FALSE(m.Equals(managed::Box(Vector4(1, 2, 3, 4)).Get()));
    int32_t h = m.GetColumn(0).GetHashCode() ^ int32_t(uint32_t(m.GetColumn(1).GetHashCode()) << 2) ^
                (m.GetColumn(2).GetHashCode() >> 2) ^ (m.GetColumn(3).GetHashCode() >> 1);
    EXPECT_EQ(m.GetHashCode(), h);
    std::string text = spatialtest::Utf8(m.ToString().Get());
    // Row order: the first line is row 0 (m00 m01 m02 m03).
    EXPECT_EQ(text.substr(0, text.find('\n')), "1.00000\t5.00000\t9.00000\t13.00000");
}

TEST_F(ValueTypeTest, MatrixNativeOperations)
{
    QuarnEngine::Quaternion q(0, 0.70710677f, 0, 0.70710677f);
    Matrix4x4 trs = Matrix4x4::TRS(Vector3(1, 2, 3), q, Vector3(2, 2, 2));
    spatialtest::ExpectVec3Near(trs.MultiplyPoint3x4(Vector3(1, 0, 0)), Vector3(1, 2, 1));
    Matrix4x4 back = Matrix4x4::Multiply(trs, trs.get_inverse());
    EXPECT_TRUE(back.get_isIdentity());
    EXPECT_FALSE(trs.get_isIdentity());
    EXPECT_NEAR(trs.get_determinant(), 8.0f, 1e-4f);
    Matrix4x4 t = trs.get_transpose();
    EXPECT_EQ(t.m30, trs.m03);
    EXPECT_EQ(t.m01, trs.m10);
}

// ---- Ray, hits, Plane, Hash128

TEST_F(ValueTypeTest, RayNormalisesAndGivesPoints)
{
    QuarnEngine::Ray r(Vector3(1, 1, 1), Vector3(0, 0, 5));
    spatialtest::ExpectVec3Near(r.m_Direction, Vector3(0, 0, 1), 0);
    spatialtest::ExpectVec3Near(r.GetPoint(2), Vector3(1, 1, 3), 0);
    QuarnEngine::Ray zero(Vector3(1, 2, 3), Vector3(0, 0, 0));
    spatialtest::ExpectVec3Near(zero.m_Direction, Vector3(0, 0, 0), 0);
    spatialtest::ExpectVec3Near(zero.GetPoint(100), Vector3(1, 2, 3), 0);
    EXPECT_EQ(spatialtest::Utf8(r.ToString().Get()), "Origin: (1.0, 1.0, 1.0), Dir: (0.0, 0.0, 1.0)");
}

TEST_F(ValueTypeTest, PlaneNormalisesAndRaycastReportsBehind)
{
    QuarnEngine::Plane p(Vector3(0, 2, 0), Vector3(0, 3, 0));
    spatialtest::ExpectVec3Near(p.m_Normal, Vector3(0, 1, 0), 0);
    EXPECT_EQ(p.m_Distance, -3);
    float enter = 99;
    EXPECT_TRUE(p.Raycast(QuarnEngine::Ray(Vector3(0, 0, 0), Vector3(0, 1, 0)), enter));
    EXPECT_FLOAT_EQ(enter, 3);
    EXPECT_FALSE(p.Raycast(QuarnEngine::Ray(Vector3(0, 0, 0), Vector3(1, 0, 0)), enter));
    EXPECT_EQ(enter, 0);
    EXPECT_FALSE(p.Raycast(QuarnEngine::Ray(Vector3(0, 0, 0), Vector3(0, -1, 0)), enter));
    EXPECT_FLOAT_EQ(enter, -3);
    EXPECT_EQ(spatialtest::Utf8(p.ToString().Get()), "(normal:(0.0, 1.0, 0.0), distance:-3.0)");
}

TEST_F(ValueTypeTest, Hash128ValidityTextEqualityAndHash)
{
    QuarnEngine::Hash128 zero(0, 0, 0, 0);
    EXPECT_FALSE(zero.get_isValid());
    EXPECT_TRUE(QuarnEngine::Hash128(0, 0, 0, 0x80000000u).get_isValid());
    EXPECT_EQ(spatialtest::Utf8(QuarnEngine::Hash128(1, 0, 0, 0).ToString().Get()), "01" + std::string(30, '0'));
    EXPECT_EQ(spatialtest::Utf8(QuarnEngine::Hash128(0x04030201u, 0, 0, 0xA0B0C0D0u).ToString().Get()),
              "01020304" + std::string(16, '0') + "d0c0b0a0");
    QuarnEngine::Hash128 a(1, 2, 3, 4), b(1, 2, 3, 4), c(1, 2, 3, 5);
    EXPECT_TRUE(QuarnEngine::Hash128::Equal(a, b));
    EXPECT_TRUE(QuarnEngine::Hash128::NotEqual(a, c));
    EXPECT_TRUE(a.Equals(managed::Box(b).Get()));
    EXPECT_FALSE(a.Equals(managed::Box(Vector4(1, 2, 3, 4)).Get()));
    EXPECT_EQ(QuarnEngine::Hash128(0xF0000000u, 1, 2, 4).GetHashCode(), int32_t(0xF0000000u ^ 1 ^ 2 ^ 4));
}

TEST_F(ValueTypeTest, BoxedFormsForwardToTheValue)
{
    // A value-type method invoked on a box runs on the payload.
    Rect r(1, 2, 3, 4);
    managed::Ref<managed::BoxedValue> box = managed::Box(r);
    managed::Method* xMax = managed::FindMethod(managed::ClassOf<Rect>(), "get_xMax", 0);
    ASSERT_NE(xMax, nullptr);
    managed::Ref<managed::Exception> error;
    managed::Ref<managed::Object> result = xMax->Invoke(box->GetValue(), nullptr, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(managed::Unbox<float>(result.Get()), 4.0f);
    managed::Method* setXMin = managed::FindMethod(managed::ClassOf<Rect>(), "set_xMin", 1);
    float four = 4;
    void* args[1] = {&four};
    setXMin->Invoke(box->GetValue(), args, error);
    ASSERT_FALSE(error);
    const Rect* payload = static_cast<const Rect*>(box->GetValue());
    EXPECT_TRUE(Rect::Equal(*payload, Rect(4, 2, 0, 4)));
}
} // namespace valuetypetests
