#include "engine/video/platform/AVFoundationMediaLoader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/FileSystem.h"
#include "platform/pal/MediaDispatch.h"
#include "platform/pal/MediaPresentation.h"
#include "platform/pal/RunLoop.h"
#include "platform/pal/UrlConnection.h"
#include "engine/video/playback/VideoDataProvider.h"
#include "engine/video/playback/VideoPlayback.h"
#include "engine/video/platform/PlayerPriv.h"
#include "engine/core/containers/DynamicArray.h"
#include <thread>
#include "engine/video/platform/VideoReadBufferPool.h"

namespace avfoundationmedialoader_detail
{
// Before the tracks are known: 4 MiB per read, 8 MiB per request.
constexpr uint64_t kDefaultChunk = 4194304;
constexpr uint64_t kDefaultLimit = 8388608;
constexpr uint64_t kChunkLimitFactor = 8;
} // namespace avfoundationmedialoader_detail

// Work posted to the main thread checks that its loader still exists.
struct AVFoundationMediaLoader::Liveness
{
    // Recursive: a task may end in a callback whose owner destroys the loader.
    std::recursive_mutex mutex;
    AVFoundationMediaLoader* loader;
};

AVFoundationMediaLoader::AVFoundationMediaLoader(PlayerPriv* playerPriv, bool hasSplitAlpha)
    : m_Liveness(std::make_shared<Liveness>()), m_PlayerPriv(playerPriv), m_HasSplitAlpha(hasSplitAlpha)
{
    m_Liveness->loader = this;
}

AVFoundationMediaLoader::~AVFoundationMediaLoader()
{
    Close();
    std::lock_guard<std::recursive_mutex> lock(m_Liveness->mutex);
    m_Liveness->loader = nullptr;
}

void AVFoundationMediaLoader::OnMain(std::function<void()> task)
{
    std::weak_ptr<Liveness> weak = m_Liveness;
    auto guarded = [weak, task]
    {
        std::shared_ptr<Liveness> alive = weak.lock();
        if (alive == nullptr)
            return;
        std::lock_guard<std::recursive_mutex> lock(alive->mutex);
        if (alive->loader != nullptr && !alive->loader->IsTerminated())
            task();
    };
    // The program's main run loop when no main queue was set (the client sets none): the
    // stand-in's completions arrive on its own threads.
    pal::RunLoop* main = pal::MediaMainQueue();
    if (main == nullptr || pal::IsMainThread())
        guarded();
    else
        main->Post(guarded);
}

void AVFoundationMediaLoader::SetErrorCallback(ErrorCallback callback, void* target)
{
    m_ErrorCallback = callback;
    m_ErrorCallbackTarget = target;
}

void AVFoundationMediaLoader::SetReadyCallback(Callback callback, void* target)
{
    m_ReadyCallback = callback;
    m_ReadyCallbackTarget = target;
}

void AVFoundationMediaLoader::SetReachedEndCallback(Callback callback, void* target)
{
    m_ReachedEndCallback = callback;
    m_ReachedEndCallbackTarget = target;
}

uint64_t AVFoundationMediaLoader::GetFrameCount() const
{
    if (!m_AssetTracksReady.load())
        return 0;
    if (m_SampleCount > 0)
        return uint64_t(m_SampleCount);
    // Rounded: a variable-rate track's duration times its average rate lands just below or above
    // a whole frame.
    const double frames = m_Duration * m_FrameRate;
    return std::isfinite(frames) && frames > 0.0 ? uint64_t(std::llround(frames)) : 0;
}

uint32_t AVFoundationMediaLoader::GetWidth() const
{
    if (!m_AssetTracksReady.load())
        return 0;
    const uint32_t width = m_TrackWidth > 0 ? uint32_t(m_TrackWidth) : 0;
    return m_HasSplitAlpha ? width >> 1 : width;
}

uint32_t AVFoundationMediaLoader::GetHeight() const
{
    return m_AssetTracksReady.load() && m_TrackHeight > 0 ? uint32_t(m_TrackHeight) : 0;
}

int32_t AVFoundationMediaLoader::GetPixelFormat() const
{
    if (m_HasSplitAlpha)
        return 1;
    return m_AssetTracksReady.load() && m_SourceHasAlpha ? 1 : 0;
}

bool AVFoundationMediaLoader::TrackHasAlpha(const pal::AVAssetTrack& track)
{
    const uint32_t subType = track.mediaSubType();
    if (subType == 32 || subType == 0x42475241u) // 32-bit ARGB, 'BGRA'
        return true;
    return subType == 0x61703468u && track.depth() == 32; // 'ap4h'
}

