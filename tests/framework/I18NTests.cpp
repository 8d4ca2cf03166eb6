#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "framework/I18N.h"
#include "framework/TranslationCatalog.h"
#include "platform/managed/CultureInfo.h"
#include "platform/managed/Runtime.h"

namespace i18n_tests
{
using VelmoraRuntime::I18N;
using VelmoraRuntime::I18NAssetRef;
using VelmoraRuntime::I18NCatalog;

const int32_t kFrench = 14, kGerman = 15, kSpanish = 34;

// An MO file with one message, "Hello" -> `hello`, and "{0} day"/"{0} days" -> `day`, `days`.
std::vector<uint8_t> Mo(const std::string& hello, const std::string& day = "{0} jour",
                        const std::string& days = "{0} jours")
{
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"Hello", hello}, {std::string("{0} day\0{0} days", 16), day + std::string(1, '\0') + days}};
    std::vector<uint8_t> out;
    auto word = [&out](uint32_t w)
    {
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

struct Pending
{
    I18NAssetRef asset;
    I18N::LoadCallback callback;
};
std::vector<Pending> g_Loads;
std::vector<std::string> g_Errors;
int32_t g_SystemLanguage = 42;

void QueueLoad(const I18NAssetRef& asset, I18N::LoadCallback callback)
{
    g_Loads.push_back(Pending{asset, std::move(callback)});
}

void RecordError(const char* message)
{
    g_Errors.push_back(message);
}

int32_t SystemLanguage()
{
    return g_SystemLanguage;
}

void Deliver(size_t index, const std::vector<uint8_t>* bytes, bool isText = true)
{
    I18N::LoadedAsset asset{isText, bytes != nullptr ? bytes->data() : nullptr, bytes != nullptr ? bytes->size() : 0};
    g_Loads[index].callback(bytes != nullptr ? &asset : nullptr);
}

managed::Ref<managed::String> I18nS(const char* utf8)
{
    return managed::String::NewUTF8(utf8);
}

std::string I18nU8(const managed::Ref<managed::String>& s)
{
    std::string out(size_t(s->GetLength()) * 3, '\0');
    out.resize(size_t(managed::ConvertUTF16toUTF8(s->GetChars(), size_t(s->GetLength()), out.data())));
    return out;
}

managed::Ref<managed::Array> I18nArgs(std::initializer_list<managed::Ref<managed::Object>> items)
{
    managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().object, items.size());
    int64_t i = 0;
    for (const auto& o : items)
        a->SetRef(i++, o.Get());
    return a;
}

class I18NTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        managed::Initialize("TestDomain");
        I18N::ResetState();
        I18N::Services services;
        services.systemLanguage = SystemLanguage;
        services.loadTextAsset = QueueLoad;
        services.logError = RecordError;
        I18N::SetServices(services);
        g_Loads.clear();
        g_Errors.clear();
        g_SystemLanguage = kFrench;
        table = managed::New<I18NCatalog>();
        table->Entries = {{kFrench, {"i18n", "fr.mo"}}, {kGerman, {"i18n", "de.mo"}}, {kSpanish, {"", ""}}};
        notified = 0;
        handle = I18N::AddListener([this] { ++notified; });
    }
    void TearDown() override
    {
        I18N::ResetState();
        g_Loads.clear();
    }

    managed::Ref<I18NCatalog> table;
    int notified = 0;
    I18N::ListenerHandle handle = 0;
};
} // namespace i18n_tests

using i18n_tests::I18nArgs;
using i18n_tests::I18nS;
using i18n_tests::I18NTest;
using i18n_tests::I18nU8;
using VelmoraRuntime::I18N;

