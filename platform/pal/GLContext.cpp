#include "platform/pal/GLContext.h"

#include "platform/pal/PalLog.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace pal
{
namespace glcontext_detail
{
struct DisplayState
{
    std::once_flag once;
    bool x11 = false;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    const char* platform = "none";
    bool available = false;
};

DisplayState& State()
{
    static DisplayState s_State;
    return s_State;
}

std::mutex g_NativeMutex;

EGLConfig ChooseConfig(EGLDisplay display, bool window)
{
    const EGLint renderables[] = {EGL_OPENGL_ES3_BIT, EGL_OPENGL_ES2_BIT};
    for (EGLint renderable : renderables)
    {
        // Window surfaces match an ordinary depth-24 window: no alpha asked, smallest buffer
        // first. Drawing goes to framebuffer objects either way.
        const EGLint attributes[] = {EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     window ? 0 : 8,
                                     EGL_RENDERABLE_TYPE,
                                     renderable,
                                     EGL_SURFACE_TYPE,
                                     window ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT,
                                     EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (eglChooseConfig(display, attributes, &config, 1, &count) && count > 0)
            return config;
    }
    return nullptr;
}

void InitialiseDisplay()
{
    DisplayState& s = State();
#if defined(__SANITIZE_THREAD__)
    // llvmpipe's worker threads are not instrumented; render on the calling thread.
    setenv("LP_NUM_THREADS", "0", 0);
#endif
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    bool x11 = false;
    {
        std::lock_guard<std::mutex> lock(g_NativeMutex);
        x11 = s.x11;
    }
    if (getPlatformDisplay && x11)
    {
        s.display = getPlatformDisplay(EGL_PLATFORM_X11_KHR, EGL_DEFAULT_DISPLAY, nullptr);
        s.platform = "x11";
        EGLint major = 0, minor = 0;
        if (s.display != EGL_NO_DISPLAY && !eglInitialize(s.display, &major, &minor))
            s.display = EGL_NO_DISPLAY;
    }
    if (getPlatformDisplay && s.display == EGL_NO_DISPLAY)
    {
        s.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        s.platform = "surfaceless";
    }
    if (s.display == EGL_NO_DISPLAY)
    {
        Log(LogLevel::kError, "EGL: no display could be opened");
        return;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(s.display, &major, &minor))
    {
        Log(LogLevel::kError, "EGL: eglInitialize failed (0x%x)", eglGetError());
        s.display = EGL_NO_DISPLAY;
        return;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    bool window = std::strcmp(s.platform, "x11") == 0;
    s.config = ChooseConfig(s.display, window);
    if (!s.config)
    {
        Log(LogLevel::kError, "EGL: no RGBA8 OpenGL ES config");
        return;
    }
    s.available = true;
}

thread_local GLContext* t_Current = nullptr;

// Which layer gives each renderbuffer its storage.
struct LayerBinding
{
    GLShareGroup* group;
    unsigned renderbuffer;
    GLESLayer* layer;
};
std::mutex g_LayersMutex;
std::vector<LayerBinding> g_Layers;

void ForgetLayer(GLESLayer* layer)
{
    std::lock_guard<std::mutex> lock(g_LayersMutex);
    g_Layers.erase(std::remove_if(g_Layers.begin(), g_Layers.end(),
                                  [layer](const LayerBinding& b) { return b.layer == layer; }),
                   g_Layers.end());
}

void ForgetRenderbuffer(GLShareGroup* group, unsigned renderbuffer)
{
    std::lock_guard<std::mutex> lock(g_LayersMutex);
    g_Layers.erase(std::remove_if(g_Layers.begin(), g_Layers.end(),
                                  [&](const LayerBinding& b) {
                                      return b.group == group && b.renderbuffer == renderbuffer;
                                  }),
                   g_Layers.end());
}

GLESLayer* FindLayer(GLShareGroup* group, unsigned renderbuffer)
{
    std::lock_guard<std::mutex> lock(g_LayersMutex);
    for (const LayerBinding& b : g_Layers)
        if (b.group == group && b.renderbuffer == renderbuffer)
            return b.layer;
    return nullptr;
}

EGLContext MakeNativeContext(int api, EGLContext share)
{
    DisplayState& s = State();
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, api, EGL_NONE};
    return eglCreateContext(s.display, s.config, share ? share : EGL_NO_CONTEXT, attributes);
}
} // namespace glcontext_detail

bool IsGLAvailable()
{
    glcontext_detail::DisplayState& s = glcontext_detail::State();
    std::call_once(s.once, glcontext_detail::InitialiseDisplay);
    return s.available;
}

void SetGLUsesX11(bool x11)
{
    std::lock_guard<std::mutex> lock(glcontext_detail::g_NativeMutex);
    glcontext_detail::State().x11 = x11;
}

void* GetEGLDisplay()
{
    return IsGLAvailable() ? glcontext_detail::State().display : nullptr;
}

void* GetEGLConfig()
{
    return IsGLAvailable() ? glcontext_detail::State().config : nullptr;
}

const char* GLPlatformName()
{
    IsGLAvailable();
    return glcontext_detail::State().platform;
}

GLShareGroup::~GLShareGroup()
{
    if (m_Root)
        eglDestroyContext(glcontext_detail::State().display, m_Root);
}

std::unique_ptr<GLContext> GLContext::Create(int api, std::shared_ptr<GLShareGroup> group, LogLevel failure)
{
    if (api != 2 && api != 3)
        return nullptr;
    if (!IsGLAvailable())
        return nullptr;
    if (!group)
    {
        group.reset(new GLShareGroup());
        group->m_Root = glcontext_detail::MakeNativeContext(api, nullptr);
        if (!group->m_Root)
        {
            Log(failure, "EGL: cannot create an OpenGL ES %d context (0x%x)", api, eglGetError());
            return nullptr;
        }
    }
    EGLContext native = glcontext_detail::MakeNativeContext(api, group->m_Root);
    if (!native)
    {
        Log(failure, "EGL: cannot create an OpenGL ES %d context (0x%x)", api, eglGetError());
        return nullptr;
    }
    std::unique_ptr<GLContext> context(new GLContext());
    context->m_Context = native;
    context->m_API = api;
    static std::atomic<uint64_t> s_NextSerial{1};
    context->m_Serial = s_NextSerial.fetch_add(1);
    context->m_Group = std::move(group);
    return context;
}

GLContext::~GLContext()
{
    EGLDisplay display = glcontext_detail::State().display;
    if (glcontext_detail::t_Current == this)
        SetCurrent(nullptr);
    if (m_Context)
        eglDestroyContext(display, m_Context);
}

bool GLContext::SetCurrent(GLContext* context)
{
    if (!IsGLAvailable())
        return context == nullptr;
    EGLDisplay display = glcontext_detail::State().display;
    EGLContext native = context ? static_cast<EGLContext>(context->m_Context) : EGL_NO_CONTEXT;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, native))
    {
        Log(LogLevel::kError, "EGL: eglMakeCurrent failed (0x%x)", eglGetError());
        return false;
    }
    glcontext_detail::t_Current = context;
    return true;
}

