// The input field's editing model on the UI core world with a real font: presets, SetValue's
// clean-up, rules and limit, the character rules, keys queued through the field's event hook
// (editing in place, as on a platform without a device keyboard), the clipboard, read-only, the
// two events, and the shown label with its window, mask and hint graphic.
#include <gtest/gtest.h>
#include <algorithm>
#include <deque>
#include <limits>
#include <string>
#include "engine/object/GameObject.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/input/InputField.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tests/engine/ui/text/UITextTestSupport.h"

namespace inputfieldtests
{
using UICore::InputField;
using UICore::InputKeyEvent;

std::deque<InputKeyEvent>& Queue()
{
    static std::deque<InputKeyEvent> queue;
    return queue;
}
bool Pop(InputKeyEvent& out)
{
    if (Queue().empty())
        return false;
    out = Queue().front();
    Queue().pop_front();
    return true;
}
std::u16string& Clipboard()
{
    static std::u16string clipboard;
    return clipboard;
}
std::u16string GetClip()
{
    return Clipboard();
}
void SetClip(const std::u16string& text)
{
    Clipboard() = text;
}
int32_t g_Platform = 0;
int32_t Platform()
{
    return g_Platform;
}

std::vector<std::string>& Heard()
{
    static std::vector<std::string> heard;
    return heard;
}
void HearChanged(managed::String* value)
{
    Heard().push_back("changed:" + managed::Utf8Of(managed::ViewOf(value)));
}
void HearEnded(managed::String* value)
{
    Heard().push_back("ended:" + managed::Utf8Of(managed::ViewOf(value)));
}

managed::Ref<managed::Delegate> StaticListener(void (*function)(managed::String*), const char* name)
{
    managed::Image* image = managed::GetOrCreateImage("UITextTests.dll");
    managed::Class* holder = image->FindClass("UITests", "FieldListeners");
    if (holder == nullptr)
    {
        holder = managed::CreateClass(image, "UITests", "FieldListeners");
        holder->parent = managed::Corlib().object;
    }
    managed::Method* method = managed::FindMethod(holder, name, 1);
    if (method == nullptr)
        method = managed::AddMethod(holder, name, function);
    return managed::Delegate::Create(nullptr, method);
}

InputKeyEvent Key(int32_t keyCode, char16_t character = 0, int32_t modifiers = 0)
{
    InputKeyEvent e;
    e.rawType = 4;
    e.type = 4;
    e.keyCode = keyCode;
    e.character = character;
    e.modifiers = modifiers;
    return e;
}
InputKeyEvent Char(char16_t c)
{
    return Key(c >= u'a' && c <= u'z' ? int32_t(c) : 0, c);
}

class InputFieldTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { uicoretest::registerExtraNativeClasses = &uitexttest::RegisterUITextNativeClasses; }

    void SetUp() override
    {
        ui = std::make_unique<uicoretest::UIWorld>();
        uitexttest::EnsureTextScripting();
        static bool registered = [] {
            CreateManagedScriptForClass(InputField::StaticClass());
            return true;
        }();
        (void)registered;
        UICore::InputFieldServices& services = UICore::GetInputFieldServices();
        services.popEvent = &Pop;
        services.getClipboard = &GetClip;
        services.setClipboard = &SetClip;
        services.platformCode = &Platform;
        g_Platform = 0;
        Queue().clear();
        Clipboard().clear();
        Heard().clear();
        font = uitexttest::MakeFont(true, 16);

        root = ui->MakeUIObject("Canvas");
        canvas = ui->AddCanvas(root);
        canvas->SetRenderMode(UI::kScreenSpaceOverlay);
        GameObject* fieldObject = ui->MakeUIObject("Field", root, true);
        uicoretest::UIWorld::RectOf(fieldObject)->set_sizeDelta(QuarnEngine::Vector2(160, 30));
        GameObject* textObject = ui->MakeUIObject("Label", fieldObject, true);
        uicoretest::UIWorld::RectOf(textObject)->set_sizeDelta(QuarnEngine::Vector2(150, 24));
        text = ui->Add<UICore::Text>(textObject);
        text->SetFont(uitexttest::Managed(font));
        text->SetFontSize(16);
        field = ui->Add<InputField>(fieldObject);
        field->SetTextGraphic(text);
        field->GetOnValueChanged()->AddListener(StaticListener(&HearChanged, "HearChanged"));
        field->GetOnEditEnded()->AddListener(StaticListener(&HearEnded, "HearEnded"));
        root->Activate();
        ui->Frame();
    }
    void TearDown() override
    {
        UICore::GetInputFieldServices() = UICore::InputFieldServices();
        ui.reset();
        managed::CollectGarbage();
        uitexttest::DestroyFont(font);
    }

