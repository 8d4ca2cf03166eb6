// The toggle-driven controls on real toggles: objects following the toggle (an empty slot skipped,
// an object in two lists), the fades through canvas groups frame by frame, colour blends with
// auto hide, interactable flags, sprite swaps, the missing toggle, and the static listener.
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/controls/Button.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/core/Tweens.h"
#include "engine/ui/images/UIImages.h"
#include "engine/scripting/ManagedScript.h"
#include "framework/ui/ToggleControls.h"
#include "platform/managed/Delegate.h"
#include "tests/framework/ui/UIBindTestSupport.h"

namespace togglecontrolstests
{
using namespace VelmoraRuntime;
float g_Dt = 0.05f;
float Dt()
{
    return g_Dt;
}

class ToggleControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uibindtest::EnsureBindStarted();
        static bool scripts = [] {
            RegisterToggleControlClasses();
            for (managed::Class* k : {ToggleActivator::StaticClass(), ToggleAnimator::StaticClass(),
                                      ToggleColor::StaticClass(), ToggleInteractable::StaticClass(),
                                      ToggleSprite::StaticClass()})
                CreateManagedScriptForClass(k);
            return true;
        }();
        (void)scripts;
        w = std::make_unique<uibindtest::BindWorld>();
        saved = UICore::TweenClock::deltaTime;
        UICore::TweenClock::deltaTime = &Dt;
        g_Dt = 0.05f;
        toggle = w->controls.MakeControl<UIControls::Toggle>("Toggle", w->canvas, 50, 50, 20, 20, &toggleObject);
        toggle->SetIsOn(false);
    }
    void TearDown() override
    {
        UICore::TweenClock::deltaTime = saved;
        w.reset();
    }
    managed::Ref<managed::Array> Objects(std::initializer_list<GameObject*> list)
    {
        managed::Ref<managed::Array> a = managed::Array::New(QuarnEngine::RegisterGameObjectClass(), list.size());
        int64_t i = 0;
        for (GameObject* go : list)
            a->SetRef(i++, go != nullptr ? controlstest::ControlsWorld::Managed(go) : nullptr);
        return a;
    }
    // Adds the control to the toggle's object (inactive meanwhile, so fields are set before it
    // wakes).
    template <typename T, typename F>
    T* AddControl(F&& configure)
    {
        toggleObject->Deactivate();
        T* c = w->controls.Add<T>(toggleObject);
        configure(c);
        toggleObject->Activate();
        w->Frame();
        return c;
    }

    std::unique_ptr<uibindtest::BindWorld> w;
    GameObject* toggleObject = nullptr;
    UIControls::Toggle* toggle = nullptr;
    float (*saved)() = nullptr;
};
} // namespace togglecontrolstests

using namespace togglecontrolstests;

TEST_F(ToggleControlsTest, ActivatorListsFollowTheToggleAndSkipEmptySlots)
{
    GameObject* on1 = w->Object("On1", w->canvas);
    GameObject* on2 = w->Object("On2", w->canvas);
    GameObject* off = w->Object("Off", w->canvas);
    GameObject* both = w->Object("Both", w->canvas);
    GameObject* later = w->Object("Later", w->canvas);
    later->Deactivate();
    AddControl<ToggleActivator>([&](ToggleActivator* a) {
        a->onObjects = Objects({on1, nullptr, on2, both});
        a->offObjects = Objects({off});
        a->activateObjects = Objects({later});
        a->deactivateObjects = Objects({nullptr, both, later});
    });
    // Off at start: on objects inactive, off object active, deactivate objects inactive.
    EXPECT_FALSE(on1->IsActive());
    EXPECT_FALSE(on2->IsActive()) << "the empty slot before it must not stop the apply";
    EXPECT_TRUE(off->IsActive());
    EXPECT_FALSE(both->IsActive());
    EXPECT_FALSE(later->IsActive());
    toggle->SetIsOn(true);
    EXPECT_TRUE(on1->IsActive());
    EXPECT_TRUE(on2->IsActive());
    EXPECT_FALSE(off->IsActive());
    EXPECT_TRUE(both->IsActive());
    EXPECT_TRUE(later->IsActive());
    toggle->SetIsOn(false);
    EXPECT_FALSE(both->IsActive());
    EXPECT_FALSE(later->IsActive());
}

TEST_F(ToggleControlsTest, ActivatorFadesThroughTheCanvasGroup)
{
    GameObject* panel = w->Object("Panel", w->canvas);
    UI::CanvasGroup* group = w->controls.ui.AddCanvasGroup(panel);
    AddControl<ToggleActivator>([&](ToggleActivator* a) {
        a->onObjects = Objects({panel});
        a->fade = true;
        a->fadeDuration = 0.2f;
    });
    // Off at start: the fade to 0 runs; the object stays active until it ends.
    EXPECT_TRUE(panel->IsActive());
    for (int i = 0; i < 4; ++i)
        w->Frame(0.05);
    EXPECT_NEAR(0.0f, group->GetAlpha(), 1e-4f);
    w->Frame(0.05);
    EXPECT_FALSE(panel->IsActive());
    // On: active at once, the alpha climbs over the duration.
    toggle->SetIsOn(true);
    EXPECT_TRUE(panel->IsActive());
    w->Frame(0.05);
    w->Frame(0.05);
    EXPECT_NEAR(0.5f, group->GetAlpha(), 0.06f);
    for (int i = 0; i < 4; ++i)
        w->Frame(0.05);
    EXPECT_NEAR(1.0f, group->GetAlpha(), 1e-4f);
    EXPECT_TRUE(panel->IsActive());
}

