// The media stand-in's player item, player and video output: an MP4 the test encodes (one
// colour per frame) becomes ready once, and the output hands out BGRA pixel buffers whose colour
// is the frame due at the player's time, which runs on a virtual clock at the player's rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/files/FileSystem.h"
#include "engine/video/platform/AVFoundationMediaLoader.h"
#include "platform/pal/MediaAudioOutput.h"
#include "platform/pal/MediaDispatch.h"
#include "platform/pal/MediaPlayer.h"
#include "platform/pal/UrlConnection.h"
#include "tests/support/ReferenceSound.h"
#include "tests/support/TestHttpServer.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/testing/VirtualClock.h"
#include "tests/engine/video/platform/PoolTestSupport.h"
#include "tools/sample/SampleMovieWriter.h"

extern "C" {
#include <libavutil/log.h>
}
namespace mediaplayertests
{
struct StatusWait
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> seen;
    void Watch(pal::AVPlayerItem& item)
    {
        item.SetStatusObserver(
            [this](pal::AVPlayerItemStatus status)
            {
                std::lock_guard<std::mutex> lock(mutex);
                seen.push_back(int(status));
                changed.notify_all();
            });
    }
    void WaitForOne()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !seen.empty(); });
    }
};

class MediaPlayer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
    }
    void SetUp() override
    {
        pal::AVPlayer::SetClockForTesting(&clock);
        char pattern[] = "/tmp/mediaplayerXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        movie = samplemovie::MakeMovie(samplemovie::MovieOptions());
        ASSERT_FALSE(movie.empty());
        path = root + "/bars.mp4";
        ASSERT_TRUE(samplemovie::WriteMovieFile(path, movie));
    }
    void TearDown() override
    {
        pal::AVPlayer::SetClockForTesting(nullptr);
        videoplatformtest::DrainVideoReadBufferPool();
        unlink(path.c_str());
        unlink((root + "/region.resource").c_str());
        rmdir(root.c_str());
    }
    // Item, output and player over the asset; waits for the item's one status change.
    void Start(std::shared_ptr<pal::AVURLAsset> asset)
    {
        item = pal::AVPlayerItem::initWithAsset(asset);
        ASSERT_NE(item, nullptr);
        status.Watch(*item);
        output = pal::AVPlayerItemVideoOutput::initWithPixelBufferAttributes(pal::kCVPixelFormatType_32BGRA);
        ASSERT_NE(output, nullptr);
        item->addOutput(output);
        player = pal::AVPlayer::initWithPlayerItem(item);
        status.WaitForOne();
    }
    void ExpectColourAt(const pal::CVPixelBuffer& picture, uint64_t frame, const std::string& where)
    {
        const samplemovie::Rgb want = samplemovie::MovieFrameColour(frame);
        const uint8_t* px = picture.baseAddress() + size_t(picture.height / 2) * size_t(picture.bytesPerRow) +
                            size_t(picture.width / 2) * 4;
        EXPECT_NEAR(px[0], want.b, 12) << where;
        EXPECT_NEAR(px[1], want.g, 12) << where;
        EXPECT_NEAR(px[2], want.r, 12) << where;
        EXPECT_EQ(px[3], 255) << where;
    }
    // Steps the clock to `seconds` of player time at rate 1 and checks the frame due.
    void ExpectFrameAt(double seconds)
    {
        const double now = pal::CMTimeGetSeconds(player->currentTime());
        clock.Advance(seconds - now);
        const pal::CMTime t = player->currentTime();
        pal::CMTime shown = pal::kCMTimeInvalid;
        pal::CVPixelBufferRef picture = output->copyPixelBufferForItemTime_itemTimeForDisplay(t, &shown);
        const uint64_t frame = uint64_t(std::floor(pal::CMTimeGetSeconds(t) * 30.0 + 1e-6));
        ASSERT_NE(picture, nullptr) << "at " << seconds;
        EXPECT_EQ(picture->width, 160);
        EXPECT_EQ(picture->height, 96);
        EXPECT_NEAR(pal::CMTimeGetSeconds(shown), double(frame) / 30.0, 1e-3) << "at " << seconds;
        ExpectColourAt(*picture, frame, "frame " + std::to_string(frame));
    }

    pal::VirtualClock clock{50.0};
    std::string root, path;
    std::vector<uint8_t> movie;
    mediaplayertests::StatusWait status;
    std::shared_ptr<pal::AVPlayerItem> item;
    std::shared_ptr<pal::AVPlayerItemVideoOutput> output;
    std::shared_ptr<pal::AVPlayer> player;
};
} // namespace mediaplayertests

