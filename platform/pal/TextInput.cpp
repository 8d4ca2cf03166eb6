#include "platform/pal/TextInput.h"

#include <algorithm>

#include "platform/pal/NotificationCenter.h"
#include "platform/pal/Window.h"

namespace pal
{
const char* const kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
const char* const kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
const char* const kKeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";
const char* const kTextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";
const char* const kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";

namespace textinput_detail
{
TextEditor* g_FirstResponder = nullptr;
View* g_ReferenceView = nullptr;
KeyboardBackend* g_Backend = nullptr;

void AppendUtf16(std::u16string& out, uint32_t cp)
{
    if (cp >= 0x10000)
    {
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    }
    else
        out.push_back(char16_t(cp));
}

// The zero-height strip at the bottom of the reference view, in window points.
Rect KeyboardStrip()
{
    View* v = g_ReferenceView;
    if (v == nullptr)
        return Rect{};
    Rect b = v->Bounds();
    Point bottomLeft{b.origin.x, b.origin.y + b.size.height};
    Point inWindow = bottomLeft;
    ConvertToWindow(*v, bottomLeft, &inWindow);
    return Rect{inWindow, Size{b.size.width, 0.0}};
}

void PostKeyboard(const char* name)
{
    NotificationUserInfo info;
    info[kKeyboardFrameEndUserInfoKey] = KeyboardStrip();
    NotificationCenter::Default().Post(name, nullptr, &info);
}

bool IsLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}
bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
} // namespace textinput_detail

