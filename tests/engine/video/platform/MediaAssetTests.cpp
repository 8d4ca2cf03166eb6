// The media stand-in's URL asset over FFmpeg: an MP4 the test encodes is opened as a local file
// and as a file region served through the resource loader's delegate (the loader's custom
// scheme), its keys loaded on the background queue, its tracks described; containers outside the
// whitelist and unreadable sources fail the keys.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/files/FileSystem.h"
#include "engine/video/platform/AVFoundationMediaLoader.h"
#include "platform/pal/MediaAsset.h"
#include "platform/pal/MediaDispatch.h"
#include "platform/pal/testing/VirtualClock.h"
#include "tools/sample/SampleWebmClips.h"
#include "tools/sample/SampleMovieWriter.h"
#include "tests/engine/video/platform/PoolTestSupport.h"

namespace mediaassettests
{
// Waits for the completion handler (it runs on the background queue's thread).
struct Completion
{
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    std::function<void()> Handler()
    {
        return [this]
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++calls;
            changed.notify_all();
        };
    }
    void WaitFor(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return calls >= n; });
    }
};

class MediaAsset : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
    }
    void SetUp() override
    {
        char pattern[] = "/tmp/mediaassetXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        movie = samplemovie::MakeMovie(samplemovie::MovieOptions());
        ASSERT_FALSE(movie.empty()) << "libavcodec's MPEG-4 and AAC encoders";
        moviePath = root + "/bars movie.mp4";
        ASSERT_TRUE(samplemovie::WriteMovieFile(moviePath, movie));
        // The clip as a region after 777 bytes of something else.
        regionPath = root + "/data.resource";
        std::vector<uint8_t> region(777, 0x5A);
        region.insert(region.end(), movie.begin(), movie.end());
        region.insert(region.end(), 333, 0xA5);
        ASSERT_TRUE(samplemovie::WriteMovieFile(regionPath, region));
    }
    void TearDown() override
    {
        videoplatformtest::DrainVideoReadBufferPool();
        for (const std::string& p : {moviePath, regionPath, root + "/bars.webm"})
            unlink(p.c_str());
        rmdir(root.c_str());
    }
    static std::string FileURL(const std::string& path)
    {
        std::string url = "file://";
        for (char c : path)
            url += c == ' ' ? std::string("%20") : std::string(1, c);
        return url;
    }
    static void ExpectBarsTracks(const pal::AVURLAsset& asset)
    {
        ASSERT_EQ(asset.statusOfValueForKey_error("tracks"), pal::AVKeyValueStatusLoaded);
        EXPECT_EQ(asset.statusOfValueForKey_error("playable"), pal::AVKeyValueStatusLoaded);
        EXPECT_EQ(asset.statusOfValueForKey_error("duration"), pal::AVKeyValueStatusLoaded);
        EXPECT_TRUE(asset.isPlayable());
        EXPECT_NEAR(pal::CMTimeGetSeconds(asset.duration()), 3.0, 0.05);
        const auto video = asset.tracksWithMediaType(pal::AVMediaTypeVideo);
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ(video[0]->naturalSize().width, 160);
        EXPECT_EQ(video[0]->naturalSize().height, 96);
        EXPECT_NEAR(video[0]->nominalFrameRate(), 30.0f, 0.01f);
        EXPECT_NEAR(pal::CMTimeGetSeconds(video[0]->timeRange().duration), 3.0, 0.05);
        EXPECT_GT(video[0]->naturalTimeScale(), 0);
        EXPECT_GT(video[0]->estimatedDataRate(), 0.0f);
        EXPECT_EQ(video[0]->depth(), 24);
        const auto audio = asset.tracksWithMediaType(pal::AVMediaTypeAudio);
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(audio[0]->channelCount(), 2);
        EXPECT_EQ(audio[0]->sampleRate(), 44100.0);
        EXPECT_EQ(asset.tracks().size(), 2u);
    }

    std::string root, moviePath, regionPath;
    std::vector<uint8_t> movie;
};
} // namespace mediaassettests

using mediaassettests::MediaAsset;

