#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/player/input/TimeManager.h"

namespace gfxdeviceservices_detail
{
GfxPlatformFunctions g_Platform;
GfxModuleHooks g_Hooks;
GfxDeviceFactory g_GLESFactory = nullptr;
GfxDeviceFactory g_MetalFactory = nullptr;
} // namespace gfxdeviceservices_detail

void SetGfxPlatformFunctions(const GfxPlatformFunctions& functions)
{
    gfxdeviceservices_detail::g_Platform = functions;
}

const GfxPlatformFunctions& GetGfxPlatformFunctions()
{
    return gfxdeviceservices_detail::g_Platform;
}

int32_t GfxGetSelectedRenderingAPI()
{
    const GfxPlatformFunctions& p = gfxdeviceservices_detail::g_Platform;
    return p.getSelectedRenderingAPI ? p.getSelectedRenderingAPI() : 0;
}

int32_t GfxGetProcessorCount()
{
    const GfxPlatformFunctions& p = gfxdeviceservices_detail::g_Platform;
    return p.getProcessorCount ? p.getProcessorCount() : 1;
}

double GfxGetTimeSinceStartup()
{
    const GfxPlatformFunctions& p = gfxdeviceservices_detail::g_Platform;
    return p.getTimeSinceStartup ? p.getTimeSinceStartup() : GetTimeSinceStartup();
}

int32_t GfxGetOSVersion()
{
    const GfxPlatformFunctions& p = gfxdeviceservices_detail::g_Platform;
    return p.getOSVersion ? p.getOSVersion() : 0;
}

int32_t GfxGetPhysicalMemoryMB()
{
    const GfxPlatformFunctions& p = gfxdeviceservices_detail::g_Platform;
    return p.getPhysicalMemoryMB ? p.getPhysicalMemoryMB() : 0;
}

void GfxNotifyGfxInited()
{
    const GfxPlatformFunctions& p = gfxdeviceservices_detail::g_Platform;
    if (p.notifyGfxInited)
        p.notifyGfxInited();
}

void SetGfxModuleHooks(const GfxModuleHooks& hooks)
{
    gfxdeviceservices_detail::g_Hooks = hooks;
}

const GfxModuleHooks& GetGfxModuleHooks()
{
    return gfxdeviceservices_detail::g_Hooks;
}

void RegisterGLESDeviceFactory(GfxDeviceFactory factory)
{
    gfxdeviceservices_detail::g_GLESFactory = factory;
}

void RegisterMetalDeviceFactory(GfxDeviceFactory factory)
{
    gfxdeviceservices_detail::g_MetalFactory = factory;
}

GfxDeviceFactory GetGLESDeviceFactory()
{
    return gfxdeviceservices_detail::g_GLESFactory;
}

GfxDeviceFactory GetMetalDeviceFactory()
{
    return gfxdeviceservices_detail::g_MetalFactory;
}
