// The sample's showcase screens, each run in the client itself: started headless on one screen
// ("-sample-screen NAME"), or shown in turn by one start's tour of them ("-sample-screens A,B,..."),
// the client stores a capture of it ("-sample-capture"), read back here
// with libpng: the screen's marker items show their colours in their regions (with a tolerance),
// its tab is the highlighted one and another screen's markers are absent; the screen's own log
// lines are there. A second program run switches screens through the tab bar by a replayed
// touch and through the keys ("-input-script"), latched on the captures the client writes.
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/support/ProcessRun.h"
#include "tests/tools/sample/SampleMarkers.h"
#include "tests/tools/sample/screens/HeadlessClient.h"
#include "tests/tools/sample/runsh/RunShSupport.h"
#include "tests/tools/sample/screens/LogRate.h"
#include "tests/tools/sample/screens/ScreenCapturePng.h"
#include "tests/tools/sample/screens/SharedStart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <png.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace samplescreenstests_detail
{
using samplescreenpng::Picture;
using samplescreenpng::ReadPng;

using samplemarkers::Box;
using samplemarkers::Marker;
using samplemarkers::Measure;
using samplemarkers::MeasureRegion;
using samplemarkers::Shows;
using namespace samplemarkers::showcase;

// The tab bar as the client lays it out, from its log line: "SampleScreens: tab bar of W units, N
// row(s) at size S: NAME ROW X WIDTH, ..." (canvas units from the bar's top-left corner). Tabs
// are 18 units tall, 3 units down, rows 20 units apart. The bar is laid out at start and again
// after every resize: `upTo` takes the last line before that offset of the log.
struct Tab
{
    std::string name;
    int row = 0;
    double x = 0, width = 0;
};
struct TabBar
{
    double width = 0; // the canvas's width in its units
    int rows = 0, size = 0;
    std::vector<Tab> tabs;
};

bool ParseTabBar(const std::string& log, TabBar* bar, size_t upTo = std::string::npos)
{
    const std::regex line("SampleScreens: tab bar of ([0-9.]+) units, ([0-9]+) rows? at size ([0-9]+): ([^\n]*)");
    const std::string text = log.substr(0, upTo);
    std::smatch m;
    bool found = false;
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
    {
        m = *it;
        found = true;
    }
    if (!found)
        return false;
    *bar = TabBar();
    bar->width = std::stod(m[1].str());
    bar->rows = std::stoi(m[2].str());
    bar->size = std::stoi(m[3].str());
    const std::regex entry("([A-Za-z]+) ([0-9]+) ([0-9.]+) ([0-9.]+)");
    const std::string list = m[4].str();
    for (std::sregex_iterator it(list.begin(), list.end(), entry), end; it != end; ++it)
        bar->tabs.push_back(Tab{(*it)[1].str(), std::stoi((*it)[2].str()), std::stod((*it)[3].str()),
                                std::stod((*it)[4].str())});
    return !bar->tabs.empty();
}

// A tab's label as drawn: the pixels of its rectangle that differ from the tab's own fill (read
// a unit in from its left edge, near its bottom, clear of label and read-outs) by more than 120 over the three
// channels, grey ones on a grey tab (the labels' light grey, not the diagnostics read-outs'
// coloured text where it crosses a tab: such a tab is marked), darker ones on the current tab's
// gold. The rectangle is
// taken one pixel in from each side (its edge pixels blend with the bar) over the lower half of
// the label's line, from the tab's middle to 0.6 of the size below it (the read-outs along the
// window's top stay above it). The label is whole on one line in its tab when it has ink and the
// ink keeps clear of the rectangle's first and last columns (a label wider than its tab is cut
// there, or spills over).
struct DrawnLabel
{
    bool ink = false;
    bool underReadOut = false; // the read-outs' coloured text crosses the rectangle
    int left = 0, right = 0; // pixels
    int tabLeft = 0, tabRight = 0; // the columns scanned
};

DrawnLabel ReadDrawnLabel(const Picture& p, const Tab& tab, int size, double unit)
{
    DrawnLabel out;
    const int x0 = int(std::ceil(tab.x * unit)) + 1, x1 = int(std::floor((tab.x + tab.width) * unit)) - 2;
    const double middle = 3 + (tab.row - 1) * 20 + 9;
    const int y0 = int(std::ceil(middle * unit));
    const int y1 = std::min(int(std::floor((middle + 0.6 * size) * unit)), p.height - 1);
    out.tabLeft = x0;
    out.tabRight = x1;
    if (x1 - x0 < 4 || x1 >= p.width || y1 <= y0)
        return out;
    const unsigned char* fill = p.At(x0 + std::max(1, int(unit)), int((middle + 6.5) * unit));
    auto spread = [](const unsigned char* c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); };
    auto brightness = [](const unsigned char* c) { return c[0] + c[1] + c[2]; };
    const bool gold = spread(fill) > 100;
    out.left = x1;
    out.right = x0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
        {
            const unsigned char* px = p.At(x, y);
            const bool differs = std::abs(px[0] - fill[0]) + std::abs(px[1] - fill[1]) + std::abs(px[2] - fill[2]) > 120;
            const bool label = gold ? brightness(px) < brightness(fill) - 60 : spread(px) <= 60;
            if (differs && !gold && spread(px) > 100)
                out.underReadOut = true;
            if (differs && label)
            {
                out.ink = true;
                out.left = std::min(out.left, x);
                out.right = std::max(out.right, x);
            }
        }
    return out;
}

// Every tab of the bar lies on the canvas, the tabs of a row do not overlap, and each label is
// drawn whole inside its tab in the picture, the bar's canvas units spanning the picture's width.
void ExpectBarDrawn(const Picture& picture, const TabBar& bar, size_t tabs)
{
    ASSERT_EQ(bar.tabs.size(), tabs);
    ASSERT_GT(bar.width, 0.0);
    const double unit = picture.width / bar.width;
    EXPECT_GE(bar.size, 5) << "a label too small to read";
    size_t covered = 0;
    for (size_t i = 0; i < bar.tabs.size(); ++i)
    {
        const Tab& tab = bar.tabs[i];
        EXPECT_GE(tab.x, 0.0) << tab.name;
        EXPECT_LE(tab.x + tab.width, bar.width) << tab.name << " leaves the canvas";
        EXPECT_TRUE(tab.row >= 1 && tab.row <= bar.rows) << tab.name;
        if (i > 0 && bar.tabs[i - 1].row == tab.row)
        {
            EXPECT_GE(tab.x, bar.tabs[i - 1].x + bar.tabs[i - 1].width) << tab.name << " overlaps the tab before";
        }
        const DrawnLabel label = ReadDrawnLabel(picture, tab, bar.size, unit);
        if (label.underReadOut)
        {
            // A small window's read-outs reach down over the first row: what shows of the label
            // still keeps inside the tab.
            ++covered;
            if (!label.ink)
                continue;
        }
        ASSERT_TRUE(label.ink) << tab.name << ": no label drawn in its tab (pixels " << label.tabLeft << " to "
                               << label.tabRight << " of " << picture.width << ")";
        EXPECT_GT(label.left, label.tabLeft) << tab.name << ": its label reaches the tab's left edge";
        EXPECT_LT(label.right, label.tabRight) << tab.name << ": its label reaches the tab's right edge";
    }
    EXPECT_LE(covered, tabs / 2) << "most labels are read from the picture";
}

Marker TabMarker(const TabBar& bar, int index, bool current)
{
    // A strip at the tab's left end, clear of its label and below the diagnostics read-outs
    // (one line of text in each top corner).
    const Tab& tab = bar.tabs[size_t(index - 1)];
    const double x0 = (tab.x + 1) / bar.width;
    const double x1 = x0 + 2 / bar.width;
    return current ? samplemarkers::Colour("current tab", {x0, 0.023, x1, 0.031}, {200, 155, 53}, 40)
                   : samplemarkers::Colour("tab", {x0, 0.023, x1, 0.031}, {58, 64, 71}, 30);
}

using RunResult = testsupport::ProcessResult;

// For the runs that end on an event of the shown screen (its capture answered, a tour's last
// stop): the start-up's splash is not what they test, and its two seconds of logo frames are
// waited out at every start. Runs bounded by a frame count alone keep the splash: its frames are
// cheaper than the scene's, and their bounds were sized with it.
constexpr const char* kPastTheSplash = " -skip-splash-screen";

// A replayed tap on the bar's tab `index` (from 0) at the default window: 1334 x 750 pixels at
// scale 2, a canvas unit 750 / 256 pixels, the bar's tabs 12 units down (window points).
std::string TabTap(const TabBar& bar, size_t index)
{
    const double unit = 750.0 / 256.0 / 2.0;
    const double x = (bar.tabs[index].x + bar.tabs[index].width / 2) * unit, y = 12 * unit;
    char tap[160];
    std::snprintf(tap, sizeof(tap), "1.00 down %.1f %.1f\nframe\n1.10 up %.1f %.1f\nframe\n", x, y, x, y);
    return tap;
}

// "Main: NAME W wide in N ..." lines: a label's laid-out width and its box's.
struct LaidOutWidth
{
    double width = 0, box = 0;
};
std::vector<std::pair<std::string, LaidOutWidth>> LaidOutWidths(const std::string& log)
{
    std::vector<std::pair<std::string, LaidOutWidth>> out;
    const std::regex line("Main: ([A-Za-z ]+) ([0-9]+) wide in ([0-9]+)");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        out.push_back({(*it)[1].str(), LaidOutWidth{std::stod((*it)[2].str()), std::stod((*it)[3].str())}});
    return out;
}

// Every run holds no fault line (the one list, which every driver of the client reads).
using sampleheadless::RunClient;

