// Selectable: the records' defaults and equality, the interaction states from pointer and
// selection payloads, the disabled override, the canvas-group walk, the tint, sprite and trigger
// transitions, navigation by hand and by the geometric search, and the enable/disable rules.
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/images/UIImages.h"
#include "tests/engine/ui/controls/ControlsTestSupport.h"

namespace selectabletests
{
using controlstest::ControlsWorld;
using QuarnEngine::Color;
using UIControls::Selectable;

void ExpectColor(const Color& expected, const Color& got, const char* what)
{
    EXPECT_NEAR(expected.r, got.r, 1e-4f) << what;
    EXPECT_NEAR(expected.g, got.g, 1e-4f) << what;
    EXPECT_NEAR(expected.b, got.b, 1e-4f) << what;
    EXPECT_NEAR(expected.a, got.a, 1e-4f) << what;
}

// Distinct colours per state, so the renderer shows which state was applied.
UIControls::TransitionColors TestColors()
{
    UIControls::TransitionColors c = UIControls::TransitionColors::GetDefault();
    c.m_NormalColor = Color(1, 1, 1, 1);
    c.m_HighlightedColor = Color(0, 1, 0, 1);
    c.m_PressedColor = Color(0, 0, 1, 1);
    c.m_DisabledColor = Color(0.5f, 0.5f, 0.5f, 0.5f);
    c.m_FadeDuration = 0.1f;
    return c;
}

class SelectableTest : public ::testing::Test
{
protected:
    void Build()
    {
        canvas = w.MakeOverlayCanvas();
        s = w.MakeControl<Selectable>("sel", canvas, 100, 50, 40, 20, &go);
        other = w.MakeGraphic("other", canvas, 20, 20, 10, 10);
        canvas->Activate();
        s->SetColors(TestColors());
        w.Frame();
    }
    // Lets a fade finish (0.1 s) and answers the renderer's colour.
    Color Shown()
    {
        w.Frame(0.2);
        return ControlsWorld::RendererColor(go);
    }

    ControlsWorld w;
    GameObject* canvas = nullptr;
    GameObject* go = nullptr;
    GameObject* other = nullptr;
    Selectable* s = nullptr;
};
} // namespace selectabletests

using namespace selectabletests;

TEST(SelectableRecords, DefaultsAndEquality)
{
    ControlsWorld w;
    const UIControls::TransitionColors d = UIControls::TransitionColors::GetDefault();
    ExpectColor(Color(1, 1, 1, 1), d.m_NormalColor, "normal");
    ExpectColor(Color(0.9607843f, 0.9607843f, 0.9607843f, 1), d.m_HighlightedColor, "highlighted");
    ExpectColor(Color(0.78431374f, 0.78431374f, 0.78431374f, 1), d.m_PressedColor, "pressed");
    ExpectColor(Color(0.78431374f, 0.78431374f, 0.78431374f, 0.5019608f), d.m_DisabledColor, "disabled");
    EXPECT_EQ(1.0f, d.m_ColorMultiplier);
    EXPECT_EQ(0.1f, d.m_FadeDuration);

    UIControls::TransitionColors e = d;
    e.m_NormalColor.r += 1e-6f; // inside the colour equality's tolerance
    EXPECT_TRUE(d == e);
    e.m_FadeDuration = 0.1000001f; // exact on the floats
    EXPECT_TRUE(d != e);
    managed::Ref<managed::BoxedValue> boxed = managed::Box(d);
    EXPECT_TRUE(d.Equals(boxed.Get()));
    managed::Ref<managed::BoxedValue> number = managed::Box(1.0f);
    EXPECT_FALSE(d.Equals(number.Get()));

    UIControls::Navigation n = UIControls::Navigation::GetDefault();
    EXPECT_EQ(UIControls::kNavigationAllAxes, n.m_Mode);
    EXPECT_FALSE(n.m_SelectOnUp);
    managed::Ref<UIControls::TransitionTriggers> t = managed::New<UIControls::TransitionTriggers>();
    ASSERT_TRUE(t->m_NormalTrigger);
    EXPECT_GT(t->m_PressedTrigger->GetLength(), 0);
}

