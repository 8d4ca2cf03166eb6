#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/object/GameManager.h"
#include "engine/player/input/TimeManager.h"
#include "framework/animation/EffectControl.h"
#include "tests/framework/support/FoundationTestSupport.h"

namespace effectcontroltests
{
using VelmoraRuntime::Action;
using VelmoraRuntime::EffectControl;
using VelmoraRuntime::EffectControlCalls;
using VelmoraRuntime::EffectState;

// One particle system, one animator and two animations (the second without a clip), each a
// plain managed object; every call is written down as text.
struct FakeEffectWorld
{
    std::vector<managed::Ref<QuarnEngine::Object>> parts[3];
    std::string log;
    float dt = 0.125f; // exact in binary: the clock lands on whole seconds
    static FakeEffectWorld*& Current()
    {
        static FakeEffectWorld* w = nullptr;
        return w;
    }
    const char* Name(QuarnEngine::Object* o) const
    {
        if (!parts[0].empty() && o == parts[0][0].Get())
            return "ps";
        if (!parts[1].empty() && o == parts[1][0].Get())
            return "an";
        if (!parts[2].empty() && o == parts[2][0].Get())
            return "clip";
        return "noclip";
    }
    static void Note(const std::string& text) { Current()->log += text + ";"; }
    static std::string F(float v) { return std::to_string(int(v * 100.0f + 0.5f)); }
};

const EffectControlCalls kFakeCalls = {
    [](QuarnEngine::Object*, int32_t kind, std::vector<managed::Ref<QuarnEngine::Object>>& out) {
        FakeEffectWorld::Note("collect" + std::to_string(kind));
        for (auto& o : FakeEffectWorld::Current()->parts[kind])
            out.push_back(o);
    },
    [] { return FakeEffectWorld::Current()->dt; },
    [](QuarnEngine::Object* o) { FakeEffectWorld::Note(std::string("play ") + FakeEffectWorld::Current()->Name(o)); },
    [](QuarnEngine::Object* o) { FakeEffectWorld::Note(std::string("pause ") + FakeEffectWorld::Current()->Name(o)); },
    [](QuarnEngine::Object* o) { FakeEffectWorld::Note(std::string("stopemit ") + FakeEffectWorld::Current()->Name(o)); },
    [](QuarnEngine::Object* o, float s) {
        FakeEffectWorld::Note(std::string("speed ") + FakeEffectWorld::Current()->Name(o) + "=" + FakeEffectWorld::F(s));
    },
    [](QuarnEngine::Object* o, bool on) {
        FakeEffectWorld::Note(std::string(on ? "enable " : "disable ") + FakeEffectWorld::Current()->Name(o));
    },
    [](QuarnEngine::Object* o, float s) {
        FakeEffectWorld::Note(std::string("speed ") + FakeEffectWorld::Current()->Name(o) + "=" + FakeEffectWorld::F(s));
    },
    [](QuarnEngine::Object* o) { return std::string(FakeEffectWorld::Current()->Name(o)) == "clip"; },
    [](QuarnEngine::Object* o) { return std::string(FakeEffectWorld::Current()->Name(o)) == "clip"; },
    [](QuarnEngine::Object* o, float s) {
        FakeEffectWorld::Note(std::string("speed ") + FakeEffectWorld::Current()->Name(o) + "=" + FakeEffectWorld::F(s));
    },
    [](QuarnEngine::Object* o) { FakeEffectWorld::Note(std::string("stop ") + FakeEffectWorld::Current()->Name(o)); },
    [](QuarnEngine::Object* o) { FakeEffectWorld::Note(std::string("playdefault ") + FakeEffectWorld::Current()->Name(o)); },
};

class EffectControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fwtest::Start();
        VelmoraRuntime::RegisterEffectControlClass();
        FakeEffectWorld::Current() = &world;
        for (int k = 0; k < 3; ++k)
            world.parts[k].push_back(managed::Ref<QuarnEngine::Object>(managed::New<QuarnEngine::Object>().Get()));
        world.parts[2].push_back(managed::Ref<QuarnEngine::Object>(managed::New<QuarnEngine::Object>().Get()));
        VelmoraRuntime::SetEffectControlCalls(&kFakeCalls);
        effect = managed::New<EffectControl>();
        effect->delay = 1.0f;
        effect->duration = 5.0f;
        effect->fadeOut = 1.0f;
        effect->Awake();
        world.log.clear();
    }
    void TearDown() override
    {
        VelmoraRuntime::SetEffectControlCalls(nullptr);
        FakeEffectWorld::Current() = nullptr;
    }
    // Frames of dt until the predicate holds; answers the effect time then (-1: never in n).
    template <typename P> float RunUntil(P done, int n = 200)
    {
        for (int i = 0; i < n; ++i)
        {
            effect->Update();
            if (done())
                return effect->Elapsed();
        }
        return -1.0f;
    }
    FakeEffectWorld world;
    managed::Ref<EffectControl> effect;
};

