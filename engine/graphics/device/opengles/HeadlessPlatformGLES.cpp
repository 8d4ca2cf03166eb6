#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <mutex>

#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"

namespace headlessgles_detail
{
struct State
{
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    bool available = false;
    EGLContext master = EGL_NO_CONTEXT;
    int32_t presents = 0;
    // The API the platform answers and its contexts ask for (2 or 3).
    int32_t api = 3;
};

State& Get()
{
    static State state;
    static std::once_flag once;
    std::call_once(once, [] {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            state.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (state.display == EGL_NO_DISPLAY || !eglInitialize(state.display, &major, &minor))
            return;
        const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(state.display, attributes, &state.config, 1, &count) || count == 0)
            return;
        state.available = true;
    });
    return state;
}

EGLContext MakeContext(EGLContext share)
{
    State& s = Get();
    if (!s.available)
        return EGL_NO_CONTEXT;
    eglBindAPI(EGL_OPENGL_ES_API);
    // Mesa answers a request for API 2 with its newest API unless MESA_GLES_VERSION_OVERRIDE
    // keeps it to 2.0.
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, s.api == 2 ? 2 : 3, EGL_CONTEXT_MINOR_VERSION,
                                 s.api == 2 ? 0 : 2, EGL_NONE};
    EGLContext context = eglCreateContext(s.display, s.config, share, attributes);
    if (context == EGL_NO_CONTEXT && s.api != 2)
    {
        const EGLint es30[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        context = eglCreateContext(s.display, s.config, share, es30);
    }
    return context;
}

bool CreateMaster(int32_t)
{
    State& s = Get();
    if (s.master == EGL_NO_CONTEXT)
        s.master = MakeContext(EGL_NO_CONTEXT);
    return s.master != EGL_NO_CONTEXT && eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.master);
}

bool MakeMasterCurrent()
{
    State& s = Get();
    return s.master != EGL_NO_CONTEXT && eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.master);
}

void ClearCurrent()
{
    State& s = Get();
    if (s.available)
        eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void ReleaseMaster()
{
    State& s = Get();
    if (s.master == EGL_NO_CONTEXT)
        return;
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(s.display, s.master);
    s.master = EGL_NO_CONTEXT;
}

void* CurrentContext()
{
    EGLContext context = eglGetCurrentContext();
    return context == EGL_NO_CONTEXT ? nullptr : context;
}

void Present()
{
    ++Get().presents;
}

int32_t SelectedAPI()
{
    return Get().api;
}
} // namespace headlessgles_detail

namespace headlessgles
{
bool IsAvailable()
{
    return headlessgles_detail::Get().available;
}

void Install(int32_t api)
{
    headlessgles_detail::Get().presents = 0;
    headlessgles_detail::Get().api = api == 2 ? 2 : 3;
    GfxPlatformFunctions platform;
    platform.getSelectedRenderingAPI = &headlessgles_detail::SelectedAPI;
    platform.createMasterGraphicsContext = &headlessgles_detail::CreateMaster;
    platform.makeMasterGraphicsContextCurrent = &headlessgles_detail::MakeMasterCurrent;
    platform.clearCurrentGraphicsContext = &headlessgles_detail::ClearCurrent;
    platform.releaseMasterGraphicsContext = &headlessgles_detail::ReleaseMaster;
    platform.getCurrentEAGLContext = &headlessgles_detail::CurrentContext;
    platform.presentFrameToPlatform = &headlessgles_detail::Present;
    SetGfxPlatformFunctions(platform);
}

int32_t GetPresentCount()
{
    return headlessgles_detail::Get().presents;
}

void* CreateSharedContext()
{
    EGLContext context = headlessgles_detail::MakeContext(headlessgles_detail::Get().master);
    return context == EGL_NO_CONTEXT ? nullptr : context;
}

void MakeCurrent(void* context)
{
    headlessgles_detail::State& s = headlessgles_detail::Get();
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context ? EGLContext(context) : EGL_NO_CONTEXT);
}

void DestroyContext(void* context)
{
    if (context)
        eglDestroyContext(headlessgles_detail::Get().display, EGLContext(context));
}

void* GetMasterContext()
{
    return headlessgles_detail::Get().master;
}

BackBuffer CreateBackBuffer(GfxDeviceGLES& device, int32_t width, int32_t height)
{
    GLApiGLES& api = device.GetApi();
    BackBuffer b;
    surfacegles::PlatformSurfaceDesc desc = {width, height, 1, 1, true};
    const uint32_t color = api.CreateRenderbuffer(1, 8, width, height);
    const uint32_t depth = api.CreateRenderbuffer(1, 85, width, height);
    b.color = surfacegles::WrapPlatformSurface(device, api, nullptr, 1, 2, 0, color, GL_RGBA8, 0, desc);
    b.depth = surfacegles::WrapPlatformSurface(device, api, nullptr, 0, 2, 0, depth, GL_DEPTH24_STENCIL8, 0, desc);
    device.SetMainSurfaces(b.color, b.depth, {0, 0});
    return b;
}

void DestroyBackBuffer(GfxDeviceGLES& device, BackBuffer& b)
{
    device.SetMainSurfaces(nullptr, nullptr, {0, 0});
    for (RenderSurfaceGLES* s : {b.color, b.depth})
        if (s)
        {
            device.DestroySurfaceInAllContexts(s);
            device.DeallocRenderSurface(s);
        }
    b = BackBuffer();
}
} // namespace headlessgles
