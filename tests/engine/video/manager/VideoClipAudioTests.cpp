// The Vorbis track of an engine clip playback reaches an audio source through its ring and is
// heard on the audio kit's non-real-time output as the clip's 440 Hz tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include "engine/audio/VideoAudioData.h"
#include "engine/video/manager/VideoClipPlayback.h"
#include "engine/video/manager/VideoPlaybackMgr.h"
#include "engine/video/playback/VideoPresentationClock.h"
#include "tests/engine/audio/source/AudioSourceTestSupport.h"
#include "tests/support/ReferenceSound.h"
#include "tests/support/SoundMeasure.h"
#include "tools/sample/SampleWebmClips.h"

namespace videoclipaudiotests
{
double gClock = 0.0;
double ClockNow()
{
    return gClock;
}
int32_t NoThreads()
{
    return 0;
}
void NoStart(const char*) {}
void NoStop() {}
const VideoPlatform kNoThreads = {&NoThreads, &NoStart, &NoStop};

// Zero crossings of the left channel from `from` on, as a frequency.
double ToneHz(const std::vector<float>& stereo, size_t from, int rate)
{
    size_t crossings = 0, frames = stereo.size() / 2;
    for (size_t i = from + 1; i < frames; ++i)
        if ((stereo[(i - 1) * 2] < 0.0f) != (stereo[i * 2] < 0.0f))
            ++crossings;
    return double(crossings) / 2.0 / (double(frames - from) / rate);
}

class VideoClipAudioTest : public audiosourcetestsupport::AudioSourceTest
{
};

TEST_F(VideoClipAudioTest, TheVorbisTrackIsHeardThroughTheAudioSource)
{
    char pattern[] = "/tmp/videoaudioXXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const std::string path = std::string(dir) + "/bars.webm";
    // The tone at the output's rate: the feed hands its samples to the kit at their own rate.
    webmtest::ClipOptions options;
    options.audio = {webmtest::AudioKind::kVorbis};
    options.audioRate = Rate();
    ASSERT_TRUE(webmtest::WriteFile(path, webmtest::MakeClip(options)));
    SetVideoPlatform(&kNoThreads);
    SetVideoRealtimeFunction(&ClockNow);
    gClock = 0.0;

    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 1)), nullptr);
    VideoClipPlayback* p = static_cast<VideoClipPlayback*>(VideoPlaybackMgr::CreatePlaybackForClip(
        path.c_str(), path.c_str(), 0, 0, 4, false, false, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->GetAudioTrackCount(), 1u);
    EXPECT_EQ(p->GetAudioChannelCount(0), 2u);
    EXPECT_STREQ(p->GetAudioLanguageCode(0).c_str(), "eng");
    p->SetAudioTrackTarget(0, true, source);
    p->SetupAudioTrack(0);
    ASSERT_NE(p->GetAudioTracks()[0].audioData, nullptr);
    p->PlayWithClock();
    VideoDecodeThread thread(VideoPlaybackMgr::Get());
    // A third of a second of video: its frames' audio goes into the ring as they are shown.
    for (int step = 0; step <= 10; ++step)
    {
        gClock = step / 30.0;
        for (int i = 0; i < 20 && VideoPlaybackMgr::Get()->RunDecodePass(&thread); ++i)
        {
        }
        int64_t index = -1;
        p->UpdateTexture(nullptr, index);
    }
    const uint32_t capacity = p->GetAudioTracks()[0].audioData->GetCapacity() / 8u;
    EXPECT_LT(p->GetFreeSampleFrames(0) + uint32_t(Rate() / 4), capacity);
    Frame();
    const std::vector<float> out = Mix(8192);
    const long first = audiosourcetestsupport::FirstAudibleFrame(out);
    ASSERT_GE(first, 0);
    EXPECT_GT(audiosourcetestsupport::ChannelRMS(out, 0, size_t(first) + 256), 0.1f);
    EXPECT_NEAR(ToneHz(out, size_t(first) + 256, Rate()), 440.0, 15.0);

    VideoPlaybackMgr::DestroyPlayback(p);
    SetVideoRealtimeFunction(nullptr);
    SetVideoPlatform(nullptr);
    const std::string command = "rm -rf '" + std::string(dir) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}