using mediaplayertests::MediaPlayer;

TEST_F(MediaPlayer, AFileBecomesReadyOnceAndHandsOutTheFrameDue)
{
    Start(pal::AVURLAsset::initWithURL_options(pal::NSURL{"file://" + path}, true));
    ASSERT_EQ(item->status(), pal::AVPlayerItemStatusReadyToPlay) << item->error();
    EXPECT_EQ(status.seen, std::vector<int>{1});
    // Paused at 0: the first frame once, then nothing new.
    pal::CVPixelBufferRef first = output->copyPixelBufferForItemTime_itemTimeForDisplay(player->currentTime(), nullptr);
    ASSERT_NE(first, nullptr);
    ExpectColourAt(*first, 0, "the first frame");
    EXPECT_FALSE(output->hasNewPixelBufferForItemTime(player->currentTime()));
    EXPECT_EQ(output->copyPixelBufferForItemTime_itemTimeForDisplay(player->currentTime(), nullptr), nullptr);
    player->play();
    for (double t : {0.05, 0.1, 0.2, 0.45, 0.5, 1.01, 1.5, 2.2})
        ExpectFrameAt(t);
    // A seek back shows the frame at its time; then time runs on from there.
    player->seekToTime(pal::CMTimeMakeWithSeconds(0.25, 600));
    ExpectFrameAt(0.25);
    ExpectFrameAt(0.4);
    // At double rate the clock's half second is a second of the clip.
    player->setRate(2.0f);
    clock.Advance(0.5);
    EXPECT_NEAR(pal::CMTimeGetSeconds(player->currentTime()), 1.4, 1e-6);
    player->pause();
    clock.Advance(10.0);
    EXPECT_NEAR(pal::CMTimeGetSeconds(player->currentTime()), 1.4, 1e-6);
    // The end: the time stops at the duration, the last frame stays.
    player->play();
    clock.Advance(5.0);
    EXPECT_NEAR(pal::CMTimeGetSeconds(player->currentTime()), pal::CMTimeGetSeconds(item->duration()), 1e-6);
    EXPECT_NEAR(pal::CMTimeGetSeconds(item->duration()), 3.0, 0.05);
    pal::CVPixelBufferRef last = output->copyPixelBufferForItemTime_itemTimeForDisplay(player->currentTime(), nullptr);
    ASSERT_NE(last, nullptr);
    ExpectColourAt(*last, 89, "the last frame");
}

TEST_F(MediaPlayer, ARegionServedByTheLoaderPlaysTheSameFrames)
{
    std::vector<uint8_t> region(4096, 0x11);
    region.insert(region.end(), movie.begin(), movie.end());
    const std::string regionPath = root + "/region.resource";
    ASSERT_TRUE(samplemovie::WriteMovieFile(regionPath, region));
    pal::VirtualClock queueClock;
    pal::DispatchQueue resources(&queueClock, true);
    AVFoundationMediaLoader loader(nullptr, false);
    ASSERT_TRUE(loader.CreateRegionProvider(regionPath.c_str(), 4096, 0));
    auto asset = pal::AVURLAsset::initWithURL_options(AVFoundationMediaLoader::MakeRegionURL(regionPath.c_str()), true);
    asset->resourceLoader().setDelegate_queue(&loader, &resources);
    Start(asset);
    ASSERT_EQ(item->status(), pal::AVPlayerItemStatusReadyToPlay) << item->error();
    player->play();
    for (double t : {0.0, 0.34, 1.0, 2.9})
        ExpectFrameAt(t);
    player.reset();
    item.reset();
    asset->resourceLoader().setDelegate_queue(nullptr, nullptr);
}

TEST_F(MediaPlayer, AnUnreadableAssetFailsTheItemOnce)
{
    Start(pal::AVURLAsset::initWithURL_options(pal::NSURL{"file://" + root + "/missing.mp4"}, true));
    EXPECT_EQ(item->status(), pal::AVPlayerItemStatusFailed);
    EXPECT_EQ(status.seen, std::vector<int>{2});
    EXPECT_FALSE(item->error().empty());
    EXPECT_EQ(output->copyPixelBufferForItemTime_itemTimeForDisplay(pal::kCMTimeZero, nullptr), nullptr);
    EXPECT_EQ(pal::AVPlayerItemVideoOutput::initWithPixelBufferAttributes(0x32767579), nullptr) << "BGRA only";
}

