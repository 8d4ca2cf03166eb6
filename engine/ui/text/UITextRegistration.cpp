#include "engine/ui/text/UITextRegistration.h"

#include "engine/ui/controls/UIControlsRegistration.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/events/EventPayloads.h"
#include "engine/ui/events/UIEventsRegistration.h"
#include "engine/ui/input/DefaultControlFactory.h"
#include "engine/ui/input/Dropdown.h"
#include "engine/ui/input/InputField.h"
#include "engine/ui/text/UIText.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace uitextregistration_detail
{
void RegisterAssembly(managed::Image& image)
{
    UICore::RegisterUITextClasses(image);
    UICore::RegisterInputFieldClasses(image);
    UICore::RegisterDropdownClasses(image);
    UICore::RegisterDefaultControlFactoryClass(image);
}
} // namespace uitextregistration_detail

namespace UICore
{
void RegisterUITextClasses(managed::Image& image)
{
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    managed::Class* stored = UIEvents::SerializeFieldClass();
    managed::Class* receiver =
        engine != nullptr ? engine->FindClass("QuarnEngine", "ISerializationCallbackReceiver") : nullptr;
    const uint32_t kVirtual = managed::kMethodPublic | managed::kMethodVirtual;

    managed::ClassBuilder<FontSettings> settings(image, kUINamespace, "FontSettings");
    settings.Flags(managed::kClassSerializable);
    auto privateField = [&](auto& builder, const char* name, auto member, const char* former) {
        builder.Field(name, member, managed::kFieldPrivate);
        if (former != nullptr)
            builder.FieldAttributeInstance(UIEvents::FormerName(former));
        if (stored != nullptr)
            builder.FieldAttribute(stored);
    };
    privateField(settings, "m_Font", &FontSettings::m_Font, "font");
    privateField(settings, "m_FontSize", &FontSettings::m_FontSize, "fontSize");
    privateField(settings, "m_FontStyle", &FontSettings::m_FontStyle, "fontStyle");
    privateField(settings, "m_AutoSize", &FontSettings::m_AutoSize, nullptr);
    privateField(settings, "m_AutoSizeMin", &FontSettings::m_AutoSizeMin, nullptr);
    privateField(settings, "m_AutoSizeMax", &FontSettings::m_AutoSizeMax, nullptr);
    privateField(settings, "m_Alignment", &FontSettings::m_Alignment, "alignment");
    privateField(settings, "m_GeometryAlign", &FontSettings::m_GeometryAlign, nullptr);
    privateField(settings, "m_RichText", &FontSettings::m_RichText, "richText");
    privateField(settings, "m_HorizontalOverflow", &FontSettings::m_HorizontalOverflow, nullptr);
    privateField(settings, "m_VerticalOverflow", &FontSettings::m_VerticalOverflow, nullptr);
    privateField(settings, "m_LineSpacing", &FontSettings::m_LineSpacing, nullptr);
    if (receiver != nullptr)
        settings.Interface(receiver);
    settings.Method("OnBeforeSerialize", &FontSettings::BeforeSave, kVirtual)
        .Method("OnAfterDeserialize", &FontSettings::AfterLoad, kVirtual)
        .Method("MakeDefault", &FontSettings::MakeDefault);

    managed::ClassBuilder<Text> text(image, kUINamespace, "Text");
    text.Parent(ClippableGraphic::StaticClass());
    privateField(text, "m_FontSettings", &Text::m_FontSettings, nullptr);
    privateField(text, "m_Content", &Text::m_Content, nullptr);
    text.Method("Reset", &Text::Reset, kVirtual)
        .Method("OnFontTextureRebuilt", &Text::OnFontTextureRebuilt)
        .Method("AnchorPivot", &Text::AnchorPivot);

    managed::ClassBuilder<FontRebuildTracker>(image, kUINamespace, "FontRebuildTracker")
        .Flags(managed::kClassAbstract)
        .Method("Track", &FontRebuildTracker::Track)
        .Method("Untrack", &FontRebuildTracker::Untrack)
        .Method("OnTextureRebuilt", &FontRebuildTracker::OnTextureRebuilt);
}

void RegisterUITextScripting()
{
    UIEvents::RegisterUIEventsScripting();
    UIControls::RegisterUIControlsScripting();
    RegisterUITextCalls();
    static bool queued = false;
    if (queued)
        return;
    queued = true;
    managed::AddAssemblyRegistration(kUIAssemblyName, &uitextregistration_detail::RegisterAssembly);
}
} // namespace UICore
