// The automatic layout: groups measured and placed from tables of children (fractions, stretch,
// margins, padding, rounding), scroll groups and their scrollbar room, and the layout utility's
// caches and passes driven through the dispatcher's layout and repaint events.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "engine/imgui/GUIState.h"
#include "engine/imgui/IMGUIManagedHooks.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/json/JSONTransferTypes.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"
#include "tests/engine/imgui/scripting/IMGUITestSupport.h"

namespace guilayout_tests
{
using QuarnEngine::Event;
using QuarnEngine::GetGUILayoutHooks;
using QuarnEngine::GUIContent;
using QuarnEngine::GUILayoutHooks;
using QuarnEngine::GUILayoutUtility;
using QuarnEngine::GUIUtility;
using QuarnEngine::InstallIMGUIManagedHooks;
using QuarnEngine::LayoutEntry;
using QuarnEngine::LayoutGroupEntry;
using QuarnEngine::LayoutOption;
using QuarnEngine::Rect;
using QuarnEngine::ScrollGroupEntry;
using QuarnEngine::Vector2;
using QuarnEngine::WordWrapEntry;
using imguitest::Raised;
typedef QuarnEngine::GUIStyle MStyle;
typedef managed::Ref<LayoutEntry> EntryRef;

::RectOffset& Native(QuarnEngine::RectOffset* offset)
{
    return *static_cast<::RectOffset*>(offset->m_Ptr);
}

managed::Ref<LayoutOption> Option(int32_t kind, float v)
{
    return managed::New<LayoutOption>(kind, managed::Box(v).Get());
}
managed::Ref<LayoutOption> Option(int32_t kind, int32_t v)
{
    return managed::New<LayoutOption>(kind, managed::Box(v).Get());
}
managed::Ref<managed::Array> Options(std::initializer_list<managed::Ref<LayoutOption>> list)
{
    managed::Ref<managed::Array> a = managed::Array::New(LayoutOption::StaticClass(), list.size());
    int64_t i = 0;
    for (const auto& o : list)
        a->SetRef(i++, o.Get());
    return a;
}

managed::Ref<MStyle> Margined(int32_t left, int32_t right, int32_t top = 0, int32_t bottom = 0)
{
    managed::Ref<MStyle> style = managed::New<MStyle>();
    ::RectOffset& m = Native(style->get_margin());
    m.left = left;
    m.right = right;
    m.top = top;
    m.bottom = bottom;
    return style;
}

// A style that stretches along neither axis (a new style stretches horizontally).
MStyle* Rigid()
{
    static managed::Ref<MStyle> style;
    if (!style)
    {
        style = managed::New<MStyle>();
        style->set_stretchWidth(false);
        style->set_stretchHeight(false);
    }
    return style.Get();
}

EntryRef Entry(float minW, float maxW, float minH, float maxH, MStyle* style = nullptr, managed::Array* options = nullptr)
{
    return managed::New<LayoutEntry>(minW, maxW, minH, maxH, style != nullptr ? style : Rigid(), options);
}

Vector2 Screen1024()
{
    return Vector2{1024, 768};
}

class GUILayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallIMGUIManagedHooks();
        GUILayoutUtility::screenSizeSource = &Screen1024;
    }
    void TearDown() override
    {
        GUILayoutUtility::screenSizeSource = nullptr;
        imguitest::ScriptProbe::body = nullptr;
        GetIMGUIManagedHooks() = IMGUIManagedHooks();
        GetGUILayoutHooks() = GUILayoutHooks();
    }
    // A layout or repaint pass of display 0 outside the dispatcher.
    template <typename Body>
    void InPass(int32_t type, Body&& body)
    {
        Event::Internal_MakeMasterEventCurrent(0);
        DisplayGUIState& s = GetGUIState(0);
        s.currentEvent->type = type;
        ASSERT_TRUE(PushGUIDisplay(0));
        s.clip.BeginClipFrame(s);
        BeginBehaviourGUI(s, &list);
        body();
        EndBehaviourGUI(s);
        s.clip.EndClipFrame(s);
        PopGUIDisplay();
    }
    imguitest::IMGUIWorld gui;
    ControlIdList list;
};

