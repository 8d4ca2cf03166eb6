// The media stand-in's item and asset under failure: an item closed while its decode thread is
// inside the stall callback, and a remote clip whose server accepts and never answers.
#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/pal/MediaAsset.h"
#include "platform/pal/MediaDispatch.h"
#include "platform/pal/MediaPlayer.h"
#include "platform/pal/RemoteMediaPolicy.h"
#include "platform/pal/UrlConnection.h"
#include "platform/pal/testing/VirtualClock.h"
#include "tests/engine/video/playback/HostileClipServer.h"
#include "tests/platform/pal/MediaTestClips.h"
#include "tests/support/TestHttpServer.h"
#include "tools/sample/SampleMovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace palmediaplayertests
{
// A one-shot gate: Open() lets every waiter through, at once or later.
class Gate
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Open = true;
        m_Changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [&] { return m_Open; });
    }
    // A bound for a wait that must end by itself: false when it did not.
    bool WaitAtMost(double seconds)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return m_Open; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Open = false;
};

// Serves a clip's bytes for a custom scheme until told to fail every later read.
class ClipDelegate final : public pal::AVAssetResourceLoaderDelegate
{
public:
    explicit ClipDelegate(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {}
    bool resourceLoader_shouldWaitForLoadingOfRequestedResource(pal::AVAssetResourceLoader*,
                                                                pal::AVAssetResourceLoadingRequest* request) override
    {
        if (auto* info = request->contentInformationRequest())
        {
            info->setContentLength(int64_t(m_Bytes.size()));
            info->setByteRangeAccessSupported(true);
        }
        if (auto* data = request->dataRequest())
        {
            if (failReads.load())
                return false;
            const int64_t from = std::min<int64_t>(data->requestedOffset(), int64_t(m_Bytes.size()));
            const int64_t count = std::min<int64_t>(data->requestedLength(), int64_t(m_Bytes.size()) - from);
            data->respondWithData(pal::NSData::dataWithBytes(m_Bytes.data() + from, size_t(count)));
        }
        request->finishLoading();
        return true;
    }
    void resourceLoader_didCancelLoadingRequest(pal::AVAssetResourceLoader*, pal::AVAssetResourceLoadingRequest*) override
    {
    }
    std::atomic<bool> failReads{false};

private:
    std::vector<uint8_t> m_Bytes;
};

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
    bool WaitAtMost(double seconds)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !seen.empty(); });
    }
};
} // namespace palmediaplayertests

// The decode thread stalls and, inside its stall callback, is held until the item's owner has
// closed it: the item goes on the closing thread (which waits for the decode thread), never on
// the decode thread itself, which would have to join itself.
TEST(MediaPlayerLifetime, AnItemClosedWhileItsDecoderReportsAStallGoesOnTheClosingThread)
{
    using palmediaplayertests::Gate;
    samplemovie::MovieOptions options;
    options.audio = false;
    const std::vector<uint8_t> movie = samplemovie::MakeMovie(options);
    ASSERT_FALSE(movie.empty());
    pal::SetMediaReadWindowForTesting(2048);
    palmediaplayertests::ClipDelegate delegate(movie);
    pal::VirtualClock queueClock;
    pal::DispatchQueue resources(&queueClock, true);
    std::shared_ptr<pal::AVURLAsset> asset = pal::AVURLAsset::initWithURL_options(pal::NSURL{"stalltest://clip.mp4"}, true);
    ASSERT_NE(asset, nullptr);
    asset->resourceLoader().setDelegate_queue(&delegate, &resources);

    Gate inCallback, closed;
    std::atomic<int> stalls{0};
    std::thread::id decodeThread, closingThread;
    std::mutex ids;
    pal::MediaPlayerTestHooks hooks;
    hooks.stalled = [&]
    {
        {
            std::lock_guard<std::mutex> lock(ids);
            decodeThread = std::this_thread::get_id();
        }
        if (stalls.fetch_add(1) == 0)
        {
            inCallback.Open();
            closed.Wait();
        }
    };
    hooks.closing = [&]
    {
        {
            std::lock_guard<std::mutex> lock(ids);
            closingThread = std::this_thread::get_id();
        }
        closed.Open();
    };
    pal::SetMediaPlayerTestHooks(hooks);

    std::shared_ptr<pal::AVPlayerItem> item = pal::AVPlayerItem::initWithAsset(asset);
    ASSERT_NE(item, nullptr);
    palmediaplayertests::StatusWait status;
    status.Watch(*item);
    status.WaitForOne();
    ASSERT_EQ(item->status(), pal::AVPlayerItemStatusReadyToPlay) << item->error();
    // Posted to the background queue, which may run it after the test: it holds its own count.
    auto told = std::make_shared<std::atomic<int>>(0);
    item->SetPlaybackStalledObserver([told] { told->fetch_add(1); });
    auto output = pal::AVPlayerItemVideoOutput::initWithPixelBufferAttributes(pal::kCVPixelFormatType_32BGRA);
    item->addOutput(output);
    delegate.failReads.store(true);
    // Asking for a late frame makes the decoder read on, into the failing reads.
    output->copyPixelBufferForItemTime_itemTimeForDisplay(pal::CMTimeMakeWithSeconds(2.5, 600), nullptr);
    inCallback.Wait();

    // The owner closes everything while the decode thread is inside the callback.
    output.reset();
    item.reset();
    closed.Open();
    {
        std::lock_guard<std::mutex> lock(ids);
        EXPECT_EQ(closingThread, std::this_thread::get_id());
        EXPECT_NE(closingThread, decodeThread);
    }
    pal::SetMediaPlayerTestHooks(pal::MediaPlayerTestHooks());
    asset->resourceLoader().setDelegate_queue(nullptr, nullptr);
    pal::SetMediaReadWindowForTesting(0);
    EXPECT_GE(stalls.load(), 1);
}

