#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/math/CurveBuilding.h"

namespace curve_building_tests_ns {

namespace
{
const float kInf = std::numeric_limits<float>::infinity();

Keyframe Key(float t, float v, float in = 0.0f, float out = 0.0f)
{
    Keyframe k(t, v);
    k.inSlope = in;
    k.outSlope = out;
    return k;
}

AnimationCurve MakeCurve(std::initializer_list<Keyframe> keys)
{
    AnimationCurve c;
    c.Assign(keys.begin(), keys.end());
    return c;
}
} // namespace

TEST(SplitKeyAt, LiesOnTheSegmentAndReproducesEnds)
{
    const Keyframe a = Key(0, 0, 0, 1), b = Key(2, 4, 3, 0);
    AnimationCurve c = MakeCurve({a, b});
    for (float t : {0.5f, 1.0f, 1.7f})
    {
        const Keyframe k = SplitKeyAt(a, b, t);
        EXPECT_NEAR(k.value, c.EvaluateClamped(t), 1e-5f) << t;
        EXPECT_EQ(k.inSlope, k.outSlope);
        // Slope matches the curve's derivative.
        const float h = 1e-3f;
        EXPECT_NEAR(k.outSlope, (c.EvaluateClamped(t + h) - c.EvaluateClamped(t - h)) / (2 * h), 1e-2f) << t;
    }
    const Keyframe atStart = SplitKeyAt(a, b, 0.0f);
    EXPECT_EQ(atStart.value, 0.0f);
    EXPECT_FLOAT_EQ(atStart.outSlope, 1.0f);
    const Keyframe atEnd = SplitKeyAt(a, b, 2.0f);
    EXPECT_FLOAT_EQ(atEnd.value, 4.0f);
    EXPECT_FLOAT_EQ(atEnd.inSlope, 3.0f);

    // Beyond the segment: the end value with zero slopes.
    const Keyframe past = SplitKeyAt(a, b, 5.0f);
    EXPECT_EQ(past.value, 4.0f);
    EXPECT_EQ(past.outSlope, 0.0f);
    // Flat shortcut copies a.
    const Keyframe flat = SplitKeyAt(Key(0, 2, 0, 0), Key(1, 2, 5, 5), 0.3f);
    EXPECT_EQ(flat.time, 0.3f);
    EXPECT_EQ(flat.value, 2.0f);
    EXPECT_EQ(flat.inSlope, 0.0f);
    // A stepped segment splits into a stepped key holding the left value.
    const Keyframe step = SplitKeyAt(Key(0, 1, 0, kInf), Key(1, 3), 0.5f);
    EXPECT_EQ(step.value, 1.0f);
    EXPECT_EQ(step.outSlope, kInf);
    // Quaternion: one stepped component holds the whole left value.
    KeyframeT<Quaternionf> qa(0, Quaternionf(0, 0, 0, 1)), qb(1, Quaternionf(0, 1, 0, 0));
    qa.outSlope = Quaternionf(kInf, 0, 0, 0);
    const KeyframeT<Quaternionf> qs = SplitKeyAt(qa, qb, 0.5f);
    EXPECT_EQ(qs.value, Quaternionf(0, 0, 0, 1));
    EXPECT_EQ(qs.outSlope.x, kInf);
    EXPECT_NE(qs.outSlope.y, kInf);
}

TEST(ExtractCurveRange, CutsAndShifts)
{
    const AnimationCurve src = MakeCurve({Key(0, 0), Key(1, 1), Key(2, 0)});
    struct Case { float start, end; std::vector<float> times; } cases[] = {
        {0.5f, 1.5f, {0.0f, 0.5f, 1.0f}},
        {-1.0f, 1.0f, {1.0f, 2.0f}},    // the shift uses the given start
        {0.0f, 2.0f, {0.0f, 1.0f, 2.0f}},
        {0.25f, 0.75f, {0.0f, 0.5f}},
        {1.0f, 5.0f, {0.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        AnimationCurve dst;
        ASSERT_TRUE(ExtractCurveRange(src, dst, c.start, c.end)) << c.start << " " << c.end;
        ASSERT_EQ(dst.GetKeyCount(), static_cast<int>(c.times.size())) << c.start << " " << c.end;
        for (size_t i = 0; i < c.times.size(); ++i)
            EXPECT_NEAR(dst.GetKey(static_cast<int>(i)).time, c.times[i], 1e-6f) << c.start << " " << c.end;
    }
    AnimationCurve dst;
    ExtractCurveRange(src, dst, 0.5f, 1.5f);
    EXPECT_NEAR(dst.GetKey(0).value, src.EvaluateClamped(0.5f), 1e-6f);
    EXPECT_EQ(dst.GetKey(1).value, 1.0f);

    // Too short after clamping, or an invalid source: false, destination untouched.
    AnimationCurve untouched = MakeCurve({Key(7, 7)});
    EXPECT_FALSE(ExtractCurveRange(src, untouched, 2.0f, 9.0f));
    EXPECT_FALSE(ExtractCurveRange(src, untouched, 1.0f, 1.0005f));
    EXPECT_FALSE(ExtractCurveRange(AnimationCurve(), untouched, 0.0f, 1.0f));
    ASSERT_EQ(untouched.GetKeyCount(), 1);
    EXPECT_EQ(untouched.GetKey(0).time, 7.0f);
}

TEST(MergeChannelIntoCurve, BuildsVectorCurveChannelByChannel)
{
    AnimationCurve x = MakeCurve({Key(0, 1, 0, 2), Key(1, 3, 2, 0)});
    x.m_RotationOrder = 2;
    x.SetPostWrapMode(kWrapModeLoop);
    AnimationCurveVec3 pos;
    MergeChannelIntoCurve(x, 0, pos, Vector3f(9, 8, 7));
    ASSERT_EQ(pos.GetKeyCount(), 2);
    EXPECT_EQ(pos.GetKey(0).value, Vector3f(1, 8, 7));
    EXPECT_EQ(pos.GetKey(1).inSlope, Vector3f(2, 0, 0));
    EXPECT_EQ(pos.m_RotationOrder, 2);
    EXPECT_EQ(pos.m_PostInfinity, kInternalRepeat);

    // A second channel with one key at a new time and one at an existing time.
    AnimationCurve y = MakeCurve({Key(0.5f, 10), Key(1.0f + 1e-6f, 20)});
    MergeChannelIntoCurve(y, 1, pos, Vector3f(0, 0, 0));
    ASSERT_EQ(pos.GetKeyCount(), 3);
    EXPECT_EQ(pos.GetKey(1).time, 0.5f);
    EXPECT_NEAR(pos.GetKey(1).value.x, x.EvaluateClamped(0.5f), 1e-5f); // split keeps x on its curve
    EXPECT_EQ(pos.GetKey(1).value.y, 10.0f);
    EXPECT_EQ(pos.GetKey(2).value.y, 20.0f); // within 2e-6 of the existing key time
    EXPECT_EQ(pos.GetKey(0).value.y, 10.0f); // before the first y key: the split clamps
    EXPECT_EQ(pos.GetKey(0).value.z, 7.0f);
    EXPECT_EQ(pos.m_RotationOrder, 2);
}

TEST(LoopAndSlopes, AppendLoopKeyClosesTheLoop)
{
    AnimationCurve c = MakeCurve({Key(0, 0), Key(1, 1), Key(2, 3)});
    AppendLoopKey(c, 4.0f);
    ASSERT_EQ(c.GetKeyCount(), 4);
    EXPECT_EQ(c.GetKey(3).value, 0.0f);
    // Key 0: s1 over (key 2 -> key 0) with dt -2, s2 over (key 0 -> key 1): (1.5 + 1) / 2.
    EXPECT_FLOAT_EQ(c.GetKey(0).outSlope, 1.25f);
    // Last key: s1 over (key 2 -> key 3) = -1.5, s2 over (key 3 -> key 1) with dt -3 = -1/3.
    EXPECT_FLOAT_EQ(c.GetKey(3).inSlope, (-1.5f - 1.0f / 3.0f) * 0.5f);

    AppendLoopKey(c, 4.0f); // a key already at that time is refused
    EXPECT_EQ(c.GetKeyCount(), 4);

    AnimationCurve lin = MakeCurve({Key(0, 0), Key(2, 4), Key(3, 1)});
    SetLinearSlopes(lin);
    EXPECT_EQ(lin.GetKey(0).outSlope, 2.0f);
    EXPECT_EQ(lin.GetKey(1).inSlope, 2.0f);
    EXPECT_EQ(lin.GetKey(1).outSlope, -3.0f);
    EXPECT_EQ(lin.GetKey(2).inSlope, -3.0f);

    float s[4];
    GuardedSlope(1, 2, 3, 4, 1e-5f, s);
    EXPECT_EQ(s[3], 0.0f);
    GuardedSlope(1, 2, 3, 4, -2.0f, s);
    EXPECT_EQ(s[1], -1.0f);
}

TEST(LoopAndSlopes, QuaternionSignsAreMadeContinuous)
{
    AnimationCurveQuat q;
    const KeyframeT<Quaternionf> keys[3] = {
        KeyframeT<Quaternionf>(0, Quaternionf(0, 0, 0, -1)),
        KeyframeT<Quaternionf>(1, Quaternionf(0, 0, 0.6f, 0.8f)),
        KeyframeT<Quaternionf>(2, Quaternionf(0, 0, -1, 0)),
    };
    q.Assign(keys, keys + 3);
    AlignQuaternionKeySigns(q);
    // Reference starts at the last key: key 0 is compared with it (dot 0, kept), key 1 with key 0.
    EXPECT_EQ(q.GetKey(0).value, Quaternionf(0, 0, 0, -1));
    EXPECT_EQ(q.GetKey(1).value, Quaternionf(0, 0, -0.6f, -0.8f));
    EXPECT_EQ(q.GetKey(2).value, Quaternionf(0, 0, -1, 0));
    EXPECT_FLOAT_EQ(q.GetKey(0).outSlope.z, -0.6f);
    EXPECT_FLOAT_EQ(q.GetKey(2).inSlope.z, -0.4f);
    EXPECT_FLOAT_EQ(q.GetKey(1).outSlope.w, 0.5f);

    KeyframeT<Quaternionf> two[2] = {KeyframeT<Quaternionf>(0, Quaternionf(0, 0, 0, 1)),
                                     KeyframeT<Quaternionf>(1, Quaternionf(0, 0, 0, -1))};
    q.Assign(two, two + 2);
    AlignLastQuaternionKey(q);
    EXPECT_EQ(q.GetKey(1).value, Quaternionf(0, 0, 0, 1));
}

}  // namespace curve_building_tests_ns
