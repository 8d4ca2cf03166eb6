// The tween kit walked as a game uses it: whole-number tweens (a score counted up in a text) over
// the full int32 range against a model computed in double, kills and completes from inside a
// tween's own callbacks and another's against a model of which callbacks run, what a finished
// tween lets go of (callbacks that hold their own tween, as a script's closure does), thousands
// of tweens at once against the resident set, and long tweens against their frames' exact sum.
#include <gtest/gtest.h>
#include <malloc.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include "engine/core/threads/Thread.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "platform/tween/Tween.h"

namespace tweenwalktests
{
using DG::Tweening::DOTween;
using DG::Tweening::Ease;
using DG::Tweening::Tween;

class TweenWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        managed::Initialize("TweenWalkDomain");
        DOTween::KillAll();
    }
    void TearDown() override { DOTween::KillAll(); }
};

// The value a whole-number tween must write: the eased point between two int32 values computed
// exactly (every int32 is a double), rounded to nearest even, held inside int32.
int32_t ModelInt(int32_t from, int32_t to, Ease ease, double fraction)
{
    if (fraction >= 1.0)
        return to;
    const double v = double(from) + (double(to) - double(from)) * double(DG::Tweening::EaseValue(ease, float(fraction)));
    const double r = std::nearbyint(v);
    if (r <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (r >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(r);
}

// A script's object whose method is a tween's callback and which keeps the tween (a component
// holding the tween it started and naming it in the completion).
class Holder : public managed::Object
{
    MANAGED_OBJECT(Holder)
public:
    ~Holder() override { ++Gone(); }
    static int& Gone()
    {
        static int gone = 0;
        return gone;
    }
    managed::Ref<Tween> tween;
    int calls = 0;
    void Call() { ++calls; }
};

managed::Class* HolderClass()
{
    static managed::Class* k = [] {
        managed::ClassBuilder<Holder>(*managed::GetOrCreateImage("TweenWalkTests.dll"), "TweenWalkTests", "Holder")
            .Method("Call", &Holder::Call);
        return Holder::StaticClass();
    }();
    return k;
}

long ResidentKb()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f != nullptr)
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}
} // namespace tweenwalktests

using namespace tweenwalktests;

// A counter tweened between whole numbers: every frame's value is the model's, and the last is
// the end value itself, however far from zero (a score past 2^24 has no float of its own).
TEST_F(TweenWalkTest, WholeNumberTweensWriteTheModelsValueAndEndExactlyOverTheWholeRange)
{
    const int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
    struct Case
    {
        const char* name;
        int32_t from, to;
        Ease ease;
        bool killComplete; // ended by Kill(true) half way rather than by time
    } cases[] = {
        {"small count", 10, 20, Ease::Linear, false},
        {"one past 2^24", 0, 16777217, Ease::Linear, false},
        {"a score of nine digits", 0, 123456789, Ease::OutQuad, false},
        {"a near score", 20000001, 20000003, Ease::Linear, false},
        {"to int32 max", 0, kMax, Ease::Linear, false},
        {"to int32 min", 0, kMin, Ease::InQuad, false},
        {"max to min", kMax, kMin, Ease::Linear, false},
        {"overshooting past max", kMax - 1000, kMax, Ease::OutBack, false},
        {"springing past min", kMin + 1000, kMin, Ease::OutElastic, false},
        {"completed by a kill", 0, 987654321, Ease::Linear, true},
        {"down to an odd score", 99999999, 33333333, Ease::InOutCubic, false},
    };
    int failedRows = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int32_t value = c.from;
        std::vector<int32_t> written;
        managed::Ref<Tween> t = DOTween::To([&] { return value; }, [&](int32_t v) { value = v; written.push_back(v); },
                                            c.to, 1.0f);
        t->SetEase(c.ease);
        double elapsed = 0.0; // the kit's clock: float steps added in double
        bool rowOk = true;
        for (int frame = 1; frame <= 70 && t->IsActive(); ++frame)
        {
            if (c.killComplete && frame == 30)
            {
                t->Kill(true);
                break;
            }
            DOTween::Tick(1.0f / 60.0f, 1.0f / 60.0f);
            elapsed += double(1.0f / 60.0f);
            const int32_t expect = ModelInt(c.from, c.to, c.ease, elapsed >= 1.0 ? 1.0 : elapsed);
            if (value != expect)
            {
                if (rowOk)
                    ADD_FAILURE() << "frame " << frame << ": " << value << " against " << expect;
                rowOk = false;
            }
        }
        if (value != c.to)
        {
            ADD_FAILURE() << "ended at " << value << " against " << c.to;
            rowOk = false;
        }
        failedRows += rowOk ? 0 : 1;
        EXPECT_FALSE(t->IsActive());
    }
    EXPECT_EQ(0, failedRows);
}

