#pragma once
// The OpenGL ES display surface: per display the presentable renderbuffer of the view's GLES
// layer, an optional target texture (rendering at another size than the screen's), an optional
// multisample framebuffer and the depth-stencil renderbuffer; the engine render surfaces over
// them; and each frame the resolve, the copy into the presentable buffer, the discards and the
// present. Every framebuffer binding goes through BindGLESFramebuffer. Main thread.
#include <cstdint>
#include <memory>

struct QuarnDisplaySurfaceBase;
struct QuarnDisplaySurfaceGLES;

namespace pal
{
class GLContext;
}

// Capability flags, set by InitRenderingGLES from the selected API (and on GLES2 from the
// device's extensions).
struct GLESDisplayCapabilities
{
    bool discardSupported = false;
    bool multisampleSupported = false;
    bool packedDepthStencilSupported = false;
};
const GLESDisplayCapabilities& GetGLESDisplayCapabilities();
void SetGLESDisplayCapabilitiesForTests(const GLESDisplayCapabilities& caps);
void InitRenderingGLES();

// Makes a context current for a scope and tells the engine's GLES device; restores the one
// that was current when the scope ends. A Metal surface (or no context) changes nothing.
class ScopedGLESContext
{
public:
    explicit ScopedGLESContext(pal::GLContext* context);
    explicit ScopedGLESContext(const QuarnDisplaySurfaceBase* surface);
    ~ScopedGLESContext();
    ScopedGLESContext(const ScopedGLESContext&) = delete;
    ScopedGLESContext& operator=(const ScopedGLESContext&) = delete;

private:
    void Enter(pal::GLContext* context);
    pal::GLContext* m_Previous = nullptr;
    bool m_Changed = false;
};

// The surface whose context the calling thread may make current for its own work: the given
// one on the thread that owns the device's context, null on any other (its frames go through
// the device client and need no context of their own).
const QuarnDisplaySurfaceBase* SurfaceForThisThread(const QuarnDisplaySurfaceBase* surface);

// Runs `work` on the thread that owns the device's GL context and returns once it has run: at
// once when the caller owns it or no render thread runs; else on the threaded client's render
// thread (through its command stream) while the caller waits. The one way for the main thread
// to do GL work while a render thread holds the context: `work` reaches the real device and GL
// directly, never the client.
void RunOnGLContextOwner(void (*work)(void*), void* data);

// A new context with the API and share group of the given one (API 0 and a new group for null:
// which makes none).
std::unique_ptr<pal::GLContext> CreateSharedContext(pal::GLContext* context);
// Makes the context current (null: none) and tells the GLES device.
void SetCurrentContext(pal::GLContext* context);

void CreateSystemRenderingSurfaceGLES(QuarnDisplaySurfaceGLES* surface);
void DestroySystemRenderingSurfaceGLES(QuarnDisplaySurfaceGLES* surface);
void CreateRenderingSurfaceGLES(QuarnDisplaySurfaceGLES* surface);
void DestroyRenderingSurfaceGLES(QuarnDisplaySurfaceGLES* surface);
void CreateSharedDepthbufferGLES(QuarnDisplaySurfaceGLES* surface);
void DestroySharedDepthbufferGLES(QuarnDisplaySurfaceGLES* surface);
void CreateQuarnRenderBuffersGLES(QuarnDisplaySurfaceGLES* surface);
void DestroyQuarnRenderBuffersGLES(QuarnDisplaySurfaceGLES* surface);
void StartFrameRenderingGLES(QuarnDisplaySurfaceGLES* surface);
void EndFrameRenderingGLES(QuarnDisplaySurfaceGLES* surface);
void PreparePresentGLES(QuarnDisplaySurfaceGLES* surface);
void PresentGLES(QuarnDisplaySurfaceGLES* surface);

// How many discards went through each GL entry point (counted for tests and diagnostics).
struct GLESDiscardCounts
{
    uint64_t invalidateFramebuffer = 0;
    uint64_t discardFramebufferEXT = 0;
};
GLESDiscardCounts GetGLESDiscardCounts();
void ResetGLESDiscardCounts();

// Installs the OpenGL ES surface kind of the display manager for API codes 2 and 3.
void InstallGLESDisplaySurfaces();