// The sample's movie: its file and the region after the WebM clip in the video resource hold the
// same bytes, and the region plays the bars frames through the loader.
TEST_F(MediaPlayer, TheSamplesMovieRegionPlaysTheBars)
{
    const std::string data = std::string(QUARN_SAMPLE_FOLDER) + "/Data/";
    FILE* movieFile = std::fopen((data + "samplemovie.mp4").c_str(), "rb");
    FILE* resourceFile = std::fopen((data + "samplevideo.resource").c_str(), "rb");
    if (movieFile == nullptr || resourceFile == nullptr)
    {
        if (movieFile != nullptr)
            std::fclose(movieFile);
        if (resourceFile != nullptr)
            std::fclose(resourceFile);
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    }
    auto readAll = [](FILE* f)
    {
        std::vector<uint8_t> bytes;
        uint8_t block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0)
            bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
        return bytes;
    };
    const std::vector<uint8_t> sampleMovie = readAll(movieFile);
    const std::vector<uint8_t> resource = readAll(resourceFile);
    ASSERT_GT(resource.size(), sampleMovie.size());
    const size_t offset = resource.size() - sampleMovie.size();
    ASSERT_TRUE(std::equal(sampleMovie.begin(), sampleMovie.end(), resource.begin() + std::ptrdiff_t(offset)));
    pal::VirtualClock queueClock;
    pal::DispatchQueue resources(&queueClock, true);
    AVFoundationMediaLoader loader(nullptr, false);
    ASSERT_TRUE(loader.CreateRegionProvider((data + "samplevideo.resource").c_str(), offset, sampleMovie.size()));
    auto asset =
        pal::AVURLAsset::initWithURL_options(AVFoundationMediaLoader::MakeRegionURL((data + "samplevideo.resource").c_str()), true);
    asset->resourceLoader().setDelegate_queue(&loader, &resources);
    Start(asset);
    ASSERT_EQ(item->status(), pal::AVPlayerItemStatusReadyToPlay) << item->error();
    player->play();
    for (double t : {0.0, 0.5, 1.27, 2.95})
        ExpectFrameAt(t);
    player.reset();
    item.reset();
    asset->resourceLoader().setDelegate_queue(nullptr, nullptr);
}

// An https URL from the loopback server (its certificate from the test authority, verified):
// byte ranges fetched through the URL connection, the frames as from the file.
TEST_F(MediaPlayer, AnHttpsURLPlaysThroughByteRanges)
{
    testsupport::TestCertificateAuthority authority;
    const testsupport::TestCertificateAuthority::Identity identity = authority.IssueServerIdentity();
    std::atomic<int> ranges{0};
    const std::vector<uint8_t>& bytes = movie;
    testsupport::TestHttpServer server(
        [&](const testsupport::TestHttpRequest& request)
        {
            testsupport::TestHttpResponse response;
            const std::string range = request.Header("Range");
            long long first = 0, last = -1;
            if (request.target != "/bars.mp4" || std::sscanf(range.c_str(), "bytes=%lld-%lld", &first, &last) != 2 ||
                first < 0 || first >= (long long)bytes.size())
            {
                response.status = 416;
                response.reason = "Range Not Satisfiable";
                return response;
            }
            last = std::min<long long>(last, (long long)bytes.size() - 1);
            ++ranges;
            response.status = 206;
            response.reason = "Partial Content";
            response.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                                             "/" + std::to_string(bytes.size())});
            response.body.assign(bytes.begin() + first, bytes.begin() + last + 1);
            return response;
        },
        identity.certificatePem, identity.privateKeyPem);
    pal::SetUrlConnectionCAFile(authority.CAFile());
    auto asset = pal::AVURLAsset::initWithURL_options(pal::NSURL{server.Url("/bars.mp4")}, true);
    ASSERT_EQ(asset->URL().scheme(), "https");
    Start(asset);
    ASSERT_EQ(item->status(), pal::AVPlayerItemStatusReadyToPlay) << item->error();
    player->play();
    for (double t : {0.0, 0.7, 2.5})
        ExpectFrameAt(t);
    EXPECT_GT(ranges.load(), 1);
    player.reset();
    item.reset();
    // Without the authority the server is not trusted: the item fails.
    pal::SetUrlConnectionCAFile(std::string());
    status.seen.clear();
    Start(pal::AVURLAsset::initWithURL_options(pal::NSURL{server.Url("/bars.mp4")}, true));
    EXPECT_EQ(item->status(), pal::AVPlayerItemStatusFailed);
}