TEST_F(EffectControlTest, DelayDurationAndFadeOutCountFromTheReset)
{
    int stops = 0, finishes = 0;
    effect->AddStopHandler([&] { ++stops; });
    effect->AddFinishHandler([&] { ++finishes; });
    effect->Reset();
    effect->Play();
    EXPECT_NEAR(RunUntil([&] { return effect->State() == EffectState::Playing; }), 1.0f, 1e-6f);
    // Started: particles play, the animator restarts, the automatic animation is re-enabled and
    // the other one stopped and played (collection of the lazy kinds applies the speed first).
    EXPECT_EQ(world.log, "play ps;collect1;speed an=100;disable an;enable an;collect2;speed clip=100;disable clip;"
                         "enable clip;stop noclip;playdefault noclip;");
    EXPECT_NEAR(RunUntil([&] { return effect->State() == EffectState::FadingOut; }), 5.0f, 1e-6f);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(finishes, 0);
    EXPECT_NEAR(RunUntil([&] { return effect->IsIdle(); }), 6.0f, 1e-6f);
    EXPECT_EQ(finishes, 1);
    // Lists were emptied: a replay carries no callbacks of this play.
    EXPECT_EQ(effect->StopHandlerCount() + effect->FinishHandlerCount(), 0);
    effect->Reset();
    effect->Play();
    RunUntil([&] { return effect->IsIdle(); });
    EXPECT_EQ(stops + finishes, 2);
}

TEST_F(EffectControlTest, SpeedScalesTheClockAndZeroFreezesIt)
{
    effect->SetSpeed(2.0f);
    // A lazy collection applies the stored speed, then the setter applies it again.
    EXPECT_EQ(world.log, "speed ps=200;collect1;speed an=200;speed an=200;collect2;speed clip=200;speed clip=200;");
    effect->Reset();
    effect->Play();
    int frames = 0;
    while (effect->State() != EffectState::Playing && frames < 100)
    {
        effect->Update();
        ++frames;
    }
    EXPECT_EQ(frames, 4); // 0.5 s of frame time for 1 s of effect time
    effect->SetSpeed(0.0f);
    effect->Reset();
    effect->Play();
    EXPECT_LT(RunUntil([&] { return effect->State() == EffectState::Playing; }, 50), 0.0f);
}

TEST_F(EffectControlTest, PlayWhilePlayingStopsFirstAndAFinishedEffectReplaysAtOnce)
{
    int stops = 0, finishes = 0;
    effect->Reset();
    effect->Play();
    RunUntil([&] { return effect->State() == EffectState::Playing; });
    effect->AddStopHandler([&] { ++stops; });
    effect->Play();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(effect->State(), EffectState::Delaying);
    effect->Update(); // elapsed is past the delay: restarts on the next update
    EXPECT_EQ(effect->State(), EffectState::Playing);
    RunUntil([&] { return effect->IsIdle(); });
    // Without a Reset the clock is past duration + fade-out: start, stop and finish in one update.
    effect->AddStopHandler([&] { ++stops; });
    effect->AddFinishHandler([&] { ++finishes; });
    effect->Play();
    world.log.clear();
    effect->Update();
    EXPECT_TRUE(effect->IsIdle());
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(finishes, 1);
    EXPECT_NE(world.log.find("play ps;"), std::string::npos);
    EXPECT_NE(world.log.find("stopemit ps;"), std::string::npos);
}

