#include "Classes/Quarn/GlesHelper.h"

#include "Classes/AppDelegateAccess.h"
#include "Classes/EngineEntryPoints.h"
#include "Classes/Quarn/CVTextureCache.h"
#include "Classes/Quarn/DisplayManager.h"
#include "Classes/Quarn/DisplayRenderSurfaces.h"
#include "Classes/Quarn/RenderPluginDelegate.h"
#include "Classes/Quarn/RenderingAPI.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GLEntryPointsGLES.h"
#include "platform/pal/Assertion.h"
#include "platform/pal/EndSignals.h"
#include "platform/pal/GLContext.h"
#include "platform/pal/View.h"

#include <GLES2/gl2ext.h>
#include <GLES3/gl3.h>

#include <algorithm>

namespace gleshelper_detail
{
const char* const kSource = "Classes/Quarn/GlesHelper";
GLESDisplayCapabilities g_Caps;
GLESDiscardCounts g_DiscardCounts;

const uint32_t kColorFormatRGBA8 = 0x8058;
const uint32_t kDepth24Stencil8 = 0x88F0;
const uint32_t kDepthComponent24 = 0x81A6;

// Destroys a display surface; one the device still draws into is left first, for the given
// pair (the new engine surfaces, or none), so the device never holds a destroyed target.
void DestroyDisplaySurface(RenderSurfaceBase*& field, RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (field == nullptr)
        return;
    if (GfxDevice* device = GetRealGfxDevice())
        if (device->GetActiveRenderColorSurface(0) == field || device->GetActiveRenderDepthSurface() == field)
            SetRenderTargetPair(color, depth);
    DestroyRenderSurface(field);
    field = nullptr;
}

// The API 2 extension functions are the device's slots, filled only when its context lists the
// extension (and checked for the context's owner as every slot is); none without a GLES device.
int ContextAPI(const QuarnDisplaySurfaceGLES* surface)
{
    return surface->context != nullptr ? surface->context->API() : 0;
}

// The driver's limit; a request above it would leave the storage unmade.
GLsizei ClampSamples(int samples)
{
    GLint maxSamples = 0;
    ProcessGL().glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    return GLsizei(std::max(1, std::min(samples, int(std::max(maxSamples, 1)))));
}

// Multisample storage: core on GLES3, the APPLE extension on GLES2 (only with the discard flag).
void MultisampleStorage(const QuarnDisplaySurfaceGLES* surface, uint32_t format)
{
    if (ContextAPI(surface) > 2)
        ProcessGL().glRenderbufferStorageMultisample(GL_RENDERBUFFER, ClampSamples(surface->msaaSamples), format,
                                                     GLsizei(surface->targetW), GLsizei(surface->targetH));
    else if (const GLEntryPointsGLES* gl = GLESDeviceEntryPoints();
             g_Caps.discardSupported && gl != nullptr && gl->glRenderbufferStorageMultisampleAPPLE)
        gl->glRenderbufferStorageMultisampleAPPLE(GL_RENDERBUFFER, GLsizei(surface->msaaSamples), format,
                                                  GLsizei(surface->targetW), GLsizei(surface->targetH));
}

// Discards attachments of the framebuffer bound to target (0 draw, 1 read).
void Discard(const QuarnDisplaySurfaceGLES* surface, int target, GLsizei count, const GLenum* attachments)
{
    if (ContextAPI(surface) > 2)
    {
        ProcessGL().glInvalidateFramebuffer(target == 1 ? GL_READ_FRAMEBUFFER : GL_DRAW_FRAMEBUFFER, count,
                                            attachments);
        ++g_DiscardCounts.invalidateFramebuffer;
    }
    else if (const GLEntryPointsGLES* gl = GLESDeviceEntryPoints();
             g_Caps.discardSupported && gl != nullptr && gl->glDiscardFramebufferEXT)
    {
        gl->glDiscardFramebufferEXT(GL_FRAMEBUFFER, count, attachments);
        ++g_DiscardCounts.discardFramebufferEXT;
    }
}

QuarnDisplaySurfaceGLES* MainDisplaySurface()
{
    DisplayManager* manager = DisplayManager::InstanceIfCreated();
    DisplayConnection* main = manager != nullptr ? manager->MainDisplay() : nullptr;
    if (main == nullptr || main->Surface() == nullptr || main->Surface()->api == apiMetal)
        return nullptr;
    return static_cast<QuarnDisplaySurfaceGLES*>(main->Surface());
}
} // namespace gleshelper_detail