    // Editing in place without an event system: the flags StartEditing would set.
    void Edit()
    {
        field->m_IsEditing = true;
        field->m_TextAtFocus = field->GetValue();
        field->m_Cancelled = false;
    }
    void Type(std::initializer_list<InputKeyEvent> keys)
    {
        for (const InputKeyEvent& k : keys)
            Queue().push_back(k);
        field->OnSelectedUpdate(nullptr);
    }
    void TypeText(const char16_t* s)
    {
        for (; *s != 0; ++s)
            Queue().push_back(Char(*s));
        field->OnSelectedUpdate(nullptr);
    }
    std::string Value() { return field->GetValueUtf8(); }
    std::string Shown() { return text->GetContentUtf8(); }
    std::string HeardText()
    {
        std::string out;
        for (const std::string& s : Heard())
            out += (out.empty() ? "" : " ") + s;
        return out;
    }

    std::unique_ptr<uicoretest::UIWorld> ui;
    TextRendering::Font* font = nullptr;
    GameObject* root = nullptr;
    UI::Canvas* canvas = nullptr;
    UICore::Text* text = nullptr;
    InputField* field = nullptr;
};
} // namespace inputfieldtests

using inputfieldtests::Char;
using inputfieldtests::InputFieldTest;
using inputfieldtests::Key;
using UICore::InputField;

TEST_F(InputFieldTest, PresetsSetKindKeyboardLineModeAndRule)
{
    struct Row
    {
        int32_t preset, kind, keyboard, line, rule;
    };
    const Row rows[] = {
        {UICore::kPresetWholeNumber, UICore::kInputPlain, 4, UICore::kLineOne, UICore::kRuleWholeNumber},
        {UICore::kPresetDecimalNumber, UICore::kInputPlain, 2, UICore::kLineOne, UICore::kRuleDecimalNumber},
        {UICore::kPresetLettersAndDigits, UICore::kInputPlain, 1, UICore::kLineOne, UICore::kRuleLettersAndDigits},
        {UICore::kPresetPersonName, UICore::kInputPlain, 6, UICore::kLineOne, UICore::kRulePersonName},
        {UICore::kPresetEmailAddress, UICore::kInputPlain, 7, UICore::kLineOne, UICore::kRuleEmailAddress},
        {UICore::kPresetMasked, UICore::kInputMasked, 0, UICore::kLineOne, UICore::kRuleAnyCharacter},
        {UICore::kPresetMaskedDigits, UICore::kInputMasked, 4, UICore::kLineOne, UICore::kRuleWholeNumber},
    };
    for (const Row& r : rows)
    {
        field->m_LineMode = UICore::kLineManyNewline;
        field->SetPreset(UICore::kPresetPlain);
        field->SetPreset(r.preset);
        EXPECT_EQ(field->GetInputKind(), r.kind) << r.preset;
        EXPECT_EQ(field->GetKeyboardKind(), r.keyboard) << r.preset;
        EXPECT_EQ(field->GetLineMode(), r.line) << r.preset;
        EXPECT_EQ(field->GetCharacterRule(), r.rule) << r.preset;
        EXPECT_EQ(text->GetHorizontalOverflow(), 1) << "one line overflows";
    }
    // Plain and autocorrect keep the line mode.
    field->SetPreset(UICore::kPresetPlain);
    field->SetLineMode(UICore::kLineManyNewline);
    EXPECT_EQ(field->GetPreset(), UICore::kPresetPlain);
    EXPECT_EQ(text->GetHorizontalOverflow(), 0) << "several lines wrap";
    field->SetPreset(UICore::kPresetAutocorrect);
    EXPECT_EQ(field->GetLineMode(), UICore::kLineManyNewline);
    EXPECT_EQ(field->GetInputKind(), UICore::kInputAutocorrect);
    // A line mode change on a number field makes it custom and keeps the rule.
    field->SetPreset(UICore::kPresetWholeNumber);
    field->SetLineMode(UICore::kLineManySubmit);
    EXPECT_EQ(field->GetPreset(), UICore::kPresetCustom);
    EXPECT_EQ(field->GetCharacterRule(), UICore::kRuleWholeNumber);
    // Setting a rule directly also turns the preset custom.
    field->SetPreset(UICore::kPresetPlain);
    field->SetCharacterRule(UICore::kRuleLettersAndDigits);
    EXPECT_EQ(field->GetPreset(), UICore::kPresetCustom);
    field->SetMaxLength(-5);
    EXPECT_EQ(field->GetMaxLength(), 0);
}