// ---- Groups

TEST_F(GUILayoutTest, HorizontalGroupsShareWidthByFractionThenStretchAndRoundOnTheMainAxis)
{
    struct Case
    {
        const char* name;
        std::vector<EntryRef> children;
        float spacing;
        float width;
        std::vector<std::pair<float, float>> want; // x, width of each child
    };
    managed::Ref<MStyle> stretching = managed::New<MStyle>();
    stretching->set_stretchWidth(true);
    EntryRef flexible = Entry(0, 0, 0, 0, GUILayoutUtility::spaceStyle(), Options({Option(6, int32_t(10000))}).Get());
    const Case cases[] = {
        {"fraction of the way", {Entry(40, 100, 10, 10), Entry(60, 100, 10, 10)}, 4, 150, {{0, 65}, {69, 77}}},
        {"all maxima, nothing stretches", {Entry(40, 100, 10, 10), Entry(60, 100, 10, 10)}, 4, 300, {{0, 100}, {104, 100}}},
        {"below the minima", {Entry(40, 100, 10, 10), Entry(60, 100, 10, 10)}, 0, 50, {{0, 40}, {40, 60}}},
        {"flexible space beside a stretching button",
         {flexible, Entry(10, 10, 10, 10, stretching.Get())},
         0,
         10011,
         {{0, 10000}, {10000, 11}}},
        {"halves round to even", {Entry(2.5f, 2.5f, 1, 1), Entry(1, 1, 1, 1), Entry(1, 1, 1, 1)}, 0, 4.5f, {{0, 2}, {2, 1}, {4, 1}}},
    };
    for (const Case& c : cases)
    {
        managed::Ref<LayoutGroupEntry> row = managed::New<LayoutGroupEntry>();
        row->isVertical = false;
        row->spacing = c.spacing;
        for (const EntryRef& e : c.children)
            row->Add(e.Get());
        row->CalcWidth();
        row->SetHorizontal(0, c.width);
        for (size_t i = 0; i < c.children.size(); ++i)
        {
            EXPECT_EQ(c.children[i]->rect.m_XMin, c.want[i].first) << c.name << " child " << i;
            EXPECT_EQ(c.children[i]->rect.m_Width, c.want[i].second) << c.name << " child " << i;
        }
    }
}

TEST_F(GUILayoutTest, MarginsOfUnstyledGroupsPassUpAndStyledGroupsKeepTheLargerOfPaddingAndMargin)
{
    // Unstyled column: children with left margins 4 and 6 give the group margin 4 and are placed
    // from x - 4.
    managed::Ref<MStyle> m4 = Margined(4, 1), m6 = Margined(6, 2);
    managed::Ref<LayoutGroupEntry> column = managed::New<LayoutGroupEntry>();
    EntryRef a = Entry(10, 10, 5, 5, m4.Get()), b = Entry(10, 10, 5, 5, m6.Get());
    column->Add(a.Get());
    column->Add(b.Get());
    column->CalcWidth();
    EXPECT_EQ(Native(column->get_margin()).left, 4);
    EXPECT_EQ(Native(column->get_margin()).right, 1);
    EXPECT_EQ(column->minWidth, 13.0f) << "16 and 18 less the margins passed up";
    column->SetHorizontal(100, 20);
    EXPECT_EQ(a->rect.m_XMin, 100.0f);
    EXPECT_EQ(b->rect.m_XMin, 102.0f);
    // Styled row with padding left 10 whose first child has margin left 12: starts at x + 12.
    managed::Ref<MStyle> padded = managed::New<MStyle>();
    Native(padded->get_padding()).left = 10;
    managed::Ref<LayoutGroupEntry> row = managed::New<LayoutGroupEntry>();
    row->set_style(padded.Get());
    row->isVertical = false;
    managed::Ref<MStyle> m12 = Margined(12, 0);
    EntryRef first = Entry(10, 10, 5, 5, m12.Get());
    row->Add(first.Get());
    row->CalcWidth();
    EXPECT_EQ(row->minWidth, 22.0f);
    row->SetHorizontal(50, 100);
    EXPECT_EQ(first->rect.m_XMin, 62.0f);
    // Heights of a row take no child margins; the column adds the larger of two touching margins.
    managed::Ref<MStyle> tb = Margined(0, 0, 3, 5);
    managed::Ref<LayoutGroupEntry> stack = managed::New<LayoutGroupEntry>();
    EntryRef top = Entry(1, 1, 10, 10, tb.Get()), bottom = Entry(1, 1, 20, 20, tb.Get());
    stack->Add(top.Get());
    stack->Add(bottom.Get());
    stack->CalcWidth();
    stack->SetHorizontal(0, 1);
    stack->CalcHeight();
    EXPECT_EQ(stack->minHeight, 35.0f) << "10 + max(5, 3) + 20";
    EXPECT_EQ(Native(stack->get_margin()).top, 3);
    stack->SetVertical(0, 35);
    EXPECT_EQ(top->rect.m_YMin, 0.0f);
    EXPECT_EQ(bottom->rect.m_YMin, 15.0f);
}

