// The custom event, the analytics and performance configuration readers, the perf events'
// members and the error report record.
#include <gtest/gtest.h>

#include <string>
#include "engine/connect/ErrorReportRecord.h"
#include "engine/connect/PerformanceReporting.h"
#include "engine/connect/QuarnAnalytics.h"
#include "engine/connect/QuarnConnectClient.h"
#include "engine/connect/QuarnConnectSettings.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CityHash.h"
#include "engine/core/utility/Version.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include <rapidjson/document.h>
#include "engine/json/JSONReadTransfer.h"
#include "engine/object/GameManager.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"
#include "platform/pal/testing/FakeDeviceFacts.h"
#include "tests/engine/connect/ConnectTestSupport.h"

namespace analyticstests
{
using namespace QuarnEngine::Connect;
using QuarnEngine::Analytics::UserCustomEvent;

std::string Json(CloudServiceEvent& event, const char* prefix = "analytics")
{
    core::string out;
    QuarnEngine::CloudWebService::ToJson(event, out, 1, prefix);
    return out.c_str();
}

// The message part after the time stamp.
std::string Members(CloudServiceEvent& event, const char* prefix = "analytics")
{
    std::string text = Json(event, prefix);
    size_t ts = text.find("\"ts\":");
    size_t comma = text.find(',', ts);
    return comma == std::string::npos ? "" : text.substr(comma + 1);
}

TEST(UserCustomEventTest, ParametersAreWrittenInInsertionOrderAndDuplicatesRefused)
{
    UserCustomEvent event(core::string("shop.buy"));
    EXPECT_TRUE(event.AddParam(core::string("zeta"), core::string("sword")));
    EXPECT_TRUE(event.AddParam(core::string("alpha"), int32_t(-7)));
    EXPECT_TRUE(event.AddParam(core::string("mid"), uint32_t(4000000000u)));
    // The first value stays; the size counts name plus 4 for numbers, plus the text length.
    EXPECT_FALSE(event.AddParam(core::string("zeta"), int32_t(1)));
    EXPECT_FALSE(event.AddParam(core::string("alpha"), core::string("again")));
    EXPECT_EQ(event.GetParamCount(), 3u);
    EXPECT_EQ(event.GetAccumulatedSize(), int64_t((4 + 5) + (5 + 4) + (3 + 4)));
    std::string text = Json(event);
    EXPECT_EQ(text.rfind("{\"type\":\"analytics.custom.v1\",\"msg\":{\"ts\":", 0), 0u) << text;
    EXPECT_EQ(Members(event), "\"name\":\"shop.buy\",\"custom_params\":{\"zeta\":\"sword\",\"alpha\":-7,"
                              "\"mid\":4000000000}}}");

    UserCustomEvent ab(core::string("ab"));
    ab.AddParam(core::string("a"), int32_t(1));
    ab.AddParam(core::string("b"), int32_t(2));
    EXPECT_FALSE(ab.AddParam(core::string("a"), int32_t(3)));
    EXPECT_EQ(Members(ab), "\"name\":\"ab\",\"custom_params\":{\"a\":1,\"b\":2}}}");
}

TEST(UserCustomEventTest, EventWithoutParametersHasNoCustomParams)
{
    UserCustomEvent event(core::string(""));
    EXPECT_EQ(Members(event), "\"name\":\"\"}}");
}

struct ConfigCase
{
    const char* text;
    bool enabled;
    int32_t maxName, perHour, items, totalSize;
};

TEST(AnalyticsConfigTest, ReaderTakesOnlyTheMembersPresent)
{
    // Each case reads into the values the previous one left.
    const ConfigCase cases[] = {
        {"{}", true, 100, 100, 10, 500},
        {"{\"analytics\":[1,2]}", true, 100, 100, 10, 500},
        {"{\"analytics\":\"off\"}", true, 100, 100, 10, 500},
        {"{\"analytics\":{\"enabled\":false}}", false, 100, 100, 10, 500},
        {"{\"analytics\":{\"events\":{\"custom_event\":{\"max_name_size\":12,\"max_num_of_items\":3}}}}", false,
         12, 100, 3, 500},
        {"{\"analytics\":{\"enabled\":true,\"events\":{\"custom_event\":{\"max_event_per_hour\":7,"
         "\"max_total_items_size\":64}}}}",
         true, 12, 7, 3, 64},
        {"{\"analytics\":{\"events\":7}}", true, 12, 7, 3, 64},
        {"not json", true, 12, 7, 3, 64},
    };
    AnalyticsConfig config;
    ConfigListenerRegistry* registry = CreateConfigListenerRegistry();
    registry->Register("analytics", &AnalyticsConfigReader, &config);
    for (const ConfigCase& c : cases)
    {
        JSONReadTransfer reader(c.text, 0, kMemTempAlloc, false);
        registry->Dispatch(reader);
        CustomEventConfig limits = config.GetLimits();
        EXPECT_EQ(config.enabled.load(), c.enabled) << c.text;
        EXPECT_EQ(limits.max_name_size, c.maxName) << c.text;
        EXPECT_EQ(limits.max_event_per_hour, c.perHour) << c.text;
        EXPECT_EQ(limits.max_num_of_items, c.items) << c.text;
        EXPECT_EQ(limits.max_total_items_size, c.totalSize) << c.text;
    }
    registry->Unregister("analytics", &AnalyticsConfigReader, &config);
    registry->Release();
}

TEST(PerformanceEventsTest, MilestonesAbsentWhenZeroAndDurationsAlwaysWritten)
{
    QuarnEngine::Analytics::StartupTimeEvent startup;
    startup.gfx_done = QuarnEngine::Analytics::SecondsToMicroseconds(0.8);
    startup.scene_done = QuarnEngine::Analytics::SecondsToMicroseconds(3.5);
    EXPECT_EQ(Members(startup, "perf"), "\"gfx_done\":800000,\"scene_done\":3500000}}");
    EXPECT_NE(Json(startup, "perf").find("\"type\":\"perf.startupTime.v1\""), std::string::npos);
    EXPECT_EQ(startup.flags, 1);

    QuarnEngine::Analytics::SceneLoadTimeEvent load;
    load.scene_name = "Menu";
    load.total_time = QuarnEngine::Analytics::MillisecondsToMicroseconds(1250.0f);
    EXPECT_EQ(Members(load, "perf"), "\"scene_name\":\"Menu\",\"scene_index\":0,\"background_time\":0,"
                                     "\"integrate_time\":0,\"ts_integrate_time\":0,\"total_time\":1250000}}");
    EXPECT_EQ(load.flags, 0);
    // Truncation, and nothing negative or non-finite reaches the unsigned fields.
    EXPECT_EQ(QuarnEngine::Analytics::SecondsToMicroseconds(0.0000019), 1u);
    EXPECT_EQ(QuarnEngine::Analytics::SecondsToMicroseconds(-2.0), 0u);
    EXPECT_EQ(QuarnEngine::Analytics::SecondsToMicroseconds(1e300), 0u);
    EXPECT_EQ(QuarnEngine::Analytics::MillisecondsToMicroseconds(-1.0f), 0u);
}

class ErrorReportRecordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        connecttest::InstallFakes();
        pal::SetDeviceFacts(&facts);
        QuarnConnectClient::Destroy();
    }
    void TearDown() override
    {
        SetManagerPtr(kBuildSettingsSlot, nullptr);
        SetManagerPtr(kPlayerSettingsSlot, nullptr);
        if (player != nullptr)
            QUARN_DELETE(player, kMemManager);
        QuarnConnectClient::Destroy();
        pal::SetDeviceFacts(nullptr);
        connecttest::RemoveFakes();
    }
    pal::FakeDeviceFacts facts;
    PlayerSettings* player = nullptr;
};