// A player prepares after its playback's decode thread has started: the targets it sets (and
// the track switches they make) meet decode passes reading them on that thread. The thread
// checker reports the unguarded table; here the table's last word is the last set.
TEST_F(VideoClipAudioTest, TargetsSetWhileTheDecodeThreadRunsMeetItsPassesUnderThePlaybacksLock)
{
    char pattern[] = "/tmp/videoaudioXXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const std::string path = std::string(dir) + "/bars.webm";
    webmtest::ClipOptions options;
    options.audio = {webmtest::AudioKind::kVorbis};
    options.audioRate = Rate();
    ASSERT_TRUE(webmtest::WriteFile(path, webmtest::MakeClip(options)));
    SetVideoPlatform(&kNoThreads);
    SetVideoRealtimeFunction(&ClockNow);
    gClock = 0.0;
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 1)), nullptr);
    VideoClipPlayback* p = static_cast<VideoClipPlayback*>(VideoPlaybackMgr::CreatePlaybackForClip(
        path.c_str(), path.c_str(), 0, 0, 4, false, false, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(p, nullptr);
    p->SetAudioTrackTarget(0, true, source);
    p->PlayWithClock();
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::thread decoder([&] {
        VideoDecodeThread thread(VideoPlaybackMgr::Get());
        while (!stop.load())
        {
            if (VideoPlaybackMgr::Get()->RunDecodePass(&thread))
                passes.fetch_add(1);
            else
                std::this_thread::yield();
        }
    });
    // The first pass has read the table before the sets begin.
    while (passes.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 200; ++i)
    {
        p->SetAudioTrackTarget(0, i % 2 == 1, i % 3 == 0 ? nullptr : source);
        p->SetupAudioTrack(0);
    }
    stop.store(true);
    decoder.join();
    ASSERT_EQ(p->GetAudioTracks().size(), 1u);
    // The last set (199): enabled, targeting the source.
    EXPECT_TRUE(p->IsAudioTrackEnabled(0));
    EXPECT_TRUE(p->HasAudioTrackTarget(0));
    VideoPlaybackMgr::DestroyPlayback(p);
    SetVideoRealtimeFunction(nullptr);
    SetVideoPlatform(nullptr);
    const std::string command = "rm -rf '" + std::string(dir) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// The sample frames the ring received while the first `frames` video frames were shown at
// `speed` (the clock stepped so that the same frames are due).
uint32_t RingFramesAt(const std::string& path, AudioSource* source, float speed, int frames, uint32_t& capacity)
{
    VideoClipPlayback* p = static_cast<VideoClipPlayback*>(VideoPlaybackMgr::CreatePlaybackForClip(
        path.c_str(), path.c_str(), 0, 0, 4, false, false, nullptr, nullptr, nullptr, nullptr));
    if (p == nullptr)
        return 0;
    p->SetAudioTrackTarget(0, true, source);
    p->SetupAudioTrack(0);
    p->SetPlaybackSpeed(speed);
    gClock = 0.0;
    p->PlayWithClock();
    capacity = p->GetFreeSampleFrames(0);
    VideoDecodeThread thread(VideoPlaybackMgr::Get());
    for (int frame = 0; frame < frames; ++frame)
    {
        gClock = (frame + 0.5) / 30.0 / double(speed);
        for (int i = 0; i < 20 && VideoPlaybackMgr::Get()->RunDecodePass(&thread); ++i)
        {
        }
        int64_t index = -1;
        p->UpdateTexture(nullptr, index);
    }
    const uint32_t used = capacity - p->GetFreeSampleFrames(0);
    VideoPlaybackMgr::DestroyPlayback(p);
    return used;
}

TEST_F(VideoClipAudioTest, AtDoubleSpeedEachFramesAudioIsCutToHalf)
{
    char pattern[] = "/tmp/videoaudioXXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const std::string path = std::string(dir) + "/bars.webm";
    ASSERT_TRUE(webmtest::WriteFile(path, webmtest::MakeNamedClip("bars")));
    SetVideoPlatform(&kNoThreads);
    SetVideoRealtimeFunction(&ClockNow);
    AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 1)), nullptr);
    uint32_t capacity = 0;
    const uint32_t normal = RingFramesAt(path, source, 1.0f, 12, capacity);
    const uint32_t doubled = RingFramesAt(path, source, 2.0f, 12, capacity);
    ASSERT_GT(normal, 3000u); // about 11 frames of 44.1 kHz audio, less the decoder's first block
    EXPECT_NEAR(double(doubled), double(normal) / 2.0, double(normal) * 0.05);
    SetVideoRealtimeFunction(nullptr);
    SetVideoPlatform(nullptr);
    const std::string command = "rm -rf '" + std::string(dir) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// Plays `path` with the game running at `gameFps` until `seconds` of clock time, the mixer
// taking a game frame's worth of output after each frame; answers the sample frames written into
// the track's ring and counts the overflow warnings logged meanwhile. `beforeStep(step, playback)`
// runs before each game frame's update.
uint64_t DeliveredAtGameRate(const std::string& path, AudioSource* source, double gameFps, double seconds, bool loop,
                             int& overflows, const std::function<void()>& mix,
                             const std::function<void(int, VideoClipPlayback*)>& beforeStep = {})
{
    overflows = 0;
    VideoClipPlayback* p = static_cast<VideoClipPlayback*>(VideoPlaybackMgr::CreatePlaybackForClip(
        path.c_str(), path.c_str(), 0, 0, 4, false, false, nullptr, nullptr, nullptr, nullptr));
    if (p == nullptr)
        return 0;
    p->SetLoop(loop);
    p->SetAudioTrackTarget(0, true, source);
    p->SetupAudioTrack(0);
    VideoAudioData* ring = p->GetAudioTracks()[0].audioData;
    if (ring == nullptr)
    {
        VideoPlaybackMgr::DestroyPlayback(p);
        return 0;
    }
    const size_t loggedBefore = audiotestsupport::LoggedMessages().size();
    const int64_t frameBytes = 4 * int64_t(ring->GetChannels());
    gClock = 0.0;
    p->PlayWithClock();
    VideoDecodeThread thread(VideoPlaybackMgr::Get());
    uint64_t written = 0;
    const int steps = int(std::lround(seconds * gameFps));
    // Signed: a step may take back sound queued ahead (the next lap's, the loop turned off).
    const auto changed = [&](uint32_t before) { return int64_t(int32_t(ring->GetWriteCounter() - before)) / frameBytes; };
    for (int step = 0; step <= steps; ++step)
    {
        if (beforeStep)
        {
            const uint32_t before = ring->GetWriteCounter();
            beforeStep(step, p);
            written += uint64_t(changed(before));
        }
        gClock = double(step) / gameFps;
        for (int i = 0; i < 40 && VideoPlaybackMgr::Get()->RunDecodePass(&thread); ++i)
        {
        }
        const uint32_t before = ring->GetWriteCounter();
        p->Update();
        int64_t index = -1;
        p->UpdateTexture(nullptr, index);
        written += uint64_t(changed(before));
        mix();
    }
    const std::vector<audiotestsupport::LoggedMessage>& logged = audiotestsupport::LoggedMessages();
    for (size_t i = loggedBefore; i < logged.size(); ++i)
        if (logged[i].text.rfind("VideoPlayback audio buffer overflow.", 0) == 0)
            ++overflows;
    VideoPlaybackMgr::DestroyPlayback(p);
    return written;
}

