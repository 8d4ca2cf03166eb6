// The media output on SDL's dummy device (no sound card; its callback paced as a device's):
// started, replaced by a manual output (which closes the device) and started again, the device
// mixing each time it runs and nothing once closed. SDL holds its device's lock around the
// output's callback, which takes the output's lock: the thread sanitizer build reports a device
// unpaused or closed while that lock is held (a lock-order inversion).
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <thread>
#include "platform/pal/MediaAudioOutput.h"

namespace mediaaudiooutputtests
{
// Whether the output mixes `more` blocks after `from`; the bound only ends a test that would
// otherwise hang (the dummy device mixes a block every 21 ms).
bool MixesMore(uint64_t from, uint64_t more)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pal::MediaAudioOutputBlocks() < from + more)
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(MediaAudioOutput, TheDeviceStartedAgainAfterAManualOutputMixesEachTimeAndNothingOnceClosed)
{
    // Before SDL's audio first starts in this process (ctest runs each test in a process of its own).
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "dummy", 1), 0);
    for (int pass = 0; pass < 3; ++pass)
    {
        SCOPED_TRACE("pass " + std::to_string(pass));
        pal::MediaAudioStartOutput();
        ASSERT_STREQ(pal::MediaAudioOutputKind(), "sdl");
        pal::MediaAudioStartOutput(); // started once
        EXPECT_TRUE(MixesMore(pal::MediaAudioOutputBlocks(), 3)) << "the device mixed nothing";
        {
            pal::ManualMediaAudioOutput manual(48000, 2);
            EXPECT_STREQ(pal::MediaAudioOutputKind(), "manual");
            const uint64_t closed = pal::MediaAudioOutputBlocks();
            pal::MediaAudioStartOutput(); // the manual output stays
            EXPECT_EQ(manual.Render(512).size(), 1024u);
            EXPECT_EQ(pal::MediaAudioOutputBlocks(), closed) << "the closed device mixed on";
        }
        EXPECT_STREQ(pal::MediaAudioOutputKind(), "");
    }
}
} // namespace mediaaudiooutputtests
