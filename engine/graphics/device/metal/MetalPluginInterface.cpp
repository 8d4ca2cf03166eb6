#include "engine/graphics/device/metal/MetalPluginInterface.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/MetalSurfaces.h"
#include "engine/graphics/shaders/PluginInterfaceRegistry.h"
#include "platform/metal/MtlCommands.h"

namespace metalplugin_detail
{
MetalPluginInterface g_Interface = {};

GfxDeviceMetal* Device()
{
    GfxDevice* device = GetRealGfxDevice();
    return device != nullptr && device->GetRenderer() == kGfxRendererMetal ? static_cast<GfxDeviceMetal*>(device)
                                                                           : nullptr;
}

void* Bundle()
{
    const GfxPlatformFunctions& platform = GetGfxPlatformFunctions();
    return platform.getMetalBundle ? platform.getMetalBundle() : nullptr;
}
void* MtlDevice()
{
    GfxDeviceMetal* d = Device();
    return d != nullptr ? static_cast<void*>(d->GetMetalDevice()) : nullptr;
}
void* CommandBuffer()
{
    GfxDeviceMetal* d = Device();
    return d != nullptr ? static_cast<void*>(d->GetCommandState().commandBuffer) : nullptr;
}
void* RenderEncoder()
{
    GfxDeviceMetal* d = Device();
    return d != nullptr ? static_cast<void*>(d->GetCommandState().renderEncoder) : nullptr;
}
void EndEncoder()
{
    if (GfxDeviceMetal* d = Device())
        d->EndRenderPass();
}
RenderSurfaceBase* Surface(void* renderBuffer)
{
    GfxDevice* device = GetGfxDevice();
    return device != nullptr && renderBuffer != nullptr
               ? device->GetRealRenderSurface(static_cast<RenderSurfaceBase*>(renderBuffer))
               : nullptr;
}
void* SurfaceTexture(RenderSurfaceBase* surface)
{
    return MetalSurfaceTexture(surface);
}
void* ResolvedTexture(RenderSurfaceBase* surface)
{
    RenderColorSurfaceMetal* c = AsMetalColor(surface);
    return c != nullptr ? static_cast<void*>(c->resolveTexture) : nullptr;
}
void* StencilTexture(RenderSurfaceBase* surface)
{
    RenderDepthSurfaceMetal* d = AsMetalDepth(surface);
    return d != nullptr ? static_cast<void*>(d->stencilTexture) : nullptr;
}

void RuntimeRegister(void*)
{
    RegisterMetalPluginInterface();
}

// After the registry (order 0) exists.
RegisterRuntimeInitializeAndCleanup g_MetalPluginRegistration(&RuntimeRegister, nullptr, 1);
} // namespace metalplugin_detail

MetalPluginInterface& GetMetalPluginInterface()
{
    return metalplugin_detail::g_Interface;
}

void RegisterMetalPluginInterface()
{
    namespace d = metalplugin_detail;
    d::g_Interface =
        MetalPluginInterface{&d::Bundle,  &d::MtlDevice,      &d::CommandBuffer,   &d::RenderEncoder, &d::EndEncoder,
                             &d::Surface, &d::SurfaceTexture, &d::ResolvedTexture, &d::StencilTexture};
    PluginInterfaceRegistry::RegisterInterface(
        PluginInterfaceGUID{kMetalPluginInterfaceGUIDHigh, kMetalPluginInterfaceGUIDLow}, &d::g_Interface);
}
