// The analytics service and performance reporting in a player session against the loopback
// HTTP server (configuration and events endpoints): scene activations are raised as the scene
// loader raises them and the posted batches are read back.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>
#include "engine/connect/PerformanceReporting.h"
#include "engine/connect/QuarnAnalytics.h"
#include "engine/connect/QuarnConnectClient.h"
#include "engine/connect/QuarnConnectService.h"
#include "engine/connect/QuarnConnectSettings.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/object/AwakeFromLoadQueue.h"
#include "engine/object/GameManager.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/web/CloudWebServicesManager.h"
#include "platform/pal/testing/FakeDeviceFacts.h"
#include "tests/engine/connect/ConnectTestSupport.h"
#include "tests/engine/web/CloudTestSupport.h"
#include "tests/support/TestHttpServer.h"

namespace analyticsendtoendtests
{
using namespace QuarnEngine::Connect;
using testsupport::TestHttpRequest;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

std::atomic<double> g_PerfClock{0.0};
double PerfClock()
{
    return g_PerfClock.load();
}

class AnalyticsEndToEndTest : public ::testing::Test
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
        CreateRuntimeSceneManager();
        g_PerfClock.store(0.0);
        PerformanceReportingManager::SetClock(&PerfClock);
        for (int i = 0; i < 5; ++i)
            build.scenes.push_back(core::string(("Assets/Scene" + std::to_string(i) + ".scene").c_str()));
        SetManagerPtr(kBuildSettingsSlot, &build);
        manager = static_cast<CloudWebServicesManager*>(CloudWebServicesManager::Produce(kMemManager, 0));
        SetManagerPtr(kCloudWebServicesManagerSlot, manager);
        settings = static_cast<QuarnConnectSettings*>(QuarnConnectSettings::Produce(kMemManager, 0));
        SetManagerPtr(kQuarnConnectSettingsSlot, settings);
        client = &QuarnConnectClient::Get();
        QuarnConnectService::Get();
    }
    void TearDown() override
    {
        DestroyManagers();
        QUARN_DELETE(manager, kMemManager);
        SetManagerPtr(kCloudWebServicesManagerSlot, nullptr);
        GetBackgroundWorker()->ExecuteMainThreadCallbacks();
        QuarnConnectClient::Destroy();
        QuarnConnectService::Destroy();
        SetManagerPtr(kQuarnConnectSettingsSlot, nullptr);
        QUARN_DELETE(settings, kMemManager);
        SetManagerPtr(kBuildSettingsSlot, nullptr);
        for (Scene* scene : created)
            if (RuntimeSceneManager* scenes = GetRuntimeSceneManagerPtr())
                scenes->RemoveScene(scene);
        PerformanceReportingManager::SetClock(nullptr);
        connecttest::SetMonotonicNs(123456789);
        pal::SetFolders(nullptr);
        pal::SetDeviceFacts(nullptr);
        connecttest::RemoveFakes();
    }
    void CreateManagers(bool withPerformance)
    {
        analytics = static_cast<QuarnAnalyticsManager*>(QuarnAnalyticsManager::Produce(kMemManager, 0));
        SetManagerPtr(kQuarnAnalyticsManagerSlot, analytics);
        if (withPerformance)
        {
            performance =
                static_cast<PerformanceReportingManager*>(PerformanceReportingManager::Produce(kMemManager, 0));
            SetManagerPtr(kPerformanceReportingManagerSlot, performance);
        }
    }
    void DestroyManagers()
    {
        if (analytics != nullptr)
        {
            SetManagerPtr(kQuarnAnalyticsManagerSlot, nullptr);
            QUARN_DELETE(analytics, kMemManager);
        }
        if (performance != nullptr)
        {
            SetManagerPtr(kPerformanceReportingManagerSlot, nullptr);
            QUARN_DELETE(performance, kMemManager);
        }
    }
    void UseServer(TestHttpServer& server)
    {
        settings->m_TestMode = true;
        settings->m_TestConfigUrl = server.Url("/config").c_str();
        settings->m_TestEventUrl = server.Url("/v1/events").c_str();
    }
    Scene* MakeScene(const char* name, int32_t buildIndex)
    {
        Scene* scene = GetRuntimeSceneManager().CreateScene(name);
        scene->SetBuildIndex(buildIndex);
        created.push_back(scene);
        return scene;
    }
    // What the scene loader raises when it activates a loaded scene (mode 2: the first scene).
    static void Activate(Scene* scene, int32_t mode)
    {
        AwakeFromLoadQueue queue(kMemTempAlloc);
        SceneLoadEvents& events = GetSceneLoadEvents();
        events.sceneObjectsLoaded.Invoke<int32_t, AwakeFromLoadQueue&, int32_t>(scene->GetHandle(), queue, mode);
        events.sceneObjectsAwoken.Invoke<int32_t, AwakeFromLoadQueue&, int32_t>(scene->GetHandle(), queue, mode);
    }
    static void RaiseTimings(int32_t buildIndex, float totalMs, const char* name)
    {
        SceneLoadTimes times = {buildIndex, 200.0f, 30.0f, 20.0f, totalMs};
        GetSceneLoadEvents().loadTimeListeners.Invoke<const SceneLoadTimes&, const char*>(times, name);
    }
    void Frame()
    {
        cloudtest::AdvanceStartupSeconds(1.0);
        manager->UpdateInstances();
    }
    bool WaitForState(int32_t state)
    {
        return cloudtest::WaitUntil([&] { return client->GetState() == state; }, 20.0, [&] { Frame(); });
    }
    // Every posted event message (the "msg" objects with their "type"), in posting order.
    static std::vector<std::string> PostedEvents(const TestHttpServer& server)
    {
        std::vector<std::string> out;
        for (const TestHttpRequest& r : server.Requests())
        {
            if (r.target != "/v1/events")
                continue;
            const std::string key = "{\"type\":\"";
            for (size_t at = r.body.find(key); at != std::string::npos;)
            {
                size_t next = r.body.find(key, at + 1);
                out.push_back(r.body.substr(at, next == std::string::npos ? std::string::npos : next - at));
                at = next;
            }
        }
        return out;
    }
    static std::vector<std::string> OfType(const TestHttpServer& server, const std::string& type)
    {
        std::vector<std::string> out;
        for (const std::string& e : PostedEvents(server))
            if (e.rfind("{\"type\":\"" + type + "\"", 0) == 0)
                out.push_back(e);
        return out;
    }
    bool WaitForPosted(const TestHttpServer& server, const std::string& type, size_t count)
    {
        return cloudtest::WaitUntil([&] { return OfType(server, type).size() >= count; }, 20.0, [&] { Frame(); });
    }
    // Ends the session's stay in the background after more than 30 minutes: a new session, a
    // new configuration download.
    void RenewSession()
    {
        QuarnConnectService& service = QuarnConnectService::Get();
        service.SetSessionState(kSessionPaused);
        connecttest::AdvanceWallMs(kSessionRenewalMilliseconds + 1);
        connecttest::SetMonotonicNs(777777777);
        service.SetSessionState(kSessionResumed);
    }

    pal::FakeDeviceFacts facts;
    cloudtest::TempFolder documents;
    cloudtest::TempFolder caches;
    connecttest::TestFolders folders;
    BuildSettings build{kMemDefault};
    CloudWebServicesManager* manager = nullptr;
    QuarnConnectSettings* settings = nullptr;
    QuarnConnectClient* client = nullptr;
    QuarnAnalyticsManager* analytics = nullptr;
    PerformanceReportingManager* performance = nullptr;
    std::vector<Scene*> created;
};

