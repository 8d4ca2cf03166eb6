// The platform media loader over the pal media stand-in: opening a path in its three spellings
// and a file region, the keys, the retries of "tracks", the observation that makes it ready once,
// the queries before and after, the output's frames and closing. The test's thread is the main
// thread and turns the main queue.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/files/FileSystem.h"
#include "platform/pal/testing/VirtualClock.h"
#include "engine/video/platform/AVFoundationMediaLoader.h"
#include "engine/video/platform/PlayerPriv.h"
#include "tests/engine/video/platform/TestNativePlayback.h"
#include "platform/pal/MediaAudioOutput.h"
#include "platform/pal/MediaDispatch.h"
#include "platform/pal/RunLoop.h"
#include "platform/pal/MediaAsset.h"
#include "tests/engine/video/playback/HostileClipServer.h"
#include "tests/platform/pal/MediaTestClips.h"
#include "tests/support/TestHttpServer.h"
#include "tests/engine/video/platform/PoolTestSupport.h"
#include "tools/sample/SampleMovieWriter.h"

namespace medialoadertests
{
struct Heard
{
    int ready = 0;
    std::vector<std::string> errors;
};
void OnReady(void* target)
{
    ++static_cast<Heard*>(target)->ready;
}
void OnError(void* target, const core::string& message)
{
    static_cast<Heard*>(target)->errors.push_back(std::string(message.c_str(), message.size()));
}

class MediaLoader : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
    }
    void SetUp() override
    {
        pal::MarkCurrentThreadAsMain();
        pal::SetMainDispatchQueue(&mainLoop);
        char pattern[] = "/tmp/medialoaderXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        movie = samplemovie::MakeMovie(samplemovie::MovieOptions());
        ASSERT_FALSE(movie.empty());
        path = root + "/bars.mp4";
        ASSERT_TRUE(samplemovie::WriteMovieFile(path, movie));
    }
    void TearDown() override
    {
        // Work still posted for a closed loader runs nothing.
        mainLoop.RunOneTurn();
        pal::SetMainDispatchQueue(nullptr);
        videoplatformtest::DrainVideoReadBufferPool();
        unlink(path.c_str());
        unlink((root + "/region.resource").c_str());
        rmdir(root.c_str());
    }
    // Turns the main queue until `done` (each wait ends when work is posted).
    template <typename F>
    void TurnUntil(F done)
    {
        for (int i = 0; i < 2000 && !done(); ++i)
            mainLoop.WaitAndRunOneTurn(0.5);
    }
    void Listen(AVFoundationMediaLoader& loader)
    {
        loader.SetReadyCallback(&OnReady, &heard);
        loader.SetErrorCallback(&OnError, &heard);
    }
    void ExpectBarsReady(AVFoundationMediaLoader& loader)
    {
        TurnUntil([&] { return heard.ready > 0 || !heard.errors.empty(); });
        ASSERT_TRUE(heard.errors.empty()) << heard.errors[0];
        EXPECT_EQ(heard.ready, 1);
        EXPECT_TRUE(loader.IsReady());
        EXPECT_EQ(loader.GetWidth(), 160u);
        EXPECT_EQ(loader.GetHeight(), 96u);
        EXPECT_NEAR(loader.GetFrameRate(), 30.0, 0.01);
        EXPECT_NEAR(loader.GetDuration(), 3.0, 0.05);
        EXPECT_GT(loader.GetTimeScale(), 0);
        EXPECT_NE(loader.GetTimeScale(), 1000000000);
        EXPECT_EQ(loader.GetPixelFormat(), 0);
        EXPECT_EQ(loader.GetCompositionRateMultiplier(), 1);
        // The composition at its natural length again; the pitch algorithm left at time domain.
        EXPECT_NEAR(pal::CMTimeGetSeconds(loader.GetComposition()->duration()), loader.GetDuration(), 1e-6);
        EXPECT_EQ(loader.GetPlayerItem()->audioTimePitchAlgorithm(), pal::AVAudioTimePitchAlgorithmTimeDomain);
        const auto track = loader.GetAsset()->tracksWithMediaType(pal::AVMediaTypeVideo)[0];
        EXPECT_EQ(loader.GetReadChunkSize(),
                  AVFoundationMediaLoader::ReadChunkSizeFor(track->estimatedDataRate(), track->nominalFrameRate()));
        ASSERT_NE(loader.GetVideoOutput(), nullptr);
        // The frame at 1.5 s is frame 45's colour.
        pal::CVPixelBufferRef picture = loader.GetVideoOutput()->copyPixelBufferForItemTime_itemTimeForDisplay(
            pal::CMTimeMakeWithSeconds(1.51, 600), nullptr);
        ASSERT_NE(picture, nullptr);
        const samplemovie::Rgb want = samplemovie::MovieFrameColour(45);
        const uint8_t* px = picture->baseAddress() + size_t(48) * size_t(picture->bytesPerRow) + 80 * 4;
        EXPECT_NEAR(px[2], want.r, 12);
        EXPECT_NEAR(px[1], want.g, 12);
        EXPECT_NEAR(px[0], want.b, 12);
    }

    pal::RunLoop mainLoop;
    std::string root, path;
    std::vector<uint8_t> movie;
    Heard heard;
    // A bare record: no playback, so the audio goes direct.
    PlayerPriv owner;
    PlayerPriv* Owner() { return &owner; }
};
} // namespace medialoadertests

