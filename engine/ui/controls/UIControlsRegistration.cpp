#include "engine/ui/controls/UIControlsRegistration.h"

#include "engine/scripting/api/QuarnEvent.h"
#include "engine/ui/controls/Button.h"
#include "engine/ui/controls/ControlEvents.h"
#include "engine/ui/controls/ControlRegistration.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/controls/Scrollbar.h"
#include "engine/ui/controls/Selectable.h"
#include "engine/ui/controls/Slider.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/core/Graphic.h"
#include "engine/ui/events/UIEventsRegistration.h"
#include "engine/ui/layout/LayoutComponents.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace UIControls
{
managed::Ref<managed::Object> ControlRegistration::MenuEntry(const char* path, int32_t order)
{
    managed::Ref<UICore::ComponentMenuEntry> entry = managed::New<UICore::ComponentMenuEntry>();
    entry->m_Path = managed::String::NewUTF8(path);
    entry->m_Order = order;
    return managed::Ref<managed::Object>(entry.Get());
}

managed::Ref<managed::Object> ControlRegistration::Former(const char* name)
{
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    return managed::Ref<managed::Object>(managed::New<QuarnEngine::FormerlySerializedAsAttribute>(text.Get()).Get());
}

managed::Ref<managed::Object> ControlRegistration::Tip(const char* text)
{
    managed::Ref<UICore::FieldTooltip> tip = managed::New<UICore::FieldTooltip>();
    tip->m_Text = managed::String::NewUTF8(text);
    return managed::Ref<managed::Object>(tip.Get());
}

managed::Class* ControlRegistration::SerializeField()
{
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    return engine != nullptr ? engine->FindClass("QuarnEngine", "SerializeField") : nullptr;
}

void RegisterSelectableClasses(managed::Image& image)
{
    typedef ControlRegistration R;
    const char* ns = UICore::kUINamespace;
    managed::Class* color = managed::ClassOf<QuarnEngine::Color>();
    managed::Class* single = managed::Corlib().single;
    managed::Class* int32 = managed::Corlib().int32;
    managed::Class* object = QuarnEngine::Object::StaticClass();

    managed::ClassBuilder<TransitionColors> colors(image, ns, "TransitionColors");
    colors.Flags(managed::kClassSerializable);
    R::Stored(colors, "m_NormalColor", &TransitionColors::m_NormalColor, color);
    colors.FieldAttributeInstance(R::Former("normalColor"));
    R::Stored(colors, "m_HighlightedColor", &TransitionColors::m_HighlightedColor, color);
    colors.FieldAttributeInstance(R::Former("highlightedColor")).FieldAttributeInstance(R::Former("m_SelectedColor"));
    R::Stored(colors, "m_PressedColor", &TransitionColors::m_PressedColor, color);
    colors.FieldAttributeInstance(R::Former("pressedColor"));
    R::Stored(colors, "m_DisabledColor", &TransitionColors::m_DisabledColor, color);
    colors.FieldAttributeInstance(R::Former("disabledColor"));
    R::Stored(colors, "m_ColorMultiplier", &TransitionColors::m_ColorMultiplier, single);
    R::Stored(colors, "m_FadeDuration", &TransitionColors::m_FadeDuration, single);
    colors.FieldAttributeInstance(R::Former("fadeDuration"));
    colors.Method("GetDefault", &TransitionColors::GetDefault);

    managed::ClassBuilder<SpriteState> sprites(image, ns, "SpriteState");
    sprites.Flags(managed::kClassSerializable);
    R::Stored(sprites, "m_HighlightedSprite", &SpriteState::m_HighlightedSprite, object);
    sprites.FieldAttributeInstance(R::Former("highlightedSprite")).FieldAttributeInstance(R::Former("m_SelectedSprite"));
    R::Stored(sprites, "m_PressedSprite", &SpriteState::m_PressedSprite, object);
    sprites.FieldAttributeInstance(R::Former("pressedSprite"));
    R::Stored(sprites, "m_DisabledSprite", &SpriteState::m_DisabledSprite, object);
    sprites.FieldAttributeInstance(R::Former("disabledSprite"));

    managed::Class* string = managed::Corlib().string;
    managed::ClassBuilder<TransitionTriggers> triggers(image, ns, "TransitionTriggers");
    triggers.Flags(managed::kClassSerializable);
    R::Stored(triggers, "m_NormalTrigger", &TransitionTriggers::m_NormalTrigger, string);
    triggers.FieldAttributeInstance(R::Former("normalTrigger"));
    R::Stored(triggers, "m_HighlightedTrigger", &TransitionTriggers::m_HighlightedTrigger, string);
    triggers.FieldAttributeInstance(R::Former("highlightedTrigger")).FieldAttributeInstance(R::Former("m_SelectedTrigger"));
    R::Stored(triggers, "m_PressedTrigger", &TransitionTriggers::m_PressedTrigger, string);
    triggers.FieldAttributeInstance(R::Former("pressedTrigger"));
    R::Stored(triggers, "m_DisabledTrigger", &TransitionTriggers::m_DisabledTrigger, string);
    triggers.FieldAttributeInstance(R::Former("disabledTrigger"));

    // The selectable class is made first so the navigation record can name it.
    managed::ClassBuilder<Selectable> selectable(image, ns, "Selectable");
    managed::ClassBuilder<Navigation> navigation(image, ns, "Navigation");
    navigation.Flags(managed::kClassSerializable);
    R::Stored(navigation, "m_Mode", &Navigation::m_Mode, int32);
    navigation.FieldAttributeInstance(R::Former("mode"));
    R::Stored(navigation, "m_SelectOnUp", &Navigation::m_SelectOnUp, Selectable::StaticClass());
    navigation.FieldAttributeInstance(R::Former("selectOnUp"));
    R::Stored(navigation, "m_SelectOnDown", &Navigation::m_SelectOnDown, Selectable::StaticClass());
    navigation.FieldAttributeInstance(R::Former("selectOnDown"));
    R::Stored(navigation, "m_SelectOnLeft", &Navigation::m_SelectOnLeft, Selectable::StaticClass());
    navigation.FieldAttributeInstance(R::Former("selectOnLeft"));
    R::Stored(navigation, "m_SelectOnRight", &Navigation::m_SelectOnRight, Selectable::StaticClass());
    navigation.FieldAttributeInstance(R::Former("selectOnRight"));

    selectable.Parent(UICore::UIComponentBase::StaticClass()).AttributeInstance(R::MenuEntry("UI/Selectable", 70));
    R::Stored(selectable, "m_Navigation", &Selectable::m_Navigation, navigation.Get());
    selectable.FieldAttributeInstance(R::Former("navigation"));
    R::Stored(selectable, "m_Transition", &Selectable::m_Transition, int32);
    selectable.FieldAttributeInstance(R::Former("transition"));
    R::Stored(selectable, "m_Colors", &Selectable::m_Colors, colors.Get());
    selectable.FieldAttributeInstance(R::Former("colors"));
    R::Stored(selectable, "m_SpriteState", &Selectable::m_SpriteState, sprites.Get());
    selectable.FieldAttributeInstance(R::Former("spriteState"));
    R::Stored(selectable, "m_AnimationTriggers", &Selectable::m_AnimationTriggers, triggers.Get());
    selectable.FieldAttributeInstance(R::Former("animationTriggers"));
    R::Stored(selectable, "m_Interactable", &Selectable::m_Interactable, managed::Corlib().boolean);
    selectable.FieldAttributeInstance(R::Tip("Can the Selectable be interacted with?"));
    R::Stored(selectable, "m_TargetGraphic", &Selectable::m_TargetGraphic, UICore::Graphic::StaticClass());
    selectable.FieldAttributeInstance(R::Former("highlightGraphic")).FieldAttributeInstance(R::Former("m_HighlightGraphic"));
    selectable.Method("GetInteractable", &Selectable::GetInteractable)
        .Method("SetInteractable", &Selectable::SetInteractable)
        .Method("GetTargetGraphic", &Selectable::GetTargetGraphic)
        .Method("SetTargetGraphic", &Selectable::SetTargetGraphic)
        .Method("GetTransition", &Selectable::GetTransition)
        .Method("SetTransition", &Selectable::SetTransition)
        .Method("IsInteractable", &Selectable::CanInteract)
        .Method("Select", &Selectable::SelectThis);
}
} // namespace UIControls

namespace uicontrolsregistration_detail
{
void RegisterAssembly(managed::Image& image)
{
    UIControls::RegisterControlEventClasses(image);
    UIControls::RegisterSelectableClasses(image);
    UIControls::RegisterButtonClasses(image);
    UIControls::RegisterToggleClasses(image);
    UIControls::RegisterSliderClasses(image);
    UIControls::RegisterScrollbarClasses(image);
    UIControls::RegisterScrollRectClasses(image);
}
} // namespace uicontrolsregistration_detail

namespace UIControls
{
void RegisterUIControlsScripting()
{
    UIEvents::RegisterUIEventsScripting();
    RegisterUIControlCalls();
    static bool queued = false;
    if (queued)
        return;
    queued = true;
    managed::AddAssemblyRegistration(UICore::kUIAssemblyName, &uicontrolsregistration_detail::RegisterAssembly);
}

} // namespace UIControls
