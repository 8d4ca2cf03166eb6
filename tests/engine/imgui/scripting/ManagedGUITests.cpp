// The managed GUI classes on the behaviour tests' world: key descriptions, event hash, equality
// and text, Use; contents and their scratch copies; style handles, screen sizes, cursor flashing
// and control state objects; skins (case-insensitive names, custom styles, the error style, the
// current skin); the GUI pass entry points and the exit-signal walk; texture rectangles, boxes,
// groups; layout entries and options; and buttons and toggles driven by queued pointer events.
#include <gtest/gtest.h>
#include <string>
#include "engine/core/log/Log.h"
#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/GUIStyle.h"
#include "engine/imgui/IMGUIManagedHooks.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"
#include "tests/engine/imgui/scripting/IMGUITestSupport.h"

namespace managedgui_tests
{
using QuarnEngine::Color;
using QuarnEngine::ControlStateCache;
using QuarnEngine::Event;
using QuarnEngine::GetGUILayoutHooks;
using QuarnEngine::GUI;
using QuarnEngine::GUIContent;
using QuarnEngine::GUICursorColor;
using QuarnEngine::GUILayoutHooks;
using QuarnEngine::GuiPassAbortException;
using QuarnEngine::GUISkin;
using QuarnEngine::GUIUtility;
using QuarnEngine::InstallIMGUIManagedHooks;
using QuarnEngine::LayoutEntry;
using QuarnEngine::LayoutOption;
using QuarnEngine::Rect;
using QuarnEngine::Vector2;
using QuarnEngine::WordWrapEntry;
typedef QuarnEngine::GUIStyle MStyle;
typedef QuarnEngine::GUIStyleState MState;
typedef QuarnEngine::RectOffset MOffset;
typedef managed::Ref<managed::String> MString;

MString S(const char* text)
{
    return managed::String::NewUTF8(text);
}

using imguitest::Raised;

bool Logged(const std::string& text, int32_t mode)
{
    for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
        if (e.message.find(text) != std::string::npos && e.mode == mode)
            return true;
    return false;
}

class ManagedGUITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallIMGUIManagedHooks();
        behaviourtest::Logged().clear();
    }
    void TearDown() override
    {
        // The skins' native objects go with the test.
        for (int32_t id : m_SkinIDs)
            if (::Object* native = FindObjectInInstanceIDMap(id))
                DestroyObjectImmediate(native, true);
        m_SkinIDs.clear();
        GetIMGUIManagedHooks() = IMGUIManagedHooks();
        GetGUILayoutHooks() = GUILayoutHooks();
        imguitest::ScriptProbe::body = nullptr;
    }
    // One GUI pass of display 0 outside the dispatcher: the master event of the type current.
    template <typename Body>
    void InPass(int32_t type, Body&& body, Vector2f mouse = Vector2f(0, 0))
    {
        Event::Internal_MakeMasterEventCurrent(0);
        DisplayGUIState& s = GetGUIState(0);
        s.currentEvent->type = type;
        s.currentEvent->mousePosition = mouse;
        ASSERT_TRUE(PushGUIDisplay(0));
        s.clip.BeginClipFrame(s);
        BeginBehaviourGUI(s, &list);
        body();
        EndBehaviourGUI(s);
        s.clip.EndClipFrame(s);
        PopGUIDisplay();
    }
    managed::Ref<GUISkin> NewSkin()
    {
        ScriptingObjectPtr made = CreateScriptableObjectFromType(ScriptingClassGetTypeObject(GUISkin::StaticClass()), true);
        managed::Ref<GUISkin> skin(static_cast<GUISkin*>(static_cast<managed::Object*>(made)));
        if (skin && skin->m_CachedPtr != nullptr)
            m_SkinIDs.push_back(static_cast<::Object*>(skin->m_CachedPtr)->GetInstanceID());
        return skin;
    }
    managed::Ref<MStyle> Named(const char* name)
    {
        managed::Ref<MStyle> style = managed::New<MStyle>();
        style->set_name(S(name).Get());
        return style;
    }
    imguitest::IMGUIWorld gui;
    ControlIdList list;
    std::vector<int32_t> m_SkinIDs;
};

// ---- Event

