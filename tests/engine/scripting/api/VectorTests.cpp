#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/api/ApiTestSupport.h"

using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
using QuarnEngine::Vector4;

namespace vectortests
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();

class VectorTest : public ::testing::Test
{
protected:
    void SetUp() override { apitest::EnsureApiStarted(); }
};
} // namespace vectortests

using vectortests::VectorTest;
using vectortests::kNaN;

TEST_F(VectorTest, NormalisingDividesAboveTheThresholdAndGivesZeroOtherwise)
{
    Vector2 v(3, 4);
    v.Normalize();
    EXPECT_EQ(apitest::Bits(v.x), apitest::Bits(3.0f / 5.0f));
    EXPECT_EQ(apitest::Bits(v.y), apitest::Bits(4.0f / 5.0f));
    Vector3 n = Vector3::NormalizeValue(Vector3(0, 3, 4));
    EXPECT_EQ(n.y, 3.0f / 5.0f);
    EXPECT_EQ(n.z, 4.0f / 5.0f);
    Vector3 tiny = Vector3(1e-5f, 0, 0).Normalized();
    EXPECT_EQ(tiny.x, 0.0f);
    Vector3 justAbove = Vector3(1.1e-5f, 0, 0).Normalized();
    EXPECT_EQ(justAbove.x, 1.0f);
    Vector4 nan = Vector4::NormalizeValue(Vector4(kNaN, 0, 0, 0));
    EXPECT_EQ(nan.x, 0.0f);
    Vector2 nan2(kNaN, 1);
    nan2.Normalize();
    EXPECT_EQ(nan2.x, 0.0f);
    EXPECT_EQ(nan2.y, 0.0f);
    Vector4 four = Vector4(0, 0, 0, 2).Normalized();
    EXPECT_EQ(four.w, 1.0f);
}

// A long vector (a difference of far positions whose squares overflow the float range) still
// normalises to its direction; so the clamped length and the angle that go through it hold too.
TEST_F(VectorTest, LongVectorsKeepTheirDirectionWhenNormalisedClampedAndAngled)
{
    struct Row
    {
        float x, y, z, w;
    } rows[] = {{3, 0, 4, 0},      {3e19f, 0, 0, 0},   {0, -1e30f, 0, 0}, {2e19f, 2e19f, 1e19f, 0},
                {3e38f, -3e38f, 0, 0}, {0, 0, 3e38f, 2e38f}, {1e-3f, 0, 1e-3f, 0}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(::testing::Message() << r.x << "," << r.y << "," << r.z << "," << r.w);
        const double x = r.x, y = r.y, z = r.z, w = r.w;
        const double l3 = std::sqrt(x * x + y * y + z * z), l4 = std::sqrt(x * x + y * y + z * z + w * w),
                     l2 = std::sqrt(x * x + y * y);
        const Vector3 v(r.x, r.y, r.z);
        const Vector3 n = v.Normalized();
        EXPECT_NEAR(n.x, x / l3, 1e-6);
        EXPECT_NEAR(n.y, y / l3, 1e-6);
        EXPECT_NEAR(n.z, z / l3, 1e-6);
        const Vector3 c = Vector3::ClampMagnitude(v, 10);
        const double k = std::min(l3, 10.0);
        EXPECT_NEAR(c.x, k * x / l3, 1e-5);
        EXPECT_NEAR(c.y, k * y / l3, 1e-5);
        EXPECT_NEAR(c.z, k * z / l3, 1e-5);
        EXPECT_NEAR(Vector3::Angle(v, Vector3(1, 0, 0)), std::acos(x / l3) * 180 / M_PI, 1e-3);
        const Vector4 n4 = Vector4(r.x, r.y, r.z, r.w).Normalized();
        EXPECT_NEAR(n4.x, x / l4, 1e-6);
        EXPECT_NEAR(n4.y, y / l4, 1e-6);
        EXPECT_NEAR(n4.z, z / l4, 1e-6);
        EXPECT_NEAR(n4.w, w / l4, 1e-6);
        if (l2 > 0)
        {
            const Vector2 n2 = Vector2(r.x, r.y).Normalized();
            EXPECT_NEAR(n2.x, x / l2, 1e-6);
            EXPECT_NEAR(n2.y, y / l2, 1e-6);
        }
    }
}

TEST_F(VectorTest, ApproximateEqualityIsStrictlyBelowTheSquaredThreshold)
{
    EXPECT_TRUE(Vector3::Equal(Vector3(0, 0, 0), Vector3(0, 0, 3e-6f)));
    EXPECT_FALSE(Vector3::Equal(Vector3(0, 0, 0), Vector3(0, 0, 1e-5f)));
    EXPECT_TRUE(Vector3::NotEqual(Vector3(0, 0, 0), Vector3(0, 0, 1e-5f)));
    EXPECT_FALSE(Vector2::Equal(Vector2(kNaN, 0), Vector2(kNaN, 0)));
    EXPECT_TRUE(Vector2::NotEqual(Vector2(kNaN, 0), Vector2(kNaN, 0)));
    EXPECT_TRUE(Vector4::Equal(Vector4(1, 2, 3, 4), Vector4(1, 2, 3, 4.000001f)));
    EXPECT_FALSE(Vector4::Equal(Vector4(1, 2, 3, 4), Vector4(1, 2, 3, 4.0001f)));
}

