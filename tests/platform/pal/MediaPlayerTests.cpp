// The media stand-in's item and asset under failure: an item closed while its decode thread is
// inside the stall callback, and a remote clip whose server accepts and never answers.
#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pal/MediaAsset.h"
#include "platform/pal/MediaDispatch.h"
#include "platform/pal/MediaPlayer.h"
#include "platform/pal/testing/VirtualClock.h"
#include "tests/support/TestHttpServer.h"
#include "tools/sample/SampleMovieWriter.h"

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
