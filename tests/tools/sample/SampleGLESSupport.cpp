#include "tests/tools/sample/SampleGLESSupport.h"

#include <algorithm>
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/startup/PlayerGraphicsStartup.h"

namespace samplegles
{
namespace sampleglessupport_detail
{
int32_t g_Size = 0;
std::vector<uint8_t> g_Frame;

class SquareScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return g_Size; }
    int32_t GetHeight() override { return g_Size; }
    void ReapplyResolution() override {}
};
ScreenManager* MakeScreen()
{
    return new SquareScreen();
}

void AfterEvent(Camera& camera, int32_t event)
{
    if (event != 20 || camera.GetTargetTexture() != 0)
        return;
    g_Frame.assign(size_t(g_Size) * size_t(g_Size) * 4, 0);
    GetGfxDevice()->CaptureScreenshot(0, 0, g_Size, g_Size, g_Frame.data());
}
} // namespace sampleglessupport_detail

bool StartGraphics(int32_t size, Graphics& out)
{
    namespace d = sampleglessupport_detail;
    d::g_Size = size;
    if (GetScreenManagerPtr() == nullptr)
    {
        GetScreenManagerHooks().createPlatformScreenManager = &d::MakeScreen;
        CreateScreenManager();
    }
    headlessgles::Install();
    GfxDevice* device = InitializeGfxDevice(0);
    if (device == nullptr)
        return false;
    out.device = device;
    out.backBuffer = new headlessgles::BackBuffer(
        headlessgles::CreateBackBuffer(*static_cast<GfxDeviceGLES*>(device), size, size));
    return PlayerInitEngineGraphics();
}

void StopGraphics(Graphics& graphics)
{
    if (graphics.device == nullptr)
        return;
    headlessgles::DestroyBackBuffer(*static_cast<GfxDeviceGLES*>(graphics.device), *graphics.backBuffer);
    delete graphics.backBuffer;
    DestroyGfxDevice();
    graphics = Graphics();
}

void CaptureScreenCameraFrames() { GetCameraRenderingHooks().executeCameraEvent = &sampleglessupport_detail::AfterEvent; }
void StopCapture() { GetCameraRenderingHooks().executeCameraEvent = nullptr; }
const std::vector<uint8_t>& Frame() { return sampleglessupport_detail::g_Frame; }

int Channel(const std::vector<uint8_t>& frame, int x, int y, int c)
{
    const int32_t size = sampleglessupport_detail::g_Size;
    x = std::clamp(x, 0, size - 1);
    y = std::clamp(y, 0, size - 1);
    return frame[(size_t(y) * size_t(size) + size_t(x)) * 4 + size_t(c)];
}
} // namespace samplegles