TEST_F(InputFieldTest, SetValueCleansChecksLimitsAndNotifiesOnChangeOnly)
{
    field->SetValueUtf8("abc");
    EXPECT_EQ(HeardText(), "changed:abc");
    field->SetValueUtf8("abc");
    EXPECT_EQ(inputfieldtests::Heard().size(), 1u) << "the same text sends nothing";
    EXPECT_EQ(Shown(), "abc");

    // One line drops line feeds and tabs; the null character always goes.
    field->SetValueText(std::u16string(u"a\nb\tc") + char16_t(0) + u"d");
    EXPECT_EQ(Value(), "abcd");
    field->SetLineMode(UICore::kLineManyNewline);
    field->SetValueText(std::u16string(u"a\nb\tc") + char16_t(0) + u"d");
    EXPECT_EQ(Value(), "a\nb\tcd");
    field->SetLineMode(UICore::kLineOne);

    field->SetCharacterRule(UICore::kRuleWholeNumber);
    field->SetValueUtf8("12a3");
    EXPECT_EQ(Value(), "123");
    field->SetMaxLength(3);
    field->SetValueUtf8("1a234");
    EXPECT_EQ(Value(), "12") << "only the first three characters are looked at";
    field->SetCharacterRule(UICore::kRuleAnyCharacter);
    field->SetValueUtf8("abcdef");
    EXPECT_EQ(Value(), "abc");
    field->SetMaxLength(0);
    // The caret stays inside the value.
    field->SetValueUtf8("abcdef");
    field->SetCaretPosition(6);
    field->SetValueUtf8("ab");
    EXPECT_EQ(field->GetCaretPosition(), 2);
}

TEST_F(InputFieldTest, NumberRulesAcceptDigitsAndOneLeadingMinus)
{
    field->SetCharacterRule(UICore::kRuleWholeNumber);
    field->SetCaretPosition(0);
    EXPECT_EQ(field->CheckCharacter(u"", 0, u'-'), u'-');
    EXPECT_EQ(field->CheckCharacter(u"", 0, u'7'), u'7');
    EXPECT_EQ(field->CheckCharacter(u"", 0, u'a'), 0);
    EXPECT_EQ(field->CheckCharacter(u"12", 0, u'.'), 0) << "no point in a whole number";
    field->SetValueUtf8("12");
    field->SetCaretPosition(1);
    EXPECT_EQ(field->CheckCharacter(u"12", 1, u'-'), 0) << "a minus in the middle";
    field->SetSelectionAnchor(0);
    EXPECT_EQ(field->CheckCharacter(u"12", 1, u'-'), u'-') << "unless the anchor is at the start";
    field->SetValueUtf8("-5");
    field->SetCaretPosition(0);
    EXPECT_EQ(field->CheckCharacter(u"-5", 0, u'3'), 0) << "nothing before a leading minus";
    field->SetSelectionFocus(1);
    EXPECT_EQ(field->CheckCharacter(u"-5", 0, u'3'), u'3') << "unless the minus is selected";

    field->SetCharacterRule(UICore::kRuleDecimalNumber);
    field->SetCaretPosition(2);
    EXPECT_EQ(field->CheckCharacter(u"12", 2, u'.'), u'.');
    EXPECT_EQ(field->CheckCharacter(u"1.2", 3, u'.'), 0) << "a second point";

    field->SetCharacterRule(UICore::kRuleLettersAndDigits);
    EXPECT_EQ(field->CheckCharacter(u"", 0, u'Q'), u'Q');
    EXPECT_EQ(field->CheckCharacter(u"", 0, u'_'), 0);
    EXPECT_EQ(field->CheckCharacter(u"", 0, u'\u00e9'), 0);

    // A disabled field does not check.
    field->SetCharacterRule(UICore::kRuleWholeNumber);
    UICore::UIObjectCalls::SetEnabled(field, false);
    EXPECT_EQ(field->CheckCharacter(u"", 0, u'a'), u'a');
    UICore::UIObjectCalls::SetEnabled(field, true);
}

