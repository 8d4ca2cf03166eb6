#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/utility/UTF16String.h"
#include "engine/core/utility/UTF8.h"

namespace
{
std::vector<UTF16Char> ToUTF16(const std::string& s, bool* ok = nullptr)
{
    std::vector<UTF16Char> units(s.size() + 1);
    int count = -1;
    const bool r = UTF8ToUTF16(s.data(), s.size(), units.data(), count);
    if (ok)
        *ok = r;
    units.resize(count < 0 ? 0 : count);
    return units;
}

std::string ToUTF8(const std::vector<UTF16Char>& u, bool* ok = nullptr)
{
    std::string out(u.size() * 4 + 1, '\0');
    int count = -1;
    const bool r = UTF16ToUTF8(u.data(), static_cast<int>(u.size()), out.data(), count);
    if (ok)
        *ok = r;
    out.resize(count < 0 ? 0 : count);
    return out;
}
} // namespace

TEST(UTF8ToUTF16, ConvertsBasicPlaneAndReplacesOtherPlanes)
{
    bool ok = false;
    EXPECT_EQ(ToUTF16("A\xC3\xA9\xE2\x82\xAC", &ok), (std::vector<UTF16Char>{0x41, 0x00E9, 0x20AC}));
    EXPECT_TRUE(ok);
    // U+1F600 becomes the single unit U+FFFD, never a surrogate pair.
    EXPECT_EQ(ToUTF16("x\xF0\x9F\x98\x80y", &ok), (std::vector<UTF16Char>{'x', 0xFFFD, 'y'}));
    EXPECT_TRUE(ok);
    // The largest code point and the last one of the basic plane.
    EXPECT_EQ(ToUTF16("\xF4\x8F\xBF\xBF\xEF\xBF\xBF", &ok), (std::vector<UTF16Char>{0xFFFD, 0xFFFF}));
    EXPECT_EQ(ToUTF16("", &ok).size(), 0u);
    EXPECT_TRUE(ok);
}

TEST(UTF8ToUTF16, IllegalSequencesFailWithNoUnits)
{
    const char* illegal[] = {
        "\xC0\x80",         // overlong NUL
        "\xC1\xBF",         // overlong two-byte form
        "ab\x80",           // stray continuation byte
        "\xE0\x80\x80",     // overlong three-byte form
        "\xED\xA0\x80",     // encoded surrogate U+D800
        "\xF0\x80\x80\x80", // overlong four-byte form
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xF5\x80\x80\x80", // lead byte above 0xF4
        "\xC3\x28",         // missing continuation
        "\xF8\x88\x80\x80\x80",
    };
    for (const char* s : illegal)
    {
        bool ok = true;
        EXPECT_TRUE(ToUTF16(s, &ok).empty()) << s;
        EXPECT_FALSE(ok) << s;
    }
}

