// The text field editor: state, clamping index setters, focus, scrolling, drawing with the
// composition spliced in, the editing primitives and clipboard, mouse placement and drag snapping.
#include "engine/imgui/scripting/TextFieldEditor.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include "engine/json/JSONTransferTypes.h"
#include "engine/scripting/api/Input.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
namespace textfieldeditor_detail
{
locale_t EditorUnicodeLocale()
{
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return locale;
}

::RectOffset& EditorPadding(GUIStyle* style)
{
    return *static_cast<::RectOffset*>(style->get_padding()->m_Ptr);
}
} // namespace textfieldeditor_detail

std::u16string GUICompositionString()
{
    if (managed::FindInternalCall("QuarnEngine.Input::get_compositionString") == nullptr)
        return std::u16string();
    managed::String* s = Input::get_compositionString();
    if (s == nullptr)
        return std::u16string();
    return std::u16string(s->GetChars(), size_t(s->GetLength()));
}

void SetGUICompositionCursorPos(Vector2 position)
{
    if (managed::FindInternalCall("QuarnEngine.Input::INTERNAL_set_compositionCursorPos") == nullptr)
        return;
    Input::set_compositionCursorPos(position);
}

// A script may set the style to nil: each use refuses it, as the member that was called.
GUIStyle& TextFieldEditor::UsedStyle()
{
    if (!style)
        managed::RaiseNullReferenceException("the text field editor's style is nil");
    return *style;
}

TextFieldEditor::TextFieldEditor()
{
    style = managed::Ref<GUIStyle>(GUIStyle::none());
    content = managed::New<GUIContent>();
}

// ---- Text and indices

managed::Ref<managed::String> TextFieldEditor::get_text()
{
    return content->get_text();
}

void TextFieldEditor::set_text(managed::String* value)
{
    if (value == nullptr)
        content->set_text(managed::String::NewUTF8("").Get());
    else
        content->set_text(value);
    ClampIndices();
}

std::u16string TextFieldEditor::Text()
{
    managed::String* s = content->m_Text.Get();
    return s != nullptr ? std::u16string(s->GetChars(), size_t(s->GetLength())) : std::u16string();
}

void TextFieldEditor::SetText(const std::u16string& value)
{
    content->set_text(managed::String::NewUTF16(value.data(), int32_t(value.size())).Get());
    ClampIndices();
}

int32_t TextFieldEditor::Length()
{
    managed::String* s = content->m_Text.Get();
    return s != nullptr ? s->GetLength() : 0;
}

void TextFieldEditor::ClampIndices()
{
    const int32_t length = Length();
    m_CaretIndex = std::clamp(m_CaretIndex, 0, length);
    m_AnchorIndex = std::clamp(m_AnchorIndex, 0, length);
}

void TextFieldEditor::set_caretIndex(int32_t value)
{
    const int32_t before = m_CaretIndex;
    m_CaretIndex = std::clamp(value, 0, Length());
    if (m_CaretIndex != before)
        revealCaret = true;
}

void TextFieldEditor::set_anchorIndex(int32_t value)
{
    m_AnchorIndex = std::clamp(value, 0, Length());
}

void TextFieldEditor::Collapse(int32_t index)
{
    set_caretIndex(index);
    set_anchorIndex(index);
}

void TextFieldEditor::set_position(const Rect& rect)
{
    if (m_Position.m_XMin == rect.m_XMin && m_Position.m_YMin == rect.m_YMin && m_Position.m_Width == rect.m_Width &&
        m_Position.m_Height == rect.m_Height)
        return;
    m_Position = rect;
    UpdateScroll();
}

void TextFieldEditor::SaveBackup()
{
    backupText = content->get_text();
    backupCursorIndex = m_CaretIndex;
    backupSelectIndex = m_AnchorIndex;
}

void TextFieldEditor::SelectAll()
{
    set_caretIndex(0);
    set_anchorIndex(Length());
}

void TextFieldEditor::SelectNone()
{
    set_anchorIndex(m_CaretIndex);
}

// ---- Focus

void TextFieldEditor::SyncFocus()
{
    if (focused && controlId != GUIUtility::get_keyboardControl())
        LoseFocus();
    if (!focused && controlId == GUIUtility::get_keyboardControl())
        GainFocus();
}

void TextFieldEditor::GainFocus()
{
    if (multiLine)
    {
        set_anchorIndex(0);
        set_caretIndex(0);
    }
    else
        SelectAll();
    focused = true;
}