bool HaveSample()
{
    struct stat info;
    const std::string data = std::string(QUARN_SAMPLE_FOLDER) + "/Data";
    return stat(data.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

using sampleheadless::HomeArguments;

// The default start (World, the default window and device), made once and read by the tests that
// need its log alone (SharedStart.h): the captions' laid-out widths, and the tab bar's layout, which
// depends on the labels alone, for the taps of a test's own start. Game time steps a fixed 1/30 s a
// frame: the start-up splash and the scene's load are over long before the last frame however
// loaded the machine.
RunResult DefaultStart()
{
    return samplesharedstart::Run("default", "-capture-framerate 30 -quit-after-frames 240");
}

// A run of screens/tab_resize.sh (its start and waits those of the one driver, runsh/driver.sh)
// in an X display of its own: the client in WORK (its user folders there, its log WORK/client.log,
// its exit status WORK/status), resized by `steps` ("WIDTH HEIGHT SCREEN" a line), by KIND and
// ended by END as the script says. A client that ends early fails the driver at once, its log in
// the driver's output.
struct ResizeRun
{
    RunResult driver;
    std::string log, status;
};
ResizeRun RunResizeDriver(const std::string& work, const std::string& steps, const char* kind, const char* end,
                          const std::string& arguments)
{
    std::ofstream(work + ".steps") << steps;
    ResizeRun run;
    run.driver = runshsupport::RunDriverWithin("'" QUARN_WITH_XVFB "' -s '-screen 0 1400x800x24' env LP_NUM_THREADS=0 sh '" +
                                                   std::string(QUARN_TAB_RESIZE) + "' '" + work + "' '" + QUARN_CLIENT_PATH +
                                                   "' '" + QUARN_SAMPLE_FOLDER + "' '" + QUARN_RUNSH_FRAMES + "' '" +
                                                   QUARN_RUNSH_FOLDER + "' " + kind + " " + end + " -documents-path '" + work +
                                                   "/Documents' -library-path '" + work + "/Library' -caches-path '" + work +
                                                   "/Caches' " + arguments + " 2>&1",
                                               std::chrono::seconds(QUARN_SCREEN_CLIENT_SECONDS), work + "/client.log");
    run.log = runshsupport::ReadFile(work + "/client.log");
    run.status = runshsupport::ReadFile(work + "/status");
    runshsupport::ExpectNoFaults(run.log);
    return run;
}

struct ScreenCase
{
    const char* name;
    int index; // its tab, from 1
    std::vector<Marker> shown;
    std::vector<Marker> absent; // other screens' markers
    std::vector<const char*> lines; // regular expressions the log must match
};

const std::vector<ScreenCase>& Cases()
{
    static const std::vector<ScreenCase> cases = {
        // (The World scene's green ball swings through the grid cell's region: where it is at the
        // capture depends on the clock, so the cell is not one of World's absent markers.)
        {"World", 1, {kGround, kWorldTerrain, kTerrainRock, kFlareGlare, kShinySphereRed, kShinySphereBlue, kWorldCaptionBand}, {kCanvasRed, kBenchTitle}, {"SampleScreens: showing World \\(start\\)"}},
        {"UI", 2, {kCanvasRed, kCanvasBlue, kButton, kUICaption}, {kGround, kGridCell},
         {"Main: drop-down options 3", "SampleLists: accordion open 36 closed"}},
        {"Lists", 3, {kGridCell, kPageSquare, kPageViewPage, kListsHeading, kListsCaption}, {kGround, kCanvasRed},
         {"SampleLists: grid list 200 cells, showing 0 to 15", "SampleLists: page view 3 pages, current 1",
          "SampleLists: page view turned to 2 current 2"}},
        {"Text", 4, {kScreenPanel, kScreenTitle, kRichText, kSansText, kTextCaption}, {kGround, kGridCell},
         {"SampleLists: title in language 14 reads Du texte en deux langues in SampleSerif",
          "SampleLists: title in language 10 reads Text in two languages in SampleSans",
          "Main: Screen Title takes the built-in font"}},
        {"Animation", 5, {kSwitch, kSpinner, kGuard, kLegacyBob}, {kGround, kCanvasRed}, {"Main: legacy bob moved true", "SampleCutscene: switch at"}},
        {"Audio", 6, {kSpeakerLevel, kMusicLevel}, {kGround, kScreenPanel},
         {"Main: audio item SampleBells playing true clip SampleBell[HL]", "Main: mixer to snapshot Quiet"}},
        {"Effects", 7, {kGround, kRigView, kRigViewLit, kLampShadow, kLampLit}, {kCanvasRed, kSwitch},
         {"SampleScreens: showing Effects \\(argument\\)", "SampleScreens: rig post effects on",
          "SampleScreens: lamp shadows on"}},
        {"GUI", 8, {kGUIBox, kGUIButton, kGUIScrollThumb, kGUIScrollTrough}, {kGround, kCanvasRed},
         {"SampleGUI: drawn with skin GameSkin, 23 styles", "SampleGUI: layout field reads Quarn",
          "SampleGUI: scroll view 8 rows, content (1[0-9][0-9]|[2-9][0-9][0-9]) tall, view 100 tall"}},
        {"Physics", 9, {kFlag, kCart}, {kGround, kCanvasRed},
         {"SamplePhysics: cart at height 0\\.2[2-7]", "SamplePhysics: flag's lowest edge between 1\\.[0-9]+ and 1\\.[0-9]+"}},
        {"Navigation", 10, {kNavPlatform, kNavWalkerA, kNavWalkerB, kNavObstacle, kNavCrate, kNavLink, kNavCaption}, {kGround, kCanvasRed}, {"SampleNavigation: walkers apart true on surface true"}},
        {"Procedural", 11, {kProceduralTile, kGeneratedTile, kProceduralGap}, {kGround, kCanvasRed, kCart}, {"SampleScreens: showing Procedural \\(argument\\)"}},
        {"Diag", 12, {kBenchTitle, kBenchFoot}, {kGround, kCanvasRed},
         {"SampleDiagnostics: instance true bench open false", "SampleDiagnostics: console script folder Lua",
          "SampleDiagnostics: bench open true"}},
        {"Social", 13, {kAdaPhoto, kBoPhoto, kProgress, kSecondScore, kPlayerName}, {kGround, kCanvasRed, kThirdScoreEnd},
         {"SampleGameCenter: authenticated as Sample Player P1000",
          "SampleGameCenter: friends true 2 Ada \\(photo 32x32\\), Bo \\(photo 32x32\\)",
          "SampleGameCenter: achievements 1 sample.first-steps 50",
          "SampleGameCenter: leaderboard High scores loaded true entries 3 mine 1200"}},
        {"Stats", 14, {kStatsCaption}, {kGround, kCanvasRed, kGUIBox},
         {"FrameStatsOverlay: command showstats", "SampleStats: [0-9]+ FPS  engine [1-9][0-9]* MB  lua [0-9]+ MB"}},
        {"Wind", 15, {kTreeFoot, kTreeMound, kTreeBent, kTreeAboveFoot, kTreeCrown, kTreeCrownLeft, kTreeCrownRight, kTreeClear, kWindCaptionBand},
         {kGround, kCanvasRed}, {"SampleWind: tree visible true"}},
        // (As on Movie, the World scene's green ball swings through the grid cell's region.)
        {"Video", 16, {kGroundAboveCaption, kCaptionBand, kVideoBand}, {kCanvasRed, kFlareGlare},
         {"SampleVideo: panel found true texture 256 x 256", "SampleVideo: panel colours seen [2-9] changing true band black true"}},
        {"Terrain", 17, {kTerrainGrass, kTerrainRock}, {kCanvasRed, kBenchTitle},
         {"SampleTerrain: alphamap resolution 128 \\(16 to 2048\\), heightmap resolution at most 34816"}},
        // (The World scene's green ball swings through the grid cell's region on Movie.)
        {"Movie", 18, {kGroundAboveCaption, kCaptionBand, kMovieScreen}, {kCanvasRed, kCanvasBlue, kFlareGlare}, {"SampleMovie: movie screen found true"}},
        {"GI", 19, {kGIFloor, kGIPanel, kGIPanelTop}, {kGround, kCanvasRed}, {"SampleScreens: showing GI \\(argument\\)"}},
    };
    return cases;
}

void ExpectPicture(const std::string& path, const ScreenCase& c, const std::string& log)
{
    Picture picture;
    ASSERT_TRUE(ReadPng(path, picture)) << "no capture " << path << "\n" << log;
    std::string what;
    bool failed = false;
    for (const Marker& m : c.shown)
    {
        const bool shows = Shows(picture, m, &what);
        failed = failed || !shows;
        EXPECT_TRUE(shows) << c.name << " should show " << what;
    }
    for (const Marker& m : c.absent)
    {
        const bool shows = Shows(picture, m, &what);
        failed = failed || shows;
        EXPECT_FALSE(shows) << c.name << " should not show " << what;
    }
    // The client's log tells at which frames the screen was shown and captured.
    if (failed)
        ADD_FAILURE() << c.name << ": the client's log\n" << log;
    TabBar bar;
    ASSERT_TRUE(ParseTabBar(log, &bar)) << log;
    ASSERT_EQ(bar.tabs.size(), Cases().size()) << log;
    for (int tab = 1; tab <= int(bar.tabs.size()); ++tab)
        EXPECT_TRUE(Shows(picture, TabMarker(bar, tab, tab == c.index), &what)) << c.name << " tab " << tab << ": " << what;
}
} // namespace samplescreenstests_detail

namespace samplescreenstests_detail
{
// The screens with a line of their case logged after their capture (taken some 100 frames after
// the screen shows): Text's title in its second language, Navigation's walkers apart and Video's
// panel check, each 100 to 120 frames in. A start on one of them runs to its frame bound; the
// others quit once their capture is answered (their lines come 20 frames or more before it).
bool LogsAfterItsCapture(const ScreenCase& c)
{
    for (const char* name : {"Text", "Navigation", "Video"})
        if (std::string(name) == c.name)
            return true;
    return false;
}

// The client started on the case's screen with `options`: its log lines, its capture line and
// its picture.
void ExpectScreen(const ScreenCase& c, const std::string& options)
{
    pal::TemporaryFolders home;
    const bool quitOnceCaptured = !LogsAfterItsCapture(c);
    const RunResult run = RunClient(HomeArguments(home) + " -sample-screen " + c.name +
                                    " -sample-capture -capture-framerate 30 -quit-after-frames 240" + kPastTheSplash +
                                    (quitOnceCaptured ? " -sample-quit-once-captured" : "") + options);
    ASSERT_EQ(run.status, 0) << run.output;
    // Shown by the argument (the first screen's is the start's own).
    const std::string shown = std::string("SampleScreens: showing ") + c.name + (c.index == 1 ? " (start)" : " (argument)");
    EXPECT_NE(run.output.find(shown), std::string::npos) << "missing: " << shown << "\n" << run.output;
    for (const char* line : c.lines)
        EXPECT_TRUE(std::regex_search(run.output, std::regex(line))) << "missing: " << line << "\n" << run.output;
    const size_t captured = run.output.find(std::string("SampleScreens: captured ") + c.name + " true");
    EXPECT_NE(captured, std::string::npos) << run.output;
    // Such a run ends once its capture is answered, not at its frame bound.
    EXPECT_EQ(run.output.find("SampleScreens: 1 capture answered, quitting", captured) != std::string::npos, quitOnceCaptured)
        << run.output;
    ExpectPicture(home.Root() + "/Documents/screen_" + c.name + ".png", c, run.output);
}
} // namespace samplescreenstests_detail

namespace samplescreenstests_detail
{
// The screens whose case a tour's stop (its capture 40 frames after it shows) cannot take: their
// lines come later after the screen shows (Lists' page turn, Text's second language, Physics'
// settled cart and flag, Navigation's walkers apart), or a marker is placed for a subject at
// its moment after the start (Animation's spinner, Navigation's walkers). Each starts on its own.
bool StartsAlone(const ScreenCase& c)
{
    for (const char* name : {"Lists", "Text", "Animation", "Physics", "Navigation"})
        if (std::string(name) == c.name)
            return true;
    return false;
}

std::vector<size_t> StartingAlone()
{
    std::vector<size_t> alone;
    for (size_t i = 0; i < Cases().size(); ++i)
        if (StartsAlone(Cases()[i]))
            alone.push_back(i);
    return alone;
}
} // namespace samplescreenstests_detail

class SampleScreen : public ::testing::TestWithParam<size_t>
{
};

// The screens a tour's stop cannot take, one start each; the others in SampleScreenTour.
TEST_P(SampleScreen, StartsOnItsScreenWithItsMarkersShownAndTheOthersAbsent)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    d::ExpectScreen(d::Cases()[GetParam()], "");
}

INSTANTIATE_TEST_SUITE_P(Showcase, SampleScreen, ::testing::ValuesIn(samplescreenstests_detail::StartingAlone()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(samplescreenstests_detail::Cases()[info.param].name);
                         });

class SampleScreenLowQuality : public ::testing::TestWithParam<size_t>
{
};

// The same at the quality level the sample moves to every 900 frames (Low: no pixel lights
// beyond the sun, no shadows), held there from the start: each subject lit as at Medium. The
// screens a tour's stop cannot take, one start each; the others in SampleScreenTour.
TEST_P(SampleScreenLowQuality, ShowsItsMarkersAtTheLowQualityLevelToo)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    d::ExpectScreen(d::Cases()[GetParam()], " -sample-quality 1");
}

INSTANTIATE_TEST_SUITE_P(Showcase, SampleScreenLowQuality, ::testing::ValuesIn(samplescreenstests_detail::StartingAlone()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(samplescreenstests_detail::Cases()[info.param].name);
                         });

namespace samplescreenstests_detail
{
// The screens but those that start alone, in one start with `options`: a tour of them in tab order
// ("-sample-screens"), each captured before the next shows, as switching tabs shows them; what a
// screen before showed is hidden again (the others' markers stay absent). Each case's lines and
// picture as a start on it alone would show them, a failure naming the screen.
// The screens a tour takes, in tab order.
std::vector<const ScreenCase*> Toured()
{
    std::vector<const ScreenCase*> toured;
    for (const ScreenCase& c : Cases())
        if (!StartsAlone(c))
            toured.push_back(&c);
    return toured;
}

// The tour of them with `options` in the default window, made once as `name` (SharedStart.h):
// the tour's own test reads every stop, the tab bar's test at the default window its World, Diag
// and Procedural captures (in Documents under samplesharedstart::Root(name)).
RunResult TourStart(const std::string& name, const std::string& options)
{
    std::string list;
    for (const ScreenCase* c : Toured())
        list += (list.empty() ? "" : ",") + std::string(c->name);
    // A stop lasts some 45 frames (its capture 40 frames after it shows); the bound only ends a
    // tour that stalls.
    return samplesharedstart::Run(name, "-sample-screens " + list + " -sample-capture -capture-framerate 30" + options +
                                            " -quit-after-frames " + std::to_string(240 + 150 * int(Toured().size())) +
                                            kPastTheSplash);
}

void ExpectTour(const std::string& name, const std::string& options)
{
    namespace d = samplescreenstests_detail;
    const std::vector<const d::ScreenCase*> toured = d::Toured();
    const std::string documents = samplesharedstart::Root(name) + "/Documents";
    const d::RunResult run = d::TourStart(name, options);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("SampleScreens: tour of " + std::to_string(toured.size()) + " screens done"), std::string::npos)
        << run.output;
    // Each stop's stretch of the log: from the end of the capture line of the stop before (the
    // switch logs what it turns on just before its "showing" line) to the end of its own. The
    // first stop's stretch holds the start's lines too, which every start logs whichever screen
    // it shows: a line is read in its screen's stretch or there, never in another stop's (but
    // the one logged on the start's own clock).
    std::vector<std::string> stretches;
    size_t from = 0;
    for (const d::ScreenCase* c : toured)
    {
        const std::string capturedLine = std::string("SampleScreens: captured ") + c->name + " true\n";
        const size_t at = run.output.find(capturedLine, from);
        ASSERT_NE(at, std::string::npos) << "no " << capturedLine << "after the stop before\n" << run.output;
        stretches.push_back(run.output.substr(from, at + capturedLine.size() - from));
        from = at + capturedLine.size();
    }
    for (size_t i = 0; i < toured.size(); ++i)
    {
        const d::ScreenCase* c = toured[i];
        SCOPED_TRACE(std::string(c->name) + " in the tour");
        for (const char* line : c->lines)
        {
            // Shown by the tour, not at start or by the argument.
            std::string wanted = line;
            for (const char* how : {"\\(start\\)", "\\(argument\\)"})
                if (const size_t at = wanted.find(how); at != std::string::npos)
                    wanted.replace(at, std::string(how).size(), "\\(tour\\)");
            const std::regex pattern(wanted);
            // The video panel's check is logged 120 frames after the start whichever screen shows
            // (SampleVideo.lua): by the end of its screen's stretch.
            const bool startsClock = wanted.rfind("SampleVideo: panel colours seen", 0) == 0;
            std::string before;
            for (size_t j = 0; startsClock && j < i; ++j)
                before += stretches[j];
            EXPECT_TRUE(std::regex_search(stretches[i], pattern) || std::regex_search(stretches[0], pattern) ||
                        std::regex_search(before, pattern))
                << "missing in its stretch of the log: " << wanted << "\n" << stretches[i];
        }
        d::ExpectPicture(documents + "/screen_" + c->name + ".png", *c, run.output);
    }
}
} // namespace samplescreenstests_detail