TEST_F(VideoClipAudioTest, FramesPassedOverWhenTheGameIsSlowerStillDeliverTheirSound)
{
    char pattern[] = "/tmp/videoaudioXXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const std::string path = std::string(dir) + "/bars.webm";
    webmtest::ClipOptions options; // 30 fps, 3 s
    options.audio = {webmtest::AudioKind::kVorbis};
    options.audioRate = Rate();
    ASSERT_TRUE(webmtest::WriteFile(path, webmtest::MakeClip(options)));
    SetVideoPlatform(&kNoThreads);
    SetVideoRealtimeFunction(&ClockNow);
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 1)), nullptr);
    // One second of clock: frames 0 to 30 are due by its end, whatever the game's rate, and so
    // is their sound (the ring holds more than that, so nothing needs to be mixed meanwhile).
    const double rates[] = {10.0, 30.0, 60.0};
    uint64_t delivered[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        int overflows = 0;
        delivered[i] = DeliveredAtGameRate(path, source, rates[i], 1.0, false, overflows, [] {});
        EXPECT_EQ(overflows, 0) << rates[i] << " fps";
    }
    const double expected = 31.0 / 30.0 * Rate();
    for (int i = 0; i < 3; ++i)
    {
        // Within a Vorbis block: the decoder's first gives no samples, and the blocks met before
        // the next video frame may reach past the frame's end.
        EXPECT_NEAR(double(delivered[i]), expected, 2048.0) << rates[i] << " fps";
        EXPECT_EQ(delivered[i], delivered[2]) << rates[i] << " fps against 60 fps";
    }
    SetVideoRealtimeFunction(nullptr);
    SetVideoPlatform(nullptr);
    const std::string command = "rm -rf '" + std::string(dir) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(VideoClipAudioTest, ALoopingClipThatFitsItsFramePoolDeliversItsSoundOnceWithoutOverflow)
{
    char pattern[] = "/tmp/videoaudioXXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const std::string path = std::string(dir) + "/slow.webm";
    // 16 frames at 2 fps (8 s) with a stereo tone: the whole clip fits the default pool of 16.
    webmtest::ClipOptions options;
    options.fps = 2.0;
    options.frames = 16;
    options.audio = {webmtest::AudioKind::kVorbis};
    options.audioRate = Rate();
    ASSERT_TRUE(webmtest::WriteFile(path, webmtest::MakeClip(options)));
    SetVideoPlatform(&kNoThreads);
    SetVideoRealtimeFunction(&ClockNow);
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 1)), nullptr);
    // Two wraps of the loop; the mixer takes what the game frame lasted.
    const double seconds = 17.0;
    for (double fps : {8.0, 60.0})
    {
        int overflows = 0;
        const unsigned perFrame = unsigned(std::lround(Rate() / fps));
        const uint64_t delivered = DeliveredAtGameRate(path, source, fps, seconds, true, overflows, [&] {
            Frame();
            Mix(perFrame);
        });
        EXPECT_EQ(overflows, 0) << fps << " fps";
        // Frames 0 to 34 were shown, half a second of sound each, within a Vorbis block a lap;
        // frame 35's went in ahead of it (the mixer had taken sound since the last frame shown).
        const double expected = 36.0 * 0.5 * Rate();
        EXPECT_NEAR(double(delivered), expected, 3.0 * 2048.0) << fps << " fps";
    }
    SetVideoRealtimeFunction(nullptr);
    SetVideoPlatform(nullptr);
    const std::string command = "rm -rf '" + std::string(dir) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// Clips as short as a frame or two loop with their sound: each lap's frame is shown and heard
