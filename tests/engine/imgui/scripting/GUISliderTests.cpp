// Sliders and scrollbars: the handler's hit rectangles, paging and empty or degenerate troughs,
// a thumb dragged through queued pointer events, and a held scrollbar arrow stepping on a
// manual clock (first repaint, then after 250 ms, then every 30 ms).
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/IMGUIManagedHooks.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "platform/managed/Format.h"
#include "tests/engine/imgui/scripting/IMGUITestSupport.h"

namespace guislider_tests
{
using QuarnEngine::Event;
using QuarnEngine::GetGUILayoutHooks;
using QuarnEngine::GUI;
using QuarnEngine::GUIContent;
using QuarnEngine::GUILayoutHooks;
using QuarnEngine::GUIUtility;
using QuarnEngine::InstallIMGUIManagedHooks;
using QuarnEngine::Rect;
using QuarnEngine::SliderHandler;
using QuarnEngine::SliderState;
typedef QuarnEngine::GUIStyle MStyle;

::RectOffset& Native(QuarnEngine::RectOffset* offset)
{
    return *static_cast<::RectOffset*>(offset->m_Ptr);
}

managed::DateTime& Clock()
{
    static managed::DateTime now(630000000000000000LL);
    return now;
}

managed::DateTime ManualNow()
{
    return Clock();
}

void Advance(double ms)
{
    Clock() = Clock().AddMilliseconds(ms);
}

class GUISliderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallIMGUIManagedHooks();
        GUI::nowSource = &ManualNow;
        trough = managed::New<MStyle>();
        thumb = managed::New<MStyle>();
        thumb->set_fixedWidth(10);
        thumb->set_fixedHeight(10);
        GUIUtility::set_hotControl(0);
    }
    void TearDown() override
    {
        GUI::nowSource = nullptr;
        GUI::scrollControlId = 0;
        QuarnEngine::ControlStateCache::Clear();
        QuarnEngine::GUISkin::ResetStatics();
        GUIUtility::set_hotControl(0);
        imguitest::ScriptProbe::body = nullptr;
        GetIMGUIManagedHooks() = IMGUIManagedHooks();
        GetGUILayoutHooks() = GUILayoutHooks();
    }
    template <typename Body>
    void InPass(int32_t type, float x, float y, Body&& body)
    {
        Event::Internal_MakeMasterEventCurrent(0);
        DisplayGUIState& s = GetGUIState(0);
        s.currentEvent->type = type;
        s.currentEvent->mousePosition = Vector2f(x, y);
        ASSERT_TRUE(PushGUIDisplay(0));
        s.clip.BeginClipFrame(s);
        BeginBehaviourGUI(s, &list);
        body();
        EndBehaviourGUI(s);
        s.clip.EndClipFrame(s);
        PopGUIDisplay();
    }
    managed::Ref<MStyle> trough, thumb;
    imguitest::IMGUIWorld gui;
    ControlIdList list;
};

TEST_F(GUISliderTest, HandlerHitRectanglesPagingAndEmptyRanges)
{
    // A 110-wide trough over 0..100 with a 10-wide thumb: one unit per value.
    InPass(7, 0, 0, [&] {
        SliderHandler h(Rect(0, 0, 110, 20), 50, 0, 0, 100, trough.Get(), thumb.Get(), true, 901);
        EXPECT_EQ(h.PixelsPerUnit(), 1.0f);
        EXPECT_EQ(h.ThumbRect().m_XMin, 50.0f);
        // A 4-wide thumb gets a 12-wide hit rectangle starting 4 further left.
        managed::Ref<MStyle> narrow = managed::New<MStyle>();
        narrow->set_fixedWidth(4);
        SliderHandler n(Rect(0, 0, 104, 20), 50, 0, 0, 100, trough.Get(), narrow.Get(), true, 902);
        EXPECT_EQ(n.ThumbHitRect().m_XMin, n.ThumbRect().m_XMin - 4);
        EXPECT_EQ(n.ThumbHitRect().m_Width, 12.0f);
        // Null styles give the value back.
        EXPECT_EQ(SliderHandler(Rect(0, 0, 110, 20), 7, 0, 0, 100, nullptr, thumb.Get(), true, 903).Handle(), 7.0f);
    });
    // Pressing the trough of a scrollbar pages by 0.9 x size; reversed ranges page the other way.
    struct Case
    {
        const char* name;
        float value, size, start, end, mouseX;
        float want;
    };
    const Case cases[] = {
        {"beyond the thumb pages up", 10, 20, 0, 100, 100, 28},
        {"before the thumb pages down", 50, 20, 0, 100, 5, 32},
        {"reversed, beyond the far edge", 50, 20, 100, 0, 105, 32},
        {"empty range keeps the value", 5, 0, 3, 3, 50, 5},
    };
    int32_t id = 910;
    for (const Case& c : cases)
    {
        float got = -1;
        GUIUtility::set_hotControl(0);
        InPass(0, c.mouseX, 10, [&] {
            got = SliderHandler(Rect(0, 0, 110, 20), c.value, c.size, c.start, c.end, trough.Get(), thumb.Get(), true, ++id)
                      .Handle();
        });
        EXPECT_FLOAT_EQ(got, c.want) << c.name;
        if (c.start == c.end)
        {
            EXPECT_EQ(GUIUtility::get_hotControl(), 0) << c.name;
        }
    }
}