// A remote clip whose server never answers: the asset's keys fail with the request's time-out,
// and an item over it reports the failure through its status (the player's error).
TEST(MediaPlayerRemote, AServerThatNeverAnswersFailsTheLoadWithATimeOut)
{
    // Accepts, reads the request and never answers.
    testsupport::TestHttpServer server(
        [](const testsupport::TestHttpRequest&)
        {
            testsupport::TestHttpResponse response;
            response.stall = true;
            return response;
        });
    pal::SetMediaLoadTimeoutForTesting(0.3);
    const pal::NSURL url{"http://127.0.0.1:" + std::to_string(server.Port()) + "/clip.mp4"};
    std::shared_ptr<pal::AVURLAsset> asset = pal::AVURLAsset::initWithURL_options(url, true);
    ASSERT_NE(asset, nullptr);
    palmediaplayertests::Gate loaded;
    asset->loadValuesAsynchronouslyForKeys_completionHandler({"tracks", "playable"}, [&loaded] { loaded.Open(); });
    // Far longer than the time-out, far shorter than the default one.
    ASSERT_TRUE(loaded.WaitAtMost(20.0)) << "the load never ended";
    std::string error;
    EXPECT_EQ(asset->statusOfValueForKey_error("tracks", &error), pal::AVKeyValueStatusFailed);
    EXPECT_EQ(error, "The request timed out.");
    EXPECT_FALSE(asset->isPlayable());

    std::shared_ptr<pal::AVPlayerItem> item = pal::AVPlayerItem::initWithAsset(asset);
    ASSERT_NE(item, nullptr);
    palmediaplayertests::StatusWait status;
    status.Watch(*item);
    ASSERT_TRUE(status.WaitAtMost(20.0)) << "the item never failed";
    EXPECT_EQ(status.seen, std::vector<int>{pal::AVPlayerItemStatusFailed});
    EXPECT_EQ(item->error(), "The request timed out.");
    EXPECT_GE(server.ConnectionCount(), 1u);
    pal::SetMediaLoadTimeoutForTesting(0);
}