void TextFieldEditor::LoseFocus()
{
    focused = false;
    scroll = Vector2{0, 0};
}

// ---- Editing primitives

bool TextFieldEditor::DeleteSelected()
{
    if (!HasSelection())
        return false;
    const int32_t lo = std::min(m_CaretIndex, m_AnchorIndex), hi = std::max(m_CaretIndex, m_AnchorIndex);
    std::u16string t = Text();
    t.erase(size_t(lo), size_t(hi - lo));
    const bool caretWasSmaller = m_CaretIndex < m_AnchorIndex;
    SetText(t);
    if (caretWasSmaller)
        set_anchorIndex(lo);
    else
        set_caretIndex(lo);
    return true;
}

void TextFieldEditor::ReplaceSelected(const std::u16string& replacement)
{
    DeleteSelected();
    std::u16string t = Text();
    const int32_t at = m_CaretIndex;
    t.insert(size_t(at), replacement);
    SetText(t);
    Collapse(at + int32_t(replacement.size()));
}

void TextFieldEditor::ReplaceSelected(managed::String* replacement)
{
    if (replacement == nullptr)
        managed::ThrowNullReference();
    ReplaceSelected(std::u16string(replacement->GetChars(), size_t(replacement->GetLength())));
}

void TextFieldEditor::Insert(char16_t character)
{
    ReplaceSelected(std::u16string(1, character));
}

void TextFieldEditor::Copy()
{
    if (!HasSelection() || protectedText)
        return;
    const int32_t lo = std::min(m_CaretIndex, m_AnchorIndex), hi = std::max(m_CaretIndex, m_AnchorIndex);
    const std::u16string part = Text().substr(size_t(lo), size_t(hi - lo));
    GUIUtility::set_systemCopyBuffer(managed::String::NewUTF16(part.data(), int32_t(part.size())).Get());
}

bool TextFieldEditor::Cut()
{
    if (protectedText)
        return false;
    Copy();
    return DeleteSelected();
}

std::u16string TextFieldEditor::FlattenLineBreaks(std::u16string text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char16_t c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
        {
            out.push_back(u' ');
            ++i;
        }
        else
            out.push_back(c == u'\n' || c == u'\r' ? u' ' : c);
    }
    return out;
}

managed::Ref<managed::String> TextFieldEditor::ReplaceNewlineWithSpace(managed::String* text)
{
    if (text == nullptr)
        managed::ThrowNullReference();
    const std::u16string flat = FlattenLineBreaks(std::u16string(text->GetChars(), size_t(text->GetLength())));
    return managed::String::NewUTF16(flat.data(), int32_t(flat.size()));
}

bool TextFieldEditor::Paste()
{
    managed::Ref<managed::String> buffer = GUIUtility::get_systemCopyBuffer();
    if (!buffer || buffer->GetLength() == 0)
        return false;
    std::u16string v(buffer->GetChars(), size_t(buffer->GetLength()));
    if (!multiLine)
        v = FlattenLineBreaks(std::move(v));
    // Outside text: characters the field's font cannot show are dropped.
    ReplaceSelected(DropMissingGlyphs(style.Get(), v, multiLine));
    return true;
}

std::u16string TextFieldEditor::DropMissingGlyphs(GUIStyle* fieldStyle, const std::u16string& text, bool keepLineFeeds)
{
    if (hasGlyph == nullptr || fieldStyle == nullptr)
        return text;
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text)
        if ((keepLineFeeds && c == u'\n') || c == u'\t' || hasGlyph(fieldStyle, c))
            out.push_back(c);
    return out;
}

// ---- Mouse placement

Vector2 TextFieldEditor::PixelOf(int32_t index)
{
    return UsedStyle().GetCursorPixelPosition(get_localRect(), content.Get(), index);
}

int32_t TextFieldEditor::IndexAt(Vector2 point)
{
    return UsedStyle().GetCursorStringIndex(get_localRect(), content.Get(), point);
}

void TextFieldEditor::PlaceCaret(Vector2 point)
{
    Event* e = Event::get_current();
    PlaceCaretInternal(point, e != nullptr && e->get_shift());
}

void TextFieldEditor::PlaceCaretInternal(Vector2 point, bool shift)
{
    const int32_t index = IndexAt(Vector2{point.x + scroll.x, point.y + scroll.y});
    set_anchorIndex(index);
    if (!shift)
        set_caretIndex(index);
    SyncFocus();
}

void TextFieldEditor::SetWholeUnitDrag(bool on)
{
    wholeUnitDrag = on;
    dragOrigin = m_CaretIndex;
}