namespace avfoundationmedialoader_detail
{
bool IsRemoteScheme(const std::string& scheme)
{
    std::string lower;
    for (char c : scheme)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower == "http" || lower == "https";
}

std::string PathToFileURL(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path)
    {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/';
        if (kept)
            url += char(c);
        else
        {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}
} // namespace avfoundationmedialoader_detail

bool AVFoundationMediaLoader::OpenWithURL(const core::string& text)
{
    namespace d = avfoundationmedialoader_detail;
    if (text.empty())
        return false;
    const std::string string(text.c_str(), text.size());
    pal::NSURL url{string};
    if (!d::IsRemoteScheme(url.scheme()))
    {
        std::string path = string;
        std::string head = path.substr(0, 7);
        for (char& c : head)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (head == "file://")
            path = path.substr(7);
        const core::string resolved = ResolvePath(core::string(path.c_str()));
        url = pal::NSURL{d::PathToFileURL(std::string(resolved.c_str(), resolved.size()))};
    }
    if (Open(url))
        return true;
    Close();
    m_Status.store(2);
    return false;
}

bool AVFoundationMediaLoader::OpenWithFile(const core::string& path, uint64_t offset, uint64_t size)
{
    if (m_DataProvider != nullptr || path.empty())
        return false;
    if (CreateRegionProvider(path, offset, size) && Open(MakeRegionURL(path)))
        return true;
    Close();
    m_Status.store(2);
    return false;
}

bool AVFoundationMediaLoader::Open(const pal::NSURL& url)
{
    namespace d = avfoundationmedialoader_detail;
    if (m_Asset != nullptr)
        return false;
    m_Asset = pal::AVURLAsset::initWithURL_options(url, true);
    if (m_Asset == nullptr)
        return false;
    if (m_DataProvider != nullptr)
        m_Asset->resourceLoader().setDelegate_queue(this,
                                                    &pal::dispatch_get_global_queue(pal::DISPATCH_QUEUE_PRIORITY_HIGH));
    m_PlayerReady.store(false);
    m_PlayerItemReady.store(false);
    m_AssetTracksReady.store(false);
    m_ReadChunkSize.store(0);
    m_TrackWidth = m_TrackHeight = 0;
    m_Duration = 0;
    m_FrameRate = 0;
    m_SampleCount = 0;
    m_SourceHasAlpha = false;
    m_Initialized.store(true);
    std::vector<std::string> keys = {"tracks", "playable"};
    if (!d::IsRemoteScheme(url.scheme()))
        keys.push_back("duration");
    std::weak_ptr<Liveness> weak = m_Liveness;
    AVFoundationMediaLoader* self = this;
    m_Asset->loadValuesAsynchronouslyForKeys_completionHandler(
        keys,
        [weak, self, keys]
        {
            if (weak.expired())
                return;
            self->OnMain([self, keys] { self->Prepare(self->m_Asset, keys); });
        });
    return true;
}

void AVFoundationMediaLoader::Prepare(std::shared_ptr<pal::AVURLAsset> asset, const std::vector<std::string>& keys)
{
    if (asset == nullptr)
        return;
    for (const std::string& key : keys)
    {
        if (asset->statusOfValueForKey_error(key) == pal::AVKeyValueStatusLoaded)
            continue;
        // A remote server that kept the load past the time-out, or a body past the limit, would
        // do so again: only other failures are tried again (five attempts would wait five
        // time-outs).
        const int32_t code = asset->loadErrorCode();
        const bool final = code == pal::kUrlErrorTimedOut || code == pal::kUrlErrorDataLengthExceedsMaximum;
        if (key == "tracks")
        {
            ++m_FailedLoadTracksAttempts;
            if (m_FailedLoadTracksAttempts <= 4 && !final)
            {
                const pal::NSURL url = asset->URL();
                if (m_Asset != nullptr)
                    m_Asset->resourceLoader().setDelegate_queue(nullptr, nullptr);
                m_Asset.reset();
                if (Open(url))
                    return;
            }
        }
        m_Status.store(2);
        ReportError("Player failed to load \"" + asset->URL().absoluteString + "\"");
        return;
    }
    m_FailedLoadTracksAttempts = 0;
    if (!asset->isPlayable())
        WarningString("Video may not be playable.");
    m_Composition = pal::AVMutableComposition::composition();
    const pal::CMTime duration = asset->duration();
    m_Composition->insertTimeRange_ofAsset_atTime(pal::CMTimeRangeMake(pal::kCMTimeZero, duration), asset,
                                                  pal::kCMTimeZero);
    // Compressed by two until the tracks are known; their arrival rescales to the natural length.
    pal::CMTime half = duration;
    half.timescale = duration.timescale * 2;
    m_Composition->scaleTimeRange_toDuration(pal::CMTimeRangeMake(pal::kCMTimeZero, m_Composition->duration()), half);
    m_PlayerItem = pal::AVPlayerItem::initWithComposition(m_Composition);
    if (m_PlayerItem == nullptr)
    {
        ReportError("Player failed to create playback item for [" + asset->URL().absoluteString + "]");
        return;
    }
    m_PlayerItem->setAudioTimePitchAlgorithm(pal::AVAudioTimePitchAlgorithmTimeDomain);
    m_Player = pal::AVPlayer::initWithPlayerItem(m_PlayerItem);
    if (m_Player == nullptr)
    {
        ReportError("Player failed to initialize with [" + asset->URL().absoluteString + "]");
        return;
    }
    AVFoundationMediaLoader* self = this;
    std::weak_ptr<Liveness> weak = m_Liveness;
    // A notification of the item, handled where it is posted: the handler runs on the main thread
    // (where the time it reads and the seek it makes belong) while the loader lives.
    const auto onMainWhileAlive = [weak, self](void (AVFoundationMediaLoader::*handler)())
    {
        return [weak, self, handler]
        {
            std::shared_ptr<Liveness> alive = weak.lock();
            if (alive == nullptr)
                return;
            std::lock_guard<std::recursive_mutex> lock(alive->mutex);
            if (alive->loader != nullptr)
                self->OnMain([self, handler] { (self->*handler)(); });
        };
    };
    m_Player->SetPlayedToEndObserver(onMainWhileAlive(&AVFoundationMediaLoader::PlayerReachedEnd));
    m_PlayerItem->SetPlaybackStalledObserver(onMainWhileAlive(&AVFoundationMediaLoader::HandleStallNotification));
    // The item's status with its initial value (told at once when already known).
    m_PlayerItem->SetStatusObserver(
        [weak, self](pal::AVPlayerItemStatus)
        {
            if (!weak.expired())
                self->OnMain([self] { self->ObserveItemStatus(); });
        });
    // The player's current item, initial value: the item just made.
    ObserveCurrentItem(m_Player->currentItem() != nullptr);
}

void AVFoundationMediaLoader::ObserveItemStatus()
{
    namespace d = avfoundationmedialoader_detail;
    if (m_PlayerItem == nullptr)
        return;
    const bool bothBefore = m_PlayerItemReady.load() && m_AssetTracksReady.load();
    const pal::AVPlayerItemStatus status = m_PlayerItem->status();
    const std::string url = m_Asset != nullptr ? m_Asset->URL().absoluteString : std::string();
    if (status == pal::AVPlayerItemStatusFailed)
        ReportError("Error decoding " + url + "\n" + m_PlayerItem->error());
    else if (status == pal::AVPlayerItemStatusReadyToPlay && !m_AssetTracksReady.load())
    {
        const auto tracks = m_Asset->tracksWithMediaType(pal::AVMediaTypeVideo);
        if (tracks.empty())
            ReportError("No video tracks found in " + url);
        else
        {
            const pal::AVAssetTrack& track = *tracks[0];
            m_TrackWidth = track.naturalSize().width;
            m_TrackHeight = track.naturalSize().height;
            m_TimeScale = track.naturalTimeScale();
            m_Duration = pal::CMTimeGetSeconds(track.timeRange().duration);
            m_FrameRate = track.nominalFrameRate();
            m_SampleCount = track.sampleCount();
            m_SourceHasAlpha = TrackHasAlpha(track);
            m_ReadChunkSize.store(ReadChunkSizeFor(track.estimatedDataRate(), track.nominalFrameRate()));
            m_AssetTracksReady.store(true);
            m_CompositionRateMultiplier = 1;
            if (m_Composition != nullptr)
                m_Composition->scaleTimeRange_toDuration(
                    pal::CMTimeRangeMake(pal::kCMTimeZero, m_Composition->duration()), track.timeRange().duration);
            m_PlayerItem->setAudioTimePitchAlgorithm(pal::AVAudioTimePitchAlgorithmVarispeed);
            m_PlayerItem->setAudioTimePitchAlgorithm(pal::AVAudioTimePitchAlgorithmTimeDomain);
        }
    }
    AfterObservation(bothBefore);
}

void AVFoundationMediaLoader::ObserveCurrentItem(bool hasItem)
{
    const bool bothBefore = m_PlayerItemReady.load() && m_AssetTracksReady.load();
    if (hasItem)
        m_PlayerItemReady.store(true);
    AfterObservation(bothBefore);
}

void AVFoundationMediaLoader::AfterObservation(bool bothBefore)
{
    if (!bothBefore && m_PlayerItemReady.load() && m_AssetTracksReady.load())
        OnMain([this] { ConfigureOutput(); });
}

void AVFoundationMediaLoader::ConfigureOutput()
{
    if (m_VideoOutput != nullptr || m_PlayerItem == nullptr)
        return;
    m_VideoOutput = pal::AVPlayerItemVideoOutput::initWithPixelBufferAttributes(pal::kCVPixelFormatType_32BGRA);
    if (m_VideoOutput == nullptr)
    {
        ReportError("Player failed to create video output.");
        return;
    }
    m_PlayerItem->addOutput(m_VideoOutput);
    ConfigureAudioOutput();
    bool first = true;
    for (pal::AVPlayerItemTrack& track : m_PlayerItem->tracks())
        if (track.assetTrack != nullptr && track.assetTrack->mediaType() == pal::AVMediaTypeVideo)
        {
            track.setEnabled(first);
            first = false;
        }
    m_PlayerReady.store(true);
    if (m_ReadyCallback != nullptr)
        m_ReadyCallback(m_ReadyCallbackTarget);
    if (m_ShouldStartPlaying)
        Play();
}

void AVFoundationMediaLoader::Play()
{
    if (IsReady())
    {
        if (m_PlaybackRate == 0.0f)
            m_PlaybackRate = 1.0f;
        SetEffectivePlayerRate(m_PlaybackRate);
    }
    m_ShouldStartPlaying = true;
}

void AVFoundationMediaLoader::Pause()
{
    if (m_Player != nullptr)
        m_Player->pause();
    m_ShouldStartPlaying = false;
}

void AVFoundationMediaLoader::Stop()
{
    if (IsReady())
    {
        m_Player->pause();
        SeekTo(pal::kCMTimeZero, true, nullptr, nullptr, pal::kCMTimeZero, pal::kCMTimeZero);
    }
    m_ShouldStartPlaying = false;
}

pal::CMTime AVFoundationMediaLoader::DivideTime(const pal::CMTime& time, int32_t m)
{
    int32_t timescale;
    if (!__builtin_mul_overflow(time.timescale, m, &timescale) && timescale > 0)
    {
        pal::CMTime out = time;
        out.timescale = timescale;
        return out;
    }
    pal::CMTime out = time;
    out.value = m == 0 ? 0 : (m == -1 ? -time.value : time.value / m);
    return out;
}

void AVFoundationMediaLoader::SeekTo(const pal::CMTime& time, bool doCallbacks, Callback completion, void* target,
                                     const pal::CMTime& toleranceBefore, const pal::CMTime& toleranceAfter)
{
    if (doCallbacks)
    {
        m_SeekCompletedCallback = completion;
        m_SeekCompletedCallbackTarget = completion != nullptr ? target : nullptr;
    }
    m_PendingSeekTime = time;
    if (m_Player == nullptr)
        return;
    std::weak_ptr<Liveness> weak = m_Liveness;
    AVFoundationMediaLoader* self = this;
    m_Player->seekToTime_toleranceBefore_toleranceAfter_completionHandler(
        DivideTime(time, m_CompositionRateMultiplier), toleranceBefore, toleranceAfter,
        [weak, self, doCallbacks](bool finished)
        {
            if (!finished || weak.expired())
                return;
            self->OnMain(
                [self, doCallbacks]
                {
                    self->m_PendingSeekTime = pal::kCMTimeInvalid;
                    if (self->m_ChangingCompositionRateMultiplier)
                    {
                        self->m_ChangingCompositionRateMultiplier = false;
                        self->SetEffectivePlayerRate(self->m_PlaybackRate);
                    }
                    if (doCallbacks && self->m_SeekCompletedCallback != nullptr)
                        self->m_SeekCompletedCallback(self->m_SeekCompletedCallbackTarget);
                });
        });
}

void AVFoundationMediaLoader::SeekTo(const pal::CMTime& time)
{
    SeekTo(time, false, nullptr, nullptr, pal::kCMTimeZero, pal::kCMTimeZero);
}

bool AVFoundationMediaLoader::CanStep() const
{
    return m_PlayerItem != nullptr && m_PlayerItem->canStepForward();
}

void AVFoundationMediaLoader::StepForwards()
{
    if (CanStep())
        m_PlayerItem->stepByCount(1);
}

void AVFoundationMediaLoader::SetPlaybackRate(float rate)
{
    m_PlaybackRate = rate;
    if (IsReady() && m_ShouldStartPlaying)
        SetEffectivePlayerRate(rate);
}

void AVFoundationMediaLoader::SetEffectivePlayerRate(float r)
{
    if (m_Player == nullptr)
        return;
    if (m_Composition == nullptr)
    {
        m_Player->setRate(r);
        return;
    }
    const int32_t c = m_CompositionRateMultiplier;
    const float d = std::fabs(r);
    int32_t a = c;
    if (!m_ChangingCompositionRateMultiplier && ((c >= 2 && d <= float(c / 2)) || d > 2.0f * float(c)))
    {
        const double lg = d > 0.0f ? std::log2(double(d)) : -1.0;
        a = int32_t(std::pow(2.0, std::floor(std::max(lg, 0.0) + 0.5)));
    }
    const float p = a != 0 ? r / float(a) : r;
    if (a == c && m_Player->rate() == p)
        return;
    m_Player->pause();
    if (!pal::CMTIME_IS_VALID(m_PendingSeekTime))
    {
        const pal::CMTime now = m_PlayerItem != nullptr ? m_Player->currentTime() : pal::kCMTimeZero;
        m_PendingSeekTime = pal::CMTimeMultiply(now, c);
    }
    if (a != c)
    {
        m_CompositionRateMultiplier = a;
        m_ChangingCompositionRateMultiplier = true;
        m_Composition->scaleTimeRange_toDuration(pal::CMTimeRangeMake(pal::kCMTimeZero, m_Composition->duration()),
                                                 DivideTime(m_Asset->duration(), a));
        m_PlayerItem->setAudioTimePitchAlgorithm(pal::AVAudioTimePitchAlgorithmVarispeed);
        m_PlayerItem->setAudioTimePitchAlgorithm(pal::AVAudioTimePitchAlgorithmTimeDomain);
    }
    const float half = a != 0 ? d * 0.5f / float(a) : 0.0f;
    const pal::CMTime tolerance = pal::CMTimeMakeWithSeconds(double(half), GetTimeScale());
    SeekTo(m_PendingSeekTime, false, nullptr, nullptr, r > 0.0f ? pal::kCMTimeZero : tolerance,
           r < 0.0f ? pal::kCMTimeZero : tolerance);
    m_Player->setRate(p);
}

pal::CMTime AVFoundationMediaLoader::GetCurrentTime() const
{
    if (!IsReady())
        return pal::kCMTimeZero;
    if (m_ChangingCompositionRateMultiplier)
        return m_PendingSeekTime;
    const pal::CMTime now = m_PlayerItem != nullptr ? m_Player->currentTime() : pal::kCMTimeZero;
    return pal::CMTimeMultiply(now, m_CompositionRateMultiplier);
}

bool AVFoundationMediaLoader::IsPlaying() const
{
    return IsReady() && m_Player->rate() != 0.0f && m_ShouldStartPlaying;
}

void AVFoundationMediaLoader::SetLoop(bool loop)
{
    if (!IsReady())
        return;
    m_Looping = loop;
    m_Player->setActionAtItemEnd(loop ? 2 : 1);
}

pal::CVPixelBufferRef AVFoundationMediaLoader::copyPixelBufferForItemTime(const pal::CMTime& time,
                                                                         pal::CMTime* shownTime)
{
    if (m_VideoOutput == nullptr)
        return nullptr;
    const pal::CMTime composition = DivideTime(time, m_CompositionRateMultiplier);
    if (!m_VideoOutput->hasNewPixelBufferForItemTime(composition))
        return nullptr;
    pal::CMTime display = pal::kCMTimeInvalid;
    pal::CVPixelBufferRef frame = m_VideoOutput->copyPixelBufferForItemTime_itemTimeForDisplay(composition, &display);
    if (shownTime != nullptr)
    {
        // The composition may play the asset a hair faster or slower than its own clock; the
        // frame's own time is its place in the asset.
        const double scale = m_PlayerItem != nullptr ? m_PlayerItem->AssetSecondsPerSecond() : 1.0;
        *shownTime = pal::CMTIME_IS_VALID(display)
                         ? pal::CMTimeMakeWithSeconds(pal::CMTimeGetSeconds(display) * scale, 1000000000)
                         : time;
    }
    return frame;
}

void AVFoundationMediaLoader::PlayerReachedEnd()
{
    if (m_ChangingCompositionRateMultiplier)
        return;
    if (m_Looping)
        SeekTo(pal::kCMTimeZero);
    OnMain(
        [this]
        {
            if (m_ReachedEndCallback != nullptr)
                m_ReachedEndCallback(m_ReachedEndCallbackTarget);
        });
}

void AVFoundationMediaLoader::HandleStallNotification()
{
    const pal::CMTime now = GetCurrentTime();
    WarningStringMsg("Video playback stalled at %.2fs. Forcing resume.\n\nUnable to maintain real-time playback of clip.",
                     pal::CMTimeGetSeconds(now));
    SeekTo(now);
}

void AVFoundationMediaLoader::ReportError(const std::string& message)
{
    const core::string text(message.c_str(), message.size(), kMemString);
    if (pal::MediaMainQueue() == nullptr || pal::IsMainThread())
    {
        if (m_ErrorCallback != nullptr)
            m_ErrorCallback(m_ErrorCallbackTarget, text);
        return;
    }
    OnMain(
        [this, text]
        {
            if (m_ErrorCallback != nullptr)
                m_ErrorCallback(m_ErrorCallbackTarget, text);
        });
}

void AVFoundationMediaLoader::Close()
{
    if (m_Player != nullptr)
    {
        m_Player->pause();
        m_Player->SetPlayedToEndObserver(nullptr);
    }
    if (m_PlayerItem != nullptr)
    {
        m_PlayerItem->SetStatusObserver(nullptr);
        m_PlayerItem->SetPlaybackStalledObserver(nullptr);
        if (m_VideoOutput != nullptr)
            m_PlayerItem->removeOutput(m_VideoOutput);
    }
    if (m_Asset != nullptr)
        m_Asset->resourceLoader().setDelegate_queue(nullptr, nullptr);
    if (m_Player != nullptr)
        m_Player->replaceCurrentItemWithPlayerItem(nullptr);
    m_AudioTaps.clear();
    m_VideoOutput.reset();
    m_Asset.reset();
    m_PlayerItem.reset();
    m_Composition.reset();
    m_CompositionRateMultiplier = 0;
    m_PendingSeekTime = pal::kCMTimeInvalid;
    m_ChangingCompositionRateMultiplier = false;
    m_Player.reset();
    DestroyRegionProvider();
    m_TrackWidth = m_TrackHeight = 0;
    m_Duration = 0;
    m_SourceHasAlpha = false;
    m_PlayerReady.store(false);
    m_PlayerItemReady.store(false);
    m_AssetTracksReady.store(false);
    m_FailedLoadTracksAttempts = 0;
    m_ShouldStartPlaying = false;
    m_Looping = false;
    m_Status.store(0);
    m_SeekCompletedCallback = nullptr;
    m_SeekCompletedCallbackTarget = nullptr;
    m_ErrorCallback = nullptr;
    m_ErrorCallbackTarget = nullptr;
    m_ReadyCallback = nullptr;
    m_ReadyCallbackTarget = nullptr;
    m_ReachedEndCallback = nullptr;
    m_ReachedEndCallbackTarget = nullptr;
    m_Initialized.store(false);
}

uint64_t AVFoundationMediaLoader::ReadChunkSizeFor(double estimatedDataRate, double nominalFrameRate)
{
    const double quotient = estimatedDataRate / nominalFrameRate;
    uint32_t q;
    if (!(quotient > 0.0))
        q = 0; // negative, zero or undefined
    else if (quotient >= 4294967295.0)
        q = 4294967295u;
    else
        q = uint32_t(quotient);
    uint32_t p = 0;
    if (q != 0 && q <= 2147483648u)
    {
        p = 1;
        while (p < q)
            p <<= 1;
    }
    const uint32_t half = p / 2;
    // q - P/2 < P - q, in 32-bit unsigned arithmetic as the rule is stated.
    uint64_t chunk = (q - half) < (p - q) ? half : p;
    return std::clamp<uint64_t>(chunk, 131072, 16777216);
}

pal::NSURL AVFoundationMediaLoader::MakeRegionURL(const core::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = std::string(kCustomScheme) + "://";
    for (unsigned char c : std::string(path.c_str(), path.size()))
    {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/' || c == ':' || c == '@' || c == '!' ||
                          c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' ||
                          c == ',' || c == ';' || c == '=';
        if (kept)
            text += char(c);
        else
        {
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 15];
        }
    }
    return pal::NSURL{text};
}

