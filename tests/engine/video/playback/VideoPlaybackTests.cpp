// The playback interface's shared parts over a scripted back end: the resync with a reference
// clock (thresholds, clamp, growing factors, loop wrap), the seek and control wrappers, and the
// audio tracks' rings through real audio sources mixed by the kit's non-real-time output.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include "engine/audio/VideoAudioData.h"
#include "engine/video/playback/VideoPlayback.h"
#include "tests/engine/audio/source/AudioSourceTestSupport.h"

namespace videoplaybacktests
{
double g_Now = 100.0;
double Now()
{
    return g_Now;
}

// A back end whose time is its clip clock's; seeks complete at once and leave the clock alone
// (so that a drift outlives its resync), recording their targets.
class ScriptedPlayback : public VideoPlayback
{
public:
    VideoClipPresentationClock clock;
    bool playing = true;
    bool loop = false;
    float frameRate = 30.0f;
    float duration = 10.0f;
    std::vector<double> seeks;
    int plays = 0, pauses = 0, stops = 0;

    bool IsPlaying() override { return playing; }
    bool CanSetTime() override { return true; }
    double GetTime() override { return clock.GetTime(); }
    bool CanStep() override { return false; }
    bool GetLoop() override { return loop; }
    void SetLoop(bool value) override { loop = value; }
    uint32_t GetWidth() override { return 16; }
    uint32_t GetHeight() override { return 16; }
    float GetFrameRate() override { return frameRate; }
    float GetDuration() override { return duration; }
    uint64_t GetFrameCount() override { return uint64_t(duration * frameRate); }
    int32_t GetPixelFormat() override { return 0; }
    int32_t GetStatus() override { return 0; }
    bool IsReady() override { return true; }
    bool UpdateTexture(Texture*, int64_t& index) override
    {
        index = -1;
        return false;
    }
    bool UpdateTextureAtTime(Texture*, int64_t& index, double) override
    {
        index = -1;
        return false;
    }
    uint16_t GetAudioTrackCount() override { return 1; }
    core::string GetAudioLanguageCode(uint16_t) override { return core::string(); }
    uint16_t GetAudioChannelCount(uint16_t) override { return 2; }
    bool SupportsDirectAudio() override { return false; }
    float GetDirectAudioVolume(uint16_t) override { return 0.0f; }
    void SetDirectAudioVolume(uint16_t, float) override {}
    bool GetDirectAudioMute(uint16_t) override { return false; }
    void SetDirectAudioMute(uint16_t, bool) override {}
    void Play() override { ++plays; }
    void Pause() override { ++pauses; }
    void Stop() override { ++stops; }
    void SeekToTime(SeekCallback callback, void* userData, double time) override
    {
        seeks.push_back(time);
        callback(userData);
    }
    void SeekToFrame(int64_t frame, SeekCallback callback, void* userData) override
    {
        seeks.push_back(double(frame) / frameRate);
        callback(userData);
    }
    void StepForward() override {}
    float GetPlaybackSpeed() override { return float(clock.GetSpeed()); }
    void SetPlaybackSpeed(float speed) override { clock.SetSpeed(speed); }
    VideoPresentationClock* GetPresentationClock() override { return &clock; }
};

int CountWarnings(const std::string& text)
{
    int n = 0;
    for (const audiotestsupport::LoggedMessage& m : audiotestsupport::LoggedMessages())
        n += m.text == text ? 1 : 0;
    return n;
}

const char* const kResyncWarning = "Video playback resync operation did not correct the drift properly.  Trying a "
                                   "consecutive resync operation further ahead.";

class VideoPlaybackResyncTest : public ::testing::Test, public audiotestsupport::AudioManagerFixture
{
protected:
    void SetUp() override
    {
        g_Now = 100.0;
        SetVideoRealtimeFunction(&Now);
        Start(0);
        reference.Init();
        playback.SetReferenceClock(&reference, &Resynced, this);
        playback.PlayWithClock();
    }
    void TearDown() override
    {
        SetVideoRealtimeFunction(nullptr);
        Stop();
    }
    static void Resynced(void* self, double time)
    {
        static_cast<VideoPlaybackResyncTest*>(self)->resynced.push_back(time);
    }
    // The reference `ahead` seconds past the video (negative: behind it).
    void Drift(double ahead) { reference.SetTime(playback.GetTime() + ahead); }

