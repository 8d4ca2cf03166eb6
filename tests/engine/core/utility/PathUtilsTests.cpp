#include <gtest/gtest.h>
#include <cstring>
#include "engine/core/containers/StringStd.h"
#include "engine/core/utility/PathUtils.h"

namespace
{
struct Case
{
    const char* input;
    const char* expected;
};
} // namespace

TEST(PathUtils, AppendPathName)
{
    struct Case2
    {
        const char* a;
        const char* b;
        const char* expected;
    } cases[] = {
        {"a/", "/b", "a/b"}, {"a", "b", "a/b"}, {"", "b", "b"}, {"a", "", "a"},
        {"a/", "b", "a/b"},  {"a", "/b", "a/b"}, {"/", "/x", "/x"},
    };
    for (const Case2& c : cases)
        EXPECT_EQ(AppendPathName(c.a, c.b), c.expected) << c.a << " + " << c.b;
    EXPECT_EQ(AppendPathNameExtension("file", "txt"), "file.txt");
    EXPECT_EQ(AppendPathNameExtension("file", ""), "file");
}

TEST(PathUtils, ExtensionsStopAtTheLastComponent)
{
    Case ext[] = {{"a.b/c", ""}, {"c.tar.gz", "gz"}, {"dir/file.txt", "txt"}, {"noext", ""}, {"trailing.", ""}};
    for (const Case& c : ext)
        EXPECT_EQ(GetPathNameExtension(c.input), c.expected) << c.input;
    Case del[] = {{"a.b/c", "a.b/c"}, {"c.tar.gz", "c.tar"}, {"dir/file.txt", "dir/file"}, {".hidden", ""}};
    for (const Case& c : del)
        EXPECT_EQ(DeletePathNameExtension(c.input), c.expected) << c.input;
}

TEST(PathUtils, Components)
{
    Case last[] = {{"a/b/c", "c"}, {"abc", "abc"}, {"a/", ""}};
    for (const Case& c : last)
        EXPECT_EQ(GetLastPathNameComponent(c.input), c.expected) << c.input;
    Case parent[] = {{"a/b/c", "a/b"}, {"a/b/", "a"}, {"/a", "/"}, {"abc", ""},
                     {"abc/", ""},     {"a//b", "a"}, {"//a", "/"}, {"", ""}};
    for (const Case& c : parent)
        EXPECT_EQ(DeleteLastPathNameComponent(c.input), c.expected) << c.input;
    Case afterFirst[] = {{"a/b/c", "b/c"}, {"abc", ""}, {"/x", "x"}};
    for (const Case& c : afterFirst)
        EXPECT_EQ(GetPathAfterFirstComponent(c.input), c.expected) << c.input;
    Case strip[] = {{"/a", "a"}, {"//a", "//a"}, {"/", "/"}, {"a/", "a/"}};
    for (const Case& c : strip)
        EXPECT_EQ(StripLeadingSlash(c.input), c.expected) << c.input;
}

TEST(PathUtils, SeparatorsAndPrefixes)
{
    core::string s("a\\b\\c");
    ConvertSeparatorsToForwardSlashes(s);
    EXPECT_EQ(s, "a/b/c");
    char raw[] = "x\\y";
    ConvertSeparatorsToForwardSlashes(raw);
    EXPECT_STREQ(raw, "x/y");

    const char* text = "/data/assets//file";
    EXPECT_STREQ(SkipPathPrefix(text, "/data/assets", 12, true), "file");
    EXPECT_STREQ(SkipPathPrefix(text, "assets", 6, true), text);
    EXPECT_STREQ(SkipPathPrefix(text, "assets", 6, false), "file");
    EXPECT_STREQ(SkipPathPrefix(text, "missing", 7, false), text);

    EXPECT_EQ(ReplacePathPrefix("C:\\old\\sub\\f", "C:\\old", "/new/"), "/new/sub/f");
    EXPECT_EQ(ReplacePathPrefix("old", "old", "new"), "new");
}
