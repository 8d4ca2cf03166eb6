// Layout groups on real rects, run through the rebuild registry's layout phases: stacking
// shares (min to preferred, flexible weights), alignment, padding and spacing in both
// orientations, the cross axis, skipped children, nested groups under a content size fitter,
// and grids from each start corner.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "engine/object/Behaviour.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/RectOffset.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

namespace layoutgroupstests
{
using UICore::CanvasRebuildRegistry;
using UICore::LayoutElement;
using UICore::LinearLayoutGroup;

void PrepareClasses()
{
    static bool done = [] {
        QuarnEngine::RegisterRectOffsetBindings();
        for (managed::Class* klass :
             {UICore::HorizontalLayoutGroup::StaticClass(), UICore::VerticalLayoutGroup::StaticClass(),
              UICore::GridLayoutGroup::StaticClass(), UICore::LayoutElement::StaticClass(),
              UICore::ContentSizeFitter::StaticClass(), UICore::AspectRatioFitter::StaticClass()})
            CreateManagedScriptForClass(klass);
        return true;
    }();
    (void)done;
}

void SetPadding(UICore::LayoutGroup* group, int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    managed::Ref<QuarnEngine::RectOffset> padding = managed::New<QuarnEngine::RectOffset>();
    static managed::InternalCall<void (*)(void*, int32_t)> l("QuarnEngine.RectOffset::set_left");
    static managed::InternalCall<void (*)(void*, int32_t)> r("QuarnEngine.RectOffset::set_right");
    static managed::InternalCall<void (*)(void*, int32_t)> t("QuarnEngine.RectOffset::set_top");
    static managed::InternalCall<void (*)(void*, int32_t)> b("QuarnEngine.RectOffset::set_bottom");
    l(padding.Get(), left);
    r(padding.Get(), right);
    t(padding.Get(), top);
    b(padding.Get(), bottom);
    group->SetPadding(padding.Get());
}

UI::RectTransform& NativeRect(GameObject* go)
{
    return static_cast<UI::RectTransform&>(go->GetTransform());
}

// A child's box measured from its parent's top-left corner (y downward).
struct Box
{
    float left, top, width, height;
};

Box BoxIn(GameObject* child, GameObject* parent)
{
    const RectT c = NativeRect(child).GetRectInParentSpace();
    const RectT p = NativeRect(parent).GetRect();
    return Box{c.x - p.x, (p.y + p.height) - (c.y + c.height), c.width, c.height};
}

void Enable(managed::Object* behaviour, bool on)
{
    static_cast<Behaviour*>(static_cast<Object*>(static_cast<QuarnEngine::Object*>(behaviour)->m_CachedPtr))
        ->SetEnabled(on);
}

class LayoutGroupsTest : public ::testing::Test
{
protected:
    LayoutGroupsTest() { PrepareClasses(); }
    CanvasRebuildRegistry* Registry() { return CanvasRebuildRegistry::GetInstance(); }
    // A root rect of the given size (anchors together, so its size delta is its size).
    GameObject* MakeRoot(const char* name, float width, float height)
    {
        GameObject* go = ui.MakeUIObject(name);
        uicoretest::UIWorld::RectOf(go)->set_sizeDelta(QuarnEngine::Vector2(width, height));
        return go;
    }
    LayoutElement* Element(GameObject* go, float min, float preferred, float flexible, int32_t axis)
    {
        LayoutElement* e = ui.Add<LayoutElement>(go);
        if (axis == 0)
        {
            e->m_MinWidth = min;
            e->m_PreferredWidth = preferred;
            e->m_FlexibleWidth = flexible;
        }
        else
        {
            e->m_MinHeight = min;
            e->m_PreferredHeight = preferred;
            e->m_FlexibleHeight = flexible;
        }
        return e;
    }
    void Layout(GameObject* root)
    {
        UICore::LayoutRebuildTask::MarkForRebuild(uicoretest::UIWorld::RectOf(root));
        Registry()->RunUpdate();
    }
    uicoretest::UIWorld ui;
};

struct StackCase
{
    const char* name;
    float size;         // of the group on the stacking axis
    bool expand;        // on the stacking axis
    int32_t alignment;  // content alignment
    float flexible[3];  // each child's flexible size on the stacking axis
    float positions[3]; // expected leading edges
    float sizes[3];     // expected sizes
};

// Padding 10 before and after on the stacking axis, spacing 5, three children of min 10 and
// preferred 50: min total 60, preferred total 180.
const StackCase kStackCases[] = {
    {"at the preferred total", 180, false, 0, {-1, -1, -1}, {10, 65, 120}, {50, 50, 50}},
    {"half way from min to preferred", 120, false, 0, {-1, -1, -1}, {10, 45, 80}, {30, 30, 30}},
    {"below the min total", 40, false, 0, {-1, -1, -1}, {10, 25, 40}, {10, 10, 10}},
    {"expanded children share the surplus", 240, true, 0, {-1, -1, -1}, {10, 85, 160}, {70, 70, 70}},
    {"flexible weights 1, 2, 1", 260, false, 0, {1, 2, 1}, {10, 85, 180}, {70, 90, 70}},
    {"centred block without flexible children", 280, false, 4, {-1, -1, -1}, {60, 115, 170}, {50, 50, 50}},
    {"far-aligned block", 280, false, 8, {-1, -1, -1}, {110, 165, 220}, {50, 50, 50}},
    {"one flexible child starts at the padding whatever the alignment", 280, false, 8, {1, -1, -1},
     {10, 165, 220}, {150, 50, 50}},
};

void ExpectBoxes(const char* what, const std::vector<Box>& boxes, bool vertical, const float* positions,
                 const float* sizes)
{
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        const float pos = vertical ? boxes[i].top : boxes[i].left;
        const float size = vertical ? boxes[i].height : boxes[i].width;
        EXPECT_NEAR(positions[i], pos, 1e-3f) << what << " child " << i << (vertical ? " vertical" : " horizontal");
        EXPECT_NEAR(sizes[i], size, 1e-3f) << what << " child " << i << (vertical ? " vertical" : " horizontal");
    }
}
} // namespace layoutgroupstests

