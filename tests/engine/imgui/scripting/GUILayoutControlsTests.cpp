// GUILayout's controls through real layout and repaint passes: a column of label, button, text
// field and slider gets the rectangles of the layout rules; spaces, flexible spaces, toolbar
// sizing, areas in the used event, scroll view styles found by suffix; and the window function
// call with its options and skin.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/IMGUIManagedHooks.h"
#include "engine/imgui/scripting/GUILayoutControls.h"
#include "engine/imgui/scripting/TextFieldEditor.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "tests/engine/imgui/scripting/IMGUITestSupport.h"

namespace guilayoutcontrols_tests
{
using QuarnEngine::Event;
using QuarnEngine::GUI;
using QuarnEngine::GUIContent;
using QuarnEngine::GUILayout;
using QuarnEngine::GUILayoutUtility;
using QuarnEngine::GUISkin;
using QuarnEngine::GUIUtility;
using QuarnEngine::LayoutGroupEntry;
using QuarnEngine::Rect;
using QuarnEngine::Vector2;
typedef QuarnEngine::GUIStyle MStyle;

::RectOffset& Native(QuarnEngine::RectOffset* offset)
{
    return *static_cast<::RectOffset*>(offset->m_Ptr);
}

void SetMargin(MStyle* style, int32_t m)
{
    ::RectOffset& r = Native(style->get_margin());
    r.left = r.right = r.top = r.bottom = m;
}

Vector2 Screen800()
{
    return Vector2{800, 600};
}

// A skin whose slots have fixed heights and margins 4 (no font: text measures nothing).
managed::Ref<GUISkin> LayoutSkin(std::vector<int32_t>& made)
{
    ScriptingObjectPtr object = CreateScriptableObjectFromType(ScriptingClassGetTypeObject(GUISkin::StaticClass()), true);
    managed::Ref<GUISkin> skin(static_cast<GUISkin*>(static_cast<managed::Object*>(object)));
    made.push_back(static_cast<::Object*>(skin->m_CachedPtr)->GetInstanceID());
    for (int32_t slot = 0; slot < GUISkin::kSlotCount; ++slot)
    {
        managed::Ref<MStyle> style = managed::New<MStyle>();
        style->set_name(managed::String::NewUTF8(GUISkin::kSlotNames[slot]).Get());
        SetMargin(style.Get(), 4);
        skin->m_Slots[slot] = style;
    }
    skin->m_Slots[GUISkin::kLabel]->set_fixedHeight(20);
    skin->m_Slots[GUISkin::kButton]->set_fixedHeight(24);
    skin->m_Slots[GUISkin::kTextField]->set_fixedHeight(18);
    skin->m_Slots[GUISkin::kHorizontalSlider]->set_fixedHeight(12);
    skin->m_Slots[GUISkin::kHorizontalSliderThumb]->set_fixedWidth(10);
    skin->m_Slots[GUISkin::kHorizontalSliderThumb]->set_fixedHeight(12);
    skin->m_CustomStyles = managed::Array::New(MStyle::StaticClass(), 0);
    skin->Apply();
    return skin;
}

struct Scene
{
    static inline managed::Ref<GUISkin> skin;
    static inline std::vector<Rect> rects;
    static inline std::vector<float> widths;
    static inline void (*body)() = nullptr;
};

class GUILayoutControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QuarnEngine::InstallIMGUIManagedHooks();
        GUILayoutUtility::screenSizeSource = &Screen800;
        Scene::skin = LayoutSkin(made);
        Scene::rects.clear();
        Scene::widths.clear();
        GUIUtility::set_keyboardControl(0);
        gui.AddScriptProbe("layout");
        imguitest::ScriptProbe::body = [](imguitest::ScriptProbe&) {
            GUI::SetSkin(Scene::skin.Get());
            Scene::body();
        };
    }
    void TearDown() override
    {
        GUILayoutUtility::screenSizeSource = nullptr;
        imguitest::ScriptProbe::body = nullptr;
        Scene::body = nullptr;
        Scene::skin = nullptr;
        QuarnEngine::ControlStateCache::Clear();
        QuarnEngine::GUISkin::ResetStatics();
        for (int32_t id : made)
            if (::Object* native = FindObjectInInstanceIDMap(id))
                DestroyObjectImmediate(native, true);
        GetIMGUIManagedHooks() = IMGUIManagedHooks();
        QuarnEngine::GetGUILayoutHooks() = QuarnEngine::GUILayoutHooks();
    }
    // The rectangles of the top-level group's entries after the repaint.
    static void RecordTopLevel()
    {
        if (Event::get_current()->get_type() != 7)
            return;
        Scene::rects.clear();
        for (const auto& e : GUILayoutUtility::current()->topLevel->entries)
            Scene::rects.push_back(e->rect);
    }
    std::vector<int32_t> made;
    imguitest::IMGUIWorld gui;
};