void TextFieldEditor::SetDragUnit(int32_t mode)
{
    dragUnit = uint8_t(mode == 1 ? 1 : 0);
}

TextFieldEditor::CharClass TextFieldEditor::ClassOf(char16_t c)
{
    locale_t l = textfieldeditor_detail::EditorUnicodeLocale();
    // The C library's tables leave out the no-break spaces the standard counts as white space.
    const bool white = c == 0x85 || c == 0xA0 || c == 0x2007 || c == 0x202F ||
                       (l != locale_t(0) ? iswspace_l(wint_t(c), l) != 0 : (c == u' ' || (c >= 9 && c <= 13)));
    if (white)
        return kWhiteSpace;
    const bool letter = c == u'\'' || (l != locale_t(0) ? iswalnum_l(wint_t(c), l) != 0
                                                         : ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                                                            (c >= u'0' && c <= u'9')));
    return letter ? kLetterLike : kSymbol;
}

int32_t TextFieldEditor::ClassRunEnd(int32_t p, int32_t step)
{
    const std::u16string t = Text();
    const int32_t length = int32_t(t.size());
    if (p < 0 || p >= length)
        return p;
    const CharClass c = ClassOf(t[size_t(p)]);
    for (;;)
    {
        p += step;
        if (p < 0)
            return 0;
        if (p >= length)
            return length;
        if (ClassOf(t[size_t(p)]) != c)
            return step > 0 ? p : p + 1;
    }
}

int32_t TextFieldEditor::LastLineFeedAtOrBefore(const std::u16string& t, int32_t i)
{
    if (i < 0 || t.empty())
        return -1;
    const size_t at = t.rfind(u'\n', size_t(std::min<int32_t>(i, int32_t(t.size()) - 1)));
    return at == std::u16string::npos ? -1 : int32_t(at);
}
int32_t TextFieldEditor::FirstLineFeedFrom(const std::u16string& t, int32_t i)
{
    if (i >= int32_t(t.size()))
        return int32_t(t.size());
    const size_t at = t.find(u'\n', size_t(std::max(i, 0)));
    return at == std::u16string::npos ? int32_t(t.size()) : int32_t(at);
}

void TextFieldEditor::DragTo(Vector2 point)
{
    int32_t p = IndexAt(Vector2{point.x + scroll.x, point.y + scroll.y});
    if (!wholeUnitDrag)
    {
        set_caretIndex(p);
        return;
    }
    const int32_t anchor = dragOrigin;
    const std::u16string t = Text();
    const int32_t length = int32_t(t.size());
    if (dragUnit == 0)
    {
        if (p >= anchor)
        {
            if (p >= length)
                p = length - 1;
            set_caretIndex(ClassRunEnd(p, +1));
            set_anchorIndex(ClassRunEnd(anchor - 1, -1));
        }
        else
        {
            set_caretIndex(ClassRunEnd(p, -1));
            set_anchorIndex(ClassRunEnd(anchor, +1));
        }
        return;
    }
    if (p >= anchor)
    {
        set_caretIndex(p < length ? FirstLineFeedFrom(t, p) : length);
        set_anchorIndex(LastLineFeedAtOrBefore(t, std::max(anchor - 2, 0)) + 1);
    }
    else
    {
        set_caretIndex(p >= 1 ? LastLineFeedAtOrBefore(t, std::max(p - 2, 0)) + 1 : 0);
        set_anchorIndex(LastLineFeedAtOrBefore(t, anchor));
    }
}

void TextFieldEditor::SelectWordAtCaret()
{
    set_anchorIndex(m_CaretIndex);
    const int32_t length = Length();
    if (length == 0)
        return;
    if (m_CaretIndex >= length)
        set_caretIndex(length - 1);
    if (m_AnchorIndex >= length)
        set_anchorIndex(m_AnchorIndex - 1);
    const int32_t caret = m_CaretIndex, anchor = m_AnchorIndex;
    if (caret < anchor)
    {
        set_caretIndex(ClassRunEnd(caret, -1));
        set_anchorIndex(ClassRunEnd(anchor, +1));
    }
    else
    {
        set_caretIndex(ClassRunEnd(caret, +1));
        set_anchorIndex(ClassRunEnd(anchor, -1));
    }
    wordJustSelected = true;
}

void TextFieldEditor::SelectParagraphAtCaret()
{
    const std::u16string t = Text();
    const int32_t length = int32_t(t.size());
    if (m_CaretIndex < length)
        set_caretIndex(FirstLineFeedFrom(t, m_CaretIndex) + 1);
    if (m_AnchorIndex != 0)
        set_anchorIndex(LastLineFeedAtOrBefore(t, m_AnchorIndex - 1) + 1);
}

