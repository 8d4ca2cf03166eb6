// The translated text component on the UI binding tests' world: translations in context and
// plural, the language's font from the shared font cache, late fonts given back, the fonts it
// showed given back when replaced, and the formatted-text hook.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "framework/I18N.h"
#include "framework/assets/AssetRequests.h"
#include "framework/pools/FontCache.h"
#include "framework/ui/components/TextI18N.h"
#include "framework/ui/components/UIControlHelpers.h"
#include "platform/managed/Format.h"
#include "tests/engine/ui/controls/ControlsTestSupport.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tests/engine/ui/text/UITextTestSupport.h"
#include "tests/framework/ui/UIBindTestSupport.h"

namespace texti18n_tests
{
using VelmoraRuntime::I18N;
using VelmoraRuntime::TextI18N;

const int32_t kFrench = 14, kGerman = 15, kSpanish = 34;

// An MO catalogue of (source, translation) pairs; a context is "context\x04source", plural
// sources and translations hold their forms separated by NUL.
std::vector<uint8_t> Mo(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::vector<uint8_t> out;
    auto word = [&out](uint32_t w) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    };
    const uint32_t n = uint32_t(entries.size()), sources = 20, translations = sources + 8 * n;
    const uint32_t data = translations + 8 * n;
    word(0x950412de);
    word(0);
    word(n);
    word(sources);
    word(translations);
    std::string blob;
    for (int table = 0; table < 2; ++table)
        for (const auto& e : entries)
        {
            const std::string& s = table == 0 ? e.first : e.second;
            word(uint32_t(s.size()));
            word(data + uint32_t(blob.size()));
            blob += s;
            blob.push_back('\0');
        }
    out.insert(out.end(), blob.begin(), blob.end());
    return out;
}

std::map<std::string, std::vector<uint8_t>>& Catalogues()
{
    static std::map<std::string, std::vector<uint8_t>> c;
    return c;
}
void LoadText(const VelmoraRuntime::I18NAssetRef& asset, I18N::LoadCallback done)
{
    auto it = Catalogues().find(asset.assetName);
    if (it == Catalogues().end())
    {
        done(nullptr);
        return;
    }
    I18N::LoadedAsset loaded{true, it->second.data(), it->second.size()};
    done(&loaded);
}

// Font loads answered when the test says so.
class FontRequest : public VelmoraRuntime::LoadObjectRequest
{
public:
    bool done = false;
    managed::Ref<QuarnEngine::Object> asset;
    bool KeepWaiting() override { return !done; }
    managed::Ref<QuarnEngine::Object> GetAsset() override { return asset; }
};
struct FontLoads
{
    std::vector<std::string> loads, unloads;
    std::vector<managed::Ref<FontRequest>> requests;
    std::vector<managed::Enumerator> routines;
    std::map<std::string, managed::Ref<QuarnEngine::Object>> fonts;
};
FontLoads& Loads()
{
    static FontLoads loads;
    return loads;
}
std::string U8(const managed::String* s) { return s ? managed::Utf8Of(managed::ViewOf(s)) : std::string(); }
managed::Ref<VelmoraRuntime::LoadObjectRequest> Load(const VelmoraRuntime::AssetID& id, managed::TypeObject*, bool)
{
    Loads().loads.push_back(U8(id.BundleName.Get()) + ":" + U8(id.AssetName.Get()));
    managed::Ref<FontRequest> request = managed::New<FontRequest>();
    Loads().requests.push_back(request);
    return managed::Ref<VelmoraRuntime::LoadObjectRequest>(request.Get());
}
managed::Ref<managed::Object> Run(managed::IEnumerator* routine)
{
    managed::Ref<managed::IEnumerator> r(routine);
    if (routine->MoveNext())
        Loads().routines.push_back(managed::Enumerator(r));
    return managed::Ref<managed::Object>(routine);
}
bool Unload(const std::string& bundle)
{
    Loads().unloads.push_back(bundle);
    return true;
}
bool IsLocal(const std::string&) { return false; }
const VelmoraRuntime::CacheSupport::Calls kCalls = {&Load, &Run, &Unload, &IsLocal};

// Answers the i-th load and steps the coroutines until none can move.
void Finish(size_t i)
{
    FontLoads& f = Loads();
    f.requests[i]->done = true;
    auto it = f.fonts.find(f.loads[i]);
    if (it != f.fonts.end())
        f.requests[i]->asset = it->second;
    else
        f.requests[i]->Error = "missing " + f.loads[i];
    for (int round = 0; round < 4; ++round)
    {
        std::vector<managed::Enumerator> running;
        running.swap(f.routines);
        for (managed::Enumerator& routine : running)
        {
            auto* wait = dynamic_cast<QuarnEngine::ConditionalYield*>(routine->get_Current().Get());
            if ((wait != nullptr && wait->KeepWaiting()) || routine->MoveNext())
                f.routines.push_back(routine);
        }
    }
}

