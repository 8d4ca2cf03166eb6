#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include "engine/connect/ConnectConfig.h"
#include "engine/core/log/LogEntry.h"
#include "engine/json/JSONReadTransfer.h"
#include "tests/engine/connect/ConnectTestSupport.h"
#include "tests/engine/web/CloudTestSupport.h"

namespace connectconfigtests
{
using namespace QuarnEngine::Connect;

std::vector<int32_t> ToVector(const dynamic_array<int32_t>& list)
{
    return std::vector<int32_t>(list.begin(), list.end());
}

dynamic_array<int32_t> FromVector(const std::vector<int32_t>& values)
{
    dynamic_array<int32_t> list;
    for (int32_t v : values)
        list.push_back(v);
    return list;
}

ConfigValue ReadText(const char* text)
{
    ConfigValue value;
    JSONReadTransfer reader(text, 0, kMemTempAlloc, false);
    ReadConnectConfig(reader, value);
    return value;
}

TEST(ConnectConfig, ReadIntListNonZeroReplacesOnlyWithANonZeroEntryWithinTheLimit)
{
    namespace d = connectconfigtests;
    struct Case
    {
        std::vector<int32_t> source;
        size_t limit;
        bool replaced;
        std::vector<int32_t> result;
    } cases[] = {
        {{}, 20, false, {7, 8}},
        {{0, 0}, 20, false, {7, 8}},
        {{0, 45, 0, 90}, 20, true, {45, 90}},
        {{5}, 20, true, {5}},
        {{0, 0, 3}, 2, false, {7, 8}},
        {{1, 2, 3, 4}, 2, true, {1, 2}},
        {{-1, 0, 2}, 20, true, {-1, 2}},
    };
    for (const Case& c : cases)
    {
        dynamic_array<int32_t> target = d::FromVector({7, 8});
        EXPECT_EQ(ReadIntListNonZero(d::FromVector(c.source), c.limit, target), c.replaced);
        EXPECT_EQ(d::ToVector(target), c.result);
    }
    std::vector<int32_t> many;
    for (int i = 1; i <= 25; ++i)
        many.push_back(i);
    dynamic_array<int32_t> target;
    ReadIntListNonZero(d::FromVector(many), kConfigListLimit, target);
    EXPECT_EQ(target.size(), 20u);
    EXPECT_EQ(target[19], 20);
}

TEST(ConnectConfig, DefaultsOfTheConnectSection)
{
    namespace d = connectconfigtests;
    ConfigValue value;
    EXPECT_TRUE(value.enabled);
    EXPECT_EQ(value.protocol_version, -1);
    EXPECT_EQ(d::ToVector(value.app_running_timeout_in_sec), (std::vector<int32_t>{60, 120, 120, 300, 600, 900}));
    EXPECT_EQ(value.session.resume_timeout_in_sec, 1800);
    EXPECT_EQ(d::ToVector(value.session.dispatch_retry_in_sec), (std::vector<int32_t>{1, 2, 30, 60, 120, 300}));
    const GroupingConfig& g = value.session.grouping;
    EXPECT_EQ(g.max_num_in_queue, 300u);
    EXPECT_EQ(g.max_num_in_group, 30u);
    EXPECT_EQ(g.min_wait_num_in_group, 1u);
    EXPECT_EQ(g.max_timeout_in_sec, 300u);
    EXPECT_EQ(g.archived_session_expiry_time_in_sec, 2592000u);
    EXPECT_EQ(g.max_continuous_request, 20u);
    EXPECT_EQ(g.max_continuous_request_timeout_in_sec, 60u);
    // Outside hosts stay on this machine unless configured.
    for (const core::string* url : {&value.events_end_point, &value.events_new_end_point, &value.config_end_point})
        EXPECT_EQ(std::string(url->c_str()).rfind("https://127.0.0.1", 0), 0u) << url->c_str();
    EXPECT_NE(std::string(value.events_end_point.c_str()).find("/v1/events"), std::string::npos);
}

TEST(ConnectConfig, ConnectSectionReadsLeniently)
{
    namespace d = connectconfigtests;
    struct Case
    {
        const char* text;
        bool enabled;
        int32_t protocol;
        std::vector<int32_t> running;
        int32_t resume;
        uint32_t maxInGroup;
        std::vector<int32_t> retry;
    } cases[] = {
        // Missing, not an object, or unparsable: nothing changes.
        {"{}", true, -1, {60, 120, 120, 300, 600, 900}, 1800, 30, {1, 2, 30, 60, 120, 300}},
        {"{\"connect\":5}", true, -1, {60, 120, 120, 300, 600, 900}, 1800, 30, {1, 2, 30, 60, 120, 300}},
        {"[1,2]", true, -1, {60, 120, 120, 300, 600, 900}, 1800, 30, {1, 2, 30, 60, 120, 300}},
        {"{\"connect\":{\"enabled\":false", true, -1, {60, 120, 120, 300, 600, 900}, 1800, 30, {1, 2, 30, 60, 120, 300}},
        // Values and conversions.
        {"{\"connect\":{\"enabled\":false,\"protocol_version\":0}}", false, 0, {60, 120, 120, 300, 600, 900}, 1800, 30,
         {1, 2, 30, 60, 120, 300}},
        {"{\"connect\":{\"protocol_version\":\"2\",\"app_running_timeout_in_sec\":[0,0]}}", true, 2,
         {60, 120, 120, 300, 600, 900}, 1800, 30, {1, 2, 30, 60, 120, 300}},
        {"{\"connect\":{\"app_running_timeout_in_sec\":[0,45,0,90]}}", true, -1, {45, 90}, 1800, 30,
         {1, 2, 30, 60, 120, 300}},
        {"{\"connect\":{\"app_running_timeout_in_sec\":\"60\"}}", true, -1, {60, 120, 120, 300, 600, 900}, 1800, 30,
         {1, 2, 30, 60, 120, 300}},
        {"{\"connect\":{\"session\":{\"resume_timeout_in_sec\":0,\"grouping\":{\"max_num_in_group\":0}}}}", true, -1,
         {60, 120, 120, 300, 600, 900}, 1800, 0, {1, 2, 30, 60, 120, 300}},
        {"{\"connect\":{\"session\":{\"resume_timeout_in_sec\":60,\"dispatch_retry_in_sec\":[5,0,9]}}}", true, -1,
         {60, 120, 120, 300, 600, 900}, 60, 30, {5, 9}},
        {"{\"connect\":{\"session\":[1],\"protocol_version\":3}}", true, 3, {60, 120, 120, 300, 600, 900}, 1800, 30,
         {1, 2, 30, 60, 120, 300}},
        {"{\"connect\":{\"session\":{\"grouping\":\"x\",\"resume_timeout_in_sec\":\"abc\"}}}", true, -1,
         {60, 120, 120, 300, 600, 900}, 1800, 30, {1, 2, 30, 60, 120, 300}},
        // An integer beyond 32 bits reads through the reader's conversion (-1); null and an
        // object read as 0 and are skipped.
        {"{\"connect\":{\"app_running_timeout_in_sec\":[99999999999,null,{}]}}", true, -1, {-1},
         1800, 30, {1, 2, 30, 60, 120, 300}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ConfigValue value = d::ReadText(c.text);
        EXPECT_EQ(value.enabled, c.enabled);
        EXPECT_EQ(value.protocol_version, c.protocol);
        EXPECT_EQ(d::ToVector(value.app_running_timeout_in_sec), c.running);
        EXPECT_EQ(value.session.resume_timeout_in_sec, c.resume);
        EXPECT_EQ(value.session.grouping.max_num_in_group, c.maxInGroup);
        EXPECT_EQ(d::ToVector(value.session.dispatch_retry_in_sec), c.retry);
    }
    // Deep nesting fails to parse and changes nothing.
    std::string deep(2000, '[');
    deep = "{\"connect\":{\"enabled\":false,\"x\":" + deep;
    ConfigValue value = d::ReadText(deep.c_str());
    EXPECT_TRUE(value.enabled);
    // Twenty-five entries keep their first twenty.
    std::string many = "{\"connect\":{\"app_running_timeout_in_sec\":[";
    for (int i = 1; i <= 25; ++i)
        many += std::to_string(i) + (i < 25 ? "," : "]}}");
    value = d::ReadText(many.c_str());
    ASSERT_EQ(value.app_running_timeout_in_sec.size(), 20u);
    EXPECT_EQ(value.app_running_timeout_in_sec[0], 1);
    EXPECT_EQ(value.app_running_timeout_in_sec[19], 20);
}

TEST(ConnectConfig, RegistryCallsReadersOfPresentKeysInKeyOrder)
{
    std::vector<std::string>* log = new std::vector<std::string>();
    struct Reader
    {
        static void Read(void* user, const core::string& key, JSONReadTransfer& reader)
        {
            auto* out = static_cast<std::vector<std::string>*>(user);
            out->push_back(std::string(key.c_str()) + (reader.FindMember(key.c_str()) != nullptr ? "+" : "-"));
        }
    };
    ConfigListenerRegistry* registry = CreateConfigListenerRegistry();
    registry->Register("prefs", &Reader::Read, log);
    registry->Register("analytics", &Reader::Read, log);
    registry->Register("connect", &Reader::Read, log);
    registry->Register("performance", &Reader::Read, log);
    JSONReadTransfer reader("{\"prefs\":{},\"connect\":1,\"analytics\":null}", 0, kMemTempAlloc, false);
    registry->Dispatch(reader);
    EXPECT_EQ(*log, (std::vector<std::string>{"analytics+", "connect+", "prefs+"}));
    registry->Unregister("connect", &Reader::Read, log);
    EXPECT_EQ(registry->ReaderCount("connect"), 0u);
    EXPECT_EQ(registry->ReaderCount("prefs"), 1u);
    // The 66th reader of one key is refused.
    for (int i = 1; i < 65; ++i)
        EXPECT_TRUE(registry->Register("prefs", &Reader::Read, log));
    EXPECT_FALSE(registry->Register("prefs", &Reader::Read, log));
    registry->AddRef();
    registry->Release();
    EXPECT_EQ(registry->ReaderCount("prefs"), 65u);
    registry->Release();
    delete log;
}

TEST(ConnectConfig, ConnectReaderRegistersOnceAndReadsUnderTheState)
{
    ConfigListenerRegistry* registry = CreateConfigListenerRegistry();
    ConnectConfigState state;
    RegisterConnectConfigListener(state, *registry);
    RegisterConnectConfigListener(state, *registry);
    EXPECT_EQ(registry->ReaderCount("connect"), 1u);
    JSONReadTransfer reader("{\"connect\":{\"enabled\":false}}", 0, kMemTempAlloc, false);
    registry->Dispatch(reader);
    EXPECT_FALSE(state.GetCopy().enabled);
    UnregisterConnectConfigListener(state, *registry);
    EXPECT_FALSE(state.listenerRegistered);
    EXPECT_EQ(registry->ReaderCount("connect"), 0u);
    registry->Release();
}

TEST(ConnectConfig, ReadersReplaceListsWhileTheMainThreadReadsCopies)
{
    // A reader on another thread keeps replacing the lists (as the cloud handler's job thread
    // does) while this thread reads: every copy is one whole list or the other.
    ConnectConfigState state;
    std::thread reader([&] {
        for (int i = 0; i < 2000; ++i)
        {
            const char* text = (i & 1) != 0 ? "{\"connect\":{\"app_running_timeout_in_sec\":[7]}}"
                                            : "{\"connect\":{\"app_running_timeout_in_sec\":[1,2,3,4,5,6,7,8,9,10]}}";
            JSONReadTransfer transfer(text, 0, kMemTempAlloc, false);
            state.Read(transfer);
        }
    });
    for (int i = 0; i < 2000; ++i)
    {
        ConfigValue copy = state.GetCopy();
        size_t n = copy.app_running_timeout_in_sec.size();
        ASSERT_TRUE(n == 1 || n == 6 || n == 10) << n;
        ASSERT_EQ(copy.app_running_timeout_in_sec[n - 1], n == 6 ? 900 : (n == 1 ? 7 : 10));
    }
    reader.join();
}

TEST(ConnectConfig, CommonHeaderWritesOptionalMembersOnlyWhenSet)
{
    CommonHeader header;
    header.appid = "app";
    header.userid = "user";
    header.sessionid = 18446744073709551615ull;
    header.platform = "iPhonePlayer";
    header.platformid = 8;
    header.sdk_ver = "u1.0";
    header.localprojectid = "abc";
    EXPECT_EQ(std::string(header.ToJson().c_str()),
              "{\"appid\":\"app\",\"userid\":\"user\",\"sessionid\":18446744073709551615,\"platform\":\"iPhonePlayer\","
              "\"platformid\":8,\"sdk_ver\":\"u1.0\",\"localprojectid\":\"abc\"}");
    header.debug_device = true;
    header.deviceid = "dev";
    header.license_hash = "h";
    std::string text = header.ToJson().c_str();
    EXPECT_NE(text.find("\"sdk_ver\":\"u1.0\",\"debug_device\":true,\"localprojectid\""), std::string::npos);
    EXPECT_NE(text.find("\"deviceid\":\"dev\",\"license_hash\":\"h\"}"), std::string::npos);
    EXPECT_EQ(text.find("organizationid"), std::string::npos);
    std::string body = BuildConfigRequestBody(header, "common").c_str();
    EXPECT_EQ(body, "{\"common\":" + text + "}");
}

TEST(ConnectConfig, PersistentValuesRoundTripAndReset)
{
    PersistentValues values;
    values.configEtag = "\"e1\"";
    values.appInfoHash = 0xFFFFFFF0u;
    values.appInstalled = true;
    values.engineVersion = "1.2";
    values.appVersion = "3.4";
    values.customEventTime = 1234567890123ull;
    values.customEventCount = 7;
    core::string text = values.ToJson();
    EXPECT_EQ(std::string(text.c_str()),
              "{\"config_etag\":\"\\\"e1\\\"\",\"app_info_hash\":4294967280,\"app_installed\":true,\"engine_ver\":\"1.2\","
              "\"app_ver\":\"3.4\",\"custom_event_time\":1234567890123,\"custom_event_count\":7}");
    PersistentValues back;
    EXPECT_TRUE(back.FromJson(text));
    EXPECT_EQ(back.ToJson(), text);
    back.Reset();
    EXPECT_TRUE(back.configEtag.empty());
    EXPECT_EQ(back.appInfoHash, 0u);
    EXPECT_FALSE(back.appInstalled);
    EXPECT_EQ(back.customEventCount, 0u);
    EXPECT_EQ(back.customEventTime, 0u);
    EXPECT_EQ(std::string(back.engineVersion.c_str()), "1.2");
    EXPECT_EQ(std::string(back.appVersion.c_str()), "3.4");
    // Empty text: false; broken text: true with nothing read.
    PersistentValues fresh;
    EXPECT_FALSE(fresh.FromJson(core::string()));
    EXPECT_TRUE(fresh.FromJson(core::string("{\"app_installed\":")));
    EXPECT_FALSE(fresh.appInstalled);
    EXPECT_TRUE(fresh.FromJson(core::string("{\"app_installed\":1,\"app_info_hash\":\"12\",\"engine_ver\":5}")));
    EXPECT_TRUE(fresh.appInstalled);
    EXPECT_EQ(fresh.appInfoHash, 12u);
}

TEST(ConnectConfig, LegacyUserIdPattern)
{
    struct Case
    {
        std::string text;
        std::string id;
    } cases[] = {
        {"{\"userid\":\"abc\"}", "abc"},
        {"{\"x\":1,\"userid\":\"\",\"y\":2}", ""},
        {"{\"userid\":\"abc", ""},
        {"{\"userid\": \"abc\"}", ""},
        {"{\"user\":\"abc\"}", ""},
        {"\"userid\":\"", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(FindLegacyUserId(c.text.data(), c.text.size()).c_str()), c.id) << c.text;
}

TEST(ConnectConfig, LegacyUserIdFromEitherFolder)
{
    cloudtest::EnsureEnvironment();
    cloudtest::TempFolder caches;
    connecttest::TestFolders folders;
    folders.caches = caches.Path();
    folders.documents = caches.Path();
    pal::SetFolders(&folders);
    EXPECT_EQ(std::string(ReadLegacyCloudUserId().c_str()), "");
    // No project id: the folders are "<cache>/Quarn//Analytics" and "<cache>/Quarn//Cloud/Analytics".
    std::filesystem::create_directories(caches / "Quarn/Cloud/Analytics");
    cloudtest::WriteText(caches / "Quarn/Cloud/Analytics/values", "{\"userid\":\"second\"}");
    EXPECT_EQ(std::string(ReadLegacyCloudUserId().c_str()), "second");
    std::filesystem::create_directories(caches / "Quarn/Analytics");
    cloudtest::WriteText(caches / "Quarn/Analytics/values", "{\"userid\":\"first\"}");
    EXPECT_EQ(std::string(ReadLegacyCloudUserId().c_str()), "first");
    cloudtest::WriteText(caches / "Quarn/Analytics/values", "");
    EXPECT_EQ(std::string(ReadLegacyCloudUserId().c_str()), "");
    pal::SetFolders(nullptr);
}
} // namespace connectconfigtests
