// A walk of the layout groups as a game sets them, held to a small model of the layout rules
// written here on its own: the stacking shares of horizontal and vertical groups (min to
// preferred, then flexible weights), their cross axis, every child alignment, padding and
// spacing negative and huge, children switched off between rebuilds; grids from every start
// corner, fill axis and count rule; hostile values a scene file carries; a list of thousands.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/RectOffset.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "platform/managed/Runtime.h"
#include "tests/support/SlowBuild.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

namespace layoutwalktests
{
void PrepareClasses()
{
    static bool done = [] {
        QuarnEngine::RegisterRectOffsetBindings();
        for (managed::Class* klass :
             {UICore::HorizontalLayoutGroup::StaticClass(), UICore::VerticalLayoutGroup::StaticClass(),
              UICore::GridLayoutGroup::StaticClass(), UICore::LayoutElement::StaticClass(),
              UICore::ContentSizeFitter::StaticClass()})
            CreateManagedScriptForClass(klass);
        return true;
    }();
    (void)done;
}

struct Pad
{
    int32_t left, right, top, bottom;
};

void SetPadding(UICore::LayoutGroup* group, const Pad& pad)
{
    managed::Ref<QuarnEngine::RectOffset> padding = managed::New<QuarnEngine::RectOffset>();
    static managed::InternalCall<void (*)(void*, int32_t)> l("QuarnEngine.RectOffset::set_left");
    static managed::InternalCall<void (*)(void*, int32_t)> r("QuarnEngine.RectOffset::set_right");
    static managed::InternalCall<void (*)(void*, int32_t)> t("QuarnEngine.RectOffset::set_top");
    static managed::InternalCall<void (*)(void*, int32_t)> b("QuarnEngine.RectOffset::set_bottom");
    l(padding.Get(), pad.left);
    r(padding.Get(), pad.right);
    t(padding.Get(), pad.top);
    b(padding.Get(), pad.bottom);
    group->SetPadding(padding.Get());
}

UI::RectTransform& NativeRect(GameObject* go)
{
    return static_cast<UI::RectTransform&>(go->GetTransform());
}

// A child's box from its parent's top-left corner, y downward.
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

bool Near(float want, float got, float scale)
{
    return std::fabs(want - got) <= 1e-4f * std::fmax(1.0f, scale);
}

// One child's layout values on an axis as a layout element gives them (-1: not set).
struct Spec
{
    float min, preferred, flexible;
};

// ---- the model: the layout rules written on their own ----
struct Span
{
    float pos, size;
};

// Unset values count as 0, the preferred size is at least the min; expanding makes the
// flexible weight at least 1; an unsized child keeps its own size as min and preferred.
Spec Resolved(const Spec& s, bool sizeChildren, bool expand, float ownSize)
{
    Spec r{std::fmax(s.min, 0.0f), std::fmax(s.preferred, 0.0f), std::fmax(s.flexible, 0.0f)};
    r.preferred = std::fmax(r.min, r.preferred);
    if (!sizeChildren)
        r = Spec{ownSize, ownSize, 0.0f};
    if (expand)
        r.flexible = std::fmax(r.flexible, 1.0f);
    return r;
}

// The stacking axis: spans from the group's leading edge (left or top).
std::vector<Span> ModelStack(const std::vector<Spec>& kids, float size, float lead, float trail, float spacing,
                             float align)
{
    double totalMin = lead + trail, totalPref = lead + trail, totalFlex = 0;
    for (size_t i = 0; i < kids.size(); ++i)
    {
        totalMin += kids[i].min + (i ? spacing : 0);
        totalPref += kids[i].preferred + (i ? spacing : 0);
        totalFlex += kids[i].flexible;
    }
    totalPref = std::fmax(totalMin, totalPref);
    double t = totalPref > totalMin ? std::fmin(1.0, std::fmax(0.0, (size - totalMin) / (totalPref - totalMin))) : 0;
    double k = size > totalPref && totalFlex > 0 ? (size - totalPref) / totalFlex : 0;
    double pos = lead;
    if (totalFlex == 0 && totalPref < size)
        pos = lead + (size - totalPref) * align;
    std::vector<Span> out;
    for (const Spec& c : kids)
    {
        const double s = c.min + (c.preferred - c.min) * t + c.flexible * k;
        out.push_back(Span{float(pos), float(s)});
        pos += s + spacing;
    }
    return out;
}

// The cross axis: each child alone between the paddings, within its min and its preferred size
// (or the whole group when flexible), aligned in the space left.
Span ModelCross(const Spec& c, float size, float lead, float trail, float align)
{
    const float inner = size - lead - trail;
    const float high = c.flexible > 0 ? size : c.preferred;
    const float space = inner < c.min ? c.min : (inner > high ? high : inner);
    return Span{lead + (size - lead - trail - space) * align, space};
}

const int kKids = 4;
const Spec kStackSpecs[2][kKids] = {
    {{10, 50, -1}, {20, 40, -1}, {-1, 30, -1}, {5, -1, -1}},
    {{10, 50, 1}, {20, 40, 2}, {-1, 30, -1}, {5, -1, 0.5f}},
};
const Spec kCrossSpecs[kKids] = {{10, 60, -1}, {30, 20, 1}, {-1, -1, -1}, {5, 200, -1}};
const float kOwnSizes[kKids] = {33, 44, 55, 66};
} // namespace layoutwalktests