const GLESDisplayCapabilities& GetGLESDisplayCapabilities()
{
    return gleshelper_detail::g_Caps;
}

void SetGLESDisplayCapabilitiesForTests(const GLESDisplayCapabilities& caps)
{
    gleshelper_detail::g_Caps = caps;
}

GLESDiscardCounts GetGLESDiscardCounts()
{
    return gleshelper_detail::g_DiscardCounts;
}

void ResetGLESDiscardCounts()
{
    gleshelper_detail::g_DiscardCounts = GLESDiscardCounts();
}

void InitRenderingGLES()
{
    const int32_t api = QuarnSelectedRenderingAPI();
    if (!(api == apiOpenGLES2 || api == apiOpenGLES3))
    {
        pal::ReportAssertionFailure("InitRenderingGLES", gleshelper_detail::kSource, __LINE__, "%s",
                                    "api == apiOpenGLES2 || api == apiOpenGLES3");
        return;
    }
    GLESDisplayCapabilities& caps = gleshelper_detail::g_Caps;
    if (api == apiOpenGLES2)
    {
        caps.discardSupported = HasGLESExtension("GL_EXT_discard_framebuffer");
        caps.multisampleSupported = HasGLESExtension("GL_APPLE_framebuffer_multisample");
        caps.packedDepthStencilSupported = HasGLESExtension("GL_OES_packed_depth_stencil");
    }
    else
    {
        caps.discardSupported = caps.multisampleSupported = caps.packedDepthStencilSupported = true;
    }
}

// ---- contexts ------------------------------------------------------------------------------

ScopedGLESContext::ScopedGLESContext(pal::GLContext* context)
{
    Enter(context);
}

ScopedGLESContext::ScopedGLESContext(const QuarnDisplaySurfaceBase* surface)
{
    if (surface == nullptr || surface->api == apiMetal)
        return;
    Enter(static_cast<const QuarnDisplaySurfaceGLES*>(surface)->context);
}

void ScopedGLESContext::Enter(pal::GLContext* context)
{
    m_Previous = pal::GLContext::Current();
    if (context == nullptr || context == m_Previous)
        return;
    // The context has one owner, the device's thread (a threaded client's render thread while
    // it runs): GL work of any other thread goes through the device client, which has the owner
    // do it. Taking the context here would pull it from under the owner, so it stays there and
    // the caller is reported.
    if (!IsRealGfxDeviceThreadOwner())
    {
        pal::ReportAssertionFailure("ScopedGLESContext", gleshelper_detail::kSource, __LINE__, "%s",
                                    "a GL context made current on a thread that does not own the device's context");
        return;
    }
    SetCurrentContext(context);
    m_Changed = true;
}

ScopedGLESContext::~ScopedGLESContext()
{
    if (m_Changed)
        SetCurrentContext(m_Previous);
}

namespace gleshelper_detail
{
struct OwnerWork
{
    void (*work)(void*);
    void* data;
};

void RunOwnerWork(int32_t, void* data)
{
    const OwnerWork* job = static_cast<const OwnerWork*>(data);
    job->work(job->data);
}
} // namespace gleshelper_detail

const QuarnDisplaySurfaceBase* SurfaceForThisThread(const QuarnDisplaySurfaceBase* surface)
{
    return IsRealGfxDeviceThreadOwner() ? surface : nullptr;
}

