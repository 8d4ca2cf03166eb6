// The text field editor's keyboard side: the word, paragraph and visual-line movement rules, the
// numbered operations and the process-wide key map.
#include <algorithm>
#include <utility>
#include <vector>
#include "engine/imgui/scripting/TextFieldEditor.h"
#include "engine/player/services/ApplicationMessages.h"

namespace QuarnEngine
{
namespace textfieldeditorops_detail
{
struct KeyBinding
{
    managed::Ref<Event> key;
    int32_t op;
};
// Lives for the process: never freed, so no managed object is released after the runtime ends.
std::vector<KeyBinding>*& KeyMap()
{
    static std::vector<KeyBinding>* map = nullptr;
    return map;
}

struct Binding
{
    const char* key;
    EditOperation op;
};
const Binding kCommonBindings[] = {
    {"left", EditOperation::MoveLeft},      {"right", EditOperation::MoveRight},
    {"up", EditOperation::MoveUp},          {"down", EditOperation::MoveDown},
    {"#left", EditOperation::SelectLeft},   {"#right", EditOperation::SelectRight},
    {"#up", EditOperation::SelectUp},       {"#down", EditOperation::SelectDown},
    {"delete", EditOperation::Delete},      {"backspace", EditOperation::Backspace},
    {"#backspace", EditOperation::Backspace},
};
// This platform's family.
const Binding kDesktopBindings[] = {
    {"home", EditOperation::MoveToVisualLineStart},
    {"end", EditOperation::MoveToVisualLineEnd},
    {"^left", EditOperation::MoveWordLeft},
    {"^right", EditOperation::MoveWordRight},
    {"^up", EditOperation::MoveParagraphUp},
    {"%up", EditOperation::MoveParagraphUp},
    {"^down", EditOperation::MoveParagraphDown},
    {"%down", EditOperation::MoveParagraphDown},
    {"%left", EditOperation::MoveToPreviousWordEnd},
    {"%right", EditOperation::MoveToNextWordStart},
    {"#home", EditOperation::SelectToVisualLineStart},
    {"#end", EditOperation::SelectToVisualLineEnd},
    {"#^left", EditOperation::SelectToPreviousWordEnd},
    {"#^right", EditOperation::SelectToNextWordStart},
    {"#^up", EditOperation::SelectParagraphUp},
    {"#^down", EditOperation::SelectParagraphDown},
    {"^backspace", EditOperation::DeletePreviousWord},
    {"^delete", EditOperation::DeleteNextWord},
    {"%backspace", EditOperation::DeleteToLineStart},
    {"^x", EditOperation::Cut},
    {"#delete", EditOperation::Cut},
    {"^c", EditOperation::Copy},
    {"^insert", EditOperation::Copy},
    {"^v", EditOperation::Paste},
    {"#insert", EditOperation::Paste},
    {"^a", EditOperation::SelectAll},
};
// The macOS family.
const Binding kMacBindings[] = {
    {"^b", EditOperation::MoveLeft},
    {"^f", EditOperation::MoveRight},
    {"^a", EditOperation::MoveToLineStart},
    {"^e", EditOperation::MoveToLineEnd},
    {"%up", EditOperation::MoveToTextStart},
    {"%down", EditOperation::MoveToTextEnd},
    {"%left", EditOperation::MoveToVisualLineStart},
    {"^left", EditOperation::MoveToVisualLineStart},
    {"%right", EditOperation::MoveToVisualLineEnd},
    {"^right", EditOperation::MoveToVisualLineEnd},
    {"&left", EditOperation::MoveWordLeft},
    {"&right", EditOperation::MoveWordRight},
    {"&up", EditOperation::MoveParagraphUp},
    {"&down", EditOperation::MoveParagraphDown},
    {"#home", EditOperation::SelectToTextStart},
    {"#%up", EditOperation::SelectToTextStart},
    {"#end", EditOperation::SelectToTextEnd},
    {"#%down", EditOperation::SelectToTextEnd},
    {"#^left", EditOperation::ExtendToVisualLineStart},
    {"#%left", EditOperation::ExtendToVisualLineStart},
    {"#^right", EditOperation::ExtendToVisualLineEnd},
    {"#%right", EditOperation::ExtendToVisualLineEnd},
    {"#&left", EditOperation::SelectWordLeft},
    {"#&right", EditOperation::SelectWordRight},
    {"#^up", EditOperation::SelectParagraphUp},
    {"#&up", EditOperation::SelectParagraphUp},
    {"#^down", EditOperation::SelectParagraphDown},
    {"#&down", EditOperation::SelectParagraphDown},
    {"^d", EditOperation::Delete},
    {"^h", EditOperation::Backspace},
    {"&backspace", EditOperation::DeletePreviousWord},
    {"&delete", EditOperation::DeleteNextWord},
    {"%backspace", EditOperation::DeleteToLineStart},
    {"%x", EditOperation::Cut},
    {"%c", EditOperation::Copy},
    {"%v", EditOperation::Paste},
    {"%a", EditOperation::SelectAll},
};

void Bind(managed::Ref<Event> key, int32_t op)
{
    std::vector<KeyBinding>& map = *KeyMap();
    for (KeyBinding& b : map)
        if (b.key->Equals(key.Get()))
        {
            b.op = op;
            return;
        }
    map.push_back(KeyBinding{std::move(key), op});
}

void EnsureKeyMap()
{
    if (KeyMap() == nullptr)
        TextFieldEditor::BuildKeyMap(TextFieldEditor::osFamilySource != nullptr ? TextFieldEditor::osFamilySource()
                                                                                 : GetOperatingSystemFamily());
}
} // namespace textfieldeditorops_detail

// ---- The key map

void TextFieldEditor::BuildKeyMap(int32_t osFamily)
{
    namespace d = textfieldeditorops_detail;
    if (d::KeyMap() == nullptr)
        d::KeyMap() = new std::vector<d::KeyBinding>();
    d::KeyMap()->clear();
    for (const d::Binding& b : d::kCommonBindings)
        MapKey(b.key, b.op);
    if (osFamily == 1)
        for (const d::Binding& b : d::kMacBindings)
            MapKey(b.key, b.op);
    else
        for (const d::Binding& b : d::kDesktopBindings)
            MapKey(b.key, b.op);
}

void TextFieldEditor::ResetKeyMap()
{
    namespace d = textfieldeditorops_detail;
    if (d::KeyMap() != nullptr)
        d::KeyMap()->clear();
    delete d::KeyMap();
    d::KeyMap() = nullptr;
}

void TextFieldEditor::MapKey(managed::String* key, EditOperation op)
{
    namespace d = textfieldeditorops_detail;
    if (d::KeyMap() == nullptr)
        d::KeyMap() = new std::vector<d::KeyBinding>();
    // An unknown key name is logged by the key description parser.
    d::Bind(Event::KeyboardEvent(key), int32_t(op));
}

void TextFieldEditor::MapKey(const char* key, EditOperation op)
{
    MapKey(managed::String::NewUTF8(key).Get(), op);
}

int32_t TextFieldEditor::BoundOperation(Event* e)
{
    namespace d = textfieldeditorops_detail;
    d::EnsureKeyMap();
    for (const d::KeyBinding& b : *d::KeyMap())
        if (b.key->Equals(e))
            return b.op;
    return -1;
}

int32_t TextFieldEditor::KeyMapCount()
{
    namespace d = textfieldeditorops_detail;
    d::EnsureKeyMap();
    return int32_t(d::KeyMap()->size());
}

bool TextFieldEditor::HandleKey(Event* e)
{
    if (e == nullptr)
        managed::ThrowNullReference();
    textfieldeditorops_detail::EnsureKeyMap();
    const int32_t modifiers = e->get_modifiers();
    e->set_modifiers(modifiers & ~0x20);
    const int32_t op = BoundOperation(e);
    if (op >= 0)
    {
        Perform(EditOperation(op));
        e->set_modifiers(modifiers);
        return true;
    }
    e->set_modifiers(modifiers);
    return false;
}

bool TextFieldEditor::Perform(EditOperation op)
{
    revealCaret = true;
    switch (op)
    {
    case EditOperation::MoveLeft: MoveLeft(); break;
    case EditOperation::MoveRight: MoveRight(); break;
    case EditOperation::MoveUp: MoveUp(); break;
    case EditOperation::MoveDown: MoveDown(); break;
    case EditOperation::MoveToLineStart: MoveToLineStart(); break;
    case EditOperation::MoveToLineEnd: MoveToLineEnd(); break;
    case EditOperation::MoveToTextStart: MoveToTextStart(); break;
    case EditOperation::MoveToTextEnd: MoveToTextEnd(); break;
    case EditOperation::MoveToVisualLineStart: MoveToVisualLineStart(); break;
    case EditOperation::MoveToVisualLineEnd: MoveToVisualLineEnd(); break;
    case EditOperation::MoveWordLeft: MoveWordLeft(); break;
    case EditOperation::MoveWordRight: MoveWordRight(); break;
    case EditOperation::MoveParagraphDown: MoveParagraphDown(); break;
    case EditOperation::MoveParagraphUp: MoveParagraphUp(); break;
    case EditOperation::MoveToNextWordStart: MoveToNextWordStart(); break;
    case EditOperation::MoveToPreviousWordEnd: MoveToPreviousWordEnd(); break;
    case EditOperation::SelectLeft: SelectLeft(); break;
    case EditOperation::SelectRight: SelectRight(); break;
    case EditOperation::SelectUp: SelectUp(); break;
    case EditOperation::SelectDown: SelectDown(); break;
    case EditOperation::SelectToTextStart: SelectToTextStart(); break;
    case EditOperation::SelectToTextEnd: SelectToTextEnd(); break;
    case EditOperation::ExtendToVisualLineStart: ExtendToVisualLineStart(); break;
    case EditOperation::ExtendToVisualLineEnd: ExtendToVisualLineEnd(); break;
    case EditOperation::SelectToVisualLineStart: SelectToVisualLineStart(); break;
    case EditOperation::SelectToVisualLineEnd: SelectToVisualLineEnd(); break;
    case EditOperation::SelectWordLeft: SelectWordLeft(); break;
    case EditOperation::SelectWordRight: SelectWordRight(); break;
    case EditOperation::SelectToPreviousWordEnd: SelectToPreviousWordEnd(); break;
    case EditOperation::SelectToNextWordStart: SelectToNextWordStart(); break;
    case EditOperation::SelectParagraphUp: SelectParagraphUp(); break;
    case EditOperation::SelectParagraphDown: SelectParagraphDown(); break;
    case EditOperation::Delete: return Delete();
    case EditOperation::Backspace: return Backspace();
    case EditOperation::DeletePreviousWord: return DeletePreviousWord();
    case EditOperation::DeleteNextWord: return DeleteNextWord();
    case EditOperation::DeleteToLineStart: return DeleteToLineStart();
    case EditOperation::Cut: return Cut();
    case EditOperation::Copy: Copy(); break;
    case EditOperation::Paste: return Paste();
    case EditOperation::SelectAll: SelectAll(); break;
    case EditOperation::SelectNone: SelectNone(); break;
    default: break;
    }
    return false;
}

// ---- Movement rules

int32_t TextFieldEditor::LineStartOf(int32_t p)
{
    return LastLineFeedAtOrBefore(Text(), p - 1) + 1;
}

int32_t TextFieldEditor::LineEndFrom(int32_t p)
{
    return FirstLineFeedFrom(Text(), p);
}

int32_t TextFieldEditor::NextWordEnd(int32_t p)
{
    const std::u16string t = Text();
    const int32_t length = int32_t(t.size());
    p = std::max(p, 0);
    while (p < length && ClassOf(t[size_t(p)]) != kLetterLike)
        ++p;
    while (p < length && ClassOf(t[size_t(p)]) == kLetterLike)
        ++p;
    return std::min(p, length);
}

int32_t TextFieldEditor::PreviousWordStart(int32_t p)
{
    const std::u16string t = Text();
    int32_t q = std::min(p, int32_t(t.size())) - 1;
    while (q > 0 && ClassOf(t[size_t(q)]) != kLetterLike)
        --q;
    if (q < 0)
        return 0;
    while (q >= 0 && ClassOf(t[size_t(q)]) == kLetterLike)
        --q;
    return q + 1;
}

int32_t TextFieldEditor::PreviousWordEnd(int32_t p)
{
    const std::u16string t = Text();
    p = std::min(p, int32_t(t.size()));
    if (p <= 0)
        return 0;
    int32_t q = p - 1;
    while (q > 0 && t[size_t(q)] == u' ')
        --q;
    const CharClass c = ClassOf(t[size_t(q)]);
    if (c != kWhiteSpace)
        while (q > 0 && ClassOf(t[size_t(q - 1)]) == c)
            --q;
    return q;
}

int32_t TextFieldEditor::NextWordStart(int32_t p)
{
    const std::u16string t = Text();
    const int32_t length = int32_t(t.size());
    p = std::clamp(p, 0, length);
    if (p == length)
        return length;
    const char16_t c = t[size_t(p)];
    const CharClass cls = ClassOf(c);
    if (cls != kWhiteSpace)
    {
        ++p;
        while (p < length && ClassOf(t[size_t(p)]) == cls)
            ++p;
    }
    else if (c == u'\t' || c == u'\n')
        return p + 1;
    if (p == length)
        return length;
    if (t[size_t(p)] == u' ')
        while (p < length && ClassOf(t[size_t(p)]) == kWhiteSpace)
            ++p;
    return p;
}

int32_t TextFieldEditor::VisualLineStart(int32_t p)
{
    const Vector2 at = PixelOf(p);
    return IndexAt(Vector2{0, at.y});
}

int32_t TextFieldEditor::VisualLineEnd(int32_t p)
{
    const Vector2 at = PixelOf(p);
    return IndexAt(Vector2{at.x + 5000, at.y});
}

int32_t TextFieldEditor::VerticalMove(float dy)
{
    caretPixel = PixelOf(m_CaretIndex);
    caretPixel.y += dy;
    return IndexAt(caretPixel);
}

// ---- The operations

void TextFieldEditor::MoveLeft()
{
    if (!HasSelection())
    {
        set_caretIndex(m_CaretIndex - 1);
        set_anchorIndex(m_CaretIndex);
    }
    else
        Collapse(std::min(m_CaretIndex, m_AnchorIndex));
}

void TextFieldEditor::MoveRight()
{
    if (!HasSelection())
    {
        set_caretIndex(m_CaretIndex + 1);
        SyncFocus();
        set_anchorIndex(m_CaretIndex);
    }
    else
        Collapse(std::max(m_CaretIndex, m_AnchorIndex));
}

void TextFieldEditor::MoveUp()
{
    Collapse(std::max(m_CaretIndex, m_AnchorIndex));
    Collapse(VerticalMove(-1));
}

void TextFieldEditor::MoveDown()
{
    Collapse(std::min(m_CaretIndex, m_AnchorIndex));
    Collapse(VerticalMove(style->get_lineHeight() + 5));
}

void TextFieldEditor::MoveToLineStart()
{
    Collapse(LineStartOf(std::min(m_CaretIndex, m_AnchorIndex)));
}

void TextFieldEditor::MoveToLineEnd()
{
    Collapse(LineEndFrom(std::max(m_CaretIndex, m_AnchorIndex)));
}

void TextFieldEditor::MoveToTextStart()
{
    Collapse(0);
}

void TextFieldEditor::MoveToTextEnd()
{
    Collapse(Length());
}

void TextFieldEditor::MoveToVisualLineStart()
{
    Collapse(VisualLineStart(std::min(m_CaretIndex, m_AnchorIndex)));
}

void TextFieldEditor::MoveToVisualLineEnd()
{
    Collapse(VisualLineEnd(std::max(m_CaretIndex, m_AnchorIndex)));
}

void TextFieldEditor::MoveWordLeft()
{
    set_caretIndex(std::min(m_CaretIndex, m_AnchorIndex));
    set_caretIndex(PreviousWordStart(m_CaretIndex));
    set_anchorIndex(m_CaretIndex);
}

void TextFieldEditor::MoveWordRight()
{
    set_caretIndex(std::max(m_CaretIndex, m_AnchorIndex));
    Collapse(NextWordEnd(m_CaretIndex));
}

void TextFieldEditor::MoveParagraphDown()
{
    set_caretIndex(std::max(m_CaretIndex, m_AnchorIndex));
    if (m_CaretIndex < Length())
        Collapse(LineEndFrom(m_CaretIndex + 1));
}

void TextFieldEditor::MoveParagraphUp()
{
    set_caretIndex(std::min(m_CaretIndex, m_AnchorIndex));
    if (m_CaretIndex > 1)
        Collapse(LastLineFeedAtOrBefore(Text(), m_CaretIndex - 2) + 1);
    else
        Collapse(0);
}

void TextFieldEditor::MoveToNextWordStart()
{
    if (HasSelection())
        MoveRight();
    else
        Collapse(NextWordStart(m_CaretIndex));
}

void TextFieldEditor::MoveToPreviousWordEnd()
{
    if (HasSelection())
        MoveLeft();
    else
        Collapse(PreviousWordEnd(m_CaretIndex));
}

void TextFieldEditor::SelectLeft()
{
    if (wordJustSelected && m_CaretIndex > m_AnchorIndex)
    {
        const int32_t caret = m_CaretIndex;
        set_caretIndex(m_AnchorIndex);
        set_anchorIndex(caret);
    }
    wordJustSelected = false;
    set_caretIndex(m_CaretIndex - 1);
}

void TextFieldEditor::SelectRight()
{
    if (wordJustSelected && m_CaretIndex < m_AnchorIndex)
    {
        const int32_t caret = m_CaretIndex;
        set_caretIndex(m_AnchorIndex);
        set_anchorIndex(caret);
    }
    wordJustSelected = false;
    set_caretIndex(m_CaretIndex + 1);
}

void TextFieldEditor::SelectUp()
{
    set_caretIndex(VerticalMove(-1));
}

void TextFieldEditor::SelectDown()
{
    set_caretIndex(VerticalMove(style->get_lineHeight() + 5));
}

void TextFieldEditor::SelectToTextStart()
{
    set_caretIndex(0);
}

void TextFieldEditor::SelectToTextEnd()
{
    set_caretIndex(Length());
}

void TextFieldEditor::ExtendToVisualLineStart()
{
    if (m_CaretIndex < m_AnchorIndex)
        set_caretIndex(VisualLineStart(m_CaretIndex));
    else
    {
        const int32_t old = m_CaretIndex;
        set_caretIndex(VisualLineStart(m_AnchorIndex));
        set_anchorIndex(old);
    }
}

void TextFieldEditor::ExtendToVisualLineEnd()
{
    if (m_CaretIndex > m_AnchorIndex)
        set_caretIndex(VisualLineEnd(m_CaretIndex));
    else
    {
        const int32_t old = m_CaretIndex;
        set_caretIndex(VisualLineEnd(m_AnchorIndex));
        set_anchorIndex(old);
    }
}

void TextFieldEditor::SelectToVisualLineStart()
{
    set_caretIndex(VisualLineStart(m_CaretIndex));
}

void TextFieldEditor::SelectToVisualLineEnd()
{
    set_caretIndex(VisualLineEnd(m_CaretIndex));
}

void TextFieldEditor::SelectWordLeft()
{
    const int32_t saved = m_AnchorIndex;
    const bool anchorBefore = m_AnchorIndex < m_CaretIndex;
    set_anchorIndex(m_CaretIndex);
    MoveWordLeft();
    set_anchorIndex(saved);
    if (anchorBefore)
        set_caretIndex(std::max(m_CaretIndex, m_AnchorIndex));
}

void TextFieldEditor::SelectWordRight()
{
    const int32_t saved = m_AnchorIndex;
    const bool caretBefore = m_CaretIndex < m_AnchorIndex;
    set_anchorIndex(m_CaretIndex);
    MoveWordRight();
    set_anchorIndex(saved);
    if (caretBefore)
        set_caretIndex(std::min(m_CaretIndex, m_AnchorIndex));
}

void TextFieldEditor::SelectToPreviousWordEnd()
{
    set_caretIndex(PreviousWordEnd(m_CaretIndex));
}

void TextFieldEditor::SelectToNextWordStart()
{
    set_caretIndex(NextWordStart(m_CaretIndex));
}

void TextFieldEditor::SelectParagraphUp()
{
    const bool wasAfter = m_CaretIndex > m_AnchorIndex;
    if (m_CaretIndex > 1)
    {
        set_caretIndex(LastLineFeedAtOrBefore(Text(), m_CaretIndex - 2) + 1);
        if (wasAfter && m_CaretIndex < m_AnchorIndex)
            set_caretIndex(m_AnchorIndex);
    }
    else
        Collapse(0);
}

void TextFieldEditor::SelectParagraphDown()
{
    const bool wasBefore = m_CaretIndex < m_AnchorIndex;
    if (m_CaretIndex < Length())
    {
        set_caretIndex(LineEndFrom(m_CaretIndex + 1));
        if (wasBefore && m_CaretIndex > m_AnchorIndex)
            set_caretIndex(m_AnchorIndex);
    }
}

bool TextFieldEditor::Delete()
{
    if (DeleteSelected())
        return true;
    std::u16string t = Text();
    if (m_CaretIndex >= int32_t(t.size()))
        return false;
    t.erase(size_t(m_CaretIndex), 1);
    SetText(t);
    return true;
}

bool TextFieldEditor::Backspace()
{
    if (DeleteSelected())
        return true;
    if (m_CaretIndex <= 0)
        return false;
    std::u16string t = Text();
    const int32_t at = m_CaretIndex - 1;
    t.erase(size_t(at), 1);
    SetText(t);
    Collapse(at);
    return true;
}

bool TextFieldEditor::DeletePreviousWord()
{
    if (DeleteSelected())
        return true;
    const int32_t p = PreviousWordEnd(m_CaretIndex);
    if (p == m_CaretIndex)
        return false;
    std::u16string t = Text();
    t.erase(size_t(p), size_t(m_CaretIndex - p));
    SetText(t);
    Collapse(p);
    return true;
}

bool TextFieldEditor::DeleteNextWord()
{
    if (DeleteSelected())
        return true;
    const int32_t p = NextWordStart(m_CaretIndex);
    if (m_CaretIndex >= Length())
        return false;
    std::u16string t = Text();
    t.erase(size_t(m_CaretIndex), size_t(p - m_CaretIndex));
    SetText(t);
    return true;
}

bool TextFieldEditor::DeleteToLineStart()
{
    if (DeleteSelected())
        return true;
    const int32_t q = LineStartOf(m_CaretIndex);
    if (q == m_CaretIndex)
        return false;
    std::u16string t = Text();
    t.erase(size_t(q), size_t(m_CaretIndex - q));
    SetText(t);
    Collapse(q);
    return true;
}
} // namespace QuarnEngine
