#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/legacy/AnimationEventDelivery.h"
#include "engine/animation/legacy/AnimationState.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/module/ModuleTestSupport.h"

namespace AnimationStateTests
{
using cliptest::DestroyClip;
using cliptest::LogCapture;
using cliptest::NewClip;

// What the delivery slot saw, and what a handler does on a given event.
struct Delivery
{
    std::string name;
    float time;
    AnimationState* sender;
    const void* stateInfo;
};
std::vector<Delivery> gDelivered;
// Called after recording; may change the state or clip.
void (*gHandler)(AnimationEvent& e) = nullptr;

bool RecordEvent(AnimationEvent& e, Object*, AnimationState* sender, const void* stateInfo, const void*)
{
    gDelivered.push_back({e.functionName.c_str(), e.time, sender, stateInfo});
    if (gHandler != nullptr)
        gHandler(e);
    return true;
}

std::vector<std::string> Names()
{
    std::vector<std::string> out;
    for (const Delivery& d : gDelivered)
        out.push_back(d.name);
    return out;
}

class StateFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clip = NewClip("Walk");
        ASSERT_NE(clip, nullptr);
        clip->SetLegacy(true);
        FloatCurve c;
        c.curve.AddKey(KeyframeT<float>(0.0f, 0.0f));
        c.curve.AddKey(KeyframeT<float>(1.0f, 1.0f));
        clip->GetFloatCurves().push_back(c);
        clip->ClipWasModified(false);
        gDelivered.clear();
        gHandler = nullptr;
        SetFireAnimationEventFunction(&RecordEvent);
    }
    void TearDown() override
    {
        SetFireAnimationEventFunction(nullptr);
        gHandler = nullptr;
        state.reset();
        if (clip != nullptr)
            DestroyClip(clip);
    }
    void SetEvents(std::initializer_list<std::pair<float, const char*>> events)
    {
        std::vector<AnimationEvent> list;
        for (const auto& p : events)
        {
            AnimationEvent e;
            e.time = p.first;
            e.functionName = p.second;
            list.push_back(e);
        }
        clip->SetEvents(list.data(), list.size());
    }
    AnimationState& MakeState(int32_t mode)
    {
        state.reset(new AnimationState());
        state->Init("Walk", clip, mode, false, 0.0);
        state->SetEnabled(true);
        state->SetLastUpdateTime(0.0);
        return *state;
    }
    AnimationClip* clip = nullptr;
    std::unique_ptr<AnimationState> state;
};

