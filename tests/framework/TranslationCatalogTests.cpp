#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "framework/CatalogFileReader.h"
#include "framework/PluralFormRules.h"
#include "framework/TranslationCatalog.h"
#include "platform/managed/CultureInfo.h"
#include "platform/managed/Encoding.h"
#include "platform/managed/Runtime.h"

namespace translationcatalog_tests
{
using managed::Ref;
using VelmoraRuntime::CatalogFileReader;
using VelmoraRuntime::PluralFormRules;
using VelmoraRuntime::TranslationCatalog;

Ref<managed::String> S(const char* utf8)
{
    return managed::String::NewUTF8(utf8);
}

std::string U8(const managed::String* s)
{
    if (s == nullptr)
        return "<null>";
    std::string out(size_t(s->GetLength()) * 3, '\0');
    int n = managed::ConvertUTF16toUTF8(s->GetChars(), size_t(s->GetLength()), out.data());
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
}

Ref<managed::CultureInfo> Culture(const char* name)
{
    return managed::New<managed::CultureInfo>(std::string(name));
}

// "System.FormatException: message" of the exception `f` raises, or "" when it raises none.
template <typename F> std::string RaisedBy(F&& f)
{
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow& e)
    {
        return U8(managed::GetExceptionMessage(e.exception.Get()).Get());
    }
    return "";
}

Ref<managed::Array> Args(std::initializer_list<Ref<managed::Object>> items)
{
    managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().object, items.size());
    int64_t i = 0;
    for (const auto& o : items)
        a->SetRef(i++, o.Get());
    return a;
}

// An MO file written word by word, for layouts msgfmt will not make.
struct MoBuilder
{
    std::vector<std::pair<std::string, std::string>> entries;
    uint32_t revision = 0;

    std::vector<uint8_t> Build() const
    {
        const uint32_t n = uint32_t(entries.size());
        std::vector<uint8_t> out;
        auto word = [&out](uint32_t w)
        {
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(w >> (8 * i)));
        };
        const uint32_t sources = 28, translations = sources + 8 * n;
        uint32_t data = translations + 8 * n;
        word(0x950412de);
        word(revision);
        word(n);
        word(sources);
        word(translations);
        word(0);
        word(0);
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
};

void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(w >> (8 * i));
}

const char* const kPo = R"(msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"

msgid "Hello"
msgstr "Bonjour"

msgid "{0} apple"
msgid_plural "{0} apples"
msgstr[0] "{0} pomme"
msgstr[1] "{0} pommes"

msgctxt "menu"
msgid "Open"
msgstr "Ouvrir"

msgctxt "menu"
msgid "File"
msgid_plural "Files"
msgstr[0] "Fichier"
msgstr[1] "Fichiers"

msgid "Snow ☃ {0}"
msgstr "Neige ☃ {0}"

msgid "Untranslated"
msgstr ""
)";

class TranslationCatalogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        managed::Initialize("TestDomain");
        char pattern[] = "/tmp/translationcatalog-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_Dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_Dir); }

    // Compiles PO text with GNU msgfmt into `path` and answers its bytes.
    std::vector<uint8_t> Msgfmt(const char* po, const std::string& path)
    {
        const std::string poPath = m_Dir + "/fixture.po";
        std::ofstream(poPath) << po;
        const std::string command = "msgfmt -o '" + path + "' '" + poPath + "'";
        EXPECT_EQ(0, std::system(command.c_str())) << "msgfmt (package gettext) must be installed";
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<uint8_t> Msgfmt(const char* po) { return Msgfmt(po, m_Dir + "/fixture.mo"); }

    std::string m_Dir;
};
} // namespace translationcatalog_tests

using translationcatalog_tests::Args;
using translationcatalog_tests::Culture;
using translationcatalog_tests::MoBuilder;
using translationcatalog_tests::RaisedBy;
using translationcatalog_tests::S;
using translationcatalog_tests::TranslationCatalogTest;
using translationcatalog_tests::U8;
using VelmoraRuntime::CatalogFileReader;
using VelmoraRuntime::PluralFormRules;
using VelmoraRuntime::TranslationCatalog;

