#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include "engine/connect/QuarnConnectClient.h"
#include "engine/connect/QuarnConnectService.h"
#include "engine/connect/QuarnConnectSettings.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/core/utility/GUID.h"
#include "engine/json/JSONReadTransfer.h"
#include "engine/object/GameManager.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/connect/ConnectTestSupport.h"
#include "tests/engine/web/CloudTestSupport.h"

namespace connectclienttests
{
using namespace QuarnEngine::Connect;

std::vector<std::string> g_Warnings;
void CaptureLog(const LogEntry& entry, LogType, bool)
{
    g_Warnings.push_back(entry.message.c_str());
}

class ConnectClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        connecttest::InstallFakes();
        cloudtest::EnsureEnvironment();
        folders.documents = documents.Path();
        folders.caches = caches.Path();
        pal::SetFolders(&folders);
        QuarnConnectClient::Destroy();
        QuarnConnectService::Destroy();
        settings = static_cast<QuarnConnectSettings*>(QuarnConnectSettings::Produce(kMemManager, 0));
        SetManagerPtr(kQuarnConnectSettingsSlot, settings);
        client = &QuarnConnectClient::Get();
    }
    void TearDown() override
    {
        QuarnConnectClient::Destroy();
        QuarnConnectService::Destroy();
        SetManagerPtr(kQuarnConnectSettingsSlot, nullptr);
        QUARN_DELETE(settings, kMemManager);
        if (player != nullptr)
        {
            SetManagerPtr(kPlayerSettingsSlot, nullptr);
            QUARN_DELETE(player, kMemManager);
        }
        SetupCommandLine(0, nullptr);
        pal::SetFolders(nullptr);
        connecttest::RemoveFakes();
    }
    void UsePlayerSettings(const char* cloudProjectId, const GUID& guid)
    {
        player = QUARN_NEW(PlayerSettings, kMemManager)(kMemManager);
        player->cloudProjectId = cloudProjectId;
        player->productGUID = guid;
        SetManagerPtr(kPlayerSettingsSlot, player);
    }
    cloudtest::TempFolder documents;
    cloudtest::TempFolder caches;
    connecttest::TestFolders folders;
    QuarnConnectSettings* settings = nullptr;
    PlayerSettings* player = nullptr;
    QuarnConnectClient* client = nullptr;
};