bool AVFoundationMediaLoader::CreateRegionProvider(const core::string& path, uint64_t offset, uint64_t size)
{
    if (m_DataProvider != nullptr || path.empty())
        return false;
    m_DataProvider = QUARN_NEW(VideoDataFileProvider, kMemVideo)();
    if (!m_DataProvider->Init(path.c_str(), offset, size))
    {
        DestroyRegionProvider();
        return false;
    }
    return true;
}

void AVFoundationMediaLoader::DestroyRegionProvider()
{
    SimpleLock::AutoLock lock(m_DataProviderLock);
    if (m_DataProvider != nullptr)
        QUARN_DELETE(m_DataProvider, kMemVideo);
    m_DataProvider = nullptr;
}

bool AVFoundationMediaLoader::schemeSupported(const core::string& scheme)
{
    return scheme == kCustomScheme;
}

bool AVFoundationMediaLoader::resourceLoader_shouldWaitForLoadingOfRequestedResource(
    pal::AVAssetResourceLoader*, pal::AVAssetResourceLoadingRequest* request)
{
    namespace d = avfoundationmedialoader_detail;
    if (request->request().scheme() != kCustomScheme)
        return false;
    // A loader without a region has nothing to serve (the platform fails the load).
    if (m_DataProvider == nullptr)
        return false;
    if (pal::AVAssetResourceLoadingContentInformationRequest* info = request->contentInformationRequest())
    {
        uint64_t size;
        {
            SimpleLock::AutoLock lock(m_DataProviderLock);
            size = m_DataProvider != nullptr ? m_DataProvider->GetSize() : 0;
        }
        info->setContentType("public.mpeg-4");
        info->setContentLength(int64_t(size));
        info->setByteRangeAccessSupported(true);
    }
    pal::AVAssetResourceLoadingDataRequest* data = request->dataRequest();
    if (data == nullptr)
        return true;
    const uint64_t chunkSize = m_ReadChunkSize.load();
    const uint64_t chunk = chunkSize != 0 ? chunkSize : d::kDefaultChunk;
    const uint64_t limit = chunkSize != 0 ? d::kChunkLimitFactor * chunkSize : d::kDefaultLimit;
    const uint64_t length = data->requestedLength() > 0 ? uint64_t(data->requestedLength()) : 0;
    uint64_t remaining = length;
    uint64_t offset = data->requestedOffset() > 0 ? uint64_t(data->requestedOffset()) : 0;
    do
    {
        const uint64_t n = std::min(chunk, remaining);
        void* buffer = TakeVideoReadBuffer(size_t(n));
        uint64_t got = 0;
        {
            SimpleLock::AutoLock lock(m_DataProviderLock);
            if (m_DataProvider != nullptr)
                got = m_DataProvider->ReadAt(offset, n, buffer);
        }
        std::shared_ptr<pal::NSData> bytes = pal::NSData::initWithBytesNoCopy(
            buffer, size_t(got), [](void* b, size_t count) { GiveBackVideoReadBuffer(b, count); });
        if (got == 0 && n != 0)
            return false; // dropping the data object gives the buffer back
        data->respondWithData(std::move(bytes));
        if (got == remaining || request->isCancelled())
            break;
        remaining -= got;
        offset += got;
    } while (length - remaining < limit);
    request->finishLoading();
    return true;
}