TEST_F(ErrorReportRecordTest, MembersInOrderFromTheirSources)
{
    player = QUARN_NEW(PlayerSettings, kMemManager)(kMemManager);
    player->bundleVersion = "2.4.1";
    SetManagerPtr(kPlayerSettingsSlot, player);
    BuildSettings build{kMemDefault};
    build.buildGUID = GUID(0x01234567u, 0x89abcdefu, 0x0f1e2d3cu, 0x4b5a6978u);
    SetManagerPtr(kBuildSettingsSlot, &build);
    GetGraphicsCaps().rendererString = "Test Renderer";

    ErrorReportRecord record(core::string("proj-1"), 987654321ull, core::string("Boom \"quoted\""),
                             core::string("at Main()\n"));
    EXPECT_EQ(record.counter, 1u);
    EXPECT_EQ(record.platformid, 8u);
    std::string json = record.ToJson().c_str();
    const std::string deviceId = *facts.VendorIdentifier();
    const std::string os = *facts.SystemName() + " " + *facts.SystemVersion();
    const std::string expectedStart = "{\"project_id\":\"proj-1\",\"deviceid\":\"" + deviceId +
                                      "\",\"clouduserid\":\"\",\"sdk_ver\":\"u" + GetEngineVersion() +
                                      "\",\"platformid\":8,\"sessionid\":987654321,\"message\":\"Boom "
                                      "\\\"quoted\\\"\",\"stack_trace\":\"at Main()\\n\",\"version\":\"2.4.1\","
                                      "\"build_guid\":\"" +
                                      std::string(GUIDToString(build.buildGUID).c_str()) + "\",\"os\":\"" + os +
                                      "\",\"cpu\":\"";
    EXPECT_EQ(json.rfind(expectedStart, 0), 0u) << json;
    EXPECT_NE(json.find("\",\"gfx\":\"Test Renderer\",\"counter\":1}"), std::string::npos) << json;
    EXPECT_EQ(GUIDToString(build.buildGUID).size(), 32u);
}