TEST_F(SelectableTest, NewSelectableTakesItsGraphicAndDefaults)
{
    Build();
    EXPECT_EQ(UIControls::kTransitionTint, s->GetTransition());
    EXPECT_TRUE(s->GetInteractable());
    ASSERT_TRUE(s->GetTargetGraphic());
    EXPECT_EQ(ControlsWorld::Managed(go), QuarnEngine::ComponentAccess::GetGameObject(s->GetTargetGraphic().Get()).Get());
    EXPECT_FALSE(s->GetImage()); // a plain graphic is no image
    EXPECT_EQ(UIControls::kStateNormal, s->GetCurrentState());
    EXPECT_EQ(1, Selectable::GetActiveSelectables()->Count());
}

TEST_F(SelectableTest, PointerAndSelectionPayloadsGiveTheStates)
{
    Build();
    GameObject* self = go;
    struct Step
    {
        const char* what;
        int event; // 0 enter, 1 exit, 2 down, 3 up, 4 select, 5 deselect
        GameObject* pressTarget;
        UIControls::InteractionState expected;
    } steps[] = {
        {"enter with nothing pressed", 0, nullptr, UIControls::kStateHighlighted},
        {"down inside", 2, self, UIControls::kStatePressed},
        {"exit while down, press on this", 1, self, UIControls::kStateHighlighted},
        {"up outside", 3, self, UIControls::kStateNormal},
        {"enter while another holds the press", 0, other, UIControls::kStateNormal},
        {"selected", 4, nullptr, UIControls::kStateHighlighted},
        {"exit while selected", 1, other, UIControls::kStateHighlighted},
        {"deselected", 5, nullptr, UIControls::kStateNormal},
    };
    const Color colours[4] = {Color(1, 1, 1, 1), Color(0, 1, 0, 1), Color(0, 0, 1, 1), Color(0.5f, 0.5f, 0.5f, 0.5f)};
    for (const Step& step : steps)
    {
        managed::Ref<UIEvents::PointerEventInfo> p = w.Pointer(step.pressTarget);
        switch (step.event)
        {
        case 0: s->OnPointerEnter(p.Get()); break;
        case 1: s->OnPointerExit(p.Get()); break;
        case 2: s->OnPointerDown(p.Get()); break;
        case 3: s->OnPointerUp(p.Get()); break;
        case 4: s->OnSelect(p.Get()); break;
        default: s->OnDeselect(p.Get()); break;
        }
        EXPECT_EQ(step.expected, s->GetCurrentState()) << step.what;
        ExpectColor(colours[step.expected], Shown(), step.what);
    }
    // Other buttons than the left one leave the flags alone.
    managed::Ref<UIEvents::PointerEventInfo> right = w.Pointer(nullptr, UIEvents::PointerButton::Right);
    s->OnPointerDown(right.Get());
    EXPECT_FALSE(s->GetPointerDown());
}

TEST_F(SelectableTest, NotInteractableShowsDisabledButKeepsTheEvaluatedState)
{
    Build();
    managed::Ref<UIEvents::PointerEventInfo> p = w.Pointer();
    s->OnPointerEnter(p.Get());
    s->SetInteractable(false);
    EXPECT_EQ(UIControls::kStateHighlighted, s->GetCurrentState());
    ExpectColor(Color(0.5f, 0.5f, 0.5f, 0.5f), Shown(), "disabled look");
    // Pointer events change nothing while not interactable.
    s->OnPointerExit(p.Get());
    EXPECT_EQ(UIControls::kStateHighlighted, s->GetCurrentState());
    s->SetInteractable(true);
    EXPECT_EQ(UIControls::kStateNormal, s->GetCurrentState());
    ExpectColor(Color(1, 1, 1, 1), Shown(), "normal again");

    // The colour multiplier scales all four channels.
    UIControls::TransitionColors c = TestColors();
    c.m_NormalColor = Color(0.25f, 0.25f, 0.25f, 0.25f);
    c.m_ColorMultiplier = 2;
    s->SetColors(c);
    ExpectColor(Color(0.5f, 0.5f, 0.5f, 0.5f), Shown(), "multiplied");
}

