// The members of Text, InputField and Dropdown as internal calls under their managed names (how
// the Lua wrappers reach them without linking the UI library).
#include "engine/ui/input/DefaultControlFactory.h"
#include "engine/ui/input/Dropdown.h"
#include "engine/ui/input/InputField.h"
#include "engine/ui/text/UIText.h"
#include "engine/ui/text/UITextRegistration.h"
#include "platform/managed/Runtime.h"

namespace uitextcalls_detail
{
typedef managed::Object MObj;

template <typename T>
T& Self(MObj* self)
{
    T* t = dynamic_cast<T*>(self);
    if (t == nullptr)
        managed::ThrowNullReference();
    return *t;
}
template <typename T>
MObj* Local(const managed::Ref<T>& r)
{
    return managed::KeepLocal(static_cast<MObj*>(r.Get()));
}

using UICore::Text;
managed::String* GetText(MObj* s) { return static_cast<managed::String*>(Local(Self<Text>(s).GetContent())); }
void SetText(MObj* s, managed::String* v) { Self<Text>(s).SetContent(v); }
MObj* GetFont(MObj* s) { return Local(Self<Text>(s).GetFont()); }
void SetFont(MObj* s, MObj* v) { Self<Text>(s).SetFont(dynamic_cast<QuarnEngine::Font*>(v)); }
int32_t GetFontSize(MObj* s) { return Self<Text>(s).GetFontSize(); }
void SetFontSize(MObj* s, int32_t v) { Self<Text>(s).SetFontSize(v); }
int32_t GetFontStyle(MObj* s) { return Self<Text>(s).GetFontStyle(); }
void SetFontStyle(MObj* s, int32_t v) { Self<Text>(s).SetFontStyle(v); }
int32_t GetAlignment(MObj* s) { return Self<Text>(s).GetAlignment(); }
void SetAlignment(MObj* s, int32_t v) { Self<Text>(s).SetAlignment(v); }
bool GetRichText(MObj* s) { return Self<Text>(s).GetRichText(); }
void SetRichText(MObj* s, bool v) { Self<Text>(s).SetRichText(v); }
bool GetBestFit(MObj* s) { return Self<Text>(s).GetAutoSize(); }
void SetBestFit(MObj* s, bool v) { Self<Text>(s).SetAutoSize(v); }
float GetLineSpacing(MObj* s) { return Self<Text>(s).GetLineSpacing(); }
void SetLineSpacing(MObj* s, float v) { Self<Text>(s).SetLineSpacing(v); }
float GetPreferredWidth(MObj* s) { return Self<Text>(s).PreferredWidth(); }
float GetPreferredHeight(MObj* s) { return Self<Text>(s).PreferredHeight(); }

using UICore::InputField;
managed::String* GetValue(MObj* s) { return static_cast<managed::String*>(Local(Self<InputField>(s).GetValue())); }
void SetValue(MObj* s, managed::String* v) { Self<InputField>(s).SetValue(v); }
int32_t GetCharacterLimit(MObj* s) { return Self<InputField>(s).GetMaxLength(); }
void SetCharacterLimit(MObj* s, int32_t v) { Self<InputField>(s).SetMaxLength(v); }
int32_t GetContentType(MObj* s) { return Self<InputField>(s).GetPreset(); }
void SetContentType(MObj* s, int32_t v) { Self<InputField>(s).SetPreset(v); }
int32_t GetLineType(MObj* s) { return Self<InputField>(s).GetLineMode(); }
void SetLineType(MObj* s, int32_t v) { Self<InputField>(s).SetLineMode(v); }
bool GetReadOnly(MObj* s) { return Self<InputField>(s).GetReadOnly(); }
void SetReadOnly(MObj* s, bool v) { Self<InputField>(s).SetReadOnly(v); }
bool GetIsFocused(MObj* s) { return Self<InputField>(s).IsEditing(); }
MObj* GetTextComponent(MObj* s) { return Local(Self<InputField>(s).GetTextGraphic()); }
void Activate(MObj* s) { Self<InputField>(s).BeginEdit(); }
void Deactivate(MObj* s) { Self<InputField>(s).EndEdit(); }

using UICore::Dropdown;
int32_t GetDropdownValue(MObj* s) { return Self<Dropdown>(s).GetValue(); }
void SetDropdownValue(MObj* s, int32_t v) { Self<Dropdown>(s).SetValue(v); }
int32_t OptionCount(MObj* s) { return Self<Dropdown>(s).GetOptions()->Count(); }
void AddOption(MObj* s, managed::String* text)
{
    managed::Ref<UICore::DropdownOption> option = managed::New<UICore::DropdownOption>(text, nullptr);
    Self<Dropdown>(s).AddOptions({option});
}
void ClearOptions(MObj* s) { Self<Dropdown>(s).ClearOptions(); }
void Show(MObj* s) { Self<Dropdown>(s).Show(); }
void Hide(MObj* s) { Self<Dropdown>(s).Hide(); }
// The factory's builders scripts use, with no sprites.
MObj* BuildText() { return Local(UICore::DefaultControlFactory::BuildText()); }
MObj* BuildInputField() { return Local(UICore::DefaultControlFactory::BuildInputField(UICore::DefaultControlFactory::Resources())); }
MObj* BuildDropdown() { return Local(UICore::DefaultControlFactory::BuildDropdown(UICore::DefaultControlFactory::Resources())); }
MObj* BuildButton() { return Local(UICore::DefaultControlFactory::BuildButton(UICore::DefaultControlFactory::Resources())); }
} // namespace uitextcalls_detail

