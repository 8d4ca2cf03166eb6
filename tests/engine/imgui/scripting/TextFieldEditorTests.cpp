// The text field editor without measuring: clamping setters, focus, deletion of the selection,
// clipboard with flattening and protected text, word selection, the word and paragraph movement
// and deletion rules, the key map of both operating-system families and caps lock.
#include <gtest/gtest.h>
#include <string>
#include "engine/imgui/IMGUIManagedHooks.h"
#include "engine/imgui/scripting/TextFieldEditor.h"
#include "platform/managed/Format.h"
#include "tests/engine/imgui/scripting/IMGUITestSupport.h"

namespace textfieldeditor_tests
{
using QuarnEngine::EditOperation;
using QuarnEngine::Event;
using QuarnEngine::GUIUtility;
using QuarnEngine::TextFieldEditor;
typedef managed::Ref<TextFieldEditor> EditorRef;

managed::Ref<managed::String> S(const char16_t* text)
{
    return managed::String::NewUTF16(text, int32_t(std::char_traits<char16_t>::length(text)));
}

std::string Utf8(const std::u16string& s)
{
    return managed::Utf8Of(std::u16string_view(s));
}

class TextFieldEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QuarnEngine::InstallIMGUIManagedHooks();
        QuarnEngine::GUISkin::ResetStatics();
        GUIUtility::set_keyboardControl(0);
    }
    void TearDown() override
    {
        TextFieldEditor::osFamilySource = nullptr;
        TextFieldEditor::ResetKeyMap();
        GetIMGUIManagedHooks() = IMGUIManagedHooks();
    }
    EditorRef Editor(const char16_t* text, int32_t caret, int32_t anchor)
    {
        EditorRef e = managed::New<TextFieldEditor>();
        e->set_text(S(text).Get());
        e->set_caretIndex(caret);
        e->set_anchorIndex(anchor);
        return e;
    }
    imguitest::IMGUIWorld gui;
};

TEST_F(TextFieldEditorTest, CreationValuesAndClampingSetters)
{
    EditorRef e = managed::New<TextFieldEditor>();
    EXPECT_EQ(e->style.Get(), QuarnEngine::GUIStyle::none());
    EXPECT_EQ(e->altCursorIndex, -1);
    EXPECT_TRUE(e->content);
    e->set_text(nullptr);
    ASSERT_TRUE(e->get_text());
    EXPECT_EQ(e->Length(), 0);
    e->set_text(S(u"hello").Get());
    e->set_caretIndex(99);
    EXPECT_EQ(e->get_caretIndex(), 5) << "clamped to the length";
    EXPECT_TRUE(e->revealCaret);
    e->revealCaret = false;
    e->set_caretIndex(5);
    EXPECT_FALSE(e->revealCaret) << "an unchanged caret does not reveal";
    e->set_anchorIndex(-4);
    EXPECT_EQ(e->get_anchorIndex(), 0);
    e->set_anchorIndex(4);
    e->set_text(S(u"hi").Get());
    EXPECT_EQ(e->get_caretIndex(), 2);
    EXPECT_EQ(e->get_anchorIndex(), 2);
    EXPECT_FALSE(e->revealCaret) << "clamping through the text does not reveal";
}

TEST_F(TextFieldEditorTest, FocusFollowsTheKeyboardControlAndOneFieldGainsAsAnotherLoses)
{
    EditorRef single = Editor(u"abc", 1, 1), multi = Editor(u"abc", 2, 2);
    single->controlId = 41;
    multi->controlId = 42;
    multi->multiLine = true;
    GUIUtility::set_keyboardControl(41);
    single->SyncFocus();
    multi->SyncFocus();
    EXPECT_TRUE(single->focused);
    EXPECT_EQ(single->get_caretIndex(), 0);
    EXPECT_EQ(single->get_anchorIndex(), 3) << "a single-line field selects all";
    EXPECT_FALSE(multi->focused);
    single->scroll = QuarnEngine::Vector2{5, 6};
    GUIUtility::set_keyboardControl(42);
    single->DetectFocusChange();
    multi->DetectFocusChange();
    EXPECT_FALSE(single->focused);
    EXPECT_EQ(single->scroll.x, 0.0f);
    EXPECT_EQ(single->scroll.y, 0.0f);
    EXPECT_TRUE(multi->focused);
    EXPECT_EQ(multi->get_caretIndex(), 0);
    EXPECT_EQ(multi->get_anchorIndex(), 0) << "a multi-line field puts the caret at the start";
}