// The screens not started alone above, in one start: at the level the sample starts at,
TEST(SampleScreenTour, EachScreenShowsItsMarkersAndTheOthersAbsent)
{
    if (!samplescreenstests_detail::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    samplescreenstests_detail::ExpectTour("tour", "");
}

// and at the Low quality level, held there from the start.
TEST(SampleScreenTour, EachScreenShowsItsMarkersAtTheLowQualityLevelToo)
{
    if (!samplescreenstests_detail::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    samplescreenstests_detail::ExpectTour("tour_low", " -sample-quality 1");
}

// The screens whose lit subjects take the real-time GI's bounce (the ground, the lamp's shadow,
// the tree's mound), with the GI's solve started again from nothing at the moment each capture
// would first be taken ("-sample-gi-restart"): the capture waits for the GI to say it has
// settled again (logged: restarted, then settled, then captured, and no capture before it), and
// the markers hold at their settled tolerances. Without the wait the capture takes the bounce
// half-solved. (Wind's mound barely shows it: captured just after a restart, the wait removed, it
// read 79 114 48 as settled, twice; a 79 95 43 once put down to the GI is the shaken camera's,
// the trunk over the box: see the shake's test below.)
TEST(SampleScreenGI, ACaptureWaitsForTheGIToSettleAgainAfterItsSolveRestarts)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    // One tour of the three, each stop's solve restarted at its own capture's first moment (a
    // start on each took three starts for the same stops); the bound only ends a tour that stalls.
    pal::TemporaryFolders home;
    const d::RunResult run = d::RunClient(d::HomeArguments(home) + " -sample-screens World,Effects,Wind"
                                          " -sample-capture -capture-framerate 30 -quit-after-frames 900 -sample-gi-restart" +
                                          d::kPastTheSplash);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("SampleScreens: tour of 3 screens done"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("captured before the GI settled"), std::string::npos) << run.output;
    size_t from = 0; // each stop's lines after the stop before's capture
    for (const char* name : {"World", "Effects", "Wind"})
    {
        SCOPED_TRACE(name);
        const auto found = std::find_if(d::Cases().begin(), d::Cases().end(), [&](const d::ScreenCase& c) { return c.name == std::string(name); });
        ASSERT_NE(found, d::Cases().end());
        const size_t restarted = run.output.find(std::string("SampleScreens: GI restarted before the capture of ") + name, from);
        ASSERT_NE(restarted, std::string::npos) << run.output;
        const size_t solving = run.output.find("SampleScreens: GI solving", restarted);
        const size_t settled = run.output.find("SampleScreens: GI settled after", restarted);
        const size_t captured = run.output.find(std::string("SampleScreens: captured ") + name + " true", restarted);
        ASSERT_NE(captured, std::string::npos) << run.output;
        EXPECT_LT(solving, settled) << "the restarted solve was not seen solving\n" << run.output;
        EXPECT_LT(settled, captured) << "captured before the GI settled again\n" << run.output;
        d::ExpectPicture(home.Root() + "/Documents/screen_" + name + ".png", *found, run.output);
        from = captured;
    }
}

// The actor's hit shakes the main camera every two seconds of game time, so a capture can meet
// it: here the hit is raised at the moment each capture would first
// be taken ("-sample-shake-before-capture"). On a screen that draws the actor the capture is held
// until the shake has begun, then waits for it to end (logged: hit raised, camera shaking, the
// wait, then captured, and no capture while it shook), at either quality level and on the
// threaded device. On a screen that does not draw it the hit moves nothing: the camera never
// shakes there (a person looking at the Wind screen saw its tree jump at the hidden actor's hit).
// Either way the markers hold: without the wait the Wind screen's capture took the tree moved
// over its mound and its sky (the mound read 79 95 43, the sky above the foot 200 212 182). A
// start on one screen quits once its capture is answered, a tour after its last stop.
TEST(SampleScreenShake, ACaptureWaitsForTheCameraShakeOfTheActorsHitToEnd)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    // The screens of a start's row in its order: more than one, a tour ("-sample-screens"), each
    // raised and captured at its own stop as a start on it alone would; Animation first, as its
    // markers' moment is a start's.
    const struct
    {
        std::vector<const char*> names;
        const char* arguments;
        bool showsActor;
    } runs[] = {
        {{"Animation", "Wind", "GI"}, "", false},
        {{"World", "Effects"}, "", true},
        {{"World"}, " -sample-quality 1", true},
        {{"Effects"}, " -force-gfx-mt", true},
    };
    for (const auto& row : runs)
    {
        std::string list;
        for (const char* name : row.names)
            list += (list.empty() ? "" : ",") + std::string(name);
        SCOPED_TRACE(list + row.arguments);
        pal::TemporaryFolders home;
        const bool tour = row.names.size() > 1;
        const d::RunResult run = d::RunClient(d::HomeArguments(home) + (tour ? " -sample-screens " : " -sample-screen ") + list +
                                              row.arguments + " -sample-capture -capture-framerate 30 -quit-after-frames " +
                                              std::to_string(300 * row.names.size()) + " -sample-shake-before-capture" +
                                              (tour ? "" : " -sample-quit-once-captured") + d::kPastTheSplash);
        ASSERT_EQ(run.status, 0) << run.output;
        if (tour)
        {
            EXPECT_NE(run.output.find("SampleScreens: tour of " + std::to_string(row.names.size()) + " screens done"), std::string::npos)
                << run.output;
        }
        EXPECT_EQ(run.output.find("captured while the camera shook"), std::string::npos) << run.output;
        if (!row.showsActor)
        {
            EXPECT_EQ(run.output.find("SampleScreens: camera shake began"), std::string::npos)
                << "the camera shook on a screen without the actor\n" << run.output;
        }
        for (const char* screen : row.names)
        {
            const std::string name = screen;
            SCOPED_TRACE(name + row.arguments);
            const auto found = std::find_if(d::Cases().begin(), d::Cases().end(), [&](const d::ScreenCase& c) { return c.name == name; });
            ASSERT_NE(found, d::Cases().end());
            const size_t raised = run.output.find("SampleScreens: actor hit raised before the capture of " + name);
            ASSERT_NE(raised, std::string::npos) << run.output;
            const size_t captured = run.output.find("SampleScreens: captured " + name + " true", raised);
            ASSERT_NE(captured, std::string::npos) << run.output;
            if (row.showsActor)
            {
                const size_t shaking = run.output.find("SampleScreens: camera shaking before the capture of " + name, raised);
                const size_t waited = run.output.find("SampleScreens: " + name + " waited ", raised);
                EXPECT_LT(shaking, waited) << "the raised hit was not seen shaking the camera\n" << run.output;
                EXPECT_LT(waited, captured) << "captured without waiting for the shake\n" << run.output;
            }
            else
            {
                EXPECT_EQ(run.output.find("SampleScreens: camera shaking before the capture of " + name), std::string::npos)
                    << "the hidden actor's hit shook the camera\n" << run.output;
                EXPECT_LT(run.output.find("SampleScreens: the camera stayed still after the raised hit on " + name, raised), captured)
                    << run.output;
                // By its capture the actor has attacked on its own clock too (at the start and two
                // seconds of game time later), so the still camera is seen through its own hits as
                // well as the raised one.
                EXPECT_LT(run.output.find("SampleWorld: actor attack 2 by its animator"), raised) << run.output;
            }
            d::ExpectPicture(home.Root() + "/Documents/screen_" + name + ".png", *found, run.output);
        }
    }
}

// Switched to from World by its tab, the Wind screen (which does not draw the actor) is not
// shaken by the actor's later hits: past the switch at most one shake begins (a hit raised on
// World whose delay had not run out), while the actor keeps attacking every two seconds.
TEST(SampleScreenShake, AScreenSwitchedToWithoutTheActorIsNotShakenByItsLaterHits)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const std::string documents = home.Root() + "/Documents";
    d::TabBar bar;
    {
        const d::RunResult layout = d::DefaultStart();
        ASSERT_TRUE(d::ParseTabBar(layout.output, &bar)) << layout.output;
    }
    const auto wind = std::find_if(d::Cases().begin(), d::Cases().end(), [](const d::ScreenCase& c) { return c.name == std::string("Wind"); });
    ASSERT_NE(wind, d::Cases().end());
    ASSERT_GT(bar.tabs.size(), size_t(wind->index - 1));
    const std::string scriptPath = home.Root() + "/input.txt";
    std::ofstream(scriptPath) << "wait-file " + documents + "/screen_World.png\n" + d::TabTap(bar, size_t(wind->index - 1));
    const d::RunResult run =
        d::RunClient(d::HomeArguments(home) + " -sample-capture -capture-framerate 30 -quit-after-frames 600 -input-script '" + scriptPath + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    const size_t switched = run.output.find("SampleScreens: showing Wind (tab)");
    ASSERT_NE(switched, std::string::npos) << run.output;
    ASSERT_NE(run.output.find("SampleScreens: captured Wind true", switched), std::string::npos) << run.output;
    ASSERT_NE(run.output.rfind("SampleScreens: camera shake began", switched), std::string::npos) << "no shake on World\n" << run.output;
    int began = 0;
    for (size_t at = run.output.find("SampleScreens: camera shake began", switched); at != std::string::npos;
         at = run.output.find("SampleScreens: camera shake began", at + 1))
        ++began;
    EXPECT_LE(began, 1) << "the hidden actor's hits shook the Wind screen\n" << run.output;
    EXPECT_EQ(run.output.find("captured while the camera shook"), std::string::npos) << run.output;
    d::ExpectPicture(documents + "/screen_Wind.png", *wind, run.output);
}

// The GI screen on an OpenGL ES 2 context, where the real-time lightmap is RGBM (no RGB9e5): the
// same markers as on the default ES 3 context (the parametrised case above), the floor's light
// decoded to the same colour rather than each texel's brightest channel read as about 1.
TEST(SampleScreenGI, ShowsTheSameLightOnAnOpenGLES2Context)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    const d::ScreenCase* gi = nullptr;
    for (const d::ScreenCase& c : d::Cases())
        gi = std::string(c.name) == "GI" ? &c : gi;
    ASSERT_NE(gi, nullptr);
    pal::TemporaryFolders home;
    const d::RunResult run = d::RunClient(d::HomeArguments(home) + " -sample-screen GI -sample-capture -capture-framerate 30 -quit-after-frames 240 -sample-quit-once-captured" +
                                              d::kPastTheSplash,
                                          "MESA_GLES_VERSION_OVERRIDE=2.0");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NE(run.output.find("Creating OpenGL ES 2.0 graphics device"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("SampleGI: real-time lightmap decoded as RGBM range 5"), std::string::npos) << run.output;
    for (const char* line : gi->lines)
        EXPECT_TRUE(std::regex_search(run.output, std::regex(line))) << "missing: " << line << "\n" << run.output;
    d::ExpectPicture(home.Root() + "/Documents/screen_GI.png", *gi, run.output);
}