namespace UICore
{
void RegisterUITextCalls()
{
    namespace d = uitextcalls_detail;
    using managed::RegisterTypedInternalCall;
    if (managed::FindInternalCall("QuarnEngine.UI.Text::get_text") != nullptr)
        return;
    RegisterTypedInternalCall("QuarnEngine.UI.Text::get_text", &d::GetText);
    RegisterTypedInternalCall("QuarnEngine.UI.Text::set_text", &d::SetText);
    RegisterTypedInternalCall("QuarnEngine.UI.Text::get_font", &d::GetFont);
    RegisterTypedInternalCall("QuarnEngine.UI.Text::set_font", &d::SetFont);
    RegisterTypedInternalCall("QuarnEngine.UI.Text::get_fontSize", &d::GetFontSize);
    RegisterTypedInternalCall("QuarnEngine.UI.Text::set_fontSize", &d::SetFontSize);
    RegisterTypedInternalCall("QuarnEngine.UI.Text::get_fontStyle", &d::GetFontStyle);
    RegisterTypedInternalCall("QuarnEngine.UI.Text::set_fontStyle", &d::SetFontStyle);
    RegisterTypedInternalCall("QuarnEngine.UI.Text::get_alignment", &d::GetAlignment);
    RegisterTypedInternalCall("QuarnEngine.UI.Text::set_alignment", &d::SetAlignment);
    RegisterTypedInternalCall("QuarnEngine.UI.Text::get_supportRichText", &d::GetRichText);
    RegisterTypedInternalCall("QuarnEngine.UI.Text::set_supportRichText", &d::SetRichText);
    RegisterTypedInternalCall("QuarnEngine.UI.Text::get_resizeTextForBestFit", &d::GetBestFit);
    RegisterTypedInternalCall("QuarnEngine.UI.Text::set_resizeTextForBestFit", &d::SetBestFit);
    RegisterTypedInternalCall("QuarnEngine.UI.Text::get_lineSpacing", &d::GetLineSpacing);
    RegisterTypedInternalCall("QuarnEngine.UI.Text::set_lineSpacing", &d::SetLineSpacing);
    RegisterTypedInternalCall("QuarnEngine.UI.Text::get_preferredWidth", &d::GetPreferredWidth);
    RegisterTypedInternalCall("QuarnEngine.UI.Text::get_preferredHeight", &d::GetPreferredHeight);
    RegisterTypedInternalCall("QuarnEngine.UI.InputField::get_text", &d::GetValue);
    RegisterTypedInternalCall("QuarnEngine.UI.InputField::set_text", &d::SetValue);
    RegisterTypedInternalCall("QuarnEngine.UI.InputField::get_characterLimit", &d::GetCharacterLimit);
    RegisterTypedInternalCall("QuarnEngine.UI.InputField::set_characterLimit", &d::SetCharacterLimit);
    RegisterTypedInternalCall("QuarnEngine.UI.InputField::get_contentType", &d::GetContentType);
    RegisterTypedInternalCall("QuarnEngine.UI.InputField::set_contentType", &d::SetContentType);
    RegisterTypedInternalCall("QuarnEngine.UI.InputField::get_lineType", &d::GetLineType);
    RegisterTypedInternalCall("QuarnEngine.UI.InputField::set_lineType", &d::SetLineType);
    RegisterTypedInternalCall("QuarnEngine.UI.InputField::get_readOnly", &d::GetReadOnly);
    RegisterTypedInternalCall("QuarnEngine.UI.InputField::set_readOnly", &d::SetReadOnly);
    RegisterTypedInternalCall("QuarnEngine.UI.InputField::get_isFocused", &d::GetIsFocused);
    RegisterTypedInternalCall("QuarnEngine.UI.InputField::get_textComponent", &d::GetTextComponent);
    RegisterTypedInternalCall("QuarnEngine.UI.InputField::ActivateInputField", &d::Activate);
    RegisterTypedInternalCall("QuarnEngine.UI.InputField::DeactivateInputField", &d::Deactivate);
    RegisterTypedInternalCall("QuarnEngine.UI.Dropdown::get_value", &d::GetDropdownValue);
    RegisterTypedInternalCall("QuarnEngine.UI.Dropdown::set_value", &d::SetDropdownValue);
    RegisterTypedInternalCall("QuarnEngine.UI.Dropdown::get_optionCount", &d::OptionCount);
    RegisterTypedInternalCall("QuarnEngine.UI.Dropdown::AddOption", &d::AddOption);
    RegisterTypedInternalCall("QuarnEngine.UI.Dropdown::ClearOptions", &d::ClearOptions);
    RegisterTypedInternalCall("QuarnEngine.UI.Dropdown::Show", &d::Show);
    RegisterTypedInternalCall("QuarnEngine.UI.Dropdown::Hide", &d::Hide);
    RegisterTypedInternalCall("QuarnEngine.UI.DefaultControlFactory::BuildText", &d::BuildText);
    RegisterTypedInternalCall("QuarnEngine.UI.DefaultControlFactory::BuildInputField", &d::BuildInputField);
    RegisterTypedInternalCall("QuarnEngine.UI.DefaultControlFactory::BuildDropdown", &d::BuildDropdown);
    RegisterTypedInternalCall("QuarnEngine.UI.DefaultControlFactory::BuildButton", &d::BuildButton);
}
} // namespace UICore