TEST_F(SelectableTest, InteractableOffClearsTheSelectionOfTheEventSystem)
{
    Build();
    w.MakeSystem();
    w.system->Select(ControlsWorld::Managed(go));
    EXPECT_TRUE(s->GetSelected());
    s->SetInteractable(false);
    EXPECT_FALSE(w.system->GetCurrentSelection());
    ExpectColor(Color(0.5f, 0.5f, 0.5f, 0.5f), Shown(), "disabled");

    // A left press selects it (navigation on) through the active system.
    s->SetInteractable(true);
    managed::Ref<UIEvents::PointerEventInfo> p = w.Pointer(go);
    s->OnPointerDown(p.Get());
    EXPECT_EQ(ControlsWorld::Managed(go), w.system->GetCurrentSelection().Get());
    // With navigation off it is not selected.
    s->OnPointerUp(p.Get());
    w.system->Select(nullptr);
    UIControls::Navigation off;
    off.m_Mode = UIControls::kNavigationOff;
    s->SetNavigation(off);
    s->OnPointerDown(p.Get());
    EXPECT_FALSE(w.system->GetCurrentSelection());
}

TEST_F(SelectableTest, CanvasGroupsAboveAllowOrForbidInteraction)
{
    canvas = w.MakeOverlayCanvas();
    GameObject* outer = w.ui.MakeUIObject("outer", canvas);
    GameObject* inner = w.ui.MakeUIObject("inner", outer);
    s = w.MakeControl<Selectable>("sel", inner, 100, 50, 40, 20, &go);
    UI::CanvasGroup* outerGroup = w.ui.AddCanvasGroup(outer);
    UI::CanvasGroup* innerGroup = w.ui.AddCanvasGroup(inner);
    canvas->Activate();
    s->SetColors(TestColors());
    w.Frame();
    EXPECT_TRUE(s->CanInteract());

    outerGroup->SetInteractable(false);
    EXPECT_FALSE(s->CanInteract());
    ExpectColor(Color(0.5f, 0.5f, 0.5f, 0.5f), Shown(), "a group above forbids");

    // The inner group ignores the groups above it: the walk stops at its level.
    innerGroup->SetIgnoreParentGroups(true);
    EXPECT_TRUE(s->CanInteract());
    ExpectColor(Color(1, 1, 1, 1), Shown(), "ignored parents");
    innerGroup->SetInteractable(false);
    EXPECT_FALSE(s->CanInteract());
}

// Groups stacked above a control with each switch a game sets: the model reads, from the control
// up, the enabled groups to the first enabled one that ignores its parents; the control may be
// used when every group read is interactable. A switched-off group locks nothing.
TEST_F(SelectableTest, CanvasGroupChainsAllowInteractionAsTheGroupModelSays)
{
    struct Level
    {
        bool interactable, ignoreParents, enabled;
    };
    struct Chain
    {
        const char* name;
        std::vector<Level> levels; // outermost first
    };
    const std::vector<Chain> chains = {
        {"one locking group", {{false, false, true}}},
        {"a switched-off locking group", {{false, false, false}}},
        {"a switched-off locking group under an open one", {{true, false, true}, {false, false, false}}},
        {"a locking group above one that ignores parents", {{false, false, true}, {true, true, true}}},
        {"a switched-off ignoring group stops nothing", {{false, false, true}, {true, true, false}}},
        {"three deep, the middle one switched off", {{true, false, true}, {false, true, false}, {true, false, true}}},
        {"three deep, a locking group above the middle ignoring one", {{false, false, true}, {true, true, true}, {true, false, true}}},
    };
    int wrong = 0;
    for (const Chain& c : chains)
    {
        GameObject* root = w.MakeOverlayCanvas();
        GameObject* parent = root;
        std::vector<UI::CanvasGroup*> groups;
        for (size_t i = 0; i < c.levels.size(); ++i)
        {
            GameObject* level = w.ui.MakeUIObject("level", parent);
            groups.push_back(w.ui.AddCanvasGroup(level));
            parent = level;
        }
        GameObject* made = nullptr;
        Selectable* control = w.MakeControl<Selectable>("sel", parent, 100, 50, 40, 20, &made);
        root->Activate();
        w.Frame();
        for (size_t i = 0; i < c.levels.size(); ++i)
        {
            groups[i]->SetInteractable(c.levels[i].interactable);
            groups[i]->SetIgnoreParentGroups(c.levels[i].ignoreParents);
            groups[i]->SetEnabled(c.levels[i].enabled);
        }
        w.Frame();
        bool want = true;
        for (size_t i = c.levels.size(); i-- > 0;)
        {
            if (!c.levels[i].enabled)
                continue;
            want = want && c.levels[i].interactable;
            if (c.levels[i].ignoreParents)
                break;
        }
        if (control->CanInteract() != want)
        {
            ++wrong;
            ADD_FAILURE() << c.name << ": the control " << (want ? "should" : "should not") << " be usable";
        }
        root->Deactivate();
    }
    EXPECT_EQ(0, wrong) << "of " << chains.size() << " chains";
}

