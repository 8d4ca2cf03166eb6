#pragma once
// The launch splash: up to four bundle images ("splash_image_%d.png", else ".jpg", for 0 to 3)
// shown in a window of their own above the game (alert level + 2), each for 2.5 seconds, the
// last one held until DeleteSplash. The countdown runs on the global queue's thread
// (GlobalQueue.h) and posts every view change to the main run loop; the window's picture goes
// to a borderless, always-on-top picture window (pal's PictureWindow.h).
#include "platform/pal/View.h"
#include "platform/pal/Window.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pal
{
class Image;
class ImageView;
} // namespace pal

namespace velmoraios
{
class SplashViewController : public pal::ViewController
{
public:
    // Landscape left and landscape right only (24).
    uint32_t SupportedInterfaceOrientations() const override;
    int applicationSupportedInterfaceOrientationsForWindow(void* application, void* window) const;
};

class Splash : public pal::Window, public std::enable_shared_from_this<Splash>
{
public:
    static std::shared_ptr<Splash> init();
    ~Splash() override;

    void ShowSplash();
    void DeleteSplash();
    void startCountdown();

    // State, read on the main thread (tests).
    pal::ImageView* SplashUiView() const { return m_SplashUiView.get(); }
    const std::vector<std::string>& SplashUiArray() const { return m_SplashUiArray; }
    int32_t timeout() const { return _timeout.load(); }
    bool IsCountingDown() const { return m_Timer.load() != 0; }
    // The image name shown now; empty when none.
    const std::string& ShownName() const { return m_ShownName; }
    // Stops the countdown at once (tests, before the window goes).
    void StopCountdownForTesting();

private:
    Splash();
    void ShowImageNamed(const std::string& name);
    void OnTimerFire();

    std::unique_ptr<pal::ImageView> m_SplashUiView;
    // Written on the queue's thread, read on the main thread.
    std::atomic<int32_t> _timeout{0};
    std::vector<std::string> m_SplashUiArray;
    std::map<std::string, std::shared_ptr<pal::Image>> m_Images;
    std::string m_ShownName;
    SplashViewController m_Controller;
    std::atomic<uint64_t> m_Timer{0};
};

class SplashView
{
public:
    static SplashView& getInstance();
    void ShowSplash();
    void DeleteSplash();
    // The splash window; null before the first ShowSplash.
    Splash* splash() const { return m_Splash.get(); }
    // Tests: stops the countdown and drops the window.
    void ResetForTesting();

private:
    std::shared_ptr<Splash> m_Splash;
};
} // namespace velmoraios
