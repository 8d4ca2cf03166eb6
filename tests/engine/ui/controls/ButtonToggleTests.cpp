// Button (click by the left button through the event system, submit with the pressed flash),
// Toggle (value, check-mark fade, events) and ToggleGroup (exclusive, switch-off, membership).
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "tests/engine/ui/controls/ControlsTestSupport.h"

namespace buttontoggletests
{
using controlstest::ControlsWorld;
using controlstest::HeardText;
using QuarnEngine::Color;
using UIControls::Button;
using UIControls::Toggle;
using UIControls::ToggleGroup;

class ButtonTest : public ::testing::Test
{
protected:
    void Build()
    {
        canvas = w.MakeOverlayCanvas();
        button = w.MakeControl<Button>("button", canvas, 150, 50, 60, 40, &go);
        canvas->Activate();
        UIControls::TransitionColors c = UIControls::TransitionColors::GetDefault();
        c.m_PressedColor = Color(0, 0, 1, 1);
        c.m_HighlightedColor = Color(0, 1, 0, 1);
        c.m_FadeDuration = 0.1f;
        button->SetColors(c);
        button->GetOnClick()->AddListener(controlstest::ClickListener());
        w.MakeSystem();
        w.input->mouse = QuarnEngine::Vector2(5, 95);
        Step();
        Step();
    }
    void Step(double seconds = 0.05)
    {
        w.Frame(seconds);
        w.input->NextFrame();
    }

    ControlsWorld w;
    GameObject* canvas = nullptr;
    GameObject* go = nullptr;
    Button* button = nullptr;
};

class ToggleTest : public ::testing::Test
{
protected:
    Toggle* MakeToggle(const char* name, float x, GameObject* parent)
    {
        GameObject* tgo = nullptr;
        Toggle* t = w.MakeControl<Toggle>(name, parent, x, 50, 20, 20, &tgo);
        // The check mark: a child graphic.
        GameObject* mark = w.MakeGraphic((std::string(name) + "-mark").c_str(), tgo, x, 50, 10, 10);
        marks.push_back(mark);
        t->m_Checkmark = ControlsWorld::GraphicOf(mark);
        t->GetOnValueChanged()->AddListener(controlstest::BoolListener(name));
        return t;
    }
    void Build(int count, bool withGroup)
    {
        canvas = w.MakeOverlayCanvas();
        GameObject* groupGo = w.ui.MakeUIObject("group", canvas);
        if (withGroup)
            group = w.Add<ToggleGroup>(groupGo);
        for (int i = 0; i < count; ++i)
        {
            const char name[2] = {char('a' + i), 0};
            toggles.push_back(MakeToggle(name, 30.0f + 40.0f * float(i), canvas));
        }
        if (withGroup)
            for (Toggle* t : toggles)
                t->m_Group = managed::Ref<ToggleGroup>(group);
        canvas->Activate();
        w.Frame();
        controlstest::Heard().clear();
    }
    managed::Ref<UIEvents::PointerEventInfo> Left() { return w.Pointer(); }

    ControlsWorld w;
    GameObject* canvas = nullptr;
    ToggleGroup* group = nullptr;
    std::vector<Toggle*> toggles;
    std::vector<GameObject*> marks;
};
} // namespace buttontoggletests

using namespace buttontoggletests;

TEST_F(ButtonTest, AClickThroughTheEventSystemInvokesTheListenersOnce)
{
    Build();
    w.input->mouse = QuarnEngine::Vector2(150, 50);
    Step();
    w.input->down[0] = w.input->held[0] = true;
    Step(0.2);
    EXPECT_EQ(UIControls::kStatePressed, button->GetCurrentState());
    Color shown = ControlsWorld::RendererColor(go);
    EXPECT_NEAR(1.0f, shown.b, 1e-4f);
    EXPECT_NEAR(0.0f, shown.r, 1e-4f);
    EXPECT_EQ("", HeardText());
    w.input->up[0] = true;
    w.input->held[0] = false;
    Step(0.2);
    EXPECT_EQ("click", HeardText());
    // Pressed, the button was selected; released over it, it is highlighted.
    EXPECT_EQ(UIControls::kStateHighlighted, button->GetCurrentState());
    shown = ControlsWorld::RendererColor(go);
    EXPECT_NEAR(1.0f, shown.g, 1e-4f);
    EXPECT_NEAR(0.0f, shown.b, 1e-4f);
}

