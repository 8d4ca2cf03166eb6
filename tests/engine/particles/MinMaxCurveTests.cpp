#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/core/math/Gradient.h"
#include "engine/particles/MinMaxCurve.h"
#include "engine/particles/PolynomialCurve.h"
#include "engine/particles/XorShift128.h"

namespace minmaxcurvetests
{
Keyframe Key(float t, float v, float in = 0.0f, float out = 0.0f)
{
    Keyframe k(t, v);
    k.inSlope = in;
    k.outSlope = out;
    return k;
}

void SetKeys(AnimationCurve& curve, std::initializer_list<Keyframe> keys)
{
    curve.Assign(keys.begin(), keys.end());
}
} // namespace minmaxcurvetests

TEST(XorShift128, SeedingAndSteps)
{
    XorShift128 zero(0);
    EXPECT_EQ(zero.x, 0u);
    EXPECT_EQ(zero.y, 1u);
    EXPECT_EQ(zero.z, 1812433254u);
    EXPECT_EQ(zero.w, 1900727103u);
    // The closed forms of the seeding for another seed.
    const uint32_t s = 12345u;
    XorShift128 r(s);
    EXPECT_EQ(r.z, s * 88293849u + 1812433254u);
    EXPECT_EQ(r.w, s * 1790253981u + 1900727103u);
    // One step by hand.
    const uint32_t t = r.x ^ (r.x << 11);
    const uint32_t w = r.w ^ (r.w >> 19) ^ t ^ (t >> 8);
    EXPECT_EQ(r.Get(), w);
    XorShift128 f(7);
    const float v = f.GetFloat();
    EXPECT_GE(v, 0.0f);
    EXPECT_LT(v, 1.0f);
}

TEST(MinMaxCurve, SetCurveGivesTheOptimizedRamp)
{
    MinMaxCurve c;
    c.Set(kMinMaxCurveCurve, 5.0f);
    EXPECT_TRUE(c.IsOptimized());
    const AnimationCurve& ramp = c.GetMaxCurve();
    ASSERT_EQ(ramp.GetKeyCount(), 2);
    EXPECT_EQ(ramp.GetKey(0).outSlope, 1.0f);
    EXPECT_EQ(ramp.GetKey(1).inSlope, 1.0f);
    EXPECT_NEAR(c.Evaluate(0.5f, 0.0f), 2.5f, 1e-6f);
    // The slow path (AnimationCurve) agrees.
    c.m_Flags = 0;
    EXPECT_NEAR(c.Evaluate(0.5f, 0.0f), 2.5f, 1e-5f);
}

TEST(MinMaxCurve, OptimizedFormTable)
{
    namespace d = minmaxcurvetests;
    struct Case
    {
        std::initializer_list<Keyframe> keys;
        bool optimized;
        float timeValue;
    };
    const Case cases[] = {
        {{d::Key(0, 0), d::Key(0.5f, 1), d::Key(1, 0)}, true, 0.5f},
        {{d::Key(0.2f, 0), d::Key(1, 1)}, false, 0},
        {{d::Key(0, 0), d::Key(0.3f, 1), d::Key(0.6f, 0), d::Key(1, 1)}, false, 0},
        {{d::Key(0, 0), d::Key(0.9f, 1)}, false, 0},
        {{d::Key(0.00005f, 0), d::Key(0.99995f, 1)}, true, 1.0f},
        {{d::Key(0.3f, 4)}, true, 1.0f},
        {{}, true, 1.0f},
    };
    for (const Case& c : cases)
    {
        MinMaxCurve curve;
        curve.Set(kMinMaxCurveCurve, 2.0f);
        d::SetKeys(curve.GetMaxCurve(), c.keys);
        curve.RefreshOptimized();
        EXPECT_EQ(curve.IsOptimized(), c.optimized) << c.keys.size() << " keys";
        if (c.optimized)
        {
            EXPECT_EQ(curve.GetMaxSlot()->optimized.timeValue, c.timeValue);
        }
    }
    // No keys: 0 whatever the scalar; one key: its value times the scalar.
    MinMaxCurve empty;
    empty.Set(kMinMaxCurveCurve, 7.0f);
    empty.GetMaxCurve().Assign(nullptr, nullptr);
    empty.RefreshOptimized();
    EXPECT_EQ(empty.Evaluate(0.4f, 0.0f), 0.0f);
    MinMaxCurve one;
    one.Set(kMinMaxCurveCurve, 2.0f);
    d::SetKeys(one.GetMaxCurve(), {d::Key(0.3f, 4)});
    one.RefreshOptimized();
    EXPECT_EQ(one.Evaluate(0.9f, 0.0f), 8.0f);
    // A three-key curve: both segments agree with the keyed curve.
    MinMaxCurve three;
    three.Set(kMinMaxCurveCurve, 1.0f);
    d::SetKeys(three.GetMaxCurve(), {d::Key(0, 0, 0, 2), d::Key(0.5f, 1, 0, 0), d::Key(1, 0, -2, 0)});
    three.RefreshOptimized();
    ASSERT_TRUE(three.IsOptimized());
    for (float t : {0.1f, 0.25f, 0.5f, 0.7f, 0.95f})
        EXPECT_NEAR(three.Evaluate(t, 0.0f), three.GetMaxCurve().Evaluate(t), 1e-5f) << t;
}