using medialoadertests::MediaLoader;

TEST_F(MediaLoader, BeforeTheTracksAreKnownTheQueriesAnswerTheirDefaults)
{
    AVFoundationMediaLoader plain(Owner(), false), split(Owner(), true);
    for (AVFoundationMediaLoader* l : {&plain, &split})
    {
        EXPECT_FALSE(l->IsReady());
        EXPECT_FALSE(l->IsTerminated());
        EXPECT_EQ(l->GetWidth(), 0u);
        EXPECT_EQ(l->GetHeight(), 0u);
        EXPECT_EQ(l->GetDuration(), 0.0);
        EXPECT_EQ(l->GetFrameRate(), 0.0);
        EXPECT_EQ(l->GetTimeScale(), 1000000000);
        EXPECT_EQ(l->GetNumAudioTracks(), 0);
        EXPECT_EQ(l->GetStatus(), 0);
    }
    EXPECT_EQ(plain.GetPixelFormat(), 0);
    EXPECT_EQ(split.GetPixelFormat(), 1);
    EXPECT_TRUE(split.HasSplitAlpha());
    AVFoundationMediaLoader orphan(nullptr, false);
    EXPECT_TRUE(orphan.IsTerminated());
    EXPECT_FALSE(plain.OpenWithURL(""));
}

TEST_F(MediaLoader, APathInEachSpellingOpensTheSameFileAndBecomesReadyOnce)
{
    for (const std::string& spelling : {"FILE://" + path, "file://" + path, path})
    {
        heard = medialoadertests::Heard();
        AVFoundationMediaLoader loader(Owner(), false);
        Listen(loader);
        ASSERT_TRUE(loader.OpenWithURL(spelling.c_str())) << spelling;
        EXPECT_EQ(loader.GetAsset()->URL().scheme(), "file") << spelling;
        ExpectBarsReady(loader);
        // Nothing more arrives.
        mainLoop.RunOneTurn();
        EXPECT_EQ(heard.ready, 1);
        // A second open of an open loader fails and closes it, with status 2 and no callbacks.
        EXPECT_FALSE(loader.OpenWithURL(spelling.c_str()));
        EXPECT_EQ(loader.GetStatus(), 2);
        EXPECT_FALSE(loader.IsReady());
        EXPECT_EQ(loader.GetAsset(), nullptr);
    }
}

TEST_F(MediaLoader, AFileRegionOpensTheCustomSchemeAndPlaysThroughTheDelegate)
{
    std::vector<uint8_t> region(12345, 0x42);
    region.insert(region.end(), movie.begin(), movie.end());
    region.insert(region.end(), 100, 0x42);
    const std::string regionPath = root + "/region.resource";
    ASSERT_TRUE(samplemovie::WriteMovieFile(regionPath, region));
    AVFoundationMediaLoader loader(Owner(), false);
    Listen(loader);
    ASSERT_TRUE(loader.OpenWithFile(regionPath.c_str(), 12345, movie.size()));
    EXPECT_EQ(loader.GetAsset()->URL().scheme(), "quarnvideo");
    EXPECT_FALSE(loader.OpenWithFile(regionPath.c_str(), 0, 0)) << "one region per loader";
    ExpectBarsReady(loader);
    loader.Close();
    EXPECT_EQ(loader.GetDataProvider(), nullptr);
    EXPECT_NE(loader.GetReadChunkSize(), 0u) << "kept until the next open";
}

TEST_F(MediaLoader, TracksThatNeverLoadAreRetriedFourTimesThenReported)
{
    AVFoundationMediaLoader loader(Owner(), false);
    Listen(loader);
    const std::string missing = root + "/missing.mp4";
    ASSERT_TRUE(loader.OpenWithURL(missing.c_str()));
    TurnUntil([&] { return !heard.errors.empty(); });
    ASSERT_EQ(heard.errors.size(), 1u);
    EXPECT_EQ(heard.errors[0], "Player failed to load \"file://" + missing + "\"");
    EXPECT_EQ(loader.GetStatus(), 2);
    EXPECT_EQ(loader.GetFailedLoadTracksAttempts(), 5);
    EXPECT_EQ(heard.ready, 0);
    EXPECT_FALSE(loader.IsReady());
}

