// Media bytes from game data, file regions and downloads reach FFmpeg through the media
// stand-in: the input is served through the custom scheme by a resource-loader delegate from
// memory; the asset loads its keys (only the whitelisted demuxers, no protocols), a player item
// decodes a few frames to BGRA at rising times, a player renders its audio tracks, and an asset
// reader decodes a few frames in order. An input ending in "STAL" and two 32-bit little-endian
// offsets is served without those 12 bytes, through small reads that fail between the offsets
// once the item is ready: the decode thread stalls while the item plays and is closed.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/pal/MediaAsset.h"
#include "platform/pal/MediaAssetReader.h"
#include "platform/pal/MediaAudioOutput.h"
#include "platform/pal/MediaDispatch.h"
#include "platform/pal/MediaPlayer.h"

extern "C" {
#include <libavutil/log.h>
}

namespace
{
class MemoryDelegate final : public pal::AVAssetResourceLoaderDelegate
{
public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t failFrom = SIZE_MAX, failTo = SIZE_MAX;
    std::atomic<bool> failing{false};
    bool resourceLoader_shouldWaitForLoadingOfRequestedResource(pal::AVAssetResourceLoader*,
                                                                pal::AVAssetResourceLoadingRequest* request) override
    {
        if (pal::AVAssetResourceLoadingContentInformationRequest* info = request->contentInformationRequest())
        {
            info->setContentType("public.mpeg-4");
            info->setContentLength(int64_t(size));
            info->setByteRangeAccessSupported(true);
        }
        pal::AVAssetResourceLoadingDataRequest* range = request->dataRequest();
        if (range == nullptr)
            return true;
        const int64_t offset = range->requestedOffset();
        if (offset < 0 || uint64_t(offset) >= size || (failing.load() && uint64_t(offset) >= failFrom && uint64_t(offset) < failTo))
            return false;
        const size_t n = size_t(std::min<int64_t>(range->requestedLength(), int64_t(size) - offset));
        range->respondWithData(pal::NSData::dataWithBytes(data + offset, n));
        request->finishLoading();
        return true;
    }
    void resourceLoader_didCancelLoadingRequest(pal::AVAssetResourceLoader*, pal::AVAssetResourceLoadingRequest*) override
    {
    }
};

struct Waiter
{
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    void Signal()
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return done; });
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static pal::DispatchQueue* resources = []
    {
        av_log_set_level(AV_LOG_QUIET);
        return new pal::DispatchQueue(nullptr, true);
    }();
    // Installed before any player plays: no device is opened.
    static pal::ManualMediaAudioOutput* audio = new pal::ManualMediaAudioOutput(44100, 2);
    if (size == 0 || size > (8u << 20))
        return 0;
    MemoryDelegate delegate;
    delegate.data = data;
    delegate.size = size;
    const bool stalls = size > 12 && std::memcmp(data + size - 12, "STAL", 4) == 0;
    if (stalls)
    {
        auto word = [](const uint8_t* p) { return size_t(p[0]) | size_t(p[1]) << 8 | size_t(p[2]) << 16 | size_t(p[3]) << 24; };
        delegate.size = size - 12;
        delegate.failFrom = word(data + size - 8);
        delegate.failTo = word(data + size - 4);
    }
    pal::SetMediaReadWindowForTesting(stalls ? 4096 : 0);
    std::shared_ptr<pal::AVURLAsset> asset = pal::AVURLAsset::initWithURL_options(pal::NSURL{"quarnvideo://fuzz"}, true);
    asset->resourceLoader().setDelegate_queue(&delegate, resources);
    Waiter keys;
    asset->loadValuesAsynchronouslyForKeys_completionHandler({"tracks", "playable", "duration"}, [&] { keys.Signal(); });
    keys.Wait();
    if (asset->statusOfValueForKey_error("tracks") == pal::AVKeyValueStatusLoaded)
    {
        for (const auto& track : asset->tracks())
            (void)track->naturalSize();
        std::shared_ptr<pal::AVPlayerItem> item = pal::AVPlayerItem::initWithAsset(asset);
        Waiter ready;
        item->SetStatusObserver([&](pal::AVPlayerItemStatus) { ready.Signal(); });
        auto output = pal::AVPlayerItemVideoOutput::initWithPixelBufferAttributes(pal::kCVPixelFormatType_32BGRA);
        item->addOutput(output);
        ready.Wait();
        delegate.failing.store(stalls);
        for (int i = 0; i < 8 && item->status() == pal::AVPlayerItemStatusReadyToPlay; ++i)
        {
            pal::CVPixelBufferRef picture =
                output->copyPixelBufferForItemTime_itemTimeForDisplay(pal::CMTimeMake(i, 10), nullptr);
            // A picture is whole: BGRA rows at least its width.
            if (picture != nullptr && (picture->baseAddress() == nullptr || picture->bytesPerRow < picture->width * 4 ||
                                       picture->dataSize() != size_t(picture->bytesPerRow) * size_t(picture->height)))
                __builtin_trap();
        }
        // The audio tracks decoded and rendered as the audio thread does, through the manual
        // output on this thread.
        if (item->status() == pal::AVPlayerItemStatusReadyToPlay)
        {
            std::shared_ptr<pal::AVPlayer> player = pal::AVPlayer::initWithPlayerItem(item);
            player->setRate(1.0f);
            for (int i = 0; i < 4; ++i)
                (void)audio->Render(1024);
            player->setRate(0.0f);
        }
        item->SetStatusObserver(nullptr);
        // The asset reader decodes the first video track on this thread: whole pictures too.
        std::shared_ptr<pal::AVAssetReader> reader = pal::AVAssetReader::assetReaderWithAsset_error(asset, nullptr);
        const auto video = asset->tracksWithMediaType(pal::AVMediaTypeVideo);
        auto trackOutput = video.empty() ? nullptr
                                         : pal::AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack_outputSettings(
                                               video.front(), pal::kCVPixelFormatType_32BGRA);
        if (reader != nullptr && reader->canAddOutput(trackOutput))
        {
            reader->addOutput(trackOutput);
            for (int i = 0; i < 8 && (i > 0 || reader->startReading()); ++i)
            {
                pal::CVPixelBufferRef picture = pal::CMSampleBufferGetImageBuffer(trackOutput->copyNextSampleBuffer());
                if (picture == nullptr)
                    break;
                if (picture->baseAddress() == nullptr || picture->bytesPerRow < picture->width * 4)
                    __builtin_trap();
            }
        }
    }
    // The item's and asset's readers are gone before the delegate's bytes are.
    asset->resourceLoader().setDelegate_queue(nullptr, nullptr);
    return 0;
}
