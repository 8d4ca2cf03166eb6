// Built with the setting chosen at run time, as the estimate variants are: the seeded estimates
// (each input an error of its own within the bound, fixed by a seed) and the reading of the
// run's choice. Nothing here takes the run's own setting, which this program never names.
// Its own setting whatever the tree's (a whole-tree QUARN_ESTIMATE_BOUND build defines one too).
#undef QUARN_ESTIMATE_BOUND
#define QUARN_ESTIMATE_RUN_TIME 1
#include "engine/core/math/SimdEstimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace estimateseeded
{
using quarn::simd::EstimateSetting;
using quarn::simd::kEstimateRelativeError;
using quarn::simd::ParseEstimateSetting;
using quarn::simd::RcpEstimateFor;
using quarn::simd::RcpEstimateSeeded;
using quarn::simd::RsqrtEstimateFor;
using quarn::simd::RsqrtEstimateSeeded;

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return b;
}

std::vector<float> Lanes(__m128 v)
{
    alignas(16) float out[4];
    _mm_store_ps(out, v);
    return std::vector<float>(out, out + 4);
}

// Inputs across magnitudes and mantissas (the ones whose results stay normal floats).
std::vector<float> SweepInputs()
{
    std::vector<float> inputs;
    const float mantissas[] = {1.0f, 1.0000001f, 1.25f, 1.5f, 1.7320508f, 1.9999999f, 1.0009766f, 1.4142135f};
    for (int exponent = -60; exponent <= 60; exponent += 7)
        for (float m : mantissas)
            inputs.push_back(std::ldexp(m, exponent));
    return inputs;
}

// Every estimate within the documented bound of the exact value, for any seed; the same input
// gives the same estimate on every call, in every lane; and as on a processor (whose table reads
// the mantissa) rcp(2x) is rcp(x) / 2, rsqrt(4x) is rsqrt(x) / 2 and rcp(-x) is -rcp(x).
TEST(SeededEstimates, StayWithinTheBoundAndAreOneValuePerInputAsAProcessorsAre)
{
    const std::vector<float> inputs = SweepInputs();
    double worst = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed)
        for (float x : inputs)
        {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", x " << x);
            const float rsqrt = _mm_cvtss_f32(RsqrtEstimateSeeded(_mm_set1_ps(x), seed));
            const float rcp = _mm_cvtss_f32(RcpEstimateSeeded(_mm_set1_ps(x), seed));
            const double rsqrtError = std::fabs(double(rsqrt) * std::sqrt(double(x)) - 1.0);
            const double rcpError = std::fabs(double(rcp) * double(x) - 1.0);
            EXPECT_LE(rsqrtError, double(kEstimateRelativeError));
            EXPECT_LE(rcpError, double(kEstimateRelativeError));
            worst = std::max(worst, std::max(rsqrtError, rcpError));
            // One value per input, whichever lane and whatever its neighbours.
            const std::vector<float> rsqrtLanes = Lanes(RsqrtEstimateSeeded(_mm_setr_ps(2.0f, x, 3.0f, x), seed));
            EXPECT_EQ(Bits(rsqrtLanes[1]), Bits(rsqrt));
            EXPECT_EQ(Bits(rsqrtLanes[3]), Bits(rsqrt));
            const std::vector<float> rcpLanes = Lanes(RcpEstimateSeeded(_mm_setr_ps(x, 5.0f, -x, 2.0f * x), seed));
            EXPECT_EQ(Bits(rcpLanes[0]), Bits(rcp));
            EXPECT_EQ(Bits(rcpLanes[2]), Bits(-rcp));
            EXPECT_EQ(Bits(rcpLanes[3]), Bits(rcp * 0.5f));
            EXPECT_EQ(Bits(_mm_cvtss_f32(RsqrtEstimateSeeded(_mm_set1_ps(4.0f * x), seed))), Bits(rsqrt * 0.5f));
        }
    // The whole bound is used, not a narrow band inside it.
    EXPECT_GT(worst, 0.9 * double(kEstimateRelativeError));
}