// Kills and completes from inside callbacks, the tween's own and another's, against a model of
// what must be heard: each completion once, the end value written by a completing kill, nothing
// stepped after a kill, a tween started in a callback stepped from the next frame.
TEST_F(TweenWalkTest, KillsAndCompletesFromInsideCallbacksRunEachCompletionOnce)
{
    struct Case
    {
        const char* name;
        // Which callback acts: 0 = A's update at A's 3rd step, 1 = A's completion, 2 = A's setter at
        // its 3rd write, 3 = A's setter at every write from its 3rd (not once only), 4 = A's getter
        // (read on its first step).
        int where;
        // What it does: 0 = Kill(A), 1 = Kill(A, true), 2 = Kill(B), 3 = Kill(B, true), 4 = KillAll,
        // 5 = KillAll and start C.
        int what;
        // Model: A's completions, B's completions, A's last value, B's last value (-1: any value
        // short of the end), C started and stepped to its end.
        int aDone, bDone;
        float aLast, bLast;
        bool cRan;
    } cases[] = {
        {"own update kills", 0, 0, 0, 1, 0.3f, 10.0f, false},
        {"own update completes", 0, 1, 1, 1, 1.0f, 10.0f, false},
        {"own update kills the other", 0, 2, 1, 0, 1.0f, -1.0f, false},
        {"own update completes the other", 0, 3, 1, 1, 1.0f, 10.0f, false},
        {"own update kills all", 0, 4, 0, 0, 0.3f, -1.0f, false},
        {"own update kills all and starts one", 0, 5, 0, 0, 0.3f, -1.0f, true},
        {"completion kills itself", 1, 0, 1, 1, 1.0f, 10.0f, false},
        {"completion completes itself", 1, 1, 1, 1, 1.0f, 10.0f, false},
        {"completion completes the other", 1, 3, 1, 1, 1.0f, 10.0f, false},
        {"completion kills all and starts one", 1, 5, 1, 0, 1.0f, -1.0f, true},
        {"setter kills itself", 2, 0, 0, 1, 0.3f, 10.0f, false},
        {"setter completes itself", 2, 1, 1, 1, 1.0f, 10.0f, false},
        {"setter completes the other", 2, 3, 1, 1, 1.0f, 10.0f, false},
        {"setter completes itself at every write", 3, 1, 1, 1, 1.0f, 10.0f, false},
        {"getter kills itself", 4, 0, 0, 1, 0.0f, 10.0f, false},
        {"getter completes itself", 4, 1, 1, 1, 1.0f, 10.0f, false},
        {"getter kills all and starts one", 4, 5, 0, 0, 0.0f, -1.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DOTween::KillAll();
        float a = 0.0f, b = 0.0f, cValue = 0.0f;
        int aDone = 0, bDone = 0, aSteps = 0, aWrites = 0, bAfterKill = 0, aAfterEnd = 0;
        bool acted = false, bKilled = false, aEnded = false;
        managed::Ref<Tween> ta, tb, tc;
        auto act = [&] {
            if (acted && c.where != 3)
                return;
            acted = true;
            switch (c.what)
            {
            case 0: ta->Kill(false); aEnded = true; break;
            case 1: ta->Kill(true); aEnded = true; break;
            case 2: tb->Kill(false); bKilled = true; break;
            case 3: tb->Kill(true); break;
            case 4: DOTween::KillAll(); bKilled = aEnded = true; break;
            default:
                DOTween::KillAll();
                bKilled = aEnded = true;
                tc = DOTween::To([&] { return cValue; }, [&](float v) { cValue = v; }, 2.0f, 0.05f);
                break;
            }
        };
        ta = DOTween::To([&] {
                             if (c.where == 4)
                                 act();
                             return a;
                         },
                         [&](float v) {
                             a = v;
                             ++aWrites;
                             aAfterEnd += aEnded ? 1 : 0;
                             if ((aWrites == 3 && c.where == 2) || (aWrites >= 3 && c.where == 3))
                                 act();
                         },
                         1.0f, 1.0f);
        ta->SetEase(Ease::Linear)
            ->OnUpdate([&] {
                if (++aSteps == 3 && c.where == 0)
                    act();
            })
            ->OnComplete([&] {
                ++aDone;
                aEnded = true;
                if (c.where == 1)
                    act();
            });
        tb = DOTween::To([&] { return b; },
                         [&](float v) {
                             b = v;
                             bAfterKill += bKilled ? 1 : 0;
                         },
                         10.0f, 2.0f);
        tb->SetEase(Ease::Linear)->OnComplete([&] { ++bDone; });
        for (int frame = 0; frame < 10 && (aSteps < 3 || c.where != 0); ++frame)
            DOTween::Tick(0.1f, 0.1f);
        if (c.where == 1)
            for (int frame = 0; frame < 8; ++frame)
                DOTween::Tick(0.1f, 0.1f);
        for (int frame = 0; frame < 25; ++frame)
            DOTween::Tick(0.1f, 0.1f);
        EXPECT_TRUE(acted);
        EXPECT_EQ(c.aDone, aDone);
        EXPECT_EQ(c.bDone, bDone);
        EXPECT_NEAR(c.aLast, a, 1e-4f);
        if (c.bLast < 0.0f)
            EXPECT_LT(b, 10.0f);
        else
            EXPECT_FLOAT_EQ(c.bLast, b);
        EXPECT_EQ(0, bAfterKill) << "a killed tween was stepped";
        EXPECT_EQ(0, aAfterEnd) << "written after it ended";
        EXPECT_EQ(c.cRan, cValue == 2.0f);
        EXPECT_FALSE(ta->IsActive());
        EXPECT_FALSE(tb->IsActive());
        EXPECT_EQ(0, DOTween::ActiveCount());
    }
}

// A tween's callbacks that hold the tween itself (a script's closure naming its own tween, a
// completion that reads its tween): once the tween has ended however it ends and the kit has
// stepped past it, its callbacks, getter and setter are let go, and with them what they hold.
TEST_F(TweenWalkTest, AnEndedTweenLetsGoOfCallbacksThatHoldIt)
{
    struct Case
    {
        const char* name;
        int holder; // 0 = update, 1 = completion, 2 = setter, 3 = getter
        int ending; // 0 = by time, 1 = Kill, 2 = Kill(true), 3 = KillAll, 4 = its setter raises
    } cases[] = {
        {"completion, by time", 1, 0}, {"update, by time", 0, 0},     {"setter, by time", 2, 0},
        {"getter, killed", 3, 1},      {"update, killed", 0, 1},      {"completion, completed", 1, 2},
        {"setter, kill all", 2, 3},    {"update, its setter raised", 0, 4},
    };
    int failedRows = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> watch = token;
        float value = 0.0f;
        int writes = 0;
        Tween* raw = nullptr;
        {
            auto self = std::make_shared<managed::Ref<Tween>>();
            auto held = token;
            std::function<void()> callback = [self, held] { (void)self->Get(); };
            managed::Ref<Tween> t = DOTween::To(
                [&value, self, held, c] {
                    (void)self;
                    (void)held;
                    return c.holder == 3 ? value : value;
                },
                [&value, &writes, self, held, c](float v) {
                    value = v;
                    if (c.ending == 4 && ++writes == 2)
                        throw std::runtime_error("target gone");
                },
                1.0f, 0.5f);
            *self = t;
            raw = t.Get();
            if (c.holder == 0)
                t->OnUpdate(callback);
            if (c.holder == 1)
                t->OnComplete(callback);
            token.reset();
        }
        DOTween::Tick(0.1f, 0.1f);
        if (c.ending == 1)
            raw->Kill(false);
        if (c.ending == 2)
            raw->Kill(true);
        if (c.ending == 3)
            DOTween::KillAll();
        for (int i = 0; i < 10; ++i)
            DOTween::Tick(0.1f, 0.1f);
        const bool released = watch.expired();
        EXPECT_TRUE(released) << "the tween and what its callbacks hold stay after it ended";
        failedRows += released ? 0 : 1;
        DOTween::KillAll();
    }
    EXPECT_EQ(0, failedRows);
}