void RunOnGLContextOwner(void (*work)(void*), void* data)
{
    if (work == nullptr)
        return;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || !device->HasSeparateRenderThread() || IsRealGfxDeviceThreadOwner())
    {
        work(data);
        return;
    }
    // Replayed in order on the render thread; the flush after it answers only once the work
    // has run, so `data` may live on this thread's stack.
    gleshelper_detail::OwnerWork job = {work, data};
    device->CallPluginEventWithData(&gleshelper_detail::RunOwnerWork, 0, &job);
    device->FlushRendering();
}

std::unique_ptr<pal::GLContext> CreateSharedContext(pal::GLContext* context)
{
    if (context == nullptr)
        return pal::GLContext::Create(0);
    return pal::GLContext::Create(context->API(), context->ShareGroup());
}

void SetCurrentContext(pal::GLContext* context)
{
    pal::GLContext::SetCurrent(context);
    if (context != nullptr)
        SetCurrentGLESContext(context);
}

// ---- buffers -------------------------------------------------------------------------------

void DestroySystemRenderingSurfaceGLES(QuarnDisplaySurfaceGLES* surface)
{
    ScopedGLESContext scope(surface->context);
    ProcessGL().glBindRenderbuffer(GL_RENDERBUFFER, 0);
    BindGLESFramebuffer(0, 0);
    if (surface->systemColorRB != 0)
    {
        ProcessGL().glBindRenderbuffer(GL_RENDERBUFFER, surface->systemColorRB);
        if (surface->context != nullptr)
            surface->context->RenderbufferStorageFromLayer(GL_RENDERBUFFER, nullptr);
        ProcessGL().glBindRenderbuffer(GL_RENDERBUFFER, 0);
        ProcessGL().glDeleteRenderbuffers(1, &surface->systemColorRB);
        surface->systemColorRB = 0;
    }
    if (surface->targetFB == 0 && surface->msaaFB == 0 && surface->depthRB != 0)
    {
        ProcessGL().glDeleteRenderbuffers(1, &surface->depthRB);
        surface->depthRB = 0;
    }
    if (surface->systemFB != 0)
    {
        ProcessGL().glDeleteFramebuffers(1, &surface->systemFB);
        surface->systemFB = 0;
    }
}

void CreateSystemRenderingSurfaceGLES(QuarnDisplaySurfaceGLES* surface)
{
    ScopedGLESContext scope(surface->context);
    DestroySystemRenderingSurfaceGLES(surface);
    if (surface->layer != nullptr)
    {
        surface->layer->SetOpaque(true);
        surface->layer->SetDrawableProperties(false, gleshelper_detail::kColorFormatRGBA8);
    }
    surface->colorFormat = gleshelper_detail::kColorFormatRGBA8;
    ProcessGL().glGenRenderbuffers(1, &surface->systemColorRB);
    ProcessGL().glBindRenderbuffer(GL_RENDERBUFFER, surface->systemColorRB);
    if (surface->context != nullptr)
        surface->context->RenderbufferStorageFromLayer(GL_RENDERBUFFER, surface->layer);
    ProcessGL().glGenFramebuffers(1, &surface->systemFB);
    BindGLESFramebuffer(0, surface->systemFB);
    ProcessGL().glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                          surface->systemColorRB);
}

void DestroyRenderingSurfaceGLES(QuarnDisplaySurfaceGLES* surface)
{
    ScopedGLESContext scope(surface->context);
    if (surface->targetColorRT != 0 && surface->cvTextureCacheTexture == nullptr)
        ProcessGL().glDeleteTextures(1, &surface->targetColorRT);
    surface->targetColorRT = 0;
    BindGLESFramebuffer(0, 0);
    BindGLESFramebuffer(1, 0);
    // No texture-cache objects exist on this platform; the fields are cleared all the same.
    surface->cvTextureCacheTexture = nullptr;
    surface->cvPixelBuffer = nullptr;
    surface->cvTextureCache = nullptr;
    if (surface->targetFB != 0)
        ProcessGL().glDeleteFramebuffers(1, &surface->targetFB);
    if (surface->msaaColorRB != 0)
        ProcessGL().glDeleteRenderbuffers(1, &surface->msaaColorRB);
    if (surface->msaaFB != 0)
        ProcessGL().glDeleteFramebuffers(1, &surface->msaaFB);
    surface->targetFB = surface->msaaColorRB = surface->msaaFB = 0;
}

