#pragma once
// What the sample's GLES test programs share: a square screen for the player, the headless
// OpenGL ES device with its back buffer, and the main camera's frames read back as RGBA bytes.
#include <cstdint>
#include <vector>

class GfxDevice;
namespace headlessgles
{
struct BackBuffer;
}

namespace samplegles
{
// The device and back buffer StartGraphics made.
struct Graphics
{
    GfxDevice* device = nullptr;
    headlessgles::BackBuffer* backBuffer = nullptr;
};

// After the player started without graphics (its data loaded): a square screen of `size`
// pixels unless one is there, the headless device and back buffer of that size, and the
// player's graphics. False (nothing to stop) when one of them fails.
bool StartGraphics(int32_t size, Graphics& out);
// The back buffer and the device.
void StopGraphics(Graphics& graphics);

// From now on each frame of the camera rendering to the screen is read back when it finishes
// (event 20) into Frame(); StopCapture ends that.
void CaptureScreenCameraFrames();
void StopCapture();
const std::vector<uint8_t>& Frame();
// Channel `c` of pixel (x, y) of an RGBA frame of the capture's size, the position clamped.
int Channel(const std::vector<uint8_t>& frame, int x, int y, int c);
} // namespace samplegles
