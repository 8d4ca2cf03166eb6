// The toggle slide panel on a real toggle and the tween kit (ticked by the test with the scaled
// time at 0, so every value shows the animation runs on unscaled time): mid-animation values,
// an open interrupted by a close and a close interrupted by an open, the indicator, entries with
// missing parts and the missing toggle.
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "game/ui/ToggleSlidePanel.h"
#include "platform/managed/Runtime.h"
#include "platform/tween/Tween.h"
#include "tests/game/ui/lists/CellScrollerTestSupport.h"

namespace toggleslidepaneltests
{
using VelmoraGame::SlidePanelEntry;
using VelmoraGame::ToggleSlidePanel;

UI::RectTransform& Rect(GameObject* go)
{
    return dynamic_cast<UI::RectTransform&>(go->GetTransform());
}

class ToggleSlidePanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool scripts = [] {
            cellscrollertest::EnsureListClassesStarted();
            CreateManagedScriptForClass(ToggleSlidePanel::StaticClass());
            return true;
        }();
        (void)scripts;
        w = std::make_unique<cellscrollertest::ScrollerWorld>();
        DG::Tweening::DOTween::KillAll();
        toggle = w->controls.MakeControl<UIControls::Toggle>("Toggle", w->canvas, 50, 50, 20, 20, &toggleObject);
        toggle->SetIsOn(false);
        panel = w->controls.ui.MakeUIObject("Panel", w->canvas);
        group = w->controls.ui.AddCanvasGroup(panel);
        group->SetAlpha(0.0f);
        content = w->controls.ui.MakeUIObject("Content", panel);
        content->Deactivate();
        marker = w->controls.ui.MakeUIObject("Marker", w->canvas);
        indicator = w->controls.ui.MakeUIObject("Indicator", w->canvas);
        indicator->Deactivate();
        Rect(panel).SetSizeDelta(Vector2f(-40, 30));
        Rect(content).SetAnchoredPosition(Vector2f(0, 7));
    }
    void TearDown() override
    {
        DG::Tweening::DOTween::KillAll();
        w.reset();
    }
    managed::Ref<SlidePanelEntry> Entry(GameObject* p, GameObject* c, GameObject* m)
    {
        managed::Ref<SlidePanelEntry> e = managed::New<SlidePanelEntry>();
        e->panel = p != nullptr ? controlstest::ControlsWorld::Managed(p) : nullptr;
        e->content = c != nullptr ? controlstest::ControlsWorld::Managed(c) : nullptr;
        e->marker = m != nullptr ? controlstest::ControlsWorld::Managed(m) : nullptr;
        return e;
    }
    // The component on the object (inactive meanwhile, so its fields are set before it starts).
    ToggleSlidePanel* AddPanel(GameObject* host, std::initializer_list<managed::Ref<SlidePanelEntry>> list)
    {
        host->Deactivate();
        ToggleSlidePanel* s = w->controls.Add<ToggleSlidePanel>(host);
        s->expandedWidth = 301;
        s->collapsedWidth = 40;
        s->duration = 0.5f;
        s->indicator = controlstest::ControlsWorld::Managed(indicator);
        s->entries = managed::Array::New(SlidePanelEntry::StaticClass(), list.size());
        int64_t i = 0;
        for (const managed::Ref<SlidePanelEntry>& e : list)
            s->entries->SetRef(i++, e.Get());
        host->Activate();
        w->Frame();
        return s;
    }
    // Kit frames with the game's time stopped.
    static void Unscaled(int frames, float dt = 0.125f)
    {
        for (int i = 0; i < frames; ++i)
            DG::Tweening::DOTween::Tick(0.0f, dt);
    }

    std::unique_ptr<cellscrollertest::ScrollerWorld> w;
    GameObject* toggleObject = nullptr;
    UIControls::Toggle* toggle = nullptr;
    GameObject* panel = nullptr;
    UI::CanvasGroup* group = nullptr;
    GameObject* content = nullptr;
    GameObject* marker = nullptr;
    GameObject* indicator = nullptr;
};
} // namespace toggleslidepaneltests

using namespace toggleslidepaneltests;

TEST_F(ToggleSlidePanelTest, OpensOnUnscaledTimeThroughTheEaseAndRefreshesTheIndicator)
{
    ToggleSlidePanel* s = AddPanel(toggleObject, {Entry(panel, content, marker)});
    // Start animates to the toggle's state (closed): three tweens, the indicator left alone.
    EXPECT_EQ(3u, s->runningTweens.size());
    Unscaled(4);
    EXPECT_FALSE(content->IsActive());
    EXPECT_FALSE(indicator->IsActive());

    toggle->SetIsOn(true);
    EXPECT_TRUE(content->IsActive()) << "opening activates the content at once";
    EXPECT_TRUE(group->GetBlocksRaycasts());
    EXPECT_TRUE(indicator->IsActive()) << "refreshed after opening";
    // Half the duration: in-out quadratic is 0.5 there.
    Unscaled(2);
    EXPECT_NEAR(0.5f, group->GetAlpha(), 1e-4f);
    EXPECT_NEAR(-40.0f + 341.0f * 0.5f, Rect(panel).GetSizeDelta().x, 1e-3f);
    EXPECT_NEAR(30.0f, Rect(panel).GetSizeDelta().y, 1e-4f);
    EXPECT_NEAR(-75.0f, Rect(content).GetAnchoredPosition().x, 1e-3f);
    Unscaled(2);
    EXPECT_NEAR(1.0f, group->GetAlpha(), 1e-5f);
    EXPECT_FLOAT_EQ(301.0f, Rect(panel).GetSizeDelta().x);
    EXPECT_FLOAT_EQ(-150.0f, Rect(content).GetAnchoredPosition().x) << "301 halves to 150, truncated";
    EXPECT_FLOAT_EQ(7.0f, Rect(content).GetAnchoredPosition().y);
    EXPECT_TRUE(s->IsAnyOpen());
    EXPECT_EQ(0, DG::Tweening::DOTween::ActiveCount());
}

