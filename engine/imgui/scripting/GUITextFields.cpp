// The immediate-mode text fields: the common core, password masking, and the two protocols (the
// desktop one handling mouse and keys through the field's editor, the on-screen keyboard one
// showing the keyboard's text, one field at a time).
#include <string>
#include "engine/imgui/GUIStyle.h"
#include "engine/imgui/scripting/TextFieldEditor.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/text/fonts/Font.h"

namespace QuarnEngine
{
namespace guitextfields_detail
{
void SetTextOf(GUIContent* content, const std::u16string& text)
{
    content->set_text(managed::String::NewUTF16(text.data(), int32_t(text.size())).Get());
}

void CutTo(GUIContent* content, int32_t maxLength)
{
    if (maxLength < 0)
        return;
    managed::String* s = content->m_Text.Get();
    if (s != nullptr && s->GetLength() > maxLength)
        content->set_text(managed::String::NewUTF16(s->GetChars(), maxLength).Get());
}

// Whether the field's font can show the character: the style's font, else the skin's, else the
// GUI's default font. With no font at all (nothing to ask) the character is taken.
bool FieldHasGlyph(GUIStyle* style, char16_t c)
{
    // The style's font is read from its native record: a font's managed wrapper is a Font only
    // where the text module's classes are registered.
    ::Object* native = nullptr;
    if (style->m_Ptr != nullptr)
    {
        const int32_t id = static_cast<const ::GUIStyle*>(style->m_Ptr)->font;
        native = id != 0 ? FindObjectInInstanceIDMap(id) : nullptr;
    }
    if (native == nullptr)
    {
        GUISkin* skin = GUISkin::get_current();
        managed::Ref<Font> font = skin != nullptr ? skin->get_font() : managed::Ref<Font>();
        native = font && ObjectIdentity::IsAlive(font.Get()) ? static_cast<::Object*>(font->m_CachedPtr)
                                                             : FindObjectInInstanceIDMap(GetDefaultGUIFont());
    }
    if (native != nullptr && native->IsDerivedFrom(&TypeStorage::Font))
        return static_cast<TextRendering::Font*>(native)->Impl().HasCharacter(uint32_t(c));
    return true;
}

TextFieldEditor* EditorOf(int32_t id)
{
    return static_cast<TextFieldEditor*>(GUIUtility::GetControlState(TextFieldEditor::StaticClass(), id));
}
} // namespace guitextfields_detail

managed::Ref<managed::String> GUI::MaskPassword(managed::String* text, char16_t maskChar)
{
    Event* e = Event::get_current();
    const int32_t type = e != nullptr ? e->get_type() : -1;
    if (type != 7 && type != 0)
        return managed::Ref<managed::String>(text);
    const int32_t length = text != nullptr ? text->GetLength() : 0;
    const std::u16string masked(size_t(length), maskChar);
    return managed::String::NewUTF16(masked.data(), length);
}

void GUI::TextFieldCore(const Rect& position, int32_t id, GUIContent* content, bool multiline, int32_t maxLength,
                        GUIStyle* style, managed::String* secureText, char16_t maskChar)
{
    namespace d = guitextfields_detail;
    GUIUtility::RequireGuiPass();
    if (content == nullptr || style == nullptr)
        managed::ThrowNullReference();
    d::CutTo(content, maxLength);
    TextFieldEditor::hasGlyph = &d::FieldHasGlyph;
    TextFieldEditor* editor = d::EditorOf(id);
    editor->set_text(content->m_Text.Get());
    editor->SaveBackup();
    editor->set_position(position);
    editor->style = managed::Ref<GUIStyle>(style);
    editor->multiLine = multiline;
    editor->controlId = id;
    editor->protectedText = secureText != nullptr;
    editor->SyncFocus();
    if (TouchScreenKeyboard::get_isSupported())
        TouchTextFieldEvent(position, id, content, multiline, maxLength, style, secureText, maskChar, editor);
    else
        DesktopTextFieldEvent(position, id, content, multiline, maxLength, style, editor,
                              secureText != nullptr ? maskChar : char16_t(0));
    editor->UpdateScrollAfterEvent(Event::get_current());
}

void GUI::DesktopTextFieldEvent(const Rect& position, int32_t id, GUIContent* content, bool multiline,
                                int32_t maxLength, GUIStyle* style, TextFieldEditor* editor, char16_t maskChar)
{
    namespace d = guitextfields_detail;
    Event* e = Event::get_current();
    if (e == nullptr)
        managed::ThrowNullReference();
    bool changed = false;
    switch (e->get_type())
    {
    case 0:
        if (position.Contains(e->get_mousePosition()))
        {
            GUIUtility::set_hotControl(id);
            GUIUtility::set_keyboardControl(id);
            editor->focused = true;
            editor->PlaceCaret(e->get_mousePosition());
            GUISkin* skin = GUI::GetSkin();
            GUISettings* settings = skin != nullptr ? skin->get_settings() : nullptr;
            const int32_t clicks = e->get_clickCount();
            if (clicks == 2 && settings != nullptr && settings->m_DoubleClickSelectsWord)
            {
                editor->SelectWordAtCaret();
                editor->SetDragUnit(0);
                editor->SetWholeUnitDrag(true);
            }
            if (clicks == 3 && settings != nullptr && settings->m_TripleClickSelectsLine)
            {
                editor->SelectParagraphAtCaret();
                editor->SetWholeUnitDrag(true);
                editor->SetDragUnit(1);
            }
            e->Use();
        }
        break;
    case 1:
        if (GUIUtility::get_hotControl() == id)
        {
            editor->SetWholeUnitDrag(false);
            GUIUtility::set_hotControl(0);
            e->Use();
        }
        break;
    case 3:
        if (GUIUtility::get_hotControl() == id)
        {
            if (e->get_shift())
                editor->PlaceCaret(e->get_mousePosition());
            else
                editor->DragTo(e->get_mousePosition());
            e->Use();
        }
        break;
    case 4:
    {
        if (GUIUtility::get_keyboardControl() != id)
            return;
        if (editor->HandleKey(e))
        {
            e->Use();
            changed = true;
            content->set_text(editor->get_text().Get());
            break;
        }
        const char16_t c = e->get_character();
        if (e->get_keyCode() == 9 || c == 9)
            return;
        if (c == 10 && !multiline && !e->get_alt())
            return;
        if (c == 10 || (c != 0 && d::FieldHasGlyph(style, c)))
        {
            editor->Insert(c);
            changed = true;
            e->Use();
        }
        else if (c == 0)
        {
            if (!GUICompositionString().empty())
            {
                editor->ReplaceSelected(std::u16string());
                changed = true;
            }
            e->Use();
        }
        break;
    }
    case 7:
        if (GUIUtility::get_keyboardControl() == id)
        {
            // A password field shows its mask while editing too; editing works on the real text.
            managed::Ref<managed::String> shown = content->get_text();
            if (maskChar != 0)
                shown = MaskPassword(shown.Get(), maskChar);
            editor->DrawWithCaret(shown.Get());
        }
        else if (maskChar != 0)
        {
            managed::Ref<managed::String> remembered = content->get_text();
            content->set_text(MaskPassword(remembered.Get(), maskChar).Get());
            style->Draw(position, content, id, false);
            content->set_text(remembered.Get());
        }
        else
            style->Draw(position, content, id, false);
        break;
    default:
        break;
    }
    if (GUIUtility::get_keyboardControl() == id)
        GUIUtility::set_textFieldInput(true);
    if (changed)
    {
        GUI::set_changed(true);
        content->set_text(editor->get_text().Get());
        d::CutTo(content, maxLength);
        e->Use();
    }
}

void GUI::TouchTextFieldEvent(const Rect& position, int32_t id, GUIContent* content, bool multiline,
                              int32_t maxLength, GUIStyle* style, managed::String* secureText, char16_t maskChar,
                              TextFieldEditor* editor)
{
    namespace d = guitextfields_detail;
    Event* e = Event::get_current();
    if (e == nullptr)
        managed::ThrowNullReference();
    const int32_t type = e->get_type();
    if (type == 7)
    {
        if (editor->keyboard)
        {
            // Outside text: glyph-less characters dropped, then cut to the maximum length.
            managed::String* typed = editor->keyboard->get_text();
            const std::u16string text = TextFieldEditor::DropMissingGlyphs(
                style, typed != nullptr ? std::u16string(typed->GetChars(), size_t(typed->GetLength())) : u"", multiline);
            d::SetTextOf(content, text);
            d::CutTo(content, maxLength);
            if (editor->keyboard->get_done())
            {
                editor->keyboard = managed::Ref<TouchScreenKeyboard>();
                GUI::set_changed(true);
            }
        }
        managed::Ref<managed::String> remembered = content->get_text();
        if (secureText != nullptr)
            content->set_text(MaskPassword(remembered.Get(), maskChar).Get());
        style->Draw(position, content, id, false);
        content->set_text(remembered.Get());
        return;
    }
    if (type != 0 || !position.Contains(e->get_mousePosition()))
        return;
    GUIUtility::set_hotControl(id);
    if (hotTextField != -1 && hotTextField != id)
        d::EditorOf(hotTextField)->keyboard = managed::Ref<TouchScreenKeyboard>();
    hotTextField = id;
    if (GUIUtility::get_keyboardControl() != id)
        GUIUtility::set_keyboardControl(id);
    managed::Ref<managed::String> empty = managed::String::NewUTF8("");
    editor->keyboard = TouchScreenKeyboard::Open(secureText != nullptr ? secureText : content->m_Text.Get(), 0, true,
                                                 multiline, secureText != nullptr, false, empty.Get());
    e->Use();
}
} // namespace QuarnEngine
