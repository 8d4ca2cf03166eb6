#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include "engine/network/NetworkTypes.h"
#include "engine/network/StatePacker.h"
#include "engine/network/ViewIdAllocator.h"
#include "platform/netkit/BitStream.h"

namespace networkencodingtests
{
using netkit::BitStream;

std::string BitsOf(const BitStream& s)
{
    std::string text;
    for (uint32_t i = 0; i < s.GetNumberOfBitsUsed(); ++i)
        text += (s.GetData()[i >> 3] & (0x80u >> (i & 7u))) ? '1' : '0';
    return text;
}

NetworkViewID Id(uint32_t prefix, uint32_t id, uint32_t type)
{
    NetworkViewID v;
    v.m_LevelPrefix = prefix;
    v.m_ID = id;
    v.m_Type = type;
    return v;
}

TEST(ViewIDEncoding, FormsSizesAndBitPatterns)
{
    struct Case
    {
        NetworkViewID id;
        uint32_t bits;
        const char* pattern; // null: not checked
    };
    const Case cases[] = {
        // scene, small: 0, 0, prefix (4), id (10): 683 is its low byte 171 then bits 9 and 8.
        {Id(2, 683, 1), 16, "00" "0010" "10101011" "10"},
        {Id(15, 1023, 1), 16, nullptr},
        {Id(16, 1023, 1), 32, nullptr},
        {Id(0, 1024, 1), 32, nullptr},
        {Id(32767, 16383, 1), 32, nullptr},
        // allocated, small: 0, 1, id (14)
        {Id(0, 16383, 0), 16, "01" "11111111" "111111"},
        {Id(0, 16384, 0), 32, "101" "00000000" "01000000" "00000000" "00000"},
        {Id(0, 536870911, 0), 32, nullptr},
        {Id(9, 5, 7), 16, nullptr}, // any type but 0 is a scene id
    };
    for (const Case& c : cases)
    {
        BitStream s;
        ASSERT_TRUE(WriteViewID(c.id, s));
        EXPECT_EQ(s.GetNumberOfBitsUsed(), c.bits) << c.id.m_ID;
        if (c.pattern != nullptr)
        {
            EXPECT_EQ(BitsOf(s), c.pattern);
        }
        NetworkViewID back;
        ASSERT_TRUE(ReadViewID(back, s));
        EXPECT_EQ(back.m_ID, c.id.m_ID);
        EXPECT_EQ(back.m_LevelPrefix, c.id.m_Type == 0 ? 0u : c.id.m_LevelPrefix);
        EXPECT_EQ(back.m_Type, c.id.m_Type == 0 ? 0u : 1u);
        EXPECT_EQ(s.GetNumberOfUnreadBits(), 0u);
    }
    // Ids no form holds are not written.
    for (const NetworkViewID& bad : {Id(0, 16384, 1), Id(32768, 5, 1), Id(0, 536870912, 0)})
    {
        BitStream s;
        EXPECT_FALSE(WriteViewID(bad, s));
        EXPECT_EQ(s.GetNumberOfBitsUsed(), 0u);
    }
}

TEST(ViewIDEncoding, ReadsFailOnShortStreams)
{
    // 15 bits: nothing consumed, id zero.
    BitStream fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen.Write0();
    NetworkViewID id = Id(1, 2, 1);
    EXPECT_FALSE(ReadViewID(id, fifteen));
    EXPECT_EQ(id, NetworkViewID());
    EXPECT_EQ(fifteen.GetReadOffset(), 0u);
    // A 32-bit form with only 31 bits: the two size bits are consumed.
    BitStream large;
    ASSERT_TRUE(WriteViewID(Id(0, 20000, 0), large));
    BitStream cut(large.GetData(), 3, false); // 24 bits: 22 after the size bits, the form needs 30
    EXPECT_FALSE(ReadViewID(id, cut));
    EXPECT_EQ(cut.GetReadOffset(), 2u);
    EXPECT_EQ(id, NetworkViewID());
    // The 64-bit form: three bits consumed, zero id and prefix.
    BitStream wide;
    wide.Write1();
    wide.Write1();
    wide.Write1();
    for (int i = 0; i < 61; ++i)
        wide.Write1();
    ASSERT_TRUE(ReadViewID(id, wide));
    EXPECT_EQ(id.m_ID, 0u);
    EXPECT_EQ(id.m_LevelPrefix, 0u);
    EXPECT_EQ(id.m_Type, 0u);
    EXPECT_EQ(wide.GetReadOffset(), 3u);
    BitStream wideShort;
    for (int i = 0; i < 40; ++i)
        wideShort.Write1();
    EXPECT_FALSE(ReadViewID(id, wideShort));
}

TEST(ViewIDText, SceneAndAllocatedForms)
{
    EXPECT_EQ(std::string(Id(2, 7, 1).ToString().c_str()), "SceneID: 7 Level Prefix: 2");
    EXPECT_EQ(std::string(Id(2, 7, 0).ToString().c_str()), "AllocatedID: 7");
    EXPECT_EQ(std::string(Id(2, 7, 5).ToString().c_str()), "AllocatedID: 7");
}

TEST(StatePacker, FloatsWithoutReferenceAreWholeAndBigEndian)
{
    BitStream s;
    StatePacker writer(s, nullptr, nullptr, 0, false);
    float v = 1.0f;
    writer.SerializeFloat(&v, 0.1f);
    EXPECT_TRUE(writer.HasChanged());
    EXPECT_EQ(BitsOf(s), "00111111100000000000000000000000");
    StatePacker reader(s, nullptr, nullptr, 0, true);
    float r = 0;
    reader.SerializeFloat(&r, 0.1f);
    EXPECT_EQ(r, 1.0f);
    EXPECT_TRUE(reader.IsOk());
    float more = 5.0f;
    reader.SerializeFloat(&more, 0.1f);
    EXPECT_FALSE(reader.IsOk());
    EXPECT_EQ(more, 5.0f);
}

TEST(StatePacker, DeltaAgainstTheReference)
{
    struct Case
    {
        float reference;
        float value;
        float precision;
        uint32_t bits;      // written
        float appended;     // into the output
        bool changed;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {1.0f, 1.0f, 0.01f, 1, 1.0f, false},
        {1.0f, 1.005f, 0.01f, 1, 1.0f, false},   // within: the old value is kept
        {0.0f, 0.25f, 0.25f, 1, 0.0f, false},    // exactly the precision is unchanged
        {1.0f, 1.5f, 0.01f, 33, 1.5f, true},
        {1.0f, nan, 0.01f, 33, nan, true},       // not a number counts as changed
    };
    for (const Case& c : cases)
    {
        BitStream s;
        dynamic_array<uint8_t> out(kMemTempAlloc);
        uint8_t reference[4];
        std::memcpy(reference, &c.reference, 4);
        StatePacker writer(s, &out, reference, 4, false);
        float v = c.value;
        writer.SerializeFloat(&v, c.precision);
        EXPECT_EQ(s.GetNumberOfBitsUsed(), c.bits) << c.value;
        EXPECT_EQ(writer.HasChanged(), c.changed);
        ASSERT_EQ(out.size(), 4u);
        float appended;
        std::memcpy(&appended, out.data(), 4);
        if (std::isnan(c.appended))
            EXPECT_TRUE(std::isnan(appended));
        else
            EXPECT_EQ(appended, c.appended);
        // The reader with the same reference reproduces the appended value.
        dynamic_array<uint8_t> readOut(kMemTempAlloc);
        StatePacker reader(s, &readOut, reference, 4, true);
        float r = -7.0f;
        reader.SerializeFloat(&r, c.precision);
        EXPECT_TRUE(reader.IsOk());
        if (std::isnan(c.appended))
            EXPECT_TRUE(std::isnan(r));
        else
            EXPECT_EQ(r, c.appended);
    }
}

TEST(StatePacker, EmptyReferenceComparesWithZeroAndRunsOutToTheReference)
{
    // An initial state with a reference of size 0: values near zero go out as one 0 bit.
    BitStream s;
    dynamic_array<uint8_t> out(kMemTempAlloc);
    const uint8_t none[1] = {0};
    StatePacker writer(s, &out, none, 0, false);
    float xyz[3] = {0.000001f, 2.0f, 0.0f};
    writer.SerializeVector3(xyz, 0.00001f);
    EXPECT_EQ(BitsOf(s).size(), 1u + 33u + 1u);
    EXPECT_EQ(out.size(), 12u);
    dynamic_array<uint8_t> readOut(kMemTempAlloc);
    StatePacker reader(s, &readOut, none, 0, true);
    float r[3] = {9, 9, 9};
    reader.SerializeVector3(r, 0.00001f);
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_EQ(r[1], 2.0f);
    EXPECT_EQ(r[2], 0.0f);
    // Out of bits with a reference: ok cleared, the reference's value taken and appended.
    float extra = 3.0f;
    reader.SerializeFloat(&extra, 0.1f);
    EXPECT_FALSE(reader.IsOk());
    EXPECT_EQ(extra, 0.0f);
    EXPECT_EQ(readOut.size(), 16u);
}

TEST(StatePacker, BoolsAreOneBitWithoutChangeBits)
{
    BitStream s;
    dynamic_array<uint8_t> out(kMemTempAlloc);
    const uint8_t reference[2] = {1, 0};
    StatePacker writer(s, &out, reference, 2, false);
    uint8_t a = 1, b = 0;
    writer.SerializeBool(&a);
    writer.SerializeBool(&b);
    EXPECT_EQ(BitsOf(s), "10");
    EXPECT_FALSE(writer.HasChanged());
    uint8_t c = 1;
    writer.SerializeBool(&c); // beyond the reference (0): a change
    EXPECT_TRUE(writer.HasChanged());
    EXPECT_EQ(out.size(), 3u);
    dynamic_array<uint8_t> readOut(kMemTempAlloc);
    StatePacker reader(s, &readOut, reference, 2, true);
    uint8_t r[4] = {7, 7, 7, 7};
    for (uint8_t& v : r)
        reader.SerializeBool(&v);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 1);
    EXPECT_EQ(r[3], 7);
    EXPECT_FALSE(reader.IsOk());
}

