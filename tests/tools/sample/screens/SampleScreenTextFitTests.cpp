// The showcase's texts on a phone-sized window, portrait (320 x 480) and landscape (480 x 320),
// on the laptop-sized 960 x 540 and 1024 x 576 and on the default window: each screen is started headless at that size ("-sample-screen NAME
// -window-size WxH") and its texts' drawn extent is read from the client's own log, as the
// engine lays them out 30 frames after the screen shows (SamplePageFit.lua: each text's box
// through its transforms to window pixels, narrowed to the width its lines take, and whether
// its lines need more height than its box holds; the immediate-mode GUI's panel from its own
// placement, GUIShowcase.cpp). Every text starts and ends inside the window and none loses a
// line (the GUI panel ends above the window's bottom edge too). A table of the screens that lost
// text at the right edge of a phone-sized window, one case a screen.
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/support/ProcessRun.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace samplescreentextfittests_detail
{
bool HaveSample()
{
    struct stat info;
    return stat(QUARN_SAMPLE_FOLDER "/Info.plist", &info) == 0;
}

testsupport::ProcessResult RunScreen(const pal::TemporaryFolders& home, const std::string& screen, int width, int height)
{
    return testsupport::RunProcess("env -u DISPLAY LP_NUM_THREADS=0 '" + std::string(QUARN_CLIENT_PATH) + "' -bundle-path '" +
                                   QUARN_SAMPLE_FOLDER + "' -documents-path '" + home.Root() + "/Documents' -library-path '" +
                                   home.Root() + "/Library' -caches-path '" + home.Root() + "/Caches' -sample-screen " + screen +
                                   " -window-size " + std::to_string(width) + "x" + std::to_string(height) +
                                   " -quit-after-frames 180 2>&1");
}

// The extent's line: a page's texts, or the GUI panel's last placement (it is placed again when
// the window or the bar changes). Answers whether one was found.
struct Extent
{
    double left = 0, right = 0, top = 0, bottom = 0;
    int width = 0, height = 0;
    std::string cut, widest;
    bool downChecked = false;
};

bool ReadExtent(const std::string& log, const std::string& screen, bool gui, Extent* out)
{
    const std::regex page("SamplePageFit: " + screen +
                          " texts from (-?[0-9.]+) to (-?[0-9.]+) of ([0-9]+) px \\(furthest ([^)]*)\\), cut ([^\n]*)");
    const std::regex panel("SampleGUI: panel at scale [0-9.]+ [a-z ]+, from (-?[0-9.]+) to (-?[0-9.]+) of ([0-9.]+) px "
                           "across, (-?[0-9.]+) to (-?[0-9.]+) of ([0-9.]+) down");
    bool found = false;
    for (std::sregex_iterator it(log.begin(), log.end(), gui ? panel : page), end; it != end; ++it)
    {
        const std::smatch& m = *it;
        found = true;
        *out = Extent();
        out->left = std::stod(m[1].str());
        out->right = std::stod(m[2].str());
        out->width = int(std::stod(m[3].str()));
        if (gui)
        {
            out->top = std::stod(m[4].str());
            out->bottom = std::stod(m[5].str());
            out->height = int(std::stod(m[6].str()));
            out->downChecked = true;
            out->cut = "none";
        }
        else
        {
            out->widest = m[4].str();
            out->cut = m[5].str();
        }
    }
    return found;
}
// One screen a case (each runs the client three times, within a test's time bound).
struct TextFitRow
{
    const char* screen;
    bool gui; // the immediate-mode GUI's panel, not a page's texts
};

void PrintTo(const TextFitRow& row, std::ostream* out)
{
    *out << row.screen;
}

// The screens that lost text at the right edge of a 320 x 480 window: the UI canvas and panel,
// the Text heading, the Effects label, the GUI's "Toggle", Social's second column, Stats, the
// captions of Wind, Video, Terrain, Movie and Procedural, and the Lists page (its lists too).
const std::vector<TextFitRow>& Rows()
{
    static const std::vector<TextFitRow> rows = {{"UI", false},    {"Text", false},  {"Effects", false},   {"GUI", true},
                                                 {"Social", false}, {"Stats", false}, {"Wind", false},      {"Video", false},
                                                 {"Terrain", false}, {"Movie", false}, {"Procedural", false}, {"Lists", false}};
    return rows;
}
} // namespace samplescreentextfittests_detail

class SampleScreenTextFit : public ::testing::TestWithParam<samplescreentextfittests_detail::TextFitRow>
{
};

TEST_P(SampleScreenTextFit, ItsTextIsWholeInAPhoneSizedWindowAndTheDefaultOne)
{
    namespace d = samplescreentextfittests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    const d::TextFitRow& row = GetParam();
    struct Size
    {
        int width, height;
    } const sizes[] = {{320, 480}, {480, 320}, {960, 540}, {1024, 576}, {1334, 750}};
    for (const Size& size : sizes)
    {
        SCOPED_TRACE(std::string(row.screen) + " at " + std::to_string(size.width) + "x" + std::to_string(size.height));
        pal::TemporaryFolders home;
        const testsupport::ProcessResult run = d::RunScreen(home, row.screen, size.width, size.height);
        ASSERT_EQ(run.status, 0) << run.output;
        d::Extent extent;
        ASSERT_TRUE(d::ReadExtent(run.output, row.screen, row.gui, &extent)) << run.output;
        EXPECT_EQ(extent.width, size.width);
        EXPECT_GE(extent.left, 0) << "furthest " << extent.widest;
        EXPECT_LE(extent.right, size.width) << "furthest " << extent.widest;
        EXPECT_EQ(extent.cut, "none");
        if (extent.downChecked)
        {
            EXPECT_EQ(extent.height, size.height);
            EXPECT_LE(extent.bottom, size.height);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Showcase, SampleScreenTextFit, ::testing::ValuesIn(samplescreentextfittests_detail::Rows()),
                         [](const ::testing::TestParamInfo<samplescreentextfittests_detail::TextFitRow>& info)
                         { return std::string(info.param.screen); });
