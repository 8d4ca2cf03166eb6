// The platform media loader's audio tap: a loader over the bars movie whose playback routes its
// audio track to an engine audio source gets a tap; the tap, run as the platform's audio thread
// runs it with a 440 Hz stereo source, silences the platform's copy, fills the playback's ring
// with the interleaved samples that the audio source then plays, discards the ring on an empty
// time range and writes nothing once the output is stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include "engine/audio/VideoAudioData.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/files/FileSystem.h"
#include "engine/video/platform/AVFoundationMediaLoader.h"
#include "engine/video/platform/PlayerPriv.h"
#include "platform/pal/MediaAudioOutput.h"
#include "platform/pal/MediaDispatch.h"
#include "platform/pal/MediaPlayer.h"
#include "platform/pal/RunLoop.h"
#include "platform/pal/testing/VirtualClock.h"
#include "tests/engine/audio/source/AudioSourceTestSupport.h"
#include "tests/engine/video/platform/PoolTestSupport.h"
#include "tests/engine/video/platform/TestNativePlayback.h"
#include "tests/platform/pal/MediaTestClips.h"
#include "tests/support/ReferenceSound.h"
#include "tools/sample/SampleMovieWriter.h"

namespace medialoadertaptests
{
// Holds the writer of the ring's overflow warning (a process call inside WriteAudioSamples)
// until the test lets it go.
struct OverflowGate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
};
// The magnitude of the `hz` component of one channel of interleaved samples (half the amplitude
// of a sine at that frequency).
double ToneMagnitude(const std::vector<float>& samples, int channels, int channel, size_t from, double hz, double rate)
{
    double re = 0.0, im = 0.0;
    size_t n = 0;
    for (size_t f = from; f * size_t(channels) + size_t(channel) < samples.size(); ++f, ++n)
    {
        const double x = samples[f * size_t(channels) + size_t(channel)];
        re += x * std::cos(2.0 * M_PI * hz * double(f) / rate);
        im -= x * std::sin(2.0 * M_PI * hz * double(f) / rate);
    }
    return n > 0 ? std::sqrt(re * re + im * im) / double(n) : 0.0;
}

OverflowGate& Gate()
{
    static OverflowGate gate;
    return gate;
}
void HoldOverflowWriter(const LogEntry& entry, LogType, bool)
{
    if (std::string(entry.message.c_str()).find("audio buffer overflow") == std::string::npos)
        return;
    medialoadertaptests::OverflowGate& gate = medialoadertaptests::Gate();
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.inside = true;
    gate.changed.notify_all();
    gate.changed.wait(lock, [&] { return gate.release; });
}