TEST_F(EffectControlTest, PauseResumeAndStopOnlyInTheirStates)
{
    int stops = 0;
    effect->AddStopHandler([&] { ++stops; });
    effect->Stop(); // idle: nothing, listeners kept
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(world.log, "");
    effect->Reset();
    effect->Play();
    effect->Pause(); // delaying: nothing
    effect->Resume();
    EXPECT_EQ(effect->State(), EffectState::Delaying);
    RunUntil([&] { return effect->State() == EffectState::Playing; });
    world.log.clear();
    effect->Pause();
    EXPECT_TRUE(effect->IsPaused());
    EXPECT_EQ(world.log, "pause ps;speed an=0;speed clip=0;"); // the clipless animation is skipped
    const float frozen = effect->Elapsed();
    effect->Update();
    EXPECT_EQ(effect->Elapsed(), frozen);
    world.log.clear();
    effect->Resume();
    EXPECT_EQ(world.log, "play ps;speed an=100;speed clip=100;");
    world.log.clear();
    effect->Stop();
    EXPECT_EQ(world.log, "stopemit ps;disable an;disable clip;stop noclip;");
    EXPECT_EQ(stops, 1);
}

TEST_F(EffectControlTest, LoopingFinishesOnlyAfterStopAndResetDuringFadeKeepsListeners)
{
    effect->looping = true;
    int finishes = 0;
    effect->AddFinishHandler([&] { ++finishes; });
    effect->Reset();
    effect->Play();
    for (int i = 0; i < 100; ++i)
        effect->Update();
    EXPECT_EQ(effect->State(), EffectState::Playing);
    effect->Stop();
    effect->Update();
    EXPECT_EQ(finishes, 1);
    // Reset in the fade: no finish for that play, the listener waits for the next.
    effect->looping = false;
    effect->AddFinishHandler([&] { ++finishes; });
    effect->Reset();
    effect->Play();
    RunUntil([&] { return effect->State() == EffectState::FadingOut; });
    effect->Reset();
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(effect->FinishHandlerCount(), 1);
    effect->Play();
    RunUntil([&] { return effect->IsIdle(); });
    EXPECT_EQ(finishes, 2);
}

TEST_F(EffectControlTest, RemovingAHandlerByIdAndAnUnknownIdChangesNothing)
{
    int a = 0, b = 0;
    EffectControl::HandlerId ida = effect->AddStopHandler([&] { ++a; });
    effect->AddStopHandler([&] { ++b; });
    effect->RemoveStopHandler(9999);
    effect->RemoveStopHandler(ida);
    effect->Reset();
    effect->Play();
    effect->Stop();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}
TEST_F(EffectControlTest, AHandlerThatLetsGoOfTheLastReferenceEndsTheEffectInTheCall)
{
    // A pooled effect's handler may release the last reference to it (its game object goes):
    // the call that ran the handler touches the effect no more. The handler lets go of it
    // itself, or its own capture is the last reference and goes when the run ends.
    enum Trigger
    {
        kFrames,
        kStop,
        kPlay
    };
    struct Case
    {
        const char* name;
        bool finish;
        bool heldByCapture;
        Trigger trigger;
    };
    const Case cases[] = {
        {"stop handler, the duration ends in a frame", false, false, kFrames},
        {"stop handler held by its capture, the duration ends in a frame", false, true, kFrames},
        {"stop handler, Stop", false, false, kStop},
        {"stop handler, Play while playing", false, false, kPlay},
        {"stop handler held by its capture, Play while playing", false, true, kPlay},
        {"finish handler, the fade ends in a frame", true, false, kFrames},
        {"finish handler held by its capture, after Stop", true, true, kStop},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        effect = managed::New<EffectControl>();
        effect->delay = 1.0f;
        effect->duration = 5.0f;
        effect->fadeOut = c.trigger == kFrames ? 0.0f : 1.0f;
        effect->Awake();
        effect->Reset();
        effect->Play();
        ASSERT_GE(RunUntil([&] { return effect->State() == EffectState::Playing; }), 0.0f);
        EffectControl* raw = effect.Get();
        int ran = 0;
        Action handler;
        if (c.heldByCapture)
            handler = Action([&ran, keep = effect] { ++ran; });
        else
            handler = Action([&] {
                ++ran;
                effect = nullptr;
            });
        // The test's own reference goes now when the capture holds one.
        if (c.heldByCapture)
            effect = nullptr;
        if (c.finish)
            raw->AddFinishHandler(std::move(handler));
        else
            raw->AddStopHandler(std::move(handler));
        handler = Action();
        if (c.trigger == kStop)
            raw->Stop();
        else if (c.trigger == kPlay)
            raw->Play();
        for (int i = 0; i < 400 && ran == 0; ++i)
            raw->Update();
        EXPECT_EQ(ran, 1);
        EXPECT_FALSE(effect);
    }
}

