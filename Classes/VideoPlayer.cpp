#include "Classes/VideoPlayer.h"

#include <atomic>
#include <cmath>

#include "engine/core/log/Log.h"
#include "platform/pal/MediaDispatch.h"

namespace platformvideo
{
namespace videoplayer_detail
{
std::atomic<bool> g_AudioRouteChanged{false};
constexpr int kStatusContext = 1;
constexpr int kCurrentItemContext = 2;

bool SameTime(const pal::CMTime& a, const pal::CMTime& b)
{
    return pal::CMTimeCompare(a, b) == 0;
}

// Runs the task on the main queue while the player lives.
void OnMain(const std::shared_ptr<VideoPlayer*>& self, std::function<void(VideoPlayer&)> task)
{
    pal::RunLoop* loop = pal::MediaMainQueue();
    if (loop == nullptr)
        return;
    loop->Post(
        [self, task]
        {
            if (*self != nullptr)
                task(**self);
        });
}
} // namespace videoplayer_detail

bool AudioRouteChanged()
{
    return videoplayer_detail::g_AudioRouteChanged.load();
}

bool VideoPlayer::CanPlayToTexture(const pal::NSURL& url)
{
    const std::string scheme = url.scheme();
    return scheme.size() == 4 && (scheme[0] | 0x20) == 'f' && (scheme[1] | 0x20) == 'i' && (scheme[2] | 0x20) == 'l' &&
           (scheme[3] | 0x20) == 'e';
}

bool VideoPlayer::CheckScalingModeAspectFill(const pal::CGSize& videoSize, const pal::CGSize& screenSize)
{
    const double w = videoSize.width, h = videoSize.height;
    const double s = screenSize.width / screenSize.height;
    const double v = w / h;
    return w == double(ceilf(float(w * v / s))) && h == double(ceilf(float(h * v / s)));
}

VideoPlayer::VideoPlayer() : m_Self(std::make_shared<VideoPlayer*>(this))
{
    m_Duration = m_CurTime = m_CurFrameTimestamp = m_LastFrameTimestamp = pal::kCMTimeZero;
}

VideoPlayer::~VideoPlayer()
{
    *m_Self = nullptr;
    StopObserving();
    unloadPlayer();
}

double VideoPlayer::durationSeconds() const
{
    return (m_Duration.flags & pal::kCMTimeFlags_Valid) != 0 ? pal::CMTimeGetSeconds(m_Duration) : 0.0;
}

bool VideoPlayer::loadVideo(const pal::NSURL& url)
{
    std::shared_ptr<pal::AVURLAsset> asset = pal::AVURLAsset::initWithURL_options(url, false);
    if (asset == nullptr)
        return false;
    const std::vector<std::string> keys = {"tracks", "playable"};
    std::shared_ptr<VideoPlayer*> self = m_Self;
    asset->loadValuesAsynchronouslyForKeys_completionHandler(
        keys,
        [self, asset, keys] {
            videoplayer_detail::OnMain(self, [asset, keys](VideoPlayer& player) { player.prepareAsset(asset, keys); });
        });
    return true;
}

void VideoPlayer::prepareAsset(const std::shared_ptr<pal::AVURLAsset>& asset, const std::vector<std::string>& keys)
{
    for (const std::string& key : keys)
    {
        std::string error;
        if (asset->statusOfValueForKey_error(key, &error) == pal::AVKeyValueStatusFailed)
        {
            reportError(error, "prepareAsset");
            return;
        }
    }
    if (!asset->isPlayable())
    {
        reportErrorWithString("Item cannot be played", "prepareAsset");
        return;
    }
    if (m_PlayerItem != nullptr)
    {
        StopObservingItem();
        m_PlayerItem.reset();
    }
    m_PlayerItem = pal::AVPlayerItem::initWithAsset(asset);
    ObserveItem();
    if (m_Player == nullptr)
    {
        m_Player = pal::AVPlayer::initWithPlayerItem(m_PlayerItem);
        // The player's item observation reports its initial value at once.
        observeValue(videoplayer_detail::kCurrentItemContext, m_Player->currentItem() != nullptr ? 1 : 0);
        // External playback does not exist here; the session is activated for the movie's sound.
        pal::AVAudioSessionSetActive(true);
        std::shared_ptr<VideoPlayer*> self = m_Self;
        pal::NotificationCenter::Default().AddObserver(this, pal::AVAudioSessionRouteChangeNotification, nullptr,
                                                       [self](const pal::Notification&)
                                                       {
                                                           if (*self != nullptr)
                                                               (*self)->audioRouteChanged();
                                                       });
        m_ObservingRoute = true;
    }
    else
    {
        m_Player->replaceCurrentItemWithPlayerItem(m_PlayerItem);
        observeValue(videoplayer_detail::kCurrentItemContext, 1);
    }
    // The item ends through the player's observer.
    std::shared_ptr<VideoPlayer*> self = m_Self;
    m_Player->SetPlayedToEndObserver(
        [self] { videoplayer_detail::OnMain(self, [](VideoPlayer& p) { p.playerItemDidReachEnd(); }); });
}

void VideoPlayer::ObserveItem()
{
    std::shared_ptr<VideoPlayer*> self = m_Self;
    std::weak_ptr<pal::AVPlayerItem> weakItem = m_PlayerItem;
    // The status observation: told on any thread, handled on the main queue for the item still held.
    m_PlayerItem->SetStatusObserver(
        [self, weakItem](pal::AVPlayerItemStatus status)
        {
            videoplayer_detail::OnMain(self,
                                       [weakItem, status](VideoPlayer& player)
                                       {
                                           std::shared_ptr<pal::AVPlayerItem> item = weakItem.lock();
                                           if (item != nullptr && item == player.m_PlayerItem)
                                               player.observeValue(videoplayer_detail::kStatusContext, status);
                                       });
        });
}

void VideoPlayer::StopObservingItem()
{
    if (m_PlayerItem != nullptr)
        m_PlayerItem->SetStatusObserver(nullptr);
}

void VideoPlayer::observeValue(int context, int64_t newValue)
{
    if (context == videoplayer_detail::kCurrentItemContext)
    {
        if (newValue != 0 && !m_ItemReady)
        {
            m_ItemReady = true;
            if (m_AssetReady)
                BecameReady();
        }
        return;
    }
    if (context != videoplayer_detail::kStatusContext || m_PlayerItem == nullptr)
        return;
    if (newValue == pal::AVPlayerItemStatusReadyToPlay)
    {
        std::vector<std::shared_ptr<pal::AVAssetTrack>> video =
            m_PlayerItem->asset()->tracksWithMediaType(pal::AVMediaTypeVideo);
        if (!video.empty())
            m_VideoSize = video.front()->naturalSize();
        m_Duration = m_PlayerItem->duration();
        if (!m_AssetReady)
        {
            m_AssetReady = true;
            if (m_ItemReady)
                BecameReady();
        }
    }
    else if (newValue == pal::AVPlayerItemStatusFailed)
    {
        reportError(m_PlayerItem->error(), "prepareAsset");
    }
}

void VideoPlayer::BecameReady()
{
    m_PlayerReady = true;
    if (m_Delegate != nullptr)
        m_Delegate->onPlayerReady();
}

bool VideoPlayer::playWithPrepareBlock(const std::function<bool()>& prepare)
{
    if (!m_PlayerReady)
        return false;
    if (prepare && !prepare())
        return false;
    m_LastFrameTimestamp = m_CurFrameTimestamp = pal::kCMTimeZero;
    m_Player->play();
    return true;
}

bool VideoPlayer::playToView(VideoPlayerView* view)
{
    return playWithPrepareBlock(
        [this, view]
        {
            if (view != nullptr)
                view->setPlayer(m_Player);
            return true;
        });
}

bool VideoPlayer::playToTexture()
{
    return playWithPrepareBlock([this] { return prepareReader(); });
}

bool VideoPlayer::playVideoPlayer()
{
    return playWithPrepareBlock(nullptr);
}

bool VideoPlayer::isPlaying() const
{
    return m_PlayerReady && m_Player->rate() != 0.0f;
}

void VideoPlayer::pause()
{
    if (m_PlayerReady && m_Player->rate() != 0.0f)
        m_Player->pause();
}

void VideoPlayer::resume()
{
    if (m_PlayerReady && m_Player->rate() == 0.0f)
        m_Player->play();
}

void VideoPlayer::rewind()
{
    seekToTimestamp(pal::kCMTimeZero);
}

void VideoPlayer::seekTo(float seconds)
{
    // Timescale 1: whole seconds, the fraction dropped.
    seekToTimestamp(pal::CMTimeMake(int64_t(seconds), 1));
}

void VideoPlayer::seekToTimestamp(const pal::CMTime& time)
{
    if (m_Player != nullptr)
        m_Player->seekToTime(time);
    m_LastFrameTimestamp = m_CurFrameTimestamp = time;
}

uintptr_t VideoPlayer::curFrameTexture()
{
    if (m_Reader == nullptr)
        return 0;
    const uintptr_t held = CMVideoSampling_LastSampledTexture(&m_VideoSampling);
    const pal::CMTime now = m_Player != nullptr ? m_Player->currentTime() : pal::kCMTimeZero;
    if (AudioRouteChanged() && m_Player != nullptr && m_Player->rate() == 0.0f)
        m_Player->setRate(1.0f);
    if (videoplayer_detail::SameTime(now, m_CurTime) || m_Reader->status() != pal::AVAssetReaderStatusReading)
        return held;
    m_CurTime = now;
    while (m_Reader->status() == pal::AVAssetReaderStatusReading)
    {
        if (pal::CMTimeCompare(m_CurFrameTimestamp, m_CurTime) > 0)
            break;
        m_CMSampleBuffer.reset();
        m_CMSampleBuffer = m_VideoOut->copyNextSampleBuffer();
        if (m_CMSampleBuffer == nullptr)
        {
            cleanupCVTextureCache();
            return 0;
        }
        m_CurFrameTimestamp = pal::CMSampleBufferGetPresentationTimeStamp(m_CMSampleBuffer);
    }
    if (pal::CMTimeCompare(m_LastFrameTimestamp, m_CurFrameTimestamp) >= 0)
        return held;
    m_LastFrameTimestamp = m_CurFrameTimestamp;
    int32_t width = 0, height = 0;
    const uintptr_t texture = CMVideoSampling_SampleBuffer(&m_VideoSampling, m_CMSampleBuffer, &width, &height);
    m_VideoSize = pal::CGSize{double(width), double(height)};
    return texture;
}

bool VideoPlayer::setAudioVolume(float volume)
{
    if (!m_PlayerReady)
        return false;
    std::vector<std::shared_ptr<pal::AVMutableAudioMixInputParameters>> parameters;
    for (const std::shared_ptr<pal::AVAssetTrack>& track :
         m_PlayerItem->asset()->tracksWithMediaType(pal::AVMediaTypeAudio))
    {
        std::shared_ptr<pal::AVMutableAudioMixInputParameters> input =
            pal::AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(track);
        input->setVolume_atTime(volume, pal::kCMTimeZero);
        parameters.push_back(std::move(input));
    }
    std::shared_ptr<pal::AVMutableAudioMix> mix = pal::AVMutableAudioMix::audioMix();
    mix->setInputParameters(std::move(parameters));
    m_PlayerItem->setAudioMix(std::move(mix));
    return true;
}

void VideoPlayer::playerItemDidReachEnd()
{
    if (m_Delegate != nullptr)
        m_Delegate->onPlayerDidFinishPlayingVideo();
}

void VideoPlayer::audioRouteChanged()
{
    videoplayer_detail::g_AudioRouteChanged.store(true);
}

void VideoPlayer::reportError(const std::string& error, const char* category)
{
    // The stand-in's errors carry their description only (no failure reason line).
    ConsolePrintf("[%s]Error: %s\n", category, error.c_str());
    if (m_Delegate != nullptr)
        m_Delegate->onPlayerError(error.c_str());
}

void VideoPlayer::reportErrorWithString(const char* text, const char* category)
{
    ConsolePrintf("[%s]Error: %s\n", category, text);
    if (m_Delegate != nullptr)
        m_Delegate->onPlayerError(nullptr);
}

bool VideoPlayer::prepareReader()
{
    if (!m_PlayerReady)
        return false;
    cleanupAssetReader();
    const std::shared_ptr<pal::AVURLAsset>& asset = m_PlayerItem->asset();
    if (!CanPlayToTexture(asset->URL()))
    {
        reportErrorWithString("non-file url. no video to texture.", "prepareReader");
        return false;
    }
    std::string error;
    m_Reader = pal::AVAssetReader::assetReaderWithAsset_error(asset, &error);
    if (m_Reader == nullptr)
    {
        // Reported, and the method goes on: without a reader no output can be added.
        reportError(error, "prepareReader");
        reportErrorWithString("canAddOutput returned false", "prepareReader");
        return false;
    }
    m_Reader->setTimeRange(pal::CMTimeRangeMake(pal::kCMTimeZero, m_Duration));
    std::vector<std::shared_ptr<pal::AVAssetTrack>> video = asset->tracksWithMediaType(pal::AVMediaTypeVideo);
    m_VideoOut = video.empty() ? nullptr
                               : pal::AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack_outputSettings(
                                     video.front(), pal::kCVPixelFormatType_32BGRA);
    if (m_VideoOut != nullptr)
        m_VideoOut->setAlwaysCopiesSampleData(false);
    if (!m_Reader->canAddOutput(m_VideoOut))
    {
        reportErrorWithString("canAddOutput returned false", "prepareReader");
        return false;
    }
    m_Reader->addOutput(m_VideoOut);
    if (!m_Reader->startReading())
    {
        reportError(m_Reader->error(), "prepareReader");
        return false;
    }
    cleanupCVTextureCache();
    CMVideoSampling_Initialize(&m_VideoSampling);
    return true;
}

void VideoPlayer::cleanupCVTextureCache()
{
    m_CMSampleBuffer.reset();
    CMVideoSampling_Uninitialize(&m_VideoSampling);
}

void VideoPlayer::cleanupAssetReader()
{
    if (m_Reader != nullptr)
        m_Reader->cancelReading();
    m_Reader.reset();
    m_VideoOut.reset();
}

void VideoPlayer::cleanupPlayer()
{
    if (m_Player != nullptr)
    {
        if (m_ObservingRoute)
            pal::NotificationCenter::Default().RemoveObserver(this, pal::AVAudioSessionRouteChangeNotification);
        m_ObservingRoute = false;
        StopObservingItem();
        m_Player->SetPlayedToEndObserver(nullptr);
        m_Player->pause();
        m_Player.reset();
    }
    if (m_PlayerItem != nullptr)
    {
        StopObservingItem();
        m_PlayerItem.reset();
    }
}

void VideoPlayer::unloadPlayer()
{
    cleanupCVTextureCache();
    cleanupAssetReader();
    cleanupPlayer();
    m_VideoSize = pal::CGSize{};
    m_Duration = m_CurTime = m_CurFrameTimestamp = m_LastFrameTimestamp = pal::kCMTimeZero;
    m_PlayerReady = m_AssetReady = m_ItemReady = false;
}
} // namespace platformvideo
