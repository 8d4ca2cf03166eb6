#pragma once
// TextI18N fills the UI Text on its object with the translation of its source text for the
// player's language, in the font that language needs (from the I18NFont asset, loaded through the
// shared font cache). It refreshes when enabled and on each language change while enabled. A
// font arriving after the language changed again goes straight back to the cache; the font it
// shows is given back when another one replaces it or the component is destroyed.
#include <cstdint>
#include "framework/ui/components/UIHelpers.h"

namespace QuarnEngine
{
class Object;
}
namespace UICore
{
class Text;
}

namespace VelmoraRuntime
{
class I18NFont;

// Where a translation goes instead of the Text: without a hook, the FormattedText on the same
// object when there is one; a hook (tests) answers false when the object carries none (the text
// then goes to the Text).
struct FormattedTextHooks
{
    bool (*setText)(QuarnEngine::Object* onObjectOf, managed::String* text) = nullptr;
};
void SetFormattedTextHooks(const FormattedTextHooks& hooks);
const FormattedTextHooks& GetFormattedTextHooks();

class TextI18N : public TranslatableBehaviour
{
    MANAGED_OBJECT(TextI18N)
public:
    static const char* const kChannelName;

    // The font for the current language, then the text.
    void RefreshText();
    void ApplyText(UICore::Text* target);
    managed::Ref<managed::String> TranslatedText() const { return Translate(); }
    int32_t GetCount() const { return GetNumber(); }
    void SetCount(int32_t value) { SetNumber(value); }

    void ApplyTranslation() override { RefreshText(); }
    void OnEnable() override;
    void OnDestroy() override;

    managed::Ref<I18NFont> font;
    // The font shown, held in the font cache (null when none came from it).
    managed::Ref<QuarnEngine::Object> m_HeldFont;
    // Loads started and not yet answered (for tests and the sample).
    int32_t m_PendingLoads = 0;

private:
    void OnFontLoaded(int32_t language, QuarnEngine::Object* loaded);
};

// Registers the class in "VelmoraRuntime.dll" (menu "Velmora/UI/Control/Text I18N").
void RegisterTextI18NClass();
} // namespace VelmoraRuntime