TEST_F(TranslationCatalogTest, ReadsMsgfmtOutputWithPluralsContextsAndHeader)
{
    std::vector<uint8_t> mo = Msgfmt(translationcatalog_tests::kPo);
    ASSERT_GE(mo.size(), 20u);
    auto fr = Culture("fr-FR");
    auto cat = managed::New<TranslationCatalog>(mo.data(), mo.size(), fr.Get());
    ASSERT_TRUE(cat);

    EXPECT_EQ("Bonjour", U8(cat->Lookup(S("Hello").Get()).Get()));
    EXPECT_EQ("Goodbye", U8(cat->Lookup(S("Goodbye").Get()).Get()));
    // msgfmt leaves untranslated messages out: the source text answers.
    EXPECT_EQ("Untranslated", U8(cat->Lookup(S("Untranslated").Get()).Get()));
    EXPECT_EQ("Neige ☃ 3", U8(cat->Lookup(S("Snow ☃ {0}").Get(), Args({managed::Box<int32_t>(3)}).Get()).Get()));

    // French: formula 3 (0 and 1 singular).
    EXPECT_EQ("{0} pomme", U8(cat->LookupPlural(S("{0} apple").Get(), S("{0} apples").Get(), 0).Get()));
    EXPECT_EQ("2 pommes", U8(cat->LookupPlural(S("{0} apple").Get(), S("{0} apples").Get(), 2,
                                               Args({managed::Box<int64_t>(2)}).Get())
                                 .Get()));

    EXPECT_EQ("Ouvrir", U8(cat->LookupInContext(S("menu").Get(), S("Open").Get()).Get()));
    EXPECT_EQ("Open", U8(cat->LookupInContext(S("toolbar").Get(), S("Open").Get()).Get()));
    EXPECT_EQ("Open", U8(cat->Lookup(S("Open").Get()).Get())); // only the context key exists
    EXPECT_EQ("Fichiers", U8(cat->LookupPluralInContext(S("menu").Get(), S("File").Get(), S("Files").Get(), 4).Get()));
    EXPECT_EQ("Files", U8(cat->LookupPluralInContext(S("disk").Get(), S("File").Get(), S("Files").Get(), 4).Get()));
    EXPECT_EQ("File", U8(cat->LookupPluralInContext(S("disk").Get(), S("File").Get(), S("Files").Get(), 1).Get()));
    EXPECT_EQ("Fichier", // no placeholder: the argument is unused
              U8(cat->LookupPluralInContext(S("menu").Get(), S("File").Get(), S("Files").Get(), 1, Args({S("7")}).Get())
                     .Get()));
    EXPECT_EQ("Ouvrir!", U8(cat->LookupInContext(S("menu").Get(), S("Open").Get(), Args({}).Get()).Get()) + "!");

    // The header sits under the empty key; GetEntry answers none for an empty or null key.
    managed::Array* header = cat->GetTranslations().Find(std::u16string_view());
    ASSERT_NE(nullptr, header);
    EXPECT_NE(std::string::npos, U8(static_cast<managed::String*>(header->GetRef(0))).find("Plural-Forms"));
    EXPECT_FALSE(cat->GetEntry(S("").Get()));
    EXPECT_FALSE(cat->GetEntry(static_cast<const managed::String*>(nullptr)));
    EXPECT_FALSE(cat->GetEntry(S("absent").Get()));
    managed::Ref<managed::Array> apples = cat->GetEntry(S("{0} apple").Get());
    ASSERT_TRUE(apples);
    ASSERT_EQ(2u, apples->GetLength());
    EXPECT_EQ("{0} pommes", U8(static_cast<managed::String*>(apples->GetRef(1))));
    managed::Ref<managed::Array> open = cat->GetEntry(u"menu\u0004Open");
    ASSERT_TRUE(open);
    EXPECT_EQ(1u, open->GetLength());
}

