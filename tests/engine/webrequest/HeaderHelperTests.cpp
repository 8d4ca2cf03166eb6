#include <gtest/gtest.h>

#include <string>
#include "engine/webrequest/HeaderHelper.h"
#include "engine/webrequest/WebRequestResult.h"

namespace headerhelpertests
{
std::string Value(const HeaderHelper& headers, const char* name)
{
    const core::string* value = headers.Find(name);
    return value != nullptr ? std::string(value->c_str(), value->size()) : std::string("<none>");
}

TEST(HeaderHelper, ReplaceAndAppendMatchNamesWithoutCaseAndKeepTheFirstSpelling)
{
    HeaderHelper headers;
    EXPECT_EQ(headers.SetHeader("X-Token", "one", true), 0);
    EXPECT_EQ(headers.SetHeader("x-token", "two", true), 0);
    ASSERT_EQ(headers.Count(), 1u);
    EXPECT_STREQ(headers.At(0).name.c_str(), "X-Token");
    EXPECT_EQ(Value(headers, "X-TOKEN"), "two");

    EXPECT_EQ(headers.SetHeader("X-TOKEN", "three", false), 0);
    EXPECT_EQ(Value(headers, "x-token"), "two,three");
    headers.SetUnchecked("Other", "a", false);
    headers.SetUnchecked("other", "b", false);
    EXPECT_EQ(Value(headers, "Other"), "a,b");
    EXPECT_EQ(Value(headers, "Missing"), "<none>");

    dynamic_array<core::string> names = headers.GetNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_STREQ(names[0].c_str(), "X-Token");
    EXPECT_STREQ(names[1].c_str(), "Other");
}

struct SetCase
{
    const char* name;
    const char* value;
    int32_t result;
};

TEST(HeaderHelper, SetHeaderChecksNameThenValueThenReservedNames)
{
    const SetCase cases[] = {
        // names
        {"", "v", 32},
        {"Bad Name", "v", 32},
        {"Bad:Name", "v", 32},
        {"Bad\x80Name", "v", 32},
        {"Tab\tName", "v", 32},
        {"Del\x7fName", "v", 32},
        {"A(b", "v", 32},
        {"a/b", "v", 32},
        {"a{b}", "v", 32},
        {"X-Fine_Name.1~", "v", 0},
        // order: a bad name wins over a bad value and a reserved name
        {"Content Length", "bad\nvalue", 32},
        {"Host", "bad\nvalue", 33},
        // reserved names, any case, and the two prefixes
        {"Content-Length", "5", 34},
        {"content-length", "5", 34},
        {"HOST", "example", 34},
        {"x-quarn-version", "1", 34},
        {"Transfer-Encoding", "chunked", 34},
        {"DNT", "1", 34},
        {"Sec-Fetch-Mode", "cors", 34},
        {"PROXY-Authorization", "x", 34},
        {"Proxy", "x", 0},
        {"Hostname", "x", 0},
        // values
        {"X-A", "", 0},
        {"X-A", "text; \"quoted;semicolon\"", 0},
        {"X-A", "folded\r\n line", 0},
        {"X-A", "folded\r\n\tline", 0},
        {"X-A", "(nested (comments) balanced)", 0},
        {"X-A", "\"in quotes (not a comment\"", 0},
        {"X-A", "\"escaped \\\" quote\"", 0},
        {"From", "me (comment)", 33},
        {"accept-language", "en (x)", 33},
        {"From", "\"(quoted is fine)\"", 0},
        {"X-A", "unbalanced)", 33},
        {"X-A", "(unclosed", 33},
        {"X-A", "\"unterminated", 33},
        {"X-A", "back\\slash", 33},
        {"X-A", "bare\nLF", 33},
        {"X-A", "tab\there", 33},
        {"X-A", "CR LF\r\nno-space", 33},
        {"X-A", "short\r\n", 33},
        {"X-A", "short\r", 33},
        {"X-A", "del\x7f", 33},
        {"X-A", "high\xc3\xa9", 33},
        {"X-A", "\"high\xc3\xa9 in quotes\"", 33},
        // an escape may not smuggle a line break into the header
        {"X-A", "\"a\\\r\"", 33},
        {"X-A", "\"a\\\n\"", 33},
    };
    for (const SetCase& c : cases)
    {
        HeaderHelper headers;
        EXPECT_EQ(headers.SetHeader(c.name, c.value, true), c.result) << "name '" << c.name << "' value '" << c.value
                                                                      << "'";
        EXPECT_EQ(headers.Count(), c.result == 0 ? 1u : 0u) << c.name;
    }
    // Forbidden names are refused even as an otherwise valid pair, and leave the set unchanged.
    HeaderHelper headers;
    headers.SetHeader("X-Keep", "1", true);
    EXPECT_EQ(headers.SetHeader("Connection", "close", true), 34);
    EXPECT_EQ(headers.Count(), 1u);
}

struct ParseCase
{
    const char* text;
    const char* expected; // "name=value|name=value"
};

std::string Describe(const HeaderHelper& headers)
{
    std::string out;
    for (size_t i = 0; i < headers.Count(); ++i)
    {
        if (!out.empty())
            out += "|";
        out += std::string(headers.At(i).name.c_str()) + "=" + headers.At(i).value.c_str();
    }
    return out;
}

TEST(HeaderHelper, ParseHeaderTextTakesNameColonValueLinesAndMergesRepeats)
{
    const ParseCase cases[] = {
        {"", ""},
        {"  \t ", ""},
        {"Status: HTTP/1.1 200 OK\nContent-Type: text/plain\n", "Status=HTTP/1.1 200 OK|Content-Type=text/plain"},
        {"Set-Cookie: a=1\nset-cookie: b=2\n", "Set-Cookie=a=1,b=2"},
        {"no colon here\nX: 1\n", "X=1"},
        {"Empty:\nX: 1", "Empty=|X=1"},
        {"Empty:   \n", "Empty="},
        {"X:    leading skipped, trailing kept  \n", "X=leading skipped, trailing kept  "},
        {" Spaced Name : v\n", " Spaced Name =v"},
        {"A: 1\r\nB: 2\r\n\r\n", "A=1|B=2"},
        {"A: 1\rB: 2", "A=1|B=2"},
        {"\n\n\r\nA:1", "A=1"},
        {"A: x:y:z", "A=x:y:z"},
        {"fragment\nA: 1\ntrailing without colon", "A=1"},
        {":novalue-name\n", "=novalue-name"},
        {"A: 1\nA:\n", "A="},
    };
    for (const ParseCase& c : cases)
    {
        HeaderHelper headers;
        headers.ParseHeaderText(c.text, std::strlen(c.text));
        EXPECT_EQ(Describe(headers), c.expected) << "text: " << c.text;
    }
}

TEST(HeaderHelper, ParseHeaderTextNeverReadsPastTheGivenLength)
{
    // The text is cut in the middle of a line: only the given bytes count, NULs included.
    const char text[] = "A: 12345\nB: 678";
    HeaderHelper headers;
    headers.ParseHeaderText(text, 6);
    EXPECT_EQ(Describe(headers), "A=123");
    const char withNul[] = {'A', ':', ' ', 'x', '\0', 'y', '\n'};
    HeaderHelper second;
    second.ParseHeaderText(withNul, sizeof(withNul));
    ASSERT_EQ(second.Count(), 1u);
    EXPECT_EQ(second.At(0).value.size(), 3u);
}

TEST(StatusHelper, RedirectAndFinalCodes)
{
    struct Case
    {
        int64_t code;
        bool redirect, final, error;
    };
    const Case cases[] = {{100, false, false, false}, {101, false, false, false}, {200, false, true, false},
                          {204, false, true, false},  {300, true, false, false},  {301, true, false, false},
                          {302, true, false, false},  {303, true, false, false},  {304, false, true, false},
                          {305, true, false, false},  {306, false, true, false},  {307, true, false, false},
                          {308, true, false, false},  {309, false, true, false},  {399, false, true, false},
                          {400, false, true, true},   {404, false, true, true},   {500, false, true, true}};
    for (const Case& c : cases)
    {
        StatusHelper status;
        EXPECT_EQ(status.GetCode(), 0);
        status.SetCode(c.code);
        EXPECT_EQ(status.IsRedirect(), c.redirect) << c.code;
        EXPECT_EQ(status.IsFinal(), c.final) << c.code;
        EXPECT_EQ(status.IsError(), c.error) << c.code;
    }
}

TEST(ResponseHelper, RecordsAppendInOrderAndAnswerCopies)
{
    ResponseHelper responses;
    EXPECT_EQ(responses.GetLastCode(), -1);
    EXPECT_FALSE(responses.IsLastFinal());
    size_t first = responses.AppendRecord();
    responses.SetCode(first, 301);
    const char text[] = "Status: HTTP/1.1 301 Moved\nLocation: http://x/y\n";
    responses.ParseHeaders(first, text, sizeof(text) - 1);
    size_t second = responses.AppendRecord();
    EXPECT_EQ(responses.Count(), 2u);
    EXPECT_EQ(responses.GetLastCode(), 0);
    responses.SetCode(second, 200);
    core::string location;
    EXPECT_TRUE(responses.FindHeader(first, "location", &location));
    EXPECT_STREQ(location.c_str(), "http://x/y");
    EXPECT_FALSE(responses.FindLastHeader("Location", nullptr));
    EXPECT_TRUE(responses.IsLastFinal());
    EXPECT_EQ(responses.GetCode(first), 301);
    EXPECT_EQ(responses.GetCode(7), -1);
}

TEST(WebRequestResult, EveryCodeHasItsMessageAndOthersNone)
{
    EXPECT_EQ(GetWebErrorString(0), nullptr);
    EXPECT_EQ(GetWebErrorString(1), nullptr);
    EXPECT_EQ(GetWebErrorString(39), nullptr);
    EXPECT_EQ(GetWebErrorString(-1), nullptr);
    EXPECT_STREQ(GetWebErrorString(2), "Unknown Error");
    EXPECT_STREQ(GetWebErrorString(10), "Generic/unknown HTTP error");
    EXPECT_STREQ(GetWebErrorString(17), "Request aborted");
    EXPECT_STREQ(GetWebErrorString(18), "Redirect limit exceeded");
    EXPECT_STREQ(GetWebErrorString(19), "Received no data in response");
    EXPECT_STREQ(GetWebErrorString(30), "Encountered invalid redirect (missing Location header?)");
    EXPECT_STREQ(GetWebErrorString(38), "No Internet Connection");
    for (int32_t code = 2; code <= 38; ++code)
        EXPECT_NE(GetWebErrorString(code), nullptr) << code;
}
} // namespace headerhelpertests
