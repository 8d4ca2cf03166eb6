// The input field's editing model: settings and presets, the value with its caret and selection,
// character rules, the editing operations behind each key, the clipboard and the two events.
#include "engine/ui/input/InputField.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wctype.h>
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/ui/core/Graphic.h"
#include "engine/ui/core/UICollections.h"
#include "engine/ui/core/UILog.h"
#include "engine/ui/text/UIText.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace inputfieldediting_detail
{
typedef managed::Object MObj;

std::u16string TextOf(const managed::String* s)
{
    return s != nullptr ? std::u16string(managed::ViewOf(s)) : std::u16string();
}

void RemoveAll(std::u16string& text, const std::u16string& what)
{
    if (what.empty())
        return;
    size_t at = 0;
    while ((at = text.find(what, at)) != std::u16string::npos)
        text.erase(at, what.size());
}

// Unicode letter classes and case mapping through the C library's UTF-8 character tables.
locale_t UnicodeLocale()
{
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return locale;
}
bool IsLetter(char16_t c)
{
    if (locale_t l = UnicodeLocale())
        return iswalpha_l(wint_t(c), l) != 0;
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsUpper(char16_t c)
{
    if (locale_t l = UnicodeLocale())
        return iswupper_l(wint_t(c), l) != 0;
    return c >= u'A' && c <= u'Z';
}
bool IsLower(char16_t c)
{
    if (locale_t l = UnicodeLocale())
        return iswlower_l(wint_t(c), l) != 0;
    return c >= u'a' && c <= u'z';
}
char16_t ToUpper(char16_t c)
{
    if (locale_t l = UnicodeLocale())
    {
        const wint_t u = towupper_l(wint_t(c), l);
        return u <= 0xFFFF ? char16_t(u) : c;
    }
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}
char16_t ToLower(char16_t c)
{
    if (locale_t l = UnicodeLocale())
    {
        const wint_t u = towlower_l(wint_t(c), l);
        return u <= 0xFFFF ? char16_t(u) : c;
    }
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}
bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool HasCharacter(QuarnEngine::Font* font, char16_t c)
{
    static managed::InternalCall<bool (*)(MObj*, char16_t)> call("QuarnEngine.Font::HasCharacter");
    return call(font, c);
}

bool IsEnabled(MObj* behaviour)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Behaviour::get_enabled");
    return call(behaviour);
}

managed::Ref<managed::String> Make(const std::u16string& text)
{
    return managed::String::NewUTF16(text.data(), int32_t(text.size()));
}

void AddMarker(const char* name, managed::Object* context)
{
    typedef void (*Fn)(managed::String*, MObj*);
    auto fn = reinterpret_cast<Fn>(const_cast<void*>(managed::FindInternalCall("QuarnEngine.UISystemProfilerApi::AddMarker")));
    if (fn == nullptr)
        return;
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    fn(text.Get(), context);
}

// The clean-up texts SetValue removes: the null character always; line feeds and tabs in the
// one-line mode.
const char16_t kCleanAlways[] = u"\u0000";
const char16_t kCleanOneLineFirst[] = u"\n";
const char16_t kCleanOneLineSecond[] = u"\t";
} // namespace inputfieldediting_detail

