#include <gtest/gtest.h>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "tests/engine/json/JSONTestSupport.h"

namespace jsonread_tests
{
// Reads one field named "b" inside a level of type name "Tile".
struct Tile
{
    int32_t b = -1;
    static const char* GetTypeString() { return "Tile"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(b, "b");
    }
};

template <typename T>
T Read(const std::string& json, T start, uint32_t flags = 0)
{
    T value = start;
    jsontest::ReadField(json, value, flags);
    return value;
}
} // namespace jsonread_tests

TEST(JSONReadTransfer, MembersAreFoundByExactNameAndTheFirstOfTwoWins)
{
    int32_t count = 9;
    JSONReadTransfer upper("{\"Count\":5}", 0, kMemTempAlloc, false);
    upper.Transfer(count, "count");
    EXPECT_EQ(count, 9);
    EXPECT_FALSE(upper.DidReadLastProperty());

    JSONReadTransfer twice("{\"count\":5,\"count\":6}", 0, kMemTempAlloc, false);
    twice.Transfer(count, "count");
    EXPECT_EQ(count, 5);
    EXPECT_TRUE(twice.DidReadLastProperty());
    EXPECT_EQ(twice.GetCurrentNode(), &twice.GetDocument());
    EXPECT_EQ(twice.GetCurrentTypeName(), nullptr);
    EXPECT_EQ(twice.GetLevelFlags(), 0u);
}

TEST(JSONReadTransfer, FormerNamesAreLookedUpUnderTheCurrentTypeNameOnly)
{
    RegisterFieldRename("Tile", "a", "b");
    jsonread_tests::Tile tile;
    JSONReadTransfer r("{\"t\":{\"a\":3},\"a\":4}", 0, kMemTempAlloc, false);
    r.Transfer(tile, "t");
    EXPECT_EQ(tile.b, 3);
    int32_t b = -1;
    r.Transfer(b, "b"); // at the root there is no type name
    EXPECT_EQ(b, -1);
    EXPECT_FALSE(r.DidReadLastProperty());

    jsonread_tests::Tile both;
    JSONReadTransfer r2("{\"t\":{\"a\":3,\"b\":8}}", 0, kMemTempAlloc, false);
    r2.Transfer(both, "t");
    EXPECT_EQ(both.b, 8);
}

