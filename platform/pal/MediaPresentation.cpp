#include "platform/pal/MediaPresentation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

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

PlayerLayerView::PlayerLayerView(const Rect& frame)
    : ImageView(frame), m_PictureView(new ImageView(Rect{})), m_Self(std::make_shared<PlayerLayerView*>(this))
{
    AddSubview(m_PictureView.get());
}

void PlayerLayerView::setVideoGravity(const std::string& gravity)
{
    m_Gravity = gravity;
    PlacePicture();
}

void PlayerLayerView::SetShowsNaturalSize(bool natural)
{
    m_NaturalSize = natural;
    PlacePicture();
}

void PlayerLayerView::setBackgroundColor(const Color& color)
{
    m_Background = color;
    if (!(color.alpha > 0.0))
    {
        SetImage(nullptr);
        return;
    }
    // One pixel, stretched over the bounds by the compositor.
    auto channel = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    SetImage(Image::FromPixels(1, 1, {channel(color.red), channel(color.green), channel(color.blue), channel(color.alpha)}));
}

void PlayerLayerView::LayoutSubviews()
{
    ImageView::LayoutSubviews();
    PlacePicture();
}

void PlayerLayerView::PlacePicture()
{
    const Size bounds = Bounds().size;
    if (m_Picture == m_PlacedPicture && bounds == m_PlacedSize && m_Gravity == m_PlacedGravity &&
        m_NaturalSize == m_PlacedNatural)
        return;
    m_PlacedPicture = m_Picture;
    m_PlacedSize = bounds;
    m_PlacedGravity = m_Gravity;
    m_PlacedNatural = m_NaturalSize;
    const CVPixelBufferRef picture = m_Picture;
    if (picture == nullptr || picture->width <= 0 || picture->height <= 0 || !(bounds.width > 0.0) ||
        !(bounds.height > 0.0))
    {
        m_PictureView->SetImage(nullptr);
        return;
    }
    const double w = double(picture->width), h = double(picture->height);
    // Points per picture pixel across and down.
    double sx = 1.0, sy = 1.0;
    if (!m_NaturalSize)
    {
        if (m_Gravity == AVLayerVideoGravityResize)
        {
            sx = bounds.width / w;
            sy = bounds.height / h;
        }
        else
        {
            const double fit = std::min(bounds.width / w, bounds.height / h);
            const double fill = std::max(bounds.width / w, bounds.height / h);
            sx = sy = m_Gravity == AVLayerVideoGravityResizeAspectFill ? fill : fit;
        }
    }
    // The picture centred in the bounds; the part outside the bounds is cropped away.
    const double left = (bounds.width - w * sx) / 2.0, top = (bounds.height - h * sy) / 2.0;
    const int x0 = int(std::clamp(std::floor(-left / sx + 1e-9), 0.0, w));
    const int y0 = int(std::clamp(std::floor(-top / sy + 1e-9), 0.0, h));
    const int x1 = int(std::clamp(std::ceil((bounds.width - left) / sx - 1e-9), double(x0), w));
    const int y1 = int(std::clamp(std::ceil((bounds.height - top) / sy - 1e-9), double(y0), h));
    if (x1 <= x0 || y1 <= y0)
    {
        m_PictureView->SetImage(nullptr);
        return;
    }
    const int cw = x1 - x0, ch = y1 - y0;
    std::vector<uint8_t> rgba(size_t(cw) * size_t(ch) * 4);
    for (int y = 0; y < ch; ++y)
    {
        const uint8_t* src = picture->baseAddress() + size_t(y0 + y) * size_t(picture->bytesPerRow) + size_t(x0) * 4;
        uint8_t* dst = rgba.data() + size_t(y) * size_t(cw) * 4;
        for (int x = 0; x < cw; ++x, src += 4, dst += 4)
        {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = src[3];
        }
    }
    m_PictureView->SetImage(Image::FromPixels(cw, ch, std::move(rgba)));
    // Where the kept pixels land, held within the bounds.
    const double fx0 = std::max(0.0, left + x0 * sx), fy0 = std::max(0.0, top + y0 * sy);
    const double fx1 = std::min(bounds.width, left + x1 * sx), fy1 = std::min(bounds.height, top + y1 * sy);
    m_PictureView->SetFrame(MakeRect(fx0, fy0, fx1 - fx0, fy1 - fy0));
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
    m_Picture.reset();
    PlacePicture();
}