TEST_F(MediaPlayer, AFastPlayerTakesMoreThanHalfASecondOfALowRateTrackInOneCall)
{
    // An 8 kHz track at eight times the speed: one call of 4096 output frames takes about 5944
    // of the track's frames, more than the half second the decoder keeps ahead.
    pal::ManualMediaAudioOutput output(44100, 2);
    samplemovie::MovieOptions low;
    low.audioRate = 8000;
    const std::string lowPath = root + "/low.mp4";
    ASSERT_TRUE(samplemovie::WriteMovieFile(lowPath, samplemovie::MakeMovie(low)));
    Start(pal::AVURLAsset::initWithURL_options(pal::NSURL{"file://" + lowPath}, true));
    ASSERT_EQ(item->status(), pal::AVPlayerItemStatusReadyToPlay) << item->error();
    player->setRate(8.0f);
    const std::vector<float> first = output.Render(4096);
    const std::vector<float> second = output.Render(4096);
    double sum = 0.0;
    for (float x : second)
        sum += double(x) * double(x);
    EXPECT_GT(std::sqrt(sum / double(second.size())), 0.2) << "the tone, sped up";
    EXPECT_EQ(first.size(), 4096u * 2u);
    player->setRate(0.0f);
    unlink(lowPath.c_str());
}

