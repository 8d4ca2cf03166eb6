// Entering a showcase screen again and again keeps nothing: the client started headless on a
// screen beside it and switched by its keys onto the screen and back a hundred times, each
// switch sent once the client has logged the one before it done (on the screen, its line of what
// an entry starts: the Audio screen's first mixer move of the visit, after the bells' play; the
// bench opening on Diag, which then stays open for a number of the client's own frames), its
// resident memory read back on the screen beside it after the 10th entry and after the 100th.
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/support/ProcessRun.h"
#include "tests/tools/sample/runsh/RunShSupport.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>

namespace samplescreenentriestests_detail
{
bool HaveSample()
{
    struct stat info;
    const std::string data = std::string(QUARN_SAMPLE_FOLDER) + "/Data";
    return stat(data.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct EntryCase
{
    const char* screen;
    const char* beside; // the screen the client starts on and goes back to
    const char* in;     // the keys there and back
    const char* out;
    const char* done;   // the screen's line of each entry
    int hold;           // the client's frames on the screen after the entry's key
    long limitKB;       // the most the resident memory may grow from the 10th entry to the 100th
};

// The run: screens/entries.sh (the one driver's start, its log read as it is written) in WORK, the
// client's own input script one step a switch, each released by a file the driver writes as soon
// as the client's log shows the previous switch done; "rss N KB" after entries 10 and `entries`.
// A script the sample runs early asks for 60 frames a second: the steps are counted in the
// client's frames, so the run only goes faster. The start-up's splash is skipped: the first step
// waits for the shown screen anyway. The client's log holds no fault line.
testsupport::ProcessResult RunEntries(const std::string& work, const EntryCase& c, int entries)
{
    std::string script;
    for (int i = 1; i <= 2 * entries; ++i)
    {
        const std::string key = i % 2 == 1 ? c.in : c.out;
        script += "wait-file " + work + "/go" + std::to_string(i) + "\nkey-down " + key + "\nframe\nkey-up " + key +
                  "\nframe\n";
        for (int f = 0; i % 2 == 1 && f < c.hold; ++f)
            script += "frame\n";
    }
    std::ofstream(work + ".input.txt") << script;
    std::ofstream(work + ".rate.lua") << "QuarnEngine.Application.targetFrameRate = 60\n";
    const testsupport::ProcessResult run = runshsupport::RunDriverWithin(
        "env -u DISPLAY LP_NUM_THREADS=0 sh '" + std::string(QUARN_SCREEN_ENTRIES) + "' '" + work + "' '" + QUARN_CLIENT_PATH +
        "' '" + QUARN_SAMPLE_FOLDER + "' '" + QUARN_RUNSH_FOLDER + "' " + c.screen + " " + c.beside + " '" + c.done + "' " +
        std::to_string(entries) + " -documents-path '" + work + "/Documents' -library-path '" + work +
        "/Library' -caches-path '" + work + "/Caches' -skip-splash-screen -window-size 400x240 -quit-after-frames 100000000 "
        "-sample-run-script '" + work + ".rate.lua' 2>&1",
        std::chrono::seconds(QUARN_SCREEN_CLIENT_SECONDS), work + "/client.log");
    runshsupport::ExpectNoFaults(runshsupport::ReadFile(work + "/client.log"));
    return run;
}

// Ninety more entries: a few MiB each on Audio would be hundreds (one MiB kept an entry came to
// 94 MiB); what the process's allocators keep from the sound's churn there (some 6 to 8 MiB over
// the ninety, the engine's own count flat) stays well under a quarter of a MiB an entry. The bench
// held open for 30 frames an entry, 2,700 drawn over the ninety: the 6 KB a frame it once kept
// would be 16 MiB; now some 2 to 8 (more on a loaded machine, whatever the frames held).
const EntryCase kCases[] = {
    {"Audio", "UI", "6", "2", "Main: mixer to snapshot", 0, 20 * 1024},
    {"Diag", "Procedural", "right", "left", "SampleDiagnostics: bench opened", 30, 10 * 1024},
};
} // namespace samplescreenentriestests_detail

class SampleScreenEntries : public ::testing::TestWithParam<size_t>
{
};

TEST_P(SampleScreenEntries, AHundredEntriesLeaveTheResidentMemoryWhereTenDid)
{
    namespace d = samplescreenentriestests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator keeps freed blocks (the address sanitizer's quarantine) and its own
    // shadow: resident memory then does not show what the client holds.
    GTEST_SKIP() << "resident memory is not the client's own under a sanitizer";
#endif
    const d::EntryCase& c = d::kCases[GetParam()];
    pal::TemporaryFolders home;
    const int entries = 100;
    const testsupport::ProcessResult run = d::RunEntries(home.Root() + "/run", c, entries);
    ASSERT_EQ(run.status, 0) << run.output;
    std::smatch m;
    const std::regex ten("rss 10 ([0-9]+) KB"), hundred("rss " + std::to_string(entries) + " ([0-9]+) KB");
    ASSERT_TRUE(std::regex_search(run.output, m, ten)) << run.output;
    const long at10 = std::stol(m[1].str());
    ASSERT_TRUE(std::regex_search(run.output, m, hundred)) << run.output;
    const long at100 = std::stol(m[1].str());
    EXPECT_NE(run.output.find("entries " + std::to_string(entries)), std::string::npos) << run.output;
    std::printf("%s: resident %ld KB after 10 entries, %ld KB after %d\n", c.screen, at10, at100, entries);
    EXPECT_LT(at100 - at10, c.limitKB) << c.screen << ": resident " << at10 << " KB after 10 entries, " << at100
                                       << " KB after " << entries;
}

INSTANTIATE_TEST_SUITE_P(Showcase, SampleScreenEntries, ::testing::Range<size_t>(0, 2),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(samplescreenentriestests_detail::kCases[info.param].screen);
                         });