// once a lap (a one-frame clip has a pool of one frame, so the next lap must use that slot).
TEST_F(VideoClipAudioTest, ALoopingClipOfOneOrTwoFramesIsHeardEveryLap)
{
    char pattern[] = "/tmp/videoaudioXXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    SetVideoPlatform(&kNoThreads);
    SetVideoRealtimeFunction(&ClockNow);
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 1)), nullptr);
    struct Case
    {
        int frames;
        double fps;
    };
    for (const Case& c : {Case{1, 1.0}, Case{2, 2.0}})
    {
        SCOPED_TRACE(c.frames);
        const std::string path = std::string(dir) + "/short" + std::to_string(c.frames) + ".webm";
        webmtest::ClipOptions options; // one second of clip
        options.fps = c.fps;
        options.frames = c.frames;
        options.audio = {webmtest::AudioKind::kVorbis};
        options.audioRate = Rate();
        ASSERT_TRUE(webmtest::WriteFile(path, webmtest::MakeClip(options)));
        int overflows = 0;
        const unsigned perFrame = unsigned(std::lround(Rate() / 30.0));
        // 4.9 s of clock: five laps begun, a second of sound each (within a Vorbis block a lap),
        // and the sixth lap's first frame ahead of its loop point where the pool holds it beside
        // the frame shown (a pool of one does not).
        const uint64_t delivered = DeliveredAtGameRate(path, source, 30.0, 4.9, true, overflows, [&] {
            Frame();
            Mix(perFrame);
        });
        EXPECT_EQ(overflows, 0);
        const double ahead = c.frames > 1 ? 1.0 / c.fps : 0.0;
        EXPECT_NEAR(double(delivered), (5.0 + ahead) * Rate(), 5.0 * 2048.0);
    }
    SetVideoRealtimeFunction(nullptr);
    SetVideoPlatform(nullptr);
    const std::string command = "rm -rf '" + std::string(dir) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(VideoClipAudioTest, AfterAStallLongerThanTheRingTheNewestFramesSoundIsKept)
{
    char pattern[] = "/tmp/videoaudioXXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const std::string path = std::string(dir) + "/slow.webm";
    webmtest::ClipOptions options; // half a second of sound a frame
    options.fps = 2.0;
    options.frames = 16;
    options.audio = {webmtest::AudioKind::kVorbis};
    options.audioRate = Rate();
    ASSERT_TRUE(webmtest::WriteFile(path, webmtest::MakeClip(options)));
    SetVideoPlatform(&kNoThreads);
    SetVideoRealtimeFunction(&ClockNow);
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 1)), nullptr);
    VideoClipPlayback* p = static_cast<VideoClipPlayback*>(VideoPlaybackMgr::CreatePlaybackForClip(
        path.c_str(), path.c_str(), 0, 0, 4, false, false, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(p, nullptr);
    p->SetAudioTrackTarget(0, true, source);
    p->SetupAudioTrack(0);
    VideoAudioData* ring = p->GetAudioTracks()[0].audioData;
    ASSERT_NE(ring, nullptr);
    const size_t loggedBefore = audiotestsupport::LoggedMessages().size();
    gClock = 0.0;
    p->PlayWithClock();
    VideoDecodeThread thread(VideoPlaybackMgr::Get());
    auto show = [&](double at) {
        gClock = at;
        for (int i = 0; i < 40 && VideoPlaybackMgr::Get()->RunDecodePass(&thread); ++i)
        {
        }
        p->Update();
        int64_t index = -1;
        p->UpdateTexture(nullptr, index);
    };
    show(0.0);
    const uint32_t frameBytes = 4u * ring->GetChannels();
    const uint32_t fillAfterFirst = ring->GetFill() / frameBytes;
    ASSERT_GT(fillAfterFirst, 0u);
    // Three seconds later: frame 6 is due, five frames passed over: 3 s of sound for a ring of
    // under 1.4 s. Nothing is mixed meanwhile.
    show(3.05);
    const uint32_t capacity = ring->GetCapacity() / frameBytes;
    EXPECT_LE(ring->GetFill() / frameBytes, capacity);
    EXPECT_GT(ring->GetFill() / frameBytes, fillAfterFirst + uint32_t(Rate()) / 2 - 2048u)
        << "at least the shown frame's half second went in";
    const std::vector<audiotestsupport::LoggedMessage>& logged = audiotestsupport::LoggedMessages();
    for (size_t i = loggedBefore; i < logged.size(); ++i)
        EXPECT_NE(logged[i].text.rfind("VideoPlayback audio buffer overflow.", 0), 0u) << logged[i].text;
    VideoPlaybackMgr::DestroyPlayback(p);
    SetVideoRealtimeFunction(nullptr);
    SetVideoPlatform(nullptr);
    const std::string command = "rm -rf '" + std::string(dir) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// A WebM's Vorbis track at its own rate, played as a game plays it (the output mixed a game
// frame's worth after each frame): heard at 440 Hz within 0.5 % on both sides, at its level
// (a mono track at -3 dB a side), with no gap past the start and no overflow of the ring.
TEST_F(VideoClipAudioTest, AVorbisTrackAtAnyRateIsHeardAtItsOwnPitchWithoutGapsOrOverflow)
{
    char pattern[] = "/tmp/videoaudioXXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    SetVideoPlatform(&kNoThreads);
    SetVideoRealtimeFunction(&ClockNow);
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    const int output = Rate();
    for (const int rate : {8000, 11025, 22050, 44100, 48000, 96000, 192000})
        for (const int channels : {1, 2})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels");
            const std::string path = std::string(dir) + "/tone" + std::to_string(rate) + "_" +
                                     std::to_string(channels) + ".webm";
            webmtest::ClipOptions options;
            options.audio = {webmtest::AudioKind::kVorbis};
            options.audioRate = rate;
            options.audioChannels = channels;
            options.frames = 60;
            ASSERT_TRUE(webmtest::WriteFile(path, webmtest::MakeClip(options)));
            AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 0)), nullptr);
            std::vector<float> out;
            int overflows = 0;
            const uint64_t written = DeliveredAtGameRate(path, source, 30.0, 1.5, false, overflows, [&] {
                Frame();
                const std::vector<float> part = Mix(unsigned(output / 30));
                out.insert(out.end(), part.begin(), part.end());
            });
            EXPECT_GT(written, uint64_t(rate));
            EXPECT_EQ(overflows, 0);
            const long first = audiosourcetestsupport::FirstAudibleFrame(out);
            ASSERT_GE(first, 0);
            const size_t from = size_t(first) + 2048;
            ASSERT_GT(out.size() / 2, from + 16384);
            for (int side = 0; side < 2; ++side)
                EXPECT_NEAR(soundmeasure::SpectralPeak(out, 2, side, from, 16384, double(output)), 440.0, 2.2)
                    << "side " << side;
            // Through the video's two seconds of tone, bar its fade-out at the end.
            const std::vector<float> heard(out.begin(), out.begin() + long(from + 16384) * 2);
            EXPECT_LE(soundmeasure::LongestGap(heard, 2, 0, from), 2u);
            // The clip's tone is 0.5 on every channel: a mono track reaches each side at -3 dB.
            const double expected = 20.0 * std::log10(0.5 / std::sqrt(2.0)) - (channels == 1 ? 3.0103 : 0.0);
            for (int side = 0; side < 2; ++side)
                EXPECT_NEAR(soundmeasure::LevelDb(out, 2, side, from, 16384), expected, 1.0) << "side " << side;
        }
    SetVideoRealtimeFunction(nullptr);
    SetVideoPlatform(nullptr);
    const std::string command = "rm -rf '" + std::string(dir) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}
} // namespace videoclipaudiotests