    VideoReferenceClock reference;
    ScriptedPlayback playback;
    std::vector<double> resynced;
};

TEST_F(VideoPlaybackResyncTest, FiveFramesOfDriftAreToleratedAndALittleMoreIsNot)
{
    Drift(5.0 / 30.0);
    playback.Update();
    EXPECT_TRUE(playback.seeks.empty());
    Drift(5.0 / 30.0 + 1e-6);
    playback.Update();
    ASSERT_EQ(playback.seeks.size(), 1u);
    EXPECT_NEAR(playback.seeks[0], (5.0 / 30.0 + 1e-6) * 1.5, 1e-9);
    EXPECT_EQ(resynced.size(), 1u);
    EXPECT_FALSE(playback.clock.IsResyncPending());
}

TEST_F(VideoPlaybackResyncTest, DriftIsClampedToTwentyFramesAndConsecutiveResyncsAimFurther)
{
    // 30 frames behind counts as 20: the seeks aim 0.5, 0.75 and 1.125 of 20 frames ahead.
    Drift(1.0);
    const double twenty = 20.0 / 30.0;
    for (double factor : {0.5, 0.75, 1.125})
    {
        playback.Update();
        ASSERT_FALSE(playback.seeks.empty());
        EXPECT_NEAR(playback.seeks.back(), 1.0 + twenty * factor, 1e-9) << factor;
    }
    EXPECT_EQ(playback.seeks.size(), 3u);
    EXPECT_EQ(CountWarnings(kResyncWarning), 2);
    EXPECT_NEAR(playback.GetResyncFactor(), 0.5 * 1.5 * 1.5 * 1.5, 1e-12);
    // Back within five frames: the factor returns to 0.5.
    Drift(0.1);
    playback.Update();
    EXPECT_EQ(playback.seeks.size(), 3u);
    EXPECT_EQ(playback.GetResyncFactor(), 0.5);
}

TEST_F(VideoPlaybackResyncTest, AVideoAheadSeeksHalfTheDriftPastTheReferenceAndKeepsTheFactor)
{
    g_Now += 4.0; // the video is at 4 s
    reference.SetTime(3.5);
    playback.Update();
    ASSERT_EQ(playback.seeks.size(), 1u);
    EXPECT_NEAR(playback.seeks[0], 3.5 + 0.5 * 0.5, 1e-9);
    EXPECT_EQ(playback.GetResyncFactor(), 0.5);
    EXPECT_EQ(CountWarnings(kResyncWarning), 0);
}

TEST_F(VideoPlaybackResyncTest, ALoopingTargetBeforeTheStartWrapsToTheEnd)
{
    // Reference time below 0 (its start lies ahead of it) with the video ahead: the target is
    // -0.3 + 0.25 = -0.05, which wraps to 10 - 0.05.
    playback.loop = true;
    playback.clock.Stop();
    reference.SetTime(0.3);
    playback.clock.Start(); // reference start 0.3
    reference.SetTime(0.0); // reference time -0.3
    g_Now = 100.0 + 0.2;    // the video at 0.2
    playback.Update();
    ASSERT_EQ(playback.seeks.size(), 1u);
    EXPECT_NEAR(playback.seeks[0], 10.0 - 0.05, 1e-9);
}

TEST_F(VideoPlaybackResyncTest, SeekWrappersSetTheClockFromTheBackEndAndTellTheCaller)
{
    int told = 0;
    playback.SeekWithClock(3.0, [](void* u) { ++*static_cast<int*>(u); }, &told);
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(playback.clock.IsSeekInProgress());
    playback.SeekFrameWithClock(60, [](void* u) { ++*static_cast<int*>(u); }, &told);
    EXPECT_EQ(told, 2);
    EXPECT_EQ(playback.seeks.back(), 2.0);
    playback.PauseWithClock();
    EXPECT_EQ(playback.pauses, 1);
    EXPECT_EQ(playback.clock.GetState(), VideoPresentationClock::kPaused);
    EXPECT_TRUE(playback.IsClockActive());
    playback.StopWithClock();
    EXPECT_FALSE(playback.IsClockActive());
    // A speed change keeps the time.
    playback.PlayWithClock();
    g_Now += 2.0;
    const double before = playback.GetTime();
    playback.SetPlaybackSpeedKeepTime(2.0f);
    EXPECT_NEAR(playback.GetTime(), before, 1e-9);
    g_Now += 1.0;
    EXPECT_NEAR(playback.GetTime(), before + 2.0, 1e-9);
}

class VideoPlaybackAudioTest : public audiosourcetestsupport::AudioSourceTest
{
};

TEST_F(VideoPlaybackAudioTest, TracksGetRingsThatOverflowWithAWarningAndPlayThroughTheSource)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    GameObject* go = MakeGO("screen", Vector3f(0, 0, 1));
    AudioSource* source = AddSource(go, nullptr);
    ScriptedPlayback playback;
    // Three entries, then track 0 again: one entry stays.
    for (uint16_t t = 0; t < 3; ++t)
        playback.SetAudioTrackTarget(t, true, source);
    playback.SetAudioTrackTarget(0, true, source);
    ASSERT_EQ(playback.GetAudioTracks().size(), 1u);
    EXPECT_TRUE(playback.HasAudioTrackTarget(0));
    EXPECT_FALSE(playback.HasAudioTrackTarget(1));
    // No channels or no rate: set up without a ring.
    EXPECT_TRUE(playback.CreateAudioTrackData(0, 0, 48000));
    EXPECT_TRUE(playback.CreateAudioTrackData(0, 2, 0));
    EXPECT_EQ(playback.GetAudioTracks()[0].audioData, nullptr);
    EXPECT_FALSE(playback.WriteAudioSamples(0, nullptr, 4));

