#include "framework/ui/components/TextI18N.h"

#include <string>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "framework/I18N.h"
#include "framework/logging/LogChannel.h"
#include "framework/pools/FontCache.h"
#include "framework/ui/UIBindCalls.h"
#include "framework/ui/UIClassRegistration.h"
#include "framework/ui/components/UIControlHelpers.h"
#include "platform/managed/Format.h"

namespace VelmoraRuntime
{
namespace texti18n_detail
{
FormattedTextHooks& Hooks()
{
    static FormattedTextHooks hooks;
    return hooks;
}
std::string NameOf(QuarnEngine::Object* o)
{
    managed::Ref<managed::String> name = UICore::UIObjectCalls::GetName(o);
    return name ? managed::Utf8Of(managed::ViewOf(name.Get())) : std::string();
}
managed::Ref<managed::String> Str(const std::string& s) { return managed::String::NewUTF8(s.c_str()); }
} // namespace texti18n_detail

const char* const TextI18N::kChannelName = "TextI18N";

void SetFormattedTextHooks(const FormattedTextHooks& hooks) { texti18n_detail::Hooks() = hooks; }
const FormattedTextHooks& GetFormattedTextHooks() { return texti18n_detail::Hooks(); }

void TextI18N::OnEnable()
{
    TranslatableBehaviour::OnEnable();
    RefreshText();
}

void TextI18N::RefreshText()
{
    managed::Ref<UICore::Text> target = QuarnEngine::ComponentLookups::GetComponent<UICore::Text>(this);
    if (!target || !UIBindCalls::IsAlive(target.Get()))
        return;
    if (!font)
    {
        ApplyText(target.Get());
        return;
    }
    const int32_t language = I18N::GetLanguage();
    I18NAssetRef id = font->Find(language);
    if (id.IsEmpty())
    {
        LogChannel::Get(kChannelName)
            ->LogText(LogLevel::Error,
                      "TextI18N on " + texti18n_detail::NameOf(this) + " has no font for language " + std::to_string(language),
                      this);
        // The built-in font (Text's reset takes it); the text keeps what it shows.
        target->Reset();
        return;
    }
    ++m_PendingLoads;
    managed::Ref<TextI18N> self(this);
    AssetID assetId(texti18n_detail::Str(id.bundleName).Get(), texti18n_detail::Str(id.assetName).Get());
    FontCache::Instance()->LoadAsync(assetId, [self, language](QuarnEngine::Object* loaded) {
        self->OnFontLoaded(language, loaded);
    });
}

void TextI18N::OnFontLoaded(int32_t language, QuarnEngine::Object* loaded)
{
    --m_PendingLoads;
    managed::Ref<UICore::Text> target =
        UIBindCalls::IsAlive(this) ? QuarnEngine::ComponentLookups::GetComponent<UICore::Text>(this) : nullptr;
    if (loaded == nullptr)
    {
        // The font could not be had (the cache logged why): the translation still shows, in
        // the font the text has.
        if (target && I18N::GetLanguage() == language)
            ApplyText(target.Get());
        return;
    }
    auto* asFont = dynamic_cast<QuarnEngine::Font*>(loaded);
    if (I18N::GetLanguage() != language || !target || asFont == nullptr)
    {
        FontCache::Instance()->Release(loaded, false);
        return;
    }
    target->SetFont(asFont);
    // The font shown before goes back only now that its successor is on the text.
    managed::Ref<QuarnEngine::Object> previous = m_HeldFont;
    m_HeldFont = loaded;
    if (previous)
        FontCache::Instance()->Release(previous.Get(), false);
    ApplyText(target.Get());
}

void TextI18N::ApplyText(UICore::Text* target)
{
    managed::Ref<managed::String> translated = TranslatedText();
    const FormattedTextHooks& hooks = texti18n_detail::Hooks();
    if (hooks.setText != nullptr)
    {
        if (hooks.setText(this, translated.Get()))
            return;
    }
    else if (managed::Ref<FormattedText> formatted = QuarnEngine::ComponentLookups::GetComponent<FormattedText>(this))
    {
        formatted->SetText(translated.Get());
        return;
    }
    if (target != nullptr)
        target->SetContent(translated.Get());
}

void TextI18N::OnDestroy()
{
    if (m_HeldFont)
        FontCache::Instance()->Release(m_HeldFont.Get(), false);
    m_HeldFont = nullptr;
    TranslatableBehaviour::OnDestroy();
}

void RegisterTextI18NClass()
{
    static bool done = [] {
        namespace reg = UIClassRegistration;
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        // The font table is a script asset of its own.
        RegisterI18NClasses();
        managed::ClassBuilder<TextI18N> klass(*image, "VelmoraRuntime", "TextI18N");
        klass.Parent(TranslatableBehaviour::StaticClass()).AttributeInstance(reg::Menu("Velmora/UI/Control/Text I18N"));
        klass.Field("font", &TextI18N::font, I18NFont::StaticClass(), managed::kFieldPublic);
        klass.FieldAttributeInstance(reg::Tooltip("The font for i18n support."));
        klass.Method("Refresh", &TextI18N::RefreshText)
            .Method("get_count", &TextI18N::GetCount)
            .Method("set_count", &TextI18N::SetCount);
        return true;
    }();
    (void)done;
}
} // namespace VelmoraRuntime
