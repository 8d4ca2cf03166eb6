#include "GLTestSupport.h"

#include "platform/pal/Image.h"
#include "platform/pal/testing/RecordingLog.h"

#include <thread>

namespace gl_tests
{
TEST(GLContext, ContextsOfOneShareGroupShareObjectsAndAreCurrentWithoutASurface)
{
    PAL_REQUIRE_GL();
    auto first = pal::GLContext::Create(3);
    ASSERT_NE(first, nullptr);
    auto second = pal::GLContext::Create(2, first->ShareGroup());
    ASSERT_NE(second, nullptr);
    auto stranger = pal::GLContext::Create(3);
    ASSERT_NE(stranger, nullptr);
    EXPECT_EQ(first->API(), 3);
    EXPECT_EQ(second->API(), 2);
    EXPECT_EQ(pal::GLContext::Create(4), nullptr);
    EXPECT_EQ(pal::GLContext::Create(0), nullptr);

    ASSERT_TRUE(pal::GLContext::SetCurrent(first.get()));
    EXPECT_EQ(pal::GLContext::Current(), first.get());
    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    EXPECT_GE(major, 3);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    ASSERT_TRUE(pal::GLContext::SetCurrent(second.get()));
    EXPECT_TRUE(glIsTexture(texture));
    ASSERT_TRUE(pal::GLContext::SetCurrent(stranger.get()));
    EXPECT_FALSE(glIsTexture(texture));
    ASSERT_TRUE(pal::GLContext::SetCurrent(nullptr));
    EXPECT_EQ(pal::GLContext::Current(), nullptr);

    // The group outlives the context that made it.
    auto group = first->ShareGroup();
    ASSERT_TRUE(pal::GLContext::SetCurrent(first.get()));
    glDeleteTextures(1, &texture);
    pal::GLContext::SetCurrent(nullptr);
    first.reset();
    auto third = pal::GLContext::Create(3, group);
    EXPECT_NE(third, nullptr);
}

TEST(GLContext, CurrentContextIsPerThread)
{
    PAL_REQUIRE_GL();
    auto main = pal::GLContext::Create(3);
    auto worker = pal::GLContext::Create(3, main->ShareGroup());
    ASSERT_TRUE(main && worker);
    ASSERT_TRUE(pal::GLContext::SetCurrent(main.get()));
    GLuint shared = 0;
    std::thread([&] {
        EXPECT_EQ(pal::GLContext::Current(), nullptr);
        ASSERT_TRUE(pal::GLContext::SetCurrent(worker.get()));
        glGenBuffers(1, &shared);
        glBindBuffer(GL_ARRAY_BUFFER, shared);
        glFinish();
        pal::GLContext::SetCurrent(nullptr);
    }).join();
    EXPECT_EQ(pal::GLContext::Current(), main.get());
    EXPECT_TRUE(glIsBuffer(shared));
    glDeleteBuffers(1, &shared);
    pal::GLContext::SetCurrent(nullptr);
}

typedef GLWindowFixture GLPresent;

TEST_F(GLPresent, LayerStorageIsRGBA8AtThePixelSizeAndPresentComposesItIntoTheWindowPicture)
{
    PAL_REQUIRE_GL();
    MakeWindow(200, 100, 2.0);
    ASSERT_TRUE(MakeContext());
    MakeLayerStorage();
    EXPECT_EQ(mainView.Layer()->StorageWidth(), 200);
    EXPECT_EQ(mainView.Layer()->StorageHeight(), 100);
    GLint format = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_RGBA8);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    Clear(1, 0, 0);
    // The bottom tenth green: GL's rows count upwards, the picture's downwards.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 200, 10);
    Clear(0, 1, 0);
    glDisable(GL_SCISSOR_TEST);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    EXPECT_TRUE(context->PresentRenderbuffer(GL_RENDERBUFFER));
    EXPECT_EQ(window->PresentCount(), 1u);
    EXPECT_EQ(mainView.Layer()->PresentCount(), 1u);

    // The application's bindings are as they were.
    GLint drawFB = 0, rb = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFB);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &rb);
    EXPECT_EQ(static_cast<GLuint>(drawFB), framebuffer);
    EXPECT_EQ(static_cast<GLuint>(rb), renderbuffer);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST) == GL_FALSE);

    std::vector<uint8_t> picture;
    int w = 0, h = 0;
    ASSERT_TRUE(window->ReadPicture(&picture, &w, &h));
    ASSERT_EQ(w, 200);
    ASSERT_EQ(h, 100);
    Rgba top = PixelAt(picture, w, 100, 0);
    Rgba bottom = PixelAt(picture, w, 100, 95);
    EXPECT_EQ(top.r, 255);
    EXPECT_EQ(top.g, 0);
    EXPECT_EQ(bottom.g, 255);
    EXPECT_EQ(bottom.r, 0);

    // Detaching the layer: the renderbuffer presents nothing any more.
    EXPECT_TRUE(context->RenderbufferStorageFromLayer(GL_RENDERBUFFER, nullptr));
    EXPECT_FALSE(context->PresentRenderbuffer(GL_RENDERBUFFER));
}

