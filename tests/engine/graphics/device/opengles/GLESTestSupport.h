#pragma once
// Shared by the OpenGL ES back-end tests: one surfaceless EGL display per test process (never
// terminated: Mesa's driver leaks at eglTerminate), contexts made directly with EGL, a fixture
// that makes one current and reports it through the platform function table, counting
// wrappers for entry-point slots, and a recorded driver that answers strings, integers and
// extensions from a table.
// EGL without Xlib's macros (None, Bool, Status) in the unity batches of the test program.
#ifndef EGL_NO_X11
#define EGL_NO_X11
#endif
#ifndef MESA_EGL_NO_X11_HEADERS
#define MESA_EGL_NO_X11_HEADERS
#endif
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/graphics/device/opengles/GLApiGLES.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace gles_tests
{
struct EGLState
{
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig esConfig = nullptr;
    EGLConfig glConfig = nullptr;
    bool available = false;
};

inline EGLState& Egl()
{
    static EGLState state;
    static std::once_flag once;
    std::call_once(once, [] {
        // No llvmpipe worker threads: ThreadSanitizer sees only the test's own thread.
        setenv("LP_NUM_THREADS", "0", 0);
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            state.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (state.display == EGL_NO_DISPLAY || !eglInitialize(state.display, &major, &minor))
            return;
        const EGLint esAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                       EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                       EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(state.display, esAttributes, &state.esConfig, 1, &count) || count == 0)
            return;
        const EGLint glAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                       EGL_NONE};
        if (!eglChooseConfig(state.display, glAttributes, &state.glConfig, 1, &count) || count == 0)
            state.glConfig = nullptr;
        state.available = true;
    });
    return state;
}

// An OpenGL ES 3.x context (the newest the driver makes), or a desktop core context.
inline EGLContext CreateContext(bool desktop)
{
    EGLState& s = Egl();
    if (!s.available || (desktop && !s.glConfig))
        return EGL_NO_CONTEXT;
    EGLContext context;
    if (desktop)
    {
        eglBindAPI(EGL_OPENGL_API);
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        context = eglCreateContext(s.display, s.glConfig, EGL_NO_CONTEXT, attributes);
        eglBindAPI(EGL_OPENGL_ES_API);
    }
    else
    {
        eglBindAPI(EGL_OPENGL_ES_API);
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2, EGL_NONE};
        context = eglCreateContext(s.display, s.esConfig, EGL_NO_CONTEXT, attributes);
    }
    return context;
}

inline void* CurrentEGLContext()
{
    EGLContext context = eglGetCurrentContext();
    return context == EGL_NO_CONTEXT ? nullptr : context;
}

// A current GL context for each test; skips only where no EGL display opens.
class GLESTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        if (!Egl().available)
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        context = CreateContext(Desktop());
        ASSERT_NE(context, EGL_NO_CONTEXT) << "cannot create a GL context (0x" << std::hex << eglGetError() << ")";
        ASSERT_TRUE(eglMakeCurrent(Egl().display, EGL_NO_SURFACE, EGL_NO_SURFACE, context));
        GfxPlatformFunctions platform;
        platform.getCurrentEAGLContext = &CurrentEGLContext;
        SetGfxPlatformFunctions(platform);
    }
    void TearDown() override
    {
        if (context != EGL_NO_CONTEXT)
        {
            eglMakeCurrent(Egl().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(Egl().display, context);
        }
        GfxTest::TearDown();
    }
    virtual bool Desktop() const { return false; }
    EGLContext context = EGL_NO_CONTEXT;
};

// Counting wrappers: Install replaces a slot with a wrapper that counts and forwards.
#define GLES_TEST_COUNTER(name, ret, params, args)                                                                     \
    struct Count_##name                                                                                                \
    {                                                                                                                  \
        static inline decltype(GLEntryPointsGLES::name) real = nullptr;                                               \
        static inline int calls = 0;                                                                                   \
        static ret GL_APIENTRY Wrapper params                                                                          \
        {                                                                                                              \
            ++calls;                                                                                                   \
            return real args;                                                                                          \
        }                                                                                                              \
        static void Install(GLApiGLES& api)                                                                            \
        {                                                                                                              \
            real = api.gl.name;                                                                                        \
            calls = 0;                                                                                                 \
            api.gl.name = &Wrapper;                                                                                    \
        }                                                                                                              \
    };

// Recorded driver answers.
struct RecordedDriver
{
    std::string vendor, renderer, version;
    std::vector<std::string> extensions;
    std::map<GLenum, GLint> integers;
    std::vector<GLenum> asked; // the integer queries, in order
    bool nullStrings = false;
    std::string joined;

    static RecordedDriver*& Current()
    {
        static RecordedDriver* current = nullptr;
        return current;
    }
    static const GLubyte* GL_APIENTRY GetString(GLenum name)
    {
        RecordedDriver& d = *Current();
        if (d.nullStrings)
            return nullptr;
        switch (name)
        {
        case GL_VENDOR: return reinterpret_cast<const GLubyte*>(d.vendor.c_str());
        case GL_RENDERER: return reinterpret_cast<const GLubyte*>(d.renderer.c_str());
        case GL_VERSION: return reinterpret_cast<const GLubyte*>(d.version.c_str());
        case GL_EXTENSIONS:
            d.joined.clear();
            for (size_t i = 0; i < d.extensions.size(); ++i)
                d.joined += (i ? " " : "") + d.extensions[i];
            return reinterpret_cast<const GLubyte*>(d.joined.c_str());
        default: return nullptr;
        }
    }
    static const GLubyte* GL_APIENTRY GetStringi(GLenum, GLuint index)
    {
        RecordedDriver& d = *Current();
        return index < d.extensions.size() ? reinterpret_cast<const GLubyte*>(d.extensions[index].c_str()) : nullptr;
    }
    static void GL_APIENTRY GetIntegerv(GLenum pname, GLint* value)
    {
        RecordedDriver& d = *Current();
        d.asked.push_back(pname);
        if (pname == GL_NUM_EXTENSIONS)
        {
            *value = GLint(d.extensions.size());
            return;
        }
        auto it = d.integers.find(pname);
        *value = it == d.integers.end() ? 0 : it->second;
    }
    // A layer whose only entry points are these answers.
    void Install(GLApiGLES& api)
    {
        Current() = this;
        api.gl.glGetString = &GetString;
        api.gl.glGetStringi = &GetStringi;
        api.gl.glGetIntegerv = &GetIntegerv;
    }
};
} // namespace gles_tests