TEST_F(InputFieldTest, NameAndEmailRules)
{
    field->SetCharacterRule(UICore::kRulePersonName);
    EXPECT_EQ(field->CheckCharacter(u"", 0, u'j'), u'J') << "a name starts upper case";
    EXPECT_EQ(field->CheckCharacter(u"Jo ", 3, u'k'), u'K') << "so does each word";
    EXPECT_EQ(field->CheckCharacter(u"Jo", 2, u'H'), u'h') << "upper case after a letter is lowered";
    EXPECT_EQ(field->CheckCharacter(u"O'", 2, u'B'), u'B') << "kept after an apostrophe";
    EXPECT_EQ(field->CheckCharacter(u"\u00c9", 1, u'\u00c9'), u'\u00e9') << "beyond ASCII too";
    EXPECT_EQ(field->CheckCharacter(u"Jo ", 3, u' '), 0) << "a space after a space";
    EXPECT_EQ(field->CheckCharacter(u"O'", 2, u' '), 0) << "a space after an apostrophe";
    EXPECT_EQ(field->CheckCharacter(u"Jo", 2, u' '), u' ');
    EXPECT_EQ(field->CheckCharacter(u"O'Neil", 6, u'\''), 0) << "one apostrophe only";
    EXPECT_EQ(field->CheckCharacter(u"Jo", 2, u'3'), 0);

    field->SetCharacterRule(UICore::kRuleEmailAddress);
    EXPECT_EQ(field->CheckCharacter(u"ab", 2, u'@'), u'@');
    EXPECT_EQ(field->CheckCharacter(u"a@b", 3, u'@'), 0) << "a second at sign";
    EXPECT_EQ(field->CheckCharacter(u"a", 1, u'+'), u'+');
    EXPECT_EQ(field->CheckCharacter(u"", 0, u'.'), u'.');
    EXPECT_EQ(field->CheckCharacter(u"a.", 2, u'.'), 0) << "two full stops in a row at the end";
    EXPECT_EQ(field->CheckCharacter(u"ab", 2, u'.'), u'.');
    EXPECT_EQ(field->CheckCharacter(u"a", 1, u' '), 0);
}

TEST_F(InputFieldTest, TypingThroughTheKeyQueueFollowsTheRuleAndTheLimit)
{
    field->SetPreset(UICore::kPresetWholeNumber);
    Edit();
    TypeText(u"Ab1");
    EXPECT_EQ(Value(), "1");
    EXPECT_EQ(HeardText(), "changed:1") << "refused characters send nothing";
    EXPECT_EQ(field->GetCaretPosition(), 1);
    EXPECT_EQ(Shown(), "1") << "the label follows";

    field->SetPreset(UICore::kPresetPlain);
    field->SetMaxLength(4);
    TypeText(u"2345");
    EXPECT_EQ(Value(), "1234") << "typing stops at the limit";
    // With a selection, typing replaces it even at the limit.
    field->SetSelectionAnchor(0);
    field->SetSelectionFocus(2);
    TypeText(u"x");
    EXPECT_EQ(Value(), "x34");
    EXPECT_EQ(field->GetCaretPosition(), 1);
    // One line drops tab and line breaks typed as keys.
    TypeText(u"\t");
    Type({Key(0, 10)});
    EXPECT_EQ(Value(), "x34");
    // Delete as a character is never accepted.
    Type({Key(0, char16_t(127))});
    EXPECT_EQ(Value(), "x34");
}

TEST_F(InputFieldTest, DeletingAndMovingTheCaret)
{
    field->SetValueUtf8("one two three");
    Edit();
    inputfieldtests::Heard().clear();
    field->SetCaretPosition(0);
    Type({Key(8)});
    EXPECT_TRUE(inputfieldtests::Heard().empty()) << "backspace at the start changes nothing";
    field->SetCaretPosition(13);
    Type({Key(127)});
    EXPECT_TRUE(inputfieldtests::Heard().empty()) << "delete at the end changes nothing";
    Type({Key(8)});
    EXPECT_EQ(Value(), "one two thre");
    EXPECT_EQ(field->GetCaretPosition(), 12);
    field->SetCaretPosition(0);
    Type({Key(127)});
    EXPECT_EQ(Value(), "ne two thre");

    // Word moves (control with arrows) stop after the separators.
    field->SetCaretPosition(0);
    Type({Key(275, 0, 2)});
    EXPECT_EQ(field->GetCaretPosition(), 3);
    Type({Key(275, 0, 2)});
    EXPECT_EQ(field->GetCaretPosition(), 7);
    Type({Key(276, 0, 2)});
    EXPECT_EQ(field->GetCaretPosition(), 3);
    // Shift extends; left and right without shift collapse to the ends.
    Type({Key(275, 0, 1), Key(275, 0, 1)});
    EXPECT_EQ(field->GetSelectionAnchor(), 3);
    EXPECT_EQ(field->GetSelectionFocus(), 5);
    Type({Key(276)});
    EXPECT_EQ(field->GetCaretPosition(), 3) << "collapsed to the lower end, not moved further";
    Type({Key(275, 0, 1), Key(275)});
    EXPECT_EQ(field->GetCaretPosition(), 4) << "collapsed to the upper end";
    // Home and end, up and down on one line.
    Type({Key(279)});
    EXPECT_EQ(field->GetCaretPosition(), 11);
    Type({Key(278, 0, 1)});
    EXPECT_EQ(field->GetSelectionAnchor(), 11);
    EXPECT_EQ(field->GetSelectionFocus(), 0);
    Type({Key(274)});
    EXPECT_EQ(field->GetCaretPosition(), 11) << "down on one line goes to the end";
    Type({Key(273)});
    EXPECT_EQ(field->GetCaretPosition(), 0);
}