TEST(StatePacker, IntsBytesViewIdsAndBuffers)
{
    BitStream s;
    StatePacker writer(s, nullptr, nullptr, 0, false);
    int32_t i = -3;
    uint8_t b = 0xA5;
    NetworkViewID id = Id(0, 77, 0);
    uint8_t bytes[3] = {1, 2, 3};
    writer.SerializeInt(&i);
    writer.SerializeByte(&b);
    writer.SerializeViewID(&id);
    writer.SerializeBytes(bytes, 3);
    EXPECT_EQ(s.GetNumberOfBitsUsed(), 32u + 8u + 16u + 24u);
    StatePacker reader(s, nullptr, nullptr, 0, true);
    int32_t ri = 0;
    uint8_t rb = 0;
    NetworkViewID rid;
    uint8_t rbytes[3] = {};
    reader.SerializeInt(&ri);
    reader.SerializeByte(&rb);
    reader.SerializeViewID(&rid);
    reader.SerializeBytes(rbytes, 3);
    EXPECT_TRUE(reader.IsOk());
    EXPECT_EQ(ri, -3);
    EXPECT_EQ(rb, 0xA5);
    EXPECT_EQ(rid, id);
    EXPECT_EQ(std::memcmp(rbytes, bytes, 3), 0);
    reader.SerializeInt(&ri);
    EXPECT_FALSE(reader.IsOk());
}

