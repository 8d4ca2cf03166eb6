// The tween kit: values along the ease from the start value read on the first step, the exact
// end value before the completion callback, unscaled steps independent of the time scale, kills
// with and without completing, the ease table's ends, and tweens started or killed by callbacks.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <limits>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/threads/Thread.h"
#include "platform/managed/Runtime.h"
#include "platform/tween/Tween.h"

namespace tweentests
{
using DG::Tweening::DOTween;
using DG::Tweening::Ease;
using DG::Tweening::Tween;

std::vector<std::string>& Console()
{
    static std::vector<std::string> lines;
    return lines;
}
bool Hook(int, const char* format, va_list args)
{
    char buffer[512];
    vsnprintf(buffer, sizeof(buffer), format, args);
    Console().push_back(buffer);
    return false;
}

class TweenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        managed::Initialize("TweenDomain");
        DOTween::KillAll();
        tweentests::Console().clear();
        SetConsoleHook(&Hook);
    }
    void TearDown() override
    {
        SetConsoleHook(nullptr);
        DOTween::KillAll();
    }
    static bool Logged(const std::string& text)
    {
        for (const std::string& line : tweentests::Console())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};
} // namespace tweentests

using tweentests::TweenTest;
using DG::Tweening::DOTween;
using DG::Tweening::Ease;

