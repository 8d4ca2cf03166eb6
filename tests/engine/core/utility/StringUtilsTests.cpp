#include <gtest/gtest.h>
#include <string>
#include "engine/core/containers/StringStd.h"
#include "engine/core/utility/StringUtils.h"

namespace
{
std::vector<std::string> ToStd(const dynamic_array<core::string>& parts)
{
    std::vector<std::string> r;
    for (const core::string& p : parts)
        r.push_back(core::ToStdString(p));
    return r;
}
} // namespace

TEST(StringFormat, FormatCutsAtBufferAndLabels)
{
    EXPECT_EQ(Format("%d-%s", 42, "x"), "42-x");
    EXPECT_EQ(Format("%d", 1).get_memory_label(), kMemString);
    EXPECT_EQ(FormatTemp("%s", "t").get_memory_label(), kMemTempAlloc);
    std::string big(20000, 'z');
    core::string cut = Format("%s", big.c_str());
    EXPECT_EQ(cut.size(), 10239u);
    char buf[4];
    EXPECT_EQ(FormatBuffer(buf, sizeof buf, "%s", "abcdef"), 6); // the C library's result
    EXPECT_STREQ(buf, "abc");
}

TEST(StringFormat, FormatWithArgsPlaceholders)
{
    struct Case
    {
        const char* templ;
        const char* expected;
    } cases[] = {
        {"{0} and {1}", "x and y"},
        {"{5} stays", "{5} stays"},
        {"{{0}}", "{0}"},
        {"a } b", "a } b"},
        {"{x}gone", "gone"},
        {"{12}", "y"}, // only the first digit counts
        {"open {0", "open x"},
        {"open {", "open "},
        {"{1}{0}{1}", "yxy"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatWithArgs(c.templ, "x", "y", nullptr), c.expected) << c.templ;
    EXPECT_EQ(FormatWithArgs("{0} {{unchanged}}", nullptr), "{0} {{unchanged}}");
    std::string longArg(3000, 'q'); // beyond the small-buffer size
    EXPECT_EQ(FormatWithArgs("<{0}>", longArg.c_str(), nullptr).size(), 3002u);
}

TEST(StringNumbers, ConversionsBothWays)
{
    EXPECT_EQ(IntToString(-12), "-12");
    EXPECT_EQ(UnsignedIntToString(4294967295u), "4294967295");
    EXPECT_EQ(Int64ToString(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(UInt64ToString(UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(DoubleToString(1.5), "1.500000");
    EXPECT_EQ(StringToInt("  -42abc"), -42);
    EXPECT_EQ(StringToInt("x1"), 0);
    EXPECT_EQ(StringToInt(core::string("9000000000")), 9000000000LL);
    EXPECT_EQ(StringToUInt64("18446744073709551615"), UINT64_MAX);

    int consumed = -1;
    EXPECT_FLOAT_EQ(SimpleStringToFloat("-12.5e3", &consumed), -12.5f);
    EXPECT_EQ(consumed, 5);
    EXPECT_FLOAT_EQ(SimpleStringToFloat("+3.25", &consumed), 3.25f);
    EXPECT_EQ(consumed, 5);
    EXPECT_FLOAT_EQ(SimpleStringToFloat(" 1", &consumed), 0.0f);
    EXPECT_EQ(consumed, 0);
    EXPECT_FLOAT_EQ(SimpleStringToFloat("7", nullptr), 7.0f);
}

TEST(StringNumbers, FormatBytesThresholds)
{
    struct Case
    {
        int64_t count;
        const char* expected;
    } cases[] = {
        {0, "0 B"},           {511, "511 B"},          {512, "0.5 KB"},         {524287, "512.0 KB"},
        {524288, "0.5 MB"},   {536870911, "512.0 MB"}, {536870912, "0.50 GB"}, {-1, "Unknown"},
    };
    for (const Case& c : cases)
    {
        core::string s = FormatBytes(c.count);
        EXPECT_EQ(s, c.expected) << c.count;
        EXPECT_EQ(s.get_memory_label(), kMemTempAlloc);
    }
}

TEST(StringCompare, CaseFoldingIsAsciiLettersOnly)
{
    EXPECT_EQ(StrICmp("Hello", "hELLO"), 0);
    EXPECT_LT(StrICmp("abc", "abd"), 0);
    EXPECT_GT(StrICmp("abc", "ab"), 0);
    EXPECT_NE(StrICmp("[", "{"), 0); // 0x5B and 0x7B are not letters
    EXPECT_NE(StrICmp("\xC9", "\xE9"), 0);
    EXPECT_EQ(StrICmp("a", "B"), 'a' - 'b');
    EXPECT_EQ(StrNICmp("abcX", "ABCy", 3), 0);
    EXPECT_NE(StrNICmp("abcX", "ABCy", 4), 0);
    EXPECT_LT(StrNICmp("ab", "abc", 10), 0); // stops when a ends
    EXPECT_GT(StrCmp("\xE9", "A"), 0);        // unsigned
    EXPECT_EQ(StrCmp("same", "same"), 0);

    EXPECT_TRUE(BeginsWith("prefix-rest", "prefix"));
    EXPECT_FALSE(BeginsWith("Prefix", "prefix"));
    EXPECT_TRUE(BeginsWithCaseInsensitive("Prefix", "pREfix"));
    EXPECT_FALSE(BeginsWith("pre", "prefix"));
    EXPECT_TRUE(EndsWith("file.txt", ".txt"));
    EXPECT_FALSE(EndsWith("txt", ".txt"));
    EXPECT_FALSE(EndsWith("file.TXT", ".txt"));
    EXPECT_TRUE(EndsWithCaseInsensitive("file.TXT", ".txt"));
    EXPECT_TRUE(EndsWith(core::string("abc"), ""));
}

TEST(StringCompare, IsURL)
{
    EXPECT_TRUE(IsURL("http://example.com"));
    EXPECT_TRUE(IsURL("file:///x"));
    EXPECT_FALSE(IsURL("jar:file://x")); // only letters before the colon
    EXPECT_FALSE(IsURL("jar:file:/x"));
    EXPECT_FALSE(IsURL("C:\\folder"));
    EXPECT_FALSE(IsURL("://nothing"));
    EXPECT_FALSE(IsURL("h1://x"));
    EXPECT_FALSE(IsURL("abc:/"));
}

TEST(StringSplit, TrimSplitJoin)
{
    EXPECT_EQ(Trim("  padded \t", " \t"), "padded");
    EXPECT_EQ(Trim("xxxx", "x"), "");
    EXPECT_EQ(Trim("", " "), "");
    EXPECT_EQ(Trim("inner  space", " "), "inner  space");

    struct Case
    {
        const char* text;
        size_t maxParts;
        std::vector<std::string> expected;
    } cases[] = {
        {"a,,b", 0, {"a", "b"}},
        {"a,b,c", 2, {"a", "b,c"}},
        {",a,,b,,c,", 2, {"a", "b,,c,"}},
        {"a,b,c", 1, {"a,b,c"}},
        {",,,", 0, {}},
        {"", 1, {}},
        {"a,b", 5, {"a", "b"}},
    };
    for (const Case& c : cases)
    {
        dynamic_array<core::string> parts;
        parts.push_back(core::string("kept"));
        Split(c.text, ',', parts, c.maxParts);
        std::vector<std::string> expected = c.expected;
        expected.insert(expected.begin(), "kept"); // Split appends
        EXPECT_EQ(ToStd(parts), expected) << c.text << " max " << c.maxParts;
    }
    EXPECT_EQ(ToStd(SplitToVector("x/y//z", 6, '/')), (std::vector<std::string>{"x", "y", "z"}));

    EXPECT_EQ(JoinWithSeparator("a", ',', "b"), "a,b");
    EXPECT_EQ(JoinWithSeparator("", ',', "b"), "b");
    EXPECT_EQ(JoinWithSeparator("a", ", ", ""), "a");
    EXPECT_EQ(Concat("con", "cat"), "concat");
    core::string labelled("abc", kMemDefault);
    core::string appended = AppendChar(labelled, 'd');
    EXPECT_EQ(appended, "abcd");
    EXPECT_EQ(appended.get_memory_label(), kMemDefault);
    core::string ranged("x");
    const char src[] = "range";
    AppendRange(ranged, src, src + 3);
    EXPECT_EQ(ranged, "xran");
}

TEST(StringServices, CopyBufferAndTicks)
{
    EXPECT_EQ(GetSystemCopyBuffer(), "");
    SetSystemCopyBuffer("copied text that is longer than fifteen");
    EXPECT_EQ(GetSystemCopyBuffer(), "copied text that is longer than fifteen");
    SetSystemCopyBuffer("");
    int64_t ticks = -1;
    SecondsToTicks(0, &ticks);
    EXPECT_EQ(ticks, 621355968000000000LL);
    SecondsToTicks(1, &ticks);
    EXPECT_EQ(ticks, 621355968010000000LL);
    ClearTicks(&ticks);
    EXPECT_EQ(ticks, 0);
}
