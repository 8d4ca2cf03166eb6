// The client resized by the window system 50 times while it runs (a real X window under Xvfb,
// resize.sh): its resident memory after cycle 10 (the driver's caches warm), 30 and 50 must stay
// level, the growth of each 20 cycles far below what one mebibyte a cycle kept would add; and
// after the last resize the client draws at the window's size (its own capture of the next
// screen is the window's size, not a smaller one stretched over it), and never destroyed the
// render target it was drawing into. With the diagnostics bench open, at quality Low, on the UI
// screen with the bench closed, and on the threaded device.
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/support/ProcessRun.h"
#include "tests/tools/sample/runsh/RunShSupport.h"
#include "tests/tools/sample/screens/ScreenCapturePng.h"

#include <chrono>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace resizememorytests_detail
{
struct Case
{
    const char* name;
    const char* bench; // "open": F1 before the first resize
    const char* arguments; // the client's own
    const char* key; // pressed after the last resize
    const char* screen; // the screen the key shows
};

const Case kCases[] = {
    {"BenchOpen", "open", "", "2", "UI"},
    {"QualityLowBenchOpen", "open", "-sample-quality 1", "2", "UI"},
    {"UIScreenBenchClosed", "closed", "-sample-screen UI", "3", "Lists"},
    {"ThreadedDeviceBenchOpen", "open", "-force-gfx-mt", "2", "UI"},
};

const int kCycles = 50;
// Resident kibibytes: growth goes on in both 20-cycle spans (10 to 30, 30 to 50), where a cache
// that fills once shows as a step in one of them. The smaller span may add 6 MiB (0.3 MiB a
// cycle), the 40 cycles together 12 MiB (room for one such step); a resize that kept one
// mebibyte would add 20 MiB to each span, the display's buffers kept 100 to 150 MiB.
const long kSpanLimitKiB = 6 * 1024;
const long kTotalLimitKiB = 12 * 1024;

bool HaveSample()
{
    struct stat info;
    const std::string data = std::string(QUARN_SAMPLE_FOLDER) + "/Data";
    return stat(data.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "resize: cycle N rss KB" lines: KB by N.
std::map<int, long> ResidentByCycle(const std::string& output)
{
    std::map<int, long> out;
    const std::regex line("resize: cycle ([0-9]+) rss ([0-9]+)");
    for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it)
        out[std::stoi((*it)[1].str())] = std::stol((*it)[2].str());
    return out;
}

// The resident level at `cycle`: the least of the five readings up to it. Readings come and go
// by some 10 MiB from one cycle to the next on a loaded machine (the allocators' and the
// driver's buffers of the frames in flight), which one reading at cycle 10, 30 or 50 took for
// growth; a leak raises every reading, so it raises the least of five as much.
long LevelAt(const std::map<int, long>& resident, int cycle)
{
    long level = resident.at(cycle);
    for (int c = cycle - 4; c < cycle; ++c)
        level = std::min(level, resident.at(c));
    return level;
}

// The size of the last surface the client made ("QuarnView: drawing at W x H"); empty if none.
std::string LastDrawnSize(const std::string& log)
{
    const std::regex line("QuarnView: drawing at ([0-9]+ x [0-9]+)");
    std::string last;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        last = (*it)[1].str();
    return last;
}

using runshsupport::ReadFile;
} // namespace resizememorytests_detail

class SampleResizeMemory : public ::testing::TestWithParam<size_t>
{
};

TEST_P(SampleResizeMemory, StaysLevelOverFiftyResizesAndDrawsAtTheWindowsSize)
{
    namespace d = resizememorytests_detail;
    const d::Case& c = d::kCases[GetParam()];
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    if (std::system("command -v Xvfb > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no Xvfb or xdotool";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator keeps freed blocks (the address sanitizer's quarantine) and its own
    // shadow: resident memory then does not show what the client holds.
    GTEST_SKIP() << "resident memory is not the client's own under a sanitizer";
#endif
    pal::TemporaryFolders home;
    const std::string work = home.Root() + "/run";
    // Bounded below ctest's timeout, its whole group ended at the bound: a hang shows its output.
    const testsupport::ProcessResult run = runshsupport::RunDriverWithin(
        "'" QUARN_WITH_XVFB "' -s '-screen 0 1400x800x24' env LP_NUM_THREADS=0 sh '" + std::string(QUARN_RESIZE_DRIVER) + "' '" +
            work + "' '" + QUARN_CLIENT_PATH + "' '" + QUARN_SAMPLE_FOLDER + "' '" + QUARN_RUNSH_FRAMES + "' " +
            std::to_string(d::kCycles) + " " + c.bench + " " + c.key + " " + c.screen + " " + c.arguments + " 2>&1",
        std::chrono::seconds(QUARN_RESIZE_DRIVER_SECONDS), work + "/client.log");
    const std::string log = d::ReadFile(work + "/client.log");
    ASSERT_FALSE(run.timedOut || run.tooLong || run.leftOver);
    ASSERT_EQ(run.status, 0) << run.output << "\n" << log;
    runshsupport::ExpectNoFaults(log);

    const std::map<int, long> resident = d::ResidentByCycle(run.output);
    ASSERT_EQ(resident.size(), size_t(d::kCycles)) << run.output;
    const long at10 = d::LevelAt(resident, 10), at30 = d::LevelAt(resident, 30), at50 = d::LevelAt(resident, 50);
    std::printf("%s: resident KiB after cycle 1 %ld, levels at cycles 10, 30, 50: %ld %ld %ld\n", c.name, resident.at(1),
                at10, at30, at50);
    EXPECT_LT(std::min(at30 - at10, at50 - at30), d::kSpanLimitKiB)
        << "cycles 10 to 30 kept " << (at30 - at10) << " KiB, 30 to 50 " << (at50 - at30) << " KiB\n" << run.output;
    EXPECT_LT(at50 - at10, d::kTotalLimitKiB) << "cycles 10 to 50 kept " << (at50 - at10) << " KiB\n" << run.output;

    // The window is back at its size, and the client draws at it.
    EXPECT_NE(run.output.find("resize: window 1334 x 750"), std::string::npos) << run.output;
    EXPECT_EQ(d::LastDrawnSize(log), "1334 x 750");
    samplescreenpng::Picture picture;
    ASSERT_TRUE(samplescreenpng::ReadPng(work + "/Documents/screen_" + c.screen + ".png", picture)) << log;
    EXPECT_EQ(picture.width, 1334);
    EXPECT_EQ(picture.height, 750);
    EXPECT_EQ(log.find("Destroying active render texture"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Sample, SampleResizeMemory, ::testing::Range<size_t>(0, std::size(resizememorytests_detail::kCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(resizememorytests_detail::kCases[info.param].name);
                         });

namespace resizememorytests_detail
{
// Fifty readings: `base` KiB, `leak` more each cycle, `step` more from cycle 21 on, and `spike`
// more at the last cycle alone.
std::map<int, long> Readings(long base, long leak, long step, long spike)
{
    std::map<int, long> out;
    for (int cycle = 1; cycle <= kCycles; ++cycle)
        out[cycle] = base + leak * cycle + (cycle >= 21 ? step : 0) + (cycle == kCycles ? spike : 0);
    return out;
}
} // namespace resizememorytests_detail

// The level the test compares: a leak of a mebibyte a cycle, or of half, is past the bounds;
// a reading that comes and goes, or one step of a cache that fills once, is not. The last row
// is the threaded device's readings of a loaded run (its readings at 10, 30 and 50 alone kept
// 13,608 KiB).
TEST(SampleResizeMemoryLevel, ALeakRaisesTheLevelAndAReadingThatComesAndGoesDoesNot)
{
    namespace d = resizememorytests_detail;
    const std::vector<long> loaded = {
        351288, 352500, 351760, 352544, 352184, 350248, 353476, 353788, 351488, 350228, 352468, 351416, 350200,
        350460, 354532, 351392, 351284, 349984, 350852, 354220, 362008, 362456, 350740, 358192, 358268, 358556,
        361544, 361452, 361232, 361356, 361784, 361504, 361328, 361412, 358636, 361580, 361472, 361312, 358640,
        357244, 360684, 361184, 357012, 356792, 361096, 361076, 364188, 363524, 359624, 363836};
    std::map<int, long> loadedRun;
    for (size_t i = 0; i < loaded.size(); ++i)
        loadedRun[int(i) + 1] = loaded[i];
    const struct
    {
        const char* what;
        std::map<int, long> readings;
        bool withinBounds;
    } rows[] = {
        {"level", d::Readings(350000, 0, 0, 0), true},
        {"a mebibyte kept a cycle", d::Readings(350000, 1024, 0, 0), false},
        {"half a mebibyte kept a cycle", d::Readings(350000, 512, 0, 0), false},
        {"half a mebibyte kept a cycle under a last reading up 13 MiB", d::Readings(350000, 512, 0, 13 * 1024), false},
        {"the last reading up 13 MiB alone", d::Readings(350000, 0, 0, 13 * 1024), true},
        {"one 10 MiB step at cycle 21", d::Readings(350000, 0, 10 * 1024, 0), true},
        {"the loaded threaded run", loadedRun, true},
    };
    for (const auto& row : rows)
    {
        const long at10 = d::LevelAt(row.readings, 10), at30 = d::LevelAt(row.readings, 30),
                   at50 = d::LevelAt(row.readings, 50);
        const bool within = std::min(at30 - at10, at50 - at30) < d::kSpanLimitKiB && at50 - at10 < d::kTotalLimitKiB;
        EXPECT_EQ(within, row.withinBounds) << row.what << ": levels " << at10 << " " << at30 << " " << at50;
    }
}