void CreateRenderingSurfaceGLES(QuarnDisplaySurfaceGLES* surface)
{
    namespace d = gleshelper_detail;
    ScopedGLESContext scope(surface->context);
    DestroyRenderingSurfaceGLES(surface);
    const GLsizei width = GLsizei(surface->targetW), height = GLsizei(surface->targetH);
    if (surface->targetW != surface->systemW || surface->targetH != surface->systemH || surface->useCVTextureCache)
    {
        if (surface->useCVTextureCache)
            surface->cvTextureCache = CreateCVTextureCache();
        if (surface->cvTextureCache != nullptr)
        {
            surface->cvTextureCacheTexture = CreateReadableRTFromCVTextureCache(
                surface->cvTextureCache, int32_t(width), int32_t(height), &surface->cvPixelBuffer);
            surface->targetColorRT = GetGLTextureFromCVTextureCache(surface->cvTextureCacheTexture);
        }
        // Without a cache texture (always, here) the target is a plain texture.
        const bool plainTexture = surface->cvTextureCacheTexture == nullptr;
        if (plainTexture)
            ProcessGL().glGenTextures(1, &surface->targetColorRT);
        GLint previous = 0;
        ProcessGL().glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        ProcessGL().glBindTexture(GL_TEXTURE_2D, surface->targetColorRT);
        ProcessGL().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        ProcessGL().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        ProcessGL().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        ProcessGL().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (plainTexture)
            ProcessGL().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        ProcessGL().glGenFramebuffers(1, &surface->targetFB);
        BindGLESFramebuffer(0, surface->targetFB);
        ProcessGL().glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, surface->targetColorRT,
                                           0);
        ProcessGL().glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    }
    if (d::g_Caps.multisampleSupported && surface->msaaSamples > 1)
    {
        ProcessGL().glGenRenderbuffers(1, &surface->msaaColorRB);
        ProcessGL().glBindRenderbuffer(GL_RENDERBUFFER, surface->msaaColorRB);
        ProcessGL().glGenFramebuffers(1, &surface->msaaFB);
        BindGLESFramebuffer(0, surface->msaaFB);
        d::MultisampleStorage(surface, surface->colorFormat);
        ProcessGL().glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                              surface->msaaColorRB);
    }
}

void DestroySharedDepthbufferGLES(QuarnDisplaySurfaceGLES* surface)
{
    ScopedGLESContext scope(surface->context);
    if (surface->depthRB != 0)
    {
        ProcessGL().glDeleteRenderbuffers(1, &surface->depthRB);
        surface->depthRB = 0;
    }
}

void CreateSharedDepthbufferGLES(QuarnDisplaySurfaceGLES* surface)
{
    namespace d = gleshelper_detail;
    ScopedGLESContext scope(surface->context);
    DestroySharedDepthbufferGLES(surface);
    if (surface->disableDepthAndStencil)
        return;
    surface->depthFormat = d::g_Caps.packedDepthStencilSupported ? d::kDepth24Stencil8 : d::kDepthComponent24;
    ProcessGL().glGenRenderbuffers(1, &surface->depthRB);
    ProcessGL().glBindRenderbuffer(GL_RENDERBUFFER, surface->depthRB);
    if (!d::g_Caps.multisampleSupported || surface->msaaSamples <= 1)
        ProcessGL().glRenderbufferStorage(GL_RENDERBUFFER, surface->depthFormat, GLsizei(surface->targetW),
                                          GLsizei(surface->targetH));
    else
        d::MultisampleStorage(surface, surface->depthFormat);
    const uint32_t framebuffer =
        surface->msaaFB != 0 ? surface->msaaFB : (surface->targetFB != 0 ? surface->targetFB : surface->systemFB);
    BindGLESFramebuffer(0, framebuffer);
    ProcessGL().glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, surface->depthRB);
    if (d::g_Caps.packedDepthStencilSupported)
        ProcessGL().glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, surface->depthRB);
}