class MediaLoaderTap : public audiosourcetestsupport::AudioSourceTest
{
protected:
    // Declared first so it outlives every player a test makes on it.
    pal::VirtualClock outputClock{0.0};
    void SetUp() override
    {
        audiosourcetestsupport::AudioSourceTest::SetUp();
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
        pal::MarkCurrentThreadAsMain();
        pal::SetMainDispatchQueue(&mainLoop);
        char pattern[] = "/tmp/medialoadertapXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        path = root + "/bars.mp4";
        ASSERT_TRUE(samplemovie::WriteMovieFile(path, samplemovie::MakeMovie(samplemovie::MovieOptions())));
    }
    void TearDown() override
    {
        loader.reset();
        pal::AVPlayer::SetClockForTesting(nullptr);
        playback.ReleaseAudioTrackData();
        mainLoop.RunOneTurn();
        pal::SetMainDispatchQueue(nullptr);
        videoplatformtest::DrainVideoReadBufferPool();
        unlink(path.c_str());
        rmdir(root.c_str());
        audiosourcetestsupport::AudioSourceTest::TearDown();
    }
    // One process call of `frames` stereo frames of the tone from `at` (frames), with a time range
    // of that length (0: the empty range of a seek).
    long Run(long frames, long at, long rangeFrames)
    {
        left.assign(size_t(frames), 0.0f);
        right.assign(size_t(frames), 0.0f);
        pal::AudioBufferList buffers;
        buffers.mNumberBuffers = 2;
        buffers.mBuffers[0].mData = left.data();
        buffers.mBuffers[1].mData = right.data();
        pal::AudioStreamBasicDescription format;
        format.mSampleRate = 44100;
        format.mChannelsPerFrame = 2;
        long out = -1;
        pal::MTAudioProcessingTapRun(
            loader->GetAudioTap(0), format, 512, frames, &buffers, &out,
            [&](long n, pal::AudioBufferList* list, pal::CMTimeRange* range, long* got)
            {
                for (uint32_t b = 0; b < list->mNumberBuffers; ++b)
                {
                    float* samples = static_cast<float*>(list->mBuffers[b].mData);
                    for (long f = 0; f < n; ++f)
                        samples[f] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(at + f) / 44100.0));
                    list->mBuffers[b].mDataByteSize = uint32_t(n) * 4u;
                }
                *range = pal::CMTimeRangeMake(pal::CMTimeMake(at, 44100), pal::CMTimeMake(rangeFrames, 44100));
                *got = n;
                return 0;
            });
        silenced = buffers.mBuffers[0].mDataByteSize == 0 && buffers.mBuffers[1].mDataByteSize == 0;
        return out;
    }

    // Writes the recipe's clip, routes its first track to `source` and plays three seconds of it,
    // each block rendered by the platform's audio thread (`output`, on `outputClock`) and then
    // mixed by the engine: answers the engine's output. The source keeps up: the ring is never
    // left undrained (a gtest failure says at which block).
    std::vector<float> PlayTapped(const mediatestclips::ClipRecipe& recipe, AudioSource* source,
                                  pal::ManualMediaAudioOutput& output, int mixRate)
    {
        const std::vector<uint8_t> clip = mediatestclips::MakeClip(recipe);
        EXPECT_FALSE(clip.empty());
        const std::string file = root + "/tapped.mp4";
        if (clip.empty() || !samplemovie::WriteMovieFile(file, clip))
            return {};
        std::vector<float> played = PlayTappedFile(file, recipe.audioChannels, source, output, mixRate);
        unlink(file.c_str());
        return played;
    }
    // The same of a movie file of `channels` sound channels.
    std::vector<float> PlayTappedFile(const std::string& file, int channels, AudioSource* source,
                                      pal::ManualMediaAudioOutput& output, int mixRate)
    {
        std::vector<float> played;
        playback.ReleaseAudioTrackData();
        playback.SetAudioTrackTarget(0, true, source);
        owner.playback = &playback;
        loader = std::make_unique<AVFoundationMediaLoader>(&owner, false);
        EXPECT_TRUE(loader->OpenWithURL(file.c_str()));
        const auto settled = [](AVFoundationMediaLoader& l)
        { return l.IsReady() && !l.IsChangingCompositionRateMultiplier() && !pal::CMTIME_IS_VALID(l.GetPendingSeekTime()); };
        for (int i = 0; i < 2000 && !loader->IsReady(); ++i)
            mainLoop.WaitAndRunOneTurn(0.5);
        EXPECT_TRUE(loader->IsReady());
        EXPECT_EQ(loader->GetNumAudioChannels(0), channels);
        EXPECT_NE(loader->GetAudioTap(0), nullptr);
        if (!loader->IsReady() || loader->GetAudioTap(0) == nullptr)
            return played;
        loader->Play();
        for (int i = 0; i < 2000 && !settled(*loader); ++i)
            mainLoop.WaitAndRunOneTurn(0.5);
        EXPECT_TRUE(settled(*loader));
        const uint32_t free0 = playback.GetFreeSampleFrames(0);
        for (int block = 0; block < 60; ++block)
        {
            output.Render(2400);
            outputClock.Advance(2400.0 / 48000.0);
            Frame();
            const std::vector<float> part = Mix(size_t(mixRate / 20));
            played.insert(played.end(), part.begin(), part.end());
            EXPECT_GT(playback.GetFreeSampleFrames(0), free0 / 4) << "block " << block << ": the ring is not drained";
        }
        loader.reset();
        return played;
    }

    // Plays a movie file direct (no audio source: the platform's own output mixes its sound) for
    // `blocks` blocks of 4096 frames of the 48 kHz output; answers what the output heard and the
    // player's asset seconds a second.
    std::vector<float> PlayDirect(const std::string& file, pal::ManualMediaAudioOutput& output, int blocks,
                                  double* speed)
    {
        std::vector<float> heard;
        videoplatformtest::TestNativePlayback directPlayback;
        directPlayback.SetAudioTrackTarget(0, true, nullptr);
        PlayerPriv directOwner;
        directOwner.playback = &directPlayback;
        auto direct = std::make_unique<AVFoundationMediaLoader>(&directOwner, false);
        EXPECT_TRUE(direct->OpenWithURL(file.c_str()));
        const auto settled = [](AVFoundationMediaLoader& l)
        { return l.IsReady() && !l.IsChangingCompositionRateMultiplier() && !pal::CMTIME_IS_VALID(l.GetPendingSeekTime()); };
        for (int i = 0; i < 2000 && !direct->IsReady(); ++i)
            mainLoop.WaitAndRunOneTurn(0.5);
        EXPECT_TRUE(direct->IsReady());
        EXPECT_EQ(direct->GetAudioTap(0), nullptr);
        if (!direct->IsReady())
            return heard;
        direct->Play();
        for (int i = 0; i < 2000 && !settled(*direct); ++i)
            mainLoop.WaitAndRunOneTurn(0.5);
        EXPECT_TRUE(settled(*direct));
        for (int block = 0; block < blocks; ++block)
        {
            const std::vector<float> part = output.Render(4096);
            outputClock.Advance(4096.0 / 48000.0);
            heard.insert(heard.end(), part.begin(), part.end());
        }
        *speed = direct->GetPlayerItem()->AssetSecondsPerSecond();
        return heard;
    }

    pal::RunLoop mainLoop;
    std::string root, path;
    videoplatformtest::TestNativePlayback playback;
    PlayerPriv owner;
    std::unique_ptr<AVFoundationMediaLoader> loader;
    std::vector<float> left, right;
    bool silenced = false;
};
} // namespace medialoadertaptests

