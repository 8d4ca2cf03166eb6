#include "platform/pal/UrlConnectionParsing.h"

#include <gtest/gtest.h>

TEST(UrlConnectionParsing, UrlsThatDoNotParse)
{
    const char* bad[] = {
        "",
        "no-scheme/path",
        "1http://host/",
        "http://host/a b",          // space
        "http://host/%zz",          // bad escape
        "http://host/%4",           // cut escape
        "http://host/\xc3\xa9",     // non-ASCII
        "http://host/<x>",
        "http://host/a#b#c",        // two fragments
        "http://a@b@host/",         // unescaped "@" in the user part
        "http://host:99999/",       // port out of range
        "http://host:12ab/",
        "http://[::1/",             // unclosed IPv6 literal
        "http://ho[st/",
        "http://us%er@host/",       // bad escape in the user part
    };
    for (const char* text : bad)
    {
        pal::UrlParts parts;
        EXPECT_FALSE(pal::ParseUrl(text, &parts)) << text;
    }
}

TEST(UrlConnectionParsing, UrlPartsAreSplitAsTheGrammarSays)
{
    pal::UrlParts parts;
    ASSERT_TRUE(pal::ParseUrl("HTTPS://us%3Aer:pa:ss%40word@Example.com:8443/a/b%20c?x=1&y=2#frag", &parts));
    EXPECT_EQ(parts.scheme, "HTTPS");
    EXPECT_TRUE(parts.hasUserInfo);
    EXPECT_EQ(parts.user, "us:er");           // escapes decoded
    EXPECT_EQ(parts.password, "pa:ss@word");  // split at the first colon only
    EXPECT_EQ(parts.host, "Example.com");
    EXPECT_TRUE(parts.hasPort);
    EXPECT_EQ(parts.port, 8443);
    EXPECT_EQ(parts.path, "/a/b%20c");         // kept as written
    EXPECT_EQ(parts.query, "x=1&y=2");
    EXPECT_EQ(parts.fragment, "frag");

    ASSERT_TRUE(pal::ParseUrl("http://[::1]:8080/", &parts));
    EXPECT_EQ(parts.host, "[::1]");
    EXPECT_EQ(parts.port, 8080);
    ASSERT_TRUE(pal::ParseUrl("file:///tmp/a%20b", &parts));
    EXPECT_TRUE(parts.host.empty());
    EXPECT_EQ(parts.path, "/tmp/a%20b");
    ASSERT_TRUE(pal::ParseUrl("http://host:/p", &parts)); // empty port: none
    EXPECT_FALSE(parts.hasPort);
}