// The script form: the callbacks are managed delegates over an object that keeps the tween.
TEST_F(TweenWalkTest, AnEndedTweenLetsGoOfScriptDelegatesWhoseTargetKeepsIt)
{
    struct Case
    {
        const char* name;
        bool onUpdate;
        int ending; // 0 = by time, 1 = Kill, 2 = Kill(true), 3 = KillAll
        // Set once the tween has ended and the kit has let go (a script chaining a callback on a
        // tween it kept): never kept, since it could never run.
        bool setAfterEnd = false;
    } cases[] = {{"completion, by time", false, 0},
                 {"update, killed", true, 1},
                 {"completion, completed", false, 2},
                 {"completion set after it ended by time", false, 0, true},
                 {"update set after it was killed", true, 1, true},
                 {"completion set after it was completed", false, 2, true},
                 {"completion set after kill all", false, 3, true}};
    int failedRows = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Holder::Gone() = 0;
        float value = 0.0f;
        {
            HolderClass();
            managed::Ref<Holder> holder(managed::New<Holder>());
            managed::Ref<managed::Delegate> call =
                managed::Delegate::Create(managed::Ref<managed::Object>(holder.Get()),
                                          managed::FindMethod(HolderClass(), "Call", 0));
            holder->tween = DOTween::To([&value] { return value; }, [&value](float v) { value = v; }, 1.0f, 0.3f);
            const auto set = [&] {
                if (c.onUpdate)
                    holder->tween->OnUpdateDelegate(call.Get());
                else
                    holder->tween->OnCompleteDelegate(call.Get());
            };
            if (!c.setAfterEnd)
                set();
            DOTween::Tick(0.1f, 0.1f);
            if (c.ending == 1)
                holder->tween->Kill(false);
            if (c.ending == 2)
                holder->tween->Kill(true);
            if (c.ending == 3)
                DOTween::KillAll();
            if (c.setAfterEnd)
            {
                for (int i = 0; i < 5; ++i)
                    DOTween::Tick(0.1f, 0.1f);
                set();
                EXPECT_EQ(0, holder->calls) << "a callback set after the end ran";
            }
        }
        for (int i = 0; i < 5; ++i)
            DOTween::Tick(0.1f, 0.1f);
        EXPECT_EQ(1.0f, c.ending == 1 || c.ending == 3 ? 1.0f : value);
        EXPECT_EQ(1, Holder::Gone()) << "the script's object and its tween stay after the tween ended";
        failedRows += Holder::Gone() == 1 ? 0 : 1;
    }
    EXPECT_EQ(0, failedRows);
}