TEST(LegacyWrapTime, ModesInsideAndOutsideTheRange)
{
    struct Case
    {
        int32_t mode;
        float t;
        float expected;
    } cases[] = {
        {0, 1.5f, 1.5f},  {0, -0.5f, -0.5f}, {0, 0.5f, 0.5f},   {1, 1.5f, 1.0f},  {1, -0.5f, 0.0f},
        {1, 1.0f, 1.0f},  {8, 3.0f, 1.0f},   {8, -2.0f, 0.0f},  {2, 1.25f, 0.25f}, {2, -0.25f, 0.75f},
        {2, 1.0f, 0.0f},  {2, 3.5f, 0.5f},   {4, 1.25f, 0.75f}, {4, 2.25f, 0.25f}, {4, -0.25f, 0.25f},
        {4, 1.0f, 1.0f},  {3, 1.5f, 1.5f},   {2, 0.5f, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(WrapTime(0.0f, 1.0f, c.mode, c.t), c.expected, 1e-5f) << "mode " << c.mode << " t " << c.t;
    // A range that does not start at 0.
    EXPECT_NEAR(WrapTime(1.0f, 3.0f, 2, 3.5f), 1.5f, 1e-5f);
    // A clip whose keys share one time has no length to loop or ping-pong over: it holds there
    // (a division by the length gave NaN).
    for (int32_t mode : {int32_t(kLegacyWrapLoop), int32_t(kLegacyWrapPingPong)})
        for (float t : {-1.0f, 2.0f, 5.0f})
            EXPECT_EQ(WrapTime(2.0f, 2.0f, mode, t), 2.0f) << "mode " << mode << " t " << t;
    EXPECT_NEAR(WrapTime(1.0f, 3.0f, 4, 3.5f), 2.5f, 1e-5f);
}

TEST_F(StateFixture, InitTakesTheClipRangeAndJoinsItsRing)
{
    SetEvents({{0.5f, "Mid"}});
    AnimationState& s = MakeState(kLegacyWrapOnce);
    EXPECT_EQ(s.GetClipStart(), 0.0f);
    EXPECT_EQ(s.GetClipStop(), 1.0f);
    EXPECT_EQ(s.GetStopTime(), 1.0f);
    EXPECT_TRUE(s.HasFlag(AnimationState::kFireEvents));
    EXPECT_EQ(s.GetEventCursor(), AnimationState::kCursorSearch);
    EXPECT_EQ(s.GetDirtyMask(), 3);
    EXPECT_EQ(clip->GetLegacyStates().size(), 1u);
    s.SetSpeed(-1.0f);
    EXPECT_EQ(s.GetStopTime(), 0.0f);
    s.SetWrapMode(kLegacyWrapLoop);
    EXPECT_EQ(s.GetStopTime(), -std::numeric_limits<float>::infinity());
    state.reset();
    EXPECT_TRUE(clip->GetLegacyStates().empty());
}

TEST_F(StateFixture, FadeSpeeds)
{
    AnimationState& s = MakeState(kLegacyWrapLoop);
    struct Case
    {
        float weight, target, length, speed;
    } cases[] = {
        {0.0f, 1.0f, 0.001f, 100000.0f}, // at most 0.001 s: one step
        {0.0f, 1.0f, 0.0f, 100000.0f},
        {0.5f, 0.5f, 2.0f, 100000.0f}, // to the current weight
        {0.0f, 1.0f, 0.5f, 2.0f},
        {1.0f, 0.0f, 0.25f, -4.0f},
    };
    for (const Case& c : cases)
    {
        s.SetFlag(AnimationState::kFading, false);
        s.SetWeight(c.weight);
        s.BeginFade(c.target, c.length, false);
        EXPECT_FLOAT_EQ(s.GetFadeSpeed(), c.speed) << c.length;
        EXPECT_TRUE(s.HasFlag(AnimationState::kFading));
    }
    // A fade to the same target never slows down.
    s.SetFlag(AnimationState::kFading, false);
    s.SetWeight(0.0f);
    s.BeginFade(1.0f, 0.1f, false);
    s.BeginFade(1.0f, 1.0f, false);
    EXPECT_FLOAT_EQ(s.GetFadeSpeed(), 10.0f);
    // One step of 0.05 s: half way; "set_weight" during the fade is overwritten by the next step.
    EXPECT_FALSE(s.UpdateFade(false, 0.05f));
    EXPECT_NEAR(s.GetWeight(), 0.5f, 1e-6f);
    s.SetWeight(0.0f);
    EXPECT_FALSE(s.UpdateFade(false, 0.01f));
    EXPECT_NEAR(s.GetWeight(), 0.1f, 1e-6f);
    EXPECT_FALSE(s.UpdateFade(false, 1.0f));
    EXPECT_EQ(s.GetWeight(), 1.0f);
    EXPECT_FALSE(s.HasFlag(AnimationState::kFading));
}

TEST_F(StateFixture, OnceStateWithoutFadeOutStopsAtItsEnd)
{
    AnimationState& s = MakeState(kLegacyWrapOnce);
    s.SetWeight(1.0f);
    EXPECT_FALSE(s.Update(nullptr, 0.6));
    EXPECT_NEAR(s.GetWrappedTime(), 0.6f, 1e-6f);
    EXPECT_TRUE(s.Update(nullptr, 1.2));
    EXPECT_FALSE(s.GetEnabled());
    EXPECT_EQ(s.GetStopSampleTime(), 1.0f);
    EXPECT_EQ(s.GetWeight(), 0.0f);
    EXPECT_EQ(s.GetTime(), 0.0);
}

TEST_F(StateFixture, OnceStateFadesOutBeforeItsEnd)
{
    AnimationState& s = MakeState(kLegacyWrapOnce);
    s.SetWeight(1.0f);
    s.SetFadeOutLength(0.5f);
    EXPECT_FALSE(s.Update(nullptr, 0.5));
    EXPECT_FALSE(s.HasFlag(AnimationState::kAutoFadeOutStarted));
    EXPECT_EQ(s.GetWeight(), 1.0f);
    // 0.01 s into the fade-out: the fade begins, steps by the time past its start, then by the frame.
    EXPECT_FALSE(s.Update(nullptr, 0.51));
    EXPECT_TRUE(s.HasFlag(AnimationState::kAutoFadeOutStarted));
    EXPECT_NEAR(s.GetFadeSpeed(), -2.0f, 1e-6f);
    EXPECT_NEAR(s.GetWeight(), 0.96f, 1e-4f);
    EXPECT_FALSE(s.Update(nullptr, 0.76));
    EXPECT_NEAR(s.GetWeight(), 0.46f, 1e-4f);
    EXPECT_TRUE(s.Update(nullptr, 1.1));
    EXPECT_FALSE(s.GetEnabled());
}

TEST_F(StateFixture, ZeroSpeedKeepsTimeAndRunsTheFade)
{
    AnimationState& s = MakeState(kLegacyWrapLoop);
    s.SetTime(0.3);
    s.SetSpeed(0.0f);
    s.BeginFade(1.0f, 1.0f, false);
    s.Update(nullptr, 0.5);
    EXPECT_NEAR(s.GetTime(), 0.3, 1e-9);
    EXPECT_NEAR(s.GetWeight(), 0.5f, 1e-6f);
}

TEST_F(StateFixture, LoopCrossingFiresToTheEndThenFromTheFirstEvent)
{
    SetEvents({{0.2f, "A"}, {0.8f, "B"}});
    AnimationState& s = MakeState(kLegacyWrapLoop);
    s.SetTime(0.7);
    s.Update(nullptr, 0.6); // 0.7 -> 1.3
    EXPECT_EQ(Names(), (std::vector<std::string>{"B", "A"}));
    EXPECT_NEAR(s.GetWrappedTime(), 0.3f, 1e-5f);
    ASSERT_FALSE(gDelivered.empty());
    EXPECT_EQ(gDelivered[0].sender, &s);
    EXPECT_EQ(gDelivered[0].stateInfo, nullptr);
    // The next lap fires each once more.
    gDelivered.clear();
    s.Update(nullptr, 1.6);
    EXPECT_EQ(Names(), (std::vector<std::string>{"B", "A"}));
}

TEST_F(StateFixture, EventsOnceInsideTheWindowPerUpdate)
{
    SetEvents({{0.0f, "Start"}, {0.5f, "Mid"}, {1.0f, "End"}});
    AnimationState& s = MakeState(kLegacyWrapDefault);
    s.Update(nullptr, 0.4);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Start"}));
    s.Update(nullptr, 0.5);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Start", "Mid"}));
    s.Update(nullptr, 0.7);
    s.Update(nullptr, 0.9);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Start", "Mid"}));
    s.Update(nullptr, 1.0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Start", "Mid", "End"}));
}

TEST_F(StateFixture, BackAndForthTurnAtTheEndFiresTheEndEventOnce)
{
    SetEvents({{0.5f, "Mid"}, {1.0f, "End"}});
    AnimationState& s = MakeState(kLegacyWrapPingPong);
    s.SetTime(0.9);
    s.Update(nullptr, 0.7); // 0.9 -> 1.6, wrapped 0.4 on the way back
    EXPECT_EQ(Names(), (std::vector<std::string>{"End", "Mid"}));
    EXPECT_NEAR(s.GetWrappedTime(), 0.4f, 1e-5f);
    // Back at the start it turns forward again: Mid and End once each.
    gDelivered.clear();
    s.Update(nullptr, 1.8); // 1.6 -> 2.7, wrapped 0.7 forward
    EXPECT_EQ(Names(), (std::vector<std::string>{"Mid"}));
    EXPECT_NEAR(s.GetWrappedTime(), 0.7f, 1e-5f);
}

AnimationState* gHaltState = nullptr;
void HaltOnMid(AnimationEvent& e)
{
    if (e.functionName == "Mid")
        gHaltState->SetSpeed(0.0f);
}

TEST_F(StateFixture, HandlerSettingSpeedZeroHaltsOnTheEvent)
{
    SetEvents({{0.2f, "A"}, {0.5f, "Mid"}, {0.8f, "B"}});
    AnimationState& s = MakeState(kLegacyWrapLoop);
    gHaltState = &s;
    gHandler = &HaltOnMid;
    s.SetTime(0.1);
    s.Update(nullptr, 0.8); // would reach 0.9
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "Mid"}));
    EXPECT_EQ(s.GetEventCursor(), AnimationState::kCursorHalted);
    EXPECT_EQ(s.GetWrappedTime(), 0.5f);
    EXPECT_NEAR(s.GetTime(), 0.5, 1e-6);
    s.Update(nullptr, 1.5);
    EXPECT_EQ(gDelivered.size(), 2u);
    EXPECT_NEAR(s.GetTime(), 0.5, 1e-6);
    gHandler = nullptr;
    // Forward again: continues from the next event.
    s.SetSpeed(1.0f);
    EXPECT_EQ(s.GetEventCursor(), AnimationState::kCursorValid);
    s.Update(nullptr, 1.9);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "Mid", "B"}));
    EXPECT_NEAR(s.GetWrappedTime(), 0.9f, 1e-5f);
}