TEST_F(ManagedGUITest, KeyDescriptionsGiveTypeModifiersKeyCodeAndCharacter)
{
    struct Case
    {
        const char* text;
        int32_t modifiers;
        int32_t keyCode;
        char16_t character;
        bool logsError;
    };
    const Case cases[] = {
        {"#^a", 3, 97, 0, false},           // modifiers clear the character
        {"a", 0, 97, u'a', false},
        {"A", 0, 97, u'a', false},          // lowered first
        {"%", 8, 0, 0, true},               // empty remainder matches nothing
        {"#$", 1, 36, 0, false},            // the dollar ends the prefixes and is the key
        {"^[5]", 2, 261, u'5', false},      // keypad: modifiers kept, no function bit
        {"[enter]", 0, 271, u'\n', false},
        {"[equals]", 0, 272, u'=', false},  // alias of "[=]"
        {"up", 0x40, 273, 0, false},        // navigation sets the function bit
        {"LEFT", 0x40, 276, 0, false},
        {"pgdown", 0x40, 281, 0, false},
        {"page up", 0x40, 280, 0, false},
        {"&f12", 4 | 0x40, 293, 0, false},
        {"tab", 0, 9, 0, false},
        {"escape", 0, 27, 0, false},
        {"#return", 1, 13, u'\n', false},   // return clears the function bit
        {"space", 0, 32, u' ', false},
        {"leftshift", 0, 304, 0, false},    // a key name of the input system, spaces ignored
        {"nosuchkey", 0, 0, 0, true},
        {"", 0, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        behaviourtest::Logged().clear();
        managed::Ref<Event> e = Event::KeyboardEvent(S(c.text).Get());
        EXPECT_EQ(e->get_type(), 4) << c.text;
        EXPECT_EQ(e->get_modifiers(), c.modifiers) << c.text;
        EXPECT_EQ(e->get_keyCode(), c.keyCode) << c.text;
        EXPECT_EQ(int32_t(e->get_character()), int32_t(c.character)) << c.text;
        EXPECT_EQ(Logged("Unable to find key name", kLogModeError), c.logsError) << c.text;
    }
    EXPECT_EQ(Event::KeyboardEvent(nullptr)->get_keyCode(), 0);
}

TEST_F(ManagedGUITest, EventHashEqualityTextAndUse)
{
    managed::Ref<Event> a = managed::New<Event>();
    managed::Ref<Event> b = managed::New<Event>();
    a->set_type(7);
    b->set_type(7);
    EXPECT_FALSE(a->Equals(b.Get())) << "two repaint events never compare equal";
    EXPECT_TRUE(a->Equals(a.Get()));
    EXPECT_FALSE(a->Equals(nullptr));
    EXPECT_FALSE(a->Equals(S("x").Get()));
    EXPECT_EQ(managed::Utf8Of(a->ToString().Get()), "Repaint");
    // Key events: caps lock alone does not tell them apart.
    a->set_type(4);
    b->set_type(4);
    a->set_keyCode(97);
    b->set_keyCode(97);
    b->set_modifiers(0x20);
    EXPECT_TRUE(a->Equals(b.Get()));
    b->set_modifiers(0x20 | 1);
    EXPECT_FALSE(a->Equals(b.Get()));
    EXPECT_EQ(a->GetHashCode(), 97 * 37);
    b->set_modifiers(2);
    EXPECT_EQ(b->GetHashCode(), (97 * 37) | 2);
    EXPECT_EQ(managed::Utf8Of(a->ToString().Get()), "Event:KeyDown   Modifiers: 0   KeyCode: 97");
    a->set_character(u'a');
    EXPECT_EQ(managed::Utf8Of(a->ToString().Get()), "Event:KeyDown   Character: \\97   Modifiers: 0   KeyCode: 97");
    // Mouse events compare positions with the vector tolerance (moves: presses outside a clip
    // read as ignored).
    a->set_type(2);
    b->set_type(2);
    b->set_modifiers(0);
    static_cast<GUIEventRecord*>(a->m_Ptr)->mousePosition = Vector2f(3, 4);
    static_cast<GUIEventRecord*>(b->m_Ptr)->mousePosition = Vector2f(3, 4.000001f);
    EXPECT_TRUE(a->Equals(b.Get()));
    static_cast<GUIEventRecord*>(b->m_Ptr)->mousePosition = Vector2f(3, 5);
    EXPECT_FALSE(a->Equals(b.Get()));
    EXPECT_EQ(a->GetHashCode(), int32_t(uint32_t(Vector2{3, 4}.GetHashCode()) * 37u));
    EXPECT_EQ(managed::Utf8Of(a->ToString().Get()), "Event: MouseMove   Position: (3.0, 4.0) Modifiers: 0");
    EXPECT_TRUE(a->get_isMouse());
    EXPECT_FALSE(a->get_isKey());
    // Use on a repaint warns once and still marks it used; on other types it only marks it.
    behaviourtest::Logged().clear();
    a->set_type(7);
    a->Use();
    EXPECT_EQ(a->get_rawType(), 12);
    EXPECT_TRUE(Logged("should not be called for events of type Repaint", kLogModeWarning));
    behaviourtest::Logged().clear();
    b->set_type(0);
    b->Use();
    EXPECT_EQ(b->get_rawType(), 12);
    EXPECT_TRUE(behaviourtest::Logged().empty());
}

TEST_F(ManagedGUITest, MasterEventIsMadeOnceAndCurrentForEachDisplay)
{
    Event::Internal_MakeMasterEventCurrent(3);
    Event* master = Event::get_masterEvent();
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(Event::get_current(), master);
    EXPECT_EQ(GetGUIState(3).currentEvent, master->m_Ptr);
    Event::Internal_MakeMasterEventCurrent(1);
    EXPECT_EQ(Event::get_masterEvent(), master);
    EXPECT_EQ(static_cast<GUIEventRecord*>(master->m_Ptr)->displayIndex, 1);
    EXPECT_EQ(GetGUIState(1).currentEvent, master->m_Ptr);
}

// ---- GUIContent

TEST_F(ManagedGUITest, ContentsScratchCopiesNoneAndMarshalling)
{
    GUIContent* first = GUIContent::Temp(S("a").Get());
    GUIContent* second = GUIContent::Temp(S("b").Get());
    EXPECT_EQ(first, second);
    EXPECT_EQ(managed::Utf8Of(second->m_Text.Get()), "b");
    EXPECT_EQ(managed::Utf8Of(second->m_Tooltip.Get()), "");
    GUIContent::ClearStaticCache();
    EXPECT_EQ(GUIContent::TextScratch()->m_Text.Get(), nullptr);
    ASSERT_NE(GUIContent::TextScratch()->m_Tooltip.Get(), nullptr);
    EXPECT_EQ(GUIContent::TextScratch()->m_Tooltip->GetLength(), 0);
    managed::Ref<managed::Array> texts = managed::Array::New(managed::Corlib().string, 3);
    for (int i = 0; i < 3; ++i)
        texts->SetRef(i, S(std::to_string(i).c_str()).Get());
    managed::Ref<managed::Array> contents = GUIContent::Temp(texts.Get());
    ASSERT_EQ(contents->GetLength(), 3u);
    EXPECT_NE(contents->GetRef(0), contents->GetRef(1));
    EXPECT_NE(contents->GetRef(1), contents->GetRef(2));
    EXPECT_EQ(managed::Utf8Of(static_cast<GUIContent*>(contents->GetRef(2))->m_Text.Get()), "2");
    EXPECT_EQ(Raised([] { GUIContent::Temp(static_cast<managed::Array*>(nullptr)); }).rfind("NullReferenceException", 0), 0u);
    managed::Ref<GUIContent> tipped = managed::New<GUIContent>(S("t").Get(), nullptr, S("tip").Get());
    EXPECT_EQ(managed::Utf8Of(GUIContent::Copy(tipped.Get())->m_Tooltip.Get()), "tip");
    EXPECT_EQ(Raised([] { GUIContent::Copy(nullptr); }).rfind("NullReferenceException", 0), 0u);
    EXPECT_EQ(GUIContent::none(), GUIContent::none());
    EXPECT_EQ(GUIContent::none()->m_Image.Get(), nullptr);
    EXPECT_EQ(Raised([] { GUIContent::MarshalByValue(nullptr); }),
              "NotSupportedException:Cannot marshal field 'm_Image' of type 'GUIContent': Reference type field "
              "marshaling is not supported.");
    EXPECT_EQ(Raised([] { MStyle::MarshalByValue(nullptr); }),
              "NotSupportedException:Cannot marshal field 'm_Normal' of type 'GUIStyle': Reference type field "
              "marshaling is not supported.");
}

// ---- Style handles

TEST_F(ManagedGUITest, StyleStatesAndOffsetsAreHandlesIntoTheStyleRecord)
{
    managed::Ref<MStyle> style = managed::New<MStyle>();
    MState* normal = style->get_normal();
    EXPECT_EQ(style->get_normal(), normal);
    ::GUIStyle& native = *static_cast<::GUIStyle*>(style->m_Ptr);
    EXPECT_EQ(normal->m_Ptr, &native.states[kGUIStateNormal]);
    managed::Ref<MState> own = managed::New<MState>();
    own->set_textColor(Color(0, 1, 0, 1));
    style->SetState(MStyle::kNormal, own.Get());
    EXPECT_EQ(native.states[kGUIStateNormal].textColor.g, 1.0f) << "the record copies the state";
    EXPECT_EQ(style->get_normal(), normal) << "the kept handle still shows the style's own record";
    own->set_textColor(Color(0, 0, 1, 1));
    EXPECT_EQ(native.states[kGUIStateNormal].textColor.g, 1.0f);
    MOffset* padding = style->get_padding();
    EXPECT_EQ(padding->m_Ptr, &native.padding);
    EXPECT_EQ(style->get_padding(), padding);
    EXPECT_EQ(Raised([&] { style->SetState(0, nullptr); }).rfind("NullReferenceException", 0), 0u);
    EXPECT_EQ(Raised([&] { style->SetOffset(0, nullptr); }).rfind("NullReferenceException", 0), 0u);
    // A handle outliving its style loses the record instead of pointing into freed memory.
    managed::Ref<MState> kept(normal);
    managed::Ref<MOffset> keptOffset(padding);
    style = nullptr;
    EXPECT_EQ(kept->m_Ptr, nullptr);
    EXPECT_EQ(keptOffset->m_Ptr, nullptr);
    EXPECT_EQ(Raised([&] { kept->set_textColor(Color(1, 1, 1, 1)); }), "NullReferenceException:GetRef");
}

TEST_F(ManagedGUITest, ScreenSizeHeightDependenceAndLineHeight)
{
    struct Case
    {
        float fixedWidth, fixedHeight;
        Vector2 content;
        Vector2 expected;
    };
    const Case cases[] = {
        {0, 0, Vector2{10.2f, 5}, Vector2{15, 7}},
        {40, 0, Vector2{10.2f, 5}, Vector2{40, 7}},
        {0, 30, Vector2{1, 1}, Vector2{5, 30}},
    };
    for (const Case& c : cases)
    {
        managed::Ref<MStyle> style = managed::New<MStyle>();
        ::RectOffset& p = *static_cast<::RectOffset*>(style->get_padding()->m_Ptr);
        p.left = 2;
        p.right = 2;
        p.top = 1;
        p.bottom = 1;
        style->set_fixedWidth(c.fixedWidth);
        style->set_fixedHeight(c.fixedHeight);
        const Vector2 size = style->CalcScreenSize(c.content);
        EXPECT_EQ(size.x, c.expected.x);
        EXPECT_EQ(size.y, c.expected.y);
    }
    managed::Ref<MStyle> style = managed::New<MStyle>();
    style->set_wordWrap(true);
    EXPECT_TRUE(style->get_isHeightDependantOnWidth());
    style->set_fixedHeight(20);
    EXPECT_FALSE(style->get_isHeightDependantOnWidth());
    style->set_fixedHeight(0);
    style->set_imagePosition(2);
    EXPECT_FALSE(style->get_isHeightDependantOnWidth());
    EXPECT_EQ(style->get_lineHeight(), std::nearbyint(static_cast<::GUIStyle*>(style->m_Ptr)->GetLineHeight()));
}

TEST_F(ManagedGUITest, CursorShowsInTheFirstHalfOfEachFlashPeriod)
{
    const Color white(1, 1, 1, 1);
    struct Case
    {
        float now, offset, speed;
        bool shown;
    };
    const Case cases[] = {
        {0.2f, 0, 1, true}, {0.7f, 0, 1, false}, {1.2f, 0, 1, true}, {5.3f, 5, 1, true},
        {5.8f, 5, 1, false}, {0.7f, 0, 0, true}, {3.9f, 0, 2, false},
    };
    for (const Case& c : cases)
    {
        const Color got = GUICursorColor(c.now, c.offset, c.speed, white);
        EXPECT_EQ(got.a, c.shown ? 1.0f : 0.0f) << c.now << " " << c.speed;
    }
}

TEST_F(ManagedGUITest, DrawingWithANullContentLogsAndFromNameWithoutSkinGivesTheErrorStyle)
{
    managed::Ref<MStyle> style = managed::New<MStyle>();
    InPass(7, [&] { style->Draw(Rect(0, 0, 10, 10), nullptr, 1, false); });
    EXPECT_TRUE(Logged(MStyle::kNullContentMessage, kLogModeError));
    // Outside the repaint the cursor call returns before touching the native style.
    managed::Ref<MStyle> released = managed::New<MStyle>();
    static managed::InternalCall<void (*)(managed::Object*)> cleanup("QuarnEngine.GUIStyle::Cleanup");
    cleanup(released.Get());
    InPass(0, [&] { EXPECT_EQ(Raised([&] { released->DrawCursor(Rect(0, 0, 5, 5), GUIContent::none(), 1, 0); }), ""); });
    InPass(7, [&] {
        EXPECT_EQ(Raised([&] { released->DrawCursor(Rect(0, 0, 5, 5), GUIContent::none(), 1, 0); }),
                  "NullReferenceException:GetRef");
    });
    GUISkin::ResetStatics();
    behaviourtest::Logged().clear();
    MStyle* error = MStyle::FromName(S("button").Get());
    EXPECT_EQ(error, GUISkin::get_error());
    EXPECT_TRUE(Logged(MStyle::kNoSkinMessage, kLogModeError));
}

struct StateA : managed::Object
{
    MANAGED_OBJECT(StateA)
};
struct StateB : managed::Object
{
    MANAGED_OBJECT(StateB)
};

TEST_F(ManagedGUITest, ControlStateObjectsAreKeptPerIdAndExactType)
{
    static bool registered = [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        managed::ClassBuilder<StateA>(*image, "Tests", "GUIStateA");
        managed::ClassBuilder<StateB>(*image, "Tests", "GUIStateB");
        return true;
    }();
    (void)registered;
    managed::Object* a = GUIUtility::GetControlState(StateA::StaticClass(), 5);
    ASSERT_NE(a, nullptr);
    // Held, so that a replacement cannot reuse its address.
    managed::Ref<managed::Object> keepA(a);
    EXPECT_EQ(a->GetClass(), StateA::StaticClass());
    EXPECT_EQ(GUIUtility::GetControlState(StateA::StaticClass(), 5), a);
    managed::Object* b = GUIUtility::GetControlState(StateB::StaticClass(), 5);
    EXPECT_EQ(b->GetClass(), StateB::StaticClass());
    EXPECT_NE(GUIUtility::GetControlState(StateA::StaticClass(), 5), a) << "a new A replaced the B";
    EXPECT_NE(GUIUtility::GetControlState(StateA::StaticClass(), 6), GUIUtility::GetControlState(StateA::StaticClass(), 5));
    ControlStateCache::Clear();
}

// ---- Skins

TEST_F(ManagedGUITest, SkinFindsStylesIgnoringCaseAndCustomStylesWin)
{
    managed::Ref<GUISkin> skin = NewSkin();
    ASSERT_TRUE(skin);
    MStyle* button = skin->get_button();
    ASSERT_NE(button, nullptr) << "the enable handler filled the slots";
    EXPECT_EQ(managed::Utf8Of(button->get_name().Get()), "button");
    for (const char* key : {"button", "BUTTON", "Button", "bUtToN"})
        EXPECT_EQ(skin->FindStyle(S(key).Get()), button) << key;
    EXPECT_EQ(skin->FindStyle(S("nothing").Get()), nullptr);
    // A scrollbar's parts are its name and the part suffixes.
    const std::string horizontal = managed::Utf8Of(skin->GetSlot(GUISkin::kHorizontalScrollbar)->get_name().Get());
    const int32_t parts[3] = {GUISkin::kHorizontalScrollbarThumb, GUISkin::kHorizontalScrollbarLeftButton,
                              GUISkin::kHorizontalScrollbarRightButton};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(skin->FindStyle(S((horizontal + GUI::kScrollbarSuffixes[i]).c_str()).Get()), skin->GetSlot(parts[i]));
    const std::string vertical = managed::Utf8Of(skin->GetSlot(GUISkin::kVerticalScrollbar)->get_name().Get());
    EXPECT_EQ(skin->FindStyle(S((vertical + GUI::kScrollbarSuffixes[3]).c_str()).Get()),
              skin->GetSlot(GUISkin::kVerticalScrollbarUpButton));
    EXPECT_EQ(skin->FindStyle(S((vertical + GUI::kScrollbarSuffixes[4]).c_str()).Get()),
              skin->GetSlot(GUISkin::kVerticalScrollbarDownButton));
    // A custom style named like a slot wins the lookup; the later of two equal names wins.
    managed::Ref<MStyle> custom = Named("Button");
    managed::Ref<MStyle> first = Named("segment");
    managed::Ref<MStyle> second = Named("SEGMENT");
    managed::Ref<managed::Array> styles = managed::Array::New(MStyle::StaticClass(), 4);
    styles->SetRef(0, custom.Get());
    styles->SetRef(1, first.Get());
    styles->SetRef(2, nullptr);
    styles->SetRef(3, second.Get());
    skin->set_customStyles(styles.Get());
    EXPECT_EQ(skin->FindStyle(S("button").Get()), custom.Get());
    EXPECT_EQ(skin->get_button(), button) << "the slot keeps its own style";
    EXPECT_EQ(skin->FindStyle(S("segment").Get()), second.Get());
    EXPECT_EQ(skin->GetStyles()->GetLength(), 21u) << "20 slot keys and one more custom key";
    // A null slot gets a new empty style at the next Apply.
    skin->SetSlot(GUISkin::kLabel, nullptr);
    ASSERT_NE(skin->get_label(), nullptr);
    EXPECT_EQ(managed::Utf8Of(skin->get_label()->get_name().Get()), "label");
    // Null custom styles: a message, then the 20 slots only.
    behaviourtest::Logged().clear();
    skin->set_customStyles(nullptr);
    EXPECT_TRUE(Logged(GUISkin::kNullCustomStylesMessage, kLogModeLog));
    EXPECT_EQ(skin->GetStyles()->GetLength(), 20u);
    EXPECT_EQ(skin->FindStyle(S("button").Get()), button);
}

TEST_F(ManagedGUITest, MissingStylesGiveTheRedErrorStyleAndDestroyedSkinsNone)
{
    managed::Ref<GUISkin> skin = NewSkin();
    ASSERT_TRUE(skin);
    behaviourtest::Logged().clear();
    MStyle* error = skin->GetStyle(S("nothing").Get());
    EXPECT_EQ(error, GUISkin::get_error());
    EXPECT_TRUE(Logged("Unable to find style 'nothing'", kLogModeWarning));
    const ::GUIStyle& native = *static_cast<const ::GUIStyle*>(error->m_Ptr);
    EXPECT_EQ(native.states[kGUIStateNormal].textColor.r, 1.0f);
    EXPECT_EQ(native.states[kGUIStateNormal].textColor.g, 0.0f);
    EXPECT_TRUE(native.stretchHeight);
    // Settings: a stored speed of 0 stays 0; a negative one asks the platform.
    EXPECT_EQ(skin->get_settings()->get_cursorFlashSpeed(), 2.0f);
    skin->get_settings()->m_CursorFlashSpeed = 0;
    EXPECT_EQ(skin->get_settings()->get_cursorFlashSpeed(), 0.0f);
    EXPECT_EQ(skin->get_settings()->get_selectionColor().b, 1.0f);
    // A destroyed skin answers null with an error.
    DestroyObjectImmediate(static_cast<::Object*>(skin->m_CachedPtr), true);
    behaviourtest::Logged().clear();
    EXPECT_EQ(skin->FindStyle(S("button").Get()), nullptr);
    EXPECT_TRUE(Logged(GUISkin::kDestroyedSkinMessage, kLogModeError));
}

TEST_F(ManagedGUITest, MakeCurrentNotifiesAndSetSkinFallsBackForDeadSkins)
{
    managed::Ref<GUISkin> skin = NewSkin();
    ASSERT_TRUE(skin);
    managed::Ref<managed::Delegate> watcher = managed::Delegate::Create(nullptr, imguitest::SkinWatcher::Method());
    GUISkin::AddSkinChanged(watcher.Get());
    imguitest::SkinWatcher::calls = 0;
    EXPECT_EQ(Raised([&] { GUI::SetSkin(skin.Get()); }),
              std::string("ArgumentException:") + GUIUtility::kOutsideGuiPassMessage);
    EXPECT_EQ(imguitest::SkinWatcher::calls, 0) << "refused outside a pass: unchanged";
    InPass(8, [&] {
        GUI::SetSkin(skin.Get());
        EXPECT_EQ(GUI::GetSkin(), skin.Get());
    });
    EXPECT_EQ(GUISkin::get_current(), skin.Get());
    EXPECT_EQ(imguitest::SkinWatcher::calls, 1);
    // A destroyed skin asks for the default one; without built-in resources there is none and
    // the current skin stays.
    managed::Ref<GUISkin> dead = NewSkin();
    DestroyObjectImmediate(static_cast<::Object*>(dead->m_CachedPtr), true);
    InPass(8, [&] { GUI::SetSkin(dead.Get()); });
    EXPECT_EQ(GUISkin::get_current(), skin.Get());
    InPass(8, [&] { EXPECT_EQ(GUI::GetSkin(), nullptr); });
    GUISkin::RemoveSkinChanged(watcher.Get());
    InPass(8, [&] { GUI::SetSkin(skin.Get()); });
    EXPECT_EQ(imguitest::SkinWatcher::calls, 1);
    GUISkin::ResetStatics();
    EXPECT_EQ(GUISkin::get_current(), nullptr);
}

struct SkinCommands
{
    SkinCommands() { entry.klass = GUISkin::StaticClass(); }
    ~SkinCommands() { ReleaseManagedTransferCommands(&entry); }
    dynamic_array<uint8_t> Write(GUISkin* skin)
    {
        dynamic_array<uint8_t> buffer;
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer transfer;
        transfer.GetCachedWriter().InitWrite(cacher);
        TransferManagedObject(kManagedTransferBinaryWrite, &transfer, skin, GUISkin::StaticClass(), &entry);
        transfer.GetCachedWriter().CompleteWriting();
        return buffer;
    }
    bool Read(dynamic_array<uint8_t>& data, GUISkin* skin)
    {
        MemoryCacheReader cacher(data);
        BinaryReadTransfer transfer;
        transfer.GetCachedReader().InitRead(cacher, 0, data.size());
        TransferManagedObject(kManagedTransferBinaryRead, &transfer, skin, GUISkin::StaticClass(), &entry);
        const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
        transfer.GetCachedReader().End();
        return ok;
    }
    ManagedScriptCache entry;
};

TEST_F(ManagedGUITest, SkinsWithTheirStylesRoundTripThroughTheManagedFieldSerializer)
{
    managed::Ref<GUISkin> skin = NewSkin();
    ASSERT_TRUE(skin);
    ::GUIStyle& button = *static_cast<::GUIStyle*>(skin->get_button()->m_Ptr);
    button.fixedHeight = 21;
    button.padding.left = 3;
    button.wordWrap = true;
    button.states[kGUIStateHover].textColor = ColorRGBAf(0.25f, 0.5f, 0.75f, 1);
    button.contentOffset = Vector2f(1, 2);
    managed::Ref<MStyle> first = Named("toolbar left");
    managed::Ref<MStyle> second = Named("TOOLBAR LEFT");
    second->set_fontSize(9);
    managed::Ref<managed::Array> styles = managed::Array::New(MStyle::StaticClass(), 3);
    styles->SetRef(0, first.Get());
    styles->SetRef(2, second.Get());
    skin->set_customStyles(styles.Get());
    skin->get_settings()->m_CursorFlashSpeed = 0.5f;
    SkinCommands commands;
    dynamic_array<uint8_t> data = commands.Write(skin.Get());
    ASSERT_GT(data.size(), 20u * 200u);
    managed::Ref<GUISkin> loaded = NewSkin();
    ASSERT_TRUE(commands.Read(data, loaded.Get()));
    loaded->Apply();
    const ::GUIStyle& read = *static_cast<const ::GUIStyle*>(loaded->get_button()->m_Ptr);
    EXPECT_EQ(read.fixedHeight, 21.0f);
    EXPECT_EQ(read.padding.left, 3);
    EXPECT_TRUE(read.wordWrap);
    EXPECT_EQ(read.states[kGUIStateHover].textColor.b, 0.75f);
    EXPECT_EQ(read.contentOffset.y, 2.0f);
    EXPECT_EQ(read.name, "button");
    // The after-load call made the state handles for the read record.
    EXPECT_NE(loaded->get_button()->m_States[kGUIStateNormal].Get(), nullptr);
    EXPECT_EQ(loaded->get_button()->m_States[kGUIStateNormal]->m_Ptr, &read.states[kGUIStateNormal]);
    // The null custom style is stored as an empty one; of the two equal names the later wins.
    ASSERT_EQ(loaded->get_customStyles()->GetLength(), 3u);
    MStyle* found = loaded->FindStyle(S("toolbar left").Get());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->get_fontSize(), 9);
    EXPECT_EQ(loaded->get_settings()->m_CursorFlashSpeed, 0.5f);
    // Truncated data is refused without a crash.
    dynamic_array<uint8_t> cut;
    cut.assign(data.begin(), data.begin() + data.size() / 3);
    managed::Ref<GUISkin> partial = NewSkin();
    commands.Read(cut, partial.Get());
}