// The World screen on an OpenGL ES 2 context: the same markers as on the default ES 3 context,
// the shiny sphere among them. API 2 has no copy-image call: the probe's capture reaches the
// texture the sphere samples through a framebuffer copy (without it the sphere drew black).
TEST(SampleScreenWorld, ShowsTheShinySpheresReflectionOnAnOpenGLES2Context)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    const d::ScreenCase& world = d::Cases()[0];
    ASSERT_STREQ(world.name, "World");
    pal::TemporaryFolders home;
    const d::RunResult run = d::RunClient(d::HomeArguments(home) + " -sample-screen World -sample-capture -capture-framerate 30 -quit-after-frames 240 -sample-quit-once-captured" +
                                              d::kPastTheSplash,
                                          "MESA_GLES_VERSION_OVERRIDE=2.0");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NE(run.output.find("Creating OpenGL ES 2.0 graphics device"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Graphics.CopyTexture"), std::string::npos) << run.output;
    for (const char* line : world.lines)
        EXPECT_TRUE(std::regex_search(run.output, std::regex(line))) << "missing: " << line << "\n" << run.output;
    d::ExpectPicture(home.Root() + "/Documents/screen_World.png", world, run.output);
}

namespace samplescreenstests_detail
{
// The tab bar's labels read from World's capture at a window of width x height: each label is
// drawn whole inside its tab, the tabs of a row do not overlap and stay on the canvas; `rows` of
// them (0: as many as they need, of even counts).
void ExpectLabelsWhole(const RunResult& run, const std::string& documents, int width, int height, int rows)
{
    TabBar bar;
    ASSERT_TRUE(ParseTabBar(run.output, &bar)) << run.output;
    if (rows > 0)
    {
        EXPECT_EQ(bar.rows, rows);
    }
    else
    {
        // Rows of even counts (not one full row and a short one), their labels legible: at
        // least 9 window pixels (the canvas is 256 units tall).
        std::vector<int> counts(size_t(std::max(bar.rows, 1)), 0);
        for (const Tab& tab : bar.tabs)
            if (tab.row >= 1 && tab.row <= bar.rows)
                ++counts[size_t(tab.row - 1)];
        const auto [fewest, most] = std::minmax_element(counts.begin(), counts.end());
        EXPECT_LE(*most - *fewest, 1) << "tabs a row, " << bar.rows << " rows";
        EXPECT_GE(bar.size * height / 256.0, 9.0) << "size " << bar.size;
    }
    for (size_t i = 0; i < bar.tabs.size() && i < Cases().size(); ++i)
        EXPECT_EQ(bar.tabs[i].name, Cases()[i].name);
    Picture picture;
    ASSERT_TRUE(ReadPng(documents + "/screen_World.png", picture)) << run.output;
    EXPECT_EQ(picture.width, width);
    // The canvas is 256 units tall.
    EXPECT_NEAR(bar.width, 256.0 * width / height, 0.5);
    ExpectBarDrawn(picture, bar, Cases().size());
}

// Nothing covers the tab bar on the Diag screen's capture (the bench open, the read-outs shown):
// above the first row of tabs no read-out's coloured text (a pixel whose red exceeds its blue by
// 60), and right below the bar's lower edge the sky, not the bench's title bar (the bench starts
// below the bar).
void ExpectNothingOverTheBar(const RunResult& run, const std::string& documents)
{
    TabBar bar;
    ASSERT_TRUE(ParseTabBar(run.output, &bar)) << run.output;
    Picture picture;
    ASSERT_TRUE(ReadPng(documents + "/screen_Diag.png", picture)) << run.output;
    // Canvas units: 256 to the picture's height; the bar 24 units and 20 more a row.
    const double unit = picture.height / 256.0;
    const double barHeight = 24 + (bar.rows - 1) * 20;
    long coloured = 0;
    for (int y = int(0.3 * unit); y < int(2.5 * unit); ++y)
        for (int x = 0; x < picture.width; ++x)
        {
            const unsigned char* px = &picture.rgb[(size_t(y) * picture.width + x) * 3];
            coloured += px[0] > px[2] + 60 ? 1 : 0;
        }
    EXPECT_EQ(coloured, 0) << "read-out text over the tab bar";
    const Marker edge =
        samplemarkers::Lit("the sky right below the tab bar", {0.02, (barHeight + 0.5) / 256, 0.98, (barHeight + 2.3) / 256}, 150);
    std::string what;
    EXPECT_TRUE(Shows(picture, edge, &what)) << what;
}

// The read-outs and the tab labels as drawn on the Procedural screen's capture (nothing of its
// own is near white or a bright yellow or red). The bar is found in the picture (the rows from the
// top that are mostly its dark grey), the read-outs by their text's pixels (the frame rate's
// bright yellow and red, the memory total's near white, neither of which the bar's labels or
// fills use): they are drawn, all of them below the bar, and every tab's label is drawn whole
// with none of the read-outs' pixels over it.
void ExpectNoReadOutOverTheBar(const RunResult& run, const std::string& documents, int width)
{
    Picture picture;
    ASSERT_TRUE(ReadPng(documents + "/screen_Procedural.png", picture)) << run.output;
    ASSERT_EQ(picture.width, width);
    // The bar's greys (its fill, the tabs' and their labels') and the current tab's gold.
    auto ofBar = [](const unsigned char* c) {
        const int high = std::max({c[0], c[1], c[2]}), low = std::min({c[0], c[1], c[2]});
        return (high - low <= 30 && high <= 200) || (c[0] >= 150 && c[1] >= 100 && c[0] - c[2] >= 100);
    };
    auto readOut = [](const unsigned char* c) {
        return std::min({c[0], c[1], c[2]}) >= 240 || (c[0] >= 230 && c[2] <= 80);
    };
    // A row of the bar: four fifths of its pixels the bar's, not counting read-out pixels
    // (a read-out over the bar does not end it).
    int barBottom = 0;
    while (barBottom < picture.height)
    {
        int bar = 0, other = 0;
        for (int x = 0; x < picture.width; ++x)
        {
            const unsigned char* c = picture.At(x, barBottom);
            if (!readOut(c))
                (ofBar(c) ? bar : other) += 1;
        }
        if (bar * 10 < (bar + other) * 8)
            break;
        ++barBottom;
    }
    ASSERT_GE(barBottom, picture.height / 20) << "no tab bar along the top";
    long inBar = 0, drawn = 0;
    int top = picture.height;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (readOut(picture.At(x, y)))
            {
                ++drawn;
                top = std::min(top, y);
                inBar += y < barBottom ? 1 : 0;
            }
    EXPECT_GT(drawn, 50) << "no read-out drawn";
    EXPECT_EQ(inBar, 0) << "read-out pixels over the tab bar (its lower edge at row " << barBottom << ")";
    EXPECT_GE(top, barBottom) << "the read-outs' highest pixel at row " << top;
    TabBar bar;
    ASSERT_TRUE(ParseTabBar(run.output, &bar)) << run.output;
    ASSERT_EQ(bar.tabs.size(), Cases().size());
    const double unit = picture.width / bar.width;
    for (const Tab& tab : bar.tabs)
    {
        const DrawnLabel label = ReadDrawnLabel(picture, tab, bar.size, unit);
        EXPECT_FALSE(label.underReadOut) << tab.name << ": a read-out's text over its label";
        EXPECT_TRUE(label.ink) << tab.name << ": no label drawn in its tab";
    }
}
} // namespace samplescreenstests_detail

// The tab bar at the default window, smaller ones and a portrait one, one start a size: a tour of
// World, Diag and Procedural ("-sample-screens"; the portrait window World alone; the default
// window's, the screens' own tour, which takes the three among the others), each captured as a
// start on it alone captures it. On World every label whole on one line in its tab, the
// default window holding them all in one row; on Diag neither the read-outs nor the bench over
// the bar; on Procedural no read-out drawn over the bar or a tab's label.
TEST(SampleScreenTabBar, EveryLabelIsWholeAndNothingCoversItAtEachWindowSize)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    const struct
    {
        int width, height;
        int rows; // 0: as many as they need
        bool tour; // Diag and Procedural after World
    } sizes[] = {{1334, 750, 1, true}, {667, 375, 1, true}, {480, 320, 0, true}, {320, 480, 0, false}};
    for (const auto& size : sizes)
    {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        pal::TemporaryFolders home;
        std::string documents = home.Root() + "/Documents";
        const std::string window = " -window-size " + std::to_string(size.width) + "x" + std::to_string(size.height);
        // The default window's three: those of the screens' own tour, which takes them in the
        // same window (SampleScreenTour's start, made once).
        const bool shared = size.width == 1334 && size.height == 750;
        std::string done = "SampleScreens: tour of 3 screens done";
        d::RunResult run;
        if (shared)
        {
            run = d::TourStart("tour", "");
            documents = samplesharedstart::Root("tour") + "/Documents";
            done = "SampleScreens: tour of " + std::to_string(d::Toured().size()) + " screens done";
        }
        else
        {
            // A stop lasts some 45 frames (its capture 40 frames after it shows); the bound only
            // ends a tour that stalls.
            run = d::RunClient(d::HomeArguments(home) +
                               (size.tour ? " -sample-screens World,Diag,Procedural -sample-capture -capture-framerate 30 -quit-after-frames 690"
                                          : " -sample-capture -capture-framerate 30 -quit-after-frames 240 -sample-quit-once-captured") +
                               window + d::kPastTheSplash);
        }
        ASSERT_EQ(run.status, 0) << run.output;
        {
            SCOPED_TRACE("World");
            d::ExpectLabelsWhole(run, documents, size.width, size.height, size.rows);
        }
        if (!size.tour)
            continue;
        EXPECT_NE(run.output.find(done), std::string::npos) << run.output;
        {
            SCOPED_TRACE("Diag");
            d::ExpectNothingOverTheBar(run, documents);
        }
        {
            SCOPED_TRACE("Procedural");
            d::ExpectNoReadOutOverTheBar(run, documents, size.width);
        }
    }
}

// A window resized while the client runs (a real X window on Xvfb, resized with xdotool): after
// each resize the next screen's capture shows the bar laid out again for the canvas's new width
// (not the start's), spanning the window, every label whole in its tab, portrait and landscape,
// and the screen's own texts inside the window. Each step waits for the capture
// before it; the resize is announced to the client's input script by a file the driver writes.
TEST(SampleScreenTabBar, TheBarFollowsTheWindowWhenItIsResizedWhileRunning)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    if (std::system("command -v Xvfb > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no Xvfb or xdotool";
    pal::TemporaryFolders home;
    const std::string work = home.Root() + "/run", documents = work + "/Documents";
    struct Step
    {
        int width, height;
        const char* key;
        const char* screen;
    } steps[] = {{320, 480, "2", "UI"}, {900, 400, "3", "Lists"}, {480, 320, "4", "Text"}};
    // The driver writes WORK/resizedN once the client draws at step N's size and has laid the bar
    // out again; the key a few frames after that: the canvas has followed.
    std::string script = "wait-file " + documents + "/screen_World.png\n", resizes;
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
    {
        const Step& s = steps[i];
        resizes += std::to_string(s.width) + " " + std::to_string(s.height) + " " + s.screen + "\n";
        script += "wait-file " + work + "/resized" + std::to_string(i) + "\nframe\nframe\nframe\nframe\nkey-down " + s.key +
                  "\nframe\nkey-up " + s.key + "\nframe\nwait-file " + documents + "/screen_" + s.screen + ".png\n";
    }
    std::ofstream(home.Root() + "/input.txt") << script;
    const d::ResizeRun resized = d::RunResizeDriver(work, resizes, "switch", "term",
                                                    "-sample-capture -capture-framerate 30 -quit-after-frames 100000 -input-script '" +
                                                        home.Root() + "/input.txt'");
    const d::RunResult run{resized.driver.status, resized.log};
    ASSERT_EQ(resized.driver.status, 0) << resized.driver.output; // the driver's own failure (a client that ended) first
    d::TabBar start;
    ASSERT_TRUE(d::ParseTabBar(run.output, &start, run.output.find("SampleScreens: captured World true"))) << run.output;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        const size_t captured = run.output.find(std::string("SampleScreens: captured ") + s.screen + " true");
        ASSERT_NE(captured, std::string::npos) << run.output;
        d::TabBar bar;
        ASSERT_TRUE(d::ParseTabBar(run.output, &bar, captured)) << run.output;
        d::Picture picture;
        ASSERT_TRUE(d::ReadPng(documents + "/screen_" + s.screen + ".png", picture)) << run.output;
        EXPECT_EQ(picture.width, s.width);
        EXPECT_EQ(picture.height, s.height);
        // Laid out again for the new width, not kept from the start.
        EXPECT_GT(std::abs(bar.width - start.width), 1.0) << "the start's layout of " << start.width << " units";
        d::ExpectBarDrawn(picture, bar, d::Cases().size());
        // The screen's texts whole in the window of the moment, their page fitted again to it
        // (the client logs their drawn extent before the capture).
        const std::regex extent("SamplePageFit: " + std::string(s.screen) + " texts from (-?[0-9.]+) to (-?[0-9.]+) of " +
                                std::to_string(s.width) + " px \\([^)]*\\), cut none");
        const std::string shown = run.output.substr(0, captured);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(shown, m, extent)) << run.output;
        EXPECT_GE(std::stod(m[1].str()), 0) << m[0];
        EXPECT_LE(std::stod(m[2].str()), s.width) << m[0];
    }
}

