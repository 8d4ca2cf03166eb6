#include <gtest/gtest.h>

#include <string>

#include "Classes/AppDelegateAccess.h"
#include "Classes/DeferredPlatformEvents.h"
#include "Classes/TouchInput.h"
#include "Classes/UI/EmojiFilter.h"
#include "Classes/UI/KeyboardDelegate.h"
#include "Classes/UI/KeyboardOnScreen.h"
#include "platform/pal/Toolbar.h"
#include "platform/pal/Touches.h"
#include "platform/pal/Window.h"
#include "platform/pal/testing/RecordingAssertionHandler.h"

namespace keyboarddelegatetests
{
TEST(EmojiFilter, SequencesByTheirFirstUnits)
{
    struct Case
    {
        std::u16string text;
        bool emoji;
    };
    const Case cases[] = {
        {u"abc", false},
        {u"", false},
        {u"caf\u00E9", false},
        {u"e\u0301", false},             // a letter with a combining accent
        {u"x\u2764", true},              // heavy black heart
        {u"\u2764\uFE0F", true},         // with its emoji presentation
        {u"hi \U0001F600", true},        // grinning face
        {u"1\u20E3", true},              // keycap
        {u"1\uFE0F\u20E3", false},       // the keycap mark is not the second unit
        {u"\u00A9", true},
        {u"\u2193", false},              // outside U+2194..U+2199
        {u"\u2194", true},
        {u"\U0001D11E", true},           // musical symbol: in U+1D000..U+1F9FF
        {u"\U0001FA70", false},          // past U+1F9FF
        {u"\U00020000", false},          // a CJK extension character
        {std::u16string(1, char16_t(0xD83D)), false}, // a lone high surrogate
        {u"\u3299", true},
        {u"\u3298", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContainsEmoji(c.text.data(), c.text.size()), c.emoji) << pal::Utf16ToUtf8(c.text);

    // Composed sequences: a joined family is one sequence; skin tones stay with their base.
    std::u16string family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467";
    EXPECT_EQ(ComposedSequenceLength(family.data(), family.size(), 0), family.size());
    std::u16string wave = u"\U0001F44B\U0001F3FDa";
    EXPECT_EQ(ComposedSequenceLength(wave.data(), wave.size(), 0), 4u);
    EXPECT_EQ(ComposedSequenceLength(wave.data(), wave.size(), 4), 1u);
    EXPECT_EQ(ComposedSequenceLength(wave.data(), wave.size(), 5), 0u);
}

class TestAppDelegate : public QuarnAppDelegate
{
public:
    explicit TestAppDelegate(pal::View* view) : m_View(view) {}
    pal::View* MainView() const override { return m_View; }

private:
    pal::View* m_View;
};

// A 375x667-point main view; the keyboard strip sits at its bottom.
class KeyboardDelegateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.AddSubview(&mainView);
        SetQuarnAppDelegate(&delegate);
        pal::SetKeyboardReferenceView(&mainView);
        ResetKeyboardInputHiddenRequestForTests();
        KeyboardDelegate::DestroyInstanceForTests();
    }
    void TearDown() override
    {
        KeyboardDelegate::DestroyInstanceForTests();
        ResetKeyboardInputHiddenRequestForTests();
        pal::SetKeyboardReferenceView(nullptr);
        SetQuarnAppDelegate(nullptr);
    }
    static void Open(const char* text, bool multiline = false, int64_t type = 0)
    {
        KeyboardSetParams(type, 0, multiline, false, 0, text, "hint");
        KeyboardShow();
    }
    pal::Window window{pal::MakeRect(0, 0, 375, 667)};
    pal::View mainView{pal::MakeRect(0, 0, 375, 667)};
    TestAppDelegate delegate{&mainView};
};

TEST_F(KeyboardDelegateTest, QueriesWithoutAnInstance)
{
    EXPECT_FALSE(KeyboardExists());
    EXPECT_FALSE(KeyboardIsActive());
    EXPECT_FALSE(KeyboardIsDone());
    EXPECT_FALSE(KeyboardWasCanceled());
    EXPECT_EQ(KeyboardGetText(), "");
    int32_t start = 7, length = 7;
    KeyboardGetSelection(&start, &length);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 0);
    KeyboardShow();
    KeyboardHide();
    EXPECT_FALSE(KeyboardExists());
}