TEST_F(TranslationCatalogTest, PluralFormComesFromTheCatalogueCulture)
{
    MoBuilder b;
    b.entries = {{std::string("one\0many", 8), std::string("first\0second", 12)}};
    std::vector<uint8_t> mo = b.Build();
    struct Case
    {
        const char* culture;
        int64_t n;
        const char* expected;
    } cases[] = {
        {"en-US", 5, "second"},                        // formula 2
        {"en-US", 1, "first"},  {"ja-JP", 5, "first"}, // formula 0
        {"ar", 1, "second"},                           // formula 1: form 1 exists
        {"ar", 3, "many"},                             // form 3 is past the array: the source texts answer
        {"ar", 1000, "many"},   {"pl", 1, "first"},    {"xx-YY", 5, "first"}, // unknown language: form 0
        {"", 1, "first"},                                                     // invariant: no code
    };
    for (const Case& c : cases)
    {
        auto cat = managed::New<TranslationCatalog>(mo.data(), mo.size(), Culture(c.culture).Get());
        EXPECT_EQ(c.expected, U8(cat->LookupPlural(S("one").Get(), S("many").Get(), c.n).Get()))
            << c.culture << " n=" << c.n;
    }
    // A rule registered for the culture wins over the table.
    PluralFormRules::Shared().RegisterRule("en-US", [](int64_t) { return 0; });
    auto cat = managed::New<TranslationCatalog>(mo.data(), mo.size(), Culture("en-US").Get());
    EXPECT_EQ("first", U8(cat->LookupPlural(S("one").Get(), S("many").Get(), 5).Get()));
    PluralFormRules::Shared().RegisterRule("en-US", PluralFormRules::Rule());
    EXPECT_EQ("second", U8(cat->LookupPlural(S("one").Get(), S("many").Get(), 5).Get()));
}

TEST_F(TranslationCatalogTest, HeaderChecks)
{
    std::vector<uint8_t> mo = Msgfmt(translationcatalog_tests::kPo);
    VelmoraRuntime::CatalogTable map;
    EXPECT_EQ(std::string("System.FormatException: ") + CatalogFileReader::kShortMessage,
              RaisedBy([&] { CatalogFileReader::Read(mo.data(), 19, map); }));
    EXPECT_EQ(std::string("System.FormatException: ") + CatalogFileReader::kShortMessage,
              RaisedBy([&] { CatalogFileReader::Read(nullptr, 0, map); }));

    std::vector<uint8_t> v1 = mo;
    translationcatalog_tests::PutWord(v1, 4, 0x0001FFFFu); // major 1, any minor: read
    EXPECT_EQ("", RaisedBy([&] { CatalogFileReader::Read(v1.data(), v1.size(), map); }));
    EXPECT_GT(map.size(), 4u);
    // The magic number is not checked: any byte order mark value reads the same words.
    translationcatalog_tests::PutWord(v1, 0, 0x12345678u);
    EXPECT_EQ("", RaisedBy([&] { CatalogFileReader::Read(v1.data(), v1.size(), map); }));

    std::vector<uint8_t> v2 = mo;
    translationcatalog_tests::PutWord(v2, 4, 0x00020000u);
    map.Clear();
    EXPECT_EQ("System.FormatException: Unsupported MO file major revision: 2.",
              RaisedBy([&] { CatalogFileReader::Read(v2.data(), v2.size(), map); }));
    EXPECT_TRUE(map.empty());
}

TEST_F(TranslationCatalogTest, PlainAndPluralWithOneSingularShareAKeyAndFail)
{
    MoBuilder b;
    b.entries = {{"", "header"}, {"cat", "chat"}, {std::string("cat\0cats", 8), std::string("chat\0chats", 10)}};
    std::vector<uint8_t> mo = b.Build();
    EXPECT_EQ(std::string("System.ArgumentException: ") + CatalogFileReader::kDuplicateMessage,
              RaisedBy([&] { managed::New<TranslationCatalog>(mo.data(), mo.size()); }));
}