void AVFoundationMediaLoader::resourceLoader_didCancelLoadingRequest(pal::AVAssetResourceLoader*,
                                                                     pal::AVAssetResourceLoadingRequest*)
{
}

void AVFoundationMediaLoader::outputMediaDataWillChange(void*)
{
}

// ---- audio

namespace avfoundationmedialoader_detail
{
struct TapStorage
{
    PlayerPriv* owner = nullptr;
    dynamic_array<float> samples{kMemVideo};
    uint16_t track = 0;
    // The ring's channels: the track's, or two for a track of more (mixed down here).
    uint32_t ringChannels = 0;
    // The track's stated speakers (the processing format's mask), which the mix-down follows.
    uint64_t layoutMask = 0;
    std::atomic<bool> stopped{false};
    // Process calls past their stopped test; StopOutput waits for them.
    std::atomic<int32_t> writing{0};
};

VideoPlayback* PlaybackOf(PlayerPriv* owner)
{
    return owner != nullptr ? owner->playback : nullptr;
}

void TapInit(pal::MTAudioProcessingTap*, void* clientInfo, void** storageOut)
{
    TapStorage* storage = QUARN_NEW(TapStorage, kMemVideo)();
    storage->owner = static_cast<PlayerPriv*>(clientInfo);
    *storageOut = storage;
}

void TapFinalize(pal::MTAudioProcessingTap* tap)
{
    TapStorage* storage = static_cast<TapStorage*>(pal::MTAudioProcessingTapGetStorage(tap));
    QUARN_DELETE(storage, kMemVideo);
}

void TapPrepare(pal::MTAudioProcessingTap* tap, long maxFrames, const pal::AudioStreamBasicDescription* format)
{
    TapStorage* storage = static_cast<TapStorage*>(pal::MTAudioProcessingTapGetStorage(tap));
    const uint32_t channels = std::max(format != nullptr ? format->mChannelsPerFrame : 0u, storage->ringChannels);
    storage->layoutMask = format != nullptr ? format->mChannelLayoutMask : 0u;
    storage->samples.resize_uninitialized(size_t(maxFrames > 0 ? maxFrames : 0) * size_t(channels));
}

// The ring of a track of more than two channels is stereo: the audio source's feed is read at the
// output's channels, and a ring of the track's six or eight would be read as two and never drain.
uint32_t RingChannelsFor(uint32_t trackChannels)
{
    return trackChannels > 2 ? 2u : trackChannels;
}

void TapProcess(pal::MTAudioProcessingTap* tap, long numberFrames, uint32_t, pal::AudioBufferList* buffers,
                long* numberFramesOut, uint32_t* flagsOut)
{
    TapStorage* storage = static_cast<TapStorage*>(pal::MTAudioProcessingTapGetStorage(tap));
    pal::CMTimeRange range;
    if (pal::MTAudioProcessingTapGetSourceAudio(tap, numberFrames, buffers, flagsOut, &range, numberFramesOut) != 0)
    {
        *numberFramesOut = 0;
        return;
    }
    const bool rangeValid = pal::CMTIME_IS_VALID(range.start) && pal::CMTIME_IS_VALID(range.duration) &&
                            range.duration.epoch == 0 && range.duration.value >= 0;
    if (!storage->stopped.load() && rangeValid && range.duration.value == 0)
    {
        if (VideoPlayback* playback = PlaybackOf(storage->owner))
            playback->DiscardBufferedAudio();
        return;
    }
    const uint32_t channels = buffers->mNumberBuffers;
    const uint32_t ring = storage->ringChannels != 0 ? storage->ringChannels : channels;
    const size_t frames = size_t(numberFrames > 0 ? numberFrames : 0);
    if (storage->samples.size() < size_t(std::max(channels, ring)) * frames)
        return;
    float* out = storage->samples.data();
    if (ring == channels)
        for (uint32_t b = 0; b < channels; ++b)
        {
            const float* in = static_cast<const float*>(buffers->mBuffers[b].mData);
            for (size_t f = 0; f < frames; ++f)
                out[f * channels + b] = in != nullptr ? in[f] : 0.0f;
        }
    else
    {
        // Mixed down to the ring's stereo (a ring of one channel gets the mix's average).
        std::fill(out, out + frames * ring, 0.0f);
        for (uint32_t b = 0; b < channels; ++b)
        {
            const float* in = static_cast<const float*>(buffers->mBuffers[b].mData);
            float left = 0.0f, right = 0.0f;
            pal::MediaStereoMixDownWeights(b, channels, storage->layoutMask, left, right);
            if (in == nullptr || (left == 0.0f && right == 0.0f))
                continue;
            for (size_t f = 0; f < frames; ++f)
            {
                if (ring == 1)
                    out[f] += 0.5f * (left + right) * in[f];
                else
                {
                    out[f * ring] += left * in[f];
                    out[f * ring + 1] += right * in[f];
                }
            }
        }
    }
    for (uint32_t b = 0; b < channels; ++b)
        buffers->mBuffers[b].mDataByteSize = 0;
    *numberFramesOut = 0;
    // Announced before the stopped test, so that StopOutput either sees this call or this call
    // sees the flag.
    storage->writing.fetch_add(1);
    if (!storage->stopped.load())
        if (VideoPlayback* playback = PlaybackOf(storage->owner))
            playback->WriteAudioSamples(storage->track, out, uint32_t(frames));
    storage->writing.fetch_sub(1);
}
} // namespace avfoundationmedialoader_detail