using medialoadertaptests::MediaLoaderTap;

TEST_F(MediaLoaderTap, ATrackRoutedToAnAudioSourceIsTappedIntoItsRing)
{
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 1)), nullptr);
    playback.SetAudioTrackTarget(0, true, source);
    owner.playback = &playback;
    loader = std::make_unique<AVFoundationMediaLoader>(&owner, false);
    ASSERT_TRUE(loader->OpenWithURL(path.c_str()));
    for (int i = 0; i < 2000 && !loader->IsReady(); ++i)
        mainLoop.WaitAndRunOneTurn(0.5);
    ASSERT_TRUE(loader->IsReady());
    ASSERT_EQ(loader->GetNumAudioTracks(), 1);
    ASSERT_NE(loader->GetAudioTap(0), nullptr);
    EXPECT_EQ(loader->GetDirectAudioInfoCount(), 0u) << "no direct track";
    auto mix = loader->GetPlayerItem()->audioMix();
    ASSERT_NE(mix, nullptr);
    ASSERT_EQ(mix->inputParameters().size(), 1u);
    EXPECT_EQ(mix->inputParameters()[0]->audioTapProcessor(), loader->GetAudioTap(0));
    ASSERT_NE(playback.GetAudioTracks()[0].audioData, nullptr) << "the ring made at the track's format";

    // Two buffers of 512 frames: 512 interleaved stereo frames into the ring, the platform's copy
    // silenced.
    const uint32_t free0 = playback.GetFreeSampleFrames(0);
    long at = 0;
    for (int call = 0; call < 40; ++call, at += 512)
    {
        EXPECT_EQ(Run(512, at, 512), 0) << call;
        EXPECT_TRUE(silenced) << call;
    }
    EXPECT_EQ(playback.GetFreeSampleFrames(0) + 40u * 512u, free0);
    Frame();
    const std::vector<float> out = Mix(8192);
    const long first = audiosourcetestsupport::FirstAudibleFrame(out);
    ASSERT_GE(first, 0);
    EXPECT_GT(audiosourcetestsupport::ChannelRMS(out, 0, size_t(first) + 256), 0.1f);

    // An empty time range (a seek) discards what the ring holds and leaves the call's data alone.
    Run(512, at, 0);
    EXPECT_FALSE(silenced);
    // After StopOutput the tap writes nothing more.
    const uint32_t before = playback.GetFreeSampleFrames(0);
    loader->StopOutput();
    EXPECT_TRUE(loader->IsTerminated());
    for (int call = 0; call < 4; ++call)
    {
        Run(512, at, 512);
        EXPECT_TRUE(silenced);
    }
    EXPECT_GE(playback.GetFreeSampleFrames(0), before);
}