void DestroyQuarnRenderBuffersGLES(QuarnDisplaySurfaceGLES* surface)
{
    ScopedGLESContext scope(surface->context);
    RenderSurfaceBase** fields[] = {&surface->engineColorBuffer, &surface->systemColorBuffer,
                                    &surface->engineDepthBuffer, &surface->systemDepthBuffer,
                                    &surface->resolvedColorBuffer};
    for (RenderSurfaceBase** field : fields)
        gleshelper_detail::DestroyDisplaySurface(*field, nullptr, nullptr);
}

void CreateQuarnRenderBuffersGLES(QuarnDisplaySurfaceGLES* surface)
{
    ScopedGLESContext scope(surface->context);
    const QuarnRenderSurfaceDesc target = {int32_t(surface->targetW), int32_t(surface->targetH), 1,
                                           surface->msaaSamples, true};
    const QuarnRenderSurfaceDesc system = {int32_t(surface->systemW), int32_t(surface->systemH), 1, 1, true};

    uint32_t framebuffer;
    if (surface->msaaFB != 0)
    {
        surface->engineColorBuffer = CreateRenderSurfaceGLES(surface->engineColorBuffer, 1, 0, surface->msaaColorRB,
                                                             surface->colorFormat, target);
        framebuffer = surface->msaaFB;
    }
    else if (surface->targetFB != 0)
    {
        surface->engineColorBuffer = CreateRenderSurfaceGLES(surface->engineColorBuffer, 1, surface->targetColorRT, 0,
                                                             surface->colorFormat, target);
        framebuffer = surface->targetFB;
    }
    else
    {
        surface->engineColorBuffer = CreateRenderSurfaceGLES(surface->engineColorBuffer, 1, 0, surface->systemColorRB,
                                                             surface->colorFormat, target);
        framebuffer = surface->systemFB;
    }
    if (surface->depthRB != 0)
        surface->engineDepthBuffer = CreateRenderSurfaceGLES(surface->engineDepthBuffer, 0, 0, surface->depthRB,
                                                             surface->depthFormat, target);
    else
        surface->engineDepthBuffer = CreateDummyRenderSurface(surface->engineDepthBuffer, 0, target);
    RegisterGLESBackbuffer(surface->engineColorBuffer, surface->engineDepthBuffer, framebuffer);

    if (surface->msaaFB == 0 && surface->targetFB == 0)
    {
        // Rendering directly: no system or resolved surfaces.
        RenderSurfaceBase** unused[] = {&surface->systemColorBuffer, &surface->systemDepthBuffer,
                                        &surface->resolvedColorBuffer};
        for (RenderSurfaceBase** field : unused)
            gleshelper_detail::DestroyDisplaySurface(*field, surface->engineColorBuffer, surface->engineDepthBuffer);
        return;
    }
    surface->systemColorBuffer = CreateRenderSurfaceGLES(surface->systemColorBuffer, 1, 0, surface->systemColorRB,
                                                         surface->colorFormat, system);
    surface->systemDepthBuffer = CreateDummyRenderSurface(surface->systemDepthBuffer, 0, system);
    RegisterGLESBackbuffer(surface->systemColorBuffer, surface->systemDepthBuffer, surface->systemFB);
    if (surface->msaaFB != 0 && surface->targetFB != 0)
    {
        const QuarnRenderSurfaceDesc resolved = {int32_t(surface->targetW), int32_t(surface->targetH), 1, 1, true};
        surface->resolvedColorBuffer = CreateRenderSurfaceGLES(surface->resolvedColorBuffer, 1,
                                                               surface->targetColorRT, 0, surface->colorFormat,
                                                               resolved);
    }
    else
        gleshelper_detail::DestroyDisplaySurface(surface->resolvedColorBuffer, surface->engineColorBuffer,
                                                 surface->engineDepthBuffer);
}

