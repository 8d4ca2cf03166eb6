#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Random.h"
#include "engine/scripting/api/UIVertex.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/api/ApiTestSupport.h"

using QuarnEngine::Color;
using QuarnEngine::Color32;
using QuarnEngine::Quaternion;
using QuarnEngine::Vector3;

namespace rotationtests
{
// Stand-ins for the native side of the internal calls, registered under the engine's names.
Vector3 g_EulerRadians(0, 0, 0);
Vector3 g_LastFromEuler(0, 0, 0);
uint32_t g_NextRandom = 0;
int32_t g_Seed = 0;

void ToEulerRad(const Quaternion*, Vector3* out) { *out = g_EulerRadians; }
void FromEulerRad(const Vector3* radians, Quaternion* out)
{
    g_LastFromEuler = *radians;
    *out = Quaternion(radians->x, radians->y, radians->z, 1);
}
void LookRotation(const Vector3* view, const Vector3*, Quaternion* out) { *out = Quaternion(view->x, view->y, view->z, 0); }
// The native generator's integer range rule over a scripted sequence.
int32_t RandomRangeInt(int32_t min, int32_t max)
{
    uint32_t r = g_NextRandom++;
    if (min < max)
        return int32_t(uint32_t(min) + r % uint32_t(max - min));
    if (min > max)
        return int32_t(uint32_t(min) - r % uint32_t(min - max));
    return min;
}
void InitState(int32_t seed) { g_Seed = seed; }
float Range(float min, float max) { return (min + max) / 2; }
float Value() { return 0.25f; }
float GammaToLinear(float v)
{
    if (v <= 0.04045f)
        return v / 12.92f;
    if (v < 1.0f)
        return std::pow((v + 0.055f) / 1.055f, 2.4f);
    if (v > 1.0f)
        return std::pow(v, 2.2f);
    return 1.0f;
}
float LinearToGamma(float v)
{
    if (v <= 0.0f)
        return 0.0f;
    if (v <= 0.0031308f)
        return v * 12.92f;
    if (v < 1.0f)
        return 1.055f * std::pow(v, 0.4166667f) - 0.055f;
    if (v > 1.0f)
        return std::pow(v, 0.45454547f);
    return 1.0f;
}

class RotationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        apitest::EnsureApiStarted();
        static bool registered = [] {
            managed::RegisterTypedInternalCall("QuarnEngine.Quaternion::INTERNAL_CALL_Internal_ToEulerRad", &ToEulerRad);
            managed::RegisterTypedInternalCall("QuarnEngine.Quaternion::INTERNAL_CALL_Internal_FromEulerRad",
                                               &FromEulerRad);
            managed::RegisterTypedInternalCall("QuarnEngine.Quaternion::INTERNAL_CALL_LookRotation", &LookRotation);
            managed::RegisterTypedInternalCall("QuarnEngine.Random::RandomRangeInt", &RandomRangeInt);
            managed::RegisterTypedInternalCall("QuarnEngine.Random::InitState", &InitState);
            managed::RegisterTypedInternalCall("QuarnEngine.Random::Range", &Range);
            managed::RegisterTypedInternalCall("QuarnEngine.Random::get_value", &Value);
            managed::RegisterTypedInternalCall("QuarnEngine.Mathf::GammaToLinearSpace", &GammaToLinear);
            managed::RegisterTypedInternalCall("QuarnEngine.Mathf::LinearToGammaSpace", &LinearToGamma);
            return true;
        }();
        (void)registered;
    }
};
} // namespace rotationtests

using rotationtests::RotationTest;

TEST_F(RotationTest, EulerAnglesGoThroughTheNativeRadianConversionsAndAreMadePositive)
{
    rotationtests::g_EulerRadians = Vector3(0, 0, 0);
    Vector3 e = Quaternion::get_identity().get_eulerAngles();
    EXPECT_EQ(e.x, 0.0f);
    EXPECT_EQ(e.y, 0.0f);
    EXPECT_EQ(e.z, 0.0f);
    rotationtests::g_EulerRadians = Vector3(1, -2, 0.5f);
    Vector3 raw = Quaternion::get_identity().GetEulerRadians();
    EXPECT_EQ(raw.y, -2.0f);
    Vector3 degrees = Quaternion::get_identity().get_eulerAngles();
    EXPECT_EQ(apitest::Bits(degrees.x), apitest::Bits(1.0f * 57.29578f));
    EXPECT_EQ(apitest::Bits(degrees.y), apitest::Bits(-2.0f * 57.29578f + 360.0f));

    Vector3 p = Quaternion::MakePositive(Vector3(-0.001f, -0.01f, 359.995f));
    EXPECT_EQ(p.x, -0.001f);
    EXPECT_EQ(p.y, -0.01f + 360.0f);
    EXPECT_EQ(p.z, 359.995f - 360.0f);
    EXPECT_TRUE(std::isnan(Quaternion::MakePositive(Vector3(std::nanf(""), 0, 0)).x));

    Quaternion q = Quaternion::Euler(90, 0, 0);
    EXPECT_EQ(apitest::Bits(rotationtests::g_LastFromEuler.x), apitest::Bits(90.0f * 0.017453292f));
    EXPECT_NEAR(rotationtests::g_LastFromEuler.x, 1.5707963f, 1e-6f);
    EXPECT_EQ(q.x, rotationtests::g_LastFromEuler.x);
    Quaternion s(0, 0, 0, 1);
    s.SetEulerAngles(Vector3(0, 180, 0));
    EXPECT_EQ(apitest::Bits(s.y), apitest::Bits(180.0f * 0.017453292f));
    s.SetLookRotation(Vector3(0, 0, 1), Vector3(0, 1, 0));
    EXPECT_EQ(s.z, 1.0f);
}

