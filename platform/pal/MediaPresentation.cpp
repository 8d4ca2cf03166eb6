#include "platform/pal/MediaPresentation.h"

#include <atomic>

#include "platform/pal/Application.h"
#include "platform/pal/Image.h"
#include "platform/pal/MediaDispatch.h"
#include "platform/pal/NotificationCenter.h"
#include "platform/pal/PalLog.h"

namespace pal
{
const char* const AVAudioSessionRouteChangeNotification = "AVAudioSessionRouteChangeNotification";
const char* const AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
const char* const AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";
const char* const AVLayerVideoGravityResize = "AVLayerVideoGravityResize";
const char* const MPMoviePlayerPlaybackDidFinishNotification = "MPMoviePlayerPlaybackDidFinishNotification";
const char* const MPMoviePlayerDidExitFullscreenNotification = "MPMoviePlayerDidExitFullscreenNotification";
const char* const MPMovieSourceTypeAvailableNotification = "MPMovieSourceTypeAvailableNotification";
const char* const MPMovieMediaTypesAvailableNotification = "MPMovieMediaTypesAvailableNotification";
const char* const MPMovieNaturalSizeAvailableNotification = "MPMovieNaturalSizeAvailableNotification";

namespace mediapresentation_detail
{
std::atomic<bool> g_SessionActive{false};
constexpr double kRefreshInterval = 1.0 / 60.0;

// Runs the task on the main queue; without one (a program that never set it) it is dropped,
// with a line saying so: the media player's callbacks must not touch views off the main thread.
void OnMain(Task task)
{
    RunLoop* loop = MediaMainQueue();
    if (loop == nullptr)
    {
        Log(LogLevel::kError, "media presentation: no main queue, update dropped");
        return;
    }
    loop->Post(std::move(task));
}
} // namespace mediapresentation_detail

RunLoop* MediaMainQueue()
{
    if (RunLoop* loop = dispatch_get_main_queue())
        return loop;
    Application* application = GetApplication();
    return application != nullptr ? &application->MainRunLoop() : nullptr;
}

void AVAudioSessionSetActive(bool active)
{
    mediapresentation_detail::g_SessionActive.store(active);
}

bool AVAudioSessionIsActive()
{
    return mediapresentation_detail::g_SessionActive.load();
}

void AVAudioSessionPostRouteChange()
{
    NotificationCenter::Default().Post(AVAudioSessionRouteChangeNotification, nullptr);
}

PlayerLayerView::PlayerLayerView(const Rect& frame) : ImageView(frame), m_Self(std::make_shared<PlayerLayerView*>(this))
{
}

PlayerLayerView::~PlayerLayerView()
{
    *m_Self = nullptr;
    Detach();
}

void PlayerLayerView::Detach()
{
    if (m_Loop != nullptr && m_Timer != 0)
        m_Loop->InvalidateTimer(m_Timer);
    m_Loop = nullptr;
    m_Timer = 0;
    if (m_Item != nullptr && m_Output != nullptr)
        m_Item->removeOutput(m_Output);
    m_Item.reset();
    m_Output.reset();
    m_Player.reset();
}

void PlayerLayerView::setPlayer(std::shared_ptr<AVPlayer> player)
{
    if (player == m_Player)
        return;
    Detach();
    SetImage(nullptr);
    m_Player = std::move(player);
    if (m_Player == nullptr)
        return;
    m_Loop = MediaMainQueue();
    if (m_Loop != nullptr)
    {
        std::shared_ptr<PlayerLayerView*> self = m_Self;
        m_Timer = m_Loop->AddTimer(mediapresentation_detail::kRefreshInterval, true,
                                   [self]
                                   {
                                       if (*self != nullptr)
                                           (*self)->UpdateFrame();
                                   });
    }
    UpdateFrame();
}

bool PlayerLayerView::UpdateFrame()
{
    if (m_Player == nullptr)
        return false;
    const std::shared_ptr<AVPlayerItem>& item = m_Player->currentItem();
    if (item != m_Item)
    {
        if (m_Item != nullptr && m_Output != nullptr)
            m_Item->removeOutput(m_Output);
        m_Item = item;
        m_Output.reset();
        if (m_Item != nullptr)
        {
            m_Output = AVPlayerItemVideoOutput::initWithPixelBufferAttributes(kCVPixelFormatType_32BGRA);
            m_Item->addOutput(m_Output);
        }
    }
    if (m_Item == nullptr || m_Output == nullptr || m_Item->status() != AVPlayerItemStatusReadyToPlay)
        return false;
    CVPixelBufferRef picture =
        m_Output->copyPixelBufferForItemTime_itemTimeForDisplay(m_Player->currentTime(), nullptr);
    if (picture == nullptr || picture->width <= 0 || picture->height <= 0)
        return false;
    std::vector<uint8_t> rgba(size_t(picture->width) * size_t(picture->height) * 4);
    for (int y = 0; y < picture->height; ++y)
    {
        const uint8_t* src = picture->baseAddress() + size_t(y) * size_t(picture->bytesPerRow);
        uint8_t* dst = rgba.data() + size_t(y) * size_t(picture->width) * 4;
        for (int x = 0; x < picture->width; ++x, src += 4, dst += 4)
        {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = src[3];
        }
    }
    std::shared_ptr<Image> image = Image::FromPixels(picture->width, picture->height, std::move(rgba));
    if (image == nullptr)
        return false;
    SetImage(std::move(image));
    ++m_FramesShown;
    return true;
}

std::shared_ptr<MPMoviePlayerController> MPMoviePlayerController::initWithContentURL(const NSURL& url)
{
    if (url.scheme().empty())
        return nullptr;
    std::shared_ptr<MPMoviePlayerController> controller(new MPMoviePlayerController());
    controller->m_URL = url;
    controller->m_View.reset(new PlayerLayerView());
    return controller;
}

MPMoviePlayerController::~MPMoviePlayerController()
{
    if (m_Player != nullptr)
    {
        m_Player->SetPlayedToEndObserver(nullptr);
        m_Player->pause();
    }
}

void MPMoviePlayerController::setScalingMode(int64_t mode)
{
    m_ScalingMode = mode;
    if (mode == MPMovieScalingModeAspectFill)
        m_View->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
    else if (mode == MPMovieScalingModeFill)
        m_View->setVideoGravity(AVLayerVideoGravityResize);
    else
        m_View->setVideoGravity(AVLayerVideoGravityResizeAspect);
}

void MPMoviePlayerController::prepareToPlay()
{
    if (m_Preparing || m_Player != nullptr)
        return;
    m_Preparing = true;
    m_Asset = AVURLAsset::initWithURL_options(m_URL, false);
    std::weak_ptr<MPMoviePlayerController> weak = weak_from_this();
    if (m_Asset == nullptr)
    {
        mediapresentation_detail::OnMain(
            [weak]
            {
                if (std::shared_ptr<MPMoviePlayerController> self = weak.lock())
                    self->AssetLoaded();
            });
        return;
    }
    m_Asset->loadValuesAsynchronouslyForKeys_completionHandler(
        {"tracks", "playable"},
        [weak]
        {
            mediapresentation_detail::OnMain(
                [weak]
                {
                    if (std::shared_ptr<MPMoviePlayerController> self = weak.lock())
                        self->AssetLoaded();
                });
        });
}

void MPMoviePlayerController::AssetLoaded()
{
    const bool readable = m_Asset != nullptr &&
                          m_Asset->statusOfValueForKey_error("tracks") == AVKeyValueStatusLoaded &&
                          m_Asset->isPlayable();
    m_SourceType = MPMovieSourceTypeUnknown;
    m_MediaTypes = MPMovieMediaTypeMaskNone;
    if (readable)
    {
        const std::string scheme = m_URL.scheme();
        m_SourceType = (scheme == "file" || scheme == "FILE") ? MPMovieSourceTypeFile : MPMovieSourceTypeStreaming;
        std::vector<std::shared_ptr<AVAssetTrack>> video = m_Asset->tracksWithMediaType(AVMediaTypeVideo);
        if (!video.empty())
        {
            m_MediaTypes |= MPMovieMediaTypeMaskVideo;
            m_NaturalSize = video.front()->naturalSize();
        }
        if (!m_Asset->tracksWithMediaType(AVMediaTypeAudio).empty())
            m_MediaTypes |= MPMovieMediaTypeMaskAudio;
    }
    // Observers may finish (and drop) the controller: hold it through the posts.
    std::shared_ptr<MPMoviePlayerController> hold = shared_from_this();
    NotificationCenter& centre = NotificationCenter::Default();
    centre.Post(MPMovieSourceTypeAvailableNotification, this);
    centre.Post(MPMovieMediaTypesAvailableNotification, this);
    if ((m_MediaTypes & MPMovieMediaTypeMaskVideo) != 0)
        centre.Post(MPMovieNaturalSizeAvailableNotification, this);
    if (!readable || (m_MediaTypes & MPMovieMediaTypeMaskVideo) == 0 || !m_Preparing)
        return;
    m_Preparing = false;
    m_Player = AVPlayer::initWithPlayerItem(AVPlayerItem::initWithAsset(m_Asset));
    std::weak_ptr<MPMoviePlayerController> weak = weak_from_this();
    m_Player->SetPlayedToEndObserver(
        [weak]
        {
            mediapresentation_detail::OnMain(
                [weak]
                {
                    if (std::shared_ptr<MPMoviePlayerController> self = weak.lock())
                        self->PlayedToEnd();
                });
        });
    m_View->setPlayer(m_Player);
    if (m_WantsPlay)
        m_Player->play();
}

void MPMoviePlayerController::PlayedToEnd()
{
    std::shared_ptr<MPMoviePlayerController> hold = shared_from_this();
    NotificationCenter::Default().Post(MPMoviePlayerPlaybackDidFinishNotification, this);
}

void MPMoviePlayerController::play()
{
    m_WantsPlay = true;
    if (m_Player != nullptr)
        m_Player->play();
    else
        prepareToPlay();
}

void MPMoviePlayerController::pause()
{
    m_WantsPlay = false;
    if (m_Player != nullptr)
        m_Player->pause();
}

void MPMoviePlayerController::stop()
{
    m_WantsPlay = false;
    m_Preparing = false;
    if (m_Player != nullptr)
    {
        m_Player->pause();
        m_Player->seekToTime(kCMTimeZero);
    }
}

float MPMoviePlayerController::playbackRate() const
{
    return m_Player != nullptr ? m_Player->rate() : 0.0f;
}
} // namespace pal
