// The input field's classes in the UI assembly (stored fields with their former keys), its
// listeners on the text graphic, and its members as internal calls for the Lua wrappers.
#include "engine/ui/input/InputField.h"

#include "engine/scripting/api/ModuleClasses.h"
#include "engine/ui/core/Graphic.h"
#include "engine/ui/events/EventPayloads.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace inputfieldregistration_detail
{
void MarkCaretDirtyOf(UICore::InputField* self)
{
    self->MarkCaretDirty();
}
void RefreshLabelOf(UICore::InputField* self)
{
    self->RefreshLabel();
}
void RefreshCaretMaterialOf(UICore::InputField* self)
{
    self->RefreshCaretMaterial();
}

managed::Ref<managed::Delegate> Listener(UICore::InputField* self, const char* name)
{
    managed::Method* method = managed::FindMethod(UICore::InputField::StaticClass(), name, 0);
    if (method == nullptr)
        return managed::Ref<managed::Delegate>();
    // Held weakly: the text graphic must not keep the field alive.
    return managed::Delegate::Create(managed::Ref<managed::Object>(self), method, nullptr, managed::kDelegateTargetWeak);
}
} // namespace inputfieldregistration_detail

namespace UICore
{
void InputField::AddGraphicListeners()
{
    namespace d = inputfieldregistration_detail;
    if (!m_CaretDirtyListener)
    {
        m_CaretDirtyListener = d::Listener(this, "MarkCaretDirty");
        m_LabelListener = d::Listener(this, "RefreshLabel");
        m_MaterialListener = d::Listener(this, "RefreshCaretMaterial");
    }
    Graphic* graphic = m_TextGraphic.Get();
    if (m_CaretDirtyListener)
        graphic->AddVerticesDirtyListener(m_CaretDirtyListener.Get());
    if (m_LabelListener)
        graphic->AddVerticesDirtyListener(m_LabelListener.Get());
    if (m_MaterialListener)
        graphic->AddMaterialDirtyListener(m_MaterialListener.Get());
}

void InputField::RemoveGraphicListeners()
{
    Graphic* graphic = m_TextGraphic.Get();
    if (m_CaretDirtyListener)
        graphic->RemoveVerticesDirtyListener(m_CaretDirtyListener.Get());
    if (m_LabelListener)
        graphic->RemoveVerticesDirtyListener(m_LabelListener.Get());
    if (m_MaterialListener)
        graphic->RemoveMaterialDirtyListener(m_MaterialListener.Get());
}

void RegisterInputFieldClasses(managed::Image& image)
{
    namespace d = inputfieldregistration_detail;
    managed::Class* stored = UIEvents::SerializeFieldClass();
    managed::ClassBuilder<TextValueEvent>(image, kUINamespace, "TextValueEvent")
        .Parent(QuarnEngine::QuarnEventBase::StaticClass())
        .Flags(managed::kClassSerializable);
    managed::ClassBuilder<EditEndedEvent>(image, kUINamespace, "EditEndedEvent")
        .Parent(TextValueEvent::StaticClass())
        .Flags(managed::kClassSerializable);
    managed::ClassBuilder<TextChangedEvent>(image, kUINamespace, "TextChangedEvent")
        .Parent(TextValueEvent::StaticClass())
        .Flags(managed::kClassSerializable);

    managed::ClassBuilder<InputField> field(image, kUINamespace, "InputField");
    field.Parent(ControlBase::StaticClass());
    auto add = [&](const char* name, auto member, std::initializer_list<const char*> former) {
        field.Field(name, member, managed::kFieldPrivate);
        for (const char* key : former)
            field.FieldAttributeInstance(UIEvents::FormerName(key));
        if (stored != nullptr)
            field.FieldAttribute(stored);
    };
    add("m_TextGraphic", &InputField::m_TextGraphic, {"text"});
    add("m_HintGraphic", &InputField::m_HintGraphic, {});
    add("m_Preset", &InputField::m_Preset, {});
    add("m_InputKind", &InputField::m_InputKind, {"inputType"});
    add("m_MaskChar", &InputField::m_MaskChar, {"asteriskChar"});
    add("m_KeyboardKind", &InputField::m_KeyboardKind, {"keyboardType"});
    add("m_LineMode", &InputField::m_LineMode, {});
    add("m_HideDeviceInput", &InputField::m_HideDeviceInput, {"hideMobileInput"});
    add("m_CharacterRule", &InputField::m_CharacterRule, {"validation"});
    add("m_MaxLength", &InputField::m_MaxLength, {"characterLimit"});
    add("m_OnEditEnded", &InputField::m_OnEditEnded, {"onSubmit", "m_OnSubmit", "m_EndEdit"});
    add("m_OnTextChanged", &InputField::m_OnTextChanged, {"onValueChange", "m_OnValueChange"});
    field.Field("m_OnCharacterCheck", &InputField::m_OnCharacterCheck, managed::kFieldPrivate)
        .FieldAttributeInstance(UIEvents::FormerName("onValidateInput"));
    add("m_CaretTint", &InputField::m_CaretTint, {});
    add("m_UseCaretTint", &InputField::m_UseCaretTint, {});
    add("m_SelectionTint", &InputField::m_SelectionTint, {"selectionColor"});
    add("m_TextValue", &InputField::m_TextValue, {"mValue"});
    add("m_BlinkRate", &InputField::m_BlinkRate, {});
    add("m_CaretThickness", &InputField::m_CaretThickness, {});
    add("m_IsReadOnly", &InputField::m_IsReadOnly, {});
    field.SelfMethod("MarkCaretDirty", &d::MarkCaretDirtyOf)
        .SelfMethod("RefreshLabel", &d::RefreshLabelOf)
        .SelfMethod("RefreshCaretMaterial", &d::RefreshCaretMaterialOf)
        .Method("LateUpdate", &InputField::LateUpdate);
}
} // namespace UICore
