// The service on real audio sources: the mix rendered through the kit's loopback output.
#include <gtest/gtest.h>
#include "framework/audio/AudioService.h"
#include "tests/engine/audio/source/AudioSourceTestSupport.h"

namespace audioserviceloopbacktests
{
using namespace VelmoraRuntime;
using audiosourcetestsupport::ChannelRMS;

float gClock = 1.0f;

class AudioServiceLoopbackTest : public audiosourcetestsupport::AudioSourceTest
{
protected:
    void SetUp() override
    {
        AudioSourceTest::SetUp();
        calls = NativeAudioEngineCalls();
        calls.now = []() { return gClock; };
        SetAudioEngineCalls(&calls);
        AddListener(MakeGO("Listener", Vector3f(0, 0, 0)));
    }
    void TearDown() override
    {
        if (AudioServiceHost::HasInstance())
        {
            int32_t host = AudioServiceHost::Instance()->GameObject();
            AudioServiceHost::DestroyInstance();
            if (Object* o = FindObjectInInstanceIDMap(host))
                DestroyGameObjectHierarchyNative(static_cast<GameObject*>(o));
        }
        SetAudioEngineCalls(nullptr);
        AudioSourceTest::TearDown();
    }
    // One frame of the game: the host's update, then the audio manager's.
    void Tick(float seconds)
    {
        gClock += seconds;
        AudioServiceHost::Instance()->Update();
        Frame();
    }
    AudioEngineCalls calls{};
};

TEST_F(AudioServiceLoopbackTest, ItemSoundsAtItsVolumeThenSilenceAfterStopAllAndFadeOut)
{
    // The level of the clip played straight through a source at volume 1: the reference.
    AudioClip* clip = MakeClip(16384, Rate() * 2, Rate());
    GameObject* direct = MakeGO("Direct", Vector3f(0, 0, 0));
    AudioSource* reference = AddSource(direct, clip);
    Keyframe flat(0.0f, 0.0f);
    reference->m_PanLevelCustomCurve.Assign(&flat, &flat + 1);
    reference->Play();
    Frame();
    Mix(512);
    float full = ChannelRMS(Mix(unsigned(Rate() / 10)), 0);
    reference->Stop(true);
    Frame();
    Mix(1024);
    ASSERT_GT(full, 0.1f);

    AudioItem item;
    item.name = "Chime";
    item.volume = 0.5f;
    for (int i = 0; i < 2; ++i)
    {
        AudioSubItem sub;
        sub.audioClip = clip->GetInstanceID();
        sub.fadeOut = 0.25f;
        item.subItems.push_back(sub);
    }
    AudioPlaybackPtr playback = AudioService::Play(&item);
    ASSERT_NE(playback, NullAudioPlayback::Instance());
    Tick(0.0f);
    Mix(512);
    float level = ChannelRMS(Mix(unsigned(Rate() / 10)), 0);
    EXPECT_NEAR(level / full, 0.5f, 0.05f);
    EXPECT_TRUE(playback->IsPlaying());

    AudioService::StopAll();
    Tick(0.125f); // half-way through the fade-out
    Mix(512);
    float fading = ChannelRMS(Mix(unsigned(Rate() / 20)), 0);
    EXPECT_NEAR(fading / full, 0.25f, 0.05f);
    Tick(0.25f); // the fade-out is over: the source stops
    Mix(1024);
    EXPECT_LT(ChannelRMS(Mix(unsigned(Rate() / 10)), 0), 1e-4f);
    EXPECT_FALSE(playback->IsPlaying());
    Tick(0.0f); // disposed: the source waits idle in the pool
    EXPECT_TRUE(AudioServiceHost::Instance()->Live().empty());
    EXPECT_EQ(AudioServiceHost::Instance()->Pool().IdleCount(), 1u);
    EXPECT_EQ(item.Count(), 0);

    // The next play reuses the pooled source and sounds again.
    AudioPlaybackPtr again = AudioService::Play(&item);
    Tick(0.0f);
    Mix(512);
    EXPECT_NEAR(ChannelRMS(Mix(unsigned(Rate() / 10)), 0) / full, 0.5f, 0.05f);
    EXPECT_EQ(AudioServiceHost::Instance()->Pool().IdleCount(), 0u);
}
} // namespace audioserviceloopbacktests
