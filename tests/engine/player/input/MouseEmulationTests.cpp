#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <vector>
#include "engine/player/input/GUIEvent.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/MouseEmulation.h"
#include "engine/player/input/Touch.h"

namespace
{
// The frame's touch list as the touch module would publish it.
std::vector<Touch> s_Touches;
std::vector<GUIEvent> s_Events;

int32_t TouchCount()
{
    return int32_t(s_Touches.size());
}
bool GetTouch(int32_t index, Touch& out)
{
    if (index < 0 || index >= int32_t(s_Touches.size()))
        return false;
    out = s_Touches[size_t(index)];
    return true;
}
int32_t ActiveCount()
{
    int32_t n = 0;
    for (const Touch& t : s_Touches)
        if (t.phase != kTouchEnded && t.phase != kTouchCanceled && t.type != kTouchIndirect)
            ++n;
    return n;
}
float ScreenHeight()
{
    return 1000.0f;
}
void Queue(const GUIEvent& event)
{
    s_Events.push_back(event);
}

Touch MakeTouch(float x, float y, int32_t phase, int32_t tapCount = 1, int32_t type = kTouchDirect)
{
    Touch t{};
    t.position = Vector2f(x, y);
    t.phase = phase;
    t.tapCount = tapCount;
    t.type = type;
    return t;
}

class MouseEmulationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Touches.clear();
        s_Events.clear();
        ResetMouseEmulationState();
        MouseEmulationHooks hooks;
        hooks.getTouchCount = TouchCount;
        hooks.getTouch = GetTouch;
        hooks.getActiveTouchCount = ActiveCount;
        hooks.getScreenHeight = ScreenHeight;
        hooks.queueGUIEvent = Queue;
        SetMouseEmulationHooks(hooks);
    }
    void TearDown() override
    {
        SetMouseEmulationHooks(MouseEmulationHooks());
        ResetMouseEmulationState();
    }
    // One frame: touches delivered, mouse emulated, input processed, edges cleared at the end.
    void Frame(std::vector<Touch> touches)
    {
        s_Touches = std::move(touches);
        s_Events.clear();
        input.SimulateMouseWithTouches(0);
    }
    InputManager input{kMemDefault};
};

TEST_F(MouseEmulationTest, OneFingerDownMoveAndUp)
{
    Frame({MakeTouch(100, 200, kTouchBegan)});
    EXPECT_TRUE(input.GetMouseButton(0));
    EXPECT_TRUE(input.GetMouseButtonDown(0));
    EXPECT_FALSE(input.GetMouseButton(1));
    EXPECT_EQ(input.GetMousePositionX(), 100.0f);
    EXPECT_EQ(input.GetMousePositionY(), 200.0f);
    ASSERT_EQ(s_Events.size(), 2u); // the move from (0, 0), then the press
    EXPECT_EQ(s_Events[0].type, GUIEvent::kMouseMove);
    EXPECT_EQ(s_Events[1].type, GUIEvent::kMouseDown);
    EXPECT_EQ(s_Events[1].button, 0);
    EXPECT_EQ(s_Events[1].mousePosition.x, 100.0f);
    EXPECT_EQ(s_Events[1].mousePosition.y, 800.0f); // y from the top
    EXPECT_EQ(s_Events[1].pressure, 1.0f);
    EXPECT_EQ(s_Events[1].clickCount, 1);
    EXPECT_EQ(s_Events[1].displayIndex, 0);
    input.NewInputFrame();

    Frame({MakeTouch(110, 195, kTouchMoved)});
    EXPECT_TRUE(input.GetMouseButton(0));
    EXPECT_FALSE(input.GetMouseButtonDown(0));
    EXPECT_EQ(input.GetMouseDeltaX(), 10.0f);
    EXPECT_EQ(input.GetMouseDeltaY(), -5.0f);
    ASSERT_EQ(s_Events.size(), 1u);
    EXPECT_EQ(s_Events[0].type, GUIEvent::kMouseDrag);
    EXPECT_EQ(s_Events[0].button, 0);
    EXPECT_EQ(s_Events[0].delta.x, 10.0f);
    input.NewInputFrame();

    Frame({MakeTouch(110, 195, kTouchEnded)});
    EXPECT_FALSE(input.GetMouseButton(0));
    EXPECT_TRUE(input.GetMouseButtonUp(0));
    ASSERT_EQ(s_Events.size(), 2u);
    EXPECT_EQ(s_Events[0].type, GUIEvent::kMouseUp);
    EXPECT_EQ(s_Events[0].mousePosition.x, 110.0f);
    EXPECT_EQ(s_Events[1].type, GUIEvent::kMouseUp);
    EXPECT_EQ(s_Events[1].mousePosition.x, FLT_MAX);
    EXPECT_EQ(s_Events[1].mousePosition.y, FLT_MAX);
    input.NewInputFrame();

    // No touches: the position stays, no events, the delta was cleared by the frame end.
    Frame({});
    EXPECT_EQ(input.GetMousePositionX(), 110.0f);
    EXPECT_EQ(input.GetMouseDeltaX(), 0.0f);
    EXPECT_TRUE(s_Events.empty());
    EXPECT_FALSE(input.GetMouseButtonUp(0));
}