TEST_F(GUILayoutControlsTest, AColumnOfLabelButtonTextFieldAndSliderGetsTheLayoutRectangles)
{
    Scene::body = [] {
        GUILayout::BeginArea(Rect(10, 20, 200, 300));
        GUILayout::Label(managed::String::NewUTF8("label").Get(), nullptr);
        (void)GUILayout::Button(managed::String::NewUTF8("button").Get(), nullptr);
        (void)GUILayout::TextField(managed::String::NewUTF8("field").Get(), nullptr);
        GUISkin* skin = GUI::GetSkin();
        (void)GUILayout::HorizontalSlider(5, 0, 10, skin->GetSlot(GUISkin::kHorizontalSlider),
                                          skin->GetSlot(GUISkin::kHorizontalSliderThumb), nullptr);
        RecordTopLevel();
        GUILayout::EndArea();
    };
    RepaintDisplay(0);
    ASSERT_EQ(Scene::rects.size(), 4u);
    // In the area's own coordinates: the stretching entries take the area's 200 (the unstyled
    // area takes their margins as its own), the touching margins of 4 separate the rows.
    const float wantY[4] = {0, 24, 52, 74}, wantH[4] = {20, 24, 18, 12};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(Scene::rects[i].m_XMin, 0.0f) << i;
        EXPECT_EQ(Scene::rects[i].m_Width, 200.0f) << i;
        EXPECT_EQ(Scene::rects[i].m_YMin, wantY[i]) << i;
        EXPECT_EQ(Scene::rects[i].m_Height, wantH[i]) << i;
    }
}

TEST_F(GUILayoutControlsTest, SpacesAndFlexibleSpaces)
{
    Scene::body = [] {
        GUILayout::BeginArea(Rect(0, 0, 300, 100));
        GUILayout::BeginVertical(nullptr);
        GUILayout::Space(10);
        GUILayout::EndVertical();
        GUILayout::BeginHorizontal(nullptr);
        GUILayout::FlexibleSpace();
        managed::Ref<MStyle> rigid = MStyle::CopyOf(GUI::GetSkin()->get_button());
        rigid->set_stretchWidth(false);
        rigid->set_fixedWidth(100);
        SetMargin(rigid.Get(), 0);
        (void)GUILayout::Button(managed::String::NewUTF8("mid").Get(), rigid.Get(), nullptr);
        GUILayout::FlexibleSpace();
        GUILayout::EndHorizontal();
        if (Event::get_current()->get_type() == 7)
        {
            Scene::rects.clear();
            const auto& top = GUILayoutUtility::current()->topLevel->entries;
            LayoutGroupEntry* column = static_cast<LayoutGroupEntry*>(top[0].Get());
            LayoutGroupEntry* row = static_cast<LayoutGroupEntry*>(top[1].Get());
            Scene::rects.push_back(column->entries[0]->rect);
            for (const auto& e : row->entries)
                Scene::rects.push_back(e->rect);
            Scene::widths.push_back(column->entries[0]->minHeight);
            Scene::widths.push_back(column->entries[0]->minWidth);
            Scene::widths.push_back(column->entries[0]->get_style() == GUILayoutUtility::spaceStyle() ? 1.0f : 0.0f);
        }
        GUILayout::EndArea();
    };
    RepaintDisplay(0);
    ASSERT_EQ(Scene::rects.size(), 4u);
    EXPECT_EQ(Scene::widths[0], 10.0f) << "a space of exactly 10";
    EXPECT_EQ(Scene::widths[1], 0.0f);
    EXPECT_EQ(Scene::widths[2], 1.0f) << "marked with the space style";
    EXPECT_EQ(Scene::rects[0].m_YMin, 0.0f) << "no margins around a space";
    // The button of 100 between two flexible spaces in the 300-wide area: centred.
    const Rect& button = Scene::rects[2];
    EXPECT_EQ(button.m_Width, 100.0f);
    EXPECT_EQ(Scene::rects[1].m_Width, Scene::rects[3].m_Width) << "the spaces take half each";
    EXPECT_EQ(Scene::rects[1].m_Width, 100.0f) << "300 less the button, halved";
    EXPECT_EQ(button.m_XMin, 100.0f);
    EXPECT_EQ(Scene::rects[3].m_XMin, 200.0f);
}

