// Layout element overrides by priority, the content size fitter inside the rebuild, the aspect
// ratio fitter's five rules applied at once (a ratio of zero or less leaves the rect alone),
// and a group marked during the layout phase a frame later.
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/RectOffset.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

namespace layoutfitterstests
{
using UICore::CanvasRebuildRegistry;

void PrepareFitterClasses()
{
    static bool done = [] {
        QuarnEngine::RegisterRectOffsetBindings();
        for (managed::Class* klass : {UICore::VerticalLayoutGroup::StaticClass(), UICore::LayoutElement::StaticClass(),
                                      UICore::ContentSizeFitter::StaticClass(), UICore::AspectRatioFitter::StaticClass()})
            CreateManagedScriptForClass(klass);
        return true;
    }();
    (void)done;
}

UI::RectTransform& Native(GameObject* go)
{
    return static_cast<UI::RectTransform&>(go->GetTransform());
}

UICore::VerticalLayoutGroup* g_Group = nullptr;

class LayoutFittersTest : public ::testing::Test
{
protected:
    LayoutFittersTest() { PrepareFitterClasses(); }
    CanvasRebuildRegistry* Registry() { return CanvasRebuildRegistry::GetInstance(); }
    GameObject* Root(float width, float height)
    {
        GameObject* go = ui.MakeUIObject("parent");
        Native(go).SetSizeDelta(Vector2f(width, height));
        return go;
    }
    uicoretest::UIWorld ui;
};
} // namespace layoutfitterstests

using layoutfitterstests::LayoutFittersTest;

TEST_F(LayoutFittersTest, ElementOverridesByPriorityAndMarksOnlyOnChange)
{
    GameObject* go = ui.MakeUIObject("text");
    uicoretest::LayoutProbe* text = ui.Add<uicoretest::LayoutProbe>(go);
    text->priority = 0;
    text->values[1] = 300;
    UICore::LayoutElement* element = ui.Add<UICore::LayoutElement>(go);
    go->Activate();
    QuarnEngine::RectTransform* rect = uicoretest::UIWorld::RectOf(go);
    EXPECT_EQ(300.0f, UICore::LayoutQuery::PreferredWidth(rect)) << "an element of -1 reports nothing";
    element->SetPreferredWidth(120);
    EXPECT_EQ(120.0f, UICore::LayoutQuery::PreferredWidth(rect));
    element->SetPriority(0);
    EXPECT_EQ(300.0f, UICore::LayoutQuery::PreferredWidth(rect)) << "same priority: the larger value";
    Registry()->RunUpdate();

    // The probe is a driver on the rect itself, so a change of the element queues the rect.
    element->SetPreferredWidth(120);
    EXPECT_EQ(0, Registry()->LayoutQueueCount());
    element->SetFlexibleHeight(2);
    EXPECT_EQ(1, Registry()->LayoutQueueCount());
    Registry()->RunUpdate();

    // The one-walk form answers as the three queries do, the preferred size never below the min.
    struct Case
    {
        int32_t priority;
        float min, preferred, flexible;
    };
    const Case cases[] = {{0, -1, 120, -1}, {1, 400, 120, 2}, {2, 50, -1, 0}, {0, 10, 500, 3}};
    text->values[0] = 30;
    text->values[2] = 1;
    for (const Case& c : cases)
    {
        element->m_Priority = c.priority;
        element->m_MinWidth = c.min;
        element->m_PreferredWidth = c.preferred;
        element->m_FlexibleWidth = c.flexible;
        const UICore::LayoutQuery::AxisSizes sizes = UICore::LayoutQuery::SizesAlong(rect, 0);
        EXPECT_EQ(UICore::LayoutQuery::MinWidth(rect), sizes.min) << c.priority;
        EXPECT_EQ(UICore::LayoutQuery::PreferredWidth(rect), sizes.preferred) << c.priority;
        EXPECT_EQ(UICore::LayoutQuery::FlexibleWidth(rect), sizes.flexible) << c.priority;
    }
    // The last case: equal priorities, the larger value of each.
    const UICore::LayoutQuery::AxisSizes last = UICore::LayoutQuery::SizesAlong(rect, 0);
    EXPECT_EQ(30.0f, last.min);
    EXPECT_EQ(500.0f, last.preferred);
    EXPECT_EQ(3.0f, last.flexible);
}