// The frame of a resize itself (the client stores the first frame in which its script sees the
// new size, "-sample-capture-resizes", so the frame is picked by the client's own frames, not by
// a moment): its bar is laid out for the canvas of the new size (256 units tall, as wide as the
// window's shape makes it), not for the old canvas scale, and is drawn so, every label whole in
// its tab, portrait and landscape.
TEST(SampleScreenTabBar, TheResizesOwnFrameLaysTheBarOutForTheNewCanvas)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    if (std::system("command -v Xvfb > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no Xvfb or xdotool";
    pal::TemporaryFolders home;
    const std::string work = home.Root() + "/run", documents = work + "/Documents";
    const std::pair<int, int> sizes[] = {{320, 480}, {900, 400}, {480, 320}};
    std::string resizes;
    for (const auto& [width, height] : sizes)
        resizes += std::to_string(width) + " " + std::to_string(height) + " -\n";
    const d::ResizeRun resized = d::RunResizeDriver(work, resizes, "frame", "term",
                                                    "-sample-capture -sample-capture-resizes -capture-framerate 30 -quit-after-frames 100000");
    const d::RunResult run{resized.driver.status, resized.log};
    ASSERT_EQ(resized.driver.status, 0) << resized.driver.output;
    for (const auto& [width, height] : sizes)
    {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(size);
        const size_t capturing = run.output.find("SampleScreens: capturing the resize's frame at " + size);
        ASSERT_NE(capturing, std::string::npos) << run.output;
        ASSERT_NE(run.output.find("SampleScreens: captured the resize's frame at " + size + " true"), std::string::npos)
            << run.output;
        // The bar as that frame laid it out (its line comes before the capture's).
        d::TabBar bar;
        ASSERT_TRUE(d::ParseTabBar(run.output, &bar, capturing)) << run.output;
        EXPECT_NEAR(bar.width, 256.0 * width / height, 0.5) << "the bar of the resize's frame";
        d::Picture picture;
        ASSERT_TRUE(d::ReadPng(documents + "/resize_" + size + ".png", picture)) << run.output;
        EXPECT_EQ(picture.width, width);
        EXPECT_EQ(picture.height, height);
        d::ExpectBarDrawn(picture, bar, d::Cases().size());
    }
}

// The threaded device ("-force-gfx-mt") in a real X window resized several times while the
// client runs, away from the start size and back: after each resize the next screen's capture
// shows the tab bar laid out again and drawn whole; back at the start size the screen's UI
// controls (the button, the canvas's quads, the panels) show where they do on a fresh start.
// The client is then ended with Escape: a clean exit, without EGL failures or GL calls from a
// thread that does not own the context. Each step waits on the client's own log lines.
TEST(SampleScreenTabBar, TheThreadedDeviceKeepsDrawingTheUIThroughResizesAndExitsCleanly)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    if (std::system("command -v Xvfb > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no Xvfb or xdotool";
    pal::TemporaryFolders home;
    const std::string work = home.Root() + "/run", documents = work + "/Documents";
    struct Step
    {
        int width, height;
        const char* key;
        int screen; // its case, from 1
        bool startSize;
    } steps[] = {{320, 480, "3", 3, false}, {1334, 750, "2", 2, true}, {900, 400, "5", 5, false}, {1334, 750, "4", 4, true}};
    std::string script = "wait-file " + documents + "/screen_World.png\n", resizes;
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
    {
        const Step& s = steps[i];
        const std::string name = d::Cases()[size_t(s.screen - 1)].name;
        resizes += std::to_string(s.width) + " " + std::to_string(s.height) + " " + name + "\n";
        script += "wait-file " + work + "/resized" + std::to_string(i) + "\nframe\nframe\nframe\nframe\nkey-down " + s.key +
                  "\nframe\nkey-up " + s.key + "\nframe\nwait-file " + documents + "/screen_" + name + ".png\n";
    }
    std::ofstream(home.Root() + "/input.txt") << script;
    // Escape ends the client: a clean exit.
    const d::ResizeRun resized = d::RunResizeDriver(
        work, resizes, "switch", "escape",
        "-force-gfx-mt -sample-capture -capture-framerate 30 -quit-after-frames 100000 -input-script '" + home.Root() + "/input.txt'");
    const d::RunResult run{resized.driver.status, resized.log};
    ASSERT_EQ(resized.driver.status, 0) << resized.driver.output;
    ASSERT_NE(run.output.find("GfxDevice: creating device client; threaded=1"), std::string::npos) << run.output;
    // The sizes drawn, the bar's layouts and the captures, in the client's order (for a failure).
    std::string steps_log;
    {
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);)
            if (line.find("QuarnView: drawing at") != std::string::npos || line.find("SampleScreens: captured") != std::string::npos ||
                line.find("SampleScreens: tab bar of") != std::string::npos)
                steps_log += line.substr(0, 120) + "\n";
    }
    SCOPED_TRACE(steps_log);
    for (const Step& s : steps)
    {
        const d::ScreenCase& c = d::Cases()[size_t(s.screen - 1)];
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(s.width) + "x" + std::to_string(s.height));
        const size_t captured = run.output.find(std::string("SampleScreens: captured ") + c.name + " true");
        ASSERT_NE(captured, std::string::npos) << run.output;
        const std::string path = documents + "/screen_" + c.name + ".png";
        d::Picture picture;
        ASSERT_TRUE(d::ReadPng(path, picture)) << run.output;
        EXPECT_EQ(picture.width, s.width);
        EXPECT_EQ(picture.height, s.height);
        d::TabBar bar;
        ASSERT_TRUE(d::ParseTabBar(run.output, &bar, captured)) << run.output;
        d::ExpectBarDrawn(picture, bar, d::Cases().size());
        if (s.startSize)
            d::ExpectPicture(path, c, run.output.substr(0, captured));
    }
    EXPECT_EQ(resized.status, "0\n") << run.output;
    EXPECT_NE(run.output.find("applicationWillTerminate"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("eglMakeCurrent failed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("does not own"), std::string::npos) << run.output;
}

// The threaded device's client run to its frame limit and ended as usual: the render thread lets
// the context go before the main thread's clean-up takes it, so no EGL call fails on the way out
// and nothing reaches GL from a thread that does not own the context.
TEST(SampleScreenTabBar, TheThreadedDeviceEndsWithoutEGLFailures)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const d::RunResult run =
        d::RunClient(d::HomeArguments(home) + " -force-gfx-mt -sample-screen UI -quit-after-frames 120");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NE(run.output.find("GfxDevice: creating device client; threaded=1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("applicationWillTerminate"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("LuaState: closed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("EGL:"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("does not own"), std::string::npos) << run.output;
}


// The log stays quiet while a screen shows: over 300 of its frames, from 156 frames after it
// shows (a start shows its screen at frame 64 and is read from frame 220, start-up done),
// fewer than 5 lines a second of the log's own clock (LogRate.h), on the screens whose scripts
// repeat something (the page view's turns, the title's switches, the timeline's loops, the
// walker's legs). World's stretch is read with the log's counts (QuietLogCount.h) on the hidden
// screens' run; the others in one start, a tour whose stops each last 470 frames
// ("-sample-tour-stop-frames"), the quality held at its level (the W key's switches, none asked, in place of one every 900 frames,
// which a start on one screen never reached).
TEST(SampleScreenLog, EachScreenStaysUnderFiveLinesASecondOnceShown)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    const std::vector<std::string> toured = {"Lists", "Text", "Animation"};
    pal::TemporaryFolders home;
    const d::RunResult run = d::RunClient(d::HomeArguments(home) + " -sample-screens Lists,Text,Animation"
                                          " -sample-tour-stop-frames 470 -sample-quality-key -quit-after-frames 2400" +
                                          sampleheadless::kLogOnlyWindow);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("SampleScreens: tour of 3 screens done"), std::string::npos) << run.output;
    for (const std::string& name : toured)
    {
        const long at = samplelograte::FrameOf(run.output, "SampleScreens: showing " + name + " (tour)");
        if (at < 0)
        {
            ADD_FAILURE() << name << " was not shown by the tour\n" << run.output;
            continue;
        }
        samplelograte::ExpectUnderFiveLinesASecond(run.output, at + 156, at + 456, name + " in the tour");
    }
}

// The Lists screen moves on two clocks of its own, its page view's turns and its paged list's
// jumps, and logs "SampleScreens: Lists moving began" / "... ended" at each change for the drivers
// that grab the window (driver.sh): Lists says it moves in every frame its paged list tweens,
// and every move's "ended" follows. The test script (at the main script's frame 90) starts a jump
// and hides the screen in the same frame, showing it again five frames later: the hidden
// scroller's tween is stopped short of the page while the scroller still says it tweens, so the
// jump is made again on the return and ends there, not with the next jump.
TEST(SampleListsMoving, ListsSaysItMovesWhileItsPagedListJumpsAndAJumpCutByAHideEndsOnTheReturn)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const std::string script = home.Root() + "/cut.lua";
    // Five frames later the script shows Lists again, and from the next frame on it logs each
    // frame in which the scroller tweens while the page view does not turn (its frame listener
    // runs after the screens' update): Lists must be moving then. Game time steps 1/30 s a frame
    // and the turns wait while Lists is hidden, so the turns come 5 frames after each multiple of
    // 60 and the main script's jump at its frame 270 falls between two of them. The run ends once
    // the scroller has ended two tweens after the return (the jump made again, then that one),
    // through the application's own quit.
    std::ofstream(script) << "local SampleScreens = require(\"SampleScreens\")\n"
                             "local SampleLists = require(\"SampleLists\")\n"
                             "local paged = QuarnEngine.GameObject.Find(\"Paged List\")\n"
                             "local view = paged:GetComponent(vlua.typeof(Velmora.Game.ScrollerPageView))\n"
                             "local list = paged:GetComponent(vlua.typeof(Velmora.Game.CellScroller))\n"
                             "view:JumpToPage((view.currentPage + 1) % 4)\n"
                             "log(\"test: a jump cut by a hide\")\n"
                             "SampleScreens.Switch(4, \"key\")\n"
                             "local frames, back, was, ends, quit = 0, false, false, 0, false\n"
                             "VelmoraRuntime.Scheduler.AddFrameListener(function()\n"
                             "    frames = frames + 1\n"
                             "    if back then\n"
                             "        local now = list.isTweening\n"
                             "        if now and not SampleLists.Turning() then log(\"test: the paged list tweens, the page view at rest\") end\n"
                             "        if was and not now then ends = ends + 1 end\n"
                             "        was = now\n"
                             "        if ends >= 2 and not quit then\n"
                             "            quit = true\n"
                             "            log(\"test: two jumps ended after the return, quitting\")\n"
                             "            VelmoraNative.NativeDevice.Quit()\n"
                             "        end\n"
                             "    elseif frames == 5 then\n"
                             "        SampleScreens.Switch(3, \"key\")\n"
                             "        back, was = true, list.isTweening\n"
                             "    end\n"
                             "end)\n";
    const d::RunResult run = d::RunClient(d::HomeArguments(home) + " -sample-screen Lists -capture-framerate 30 -sample-run-script '" +
                                          script + "' -quit-after-frames 2000" + d::kPastTheSplash + sampleheadless::kLogOnlyWindow);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::regex stamp("^[0-9:.]+ \\[([0-9]+)\\] ");
    const std::regex moving("SampleScreens: Lists moving (began|ended)");
    struct Line
    {
        long frame;
        std::string text;
    };
    std::vector<Line> lines;
    std::istringstream in(run.output);
    long frame = 0;
    for (std::string text; std::getline(in, text);)
    {
        std::smatch m;
        if (std::regex_search(text, m, stamp))
            frame = std::stol(m[1].str());
        lines.push_back({frame, text});
    }
    // The Lists state line by line, and the frames of the main script's own jumps.
    std::string state;
    std::vector<long> jumps;
    size_t tweening = 0;
    std::string unlogged; // the first frame of a jump with Lists not moving
    size_t cut = lines.size(), again = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::smatch m;
        if (std::regex_search(lines[i].text, m, moving))
            state = m[1].str();
        if (lines[i].text.find("test: the paged list tweens, the page view at rest") != std::string::npos)
        {
            ++tweening;
            if (state != "began" && unlogged.empty())
                unlogged = std::to_string(lines[i].frame);
        }
        if (lines[i].text.find("Main: paged list page ") != std::string::npos)
            jumps.push_back(lines[i].frame);
        if (lines[i].text.find("test: a jump cut by a hide") != std::string::npos)
            cut = i;
        if (cut < i && again == lines.size() && lines[i].text.find("SampleScreens: showing Lists (key)") != std::string::npos)
            again = i;
    }
    ASSERT_FALSE(jumps.empty()) << "no jump of the paged list\n" << run.output;
    EXPECT_NE(run.output.find("test: two jumps ended after the return, quitting"), std::string::npos) << run.output;
    ASSERT_LT(cut, lines.size()) << "the test script did not run\n" << run.output;
    EXPECT_GT(tweening, 0u) << "no frame of a jump outside the page view's turns\n" << run.output;
    EXPECT_EQ(unlogged, "") << "the paged list tweened at frame " << unlogged << " with Lists not moving\n" << run.output;
    // Each move ends within the capture's rest bound (90 frames) unless the run ended first.
    const long end = lines.empty() ? 0 : lines.back().frame;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].text.find("SampleScreens: Lists moving began") != std::string::npos && lines[i].frame + 90 < end)
        {
            size_t j = i + 1;
            while (j < lines.size() && lines[j].text.find("SampleScreens: Lists moving ended") == std::string::npos)
                ++j;
            EXPECT_TRUE(j < lines.size() && lines[j].frame <= lines[i].frame + 90)
                << "the move begun at frame " << lines[i].frame << " did not end within 90 frames\n" << run.output;
        }
    ASSERT_LT(again, lines.size()) << "Lists not shown again after the cut\n" << run.output;
    size_t ended = again + 1;
    while (ended < lines.size() && lines[ended].text.find("SampleScreens: Lists moving ended") == std::string::npos)
        ++ended;
    ASSERT_LT(ended, lines.size()) << "the cut jump did not end after the return\n" << run.output;
    for (long jump : jumps)
        EXPECT_FALSE(lines[again].frame < jump && jump <= lines[ended].frame)
            << "Lists shown again at frame " << lines[again].frame << " stayed moving until after the next jump at " << jump
            << "\n" << run.output;
}

