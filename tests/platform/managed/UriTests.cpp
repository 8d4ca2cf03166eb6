#include <gtest/gtest.h>
#include "platform/managed/Uri.h"
#include "tests/platform/managed/TextTestSupport.h"

namespace uritests
{
managed::Ref<managed::Uri> Make(const char* text)
{
    return managed::Uri::Create(texttest::Str(text).Get());
}
std::string Resolve(managed::Uri* base, const char* relative)
{
    return texttest::Utf8(managed::Uri::CreateRelativeTo(base, texttest::Str(relative).Get())->get_AbsoluteUri().Get());
}
} // namespace uritests

TEST(UriTest, ParsesAndNormalisesTheComponents)
{
    managed::Ref<managed::Uri> u = uritests::Make("  HTTP://Example.COM:80/a/./b/../c?x=1#frag ");
    EXPECT_TRUE(u->get_IsAbsoluteUri());
    EXPECT_EQ(texttest::Utf8(u->get_AbsoluteUri().Get()), "http://example.com/a/c?x=1#frag");
    EXPECT_EQ(texttest::Utf8(u->get_Scheme().Get()), "http");
    EXPECT_EQ(texttest::Utf8(u->get_Host().Get()), "example.com");
    EXPECT_EQ(u->get_Port(), 80);
    EXPECT_TRUE(u->get_IsDefaultPort());
    EXPECT_EQ(texttest::Utf8(u->get_Authority().Get()), "example.com");
    EXPECT_EQ(texttest::Utf8(u->get_AbsolutePath().Get()), "/a/c");
    EXPECT_EQ(texttest::Utf8(u->get_Query().Get()), "?x=1");
    EXPECT_EQ(texttest::Utf8(u->get_Fragment().Get()), "#frag");
    EXPECT_EQ(texttest::Utf8(u->get_PathAndQuery().Get()), "/a/c?x=1");
    EXPECT_EQ(texttest::Utf8(u->get_OriginalString().Get()), "  HTTP://Example.COM:80/a/./b/../c?x=1#frag ");

    managed::Ref<managed::Uri> s = uritests::Make("https://user:pw@host:8443");
    EXPECT_EQ(texttest::Utf8(s->get_AbsoluteUri().Get()), "https://user:pw@host:8443/");
    EXPECT_EQ(s->get_Port(), 8443);
    EXPECT_FALSE(s->get_IsDefaultPort());
    EXPECT_EQ(texttest::Utf8(s->get_UserInfo().Get()), "user:pw");
    EXPECT_EQ(texttest::Utf8(s->get_Authority().Get()), "host:8443");

    managed::Ref<managed::Uri> spaced = uritests::Make("http://a/b c/\xC3\xBC?q=1 2");
    EXPECT_EQ(texttest::Utf8(spaced->get_AbsoluteUri().Get()), "http://a/b%20c/%C3%BC?q=1%202");
    EXPECT_EQ(texttest::Utf8(spaced->ToString().Get()), "http://a/b c/\xC3\xBC?q=1 2");
    EXPECT_EQ(texttest::Utf8(spaced->get_LocalPath().Get()), "/b c/\xC3\xBC");

    managed::Ref<managed::Uri> v6 = uritests::Make("http://[::1]:8080/x");
    EXPECT_EQ(texttest::Utf8(v6->get_Host().Get()), "[::1]");
    EXPECT_TRUE(v6->get_IsLoopback());
    managed::Ref<managed::Uri> file = uritests::Make("file:///tmp/a%20b");
    EXPECT_TRUE(file->get_IsFile());
    EXPECT_EQ(texttest::Utf8(file->get_LocalPath().Get()), "/tmp/a b");
    EXPECT_EQ(file->get_Port(), -1);
    managed::Ref<managed::Uri> slashes = uritests::Make("http://h\\a\\b?c\\d");
    EXPECT_EQ(texttest::Utf8(slashes->get_AbsoluteUri().Get()), "http://h/a/b?c%5Cd");

    EXPECT_TRUE(u->Equals(uritests::Make("http://example.com/a/c?x=1#other").Get()));
    EXPECT_FALSE(u->Equals(uritests::Make("http://example.com/a/c?x=2").Get()));
    EXPECT_EQ(u->GetHashCode(), uritests::Make("http://EXAMPLE.com/a/c?x=1").Get()->GetHashCode());
}

