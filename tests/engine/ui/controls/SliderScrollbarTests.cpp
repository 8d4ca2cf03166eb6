// Slider (values, whole numbers, visuals on the fill and handle anchors, press and drag,
// navigation) and Scrollbar (steps, handle anchors, drag, page repeat while held, navigation).
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/controls/Scrollbar.h"
#include "engine/ui/controls/Slider.h"
#include "tests/engine/ui/controls/ControlsTestSupport.h"

namespace sliderscrollbartests
{
using controlstest::ControlsWorld;
using controlstest::HeardText;
using QuarnEngine::Vector2;
using UIControls::Scrollbar;
using UIControls::Slider;

// A child stretched over its parent.
GameObject* Stretched(ControlsWorld& w, const char* name, GameObject* parent)
{
    GameObject* go = w.ui.MakeUIObject(name, parent);
    QuarnEngine::RectTransform* r = uicoretest::UIWorld::RectOf(go);
    r->set_anchorMin(Vector2(0, 0));
    r->set_anchorMax(Vector2(1, 1));
    r->set_sizeDelta(Vector2(0, 0));
    r->set_anchoredPosition(Vector2(0, 0));
    return go;
}

class SliderTest : public ::testing::Test
{
protected:
    // A 100 x 20 slider centred at (100, 50): its track runs from x 50 to 150 on screen. The
    // handle is 10 wide inside a stretched handle area; the fill fills a stretched fill area.
    void Build()
    {
        canvas = w.MakeOverlayCanvas();
        slider = w.MakeControl<Slider>("slider", canvas, 100, 50, 100, 20, &go);
        GameObject* fillArea = Stretched(w, "fillArea", go);
        fill = Stretched(w, "fill", fillArea);
        GameObject* handleArea = Stretched(w, "handleArea", go);
        handle = Stretched(w, "handle", handleArea);
        uicoretest::UIWorld::RectOf(handle)->set_sizeDelta(Vector2(10, 0));
        slider->m_FillRect = uicoretest::UIWorld::RectOf(fill);
        slider->m_HandleRect = uicoretest::UIWorld::RectOf(handle);
        canvas->Activate();
        slider->GetOnValueChanged()->AddListener(controlstest::FloatListener());
        w.Frame();
    }
    managed::Ref<UIEvents::PointerEventInfo> At(float x, float y)
    {
        managed::Ref<UIEvents::PointerEventInfo> p = w.Pointer(go);
        p->position = Vector2(x, y);
        return p;
    }
    Vector2 FillMin() { return uicoretest::UIWorld::RectOf(fill)->get_anchorMin(); }
    Vector2 FillMax() { return uicoretest::UIWorld::RectOf(fill)->get_anchorMax(); }
    Vector2 HandleMin() { return uicoretest::UIWorld::RectOf(handle)->get_anchorMin(); }
    Vector2 HandleMax() { return uicoretest::UIWorld::RectOf(handle)->get_anchorMax(); }

    ControlsWorld w;
    GameObject* canvas = nullptr;
    GameObject* go = nullptr;
    GameObject* fill = nullptr;
    GameObject* handle = nullptr;
    Slider* slider = nullptr;
};

class ScrollbarTest : public ::testing::Test
{
protected:
    // A 100 x 20 horizontal bar centred at (100, 50), its handle in a stretched sliding area.
    void Build()
    {
        canvas = w.MakeOverlayCanvas();
        bar = w.MakeControl<Scrollbar>("bar", canvas, 100, 50, 100, 20, &go);
        GameObject* area = Stretched(w, "area", go);
        handle = Stretched(w, "handle", area);
        bar->m_HandleRect = uicoretest::UIWorld::RectOf(handle);
        canvas->Activate();
        bar->GetOnValueChanged()->AddListener(controlstest::FloatListener());
        w.Frame();
    }
    managed::Ref<UIEvents::PointerEventInfo> At(float x, float y)
    {
        managed::Ref<UIEvents::PointerEventInfo> p = w.Pointer(go);
        p->position = Vector2(x, y);
        return p;
    }
    Vector2 HandleMin() { return uicoretest::UIWorld::RectOf(handle)->get_anchorMin(); }
    Vector2 HandleMax() { return uicoretest::UIWorld::RectOf(handle)->get_anchorMax(); }

