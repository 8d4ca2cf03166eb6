// One frame's present preparation and present of the OpenGL ES display surface against the same
// work issued directly with GL, headless (surfaceless EGL, llvmpipe), on a 1334x750 screen whose
// target renders at half size with 4 samples.
//
// - BM_DisplaySurfacePresent: PreparePresentGLES (resolve, copy into the layer's renderbuffer
//   with the engine's blit program, discards) then PresentGLES, then glFinish.
// - BM_DirectGLPresent: the baseline; its own 4-sample framebuffer resolved with
//   glBlitFramebuffer into its own half-size texture, the texture drawn over the same layer
//   renderbuffer with a minimal program, the same invalidations, the same present, glFinish.
// - BM_SurfaceOverDirect: both interleaved in one loop; the counter "ratio" is surface time over
//   direct time (the target is at most 1.1).
#include "bench/BenchPrograms.h"

#include "BenchPair.h"
#include "BenchSkip.h"

#include "Classes/Quarn/DisplayManager.h"
#include "Classes/Quarn/DisplayRenderSurfaces.h"
#include "Classes/Quarn/GLESContextHooks.h"
#include "Classes/Quarn/GlesHelper.h"
#include "Classes/Quarn/RenderingAPI.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "platform/pal/GLContext.h"
#include "platform/pal/Window.h"

#include <GLES3/gl3.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace bench_displaysurface
{
const int kWidth = 1334;
const int kHeight = 750;

GLuint Compile(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

struct Scene
{
    pal::Screen screen{kWidth, kHeight, 1.0, 60.0};
    std::unique_ptr<pal::Window> window;
    std::unique_ptr<pal::View> view;
    GfxDeviceGLES* device = nullptr;
    QuarnDisplaySurfaceGLES* surface = nullptr;
    // The direct path's own objects.
    GLuint msaaRB = 0, msaaDepthRB = 0, msaaFB = 0, targetTex = 0, targetFB = 0, program = 0, vbo = 0;
    bool ok = false;

    Scene()
    {
        setenv("LP_NUM_THREADS", "0", 0);
        if (!pal::IsGLAvailable())
            return;
        CreateTextureIdMap();
        SetQuarnSelectedRenderingAPI(apiOpenGLES3);
        SetGLESContext(pal::GLContext::Create(3));
        if (GetGLESContext() == nullptr)
            return;
        InstallGLESDisplaySurfaces();
        pal::SetMainScreen(&screen);
        window.reset(new pal::Window(screen.Bounds(), &screen));
        view.reset(new pal::View(screen.Bounds()));
        view->MakeGLESLayer();
        window->AddSubview(view.get());
        DisplayManager::Instance().MainDisplay()->CreateWithWindow(window.get(), view.get());
        GfxPlatformFunctions functions;
        FillGLESContextHooks(functions);
        SetGfxPlatformFunctions(functions);
        device = static_cast<GfxDeviceGLES*>(CreateGLESGfxDevice(11));
        if (device == nullptr)
            return;
        SetRealGfxDevice(device);
        InitRenderingGLES();
        DisplayConnection* main = DisplayManager::Instance().MainDisplay();
        main->RecreateSurface(RenderingSurfaceParams{4, kWidth / 2, kHeight / 2, 0, 0, 0});
        surface = main->SurfaceGLES();
        if (surface == nullptr || surface->msaaFB == 0)
            return;
        const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        SetRenderTargetPair(surface->engineColorBuffer, surface->engineDepthBuffer);
        device->Clear(1 | 2, color, 1.0f, 0);
        MakeDirectObjects();
        PreparePresentGLES(surface);
        PresentGLES(surface);
        glFinish();
        ok = true;
    }

    void MakeDirectObjects()
    {
        const int w = kWidth / 2, h = kHeight / 2;
        glGenRenderbuffers(1, &msaaRB);
        glBindRenderbuffer(GL_RENDERBUFFER, msaaRB);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, w, h);
        glGenRenderbuffers(1, &msaaDepthRB);
        glBindRenderbuffer(GL_RENDERBUFFER, msaaDepthRB);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_DEPTH24_STENCIL8, w, h);
        glGenFramebuffers(1, &msaaFB);
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFB);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaRB);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, msaaDepthRB);
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glGenTextures(1, &targetTex);
        glBindTexture(GL_TEXTURE_2D, targetTex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &targetFB);
        glBindFramebuffer(GL_FRAMEBUFFER, targetFB);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targetTex, 0);
        const char* vs = "#version 300 es\nlayout(location=0) in vec2 p; out vec2 uv;"
                         "void main(){ uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }";
        const char* fs = "#version 300 es\nprecision mediump float; in vec2 uv; uniform sampler2D t; out vec4 c;"
                         "void main(){ c = texture(t, uv); }";
        program = glCreateProgram();
        glAttachShader(program, Compile(GL_VERTEX_SHADER, vs));
        glAttachShader(program, Compile(GL_FRAGMENT_SHADER, fs));
        glLinkProgram(program);
        const float triangle[6] = {-1, -1, 3, -1, -1, 3};
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof(triangle), triangle, GL_STATIC_DRAW);
        // The engine's caches must not trust what this path changed.
        device->InvalidateState();
    }

    void SurfaceFrame()
    {
        PreparePresentGLES(surface);
        PresentGLES(surface);
        glFinish();
    }

    void DirectFrame()
    {
        const int w = kWidth / 2, h = kHeight / 2;
        const GLenum depthStencil[2] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
        const GLenum all[3] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFB);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targetFB);
        glInvalidateFramebuffer(GL_READ_FRAMEBUFFER, 2, depthStencil);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, surface->systemFB);
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_CULL_FACE);
        glColorMask(1, 1, 1, 1);
        glUseProgram(program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, targetTex);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glInvalidateFramebuffer(GL_READ_FRAMEBUFFER, 3, all);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targetFB);
        glInvalidateFramebuffer(GL_DRAW_FRAMEBUFFER, 3, all);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, surface->systemFB);
        glInvalidateFramebuffer(GL_DRAW_FRAMEBUFFER, 2, depthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, surface->systemColorRB);
        surface->context->PresentRenderbuffer(GL_RENDERBUFFER);
        glFinish();
        device->InvalidateState();
    }
};