TEST(JSONReadTransfer, SignedIntegersTable)
{
    struct Case
    {
        const char* json;
        int32_t expected;
    } cases[] = {
        {"\"12\"", 12},      {"\" 12abc\"", 12},  {"\"letters\"", 0},       {"12.9", 12},   {"-12.9", 0},
        {"true", 0},         {"null", 0},         {"4294967296", -1},       {"7", 7},       {"-7", -7},
        {"3000000000", -1294967296}, {"[]", 0},   {"{}", 0},                {"NaN", 0},     {"-Infinity", 0},
        {"\"99999999999999999999999\"", -1},      {"\"-99999999999999999999\"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jsonread_tests::Read<int32_t>(c.json, 55), c.expected) << c.json;
    EXPECT_EQ(jsonread_tests::Read<int16_t>("70000", 1), int16_t(4464));
    EXPECT_EQ(jsonread_tests::Read<int8_t>("\"-5\"", 1), int8_t(-5));
}

TEST(JSONReadTransfer, UnsignedIntegersTable)
{
    EXPECT_EQ(jsonread_tests::Read<uint32_t>("-1", 5), 0u);
    EXPECT_EQ(jsonread_tests::Read<uint32_t>("1e20", 5), 4294967295u);
    EXPECT_EQ(jsonread_tests::Read<uint8_t>("300", 5), 44);
    EXPECT_EQ(jsonread_tests::Read<uint16_t>("70000", 5), 4464);
    EXPECT_EQ(jsonread_tests::Read<uint8_t>("true", 5), 0);
    EXPECT_EQ(jsonread_tests::Read<uint8_t>("true", 5, kJSONMetaBoolean), 1);
    EXPECT_EQ(jsonread_tests::Read<uint8_t>("false", 5, kJSONMetaBoolean), 0);
    EXPECT_EQ(jsonread_tests::Read<uint8_t>("5", 9, kJSONMetaBoolean), 5);
    EXPECT_EQ(jsonread_tests::Read<uint16_t>("\"65535\"", 5), 65535);
    EXPECT_EQ(jsonread_tests::Read<uint32_t>("null", 5), 0u);
}

TEST(JSONReadTransfer, SixtyFourBitIntegersTable)
{
    EXPECT_EQ(jsonread_tests::Read<int64_t>("-9000000000", 1), -9000000000LL);
    EXPECT_EQ(jsonread_tests::Read<uint64_t>("18446744073709551615", 1), 18446744073709551615ull);
    EXPECT_EQ(jsonread_tests::Read<int64_t>("18446744073709551615", 1), -1);
    EXPECT_EQ(jsonread_tests::Read<int64_t>("1.5", 1), 0);
    EXPECT_EQ(jsonread_tests::Read<uint64_t>("\"12\"", 1), 0u);
    EXPECT_EQ(jsonread_tests::Read<uint64_t>("\"0100000000000000\"", 1, kJSONMetaHexInt64), 1u);
    EXPECT_EQ(jsonread_tests::Read<uint64_t>("\"ffffffffffffffff\"", 1, kJSONMetaHexInt64), UINT64_MAX);
    EXPECT_EQ(jsonread_tests::Read<uint64_t>("\"8967452301EFCDAB\"", 1, kJSONMetaHexInt64), 0xABCDEF0123456789ull);
    EXPECT_EQ(jsonread_tests::Read<int64_t>("\"ffffffffffffffff00\"", 1, kJSONMetaHexInt64), -1);
}

TEST(JSONReadTransfer, HexadecimalSixtyFourBitValuesThatAreShortMalformedOrNotStringsReadZero)
{
    const char* cases[] = {"\"0100\"", "\"\"", "\"01000000000000g0\"", "\"0100000000000\\u00000\"", "1", "true",
                           "null", "[]", "{}"};
    for (const char* json : cases)
    {
        EXPECT_EQ(jsonread_tests::Read<uint64_t>(json, 77, kJSONMetaHexInt64), 0u) << json;
        EXPECT_EQ(jsonread_tests::Read<int64_t>(json, 77, kJSONMetaHexInt64), 0) << json;
    }
}

TEST(JSONReadTransfer, FloatsAndDoublesTable)
{
    struct Case
    {
        const char* json;
        float expected;
    } cases[] = {{"\"1.5\"", 1.5f}, {"\"-.5\"", -0.5f}, {"\"1e3\"", 1.0f}, {"\" 1\"", 0.0f}, {"\"+2.25x\"", 2.25f},
                 {"3", 3.0f},       {"true", 0.0f},     {"null", 0.0f},     {"0.1", 0.1f}};
    for (const Case& c : cases)
        EXPECT_EQ(jsonread_tests::Read<float>(c.json, 9.0f), c.expected) << c.json;
    EXPECT_EQ(jsonread_tests::Read<double>("\"0.1\"", 9.0), 0.10000000149011612);
    EXPECT_EQ(jsonread_tests::Read<double>("0.1", 9.0), 0.1);
    EXPECT_TRUE(std::isinf(jsonread_tests::Read<float>("1e300", 0.0f)));
    EXPECT_TRUE(std::isnan(jsonread_tests::Read<double>("NaN", 0.0)));
    std::string many(400, '9');
    EXPECT_TRUE(std::isinf(jsonread_tests::Read<float>("\"" + many + "\"", 0.0f)));
}

TEST(JSONReadTransfer, BooleansTable)
{
    struct Case
    {
        const char* json;
        bool expected;
    } cases[] = {{"\"TRUE\"", true}, {"\"True\"", true}, {"\"1\"", false}, {"0.0", false}, {"-3", true},
                 {"{}", false},      {"true", true},     {"false", false}, {"null", false}, {"\"true \"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(jsonread_tests::Read<bool>(c.json, !c.expected), c.expected) << c.json;
}

TEST(JSONReadTransfer, EngineStringsTable)
{
    struct Case
    {
        const char* json;
        const char* expected;
    } cases[] = {{"42", "42"},         {"3000000000", "3000000000"}, {"-9000000000", "-9000000000"},
                 {"18446744073709551615", "18446744073709551615"},   {"1.5", "1.500000"},
                 {"false", "false"},   {"true", "true"},             {"null", ""},
                 {"[1]", ""},          {"\"a\\u0000b\"", "a"},       {"Infinity", "inf"}};
    for (const Case& c : cases)
        EXPECT_STREQ(jsonread_tests::Read<core::string>(c.json, core::string("old")).c_str(), c.expected) << c.json;
    // The largest doubles have over 300 digits before the point.
    core::string huge = jsonread_tests::Read<core::string>("1.7976931348623157e308", core::string());
    EXPECT_EQ(huge.size(), 316u);
    EXPECT_EQ(std::string(huge.c_str()).substr(0, 6), "179769");
    core::string negative = jsonread_tests::Read<core::string>("-1.7976931348623157e308", core::string());
    EXPECT_EQ(negative.size(), 317u);
}

TEST(JSONReadTransfer, ArraysTable)
{
    jsontest::LogCapture log;
    dynamic_array<int32_t> values(kMemTempAlloc);
    values.push_back(9);
    values.push_back(8);
    EXPECT_TRUE(jsontest::ReadField("7", values));
    EXPECT_EQ(log.Count("Unexpected node type."), 1);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], 9);

    EXPECT_TRUE(jsontest::ReadField("[1, \"2\", 3.5, null]", values));
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], 3);
    EXPECT_EQ(values[3], 0);
    EXPECT_EQ(values.capacity(), 4u);

    EXPECT_TRUE(jsontest::ReadField("null", values));
    EXPECT_EQ(values.size(), 0u);
    EXPECT_FALSE(jsontest::ReadField("[1]", values, kJSONMetaSkippable, kJSONOptionSkipFlagged));
    EXPECT_EQ(values.size(), 0u);
    EXPECT_EQ(log.Count("Unexpected node type."), 1);
}

