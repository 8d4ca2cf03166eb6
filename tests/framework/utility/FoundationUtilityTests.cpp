#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "framework/utility/LinkedListHandle.h"
#include "framework/utility/NumberAppend.h"
#include "framework/utility/StreamingAssets.h"
#include "framework/utility/TextEscape.h"
#include "platform/managed/Format.h"
#include "platform/managed/StringBuilder.h"
#include "tests/framework/support/FoundationTestSupport.h"

namespace fwutilitytests
{
using VelmoraRuntime::NumberAppend;

std::string Text(managed::StringBuilder* b)
{
    return managed::Utf8Of(b->View());
}

class NumberAppendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fwtest::Start();
        builder = managed::StringBuilder::NewWithString(fwtest::Str("x").Get());
    }
    managed::Ref<managed::StringBuilder> builder;
};

TEST_F(NumberAppendTest, IntegersArePaddedRightAlignedAfterTheSign)
{
    struct Case
    {
        int64_t value;
        int32_t pad;
        char16_t padChar;
        uint32_t base;
        const char* expected;
    };
    const Case cases[] = {
        {42, 5, u'0', 10, "x00042"}, {42, 1, u'0', 10, "x42"},        {0, 0, u'0', 10, "x0"},
        {-7, 3, u'0', 10, "x-007"},  {255, 0, u'0', 16, "xFF"},        {7, 4, u' ', 10, "x   7"},
        {INT32_MIN, 0, u'0', 10, "x-2147483648"}, {4294967295ll, 0, u'0', 10, "x4294967295"},
        {10, 0, u'0', 2, "x1010"},
    };
    for (const Case& c : cases)
    {
        builder = managed::StringBuilder::NewWithString(fwtest::Str("x").Get());
        if (c.value > INT32_MAX)
            NumberAppend::AppendUnsigned(builder.Get(), uint32_t(c.value), c.pad, c.padChar, c.base);
        else
            NumberAppend::AppendInt(builder.Get(), int32_t(c.value), c.pad, c.padChar, c.base);
        EXPECT_EQ(c.expected, Text(builder.Get())) << c.value;
    }
}

TEST_F(NumberAppendTest, FloatsRoundAndKeepTheirSign)
{
    struct Case
    {
        float value;
        int32_t places;
        int32_t pad;
        const char* expected;
    };
    const Case cases[] = {
        {3.14159f, 5, 0, "x3.14159"}, {2.5f, 0, 0, "x3"},      {-2.5f, 0, 0, "x-3"},    {1.05f, 2, 0, "x1.05"},
        {-0.5f, 2, 0, "x-0.50"},      {-1.25f, 1, 3, "x-001.3"}, {0.0f, 2, 0, "x0.00"}, {1.999f, 2, 0, "x2.00"},
        {-0.999f, 2, 0, "x-1.00"},    {12.0f, 0, 4, "x0012"},
    };
    for (const Case& c : cases)
    {
        builder = managed::StringBuilder::NewWithString(fwtest::Str("x").Get());
        NumberAppend::AppendFloat(builder.Get(), c.value, c.places, c.pad, u'0');
        EXPECT_EQ(c.expected, Text(builder.Get())) << c.value << " places " << c.places;
    }
    builder = managed::StringBuilder::NewWithString(fwtest::Str("x").Get());
    NumberAppend::AppendFloat(builder.Get(), 3.14159f);
    EXPECT_EQ("x3.14159", Text(builder.Get()));
}

TEST_F(NumberAppendTest, ABaseOutsideTheTableAssertsAndAppendsNothing)
{
    NumberAppend::AppendUnsigned(builder.Get(), 5, 3, u'0', 1);
    NumberAppend::AppendUnsigned(builder.Get(), 5, 3, u'0', 0);
    NumberAppend::AppendUnsigned(builder.Get(), 5, 3, u'0', 17);
    EXPECT_EQ("x", Text(builder.Get()));
    ASSERT_EQ(3u, fwtest::EngineLog().size());
    EXPECT_EQ(1, fwtest::EngineLog()[0].type); // an assertion entry
}