// A remote clip whose server never finishes the load: the load fails once, within one time-out
// (not one for each of five attempts), through the error callback; one request reached the
// server.
TEST_F(MediaLoader, ARemoteLoadThatTimesOutOrIsTooLargeIsReportedWithoutRetrying)
{
    using hostileclips::Behaviour;
    pal::SetMediaLoadTimeoutForTesting(0.3);
    pal::SetMediaBodyLimitForTesting(1u << 20);
    for (const Behaviour behaviour : {Behaviour::kSilent, Behaviour::kDrip, Behaviour::kHugeLength})
    {
        const char* name = hostileclips::BehaviourName(behaviour);
        heard = medialoadertests::Heard();
        hostileclips::HostileClipServer server(behaviour);
        AVFoundationMediaLoader loader(Owner(), false);
        Listen(loader);
        const std::string url = server.Url("/clip.mp4");
        ASSERT_TRUE(loader.OpenWithURL(url.c_str())) << name;
        const auto started = std::chrono::steady_clock::now();
        TurnUntil([&] { return !heard.errors.empty(); });
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 20.0) << name;
        ASSERT_EQ(heard.errors.size(), 1u) << name;
        EXPECT_EQ(heard.errors[0], "Player failed to load \"" + url + "\"") << name;
        EXPECT_EQ(loader.GetStatus(), 2) << name;
        EXPECT_EQ(loader.GetFailedLoadTracksAttempts(), 1) << name;
        EXPECT_EQ(server.Connections(), 1u) << name;
        EXPECT_EQ(heard.ready, 0) << name;
    }
    pal::SetMediaBodyLimitForTesting(0);
    pal::SetMediaLoadTimeoutForTesting(0);
}

// The frame count is the frames the video track holds, variable frame lengths included (their
// duration times the average rate is not a whole number of frames).
TEST_F(MediaLoader, TheFrameCountIsTheFramesTheTrackHolds)
{
    struct Case
    {
        const char* name;
        AVCodecID codec;
        int frames, bFrames;
        std::vector<int64_t> lengths; // 1/600 s
    };
    std::vector<Case> cases = {{"H.264 of 30 frames a second", AV_CODEC_ID_H264, 90, 2, {}},
                               {"MPEG-4 of 30 frames a second", AV_CODEC_ID_MPEG4, 90, 0, {}}};
    Case h264{"H.264 of variable frame lengths, B-frames", AV_CODEC_ID_H264, 75, 2, {}};
    Case mpeg4{"MPEG-4 of 46 frames of 1/60 s, then 1/15 s", AV_CODEC_ID_MPEG4, 76, 0, {}};
    // 2.5867 s at 28.99 frames a second: 74.99998 in single precision.
    for (int i = 0; i < 75; ++i)
        h264.lengths.push_back(i % 4 == 0 ? 18 : 22);
    for (int i = 0; i < 76; ++i)
        mpeg4.lengths.push_back(i < 46 ? 10 : 40);
    cases.push_back(h264);
    cases.push_back(mpeg4);
    for (const Case& c : cases)
    {
        mediatestclips::ClipSpec spec;
        spec.codec = c.codec;
        spec.width = 64;
        spec.height = 48;
        spec.frames = c.frames;
        spec.maxBFrames = c.bFrames;
        spec.lengths = c.lengths;
        const std::vector<uint8_t> clip = mediatestclips::MakeClip(spec);
        if (clip.empty())
        {
            ADD_FAILURE() << c.name << ": no encoder";
            continue;
        }
        ASSERT_EQ(mediatestclips::CountVideoPackets(clip), c.frames) << c.name;
        const std::string file = root + "/count.mp4";
        ASSERT_TRUE(samplemovie::WriteMovieFile(file, clip));
        heard = medialoadertests::Heard();
        AVFoundationMediaLoader loader(Owner(), false);
        Listen(loader);
        EXPECT_EQ(loader.GetFrameCount(), 0u) << "unknown before the tracks";
        ASSERT_TRUE(loader.OpenWithURL(file.c_str())) << c.name;
        TurnUntil([&] { return heard.ready > 0 || !heard.errors.empty(); });
        ASSERT_TRUE(loader.IsReady()) << c.name;
        EXPECT_EQ(loader.GetFrameCount(), uint64_t(c.frames))
            << c.name << ": " << loader.GetDuration() << " s at " << loader.GetFrameRate();
        loader.Close();
        unlink(file.c_str());
    }
}

TEST_F(MediaLoader, ATerminatedLoaderRunsNothingPosted)
{
    AVFoundationMediaLoader loader(Owner(), false);
    Listen(loader);
    ASSERT_TRUE(loader.OpenWithURL(path.c_str()));
    loader.Terminate();
    for (int i = 0; i < 20; ++i)
        mainLoop.WaitAndRunOneTurn(0.05);
    EXPECT_EQ(heard.ready, 0);
    EXPECT_TRUE(heard.errors.empty());
    EXPECT_EQ(loader.GetPlayerItem(), nullptr);
}

