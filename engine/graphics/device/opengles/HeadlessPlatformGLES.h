#pragma once
// A headless platform for the OpenGL ES device: a surfaceless EGL display (opened once per
// process, never terminated: Mesa leaks at eglTerminate), one OpenGL ES context (API 3, or API 2
// when installed for it) as the master context, and a back buffer of RGBA8 colour and depth-stencil renderbuffers wrapped
// with WrapPlatformSurface and registered as the main surfaces - the same steps the display
// surface takes for the window. Tests and tools install it; the client never does.
#include <cstdint>

class GfxDeviceGLES;
struct RenderSurfaceGLES;

namespace headlessgles
{
// False when the machine has no EGL display or no OpenGL ES 3 context.
bool IsAvailable();
// Fills the device's platform table (context creation and switching, the API of `api`, 2 or 3,
// and present count).
void Install(int32_t api = 3);
// The presents counted since Install.
int32_t GetPresentCount();
// A second context sharing objects with the master context (0 when none can be made).
void* CreateSharedContext();
void MakeCurrent(void* context);
void DestroyContext(void* context);
void* GetMasterContext();

struct BackBuffer
{
    RenderSurfaceGLES* color = nullptr;
    RenderSurfaceGLES* depth = nullptr;
};
// Renderbuffers of the given size registered as the device's main surfaces.
BackBuffer CreateBackBuffer(GfxDeviceGLES& device, int32_t width, int32_t height);
void DestroyBackBuffer(GfxDeviceGLES& device, BackBuffer& backBuffer);
} // namespace headlessgles