using layoutgroupstests::Box;
using layoutgroupstests::LayoutGroupsTest;
using UICore::LayoutElement;

TEST_F(LayoutGroupsTest, StackingAxisSharesInBothOrientations)
{
    for (const bool vertical : {false, true})
    {
        for (const layoutgroupstests::StackCase& c : layoutgroupstests::kStackCases)
        {
            const int32_t axis = vertical ? 1 : 0;
            GameObject* root = MakeRoot("group", vertical ? 300 : c.size, vertical ? c.size : 300);
            UICore::LinearLayoutGroup* group =
                vertical ? static_cast<UICore::LinearLayoutGroup*>(ui.Add<UICore::VerticalLayoutGroup>(root))
                         : static_cast<UICore::LinearLayoutGroup*>(ui.Add<UICore::HorizontalLayoutGroup>(root));
            if (vertical)
                layoutgroupstests::SetPadding(group, 0, 0, 10, 10);
            else
                layoutgroupstests::SetPadding(group, 10, 10, 0, 0);
            group->SetSpacing(5);
            group->SetContentAlignment(c.alignment);
            group->SetExpandChildWidth(vertical ? true : c.expand);
            group->SetExpandChildHeight(vertical ? c.expand : true);
            std::vector<GameObject*> children;
            for (int i = 0; i < 3; ++i)
            {
                children.push_back(ui.MakeUIObject(("child" + std::to_string(i)).c_str(), root));
                Element(children.back(), 10, 50, c.flexible[i], axis);
            }
            root->Activate();
            Layout(root);
            EXPECT_EQ(60.0f, group->GetTotalMin(axis)) << c.name;
            EXPECT_EQ(180.0f, group->GetTotalPreferred(axis)) << c.name;
            std::vector<Box> boxes;
            for (GameObject* child : children)
                boxes.push_back(layoutgroupstests::BoxIn(child, root));
            layoutgroupstests::ExpectBoxes(c.name, boxes, vertical, c.positions, c.sizes);
            // The cross axis: expanded children fill the 300 units (no padding on it).
            for (size_t i = 0; i < boxes.size(); ++i)
            {
                EXPECT_NEAR(300.0f, vertical ? boxes[i].width : boxes[i].height, 1e-3f) << c.name;
                EXPECT_NEAR(0.0f, vertical ? boxes[i].left : boxes[i].top, 1e-3f) << c.name;
            }
        }
    }
}