TEST(StateHeader, MarkersTimeIdAndView)
{
    BitStream s;
    WriteStateHeader(s, false, 0x0102030405060708ull, 127, Id(0, 5, 0));
    ASSERT_EQ(s.GetNumberOfBitsUsed(), 8u + 64u + 8u + 16u);
    EXPECT_EQ(s.GetData()[0], 27);
    EXPECT_EQ(s.GetData()[1], 1);
    EXPECT_EQ(s.GetData()[8], 8);
    EXPECT_EQ(s.GetData()[9], 127);
    BitStream proxied;
    WriteStateHeader(proxied, true, 1, 128, Id(3, 5, 1));
    EXPECT_EQ(proxied.GetData()[0], 133);
    EXPECT_EQ(proxied.GetData()[1], 27);
    EXPECT_EQ(proxied.GetData()[10], 128);
}

TEST(RPCArguments, EveryKindRoundTripsAndArraysAreBounded)
{
    BitStream s;
    RPCArgument flag;
    flag.kind = kRPCArgBool;
    flag.intValue = 1;
    RPCArgument number;
    number.kind = kRPCArgInt;
    number.intValue = 0x01020304;
    RPCArgument text;
    text.kind = kRPCArgString;
    char words[] = "hello";
    text.text = words;
    RPCArgument vector;
    vector.kind = kRPCArgVector3;
    vector.floats[0] = 1, vector.floats[1] = 2, vector.floats[2] = 3;
    dynamic_array<uint8_t> elements(kMemTempAlloc);
    for (uint8_t v : {1, 0, 0, 0, 2, 0, 0, 0})
        elements.push_back(v);
    RPCArgument array;
    array.kind = kRPCArgArray;
    array.elementSize = 4;
    array.count = 2;
    array.bytes = &elements;
    for (const RPCArgument* a : {&flag, &number, &text, &vector, &array})
        WriteRPCArgument(*a, s);

    RPCArgument rflag, rnumber, rtext, rvector, rarray;
    rflag.kind = kRPCArgBool;
    rnumber.kind = kRPCArgInt;
    rtext.kind = kRPCArgString;
    char buffer[kRPCStringBufferSize];
    rtext.text = buffer;
    rvector.kind = kRPCArgVector3;
    dynamic_array<uint8_t> relements(kMemTempAlloc);
    rarray.kind = kRPCArgArray;
    rarray.elementSize = 4;
    rarray.bytes = &relements;
    // The int is big-endian right after the bool's bit.
    ASSERT_TRUE(ReadRPCArgument(rflag, s));
    uint32_t at = s.GetReadOffset();
    ASSERT_TRUE(ReadRPCArgument(rnumber, s));
    EXPECT_EQ(at, 1u);
    ASSERT_TRUE(ReadRPCArgument(rtext, s));
    ASSERT_TRUE(ReadRPCArgument(rvector, s));
    uint32_t arrayStart = s.GetReadOffset();
    ASSERT_TRUE(ReadRPCArgument(rarray, s));
    EXPECT_EQ(s.GetReadOffset() - arrayStart, 32u + 64u);
    EXPECT_EQ(rflag.intValue, 1);
    EXPECT_EQ(rnumber.intValue, 0x01020304);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_FALSE(rtext.stringIsNull);
    EXPECT_EQ(rvector.floats[2], 3.0f);
    EXPECT_EQ(rarray.count, 2u);
    EXPECT_EQ(relements.size(), 8u);
    EXPECT_EQ(relements[4], 2);

    // A count beyond the remaining data fails before anything is made.
    BitStream big;
    big.Write(uint32_t(0x40000000));
    big.Write(uint32_t(1));
    RPCArgument huge;
    huge.kind = kRPCArgArray;
    huge.elementSize = 12;
    dynamic_array<uint8_t> none(kMemTempAlloc);
    huge.bytes = &none;
    EXPECT_FALSE(ReadRPCArgument(huge, big));
    EXPECT_TRUE(none.empty());
    // A string that does not decode is a null string, not a failure.
    BitStream broken;
    broken.Write(uint32_t(5000));
    RPCArgument rbroken;
    rbroken.kind = kRPCArgString;
    rbroken.text = buffer;
    EXPECT_TRUE(ReadRPCArgument(rbroken, broken));
    EXPECT_TRUE(rbroken.stringIsNull);
}

