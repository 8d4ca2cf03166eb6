#pragma once
// Shared by the GL tests: one surfaceless EGL display per test process (never terminated), a
// virtual main screen and window with a rendering view, and pixel helpers.
#include "platform/pal/GLContext.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"

#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cstdint>
#include <memory>
#include <vector>

#define PAL_REQUIRE_GL()                                                                                   \
    do                                                                                                     \
    {                                                                                                      \
        if (!pal::IsGLAvailable())                                                                         \
            GTEST_SKIP() << "no EGL display with an RGBA8 OpenGL ES config on this machine";              \
    } while (0)

// A main screen of the given pixels and scale, a window on it, a root controller whose view
// is a rendering view with a GLES layer, and a current GLES 3 context.
struct GLWindowFixture : ::testing::Test
{
    std::unique_ptr<pal::Screen> screen;
    std::unique_ptr<pal::Window> window;
    pal::ViewController root;
    pal::View mainView;
    std::unique_ptr<pal::GLContext> context;
    GLuint renderbuffer = 0;
    GLuint framebuffer = 0;

    void MakeWindow(int width, int height, double scale)
    {
        screen.reset(new pal::Screen(width, height, scale, 60.0));
        pal::SetMainScreen(screen.get());
        window.reset(new pal::Window(screen->Bounds()));
        mainView.SetFrame(screen->Bounds());
        mainView.SetContentScaleFactor(scale);
        mainView.MakeGLESLayer();
        root.SetView(&mainView);
        window->SetRootViewController(&root);
        window->MakeKeyAndVisible();
    }

    bool MakeContext(int api = 3)
    {
        context = pal::GLContext::Create(api);
        return context && pal::GLContext::SetCurrent(context.get());
    }

    // The layer's renderbuffer on a framebuffer of its own, cleared to a colour.
    void MakeLayerStorage()
    {
        glGenRenderbuffers(1, &renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        ASSERT_TRUE(context->RenderbufferStorageFromLayer(GL_RENDERBUFFER, mainView.Layer()));
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    }

    static void Clear(float r, float g, float b)
    {
        glClearColor(r, g, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    void TearDown() override
    {
        if (context)
        {
            if (framebuffer)
                glDeleteFramebuffers(1, &framebuffer);
            if (renderbuffer)
                glDeleteRenderbuffers(1, &renderbuffer);
        }
        window.reset(); // composes in the current context's group: delete while current
        root.SetView(nullptr);
        pal::GLContext::SetCurrent(nullptr);
        context.reset();
        pal::SetMainScreen(nullptr);
        pal::SetStatusBarOrientation(0);
    }
};

struct Rgba
{
    uint8_t r, g, b, a;
};

inline Rgba PixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y)
{
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    return Rgba{p[0], p[1], p[2], p[3]};
}
