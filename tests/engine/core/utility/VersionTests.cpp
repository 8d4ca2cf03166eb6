#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "engine/core/utility/Version.h"
#include "tests/engine/core/utility/LogCapture.h"

namespace version_tests_ns {

namespace
{
struct VersionCase
{
    const char* text;
    int32_t major, minor, build, releaseType, releaseNumber;
    const char* error; // expected fragment of the logged message, or null for no message
};

const VersionCase kCases[] = {
    {"3.1.4f2", 3, 1, 4, 2, 2, nullptr},
    {"5.0.0a1", 5, 0, 0, 0, 1, nullptr},
    {"5", 5, 0, 0, 2, 0, nullptr},
    {"1.2.3x7", 1, 2, 3, 4, 0, nullptr},
    {"1207.3.15P12 trailing", 1207, 3, 15, 3, 12, nullptr},
    {"1.2.3B", 1, 2, 3, 1, 0, nullptr},
    {"1.", 1, 0, 0, 2, 0, nullptr},
    {"", 0, 0, 0, 2, 0, nullptr},
    {"1.2.3q1", 1, 2, 3, 0, 0,
     "Invalid version provided - release type(a|b|f|p|x) or end of string expected, got q"},
    {"1,2", 1, 0, 0, 0, 0, "Invalid version provided - separator (.) or end of string expected, got ,"},
    {"v1", 0, 0, 0, 0, 0, "Invalid version provided - number digit(0 - 9) or end of string expected, got v"},
    {"1.x", 1, 0, 0, 0, 0, "Invalid version provided - number digit(0 - 9) or end of string expected, got x"},
    {"1.2.3f-", 1, 2, 3, 2, 0, "number digit(0 - 9) or end of string expected, got -"},
};
} // namespace

TEST(ParseVersion, FieldsDefaultsAndErrors)
{
    for (const VersionCase& c : kCases)
    {
        SCOPED_TRACE(c.text);
        LogCapture log;
        const Version v = ParseVersion(c.text);
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.build, c.build);
        EXPECT_EQ(v.releaseType, c.releaseType);
        EXPECT_EQ(v.releaseNumber, c.releaseNumber);
        if (c.error)
            EXPECT_TRUE(log.Contains(c.error)) << log.Text();
        else
            EXPECT_EQ(log.Text(), "");
    }
}

TEST(VersionLess, ComparesFieldsInOrder)
{
    EXPECT_TRUE(VersionLess(ParseVersion("5.0.0a1"), ParseVersion("5.0.0b1")));
    EXPECT_FALSE(VersionLess(ParseVersion("5.0.0b1"), ParseVersion("5.0.0a1")));
    EXPECT_FALSE(VersionLess(ParseVersion("5.0.0f1"), ParseVersion("5.0.0f1")));
    EXPECT_TRUE(VersionLess(ParseVersion("4.9.9x"), ParseVersion("5.0.0a1")));
    EXPECT_TRUE(VersionLess(ParseVersion("5.0.0f1"), ParseVersion("5.0.0f2")));
    EXPECT_TRUE(VersionLess(ParseVersion("5.0.9p9"), ParseVersion("5.1")));
}

TEST(GetVersionWithRevision, VersionThenTwelveHexDigitsInParentheses)
{
    const std::string text = GetVersionWithRevision();
    const size_t blank = text.find(' ');
    ASSERT_NE(blank, std::string::npos);
    const std::string version = text.substr(0, blank);
    const std::string revision = text.substr(blank + 1);

    LogCapture log;
    const Version v = ParseVersion(version.c_str());
    EXPECT_EQ(log.Text(), "");
    EXPECT_GE(v.major, 1000);
    EXPECT_LE(v.major, 9999);
    EXPECT_EQ(version.find_first_not_of("0123456789"), 4u) << "a four-digit major number";
    EXPECT_TRUE(VersionLess(ParseVersion("5.0.0a1"), v));

    ASSERT_EQ(revision.size(), 14u);
    EXPECT_EQ(revision.front(), '(');
    EXPECT_EQ(revision.back(), ')');
    EXPECT_EQ(revision.find_first_not_of("0123456789abcdef", 1), 13u);
}

}  // namespace version_tests_ns
