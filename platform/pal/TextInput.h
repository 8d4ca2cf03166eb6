#pragma once
// Text input: text editors (a one-line field and a multi-line view) with their input traits,
// selection and first-responder state, and the keyboard they raise. On Linux the keyboard is
// the desktop keyboard: typed, composed (IME) and pasted text replaces the selection (one
// change each), arrows, Home, End, Backspace and Delete edit, Return is the editor's Return,
// Ctrl+Return is Done and Escape is Cancel while an editor is first responder. The keyboard
// frame is reported as a zero-height strip at the bottom of the main view, on show and on hide
// only. Text is held as UTF-16, as the selection ranges count it; input that is not valid UTF-8
// has each bad sequence replaced by U+FFFD. Main thread only.
#include "platform/pal/View.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pal
{
extern const char* const kKeyboardDidShowNotification;          // "UIKeyboardDidShowNotification"
extern const char* const kKeyboardWillHideNotification;         // "UIKeyboardWillHideNotification"
extern const char* const kKeyboardDidChangeFrameNotification;   // "UIKeyboardDidChangeFrameNotification"
extern const char* const kTextFieldTextDidEndEditingNotification; // "UITextFieldTextDidEndEditingNotification"
// User-info key of the keyboard notifications: a Rect in window points.
extern const char* const kKeyboardFrameEndUserInfoKey; // "UIKeyboardFrameEndUserInfoKey"

struct TextRange
{
    int64_t location = 0;
    int64_t length = 0;
};

std::u16string Utf8ToUtf16(const char* utf8, size_t length);
std::string Utf16ToUtf8(const std::u16string& text);

struct TextInputTraits
{
    int64_t keyboardType = 0;
    int64_t autocorrectionType = 0;
    bool secureTextEntry = false;
    int64_t keyboardAppearance = 0;
    int64_t autocapitalizationType = 0;
    int64_t returnKeyType = 0; // 0 default, 9 done
};

class TextEditor : public View
{
public:
    TextEditor(const Rect& frame, bool multiline);
    ~TextEditor() override;

    bool Multiline() const { return m_Multiline; }
    const std::u16string& Text() const { return m_Text; }
    std::string TextUtf8() const { return Utf16ToUtf8(m_Text); }
    // Sets the text (no delegate question); the selection goes to the end.
    void SetText(const std::u16string& text);
    void SetTextUtf8(const char* utf8);
    TextRange Selection() const { return m_Selection; }
    // Clamped to the text.
    void SetSelection(TextRange range);
    std::string Placeholder() const { return m_Placeholder; }
    void SetPlaceholder(const std::string& text) { m_Placeholder = text; }
    TextInputTraits& Traits() { return m_Traits; }
    const TextInputTraits& Traits() const { return m_Traits; }
    double FontSize() const { return m_FontSize; }
    void SetFontSize(double size) { m_FontSize = size; }
    int64_t BorderStyle() const { return m_BorderStyle; }
    void SetBorderStyle(int64_t style) { m_BorderStyle = style; }
    int64_t ClearButtonMode() const { return m_ClearButtonMode; }
    void SetClearButtonMode(int64_t mode) { m_ClearButtonMode = mode; }
    View* InputAccessoryView() const { return m_Accessory; }
    void SetInputAccessoryView(View* view) { m_Accessory = view; }
    // The IME's composition in progress (not part of the text until committed).
    const std::string& MarkedText() const { return m_Marked; }
    void SetMarkedText(const std::string& utf8) { m_Marked = utf8; }

    // The delegate's questions; an unset one allows.
    std::function<bool(TextEditor&, TextRange, const std::u16string&)> shouldChange;
    std::function<bool(TextEditor&)> shouldReturn;
    std::function<bool(TextEditor&)> shouldBeginEditing;
    // Ctrl+Return and Escape while first responder.
    std::function<void(TextEditor&)> onDone;
    std::function<void(TextEditor&)> onCancel;

    // Becoming first responder asks shouldBeginEditing, then raises the keyboard.
    bool BecomeFirstResponder();
    bool ResignFirstResponder();
    bool IsFirstResponder() const;

    // Editing as the keyboard does it; each is one change (asked of shouldChange once).
    bool InsertText(const char* utf8, size_t length);
    void DeleteBackward();
    void DeleteForward();
    void MoveLeft();
    void MoveRight();
    void MoveHome();
    void MoveEnd();
    // Return: the field asks shouldReturn; the multi-line view inserts a line break.
    void Return();
    void Done();
    void Cancel();

private:
    bool Replace(TextRange range, const std::u16string& replacement);

    bool m_Multiline;
    std::u16string m_Text;
    TextRange m_Selection;
    std::string m_Placeholder;
    TextInputTraits m_Traits;
    double m_FontSize = 17.0;
    int64_t m_BorderStyle = 0;
    int64_t m_ClearButtonMode = 0;
    View* m_Accessory = nullptr;
    std::string m_Marked;
};

// The editor that has the keyboard, or null.
TextEditor* FirstResponderEditor();

// Where the keyboard strip is reported: the main view's bottom edge. Set by the application
// shell (and tests); without one the strip is at the window origin.
void SetKeyboardReferenceView(View* view);

// The keyboard backend: the SDL one starts and stops SDL text input; the test backend records.
class KeyboardBackend
{
public:
    virtual ~KeyboardBackend() = default;
    virtual void StartTextInput() = 0;
    virtual void StopTextInput() = 0;
};
void SetKeyboardBackend(KeyboardBackend* backend);

// Key codes the window system hands to the first responder.
enum class EditKey
{
    kLeft,
    kRight,
    kHome,
    kEnd,
    kBackspace,
    kDelete,
    kReturn,
    kControlReturn,
    kEscape,
};
// False when no editor is first responder (the key is not for text input).
bool HandleEditKey(EditKey key);
bool HandleTextInput(const char* utf8, size_t length);
bool HandleTextComposition(const char* utf8);
} // namespace pal
