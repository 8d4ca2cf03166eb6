// The JSON surface walked as a game's saves and settings reach it: a field written and read back,
// texts from outside parsed and written again, real documents of installed packages, and
// documents at the caller's limits. The reference for numbers is the C library's correctly
// rounded strtod (what a JSON reader of any other language gives for the same text).
#include <gtest/gtest.h>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include "engine/json/JSONDocument.h"
#include "tests/engine/json/JSONTestSupport.h"
#include "tests/support/SlowBuild.h"

namespace jsonwalk_tests
{
using testsupport::kSlowBuild;

std::string CompactOf(const JSONValue& value)
{
    core::string out;
    EXPECT_TRUE(WriteJSONText(value, false, out));
    return out.c_str();
}

uint64_t Bits(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

// Doubles a save holds: every finite bit pattern, positions and timers of a level, whole
// numbers past 2^53, and the ends of the range.
std::vector<double> SampleDoubles()
{
    std::vector<double> values = {0.1,
                                  1.0 / 3.0,
                                  2.0 / 3.0,
                                  1e23,
                                  5e-324,
                                  2.2250738585072014e-308,
                                  2.2250738585072009e-308,
                                  1.7976931348623157e308,
                                  9007199254740993.0,
                                  123456.789,
                                  -4.35,
                                  0.30000000000000004,
                                  1e-7,
                                  1e21,
                                  1e22};
    std::mt19937_64 rng(7);
    while (values.size() < 6000)
    {
        uint64_t b = rng();
        double d;
        memcpy(&d, &b, sizeof d);
        if (std::isfinite(d))
            values.push_back(d);
    }
    std::uniform_real_distribution<double> level(-1000.0, 1000.0);
    for (int i = 0; i < 6000; ++i)
        values.push_back(level(rng));
    std::uniform_real_distribution<double> clock(0.0, 86400.0 * 365.0);
    for (int i = 0; i < 2000; ++i)
        values.push_back(clock(rng));
    return values;
}
} // namespace jsonwalk_tests

TEST(JSONWalk, DoublesComeBackToTheBitAndParseAsStrtodParses)
{
    using namespace jsonwalk_tests;
    int changedByRoundTrip = 0, differingFromStrtod = 0, changedThroughFields = 0;
    std::string firstChanged;
    for (double d : SampleDoubles())
    {
        JSONDocument written;
        written.SetDouble(d);
        std::string text = CompactOf(written);
        JSONDocument read;
        ASSERT_TRUE(read.ParseCopy(text.c_str())) << text;
        if (Bits(read.GetDouble()) != Bits(d))
        {
            if (firstChanged.empty())
                firstChanged = text;
            ++changedByRoundTrip;
        }
        // The same value printed as 17 significant digits (how other writers print it).
        char digits[40];
        snprintf(digits, sizeof digits, "%.17g", d);
        JSONDocument other;
        ASSERT_TRUE(other.ParseCopy(digits));
        differingFromStrtod += Bits(other.GetDouble()) != Bits(strtod(digits, nullptr));
        // A save's double field written by the transfer and read back by the transfer.
        std::string field = jsontest::WriteField(d);
        double back = 0;
        std::string value = field.substr(5, field.size() - 6);
        EXPECT_TRUE(jsontest::ReadField(value, back));
        changedThroughFields += Bits(back) != Bits(d);
    }
    EXPECT_EQ(changedByRoundTrip, 0) << "first: " << firstChanged;
    EXPECT_EQ(differingFromStrtod, 0);
    EXPECT_EQ(changedThroughFields, 0);
}

namespace jsonwalk_tests
{
struct TextCase
{
    const char* text;
    bool parses;
    const char* compact; // the value written again (Python's json.dumps where the two agree)
};
} // namespace jsonwalk_tests

TEST(JSONWalk, TextsFromOutsideParseAndWriteAsTheReferenceDoes)
{
    using jsonwalk_tests::TextCase;
    // Rows agreeing with Python's json.loads/json.dumps(separators=(',',':'), ensure_ascii=False)
    // byte for byte, and rows where the engine's model differs on purpose: integers past 64 bits
    // become doubles, a lone surrogate (not UTF-8) and a number beyond the double range are
    // refused, two members of one name are both kept (a reader takes the first), the sign of -0
    // as an integer is kept.
    const TextCase cases[] = {
        {"0.1", true, "0.1"},
        {"0.30000000000000004", true, "0.30000000000000007"}, // the same double, in more digits
        {"1E2", true, "100.0"},
        {"0.1e1", true, "1.0"},
        {"-0.0", true, "0.0"}, // the writer drops the sign of zero
        {"5e-324", true, "5e-324"},
        {"2.4703282292062327e-324", true, "0.0"}, // just under half the smallest subnormal
        // A zero significand with an exponent past the fast range: the library's full-precision
        // path counts the bits of a zero there (undefined).
        {"0e308", true, "0.0"},
        {"-0e308", true, "0.0"},
        {"0.000e-400", true, "0.0"},
        {"0e23", true, "0.0"},
        {"00.0e30", false, ""},
        {"[-0e308,0E-999999999999,0.0e+300]", true, "[0.0,0.0,0.0]"},
        {"2.2250738585072011e-308", true, "2.225073858507201e-308"},
        {"1.7976931348623157e308", true, "1.7976931348623157e308"},
        {"100000000000000000000000.0", true, "9.999999999999999e22"}, // the same double
        {"18446744073709551615", true, "18446744073709551615"},
        {"-9223372036854775808", true, "-9223372036854775808"},
        {"9007199254740993", true, "9007199254740993"},
        {"18446744073709551616", true, "18446744073709553000.0"},
        {"123456789012345678901234567890", true, "1.2345678901234568e29"},
        {"-0", true, "0"},
        {"1e400", false, ""},
        {"1.7976931348623159e308", true, "Infinity"}, // rounds up past the largest double
        {"NaN", true, "NaN"},
        {"Infinity", true, "Infinity"},
        {"-Infinity", true, "-Infinity"},
        {"\"\\u00e9\\n\\t\\\"\\\\\\/\"", true, "\"\xc3\xa9\\n\\t\\\"\\\\/\""},
        {"\"\\ud83d\\ude00\"", true, "\"\xf0\x9f\x98\x80\""},
        {"\"\\ud83d\"", false, ""},
        {"\"\\ude00x\"", true, "\"\xed\xb8\x80x\""}, // kept as its three bytes
        {"\"\x01\"", false, ""},
        {"\"\\x\"", false, ""},
        {"{\"a\":1,\"a\":2}", true, "{\"a\":1,\"a\":2}"},
        {"  [ ]  ", true, "[]"},
        {"[1,]", false, ""},
        {"[1 2]", false, ""},
        {"01", false, ""},
        {"+1", false, ""},
        {".5", false, ""},
        {"{}x", false, ""},
        {"", false, ""},
    };
    for (const TextCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        JSONDocument copy;
        EXPECT_EQ(copy.ParseCopy(c.text), c.parses);
        std::vector<char> writable(c.text, c.text + strlen(c.text) + 1);
        JSONDocument inSitu;
        EXPECT_EQ(inSitu.ParseInSitu(writable.data()), c.parses);
        if (c.parses)
        {
            EXPECT_EQ(jsonwalk_tests::CompactOf(copy), c.compact);
            EXPECT_EQ(jsonwalk_tests::CompactOf(inSitu), c.compact);
            // A number is the nearest double to its text.
            if (copy.IsDouble())
            {
                EXPECT_EQ(jsonwalk_tests::Bits(copy.GetDouble()), jsonwalk_tests::Bits(strtod(c.text, nullptr)));
            }
        }
    }
    // A NUL escaped inside a string is kept in the value and written escaped again.
    JSONDocument nul;
    ASSERT_TRUE(nul.ParseCopy("\"a\\u0000b\""));
    EXPECT_EQ(nul.GetStringLength(), 3u);
    EXPECT_EQ(jsonwalk_tests::CompactOf(nul), "\"a\\u0000b\"");
}

namespace jsonwalk_tests
{
std::string ReadWhole(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts values of a tree without recursing (documents here are as deep as the cap).
size_t CountValues(const JSONValue& root)
{
    std::vector<const JSONValue*> open = {&root};
    size_t count = 0;
    while (!open.empty())
    {
        const JSONValue* v = open.back();
        open.pop_back();
        ++count;
        if (v->IsArray())
        {
            for (const JSONValue& e : v->GetArray())
                open.push_back(&e);
        }
        else if (v->IsObject())
        {
            for (const auto& m : v->GetObject())
                open.push_back(&m.value);
        }
    }
    return count;
}
} // namespace jsonwalk_tests

TEST(JSONWalk, RealDocumentsOfInstalledPackagesComeBackTheSame)
{
    using namespace jsonwalk_tests;
    // The ISO code lists of the iso-codes package: real UTF-8 names of every country's
    // regions and every language, 0.5 MB and 0.9 MB of objects in one wide array.
    const char* files[] = {"/usr/share/iso-codes/json/iso_3166-2.json", "/usr/share/iso-codes/json/iso_639-3.json"};
    for (const char* path : files)
    {
        SCOPED_TRACE(path);
        std::string text = ReadWhole(path);
        ASSERT_GT(text.size(), 400000u);
        JSONDocument doc;
        double start = testsupport::ProcessCpuSeconds();
        ASSERT_TRUE(doc.ParseCopy(text.c_str()));
        std::string compact = CompactOf(doc);
        core::string pretty;
        ASSERT_TRUE(WriteJSONText(doc, true, pretty));
        double ms = 1000.0 * (testsupport::ProcessCpuSeconds() - start);
        EXPECT_LT(ms, 2000.0 * kSlowBuild);
        // Written again, parsed again: the same tree and the same text, compact or pretty.
        JSONDocument again, fromPretty;
        ASSERT_TRUE(again.ParseCopy(compact.c_str()));
        ASSERT_TRUE(fromPretty.ParseCopy(pretty.c_str()));
        EXPECT_TRUE(again == doc);
        EXPECT_TRUE(fromPretty == doc);
        EXPECT_EQ(CompactOf(again), compact);
        EXPECT_EQ(CountValues(again), CountValues(doc));
        // Every non-ASCII byte of the file is kept as it is (nothing escaped, nothing lost).
        size_t high = 0, highWritten = 0;
        for (unsigned char c : text)
            high += c >= 0x80;
        for (unsigned char c : compact)
            highWritten += c >= 0x80;
        EXPECT_GT(high, 1000u);
        EXPECT_EQ(highWritten, high);
    }
}

TEST(JSONWalk, DeepAndWideDocumentsAtTheCap)
{
    using namespace jsonwalk_tests;
    struct Row
    {
        int depth;
        bool parses;
    };
    const Row rows[] = {{1, true}, {511, true}, {512, true}, {513, false}, {100000, false}};
    for (const Row& r : rows)
    {
        for (int kind = 0; kind < 3; ++kind)
        {
            std::string text;
            for (int i = 0; i < r.depth; ++i)
                text += kind == 0 ? "[" : kind == 1 ? "{\"k\":" : "[{\"k\":";
            text += "1";
            for (int i = 0; i < r.depth; ++i)
                text += kind == 0 ? "]" : kind == 1 ? "}" : "}]";
            int levels = kind == 2 ? r.depth * 2 : r.depth;
            bool expected = levels <= kJSONMaxNestingDepth;
            SCOPED_TRACE(testing::Message() << "depth " << levels << " kind " << kind);
            JSONDocument doc;
            EXPECT_EQ(doc.ParseCopy(text.c_str()), expected);
            if (kind < 2)
            {
                EXPECT_EQ(expected, r.parses);
            }
            if (expected)
            {
                EXPECT_EQ(CompactOf(doc), text);
            }
            else
            {
                EXPECT_TRUE(doc.IsNull());
            }
        }
    }
    // Wide: an array of 1 000 000 numbers and an object of 200 000 members.
    std::string wide = "[";
    for (int i = 0; i < 1000000; ++i)
        wide += (i ? "," : "") + std::to_string(i * 7) + ".5";
    wide += "]";
    std::string members = "{";
    for (int i = 0; i < 200000; ++i)
        members += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
    members += "}";
    double start = testsupport::ProcessCpuSeconds();
    JSONDocument a, o;
    ASSERT_TRUE(a.ParseCopy(wide.c_str()));
    ASSERT_TRUE(o.ParseCopy(members.c_str()));
    EXPECT_EQ(CompactOf(a), wide);
    EXPECT_EQ(CompactOf(o), members);
    EXPECT_EQ(a.Size(), 1000000u);
    EXPECT_EQ(o.MemberCount(), 200000u);
    EXPECT_EQ(a[999999].GetDouble(), 6999993.5);
    double ms = 1000.0 * (testsupport::ProcessCpuSeconds() - start);
    EXPECT_LT(ms, 5000.0 * kSlowBuild); // an exact reservation per string took 7 to 9 s here
}
