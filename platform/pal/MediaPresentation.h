#pragma once
// Showing the media stand-in's players on screen: a player layer view (an image view whose
// picture is the player's frame at its current time, refreshed from the main queue, so the
// compositor draws it with the other overlay views), the shared audio session's activation and
// route-change notification, and a movie-player controller (one URL played in a view of its own,
// with its control style, scaling mode and availability notifications). Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/pal/MediaAsset.h"
#include "platform/pal/MediaPlayer.h"
#include "platform/pal/RunLoop.h"
#include "platform/pal/Toolbar.h"
#include "platform/pal/Window.h"

namespace pal
{
// Where presentation work of the media stand-in runs: the main queue when one is set, else the
// application's main run loop (null without either).
RunLoop* MediaMainQueue();

// Posted on the default centre (object: null) when the audio route changes.
extern const char* const AVAudioSessionRouteChangeNotification; // "AVAudioSessionRouteChangeNotification"
// The shared audio session's activation (state only: the audio layer always has its output).
void AVAudioSessionSetActive(bool active);
bool AVAudioSessionIsActive();
// Posts the route-change notification (what a device change would do; tests call it).
void AVAudioSessionPostRouteChange();

// Layer video gravities.
extern const char* const AVLayerVideoGravityResizeAspect;     // "AVLayerVideoGravityResizeAspect"
extern const char* const AVLayerVideoGravityResizeAspectFill; // "AVLayerVideoGravityResizeAspectFill"
extern const char* const AVLayerVideoGravityResize;           // "AVLayerVideoGravityResize"

// The view fills its bounds with its background colour (its own image, none while clear) and
// shows the frame in a picture subview placed by the gravity: aspect fit, aspect fill (cropped
// to the bounds), resize (stretched), or, when it shows the natural size, the frame's pixels as
// points, centred and cropped.
class PlayerLayerView : public ImageView
{
public:
    explicit PlayerLayerView(const Rect& frame = Rect{});
    ~PlayerLayerView() override;
    const std::shared_ptr<AVPlayer>& player() const { return m_Player; }
    // Attaches a video output to the player's item and refreshes the picture on the main queue
    // (when one is set) at 60 Hz; null detaches.
    void setPlayer(std::shared_ptr<AVPlayer> player);
    const std::string& videoGravity() const { return m_Gravity; }
    void setVideoGravity(const std::string& gravity);
    bool ShowsNaturalSize() const { return m_NaturalSize; }
    void SetShowsNaturalSize(bool natural);
    Color backgroundColor() const { return m_Background; }
    void setBackgroundColor(const Color& color);
    // Takes the frame due at the player's time when it is new; true when the picture changed.
    bool UpdateFrame();
    uint64_t FramesShown() const { return m_FramesShown; }
    // The subview showing the frame (its frame is where the picture lands in the bounds).
    ImageView* PictureView() const { return m_PictureView.get(); }
    // Degrees clockwise the frames are turned before they are placed (the track's display
    // rotation: 0, 90, 180 or 270). Taken from the item's first video track once it is ready (a
    // layer view turns the picture as the track says, whoever holds it).
    void SetPictureRotation(int32_t degrees);
    // The frame as placed (turned), null before the first.
    const CVPixelBufferRef& Picture() const { return m_Picture; }
    void LayoutSubviews() override;

private:
    void Detach();
    // Places (and crops) the last frame for the current bounds and gravity when either changed.
    void PlacePicture();

