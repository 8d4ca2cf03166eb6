#include <gtest/gtest.h>
#include <algorithm>
#include <limits>
#include <vector>
#include "engine/core/math/Gradient.h"
#include "engine/particles/MinMaxCurve.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/modules/ParticleModuleKernels.h"

namespace particlemodulekerneltests
{
void Fill(ParticleBuffer& b, size_t n)
{
    size_t start = 0;
    const size_t accepted = b.PrepareEmission(n, 100000, start);
    b.CloseEmissionGap(start, 0, accepted);
    for (size_t i = 0; i < n; ++i)
    {
        b.randomSeed[i] = uint32_t(i * 7919u);
        b.lifetimePercent[i] = 0.0f;
        b.invStartLifetime[i] = 1.0f;
        b.color[i] = ColorRGBA32(255, 255, 255, 255);
        for (int a = 0; a < 3; ++a)
            b.velocity[a][i] = b.animatedVelocity[a][i] = 0.0f;
    }
}

void Line(AnimationCurve& c, int keys)
{
    Keyframe k[4];
    for (int i = 0; i < keys; ++i)
    {
        k[i] = Keyframe(float(i) / float(keys - 1), float(i) / float(keys - 1));
        k[i].inSlope = k[i].outSlope = 1.0f;
    }
    c.Assign(k, k + keys);
}

BakedGradient Baked(std::initializer_list<std::pair<float, ColorRGBA32>> keys)
{
    BakedGradient g{};
    g.count = 0;
    for (const auto& k : keys)
    {
        g.times[g.count] = k.first;
        g.colors[g.count] = k.second;
        g.invDeltas[g.count] = g.count > 0 ? 1.0f / (k.first - g.times[g.count - 1]) : 0.0f;
        ++g.count;
    }
    return g;
}
} // namespace particlemodulekerneltests

TEST(ParticleModuleKernels, CurveModesOverARange)
{
    namespace d = particlemodulekerneltests;
    // A ramp of two keys times 2 has the polynomial form; four keys on the same line do not; both
    // give 1.0 halfway.
    for (int keys : {2, 4})
    {
        MinMaxCurve c;
        d::Line(c.GetMaxCurve(), keys);
        c.SetMode(kMinMaxCurveCurve);
        c.scalar = 2.0f;
        c.RefreshOptimized();
        EXPECT_EQ(c.IsOptimized(), keys == 2);
        const float age[7] = {0, 25, 50, 75, 100, 50, 50};
        const uint32_t seeds[7] = {};
        float out[7] = {};
        EvaluateCurveOverLifetime(c, age, seeds, 0, 1, 6, out);
        EXPECT_EQ(out[0], 0.0f) << "outside the range";
        EXPECT_NEAR(out[2], 1.0f, 1e-5f);
        EXPECT_NEAR(out[4], 2.0f, 1e-5f);
        EXPECT_NEAR(out[5], 1.0f, 1e-5f);
        EXPECT_EQ(out[6], 0.0f) << "past the end";
    }
    // Two constants blend by the particle's own random value.
    MinMaxCurve two;
    two.SetMode(kMinMaxCurveTwoConstants);
    two.minScalar = 2.0f;
    two.scalar = 6.0f;
    EXPECT_EQ(two.Evaluate(0.0f, 0.25f), 3.0f);
    const float age[5] = {};
    const uint32_t seeds[5] = {1, 2, 3, 4, 5};
    float out[5];
    EvaluateCurveOverLifetime(two, age, seeds, 77u, 0, 5, out);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], 2.0f + ParticleRandom01(seeds[i], 77u) * 4.0f);
}

TEST(ParticleModuleKernels, GradientEvaluationAndProduct)
{
    namespace d = particlemodulekerneltests;
    const ColorRGBA32 black(0, 0, 0, 0), white(255, 255, 255, 255), red(255, 0, 0, 255), blue(0, 0, 255, 255);
    const BakedGradient ramp = d::Baked({{0.0f, black}, {1.0f, white}});
    const float t[4] = {0.5f, 1.0f, 0.0f, 0.25f};
    ColorRGBA32 c[4];
    EvaluateBakedGradientBlend4(ramp, t, c);
    EXPECT_EQ(c[0].r, 127); // f = 127: floor((255 * 127 + 128) / 256)
    EXPECT_EQ(c[1].g, 254);
    EXPECT_EQ(c[2].b, 0);
    EXPECT_EQ(c[3].a, 63);
    const BakedGradient steps = d::Baked({{0.4f, red}, {0.8f, blue}, {1.0f, blue}});
    const float ft[4] = {0.3f, 0.4f, 0.9f, 0.79f};
    EvaluateBakedGradientFixed4(steps, ft, c);
    EXPECT_EQ(c[0], red);
    EXPECT_EQ(c[1], blue);
    EXPECT_EQ(c[2], blue);
    EXPECT_EQ(c[3], blue);
    EXPECT_EQ(MultiplyChannel8(255, 255), 255);
    EXPECT_EQ(MultiplyChannel8(128, 128), 64);
    EXPECT_EQ(MultiplyChannel8(0, 255), 0);
}