void PlayerLayerView::setPlayer(std::shared_ptr<AVPlayer> player)
{
    if (player == m_Player)
        return;
    Detach();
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

void PlayerLayerView::SetPictureRotation(int32_t degrees)
{
    m_Rotation = ((degrees / 90) % 4 + 4) % 4 * 90;
}

namespace mediapresentation_detail
{
// `picture` turned `degrees` clockwise (90, 180 or 270) into a picture of its own.
CVPixelBufferRef Turned(const CVPixelBuffer& picture, int32_t degrees)
{
    const int w = picture.width, h = picture.height;
    CVPixelBufferRef out = std::make_shared<CVPixelBuffer>();
    const bool quarter = degrees == 90 || degrees == 270;
    out->width = quarter ? h : w;
    out->height = quarter ? w : h;
    out->bytesPerRow = out->width * 4;
    out->presentationSeconds = picture.presentationSeconds;
    out->m_Storage = std::shared_ptr<uint8_t>(new uint8_t[out->dataSize()], [](uint8_t* p) { delete[] p; });
    for (int y = 0; y < out->height; ++y)
    {
        uint32_t* row = reinterpret_cast<uint32_t*>(out->baseAddress() + size_t(y) * size_t(out->bytesPerRow));
        for (int x = 0; x < out->width; ++x)
        {
            // The source pixel that lands at (x, y).
            int sx = x, sy = y;
            if (degrees == 90)
            {
                sx = y;
                sy = h - 1 - x;
            }
            else if (degrees == 180)
            {
                sx = w - 1 - x;
                sy = h - 1 - y;
            }
            else if (degrees == 270)
            {
                sx = w - 1 - y;
                sy = x;
            }
            std::memcpy(&row[x], picture.baseAddress() + size_t(sy) * size_t(picture.bytesPerRow) + size_t(sx) * 4, 4);
        }
    }
    return out;
}
} // namespace mediapresentation_detail

bool PlayerLayerView::UpdateFrame()
{
    PlacePicture();
    if (m_Player == nullptr)
        return false;
    const std::shared_ptr<AVPlayerItem>& item = m_Player->currentItem();
    if (item != m_Item)
    {
        if (m_Item != nullptr && m_Output != nullptr)
            m_Item->removeOutput(m_Output);
        m_Item = item;
        m_Output.reset();
        m_ItemRotationTaken = false;
        if (m_Item != nullptr)
        {
            m_Output = AVPlayerItemVideoOutput::initWithPixelBufferAttributes(kCVPixelFormatType_32BGRA);
            m_Item->addOutput(m_Output);
        }
    }
    if (m_Item == nullptr || m_Output == nullptr || m_Item->status() != AVPlayerItemStatusReadyToPlay)
        return false;
    if (!m_ItemRotationTaken)
    {
        // Only the movie player's controller stated the rotation: a player view controller's
        // layer view showed a turned track's frames unturned.
        m_ItemRotationTaken = true;
        if (m_Item->asset() != nullptr)
        {
            const std::vector<std::shared_ptr<AVAssetTrack>> video =
                m_Item->asset()->tracksWithMediaType(AVMediaTypeVideo);
            if (!video.empty())
                SetPictureRotation(video.front()->preferredRotation());
        }
    }
    CVPixelBufferRef picture =
        m_Output->copyPixelBufferForItemTime_itemTimeForDisplay(m_Player->currentTime(), nullptr);
    if (picture == nullptr || picture->width <= 0 || picture->height <= 0)
        return false;
    if (m_Rotation != 0)
        picture = mediapresentation_detail::Turned(*picture, m_Rotation);
    m_Picture = std::move(picture);
    PlacePicture();
    if (m_PictureView->GetImage() == nullptr)
        return false;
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
    controller->m_View->setBackgroundColor(controller->m_Background);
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

void MPMoviePlayerController::setBackgroundColor(const Color& color)
{
    m_Background = color;
    m_View->setBackgroundColor(color);
}

void MPMoviePlayerController::setScalingMode(int64_t mode)
{
    m_ScalingMode = mode;
    m_View->SetShowsNaturalSize(mode == MPMovieScalingModeNone);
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
            // The size shown: a quarter turn swaps the sides.
            const CGSize stored = video.front()->naturalSize();
            const int32_t rotation = video.front()->preferredRotation();
            m_NaturalSize = rotation == 90 || rotation == 270 ? CGSize{stored.height, stored.width} : stored;
            m_View->SetPictureRotation(rotation);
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
    if (!readable || m_MediaTypes == MPMovieMediaTypeMaskNone)
    {
        std::string why;
        if (m_Asset == nullptr || m_Asset->statusOfValueForKey_error("tracks", &why) != AVKeyValueStatusLoaded)
            why = why.empty() ? "cannot be read" : why;
        else
            why = "has neither a video nor a sound track it can decode";
        Log(LogLevel::kError, "movie player: %s %s: finished", m_URL.absoluteString.c_str(), why.c_str());
    }
    // A sound-only movie plays as any other (its sound, over the background) and finishes at
    // its end; one with neither track was finished by the media types' notice.
    if (!readable || m_MediaTypes == MPMovieMediaTypeMaskNone || !m_Preparing)
        return;
    m_Preparing = false;
    std::shared_ptr<AVPlayerItem> item = AVPlayerItem::initWithAsset(m_Asset);
    std::weak_ptr<MPMoviePlayerController> weak = weak_from_this();
    // An item that cannot play what the asset holds (a picture past the media bound, a codec
    // that does not open) finishes the movie with its reason, as the end would: nothing else
    // would ever end it.
    std::weak_ptr<AVPlayerItem> weakItem = item;
    const std::string url = m_URL.absoluteString;
    item->SetStatusObserver(
        [weak, weakItem, url](AVPlayerItemStatus status)
        {
            if (status != AVPlayerItemStatusFailed)
                return;
            std::shared_ptr<AVPlayerItem> failed = weakItem.lock();
            Log(LogLevel::kError, "movie player: %s cannot be played (%s): finished", url.c_str(),
                failed != nullptr ? failed->error().c_str() : "");
            mediapresentation_detail::OnMain(
                [weak]
                {
                    if (std::shared_ptr<MPMoviePlayerController> self = weak.lock())
                        self->PlayedToEnd();
                });
        });
    m_Player = AVPlayer::initWithPlayerItem(std::move(item));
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