class LayoutWalkTest : public ::testing::Test
{
protected:
    typedef layoutwalktests::Spec Spec;
    typedef layoutwalktests::Span Span;
    typedef layoutwalktests::Box Box;
    LayoutWalkTest() { layoutwalktests::PrepareClasses(); }
    GameObject* MakeRoot(const char* name, float width, float height)
    {
        GameObject* go = ui.MakeUIObject(name);
        uicoretest::UIWorld::RectOf(go)->set_sizeDelta(QuarnEngine::Vector2(width, height));
        return go;
    }
    void Resize(GameObject* go, float width, float height)
    {
        uicoretest::UIWorld::RectOf(go)->set_sizeDelta(QuarnEngine::Vector2(width, height));
    }
    UICore::LayoutElement* Element(GameObject* go, const Spec& x, const Spec& y)
    {
        UICore::LayoutElement* e = ui.Add<UICore::LayoutElement>(go);
        e->SetMinWidth(x.min);
        e->SetPreferredWidth(x.preferred);
        e->SetFlexibleWidth(x.flexible);
        e->SetMinHeight(y.min);
        e->SetPreferredHeight(y.preferred);
        e->SetFlexibleHeight(y.flexible);
        return e;
    }
    void Layout(GameObject* root)
    {
        UICore::LayoutRebuildTask::MarkForRebuild(uicoretest::UIWorld::RectOf(root));
        UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
    }
    uicoretest::UIWorld ui;
};