    // A ring of 8192 bytes (1024 stereo frames): 424 frames in, room for 600.
    ASSERT_TRUE(playback.CreateAudioTrackData(0, 2, 1000));
    ASSERT_NE(playback.GetAudioTracks()[0].audioData, nullptr);
    EXPECT_EQ(playback.GetAudioTracks()[0].audioData->GetCapacity(), 8192u);
    std::vector<float> samples(2000, 0.5f);
    ASSERT_TRUE(playback.WriteAudioSamples(0, samples.data(), 424));
    EXPECT_EQ(playback.GetFreeSampleFrames(0), 600u);
    ASSERT_TRUE(playback.WriteAudioSamples(0, samples.data(), 1000));
    EXPECT_TRUE(audiotestsupport::WasLogged("VideoPlayback audio buffer overflow.  400 sample frames discarded."));
    EXPECT_EQ(playback.GetFreeSampleFrames(0), 0u);
    playback.DiscardBufferedAudio();
    EXPECT_EQ(playback.GetAudioTracks()[0].audioData->GetFramesToSkip(), 1024u);
    playback.ReleaseAudioTrackData();
    EXPECT_EQ(source->GetVideoAudioFeedCount(), 0);

    // At the output's rate: written samples are heard through the source.
    ASSERT_TRUE(playback.CreateAudioTrackData(0, 2, uint32_t(Rate())));
    std::vector<float> quarter(size_t(Rate() / 4) * 2, 0.5f);
    ASSERT_TRUE(playback.WriteAudioSamples(0, quarter.data(), uint32_t(Rate() / 4)));
    Frame();
    const std::vector<float> out = Mix(4096);
    const long first = audiosourcetestsupport::FirstAudibleFrame(out);
    ASSERT_GE(first, 64);
    EXPECT_GT(audiosourcetestsupport::ChannelRMS(out, 0, size_t(first) + 256), 0.1f);

    // The source goes first: its feed is finished, and the playback's update lets go of it.
    VideoAudioData* feed = playback.GetAudioTracks()[0].audioData;
    DestroyGameObjectHierarchyNative(go);
    EXPECT_TRUE(feed->IsFinished());
    EXPECT_FALSE(playback.WriteAudioSamples(0, quarter.data(), 16));
    EXPECT_EQ(playback.GetFreeSampleFrames(0), 0u);
    playback.Update();
    EXPECT_EQ(playback.GetAudioTracks()[0].audioData, nullptr);
}
} // namespace videoplaybacktests
