// The GUI clip walk: chains of nested groups and scroll views (up to six deep) as a script's
// BeginGroup / BeginScrollView calls push them, held to a model written here on its own: each
// group's content origin is its parent's content origin plus its rect's position plus its scroll
// offset; its clip is its unclipped rect (at the parent's content origin) cut to the parent's
// clip; the pointer is re-expressed from the content origin and is inside exactly when inside
// the clip; popping gives the parent's answers back.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>
#include "engine/imgui/GUIClipStack.h"
#include "engine/imgui/GUIState.h"

namespace guiclipwalk
{
struct Group
{
    Rectf rect;
    Vector2f scroll;
};

struct Chain
{
    const char* name;
    std::vector<Group> groups;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// What the model answers for the top of a chain.
struct Answer
{
    double x0, y0, x1, y1; // the clip, in screen coordinates (empty when x1 <= x0 or y1 <= y0)
    double ox, oy;         // the content origin
};

// The root clip is the stack's own 40 000-unit square from -10 000, its content origin 0, 0.
std::vector<Answer> Model(const Chain& c)
{
    std::vector<Answer> out;
    Answer a{-10000, -10000, 30000, 30000, 0, 0};
    for (const Group& g : c.groups)
    {
        const double ux = a.ox + g.rect.x, uy = a.oy + g.rect.y;
        Answer n;
        n.x0 = std::max(a.x0, ux);
        n.y0 = std::max(a.y0, uy);
        n.x1 = std::min(a.x1, ux + g.rect.width);
        n.y1 = std::min(a.y1, uy + g.rect.height);
        n.ox = ux + g.scroll.x;
        n.oy = uy + g.scroll.y;
        out.push_back(n);
        a = n;
    }
    return out;
}

class GUIClipWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateGUIStates();
        state = &GetGUIState(0);
    }
    void TearDown() override { DestroyGUIStates(); }
    DisplayGUIState* state = nullptr;
};
} // namespace guiclipwalk

using namespace guiclipwalk;

// Chains of groups: inside the parent, poking out of each side, wholly left of, right of, above
// and below it, empty, scrolled both ways, six deep; at pointers spread over the screen and the
// groups' edges.
TEST_F(GUIClipWalk, NestedGroupsClipAndMoveThePointerAsTheModel)
{
    const std::vector<Chain> chains = {
        {"one group", {{Rectf(20, 20, 40, 40), Vector2f(0, 0)}}},
        {"a child poking out of every side",
         {{Rectf(50, 40, 100, 80), Vector2f(0, 0)}, {Rectf(-10, -20, 130, 120), Vector2f(0, 0)}}},
        {"a scroll view scrolled down and right inside a group",
         {{Rectf(30, 30, 200, 150), Vector2f(0, 0)}, {Rectf(10, 10, 120, 90), Vector2f(-35, -60)},
          {Rectf(40, 70, 50, 50), Vector2f(0, 0)}}},
        {"a scroll view scrolled up and left", {{Rectf(30, 30, 200, 150), Vector2f(12, 7)}, {Rectf(-5, -3, 40, 30), Vector2f(0, 0)}}},
        {"six deep, each shifted and narrowed",
         {{Rectf(10, 10, 380, 280), Vector2f(0, 0)}, {Rectf(15, -5, 300, 260), Vector2f(-4, 3)},
          {Rectf(-10, 20, 280, 200), Vector2f(0, -9)}, {Rectf(30, 10, 120, 160), Vector2f(6, 0)},
          {Rectf(-20, -15, 90, 70), Vector2f(0, 0)}, {Rectf(5, 5, 200, 200), Vector2f(-2, -2)}}},
        {"a child wholly right of and below its parent",
         {{Rectf(20, 20, 40, 40), Vector2f(0, 0)}, {Rectf(100, 80, 10, 10), Vector2f(0, 0)}}},
        {"a child wholly left of and above its parent",
         {{Rectf(120, 120, 40, 40), Vector2f(0, 0)}, {Rectf(-60, -70, 30, 20), Vector2f(0, 0)}}},
        {"an empty group holding a group", {{Rectf(20, 20, 0, 40), Vector2f(0, 0)}, {Rectf(0, 0, 30, 30), Vector2f(0, 0)}}},
        {"a group larger than the screen", {{Rectf(-50, -50, 1000, 1000), Vector2f(0, 0)}, {Rectf(60, 70, 20, 20), Vector2f(0, 0)}}},
    };
    int checks = 0, failures = 0;
    for (const Chain& c : chains)
    {
        const std::vector<Answer> model = Model(c);
        for (float px = -10; px <= 410; px += 7.25f)
            for (float py = -10; py <= 310; py += 11.5f)
            {
                state->currentEvent->type = 0;
                state->currentEvent->mousePosition = Vector2f(px, py);
                state->clip.BeginClipFrame(*state);
                for (size_t i = 0; i < c.groups.size(); ++i)
                {
                    Vector2f scroll = c.groups[i].scroll;
                    state->clip.Push(*state, c.groups[i].rect, scroll, Vector2f(0, 0), false);
                    const Answer& a = model[i];
                    const ClipEntry& top = state->clip.GetTop();
                    const bool empty = a.x1 <= a.x0 || a.y1 <= a.y0;
                    const Rectf& r = top.physicalRect;
                    const bool rectOk = empty ? (r.width <= 0 || r.height <= 0)
                                              : std::fabs(r.x - a.x0) < 1e-3 && std::fabs(r.y - a.y0) < 1e-3 &&
                                                    std::fabs(r.x + r.width - a.x1) < 1e-3 &&
                                                    std::fabs(r.y + r.height - a.y1) < 1e-3;
                    const Vector2f local = state->currentEvent->mousePosition;
                    const bool inside = !empty && a.x0 <= px && px < a.x1 && a.y0 <= py && py < a.y1;
                    const bool ok = rectOk && std::fabs(local.x - (px - a.ox)) < 1e-3 &&
                                    std::fabs(local.y - (py - a.oy)) < 1e-3 &&
                                    (state->mouseInsideClip == -1) == inside;
                    ++checks;
                    if (!ok && ++failures <= 8)
                    {
                        ADD_FAILURE() << c.name << ", depth " << i + 1 << ", pointer (" << px << ", " << py
                                      << "): clip " << r.x << ", " << r.y << " " << r.width << " x " << r.height
                                      << " (model " << a.x0 << ".." << a.x1 << ", " << a.y0 << ".." << a.y1
                                      << "), pointer " << local.x << ", " << local.y << " (model " << px - a.ox
                                      << ", " << py - a.oy << "), inside " << state->mouseInsideClip << " (model "
                                      << inside << ")";
                    }
                }
                for (size_t i = c.groups.size(); i-- > 0;)
                {
                    state->clip.Pop(*state);
                    const double ox = i == 0 ? 0 : model[i - 1].ox, oy = i == 0 ? 0 : model[i - 1].oy;
                    const Vector2f local = state->currentEvent->mousePosition;
                    if (!(std::fabs(local.x - (px - ox)) < 1e-3 && std::fabs(local.y - (py - oy)) < 1e-3) &&
                        ++failures <= 8)
                    {
                        ADD_FAILURE() << c.name << ": after popping to depth " << i << " the pointer is " << local.x
                                      << ", " << local.y;
                    }
                }
                state->clip.EndClipFrame(*state);
            }
    }
    EXPECT_EQ(0, failures) << "of " << checks;
}

