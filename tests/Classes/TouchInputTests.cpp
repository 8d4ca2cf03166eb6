#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/AppDelegateAccess.h"
#include "Classes/ScreenManagerIOS.h"
#include "Classes/TouchInput.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/MouseEmulation.h"
#include "platform/pal/Touches.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"

namespace touchinputtests
{
std::vector<std::string>& Logged()
{
    static std::vector<std::string> l;
    return l;
}
void RecordLog(const LogEntry& entry, LogType, bool)
{
    Logged().push_back(entry.message.c_str());
}
int& SimulatedFrames()
{
    static int n = 0;
    return n;
}
int& Polls()
{
    static int n = 0;
    return n;
}
int& Clears()
{
    static int n = 0;
    return n;
}

class TestAppDelegate : public QuarnAppDelegate
{
public:
    explicit TestAppDelegate(pal::View* view) : m_View(view) {}
    pal::View* MainView() const override { return m_View; }

private:
    pal::View* m_View;
};

// A 400x300-point window on an 800x600-pixel screen; the main view fills it, a toolbar and a
// side panel sit on top.
class TouchInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.AddSubview(&mainView);
        mainView.AddSubview(&toolbar);
        mainView.AddSubview(&panel);
        SetQuarnAppDelegate(&delegate);
        ResetScreenStateForTests();
        SetScreenSize(800, 600);
        TouchInputHooks& hooks = GetTouchInputHooks();
        hooks.simulateMouse = [] { ++SimulatedFrames(); };
        hooks.pollGameControllers = [] { ++Polls(); };
        hooks.clearAccelerationBuffer = [] { ++Clears(); };
        SimulatedFrames() = Polls() = Clears() = 0;
        Logged().clear();
        EngineCallbacks::Get().logEntry().Register(&RecordLog);
        InstallTouchHandler();
        StartTouchInput();
    }
    void TearDown() override
    {
        pal::GetTouchTracker().CancelAll(0.0);
        pal::SetTouchHandler(nullptr);
        SetViewTouchProcessing(&toolbar, 2);
        SetViewTouchProcessing(&panel, 2);
        ResetTouchInput();
        EngineCallbacks::Get().logEntry().Unregister(&RecordLog);
        ResetTouchInputHooks();
        SetQuarnAppDelegate(nullptr);
        ResetScreenStateForTests();
    }
    std::vector<Touch> Frame()
    {
        UpdateTouchesForFrame();
        std::vector<Touch> list;
        Touch t;
        for (int32_t i = 0; GetTouch(i, t); ++i)
            list.push_back(t);
        EXPECT_EQ(list.size(), GetTouchCount());
        return list;
    }
    pal::TouchTracker& tracker = pal::GetTouchTracker();
    pal::Window window{pal::MakeRect(0, 0, 400, 300)};
    pal::View mainView{pal::MakeRect(0, 0, 400, 300)};
    pal::View toolbar{pal::MakeRect(0, 280, 400, 20)};
    pal::View panel{pal::MakeRect(300, 0, 100, 100)};
    TestAppDelegate delegate{&mainView};
};

TEST_F(TouchInputTest, TapIsBeganThenEndedThenGoneAndItsIdIsReused)
{
    tracker.PointerDown(window, pal::Point{100, 100}, 2, 1.0);
    tracker.PointerUp(pal::Point{100, 100}, 1.05);
    std::vector<Touch> f1 = Frame();
    ASSERT_EQ(f1.size(), 1u);
    EXPECT_EQ(f1[0].phase, kTouchBegan);
    EXPECT_EQ(f1[0].tapCount, 2);
    EXPECT_EQ(f1[0].touchId, 0);
    EXPECT_EQ(GetActiveTouchCount(), 1);
    std::vector<Touch> f2 = Frame();
    ASSERT_EQ(f2.size(), 1u);
    EXPECT_EQ(f2[0].phase, kTouchEnded);
    EXPECT_EQ(f2[0].positionDelta.x, 0.0f);
    EXPECT_EQ(GetActiveTouchCount(), 0);
    EXPECT_TRUE(Frame().empty());
    tracker.FingerDown(4, window, pal::Point{10, 10}, 1.0, 2.0);
    std::vector<Touch> f4 = Frame();
    ASSERT_EQ(f4.size(), 1u);
    EXPECT_EQ(f4[0].touchId, 0);
    EXPECT_EQ(SimulatedFrames(), 4);
    EXPECT_EQ(Polls(), 4);
    EXPECT_EQ(Clears(), 1);
    Touch outside;
    EXPECT_FALSE(GetTouch(1, outside));
    EXPECT_FALSE(GetTouch(-1, outside));
}