// Groups changed after the control has read them, as a game does mid-screen: each change tells
// the control, which reads the groups left above it (a destroyed group locks nothing, like one
// switched off; a control moved out from under a group is no longer locked by it).
TEST_F(SelectableTest, CanvasGroupsChangedAfterTheControlReadThemAreReadAgain)
{
    enum Change
    {
        kDestroy,   // the group component destroyed
        kSwitchOff, // switched off
        kOffThenOn, // switched off and on again in one frame
        kMoveOut,   // the control moved to the canvas, out from under every group
        kLock,      // the group made not interactable
        kMoveIn,    // the control moved from the canvas under the group
        kMoveBelow, // the control moved from the canvas under a plain object below the group
    };
    struct Row
    {
        const char* name;
        std::vector<bool> interactable, ignoreParents; // outermost first
        size_t changed;
        Change change;
        bool want;
    };
    const std::vector<Row> rows = {
        {"a locking group destroyed", {false}, {false}, 0, kDestroy, true},
        {"a locking group switched off", {false}, {false}, 0, kSwitchOff, true},
        {"a locking group switched off and on", {false}, {false}, 0, kOffThenOn, false},
        {"a locking group under an open one destroyed", {true, false}, {false, false}, 1, kDestroy, true},
        {"an ignoring group under a locking one destroyed", {false, true}, {false, true}, 1, kDestroy, false},
        {"an open group above a locking one destroyed", {true, false}, {false, false}, 0, kDestroy, false},
        {"the control moved out from under a locking group", {false}, {false}, 0, kMoveOut, true},
        {"an open group made locking", {true}, {false}, 0, kLock, false},
        {"the control moved under a locking group", {false}, {false}, 0, kMoveIn, false},
        {"the control moved under an ignoring group below a locking one", {false, true}, {false, true}, 1, kMoveIn, true},
        {"the control moved under a plain object below a locking group", {false}, {false}, 0, kMoveBelow, false},
    };
    int wrong = 0;
    for (const Row& r : rows)
    {
        GameObject* root = w.MakeOverlayCanvas();
        GameObject* parent = root;
        std::vector<UI::CanvasGroup*> groups;
        for (size_t i = 0; i < r.interactable.size(); ++i)
        {
            GameObject* level = w.ui.MakeUIObject("level", parent);
            groups.push_back(w.ui.AddCanvasGroup(level));
            groups.back()->SetInteractable(r.interactable[i]);
            groups.back()->SetIgnoreParentGroups(r.ignoreParents[i]);
            parent = level;
        }
        GameObject* made = nullptr;
        Selectable* control = w.MakeControl<Selectable>("sel", r.change == kMoveIn || r.change == kMoveBelow ? root : parent, 100, 50, 40, 20, &made);
        root->Activate();
        w.Frame();
        UI::CanvasGroup* g = groups[r.changed];
        switch (r.change)
        {
        case kDestroy: DestroyObjectImmediate(g); break;
        case kSwitchOff: g->SetEnabled(false); break;
        case kOffThenOn:
            g->SetEnabled(false);
            g->SetEnabled(true);
            break;
        case kMoveOut: made->GetTransform().SetParent(&root->GetTransform(), WorldPositionStays); break;
        case kLock: g->SetInteractable(false); break;
        case kMoveIn: made->GetTransform().SetParent(&g->GetGameObject().GetTransform(), WorldPositionStays); break;
        case kMoveBelow:
            made->GetTransform().SetParent(&w.ui.MakeUIObject("plain", &g->GetGameObject())->GetTransform(),
                                           WorldPositionStays);
            break;
        }
        w.Frame();
        if (control->CanInteract() != r.want)
        {
            ++wrong;
            ADD_FAILURE() << r.name << ": the control " << (r.want ? "should" : "should not") << " be usable";
        }
        root->Deactivate();
    }
    EXPECT_EQ(0, wrong) << "of " << rows.size() << " rows";
}