namespace videoclipaudiotests
{
// WebM files the ffmpeg program makes (VP8 and Vorbis, two seconds of tones, one a channel) of
// the layouts and rates given, played as a game plays a clip through an audio source, against
// ffmpeg's decode of the same file folded to the output's stereo at its rate: every channel's
// tone at its pitch within 0.5 % and its level on each side within 1 dB (a mono track at -3 dB a
// side, as the reference), no gap longer than the reference's, the tones' length within one
// block (the start is the player's: its ring fills before the first frame is shown).
class VideoClipReferenceTest : public VideoClipAudioTest
{
protected:
    void ExpectWebmClipsAsTheReference(const std::vector<std::pair<int, int>>& rows /* channels, rate */);
};

void VideoClipReferenceTest::ExpectWebmClipsAsTheReference(const std::vector<std::pair<int, int>>& rows)
{
    static const char* const layouts[] = {"mono", "stereo", "3.0", "quad", "5.0", "5.1", "6.1", "7.1"};
    referencesound::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    SetVideoPlatform(&kNoThreads);
    SetVideoRealtimeFunction(&ClockNow);
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    const int output = Rate();
    for (const auto& [channels, rate] : rows)
    {
        SCOPED_TRACE(testing::Message() << layouts[channels - 1] << " at " << rate << " Hz");
        const std::string name = std::to_string(channels) + "_" + std::to_string(rate);
        const std::string raw = folder.File("tones" + name + ".f32"), path = folder.File("clip" + name + ".webm");
        ASSERT_TRUE(referencesound::WriteRaw(raw, referencesound::Tones(channels, rate, rate * 2)));
        std::string failure;
        ASSERT_TRUE(referencesound::Run(
            "ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:s=64x48:r=30:d=2 -f f32le -ar " +
                std::to_string(rate) + " -ch_layout " + layouts[channels - 1] + " -i '" + raw +
                "' -c:v libvpx -b:v 200k -c:a libvorbis -q:a 6 -shortest '" + path + "'",
            &failure))
            << failure;
        const std::vector<float> reference = referencesound::ReferenceDecode(path, 2, output);
        ASSERT_FALSE(reference.empty());
        referencesound::Expectation e;
        e.rate = output;
        e.toneCount = channels;
        e.toneFrames = size_t(output) * 2;
        e.alignStart = false;
        const referencesound::Measures theirs = referencesound::Measure(reference, e);
        AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 0)), nullptr);
        std::vector<float> heard;
        int overflows = 0;
        DeliveredAtGameRate(path, source, 30.0, 2.8, false, overflows, [&] {
            Frame();
            const std::vector<float> part = Mix(unsigned(output / 30));
            heard.insert(heard.end(), part.begin(), part.end());
        });
        EXPECT_EQ(overflows, 0);
        referencesound::ExpectAsReference(heard, theirs, e);
    }
    SetVideoRealtimeFunction(nullptr);
    SetVideoPlatform(nullptr);
}

// Every layout Vorbis states and the rates of real files in a covering walk (layout i at rate i,
// and 7.1 at 8 kHz again): the rate only reaches the feed's resampler, the layout the reader's
// order and the mix. The high rates have a table of their own below.
TEST_F(VideoClipReferenceTest, AWebmMadeByFfmpegOfEveryLayoutAndRateIsHeardAsTheReference)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    ExpectWebmClipsAsTheReference({{1, 8000}, {2, 11025}, {3, 22050}, {4, 44100}, {5, 48000}, {6, 192000},
                                          {7, 11025}, {8, 8000}, {8, 44100}, {6, 22050}});
}

// At the rates the resampler halves or quarters, a game frame's mix takes two or four times its
// output frames from the ring: the shown frame's sound alone left it 3,185 frames before a
// 3,200-frame mix at 96 kHz (a 44-frame gap at 0.43 s on every layout), so the sound of frames
// decoded ahead goes in as the mixer needs it.
TEST_F(VideoClipReferenceTest, AWebmMadeByFfmpegAt96Or192kHzIsHeardWithoutTheGapsTheReferenceLacks)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    ExpectWebmClipsAsTheReference({{1, 96000}, {2, 96000}, {6, 96000}, {8, 96000}, {1, 192000}, {2, 192000},
                                          {8, 192000}});
}
} // namespace videoclipaudiotests

namespace videoclipaudiotests
{
// The sound of frames decoded ahead goes to the mixer before they are shown; a looping clip's
// pool holds the next lap's first frames near its end. Looping turned off there, those frames are
// never shown: their sound must not be heard after the clip's end.
TEST_F(VideoClipAudioTest, ALoopTurnedOffNearTheEndHearsNoSoundOfTheLapNotPlayed)
{
    char pattern[] = "/tmp/videoaudioXXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    SetVideoPlatform(&kNoThreads);
    SetVideoRealtimeFunction(&ClockNow);
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 1)), nullptr);
    const unsigned perGameFrame = unsigned(std::lround(Rate() / 60.0));
    const auto mix = [&] {
        Frame();
        Mix(perGameFrame);
    };
    for (int rate : {8000, 48000, 192000})
    {
        const std::string path = std::string(dir) + "/tone" + std::to_string(rate) + ".webm";
        webmtest::ClipOptions options;
        options.fps = 30.0;
        options.frames = 30;
        options.audio = {webmtest::AudioKind::kVorbis};
        options.audioRate = rate;
        ASSERT_TRUE(webmtest::WriteFile(path, webmtest::MakeClip(options)));
        // 100 steps of a 60 fps game: steps 50 to 59 show frames 25 to 29, the last; at 60 the
        // next lap would begin.
        int overflows = 0;
        const uint64_t once = DeliveredAtGameRate(path, source, 60.0, 100.0 / 60.0, false, overflows, mix);
        ASSERT_GT(once, uint64_t(rate) * 9 / 10) << rate;
        for (int offAt : {50, 54, 56, 57, 58, 59})
        {
            const uint64_t written = DeliveredAtGameRate(path, source, 60.0, 100.0 / 60.0, true, overflows, mix,
                                                         [offAt](int step, VideoClipPlayback* p) {
                                                             if (step == offAt)
                                                                 p->SetLoop(false);
                                                         });
            EXPECT_EQ(written, once) << rate << " Hz, looping turned off at step " << offAt;
            EXPECT_EQ(overflows, 0);
        }
    }
    SetVideoRealtimeFunction(nullptr);
    SetVideoPlatform(nullptr);
    const std::string command = "rm -rf '" + std::string(dir) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}
} // namespace videoclipaudiotests