// Thousands of script tweens at once, each with a completion that holds its tween: all run to
// their ends, and what they took is given back to the resident set once they have ended.
TEST_F(TweenWalkTest, ThousandsOfTweensAtOnceEndAndGiveTheirMemoryBack)
{
    constexpr int kTweens = 200000;
    const long before = ResidentKb();
    std::vector<float> values(kTweens, 0.0f);
    int completions = 0;
    long during = 0;
    {
        for (int i = 0; i < kTweens; ++i)
        {
            auto self = std::make_shared<managed::Ref<Tween>>();
            managed::Ref<Tween> t = DOTween::To([&values, i] { return values[size_t(i)]; },
                                                [&values, i](float v) { values[size_t(i)] = v; }, 1.0f,
                                                0.1f + 0.001f * float(i % 100));
            // A payload a script's closure would hold (its upvalues).
            auto payload = std::make_shared<std::vector<char>>(256, 'x');
            t->OnComplete([self, payload, &completions] {
                ++completions;
                (void)self->Get();
            });
            *self = t;
        }
        during = ResidentKb();
        EXPECT_EQ(kTweens, DOTween::ActiveCount());
        for (int frame = 0; frame < 20; ++frame)
            DOTween::Tick(0.02f, 0.02f);
    }
    EXPECT_EQ(kTweens, completions);
    EXPECT_EQ(0, DOTween::ActiveCount());
    int wrong = 0;
    for (float v : values)
        wrong += v == 1.0f ? 0 : 1;
    EXPECT_EQ(0, wrong);
    values.clear();
    values.shrink_to_fit();
    managed::DrainMainThreadReleaseQueue();
    // The heap trimmed as the engine's memory release trims it: what is free goes back.
    malloc_trim(0);
    const long after = ResidentKb();
    std::printf("resident: before %ld kB, with %d tweens %ld kB, after they ended %ld kB\n", before, kTweens, during,
                after);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The checker holds freed blocks and their shadow: the release is held there by the weak
    // watches of AnEndedTweenLetsGoOfCallbacksThatHoldIt.
    return;
#endif
    // Taken: some 140 MB; what may stay is the allocator's spare between blocks still in use.
    EXPECT_GT(during - before, 40000);
    EXPECT_LT(after - before, (during - before) / 4) << "the ended tweens were not given back";
}

