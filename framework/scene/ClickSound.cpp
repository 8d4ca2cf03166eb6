#include "framework/scene/ClickSound.h"

#include <string>
#include "engine/ui/layout/LayoutComponents.h"
#include "framework/assets/AssetClasses.h"
#include "framework/audio/AudioService.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace
{
std::string ClickSoundUtf8(const managed::String* s)
{
    return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string();
}
} // namespace

void ClickSound::OnPointerClick(UIEvents::PointerEventInfo*)
{
    if (audioAsset.IsEmpty())
        return;
    AudioService::Play(ClickSoundUtf8(audioAsset.BundleName.Get()), ClickSoundUtf8(audioAsset.AssetName.Get()));
}

managed::Class* RegisterClickSoundClass()
{
    static managed::Class* const klass = [] {
        RegisterAssetClasses();
        managed::Image& image = *managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<ClickSound> builder(image, "VelmoraRuntime", "ClickSound");
        builder.Parent(QuarnEngine::RegisterManagedBehaviourClass());
        // The editor's menu entry and tooltip, where the UI assembly's attribute classes exist.
        if (UICore::ComponentMenuEntry::StaticClass() != nullptr)
        {
            managed::Ref<UICore::ComponentMenuEntry> entry = managed::New<UICore::ComponentMenuEntry>();
            entry->m_Path = managed::String::NewUTF8("Velmora/UI/Control/Click Sound");
            builder.AttributeInstance(managed::Ref<managed::Object>(entry.Get()));
        }
        builder.Field("audioAsset", &ClickSound::audioAsset);
        if (UICore::FieldTooltip::StaticClass() != nullptr)
        {
            managed::Ref<UICore::FieldTooltip> tip = managed::New<UICore::FieldTooltip>();
            tip->m_Text = managed::String::NewUTF8("The audio asset");
            builder.FieldAttributeInstance(managed::Ref<managed::Object>(tip.Get()));
        }
        return ClickSound::StaticClass();
    }();
    return klass;
}
} // namespace VelmoraRuntime
