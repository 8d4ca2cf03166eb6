#pragma once
// The Linux application backend: SDL2 video with the X11 driver when a display can be opened
// (Xvfb too), else SDL's offscreen driver (headless). It makes the client's window, hidden
// until a window of the main screen is made key and visible, and reports it as the main screen
// ("-window-size" pixels at "-window-scale"); other SDL displays are secondary screens. Window
// events drive the life cycle: the first become-active once the window is shown, focus loss
// is resign, minimise and restore are background and foreground, closing the window or Escape
// is terminate. Posts from other threads wake the event wait.
#include "platform/pal/Application.h"
#include "platform/pal/Window.h"

#include <cstdint>
#include <memory>

namespace pal
{
class SdlApplication : public Application
{
public:
    SdlApplication(RunLoop& mainLoop, const WindowOptions& options);
    ~SdlApplication() override;

    // False when SDL could not open any video driver or window (logged once).
    bool IsOpen() const;
    // "x11" or "offscreen"; empty when not open.
    const char* VideoDriver() const;
    Screen* MainScreen() const;
    // SDL's id of the client's window (0 when not open).
    uint32_t MainWindowId() const;

protected:
    void PumpEvents(double maxWaitSeconds) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};
} // namespace pal