namespace videoclipaudiotests
{
// Looping turned off near the end and on again before it: the next lap's sound that went back
// out of the ring goes in again, and the lap is heard whole, as with looping never turned off.
TEST_F(VideoClipAudioTest, ALoopTurnedOffAndOnAgainBeforeTheEndHearsTheNextLapWhole)
{
    char pattern[] = "/tmp/videoaudioXXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    SetVideoPlatform(&kNoThreads);
    SetVideoRealtimeFunction(&ClockNow);
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 1)), nullptr);
    const unsigned perGameFrame = unsigned(std::lround(Rate() / 60.0));
    for (int rate : {8000, 48000, 192000})
    {
        const std::string path = std::string(dir) + "/tone" + std::to_string(rate) + ".webm";
        webmtest::ClipOptions options;
        options.fps = 30.0;
        options.frames = 30;
        options.audio = {webmtest::AudioKind::kVorbis};
        options.audioRate = rate;
        ASSERT_TRUE(webmtest::WriteFile(path, webmtest::MakeClip(options)));
        // 100 steps of a 60 fps game: the second lap begins at step 60.
        std::vector<float> always;
        int overflows = 0;
        const uint64_t looped = DeliveredAtGameRate(path, source, 60.0, 100.0 / 60.0, true, overflows, [&] {
            Frame();
            const std::vector<float> part = Mix(perGameFrame);
            always.insert(always.end(), part.begin(), part.end());
        });
        for (int offAt : {54, 57, 58})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, looping off at step " << offAt);
            std::vector<float> toggled;
            const uint64_t written = DeliveredAtGameRate(
                path, source, 60.0, 100.0 / 60.0, true, overflows,
                [&] {
                    Frame();
                    const std::vector<float> part = Mix(perGameFrame);
                    toggled.insert(toggled.end(), part.begin(), part.end());
                },
                [offAt](int step, VideoClipPlayback* p) {
                    if (step == offAt)
                        p->SetLoop(false);
                    if (step == offAt + 1)
                        p->SetLoop(true);
                });
            EXPECT_EQ(written, looped);
            EXPECT_EQ(overflows, 0);
            ASSERT_EQ(toggled.size(), always.size());
            float worst = 0.0f;
            for (size_t i = 0; i < toggled.size(); ++i)
                worst = std::max(worst, std::fabs(toggled[i] - always[i]));
            EXPECT_LT(worst, 1e-6f);
        }
    }
    SetVideoRealtimeFunction(nullptr);
    SetVideoPlatform(nullptr);
    const std::string command = "rm -rf '" + std::string(dir) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// A looping WebM made by ffmpeg (a 441 Hz tone, whole cycles a lap: its own decode, lap after
// lap, is seamless) played as a game plays it at 24, 30 and 60 fps, at clip rates from 8 to
// 96 kHz, over four loop points. A lap's sound is the clip's length of ffmpeg's decode (the
// last Vorbis block is padded past it; at 8 kHz the file's duration, set by that block, is
// longer than all of it), the next lap's goes into the ring before the loop point.
// Around every loop point no silence longer than the reference's own end joined to its start
// (by two frames, for a zero crossing at another phase); and each lap after the first is
// ffmpeg's decode sample by sample, a lap's length after the one before: within -28 dB, where
// one frame lost or repeated at a loop point puts the laps after it out by -25 dB.
TEST_F(VideoClipReferenceTest, ALoopingWebmIsHeardLapAfterLapAsTheReferenceWithoutAGap)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    referencesound::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    SetVideoPlatform(&kNoThreads);
    SetVideoRealtimeFunction(&ClockNow);
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    const size_t output = size_t(Rate());
    const int laps = 5;
    for (const int rate : {8000, 22050, 44100, 48000, 96000})
    {
        const std::string path = folder.File("loop" + std::to_string(rate) + ".webm");
        std::string failure;
        ASSERT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=441:sample_rate=" +
                                            std::to_string(rate) +
                                            ":duration=1 -f lavfi -i testsrc2=size=64x48:rate=30:duration=1 "
                                            "-map 0:a -map 1:v -c:v libvpx -b:v 200k -c:a libvorbis -q:a 6 '" +
                                            path + "'",
                                        &failure))
            << failure;
        const std::vector<float> reference = referencesound::ReferenceDecode(path, 2, int(output));
        ASSERT_GE(reference.size(), output * 2);
        // The clip's length of the reference, or all of it where the clip is longer (at 8 kHz the
        // file's duration, set by the padded last block, counts 31 frames for the video's 30).
        double duration = 0.0;
        {
            VideoClipPlayback* p = static_cast<VideoClipPlayback*>(VideoPlaybackMgr::CreatePlaybackForClip(
                path.c_str(), path.c_str(), 0, 0, 4, false, false, nullptr, nullptr, nullptr, nullptr));
            ASSERT_NE(p, nullptr);
            duration = double(p->GetDuration());
            VideoPlaybackMgr::DestroyPlayback(p);
        }
        const size_t lapFrames = std::min(reference.size() / 2, size_t(std::llround(duration * double(output))));
        std::vector<float> joined(reference.begin() + long(lapFrames - output / 4) * 2,
                                  reference.begin() + long(lapFrames) * 2);
        joined.insert(joined.end(), reference.begin(), reference.begin() + long(output / 4) * 2);
        const size_t joinGap = soundmeasure::LongestGap(joined, 2, 0, 0);
        for (const double fps : {24.0, 30.0, 60.0})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz at " << fps << " fps");
            AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 0)), nullptr);
            std::vector<float> heard;
            int overflows = 0;
            const unsigned perFrame = unsigned(std::lround(double(output) / fps));
            DeliveredAtGameRate(path, source, fps, double(laps) - 0.5, true, overflows, [&] {
                Frame();
                const std::vector<float> part = Mix(perFrame);
                heard.insert(heard.end(), part.begin(), part.end());
            });
            EXPECT_EQ(overflows, 0);
            const long first = audiosourcetestsupport::FirstAudibleFrame(heard);
            ASSERT_GE(first, 0);
            const size_t frames = heard.size() / 2;
            ASSERT_GT(frames, size_t(first) + lapFrames * size_t(laps - 1) + output / 4);
            // The first lap is placed by its sound: the lag at which the reference's second
            // quarter second matches best (the start is the player's).
            double best = 1e30;
            size_t start = 0;
            for (size_t lag = size_t(first > 256 ? first - 256 : 0); lag < size_t(first) + 256; ++lag)
            {
                double e = 0.0;
                for (size_t i = output / 4; i < output / 2; ++i)
                {
                    const double d = double(heard[(lag + i) * 2]) - double(reference[i * 2]);
                    e += d * d;
                }
                if (e < best)
                    best = e, start = lag;
            }
            for (int lap = 1; lap < laps; ++lap)
            {
                SCOPED_TRACE(testing::Message() << "lap " << lap);
                const size_t loopPoint = start + size_t(lap) * lapFrames;
                const std::vector<float> around(heard.begin() + long(loopPoint - output / 4) * 2,
                                                heard.begin() + long(loopPoint + output / 4) * 2);
                EXPECT_LE(soundmeasure::LongestGap(around, 2, 0, 0), joinGap + 2u);
                if (lap + 1 == laps)
                    break; // the run ends a quarter into it
                double e = 0.0, power = 0.0;
                for (size_t i = 0; i < lapFrames; ++i)
                {
                    const double d = double(heard[(loopPoint + i) * 2]) - double(reference[i * 2]);
                    e += d * d;
                    power += double(reference[i * 2]) * double(reference[i * 2]);
                }
                const double errorDb = 10.0 * std::log10(std::max(e / power, 1e-30));
                EXPECT_LT(errorDb, -28.0);
            }
        }
    }
    SetVideoRealtimeFunction(nullptr);
    SetVideoPlatform(nullptr);
}
} // namespace videoclipaudiotests

