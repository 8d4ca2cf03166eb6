// The walk of the keyed curves and the legacy clip states as a game's clips reach them: every
// wrap mode against an independent cubic Hermite model, clips of thousands of keys, event
// firing against a window model over many updates and speeds, and clips read from a file that
// carries hostile keys and events.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/legacy/Animation.h"
#include "engine/animation/legacy/AnimationEventDelivery.h"
#include "engine/animation/legacy/AnimationState.h"
#include "engine/animation/module/PropertyBindingCache.h"
#include "engine/core/math/AnimationCurve.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "tests/support/SlowBuild.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/module/ModuleTestSupport.h"

namespace AnimationWalkTests
{
using cliptest::DestroyClip;
using cliptest::NewClip;

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The model: keys sorted by time; a segment [k0, k1) is the cubic Hermite of the two values
// and the tangents (out of k0, into k1) scaled by the segment's width; +infinity on either
// tangent holds k0's value over the segment. Outside the keys: clamp holds the end key, loop
// folds the time into the range, ping-pong reflects it.
struct ModelKey
{
    double time, value, in, out;
};

double ModelWrap(const std::vector<ModelKey>& keys, int preMode, int postMode, double t, bool& clampedEnd,
                 bool& clampedStart)
{
    clampedEnd = clampedStart = false;
    const double first = keys.front().time, last = keys.back().time, range = last - first;
    int mode;
    if (t < first)
        mode = preMode;
    else if (t >= last)
        mode = postMode;
    else
        return t;
    if (mode == kWrapModeLoop)
        return first + (t - first - range * std::floor((t - first) / range));
    if (mode == kWrapModePingPong)
    {
        const double p = std::fmod(std::fabs(t - first), 2.0 * range);
        return first + (p <= range ? p : 2.0 * range - p);
    }
    (t < first ? clampedStart : clampedEnd) = true;
    return t < first ? first : last;
}

double ModelEvaluate(const std::vector<ModelKey>& keys, int preMode, int postMode, double t)
{
    if (keys.size() == 1)
        return keys[0].value;
    bool end, start;
    const double w = ModelWrap(keys, preMode, postMode, t, end, start);
    if (end)
        return keys.back().value;
    if (start)
        return keys.front().value;
    // The last key whose time is not after w starts the segment.
    size_t i = size_t(std::upper_bound(keys.begin(), keys.end(), w,
                                       [](double x, const ModelKey& k) { return x < k.time; }) -
                      keys.begin());
    i = i == 0 ? 0 : i - 1;
    if (i + 1 >= keys.size())
        return keys.back().value;
    const ModelKey& a = keys[i];
    const ModelKey& b = keys[i + 1];
    if (std::isinf(a.out) || std::isinf(b.in))
        return a.value;
    const double dx = b.time - a.time;
    const double u = (w - a.time) / dx;
    const double h00 = 2 * u * u * u - 3 * u * u + 1, h10 = u * u * u - 2 * u * u + u;
    const double h01 = -2 * u * u * u + 3 * u * u, h11 = u * u * u - u * u;
    return h00 * a.value + h10 * dx * a.out + h01 * b.value + h11 * dx * b.in;
}

std::vector<ModelKey> ModelOf(const AnimationCurve& c)
{
    std::vector<ModelKey> keys;
    for (int i = 0; i < c.GetKeyCount(); ++i)
    {
        const Keyframe& k = c.GetKey(i);
        keys.push_back({k.time, k.value, k.inSlope, k.outSlope});
    }
    return keys;
}

// Keys at uneven steps of 5 to 20 ms, values within 10, slopes within 5, one segment in 40 a
// step (the importer's constant tangents).
AnimationCurve RandomCurve(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> step(0.005f, 0.02f), value(-10.0f, 10.0f), slope(-5.0f, 5.0f);
    AnimationCurve c;
    float t = -0.3f;
    for (int i = 0; i < count; ++i)
    {
        Keyframe k(t, value(rng));
        k.inSlope = slope(rng);
        k.outSlope = (rng() % 40 == 0) ? kInf : slope(rng);
        c.m_Curve.push_back(k);
        t += step(rng);
    }
    c.InvalidateCache();
    return c;
}

// The curve computes in float: the cubic's terms round to about 1e-6 of their size (values
// within 10, tangent terms within 5 x 0.02), and folding a time outside the keys into them
// loses the time's low bits, a few units in the last place of the larger of the time and the
// range. A sample holds when it is the model's value within the first bound at a time within
// the second (where the curve is steep or steps, the time's rounding decides the value).
bool MatchesModel(const std::vector<ModelKey>& model, int pre, int post, float t, float got)
{
    const double far = std::max({std::fabs(double(t)), std::fabs(model.front().time), std::fabs(model.back().time)});
    const double ulp = far * std::ldexp(1.0, -23);
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (int j = -16; j <= 16; ++j)
    {
        const double expect = ModelEvaluate(model, pre, post, double(t) + double(j) * 0.25 * ulp);
        lo = std::min(lo, expect);
        hi = std::max(hi, expect);
    }
    const double slack = 2e-4 * (1.0 + std::max(std::fabs(lo), std::fabs(hi)));
    return double(got) >= lo - slack && double(got) <= hi + slack;
}

TEST(AnimationWalk, CurvesMatchTheHermiteModelInEveryWrapModeAndSamplingOrder)
{
    const int modes[] = {kWrapModeClamp, kWrapModeLoop, kWrapModePingPong, kWrapModeClampForever};
    const int counts[] = {2, 3, 5000};
    int cases = 0;
    for (int count : counts)
    {
        for (int pre : modes)
        {
            for (int post : modes)
            {
                AnimationCurve curve = RandomCurve(count, unsigned(count * 31 + pre * 7 + post));
                curve.SetPreWrapMode(pre);
                curve.SetPostWrapMode(post);
                const std::vector<ModelKey> model = ModelOf(curve);
                const double first = model.front().time, last = model.back().time, range = last - first;
                // Forward at 60 steps per second, backward, and at random times over three
                // ranges either side; then every key time exactly.
                std::vector<double> times;
                for (double t = first - 2 * range; t < last + 2 * range; t += std::max(range / 4000.0, 1.0 / 60.0))
                    times.push_back(t);
                for (size_t i = times.size(); i-- > 0;)
                    times.push_back(times[i]);
                std::mt19937 rng(unsigned(count + pre + post));
                std::uniform_real_distribution<double> any(first - 3 * range, last + 3 * range);
                for (int i = 0; i < 2000; ++i)
                    times.push_back(any(rng));
                for (const ModelKey& k : model)
                    times.push_back(k.time);
                int bad = 0;
                for (double t : times)
                {
                    // The model is fed the float time the curve sees.
                    const float ft = float(t);
                    const double expect = ModelEvaluate(model, pre, post, ft);
                    const float got = curve.Evaluate(ft);
                    if (!MatchesModel(model, pre, post, ft, got) && bad++ < 3)
                    {
                        ADD_FAILURE() << "keys " << count << " pre " << pre << " post " << post << " t " << ft
                                      << ": " << got << " against " << expect;
                    }
                    // Inside the keys the clamped evaluation is the same curve.
                    if (ft >= first && ft < last)
                    {
                        const float clamped = curve.EvaluateClamped(ft);
                        if (!MatchesModel(model, pre, post, ft, clamped) && bad++ < 3)
                        {
                            ADD_FAILURE() << "clamped, keys " << count << " t " << ft << ": " << clamped
                                          << " against " << expect;
                        }
                    }
                }
                EXPECT_EQ(bad, 0) << "keys " << count << " pre " << pre << " post " << post;
                ++cases;
            }
        }
    }
    EXPECT_EQ(cases, 48);
}

std::vector<std::string> gFired;

bool RecordFired(AnimationEvent& e, Object*, AnimationState*, const void*, const void*)
{
    gFired.push_back(e.functionName.c_str());
    return true;
}

// Hostile curves and events as a clip file carries them, read back through the clip's stored
// form. The sound curve: keys whose time or value is not a number are dropped, the rest sorted
// by time (equal times keep their order: a jump), and a tangent that is not a number or is
// -infinity counts as flat. Events whose time is not a number are dropped, the rest sorted.
struct HostileCurveCase
{
    const char* name;
    std::vector<Keyframe> stored;   // the keys as the file holds them
    std::vector<ModelKey> expected; // the curve the reader should keep
};

Keyframe Key(float t, float v, float in = 0.0f, float out = 0.0f)
{
    Keyframe k(t, v);
    k.inSlope = in;
    k.outSlope = out;
    return k;
}

TEST(AnimationWalk, HostileKeysReadFromAClipGiveAFiniteSortedCurve)
{
    const std::vector<HostileCurveCase> cases = {
        {"NaN value in the middle", {Key(0, 0), Key(0.5f, kNaN), Key(1, 1)}, {{0, 0, 0, 0}, {1, 1, 0, 0}}},
        {"infinite value", {Key(0, 0), Key(0.5f, kInf), Key(1, 1)}, {{0, 0, 0, 0}, {1, 1, 0, 0}}},
        {"NaN time", {Key(0, 0), Key(kNaN, 5), Key(1, 1)}, {{0, 0, 0, 0}, {1, 1, 0, 0}}},
        {"infinite last time", {Key(0, 0), Key(1, 1), Key(kInf, 5)}, {{0, 0, 0, 0}, {1, 1, 0, 0}}},
        {"unsorted times", {Key(1, 1), Key(0, 0), Key(0.5f, 2)}, {{0, 0, 0, 0}, {0.5, 2, 0, 0}, {1, 1, 0, 0}}},
        {"reversed", {Key(2, 3), Key(1, 2), Key(0, 1)}, {{0, 1, 0, 0}, {1, 2, 0, 0}, {2, 3, 0, 0}}},
        {"duplicated time: a jump", {Key(0, 0), Key(0.5f, 1), Key(0.5f, 4), Key(1, 4)},
         {{0, 0, 0, 0}, {0.5, 1, 0, 0}, {0.5, 4, 0, 0}, {1, 4, 0, 0}}},
        {"NaN tangents", {Key(0, 0, kNaN, kNaN), Key(1, 1, kNaN, kNaN)}, {{0, 0, 0, 0}, {1, 1, 0, 0}}},
        {"-infinity tangents", {Key(0, 0, -kInf, -kInf), Key(1, 1, -kInf, -kInf)}, {{0, 0, 0, 0}, {1, 1, 0, 0}}},
        {"+infinity tangent steps", {Key(0, 0, 0, kInf), Key(1, 1)}, {{0, 0, 0, kInf}, {1, 1, 0, 0}}},
        {"every key NaN", {Key(kNaN, kNaN), Key(kNaN, 1)}, {}},
    };
    for (const HostileCurveCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimationClip* clip = NewClip("Hostile");
        ASSERT_NE(clip, nullptr);
        clip->SetLegacy(true);
        FloatCurve f;
        f.attribute = "m_Intensity";
        for (const Keyframe& k : c.stored)
            f.curve.m_Curve.push_back(k);
        clip->GetFloatCurves().push_back(f);
        AnimationEvent e;
        e.functionName = "Step";
        std::vector<AnimationEvent> events(3, e);
        events[0].time = 0.75f;
        events[1].time = kNaN;
        events[2].time = 0.25f;
        clip->SetEvents(events.data(), events.size());
        dynamic_array<uint8_t> bytes = cliptest::WriteClip(*clip);
        AnimationClip* read = NewClip("Read");
        ASSERT_TRUE(cliptest::ReadClip(*read, bytes));
        ASSERT_EQ(read->GetFloatCurves().size(), 1u);
        const AnimationCurve& curve = read->GetFloatCurves()[0].curve;
        EXPECT_EQ(curve.GetKeyCount(), int(c.expected.size()));
        for (int i = 0; i < std::min(curve.GetKeyCount(), int(c.expected.size())); ++i)
        {
            EXPECT_EQ(curve.GetKey(i).time, float(c.expected[size_t(i)].time)) << i;
            EXPECT_EQ(curve.GetKey(i).value, float(c.expected[size_t(i)].value)) << i;
            EXPECT_EQ(curve.GetKey(i).inSlope, float(c.expected[size_t(i)].in)) << i;
            EXPECT_EQ(curve.GetKey(i).outSlope, float(c.expected[size_t(i)].out)) << i;
        }
        if (!c.expected.empty())
        {
            for (float t = -0.5f; t <= 2.5f; t += 0.01f)
            {
                const float got = read->GetFloatCurves()[0].curve.Evaluate(t);
                const double expect = ModelEvaluate(c.expected, kWrapModeClamp, kWrapModeClamp, t);
                if (!(std::fabs(got - expect) <= 1e-5))
                {
                    ADD_FAILURE() << "at " << t << ": " << got << " against " << expect;
                    break;
                }
            }
        }
        const AnimationClip::Range range = read->GetRange();
        EXPECT_TRUE(std::isfinite(range.first) && std::isfinite(range.second));
        EXPECT_EQ(read->GetEvents().size(), 2u);
        if (read->GetEvents().size() == 2)
        {
            EXPECT_EQ(read->GetEvents()[0].time, 0.25f);
            EXPECT_EQ(read->GetEvents()[1].time, 0.75f);
        }
        // Played looping over two laps, each event fires once a lap.
        if (!c.expected.empty())
        {
            read->SetLegacy(true);
            SetFireAnimationEventFunction(&RecordFired);
            gFired.clear();
            AnimationState s;
            s.Init("Hostile", read, kLegacyWrapLoop, false, 0.0);
            s.SetEnabled(true);
            s.SetLastUpdateTime(0.0);
            const double lap = double(read->GetRange().second - read->GetRange().first);
            for (int i = 1; i <= 128; ++i)
                s.Update(nullptr, double(i) * lap / 64.0);
            SetFireAnimationEventFunction(nullptr);
            EXPECT_EQ(gFired.size(), 4u);
        }
        DestroyClip(read);
        DestroyClip(clip);
    }
}

// A curve of 200 000 keys stored in reverse, read back: sorted once, sampled, in bounded time.
TEST(AnimationWalk, AHugeUnsortedCurveReadsInBoundedTime)
{
    const int n = 200000;
    AnimationClip* clip = NewClip("Huge");
    ASSERT_NE(clip, nullptr);
    FloatCurve f;
    f.attribute = "m_Intensity";
    for (int i = n - 1; i >= 0; --i)
        f.curve.m_Curve.push_back(Key(float(i) * 0.01f, float(i % 100)));
    clip->GetFloatCurves().push_back(f);
    dynamic_array<uint8_t> bytes = cliptest::WriteClip(*clip);
    AnimationClip* read = NewClip("Read");
    const double begin = testsupport::ProcessCpuSeconds();
    ASSERT_TRUE(cliptest::ReadClip(*read, bytes));
    const AnimationCurve& curve = read->GetFloatCurves()[0].curve;
    ASSERT_EQ(curve.GetKeyCount(), n);
    double sum = 0.0;
    for (float t = 0.0f; t < float(n) * 0.01f; t += 1.0f / 60.0f)
        sum += curve.Evaluate(t);
    const double seconds = testsupport::ProcessCpuSeconds() - begin;
    EXPECT_LT(seconds, 2.0 * testsupport::kSlowBuild);
    for (int i = 1; i < n; ++i)
    {
        ASSERT_LE(curve.GetKey(i - 1).time, curve.GetKey(i).time) << i;
    }
    EXPECT_NEAR(curve.Evaluate(12.34f), float(1234 % 100), 1e-3);
    EXPECT_TRUE(std::isfinite(sum));
    DestroyClip(read);
    DestroyClip(clip);
}

// Event firing: the window model. The first update fires the events in [w0, w]; later updates
// the ones in (w0, w] (forward) or [w, w0) (backward); a loop crossing fires (w0, stop] and then
// [start, w], backward [start, w0) and then [w, stop].
struct EventModelEvent
{
    float time;
    std::string name;
};

void ModelWindow(const std::vector<EventModelEvent>& ev, bool forward, float lo, float hi, bool closedLo,
                 std::vector<std::string>& out)
{
    if (forward)
    {
        for (const EventModelEvent& e : ev)
            if ((closedLo ? e.time >= lo : e.time > lo) && e.time <= hi)
                out.push_back(e.name);
    }
    else
    {
        for (size_t i = ev.size(); i-- > 0;)
            if ((closedLo ? ev[i].time <= hi : ev[i].time < hi) && ev[i].time >= lo)
                out.push_back(ev[i].name);
    }
}

struct EventWalkCase
{
    const char* name;
    int32_t mode;
    float speed;
    float dt;
    int updates;
};

TEST(AnimationWalk, EventsFireAsTheWindowModelSaysOverManyUpdates)
{
    // Events at the ends, at frame-exact times, and twice at one time.
    const std::vector<EventModelEvent> ev = {{0.0f, "start"}, {0.125f, "a"},  {0.25f, "b1"}, {0.25f, "b2"},
                                             {0.5f, "mid"},   {0.875f, "c"}, {1.0f, "end"}};
    const EventWalkCase cases[] = {
        {"once at 60 Hz", kLegacyWrapOnce, 1.0f, 1.0f / 64.0f, 80},
        {"default at 30 Hz", kLegacyWrapDefault, 1.0f, 1.0f / 32.0f, 40},
        {"clamp forever, slow", kLegacyWrapClampForever, 0.25f, 1.0f / 16.0f, 80},
        {"loop at 60 Hz, 5 laps", kLegacyWrapLoop, 1.0f, 1.0f / 64.0f, 320},
        {"loop, uneven frames", kLegacyWrapLoop, 1.0f, 0.037f, 300},
        {"loop, fast", kLegacyWrapLoop, 3.0f, 1.0f / 30.0f, 200},
        {"loop backward", kLegacyWrapLoop, -1.0f, 1.0f / 64.0f, 320},
        {"loop backward uneven", kLegacyWrapLoop, -0.7f, 0.041f, 300},
    };
    AnimationClip* clip = NewClip("Walk");
    ASSERT_NE(clip, nullptr);
    clip->SetLegacy(true);
    FloatCurve f;
    f.curve.AddKey(Keyframe(0.0f, 0.0f));
    f.curve.AddKey(Keyframe(1.0f, 1.0f));
    clip->GetFloatCurves().push_back(f);
    std::vector<AnimationEvent> list;
    for (const EventModelEvent& m : ev)
    {
        AnimationEvent e;
        e.time = m.time;
        e.functionName = m.name.c_str();
        list.push_back(e);
    }
    clip->SetEvents(list.data(), list.size());
    clip->ClipWasModified(false);
    SetFireAnimationEventFunction(&RecordFired);
    for (const EventWalkCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimationState s;
        s.Init("Walk", clip, c.mode, false, 0.0);
        s.SetEnabled(true);
        s.SetLastUpdateTime(0.0);
        s.SetSpeed(c.speed);
        if (c.speed < 0.0f)
            s.SetTime(1.0);
        gFired.clear();
        std::vector<std::string> expected;
        const bool forward = c.speed > 0.0f;
        const bool loop = c.mode == kLegacyWrapLoop;
        double running = s.GetTime();
        bool first = true;
        bool done = false;
        for (int i = 1; i <= c.updates && !done; ++i)
        {
            const double next = running + double(float(c.dt) * c.speed);
            const float w0 = WrapTime(0.0f, 1.0f, c.mode, float(running));
            if (!loop)
            {
                const float w1 = std::min(std::max(float(next), 0.0f), 1.0f);
                if (running < 1.0 || first)
                    ModelWindow(ev, forward, w0, w1, first, expected);
                done = next >= 1.0;
            }
            else if (forward)
            {
                const double lap0 = std::floor(running), lap1 = std::floor(next);
                const float w1 = float(next - lap1);
                if (lap0 == lap1)
                    ModelWindow(ev, true, w0, w1, first, expected);
                else
                {
                    ModelWindow(ev, true, w0, 1.0f, first, expected);
                    ModelWindow(ev, true, 0.0f, w1, true, expected);
                }
            }
            else
            {
                // The running time 1.0 is the start of the second lap, as forward.
                const double lap0 = std::floor(running), lap1 = std::floor(next);
                const float w1 = float(next - lap1);
                if (lap0 == lap1)
                    ModelWindow(ev, false, w1, w0, first, expected);
                else
                {
                    ModelWindow(ev, false, 0.0f, w0, first, expected);
                    ModelWindow(ev, false, w1, 1.0f, true, expected);
                }
            }
            s.Update(nullptr, double(i) * double(c.dt));
            running = next;
            first = false;
        }
        EXPECT_EQ(gFired, expected);
        EXPECT_GT(gFired.size(), 4u);
    }
    SetFireAnimationEventFunction(nullptr);
    DestroyClip(clip);
}
// The legacy component on game objects: a root with an Animation and a child the clips move.
class ComponentWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Animation::InitializeClass();
        InitializePropertyBindingCache();
    }
    void TearDown() override
    {
        for (GameObject* root : roots)
            moduletest::DestroyHierarchy(root);
        for (AnimationClip* clip : clips)
            DestroyClip(clip);
        Animation::CleanupClass();
        CleanupPropertyBindingCache();
    }
    Animation* MakeAnimated(GameObject*& child)
    {
        GameObject* root = moduletest::MakeObject("Root");
        child = moduletest::MakeObject("Child", root);
        roots.push_back(root);
        return static_cast<Animation*>(AddComponentOfType(*root, &TypeStorage::Animation));
    }
    // A looping clip holding the child's local x at `x`, or following `curve` when given.
    AnimationClip* MakeClip(const char* name, float x, const AnimationCurve* curve = nullptr)
    {
        AnimationClip* clip = NewClip(name);
        clip->SetLegacy(true);
        clip->SetWrapMode(kLegacyWrapLoop);
        Vector3Curve c;
        c.path = "Child";
        if (curve == nullptr)
        {
            c.curve.AddKey(KeyframeT<Vector3f>(0.0f, Vector3f(x, 0, 0)));
            c.curve.AddKey(KeyframeT<Vector3f>(5.0f, Vector3f(x, 0, 0)));
        }
        else
        {
            for (int i = 0; i < curve->GetKeyCount(); ++i)
            {
                const Keyframe& k = curve->GetKey(i);
                KeyframeT<Vector3f> v(k.time, Vector3f(k.value, 0, 0));
                v.inSlope = Vector3f(k.inSlope, 0, 0);
                v.outSlope = Vector3f(k.outSlope, 0, 0);
                c.curve.m_Curve.push_back(v);
            }
        }
        clip->GetPositionCurves().push_back(c);
        clip->ClipWasModified(false);
        clips.push_back(clip);
        return clip;
    }
    static void Use(Animation& animation, std::initializer_list<AnimationClip*> list)
    {
        std::vector<PPtr<AnimationClip>> refs;
        for (AnimationClip* c : list)
            refs.push_back(PPtr<AnimationClip>(c));
        animation.SetClips(refs);
    }
    std::vector<GameObject*> roots;
    std::vector<AnimationClip*> clips;
};

