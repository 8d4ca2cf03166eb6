// The platform media loader over the pal media stand-in: opening a path in its three spellings
// and a file region, the keys, the retries of "tracks", the observation that makes it ready once,
// the queries before and after, the output's frames and closing. The test's thread is the main
// thread and turns the main queue.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/files/FileSystem.h"
#include "engine/video/platform/AVFoundationMediaLoader.h"
#include "platform/pal/MediaDispatch.h"
#include "platform/pal/RunLoop.h"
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
    alignas(8) char owner[8] = {};
    PlayerPriv* Owner() { return reinterpret_cast<PlayerPriv*>(owner); }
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
