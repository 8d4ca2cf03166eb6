#include <gtest/gtest.h>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/utility/GUID.h"
#include "engine/core/utility/Hash128.h"
#include "engine/object/serialize/CoreValueTransfersImpl.h"
#include "engine/object/serialize/StreamingInfo.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"

namespace
{
Sample MakeSample()
{
    Sample s;
    s.m_A = -123456;
    s.m_Flag = 7;
    s.m_B = 3.5f;
    for (int i = 0; i < 70; ++i)
        s.m_Values.push_back(float(i) * 0.25f);
    s.m_Name = "a name longer than the inline fifteen";
    s.m_Big = 0x0102030405060708LL;
    s.m_Ref = PPtr<Object>(4321);
    return s;
}

void ExpectSame(const Sample& a, const Sample& b)
{
    EXPECT_EQ(a.m_A, b.m_A);
    EXPECT_EQ(a.m_Flag, b.m_Flag);
    EXPECT_EQ(a.m_B, b.m_B);
    ASSERT_EQ(a.m_Values.size(), b.m_Values.size());
    for (size_t i = 0; i < a.m_Values.size(); ++i)
        EXPECT_EQ(a.m_Values[i], b.m_Values[i]);
    EXPECT_STREQ(a.m_Name.c_str(), b.m_Name.c_str());
    EXPECT_EQ(a.m_Big, b.m_Big);
    EXPECT_EQ(a.m_Ref.GetInstanceID(), b.m_Ref.GetInstanceID());
}

template <typename T>
std::vector<uint8_t> Bytes(T& value)
{
    dynamic_array<uint8_t> b = WriteValue<BinaryWriteTransfer>(value);
    return std::vector<uint8_t>(b.begin(), b.end());
}

struct Tagged
{
    uint8_t m_Tag = 0;
    core::string m_Text;
    static const char* GetTypeString() { return "Tagged"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Tag);
        transfer.Align();
        TRANSFER(m_Text);
    }
};

struct Typeless
{
    dynamic_array<uint8_t> m_Bytes;
    bool m_NullBuffer = false;
    int32_t m_After = 0;
    static const char* GetTypeString() { return "Typeless"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        uint32_t size = uint32_t(m_Bytes.size());
        transfer.TransferTypeless(&size, "image data");
        if (transfer.IsReading())
            m_Bytes.resize_initialized(m_NullBuffer ? 0 : size);
        transfer.TransferTypelessData(size, m_NullBuffer ? nullptr : m_Bytes.data());
        TRANSFER(m_After);
    }
};

struct Values
{
    GUID m_Guid;
    Hash128 m_Hash;
    ColorRGBAf m_Color;
    Vector3f m_Position;
    static const char* GetTypeString() { return "Values"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Guid);
        TRANSFER(m_Hash);
        TRANSFER(m_Color);
        TRANSFER(m_Position);
    }
};
} // namespace

TEST(BinaryTransfer, RoundTripInBothByteOrders)
{
    Sample original = MakeSample();
    dynamic_array<uint8_t> native = WriteValue<BinaryWriteTransfer>(original);
    dynamic_array<uint8_t> swapped = WriteValue<SwappedBinaryWriteTransfer>(original);
    ASSERT_EQ(native.size(), swapped.size());
    EXPECT_NE(memcmp(native.data(), swapped.data(), native.size()), 0);

    Sample a, b;
    size_t consumed = 0;
    EXPECT_TRUE(ReadValue<BinaryReadTransfer>(native, a, 0, &consumed));
    EXPECT_EQ(consumed, native.size());
    ExpectSame(original, a);
    EXPECT_TRUE(ReadValue<SwappedBinaryReadTransfer>(swapped, b, kSwapEndianess, &consumed));
    EXPECT_EQ(consumed, swapped.size());
    ExpectSame(original, b);
}