TEST_F(TextFieldEditorTest, DeleteSelectedMovesTheLargerIndexAndReplaceCollapsesAfterTheInsert)
{
    EditorRef before = Editor(u"abcdef", 1, 4);
    EXPECT_TRUE(before->DeleteSelected());
    EXPECT_EQ(Utf8(before->Text()), "aef");
    EXPECT_EQ(before->get_caretIndex(), 1);
    EXPECT_EQ(before->get_anchorIndex(), 1);
    EditorRef after = Editor(u"abcdef", 4, 1);
    EXPECT_TRUE(after->DeleteSelected());
    EXPECT_EQ(after->get_caretIndex(), 1);
    EXPECT_FALSE(after->DeleteSelected()) << "an empty selection";
    after->ReplaceSelected(u"XY");
    EXPECT_EQ(Utf8(after->Text()), "aXYef");
    EXPECT_EQ(after->get_caretIndex(), 3);
    EXPECT_EQ(after->get_anchorIndex(), 3);
    after->Insert(u'!');
    EXPECT_EQ(Utf8(after->Text()), "aXY!ef");
}

TEST_F(TextFieldEditorTest, ClipboardCopiesCutsAndPastesFlattenedInASingleLine)
{
    GUIUtility::set_systemCopyBuffer(S(u"before").Get());
    EditorRef e = Editor(u"0123456789", 7, 3);
    e->Copy();
    EXPECT_EQ(managed::Utf8Of(GUIUtility::get_systemCopyBuffer().Get()), "3456");
    EditorRef empty = Editor(u"0123", 2, 2);
    GUIUtility::set_systemCopyBuffer(S(u"kept").Get());
    empty->Copy();
    EXPECT_EQ(managed::Utf8Of(GUIUtility::get_systemCopyBuffer().Get()), "kept") << "an empty selection copies nothing";
    EditorRef secret = Editor(u"secret", 0, 6);
    secret->protectedText = true;
    secret->Copy();
    EXPECT_FALSE(secret->Cut());
    EXPECT_EQ(Utf8(secret->Text()), "secret");
    EXPECT_EQ(managed::Utf8Of(GUIUtility::get_systemCopyBuffer().Get()), "kept");
    EXPECT_TRUE(e->Cut());
    EXPECT_EQ(Utf8(e->Text()), "012789");

    struct Case
    {
        const char16_t* pasted;
        bool multiLine;
        const char* want;
    };
    const Case cases[] = {
        {u"a\r\nb", false, "[a b]"},
        {u"a\nb", false, "[a b]"},
        {u"a\n\rb", false, "[a  b]"},
        {u"a\nb", true, "[a\nb]"},
        {u"a\r\nb", true, "[a\r\nb]"},
    };
    for (const Case& c : cases)
    {
        EditorRef p = Editor(u"[]", 1, 1);
        p->multiLine = c.multiLine;
        GUIUtility::set_systemCopyBuffer(S(c.pasted).Get());
        EXPECT_TRUE(p->Paste());
        EXPECT_EQ(Utf8(p->Text()), c.want);
    }
    GUIUtility::set_systemCopyBuffer(S(u"").Get());
    EditorRef none = Editor(u"x", 1, 1);
    EXPECT_FALSE(none->Paste());
    EXPECT_EQ(Utf8(none->Text()), "x");
    EXPECT_EQ(managed::Utf8Of(TextFieldEditor::ReplaceNewlineWithSpace(S(u"a\r\nb\rc").Get()).Get()), "a b c");
    EXPECT_EQ(imguitest::Raised([] { TextFieldEditor::ReplaceNewlineWithSpace(nullptr); }).rfind("NullReferenceException", 0), 0u);
}

