#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "platform/pal/NotificationCenter.h"
#include "platform/pal/TextInput.h"
#include "platform/pal/Window.h"

namespace textinputtests
{
class RecordingKeyboard : public pal::KeyboardBackend
{
public:
    void StartTextInput() override { calls.push_back("start"); }
    void StopTextInput() override { calls.push_back("stop"); }
    std::vector<std::string> calls;
};

class TextInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.AddSubview(&mainView);
        pal::SetKeyboardBackend(&keyboard);
        pal::SetKeyboardReferenceView(&mainView);
        for (const char* name : {pal::kKeyboardDidShowNotification, pal::kKeyboardWillHideNotification,
                                 pal::kKeyboardDidChangeFrameNotification, pal::kTextFieldTextDidEndEditingNotification})
            pal::NotificationCenter::Default().AddObserver(&observer, name, nullptr, [this](const pal::Notification& n) {
                std::string entry = n.name;
                if (n.userInfo != nullptr)
                {
                    const pal::Rect& r = std::any_cast<const pal::Rect&>(n.userInfo->at(pal::kKeyboardFrameEndUserInfoKey));
                    entry += " " + std::to_string(int(r.origin.x)) + "," + std::to_string(int(r.origin.y)) + "," +
                             std::to_string(int(r.size.width)) + "," + std::to_string(int(r.size.height));
                }
                posted.push_back(entry);
            });
    }
    void TearDown() override
    {
        observer.StopObserving();
        field.ResignFirstResponder();
        view.ResignFirstResponder();
        pal::SetKeyboardBackend(nullptr);
        pal::SetKeyboardReferenceView(nullptr);
    }
    void Type(const std::string& s) { EXPECT_TRUE(pal::HandleTextInput(s.data(), s.size())); }
    pal::Window window{pal::MakeRect(0, 0, 400, 300)};
    pal::View mainView{pal::MakeRect(0, 0, 400, 300)};
    pal::TextEditor field{pal::MakeRect(0, 0, 120, 30), false};
    pal::TextEditor view{pal::MakeRect(0, 0, 120, 30), true};
    RecordingKeyboard keyboard;
    pal::NotificationObserver observer;
    std::vector<std::string> posted;
};

TEST(TextInputUtf, InvalidSequencesAreReplaced)
{
    struct Case
    {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x9D\xA4", u"\u2764"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\xFFz", u"a\uFFFDz"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},         // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // a surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xE2\x9D", u"\uFFFD\uFFFD"}, // cut short
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(pal::Utf8ToUtf16(c.in.data(), c.in.size()), c.out) << c.in;
    }
    EXPECT_EQ(pal::Utf16ToUtf8(u"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(pal::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST_F(TextInputTest, KeysEditTheFirstResponderOnly)
{
    EXPECT_FALSE(pal::HandleEditKey(pal::EditKey::kLeft));
    EXPECT_FALSE(pal::HandleTextInput("x", 1));
    ASSERT_TRUE(field.BecomeFirstResponder());
    EXPECT_EQ(pal::FirstResponderEditor(), &field);
    Type("h\xF0\x9F\x98\x80llo");
    EXPECT_EQ(field.Text(), u"h\U0001F600llo");
    pal::HandleEditKey(pal::EditKey::kHome);
    pal::HandleEditKey(pal::EditKey::kRight);
    pal::HandleEditKey(pal::EditKey::kDelete); // the whole pair
    EXPECT_EQ(field.Text(), u"hllo");
    pal::HandleEditKey(pal::EditKey::kEnd);
    pal::HandleEditKey(pal::EditKey::kBackspace);
    pal::HandleEditKey(pal::EditKey::kLeft);
    Type("E");
    EXPECT_EQ(field.Text(), u"hlEl");
    EXPECT_EQ(field.Selection().location, 3);
    field.SetSelection(pal::TextRange{1, 2});
    Type("a\nb"); // a paste replaces the selection; a field keeps one line
    EXPECT_EQ(field.TextUtf8(), "ha bl");
    field.SetSelection(pal::TextRange{50, 9});
    EXPECT_EQ(field.Selection().location, 5);
    EXPECT_EQ(field.Selection().length, 0);

    // A refused change leaves the text; a large paste is one change.
    int asked = 0;
    field.shouldChange = [&](pal::TextEditor&, pal::TextRange, const std::u16string& r) {
        ++asked;
        return r.find(u'!') == std::u16string::npos;
    };
    Type("no!");
    EXPECT_EQ(field.TextUtf8(), "ha bl");
    std::string big(4u << 20, 'q');
    Type(big);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(field.Text().size(), 5u + big.size());

    // The composition is shown but not text until committed.
    EXPECT_TRUE(pal::HandleTextComposition("ni"));
    EXPECT_EQ(field.MarkedText(), "ni");
    Type("\xE4\xBD\xA0");
    EXPECT_EQ(field.MarkedText(), "");
}

TEST_F(TextInputTest, ReturnDoneAndCancel)
{
    std::vector<std::string> calls;
    field.shouldReturn = [&](pal::TextEditor&) {
        calls.push_back("return");
        return true;
    };
    field.onDone = [&](pal::TextEditor&) { calls.push_back("done"); };
    field.onCancel = [&](pal::TextEditor&) { calls.push_back("cancel"); };
    field.BecomeFirstResponder();
    pal::HandleEditKey(pal::EditKey::kReturn);
    pal::HandleEditKey(pal::EditKey::kControlReturn);
    pal::HandleEditKey(pal::EditKey::kEscape);
    EXPECT_EQ(calls, (std::vector<std::string>{"return", "done", "cancel"}));

    view.BecomeFirstResponder();
    EXPECT_FALSE(field.IsFirstResponder());
    Type("a");
    pal::HandleEditKey(pal::EditKey::kReturn);
    Type("b");
    EXPECT_EQ(view.TextUtf8(), "a\nb");
    // Without handlers, Done and Cancel end editing.
    pal::HandleEditKey(pal::EditKey::kEscape);
    EXPECT_EQ(pal::FirstResponderEditor(), nullptr);
}

TEST_F(TextInputTest, KeyboardIsAZeroHeightStripReportedOnShowAndHide)
{
    view.shouldBeginEditing = [](pal::TextEditor&) { return false; };
    EXPECT_FALSE(view.BecomeFirstResponder());
    EXPECT_TRUE(posted.empty());
    field.BecomeFirstResponder();
    field.ResignFirstResponder();
    EXPECT_EQ(posted, (std::vector<std::string>{"UIKeyboardDidShowNotification 0,300,400,0",
                                                "UIKeyboardWillHideNotification 0,300,400,0",
                                                "UITextFieldTextDidEndEditingNotification"}));
    EXPECT_EQ(keyboard.calls, (std::vector<std::string>{"start", "stop"}));
}
} // namespace textinputtests