TEST_F(TouchInputTest, RestingFingerIsStationaryAndMovesSumWithinAFrame)
{
    tracker.FingerDown(1, window, pal::Point{100, 100}, 1.0, 1.0);
    EXPECT_EQ(Frame()[0].phase, kTouchBegan);
    for (int i = 0; i < 3; ++i)
    {
        std::vector<Touch> f = Frame();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].phase, kTouchStationary);
        EXPECT_EQ(f[0].positionDelta.x, 0.0f);
        EXPECT_EQ(f[0].positionDelta.y, 0.0f);
    }
    tracker.FingerMoved(1, pal::Point{110, 100}, 1.0, 2.0);
    tracker.FingerMoved(1, pal::Point{115, 90}, 1.0, 2.25);
    std::vector<Touch> f = Frame();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].phase, kTouchMoved);
    // 2 pixels a point: 15 points right and 10 up.
    EXPECT_FLOAT_EQ(f[0].positionDelta.x, 30.0f);
    EXPECT_FLOAT_EQ(f[0].positionDelta.y, 20.0f);
    EXPECT_FLOAT_EQ(f[0].timeDelta, 1.25f);
    EXPECT_FLOAT_EQ(f[0].viewPosition.x, 115.0f);
    EXPECT_FLOAT_EQ(f[0].viewPosition.y, 90.0f);
}

TEST_F(TouchInputTest, PositionsInScreenPixelsFromTheBottomLeft)
{
    struct Case
    {
        double x, y;
        float px, py;
    };
    const Case cases[] = {{0, 0, 0.0f, 600.0f}, {400, 300, 800.0f, 0.0f}, {200, 150, 400.0f, 300.0f},
                          {-50, 400, -100.0f, -200.0f}};
    int64_t finger = 10;
    for (const Case& c : cases)
    {
        // Touches begin inside and may move outside the view; they keep reporting.
        tracker.FingerDown(finger, window, pal::Point{5, 5}, 0.4, 0.0);
        tracker.FingerMoved(finger, pal::Point{c.x, c.y}, 0.4, 0.0);
        std::vector<Touch> f = Frame();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_FLOAT_EQ(f[0].position.x, c.px) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(f[0].position.y, c.py) << c.x << "," << c.y;
        // No force touch here: a direct touch reports 1.0 whatever the pressure.
        EXPECT_EQ(f[0].force, 1.0f);
        EXPECT_EQ(f[0].maximumPossibleForce, 1.0f);
        tracker.FingerUp(finger++, pal::Point{c.x, c.y}, 0.0);
        Frame();
        Frame();
    }
}