TEST_F(LayoutGroupsTest, AlignmentPlacesTheBlockOnEachAxis)
{
    // A block of preferred 180 (with padding) in 280 leaves 100 to share by the alignment factor.
    const float horizontal[9] = {0, 0.5f, 1, 0, 0.5f, 1, 0, 0.5f, 1};
    const float vertical[9] = {0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1};
    for (int32_t alignment = 0; alignment < 9; ++alignment)
    {
        for (const bool isVertical : {false, true})
        {
            GameObject* root = MakeRoot("aligned", isVertical ? 100 : 280, isVertical ? 280 : 100);
            UICore::LinearLayoutGroup* group =
                isVertical ? static_cast<UICore::LinearLayoutGroup*>(ui.Add<UICore::VerticalLayoutGroup>(root))
                           : static_cast<UICore::LinearLayoutGroup*>(ui.Add<UICore::HorizontalLayoutGroup>(root));
            layoutgroupstests::SetPadding(group, 10, 10, 10, 10);
            group->SetSpacing(5);
            group->SetExpandChildWidth(false);
            group->SetExpandChildHeight(false);
            group->SetContentAlignment(alignment);
            GameObject* a = ui.MakeUIObject("a", root);
            GameObject* b = ui.MakeUIObject("b", root);
            for (GameObject* go : {a, b})
            {
                LayoutElement* e = ui.Add<LayoutElement>(go);
                e->m_PreferredWidth = isVertical ? 30 : 80;
                e->m_PreferredHeight = isVertical ? 80 : 30;
            }
            root->Activate();
            Layout(root);
            const float stackFactor = isVertical ? vertical[alignment] : horizontal[alignment];
            const float crossFactor = isVertical ? horizontal[alignment] : vertical[alignment];
            const Box first = layoutgroupstests::BoxIn(a, root);
            const Box second = layoutgroupstests::BoxIn(b, root);
            const float stackStart = 10 + 95 * stackFactor; // 280 - (10 + 80 + 5 + 80 + 10)
            const float crossStart = 10 + 50 * crossFactor;  // 100 - (10 + 30 + 10)
            EXPECT_NEAR(stackStart, isVertical ? first.top : first.left, 1e-3f) << "alignment " << alignment;
            EXPECT_NEAR(stackStart + 85, isVertical ? second.top : second.left, 1e-3f) << "alignment " << alignment;
            EXPECT_NEAR(crossStart, isVertical ? first.left : first.top, 1e-3f) << "alignment " << alignment;
        }
    }
}

TEST_F(LayoutGroupsTest, EmptyGroupReportsItsPaddingAndCrossAxisWithoutSizing)
{
    GameObject* root = MakeRoot("empty", 100, 100);
    UICore::HorizontalLayoutGroup* empty = ui.Add<UICore::HorizontalLayoutGroup>(root);
    layoutgroupstests::SetPadding(empty, 3, 4, 5, 6);
    empty->SetSpacing(9);
    root->Activate();
    Layout(root);
    EXPECT_EQ(7.0f, empty->GetTotalMin(0));
    EXPECT_EQ(7.0f, empty->GetTotalPreferred(0));
    EXPECT_EQ(11.0f, empty->GetTotalMin(1));
    EXPECT_EQ(11.0f, empty->GetTotalPreferred(1));
    EXPECT_EQ(0.0f, empty->GetTotalFlexible(0));

    // Cross axis without sizing: a 30-high child in a 100-high group aligned to the bottom.
    for (const bool expand : {false, true})
    {
        GameObject* group = MakeRoot("row", 200, 100);
        UICore::HorizontalLayoutGroup* row = ui.Add<UICore::HorizontalLayoutGroup>(group);
        row->SetSizeChildHeight(false);
        row->SetExpandChildHeight(expand);
        row->SetContentAlignment(6);
        GameObject* child = ui.MakeUIObject("child", group);
        layoutgroupstests::NativeRect(child).SetSizeDelta(Vector2f(40, 30));
        group->Activate();
        Layout(group);
        const Box box = layoutgroupstests::BoxIn(child, group);
        EXPECT_NEAR(70.0f, box.top, 1e-3f) << "expand " << expand;
        EXPECT_NEAR(30.0f, box.height, 1e-3f) << "expand " << expand;
    }
}