bool gFormattedPresent = false;
std::vector<std::string> gFormatted;
bool FormattedSet(QuarnEngine::Object*, managed::String* text)
{
    if (!gFormattedPresent)
        return false;
    gFormatted.push_back(U8(text));
    return true;
}

class TextI18NTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        w = std::make_unique<uibindtest::BindWorld>();
        Loads() = FontLoads();
        VelmoraRuntime::CacheSupport::SetCalls(&kCalls);
        VelmoraRuntime::FontCache::Instance()->Clear();
        I18N::ResetState();
        I18N::Services services;
        services.systemLanguage = [] { return kFrench; };
        services.loadTextAsset = &LoadText;
        I18N::SetServices(services);
        Catalogues().clear();
        Catalogues()["fr.mo"] = Mo({{"", "Plural-Forms: nplurals=2; plural=(n > 1);\n"},
                                    {std::string("menu\x04Start"), "Demarrer"},
                                    {std::string("menu\x04" "apple\0apples", 17), std::string("pomme\0pommes", 12)}});
        Catalogues()["de.mo"] = Mo({{std::string("menu\x04Start"), "Beginnen"}});
        table = managed::New<VelmoraRuntime::I18NCatalog>();
        table->Entries = {{kFrench, {"i18n", "fr.mo"}}, {kGerman, {"i18n", "de.mo"}}, {kSpanish, {"", ""}}};
        I18N::SetCatalogTable(table.Get());
        I18N::SetLanguage(kFrench);
        gFormattedPresent = false;
        gFormatted.clear();
        VelmoraRuntime::FormattedTextHooks hooks;
        hooks.setText = &FormattedSet;
        VelmoraRuntime::SetFormattedTextHooks(hooks);
        for (int i = 0; i < 2; ++i)
            fonts.push_back(uitexttest::MakeFont(true, 16));
        Loads().fonts["fonts:fr"] = uitexttest::Managed(fonts[0]);
        Loads().fonts["fonts:de"] = uitexttest::Managed(fonts[1]);
    }
    void TearDown() override
    {
        VelmoraRuntime::SetFormattedTextHooks(VelmoraRuntime::FormattedTextHooks());
        w.reset();
        VelmoraRuntime::FontCache::Instance()->Clear();
        VelmoraRuntime::CacheSupport::SetCalls(nullptr);
        Loads().routines.clear();
        I18N::ResetState();
        for (TextRendering::Font* f : fonts)
            uitexttest::DestroyFont(f);
    }
    // A label: a Text and a TextI18N (inactive until the test activates it).
    TextI18N* Label(const char* source, bool withFonts)
    {
        go = w->Object("Title");
        go->Deactivate();
        text = w->Add<UICore::Text>(go);
        text->SetContentUtf8("before");
        auto* label = w->Add<TextI18N>(go);
        label->context = managed::String::NewUTF8("menu");
        label->text = managed::String::NewUTF8(source);
        if (withFonts)
        {
            label->font = managed::New<VelmoraRuntime::I18NFont>();
            label->font->Entries = {{kFrench, {"fonts", "fr"}}, {kGerman, {"fonts", "de"}}};
        }
        return label;
    }
    VelmoraRuntime::CacheEntry* Item(const char* asset)
    {
        return VelmoraRuntime::FontCache::Instance()->FindEntry(
            VelmoraRuntime::AssetID(managed::String::NewUTF8("fonts").Get(), managed::String::NewUTF8(asset).Get()));
    }
    std::unique_ptr<uibindtest::BindWorld> w;
    managed::Ref<VelmoraRuntime::I18NCatalog> table;
    std::vector<TextRendering::Font*> fonts;
    GameObject* go = nullptr;
    UICore::Text* text = nullptr;
};
} // namespace texti18n_tests

using texti18n_tests::TextI18NTest;
using texti18n_tests::Loads;

