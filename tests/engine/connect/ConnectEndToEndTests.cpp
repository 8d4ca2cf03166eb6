#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>
#include "engine/connect/QuarnConnectClient.h"
#include "engine/connect/QuarnConnectService.h"
#include "engine/connect/QuarnConnectSettings.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/json/JSONDocument.h"
#include "engine/object/GameManager.h"
#include "engine/web/CloudWebServicesManager.h"
#include "platform/pal/testing/FakeDeviceFacts.h"
#include "tests/engine/connect/ConnectTestSupport.h"
#include "tests/engine/web/CloudTestSupport.h"
#include "tests/support/TestHttpServer.h"

namespace connectendtoendtests
{
using namespace QuarnEngine::Connect;
using testsupport::TestHttpRequest;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

const char kConfigAnswer[] =
    "{\"connect\":{\"protocol_version\":1,\"session\":{\"grouping\":{\"max_timeout_in_sec\":1}}},"
    "\"prefs\":{\"greeting\":\"hello\",\"level\":3}}";

// The remote configuration the issue was found with: 401 levels, 818 bytes.
// `siblings`: settings written before the deep one, each followed by a comma.
std::string DeepConfigAnswer(int arrays = 399, const std::string& siblings = "")
{
    return "{\"prefs\":{" + siblings + "\"deep\":" + std::string(size_t(arrays), '[') + "1" +
           std::string(size_t(arrays), ']') + "}}";
}

// Messages logged on any thread while it lives.
class ConfigErrorLog
{
public:
    ConfigErrorLog() { EngineCallbacks::Get()[kLogEntryCallbacks].Register(&Record); }
    ~ConfigErrorLog() { EngineCallbacks::Get()[kLogEntryCallbacks].Unregister(&Record); }
    static int Count() { return s_Count.load(); }
    static void Reset() { s_Count.store(0); }

private:
    static void Record(const LogEntry& entry, LogType, bool)
    {
        if (std::string(entry.message.c_str()).find("cached configuration is not valid JSON") != std::string::npos)
            s_Count.fetch_add(1);
    }
    static std::atomic<int> s_Count;
};
std::atomic<int> ConfigErrorLog::s_Count{0};

class ConnectEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        connecttest::InstallFakes();
        cloudtest::EnsureEnvironment();
        pal::SetDeviceFacts(&facts);
        folders.documents = documents.Path();
        folders.caches = caches.Path();
        pal::SetFolders(&folders);
        QuarnConnectClient::Destroy();
        QuarnConnectService::Destroy();
        manager = static_cast<CloudWebServicesManager*>(CloudWebServicesManager::Produce(kMemManager, 0));
        SetManagerPtr(kCloudWebServicesManagerSlot, manager);
        settings = static_cast<QuarnConnectSettings*>(QuarnConnectSettings::Produce(kMemManager, 0));
        SetManagerPtr(kQuarnConnectSettingsSlot, settings);
        client = &QuarnConnectClient::Get();
    }
    void TearDown() override
    {
        // The handler's worker stops with the manager, before the client it reports to goes.
        QUARN_DELETE(manager, kMemManager);
        SetManagerPtr(kCloudWebServicesManagerSlot, nullptr);
        GetBackgroundWorker()->ExecuteMainThreadCallbacks();
        QuarnConnectClient::Destroy();
        QuarnConnectService::Destroy();
        SetManagerPtr(kQuarnConnectSettingsSlot, nullptr);
        QUARN_DELETE(settings, kMemManager);
        pal::SetFolders(nullptr);
        pal::SetDeviceFacts(nullptr);
        connecttest::RemoveFakes();
    }
    // A later run of the client: fresh managers, client and service over the same folders.
    void Restart(TestHttpServer& server)
    {
        QUARN_DELETE(manager, kMemManager);
        SetManagerPtr(kCloudWebServicesManagerSlot, nullptr);
        GetBackgroundWorker()->ExecuteMainThreadCallbacks();
        QuarnConnectClient::Destroy();
        QuarnConnectService::Destroy();
        SetManagerPtr(kQuarnConnectSettingsSlot, nullptr);
        QUARN_DELETE(settings, kMemManager);
        manager = static_cast<CloudWebServicesManager*>(CloudWebServicesManager::Produce(kMemManager, 0));
        SetManagerPtr(kCloudWebServicesManagerSlot, manager);
        settings = static_cast<QuarnConnectSettings*>(QuarnConnectSettings::Produce(kMemManager, 0));
        SetManagerPtr(kQuarnConnectSettingsSlot, settings);
        client = &QuarnConnectClient::Get();
        UseServer(server);
    }
    std::string CachedConfigPath() const
    {
        return documents / ("Quarn/" + std::string(client->GetApplicationId().c_str()) + "/Analytics/config");
    }
    void UseServer(TestHttpServer& server)
    {
        settings->m_TestMode = true;
        settings->m_TestConfigUrl = server.Url("/config").c_str();
        settings->m_TestEventUrl = server.Url("/v1/events").c_str();
    }
    // One frame: the cloud services' update; the clocks move a second.
    void Frame()
    {
        cloudtest::AdvanceStartupSeconds(1.0);
        manager->UpdateInstances();
    }
    bool WaitForState(int32_t state)
    {
        return cloudtest::WaitUntil([&] { return client->GetState() == state; }, 20.0, [&] { Frame(); });
    }
    static std::vector<TestHttpRequest> Posted(const TestHttpServer& server, const char* target)
    {
        std::vector<TestHttpRequest> out;
        for (const TestHttpRequest& r : server.Requests())
            if (r.target == target)
                out.push_back(r);
        return out;
    }
    // The event types of every posted batch, in order.
    static std::vector<std::string> PostedTypes(const TestHttpServer& server)
    {
        std::vector<std::string> types;
        for (const TestHttpRequest& r : Posted(server, "/v1/events"))
        {
            const std::string key = "\"type\":\"";
            for (size_t at = r.body.find(key); at != std::string::npos; at = r.body.find(key, at + 1))
            {
                size_t start = at + key.size();
                types.push_back(r.body.substr(start, r.body.find('"', start) - start));
            }
        }
        return types;
    }
    static std::string PostedBodies(const TestHttpServer& server)
    {
        std::string all;
        for (const TestHttpRequest& r : Posted(server, "/v1/events"))
            all += r.body;
        return all;
    }
    static bool Contains(const std::vector<std::string>& list, const std::string& value)
    {
        for (const std::string& v : list)
            if (v == value)
                return true;
        return false;
    }

    pal::FakeDeviceFacts facts;
    cloudtest::TempFolder documents;
    cloudtest::TempFolder caches;
    connecttest::TestFolders folders;
    CloudWebServicesManager* manager = nullptr;
    QuarnConnectSettings* settings = nullptr;
    QuarnConnectClient* client = nullptr;
};