// ---- frames --------------------------------------------------------------------------------

void StartFrameRenderingGLES(QuarnDisplaySurfaceGLES*)
{
}

void EndFrameRenderingGLES(QuarnDisplaySurfaceGLES*)
{
}

void PreparePresentGLES(QuarnDisplaySurfaceGLES* surface)
{
    namespace d = gleshelper_detail;
    const GLenum depthAndStencil[2] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
    const GLenum all[3] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
    if (d::g_Caps.multisampleSupported && surface->msaaSamples >= 2 && surface->msaaFB != 0)
    {
        ScopedGLESContext scope(surface->context);
        BindGLESFramebuffer(1, surface->msaaFB);
        BindGLESFramebuffer(0, surface->targetFB != 0 ? surface->targetFB : surface->systemFB);
        d::Discard(surface, 1, 2, depthAndStencil);
        if (d::ContextAPI(surface) > 2)
        {
            ProcessGL().glBlitFramebuffer(0, 0, GLint(surface->targetW), GLint(surface->targetH), 0, 0,
                                          GLint(surface->targetW), GLint(surface->targetH), GL_COLOR_BUFFER_BIT,
                                          GL_NEAREST);
        }
        else if (const GLEntryPointsGLES* gl = GLESDeviceEntryPoints(); gl != nullptr && gl->glResolveMultisampleFramebuffer)
            gl->glResolveMultisampleFramebuffer();
    }
    // No readback once the end is asked: the picture is never shown, and the end waits for it.
    if (surface->allowScreenshot && !pal::EndSignalRequested() && QuarnIsScreenCapturePending())
    {
        ScopedGLESContext scope(surface->context);
        BindGLESFramebuffer(1, surface->targetFB != 0 ? surface->targetFB : surface->systemFB);
        QuarnCaptureScreen();
    }
    PluginListener* renderDelegate = GetAppRenderDelegate();
    if (RespondsToSelector(renderDelegate, PluginSelector::onFrameResolved))
        renderDelegate->onFrameResolved();
    if (surface->targetColorRT != 0)
    {
        QuarnDisplaySurfaceGLES* main = d::MainDisplaySurface();
        ScopedGLESContext scope(main != nullptr ? main->context : surface->context);
        if (surface->systemColorBuffer == nullptr || surface->systemDepthBuffer == nullptr)
            pal::ReportAssertionFailure("PreparePresentGLES", d::kSource, __LINE__, "%s",
                                        "surface->systemColorBuffer != 0 && surface->systemDepthBuffer != 0");
        else
            CopyToSystemSurfaces(surface->resolvedColorBuffer != nullptr ? surface->resolvedColorBuffer
                                                                         : surface->engineColorBuffer,
                                 surface->systemColorBuffer, surface->systemDepthBuffer);
    }
    if (d::g_Caps.discardSupported)
    {
        ScopedGLESContext scope(surface->context);
        if (surface->msaaFB != 0)
        {
            BindGLESFramebuffer(1, surface->msaaFB);
            d::Discard(surface, 1, 3, all);
        }
        if (surface->targetFB != 0)
        {
            BindGLESFramebuffer(0, surface->targetFB);
            d::Discard(surface, 0, 3, all);
        }
        BindGLESFramebuffer(0, surface->systemFB);
        d::Discard(surface, 0, 2, depthAndStencil);
    }
}

void PresentGLES(QuarnDisplaySurfaceGLES* surface)
{
    if (surface->context == nullptr || surface->systemColorRB == 0)
        return;
    ScopedGLESContext scope(surface->context);
    ProcessGL().glBindRenderbuffer(GL_RENDERBUFFER, surface->systemColorRB);
    surface->context->PresentRenderbuffer(GL_RENDERBUFFER);
}

