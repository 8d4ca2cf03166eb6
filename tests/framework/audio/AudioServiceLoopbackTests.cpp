// The service on real audio sources: the mix rendered through the kit's loopback output.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>
#include "framework/audio/AudioService.h"
#include "tests/engine/audio/source/AudioSourceTestSupport.h"

namespace audioserviceloopbacktests
{
using namespace VelmoraRuntime;
using audiosourcetestsupport::ChannelRMS;

double gClock = 1.0;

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
    void Tick(double seconds)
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

// What a released source is to anyone who looks (waiting under the pool root, inactive, renamed,
// nothing to play, where it last played) and that its reuse plays the new item's clip at the new
// volume and place under the host.
TEST_F(AudioServiceLoopbackTest, AReleasedSourceWaitsUnderThePoolRootAndItsReusePlaysTheNewItem)
{
    AudioClip* loud = MakeClip(16384, Rate() * 2, Rate());
    AudioClip* quiet = MakeClip(4096, Rate() * 2, Rate());
    auto itemOf = [](const char* name, float volume, AudioClip* clip) {
        AudioItem item;
        item.name = name;
        item.volume = volume;
        AudioSubItem sub;
        sub.audioClip = clip->GetInstanceID();
        item.subItems.push_back(sub);
        return item;
    };
    AudioItem first = itemOf("First", 1.0f, loud);
    AudioItem second = itemOf("Second", 0.5f, quiet);
    AudioServiceHost* host = AudioServiceHost::Instance();
    Transform* hostTransform =
        static_cast<GameObject*>(FindObjectInInstanceIDMap(host->GameObject()))->QueryComponent<Transform>();
    auto sourceOf = [](const AudioPlaybackPtr& playback) {
        auto* pooled = dynamic_cast<PooledAudioPlayback*>(playback.get());
        return pooled != nullptr ? dynamic_cast<AudioSource*>(FindObjectInInstanceIDMap(pooled->Source())) : nullptr;
    };

    AudioPlaybackPtr playback = AudioService::PlayAt(&first, 1, 2, 3);
    AudioSource* source = sourceOf(playback);
    ASSERT_NE(source, nullptr);
    const int32_t sourceID = source->GetInstanceID();
    Tick(0.0f);
    Mix(512);
    const float firstLevel = ChannelRMS(Mix(unsigned(Rate() / 10)), 0);
    ASSERT_GT(firstLevel, 0.1f);

    playback->Stop();
    Tick(0.0f); // stopped: disposed, the source goes back to the pool
    ASSERT_EQ(host->Pool().IdleCount(), 1u);
    ASSERT_EQ(FindObjectInInstanceIDMap(sourceID), source);
    GameObject& go = source->GetGameObject();
    Transform* transform = go.QueryComponent<Transform>();
    ASSERT_NE(transform->GetParent(), nullptr);
    EXPECT_STREQ(transform->GetParent()->GetGameObject().GetName(), AudioServiceHost::kPoolRootName);
    EXPECT_EQ(transform->GetParent()->GetParent(), hostTransform);
    EXPECT_FALSE(go.IsSelfActive());
    EXPECT_FALSE(go.IsActive());
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_STREQ(go.GetName(), AudioSourcePool::kIdleName);
    EXPECT_EQ(source->GetAudioClip(), nullptr);
    EXPECT_EQ(source->GetOutputMixerGroupID(), 0);
    EXPECT_EQ(transform->GetPosition(), Vector3f(1, 2, 3));
    Mix(1024);
    EXPECT_LT(ChannelRMS(Mix(unsigned(Rate() / 10)), 0), 1e-4f);

    AudioPlaybackPtr again = AudioService::PlayAt(&second, -4, 0, 5);
    ASSERT_EQ(sourceOf(again), source);
    EXPECT_EQ(host->Pool().IdleCount(), 0u);
    EXPECT_EQ(transform->GetParent(), hostTransform);
    EXPECT_TRUE(go.IsActive());
    EXPECT_STREQ(go.GetName(), "Second");
    EXPECT_EQ(source->GetAudioClip(), quiet);
    EXPECT_FLOAT_EQ(source->GetVolume(), 0.5f);
    EXPECT_EQ(transform->GetPosition(), Vector3f(-4, 0, 5));
    EXPECT_EQ(transform->GetRotation(), Quaternionf::identity());
    EXPECT_EQ(transform->GetLocalScale(), Vector3f(1, 1, 1));
    Tick(0.0f);
    EXPECT_TRUE(source->IsPlaying());
    Mix(512);
    // A quarter of the level at half the volume.
    EXPECT_NEAR(ChannelRMS(Mix(unsigned(Rate() / 10)), 0) / firstLevel, 0.125f, 0.015f);
}

// The game's pause (the listener paused) while the service's sounds play, then its end: a held
// sound is neither ended nor disposed, and goes on at its level; a stop asked during the pause
// still ends it. Model: the sound plays at the item's volume before and after, silent while
// paused, and its handle's wait ends only when it ended.
TEST_F(AudioServiceLoopbackTest, TheGamesPauseHoldsTheServicesSoundsAndTheyGoOnAtItsEnd)
{
    struct Row
    {
        const char* name;
        int subItems;        // more than 1: a looping sequence
        bool stopWhilePaused; // StopAll during the pause, with a fade-out shorter than it
    };
    const Row rows[] = {
        {"one-shot", 1, false},
        {"looping sequence", 2, false},
        {"one-shot stopped while paused", 1, true},
        {"sequence stopped while paused", 2, true},
    };
    AudioClip* clip = MakeClip(16384, Rate() * 4, Rate());
    AudioManager* manager = GetAudioManagerPtr();
    ASSERT_NE(manager, nullptr);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AudioItem item;
        item.name = "Music";
        item.volume = 0.5f;
        item.pickMode = row.subItems > 1 ? AudioPickMode::SequenceLoop : AudioPickMode::SequencePick;
        for (int i = 0; i < row.subItems; ++i)
        {
            AudioSubItem sub;
            sub.audioClip = clip->GetInstanceID();
            sub.fadeOut = 0.25f;
            item.subItems.push_back(sub);
        }
        AudioPlaybackPtr playback = AudioService::Play(&item);
        ASSERT_NE(playback, NullAudioPlayback::Instance());
        AudioWaitPtr wait = playback->WaitFinish();
        Tick(0.0f);
        Mix(512);
        const float before = ChannelRMS(Mix(unsigned(Rate() / 10)), 0);
        ASSERT_GT(before, 0.05f);
        manager->SetPause(true);
        for (int frame = 0; frame < 5; ++frame)
        {
            if (row.stopWhilePaused && frame == 1)
                AudioService::StopAll();
            Tick(0.1f);
        }
        Mix(1024);
        EXPECT_LT(ChannelRMS(Mix(unsigned(Rate() / 10)), 0), 1e-4f) << "heard while paused";
        if (row.stopWhilePaused)
        {
            Tick(0.0f);
            EXPECT_TRUE(AudioServiceHost::Instance()->Live().empty());
            EXPECT_FALSE(wait->KeepWaiting());
            EXPECT_EQ(item.Count(), 0);
            manager->SetPause(false);
            Tick(0.0f);
            Mix(1024);
            EXPECT_LT(ChannelRMS(Mix(unsigned(Rate() / 10)), 0), 1e-4f) << "a stopped sound came back";
            continue;
        }
        EXPECT_EQ(AudioServiceHost::Instance()->Live().size(), 1u) << "disposed while paused";
        EXPECT_TRUE(wait->KeepWaiting()) << "the wait ended while paused";
        manager->SetPause(false);
        Tick(0.0f);
        Mix(512);
        EXPECT_NEAR(ChannelRMS(Mix(unsigned(Rate() / 10)), 0) / before, 1.0f, 0.1f) << "not heard after the pause";
        EXPECT_TRUE(playback->IsPlaying());
        AudioService::StopAll();
        Tick(0.5f);
        Tick(0.0f);
        EXPECT_TRUE(AudioServiceHost::Instance()->Live().empty());
        EXPECT_EQ(item.Count(), 0);
    }
}

