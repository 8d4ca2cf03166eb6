#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/math/AnimationCurve.h"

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

TEST(AnimationCurve, NewCurveDefaults)
{
    AnimationCurve c;
    EXPECT_EQ(c.m_PreInfinity, kInternalClamp);
    EXPECT_EQ(c.m_PostInfinity, kInternalClamp);
    EXPECT_EQ(c.m_RotationOrder, 4);
    EXPECT_EQ(c.m_Cache.index, 0);
    EXPECT_EQ(c.m_Cache.time, kInf);
    EXPECT_EQ(c.Evaluate(0.5f), 0.0f);
    EXPECT_EQ(c.EvaluateClamped(0.5f), 0.0f);
    EXPECT_EQ(c.GetRange(), std::make_pair(kInf, -kInf));
    EXPECT_EQ(c.NearestKeyIndex(1.0f), -1);
    EXPECT_EQ(c.SegmentIndexAt(1.0f), -1);
}

TEST(AnimationCurve, SingleKeyTouchesNoCache)
{
    AnimationCurve c = MakeCurve({Key(1.0f, 7.0f)});
    for (float t : {-100.0f, 1.0f, 5.0f})
    {
        EXPECT_EQ(c.Evaluate(t), 7.0f);
        EXPECT_EQ(c.EvaluateClamped(t), 7.0f);
    }
    EXPECT_EQ(c.m_Cache.time, kInf);
    EXPECT_EQ(c.m_ClampCache.time, kInf);
}