namespace UICore
{
const char16_t InputField::s_WordSeparators[6] = {u' ', u'.', u',', u'\t', u'\r', u'\n'};
const char* const InputField::kCaretSuffix = " Input Caret";
const char* const InputField::kSelectAllCommand = "SelectAll";
const char* const InputField::kKeyboardKindWarning =
    "Keyboard kind 8 (decimal pad) is not available on every platform; the field keeps it but may show another keyboard.";
const char* const InputField::kEmailPunctuation = "!#$%&'*+-/=?^_`{|}~";

// ---- the services of the immediate-mode GUI ----
InputFieldServices& GetInputFieldServices()
{
    static InputFieldServices services;
    return services;
}

bool InputFieldService::PopEvent(InputKeyEvent& out)
{
    return GetInputFieldServices().popEvent != nullptr && GetInputFieldServices().popEvent(out);
}

std::u16string InputFieldService::GetClipboard()
{
    return GetInputFieldServices().getClipboard != nullptr ? GetInputFieldServices().getClipboard() : std::u16string();
}

void InputFieldService::SetClipboard(const std::u16string& text)
{
    if (GetInputFieldServices().setClipboard != nullptr)
        GetInputFieldServices().setClipboard(text);
}

int32_t InputFieldService::PlatformCode()
{
    return GetInputFieldServices().platformCode != nullptr ? GetInputFieldServices().platformCode() : 8;
}

int32_t InputFieldService::OperatingSystemFamily()
{
    return GetInputFieldServices().operatingSystemFamily != nullptr ? GetInputFieldServices().operatingSystemFamily() : 0;
}

// ---- TextValueEvent ----
TextValueEvent::TextValueEvent()
{
    StoreEventTypeName();
}

void TextValueEvent::AddListener(const managed::Ref<managed::Delegate>& action)
{
    AddCall(managed::New<QuarnEngine::ActionCallOfT>(action, managed::Corlib().string));
}

managed::Method* TextValueEvent::FindEventMethod(managed::String* name, managed::Object* target)
{
    managed::Class* parameter = managed::Corlib().string;
    return FindValidMethod(target, name, &parameter, 1);
}

managed::Ref<QuarnEngine::EventCall> TextValueEvent::MakeEventCall(const managed::Ref<QuarnEngine::Object>& target,
                                                                   managed::Method* method)
{
    return managed::New<QuarnEngine::ActionCallOfT>(managed::Ref<managed::Object>(target.Get()), method,
                                                    managed::Corlib().string);
}

void TextValueEvent::Invoke(managed::String* value)
{
    QuarnEngine::EventCallList::CallList* calls = PrepareInvoke();
    if (!m_InvokeArray)
        m_InvokeArray = managed::Array::New(managed::Corlib().object, 1);
    for (int32_t i = 0; i < calls->Count(); ++i)
    {
        m_InvokeArray->SetRef(0, value);
        calls->Get(i)->Invoke(m_InvokeArray.Get());
    }
}

// ---- construction and settings ----
InputField::InputField()
{
    m_OnEditEnded = managed::New<EditEndedEvent>();
    m_OnTextChanged = managed::New<TextChangedEvent>();
    m_TextValue = managed::String::NewUTF8("");
    m_TextAtFocus = managed::String::NewUTF8("");
    ApplyLineWrap();
}

InputField::~InputField() = default;

std::u16string InputField::GetValueText() const
{
    return inputfieldediting_detail::TextOf(m_TextValue.Get());
}

void InputField::StoreValue(const std::u16string& value)
{
    m_TextValue = inputfieldediting_detail::Make(value);
}

void InputField::SetValueText(const std::u16string& value)
{
    managed::Ref<managed::String> s = inputfieldediting_detail::Make(value);
    SetValue(s.Get());
}

std::string InputField::GetValueUtf8() const
{
    return m_TextValue ? managed::Utf8Of(managed::ViewOf(m_TextValue.Get())) : std::string();
}

void InputField::SetValueUtf8(const char* value)
{
    managed::Ref<managed::String> s = managed::String::NewUTF8(value != nullptr ? value : "");
    SetValue(s.Get());
}

void InputField::SetValue(managed::String* value)
{
    namespace d = inputfieldediting_detail;
    std::u16string v = d::TextOf(value);
    if (value != nullptr && m_TextValue && v == d::TextOf(m_TextValue.Get()))
        return;
    d::RemoveAll(v, std::u16string(1, d::kCleanAlways[0]));
    if (m_LineMode == kLineOne)
    {
        d::RemoveAll(v, d::kCleanOneLineFirst);
        d::RemoveAll(v, d::kCleanOneLineSecond);
    }
    if (m_OnCharacterCheck || m_CharacterRule != kRuleAnyCharacter)
    {
        std::u16string stored;
        StoreValue(stored);
        m_AnchorIndex = m_FocusIndex = int32_t(v.size());
        const size_t n = m_MaxLength > 0 ? std::min(size_t(m_MaxLength), v.size()) : v.size();
        for (size_t i = 0; i < n; ++i)
        {
            bool applies = false;
            const char16_t c = RunCharacterCheck(stored, int32_t(stored.size()), v[i], applies);
            if (c != 0)
                stored.push_back(c);
        }
        StoreValue(stored);
    }
    else
    {
        if (m_MaxLength > 0 && v.size() > size_t(m_MaxLength))
            v.resize(size_t(m_MaxLength));
        StoreValue(v);
    }
    if (m_DeviceKeyboard)
        m_DeviceKeyboard->set_text(m_TextValue.Get());
    const int32_t length = m_TextValue->GetLength();
    if (m_AnchorIndex > length)
        m_AnchorIndex = m_FocusIndex = length;
    else if (m_FocusIndex > length)
        m_FocusIndex = length;
    NotifyTextChanged();
    RefreshLabel();
}

void InputField::SetTextGraphic(Text* text)
{
    if (m_TextGraphic.Get() == text)
        return;
    if (m_TextGraphic)
        RemoveGraphicListeners();
    PropertySetter::SetReferenceIfChanged(m_TextGraphic, managed::Ref<Text>(text));
    ApplyLineWrap();
    if (m_TextGraphic)
        AddGraphicListeners();
}

void InputField::SetHintGraphic(Graphic* graphic)
{
    PropertySetter::SetReferenceIfChanged(m_HintGraphic, managed::Ref<Graphic>(graphic));
}

void InputField::SetPreset(int32_t value)
{
    if (PropertySetter::SetValueIfChanged(m_Preset, value))
        ApplyPreset();
}

void InputField::SetLineMode(int32_t value)
{
    if (!PropertySetter::SetValueIfChanged(m_LineMode, value))
        return;
    if (m_Preset != kPresetPlain && m_Preset != kPresetAutocorrect)
        SetPreset(kPresetCustom);
    ApplyLineWrap();
}

void InputField::SetInputKind(int32_t value)
{
    if (PropertySetter::SetValueIfChanged(m_InputKind, value) && m_Preset != kPresetCustom)
        SetPreset(kPresetCustom);
}

void InputField::SetKeyboardKind(int32_t value)
{
    if (value == 8)
        UILog::Warning(kKeyboardKindWarning, this);
    if (PropertySetter::SetValueIfChanged(m_KeyboardKind, value) && m_Preset != kPresetCustom)
        SetPreset(kPresetCustom);
}

void InputField::SetCharacterRule(int32_t value)
{
    if (PropertySetter::SetValueIfChanged(m_CharacterRule, value) && m_Preset != kPresetCustom)
        SetPreset(kPresetCustom);
}

void InputField::SetMaskChar(char16_t value)
{
    if (PropertySetter::SetValueIfChanged(m_MaskChar, value))
        RefreshLabel();
}

void InputField::SetMaxLength(int32_t value)
{
    if (PropertySetter::SetValueIfChanged(m_MaxLength, std::max(0, value)))
        RefreshLabel();
}

void InputField::SetHideDeviceInput(bool value)
{
    PropertySetter::SetValueIfChanged(m_HideDeviceInput, value);
}

void InputField::SetOnValueChanged(TextChangedEvent* value)
{
    PropertySetter::SetReferenceIfChanged(m_OnTextChanged, managed::Ref<TextChangedEvent>(value));
}

void InputField::SetOnEditEnded(EditEndedEvent* value)
{
    PropertySetter::SetReferenceIfChanged(m_OnEditEnded, managed::Ref<EditEndedEvent>(value));
}

void InputField::SetOnCharacterCheck(managed::Delegate* value)
{
    PropertySetter::SetReferenceIfChanged(m_OnCharacterCheck, managed::Ref<managed::Delegate>(value));
}

QuarnEngine::Color InputField::GetCaretTint()
{
    if (m_UseCaretTint)
        return m_CaretTint;
    return m_TextGraphic ? static_cast<Graphic*>(m_TextGraphic.Get())->GetColor() : m_CaretTint;
}

void InputField::SetCaretTint(const QuarnEngine::Color& value)
{
    if (PropertySetter::SetColorIfChanged(m_CaretTint, value))
        MarkCaretDirty();
}

void InputField::SetUseCaretTint(bool value)
{
    if (m_UseCaretTint == value)
        return;
    m_UseCaretTint = value;
    MarkCaretDirty();
}

void InputField::SetSelectionTint(const QuarnEngine::Color& value)
{
    if (PropertySetter::SetColorIfChanged(m_SelectionTint, value))
        MarkCaretDirty();
}

void InputField::SetBlinkRate(float value)
{
    if (PropertySetter::SetValueIfChanged(m_BlinkRate, value) && m_IsEditing)
        StartCaretBlink();
}

void InputField::SetCaretThickness(int32_t value)
{
    if (PropertySetter::SetValueIfChanged(m_CaretThickness, value))
        MarkCaretDirty();
}

void InputField::ApplyPreset()
{
    switch (m_Preset)
    {
    case kPresetPlain:
        m_InputKind = kInputPlain;
        m_KeyboardKind = 0;
        m_CharacterRule = kRuleAnyCharacter;
        break;
    case kPresetAutocorrect:
        m_InputKind = kInputAutocorrect;
        m_KeyboardKind = 0;
        m_CharacterRule = kRuleAnyCharacter;
        break;
    case kPresetWholeNumber:
        m_LineMode = kLineOne;
        m_InputKind = kInputPlain;
        m_KeyboardKind = 4;
        m_CharacterRule = kRuleWholeNumber;
        break;
    case kPresetDecimalNumber:
        m_LineMode = kLineOne;
        m_InputKind = kInputPlain;
        m_KeyboardKind = 2;
        m_CharacterRule = kRuleDecimalNumber;
        break;
    case kPresetLettersAndDigits:
        m_LineMode = kLineOne;
        m_InputKind = kInputPlain;
        m_KeyboardKind = 1;
        m_CharacterRule = kRuleLettersAndDigits;
        break;
    case kPresetPersonName:
        m_LineMode = kLineOne;
        m_InputKind = kInputPlain;
        m_KeyboardKind = 6;
        m_CharacterRule = kRulePersonName;
        break;
    case kPresetEmailAddress:
        m_LineMode = kLineOne;
        m_InputKind = kInputPlain;
        m_KeyboardKind = 7;
        m_CharacterRule = kRuleEmailAddress;
        break;
    case kPresetMasked:
        m_LineMode = kLineOne;
        m_InputKind = kInputMasked;
        m_KeyboardKind = 0;
        m_CharacterRule = kRuleAnyCharacter;
        break;
    case kPresetMaskedDigits:
        m_LineMode = kLineOne;
        m_InputKind = kInputMasked;
        m_KeyboardKind = 4;
        m_CharacterRule = kRuleWholeNumber;
        break;
    default:
        break;
    }
    ApplyLineWrap();
}

void InputField::ApplyLineWrap()
{
    if (m_TextGraphic)
        m_TextGraphic->SetHorizontalOverflow(m_LineMode == kLineOne ? 1 : 0);
}

// ---- caret and selection ----
int32_t InputField::CompositionLength()
{
    return int32_t(GetCompositionText().size());
}

int32_t InputField::ClampIndex(int32_t index) const
{
    const int32_t length = m_TextValue ? m_TextValue->GetLength() : 0;
    return index < 0 ? 0 : (index > length ? length : index);
}

void InputField::SetCaretPosition(int32_t p)
{
    SetSelectionAnchor(p);
    SetSelectionFocus(p);
}

void InputField::SetSelectionAnchor(int32_t p)
{
    if (CompositionLength() != 0)
        return;
    m_AnchorIndex = ClampIndex(p);
}

void InputField::SetSelectionFocus(int32_t p)
{
    if (CompositionLength() != 0)
        return;
    m_FocusIndex = ClampIndex(p);
}

void InputField::SetBothIndices(int32_t p)
{
    m_AnchorIndex = ClampIndex(p);
    m_FocusIndex = ClampIndex(p);
}

void InputField::SelectWholeValue()
{
    m_AnchorIndex = ClampIndex(m_TextValue ? m_TextValue->GetLength() : 0);
    m_FocusIndex = ClampIndex(0);
}

std::u16string InputField::GetSelectedText()
{
    if (!HasSelection())
        return std::u16string();
    const std::u16string value = GetValueText();
    const int32_t a = AnchorPosition(), f = FocusPosition();
    const size_t from = size_t(std::clamp(std::min(a, f), 0, int32_t(value.size())));
    const size_t to = size_t(std::clamp(std::max(a, f), 0, int32_t(value.size())));
    return value.substr(from, to - from);
}

// ---- keys ----
void InputField::OnSelectedUpdate(UIEvents::EventDataBase* payload)
{
    if (!m_IsEditing)
        return;
    bool consumed = false;
    InputKeyEvent event;
    const std::u16string selectAll = u"SelectAll";
    while (InputFieldService::PopEvent(event))
    {
        if (event.rawType == 4)
        {
            consumed = true;
            if (ProcessKey(event) == kFinishEditing)
            {
                EndEdit();
                break;
            }
        }
        if ((event.type == 13 || event.type == 14) && event.commandName == selectAll)
        {
            SelectWholeValue();
            consumed = true;
        }
        event = InputKeyEvent();
    }
    if (consumed)
        RefreshLabel();
    if (payload != nullptr)
        payload->MarkUsed();
}

KeyResult InputField::ProcessKey(const InputKeyEvent& event)
{
    const int32_t modifiers = event.modifiers;
    const bool shift = (modifiers & 1) != 0;
    const int32_t commandBit = InputFieldService::OperatingSystemFamily() == 1 ? 8 : 2;
    const bool command = (modifiers & commandBit) != 0;
    const bool commandOnly = command && (modifiers & (1 | 4)) == 0;
    switch (event.keyCode)
    {
    case 8:
        DeleteBackward();
        return kKeepEditing;
    case 127:
        DeleteForward();
        return kKeepEditing;
    case 13:
    case 271:
        if (m_LineMode != kLineManyNewline)
            return kFinishEditing;
        break;
    case 27:
        m_Cancelled = true;
        return kFinishEditing;
    case 273:
        StepLineUp(shift, true);
        return kKeepEditing;
    case 274:
        StepLineDown(shift, true);
        return kKeepEditing;
    case 275:
        StepRight(shift, command);
        return kKeepEditing;
    case 276:
        StepLeft(shift, command);
        return kKeepEditing;
    case 278:
        JumpToStart(shift);
        return kKeepEditing;
    case 279:
        JumpToEnd(shift);
        return kKeepEditing;
    case 97:
        if (commandOnly)
        {
            SelectWholeValue();
            return kKeepEditing;
        }
        break;
    case 99:
        if (commandOnly)
        {
            InputFieldService::SetClipboard(m_InputKind == kInputMasked ? std::u16string() : GetSelectedText());
            return kKeepEditing;
        }
        break;
    case 118:
        if (commandOnly)
        {
            AppendText(InputFieldService::GetClipboard());
            return kKeepEditing;
        }
        break;
    case 120:
        if (commandOnly)
        {
            InputFieldService::SetClipboard(m_InputKind == kInputMasked ? std::u16string() : GetSelectedText());
            DeleteSelection();
            NotifyTextChanged();
            RefreshLabel();
            return kKeepEditing;
        }
        break;
    default:
        break;
    }
    // Character input.
    char16_t c = event.character;
    if (m_LineMode == kLineOne)
    {
        if (c == 9 || c == 10 || c == 13 || c == 3)
            return kKeepEditing;
    }
    else if (c == 13 || c == 3)
        c = 10;
    if (IsAcceptedCharacter(c))
        AppendCharacter(c);
    if (c == 0 && CompositionLength() != 0)
        RefreshLabel();
    return kKeepEditing;
}

bool InputField::IsAcceptedCharacter(char16_t c)
{
    namespace d = inputfieldediting_detail;
    if (c == 127)
        return false;
    if (c == 9 || c == 10)
        return true;
    if (!m_TextGraphic)
        return false;
    managed::Ref<QuarnEngine::Font> font = m_TextGraphic->GetFont();
    if (!font || !QuarnEngine::ObjectIdentity::IsAlive(font.Get()))
        return false;
    return d::HasCharacter(font.Get(), c);
}

char16_t InputField::RunCharacterCheck(const std::u16string& text, int32_t index, char16_t c, bool& applies)
{
    applies = false;
    if (m_OnCharacterCheck)
    {
        applies = true;
        managed::Ref<managed::String> current = inputfieldediting_detail::Make(text);
        void* args[3] = {current.Get(), &index, &c};
        managed::Ref<managed::Exception> error;
        managed::Ref<managed::Object> result = m_OnCharacterCheck->Invoke(args, error);
        if (error)
        {
            UILog::Exception(error.Get(), this);
            return 0;
        }
        return result ? managed::Unbox<char16_t>(result.Get()) : char16_t(0);
    }
    if (m_CharacterRule != kRuleAnyCharacter)
    {
        applies = true;
        return CheckCharacter(text, index, c);
    }
    return c;
}

void InputField::AppendText(const std::u16string& text)
{
    if (m_IsReadOnly || !EditsInPlace())
        return;
    // A one-line field takes no tabs or line breaks from pasted text either, as it takes none
    // typed as keys or set as its value.
    const bool oneLine = m_LineMode == kLineOne;
    for (char16_t c : text)
        if (c >= 32 || (!oneLine && (c == 9 || c == 10 || c == 13)))
            AppendCharacter(c);
}

void InputField::AppendCharacter(char16_t c)
{
    if (m_IsReadOnly || !EditsInPlace())
        return;
    const int32_t i = std::min(FocusPosition(), AnchorPosition());
    bool applies = false;
    c = RunCharacterCheck(GetValueText(), i, c, applies);
    if (c != 0)
        InsertCharacter(c);
}

void InputField::InsertCharacter(char16_t c)
{
    if (m_IsReadOnly)
        return;
    DeleteSelection();
    std::u16string value = GetValueText();
    if (m_MaxLength > 0 && int32_t(value.size()) >= m_MaxLength)
        return;
    const size_t at = size_t(std::clamp(m_AnchorIndex, 0, int32_t(value.size())));
    value.insert(at, 1, c);
    StoreValue(value);
    m_AnchorIndex = ClampIndex(AnchorPosition() + 1);
    m_FocusIndex = ClampIndex(AnchorPosition());
    NotifyTextChanged();
}

void InputField::DeleteSelection()
{
    if (m_IsReadOnly || !HasSelection())
        return;
    std::u16string value = GetValueText();
    const int32_t length = int32_t(value.size());
    const int32_t a = std::clamp(AnchorPosition(), 0, length), f = std::clamp(FocusPosition(), 0, length);
    if (a < f)
    {
        StoreValue(value.substr(0, size_t(a)) + value.substr(size_t(f)));
        m_FocusIndex = ClampIndex(a);
    }
    else
    {
        StoreValue(value.substr(0, size_t(f)) + value.substr(size_t(a)));
        m_AnchorIndex = ClampIndex(f);
    }
}

void InputField::DeleteBackward()
{
    if (m_IsReadOnly)
        return;
    if (HasSelection())
        DeleteSelection();
    else
    {
        const int32_t a = AnchorPosition();
        std::u16string value = GetValueText();
        if (a <= 0 || a > int32_t(value.size()))
            return;
        value.erase(size_t(a - 1), 1);
        StoreValue(value);
        SetBothIndices(a - 1);
    }
    NotifyTextChanged();
    RefreshLabel();
}

void InputField::DeleteForward()
{
    if (m_IsReadOnly)
        return;
    if (HasSelection())
        DeleteSelection();
    else
    {
        const int32_t a = AnchorPosition();
        std::u16string value = GetValueText();
        if (a < 0 || a >= int32_t(value.size()))
            return;
        value.erase(size_t(a), 1);
        StoreValue(value);
    }
    NotifyTextChanged();
    RefreshLabel();
}

// ---- moving ----
void InputField::StepLeft(bool shift, bool word)
{
    if (HasSelection() && !shift)
    {
        SetBothIndices(std::min(AnchorPosition(), FocusPosition()));
        return;
    }
    const int32_t p = word ? PreviousWordStart() : FocusPosition() - 1;
    if (shift)
        m_FocusIndex = ClampIndex(p);
    else
        SetBothIndices(p);
}

void InputField::StepRight(bool shift, bool word)
{
    if (HasSelection() && !shift)
    {
        SetBothIndices(std::max(AnchorPosition(), FocusPosition()));
        return;
    }
    const int32_t p = word ? NextWordStart() : FocusPosition() + 1;
    if (shift)
        m_FocusIndex = ClampIndex(p);
    else
        SetBothIndices(p);
}

void InputField::StepLineUp(bool shift, bool toLineStart)
{
    if (HasSelection() && !shift)
        SetBothIndices(std::min(AnchorPosition(), FocusPosition()));
    const int32_t p = IsMultiLine() ? LineUpIndex(FocusPosition(), toLineStart) : 0;
    if (shift)
        m_FocusIndex = ClampIndex(p);
    else
        SetBothIndices(p);
}

void InputField::StepLineDown(bool shift, bool toLineEnd)
{
    if (HasSelection() && !shift)
        SetBothIndices(std::max(AnchorPosition(), FocusPosition()));
    const int32_t p = IsMultiLine() ? LineDownIndex(FocusPosition(), toLineEnd) : int32_t(GetValueText().size());
    if (shift)
        m_FocusIndex = ClampIndex(p);
    else
        SetBothIndices(p);
}

void InputField::JumpToStart(bool shift)
{
    if (shift)
        m_FocusIndex = ClampIndex(0);
    else
    {
        m_AnchorIndex = ClampIndex(0);
        m_FocusIndex = ClampIndex(AnchorPosition());
    }
    RefreshLabel();
}

void InputField::JumpToEnd(bool shift)
{
    const int32_t n = int32_t(GetValueText().size());
    if (shift)
        m_FocusIndex = ClampIndex(n);
    else
    {
        m_AnchorIndex = ClampIndex(n);
        m_FocusIndex = ClampIndex(AnchorPosition());
    }
    RefreshLabel();
}

int32_t InputField::NextWordStart()
{
    const std::u16string value = GetValueText();
    const int32_t length = int32_t(value.size());
    const int32_t f = FocusPosition();
    if (f + 1 >= length)
        return length;
    for (int32_t i = f + 1; i < length; ++i)
        if (std::find(std::begin(s_WordSeparators), std::end(s_WordSeparators), value[size_t(i)]) !=
            std::end(s_WordSeparators))
            return i + 1;
    return length;
}

int32_t InputField::PreviousWordStart()
{
    const std::u16string value = GetValueText();
    const int32_t f = FocusPosition();
    if (f - 2 < 0)
        return 0;
    for (int32_t i = std::min(f - 2, int32_t(value.size()) - 1); i >= 0; --i)
        if (std::find(std::begin(s_WordSeparators), std::end(s_WordSeparators), value[size_t(i)]) !=
            std::end(s_WordSeparators))
            return i + 1;
    return 0;
}

// ---- line queries ----
int32_t InputField::LineOfIndex(int32_t index, QuarnEngine::TextGenerator* generator)
{
    managed::List<QuarnEngine::UILineInfo>* lines = generator->get_lines();
    const int32_t count = lines->Count();
    for (int32_t i = 0; i < count - 1; ++i)
        if (lines->Get(i + 1).startCharIndex > index)
            return i;
    return count - 1;
}

int32_t InputField::LineStartIndex(QuarnEngine::TextGenerator* generator, int32_t line)
{
    managed::List<QuarnEngine::UILineInfo>* lines = generator->get_lines();
    if (lines->Count() == 0)
        return 0;
    line = std::clamp(line, 0, lines->Count() - 1);
    return lines->Get(line).startCharIndex;
}

int32_t InputField::LineEndIndex(QuarnEngine::TextGenerator* generator, int32_t line)
{
    managed::List<QuarnEngine::UILineInfo>* lines = generator->get_lines();
    line = std::max(line, 0);
    if (line + 1 < lines->Count())
        return lines->Get(line + 1).startCharIndex - 1;
    return generator->get_characterCountVisible();
}

int32_t InputField::LineUpIndex(int32_t index, bool toLineStart)
{
    QuarnEngine::TextGenerator* g = GetLabelGenerator();
    managed::List<QuarnEngine::UICharInfo>* chars = g->get_characters();
    if (index >= chars->Count())
        return 0;
    const float x = chars->Get(index).position.x;
    const int32_t l = LineOfIndex(index, g);
    if (l <= 0)
        return toLineStart ? 0 : index;
    managed::List<QuarnEngine::UILineInfo>* lines = g->get_lines();
    const int32_t end = lines->Get(l).startCharIndex - 1;
    for (int32_t i = lines->Get(l - 1).startCharIndex; i < end && i < chars->Count(); ++i)
        if (chars->Get(i).position.x >= x)
            return i;
    return end;
}

int32_t InputField::LineDownIndex(int32_t index, bool toLineEnd)
{
    QuarnEngine::TextGenerator* g = GetLabelGenerator();
    const int32_t length = int32_t(GetValueText().size());
    if (index >= g->get_characterCountVisible())
        return length;
    managed::List<QuarnEngine::UICharInfo>* chars = g->get_characters();
    const float x = chars->Get(index).position.x;
    const int32_t l = LineOfIndex(index, g);
    if (l + 1 >= g->get_lineCount())
        return toLineEnd ? length : index;
    const int32_t end = LineEndIndex(g, l + 1);
    for (int32_t i = g->get_lines()->Get(l + 1).startCharIndex; i < end && i < chars->Count(); ++i)
        if (chars->Get(i).position.x >= x)
            return i;
    return end;
}

// ---- character rules ----
char16_t InputField::CheckCharacter(const std::u16string& t, int32_t i, char16_t c)
{
    namespace d = inputfieldediting_detail;
    if (m_CharacterRule == kRuleAnyCharacter || !d::IsEnabled(this))
        return c;
    const int32_t length = int32_t(t.size());
    auto at = [&](int32_t k) -> char16_t { return k >= 0 && k < length ? t[size_t(k)] : char16_t(0); };
    switch (m_CharacterRule)
    {
    case kRuleWholeNumber:
    case kRuleDecimalNumber:
    {
        const int32_t a = AnchorPosition(), f = FocusPosition();
        const bool leadingMinus = !t.empty() && t[0] == u'-';
        const bool beforeMinus = i == 0 && leadingMinus;
        const bool minusSelected = leadingMinus && ((a == 0 && f > 0) || (f == 0 && a > 0));
        const bool atStart = a == 0 || f == 0;
        if (beforeMinus && !minusSelected)
            return 0;
        if (d::IsDigit(c))
            return c;
        if (c == u'-')
            return i == 0 || atStart ? c : char16_t(0);
        if (c == u'.' && m_CharacterRule == kRuleDecimalNumber && t.find(u'.') == std::u16string::npos)
            return c;
        return 0;
    }
    case kRuleLettersAndDigits:
        return d::IsAsciiLetter(c) || d::IsDigit(c) ? c : char16_t(0);
    case kRulePersonName:
    {
        const bool afterBreak = i > 0 && (at(i - 1) == u' ' || at(i - 1) == u'\'');
        const bool beforeBreak = i < length && (at(i) == u' ' || at(i) == u'\'');
        if (d::IsLetter(c))
        {
            if (d::IsLower(c) && (i == 0 || at(i - 1) == u' '))
                return d::ToUpper(c);
            if (d::IsUpper(c) && i > 0 && at(i - 1) != u' ' && at(i - 1) != u'\'')
                return d::ToLower(c);
            return c;
        }
        if (c == u' ')
            return afterBreak || beforeBreak ? char16_t(0) : c;
        if (c == u'\'')
            return t.find(u'\'') != std::u16string::npos || afterBreak || beforeBreak ? char16_t(0) : c;
        return 0;
    }
    case kRuleEmailAddress:
    {
        if (d::IsAsciiLetter(c) || d::IsDigit(c))
            return c;
        if (c == u'@' && t.find(u'@') == std::u16string::npos)
            return c;
        for (const char* p = kEmailPunctuation; *p != 0; ++p)
            if (c == char16_t(*p))
                return c;
        if (c == u'.')
        {
            if (t.empty())
                return c;
            const char16_t x = t[size_t(std::clamp(i, 0, length - 1))];
            const char16_t y = t[size_t(std::clamp(i + 1, 0, length - 1))];
            return x == u'.' || y == u'.' ? char16_t(0) : c;
        }
        return 0;
    }
    default:
        return c;
    }
}

// ---- notifications ----
void InputField::NotifyTextChanged()
{
    inputfieldediting_detail::AddMarker("InputField.onValueChanged", this);
    if (m_OnTextChanged)
        m_OnTextChanged->Invoke(m_TextValue.Get());
}

void InputField::NotifyEditEnded()
{
    inputfieldediting_detail::AddMarker("InputField.onEndEdit", this);
    if (m_OnEditEnded)
        m_OnEditEnded->Invoke(m_TextValue.Get());
}
} // namespace UICore