TEST_F(GUISliderTest, DegenerateTroughsNeverYieldNonFiniteValues)
{
    // The trough is exactly as long as its paddings and thumb: no value scale.
    Native(trough->get_padding()).left = 50;
    Native(trough->get_padding()).right = 50;
    float pressed = -1, dragged = -1;
    InPass(0, 30, 10, [&] {
        pressed = SliderHandler(Rect(0, 0, 110, 20), 40, 0, 0, 100, trough.Get(), thumb.Get(), true, 950).Handle();
    });
    EXPECT_TRUE(std::isfinite(pressed));
    EXPECT_EQ(pressed, 40.0f);
    // A drag that goes on after the caller made the range empty.
    SliderState* state = static_cast<SliderState*>(GUIUtility::GetControlState(SliderState::StaticClass(), 951));
    state->dragging = true;
    state->grabPosition = 5;
    state->grabValue = 20;
    GUIUtility::set_hotControl(951);
    InPass(3, 5, 10, [&] {
        dragged = SliderHandler(Rect(0, 0, 110, 20), 20, 0, 0, 0, trough.Get(), thumb.Get(), true, 951).Handle();
    });
    EXPECT_TRUE(std::isfinite(dragged));
    EXPECT_EQ(dragged, 0.0f) << "the incoming value clamped to the empty range";
}

GUIEventRecord Pointer(int32_t type, float x, float y)
{
    GUIEventRecord e(0);
    e.type = type;
    e.mousePosition = Vector2f(x, y);
    return e;
}

struct SliderScene
{
    static inline float value = 0;
    static inline managed::Ref<MStyle> trough, thumb;
};

TEST_F(GUISliderTest, DraggingTheThumbMovesTheValueByTheDraggedDistance)
{
    SliderScene::value = 20;
    SliderScene::trough = trough;
    SliderScene::thumb = thumb;
    gui.AddScriptProbe("slider", false);
    imguitest::ScriptProbe::body = [](imguitest::ScriptProbe&) {
        SliderScene::value = GUI::HorizontalSlider(Rect(10, 10, 110, 20), SliderScene::value, 0, 100,
                                                   SliderScene::trough.Get(), SliderScene::thumb.Get());
    };
    GetIMGUIManagedHooks().setMouseMoved = [] {};
    // The thumb spans 30..40; press in it, drag 25 to the right, release.
    GetGUIEventQueue().Push(Pointer(0, 35, 20));
    GetGUIEventQueue().Push(Pointer(3, 60, 22));
    GetGUIEventQueue().Push(Pointer(1, 60, 22));
    ProcessQueuedInput();
    EXPECT_FLOAT_EQ(SliderScene::value, 45.0f);
    EXPECT_EQ(GUIUtility::get_hotControl(), 0);
    // A press on the trough pages nothing for a plain slider: it jumps the thumb's centre there.
    GetGUIEventQueue().Push(Pointer(0, 95, 20));
    GetGUIEventQueue().Push(Pointer(1, 95, 20));
    ProcessQueuedInput();
    EXPECT_FLOAT_EQ(SliderScene::value, 80.0f);
    SliderScene::trough = nullptr;
    SliderScene::thumb = nullptr;
}