// Long tweens (a countdown shown over minutes or hours) at the frame rates a game runs: the tween
// ends on the frame its steps reach the duration, and its value half way is the model's, with the
// steps added up exactly (a float sum of 1/60 s steps loses or gains a share of a step each frame
// once it is past a few hundred seconds).
TEST_F(TweenWalkTest, LongTweensEndOnTheFrameTheirStepsReachTheDuration)
{
    struct Case
    {
        float duration, dt;
    } cases[] = {{60.0f, 1.0f / 60.0f},   {600.0f, 1.0f / 60.0f},    {3600.0f, 1.0f / 60.0f},
                 {3600.0f, 1.0f / 30.0f}, {3600.0f, 1.0f / 120.0f}, {36000.0f, 1.0f / 60.0f}};
    int failedRows = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.duration << " s at " << 1.0f / c.dt << " Hz");
        float value = 0.0f;
        managed::Ref<Tween> t = DOTween::To([&] { return value; }, [&](float v) { value = v; }, 1.0f, c.duration);
        t->SetEase(Ease::Linear);
        const long frames = long(std::ceil(double(c.duration) / double(c.dt) - 1e-9));
        long frame = 0;
        bool halfOk = true;
        while (t->IsActive() && frame < 2 * frames)
        {
            DOTween::Tick(c.dt, c.dt);
            ++frame;
            if (frame == frames / 2)
            {
                const double expect = double(frame) * double(c.dt) / double(c.duration);
                halfOk = std::fabs(value - expect) <= 1e-5;
                EXPECT_TRUE(halfOk) << "half way: " << value << " against " << expect;
            }
        }
        const bool endOk = std::labs(frame - frames) <= 1;
        EXPECT_TRUE(endOk) << "ended after " << frame << " frames against " << frames;
        EXPECT_EQ(1.0f, value);
        failedRows += endOk && halfOk ? 0 : 1;
    }
    EXPECT_EQ(0, failedRows);
}

