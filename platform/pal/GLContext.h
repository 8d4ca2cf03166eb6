#pragma once
// OpenGL ES over EGL (Mesa; llvmpipe when there is no GPU). One EGL display per process,
// chosen at the first use and never terminated: the X11 display the window system names, or
// else the surfaceless platform. Contexts (API 2 or 3) belong to a share group and are made
// current without a surface: drawing goes to framebuffer objects. A rendering view's GLES
// layer gives a renderbuffer its storage (RGBA8 at the layer's pixel size); presenting that
// renderbuffer hands the picture to the layer's window (Window.h), which composes it.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/pal/PalLog.h"

namespace pal
{
class View;
class GLESLayer;

// Objects shared by the contexts made with it. Holds a context of its own, never current, so
// the group outlives any one of its contexts.
class GLShareGroup
{
public:
    ~GLShareGroup();
    GLShareGroup(const GLShareGroup&) = delete;
    GLShareGroup& operator=(const GLShareGroup&) = delete;
    void* NativeRoot() const { return m_Root; }

private:
    friend class GLContext;
    GLShareGroup() = default;
    void* m_Root = nullptr; // EGLContext
};

class GLContext
{
public:
    // api 2 or 3 (anything else fails); group null: a new share group. Null, with one log line
    // at `failure` (a caller that tries one API and then another passes kInfo), when EGL cannot
    // make the context.
    static std::unique_ptr<GLContext> Create(int api, std::shared_ptr<GLShareGroup> group = nullptr,
                                             LogLevel failure = LogLevel::kError);
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    int API() const { return m_API; }
    const std::shared_ptr<GLShareGroup>& ShareGroup() const { return m_Group; }
    void* NativeContext() const { return m_Context; }
    // Unique for the life of the process (addresses are reused, serials are not).
    uint64_t Serial() const { return m_Serial; }

    // Makes the context current on the calling thread without a surface; null makes none
    // current. False when EGL refuses.
    static bool SetCurrent(GLContext* context);
    // The calling thread's current context, or null.
    static GLContext* Current();

    // Gives the renderbuffer bound to target (GL_RENDERBUFFER) the layer as storage: RGBA8 at
    // the layer's pixel size (at least 1x1). A null layer detaches the bound renderbuffer from
    // its layer. Must be the current context. False when nothing is bound or sizes fail.
    bool RenderbufferStorageFromLayer(unsigned target, GLESLayer* layer);
    // Presents the layer whose storage is the renderbuffer bound to target: the layer's window
    // composes and shows it. Must be the current context. False when the bound renderbuffer has
    // no layer or the layer is in no window.
    bool PresentRenderbuffer(unsigned target);

private:
    GLContext() = default;
    void* m_Context = nullptr; // EGLContext
    int m_API = 0;
    uint64_t m_Serial = 0;
    std::shared_ptr<GLShareGroup> m_Group;
};

// Whether GL can be used at all; the first call chooses and initialises the EGL display.
bool IsGLAvailable();
// Before the first GL use the window system says whether windows are X11 ones; EGL then opens
// its own connection to the same X server (so the display outlives the window system's), else
// the display is surfaceless. Ignored once the display is chosen.
void SetGLUsesX11(bool x11);
// The EGL display and the config every context and window surface uses (null before).
void* GetEGLDisplay();
void* GetEGLConfig();
// "surfaceless" or "x11".
const char* GLPlatformName();

// The layer of a rendering view: the storage its renderbuffer draws into, sized from the view.
class GLESLayer
{
public:
    explicit GLESLayer(View* owner);
    ~GLESLayer();
    GLESLayer(const GLESLayer&) = delete;
    GLESLayer& operator=(const GLESLayer&) = delete;

    View* Owner() const { return m_Owner; }
    bool Opaque() const { return m_Opaque; }
    void SetOpaque(bool opaque) { m_Opaque = opaque; }
    bool RetainedBacking() const { return m_RetainedBacking; }
    unsigned ColorFormat() const { return m_ColorFormat; }
    void SetDrawableProperties(bool retainedBacking, unsigned colorFormat);
    // The owner's bounds times its content scale, rounded; 0 for an empty view.
    void PixelSize(int* width, int* height) const;

    // The renderbuffer (a name of StorageGroup) whose storage this layer is; 0 when none.
    unsigned StorageRenderbuffer() const { return m_Renderbuffer; }
    GLShareGroup* StorageGroup() const { return m_Group; }
    int StorageWidth() const { return m_Width; }
    int StorageHeight() const { return m_Height; }
    // Counted on the presenting thread (a threaded device's render thread), read on any.
    uint64_t PresentCount() const { return m_Presents.load(std::memory_order_relaxed); }

private:
    friend class GLContext;
    View* m_Owner;
    bool m_Opaque = false;
    bool m_RetainedBacking = false;
    unsigned m_ColorFormat = 0x8058; // RGBA8
    unsigned m_Renderbuffer = 0;
    GLShareGroup* m_Group = nullptr;
    int m_Width = 0;
    int m_Height = 0;
    std::atomic<uint64_t> m_Presents{0};
};
} // namespace pal