TEST_F(LayoutGroupsTest, InactiveAndExcludedChildrenTakeNoSpaceAndStayPut)
{
    GameObject* root = MakeRoot("list", 100, 300);
    UICore::VerticalLayoutGroup* list = ui.Add<UICore::VerticalLayoutGroup>(root);
    list->SetExpandChildHeight(false);
    GameObject* a = ui.MakeUIObject("a", root);
    GameObject* hidden = ui.MakeUIObject("hidden", root);
    GameObject* excluded = ui.MakeUIObject("excluded", root);
    GameObject* b = ui.MakeUIObject("b", root);
    for (GameObject* go : {a, hidden, excluded, b})
        Element(go, 0, 40, -1, 1);
    // The exclusion counts while the element is disabled, and a second component that wants
    // to take part keeps the child in.
    LayoutElement* out = ui.Add<LayoutElement>(excluded);
    out->m_ExcludeFromLayout = true;
    LayoutElement* first = dynamic_cast<LayoutElement*>(
        uicoretest::UIWorld::Wrap(excluded->QueryComponentByType(TypeOf<ManagedBehaviour>())));
    ASSERT_NE(nullptr, first);
    first->m_ExcludeFromLayout = true;
    layoutgroupstests::Enable(out, false);
    layoutgroupstests::NativeRect(hidden).SetAnchoredPosition(Vector2f(7, 7));
    layoutgroupstests::NativeRect(excluded).SetAnchoredPosition(Vector2f(9, 9));
    hidden->Deactivate();
    root->Activate();
    Layout(root);
    ASSERT_EQ(2u, list->GetChildren().size());
    EXPECT_NEAR(0.0f, layoutgroupstests::BoxIn(a, root).top, 1e-3f);
    EXPECT_NEAR(40.0f, layoutgroupstests::BoxIn(b, root).top, 1e-3f);
    EXPECT_EQ(Vector2f(7, 7), layoutgroupstests::NativeRect(hidden).GetAnchoredPosition());
    EXPECT_EQ(Vector2f(9, 9), layoutgroupstests::NativeRect(excluded).GetAnchoredPosition());

    first->m_ExcludeFromLayout = false;
    Layout(root);
    EXPECT_EQ(3u, list->GetChildren().size());
    EXPECT_NEAR(80.0f, layoutgroupstests::BoxIn(b, root).top, 1e-3f);
}

TEST_F(LayoutGroupsTest, NestedVerticalGroupsUnderAContentSizeFitter)
{
    struct Case
    {
        bool expandHeights;
        int32_t alignment;
        float leafHeights[3];
        float outerHeight;
        float innerTop, innerHeight, lastTop;
        float leafTops[2];
    };
    // Outer: padding 10, spacing 4, width 200; inner: padding 5, spacing 2, two leaves; then a
    // third leaf below the inner group. The fitter makes the outer rect its preferred height.
    const Case cases[] = {
        {false, 0, {20, 30, 40}, 126, 10, 62, 76, {5, 27}},
        {true, 0, {20, 30, 40}, 126, 10, 62, 76, {5, 27}},
        {true, 4, {10, 10, 10}, 66, 10, 32, 46, {5, 17}},
    };
    for (const Case& c : cases)
    {
        GameObject* outer = MakeRoot("outer", 200, 500);
        UICore::VerticalLayoutGroup* outerGroup = ui.Add<UICore::VerticalLayoutGroup>(outer);
        layoutgroupstests::SetPadding(outerGroup, 10, 10, 10, 10);
        outerGroup->SetSpacing(4);
        outerGroup->SetExpandChildHeight(c.expandHeights);
        outerGroup->SetContentAlignment(c.alignment);
        UICore::ContentSizeFitter* fitter = ui.Add<UICore::ContentSizeFitter>(outer);
        fitter->SetHeightRule(UICore::kFitPreferred);
        GameObject* inner = ui.MakeUIObject("inner", outer);
        UICore::VerticalLayoutGroup* innerGroup = ui.Add<UICore::VerticalLayoutGroup>(inner);
        layoutgroupstests::SetPadding(innerGroup, 5, 5, 5, 5);
        innerGroup->SetSpacing(2);
        innerGroup->SetExpandChildHeight(c.expandHeights);
        GameObject* leaf0 = ui.MakeUIObject("leaf0", inner);
        GameObject* leaf1 = ui.MakeUIObject("leaf1", inner);
        GameObject* leaf2 = ui.MakeUIObject("leaf2", outer);
        Element(leaf0, 0, c.leafHeights[0], -1, 1);
        Element(leaf1, 0, c.leafHeights[1], -1, 1);
        Element(leaf2, 0, c.leafHeights[2], -1, 1);
        outer->Activate();
        Layout(outer);
        EXPECT_NEAR(c.outerHeight, layoutgroupstests::NativeRect(outer).GetRect().height, 1e-3f);
        const Box innerBox = layoutgroupstests::BoxIn(inner, outer);
        EXPECT_NEAR(c.innerTop, innerBox.top, 1e-3f);
        EXPECT_NEAR(c.innerHeight, innerBox.height, 1e-3f);
        EXPECT_NEAR(10.0f, innerBox.left, 1e-3f);
        EXPECT_NEAR(180.0f, innerBox.width, 1e-3f);
        EXPECT_NEAR(c.lastTop, layoutgroupstests::BoxIn(leaf2, outer).top, 1e-3f);
        EXPECT_NEAR(c.leafTops[0], layoutgroupstests::BoxIn(leaf0, inner).top, 1e-3f);
        EXPECT_NEAR(c.leafTops[1], layoutgroupstests::BoxIn(leaf1, inner).top, 1e-3f);
        EXPECT_NEAR(170.0f, layoutgroupstests::BoxIn(leaf1, inner).width, 1e-3f);
    }
}