TEST_F(GUILayoutTest, EmptyGroupsOptionsAndTheCursor)
{
    managed::Ref<MStyle> padded = managed::New<MStyle>();
    Native(padded->get_padding()).left = 3;
    Native(padded->get_padding()).right = 4;
    managed::Ref<LayoutGroupEntry> empty = managed::New<LayoutGroupEntry>();
    empty->set_style(padded.Get());
    empty->CalcWidth();
    EXPECT_EQ(empty->minWidth, 7.0f);
    EXPECT_EQ(empty->maxWidth, 7.0f);
    empty->SetVertical(5, 9);
    EXPECT_EQ(empty->rect.m_YMin, 5.0f);
    EXPECT_EQ(empty->rect.m_Height, 9.0f);
    // Options: spacing from a boxed integer, the size flags, a wrong box raises.
    managed::Ref<LayoutGroupEntry> g = managed::New<LayoutGroupEntry>();
    g->ApplyOptions(Options({Option(13, int32_t(6)), Option(3, 50.0f)}).Get());
    EXPECT_EQ(g->spacing, 6.0f);
    EXPECT_TRUE(g->widthOptionGiven);
    EXPECT_FALSE(g->heightOptionGiven);
    EXPECT_EQ(g->maxWidth, 50.0f);
    EXPECT_EQ(Raised([&] { g->ApplyOptions(Options({Option(13, 2.0f)}).Get()); }).rfind("InvalidCastException", 0), 0u);
    // The cursor hands the children out in order, then raises.
    EntryRef a = Entry(1, 1, 1, 1), b = Entry(2, 2, 2, 2);
    g->Add(a.Get());
    g->Add(b.Get());
    EXPECT_EQ(g->GetNext(), a.Get());
    EXPECT_EQ(g->GetNext(), b.Get());
    InPass(7, [&] {
        const std::string raised = Raised([&] { g->GetNext(); });
        EXPECT_EQ(raised.rfind("ArgumentException:", 0), 0u) << raised;
        EXPECT_NE(raised.find("control 2"), std::string::npos) << raised;
        EXPECT_NE(raised.find("only 2"), std::string::npos) << raised;
    });
    g->ResetCursor();
    EXPECT_EQ(g->GetNext(), a.Get());
    // The debug text nests the children.
    const std::string text = managed::Utf8Of(g->ToString().Get());
    EXPECT_NE(text.find("GUILayoutGroup"), std::string::npos) << text;
    EXPECT_NE(text.find("\n     GUILayoutEntry"), std::string::npos) << text;
}

// ---- Scroll groups

