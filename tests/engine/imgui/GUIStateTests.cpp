// GUI states, the display stack, both event-type filters, the hot-control change with its
// capture calls, the current-event ownership and the event record's copies.
#include <gtest/gtest.h>
#include <cstring>
#include "engine/core/utility/UTF16String.h"
#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/IMGUIManagedHooks.h"
#include "tests/engine/core/utility/LogCapture.h"

namespace guistate_tests
{
int g_Takes = 0, g_Removes = 0;
void Take()
{
    ++g_Takes;
}
void Remove()
{
    ++g_Removes;
}

class GUIStateTest : public ::testing::Test
{
protected:
    void SetUp() override { CreateGUIStates(); }
    void TearDown() override
    {
        while (GetGUIDisplayStackDepth() > 0)
            PopGUIDisplay();
        DestroyGUIStates();
        GetIMGUIManagedHooks() = IMGUIManagedHooks();
    }
};

TEST_F(GUIStateTest, StatesStartAsCreatedAndTheEmptyDisplayStackMeansDisplayZero)
{
    DisplayGUIState& s = GetGUIState(3);
    EXPECT_EQ(s.displayIndex, 3);
    EXPECT_EQ(s.enabled, 1);
    EXPECT_EQ(s.color.a, 1.0f);
    EXPECT_EQ(s.pixelsPerPoint, 1.0f);
    ASSERT_NE(s.currentEvent, nullptr);
    EXPECT_EQ(s.currentEvent->type, 11);
    EXPECT_EQ(s.currentEvent->displayIndex, 3);
    EXPECT_TRUE(s.ownsCurrentEvent);
    EXPECT_EQ(s.shared, &GetSharedControlState());
    EXPECT_EQ(GetSharedControlState().nextControlId, 1);
    EXPECT_EQ(&GetCurrentGUIState(), &GetGUIState(0));
    EXPECT_EQ(GetCurrentDisplay(), 0);
    ASSERT_TRUE(PushGUIDisplay(5));
    EXPECT_EQ(&GetCurrentGUIState(), &GetGUIState(5));
    PopGUIDisplay();
    EXPECT_EQ(GetCurrentDisplay(), 0);
}

TEST_F(GUIStateTest, DisplayStackRefusesItsHundredTwentyNinthEntryAndDisplaysOutsideTheRange)
{
    LogCapture log;
    for (int i = 0; i < kGUIDisplayStackSize; ++i)
        ASSERT_TRUE(PushGUIDisplay(i % 8));
    EXPECT_FALSE(PushGUIDisplay(1));
    EXPECT_EQ(GetGUIDisplayStackDepth(), kGUIDisplayStackSize);
    EXPECT_TRUE(log.Contains("display stack"));
    while (GetGUIDisplayStackDepth() > 0)
        PopGUIDisplay();
    EXPECT_FALSE(PushGUIDisplay(8));
    EXPECT_FALSE(PushGUIDisplay(-1));
    EXPECT_EQ(GetGUIDisplayStackDepth(), 0);
    PopGUIDisplay(); // an empty stack stays empty
    EXPECT_EQ(GetGUIDisplayStackDepth(), 0);
}

struct FilterCase
{
    int enabled, inside, hot, keyboard, control, type, expected;
};

TEST_F(GUIStateTest, EventTypeFiltersFollowEnabledClipHotAndKeyboardControl)
{
    const FilterCase cases[] = {
        // No hot control: the plain filter.
        {1, -1, 0, 0, 5, 0, 0},
        {1, 0, 0, 0, 5, 0, 11},
        {1, 0, 0, 0, 5, 1, 11},
        {1, 0, 0, 0, 5, 16, 11},
        {1, 0, 0, 0, 5, 3, 3},
        {1, 0, 0, 0, 5, 4, 4},
        {0, -1, 0, 0, 5, 4, 11},
        {0, -1, 0, 0, 5, 7, 7},
        {0, -1, 0, 0, 5, 8, 8},
        {0, -1, 0, 0, 5, 12, 12},
        // A hot control with the pointer outside the clip: releases reach only it.
        {1, 0, 9, 0, 9, 1, 1},
        {1, 0, 9, 0, 5, 1, 11},
        {1, 0, 9, 0, 5, 21, 11},
        {1, -1, 9, 0, 5, 1, 1},
        {0, -1, 9, 0, 9, 1, 11},
        // Keys outside the clip reach the hot and the keyboard-focused control.
        {1, 0, 9, 5, 5, 4, 4},
        {1, 0, 9, 5, 7, 4, 11},
        {1, 0, 9, 5, 9, 6, 6},
        {0, 0, 9, 5, 5, 4, 11},
        // Repaint, layout and used pass even when disabled; 22 and above pass unchanged.
        {0, 0, 9, 0, 5, 7, 7},
        {0, 0, 9, 0, 5, 8, 8},
        {0, 0, 9, 0, 5, 22, 22},
        {0, 0, 9, 0, 5, 9, 9},
    };
    DisplayGUIState& s = GetGUIState(0);
    for (const FilterCase& c : cases)
    {
        s.enabled = c.enabled;
        s.mouseInsideClip = c.inside;
        s.shared->hotControl = c.hot;
        s.keyboardControl = c.keyboard;
        s.currentEvent->type = c.type;
        const int32_t got = c.hot == 0 && c.control == 5 ? FilterEventType(s, *s.currentEvent)
                                                        : GetEventTypeForControl(s, *s.currentEvent, c.control);
        EXPECT_EQ(got, c.expected) << "enabled " << c.enabled << " inside " << c.inside << " hot " << c.hot
                                   << " control " << c.control << " type " << c.type;
        if (c.hot == 0)
        {
            EXPECT_EQ(GetEventTypeForControl(s, *s.currentEvent, c.control), FilterEventType(s, *s.currentEvent));
        }
    }
}

TEST_F(GUIStateTest, SetHotControlTellsTheManagedSideEveryTime)
{
    g_Takes = g_Removes = 0;
    DisplayGUIState& s = GetGUIState(0);
    SetHotControl(s, 4); // no managed side: only stored
    EXPECT_EQ(s.shared->hotControl, 4);
    GetIMGUIManagedHooks().takeCapture = &Take;
    GetIMGUIManagedHooks().removeCapture = &Remove;
    SetHotControl(s, 4);
    SetHotControl(s, 4);
    EXPECT_EQ(g_Takes, 2);
    SetHotControl(s, 0);
    SetHotControl(s, 0);
    EXPECT_EQ(g_Removes, 2);
    EXPECT_EQ(s.shared->hotControl, 0);
}

TEST_F(GUIStateTest, SetCurrentEventFreesTheOwnedEventOnceAndStopsOwning)
{
    DisplayGUIState& s = GetGUIState(2);
    GUIEventRecord mine(2);
    SetCurrentEvent(s, &mine);
    EXPECT_EQ(s.currentEvent, &mine);
    EXPECT_FALSE(s.ownsCurrentEvent);
    GUIEventRecord other(2);
    SetCurrentEvent(s, &other); // not owned: not freed
    EXPECT_EQ(s.currentEvent, &other);
    SetCurrentEvent(s, &mine);
    s.currentEvent = nullptr; // the stack records go before the states
}

TEST_F(GUIStateTest, BehaviourGUICallResetsTheStateAndTheListAndFreesTooltips)
{
    DisplayGUIState& s = GetGUIState(0);
    ControlIdList list;
    list.cursor = 3;
    list.hasFocus = 1;
    list.scanState = 3;
    s.color = ColorRGBAf(0, 0, 0, 0);
    s.enabled = 0;
    s.changed = 1;
    BeginBehaviourGUI(s, &list);
    EXPECT_EQ(s.controlIdList, &list);
    EXPECT_EQ(s.color.r, 1.0f);
    EXPECT_EQ(s.enabled, 1);
    EXPECT_EQ(s.changed, 0);
    EXPECT_EQ(s.depth, 1);
    EXPECT_EQ(s.guiDepth, 1);
    EXPECT_EQ(list.cursor, 0);
    EXPECT_EQ(list.scanState, 1);
    EXPECT_EQ(list.firstFocusable, -1);
    const uint16_t tip[2] = {'h', 'i'};
    SetMouseTooltip(s, tip, 2);
    SetMouseTooltip(s, tip, 1); // replaces, frees the old one
    SetKeyboardTooltip(s, tip, 2);
    ASSERT_NE(s.mouseTooltip, nullptr);
    EXPECT_EQ(s.mouseTooltip->GetLength(), 1);
    EndBehaviourGUI(s);
    EXPECT_EQ(s.mouseTooltip, nullptr);
    EXPECT_EQ(s.keyboardTooltip, nullptr);
    EXPECT_EQ(s.controlIdList, nullptr);
    EXPECT_EQ(s.guiDepth, 0);
}

TEST(GUIEventRecordTest, CopiesOwnTheirCommandNameAndInitResets)
{
    GUIEventRecord a(4);
    EXPECT_EQ(a.type, 11);
    EXPECT_EQ(a.GetCommandName(), nullptr);
    GUIEventRecord b(a);
    EXPECT_EQ(b.GetCommandName(), nullptr);
    a.SetCommandName("Copy");
    a.type = 0;
    a.mousePosition = Vector2f(3, 4);
    b.SetCommandName("Old");
    b = a;
    ASSERT_NE(b.GetCommandName(), nullptr);
    EXPECT_STREQ(b.GetCommandName(), "Copy");
    EXPECT_NE(b.GetCommandName(), a.GetCommandName());
    EXPECT_EQ(b.mousePosition.y, 4.0f);
    b.Init(6);
    EXPECT_EQ(b.type, 11);
    EXPECT_EQ(b.displayIndex, 6);
    EXPECT_EQ(b.mousePosition.x, 0.0f);
    EXPECT_EQ(b.GetCommandName(), nullptr);
}
} // namespace guistate_tests
