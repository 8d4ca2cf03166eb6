#include <gtest/gtest.h>
#include "engine/audio/AudioModule.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "tests/engine/audio/AudioTestSupport.h"

namespace audiomoduletests
{
using namespace audiotestsupport;

struct Counter
{
    AudioComponentEntry entry;
    int fixed = 0;
    int updates = 0;
};
const AudioComponentOps kCounterOps = [] {
    AudioComponentOps ops;
    ops.fixedUpdate = [](void* owner) { ++static_cast<Counter*>(owner)->fixed; };
    ops.update = [](void* owner) { ++static_cast<Counter*>(owner)->updates; };
    return ops;
}();

class AudioModuleTest : public ::testing::Test, public AudioManagerFixture
{
protected:
    void SetUp() override
    {
        RegisterAudioModule(callbacks);
        callbacks.initialize.Invoke<>();
    }
    void TearDown() override
    {
        callbacks.cleanup.Invoke<>();
        Stop();
    }
    ModuleCallbacks callbacks;
};

TEST_F(AudioModuleTest, FillsItsSlotsAndClearsThemAtCleanup)
{
    ASSERT_NE(GetIAudio(), nullptr);
    EXPECT_NE(PlayerLoopCallbacks[kAudioFixedUpdate], nullptr);
    EXPECT_NE(PlayerLoopCallbacks[kAudioUpdate], nullptr);
    EXPECT_NE(PlayerLoopCallbacks[kAudioLateUpdate], nullptr);
    // Without a manager the guarded operations answer neutral values.
    EXPECT_TRUE(GetIAudio()->IsAudioDisabled());
    EXPECT_EQ(GetIAudio()->GetNumOutputDrivers(), 0);
    EXPECT_FALSE(GetIAudio()->SelectOutputDevice(nullptr));
    callbacks.cleanup.Invoke<>();
    EXPECT_EQ(GetIAudio(), nullptr);
    EXPECT_EQ(PlayerLoopCallbacks[kAudioUpdate], nullptr);
    callbacks.initialize.Invoke<>();
}

TEST_F(AudioModuleTest, SlotsReachTheManagerAndFixedStepNeedsAPlayingWorld)
{
    Start();
    Counter listener;
    listener.entry.owner = &listener;
    listener.entry.ops = &kCounterOps;
    manager->AddAudioListener(listener.entry);
    // Before any frame the world is not playing: the fixed slot does nothing.
    PlayerLoopCallbacks[kAudioFixedUpdate]();
    EXPECT_EQ(listener.fixed, 0);
    PlayerLoopCallbacks[kAudioUpdate]();
    EXPECT_EQ(listener.updates, 1);
    EXPECT_EQ(GetAudioHostClock().flags & 1u, 1u);
    // A frame with one fixed step in play mode.
    static int s_Steps = 0;
    s_Steps = 1;
    SetPlayerLoopFixedStepQuery([] { return s_Steps-- > 0; });
    PlayerLoop();
    SetPlayerLoopFixedStepQuery(nullptr);
    EXPECT_EQ(listener.fixed, 1);
    EXPECT_EQ(listener.updates, 2);
    // The player's pause reaches the manager through the service hook.
    GetPlayerServiceHooks().setAudioPaused(true);
    EXPECT_TRUE(manager->IsPaused(true));
    PlayerLoopCallbacks[kAudioUpdate]();
    EXPECT_EQ(GetAudioHostClock().flags & 2u, 2u);
    GetPlayerServiceHooks().setAudioPaused(false);
    EXPECT_EQ(GetIAudio()->GetOutputSampleRate(), 48000);
    EXPECT_EQ(GetIAudio()->GetDSPBufferSize(), 1024);
    EXPECT_EQ(GetIAudio()->SetDSPBypass(manager->GetMasterDSP(), true), FMOD_OK);
    bool bypass = false;
    manager->GetMasterDSP()->getBypass(&bypass);
    EXPECT_TRUE(bypass);
    manager->RemoveAudioListener(listener.entry);
    EXPECT_EQ(manager->GetLastRegisteredListener(), nullptr);
}

TEST_F(AudioModuleTest, DisabledAudioUpdatesNothing)
{
    Start(2, FMOD_SPEAKERMODE_STEREO, false);
    manager->m_DisableAudio = true;
    GetIAudio()->ApplyAudioSettings(0);
    EXPECT_TRUE(GetIAudio()->IsAudioDisabled());
    Counter listener;
    listener.entry.owner = &listener;
    listener.entry.ops = &kCounterOps;
    manager->AddAudioListener(listener.entry);
    GetIAudio()->Update();
    EXPECT_EQ(listener.updates, 0);
    EXPECT_EQ(manager->GetSoundManager(), nullptr);
    manager->RemoveAudioListener(listener.entry);
}
} // namespace audiomoduletests