// ---- GUI passes

int g_LayoutCalls[4];
void CountBegin(int32_t)
{
    ++g_LayoutCalls[0];
}
void CountPass()
{
    ++g_LayoutCalls[1];
}
void CountScreen()
{
    ++g_LayoutCalls[2];
}
int32_t g_SelectedCache = -1;
bool g_SelectRaises = false;
void CountSelect(int32_t id, bool)
{
    ++g_LayoutCalls[3];
    g_SelectedCache = id;
    if (g_SelectRaises)
        managed::RaiseException("System", "InvalidOperationException", "layout failed");
}

TEST_F(ManagedGUITest, PassesRunTheLayoutHooksOnlyWhereAskedAndClearTheScratchContents)
{
    GUILayoutHooks& hooks = GetGUILayoutHooks();
    hooks.begin = &CountBegin;
    hooks.layoutPass = &CountPass;
    hooks.layoutToScreen = &CountScreen;
    hooks.selectCache = &CountSelect;
    std::fill(std::begin(g_LayoutCalls), std::end(g_LayoutCalls), 0);
    InPass(8, [&] {
        GUIUtility::BeginGUI(0, 42, 0);
        EXPECT_EQ(g_LayoutCalls[0], 0) << "layout flag 0 leaves the caches";
        GUIContent::Temp(S("scratch").Get());
        GUIUtility::EndGUI(1);
    });
    EXPECT_EQ(g_LayoutCalls[1], 1);
    EXPECT_EQ(g_LayoutCalls[3], 1);
    EXPECT_EQ(g_SelectedCache, 42);
    EXPECT_EQ(GUIContent::TextScratch()->m_Text.Get(), nullptr);
    InPass(7, [&] {
        GUIUtility::BeginGUI(0, 43, 1);
        GUIUtility::EndGUI(1);
    });
    EXPECT_EQ(g_LayoutCalls[0], 1);
    EXPECT_EQ(g_LayoutCalls[1], 1) << "no layout pass on a repaint";
    InPass(8, [&] { GUIUtility::EndGUI(2); });
    EXPECT_EQ(g_LayoutCalls[2], 1);
    InPass(8, [&] { GUIUtility::EndGUI(0); });
    EXPECT_EQ(g_LayoutCalls[1], 1);
    EXPECT_EQ(g_LayoutCalls[2], 1);
    // A raising cache selection still ends the pass, then propagates.
    g_SelectRaises = true;
    InPass(8, [&] {
        GUIContent::Temp(S("kept").Get());
        EXPECT_EQ(Raised([] { GUIUtility::EndGUI(0); }), "InvalidOperationException:layout failed");
    });
    g_SelectRaises = false;
    // BeginGUI clears GUI.changed.
    InPass(8, [&] {
        GUI::set_changed(true);
        GUIUtility::BeginGUI(0, 1, 0);
        EXPECT_EQ(GetGUIState(0).changed, 0);
    });
}