// ---- the display manager's surface kind ----------------------------------------------------

namespace gleshelper_detail
{
QuarnDisplaySurfaceGLES& AsGLES(QuarnDisplaySurfaceBase& surface)
{
    return static_cast<QuarnDisplaySurfaceGLES&>(surface);
}

class GLESSurfaceKind : public DisplaySurfaceKind
{
public:
    QuarnDisplaySurfaceBase* CreateSurfaceRecord(DisplayConnection& connection) override
    {
        QuarnDisplaySurfaceGLES* surface = new QuarnDisplaySurfaceGLES();
        surface->layer = connection.View() != nullptr ? connection.View()->Layer() : nullptr;
        surface->context = CreateSharedContext(GetGLESContext()).release();
        return surface;
    }
    void DestroySurfaceRecord(QuarnDisplaySurfaceBase* base) override
    {
        QuarnDisplaySurfaceGLES* surface = static_cast<QuarnDisplaySurfaceGLES*>(base);
        if (surface->context != nullptr && pal::GLContext::Current() == surface->context)
            pal::GLContext::SetCurrent(nullptr);
        delete surface->context;
        delete surface;
    }
    bool IsMultisampleSupported() override { return g_Caps.multisampleSupported; }
    bool HasSystemBuffers(const QuarnDisplaySurfaceBase& surface) override
    {
        return static_cast<const QuarnDisplaySurfaceGLES&>(surface).systemFB != 0;
    }
    void CreateSystemBuffers(QuarnDisplaySurfaceBase& s) override { CreateSystemRenderingSurfaceGLES(&AsGLES(s)); }
    void DestroySystemBuffers(QuarnDisplaySurfaceBase& s) override { DestroySystemRenderingSurfaceGLES(&AsGLES(s)); }
    void CreateTargetBuffers(QuarnDisplaySurfaceBase& s) override { CreateRenderingSurfaceGLES(&AsGLES(s)); }
    void DestroyTargetBuffers(QuarnDisplaySurfaceBase& s) override { DestroyRenderingSurfaceGLES(&AsGLES(s)); }
    void CreateDepthBuffers(QuarnDisplaySurfaceBase& s) override { CreateSharedDepthbufferGLES(&AsGLES(s)); }
    void DestroyDepthBuffers(QuarnDisplaySurfaceBase& s) override { DestroySharedDepthbufferGLES(&AsGLES(s)); }
    void CreateEngineSurfaces(QuarnDisplaySurfaceBase& s) override { CreateQuarnRenderBuffersGLES(&AsGLES(s)); }
    void DestroyEngineSurfaces(QuarnDisplaySurfaceBase& s) override { DestroyQuarnRenderBuffersGLES(&AsGLES(s)); }
    void StartFrame(QuarnDisplaySurfaceBase& s) override { StartFrameRenderingGLES(&AsGLES(s)); }
    void EndFrame(QuarnDisplaySurfaceBase& s) override { EndFrameRenderingGLES(&AsGLES(s)); }
    void PreparePresent(QuarnDisplaySurfaceBase& s) override { PreparePresentGLES(&AsGLES(s)); }
    void Present(QuarnDisplaySurfaceBase& s) override { PresentGLES(&AsGLES(s)); }
    // ResetCamerasTargeting finishes the GL work itself.
    void FinishBeforeDisconnect(QuarnDisplaySurfaceBase&) override {}
    void RestoreMainContext(QuarnDisplaySurfaceBase* main) override
    {
        if (main != nullptr && main->api != apiMetal)
            SetCurrentContext(static_cast<QuarnDisplaySurfaceGLES*>(main)->context);
    }
};
GLESSurfaceKind g_Kind;
} // namespace gleshelper_detail

void InstallGLESDisplaySurfaces()
{
    SetDisplaySurfaceKind(apiOpenGLES2, &gleshelper_detail::g_Kind);
    SetDisplaySurfaceKind(apiOpenGLES3, &gleshelper_detail::g_Kind);
}
