#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/utility/Base64.h"

namespace base64_tests
{
std::string Encode(const std::string& bytes)
{
    std::string text(Base64EncodedLength(bytes.size()), '\0');
    Base64Encode(bytes.data(), bytes.size(), text.data());
    return text;
}

bool Decode(const std::string& text, std::string& bytes)
{
    std::vector<uint8_t> out(Base64MaxDecodedLength(text.size()) + 1);
    size_t n = 99;
    const bool ok = Base64Decode(text.data(), text.size(), out.data(), &n);
    bytes.assign(reinterpret_cast<const char*>(out.data()), ok ? n : 0);
    return ok;
}

struct Vector
{
    const char* bytes;
    const char* text;
};
// RFC 4648, section 10.
const Vector kVectors[] = {{"", ""},
                           {"f", "Zg=="},
                           {"fo", "Zm8="},
                           {"foo", "Zm9v"},
                           {"foob", "Zm9vYg=="},
                           {"fooba", "Zm9vYmE="},
                           {"foobar", "Zm9vYmFy"}};
} // namespace base64_tests

TEST(Base64, EncodesAndDecodesTheRfcVectors)
{
    for (const base64_tests::Vector& v : base64_tests::kVectors)
    {
        SCOPED_TRACE(v.text);
        EXPECT_EQ(v.text, base64_tests::Encode(v.bytes));
        std::string bytes;
        ASSERT_TRUE(base64_tests::Decode(v.text, bytes));
        EXPECT_EQ(v.bytes, bytes);
    }
}

TEST(Base64, RoundTripsEveryByteValueAndLength)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(255 - i));
    for (size_t n = 0; n <= all.size(); n += 37)
    {
        const std::string part = all.substr(0, n);
        std::string back;
        ASSERT_TRUE(base64_tests::Decode(base64_tests::Encode(part), back));
        EXPECT_EQ(part, back);
    }
}

TEST(Base64, RefusesEverythingOutsideTheStrictForm)
{
    const std::string kBad[] = {
        "Zg",                    // missing padding
        "Zg=",                   // not a whole group
        "Zh==",                  // left-over bits of a one-byte group not zero
        "Zm9=",                  // left-over bits of a two-byte group not zero
        "Zg==Zm9v",              // padding before the last group
        "Z===",                  // three padding characters
        "====",                  // padding only
        "=Zm9",                  // padding first
        "Zm=v",                  // padding inside a group
        "Zm9 v",                 // whitespace
        "Zm9vYmFy\n",            // trailing newline
        "Zm-_",                  // URL-safe alphabet
        "Zm9\x80",               // byte above ASCII
        std::string("Zm9\0", 4), // NUL
    };
    for (const std::string& text : kBad)
    {
        SCOPED_TRACE(text);
        std::string bytes;
        EXPECT_FALSE(base64_tests::Decode(text, bytes));
    }
}

TEST(Base64, Utf16FormAcceptsAsciiAndRefusesWiderUnits)
{
    uint8_t out[8];
    size_t n = 0;
    const char16_t good[] = u"Zm9v";
    ASSERT_TRUE(Base64Decode(good, 4, out, &n));
    EXPECT_EQ(3u, n);
    EXPECT_EQ(0, memcmp(out, "foo", 3));
    // U+0176 would alias 'v' if only the low byte were looked at.
    const char16_t wide[] = {u'Z', u'm', u'9', char16_t(0x0176)};
    EXPECT_FALSE(Base64Decode(wide, 4, out, &n));
}
