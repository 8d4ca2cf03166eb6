#include <gtest/gtest.h>
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/DateTime.h"
#include "platform/managed/FormatComposite.h"
#include "tests/platform/managed/TextTestSupport.h"


namespace formatcompositetests
{
// A class with its own ToString(String), as IFormattable classes have.
class Labelled : public managed::Object
{
    MANAGED_OBJECT(Labelled)
public:
    managed::Ref<managed::String> ToString() const override { return managed::String::NewUTF8("plain"); }
    managed::Ref<managed::String> ToStringFormat(const managed::String* format) const
    {
        return managed::String::NewUTF8(("fmt:" + texttest::Utf8(format)).c_str());
    }
};

managed::Image* TestImage()
{
    static managed::Image* image = [] {
        managed::Image* i = managed::GetOrCreateImage("FormatCompositeTests.dll");
        managed::ClassBuilder<Labelled>(*i, "Tests", "Labelled").Method("ToString", &Labelled::ToStringFormat);
        return i;
    }();
    return image;
}

std::string FormatItems(const char* format, std::initializer_list<managed::Object*> args)
{
    return texttest::Utf8(managed::FormatComposite(managed::U16(format), args.begin(), int32_t(args.size())).Get());
}
} // namespace formatcompositetests


TEST(FormatComposite, ItemsWithAlignmentFormatsAndEscapedBraces)
{
    formatcompositetests::TestImage();
    managed::Ref<managed::Object> pi = managed::Box<double>(3.14159);
    managed::Ref<managed::Object> n = managed::Box<int32_t>(42);
    managed::Ref<managed::Object> big = managed::Box<int64_t>(1234567);
    managed::Ref<managed::Object> flag = managed::Box<bool>(true);
    managed::Ref<managed::Object> ch = managed::Box<char16_t>(u'z');
    managed::Ref<managed::Object> f = managed::Box<float>(0.1f);
    managed::Ref<managed::Object> s = texttest::Str("text");
    managed::Ref<managed::Object> date = managed::Box(managed::DateTime::FromParts(2024, 2, 29, 13, 5, 9));
    managed::Ref<managed::Object> labelled = managed::New<formatcompositetests::Labelled>();

    EXPECT_EQ(formatcompositetests::FormatItems("{0,-5:F2}|{1,5}|{{x}}", {pi.Get(), n.Get()}), "3.14 |   42|{x}");
    EXPECT_EQ(formatcompositetests::FormatItems("{0:N0} {0:X} {0:D9}", {big.Get()}), "1,234,567 12D687 001234567");
    EXPECT_EQ(formatcompositetests::FormatItems("{0}{1}{2}{3}[{4}]", {flag.Get(), ch.Get(), f.Get(), s.Get(), nullptr}), "Truez0.1text[]");
    EXPECT_EQ(formatcompositetests::FormatItems("{0:yyyy-MM-dd HH:mm:ss}|{0:d}", {date.Get()}), "2024-02-29 13:05:09|02/29/2024");
    EXPECT_EQ(formatcompositetests::FormatItems("{0} {0:abc}", {labelled.Get()}), "plain fmt:abc");
    EXPECT_EQ(formatcompositetests::FormatItems("{0:0.0}}}", {pi.Get()}), "3.1}");
    EXPECT_EQ(formatcompositetests::FormatItems("{0, 4 }|{0 ,-4}|", {n.Get()}), "  42|42  |");
    EXPECT_EQ(formatcompositetests::FormatItems("{0,3:P0}", {managed::Box<double>(0.5).Get()}), "50 %");
    EXPECT_EQ(formatcompositetests::FormatItems("no items", {}), "no items");
}

TEST(FormatComposite, MalformedFormatsRaiseFormatException)
{
    managed::Ref<managed::Object> n = managed::Box<int32_t>(1);
    const char* bad[] = {"{", "{0", "}", "a}b", "{a}", "{-1}", "{0,}", "{0,-}", "{0:x", "{1}", "{0:{}", "{ 0}",
                         "{0,1000000}", "{0:F2"};
    for (const char* f : bad)
        EXPECT_EQ(texttest::RaisedBy([&] { formatcompositetests::FormatItems(f, {n.Get()}); }), "System.FormatException") << f;
    EXPECT_EQ(texttest::MessageRaisedBy([&] { formatcompositetests::FormatItems("{3}", {n.Get()}); }),
              "Index (zero based) must be greater than or equal to zero and less than the size of the argument list.");
    // A bad item format reaches the argument's own formatter.
    EXPECT_EQ(texttest::RaisedBy([&] { formatcompositetests::FormatItems("{0:Q}", {n.Get()}); }), "System.FormatException");
}

TEST(FormatComposite, StringFormatIsRegisteredOnSystemString)
{
    managed::Class* string = managed::Corlib().string;
    managed::Method* withArray = nullptr;
    for (managed::Method* m : string->methods)
        if (std::string(m->name) == "Format" && m->parameters.size() == 2 &&
            m->parameters[1] == managed::Corlib().object->GetArrayClass(1))
            withArray = m;
    ASSERT_NE(withArray, nullptr);
    managed::Ref<managed::Array> args = managed::Array::New(managed::Corlib().object, 2);
    managed::Ref<managed::Object> a = managed::Box<int32_t>(5);
    args->SetRef(0, a.Get());
    args->SetRef(1, texttest::Str("x").Get());
    managed::Ref<managed::String> format = texttest::Str("{1}={0:D2}");
    void* callArgs[2] = {format.Get(), args.Get()};
    managed::Ref<managed::Exception> error;
    managed::Ref<managed::Object> result = withArray->Invoke(nullptr, callArgs, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(texttest::Utf8(static_cast<managed::String*>(result.Get())), "x=05");
    void* nullArgs[2] = {nullptr, args.Get()};
    withArray->Invoke(nullptr, nullArgs, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(texttest::ClassNameOf(error.Get()), "System.ArgumentNullException");
}
