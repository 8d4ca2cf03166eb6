// The media stand-in's asset reader: one video track of an MP4 the test encodes (one colour per
// frame) read in presentation order as BGRA samples within the reader's time range, one frame
// per copy; the output rules (video tracks, BGRA, one output before reading) and the statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/pal/MediaAssetReader.h"
#include "platform/pal/MediaDispatch.h"
#include "tests/support/ReferenceSound.h"
#include "tools/sample/SampleMovieWriter.h"

namespace mediaassetreadertests
{
class MediaAssetReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pal::SetGlobalDispatchQueueForTesting(pal::DISPATCH_QUEUE_PRIORITY_DEFAULT, &queue);
        char pattern[] = "/tmp/assetreaderXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        samplemovie::MovieOptions options;
        options.frames = 30; // one second
        const std::vector<uint8_t> movie = samplemovie::MakeMovie(options);
        ASSERT_FALSE(movie.empty());
        path = folder + "/bars.mp4";
        ASSERT_TRUE(samplemovie::WriteMovieFile(path, movie));
        asset = pal::AVURLAsset::initWithURL_options(pal::NSURL{"file://" + path}, true);
        ASSERT_NE(asset, nullptr);
        asset->loadValuesAsynchronouslyForKeys_completionHandler({"tracks"}, nullptr);
        queue.RunDue();
        ASSERT_EQ(asset->statusOfValueForKey_error("tracks"), pal::AVKeyValueStatusLoaded);
        video = asset->tracksWithMediaType(pal::AVMediaTypeVideo).front();
    }
    void TearDown() override
    {
        pal::SetGlobalDispatchQueueForTesting(pal::DISPATCH_QUEUE_PRIORITY_DEFAULT, nullptr);
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
    static void ExpectColour(const pal::CMSampleBufferRef& sample, uint64_t frame)
    {
        const pal::CVPixelBufferRef picture = pal::CMSampleBufferGetImageBuffer(sample);
        ASSERT_NE(picture, nullptr);
        const uint8_t* px = picture->baseAddress() + size_t(picture->height / 2) * size_t(picture->bytesPerRow) +
                            size_t(picture->width / 2) * 4;
        const samplemovie::Rgb want = samplemovie::MovieFrameColour(frame);
        EXPECT_NEAR(px[0], want.b, 12) << "frame " << frame;
        EXPECT_NEAR(px[1], want.g, 12) << "frame " << frame;
        EXPECT_NEAR(px[2], want.r, 12) << "frame " << frame;
    }

    pal::DispatchQueue queue{nullptr, false};
    std::string folder, path;
    std::shared_ptr<pal::AVURLAsset> asset;
    std::shared_ptr<pal::AVAssetTrack> video;
};
} // namespace mediaassetreadertests

using mediaassetreadertests::MediaAssetReader;

TEST_F(MediaAssetReader, ReadsEveryFrameInOrderThenCompletes)
{
    std::string error;
    std::shared_ptr<pal::AVAssetReader> reader = pal::AVAssetReader::assetReaderWithAsset_error(asset, &error);
    ASSERT_NE(reader, nullptr) << error;
    auto output = pal::AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack_outputSettings(
        video, pal::kCVPixelFormatType_32BGRA);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->copyNextSampleBuffer(), nullptr) << "not added, not reading";
    ASSERT_TRUE(reader->canAddOutput(output));
    reader->addOutput(output);
    EXPECT_FALSE(reader->canAddOutput(output)) << "one output";
    ASSERT_TRUE(reader->startReading()) << reader->error();
    EXPECT_EQ(reader->status(), pal::AVAssetReaderStatusReading);
    EXPECT_FALSE(reader->startReading()) << "once";
    for (uint64_t frame = 0; frame < 30; ++frame)
    {
        pal::CMSampleBufferRef sample = output->copyNextSampleBuffer();
        ASSERT_NE(sample, nullptr) << "frame " << frame;
        EXPECT_NEAR(pal::CMTimeGetSeconds(pal::CMSampleBufferGetPresentationTimeStamp(sample)), frame / 30.0, 1e-3);
        ExpectColour(sample, frame);
        EXPECT_EQ(output->SamplesCopied(), int(frame + 1));
    }
    EXPECT_EQ(output->copyNextSampleBuffer(), nullptr);
    EXPECT_EQ(reader->status(), pal::AVAssetReaderStatusCompleted);
    EXPECT_EQ(output->copyNextSampleBuffer(), nullptr);
}