TEST_F(TouchInputTest, ViewProcessingModes)
{
    SetViewTouchProcessing(&toolbar, 0);
    tracker.FingerDown(1, window, pal::Point{10, 290}, 1.0, 0.0);
    EXPECT_TRUE(Frame().empty());
    tracker.FingerUp(1, pal::Point{10, 290}, 0.0);

    // Measured in the panel itself, then in the main view.
    tracker.FingerDown(2, window, pal::Point{350, 50}, 1.0, 0.0);
    std::vector<Touch> own = Frame();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_FLOAT_EQ(own[0].viewPosition.x, 50.0f);
    EXPECT_FLOAT_EQ(own[0].position.x, 400.0f); // 800 x 50/100
    tracker.FingerUp(2, pal::Point{350, 50}, 0.0);
    Frame();
    SetViewTouchProcessing(&panel, 1);
    tracker.FingerDown(3, window, pal::Point{350, 50}, 1.0, 0.0);
    std::vector<Touch> inMain = Frame();
    ASSERT_EQ(inMain.size(), 1u);
    EXPECT_FLOAT_EQ(inMain[0].viewPosition.x, 350.0f);
    EXPECT_FLOAT_EQ(inMain[0].position.x, 700.0f);
    EXPECT_FLOAT_EQ(inMain[0].position.y, 500.0f);
    tracker.FingerUp(3, pal::Point{350, 50}, 0.0);
    Frame();

    // Another mode gives the toolbar default processing again.
    SetViewTouchProcessing(&toolbar, 7);
    tracker.FingerDown(4, window, pal::Point{10, 290}, 1.0, 0.0);
    EXPECT_EQ(Frame().size(), 1u);
}

TEST_F(TouchInputTest, TouchMissingFromAllTouchesIsCancelled)
{
    pal::TouchRef a = std::make_shared<pal::Touch>();
    pal::TouchRef b = std::make_shared<pal::Touch>();
    a->Begin(&window, &mainView, pal::Point{10, 10}, 1.0, 1, pal::kTouchTypeDirect, 1.0);
    b->Begin(&window, &mainView, pal::Point{20, 20}, 1.0, 1, pal::kTouchTypeDirect, 1.0);
    TouchesBegan({a, b}, {a, b});
    Frame();
    b->Update(pal::kTouchPhaseMoved, pal::Point{25, 20}, 1.1, 1.0);
    TouchesMoved({b}, {b}); // a has vanished
    std::vector<Touch> f = Frame();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].phase, kTouchCanceled);
    EXPECT_EQ(f[1].phase, kTouchMoved);
    EXPECT_EQ(Frame().size(), 1u);

    // An indirect touch is listed but not active.
    pal::TouchRef c = std::make_shared<pal::Touch>();
    c->Begin(&window, &mainView, pal::Point{30, 30}, 1.2, 1, pal::kTouchTypeIndirect, 1.0);
    TouchesBegan({c}, {b, c});
    EXPECT_EQ(Frame().size(), 2u);
    EXPECT_EQ(GetActiveTouchCount(), 1);
}

