#include <gtest/gtest.h>
#include <cstring>
#include "platform/managed/CultureInfo.h"
#include "platform/managed/Encoding.h"
#include "tests/platform/managed/TextTestSupport.h"

namespace encodingtests
{
std::string Encode(managed::Encoding* e, const char16_t* text)
{
    std::string out;
    e->Encode(text, out);
    return out;
}
std::u16string Decode(managed::Encoding* e, const std::string& bytes)
{
    std::u16string out;
    e->Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
    return out;
}
} // namespace encodingtests

TEST(EncodingTest, UnicodeFormsRoundTripAndReplaceIllFormedInput)
{
    using encodingtests::Decode;
    using encodingtests::Encode;
    managed::Encoding* utf8 = managed::Encoding::get_UTF8();
    const char16_t* text = u"a\u00E9\u20AC\U0001F600";
    EXPECT_EQ(Encode(utf8, text), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(Decode(utf8, Encode(utf8, text)), text);
    // Each maximal ill-formed subpart is one U+FFFD.
    struct Bad
    {
        const char* bytes;
        const char16_t* expected;
    };
    const Bad bad[] = {
        {"\x80", u"\uFFFD"},
        {"a\xC3", u"a\uFFFD"},
        {"\xE2\x82", u"\uFFFD"},
        {"\xE2\x82x", u"\uFFFDx"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate
        {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF0\x9F\x98", u"\uFFFD"},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(Decode(utf8, b.bytes), b.expected) << b.bytes;
    EXPECT_EQ(Encode(utf8, u"x\xD800y"), "x\xEF\xBF\xBDy"); // a lone surrogate

    managed::Encoding* le = managed::Encoding::get_Unicode();
    managed::Encoding* be = managed::Encoding::get_BigEndianUnicode();
    EXPECT_EQ(Encode(le, u"A\u20AC"), std::string("A\0\xAC\x20", 4));
    EXPECT_EQ(Encode(be, u"A\u20AC"), std::string("\0A\x20\xAC", 4));
    EXPECT_EQ(Decode(le, Encode(le, text)), text);
    EXPECT_EQ(Decode(be, Encode(be, text)), text);
    EXPECT_EQ(Decode(le, std::string("A\0\x00\xDC" "B", 5)), u"A\uFFFD\uFFFD"); // lone low half, odd byte
}

TEST(EncodingTest, SingleByteFormsAndIconvCharsets)
{
    using encodingtests::Decode;
    using encodingtests::Encode;
    managed::Encoding* ascii = managed::Encoding::get_ASCII();
    EXPECT_EQ(Encode(ascii, u"a\u00E9\U0001F600b"), "a??b");
    EXPECT_EQ(Decode(ascii, "a\xE9"), u"a\uFFFD");
    managed::Encoding* latin1 = managed::Encoding::GetEncodingByName("ISO-8859-1");
    ASSERT_NE(latin1, nullptr);
    EXPECT_EQ(Encode(latin1, u"\u00E9\u20AC"), "\xE9?");
    EXPECT_EQ(Decode(latin1, "\xE9\xFF"), u"\u00E9\u00FF");

    managed::Encoding* sjis = managed::Encoding::GetEncodingByName("shift_jis");
    ASSERT_NE(sjis, nullptr);
    EXPECT_EQ(sjis->get_CodePage(), 932);
    EXPECT_EQ(Encode(sjis, u"\u3042A"), "\x82\xA0" "A");
    EXPECT_EQ(Decode(sjis, "\x82\xA0" "A"), u"\u3042A");
    EXPECT_EQ(Encode(sjis, u"\u00E9x"), "?x"); // not in the charset
    EXPECT_EQ(Decode(sjis, "A\xFF" "B"), u"A\uFFFDB");
    EXPECT_EQ(Decode(sjis, "A\x82"), u"A\uFFFD"); // cut short
    managed::Encoding* win1252 = managed::Encoding::GetEncodingByCodePage(1252);
    EXPECT_EQ(Decode(win1252, "\x80"), u"\u20AC");
    managed::Encoding* jis = managed::Encoding::GetEncodingByName("iso-2022-jp");
    ASSERT_NE(jis, nullptr);
    EXPECT_EQ(Decode(jis, Encode(jis, u"a\u3042\u00E9b")), u"a\u3042?b");
    for (const char* name : {"utf-32", "gb2312", "big5", "euc-kr", "koi8-r", "windows-1251", "euc-jp", "GB18030"})
    {
        managed::Encoding* e = managed::Encoding::GetEncodingByName(name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(Decode(e, Encode(e, u"Az09")), u"Az09") << name;
    }
}

// The single-byte charsets translation catalogues state (the gettext header's "charset="): each
// found by its name as the header spells it, decoding its own letter at byte 0xE0 and encoding it
// back. ISO-8859-8 is the Hebrew catalogues'.
TEST(EncodingTest, TheCharsetsCataloguesStateAreFoundAndDecodeTheirLetters)
{
    using encodingtests::Decode;
    using encodingtests::Encode;
    const struct
    {
        const char* name;
        int32_t codePage;
        char16_t atE0;
    } cases[] = {
        {"ISO-8859-1", 28591, u'\u00E0'},  {"ISO-8859-2", 28592, u'\u0155'},  {"ISO-8859-3", 28593, u'\u00E0'},
        {"ISO-8859-4", 28594, u'\u0101'},  {"ISO-8859-5", 28595, u'\u0440'},  {"ISO-8859-6", 28596, u'\u0640'},
        {"ISO-8859-7", 28597, u'\u03B0'},  {"ISO-8859-8", 28598, u'\u05D0'},  {"iso-8859-8-i", 38598, u'\u05D0'},
        {"ISO-8859-9", 28599, u'\u00E0'},  {"ISO-8859-13", 28603, u'\u0105'}, {"ISO-8859-15", 28605, u'\u00E0'},
        {"CP1255", 1255, u'\u05D0'},       {"windows-1256", 1256, u'\u00E0'}, {"CP1258", 1258, u'\u00E0'},
        {"TIS-620", 874, u'\u0E40'},       {"CP850", 850, u'\u00D3'},         {"CP866", 866, u'\u0440'},
        {"KOI8-R", 20866, u'\u042E'},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        managed::Encoding* e = managed::Encoding::GetEncodingByName(c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->get_CodePage(), c.codePage);
        EXPECT_EQ(managed::Encoding::GetEncodingByCodePage(c.codePage), e);
        EXPECT_EQ(Decode(e, "A\xE0"), std::u16string(u"A") + c.atE0);
        EXPECT_EQ(Encode(e, (std::u16string(u"A") + c.atE0).c_str()), "A\xE0");
    }
}

TEST(EncodingTest, LookupsByNameAndCodePageAndTheManagedSurface)
{
    EXPECT_EQ(managed::Encoding::GetEncodingByName("UTF8"), managed::Encoding::get_UTF8());
    EXPECT_EQ(managed::Encoding::GetEncodingByName(" latin1 "), managed::Encoding::GetEncodingByCodePage(28591));
    EXPECT_EQ(managed::Encoding::GetEncodingByName("unicode"), managed::Encoding::get_Unicode());
    EXPECT_EQ(managed::Encoding::GetEncodingByName("klingon"), nullptr);
    EXPECT_EQ(texttest::RaisedBy([] { managed::Encoding::GetEncoding(texttest::Str("klingon").Get()); }),
              "System.ArgumentException");
    EXPECT_EQ(texttest::RaisedBy([] { managed::Encoding::GetEncodingByCodePage(4242); }), "System.NotSupportedException");
    EXPECT_EQ(texttest::RaisedBy([] { managed::Encoding::GetEncodingByCodePage(-1); }),
              "System.ArgumentOutOfRangeException");

    managed::Encoding* utf8 = managed::Encoding::get_UTF8();
    managed::Ref<managed::Array> bytes = utf8->GetBytes(texttest::Str("h\xC3\xA9").Get());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->GetElementClass(), managed::Corlib().byte);
    EXPECT_EQ(bytes->GetLength(), 3u);
    EXPECT_EQ(utf8->GetByteCount(texttest::Str("h\xC3\xA9").Get()), 3);
    EXPECT_EQ(texttest::Utf8(utf8->GetString(bytes.Get()).Get()), "h\xC3\xA9");
    EXPECT_EQ(texttest::Utf8(utf8->GetStringRange(bytes.Get(), 1, 2).Get()), "\xC3\xA9");
    EXPECT_EQ(utf8->GetCharCount(bytes.Get()), 2);
    EXPECT_EQ(utf8->GetPreamble()->GetLength(), 3u);
    EXPECT_EQ(texttest::Utf8(utf8->get_WebName().Get()), "utf-8");
    EXPECT_EQ(texttest::RaisedBy([&] { utf8->GetStringRange(bytes.Get(), 2, 2); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(texttest::RaisedBy([&] { utf8->GetString(nullptr); }), "System.ArgumentNullException");

    managed::Class* c = managed::GetCorlib()->FindClass("System.Text", "Encoding");
    ASSERT_NE(c, nullptr);
    managed::Method* getUtf8 = managed::FindMethod(c, "get_UTF8", 0);
    ASSERT_NE(getUtf8, nullptr);
    managed::Ref<managed::Exception> error;
    EXPECT_EQ(getUtf8->Invoke(nullptr, nullptr, error).Get(), utf8);
}

TEST(CultureInfoTest, TheCurrentNameAnswersTheDeviceLanguageAndRegion)
{
    using managed::CultureInfo;
    struct Case
    {
        const char* locale;
        const char* name;
    };
    const Case cases[] = {{"en_US.UTF-8", "en-US"}, {"pt_BR", "pt-BR"}, {"de_DE@euro", "de-DE"}, {"C", ""},
                          {"POSIX", ""},            {"", ""},           {"zh-hans-cn", "zh-Hans-CN"}, {"fr", "fr"},
                          {"x", ""},                {"en_US/../x", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(CultureInfo::NameFromLocale(c.locale), c.name) << c.locale;
    CultureInfo::SetDeviceCultureName("ja_JP");
    EXPECT_EQ(texttest::Utf8(CultureInfo::get_CurrentCulture()->get_Name().Get()), "ja-JP");
    EXPECT_EQ(texttest::Utf8(CultureInfo::get_CurrentCulture()->get_TwoLetterISOLanguageName().Get()), "ja");
    EXPECT_EQ(texttest::Utf8(CultureInfo::get_InvariantCulture()->get_TwoLetterISOLanguageName().Get()), "iv");
    EXPECT_TRUE(CultureInfo::get_CurrentUICulture()->Equals(CultureInfo::Create(texttest::Str("JA-jp").Get()).Get()));
    EXPECT_EQ(texttest::RaisedBy([] { CultureInfo::Create(texttest::Str("no such").Get()); }),
              "System.Globalization.CultureNotFoundException");
    CultureInfo::SetDeviceCultureName("en_GB.UTF-8");
    EXPECT_EQ(texttest::Utf8(CultureInfo::get_CurrentCulture()->ToString().Get()), "en-GB");
    EXPECT_NE(managed::GetCorlib()->FindClass("System.Globalization", "CultureInfo"), nullptr);
}