    ControlsWorld w;
    GameObject* canvas = nullptr;
    GameObject* go = nullptr;
    GameObject* handle = nullptr;
    Scrollbar* bar = nullptr;
};

managed::Ref<UIEvents::AxisEventInfo> Move(UIEvents::EventSystem* system, UIEvents::NavDirection d)
{
    managed::Ref<UIEvents::AxisEventInfo> move = managed::New<UIEvents::AxisEventInfo>(system);
    move->SetDirection(d);
    return move;
}
} // namespace sliderscrollbartests

using namespace sliderscrollbartests;

TEST_F(SliderTest, ValuesClampRoundAndReportOnlyChanges)
{
    Build();
    EXPECT_EQ(0.0f, slider->GetValue());
    slider->SetMaxValue(10);
    slider->SetWholeNumbers(true);
    EXPECT_EQ(1.0f, slider->GetStepSize());
    struct Case
    {
        float set, stored;
    } cases[] = {{2.5f, 2}, {3.5f, 4}, {-3, 0}, {12, 10}, {7.4f, 7}};
    for (const Case& c : cases)
    {
        slider->SetValue(c.set);
        EXPECT_EQ(c.stored, slider->GetValue()) << c.set;
    }
    EXPECT_EQ("value:2 value:4 value:0 value:10 value:7", HeardText());
    EXPECT_NEAR(0.7f, slider->GetNormalizedValue(), 1e-6f);

    // Changing the range re-clamps and tells only a change of the stored value.
    controlstest::Heard().clear();
    slider->SetMinValue(5);
    EXPECT_EQ("", HeardText());
    slider->SetMaxValue(6);
    EXPECT_EQ("value:6", HeardText());
    slider->SetNormalizedValue(-1);
    EXPECT_EQ(5.0f, slider->GetValue());
    slider->SetWholeNumbers(false);
    EXPECT_NEAR(0.1f, slider->GetStepSize(), 1e-6f);

    // An empty range: normalised 0, fill and handle at the start.
    slider->SetMaxValue(5);
    EXPECT_EQ(0.0f, slider->GetNormalizedValue());
    EXPECT_EQ(0.0f, FillMax().x);
    EXPECT_EQ(0.0f, HandleMin().x);
}

TEST_F(SliderTest, TheFillAndHandleAnchorsFollowTheValueAndDirection)
{
    Build();
    slider->SetValue(0.25f);
    EXPECT_EQ(Vector2(0, 0).x, FillMin().x);
    EXPECT_FLOAT_EQ(0.25f, FillMax().x);
    EXPECT_FLOAT_EQ(1.0f, FillMax().y);
    EXPECT_FLOAT_EQ(0.25f, HandleMin().x);
    EXPECT_FLOAT_EQ(0.25f, HandleMax().x);
    EXPECT_FLOAT_EQ(0.0f, HandleMin().y);
    EXPECT_FLOAT_EQ(1.0f, HandleMax().y);
    slider->SetDirection(UIControls::kSliderLeftward);
    EXPECT_FLOAT_EQ(0.75f, FillMin().x);
    EXPECT_FLOAT_EQ(1.0f, FillMax().x);
    EXPECT_FLOAT_EQ(0.75f, HandleMin().x);
    slider->SetDirection(UIControls::kSliderUpward);
    EXPECT_FLOAT_EQ(0.25f, FillMax().y);
    EXPECT_FLOAT_EQ(1.0f, FillMax().x);
    EXPECT_FLOAT_EQ(0.25f, HandleMin().y);
    EXPECT_FLOAT_EQ(0.0f, HandleMin().x);
}

TEST_F(SliderTest, PressJumpsUnlessOnTheHandleAndDragFollowsTheDistance)
{
    Build();
    // A press on the track away from the handle: the value jumps to the pointer.
    slider->OnPointerDown(At(75, 50).Get());
    EXPECT_FLOAT_EQ(0.25f, slider->GetValue());
    slider->OnPointerUp(At(75, 50).Get());
    // A press on the handle (now 70..80) does not jump; the drag keeps the grab offset.
    slider->OnPointerDown(At(77, 50).Get());
    EXPECT_FLOAT_EQ(0.25f, slider->GetValue());
    slider->OnDrag(At(117, 50).Get());
    EXPECT_NEAR(0.65f, slider->GetValue(), 1e-5f);
    slider->OnDrag(At(400, 50).Get());
    EXPECT_FLOAT_EQ(1.0f, slider->GetValue());
    // The grab offset (2 units into the handle) stays for the whole drag.
    slider->OnDrag(At(60, 50).Get());
    EXPECT_NEAR(0.08f, slider->GetValue(), 1e-5f);
    // Right button and a non-interactable slider: nothing.
    managed::Ref<UIEvents::PointerEventInfo> right = At(100, 50);
    right->button = UIEvents::PointerButton::Right;
    slider->OnDrag(right.Get());
    EXPECT_NEAR(0.08f, slider->GetValue(), 1e-5f);
    slider->SetInteractable(false);
    slider->OnPointerDown(At(140, 50).Get());
    EXPECT_NEAR(0.08f, slider->GetValue(), 1e-5f);
    // A drag candidate starts dragging on the first movement.
    managed::Ref<UIEvents::PointerEventInfo> candidate = At(100, 50);
    slider->OnDragCandidate(candidate.Get());
    EXPECT_FALSE(candidate->requireDragDistance);
}

