// The text field core on both protocols: on the desktop one mouse focus, typed characters, the
// editor's keys, tab and line feeds in a single line, a pending composition and the maximum
// length; on the on-screen keyboard one (a fake platform keyboard) the keyboard opened with the
// field's text or the secure text, the text followed on repaint until done, and one field at a
// time.
#include <gtest/gtest.h>
#include <string>
#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/IMGUIManagedHooks.h"
#include "engine/imgui/scripting/TextFieldEditor.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "engine/ui/input/InputFieldServices.h"
#include "platform/managed/Format.h"
#include "tests/engine/imgui/scripting/IMGUITestSupport.h"

namespace guitextfield_tests
{
using QuarnEngine::Event;
using QuarnEngine::GUI;
using QuarnEngine::GUIContent;
using QuarnEngine::GUIUtility;
using QuarnEngine::Rect;
using QuarnEngine::TextFieldEditor;
typedef QuarnEngine::GUIStyle MStyle;

struct FakeKeyboard
{
    std::string openedText;
    int32_t secure = -1, multiline = -1, opened = 0;
    std::u16string text;
    bool done = false;
    std::u16string composition;
};
FakeKeyboard& Fake()
{
    static FakeKeyboard f;
    return f;
}

void FakeConstruct(managed::Object* self, QuarnEngine::TouchScreenKeyboard_InternalConstructorHelperArguments* args,
                   managed::String* text, managed::String*)
{
    Fake().openedText = text != nullptr ? managed::Utf8Of(text) : "(null)";
    Fake().secure = args->secure;
    Fake().multiline = args->multiline;
    ++Fake().opened;
    static_cast<QuarnEngine::TouchScreenKeyboard*>(self)->m_Ptr = 1;
}
void FakeDestroy(managed::Object* self)
{
    static_cast<QuarnEngine::TouchScreenKeyboard*>(self)->m_Ptr = 0;
}
managed::String* FakeText(managed::Object*)
{
    static managed::Ref<managed::String> keep;
    keep = managed::String::NewUTF16(Fake().text.data(), int32_t(Fake().text.size()));
    return keep.Get();
}
bool FakeDone(managed::Object*)
{
    return Fake().done;
}
QuarnEngine::Vector2& CompositionCursor()
{
    static QuarnEngine::Vector2 at{-1, -1};
    return at;
}
void FakeSetCompositionCursor(const QuarnEngine::Vector2* at)
{
    CompositionCursor() = *at;
}
managed::String* FakeComposition()
{
    static managed::Ref<managed::String> keep;
    keep = managed::String::NewUTF16(Fake().composition.data(), int32_t(Fake().composition.size()));
    return keep.Get();
}

struct Key
{
    char16_t character;
    uint16_t keyCode;
    int32_t modifiers;
};

int32_t DesktopPlatform()
{
    return 2;
}

class GUITextFieldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QuarnEngine::InstallIMGUIManagedHooks();
        managed::RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::TouchScreenKeyboard_InternalConstructorHelper",
                                           &FakeConstruct);
        managed::RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::Destroy", &FakeDestroy);
        managed::RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::get_text", &FakeText);
        managed::RegisterTypedInternalCall("QuarnEngine.TouchScreenKeyboard::get_done", &FakeDone);
        managed::RegisterTypedInternalCall("QuarnEngine.Input::get_compositionString", &FakeComposition);
        managed::RegisterTypedInternalCall("QuarnEngine.Input::INTERNAL_set_compositionCursorPos", &FakeSetCompositionCursor);
        Fake() = FakeKeyboard();
        // No current skin: nothing flashes a cursor on a clock.
        QuarnEngine::GUISkin::ResetStatics();
        GUIUtility::set_hotControl(0);
        GUIUtility::set_keyboardControl(0);
        GUI::hotTextField = -1;
        style = managed::New<MStyle>();
    }
    void TearDown() override
    {
        UICore::GetInputFieldServices().platformCode = nullptr;
        QuarnEngine::ControlStateCache::Clear();
        GUIUtility::set_hotControl(0);
        GUIUtility::set_keyboardControl(0);
        GUI::hotTextField = -1;
        Fake() = FakeKeyboard();
        GetIMGUIManagedHooks() = IMGUIManagedHooks();
    }
    // One event of the type through the field with id 7001 at (10, 10, 100, 20); returns the text.
    std::string Field(int32_t type, const char* text, Key key = Key{0, 0, 0}, int32_t maxLength = -1, bool multiline = false,
                      int32_t id = 7001, float x = 20, managed::String* secure = nullptr)
    {
        std::string result;
        Event::Internal_MakeMasterEventCurrent(0);
        DisplayGUIState& s = GetGUIState(0);
        s.currentEvent->type = type;
        s.currentEvent->mousePosition = Vector2f(x, 15);
        s.currentEvent->character = key.character;
        s.currentEvent->keyCode = key.keyCode;
        s.currentEvent->modifiers = key.modifiers;
        s.currentEvent->clickCount = clicks;
        s.changed = 0;
        EXPECT_TRUE(PushGUIDisplay(0));
        s.clip.BeginClipFrame(s);
        BeginBehaviourGUI(s, &list);
        content = managed::New<GUIContent>(managed::String::NewUTF8(text).Get());
        GUI::TextFieldCore(Rect(10, 10, 100, 20), id, content.Get(), multiline, maxLength, style.Get(), secure, u'*');
        result = managed::Utf8Of(content->get_text().Get());
        lastType = s.currentEvent->type;
        changed = s.changed != 0;
        EndBehaviourGUI(s);
        s.clip.EndClipFrame(s);
        PopGUIDisplay();
        return result;
    }
    TextFieldEditor* EditorOf(int32_t id)
    {
        return static_cast<TextFieldEditor*>(GUIUtility::GetControlState(TextFieldEditor::StaticClass(), id));
    }
    managed::Ref<MStyle> style;
    managed::Ref<GUIContent> content;
    int32_t lastType = 0;
    int32_t clicks = 1;
    bool changed = false;
    imguitest::IMGUIWorld gui;
    ControlIdList list;
};