namespace medialoadertests
{
int g_SeekCompletions = 0;
void OnSeekCompleted(void*)
{
    ++g_SeekCompletions;
}
int g_Ends = 0;
void OnEnd(void*)
{
    ++g_Ends;
}
std::vector<std::string>& Warnings()
{
    static std::vector<std::string> w;
    return w;
}
void RecordLog(const LogEntry& entry, LogType, bool)
{
    Warnings().push_back(entry.message.c_str());
}

// A ready loader over the bars file with the player on a virtual clock.
class MediaLoaderControl : public MediaLoader
{
protected:
    void SetUp() override
    {
        MediaLoader::SetUp();
        pal::AVPlayer::SetClockForTesting(&clock);
        g_SeekCompletions = 0;
        g_Ends = 0;
        loader = std::make_unique<AVFoundationMediaLoader>(Owner(), false);
        Listen(*loader);
        loader->SetReachedEndCallback(&OnEnd, nullptr);
        ASSERT_TRUE(loader->OpenWithURL(path.c_str()));
        TurnUntil([&] { return loader->IsReady() || !heard.errors.empty(); });
        ASSERT_TRUE(loader->IsReady());
    }
    void TearDown() override
    {
        loader.reset();
        pal::AVPlayer::SetClockForTesting(nullptr);
        MediaLoader::TearDown();
    }
    void SettleRescale()
    {
        TurnUntil([&]
                  { return !loader->IsChangingCompositionRateMultiplier() && !pal::CMTIME_IS_VALID(loader->GetPendingSeekTime()); });
    }
    pal::VirtualClock clock{10.0};
    std::unique_ptr<AVFoundationMediaLoader> loader;
};
} // namespace medialoadertests

using medialoadertests::MediaLoaderControl;

TEST(MediaLoaderTime, ClipTimeDividesByTheMultiplierThroughTheTimescaleOrTheValue)
{
    const pal::CMTime t = pal::CMTimeMake(3000, 1000);
    EXPECT_EQ(AVFoundationMediaLoader::DivideTime(t, 4).timescale, 4000);
    EXPECT_EQ(AVFoundationMediaLoader::DivideTime(t, 4).value, 3000);
    EXPECT_EQ(AVFoundationMediaLoader::DivideTime(t, 0).value, 0);
    EXPECT_EQ(AVFoundationMediaLoader::DivideTime(t, -1).value, -3000);
    EXPECT_EQ(AVFoundationMediaLoader::DivideTime(t, -1).timescale, 1000);
    const pal::CMTime wide = pal::CMTimeMake(7, 1 << 30);
    EXPECT_EQ(AVFoundationMediaLoader::DivideTime(wide, 4).value, 1) << "the product overflows: the value divides";
    EXPECT_EQ(AVFoundationMediaLoader::DivideTime(wide, 4).timescale, 1 << 30);
}

TEST_F(MediaLoaderControl, PlayStoresRateOneAndTheRateChoosesTheMultiplier)
{
    EXPECT_EQ(loader->GetPlaybackRate(), 0.0f);
    loader->Play();
    SettleRescale();
    EXPECT_EQ(loader->GetPlaybackRate(), 1.0f);
    EXPECT_TRUE(loader->IsPlaying());
    EXPECT_EQ(loader->GetCompositionRateMultiplier(), 1);
    struct Case
    {
        float rate;
        int32_t m;
        float playerRate;
    };
    const Case cases[] = {{1.5f, 1, 1.5f}, {2.5f, 2, 1.25f}, {8.0f, 8, 1.0f}, {3.0f, 4, 0.75f},
                          {0.0f, 1, 0.0f}, {-3.0f, 4, -0.75f}};
    int32_t previous = 1;
    for (const Case& c : cases)
    {
        loader->SetPlaybackRate(c.rate);
        SettleRescale();
        EXPECT_EQ(loader->GetCompositionRateMultiplier(), c.m) << c.rate;
        EXPECT_FLOAT_EQ(loader->GetPlayer()->rate(), c.playerRate) << c.rate;
        // A new multiplier rescales the composition to the asset's duration divided by it.
        if (c.m != previous)
        {
            EXPECT_NEAR(pal::CMTimeGetSeconds(loader->GetComposition()->duration()),
                        pal::CMTimeGetSeconds(loader->GetAsset()->duration()) / c.m, 1e-6)
                << c.rate;
        }
        previous = c.m;
    }
    // Backwards at -3 with m 4: tolerance before T = 3 x 0.5 / 4 = 0.375 s, after zero.
    EXPECT_NEAR(pal::CMTimeGetSeconds(loader->GetPlayer()->LastSeekToleranceBefore()), 0.375, 1e-3);
    EXPECT_EQ(pal::CMTimeGetSeconds(loader->GetPlayer()->LastSeekToleranceAfter()), 0.0);
    // The same rate again keeps m and matches the player's rate: no pause, no seek.
    const int seeks = loader->GetPlayer()->SeekCount();
    loader->SetEffectivePlayerRate(-3.0f);
    EXPECT_EQ(loader->GetPlayer()->SeekCount(), seeks);
}