TEST_F(StateFixture, HaltedStateResumedBackwardsFiresTheEarlierEvents)
{
    SetEvents({{0.2f, "A"}, {0.5f, "Mid"}, {0.8f, "B"}});
    AnimationState& s = MakeState(kLegacyWrapClampForever);
    gHaltState = &s;
    gHandler = &HaltOnMid;
    s.Update(nullptr, 0.7);
    gHandler = nullptr;
    s.SetSpeed(-1.0f);
    s.Update(nullptr, 1.1); // 0.5 -> 0.1
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "Mid", "A"}));
}

AnimationClip* gShrinkClip = nullptr;
void ShrinkEvents(AnimationEvent& e)
{
    if (e.functionName == "A")
    {
        AnimationEvent only;
        only.time = 0.1f;
        only.functionName = "Only";
        gShrinkClip->SetEvents(&only, 1);
    }
}

TEST_F(StateFixture, HandlerShorteningTheEventsEndsTheWalk)
{
    SetEvents({{0.1f, "A"}, {0.3f, "B"}, {0.5f, "C"}, {0.7f, "D"}});
    AnimationState& s = MakeState(kLegacyWrapDefault);
    gShrinkClip = clip;
    gHandler = &ShrinkEvents;
    s.Update(nullptr, 0.9);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A"}));
}

