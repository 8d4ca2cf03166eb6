// The showcase's texts on a phone-sized window, portrait (320 x 480) and landscape (480 x 320),
// on the laptop-sized 960 x 540 and 1024 x 576 and on the default window: at each size one
// headless start tours the screens ("-sample-screens UI,Text,... -window-size WxH": each shown in
// turn as a switch of tabs shows it, the next once the shown one's fit is logged, the client
// quitting itself after the last), and each text's drawn extent is read from the client's own log
// between the screen's showing and the tour's reading of its fit, as the engine lays the texts out
// 30 frames after the screen shows (SamplePageFit.lua: each text's box through its transforms to
// window pixels, narrowed to the width its lines take, and whether its lines need more height
// than its box holds; the immediate-mode GUI's panel from its own placement, GUIShowcase.cpp).
// Every text starts and ends inside the window and none loses a line (the GUI panel ends above
// the window's bottom edge too). A table of the screens that lost text at the right edge of a
// phone-sized window, read at every size.
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/support/ProcessRun.h"
#include "tests/tools/sample/screens/HeadlessClient.h"
#include "tests/tools/sample/SampleMarkers.h"
#include "tests/tools/sample/runsh/RunShSupport.h"
#include "tests/tools/sample/screens/ScreenCapturePng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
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

// The headless client at a window size with the sample's options `options`, quit after `frames`.
testsupport::ProcessResult RunClient(const pal::TemporaryFolders& home, const std::string& options, int width, int height,
                                     int frames)
{
    return sampleheadless::RunClient(home, options + " -window-size " + std::to_string(width) + "x" + std::to_string(height) +
                                               " -quit-after-frames " + std::to_string(frames));
}

// The frames of a start on one screen: it shows about frame 70, its fit is logged 30 frames later.
constexpr int kScreenFrames = 180;

// A tour of `screens` in that order; it quits itself after the last one's fit (some 31 frames a
// screen; with "-sample-capture" in `more` after its capture too, 41 frames and more), the frame
// bound only ends a tour that stalls.
testsupport::ProcessResult RunTour(const pal::TemporaryFolders& home, const std::vector<std::string>& screens, int width, int height,
                                   const std::string& more = "")
{
    std::string list;
    for (const std::string& screen : screens)
        list += (list.empty() ? "" : ",") + screen;
    return RunClient(home, "-sample-screens " + list + more, width, height, kScreenFrames + 120 * int(screens.size()));
}

// The tour's log up to its reading of the screen's fit, and where in it the screen was shown;
// false when the tour did not show it or did not read its fit.
bool TourPart(const std::string& log, const std::string& screen, std::string* part, size_t* shownAt)
{
    const size_t shown = log.find("SampleScreens: showing " + screen + " (tour)\n");
    if (shown == std::string::npos)
        return false;
    const size_t read = log.find("SampleScreens: tour read " + screen + "'s fit", shown);
    if (read == std::string::npos)
        return false;
    *part = log.substr(0, read);
    *shownAt = shown;
    return true;
}

// The extent's lines: a page's texts (logged 30 frames after it shows, and again once a text
// its script fills later is filled), or the GUI panel's placements (it is placed again when the
// window or the bar changes), in the log's order.
struct Extent
{
    double left = 0, right = 0, top = 0, bottom = 0;
    int width = 0, height = 0;
    std::string cut, widest;
    bool downChecked = false;
};