TEST_F(SelectableTest, EnableAndDisableResetTheLook)
{
    Build();
    managed::Ref<UIEvents::PointerEventInfo> p = w.Pointer();
    s->OnPointerEnter(p.Get());
    s->OnSelect(p.Get());
    ExpectColor(Color(0, 1, 0, 1), Shown(), "highlighted");
    eventstest::SetEnabled(s, false);
    EXPECT_FALSE(s->GetPointerInside());
    EXPECT_FALSE(s->GetSelected());
    EXPECT_EQ(0, Selectable::GetActiveSelectables()->Count());
    // Reset to white at once, without a frame.
    ExpectColor(Color(1, 1, 1, 1), ControlsWorld::RendererColor(go), "white when disabled");

    // Enabling a selected control starts it highlighted, applied instantly.
    s->SetSelected(true);
    eventstest::SetEnabled(s, true);
    EXPECT_EQ(UIControls::kStateHighlighted, s->GetCurrentState());
    ExpectColor(Color(0, 1, 0, 1), ControlsWorld::RendererColor(go), "highlighted at once");
}

namespace selectabletests
{
std::vector<std::string> g_AnimatorCalls;
managed::Ref<QuarnEngine::Behaviour> g_Animator;
bool g_Bound = true;
managed::Ref<QuarnEngine::Behaviour> FakeAnimator(Selectable*)
{
    return g_Animator;
}
bool FakeEnabled(QuarnEngine::Behaviour*)
{
    return true;
}
bool FakeBound(QuarnEngine::Behaviour*)
{
    return g_Bound;
}
void FakeSet(QuarnEngine::Behaviour*, managed::String* name)
{
    g_AnimatorCalls.push_back("set:" + UIEvents::TextOf(name));
}
void FakeReset(QuarnEngine::Behaviour*, managed::String* name)
{
    g_AnimatorCalls.push_back("reset:" + UIEvents::TextOf(name));
}
} // namespace selectabletests

TEST_F(SelectableTest, TriggersGoToTheAnimatorOnlyWhenItIsThere)
{
    Build();
    s->SetTransition(UIControls::kTransitionTrigger);
    managed::Ref<UIEvents::PointerEventInfo> p = w.Pointer();
    // Without an animator (the animator module absent) nothing happens.
    s->OnPointerEnter(p.Get());
    EXPECT_EQ(UIControls::kStateHighlighted, s->GetCurrentState());

    UIControls::SelectableAnimatorHooks saved = UIControls::GetSelectableAnimatorHooks();
    UIControls::SelectableAnimatorHooks& hooks = UIControls::GetSelectableAnimatorHooks();
    hooks.getAnimator = &FakeAnimator;
    hooks.isActiveAndEnabled = &FakeEnabled;
    hooks.hasBoundPlayables = &FakeBound;
    hooks.setTrigger = &FakeSet;
    hooks.resetTrigger = &FakeReset;
    // Any live behaviour stands for the animator.
    g_Animator = managed::Ref<QuarnEngine::Behaviour>(s);
    g_AnimatorCalls.clear();
    s->OnPointerExit(p.Get());
    ASSERT_EQ(5u, g_AnimatorCalls.size());
    EXPECT_EQ("reset:Normal", g_AnimatorCalls[0]);
    EXPECT_EQ("reset:Pressed", g_AnimatorCalls[1]);
    EXPECT_EQ("reset:Highlighted", g_AnimatorCalls[2]);
    EXPECT_EQ("reset:Disabled", g_AnimatorCalls[3]);
    EXPECT_EQ("set:Normal", g_AnimatorCalls[4]);

    // No bound playables, or an empty name: skipped.
    g_AnimatorCalls.clear();
    g_Bound = false;
    s->OnPointerEnter(p.Get());
    EXPECT_TRUE(g_AnimatorCalls.empty());
    g_Bound = true;
    s->GetAnimationTriggers()->m_HighlightedTrigger = managed::String::NewUTF8("");
    s->OnPointerExit(p.Get());
    g_AnimatorCalls.clear();
    s->OnPointerEnter(p.Get());
    EXPECT_TRUE(g_AnimatorCalls.empty());
    g_Animator = nullptr;
    hooks = saved;
}