TEST_F(GUILayoutTest, ScrollGroupsReportSmallMinimaAndTakeScrollbarRoom)
{
    managed::Ref<MStyle> hbar = Margined(0, 0, 2, 0), vbar = Margined(3, 0);
    hbar->set_fixedHeight(15);
    vbar->set_fixedWidth(15);
    struct Case
    {
        const char* name;
        float contentW, contentH;
        managed::Ref<managed::Array> options;
        float placeW, placeH;
        float wantMinW, wantMaxW;
        bool wantHBar;
        float wantClientW, wantClientH, wantRectW;
    };
    const Case cases[] = {
        {"wide contents squeezed", 400, 50, nullptr, 200, 300, 32, 400, true, 400, 283, 200},
        {"wide contents with room", 400, 50, nullptr, 500, 300, 32, 400, false, 500, 300, 500},
        {"fixed width", 400, 50, Options({Option(0, 150.0f)}), 150, 300, 150, 150, true, 400, 283, 150},
        {"tall contents", 100, 400, nullptr, 300, 200, 32, 100, false, 282, 400, 300},
        {"tall contents at their width", 290, 400, nullptr, 300, 200, 32, 290, false, 290, 400, 300},
    };
    for (const Case& c : cases)
    {
        managed::Ref<ScrollGroupEntry> g = managed::New<ScrollGroupEntry>();
        g->horizontalScrollbar = hbar;
        g->verticalScrollbar = vbar;
        if (c.options)
            g->ApplyOptions(c.options.Get());
        EntryRef child = Entry(c.contentW, c.contentW, c.contentH, c.contentH);
        g->Add(child.Get());
        g->CalcWidth();
        EXPECT_EQ(g->minWidth, c.wantMinW) << c.name;
        EXPECT_EQ(g->maxWidth, c.wantMaxW) << c.name;
        EXPECT_EQ(g->calcMinWidth, c.contentW) << c.name;
        g->SetHorizontal(0, c.placeW);
        EXPECT_EQ(g->needsHorizontalScrollbar, c.wantHBar) << c.name;
        g->CalcHeight();
        EXPECT_EQ(g->maxHeight, c.wantHBar ? c.contentH + 17 : c.contentH) << c.name << ": the bar's height and margin";
        EXPECT_EQ(g->minHeight, 32.0f) << c.name;
        g->SetVertical(0, c.placeH);
        EXPECT_EQ(g->clientWidth, c.wantClientW) << c.name;
        EXPECT_EQ(g->clientHeight, c.wantClientH) << c.name;
        EXPECT_EQ(g->rect.m_Width, c.wantRectW) << c.name;
        EXPECT_EQ(g->rect.m_Height, c.placeH) << c.name;
        if (c.options)
        {
            EXPECT_EQ(g->stretchWidth, 0) << c.name;
        }
    }
    // Scrollbar styles of any values never make the sizes non-finite.
    managed::Ref<ScrollGroupEntry> odd = managed::New<ScrollGroupEntry>();
    managed::Ref<MStyle> negative = Margined(-50, 0, -50, 0);
    negative->set_fixedWidth(-1e30f);
    odd->horizontalScrollbar = negative;
    odd->verticalScrollbar = negative;
    odd->needsVerticalScrollbar = true;
    EntryRef child = Entry(10, 10, 10, 10);
    odd->Add(child.Get());
    odd->CalcWidth();
    odd->SetHorizontal(0, 5);
    odd->CalcHeight();
    odd->SetVertical(0, 5);
    EXPECT_TRUE(std::isfinite(odd->clientWidth) && std::isfinite(odd->clientHeight));
}

// ---- The layout utility

TEST_F(GUILayoutTest, CachesAreSeparatePerBehaviourAndWindowAndGroupKindsAreChecked)
{
    QuarnEngine::LayoutCache* a = GUILayoutUtility::SelectCache(7001, false);
    QuarnEngine::LayoutCache* w = GUILayoutUtility::SelectCache(7001, true);
    EXPECT_NE(a, w);
    EXPECT_EQ(GUILayoutUtility::SelectCache(7001, false), a);
    EXPECT_EQ(GUILayoutUtility::current()->topLevel.Get(), a->topLevel.Get());
    InPass(8, [&] {
        GUILayoutUtility::Begin(7002);
        EXPECT_EQ(Raised([] { GUILayoutUtility::BeginGroup(MStyle::none(), nullptr, LayoutEntry::StaticClass()); })
                      .rfind("ArgumentException:", 0),
                  0u);
        EXPECT_EQ(Raised([] { GUILayoutUtility::BeginGroup(MStyle::none(), nullptr, nullptr); }).rfind("ArgumentException:", 0), 0u);
        LayoutGroupEntry* s = GUILayoutUtility::BeginGroup(MStyle::none(), nullptr, ScrollGroupEntry::StaticClass());
        EXPECT_EQ(s->GetClass(), ScrollGroupEntry::StaticClass());
        GUILayoutUtility::EndGroup();
        // Unmatched ends pop down to the top-level group, then the stack's own error.
        GUILayoutUtility::EndGroup();
        EXPECT_EQ(GUILayoutUtility::current()->topLevel.Get(), nullptr);
        EXPECT_EQ(Raised([] { GUILayoutUtility::GetRect(5, 5, MStyle::none(), nullptr); }).rfind("NullReferenceException", 0), 0u);
        EXPECT_EQ(Raised([] { GUILayoutUtility::EndGroup(); }), "InvalidOperationException:Stack empty.");
    });
}

