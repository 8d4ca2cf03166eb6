#include <gtest/gtest.h>

#include <string>
#include "engine/web/scripting/WebDownload.h"
#include "engine/web/scripting/WebForm.h"
#include "platform/managed/Encoding.h"
#include "tests/engine/web/scripting/WebScriptingTestSupport.h"

namespace webformtests
{
using QuarnEngine::WebForm;
using QuarnEngine::WebTranscoder;
using webscriptingtest::BytesText;
using webscriptingtest::S;
using webscriptingtest::Utf8;

class WebFormTest : public ::testing::Test
{
protected:
    void SetUp() override { webscriptingtest::EnsureStarted(); }
    static managed::Encoding* Utf8Encoding() { return managed::Encoding::get_UTF8(); }
};

TEST_F(WebFormTest, UrlAndQEncodingOfBlanksHighBytesAndReservedCharacters)
{
    struct Case
    {
        const char* text;
        const char* url;
        const char* q;
    };
    const Case cases[] = {
        {"a b", "a+b", "a_b"},
        {"\xC3\xA9", "%c3%a9", "=C3=A9"},
        {"a+b%c", "a%2bb%25c", "a+b=25c"},
        {"x=?y_z", "x%3d%3fy_z", "x=3D=3Fy=5Fz"},
        {"~-._", "~-._", "=7E-=2E=5F"},
        {"\"q\\", "%22q%5c", "=22q=5C"},
        {"line\r\n", "line%0d%0a", "line=0D=0A"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Utf8(WebTranscoder::EncodeUrl(S(c.text).Get(), Utf8Encoding()).Get()), c.url) << c.text;
        EXPECT_EQ(Utf8(WebTranscoder::EncodeQ(S(c.text).Get(), Utf8Encoding()).Get()), c.q) << c.text;
        // Decoding gives back what was encoded.
        EXPECT_EQ(Utf8(WebTranscoder::DecodeUrl(S(c.url).Get(), Utf8Encoding()).Get()), c.text) << c.url;
    }
}

TEST_F(WebFormTest, EveryByteSurvivesEachEncodingRoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(all.data());
    const WebTranscoder::Tables& t = WebTranscoder::GetTables();
    struct Table
    {
        uint8_t escape;
        std::string space;
        std::string forbidden;
    };
    const Table tables[] = {
        {t.urlEscapeChar, BytesText(t.urlSpace.Get()), BytesText(t.urlForbidden.Get())},
        {t.urlEscapeChar, BytesText(t.formDataSpace.Get()), BytesText(t.urlForbidden.Get())},
        {t.qEscapeChar, BytesText(t.qSpace.Get()), BytesText(t.qForbidden.Get())},
    };
    for (const Table& table : tables)
    {
        for (bool upper : {false, true})
        {
            std::string encoded = WebTranscoder::EncodeBytes(in, all.size(), table.escape, table.space,
                                                             table.forbidden, upper);
            for (char c : encoded)
                EXPECT_TRUE(uint8_t(c) >= 32 && uint8_t(c) <= 126);
            std::string decoded = WebTranscoder::DecodeBytes(reinterpret_cast<const uint8_t*>(encoded.data()),
                                                             encoded.size(), table.escape, table.space);
            EXPECT_EQ(decoded, all);
        }
    }
}

TEST_F(WebFormTest, DecodingEdgeCases)
{
    // An escape in one of the last two positions is copied; undecodable digits give '?'.
    EXPECT_EQ(Utf8(WebTranscoder::DecodeUrl(S("ab%4").Get(), Utf8Encoding()).Get()), "ab%4");
    EXPECT_EQ(Utf8(WebTranscoder::DecodeUrl(S("%").Get(), Utf8Encoding()).Get()), "%");
    EXPECT_EQ(Utf8(WebTranscoder::DecodeUrl(S("%zz!").Get(), Utf8Encoding()).Get()), "?!");
    EXPECT_EQ(Utf8(WebTranscoder::DecodeUrl(S("%4G").Get(), Utf8Encoding()).Get()), "?");
    EXPECT_EQ(Utf8(WebTranscoder::DecodeUrl(S("%41%62").Get(), Utf8Encoding()).Get()), "Ab");
    // Non-ASCII text never reaches the decoder as more than its ASCII form.
    EXPECT_EQ(Utf8(WebTranscoder::DecodeUrl(S("\xC3\xA9%20").Get(), Utf8Encoding()).Get()), "? ");

    managed::Ref<managed::Array> pair = webscriptingtest::Bytes("x4a");
    EXPECT_EQ(WebTranscoder::HexPairToByte(pair.Get(), 1), 0x4A);
    EXPECT_EQ(WebTranscoder::HexPairToByte(webscriptingtest::Bytes("g1").Get(), 0), '?');
    EXPECT_EQ(BytesText(WebTranscoder::ByteToHexPair(0xC3, WebTranscoder::GetTables().upperHexDigits.Get()).Get()),
              "C3");
    EXPECT_EQ(webscriptingtest::RaisedClass([&] { WebTranscoder::HexPairToByte(pair.Get(), 2); }),
              "IndexOutOfRangeException");
    EXPECT_TRUE(WebTranscoder::IsPrintableAscii(webscriptingtest::Bytes(" ~").Get()));
    EXPECT_FALSE(WebTranscoder::IsPrintableAsciiText(S("\xC3\xA9").Get(), Utf8Encoding()));
}

TEST_F(WebFormTest, UrlEscapeAndUnescapeOfTheSimpleRequestObject)
{
    managed::Ref<managed::String> plain = S("plain.text");
    EXPECT_EQ(QuarnEngine::WebDownload::UrlUnescape(plain.Get()).Get(), plain.Get());
    EXPECT_EQ(Utf8(QuarnEngine::WebDownload::UrlUnescape(S("a+b%21").Get()).Get()), "a b!");
    EXPECT_EQ(QuarnEngine::WebDownload::UrlUnescape(nullptr).Get(), nullptr);

    EXPECT_EQ(Utf8(QuarnEngine::WebDownload::UrlEscape(S("a b/\xC3\xA9").Get()).Get()), "a+b%2f%c3%a9");
    EXPECT_EQ(QuarnEngine::WebDownload::UrlEscape(nullptr).Get(), nullptr);
    // The empty string stays itself even without an encoding; other text needs one.
    EXPECT_EQ(Utf8(QuarnEngine::WebDownload::UrlEscapeWith(S("").Get(), nullptr).Get()), "");
    EXPECT_EQ(QuarnEngine::WebDownload::UrlEscapeWith(S("a").Get(), nullptr).Get(), nullptr);
}

TEST_F(WebFormTest, UrlEncodedFormBodyAndHeader)
{
    managed::Ref<WebForm> form = managed::New<WebForm>();
    EXPECT_EQ(form->get_data()->GetLength(), 0u);
    form->AddField(S("name").Get(), S("J\xC3\xA9r\xC3\xB4me D").Get());
    form->AddField(S("a&b=c").Get(), S("1+1").Get());
    EXPECT_EQ(BytesText(form->get_data().Get()), "name=J%c3%a9r%c3%b4me+D&a%26b%3dc=1%2b1");
    managed::Ref<WebForm::HeaderMap> headers = form->get_headers();
    EXPECT_EQ(headers->Count(), 1);
    EXPECT_EQ(Utf8(headers->Get(S("Content-Type")).Get()), "application/x-www-form-urlencoded");
}

TEST_F(WebFormTest, MultipartBodyWithEncodedWordsAndQuotedBoundary)
{
    managed::Ref<WebForm> form = managed::New<WebForm>();
    form->boundary = webscriptingtest::Bytes("BOUNDARY");
    form->AddField(S("plain").Get(), S("v1").Get());
    form->AddBinaryData(S("f\xC3\xBCr").Get(), webscriptingtest::Bytes("\x01\x02").Get(), S("a=?b.bin").Get(),
                        nullptr);
    // A quote or backslash in a name would end or escape the quoted parameter.
    form->AddField(S("say \"hi\"\\").Get(), S("").Get());
    std::string expected =
        "\r\n--BOUNDARY\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n"
        "Content-disposition: form-data; name=\"plain\"\r\n\r\nv1"
        "\r\n--BOUNDARY\r\n"
        "Content-Type: application/octet-stream\r\n"
        "Content-disposition: form-data; name=\"=?utf-8?Q?f=C3=BCr?=\"; filename=\"=?utf-8?Q?a=3D=3Fb=2Ebin?=\""
        "\r\n\r\n\x01\x02"
        "\r\n--BOUNDARY\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n"
        "Content-disposition: form-data; name=\"=?utf-8?Q?say_=22hi=22=5C?=\"\r\n\r\n"
        "\r\n--BOUNDARY--\r\n";
    EXPECT_EQ(BytesText(form->get_data().Get()), expected);
    EXPECT_EQ(Utf8(form->get_headers()->Get(S("Content-Type")).Get()), "multipart/form-data; boundary=\"BOUNDARY\"");

    // A fresh form has a random 40-character boundary of letters and digits.
    managed::Ref<WebForm> other = managed::New<WebForm>();
    std::string boundary = BytesText(other->boundary.Get());
    EXPECT_EQ(boundary.size(), 40u);
    for (char c : boundary)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << boundary;
}
} // namespace webformtests
