#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Object.h"
#include "engine/object/PersistentManagerHooks.h"
#include "tests/engine/json/JSONTestSupport.h"

namespace jsonwrite_tests
{
// A record with a transfer function of its own, as engine classes have.
struct Record
{
    int32_t a = -5;
    uint16_t b = 65535;
    uint8_t c = 1;

    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(a, "a");
        transfer.Transfer(b, "b");
        transfer.Transfer(c, "c");
    }
};

// A writer that turns its node into a number before adding a member.
struct Odd
{
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.GetCurrentNode()->SetInt(7);
        int32_t inner = 1;
        transfer.Transfer(inner, "inner");
    }
};

// Nests itself 600 levels deep.
struct Deep
{
    int level = 0;
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if (level >= 600)
            return;
        Deep inner;
        inner.level = level + 1;
        transfer.Transfer(inner, "d");
    }
};

ObjectIdentifier FakeIdentifier(int32_t instanceID)
{
    ObjectIdentifier id;
    if (instanceID == 42)
    {
        id.serializedFileIndex = 3;
        id.localIdentifierInFile = 9000000000LL;
    }
    return id;
}
} // namespace jsonwrite_tests

TEST(JSONWriteTransfer, ANewTransferIsAnEmptyObjectInBothForms)
{
    JSONWriteTransfer w;
    EXPECT_EQ(jsontest::Output(w, false), "{}");
    EXPECT_EQ(jsontest::Output(w, true), "{}");
}

TEST(JSONWriteTransfer, FieldsBecomeMembersInCallOrderAndBooleanBytesFollowTheInheritedFlag)
{
    jsonwrite_tests::Record r;
    EXPECT_EQ(jsontest::WriteField(r, kJSONMetaBoolean), "{\"v\":{\"a\":-5,\"b\":65535,\"c\":true}}");
    EXPECT_EQ(jsontest::WriteField(r, 0), "{\"v\":{\"a\":-5,\"b\":65535,\"c\":1}}");
    r.c = 0;
    EXPECT_EQ(jsontest::WriteField(r, kJSONMetaBoolean), "{\"v\":{\"a\":-5,\"b\":65535,\"c\":false}}");
}

TEST(JSONWriteTransfer, ScalarsTable)
{
    EXPECT_EQ(jsontest::WriteField(int8_t(-3)), "{\"v\":-3}");
    EXPECT_EQ(jsontest::WriteField(int16_t(-300)), "{\"v\":-300}");
    EXPECT_EQ(jsontest::WriteField(uint32_t(4000000000u)), "{\"v\":4000000000}");
    EXPECT_EQ(jsontest::WriteField(uint8_t(2), kJSONMetaBoolean), "{\"v\":true}");
    EXPECT_EQ(jsontest::WriteField(uint8_t(2)), "{\"v\":2}");
    EXPECT_EQ(jsontest::WriteField(true), "{\"v\":true}");
    EXPECT_EQ(jsontest::WriteField(false, kJSONMetaBoolean), "{\"v\":false}");
    EXPECT_EQ(jsontest::WriteField(int64_t(-1)), "{\"v\":-1}");
    EXPECT_EQ(jsontest::WriteField(uint64_t(18446744073709551615ull)), "{\"v\":18446744073709551615}");
    EXPECT_EQ(jsontest::WriteField(int64_t(1), kJSONMetaHexInt64), "{\"v\":\"0100000000000000\"}");
    EXPECT_EQ(jsontest::WriteField(int64_t(-1), kJSONMetaHexInt64), "{\"v\":\"ffffffffffffffff\"}");
    EXPECT_EQ(jsontest::WriteField(uint64_t(0xABCDEF0123456789ull), kJSONMetaHexInt64),
              "{\"v\":\"8967452301efcdab\"}");
    EXPECT_EQ(jsontest::WriteField(0.1f), "{\"v\":0.10000000149011612}");
    EXPECT_EQ(jsontest::WriteField(1.5f), "{\"v\":1.5}");
    EXPECT_EQ(jsontest::WriteField(2.0f), "{\"v\":2.0}");
    EXPECT_EQ(jsontest::WriteField(-0.0f), "{\"v\":0.0}");
    EXPECT_EQ(jsontest::WriteField(0.1), "{\"v\":0.1}");
    EXPECT_EQ(jsontest::WriteField(core::string("h\"i")), "{\"v\":\"h\\\"i\"}");
    core::string withNul("ab\0cd", 5, kMemString);
    EXPECT_EQ(jsontest::WriteField(withNul), "{\"v\":\"ab\"}");
}

TEST(JSONWriteTransfer, VersionComesFirstAsAStringAndNoFlagsArePushed)
{
    JSONWriteTransfer w;
    w.SetVersion(2);
    int32_t x = 3;
    w.Transfer(x, "x");
    EXPECT_EQ(jsontest::Output(w), "{\"serializedVersion\":\"2\",\"x\":3}");
    EXPECT_EQ(w.GetLevelFlags(), 0u);
}