// Seeds are processors of their own: the estimate of one input differs between them, and refined
// twice (as the engine refines) 1 / sqrt(1) comes out 1 for some and 0.99999994 for others, the
// difference an exact comparison of a refined estimate trips on.
TEST(SeededEstimates, SeedsDifferAndTheRefinedReciprocalRootOfOneIsNotAlwaysOne)
{
    std::set<uint32_t> estimates;
    std::set<uint32_t> refined;
    for (uint32_t seed = 1; seed <= 40; ++seed)
    {
        const __m128 one = _mm_set1_ps(1.0f);
        __m128 r = RsqrtEstimateSeeded(one, seed);
        estimates.insert(Bits(_mm_cvtss_f32(r)));
        for (int i = 0; i < 2; ++i)
            r = _mm_mul_ps(_mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(one, _mm_mul_ps(r, r)))),
                           _mm_set1_ps(0.5f));
        refined.insert(Bits(_mm_cvtss_f32(r)));
    }
    EXPECT_GT(estimates.size(), 30u);
    EXPECT_TRUE(refined.count(Bits(1.0f))) << "some seed refines to exactly 1";
    EXPECT_GT(refined.size(), 1u) << "and some seed to another value";
}

// Lanes the instruction set fixes (zero, infinity, NaN, a denormal input, a negative root) keep
// the processor's value.
TEST(SeededEstimates, FixedLanesKeepTheProcessorsValue)
{
    const float nan = std::nanf("");
    const float inputs[] = {0.0f, -0.0f, __builtin_huge_valf(), -__builtin_huge_valf(), nan, 1e-40f, -4.0f};
    for (float x : inputs)
        for (uint32_t seed : {1u, 7u})
        {
            SCOPED_TRACE(testing::Message() << "x " << x << ", seed " << seed);
            const __m128 v = _mm_set1_ps(x);
            EXPECT_EQ(Bits(_mm_cvtss_f32(RsqrtEstimateSeeded(v, seed))), Bits(_mm_cvtss_f32(_mm_rsqrt_ps(v))));
            if (x != -4.0f)
            {
                EXPECT_EQ(Bits(_mm_cvtss_f32(RcpEstimateSeeded(v, seed))), Bits(_mm_cvtss_f32(_mm_rcp_ps(v))));
            }
        }
}
// What QUARN_ESTIMATE_VARIANT and QUARN_ESTIMATE_SEED may say: the three points of the bound
// (a seed beside them is not theirs and changes nothing) and seeded with a seed of digits within
// 32 bits, leading zeros or not; anything else, or nothing, names no setting.
TEST(RunTimeEstimateSetting, ReadsTheVariantsAndRefusesWhatNamesNone)
{
    struct Row
    {
        const char* variant;
        const char* seed;
        bool chosen;
        float end;
        bool seeded;
        uint32_t seedValue;
    };
    const Row rows[] = {
        {"low", nullptr, true, 1.0f - 3.0f / 8192.0f, false, 0},
        {"inner", nullptr, true, 1.0f - 2.0f / 8192.0f, false, 0},
        {"high", nullptr, true, 1.0f + 3.0f / 8192.0f, false, 0},
        {"high", "5", true, 1.0f + 3.0f / 8192.0f, false, 0},
        {"seeded", "1", true, 1.0f, true, 1},
        {"seeded", "0", true, 1.0f, true, 0},
        {"seeded", "4294967295", true, 1.0f, true, 4294967295u},
        // Leading zeros are the same number, however many (a seed's value is its length's bound).
        {"seeded", "007", true, 1.0f, true, 7},
        {"seeded", "00000000001", true, 1.0f, true, 1},
        {"seeded", "0000000000000", true, 1.0f, true, 0},
        {"seeded", "0004294967295", true, 1.0f, true, 4294967295u},
        {"seeded", "0004294967296", false, 1.0f, false, 0},
        {nullptr, nullptr, false, 1.0f, false, 0},
        {nullptr, "3", false, 1.0f, false, 0},
        {"", nullptr, false, 1.0f, false, 0},
        {"LOW", nullptr, false, 1.0f, false, 0},
        {"low ", nullptr, false, 1.0f, false, 0},
        {"processor", nullptr, false, 1.0f, false, 0},
        {"seeded", nullptr, false, 1.0f, false, 0},
        {"seeded", "", false, 1.0f, false, 0},
        {"seeded", "-1", false, 1.0f, false, 0},
        {"seeded", "+7", false, 1.0f, false, 0},
        {"seeded", " 7", false, 1.0f, false, 0},
        {"seeded", "7x", false, 1.0f, false, 0},
        {"seeded", "4294967296", false, 1.0f, false, 0},
        {"seeded", "99999999999999999999", false, 1.0f, false, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "variant " << (row.variant ? row.variant : "<unset>") << ", seed "
                                        << (row.seed ? row.seed : "<unset>"));
        EstimateSetting setting;
        const char* problem = "stale";
        const bool chosen = ParseEstimateSetting(row.variant, row.seed, setting, problem);
        EXPECT_EQ(chosen, row.chosen);
        if (!chosen)
        {
            ASSERT_NE(problem, nullptr);
            EXPECT_NE(std::strstr(problem, "needs QUARN_ESTIMATE_"), nullptr) << problem;
            continue;
        }
        EXPECT_EQ(problem, nullptr);
        EXPECT_EQ(setting.end, row.end);
        EXPECT_EQ(setting.seeded, row.seeded);
        EXPECT_EQ(setting.seed, row.seedValue);
    }
}