TEST_F(TextI18NTest, WithoutAFontTableItTranslatesInContextAtActivationAndOnLanguageChanges)
{
    TextI18N* label = Label("Start", false);
    EXPECT_EQ("before", text->GetContentUtf8());
    go->Activate();
    EXPECT_EQ("Demarrer", text->GetContentUtf8());
    EXPECT_TRUE(Loads().loads.empty()) << "nothing loaded without a font table";
    I18N::SetLanguage(texti18n_tests::kGerman);
    EXPECT_EQ("Beginnen", text->GetContentUtf8());
    // Plural: the singular look-up while the plural text is empty, whatever the count.
    I18N::SetLanguage(texti18n_tests::kFrench);
    label->text = managed::String::NewUTF8("apple");
    label->SetCount(3);
    EXPECT_EQ("pomme", texti18n_tests::U8(label->TranslatedText().Get()));
    label->pluralText = managed::String::NewUTF8("apples");
    // With a plural text, the plural look-up with the count (its form is the culture's rule).
    EXPECT_EQ(texti18n_tests::U8(I18N::TranslateInContextPlural(label->context.Get(), label->text.Get(),
                                                                label->pluralText.Get(), 3)
                                     .Get()),
              texti18n_tests::U8(label->TranslatedText().Get()));
    label->text = managed::String::NewUTF8("pear");
    label->pluralText = managed::String::NewUTF8("pears");
    EXPECT_EQ("pears", texti18n_tests::U8(label->TranslatedText().Get())) << "an untranslated plural answers its own form";
    label->text = managed::String::NewUTF8("apple");
    label->pluralText = managed::String::NewUTF8("apples");
    label->SetCount(1);
    label->RefreshText();
    EXPECT_EQ("pomme", text->GetContentUtf8());
    // No catalogue for the language: the source text.
    I18N::SetLanguage(texti18n_tests::kSpanish);
    EXPECT_EQ("apple", text->GetContentUtf8());
}

TEST_F(TextI18NTest, TheLanguagesFontComesFromTheCacheAndALateFontGoesBackAtOnce)
{
    Label("Start", true);
    go->Activate();
    ASSERT_EQ((std::vector<std::string>{"fonts:fr"}), Loads().loads);
    EXPECT_EQ("before", text->GetContentUtf8()) << "the text waits for its font";
    texti18n_tests::Finish(0);
    EXPECT_EQ(uitexttest::Managed(fonts[0]), text->GetFont().Get());
    EXPECT_EQ("Demarrer", text->GetContentUtf8());
    EXPECT_EQ(1, Item("fr")->RefCount);

    // The language changes to German and back before the German font arrives: that load is
    // late and goes straight back.
    I18N::SetLanguage(texti18n_tests::kGerman);
    ASSERT_EQ(2u, Loads().loads.size());
    I18N::SetLanguage(texti18n_tests::kFrench);
    texti18n_tests::Finish(1);
    EXPECT_EQ(0, Item("de")->RefCount) << "the late font was given back";
    EXPECT_EQ(uitexttest::Managed(fonts[0]), text->GetFont().Get()) << "the late load touches nothing";
    // The French refresh reused the loaded item; the font shown before is given back when
    // its successor (the same font here) is on the text, so one reference stays.
    EXPECT_EQ(1, Item("fr")->RefCount);
    EXPECT_EQ("Demarrer", text->GetContentUtf8());

    // Now German for real: the French font goes back once the German one is shown.
    I18N::SetLanguage(texti18n_tests::kGerman);
    texti18n_tests::Finish(Loads().loads.size() - 1);
    EXPECT_EQ(uitexttest::Managed(fonts[1]), text->GetFont().Get());
    EXPECT_EQ("Beginnen", text->GetContentUtf8());
    EXPECT_EQ(0, Item("fr")->RefCount);
    EXPECT_EQ(1, Item("de")->RefCount);
    // Destroying the label gives its font back.
    UICore::UIObjectCalls::DestroyImmediate(controlstest::ControlsWorld::Managed(go));
    EXPECT_EQ(0, Item("de")->RefCount);
}

TEST_F(TextI18NTest, ALanguageWithoutAFontLogsItsNumberAndKeepsTheText)
{
    TextI18N* label = Label("Start", true);
    label->font->Entries.pop_back();
    I18N::SetLanguage(texti18n_tests::kGerman);
    go->Activate();
    EXPECT_TRUE(Loads().loads.empty());
    EXPECT_EQ("before", text->GetContentUtf8());
    EXPECT_EQ(1, w->log->Count(VelmoraRuntime::LogLevel::Error, "TextI18N on Title has no font for language 15"))
        << ::testing::PrintToString(w->log->lines);
}

TEST_F(TextI18NTest, AFormattedTextOnTheObjectTakesTheTranslationInsteadOfTheText)
{
    texti18n_tests::gFormattedPresent = true;
    Label("Start", false);
    go->Activate();
    EXPECT_EQ(std::vector<std::string>{"Demarrer"}, texti18n_tests::gFormatted);
    EXPECT_EQ("before", text->GetContentUtf8());
}