TEST_F(InputFieldTest, SelectAllCopyCutPasteAndMaskedValues)
{
    field->SetValueUtf8("secret");
    Edit();
    Type({Key(97, u'a', 2)});
    EXPECT_EQ(field->GetSelectionAnchor(), 6);
    EXPECT_EQ(field->GetSelectionFocus(), 0);
    EXPECT_EQ(field->GetSelectedText(), u"secret");
    Type({Key(99, u'c', 2)});
    EXPECT_EQ(inputfieldtests::Clipboard(), u"secret");
    // Control with shift types the letter.
    field->SetCaretPosition(6);
    Type({Key(97, u'A', 2 | 1)});
    EXPECT_EQ(Value(), "secretA");
    // Paste inserts at the caret; a one-line field drops the pasted line break.
    inputfieldtests::Clipboard() = u"XY\nZ";
    Type({Key(118, u'v', 2)});
    EXPECT_EQ(Value(), "secretAXYZ");
    // Cut copies and deletes, and always notifies.
    field->SetSelectionAnchor(0);
    field->SetSelectionFocus(6);
    inputfieldtests::Heard().clear();
    Type({Key(120, u'x', 2)});
    EXPECT_EQ(inputfieldtests::Clipboard(), u"secret");
    EXPECT_EQ(Value(), "AXYZ");
    EXPECT_EQ(HeardText(), "changed:AXYZ");

    // A masked field never copies its value; cut still deletes.
    field->SetInputKind(UICore::kInputMasked);
    field->RefreshLabel();
    EXPECT_EQ(Shown(), "****");
    Type({Key(97, u'a', 2), Key(99, u'c', 2)});
    EXPECT_EQ(inputfieldtests::Clipboard(), u"");
    inputfieldtests::Clipboard() = u"keep";
    Type({Key(120, u'x', 2)});
    EXPECT_EQ(inputfieldtests::Clipboard(), u"");
    EXPECT_EQ(Value(), "");
}

TEST_F(InputFieldTest, ReadOnlyBlocksChangesButNotCopyOrMoves)
{
    field->SetValueUtf8("fixed");
    field->SetReadOnly(true);
    Edit();
    inputfieldtests::Heard().clear();
    TypeText(u"abc");
    Type({Key(8), Key(127)});
    inputfieldtests::Clipboard() = u"zz";
    Type({Key(118, u'v', 2)});
    EXPECT_EQ(Value(), "fixed");
    EXPECT_TRUE(inputfieldtests::Heard().empty());
    Type({Key(97, u'a', 2), Key(99, u'c', 2)});
    EXPECT_EQ(inputfieldtests::Clipboard(), u"fixed");
    inputfieldtests::Clipboard().clear();
    Type({Key(120, u'x', 2)});
    EXPECT_EQ(inputfieldtests::Clipboard(), u"fixed") << "cut still copies";
    EXPECT_EQ(Value(), "fixed");
    EXPECT_EQ(HeardText(), "changed:fixed") << "and still notifies";
    Type({Key(279)});
    EXPECT_EQ(field->GetCaretPosition(), 5);
}