// Every child alignment x spacing (negative, zero, fractional, huge) x padding (none, mixed,
// negative, huge) x group size (below the min total, between, above the preferred) x expanding
// x sizing children x flexible or not, in both orientations, with the last child switched off
// and on between rebuilds: each child's span on both axes is the model's within 1e-4 of scale.
TEST_F(LayoutWalkTest, LinearGroupsPlaceChildrenAsTheModelDoes)
{
    const float spacings[] = {-30, 0, 7.5f, 1e6f};
    const layoutwalktests::Pad pads[] = {{0, 0, 0, 0}, {10, 20, 5, 15}, {-40, -10, -20, -5}, {100000, 0, 0, 100000}};
    const float sizes[] = {30, 150, 400};
    int rows = 0;
    int wrong = 0;
    for (const bool vertical : {false, true})
    {
        GameObject* root = MakeRoot(vertical ? "vertical" : "horizontal", 100, 100);
        UICore::LinearLayoutGroup* group =
            vertical ? static_cast<UICore::LinearLayoutGroup*>(ui.Add<UICore::VerticalLayoutGroup>(root))
                     : static_cast<UICore::LinearLayoutGroup*>(ui.Add<UICore::HorizontalLayoutGroup>(root));
        std::vector<GameObject*> kids;
        std::vector<UICore::LayoutElement*> elements;
        for (int i = 0; i < layoutwalktests::kKids; ++i)
        {
            kids.push_back(ui.MakeUIObject(("child" + std::to_string(i)).c_str(), root));
            elements.push_back(Element(kids.back(), layoutwalktests::kStackSpecs[0][i], layoutwalktests::kCrossSpecs[i]));
        }
        root->Activate();
        for (int flex = 0; flex < 2; ++flex)
        {
            for (int i = 0; i < layoutwalktests::kKids; ++i)
            {
                const Spec& s = layoutwalktests::kStackSpecs[flex][i];
                const Spec& c = layoutwalktests::kCrossSpecs[i];
                elements[size_t(i)]->SetMinWidth(vertical ? c.min : s.min);
                elements[size_t(i)]->SetPreferredWidth(vertical ? c.preferred : s.preferred);
                elements[size_t(i)]->SetFlexibleWidth(vertical ? c.flexible : s.flexible);
                elements[size_t(i)]->SetMinHeight(vertical ? s.min : c.min);
                elements[size_t(i)]->SetPreferredHeight(vertical ? s.preferred : c.preferred);
                elements[size_t(i)]->SetFlexibleHeight(vertical ? s.flexible : c.flexible);
            }
            {
                    for (int alignment = 0; alignment < 9; ++alignment)
                        for (const float spacing : spacings)
                            for (const layoutwalktests::Pad& pad : pads)
                                for (const float size : sizes)
                                    for (int flags = 0; flags < 4; ++flags)
                                    {
                                        const bool expand = flags & 1;
                                        const bool sizeChildren = flags & 2;
                                        const bool lastOn = (rows % 3) != 0;
                                        kids.back()->SetActive(lastOn);
                                        for (int k = 0; k < layoutwalktests::kKids; ++k)
                                            Resize(kids[size_t(k)], layoutwalktests::kOwnSizes[k], layoutwalktests::kOwnSizes[k] / 2);
                                        group->SetContentAlignment(alignment);
                                        group->SetSpacing(spacing);
                                        layoutwalktests::SetPadding(group, pad);
                                        group->SetExpandChildWidth(expand);
                                        group->SetExpandChildHeight(expand);
                                        group->SetSizeChildWidth(sizeChildren);
                                        group->SetSizeChildHeight(sizeChildren);
                                        const float crossSize = 90;
                                        Resize(root, vertical ? crossSize : size, vertical ? size : crossSize);
                                        Layout(root);
                                        ++rows;
                                        const int n = lastOn ? layoutwalktests::kKids : layoutwalktests::kKids - 1;
                                        std::vector<Spec> stack;
                                        for (int k = 0; k < n; ++k)
                                            stack.push_back(layoutwalktests::Resolved(
                                                layoutwalktests::kStackSpecs[flex][k], sizeChildren, expand,
                                                vertical ? layoutwalktests::kOwnSizes[k] / 2 : layoutwalktests::kOwnSizes[k]));
                                        const float lead = float(vertical ? pad.top : pad.left);
                                        const float trail = float(vertical ? pad.bottom : pad.right);
                                        const float crossLead = float(vertical ? pad.left : pad.top);
                                        const float crossTrail = float(vertical ? pad.right : pad.bottom);
                                        const float stackAlign = float(vertical ? alignment / 3 : alignment % 3) * 0.5f;
                                        const float crossAlign = float(vertical ? alignment % 3 : alignment / 3) * 0.5f;
                                        const std::vector<Span> want =
                                            layoutwalktests::ModelStack(stack, size, lead, trail, spacing, stackAlign);
                                        for (int k = 0; k < n; ++k)
                                        {
                                            const Box b = layoutwalktests::BoxIn(kids[size_t(k)], root);
                                            const float own = vertical ? layoutwalktests::kOwnSizes[k] : layoutwalktests::kOwnSizes[k] / 2;
                                            const Spec cross = layoutwalktests::Resolved(layoutwalktests::kCrossSpecs[k],
                                                                                         sizeChildren, expand, own);
                                            Span across = layoutwalktests::ModelCross(cross, crossSize, crossLead, crossTrail, crossAlign);
                                            if (!sizeChildren)
                                                across = Span{across.pos + (across.size - own) * crossAlign, own};
                                            Span along = want[size_t(k)];
                                            if (!sizeChildren)
                                            {
                                                const float ownAlong = vertical ? layoutwalktests::kOwnSizes[k] / 2 : layoutwalktests::kOwnSizes[k];
                                                along = Span{along.pos + (along.size - ownAlong) * stackAlign, ownAlong};
                                            }
                                            const float gotPos = vertical ? b.top : b.left;
                                            const float gotSize = vertical ? b.height : b.width;
                                            const float gotCrossPos = vertical ? b.left : b.top;
                                            const float gotCrossSize = vertical ? b.width : b.height;
                                            const float scale = std::fabs(spacing) + 100000;
                                            const bool ok = layoutwalktests::Near(along.pos, gotPos, scale) && layoutwalktests::Near(along.size, gotSize, scale) &&
                                                            layoutwalktests::Near(across.pos, gotCrossPos, scale) &&
                                                            layoutwalktests::Near(across.size, gotCrossSize, scale);
                                            if (!ok && ++wrong <= 10)
                                            {
                                                ADD_FAILURE() << (vertical ? "vertical" : "horizontal") << " flex " << flex
                                                              << " alignment " << alignment << " spacing " << spacing
                                                              << " pad " << pad.left << "," << pad.right << "," << pad.top
                                                              << "," << pad.bottom << " size " << size << " expand "
                                                              << expand << " sizeChildren " << sizeChildren << " child " << k
                                                              << ": along " << along.pos << "+" << along.size << " got "
                                                              << gotPos << "+" << gotSize << "; across " << across.pos << "+"
                                                              << across.size << " got " << gotCrossPos << "+" << gotCrossSize;
                                            }
                                        }
                                    }
            }
        }
    }
    EXPECT_EQ(0, wrong);
    EXPECT_EQ(2 * 2 * 9 * 4 * 4 * 3 * 4, rows);
}

