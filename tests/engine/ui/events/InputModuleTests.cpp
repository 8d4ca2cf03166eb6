// The input modules driven frame by frame through a scripted input provider over an overlay
// canvas: hover, press, release, click and click counting, drags past the threshold, drops,
// scroll, navigation with repeat, submit and cancel, touches before the mouse, and the touch
// module's mouse emulation. Also the base's shared pieces (move classification, first valid
// hit, hover chains).
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "tests/engine/ui/events/EventsTestSupport.h"

namespace inputmoduletests
{
using eventstest::EventsWorld;
using eventstest::ScriptedInput;
using QuarnEngine::TouchPhase;

class InputModuleTest : public ::testing::Test
{
protected:
    // A panel (left half) with a recorder and a button (right part) with a recorder on top of it.
    void Build(bool touchModule = false)
    {
        canvasGo = w.MakeOverlayCanvas();
        panel = w.MakeGraphic("panel", canvasGo, 60, 50, 100, 80);
        button = w.MakeGraphic("button", canvasGo, 150, 50, 60, 40);
        panelRecorder = w.AddRecorder(panel, "panel");
        buttonRecorder = w.AddRecorder(button, "button");
        canvasGo->Activate();
        w.MakeSystem(touchModule);
        input = w.input;
        // The first frames settle the canvas and choose the module.
        input->mouse = QuarnEngine::Vector2(5, 95);
        Step();
        Step();
        eventstest::Events().clear();
    }
    void Step(double seconds = 0.05)
    {
        w.Frame(seconds);
        input->NextFrame();
    }
    void MouseTo(float x, float y)
    {
        input->mouse = QuarnEngine::Vector2(x, y);
        Step();
    }
    void Press(int b = 0)
    {
        input->down[b] = true;
        input->held[b] = true;
        Step();
    }
    void Release(int b = 0)
    {
        input->up[b] = true;
        input->held[b] = false;
        Step();
    }
    void Touch(int32_t finger, float x, float y, TouchPhase phase)
    {
        input->touches = {ScriptedInput::MakeTouch(finger, x, y, phase)};
        Step();
        input->touches.clear();
    }

    EventsWorld w;
    ScriptedInput* input = nullptr;
    GameObject* canvasGo = nullptr;
    GameObject* panel = nullptr;
    GameObject* button = nullptr;
    eventstest::Recorder* panelRecorder = nullptr;
    eventstest::Recorder* buttonRecorder = nullptr;
};
} // namespace inputmoduletests

using inputmoduletests::InputModuleTest;
using eventstest::EventsWorld;
using eventstest::EventText;
using eventstest::Events;
using UIEvents::InputModuleBase;
using UIEvents::NavDirection;
using QuarnEngine::TouchPhase;

TEST(InputModuleBasics, MovesAreClassifiedWithTheDeadZone)
{
    struct Case
    {
        float x, y;
        NavDirection expected;
    } cases[] = {{0.5f, 0.3f, NavDirection::None},
                 {0.6f, 0.6f, NavDirection::Up},
                 {-0.7f, 0.2f, NavDirection::Left},
                 {0, -1, NavDirection::Down},
                 {1, 0, NavDirection::Right}};
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, InputModuleBase::ClassifyMove(c.x, c.y)) << c.x << ", " << c.y;
    EXPECT_TRUE(UIEvents::PointerModuleBase::DragStarted(QuarnEngine::Vector2(0, 0), QuarnEngine::Vector2(3, 4), 5, true));
    EXPECT_FALSE(
        UIEvents::PointerModuleBase::DragStarted(QuarnEngine::Vector2(0, 0), QuarnEngine::Vector2(3, 3.9f), 5, true));
    EXPECT_TRUE(
        UIEvents::PointerModuleBase::DragStarted(QuarnEngine::Vector2(0, 0), QuarnEngine::Vector2(0, 0), 5, false));
}