// Servers that never finish a remote clip's request, one row each: the load fails within the
// (short) time-out with the reason, and takes no more than the body limit whatever the server
// sends (the bytes it got out are the limit plus what the sockets buffer).
TEST(MediaPlayerRemote, AServerThatStallsDripsOrSendsTooMuchFailsTheLoadInBoundedTimeAndMemory)
{
    using hostileclips::Behaviour;
    struct Case
    {
        Behaviour behaviour;
        const char* error;
    };
    const Case cases[] = {{Behaviour::kSilent, "The request timed out."},
                          {Behaviour::kDrip, "The request timed out."},
                          {Behaviour::kEndlessChunked, "resource exceeds maximum size"},
                          {Behaviour::kHugeLength, "resource exceeds maximum size"}};
    pal::SetMediaLoadTimeoutForTesting(0.3);
    pal::SetMediaBodyLimitForTesting(1u << 20);
    for (const Case& c : cases)
    {
        const char* name = hostileclips::BehaviourName(c.behaviour);
        hostileclips::HostileClipServer server(c.behaviour);
        std::shared_ptr<pal::AVURLAsset> asset = pal::AVURLAsset::initWithURL_options(pal::NSURL{server.Url("/clip.mp4")}, true);
        ASSERT_NE(asset, nullptr);
        palmediaplayertests::Gate loaded;
        asset->loadValuesAsynchronouslyForKeys_completionHandler({"tracks", "playable"}, [&loaded] { loaded.Open(); });
        // Far longer than the time-out, far shorter than the default one.
        ASSERT_TRUE(loaded.WaitAtMost(20.0)) << name << ": the load never ended";
        std::string error;
        EXPECT_EQ(asset->statusOfValueForKey_error("tracks", &error), pal::AVKeyValueStatusFailed) << name;
        EXPECT_EQ(error, c.error) << name;
        EXPECT_EQ(asset->loadErrorCode(), c.behaviour == Behaviour::kSilent || c.behaviour == Behaviour::kDrip
                                              ? pal::kUrlErrorTimedOut
                                              : pal::kUrlErrorDataLengthExceedsMaximum)
            << name;
        EXPECT_LT(server.BytesSent(), uint64_t(32) << 20) << name;
    }
    pal::SetMediaBodyLimitForTesting(0);
    pal::SetMediaLoadTimeoutForTesting(0);
}

// N players at once against a server without ranges that sends an endless chunked body: each
// held that body in memory up to 256 MiB, growing it by copies (+437 MB for one). Now the body
// goes to disk as it arrives, each player holds one 64 KiB buffer (the bodies' own count, not a
// process size), and every load is refused past the size limit.
TEST(MediaPlayerRemote, PlayersAtOnceHoldABoundedBufferEachAgainstAnEndlessBody)
{
    using hostileclips::Behaviour;
    struct Row
    {
        const char* what;
        Behaviour behaviour;
        int players;
    };
    const Row rows[] = {{"one player, endless chunked body", Behaviour::kEndlessChunked, 1},
                        {"six players, endless chunked body", Behaviour::kEndlessChunked, 6},
                        {"six players, huge announced length", Behaviour::kHugeLength, 6}};
    pal::SetMediaLoadTimeoutForTesting(20.0);
    pal::SetMediaBodyLimitForTesting(8u << 20);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        hostileclips::HostileClipServer server(row.behaviour);
        pal::ResetRemoteMediaPeakHeldBytes();
        const uint64_t heldBefore = pal::RemoteMediaHeldBytes();
        std::vector<std::shared_ptr<pal::AVURLAsset>> assets;
        std::vector<std::unique_ptr<palmediaplayertests::Gate>> gates;
        for (int i = 0; i < row.players; ++i)
        {
            assets.push_back(pal::AVURLAsset::initWithURL_options(pal::NSURL{server.Url("/clip.mp4")}, true));
            ASSERT_NE(assets.back(), nullptr);
            gates.push_back(std::make_unique<palmediaplayertests::Gate>());
        }
        for (int i = 0; i < row.players; ++i)
        {
            palmediaplayertests::Gate* gate = gates[size_t(i)].get();
            assets[size_t(i)]->loadValuesAsynchronouslyForKeys_completionHandler({"tracks"}, [gate] { gate->Open(); });
        }
        for (int i = 0; i < row.players; ++i)
        {
            ASSERT_TRUE(gates[size_t(i)]->WaitAtMost(60.0)) << "player " << i << ": the load never ended";
            std::string error;
            EXPECT_EQ(assets[size_t(i)]->statusOfValueForKey_error("tracks", &error), pal::AVKeyValueStatusFailed);
            EXPECT_EQ(error, "resource exceeds maximum size") << "player " << i;
            EXPECT_EQ(assets[size_t(i)]->loadErrorCode(), pal::kUrlErrorDataLengthExceedsMaximum) << "player " << i;
        }
        EXPECT_LE(pal::RemoteMediaPeakHeldBytes() - heldBefore, uint64_t(row.players) * pal::kRemoteMediaHeldBytes);
        assets.clear();
        EXPECT_EQ(pal::RemoteMediaHeldBytes(), heldBefore);
    }
    pal::SetMediaBodyLimitForTesting(0);
    pal::SetMediaLoadTimeoutForTesting(0);
}