TEST_F(ErrorReportRecordTest, EmptySourcesStillWriteEveryMember)
{
    ErrorReportRecord record(core::string(""), 0, core::string(""), core::string(""));
    std::string json = record.ToJson().c_str();
    for (const char* key : {"project_id", "deviceid", "clouduserid", "sdk_ver", "platformid", "sessionid", "message",
                            "stack_trace", "version", "build_guid", "os", "cpu", "gfx", "counter"})
        EXPECT_NE(json.find(std::string("\"") + key + "\":"), std::string::npos) << key;
    EXPECT_NE(json.find("\"version\":\"\",\"build_guid\":\"\","), std::string::npos) << json;
}

TEST_F(ErrorReportRecordTest, LengthLimits)
{
    struct Case
    {
        size_t message, keptMessage, trace, keptTrace;
    };
    const Case cases[] = {{255, 255, 65535, 65535}, {256, 255, 65536, 65535}, {1000, 255, 70000, 65535},
                          {0, 0, 0, 0}};
    for (const Case& c : cases)
    {
        ErrorReportRecord record(core::string(""), 1, core::string(std::string(c.message, 'm').c_str()),
                                 core::string(std::string(c.trace, 't').c_str()));
        EXPECT_EQ(record.message.size(), c.keptMessage) << c.message;
        EXPECT_EQ(record.stack_trace.size(), c.keptTrace) << c.trace;
    }
}

TEST_F(ErrorReportRecordTest, CutBacksUpToASequenceStartAndTheTextStaysValidJson)
{
    // 254 ASCII bytes then a three-byte character: a cut at 255 would split it.
    std::string message(254, 'a');
    message += "\xE2\x82\xAC" "tail";
    ErrorReportRecord record(core::string(""), 1, core::string(message.c_str()), core::string("\xF0\x9F\x98\x80"));
    EXPECT_EQ(record.message.size(), 254u);
    EXPECT_EQ(Utf8CutLength("ab\xC3\xA9", 4, 3), 2u);
    EXPECT_EQ(Utf8CutLength("abcd", 4, 3), 3u);
    EXPECT_EQ(Utf8CutLength("a\x80\x80\x80\x80", 5, 4), 4u); // not UTF-8: the byte count holds
    // Bytes that are no UTF-8 (a lone continuation, an overlong form, a surrogate) reach the
    // peer as replacement characters inside a document that parses.
    std::string raw = "x\x80y\xC0\xAFz\xED\xA0\x80w";
    ErrorReportRecord odd(core::string(""), 1, core::string(raw.c_str(), raw.size(), kMemString), core::string("ok"));
    std::string json = odd.ToJson().c_str();
    EXPECT_NE(json.find("\"message\":\"x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDw\""), std::string::npos)
        << json;
    rapidjson::Document document;
    document.Parse<rapidjson::kParseValidateEncodingFlag>(json.c_str());
    EXPECT_FALSE(document.HasParseError()) << json;
    rapidjson::Document cut;
    cut.Parse<rapidjson::kParseValidateEncodingFlag>(record.ToJson().c_str());
    EXPECT_FALSE(cut.HasParseError());
}

TEST_F(ErrorReportRecordTest, HashKeyCoversTheFirstBytesOnly)
{
    std::string messageA(255, 'q'), messageB(255, 'q');
    messageA += "first ending";
    messageB += "other";
    std::string traceA(4096, 's'), traceB(4096, 's');
    traceA += "A";
    traceB += "B-longer";
    ErrorReportKey a = ErrorReportRecord::HashKey(core::string(messageA.c_str()), core::string(traceA.c_str()));
    ErrorReportKey b = ErrorReportRecord::HashKey(core::string(messageB.c_str()), core::string(traceB.c_str()));
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.messageHash, CityHash64(messageA.c_str(), 255));
    EXPECT_EQ(a.stackTraceHash, CityHash64(traceA.c_str(), 4096));
    ErrorReportKey shortKey = ErrorReportRecord::HashKey(core::string("abc"), core::string("de"));
    EXPECT_EQ(shortKey.messageHash, CityHash64("abc", 3));
    EXPECT_EQ(shortKey.stackTraceHash, CityHash64("de", 2));
    EXPECT_FALSE(shortKey == a);
}

} // namespace analyticstests
