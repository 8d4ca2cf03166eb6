#pragma once
// The system player view controller (a controller whose view shows a player with its own
// playback controls) is a framework Linux does not have: the class lookup answers null unless a
// test backend provides a class (platform/pal/testing/TestPlayerViewController.h). What the
// platform layer may replace of the class's answers (supported orientations, status bar) is
// given as hooks every instance asks.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/pal/MediaPlayer.h"
#include "platform/pal/Toolbar.h"
#include "platform/pal/View.h"

namespace pal
{
class AVPlayerViewController;

// Whoever is told when a presented player view controller is dismissed; answers the animation
// to use (null: the default).
class ViewControllerTransitioningDelegate
{
public:
    virtual ~ViewControllerTransitioningDelegate() = default;
    virtual void* animationControllerForDismissedController(ViewController* dismissed) = 0;
};

class AVPlayerViewController : public ViewController
{
public:
    ~AVPlayerViewController() override = default;
    const std::shared_ptr<AVPlayer>& player() const { return m_Player; }
    virtual void setPlayer(std::shared_ptr<AVPlayer> player) { m_Player = std::move(player); }
    bool showsPlaybackControls() const { return m_ShowsControls; }
    void setShowsPlaybackControls(bool shows) { m_ShowsControls = shows; }
    const std::string& videoGravity() const { return m_Gravity; }
    virtual void setVideoGravity(const std::string& gravity) { m_Gravity = gravity; }
    Color backgroundColor() const { return m_Background; }
    void setBackgroundColor(const Color& color) { m_Background = color; }
    ViewControllerTransitioningDelegate* transitioningDelegate() const { return m_Transitioning; }
    void setTransitioningDelegate(ViewControllerTransitioningDelegate* delegate) { m_Transitioning = delegate; }
    // Picture in picture is optional: a class without it does not respond.
    virtual bool RespondsToAllowsPictureInPicturePlayback() const { return false; }
    virtual void setAllowsPictureInPicturePlayback(bool) {}
    // Presentation and dismissal happen at once here: neither is ever in progress.
    bool isBeingPresented() const { return false; }
    bool isBeingDismissed() const { return false; }

    // The answers the platform layer may replace (null hooks: the base controller's).
    uint32_t SupportedInterfaceOrientations() const override;
    bool PrefersStatusBarHidden() const;
    static void SetSupportedInterfaceOrientationsHook(std::function<uint32_t()> hook);
    static void SetPrefersStatusBarHiddenHook(std::function<bool()> hook);

private:
    std::shared_ptr<AVPlayer> m_Player;
    bool m_ShowsControls = true;
    std::string m_Gravity = "AVLayerVideoGravityResizeAspect";
    Color m_Background = Color::Black();
    ViewControllerTransitioningDelegate* m_Transitioning = nullptr;
};

// The class found by name: makes a new controller; null when the framework is absent.
typedef std::function<std::unique_ptr<AVPlayerViewController>()> PlayerViewControllerClass;
// The framework bundle's path loads only when a class was provided.
bool LoadPlayerViewControllerBundle(const char* path);
void UnloadPlayerViewControllerBundle();
// Null without the framework (always on Linux, unless a test backend provided one).
PlayerViewControllerClass LookUpPlayerViewControllerClass(const char* name);
// Test backends: the class (null removes it).
void SetPlayerViewControllerClassForTesting(PlayerViewControllerClass make);
} // namespace pal