TEST_F(GUITextFieldTest, DesktopFocusTypingKeysAndIgnoredCharacters)
{
    UICore::GetInputFieldServices().platformCode = &DesktopPlatform;
    ASSERT_FALSE(QuarnEngine::TouchScreenKeyboard::get_isSupported());
    // A press outside the field does nothing; inside it takes hot and keyboard control.
    EXPECT_EQ(Field(0, "hi", Key{0, 0, 0}, -1, false, 7001, 500), "hi");
    EXPECT_EQ(GUIUtility::get_keyboardControl(), 0);
    EXPECT_EQ(Field(0, "hi"), "hi");
    EXPECT_EQ(lastType, 12) << "the press is used";
    EXPECT_EQ(GUIUtility::get_keyboardControl(), 7001);
    EXPECT_EQ(GUIUtility::get_hotControl(), 7001);
    EXPECT_TRUE(EditorOf(7001)->focused);
    Field(1, "hi");
    EXPECT_EQ(GUIUtility::get_hotControl(), 0) << "released on mouse up";
    // Typed characters go in at the caret (placed at 0 without a text layout).
    struct Case
    {
        const char* name;
        const char* before;
        Key key;
        bool multiline;
        const char* want;
        bool wantChanged;
    };
    const Case cases[] = {
        {"a letter", "hi", {u'x', 'x', 0}, false, "xhi", true},
        {"tab key", "hi", {0, 9, 0}, false, "hi", false},
        {"tab character", "hi", {u'\t', 0, 0}, false, "hi", false},
        {"line feed in a single line", "hi", {u'\n', 0, 0}, false, "hi", false},
        {"line feed with alt", "hi", {u'\n', 0, 4}, false, "\nhi", true},
        {"line feed in a multi-line field", "hi", {u'\n', 0, 0}, true, "\nhi", true},
        {"delete key through the key map", "hi", {0, 127, 0x40}, false, "i", true},
        {"unbound key without a character", "hi", {0, 290, 0x40}, false, "hi", false},
    };
    for (const Case& c : cases)
    {
        EditorOf(7001)->set_caretIndex(0);
        EditorOf(7001)->set_anchorIndex(0);
        EXPECT_EQ(Field(4, c.before, c.key, -1, c.multiline), c.want) << c.name;
        EXPECT_EQ(changed, c.wantChanged) << c.name;
    }
    // Keys go to the keyboard control only.
    EXPECT_EQ(Field(4, "hi", Key{u'x', 'x', 0}, -1, false, 7002), "hi");
    // A pending composition with character 0 replaces the selection with nothing.
    Fake().composition = u"ka";
    EditorOf(7001)->set_caretIndex(0);
    EditorOf(7001)->set_anchorIndex(2);
    EXPECT_EQ(Field(4, "hi!", Key{0, 0, 0}), "!");
    EXPECT_TRUE(changed);
    EXPECT_EQ(lastType, 12);
    // The maximum length: 0 empties, a negative one never cuts, typing past it is cut.
    EXPECT_EQ(Field(7, "hello", Key{0, 0, 0}, 0), "");
    EXPECT_EQ(Field(7, "hello", Key{0, 0, 0}, -1), "hello");
    EXPECT_EQ(Field(8, "hello", Key{0, 0, 0}, 3), "hel");
    EditorOf(7001)->set_caretIndex(0);
    EditorOf(7001)->set_anchorIndex(0);
    Fake().composition.clear();
    EXPECT_EQ(Field(4, "abc", Key{u'z', 'z', 0}, 3), "zab");
    // A password field refuses copy and cut.
    managed::Ref<managed::String> secret = managed::String::NewUTF8("pw");
    Field(8, "pw", Key{0, 0, 0}, -1, false, 7001, 20, secret.Get());
    EXPECT_TRUE(EditorOf(7001)->protectedText);
}