// A server without ranges answering the whole clip: kept up to the body limit and played, and
// refused one byte past it.
TEST(MediaPlayerRemote, AWholeBodyIsKeptUpToTheBodyLimit)
{
    samplemovie::MovieOptions options;
    options.audio = false;
    options.frames = 6;
    const std::vector<uint8_t> movie = samplemovie::MakeMovie(options);
    ASSERT_FALSE(movie.empty());
    testsupport::TestHttpServer server(
        [&movie](const testsupport::TestHttpRequest&)
        {
            testsupport::TestHttpResponse response;
            response.body.assign(movie.begin(), movie.end());
            return response;
        });
    for (const uint64_t limit : {uint64_t(movie.size()), uint64_t(movie.size() - 1)})
    {
        pal::SetMediaBodyLimitForTesting(limit);
        std::shared_ptr<pal::AVURLAsset> asset = pal::AVURLAsset::initWithURL_options(pal::NSURL{server.Url("/clip.mp4")}, true);
        palmediaplayertests::Gate loaded;
        asset->loadValuesAsynchronouslyForKeys_completionHandler({"tracks"}, [&loaded] { loaded.Open(); });
        ASSERT_TRUE(loaded.WaitAtMost(20.0));
        const bool kept = limit == movie.size();
        EXPECT_EQ(asset->statusOfValueForKey_error("tracks"), kept ? pal::AVKeyValueStatusLoaded : pal::AVKeyValueStatusFailed)
            << "limit " << limit;
        EXPECT_EQ(asset->tracksWithMediaType(pal::AVMediaTypeVideo).size(), kept ? 1u : 0u) << "limit " << limit;
    }
    pal::SetMediaBodyLimitForTesting(0);
}

namespace palmediaplayertests
{
struct MemorySink
{
    std::vector<uint8_t> bytes;
    int64_t at = 0;
    static int Write(void* opaque, uint8_t* data, int size)
    {
        MemorySink* s = static_cast<MemorySink*>(opaque);
        if (size_t(s->at) + size_t(size) > s->bytes.size())
            s->bytes.resize(size_t(s->at) + size_t(size));
        std::memcpy(s->bytes.data() + s->at, data, size_t(size));
        s->at += size;
        return size;
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        MemorySink* s = static_cast<MemorySink*>(opaque);
        if (whence == AVSEEK_SIZE)
            return int64_t(s->bytes.size());
        s->at = (whence & 3) == SEEK_CUR ? s->at + offset : (whence & 3) == SEEK_END ? int64_t(s->bytes.size()) + offset : offset;
        return s->at;
    }
};

// An MP4 of variable frame rate: `fast` frames of 1/60 s, then `slow` frames of 1/15 s (grey
// MPEG-4 pictures of 32 x 32), in a time base of 1/600.
std::vector<uint8_t> MakeVariableRateMovie(int fast, int slow)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVFormatContext* format = nullptr;
    if (codec == nullptr || avformat_alloc_output_context2(&format, nullptr, "mp4", nullptr) < 0)
        return {};
    MemorySink sink;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(65536));
    format->pb = avio_alloc_context(buffer, 65536, 1, &sink, nullptr, &MemorySink::Write, &MemorySink::Seek);
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = 32;
    c->height = 32;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 600};
    c->bit_rate = 100000;
    c->max_b_frames = 0;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVStream* stream = avformat_new_stream(format, nullptr);
    bool ok = avcodec_open2(c, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, c) >= 0;
    stream->time_base = c->time_base;
    ok = ok && avformat_write_header(format, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 32;
    frame->height = 32;
    ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    AVPacket* packet = av_packet_alloc();
    auto drain = [&](AVFrame* in)
    {
        if (avcodec_send_frame(c, in) < 0)
            return false;
        while (avcodec_receive_packet(c, packet) == 0)
        {
            // No B-frames: a packet's time is its frame's, and so is its length.
            packet->duration = packet->pts < int64_t(fast) * 10 ? 10 : 40;
            av_packet_rescale_ts(packet, c->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                return false;
        }
        return true;
    };
    int64_t pts = 0;
    for (int i = 0; ok && i < fast + slow; ++i)
    {
        ok = av_frame_make_writable(frame) >= 0;
        for (int plane = 0; plane < 3; ++plane)
            std::memset(frame->data[plane], 128, size_t(frame->linesize[plane]) * size_t(plane == 0 ? 32 : 16));
        frame->pts = pts;
        pts += i < fast ? 10 : 40;
        ok = ok && drain(frame);
    }
    ok = ok && drain(nullptr) && av_write_trailer(format) >= 0;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    av_freep(&format->pb->buffer);
    avio_context_free(&format->pb);
    avformat_free_context(format);
    return ok ? sink.bytes : std::vector<uint8_t>();
}
} // namespace palmediaplayertests