// ---- Scrolling and drawing

void TextFieldEditor::UpdateScrollAfterEvent(Event* e)
{
    if (e == nullptr)
        managed::ThrowNullReference();
    const int32_t type = e->get_type();
    if (type != 7 && type != 8)
        UpdateScroll();
}

void TextFieldEditor::UpdateScroll()
{
    const ::RectOffset& padding = textfieldeditor_detail::EditorPadding(&UsedStyle());
    const Rect r(m_Position.m_XMin + float(padding.left), m_Position.m_YMin + float(padding.top),
                 m_Position.m_Width - float(padding.left + padding.right),
                 m_Position.m_Height - float(padding.top + padding.bottom));
    const float left = float(padding.left), top = float(padding.top), bottom = float(padding.bottom);
    caretPixel = UsedStyle().GetCursorPixelPosition(Rect(0, 0, m_Position.m_Width, m_Position.m_Height), content.Get(),
                                               m_CaretIndex);
    const float contentWidth = UsedStyle().CalcSize(content.Get()).x;
    const float contentHeight = UsedStyle().CalcHeight(content.Get(), m_Position.m_Width);
    if (contentWidth < m_Position.m_Width)
        scroll.x = 0;
    else if (revealCaret)
    {
        if (caretPixel.x + 1 > scroll.x + r.m_Width)
            scroll.x = caretPixel.x - r.m_Width;
        if (caretPixel.x < scroll.x + left)
            scroll.x = caretPixel.x - left;
    }
    if (contentHeight < r.m_Height)
        scroll.y = 0;
    else if (revealCaret)
    {
        const float lineHeight = UsedStyle().get_lineHeight();
        if (caretPixel.y + lineHeight > scroll.y + r.m_Height + top)
            scroll.y = caretPixel.y - r.m_Height - top + lineHeight;
        if (caretPixel.y < scroll.y + top)
            scroll.y = caretPixel.y - top;
    }
    if (scroll.y > 0 && r.m_Height > contentHeight - scroll.y)
        scroll.y = contentHeight - r.m_Height - top - bottom;
    if (scroll.y < 0)
        scroll.y = 0;
    revealCaret = false;
}

void TextFieldEditor::DrawWithCaret(managed::String* displayText)
{
    managed::Ref<managed::String> remembered = content->get_text();
    const std::u16string shown =
        displayText != nullptr ? std::u16string(displayText->GetChars(), size_t(displayText->GetLength())) : u"";
    const std::u16string composition = GUICompositionString();
    int32_t caret = m_CaretIndex;
    if (!composition.empty())
    {
        const size_t head = std::min(size_t(m_CaretIndex), shown.size());
        const size_t tail = std::min(size_t(m_AnchorIndex), shown.size());
        const std::u16string spliced = shown.substr(0, head) + composition + shown.substr(tail);
        content->set_text(managed::String::NewUTF16(spliced.data(), int32_t(spliced.size())).Get());
        caret += int32_t(composition.size());
    }
    else
        content->set_text(managed::String::NewUTF16(shown.data(), int32_t(shown.size())).Get());
    caretPixel = UsedStyle().GetCursorPixelPosition(Rect(0, 0, m_Position.m_Width, m_Position.m_Height), content.Get(), caret);
    const Vector2 offset = UsedStyle().get_contentOffset();
    UsedStyle().set_contentOffset(Vector2{offset.x - scroll.x, offset.y - scroll.y});
    UsedStyle().set_clipOffset(scroll);
    const float lineHeight = UsedStyle().get_lineHeight();
    SetGUICompositionCursorPos(Vector2{caretPixel.x + m_Position.m_XMin - scroll.x,
                                       caretPixel.y + m_Position.m_YMin + lineHeight - scroll.y});
    if (!composition.empty())
        UsedStyle().DrawWithTextSelection(m_Position, content.Get(), controlId, m_CaretIndex,
                                     m_CaretIndex + int32_t(composition.size()), true);
    else
        UsedStyle().DrawWithTextSelection(m_Position, content.Get(), controlId, m_CaretIndex, m_AnchorIndex, false);
    if (altCursorIndex != -1)
        UsedStyle().DrawCursor(m_Position, content.Get(), controlId, altCursorIndex);
    UsedStyle().set_contentOffset(offset);
    UsedStyle().set_clipOffset(Vector2{0, 0});
    content->set_text(remembered.Get());
}