// A finger the engine reported cancelled (the platform cancelled it, or it went missing from the
// platform's list of all touches) stays ended while the platform keeps delivering it; the
// platform's lift or a new touch on the finger starts again.
TEST_F(TouchInputTest, ACancelledFingerThePlatformStillListsDoesNotStartAgain)
{
    const int32_t kNew = -1; // a new touch object on the finger (a new press)
    struct Event
    {
        int finger;
        int32_t phase;
    };
    struct Step
    {
        std::vector<Event> events;
        std::vector<int> listed;                      // fingers in the platform's list of all touches
        std::vector<std::pair<int32_t, int32_t>> frame; // (touchId, phase) the frame reports
    };
    struct Row
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Step began{{{0, kNew}}, {0}, {{0, kTouchBegan}}};
    const Step cancelled{{{0, kTouchCanceled}}, {0}, {{0, kTouchCanceled}}};
    const Step stillListed{{{0, kTouchStationary}}, {0}, {}};
    const Step lifted{{{0, kTouchEnded}}, {0}, {}};
    const Step pressedAgain{{{0, kNew}}, {0}, {{0, kTouchBegan}}};
    const std::vector<Row> rows = {
        {"cancelled, listed for 1 frame, lifted", {began, cancelled, stillListed, lifted, pressedAgain}},
        {"cancelled, listed for 3 frames, lifted",
         {began, cancelled, stillListed, stillListed, stillListed, lifted, pressedAgain}},
        {"cancelled, then moved",
         {began, cancelled, {{{0, kTouchMoved}}, {0}, {}}, {{{0, kTouchMoved}}, {0}, {}}, lifted, pressedAgain}},
        {"cancelled, lifted, a new touch on the same finger",
         {began, cancelled, lifted, pressedAgain, {{{0, kTouchMoved}}, {0}, {{0, kTouchMoved}}}}},
        {"cancelled, a new touch on the same finger without a lift",
         {began, cancelled, pressedAgain, {{{0, kTouchMoved}}, {0}, {{0, kTouchMoved}}}}},
        {"two fingers, one missing from the list, then listed again",
         {{{{0, kNew}, {1, kNew}}, {0, 1}, {{0, kTouchBegan}, {1, kTouchBegan}}},
          {{{1, kTouchMoved}}, {1}, {{0, kTouchCanceled}, {1, kTouchMoved}}},
          {{{0, kTouchMoved}, {1, kTouchMoved}}, {0, 1}, {{1, kTouchMoved}}},
          {{{0, kTouchEnded}}, {0, 1}, {{1, kTouchStationary}}},
          {{{0, kNew}}, {0, 1}, {{0, kTouchBegan}, {1, kTouchStationary}}}}},
        {"two fingers, the system cancels one",
         {{{{0, kNew}, {1, kNew}}, {0, 1}, {{0, kTouchBegan}, {1, kTouchBegan}}},
          {{{0, kTouchCanceled}}, {0, 1}, {{0, kTouchCanceled}, {1, kTouchStationary}}},
          {{{0, kTouchMoved}, {1, kTouchMoved}}, {0, 1}, {{1, kTouchMoved}}},
          {{{0, kTouchStationary}, {1, kTouchEnded}}, {0, 1}, {{1, kTouchEnded}}}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        pal::TouchRef fingers[2];
        double time = 1.0;
        for (size_t stepIndex = 0; stepIndex < row.steps.size(); ++stepIndex)
        {
            SCOPED_TRACE("step " + std::to_string(stepIndex));
            const Step& step = row.steps[stepIndex];
            time += 0.02;
            pal::TouchSet touches;
            for (const Event& e : step.events)
            {
                const pal::Point at{10.0 + 50.0 * e.finger + time, 10.0};
                if (e.phase == kNew)
                {
                    fingers[e.finger] = std::make_shared<pal::Touch>();
                    fingers[e.finger]->Begin(&window, &mainView, at, time, 1, pal::kTouchTypeDirect, 1.0);
                }
                else
                    fingers[e.finger]->Update(e.phase, at, time, 1.0);
                touches.push_back(fingers[e.finger]);
            }
            pal::TouchSet all;
            for (int f : step.listed)
                all.push_back(fingers[f]);
            TouchesMoved(touches, all);
            std::vector<std::pair<int32_t, int32_t>> seen;
            for (const Touch& t : Frame())
                seen.emplace_back(t.touchId, t.phase);
            EXPECT_EQ(seen, step.frame);
        }
        // Whatever is left ends; the next row starts on an empty table.
        pal::TouchSet left;
        for (pal::TouchRef& f : fingers)
            if (f)
            {
                f->Update(kTouchEnded, pal::Point{1, 1}, time + 0.01, 1.0);
                left.push_back(f);
            }
        TouchesEnded(left, left);
        Frame();
        Frame();
        EXPECT_TRUE(Frame().empty());
    }
}

// Many cancelled at once (a system gesture takes every finger), and a finger held cancelled while
// many more touches are cancelled and dropped by the platform: the held one stays ended, and the
// fingers pressed afterwards begin.
TEST_F(TouchInputTest, ManyCancelledFingersStayEndedAndNewPressesBegin)
{
    struct Row
    {
        const char* name;
        int held;    // fingers held and cancelled together, still listed afterwards
        int dropped; // touches then begun and cancelled, which the platform lets go of
    };
    const Row rows[] = {
        {"one finger", 1, 0},
        {"ten fingers", 10, 0},
        {"one held, 200 cancelled taps dropped", 1, 200},
        {"five held, 130 cancelled taps dropped", 5, 130},
    };
    double time = 1.0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto make = [&](int i) {
            auto t = std::make_shared<pal::Touch>();
            t->Begin(&window, &mainView, pal::Point{10.0 + i, 10.0}, time, 1, pal::kTouchTypeDirect, 1.0);
            return t;
        };
        pal::TouchSet held;
        for (int i = 0; i < row.held; ++i)
            held.push_back(make(i));
        TouchesMoved(held, held);
        EXPECT_EQ(Frame().size(), size_t(row.held));
        time += 0.02;
        for (auto& t : held)
            t->Update(kTouchCanceled, pal::Point{5, 5}, time, 1.0);
        TouchesMoved(held, held);
        EXPECT_EQ(Frame().size(), size_t(row.held)); // each reported cancelled once
        for (int i = 0; i < row.dropped; ++i)
        {
            time += 0.02;
            pal::TouchRef tap = make(100);
            pal::TouchSet one{tap};
            pal::TouchSet all = held;
            all.push_back(tap);
            TouchesMoved(one, all);
            ASSERT_EQ(Frame().size(), 1u);
            tap->Update(kTouchCanceled, pal::Point{5, 5}, time + 0.01, 1.0);
            TouchesMoved(one, all);
            ASSERT_EQ(Frame().size(), 1u);
            EXPECT_TRUE(Frame().empty());
        }
        time += 0.02;
        for (auto& t : held)
            t->Update(kTouchMoved, pal::Point{30, 30}, time, 1.0);
        TouchesMoved(held, held);
        EXPECT_TRUE(Frame().empty()) << "a cancelled finger came back";
        time += 0.02;
        for (auto& t : held)
            t->Update(kTouchEnded, pal::Point{30, 30}, time, 1.0);
        TouchesEnded(held, held);
        EXPECT_TRUE(Frame().empty());
        pal::TouchSet again;
        for (int i = 0; i < row.held; ++i)
            again.push_back(make(i));
        TouchesMoved(again, again);
        std::vector<Touch> f = Frame();
        ASSERT_EQ(f.size(), size_t(row.held));
        for (const Touch& t : f)
            EXPECT_EQ(t.phase, kTouchBegan);
        for (auto& t : again)
            t->Update(kTouchEnded, pal::Point{30, 30}, time + 0.01, 1.0);
        TouchesEnded(again, again);
        Frame();
        EXPECT_TRUE(Frame().empty());
    }
}

TEST_F(TouchInputTest, The129thFingerIsRefused)
{
    for (int64_t i = 0; i < 129; ++i)
        tracker.FingerDown(i, window, pal::Point{double(i), 10}, 1.0, 0.0);
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_EQ(Logged()[0], "Out of free touches!");
    std::vector<Touch> f = Frame();
    ASSERT_EQ(f.size(), 128u);
    EXPECT_EQ(f[127].touchId, 127);
    // A freed slot takes the next finger.
    tracker.FingerUp(5, pal::Point{5, 10}, 0.1);
    Frame();
    Frame();
    tracker.FingerDown(500, window, pal::Point{1, 1}, 1.0, 0.2);
    f = Frame();
    ASSERT_EQ(f.size(), 128u);
    EXPECT_EQ(f[5].touchId, 5);
    EXPECT_EQ(f[5].phase, kTouchBegan);
    EXPECT_EQ(Logged().size(), 1u);
}

TEST_F(TouchInputTest, MouseEmulationReadsTheFrameList)
{
    MouseEmulationHooks saved = GetMouseEmulationHooks();
    InstallTouchMouseEmulationHooks();
    MouseEmulationHooks hooks = GetMouseEmulationHooks();
    EXPECT_EQ(hooks.queueGUIEvent, saved.queueGUIEvent);
    tracker.FingerDown(1, window, pal::Point{1, 1}, 1.0, 0.0);
    Frame();
    ASSERT_NE(hooks.getTouchCount, nullptr);
    EXPECT_EQ(hooks.getTouchCount(), 1);
    EXPECT_EQ(hooks.getActiveTouchCount(), 1);
    EXPECT_EQ(hooks.getScreenHeight(), 600.0f);
    Touch t;
    EXPECT_TRUE(hooks.getTouch(0, t));
    SetMouseEmulationHooks(saved);
}

// Input is started again on the first frame that delivers it (after the splash). The left
// button pressed in the frames before, as the platform layer feeds it, is still held then and
// must reach the input manager as a press: the platform reports no second press for it.
// Touches let go before the start are forgotten.
TEST_F(TouchInputTest, TouchHeldWhenInputStartsIsAPressOfTheFirstFrame)
{
    static InputManager* input = nullptr;
    InputManager manager{kMemDefault};
    input = &manager;
    MouseEmulationHooks saved = GetMouseEmulationHooks();
    InstallTouchMouseEmulationHooks();
    ResetMouseEmulationState();
    GetTouchInputHooks().simulateMouse = [] { input->SimulateMouseWithTouches(0); };

    struct Case
    {
        const char* name;
        bool released;
    };
    for (const Case& c : {Case{"held", false}, Case{"let go", true}})
    {
        SCOPED_TRACE(c.name);
        tracker.PointerDown(window, pal::Point{100, 100}, 1, 1.0);
        if (c.released)
            tracker.PointerUp(pal::Point{100, 100}, 1.1);
        StartTouchInput();
        std::vector<Touch> first = Frame();
        if (c.released)
        {
            EXPECT_TRUE(first.empty());
            EXPECT_FALSE(manager.GetMouseButtonDown(0));
            EXPECT_FALSE(manager.GetMouseButton(0));
            continue;
        }
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].phase, kTouchBegan);
        EXPECT_EQ(first[0].position.x, 200.0f);
        EXPECT_EQ(first[0].position.y, 400.0f);
        EXPECT_TRUE(manager.GetMouseButtonDown(0));
        manager.NewInputFrame();
        std::vector<Touch> second = Frame();
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(second[0].phase, kTouchStationary);
        EXPECT_TRUE(manager.GetMouseButton(0));
        EXPECT_FALSE(manager.GetMouseButtonDown(0));
        // The release the platform reports later ends the same touch.
        tracker.PointerUp(pal::Point{100, 100}, 2.0);
        manager.NewInputFrame();
        std::vector<Touch> third = Frame();
        ASSERT_EQ(third.size(), 1u);
        EXPECT_EQ(third[0].phase, kTouchEnded);
        EXPECT_TRUE(manager.GetMouseButtonUp(0));
        manager.NewInputFrame();
        EXPECT_TRUE(Frame().empty());
    }
    SetMouseEmulationHooks(saved);
    ResetMouseEmulationState();
    input = nullptr;
}

TEST_F(TouchInputTest, MultiTouchSwitchAndOrientation)
{
    SetMultiTouchEnabled(true);
    EXPECT_TRUE(mainView.MultipleTouchEnabled());
    EXPECT_TRUE(IsMultiTouchEnabled());
    SetMultiTouchEnabled(false);
    EXPECT_FALSE(IsMultiTouchEnabled());
    SetQuarnAppDelegate(nullptr);
    EXPECT_FALSE(IsMultiTouchEnabled());
    SetMultiTouchEnabled(true); // no main view: nothing to switch

    EXPECT_FALSE(pal::IsGeneratingDeviceOrientationNotifications());
    pal::SetDeviceOrientation(3);
    EXPECT_EQ(GetDeviceOrientation(), 3);
    EXPECT_TRUE(pal::IsGeneratingDeviceOrientationNotifications());
    GetDeviceOrientation();
    StopOrientationNotifications();
    EXPECT_FALSE(pal::IsGeneratingDeviceOrientationNotifications());
    EXPECT_FALSE(IsTouchPressureSupported());
}
} // namespace touchinputtests