TEST_F(TextFieldEditorTest, SelectingTheWordAndParagraphAtTheCaret)
{
    EditorRef empty = Editor(u"", 0, 0);
    empty->SelectWordAtCaret();
    EXPECT_EQ(empty->get_caretIndex(), 0);
    EXPECT_EQ(empty->get_anchorIndex(), 0);
    EditorRef e = Editor(u"ab, cd", 1, 1);
    e->SelectWordAtCaret();
    EXPECT_EQ(e->get_anchorIndex(), 0);
    EXPECT_EQ(e->get_caretIndex(), 2);
    EXPECT_TRUE(e->wordJustSelected);
    // SelectLeft right after selecting a word moves from its start.
    e->SelectLeft();
    EXPECT_EQ(e->get_caretIndex(), 0);
    EXPECT_EQ(e->get_anchorIndex(), 2);
    EditorRef end = Editor(u"ab, cd", 6, 6);
    end->SelectWordAtCaret();
    EXPECT_EQ(end->get_anchorIndex(), 4) << "at the end the last word is selected";
    EXPECT_EQ(end->get_caretIndex(), 6);
    EditorRef para = Editor(u"one\ntwo two\nthree", 6, 6);
    para->SelectParagraphAtCaret();
    EXPECT_EQ(para->get_caretIndex(), 12);
    EXPECT_EQ(para->get_anchorIndex(), 4);
}

TEST_F(TextFieldEditorTest, WordMovementAndDeletionRules)
{
    struct Case
    {
        EditOperation op;
        int32_t caret;
        int32_t wantCaret;
        const char* wantText;
        bool wantResult;
    };
    // The text "ab, cd": letter pair, comma, blank, letter pair.
    const Case cases[] = {
        {EditOperation::MoveWordRight, 0, 2, "ab, cd", false},
        {EditOperation::MoveWordRight, 2, 6, "ab, cd", false},
        {EditOperation::MoveWordLeft, 6, 4, "ab, cd", false},
        {EditOperation::MoveWordLeft, 4, 0, "ab, cd", false},
        {EditOperation::MoveToNextWordStart, 0, 2, "ab, cd", false},
        {EditOperation::MoveToNextWordStart, 2, 4, "ab, cd", false},
        {EditOperation::MoveToNextWordStart, 3, 4, "ab, cd", false},
        {EditOperation::MoveToPreviousWordEnd, 6, 4, "ab, cd", false},
        {EditOperation::MoveToPreviousWordEnd, 4, 2, "ab, cd", false},
        {EditOperation::MoveToPreviousWordEnd, 2, 0, "ab, cd", false},
        {EditOperation::DeletePreviousWord, 6, 4, "ab, ", true},
        {EditOperation::DeletePreviousWord, 4, 2, "abcd", true},
        {EditOperation::DeletePreviousWord, 0, 0, "ab, cd", false},
        {EditOperation::DeleteNextWord, 0, 0, ", cd", true},
        {EditOperation::DeleteNextWord, 2, 2, "abcd", true},
        {EditOperation::DeleteNextWord, 6, 6, "ab, cd", false},
        {EditOperation::Backspace, 0, 0, "ab, cd", false},
        {EditOperation::Backspace, 3, 2, "ab cd", true},
        {EditOperation::Delete, 6, 6, "ab, cd", false},
        {EditOperation::Delete, 2, 2, "ab cd", true},
        {EditOperation::DeleteToLineStart, 4, 0, "cd", true},
        {EditOperation::DeleteToLineStart, 0, 0, "ab, cd", false},
    };
    for (const Case& c : cases)
    {
        EditorRef e = Editor(u"ab, cd", c.caret, c.caret);
        const bool result = e->Perform(c.op);
        EXPECT_EQ(e->get_caretIndex(), c.wantCaret) << int(c.op) << " from " << c.caret;
        EXPECT_EQ(e->get_anchorIndex(), c.wantCaret) << int(c.op) << " from " << c.caret;
        EXPECT_EQ(Utf8(e->Text()), c.wantText) << int(c.op) << " from " << c.caret;
        EXPECT_EQ(result, c.wantResult) << int(c.op) << " from " << c.caret;
    }
    // The next word start on white space: CR stays, TAB and LF move one, a blank skips all.
    struct Ws
    {
        const char16_t* text;
        int32_t want;
    };
    for (const Ws& w : {Ws{u"a\r b", 1}, Ws{u"a\t b", 2}, Ws{u"a\n b", 2}, Ws{u"a  \tb", 4}})
    {
        EditorRef e = Editor(w.text, 1, 1);
        e->MoveToNextWordStart();
        EXPECT_EQ(e->get_caretIndex(), w.want) << Utf8(std::u16string(w.text));
    }
    // A selection first: deleting removes it and reports a change.
    EditorRef sel = Editor(u"ab, cd", 1, 5);
    EXPECT_TRUE(sel->Perform(EditOperation::DeleteNextWord));
    EXPECT_EQ(Utf8(sel->Text()), "ad");
}