void RegisterTextFieldEditorClass(managed::Image& image)
{
    using managed::ClassBuilder;
    ClassBuilder<TextFieldEditor>(image, "QuarnEngine", "TextFieldEditor")
        .Field("keyboard", &TextFieldEditor::keyboard, managed::kFieldPublic)
        .Field("controlId", &TextFieldEditor::controlId, managed::kFieldPublic)
        .Field("style", &TextFieldEditor::style, managed::kFieldPublic)
        .Field("multiLine", &TextFieldEditor::multiLine, managed::kFieldPublic)
        .Field("protectedText", &TextFieldEditor::protectedText, managed::kFieldPublic)
        .Field("focused", &TextFieldEditor::focused, managed::kFieldPublic)
        .Field("scroll", &TextFieldEditor::scroll, managed::kFieldPublic)
        .Field("content", &TextFieldEditor::content, managed::kFieldPrivate)
        .Field("m_Position", &TextFieldEditor::m_Position, managed::kFieldPrivate)
        .Field("m_CaretIndex", &TextFieldEditor::m_CaretIndex, managed::kFieldPrivate)
        .Field("m_AnchorIndex", &TextFieldEditor::m_AnchorIndex, managed::kFieldPrivate)
        .Field("revealCaret", &TextFieldEditor::revealCaret, managed::kFieldPublic)
        .Field("caretPixel", &TextFieldEditor::caretPixel, managed::kFieldPublic)
        .Field("wholeUnitDrag", &TextFieldEditor::wholeUnitDrag, managed::kFieldPrivate)
        .Field("dragOrigin", &TextFieldEditor::dragOrigin, managed::kFieldPrivate)
        .Field("dragUnit", &TextFieldEditor::dragUnit, managed::kFieldPrivate)
        .Field("wordJustSelected", &TextFieldEditor::wordJustSelected, managed::kFieldPrivate)
        .Field("backupText", &TextFieldEditor::backupText, managed::kFieldPrivate)
        .Field("backupCursorIndex", &TextFieldEditor::backupCursorIndex, managed::kFieldPrivate)
        .Field("backupSelectIndex", &TextFieldEditor::backupSelectIndex, managed::kFieldPrivate)
        .Field("altCursorIndex", &TextFieldEditor::altCursorIndex, managed::kFieldPublic)
        .Method("get_text", &TextFieldEditor::get_text)
        .Method("set_text", &TextFieldEditor::set_text)
        .Method("get_caretIndex", &TextFieldEditor::get_caretIndex)
        .Method("set_caretIndex", &TextFieldEditor::set_caretIndex)
        .Method("get_anchorIndex", &TextFieldEditor::get_anchorIndex)
        .Method("set_anchorIndex", &TextFieldEditor::set_anchorIndex)
        .Method("get_position", &TextFieldEditor::get_position)
        .Method("set_position", &TextFieldEditor::set_position)
        .Method("HasSelection", &TextFieldEditor::HasSelection)
        .Method("SaveBackup", &TextFieldEditor::SaveBackup)
        .Method("SelectAll", &TextFieldEditor::SelectAll)
        .Method("SelectNone", &TextFieldEditor::SelectNone)
        .Method("SyncFocus", &TextFieldEditor::SyncFocus)
        .Method("DeleteSelected", &TextFieldEditor::DeleteSelected)
        .Method("Copy", &TextFieldEditor::Copy)
        .Method("Cut", &TextFieldEditor::Cut)
        .Method("Paste", &TextFieldEditor::Paste)
        .Method("PlaceCaret", &TextFieldEditor::PlaceCaret)
        .Method("DragTo", &TextFieldEditor::DragTo)
        .Method("SelectWordAtCaret", &TextFieldEditor::SelectWordAtCaret)
        .Method("SelectParagraphAtCaret", &TextFieldEditor::SelectParagraphAtCaret)
        .Method("UpdateScroll", &TextFieldEditor::UpdateScroll)
        .Method("UpdateScrollAfterEvent", &TextFieldEditor::UpdateScrollAfterEvent)
        .Method("DrawWithCaret", &TextFieldEditor::DrawWithCaret)
        .Method("HandleKey", &TextFieldEditor::HandleKey)
        .Method("ReplaceNewlineWithSpace", &TextFieldEditor::ReplaceNewlineWithSpace,
                managed::kMethodPublic | managed::kMethodStatic)
        .Constructor<>();
}
} // namespace QuarnEngine