TEST(MinMaxCurve, ModesAndBlends)
{
    namespace d = minmaxcurvetests;
    MinMaxCurve two;
    two.Set(kMinMaxCurveTwoCurves, 2.0f);
    two.minScalar = 10.0f;
    d::SetKeys(two.GetMaxCurve(), {d::Key(0, 1), d::Key(1, 1)});
    d::SetKeys(two.GetMinCurve(), {d::Key(0, 1), d::Key(1, 1)});
    two.RefreshOptimized();
    ASSERT_TRUE(two.IsOptimized());
    // The min curve is scaled by scalar, not by minScalar.
    for (float r : {0.0f, 0.5f, 1.0f})
        EXPECT_NEAR(two.Evaluate(0.3f, r), 2.0f, 1e-6f);

    MinMaxCurve constants;
    constants.Set(kMinMaxCurveTwoConstants, 4.0f);
    constants.minScalar = 2.0f;
    EXPECT_EQ(constants.Evaluate(0.9f, 0.25f), 2.5f);
    EXPECT_FALSE(constants.IsOptimized());
    MinMaxCurve constant;
    constant.Set(kMinMaxCurveConstant, 3.0f);
    EXPECT_EQ(constant.Evaluate(0.5f, 0.9f), 3.0f);
    // A mode no writer produces reads as its constant.
    constant.SetMode(9);
    EXPECT_EQ(constant.Evaluate(0.5f, 0.9f), 3.0f);
    // Copies own their slots.
    MinMaxCurve copy = two;
    copy.GetMaxCurve().GetKey(0).value = 5.0f;
    EXPECT_EQ(two.GetMaxCurve().GetKey(0).value, 1.0f);
}

TEST(PolynomialCurve, BuildSegmentsAndSupport)
{
    namespace d = minmaxcurvetests;
    AnimationCurve lead;
    d::SetKeys(lead, {d::Key(0.2f, 1), d::Key(1, 3)});
    PolynomialCurve p;
    p.Build(lead, 1.0f);
    ASSERT_EQ(p.segmentCount, 2);
    EXPECT_EQ(p.times[0], 0.2f);
    EXPECT_EQ(p.times[1], 1.01f);
    EXPECT_EQ(p.segments[0][3], 1.0f);
    EXPECT_EQ(p.Evaluate(0.1f), 1.0f);
    EXPECT_NEAR(p.Evaluate(1.0f), 3.0f, 1e-5f);

    // The empty curve is the constant scale here.
    PolynomialCurve empty;
    empty.Build(AnimationCurve(), 3.0f);
    EXPECT_EQ(empty.Evaluate(0.5f), 3.0f);

    struct Case
    {
        int keys;
        float first;
        float last;
        int preWrap;
        int postWrap;
        int support;
    };
    const Case cases[] = {
        {0, 0, 1, kWrapModeClamp, kWrapModeClamp, 0},
        {9, 0, 1, kWrapModeClamp, kWrapModeClamp, 0},
        {10, 0, 1, kWrapModeClamp, kWrapModeClamp, 3},
        {9, 0.1f, 1, kWrapModeClamp, kWrapModeClamp, 3},
        {2, 0.5f, 1, kWrapModeLoop, kWrapModeClamp, 1},
        {2, 0.5f, 1, kWrapModePingPong, kWrapModeClamp, 1},
        {2, 0, 0.5f, kWrapModeClamp, kWrapModeLoop, 2},
        {8, 0, 0.9f, kWrapModeClamp, kWrapModeClamp, 0},
        {9, 0, 0.9f, kWrapModeClamp, kWrapModeClamp, 3},
    };
    for (const Case& c : cases)
    {
        AnimationCurve curve;
        for (int i = 0; i < c.keys; ++i)
        {
            const float t = c.keys == 1 ? c.first : c.first + (c.last - c.first) * float(i) / float(c.keys - 1);
            curve.AddKey(d::Key(t, float(i)));
        }
        curve.SetPreWrapMode(c.preWrap);
        curve.SetPostWrapMode(c.postWrap);
        EXPECT_EQ(GetPolynomialCurveSupport(curve), c.support) << c.keys << " keys from " << c.first;
        // Building never writes past eight segments.
        PolynomialCurve built;
        built.Build(curve, 1.0f);
        EXPECT_LE(built.segmentCount, 8);
        EXPECT_EQ(built.times[built.segmentCount - 1], 1.01f);
    }
}