TEST_F(GUILayoutControlsTest, ToolbarAsksForTheWidestSegmentTimesTheCountPlusMargins)
{
    struct Case
    {
        int32_t count;
        float want;
    };
    for (const Case c : {Case{3, 166}, Case{1, 38}})
    {
        static int32_t s_Count = 0;
        s_Count = c.count;
        Scene::widths.clear();
        Scene::body = [] {
            GUISkin* skin = GUI::GetSkin();
            // Segment styles: "buttonleft" 30, the middle one "buttonmid" 50, "buttonright" 40.
            if (skin->m_CustomStyles->GetLength() == 0)
            {
                skin->m_CustomStyles = managed::Array::New(MStyle::StaticClass(), 3);
                const char* names[3] = {"buttonleft", "buttonmid", "buttonright"};
                const float widths[3] = {30, 50, 40};
                for (int64_t i = 0; i < 3; ++i)
                {
                    managed::Ref<MStyle> s = managed::New<MStyle>();
                    s->set_name(managed::String::NewUTF8(names[i]).Get());
                    s->set_fixedWidth(widths[i]);
                    SetMargin(s.Get(), 4);
                    skin->m_CustomStyles->SetRef(i, s.Get());
                }
                skin->Apply();
                skin->get_button()->set_fixedWidth(30);
            }
            managed::Ref<managed::Array> texts = managed::Array::New(managed::Corlib().string, uint64_t(s_Count));
            for (int64_t i = 0; i < s_Count; ++i)
                texts->SetRef(i, managed::String::NewUTF8("t").Get());
            (void)GUILayout::Toolbar(0, texts.Get(), skin->get_button(), nullptr);
            if (Event::get_current()->get_type() == 8)
                Scene::widths.push_back(GUILayoutUtility::current()->topLevel->entries.back()->minWidth);
        };
        RepaintDisplay(0);
        ASSERT_EQ(Scene::widths.size(), 1u) << c.count;
        EXPECT_EQ(Scene::widths[0], c.want) << c.count;
    }
}

TEST_F(GUILayoutControlsTest, EndAreaInTheUsedEventAndScrollViewStylesBySuffix)
{
    // In the used event EndArea leaves the area's group open.
    Scene::body = [] {
        if (Event::get_current()->get_type() != 7)
            return;
        Event::get_current()->set_type(12);
        const int32_t before = GUILayoutUtility::current()->layoutGroups->Count();
        GUILayout::EndArea();
        Scene::widths.push_back(float(GUILayoutUtility::current()->layoutGroups->Count() - before));
        Event::get_current()->set_type(7);
    };
    RepaintDisplay(0);
    ASSERT_EQ(Scene::widths.size(), 1u);
    EXPECT_EQ(Scene::widths[0], 0.0f);

    // A scroll view style "list" with custom "listVerticalScrollbar" and "listHorizontalScrollbar".
    static managed::Ref<MStyle> s_Vertical, s_Horizontal, s_List;
    s_Vertical = managed::New<MStyle>();
    s_Vertical->set_name(managed::String::NewUTF8("listVerticalScrollbar").Get());
    s_Horizontal = managed::New<MStyle>();
    s_Horizontal->set_name(managed::String::NewUTF8("LISTHORIZONTALSCROLLBAR").Get());
    s_List = managed::New<MStyle>();
    s_List->set_name(managed::String::NewUTF8("list").Get());
    Scene::skin->m_CustomStyles = managed::Array::New(MStyle::StaticClass(), 2);
    Scene::skin->m_CustomStyles->SetRef(0, s_Vertical.Get());
    Scene::skin->m_CustomStyles->SetRef(1, s_Horizontal.Get());
    Scene::skin->Apply();
    static std::vector<MStyle*> s_Seen;
    s_Seen.clear();
    Scene::body = [] {
        (void)GUILayout::BeginScrollView(Vector2{0, 0}, s_List.Get());
        GUILayout::Label(managed::String::NewUTF8("x").Get(), nullptr);
        if (Event::get_current()->get_type() == 8)
        {
            auto* g = static_cast<QuarnEngine::ScrollGroupEntry*>(GUILayoutUtility::current()->topLevel.Get());
            s_Seen.push_back(g->verticalScrollbar.Get());
            s_Seen.push_back(g->horizontalScrollbar.Get());
            s_Seen.push_back(g->get_style());
        }
        GUILayout::EndScrollView();
    };
    RepaintDisplay(0);
    ASSERT_EQ(s_Seen.size(), 3u);
    EXPECT_EQ(s_Seen[0], s_Vertical.Get());
    EXPECT_EQ(s_Seen[1], s_Horizontal.Get());
    EXPECT_EQ(s_Seen[2], s_List.Get());
    s_Vertical = s_Horizontal = s_List = nullptr;
}