std::vector<Extent> ReadExtents(const std::string& log, const std::string& screen, bool gui)
{
    const std::regex page("SamplePageFit: " + screen +
                          " texts from (-?[0-9.]+) to (-?[0-9.]+) of ([0-9]+) px \\(furthest ([^)]*)\\), cut ([^\n]*)");
    const std::regex panel("SampleGUI: panel at scale [0-9.]+ [a-z ]+, from (-?[0-9.]+) to (-?[0-9.]+) of ([0-9.]+) px "
                           "across, (-?[0-9.]+) to (-?[0-9.]+) of ([0-9.]+) down");
    std::vector<Extent> all;
    for (std::sregex_iterator it(log.begin(), log.end(), gui ? panel : page), end; it != end; ++it)
    {
        const std::smatch& m = *it;
        Extent* out = &all.emplace_back();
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
    return all;
}
// A screen of the table: every size's tour reads it.
struct TextFitRow
{
    const char* screen;
    bool gui; // the immediate-mode GUI's panel, not a page's texts
};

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

namespace samplescreentextfittests_detail
{
struct WindowSize
{
    int width, height;
};

std::string SizeName(const WindowSize& size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

void PrintTo(const WindowSize& size, std::ostream* out)
{
    *out << SizeName(size);
}

const std::vector<WindowSize>& TextFitSizes()
{
    static const std::vector<WindowSize> sizes = {{320, 480}, {480, 320}, {960, 540}, {1024, 576}, {1334, 750}};
    return sizes;
}
} // namespace samplescreentextfittests_detail

// One case a window size: its one client start tours every screen of the table (a case a screen
// would start the client once a screen and size, since each case is a process of its own).
class SampleScreenTextFit : public ::testing::TestWithParam<samplescreentextfittests_detail::WindowSize>
{
};

TEST_P(SampleScreenTextFit, ItsTextIsWholeInAPhoneSizedWindowAndTheDefaultOne)
{
    namespace d = samplescreentextfittests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    const d::WindowSize& size = GetParam();
    std::vector<std::string> screens;
    for (const d::TextFitRow& row : d::Rows())
        screens.push_back(row.screen);
    pal::TemporaryFolders home;
    const testsupport::ProcessResult run = d::RunTour(home, screens, size.width, size.height);
    ASSERT_EQ(run.status, 0) << run.output;
    // It quit by itself after the last screen, not at the frame bound.
    EXPECT_NE(run.output.find("SampleScreens: tour of " + std::to_string(screens.size()) + " screens done"), std::string::npos)
        << run.output;
    bool logShown = false; // the client's log, printed with the first screen that misses its line
    for (const d::TextFitRow& row : d::Rows())
    {
        SCOPED_TRACE(std::string(row.screen) + " at " + d::SizeName(size));
        std::string part;
        size_t shownAt = 0;
        const bool toured = d::TourPart(run.output, row.screen, &part, &shownAt);
        // A page's texts are logged on its screen (each line read: the Stats overlay's text before
        // and after its first report); the GUI panel's placement whenever it changes (its first
        // frames at the start included), so its last line before the read holds.
        std::vector<d::Extent> extents = toured ? d::ReadExtents(row.gui ? part : part.substr(shownAt), row.screen, row.gui)
                                                : std::vector<d::Extent>();
        if (extents.empty())
        {
            ADD_FAILURE() << (!toured ? "the tour did not show the screen and read its fit" : "no extent logged on the screen")
                          << (logShown ? "" : "\n" + run.output);
            logShown = true;
            continue;
        }
        if (row.gui)
            extents.erase(extents.begin(), extents.end() - 1);
        for (const d::Extent& extent : extents)
        {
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
}

INSTANTIATE_TEST_SUITE_P(Showcase, SampleScreenTextFit, ::testing::ValuesIn(samplescreentextfittests_detail::TextFitSizes()),
                         [](const ::testing::TestParamInfo<samplescreentextfittests_detail::WindowSize>& info)
                         { return samplescreentextfittests_detail::SizeName(info.param); });

namespace samplescreentextfittests_detail
{
// A banded caption's rows from the client's log (window pixels down from the top): its lines,
// its band and the page's fitted view of the default window.
struct CaptionRows
{
    double linesTop = 0, linesBottom = 0, bandTop = 0, bandBottom = 0, viewTop = 0, viewBottom = 0;
    int height = 0;
    std::string where;
};

bool ReadCaption(const std::string& log, const std::string& screen, CaptionRows* out)
{
    const std::regex line("SamplePageFit: " + screen +
                          " caption [^\n]* lines from (-?[0-9.]+) to (-?[0-9.]+) px down, band from (-?[0-9.]+) to "
                          "(-?[0-9.]+), view from (-?[0-9.]+) to (-?[0-9.]+) of ([0-9]+) px \\(([a-z ]+)\\)");
    bool found = false;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    {
        const std::smatch& m = *it;
        found = true;
        out->linesTop = std::stod(m[1].str());
        out->linesBottom = std::stod(m[2].str());
        out->bandTop = std::stod(m[3].str());
        out->bandBottom = std::stod(m[4].str());
        out->viewTop = std::stod(m[5].str());
        out->viewBottom = std::stod(m[6].str());
        out->height = std::stoi(m[7].str());
        out->where = m[8].str();
    }
    return found;
}

// The light text's pixels (a channel mean over 150; the band is near black) in the rows
// [y0, y1) of the picture.
long LightPixels(const samplescreenpng::Picture& p, int y0, int y1)
{
    long light = 0;
    for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y)
        for (int x = 0; x < p.width; ++x)
        {
            const unsigned char* px = p.At(x, y);
            light += (px[0] + px[1] + px[2]) / 3 > 150 ? 1 : 0;
        }
    return light;
}

// A screen whose 3D subject sits under a banded caption, and the subject's parts (the default
// window's markers, where the phone's fitted view shows them).
struct CaptionRow
{
    const char* screen;
    std::vector<samplemarkers::Marker> subject;
    // The band is opaque (the scene does not show through it): its edge rows hold no light
    // pixel but the text's.
    bool opaque = true;
};

const std::vector<CaptionRow>& CaptionRowsTable()
{
    using namespace samplemarkers::showcase;
    static const std::vector<CaptionRow> rows = {
        {"Wind", {kTreeFoot, kTreeMound, kTreeBent, kTreeCrown, kTreeCrownLeft, kTreeCrownRight, kTreeClear}},
        {"Video", {kVideoPicture, kVideoBand, kGroundAboveCaption}},
        {"Movie", {kMovieScreen, kGroundAboveCaption}},
        {"Terrain", {kTerrainGrass, kTerrainRock}},
        // The label panel of the rendering path and quality levels, placed over the scene's
        // upper left (the checker cube) and grown there when it wrapped.
        {"Effects", {kRigView, kLampShadow, kLampLit}, false},
    };
    return rows;
}
} // namespace samplescreentextfittests_detail

namespace samplescreentextfittests_detail
{
struct CaptionSize
{
    int width, height;
    bool portrait;
};

void PrintTo(const CaptionSize& size, std::ostream* out)
{
    *out << size.width << "x" << size.height;
}

// The screen's caption in the tour's part of the log (its line logged with its fit) and in its
// capture (taken before the tour moves on), as a start on it alone shows them.
void ExpectCaptionFits(const CaptionRow& row, const CaptionSize& size, const std::string& part, const std::string& documents,
                       const std::string& output)
{
    namespace phone = samplemarkers::phone;
    CaptionRows caption;
    ASSERT_TRUE(ReadCaption(part, row.screen, &caption)) << output;
    EXPECT_EQ(caption.height, size.height);
    // Every line inside the band.
    EXPECT_GE(caption.linesTop, caption.bandTop);
    EXPECT_LE(caption.linesBottom, caption.bandBottom);
    // Upright, the band is clear of the whole fitted view (the default window's picture).
    if (size.portrait)
    {
        EXPECT_TRUE(caption.bandBottom <= caption.viewTop + 0.5 || caption.bandTop >= caption.viewBottom - 0.5)
            << "the band (" << caption.bandTop << " to " << caption.bandBottom << ", " << caption.where << ") over the fitted view ("
            << caption.viewTop << " to " << caption.viewBottom << ")";
    }
    for (const samplemarkers::Marker& m : row.subject)
    {
        const samplemarkers::Marker shown = size.portrait ? phone::Portrait(m) : phone::Landscape(m);
        const double top = shown.box.y0 * size.height, bottom = shown.box.y1 * size.height;
        EXPECT_TRUE(bottom <= caption.bandTop || top >= caption.bandBottom)
            << m.name << " (rows " << top << " to " << bottom << ") under the caption's band (" << caption.bandTop << " to "
            << caption.bandBottom << ", " << caption.where << ")";
    }
    samplescreenpng::Picture picture;
    ASSERT_TRUE(samplescreenpng::ReadPng(documents + "/screen_" + row.screen + ".png", picture)) << output;
    ASSERT_EQ(picture.height, size.height);
    EXPECT_GT(LightPixels(picture, int(caption.linesTop), int(caption.linesBottom)), 0) << "the caption's text drawn";
    if (!row.opaque)
        return;
    // The band's edge rows, a pixel inside it: no glyph reaches them.
    const int top = int(caption.bandTop + 1.5), bottom = int(caption.bandBottom - 1.5);
    EXPECT_EQ(LightPixels(picture, top, top + 2), 0) << "text at the band's top edge (rows " << top << " and on)";
    EXPECT_EQ(LightPixels(picture, bottom - 2, bottom), 0) << "text at the band's bottom edge (rows to " << bottom << ")";
}
} // namespace samplescreentextfittests_detail

// One case a window shape, its one start touring the table's screens with their captures.
class SampleScreenCaptionFit : public ::testing::TestWithParam<samplescreentextfittests_detail::CaptionSize>
{
};

// On a phone-sized window the 3D screens' captions (and the Effects label panel) wrap at their
// least scale and grow: their band (from the client's log, and the light text in the client's
// own capture) must stay off the subject (its markers' rows where the fitted view shows them)
// and hold every line of the text, the last line's glyphs included: an opaque band's two edge
// rows carry no text. Upright
// (320 x 480) the window has room below and above the fitted view, on its side (480 x 320) the
// captions keep their place (they wrap no more there) and must not come over the subject either.
TEST_P(SampleScreenCaptionFit, ItsCaptionStaysOffItsSubjectAndHoldsEveryLineInItsBand)
{
    namespace d = samplescreentextfittests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    const d::CaptionSize& size = GetParam();
    std::vector<std::string> screens;
    for (const d::CaptionRow& row : d::CaptionRowsTable())
        screens.push_back(row.screen);
    pal::TemporaryFolders home;
    const testsupport::ProcessResult run = d::RunTour(home, screens, size.width, size.height, " -sample-capture");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("SampleScreens: tour of " + std::to_string(screens.size()) + " screens done"), std::string::npos)
        << run.output;
    for (const d::CaptionRow& row : d::CaptionRowsTable())
    {
        SCOPED_TRACE(std::string(row.screen) + " at " + std::to_string(size.width) + "x" + std::to_string(size.height));
        std::string part;
        size_t shownAt = 0;
        if (!d::TourPart(run.output, row.screen, &part, &shownAt))
        {
            ADD_FAILURE() << "the tour did not show the screen and read its fit\n" << run.output;
            continue;
        }
        d::ExpectCaptionFits(row, size, part.substr(shownAt), home.Root() + "/Documents", run.output);
    }
}

INSTANTIATE_TEST_SUITE_P(Showcase, SampleScreenCaptionFit,
                         ::testing::Values(samplescreentextfittests_detail::CaptionSize{320, 480, true},
                                           samplescreentextfittests_detail::CaptionSize{480, 320, false}),
                         [](const ::testing::TestParamInfo<samplescreentextfittests_detail::CaptionSize>& info)
                         { return std::to_string(info.param.width) + "x" + std::to_string(info.param.height); });

namespace samplescreentextfittests_detail
{
// A dense page's texts as the client logs them (SamplePageFit.LogTexts): the layout it shows,
// the bar's bottom, and each text's rectangle and font size in window pixels; its items' boxes.
struct PlacedText
{
    std::string name;
    double left = 0, top = 0, right = 0, bottom = 0, size = 0;
};
struct PageTexts
{
    std::string layout, items;
    double scale = 0, bar = 0;
    int width = 0, height = 0;
    std::vector<PlacedText> texts;
};

// The last line of the page's texts in `lines`.
bool ReadPageTexts(const std::string& lines, const std::string& screen, PageTexts* out)
{
    const std::regex line("SamplePageFit: " + screen +
                          " layout ([a-z]+) at scale ([0-9.]+) in a ([0-9]+) x ([0-9]+) px window under a bar to ([0-9.]+) px, "
                          "least glyph [0-9.]+ px \\([^)]*\\): texts ([^;\n]*); items ([^\n]*)");
    std::smatch m, last;
    for (std::sregex_iterator it(lines.begin(), lines.end(), line), end; it != end; ++it)
        last = *it;
    if (last.empty())
        return false;
    *out = PageTexts();
    out->layout = last[1].str();
    out->scale = std::stod(last[2].str());
    out->width = std::stoi(last[3].str());
    out->height = std::stoi(last[4].str());
    out->bar = std::stod(last[5].str());
    out->items = last[7].str();
    const std::string texts = last[6].str();
    const std::regex entry("\\s*([^|@]*[^|@ ]) @ (-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+) ([0-9.]+)");
    for (std::sregex_iterator it(texts.begin(), texts.end(), entry), end; it != end; ++it)
    {
        const std::smatch& e = *it;
        out->texts.push_back({e[1].str(), std::stod(e[2].str()), std::stod(e[3].str()), std::stod(e[4].str()),
                              std::stod(e[5].str()), std::stod(e[6].str())});
    }
    return !out->texts.empty();
}

// The luminance's range (most less least) over a rectangle of the picture: a text drawn there
// has glyphs on a background.
int LuminanceRange(const samplescreenpng::Picture& p, double left, double top, double right, double bottom)
{
    int least = 255, most = 0;
    for (int y = std::max(0, int(top)); y < std::min(p.height, int(bottom + 0.5)); ++y)
        for (int x = std::max(0, int(left)); x < std::min(p.width, int(right + 0.5)); ++x)
        {
            const unsigned char* px = p.At(x, y);
            const int l = (299 * px[0] + 587 * px[1] + 114 * px[2]) / 1000;
            least = std::min(least, l);
            most = std::max(most, l);
        }
    return most - least;
}

// A dense page at a window size, in the order the driver shows them (portrait.sh: the start
// window first, then each size resized to). `leastGlyph`: the least font size of the page's texts
// in window pixels (0: not bounded); `portrait`: the layout the page must show; `again`: the
// start window's placement, read again after the portrait ones.
struct PageRow
{
    const char* screen;
    int width, height;
    bool portrait;
    double leastGlyph;
    bool again;
};

void PrintTo(const PageRow& row, std::ostream* out)
{
    *out << row.screen << " at " << row.width << "x" << row.height;
}

const std::vector<PageRow>& PageRows()
{
    // The least glyph each portrait size reaches (UI's caption, Lists' caption, Text's rich text,
    // Social's friends and rows): 320 x 480 11.3, 11.7, 12.5, 11.2 px; 375 x 667 13.4, 13.8, 14.7,
    // 13.2; 480 x 800 17.3, 17.7, 18.9, 17.0. Scaled down whole they were 6 to 8 px.
    static const std::vector<PageRow> rows = [] {
        struct Size
        {
            int width, height;
            bool portrait;
            double leastGlyph;
            bool again;
        } const sizes[] = {{1334, 750, false, 0, false}, {320, 480, true, 11.0, false}, {375, 667, true, 13.0, false},
                           {480, 800, true, 16.5, false}, {1334, 750, false, 0, true},   {480, 320, false, 0, false}};
        std::vector<PageRow> all;
        for (const Size& size : sizes)
            for (const char* screen : {"UI", "Lists", "Text", "Social"})
                all.push_back({screen, size.width, size.height, size.portrait, size.leastGlyph, size.again});
        return all;
    }();
    return rows;
}
} // namespace samplescreentextfittests_detail

// The dense pages (UI, Lists, Text, Social) in a real X window as ./run.sh starts the client
// (portrait.sh, one client for every row): in a portrait window (320 x 480, 375 x 667, 480 x 800)
// each shows a layout of its own, its texts at least the row's glyph size, every text whole inside
// the window below the tab bar, none over another, each drawn (glyphs on their background in the
// window's capture); resized back to the start window every text and item is where it was at the
// start, and a landscape phone window (480 x 320) keeps the page scaled down whole. Last, upright
// again, a click where the Text page's button label is logged reaches the button, and once the
// diagnostics bench is opened over it, a click there does not.
TEST(SampleScreenPortraitFit, TheDensePagesTakeALayoutOfTheirOwnUprightAndGiveItBackOnAResize)
{
    namespace d = samplescreentextfittests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    if (!runshsupport::Have("Xvfb") || !runshsupport::Have("xdotool") || !runshsupport::Have("import"))
        GTEST_SKIP() << "Xvfb, xdotool or import is not installed (scripts/install-deps.sh installs them)";
    pal::TemporaryFolders home;
    const std::string work = home.Root() + "/portrait";
    std::string sizes;
    for (size_t i = 4; i < d::PageRows().size(); i += 4)
        sizes += " " + std::to_string(d::PageRows()[i].width) + " " + std::to_string(d::PageRows()[i].height);
    const testsupport::ProcessResult driver = runshsupport::RunDriverWithin(
        "'" QUARN_WITH_XVFB "' -s '-screen 0 1400x900x24' sh '" + std::string(QUARN_RUNSH_PORTRAIT) + "' '" + work + "' '" + QUARN_CLIENT_PATH +
            "' '" + QUARN_SAMPLE_FOLDER + "' '" + QUARN_RUNSH_FRAMES + "'" + sizes + " 2>&1",
        std::chrono::seconds(900), work + "/client.log");
    const std::string log = runshsupport::ReadFile(work + "/client.log");
    ASSERT_EQ(driver.status, 0) << driver.output << "\n--- the client's log:\n" << log;
    EXPECT_EQ(runshsupport::ReadFile(work + "/status"), "0\n") << log;
    runshsupport::ExpectNoFaults(log);
    // Upright again at the end, the click at the Text page's button label as logged reached it.
    EXPECT_NE(log.find("SampleScreen: clicked 1"), std::string::npos) << driver.output;
    // With the diagnostics bench open over it, the click there was kept from the page: the
    // button under the bench did not count it.
    EXPECT_NE(log.find("SampleDiagnostics: a click under the bench kept from the page"), std::string::npos) << driver.output;
    EXPECT_EQ(log.find("SampleScreen: clicked 2"), std::string::npos) << "a click on the bench reached the button under it";
    std::vector<std::string> logLines;
    {
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);)
            logLines.push_back(line);
    }
    // The driver's steps, one a row in the rows' order: the capture and the log's lines.
    std::istringstream steps(runshsupport::ReadFile(work + "/steps"));
    std::map<std::string, d::PageTexts> start;
    for (const d::PageRow& row : d::PageRows())
    {
        SCOPED_TRACE(::testing::PrintToString(row));
        std::string number, name;
        int width = 0, height = 0;
        size_t from = 0, to = 0;
        ASSERT_TRUE(steps >> number >> name >> width >> height >> from >> to) << "no step for the row\n" << driver.output;
        ASSERT_EQ(name, row.screen);
        ASSERT_EQ(width, row.width);
        ASSERT_EQ(height, row.height);
        std::string lines;
        for (size_t i = from; i <= to && i <= logLines.size(); ++i)
            lines += logLines[i - 1] + "\n";
        d::PageTexts page;
        ASSERT_TRUE(d::ReadPageTexts(lines, row.screen, &page)) << lines;
        EXPECT_EQ(page.width, row.width);
        EXPECT_EQ(page.height, row.height);
        EXPECT_EQ(page.layout, row.portrait ? "portrait" : "landscape");
        if (!row.portrait && row.width < 455 * row.height / 256)
        {
            EXPECT_LT(page.scale, 1.0) << "a landscape phone window keeps the page scaled down whole";
        }
        samplescreenpng::Picture picture;
        const std::string shot = work + "/shots/" + number + "-" + std::to_string(width) + "x" + std::to_string(height) + "-" + name + ".png";
        ASSERT_TRUE(samplescreenpng::ReadPng(shot, picture)) << shot;
        ASSERT_EQ(picture.width, row.width);
        ASSERT_EQ(picture.height, row.height);
        for (size_t i = 0; i < page.texts.size(); ++i)
        {
            const d::PlacedText& t = page.texts[i];
            SCOPED_TRACE(t.name);
            if (row.leastGlyph > 0)
            {
                EXPECT_GE(t.size, row.leastGlyph);
            }
            EXPECT_GE(t.left, -0.5);
            EXPECT_LE(t.right, row.width + 0.5);
            EXPECT_GE(t.top, page.bar - 0.5) << "under the tab bar";
            EXPECT_LE(t.bottom, row.height + 0.5);
            EXPECT_GE(d::LuminanceRange(picture, t.left, t.top, t.right, t.bottom), 60) << "no glyphs drawn in the text's rectangle";
            for (size_t j = i + 1; j < page.texts.size(); ++j)
            {
                const d::PlacedText& u = page.texts[j];
                const double across = std::min(t.right, u.right) - std::max(t.left, u.left);
                const double down = std::min(t.bottom, u.bottom) - std::max(t.top, u.top);
                EXPECT_FALSE(across > 0.5 && down > 0.5) << "over " << u.name << " (" << across << " x " << down << " px)";
            }
        }
        if (!row.again)
        {
            if (row.width == 1334 && row.height == 750)
                start[row.screen] = page;
            continue;
        }
        // Back in the start window: every text and item where it was at the start.
        const auto first = start.find(row.screen);
        ASSERT_NE(first, start.end());
        EXPECT_EQ(page.scale, first->second.scale);
        EXPECT_EQ(page.items, first->second.items);
        ASSERT_EQ(page.texts.size(), first->second.texts.size());
        for (size_t i = 0; i < page.texts.size(); ++i)
        {
            const d::PlacedText &t = page.texts[i], &s = first->second.texts[i];
            EXPECT_EQ(t.name, s.name);
            EXPECT_NEAR(t.left, s.left, 0.5) << t.name;
            EXPECT_NEAR(t.top, s.top, 0.5) << t.name;
            // The translated title switches between English and French every three seconds, so
            // its width depends on the moment of the capture: its other edges stay.
            if (t.name != "Sample Lists Title")
            {
                EXPECT_NEAR(t.right, s.right, 0.5) << t.name;
            }
            EXPECT_NEAR(t.bottom, s.bottom, 0.5) << t.name;
            EXPECT_NEAR(t.size, s.size, 0.05) << t.name;
        }
    }
}