TEST(ConnectClientStates, CanEnterStateTable)
{
    struct Case
    {
        int32_t current, requested;
        bool enabled, applied, newSession;
        int32_t result;
    } cases[] = {
        {0, 0, true, false, false, -1}, {0, 1, true, false, false, 1}, {0, 3, true, false, false, -1},
        {5, 1, true, false, false, 1},  {5, 5, true, false, false, -1}, {5, 2, true, false, false, -1},
        {1, 4, true, false, false, -1}, {1, 3, true, false, false, 2},  {1, 5, true, false, false, 5},
        {1, 2, true, false, false, 2},  {1, 1, true, false, false, -1}, {2, 3, false, false, false, 4},
        {2, 3, true, false, false, 3},  {2, 5, false, false, false, 5}, {2, 4, true, false, false, 4},
        {3, 4, true, true, false, 4},   {3, 5, true, true, false, 5},   {3, 3, true, true, false, -1},
        {4, 3, true, true, false, 3},   {4, 3, true, true, true, 2},    {4, 3, true, false, false, 2},
        {4, 5, true, true, false, 5},   {4, 4, true, true, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanEnterState(c.current, c.requested, c.enabled, c.applied, c.newSession), c.result)
            << c.current << " -> " << c.requested << " enabled " << c.enabled << " applied " << c.applied << " new "
            << c.newSession;
}

TEST_F(ConnectClientTest, SessionStartNeedsSettingsAndAnInteractiveRunOutsideTestMode)
{
    struct Case
    {
        const char* argument;
        bool testMode;
        bool started;
    } cases[] = {
        {nullptr, false, true},      {"-batchmode", false, false}, {"-runTests", false, false},
        {"-runEditorTests", false, false}, {"-automated", false, false}, {"-batchmode", true, true},
        {"-automated", true, true},
    };
    for (const Case& c : cases)
    {
        QuarnConnectClient::Destroy();
        client = &QuarnConnectClient::Get();
        client->SetConnectSettingsExist(true);
        const char* argv[] = {"client", c.argument};
        SetupCommandLine(c.argument != nullptr ? 2 : 1, argv);
        settings->m_TestMode = c.testMode;
        client->OnSessionStateChanged(kSessionStarted, 42, 0);
        // Without a cloud service handler the client waits in state 2 for its configuration.
        EXPECT_EQ(client->GetState(), c.started ? kClientConfiguring : kClientNone) << (c.argument ? c.argument : "");
    }
    // No settings object: nothing starts.
    QuarnConnectClient::Destroy();
    client = &QuarnConnectClient::Get();
    SetupCommandLine(0, nullptr);
    EXPECT_FALSE(client->ConnectSettingsExist());
    client->OnSessionStateChanged(kSessionStarted, 42, 0);
    EXPECT_EQ(client->GetState(), kClientNone);
    EXPECT_FALSE(client->InitializeFromSettings());
}

TEST_F(ConnectClientTest, SettingsGiveIdentityUrlsAndInitFlags)
{
    UsePlayerSettings("", GUID(0x12345678u, 0, 0, 0xFu));
    struct Case
    {
        bool testMode;
        int32_t initMode;
        const char* configUrl;
        const char* eventUrl;
        int32_t flags;
    } cases[] = {
        {false, 2, "http://c", "http://e", 0},
        {true, 0, "", "", 0},
        {true, 1, "http://c", "", 1},
        {true, 2, "", "http://e", 2},
        {true, 3, "http://c", "http://e", 0},
        {true, -1, "", "", 0},
    };
    for (const Case& c : cases)
    {
        QuarnConnectClient::Destroy();
        client = &QuarnConnectClient::Get();
        client->SetConnectSettingsExist(true);
        settings->m_TestMode = c.testMode;
        settings->m_TestInitMode = c.initMode;
        settings->m_TestConfigUrl = c.configUrl;
        settings->m_TestEventUrl = c.eventUrl;
        ASSERT_TRUE(client->InitializeFromSettings());
        EXPECT_EQ(client->GetInitFlags(), c.flags);
        EXPECT_EQ(std::string(client->GetApplicationId().c_str()), "local.876543210000000000000000f0000000");
        std::string config = c.testMode ? c.configUrl : "";
        std::string events = c.testMode ? c.eventUrl : "";
        EXPECT_EQ(std::string(client->GetConfigUrlOverride().c_str()), config);
        EXPECT_EQ(std::string(client->GetEventsUrlOverride().c_str()), events);
        EXPECT_EQ(std::string(client->GetNewEventsUrlOverride().c_str()), events);
        EXPECT_EQ(client->GetState(), kClientInitialized);
        CommonHeader& header = client->GetCommonHeader();
        EXPECT_EQ(std::string(header.platform.c_str()), "iPhonePlayer");
        EXPECT_EQ(header.platformid, 8u);
        EXPECT_EQ(header.sdk_ver.c_str()[0], 'u');
        EXPECT_EQ(header.userid.size(), 32u);
    }
    player->cloudProjectId = "proj";
    QuarnConnectClient::Destroy();
    client = &QuarnConnectClient::Get();
    client->SetConnectSettingsExist(true);
    ASSERT_TRUE(client->InitializeFromSettings());
    EXPECT_EQ(std::string(client->GetApplicationId().c_str()), "proj");
}

TEST_F(ConnectClientTest, CloudUserIdLookup)
{
    // A fresh id: 32 hexadecimal digits, stored and saved.
    std::string made = client->GetCloudUserId().c_str();
    EXPECT_EQ(made.size(), 32u);
    EXPECT_EQ(made.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(connecttest::Prefs()[kPrefsCloudUserId], made);
    EXPECT_EQ(connecttest::PrefsSaves(), 1);
    // The cache answers next.
    connecttest::Prefs()[kPrefsCloudUserId] = "other";
    EXPECT_EQ(std::string(client->GetCloudUserId().c_str()), made);
    settings->m_CloudUserId.clear();
    EXPECT_EQ(std::string(client->GetCloudUserId().c_str()), "other");
    // 32 zeros count as absent: the legacy file answers, and is stored.
    settings->m_CloudUserId.clear();
    connecttest::Prefs()[kPrefsCloudUserId] = "00000000000000000000000000000000";
    std::string legacyFolder = caches / "Quarn/Analytics";
    std::filesystem::create_directories(legacyFolder);
    cloudtest::WriteText(legacyFolder + "/values", "{\"a\":1,\"userid\":\"legacy-id\"}");
    EXPECT_EQ(std::string(client->GetCloudUserId().c_str()), "legacy-id");
    EXPECT_EQ(connecttest::Prefs()[kPrefsCloudUserId], "legacy-id");
}

TEST_F(ConnectClientTest, PendingRecordsAreBounded)
{
    g_Warnings.clear();
    EngineCallbacks::Get()[kLogEntryCallbacks].Register(&CaptureLog);
    AppStartEvent event;
    for (size_t i = 0; i < BaseQuarnConnectClient::kMaxPendingRecords; ++i)
        ASSERT_TRUE(client->SendEvent(event, 0));
    EXPECT_FALSE(client->SendEvent(event, 0));
    EXPECT_FALSE(client->SendEvent(event, 1));
    EngineCallbacks::Get()[kLogEntryCallbacks].Unregister(&CaptureLog);
    EXPECT_EQ(client->GetPendingCount(), BaseQuarnConnectClient::kMaxPendingRecords);
    size_t warnings = 0;
    for (const std::string& w : g_Warnings)
        warnings += w.find("too many events") != std::string::npos;
    EXPECT_EQ(warnings, 1u);
    // Records carry the prefixed, versioned type with the members under "msg".
    std::string first = client->GetPendingTexts()[0].c_str();
    EXPECT_EQ(first.rfind("{\"type\":\"analytics.appStart.v1\",\"msg\":{\"ts\":1700000000000}}", 0), 0u) << first;
    // With no enabled service nothing is sent.
    client->EnableService(false);
    EXPECT_FALSE(client->SendEvent(event, 1));
    client->EnableService(false);
    EXPECT_EQ(client->GetEnabledServices(), 0);
    client->EnableService(true);
    EXPECT_EQ(client->GetEnabledServices(), 1);
}

TEST_F(ConnectClientTest, RemoteSettingsFromThePrefsSection)
{
    RemoteSettingsStore& store = client->GetRemoteSettings();
    int notified = 0;
    struct Counter
    {
        static void Count(void* user) { ++*static_cast<int*>(user); }
    };
    RemoteSettingsUpdatedCallbacks().RegisterWithUserData(&Counter::Count, &notified);
    struct Case
    {
        const char* text;
        size_t count;
        bool notifies;
    } cases[] = {
        {"{\"prefs\":{\"i\":5,\"d\":2.5,\"b\":true,\"s\":\"t\",\"n\":null,\"o\":{},\"a\":[1],\"big\":4294967296,"
         "\"f\":false,\"i\":9}}",
         5, true},
        {"{\"prefs\":[1,2]}", 5, false},
        {"{\"other\":{}}", 5, false},
        {"{\"prefs\":", 5, false},
        {"{\"prefs\":{}}", 0, true},
    };
    for (const Case& c : cases)
    {
        int before = notified;
        JSONReadTransfer reader(c.text, 0, kMemTempAlloc, false);
        client->GetConfigListeners()->Dispatch(reader);
        GetBackgroundWorker()->ExecuteMainThreadCallbacks();
        EXPECT_EQ(store.GetCount(), c.count) << c.text;
        EXPECT_EQ(notified - before, c.notifies ? 1 : 0) << c.text;
        if (c.count == 5)
        {
            RemoteSettingsStore::Value v;
            ASSERT_TRUE(store.Get("i", v));
            EXPECT_EQ(v.type, RemoteSettingsStore::kInt);
            EXPECT_EQ(v.intValue, 5) << "an existing name keeps its first value";
            ASSERT_TRUE(store.Get("d", v));
            EXPECT_EQ(v.type, RemoteSettingsStore::kDouble);
            EXPECT_EQ(v.doubleValue, 2.5);
            ASSERT_TRUE(store.Get("b", v));
            EXPECT_EQ(v.type, RemoteSettingsStore::kBool);
            EXPECT_TRUE(v.boolValue);
            EXPECT_FALSE(store.GetBool("f", true));
            EXPECT_EQ(std::string(store.GetString("s", "").c_str()), "t");
            EXPECT_FALSE(store.HasKey("n"));
            EXPECT_FALSE(store.HasKey("big"));
            EXPECT_EQ(store.GetInt("d", 0), 2);
            EXPECT_EQ(store.GetFloat("i", 0.0f), 5.0f);
        }
    }
    // Another key given to the reader is ignored.
    JSONReadTransfer reader("{\"prefs\":{\"x\":1}}", 0, kMemTempAlloc, false);
    RemoteSettingsStore::OnPrefs(&store, "connect", reader);
    EXPECT_EQ(store.GetCount(), 0u);
    RemoteSettingsUpdatedCallbacks().UnregisterRaw(reinterpret_cast<void*>(&Counter::Count), &notified);
}
} // namespace connectclienttests

namespace connectclienttests
{
TEST_F(ConnectClientTest, ScriptsReadTheRemoteSettingsThroughTheInternalCalls)
{
    RegisterRemoteSettingsBindings();
    static managed::InternalCall<int32_t (*)(managed::String*, int32_t)> getInt("QuarnEngine.RemoteSettings::GetInt");
    static managed::InternalCall<managed::String* (*)(managed::String*, managed::String*)> getString(
        "QuarnEngine.RemoteSettings::GetString");
    static managed::InternalCall<bool (*)(managed::String*)> hasKey("QuarnEngine.RemoteSettings::HasKey");
    static managed::InternalCall<int32_t (*)()> getCount("QuarnEngine.RemoteSettings::GetCount");
    JSONReadTransfer reader("{\"prefs\":{\"level\":4,\"name\":\"blue\"}}", 0, kMemTempAlloc, false);
    client->GetConfigListeners()->Dispatch(reader);
    managed::String* level = static_cast<managed::String*>(ScriptingStringNew("level"));
    managed::String* name = static_cast<managed::String*>(ScriptingStringNew("name"));
    managed::String* fallback = static_cast<managed::String*>(ScriptingStringNew("none"));
    EXPECT_EQ(getCount(), 2);
    EXPECT_EQ(getInt(level, 0), 4);
    EXPECT_EQ(getInt(name, 9), 9);
    EXPECT_TRUE(hasKey(name));
    EXPECT_EQ(std::string(ScriptingStringToUTF8(getString(name, fallback)).c_str()), "blue");
    EXPECT_EQ(getString(level, fallback), fallback);
    // Without a client every read answers its default.
    QuarnConnectClient::Destroy();
    EXPECT_EQ(getInt(level, 7), 7);
    EXPECT_EQ(getCount(), 0);
    client = &QuarnConnectClient::Get();
}
} // namespace connectclienttests
