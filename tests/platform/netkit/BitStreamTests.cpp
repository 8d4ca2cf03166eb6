#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include "platform/netkit/BitStream.h"

namespace
{
using netkit::BitStream;

std::vector<uint8_t> BytesOf(const BitStream& s)
{
    return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetNumberOfBytesUsed());
}

std::string BitsOf(const BitStream& s)
{
    std::string text;
    for (uint32_t i = 0; i < s.GetNumberOfBitsUsed(); ++i)
        text += (s.GetData()[i >> 3] & (0x80u >> (i & 7u))) ? '1' : '0';
    return text;
}

struct BitCase
{
    uint32_t value;
    uint32_t bits;
    const char* expected; // bits in stream order
};

TEST(BitStream, WriteBitsTakesLowByteFirstAndTheLowBitsOfAPartByte)
{
    const BitCase cases[] = {
        {0x5, 4, "0101"},
        {683, 10, "1010101110"}, // low byte 171, then bits 9 and 8 (1, 0)
        {0x3FFF, 14, "11111111111111"},
        {0x2A5B, 14, "01011011101010"},
        {0x1234, 15, "001101000010010"},
        {0x1ABCDEF, 29, "11101111110011011010101100001"},
        {0xFF, 8, "11111111"},
        {0x1, 1, "1"},
        {0x0, 3, "000"},
    };
    for (const BitCase& c : cases)
    {
        BitStream s;
        s.WriteBits(reinterpret_cast<const uint8_t*>(&c.value), c.bits);
        EXPECT_EQ(BitsOf(s), c.expected) << c.value << " in " << c.bits;
        uint32_t back = 0;
        ASSERT_TRUE(s.ReadBits(reinterpret_cast<uint8_t*>(&back), c.bits));
        EXPECT_EQ(back, c.value);
        EXPECT_EQ(s.GetNumberOfUnreadBits(), 0u);
    }
}

TEST(BitStream, MisalignedFieldsRoundTripAtEveryOffset)
{
    for (uint32_t lead = 0; lead < 16; ++lead)
    {
        BitStream s;
        for (uint32_t i = 0; i < lead; ++i)
            s.WriteBit((i & 1u) != 0);
        uint32_t v29 = 0x1ABCDEF;
        uint16_t v10 = 683;
        s.WriteBits(reinterpret_cast<const uint8_t*>(&v29), 29);
        s.WriteBits(reinterpret_cast<const uint8_t*>(&v10), 10);
        s.Write(uint32_t(0xDEADBEEF));
        EXPECT_EQ(s.GetNumberOfBitsUsed(), lead + 29 + 10 + 32);
        ASSERT_TRUE(s.IgnoreBits(lead));
        uint32_t r29 = 0;
        uint16_t r10 = 0;
        uint32_t r32 = 0;
        ASSERT_TRUE(s.ReadBits(reinterpret_cast<uint8_t*>(&r29), 29));
        ASSERT_TRUE(s.ReadBits(reinterpret_cast<uint8_t*>(&r10), 10));
        ASSERT_TRUE(s.Read(r32));
        EXPECT_EQ(r29, v29) << lead;
        EXPECT_EQ(r10, v10) << lead;
        EXPECT_EQ(r32, 0xDEADBEEFu) << lead;
    }
}

TEST(BitStream, NumbersAreBigEndian)
{
    BitStream s;
    s.Write(uint16_t(0x1234));
    s.Write(int32_t(-2));
    s.Write(uint64_t(0x0102030405060708ull));
    s.Write(1.0f);
    const std::vector<uint8_t> expected = {0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8,
                                           0x3F, 0x80, 0x00, 0x00};
    EXPECT_EQ(BytesOf(s), expected);
    uint16_t a = 0;
    int32_t b = 0;
    uint64_t c = 0;
    float d = 0;
    ASSERT_TRUE(s.Read(a) && s.Read(b) && s.Read(c) && s.Read(d));
    EXPECT_EQ(a, 0x1234);
    EXPECT_EQ(b, -2);
    EXPECT_EQ(c, 0x0102030405060708ull);
    EXPECT_EQ(d, 1.0f);
}