TEST_F(I18NTest, WithoutACatalogueTextsComeBackAsGiven)
{
    ASSERT_EQ(nullptr, I18N::GetCatalog());
    auto args = I18nArgs({managed::Box<int32_t>(3)});
    EXPECT_EQ("Hello", I18nU8(I18N::Translate(I18nS("Hello").Get())));
    EXPECT_EQ("3 x", I18nU8(I18N::TranslateFormat(I18nS("{0} x").Get(), args.Get())));
    EXPECT_EQ("{0} day", I18nU8(I18N::TranslatePlural(I18nS("{0} day").Get(), I18nS("{0} days").Get(), 3)));
    EXPECT_EQ("3 day",
              I18nU8(I18N::TranslatePluralFormat(I18nS("{0} day").Get(), I18nS("{0} days").Get(), 3, args.Get())));
    EXPECT_EQ("Open", I18nU8(I18N::TranslateInContext(I18nS("menu").Get(), I18nS("Open").Get())));
    EXPECT_EQ("Open 3",
              I18nU8(I18N::TranslateInContextFormat(I18nS("menu").Get(), I18nS("Open {0}").Get(), args.Get())));
    EXPECT_EQ("File", I18nU8(I18N::TranslateInContextPlural(I18nS("menu").Get(), I18nS("File").Get(),
                                                            I18nS("Files").Get(), 3)));
    EXPECT_EQ("File   3", I18nU8(I18N::TranslateInContextPluralFormat(I18nS("m").Get(), I18nS("File{0,4}").Get(),
                                                                      I18nS("Files").Get(), 3, args.Get())));
}

TEST_F(I18NTest, FirstReadTakesTheSystemLanguageAndTheSameWriteLoadsNothing)
{
    EXPECT_EQ(i18n_tests::kFrench, I18N::GetLanguage());
    I18N::SetCatalogTable(table.Get());
    I18N::SetLanguage(i18n_tests::kFrench);
    EXPECT_TRUE(i18n_tests::g_Loads.empty());
    EXPECT_EQ(0, notified);
}

TEST_F(I18NTest, WritingALanguageLoadsItsCatalogueThenNotifies)
{
    I18N::SetCatalogTable(table.Get());
    I18N::SetLanguage(i18n_tests::kFrench); // before any read: stored and loaded
    ASSERT_EQ(1u, i18n_tests::g_Loads.size());
    EXPECT_EQ("fr.mo", i18n_tests::g_Loads[0].asset.assetName);
    EXPECT_EQ(0, notified);
    // The catalogue's plural rules follow the device's culture.
    const std::string device = managed::CultureInfo::GetDeviceCultureName();
    managed::CultureInfo::SetDeviceCultureName("fr-FR");
    const std::vector<uint8_t> fr = i18n_tests::Mo("Bonjour");
    i18n_tests::Deliver(0, &fr);
    managed::CultureInfo::SetDeviceCultureName(device);
    EXPECT_EQ(1, notified);
    EXPECT_EQ("Bonjour", I18nU8(I18N::Translate(I18nS("Hello").Get())));
    EXPECT_EQ("5 jours", I18nU8(I18N::TranslatePluralFormat(I18nS("{0} day").Get(), I18nS("{0} days").Get(), 5,
                                                            I18nArgs({managed::Box<int64_t>(5)}).Get())));
}

TEST_F(I18NTest, AnOlderLanguagesResultIsDropped)
{
    I18N::SetCatalogTable(table.Get());
    I18N::SetLanguage(i18n_tests::kFrench);
    I18N::SetLanguage(i18n_tests::kGerman);
    ASSERT_EQ(2u, i18n_tests::g_Loads.size());
    const std::vector<uint8_t> fr = i18n_tests::Mo("Bonjour"), de = i18n_tests::Mo("Hallo");
    i18n_tests::Deliver(1, &de);
    i18n_tests::Deliver(0, &fr); // late: ignored, no notification
    EXPECT_EQ(1, notified);
    EXPECT_EQ("Hallo", I18nU8(I18N::Translate(I18nS("Hello").Get())));
}