TEST_F(TextFieldEditorTest, ParagraphAndLineMovementAndSelection)
{
    const char16_t* text = u"one\ntwo\nthree";
    struct Case
    {
        EditOperation op;
        int32_t caret, anchor;
        int32_t wantCaret, wantAnchor;
    };
    const Case cases[] = {
        {EditOperation::MoveParagraphDown, 1, 1, 3, 3},
        {EditOperation::MoveParagraphDown, 3, 3, 7, 7},
        {EditOperation::MoveParagraphDown, 13, 13, 13, 13},
        {EditOperation::MoveParagraphUp, 9, 9, 8, 8},
        {EditOperation::MoveParagraphUp, 8, 8, 4, 4},
        {EditOperation::MoveParagraphUp, 1, 1, 0, 0},
        {EditOperation::MoveToLineStart, 6, 6, 4, 4},
        {EditOperation::MoveToLineEnd, 5, 5, 7, 7},
        {EditOperation::MoveToLineEnd, 2, 5, 7, 7},
        {EditOperation::MoveToTextEnd, 2, 2, 13, 13},
        {EditOperation::MoveToTextStart, 9, 9, 0, 0},
        {EditOperation::SelectParagraphUp, 1, 6, 0, 0},
        {EditOperation::SelectParagraphUp, 0, 3, 0, 0},
        {EditOperation::SelectParagraphUp, 10, 6, 8, 6},
        {EditOperation::SelectParagraphUp, 10, 9, 9, 9},
        {EditOperation::SelectParagraphUp, 10, 2, 8, 2},
        {EditOperation::SelectParagraphDown, 1, 9, 3, 9},
        {EditOperation::SelectParagraphDown, 5, 6, 6, 6},
        {EditOperation::MoveLeft, 2, 5, 2, 2},
        {EditOperation::MoveRight, 2, 5, 5, 5},
        {EditOperation::MoveLeft, 3, 3, 2, 2},
        {EditOperation::SelectRight, 3, 3, 4, 3},
        {EditOperation::SelectToTextEnd, 3, 1, 13, 1},
        {EditOperation::SelectAll, 3, 3, 0, 13},
        {EditOperation::SelectNone, 3, 1, 3, 3},
    };
    for (const Case& c : cases)
    {
        EditorRef e = Editor(text, c.caret, c.anchor);
        e->Perform(c.op);
        EXPECT_EQ(e->get_caretIndex(), c.wantCaret) << int(c.op) << " from " << c.caret << "," << c.anchor;
        EXPECT_EQ(e->get_anchorIndex(), c.wantAnchor) << int(c.op) << " from " << c.caret << "," << c.anchor;
    }
    // Word selection with the anchor kept does not pass the anchor.
    EditorRef w = Editor(u"ab cd", 5, 4);
    w->SelectWordLeft();
    EXPECT_EQ(w->get_caretIndex(), 4);
    EXPECT_EQ(w->get_anchorIndex(), 4);
    EditorRef r = Editor(u"ab cd", 0, 1);
    r->SelectWordRight();
    EXPECT_EQ(r->get_caretIndex(), 1);
    EXPECT_EQ(r->get_anchorIndex(), 1);
    EditorRef free = Editor(u"ab cd", 5, 0);
    free->SelectWordLeft();
    EXPECT_EQ(free->get_caretIndex(), 3);
    EXPECT_EQ(free->get_anchorIndex(), 0);
}