// The Effects screen's label names the game's quality config level that the sample holds or
// moves (the one SampleLook logs) apart from the engine's quality level (the project's Medium,
// which the config leaves alone): held at Low and at High, the label shows that level.
TEST(SampleEffectsLabel, ItShowsTheGameQualityConfigLevelApartFromTheEngineLevel)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    const struct
    {
        const char* level;
        const char* name;
    } cases[] = {{"1", "Low"}, {"3", "High"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        pal::TemporaryFolders home;
        // The label's line comes some 15 frames in: the run ends at its screen's capture.
        const d::RunResult run = d::RunClient(d::HomeArguments(home) + " -sample-screen Effects -sample-quality " + c.level +
                                              " -sample-capture -capture-framerate 30 -quit-after-frames 240 -sample-quit-once-captured" + d::kPastTheSplash +
                                              sampleheadless::kLogOnlyWindow);
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string config = std::string("SampleLook: quality config 4 items level ") + c.level + " " + c.name;
        ASSERT_NE(run.output.find(config), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(std::string("Main: Effects label shows game quality config ") + c.name + " (level " + c.level +
                                  "), engine quality level Medium (level 2)"),
                  std::string::npos)
            << run.output;
    }
}

// The UI, Lists and Text screens' one-line captions are laid out narrower than their boxes (the
// text generator's width, as the client logs it), so none wraps.
TEST(SampleScreenCaptions, TheOneLineCaptionsFitTheirBoxes)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    const d::RunResult run = d::DefaultStart();
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NE(run.output.find("SampleScreens: showing World (start)"), std::string::npos) << run.output;
    const auto widths = d::LaidOutWidths(run.output);
    for (const char* name : {"UI Caption", "Lists Caption", "Text Caption"})
    {
        const auto found = std::find_if(widths.begin(), widths.end(), [&](const auto& w) { return w.first == name; });
        ASSERT_NE(found, widths.end()) << name << "\n" << run.output;
        EXPECT_GT(found->second.width, 0.0) << name;
        EXPECT_LT(found->second.width, found->second.box) << name;
    }
}

// A name the showcase does not have, and the option without its value: one line naming the
// screens, and the default screen.
TEST(SampleScreenArgument, AnUnknownNameOrAMissingValueOpensTheDefaultWithOneLine)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    struct
    {
        const char* arguments;
        const char* line;
    } cases[] = {
        {"-sample-screen Nowhere",
         "SampleScreens: unknown screen \"Nowhere\"; screens are World, UI, Lists, Text, Animation, Audio, Effects, GUI, Physics, Navigation, "
         "Procedural, Diag, Social, Stats, Wind, Video, Terrain, Movie, GI; "
         "showing World"},
        {"-sample-screen",
         "SampleScreens: -sample-screen needs a name; screens are World, UI, Lists, Text, Animation, Audio, Effects, GUI, Physics, Navigation, "
         "Procedural, Diag, Social, Stats, Wind, Video, Terrain, Movie, GI; "
         "showing World"},
        // A tour of the screens whose one name is unknown is no tour; nor is the option without names.
        {"-sample-screens Nowhere",
         "SampleScreens: unknown screen \"Nowhere\" in the tour; screens are World, UI, Lists, Text, Animation, Audio, Effects, GUI, "
         "Physics, Navigation, Procedural, Diag, Social, Stats, Wind, Video, Terrain, Movie, GI"},
        {"-sample-screens",
         "SampleScreens: -sample-screens needs names; screens are World, UI, Lists, Text, Animation, Audio, Effects, GUI, Physics, "
         "Navigation, Procedural, Diag, Social, Stats, Wind, Video, Terrain, Movie, GI"},
    };
    for (const auto& c : cases)
    {
        pal::TemporaryFolders home;
        const d::RunResult run = d::RunClient(d::HomeArguments(home) + sampleheadless::kLogOnlyWindow + " -quit-after-frames 110 " + c.arguments);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("SampleScreens: showing World (start)"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("SampleScreens: showing", run.output.find("SampleScreens: showing") + 1),
                  std::string::npos)
            << "one screen only\n" << run.output;
    }
}

// A tour of the screens ("-sample-screens") shows each stop in the order given, an unknown name
// left out with one line and a name given twice in a row once, and quits the client by itself
// after the last stop's fit is read, well before the frame bound. The list as a person types it
// too: spaces around the names, empty items and a trailing comma, with "-sample-screen" given
// beside it (left aside with one line: the tour starts on its first stop).
TEST(SampleScreenArgument, ATourShowsItsScreensInTurnAndQuitsAfterTheLast)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    struct
    {
        const char* arguments;
        const char* aside; // the line that leaves -sample-screen aside, if given
    } const cases[] = {
        {" -sample-screens Text,Nowhere,GUI,GUI,UI", nullptr},
        {" -sample-screen Stats -sample-screens ' Text , Nowhere,,GUI, GUI ,UI,'",
         "SampleScreens: -sample-screen is left aside: the tour starts on Text"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        pal::TemporaryFolders home;
        const d::RunResult run = d::RunClient(d::HomeArguments(home) + sampleheadless::kLogOnlyWindow + " -quit-after-frames 100000" + c.arguments +
                                              d::kPastTheSplash);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("SampleScreens: unknown screen \"Nowhere\" in the tour"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("SampleScreens: unknown screen \"\""), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("SampleScreens: GUI listed twice in a row in the tour; shown once"), std::string::npos) << run.output;
        if (c.aside != nullptr)
        {
            EXPECT_NE(run.output.find(c.aside), std::string::npos) << run.output;
        }
        std::vector<std::string> shown;
        const std::regex showing("SampleScreens: showing ([A-Za-z]+) \\(([a-z]+)\\)");
        for (std::sregex_iterator it(run.output.begin(), run.output.end(), showing), end; it != end; ++it)
            shown.push_back((*it)[1].str() + " " + (*it)[2].str());
        EXPECT_EQ(shown, (std::vector<std::string>{"Text tour", "GUI tour", "UI tour"})) << run.output;
        const size_t done = run.output.find("SampleScreens: tour of 3 screens done, quitting");
        ASSERT_NE(done, std::string::npos) << run.output;
        EXPECT_LT(run.output.find("SampleScreens: tour read UI's fit (3 of 3)"), done) << run.output;
    }
}

// A key pressed during a tour, before or after the tour has shown its next stop: the tour goes on
// after the screen the key showed (its fit read and its capture taken), never waiting for ever
// for a stop no longer shown; it ends by itself, well before the frame bound.
TEST(SampleScreenArgument, ATourLeftByAKeyGoesOnAfterTheScreenTheKeyShowed)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    for (int late : {0, 6})
    {
        SCOPED_TRACE("the key " + std::to_string(late) + " frames after the first capture is stored");
        pal::TemporaryFolders home;
        const std::string documents = home.Root() + "/Documents";
        std::string script = "wait-file " + documents + "/screen_World.png\n";
        for (int i = 0; i < late; ++i)
            script += "frame\n";
        script += "key-down 6\nframe\nkey-up 6\nframe\n";
        const std::string scriptPath = home.Root() + "/input.txt";
        std::ofstream(scriptPath) << script;
        const d::RunResult run = d::RunClient(d::HomeArguments(home) + " -sample-screens World,UI,GUI -sample-capture -capture-framerate 30"
                                              " -quit-after-frames 900 -input-script '" + scriptPath + "'" + d::kPastTheSplash +
                                              sampleheadless::kLogOnlyWindow);
        ASSERT_EQ(run.status, 0) << run.output;
        const size_t key = run.output.find("SampleScreens: showing Audio (key)");
        ASSERT_NE(key, std::string::npos) << run.output;
        EXPECT_NE(run.output.find("SampleScreens: captured Audio true", key), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("SampleScreens: showing GUI (tour)", key), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("SampleScreens: tour of 3 screens done, quitting"), std::string::npos) << run.output;
    }
}

// A tour's captures are taken at the same game time after the one before whenever the writer
// thread answers or the GI settles: a stop that waits for either holds game time meanwhile, so the
// next stop shows at the moment it would on an idle machine and its subjects (the swaying tree,
// the swinging ball, the actor's hits) are where they would be. "-sample-tour-answer-late" takes
// each answer 30 frames later, as a loaded machine's writer gives it; "-sample-gi-restart" has
// each capture wait for a GI solved again from nothing too (a stop so waited some 54 frames on
// an idle machine, 84 or 85 under ctest -j8 beside it).
TEST(SampleScreenArgument, ATourCapturesEachScreenAtTheSameMomentHoweverLateTheAnswersCome)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    const std::regex capturing("SampleScreens: tour captures ([A-Za-z]+) at game time ([0-9.]+)");
    std::vector<std::vector<std::string>> moments;
    for (const char* late : {"", " -sample-tour-answer-late 30"})
    {
        SCOPED_TRACE(std::string("answers") + (*late ? " 30 frames late" : " as they come"));
        pal::TemporaryFolders home;
        const d::RunResult run = d::RunClient(d::HomeArguments(home) + " -sample-screens Effects,Audio,Wind -sample-capture -capture-framerate 30"
                                              " -sample-gi-restart -quit-after-frames 1200" + late + d::kPastTheSplash +
                                              sampleheadless::kLogOnlyWindow);
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_NE(run.output.find("SampleScreens: tour of 3 screens done, quitting"), std::string::npos) << run.output;
        // Each capture's game time after the one before (the first stop's own moment hangs on the
        // start's pace, which a start on that screen alone shares), in 1/30 s steps (the log's
        // three decimals round them).
        std::vector<std::string> seen;
        double before = -1;
        for (std::sregex_iterator it(run.output.begin(), run.output.end(), capturing), end; it != end; ++it)
        {
            const double at = std::stod((*it)[2].str());
            if (before >= 0)
                seen.push_back((*it)[1].str() + " " + std::to_string(std::lround((at - before) * 30)) + " frames of game time later");
            before = at;
        }
        ASSERT_EQ(seen.size(), 2u) << run.output;
        moments.push_back(seen);
    }
    EXPECT_EQ(moments[0], moments[1]);
}

// World at start; a replayed tap on the "UI" tab; the key 3 (Lists); Right (Text); Right
// (Animation); Left (Text again). Each step waits for the capture of the screen before it, so
// the taps and keys reach a screen that is up.
TEST(SampleScreenSwitching, TheTabBarByTouchAndTheKeysSwitchScreens)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const std::string documents = home.Root() + "/Documents";
    // The bar's layout depends on the labels alone: the default start's log gives it.
    d::TabBar bar;
    {
        const d::RunResult layout = d::DefaultStart();
        ASSERT_TRUE(d::ParseTabBar(layout.output, &bar)) << layout.output;
    }
    const std::string tap = d::TabTap(bar, 1);
    auto key = [](const char* k) { return std::string("key-down ") + k + "\nframe\nkey-up " + k + "\nframe\n"; };
    const std::string script = "wait-file " + documents + "/screen_World.png\n" + tap + "wait-file " + documents +
                               "/screen_UI.png\n" + key("3") + "wait-file " + documents + "/screen_Lists.png\n" +
                               key("right") + "wait-file " + documents + "/screen_Text.png\n" + key("right") +
                               "wait-file " + documents + "/screen_Animation.png\n" + key("left");
    const std::string scriptPath = home.Root() + "/input.txt";
    std::ofstream(scriptPath) << script;
    // Game time steps a fixed 1/30 s a frame: the spinner's turn in each capture does not follow
    // how long the frames took.
    const d::RunResult run =
        d::RunClient(d::HomeArguments(home) + " -sample-capture -capture-framerate 30 -quit-after-frames 700 -input-script '" + scriptPath + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    size_t at = 0;
    for (const char* line : {"SampleScreens: showing World (start)", "SampleScreens: showing UI (tab)",
                             "SampleScreens: showing Lists (key)", "SampleScreens: showing Text (key)",
                             "SampleScreens: showing Animation (key)", "SampleScreens: showing Text (key)"})
    {
        const size_t found = run.output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << run.output;
        at = found + 1;
    }
    // The screens switched to are drawn as when started on: markers and the highlighted tab.
    for (size_t i : {size_t(1), size_t(2), size_t(3), size_t(4)})
        d::ExpectPicture(documents + "/screen_" + d::Cases()[i].name + ".png", d::Cases()[i], run.output);
}

