#include "Classes/FullScreenMovie.h"

#include <cstring>
#include <mutex>

#include "Classes/AppDelegateAccess.h"
#include "Classes/EngineEntryPoints.h"
#include "Classes/FileLocations.h"
#include "engine/core/log/Log.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Color.h"
#include "platform/managed/Class.h"
#include "platform/pal/MediaDispatch.h"

namespace fullscreenmovie_detail
{
std::shared_ptr<MPVideoPlayback> g_CurrentMP;
std::shared_ptr<AVKitVideoPlayback> g_CurrentAVKit;
bool g_ClassLooked = false;
pal::PlayerViewControllerClass g_PlayerViewControllerClass;
// What a release without a main queue keeps until the next release or the application's end.
std::shared_ptr<void> g_HeldWithoutQueue;

pal::Rect RootViewBounds()
{
    pal::View* root = GetAppMainView();
    return root != nullptr ? root->Bounds() : pal::Rect{};
}

pal::ViewController* TopMostController()
{
    pal::ViewController* top = GetAppRootViewController();
    while (top != nullptr && top->PresentedViewController() != nullptr)
        top = top->PresentedViewController();
    return top;
}

// Objects let go of inside their own callbacks (a cancel view's touch, a player's error) die on
// the next turn of the main queue, after the call that let go of them has returned.
void ReleaseLater(std::shared_ptr<void> object)
{
    if (object == nullptr)
        return;
    pal::RunLoop* loop = pal::MediaMainQueue();
    if (loop != nullptr)
    {
        loop->Post([object]() mutable { object.reset(); });
        return;
    }
    // Without a main queue the object stays until the next release replaces it.
    g_HeldWithoutQueue = std::move(object);
}

void ResumeEngineWhenPaused()
{
    if (QuarnIsPaused())
        QuarnPause(0);
}

std::string PercentEncodePath(const std::string& path)
{
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::strchr("/-._~!$&'()*+,;=:@", c) != nullptr;
        if (plain && c != 0)
            out += char(c);
        else
        {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}
} // namespace fullscreenmovie_detail

// ---- CancelOnTouchView ----

CancelOnTouchView::CancelOnTouchView(std::function<void()> onTouch) : m_OnTouch(std::move(onTouch))
{
    // Clear: pal views draw nothing of their own, so the movie shows through.
    SetFrame(fullscreenmovie_detail::RootViewBounds());
    SetViewTouchResponder(this, this);
}

CancelOnTouchView::~CancelOnTouchView()
{
    SetViewTouchResponder(this, nullptr);
}

void CancelOnTouchView::touchesEnded(const pal::TouchSet&, const pal::TouchSet&)
{
    // Copied: the block may take this view down.
    std::function<void()> block = m_OnTouch;
    if (block)
        block();
}

void CancelOnTouchView::onQuarnUpdateViewLayout()
{
    const pal::Rect bounds = fullscreenmovie_detail::RootViewBounds();
    SetFrame(bounds);
    for (pal::View* view : Subviews())
        view->SetFrame(bounds);
}

// ---- MPVideoPlayback ----

std::shared_ptr<MPVideoPlayback> MPVideoPlayback::initAndPlay(const pal::NSURL& url, const pal::Color& bgColor,
                                                              int64_t controlMode, int64_t scalingMode,
                                                              bool cancelOnTouch)
{
    std::shared_ptr<MPVideoPlayback> self(new MPVideoPlayback());
    QuarnPause(1);
    self->m_BgColor = bgColor;
    self->m_ControlMode = controlMode;
    self->m_ScalingMode = scalingMode;
    self->m_CancelOnTouch = cancelOnTouch;
    RegisterViewLifecycleListener(self.get());
    std::weak_ptr<MPVideoPlayback> weak = self;
    pal::RunLoop* loop = pal::MediaMainQueue();
    auto start = [weak, url]
    {
        if (std::shared_ptr<MPVideoPlayback> playback = weak.lock())
            playback->actuallyStartTheMovie(url);
    };
    if (loop != nullptr)
        loop->PostAfter(0.0, start);
    else
        start();
    return self;
}

MPVideoPlayback::~MPVideoPlayback()
{
    finish();
    StopObserving();
}

void MPVideoPlayback::actuallyStartTheMovie(const pal::NSURL& url)
{
    if (m_Finished)
        return;
    m_MoviePlayer = pal::MPMoviePlayerController::initWithContentURL(url);
    if (m_MoviePlayer == nullptr)
    {
        // Nothing would ever finish a movie that never started: the engine would stay paused.
        ConsolePrintf("[MPVideoPlayback]Error: cannot play %s\n", url.absoluteString.c_str());
        finish();
        return;
    }
    m_MoviePlayer->setBackgroundColor(m_BgColor);
    m_MoviePlayer->prepareToPlay();
    m_MoviePlayer->setControlStyle(m_ControlMode);
    m_MoviePlayer->setScalingMode(m_ScalingMode);
    pal::NotificationCenter& centre = pal::NotificationCenter::Default();
    const void* sender = m_MoviePlayer.get();
    std::weak_ptr<MPVideoPlayback> weak = weak_from_this();
    auto call = [weak](void (MPVideoPlayback::*method)())
    {
        return [weak, method](const pal::Notification&)
        {
            if (std::shared_ptr<MPVideoPlayback> self = weak.lock())
                ((*self).*method)();
        };
    };
    centre.AddObserver(this, pal::MPMoviePlayerPlaybackDidFinishNotification, sender,
                       call(&MPVideoPlayback::moviePlayBackDidFinish));
    centre.AddObserver(this, pal::MPMoviePlayerDidExitFullscreenNotification, sender,
                       call(&MPVideoPlayback::moviePlayBackDidFinish));
    centre.AddObserver(this, pal::MPMovieSourceTypeAvailableNotification, sender,
                       call(&MPVideoPlayback::moviePlayBackSourceTypeAvailable));
    centre.AddObserver(this, pal::MPMovieMediaTypesAvailableNotification, sender,
                       call(&MPVideoPlayback::moviePlayBackMediaTypesAvailable));
    centre.AddObserver(this, pal::MPMovieNaturalSizeAvailableNotification, sender,
                       call(&MPVideoPlayback::moviePlayBackNaturalSizeAvailable));
    centre.AddObserver(this, pal::AVAudioSessionRouteChangeNotification, nullptr,
                       call(&MPVideoPlayback::audioRouteChanged));
    pal::View* root = GetAppMainView();
    m_MoviePlayer->view()->SetFrame(fullscreenmovie_detail::RootViewBounds());
    if (m_CancelOnTouch)
    {
        m_CancelOnTouchView = std::make_shared<CancelOnTouchView>(
            []
            {
                if (MPVideoPlayback* current = CurrentMPVideoPlayback())
                    current->finish();
            });
        m_CancelOnTouchView->AddSubview(m_MoviePlayer->view());
    }
    if (root != nullptr)
        root->AddSubview(m_CancelOnTouchView != nullptr ? static_cast<pal::View*>(m_CancelOnTouchView.get())
                                                        : m_MoviePlayer->view());
}

void MPVideoPlayback::moviePlayBackDidFinish()
{
    finish();
}

void MPVideoPlayback::moviePlayBackSourceTypeAvailable()
{
    if (m_MoviePlayer != nullptr && m_MoviePlayer->movieSourceType() == pal::MPMovieSourceTypeUnknown)
        finish();
}

void MPVideoPlayback::moviePlayBackMediaTypesAvailable()
{
    if (m_MoviePlayer != nullptr && m_MoviePlayer->movieMediaTypes() == pal::MPMovieMediaTypeMaskNone)
        finish();
}

void MPVideoPlayback::moviePlayBackNaturalSizeAvailable()
{
    if (m_MoviePlayer == nullptr)
        return;
    const pal::Rect bounds = fullscreenmovie_detail::RootViewBounds();
    if (platformvideo::VideoPlayer::CheckScalingModeAspectFill(m_MoviePlayer->naturalSize(),
                                                               pal::CGSize{bounds.size.width, bounds.size.height}) &&
        m_ScalingMode == pal::MPMovieScalingModeAspectFit)
    {
        m_ScalingMode = pal::MPMovieScalingModeAspectFill;
        m_MoviePlayer->setScalingMode(m_ScalingMode);
    }
}

void MPVideoPlayback::audioRouteChanged()
{
    if (m_MoviePlayer != nullptr)
        m_MoviePlayer->play();
}

bool MPVideoPlayback::RespondsToSelector(PluginSelector selector) const
{
    return selector == PluginSelector::viewDidLayoutSubviews;
}

void MPVideoPlayback::viewDidLayoutSubviews(const pal::Notification&)
{
    if (m_MoviePlayer != nullptr)
        m_MoviePlayer->view()->SetFrame(fullscreenmovie_detail::RootViewBounds());
}

void MPVideoPlayback::finish()
{
    namespace d = fullscreenmovie_detail;
    static std::recursive_mutex mutex; // synchronised on the object's class: one movie at a time
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // A second finish finds nothing to take down and resumes nothing.
    const bool first = !m_Finished;
    m_Finished = true;
    if (m_MoviePlayer != nullptr)
    {
        pal::NotificationCenter::Default().RemoveObserver(this, nullptr, nullptr);
        m_MoviePlayer->view()->RemoveFromSuperview();
        if (m_CancelOnTouchView != nullptr)
            m_CancelOnTouchView->RemoveFromSuperview();
        d::ReleaseLater(std::move(m_CancelOnTouchView));
        m_MoviePlayer->pause();
        m_MoviePlayer->stop();
        d::ReleaseLater(std::move(m_MoviePlayer));
    }
    UnregisterViewLifecycleListener(this);
    if (d::g_CurrentMP.get() == this)
        d::ReleaseLater(std::move(d::g_CurrentMP));
    if (first)
        d::ResumeEngineWhenPaused();
}

void EndFullScreenMovies()
{
    namespace d = fullscreenmovie_detail;
    // Kept through their finish, which hands the last references to the main queue.
    std::shared_ptr<MPVideoPlayback> mp = std::move(d::g_CurrentMP);
    std::shared_ptr<AVKitVideoPlayback> avkit = std::move(d::g_CurrentAVKit);
    if (mp != nullptr)
        mp->finish();
    if (avkit != nullptr)
        avkit->finish();
    mp.reset();
    avkit.reset();
    d::g_HeldWithoutQueue.reset();
}

MPVideoPlayback* CurrentMPVideoPlayback()
{
    return fullscreenmovie_detail::g_CurrentMP.get();
}

// ---- AVKitVideoPlayback ----

void AVKitVideoPlayback::initialize()
{
    namespace d = fullscreenmovie_detail;
    if (d::g_ClassLooked)
        return;
    d::g_ClassLooked = true;
    d::g_PlayerViewControllerClass = nullptr;
    if (!pal::LoadPlayerViewControllerBundle("/System/Library/Frameworks/AVKit.framework"))
        return;
    d::g_PlayerViewControllerClass = pal::LookUpPlayerViewControllerClass("AVPlayerViewController");
    if (d::g_PlayerViewControllerClass == nullptr)
    {
        pal::UnloadPlayerViewControllerBundle();
        return;
    }
    pal::AVPlayerViewController::SetSupportedInterfaceOrientationsHook(
        []() -> uint32_t
        {
            pal::ViewController* root = GetAppRootViewController();
            return root != nullptr ? root->SupportedInterfaceOrientations() : uint32_t(pal::kOrientationMaskAll);
        });
    pal::AVPlayerViewController::SetPrefersStatusBarHiddenHook(
        []
        {
            AVKitVideoPlayback* current = CurrentAVKitVideoPlayback();
            if (current != nullptr && current->videoViewController() != nullptr)
                return !current->videoViewController()->showsPlaybackControls();
            // The root controller's preference: pal controllers have no status bar to hide.
            return true;
        });
}

void AVKitVideoPlayback::ResetClassForTesting()
{
    namespace d = fullscreenmovie_detail;
    d::g_ClassLooked = false;
    d::g_PlayerViewControllerClass = nullptr;
    pal::AVPlayerViewController::SetSupportedInterfaceOrientationsHook(nullptr);
    pal::AVPlayerViewController::SetPrefersStatusBarHiddenHook(nullptr);
}

bool AVKitVideoPlayback::IsSupported()
{
    initialize();
    return fullscreenmovie_detail::g_PlayerViewControllerClass != nullptr;
}

std::shared_ptr<AVKitVideoPlayback> AVKitVideoPlayback::initAndPlay(const pal::NSURL& url, const pal::Color& bgColor,
                                                                    bool showControls, const std::string& videoGravity,
                                                                    bool cancelOnTouch)
{
    std::shared_ptr<AVKitVideoPlayback> self(new AVKitVideoPlayback());
    QuarnPause(1);
    self->m_BgColor = bgColor;
    self->m_ShowControls = showControls;
    self->m_VideoGravity = videoGravity;
    self->m_CancelOnTouch = cancelOnTouch;
    std::weak_ptr<AVKitVideoPlayback> weak = self;
    auto start = [weak, url]
    {
        if (std::shared_ptr<AVKitVideoPlayback> playback = weak.lock())
            playback->actuallyStartTheMovie(url);
    };
    if (pal::RunLoop* loop = pal::MediaMainQueue())
        loop->PostAfter(0.0, start);
    else
        start();
    return self;
}

AVKitVideoPlayback::~AVKitVideoPlayback()
{
    finish();
}

void AVKitVideoPlayback::setAllowsPictureInPicturePlayback(bool allows)
{
    if (m_VideoViewController != nullptr && m_VideoViewController->RespondsToAllowsPictureInPicturePlayback())
        m_VideoViewController->setAllowsPictureInPicturePlayback(allows);
}

void AVKitVideoPlayback::actuallyStartTheMovie(const pal::NSURL& url)
{
    namespace d = fullscreenmovie_detail;
    if (m_Finished || !IsSupported())
        return;
    std::unique_ptr<pal::AVPlayerViewController> made = d::g_PlayerViewControllerClass();
    if (made == nullptr)
    {
        finish();
        return;
    }
    m_VideoViewController = std::move(made);
    m_VideoViewController->setShowsPlaybackControls(m_ShowControls);
    m_VideoViewController->setBackgroundColor(m_BgColor);
    m_VideoViewController->setVideoGravity(m_VideoGravity);
    m_VideoViewController->setTransitioningDelegate(this);
    setAllowsPictureInPicturePlayback(false);
    if (m_CancelOnTouch)
    {
        m_CancelOnTouchView = std::make_shared<CancelOnTouchView>(
            []
            {
                if (AVKitVideoPlayback* current = CurrentAVKitVideoPlayback())
                    current->finish();
            });
        if (pal::View* view = m_VideoViewController->GetView())
            view->AddSubview(m_CancelOnTouchView.get());
    }
    m_VideoPlayer = std::make_shared<platformvideo::VideoPlayer>();
    m_VideoPlayer->setDelegate(this);
    if (!m_VideoPlayer->loadVideo(url))
        finish();
}

void AVKitVideoPlayback::onPlayerReady()
{
    if (m_VideoViewController == nullptr || m_VideoPlayer == nullptr)
        return;
    m_VideoViewController->setPlayer(m_VideoPlayer->player());
    const pal::Rect bounds = fullscreenmovie_detail::RootViewBounds();
    if (platformvideo::VideoPlayer::CheckScalingModeAspectFill(m_VideoPlayer->videoSize(),
                                                               pal::CGSize{bounds.size.width, bounds.size.height}) &&
        m_VideoGravity == pal::AVLayerVideoGravityResizeAspect)
    {
        m_VideoGravity = pal::AVLayerVideoGravityResizeAspectFill;
        m_VideoViewController->setVideoGravity(m_VideoGravity);
    }
    m_VideoPlayer->playVideoPlayer();
    pal::ViewController* top = fullscreenmovie_detail::TopMostController();
    if (top != nullptr && top != m_VideoViewController.get() && !m_VideoViewController->isBeingPresented())
        top->PresentViewController(m_VideoViewController.get());
}

void AVKitVideoPlayback::onPlayerDidFinishPlayingVideo()
{
    finish();
}

void AVKitVideoPlayback::onPlayerError(const char*)
{
    finish();
}

void AVKitVideoPlayback::handleTap(int64_t state)
{
    if (m_CancelOnTouch && state == 3)
        finish();
}

void* AVKitVideoPlayback::animationControllerForDismissedController(pal::ViewController* dismissed)
{
    if (dismissed != nullptr && dismissed == m_VideoViewController.get())
        finish();
    return nullptr;
}

void AVKitVideoPlayback::finish()
{
    namespace d = fullscreenmovie_detail;
    static std::recursive_mutex mutex;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // A second finish finds nothing to take down and resumes nothing.
    const bool first = !m_Finished;
    m_Finished = true;
    if (m_VideoViewController != nullptr && d::TopMostController() == m_VideoViewController.get() &&
        !m_VideoViewController->isBeingDismissed())
    {
        if (pal::ViewController* presenting = m_VideoViewController->PresentingViewController())
            presenting->DismissViewController();
    }
    if (m_CancelOnTouchView != nullptr)
        m_CancelOnTouchView->RemoveFromSuperview();
    if (m_VideoPlayer != nullptr)
    {
        m_VideoPlayer->setDelegate(nullptr);
        m_VideoPlayer->unloadPlayer();
    }
    if (m_VideoViewController != nullptr)
    {
        m_VideoViewController->setTransitioningDelegate(nullptr);
        m_VideoViewController->setPlayer(nullptr);
    }
    d::ReleaseLater(std::move(m_CancelOnTouchView));
    d::ReleaseLater(std::move(m_VideoPlayer));
    d::ReleaseLater(std::move(m_VideoViewController));
    if (d::g_CurrentAVKit.get() == this)
        d::ReleaseLater(std::move(d::g_CurrentAVKit));
    if (first)
        d::ResumeEngineWhenPaused();
}

AVKitVideoPlayback* CurrentAVKitVideoPlayback()
{
    return fullscreenmovie_detail::g_CurrentAVKit.get();
}

// ---- the script-facing entry point ----

std::string FullScreenMovieURL(const char* path)
{
    std::string file = path != nullptr ? path : "";
    if (file.empty() || file[0] != '/')
    {
        const char* bundle = QuarnBundlePath();
        file = std::string(bundle != nullptr ? bundle : ".") + "/" + file;
    }
    return "file://" + fullscreenmovie_detail::PercentEncodePath(file);
}

bool QuarnPlayFullScreenMovie(const char* path, const pal::Color& bgColor, int32_t controlMode, int32_t scalingMode)
{
    namespace d = fullscreenmovie_detail;
    if (path == nullptr || *path == '\0')
        return false;
    // One movie at a time: the one playing ends first.
    if (d::g_CurrentMP != nullptr)
        d::g_CurrentMP->finish();
    if (d::g_CurrentAVKit != nullptr)
        d::g_CurrentAVKit->finish();
    const std::string text = path;
    const size_t colon = text.find("://");
    const bool hasScheme = colon != std::string::npos && colon > 0 && text.find('/') > colon;
    const pal::NSURL url{hasScheme ? text : FullScreenMovieURL(path)};
    const bool cancelOnTouch = controlMode == 2;
    if (AVKitVideoPlayback::IsSupported())
    {
        const char* gravity = scalingMode == 2   ? pal::AVLayerVideoGravityResizeAspectFill
                              : scalingMode == 3 ? pal::AVLayerVideoGravityResize
                                                 : pal::AVLayerVideoGravityResizeAspect;
        d::g_CurrentAVKit =
            AVKitVideoPlayback::initAndPlay(url, bgColor, controlMode == 0 || controlMode == 1, gravity, cancelOnTouch);
        return true;
    }
    const int64_t style = controlMode == 0   ? pal::MPMovieControlStyleFullscreen
                          : controlMode == 1 ? pal::MPMovieControlStyleEmbedded
                                             : pal::MPMovieControlStyleNone;
    const int64_t scaling =
        scalingMode >= 0 && scalingMode <= 3 ? int64_t(scalingMode) : int64_t(pal::MPMovieScalingModeAspectFit);
    d::g_CurrentMP = MPVideoPlayback::initAndPlay(url, bgColor, style, scaling, cancelOnTouch);
    return true;
}

namespace fullscreenmovie_detail
{
bool MoviePlayback_PlayFullScreen(ScriptingStringPtr path, QuarnEngine::Color color, int32_t controlMode,
                                  int32_t scalingMode)
{
    if (path == nullptr)
        return false;
    const core::string text = ScriptingStringToCoreString(path);
    return QuarnPlayFullScreenMovie(text.c_str(), pal::Color{color.r, color.g, color.b, color.a}, controlMode,
                                    scalingMode);
}

void RegisterOnOpen(managed::Image&)
{
    RegisterMoviePlaybackBindings();
}
} // namespace fullscreenmovie_detail

void RegisterMoviePlaybackBindings()
{
    RegisterInternalCall("QuarnEngine.iOS.MoviePlayback::PlayFullScreen",
                         reinterpret_cast<const void*>(&fullscreenmovie_detail::MoviePlayback_PlayFullScreen));
}

void AddMoviePlaybackBindingsRegistration()
{
    static std::once_flag once;
    std::call_once(once, []
                   { managed::AddAssemblyRegistration("QuarnEngine.dll", &fullscreenmovie_detail::RegisterOnOpen); });
}