TEST_F(SelectableTest, SpriteSwapOverridesTheTargetImage)
{
    static bool mapped = (CreateManagedScriptForClass(UICore::Image::StaticClass()), true);
    (void)mapped;
    canvas = w.MakeOverlayCanvas();
    go = w.ui.MakeUIObject("img", canvas, true);
    UICore::Image* image = w.Add<UICore::Image>(go);
    s = w.Add<Selectable>(go);
    GameObject* spriteStandIn = w.ui.MakeUIObject("pressedSprite");
    canvas->Activate();
    EXPECT_EQ(image, s->GetImage().Get());
    UIControls::SpriteState sprites;
    // Any engine object stands for a sprite here (the image only stores the override).
    sprites.m_PressedSprite = managed::Ref<QuarnEngine::Object>(ControlsWorld::Managed(spriteStandIn));
    s->SetSpriteState(sprites);
    s->SetTransition(UIControls::kTransitionSprite);
    managed::Ref<UIEvents::PointerEventInfo> p = w.Pointer(go);
    s->OnPointerEnter(p.Get());
    s->OnPointerDown(p.Get());
    EXPECT_EQ(ControlsWorld::Managed(spriteStandIn), image->m_SpriteOverride.Get());
    s->OnPointerUp(p.Get());
    EXPECT_FALSE(image->m_SpriteOverride); // no highlighted sprite: the own sprite again
}

TEST_F(SelectableTest, NavigationByHandAndByTheSearch)
{
    canvas = w.MakeOverlayCanvas();
    GameObject *ga = nullptr, *gb = nullptr, *gc = nullptr, *gd = nullptr, *ge = nullptr;
    Selectable* a = w.MakeControl<Selectable>("a", canvas, 100, 50, 20, 10, &ga);
    Selectable* nearRight = w.MakeControl<Selectable>("near", canvas, 140, 50, 20, 10, &gb);
    Selectable* farRight = w.MakeControl<Selectable>("far", canvas, 190, 50, 10, 10, &gc);
    Selectable* up = w.MakeControl<Selectable>("up", canvas, 100, 90, 20, 10, &gd);
    Selectable* beside = w.MakeControl<Selectable>("beside", canvas, 100, 20, 20, 10, &ge);
    canvas->Activate();
    w.Frame();
    w.MakeSystem();
    (void)farRight;

    EXPECT_EQ(nearRight, a->FindRightNeighbour().Get()); // the nearer of two in line
    EXPECT_EQ(up, a->FindUpNeighbour().Get());
    EXPECT_EQ(beside, a->FindDownNeighbour().Get());
    EXPECT_FALSE(a->FindLeftNeighbour()); // nothing ahead on the left, no wrap-around

    // Candidates that cannot take part are skipped; the next best wins.
    nearRight->SetInteractable(false);
    EXPECT_EQ(farRight, a->FindRightNeighbour().Get());
    nearRight->SetInteractable(true);
    UIControls::Navigation off;
    off.m_Mode = UIControls::kNavigationOff;
    nearRight->SetNavigation(off);
    EXPECT_EQ(farRight, a->FindRightNeighbour().Get());

    // Horizontal mode answers nothing up or down.
    UIControls::Navigation horizontal;
    horizontal.m_Mode = UIControls::kNavigationHorizontal;
    a->SetNavigation(horizontal);
    EXPECT_FALSE(a->FindUpNeighbour());
    EXPECT_EQ(farRight, a->FindRightNeighbour().Get());

    // Manual: the stored neighbours only; a null one means no move.
    UIControls::Navigation manual;
    manual.m_Mode = UIControls::kNavigationManual;
    manual.m_SelectOnLeft = managed::Ref<Selectable>(beside);
    a->SetNavigation(manual);
    EXPECT_EQ(beside, a->FindLeftNeighbour().Get());
    EXPECT_FALSE(a->FindRightNeighbour());

    // A move payload selects the neighbour through its event system.
    w.system->Select(ControlsWorld::Managed(ga));
    managed::Ref<UIEvents::AxisEventInfo> move = managed::New<UIEvents::AxisEventInfo>(w.system);
    move->SetDirection(UIEvents::NavDirection::Right);
    a->OnMove(move.Get());
    EXPECT_EQ(ControlsWorld::Managed(ga), w.system->GetCurrentSelection().Get());
    move->SetDirection(UIEvents::NavDirection::Left);
    a->OnMove(move.Get());
    EXPECT_EQ(ControlsWorld::Managed(ge), w.system->GetCurrentSelection().Get());
    EXPECT_TRUE(beside->GetSelected());

    // The edge point touches the unit square in the direction given.
    QuarnEngine::RectTransform* rect = uicoretest::UIWorld::RectOf(ga);
    const QuarnEngine::Vector3 edge = Selectable::EdgePoint(rect, QuarnEngine::Vector2(0.5f, 0.25f));
    EXPECT_NEAR(10.0f, edge.x, 1e-4f);
    EXPECT_NEAR(2.5f, edge.y, 1e-4f);
    EXPECT_EQ(0.0f, Selectable::EdgePoint(nullptr, QuarnEngine::Vector2(1, 0)).x);
}