TEST(UrlConnectionParsing, CredentialsComeOutAndTheRestIsRebuilt)
{
    struct Case
    {
        const char* url;
        bool hasUser;
        const char* user;
        const char* password;
        const char* rebuilt;
    } cases[] = {
        {"https://bob:secret@example.com:8443/dir/file.txt#part", true, "bob", "secret",
         "https://example.com:8443/dir/file.txt#part"},
        {"https://bob:secret@example.com/dir/file.txt", true, "bob", "secret", "https://example.com/dir/file.txt"},
        // The query is kept: without it another resource would be asked for.
        {"https://bob:secret@example.com/q?token=1&x=%20#f", true, "bob", "secret", "https://example.com/q?token=1&x=%20#f"},
        {"https://:onlypass@example.com/", true, "", "onlypass", "https://example.com/"},
        {"https://onlyuser@example.com/", true, "onlyuser", "", "https://example.com/"},
        {"https://a%20b:c%3Ad@example.com/", true, "a b", "c:d", "https://example.com/"},
        {"https://example.com/", false, "", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        pal::UrlParts parts;
        ASSERT_TRUE(pal::ParseUrl(c.url, &parts));
        std::string user = "untouched", password = "untouched", rebuilt = "untouched";
        ASSERT_EQ(pal::ExtractUrlCredentials(parts, &user, &password, &rebuilt), c.hasUser);
        if (c.hasUser)
        {
            EXPECT_EQ(user, c.user);
            EXPECT_EQ(password, c.password);
            EXPECT_EQ(rebuilt, c.rebuilt);
        }
        else
            EXPECT_EQ(user, "untouched");
    }
}

TEST(UrlConnectionParsing, HeaderNamesAndValuesWithLineBreaksOrNulAreRefused)
{
    EXPECT_TRUE(pal::IsValidHeaderName("X-Custom_1"));
    EXPECT_FALSE(pal::IsValidHeaderName(""));
    EXPECT_FALSE(pal::IsValidHeaderName("Bad Name"));
    EXPECT_FALSE(pal::IsValidHeaderName("X:Y"));
    EXPECT_FALSE(pal::IsValidHeaderName(std::string("X\0Y", 3)));
    EXPECT_TRUE(pal::IsValidHeaderValue("any text: even \"quotes\"\t"));
    EXPECT_FALSE(pal::IsValidHeaderValue("a\r\nInjected: yes"));
    EXPECT_FALSE(pal::IsValidHeaderValue("a\nb"));
    EXPECT_FALSE(pal::IsValidHeaderValue(std::string("a\0b", 3)));
    EXPECT_TRUE(pal::IsValidMethod("PATCH"));
    EXPECT_FALSE(pal::IsValidMethod("GET /evil HTTP/1.1\r\n"));
}

TEST(UrlConnectionParsing, StatusLines)
{
    struct Case
    {
        const char* line;
        bool ok;
        int32_t status;
    } cases[] = {
        {"HTTP/1.1 404 Not Found\r\n", true, 404}, {"HTTP/1.0 200 OK", true, 200}, {"HTTP/2 301 \r\n", true, 301},
        {"HTTP/1.1 200", true, 200},               {"HTTP/1.1 20 OK", false, 0}, {"HTTP/1.1 2000 OK", false, 0},
        {"ICY 200 OK", false, 0},                  {"HTTP/1.1", false, 0},       {"HTTP/1.1 abc", false, 0},
    };
    for (const Case& c : cases)
    {
        int32_t status = 0;
        EXPECT_EQ(pal::ParseStatusLine(c.line, &status), c.ok) << c.line;
        if (c.ok)
        {
            EXPECT_EQ(status, c.status) << c.line;
        }
    }
}

TEST(UrlConnectionParsing, HeaderLinesBecomeTheHeaderText)
{
    std::vector<pal::UrlHeader> headers;
    const char* lines[] = {
        "Content-Type: text/plain\r\n",
        "Set-Cookie: a=1\r\n",
        "X-Long:   first part  \r\n",
        "\t continued\r\n",              // folded line
        "set-cookie: b=2\r\n",          // repeated name, other case
        "no colon here\r\n",            // dropped
        ": no name\r\n",                // dropped
        "X-Latin: caf\xe9\r\n",         // not UTF-8: read as Latin-1
        "X-Utf8: caf\xc3\xa9\r\n",
    };
    for (const char* line : lines)
        pal::AddResponseHeaderLine(&headers, line);
    pal::AddResponseHeaderLine(&headers, std::string("X-Nul: a\0b\r\n", 12));
    EXPECT_EQ(pal::BuildResponseHeaderText(404, headers),
              "Status: HTTP/1.1 404 not found\n"
              "Content-Type: text/plain\n"
              "Set-Cookie: a=1, b=2\n"
              "X-Long: first part continued\n"
              "X-Latin: caf\xc3\xa9\n"
              "X-Utf8: caf\xc3\xa9\n"
              "X-Nul: a b\n");
    ASSERT_NE(pal::FindHeader(headers, "SET-COOKIE"), nullptr);
    EXPECT_EQ(pal::FindHeader(headers, "missing"), nullptr);
}

TEST(UrlConnectionParsing, ReasonPhrasesAreLowerCase)
{
    EXPECT_STREQ(pal::LocalizedStringForStatusCode(200), "ok");
    EXPECT_STREQ(pal::LocalizedStringForStatusCode(302), "found");
    EXPECT_STREQ(pal::LocalizedStringForStatusCode(404), "not found");
    EXPECT_STREQ(pal::LocalizedStringForStatusCode(500), "internal server error");
    EXPECT_STREQ(pal::LocalizedStringForStatusCode(499), "client error");
    EXPECT_STREQ(pal::LocalizedStringForStatusCode(999), "unknown");
}

TEST(UrlConnectionParsing, ContentLength)
{
    std::string values[] = {"42", " 42 ", "42, 42", "", "-1", "4x", "42, 43", "99999999999999999999"};
    int64_t expected[] = {42, 42, 42, -1, -1, -1, -1, -1};
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(pal::ParseContentLength(&values[i]), expected[i]) << values[i];
    EXPECT_EQ(pal::ParseContentLength(nullptr), -1);
}