TEST_F(MediaLoaderControl, DuringARescaleTheTimeIsThePendingSeekAndFramesFollowTheMultiplier)
{
    loader->Play();
    SettleRescale();
    clock.Advance(1.0);
    const double before = pal::CMTimeGetSeconds(loader->GetCurrentTime());
    EXPECT_NEAR(before, 1.0, 1e-6);
    loader->SetPlaybackRate(2.5f);
    ASSERT_TRUE(loader->IsChangingCompositionRateMultiplier());
    clock.Advance(0.2);
    EXPECT_NEAR(pal::CMTimeGetSeconds(loader->GetCurrentTime()), before, 1e-6);
    SettleRescale();
    // m 2 at player rate 1.25 from the seek on: 0.4 s of clock are 1 s of the clip.
    clock.Advance(0.2);
    EXPECT_NEAR(pal::CMTimeGetSeconds(loader->GetCurrentTime()), before + 0.4 * 2.5, 1e-3);
    // The frame for a clip time is that time's frame whatever m.
    pal::CVPixelBufferRef picture = loader->copyPixelBufferForItemTime(pal::CMTimeMakeWithSeconds(2.51, 600));
    ASSERT_NE(picture, nullptr);
    const samplemovie::Rgb want = samplemovie::MovieFrameColour(75);
    const uint8_t* px = picture->baseAddress() + size_t(48) * size_t(picture->bytesPerRow) + 80 * 4;
    EXPECT_NEAR(px[2], want.r, 12);
    EXPECT_NEAR(px[1], want.g, 12);
    EXPECT_NEAR(px[0], want.b, 12);
    EXPECT_EQ(loader->copyPixelBufferForItemTime(pal::CMTimeMakeWithSeconds(2.51, 600)), nullptr) << "nothing new";
}

TEST_F(MediaLoaderControl, StopClearsTheStoredSeekCallbackAndSeeksCallBackOnce)
{
    loader->SeekTo(pal::CMTimeMakeWithSeconds(1.0, 600), true, &medialoadertests::OnSeekCompleted, nullptr,
                   pal::kCMTimeZero, pal::kCMTimeZero);
    TurnUntil([&] { return medialoadertests::g_SeekCompletions > 0; });
    EXPECT_EQ(medialoadertests::g_SeekCompletions, 1);
    EXPECT_FALSE(pal::CMTIME_IS_VALID(loader->GetPendingSeekTime()));
    loader->SeekTo(pal::CMTimeMakeWithSeconds(2.0, 600), true, &medialoadertests::OnSeekCompleted, nullptr,
                   pal::kCMTimeZero, pal::kCMTimeZero);
    loader->Stop();
    TurnUntil([&] { return !pal::CMTIME_IS_VALID(loader->GetPendingSeekTime()); });
    for (int i = 0; i < 5; ++i)
        mainLoop.WaitAndRunOneTurn(0.02);
    EXPECT_EQ(medialoadertests::g_SeekCompletions, 1);
    EXPECT_FALSE(loader->IsPlaying());
    EXPECT_EQ(pal::CMTimeGetSeconds(loader->GetCurrentTime()), 0.0);
}

TEST_F(MediaLoaderControl, ALoopingClipReportsEveryPassAndAPlainOneStopsAtItsEnd)
{
    loader->SetLoop(true);
    EXPECT_TRUE(loader->GetLoop());
    EXPECT_EQ(loader->GetPlayer()->actionAtItemEnd(), 2);
    loader->Play();
    SettleRescale();
    for (int pass = 1; pass <= 2; ++pass)
    {
        clock.Advance(3.5);
        (void)loader->GetCurrentTime(); // the player notices its end when asked the time
        TurnUntil([&] { return medialoadertests::g_Ends >= pass; });
        EXPECT_EQ(medialoadertests::g_Ends, pass);
        TurnUntil([&] { return !pal::CMTIME_IS_VALID(loader->GetPendingSeekTime()); });
        EXPECT_LT(pal::CMTimeGetSeconds(loader->GetCurrentTime()), 0.5) << "restarted from zero";
    }
    loader->SetLoop(false);
    EXPECT_EQ(loader->GetPlayer()->actionAtItemEnd(), 1);
    clock.Advance(3.5);
    (void)loader->GetCurrentTime();
    TurnUntil([&] { return medialoadertests::g_Ends >= 3; });
    EXPECT_EQ(loader->GetPlayer()->rate(), 0.0f) << "paused at the end";
    clock.Advance(3.5);
    (void)loader->GetCurrentTime();
    for (int i = 0; i < 5; ++i)
        mainLoop.WaitAndRunOneTurn(0.02);
    EXPECT_EQ(medialoadertests::g_Ends, 3);
}

