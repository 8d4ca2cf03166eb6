// The window's size lock: the render thread presents while the main thread follows the native
// window's size. Every present reads one whole size (the width and height of one change), and the
// thread sanitizer build sees no race between the present's read and the size change's write.
#include <gtest/gtest.h>
#include <latch>
#include <set>
#include <thread>
#include <utility>
#include <vector>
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
} // namespace windowsizelocktests