// Fades across the game's pause (the listener paused), heard on the mix: a held sound keeps its
// place, so its fade keeps its own; a sound stopped during the pause never comes back. Model: the
// level after the resume is the item's level x the fade's factor at the sound's own time (the
// real time less the pause), within a frame or two of the 20 ms frames.
TEST_F(AudioServiceLoopbackTest, FadesHoldThroughThePauseAndGoOnAtItsEnd)
{
    enum class When
    {
        None,         // no fade: the reference
        InBefore,     // played with a 1 s fade-in 0.3 s before the pause
        InDuring,     // played with a 1 s fade-in during the pause
        OutBefore,    // stopped with a 1 s fade-out 0.3 s before the pause
        OutDuring,    // stopped with a 1 s fade-out during a 0.3 s pause
        InThenOut,    // a 1 s fade-in 0.3 s in at the pause, stopped with a 1 s fade-out at its end
        PlayedAndStoppedDuring, // played with 1 s fades and stopped in the same frame of a 0.3 s pause
    };
    struct Row
    {
        const char* name;
        When when;
        double pause;       // seconds
        float atResume;     // the factor just after the resume
        float later;        // 0.4 s after it
        bool endsDuring;    // gone before the resume
    };
    const Row rows[] = {
        {"no fade", When::None, 2.0, 1.0f, 1.0f, false},
        {"fade-in under way at the pause", When::InBefore, 2.0, 0.3f, 0.7f, false},
        {"fade-in started during the pause", When::InDuring, 2.0, 0.0f, 0.4f, false},
        {"fade-out under way at the pause", When::OutBefore, 2.0, 0.7f, 0.3f, false},
        {"fade-out asked during a pause shorter than it", When::OutDuring, 0.3, 0.0f, 0.0f, true},
        {"fade-in under way at the pause, stopped at its end", When::InThenOut, 2.0, 0.3f, 0.17f, false},
        {"played and stopped in one frame of a pause shorter than its fade-out", When::PlayedAndStoppedDuring, 0.3, 0.0f,
         0.0f, true},
    };
    AudioClip* clip = MakeClip(16384, Rate() * 8, Rate());
    AudioManager* manager = GetAudioManagerPtr();
    ASSERT_NE(manager, nullptr);
    const double frame = 0.02;
    auto run = [&](double seconds) {
        for (double t = 0.0; t < seconds - 1e-9; t += frame)
            Tick(frame);
    };
    auto level = [&]() {
        Mix(512);
        return ChannelRMS(Mix(unsigned(Rate() / 20)), 0);
    };
    float full = 0.0f;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AudioItem item;
        item.name = "Music";
        item.volume = 0.5f;
        AudioSubItem sub;
        sub.audioClip = clip->GetInstanceID();
        const bool playedDuring = row.when == When::InDuring || row.when == When::PlayedAndStoppedDuring;
        const bool fadingOut = row.when == When::OutBefore || row.when == When::OutDuring || row.when == When::InThenOut ||
                               row.when == When::PlayedAndStoppedDuring;
        sub.fadeIn = row.when == When::InBefore || playedDuring || row.when == When::InThenOut ? 1.0f : 0.0f;
        sub.fadeOut = fadingOut ? 1.0f : 0.0f;
        item.subItems.push_back(sub);
        AudioPlaybackPtr playback;
        if (!playedDuring)
        {
            playback = AudioService::Play(&item);
            Tick(0.0);
            if (row.when == When::None)
                full = level();
            else if (row.when == When::OutBefore)
            {
                run(0.2);
                AudioService::StopAll();
            }
            run(0.3);
        }
        ASSERT_GT(full, 0.05f);
        manager->SetPause(true);
        Tick(frame);
        if (playedDuring)
            playback = AudioService::Play(&item);
        if (row.when == When::OutDuring || row.when == When::PlayedAndStoppedDuring)
            AudioService::StopAll();
        run(row.pause);
        EXPECT_LT(level(), 1e-4f) << "heard while paused";
        EXPECT_EQ(AudioServiceHost::Instance()->Live().empty(), row.endsDuring);
        manager->SetPause(false);
        // Stopped before the host's first frame after the pause: the fade-out starts from where
        // the held fade-in was.
        if (row.when == When::InThenOut)
            AudioService::StopAll();
        Tick(frame);
        EXPECT_NEAR(level() / full, row.atResume, 0.06f) << "just after the resume";
        run(0.4);
        EXPECT_NEAR(level() / full, row.later, 0.06f) << "0.4 s after the resume";
        run(1.0);
        EXPECT_NEAR(level() / full, fadingOut ? 0.0f : 1.0f, 0.06f) << "once the fade is over";
        AudioService::StopAll();
        Tick(0.0);
        Tick(0.0);
        EXPECT_TRUE(AudioServiceHost::Instance()->Live().empty());
        EXPECT_EQ(item.Count(), 0);
    }
}