TEST(BinaryTransfer, StringLengthAndPadding)
{
    struct Case
    {
        const char* text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"", {0, 0, 0, 0}},
        {"hello", {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0, 0, 0}},
        {"abcd", {4, 0, 0, 0, 'a', 'b', 'c', 'd'}},
        // Beyond the inline characters: read back into exactly its length, not a doubled one.
        {"asset number 1234", {17, 0, 0, 0, 'a', 's', 's', 'e', 't', ' ', 'n', 'u', 'm', 'b', 'e', 'r', ' ', '1', '2',
                               '3', '4', 0, 0, 0}},
    };
    for (Case& c : cases)
    {
        core::string s(c.text);
        EXPECT_EQ(Bytes(s), c.bytes) << c.text;
        dynamic_array<uint8_t> buffer = WriteValue<BinaryWriteTransfer>(s);
        dynamic_array<uint8_t> swapped = WriteValue<SwappedBinaryWriteTransfer>(s);
        core::string back("junk"), backSwapped("junk");
        EXPECT_TRUE(ReadValue<BinaryReadTransfer>(buffer, back));
        EXPECT_TRUE(ReadValue<SwappedBinaryReadTransfer>(swapped, backSwapped));
        EXPECT_STREQ(back.c_str(), c.text);
        EXPECT_STREQ(backSwapped.c_str(), c.text);
        if (back.size() > core::string::kInlineCapacity)
        {
            EXPECT_EQ(back.capacity(), back.size());
            EXPECT_EQ(backSwapped.capacity(), backSwapped.size());
        }
    }
    // Alignment after a one-byte field and after the string.
    Tagged t;
    t.m_Tag = 9;
    t.m_Text = "xy";
    EXPECT_EQ(Bytes(t), (std::vector<uint8_t>{9, 0, 0, 0, 2, 0, 0, 0, 'x', 'y', 0, 0}));
}

TEST(BinaryTransfer, ReferencesWithAndWithoutFileIdentifiers)
{
    PPtr<Object> ref(1234);
    std::vector<uint8_t> expected = {0xD2, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(ref), expected);

    dynamic_array<uint8_t> buffer = WriteValue<BinaryWriteTransfer>(ref);
    PPtr<Object> back;
    ReadValue<BinaryReadTransfer>(buffer, back);
    EXPECT_EQ(back.GetInstanceID(), 1234);
    // The same bytes taken as file id 1234 with local id 0 name nothing.
    PPtr<Object> persistent(99);
    ReadValue<BinaryReadTransfer>(buffer, persistent, kReadWriteFromSerializedFile);
    EXPECT_EQ(persistent.GetInstanceID(), 0);

    dynamic_array<uint8_t> swapped = WriteValue<SwappedBinaryWriteTransfer>(ref);
    PPtr<Object> backSwapped;
    ReadValue<SwappedBinaryReadTransfer>(swapped, backSwapped, kSwapEndianess);
    EXPECT_EQ(backSwapped.GetInstanceID(), 1234);
}