TEST_F(MouseEmulationTest, TwoFingersAverageAndDragWithButtonOne)
{
    Frame({MakeTouch(100, 100, kTouchBegan), MakeTouch(300, 500, kTouchBegan)});
    EXPECT_TRUE(input.GetMouseButton(0));
    EXPECT_TRUE(input.GetMouseButton(1));
    EXPECT_FALSE(input.GetMouseButton(2));
    EXPECT_EQ(input.GetMousePositionX(), 200.0f);
    EXPECT_EQ(input.GetMousePositionY(), 300.0f);
    ASSERT_EQ(s_Events.size(), 3u);
    EXPECT_EQ(s_Events[1].type, GUIEvent::kMouseDown);
    EXPECT_EQ(s_Events[1].button, 0);
    EXPECT_EQ(s_Events[2].type, GUIEvent::kMouseDown);
    EXPECT_EQ(s_Events[2].button, 1);
    input.NewInputFrame();

    Frame({MakeTouch(110, 100, kTouchMoved), MakeTouch(310, 500, kTouchMoved)});
    ASSERT_EQ(s_Events.size(), 1u);
    EXPECT_EQ(s_Events[0].type, GUIEvent::kMouseDrag);
    EXPECT_EQ(s_Events[0].button, 1);
    EXPECT_EQ(input.GetMouseDeltaX(), 10.0f);
    input.NewInputFrame();

    // A third finger: button 2 is held but sends no GUI events.
    Frame({MakeTouch(110, 100, kTouchStationary), MakeTouch(310, 500, kTouchStationary),
           MakeTouch(210, 300, kTouchBegan)});
    EXPECT_TRUE(input.GetMouseButton(2));
    EXPECT_TRUE(s_Events.empty()); // average unchanged: no move; buttons 0, 1 unchanged
    input.NewInputFrame();

    // Lifting all: buttons 0 to 2 released.
    Frame({MakeTouch(110, 100, kTouchEnded), MakeTouch(310, 500, kTouchEnded), MakeTouch(210, 300, kTouchEnded)});
    EXPECT_TRUE(input.GetMouseButtonUp(2));
    EXPECT_FALSE(input.GetMouseButton(0));
    EXPECT_EQ(s_Events.size(), 4u); // up + leave for buttons 0 and 1
}

TEST_F(MouseEmulationTest, DoubleTapGivesClickCountTwo)
{
    Frame({MakeTouch(50, 50, kTouchBegan, 2)});
    ASSERT_EQ(s_Events.size(), 2u);
    EXPECT_EQ(s_Events[1].type, GUIEvent::kMouseDown);
    EXPECT_EQ(s_Events[1].clickCount, 2);
}

TEST_F(MouseEmulationTest, SwitchedOffLeavesKeysButFollowsTouches)
{
    input.SetSimulateMouseWithTouches(false);
    Frame({MakeTouch(40, 60, kTouchBegan)});
    EXPECT_FALSE(input.GetMouseButton(0));
    EXPECT_FALSE(input.GetAnyKey());
    EXPECT_EQ(input.GetMousePositionX(), 40.0f);
    ASSERT_EQ(s_Events.size(), 2u);
    EXPECT_EQ(s_Events[1].type, GUIEvent::kMouseDown);
}

TEST_F(MouseEmulationTest, IndirectTouchesNeitherPressNorMoveThePointer)
{
    Frame({MakeTouch(100, 100, kTouchBegan), MakeTouch(900, 900, kTouchBegan, 1, kTouchIndirect)});
    EXPECT_TRUE(input.GetMouseButton(0));
    EXPECT_FALSE(input.GetMouseButton(1));
    EXPECT_EQ(input.GetMousePositionX(), 100.0f);
    EXPECT_EQ(input.GetMousePositionY(), 100.0f);
}

// One frame of a script: its touches (each finger's phase), then what the script sets after
// reading: the emulation switched on (1), off (0) or left (-1).
struct TouchFrame
{
    std::vector<int32_t> phases;
    int switchTo;
};