TEST_F(TextFieldEditorTest, KeyMapCountsPerFamilyCapsLockAndMapKey)
{
    struct Family
    {
        int32_t family;
        int32_t count;
        const char* key;
        EditOperation op;
    };
    for (const Family f : {Family{0, 37, "^a", EditOperation::SelectAll}, Family{1, 48, "^a", EditOperation::MoveToLineStart},
                           Family{0, 37, "^left", EditOperation::MoveWordLeft},
                           Family{1, 48, "^left", EditOperation::MoveToVisualLineStart},
                           Family{1, 48, "#home", EditOperation::SelectToTextStart},
                           Family{0, 37, "#home", EditOperation::SelectToVisualLineStart}})
    {
        TextFieldEditor::ResetKeyMap();
        static int32_t s_Family = 0;
        s_Family = f.family;
        TextFieldEditor::osFamilySource = [] { return s_Family; };
        EXPECT_EQ(TextFieldEditor::KeyMapCount(), f.count) << f.family;
        managed::Ref<Event> key = Event::KeyboardEvent(managed::String::NewUTF8(f.key).Get());
        EXPECT_EQ(TextFieldEditor::BoundOperation(key.Get()), int32_t(f.op)) << f.family << " " << f.key;
    }
    // This platform's family by default.
    TextFieldEditor::osFamilySource = nullptr;
    TextFieldEditor::ResetKeyMap();
    EXPECT_EQ(TextFieldEditor::KeyMapCount(), 37);

    // Caps lock finds the same binding and leaves the event's modifiers as they were.
    EditorRef e = Editor(u"abc", 3, 3);
    managed::Ref<Event> left = Event::KeyboardEvent(managed::String::NewUTF8("left").Get());
    left->set_modifiers(left->get_modifiers() | 0x20);
    const int32_t modifiers = left->get_modifiers();
    EXPECT_TRUE(e->HandleKey(left.Get()));
    EXPECT_EQ(e->get_caretIndex(), 2);
    EXPECT_EQ(left->get_modifiers(), modifiers);
    managed::Ref<Event> unbound = Event::KeyboardEvent(managed::String::NewUTF8("f5").Get());
    EXPECT_FALSE(e->HandleKey(unbound.Get()));
    // MapKey replaces a binding; a bad key name is logged.
    TextFieldEditor::MapKey("left", EditOperation::MoveToTextStart);
    EXPECT_EQ(TextFieldEditor::KeyMapCount(), 37);
    EXPECT_TRUE(e->HandleKey(left.Get()));
    EXPECT_EQ(e->get_caretIndex(), 0);
    behaviourtest::Logged().clear();
    TextFieldEditor::MapKey("nosuchkey", EditOperation::Copy);
    EXPECT_TRUE(behaviourtest::LogContains("Unable to find key name that matches 'nosuchkey'"));
}
} // namespace textfieldeditor_tests