TestHttpResponse PlainConfig(const TestHttpRequest& r)
{
    TestHttpResponse response;
    if (r.target == "/config")
        response.body = "{\"connect\":{\"protocol_version\":1,\"session\":{\"grouping\":{\"max_timeout_in_sec\":1}}}}";
    return response;
}

TEST_F(AnalyticsEndToEndTest, FirstSceneOfAFiveSceneBuildPostsItsSceneLoad)
{
    TestHttpServer server(&PlainConfig);
    UseServer(server);
    CreateManagers(false);
    EXPECT_EQ(analytics->GetAnalytics(), nullptr);
    // A scene made at run time (build index -1) and one without a name send nothing.
    Scene* runtime = MakeScene("Generated", -1);
    Scene* unnamed = MakeScene("", 2);
    Activate(MakeScene("Menu", 0), 2);
    ASSERT_NE(analytics->GetAnalytics(), nullptr);
    EXPECT_TRUE(analytics->GetAnalytics()->IsStarted());
    Activate(runtime, 1);
    Activate(unnamed, 1);
    Activate(MakeScene("Level3", 3), 0);
    ASSERT_TRUE(WaitForState(kClientRunning));
    ASSERT_TRUE(WaitForPosted(server, "analytics.custom.v1", 2));

    std::vector<std::string> loads = OfType(server, "analytics.custom.v1");
    ASSERT_EQ(loads.size(), 2u);
    std::string menu, level;
    for (const std::string& e : loads)
        (e.find("\"level_name\":\"Menu\"") != std::string::npos ? menu : level) = e;
    EXPECT_NE(menu.find("\"name\":\"quarn.sceneLoad\",\"custom_params\":"
                        "{\"level_name\":\"Menu\",\"level_num\":0,\"total_levels\":5}"),
              std::string::npos)
        << menu;
    EXPECT_NE(level.find("{\"level_name\":\"Level3\",\"level_num\":3,\"total_levels\":5}"), std::string::npos)
        << level;
    // The appRunning timer of the client was switched on by the service.
    EXPECT_EQ(client->GetConfigListeners()->ReaderCount("analytics"), 1u);

    // The service stays started through a session end; the manager's end removes its reader.
    QuarnConnectService::Get().SetSessionState(kSessionEnded);
    EXPECT_TRUE(analytics->GetAnalytics()->IsStarted());
    SetManagerPtr(kQuarnAnalyticsManagerSlot, nullptr);
    QUARN_DELETE(analytics, kMemManager);
    analytics = nullptr;
    EXPECT_EQ(client->GetConfigListeners()->ReaderCount("analytics"), 0u);
}