TEST_F(LayoutGroupsTest, MarkingOnlyOnRealChangesAndRootsMarkOnResize)
{
    GameObject* root = MakeRoot("root", 100, 100);
    UICore::VerticalLayoutGroup* outer = ui.Add<UICore::VerticalLayoutGroup>(root);
    GameObject* nested = ui.MakeUIObject("nested", root);
    UICore::VerticalLayoutGroup* inner = ui.Add<UICore::VerticalLayoutGroup>(nested);
    root->Activate();
    Registry()->RunUpdate();
    ASSERT_EQ(0, Registry()->LayoutQueueCount());
    outer->SetSpacing(0);
    EXPECT_EQ(0, Registry()->LayoutQueueCount()) << "the same spacing again";
    outer->SetSpacing(std::nanf(""));
    EXPECT_EQ(1, Registry()->LayoutQueueCount());
    Registry()->RunUpdate();
    outer->SetSpacing(std::nanf(""));
    EXPECT_EQ(0, Registry()->LayoutQueueCount()) << "two NaNs count as equal";

    EXPECT_TRUE(outer->IsLayoutRoot());
    EXPECT_FALSE(inner->IsLayoutRoot());
    inner->OnRectTransformDimensionsChange();
    EXPECT_EQ(0, Registry()->LayoutQueueCount()) << "a nested group is resized by its parent";
    outer->OnRectTransformDimensionsChange();
    EXPECT_EQ(1, Registry()->LayoutQueueCount());
    Registry()->RunUpdate();

    // A child added under the group reaches it as the engine's children-changed message.
    ui.MakeUIObject("late child", root);
    EXPECT_EQ(1, Registry()->LayoutQueueCount());
    Registry()->RunUpdate();
}

// ---------------- grid ----------------
namespace layoutgroupstests
{
struct GridSetup
{
    GameObject* root;
    UICore::GridLayoutGroup* grid;
    std::vector<GameObject*> cells;
};
} // namespace layoutgroupstests

class GridLayoutTest : public LayoutGroupsTest
{
protected:
    layoutgroupstests::GridSetup MakeGrid(int count, float width, float height)
    {
        layoutgroupstests::GridSetup s;
        s.root = MakeRoot("grid", width, height);
        s.grid = ui.Add<UICore::GridLayoutGroup>(s.root);
        s.grid->SetCellSpacing(QuarnEngine::Vector2(10, 10));
        for (int i = 0; i < count; ++i)
        {
            s.cells.push_back(ui.MakeUIObject(("cell" + std::to_string(i)).c_str(), s.root));
            // The grid ignores the cells' own layout sizes.
            Element(s.cells.back(), 5, 7, 3, 0);
        }
        s.root->Activate();
        return s;
    }
};