TEST_F(MediaLoaderControl, AStallIsLoggedAndResumedAtItsTime)
{
    EngineCallbacks::Get().logEntry().Register(&medialoadertests::RecordLog);
    loader->Play();
    SettleRescale();
    clock.Advance(1.25);
    medialoadertests::Warnings().clear();
    const int seeks = loader->GetPlayer()->SeekCount();
    loader->HandleStallNotification();
    EngineCallbacks::Get().logEntry().Unregister(&medialoadertests::RecordLog);
    ASSERT_EQ(medialoadertests::Warnings().size(), 1u);
    EXPECT_EQ(medialoadertests::Warnings()[0],
              "Video playback stalled at 1.25s. Forcing resume.\n\nUnable to maintain real-time playback of clip.");
    EXPECT_EQ(loader->GetPlayer()->SeekCount(), seeks + 1);
}

TEST_F(MediaLoaderControl, EachStepShowsTheNextFrameAndPauses)
{
    ASSERT_TRUE(loader->CanStep());
    // A clip time lies on a frame's start when the asset time it plays is that frame's time.
    const double scale = loader->GetPlayerItem()->AssetSecondsPerSecond();
    const auto frameOf = [&](double t) { return t * scale * 30.0; };
    const auto colourAt = [&](double seconds)
    {
        pal::CVPixelBufferRef picture = loader->GetVideoOutput()->copyPixelBufferForItemTime_itemTimeForDisplay(
            pal::CMTimeMakeWithSeconds(seconds, 1000000000), nullptr);
        samplemovie::Rgb got{0, 0, 0};
        if (picture != nullptr)
        {
            const uint8_t* px = picture->baseAddress() + size_t(48) * size_t(picture->bytesPerRow) + 80 * 4;
            got = samplemovie::Rgb{px[2], px[1], px[0]};
        }
        return got;
    };
    for (int frame = 1; frame <= 3; ++frame)
    {
        loader->StepForwards();
        const double t = pal::CMTimeGetSeconds(loader->GetCurrentTime());
        EXPECT_NEAR(frameOf(t), frame, 1e-5) << frame;
        const samplemovie::Rgb got = colourAt(t), want = samplemovie::MovieFrameColour(uint64_t(frame));
        EXPECT_NEAR(got.r, want.r, 12) << frame;
        EXPECT_NEAR(got.g, want.g, 12) << frame;
        EXPECT_NEAR(got.b, want.b, 12) << frame;
    }
    // While playing: the step goes from the frame showing (a second on from frame 3: frame 33)
    // and pauses.
    loader->Play();
    SettleRescale();
    clock.Advance(1.0);
    ASSERT_EQ(int(std::floor(frameOf(pal::CMTimeGetSeconds(loader->GetCurrentTime())) + 1e-6)), 33);
    loader->StepForwards();
    EXPECT_FALSE(loader->IsPlaying());
    EXPECT_NEAR(frameOf(pal::CMTimeGetSeconds(loader->GetCurrentTime())), 34, 1e-5);
    clock.Advance(1.0);
    EXPECT_NEAR(frameOf(pal::CMTimeGetSeconds(loader->GetCurrentTime())), 34, 1e-5) << "paused";
    // At the last frame (89) a step stays there.
    loader->SeekTo(pal::CMTimeMakeWithSeconds(89.5 / 30.0 / scale, 1000000000));
    TurnUntil([&] { return !pal::CMTIME_IS_VALID(loader->GetPendingSeekTime()); });
    loader->StepForwards();
    EXPECT_NEAR(frameOf(pal::CMTimeGetSeconds(loader->GetCurrentTime())), 89, 1e-5);
}