// A chosen setting gives what its compile-time form gave: the bound's point of every finite lane
// (the processor's value in the lanes the instruction set fixes) and, seeded, the seed's estimate.
TEST(RunTimeEstimateSetting, EachSettingGivesItsEstimates)
{
    const float nan = std::nanf("");
    const __m128 x = _mm_setr_ps(4.0f, 0.0f, nan, 0.0625f);
    const float exactRsqrt[] = {0.5f, 0, 0, 4.0f};
    const float exactRcp[] = {0.25f, 0, 0, 16.0f};
    for (const char* variant : {"low", "inner", "high"})
    {
        SCOPED_TRACE(variant);
        EstimateSetting setting;
        const char* problem = nullptr;
        ASSERT_TRUE(ParseEstimateSetting(variant, nullptr, setting, problem));
        const std::vector<float> rsqrt = Lanes(RsqrtEstimateFor(x, setting));
        const std::vector<float> rcp = Lanes(RcpEstimateFor(x, setting));
        const std::vector<float> hwRsqrt = Lanes(_mm_rsqrt_ps(x));
        const std::vector<float> hwRcp = Lanes(_mm_rcp_ps(x));
        for (int lane : {0, 3})
        {
            EXPECT_EQ(Bits(rsqrt[lane]), Bits(exactRsqrt[lane] * setting.end)) << "lane " << lane;
            EXPECT_EQ(Bits(rcp[lane]), Bits(exactRcp[lane] * setting.end)) << "lane " << lane;
        }
        for (int lane : {1, 2})
        {
            EXPECT_EQ(Bits(rsqrt[lane]), Bits(hwRsqrt[lane])) << "lane " << lane;
            EXPECT_EQ(Bits(rcp[lane]), Bits(hwRcp[lane])) << "lane " << lane;
        }
    }
    for (uint32_t seed : {1u, 8u})
    {
        EstimateSetting setting;
        const char* problem = nullptr;
        ASSERT_TRUE(ParseEstimateSetting("seeded", std::to_string(seed).c_str(), setting, problem));
        EXPECT_EQ(Lanes(RsqrtEstimateFor(x, setting))[3], Lanes(RsqrtEstimateSeeded(x, seed))[3]);
        EXPECT_EQ(Lanes(RcpEstimateFor(x, setting))[0], Lanes(RcpEstimateSeeded(x, seed))[0]);
        EXPECT_NE(Lanes(RcpEstimateFor(x, setting))[3], exactRcp[3]) << "seed " << seed;
    }
}
} // namespace estimateseeded

namespace estimatesettings
{
// For the test of settings side by side (EstimateSettingsTests.cpp): the run-time build's low end.
float RunTimeLowRsqrtOfOne()
{
    quarn::simd::EstimateSetting low;
    const char* problem = nullptr;
    quarn::simd::ParseEstimateSetting("low", nullptr, low, problem);
    __m128 (*volatile estimate)(__m128, const quarn::simd::EstimateSetting&) = &quarn::simd::RsqrtEstimateFor;
    return _mm_cvtss_f32(estimate(_mm_set1_ps(1.0f), low));
}
} // namespace estimatesettings