TEST(BinaryTransfer, CoreValueTypesAndTheirSwapRules)
{
    Values v;
    v.m_Guid = GUID(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
    for (int i = 0; i < 16; ++i)
        v.m_Hash.hashData.bytes[i] = uint8_t(i + 1);
    v.m_Color = ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
    v.m_Position = Vector3f(1, 2, 3);
    dynamic_array<uint8_t> native = WriteValue<BinaryWriteTransfer>(v);
    EXPECT_EQ(native.size(), 16u + 16u + 16u + 12u);
    dynamic_array<uint8_t> swapped = WriteValue<SwappedBinaryWriteTransfer>(v);
    // Hash bytes are never swapped; GUID words are.
    EXPECT_EQ(memcmp(native.data() + 16, swapped.data() + 16, 16), 0);
    EXPECT_EQ(swapped[0], 0x01);
    EXPECT_EQ(swapped[3], 0x04);

    Values a, b;
    EXPECT_TRUE(ReadValue<BinaryReadTransfer>(native, a));
    EXPECT_TRUE(ReadValue<SwappedBinaryReadTransfer>(swapped, b, kSwapEndianess));
    for (const Values* r : {&a, &b})
    {
        EXPECT_EQ(r->m_Guid, v.m_Guid);
        EXPECT_TRUE(r->m_Hash == v.m_Hash);
        EXPECT_EQ(r->m_Color, v.m_Color);
        EXPECT_EQ(r->m_Position, v.m_Position);
    }
}

TEST(BinaryTransfer, TypelessDataAndStreamingInfo)
{
    Typeless t;
    for (uint8_t i = 1; i <= 5; ++i)
        t.m_Bytes.push_back(i);
    t.m_After = 77;
    dynamic_array<uint8_t> buffer = WriteValue<BinaryWriteTransfer>(t);
    EXPECT_EQ(buffer.size(), 4u + 5u + 3u + 4u);

    Typeless back;
    EXPECT_TRUE(ReadValue<BinaryReadTransfer>(buffer, back));
    ASSERT_EQ(back.m_Bytes.size(), 5u);
    EXPECT_EQ(back.m_Bytes[4], 5);
    EXPECT_EQ(back.m_After, 77);
    // A null buffer skips the bytes and the padding.
    Typeless skipped;
    skipped.m_NullBuffer = true;
    EXPECT_TRUE(ReadValue<BinaryReadTransfer>(buffer, skipped));
    EXPECT_EQ(skipped.m_After, 77);
    // Swapped: the count is swapped, the bytes are not.
    dynamic_array<uint8_t> swapped = WriteValue<SwappedBinaryWriteTransfer>(t);
    Typeless backSwapped;
    EXPECT_TRUE(ReadValue<SwappedBinaryReadTransfer>(swapped, backSwapped, kSwapEndianess));
    ASSERT_EQ(backSwapped.m_Bytes.size(), 5u);
    EXPECT_EQ(backSwapped.m_Bytes[0], 1);
    EXPECT_EQ(backSwapped.m_After, 77);

    StreamingInfo info;
    info.offset = 1024;
    info.size = 4096;
    info.path = "a";
    EXPECT_EQ(Bytes(info), (std::vector<uint8_t>{0, 4, 0, 0, 0, 0x10, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0}));
    dynamic_array<uint8_t> swappedInfo = WriteValue<SwappedBinaryWriteTransfer>(info);
    StreamingInfo infoBack;
    EXPECT_TRUE(ReadValue<SwappedBinaryReadTransfer>(swappedInfo, infoBack, kSwapEndianess));
    EXPECT_EQ(infoBack.offset, 1024u);
    EXPECT_EQ(infoBack.size, 4096u);
    EXPECT_STREQ(infoBack.path.c_str(), "a");
}

TEST(BinaryTransfer, TruncatedInputIsRejectedWithoutCrashing)
{
    Sample original = MakeSample();
    dynamic_array<uint8_t> full = WriteValue<BinaryWriteTransfer>(original);
    for (size_t cut : {size_t(0), size_t(3), size_t(13), size_t(100), full.size() / 2, full.size() - 1})
    {
        dynamic_array<uint8_t> part;
        part.assign(full.data(), full.data() + cut);
        Sample back;
        bool ok = true;
        std::string log = CaptureLogOf([&] { ok = ReadValue<BinaryReadTransfer>(part, back); });
        EXPECT_FALSE(ok) << cut;
        EXPECT_EQ(CountOccurrences(log, "[Position out of bounds!]"), 1) << cut;
    }
}

TEST(BinaryTransfer, HugeStoredCountsAllocateNothing)
{
    // Counts of 0x7fffffff and -1 in front of a few bytes: no resize to the stored count.
    for (int32_t count : {0x7fffffff, -1, 1000})
    {
        dynamic_array<uint8_t> buffer;
        buffer.insert(buffer.end(), reinterpret_cast<uint8_t*>(&count), reinterpret_cast<uint8_t*>(&count) + 4);
        for (int i = 0; i < 12; ++i)
            buffer.push_back(1);
        dynamic_array<float> values;
        core::string text;
        CaptureLogOf([&] {
            EXPECT_FALSE(ReadValue<BinaryReadTransfer>(buffer, values));
            EXPECT_FALSE(ReadValue<BinaryReadTransfer>(buffer, text));
            EXPECT_FALSE(ReadValue<SwappedBinaryReadTransfer>(buffer, values, kSwapEndianess) && count == 1000);
        });
        EXPECT_EQ(values.size(), 0u);
        EXPECT_EQ(text.size(), 0u);
    }
}