TEST_F(StateFixture, NoEventAheadFiresNothingBehindTheTime)
{
    SetEvents({{0.2f, "A"}, {0.5f, "B"}});
    AnimationState& s = MakeState(kLegacyWrapLoop);
    s.SetTime(0.1);
    s.Update(nullptr, 0.05); // the cursor now points at A, still ahead
    EXPECT_TRUE(gDelivered.empty());
    s.SetTime(0.8);
    s.Update(nullptr, 0.15); // 0.8 -> 0.9: nothing lies ahead; A and B are behind
    EXPECT_EQ(s.GetEventCursor(), AnimationState::kCursorNoneAhead);
    EXPECT_TRUE(gDelivered.empty());
    s.Update(nullptr, 0.55); // 0.9 -> 1.3: the next lap fires A only
    EXPECT_EQ(Names(), (std::vector<std::string>{"A"}));
}

TEST_F(StateFixture, UnknownWrapModeLogsAndRunsUnwrapped)
{
    SetEvents({{0.5f, "Mid"}});
    AnimationState& s = MakeState(3);
    LogCapture log;
    s.Update(nullptr, 1.5);
    EXPECT_EQ(log.Count("Unknown wrapMode"), 1);
    EXPECT_NEAR(s.GetWrappedTime(), 1.5f, 1e-6f);
    EXPECT_TRUE(gDelivered.empty());
}