TEST_F(LayoutFittersTest, ContentSizeFitterSizesTheRectWithItsAnchors)
{
    struct Case
    {
        bool stretched;
        int32_t rule;
        float expectedDelta;
        float expectedWidth;
    };
    const Case cases[] = {
        {false, UICore::kFitPreferred, 300, 300},
        {true, UICore::kFitPreferred, 100, 300},
        {false, UICore::kFitMinimum, 40, 40},
        {false, 7, 300, 300}, // an unknown rule fits the preferred size
    };
    for (const Case& c : cases)
    {
        GameObject* parent = Root(200, 100);
        GameObject* go = ui.MakeUIObject("fitted", parent);
        uicoretest::LayoutProbe* text = ui.Add<uicoretest::LayoutProbe>(go);
        text->priority = 0;
        text->values[0] = 40;
        text->values[1] = 300;
        UICore::ContentSizeFitter* fitter = ui.Add<UICore::ContentSizeFitter>(go);
        fitter->m_WidthRule = c.rule;
        if (c.stretched)
        {
            layoutfitterstests::Native(go).SetAnchorMin(Vector2f(0, 0));
            layoutfitterstests::Native(go).SetAnchorMax(Vector2f(1, 1));
        }
        layoutfitterstests::Native(go).SetSizeDelta(Vector2f(10, 10));
        parent->Activate();
        UICore::LayoutRebuildTask::MarkForRebuild(uicoretest::UIWorld::RectOf(go));
        Registry()->RunUpdate();
        EXPECT_NEAR(c.expectedDelta, layoutfitterstests::Native(go).GetSizeDelta().x, 1e-3f) << c.rule;
        EXPECT_NEAR(c.expectedWidth, layoutfitterstests::Native(go).GetRect().width, 1e-3f) << c.rule;
        EXPECT_NEAR(c.stretched ? 110.0f : 10.0f, layoutfitterstests::Native(go).GetRect().height, 1e-3f) << "rule None leaves the height";
    }
}

TEST_F(LayoutFittersTest, AspectRulesApplyAtOnce)
{
    struct Case
    {
        int32_t mode;
        float ratio;
        float width, height;
    };
    // Parent 400 x 300; the fitted rect starts 100 x 60 with its anchors together.
    const Case cases[] = {
        {UICore::kAspectFitInsideParent, 2, 400, 200},
        {UICore::kAspectCoverParent, 2, 600, 300},
        {UICore::kAspectFitInsideParent, 1, 300, 300},
        {UICore::kAspectCoverParent, 1, 400, 400},
        {UICore::kAspectHeightFromWidth, 0.5f, 100, 200},
        {UICore::kAspectWidthFromHeight, 2, 120, 60},
        {UICore::kAspectNone, 2, 100, 60},
        {9, 2, 100, 60},
        // A ratio of zero or less leaves the rect alone where the rule divides by it.
        {UICore::kAspectHeightFromWidth, 0, 100, 60},
        {UICore::kAspectFitInsideParent, 0, 100, 60},
        {UICore::kAspectCoverParent, -2, 100, 60},
    };
    for (const Case& c : cases)
    {
        GameObject* parent = Root(400, 300);
        GameObject* go = ui.MakeUIObject("aspect", parent);
        layoutfitterstests::Native(go).SetSizeDelta(Vector2f(100, 60));
        UICore::AspectRatioFitter* fitter = ui.Add<UICore::AspectRatioFitter>(go);
        parent->Activate();
        fitter->SetRatio(c.ratio);
        fitter->SetMode(c.mode);
        const RectT r = layoutfitterstests::Native(go).GetRect();
        EXPECT_NEAR(c.width, r.width, 1e-3f) << "mode " << c.mode << " ratio " << c.ratio;
        EXPECT_NEAR(c.height, r.height, 1e-3f) << "mode " << c.mode << " ratio " << c.ratio;
    }
    // Changing the ratio re-applies without a rebuild.
    GameObject* parent = Root(400, 300);
    GameObject* go = ui.MakeUIObject("live", parent);
    UICore::AspectRatioFitter* fitter = ui.Add<UICore::AspectRatioFitter>(go);
    fitter->m_Mode = UICore::kAspectFitInsideParent;
    parent->Activate();
    EXPECT_NEAR(300.0f, layoutfitterstests::Native(go).GetRect().width, 1e-3f) << "applied on enable with ratio 1";
    fitter->SetRatio(4);
    EXPECT_NEAR(400.0f, layoutfitterstests::Native(go).GetRect().width, 1e-3f);
    EXPECT_NEAR(100.0f, layoutfitterstests::Native(go).GetRect().height, 1e-3f);
}

TEST_F(LayoutFittersTest, MarkingDuringTheLayoutPhaseWaitsAFrame)
{
    GameObject* root = Root(100, 100);
    layoutfitterstests::g_Group = ui.Add<UICore::VerticalLayoutGroup>(root);
    root->Activate();
    Registry()->RunUpdate();
    managed::Ref<uicoretest::RecordingTarget> target = uicoretest::MakeTarget("t");
    target->onPhase = [](uicoretest::RecordingTarget*, UICore::RebuildPhase phase) {
        if (phase == UICore::kRebuildLayout)
            layoutfitterstests::g_Group->SetSpacing(3);
    };
    CanvasRebuildRegistry::RegisterForLayout(target.Get());
    Registry()->RunUpdate();
    EXPECT_EQ(0, Registry()->LayoutQueueCount()) << "not marked inside the phase";
    ui.Frame();
    EXPECT_EQ(1, Registry()->LayoutQueueCount()) << "marked a frame later";
    Registry()->RunUpdate();
    layoutfitterstests::g_Group = nullptr;
}
