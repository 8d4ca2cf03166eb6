#include "platform/pal/Values.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <string>

namespace palvaluestests
{
TEST(PalValues, StringsFromUtf8AcceptOnlyWellFormedText)
{
    struct Case
    {
        std::string bytes;
        bool valid;
        std::u16string units;
    };
    const Case cases[] = {
        {"", true, u""},
        {"plain", true, u"plain"},
        {"\xC3\xA9", true, u"\u00E9"},
        {"\xE2\x82\xAC", true, u"\u20AC"},
        {"\xF0\x9F\x98\x80", true, u"\U0001F600"},
        {std::string("a\0b", 3), true, std::u16string(u"a\0b", 3)},
        {"\xFF", false, u""},
        {"\x80", false, u""},
        {"\xC0\x80", false, u""},         // overlong NUL
        {"\xE0\x80\xAF", false, u""},     // overlong
        {"\xED\xA0\x80", false, u""},     // surrogate
        {"\xF4\x90\x80\x80", false, u""}, // past U+10FFFF
        {"\xE2\x82", false, u""},         // cut short
        {"\xC3\x28", false, u""},         // bad continuation
    };
    for (const Case& c : cases)
    {
        std::shared_ptr<pal::StringValue> s = pal::StringValue::FromUTF8(c.bytes);
        ASSERT_EQ(c.valid, s != nullptr) << c.bytes;
        if (s)
        {
            EXPECT_EQ(c.units, s->Units());
            EXPECT_EQ(c.bytes, s->UTF8().value());
        }
    }
    EXPECT_EQ(nullptr, pal::StringValue::FromUTF8(nullptr, 0));
}

TEST(PalValues, UnpairedSurrogatesHaveNoUtf8Text)
{
    const std::u16string cases[] = {std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00)),
                                    std::u16string{u'a', char16_t(0xD83D)}, std::u16string{char16_t(0xDE00), u'a'}};
    for (const std::u16string& units : cases)
        EXPECT_FALSE(pal::StringValue(units).UTF8().has_value());
}

TEST(PalValues, DictionaryKeepsInsertionOrderAndReplacesEqualKeysInPlace)
{
    pal::DictionaryValue d;
    d.Set(pal::StringValue::FromUTF8("b"), pal::NumberValue::Int32(1));
    d.Set(pal::StringValue::FromUTF8("a"), pal::NumberValue::Int32(2));
    d.Set(pal::NumberValue::Int32(3), pal::NumberValue::Int32(3));
    d.Set(pal::StringValue::FromUTF8("b"), pal::NumberValue::Int32(4));
    d.Set(nullptr, pal::NumberValue::Int32(5));
    d.Set(pal::StringValue::FromUTF8("c"), nullptr);
    ASSERT_EQ(3u, d.Count());
    EXPECT_EQ(u"b", pal::AsString(d.Entries()[0].first.get())->Units());
    EXPECT_EQ(4, pal::AsNumber(d.Entries()[0].second.get())->Int32Value());
    EXPECT_EQ(u"a", pal::AsString(d.Entries()[1].first.get())->Units());
    EXPECT_NE(nullptr, pal::AsNumber(d.Entries()[2].first.get()));
    EXPECT_EQ(nullptr, d.Get(std::string("c")));
}

TEST(PalValues, NumbersKeepTheirEncodingAndCompareByValue)
{
    EXPECT_EQ("c", pal::NumberValue::Bool(true)->Encoding());
    EXPECT_EQ("i", pal::NumberValue::Int32(1)->Encoding());
    EXPECT_EQ("q", pal::NumberValue::Int64(1)->Encoding());
    EXPECT_EQ("Q", pal::NumberValue::UInt64(1)->Encoding());
    EXPECT_EQ("f", pal::NumberValue::Float(1)->Encoding());
    EXPECT_EQ("d", pal::NumberValue::Double(1)->Encoding());
    EXPECT_TRUE(pal::NumberValue::Int32(1)->Equals(*pal::NumberValue::Double(1.0)));
    EXPECT_TRUE(pal::NumberValue::Int64(5)->Equals(*pal::NumberValue::UInt64(5)));
    EXPECT_FALSE(pal::NumberValue::Int64(-1)->Equals(*pal::NumberValue::UInt64(18446744073709551615ull)));
    EXPECT_EQ(18446744073709551615ull, pal::NumberValue::UInt64(18446744073709551615ull)->UInt64Value());
    // Reals beyond the integer range saturate instead of overflowing.
    EXPECT_EQ(INT64_MAX, pal::NumberValue::Double(1e300)->Int64Value());
    EXPECT_EQ(INT64_MIN, pal::NumberValue::Double(-1e300)->Int64Value());
    EXPECT_EQ(0, pal::NumberValue::Double(std::nan(""))->Int64Value());
}

TEST(PalValues, ClonesAreDeepAndEqual)
{
    auto inner = std::make_shared<pal::ArrayValue>();
    inner->Add(pal::StringValue::FromUTF8("x"));
    inner->Add(nullptr);
    auto data = std::make_shared<pal::DataValue>(std::vector<uint8_t>{1, 2});
    pal::DictionaryValue d;
    d.Set(pal::StringValue::FromUTF8("list"), inner);
    d.Set(pal::StringValue::FromUTF8("data"), data);
    d.Set(pal::StringValue::FromUTF8("date"), std::make_shared<pal::DateValue>(3.5));
    d.Set(pal::StringValue::FromUTF8("other"), std::make_shared<pal::OtherValue>("NSNull"));
    pal::ValueRef copy = d.Clone();
    EXPECT_TRUE(d.Equals(*copy));
    EXPECT_EQ(1u, inner->Count());
    inner->Add(pal::NumberValue::Int32(1));
    data->MutableBytes()[0] = 9;
    EXPECT_FALSE(d.Equals(*copy));
    const pal::ArrayValue* copiedList = pal::AsArray(pal::AsDictionary(copy.get())->Get(std::string("list")).get());
    EXPECT_EQ(1u, copiedList->Count());
    EXPECT_EQ(1, pal::AsData(pal::AsDictionary(copy.get())->Get(std::string("data")).get())->Bytes()[0]);

    // Equality ignores the order of the keys.
    pal::DictionaryValue a;
    pal::DictionaryValue b;
    a.Set(pal::StringValue::FromUTF8("1"), pal::NumberValue::Int32(1));
    a.Set(pal::StringValue::FromUTF8("2"), pal::NumberValue::Int32(2));
    b.Set(pal::StringValue::FromUTF8("2"), pal::NumberValue::Int32(2));
    b.Set(pal::StringValue::FromUTF8("1"), pal::NumberValue::Int32(1));
    EXPECT_TRUE(a.Equals(b));
    EXPECT_FALSE(pal::ValuesEqual(&a, nullptr));
}
} // namespace palvaluestests