TEST_F(GridLayoutTest, SevenCellsInThreeFixedColumnsFromEachCorner)
{
    struct Case
    {
        int32_t corner;
        float x[7];
        float y[7];
    };
    const Case cases[] = {
        {UICore::kGridTopLeft, {0, 110, 220, 0, 110, 220, 0}, {0, 0, 0, 110, 110, 110, 220}},
        {UICore::kGridTopRight, {220, 110, 0, 220, 110, 0, 220}, {0, 0, 0, 110, 110, 110, 220}},
        {UICore::kGridBottomLeft, {0, 110, 220, 0, 110, 220, 0}, {220, 220, 220, 110, 110, 110, 0}},
        {UICore::kGridBottomRight, {220, 110, 0, 220, 110, 0, 220}, {220, 220, 220, 110, 110, 110, 0}},
    };
    for (const Case& c : cases)
    {
        layoutgroupstests::GridSetup s = MakeGrid(7, 330, 500);
        s.grid->SetCountRule(UICore::kGridFixedColumns);
        s.grid->SetFixedCount(3);
        s.grid->SetFirstCorner(c.corner);
        Layout(s.root);
        EXPECT_NEAR(320.0f, s.grid->GetTotalPreferred(0), 1e-3f);
        EXPECT_NEAR(320.0f, s.grid->GetTotalPreferred(1), 1e-3f);
        EXPECT_EQ(-1.0f, s.grid->GetTotalFlexible(0));
        for (int i = 0; i < 7; ++i)
        {
            const Box box = layoutgroupstests::BoxIn(s.cells[size_t(i)], s.root);
            EXPECT_NEAR(c.x[i], box.left, 1e-3f) << "corner " << c.corner << " cell " << i;
            EXPECT_NEAR(c.y[i], box.top, 1e-3f) << "corner " << c.corner << " cell " << i;
            EXPECT_NEAR(100.0f, box.width, 1e-3f);
            EXPECT_NEAR(100.0f, box.height, 1e-3f);
        }
    }
}

TEST_F(GridLayoutTest, AutoCountsAlignmentFillAxisAndTotals)
{
    layoutgroupstests::GridSetup s = MakeGrid(5, 330, 500);
    Layout(s.root);
    EXPECT_NEAR(100.0f, s.grid->GetTotalMin(0), 1e-3f);
    EXPECT_NEAR(320.0f, s.grid->GetTotalPreferred(0), 1e-3f);
    EXPECT_NEAR(210.0f, s.grid->GetTotalPreferred(1), 1e-3f);
    const float topLeft[5][2] = {{0, 0}, {110, 0}, {220, 0}, {0, 110}, {110, 110}};
    for (int i = 0; i < 5; ++i)
    {
        const Box box = layoutgroupstests::BoxIn(s.cells[size_t(i)], s.root);
        EXPECT_NEAR(topLeft[i][0], box.left, 1e-3f) << i;
        EXPECT_NEAR(topLeft[i][1], box.top, 1e-3f) << i;
    }
    s.grid->SetFirstCorner(UICore::kGridBottomRight);
    Layout(s.root);
    EXPECT_NEAR(220.0f, layoutgroupstests::BoxIn(s.cells[0], s.root).left, 1e-3f);
    EXPECT_NEAR(110.0f, layoutgroupstests::BoxIn(s.cells[0], s.root).top, 1e-3f);
    EXPECT_NEAR(110.0f, layoutgroupstests::BoxIn(s.cells[4], s.root).left, 1e-3f);
    EXPECT_NEAR(0.0f, layoutgroupstests::BoxIn(s.cells[4], s.root).top, 1e-3f);
    s.grid->SetFirstCorner(UICore::kGridTopLeft);
    s.grid->SetContentAlignment(4);
    Layout(s.root);
    EXPECT_NEAR(5.0f, layoutgroupstests::BoxIn(s.cells[0], s.root).left, 1e-3f);
    EXPECT_NEAR(145.0f, layoutgroupstests::BoxIn(s.cells[0], s.root).top, 1e-3f);

    // Fixed rows: five cells need three columns, four need two.
    s.grid->SetContentAlignment(0);
    s.grid->SetCountRule(UICore::kGridFixedRows);
    s.grid->SetFixedCount(2);
    Layout(s.root);
    EXPECT_NEAR(320.0f, s.grid->GetTotalPreferred(0), 1e-3f);
    s.cells[4]->Deactivate();
    Layout(s.root);
    EXPECT_NEAR(210.0f, s.grid->GetTotalPreferred(0), 1e-3f);
}