TEST_F(KeyboardDelegateTest, OneLineKeyboardPositionsItsFieldAboveTheStrip)
{
    Open("start");
    KeyboardDelegate& k = *KeyboardDelegate::Existing();
    EXPECT_TRUE(KeyboardIsActive());
    EXPECT_TRUE(k.TextField().IsFirstResponder());
    EXPECT_EQ(k.EditView(), &k.FieldToolbar());
    EXPECT_EQ(k.FieldToolbar().Superview(), &mainView);
    EXPECT_EQ(k.TextField().Placeholder(), "hint");
    EXPECT_EQ(k.TextField().Traits().autocapitalizationType, 2);
    // 375 points wide: the field is 375 - 154 wide, the toolbar 40 high above the bottom.
    EXPECT_DOUBLE_EQ(k.TextField().Frame().size.width, 221.0);
    pal::Rect bar = k.FieldToolbar().Frame();
    EXPECT_DOUBLE_EQ(bar.origin.y, 627.0);
    EXPECT_DOUBLE_EQ(bar.size.width, 375.0);
    pal::Rect area = k.QueryArea();
    EXPECT_DOUBLE_EQ(area.origin.y, 627.0);
    EXPECT_DOUBLE_EQ(area.size.height, 40.0);
    int32_t start = 0, length = 0;
    KeyboardGetSelection(&start, &length);
    EXPECT_EQ(start, 5); // at the end of the document
    EXPECT_EQ(length, 0);

    // Typing, then Return (Done for a one-line editor).
    std::string typed = " more";
    pal::HandleTextInput(typed.data(), typed.size());
    EXPECT_EQ(KeyboardGetText(), "start more");
    pal::HandleEditKey(pal::EditKey::kReturn);
    EXPECT_TRUE(KeyboardIsDone());
    EXPECT_FALSE(KeyboardIsActive());
    EXPECT_FALSE(KeyboardWasCanceled());
    EXPECT_EQ(k.FieldToolbar().Superview(), nullptr);
    EXPECT_EQ(KeyboardGetText(), "start more");
    pal::Rect gone = k.QueryArea();
    EXPECT_EQ(gone.size.width, 0.0);
}

TEST_F(KeyboardDelegateTest, CancelRestoresTheOpeningTextAndEmojiAreRefused)
{
    Open("abc");
    KeyboardDelegate& k = *KeyboardDelegate::Existing();
    const char* accepted = "def";
    const char* refused[] = {"x\xE2\x9D\xA4", "\xF0\x9F\x98\x80", "1\xE2\x83\xA3"};
    pal::HandleTextInput(accepted, 3);
    for (const char* r : refused)
        pal::HandleTextInput(r, std::char_traits<char>::length(r));
    EXPECT_EQ(KeyboardGetText(), "abcdef");
    // The Cancel button of the toolbar (Escape does the same).
    ASSERT_NE(k.FieldToolbar().ItemTitled("Cancel"), nullptr);
    k.FieldToolbar().ItemTitled("Cancel")->Press();
    EXPECT_TRUE(KeyboardWasCanceled());
    EXPECT_TRUE(KeyboardIsDone());
    EXPECT_EQ(KeyboardGetText(), "abc");

    Open("xyz", true);
    EXPECT_FALSE(KeyboardWasCanceled());
    EXPECT_EQ(k.TextView().InputAccessoryView(), &k.ViewToolbar());
    pal::HandleEditKey(pal::EditKey::kReturn); // a line break in the multi-line view
    pal::HandleTextInput("2", 1);
    pal::HandleEditKey(pal::EditKey::kEscape);
    EXPECT_TRUE(KeyboardWasCanceled());
    EXPECT_EQ(KeyboardGetText(), "xyz");
}

TEST_F(KeyboardDelegateTest, OpeningWhileOpenHidesTheFirst)
{
    Open("one", true);
    KeyboardDelegate& k = *KeyboardDelegate::Existing();
    EXPECT_TRUE(k.TextView().IsFirstResponder());
    KeyboardSetParams(0, 1, false, true, 1, "two", nullptr);
    EXPECT_FALSE(k.TextView().IsFirstResponder());
    EXPECT_EQ(k.TextView().Superview(), nullptr);
    EXPECT_TRUE(KeyboardIsActive());
    EXPECT_FALSE(KeyboardIsDone());
    EXPECT_TRUE(k.TextField().Traits().secureTextEntry);
    EXPECT_EQ(k.TextField().Traits().keyboardAppearance, 1);
    KeyboardShow();
    EXPECT_EQ(KeyboardGetText(), "two");
    KeyboardSetText("three");
    EXPECT_EQ(KeyboardGetText(), "three");
}