TEST_F(TranslationCatalogTest, OutOfRangeTablesAndStringsAreRefusedAndTheOldCatalogueStays)
{
    MoBuilder b;
    b.entries = {{"a", "A"}, {"b", "B"}};
    const std::vector<uint8_t> good = b.Build();
    auto cat = managed::New<TranslationCatalog>(good.data(), good.size(), Culture("en").Get());
    const std::string bounds = std::string("System.FormatException: ") + CatalogFileReader::kBoundsMessage;
    struct Patch
    {
        const char* what;
        size_t at;
        uint32_t value;
    } patches[] = {
        {"huge count", 8, 0xFFFFFFFFu},
        {"count one past the tables", 8, 3},
        {"source table past the end", 12, 0xFFFFFFF0u},
        {"translation table past the end", 16, uint32_t(good.size() - 8)},
        {"string length past the end", 28, 0x7FFFFFFFu},
        {"string offset past the end", 32, uint32_t(good.size() + 1)},
        {"offset plus length wraps", 44 + 0, 0xFFFFFFFFu},
    };
    for (const Patch& p : patches)
    {
        std::vector<uint8_t> bad = good;
        translationcatalog_tests::PutWord(bad, p.at, p.value);
        EXPECT_EQ(bounds, RaisedBy([&] { cat->Load(bad.data(), bad.size()); })) << p.what;
        EXPECT_EQ("A", U8(cat->Lookup(S("a").Get()).Get())) << p.what;
    }
    // A string ending exactly at the end of the data is fine.
    std::vector<uint8_t> tight = good;
    tight.pop_back(); // drop the last NUL: "B" now ends at the data's end
    EXPECT_EQ("", RaisedBy([&] { cat->Load(tight.data(), tight.size()); }));
    EXPECT_EQ("B", U8(cat->Lookup(S("b").Get()).Get()));
}

namespace translationcatalog_tests
{
// `count` entries over one shared string of `shared` bytes 'x' followed by each key's own
// bytes "k<i>" and translation "t<i>". Keys (or translations) marked shared all point at the
// shared string, from byte `i % shared` to its end when `suffixes` (so keys stay distinct).
std::vector<uint8_t> SharedStrings(uint32_t count, uint32_t shared, bool keysShare, bool translationsShare, bool suffixes)
{
    const uint32_t sources = 28, translations = sources + 8 * count, blob = translations + 8 * count;
    std::vector<uint8_t> out(blob, 0);
    PutWord(out, 0, 0x950412de);
    PutWord(out, 8, count);
    PutWord(out, 12, sources);
    PutWord(out, 16, translations);
    out.insert(out.end(), shared, 'x');
    out.push_back(0);
    for (uint32_t i = 0; i < count; ++i)
        for (int table = 0; table < 2; ++table)
        {
            const bool share = table == 0 ? keysShare : translationsShare;
            const size_t entry = (table == 0 ? sources : translations) + size_t(i) * 8;
            const uint32_t from = suffixes ? i % shared : 0;
            if (share)
            {
                PutWord(out, entry, shared - from);
                PutWord(out, entry + 4, blob + from);
                continue;
            }
            const std::string own = (table == 0 ? "k" : "t") + std::to_string(i);
            PutWord(out, entry, uint32_t(own.size()));
            PutWord(out, entry + 4, uint32_t(out.size()));
            out.insert(out.end(), own.begin(), own.end());
            out.push_back(0);
        }
    return out;
}
} // namespace translationcatalog_tests