TEST(AnimationCurve, HermiteAndSteppedSegments)
{
    AnimationCurve c = MakeCurve({Key(0, 0), Key(1, 1)});
    EXPECT_FLOAT_EQ(c.Evaluate(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(c.EvaluateClamped(0.25f), 0.15625f); // 3u^2 - 2u^3

    AnimationCurve stepped = MakeCurve({Key(0, 0, 0, kInf), Key(1, 1)});
    for (float t : {0.0f, 0.3f, 0.999f})
    {
        EXPECT_EQ(stepped.Evaluate(t), 0.0f) << t;
        EXPECT_EQ(stepped.EvaluateClamped(t), 0.0f) << t;
    }
    // Only +infinity steps.
    AnimationCurve notStepped = MakeCurve({Key(0, 0, 0, -kInf), Key(1, 1)});
    EXPECT_TRUE(std::isnan(notStepped.Evaluate(0.5f)) || notStepped.Evaluate(0.5f) != 0.0f);
    AnimationCurve inStep = MakeCurve({Key(0, 0), Key(1, 1, kInf, 0)});
    EXPECT_EQ(inStep.Evaluate(0.7f), 0.0f);
}

TEST(AnimationCurve, WrapModesAtAndBeyondTheLastKey)
{
    // Keys 0 -> 0, 1 -> 1, 2 -> 0.
    struct Case { int wrap; float t; float expected; } cases[] = {
        {kWrapModeLoop, 2.0f, 0.0f},       // exactly last: first key's value
        {kWrapModePingPong, 2.0f, 0.0f},   // exactly last: last key's value
        {kWrapModeClamp, 2.0f, 0.0f},
        {kWrapModeLoop, 3.0f, 1.0f},
        {kWrapModePingPong, 3.0f, 1.0f},
        {kWrapModePingPong, 3.5f, 0.625f}, // folds to 0.5 on the first segment
        {kWrapModeDefault, 3.0f, 1.0f},    // default evaluates as repeat
        {kWrapModeClamp, 30.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        AnimationCurve curve = MakeCurve({Key(0, 0, 0, 1), Key(1, 1, 0, 0), Key(2, 0, -1, 0)});
        curve.SetPostWrapMode(c.wrap);
        curve.SetPreWrapMode(c.wrap);
        EXPECT_NEAR(curve.Evaluate(c.t), c.expected, 1e-5f) << "wrap " << c.wrap << " t " << c.t;
        EXPECT_NEAR(curve.Evaluate(c.t - 4.0f), curve.Evaluate(c.t), 1e-5f)
            << "pre wrap " << c.wrap << " t " << c.t - 4.0f;
    }
    // Ping-pong on the last key differs from repeat; the clamped evaluation ignores wrap modes.
    AnimationCurve curve = MakeCurve({Key(0, 0), Key(1, 1)});
    curve.SetPostWrapMode(kWrapModeLoop);
    EXPECT_EQ(curve.Evaluate(1.0f), 0.0f);
    curve.SetPostWrapMode(kWrapModePingPong);
    EXPECT_EQ(curve.Evaluate(1.0f), 1.0f);
    EXPECT_EQ(curve.EvaluateClamped(1.0f), 1.0f);
    EXPECT_EQ(curve.EvaluateClamped(1.5f), 1.0f);
    EXPECT_EQ(curve.EvaluateClamped(-1.5f), 0.0f);
}

TEST(AnimationCurve, WrapModeMapping)
{
    struct Case { int set; int internal; int readBack; } cases[] = {
        {0, 3, 0}, {1, 2, 8}, {2, 1, 2}, {3, 2, 8}, {4, 0, 4}, {8, 2, 8}, {-1, 2, 8}, {100, 2, 8},
    };
    for (const Case& c : cases)
    {
        AnimationCurve curve;
        curve.SetPreWrapMode(c.set);
        EXPECT_EQ(curve.m_PreInfinity, c.internal) << c.set;
        EXPECT_EQ(curve.GetPreWrapMode(), c.readBack) << c.set;
    }
}

TEST(AnimationCurve, ClampCacheCoversThousandUnitsBeforeFirstKey)
{
    AnimationCurve c = MakeCurve({Key(0, 3), Key(1, 4)});
    EXPECT_EQ(c.Evaluate(-1.0f), 3.0f);
    EXPECT_EQ(c.m_Cache.time, -1001.0f);
    EXPECT_EQ(c.m_Cache.timeEnd, 0.0f);
    EXPECT_EQ(c.Evaluate(-500.0f), 3.0f);
    EXPECT_EQ(c.m_Cache.time, -1001.0f); // hit: not refilled
    EXPECT_EQ(c.Evaluate(-1500.0f), 3.0f);
    EXPECT_EQ(c.m_Cache.time, -2500.0f); // refilled

    EXPECT_EQ(c.Evaluate(5.0f), 4.0f);
    EXPECT_EQ(c.m_Cache.time, 1.0f);
    EXPECT_EQ(c.m_Cache.timeEnd, kInf);

    // A NaN goes to the pre side and gives NaN; the cache it leaves never hits.
    EXPECT_TRUE(std::isnan(c.Evaluate(std::nanf(""))));
    EXPECT_EQ(c.Evaluate(-2.0f), 3.0f);

    // An edit invalidates: the next evaluation sees the new key.
    c.AddKey(Key(10, 9));
    EXPECT_EQ(c.m_Cache.time, kInf);
    EXPECT_NEAR(c.Evaluate(5.5f), 6.5f, 1e-5f);
}

TEST(AnimationCurve, CachedAndUncachedPathsAgreeAndCallerCacheIsUsed)
{
    AnimationCurve c = MakeCurve({Key(0, 0, 0, 2), Key(1, 1, -1, 1), Key(3, -2, 0.5f, 0), Key(4, 0, 0, 0)});
    AnimationCurve::Cache own;
    for (float t = 0.0f; t < 4.0f; t += 0.125f)
    {
        const float cached = c.Evaluate(t, &own);
        c.SetPostWrapMode(kWrapModePingPong); // invalidates and forces fresh lookups
        EXPECT_NEAR(c.Evaluate(t), cached, 1e-4f) << t;
        EXPECT_NEAR(c.EvaluateClamped(t), cached, 1e-4f) << t;
        c.SetPostWrapMode(kWrapModeClamp);
    }
    EXPECT_EQ(c.m_ClampCache.time, kInf);
    EXPECT_NE(own.time, kInf);
}

TEST(AnimationCurve, AddKeyAssignAndDuplicateTimes)
{
    AnimationCurve c;
    EXPECT_EQ(c.AddKey(Key(1, 1)), 0);
    EXPECT_EQ(c.AddKey(Key(0, 0)), 0);
    EXPECT_EQ(c.AddKey(Key(2, 5)), 2);
    EXPECT_EQ(c.AddKey(Key(1, 9)), -1);
    EXPECT_EQ(c.AddKey(Key(std::nanf(""), 9)), -1);
    ASSERT_EQ(c.GetKeyCount(), 3);
    EXPECT_EQ(c.GetKey(1).value, 1.0f);

    // Assign drops keys with non-finite time or value, keeps stepped slopes.
    AnimationCurve d = MakeCurve({Key(0, 1), Key(kInf, 2), Key(1, std::nanf("")), Key(2, 3, kInf, kInf)});
    ASSERT_EQ(d.GetKeyCount(), 2);
    EXPECT_EQ(d.GetKey(1).inSlope, kInf);

    // Two keys with one time: the segment is filled with dx = 0.0001 and gives the left value.
    AnimationCurve same = MakeCurve({Key(0, 0), Key(1, 5), Key(1, 8), Key(2, 0)});
    ASSERT_EQ(same.GetKeyCount(), 4);
    AnimationCurve::Cache cache;
    same.FillSegmentCache(cache, 1, 2, 0.0f);
    EXPECT_EQ(cache.coeff[3], 5.0f);
    EXPECT_FLOAT_EQ(cache.coeff[2], 0.0f);
    EXPECT_NE(cache.coeff[1], 0.0f);

    // Infinite end key times make Evaluate return 0.
    AnimationCurve bad;
    bad.m_Curve.push_back(Key(0, 4));
    bad.m_Curve.push_back(Key(kInf, 5));
    EXPECT_EQ(bad.Evaluate(0.5f), 0.0f);
}

TEST(AnimationCurve, SearchHelpers)
{
    AnimationCurve c = MakeCurve({Key(0, 0), Key(1, 0), Key(2, 0), Key(3, 0), Key(4, 0), Key(5, 0)});
    struct Case { float t; int at; int nearest; } cases[] = {
        {-1.0f, -1, 0}, {0.0f, -1, 0}, {0.4f, 0, 0}, {0.5f, 0, 0}, {0.6f, 0, 1},
        {1.0f, 0, 1},   {2.5f, 2, 2},  {4.9f, 4, 5}, {5.0f, -1, 5}, {9.0f, -1, 5},
    };
    for (const Case& k : cases)
    {
        EXPECT_EQ(c.SegmentIndexAt(k.t), k.at) << k.t;
        EXPECT_EQ(c.NearestKeyIndex(k.t), k.nearest) << k.t;
    }
    struct NearCase { int hint; float t; int expected; } near[] = {
        {0, 2.5f, 2}, {1, 3.5f, 3}, {4, 3.5f, 3}, {5, 0.5f, 0}, {-1, 4.5f, 4}, {0, 9.0f, 4}, {2, -3.0f, 0},
    };
    for (const NearCase& k : near)
    {
        int hint = k.hint;
        EXPECT_EQ(c.SegmentIndexNear(hint, k.t), k.expected) << k.hint << " " << k.t;
        EXPECT_EQ(hint, k.expected);
    }

    AnimationCurve::Cache hint;
    int left, right;
    for (int h : {-1, 0, 2, 5, 17})
    {
        hint.index = h;
        c.LocateSegment(hint, 3.5f, left, right);
        EXPECT_EQ(left, 3) << h;
        EXPECT_EQ(right, 4) << h;
        c.LocateSegment(hint, 5.0f, left, right);
        EXPECT_EQ(left, 5) << h;
        EXPECT_EQ(right, 5) << h;
    }
}

TEST(AnimationCurve, ScaleTimeAndEraseKeys)
{
    AnimationCurve c = MakeCurve({Key(0, 0, 0, 2), Key(1, 1, 4, 0), Key(2, 0)});
    c.Evaluate(0.5f);
    c.ScaleTime(2.0f);
    EXPECT_EQ(c.m_Cache.time, kInf);
    EXPECT_EQ(c.GetKey(1).time, 2.0f);
    EXPECT_EQ(c.GetKey(0).outSlope, 1.0f);
    EXPECT_EQ(c.GetKey(1).inSlope, 2.0f);
    c.EraseKeys(0, 2);
    ASSERT_EQ(c.GetKeyCount(), 1);
    EXPECT_EQ(c.GetKey(0).time, 4.0f);
}

TEST(AnimationCurve, VectorAndQuaternionSteps)
{
    AnimationCurveVec3 v;
    KeyframeT<Vector3f> a(0.0f, Vector3f(0, 0, 0)), b(1.0f, Vector3f(1, 1, 1));
    a.outSlope = Vector3f(kInf, 0, 0);
    const KeyframeT<Vector3f> keys[2] = {a, b};
    v.Assign(keys, keys + 2);
    const Vector3f mid = v.EvaluateClamped(0.5f);
    EXPECT_EQ(mid.x, 0.0f);
    EXPECT_FLOAT_EQ(mid.y, 0.5f);
    EXPECT_FLOAT_EQ(mid.z, 0.5f);
    EXPECT_EQ(v.EvaluateClamped(2.0f), Vector3f(1, 1, 1));

    AnimationCurveQuat q;
    KeyframeT<Quaternionf> qa(0.0f, Quaternionf(0, 0, 0, 1)), qb(1.0f, Quaternionf(0, 0, 1, 0));
    qa.outSlope = Quaternionf(kInf, 0, 0, 0);
    const KeyframeT<Quaternionf> qkeys[2] = {qa, qb};
    q.Assign(qkeys, qkeys + 2);
    EXPECT_EQ(q.EvaluateClamped(0.5f), Quaternionf(0, 0, 0, 1));
    EXPECT_EQ(q.EvaluateClamped(-1.0f), Quaternionf(0, 0, 0, 1));
    AnimationCurveQuat empty;
    EXPECT_EQ(empty.EvaluateClamped(0.0f), Quaternionf(0, 0, 0, 0));
}

TEST(AnimatedPropertyCurve, WritesByBindingKind)
{
    struct Target { float f; uint8_t flag; } target = {0.0f, 7};
    struct Case { float value; uint8_t expected; } cases[] = {
        {0.001f, 0}, {0.0011f, 1}, {-0.0011f, 1}, {0.0f, 0}, {std::nanf(""), 0},
    };
    for (const Case& c : cases)
    {
        AnimatedPropertyCurve prop;
        prop.binding = {AnimatedPropertyBinding::kBool, static_cast<int32_t>(offsetof(Target, flag))};
        const Keyframe k = Key(0, c.value);
        prop.curve.Assign(&k, &k + 1);
        prop.Apply(&target, 3.0f);
        EXPECT_EQ(target.flag, c.expected) << c.value;
    }
    AnimatedPropertyCurve prop;
    prop.binding = {AnimatedPropertyBinding::kFloat, static_cast<int32_t>(offsetof(Target, f))};
    const Keyframe keys[2] = {Key(0, 0), Key(1, 2)};
    prop.curve.Assign(keys, keys + 2);
    prop.Apply(&target, 0.5f);
    EXPECT_FLOAT_EQ(target.f, 1.0f);
    prop.Apply(nullptr, 0.75f);
    EXPECT_EQ(prop.curve.m_Cache.timeEnd, 1.0f); // the evaluation at 0.5 filled it; nothing since
    prop.binding.kind = 5;
    prop.Apply(&target, 1.0f);
    EXPECT_FLOAT_EQ(target.f, 1.0f);
}