TEST_F(I18NTest, ReloadFailuresAreLoggedAndNotified)
{
    // No table.
    I18N::SetLanguage(i18n_tests::kGerman);
    EXPECT_EQ(1, notified);
    ASSERT_EQ(1u, i18n_tests::g_Errors.size());

    // A language the table lacks: the catalogue stays.
    I18N::SetCatalogTable(table.Get());
    I18N::LoadCatalog(i18n_tests::Mo("Salut").data(), i18n_tests::Mo("Salut").size());
    I18N::SetLanguage(7);
    EXPECT_EQ(2, notified);
    ASSERT_EQ(2u, i18n_tests::g_Errors.size());
    EXPECT_NE(std::string::npos, i18n_tests::g_Errors[1].find("7"));
    EXPECT_EQ("Salut", I18nU8(I18N::Translate(I18nS("Hello").Get())));

    // An empty MoFile turns translation off.
    I18N::SetLanguage(i18n_tests::kSpanish);
    EXPECT_EQ(3, notified);
    EXPECT_EQ(nullptr, I18N::GetCatalog());
    EXPECT_TRUE(i18n_tests::g_Loads.empty());

    // The asset is missing: logged with its name, notified.
    I18N::SetLanguage(i18n_tests::kFrench);
    i18n_tests::Deliver(0, nullptr);
    EXPECT_EQ(4, notified);
    ASSERT_EQ(3u, i18n_tests::g_Errors.size());
    EXPECT_NE(std::string::npos, i18n_tests::g_Errors[2].find("i18n:fr.mo"));

    // Not a text asset, or a corrupt catalogue: raised from the callback, catalogue kept, no notification.
    I18N::LoadCatalog(i18n_tests::Mo("Salut").data(), i18n_tests::Mo("Salut").size());
    I18N::SetLanguage(i18n_tests::kGerman);
    const std::vector<uint8_t> bad(10, 0);
    EXPECT_THROW(i18n_tests::Deliver(1, &bad, false), managed::ManagedExceptionThrow);
    EXPECT_THROW(i18n_tests::Deliver(1, &bad), managed::ManagedExceptionThrow);
    EXPECT_EQ(4, notified);
    EXPECT_EQ("Salut", I18nU8(I18N::Translate(I18nS("Hello").Get())));
}

TEST_F(I18NTest, NoAssetManagerMeansNoSuchAsset)
{
    I18N::Services services;
    services.logError = i18n_tests::RecordError;
    I18N::SetServices(services);
    EXPECT_EQ(42, I18N::GetLanguage()); // no system language service
    I18N::SetCatalogTable(table.Get());
    I18N::SetLanguage(i18n_tests::kFrench);
    EXPECT_EQ(1, notified);
    ASSERT_EQ(1u, i18n_tests::g_Errors.size());
    EXPECT_NE(std::string::npos, i18n_tests::g_Errors[0].find("i18n:fr.mo"));
}

TEST_F(I18NTest, ListenersRunInOrderAFailingOneIsLoggedAndOnesMayRemoveThemselves)
{
    I18N::RemoveListener(handle);
    std::string calls;
    I18N::ListenerHandle self = 0;
    I18N::AddListener([&calls] { calls += 'a'; });
    I18N::AddListener(
        [&calls]
        {
            calls += 'b';
            managed::RaiseException("System", "InvalidOperationException", "listener broke");
        });
    self = I18N::AddListener(
        [&]
        {
            calls += 'c';
            I18N::RemoveListener(self);
        });
    I18N::ListenerHandle last = I18N::AddListener([&calls] { calls += 'd'; });
    I18N::SetLanguage(i18n_tests::kGerman); // no table: notifies
    I18N::SetLanguage(i18n_tests::kFrench);
    EXPECT_EQ("abcdabd", calls);
    ASSERT_EQ(4u, i18n_tests::g_Errors.size()); // two "no table", two listener failures
    EXPECT_NE(std::string::npos, i18n_tests::g_Errors[1].find("System.InvalidOperationException: listener broke"));
    I18N::RemoveListener(last);
    EXPECT_THROW(I18N::RemoveListener(last), managed::ManagedExceptionThrow);
}

TEST_F(I18NTest, FontAndCatalogueTablesFindTheFirstMatch)
{
    VelmoraRuntime::I18NAssetRef found;
    table->Entries.push_back({i18n_tests::kFrench, {"other", "fr2.mo"}});
    EXPECT_TRUE(table->Find(i18n_tests::kFrench, found));
    EXPECT_EQ("fr.mo", found.assetName);
    EXPECT_FALSE(table->Find(99, found));
    EXPECT_TRUE(found.IsEmpty());
    auto fonts = managed::New<VelmoraRuntime::I18NFont>();
    fonts->Entries = {{i18n_tests::kGerman, {"fonts", "de"}}};
    EXPECT_EQ("de", fonts->Find(i18n_tests::kGerman).assetName);
    EXPECT_TRUE(fonts->Find(i18n_tests::kFrench).IsEmpty());
}
