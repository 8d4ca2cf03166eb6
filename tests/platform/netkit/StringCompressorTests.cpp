#include <gtest/gtest.h>

#include <string>
#include "platform/netkit/BitStream.h"
#include "platform/netkit/StringCompressor.h"

namespace
{
using netkit::BitStream;
using netkit::StringCompressor;

TEST(StringCompressor, RoundTripsEveryByteValueAndCompressesText)
{
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += char(c);
    const std::string cases[] = {"", "a", "hello world", "OnSerializeNetworkView", all};
    for (const std::string& text : cases)
    {
        BitStream s;
        StringCompressor::Instance().EncodeString(text.c_str(), 0, &s);
        char out[4096];
        ASSERT_TRUE(StringCompressor::Instance().DecodeString(out, sizeof(out), &s));
        EXPECT_EQ(std::string(out), text);
        EXPECT_EQ(s.GetNumberOfUnreadBits(), 0u);
    }
    BitStream english;
    std::string sentence = "the quick brown fox jumps over the lazy dog";
    StringCompressor::Instance().EncodeString(sentence.c_str(), 0, &english);
    EXPECT_LT(english.GetNumberOfBytesUsed(), sentence.size());
}

TEST(StringCompressor, DecodeIsBoundedByItsBuffer)
{
    std::string longText(10000, 'e');
    BitStream s;
    StringCompressor::Instance().EncodeString(longText.c_str(), 0, &s);
    s.Write(uint8_t(0x7E));
    char out[4096];
    ASSERT_TRUE(StringCompressor::Instance().DecodeString(out, sizeof(out), &s));
    EXPECT_EQ(std::string(out), std::string(4095, 'e'));
    uint8_t after = 0;
    ASSERT_TRUE(s.Read(after)); // the whole string was consumed
    EXPECT_EQ(after, 0x7E);
}

TEST(StringCompressor, TruncatedOrForeignInputFails)
{
    BitStream s;
    StringCompressor::Instance().EncodeString("network", 0, &s);
    // Cut the last bits off.
    BitStream cut(s.GetData(), s.GetNumberOfBytesUsed() - 1, false);
    char out[64] = "x";
    EXPECT_FALSE(StringCompressor::Instance().DecodeString(out, sizeof(out), &cut));
    EXPECT_STREQ(out, "");
    EXPECT_EQ(cut.GetReadOffset(), 0u);
    BitStream tooShort;
    tooShort.Write(uint16_t(3));
    EXPECT_FALSE(StringCompressor::Instance().DecodeString(out, sizeof(out), &tooShort));
    // A bit count far beyond the data.
    BitStream huge;
    huge.Write(uint32_t(0xFFFFFFFF));
    huge.Write(uint32_t(0));
    EXPECT_FALSE(StringCompressor::Instance().DecodeString(out, sizeof(out), &huge));
    BitStream other;
    StringCompressor::Instance().EncodeString("abc", 0, &other);
    EXPECT_FALSE(StringCompressor::Instance().DecodeString(out, sizeof(out), &other, 1));
}

TEST(StringCompressor, EncodeHonoursTheCharacterLimit)
{
    BitStream s;
    StringCompressor::Instance().EncodeString("abcdef", 4, &s);
    char out[64];
    ASSERT_TRUE(StringCompressor::Instance().DecodeString(out, sizeof(out), &s));
    EXPECT_STREQ(out, "abc");
}
} // namespace
