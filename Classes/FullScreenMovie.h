#pragma once
// Full-screen movie playback while the engine is paused: on the movie-player controller
// (MPVideoPlayback) or on the player view controller fed by the platform video player
// (AVKitVideoPlayback; Linux has no such framework, so it is supported only where a test backend
// provides the class). Either may put a transparent CancelOnTouchView over the movie so that a
// tap ends it. At most one controller of each kind is current; `finish` (idempotent) takes the
// movie down and resumes the engine when it is paused. QuarnPlayFullScreenMovie is the
// script-facing entry point. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Classes/Quarn/RenderPluginDelegate.h"
#include "Classes/UI/QuarnView.h"
#include "Classes/VideoPlayer.h"
#include "Classes/ViewTouchResponders.h"
#include "platform/pal/MediaPresentation.h"
#include "platform/pal/PlayerViewController.h"

class CancelOnTouchView : public pal::View, public ViewTouchResponder, public QuarnViewLayoutListener
{
public:
    // initWithOnTouchBlock: the main view's bounds, the block kept, a clear background.
    explicit CancelOnTouchView(std::function<void()> onTouch);
    ~CancelOnTouchView() override;

    void touchesBegan(const pal::TouchSet&, const pal::TouchSet&) override {}
    void touchesMoved(const pal::TouchSet&, const pal::TouchSet&) override {}
    void touchesEnded(const pal::TouchSet& touches, const pal::TouchSet& allTouches) override;
    void touchesCancelled(const pal::TouchSet&, const pal::TouchSet&) override {}
    // Its frame and its subviews' frames become the main view's bounds.
    void onQuarnUpdateViewLayout() override;

private:
    std::function<void()> m_OnTouch;
};

class MPVideoPlayback : public PluginListener, public std::enable_shared_from_this<MPVideoPlayback>
{
public:
    // Pauses the engine, keeps the arguments, hears the main view's layout and starts the movie on
    // the next turn of the main queue.
    static std::shared_ptr<MPVideoPlayback> initAndPlay(const pal::NSURL& url, const pal::Color& bgColor,
                                                        int64_t controlMode, int64_t scalingMode, bool cancelOnTouch);
    ~MPVideoPlayback() override;

    void actuallyStartTheMovie(const pal::NSURL& url);
    void moviePlayBackDidFinish();
    void moviePlayBackSourceTypeAvailable();
    void moviePlayBackMediaTypesAvailable();
    void moviePlayBackNaturalSizeAvailable();
    void audioRouteChanged();
    bool RespondsToSelector(PluginSelector selector) const override;
    void viewDidLayoutSubviews(const pal::Notification&) override;
    void finish();

    pal::MPMoviePlayerController* moviePlayer() const { return m_MoviePlayer.get(); }
    CancelOnTouchView* cancelOnTouchView() const { return m_CancelOnTouchView.get(); }
    int64_t scalingMode() const { return m_ScalingMode; }

private:
    MPVideoPlayback() = default;

    std::shared_ptr<pal::MPMoviePlayerController> m_MoviePlayer;
    std::shared_ptr<CancelOnTouchView> m_CancelOnTouchView;
    pal::Color m_BgColor;
    int64_t m_ControlMode = 0;
    int64_t m_ScalingMode = 1;
    bool m_CancelOnTouch = false;
    bool m_Finished = false;
};

class AVKitVideoPlayback : public platformvideo::VideoPlayerDelegate,
                           public pal::ViewControllerTransitioningDelegate,
                           public std::enable_shared_from_this<AVKitVideoPlayback>
{
public:
    // Looks the player view controller class up once (tests may look again).
    static void initialize();
    static void ResetClassForTesting();
    static bool IsSupported();

    static std::shared_ptr<AVKitVideoPlayback> initAndPlay(const pal::NSURL& url, const pal::Color& bgColor,
                                                           bool showControls, const std::string& videoGravity,
                                                           bool cancelOnTouch);
    ~AVKitVideoPlayback() override;

    void setAllowsPictureInPicturePlayback(bool allows);
    void actuallyStartTheMovie(const pal::NSURL& url);
    void onPlayerReady() override;
    void onPlayerDidFinishPlayingVideo() override;
    void onPlayerError(const char* error) override;
    // A gesture recogniser's state; 3 is ended.
    void handleTap(int64_t state);
    void* animationControllerForDismissedController(pal::ViewController* dismissed) override;
    void finish();

    pal::AVPlayerViewController* videoViewController() const { return m_VideoViewController.get(); }
    platformvideo::VideoPlayer* videoPlayer() const { return m_VideoPlayer.get(); }
    const std::string& videoGravity() const { return m_VideoGravity; }

private:
    AVKitVideoPlayback() = default;

    std::shared_ptr<pal::AVPlayerViewController> m_VideoViewController;
    std::shared_ptr<platformvideo::VideoPlayer> m_VideoPlayer;
    std::shared_ptr<CancelOnTouchView> m_CancelOnTouchView;
    pal::Color m_BgColor;
    std::string m_VideoGravity;
    bool m_ShowControls = true;
    bool m_CancelOnTouch = false;
    bool m_Finished = false;
};

// Finishes the movie playing, of either kind, and lets go of it: the application's end, while
// the loop and the views it uses still stand (the main queue's owner then drops what was posted).
void EndFullScreenMovies();
// The current controller of each kind (null when none).
MPVideoPlayback* CurrentMPVideoPlayback();
AVKitVideoPlayback* CurrentAVKitVideoPlayback();

// Script control modes: 0 full controls, 1 minimal, 2 none and a tap cancels, 3 none.
// Scaling modes: 0 none, 1 aspect fit, 2 aspect fill, 3 fill.
// Plays `path` (a URL with a scheme, an absolute path, or a path inside the bundle folder) over
// the whole screen; a movie already playing finishes first. False when no movie can start.
bool QuarnPlayFullScreenMovie(const char* path, const pal::Color& bgColor, int32_t controlMode, int32_t scalingMode);
// The file URL of a path (bundle-relative when not absolute), percent-encoded.
std::string FullScreenMovieURL(const char* path);

// Queues the script call "QuarnEngine.iOS.MoviePlayback::PlayFullScreen" for the engine assembly.
void AddMoviePlaybackBindingsRegistration();
void RegisterMoviePlaybackBindings();