// A clip of variable frame rate (46 frames of 1/60 s, then 30 of 1/15 s): the track's nominal
// rate is its average over the whole track, so duration times rate is the 76 frames it holds,
// not the rate of its first frames.
TEST(MediaPlayerTracks, AVariableRateClipsNominalRateCountsTheFramesItHolds)
{
    const std::vector<uint8_t> movie = palmediaplayertests::MakeVariableRateMovie(46, 30);
    ASSERT_FALSE(movie.empty());
    char pattern[] = "/tmp/palvfrXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/vfr.mp4";
    ASSERT_TRUE(samplemovie::WriteMovieFile(path, movie));
    std::shared_ptr<pal::AVURLAsset> asset = pal::AVURLAsset::initWithURL_options(pal::NSURL{"file://" + path}, true);
    palmediaplayertests::Gate loaded;
    asset->loadValuesAsynchronouslyForKeys_completionHandler({"tracks"}, [&loaded] { loaded.Open(); });
    loaded.Wait();
    const auto video = asset->tracksWithMediaType(pal::AVMediaTypeVideo);
    ASSERT_EQ(video.size(), 1u);
    const double seconds = pal::CMTimeGetSeconds(video[0]->timeRange().duration);
    EXPECT_NEAR(seconds, (46 * 10 + 30 * 40) / 600.0, 1e-6);
    EXPECT_NEAR(seconds * video[0]->nominalFrameRate(), 76.0, 1e-3);
    EXPECT_EQ(uint64_t(float(seconds) * video[0]->nominalFrameRate()), 76u);
    // The count the playback reports: the track's sample table.
    EXPECT_EQ(video[0]->sampleCount(), 76);
    unlink(path.c_str());
    rmdir(pattern);
}

namespace palmediaplayertests
{
// Plays a clip's frames through an item's video output, asking for the frame due every 1/30 s
// from 0 to past its end on a thread of its own: each lookup must come back (a blocked lookup
// cannot be joined, so the program ends with the failure). Returns the pictures handed out, or
// -1 when the clip fails to load or its item fails (an error: the other allowed outcome).
int PlayFramesOf(const std::vector<uint8_t>& bytes, const std::string& label, std::vector<double>* shownTimes)
{
    char pattern[] = "/tmp/paldamagedXXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return -2;
    const std::string path = std::string(pattern) + "/clip.mp4";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return -2;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    int shown = -1;
    {
        std::shared_ptr<pal::AVURLAsset> asset = pal::AVURLAsset::initWithURL_options(pal::NSURL{"file://" + path}, true);
        std::shared_ptr<pal::AVPlayerItem> item = pal::AVPlayerItem::initWithAsset(asset);
        StatusWait status;
        status.Watch(*item);
        if (!status.WaitAtMost(60.0))
        {
            ADD_FAILURE() << label << ": the item never became ready nor failed";
            std::fflush(nullptr);
            std::_Exit(1);
        }
        if (item->status() == pal::AVPlayerItemStatusReadyToPlay)
        {
            auto output = pal::AVPlayerItemVideoOutput::initWithPixelBufferAttributes(pal::kCVPixelFormatType_32BGRA);
            item->addOutput(output);
            Gate done;
            int got = 0;
            std::vector<double> times;
            std::thread lookups(
                [&]
                {
                    for (int i = 0; i <= 120; ++i)
                    {
                        pal::CMTime at = pal::kCMTimeInvalid;
                        if (output->copyPixelBufferForItemTime_itemTimeForDisplay(pal::CMTimeMake(i, 30), &at) != nullptr)
                        {
                            ++got;
                            times.push_back(pal::CMTimeGetSeconds(at));
                        }
                    }
                    done.Open();
                });
            if (!done.WaitAtMost(60.0))
            {
                ADD_FAILURE() << label << ": a frame lookup blocked";
                std::fflush(nullptr);
                std::_Exit(1);
            }
            lookups.join();
            shown = item->status() == pal::AVPlayerItemStatusReadyToPlay ? got : -1;
            if (shownTimes != nullptr)
                *shownTimes = times;
        }
    }
    unlink(path.c_str());
    rmdir(pattern);
    return shown;
}
} // namespace palmediaplayertests