TEST_F(ToggleSlidePanelTest, EaseIsInOutQuadratic)
{
    toggle->SetIsOn(true);
    AddPanel(toggleObject, {Entry(panel, content, marker)});
    Unscaled(1);
    // A quarter of the duration: 2 * 0.25^2 of the way.
    EXPECT_NEAR(0.125f, group->GetAlpha(), 1e-4f);
    EXPECT_NEAR(-150.0f * 0.125f, Rect(content).GetAnchoredPosition().x, 1e-3f);
}

TEST_F(ToggleSlidePanelTest, ChangesKillRunningTweensWhereTheyAre)
{
    ToggleSlidePanel* s = AddPanel(toggleObject, {Entry(panel, content, marker)});
    Unscaled(4);
    // Open, then close half-way through: the close starts from the intermediate values.
    toggle->SetIsOn(true);
    Unscaled(2);
    toggle->SetIsOn(false);
    EXPECT_EQ(3u, s->runningTweens.size());
    EXPECT_NEAR(-75.0f, Rect(content).GetAnchoredPosition().x, 1e-3f) << "a kill leaves the value";
    Unscaled(2);
    EXPECT_NEAR(-37.5f, Rect(content).GetAnchoredPosition().x, 1e-3f);
    EXPECT_NEAR(0.25f, group->GetAlpha(), 1e-4f);
    EXPECT_NEAR((130.5f + -40.0f) * 0.5f, Rect(panel).GetSizeDelta().x, 1e-3f);
    EXPECT_TRUE(content->IsActive()) << "deactivated only when the close slide completes";
    Unscaled(2);
    EXPECT_FALSE(content->IsActive());
    EXPECT_FALSE(group->GetBlocksRaycasts());
    EXPECT_FLOAT_EQ(-40.0f, Rect(panel).GetSizeDelta().x);
    // The indicator is not refreshed after a close; RefreshIndicator follows the marker.
    EXPECT_TRUE(indicator->IsActive());
    marker->Deactivate();
    s->RefreshIndicator();
    EXPECT_FALSE(indicator->IsActive());

    // A close interrupted by an open never deactivates the content.
    toggle->SetIsOn(true);
    Unscaled(4);
    toggle->SetIsOn(false);
    Unscaled(1);
    toggle->SetIsOn(true);
    Unscaled(8);
    EXPECT_TRUE(content->IsActive());
    EXPECT_FLOAT_EQ(-150.0f, Rect(content).GetAnchoredPosition().x);
    s->KillTweens();
    EXPECT_TRUE(s->runningTweens.empty());
}

TEST_F(ToggleSlidePanelTest, EntriesWithMissingPartsAreSkippedAndOpenNeedsAnActivePanel)
{
    GameObject* bare = w->controls.ui.MakeUIObject("Bare", w->canvas);
    ToggleSlidePanel* s =
        AddPanel(toggleObject, {nullptr, Entry(panel, nullptr, nullptr), Entry(nullptr, content, marker),
                                Entry(bare, content, nullptr)});
    // Only the last entry is complete; the bare panel has no group, so two tweens.
    EXPECT_EQ(2u, s->runningTweens.size());
    EXPECT_FALSE(s->IsAnyOpen()) << "no entry has both a marker and a panel";
    s->KillTweens();

    // The marker's own flag and the panel's hierarchy both count.
    ToggleSlidePanel* t = AddPanel(w->controls.ui.MakeUIObject("Host", w->canvas), {Entry(panel, content, marker)});
    EXPECT_TRUE(t->IsAnyOpen());
    panel->Deactivate();
    EXPECT_FALSE(t->IsAnyOpen());
    EXPECT_TRUE(t->runningTweens.empty()) << "no toggle: nothing happens on start";
}

TEST_F(ToggleSlidePanelTest, ADestroyedPanelStopsItsTweensAndNoLongerListens)
{
    ToggleSlidePanel* s = AddPanel(toggleObject, {Entry(panel, content, marker)});
    Unscaled(4);
    toggle->SetIsOn(true);
    Unscaled(1);
    EXPECT_EQ(3, DG::Tweening::DOTween::ActiveCount());
    UICore::UIObjectCalls::DestroyImmediate(s);
    EXPECT_EQ(0, DG::Tweening::DOTween::ActiveCount());
    const float x = Rect(content).GetAnchoredPosition().x;
    toggle->SetIsOn(false);
    EXPECT_EQ(0, DG::Tweening::DOTween::ActiveCount());
    Unscaled(4);
    EXPECT_FLOAT_EQ(x, Rect(content).GetAnchoredPosition().x);
    EXPECT_TRUE(content->IsActive());
}