TEST_F(SliderTest, NavigationAlongTheAxisChangesTheValue)
{
    Build();
    GameObject* aboveGo = nullptr;
    w.MakeControl<UIControls::Button>("above", canvas, 100, 90, 20, 10, &aboveGo);
    aboveGo->Activate();
    w.MakeSystem();
    w.system->Select(ControlsWorld::Managed(go));
    slider->SetValue(0.5f);
    slider->OnMove(Move(w.system, UIEvents::NavDirection::Right).Get());
    EXPECT_FLOAT_EQ(0.6f, slider->GetValue());
    slider->OnMove(Move(w.system, UIEvents::NavDirection::Left).Get());
    EXPECT_FLOAT_EQ(0.5f, slider->GetValue());
    // Across the axis the move leaves the slider.
    slider->OnMove(Move(w.system, UIEvents::NavDirection::Up).Get());
    EXPECT_EQ(ControlsWorld::Managed(aboveGo), w.system->GetCurrentSelection().Get());
    // Reversed: right lowers the value.
    slider->SetDirection(UIControls::kSliderLeftward);
    slider->OnMove(Move(w.system, UIEvents::NavDirection::Right).Get());
    EXPECT_FLOAT_EQ(0.4f, slider->GetValue());
    // Horizontal mode: a left move changes the value only without a left neighbour.
    UIControls::Navigation horizontal;
    horizontal.m_Mode = UIControls::kNavigationHorizontal;
    slider->SetNavigation(horizontal);
    slider->OnMove(Move(w.system, UIEvents::NavDirection::Left).Get());
    EXPECT_FLOAT_EQ(0.5f, slider->GetValue());
}

TEST_F(ScrollbarTest, StepsSnapTheValueAndTheNavigationStep)
{
    Build();
    bar->SetNumberOfSteps(5);
    bar->m_Value = 0.3f;
    EXPECT_FLOAT_EQ(0.25f, bar->GetValue());
    EXPECT_FLOAT_EQ(0.25f, bar->GetStepSize());
    controlstest::Heard().clear();
    bar->OnMove(Move(nullptr, UIEvents::NavDirection::Right).Get());
    EXPECT_FLOAT_EQ(0.5f, bar->GetValue());
    EXPECT_EQ("value:0.5", HeardText());
    // A raw value whose snapped value equals the previous raw value tells nothing.
    controlstest::Heard().clear();
    bar->SetValue(0.55f);
    EXPECT_EQ("", HeardText());
    EXPECT_FLOAT_EQ(0.5f, bar->GetValue());
    // Halves to even: 0.375 x 4 = 1.5 snaps to 2 steps.
    bar->m_Value = 0.375f;
    EXPECT_FLOAT_EQ(0.5f, bar->GetValue());
    bar->m_Value = 0.625f; // 2.5 steps: to 2
    EXPECT_FLOAT_EQ(0.5f, bar->GetValue());
    for (int steps : {0, 1})
    {
        bar->SetNumberOfSteps(steps);
        EXPECT_FLOAT_EQ(0.1f, bar->GetStepSize()) << steps;
    }
}

TEST_F(ScrollbarTest, HandleAnchorsFromSizeValueAndDirection)
{
    Build();
    bar->SetSize(0.2f);
    bar->SetValue(0.25f);
    EXPECT_NEAR(0.2f, HandleMin().x, 1e-6f);
    EXPECT_NEAR(0.4f, HandleMax().x, 1e-6f);
    EXPECT_FLOAT_EQ(0.0f, HandleMin().y);
    EXPECT_FLOAT_EQ(1.0f, HandleMax().y);
    bar->SetDirection(UIControls::kScrollbarLeftward);
    EXPECT_NEAR(0.6f, HandleMin().x, 1e-6f);
    EXPECT_NEAR(0.8f, HandleMax().x, 1e-6f);
    bar->SetDirection(UIControls::kScrollbarUpward);
    EXPECT_NEAR(0.2f, HandleMin().y, 1e-6f);
    EXPECT_NEAR(0.4f, HandleMax().y, 1e-6f);
    bar->SetSize(3);
    EXPECT_EQ(1.0f, bar->GetSize());
}

