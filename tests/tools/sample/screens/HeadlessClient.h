#pragma once
// The headless start of the client on the sample for the showcase's C++ tests: the client's one
// start (tests/support/ClientRun.h), its log checked against the one fault list, with the test's
// own user folders.
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/support/ClientRun.h"

#include <string>

namespace sampleheadless
{
// The sample and the user folders under `home`, as the client's first arguments.
inline std::string HomeArguments(const pal::TemporaryFolders& home)
{
    return testsupport::ClientFolderArguments(QUARN_SAMPLE_FOLDER, home.Root());
}

// The window of a run whose checks read its log alone, never a picture: the default window's
// size in points (1334 x 750 pixels at scale 2 is 667 x 375 points) at scale 1, so the scripts
// lay out and log as in the default window, with a quarter of its pixels to draw. On the software
// renderer the drawing is most of a frame's processor time (a 1200-frame run of the sample took
// 82 s of it in the default window, 34 s in this one, on the same two processors).
inline const char* const kLogOnlyWindow = " -window-size 667x375 -window-scale 1";

// `environment` holds more NAME=VALUE settings for the client. Bounded above the longest run on a
// loaded machine (the quiet-log run's thousand frames took over 300 s beside the sanitizer runs)
// and below the test's own timeout.
inline testsupport::ProcessResult RunClient(const std::string& arguments, const std::string& environment = "")
{
    return testsupport::RunClient(QUARN_CLIENT_PATH, arguments, environment, testsupport::ClientDisplay::None, {},
                                  std::chrono::seconds(QUARN_SCREEN_CLIENT_SECONDS));
}

// The same, its user folders under `home`.
inline testsupport::ProcessResult RunClient(const pal::TemporaryFolders& home, const std::string& arguments,
                                            const std::string& environment = "")
{
    return RunClient(HomeArguments(home) + " " + arguments, environment);
}
} // namespace sampleheadless