TEST_F(ButtonTest, OnlyTheLeftButtonOfAnInteractableButtonClicks)
{
    Build();
    managed::Ref<UIEvents::PointerEventInfo> right = w.Pointer(go, UIEvents::PointerButton::Right);
    button->OnPointerClick(right.Get());
    EXPECT_EQ("", HeardText());
    managed::Ref<UIEvents::PointerEventInfo> left = w.Pointer(go);
    button->OnPointerClick(left.Get());
    EXPECT_EQ("click", HeardText());
    button->SetInteractable(false);
    button->OnPointerClick(left.Get());
    button->Press();
    button->OnSubmit(left.Get());
    EXPECT_EQ("click", HeardText());
}

TEST_F(ButtonTest, SubmitClicksAndFlashesThePressedLookForOneFade)
{
    Build();
    managed::Ref<UIEvents::EventDataBase> payload = managed::New<UIEvents::EventDataBase>(w.system);
    button->OnSubmit(payload.Get());
    EXPECT_EQ("click", HeardText());
    // The pressed look fades in over 0.1 s while the flash waits for the same time (both
    // count the 0.05 s of the frame they started in, then this 0.06 s frame).
    Step(0.06);
    Color shown = ControlsWorld::RendererColor(go);
    EXPECT_NEAR(1.0f, shown.b, 1e-4f) << "pressed look";
    EXPECT_NEAR(0.0f, shown.g, 1e-4f);
    // Then the evaluated state (normal: the pointer is elsewhere) comes back.
    for (int i = 0; i < 4; ++i)
        Step(0.06);
    shown = ControlsWorld::RendererColor(go);
    EXPECT_NEAR(1.0f, shown.r, 1e-4f) << "normal again";
    EXPECT_NEAR(1.0f, shown.g, 1e-4f);
}

TEST_F(ToggleTest, AToggleFlipsFadesItsMarkAndTellsItsListeners)
{
    Build(1, false);
    Toggle* t = toggles[0];
    EXPECT_FALSE(t->GetIsOn());
    EXPECT_NEAR(0.0f, ControlsWorld::RendererColor(marks[0]).a, 1e-4f) << "mark hidden when off";
    t->OnPointerClick(Left().Get());
    EXPECT_TRUE(t->GetIsOn());
    EXPECT_EQ("toggle:a:1", HeardText());
    // The fade's first step runs at once with the last frame's 0.05 s: halfway.
    const float halfway = ControlsWorld::RendererColor(marks[0]).a;
    EXPECT_GT(halfway, 0.2f);
    EXPECT_LT(halfway, 0.9f);
    w.Frame(0.1);
    EXPECT_NEAR(1.0f, ControlsWorld::RendererColor(marks[0]).a, 1e-4f) << "faded in";

    // The same value again: no event, no effect.
    t->SetIsOn(true);
    EXPECT_EQ("toggle:a:1", HeardText());
    // Snap: the mark goes at once. Right clicks do nothing; a submit flips.
    t->m_Effect = UIControls::kToggleSnap;
    t->OnPointerClick(w.Pointer(nullptr, UIEvents::PointerButton::Right).Get());
    EXPECT_TRUE(t->GetIsOn());
    managed::Ref<UIEvents::EventDataBase> submit = managed::New<UIEvents::EventDataBase>(w.system);
    t->OnSubmit(submit.Get());
    EXPECT_FALSE(t->GetIsOn());
    EXPECT_NEAR(0.0f, ControlsWorld::RendererColor(marks[0]).a, 1e-4f) << "snapped off";
    EXPECT_EQ("toggle:a:1 toggle:a:0", HeardText());
    // Without a check mark the value and event still change.
    t->m_Checkmark = nullptr;
    t->SetIsOn(true);
    EXPECT_EQ("toggle:a:1 toggle:a:0 toggle:a:1", HeardText());
}

TEST_F(ToggleTest, AGroupWithoutSwitchOffKeepsExactlyOneOn)
{
    Build(3, true);
    Toggle *a = toggles[0], *b = toggles[1], *c = toggles[2];
    EXPECT_EQ(3, group->ToggleCount());
    a->OnPointerClick(Left().Get());
    EXPECT_EQ("toggle:a:1", HeardText());
    controlstest::Heard().clear();
    // Turning b on turns a off first, each with its own event, before b's event.
    b->OnPointerClick(Left().Get());
    EXPECT_EQ("toggle:a:0 toggle:b:1", HeardText());
    EXPECT_FALSE(a->GetIsOn());
    EXPECT_TRUE(b->GetIsOn());
    controlstest::Heard().clear();
    // Clicking the one that is on leaves it on and still tells true.
    b->OnPointerClick(Left().Get());
    EXPECT_TRUE(b->GetIsOn());
    EXPECT_EQ("toggle:b:1", HeardText());
    EXPECT_TRUE(group->AnyTogglesOn());
    EXPECT_EQ(1, group->GetActiveToggles()->Count());
    (void)c;

    // All off, even without switch-off; the flag comes back.
    controlstest::Heard().clear();
    group->SetAllTogglesOff();
    EXPECT_FALSE(group->AnyTogglesOn());
    EXPECT_FALSE(group->GetAllowSwitchOff());
    EXPECT_EQ("toggle:b:0", HeardText());
}