TEST(PolynomialCurve, IntegratedRanges)
{
    namespace d = minmaxcurvetests;
    struct Case
    {
        int mode;
        float scalar;
        float minScalar;
        float lo, hi;
        bool doubled;
    };
    const Case cases[] = {
        {kMinMaxCurveConstant, -2, -2, -2, 0, false},
        {kMinMaxCurveTwoConstants, 3, 1, 1, 3, false},
        {kMinMaxCurveConstant, 4, 4, 0, 2, true},
        {kMinMaxCurveTwoConstants, 3, -1, -0.5f, 1.5f, true},
    };
    for (const Case& c : cases)
    {
        MinMaxCurve curve;
        curve.Set(c.mode, c.scalar);
        curve.minScalar = c.minScalar;
        float lo, hi;
        if (c.doubled)
            MinMaxCurve::FindMinMaxDoubleIntegrated(curve, lo, hi);
        else
            MinMaxCurve::FindMinMaxIntegrated(curve, lo, hi);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
    }
    // The line 2t - 1 integrates to t^2 - t: lowest at t = 0.5, the root of the line. Both the
    // optimized form and the generic form find it.
    for (bool optimized : {true, false})
    {
        MinMaxCurve line;
        line.Set(kMinMaxCurveCurve, 1.0f);
        d::SetKeys(line.GetMaxCurve(), {d::Key(0, -1, 0, 2), d::Key(1, 1, 2, 0)});
        line.RefreshOptimized();
        if (!optimized)
            line.m_Flags = 0;
        float lo, hi;
        MinMaxCurve::FindMinMaxIntegrated(line, lo, hi);
        EXPECT_NEAR(lo, -0.25f, 1e-5f) << optimized;
        // The generic form's last segment reaches to 1.01, where t^2 - t is 0.0101.
        EXPECT_NEAR(hi, optimized ? 0.0f : 0.0101f, 1e-5f) << optimized;
        // Double integral t^3/3 - t^2/2: sampled down to -1/6 at t = 1.
        MinMaxCurve::FindMinMaxDoubleIntegrated(line, lo, hi);
        EXPECT_NEAR(lo, -1.0f / 6.0f, 1e-4f) << optimized;
        EXPECT_NEAR(hi, 0.0f, 1e-5f) << optimized;
    }
    // A generic curve with a lead-in: integral of 1 up to 0.2, then the rising segment.
    AnimationCurve lead;
    d::SetKeys(lead, {d::Key(0.2f, 1), d::Key(1, 1)});
    PolynomialCurve p;
    p.Build(lead, 2.0f);
    p.Integrate();
    EXPECT_NEAR(p.EvaluateIntegrated(0.2f), 0.4f, 1e-6f);
    EXPECT_NEAR(p.EvaluateIntegrated(1.0f), 2.0f, 1e-5f);
    const float t4[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    float out[4];
    p.EvaluateIntegrated(t4, out);
    EXPECT_NEAR(out[1], 1.0f, 1e-5f);
    EXPECT_EQ(out[3], 1.0f); // beyond the last segment
    PolynomialCurve dbl;
    dbl.Build(lead, 2.0f);
    dbl.DoubleIntegrate();
    EXPECT_NEAR(dbl.EvaluateDoubleIntegrated(1.0f), 1.0f, 1e-5f); // t^2 at 1
    EXPECT_NEAR(dbl.EvaluateDoubleIntegrated(0.5f), 0.25f, 1e-5f);
}

TEST(PolynomialCurve, SolveCubicTable)
{
    struct Case
    {
        float a, b, c, d;
        int count;
        float roots[3];
    };
    const Case cases[] = {
        {1, -6, 11, -6, 3, {3, 2, 1}},
        {1, 0, 0, 1, 1, {-1, 0, 0}},   // x^3 + 1: the resolvent's first cube root is 0
        {1, 0, 0, -8, 1, {2, 0, 0}},
        {2, 0, 0, 0, 3, {0, 0, 0}},    // a triple root
        {0, 1, -3, 2, 2, {2, 1, 0}},   // quadratic
        {0, 1, 0, 1, 0, {0, 0, 0}},    // no real root
        {0, 0, 2, -1, 1, {0.5f, 0, 0}}, // linear
        {0, 0, 0, 1, 0, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        float roots[3] = {0, 0, 0};
        const int n = SolveCubic(c.a, c.b, c.c, c.d, roots);
        ASSERT_EQ(n, c.count) << c.a << " " << c.b << " " << c.c << " " << c.d;
        for (int i = 0; i < n; ++i)
        {
            EXPECT_TRUE(std::isfinite(roots[i]));
            EXPECT_NEAR(roots[i], c.roots[i], 1e-3f) << i;
        }
    }
}

TEST(PolynomialCurve, RangeOfCurveAndRemap)
{
    namespace d = minmaxcurvetests;
    AnimationCurve hump;
    // Rises from 0 and comes back to 0: the maximum lies inside the segment.
    d::SetKeys(hump, {d::Key(0, 0, 0, 4), d::Key(1, 0, -4, 0)});
    float range[2] = {0.0f, 0.0f};
    ExtendRangeByCurve(range, hump);
    EXPECT_NEAR(range[0], 0.0f, 1e-6f);
    EXPECT_NEAR(range[1], hump.Evaluate(0.5f), 1e-4f);
    float untouched[2] = {1.0f, 2.0f};
    ExtendRangeByCurve(untouched, AnimationCurve());
    EXPECT_EQ(untouched[0], 1.0f);
    EXPECT_EQ(untouched[1], 2.0f);

    float scale, offset;
    const float speeds[2] = {2.0f, 6.0f};
    RemapFactors(speeds, scale, offset);
    EXPECT_FLOAT_EQ(2.0f * scale + offset, 0.0f);
    EXPECT_FLOAT_EQ(6.0f * scale + offset, 1.0f);
    // A range of no width gives finite factors.
    const float flat[2] = {3.0f, 3.0f};
    RemapFactors(flat, scale, offset);
    EXPECT_TRUE(std::isfinite(scale));
    EXPECT_TRUE(std::isfinite(offset));
}

// Four lanes at once give what Evaluate gives each lane, to the bit, in every mode (the births
// draw their start values four at a time): constants of either sign, signed zeros and NaN,
// two constants either way round, curves and a mode no writer produces.
TEST(MinMaxCurve, Evaluate4IsEvaluateOfEachLaneToTheBit)
{
    namespace d = minmaxcurvetests;
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        int mode;
        float scalar, minScalar;
    };
    const Row rows[] = {{kMinMaxCurveConstant, 3.0f, 0.0f},      {kMinMaxCurveConstant, -0.0f, 0.0f},
                        {kMinMaxCurveConstant, nan, 0.0f},       {kMinMaxCurveTwoConstants, 4.0f, 2.0f},
                        {kMinMaxCurveTwoConstants, -1.5f, 7.25f}, {kMinMaxCurveTwoConstants, 0.3f, 0.1f},
                        {kMinMaxCurveTwoConstants, nan, 1.0f},   {kMinMaxCurveCurve, 2.0f, 0.0f},
                        {kMinMaxCurveTwoCurves, 0.7f, 5.0f},      {9, 3.0f, 1.0f},
                        // Infinities (a lane at r 0 or 1 meets inf times 0), denormals and zeros of
                        // both signs on either end.
                        {kMinMaxCurveConstant, inf, 0.0f},       {kMinMaxCurveConstant, 1e-40f, 0.0f},
                        {kMinMaxCurveTwoConstants, inf, 1.0f},   {kMinMaxCurveTwoConstants, -inf, inf},
                        {kMinMaxCurveTwoConstants, 1e-40f, -3e-41f}, {kMinMaxCurveTwoConstants, -0.0f, 0.0f},
                        {kMinMaxCurveTwoConstants, 0.0f, -0.0f}, {kMinMaxCurveTwoConstants, 2.0f, nan}};
    const float t[4] = {0.0f, 0.3f, 0.77f, 1.0f};
    const float r[4] = {0.0f, 0.37f, 0.999f, 1.0f};
    for (const Row& row : rows)
    {
        MinMaxCurve c;
        c.Set(row.mode == 9 ? kMinMaxCurveConstant : row.mode, row.scalar);
        c.minScalar = row.minScalar;
        if (row.mode == kMinMaxCurveCurve || row.mode == kMinMaxCurveTwoCurves)
        {
            d::SetKeys(c.GetMaxCurve(), {d::Key(0, 0.5f, 1, 1), d::Key(1, 2.0f)});
            d::SetKeys(c.GetMinCurve(), {d::Key(0, -1.0f), d::Key(0.5f, 1.0f), d::Key(1, 0.25f)});
            c.RefreshOptimized();
        }
        if (row.mode == 9)
            c.SetMode(9);
        float out[4];
        c.Evaluate4(t, r, out);
        for (int j = 0; j < 4; ++j)
        {
            const float one = c.Evaluate(t[j], r[j]);
            EXPECT_EQ(std::memcmp(&out[j], &one, sizeof(float)), 0)
                << "mode " << row.mode << " scalar " << row.scalar << " lane " << j << ": " << out[j] << " against " << one;
        }
    }
}

TEST(MinMaxGradient, ColourModes)
{
    MinMaxGradient two;
    two.Reset(kMinMaxGradientTwoColors);
    two.minColor = ColorRGBAf(0, 0, 0, 0);
    two.maxColor = ColorRGBAf(1, 1, 1, 1);
    const float t[4] = {0, 0, 0, 0};
    const float r[4] = {0.5f, 1.0f, 0.0f, 0.25f};
    ColorRGBA32 out[4];
    two.Evaluate4(t, r, out);
    EXPECT_EQ(out[0], ColorRGBA32(127, 127, 127, 127));
    EXPECT_EQ(out[1], ColorRGBA32(254, 254, 254, 254));
    EXPECT_EQ(out[2], ColorRGBA32(0, 0, 0, 0));
    // f = 63: (255 * 63 + 128) >> 8 = 63.
    EXPECT_EQ(out[3].r, 63);
    // Going down from white to black floors too.
    two.minColor = ColorRGBAf(1, 1, 1, 1);
    two.maxColor = ColorRGBAf(0, 0, 0, 0);
    two.Evaluate4(t, r, out);
    EXPECT_EQ(out[0].g, 255 + ((-255 * 127 + 128) >> 8));

    // A fixed gradient: red at 0, blue at 32768.
    MinMaxGradient fixed;
    fixed.Reset(kMinMaxGradientGradient);
    Gradient& g = fixed.GetMaxGradient();
    g.m_Mode = kGradientModeFixed;
    g.m_Key[0] = ColorRGBAf(1, 0, 0, 1);
    g.m_Key[1] = ColorRGBAf(0, 0, 1, 1);
    g.m_ColorTime[0] = 0;
    g.m_ColorTime[1] = 32768;
    const float times[4] = {0.0f, 0.3f, 1.0f, 0.5f};
    fixed.Evaluate4(times, r, out);
    EXPECT_EQ(out[0], ColorRGBA32(255, 0, 0, 255));
    EXPECT_EQ(out[1], ColorRGBA32(0, 0, 255, 255));
    EXPECT_EQ(out[2], ColorRGBA32(0, 0, 255, 255));

    // RandomColor reads the gradient at the random numbers, whatever the times.
    MinMaxGradient random;
    random.Reset(kMinMaxGradientRandomColor);
    random.GetMaxGradient().m_Key[0] = ColorRGBAf(1, 0, 0, 1);
    random.GetMaxGradient().m_Key[1] = ColorRGBAf(0, 1, 0, 1);
    const float differentTimes[4] = {0.0f, 0.9f, 0.1f, 0.5f};
    const float sameRandom[4] = {0.3f, 0.3f, 0.8f, 0.8f};
    random.Evaluate4(differentTimes, sameRandom, out);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(out[2], out[3]);
    EXPECT_NE(out[0], out[2]);

    // Color: the max colour rounded to bytes; no gradient is made.
    MinMaxGradient color;
    color.maxColor = ColorRGBAf(0.5f, 2.0f, -1.0f, 1.0f);
    color.Evaluate4(t, r, out);
    EXPECT_EQ(out[0], ColorRGBA32(128, 255, 0, 255));
    EXPECT_EQ(color.GetMaxGradientIfAny(), nullptr);
}
