// The media output on SDL's dummy device (no sound card; its callback paced as a device's):
// started, replaced by a manual output (which closes the device) and started again, the device
// mixing each time it runs and nothing once closed. SDL holds its device's lock around the
// output's callback, which takes the output's lock: the thread sanitizer build reports a device
// unpaused or closed while that lock is held (a lock-order inversion).
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>
#include "platform/pal/AudioOutputNotice.h"
#include "platform/pal/MediaAudioOutput.h"
#include "tests/support/ThreadNames.h"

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

// Where the movie sound opens no device, SDL's audio is let go once the notice has named its
// driver: no SDL thread is left (ALSA's hot-plug thread lists the cards every 5 s, loading its
// plug-ins each time, for an output that plays into nothing). A device that opened holds it until
// it closes. One process, the rows in turn: SDL reads its driver at each start of its audio.
TEST(MediaAudioOutput, WithNoDeviceOpenSDLsAudioIsLetGoAndNoThreadOfItIsLeft)
{
    struct Row
    {
        const char* what;
        const char* driver; // SDL_AUDIODRIVER
        const char* kind;   // the output that plays
    };
    const Row rows[] = {
        // No such ALSA device (as on a machine without a sound card, whatever this one has).
        {"ALSA, no device to open", "alsa", "null"},
        {"ALSA again once let go", "alsa", "null"},
        // A driver SDL does not have: its audio never starts, nothing to let go.
        {"no such driver", "quarn-no-such-driver", "null"},
        // A device that opens holds SDL's audio while it plays; the manual output closes it.
        {"the dummy device", "dummy", "sdl"},
    };
    ASSERT_EQ(setenv("AUDIODEV", "quarn-no-such-device", 1), 0);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(setenv("SDL_AUDIODRIVER", row.driver, 1), 0);
        pal::MediaAudioStartOutput();
        EXPECT_STREQ(pal::MediaAudioOutputKind(), row.kind);
        if (std::string(row.kind) == "sdl")
        {
            EXPECT_EQ(pal::SDLAudioHolds(), 1);
            EXPECT_TRUE(MixesMore(pal::MediaAudioOutputBlocks(), 2)) << "the device mixed nothing";
        }
        else
        {
            EXPECT_EQ(pal::SDLAudioHolds(), 0);
            const std::vector<std::string> left = testsupport::ThreadsNamedAfter("SDL", std::chrono::seconds(10));
            EXPECT_TRUE(left.empty()) << "SDL's " << left.front() << " runs on with no device open";
        }
        // The manual output stops the null output or closes the device; the next start starts anew.
        {
            pal::ManualMediaAudioOutput manual(48000, 2);
        }
        EXPECT_EQ(pal::SDLAudioHolds(), 0);
        EXPECT_TRUE(testsupport::ThreadsNamedAfter("SDL", std::chrono::seconds(10)).empty());
    }
    // The notice, told once by the first row, named SDL's driver: the hold went after it.
    EXPECT_EQ(std::string(pal::AudioOutputNoticeText()).rfind("Audio: no sound card or device to open (SDL's driver alsa", 0), 0u)
        << pal::AudioOutputNoticeText();
}
} // namespace mediaaudiooutputtests