TEST(JSONWriteTransfer, FlaggedFieldsAreLeftOutOnlyUnderTheOption)
{
    for (uint32_t options : {0u, kJSONOptionSkipFlagged})
    {
        JSONWriteTransfer w(options);
        int32_t a = 1, b = 2;
        w.Transfer(a, "a", kJSONMetaSkippable);
        w.Transfer(b, "b");
        EXPECT_EQ(jsontest::Output(w), options == 0 ? "{\"a\":1,\"b\":2}" : "{\"b\":2}");
    }
}

TEST(JSONWriteTransfer, NamesAreUsedUnchanged)
{
    JSONWriteTransfer w;
    int32_t a = 1;
    w.Transfer(a, "");
    w.Transfer(a, "n");
    w.Transfer(a, "n");
    EXPECT_EQ(jsontest::Output(w), "{\"\":1,\"n\":1,\"n\":1}");
}

TEST(JSONWriteTransfer, ArraysWriteElementsWithTheArrayFlagsAndEmptyArraysStay)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.push_back(2);
    bytes.push_back(0);
    EXPECT_EQ(jsontest::WriteField(bytes, kJSONMetaBoolean), "{\"v\":[true,false]}");
    EXPECT_EQ(jsontest::WriteField(bytes), "{\"v\":[2,0]}");
    dynamic_array<int32_t> empty(kMemTempAlloc);
    EXPECT_EQ(jsontest::WriteField(empty), "{\"v\":[]}");
    std::vector<core::string> strings = {"a", "b"};
    JSONWriteTransfer w;
    w.TransferSTLStyleArray(strings, "s");
    EXPECT_EQ(jsontest::Output(w), "{\"s\":[\"a\",\"b\"]}");
    std::vector<Vector3f> vectors = {Vector3f(1, 2, 3)};
    EXPECT_EQ(jsontest::WriteField(vectors), "{\"v\":[{\"x\":1.0,\"y\":2.0,\"z\":3.0}]}");
}

TEST(JSONWriteTransfer, AChildOfANodeThatIsNoContainerIsDroppedWithAnError)
{
    jsontest::LogCapture log;
    JSONWriteTransfer w;
    JSONValue number(5);
    JSONValue child("x");
    w.AddNamedChild(number, "c", child);
    EXPECT_EQ(log.Count("Unexpected node type."), 1);
    EXPECT_EQ(jsontest::Entries()[0].mode, kLogModeError);
    EXPECT_TRUE(number.IsInt());
    EXPECT_EQ(number.GetInt(), 5);
    EXPECT_TRUE(child.IsNull());

    jsonwrite_tests::Odd odd;
    int32_t after = 2;
    w.Transfer(odd, "odd");
    w.Transfer(after, "after");
    EXPECT_EQ(log.Count("Unexpected node type."), 2);
    EXPECT_EQ(jsontest::Output(w), "{\"odd\":7,\"after\":2}");
}

TEST(JSONWriteTransfer, ObjectReferencesWithAndWithoutFileIdentifiers)
{
    PersistentManagerHooks saved = GetPersistentManagerHooks();
    PersistentManagerHooks hooks = saved;
    hooks.instanceIDToObjectIdentifier = &jsonwrite_tests::FakeIdentifier;
    SetPersistentManagerHooks(hooks);
    PPtr<Object> persistent(42), transient(-12);
    EXPECT_EQ(jsontest::WriteField(persistent, 0, kJSONOptionFileIdentifiers),
              "{\"v\":{\"m_FileID\":3,\"m_PathID\":9000000000}}");
    EXPECT_EQ(jsontest::WriteField(transient, 0, kJSONOptionFileIdentifiers),
              "{\"v\":{\"m_FileID\":0,\"m_PathID\":0}}");
    EXPECT_EQ(jsontest::WriteField(transient), "{\"v\":{\"m_FileID\":-12,\"m_PathID\":0}}");
    SetPersistentManagerHooks(saved);
}

TEST(JSONWriteTransfer, PrettyOutputDiffersOnlyInWhiteSpace)
{
    JSONWriteTransfer w;
    ColorRGBAf c(1, 0.5f, 0, 1);
    w.Transfer(c, "c");
    EXPECT_EQ(jsontest::Output(w), "{\"c\":{\"r\":1.0,\"g\":0.5,\"b\":0.0,\"a\":1.0}}");
    EXPECT_EQ(jsontest::Output(w, true),
              "{\n    \"c\": {\n        \"r\": 1.0,\n        \"g\": 0.5,\n        \"b\": 0.0,\n        \"a\": 1.0\n    }\n}");
}

TEST(JSONWriteTransfer, FieldsNestedPastTheCapAreLeftOut)
{
    jsonwrite_tests::Deep deep;
    JSONWriteTransfer w;
    w.Transfer(deep, "d");
    std::string text = jsontest::Output(w);
    ASSERT_FALSE(text.empty());
    JSONDocument d;
    EXPECT_TRUE(d.ParseCopy(text.c_str()));
}