// A movie's tone heard through its track's mix volume as a game sets it (the movie component and
// the video player's direct tracks both go through it), hostile ones included: the volume is 0
// to 1, a NaN silence; the output holds only numbers and its level is the tone's at 1 times the
// volume held so.
TEST_F(MediaPlayer, ATracksMixVolumeIsHeardWithinZeroAndOne)
{
    pal::ManualMediaAudioOutput out(44100, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto hear = [&](float volume, bool* finite) {
        {
            std::lock_guard<std::mutex> lock(status.mutex);
            status.seen.clear();
        }
        // The asset's tracks loaded first, as a player's are before it sets a mix.
        std::shared_ptr<pal::AVURLAsset> asset = pal::AVURLAsset::initWithURL_options(pal::NSURL{"file://" + path}, true);
        std::mutex loadMutex;
        std::condition_variable loadDone;
        bool loaded = false;
        asset->loadValuesAsynchronouslyForKeys_completionHandler({"tracks"}, [&] {
            std::lock_guard<std::mutex> lock(loadMutex);
            loaded = true;
            loadDone.notify_all();
        });
        {
            std::unique_lock<std::mutex> lock(loadMutex);
            loadDone.wait(lock, [&] { return loaded; });
        }
        Start(asset);
        EXPECT_EQ(item->status(), pal::AVPlayerItemStatusReadyToPlay) << item->error();
        std::vector<std::shared_ptr<pal::AVMutableAudioMixInputParameters>> inputs;
        for (const std::shared_ptr<pal::AVAssetTrack>& track : asset->tracksWithMediaType(pal::AVMediaTypeAudio))
        {
            inputs.push_back(pal::AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(track));
            inputs.back()->setVolume_atTime(volume, pal::kCMTimeZero);
        }
        EXPECT_EQ(inputs.size(), 1u);
        std::shared_ptr<pal::AVMutableAudioMix> mix = pal::AVMutableAudioMix::audioMix();
        mix->setInputParameters(std::move(inputs));
        item->setAudioMix(std::move(mix));
        player->setRate(1.0f);
        out.Render(4096);
        const std::vector<float> heard = out.Render(4096);
        player->setRate(0.0f);
        player.reset();
        item.reset();
        double sum = 0.0;
        *finite = true;
        for (float x : heard)
        {
            *finite = *finite && std::isfinite(x);
            sum += double(x) * double(x);
        }
        return std::sqrt(sum / double(heard.size()));
    };
    bool finite = true;
    const double full = hear(1.0f, &finite);
    ASSERT_GT(full, 0.05) << "the tone";
    const float volumes[] = {0.5f, 0.0f, nan, inf, -inf, -1.0f, 2.0f, 1e30f, -0.0f};
    int failed = 0;
    for (float v : volumes)
    {
        const double expected = full * (!(v > 0.0f) ? 0.0 : std::min(double(v), 1.0));
        const double heard = hear(v, &finite);
        const bool ok = finite && std::fabs(heard - expected) <= 0.02 * full;
        EXPECT_TRUE(ok) << "volume " << v << ": heard " << heard << ", " << expected << " held in 0 to 1"
                        << (finite ? "" : ", not all numbers");
        failed += !ok;
    }
    EXPECT_EQ(failed, 0);
}

namespace mediaplayertests
{
// Pictures an MJPEG movie made by ffmpeg states, through the player item: the one media bound
// (8192 a side, 8192 x 4608 in all) refuses a stream past it when the codec opens, before a
// frame is allocated, with the reason logged and as the item's error; 8K plays its frames. A
// full-range picture (MJPEG's yuvj420p) is converted by one converter, without the scaler's
// warning on every frame, and its grey reaches the picture as ffmpeg's own conversion gives it.
std::vector<std::string> gAvWarnings;
std::mutex gAvWarningsMutex;
void RecordAvLog(void*, int level, const char* format, va_list args)
{
    if (level > AV_LOG_WARNING)
        return;
    char line[512];
    vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> lock(gAvWarningsMutex);
    gAvWarnings.push_back(line);
}
std::vector<std::string> gPalErrors;
void RecordPalLog(pal::LogLevel level, const char* message)
{
    if (level == pal::LogLevel::kError)
    {
        std::lock_guard<std::mutex> lock(gAvWarningsMutex);
        gPalErrors.push_back(message);
    }
}

TEST_F(MediaPlayer, PicturesPastTheMediaBoundAreRefusedAndFullRangeOnesConvertOnce)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    struct Row
    {
        int width, height, frames;
        bool plays;
    };
    const Row rows[] = {
        {64, 48, 3, true},      // tiny
        {7680, 4320, 2, true},  // 8K
        {8200, 16, 2, false},   // a side past the bound
        {8192, 4616, 1, false}, // within the sides, past the pixels
    };
    av_log_set_callback(&RecordAvLog);
    pal::SetLogSink(&RecordPalLog);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
        const std::string file = root + "/grey" + std::to_string(row.width) + ".mov";
        std::string failure;
        ASSERT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x808080:size=" +
                                            std::to_string(row.width) + "x" + std::to_string(row.height) +
                                            ":rate=2 -frames:v " + std::to_string(row.frames) +
                                            " -c:v mjpeg -q:v 31 '" + file + "'",
                                        &failure))
            << failure;
        {
            std::lock_guard<std::mutex> lock(gAvWarningsMutex);
            gAvWarnings.clear();
            gPalErrors.clear();
        }
        status.seen.clear();
        Start(pal::AVURLAsset::initWithURL_options(pal::NSURL{"file://" + file}, true));
        if (!row.plays)
        {
            EXPECT_EQ(item->status(), pal::AVPlayerItemStatusFailed);
            EXPECT_NE(item->error().find("past the bound"), std::string::npos) << item->error();
            std::lock_guard<std::mutex> lock(gAvWarningsMutex);
            ASSERT_EQ(gPalErrors.size(), 1u);
            EXPECT_NE(gPalErrors[0].find(std::to_string(row.width) + " x " + std::to_string(row.height)),
                      std::string::npos)
                << gPalErrors[0];
        }
        else
        {
            ASSERT_EQ(item->status(), pal::AVPlayerItemStatusReadyToPlay) << item->error();
            player->play();
            for (int f = 0; f < row.frames; ++f)
            {
                clock.Advance(0.5 * f + 0.25 - pal::CMTimeGetSeconds(player->currentTime()));
                pal::CVPixelBufferRef picture = nullptr;
                for (int tries = 0; tries < 400 && picture == nullptr; ++tries)
                {
                    picture = output->copyPixelBufferForItemTime_itemTimeForDisplay(player->currentTime(), nullptr);
                    if (picture == nullptr)
                        usleep(5000);
                }
                ASSERT_NE(picture, nullptr) << "frame " << f;
                EXPECT_EQ(picture->width, row.width);
                EXPECT_EQ(picture->height, row.height);
                // ffmpeg's own decode of 0x808080 through full-range MJPEG: 128 on every side.
                const uint8_t* px = picture->baseAddress() + size_t(picture->height / 2) * size_t(picture->bytesPerRow) +
                                    size_t(picture->width / 2) * 4;
                EXPECT_NEAR(px[0], 128, 2);
                EXPECT_NEAR(px[1], 128, 2);
                EXPECT_NEAR(px[2], 128, 2);
            }
            std::lock_guard<std::mutex> lock(gAvWarningsMutex);
            for (const std::string& line : gAvWarnings)
                EXPECT_EQ(line.find("deprecated pixel format"), std::string::npos) << line;
            EXPECT_TRUE(gPalErrors.empty());
        }
        player.reset();
        output.reset();
        item.reset();
        unlink(file.c_str());
    }
    pal::SetLogSink(nullptr);
    av_log_set_callback(&av_log_default_callback);
}
} // namespace mediaplayertests