TEST_F(GUITextFieldTest, OnScreenKeyboardOpensFollowsAndMovesBetweenFields)
{
    ASSERT_TRUE(QuarnEngine::TouchScreenKeyboard::get_isSupported()) << "this platform's code";
    EXPECT_EQ(Field(0, "first"), "first");
    EXPECT_EQ(Fake().opened, 1);
    EXPECT_EQ(Fake().openedText, "first");
    EXPECT_EQ(Fake().secure, 0);
    EXPECT_EQ(GUI::hotTextField, 7001);
    EXPECT_EQ(GUIUtility::get_keyboardControl(), 7001);
    EXPECT_EQ(lastType, 12);
    ASSERT_TRUE(EditorOf(7001)->keyboard);
    // Key events are not handled on this protocol.
    EXPECT_EQ(Field(4, "first", Key{u'x', 'x', 0}), "first");
    EXPECT_NE(lastType, 12);
    // Repaints follow the keyboard's text, cut to the maximum length.
    Fake().text = u"typed text";
    EXPECT_EQ(Field(7, "first", Key{0, 0, 0}, 5), "typed");
    EXPECT_FALSE(changed);
    // Touching a second field detaches the first one's keyboard.
    Field(0, "second", Key{0, 0, 0}, -1, true, 7002);
    EXPECT_EQ(Fake().multiline, 1);
    EXPECT_EQ(GUI::hotTextField, 7002);
    EXPECT_FALSE(EditorOf(7001)->keyboard);
    EXPECT_EQ(Field(7, "first"), "first") << "no longer follows the keyboard";
    // Done marks the GUI changed once and ends the link.
    Fake().done = true;
    EXPECT_EQ(Field(7, "second", Key{0, 0, 0}, -1, true, 7002), "typed text");
    EXPECT_TRUE(changed);
    EXPECT_FALSE(EditorOf(7002)->keyboard);
    EXPECT_EQ(Field(7, "second", Key{0, 0, 0}, -1, true, 7002), "second");
    EXPECT_FALSE(changed);
    // A password field opens in secure mode with the secure text.
    managed::Ref<managed::String> secret = managed::String::NewUTF8("hunter");
    Fake().done = false;
    Field(0, "", Key{0, 0, 0}, -1, false, 7003, 20, secret.Get());
    EXPECT_EQ(Fake().openedText, "hunter");
    EXPECT_EQ(Fake().secure, 1);
}