TEST_F(GLPresent, APictureSmallerThanTheWindowLeavesBlackAroundItAndAScissorDoesNotClipThePresent)
{
    PAL_REQUIRE_GL();
    MakeWindow(200, 100, 2.0);
    ASSERT_TRUE(MakeContext());
    window->SetRootViewController(nullptr);
    pal::View smaller(pal::MakeRect(50, 0, 50, 50)); // points: the right half of the window
    smaller.SetContentScaleFactor(2.0);
    smaller.MakeGLESLayer();
    window->AddSubview(&smaller);
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    ASSERT_TRUE(context->RenderbufferStorageFromLayer(GL_RENDERBUFFER, smaller.Layer()));
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    Clear(0, 0, 1);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    ASSERT_TRUE(context->PresentRenderbuffer(GL_RENDERBUFFER));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    glDisable(GL_SCISSOR_TEST);
    std::vector<uint8_t> picture;
    int w = 0, h = 0;
    ASSERT_TRUE(window->ReadPicture(&picture, &w, &h));
    EXPECT_EQ(PixelAt(picture, w, 10, 50).b, 0);
    EXPECT_EQ(PixelAt(picture, w, 150, 50).b, 255);
    EXPECT_EQ(PixelAt(picture, w, 150, 50).r, 0);
}

TEST_F(GLPresent, OverlaysDrawInViewOrderWithTransformsAndHiddenOnesDoNot)
{
    PAL_REQUIRE_GL();
    MakeWindow(200, 100, 2.0);
    ASSERT_TRUE(MakeContext());
    MakeLayerStorage();
    Clear(0, 0, 0);
    std::vector<uint8_t> green(4 * 4, 0);
    for (size_t i = 0; i < green.size(); i += 4)
        green[i + 1] = green[i + 3] = 255;
    auto greenImage = pal::Image::FromPixels(2, 2, green, 1.0);
    std::vector<uint8_t> white(4 * 4, 255);
    auto whiteImage = pal::Image::FromPixels(2, 2, white, 1.0);
    pal::ImageView a(greenImage);
    a.SetFrame(pal::MakeRect(10, 10, 20, 20)); // pixels 20..60
    pal::ImageView b(whiteImage);
    b.SetFrame(pal::MakeRect(20, 20, 20, 20)); // on top of a where they overlap
    pal::ImageView hidden(whiteImage);
    hidden.SetFrame(pal::MakeRect(70, 10, 20, 20));
    hidden.SetHidden(true);
    pal::ImageView rotated(greenImage);
    rotated.SetFrame(pal::MakeRect(60, 30, 30, 10)); // turned a quarter: 10 wide, 30 tall
    rotated.SetTransform(pal::AffineTransform::MakeRotation(3.14159265358979323846 / 2.0));
    mainView.AddSubview(&a);
    mainView.AddSubview(&b);
    mainView.AddSubview(&hidden);
    mainView.AddSubview(&rotated);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    ASSERT_TRUE(context->PresentRenderbuffer(GL_RENDERBUFFER));
    std::vector<uint8_t> picture;
    int w = 0, h = 0;
    ASSERT_TRUE(window->ReadPicture(&picture, &w, &h));
    struct Probe
    {
        int x, y;
        uint8_t r, g, b;
    };
    const Probe probes[] = {
        {25, 25, 0, 255, 0},     // a only
        {50, 50, 255, 255, 255}, // b over a
        {75, 75, 255, 255, 255}, // b only
        {150, 30, 0, 0, 0},      // hidden: nothing
        {150, 50, 0, 255, 0},    // rotated, inside its turned shape
        {125, 70, 0, 0, 0},      // where it would be unturned
        {5, 5, 0, 0, 0},         // the layer's own black
    };
    for (const Probe& p : probes)
    {
        Rgba got = PixelAt(picture, w, p.x, p.y);
        EXPECT_EQ(got.r, p.r) << p.x << "," << p.y;
        EXPECT_EQ(got.g, p.g) << p.x << "," << p.y;
        EXPECT_EQ(got.b, p.b) << p.x << "," << p.y;
    }
    // The application's program and blend state are untouched.
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(GLPresent, ActivityIndicatorSpinsOnlyWhileAnimatingAndSnapshotShowsTheLastPicture)
{
    PAL_REQUIRE_GL();
    MakeWindow(200, 100, 2.0);
    ASSERT_TRUE(MakeContext());
    MakeLayerStorage();
    Clear(0, 0, 0);
    pal::ActivityIndicatorView indicator(0);
    EXPECT_EQ(indicator.Bounds().size.width, 37.0);
    indicator.SetCenter(pal::Point{50, 25});
    mainView.AddSubview(&indicator);
    auto countLit = [&]() {
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        EXPECT_TRUE(context->PresentRenderbuffer(GL_RENDERBUFFER));
        std::vector<uint8_t> picture;
        int w = 0, h = 0;
        EXPECT_TRUE(window->ReadPicture(&picture, &w, &h));
        int lit = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                lit += PixelAt(picture, w, x, y).r > 64;
        return lit;
    };
    EXPECT_EQ(countLit(), 0); // stopped and hidden when stopped
    indicator.StartAnimating();
    int spinning = countLit();
    EXPECT_GT(spinning, 100);
    indicator.StopAnimating();
    indicator.SetHidesWhenStopped(false);
    EXPECT_GT(countLit(), 100);

    std::unique_ptr<pal::View> snapshot = window->SnapshotView();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->Kind(), pal::ViewKind::kSnapshot);
    const pal::Image* image = snapshot->DisplayedImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->PixelWidth(), 200);
    EXPECT_EQ(image->Scale(), 2.0);
    EXPECT_EQ(snapshot->Bounds().size.width, 100.0);
    // Shown over a cleared picture, the snapshot brings the indicator's picture back.
    mainView.RemoveFromSuperview();
    indicator.RemoveFromSuperview();
    window->AddSubview(&mainView);
    window->AddSubview(snapshot.get());
    EXPECT_GT(countLit(), 100);
    snapshot->RemoveFromSuperview();
}