namespace videoclipaudiotests
{
// The heard frame within ±`reach` of `around` where the reference's noise from `from` matches
// best over `window` frames (left channels).
size_t BestMatch(const std::vector<float>& heard, const std::vector<float>& reference, size_t around, size_t reach,
                 size_t from, size_t window)
{
    double best = 1e30;
    size_t at = around;
    const size_t frames = heard.size() / 2;
    for (size_t lag = around > reach ? around - reach : 0; lag < around + reach && lag + window < frames; ++lag)
    {
        double e = 0.0;
        for (size_t i = 0; i < window && e < best; ++i)
        {
            const double d = double(heard[(lag + i) * 2]) - double(reference[(from + i) * 2]);
            e += d * d;
        }
        if (e < best)
            best = e, at = lag;
    }
    return at;
}

// A looping WebM of noise (its sound found by matching: no lag is the same as another) made by
// ffmpeg at the table's clip rates, 30 fps pictures for 1 s, played as a game plays it at 24, 30
// and 60 fps over five laps. Each lap's sound starts where its picture starts, within one audio
// block: a lap's picture is the clip's 30 frames (ffmpeg's count), so its sound is cut there too.
// At 8 kHz the file's duration, padded by the last Vorbis block to 1.032 s, counted 31 frames:
// the picture's lap was a frame longer than the sound's, and the sound ran ahead lap after lap.
TEST_F(VideoClipReferenceTest, ALoopingWebmsSoundStartsEveryLapWithItsPicture)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg", "ffprobe");
    referencesound::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    SetVideoPlatform(&kNoThreads);
    SetVideoRealtimeFunction(&ClockNow);
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    const size_t output = size_t(Rate());
    const int laps = 5;
    for (const int rate : {8000, 22050, 44100, 48000, 96000})
    {
        const std::string path = folder.File("noise" + std::to_string(rate) + ".webm");
        std::string failure;
        ASSERT_TRUE(
            referencesound::Run("ffmpeg -nostdin -v error -y -f lavfi -i anoisesrc=color=white:seed=7:amplitude=0.4:"
                                "sample_rate=" +
                                    std::to_string(rate) +
                                    ":duration=1 -f lavfi -i testsrc2=size=64x48:rate=30:duration=1 "
                                    "-map 0:a -map 1:v -c:v libvpx -b:v 200k -c:a libvorbis -q:a 6 '" +
                                    path + "'",
                                &failure))
            << failure;
        const std::vector<float> reference = referencesound::ReferenceDecode(path, 2, int(output));
        ASSERT_GE(reference.size(), output * 2);
        double lapSeconds = 0.0;
        {
            // The picture's frames, ffprobe's count, against the playback's.
            std::string counted;
            ASSERT_TRUE(referencesound::Run("ffprobe -v error -count_frames -select_streams v -show_entries "
                                            "stream=nb_read_frames -of csv=p=0 '" +
                                                path + "' > '" + folder.File("count.txt") + "'",
                                            &failure))
                << failure;
            FILE* f = fopen(folder.File("count.txt").c_str(), "r");
            ASSERT_NE(f, nullptr);
            int frames = 0;
            EXPECT_EQ(fscanf(f, "%d", &frames), 1);
            fclose(f);
            VideoClipPlayback* p = static_cast<VideoClipPlayback*>(VideoPlaybackMgr::CreatePlaybackForClip(
                path.c_str(), path.c_str(), 0, 0, 4, false, false, nullptr, nullptr, nullptr, nullptr));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->GetFrameCount(), uint64_t(frames)) << rate << " Hz";
            // The picture's lap: the clock is wrapped by the duration to choose the frame shown.
            lapSeconds = double(p->GetDuration());
            VideoPlaybackMgr::DestroyPlayback(p);
        }
        for (const double fps : {24.0, 30.0, 60.0})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz at " << fps << " fps");
            AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 0)), nullptr);
            std::vector<float> heard;
            int overflows = 0;
            const unsigned perFrame = unsigned(std::lround(double(output) / fps));
            DeliveredAtGameRate(path, source, fps, double(laps) - 0.5, true, overflows,
                                [&]
                                {
                                    Frame();
                                    const std::vector<float> part = Mix(perFrame);
                                    heard.insert(heard.end(), part.begin(), part.end());
                                });
            EXPECT_EQ(overflows, 0);
            const long first = audiosourcetestsupport::FirstAudibleFrame(heard);
            ASSERT_GE(first, 0);
            const size_t skip = output / 20, window = 1024;
            const size_t soundStart = BestMatch(heard, reference, size_t(first) + skip, 512, skip, window) - skip;
            for (int lap = 1; lap < laps; ++lap)
            {
                SCOPED_TRACE(testing::Message() << "lap " << lap);
                const double picture = double(lap) * lapSeconds * double(output);
                const size_t around = soundStart + size_t(std::llround(picture)) + skip;
                const size_t sound = BestMatch(heard, reference, around, output / 20, skip, window) - skip;
                EXPECT_NEAR(double(sound - soundStart), picture, 1024.0);
            }
            source->Stop(true);
        }
    }
    SetVideoRealtimeFunction(nullptr);
    SetVideoPlatform(nullptr);
}
} // namespace videoclipaudiotests