// Hostile values a scene file or script hands one element of three, or the group's spacing, or
// a grid's cell size and spacing: NaN, both infinities. Rule: the value counts as unset (an
// element's size) or as 0 (spacing, cell components), so every rect is finite and where it is
// with that value; the neighbours never move.
TEST_F(LayoutWalkTest, NonFiniteValuesCountAsUnsetAndNeverMoveTheNeighbours)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // where: 0 min, 1 preferred, 2 flexible of the middle element; 3 the spacing; 4..7 the grid's
    // cell width, cell height, spacing x, spacing y.
    auto build = [&](float value, int where, bool vertical, std::vector<Box>& out) {
        GameObject* root = MakeRoot("hostile", 300, 200);
        UICore::LayoutGroup* group = nullptr;
        if (where >= 4)
        {
            UICore::GridLayoutGroup* grid = ui.Add<UICore::GridLayoutGroup>(root);
            QuarnEngine::Vector2 cell(40, 30), gap(5, 6);
            (where == 4 ? cell.x : where == 5 ? cell.y : where == 6 ? gap.x : gap.y) = value;
            grid->SetCellSize(cell);
            grid->SetCellSpacing(gap);
            grid->SetContentAlignment(4);
            group = grid;
        }
        else if (vertical)
            group = ui.Add<UICore::VerticalLayoutGroup>(root);
        else
            group = ui.Add<UICore::HorizontalLayoutGroup>(root);
        if (where == 3)
            static_cast<UICore::LinearLayoutGroup*>(group)->SetSpacing(value);
        std::vector<GameObject*> kids;
        for (int i = 0; i < 3; ++i)
        {
            kids.push_back(ui.MakeUIObject("kid", root));
            Spec s{10, 50, -1};
            if (i == 1 && where <= 2)
                (where == 0 ? s.min : where == 1 ? s.preferred : s.flexible) = value;
            Element(kids.back(), s, s);
        }
        root->Activate();
        Layout(root);
        out.clear();
        for (GameObject* kid : kids)
            out.push_back(layoutwalktests::BoxIn(kid, root));
    };
    int cases = 0;
    for (const float bad : {nan, inf, -inf})
        for (int where = 0; where < 8; ++where)
            for (const bool vertical : {false, true})
            {
                if (where >= 4 && vertical)
                    continue;
                std::vector<Box> got, want;
                build(bad, where, vertical, got);
                // The reference: the element's value unset, the spacing or cell component 0.
                build(where <= 2 ? -1.0f : 0.0f, where, vertical, want);
                ++cases;
                for (size_t k = 0; k < got.size(); ++k)
                {
                    const Box& g = got[k];
                    const Box& w = want[k];
                    EXPECT_TRUE(std::isfinite(g.left) && std::isfinite(g.top) && std::isfinite(g.width) && std::isfinite(g.height))
                        << "value " << bad << " where " << where << " vertical " << vertical << " child " << k;
                    EXPECT_TRUE(g.left == w.left && g.top == w.top && g.width == w.width && g.height == w.height)
                        << "value " << bad << " where " << where << " vertical " << vertical << " child " << k << ": got "
                        << g.left << "," << g.top << " " << g.width << "x" << g.height << " want " << w.left << "," << w.top
                        << " " << w.width << "x" << w.height;
                }
            }
    EXPECT_EQ(3 * (4 * 2 + 4), cases);

    // A content size fitter asks the same query of its own rect's element.
    for (const float bad : {nan, inf, -inf})
        for (const int rule : {UICore::kFitMinimum, UICore::kFitPreferred})
        {
            GameObject* fitted = MakeRoot("fitted", 300, 200);
            UICore::ContentSizeFitter* fitter = ui.Add<UICore::ContentSizeFitter>(fitted);
            fitter->SetWidthRule(rule);
            fitter->SetHeightRule(rule);
            Element(fitted, Spec{bad, 60, -1}, Spec{40, bad, -1});
            fitted->Activate();
            Layout(fitted);
            const RectT r = layoutwalktests::NativeRect(fitted).GetRect();
            // Unset min width: 0, preferred 60; min height 40, unset preferred: the min.
            EXPECT_EQ(rule == UICore::kFitMinimum ? 0.0f : 60.0f, r.width) << "value " << bad << " rule " << rule;
            EXPECT_EQ(40.0f, r.height) << "value " << bad << " rule " << rule;
        }
}