TEST_F(ToggleControlsTest, ColourBlendsAndAutoHide)
{
    GameObject* g = nullptr;
    UIControls::Button* b = w->controls.MakeControl<UIControls::Button>("Mark", w->canvas, 10, 10, 10, 10, &g);
    (void)b;
    managed::Ref<UICore::Graphic> graphic = controlstest::ControlsWorld::GraphicOf(g);
    graphic->SetColor(QuarnEngine::Color(0, 0, 0, 0));
    ToggleColor* c = AddControl<ToggleColor>([&](ToggleColor* tc) {
        tc->target = graphic;
        tc->toggledColor = QuarnEngine::Color(1, 0.5f, 0, 1);
        tc->transitTime = 0.2f;
    });
    EXPECT_EQ(0.0f, c->normalColor.a);
    // On: the blend runs over the transit time and the target is shown.
    toggle->SetIsOn(true);
    EXPECT_TRUE(uibindtest::BindWorld::Enabled(graphic.Get()));
    w->Frame(0.05);
    w->Frame(0.05);
    EXPECT_NEAR(0.5f, graphic->GetColor().r, 1e-4f);
    EXPECT_NEAR(0.5f, graphic->GetColor().a, 1e-4f);
    // Off half-way: from the blended colour back to the normal one, hidden at alpha 0.
    toggle->SetIsOn(false);
    for (int i = 0; i < 5; ++i)
        w->Frame(0.05);
    EXPECT_NEAR(0.0f, graphic->GetColor().a, 1e-4f);
    EXPECT_FALSE(uibindtest::BindWorld::Enabled(graphic.Get()));
    // No transit time: at once; turning on always shows it.
    c->transitTime = 0;
    toggle->SetIsOn(true);
    EXPECT_EQ(1.0f, graphic->GetColor().a);
    EXPECT_TRUE(uibindtest::BindWorld::Enabled(graphic.Get()));
}

TEST_F(ToggleControlsTest, InteractablesSpritesAndTheStaticListener)
{
    UIControls::Button* a = w->controls.MakeControl<UIControls::Button>("A", w->canvas, 10, 10, 10, 10);
    UIControls::Button* b = w->controls.MakeControl<UIControls::Button>("B", w->canvas, 30, 10, 10, 10);
    AddControl<ToggleInteractable>([&](ToggleInteractable* t) {
        t->onSelectables = managed::Array::New(UIControls::Selectable::StaticClass(), 2);
        t->onSelectables->SetRef(1, a); // slot 0 empty
        t->offSelectables = managed::Array::New(UIControls::Selectable::StaticClass(), 1);
        t->offSelectables->SetRef(0, b);
    });
    EXPECT_FALSE(a->GetInteractable());
    EXPECT_TRUE(b->GetInteractable());
    toggle->SetIsOn(true);
    EXPECT_TRUE(a->GetInteractable());
    EXPECT_FALSE(b->GetInteractable());

    // A sprite swap on an image (game objects stand in for sprites).
    GameObject* imageObject = w->Object("Icon", w->canvas);
    auto* image = w->Add<UICore::Image>(imageObject);
    QuarnEngine::Object* normal = controlstest::ControlsWorld::Managed(w->Object("normal"));
    QuarnEngine::Object* toggled = controlstest::ControlsWorld::Managed(w->Object("toggled"));
    image->SetSprite(normal);
    toggle->SetIsOn(false);
    ToggleSprite* s = AddControl<ToggleSprite>([&](ToggleSprite* ts) {
        ts->target = image;
        ts->toggledSprite = toggled;
    });
    EXPECT_EQ(normal, s->normalSprite.Get());
    toggle->SetIsOn(true);
    EXPECT_EQ(toggled, image->GetSprite().Get());
    toggle->SetIsOn(false);
    EXPECT_EQ(normal, image->GetSprite().Get());
    s->toggledSprite = nullptr;
    toggle->SetIsOn(true);
    EXPECT_EQ(nullptr, image->GetSprite().Get());

    // The static listener hears the toggle.
    controlstest::Heard().clear();
    ToggleControl::AddListener(toggle, controlstest::BoolListener("t").Get());
    toggle->SetIsOn(false);
    EXPECT_EQ("toggle:t:0", controlstest::HeardText());
}

TEST_F(ToggleControlsTest, WithoutAToggleTheAssertionIsLoggedAndNothingApplies)
{
    GameObject* lone = w->Object("Lone", w->canvas);
    GameObject* target = w->Object("Target", w->canvas);
    lone->Deactivate();
    auto* a = w->controls.Add<ToggleActivator>(lone);
    a->offObjects = Objects({target});
    target->Deactivate();
    lone->Activate();
    w->Frame();
    EXPECT_FALSE(target->IsActive());
    EXPECT_TRUE(behaviourtest::LogContains("The toggle control needs a Toggle on its game object."));
}