TEST_F(GUISliderTest, AHeldScrollbarArrowStepsOnTheFirstRepaintThenAfter250ThenEvery30Ms)
{
    managed::Ref<MStyle> left = managed::New<MStyle>(), right = managed::New<MStyle>();
    left->set_fixedWidth(15);
    right->set_fixedWidth(15);
    float value = 50;
    auto bar = [&] {
        value = GUI::ScrollbarCore(Rect(0, 0, 200, 15), value, 10, 0, 100, trough.Get(), thumb.Get(), left.Get(),
                                   right.Get(), true);
    };
    InPass(0, 195, 7, bar); // press the right arrow
    EXPECT_EQ(value, 50.0f) << "the press itself does not step";
    struct Step
    {
        double advanceMs;
        float want;
    };
    const Step steps[] = {{0, 60}, {100, 60}, {149, 60}, {1, 70}, {29, 70}, {1, 80}, {30, 90}};
    for (const Step& s : steps)
    {
        Advance(s.advanceMs);
        InPass(7, 195, 7, bar);
        EXPECT_EQ(value, s.want) << "after " << s.advanceMs << " ms";
    }
    InPass(1, 195, 7, bar);
    EXPECT_EQ(GUIUtility::get_hotControl(), 0);
    EXPECT_EQ(value, 90.0f) << "clamped to 100 - size on the release step";
    // The stepped value is clamped to [first, second - size].
    value = 88;
    InPass(0, 195, 7, bar);
    InPass(7, 195, 7, bar);
    EXPECT_EQ(value, 90.0f);
    InPass(1, 5, 7, bar);
}
} // namespace guislider_tests

namespace guislider_tests
{
// A skin with the two scrollbars and their parts: bars 15 thick, arrows 15 long, thumbs 10.
managed::Ref<QuarnEngine::GUISkin> ScrollbarSkin(std::vector<int32_t>& made)
{
    using QuarnEngine::GUISkin;
    ScriptingObjectPtr object = CreateScriptableObjectFromType(ScriptingClassGetTypeObject(GUISkin::StaticClass()), true);
    managed::Ref<GUISkin> skin(static_cast<GUISkin*>(static_cast<managed::Object*>(object)));
    made.push_back(static_cast<::Object*>(skin->m_CachedPtr)->GetInstanceID());
    for (int32_t slot = 0; slot < GUISkin::kSlotCount; ++slot)
    {
        managed::Ref<MStyle> style = managed::New<MStyle>();
        style->set_name(managed::String::NewUTF8(GUISkin::kSlotNames[slot]).Get());
        skin->m_Slots[slot] = style;
    }
    skin->m_Slots[GUISkin::kHorizontalScrollbar]->set_fixedHeight(15);
    skin->m_Slots[GUISkin::kVerticalScrollbar]->set_fixedWidth(15);
    for (int32_t slot : {GUISkin::kHorizontalScrollbarLeftButton, GUISkin::kHorizontalScrollbarRightButton})
        skin->m_Slots[slot]->set_fixedWidth(15);
    for (int32_t slot : {GUISkin::kVerticalScrollbarUpButton, GUISkin::kVerticalScrollbarDownButton})
        skin->m_Slots[slot]->set_fixedHeight(15);
    skin->m_Slots[GUISkin::kHorizontalScrollbarThumb]->set_fixedWidth(10);
    skin->m_Slots[GUISkin::kVerticalScrollbarThumb]->set_fixedHeight(10);
    skin->m_CustomStyles = managed::Array::New(MStyle::StaticClass(), 0);
    skin->Apply();
    return skin;
}

struct ScrollScene
{
    static inline managed::Ref<QuarnEngine::GUISkin> skin;
    static inline QuarnEngine::Vector2 scroll{0, 0};
    static inline managed::Ref<MStyle> bar;
    static inline int32_t idsAfter[2] = {0, 0}; // the next control id after the view: layout, other events
    static inline float visibleAtWheel = 0;
};

TEST_F(GUISliderTest, ScrollViewsTakeTheirIdsClampWithoutStylesAndApplyTheWheel)
{
    // Real scrollbar styles from the default skin; a 100-tall view over 400 units of content.
    ScrollScene::scroll = QuarnEngine::Vector2{0, 0};
    std::vector<int32_t> made;
    ScrollScene::skin = ScrollbarSkin(made);
    gui.AddScriptProbe("scroll");
    imguitest::ScriptProbe::body = [](imguitest::ScriptProbe&) {
        GUI::SetSkin(ScrollScene::skin.Get());
        QuarnEngine::GUISkin* skin = ScrollScene::skin.Get();
        ScrollScene::scroll = GUI::BeginScrollView(
            Rect(0, 0, 100, 100), ScrollScene::scroll, Rect(0, 0, 80, 400), false, false,
            skin->GetSlot(QuarnEngine::GUISkin::kHorizontalScrollbar), skin->GetSlot(QuarnEngine::GUISkin::kVerticalScrollbar),
            MStyle::none());
        GUI::EndScrollView(true);
        const int32_t type = Event::get_current()->get_type();
        if (type != 12) // the wheel event is used by the view
            ScrollScene::idsAfter[type == 8 ? 0 : 1] = GUIUtility::GetControlID(0, 2);
    };
    GetIMGUIManagedHooks().setMouseMoved = [] {};
    GUIEventRecord wheel = Pointer(6, 50, 50);
    wheel.delta = Vector2f(0, 3);
    GetGUIEventQueue().Push(wheel);
    ProcessQueuedInput();
    EXPECT_EQ(ScrollScene::scroll.y, 0.0f) << "the wheel's position is handed back on the next begin";
    GetGUIEventQueue().Push(Pointer(0, 500, 500)); // any later event applies it
    ProcessQueuedInput();
    EXPECT_EQ(ScrollScene::scroll.y, 60.0f);
    EXPECT_EQ(ScrollScene::idsAfter[0], ScrollScene::idsAfter[1]) << "six ids in the layout event, as the scrollbars take";
    EXPECT_EQ(GUI::ScrollViewDepth(), 0);
    // Without scrollbar styles the position is only clamped into range; with real ones a view
    // that fits resets it to 0.
    float clamped = -1, reset = -1;
    InPass(0, 500, 500, [&] {
        clamped = GUI::BeginScrollView(Rect(0, 0, 100, 100), QuarnEngine::Vector2{0, 900}, Rect(0, 0, 50, 300), false, false,
                                       MStyle::none(), MStyle::none(), MStyle::none())
                      .y;
        GUI::EndScrollView(false);
        GUI::SetSkin(ScrollScene::skin.Get());
        QuarnEngine::GUISkin* skin = ScrollScene::skin.Get();
        reset = GUI::BeginScrollView(Rect(0, 0, 100, 100), QuarnEngine::Vector2{0, 30}, Rect(0, 0, 50, 50), false, false,
                                     skin->GetSlot(QuarnEngine::GUISkin::kHorizontalScrollbar),
                                     skin->GetSlot(QuarnEngine::GUISkin::kVerticalScrollbar), MStyle::none())
                    .y;
        GUI::EndScrollView(false);
        EXPECT_EQ(imguitest::Raised([] { GUI::EndScrollView(false); }), "InvalidOperationException:Stack empty.");
    });
    EXPECT_EQ(clamped, 200.0f);
    EXPECT_EQ(reset, 0.0f);
    ScrollScene::skin = nullptr;
    for (int32_t id : made)
        if (::Object* native = FindObjectInInstanceIDMap(id))
            DestroyObjectImmediate(native, true);
}
} // namespace guislider_tests