TEST_F(MediaAssetReader, ATimeRangeStartsAndEndsTheSamples)
{
    std::shared_ptr<pal::AVAssetReader> reader = pal::AVAssetReader::assetReaderWithAsset_error(asset, nullptr);
    reader->setTimeRange(pal::CMTimeRangeMake(pal::CMTimeMake(10, 30), pal::CMTimeMake(5, 30)));
    auto output = pal::AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack_outputSettings(
        video, pal::kCVPixelFormatType_32BGRA);
    reader->addOutput(output);
    ASSERT_TRUE(reader->startReading());
    std::vector<double> times;
    while (pal::CMSampleBufferRef sample = output->copyNextSampleBuffer())
    {
        times.push_back(pal::CMTimeGetSeconds(sample->presentationTime));
        ExpectColour(sample, uint64_t(std::lround(times.back() * 30.0)));
    }
    ASSERT_EQ(times.size(), 5u);
    EXPECT_NEAR(times.front(), 10 / 30.0, 1e-3);
    EXPECT_NEAR(times.back(), 14 / 30.0, 1e-3);
    EXPECT_EQ(reader->status(), pal::AVAssetReaderStatusCompleted);
}

TEST_F(MediaAssetReader, RefusesWhatItCannotReadAndStopsWhenCancelled)
{
    // Audio tracks and other pixel formats make no output.
    EXPECT_EQ(pal::AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack_outputSettings(
                  asset->tracksWithMediaType(pal::AVMediaTypeAudio).front(), pal::kCVPixelFormatType_32BGRA),
              nullptr);
    EXPECT_EQ(pal::AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack_outputSettings(video, 0x34323076),
              nullptr);
    std::string error;
    EXPECT_EQ(pal::AVAssetReader::assetReaderWithAsset_error(nullptr, &error), nullptr);
    EXPECT_FALSE(error.empty());

    // A track of another asset cannot be added; reading without an output fails.
    auto other = pal::AVURLAsset::initWithURL_options(pal::NSURL{"file://" + path}, true);
    other->loadValuesAsynchronouslyForKeys_completionHandler({"tracks"}, nullptr);
    queue.RunDue();
    std::shared_ptr<pal::AVAssetReader> reader = pal::AVAssetReader::assetReaderWithAsset_error(asset, nullptr);
    EXPECT_FALSE(reader->canAddOutput(pal::AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack_outputSettings(
        other->tracksWithMediaType(pal::AVMediaTypeVideo).front(), pal::kCVPixelFormatType_32BGRA)));
    EXPECT_FALSE(reader->startReading());
    EXPECT_EQ(reader->status(), pal::AVAssetReaderStatusFailed);

    // Cancelled while reading: no more samples.
    std::shared_ptr<pal::AVAssetReader> reading = pal::AVAssetReader::assetReaderWithAsset_error(asset, nullptr);
    auto output = pal::AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack_outputSettings(
        video, pal::kCVPixelFormatType_32BGRA);
    reading->addOutput(output);
    ASSERT_TRUE(reading->startReading());
    ASSERT_NE(output->copyNextSampleBuffer(), nullptr);
    reading->cancelReading();
    EXPECT_EQ(reading->status(), pal::AVAssetReaderStatusCancelled);
    EXPECT_EQ(output->copyNextSampleBuffer(), nullptr);

    // A file that went away: reading fails with the error.
    std::shared_ptr<pal::AVAssetReader> gone = pal::AVAssetReader::assetReaderWithAsset_error(asset, nullptr);
    auto goneOutput = pal::AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack_outputSettings(
        video, pal::kCVPixelFormatType_32BGRA);
    gone->addOutput(goneOutput);
    unlink(path.c_str());
    EXPECT_FALSE(gone->startReading());
    EXPECT_EQ(gone->status(), pal::AVAssetReaderStatusFailed);
    EXPECT_FALSE(gone->error().empty());
}