struct Recorded
{
    std::vector<Rect> layout, repaint;
    int32_t usedGroups = 0;
};

Recorded& Seen()
{
    static Recorded r;
    return r;
}

TEST_F(GUILayoutTest, RectanglesRecordedInTheLayoutEventAreReadBackInTheRepaint)
{
    Seen() = Recorded();
    gui.AddScriptProbe("layout");
    imguitest::ScriptProbe::body = [](imguitest::ScriptProbe&) {
        Event* e = Event::get_current();
        std::vector<Rect>& into = e->get_type() == 8 ? Seen().layout : Seen().repaint;
        GUILayoutUtility::BeginGroup(MStyle::none(), Options({Option(13, int32_t(4))}).Get(),
                                     LayoutGroupEntry::StaticClass())
            ->isVertical = false;
        into.push_back(GUILayoutUtility::GetRect(40, 20, MStyle::none(), Options({Option(3, 100.0f)}).Get()));
        into.push_back(GUILayoutUtility::GetRect(60, 20, MStyle::none(), nullptr));
        GUILayoutUtility::EndGroup();
        // An area is laid out at its own rectangle, outside its parent.
        LayoutGroupEntry* area = GUILayoutUtility::BeginArea(MStyle::none(), LayoutGroupEntry::StaticClass());
        if (e->get_type() == 8)
        {
            area->rect = Rect(300, 200, 0, 0);
            area->minWidth = area->maxWidth = 50;
            area->minHeight = area->maxHeight = 30;
        }
        into.push_back(GUILayoutUtility::GetRect(10, 10, MStyle::none(), nullptr));
        GUILayoutUtility::EndGroup();
        into.push_back(GUILayoutUtility::GetRect(2000, 10, Rigid(), nullptr));
    };
    RepaintDisplay(0);
    ASSERT_EQ(Seen().layout.size(), 4u);
    for (const Rect& r : Seen().layout)
        EXPECT_TRUE(r.m_XMin == 0 && r.m_YMin == 0 && r.m_Width == 1 && r.m_Height == 1) << "placeholder while recording";
    ASSERT_EQ(Seen().repaint.size(), 4u);
    EXPECT_EQ(Seen().repaint[0].m_XMin, 0.0f);
    EXPECT_EQ(Seen().repaint[0].m_Width, 100.0f) << "up to its MaxWidth, then no stretch";
    EXPECT_EQ(Seen().repaint[1].m_XMin, 104.0f);
    EXPECT_EQ(Seen().repaint[1].m_Width, 916.0f) << "the stretching entry takes the rest of the 1024-wide screen";
    EXPECT_EQ(Seen().repaint[2].m_XMin, 300.0f);
    EXPECT_EQ(Seen().repaint[2].m_YMin, 200.0f);
    EXPECT_EQ(Seen().repaint[3].m_YMin, 20.0f) << "below the row; the area takes no room";
    EXPECT_EQ(Seen().repaint[3].m_Width, 2000.0f) << "a rigid entry keeps its size past the screen";
}

