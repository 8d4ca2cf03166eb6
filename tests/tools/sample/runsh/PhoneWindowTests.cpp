// The client run as ./run.sh runs it (phone.sh: a real X window under Xvfb), the window resized
// to a phone's 320 x 480 once the showcase runs, then to 480 x 320, every screen shown by the
// keys at each: each capture shows its screen's subject inside the window, one marker a screen,
// in the subject's colour (the lit ones hold at Medium and at Low, as the default window's
// markers do). The main camera frames the default window's view at the phone's shape (its whole
// width, below the tab bar's rows) and the pages are fitted with it, so most markers are the
// default window's, where that fitted view shows them; the rest are placed for the window. A
// view framed for a 16:9 window loses the sides of its scene upright (the Animation switch, the
// Physics flag, the Video pictures, the Movie screen, the Procedural quad on the right) and puts
// the top of it under the second row of tabs on its side (the Video pictures); the UI screen's
// coloured panels, placed once for the window at start, were left outside it.
#include "tests/support/ProcessRun.h"
#include "tests/tools/sample/runsh/RunShSupport.h"
#include "tests/tools/sample/SampleMarkers.h"
#include "tests/tools/sample/screens/ScreenCapturePng.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace phonewindowtests_detail
{
using samplemarkers::Marker;
using samplescreenpng::Picture;
using namespace samplemarkers::showcase;

using samplemarkers::phone::From;
using samplemarkers::phone::Landscape;
using samplemarkers::phone::Portrait;

struct PhoneMarker
{
    const char* screen;
    Marker marker;
};

// The Navigation platform's top, found by the share of its colour (a walker may stand on it).
constexpr Marker kPlatformTop = samplemarkers::Share("Navigation: the platform's top", {0.64, 0.44, 0.78, 0.64}, kNavPlatform.colour, 30, 0.25);

// One marker a screen, its subject, at each shape. The immediate-mode GUI and the Stats report
// lay themselves out for the window, and the Lists page is fitted with its lists' own spacing
// (their regions are the window's: the paged list's first row, measured in the client's own
// captures at that size, three pixels inside its edges). Upright the dense pages (UI, Lists,
// Text, Social) take a layout of their own (SamplePageFit.Portrait): their markers are that
// layout's, measured in the X window's captures at 320 x 480 (the canvas's red quad, the paged
// list's first row, the bound screen's button right of its label, Ada's photo chip), some
// pixels inside their edges.
const PhoneMarker kPortraitMarkers[] = {
    {"World", Portrait(kWorldTerrain)},
    {"UI", samplemarkers::Colour("UI: the canvas's red quad", {0.631, 0.525, 0.691, 0.55}, kCanvasRed.colour, 40)},
    {"Lists", samplemarkers::Colour("Lists: the paged list's first row", {0.05, 0.385, 0.2, 0.41}, {77, 116, 194}, 40)},
    // Upright its caption under the fonts' lines: the page a little smaller, the button higher.
    {"Text", samplemarkers::Colour("Text: the bound screen's button", {0.25, 0.51, 0.33, 0.545}, kScreenPanel.colour, 40)},
    {"Animation", Portrait(kSwitch)},
    {"Audio", Portrait(kSpeakerLevel)},
    {"Effects", Portrait(kRigView)},
    {"GUI", samplemarkers::Colour("GUI: the box's fill right of its picture", {0.34, 0.42, 0.58, 0.52}, kGUIBox.colour, 30)},
    {"Physics", Portrait(kFlag)},
    {"Navigation", Portrait(kPlatformTop)},
    {"Procedural", Portrait(kGeneratedTile)},
    {"Diag", Portrait(kBenchTitle)},
    {"Social", samplemarkers::Colour("Social: Ada's photo chip", {0.044, 0.39, 0.078, 0.415}, kAdaPhoto.colour, 15)},
    {"Stats", samplemarkers::Ink("Stats: the frame statistics' report", {0.03, 0.38, 0.6, 0.43}, 120)},
    {"Wind", Portrait(kTreeCrown)},
    {"Video", Portrait(kVideoPicture)},
    {"Terrain", Portrait(kTerrainGrass)},
    {"Movie", Portrait(kMovieScreen)},
    {"GI", Portrait(kGIFloor)},
    // Beside the subject: the rig camera's view takes the default window's shape in the fitted
    // picture, so below it the main view shows (the sky and the lamp-lit ground); a view left at
    // its share of the window is a tall strip there, down to the read-outs, its own view a third
    // as wide as at the default window's shape. Right of the label panel, which hangs below the
    // fitted view there (its left 0.84 of the width).
    {"Effects", samplemarkers::Lit("Effects: the main view below the rig camera's view", {0.86, 0.70, 0.97, 0.85}, 150)},
};
const PhoneMarker kLandscapeMarkers[] = {
    {"World", Landscape(kWorldTerrain)},
    {"UI", Landscape(kCanvasRed, From::kRight)},
    {"Lists", samplemarkers::Colour("Lists: the paged list's first row", {0.033, 0.2625, 0.167, 0.306}, {77, 116, 194}, 40)},
    {"Text", Landscape(kScreenPanel, From::kLeft)},
    {"Animation", Landscape(kSwitch)},
    {"Audio", Landscape(kSpeakerLevel, From::kLeft)},
    {"Effects", Landscape(kRigView)},
    {"GUI", samplemarkers::Colour("GUI: the box's fill right of its picture", {0.34, 0.42, 0.58, 0.52}, kGUIBox.colour, 30)},
    {"Physics", Landscape(kFlag)},
    {"Navigation", Landscape(kPlatformTop)},
    {"Procedural", Landscape(kGeneratedTile)},
    {"Diag", Landscape(kBenchTitle, From::kLeft)},
    {"Social", Landscape(kAdaPhoto, From::kLeft)},
    {"Stats", samplemarkers::Ink("Stats: the frame statistics' report", {0.03, 0.27, 0.6, 0.315}, 120)},
    {"Wind", Landscape(kTreeCrown)},
    // Below the second row of tabs: a view fitted to the width alone leaves it under the row.
    {"Video", Landscape(kVideoPicture)},
    {"Terrain", Landscape(kTerrainGrass)},
    {"Movie", Landscape(kMovieScreen)},
    {"GI", Landscape(kGIFloor)},
};

struct Shape
{
    int width, height;
    const PhoneMarker* begin;
    const PhoneMarker* end;
};
const Shape kShapes[] = {
    {320, 480, std::begin(kPortraitMarkers), std::end(kPortraitMarkers)},
    {480, 320, std::begin(kLandscapeMarkers), std::end(kLandscapeMarkers)},
};

using runshsupport::Have;
using runshsupport::ReadFile;

struct Step
{
    std::string number, name;
    int width = 0, height = 0;
};
} // namespace phonewindowtests_detail