TEST_F(RotationTest, ProductRotationEqualityAndAngle)
{
    Quaternion q(0.1f, 0.2f, 0.3f, 0.9f);
    Quaternion i = Quaternion::get_identity();
    Quaternion a = Quaternion::Multiply(i, q), b = Quaternion::Multiply(q, i);
    for (const Quaternion& r : {a, b})
    {
        EXPECT_EQ(r.x, q.x);
        EXPECT_EQ(r.y, q.y);
        EXPECT_EQ(r.z, q.z);
        EXPECT_EQ(r.w, q.w);
    }
    Quaternion z90(0, 0, 0.70710677f, 0.70710677f);
    Vector3 v = Quaternion::MultiplyVector(z90, Vector3(1, 0, 0));
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, 1.0f, 1e-6f);
    EXPECT_EQ(v.z, 0.0f);
    Quaternion z180 = Quaternion::Multiply(z90, z90);
    EXPECT_NEAR(z180.z, 1.0f, 1e-6f);

    Quaternion n(-0.1f, -0.2f, -0.3f, -0.9f);
    EXPECT_FALSE(Quaternion::Equal(q, n));
    EXPECT_TRUE(Quaternion::NotEqual(q, n));
    EXPECT_EQ(Quaternion::Angle(i, Quaternion(0, 0, 0, -1)), 0.0f);
    EXPECT_EQ(Quaternion::Angle(i, Quaternion(0, 0, 0, 1.0001f)), 0.0f); // dot above 1 clamped
    EXPECT_TRUE(Quaternion::Equal(i, Quaternion(0, 0, 0.0001f, 1)));
    EXPECT_NEAR(Quaternion::Angle(i, z90), 90.0f, 1e-3f);
}

TEST_F(RotationTest, QuaternionIdentityHashAndText)
{
    Quaternion q(1.5f, -2.0f, -3.0f, -0.5f);
    EXPECT_EQ(q.GetHashCode(), QuarnEngine::Vector4(1.5f, -2.0f, -3.0f, -0.5f).GetHashCode());
    managed::Ref<managed::BoxedValue> box = managed::Box(Quaternion(std::nanf(""), 0, 0, 1));
    EXPECT_TRUE(Quaternion(std::nanf(""), 0, 0, 1).Equals(box.Get()));
    managed::Ref<managed::BoxedValue> v4 = managed::Box(QuarnEngine::Vector4(1, 0, 0, 1));
    EXPECT_FALSE(Quaternion(1, 0, 0, 1).Equals(v4.Get()));
    EXPECT_EQ(apitest::Utf8(Quaternion(0, 0, 0, 1).ToString().Get()), "(0.0, 0.0, 0.0, 1.0)");
}