// ---- Repeat buttons, toolbars and grids

namespace guislider_tests
{
TEST_F(GUISliderTest, GridRectanglesRowsNearestButtonsAndSegmentStyles)
{
    managed::Ref<MStyle> base = managed::New<MStyle>();
    ::RectOffset& m = Native(base->get_margin());
    m.left = m.right = 4;
    m.top = m.bottom = 3;
    // 5 contents at 2 per row: 3 rows, the fifth back at the left edge.
    const std::vector<Rect> rects =
        GUI::GridButtonRects(Rect(10, 20, 100, 90), 5, 2, 48, 28, base.Get(), base.Get(), base.Get(), base.Get(), false);
    ASSERT_EQ(rects.size(), 5u);
    EXPECT_EQ(rects[1].m_XMin, 62.0f) << "10 + 48 + gap 4";
    EXPECT_EQ(rects[2].m_YMin, 51.0f) << "20 + 28 + row gap 3";
    EXPECT_EQ(rects[4].m_XMin, 10.0f);
    EXPECT_EQ(rects[4].m_YMin, 82.0f);
    EXPECT_EQ(GUI::GridSpacingX(2, base.Get(), base.Get(), base.Get(), base.Get()), 4);
    EXPECT_EQ(GUI::GridSpacingX(4, base.Get(), base.Get(), base.Get(), base.Get()), 12);
    EXPECT_EQ(GUI::GridButtonAt(rects, QuarnEngine::Vector2{70, 30}, false), 1);
    EXPECT_EQ(GUI::GridButtonAt(rects, QuarnEngine::Vector2{60, 30}, false), -1) << "in the gap";
    EXPECT_EQ(GUI::GridButtonAt(rects, QuarnEngine::Vector2{60, 30}, true), 0) << "2 from either neighbour: the tie goes to the lower index";
    EXPECT_EQ(GUI::GridButtonAt(rects, QuarnEngine::Vector2{-500, 500}, true), 4);
    EXPECT_EQ(GUI::GridButtonAt({}, QuarnEngine::Vector2{0, 0}, true), -1);
    // Segment styles: the skin's "button" + suffix styles, the middle one falling back to the base.
    std::vector<int32_t> made;
    managed::Ref<QuarnEngine::GUISkin> skin = ScrollbarSkin(made);
    managed::Ref<MStyle> left = managed::New<MStyle>(), right = managed::New<MStyle>();
    left->set_name(managed::String::NewUTF8("buttonleft").Get());
    right->set_name(managed::String::NewUTF8("ButtonRight").Get());
    skin->m_CustomStyles = managed::Array::New(MStyle::StaticClass(), 2);
    skin->m_CustomStyles->SetRef(0, left.Get());
    skin->m_CustomStyles->SetRef(1, right.Get());
    skin->Apply();
    MStyle* style = nullptr;
    MStyle *first = nullptr, *mid = nullptr, *last = nullptr;
    InPass(7, 0, 0, [&] {
        GUI::SetSkin(skin.Get());
        GUI::FindSegmentStyles(style, first, mid, last, GUI::kToolbarSuffixes[0], GUI::kToolbarSuffixes[1],
                               GUI::kToolbarSuffixes[2]);
    });
    EXPECT_EQ(style, skin->get_button());
    EXPECT_EQ(first, left.Get());
    EXPECT_EQ(mid, skin->get_button());
    EXPECT_EQ(last, right.Get());
    // A release far outside a pressed grid answers the nearest button and sets GUI.changed.
    managed::Ref<managed::Array> contents = managed::Array::New(GUIContent::StaticClass(), 3);
    for (int64_t i = 0; i < 3; ++i)
        contents->SetRef(i, managed::New<GUIContent>(managed::String::NewUTF8("b").Get()).Get());
    int32_t selected = 0;
    InPass(0, 75, 10, [&] {
        GUI::SetSkin(skin.Get());
        selected = GUI::Toolbar(Rect(0, 0, 90, 20), selected, contents.Get(), nullptr);
    });
    EXPECT_NE(GUIUtility::get_hotControl(), 0);
    EXPECT_EQ(selected, 0) << "the press alone selects nothing";
    InPass(1, 400, 300, [&] {
        GUI::SetSkin(skin.Get());
        GetGUIState(0).changed = 0;
        selected = GUI::Toolbar(Rect(0, 0, 90, 20), selected, contents.Get(), nullptr);
        EXPECT_EQ(GetGUIState(0).changed, 1);
    });
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(GUIUtility::get_hotControl(), 0);
    // Zero buttons per row warns and keeps the selection.
    InPass(7, 0, 0, [&] {
        EXPECT_EQ(GUI::ButtonGrid(Rect(0, 0, 90, 20), 1, contents.Get(), 0, style, first, mid, last), 1);
    });
    skin = nullptr;
    for (int32_t id : made)
        if (::Object* native = FindObjectInInstanceIDMap(id))
            DestroyObjectImmediate(native, true);
}

TEST_F(GUISliderTest, RepeatButtonsAnswerWhileHeldInsideAndOnAReleaseInside)
{
    managed::Ref<MStyle> style = managed::New<MStyle>();
    auto button = [&] { return GUI::RepeatButton(Rect(0, 0, 20, 20), GUIContent::none(), style.Get(), 2); };
    struct Step
    {
        int32_t type;
        float x;
        bool want;
    };
    // Held inside: true on every repaint and on the release inside.
    for (const Step& s : {Step{0, 5, false}, Step{7, 5, true}, Step{7, 6, true}, Step{1, 6, true}, Step{7, 6, false}})
    {
        bool got = !s.want;
        InPass(s.type, s.x, 5, [&] { got = button(); });
        EXPECT_EQ(got, s.want) << "type " << s.type;
    }
    // Pressed, then dragged outside: false on repaint and on a release outside, which still
    // releases the hot control.
    for (const Step& s : {Step{0, 5, false}, Step{7, 50, false}, Step{1, 50, false}})
    {
        bool got = !s.want;
        InPass(s.type, s.x, 5, [&] { got = button(); });
        EXPECT_EQ(got, s.want) << "outside, type " << s.type;
    }
    EXPECT_EQ(GUIUtility::get_hotControl(), 0);
}
} // namespace guislider_tests