TEST_F(InputFieldTest, ReturnAndEscapeFinishTheEdit)
{
    field->SetValueUtf8("start");
    // In the newline mode Return inserts a line feed.
    field->SetLineMode(UICore::kLineManyNewline);
    Edit();
    field->SetCaretPosition(5);
    Type({Key(13, 13)});
    EXPECT_EQ(Value(), "start\n");
    EXPECT_TRUE(field->IsEditing());
    // Elsewhere it ends the edit: one edit-ended event, the indices reset.
    field->SetLineMode(UICore::kLineOne);
    inputfieldtests::Heard().clear();
    Type({Key(13, 13), Char(u'z')});
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(HeardText(), "ended:start\n") << "keys after the end are not typed";
    EXPECT_EQ(field->GetCaretPosition(), 0);
    // Escape cancels: the value at focus comes back, then the edit ends.
    field->SetValueUtf8("before");
    Edit();
    TypeText(u"xyz");
    inputfieldtests::Heard().clear();
    Type({Key(27)});
    EXPECT_TRUE(field->WasCancelled());
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(Value(), "before");
    EXPECT_EQ(HeardText(), "changed:before ended:before");
    // Keys are ignored while not editing.
    TypeText(u"q");
    EXPECT_EQ(Value(), "before");
}

TEST_F(InputFieldTest, TheLabelShowsTheWindowAroundTheCaretAndTheHintWhenEmpty)
{
    GameObject* hintObject = ui->MakeUIObject("Hint", root, true);
    UICore::Text* hint = ui->Add<UICore::Text>(hintObject);
    field->SetHintGraphic(hint);
    field->SetValueUtf8("");
    EXPECT_TRUE(UICore::UIObjectCalls::GetEnabled(hint)) << "the hint shows for an empty value";
    field->SetValueUtf8("short");
    EXPECT_FALSE(UICore::UIObjectCalls::GetEnabled(hint));

    // A long one-line value: with the caret at the end the tail is shown, at the start the head.
    const std::string longValue = "The quick brown fox jumps over the lazy dog again and again";
    field->SetValueUtf8(longValue.c_str());
    Edit();
    Type({Key(279)});
    const std::string tail = Shown();
    EXPECT_LT(tail.size(), longValue.size());
    EXPECT_GT(tail.size(), 5u);
    EXPECT_EQ(longValue.substr(longValue.size() - tail.size()), tail);
    EXPECT_EQ(field->m_WindowEnd, int32_t(longValue.size()));
    Type({Key(278)});
    const std::string head = Shown();
    EXPECT_EQ(field->m_WindowStart, 0);
    EXPECT_EQ(longValue.substr(0, head.size()), head);
    EXPECT_LT(head.size(), longValue.size());
    // Preferred width measures the value, not the mask.
    const float plain = field->PreferredWidth();
    field->SetInputKind(UICore::kInputMasked);
    EXPECT_EQ(field->PreferredWidth(), plain);
    EXPECT_GT(plain, 150.0f);
}


TEST_F(InputFieldTest, APointInTheTextMapsToTheNearestCaretIndex)
{
    field->SetValueUtf8("abcdef");
    Edit();
    field->RefreshLabel();
    // The text's own layout of the shown label gives the character positions.
    UICore::Text* label = field->GetTextGraphic().Get();
    const QuarnEngine::Rect area = label->GetRectTransform()->get_rect();
    label->GetRenderGenerator()->Populate(label->GetContent().Get(),
                                          label->MakeGenerationSettings(QuarnEngine::Vector2(area.m_Width, area.m_Height)));
    managed::List<QuarnEngine::UICharInfo>* chars = label->GetRenderGenerator()->get_characters();
    ASSERT_GE(chars->Count(), 6);
    const float ppu = label->GetPixelsPerUnit();
    const QuarnEngine::UICharInfo third = chars->Get(2);
    const float y = third.position.y / ppu - 2;
    // Left half of the third character: before it; right half: after it.
    EXPECT_EQ(field->IndexAtPoint(QuarnEngine::Vector2(third.position.x / ppu + third.advance / ppu * 0.25f, y)), 2);
    EXPECT_EQ(field->IndexAtPoint(QuarnEngine::Vector2(third.position.x / ppu + third.advance / ppu * 0.75f, y)), 3);
    EXPECT_EQ(field->IndexAtPoint(QuarnEngine::Vector2(area.m_XMin - 20, y)), 0);
    EXPECT_EQ(field->IndexAtPoint(QuarnEngine::Vector2(area.m_XMin + area.m_Width + 50, y)), 6) << "past the end";
    // One line: every height is line 0.
    EXPECT_EQ(field->LineAtHeight(QuarnEngine::Vector2(0, 500), label->GetRenderGenerator()), 0);

    // Several lines: above the first line is -1 (index 0), below the last is the line count.
    field->SetLineMode(UICore::kLineManyNewline);
    label->GetRectTransform()->set_sizeDelta(QuarnEngine::Vector2(150, 100));
    field->SetValueUtf8("ab\ncd\nef");
    field->RefreshLabel();
    label->GetRenderGenerator()->Populate(label->GetContent().Get(),
                                          label->MakeGenerationSettings(QuarnEngine::Vector2(150, 100)));
    QuarnEngine::TextGenerator* g = label->GetRenderGenerator();
    ASSERT_EQ(g->get_lineCount(), 3);
    const QuarnEngine::UILineInfo second = g->get_lines()->Get(1);
    EXPECT_EQ(field->LineAtHeight(QuarnEngine::Vector2(0, (second.topY - second.height * 0.5f) / ppu), g), 1);
    EXPECT_EQ(field->LineAtHeight(QuarnEngine::Vector2(0, -1000), g), 3);
    EXPECT_EQ(field->IndexAtPoint(QuarnEngine::Vector2(-1000, -1000)), g->get_characterCountVisible());
    EXPECT_EQ(field->IndexAtPoint(QuarnEngine::Vector2(-1000, 1000)), 0);
    // On the second line, left of everything: that line's start.
    EXPECT_EQ(field->IndexAtPoint(QuarnEngine::Vector2(-1000, (second.topY - second.height * 0.5f) / ppu)), 3);
}