TEST_F(GUILayoutTest, LayoutPassLimitsTheTopLevelGroupToTheScreenAndLayoutToScreenFillsIt)
{
    managed::Ref<MStyle> stretching = managed::New<MStyle>();
    stretching->set_stretchWidth(true);
    struct Case
    {
        float maxWidth;
        bool toScreen;
        float want;
    };
    for (const Case c : {Case{2000, false, 1024}, Case{300, false, 300}, Case{300, true, 1024}, Case{2000, true, 1024}})
    {
        float placed = -1;
        InPass(8, [&] {
            GUILayoutUtility::Begin(7100);
            (void)GUILayoutUtility::GetRect(c.maxWidth, 10, MStyle::none(), nullptr);
            if (c.toScreen)
                GUILayoutUtility::LayoutToScreen();
            else
                GUILayoutUtility::LayoutPass();
            placed = GUILayoutUtility::current()->topLevel->rect.m_Width;
        });
        EXPECT_EQ(placed, c.want) << c.maxWidth << (c.toScreen ? " to screen" : " pass");
    }
    // In the used event nothing is recorded but groups are still made; word-wrapping styles
    // record their own entry; a MaxWidth option is a measuring constraint.
    managed::Ref<MStyle> wrapping = managed::New<MStyle>();
    wrapping->set_wordWrap(true);
    managed::Ref<GUIContent> words = managed::New<GUIContent>(managed::String::NewUTF8("a few words").Get());
    InPass(8, [&] {
        GUILayoutUtility::Begin(7101);
        (void)GUILayoutUtility::GetRect(words.Get(), wrapping.Get(), nullptr);
        EXPECT_EQ(GUILayoutUtility::current()->topLevel->entries.back()->GetClass(), WordWrapEntry::StaticClass());
        EXPECT_EQ(Raised([&] { GUILayoutUtility::GetRect(words.Get(), MStyle::none(), Options({Option(3, int32_t(5))}).Get()); })
                      .rfind("InvalidCastException", 0),
                  0u);
    });
    InPass(12, [&] {
        GUILayoutUtility::Begin(7101);
        const size_t before = GUILayoutUtility::current()->topLevel->entries.size();
        const Rect r = GUILayoutUtility::GetRect(5, 5, MStyle::none(), nullptr);
        EXPECT_EQ(r.m_Width, 1.0f);
        EXPECT_EQ(GUILayoutUtility::current()->topLevel->entries.size(), before);
        GUILayoutUtility::BeginGroup(MStyle::none(), nullptr, LayoutGroupEntry::StaticClass());
        EXPECT_EQ(GUILayoutUtility::current()->layoutGroups->Count(), 2);
    });
}
} // namespace guilayout_tests