TEST_F(GLPresent, MinimisedWindowPresentsNothingAndEmptyLayersGetOnePixel)
{
    PAL_REQUIRE_GL();
    MakeWindow(200, 100, 2.0);
    ASSERT_TRUE(MakeContext());
    MakeLayerStorage();
    window->NativeSizeChanged(0, 0);
    window->LayoutIfNeeded();
    int w = -1, h = -1;
    window->PixelSize(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    EXPECT_FALSE(context->PresentRenderbuffer(GL_RENDERBUFFER));
    std::vector<uint8_t> picture;
    EXPECT_FALSE(window->ReadPicture(&picture, &w, &h));
    // The view is 0x0 now: its layer still gives a valid 1x1 storage.
    EXPECT_TRUE(context->RenderbufferStorageFromLayer(GL_RENDERBUFFER, mainView.Layer()));
    EXPECT_EQ(mainView.Layer()->StorageWidth(), 1);
    window->NativeSizeChanged(200, 100);
    EXPECT_EQ(mainView.Bounds().size.width, 100.0);
    EXPECT_TRUE(context->RenderbufferStorageFromLayer(GL_RENDERBUFFER, mainView.Layer()));
    EXPECT_TRUE(context->PresentRenderbuffer(GL_RENDERBUFFER));
}

TEST_F(GLPresent, PresentNeedsTheLayerInAWindowAndAGLES2ContextComposesToo)
{
    PAL_REQUIRE_GL();
    MakeWindow(64, 32, 1.0);
    ASSERT_TRUE(MakeContext(2));
    pal::View loose(pal::MakeRect(0, 0, 8, 8));
    loose.MakeGLESLayer();
    GLuint rb = 0;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    ASSERT_TRUE(context->RenderbufferStorageFromLayer(GL_RENDERBUFFER, loose.Layer()));
    EXPECT_FALSE(context->PresentRenderbuffer(GL_RENDERBUFFER)); // in no window
    glDeleteRenderbuffers(1, &rb);

    MakeLayerStorage();
    Clear(1, 1, 0);
    pal::ImageView overlay(pal::Image::FromPixels(1, 1, {0, 0, 255, 255}));
    overlay.SetFrame(pal::MakeRect(0, 0, 10, 10));
    mainView.AddSubview(&overlay);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    ASSERT_TRUE(context->PresentRenderbuffer(GL_RENDERBUFFER));
    std::vector<uint8_t> picture;
    int w = 0, h = 0;
    ASSERT_TRUE(window->ReadPicture(&picture, &w, &h));
    EXPECT_EQ(PixelAt(picture, w, 5, 5).b, 255);
    EXPECT_EQ(PixelAt(picture, w, 40, 20).r, 255);
    EXPECT_EQ(PixelAt(picture, w, 40, 20).g, 255);
}
} // namespace gl_tests