// The tabs take no keyboard navigation and a click leaves none selected: a tap on the GI tab,
// Left twice (Movie, Terrain), the key 2 (UI), then Return and Space (which would press a
// selected tab) and the key 3 (Lists). No tab is pressed after the tap; on the UI and Lists
// captures the lit tab is the shown screen's and every other tab has the same plain fill (no
// selected tint on the Terrain tab, or on GI).
TEST(SampleScreenTabBar, TheTabsTakeNoKeyboardSelectionAndAClickLeavesNoneSelected)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const std::string documents = home.Root() + "/Documents";
    d::TabBar bar;
    {
        const d::RunResult layout = d::DefaultStart();
        ASSERT_TRUE(d::ParseTabBar(layout.output, &bar)) << layout.output;
    }
    ASSERT_EQ(bar.tabs.size(), d::Cases().size());
    auto key = [](const char* k) { return std::string("key-down ") + k + "\nframe\nkey-up " + k + "\nframe\n"; };
    auto wait = [&](const char* screen) { return "wait-file " + documents + "/screen_" + screen + ".png\n"; };
    const std::string script = wait("World") + d::TabTap(bar, 18) + wait("GI") + key("left") + wait("Movie") + key("left") +
                               wait("Terrain") + key("2") + wait("UI") + key("return") + key("space") + key("3") + wait("Lists");
    const std::string scriptPath = home.Root() + "/input.txt";
    std::ofstream(scriptPath) << script;
    const d::RunResult run =
        d::RunClient(d::HomeArguments(home) + " -sample-capture -capture-framerate 30 -quit-after-frames 900 -sample-quit-once-captured Lists -input-script '" +
                     scriptPath + "'" + d::kPastTheSplash);
    ASSERT_EQ(run.status, 0) << run.output;
    size_t at = 0;
    for (const char* line : {"SampleScreens: showing GI (tab)", "SampleScreens: showing Movie (key)",
                             "SampleScreens: showing Terrain (key)", "SampleScreens: showing UI (key)",
                             "SampleScreens: showing Lists (key)", "SampleScreens: captured Lists true"})
    {
        const size_t found = run.output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << run.output;
        at = found + 1;
    }
    const size_t tapped = run.output.find("SampleScreens: showing GI (tab)");
    EXPECT_EQ(run.output.find("(tab)", tapped + 32), std::string::npos) << "a tab pressed by a key\n" << run.output;
    // The Lists capture shows a page of its page view at any machine speed: the view turns on
    // game time (1/30 s a frame here), its first turn 2 s after it is fed on showing, past the
    // capture 40 frames in, and the capture waits out a turn in any case (the screen says when
    // it is in one).
    for (size_t i : {size_t(1), size_t(2)})
    {
        const d::ScreenCase& c = d::Cases()[i];
        SCOPED_TRACE(c.name);
        d::ExpectPicture(documents + "/screen_" + c.name + ".png", c, run.output);
        d::Picture picture;
        ASSERT_TRUE(d::ReadPng(documents + "/screen_" + c.name + ".png", picture));
        // The other tabs' fills all alike: the mean of the first plain tab's strip, and each
        // other's within 3 a channel of it (a selected tint darkens one by some 7).
        std::vector<d::Measure> plain;
        for (int tab = 1; tab <= int(bar.tabs.size()); ++tab)
            if (tab != c.index)
                plain.push_back(d::MeasureRegion(picture, d::TabMarker(bar, tab, false)));
        for (size_t t = 1; t < plain.size(); ++t)
        {
            EXPECT_NEAR(plain[t].r, plain[0].r, 3) << "plain tab " << t;
            EXPECT_NEAR(plain[t].g, plain[0].g, 3) << "plain tab " << t;
            EXPECT_NEAR(plain[t].b, plain[0].b, 3) << "plain tab " << t;
        }
    }
}

// The translated title switches on the Text screen however late it is shown: started on World,
// left there for five seconds of game time (the title's screen hidden all along), then the key 4:
// the title reads French, then English, in their fonts, and the switching never gives up.
TEST(SampleScreenSwitching, TheTranslatedTitleSwitchesWhenItsScreenIsShownLate)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const std::string documents = home.Root() + "/Documents";
    std::string script = "wait-file " + documents + "/screen_World.png\n";
    for (int i = 0; i < 150; ++i)
        script += "frame\n";
    script += "key-down 4\nframe\nkey-up 4\nframe\nwait-file " + documents + "/screen_Text.png\n";
    const std::string scriptPath = home.Root() + "/input.txt";
    std::ofstream(scriptPath) << script;
    const d::RunResult run = d::RunClient(d::HomeArguments(home) + " -sample-capture -capture-framerate 30 -quit-after-frames 640 -input-script '" +
                                          scriptPath + "'" + sampleheadless::kLogOnlyWindow);
    ASSERT_EQ(run.status, 0) << run.output;
    const size_t shown = run.output.find("SampleScreens: showing Text (key)");
    ASSERT_NE(shown, std::string::npos) << run.output;
    const size_t french = run.output.find("SampleLists: title in language 14 reads Du texte en deux langues in SampleSerif", shown);
    EXPECT_NE(french, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("SampleLists: title in language 10 reads Text in two languages in SampleSans", french), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("did not switch"), std::string::npos) << run.output;
}

namespace samplescreenstests_detail
{
// The default window's start into the DebugWalk scene and back by its button: K on World (once
// captured), the scene's capture, then a replayed tap on the button's centre (as the main script
// places it on the scene's overlay canvas, 8 units in from the top-left corner, 200 x 30: 108 x
// 23 pixels down from the top-left, half that in window points at the default window's scale 2).
// Made once (SharedStart.h): the button's test reads all of it, the camera's test the capture the
// scene took before the tap.
RunResult DebugWalkButtonStart()
{
    const std::string documents = samplesharedstart::Root("debugwalk_button") + "/Documents";
    const double x = 108 / 2.0, y = 23 / 2.0;
    char tap[160];
    std::snprintf(tap, sizeof(tap), "1.00 down %.1f %.1f\nframe\n1.10 up %.1f %.1f\nframe\n", x, y, x, y);
    return samplesharedstart::Run("debugwalk_button", "-sample-capture -capture-framerate 30 -quit-after-frames 330",
                                  "wait-file " + documents + "/screen_World.png\nkey-down k\nframe\nkey-up k\nframe\n" +
                                      "wait-file " + documents + "/debugwalk.png\n" + tap);
}
} // namespace samplescreenstests_detail

// The World screen's way into the debug character controller's "DebugWalk" scene and back: the
// key K (as its button) loads the scene in place of the showcase; its captures show the scene's
// own camera (its sky where the tab bar was) over its lit ground, the character in the middle
// standing out of the ground around it, none of the showcase; holding d between the two captures
// walks it (the view changes); K again restarts the game on the showcase, whose World screen is
// drawn again as at a start. No script exception
// on the way (the showcase's delayed calls die with its objects, the closed script's pending
// callbacks with its state), and the read-outs' textures outlive the scene load's unused-asset
// sweep (no null texture drawn).
TEST(SampleDebugWalkScene, TheWorldScreenOpensItTheCharacterWalksLitAndKLeadsBack)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const std::string documents = home.Root() + "/Documents";
    std::string hold;
    for (int i = 0; i < 20; ++i)
        hold += "frame\n";
    const std::string script = "wait-file " + documents + "/screen_World.png\nkey-down k\nframe\nkey-up k\nframe\n" +
                               "wait-file " + documents + "/debugwalk.png\nkey-down d\n" + hold + "key-up d\nframe\n" +
                               "wait-file " + documents + "/debugwalk_later.png\nkey-down k\nframe\nkey-up k\nframe\n";
    const std::string scriptPath = home.Root() + "/input.txt";
    std::ofstream(scriptPath) << script;
    const d::RunResult run =
        d::RunClient(d::HomeArguments(home) + " -sample-capture -capture-framerate 30 -quit-after-frames 700 -input-script '" + scriptPath + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    size_t at = 0;
    for (const char* line : {"SampleScreens: showing World (start)", "Main: opening the DebugWalk scene (key)",
                             "Main: DebugWalk scene loaded", "Main: DebugWalk captured debugwalk.png true",
                             "Main: back to the showcase from the DebugWalk scene (key)",
                             "SampleScreens: showing World (start)", "SampleScreens: captured World true"})
    {
        const size_t found = run.output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << run.output;
        at = found + 1;
    }
    // The showcase made afresh: its World screen drawn as at a start (the capture taken again).
    d::ExpectPicture(documents + "/screen_World.png", d::Cases()[0], run.output);
    for (const char* line : {"LuaBridgeException", "NullReferenceException", "null texture passed to GUI.DrawTexture"})
        EXPECT_EQ(run.output.find(line), std::string::npos) << "in the client's output: " << line << "\n" << run.output;
    d::Picture walk, later;
    ASSERT_TRUE(d::ReadPng(documents + "/debugwalk.png", walk)) << run.output;
    ASSERT_TRUE(d::ReadPng(documents + "/debugwalk_later.png", later)) << run.output;
    // The sky reaches up to where the tab bar lay (3 to 21 units down): no bar over it.
    const d::Marker sky = samplemarkers::Colour("DebugWalk: its camera's sky where the tab bar was", {0.25, 0.03, 0.85, 0.17}, {89, 128, 178}, 25);
    const d::Marker ground = samplemarkers::Lit("DebugWalk: its lit ground", {0.05, 0.8, 0.3, 0.95}, 40);
    std::string what;
    EXPECT_TRUE(d::Shows(walk, sky, &what)) << what;
    EXPECT_TRUE(d::Shows(walk, ground, &what)) << what;
    // The character in the middle: some of its pixels stand out of the mean of the ground beside
    // it (the same rows) by more than 20.
    auto standsOut = [](const d::Picture& p, double x0, double x1, double y0, double y1, double bx0, double bx1) {
        double mean = 0;
        long n = 0;
        for (int y = int(y0 * p.height); y < int(y1 * p.height); ++y)
            for (int x = int(bx0 * p.width); x < int(bx1 * p.width); ++x, ++n)
                mean += (p.At(x, y)[0] + p.At(x, y)[1] + p.At(x, y)[2]) / 3.0;
        mean /= double(std::max(1L, n));
        long out = 0, all = 0;
        for (int y = int(y0 * p.height); y < int(y1 * p.height); ++y)
            for (int x = int(x0 * p.width); x < int(x1 * p.width); ++x, ++all)
                out += std::abs((p.At(x, y)[0] + p.At(x, y)[1] + p.At(x, y)[2]) / 3.0 - mean) > 20 ? 1 : 0;
        return double(out) / double(std::max(1L, all));
    };
    EXPECT_GE(standsOut(walk, 0.44, 0.56, 0.45, 0.8, 0.05, 0.2), 0.05) << "the character is not made out";
    // The walk changed the view below the sky.
    ASSERT_EQ(walk.width, later.width);
    ASSERT_EQ(walk.height, later.height);
    long changed = 0, all = 0;
    for (int y = walk.height / 2; y < walk.height; ++y)
        for (int x = 0; x < walk.width; ++x, ++all)
        {
            const unsigned char *a = walk.At(x, y), *b = later.At(x, y);
            changed += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30 ? 1 : 0;
        }
    EXPECT_GE(double(changed) / double(all), 0.01) << "walking changed " << changed << " of " << all << " pixels";
}