TEST_F(RotationTest, RandomForwardsAndTheIntegerRangeExcludesItsUpperBound)
{
    EXPECT_EQ(QuarnEngine::Random::Range(5, 5), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(QuarnEngine::Random::Range(0, 1), 0);
    rotationtests::g_NextRandom = 7;
    EXPECT_EQ(QuarnEngine::Random::Range(10, 13), 11);
    EXPECT_EQ(QuarnEngine::Random::Range(10, 7), 8);
    QuarnEngine::Random::InitState(42);
    EXPECT_EQ(rotationtests::g_Seed, 42);
    EXPECT_EQ(QuarnEngine::Random::Range(1.0f, 3.0f), 2.0f);
    EXPECT_EQ(QuarnEngine::Random::get_value(), 0.25f);
}

TEST_F(RotationTest, ColourArithmeticEqualityAndIndexer)
{
    Color x(0.5f, 0.25f, 1, 1), y(0.25f, 0.5f, 0, 0.5f);
    Color s = Color::Add(x, y);
    EXPECT_EQ(s.r, 0.75f);
    EXPECT_EQ(s.a, 1.5f);
    Color m = Color::MultiplyScalarFirst(2, x);
    EXPECT_EQ(m.b, 2.0f);
    Color l = Color::Lerp(x, y, 2);
    EXPECT_EQ(l.r, y.r);
    EXPECT_EQ(l.a, y.a);
    EXPECT_EQ(Color::Lerp(x, y, -1).g, x.g);
    EXPECT_EQ(Color(1, 2, 3).a, 1.0f);

    Color c(0.5f, 0.5f, 0.5f, 1), d(0.500001f, 0.5f, 0.5f, 1);
    EXPECT_TRUE(Color::Equal(c, d));
    managed::Ref<managed::BoxedValue> boxed = managed::Box(d);
    EXPECT_FALSE(c.Equals(boxed.Get()));
    managed::Ref<managed::BoxedValue> same = managed::Box(c);
    EXPECT_TRUE(c.Equals(same.Get()));
    EXPECT_EQ(c.GetHashCode(), Color::ToVector4(c).GetHashCode());

    Color e(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(apitest::RaisedClass([&] { e.set_Item(4, 9); }), "IndexOutOfRangeException");
    EXPECT_EQ(apitest::RaisedClass([&] { (void)e.get_Item(-1); }), "IndexOutOfRangeException");
    EXPECT_EQ(e.r, 0.1f);
    EXPECT_EQ(e.a, 0.4f);
    e.set_Item(2, 0.9f);
    EXPECT_EQ(e.get_Item(2), 0.9f);
}

TEST_F(RotationTest, ColourDerivedValuesAndNames)
{
    Color c(0.2f, 0.6f, 0.4f, 0.3f);
    EXPECT_EQ(apitest::Bits(c.get_grayscale()), apitest::Bits((0.299f * 0.2f + 0.587f * 0.6f) + 0.114f * 0.4f));
    EXPECT_EQ(c.get_maxColorComponent(), 0.6f);
    Color lin = c.get_linear();
    EXPECT_EQ(lin.r, rotationtests::GammaToLinear(0.2f));
    EXPECT_EQ(lin.a, 0.3f);
    Color gam = Color(0.002f, 1, 2, 0.5f).get_gamma();
    EXPECT_EQ(gam.r, 0.002f * 12.92f);
    EXPECT_EQ(gam.g, 1.0f);
    EXPECT_EQ(gam.b, std::pow(2.0f, 0.45454547f));
    EXPECT_EQ(gam.a, 0.5f);
    EXPECT_EQ(Color::get_yellow().g, 235.0f / 255.0f);
    EXPECT_EQ(Color::get_yellow().b, 4.0f / 255.0f);
    EXPECT_EQ(Color::get_grey().r, Color::get_gray().r);
    EXPECT_EQ(Color::get_clear().a, 0.0f);
    EXPECT_EQ(Color::get_black().a, 1.0f);
    EXPECT_EQ(apitest::Utf8(Color::get_red().ToString().Get()), "RGBA(1.000, 0.000, 0.000, 1.000)");
}

TEST_F(RotationTest, Color32ConversionsTruncateAndNaNGivesZero)
{
    Color32 a = Color32::FromColor(Color(1.5f, -0.2f, 0.5f, 1));
    EXPECT_EQ(a.r, 255);
    EXPECT_EQ(a.g, 0);
    EXPECT_EQ(a.b, 127);
    EXPECT_EQ(a.a, 255);
    EXPECT_EQ(Color32::ChannelToByte(0.999f), 254);
    EXPECT_EQ(Color32::ChannelToByte(std::numeric_limits<float>::quiet_NaN()), 0);
    Color c = Color32::ToColor(Color32(255, 128, 0, 255));
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(apitest::Bits(c.g), apitest::Bits(0.5019608f));
    EXPECT_EQ(c.b, 0.0f);
    Color32 w(1, 2, 3, 4);
    uint32_t word;
    std::memcpy(&word, &w, 4);
    EXPECT_EQ(word, 0x04030201u);
    EXPECT_EQ(apitest::Utf8(w.ToString().Get()), "RGBA(1, 2, 3, 4)");
}

TEST_F(RotationTest, UIVertexDefaults)
{
    QuarnEngine::UIVertex v = QuarnEngine::UIVertex::Default();
    EXPECT_EQ(v.normal.z, -1.0f);
    EXPECT_EQ(v.color.a, 255);
    EXPECT_EQ(v.tangent.x, 1.0f);
    EXPECT_EQ(v.tangent.w, -1.0f);
    EXPECT_EQ(v.uv3.y, 0.0f);
    managed::Class* c = managed::ClassOf<QuarnEngine::UIVertex>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->instanceSize, 76);
    EXPECT_EQ(c->GetFieldByName("tangent")->offset, 16 + 60);
}