// Grids: every start corner x fill axis x count rule (auto, fixed columns and rows of 1, 3 and
// 50) x child alignment x cell count x padding x spacing (one negative), each cell's box held to
// the model of equal cells filled line by line from the corner, the used block aligned.
TEST_F(LayoutWalkTest, GridsPlaceCellsAsTheModelDoes)
{
    struct Setup
    {
        int32_t rule, count;
    };
    const Setup rules[] = {{UICore::kGridAuto, 0},        {UICore::kGridFixedColumns, 1}, {UICore::kGridFixedColumns, 3},
                           {UICore::kGridFixedColumns, 50}, {UICore::kGridFixedRows, 1},    {UICore::kGridFixedRows, 3},
                           {UICore::kGridFixedRows, 50}};
    const layoutwalktests::Pad pads[] = {{0, 0, 0, 0}, {10, 20, 5, 15}};
    const QuarnEngine::Vector2 gaps[] = {QuarnEngine::Vector2(10, 10), QuarnEngine::Vector2(-5, 3)};
    const float width = 330, height = 260;
    const QuarnEngine::Vector2 cell(60, 40);
    int wrong = 0;
    int rows = 0;
    for (const int n : {1, 7, 12})
    {
        GameObject* root = MakeRoot("grid", width, height);
        UICore::GridLayoutGroup* grid = ui.Add<UICore::GridLayoutGroup>(root);
        grid->SetCellSize(cell);
        std::vector<GameObject*> cells;
        for (int i = 0; i < n; ++i)
            cells.push_back(ui.MakeUIObject("cell", root));
        root->Activate();
        for (int corner = 0; corner < 4; ++corner)
            for (int fill = 0; fill < 2; ++fill)
                for (const Setup& rule : rules)
                    for (int alignment = 0; alignment < 9; ++alignment)
                        for (const layoutwalktests::Pad& pad : pads)
                            for (const QuarnEngine::Vector2& gap : gaps)
                            {
                                grid->SetFirstCorner(corner);
                                grid->SetFillAxis(fill);
                                grid->SetCountRule(rule.rule);
                                if (rule.count > 0)
                                    grid->SetFixedCount(rule.count);
                                grid->SetContentAlignment(alignment);
                                layoutwalktests::SetPadding(grid, pad);
                                grid->SetCellSpacing(gap);
                                Layout(root);
                                ++rows;
                                // The model.
                                auto ceilDiv = [](int a, int b) { return (a + b - 1) / b; };
                                int columns, lines;
                                if (rule.rule == UICore::kGridFixedColumns)
                                {
                                    columns = rule.count;
                                    lines = ceilDiv(n, columns);
                                }
                                else if (rule.rule == UICore::kGridFixedRows)
                                {
                                    lines = rule.count;
                                    columns = ceilDiv(n, lines);
                                }
                                else
                                {
                                    columns = std::max(1, int(std::floor((width - pad.left - pad.right + gap.x + 0.001f) / (cell.x + gap.x))));
                                    lines = std::max(1, int(std::floor((height - pad.top - pad.bottom + gap.y + 0.001f) / (cell.y + gap.y))));
                                }
                                const int perLine = fill == 0 ? columns : lines;
                                const int usedX = fill == 0 ? std::min(columns, n) : std::min(columns, ceilDiv(n, perLine));
                                const int usedY = fill == 0 ? std::min(lines, ceilDiv(n, perLine)) : std::min(lines, n);
                                const float blockW = usedX * cell.x + (usedX - 1) * gap.x;
                                const float blockH = usedY * cell.y + (usedY - 1) * gap.y;
                                const float x0 = pad.left + (width - pad.left - pad.right - blockW) * float(alignment % 3) * 0.5f;
                                const float y0 = pad.top + (height - pad.top - pad.bottom - blockH) * float(alignment / 3) * 0.5f;
                                for (int i = 0; i < n; ++i)
                                {
                                    int column = fill == 0 ? i % perLine : i / perLine;
                                    int line = fill == 0 ? i / perLine : i % perLine;
                                    if (corner % 2 == 1)
                                        column = usedX - 1 - column;
                                    if (corner / 2 == 1)
                                        line = usedY - 1 - line;
                                    const Box b = layoutwalktests::BoxIn(cells[size_t(i)], root);
                                    const float wantX = x0 + column * (cell.x + gap.x);
                                    const float wantY = y0 + line * (cell.y + gap.y);
                                    const bool ok = layoutwalktests::Near(wantX, b.left, 1000) && layoutwalktests::Near(wantY, b.top, 1000) &&
                                                    layoutwalktests::Near(cell.x, b.width, 1) && layoutwalktests::Near(cell.y, b.height, 1);
                                    if (!ok && ++wrong <= 10)
                                    {
                                        ADD_FAILURE() << "n " << n << " corner " << corner << " fill " << fill << " rule "
                                                      << rule.rule << "/" << rule.count << " alignment " << alignment
                                                      << " pad " << pad.left << " gap " << gap.x << " cell " << i << ": want "
                                                      << wantX << "," << wantY << " got " << b.left << "," << b.top << " "
                                                      << b.width << "x" << b.height;
                                    }
                                }
                            }
    }
    EXPECT_EQ(0, wrong);
    EXPECT_EQ(3 * 4 * 2 * 7 * 9 * 2 * 2, rows);
}