TEST_F(KeyboardDelegateTest, HiddenInputAndRotationAndFrameBelowTheView)
{
    KeyboardSetInputHidden(true);
    Open("a");
    KeyboardDelegate& k = *KeyboardDelegate::Existing();
    EXPECT_TRUE(k.InputHidden());
    EXPECT_TRUE(k.FieldToolbar().Hidden());
    EXPECT_TRUE(k.TextField().Hidden());
    EXPECT_EQ(k.TextField().Traits().returnKeyType, 9);
    KeyboardSetInputHidden(false);
    EXPECT_FALSE(k.FieldToolbar().Hidden());
    EXPECT_EQ(k.TextField().Traits().returnKeyType, 0);

    // A hide during a rotation is ignored.
    KeyboardDelegate::StartReorientation();
    EXPECT_TRUE(k.Rotating());
    pal::NotificationCenter::Default().Post(pal::kKeyboardWillHideNotification);
    EXPECT_TRUE(KeyboardIsActive());
    KeyboardDelegate::FinishReorientation();

    // A frame that ends at or below the main view's bottom is a system hide.
    pal::NotificationUserInfo info;
    info[pal::kKeyboardFrameEndUserInfoKey] = pal::MakeRect(0, 400, 375, 267);
    pal::NotificationCenter::Default().Post(pal::kKeyboardDidChangeFrameNotification, nullptr, &info);
    EXPECT_TRUE(KeyboardIsActive());
    EXPECT_DOUBLE_EQ(k.QueryArea().origin.y, 360.0);
    info[pal::kKeyboardFrameEndUserInfoKey] = pal::MakeRect(0, 667, 375, 267);
    pal::NotificationCenter::Default().Post(pal::kKeyboardDidChangeFrameNotification, nullptr, &info);
    EXPECT_FALSE(KeyboardIsActive());
    EXPECT_TRUE(k.FieldToolbar().Hidden());
}

TEST_F(KeyboardDelegateTest, SingleInstanceAndToolbarTouchesIgnored)
{
    pal::RecordingAssertionHandler assertions;
    KeyboardDelegate::Initialize();
    KeyboardDelegate::Initialize();
    ASSERT_EQ(assertions.Failures().size(), 1u);
    EXPECT_EQ(assertions.Failures()[0].description, "[KeyboardDelegate Initialize] called after creating keyboard");
    {
        KeyboardDelegate second;
        ASSERT_EQ(assertions.Failures().size(), 2u);
        EXPECT_EQ(assertions.Failures()[1].description, "You can have only one instance of KeyboardDelegate");
    }
    EXPECT_TRUE(KeyboardExists());

    // A finger on the keyboard's toolbar produces no engine touch.
    Open("t");
    KeyboardDelegate& k = *KeyboardDelegate::Existing();
    StartTouchInput();
    InstallTouchHandler();
    GetTouchInputHooks().simulateMouse = [] {};
    GetTouchInputHooks().pollGameControllers = [] {};
    pal::Rect bar = k.FieldToolbar().Frame();
    pal::GetTouchTracker().FingerDown(1, window, pal::Point{350, bar.origin.y + 5}, 1.0, 0.0);
    UpdateTouchesForFrame();
    EXPECT_EQ(GetTouchCount(), 0u);
    pal::GetTouchTracker().CancelAll(0.0);
    pal::SetTouchHandler(nullptr);
    ResetTouchInput();
    ResetTouchInputHooks();
}

TEST_F(KeyboardDelegateTest, EngineRecordMapsAndDefersTheShow)
{
    struct TypeCase
    {
        int32_t in;
        int64_t out;
    };
    const TypeCase types[] = {{0, 0}, {3, 3}, {7, 7}, {8, 0}, {9, 9}, {10, 10}, {11, 0}, {-1, 0}};
    for (const TypeCase& c : types)
        EXPECT_EQ(MapKeyboardTypeToPlatform(c.in), c.out) << c.in;
    EXPECT_EQ(MapAutocorrectionToPlatform(false), 1);
    EXPECT_EQ(MapAutocorrectionToPlatform(true), 0);
    EXPECT_EQ(MapKeyboardAppearanceToPlatform(true), 1);

    ResetDeferredPlatformEventActions();
    KeyboardOnScreen keyboard(core::string("hello"), 3, false, false, false, true, core::string("url"));
    KeyboardDelegate& k = *KeyboardDelegate::Existing();
    EXPECT_EQ(k.TextField().Traits().keyboardType, 3);
    EXPECT_EQ(k.TextField().Traits().autocapitalizationType, 0);
    EXPECT_EQ(k.TextField().Traits().autocorrectionType, 1);
    EXPECT_EQ(k.TextField().Placeholder(), "url");
    EXPECT_FALSE(k.TextField().IsFirstResponder()); // shown before the next frame, not now
    EXPECT_TRUE(IsKeyboardShowRequested());
    ProcessKeyboardShowRequest();
    EXPECT_TRUE(k.TextField().IsFirstResponder());
    EXPECT_TRUE(keyboard.CanGetSelection());
    EXPECT_EQ(std::string(keyboard.GetText().c_str()), "hello");
    keyboard.SetActive(false);
    EXPECT_TRUE(keyboard.IsDone());
    HideKeyboardOnSceneLoad();
    EXPECT_FALSE(keyboard.IsActive());
}
} // namespace keyboarddelegatetests
