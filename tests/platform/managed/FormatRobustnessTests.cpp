#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include "platform/managed/DateTime.h"
#include "platform/managed/FormatComposite.h"
#include "platform/managed/Uri.h"
#include "tests/platform/managed/TextTestSupport.h"

namespace formatrobustnesstests
{
// Deterministic texts over the characters the parsers and formatters give meaning to.
struct TextSource
{
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state);
    }
    std::u16string Make(std::u16string_view alphabet, size_t maxLength)
    {
        std::u16string s;
        size_t length = Next() % (maxLength + 1);
        for (size_t i = 0; i < length; ++i)
            s.push_back(alphabet[Next() % alphabet.size()]);
        return s;
    }
};

// Runs `f`; only managed exceptions of the allowed classes may come out.
template <typename F>
void ExpectOnlyManagedErrors(F f, std::initializer_list<const char*> allowed, const std::u16string& input)
{
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow& e)
    {
        std::string name = texttest::ClassNameOf(e.exception.Get());
        bool ok = false;
        for (const char* a : allowed)
            ok |= name == a;
        EXPECT_TRUE(ok) << name << " for " << managed::Utf8Of(input);
    }
}
} // namespace formatrobustnesstests

TEST(FormatRobustness, ArbitraryTextNeverCrashesTheParsersAndFormatters)
{
    formatrobustnesstests::TextSource source;
    const std::u16string_view numberChars = u"0123456789+-.,eE NaInfity\t%#;'\\\"xX";
    const std::u16string_view formatChars = u"0#.,%;E+-e'\\\"DdFfGgNnPpXxRrCc9 {}:yMHhmsftzK/";
    const std::u16string_view compositeChars = u"{}0123,-:F2 x";
    const std::u16string_view uriChars = u"htps:/?#[]@%.:ab1 \\\u00E9~";
    managed::Ref<managed::Object> boxed = managed::Box<double>(-1234.5678);
    managed::Object* args[2] = {boxed.Get(), nullptr};
    for (int i = 0; i < 3000; ++i)
    {
        std::u16string n = source.Make(numberChars, 12);
        formatrobustnesstests::ExpectOnlyManagedErrors(
            [&] { managed::ParseSigned(n, INT32_MIN, INT32_MAX, "Int32"); },
            {"System.FormatException", "System.OverflowException"}, n);
        formatrobustnesstests::ExpectOnlyManagedErrors([&] { managed::ParseDouble(n); },
                                                       {"System.FormatException", "System.OverflowException"}, n);
        std::u16string f = source.Make(formatChars, 10);
        std::u16string out;
        formatrobustnesstests::ExpectOnlyManagedErrors(
            [&] {
                out.clear();
                managed::AppendFormattedDouble(out, -1234.5678e-3, f);
                managed::AppendFormattedSigned(out, INT64_MIN, 8, f);
            },
            {"System.FormatException"}, f);
        formatrobustnesstests::ExpectOnlyManagedErrors(
            [&] { managed::DateTime::FromParts(2024, 2, 29, 1, 2, 3, 4).AppendText(out, f); },
            {"System.FormatException"}, f);
        formatrobustnesstests::ExpectOnlyManagedErrors([&] { managed::TimeSpan(-123456789012).AppendText(out, f); },
                                                       {"System.FormatException"}, f);
        formatrobustnesstests::ExpectOnlyManagedErrors([&] { managed::DateTime::Parse(f); },
                                                       {"System.FormatException"}, f);
        formatrobustnesstests::ExpectOnlyManagedErrors(
            [&] { managed::TimeSpan::Parse(n); }, {"System.FormatException", "System.OverflowException"}, n);
        std::u16string c = source.Make(compositeChars, 14);
        formatrobustnesstests::ExpectOnlyManagedErrors([&] { managed::FormatComposite(c, args, 2); },
                                                       {"System.FormatException"}, c);
        std::u16string u = source.Make(uriChars, 16);
        managed::Uri::TryCreate(u, managed::kUriKindRelativeOrAbsolute);
    }
}
