#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/math/Gradient.h"

namespace gradient_tests_ns {

namespace
{
ColorRGBAf EvalOne(const Gradient& g, float t)
{
    const float times[4] = {t, t, t, t};
    ColorRGBAf out[4];
    if (g.m_Mode)
        g.EvaluateFixed4(times, out);
    else
        g.Evaluate4(times, out);
    return out[0];
}

void ExpectColorNear(const ColorRGBAf& a, const ColorRGBAf& b, float eps)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a[i], b[i], eps) << "channel " << i;
}

const ColorRGBAf kRed(1, 0, 0, 1), kGreen(0, 1, 0, 1), kBlue(0, 0, 1, 1), kWhite(1, 1, 1, 1);
} // namespace

TEST(Gradient, DefaultIsWhite)
{
    Gradient g;
    EXPECT_EQ(g.m_NumColorKeys, 2);
    EXPECT_EQ(g.m_NumAlphaKeys, 2);
    EXPECT_EQ(g.m_ColorTime[1], 65535);
    EXPECT_EQ(g.m_Key[2], ColorRGBAf(0, 0, 0, 0));
    const float times[4] = {0.0f, 0.3f, 0.99f, 1.0f};
    ColorRGBA32 out[4];
    g.Evaluate(times, out);
    for (const ColorRGBA32& c : out)
        EXPECT_EQ(c, ColorRGBA32(255, 255, 255, 255));
}

TEST(Gradient, BlendAndFixedModes)
{
    Gradient g;
    const GradientColorKey keys[2] = {{kRed, 0.0f}, {kBlue, 1.0f}};
    g.SetColorKeys(keys, 2);
    ExpectColorNear(EvalOne(g, 0.5f), ColorRGBAf(0.5f, 0, 0.5f, 1), 1e-5f);
    ExpectColorNear(EvalOne(g, 1.5f), kBlue, 0.0f);
    ExpectColorNear(EvalOne(g, -3.0f), kRed, 0.0f);

    g.m_Mode = kGradientModeFixed;
    ExpectColorNear(EvalOne(g, 0.0f), kRed, 0.0f);
    for (float t : {1e-5f, 0.5f, 1.0f})
        ExpectColorNear(EvalOne(g, t), kBlue, 0.0f);
}

TEST(Gradient, LanesFindTheirOwnSegments)
{
    Gradient g;
    const GradientColorKey keys[4] = {{kRed, 0.0f}, {kGreen, 0.25f}, {kBlue, 0.5f}, {kWhite, 1.0f}};
    g.SetColorKeys(keys, 4);
    const GradientAlphaKey alpha[3] = {{0.0f, 0.0f}, {1.0f, 0.5f}, {0.5f, 1.0f}};
    g.SetAlphaKeys(alpha, 3);
    const float times[4] = {0.75f, 0.125f, 0.375f, 0.25f};
    ColorRGBAf out[4];
    g.Evaluate4(times, out);
    ExpectColorNear(out[0], ColorRGBAf(0.5f, 0.5f, 1.0f, 0.75f), 1e-4f);
    ExpectColorNear(out[1], ColorRGBAf(0.5f, 0.5f, 0.0f, 0.25f), 1e-4f);
    ExpectColorNear(out[2], ColorRGBAf(0.0f, 0.5f, 0.5f, 0.75f), 1e-4f);
    ExpectColorNear(out[3], ColorRGBAf(0.0f, 1.0f, 0.0f, 0.5f), 1e-4f);

    g.m_Mode = kGradientModeFixed;
    g.EvaluateFixed4(times, out);
    ExpectColorNear(out[0], ColorRGBAf(1, 1, 1, 0.5f), 0.0f);
    ExpectColorNear(out[1], ColorRGBAf(0, 1, 0, 1.0f), 0.0f);
    ExpectColorNear(out[2], ColorRGBAf(0, 0, 1, 1.0f), 0.0f);
    ExpectColorNear(out[3], ColorRGBAf(0, 1, 0, 1.0f), 0.0f);
}