// Real content: a list of 5000 rows in a vertical group sized by a content size fitter, and a grid
// of 5000 cells; rebuilt whole, then again with a row switched off. Bound: well under a second.
TEST_F(LayoutWalkTest, ThousandsOfRowsLayOutInBoundedTime)
{
    const int n = 5000;
    GameObject* list = MakeRoot("list", 300, 100);
    UICore::VerticalLayoutGroup* group = ui.Add<UICore::VerticalLayoutGroup>(list);
    group->SetSpacing(2);
    group->SetExpandChildHeight(false);
    UICore::ContentSizeFitter* fitter = ui.Add<UICore::ContentSizeFitter>(list);
    fitter->SetHeightRule(UICore::kFitPreferred);
    std::vector<GameObject*> rows;
    for (int i = 0; i < n; ++i)
    {
        rows.push_back(ui.MakeUIObject("row", list));
        Element(rows.back(), Spec{-1, -1, -1}, Spec{20, 20, -1});
    }
    GameObject* gridRoot = MakeRoot("grid", 1000, 100);
    ui.Add<UICore::GridLayoutGroup>(gridRoot)->SetCellSize(QuarnEngine::Vector2(50, 50));
    std::vector<GameObject*> cells;
    for (int i = 0; i < n; ++i)
        cells.push_back(ui.MakeUIObject("cell", gridRoot));
    list->Activate();
    gridRoot->Activate();
    const double t0 = testsupport::ProcessCpuSeconds();
    Layout(list);
    Layout(gridRoot);
    const double first = testsupport::ProcessCpuSeconds() - t0;
    EXPECT_NEAR(n * 22.0f - 2.0f, layoutwalktests::NativeRect(list).GetRect().height, 1e-2f);
    EXPECT_NEAR((n - 1) * 22.0f, layoutwalktests::BoxIn(rows.back(), list).top, 1e-2f);
    // 20 cells to a line of 1000.
    EXPECT_NEAR(float((n - 1) / 20) * 50.0f, layoutwalktests::BoxIn(cells.back(), gridRoot).top, 1e-2f);
    rows[10]->SetActive(false);
    const double t1 = testsupport::ProcessCpuSeconds();
    Layout(list);
    const double second = testsupport::ProcessCpuSeconds() - t1;
    EXPECT_NEAR((n - 2) * 22.0f, layoutwalktests::BoxIn(rows.back(), list).top, 1e-2f);
    EXPECT_NEAR(10 * 22.0f, layoutwalktests::BoxIn(rows[11], list).top, 1e-2f);
    EXPECT_LT(first, 2.0 * testsupport::kSlowBuild) << "first rebuild of 10000 rects";
    EXPECT_LT(second, 2.0 * testsupport::kSlowBuild);
    std::printf("5000 rows and 5000 cells: %.1f ms; again with a row off: %.1f ms\n", first * 1e3, second * 1e3);
}