TEST_F(GridLayoutTest, FillAlongHeightAndBadCounts)
{
    layoutgroupstests::GridSetup s = MakeGrid(7, 330, 500);
    s.grid->SetCountRule(UICore::kGridFixedColumns);
    s.grid->SetFixedCount(3);
    s.grid->SetFillAxis(UICore::kGridAlongHeight);
    Layout(s.root);
    const Box fourth = layoutgroupstests::BoxIn(s.cells[4], s.root);
    EXPECT_NEAR(110.0f, fourth.left, 1e-3f) << "column 1";
    EXPECT_NEAR(110.0f, fourth.top, 1e-3f) << "row 1";

    s.grid->SetFixedCount(0);
    EXPECT_EQ(1, s.grid->GetFixedCount());
    s.grid->SetFixedCount(-4);
    EXPECT_EQ(1, s.grid->GetFixedCount());
    // A count below 1 from stored data places as 1 column.
    s.grid->m_FixedCount = 0;
    s.grid->SetFillAxis(UICore::kGridAlongWidth);
    Layout(s.root);
    EXPECT_NEAR(0.0f, layoutgroupstests::BoxIn(s.cells[6], s.root).left, 1e-3f);
    EXPECT_NEAR(660.0f, layoutgroupstests::BoxIn(s.cells[6], s.root).top, 1e-3f);
    EXPECT_NEAR(760.0f, s.grid->GetTotalPreferred(1), 1e-3f);

    // No positive cell step: the height measure takes unlimited columns, as placement does.
    s.grid->SetCountRule(UICore::kGridAuto);
    s.grid->SetCellSize(QuarnEngine::Vector2(-10, 50));
    Layout(s.root);
    EXPECT_NEAR(50.0f, s.grid->GetTotalPreferred(1), 1e-3f) << "one row";
    EXPECT_NEAR(0.0f, layoutgroupstests::BoxIn(s.cells[6], s.root).top, 1e-3f);
}

// A child moved into a group in either form, with its own anchored position and size somewhere
// else entirely, is placed by the group at the next update on the children-changed message alone;
// one moved out leaves a gap the group closes, and moved back it takes its slot again.
TEST_F(LayoutGroupsTest, ChildrenMovedInAndOutInEitherFormArePlacedByTheGroup)
{
    for (const int form : {int(WorldPositionStays), int(LocalValuesStay)})
    {
        SCOPED_TRACE(form == WorldPositionStays ? "world kept" : "local values kept");
        GameObject* root = MakeRoot("list", 100, 300);
        UICore::VerticalLayoutGroup* list = ui.Add<UICore::VerticalLayoutGroup>(root);
        list->SetExpandChildHeight(false);
        GameObject* a = ui.MakeUIObject("a", root);
        GameObject* b = ui.MakeUIObject("b", root);
        GameObject* elsewhere = MakeRoot("elsewhere", 37, 11);
        GameObject* c = ui.MakeUIObject("c", elsewhere);
        for (GameObject* go : {a, b, c})
            Element(go, 0, 40, -1, 1);
        layoutgroupstests::NativeRect(c).SetAnchoredPosition(Vector2f(250, -90));
        layoutgroupstests::NativeRect(c).SetSizeDelta(Vector2f(13, 17));
        root->Activate();
        elsewhere->Activate();
        Layout(root);
        ASSERT_NEAR(40.0f, layoutgroupstests::BoxIn(b, root).top, 1e-3f);

        ASSERT_TRUE(c->GetTransform().SetParent(&root->GetTransform(), form));
        ASSERT_TRUE(a->GetTransform().SetParent(&elsewhere->GetTransform(), form));
        Registry()->RunUpdate();
        EXPECT_EQ(2u, list->GetChildren().size());
        for (const auto& [go, top] : {std::pair{b, 0.0f}, std::pair{c, 40.0f}})
        {
            const Box box = layoutgroupstests::BoxIn(go, root);
            EXPECT_NEAR(top, box.top, 1e-3f) << go->GetName();
            EXPECT_NEAR(0.0f, box.left, 1e-3f) << go->GetName();
            EXPECT_NEAR(40.0f, box.height, 1e-3f) << go->GetName();
            EXPECT_NEAR(100.0f, box.width, 1e-3f) << go->GetName();
        }

        ASSERT_TRUE(a->GetTransform().SetParent(&root->GetTransform(), form));
        a->GetTransform().SetSiblingIndex(0);
        Registry()->RunUpdate();
        EXPECT_NEAR(0.0f, layoutgroupstests::BoxIn(a, root).top, 1e-3f);
        EXPECT_NEAR(40.0f, layoutgroupstests::BoxIn(b, root).top, 1e-3f);
        EXPECT_NEAR(80.0f, layoutgroupstests::BoxIn(c, root).top, 1e-3f);
        EXPECT_NEAR(100.0f, layoutgroupstests::BoxIn(a, root).width, 1e-3f);
    }
}