const pal::MTAudioProcessingTapCallbacks& AVFoundationMediaLoader::TapCallbacks()
{
    namespace d = avfoundationmedialoader_detail;
    static const pal::MTAudioProcessingTapCallbacks callbacks = []
    {
        pal::MTAudioProcessingTapCallbacks c;
        c.version = 0;
        c.init = &d::TapInit;
        c.finalize = &d::TapFinalize;
        c.prepare = &d::TapPrepare;
        c.unprepare = nullptr;
        c.process = &d::TapProcess;
        return c;
    }();
    return callbacks;
}

bool AVFoundationMediaLoader::ConfigureAudioOutput()
{
    namespace d = avfoundationmedialoader_detail;
    if (m_Asset == nullptr || m_PlayerItem == nullptr)
        return true;
    const auto tracks = m_Asset->tracksWithMediaType(pal::AVMediaTypeAudio);
    const size_t n = tracks.size();
    if (n < 1)
        return true;
    m_AudioTaps.resize(n);
    VideoPlayback* playback = d::PlaybackOf(m_PlayerPriv.load());
    std::vector<std::shared_ptr<pal::AVMutableAudioMixInputParameters>> parameters;
    bool direct = false;
    for (size_t i = 0; i < n; ++i)
    {
        const uint16_t track = uint16_t(i);
        const bool enabled = playback != nullptr && playback->IsAudioTrackEnabled(track);
        for (pal::AVPlayerItemTrack& itemTrack : m_PlayerItem->tracks())
            if (itemTrack.assetTrack == tracks[i] && itemTrack.assetTrack->mediaType() == pal::AVMediaTypeAudio)
            {
                itemTrack.setEnabled(enabled);
                break;
            }
        if (!enabled)
            continue;
        if (!playback->HasAudioTrackTarget(track))
        {
            direct = true;
            continue;
        }
        const double rate = tracks[i]->sampleRate();
        const uint32_t ringChannels = d::RingChannelsFor(uint32_t(std::max(0, tracks[i]->channelCount())));
        if (!playback->CreateAudioTrackData(track, uint16_t(ringChannels), rate > 0 ? uint32_t(rate) : 0u))
            return false;
        pal::MTAudioProcessingTapCallbacks callbacks = TapCallbacks();
        callbacks.clientInfo = m_PlayerPriv.load();
        pal::MTAudioProcessingTapRef tap;
        if (pal::MTAudioProcessingTapCreate(&callbacks, pal::kMTAudioProcessingTapCreationFlag_PreEffects, &tap) != 0 ||
            tap == nullptr)
            return false;
        d::TapStorage* storage = static_cast<d::TapStorage*>(pal::MTAudioProcessingTapGetStorage(tap.get()));
        storage->track = track;
        storage->ringChannels = ringChannels;
        m_AudioTaps[i] = tap;
        std::shared_ptr<pal::AVMutableAudioMixInputParameters> input =
            pal::AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(tracks[i]);
        input->setAudioTapProcessor(tap);
        parameters.push_back(input);
    }
    if (direct)
        m_DirectAudioInfos.resize(n);
    std::shared_ptr<pal::AVMutableAudioMix> mix = pal::AVMutableAudioMix::audioMix();
    mix->setInputParameters(std::move(parameters));
    m_PlayerItem->setAudioMix(mix);
    return true;
}