// The real formatted-text component (no hook): it takes the translation and redraws it on the
// Text, only when the text changes.
TEST_F(TextI18NTest, TheFormattedTextComponentKeepsTheTranslationAndRedrawsOnlyOnAChange)
{
    VelmoraRuntime::SetFormattedTextHooks(VelmoraRuntime::FormattedTextHooks());
    Label("Start", false);
    auto* formatted = w->Add<VelmoraRuntime::FormattedText>(go);
    go->Activate();
    EXPECT_EQ("Demarrer", texti18n_tests::U8(formatted->get_text().Get()));
    EXPECT_EQ("Demarrer", text->GetContentUtf8());
    // The same text again: no redraw (what the Text shows meanwhile stays).
    text->SetContentUtf8("elsewhere");
    formatted->SetText(managed::String::NewUTF8("Demarrer").Get());
    EXPECT_EQ("elsewhere", text->GetContentUtf8());
    // A change redraws, a language change among them.
    I18N::SetLanguage(texti18n_tests::kGerman);
    EXPECT_EQ("Beginnen", texti18n_tests::U8(formatted->get_text().Get()));
    EXPECT_EQ("Beginnen", text->GetContentUtf8());
    formatted->SetText(nullptr);
    EXPECT_EQ(nullptr, formatted->get_text().Get());
}

TEST_F(TextI18NTest, TablesReadFromBundlesLookUpTheirStoredEntries)
{
    namespace t = texti18n_tests;
    using VelmoraRuntime::AssetID;
    VelmoraRuntime::RegisterI18NClasses();
    auto S = [](const char* s) { return managed::String::NewUTF8(s); };
    // The stored form, as the field serializer fills it: records in an array, with an empty
    // slot and an element of another class that are skipped.
    managed::Ref<VelmoraRuntime::I18NCatalog> stored = managed::New<VelmoraRuntime::I18NCatalog>();
    stored->Entries = {{t::kSpanish, {"stale", "es.mo"}}};
    stored->m_Records = managed::Array::New(VelmoraRuntime::I18NCatalogEntryRecord::StaticClass(), 3);
    managed::Ref<VelmoraRuntime::I18NCatalogEntryRecord> german = managed::New<VelmoraRuntime::I18NCatalogEntryRecord>();
    german->Language = t::kGerman;
    german->MoFile = AssetID(S("i18n").Get(), S("de.mo").Get());
    stored->m_Records->SetRef(1, german.Get());
    stored->m_Records->SetRef(2, managed::New<VelmoraRuntime::I18NFontEntryRecord>().Get());
    VelmoraRuntime::I18NAssetRef found;
    ASSERT_TRUE(stored->Find(t::kGerman, found));
    EXPECT_EQ("i18n:de.mo", found.ToString());
    EXPECT_FALSE(stored->Find(t::kSpanish, found)) << "the stored entries replace the ones in code";
    ASSERT_EQ(1u, stored->Entries.size());

    // A stored font table drives the label's font.
    TextI18N* label = Label("Start", true);
    label->font->m_Records = managed::Array::New(VelmoraRuntime::I18NFontEntryRecord::StaticClass(), 1);
    managed::Ref<VelmoraRuntime::I18NFontEntryRecord> french = managed::New<VelmoraRuntime::I18NFontEntryRecord>();
    french->Language = t::kFrench;
    french->Font = AssetID(S("fonts").Get(), S("serif").Get());
    label->font->m_Records->SetRef(0, french.Get());
    go->Activate();
    EXPECT_EQ((std::vector<std::string>{"fonts:serif"}), Loads().loads);
    // The table read from a bundle switches the language's catalogue the same way.
    I18N::SetCatalogTable(stored.Get());
    I18N::SetLanguage(t::kGerman);
    EXPECT_EQ("Beginnen", t::U8(label->TranslatedText().Get()));
}

TEST_F(TextI18NTest, AFontThatFailsToLoadStillLeavesTheTranslationOnTheText)
{
    Label("Start", true);
    texti18n_tests::Loads().fonts.erase("fonts:fr");
    managed::Ref<QuarnEngine::Font> before = text->GetFont();
    go->Activate();
    ASSERT_EQ((std::vector<std::string>{"fonts:fr"}), texti18n_tests::Loads().loads);
    EXPECT_EQ("before", text->GetContentUtf8()) << "the text waits for its font";
    texti18n_tests::Finish(0);
    EXPECT_EQ("Demarrer", text->GetContentUtf8()) << "translated although the font never came";
    EXPECT_EQ(before.Get(), text->GetFont().Get()) << "in the font it had";
}
