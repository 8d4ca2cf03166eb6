#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include "engine/core/threads/Thread.h"
#include "engine/json/JSONDocument.h"

namespace jsondocument_tests
{
std::string Compact(const JSONValue& v)
{
    core::string out;
    EXPECT_TRUE(WriteJSONText(v, false, out));
    return out.c_str();
}

std::string Nested(int depth, const char* open, const char* close)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

std::string NestedObjects(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += i + 1 < depth ? "{\"a\":" : "{";
    for (int i = 0; i < depth; ++i)
        text += "}";
    return text;
}

// The smallest stack any engine thread that parses JSON gets (the cloud service's worker and
// the background worker: 32 KiB).
const uint32_t kSmallestParseStack = 0x8000;

void* RunBody(void* body)
{
    (*static_cast<std::function<void()>*>(body))();
    return nullptr;
}

void RunOnSmallStack(std::function<void()> body)
{
    Thread thread;
    thread.Run(&RunBody, &body, kSmallestParseStack);
    thread.WaitForExit(false);
}
} // namespace jsondocument_tests

TEST(JSONAllocator, BlocksAreAlignedAndGrowKeepingTheirBytes)
{
    JSONAllocator allocator;
    char* p = static_cast<char*>(allocator.Malloc(10));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    memcpy(p, "abcdefghi", 10);
    p = static_cast<char*>(allocator.Realloc(p, 10, 4000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_STREQ(p, "abcdefghi");
    EXPECT_EQ(allocator.Realloc(p, 4000, 0), nullptr); // releases
    void* empty = allocator.Malloc(0);
    JSONAllocator::Free(empty);
    JSONAllocator::Free(nullptr);
}

TEST(JSONDocument, ZeroAndWholeDoublesKeepAPointAndNegativeZeroLosesItsSign)
{
    struct Case
    {
        double value;
        const char* text;
    } cases[] = {{-0.0, "0.0"}, {0.0, "0.0"}, {1.0, "1.0"}, {-2.0, "-2.0"}, {1.5, "1.5"}, {1e300, "1e300"}};
    for (const Case& c : cases)
    {
        JSONValue v(c.value);
        EXPECT_EQ(jsondocument_tests::Compact(v), c.text) << c.value;
    }
}

TEST(JSONDocument, NaNAndInfinitiesParseInBothModesAndWriteBack)
{
    const char* text = "[-Infinity, NaN, Inf, -Inf, Infinity, -NaN]";
    for (int inSitu = 0; inSitu < 2; ++inSitu)
    {
        std::string buffer = text;
        JSONDocument d;
        bool ok = inSitu ? d.ParseInSitu(&buffer[0]) : d.ParseCopy(buffer.c_str());
        ASSERT_TRUE(ok) << inSitu;
        ASSERT_TRUE(d.IsArray());
        ASSERT_EQ(d.Size(), 6u);
        EXPECT_TRUE(std::isinf(d[0].GetDouble()) && d[0].GetDouble() < 0);
        EXPECT_TRUE(std::isnan(d[1].GetDouble()));
        EXPECT_TRUE(std::isinf(d[2].GetDouble()) && d[2].GetDouble() > 0);
        EXPECT_TRUE(std::isinf(d[3].GetDouble()) && d[3].GetDouble() < 0);
        EXPECT_TRUE(std::isnan(d[5].GetDouble()));
        EXPECT_EQ(jsondocument_tests::Compact(d), "[-Infinity,NaN,Infinity,-Infinity,Infinity,NaN]");
        core::string pretty;
        ASSERT_TRUE(WriteJSONText(d, true, pretty));
        EXPECT_STREQ(pretty.c_str(),
                     "[\n    -Infinity,\n    NaN,\n    Infinity,\n    -Infinity,\n    Infinity,\n    NaN\n]");
    }
}

TEST(JSONDocument, InSituParseDecodesInsideTheBufferAndCopyingLeavesTheTextAlone)
{
    const char* text = "{\"a\":\"x\\ny\"}";
    std::string buffer = text;
    JSONDocument situ;
    ASSERT_TRUE(situ.ParseInSitu(&buffer[0]));
    EXPECT_NE(buffer, text);
    const char* s = situ["a"].GetString();
    EXPECT_TRUE(s >= buffer.data() && s < buffer.data() + buffer.size());
    EXPECT_STREQ(s, "x\ny");

    std::string original = text;
    JSONDocument copy;
    ASSERT_TRUE(copy.ParseCopy(original.c_str()));
    EXPECT_EQ(original, text);
    EXPECT_STREQ(copy["a"].GetString(), "x\ny");
    EXPECT_FALSE(copy["a"].GetString() >= original.data() &&
                 copy["a"].GetString() < original.data() + original.size());
}

TEST(JSONDocument, DuplicateNamesAreKeptInOrderAndLookupFindsTheFirst)
{
    JSONDocument d;
    d.SetObject();
    d.AddMember("k", 1, d.GetAllocator());
    d.AddMember("k", 2, d.GetAllocator());
    EXPECT_EQ(jsondocument_tests::Compact(d), "{\"k\":1,\"k\":2}");
    EXPECT_EQ(d.FindMember("k")->value.GetInt(), 1);

    JSONDocument parsed;
    ASSERT_TRUE(parsed.ParseCopy("{\"k\":5,\"k\":6}"));
    EXPECT_EQ(parsed.MemberCount(), 2u);
    EXPECT_EQ(parsed.FindMember("k")->value.GetInt(), 5);
}

TEST(JSONDocument, FailedParseLeavesANullRootWithTheErrorAndItsOffset)
{
    struct Case
    {
        const char* text;
        rapidjson::ParseErrorCode code;
        size_t offset;
    } cases[] = {
        {"{\"a\":[1,2,}", rapidjson::kParseErrorValueInvalid, 10},
        {"[1] 2", rapidjson::kParseErrorDocumentRootNotSingular, 4},
        {"", rapidjson::kParseErrorDocumentEmpty, 0},
        {"{\"a\":1", rapidjson::kParseErrorObjectMissCommaOrCurlyBracket, 6},
    };
    for (const Case& c : cases)
    {
        for (int inSitu = 0; inSitu < 2; ++inSitu)
        {
            std::string buffer = c.text;
            JSONDocument d;
            d.SetObject(); // replaced by null on failure
            bool ok = inSitu ? d.ParseInSitu(&buffer[0]) : d.ParseCopy(buffer.c_str());
            EXPECT_FALSE(ok) << c.text;
            EXPECT_TRUE(d.IsNull()) << c.text;
            EXPECT_TRUE(d.HasParseError());
            EXPECT_EQ(d.GetParseError(), c.code) << c.text;
            EXPECT_EQ(d.GetErrorOffset(), c.offset) << c.text;
        }
    }
}

TEST(JSONDocument, NestingDeeperThanTheCapFailsToParseInBothModes)
{
    struct Case
    {
        int depth;
        bool ok;
    } cases[] = {{kJSONMaxNestingDepth, true}, {kJSONMaxNestingDepth + 1, false}, {100000, false}};
    for (const Case& c : cases)
    {
        for (const char* pair : {"[]", "{}"})
        {
            std::string text;
            if (pair[0] == '[')
                text = jsondocument_tests::Nested(c.depth, "[", "]");
            else
            {
                for (int i = 0; i < c.depth; ++i)
                    text += i + 1 < c.depth ? "{\"a\":" : "{";
                for (int i = 0; i < c.depth; ++i)
                    text += "}";
            }
            for (int inSitu = 0; inSitu < 2; ++inSitu)
            {
                std::string buffer = text;
                JSONDocument d;
                bool ok = inSitu ? d.ParseInSitu(&buffer[0]) : d.ParseCopy(buffer.c_str());
                EXPECT_EQ(ok, c.ok) << c.depth << pair;
                EXPECT_EQ(d.IsNull(), !c.ok);
                if (ok)
                {
                    core::string back;
                    EXPECT_TRUE(WriteJSONText(d, false, back));
                    EXPECT_EQ(std::string(back.c_str()), text);
                }
            }
        }
    }
}

TEST(JSONDocument, WritersRefuseValuesNestedDeeperThanTheCap)
{
    JSONDocument d;
    d.SetArray();
    JSONValue* inner = &d;
    for (int i = 1; i < kJSONMaxNestingDepth + 1; ++i)
    {
        inner->PushBack(JSONValue(rapidjson::kArrayType), d.GetAllocator());
        inner = &(*inner)[0];
    }
    for (bool pretty : {false, true})
    {
        JSONOutputBuffer buffer;
        EXPECT_FALSE(WriteJSONText(d, pretty, buffer));
        EXPECT_EQ(buffer.GetSize(), 0u);
    }
}

TEST(JSONDocument, PrettyTextIndentsFourSpacesPerLevel)
{
    JSONDocument d;
    ASSERT_TRUE(d.ParseCopy("{\"a\":[1,{\"b\":\"c\"}],\"d\":{}}"));
    core::string out;
    ASSERT_TRUE(WriteJSONText(d, true, out));
    EXPECT_STREQ(out.c_str(), "{\n    \"a\": [\n        1,\n        {\n            \"b\": \"c\"\n        }\n    ],\n"
                              "    \"d\": {}\n}");
}

TEST(JSONDocument, StringsWithNulAndBytesThatAreNotUTF8SurviveARoundTrip)
{
    const char text[] = "[\"a\\u0000b\", \"\xff\xfe\xc3\"]";
    JSONDocument d;
    ASSERT_TRUE(d.ParseCopy(text));
    EXPECT_EQ(d[0].GetStringLength(), 3u);
    EXPECT_EQ(d[1].GetStringLength(), 3u);
    std::string back = jsondocument_tests::Compact(d);
    EXPECT_EQ(back, "[\"a\\u0000b\",\"\xff\xfe\xc3\"]");
}

TEST(JSONOutputBuffer, SingleCharactersDoubleTheCapacityAndReservationsAreExact)
{
    JSONOutputBuffer buffer;
    size_t capacities[5];
    for (int i = 0; i < 5; ++i)
    {
        buffer.Put('x');
        capacities[i] = buffer.GetCapacity();
    }
    EXPECT_EQ(capacities[0], 1u);
    EXPECT_EQ(capacities[1], 2u);
    EXPECT_EQ(capacities[2], 4u);
    EXPECT_EQ(capacities[3], 4u);
    EXPECT_EQ(capacities[4], 8u);
    buffer.Reserve(100);
    EXPECT_EQ(buffer.GetCapacity(), 105u);
    EXPECT_EQ(std::string(buffer.GetData(), buffer.GetSize()), "xxxxx");
}

// Everything a deep text goes through - both parses, a failure half way with deep finished
// values pending, both writers, a copy and the release - on the smallest stack a parse gets.
TEST(JSONDocument, TextNestedToTheCapIsHandledOnASmallStack)
{
    using jsondocument_tests::Nested;
    using jsondocument_tests::NestedObjects;
    const int cap = kJSONMaxNestingDepth;
    struct Case
    {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {Nested(cap, "[", "]"), true},
        {NestedObjects(cap), true},
        {"{\"prefs\":{\"deep\":" + Nested(cap - 2, "[", "]").insert(cap - 2, "1") + "}}", true},
        {Nested(cap + 1, "[", "]"), false},
        // Everything but the outermost level finished, then an error.
        {"[" + Nested(cap - 1, "[", "]") + ",}", false},
        {"[" + NestedObjects(cap - 1) + "x", false},
        {Nested(100000, "[", "]"), false},
    };
    struct Outcome
    {
        bool parsed[2] = {false, false};
        bool nullOnFailure[2] = {false, false};
        std::string compact, pretty, copied;
        bool wrote = false, prettyWrote = false, copyWrote = false, released = false;
    };
    for (const Case& c : cases)
    {
        Outcome out;
        jsondocument_tests::RunOnSmallStack([&] {
            for (int inSitu = 0; inSitu < 2; ++inSitu)
            {
                std::string buffer = c.text;
                JSONDocument d;
                out.parsed[inSitu] = inSitu ? d.ParseInSitu(&buffer[0]) : d.ParseCopy(buffer.c_str());
                out.nullOnFailure[inSitu] = out.parsed[inSitu] || d.IsNull();
                if (!out.parsed[inSitu] || inSitu)
                    continue;
                core::string text;
                out.wrote = WriteJSONText(d, false, text);
                out.compact = text.c_str();
                out.prettyWrote = WriteJSONText(d, true, text);
                out.pretty = text.c_str();
                JSONValue copy;
                CopyJSONValue(copy, d, d.GetAllocator());
                out.copyWrote = WriteJSONText(copy, false, text);
                out.copied = text.c_str();
                copy.SetNull();
                out.released = copy.IsNull();
                // Kept to its destructor, replaced by assignment, and by a setter.
                JSONValue kept;
                CopyJSONValue(kept, d, d.GetAllocator());
                JSONValue replaced;
                CopyJSONValue(replaced, d, d.GetAllocator());
                replaced = JSONValue(7);
                d.SetObject();
            } // the documents and values are destroyed here, still on the small stack
        });
        std::string label = c.text.substr(0, 40);
        for (int inSitu = 0; inSitu < 2; ++inSitu)
        {
            EXPECT_EQ(out.parsed[inSitu], c.ok) << label << " in situ " << inSitu;
            EXPECT_TRUE(out.nullOnFailure[inSitu]) << label;
        }
        if (!c.ok)
            continue;
        EXPECT_TRUE(out.wrote && out.prettyWrote && out.copyWrote && out.released) << label;
        EXPECT_EQ(out.compact, c.text);
        EXPECT_EQ(out.copied, c.text);
        EXPECT_GT(out.pretty.size(), c.text.size());
    }
}

TEST(JSONDocument, CopiesAreIndependentOfTheirSourceAndReplaceTheTarget)
{
    char text[] = "{\"s\":\"in situ\",\"n\":[1,-2,3.5,true,null,{\"k\":\"v\"}],\"e\":{}}";
    JSONDocument source;
    ASSERT_TRUE(source.ParseInSitu(text));
    JSONDocument target;
    ASSERT_TRUE(target.ParseCopy("[\"old\",[[1]]]"));
    CopyJSONValue(target, source, target.GetAllocator());
    std::memset(text, 'x', sizeof(text) - 1); // the in-situ strings are gone; the copy's are not
    EXPECT_EQ(jsondocument_tests::Compact(target), "{\"s\":\"in situ\",\"n\":[1,-2,3.5,true,null,{\"k\":\"v\"}],\"e\":{}}");
    EXPECT_TRUE(target["n"][0].IsInt());
    EXPECT_TRUE(target["n"][2].IsDouble());
}
