// Control ids stay stable across passes of one behaviour's GUI code; focus bookkeeping on key
// presses; Tab and Shift-Tab across lists, wrapping.
#include <gtest/gtest.h>
#include <vector>
#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/GUIState.h"

namespace controlidlist_tests
{
class ControlIdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateGUIStates();
        state = &GetGUIState(0);
    }
    void TearDown() override { DestroyGUIStates(); }
    // One GUI call asking for ids with the given hints (focus type 1), under an event type.
    std::vector<int32_t> Pass(ControlIdList& list, const std::vector<int32_t>& hints, int32_t type, int32_t focus = 1)
    {
        state->currentEvent->type = type;
        BeginBehaviourGUI(*state, &list);
        std::vector<int32_t> ids;
        for (int32_t h : hints)
            ids.push_back(GetControlID(*state, h, focus));
        EndBehaviourGUI(*state);
        return ids;
    }
    DisplayGUIState* state = nullptr;
};

TEST_F(ControlIdTest, SameHintsInTheSameOrderGiveTheSameIdsInEveryPass)
{
    ControlIdList list;
    const std::vector<int32_t> layout = Pass(list, {10, 20, 10}, 8);
    EXPECT_EQ(layout, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(Pass(list, {10, 20, 10}, 0), layout);
    EXPECT_EQ(Pass(list, {10, 20, 10}, 7), layout);
    EXPECT_EQ(list.entries.size(), 3u);
}

TEST_F(ControlIdTest, SkippedControlsKeepLaterOnesAndHintsBehindTheCursorGetNewIds)
{
    ControlIdList list;
    Pass(list, {10, 20, 30}, 8);
    // 20 skipped: 30 is still found by the forward search.
    EXPECT_EQ(Pass(list, {10, 30}, 0), (std::vector<int32_t>{1, 3}));
    // 20 asked after 30: it lies behind the cursor, so a new id and entry.
    EXPECT_EQ(Pass(list, {10, 30, 20}, 0), (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(list.entries.size(), 4u);
}

TEST_F(ControlIdTest, UsedEventsGetMinusOneAndNoListMeansTheSharedCounter)
{
    ControlIdList list;
    EXPECT_EQ(Pass(list, {10}, 12), (std::vector<int32_t>{-1}));
    EXPECT_TRUE(list.entries.empty());
    const int32_t next = state->shared->nextControlId;
    EXPECT_EQ(GetControlID(*state, 10, 1), next);
    EXPECT_EQ(GetControlID(*state, 10, 1), next + 1);
}

TEST_F(ControlIdTest, RectanglesAreRecordedForFocusableControlsOutsideLayout)
{
    ControlIdList list;
    const Rectf r(1, 2, 3, 4);
    for (int32_t type : {8, 0})
    {
        state->currentEvent->type = type;
        BeginBehaviourGUI(*state, &list);
        GetControlID(*state, 5, 1, &r);
        GetControlID(*state, 6, 2, &r); // not focusable
        EndBehaviourGUI(*state);
        EXPECT_EQ(list.entries[0].rect, type == 8 ? Rectf(-1, -1, -1, -1) : r);
        EXPECT_EQ(list.entries[1].rect, Rectf(-1, -1, -1, -1));
    }
}

TEST_F(ControlIdTest, KeyPressScanFindsNeighboursOfTheFocusedControl)
{
    ControlIdList list;
    Pass(list, {1, 2, 3, 4}, 8);
    state->keyboardControl = 2;
    Pass(list, {1, 2, 3, 4}, 4);
    EXPECT_EQ(list.firstFocusable, 1);
    EXPECT_EQ(list.previousFocusable, 1);
    EXPECT_EQ(list.nextFocusable, 3);
    EXPECT_EQ(list.lastFocusable, 4);
    EXPECT_TRUE(list.hasFocus);
    // Not focusable (types 0 and 2) or not a key press: no bookkeeping.
    Pass(list, {1, 2, 3, 4}, 4, 2);
    EXPECT_EQ(list.firstFocusable, -1);
    Pass(list, {1, 2, 3, 4}, 0);
    EXPECT_EQ(list.lastFocusable, -1);
}

struct TabCase
{
    const char* name;
    // Per list: first, last, previous, next, hasFocus.
    std::vector<std::vector<int32_t>> lists;
    bool forward;
    int32_t expected;
};

TEST(NextKeyboardControlTest, TabAndShiftTabAcrossLists)
{
    const TabCase cases[] = {
        {"next inside the focused list", {{1, 3, -1, 2, 1}, {5, 6, -1, -1, 0}}, true, 2},
        {"last of the last list wraps to the first list", {{1, 3, -1, -1, 0}, {5, 6, 5, -1, 1}}, true, 1},
        {"past the focused list to the next one with a control", {{1, 3, 2, -1, 1}, {-1, -1, -1, -1, 0}, {7, 8, -1, -1, 0}}, true, 7},
        {"no focus: the first list's first", {{-1, -1, -1, -1, 0}, {5, 6, -1, -1, 0}}, true, 5},
        {"no focus backwards: the last list's last", {{1, 3, -1, -1, 0}, {5, 6, -1, -1, 0}}, false, 6},
        {"previous inside the focused list", {{1, 3, 2, -1, 1}}, false, 2},
        {"first of the first list wraps to the last list", {{1, 3, -1, 2, 1}, {5, 6, -1, -1, 0}}, false, 6},
        {"backwards ends with the focused list itself", {{1, 3, -1, 2, 1}, {-1, -1, -1, -1, 0}}, false, 3},
        {"nothing focusable", {{-1, -1, -1, -1, 0}, {-1, -1, -1, -1, 0}}, true, 0},
        {"nothing focusable backwards", {{-1, -1, -1, -1, 0}}, false, 0},
    };
    for (const TabCase& c : cases)
    {
        std::vector<ControlIdList> lists(c.lists.size());
        std::vector<ControlIdList*> pointers;
        for (size_t i = 0; i < lists.size(); ++i)
        {
            lists[i].firstFocusable = c.lists[i][0];
            lists[i].lastFocusable = c.lists[i][1];
            lists[i].previousFocusable = c.lists[i][2];
            lists[i].nextFocusable = c.lists[i][3];
            lists[i].hasFocus = uint8_t(c.lists[i][4]);
            pointers.push_back(&lists[i]);
        }
        EXPECT_EQ(NextKeyboardControl(pointers.data(), int32_t(pointers.size()), c.forward), c.expected) << c.name;
    }
    EXPECT_EQ(NextKeyboardControl(nullptr, 0, true), 0);
}
} // namespace controlidlist_tests