// Mouse buttons from touches while a script turns the emulation off and on (a menu that reads
// touches itself, then hands back): a button the emulation pressed goes up when its finger
// lifts, whether or not the emulation is still on; one it never pressed is never touched.
TEST_F(MouseEmulationTest, AButtonTheEmulationPressedIsLetGoWhenItsTouchEnds)
{
    const int32_t B = kTouchBegan, M = kTouchMoved, S = kTouchStationary, E = kTouchEnded, C = kTouchCanceled;
    const struct Row
    {
        const char* label;
        std::vector<TouchFrame> frames;
        // Per frame: buttons 0 and 1 held as a script reads them (GetMouseButton).
        std::vector<std::vector<bool>> held;
    } kRows[] = {
        {"on throughout: tap", {{{B}, -1}, {{S}, -1}, {{E}, -1}, {{}, -1}}, {{1, 0}, {1, 0}, {0, 0}, {0, 0}}},
        {"off before the touch", {{{}, 0}, {{B}, -1}, {{E}, -1}, {{}, -1}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {"off during the touch", {{{B}, -1}, {{M}, 0}, {{M}, -1}, {{E}, -1}, {{}, -1}},
         {{1, 0}, {1, 0}, {1, 0}, {0, 0}, {0, 0}}},
        {"off during, cancelled", {{{B}, -1}, {{S}, 0}, {{C}, -1}, {{}, -1}}, {{1, 0}, {1, 0}, {0, 0}, {0, 0}}},
        {"off during two fingers", {{{B, B}, -1}, {{S, S}, 0}, {{S, E}, -1}, {{E}, -1}, {{}, -1}},
         {{1, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 0}}},
        {"off, then on again while held", {{{B}, -1}, {{S}, 0}, {{S}, 1}, {{E}, -1}, {{}, -1}},
         {{1, 0}, {1, 0}, {1, 0}, {0, 0}, {0, 0}}},
        {"off during, the touch ends in the same frame", {{{B}, -1}, {{E}, 0}, {{}, -1}}, {{1, 0}, {0, 0}, {0, 0}}},
        {"on during a touch", {{{}, 0}, {{B}, -1}, {{S}, 1}, {{S}, -1}, {{E}, -1}, {{}, -1}},
         {{0, 0}, {0, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 0}}},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.label);
        ResetMouseEmulationState();
        InputManager fresh(kMemDefault);
        ASSERT_EQ(row.frames.size(), row.held.size());
        for (size_t f = 0; f < row.frames.size(); ++f)
        {
            const TouchFrame& frame = row.frames[f];
            s_Touches.clear();
            for (size_t i = 0; i < frame.phases.size(); ++i)
            {
                Touch t{};
                t.touchId = int32_t(i);
                t.position = Vector2f(100.0f + 50.0f * float(i), 200.0f + float(f));
                t.phase = frame.phases[i];
                t.tapCount = 1;
                s_Touches.push_back(t);
            }
            // The platform's touch update runs before the player loop; the script then sets the
            // flag and reads; the next frame's emulation obeys it.
            fresh.SimulateMouseWithTouches(0);
            fresh.ProcessInputWithDeltaTime(1.0f / 60.0f);
            if (frame.switchTo >= 0)
                fresh.SetSimulateMouseWithTouches(frame.switchTo == 1);
            // A script that switched the emulation off reads on; the buttons answer next frame.
            for (int b = 0; b < 2; ++b)
            {
                EXPECT_EQ(fresh.GetMouseButton(b), bool(row.held[f][size_t(b)])) << "frame " << f << " button " << b;
            }
            fresh.NewInputFrame();
        }
        // Whatever happened, no finger is down at the end: nothing is held, "Fire1" is at rest.
        EXPECT_FALSE(fresh.GetAnyKey());
        EXPECT_FALSE(fresh.GetButton("Fire1"));
    }
}
TEST(GUIEventTest, DefaultsAndCopiesOwnTheirCommandName)
{
    GUIEvent defaults(2);
    EXPECT_EQ(defaults.type, GUIEvent::kIgnore);
    EXPECT_EQ(defaults.displayIndex, 2);
    EXPECT_EQ(defaults.button, 0);
    EXPECT_EQ(defaults.GetCommandName(), nullptr);

    GUIEvent* source = new GUIEvent(0);
    source->SetCommandName("Copy");
    source->clickCount = 3;
    GUIEvent copy(*source);
    GUIEvent assigned(1);
    assigned.SetCommandName("Old");
    assigned = *source;
    delete source;
    EXPECT_STREQ(copy.GetCommandName(), "Copy");
    EXPECT_STREQ(assigned.GetCommandName(), "Copy");
    EXPECT_EQ(assigned.clickCount, 3);
    EXPECT_EQ(assigned.displayIndex, 0);
    GUIEvent& self = assigned;
    assigned = self;
    EXPECT_STREQ(assigned.GetCommandName(), "Copy");
    assigned = defaults;
    EXPECT_EQ(assigned.GetCommandName(), nullptr);
}
} // namespace