TEST(Gradient, SettersCompleteCutAndSort)
{
    Gradient g;
    const GradientColorKey one = {kGreen, 0.3f};
    g.SetColorKeys(&one, 1);
    EXPECT_EQ(g.m_NumColorKeys, 2);
    EXPECT_EQ(g.m_ColorTime[0], 0);
    EXPECT_EQ(g.m_ColorTime[1], 65535);
    ExpectColorNear(EvalOne(g, 0.7f), kGreen, 0.0f);

    // Nine keys in descending time: the first eight are kept, then sorted; equal times keep order.
    GradientColorKey nine[9];
    for (int i = 0; i < 9; ++i)
        nine[i] = {ColorRGBAf(i / 10.0f, 0, 0, 1), 1.0f - i / 8.0f};
    nine[3].time = nine[2].time;
    g.SetColorKeys(nine, 9);
    EXPECT_EQ(g.m_NumColorKeys, 8);
    for (int i = 1; i < 8; ++i)
        EXPECT_LE(g.m_ColorTime[i - 1], g.m_ColorTime[i]);
    EXPECT_FLOAT_EQ(g.m_Key[0].r, 0.7f); // nine[8] (time 0) was cut
    EXPECT_FLOAT_EQ(g.m_Key[4].r, 0.2f); // the equal-time pair keeps its given order
    EXPECT_FLOAT_EQ(g.m_Key[5].r, 0.3f);

    // Alpha and colour share entries without disturbing each other; NaN and out-of-range times clamp.
    const GradientAlphaKey alpha[2] = {{0.25f, 2.0f}, {0.75f, std::nanf("")}};
    g.SetAlphaKeys(alpha, 2);
    EXPECT_EQ(g.m_AlphaTime[0], 0);
    EXPECT_EQ(g.m_Key[0].a, 0.75f);
    EXPECT_EQ(g.m_AlphaTime[1], 65535);
    EXPECT_FLOAT_EQ(g.m_Key[0].r, 0.7f);

    g.m_NumAlphaKeys = 0;
    g.ValidateAlphaKeys();
    EXPECT_EQ(g.m_NumAlphaKeys, 2);
    EXPECT_EQ(g.m_Key[1].a, g.m_Key[0].a);
}

TEST(Gradient, BakedTable)
{
    Gradient g;
    BakedGradient baked;
    BakeGradient(g, baked);
    EXPECT_EQ(baked.count, 3);
    const float expected[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(baked.times[i], expected[i]);
    EXPECT_EQ(baked.invDeltas[1], 1.0f);
    EXPECT_EQ(baked.colors[0], ColorRGBA32(255, 255, 255, 255));

    const GradientColorKey keys[3] = {{kRed, 0.0f}, {kBlue, 0.5f}, {kGreen, 1.0f}};
    const GradientAlphaKey alpha[2] = {{1.0f, 0.0f}, {0.0f, 0.25f}};
    g.SetKeys(keys, 3, alpha, 2);
    BakeGradient(g, baked);
    // Times 0, 0.5, 1, 0.25 -> sorted 0, 0.25, 0.5, 1, closed with 1.
    ASSERT_EQ(baked.count, 5);
    EXPECT_NEAR(baked.times[1], 0.25f, 1e-5f);
    EXPECT_EQ(baked.times[4], 1.0f);
    EXPECT_EQ(baked.times[7], 1.0f);
    EXPECT_EQ(baked.colors[2], ColorRGBA32(0, 0, 255, 0));
    EXPECT_NEAR(baked.invDeltas[2], 4.0f, 1e-3f);

    g.m_Mode = kGradientModeFixed;
    BakeGradient(g, baked);
    EXPECT_EQ(baked.times[0], -1.0f / 65535.0f);
    EXPECT_EQ(baked.colors[0], ColorRGBA32(255, 0, 0, 255));
}

}  // namespace gradient_tests_ns
