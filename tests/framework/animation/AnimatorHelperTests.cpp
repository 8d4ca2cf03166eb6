#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "framework/animation/AnimatorHelper.h"

namespace animatorhelpertests
{
using VelmoraRuntime::AnimatorHelper::CurveFromText;
using VelmoraRuntime::AnimatorHelper::CurveToText;

bool Parse(const std::string& text, ::AnimationCurve& out)
{
    return CurveFromText(text.data(), text.size(), out);
}

TEST(AnimatorHelperCurveText, TwoKeysRoundTripWithTheirWrapModes)
{
    ::AnimationCurve curve;
    ::AnimationCurve::Keyframe keys[2];
    keys[0].time = 0.0f;
    keys[0].value = 1.5f;
    keys[0].inSlope = -0.25f;
    keys[0].outSlope = 0.125f;
    keys[1].time = 2.0f;
    keys[1].value = -3.0f;
    keys[1].inSlope = 1.0f / 3.0f;
    keys[1].outSlope = 0.0f;
    curve.Assign(keys, keys + 2);
    curve.m_PreInfinity = WrapModeToInternal(kWrapModeLoop);
    curve.m_PostInfinity = WrapModeToInternal(kWrapModePingPong);
    const core::string text = CurveToText(curve);
    // Three header values and five per key.
    size_t commas = 0;
    for (char c : text)
        commas += c == ',' ? 1 : 0;
    EXPECT_EQ(commas + 1, 13u) << text.c_str();
    EXPECT_EQ(text.substr(0, 6), core::string("2,4,2,"));
    ::AnimationCurve back;
    ASSERT_TRUE(Parse(text.c_str(), back));
    ASSERT_EQ(back.GetKeyCount(), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(back.GetKey(i).time, keys[i].time);
        EXPECT_EQ(back.GetKey(i).value, keys[i].value);
        EXPECT_EQ(back.GetKey(i).inSlope, keys[i].inSlope);
        EXPECT_EQ(back.GetKey(i).outSlope, keys[i].outSlope);
    }
    EXPECT_EQ(InternalToWrapMode(back.m_PreInfinity), int(kWrapModeLoop));
    EXPECT_EQ(InternalToWrapMode(back.m_PostInfinity), int(kWrapModePingPong));
    // An empty curve is three values and reads back empty.
    ::AnimationCurve empty;
    EXPECT_TRUE(Parse(CurveToText(empty).c_str(), back));
    EXPECT_EQ(back.GetKeyCount(), 0);
}

TEST(AnimatorHelperCurveText, MalformedTextGivesNone)
{
    const char* const cases[] = {
        "",                     // no parts
        "1,1",                  // fewer than three
        "a,1,0",                // a header that is not an integer
        "1,1,1.5",              // a fractional key count
        "1,1,-1",               // a negative key count
        "1,1,1,0,0,0,0",        // one part short of a key
        "1,1,1,0,0,0,0,0,9",    // one part too many
        "1,1,1,0,x,0,0,0",      // a value that does not parse
        "1,1,1,0,0,0,0,0.5",    // a tangent mode that is not an integer
        "1,1,2147483647",       // a huge key count: refused before anything is sized by it
        "1,1,858993459,0,0,0,0,0", // 3 + 5 x count wraps in 32 bits: still refused
        "1,1,0,",               // an empty trailing part
        "99999999999,1,0",      // beyond 32 bits
    };
    for (const char* text : cases)
    {
        ::AnimationCurve out;
        ::AnimationCurve::Keyframe key;
        key.time = 7.0f;
        out.Assign(&key, &key + 1);
        EXPECT_FALSE(Parse(text, out)) << text;
        EXPECT_EQ(out.GetKeyCount(), 1) << text; // left as it was
    }
}
// Text a save file or a server hands a script: keys out of order, tangents that are not numbers.
// The curve kept is the sound one: keys whose time or value is not finite dropped, the rest in
// time order, NaN and -infinity tangents flat (+infinity steps), so it evaluates finite.
TEST(AnimatorHelperCurveText, HostileKeysGiveASortedFiniteCurve)
{
    struct Case
    {
        const char* text;
        std::vector<float> times;  // the keys kept, in order
        std::vector<float> values;
        float at;                  // a time to evaluate
        float expected;
    } cases[] = {
        {"1,1,3,1,1,0,0,0,0,0,0,0,0,0.5,2,0,0,0", {0, 0.5f, 1}, {0, 2, 1}, 0.25f, 1.0f},
        {"1,1,2,1,1,0,0,0,0,0,0,0,0", {0, 1}, {0, 1}, 0.5f, 0.5f},
        {"1,1,2,0,0,nan,nan,0,1,1,nan,nan,0", {0, 1}, {0, 1}, 0.5f, 0.5f},
        {"1,1,2,0,0,-inf,-inf,0,1,1,-inf,-inf,0", {0, 1}, {0, 1}, 0.5f, 0.5f},
        {"1,1,2,0,0,0,inf,0,1,1,0,0,0", {0, 1}, {0, 1}, 0.5f, 0.0f},
        {"1,1,3,0,0,0,0,0,nan,5,0,0,0,1,1,0,0,0", {0, 1}, {0, 1}, 0.5f, 0.5f},
        {"1,1,3,0,0,0,0,0,0.5,inf,0,0,0,1,1,0,0,0", {0, 1}, {0, 1}, 0.5f, 0.5f},
    };
    for (const Case& c : cases)
    {
        ::AnimationCurve out;
        ASSERT_TRUE(Parse(c.text, out)) << c.text;
        ASSERT_EQ(out.GetKeyCount(), int(c.times.size())) << c.text;
        for (int i = 0; i < out.GetKeyCount(); ++i)
        {
            EXPECT_EQ(out.GetKey(i).time, c.times[size_t(i)]) << c.text;
            EXPECT_EQ(out.GetKey(i).value, c.values[size_t(i)]) << c.text;
        }
        // Flat tangents between (0, 0) and (1, 1): the smooth step, 0.5 at the middle.
        EXPECT_NEAR(out.Evaluate(c.at), c.expected, 1e-5f) << c.text;
        for (float t = -1.0f; t <= 2.0f; t += 0.125f)
        {
            EXPECT_TRUE(std::isfinite(out.Evaluate(t))) << c.text << " at " << t;
        }
    }
}
} // namespace animatorhelpertests