TestHttpResponse Answer(const TestHttpRequest& r)
{
    TestHttpResponse response;
    if (r.target == "/config")
    {
        response.headers.push_back({"ETag", "\"v1\""});
        response.headers.push_back({"Content-Type", "application/json"});
        response.body = kConfigAnswer;
    }
    return response;
}

TEST_F(ConnectEndToEndTest, SessionStartConfiguresRunsAndPostsTheStartUpEvents)
{
    TestHttpServer server(&Answer);
    UseServer(server);
    QuarnConnectService& service = QuarnConnectService::Get();
    service.SetSessionState(kSessionStarted);
    ASSERT_TRUE(WaitForState(kClientRunning));

    std::vector<TestHttpRequest> configs = Posted(server, "/config");
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].method, "POST");
    EXPECT_EQ(configs[0].Header("Accept"), "*/*");
    EXPECT_EQ(configs[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(configs[0].body.rfind("{\"common\":{\"appid\":\"local.", 0), 0u) << configs[0].body;
    EXPECT_NE(configs[0].body.find("\"sessionid\":" + std::to_string(service.GetSessionId())), std::string::npos);
    EXPECT_NE(configs[0].body.find("\"platform\":\"iPhonePlayer\",\"platformid\":8"), std::string::npos);
    EXPECT_NE(configs[0].body.find("\"deviceid\":\"5F2C8A7E-0B1D-4E3A-9C6F-1A2B3C4D5E6F\""), std::string::npos);
    EXPECT_EQ(std::string(client->GetPersistentValues().configEtag.c_str()), "\"v1\"");
    EXPECT_EQ(client->GetDispatcherSettings().maxEventsPerRequest, 30u);
    EXPECT_EQ(std::string(client->GetDispatcherSettings().eventsUrl.c_str()), server.Url("/v1/events"));
    EXPECT_TRUE(client->GetPersistentValues().appInstalled);
    // The "prefs" section reached the remote settings.
    EXPECT_EQ(std::string(client->GetRemoteSettings().GetString("greeting", "").c_str()), "hello");
    EXPECT_EQ(client->GetRemoteSettings().GetInt("level", 0), 3);

    ASSERT_TRUE(cloudtest::WaitUntil(
        [&] {
            std::vector<std::string> t = PostedTypes(server);
            return Contains(t, "analytics.deviceInfo.v1") && Contains(t, "analytics.appInstall.v1") &&
                   Contains(t, "analytics.appStart.v1");
        },
        20.0, [&] { Frame(); }));
    // The client queues them in that order (see the events tests); the handler sends each group
    // as it closes or is archived, so the order of the posts is the handler's.
    std::vector<std::string> types = PostedTypes(server);
    EXPECT_FALSE(Contains(types, "analytics.appUpdate.v1"));
    // The values were saved in the service folder.
    std::string values = cloudtest::ReadText(documents / ("Quarn/" + std::string(client->GetApplicationId().c_str()) +
                                                          "/Analytics/values"));
    EXPECT_NE(values.find("\"config_etag\":\"\\\"v1\\\"\""), std::string::npos) << values;
    EXPECT_NE(values.find("\"app_installed\":true"), std::string::npos) << values;

    // Pause: appRunning goes out; resume within 30 minutes goes straight back without a download.
    connecttest::AdvanceWallMs(65000);
    service.SetSessionState(kSessionPaused);
    EXPECT_EQ(client->GetState(), kClientPaused);
    ASSERT_TRUE(cloudtest::WaitUntil([&] { return Contains(PostedTypes(server), "analytics.appRunning.v1"); }, 20.0,
                                     [&] { Frame(); }));
    std::string runningBody;
    for (const TestHttpRequest& r : Posted(server, "/v1/events"))
        if (r.body.find("appRunning") != std::string::npos)
            runningBody = r.body;
    EXPECT_NE(runningBody.find("\"duration\":65,"), std::string::npos) << runningBody;
    const uint64_t firstSession = service.GetSessionId();
    connecttest::AdvanceWallMs(kSessionRenewalMilliseconds);
    service.SetSessionState(kSessionResumed);
    EXPECT_EQ(service.GetSessionId(), firstSession);
    EXPECT_EQ(client->GetState(), kClientRunning);
    EXPECT_EQ(Posted(server, "/config").size(), 1u);

    // After more than 30 minutes away: a new session, configured again, with a new appStart.
    service.SetSessionState(kSessionPaused);
    connecttest::AdvanceWallMs(kSessionRenewalMilliseconds + 1);
    connecttest::SetMonotonicNs(555555555);
    service.SetSessionState(kSessionResumed);
    EXPECT_NE(service.GetSessionId(), firstSession);
    EXPECT_EQ(client->GetState(), kClientConfiguring);
    ASSERT_TRUE(WaitForState(kClientRunning));
    EXPECT_EQ(Posted(server, "/config").size(), 2u);
    EXPECT_NE(Posted(server, "/config")[1].body.find("\"sessionid\":" + std::to_string(service.GetSessionId())),
              std::string::npos);
    ASSERT_TRUE(cloudtest::WaitUntil(
        [&] {
            std::vector<std::string> t = PostedTypes(server);
            size_t starts = 0;
            for (const std::string& s : t)
                starts += s == "analytics.appStart.v1";
            return starts == 2;
        },
        20.0, [&] { Frame(); }));
    // No second appInstall, and an unchanged device sends no second deviceInfo.
    types = PostedTypes(server);
    size_t installs = 0, infos = 0;
    for (const std::string& s : types)
    {
        installs += s == "analytics.appInstall.v1";
        infos += s == "analytics.deviceInfo.v1";
    }
    EXPECT_EQ(installs, 1u);
    EXPECT_EQ(infos, 1u);

    // Quit: appRunning and appStop go to the handler, whose queue and dispatcher stop: they
    // wait in the archive for the next run.
    service.SetSessionState(kSessionEnded);
    EXPECT_EQ(client->GetState(), kClientStopped);
    EXPECT_EQ(client->GetServiceHandler(), nullptr);
    std::string archive = documents / ("Quarn/" + std::string(client->GetApplicationId().c_str()) +
                                       "/Analytics/ArchivedEvents");
    // The handler's threads move and remove the archive's files while this reads them: a file or
    // folder gone meanwhile ends this read (the wait below reads again), never the test. A
    // range-for would throw from the iterator's step, which takes no error code.
    auto archived = [&] {
        std::string all;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(archive, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file(error))
                all += cloudtest::ReadText(it->path().string());
        return all;
    };
    ASSERT_TRUE(cloudtest::WaitUntil(
        [&] {
            std::string all = archived() + PostedBodies(server);
            return all.find("analytics.appStop.v1") != std::string::npos;
        },
        20.0, [&] { Frame(); }));
    std::string stored = archived();
    if (stored.find("analytics.appStop.v1") == std::string::npos)
        stored = PostedBodies(server);
    size_t stop = stored.rfind("analytics.appStop.v1");
    size_t running = stored.rfind("analytics.appRunning.v1", stop);
    EXPECT_NE(running, std::string::npos) << "the quit's appRunning comes before appStop";
}

TEST_F(ConnectEndToEndTest, DisabledConnectConfigurationEndsPausedAndDropsPendingRecords)
{
    TestHttpServer server([](const TestHttpRequest& r) {
        TestHttpResponse response;
        if (r.target == "/config")
            response.body = "{\"connect\":{\"enabled\":false}}";
        return response;
    });
    UseServer(server);
    AppStopEvent early;
    EXPECT_TRUE(client->SendEvent(early, 0));
    EXPECT_EQ(client->GetPendingCount(), 1u);
    QuarnConnectService::Get().SetSessionState(kSessionStarted);
    ASSERT_TRUE(WaitForState(kClientPaused));
    EXPECT_FALSE(client->IsConnectEnabled());
    // The early record is gone; the appRunning of the pause that followed waits.
    ASSERT_EQ(client->GetPendingCount(), 1u);
    EXPECT_NE(std::string(client->GetPendingTexts()[0].c_str()).find("analytics.appRunning.v1"), std::string::npos);
    // Later events without bit 0 wait; with it the handler refuses them (its queue never started).
    AppStopEvent later;
    EXPECT_TRUE(client->SendEvent(later, 0));
    EXPECT_EQ(client->GetPendingCount(), 2u);
    EXPECT_FALSE(client->SendEvent(later, 1));
}

TEST_F(ConnectEndToEndTest, FailedDownloadFallsBackToTheCachedConfiguration)
{
    TestHttpServer server([](const TestHttpRequest&) {
        TestHttpResponse response;
        response.status = 500;
        response.reason = "Server Error";
        return response;
    });
    UseServer(server);
    QuarnConnectService::Get().SetSessionState(kSessionStarted);
    ASSERT_TRUE(WaitForState(kClientRunning));
    EXPECT_TRUE(client->GetPersistentValues().configEtag.empty());
    EXPECT_EQ(client->GetProtocolVersion(), 1);
}

// The answer is parsed on the cloud service's worker (32 KiB of stack) when it arrives and
// again from the cache at the next start, with the server gone.
TEST_F(ConnectEndToEndTest, ADeeplyNestedAnswerIsReadOnTheCloudWorkerAndAgainFromTheCache)
{
    const std::string answer = DeepConfigAnswer(399, "\"greeting\":\"hello\",\"limit\":7,");
    ASSERT_EQ(answer.size(), 847u);
    // The answer's settings are the client's: read, not only parsed without a report.
    auto expectApplied = [&](const char* when) {
        auto& settings = client->GetRemoteSettings();
        EXPECT_EQ(std::string(settings.GetString("greeting", "none").c_str()), "hello") << when;
        EXPECT_EQ(settings.GetInt("limit", -1), 7) << when;
        // An array carries no setting: the deep one is read past, and only it is left out.
        EXPECT_FALSE(settings.HasKey("deep")) << when;
        EXPECT_EQ(settings.GetCount(), 2u) << when;
    };
    std::atomic<bool> serverGone{false};
    TestHttpServer server([&](const TestHttpRequest& r) {
        TestHttpResponse response;
        if (serverGone.load())
        {
            response.status = 503;
            response.reason = "Service Unavailable";
        }
        else if (r.target == "/config")
            response.body = answer;
        return response;
    });
    UseServer(server);
    ConfigErrorLog log;
    ConfigErrorLog::Reset();
    QuarnConnectService::Get().SetSessionState(kSessionStarted);
    ASSERT_TRUE(WaitForState(kClientRunning));
    ASSERT_EQ(cloudtest::ReadText(CachedConfigPath()), answer);
    expectApplied("from the server");
    QuarnConnectService::Get().SetSessionState(kSessionEnded);

    serverGone.store(true);
    Restart(server);
    QuarnConnectService::Get().SetSessionState(kSessionStarted);
    ASSERT_TRUE(WaitForState(kClientRunning));
    EXPECT_EQ(Posted(server, "/config").size(), 2u);
    // It parsed both times: nothing reported, the cached copy kept.
    EXPECT_EQ(ConfigErrorLog::Count(), 0);
    EXPECT_EQ(cloudtest::ReadText(CachedConfigPath()), answer);
    expectApplied("from the cache");
}

// A cached configuration that cannot be parsed (too deep, or cut short) is reported once and
// removed, so the run after that neither reads nor reports it again.
TEST_F(ConnectEndToEndTest, ACachedConfigurationThatDoesNotParseIsReportedOnceAndRemoved)
{
    const std::string broken[] = {DeepConfigAnswer(kJSONMaxNestingDepth), DeepConfigAnswer().substr(0, 500),
                                  "{\"prefs\":{\"greeting\":\"hello\"},}"};
    TestHttpServer server([](const TestHttpRequest&) {
        TestHttpResponse response;
        response.status = 503;
        response.reason = "Service Unavailable";
        return response;
    });
    UseServer(server);
    ConfigErrorLog log;
    for (const std::string& text : broken)
    {
        SCOPED_TRACE(text.substr(0, 60));
        ConfigErrorLog::Reset();
        QuarnConnectService::Get().SetSessionState(kSessionStarted);
        ASSERT_TRUE(WaitForState(kClientRunning));
        QuarnConnectService::Get().SetSessionState(kSessionEnded);
        cloudtest::WriteText(CachedConfigPath(), text);

        Restart(server);
        QuarnConnectService::Get().SetSessionState(kSessionStarted);
        ASSERT_TRUE(WaitForState(kClientRunning));
        EXPECT_EQ(ConfigErrorLog::Count(), 1);
        // Removed; the failed download that followed leaves at most an empty file, never read.
        EXPECT_EQ(cloudtest::ReadText(CachedConfigPath()), "");
        EXPECT_EQ(std::string(client->GetRemoteSettings().GetString("greeting", "none").c_str()), "none");
        QuarnConnectService::Get().SetSessionState(kSessionEnded);

        Restart(server);
        QuarnConnectService::Get().SetSessionState(kSessionStarted);
        ASSERT_TRUE(WaitForState(kClientRunning));
        EXPECT_EQ(ConfigErrorLog::Count(), 1);
        QuarnConnectService::Get().SetSessionState(kSessionEnded);
        Restart(server);
    }
}

// An answer that does not parse is cached by the download like any other; it is reported once
// when read back and removed, and the next run, with the server gone, finds nothing to report.
TEST_F(ConnectEndToEndTest, ADownloadedAnswerThatDoesNotParseIsReportedOnceAndRemoved)
{
    std::atomic<bool> serverGone{false};
    TestHttpServer server([&](const TestHttpRequest& r) {
        TestHttpResponse response;
        if (serverGone.load())
        {
            response.status = 503;
            response.reason = "Service Unavailable";
        }
        else if (r.target == "/config")
            response.body = DeepConfigAnswer(kJSONMaxNestingDepth);
        return response;
    });
    UseServer(server);
    ConfigErrorLog log;
    ConfigErrorLog::Reset();
    QuarnConnectService::Get().SetSessionState(kSessionStarted);
    ASSERT_TRUE(WaitForState(kClientRunning));
    ASSERT_TRUE(cloudtest::WaitUntil([&] { return !cloudtest::Exists(CachedConfigPath()); }, 20.0, [&] { Frame(); }));
    EXPECT_EQ(ConfigErrorLog::Count(), 1);
    QuarnConnectService::Get().SetSessionState(kSessionEnded);

    serverGone.store(true);
    Restart(server);
    QuarnConnectService::Get().SetSessionState(kSessionStarted);
    ASSERT_TRUE(WaitForState(kClientRunning));
    EXPECT_EQ(ConfigErrorLog::Count(), 1);
}
} // namespace connectendtoendtests