core::string AVFoundationMediaLoader::GetAudioLanguageCode(uint16_t track) const
{
    if (m_Asset == nullptr)
        return core::string(kMemVideo);
    const auto tracks = m_Asset->tracksWithMediaType(pal::AVMediaTypeAudio);
    if (track >= tracks.size())
        return core::string(kMemVideo);
    const std::string code = tracks[track]->languageCode();
    return core::string(code.c_str(), code.size(), kMemVideo);
}

uint16_t AVFoundationMediaLoader::GetNumAudioChannels(uint16_t track) const
{
    if (m_Asset == nullptr)
        return 0;
    const auto tracks = m_Asset->tracksWithMediaType(pal::AVMediaTypeAudio);
    return track < tracks.size() ? uint16_t(tracks[track]->channelCount()) : 0;
}

void AVFoundationMediaLoader::ApplyDirectMix(uint16_t track, float volume)
{
    if (m_Asset == nullptr || m_PlayerItem == nullptr)
        return;
    const auto tracks = m_Asset->tracksWithMediaType(pal::AVMediaTypeAudio);
    if (track >= tracks.size())
        return;
    std::shared_ptr<pal::AVMutableAudioMixInputParameters> input =
        pal::AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(tracks[track]);
    input->setVolume_atTime(volume, pal::kCMTimeZero);
    std::shared_ptr<pal::AVMutableAudioMix> mix = pal::AVMutableAudioMix::audioMix();
    mix->setInputParameters({input});
    m_PlayerItem->setAudioMix(mix);
}