    std::unique_ptr<ImageView> m_PictureView;
    CVPixelBufferRef m_Picture;
    CVPixelBufferRef m_PlacedPicture;
    Size m_PlacedSize;
    std::string m_PlacedGravity;
    bool m_PlacedNatural = false;
    bool m_NaturalSize = false;
    Color m_Background = Color::Clear();
    std::shared_ptr<AVPlayer> m_Player;
    std::shared_ptr<AVPlayerItem> m_Item;
    std::shared_ptr<AVPlayerItemVideoOutput> m_Output;
    std::string m_Gravity = AVLayerVideoGravityResizeAspect;
    RunLoop* m_Loop = nullptr;
    TimerId m_Timer = 0;
    std::shared_ptr<PlayerLayerView*> m_Self;
    uint64_t m_FramesShown = 0;
    int32_t m_Rotation = 0;
    // Whether the current item's video track has given its rotation.
    bool m_ItemRotationTaken = false;
};

// Movie-player notifications (object: the controller).
extern const char* const MPMoviePlayerPlaybackDidFinishNotification;
extern const char* const MPMoviePlayerDidExitFullscreenNotification;
extern const char* const MPMovieSourceTypeAvailableNotification;
extern const char* const MPMovieMediaTypesAvailableNotification;
extern const char* const MPMovieNaturalSizeAvailableNotification;

enum MPMovieControlStyle : int64_t
{
    MPMovieControlStyleNone = 0,
    MPMovieControlStyleEmbedded = 1,
    MPMovieControlStyleFullscreen = 2,
    MPMovieControlStyleDefault = 2,
};
enum MPMovieScalingMode : int64_t
{
    MPMovieScalingModeNone = 0,
    MPMovieScalingModeAspectFit = 1,
    MPMovieScalingModeAspectFill = 2,
    MPMovieScalingModeFill = 3,
};
// 0 unknown, 1 file, 2 streaming.
enum MPMovieSourceType : int64_t
{
    MPMovieSourceTypeUnknown = 0,
    MPMovieSourceTypeFile = 1,
    MPMovieSourceTypeStreaming = 2,
};
// Bits: 1 video, 2 audio; 0 none.
enum MPMovieMediaTypeMask : int64_t
{
    MPMovieMediaTypeMaskNone = 0,
    MPMovieMediaTypeMaskVideo = 1,
    MPMovieMediaTypeMaskAudio = 2,
};

class MPMoviePlayerController : public std::enable_shared_from_this<MPMoviePlayerController>
{
public:
    // Null for a URL without a scheme.
    static std::shared_ptr<MPMoviePlayerController> initWithContentURL(const NSURL& url);
    ~MPMoviePlayerController();

    // The view the movie plays in (owned by the controller); its picture is the movie's frame.
    PlayerLayerView* view() const { return m_View.get(); }
    Color backgroundColor() const { return m_Background; }
    // The colour around the picture (black unless set), drawn by the view.
    void setBackgroundColor(const Color& color);
    int64_t controlStyle() const { return m_ControlStyle; }
    void setControlStyle(int64_t style) { m_ControlStyle = style; }
    // Sets the view's gravity: aspect fit, aspect fill, fill; none shows the natural size.
    int64_t scalingMode() const { return m_ScalingMode; }
    void setScalingMode(int64_t mode);

    // Loads the asset; on the main queue the three availability notifications are posted, then
    // the item is made and (unless paused since) the movie plays. A movie that cannot be read
    // finishes: unknown source type, no media types.
    void prepareToPlay();
    void play();
    void pause();
    // Pauses and goes back to the start.
    void stop();
    bool isPreparedToPlay() const { return m_Player != nullptr; }
    float playbackRate() const;
    int64_t movieSourceType() const { return m_SourceType; }
    int64_t movieMediaTypes() const { return m_MediaTypes; }
    CGSize naturalSize() const { return m_NaturalSize; }
    const std::shared_ptr<AVPlayer>& Player() const { return m_Player; }

private:
    MPMoviePlayerController() = default;
    void AssetLoaded();
    void PlayedToEnd();

    NSURL m_URL;
    std::shared_ptr<AVURLAsset> m_Asset;
    std::shared_ptr<AVPlayer> m_Player;
    std::unique_ptr<PlayerLayerView> m_View;
    Color m_Background = Color::Black();
    int64_t m_ControlStyle = MPMovieControlStyleDefault;
    int64_t m_ScalingMode = MPMovieScalingModeAspectFit;
    int64_t m_SourceType = MPMovieSourceTypeUnknown;
    int64_t m_MediaTypes = MPMovieMediaTypeMaskNone;
    CGSize m_NaturalSize;
    bool m_Preparing = false;
    bool m_WantsPlay = true;
};
} // namespace pal
