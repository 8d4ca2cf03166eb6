// The views' drawn-state lock: the render thread presents while the main thread follows the
// native window's size and changes the views a present draws. Every present reads one whole size
// (the width and height of one change) and draws views that are whole, and the thread sanitizer
// build sees no race between the present's reads and the main thread's writes.
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>
#include "platform/pal/Image.h"
#include "tests/platform/pal/GLTestSupport.h"

namespace windowsizelocktests
{
typedef GLWindowFixture WindowSizeLock;

TEST_F(WindowSizeLock, PresentsOnTheRenderThreadReadWholeSizesWhileTheMainThreadResizes)
{
    PAL_REQUIRE_GL();
    MakeWindow(200, 100, 2.0);
    ASSERT_TRUE(MakeContext());
    MakeLayerStorage();
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    // Two landscape sizes (no orientation change), in pixels.
    const std::pair<int, int> sizes[2] = {{200, 100}, {320, 120}};
    const int kRounds = 100;
    ASSERT_TRUE(pal::GLContext::SetCurrent(nullptr));
    std::latch start(2);
    std::vector<std::pair<int, int>> seen;
    int presented = 0;
    std::thread render([&] {
        const bool current = pal::GLContext::SetCurrent(context.get());
        EXPECT_TRUE(current);
        start.arrive_and_wait();
        for (int i = 0; i < kRounds && current; ++i)
        {
            if (context->PresentRenderbuffer(GL_RENDERBUFFER))
                ++presented;
            std::vector<uint8_t> picture;
            int w = 0, h = 0;
            if (window->ReadPicture(&picture, &w, &h))
                seen.emplace_back(w, h);
        }
        pal::GLContext::SetCurrent(nullptr);
    });
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i)
        window->NativeSizeChanged(sizes[i % 2].first, sizes[i % 2].second);
    render.join();
    ASSERT_TRUE(pal::GLContext::SetCurrent(context.get()));
    EXPECT_EQ(presented, kRounds);
    ASSERT_EQ(seen.size(), size_t(kRounds));
    for (const std::pair<int, int>& s : seen)
        EXPECT_TRUE(s == sizes[0] || s == sizes[1]) << s.first << "x" << s.second << " is no size the window had";
}
// The main thread adds, moves, hides, re-images and destroys an image view over the whole layer
// and starts and stops an indicator while the render thread presents: each picture's centre is
// either the layer's blue or the image's red, never a view torn or gone mid-present.
TEST_F(WindowSizeLock, PresentsOnTheRenderThreadDrawWholeViewsWhileTheMainThreadChangesThem)
{
    PAL_REQUIRE_GL();
    MakeWindow(200, 100, 2.0);
    ASSERT_TRUE(MakeContext());
    MakeLayerStorage();
    Clear(0.0f, 0.0f, 1.0f);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    std::vector<uint8_t> red(2 * 2 * 4, 0);
    for (size_t i = 0; i < red.size(); i += 4)
        red[i] = red[i + 3] = 255;
    std::shared_ptr<pal::Image> images[2] = {pal::Image::FromPixels(2, 2, red), pal::Image::FromPixels(2, 2, red)};
    ASSERT_TRUE(images[0] && images[1]);
    pal::ActivityIndicatorView indicator(0);
    mainView.AddSubview(&indicator);
    const int kRounds = 60;
    ASSERT_TRUE(pal::GLContext::SetCurrent(nullptr));
    std::latch start(2);
    std::vector<Rgba> centres;
    int presented = 0, pictureWidth = 0;
    std::thread render([&] {
        const bool current = pal::GLContext::SetCurrent(context.get());
        EXPECT_TRUE(current);
        start.arrive_and_wait();
        for (int i = 0; i < kRounds && current; ++i)
        {
            if (context->PresentRenderbuffer(GL_RENDERBUFFER))
                ++presented;
            std::vector<uint8_t> picture;
            int w = 0, h = 0;
            if (window->ReadPicture(&picture, &w, &h) && w == 200 && h == 100)
                centres.push_back(PixelAt(picture, w, w / 2, h / 2));
            pictureWidth = w;
        }
        pal::GLContext::SetCurrent(nullptr);
    });
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i)
    {
        pal::ImageView cover(images[i % 2]);
        cover.SetFrame(pal::MakeRect(-10.0, -10.0, 1.0, 1.0));
        mainView.AddSubview(&cover);
        cover.SetFrame(mainView.Bounds());
        cover.SetHidden(i % 3 == 0);
        cover.SetImage(images[(i + 1) % 2]);
        mainView.BringSubviewToFront(&indicator);
        if (i % 2)
            indicator.StartAnimating();
        else
            indicator.StopAnimating();
        if (i % 5 == 0)
            cover.RemoveFromSuperview();
    }
    render.join();
    ASSERT_TRUE(pal::GLContext::SetCurrent(context.get()));
    EXPECT_EQ(presented, kRounds);
    ASSERT_EQ(centres.size(), size_t(kRounds)) << "the last picture was " << pictureWidth << " pixels wide";
    for (const Rgba& c : centres)
    {
        const bool blue = c.r < 30 && c.g < 30 && c.b > 225;
        const bool redCentre = c.r > 225 && c.g < 30 && c.b < 30;
        EXPECT_TRUE(blue || redCentre) << int(c.r) << "," << int(c.g) << "," << int(c.b)
                                       << " is neither the layer's nor the image's colour";
    }
    indicator.RemoveFromSuperview();
}
} // namespace windowsizelocktests