TEST_F(MediaLoader, AReadFailingMidClipStallsTheItemAndTheLoaderResumesItWithItsWarning)
{
    pal::VirtualClock clock{10.0};
    // Small reads, so that the short clip is fetched while it plays.
    struct Settings
    {
        explicit Settings(pal::Clock* clock)
        {
            pal::AVPlayer::SetClockForTesting(clock);
            pal::SetMediaReadWindowForTesting(4096);
        }
        ~Settings()
        {
            pal::SetMediaReadWindowForTesting(0);
            pal::AVPlayer::SetClockForTesting(nullptr);
        }
    } settings(&clock);
    // No audio thread reads the clip meanwhile.
    pal::ManualMediaAudioOutput quiet(44100, 2);
    std::atomic<bool> failing{false};
    std::atomic<int> refused{0};
    const std::vector<uint8_t>& bytes = movie;
    testsupport::TestHttpServer server(
        [&](const testsupport::TestHttpRequest& request)
        {
            testsupport::TestHttpResponse response;
            long long first = 0, last = -1;
            if (failing.load())
            {
                ++refused;
                response.status = 503;
                response.reason = "Service Unavailable";
                return response;
            }
            if (std::sscanf(request.Header("Range").c_str(), "bytes=%lld-%lld", &first, &last) != 2 || first < 0 ||
                first >= (long long)bytes.size())
            {
                response.status = 416;
                response.reason = "Range Not Satisfiable";
                return response;
            }
            last = std::min<long long>(last, (long long)bytes.size() - 1);
            response.status = 206;
            response.reason = "Partial Content";
            response.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                                             "/" + std::to_string(bytes.size())});
            response.body.assign(bytes.begin() + first, bytes.begin() + last + 1);
            return response;
        });
    {
        AVFoundationMediaLoader loader(Owner(), false);
        Listen(loader);
        ASSERT_TRUE(loader.OpenWithURL(core::string(server.Url("/bars.mp4").c_str())));
        TurnUntil([&] { return loader.IsReady() || !heard.errors.empty(); });
        ASSERT_TRUE(loader.IsReady()) << (heard.errors.empty() ? std::string() : heard.errors[0]);
        const auto settled = [&]
        { return !loader.IsChangingCompositionRateMultiplier() && !pal::CMTIME_IS_VALID(loader.GetPendingSeekTime()); };
        loader.Play();
        TurnUntil(settled);
        struct Listening
        {
            Listening() { EngineCallbacks::Get().logEntry().Register(&medialoadertests::RecordLog); }
            ~Listening() { EngineCallbacks::Get().logEntry().Unregister(&medialoadertests::RecordLog); }
        } listening;
        medialoadertests::Warnings().clear();
        clock.Advance(1.0);
        failing.store(true);
        clock.Advance(1.0);
        // The frame due at 2 s needs bytes the server now refuses: the item stalls (the wait
        // ends at the stall).
        (void)loader.copyPixelBufferForItemTime(loader.GetCurrentTime());
        for (int i = 0; i < 10000 && !loader.GetPlayerItem()->isPlaybackBufferEmpty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(loader.GetPlayerItem()->isPlaybackBufferEmpty());
        EXPECT_GT(refused.load(), 0);
        failing.store(false);
        // The notification reaches the loader on the main thread: the warning, and a seek to the
        // same time that reads again.
        TurnUntil([&] { return !medialoadertests::Warnings().empty(); });
        TurnUntil(settled);
        ASSERT_EQ(medialoadertests::Warnings().size(), 1u);
        EXPECT_EQ(medialoadertests::Warnings()[0],
                  "Video playback stalled at 2.00s. Forcing resume.\n\nUnable to maintain real-time playback of clip.");
        EXPECT_FALSE(loader.GetPlayerItem()->isPlaybackBufferEmpty());
        const double t = pal::CMTimeGetSeconds(loader.GetCurrentTime());
        pal::CVPixelBufferRef picture = loader.copyPixelBufferForItemTime(loader.GetCurrentTime());
        ASSERT_NE(picture, nullptr);
        const uint64_t frame = uint64_t(std::floor(t * loader.GetPlayerItem()->AssetSecondsPerSecond() * 30.0 + 1e-6));
        const samplemovie::Rgb want = samplemovie::MovieFrameColour(frame);
        const uint8_t* px = picture->baseAddress() + size_t(48) * size_t(picture->bytesPerRow) + 80 * 4;
        EXPECT_NEAR(px[2], want.r, 12) << frame;
        EXPECT_NEAR(px[1], want.g, 12) << frame;
        EXPECT_NEAR(px[0], want.b, 12) << frame;
    }
}

TEST_F(MediaLoader, LoopAndRateBeforeReadinessAreOnlyStored)
{
    AVFoundationMediaLoader loader(Owner(), false);
    loader.SetLoop(true);
    EXPECT_FALSE(loader.GetLoop());
    loader.SetPlaybackRate(2.0f);
    EXPECT_EQ(loader.GetPlaybackRate(), 2.0f);
    loader.Play();
    EXPECT_FALSE(loader.IsPlaying());
    EXPECT_EQ(pal::CMTimeGetSeconds(loader.GetCurrentTime()), 0.0);
    EXPECT_EQ(loader.copyPixelBufferForItemTime(pal::kCMTimeZero), nullptr);
    EXPECT_FALSE(loader.CanStep());
    loader.StepForwards();
}

namespace medialoadertests
{
// A ready loader over a clip whose one audio track the test playback routes (enabled without an
// audio source: direct), or over a clip without audio.
class MediaLoaderAudio : public MediaLoader
{
protected:
    void Open(const std::string& clip, bool enabled)
    {
        playback.SetAudioTrackTarget(0, enabled, nullptr);
        owner.playback = &playback;
        loader = std::make_unique<AVFoundationMediaLoader>(&owner, false);
        Listen(*loader);
        ASSERT_TRUE(loader->OpenWithURL(clip.c_str()));
        TurnUntil([&] { return loader->IsReady() || !heard.errors.empty(); });
        ASSERT_TRUE(loader->IsReady());
    }
    void TearDown() override
    {
        loader.reset();
        MediaLoader::TearDown();
    }
    videoplatformtest::TestNativePlayback playback;
    PlayerPriv owner;
    std::unique_ptr<AVFoundationMediaLoader> loader;
};
} // namespace medialoadertests