std::u16string Utf8ToUtf16(const char* utf8, size_t length)
{
    std::u16string out;
    out.reserve(length);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
    size_t i = 0;
    while (i < length)
    {
        unsigned char c = s[i];
        if (c < 0x80)
        {
            out.push_back(char16_t(c));
            ++i;
            continue;
        }
        int extra = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
        uint32_t cp = extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
        bool ok = extra > 0 && i + size_t(extra) < length;
        for (int k = 1; ok && k <= extra; ++k)
        {
            unsigned char cc = s[i + size_t(k)];
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        if (ok && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                   (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))))
            ok = false;
        if (!ok)
        {
            out.push_back(char16_t(0xFFFD));
            ++i;
            continue;
        }
        textinput_detail::AppendUtf16(out, cp);
        i += size_t(extra) + 1;
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        uint32_t cp = text[i];
        if (textinput_detail::IsHighSurrogate(text[i]) && i + 1 < text.size() &&
            textinput_detail::IsLowSurrogate(text[i + 1]))
        {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        }
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD; // a lone surrogate
        if (cp < 0x80)
            out.push_back(char(cp));
        else if (cp < 0x800)
        {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
        else if (cp < 0x10000)
        {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
        else
        {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

TextEditor::TextEditor(const Rect& frame, bool multiline) : View(frame), m_Multiline(multiline) {}

TextEditor::~TextEditor()
{
    if (textinput_detail::g_FirstResponder == this)
    {
        textinput_detail::g_FirstResponder = nullptr;
        if (textinput_detail::g_Backend != nullptr)
            textinput_detail::g_Backend->StopTextInput();
    }
}

void TextEditor::SetText(const std::u16string& text)
{
    m_Text = text;
    m_Selection = TextRange{int64_t(m_Text.size()), 0};
}

void TextEditor::SetTextUtf8(const char* utf8)
{
    std::string s = utf8 != nullptr ? utf8 : "";
    SetText(Utf8ToUtf16(s.data(), s.size()));
}

void TextEditor::SetSelection(TextRange range)
{
    int64_t n = int64_t(m_Text.size());
    int64_t location = std::clamp<int64_t>(range.location, 0, n);
    int64_t length = std::clamp<int64_t>(range.length, 0, n - location);
    m_Selection = TextRange{location, length};
}

bool TextEditor::BecomeFirstResponder()
{
    using namespace textinput_detail;
    if (g_FirstResponder == this)
        return true;
    if (shouldBeginEditing && !shouldBeginEditing(*this))
        return false;
    if (g_FirstResponder != nullptr)
        g_FirstResponder->ResignFirstResponder();
    g_FirstResponder = this;
    if (g_Backend != nullptr)
        g_Backend->StartTextInput();
    PostKeyboard(kKeyboardDidShowNotification);
    return true;
}

bool TextEditor::ResignFirstResponder()
{
    using namespace textinput_detail;
    if (g_FirstResponder != this)
        return true;
    // No longer first responder when the observers hear of it.
    g_FirstResponder = nullptr;
    PostKeyboard(kKeyboardWillHideNotification);
    m_Marked.clear();
    if (g_Backend != nullptr)
        g_Backend->StopTextInput();
    if (!m_Multiline)
        NotificationCenter::Default().Post(kTextFieldTextDidEndEditingNotification, this, nullptr);
    return true;
}

bool TextEditor::IsFirstResponder() const
{
    return textinput_detail::g_FirstResponder == this;
}

bool TextEditor::Replace(TextRange range, const std::u16string& replacement)
{
    if (shouldChange && !shouldChange(*this, range, replacement))
        return false;
    m_Text.replace(size_t(range.location), size_t(range.length), replacement);
    m_Selection = TextRange{range.location + int64_t(replacement.size()), 0};
    return true;
}

bool TextEditor::InsertText(const char* utf8, size_t length)
{
    m_Marked.clear();
    std::u16string text = Utf8ToUtf16(utf8 != nullptr ? utf8 : "", utf8 != nullptr ? length : 0);
    if (!m_Multiline)
    {
        // A field holds one line: line breaks of pasted text become spaces.
        for (char16_t& c : text)
            if (c == u'\n' || c == u'\r')
                c = u' ';
    }
    return Replace(m_Selection, text);
}

void TextEditor::DeleteBackward()
{
    TextRange r = m_Selection;
    if (r.length == 0)
    {
        if (r.location == 0)
            return;
        int64_t step = r.location >= 2 && textinput_detail::IsLowSurrogate(m_Text[size_t(r.location - 1)]) &&
                               textinput_detail::IsHighSurrogate(m_Text[size_t(r.location - 2)])
                           ? 2
                           : 1;
        r = TextRange{r.location - step, step};
    }
    Replace(r, std::u16string());
}

void TextEditor::DeleteForward()
{
    TextRange r = m_Selection;
    if (r.length == 0)
    {
        int64_t n = int64_t(m_Text.size());
        if (r.location >= n)
            return;
        int64_t step = r.location + 1 < n && textinput_detail::IsHighSurrogate(m_Text[size_t(r.location)]) &&
                               textinput_detail::IsLowSurrogate(m_Text[size_t(r.location + 1)])
                           ? 2
                           : 1;
        r = TextRange{r.location, step};
    }
    Replace(r, std::u16string());
}

void TextEditor::MoveLeft()
{
    int64_t at = m_Selection.location;
    if (m_Selection.length == 0 && at > 0)
        at -= at >= 2 && textinput_detail::IsLowSurrogate(m_Text[size_t(at - 1)]) &&
                      textinput_detail::IsHighSurrogate(m_Text[size_t(at - 2)])
                  ? 2
                  : 1;
    m_Selection = TextRange{at, 0};
}

void TextEditor::MoveRight()
{
    int64_t n = int64_t(m_Text.size());
    int64_t at = m_Selection.location + m_Selection.length;
    if (m_Selection.length == 0 && at < n)
        at += at + 1 < n && textinput_detail::IsHighSurrogate(m_Text[size_t(at)]) ? 2 : 1;
    m_Selection = TextRange{at, 0};
}

void TextEditor::MoveHome()
{
    m_Selection = TextRange{0, 0};
}

void TextEditor::MoveEnd()
{
    m_Selection = TextRange{int64_t(m_Text.size()), 0};
}

void TextEditor::Return()
{
    if (m_Multiline)
    {
        Replace(m_Selection, u"\n");
        return;
    }
    if (shouldReturn)
        shouldReturn(*this);
}

void TextEditor::Done()
{
    if (onDone)
        onDone(*this);
    else
        ResignFirstResponder();
}

void TextEditor::Cancel()
{
    if (onCancel)
        onCancel(*this);
    else
        ResignFirstResponder();
}

TextEditor* FirstResponderEditor()
{
    return textinput_detail::g_FirstResponder;
}

void SetKeyboardReferenceView(View* view)
{
    textinput_detail::g_ReferenceView = view;
}

void SetKeyboardBackend(KeyboardBackend* backend)
{
    textinput_detail::g_Backend = backend;
}

bool HandleEditKey(EditKey key)
{
    TextEditor* e = textinput_detail::g_FirstResponder;
    if (e == nullptr)
        return false;
    switch (key)
    {
    case EditKey::kLeft:
        e->MoveLeft();
        break;
    case EditKey::kRight:
        e->MoveRight();
        break;
    case EditKey::kHome:
        e->MoveHome();
        break;
    case EditKey::kEnd:
        e->MoveEnd();
        break;
    case EditKey::kBackspace:
        e->DeleteBackward();
        break;
    case EditKey::kDelete:
        e->DeleteForward();
        break;
    case EditKey::kReturn:
        e->Return();
        break;
    case EditKey::kControlReturn:
        e->Done();
        break;
    case EditKey::kEscape:
        e->Cancel();
        break;
    }
    return true;
}

bool HandleTextInput(const char* utf8, size_t length)
{
    TextEditor* e = textinput_detail::g_FirstResponder;
    if (e == nullptr)
        return false;
    e->InsertText(utf8, length);
    return true;
}

bool HandleTextComposition(const char* utf8)
{
    TextEditor* e = textinput_detail::g_FirstResponder;
    if (e == nullptr)
        return false;
    e->SetMarkedText(utf8 != nullptr ? utf8 : "");
    return true;
}
} // namespace pal