// Two selectables linked by hand, each naming the other: destroyed, both go (their wrappers are
// freed), where the links kept them and everything they hold for the rest of the process.
TEST_F(SelectableTest, SelectablesLinkedByHandGoWhenDestroyed)
{
    canvas = w.MakeOverlayCanvas();
    GameObject *ga = nullptr, *gb = nullptr;
    Selectable* a = w.MakeControl<Selectable>("a", canvas, 100, 50, 20, 10, &ga);
    Selectable* b = w.MakeControl<Selectable>("b", canvas, 140, 50, 20, 10, &gb);
    canvas->Activate();
    w.Frame();
    UIControls::Navigation toB;
    toB.m_Mode = UIControls::kNavigationManual;
    toB.m_SelectOnRight = managed::Ref<Selectable>(b);
    a->SetNavigation(toB);
    UIControls::Navigation toA;
    toA.m_Mode = UIControls::kNavigationManual;
    toA.m_SelectOnLeft = managed::Ref<Selectable>(a);
    b->SetNavigation(toA);
    // Only the selectables name each other from here.
    toA = UIControls::Navigation();
    toB = UIControls::Navigation();
    const uint32_t weakA = managed::GCHandleNew(a, managed::kGCHandleKindWeak);
    const uint32_t weakB = managed::GCHandleNew(b, managed::kGCHandleKindWeak);
    DestroyObjectImmediate(ga);
    DestroyObjectImmediate(gb);
    w.Frame();
    managed::CollectGarbage();
    EXPECT_FALSE(managed::GCHandleGetTarget(weakA)) << "the first is still kept";
    EXPECT_FALSE(managed::GCHandleGetTarget(weakB)) << "the second is still kept";
    managed::GCHandleFree(weakA);
    managed::GCHandleFree(weakB);
}

// Input turned off while a selectable is held (a pause menu disabling the module or the event
// system, or hiding its object) lets go of it: hovered again after input comes back, without a
// press, it shows highlighted, not pressed.
TEST_F(SelectableTest, InputTurnedOffWhileHeldLetsGoOfThePress)
{
    enum Off
    {
        kModule,
        kSystem,
        kSystemObject
    };
    for (Off off : {kModule, kSystem, kSystemObject})
        for (bool touch : {false, true})
        {
            ControlsWorld world;
            GameObject* c = world.MakeOverlayCanvas();
            GameObject* obj = nullptr;
            Selectable* sel = world.MakeControl<Selectable>("sel", c, 100, 50, 40, 20, &obj);
            c->Activate();
            GameObject* systemGo = world.MakeSystem();
            eventstest::ScriptedInput* in = world.input;
            auto step = [&] {
                world.Frame();
                in->NextFrame();
            };
            in->touchSupported = touch;
            in->mouse = QuarnEngine::Vector2(100, 50);
            step();
            step();
            if (touch)
                in->touches = {eventstest::ScriptedInput::MakeTouch(0, 100, 50, QuarnEngine::TouchPhase::Began)};
            else
                in->down[0] = in->held[0] = true;
            step();
            ASSERT_EQ(UIControls::kStatePressed, sel->GetCurrentState()) << off << touch;
            if (off == kModule)
                eventstest::SetEnabled(world.module, false);
            else if (off == kSystem)
                eventstest::SetEnabled(world.system, false);
            else
                systemGo->Deactivate();
            // The finger or button comes up while input is off; then input comes back on.
            in->touches.clear();
            in->held[0] = false;
            in->up[0] = !touch;
            step();
            eventstest::SetEnabled(world.module, true);
            eventstest::SetEnabled(world.system, true);
            systemGo->Activate();
            in->touchSupported = false;
            in->mouse = QuarnEngine::Vector2(5, 5);
            step();
            in->mouse = QuarnEngine::Vector2(100, 50);
            step();
            EXPECT_EQ(UIControls::kStateHighlighted, sel->GetCurrentState())
                << "off " << off << (touch ? " touch" : " mouse");
        }
}
