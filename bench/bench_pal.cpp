// Headless present of a 1334x750 picture (no overlay views) against a bare glBlitFramebuffer of
// the same size followed by glFinish, on the same surfaceless EGL display and context.
//
// - BM_HeadlessPresent: GLContext::PresentRenderbuffer of a GLES layer's renderbuffer in a window
//   of 1334x750 pixels: compose into the window's picture and finish.
// - BM_BareBlitAndFinish: the baseline; the layer's renderbuffer blitted into another RGBA8
//   renderbuffer of the same size, then glFinish.
// - BM_PresentOverBlit: both, interleaved in one loop; the counter "ratio" is present time over
//   blit time (the target is at most 1.1); also in windows of a quarter and a sixteenth of the
//   pixels.
#include "bench/BenchPrograms.h"

#include "BenchPair.h"
#include "BenchSkip.h"

#include "platform/pal/GLContext.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"

#include <GLES3/gl3.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>

namespace bench_pal
{
const int kWidth = 1334;
const int kHeight = 750;

// One window with a rendering view filling it, a current context, the layer's storage and a
// baseline target of the same size.
struct Scene
{
    std::unique_ptr<pal::Screen> screen;
    std::unique_ptr<pal::Window> window;
    pal::ViewController root;
    pal::View view;
    std::unique_ptr<pal::GLContext> context;
    GLuint layerRB = 0, layerFB = 0, targetRB = 0, targetFB = 0;
    int width, height;
    bool ok = false;

    explicit Scene(int w = kWidth, int h = kHeight) : width(w), height(h)
    {
        if (!pal::IsGLAvailable())
            return;
        screen.reset(new pal::Screen(width, height, 2.0, 60.0));
        if (width == kWidth && height == kHeight)
            pal::SetMainScreen(screen.get());
        window.reset(new pal::Window(screen->Bounds(), screen.get()));
        view.SetContentScaleFactor(2.0);
        view.MakeGLESLayer();
        root.SetView(&view);
        window->SetRootViewController(&root);
        window->MakeKeyAndVisible();
        context = pal::GLContext::Create(3);
        if (!context || !pal::GLContext::SetCurrent(context.get()))
            return;
        glGenRenderbuffers(1, &layerRB);
        glBindRenderbuffer(GL_RENDERBUFFER, layerRB);
        if (!context->RenderbufferStorageFromLayer(GL_RENDERBUFFER, view.Layer()))
            return;
        glGenFramebuffers(1, &layerFB);
        glBindFramebuffer(GL_FRAMEBUFFER, layerFB);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, layerRB);
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glGenRenderbuffers(1, &targetRB);
        glBindRenderbuffer(GL_RENDERBUFFER, targetRB);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glGenFramebuffers(1, &targetFB);
        glBindFramebuffer(GL_FRAMEBUFFER, targetFB);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, targetRB);
        glBindFramebuffer(GL_FRAMEBUFFER, layerFB);
        glBindRenderbuffer(GL_RENDERBUFFER, layerRB);
        // The first present makes the window's picture and framebuffers.
        ok = context->PresentRenderbuffer(GL_RENDERBUFFER);
        glFinish();
    }

    bool Present()
    {
        glBindRenderbuffer(GL_RENDERBUFFER, layerRB);
        return context->PresentRenderbuffer(GL_RENDERBUFFER);
    }

    void BareBlit()
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, layerFB);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targetFB);
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glFinish();
    }
};

Scene& TheScene()
{
    static Scene s_Scene; // one EGL display per process, never terminated
    return s_Scene;
}

// A window of `pixels` pixels of the main screen's shape (its height rounded, the width making up
// the count), with a context of its own on the same display, made current.
Scene* SceneOf(int64_t pixels)
{
    Scene& main = TheScene();
    if (pixels == int64_t(kWidth) * kHeight)
        return pal::GLContext::SetCurrent(main.context.get()) ? &main : nullptr;
    static std::map<int64_t, std::unique_ptr<Scene>> scenes;
    std::unique_ptr<Scene>& scene = scenes[pixels];
    if (!scene)
    {
        const int h = int(std::lround(std::sqrt(double(pixels) * kHeight / kWidth)));
        scene.reset(new Scene(int(pixels / h), h));
    }
    return scene->ok && pal::GLContext::SetCurrent(scene->context.get()) ? scene.get() : nullptr;
}

void BM_HeadlessPresent(benchmark::State& state)
{
    Scene& scene = TheScene();
    if (!scene.ok)
    {
        BenchSkip(state, "no EGL display");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.Present());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeadlessPresent)->Unit(benchmark::kMicrosecond);

void BM_BareBlitAndFinish(benchmark::State& state)
{
    Scene& scene = TheScene();
    if (!scene.ok)
    {
        BenchSkip(state, "no EGL display");
        return;
    }
    for (auto _ : state)
        scene.BareBlit();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareBlitAndFinish)->Unit(benchmark::kMicrosecond);

void BM_PresentOverBlit(benchmark::State& state)
{
    Scene* found = TheScene().ok ? SceneOf(state.range(0)) : nullptr;
    if (found == nullptr)
    {
        BenchSkip(state, "no EGL display");
        return;
    }
    Scene& scene = *found;
    typedef std::chrono::steady_clock Clock;
    double presentSeconds = 0.0, blitSeconds = 0.0;
    for (auto _ : state)
    {
        Clock::time_point a = Clock::now();
        scene.Present();
        Clock::time_point b = Clock::now();
        scene.BareBlit();
        Clock::time_point c = Clock::now();
        presentSeconds += std::chrono::duration<double>(b - a).count();
        blitSeconds += std::chrono::duration<double>(c - b).count();
    }
    BenchRatio(state, "ratio", blitSeconds > 0.0 ? presentSeconds / blitSeconds : 0.0, 1.1);
    state.counters["present_us"] = presentSeconds * 1e6 / static_cast<double>(state.iterations());
    state.counters["blit_us"] = blitSeconds * 1e6 / static_cast<double>(state.iterations());
    BenchWorkSize(state, double(scene.width) * scene.height);
    pal::GLContext::SetCurrent(TheScene().context.get());
}
// The window's pixels: 1334 x 750, 667 x 375 and 334 x 187.
BENCHMARK(BM_PresentOverBlit)
    ->Arg(int64_t(kWidth) * kHeight)
    ->Arg(334 * 187)
    ->Arg(667 * 375)
    ->Unit(benchmark::kMicrosecond);
} // namespace bench_pal

BENCHMARK_MAIN();