TEST_F(InputFieldTest, DownAndUpMoveBetweenLinesOfASeveralLineField)
{
    field->SetLineMode(UICore::kLineManyNewline);
    text->GetRectTransform()->set_sizeDelta(QuarnEngine::Vector2(150, 100));
    field->SetValueUtf8("abc\ndef\nghi");
    Edit();
    field->SetCaretPosition(1);
    field->RefreshLabel();
    Type({Key(274)});
    EXPECT_EQ(field->GetCaretPosition(), 5) << "below the b: after the d";
    Type({Key(274)});
    EXPECT_EQ(field->GetCaretPosition(), 9);
    Type({Key(274)});
    EXPECT_EQ(field->GetCaretPosition(), 11) << "down on the last line goes to the end";
    Type({Key(273)});
    EXPECT_EQ(field->GetCaretPosition(), 7) << "up from the end of the last line: the end of the one above";
    Type({Key(273), Key(273)});
    EXPECT_EQ(field->GetCaretPosition(), 0) << "up on the first line goes to the start";
}

TEST_F(InputFieldTest, TheObsoleteScreenPointToLocalUsesTheTextsTransformOnAnOverlayCanvas)
{
    const QuarnEngine::Vector3 centre = field->GetTextGraphic()->GetTransform()->get_position();
    const QuarnEngine::Vector2 local = field->ScreenPointToLocal(QuarnEngine::Vector2(centre.x + 5, centre.y - 3));
    EXPECT_NEAR(local.x, 5.0f, 1e-4f);
    EXPECT_NEAR(local.y, -3.0f, 1e-4f);
}

namespace inputfieldtests
{
// A check delegate: upper-cases letters and refuses 'x'; records the index it was given.
int32_t g_LastIndex = -1;
char16_t UpperButX(managed::String*, int32_t index, char16_t c)
{
    g_LastIndex = index;
    if (c == u'x')
        return 0;
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}
} // namespace inputfieldtests

TEST_F(InputFieldTest, ACheckDelegateDecidesEveryCharacterBeforeTheRule)
{
    managed::Image* image = managed::GetOrCreateImage("UITextTests.dll");
    managed::Class* holder = image->FindClass("UITests", "CheckHolder");
    if (holder == nullptr)
    {
        holder = managed::CreateClass(image, "UITests", "CheckHolder");
        holder->parent = managed::Corlib().object;
        managed::AddMethod(holder, "UpperButX", &inputfieldtests::UpperButX);
    }
    managed::Ref<managed::Delegate> check = managed::Delegate::Create(nullptr, managed::FindMethod(holder, "UpperButX", 3));
    field->SetCharacterRule(UICore::kRuleWholeNumber);
    field->SetOnCharacterCheck(check.Get());
    field->SetValueUtf8("abxc");
    EXPECT_EQ(Value(), "ABC") << "the delegate replaces the rule";
    Edit();
    field->SetCaretPosition(1);
    TypeText(u"qx");
    EXPECT_EQ(Value(), "AQBC");
    EXPECT_EQ(inputfieldtests::g_LastIndex, 2) << "the insertion index";
}

