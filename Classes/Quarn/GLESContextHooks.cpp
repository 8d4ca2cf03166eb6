#include "Classes/Quarn/GLESContextHooks.h"

#include "Classes/AppDelegateAccess.h"
#include "Classes/Quarn/DisplayManager.h"
#include "Classes/Quarn/DisplayRenderSurfaces.h"
#include "Classes/Quarn/GlesHelper.h"
#include "Classes/Quarn/RenderingAPI.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/BlitProgramGLES.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "platform/pal/GLContext.h"

namespace glescontexthooks_detail
{
pal::GLContext* g_KeptContext = nullptr;
pal::GLContext* g_MainContext = nullptr;
BlitProgramGLES g_Blit;
bool g_BlitCreated = false;

pal::GLContext* MainDisplayContext()
{
    return GetMainDisplayGLESContext();
}

GfxDeviceGLES* GLESDevice()
{
    GfxDevice* device = GetRealGfxDevice();
    if (device == nullptr)
        return nullptr;
    const int32_t renderer = device->GetRenderer();
    return (renderer == 8 || renderer == 11 || renderer == 17) ? static_cast<GfxDeviceGLES*>(device) : nullptr;
}

void* CurrentNativeContext()
{
    return pal::GLContext::Current();
}

bool CreateMaster(int32_t)
{
    return InitGLESPlatform();
}
} // namespace glescontexthooks_detail

void NotifyInitMainDisplayRendering()
{
    DisplayConnection* main = DisplayManager::Instance().MainDisplay();
    if (main != nullptr)
        main->InitRendering();
}

void NotifyPresent(const QuarnFrameStats* stats)
{
    if (QuarnAppDelegate* delegate = GetQuarnAppDelegate())
        delegate->CallbackPresent(stats);
}

bool InitGLESPlatform()
{
    namespace d = glescontexthooks_detail;
    d::g_KeptContext = GetGLESContext();
    NotifyInitMainDisplayRendering();
    d::g_MainContext = d::MainDisplayContext();
    if (d::g_MainContext != nullptr)
        pal::GLContext::SetCurrent(d::g_MainContext);
    if (GetScreenManagerHooks().cameraScreenSizeChanged != nullptr)
        GetScreenManagerHooks().cameraScreenSizeChanged();
    d::g_Blit = BlitProgramGLES();
    d::g_BlitCreated = false;
    return d::g_MainContext != nullptr;
}

void ReleaseBlitProgram()
{
    namespace d = glescontexthooks_detail;
    if (d::g_BlitCreated)
        if (GfxDeviceGLES* device = d::GLESDevice())
            d::g_Blit.Release(device->GetApi());
    d::g_Blit = BlitProgramGLES();
    d::g_BlitCreated = false;
}

bool GetDefaultFramebuffer(uint32_t* name)
{
    if (name != nullptr)
        *name = 0;
    return true;
}

bool MakeMainDisplayContextCurrent()
{
    namespace d = glescontexthooks_detail;
    if (d::g_MainContext == nullptr)
        d::g_MainContext = d::MainDisplayContext();
    pal::GLContext::SetCurrent(d::g_MainContext);
    return true;
}

void ClearCurrentContext()
{
    pal::GLContext::SetCurrent(nullptr);
}

pal::GLContext* GetCurrentContext()
{
    return pal::GLContext::Current();
}

pal::GLContext* GetKeptGLESContext()
{
    return glescontexthooks_detail::g_KeptContext;
}

void PresentGLESFrame()
{
    QuarnFrameStats stats = {};
    if (GfxDevice* device = GetRealGfxDevice())
    {
        RenderSurfaceBase* color = device->GetBackBufferColorSurface();
        if (color != nullptr)
        {
            stats.backBufferWidth = color->width;
            stats.backBufferHeight = color->height;
            stats.msaaSamples = color->samples;
        }
    }
    NotifyPresent(&stats);
}

BlitProgramGLES* GetBlitProgram()
{
    namespace d = glescontexthooks_detail;
    if (d::g_BlitCreated)
        return &d::g_Blit;
    GfxDeviceGLES* device = d::GLESDevice();
    if (device == nullptr)
        return nullptr;
    const bool srgb = QuarnUseLinearColorSpace() && GetGraphicsCaps().hasSRGBReadWrite;
    d::g_BlitCreated = d::g_Blit.Create(device->GetApi(), 0, srgb ? 1 : 0);
    return d::g_BlitCreated ? &d::g_Blit : nullptr;
}

void FillGLESContextHooks(GfxPlatformFunctions& functions)
{
    functions.getSelectedRenderingAPI = &QuarnSelectedRenderingAPI;
    functions.createMasterGraphicsContext = &glescontexthooks_detail::CreateMaster;
    functions.makeMasterGraphicsContextCurrent = &MakeMainDisplayContextCurrent;
    functions.clearCurrentGraphicsContext = &ClearCurrentContext;
    functions.getCurrentEAGLContext = &glescontexthooks_detail::CurrentNativeContext;
    functions.presentFrameToPlatform = &PresentGLESFrame;
    functions.notifyInitMainDisplayRendering = &NotifyInitMainDisplayRendering;
}

void ResetGLESContextHooksForTests()
{
    glescontexthooks_detail::g_KeptContext = nullptr;
    glescontexthooks_detail::g_MainContext = nullptr;
    glescontexthooks_detail::g_Blit = BlitProgramGLES();
    glescontexthooks_detail::g_BlitCreated = false;
}