Scene& GetScene()
{
    static Scene* scene = new Scene(); // lives for the process: the EGL display is never torn down
    return *scene;
}

void BM_DisplaySurfacePresent(benchmark::State& state)
{
    Scene& scene = GetScene();
    if (!scene.ok)
    {
        BenchSkip(state, "no OpenGL ES 3 display surface");
        return;
    }
    for (auto _ : state)
        scene.SurfaceFrame();
}
BENCHMARK(BM_DisplaySurfacePresent)->Unit(benchmark::kMicrosecond);

void BM_DirectGLPresent(benchmark::State& state)
{
    Scene& scene = GetScene();
    if (!scene.ok)
    {
        BenchSkip(state, "no OpenGL ES 3 display surface");
        return;
    }
    for (auto _ : state)
        scene.DirectFrame();
}
BENCHMARK(BM_DirectGLPresent)->Unit(benchmark::kMicrosecond);

void BM_SurfaceOverDirect(benchmark::State& state)
{
    Scene& scene = GetScene();
    if (!scene.ok)
    {
        BenchSkip(state, "no OpenGL ES 3 display surface");
        return;
    }
    double surfaceSeconds = 0.0, directSeconds = 0.0;
    for (auto _ : state)
    {
        const auto a = std::chrono::steady_clock::now();
        scene.SurfaceFrame();
        const auto b = std::chrono::steady_clock::now();
        scene.DirectFrame();
        const auto c = std::chrono::steady_clock::now();
        surfaceSeconds += std::chrono::duration<double>(b - a).count();
        directSeconds += std::chrono::duration<double>(c - b).count();
    }
    BenchRatio(state, "ratio", directSeconds > 0.0 ? surfaceSeconds / directSeconds : 0.0, 1.1);
}
BENCHMARK(BM_SurfaceOverDirect)->Unit(benchmark::kMicrosecond);
} // namespace bench_displaysurface

BENCHMARK_MAIN();