// A content size fitter on a horizontal group: every rule on each axis (none, min, preferred) x
// pivots at corners and centre x anchors together or stretched across the 400 x 300 parent.
// The size is the group's min or preferred total from the model (kept when none); the pivot
// stays where the anchors and anchored position put it, the rect grows about it.
TEST_F(LayoutWalkTest, ContentSizeFitterSizesAboutThePivotAsTheModelDoes)
{
    const Spec alongX[3] = {{10, 50, -1}, {20, 40, -1}, {-1, 30, -1}};
    const Spec alongY[3] = {{8, 25, -1}, {-1, 12, -1}, {3, -1, -1}};
    const layoutwalktests::Pad pad{10, 20, 5, 15};
    const float spacing = 5;
    // Totals: width min 30 + 30 + 10 = 70, preferred 30 + 120 + 10 = 160; height (each child alone
    // with the padding) min 20 + 8 = 28, preferred 20 + 25 = 45.
    std::vector<Spec> kids;
    for (const Spec& s : alongX)
        kids.push_back(layoutwalktests::Resolved(s, true, false, 0));
    float minW = float(pad.left + pad.right) + 2 * spacing, prefW = minW, minH = 0, prefH = 0;
    for (int i = 0; i < 3; ++i)
    {
        minW += kids[size_t(i)].min;
        prefW += kids[size_t(i)].preferred;
        const Spec y = layoutwalktests::Resolved(alongY[i], true, false, 0);
        minH = std::fmax(minH, y.min + float(pad.top + pad.bottom));
        prefH = std::fmax(prefH, y.preferred + float(pad.top + pad.bottom));
    }
    const QuarnEngine::Vector2 pivots[] = {QuarnEngine::Vector2(0, 0), QuarnEngine::Vector2(0.5f, 0.5f),
                                           QuarnEngine::Vector2(1, 1), QuarnEngine::Vector2(0, 1)};
    GameObject* parent = MakeRoot("parent", 400, 300);
    GameObject* fitted = ui.MakeUIObject("fitted", parent);
    UICore::HorizontalLayoutGroup* group = ui.Add<UICore::HorizontalLayoutGroup>(fitted);
    layoutwalktests::SetPadding(group, pad);
    group->SetSpacing(spacing);
    group->SetExpandChildWidth(false);
    group->SetExpandChildHeight(false);
    UICore::ContentSizeFitter* fitter = ui.Add<UICore::ContentSizeFitter>(fitted);
    for (int i = 0; i < 3; ++i)
        Element(ui.MakeUIObject("kid", fitted), alongX[i], alongY[i]);
    parent->Activate();
    QuarnEngine::RectTransform* rect = uicoretest::UIWorld::RectOf(fitted);
    int rows = 0;
    for (const bool stretched : {false, true})
        for (const QuarnEngine::Vector2& pivot : pivots)
            for (int wr = 0; wr < 3; ++wr)
                for (int hr = 0; hr < 3; ++hr)
                {
                    rect->set_anchorMin(QuarnEngine::Vector2(stretched ? 0.0f : 0.5f, 0.5f));
                    rect->set_anchorMax(QuarnEngine::Vector2(stretched ? 1.0f : 0.5f, 0.5f));
                    rect->set_pivot(pivot);
                    rect->set_anchoredPosition(QuarnEngine::Vector2(12, -7));
                    rect->set_sizeDelta(QuarnEngine::Vector2(-100, 77));
                    fitter->SetWidthRule(wr);
                    fitter->SetHeightRule(hr);
                    Layout(parent);
                    ++rows;
                    const float spanX = stretched ? 400.0f : 0.0f;
                    const float wantW = wr == UICore::kFitNone ? spanX - 100 : wr == UICore::kFitMinimum ? minW : prefW;
                    const float wantH = hr == UICore::kFitNone ? 77.0f : hr == UICore::kFitMinimum ? minH : prefH;
                    // The pivot in the parent's top-left frame (y downward).
                    const float pivotX = (stretched ? spanX * pivot.x : 200.0f) + 12;
                    const float pivotY = 150.0f + 7;
                    const Box b = layoutwalktests::BoxIn(fitted, parent);
                    EXPECT_NEAR(wantW, b.width, 1e-3f) << "stretched " << stretched << " pivot " << pivot.x << "," << pivot.y << " rules " << wr << hr;
                    EXPECT_NEAR(wantH, b.height, 1e-3f) << "stretched " << stretched << " pivot " << pivot.x << "," << pivot.y << " rules " << wr << hr;
                    EXPECT_NEAR(pivotX - wantW * pivot.x, b.left, 1e-3f) << "stretched " << stretched << " pivot " << pivot.x << "," << pivot.y << " rules " << wr << hr;
                    EXPECT_NEAR(pivotY - wantH * (1 - pivot.y), b.top, 1e-3f) << "stretched " << stretched << " pivot " << pivot.x << "," << pivot.y << " rules " << wr << hr;
                }
    EXPECT_EQ(2 * 4 * 9, rows);
}