TEST(ViewIdAllocatorTest, BatchesOwnersAndRanges)
{
    ViewIdAllocator server(50, 100, 0, -1);
    EXPECT_EQ(server.AllocateBatch(1), 0u);
    EXPECT_EQ(server.AllocateBatch(1), 1u);
    EXPECT_EQ(server.AllocateBatch(2), 2u);
    EXPECT_EQ(server.FindOwner(Id(0, 120, 0)), 2);
    EXPECT_EQ(server.FindOwner(Id(0, 49, 0)), 1);
    EXPECT_EQ(server.FindOwner(Id(0, 150, 0)), -1); // never handed out
    EXPECT_EQ(server.FindOwner(Id(0, 150, 1)), 0);  // scene ids are the server's

    ViewIdAllocator client(50, 100, 0, 3);
    client.FeedBatch(4);
    client.FeedBatch(9);
    EXPECT_EQ(client.FindOwner(Id(0, 210, 0)), 3);
    EXPECT_EQ(client.FindOwner(Id(0, 460, 0)), 3);
    EXPECT_EQ(client.FindOwner(Id(0, 20, 0)), 0); // someone else's: the server
    ASSERT_EQ(client.GetAvailableRanges().size(), 2u);
    EXPECT_EQ(client.GetAvailableRanges()[1].first, 450u);
    EXPECT_EQ(client.GetAvailableRanges()[1].second, 50u);
    ViewIdAllocator zero(0, 100, 0, 3);
    zero.AllocateBatch(5);
    EXPECT_EQ(zero.FindOwner(Id(0, 12345, 0)), 5); // batch 0 when the size is 0
    client.Initialize(10, 20, 0, -1);
    EXPECT_TRUE(client.GetReceivedBatches().empty());
    EXPECT_TRUE(client.GetAvailableRanges().empty());
}
} // namespace networkencodingtests
