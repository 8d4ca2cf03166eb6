#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "engine/scripting/api/Mathf.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/api/ApiTestSupport.h"

using QuarnEngine::Mathf;

TEST(MathfTest, EpsilonIsTheSmallestNormalFloatBecauseFlushToZeroIsSet)
{
    EXPECT_EQ(apitest::Bits(Mathf::GetEpsilon()), apitest::Bits(1.17549435e-38f));
    EXPECT_EQ(QuarnEngine::FloatLimits::flushToZero, 1);
    EXPECT_EQ(apitest::Bits(Mathf::GetEpsilon() * 8), apitest::Bits(9.40395481e-38f));
}

TEST(MathfTest, RoundingTakesHalvesToTheEvenNeighbour)
{
    struct Row
    {
        float in;
        int32_t out;
    } rows[] = {{0.5f, 0},   {1.5f, 2},   {2.5f, 2},   {3.5f, 4},   {-2.5f, -2}, {-3.5f, -4},
                {2.4999f, 2}, {-2.7f, -3}, {-2.3f, -2}, {0.49999997f, 0}, {-0.5f, 0}};
    for (const Row& r : rows)
    {
        EXPECT_EQ(Mathf::RoundToInt(r.in), r.out) << r.in;
        EXPECT_EQ(Mathf::Round(r.in), float(r.out)) << r.in;
    }
    EXPECT_EQ(Mathf::RoundToInt(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(Mathf::RoundToInt(3e9f), INT32_MAX);
    EXPECT_EQ(Mathf::FloorToInt(-3e9f), INT32_MIN);
    EXPECT_EQ(Mathf::CeilToInt(1.2f), 2);
    EXPECT_EQ(Mathf::FloorToInt(-1.2f), -2);
    EXPECT_EQ(Mathf::CeilToInt(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(MathfTest, SignMinMaxClampAndAbsFollowTheirComparisonOrder)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Mathf::Sign(0.0f), 1.0f);
    EXPECT_EQ(Mathf::Sign(-0.0f), 1.0f);
    EXPECT_EQ(Mathf::Sign(nan), -1.0f);
    EXPECT_EQ(Mathf::Sign(-2.0f), -1.0f);
    EXPECT_EQ(Mathf::Min(nan, 2.0f), 2.0f);
    EXPECT_EQ(Mathf::Max(nan, 2.0f), 2.0f);
    EXPECT_TRUE(std::isnan(Mathf::Min(2.0f, nan)));
    EXPECT_EQ(Mathf::Clamp(4, 5, 3), 5.0f); // the min test comes first
    EXPECT_EQ(Mathf::ClampInt(4, 5, 3), 5);
    EXPECT_TRUE(std::isnan(Mathf::Clamp(nan, 0, 1)));
    EXPECT_TRUE(std::isnan(Mathf::Clamp01(nan)));
    EXPECT_EQ(Mathf::Clamp01(-1), 0.0f);
    EXPECT_EQ(Mathf::Clamp01(2), 1.0f);
    EXPECT_EQ(Mathf::AbsInt(INT32_MIN), INT32_MIN);
    EXPECT_EQ(Mathf::AbsInt(-5), 5);
    EXPECT_EQ(apitest::Bits(Mathf::Abs(-0.0f)), 0u);
    EXPECT_EQ(Mathf::MinInt(3, 3), 3);
    EXPECT_EQ(Mathf::MaxInt(-1, 4), 4);
}

TEST(MathfTest, LerpInverseLerpAndRepeat)
{
    EXPECT_EQ(Mathf::Lerp(1, 3, 2), 3.0f);
    EXPECT_EQ(Mathf::Lerp(1, 3, -1), 1.0f);
    EXPECT_EQ(Mathf::Lerp(1, 3, 0.5f), 2.0f);
    EXPECT_EQ(Mathf::InverseLerp(2, 2, 7), 0.0f);
    EXPECT_EQ(Mathf::InverseLerp(2, 4, 3), 0.5f);
    EXPECT_EQ(Mathf::InverseLerp(2, 4, 9), 1.0f);
    EXPECT_EQ(Mathf::Repeat(-1, 3), 2.0f);
    EXPECT_EQ(Mathf::Repeat(3, 3), 0.0f);
    EXPECT_EQ(Mathf::Repeat(7.5f, 3), 1.5f);
}

TEST(MathfTest, ApproximatelyUsesARelativeToleranceAndAFloor)
{
    EXPECT_TRUE(Mathf::Approximately(0, 0));
    EXPECT_FALSE(Mathf::Approximately(0, 1e-37f));
    EXPECT_TRUE(Mathf::Approximately(0, 9e-38f));
    EXPECT_TRUE(Mathf::Approximately(1000000, 1000000.5f));
    EXPECT_FALSE(Mathf::Approximately(1, 1.00001f));
    EXPECT_FALSE(Mathf::Approximately(std::numeric_limits<float>::quiet_NaN(), 0));
}

TEST(MathfTest, MaxOfArrayScansFromTheFirstElement)
{
    apitest::EnsureApiStarted();
    EXPECT_EQ(Mathf::MaxOfValues(nullptr, 0), 0.0f);
    const float values[] = {1, 5, 3, 5, -2};
    EXPECT_EQ(Mathf::MaxOfValues(values, 5), 5.0f);
    managed::Ref<managed::Array> empty = managed::Array::New(managed::Corlib().single, 0);
    EXPECT_EQ(Mathf::MaxOfArray(empty.Get()), 0.0f);
    managed::Ref<managed::Array> some = managed::Array::New(managed::Corlib().single, 3);
    some->Data<float>()[0] = -4;
    some->Data<float>()[1] = -1;
    some->Data<float>()[2] = -9;
    EXPECT_EQ(Mathf::MaxOfArray(some.Get()), -1.0f);
}

TEST(MathfTest, SmoothDampMovesTowardsTheTargetAndStopsAtIt)
{
    float velocity = 0;
    float out = Mathf::SmoothDamp(0, 10, velocity, 0.3f, std::numeric_limits<float>::infinity(), 0.02f);
    // Single-precision steps in the written order.
    float smoothTime = 0.3f, omega = 2.0f / smoothTime, x = omega * 0.02f;
    float decay = 1.0f / ((x + 1.0f) + x * (x * 0.48f) + x * (x * (x * 0.235f)));
    float change = -10.0f;
    float temp = (omega * change + 0.0f) * 0.02f;
    float expected = (0.0f - change) + decay * (change + temp);
    EXPECT_EQ(apitest::Bits(out), apitest::Bits(expected));
    EXPECT_EQ(apitest::Bits(velocity), apitest::Bits(decay * (0.0f - omega * temp)));
    EXPECT_GT(out, 0.0f);

    // A step that would pass the target lands on it with zero velocity.
    velocity = 1000;
    out = Mathf::SmoothDamp(9.99f, 10, velocity, 0.3f, std::numeric_limits<float>::infinity(), 0.1f);
    EXPECT_EQ(out, 10.0f);
    EXPECT_EQ(velocity, 0.0f);
    // The speed limit caps the change.
    velocity = 0;
    out = Mathf::SmoothDamp(0, 100, velocity, 1.0f, 1.0f, 0.5f);
    EXPECT_LT(out, 1.0f);
}

// A paused game steps with no time: the value stays exactly, the velocity stays finite (kept, or 0
// on the target, where a step with time lands with 0). Directly and through the registered method.
TEST(MathfTest, SmoothDampWithNoTimePassingKeepsTheValueAndAFiniteVelocity)
{
    apitest::EnsureApiStarted();
    managed::Class* c = managed::FindClassByQualifiedName("QuarnEngine.Mathf", 17);
    ASSERT_NE(c, nullptr);
    managed::Method* m = managed::FindMethod(c, "SmoothDamp", 6);
    ASSERT_NE(m, nullptr);
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        float current, target, velocity, smoothTime, maxSpeed, velocityAfter;
    } rows[] = {
        {10, 10, 0, 0.3f, 1, 0},         {10, 10, 5, 0.3f, inf, 0},      {10, 10, -5, 0.3f, inf, 0},
        {0, 0, 0, 0, 0, 0},              {-3e38f, -3e38f, 1, 0.3f, inf, 0},
        {1e-8f, 1, 3, 0.3f, inf, 3},     {9.99f, 10, 1000, 0.3f, inf, 1000}, {10, 9.99f, -2, 0.3f, 1, -2},
        {0, 100, 7, 1, 1, 7},            {0.1f, 0.3f, 0, 0, inf, 0},
    };
    for (const Row& r : rows)
    {
        float velocity = r.velocity;
        const float out = Mathf::SmoothDamp(r.current, r.target, velocity, r.smoothTime, r.maxSpeed, 0.0f);
        EXPECT_EQ(apitest::Bits(out), apitest::Bits(r.current)) << r.current << " to " << r.target;
        EXPECT_EQ(velocity, r.velocityAfter) << r.current << " to " << r.target << " velocity " << r.velocity;

        float current = r.current, target = r.target, smoothTime = r.smoothTime, maxSpeed = r.maxSpeed, dt = 0;
        float managedVelocity = r.velocity;
        void* args[] = {&current, &target, &managedVelocity, &smoothTime, &maxSpeed, &dt};
        managed::Ref<managed::Exception> ex;
        managed::Ref<managed::Object> result = m->Invoke(nullptr, args, ex);
        ASSERT_FALSE(ex);
        EXPECT_EQ(apitest::Bits(managed::Unbox<float>(result.Get())), apitest::Bits(r.current)) << r.current;
        EXPECT_EQ(managedVelocity, r.velocityAfter) << "registered: " << r.current << " to " << r.target;
    }
}

TEST(MathfTest, TrigonometryGoesThroughDoublePrecision)
{
    EXPECT_EQ(apitest::Bits(Mathf::Sin(1.0f)), apitest::Bits(float(std::sin(1.0))));
    EXPECT_EQ(apitest::Bits(Mathf::Atan2(1.0f, 2.0f)), apitest::Bits(float(std::atan2(1.0, 2.0))));
    EXPECT_EQ(apitest::Bits(Mathf::Pow(2.0f, 0.5f)), apitest::Bits(float(std::pow(2.0, 0.5))));
    EXPECT_EQ(Mathf::Log(8.0f, 2.0f), 3.0f);
    EXPECT_EQ(Mathf::Sqrt(9.0f), 3.0f);
}

TEST(MathfTest, RegisteredMembersRunThroughTheRegistry)
{
    apitest::EnsureApiStarted();
    managed::Class* c = managed::FindClassByQualifiedName("QuarnEngine.Mathf", 17);
    ASSERT_NE(c, nullptr);
    managed::Method* m = managed::FindMethod(c, "RoundToInt", 1);
    ASSERT_NE(m, nullptr);
    float arg = 2.5f;
    void* args[] = {&arg};
    managed::Ref<managed::Exception> ex;
    managed::Ref<managed::Object> r = m->Invoke(nullptr, args, ex);
    ASSERT_FALSE(ex);
    EXPECT_EQ(managed::Unbox<int32_t>(r.Get()), 2);
    managed::Field* eps = c->GetFieldByName("Epsilon");
    ASSERT_NE(eps, nullptr);
    EXPECT_EQ(*static_cast<float*>(eps->staticAddress), 1.17549435e-38f);
}