// The DebugWalk scene's camera framed as the showcase's main camera is: in a window narrower
// than 16:9 its field widens until the default window's view fits the width, so the posts at
// the picture's sides there stay in the picture, at the same share of its width and nearer its
// middle by the window's aspect against 16:9 (the fit scales the default picture about the
// middle). The default window's row places the two outermost posts the others read; it reads the
// button's start (DebugWalkButtonStart), which captures the scene before its tap.
TEST(SampleDebugWalkScene, ItsCameraKeepsTheDefaultViewInSightInNarrowerWindows)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    // The posts' lit fronts as the default window shows them (some 34 103 68; the ground around
    // them some 51 158 111).
    struct Post
    {
        const char* name;
        d::Box box;
    } posts[] = {{"DebugWalk: the left post", {0.28, 0.44, 0.30, 0.53}},
                 {"DebugWalk: the right post", {0.835, 0.56, 0.86, 0.66}}};
    // The default window's row last: by then the button's test, next to this one in the program,
    // has mostly made its start, and under ctest -j this test seldom waits on it.
    for (const auto& [width, height] : {std::pair{320, 480}, std::pair{480, 320}, std::pair{1334, 750}})
    {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        pal::TemporaryFolders home;
        std::string documents = home.Root() + "/Documents";
        d::RunResult run;
        if (width == 1334 && height == 750)
        {
            // The default window's: the button's start, its scene captured before the tap.
            run = d::DebugWalkButtonStart();
            documents = samplesharedstart::Root("debugwalk_button") + "/Documents";
        }
        else
        {
            const std::string scriptPath = home.Root() + "/input.txt";
            std::ofstream(scriptPath) << "wait-file " + documents + "/screen_World.png\nkey-down k\nframe\nkey-up k\nframe\n";
            run = d::RunClient(d::HomeArguments(home) + " -sample-capture -capture-framerate 30 " +
                               "-quit-after-frames 330 -window-size " + std::to_string(width) + "x" +
                               std::to_string(height) + " -input-script '" + scriptPath + "'");
        }
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_NE(run.output.find("Main: DebugWalk captured debugwalk.png true"), std::string::npos) << run.output;
        d::Picture walk;
        ASSERT_TRUE(d::ReadPng(documents + "/debugwalk.png", walk)) << run.output;
        ASSERT_EQ(walk.width, width);
        const double scale = std::min(1.0, (double(width) / height) / (16.0 / 9.0));
        for (const Post& post : posts)
        {
            const d::Box fitted{post.box.x0, 0.5 + (post.box.y0 - 0.5) * scale, post.box.x1,
                                0.5 + (post.box.y1 - 0.5) * scale};
            std::string what;
            EXPECT_TRUE(d::Shows(walk, samplemarkers::Colour(post.name, fitted, {34, 103, 68}, 20), &what)) << what;
        }
    }
}

// The DebugWalk scene's button back to the showcase: a replayed tap on it (the button's centre
// as the main script places it on the scene's overlay canvas, 8 units in from the top-left
// corner, 200 x 30: 108 x 23 pixels down from the top-left, half that in window points at the
// default window's scale 2; the script logs where it is: DebugWalkButtonStart) restarts the game
// on the showcase. Its
// label is laid out narrower than the button and drawn on one line: in the capture its dark ink
// spans fewer rows than two lines would and keeps clear of the button's bottom edge.
TEST(SampleDebugWalkScene, ItsButtonLeadsBackToTheShowcase)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    const std::string documents = samplesharedstart::Root("debugwalk_button") + "/Documents";
    const d::RunResult run = d::DebugWalkButtonStart();
    ASSERT_EQ(run.status, 0) << run.output;
    size_t at = 0;
    for (const char* line : {"SampleScreens: showing World (start)", "Main: opening the DebugWalk scene (key)",
                             "Main: DebugWalk scene loaded", "Main: walk back button at 108 727",
                             "Main: DebugWalk captured debugwalk.png true",
                             "Main: back to the showcase from the DebugWalk scene (button)",
                             "SampleScreens: showing World (start)"})
    {
        const size_t found = run.output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << run.output;
        at = found + 1;
    }
    for (const char* line : {"LuaBridgeException", "NullReferenceException"})
        EXPECT_EQ(run.output.find(line), std::string::npos) << "in the client's output: " << line << "\n" << run.output;
    const std::regex laidOut("Main: walk back label ([0-9]+) wide in ([0-9]+)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.output, m, laidOut)) << run.output;
    EXPECT_LT(std::stod(m[1].str()), std::stod(m[2].str()));
    d::Picture walk;
    ASSERT_TRUE(d::ReadPng(documents + "/debugwalk.png", walk)) << run.output;
    // The button's pixels (8 to 208 across, 8 to 38 down, one in from each edge); its label's
    // rows: those with a pixel darker than 110 (the factory's dark text on its light fill).
    int first = -1, last = -1;
    for (int y = 9; y < 37; ++y)
        for (int x = 9; x < 207; ++x)
        {
            const unsigned char* px = walk.At(x, y);
            if ((px[0] + px[1] + px[2]) / 3 < 110)
            {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    ASSERT_GE(first, 0) << "no label drawn on the button";
    EXPECT_LE(last - first + 1, 18) << "the label's ink spans rows " << first << " to " << last << ": more than one line";
    EXPECT_LE(last, 34) << "the label reaches the button's bottom edge";
}

// F1 opens the diagnostics bench over whatever screen is shown: pressed on World, it stays open
// when Right moves on to UI, whose capture shows the bench's title bar.
TEST(SampleDiagnosticsBench, F1OpensTheBenchOverTheShownScreen)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const std::string documents = home.Root() + "/Documents";
    const std::string script = "wait-file " + documents + "/screen_World.png\nkey-down f1\nframe\nkey-up f1\nframe\n" +
                               "key-down right\nframe\nkey-up right\nframe\nwait-file " + documents + "/screen_UI.png\n";
    const std::string scriptPath = home.Root() + "/input.txt";
    std::ofstream(scriptPath) << script;
    const d::RunResult run =
        d::RunClient(d::HomeArguments(home) + " -sample-capture -capture-framerate 30 -quit-after-frames 400 -input-script '" + scriptPath + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NE(run.output.find("SampleScreens: showing UI (key)"), std::string::npos) << run.output;
    d::Picture world, ui;
    ASSERT_TRUE(d::ReadPng(documents + "/screen_World.png", world)) << run.output;
    ASSERT_TRUE(d::ReadPng(documents + "/screen_UI.png", ui)) << run.output;
    std::string what;
    EXPECT_FALSE(d::Shows(world, d::kBenchTitle, &what)) << "closed before F1: " << what;
    EXPECT_TRUE(d::Shows(ui, d::kBenchTitle, &what)) << "open after F1: " << what;
    EXPECT_TRUE(d::Shows(ui, d::kBenchFoot, &what)) << what;
}

// What a script holds lives through the passes that unload unused assets, and the sample's own
// delayed steps never touch what a scene change destroyed, in one start on World. The test
// script (at the main script's frame 90) makes textures held each way a script holds one (a
// global, an upvalue, a table field, a suspended coroutine's local, the registry, a pending
// delayed call), asks for the memory release (its pass), makes the Lists steps of the showcase
// again with every object they look at active (as at a start: the Text and UI screens' own), and
// then K opens the debug walk, whose scene load in single mode destroys the showcase and runs
// the pass again. Those steps fall due a second later, after the scene went: bound to the
// objects they touch they are dropped (an unbound one raised "the GameObject was destroyed").
// The textures are read once the scene has loaded and the steps were due.
TEST(SampleScriptLifetimes, HeldObjectsSurviveTheMemoryReleaseAndASceneLoadAndDelayedStepsOfTheGoneSceneAreDropped)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const std::string pressK = home.Root() + "/press-k";
    const std::string script = home.Root() + "/lifetimes.lua";
    std::ofstream(script) << "local kFile = '" << pressK << "'\n" << R"lua(
local SampleScreens = require("SampleScreens")
local SampleLists = require("SampleLists")
local Texture2D = QuarnEngine.Texture2D
KeepTex = Texture2D(8, 8)
local up = Texture2D(8, 8)
local held = {inner = {tex = Texture2D(8, 8)}}
local co = coroutine.create(function()
    local t = Texture2D(8, 8)
    coroutine.yield()
    return t.width
end)
coroutine.resume(co)
debug.getregistry().TestKeepTex = Texture2D(8, 8)
local delayed = "not run"
do
    local t = Texture2D(8, 8)
    VelmoraRuntime.Scheduler.Delay(function()
        local ok, w = pcall(function() return t.width end)
        delayed = tostring(w)
    end, 2)
end
local function Width(get)
    local ok, w = pcall(function() return get().width end)
    return tostring(w)
end
GameBootstrap.ReleaseMemory()
-- The Text screen's button and the UI screen's accordion active together, as at a start.
SampleScreens.Switch(4, "key")
local chain = {}
local t = QuarnEngine.GameObject.Find("Screen Button").transform
while t ~= nil do
    chain[#chain + 1] = t.gameObject
    t = t.parent
end
SampleScreens.Switch(2, "key")
for _, o in ipairs(chain) do
    o:SetActive(true)
end
SampleLists.Start()
SampleScreens.Switch(1, "key")
local f = io.open(kFile, "w")
f:write("k")
f:close()
local loaded = false
VelmoraRuntime.Scheduler.AddFrameListener(function()
    if not loaded and SampleScreens.walkLoadedAt ~= nil then
        loaded = true
        VelmoraRuntime.Scheduler.Delay(function()
            local ok, c = coroutine.resume(co)
            log("Test: held: global " .. Width(function() return KeepTex end) .. ", upvalue " .. Width(function() return up end)
                .. ", table field " .. Width(function() return held.inner.tex end)
                .. ", registry " .. Width(function() return debug.getregistry().TestKeepTex end)
                .. ", coroutine " .. tostring(c) .. ", delayed call " .. delayed)
            VelmoraNative.NativeDevice.Quit()
        end, 2.5)
    end
end)
)lua";
    const std::string input = home.Root() + "/input.txt";
    std::ofstream(input) << "wait-file " << pressK << "\nkey-down k\nframe\nkey-up k\nframe\n";
    const d::RunResult run = d::RunClient(d::HomeArguments(home) + " -sample-screen World -sample-run-script '" + script +
                                          "' -input-script '" + input + "' -quit-after-frames 3000" + d::kPastTheSplash +
                                          sampleheadless::kLogOnlyWindow);
    ASSERT_EQ(run.status, 0) << run.output;
    size_t at = 0;
    for (const char* line : {"Main: running the test script", "Main: memory release", "Main: the test script ended \n",
                             "Main: opening the DebugWalk scene (key)", "Main: DebugWalk scene loaded",
                             "Test: held: global 8, upvalue 8, table field 8, registry 8, coroutine 8, delayed call 8"})
    {
        const size_t found = run.output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << run.output;
        at = found + 1;
    }
    // Both passes ran: the memory release's, and the scene load's (before or after its callback).
    const std::string pass = "unused Assets to reduce memory usage";
    int passes = 0;
    for (size_t p = run.output.find(pass, run.output.find("Main: memory release")); p != std::string::npos;
         p = run.output.find(pass, p + 1))
        ++passes;
    EXPECT_GE(passes, 2) << run.output;
    for (const char* line : {"LuaBridgeException", "was destroyed"})
        EXPECT_EQ(run.output.find(line), std::string::npos) << "in the client's output: " << line << "\n" << run.output;
}

// K three frames after a restart (the test script asks for it at the main script's frame 90):
// the restarted showcase's delayed looks (the framework renderers' half a second on, the Lists
// click targets' second) fall due after the debug walk's scene load destroyed what they read,
// and are dropped with it: no script error, no crash report.
TEST(SampleScriptLifetimes, KRightAfterARestartLeavesTheShowcasesDelayedStepsNothingToTouch)
{
    namespace d = samplescreenstests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const std::string restarted = home.Root() + "/restarted";
    const std::string script = home.Root() + "/restart.lua";
    std::ofstream(script) << "local marker = '" << restarted << "'\n" << R"lua(
local f = io.open(marker, "r")
if f ~= nil then
    f:close()
    return
end
f = io.open(marker, "w")
f:write("r")
f:close()
log("Test: restarting")
GameBootstrap.Restart()
)lua";
    std::string input = "wait-file " + restarted + "\nframe\nframe\nframe\nkey-down k\nframe\nkey-up k\n";
    for (int i = 0; i < 60; ++i)
        input += "frame\n";
    const std::string inputPath = home.Root() + "/input.txt";
    std::ofstream(inputPath) << input;
    const d::RunResult run = d::RunClient(d::HomeArguments(home) + " -sample-screen World -sample-run-script '" + script +
                                          "' -input-script '" + inputPath + "' -quit-after-frames 240" + d::kPastTheSplash +
                                          sampleheadless::kLogOnlyWindow);
    ASSERT_EQ(run.status, 0) << run.output;
    size_t at = 0;
    for (const char* line : {"Test: restarting", "LuaState: started", "Main: opening the DebugWalk scene (key)",
                             "Main: DebugWalk scene loaded"})
    {
        const size_t found = run.output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << run.output;
        at = found + 1;
    }
    for (const char* line : {"LuaBridgeException", "was destroyed"})
        EXPECT_EQ(run.output.find(line), std::string::npos) << "in the client's output: " << line << "\n" << run.output;
}