TEST(InputModuleBasics, HoverChangesTellOnlyTheObjectsBelowTheCommonAncestor)
{
    EventsWorld w;
    GameObject* a = w.ui.MakeUIObject("A");
    GameObject* b = w.ui.MakeUIObject("B", a);
    GameObject* c = w.ui.MakeUIObject("C", b);
    GameObject* d = w.ui.MakeUIObject("D", b);
    for (GameObject* go : {a, b, c, d})
        w.AddRecorder(go, go->GetName());
    a->Activate();
    w.MakeSystem();
    managed::Ref<UIEvents::PointerEventInfo> p = managed::New<UIEvents::PointerEventInfo>(w.system);
    w.module->UpdateHover(p.Get(), EventsWorld::Managed(c));
    EXPECT_EQ("C:enter B:enter A:enter", EventText());
    Events().clear();
    w.module->UpdateHover(p.Get(), EventsWorld::Managed(d));
    EXPECT_EQ("C:exit D:enter", EventText());
    ASSERT_EQ(3u, p->hoverChain.size());
    EXPECT_EQ(EventsWorld::Managed(b), p->hoverChain[0].Get());
    EXPECT_EQ(EventsWorld::Managed(d), p->hoverChain[2].Get());
    Events().clear();
    w.module->UpdateHover(p.Get(), EventsWorld::Managed(d));
    EXPECT_EQ("", EventText());
    w.module->UpdateHover(p.Get(), nullptr);
    EXPECT_EQ("B:exit A:exit D:exit", EventText());
    EXPECT_TRUE(p->hoverChain.empty());

    // The first valid hit skips records of destroyed objects.
    UIEvents::RaycastResultList hits(2);
    GameObject* gone = w.ui.MakeUIObject("gone");
    hits[0].m_GameObject = EventsWorld::Managed(gone);
    hits[1].m_GameObject = EventsWorld::Managed(a);
    w.ui.objects.pop_back();
    DestroyObjectImmediate(gone, true);
    EXPECT_EQ(EventsWorld::Managed(a), InputModuleBase::FirstValidHit(hits).m_GameObject.Get());
}

TEST_F(InputModuleTest, AMouseClickGivesEnterDownUpClickAndExit)
{
    Build();
    MouseTo(150, 50);
    EXPECT_EQ("button:enter", EventText());
    Events().clear();
    Press();
    Release();
    EXPECT_EQ("button:down button:candidate button:up button:click", EventText());
    EXPECT_EQ(1, buttonRecorder->lastClickCount);
    EXPECT_TRUE(w.system->IsPointerOverObject(-1));
    Events().clear();
    MouseTo(5, 95);
    EXPECT_EQ("button:exit", EventText());
    EXPECT_FALSE(w.system->IsPointerOverObject(-1));
}

TEST_F(InputModuleTest, ClicksCountWithinTheWindowOnTheSameTarget)
{
    Build();
    MouseTo(150, 50);
    Press();
    Release();
    EXPECT_EQ(1, buttonRecorder->lastClickCount);
    // 0.05 s frames: the next press comes 0.1 s after the first.
    Press();
    Release();
    EXPECT_EQ(2, buttonRecorder->lastClickCount);
    Step(0.4);
    Press();
    Release();
    EXPECT_EQ(1, buttonRecorder->lastClickCount) << "past the 0.3 s window";
}

TEST_F(InputModuleTest, ADragPastTheThresholdBeginsDragsAndEndsWithADrop)
{
    Build();
    MouseTo(150, 50);
    Press();
    Events().clear();
    // 3 px: below the 5 px start distance.
    MouseTo(153, 50);
    EXPECT_EQ("", EventText());
    MouseTo(155, 50);
    EXPECT_EQ("button:begin button:drag", EventText());
    Events().clear();
    MouseTo(158, 52);
    EXPECT_EQ("button:drag", EventText());
    Events().clear();
    // Released over the panel: no click, a drop upward from the panel, then the drag ends.
    MouseTo(60, 50);
    Events().clear();
    Release();
    EXPECT_EQ("button:up panel:drop button:end", EventText());
}

