#include <gtest/gtest.h>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/utility/CRC32.h"
#include "engine/graphics/shaders/FastPropertyName.h"

namespace fast_property_name_tests
{
void EnsureRegistry()
{
    if (!FastPropertyName::IsInitialized())
        FastPropertyName::StaticInitialize();
}

TEST(FastPropertyName, BuiltinNamesGetReservedIds)
{
    EnsureRegistry();
    struct Case
    {
        const char* name;
        uint32_t id;
    };
    const Case cases[] = {
        {"_World2Shadow1", 0x80000007u},  {"quarn_World2Shadow1", 0x80000007u}, {"quarn_WorldToShadow1", 0x80000007u},
        {"quarn_WorldToShadow", 0x80000006u}, {"quarn_LightColor", 0x40000000u}, {"quarn_LightColor0", 0x40000000u},
        {"white", 0xC0000000u},           {"quarn_ProbeVolumeSH", 0xC0000016u}, {"_ProjectionParams", 0x40000026u},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(static_cast<uint32_t>(FastPropertyName::FromName(c.name)), c.id) << c.name;
        // The second resolution is a map hit with the same answer.
        EXPECT_EQ(static_cast<uint32_t>(FastPropertyName::FromName(c.name)), c.id) << c.name;
    }
    EXPECT_STREQ(FastPropertyName::GetName(FastPropertyName::FromName("_World2Shadow")), "quarn_WorldToShadow0");
    EXPECT_STREQ(FastPropertyName::GetName(FastPropertyName::FromName("quarn_LightColor")), "quarn_LightColor0");
    const int32_t white = FastPropertyName::FromName("White");
    EXPECT_GE(white, 0);
    EXPECT_LT(static_cast<uint32_t>(white), 0x40000000u);
    EXPECT_STREQ(FastPropertyName::GetName(white), "White");
}

TEST(FastPropertyName, PlainNamesAndOutOfRangeIds)
{
    EnsureRegistry();
    EXPECT_EQ(FastPropertyName::FromName(""), 0);
    EXPECT_EQ(FastPropertyName::FromName("<noninit>"), -1);
    const int32_t a = FastPropertyName::FromName("s71_plain_a");
    const int32_t b = FastPropertyName::FromName("s71_plain_b");
    EXPECT_NE(a, b);
    EXPECT_EQ(FastPropertyName::FromName("s71_plain_a"), a);
    EXPECT_STREQ(FastPropertyName::GetName(a), "s71_plain_a");
    EXPECT_STREQ(FastPropertyName::GetName(-1), "<noninit>");
    EXPECT_STREQ(FastPropertyName::GetName(static_cast<int32_t>(0x40000071u)), "<noninit>");
    EXPECT_STREQ(FastPropertyName::GetName(static_cast<int32_t>(0x80000013u)), "<noninit>");
    EXPECT_STREQ(FastPropertyName::GetName(static_cast<int32_t>(0xFFFFFFFEu)), "<noninit>");
    EXPECT_STREQ(FastPropertyName::GetName(GetFastPropertyNameNextPlainId()), "<noninit>");
    EXPECT_STREQ(FastPropertyName::GetName(0x3FFFFFFF), "<noninit>");
    // Any bytes and any length are a name of their own.
    std::string longName(5000, 'x');
    longName[17] = '\x01';
    longName[4000] = '\xff';
    const int32_t l = FastPropertyName::FromName(longName.c_str());
    EXPECT_EQ(FastPropertyName::GetName(l), longName);
}

TEST(FastPropertyName, NameHashIsLow28BitsOfCrc32)
{
    // CRC-32 of "123456789" is 0xCBF43926.
    EXPECT_EQ(FastPropertyName::NameHash("123456789"), 0x0BF43926u);
    EXPECT_EQ(FastPropertyName::NameHash(""), 0u);
    EnsureRegistry();
    const int32_t id = FastPropertyName::FromName("s71_hash_me");
    int32_t found = 5;
    FastPropertyName::InitByNameHash(found, FastPropertyName::NameHash("s71_hash_me"));
    EXPECT_EQ(found, id);
    FastPropertyName::InitByNameHash(found, FastPropertyName::NameHash("s71_never_resolved_name"));
    EXPECT_EQ(found, -1);
    // Built-in names are found once something resolved them, with their built-in id.
    FastPropertyName::FromName("_LightColor0");
    FastPropertyName::InitByNameHash(found, FastPropertyName::NameHash("_LightColor0"));
    EXPECT_EQ(static_cast<uint32_t>(found), 0x40000023u);
}

// Ids that outlive the test: the queue keeps pointers to them.
int32_t g_QueuedA = -1, g_QueuedB = -1, g_QueuedA2 = -1, g_QueuedNoninit = -1, g_QueuedBuiltin = -1;
int32_t g_QueuedMany[620];
std::string* g_QueuedManyNames = nullptr;

TEST(FastPropertyName, NamesQueuedBeforeInitialisationResolveInOrder)
{
    EnsureRegistry();
    FastPropertyName::StaticCleanup();
    ASSERT_FALSE(FastPropertyName::IsInitialized());
    const int32_t pendingBefore = GetFastPropertyNamePendingCount();
    // A lookup by value queues nothing (its id would be gone by initialisation).
    EXPECT_EQ(FastPropertyName::FromName("s71_from_name_early"), -1);
    EXPECT_EQ(GetFastPropertyNamePendingCount(), pendingBefore);
    FastPropertyName::Init(g_QueuedA, "s71_queued_a");
    FastPropertyName::Init(g_QueuedB, "s71_queued_b");
    FastPropertyName::Init(g_QueuedA2, "s71_queued_a");
    FastPropertyName::Init(g_QueuedNoninit, "<noninit>");
    FastPropertyName::Init(g_QueuedBuiltin, "quarn_LightColor");
    // Past the fixed list's 500 entries nothing is lost.
    g_QueuedManyNames = new std::string[620];
    for (int i = 0; i < 620; ++i)
    {
        g_QueuedMany[i] = -1;
        g_QueuedManyNames[i] = "s71_many_" + std::to_string(i);
        FastPropertyName::Init(g_QueuedMany[i], g_QueuedManyNames[i].c_str());
    }
    EXPECT_EQ(GetFastPropertyNamePendingCount(), pendingBefore + 625);
    EXPECT_EQ(g_QueuedA, -1);
    EXPECT_EQ(g_QueuedB, -1);

    FastPropertyName::StaticInitialize();
    EXPECT_EQ(FastPropertyName::FromName(""), 0);
    EXPECT_GT(g_QueuedA, 0);
    EXPECT_EQ(g_QueuedB, g_QueuedA + 1);
    EXPECT_EQ(g_QueuedA2, g_QueuedA);
    EXPECT_EQ(g_QueuedNoninit, -1);
    EXPECT_EQ(static_cast<uint32_t>(g_QueuedBuiltin), 0x40000000u);
    for (int i = 0; i < 620; ++i)
    {
        ASSERT_EQ(g_QueuedMany[i], g_QueuedB + 1 + i) << i;
        EXPECT_STREQ(FastPropertyName::GetName(g_QueuedMany[i]), g_QueuedManyNames[i].c_str());
    }
    // The first new name after initialisation follows the last queued one.
    EXPECT_EQ(FastPropertyName::FromName("s71_after_queue"), g_QueuedMany[619] + 1);
}

TEST(FastPropertyName, TwoThreadsResolvingOneNewNameGetOneId)
{
    EnsureRegistry();
    const int kNames = 300;
    std::vector<std::string> names;
    for (int i = 0; i < kNames; ++i)
        names.push_back("s71_race_" + std::to_string(i));
    std::vector<int32_t> ids[2] = {std::vector<int32_t>(kNames), std::vector<int32_t>(kNames)};
    const int32_t before = GetFastPropertyNameNextPlainId();
    std::atomic<int> ready{0};
    auto work = [&](int t)
    {
        ready.fetch_add(1);
        while (ready.load() < 2)
        {
        }
        for (int i = 0; i < kNames; ++i)
        {
            int32_t id = -1;
            FastPropertyName::Init(id, names[static_cast<size_t>(i)].c_str());
            ids[t][static_cast<size_t>(i)] = id;
            EXPECT_STREQ(FastPropertyName::GetName(id), names[static_cast<size_t>(i)].c_str());
        }
    };
    std::thread first(work, 0), second(work, 1);
    first.join();
    second.join();
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(GetFastPropertyNameNextPlainId(), before + kNames);
}
} // namespace fast_property_name_tests