TEST(TextEscapeTest, EscapesControlCharactersAndQuotes)
{
    fwtest::Start();
    const char16_t raw[] = {u'a', 0, 7, 8, 9, 10, 11, 12, 13, u'"', u'\\', u'\'', u'\x1b', 0xE9};
    managed::Ref<managed::String> in = managed::String::NewUTF16(raw, int32_t(sizeof(raw) / sizeof(raw[0])));
    managed::Ref<managed::String> out = VelmoraRuntime::TextEscape::Escape(in.Get());
    EXPECT_EQ(u"a\\0\\a\\b\\t\\n\\v\\f\\r\\\"\\\\\\'\x1b\xe9", managed::ViewOf(out.Get()));
    EXPECT_EQ("NullReferenceException", fwtest::RaisedClass([] { VelmoraRuntime::TextEscape::Escape(nullptr); }));
}

class StreamingAssetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fwtest::Start();
        char pattern[] = "/tmp/fw66-streamingXXXXXX";
        root = mkdtemp(pattern);
        mkdir((root + "/Raw").c_str(), 0755);
        mkdir((root + "/Raw/sub").c_str(), 0755);
        Write(root + "/Raw/plain.txt", "héllo\nworld");
        Write(root + "/Raw/bom.txt", "\xEF\xBB\xBFwith bom");
        Write(root + "/Raw/sub/utf16.txt", std::string("\xFF\xFEh\0i\0", 6));
        Write(root + "/secret.txt", "outside");
        fwtest::Engine().streamingAssetsPath = root + "/Raw";
    }
    void TearDown() override
    {
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(0, system(command.c_str()));
    }
    static void Write(const std::string& path, const std::string& bytes)
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    static std::string Read(const char* relative)
    {
        return fwtest::Utf8(VelmoraRuntime::StreamingAssets::ReadText(fwtest::Str(relative).Get()).Get());
    }
    static bool Exists(const char* relative)
    {
        return VelmoraRuntime::StreamingAssets::Exists(fwtest::Str(relative).Get());
    }
    std::string root;
};

TEST_F(StreamingAssetsTest, ReadsFilesByTheirByteOrderMark)
{
    EXPECT_EQ("héllo\nworld", Read("plain.txt"));
    EXPECT_EQ("with bom", Read("bom.txt"));
    EXPECT_EQ("hi", Read("sub/utf16.txt"));
    EXPECT_TRUE(Exists("plain.txt"));
    EXPECT_TRUE(Exists("sub/utf16.txt"));
}

TEST_F(StreamingAssetsTest, MissingFilesFoldersAndEscapingPathsGiveNothing)
{
    const char* refused[] = {"missing.txt", "sub", "../secret.txt", "sub/../../secret.txt", "sub\\..\\..\\secret.txt",
                             "..", "/etc/passwd", "", "C:/x.txt"};
    for (const char* path : refused)
    {
        EXPECT_EQ("", Read(path)) << path;
        EXPECT_FALSE(Exists(path)) << path;
    }
    // A name that only starts with two dots is an ordinary name.
    Write(root + "/Raw/..name", "dots");
    EXPECT_EQ("dots", Read("..name"));
}

TEST(LinkedListHandleTest, ReleaseRemovesOnceAndReportsForeignRemoval)
{
    fwtest::Start();
    managed::Ref<VelmoraRuntime::LinkedListBase> list = managed::New<VelmoraRuntime::LinkedListBase>();
    managed::Ref<VelmoraRuntime::LinkedListNode> a = managed::New<VelmoraRuntime::LinkedListNode>();
    managed::Ref<VelmoraRuntime::LinkedListNode> b = managed::New<VelmoraRuntime::LinkedListNode>();
    list->AddLast(a.Get());
    list->AddLast(b.Get());
    managed::Ref<VelmoraRuntime::LinkedListHandle> handle = managed::New<VelmoraRuntime::LinkedListHandle>(list.Get(), a.Get());
    handle->ReleaseEntry();
    EXPECT_EQ(1, list->GetCount());
    EXPECT_EQ(b.Get(), list->GetFirst());
    EXPECT_FALSE(handle->List);
    handle->ReleaseEntry(); // a second release does nothing
    EXPECT_EQ(1, list->GetCount());

    managed::Ref<VelmoraRuntime::LinkedListHandle> other = managed::New<VelmoraRuntime::LinkedListHandle>(list.Get(), b.Get());
    list->Remove(b.Get());
    EXPECT_EQ("InvalidOperationException", fwtest::RaisedClass([&] { other->ReleaseEntry(); }));
    EXPECT_EQ(0, list->GetCount());
}
} // namespace fwutilitytests
