// The per-frame GUI dispatch through real OnGUI behaviours: queued input and repaints, depth
// order, layout and plain behaviours, the queue's used records, the last event per display,
// display masks, focus (press outside, Tab and Shift-Tab), self-removal during the walk and
// exceptions; the module's player-loop slots.
#include <gtest/gtest.h>
#include "engine/graphics/effects/GUITexture.h"
#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/IMGUIManagedHooks.h"
#include "engine/player/PlayerLoop.h"
#include "tests/engine/imgui/scripting/IMGUITestSupport.h"

namespace guidispatch_tests
{
using imguitest::SeenEvents;
using imguitest::SeenTags;

GUIEventRecord Event(int32_t type, float x, float y, int32_t display = 0)
{
    GUIEventRecord e(display);
    e.type = type;
    e.mousePosition = Vector2f(x, y);
    return e;
}

GUIEventRecord Key(uint16_t character, int32_t modifiers = 0)
{
    GUIEventRecord e(0);
    e.type = 4;
    e.character = character;
    e.modifiers = modifiers;
    return e;
}

class GUIDispatchTest : public ::testing::Test
{
protected:
    void TearDown() override { GetIMGUIManagedHooks() = IMGUIManagedHooks(); }
    imguitest::IMGUIWorld gui;
    GUIDispatcher& D() { return *GetGUIDispatcher(); }
};

TEST_F(GUIDispatchTest, ModuleWritesItsSlotsAndEventsPassThroughWithoutBehaviours)
{
    EXPECT_EQ(PlayerLoopCallbacks[kGUIUpdate], &ProcessQueuedInput);
    ASSERT_NE(GetIIMGUI(), nullptr);
    GUIEventRecord e = Event(0, 5, 5);
    D().mouseUsedLastEvent = 1;
    D().DispatchEvent(e, true);
    EXPECT_EQ(e.type, 0);
    EXPECT_EQ(D().mouseUsedLastEvent, 0);
    EXPECT_EQ(GetGUIDisplayStackDepth(), 0);
    // The GUI texture drawing sees the current state's GUI matrix and the GUI scale.
    GUIMatrixHooks& hooks = GetGUIMatrixHooks();
    ASSERT_NE(hooks.getMatrix, nullptr);
    DisplayGUIState& s = GetGUIState(0);
    s.clip.BeginClipFrame(s);
    Matrix4x4f twice;
    twice.SetScale(Vector3f(2, 2, 1));
    s.clip.SetMatrix(s, twice);
    Matrix4x4f m, inverse;
    EXPECT_TRUE(hooks.getMatrix(m, inverse));
    EXPECT_FLOAT_EQ(m.Get(0, 0), 2.0f);
    EXPECT_FLOAT_EQ(inverse.Get(1, 1), 0.5f);
    EXPECT_FLOAT_EQ(hooks.getPixelScale(), 2.0f);
    // Snapping happens on the device pixels of the scaled space: 1.3 is 2.6 pixels, snapped to 3.
    EXPECT_FLOAT_EQ(SnapPointToPixels(Vector2f(1.3f, 0)).x, 1.5f);
    s.clip.SetMatrix(s, Matrix4x4f().SetIdentity());
    s.clip.ResetClipStack();
}

TEST_F(GUIDispatchTest, RepaintDrawsHighestDepthFirstAndInputGoesLowestDepthFirst)
{
    imguitest::Probe& a = gui.Add("a");
    imguitest::Probe& b = gui.Add("b");
    a.depth = 5;
    b.depth = 2;
    RepaintDisplay(0);
    // Layout pass in list order, then the repaint from the highest depth down.
    EXPECT_EQ(SeenTags(), "a:8 b:8 a:7 b:7");
    SeenEvents().clear();
    GetGUIEventQueue().Push(Event(0, 1, 1));
    b.useOnEvent = true;
    ProcessQueuedInput();
    EXPECT_EQ(SeenTags(), "a:8 b:8 b:0") << "b (depth 2) uses the press; a is not called";
    EXPECT_EQ(GetGUIEventQueue().Size(), 0u) << "used records leave the queue";
}

TEST_F(GUIDispatchTest, PlainBehavioursRunAtOnceAndUnusedRecordsStayQueued)
{
    gui.Add("plain", false);
    gui.Add("laid");
    GetGUIEventQueue().Push(Event(1, 3, 3));
    GetGUIEventQueue().Push(Event(2, 4, 4)); // pointer moves are never dispatched
    ProcessQueuedInput();
    EXPECT_EQ(SeenTags(), "plain:1 laid:8 laid:1");
    ASSERT_EQ(GetGUIEventQueue().Size(), 2u);
    EXPECT_EQ(D().lastEvent[0].type, 2) << "the move still became the display's last event";
    EXPECT_FLOAT_EQ(D().lastEvent[0].mousePosition.x, 4.0f);
}

TEST_F(GUIDispatchTest, RepaintUsesTheLatestQueuedEventOfItsDisplay)
{
    gui.Add("a");
    GetGUIEventQueue().Push(Event(0, 10, 20));
    GetGUIEventQueue().Push(Event(1, 30, 40));
    GetGUIEventQueue().Push(Event(1, 99, 99, 1));
    ProcessQueuedInput();
    SeenEvents().clear();
    RepaintDisplay(0);
    ASSERT_EQ(SeenEvents().size(), 2u);
    EXPECT_EQ(SeenEvents()[1].type, 7);
    EXPECT_FLOAT_EQ(SeenEvents()[1].x, 30.0f);
    EXPECT_FLOAT_EQ(SeenEvents()[1].y, 40.0f);
}

bool DisplayOneOnly(ScriptingClassPtr, const char*, int32_t& value)
{
    value = 2;
    return true;
}

TEST_F(GUIDispatchTest, BehavioursAreCalledOnlyForDisplaysInTheirMask)
{
    GetIMGUIManagedHooks().getGUITargetAttrValue = &DisplayOneOnly;
    gui.Add("one");
    GetIMGUIManagedHooks() = IMGUIManagedHooks();
    gui.Add("zero");
    RepaintDisplay(0);
    EXPECT_EQ(SeenTags(), "zero:8 zero:7");
    SeenEvents().clear();
    RepaintDisplay(1);
    EXPECT_EQ(SeenTags(), "one:8 one:7");
    // Out-of-range displays are neither repainted nor dispatched from the queue.
    SeenEvents().clear();
    RepaintDisplay(9);
    GetGUIEventQueue().Push(Event(0, 1, 1, 12));
    ProcessQueuedInput();
    EXPECT_EQ(SeenTags(), "");
}

TEST_F(GUIDispatchTest, ABehaviourLeavingDuringItsOwnGUIDoesNotBreakTheWalk)
{
    imguitest::Probe& a = gui.Add("a", false);
    gui.Add("b", false);
    a.disableSelf = true;
    RepaintDisplay(0);
    EXPECT_EQ(SeenTags(), "a:7 b:7");
    SeenEvents().clear();
    RepaintDisplay(0);
    EXPECT_EQ(SeenTags(), "b:7");
}

TEST_F(GUIDispatchTest, APressNoControlUsesClearsKeyboardFocusAndTabMovesIt)
{
    imguitest::Probe& a = gui.Add("a");
    imguitest::Probe& b = gui.Add("b");
    a.focusables = 2;
    b.focusables = 2;
    RepaintDisplay(0); // ids: a 1st, 2nd; b 3rd, 4th
    GUIEventRecord tab = Key(9);
    D().DispatchEvent(tab, true);
    const int32_t first = D().savedKeyboardControl[0];
    EXPECT_NE(first, 0);
    GUIEventRecord shiftTab = Key(9, 1);
    D().DispatchEvent(shiftTab, true);
    const int32_t last = D().savedKeyboardControl[0];
    EXPECT_EQ(last, first + 3) << "Shift-Tab from the first control wraps to the last list's last";
    GUIEventRecord again = Key(9);
    D().DispatchEvent(again, true);
    EXPECT_EQ(D().savedKeyboardControl[0], first) << "Tab from the last wraps to the first";
    GUIEventRecord press = Event(0, 500, 500);
    D().DispatchEvent(press, true);
    EXPECT_EQ(D().savedKeyboardControl[0], 0);
}

TEST_F(GUIDispatchTest, ShiftTabWithNothingFocusedSelectsTheLastFocusableControl)
{
    imguitest::Probe& a = gui.Add("a");
    a.focusables = 3;
    RepaintDisplay(0);
    GUIEventRecord shiftTab = Key(25, 1);
    D().DispatchEvent(shiftTab, true);
    const int32_t last = D().savedKeyboardControl[0];
    EXPECT_NE(last, 0);
    GUIEventRecord tab = Key(9);
    D().DispatchEvent(tab, true);
    EXPECT_EQ(D().savedKeyboardControl[0], last - 2) << "from the last of three, Tab wraps to the first";
}

TEST_F(GUIDispatchTest, ButtonPressedInsideAndReleasedOutsideThroughTheQueue)
{
    imguitest::Probe& a = gui.Add("a");
    a.button = true;
    GetIMGUIManagedHooks().setMouseMoved = [] {};
    GetGUIEventQueue().Push(Event(0, 15, 15));
    GetGUIEventQueue().Push(Event(1, 80, 80));
    ProcessQueuedInput();
    EXPECT_EQ(GetGUIEventQueue().Size(), 0u) << "both records used";
    EXPECT_EQ(a.clicks, 0);
    EXPECT_EQ(GetSharedControlState().hotControl, 0);
    GetGUIEventQueue().Push(Event(0, 15, 15));
    GetGUIEventQueue().Push(Event(1, 16, 16));
    ProcessQueuedInput();
    EXPECT_EQ(a.clicks, 1);
}

bool g_ExitRequest = false;
int g_FromException = 0;
bool EndFromException(ScriptingExceptionPtr)
{
    ++g_FromException;
    return g_ExitRequest;
}

TEST_F(GUIDispatchTest, ExceptionsUnwindTheStateAndAreLoggedUnlessTheyAskToExit)
{
    imguitest::Probe& a = gui.Add("a");
    a.raise = true;
    GetIMGUIManagedHooks().endGUIFromException = &EndFromException;
    g_FromException = 0;
    g_ExitRequest = true;
    behaviourtest::Logged().clear();
    RepaintDisplay(0);
    EXPECT_EQ(g_FromException, 2);
    EXPECT_FALSE(behaviourtest::LogContains("probe failed"));
    EXPECT_EQ(GetGUIState(0).guiDepth, 0);
    EXPECT_EQ(GetGUIState(0).controlIdList, nullptr);
    EXPECT_TRUE(GetGUIState(0).clip.IsEmpty());
    g_ExitRequest = false;
    RepaintDisplay(0);
    EXPECT_TRUE(behaviourtest::LogContains("probe failed"));
    EXPECT_EQ(GetGUIState(0).guiDepth, 0);
}
// What a GUI pass keeps alive for its callers (the bindings hand strings and objects out raw,
// kept as locals) goes when the pass ends: the main thread drains its locals at no other point,
// and a GUI drawn every frame (the diagnostics bench) kept every frame's. A local kept before
// the passes stays. Layout and plain behaviours, repaints and queued input alike.
TEST_F(GUIDispatchTest, WhatAPassKeepsForItsCallersGoesWhenThePassEnds)
{
    gui.AddScriptProbe("laid out", true);
    gui.AddScriptProbe("plain", false);
    static int passes;
    imguitest::ScriptProbe::body = [](imguitest::ScriptProbe&) {
        ++passes;
        for (int i = 0; i < 20; ++i)
            managed::KeepLocal(managed::String::NewUTF8("a temporary of the pass"));
    };
    managed::Ref<managed::String> outside = managed::String::NewUTF8("kept before the passes");
    managed::KeepLocal(outside);
    const struct
    {
        const char* name;
        bool input; // queued presses instead of repaints
    } cases[] = {{"repainted", false}, {"pressed", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        passes = 0;
        const size_t before = managed::GetLocalObjectCount();
        for (int frame = 0; frame < 50; ++frame)
        {
            if (c.input)
            {
                GetGUIEventQueue().Push(Event(0, 1, 1));
                ProcessQueuedInput();
            }
            else
                RepaintDisplay(0);
        }
        EXPECT_GE(passes, 100) << "both behaviours ran every frame";
        EXPECT_EQ(managed::GetLocalObjectCount(), before) << passes << " passes";
    }
    imguitest::ScriptProbe::body = nullptr;
    EXPECT_GE(outside->GetRefCount(), 2u) << "the local kept before the passes was released";
}
} // namespace guidispatch_tests