// Float tweens between two finite ends whose difference, or an ease's overshoot past an end,
// leaves float's range (a script's sentinel of the largest float, say): every value written is
// finite, follows the eased point computed in double and held inside float, and ends exactly.
TEST_F(TweenWalkTest, FloatTweensBetweenFiniteEndsWriteOnlyFiniteValuesOverTheWholeRange)
{
    const float big = std::numeric_limits<float>::max();
    struct Case
    {
        const char* name;
        float from, to;
        Ease ease;
    } cases[] = {
        {"-3e38 to 3e38, linear", -3.0e38f, 3.0e38f, Ease::Linear},
        {"largest negative to largest, in-out quadratic", -big, big, Ease::InOutQuad},
        {"largest to largest negative, out-elastic (overshoots)", big, -big, Ease::OutElastic},
        {"0 to 3.3e38, out-back (overshoots past the largest)", 0.0f, 3.3e38f, Ease::OutBack},
        {"-3.3e38 to 0, in-back (dips past the largest negative)", -3.3e38f, 0.0f, Ease::InBack},
        {"-1 to 1, in-out back (small: the float sum itself)", -1.0f, 1.0f, Ease::InOutBack},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        float value = c.from;
        std::vector<float> written;
        managed::Ref<Tween> t =
            DOTween::To([&] { return value; }, [&](float v) { value = v; written.push_back(v); }, c.to, 1.0f);
        t->SetEase(c.ease);
        const int frames = 60;
        for (int i = 1; i <= frames; ++i)
            DOTween::Tick(1.0f / 60.0f, 1.0f / 60.0f);
        ASSERT_EQ(size_t(frames), written.size());
        int off = 0;
        double elapsed = 0;
        for (int i = 0; i < frames; ++i)
        {
            elapsed += double(1.0f / 60.0f);
            const double eased = DG::Tweening::EaseValue(c.ease, float(elapsed / 1.0));
            double model = i + 1 == frames ? double(c.to) : double(c.from) + (double(c.to) - double(c.from)) * eased;
            model = std::max(-double(big), std::min(double(big), model));
            const double span = std::abs(double(c.to) - double(c.from));
            const bool near = std::isfinite(written[size_t(i)]) &&
                              std::abs(double(written[size_t(i)]) - model) <= span * 1e-6;
            off += near ? 0 : 1;
            if (!near)
                ADD_FAILURE() << "frame " << i + 1 << ": " << written[size_t(i)] << " against " << model;
        }
        EXPECT_EQ(0, off);
        EXPECT_EQ(c.to, value);
        DOTween::KillAll();
    }
}

// Kill(true) outside a step whose getter or setter raises (the target destroyed before the
// tween is completed from a scene change): the error reaches the caller and the tween is killed
// there, as a step kills one that raises; nothing is written after, and no start of 0 is
// stepped from.
TEST_F(TweenWalkTest, ACompletingKillThatRaisesLeavesTheTweenKilled)
{
    enum Raises
    {
        kGetter,
        kSetter
    };
    struct Case
    {
        const char* name;
        bool isInt;
        Raises where;
        bool managedError;
    } cases[] = {
        {"float, getter raises", false, kGetter, false},
        {"float, getter raises a script error", false, kGetter, true},
        {"float, setter raises", false, kSetter, false},
        {"int, getter raises", true, kGetter, false},
        {"int, setter raises a script error", true, kSetter, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int getterCalls = 0, setterCalls = 0, completions = 0;
        double value = 50;
        bool raise = true;
        const auto fail = [&] {
            if (c.managedError)
                managed::RaiseException("System", "NullReferenceException", "target destroyed");
            throw std::runtime_error("target destroyed");
        };
        const auto get = [&]() -> double {
            ++getterCalls;
            if (raise && c.where == kGetter)
                fail();
            return value;
        };
        const auto set = [&](double v) {
            ++setterCalls;
            if (raise && c.where == kSetter)
                fail();
            value = v;
        };
        managed::Ref<Tween> t =
            c.isInt ? DOTween::To([&] { return int32_t(get()); }, [&](int32_t v) { set(v); }, 100, 1.0f)
                    : DOTween::To([&] { return float(get()); }, [&](float v) { set(v); }, 100.0f, 1.0f);
        t->SetEase(Ease::Linear)->OnComplete([&] { ++completions; });
        bool reached = false;
        try
        {
            t->Kill(true);
        }
        catch (...)
        {
            reached = true;
        }
        EXPECT_TRUE(reached) << "the error reaches the caller";
        EXPECT_FALSE(t->IsActive());
        EXPECT_FALSE(t->IsComplete());
        raise = false;
        const int writes = setterCalls;
        DOTween::Tick(0.5f, 0.5f);
        DOTween::Tick(0.5f, 0.5f);
        EXPECT_EQ(writes, setterCalls) << "written after its kill";
        EXPECT_EQ(50.0, value);
        EXPECT_EQ(0, completions);
        EXPECT_EQ(0, DOTween::ActiveCount());
        DOTween::KillAll();
    }
}
