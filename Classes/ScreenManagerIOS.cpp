#include "Classes/ScreenManagerIOS.h"

#include "Classes/DeviceInfo.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"

namespace screenmanagerios_detail
{
ScreenState g_State;

ScreenManager* CreateIPhoneScreenManager()
{
    return QUARN_NEW(ScreenManagerIPhone, kMemDefault)();
}

int32_t NonNegative(int32_t v)
{
    return v < 0 ? 0 : v;
}
} // namespace screenmanagerios_detail

ScreenState& GetScreenState()
{
    return screenmanagerios_detail::g_State;
}

void ResetScreenStateForTests()
{
    screenmanagerios_detail::g_State = ScreenState();
}

void InstallScreenManagerIPhone()
{
    GetScreenManagerHooks().createPlatformScreenManager = &screenmanagerios_detail::CreateIPhoneScreenManager;
}

void MatchRequestedSizeToOrientation(int32_t orientation)
{
    ScreenState& s = GetScreenState();
    if (s.requestedWidth <= 0 || s.requestedHeight <= 0)
        return;
    bool portrait = orientation == 1 || orientation == 2;
    bool landscape = orientation == 3 || orientation == 4;
    if ((portrait && s.requestedHeight < s.requestedWidth) || (landscape && s.requestedWidth < s.requestedHeight))
    {
        int32_t w = s.requestedWidth;
        s.requestedWidth = s.requestedHeight;
        s.requestedHeight = w;
    }
}

int32_t ScreenSizeChanged(int32_t viewWidth, int32_t viewHeight, int32_t orientation)
{
    ScreenState& s = GetScreenState();
    int32_t w = screenmanagerios_detail::NonNegative(viewWidth);
    int32_t h = screenmanagerios_detail::NonNegative(viewHeight);
    // A requested resolution follows a rotation; a window given a new size by the window system
    // draws at that size (a request kept from before would stretch the old size over it).
    const bool sameOrRotated = (w == s.viewWidth && h == s.viewHeight) || (w == s.viewHeight && h == s.viewWidth);
    if (!sameOrRotated && s.viewWidth > 0 && s.viewHeight > 0 && w > 0 && h > 0)
        s.requestedWidth = s.requestedHeight = 0;
    s.viewWidth = w;
    s.viewHeight = h;
    s.currentOrientation = orientation;
    if (orientation == 0)
        return 0;
    if (h < w && (orientation == 1 || orientation == 2))
        orientation = orientation == 1 ? 3 : 4;
    else if (w < h && (orientation == 3 || orientation == 4))
        orientation = orientation == 3 ? 2 : 1;
    s.currentOrientation = orientation;
    MatchRequestedSizeToOrientation(orientation);
    s.currentWidth = s.requestedWidth > 0 ? s.requestedWidth : w;
    s.currentHeight = s.requestedHeight > 0 ? s.requestedHeight : h;
    return orientation;
}

void SetScreenSize(int32_t width, int32_t height)
{
    ScreenState& s = GetScreenState();
    s.currentWidth = screenmanagerios_detail::NonNegative(width);
    s.currentHeight = screenmanagerios_detail::NonNegative(height);
    if (GetScreenManagerHooks().cameraScreenSizeChanged != nullptr)
        GetScreenManagerHooks().cameraScreenSizeChanged();
}

int32_t GetEffectiveOrientation()
{
    const ScreenState& s = GetScreenState();
    return s.orientationRequested ? s.requestedOrientation : s.currentOrientation;
}

ScreenManagerIPhone::~ScreenManagerIPhone() = default;

void ScreenManagerIPhone::RequestResolution(int32_t width, int32_t height, int32_t fullscreen, int32_t refreshRate)
{
    ScreenManager::RequestResolution(width, height, fullscreen, refreshRate);
    ScreenState& s = GetScreenState();
    s.requestedWidth = width;
    s.requestedHeight = height;
    MatchRequestedSizeToOrientation(GetEffectiveOrientation());
}

bool ScreenManagerIPhone::SetResolutionImmediate(int32_t, int32_t, int32_t, int32_t)
{
    return true;
}

ScreenResolution ScreenManagerIPhone::GetCurrentResolution()
{
    ScreenResolution r;
    r.width = GetScreenState().currentWidth;
    r.height = GetScreenState().currentHeight;
    r.refreshRate = 60;
    return r;
}

int32_t ScreenManagerIPhone::GetSleepTimeout()
{
    return QuarnScreenMaySleep() ? 15 : -1;
}

void ScreenManagerIPhone::SetSleepTimeout(int32_t value)
{
    QuarnSetScreenMaySleep(value != -1);
}

int32_t ScreenManagerIPhone::GetWidth()
{
    return GetScreenState().currentWidth;
}

int32_t ScreenManagerIPhone::GetHeight()
{
    return GetScreenState().currentHeight;
}

float ScreenManagerIPhone::GetDPI()
{
    return QuarnDeviceDPI();
}

void ScreenManagerIPhone::RequestOrientation(int32_t orientation)
{
    // Scripts may write any number; only the codes 0..5 mean something to the view layer.
    if (orientation < 0 || orientation > 5)
        return;
    ScreenManager::RequestOrientation(orientation);
    ScreenState& s = GetScreenState();
    s.requestedOrientation = orientation;
    s.autorotationRequested = orientation == 5;
    s.orientationRequested = true;
    MatchRequestedSizeToOrientation(orientation);
}

int32_t ScreenManagerIPhone::GetScreenOrientation()
{
    return GetScreenState().currentOrientation;
}

void ScreenManagerIPhone::SetScreenOrientation(int32_t)
{
    ConsolePrintf("DO NOT CALL ScreenManagerIPhone::SetScreenOrientation\n");
}