TEST(MediaTime, ValuesScaleAndInvalidTimesStayInvalid)
{
    EXPECT_EQ(pal::CMTimeGetSeconds(pal::CMTimeMake(3000, 1000)), 3.0);
    EXPECT_EQ(pal::CMTimeMakeWithSeconds(1.5, 600).value, 900);
    EXPECT_EQ(pal::CMTimeMultiply(pal::CMTimeMake(5, 10), 4).value, 20);
    EXPECT_FALSE(pal::CMTIME_IS_VALID(pal::CMTimeMake(1, 0)));
    EXPECT_FALSE(pal::CMTIME_IS_VALID(pal::CMTimeMakeWithSeconds(std::nan(""), 600)));
    EXPECT_FALSE(pal::CMTIME_IS_VALID(pal::CMTimeMultiply(pal::CMTimeMake(INT64_MAX / 2, 1), 3)));
    EXPECT_TRUE(std::isnan(pal::CMTimeGetSeconds(pal::kCMTimeInvalid)));
}

TEST_F(MediaAsset, ALocalFileLoadsItsKeysOnceAndDescribesItsTracks)
{
    auto asset = pal::AVURLAsset::initWithURL_options(pal::NSURL{FileURL(moviePath)}, true);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->statusOfValueForKey_error("tracks"), pal::AVKeyValueStatusUnknown);
    mediaassettests::Completion done;
    asset->loadValuesAsynchronouslyForKeys_completionHandler({"tracks", "playable", "duration"}, done.Handler());
    done.WaitFor(1);
    ExpectBarsTracks(*asset);
    // Again: nothing new is loaded, the handler is called again.
    asset->loadValuesAsynchronouslyForKeys_completionHandler({"tracks"}, done.Handler());
    done.WaitFor(2);
    ExpectBarsTracks(*asset);
    EXPECT_EQ(pal::AVURLAsset::initWithURL_options(pal::NSURL{"/no/scheme.mp4"}, true), nullptr);
}

TEST_F(MediaAsset, AFileRegionIsReadThroughTheLoadersDelegateOnItsQueue)
{
    pal::VirtualClock clock;
    pal::DispatchQueue resources(&clock, true);
    AVFoundationMediaLoader loader(nullptr, false);
    ASSERT_TRUE(loader.CreateRegionProvider(regionPath.c_str(), 777, movie.size()));
    auto asset = pal::AVURLAsset::initWithURL_options(AVFoundationMediaLoader::MakeRegionURL(regionPath.c_str()), true);
    ASSERT_NE(asset, nullptr);
    asset->resourceLoader().setDelegate_queue(&loader, &resources);
    mediaassettests::Completion done;
    asset->loadValuesAsynchronouslyForKeys_completionHandler({"tracks", "playable", "duration"}, done.Handler());
    done.WaitFor(1);
    ExpectBarsTracks(*asset);
    asset->resourceLoader().setDelegate_queue(nullptr, nullptr);
}

TEST_F(MediaAsset, OtherContainersAndUnreadableSourcesFailTheKeys)
{
    ASSERT_TRUE(webmtest::WriteFile(root + "/bars.webm", webmtest::MakeNamedClip("bars")));
    struct Case
    {
        std::string url;
        bool delegate;
    };
    const Case cases[] = {
        {FileURL(root + "/bars.webm"), false},  // a WebM file: matroska is not whitelisted
        {FileURL(root + "/missing.mp4"), false}, // no file
        {"quarnvideo://" + regionPath, false},   // a custom scheme without a delegate
        {"quarnvideo://" + regionPath, true},    // the delegate has no region to serve
    };
    pal::VirtualClock clock;
    pal::DispatchQueue resources(&clock, true);
    AVFoundationMediaLoader empty(nullptr, false);
    for (const Case& c : cases)
    {
        auto asset = pal::AVURLAsset::initWithURL_options(pal::NSURL{c.url}, true);
        ASSERT_NE(asset, nullptr) << c.url;
        if (c.delegate)
            asset->resourceLoader().setDelegate_queue(&empty, &resources);
        mediaassettests::Completion done;
        asset->loadValuesAsynchronouslyForKeys_completionHandler({"tracks", "playable"}, done.Handler());
        done.WaitFor(1);
        std::string error;
        EXPECT_EQ(asset->statusOfValueForKey_error("tracks", &error), pal::AVKeyValueStatusFailed) << c.url;
        EXPECT_FALSE(error.empty()) << c.url;
        EXPECT_FALSE(asset->isPlayable()) << c.url;
        EXPECT_TRUE(asset->tracks().empty()) << c.url;
        asset->resourceLoader().setDelegate_queue(nullptr, nullptr);
    }
}