// The engine's table has no frame-time call: the clock reads the time manager in slot 7, so it
// follows that manager's frame steps, time scale and pause handling, frame by frame.
double g_Now = 100.0;
double FakeClock() { return g_Now; }
struct TimeManagerInSlot
{
    TimeManager manager{kMemDefault, &FakeClock};
    TimeManagerInSlot()
    {
        manager.Reset();
        manager.ResetTime(true);
        SetManagerPtr(kTimeManagerSlot, &manager);
    }
    ~TimeManagerInSlot() { SetManagerPtr(kTimeManagerSlot, nullptr); }
    void Step(double seconds)
    {
        g_Now += seconds;
        manager.Update();
    }
};

TEST_F(EffectControlTest, WithoutAFrameTimeCallTheClockIsTheTimeManagersFrameStep)
{
    EffectControlCalls engineClock = kFakeCalls;
    engineClock.deltaTime = nullptr;
    VelmoraRuntime::SetEffectControlCalls(&engineClock);
    effect->SetSpeed(2.0f);
    effect->Reset();
    effect->Play();
    effect->Update();
    EXPECT_EQ(effect->Elapsed(), 0.0f) << "no time manager: no frame time";

    TimeManagerInSlot time;
    time.Step(0.0); // the reset's hold frame keeps its playing step
    effect->Update();
    EXPECT_FLOAT_EQ(effect->Elapsed(), 2.0f * 0.02f);
    time.Step(0.5); // the first frame after a reset advances by the fixed constant
    effect->Update();
    EXPECT_FLOAT_EQ(effect->Elapsed(), 4.0f * 0.02f);
    effect->Reset();
    effect->Play();
    // Measured frames of 1/8 s: a quarter second of effect time each at speed 2.
    float expected = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        time.Step(0.125);
        effect->Update();
        expected += time.manager.GetDeltaTime() * 2.0f;
    }
    EXPECT_FLOAT_EQ(time.manager.GetDeltaTime(), 0.125f);
    EXPECT_EQ(effect->Elapsed(), expected);
    EXPECT_EQ(effect->State(), EffectState::Playing);

    // Time scale 0 freezes the clock from the next frame on; 0.5 halves the step.
    time.manager.SetTimeScale(0.0f);
    for (int i = 0; i < 3; ++i)
    {
        time.Step(0.125);
        effect->Update();
    }
    EXPECT_EQ(effect->Elapsed(), expected);
    time.manager.SetTimeScale(0.5f);
    time.Step(0.125);
    effect->Update();
    EXPECT_FLOAT_EQ(effect->Elapsed(), expected + 0.125f);
    expected = effect->Elapsed();

    // After an application pause the first frame advances by the fixed constant times the scale.
    time.manager.NotifyPauseChanged(true);
    time.Step(30.0);
    effect->Update();
    EXPECT_FLOAT_EQ(effect->Elapsed(), expected + 0.5f * 0.02f * 2.0f);
    expected = effect->Elapsed();

    // The effect's own pause holds its clock while frames go on; resume goes on from there.
    effect->Pause();
    time.Step(0.125);
    effect->Update();
    EXPECT_EQ(effect->Elapsed(), expected);
    effect->Resume();
    time.Step(0.125);
    effect->Update();
    EXPECT_FLOAT_EQ(effect->Elapsed(), expected + 0.125f);
}
} // namespace effectcontroltests