TEST(MediaTimeCompare, ComparesAcrossTimescalesWithInvalidTimesFirst)
{
    EXPECT_EQ(pal::CMTimeCompare(pal::CMTimeMake(1, 30), pal::CMTimeMake(20, 600)), 0);
    EXPECT_EQ(pal::CMTimeCompare(pal::CMTimeMake(1, 30), pal::CMTimeMake(21, 600)), -1);
    EXPECT_EQ(pal::CMTimeCompare(pal::CMTimeMake(2, 1), pal::CMTimeMake(1, 1)), 1);
    EXPECT_EQ(pal::CMTimeCompare(pal::kCMTimeInvalid, pal::kCMTimeZero), -1);
    EXPECT_EQ(pal::CMTimeCompare(pal::kCMTimeInvalid, pal::kCMTimeInvalid), 0);
}

// The asset reader's pictures under the one media bound, by MJPEG movies ffmpeg makes (full
// range, yuvj420p): 8K is read (its grey as ffmpeg decodes it), a side or the pixels past the
// bound fail the reading with the reason, before the decoder opens.
TEST_F(MediaAssetReader, PicturesPastTheMediaBoundFailTheReadingAndFullRangeOnesReadAsTheReference)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    struct Row
    {
        int width, height;
        bool read;
    };
    for (const Row& row : {Row{64, 48, true}, Row{7680, 4320, true}, Row{8200, 16, false}, Row{8192, 4616, false}})
    {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
        const std::string file = folder + "/grey.mov", raw = folder + "/grey.bgra";
        std::string failure;
        ASSERT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x202020:size=" +
                                            std::to_string(row.width) + "x" + std::to_string(row.height) +
                                            ":rate=2 -frames:v 1 -c:v mjpeg -q:v 3 '" + file + "'",
                                        &failure))
            << failure;
        std::shared_ptr<pal::AVURLAsset> movie = pal::AVURLAsset::initWithURL_options(pal::NSURL{"file://" + file}, true);
        ASSERT_NE(movie, nullptr);
        movie->loadValuesAsynchronouslyForKeys_completionHandler({"tracks"}, nullptr);
        queue.RunDue();
        ASSERT_EQ(movie->statusOfValueForKey_error("tracks"), pal::AVKeyValueStatusLoaded);
        std::shared_ptr<pal::AVAssetReader> reader = pal::AVAssetReader::assetReaderWithAsset_error(movie, nullptr);
        ASSERT_NE(reader, nullptr);
        auto output = pal::AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack_outputSettings(
            movie->tracksWithMediaType(pal::AVMediaTypeVideo).front(), pal::kCVPixelFormatType_32BGRA);
        ASSERT_NE(output, nullptr);
        reader->addOutput(output);
        if (!row.read)
        {
            EXPECT_FALSE(reader->startReading());
            EXPECT_EQ(reader->status(), pal::AVAssetReaderStatusFailed);
            EXPECT_NE(reader->error().find("past the bound"), std::string::npos) << reader->error();
            continue;
        }
        ASSERT_TRUE(reader->startReading()) << reader->error();
        pal::CMSampleBufferRef sample = output->copyNextSampleBuffer();
        ASSERT_NE(sample, nullptr);
        const pal::CVPixelBufferRef picture = pal::CMSampleBufferGetImageBuffer(sample);
        ASSERT_EQ(picture->width, row.width);
        ASSERT_EQ(picture->height, row.height);
        ASSERT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -i '" + file +
                                            "' -frames:v 1 -f rawvideo -pix_fmt bgra '" + raw + "'",
                                        &failure))
            << failure;
        const std::vector<uint8_t> reference = referencesound::ReadBytes(raw);
        ASSERT_EQ(reference.size(), size_t(row.width) * size_t(row.height) * 4);
        const size_t x = size_t(row.width / 2), y = size_t(row.height / 2);
        const uint8_t* got = picture->baseAddress() + y * size_t(picture->bytesPerRow) + x * 4;
        const uint8_t* want = reference.data() + (y * size_t(row.width) + x) * 4;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(int(got[c]), int(want[c]), 3) << "channel " << c;
        unlink(raw.c_str());
    }
    unlink((folder + "/grey.mov").c_str());
}