// The rects a script's arithmetic hands BeginGroup: NaN or infinite in each of x, y, width and
// height, pushed inside a 200 x 200 group with a sibling after it. Rule: the pointer is never
// inside a group with a NaN or an infinite position or a NaN or minus-infinite size (no control in
// it reacts); an infinitely wide or tall one is cut to its parent like any other (the model's
// intersection); popping gives the parent's pointer back exactly, and the sibling pushed after it
// clips as it would alone.
TEST_F(GUIClipWalk, NonFiniteGroupRectsCatchNoPointerAndLeaveTheirSiblingsAlone)
{
    const float bad[] = {kNaN, kInf, -kInf};
    int rows = 0;
    for (int field = 0; field < 4; ++field)
        for (float v : bad)
        {
            Rectf r(10, 10, 50, 50);
            (field == 0 ? r.x : field == 1 ? r.y : field == 2 ? r.width : r.height) = v;
            ++rows;
            state->currentEvent->type = 0;
            state->currentEvent->mousePosition = Vector2f(40, 40);
            state->clip.BeginClipFrame(*state);
            Vector2f s(0, 0);
            state->clip.Push(*state, Rectf(0, 0, 200, 200), s, Vector2f(0, 0), false);
            Vector2f hs(0, 0);
            state->clip.Push(*state, r, hs, Vector2f(0, 0), false);
            const bool cutToParent = field >= 2 && v == kInf;
            EXPECT_EQ(cutToParent ? -1 : 0, state->mouseInsideClip) << "field " << field << " = " << v;
            state->clip.Pop(*state);
            EXPECT_EQ(Vector2f(40, 40), state->currentEvent->mousePosition) << "field " << field << " = " << v;
            Vector2f ss(0, 0);
            state->clip.Push(*state, Rectf(30, 30, 20, 20), ss, Vector2f(0, 0), false);
            EXPECT_EQ(Rectf(30, 30, 20, 20), state->clip.GetTop().physicalRect) << "field " << field << " = " << v;
            EXPECT_EQ(-1, state->mouseInsideClip) << "field " << field << " = " << v;
            state->clip.Pop(*state);
            state->clip.Pop(*state);
            state->clip.EndClipFrame(*state);
        }
    EXPECT_EQ(12, rows);
}