// The fade model: a fade moves a weight at the constant rate (target - weight at the call) /
// length and ends on its target (a fade of 1 ms or less, or of no rate, is a jump); a cross-fade
// fades the named state to 1 and every other state of its layer to 0, stopping them there. One
// layer's states are sampled as the weighted mean of their values. The state's speed (0,
// backward, huge) plays no part in the weights.
TEST_F(ComponentWalk, CrossFadesAndBlendsWeighAsTheFadeModelSays)
{
    struct Case
    {
        const char* name;
        float fade;    // cross-fade A -> B
        float blendC;  // then C blended to this weight
        float blendLength;
        float speedB;
    } cases[] = {
        {"cross-fade 0.3 s", 0.3f, 0.0f, 0.0f, 1.0f},
        {"cross-fade 1 s, B still", 1.0f, 0.0f, 0.0f, 0.0f},
        {"cross-fade 0.5 s, B backward", 0.5f, 0.0f, 0.0f, -1.0f},
        {"cross-fade 0.25 s, B at 1000x", 0.25f, 0.0f, 0.0f, 1000.0f},
        {"instant cross-fade", 0.0f, 0.0f, 0.0f, 1.0f},
        {"fade of 1 ms jumps", 0.001f, 0.0f, 0.0f, 1.0f},
        {"cross-fade then C blended to 0.5 over 0.4 s", 0.3f, 0.5f, 0.4f, 1.0f},
        {"C blended to 1 at once", 0.3f, 1.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* child = nullptr;
        Animation* animation = MakeAnimated(child);
        ASSERT_NE(animation, nullptr);
        const float xs[3] = {0.0f, 2.0f, 10.0f};
        Use(*animation, {MakeClip("A", xs[0]), MakeClip("B", xs[1]), MakeClip("C", xs[2])});
        AnimationState* states[3] = {animation->GetState("A"), animation->GetState("B"), animation->GetState("C")};
        animation->GetState("B")->SetSpeed(c.speedB);
        animation->Play("A");
        const double dt = 1.0 / 64.0;
        double now = 0.0;
        animation->UpdateAnimation(now);
        double w[3] = {1.0, 0.0, 0.0}, rate[3] = {0, 0, 0}, target[3] = {1, 0, 0};
        bool fading[3] = {false, false, false}, enabled[3] = {true, false, false};
        const auto begin = [&](int i, double to, double length, bool stopAtEnd) {
            target[i] = to;
            if (length > 0.001)
            {
                rate[i] = (to - w[i]) / length;
                fading[i] = std::fabs(rate[i]) > 1e-4;
            }
            else
                fading[i] = false;
            if (!fading[i])
            {
                w[i] = to;
                if (stopAtEnd && to == 0.0)
                    enabled[i] = false;
            }
            (void)stopAtEnd;
        };
        animation->CrossFade("B", c.fade, Animation::kStopSameLayer);
        enabled[1] = true;
        begin(1, 1.0, c.fade, false);
        begin(0, 0.0, c.fade, true);
        int bad = 0;
        for (int frame = 1; frame <= 96; ++frame)
        {
            if (frame == 32 && (c.blendC > 0.0f))
            {
                animation->Blend("C", c.blendC, c.blendLength);
                // A state enabled now counts its time from the game clock's now; this walk's
                // clock is its own.
                states[2]->SetLastUpdateTime(now);
                enabled[2] = true;
                begin(2, c.blendC, c.blendLength, false);
            }
            now += dt;
            animation->UpdateAnimation(now);
            for (int i = 0; i < 3; ++i)
            {
                if (!enabled[i] || !fading[i])
                    continue;
                w[i] += rate[i] * dt;
                if ((rate[i] > 0 && w[i] > target[i]) || (rate[i] <= 0 && w[i] < target[i]))
                {
                    w[i] = target[i];
                    fading[i] = false;
                    if (i == 0 && target[i] == 0.0)
                        enabled[i] = false;
                }
            }
            double sum = 0, x = 0;
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_EQ(states[i]->GetEnabled(), enabled[i]) << frame << " state " << i;
                if (enabled[i])
                {
                    if (!(std::fabs(states[i]->GetWeight() - w[i]) < 1e-4) && bad++ < 3)
                    {
                        ADD_FAILURE() << "frame " << frame << " state " << i << ": " << states[i]->GetWeight()
                                      << " against " << w[i];
                    }
                    sum += w[i];
                    x += w[i] * xs[i];
                }
            }
            if (sum > 0.0001)
            {
                const double expect = x / sum;
                if (!(std::fabs(child->GetTransform().GetLocalPosition().x - expect) < 1e-3) && bad++ < 3)
                {
                    ADD_FAILURE() << "frame " << frame << ": x " << child->GetTransform().GetLocalPosition().x
                                  << " against " << expect;
                }
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

// What a script hands a playing component when its own arithmetic fails: not-a-number and
// infinite weights, speeds, times and fade lengths. The rule: the child keeps a finite place.
TEST_F(ComponentWalk, NonFiniteScriptValuesNeverReachTheTransforms)
{
    struct Case
    {
        const char* name;
        void (*apply)(Animation& animation);
    } cases[] = {
        {"Blend to NaN", [](Animation& a) { a.Blend("B", kNaN, 0.3f); }},
        {"Blend to +inf", [](Animation& a) { a.Blend("B", kInf, 0.3f); }},
        {"Blend over NaN seconds", [](Animation& a) { a.Blend("B", 0.5f, kNaN); }},
        {"CrossFade over NaN seconds", [](Animation& a) { a.CrossFade("B", kNaN, Animation::kStopSameLayer); }},
        {"CrossFade over inf seconds", [](Animation& a) { a.CrossFade("B", kInf, Animation::kStopSameLayer); }},
        {"weight NaN", [](Animation& a) { a.GetState("A")->SetWeight(kNaN); }},
        {"weight inf", [](Animation& a) { a.GetState("A")->SetWeight(kInf); }},
        {"speed NaN", [](Animation& a) { a.GetState("A")->SetSpeed(kNaN); }},
        {"speed inf", [](Animation& a) { a.GetState("A")->SetSpeed(kInf); }},
        {"time NaN", [](Animation& a) { a.GetState("A")->SetTime(double(kNaN)); }},
        {"time inf", [](Animation& a) { a.GetState("A")->SetTime(double(kInf)); }},
        {"normalized time NaN", [](Animation& a) { a.GetState("A")->SetNormalizedTime(kNaN); }},
        {"normalized speed NaN", [](Animation& a) { a.GetState("A")->SetNormalizedSpeed(kNaN); }},
    };
    AnimationCurve ramp;
    ramp.AddKey(Keyframe(0.0f, 0.0f));
    ramp.AddKey(Keyframe(1.0f, 1.0f));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* child = nullptr;
        Animation* animation = MakeAnimated(child);
        ASSERT_NE(animation, nullptr);
        Use(*animation, {MakeClip("A", 0.0f, &ramp), MakeClip("B", 2.0f)});
        animation->Play("A");
        animation->UpdateAnimation(0.0);
        animation->UpdateAnimation(0.25);
        c.apply(*animation);
        bool finite = true;
        for (int frame = 1; frame <= 60 && finite; ++frame)
        {
            animation->UpdateAnimation(0.25 + double(frame) / 60.0);
            finite = std::isfinite(child->GetTransform().GetLocalPosition().x);
        }
        EXPECT_TRUE(finite) << child->GetTransform().GetLocalPosition().x << " weights "
                            << animation->GetState("A")->GetWeight() << " " << animation->GetState("B")->GetWeight()
                            << " time " << animation->GetState("A")->GetTime();
        // Set right again, it plays again.
        AnimationState* a = animation->GetState("A");
        a->SetSpeed(1.0f);
        a->SetTime(0.5);
        animation->Play("A");
        a->SetLastUpdateTime(1.25);
        animation->UpdateAnimation(1.375);
        EXPECT_NEAR(child->GetTransform().GetLocalPosition().x, ramp.Evaluate(0.625f), 1e-5f);
    }
}

// 300 animated objects, each on its own clip of 2000 keys, played looping at speeds of their
// own for 120 frames: every child where the Hermite model puts it, in bounded time.
TEST_F(ComponentWalk, ThreeHundredAnimatedObjectsFollowTheirCurves)
{
    const int objects = 300;
    std::vector<Animation*> animations;
    std::vector<GameObject*> children;
    std::vector<std::vector<ModelKey>> models;
    std::vector<float> speeds;
    for (int i = 0; i < objects; ++i)
    {
        GameObject* child = nullptr;
        Animation* animation = MakeAnimated(child);
        ASSERT_NE(animation, nullptr);
        AnimationCurve curve = RandomCurve(2000, unsigned(1000 + i));
        // The clip starts at 0 so the state's time is the curve's.
        for (Keyframe& k : curve.m_Curve)
            k.time += 0.3f;
        AnimationClip* clip = MakeClip("Move", 0.0f, &curve);
        Use(*animation, {clip});
        models.push_back(ModelOf(curve));
        models.back().front().time = 0.0; // the first key's time rounds near 0
        speeds.push_back(0.5f + float(i % 7) * 0.25f);
        animation->GetState("Move")->SetSpeed(speeds.back());
        animation->Play("Move");
        animations.push_back(animation);
        children.push_back(child);
    }
    // Processor time, stretched under the sanitizers: the bound catches a path gone quadratic, not
    // a loaded machine.
    const double begin = testsupport::ProcessCpuSeconds();
    int bad = 0;
    for (int frame = 0; frame <= 120; ++frame)
    {
        const double now = double(frame) / 60.0;
        for (Animation* a : animations)
            a->UpdateAnimation(now);
        for (int i = 0; i < objects; ++i)
        {
            const float t = float(now * double(speeds[size_t(i)]));
            const float got = children[size_t(i)]->GetTransform().GetLocalPosition().x;
            if (!MatchesModel(models[size_t(i)], kWrapModeClamp, kWrapModeClamp, t, got) && bad++ < 3)
            {
                ADD_FAILURE() << "object " << i << " frame " << frame << ": " << got << " against "
                              << ModelEvaluate(models[size_t(i)], kWrapModeClamp, kWrapModeClamp, t);
            }
        }
    }
    const double seconds = testsupport::ProcessCpuSeconds() - begin;
    EXPECT_EQ(bad, 0);
    EXPECT_LT(seconds, 3.0 * testsupport::kSlowBuild);
    RecordProperty("seconds", std::to_string(seconds));
}
} // namespace AnimationWalkTests