TEST_F(MediaLoaderTap, StopOutputWaitsForAProcessCallInsideWriteAudioSamples)
{
    AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 1)), nullptr);
    playback.SetAudioTrackTarget(0, true, source);
    owner.playback = &playback;
    loader = std::make_unique<AVFoundationMediaLoader>(&owner, false);
    ASSERT_TRUE(loader->OpenWithURL(path.c_str()));
    for (int i = 0; i < 2000 && !loader->IsReady(); ++i)
        mainLoop.WaitAndRunOneTurn(0.5);
    ASSERT_TRUE(loader->IsReady());
    ASSERT_NE(loader->GetAudioTap(0), nullptr);
    // Fill the ring, so that the next call overflows and warns from inside WriteAudioSamples.
    long at = 0;
    while (playback.GetFreeSampleFrames(0) >= 512)
    {
        Run(512, at, 512);
        at += 512;
    }
    medialoadertaptests::OverflowGate& gate = medialoadertaptests::Gate();
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.inside = gate.release = false;
    }
    EngineCallbacks::Get().logEntry().Register(&medialoadertaptests::HoldOverflowWriter);
    std::thread audio([&] { Run(512, at, 512); });
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        gate.changed.wait(lock, [&] { return gate.inside; });
    }
    std::atomic<bool> returned{false};
    std::thread stopper(
        [&]
        {
            loader->StopOutput();
            returned.store(true);
        });
    // StopOutput terminates first, then waits: while the writer is held it cannot have returned.
    while (!loader->IsTerminated())
        std::this_thread::yield();
    EXPECT_FALSE(returned.load());
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.release = true;
    }
    gate.changed.notify_all();
    audio.join();
    stopper.join();
    EngineCallbacks::Get().logEntry().Unregister(&medialoadertaptests::HoldOverflowWriter);
    EXPECT_TRUE(returned.load());
    // Released right after StopOutput, as the owner does; a later call writes nothing.
    playback.ReleaseAudioTrackData();
    Run(512, at, 512);
    EXPECT_TRUE(silenced);
}