namespace guislider_geometry_tests
{
using QuarnEngine::GUIUtility;
using QuarnEngine::Rect;
using QuarnEngine::SliderHandler;
using QuarnEngine::SliderState;
typedef QuarnEngine::GUIStyle MStyle;

class SliderGeometryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        trough = managed::New<MStyle>();
        thumb = managed::New<MStyle>();
        thumb->set_fixedWidth(10);
        thumb->set_fixedHeight(10);
    }
    void TearDown() override { QuarnEngine::ControlStateCache::Clear(); }
    SliderHandler Horizontal(float value, float size, float start, float end)
    {
        return SliderHandler(Rect(10, 20, 200, 30), value, size, start, end, trough.Get(), thumb.Get(), true, 77);
    }
    managed::Ref<MStyle> trough, thumb;
    imguitest::IMGUIWorld gui;
};

TEST_F(SliderGeometryTest, ThumbPlacementForwardReversedAndClamped)
{
    SliderHandler forward = Horizontal(50, 0, 0, 100);
    EXPECT_FLOAT_EQ(forward.PixelsPerUnit(), 1.9f);
    EXPECT_FLOAT_EQ(forward.ThumbRect().m_XMin, 105.0f);
    EXPECT_FLOAT_EQ(forward.ThumbRect().m_Width, 10.0f);

    SliderHandler reversed = Horizontal(50, 0, 100, 0);
    EXPECT_FLOAT_EQ(reversed.PixelsPerUnit(), -1.9f);
    EXPECT_FLOAT_EQ(reversed.ThumbRect().m_XMin, 105.0f);
    EXPECT_FLOAT_EQ(reversed.ThumbRect().m_Width, 10.0f);
    // Reversed: no top padding and the full height.
    EXPECT_FLOAT_EQ(reversed.ThumbRect().m_YMin, 20.0f);
    EXPECT_FLOAT_EQ(reversed.ThumbRect().m_Height, 30.0f);

    // Outside the range: clamped before the thumb is placed; size 20 lowers the highest value.
    SliderHandler beyond = Horizontal(150, 20, 0, 100);
    EXPECT_FLOAT_EQ(beyond.UpperLimit(), 80.0f);
    EXPECT_FLOAT_EQ(beyond.LowerLimit(), 0.0f);
    EXPECT_FLOAT_EQ(beyond.ClampedValue(), 80.0f);
    EXPECT_FLOAT_EQ(beyond.ThumbRect().m_XMin, Horizontal(80, 20, 0, 100).ThumbRect().m_XMin);
    EXPECT_FLOAT_EQ(Horizontal(-5, 20, 100, 0).ClampedValue(), 0.0f);
}