TEST_F(StateFixture, StopRewindAndSpeedSignChanges)
{
    SetEvents({{0.5f, "Mid"}});
    AnimationState& s = MakeState(kLegacyWrapLoop);
    s.Update(nullptr, 0.7);
    EXPECT_EQ(s.GetEventCursor(), AnimationState::kCursorValid);
    s.SetSpeed(2.0f);
    EXPECT_EQ(s.GetEventCursor(), AnimationState::kCursorValid);
    s.SetSpeed(-1.0f);
    EXPECT_EQ(s.GetEventCursor(), AnimationState::kCursorSearch);
    s.SetWeight(0.7f);
    s.Rewind();
    EXPECT_EQ(s.GetTime(), 0.0);
    EXPECT_TRUE(s.GetEnabled());
    // A queued clone that stops while playing is marked for destruction; the weight stays.
    s.SetFlag(AnimationState::kDestroyWhenStopped, true);
    s.SetTime(0.4);
    s.Stop();
    EXPECT_TRUE(s.HasFlag(AnimationState::kMarkedForDestroy));
    EXPECT_FALSE(s.GetEnabled());
    EXPECT_EQ(s.GetWeight(), 0.7f);
    EXPECT_EQ(s.GetWrappedTime(), 0.0f);
    EXPECT_EQ(s.GetEventCursor(), AnimationState::kCursorSearch);
}

TEST_F(StateFixture, ClipChangesReachTheStatesThroughTheHook)
{
    AnimationState& s = MakeState(kLegacyWrapLoop);
    AnimationState other;
    other.Init("Other", clip, kLegacyWrapLoop, false, 0.0);
    s.SetDirtyMask(0);
    SetAnimationClipLegacyHook(&OnLegacyClipChanged);
    clip->GetFloatCurves()[0].curve.AddKey(KeyframeT<float>(2.0f, 0.0f));
    clip->ClipWasModified(false);
    EXPECT_EQ(s.GetClipStop(), 2.0f);
    EXPECT_EQ(other.GetClipStop(), 2.0f);
    EXPECT_EQ(s.GetDirtyMask(), AnimationState::kDirtyRebind);
    OnLegacyClipChanged(nullptr, clip->GetLegacyStates());
    EXPECT_EQ(s.GetClip(), nullptr);
    EXPECT_EQ(other.GetClip(), nullptr);
    EXPECT_TRUE(clip->GetLegacyStates().empty());
    SetAnimationClipLegacyHook(nullptr);
}

