#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>
#include "engine/connect/QuarnConnectService.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/object/AwakeFromLoadQueue.h"
#include "engine/player/services/PlayerPause.h"
#include "engine/scripting/bindings/PlayerPrefsBindings.h"
#include "tests/engine/connect/ConnectTestSupport.h"

namespace connectservicetests
{
using namespace QuarnEngine::Connect;

struct Raised
{
    int32_t state;
    uint64_t id;
    uint64_t elapsed;
};
std::vector<Raised> g_Raised;

void Record(int32_t state, uint64_t id, uint64_t elapsed)
{
    g_Raised.push_back({state, id, elapsed});
}

class ConnectServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        connecttest::InstallFakes(1000000);
        g_Raised.clear();
        SessionStateChanged().Register(&Record);
        // Engine start-up creates it; each test starts from a fresh one.
        QuarnConnectService::Destroy();
        service = &QuarnConnectService::Get();
    }
    void TearDown() override
    {
        QuarnConnectService::Destroy();
        SessionStateChanged().Unregister(&Record);
        connecttest::RemoveFakes();
    }
    std::string Pref(const char* key) { return connecttest::Prefs()[key]; }
    // The notifications the engine raises.
    static void Pause(bool paused) { EngineCallbacks::Get()[kPlayerPauseCallbacks].Invoke<bool>(paused); }
    static void Quit() { EngineCallbacks::Get()[kWillQuitCallbacks].Invoke<>(); }
    static void SceneLoaded(int32_t mode)
    {
        AwakeFromLoadQueue queue;
        GetSceneLoadEvents().sceneObjectsLoaded.Invoke<int32_t, AwakeFromLoadQueue&, int32_t>(1, queue, mode);
    }
    QuarnConnectService* service = nullptr;
};

TEST_F(ConnectServiceTest, OnlyTheFirstSceneModesStartASession)
{
    Pause(true);
    Pause(false);
    Quit();
    EXPECT_TRUE(g_Raised.empty());
    for (int32_t mode : {0, 1, 3})
        SceneLoaded(mode);
    EXPECT_TRUE(g_Raised.empty());
    SceneLoaded(2);
    ASSERT_EQ(g_Raised.size(), 1u);
    EXPECT_EQ(g_Raised[0].state, kSessionStarted);
    EXPECT_NE(g_Raised[0].id, 0u);
    EXPECT_EQ(Pref(kPrefsSessionId), std::to_string(g_Raised[0].id));
    EXPECT_EQ(Pref(kPrefsSessionElapsedTime), "0");
    Quit();
    SceneLoaded(4);
    ASSERT_EQ(g_Raised.size(), 3u);
    EXPECT_EQ(g_Raised[1].state, kSessionEnded);
    EXPECT_EQ(g_Raised[2].state, kSessionStarted);
}

TEST_F(ConnectServiceTest, PauseResumeAndQuitFollowTheClock)
{
    SceneLoaded(2);
    const uint64_t id = service->GetSessionId();
    connecttest::AdvanceWallMs(5000);
    EXPECT_EQ(service->GetElapsedTime(), 5000u);
    Pause(true);
    EXPECT_EQ(g_Raised.back().state, kSessionPaused);
    EXPECT_EQ(g_Raised.back().elapsed, 5000u);
    EXPECT_EQ(Pref(kPrefsSessionBackgroundTime), "1005000");
    connecttest::AdvanceWallMs(kSessionRenewalMilliseconds);
    EXPECT_EQ(service->GetElapsedTime(), 5000u);
    Pause(false);
    EXPECT_EQ(g_Raised.back().state, kSessionResumed);
    EXPECT_EQ(g_Raised.back().id, id) << "exactly 30 minutes away keeps the session";
    connecttest::AdvanceWallMs(1000);
    Pause(true);
    EXPECT_EQ(g_Raised.back().elapsed, 6000u);
    connecttest::AdvanceWallMs(kSessionRenewalMilliseconds + 1);
    connecttest::SetMonotonicNs(987654321);
    Pause(false);
    EXPECT_NE(g_Raised.back().id, id) << "one millisecond more renews it";
    EXPECT_EQ(g_Raised.back().elapsed, 0u);
    EXPECT_EQ(Pref(kPrefsSessionId), std::to_string(g_Raised.back().id));
    connecttest::AdvanceWallMs(2000);
    Pause(true);
    connecttest::AdvanceWallMs(7000);
    Quit();
    // Pause then quit: only the running stretch counts; the background stamp is the quit time.
    EXPECT_EQ(g_Raised.back().state, kSessionEnded);
    EXPECT_EQ(g_Raised.back().elapsed, 2000u);
    EXPECT_EQ(Pref(kPrefsSessionElapsedTime), "2000");
    EXPECT_EQ(Pref(kPrefsSessionBackgroundTime), std::to_string(1000000 + 5000 + kSessionRenewalMilliseconds + 1000 +
                                                                kSessionRenewalMilliseconds + 1 + 2000 + 7000));
    // Repeating a state raises nothing.
    size_t count = g_Raised.size();
    Quit();
    EXPECT_EQ(g_Raised.size(), count);
}