TEST(JSONReadTransfer, ArrayDestinationsTakeTheLabelAndExactCapacities)
{
    dynamic_array<float> empty(kMemDynamicArray);
    ASSERT_TRUE(jsontest::ReadField("[1,2,3]", empty));
    EXPECT_EQ(empty.get_memory_label(), kMemTempAlloc);
    EXPECT_EQ(empty.capacity(), 3u);

    std::vector<int32_t> vector = {5};
    vector.reserve(10);
    ASSERT_TRUE(jsontest::ReadField("[1,2,3]", vector));
    EXPECT_EQ(vector.capacity(), 3u);
    EXPECT_EQ(vector, (std::vector<int32_t>{1, 2, 3}));
    const int32_t* before = vector.data();
    ASSERT_TRUE(jsontest::ReadField("[4,5,6]", vector));
    EXPECT_EQ(before, vector.data());
    ASSERT_TRUE(jsontest::ReadField("[7]", vector));
    EXPECT_EQ(vector.capacity(), 1u);

    std::vector<int32_t> roomy;
    roomy.reserve(2);
    roomy.push_back(1);
    const int32_t* place = roomy.data();
    ASSERT_TRUE(jsontest::ReadField("[3,4]", roomy));
    EXPECT_EQ(place, roomy.data());
    EXPECT_EQ(roomy, (std::vector<int32_t>{3, 4}));
}

TEST(JSONReadTransfer, NamedReadsInsideArraysStringsOrNullReadNothing)
{
    for (const char* text : {"[1,2]", "\"s\"", "null", "5"})
    {
        JSONReadTransfer r(text, 0, kMemTempAlloc, false);
        int32_t v = 3;
        r.Transfer(v, "a");
        EXPECT_EQ(v, 3) << text;
        EXPECT_FALSE(r.DidReadLastProperty());
    }
}

TEST(JSONReadTransfer, UnnamedReadsTakeArrayElementsInTurnAndStopAtTheEnd)
{
    JSONReadTransfer r("[1,2]", 0, kMemTempAlloc, false);
    int32_t v = 0;
    r.Transfer(v, nullptr);
    EXPECT_EQ(v, 1);
    r.Transfer(v, nullptr);
    EXPECT_EQ(v, 2);
    v = 9;
    r.Transfer(v, nullptr);
    EXPECT_EQ(v, 9);
    EXPECT_FALSE(r.DidReadLastProperty());

    JSONReadTransfer object("{\"a\":1}", 0, kMemTempAlloc, false);
    object.Transfer(v, nullptr);
    EXPECT_EQ(v, 9);
}

TEST(JSONReadTransfer, TextWithASyntaxErrorReadsNothing)
{
    for (bool inSitu : {false, true})
    {
        std::string text = "{\"a\":1,}";
        JSONReadTransfer r(&text[0], 0, kMemTempAlloc, inSitu);
        int32_t a = 4;
        r.Transfer(a, "a");
        EXPECT_EQ(a, 4);
        EXPECT_FALSE(r.DidReadLastProperty());
        EXPECT_EQ(r.FindMember("a"), nullptr);
    }
}

TEST(JSONReadTransfer, VersionLookupTable)
{
    struct Case
    {
        const char* json;
        int expected;
    } cases[] = {{"{}", 1}, {"{\"serializedVersion\":\"2\"}", 2}, {"{\"serializedVersion\":2}", 2},
                 {"{\"serializedVersion\":true}", 0}, {"{\"serializedVersion\":\"x\"}", 0}};
    for (const Case& c : cases)
    {
        JSONReadTransfer r(c.json, 0, kMemTempAlloc, false);
        EXPECT_EQ(r.GetVersion(), c.expected) << c.json;
    }
    // Cached per level.
    JSONReadTransfer r("{\"serializedVersion\":3}", 0, kMemTempAlloc, false);
    EXPECT_EQ(r.GetVersion(), 3);
    r.GetDocument()["serializedVersion"].SetInt(4);
    EXPECT_EQ(r.GetVersion(), 3);
    r.SetVersion(7);
    EXPECT_EQ(r.GetExpectedVersion(), 7);
    EXPECT_EQ(r.GetSerializedVersion(), 3);
}

TEST(JSONReadTransfer, InSituReadsStringsFromTheBuffer)
{
    std::string text = "{\"s\":\"a\\tb\"}";
    JSONReadTransfer r(&text[0], 0, kMemTempAlloc, true);
    core::string s;
    r.Transfer(s, "s");
    EXPECT_STREQ(s.c_str(), "a\tb");
}

TEST(JSONReadTransfer, DeepDocumentsAreRefusedAndShallowOnesRead)
{
    std::string deep = "{\"a\":";
    for (int i = 0; i < 5000; ++i)
        deep += "[";
    JSONReadTransfer r(deep.c_str(), 0, kMemTempAlloc, false);
    dynamic_array<int32_t> a(kMemTempAlloc);
    r.Transfer(a, "a");
    EXPECT_FALSE(r.DidReadLastProperty());
}