TEST_F(ScrollbarTest, DraggingTheHandleMovesTheValueByTheDistance)
{
    Build();
    bar->SetSize(0.2f);
    // The handle covers x 50..70 at value 0; the track left for it is 80 units.
    managed::Ref<UIEvents::PointerEventInfo> p = At(55, 50);
    bar->OnBeginDrag(p.Get());
    p->position = Vector2(95, 50);
    bar->OnDrag(p.Get());
    EXPECT_NEAR(0.5f, bar->GetValue(), 1e-5f);
    p->position = Vector2(300, 50);
    bar->OnDrag(p.Get());
    EXPECT_FLOAT_EQ(1.0f, bar->GetValue());
    // A handle filling the track: dragging does nothing.
    bar->SetSize(1);
    p->position = Vector2(60, 50);
    bar->OnDrag(p.Get());
    EXPECT_FLOAT_EQ(1.0f, bar->GetValue());
}

TEST_F(ScrollbarTest, HoldingBesideTheHandlePagesEveryFrameUntilRelease)
{
    Build();
    bar->SetSize(0.2f);
    managed::Ref<UIEvents::PointerEventInfo> p = At(140, 50);
    bar->OnPointerDown(p.Get());
    // The first page step at once, then one per frame.
    EXPECT_FLOAT_EQ(0.2f, bar->GetValue());
    w.Frame();
    EXPECT_FLOAT_EQ(0.4f, bar->GetValue());
    w.Frame();
    EXPECT_FLOAT_EQ(0.6f, bar->GetValue());
    // The handle (now 98..118) has not reached the pointer: on; release stops it.
    bar->OnPointerUp(p.Get());
    w.Frame();
    w.Frame();
    EXPECT_FLOAT_EQ(0.6f, bar->GetValue());
    EXPECT_FALSE(bar->m_RepeatRoutine);
    // Held on the handle itself: nothing.
    managed::Ref<UIEvents::PointerEventInfo> on = At(108, 50);
    bar->OnPointerDown(on.Get());
    w.Frame();
    EXPECT_FLOAT_EQ(0.6f, bar->GetValue());
    // A drag that begins ends the repeat.
    on->position = Vector2(20, 50);
    bar->OnBeginDrag(on.Get());
    w.Frame();
    w.Frame();
    EXPECT_FLOAT_EQ(0.6f, bar->GetValue());
    bar->OnPointerUp(on.Get());
}

TEST_F(SliderTest, AnimatedValuesAndDirectionChanges)
{
    Build();
    slider->SetValue(0.25f);
    controlstest::Heard().clear();
    // An animator wrote the stored value past the maximum: clamped, the visuals follow and the
    // event tells the change the visuals did not show yet.
    slider->m_Value = 3;
    slider->OnDidApplyAnimationProperties();
    EXPECT_EQ(1.0f, slider->GetValue());
    EXPECT_FLOAT_EQ(1.0f, FillMax().x);
    EXPECT_EQ("value:1", HeardText());
    // Nothing changed: no event.
    slider->OnDidApplyAnimationProperties();
    EXPECT_EQ("value:1", HeardText());

    // A change of axis with the layouts swaps the slider's own rect (100 x 20 becomes 20 x 100).
    slider->ChangeDirection(UIControls::kSliderUpward, true);
    EXPECT_EQ(UIControls::kSliderUpward, slider->GetDirection());
    const Vector2 size = uicoretest::UIWorld::RectOf(go)->get_sizeDelta();
    EXPECT_FLOAT_EQ(20.0f, size.x);
    EXPECT_FLOAT_EQ(100.0f, size.y);
    EXPECT_FLOAT_EQ(1.0f, FillMax().y);
    // Without the layouts only the direction changes.
    slider->ChangeDirection(UIControls::kSliderDownward, false);
    EXPECT_EQ(UIControls::kSliderDownward, slider->GetDirection());
    EXPECT_FLOAT_EQ(20.0f, uicoretest::UIWorld::RectOf(go)->get_sizeDelta().x);
}