TEST_F(AnalyticsEndToEndTest, RemoteConfigurationSilencesSceneEventsUntilEnabledAgain)
{
    std::atomic<int> configs{0};
    TestHttpServer server([&](const TestHttpRequest& r) {
        TestHttpResponse response;
        if (r.target != "/config")
            return response;
        const bool enabled = configs.fetch_add(1) != 0;
        response.body = std::string("{\"connect\":{\"session\":{\"grouping\":{\"max_timeout_in_sec\":1}}},") +
                        "\"analytics\":{\"enabled\":" + (enabled ? "true" : "false") + "}}";
        return response;
    });
    UseServer(server);
    CreateManagers(false);
    Activate(MakeScene("Menu", 0), 2);
    ASSERT_TRUE(WaitForState(kClientRunning));
    ASSERT_FALSE(analytics->GetAnalytics()->IsEnabled());
    Activate(MakeScene("Silent", 1), 0);

    RenewSession();
    ASSERT_TRUE(WaitForState(kClientRunning));
    EXPECT_EQ(configs.load(), 2);
    EXPECT_TRUE(analytics->GetAnalytics()->IsEnabled());
    Activate(MakeScene("Heard", 2), 0);
    // The first scene loaded before any configuration arrived (enabled by default); the
    // events of the second session's start come after the silenced scene in every queue.
    ASSERT_TRUE(WaitForPosted(server, "analytics.custom.v1", 2));
    ASSERT_TRUE(WaitForPosted(server, "analytics.appStart.v1", 2));
    std::vector<std::string> loads = OfType(server, "analytics.custom.v1");
    ASSERT_EQ(loads.size(), 2u);
    std::string all = loads[0] + loads[1];
    EXPECT_NE(all.find("\"level_name\":\"Menu\",\"level_num\":0"), std::string::npos) << all;
    EXPECT_NE(all.find("\"level_name\":\"Heard\",\"level_num\":2"), std::string::npos) << all;
    EXPECT_EQ(all.find("Silent"), std::string::npos) << all;
}