// Script positions that are no number or infinite for a 3D item played at a place, beside a 2D
// one: the mix stays a number and the 2D item is heard at its level.
TEST_F(AudioServiceLoopbackTest, APlaceThatIsNoNumberLeavesTheMixANumber)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* name;
        float x, y, z;
    };
    const Row rows[] = {
        {"NaN x", nan, 0, 0}, {"NaN everywhere", nan, nan, nan}, {"+inf z", 0, 0, inf}, {"-inf y", 0, -inf, 0}, {"huge", 3e38f, 0, 0},
    };
    AudioClip* clip = MakeClip(16384, Rate() * 2, Rate());
    auto itemOf = [&](float blend) {
        AudioItem item;
        item.name = "Placed";
        item.spatialBlend = blend;
        AudioSubItem sub;
        sub.audioClip = clip->GetInstanceID();
        item.subItems.push_back(sub);
        return item;
    };
    AudioItem flat = itemOf(0.0f);
    AudioPlaybackPtr alone = AudioService::Play(&flat);
    Tick(0.0f);
    Mix(512);
    const float reference = ChannelRMS(Mix(unsigned(Rate() / 10)), 0);
    ASSERT_GT(reference, 0.05f);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AudioItem placed = itemOf(1.0f);
        AudioPlaybackPtr p = AudioService::PlayAt(&placed, row.x, row.y, row.z);
        Tick(0.0f);
        Mix(512);
        std::vector<float> mixed = Mix(unsigned(Rate() / 10));
        bool finite = true;
        for (float v : mixed)
            finite = finite && std::isfinite(v);
        EXPECT_TRUE(finite) << "the mix holds no numbers";
        const float level = ChannelRMS(mixed, 0);
        EXPECT_TRUE(std::isfinite(level));
        EXPECT_GE(level, reference * 0.9f) << "the 2D item is no longer heard";
        // No distance to hear it from (or one past any rolloff): the placed item adds nothing.
        EXPECT_LE(level, reference * 1.1f) << "the placed item is heard: " << level << " against " << reference;
        p->Stop();
        Tick(0.0f);
    }
}
} // namespace audioserviceloopbacktests
