#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/platform/managed/TextTestSupport.h"

namespace formattests
{
std::string Signed(int64_t v, int size, const char* format)
{
    std::u16string out;
    managed::AppendFormattedSigned(out, v, size, managed::U16(format));
    return managed::Utf8Of(out);
}
std::string Dbl(double v, const char* format)
{
    std::u16string out;
    managed::AppendFormattedDouble(out, v, managed::U16(format));
    return managed::Utf8Of(out);
}
std::string Flt(float v, const char* format)
{
    std::u16string out;
    managed::AppendFormattedSingle(out, v, managed::U16(format));
    return managed::Utf8Of(out);
}
std::string ExceptionClassOf(const managed::ManagedExceptionThrow& e)
{
    char* name = managed::GetTypeName(e.exception->GetClass());
    std::string s = name;
    managed::FreeRuntimeMemory(name);
    return s;
}
std::string MessageOf(const managed::ManagedExceptionThrow& e)
{
    return managed::Utf8Of(managed::ViewOf(e.exception->m_Message.Get()));
}
} // namespace formattests


TEST(FormatNumbers, IntegersInTheStandardFormats)
{
    struct Case
    {
        int64_t value;
        int size;
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {0, 4, "", "0"},
        {-42, 4, "", "-42"},
        {INT64_MIN, 8, "", "-9223372036854775808"},
        {1234567, 4, "N", "1,234,567.00"},
        {-1234567, 4, "N0", "-1,234,567"},
        {42, 4, "D5", "00042"},
        {-42, 4, "d5", "-00042"},
        {255, 4, "X", "FF"},
        {255, 4, "x4", "00ff"},
        {-1, 4, "X", "FFFFFFFF"},
        {-1, 2, "X", "FFFF"},
        {-1, 8, "x", "ffffffffffffffff"},
        {1234, 4, "F1", "1234.0"},
        {1234, 4, "E2", "1.23E+003"},
        {1234, 4, "e", "1.234000e+003"},
        {1234, 4, "G2", "1.2E+03"},
        {100, 4, "G", "100"},
        {5, 4, "P0", "500 %"},
        {-5, 4, "C", "(\xC2\xA4" "5.00)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formattests::Signed(c.value, c.size, c.format), c.expected) << c.value << " " << c.format;
    std::u16string out;
    managed::AppendFormattedUnsigned(out, UINT64_MAX, u"N0");
    EXPECT_EQ(managed::Utf8Of(out), "18,446,744,073,709,551,615");
}

TEST(FormatNumbers, DoublesRoundHalfAwayFromZeroOnFifteenDigits)
{
    struct Case
    {
        double value;
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, "", "0"},
        {-0.0, "", "0"},
        {0.1 + 0.2, "", "0.3"},
        {1.0 / 3.0, "", "0.333333333333333"},
        {1e15, "", "1E+15"},
        {1e14, "", "100000000000000"},
        {0.0001, "", "0.0001"},
        {0.00001, "", "1E-05"},
        {-1.5e-10, "G", "-1.5E-10"},
        {123.456, "G4", "123.5"},
        {2.675, "F2", "2.68"},
        {0.125, "F2", "0.13"},
        {-0.001, "F2", "0.00"},
        {0.5, "F0", "1"},
        {1.5, "F", "1.50"},
        {1234.5678, "N2", "1,234.57"},
        {0.999, "N2", "1.00"},
        {0.1234, "P1", "12.3 %"},
        {1234.5, "E", "1.234500E+003"},
        {-0.00012, "e2", "-1.20e-004"},
        {0, "E2", "0.00E+000"},
        {0.1 + 0.2, "R", "0.30000000000000004"},
        {1e15, "R", "1E+15"},
        {123456789012345.0, "R", "123456789012345"},
        {std::nan(""), "F2", "NaN"},
        {std::numeric_limits<double>::infinity(), "", "Infinity"},
        {-std::numeric_limits<double>::infinity(), "N", "-Infinity"},
        {9.5, "F0", "10"},
        {99.95, "F1", "100.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formattests::Dbl(c.value, c.format), c.expected) << c.value << " " << c.format;
}

TEST(FormatNumbers, SinglesUseSevenDigitsAndShortestRoundTrip)
{
    EXPECT_EQ(formattests::Flt(0.1f, ""), "0.1");
    EXPECT_EQ(formattests::Flt(1.0f / 3.0f, ""), "0.3333333");
    EXPECT_EQ(formattests::Flt(16777216.0f, ""), "1.677722E+07");
    EXPECT_EQ(formattests::Flt(1.0f / 3.0f, "R"), "0.33333334");
    EXPECT_EQ(formattests::Flt(16777216.0f, "R"), "16777216");
    EXPECT_EQ(formattests::Dbl(1234567890123456.7, "R"), "1234567890123456.8");
    EXPECT_EQ(formattests::Flt(2.5f, "F2"), "2.50");
    // Every float's "R" text reads back to the same float.
    for (float f : {0.1f, 1.0f / 3.0f, 3.4028235e38f, 1.17549435e-38f, 123456.789f, -7.0e-5f})
    {
        std::u16string out;
        managed::AppendFormattedSingle(out, f, u"R");
        EXPECT_EQ(managed::ParseSingle(std::u16string_view(out)), f) << managed::Utf8Of(out);
    }
}

TEST(FormatNumbers, DoublesRoundTripThroughR)
{
    const double values[] = {0.1, 1.0 / 3.0, 1e308, 4.9e-324, 2.2250738585072014e-308, -123456.789e-20,
                             9007199254740993.0};
    for (double d : values)
    {
        std::u16string out;
        managed::AppendFormattedDouble(out, d, u"R");
        EXPECT_EQ(managed::ParseDouble(std::u16string_view(out)), d) << managed::Utf8Of(out);
    }
}

TEST(FormatNumbers, CustomPatterns)
{
    struct Case
    {
        double value;
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {1234.5678, "0.00", "1234.57"},
        {0.5, "#.##", ".5"},
        {0, "#", ""},
        {0, "0", "0"},
        {1234567.891, "#,##0.0", "1,234,567.9"},
        {5, "000", "005"},
        {0.05, "0.##", "0.05"},
        {1, "0.##", "1"},
        {0.256, "0.#%", "25.6%"},
        {1234567, "#,##0,K", "1,235K"},
        {-12.3, "0.0;(0.0)", "(12.3)"},
        {-12.3, "0.0", "-12.3"},
        {0, "0.0;(0.0);zero", "zero"},
        {-0.001, "0.0;(0.0);zero", "zero"},
        {12.5, "'v='0.0 \\#", "v=12.5 #"},
        {1234, "0.00E+00", "1.23E+03"},
        {0.00012, "0.0e0", "1.2e-4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formattests::Dbl(c.value, c.format), c.expected) << c.value << " " << c.format;
    EXPECT_EQ(formattests::Signed(42, 4, "0000"), "0042");
    EXPECT_EQ(formattests::Signed(-42, 4, "#"), "-42");
}

TEST(FormatNumbers, BadFormatSpecifiersRaiseFormatException)
{
    EXPECT_EQ(texttest::RaisedBy([] { formattests::Dbl(1.5, "D2"); }), "System.FormatException");
    EXPECT_EQ(texttest::RaisedBy([] { formattests::Dbl(1.5, "X"); }), "System.FormatException");
    EXPECT_EQ(texttest::RaisedBy([] { formattests::Signed(1, 4, "Q"); }), "System.FormatException");
    EXPECT_EQ(texttest::RaisedBy([] { formattests::Signed(1, 4, "Z2"); }), "System.FormatException");
    try
    {
        formattests::Dbl(2, "K");
        FAIL();
    }
    catch (const managed::ManagedExceptionThrow& e)
    {
        EXPECT_EQ(formattests::MessageOf(e), "Format specifier was invalid.");
    }
}

TEST(ParseNumbers, IntegersWithSignsSpacesAndRanges)
{
    EXPECT_EQ(managed::ParseSigned(u"  -123 ", INT32_MIN, INT32_MAX, "Int32"), -123);
    EXPECT_EQ(managed::ParseSigned(u"+7", INT32_MIN, INT32_MAX, "Int32"), 7);
    EXPECT_EQ(managed::ParseSigned(u"-2147483648", INT32_MIN, INT32_MAX, "Int32"), INT32_MIN);
    EXPECT_EQ(managed::ParseSigned(u"-9223372036854775808", INT64_MIN, INT64_MAX, "Int64"), INT64_MIN);
    EXPECT_EQ(managed::ParseUnsigned(u"18446744073709551615", UINT64_MAX, "UInt64"), UINT64_MAX);
    EXPECT_EQ(managed::ParseUnsigned(u"-0", 255, "Byte"), 0u);
    EXPECT_EQ(managed::ParseHex(u"fF", 1, "Byte"), 255u);

    struct Bad
    {
        const char16_t* text;
        const char* raised;
    };
    const Bad bad[] = {
        {u"", "System.FormatException"},         {u"  ", "System.FormatException"},
        {u"-", "System.FormatException"},        {u"12a", "System.FormatException"},
        {u"1 2", "System.FormatException"},      {u"1.0", "System.FormatException"},
        {u"1,000", "System.FormatException"},    {u"2147483648", "System.OverflowException"},
        {u"-2147483649", "System.OverflowException"}, {u"99999999999999999999999", "System.OverflowException"},
        {u"99999999999999999999x", "System.FormatException"},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(texttest::RaisedBy([&] { managed::ParseSigned(b.text, INT32_MIN, INT32_MAX, "Int32"); }), b.raised)
            << formattests::Signed(0, 4, "") << managed::Utf8Of(b.text);
    EXPECT_EQ(texttest::RaisedBy([] { managed::ParseUnsigned(u"-1", 255, "Byte"); }), "System.OverflowException");
    EXPECT_EQ(texttest::RaisedBy([] { managed::ParseHex(u"100", 1, "Byte"); }), "System.OverflowException");
    EXPECT_EQ(texttest::RaisedBy([] { managed::ParseHex(u"0x1", 4, "Int32"); }), "System.FormatException");
    try
    {
        managed::ParseSigned(u"300", 0, 255, "Byte");
        FAIL();
    }
    catch (const managed::ManagedExceptionThrow& e)
    {
        EXPECT_EQ(formattests::MessageOf(e), "Value was either too large or too small for a Byte.");
        EXPECT_TRUE(e.exception->GetClass()->HasParent(
            managed::GetCorlib()->FindClass("System", "ArithmeticException")));
    }
    int64_t kept = 5;
    EXPECT_FALSE(managed::TryParseSigned(u"x", INT32_MIN, INT32_MAX, kept));
    EXPECT_EQ(kept, 5);
    EXPECT_TRUE(managed::TryParseSigned(u"9", INT32_MIN, INT32_MAX, kept));
    EXPECT_EQ(kept, 9);
}

TEST(ParseNumbers, FloatingPointForms)
{
    EXPECT_EQ(managed::ParseDouble(u" 1,234.5e-1 "), 123.45);
    EXPECT_EQ(managed::ParseDouble(u".5"), 0.5);
    EXPECT_EQ(managed::ParseDouble(u"5."), 5.0);
    EXPECT_EQ(managed::ParseDouble(u"-1E3"), -1000.0);
    EXPECT_EQ(managed::ParseDouble(u"1e-400"), 0.0);
    EXPECT_TRUE(std::isnan(managed::ParseDouble(u"NaN")));
    EXPECT_EQ(managed::ParseDouble(u"-Infinity"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(managed::ParseSingle(u"3.4028235E+38"), 3.4028235e38f);
    const char16_t* badFormats[] = {u"", u".", u"e5", u"1e", u"1.2.3", u"--1", u"1f", u"0x10", u",5", u"Inf"};
    for (const char16_t* t : badFormats)
        EXPECT_EQ(texttest::RaisedBy([&] { managed::ParseDouble(t); }), "System.FormatException") << managed::Utf8Of(t);
    EXPECT_EQ(texttest::RaisedBy([] { managed::ParseDouble(u"1e400"); }), "System.OverflowException");
    EXPECT_EQ(texttest::RaisedBy([] { managed::ParseSingle(u"1e39"); }), "System.OverflowException");
    EXPECT_TRUE(managed::ParseBoolean(u" true "));
    EXPECT_FALSE(managed::ParseBoolean(u"FALSE"));
    EXPECT_EQ(texttest::RaisedBy([] { managed::ParseBoolean(u"yes"); }), "System.FormatException");
    EXPECT_EQ(texttest::RaisedBy([] { managed::ParseInt32(nullptr); }), "System.ArgumentNullException");
}