// ---- The layout walk's hostile rows: the sizes a script's arithmetic hands GUILayout's options
// (GUILayout.Width(0/0), MinWidth(1/0), ...) on one child of a row of three.
namespace guilayout_tests
{
class IMGUILayoutWalk : public GUILayoutTest
{
};

// Fixed, minimum and maximum width (height in a vertical group) of NaN, +inf and -inf on the
// middle child of three, the group measured and placed in 300 x 300 on both axes. Rule: a size
// option that is not a number is as if not given, so the neighbours' rects stay finite.

TEST_F(IMGUILayoutWalk, NonFiniteOptionSizesLeaveTheNeighboursFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const int32_t kinds[] = {LayoutOption::kFixedWidth, LayoutOption::kMinWidth, LayoutOption::kMaxWidth};
    int rows = 0, bad = 0;
    for (int32_t kind : kinds)
        for (float v : {nan, inf, -inf})
            for (bool vertical : {false, true})
            {
                ++rows;
                managed::Ref<LayoutGroupEntry> group = managed::New<LayoutGroupEntry>();
                group->isVertical = vertical;
                group->spacing = 4;
                // The height option beside each width one in a vertical group.
                const int32_t k = !vertical                            ? kind
                                  : kind == LayoutOption::kFixedWidth ? int32_t(LayoutOption::kFixedHeight)
                                  : kind == LayoutOption::kMinWidth   ? int32_t(LayoutOption::kMinHeight)
                                                                       : int32_t(LayoutOption::kMaxHeight);
                EntryRef a = Entry(40, 100, 20, 50);
                EntryRef b = Entry(10, 60, 10, 30, nullptr, Options({Option(k, v)}).Get());
                EntryRef c = Entry(30, 80, 15, 40);
                for (const EntryRef& e : {a, b, c})
                    group->Add(e.Get());
                group->CalcWidth();
                group->SetHorizontal(0, 300);
                group->CalcHeight();
                group->SetVertical(0, 300);
                for (const EntryRef& e : {a, c})
                {
                    const Rect& r = e->rect;
                    if (!(std::isfinite(r.m_XMin) && std::isfinite(r.m_YMin) && std::isfinite(r.m_Width) &&
                          std::isfinite(r.m_Height)))
                    {
                        ++bad;
                        ADD_FAILURE() << "option " << k << " = " << v << (vertical ? " (vertical)" : "") << ": neighbour at "
                                      << r.m_XMin << ", " << r.m_YMin << " " << r.m_Width << " x " << r.m_Height;
                    }
                }
            }
    EXPECT_EQ(0, bad) << "of " << rows;
}

// Every float member of a GUIStyle a script sets (fixedWidth, fixedHeight) set to NaN, +inf and
// -inf, on the style of the middle child of three, a group holding one entry, in a row and in a
// column measured and placed in 300 x 300. Rule: a fixed size that is not a finite number is no
// fixed size: it reads back as 0, and the group and its neighbours keep finite rects, as with
// no fixed size at all.
TEST_F(IMGUILayoutWalk, NonFiniteStyleFixedSizesAreNoFixedSize)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Member
    {
        const char* name;
        void (MStyle::*set)(float);
        float (MStyle::*get)();
    };
    const Member members[] = {{"fixedWidth", &MStyle::set_fixedWidth, &MStyle::get_fixedWidth},
                              {"fixedHeight", &MStyle::set_fixedHeight, &MStyle::get_fixedHeight}};
    // The same layout with the middle group's style given no fixed size.
    auto place = [](MStyle* style, bool vertical, std::vector<Rect>& out) {
        managed::Ref<LayoutGroupEntry> parent = managed::New<LayoutGroupEntry>();
        parent->isVertical = vertical;
        parent->spacing = 4;
        managed::Ref<LayoutGroupEntry> middle = managed::New<LayoutGroupEntry>();
        middle->set_style(style);
        middle->Add(Entry(20, 40, 10, 20).Get());
        EntryRef a = Entry(40, 100, 20, 50);
        EntryRef c = Entry(30, 80, 15, 40);
        parent->Add(a.Get());
        parent->Add(middle.Get());
        parent->Add(c.Get());
        parent->CalcWidth();
        parent->SetHorizontal(0, 300);
        parent->CalcHeight();
        parent->SetVertical(0, 300);
        out = {a->rect, middle->rect, c->rect};
    };
    int rows = 0, bad = 0;
    for (const Member& m : members)
        for (float v : {nan, inf, -inf})
            for (bool vertical : {false, true})
            {
                ++rows;
                SCOPED_TRACE(std::string(m.name) + " = " + std::to_string(v) + (vertical ? " (column)" : " (row)"));
                managed::Ref<MStyle> style = managed::New<MStyle>();
                style->set_stretchWidth(false);
                style->set_stretchHeight(false);
                (style.Get()->*m.set)(v);
                EXPECT_EQ((style.Get()->*m.get)(), 0.0f);
                managed::Ref<MStyle> plain = managed::New<MStyle>();
                plain->set_stretchWidth(false);
                plain->set_stretchHeight(false);
                std::vector<Rect> got, expected;
                place(style.Get(), vertical, got);
                place(plain.Get(), vertical, expected);
                for (size_t i = 0; i < got.size(); ++i)
                {
                    const Rect& r = got[i];
                    const Rect& e = expected[i];
                    if (!(r.m_XMin == e.m_XMin && r.m_YMin == e.m_YMin && r.m_Width == e.m_Width &&
                          r.m_Height == e.m_Height))
                    {
                        ++bad;
                        ADD_FAILURE() << "child " << i << " at " << r.m_XMin << ", " << r.m_YMin << " " << r.m_Width
                                      << " x " << r.m_Height << ", without a fixed size " << e.m_XMin << ", "
                                      << e.m_YMin << " " << e.m_Width << " x " << e.m_Height;
                    }
                }
            }
    EXPECT_EQ(0, bad) << "of " << rows * 3 << " rects";
}
} // namespace guilayout_tests