// ---- The input field walk: long values through every combination of the documented character
// rules, line modes and length limits, held to a model of SetValue written here on its own, and
// the caret and selection indices a script hands the field.
namespace inputfieldtests
{
class InputFieldWalk : public InputFieldTest
{
};

// SetValue's model: the null character goes, and on one line the line feed and the tab; the
// first `limit` characters of what is left (all when 0) are checked in order against the value
// built so far, refused ones counting against the limit. Digits always pass a number rule, a
// minus only as the value's first character, a point once in a decimal; letters and digits are
// the ASCII ones.
std::u16string ModelValue(const std::u16string& v, int32_t rule, bool oneLine, int32_t limit)
{
    std::u16string cleaned;
    for (char16_t c : v)
        if (c != 0 && !(oneLine && (c == u'\n' || c == u'\t')))
            cleaned += c;
    const size_t n = limit > 0 ? std::min(size_t(limit), cleaned.size()) : cleaned.size();
    std::u16string out;
    for (size_t i = 0; i < n; ++i)
    {
        const char16_t c = cleaned[i];
        bool accept = true;
        if (rule == UICore::kRuleWholeNumber || rule == UICore::kRuleDecimalNumber)
            accept = (c >= u'0' && c <= u'9') || (c == u'-' && out.empty()) ||
                     (c == u'.' && rule == UICore::kRuleDecimalNumber && out.find(u'.') == std::u16string::npos);
        else if (rule == UICore::kRuleLettersAndDigits)
            accept = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (accept)
            out += c;
    }
    return out;
}
} // namespace inputfieldtests

using inputfieldtests::InputFieldWalk;

// A 20 000-character value of hashed letters, digits, minus signs, points, blanks, line feeds,
// tabs, nulls and non-ASCII characters, through 4 rules x 2 line modes x limits 0, 7 and 30 000;
// then the caret, anchor and focus set to INT_MIN, -1, the length plus one and INT_MAX: the
// value is the model's, every index stays inside 0..length and a selection of the whole value
// reads back as the value.
TEST_F(InputFieldWalk, LongValuesFollowTheRuleModelAndIndicesStayInside)
{
    const char16_t alphabet[] = {u'a', u'Z', u'q', u'0', u'7', u'9', u'-', u'.', u' ', u'\n', u'\t',
                                 0,    u'é', u'中', u'_', u'@', u'M', u'3', u'x', u'5'};
    std::u16string text;
    uint32_t h = 2166136261u;
    for (int i = 0; i < 20000; ++i)
    {
        h = (h ^ uint32_t(i)) * 16777619u;
        text += alphabet[(h >> 9) % (sizeof(alphabet) / sizeof(alphabet[0]))];
    }
    const int32_t rules[] = {UICore::kRuleAnyCharacter, UICore::kRuleWholeNumber, UICore::kRuleDecimalNumber,
                             UICore::kRuleLettersAndDigits};
    int variant = 0;
    for (int32_t rule : rules)
        for (int32_t mode : {UICore::kLineOne, UICore::kLineManyNewline})
            for (int32_t limit : {0, 7, 30000})
            {
                field->SetCharacterRule(rule);
                field->SetLineMode(mode);
                field->SetMaxLength(limit);
                field->SetValueUtf8("");
                // Each variant a little different, so that no value equals the one before.
                std::u16string v = text;
                v[size_t(variant++)] = u'8';
                field->SetValueText(v);
                const std::u16string want = inputfieldtests::ModelValue(v, rule, mode == UICore::kLineOne, limit);
                const std::u16string got = field->GetValueText();
                EXPECT_TRUE(got == want) << "rule " << rule << " mode " << mode << " limit " << limit << ": "
                                         << got.size() << " characters (model " << want.size() << ")";
                const int32_t length = int32_t(got.size());
                for (int32_t p : {std::numeric_limits<int32_t>::min(), -1, length + 1, std::numeric_limits<int32_t>::max()})
                {
                    field->SetCaretPosition(p);
                    const int32_t caret = field->GetCaretPosition();
                    field->SetSelectionAnchor(p);
                    field->SetSelectionFocus(p == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -p);
                    const int32_t anchor = field->GetSelectionAnchor(), focus = field->GetSelectionFocus();
                    EXPECT_TRUE(caret >= 0 && caret <= length && anchor >= 0 && anchor <= length && focus >= 0 &&
                                focus <= length)
                        << "rule " << rule << " index " << p << ": caret " << caret << ", anchor " << anchor
                        << ", focus " << focus << " of " << length;
                }
                field->SetSelectionAnchor(0);
                field->SetSelectionFocus(length);
                EXPECT_TRUE(field->GetSelectedText() == got) << "rule " << rule << " mode " << mode << " limit " << limit;
            }
}