TEST_F(SliderGeometryTest, PageMovementsNeedASizeAndTheDragStateIsTheSliders)
{
    // The GUI's page setting is on: a plain slider still never pages.
    EXPECT_FALSE(Horizontal(50, 0, 0, 100).CanPage());
    EXPECT_TRUE(Horizontal(50, 20, 0, 100).CanPage());

    // The state object of the id is the slider's own; another class is an invalid cast.
    managed::Ref<SliderState> state = managed::New<SliderState>();
    EXPECT_EQ(SliderHandler::StateFrom(state.Get()), state.Get());
    managed::Ref<MStyle> other = managed::New<MStyle>();
    try
    {
        SliderHandler::StateFrom(other.Get());
        ADD_FAILURE() << "no exception";
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        EXPECT_STREQ(thrown.exception->GetClass()->name, "InvalidCastException");
    }
    SliderState* kept = Horizontal(50, 0, 0, 100).State();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(Horizontal(10, 0, 0, 100).State(), kept); // one per control id
}
} // namespace guislider_geometry_tests

// ---- The slider walk: every orientation and direction of range, thumb sizes, trough paddings
// and values held to a model of the handler's documented geometry written here on its own, and
// the NaN values a script's arithmetic feeds the sliders, scrollbars and scroll views.
namespace guislider_tests
{
class IMGUISliderWalk : public GUISliderTest
{
};

// The model of the thumb's rectangle, in doubles: p = (length - trough padding along the axis -
// thumb length) / (end - start), c the value clamped to [min(start, end), max(start, end) - size].
struct ThumbModel
{
    double x, y, w, h;
};

ThumbModel ModelThumb(bool horizontal, double px, double py, double pw, double ph, double value, double size,
                      double start, double end, double thumbLen, int l, int r, int t, int b)
{
    const double lo = std::min(start, end), hi = std::max(start, end) - size;
    double c = value;
    if (c < lo)
        c = lo;
    if (c > hi)
        c = hi;
    const double p = ((horizontal ? pw - (l + r) : ph - (t + b)) - thumbLen) / (end - start);
    const bool forward = start < end;
    const double along = (forward ? c - start : c + size - start) * p;
    const double length = forward ? size * p + thumbLen : thumbLen - size * p;
    if (horizontal)
        return forward ? ThumbModel{along + px + l, py + t, length, ph - (t + b)} : ThumbModel{along + px + l, py, length, ph};
    return ThumbModel{px + l, along + py + t, pw - (l + r), length};
}

// 2 orientations x forward and reversed ranges x sizes 0 and 20 x a fixed 10-long thumb or one
// of padding 3 + 5 x no trough padding or 2, 4, 1, 3 x values below, at, inside and beyond the
// range (448 rectangles), then a press in the trough of each plain slider (size 0) at five places
// along it: the value is the one under the press, clamped.
TEST_F(IMGUISliderWalk, ThumbRectanglesAndTroughPressesAreTheModel)
{
    const float values[] = {-50, 0, 37.5f, 80, 100, 150, 62.25f};
    int rows = 0, failures = 0;
    for (bool horizontal : {true, false})
        for (bool reversed : {false, true})
            for (float size : {0.0f, 20.0f})
                for (bool fixedThumb : {true, false})
                    for (bool padded : {false, true})
                    {
                        managed::Ref<MStyle> tr = managed::New<MStyle>(), th = managed::New<MStyle>();
                        const int l = padded ? 2 : 0, r = padded ? 4 : 0, t = padded ? 1 : 0, b = padded ? 3 : 0;
                        ::RectOffset& tp = Native(tr->get_padding());
                        tp.left = l, tp.right = r, tp.top = t, tp.bottom = b;
                        if (fixedThumb)
                        {
                            th->set_fixedWidth(10);
                            th->set_fixedHeight(10);
                        }
                        else
                        {
                            ::RectOffset& hp = Native(th->get_padding());
                            hp.left = 3, hp.right = 5, hp.top = 3, hp.bottom = 5;
                        }
                        const double thumbLen = fixedThumb ? 10 : 8;
                        const float start = reversed ? 100.0f : 0.0f, end = reversed ? 0.0f : 100.0f;
                        const Rect pos = horizontal ? Rect(10, 20, 210, 30) : Rect(10, 20, 30, 210);
                        for (float v : values)
                        {
                            ++rows;
                            Rect got;
                            InPass(7, 0, 0, [&] {
                                got = SliderHandler(pos, v, size, start, end, tr.Get(), th.Get(), horizontal, 990).ThumbRect();
                            });
                            const ThumbModel m = ModelThumb(horizontal, 10, 20, pos.m_Width, pos.m_Height, v, size,
                                                            start, end, thumbLen, l, r, t, b);
                            const bool ok = std::fabs(got.m_XMin - m.x) < 1e-3 && std::fabs(got.m_YMin - m.y) < 1e-3 &&
                                            std::fabs(got.m_Width - m.w) < 1e-3 && std::fabs(got.m_Height - m.h) < 1e-3;
                            if (!ok && ++failures <= 8)
                            {
                                ADD_FAILURE() << (horizontal ? "horizontal" : "vertical") << (reversed ? " reversed" : "")
                                              << " size " << size << (fixedThumb ? " fixed" : " padded") << " thumb"
                                              << (padded ? ", padded trough" : "") << ", value " << v << ": thumb "
                                              << got.m_XMin << ", " << got.m_YMin << " " << got.m_Width << " x "
                                              << got.m_Height << " (model " << m.x << ", " << m.y << " " << m.w
                                              << " x " << m.h << ")";
                            }
                        }
                        if (size != 0)
                            continue;
                        // Presses along the trough, away from the thumb at value 0 or 100.
                        for (double along : {30.0, 77.0, 120.5, 160.0, 205.0})
                        {
                            ++rows;
                            const float mx = horizontal ? float(10 + along) : 25.0f;
                            const float my = horizontal ? 35.0f : float(20 + along);
                            const float held = reversed ? 0.0f : 100.0f; // its thumb at the far end
                            float got = -1;
                            GUIUtility::set_hotControl(0);
                            InPass(0, mx, my, [&] {
                                got = SliderHandler(pos, held, 0, start, end, tr.Get(), th.Get(), horizontal, 991).Handle();
                            });
                            GUIUtility::set_hotControl(0);
                            const ThumbModel m = ModelThumb(horizontal, 10, 20, pos.m_Width, pos.m_Height, held, 0,
                                                            start, end, thumbLen, l, r, t, b);
                            const double p = ((horizontal ? pos.m_Width - (l + r) : pos.m_Height - (t + b)) - thumbLen) /
                                             (end - start);
                            const double thumbStart = horizontal ? m.x - 10 : m.y - 20;
                            // On the thumb's hit rectangle a press keeps the value.
                            const double hitLen = std::max(horizontal ? m.w : m.h, 12.0);
                            const double hitStart = thumbStart - (hitLen - (horizontal ? m.w : m.h)) / 2;
                            double want = held;
                            if (!(along >= hitStart && along < hitStart + hitLen))
                            {
                                want = (along - (horizontal ? m.w : m.h) * 0.5) / p + start;
                                want = std::min(std::max(want, double(std::min(start, end))), double(std::max(start, end)));
                            }
                            if (!(std::fabs(got - want) < 1e-3) && ++failures <= 8)
                            {
                                ADD_FAILURE() << (horizontal ? "horizontal" : "vertical") << (reversed ? " reversed" : "")
                                              << (fixedThumb ? " fixed" : " padded") << " thumb"
                                              << (padded ? ", padded trough" : "") << ", press at " << along << ": "
                                              << got << " (model " << want << ")";
                            }
                        }
                    }
    EXPECT_EQ(0, failures) << "of " << rows;
}

// NaN values a script hands the controls (a position computed as 0/0 for an empty list, a value
// read from a damaged save). Rule: whatever clamps a value clamps NaN to the range's lower end,
// so the next press, page, step or layout pass gives the script a number back, and the control
// is usable again.
TEST_F(IMGUISliderWalk, NaNValuesComeBackAsTheLowerEndOfTheRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    managed::Ref<MStyle> left = managed::New<MStyle>(), right = managed::New<MStyle>();
    left->set_fixedWidth(15);
    right->set_fixedWidth(15);
    struct Row
    {
        const char* name;
        int32_t type;
        float x, y;
        float start, end;
        bool scrollbar;
        float want;
    } rows[] = {
        {"a scrollbar in a layout pass", 8, 0, 0, 0, 100, true, 0},
        {"a reversed scrollbar in a layout pass", 8, 0, 0, 100, 0, true, 0},
        {"a scrollbar pressed on its trough (a page)", 0, 150, 7, 0, 100, true, 0},
        {"a scrollbar's arrow pressed then repainted (0 at the press, then a step of 10)", 0, 195, 7, 0, 100, true, 10},
        {"a slider pressed on its trough (the value under the press)", 0, 60, 7, 0, 100, false, 55},
    };
    for (const Row& row : rows)
    {
        GUIUtility::set_hotControl(0);
        float value = nan;
        auto control = [&] {
            if (row.scrollbar)
                value = GUI::ScrollbarCore(Rect(0, 0, 200, 15), value, 10, row.start, row.end, trough.Get(), thumb.Get(),
                                           left.Get(), right.Get(), true);
            else
                value = SliderHandler(Rect(0, 0, 110, 15), value, 0, row.start, row.end, trough.Get(), thumb.Get(), true,
                                      995)
                            .Handle();
        };
        InPass(row.type, row.x, row.y, control);
        if (row.type == 0 && row.scrollbar)
        {
            Advance(0);
            InPass(7, row.x, row.y, control);
        }
        InPass(1, row.x, row.y, control);
        EXPECT_TRUE(std::isfinite(value)) << row.name << ": " << value;
        EXPECT_NEAR(value, row.want, 1e-3) << row.name;
    }
    // A scroll view handed a NaN position, in an event away from it: with the skin's scrollbars
    // (both needed over 300 x 400 of content) and without styles.
    std::vector<int32_t> made;
    managed::Ref<QuarnEngine::GUISkin> skin = ScrollbarSkin(made);
    QuarnEngine::Vector2 withBars{nan, nan}, bare{nan, nan};
    InPass(0, 500, 500, [&] {
        GUI::SetSkin(skin.Get());
        withBars = GUI::BeginScrollView(Rect(0, 0, 100, 100), withBars, Rect(0, 0, 300, 400), false, false,
                                        skin->GetSlot(QuarnEngine::GUISkin::kHorizontalScrollbar),
                                        skin->GetSlot(QuarnEngine::GUISkin::kVerticalScrollbar), MStyle::none());
        GUI::EndScrollView(false);
        bare = GUI::BeginScrollView(Rect(0, 0, 100, 100), bare, Rect(0, 0, 300, 400), false, false, MStyle::none(),
                                    MStyle::none(), MStyle::none());
        GUI::EndScrollView(false);
    });
    EXPECT_EQ(0.0f, withBars.x);
    EXPECT_EQ(0.0f, withBars.y);
    EXPECT_EQ(0.0f, bare.x);
    EXPECT_EQ(0.0f, bare.y);
    for (int32_t id : made)
        if (::Object* native = FindObjectInInstanceIDMap(id))
            DestroyObjectImmediate(native, true);
}
} // namespace guislider_tests