TEST_F(InputModuleTest, ADragCandidateMayStartTheDragAtOnce)
{
    Build();
    buttonRecorder->clearDragDistance = true;
    MouseTo(150, 50);
    Press();
    Events().clear();
    MouseTo(151, 50);
    EXPECT_EQ("button:begin button:drag", EventText());
}

TEST_F(InputModuleTest, TheWheelScrollsTheObjectUnderTheMouse)
{
    Build();
    MouseTo(60, 50);
    Events().clear();
    input->scroll = QuarnEngine::Vector2(0, 1);
    Step();
    EXPECT_EQ("panel:scroll", EventText());
}

TEST_F(InputModuleTest, ArrowKeysMoveTheSelectionWithRepeatAndReturnSubmits)
{
    Build();
    w.system->Select(EventsWorld::Managed(button));
    Events().clear();
    // A fresh press moves at once.
    input->axes["Horizontal"] = 1;
    input->buttonsDown.insert("Horizontal");
    Step(0.01);
    EXPECT_EQ("button:update button:move", EventText());
    EXPECT_EQ(NavDirection::Right, buttonRecorder->lastMove);
    Events().clear();
    // Held: nothing before the first-repeat delay, then one move, then one every 0.1 s.
    Step(0.3);
    EXPECT_EQ("button:update", EventText());
    Step(0.3);
    EXPECT_EQ("button:update button:update button:move", EventText());
    Events().clear();
    Step(0.05);
    EXPECT_EQ("button:update", EventText());
    Step(0.07);
    EXPECT_EQ("button:update button:update button:move", EventText());
    input->axes.clear();
    Events().clear();
    input->buttonsDown.insert("Submit");
    input->buttonsDown.insert("Cancel");
    Step();
    EXPECT_EQ("button:update button:submit button:cancel", EventText());
}

TEST_F(InputModuleTest, ATouchTapsAndAFrameWithTouchesIgnoresTheMouse)
{
    Build();
    input->touchSupported = true;
    Touch(0, 150, 50, TouchPhase::Began);
    EXPECT_EQ("button:enter button:down button:candidate", EventText());
    Events().clear();
    // A simultaneous mouse click elsewhere is not processed while a finger is down.
    input->mouse = QuarnEngine::Vector2(60, 50);
    input->down[0] = true;
    Touch(0, 150, 50, TouchPhase::Stationary);
    EXPECT_EQ("", EventText());
    Touch(0, 151, 50, TouchPhase::Ended);
    EXPECT_EQ("button:up button:click button:exit", EventText());
    EXPECT_FALSE(w.system->IsPointerOverObject(0));

    // First seen already ended: press and release in one frame.
    Events().clear();
    Touch(3, 60, 50, TouchPhase::Ended);
    EXPECT_EQ("panel:enter panel:down panel:candidate panel:up panel:click panel:exit", EventText());
}

TEST_F(InputModuleTest, TheTouchModuleEmulatesATouchWithTheMouse)
{
    Build(true);
    // Without touch support the module runs only when forced; the left button then stands in
    // for a finger, with hover only while it is held.
    EXPECT_FALSE(w.module->IsSupported());
    static_cast<UIEvents::TouchInputModule*>(w.module)->SetForceModuleActive(true);
    Step();
    MouseTo(150, 50);
    EXPECT_EQ("", EventText());
    Press();
    Release();
    EXPECT_EQ("button:enter button:down button:candidate button:up button:click button:exit", EventText());

    // With touch support the mouse is ignored.
    input->touchSupported = true;
    Events().clear();
    Press();
    Release();
    EXPECT_EQ("", EventText());
    Touch(1, 60, 50, TouchPhase::Began);
    Touch(1, 60, 50, TouchPhase::Ended);
    EXPECT_EQ("panel:enter panel:down panel:candidate panel:up panel:click panel:exit", EventText());
}