TEST_F(MediaLoaderTap, TheAudioThreadFillsTheTappedRingWhileTheDirectTrackStaysAudible)
{
    // The stand-in renders through a manual output: this thread is its audio thread. The
    // players keep the output's time: their clock moves only by what the test renders, so a
    // slow run neither plays the clips on nor past their end while the test looks.
    pal::AVPlayer::SetClockForTesting(&outputClock);
    pal::ManualMediaAudioOutput output(44100, 2);
    const auto render = [&](long frames) {
        std::vector<float> part = output.Render(frames);
        outputClock.Advance(double(frames) / 44100.0);
        return part;
    };
    // Loader A: the 440 Hz clip, its track routed to an audio source (tapped into the ring).
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 1)), nullptr);
    playback.SetAudioTrackTarget(0, true, source);
    owner.playback = &playback;
    loader = std::make_unique<AVFoundationMediaLoader>(&owner, false);
    ASSERT_TRUE(loader->OpenWithURL(path.c_str()));
    // Loader B: a 1000 Hz clip whose track is enabled without a source (direct).
    samplemovie::MovieOptions high;
    high.toneHz = 1000.0;
    const std::string highPath = root + "/high.mp4";
    ASSERT_TRUE(samplemovie::WriteMovieFile(highPath, samplemovie::MakeMovie(high)));
    videoplatformtest::TestNativePlayback directPlayback;
    directPlayback.SetAudioTrackTarget(0, true, nullptr);
    PlayerPriv directOwner;
    directOwner.playback = &directPlayback;
    auto direct = std::make_unique<AVFoundationMediaLoader>(&directOwner, false);
    ASSERT_TRUE(direct->OpenWithURL(highPath.c_str()));
    const auto settled = [](AVFoundationMediaLoader& l)
    { return l.IsReady() && !l.IsChangingCompositionRateMultiplier() && !pal::CMTIME_IS_VALID(l.GetPendingSeekTime()); };
    for (int i = 0; i < 2000 && !(loader->IsReady() && direct->IsReady()); ++i)
        mainLoop.WaitAndRunOneTurn(0.5);
    ASSERT_TRUE(loader->IsReady() && direct->IsReady());
    ASSERT_NE(loader->GetAudioTap(0), nullptr);
    ASSERT_EQ(direct->GetAudioTap(0), nullptr);
    ASSERT_EQ(direct->GetDirectAudioInfoCount(), 1u);
    loader->Play();
    direct->Play();
    for (int i = 0; i < 2000 && !(settled(*loader) && settled(*direct)); ++i)
        mainLoop.WaitAndRunOneTurn(0.5);
    ASSERT_TRUE(settled(*loader) && settled(*direct));

    const uint32_t free0 = playback.GetFreeSampleFrames(0);
    std::vector<float> heard;
    for (int block = 0; block < 8; ++block)
    {
        const std::vector<float> part = render(1024);
        heard.insert(heard.end(), part.begin(), part.end());
    }
    // The composition plays the asset at its video track's length: a hair faster than 1 (the
    // audio track is a little longer), so the tracks are read at that speed.
    const double speedA = loader->GetPlayerItem()->AssetSecondsPerSecond();
    const double speedB = direct->GetPlayerItem()->AssetSecondsPerSecond();
    ASSERT_NEAR(speedA, 1.0, 0.02);
    ASSERT_NEAR(speedB, 1.0, 0.02);
    // Every frame of A went to the ring, none to the output.
    EXPECT_NEAR(double(free0 - playback.GetFreeSampleFrames(0)), 8.0 * 1024.0 * speedA, 8.0);
    // The output is B's tone (0.5 amplitude: a component of 0.25) and nothing of A's; the
    // encoder's first frames are skipped.
    const size_t from = 2048;
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_NEAR(medialoadertaptests::ToneMagnitude(heard, 2, c, from, 1000.0 * speedB, 44100.0), 0.25, 0.05) << c;
        EXPECT_LT(medialoadertaptests::ToneMagnitude(heard, 2, c, from, 440.0 * speedA, 44100.0), 0.01) << c;
    }
    // The ring holds A's tone: the audio source plays it.
    Frame();
    const std::vector<float> played = Mix(8192);
    const long first = audiosourcetestsupport::FirstAudibleFrame(played);
    ASSERT_GE(first, 0);
    EXPECT_GT(audiosourcetestsupport::ChannelRMS(played, 0, size_t(first) + 256), 0.1f);
    int mixRate = 0, mixChannels = 2;
    manager->GetFMODSystem()->getSoftwareFormat(&mixRate, nullptr, &mixChannels, nullptr, nullptr, nullptr);
    ASSERT_GT(mixRate, 0);
    EXPECT_GT(medialoadertaptests::ToneMagnitude(played, mixChannels, 0, size_t(first) + 1024, 440.0, mixRate),
              10.0 * medialoadertaptests::ToneMagnitude(played, mixChannels, 0, size_t(first) + 1024, 1000.0, mixRate));

    // B's direct volume scales what is heard; muted it is silent.
    direct->SetDirectAudioVolume(0.5f, 0);
    std::vector<float> half = render(4096);
    EXPECT_NEAR(medialoadertaptests::ToneMagnitude(half, 2, 0, 0, 1000.0 * speedB, 44100.0), 0.125, 0.03);
    direct->SetDirectAudioMute(true, 0);
    half = render(4096);
    EXPECT_LT(medialoadertaptests::ToneMagnitude(half, 2, 0, 0, 1000.0 * speedB, 44100.0), 0.005);
    // Paused, nothing is rendered and the ring is left alone.
    loader->Pause();
    const uint32_t free1 = playback.GetFreeSampleFrames(0);
    render(1024);
    EXPECT_EQ(playback.GetFreeSampleFrames(0), free1);
    // Playing again seeks: the track's first call carries an empty time range, and the tap
    // discards what the ring holds; the next call writes again.
    loader->Play();
    for (int i = 0; i < 2000 && !settled(*loader); ++i)
        mainLoop.WaitAndRunOneTurn(0.5);
    ASSERT_TRUE(settled(*loader));
    VideoAudioData* data = playback.GetAudioTracks()[0].audioData;
    const uint64_t skipped = data->GetFramesToSkip();
    const uint32_t held = data->GetFill() / (4u * data->GetChannels());
    ASSERT_GT(held, 0u);
    render(1024);
    EXPECT_EQ(data->GetFramesToSkip() - skipped, uint64_t(held));
    EXPECT_EQ(playback.GetFreeSampleFrames(0), free1) << "the empty call wrote nothing";
    render(1024);
    EXPECT_LT(playback.GetFreeSampleFrames(0), free1);
    direct.reset();
    unlink(highPath.c_str());
}

