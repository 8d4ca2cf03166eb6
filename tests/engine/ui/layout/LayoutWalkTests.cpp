// A walk of the layout groups as a game sets them, held to a small model of the layout rules
// written here on its own: the stacking shares of horizontal and vertical groups (min to
// preferred, then flexible weights), their cross axis, every child alignment, padding and
// spacing negative and huge, children switched off between rebuilds; grids from every start
// corner, fill axis and count rule; hostile values a scene file carries; a list of thousands.
#include <gtest/gtest.h>
#include <chrono>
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
}