TEST_F(TranslationCatalogTest, StringsSharingBytesPastTheFileSizeAreRefusedAndTheOldCatalogueStays)
{
    MoBuilder b;
    b.entries = {{"a", "A"}};
    const std::vector<uint8_t> good = b.Build();
    auto cat = managed::New<TranslationCatalog>(good.data(), good.size(), Culture("en").Get());
    const std::string overlap = std::string("System.FormatException: ") + CatalogFileReader::kOverlapMessage;
    struct Case
    {
        const char* what;
        uint32_t count, shared;
        bool keys, translations, suffixes;
        bool refused;
    } cases[] = {
        // 16 Ki entries over one 64 KiB string: 1 GiB of keys from a 1.3 MiB file.
        {"every key the same long string", 16384, 65536, true, false, false, true},
        {"keys distinct suffixes of one string", 4096, 4096, true, false, true, true},
        {"every translation the same long string", 16384, 65536, false, true, false, true},
        {"keys and translations over one string", 1024, 8192, true, true, true, true},
        // Sharing that stays within the file's size is allowed (a writer may merge strings).
        {"two translations share one string", 2, 64, false, true, false, false},
        {"keys share suffixes, total under the size", 4, 16, true, false, true, false},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> mo =
            translationcatalog_tests::SharedStrings(c.count, c.shared, c.keys, c.translations, c.suffixes);
        const std::string raised = RaisedBy([&] { cat->Load(mo.data(), mo.size()); });
        if (c.refused)
        {
            EXPECT_EQ(overlap, raised) << c.what;
            EXPECT_EQ("A", U8(cat->Lookup(S("a").Get()).Get())) << c.what;
        }
        else
        {
            EXPECT_EQ("", raised) << c.what;
            const std::string key = c.keys ? std::string(c.shared, 'x') : "k0";
            const std::string translation = c.translations ? std::string(c.shared, 'x') : "t0";
            EXPECT_EQ(translation, U8(cat->Lookup(S(key.c_str()).Get()).Get())) << c.what;
        }
    }
}

TEST_F(TranslationCatalogTest, InvalidUtf8BecomesReplacementCharacters)
{
    MoBuilder b;
    b.entries = {{"bad\xC3", "x\xFFy"}};
    std::vector<uint8_t> mo = b.Build();
    auto cat = managed::New<TranslationCatalog>(mo.data(), mo.size());
    EXPECT_EQ("x\xEF\xBF\xBDy", U8(cat->Lookup(S("bad\xEF\xBF\xBD").Get()).Get()));
}

TEST_F(TranslationCatalogTest, TranslationsAreFormatStringsCheckedAgainstTheArguments)
{
    MoBuilder b;
    b.entries = {{"n {0}", "past {1}"}, {"m {0}", "bad {0"}, {"ok {0}", "{0,4}|{{x}}"}};
    std::vector<uint8_t> mo = b.Build();
    auto cat = managed::New<TranslationCatalog>(mo.data(), mo.size());
    auto one = Args({managed::Box<int32_t>(7)});
    EXPECT_EQ("   7|{x}", U8(cat->Lookup(S("ok {0}").Get(), one.Get()).Get()));
    EXPECT_EQ(0u, RaisedBy([&] { cat->Lookup(S("n {0}").Get(), one.Get()); }).find("System.FormatException"));
    EXPECT_EQ(0u, RaisedBy([&] { cat->Lookup(S("m {0}").Get(), one.Get()); }).find("System.FormatException"));
    EXPECT_EQ(0u, RaisedBy([&] { cat->LookupPlural(S("n {0}").Get(), S("p").Get(), 1, one.Get()); })
                      .find("System.FormatException"));
}