// Tracks of more channels than the output (4.0, 5.1 and 7.1 AAC, each channel a tone of its own)
// routed to an audio source: the tap hands the ring the track's samples mixed down to stereo by
// the layout the track states, and the source plays them on the stereo loopback output (the
// fronts at full level, the centre and the surrounds at -3 dB, a back centre at -6 dB on each
// side, the low-frequency channel left out), the ring drained as fast as the audio thread fills
// it.
TEST_F(MediaLoaderTap, ASurroundTrackRoutedToAnAudioSourcePlaysMixedDown)
{
    pal::AVPlayer::SetClockForTesting(&outputClock);
    pal::ManualMediaAudioOutput output(48000, 2);
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 0)), nullptr);
    int mixRate = 0, mixChannels = 2;
    manager->GetFMODSystem()->getSoftwareFormat(&mixRate, nullptr, &mixChannels, nullptr, nullptr, nullptr);
    // The clip at the engine mix's rate: the feed is read at the mix's rate.
    ASSERT_EQ(mixRate, 48000);
    // Each channel's weight on the left and the right, by the layout the track states (the
    // encoder's default for the count: 4.0, whose fourth channel is a back centre, 5.1, 7.1).
    const float w = 0.7071f;
    struct Case
    {
        int channels;
        std::vector<float> left, right;
    };
    const Case cases[] = {
        {4, {1, 0, w, 0.5f}, {0, 1, w, 0.5f}},
        {6, {1, 0, w, 0, w, 0}, {0, 1, w, 0, 0, w}},
        {8, {1, 0, w, 0, w, 0, w, 0}, {0, 1, w, 0, 0, w, 0, w}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " channels");
        mediatestclips::ClipRecipe recipe;
        recipe.codec = AV_CODEC_ID_MPEG4;
        recipe.width = 32;
        recipe.height = 32;
        recipe.frames = 150;
        recipe.audioChannels = c.channels;
        recipe.audioRate = 48000;
        const std::vector<float> played = PlayTapped(recipe, source, output, mixRate);
        const long first = audiosourcetestsupport::FirstAudibleFrame(played);
        ASSERT_GE(first, 0) << c.channels << " channels: silent";
        const size_t from = size_t(first) + size_t(mixRate / 2);
        // Channel k of the track is a tone of 220 (k + 1) Hz at 0.25 (a component of 0.125).
        const auto heard = [&](int side, int k)
        { return medialoadertaptests::ToneMagnitude(played, mixChannels, side, from, 220.0 * (k + 1), mixRate); };
        for (int k = 0; k < c.channels; ++k)
            for (int side = 0; side < 2; ++side)
            {
                const float weight = (side == 0 ? c.left : c.right)[size_t(k)];
                if (weight > 0.0f)
                {
                    EXPECT_NEAR(heard(side, k), 0.125 * weight, 0.02) << c.channels << ": channel " << k << " on " << side;
                }
                else
                {
                    EXPECT_LT(heard(side, k), 0.01) << c.channels << ": channel " << k << " on " << side;
                }
            }
    }
}

// A stereo track at a rate other than the engine mix's, tapped into an audio source: heard at
// its own pitch (the feed's channel is read at the track's rate), each side at its level, and the
// ring drained as fast as it is filled.
TEST_F(MediaLoaderTap, ATrackAtAnyRateRoutedToAnAudioSourceKeepsItsPitch)
{
    pal::AVPlayer::SetClockForTesting(&outputClock);
    pal::ManualMediaAudioOutput output(48000, 2);
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 0)), nullptr);
    int mixRate = 0, mixChannels = 2;
    manager->GetFMODSystem()->getSoftwareFormat(&mixRate, nullptr, &mixChannels, nullptr, nullptr, nullptr);
    ASSERT_EQ(mixRate, 48000);
    for (const int rate : {22050, 44100, 96000})
    {
        SCOPED_TRACE(rate);
        mediatestclips::ClipRecipe recipe;
        recipe.codec = AV_CODEC_ID_MPEG4;
        recipe.width = 32;
        recipe.height = 32;
        recipe.frames = 150;
        recipe.audioChannels = 2;
        recipe.audioRate = rate;
        const std::vector<float> played = PlayTapped(recipe, source, output, mixRate);
        const long first = audiosourcetestsupport::FirstAudibleFrame(played);
        ASSERT_GE(first, 0);
        const size_t from = size_t(first) + size_t(mixRate / 2);
        // Channel k is a tone of 220 (k + 1) Hz at 0.25 (a component of 0.125): 220 Hz on the
        // left, 440 Hz on the right, each at its own pitch.
        EXPECT_NEAR(medialoadertaptests::ToneMagnitude(played, mixChannels, 0, from, 220.0, mixRate), 0.125, 0.02);
        EXPECT_NEAR(medialoadertaptests::ToneMagnitude(played, mixChannels, 1, from, 440.0, mixRate), 0.125, 0.02);
        EXPECT_LT(medialoadertaptests::ToneMagnitude(played, mixChannels, 0, from, 440.0, mixRate), 0.01);
    }
}