TEST_F(GUILayoutControlsTest, FocusedTextFieldReturnsTheTextWithoutThePendingComposition)
{
    static std::string s_Returned;
    static int32_t s_Id = 0;
    Scene::body = [] {
        s_Id = GUIUtility::GetControlID(1) + 1; // the field's id is the next keyboard id
        GUIUtility::set_keyboardControl(s_Id);
        s_Returned = managed::Utf8Of(GUILayout::TextField(managed::String::NewUTF8("abc").Get(), nullptr).Get());
    };
    RepaintDisplay(0);
    EXPECT_EQ(s_Returned, "abc");
}

// ---- The window function call

struct WindowProbe
{
    static inline int32_t calls = 0, seenId = 0;
    static inline GUISkin* seenSkin = nullptr;
    static inline std::vector<std::pair<float, float>> topSizes; // min and max width of the window group
    static void Run(int32_t id)
    {
        ++calls;
        seenId = id;
        seenSkin = GUI::GetSkin();
        LayoutGroupEntry* top = GUILayoutUtility::current()->topLevel.Get();
        topSizes.push_back({top->minWidth, top->maxWidth});
    }
};
class WindowProbeTag : public managed::Object
{
    MANAGED_OBJECT(WindowProbeTag)
};

managed::Ref<managed::Delegate> WindowFunction()
{
    static managed::Class* klass = nullptr;
    if (klass == nullptr)
        klass = managed::ClassBuilder<WindowProbeTag>(*managed::GetOrCreateImage("QuarnEngine.dll"), "Tests", "WindowProbe")
                    .Method("Run", &WindowProbe::Run, managed::kMethodPublic | managed::kMethodStatic)
                    .Get();
    return managed::Delegate::Create(nullptr, managed::FindMethod(klass, "Run", 1));
}

TEST_F(GUILayoutControlsTest, CallWindowDelegateRunsTheFunctionWithItsOptionsAndSkin)
{
    WindowProbe::calls = 0;
    WindowProbe::topSizes.clear();
    std::vector<int32_t> otherMade;
    static managed::Ref<GUISkin> s_Other;
    s_Other = LayoutSkin(otherMade);
    static managed::Ref<managed::Delegate> s_Function;
    s_Function = WindowFunction();
    static std::vector<GUISkin*> s_After;
    s_After.clear();
    static int32_t s_Force = 1;
    static GUISkin* s_Given = nullptr;
    s_Force = 1;
    s_Given = s_Other.Get();
    Scene::body = [] {
        GUI::CallWindowDelegate(s_Function.Get(), 42, 0, s_Given, s_Force, 120, 80, MStyle::none());
        s_After.push_back(GUI::GetSkin());
    };
    RepaintDisplay(0);
    ASSERT_EQ(WindowProbe::calls, 2) << "layout and repaint";
    EXPECT_EQ(WindowProbe::seenId, 42);
    EXPECT_EQ(WindowProbe::seenSkin, s_Other.Get());
    EXPECT_EQ(WindowProbe::topSizes[0].first, 120.0f) << "the fixed width option on the layout event";
    EXPECT_EQ(WindowProbe::topSizes[0].second, 120.0f);
    for (GUISkin* s : s_After)
        EXPECT_EQ(s, Scene::skin.Get()) << "the previous skin comes back";
    // A null skin runs the function with the default skin.
    s_Given = nullptr;
    s_Force = 0;
    WindowProbe::calls = 0;
    RepaintDisplay(0);
    EXPECT_EQ(WindowProbe::calls, 2);
    EXPECT_EQ(WindowProbe::seenSkin, GUIUtility::GetDefaultSkin());
    EXPECT_EQ(s_After.back(), Scene::skin.Get());
    s_Function = nullptr;
    s_Other = nullptr;
    for (int32_t id : otherMade)
        if (::Object* native = FindObjectInInstanceIDMap(id))
            DestroyObjectImmediate(native, true);
}
} // namespace guilayoutcontrols_tests
