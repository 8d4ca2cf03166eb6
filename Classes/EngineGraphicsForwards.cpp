// The entry points that forward to the graphics device: the GLES device's extension query,
// framebuffer binding cache, current context and back-buffer registration, the finish before a
// rotation, the rebuilt main surface, and the selected API.
#include "Classes/EngineEntryPoints.h"

#include "Classes/Quarn/DisplayManager.h"
#include "Classes/Quarn/GlesHelper.h"
#include "Classes/Quarn/RenderingAPI.h"
#include "Classes/ScreenManagerIOS.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GLEntryPointsGLES.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/device/threaded/GfxDeviceClient.h"

#include <GLES3/gl3.h>

namespace enginegraphicsforwards_detail
{
// The real device when it is the OpenGL ES one (renderers 8, 11 and 17), else null.
GfxDeviceGLES* GetGLESDevice()
{
    GfxDevice* device = GetRealGfxDevice();
    if (device == nullptr)
        return nullptr;
    const int32_t renderer = device->GetRenderer();
    if (renderer != 8 && renderer != 11 && renderer != 17)
        return nullptr;
    return static_cast<GfxDeviceGLES*>(device);
}
} // namespace enginegraphicsforwards_detail

namespace enginegraphicsforwards_detail
{
struct ExtensionQuery
{
    GfxDeviceGLES* device;
    const char* name;
    bool found;
};
void QueryExtensionOnOwner(void* data)
{
    ExtensionQuery* query = static_cast<ExtensionQuery*>(data);
    query->found = query->device->GetApi().QueryExtension(query->name);
}
} // namespace enginegraphicsforwards_detail

bool HasGLESExtension(const char* name)
{
    namespace d = enginegraphicsforwards_detail;
    GfxDeviceGLES* device = d::GetGLESDevice();
    if (device == nullptr || name == nullptr)
        return false;
    // The query reads the context's extension list: with a render thread it owns the context,
    // so the query runs there (the main thread asks when the device is made).
    d::ExtensionQuery query = {device, name, false};
    RunOnGLContextOwner(&d::QueryExtensionOnOwner, &query);
    return query.found;
}

const GLEntryPointsGLES* GLESDeviceEntryPoints()
{
    GfxDeviceGLES* device = enginegraphicsforwards_detail::GetGLESDevice();
    return device != nullptr ? &device->GetApi().gl : nullptr;
}

void BindGLESFramebuffer(int32_t target, uint32_t framebuffer)
{
    GfxDeviceGLES* device = enginegraphicsforwards_detail::GetGLESDevice();
    if (device == nullptr)
    {
        // No device to keep a binding cache yet (surfaces made before the device): bind directly.
        ProcessGL().glBindFramebuffer(target == 1 ? GL_READ_FRAMEBUFFER : GL_DRAW_FRAMEBUFFER, framebuffer);
        return;
    }
    // The call layer's own handle of the current context: names bound under another handle
    // are treated as foreign.
    const uint64_t context = device->GetApi().GetContext();
    device->GetApi().BindFramebuffer(target, framebuffer, context);
}

void SetCurrentGLESContext(void* context)
{
    if (GfxDeviceGLES* device = enginegraphicsforwards_detail::GetGLESDevice())
        device->SetActiveContext(context);
}

void RegisterGLESBackbuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth, uint32_t framebuffer)
{
    GfxDeviceGLES* device = enginegraphicsforwards_detail::GetGLESDevice();
    if (device == nullptr)
        return;
    // The call layer's own handle of the current context: names bound under another handle
    // are treated as foreign.
    const uint64_t context = device->GetApi().GetContext();
    device->SetMainSurfaces(static_cast<RenderSurfaceGLES*>(color), static_cast<RenderSurfaceGLES*>(depth),
                            GLObjectRef{framebuffer, context});
}

void PrepareForReorientation()
{
    // glFinish on GLES; the Metal device has nothing to finish here.
    if (GfxDeviceGLES* device = enginegraphicsforwards_detail::GetGLESDevice())
        device->FinishRendering();
}

namespace enginegraphicsforwards_detail
{
struct BackBufferPair
{
    RenderSurfaceBase* color;
    RenderSurfaceBase* depth;
};

// On the thread that owns the context: the real device's back buffer of the main display's
// context.
void SetRealBackBuffer(void* data)
{
    const BackBufferPair* pair = static_cast<const BackBufferPair*>(data);
    GfxDevice* real = GetRealGfxDevice();
    if (real == nullptr)
        return;
    ScopedGLESContext scope(GetMainDisplayGLESContext());
    real->SetBackBufferColorDepthSurface(pair->color, pair->depth);
}
} // namespace enginegraphicsforwards_detail

void DidRecreateMainDisplaySurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    namespace d = enginegraphicsforwards_detail;
    d::BackBufferPair pair = {color, depth};
    RunOnGLContextOwner(&d::SetRealBackBuffer, &pair);
    // The rest goes through the device the engine draws with: a threaded client keeps its own
    // records of the back buffer and of the bound targets, which follow the new surfaces.
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : GetRealGfxDevice();
    // A device driven on this thread (no render thread) draws on the main display's context.
    const bool onThisThread = device == GetRealGfxDevice() && IsRealGfxDeviceThreadOwner();
    ScopedGLESContext scope(onThisThread ? GetMainDisplayGLESContext() : nullptr);
    if (GfxDeviceClient* client = dynamic_cast<GfxDeviceClient*>(device))
        client->PointBackBufferProxiesAtRealDevice();
    if (color != nullptr)
        SetScreenSize(color->width, color->height);
    if (device != nullptr && color != nullptr && device->GetBackBufferColorSurface() != nullptr)
    {
        RenderSurfaceBase* backColor = device->GetBackBufferColorSurface();
        RenderSurfaceBase* backDepth = device->GetBackBufferDepthSurface();
        RenderTargetSetup setup = {};
        setup.color[0] = backColor;
        setup.depth = backDepth;
        setup.colorCount = 1;
        setup.cubemapFace = -1;
        setup.colorLoadAction[0] = backColor->loadAction;
        setup.colorStoreAction[0] = backColor->storeAction;
        if (depth != nullptr && backDepth != nullptr)
        {
            setup.depthLoadAction = backDepth->loadAction;
            setup.depthStoreAction = backDepth->storeAction;
        }
        device->SetRenderTargets(setup);
    }
}

int32_t QuarnGetSelectedRenderingAPI()
{
    return QuarnSelectedRenderingAPI();
}