// Pictures whose times go backwards or repeat (set by hand in the container): the lookup never
// waits on a full queue for a later picture; the pictures handed out rise in time and the clip
// plays what it holds in order.
TEST(MediaPlayerDamaged, PictureTimesGoingBackwardsNeverBlockTheFrameLookup)
{
    struct Case
    {
        const char* name;
        std::vector<int64_t> times; // 1/600 s
    };
    std::vector<Case> cases;
    {
        Case ahead{"one time far ahead, then back", {}};
        for (int i = 0; i < 60; ++i)
            ahead.times.push_back(i == 1 ? 3000 : i * 20);
        cases.push_back(ahead);
        Case back{"a second back halfway", {}};
        for (int i = 0; i < 60; ++i)
            back.times.push_back(i < 30 ? 600 + i * 20 : i * 20);
        cases.push_back(back);
        Case falling{"after ten pictures each time lower than the one before", {}};
        for (int i = 0; i < 60; ++i)
            falling.times.push_back(i < 10 ? i * 20 : 600 - (i - 10) * 10);
        cases.push_back(falling);
        Case same{"every picture at one time", std::vector<int64_t>(60, 300)};
        cases.push_back(same);
    }
    for (const Case& c : cases)
    {
        mediatestclips::ClipRecipe recipe;
        recipe.codec = AV_CODEC_ID_MPEG4;
        recipe.width = 64;
        recipe.height = 48;
        recipe.frames = 60;
        recipe.presentationTimes = c.times;
        const std::vector<uint8_t> clip = mediatestclips::MakeClip(recipe);
        ASSERT_FALSE(clip.empty()) << c.name;
        std::vector<double> times;
        const int shown = palmediaplayertests::PlayFramesOf(clip, c.name, &times);
        EXPECT_GE(shown, 1) << c.name;
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_GT(times[i], times[i - 1]) << c.name << " picture " << i;
    }
}

// An H.264/AAC clip of 320 x 240 (with B-frames: the container holds composition offsets) with
// 200 random bytes written over it after offset 200, one row per seed: each plays what it can or
// fails with an error, and no lookup blocks.
TEST(MediaPlayerDamaged, AClipWithRandomBytesOverItPlaysWhatItCanOrFails)
{
    mediatestclips::ClipRecipe recipe;
    recipe.audioChannels = 2;
    recipe.maxBFrames = 3;
    const std::vector<uint8_t> clip = mediatestclips::MakeClip(recipe);
    if (clip.empty())
        GTEST_SKIP() << "no H.264 or AAC encoder in this libavcodec";
    EXPECT_EQ(palmediaplayertests::PlayFramesOf(clip, "undamaged", nullptr), 90);
    for (uint32_t seed : {7u, 20u, 121u, 1u, 2u, 3u, 5u, 11u, 13u, 42u, 99u, 2024u})
    {
        const std::vector<uint8_t> damaged = mediatestclips::Damage(clip, seed);
        const int shown = palmediaplayertests::PlayFramesOf(damaged, "seed " + std::to_string(seed), nullptr);
        EXPECT_GE(shown, -1) << "seed " << seed;
    }
}

