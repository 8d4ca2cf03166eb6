#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/services/ApplicationMessages.h"
#include "engine/player/services/PlayerPause.h"
#include "engine/player/services/PlayerServiceHooks.h"


namespace
{
std::vector<std::string> g_Events;
bool g_BuildSettings = true;
bool g_VRAccepts = true;

void Note(const std::string& e)
{
    g_Events.push_back(e);
}
void PauseCallback(bool paused)
{
    Note(paused ? "callback:true" : "callback:false");
}

class PlayerPauseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Events.clear();
        g_BuildSettings = true;
        g_VRAccepts = true;
        PlayerServiceHooks& h = GetPlayerServiceHooks();
        h = PlayerServiceHooks();
        h.buildSettingsLoaded = [] { return g_BuildSettings; };
        h.setAudioPaused = [](bool p) { Note(p ? "audio:true" : "audio:false"); };
        h.setVideoPaused = [](bool p) { Note(p ? "video:true" : "video:false"); };
        h.setPlayableGraphsPaused = [](bool p) { Note(p ? "playables:true" : "playables:false"); };
        h.resetScreenCursorForPause = [] { Note("cursor"); };
        h.platformResume = [] { Note("resume"); };
        h.resetInputAxes = [] { Note("resetInput"); };
        h.broadcastMessageToAllGameObjects = [](const MessageIdentifier& m, MessageData& d) {
            Note(std::string(m.messageName) + (d.boolValue ? ":true" : ":false"));
        };
        StorePlayerPauseWithoutNotification(kPlayerRunning);
        EngineCallbacks::Get()[kPlayerPauseCallbacks].Register(PauseCallback);
    }
    void TearDown() override
    {
        EngineCallbacks::Get()[kPlayerPauseCallbacks].Unregister(PauseCallback);
        GetPlayerServiceHooks() = PlayerServiceHooks();
        StorePlayerPauseWithoutNotification(kPlayerRunning);
    }
    void InstallVR()
    {
        GetPlayerServiceHooks().vrRequestPause = [](int32_t s) {
            Note("vrRequest:" + std::to_string(s));
            return g_VRAccepts;
        };
        GetPlayerServiceHooks().vrPauseChanged = [](bool p) { Note(p ? "vr:true" : "vr:false"); };
    }
};
} // namespace

TEST_F(PlayerPauseTest, FullPauseThenResumeTellsEveryoneInOrderOnce)
{
    InstallVR();
    SetPlayerPause(kPlayerPaused);
    SetPlayerPause(kPlayerPaused); // unchanged: nothing
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"vrRequest:2", "audio:true", "video:true", "playables:true",
                                                   "cursor", "callback:true", "vr:true"}));
    g_Events.clear();
    SetPlayerPause(kPlayerPausing); // cannot downgrade a full pause
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
    EXPECT_TRUE(g_Events.empty());
    SetPlayerPause(kPlayerRunning);
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"vrRequest:0", "audio:false", "video:false", "playables:false",
                                                   "resume", "callback:false", "vr:false"}));
}

TEST_F(PlayerPauseTest, PausingStatePausesModulesWithoutCallbacksOrVR)
{
    InstallVR();
    SetPlayerPause(kPlayerPausing);
    EXPECT_EQ(GetPlayerPause(), kPlayerPausing);
    EXPECT_EQ(g_Events,
              (std::vector<std::string>{"vrRequest:1", "audio:true", "video:true", "playables:true"}));
    g_Events.clear();
    SetPlayerPause(kPlayerPaused, false); // no callbacks asked for
    EXPECT_EQ(g_Events, (std::vector<std::string>{"vrRequest:2", "audio:true", "video:true", "playables:true",
                                                   "cursor", "vr:true"}));
}

TEST_F(PlayerPauseTest, RefusalsLeaveTheStateAlone)
{
    InstallVR();
    g_VRAccepts = false;
    SetPlayerPause(kPlayerPaused);
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"vrRequest:2"}));

    g_Events.clear();
    g_BuildSettings = false;
    SetPlayerPause(kPlayerPaused);
    SetApplicationFocus(true);
    SetApplicationFocus(false);
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_FALSE(GetApplicationFocus());
    EXPECT_TRUE(g_Events.empty());
}

TEST_F(PlayerPauseTest, TimeManagerLearnsOfTheFullPause)
{
    static double s_Now;
    s_Now = 10.0;
    TimeManager time(kMemDefault, [] { return s_Now; });
    time.Reset();
    time.ResetTime(true);
    time.Update();
    s_Now = 10.1;
    time.Update(); // the frame after a reset also counts as after a pause
    s_Now = 10.2;
    time.Update();
    EXPECT_NEAR(time.GetDeltaTime(), 0.1f, 1e-5);
    SetManagerPtr(kTimeManagerSlot, &time);
    SetPlayerPause(kPlayerPaused);
    SetPlayerPause(kPlayerRunning);
    SetManagerPtr(kTimeManagerSlot, nullptr);
    // The frame after the pause advances by the fixed 0.02, not by the 0.1 that passed.
    s_Now = 10.3;
    time.Update();
    EXPECT_NEAR(time.GetDeltaTime(), 0.02f, 1e-6);
}

TEST_F(PlayerPauseTest, CallbacksThatChangeTheListDuringDeliveryAreSafe)
{
    // The first callback removes itself and adds another: the second registered callback
    // must still be called once, the newcomer not in this pass.
    static int s_Second = 0, s_Newcomer = 0;
    s_Second = s_Newcomer = 0;
    struct Local
    {
        static void Newcomer(bool) { ++s_Newcomer; }
        static void SelfRemoving(bool)
        {
            EngineCallbacks::Get()[kPlayerPauseCallbacks].Unregister(SelfRemoving);
            EngineCallbacks::Get()[kPlayerPauseCallbacks].Register(Newcomer);
        }
        static void Second(bool) { ++s_Second; }
    };
    CallbackArray& list = EngineCallbacks::Get()[kPlayerPauseCallbacks];
    list.Unregister(PauseCallback);
    list.Register(Local::SelfRemoving);
    list.Register(Local::Second);
    SetPlayerPause(kPlayerPaused);
    EXPECT_EQ(s_Second, 1);
    EXPECT_EQ(s_Newcomer, 0);
    SetPlayerPause(kPlayerRunning);
    EXPECT_EQ(s_Second, 2);
    EXPECT_EQ(s_Newcomer, 1);
    list.Unregister(Local::Second);
    list.Unregister(Local::Newcomer);
}

TEST_F(PlayerPauseTest, FocusIsStoredThenBroadcastAndLossResetsInput)
{
    static bool s_FocusSeenInBroadcast = false;
    GetPlayerServiceHooks().broadcastMessageToAllGameObjects = [](const MessageIdentifier& m, MessageData& d) {
        s_FocusSeenInBroadcast = GetApplicationFocus();
        Note(std::string(m.messageName) + (d.boolValue ? ":true" : ":false"));
    };
    SetApplicationFocus(true);
    EXPECT_TRUE(GetApplicationFocus());
    EXPECT_TRUE(s_FocusSeenInBroadcast);
    SetApplicationFocus(true); // every report is broadcast
    SetApplicationFocus(false);
    EXPECT_FALSE(GetApplicationFocus());
    EXPECT_EQ(g_Events, (std::vector<std::string>{"OnApplicationFocus:true", "OnApplicationFocus:true", "resetInput",
                                                   "OnApplicationFocus:false"}));
}
