// The client run as ./run.sh runs it (resize_switch.sh: a real X window under Xvfb), its quality
// level moved at the driver's request (the sample's test key, through the client's input
// script) while the window is resized between the switches: two
// switches in a 960 x 540 window, one in a 320 x 480 one, one after the window is back at
// 1334 x 750; on the default device and on the threaded one. A switch that changes the
// anti-aliasing reapplies the resolution of the window of that moment, not of an earlier one (a
// size kept from before a resize is drawn stretched: 1334 x 750 in the 960 x 540 window, 480 x
// 320 in the 1334 x 750 one after the portrait visit). After each switch and each resize the size the
// client draws at (its log) and the window's picture are the window's: the picture is the
// window's size, and the corner read-out's glyphs keep their pixel size (a picture drawn at
// another size and stretched over the window scales them).
#include "tests/support/ProcessRun.h"
#include "tests/tools/sample/runsh/RunShSupport.h"
#include "tests/tools/sample/screens/ScreenCapturePng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace resizeswitchtests_detail
{
using samplescreenpng::Picture;

using runshsupport::Have;
using runshsupport::ReadFile;

struct Step
{
    std::string number, name;
    int width = 0, height = 0;
    size_t from = 0, to = 0; // the log's lines of the step (from 1)
};

// The glyphs of the frame-rate read-out in the lower left corner (its figures are red, yellow
// or green on the read-out's dark backing; in a narrow window it sits above the memory
// read-out): the rows of its line, counted up from the bottom edge.
struct Glyphs
{
    int lowest = -1, highest = -1; // rows above the bottom edge; -1: none
};
Glyphs ReadOutGlyphs(const Picture& p)
{
    Glyphs g;
    // Its first 45 pixels ("FPS: " and a figure, capitals and digits alone): the same glyphs
    // at every window size.
    const int x1 = std::min(p.width, 45);
    for (int up = 0; up < 80 && up < p.height; ++up)
    {
        bool row = false;
        for (int x = 0; x < x1 && !row; ++x)
        {
            const unsigned char* px = p.At(x, p.height - 1 - up);
            const int hi = std::max({px[0], px[1], px[2]}), lo = std::min({px[0], px[1], px[2]});
            row = hi > 180 && lo < 90;
        }
        if (row)
        {
            g.lowest = g.lowest < 0 ? up : g.lowest;
            g.highest = up;
        }
        else if (g.lowest >= 0 && up > g.highest + 1)
            break; // the line's top (a one-row gap inside it allowed)
    }
    return g;
}

void Drive(const std::string& mode)
{
    if (!Have("Xvfb") || !Have("xdotool") || !Have("import"))
        GTEST_SKIP() << "Xvfb, xdotool or import is not installed (scripts/install-deps.sh installs them)";
    struct stat info;
    if (stat((std::string(QUARN_SAMPLE_FOLDER) + "/Data").c_str(), &info) != 0)
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    const std::string work = std::string(QUARN_RUNSH_WORK) + "/resizeswitch-" + mode;
    const testsupport::ProcessResult driver = testsupport::RunProcess(
        "timeout -k 10 " + std::to_string(QUARN_RUNSH_SECONDS) + " '" QUARN_WITH_XVFB "' -s '-screen 0 1400x800x24' sh '" + std::string(QUARN_RUNSH_RESIZE_SWITCH) +
        "' '" + work + "' '" + QUARN_CLIENT_PATH + "' '" + QUARN_SAMPLE_FOLDER + "' '" + QUARN_RUNSH_FRAMES + "' " + mode +
        " 2>&1");
    const std::string log = ReadFile(work + "/client.log");
    ASSERT_EQ(driver.status, 0) << driver.output << "\n--- the client's log:\n" << log;
    EXPECT_EQ(ReadFile(work + "/status"), "0\n") << log;
    runshsupport::ExpectNoFaults(log);
    std::vector<std::string> lines;
    {
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    std::vector<Step> steps;
    {
        std::istringstream in(ReadFile(work + "/steps"));
        Step s;
        while (in >> s.number >> s.name >> s.width >> s.height >> s.from >> s.to)
            steps.push_back(s);
    }
    // The first switch, two resizes and their switches, the portrait visit and the way back.
    ASSERT_EQ(steps.size(), 8u) << driver.output;
    const std::regex drawing("QuarnView: drawing at ([0-9]+) x ([0-9]+)");
    Glyphs first;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.number + " " + s.name + " in a " + std::to_string(s.width) + " x " + std::to_string(s.height) +
                     " window");
        // Every size drawn at during the step is the window's, and so is the last one before it.
        std::string last;
        for (size_t i = 0; i < lines.size() && i < s.to; ++i)
        {
            std::smatch m;
            if (!std::regex_search(lines[i], m, drawing))
                continue;
            last = m[1].str() + " x " + m[2].str();
            if (i + 1 >= s.from)
            {
                EXPECT_EQ(last, std::to_string(s.width) + " x " + std::to_string(s.height)) << "log line " << i + 1;
            }
        }
        EXPECT_EQ(last, std::to_string(s.width) + " x " + std::to_string(s.height)) << "the size drawn at";
        Picture picture;
        ASSERT_TRUE(samplescreenpng::ReadPng(work + "/shots/" + s.number + "-" + s.name + ".png", picture));
        EXPECT_EQ(picture.width, s.width);
        EXPECT_EQ(picture.height, s.height);
        const Glyphs g = ReadOutGlyphs(picture);
        ASSERT_GE(g.lowest, 0) << "the frame-rate read-out in the lower left corner";
        if (first.lowest < 0)
            first = g;
        // Within a row of the start's: a picture stretched from 1334 x 750 over 960 x 540 has
        // them 0.72 times as tall, one from 480 x 320 over 1334 x 750 2.3 times.
        EXPECT_NEAR(g.highest - g.lowest, first.highest - first.lowest, 1) << "the read-out's glyph height";
    }
}
} // namespace resizeswitchtests_detail

TEST(RunLikeRunShResize, EachQualitySwitchDrawsAtTheWindowsSizeAfterAResize)
{
    resizeswitchtests_detail::Drive("default");
}

TEST(RunLikeRunShResize, EachQualitySwitchDrawsAtTheWindowsSizeAfterAResizeOnTheThreadedDevice)
{
    resizeswitchtests_detail::Drive("threaded");
}