TEST_F(VectorTest, ExactEqualsTakesOnlyABoxOfTheSameTypeAndNaNEqualsNaN)
{
    Vector2 v(kNaN, 0);
    managed::Ref<managed::BoxedValue> same = managed::Box(Vector2(kNaN, -0.0f));
    EXPECT_TRUE(v.Equals(same.Get()));
    EXPECT_FALSE(v.Equals(nullptr));
    managed::Ref<managed::BoxedValue> other = managed::Box(Vector3(kNaN, 0, 0));
    EXPECT_FALSE(v.Equals(other.Get()));
    managed::Ref<managed::BoxedValue> f = managed::Box(1.0f);
    EXPECT_FALSE(Vector4(1, 0, 0, 0).Equals(f.Get()));
    managed::Ref<managed::BoxedValue> v4 = managed::Box(Vector4(1, 2, 3, kNaN));
    EXPECT_TRUE(Vector4(1, 2, 3, kNaN).Equals(v4.Get()));
    EXPECT_FALSE(Vector4(1, 2, 3, 4).Equals(v4.Get()));
}

TEST_F(VectorTest, HashesShiftLeftLogicallyAndRightArithmetically)
{
    auto h = [](float f) { return int32_t(apitest::Bits(f)); };
    Vector4 v(1.5f, -2.0f, -3.0f, -0.5f);
    int32_t expected = h(1.5f) ^ int32_t(uint32_t(h(-2.0f)) << 2) ^ (h(-3.0f) >> 2) ^ (h(-0.5f) >> 1);
    EXPECT_EQ(v.GetHashCode(), expected);
    // -3.0f is 0xC0400000: the arithmetic shift fills with ones.
    EXPECT_EQ(h(-3.0f) >> 2, int32_t(0xF0100000u));
    EXPECT_EQ(Vector3(1.5f, -2.0f, -3.0f).GetHashCode(), h(1.5f) ^ int32_t(uint32_t(h(-2.0f)) << 2) ^ (h(-3.0f) >> 2));
    EXPECT_EQ(Vector2(1.5f, -2.0f).GetHashCode(), h(1.5f) ^ int32_t(uint32_t(h(-2.0f)) << 2));
}

TEST_F(VectorTest, AnglesClampTheDotProductAndAZeroVectorGivesNinety)
{
    EXPECT_EQ(Vector3::Angle(Vector3(1, 0, 0), Vector3(0, 0, 0)), std::acos(0.0f) * 57.29578f);
    EXPECT_EQ(Vector3::Angle(Vector3(1, 0, 0), Vector3(-1, 0, 0)), std::acos(-1.0f) * 57.29578f);
    EXPECT_EQ(Vector3::Angle(Vector3(2, 0, 0), Vector3(1, 0, 0)), 0.0f);
    EXPECT_NEAR(Vector2::Angle(Vector2(1, 0), Vector2(0, 2)), 90.0f, 1e-4f);
}

TEST_F(VectorTest, ClampMagnitudeLerpCrossAndDistance)
{
    Vector3 v(3, 4, 0);
    Vector3 a = Vector3::ClampMagnitude(v, 10);
    EXPECT_EQ(a.x, 3.0f);
    Vector3 b = Vector3::ClampMagnitude(v, 5);
    EXPECT_EQ(b.x, 3.0f);
    EXPECT_EQ(b.y, 4.0f);
    Vector3 c = Vector3::ClampMagnitude(v, 2.5f);
    EXPECT_EQ(c.x, 1.5f);
    EXPECT_EQ(c.y, 2.0f);
    EXPECT_EQ(c.z, 0.0f);
    Vector3 d = Vector3::ClampMagnitude(Vector3(kNaN, 0, 0), 1);
    EXPECT_TRUE(std::isnan(d.x));

    Vector3 p(1, 2, 3), q(5, 6, 7);
    Vector3 l2 = Vector3::Lerp(p, q, 2), l1 = Vector3::Lerp(p, q, 1), lm = Vector3::Lerp(p, q, -1);
    EXPECT_EQ(l2.x, l1.x);
    EXPECT_EQ(l2.z, l1.z);
    EXPECT_EQ(lm.x, 1.0f);
    EXPECT_EQ(lm.z, 3.0f);
    Vector3 x = Vector3::Cross(Vector3(1, 0, 0), Vector3(0, 1, 0));
    EXPECT_EQ(x.z, 1.0f);
    EXPECT_EQ(Vector3::Distance(Vector3(0, 0, 0), Vector3(2, 3, 6)), 7.0f);
    EXPECT_EQ(Vector2::Distance(Vector2(0, 0), Vector2(3, 4)), 5.0f);
    Vector3 mn = Vector3::Min(Vector3(kNaN, 1, 5), Vector3(2, 3, 4));
    EXPECT_EQ(mn.x, 2.0f);
    EXPECT_EQ(mn.y, 1.0f);
    EXPECT_EQ(mn.z, 4.0f);
}