void AVFoundationMediaLoader::SetDirectAudioVolume(float volume, uint16_t track)
{
    if (track >= m_DirectAudioInfos.size() || m_DirectAudioInfos[track].volume == volume)
        return;
    m_DirectAudioInfos[track].volume = volume;
    if (m_DirectAudioInfos[track].mute != 0.0f)
        return;
    ApplyDirectMix(track, volume);
}

float AVFoundationMediaLoader::GetDirectAudioVolume(uint16_t track) const
{
    return track < m_DirectAudioInfos.size() ? m_DirectAudioInfos[track].volume : 0.0f;
}

void AVFoundationMediaLoader::SetDirectAudioMute(bool mute, uint16_t track)
{
    const float value = mute ? 1.0f : 0.0f;
    if (track >= m_DirectAudioInfos.size() || m_DirectAudioInfos[track].mute == value)
        return;
    m_DirectAudioInfos[track].mute = value;
    ApplyDirectMix(track, mute ? 0.0f : m_DirectAudioInfos[track].volume);
}

bool AVFoundationMediaLoader::GetDirectAudioMute(uint16_t track) const
{
    return track < m_DirectAudioInfos.size() && m_DirectAudioInfos[track].mute != 0.0f;
}

void AVFoundationMediaLoader::StopOutput()
{
    namespace d = avfoundationmedialoader_detail;
    m_PlayerPriv.store(nullptr);
    if (m_PlayerItem == nullptr)
        return;
    std::shared_ptr<pal::AVMutableAudioMix> mix = m_PlayerItem->audioMix();
    if (mix == nullptr)
        return;
    std::vector<d::TapStorage*> stopped;
    for (const auto& input : mix->inputParameters())
        if (input->audioTapProcessor() != nullptr)
        {
            d::TapStorage* storage =
                static_cast<d::TapStorage*>(pal::MTAudioProcessingTapGetStorage(input->audioTapProcessor().get()));
            storage->stopped.store(true);
            stopped.push_back(storage);
        }
    // A process call already past its stopped test may still be writing: the owner releases the
    // audio data right after this returns, so wait for such calls to leave.
    for (d::TapStorage* storage : stopped)
        while (storage->writing.load() != 0)
            std::this_thread::yield();
}