TEST(ParticleModuleKernels, PairBlendsByTheParticleRandom)
{
    namespace d = particlemodulekerneltests;
    ParticleBuffer b;
    d::Fill(b, 6);
    const BakedGradient black = d::Baked({{1.0f, ColorRGBA32(0, 0, 0, 0)}});
    const BakedGradient white = d::Baked({{1.0f, ColorRGBA32(255, 255, 255, 255)}});
    ColorRGBA32 out[6];
    for (ColorRGBA32& o : out)
        o = ColorRGBA32(255, 255, 255, 255);
    ParticleGradientTime time;
    ApplyGradientPair(b, out, white, true, black, true, time);
    for (size_t i = 0; i < 6; ++i)
    {
        const float r = ParticleRandom01(b.randomSeed[i], kParticleRandomColorOverLifetime);
        const int f = int(r * 255.0f);
        EXPECT_EQ(out[i].r, (255 * f + 128) >> 8) << i;
    }
}

TEST(ColorModules, UpdateMultipliesIntoTheOutputOnly)
{
    namespace d = particlemodulekerneltests;
    ParticleBuffer b;
    d::Fill(b, 7);
    ColorRGBA32 out[7];
    for (size_t i = 0; i < 7; ++i)
        out[i] = b.color[i] = ColorRGBA32(uint8_t(10 * i), 200, 255, 128);
    // Fresh modules (white gradient) leave every colour as it is.
    ColorModule color;
    ColorBySpeedModule bySpeed;
    color.Update(b, out);
    bySpeed.Update(b, out);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(out[i], b.color[i]);
    // A black-to-white ramp over lifetime: age 50% halves (rounded) the output, never the particles.
    GradientColorKey keys[2] = {{ColorRGBAf(0, 0, 0, 1), 0.0f}, {ColorRGBAf(1, 1, 1, 1), 1.0f}};
    GradientAlphaKey alpha[2] = {{1.0f, 0.0f}, {1.0f, 1.0f}};
    color.gradient.GetMaxGradient().SetKeys(keys, 2, alpha, 2);
    for (size_t i = 0; i < 7; ++i)
        b.lifetimePercent[i] = 50.0f;
    color.Update(b, out);
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(out[i].g, MultiplyChannel8(200, 127));
        EXPECT_EQ(b.color[i].g, 200);
    }
    // Colour by speed, range 2..4: speed 3 evaluates halfway, 10 at the end, 0 at the start.
    bySpeed.gradient.GetMaxGradient().SetKeys(keys, 2, alpha, 2);
    bySpeed.range.x = 2.0f;
    bySpeed.range.y = 4.0f;
    const float speeds[3] = {3.0f, 10.0f, 0.0f};
    for (size_t i = 0; i < 3; ++i)
    {
        b.velocity[0][i] = speeds[i] - 1.0f;
        b.animatedVelocity[0][i] = 1.0f;
    }
    ColorRGBA32 fresh[7];
    for (ColorRGBA32& o : fresh)
        o = ColorRGBA32(255, 255, 255, 255);
    bySpeed.Update(b, fresh);
    EXPECT_EQ(fresh[0].r, 127);
    EXPECT_EQ(fresh[1].r, 255);
    EXPECT_EQ(fresh[2].r, 0);
}

TEST(ColorModules, OneParticlePathAndLoadClamp)
{
    ColorModule color;
    color.gradient.Reset(kMinMaxGradientColor);
    color.gradient.maxColor = ColorRGBAf(1, 0, 0, 1);
    ParticleColorQuery p;
    p.startLifetime = 0.0f; // evaluated at t = 0, no division
    ColorRGBA32 c(200, 200, 200, 200);
    color.EvaluateParticleColor(p, c);
    EXPECT_EQ(c, ColorRGBA32(200, 0, 0, 200));
    // A fresh module keeps the colour: (255 * 256) >> 8.
    ColorModule fresh;
    ColorRGBA32 w(255, 255, 255, 255);
    p.startLifetime = 2.0f;
    p.remainingLifetime = 0.5f;
    fresh.EvaluateParticleColor(p, w);
    EXPECT_EQ(w, ColorRGBA32(255, 255, 255, 255));

    struct Case
    {
        float x, y, wantX;
    };
    const Case cases[] = {{5, 5, 4.999f}, {6, 2, 1.999f}, {0, 1, 0}};
    for (const Case& k : cases)
    {
        ColorBySpeedModule m;
        m.range.x = k.x;
        m.range.y = k.y;
        m.CheckConsistency();
        EXPECT_FLOAT_EQ(m.range.x, k.wantX);
        EXPECT_EQ(m.range.y, k.y);
    }
}