TEST_F(AnalyticsEndToEndTest, PerformanceReportsStartUpOnceAndEverySceneLoad)
{
    TestHttpServer server(&PlainConfig);
    UseServer(server);
    settings->m_PerformanceReportingSettings.m_Enabled = true;
    CreateManagers(true);
    // Milestones from the engine's notifications, from construction on.
    g_PerfClock.store(0.8);
    EngineCallbacks::Get()[kPlayerGraphicsInitializedCallbacks].Invoke();
    g_PerfClock.store(1.5);
    EngineCallbacks::Get()[kWillLoadFirstSceneCallbacks].Invoke();
    EXPECT_DOUBLE_EQ(performance->GetGraphicsInitializedTime(), 0.8);
    EXPECT_DOUBLE_EQ(performance->GetFirstSceneTime(), 1.5);
    EXPECT_FALSE(performance->IsStarted());

    g_PerfClock.store(3.5);
    Activate(MakeScene("Menu", 0), 2);
    EXPECT_TRUE(performance->IsStarted());
    EXPECT_TRUE(performance->StartupEventSent());
    RaiseTimings(0, 1250.0f, "Menu");
    RaiseTimings(-1, 900.0f, "Generated");
    ASSERT_TRUE(WaitForState(kClientRunning));
    ASSERT_TRUE(WaitForPosted(server, "perf.startupTime.v1", 1));
    ASSERT_TRUE(WaitForPosted(server, "perf.sceneLoadingTime.v1", 1));

    std::vector<std::string> startup = OfType(server, "perf.startupTime.v1");
    ASSERT_EQ(startup.size(), 1u);
    EXPECT_NE(startup[0].find("\"gfx_done\":800000,\"first_scene\":1500000,\"scene_init\":3500000,"
                              "\"scene_done\":3500000}"),
              std::string::npos)
        << startup[0];
    EXPECT_EQ(startup[0].find("assemblies_done"), std::string::npos);
    EXPECT_EQ(startup[0].find("domain_done"), std::string::npos);
    std::vector<std::string> loads = OfType(server, "perf.sceneLoadingTime.v1");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_NE(loads[0].find("\"scene_name\":\"Menu\",\"scene_index\":0,\"background_time\":200000,"
                            "\"integrate_time\":30000,\"ts_integrate_time\":20000,\"total_time\":1250000}"),
              std::string::npos)
        << loads[0];

    // A session end stops reporting; the next session reports scenes but no second start-up.
    // Until the new session's configuration is applied the client keeps what it is handed in
    // its pending list, which is read here.
    QuarnConnectService& service = QuarnConnectService::Get();
    service.SetSessionState(kSessionEnded);
    EXPECT_FALSE(performance->IsStarted());
    RaiseTimings(1, 400.0f, "Ignored");
    service.SetSessionState(kSessionStarted);
    ASSERT_NE(client->GetState(), kClientRunning);
    EXPECT_TRUE(performance->IsStarted());
    const size_t pendingBefore = client->GetPendingCount();
    Activate(MakeScene("Second", 2), 0);
    RaiseTimings(2, 500.0f, "Second");
    std::string handed;
    dynamic_array<core::string> pending = client->GetPendingTexts();
    for (size_t i = pendingBefore; i < pending.size(); ++i)
        handed += std::string(pending[i].c_str()) + "\n";
    EXPECT_NE(handed.find("\"type\":\"perf.sceneLoadingTime.v1\",\"msg\":{\"ts\":"), std::string::npos) << handed;
    EXPECT_NE(handed.find("\"scene_name\":\"Second\",\"scene_index\":2"), std::string::npos) << handed;
    EXPECT_EQ(handed.find("perf.startupTime"), std::string::npos) << handed;
    for (const core::string& text : pending)
        EXPECT_EQ(std::string(text.c_str()).find("Ignored"), std::string::npos);
    EXPECT_EQ(OfType(server, "perf.startupTime.v1").size(), 1u);
}

TEST_F(AnalyticsEndToEndTest, DisabledSettingsSendNoPerfEventButMilestonesAreRecorded)
{
    TestHttpServer server(&PlainConfig);
    UseServer(server);
    CreateManagers(true);
    g_PerfClock.store(0.25);
    EngineCallbacks::Get()[kPlayerGraphicsInitializedCallbacks].Invoke();
    EXPECT_DOUBLE_EQ(performance->GetGraphicsInitializedTime(), 0.25);
    Activate(MakeScene("Menu", 0), 2);
    RaiseTimings(0, 1000.0f, "Menu");
    EXPECT_FALSE(performance->IsStarted());
    EXPECT_FALSE(performance->StartupEventSent());
    EXPECT_DOUBLE_EQ(performance->GetSceneLoadedTime(), 0.25);
    ASSERT_TRUE(WaitForState(kClientRunning));
    // The scene's analytics event comes after any perf event the session could have queued.
    ASSERT_TRUE(WaitForPosted(server, "analytics.custom.v1", 1));
    for (const std::string& e : PostedEvents(server))
        EXPECT_EQ(e.find("\"type\":\"perf."), std::string::npos) << e;
}

TEST_F(AnalyticsEndToEndTest, PerformanceSectionSwitchesReportingOff)
{
    TestHttpServer server([](const TestHttpRequest& r) {
        TestHttpResponse response;
        if (r.target == "/config")
            response.body = "{\"connect\":{\"session\":{\"grouping\":{\"max_timeout_in_sec\":1}}},"
                            "\"performance\":{\"enabled\":false}}";
        return response;
    });
    UseServer(server);
    settings->m_QuarnAnalyticsSettings.m_Enabled = true;
    CreateManagers(true);
    Activate(MakeScene("Menu", 0), 2);
    EXPECT_TRUE(performance->IsStarted());
    ASSERT_TRUE(WaitForState(kClientRunning));
    EXPECT_FALSE(performance->IsEnabled());
    RaiseTimings(1, 700.0f, "Level1");
    Activate(MakeScene("Level1", 1), 0);
    ASSERT_TRUE(WaitForPosted(server, "analytics.custom.v1", 2));
    // The start-up event went out before the configuration arrived; no scene timing after it.
    EXPECT_TRUE(OfType(server, "perf.sceneLoadingTime.v1").empty());
}
} // namespace analyticsendtoendtests