TEST_F(StateFixture, MixingTransformsFilterTheHierarchy)
{
    GameObject* root = moduletest::MakeObject("Root");
    GameObject* arm = moduletest::MakeObject("Arm", root);
    GameObject* hand = moduletest::MakeObject("Hand", arm);
    GameObject* leg = moduletest::MakeObject("Leg", root);
    AnimationState& s = MakeState(kLegacyWrapLoop);
    Transform& rootT = root->GetTransform();
    Transform& armT = arm->GetTransform();
    Transform& handT = hand->GetTransform();
    Transform& legT = leg->GetTransform();
    EXPECT_TRUE(s.ShouldMixTransform(legT)); // no filter: everything mixes
    s.SetDirtyMask(0);
    s.AddMixingTransform(armT, true);
    s.AddMixingTransform(legT, false);
    s.AddMixingTransform(armT, false); // already there: keeps its recursive flag
    EXPECT_EQ(s.GetDirtyMask(), AnimationState::kDirtyRebind);
    struct Case
    {
        Transform* t;
        bool mixes;
    } cases[] = {{&armT, true}, {&handT, true}, {&legT, true}, {&rootT, false}};
    for (const Case& c : cases)
        EXPECT_EQ(s.ShouldMixTransform(*c.t), c.mixes) << c.t->GetGameObjectName();
    {
        LogCapture log;
        s.RemoveMixingTransform(handT);
        EXPECT_EQ(log.Count("RemoveMixingTransform couldn't find transform 'Hand' in a list of mixing transforms. "
                            "You can only remove transforms that have been added through AddMixingTransform"),
                  1);
    }
    s.RemoveMixingTransform(armT);
    EXPECT_FALSE(s.ShouldMixTransform(handT));
    EXPECT_TRUE(s.ShouldMixTransform(legT));
    moduletest::DestroyHierarchy(root);
}

// Animator steps over a clip with a muscle clip of duration 1.
class StepFixture : public StateFixture
{
protected:
    void Attach(bool looping)
    {
        void* memory = clip->GetClipAllocator().Allocate(sizeof(kinemo::ClipMuscleConstant), 16);
        kinemo::ClipMuscleConstant* c = new (memory) kinemo::ClipMuscleConstant();
        c->m_StartTime = 0.0f;
        c->m_StopTime = 1.0f;
        c->m_LoopTime = looping;
        clip->SetMuscleClip(c, 1024);
    }
};

TEST_F(StepFixture, AnimatorStepWindows)
{
    struct Case
    {
        bool looping;
        float previous, current, speed;
        bool includeZero;
        std::vector<std::string> fired;
    } cases[] = {
        {true, 0.9f, 1.1f, 1.0f, false, {}},
        {true, 0.9f, 1.1f, 1.0f, true, {"Zero"}},
        {false, 0.2f, 0.5f, 1.0f, false, {"Mid"}},
        {false, 0.5f, 0.2f, -1.0f, false, {"Low"}},
        {false, 0.1f, 0.6f, -0.0f, false, {}},
        {false, 0.4f, 0.4f, 1.0f, false, {}},
        // Three passes: the event at 0 fires at 1.0 but not at 2.0 (the last pass).
        {true, 0.1f, 2.3f, 1.0f, false, {"Low", "Mid", "Zero", "Low", "Mid", "Low"}},
    };
    SetEvents({{0.0f, "Zero"}, {0.2f, "Low"}, {0.5f, "Mid"}});
    int stateInfo = 0;
    for (const Case& c : cases)
    {
        Attach(c.looping);
        gDelivered.clear();
        AnimationEventStepInfo info;
        info.clip = clip;
        info.previousTime = c.previous;
        info.currentTime = c.current;
        info.speed = c.speed;
        info.includeZeroTimeInLastPass = c.includeZero;
        info.stateInfo = &stateInfo;
        FireAnimationEvents(*clip, info, nullptr);
        EXPECT_EQ(Names(), c.fired) << c.previous << " -> " << c.current;
        for (const Delivery& d : gDelivered)
        {
            EXPECT_EQ(d.sender, nullptr);
            EXPECT_EQ(d.stateInfo, &stateInfo);
        }
    }
}

void ClearAllEvents(AnimationEvent&)
{
    gShrinkClip->SetEvents(nullptr, 0);
}

TEST_F(StepFixture, HandlerClearingTheEventsDuringAStep)
{
    Attach(false);
    SetEvents({{0.1f, "A"}, {0.3f, "B"}});
    gShrinkClip = clip;
    gHandler = &ClearAllEvents;
    AnimationEventStepInfo info;
    info.previousTime = 0.0f;
    info.currentTime = 0.5f;
    FireAnimationEvents(*clip, info, nullptr);
    // The walk runs over the events as they were when the step began.
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(clip->GetEvents().empty());
}
} // namespace AnimationStateTests