TEST(UTF8ToUTF16, TruncatedSequenceAtTheEndKeepsWhatCameBefore)
{
    bool ok = false;
    // The first two bytes of the three-byte sequence for U+20AC.
    EXPECT_EQ(ToUTF16("ab\xE2\x82", &ok), (std::vector<UTF16Char>{'a', 'b'}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(ToUTF16("\xF0\x9F", &ok).size(), 0u);
    EXPECT_TRUE(ok);
}

TEST(DecodeUTF8ToUTF16, ResultCodesAndSourcePositions)
{
    const uint8_t text[] = {'a', 0xC0, 0x80, 'b'};
    const uint8_t* src = text;
    UTF16Char out[8];
    UTF16Char* dst = out;
    EXPECT_EQ(DecodeUTF8ToUTF16(&src, text + 4, &dst, true), kUTFSourceIllegal);
    EXPECT_EQ(src, text + 1) << "the source stays at the start of the bad sequence";
    EXPECT_EQ(dst, out + 1);

    const uint8_t cut[] = {'z', 0xE2, 0x82};
    src = cut;
    dst = out;
    EXPECT_EQ(DecodeUTF8ToUTF16(&src, cut + 3, &dst, false), kUTFSourceExhausted);
    EXPECT_EQ(src, cut + 1);
    EXPECT_EQ(dst - out, 1);

    // Strict mode also turns code points above the basic plane into U+FFFD.
    const uint8_t emoji[] = {0xF0, 0x9F, 0x98, 0x80};
    src = emoji;
    dst = out;
    EXPECT_EQ(DecodeUTF8ToUTF16(&src, emoji + 4, &dst, false), kUTFConversionOK);
    ASSERT_EQ(dst - out, 1);
    EXPECT_EQ(out[0], 0xFFFD);
}

TEST(IsValidUTF8Sequence, ReferenceLegalityRules)
{
    const struct
    {
        std::vector<uint8_t> bytes;
        bool valid;
    } cases[] = {
        {{0x00}, true},           {{0x7F}, true},           {{0x80}, false},          {{0xC1, 0x80}, false},
        {{0xC2, 0x80}, true},     {{0xDF, 0xBF}, true},     {{0xC2, 0xC0}, false},    {{0xE0, 0x9F, 0x80}, false},
        {{0xE0, 0xA0, 0x80}, true}, {{0xED, 0x9F, 0xBF}, true}, {{0xED, 0xA0, 0x80}, false},
        {{0xEF, 0xBF, 0x7F}, false}, {{0xF0, 0x8F, 0x80, 0x80}, false}, {{0xF0, 0x90, 0x80, 0x80}, true},
        {{0xF4, 0x8F, 0xBF, 0xBF}, true}, {{0xF4, 0x90, 0x80, 0x80}, false}, {{0xF5, 0x80, 0x80, 0x80}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUTF8Sequence(c.bytes.data(), static_cast<int>(c.bytes.size())), c.valid)
            << std::hex << int(c.bytes[0]) << " len " << c.bytes.size();
    const uint8_t five[] = {0xF8, 0x88, 0x80, 0x80, 0x80};
    EXPECT_FALSE(IsValidUTF8Sequence(five, 5));
}

TEST(UTF16ToUTF8, SurrogatePairsBecomeOneCodePoint)
{
    bool ok = false;
    EXPECT_EQ(ToUTF8({0xD83D, 0xDE00}, &ok), "\xF0\x9F\x98\x80");
    EXPECT_TRUE(ok);
    EXPECT_EQ(ToUTF8({'A', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}, &ok), "A\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF");
    EXPECT_EQ(ToUTF8({0xDBFF, 0xDFFF}, &ok), "\xF4\x8F\xBF\xBF");
}

TEST(UTF16ToUTF8, LenientModeEncodesLoneSurrogatesAsThemselves)
{
    bool ok = false;
    EXPECT_EQ(ToUTF8({0xD800}, &ok), "\xED\xA0\x80") << "a high surrogate as the last unit";
    EXPECT_TRUE(ok);
    EXPECT_EQ(ToUTF8({0xD800, 'a'}, &ok), "\xED\xA0\x80" "a");
    EXPECT_EQ(ToUTF8({0xDC00, 'b'}, &ok), "\xED\xB0\x80" "b");
}

TEST(EncodeUTF16ToUTF8, StrictModeAndTargetExhaustion)
{
    uint8_t out[16];
    const UTF16Char loneHigh[] = {'a', 0xD800, 'b'};
    const UTF16Char* src = loneHigh;
    uint8_t* dst = out;
    EXPECT_EQ(EncodeUTF16ToUTF8(&src, loneHigh + 3, &dst, out + 16, false), kUTFSourceIllegal);
    EXPECT_EQ(src, loneHigh + 1);
    EXPECT_EQ(dst, out + 1);

    const UTF16Char loneLow[] = {0xDC00};
    src = loneLow;
    dst = out;
    EXPECT_EQ(EncodeUTF16ToUTF8(&src, loneLow + 1, &dst, out + 16, false), kUTFSourceIllegal);

    const UTF16Char trailingHigh[] = {'x', 0xDBFF};
    src = trailingHigh;
    dst = out;
    EXPECT_EQ(EncodeUTF16ToUTF8(&src, trailingHigh + 2, &dst, out + 16, false), kUTFSourceIllegal);

    // The euro sign needs three bytes; only two remain after "a".
    const UTF16Char euro[] = {'a', 0x20AC};
    src = euro;
    dst = out;
    EXPECT_EQ(EncodeUTF16ToUTF8(&src, euro + 2, &dst, out + 3, true), kUTFTargetExhausted);
    EXPECT_EQ(src, euro + 1);
    EXPECT_EQ(dst, out + 1);
}

TEST(UTF8AndUTF16, RoundTripOfBasicPlaneText)
{
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\x96\xE7\x95\x8C \xD0\x9F\xD1\x80\xD0\xB8 ~";
    bool ok = false;
    const std::vector<UTF16Char> units = ToUTF16(text, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(units.size(), 14u);
    EXPECT_EQ(ToUTF8(units, &ok), text);
    EXPECT_TRUE(ok);
}

TEST(UTF16String, OwnsConvertedTextAndBorrowsManagedCharacters)
{
    const UTF16String empty("");
    EXPECT_EQ(empty.text, nullptr);
    EXPECT_EQ(empty.length, 0);
    EXPECT_FALSE(empty.owns);

    UTF16String s("h\xC3\xA9llo", kMemUTF16String);
    ASSERT_TRUE(s.owns);
    ASSERT_EQ(s.length, 5);
    EXPECT_EQ(s.text[1], 0xE9);
    EXPECT_EQ(s.label, kMemUTF16String);

    const UTF16String illegal("\xC0\x80");
    EXPECT_TRUE(illegal.owns);
    EXPECT_EQ(illegal.length, 0);

    const UTF16Char units[] = {'a', 0xD83D, 0xDE00};
    UTF16String copy(units, 3, kMemTest);
    ASSERT_TRUE(copy.owns);
    EXPECT_NE(copy.text, units);
    EXPECT_EQ(copy.length, 3);
    EXPECT_EQ(copy.text[2], 0xDE00);
    EXPECT_EQ(copy.label, kMemTest);
    const UTF16String none(units, 0);
    EXPECT_FALSE(none.owns);
    EXPECT_EQ(none.text, nullptr);

    // Borrowing frees the owned buffer first (checked by the leak checker) and copies nothing.
    s.AssignManagedString(units, 3);
    EXPECT_FALSE(s.owns);
    EXPECT_EQ(s.text, units);
    EXPECT_EQ(s.length, 3);
    s.AssignManagedString(nullptr, 0);
    EXPECT_EQ(s.text, nullptr);
    EXPECT_EQ(s.length, 0);
    copy.AssignManagedString(units, 0);
    EXPECT_FALSE(copy.owns);
    EXPECT_EQ(copy.text, nullptr);
}