TEST_F(ToggleTest, AGroupWithSwitchOffLetsTheLastOneGoOff)
{
    Build(2, true);
    group->SetAllowSwitchOff(true);
    toggles[0]->OnPointerClick(Left().Get());
    toggles[0]->OnPointerClick(Left().Get());
    EXPECT_FALSE(toggles[0]->GetIsOn());
    EXPECT_EQ("toggle:a:1 toggle:a:0", HeardText());
}

TEST_F(ToggleTest, DisabledTogglesLeaveTheGroupAndComeBackQuietly)
{
    Build(2, true);
    Toggle *a = toggles[0], *b = toggles[1];
    a->SetIsOn(true);
    eventstest::SetEnabled(a, false);
    EXPECT_EQ(1, group->ToggleCount());
    EXPECT_EQ(group, a->GetGroup().Get()); // the stored group stays
    b->SetIsOn(true);
    EXPECT_TRUE(a->GetIsOn()); // not registered, not switched off
    controlstest::Heard().clear();
    // Re-enabled in the same group: registered again, the others untouched.
    eventstest::SetEnabled(a, true);
    EXPECT_EQ(2, group->ToggleCount());
    EXPECT_TRUE(b->GetIsOn());
    EXPECT_EQ("", HeardText());
}

TEST_F(ToggleTest, MovingToAnotherGroupAndMembershipErrors)
{
    Build(2, true);
    Toggle *a = toggles[0], *b = toggles[1];
    b->SetIsOn(true);
    GameObject* otherGo = w.ui.MakeUIObject("other", canvas);
    ToggleGroup* other = w.Add<ToggleGroup>(otherGo);
    otherGo->Activate();
    GameObject* cGo = nullptr;
    Toggle* c = w.MakeControl<Toggle>("c", canvas, 150, 20, 20, 20, &cGo);
    cGo->Activate();
    c->SetGroup(other);
    c->SetIsOn(true);
    controlstest::Heard().clear();
    // b, on, moves to the other group: it leaves the first and switches c off.
    c->GetOnValueChanged()->AddListener(controlstest::BoolListener("c"));
    b->SetGroup(other);
    EXPECT_EQ(1, group->ToggleCount());
    EXPECT_EQ(2, other->ToggleCount());
    EXPECT_FALSE(c->GetIsOn());
    EXPECT_TRUE(b->GetIsOn());
    EXPECT_EQ("toggle:c:0", HeardText());

    // A toggle that is not registered: the argument error before any toggle changes.
    EXPECT_THROW(group->NotifyToggleOn(b), managed::ManagedExceptionThrow);
    EXPECT_THROW(group->NotifyToggleOn(nullptr), managed::ManagedExceptionThrow);
    EXPECT_TRUE(b->GetIsOn());
    (void)a;
}

TEST_F(ToggleTest, AnAnimatedCheckMarkThatDisagreesReplaysTheValue)
{
    Build(1, false);
    Toggle* t = toggles[0];
    t->m_Effect = UIControls::kToggleSnap;
    EXPECT_FALSE(t->GetIsOn());
    // An animator showed the check mark while the value is off: the value stays off, the mark is
    // hidden again and the event tells it.
    QuarnEngine::CanvasRenderer* mark = dynamic_cast<QuarnEngine::CanvasRenderer*>(
        uicoretest::UIWorld::Wrap(uicoretest::UIWorld::RendererOf(marks[0])));
    UICore::Graphic::SetRendererColor(mark, QuarnEngine::Color(1, 1, 1, 1));
    t->OnDidApplyAnimationProperties();
    EXPECT_FALSE(t->GetIsOn());
    EXPECT_NEAR(0.0f, ControlsWorld::RendererColor(marks[0]).a, 1e-4f);
    EXPECT_EQ("toggle:a:0", HeardText());
    // When they agree nothing happens.
    controlstest::Heard().clear();
    t->OnDidApplyAnimationProperties();
    EXPECT_EQ("", HeardText());
}