// The same tracks played direct (no audio source), and a layout a count alone does not tell
// (4.0's fourth channel is its back centre, at -6 dB on each side, not a surround): the
// platform's output mixes each down to its stereo as the reference decoder does, by the layout
// the track states. (A 2.1 track would not show its layout here: the encoder keeps nothing of a
// tone above the low-frequency channel's band.)
TEST_F(MediaLoaderTap, ASurroundTrackPlayedDirectIsMixedDownToTheStereoOutput)
{
    pal::AVPlayer::SetClockForTesting(&outputClock);
    pal::ManualMediaAudioOutput output(48000, 2);
    const float w = 0.7071f;
    struct Case
    {
        int channels; // in the encoder's default layout for the count: 4.0, 5.1, 7.1
        std::vector<float> left, right;
    };
    const Case cases[] = {
        {4, {1, 0, w, 0.5f}, {0, 1, w, 0.5f}},
        {6, {1, 0, w, 0, w, 0}, {0, 1, w, 0, 0, w}},
        {8, {1, 0, w, 0, w, 0, w, 0}, {0, 1, w, 0, 0, w, 0, w}},
    };
    for (const Case& c : cases)
    {
        const int channels = c.channels;
        mediatestclips::ClipRecipe recipe;
        recipe.codec = AV_CODEC_ID_MPEG4;
        recipe.width = 32;
        recipe.height = 32;
        recipe.frames = 90;
        recipe.audioChannels = channels;
        recipe.audioRate = 48000;
        const std::vector<uint8_t> clip = mediatestclips::MakeClip(recipe);
        ASSERT_FALSE(clip.empty()) << channels;
        const std::string surround = root + "/surround.mp4";
        ASSERT_TRUE(samplemovie::WriteMovieFile(surround, clip));
        double speed = 0.0;
        const std::vector<float> heard = PlayDirect(surround, output, 16, &speed);
        ASSERT_FALSE(heard.empty()) << channels;
        // Channel k is a tone of 220 (k + 1) Hz at 0.25; the encoder's first frames are skipped.
        const auto tone = [&](int side, int k)
        { return medialoadertaptests::ToneMagnitude(heard, 2, side, 4096, 220.0 * (k + 1) * speed, 48000.0); };
        for (int k = 0; k < channels; ++k)
            for (int side = 0; side < 2; ++side)
            {
                const float weight = (side == 0 ? c.left : c.right)[size_t(k)];
                if (weight > 0.0f)
                {
                    EXPECT_NEAR(tone(side, k), 0.125 * weight, 0.02) << channels << ": channel " << k << " on " << side;
                }
                else
                {
                    EXPECT_LT(tone(side, k), 0.01) << channels << ": channel " << k << " on " << side;
                }
            }
        unlink(surround.c_str());
    }
}