TEST(BitStream, BoolsAndBitsAreSingleBitsMostSignificantFirst)
{
    BitStream s;
    s.Write(true);
    s.Write0();
    s.Write1();
    s.Write(uint8_t(0xF0)); // straddles the first two bytes
    EXPECT_EQ(BitsOf(s), "10111110000");
    EXPECT_EQ(s.GetNumberOfBytesUsed(), 2u);
}

TEST(BitStream, ReadsFailAtTheEndAndLeaveTheDestination)
{
    struct ReadCase
    {
        uint32_t available;
        uint32_t asked;
        bool ok;
    };
    const ReadCase cases[] = {{15, 16, false}, {16, 16, true}, {0, 1, false}, {7, 8, false}, {33, 32, true}, {31, 32, false}};
    for (const ReadCase& c : cases)
    {
        BitStream s;
        for (uint32_t i = 0; i < c.available; ++i)
            s.Write1();
        uint32_t out = 0x55555555;
        EXPECT_EQ(s.ReadBits(reinterpret_cast<uint8_t*>(&out), c.asked), c.ok) << c.available << "/" << c.asked;
        if (!c.ok)
        {
            EXPECT_EQ(out, 0x55555555u);
            EXPECT_EQ(s.GetReadOffset(), 0u);
        }
    }
    BitStream empty;
    bool bit = true;
    EXPECT_FALSE(empty.ReadBit(bit));
    EXPECT_TRUE(bit);
    float f = 3.0f;
    EXPECT_FALSE(empty.Read(f));
    EXPECT_EQ(f, 3.0f);
    EXPECT_FALSE(empty.IgnoreBits(1));
}

TEST(BitStream, WrapsWithoutCopyingAndNeverReadsBeyondTheWrappedBytes)
{
    // The wrapped bytes sit in the middle of a larger buffer: reading past them would read 0xEE.
    uint8_t memory[6] = {0xEE, 0x12, 0x34, 0x56, 0xEE, 0xEE};
    BitStream s(memory + 1, 3, false);
    EXPECT_EQ(s.GetData(), memory + 1);
    EXPECT_EQ(s.GetNumberOfBitsUsed(), 24u);
    uint16_t a = 0;
    ASSERT_TRUE(s.Read(a));
    EXPECT_EQ(a, 0x1234);
    uint16_t b = 0;
    EXPECT_FALSE(s.Read(b));
    uint8_t c = 0;
    ASSERT_TRUE(s.Read(c));
    EXPECT_EQ(c, 0x56);
    EXPECT_FALSE(s.ReadBit(*reinterpret_cast<bool*>(&c)));

    // Writing to a wrapped stream copies first: the received bytes stay untouched.
    BitStream w(memory + 1, 3, false);
    w.Write(uint8_t(0x99));
    EXPECT_NE(w.GetData(), memory + 1);
    EXPECT_EQ(memory[4], 0xEE);
    EXPECT_EQ(BytesOf(w), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x99}));
}

TEST(BitStream, GrowsBeyondItsInlineBufferAndResetKeepsWorking)
{
    BitStream s;
    for (uint32_t i = 0; i < 5000; ++i)
        s.Write(uint32_t(i * 2654435761u));
    s.WriteBit(true);
    EXPECT_EQ(s.GetNumberOfBitsUsed(), 5000u * 32u + 1u);
    for (uint32_t i = 0; i < 5000; ++i)
    {
        uint32_t v = 0;
        ASSERT_TRUE(s.Read(v));
        ASSERT_EQ(v, i * 2654435761u);
    }
    s.Reset();
    EXPECT_EQ(s.GetNumberOfBitsUsed(), 0u);
    s.Write1();
    s.Write0();
    EXPECT_EQ(BitsOf(s), "10");
}

TEST(BitStream, AppendsAnotherStreamsUnreadBits)
{
    BitStream a;
    a.Write0();
    a.Write(uint8_t(0xAB));
    a.Write1();
    BitStream b;
    b.Write1();
    b.Write(a);
    EXPECT_EQ(BitsOf(b), "10101010111");
    a.IgnoreBits(1);
    BitStream c;
    c.Write(a);
    EXPECT_EQ(BitsOf(c), "101010111");
}
} // namespace