TEST(RunLikeRunShPhone, EveryScreenShowsItsSubjectInAPhoneWindowUprightAndOnItsSide)
{
    namespace d = phonewindowtests_detail;
    if (!d::Have("Xvfb") || !d::Have("xdotool") || !d::Have("import"))
        GTEST_SKIP() << "Xvfb, xdotool or import is not installed (scripts/install-deps.sh installs them)";
    struct stat info;
    if (stat((std::string(QUARN_SAMPLE_FOLDER) + "/Data").c_str(), &info) != 0)
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    const std::string work = std::string(QUARN_RUNSH_WORK) + "/phone";
    std::string sizes;
    for (const d::Shape& shape : d::kShapes)
        sizes += " " + std::to_string(shape.width) + " " + std::to_string(shape.height);
    const testsupport::ProcessResult driver = testsupport::RunProcess(
        "timeout -k 10 " + std::to_string(QUARN_RUNSH_SECONDS) + " '" QUARN_WITH_XVFB "' -s '-screen 0 1400x800x24' sh '" + std::string(QUARN_RUNSH_PHONE) + "' '" + work +
        "' '" + QUARN_CLIENT_PATH + "' '" + QUARN_SAMPLE_FOLDER + "' '" + QUARN_RUNSH_FRAMES + "'" + sizes + " 2>&1");
    const std::string log = d::ReadFile(work + "/client.log");
    ASSERT_EQ(driver.status, 0) << driver.output << "\n--- the client's log:\n" << log;
    EXPECT_EQ(d::ReadFile(work + "/status"), "0\n") << log;
    runshsupport::ExpectNoFaults(log);
    // The captures by the window's size and the screen's name.
    std::map<std::string, std::string> shots;
    {
        std::istringstream in(d::ReadFile(work + "/steps"));
        d::Step s;
        while (in >> s.number >> s.name >> s.width >> s.height)
        {
            const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
            shots[size + " " + s.name] = work + "/shots/" + s.number + "-" + size + "-" + s.name + ".png";
        }
    }
    for (const d::Shape& shape : d::kShapes)
    {
        const std::string size = std::to_string(shape.width) + "x" + std::to_string(shape.height);
        std::set<std::string> screens;
        for (const d::PhoneMarker* row = shape.begin; row != shape.end; ++row)
        {
            SCOPED_TRACE(std::string(row->screen) + " at " + size);
            screens.insert(row->screen);
            const auto shot = shots.find(size + " " + row->screen);
            ASSERT_NE(shot, shots.end()) << "no capture of the screen\n" << driver.output;
            d::Picture picture;
            ASSERT_TRUE(samplescreenpng::ReadPng(shot->second, picture)) << shot->second;
            EXPECT_EQ(picture.width, shape.width);
            EXPECT_EQ(picture.height, shape.height);
            std::string what;
            EXPECT_TRUE(samplemarkers::Shows(picture, row->marker, &what)) << "should show " << what;
        }
        size_t captured = 0;
        for (const auto& shot : shots)
            captured += shot.first.compare(0, size.size() + 1, size + " ") == 0 ? 1 : 0;
        EXPECT_EQ(captured, screens.size()) << "one marker a screen at " << size << "\n" << driver.output;
    }
}