TEST_F(ConnectServiceTest, StartReadsTheStoredSession)
{
    struct Case
    {
        const char* id;
        const char* elapsed;
        const char* background;
        uint64_t now;
        bool kept;
    } cases[] = {
        {"77", "500", "1000", 1000 + kSessionRenewalMilliseconds, true},
        {"77", "500", "1000", 1001 + kSessionRenewalMilliseconds, false},
        {"77", "0", "1000", 2000, false},
        {"0", "500", "1000", 2000, false},
        {nullptr, nullptr, nullptr, 2000, false},
        // A background stamp in the future (clock moved back) counts as a short stay.
        {"77", "500", "9000", 2000, true},
    };
    for (const Case& c : cases)
    {
        connecttest::InstallFakes(c.now);
        if (c.id != nullptr)
        {
            connecttest::Prefs()[kPrefsSessionId] = c.id;
            connecttest::Prefs()[kPrefsSessionElapsedTime] = c.elapsed;
            connecttest::Prefs()[kPrefsSessionBackgroundTime] = c.background;
        }
        QuarnConnectService::Destroy();
        service = &QuarnConnectService::Get();
        service->SetSessionState(kSessionStarted);
        EXPECT_EQ(service->GetSessionId() == 77, c.kept) << c.now;
        EXPECT_EQ(g_Raised.back().elapsed, c.kept ? 500u : 0u);
    }
}

TEST_F(ConnectServiceTest, NewSessionIdFromTheMonotonicClock)
{
    for (uint64_t ns : {0ull, 1ull, 123456789ull, 0xFFFFFFFFFFFFull})
    {
        connecttest::SetMonotonicNs(ns);
        uint64_t id = NewSessionId();
        uint32_t x = uint32_t(ns);
        uint32_t w = x * 1790253981u + 1900727103u;
        uint32_t t = x ^ (x << 11);
        uint32_t r = w ^ (w >> 19) ^ t ^ (t >> 8);
        EXPECT_EQ(uint32_t(id), r);
        EXPECT_EQ(uint32_t(id >> 32), r & 0x7FFFFFFFu);
        EXPECT_EQ(id >> 63, 0u);
    }
}

TEST_F(ConnectServiceTest, DeleteAllKeepsTheCloudUserIdAndTheSessionKeys)
{
    connecttest::Prefs()[kPrefsCloudUserId] = "cafe";
    connecttest::Prefs()["game.score"] = "10";
    SceneLoaded(2);
    connecttest::AdvanceWallMs(100);
    Pause(true);
    auto before = connecttest::Prefs();
    int saves = connecttest::PrefsSaves();
    PlayerPrefsDeleteAll();
    EXPECT_EQ(connecttest::Prefs().count("game.score"), 0u);
    for (const char* key : {kPrefsCloudUserId, kPrefsSessionId, kPrefsSessionElapsedTime, kPrefsSessionBackgroundTime})
        EXPECT_EQ(connecttest::Prefs()[key], before[key]) << key;
    EXPECT_EQ(connecttest::PrefsSaves(), saves + 1);
    // Empty and zero values are not written back.
    connecttest::Prefs().clear();
    connecttest::Prefs()[kPrefsSessionId] = "0";
    PlayerPrefsDeleteAll();
    EXPECT_TRUE(connecttest::Prefs().empty());
}
} // namespace connectservicetests
