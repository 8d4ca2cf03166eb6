#pragma once
// The on-screen keyboard for the scripting API's TouchScreenKeyboard: one KeyboardDelegate owns
// a hidden one-line text field with its toolbar and a multi-line text view, raises the keyboard
// for them, tracks the keyboard's frame and reports text, state and selection back. Emoji are
// refused. The C bridge functions (Keyboard*) are what the engine side calls. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pal/NotificationCenter.h"
#include "platform/pal/TextInput.h"

namespace pal
{
class BarButtonItem;
class Toolbar;
} // namespace pal

struct KeyboardParams
{
    const char* text = nullptr;
    const char* placeholder = nullptr;
    int64_t keyboardType = 0;
    int64_t autocorrectionType = 0;
    int64_t keyboardAppearance = 0;
    bool multiline = false;
    bool secure = false;
};

class KeyboardDelegate : public pal::NotificationObserver
{
public:
    // A second instance is reported through the assertion handler (and still built).
    KeyboardDelegate();
    ~KeyboardDelegate() override;

    static void Initialize();
    static KeyboardDelegate* Instance();
    // Null when none was made.
    static KeyboardDelegate* Existing();
    static void StartReorientation();
    static void FinishReorientation();
    // A toolbar (0, 160, 320, 40) whose touches the engine ignores, with the view (when given),
    // Done and Cancel.
    static std::unique_ptr<pal::Toolbar> CreateToolbarWithView(pal::View* view, KeyboardDelegate* target,
                                                                std::vector<std::shared_ptr<pal::BarButtonItem>>* items);
    // Destroys the instance (tests).
    static void DestroyInstanceForTests();

    void SetTextInputTraits(pal::TextEditor& editor, const KeyboardParams& params, int64_t capitalization);
    void SetKeyboardParams(const KeyboardParams& params);
    void ShowUI();
    void HideUI();
    void SystemHideKeyboard();
    void Show();
    void Hide();
    void UpdateInputHidden();
    void PositionInput(const pal::Rect& r, double x, double y);
    pal::Rect QueryArea() const;
    pal::TextRange QuerySelection() const;
    std::string GetText() const;
    void SetTextWorkaround(pal::TextEditor& editor, const std::u16string& text);
    void SetText(const char* utf8);
    void ShouldHideInput(bool hide);
    bool Active() const { return m_Active; }
    bool Done() const { return m_Done; }
    bool Canceled() const { return m_Canceled; }
    bool CanGetSelection() const { return m_CanGetSelection; }
    bool Rotating() const { return m_Rotating; }
    bool InputHidden() const { return m_InputHidden; }

    // Editor delegate and toolbar and notification targets.
    bool TextFieldShouldReturn();
    bool ShouldChangeText(const std::u16string& replacement);
    bool TextViewShouldBeginEditing();
    void TextInputDone();
    void TextInputCancel();
    void KeyboardDidShow(const pal::Notification& notification);
    void KeyboardWillHide(const pal::Notification& notification);
    void KeyboardDidChangeFrame(const pal::Notification& notification);

    pal::TextEditor& TextView() { return *m_TextView; }
    pal::TextEditor& TextField() { return *m_TextField; }
    pal::Toolbar& FieldToolbar() { return *m_FieldToolbar; }
    pal::Toolbar& ViewToolbar() { return *m_ViewToolbar; }
    pal::View* EditView() const { return m_EditView; }
    pal::TextEditor* InputView() const { return m_InputView; }

private:
    bool KeyboardRectInMainView(const pal::Notification& notification, pal::Rect* r) const;

    std::unique_ptr<pal::TextEditor> m_TextView;
    std::unique_ptr<pal::Toolbar> m_ViewToolbar;
    std::vector<std::shared_ptr<pal::BarButtonItem>> m_ViewToolbarItems;
    std::unique_ptr<pal::TextEditor> m_TextField;
    std::unique_ptr<pal::Toolbar> m_FieldToolbar;
    std::vector<std::shared_ptr<pal::BarButtonItem>> m_FieldToolbarItems;
    pal::TextEditor* m_InputView = nullptr;
    pal::View* m_EditView = nullptr;
    pal::Rect m_Area;
    std::u16string m_InitialText;
    int64_t m_KeyboardType = 0; // read by the hide-input rule; never assigned
    bool m_Multiline = false;
    bool m_InputHidden = false;
    bool m_Active = false;
    bool m_Done = false;
    bool m_Canceled = false;
    bool m_Rotating = false;
    bool m_CanGetSelection = false;
};

// The C bridge.
void KeyboardSetParams(int64_t keyboardType, int64_t autocorrection, bool multiline, bool secure, int64_t appearance,
                       const char* text, const char* placeholder);
void KeyboardShow();
void KeyboardHide();
void KeyboardSetText(const char* utf8);
std::string KeyboardGetText();
bool KeyboardIsActive();
bool KeyboardIsDone();
bool KeyboardWasCanceled();
void KeyboardSetInputHidden(bool hidden);
bool KeyboardExists();
void KeyboardGetSelection(int32_t* start, int32_t* length);
// The hide-input request and its changed flag back to their start (tests).
void ResetKeyboardInputHiddenRequestForTests();