TEST_F(GUITextFieldTest, MaskPasswordMasksOnRepaintAndMouseDownOnly)
{
    managed::Ref<managed::String> pw = managed::String::NewUTF8("abc");
    for (const auto& c : {std::pair<int32_t, const char*>{7, "###"}, {0, "###"}, {4, "abc"}, {8, "abc"}})
    {
        Event::Internal_MakeMasterEventCurrent(0);
        DisplayGUIState& s = GetGUIState(0);
        s.currentEvent->type = c.first;
        ASSERT_TRUE(PushGUIDisplay(0));
        s.clip.BeginClipFrame(s);
        BeginBehaviourGUI(s, &list);
        EXPECT_EQ(managed::Utf8Of(GUI::MaskPassword(pw.Get(), u'#').Get()), c.second) << c.first;
        EndBehaviourGUI(s);
        s.clip.EndClipFrame(s);
        PopGUIDisplay();
    }
}
TEST_F(GUITextFieldTest, DrawingWithACompositionLeavesTheTextAndPlacesTheCompositionCursor)
{
    managed::Ref<TextFieldEditor> e = managed::New<TextFieldEditor>();
    e->set_text(managed::String::NewUTF8("abcd").Get());
    e->set_caretIndex(2);
    e->set_anchorIndex(2);
    e->set_position(Rect(10, 30, 100, 20));
    e->scroll = QuarnEngine::Vector2{3, 0};
    e->altCursorIndex = 1;
    Fake().composition = u"xy";
    CompositionCursor() = QuarnEngine::Vector2{-1, -1};
    Event::Internal_MakeMasterEventCurrent(0);
    DisplayGUIState& s = GetGUIState(0);
    s.currentEvent->type = 7;
    ASSERT_TRUE(PushGUIDisplay(0));
    s.clip.BeginClipFrame(s);
    BeginBehaviourGUI(s, &list);
    const QuarnEngine::Vector2 offset = e->style->get_contentOffset();
    e->DrawWithCaret(managed::String::NewUTF8("abcd").Get());
    EXPECT_EQ(e->style->get_contentOffset().x, offset.x) << "the content offset is restored";
    EXPECT_EQ(e->style->get_clipOffset().x, 0.0f);
    EndBehaviourGUI(s);
    s.clip.EndClipFrame(s);
    PopGUIDisplay();
    EXPECT_EQ(managed::Utf8Of(e->get_text().Get()), "abcd") << "the content's own text is unchanged";
    // Without a text layout the caret's pixel is the origin: the position less the scroll, one
    // line down.
    EXPECT_EQ(CompositionCursor().x, 10.0f - 3.0f);
    EXPECT_EQ(CompositionCursor().y, 30.0f + e->style->get_lineHeight());
}
TEST_F(GUITextFieldTest, DoubleAndTripleClicksSelectTheWordAndTheParagraphAndSnapDrags)
{
    UICore::GetInputFieldServices().platformCode = &DesktopPlatform;
    ScriptingObjectPtr object =
        CreateScriptableObjectFromType(ScriptingClassGetTypeObject(QuarnEngine::GUISkin::StaticClass()), true);
    static managed::Ref<QuarnEngine::GUISkin> s_Skin;
    s_Skin = managed::Ref<QuarnEngine::GUISkin>(static_cast<QuarnEngine::GUISkin*>(static_cast<managed::Object*>(object)));
    const int32_t skinID = static_cast<::Object*>(s_Skin->m_CachedPtr)->GetInstanceID();
    struct Case
    {
        int32_t clicks;
        bool multiline;
        const char* text;
        int32_t wantCaret, wantAnchor, wantUnit;
    };
    // Without a text layout the press lands on index 0.
    for (const Case c : {Case{2, false, "ab cd", 2, 0, 0}, Case{3, true, "ab cd\nef", 6, 0, 1}})
    {
        QuarnEngine::ControlStateCache::Clear();
        GUIUtility::set_keyboardControl(0);
        clicks = c.clicks;
        std::string text;
        Event::Internal_MakeMasterEventCurrent(0);
        DisplayGUIState& s = GetGUIState(0);
        s.currentEvent->type = 0;
        s.currentEvent->mousePosition = Vector2f(20, 15);
        s.currentEvent->clickCount = c.clicks;
        ASSERT_TRUE(PushGUIDisplay(0));
        s.clip.BeginClipFrame(s);
        BeginBehaviourGUI(s, &list);
        GUI::SetSkin(s_Skin.Get());
        content = managed::New<GUIContent>(managed::String::NewUTF8(c.text).Get());
        GUI::TextFieldCore(Rect(10, 10, 100, 20), 7001, content.Get(), c.multiline, -1, style.Get());
        EndBehaviourGUI(s);
        s.clip.EndClipFrame(s);
        PopGUIDisplay();
        TextFieldEditor* e = EditorOf(7001);
        EXPECT_EQ(e->get_caretIndex(), c.wantCaret) << c.clicks;
        EXPECT_EQ(e->get_anchorIndex(), c.wantAnchor) << c.clicks;
        EXPECT_TRUE(e->wholeUnitDrag) << c.clicks;
        EXPECT_EQ(int32_t(e->dragUnit), c.wantUnit) << c.clicks;
        // The release stops whole-unit dragging.
        clicks = 1;
        Field(1, c.text, Key{0, 0, 0}, -1, c.multiline);
        EXPECT_FALSE(EditorOf(7001)->wholeUnitDrag);
    }
    s_Skin = nullptr;
    QuarnEngine::GUISkin::ResetStatics();
    if (::Object* native = FindObjectInInstanceIDMap(skinID))
        DestroyObjectImmediate(native, true);
}
} // namespace guitextfield_tests