TEST_F(TranslationCatalogTest, FindsTheFileByFullCultureThenLanguage)
{
    const char* po = "msgid \"Yes\"\nmsgstr \"Sim\"\n";
    ASSERT_EQ(0, mkdir((m_Dir + "/pt").c_str(), 0700));
    ASSERT_EQ(0, mkdir((m_Dir + "/pt/LC_MESSAGES").c_str(), 0700));
    Msgfmt(po, m_Dir + "/pt/LC_MESSAGES/game.mo");

    // pt-BR: no pt_BR folder, the language-only candidate is read.
    auto br = managed::New<TranslationCatalog>("game", m_Dir, Culture("pt-BR").Get());
    EXPECT_EQ("Sim", U8(br->Lookup(S("Yes").Get()).Get()));
    EXPECT_EQ(m_Dir + "/pt/LC_MESSAGES/game.mo",
              TranslationCatalog::FindCatalogFile("game", m_Dir, Culture("pt-BR").Get()));

    ASSERT_EQ(0, mkdir((m_Dir + "/pt_BR").c_str(), 0700));
    ASSERT_EQ(0, mkdir((m_Dir + "/pt_BR/LC_MESSAGES").c_str(), 0700));
    Msgfmt("msgid \"Yes\"\nmsgstr \"Sim (BR)\"\n", m_Dir + "/pt_BR/LC_MESSAGES/game.mo");
    auto br2 = managed::New<TranslationCatalog>("game", m_Dir, Culture("pt-BR").Get());
    EXPECT_EQ("Sim (BR)", U8(br2->Lookup(S("Yes").Get()).Get()));

    // No file: an empty catalogue from the constructor, an IO error naming the folder from the look-up.
    auto de = managed::New<TranslationCatalog>("game", m_Dir, Culture("de-DE").Get());
    ASSERT_TRUE(de);
    EXPECT_EQ(0u, de->GetCount());
    EXPECT_EQ("Yes", U8(de->Lookup(S("Yes").Get()).Get()));
    std::string raised = RaisedBy([&] { TranslationCatalog::FindCatalogFile("game", m_Dir, Culture("de-DE").Get()); });
    EXPECT_EQ(0u, raised.find("System.IO.IOException")) << raised;
    EXPECT_NE(std::string::npos, raised.find(m_Dir));

    // A file that is found but bad is not swallowed.
    std::ofstream(m_Dir + "/pt_BR/LC_MESSAGES/broken.mo") << "short";
    EXPECT_EQ(std::string("System.FormatException: ") + CatalogFileReader::kShortMessage,
              RaisedBy([&] { managed::New<TranslationCatalog>("broken", m_Dir, Culture("pt-BR").Get()); }));
}

TEST_F(TranslationCatalogTest, ByteArrayInputAndDefaultCulture)
{
    MoBuilder b;
    b.entries = {{"k", "v"}};
    std::vector<uint8_t> mo = b.Build();
    managed::Ref<managed::Array> bytes = managed::Array::New(managed::Corlib().byte, mo.size());
    std::copy(mo.begin(), mo.end(), static_cast<uint8_t*>(bytes->GetData()));
    auto cat = managed::New<TranslationCatalog>(bytes.Get());
    EXPECT_EQ("v", U8(cat->Lookup(S("k").Get()).Get()));
    EXPECT_EQ(managed::CultureInfo::get_CurrentCulture()->Name(), cat->GetCulture()->Name());
    EXPECT_EQ(&PluralFormRules::Shared(), &cat->GetPluralFormRules());
    EXPECT_EQ(0u, RaisedBy([&] { managed::New<TranslationCatalog>(static_cast<const managed::Array*>(nullptr)); })
                      .find("System.ArgumentNullException"));
}

TEST_F(TranslationCatalogTest, AnotherTextEncodingDecodesKeysAndTranslations)
{
    MoBuilder b;
    b.entries = {{"caf\xE9", "Kaffee\xE9"}, {std::string("\xE9t\xE9\0\xE9t\xE9s", 9), std::string("one\0m\xE9ny", 9)}};
    std::vector<uint8_t> mo = b.Build();
    auto cat = managed::New<TranslationCatalog>(Culture("en").Get());
    cat->Load(mo.data(), mo.size(), managed::Encoding::GetEncodingByName("latin1"));
    EXPECT_EQ("Kaffeeé", U8(cat->Lookup(S("café").Get()).Get()));
    EXPECT_EQ("mény", U8(cat->LookupPlural(S("été").Get(), S("étés").Get(), 2).Get()));
}

TEST_F(TranslationCatalogTest, ClassIsRegisteredForTheScripts)
{
    managed::Class* klass = VelmoraRuntime::RegisterTranslationCatalogClass();
    ASSERT_NE(nullptr, klass);
    auto cat = managed::New<TranslationCatalog>();
    EXPECT_EQ(klass, cat->GetClass());
    EXPECT_NE(nullptr, managed::FindMethod(klass, "LookupPlural", 3));
    EXPECT_NE(nullptr, managed::FindMethod(klass, "LookupPluralInContext", 4));
    EXPECT_NE(nullptr, managed::FindMethod(klass, "GetEntry", 1));
}