namespace videoclipaudiotests
{
// A WebM's sound starts with its first picture and plays on without a gap, as ffmpeg's decode of
// it: files of ffmpeg's and of the sample's writer, at every picture rate a game meets (24, 25,
// 30, 50 and 60 fps), played at 60, 30 and 24 fps. The first sound heard lies within one audio
// block of the reference's own lead-in, and no silence after it is longer than the reference's.
// Where a game frame outlasts a picture (24 or 25 fps pictures at 30 fps, 50 or 60 at 24) the
// first frame's sound alone went in before the mixer took two game frames' worth: 8 to 12 ms of
// silence after 35 to 55 ms of sound.
TEST_F(VideoClipReferenceTest, AWebmsSoundStartsWithItsFirstPictureAtEveryFrameRate)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    referencesound::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    SetVideoPlatform(&kNoThreads);
    SetVideoRealtimeFunction(&ClockNow);
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    const size_t output = size_t(Rate());
    for (const int videoFps : {24, 25, 30, 50, 60})
        for (const int rate : {8000, 48000})
            for (const bool ours : {false, true})
            {
                const std::string path = folder.File("start" + std::to_string(videoFps) + "_" + std::to_string(rate) +
                                                     (ours ? "w" : "f") + ".webm");
                std::string failure;
                if (ours)
                {
                    // The writer the sample's clips come from: frame i at i / fps, the sound from 0.
                    webmtest::ClipOptions options;
                    options.fps = videoFps;
                    options.frames = videoFps;
                    options.audio = {webmtest::AudioKind::kVorbis};
                    options.audioRate = rate;
                    ASSERT_TRUE(webmtest::WriteFile(path, webmtest::MakeClip(options)));
                }
                else
                    ASSERT_TRUE(referencesound::Run(
                        "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=441:sample_rate=" +
                            std::to_string(rate) +
                            ":duration=1 -f lavfi -i testsrc2=size=64x48:rate=" + std::to_string(videoFps) +
                            ":duration=1 -map 0:a -map 1:v -c:v libvpx -b:v 200k -c:a libvorbis "
                            "-q:a 6 '" +
                            path + "'",
                        &failure))
                        << failure;
                const std::vector<float> reference = referencesound::ReferenceDecode(path, 2, int(output));
                const long theirs = audiosourcetestsupport::FirstAudibleFrame(reference);
                ASSERT_GE(theirs, 0);
                for (const double fps : {60.0, 30.0, 24.0})
                {
                    SCOPED_TRACE(testing::Message() << (ours ? "written here, " : "ffmpeg's, ") << videoFps
                                                    << " fps pictures, " << rate << " Hz, played at " << fps << " fps");
                    AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 0)), nullptr);
                    std::vector<float> heard;
                    int overflows = 0;
                    const unsigned perFrame = unsigned(std::lround(double(output) / fps));
                    DeliveredAtGameRate(path, source, fps, 0.5, false, overflows,
                                        [&]
                                        {
                                            Frame();
                                            const std::vector<float> part = Mix(perFrame);
                                            heard.insert(heard.end(), part.begin(), part.end());
                                        });
                    EXPECT_EQ(overflows, 0);
                    // The clock starts at the first step, whose mix is the first heard.
                    const long onset = audiosourcetestsupport::FirstAudibleFrame(heard);
                    ASSERT_GE(onset, 0);
                    EXPECT_NEAR(double(onset), double(theirs), 1024.0);
                    // Nor a gap once it has started (past the ring's fade-in), over the first
                    // pictures' quarter second.
                    const std::vector<float> begun(heard.begin() + (onset + 64) * 2,
                                                   heard.begin() + (onset + long(output) / 4) * 2);
                    const std::vector<float> theirsBegun(reference.begin() + (theirs + 64) * 2,
                                                         reference.begin() + (theirs + long(output) / 4) * 2);
                    EXPECT_LE(soundmeasure::LongestGap(begun, 2, 0, 0),
                              soundmeasure::LongestGap(theirsBegun, 2, 0, 0) + 2u);
                    source->Stop(true);
                }
            }
    SetVideoRealtimeFunction(nullptr);
    SetVideoPlatform(nullptr);
}
} // namespace videoclipaudiotests