TEST_F(ManagedGUITest, TheExitSignalIsFoundThroughReflectionWrappersOnly)
{
    managed::Image* corlib = managed::GetCorlib();
    auto wrap = [&](managed::Exception* inner) {
        managed::Ref<managed::Exception> w =
            managed::NewException(corlib, "System.Reflection", "TargetInvocationException", "wrapped");
        w->m_InnerException = managed::Ref<managed::Exception>(inner);
        return w;
    };
    managed::Ref<managed::Exception> exit = managed::New<GuiPassAbortException>();
    managed::Ref<managed::Exception> other = managed::NewException(corlib, "System", "InvalidOperationException", "x");
    managed::Ref<managed::Exception> otherWrappingExit = managed::NewException(corlib, "System", "Exception", "y");
    otherWrappingExit->m_InnerException = exit;
    struct Case
    {
        managed::Exception* exception;
        bool exitSignal;
    };
    managed::Ref<managed::Exception> once = wrap(exit.Get());
    managed::Ref<managed::Exception> twice = wrap(once.Get());
    managed::Ref<managed::Exception> empty = wrap(nullptr);
    managed::Ref<managed::Exception> wrappedOther = wrap(other.Get());
    const Case cases[] = {
        {exit.Get(), true},       {once.Get(), true},   {twice.Get(), true},  {otherWrappingExit.Get(), false},
        {wrappedOther.Get(), false}, {empty.Get(), false}, {other.Get(), false}, {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GUIUtility::EndGUIFromException(c.exception), c.exitSignal);
    // The optional handlers answer false / do nothing until registered.
    EXPECT_FALSE(GUIUtility::ProcessEvent(1, 0));
    EXPECT_FALSE(GUIUtility::EndContainerGUIFromException(exit.Get()));
    static int captured = 0;
    GUIUtility::TakeCapture();
    GUIUtility::SetCaptureTakenHandler([] { ++captured; });
    GUIUtility::SetCaptureReleasedHandler([] { captured += 10; });
    GUIUtility::SetProcessEventHandler([](int32_t id, intptr_t) { return id == 7; });
    GUIUtility::SetEndContainerHandler([](managed::Exception* e) { return e != nullptr; });
    GUIUtility::TakeCapture();
    GUIUtility::RemoveCapture();
    EXPECT_EQ(captured, 11);
    EXPECT_TRUE(GUIUtility::ProcessEvent(7, 0));
    EXPECT_TRUE(GUIUtility::EndContainerGUIFromException(exit.Get()));
    GUIUtility::SetCaptureTakenHandler(nullptr);
    GUIUtility::SetCaptureReleasedHandler(nullptr);
    GUIUtility::SetProcessEventHandler(nullptr);
    GUIUtility::SetEndContainerHandler(nullptr);
    EXPECT_EQ(Raised([] { GUIUtility::RequireGuiPass(); }),
              std::string("ArgumentException:") + GUIUtility::kOutsideGuiPassMessage);
    EXPECT_EQ(Raised([] { GUI::Box(Rect(0, 0, 1, 1), GUIContent::none(), MStyle::none()); }),
              std::string("ArgumentException:") + GUIUtility::kOutsideGuiPassMessage);
}

// ---- GUI

TEST_F(ManagedGUITest, TextureRectanglesOfTheScaleModes)
{
    struct Case
    {
        int32_t mode;
        Rect position;
        float aspect;
        bool fits;
        Rect screen, source;
    };
    const Case cases[] = {
        {0, Rect(0, 0, 100, 100), 2, true, Rect(0, 0, 100, 100), Rect(0, 0, 1, 1)},
        {1, Rect(0, 0, 100, 100), 2, true, Rect(0, 0, 100, 100), Rect(0.25f, 0, 0.5f, 1)},
        {1, Rect(0, 0, 100, 100), 0.5f, true, Rect(0, 0, 100, 100), Rect(0, 0.25f, 1, 0.5f)},
        {2, Rect(10, 20, 100, 100), 2, true, Rect(10, 45, 100, 50), Rect(0, 0, 1, 1)},
        {2, Rect(10, 20, 100, 100), 0.5f, true, Rect(35, 20, 50, 100), Rect(0, 0, 1, 1)},
        {3, Rect(0, 0, 100, 100), 2, false, Rect(0, 0, 0, 0), Rect(0, 0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        Rect screen(0, 0, 0, 0), source(0, 0, 0, 0);
        EXPECT_EQ(GUI::FitTextureRects(c.position, c.mode, c.aspect, screen, source), c.fits) << c.mode;
        for (auto [got, want] : {std::pair{screen, c.screen}, std::pair{source, c.source}})
        {
            EXPECT_FLOAT_EQ(got.m_XMin, want.m_XMin) << c.mode << " " << c.aspect;
            EXPECT_FLOAT_EQ(got.m_YMin, want.m_YMin) << c.mode << " " << c.aspect;
            EXPECT_FLOAT_EQ(got.m_Width, want.m_Width) << c.mode << " " << c.aspect;
            EXPECT_FLOAT_EQ(got.m_Height, want.m_Height) << c.mode << " " << c.aspect;
        }
    }
    const int32_t hints[] = {GUI::boxHint(),    GUI::repeatButtonHint(), GUI::toggleHint(),    GUI::buttonGridHint(),
                             GUI::sliderHint(), GUI::groupHint(),        GUI::scrollViewHint()};
    for (size_t i = 0; i < 7; ++i)
        for (size_t j = i + 1; j < 7; ++j)
            EXPECT_NE(hints[i], hints[j]);
    EXPECT_EQ(GUI::scrollStep, 10.0f);
    EXPECT_EQ(GUI::hotTextField, -1);
}

TEST_F(ManagedGUITest, MissingTexturesWarnAndDrawNothing)
{
    InPass(7, [&] { GUI::DrawTexture(Rect(0, 0, 10, 10), nullptr); });
    EXPECT_TRUE(Logged(GUI::kMissingTextureMessage, kLogModeWarning));
    behaviourtest::Logged().clear();
    InPass(0, [&] { GUI::DrawTexture(Rect(0, 0, 10, 10), nullptr); });
    EXPECT_TRUE(behaviourtest::Logged().empty()) << "only the repaint looks at the texture";
}

TEST_F(ManagedGUITest, BoxesAndGroupsTakeTheirIdsOnEveryEventAndEmptyGroupsDrawNothing)
{
    int32_t ids[3] = {0, 0, 0};
    int e = 0;
    for (int32_t type : {8, 0, 7})
    {
        InPass(
            type,
            [&] {
                GetGUIState(0).mouseUsed = 0;
                GUI::Box(Rect(40, 40, 10, 10), GUIContent::none(), MStyle::none());
                const size_t before = GetGUIState(0).clip.GetCount();
                GUI::BeginGroup(Rect(5, 5, 20, 20), GUIContent::none(), MStyle::none());
                EXPECT_EQ(GetGUIState(0).clip.GetCount(), before + 1) << "the clip is pushed";
                EXPECT_EQ(GetGUIState(0).clip.GetTop().screenRect.x, 5.0f);
                GUI::EndGroup();
                ids[e++] = GUIUtility::GetControlID(0, 2);
                EXPECT_EQ(GetGUIState(0).mouseUsed, 0) << "an empty group never uses the pointer";
            },
            Vector2f(8, 8));
    }
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[1], ids[2]);
    // A group with a style marks the pointer used when it lies inside, outside the repaint.
    managed::Ref<MStyle> style = managed::New<MStyle>();
    InPass(
        0,
        [&] {
            GetGUIState(0).mouseUsed = 0;
            GUI::BeginGroup(Rect(5, 5, 20, 20), GUIContent::none(), style.Get());
            GUI::EndGroup();
            EXPECT_EQ(GetGUIState(0).mouseUsed, 1);
        },
        Vector2f(8, 8));
}

// ---- Layout entries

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

TEST_F(ManagedGUITest, LayoutEntriesTakeStretchFromStylesAndApplyOptionsInOrder)
{
    managed::Ref<MStyle> stretching = managed::New<MStyle>();
    stretching->set_stretchWidth(true);
    stretching->set_fixedWidth(20);
    EXPECT_EQ(managed::New<LayoutEntry>(0, 0, 0, 0, stretching.Get())->stretchWidth, 0);
    stretching->set_fixedWidth(0);
    EXPECT_EQ(managed::New<LayoutEntry>(0, 0, 0, 0, stretching.Get())->stretchWidth, 1);
    EXPECT_EQ(managed::New<LayoutEntry>(0, 0, 0, 0, static_cast<MStyle*>(nullptr))->get_style(), MStyle::none());
    struct Case
    {
        const char* name;
        float minW, maxW;
        managed::Ref<managed::Array> options;
        float wantMinW, wantMaxW;
        int32_t wantStretchW;
    };
    const Case cases[] = {
        {"fixed then min", 0, 0, Options({Option(0, 50.0f), Option(2, 80.0f)}), 80, 80, 0},
        {"max below min", 40, 0, Options({Option(3, 30.0f)}), 30, 30, 0},
        {"stretch weight", 0, 0, Options({Option(6, int32_t(10000))}), 0, 0, 10000},
        {"unknown kind", 5, 7, Options({Option(9, 1.0f)}), 5, 7, 1},
        {"spacing", 5, 7, Options({Option(13, int32_t(4))}), 5, 7, 1},
        {"repair non-zero max", 0, 0, Options({Option(2, 10.0f), Option(3, 5.0f), Option(2, 12.0f)}), 12, 12, 0},
    };
    for (const Case& c : cases)
    {
        managed::Ref<LayoutEntry> e = managed::New<LayoutEntry>(c.minW, c.maxW, 0.0f, 0.0f, stretching.Get(), c.options.Get());
        EXPECT_EQ(e->minWidth, c.wantMinW) << c.name;
        EXPECT_EQ(e->maxWidth, c.wantMaxW) << c.name;
        EXPECT_EQ(e->stretchWidth, c.wantStretchW) << c.name;
    }
    EXPECT_EQ(Raised([&] {
                  managed::New<LayoutEntry>(0.0f, 0.0f, 0.0f, 0.0f, stretching.Get(), Options({Option(0, int32_t(3))}).Get());
              }).rfind("InvalidCastException", 0),
              0u);
    EXPECT_EQ(Raised([&] {
                  managed::New<LayoutEntry>(0.0f, 0.0f, 0.0f, 0.0f, stretching.Get(), Options({Option(6, 3.0f)}).Get());
              }).rfind("InvalidCastException", 0),
              0u);
    EXPECT_EQ(Raised([&] { managed::New<LayoutEntry>(0.0f, 0.0f, 0.0f, 0.0f, nullptr, nullptr); }).rfind("NullReferenceException", 0),
              0u);
    managed::Ref<LayoutEntry> e = managed::New<LayoutEntry>(1, 2, 3, 4, stretching.Get());
    e->SetHorizontal(5, 6);
    e->SetVertical(7, 8);
    EXPECT_EQ(managed::Utf8Of(e->ToString().Get()), " GUILayoutEntry (5,11,7,15) [1 - 2]+, [3 - 4]" + std::string());
}

TEST_F(ManagedGUITest, WordWrapEntriesTakeForcedHeightsAndAskTheStyleOtherwise)
{
    managed::Ref<MStyle> style = managed::New<MStyle>();
    ::GUIStyle& native = *static_cast<::GUIStyle*>(style->m_Ptr);
    native.fixedHeight = 17; // the style's height of any content
    native.fixedWidth = 33;
    managed::Ref<GUIContent> content = managed::New<GUIContent>(S("words").Get());
    managed::Ref<WordWrapEntry> both =
        managed::New<WordWrapEntry>(style.Get(), content.Get(), Options({Option(1, 9.0f)}).Get());
    EXPECT_NE(both->m_Content.Get(), content.Get()) << "the entry keeps its own copy";
    both->CalcHeight();
    EXPECT_EQ(both->minHeight, 9.0f);
    EXPECT_EQ(both->maxHeight, 9.0f);
    managed::Ref<WordWrapEntry> maxOnly =
        managed::New<WordWrapEntry>(style.Get(), content.Get(), Options({Option(5, 40.0f)}).Get());
    maxOnly->CalcHeight();
    EXPECT_EQ(maxOnly->minHeight, 17.0f);
    EXPECT_EQ(maxOnly->maxHeight, 40.0f);
    maxOnly->CalcWidth();
    EXPECT_EQ(maxOnly->minWidth, 33.0f);
    EXPECT_EQ(maxOnly->maxWidth, 33.0f);
    managed::Ref<WordWrapEntry> fixedWidth =
        managed::New<WordWrapEntry>(style.Get(), content.Get(), Options({Option(0, 12.0f)}).Get());
    fixedWidth->CalcWidth();
    EXPECT_EQ(fixedWidth->minWidth, 12.0f);
    EXPECT_EQ(fixedWidth->maxWidth, 12.0f);
}

// ---- Controls through the dispatcher and queued pointer events

GUIEventRecord Pointer(int32_t type, float x, float y)
{
    GUIEventRecord e(0);
    e.type = type;
    e.mousePosition = Vector2f(x, y);
    return e;
}

managed::Ref<MStyle>& ProbeStyle()
{
    static managed::Ref<MStyle> style;
    return style;
}

TEST_F(ManagedGUITest, ButtonsAndTogglesAnswerQueuedPointerEvents)
{
    ProbeStyle() = managed::New<MStyle>();
    imguitest::ScriptProbe& probe = gui.AddScriptProbe("controls");
    static int32_t hotDuringPress = 0;
    static int32_t buttonEvents = 0;
    imguitest::ScriptProbe::body = [](imguitest::ScriptProbe& self) {
        if (Event::get_current()->get_rawType() == 3)
            hotDuringPress = GUIUtility::get_hotControl();
        if (GUI::Button(Rect(10, 10, 20, 20), GUIContent::Temp(S("ok").Get()), ProbeStyle().Get()))
            ++self.presses;
        self.toggled = GUI::Toggle(Rect(50, 10, 20, 20), self.toggled, GUIContent::none(), ProbeStyle().Get());
        ++buttonEvents;
    };
    GetIMGUIManagedHooks().setMouseMoved = [] {};
    // Press and release inside the button: pressed once; the press made it the hot control.
    GetGUIEventQueue().Push(Pointer(0, 15, 15));
    GetGUIEventQueue().Push(Pointer(3, 16, 15));
    GetGUIEventQueue().Push(Pointer(1, 16, 16));
    ProcessQueuedInput();
    EXPECT_EQ(probe.presses, 1);
    EXPECT_NE(hotDuringPress, 0);
    EXPECT_EQ(GUIUtility::get_hotControl(), 0) << "released";
    EXPECT_FALSE(probe.toggled);
    // Pressed inside, released outside: no press.
    GetGUIEventQueue().Push(Pointer(0, 15, 15));
    GetGUIEventQueue().Push(Pointer(1, 90, 90));
    ProcessQueuedInput();
    EXPECT_EQ(probe.presses, 1);
    // A click on the toggle flips it; a second one flips it back.
    for (bool expected : {true, false})
    {
        GetGUIEventQueue().Push(Pointer(0, 55, 15));
        GetGUIEventQueue().Push(Pointer(1, 56, 16));
        ProcessQueuedInput();
        EXPECT_EQ(probe.toggled, expected);
    }
    // A repaint alone presses nothing; every pass ran through the managed begin and end.
    RepaintDisplay(0);
    EXPECT_EQ(probe.presses, 1);
    EXPECT_GT(buttonEvents, 0);
    EXPECT_EQ(GetGUIState(0).guiDepth, 0);
    ProbeStyle() = nullptr;
}
} // namespace managedgui_tests