TEST(ColorModules, KernelChoiceByMode)
{
    namespace d = particlemodulekerneltests;
    ParticleBuffer b;
    d::Fill(b, 5);
    for (size_t i = 0; i < 5; ++i)
        b.lifetimePercent[i] = 30.0f;
    auto run = [&b](const ColorModule& m) {
        std::vector<ColorRGBA32> out(b.color.begin(), b.color.end());
        m.Update(b, out.data());
        return out;
    };
    // Constant colour through the generic path.
    ColorModule constant;
    constant.gradient.Reset(kMinMaxGradientColor);
    constant.gradient.maxColor = ColorRGBAf(1, 0, 0, 1);
    for (const ColorRGBA32& c : run(constant))
        EXPECT_EQ(c, ColorRGBA32(255, 0, 0, 255));
    // Two gradients, max fixed red from 0.2 (blue before it), min blend black to white: each by its
    // own rule, then blended by the particle's random value.
    ColorModule pair;
    pair.gradient.Reset(kMinMaxGradientTwoGradients);
    Gradient& hi = pair.gradient.GetMaxGradient();
    GradientColorKey hiKeys[2] = {{ColorRGBAf(0, 0, 1, 1), 0.2f}, {ColorRGBAf(1, 0, 0, 1), 1.0f}};
    GradientAlphaKey alpha[2] = {{1.0f, 0.0f}, {1.0f, 1.0f}};
    hi.SetKeys(hiKeys, 2, alpha, 2);
    hi.m_Mode = kGradientModeFixed;
    GradientColorKey loKeys[2] = {{ColorRGBAf(0, 0, 0, 1), 0.0f}, {ColorRGBAf(1, 1, 1, 1), 1.0f}};
    pair.gradient.GetMinGradient().SetKeys(loKeys, 2, alpha, 2);
    const std::vector<ColorRGBA32> out = run(pair);
    BakedGradient tables[2];
    pair.gradient.BakeKeyTables(tables);
    const float t[4] = {0.3f, 0.3f, 0.3f, 0.3f};
    ColorRGBA32 lo[4], fixedHi[4];
    EvaluateBakedGradientBlend4(tables[1], t, lo);
    EvaluateBakedGradientFixed4(tables[0], t, fixedHi);
    EXPECT_EQ(fixedHi[0], ColorRGBA32(255, 0, 0, 255));
    for (size_t i = 0; i < 5; ++i)
    {
        const int f = int(ParticleRandom01(b.randomSeed[i], kParticleRandomColorOverLifetime) * 255.0f);
        EXPECT_EQ(out[i], BlendColor32(lo[0], fixedHi[0], f)) << i;
    }
}

// The block form of the blend gradient by age gives byte for byte the colours of the four-lane
// evaluation followed by the rounded product, over times inside, on and past the keys, NaN and
// negative ages, tails shorter than a block, and segments short enough that a time past the last
// key pushes the factor above 255.
TEST(ParticleModuleKernels, BlendGradientBlocksMatchTheLaneEvaluation)
{
    namespace d = particlemodulekerneltests;
    const ColorRGBA32 a(10, 200, 30, 255), b(250, 0, 128, 64), c(0, 90, 255, 0), e(77, 77, 77, 200);
    const BakedGradient gradients[3] = {d::Baked({{0.0f, a}, {1.0f, b}}),
                                        d::Baked({{0.1f, a}, {0.25f, b}, {0.5f, c}, {0.5f, e}, {0.9f, a}}),
                                        d::Baked({{0.0f, c}, {0.3f, a}, {0.301f, b}})};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const BakedGradient& g : gradients)
        for (size_t n : {size_t(1), size_t(4), size_t(7), size_t(203)})
        {
            ParticleBuffer ps;
            d::Fill(ps, n);
            std::vector<ColorRGBA32> out(n), expected(n);
            uint32_t seed = 12345u;
            for (size_t i = 0; i < n; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                float percent = float(seed % 12000u) / 100.0f - 10.0f; // -10 .. 110
                if (i % 17 == 3)
                    percent = nan;
                else if (i % 11 == 5)
                    percent = g.times[(i / 11) % size_t(g.count)] * 100.0f;
                ps.lifetimePercent[i] = percent;
                out[i] = ColorRGBA32(uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24), uint8_t(seed));
            }
            for (size_t i = 0; i < n; i += 4)
            {
                float t[4];
                for (size_t l = 0; l < 4; ++l)
                    t[l] = ps.lifetimePercent[std::min(i + l, n - 1)] * 0.01f;
                ColorRGBA32 lanes[4];
                EvaluateBakedGradientBlend4(g, t, lanes);
                for (size_t l = 0; l < 4 && i + l < n; ++l)
                    expected[i + l] = MultiplyColor32(out[i + l], lanes[l]);
            }
            ParticleGradientTime time;
            ApplyGradientBlend(ps, out.data(), g, time);
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(out[i], expected[i]) << "particle " << i << " of " << n << " at " << ps.lifetimePercent[i];
        }
}