// MP4 files the ffmpeg program makes (MPEG-4 video, AAC sound of two seconds of tones, one a
// channel) of the layouts its AAC encoder writes, at the rates AAC has, tapped into an audio
// source on the platform's path, against ffmpeg's decode of the same file folded to the
// engine's stereo at its rate: every channel's tone at its pitch within 0.5 % and its level on
// each side within 1 dB, no gap longer than the reference's, the tones' length within one block
// (the start is the player's). Layout i at rate i (and again at rate i + 3), a covering walk:
// the rate only reaches the feed's resampler, the layout the tap's mix.
TEST_F(MediaLoaderTap, AnMp4MadeByFfmpegOfEveryLayoutAndRateIsHeardAsTheReference)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    pal::AVPlayer::SetClockForTesting(&outputClock);
    pal::ManualMediaAudioOutput output(48000, 2);
    AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    int mixRate = 0, mixChannels = 2;
    manager->GetFMODSystem()->getSoftwareFormat(&mixRate, nullptr, &mixChannels, nullptr, nullptr, nullptr);
    ASSERT_EQ(mixChannels, 2);
    const int rates[] = {8000, 11025, 22050, 44100, 48000, 96000};
    const struct
    {
        const char* layout;
        int channels;
    } layouts[] = {{"mono", 1}, {"stereo", 2}, {"3.0", 3}, {"4.0", 4}, {"quad", 4}, {"5.0", 5}, {"5.1", 6}, {"7.1", 8}};
    referencesound::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    for (size_t i = 0; i < std::size(layouts); ++i)
        for (const size_t step : {size_t(0), size_t(3)})
        {
            const int rate = rates[(i + step) % std::size(rates)];
            const auto& layout = layouts[i];
            SCOPED_TRACE(testing::Message() << layout.layout << " at " << rate << " Hz");
            const std::string name = std::to_string(i) + "_" + std::to_string(rate);
            const std::string raw = folder.File("tones" + name + ".f32"), file = folder.File("movie" + name + ".mp4");
            ASSERT_TRUE(referencesound::WriteRaw(raw, referencesound::Tones(layout.channels, rate, rate * 2)));
            std::string failure;
            ASSERT_TRUE(referencesound::Run(
                "ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:s=32x32:r=30:d=2 -f f32le -ar " +
                    std::to_string(rate) + " -ch_layout " + layout.layout + " -i '" + raw +
                    "' -c:v mpeg4 -c:a aac -b:a 320k -shortest '" + file + "'",
                &failure))
                << failure;
            const std::vector<float> reference = referencesound::ReferenceDecode(file, 2, mixRate);
            ASSERT_FALSE(reference.empty());
            referencesound::Expectation e;
            e.rate = mixRate;
            e.toneCount = layout.channels;
            e.toneFrames = size_t(mixRate) * 2;
            e.alignStart = false;
            const referencesound::Measures theirs = referencesound::Measure(reference, e);
            AudioSource* source = AddSource(MakeGO("screen", Vector3f(0, 0, 0)), nullptr);
            const std::vector<float> played = PlayTappedFile(file, layout.channels, source, output, mixRate);
            referencesound::ExpectAsReference(played, theirs, e);
        }
}

// The same files played direct (no audio source): the platform's own output mixes them down to
// its 48 kHz stereo, against ffmpeg's decode folded to it. Each layout at one rate.
TEST_F(MediaLoaderTap, AnMp4MadeByFfmpegPlayedDirectIsHeardAsTheReference)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    pal::AVPlayer::SetClockForTesting(&outputClock);
    pal::ManualMediaAudioOutput output(48000, 2);
    const struct
    {
        const char* layout;
        int channels;
        int rate;
    } rows[] = {{"mono", 1, 22050}, {"stereo", 2, 44100}, {"3.0", 3, 8000}, {"4.0", 4, 96000},
                {"quad", 4, 11025}, {"5.0", 5, 48000}, {"5.1", 6, 44100}, {"7.1", 8, 22050}};
    referencesound::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.layout << " at " << row.rate << " Hz");
        const std::string name = std::string(row.layout) + "_" + std::to_string(row.rate);
        const std::string raw = folder.File("tones" + name + ".f32"), file = folder.File("direct" + name + ".mp4");
        ASSERT_TRUE(referencesound::WriteRaw(raw, referencesound::Tones(row.channels, row.rate, row.rate * 2)));
        std::string failure;
        ASSERT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:s=32x32:r=30:d=2 -f f32le -ar " +
                                            std::to_string(row.rate) + " -ch_layout " + row.layout + " -i '" + raw +
                                            "' -c:v mpeg4 -c:a aac -b:a 320k -shortest '" + file + "'",
                                        &failure))
            << failure;
        const std::vector<float> reference = referencesound::ReferenceDecode(file, 2, 48000);
        ASSERT_FALSE(reference.empty());
        referencesound::Expectation e;
        e.toneCount = row.channels;
        e.toneFrames = 96000;
        e.alignStart = false;
        // The platform's resampler lets one quiet frame of the file last 48000 / rate frames.
        e.gapSlack = 2 + size_t(48000 / row.rate);
        const referencesound::Measures theirs = referencesound::Measure(reference, e);
        double speed = 0.0;
        const std::vector<float> heard = PlayDirect(file, output, 30, &speed);
        EXPECT_EQ(speed, 1.0);
        referencesound::ExpectAsReference(heard, theirs, e);
    }
}