GLContext* GLContext::Current()
{
    return glcontext_detail::t_Current;
}

bool GLContext::RenderbufferStorageFromLayer(unsigned target, GLESLayer* layer)
{
    if (target != GL_RENDERBUFFER || Current() != this)
        return false;
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    if (bound == 0)
        return false;
    GLShareGroup* group = m_Group.get();
    glcontext_detail::ForgetRenderbuffer(group, static_cast<unsigned>(bound));
    if (!layer)
        return true;
    int width = 0, height = 0;
    layer->PixelSize(&width, &height);
    width = std::max(width, 1);
    height = std::max(height, 1);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (width > maxSize || height > maxSize)
    {
        Log(LogLevel::kError, "GLES layer of %dx%d pixels exceeds the renderbuffer limit %d", width, height, maxSize);
        return false;
    }
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    if (layer->m_Renderbuffer)
        glcontext_detail::ForgetLayer(layer);
    layer->m_Renderbuffer = static_cast<unsigned>(bound);
    layer->m_Group = group;
    layer->m_Width = width;
    layer->m_Height = height;
    std::lock_guard<std::mutex> lock(glcontext_detail::g_LayersMutex);
    glcontext_detail::g_Layers.push_back({group, static_cast<unsigned>(bound), layer});
    return true;
}

bool GLContext::PresentRenderbuffer(unsigned target)
{
    if (target != GL_RENDERBUFFER || Current() != this)
        return false;
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    GLESLayer* layer = bound ? glcontext_detail::FindLayer(m_Group.get(), static_cast<unsigned>(bound)) : nullptr;
    if (!layer)
        return false;
    Window* window = layer->Owner() ? layer->Owner()->GetWindow() : nullptr;
    if (!window)
        return false;
    layer->m_Presents.fetch_add(1, std::memory_order_relaxed);
    return window->PresentLayer(*layer, *this);
}

GLESLayer::GLESLayer(View* owner) : m_Owner(owner)
{
}

GLESLayer::~GLESLayer()
{
    glcontext_detail::ForgetLayer(this);
}

void GLESLayer::SetDrawableProperties(bool retainedBacking, unsigned colorFormat)
{
    m_RetainedBacking = retainedBacking;
    m_ColorFormat = colorFormat;
}

void GLESLayer::PixelSize(int* width, int* height) const
{
    double scale = m_Owner ? m_Owner->ContentScaleFactor() : 1.0;
    Size size = m_Owner ? m_Owner->Bounds().size : Size();
    double w = std::round(size.width * scale);
    double h = std::round(size.height * scale);
    // A minimised (0x0) or absurd view gives an empty layer, never a division or overflow.
    *width = w > 0.0 && w < 65536.0 ? static_cast<int>(w) : 0;
    *height = h > 0.0 && h < 65536.0 ? static_cast<int>(h) : 0;
}
} // namespace pal