namespace palmediaplayertests
{
// A server that sends 8 MiB of a 64 MiB body at once and then holds: under the rule of a second
// per 64 KiB received alone, that burst earned its load 128 s more, and every other media load of
// the process (a local file's too) waited behind it on the one load queue. Now loads run side by
// side (a local file and another server's clip load while it holds), and the held body is ended
// once it has brought under the floor for a whole stall window.
TEST(MediaPlayerRemote, ABodyThatStallsHoldsNoOtherLoadAndIsEndedAtItsStallLimit)
{
    using hostileclips::Behaviour;
    const std::vector<uint8_t> clip = mediatestclips::MakeClip(mediatestclips::ClipRecipe());
    ASSERT_FALSE(clip.empty());
    char pattern[] = "/tmp/palstallXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern, local = folder + "/clip.mp4";
    ASSERT_TRUE(samplemovie::WriteMovieFile(local, clip));
    testsupport::TestHttpServer good(
        [&clip](const testsupport::TestHttpRequest&)
        {
            testsupport::TestHttpResponse response;
            response.body.assign(clip.begin(), clip.end());
            return response;
        });
    auto waitFor = [](const std::function<bool()>& done, double seconds)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    // Gates shared with the handlers: a load may end after its block (the server gone).
    typedef std::shared_ptr<palmediaplayertests::Gate> SharedGate;
    auto load = [](const std::string& url, const SharedGate& gate)
    {
        std::shared_ptr<pal::AVURLAsset> asset = pal::AVURLAsset::initWithURL_options(pal::NSURL{url}, true);
        if (asset != nullptr)
            asset->loadValuesAsynchronouslyForKeys_completionHandler({"tracks", "playable"}, [gate] { gate->Open(); });
        return asset;
    };

    // Side by side: the held load ends only when the server lets it go.
    pal::SetMediaLoadTimeoutForTesting(30.0);
    pal::SetRemoteMediaStallSecondsForTesting(120.0);
    {
        hostileclips::HostileClipServer held(Behaviour::kBurstThenStall);
        SharedGate heldDone = std::make_shared<palmediaplayertests::Gate>(),
                   localDone = std::make_shared<palmediaplayertests::Gate>(),
                   otherDone = std::make_shared<palmediaplayertests::Gate>();
        std::shared_ptr<pal::AVURLAsset> heldAsset = load(held.Url("/clip.mp4"), heldDone);
        ASSERT_TRUE(waitFor([&] { return held.Stalled() == 1; }, 20.0)) << "the burst never went out";
        std::shared_ptr<pal::AVURLAsset> localAsset = load("file://" + local, localDone);
        std::shared_ptr<pal::AVURLAsset> otherAsset = load(good.Url("/clip.mp4"), otherDone);
        EXPECT_TRUE(localDone->WaitAtMost(20.0)) << "a local file's load waited behind the held body";
        EXPECT_TRUE(otherDone->WaitAtMost(20.0)) << "another server's load waited behind the held body";
        EXPECT_EQ(localAsset->statusOfValueForKey_error("tracks"), pal::AVKeyValueStatusLoaded);
        EXPECT_EQ(otherAsset->statusOfValueForKey_error("tracks"), pal::AVKeyValueStatusLoaded);
        EXPECT_EQ(held.Stalled(), 1u) << "still held meanwhile";
        held.Release();
        EXPECT_TRUE(heldDone->WaitAtMost(20.0));
        EXPECT_EQ(heldAsset->statusOfValueForKey_error("tracks"), pal::AVKeyValueStatusFailed);
    }

    // Its own stall limit: a window of a second ends it, the server still holding.
    pal::SetRemoteMediaStallSecondsForTesting(1.0);
    {
        hostileclips::HostileClipServer held(Behaviour::kBurstThenStall);
        SharedGate heldDone = std::make_shared<palmediaplayertests::Gate>();
        const auto started = std::chrono::steady_clock::now();
        std::shared_ptr<pal::AVURLAsset> heldAsset = load(held.Url("/clip.mp4"), heldDone);
        const bool ended = heldDone->WaitAtMost(20.0);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_TRUE(ended) << "the held body was not ended at its stall limit";
        EXPECT_LT(took, 20.0);
        EXPECT_GE(took, 1.0) << "not before a whole window";
        EXPECT_EQ(heldAsset->statusOfValueForKey_error("tracks"), pal::AVKeyValueStatusFailed);
        EXPECT_EQ(heldAsset->loadErrorCode(), pal::kUrlErrorTimedOut);
        EXPECT_TRUE(waitFor([&] { return held.ClosedByClient() >= 1; }, 20.0)) << "the client ended it, not the server";
        EXPECT_EQ(pal::RemoteMediaBodiesBytes(), 0u) << "its share of the budget is back";
        held.Release();
        heldDone->WaitAtMost(20.0);
    }
    pal::SetRemoteMediaStallSecondsForTesting(0);
    pal::SetMediaLoadTimeoutForTesting(0);
    unlink(local.c_str());
    rmdir(folder.c_str());
}
} // namespace palmediaplayertests