TEST(UriTest, ResolvesRelativeReferencesAgainstABase)
{
    managed::Ref<managed::Uri> base = uritests::Make("http://a/b/c/d;p?q");
    struct Case
    {
        const char* relative;
        const char* expected;
    };
    const Case cases[] = {
        {"g", "http://a/b/c/g"},         {"./g", "http://a/b/c/g"},       {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},            {"//g", "http://g/"},            {"?y", "http://a/b/c/d;p?y"},
        {"g?y#s", "http://a/b/c/g?y#s"}, {"#s", "http://a/b/c/d;p?q#s"},  {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},        {"../../../g", "http://a/g"},   {"", "http://a/b/c/d;p?q"},
        {"https://other:443/x", "https://other/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uritests::Resolve(base.Get(), c.relative), c.expected) << c.relative;
    managed::Ref<managed::Uri> relative = managed::Uri::CreateKind(texttest::Str("../x?y").Get(), managed::kUriKindRelative);
    EXPECT_FALSE(relative->get_IsAbsoluteUri());
    EXPECT_EQ(texttest::Utf8(relative->ToString().Get()), "../x?y");
    EXPECT_EQ(texttest::Utf8(managed::Uri::CreateRelativeToUri(base.Get(), relative.Get())->get_AbsoluteUri().Get()),
              "http://a/b/x?y");
    EXPECT_EQ(texttest::RaisedBy([&] { relative->get_Host(); }), "System.InvalidOperationException");
    EXPECT_EQ(texttest::RaisedBy([&] { managed::Uri::CreateRelativeTo(relative.Get(), texttest::Str("x").Get()); }),
              "System.ArgumentException");
}

TEST(UriTest, BadTextRaisesUriFormatExceptionAndTryCreateAnswersNull)
{
    const char* bad[] = {"", "   ", "relative/path", "http://", "http://host:99999/", "http://exa mple.com/",
                         "http://a b", "ht tp://x", "http://[::1/"};
    for (const char* t : bad)
    {
        EXPECT_EQ(texttest::RaisedBy([&] { uritests::Make(t); }), "System.UriFormatException") << t;
        EXPECT_FALSE(managed::Uri::TryCreate(managed::U16(t), managed::kUriKindAbsolute)) << t;
    }
    EXPECT_EQ(texttest::MessageRaisedBy([] { uritests::Make(""); }), "Invalid URI: The URI is empty.");
    EXPECT_EQ(texttest::MessageRaisedBy([] { uritests::Make("nothing"); }),
              "Invalid URI: The format of the URI could not be determined.");
    EXPECT_EQ(texttest::RaisedBy([] { managed::Uri::CreateKind(texttest::Str("http://x/").Get(), managed::kUriKindRelative); }),
              "System.UriFormatException");
    EXPECT_EQ(texttest::RaisedBy([] { managed::Uri::Create(nullptr); }), "System.ArgumentNullException");
    managed::Class* format = managed::GetCorlib()->FindClass("System", "FormatException");
    managed::Class* uriFormat = managed::GetCorlib()->FindClass("System", "UriFormatException");
    ASSERT_NE(uriFormat, nullptr);
    EXPECT_TRUE(uriFormat->HasParent(format));
}

TEST(UriTest, EscapingHelpersAndRegistration)
{
    EXPECT_EQ(texttest::Utf8(managed::Uri::EscapeDataString(texttest::Str("a b/\xC3\xBC~").Get()).Get()),
              "a%20b%2F%C3%BC~");
    EXPECT_EQ(texttest::Utf8(managed::Uri::EscapeUriString(texttest::Str("a b/?x=\xC3\xBC").Get()).Get()),
              "a%20b/?x=%C3%BC");
    EXPECT_EQ(texttest::Utf8(managed::Uri::UnescapeDataString(texttest::Str("a%20b%2F%C3%BC%zz%").Get()).Get()),
              "a b/\xC3\xBC%zz%");
    EXPECT_TRUE(managed::Uri::IsWellFormedUriString(texttest::Str("http://a/b").Get(), managed::kUriKindAbsolute));
    EXPECT_FALSE(managed::Uri::IsWellFormedUriString(texttest::Str("http://a/b c").Get(), managed::kUriKindAbsolute));
    EXPECT_FALSE(managed::Uri::IsWellFormedUriString(texttest::Str("b").Get(), managed::kUriKindAbsolute));

    managed::Class* c = managed::GetCorlib()->FindClass("System", "Uri");
    ASSERT_NE(c, nullptr);
    managed::Method* ctor = nullptr;
    for (managed::Method* m : c->methods)
        if (std::string(m->name) == ".ctor" && m->parameters.size() == 1)
            ctor = m;
    ASSERT_NE(ctor, nullptr);
    managed::Ref<managed::String> text = texttest::Str("http://x/y");
    void* args[1] = {text.Get()};
    managed::Ref<managed::Exception> error;
    managed::Ref<managed::Object> made = ctor->Invoke(nullptr, args, error);
    ASSERT_TRUE(made);
    EXPECT_EQ(texttest::Utf8(static_cast<managed::Uri*>(made.Get())->get_AbsoluteUri().Get()), "http://x/y");
    managed::Ref<managed::String> bad = texttest::Str("nope");
    void* badArgs[1] = {bad.Get()};
    made = ctor->Invoke(nullptr, badArgs, error);
    EXPECT_FALSE(made);
    ASSERT_TRUE(error);
    EXPECT_EQ(texttest::ClassNameOf(error.Get()), "System.UriFormatException");
}