TEST_F(VectorTest, IndexersRaiseOutsideTheirRangeAndLeaveTheValueAlone)
{
    Vector3 v(1, 2, 3);
    std::string message;
    EXPECT_EQ(apitest::RaisedClass([&] { (void)v.get_Item(3); }, &message), "IndexOutOfRangeException");
    EXPECT_EQ(message, "Invalid Vector3 index!");
    Vector2 w(1, 2);
    EXPECT_EQ(apitest::RaisedClass([&] { w.set_Item(2, 9); }), "IndexOutOfRangeException");
    EXPECT_EQ(apitest::RaisedClass([&] { w.set_Item(-1, 9); }), "IndexOutOfRangeException");
    EXPECT_EQ(w.x, 1.0f);
    EXPECT_EQ(w.y, 2.0f);
    Vector4 f(1, 2, 3, 4);
    EXPECT_EQ(apitest::RaisedClass([&] { f.set_Item(4, 0); }), "IndexOutOfRangeException");
    f.set_Item(3, 8);
    EXPECT_EQ(f.get_Item(3), 8.0f);
    EXPECT_EQ(v.get_Item(2), 3.0f);
}

TEST_F(VectorTest, ConversionsStaticsAndTexts)
{
    Vector4 a = Vector4::FromVector2(Vector2(1, 2));
    EXPECT_EQ(a.x, 1.0f);
    EXPECT_EQ(a.y, 2.0f);
    EXPECT_EQ(a.z, 0.0f);
    EXPECT_EQ(a.w, 0.0f);
    Vector3 b = Vector2(1, 2).ToVector3();
    EXPECT_EQ(b.z, 0.0f);
    EXPECT_EQ(Vector2::FromVector3(Vector3(4, 5, 6)).y, 5.0f);
    EXPECT_EQ(Vector3::Back().z, -1.0f);
    EXPECT_EQ(Vector3::StaticValues()[9].x, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(Vector2::get_up().y, 1.0f);
    EXPECT_EQ(Vector4::StaticValues()[1].w, 1.0f);
    EXPECT_EQ(apitest::Utf8(Vector2(1, 2.25f).ToString().Get()), "(1.0, 2.3)");
    EXPECT_EQ(apitest::Utf8(Vector3(1, -2, 3).ToString().Get()), "(1.0, -2.0, 3.0)");
    EXPECT_EQ(apitest::Utf8(Vector4(0, 0, 0, 0.5f).ToString().Get()), "(0.0, 0.0, 0.0, 0.5)");
}

TEST_F(VectorTest, BoxedValuesRunTheirMembersThroughTheRegistry)
{
    managed::Class* c = managed::ClassOf<Vector3>();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsValueType());
    EXPECT_EQ(c->instanceSize, 12);
    EXPECT_EQ(c->GetFieldByName("z")->offset, 16 + 8);
    managed::Ref<managed::BoxedValue> box = managed::Box(Vector3(kNaN, 1, 2));
    managed::Ref<managed::BoxedValue> same = managed::Box(Vector3(kNaN, 1, 2));
    managed::Method* eq = managed::FindMethod(c, "Equals", 1);
    ASSERT_NE(eq, nullptr);
    void* args[] = {same.Get()};
    managed::Ref<managed::Exception> ex;
    managed::Ref<managed::Object> r = eq->Invoke(box->GetValue(), args, ex);
    ASSERT_FALSE(ex);
    EXPECT_TRUE(managed::Unbox<bool>(r.Get()));
    managed::Method* text = managed::FindMethod(c, "ToString", 0);
    r = text->Invoke(box->GetValue(), nullptr, ex);
    ASSERT_FALSE(ex);
    EXPECT_EQ(apitest::Utf8(static_cast<managed::String*>(r.Get())), "(NaN, 1.0, 2.0)");
    managed::Method* hash = managed::FindMethod(c, "GetHashCode", 0);
    r = hash->Invoke(box->GetValue(), nullptr, ex);
    EXPECT_EQ(managed::Unbox<int32_t>(r.Get()), Vector3(kNaN, 1, 2).GetHashCode());
    managed::Method* item = managed::FindMethod(c, "get_Item", 1);
    int32_t bad = 5;
    void* itemArgs[] = {&bad};
    r = item->Invoke(box->GetValue(), itemArgs, ex);
    ASSERT_TRUE(ex);
    EXPECT_STREQ(ex->GetClass()->name, "IndexOutOfRangeException");
}