TEST_F(TweenTest, LinearFloatReadsItsStartOnTheFirstStepAndEndsExactlyBeforeCompleting)
{
    float value = 2.0f;
    std::vector<std::string> order;
    managed::Ref<DG::Tweening::Tween> t = DOTween::To([&] { return value; }, [&](float v) { value = v; }, 10.0f, 1.0f);
    t->SetEase(Ease::Linear)->OnUpdate([&] { order.push_back("update " + std::to_string(value)); })->OnComplete([&] {
        order.push_back("complete " + std::to_string(value));
    });
    value = 4.0f; // changed before the first step: the tween starts from here
    DOTween::Tick(0.25f, 0.25f);
    EXPECT_FLOAT_EQ(5.5f, value);
    DOTween::Tick(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(8.5f, value);
    DOTween::Tick(0.5f, 0.5f); // past the end
    EXPECT_EQ(10.0f, value);
    ASSERT_EQ(4u, order.size());
    EXPECT_EQ("update 10.000000", order[2]);
    EXPECT_EQ("complete 10.000000", order[3]);
    EXPECT_FALSE(t->IsActive());
    EXPECT_TRUE(t->IsComplete());
    EXPECT_EQ(0, DOTween::ActiveCount());
    DOTween::Tick(0.5f, 0.5f);
    EXPECT_EQ(4u, order.size()) << "a finished tween is not stepped again";
}

TEST_F(TweenTest, IndependentUpdateAdvancesWhileTheTimeScaleIsZero)
{
    float scaled = 0.0f, unscaled = 0.0f;
    DOTween::To([&] { return scaled; }, [&](float v) { scaled = v; }, 1.0f, 1.0f)->SetEase(Ease::Linear);
    DOTween::To([&] { return unscaled; }, [&](float v) { unscaled = v; }, 1.0f, 1.0f)
        ->SetEase(Ease::Linear)
        ->SetUpdate(true);
    for (int i = 0; i < 5; ++i)
        DOTween::Tick(0.0f, 0.1f); // time scale 0: scaled time stands
    EXPECT_EQ(0.0f, scaled);
    EXPECT_NEAR(0.5f, unscaled, 1e-5f);
}

TEST_F(TweenTest, IntTweensRoundAndTheDefaultEaseIsOutQuadratic)
{
    int32_t count = 0;
    float eased = 0.0f;
    DOTween::To([&] { return count; }, [&](int32_t v) { count = v; }, 100, 1.0f)->SetEase(Ease::Linear);
    managed::Ref<DG::Tweening::Tween> byDefault =
        DOTween::To([&] { return eased; }, [&](float v) { eased = v; }, 1.0f, 1.0f);
    EXPECT_EQ(Ease::OutQuad, byDefault->GetEase());
    DOTween::Tick(0.256f, 0.256f); // 25.6: rounded, not cut
    EXPECT_EQ(26, count);
    EXPECT_NEAR(0.256f * (2.0f - 0.256f), eased, 1e-5f);
    byDefault->SetEase(0); // unset takes the default
    EXPECT_EQ(Ease::OutQuad, byDefault->GetEase());
    byDefault->SetEase(99);
    EXPECT_EQ(Ease::OutQuad, byDefault->GetEase()) << "an unknown ease takes the default";
}

TEST_F(TweenTest, KillStopsWhereItIsAndAFinishedTweenIsIgnoredWithADebugLine)
{
    float a = 0.0f, b = 0.0f;
    int completions = 0;
    managed::Ref<DG::Tweening::Tween> ta =
        DOTween::To([&] { return a; }, [&](float v) { a = v; }, 1.0f, 1.0f)->SetEase(Ease::Linear)->OnComplete([&] {
            ++completions;
        });
    managed::Ref<DG::Tweening::Tween> tb =
        DOTween::To([&] { return b; }, [&](float v) { b = v; }, 8.0f, 1.0f)->SetEase(Ease::Linear)->OnComplete([&] {
            ++completions;
        });
    DOTween::Tick(0.5f, 0.5f);
    ta->Kill();
    EXPECT_FLOAT_EQ(0.5f, a) << "a kill leaves the value where it is";
    EXPECT_EQ(0, completions);
    tb->Kill(true);
    EXPECT_EQ(8.0f, b) << "kill with complete writes the end value and calls back";
    EXPECT_EQ(1, completions);
    DOTween::Tick(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(0.5f, a);
    EXPECT_FALSE(Logged("no longer active"));
    ta->Kill();
    EXPECT_TRUE(Logged("Tween.Kill: the tween is no longer active and is ignored"));
    EXPECT_EQ(1, completions);
}

TEST_F(TweenTest, ZeroDurationCompletesOnItsFirstStepAndCallbacksMayStartOrKillTweens)
{
    float a = 3.0f, b = 0.0f, c = 0.0f;
    managed::Ref<DG::Tweening::Tween> chained;
    managed::Ref<DG::Tweening::Tween> victim;
    DOTween::To([&] { return a; }, [&](float v) { a = v; }, 7.0f, 0.0f)->OnComplete([&] {
        chained = DOTween::To([&] { return b; }, [&](float v) { b = v; }, 1.0f, 1.0f)->SetEase(Ease::Linear);
        victim->Kill();
    });
    // Started after the first, so it comes later in the same step.
    victim = DOTween::To([&] { return c; }, [&](float v) { c = v; }, 1.0f, 1.0f)->SetEase(Ease::Linear);
    DOTween::Tick(0.1f, 0.1f);
    EXPECT_EQ(7.0f, a);
    EXPECT_EQ(0.0f, b) << "a tween started during a step waits for the next one";
    EXPECT_EQ(0.0f, c) << "a tween killed by an earlier callback of the same step is not stepped";
    DOTween::Tick(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(0.5f, b);
    EXPECT_EQ(0.0f, c);
    EXPECT_EQ(1, DOTween::ActiveCount());
}

TEST_F(TweenTest, EveryEaseStartsAtZeroEndsAtOneAndTheSymmetricOnesPassTheMiddle)
{
    for (int32_t e = int32_t(Ease::Linear); e < int32_t(Ease::Count); ++e)
    {
        SCOPED_TRACE(e);
        EXPECT_EQ(0.0f, DG::Tweening::EaseValue(Ease(e), 0.0f));
        EXPECT_EQ(1.0f, DG::Tweening::EaseValue(Ease(e), 1.0f));
        const float mid = DG::Tweening::EaseValue(Ease(e), 0.5f);
        EXPECT_TRUE(mid == mid) << "no NaN";
    }
    for (Ease e : {Ease::Linear, Ease::InOutSine, Ease::InOutQuad, Ease::InOutCubic, Ease::InOutQuart, Ease::InOutQuint,
                   Ease::InOutExpo, Ease::InOutCirc, Ease::InOutBack, Ease::InOutBounce})
        EXPECT_NEAR(0.5f, DG::Tweening::EaseValue(e, 0.5f), 1e-4f) << int(e);
    EXPECT_NEAR(0.25f, DG::Tweening::EaseValue(Ease::InQuad, 0.5f), 1e-6f);
    EXPECT_NEAR(0.875f, DG::Tweening::EaseValue(Ease::OutCubic, 0.5f), 1e-6f);
    EXPECT_LT(DG::Tweening::EaseValue(Ease::InBack, 0.2f), 0.0f) << "in-back overshoots below the start";
}

// A tween whose setter throws (its target gone) is killed there and logged once: the tween after
// it still steps, nothing leaves the step, and later steps are quiet. Both kinds of failure: the
// runtime's managed exception (a destroyed engine object) and a C++ one.
TEST_F(TweenTest, AThrowingTweenIsKilledAndLoggedOnceAndTheOthersStillStep)
{
    float other = 0.0f;
    managed::Ref<DG::Tweening::Tween> bad =
        DOTween::To([] { return 0.0f; }, [](float) { throw std::runtime_error("target gone"); }, 1.0f, 1.0f);
    managed::Ref<DG::Tweening::Tween> managedBad = DOTween::To(
        [] { return 0.0f; }, [](float) { managed::RaiseException("System", "NullReferenceException", "camera destroyed"); },
        1.0f, 1.0f);
    managed::Ref<DG::Tweening::Tween> good = DOTween::To([&] { return other; }, [&](float v) { other = v; }, 1.0f, 1.0f);
    good->SetEase(Ease::Linear);
    EXPECT_NO_THROW(DOTween::Tick(0.25f, 0.25f));
    EXPECT_FLOAT_EQ(0.25f, other);
    EXPECT_FALSE(bad->IsActive());
    EXPECT_FALSE(managedBad->IsActive());
    EXPECT_TRUE(Logged(std::string(DOTween::kKilledLog) + "target gone"));
    EXPECT_TRUE(Logged(std::string(DOTween::kKilledLog) + "System.NullReferenceException: camera destroyed")) << ::testing::PrintToString(tweentests::Console());
    const size_t lines = tweentests::Console().size();
    EXPECT_NO_THROW(DOTween::Tick(0.25f, 0.25f));
    EXPECT_FLOAT_EQ(0.5f, other);
    EXPECT_EQ(1, DOTween::ActiveCount());
    EXPECT_EQ(lines, tweentests::Console().size()) << "logged once";
}

namespace tweenwalk
{
// The ease equations as a table of their own, in double: the polynomial families, sine, the
// base-2 exponential, the circle, elastic of period 0.3 (0.45 in and out), back of overshoot
// 1.70158 (times 1.525 in and out) and the four-parabola bounce.
double ModelOutBounce(double t)
{
    const double n = 7.5625, d = 2.75;
    if (t < 1 / d)
        return n * t * t;
    if (t < 2 / d)
        return n * (t - 1.5 / d) * (t - 1.5 / d) + 0.75;
    if (t < 2.5 / d)
        return n * (t - 2.25 / d) * (t - 2.25 / d) + 0.9375;
    return n * (t - 2.625 / d) * (t - 2.625 / d) + 0.984375;
}
double ModelInElastic(double t, double p)
{
    if (t <= 0 || t >= 1)
        return t <= 0 ? 0 : 1;
    const double s = p / 4;
    return -std::pow(2.0, 10 * (t - 1)) * std::sin((t - 1 - s) * 2 * M_PI / p);
}
double ModelEase(Ease e, double t)
{
    const double s = 1.70158, s2 = s * 1.525;
    auto inPow = [&](int n) { return std::pow(t, n); };
    auto outPow = [&](int n) { return 1 - std::pow(1 - t, n); };
    auto inOutPow = [&](int n) { return t < 0.5 ? std::pow(2.0, n - 1) * std::pow(t, n) : 1 - std::pow(-2 * t + 2, n) / 2; };
    switch (e)
    {
        case Ease::Linear: return t;
        case Ease::InSine: return 1 - std::cos(t * M_PI / 2);
        case Ease::OutSine: return std::sin(t * M_PI / 2);
        case Ease::InOutSine: return -(std::cos(M_PI * t) - 1) / 2;
        case Ease::InQuad: return inPow(2);
        case Ease::OutQuad: return outPow(2);
        case Ease::InOutQuad: return inOutPow(2);
        case Ease::InCubic: return inPow(3);
        case Ease::OutCubic: return outPow(3);
        case Ease::InOutCubic: return inOutPow(3);
        case Ease::InQuart: return inPow(4);
        case Ease::OutQuart: return outPow(4);
        case Ease::InOutQuart: return inOutPow(4);
        case Ease::InQuint: return inPow(5);
        case Ease::OutQuint: return outPow(5);
        case Ease::InOutQuint: return inOutPow(5);
        case Ease::InExpo: return t == 0 ? 0 : std::pow(2.0, 10 * t - 10);
        case Ease::OutExpo: return t == 1 ? 1 : 1 - std::pow(2.0, -10 * t);
        case Ease::InOutExpo:
            return t == 0 ? 0 : t == 1 ? 1 : t < 0.5 ? std::pow(2.0, 20 * t - 10) / 2 : (2 - std::pow(2.0, -20 * t + 10)) / 2;
        case Ease::InCirc: return 1 - std::sqrt(1 - t * t);
        case Ease::OutCirc: return std::sqrt(1 - (t - 1) * (t - 1));
        case Ease::InOutCirc:
            return t < 0.5 ? (1 - std::sqrt(1 - 4 * t * t)) / 2 : (std::sqrt(1 - (-2 * t + 2) * (-2 * t + 2)) + 1) / 2;
        case Ease::InElastic: return ModelInElastic(t, 0.3);
        case Ease::OutElastic: return 1 - ModelInElastic(1 - t, 0.3);
        case Ease::InOutElastic:
            return t < 0.5 ? ModelInElastic(2 * t, 0.45) / 2 : 1 - ModelInElastic(2 - 2 * t, 0.45) / 2;
        case Ease::InBack: return t * t * ((s + 1) * t - s);
        case Ease::OutBack: return 1 + (s + 1) * std::pow(t - 1, 3) + s * std::pow(t - 1, 2);
        case Ease::InOutBack:
            return t < 0.5 ? (std::pow(2 * t, 2) * ((s2 + 1) * 2 * t - s2)) / 2
                           : (std::pow(2 * t - 2, 2) * ((s2 + 1) * (t * 2 - 2) + s2) + 2) / 2;
        case Ease::InBounce: return 1 - ModelOutBounce(1 - t);
        case Ease::OutBounce: return ModelOutBounce(t);
        case Ease::InOutBounce: return t < 0.5 ? (1 - ModelOutBounce(1 - 2 * t)) / 2 : (1 + ModelOutBounce(2 * t - 1)) / 2;
        default: return std::nan("");
    }
}
} // namespace tweenwalk

// Every ease against the equations at 1001 fractions, and tweens of each ease stepped at 60 Hz
// over 1.5 s: the value written is start + (end - start) x the model's ease of elapsed/duration.
TEST_F(TweenTest, EveryEaseFollowsItsEquationAtEveryFractionAndEveryFrame)
{
    int bad = 0;
    for (int32_t e = int32_t(Ease::Linear); e < int32_t(Ease::Count); ++e)
    {
        for (int i = 0; i <= 1000; ++i)
        {
            const double t = double(i) / 1000.0;
            const double expect = tweenwalk::ModelEase(Ease(e), double(float(t)));
            const float got = DG::Tweening::EaseValue(Ease(e), float(t));
            if (!(std::fabs(got - expect) <= 2e-5 * (1.0 + std::fabs(expect))) && bad++ < 5)
            {
                ADD_FAILURE() << "ease " << e << " at " << t << ": " << got << " against " << expect;
            }
        }
    }
    EXPECT_EQ(bad, 0);
    std::vector<float> values(size_t(Ease::Count), -3.0f);
    for (int32_t e = int32_t(Ease::Linear); e < int32_t(Ease::Count); ++e)
        DOTween::To([&values, e] { return values[size_t(e)]; }, [&values, e](float v) { values[size_t(e)] = v; }, 5.0f, 1.5f)
            ->SetEase(Ease(e));
    // The tween adds its float steps in double and eases the float of elapsed / duration: so does
    // the model's clock.
    double elapsed = 0.0;
    for (int frame = 1; frame <= 100; ++frame)
    {
        DOTween::Tick(1.0f / 60.0f, 1.0f / 60.0f);
        elapsed += double(1.0f / 60.0f);
        for (int32_t e = int32_t(Ease::Linear); e < int32_t(Ease::Count); ++e)
        {
            const double fraction = elapsed >= 1.5 ? 1.0 : double(float(elapsed / 1.5));
            const double expect = fraction >= 1.0 ? 5.0 : -3.0 + 8.0 * tweenwalk::ModelEase(Ease(e), fraction);
            if (!(std::fabs(values[size_t(e)] - expect) <= 1e-3) && bad++ < 5)
            {
                ADD_FAILURE() << "ease " << e << " frame " << frame << ": " << values[size_t(e)] << " against " << expect;
            }
        }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(0, DOTween::ActiveCount());
}

// Durations and steps a script can compute wrongly: the target is never written a value that
// is not finite, and the tween ends.
TEST_F(TweenTest, NonFiniteAndNegativeDurationsAndStepsNeverWriteNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        float duration, dt;
        bool ends; // within 10 steps
    } cases[] = {
        {"duration NaN", nan, 0.1f, true},      {"duration -1", -1.0f, 0.1f, true},
        {"duration +inf", inf, 0.1f, false},    {"duration -inf", -inf, 0.1f, true},
        {"step NaN", 1.0f, nan, false},         {"step +inf", 1.0f, inf, true},
        {"step -1", 1.0f, -1.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        float value = 1.0f;
        bool finite = true;
        managed::Ref<DG::Tweening::Tween> t =
            DOTween::To([&] { return value; }, [&](float v) { value = v; finite = finite && std::isfinite(v); }, 3.0f,
                        c.duration);
        t->SetEase(Ease::Linear);
        for (int i = 0; i < 10; ++i)
            DOTween::Tick(c.dt, c.dt);
        EXPECT_TRUE(finite) << value;
        EXPECT_EQ(!t->IsActive(), c.ends);
        DOTween::KillAll();
    }
}

// A step called from inside a step (a tween's getter, setter, update or completion, or the
// writes of a completing kill) is refused with a line: every tween moves once a frame as if the
// inner call had not been made, and the list the outer step walks is not compacted under it.
TEST_F(TweenTest, ATickFromInsideAStepIsIgnoredWithALineAndEveryTweenStepsOnceAFrame)
{
    struct Case
    {
        const char* name;
        // 0 = A's update, 1 = A's setter, 2 = A's getter (its first step), 3 = A's completion,
        // 4 = the setter of A completed by a kill between frames.
        int where;
        // The nested call made once (at A's 3rd update or write) or at every one.
        bool everyTime;
    } cases[] = {
        {"update, once", 0, false},   {"update, every step", 0, true}, {"setter, once", 1, false},
        {"setter, every write", 1, true}, {"getter", 2, false},        {"completion", 3, false},
        {"a completing kill's setter", 4, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DOTween::KillAll();
        tweentests::Console().clear();
        float a = 0.0f, b = 0.0f;
        int nested = 0, aUpdates = 0, aWrites = 0, aDone = 0, bDone = 0;
        auto inner = [&](int count) {
            if (c.everyTime || count == 3)
            {
                ++nested;
                DOTween::Tick(0.1f, 0.1f);
            }
        };
        managed::Ref<DG::Tweening::Tween> ta = DOTween::To(
            [&] {
                if (c.where == 2)
                    inner(3);
                return a;
            },
            [&](float v) {
                a = v;
                if (c.where == 1)
                    inner(++aWrites);
                if (c.where == 4 && v == 1.0f)
                    inner(3);
            },
            1.0f, 1.0f);
        ta->SetEase(Ease::Linear)
            ->OnUpdate([&] {
                if (c.where == 0)
                    inner(++aUpdates);
            })
            ->OnComplete([&] {
                ++aDone;
                if (c.where == 3)
                    inner(3);
            });
        managed::Ref<DG::Tweening::Tween> tb = DOTween::To([&] { return b; }, [&](float v) { b = v; }, 10.0f, 2.0f);
        tb->SetEase(Ease::Linear)->OnComplete([&] { ++bDone; });
        const int frames = c.where == 4 ? 4 : 12;
        for (int frame = 1; frame <= frames; ++frame)
        {
            DOTween::Tick(0.1f, 0.1f);
            EXPECT_NEAR(10.0f * std::min(1.0f, 0.05f * float(frame)), b, 1e-4f) << "frame " << frame;
            if (c.where != 4)
            {
                EXPECT_NEAR(std::min(1.0f, 0.1f * float(frame)), a, 1e-4f) << "frame " << frame;
            }
        }
        if (c.where == 4)
        {
            ta->Kill(true);
            EXPECT_EQ(1.0f, a);
            DOTween::Tick(0.1f, 0.1f);
            EXPECT_NEAR(10.0f * 0.05f * float(frames + 1), b, 1e-4f);
        }
        EXPECT_GT(nested, 0);
        EXPECT_EQ(1, aDone);
        EXPECT_EQ(0, bDone);
        size_t lines = 0;
        for (const std::string& line : tweentests::Console())
            lines += line.find("DOTween.Tick: called while tweens are being stepped and ignored") != std::string::npos;
        EXPECT_EQ(size_t(nested), lines);
        EXPECT_FALSE(ta->IsActive());
        EXPECT_TRUE(tb->IsActive());
    }
}

// A float tween whose getter answers a number that is not finite (a target property not yet set
// reads NaN) or whose end is not: no frame writes NaN or infinity (the game would see its object
// vanish for the whole tween). A bad start starts from the end value, a bad end holds the start,
// each with one line; both bad refuse the tween (nothing written, no completion). A getter that
// turns NaN after the first step is not read again.
TEST_F(TweenTest, ATweenFromOrToANumberThatIsNotFiniteWritesOnlyFiniteValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    enum How
    {
        kTicks,
        kKillCompleting, // Kill(true) before the first step
    };
    struct Case
    {
        const char* name;
        float start, end;
        Ease ease;
        How how;
        float expected; // every value written (NaN: the linear model from start to end)
        int completions, lines;
    } cases[] = {
        {"NaN start", nan, 5.0f, Ease::Linear, kTicks, 5.0f, 1, 1},
        {"+inf start", inf, 5.0f, Ease::Linear, kTicks, 5.0f, 1, 1},
        {"-inf start, out-back (overshoots)", -inf, 5.0f, Ease::OutBack, kTicks, 5.0f, 1, 1},
        {"NaN end", 2.0f, nan, Ease::Linear, kTicks, 2.0f, 1, 1},
        {"+inf end", 2.0f, inf, Ease::InOutQuad, kTicks, 2.0f, 1, 1},
        {"NaN start and end", nan, nan, Ease::Linear, kTicks, nan, 0, 1},
        {"inf start, -inf end", inf, -inf, Ease::Linear, kTicks, nan, 0, 1},
        {"NaN start, completed by Kill(true)", nan, 5.0f, Ease::Linear, kKillCompleting, 5.0f, 1, 1},
        {"NaN start and end, completed by Kill(true)", nan, nan, Ease::Linear, kKillCompleting, nan, 0, 1},
        {"getter NaN after the first step (control)", 0.0f, 10.0f, Ease::Linear, kTicks, nan, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        tweentests::Console().clear();
        float value = c.start;
        int getterCalls = 0, completions = 0;
        std::vector<float> written;
        managed::Ref<DG::Tweening::Tween> t = DOTween::To(
            [&] {
                ++getterCalls;
                return value;
            },
            [&](float v) {
                value = v;
                written.push_back(v);
            },
            c.end, 1.0f);
        t->SetEase(c.ease)->OnComplete([&] { ++completions; });
        if (c.how == kKillCompleting)
            t->Kill(true);
        else
            for (int frame = 1; frame <= 12; ++frame)
            {
                DOTween::Tick(0.1f, 0.1f);
                if (frame == 1)
                    value = nan; // the target's property read again would now be NaN
            }
        const bool refused = std::isnan(c.expected) && c.completions == 0;
        if (refused)
            EXPECT_TRUE(written.empty()) << written.size() << " values written, the first " << written[0];
        else if (std::isnan(c.expected))
        {
            // The control: the linear model from the start read once.
            ASSERT_EQ(10u, written.size());
            for (size_t i = 0; i < written.size(); ++i)
                EXPECT_NEAR(c.start + (c.end - c.start) * float(i + 1) / 10.0f, written[i], 1e-4f) << "frame " << i + 1;
        }
        else
        {
            ASSERT_FALSE(written.empty());
            size_t off = 0;
            for (float v : written)
                off += v == c.expected ? 0 : 1;
            EXPECT_EQ(0u, off) << "of " << written.size() << " values written, the first " << written[0];
        }
        EXPECT_EQ(1, getterCalls);
        EXPECT_EQ(c.completions, completions);
        EXPECT_FALSE(t->IsActive());
        int lines = 0;
        for (const std::string& line : tweentests::Console())
            lines += line.find("DOTween.To:") != std::string::npos ? 1 : 0;
        EXPECT_EQ(c.lines, lines);
        DOTween::KillAll();
    }
}