using medialoadertests::MediaLoaderAudio;

TEST_F(MediaLoaderAudio, AClipWithoutAudioSetsNoMix)
{
    samplemovie::MovieOptions silent;
    silent.audio = false;
    const std::string quiet = root + "/quiet.mp4";
    ASSERT_TRUE(samplemovie::WriteMovieFile(quiet, samplemovie::MakeMovie(silent)));
    Open(quiet, true);
    EXPECT_TRUE(loader->ConfigureAudioOutput());
    EXPECT_EQ(loader->GetNumAudioTracks(), 0);
    EXPECT_EQ(loader->GetPlayerItem()->audioMix(), nullptr);
    EXPECT_EQ(loader->GetAudioLanguageCode(0), core::string(""));
    EXPECT_EQ(loader->GetNumAudioChannels(0), 0);
    unlink(quiet.c_str());
}

TEST_F(MediaLoaderAudio, ADirectTrackGetsItsVolumeAndMuteEachReplacingTheMix)
{
    Open(path, true);
    EXPECT_EQ(loader->GetNumAudioTracks(), 1);
    EXPECT_EQ(loader->GetAudioTap(0), nullptr) << "no audio source: no tap";
    EXPECT_EQ(loader->GetAudioLanguageCode(0), core::string("eng"));
    EXPECT_EQ(loader->GetAudioLanguageCode(1), core::string(""));
    EXPECT_EQ(loader->GetNumAudioChannels(0), 2);
    ASSERT_EQ(loader->GetDirectAudioInfoCount(), 1u);
    EXPECT_EQ(loader->GetDirectAudioVolume(0), 1.0f);
    EXPECT_FALSE(loader->GetDirectAudioMute(0));
    EXPECT_EQ(loader->GetDirectAudioVolume(1), 0.0f);
    EXPECT_FALSE(loader->GetDirectAudioMute(1));
    ASSERT_NE(loader->GetPlayerItem()->audioMix(), nullptr);
    EXPECT_TRUE(loader->GetPlayerItem()->audioMix()->inputParameters().empty());

    loader->SetDirectAudioVolume(0.5f, 0);
    auto mix = loader->GetPlayerItem()->audioMix();
    ASSERT_EQ(mix->inputParameters().size(), 1u);
    EXPECT_EQ(mix->inputParameters()[0]->volume(), 0.5f);
    // The same volume again changes nothing.
    loader->SetDirectAudioVolume(0.5f, 0);
    EXPECT_EQ(loader->GetPlayerItem()->audioMix(), mix);
    loader->SetDirectAudioMute(true, 0);
    EXPECT_TRUE(loader->GetDirectAudioMute(0));
    EXPECT_EQ(loader->GetPlayerItem()->audioMix()->inputParameters()[0]->volume(), 0.0f);
    // A volume set while muted is stored without touching the mix; unmuting applies it.
    mix = loader->GetPlayerItem()->audioMix();
    loader->SetDirectAudioVolume(0.25f, 0);
    EXPECT_EQ(loader->GetPlayerItem()->audioMix(), mix);
    EXPECT_EQ(loader->GetDirectAudioVolume(0), 0.25f);
    loader->SetDirectAudioMute(false, 0);
    EXPECT_EQ(loader->GetPlayerItem()->audioMix()->inputParameters()[0]->volume(), 0.25f);
    // Out of range: nothing.
    mix = loader->GetPlayerItem()->audioMix();
    loader->SetDirectAudioVolume(0.1f, 1);
    loader->SetDirectAudioMute(true, 1);
    EXPECT_EQ(loader->GetPlayerItem()->audioMix(), mix);
}

TEST_F(MediaLoaderAudio, ADisabledTrackIsTurnedOffAndNeedsNoDirectAudio)
{
    Open(path, false);
    EXPECT_EQ(loader->GetNumAudioTracks(), 1);
    EXPECT_EQ(loader->GetDirectAudioInfoCount(), 0u);
    int audioTracks = 0;
    for (const pal::AVPlayerItemTrack& track : loader->GetPlayerItem()->tracks())
        if (track.assetTrack->mediaType() == pal::AVMediaTypeAudio)
        {
            ++audioTracks;
            EXPECT_FALSE(track.enabled);
        }
        else
            EXPECT_TRUE(track.enabled);
    EXPECT_EQ(audioTracks, 1);
    loader->StopOutput();
    EXPECT_TRUE(loader->IsTerminated());
}
