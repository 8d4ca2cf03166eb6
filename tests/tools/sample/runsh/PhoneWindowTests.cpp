// The client run as ./run.sh runs it (phone.sh: a real X window under Xvfb), the window resized
// to a phone's 320 x 480 once the showcase runs, then every screen shown by the keys: each
// capture shows its screen's subject inside the window, one marker a screen, in the subject's
// colour (the lit ones hold at Medium and at Low, as the default window's markers do). The
// main camera frames the default window's view at the phone's shape (its whole width, below
// the tab bar's rows) and the pages are fitted with it, so most markers are the default
// window's, where that fitted view shows them; the rest are placed for this window. A view
// framed for a 16:9 window loses the sides of its scene at this shape (the Animation switch, the
// Physics flag, the Video pictures, the Movie screen, the Procedural quad on the right), and the
// UI screen's coloured panels, placed once for the window at start, were left outside it.
#include "tests/support/ProcessRun.h"
#include "tests/tools/sample/SampleMarkers.h"
#include "tests/tools/sample/screens/ScreenCapturePng.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace phonewindowtests_detail
{
using samplemarkers::Marker;
using samplescreenpng::Picture;
using namespace samplemarkers::showcase;

constexpr int kWidth = 320, kHeight = 480;

// A default window's marker where the fitted view shows it at 320 x 480: the default window's
// picture across the whole width and 0.375 of the height (its 9/16 over the window's 2/3),
// about the window's middle.
constexpr Marker Fitted(Marker m)
{
    constexpr double k = 9.0 / 16.0 * kWidth / kHeight;
    m.box.y0 = 0.5 + (m.box.y0 - 0.5) * k;
    m.box.y1 = 0.5 + (m.box.y1 - 0.5) * k;
    return m;
}

struct PhoneMarker
{
    const char* screen;
    Marker marker;
};

// One marker a screen, its subject. The immediate-mode GUI, the Stats report and the Lists
// screen lay themselves out for the window (their regions are this window's).
const PhoneMarker kPhoneMarkers[] = {
    {"World", Fitted(kGround)},
    {"UI", Fitted(kCanvasRed)},
    {"Lists", samplemarkers::Colour("Lists: the paged list's first row", {0.10, 0.36, 0.40, 0.40}, {77, 116, 194}, 40)},
    {"Text", Fitted(kScreenPanel)},
    {"Animation", Fitted(kSwitch)},
    {"Audio", Fitted(kSpeakerLevel)},
    {"Effects", Fitted(kRigView)},
    {"GUI", samplemarkers::Colour("GUI: the box's fill right of its picture", {0.34, 0.42, 0.58, 0.52}, kGUIBox.colour, 30)},
    {"Physics", Fitted(kFlag)},
    {"Navigation", Fitted(samplemarkers::Share("Navigation: the platform's top", {0.64, 0.44, 0.78, 0.64}, kNavPlatform.colour, 30, 0.25))},
    {"Procedural", Fitted(kGeneratedTile)},
    {"Diag", Fitted(kBenchTitle)},
    {"Social", Fitted(kAdaPhoto)},
    {"Stats", samplemarkers::Ink("Stats: the frame statistics' report", {0.03, 0.38, 0.6, 0.43}, 120)},
    {"Wind", Fitted(kTreeCrown)},
    // The red quarter of the picture left of the video screen (drawn unlit).
    {"Video", Fitted(samplemarkers::Colour("Video: the red quarter of the picture left of the screen", {0.265, 0.135, 0.305, 0.205}, {220, 40, 40}, 30))},
    {"Terrain", Fitted(kTerrainGrass)},
    {"Movie", Fitted(kMovieScreen)},
    {"GI", Fitted(kGIFloor)},
};

// Beside the subjects: what shows that a subject keeps its default framing. The rig camera's view
// takes the default window's shape in the fitted picture, so below it the main view shows (the
// sky and the lamp-lit ground); a view left at its share of the window there would be a tall
// strip down to the read-outs, its own view a third as wide as at the default window's shape.
const PhoneMarker kAlsoShown[] = {
    {"Effects", samplemarkers::Lit("Effects: the main view below the rig camera's view", {0.60, 0.70, 0.97, 0.85}, 150)},
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Have(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

struct Step
{
    std::string number, name;
    int width = 0, height = 0;
};
} // namespace phonewindowtests_detail

TEST(RunLikeRunShPhone, EveryScreenShowsItsSubjectInAPortraitPhoneWindow)
{
    namespace d = phonewindowtests_detail;
    if (!d::Have("xvfb-run") || !d::Have("xdotool") || !d::Have("import"))
        GTEST_SKIP() << "xvfb-run, xdotool or import is not installed (scripts/install-deps.sh installs them)";
    struct stat info;
    if (stat((std::string(QUARN_SAMPLE_FOLDER) + "/Data").c_str(), &info) != 0)
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    const std::string work = std::string(QUARN_RUNSH_WORK) + "/phone";
    const testsupport::ProcessResult driver = testsupport::RunProcess(
        "timeout -k 10 1700 xvfb-run -a -s '-screen 0 1400x800x24' sh '" + std::string(QUARN_RUNSH_PHONE) + "' '" + work +
        "' '" + QUARN_CLIENT_PATH + "' '" + QUARN_SAMPLE_FOLDER + "' '" + QUARN_RUNSH_FRAMES + "' " +
        std::to_string(d::kWidth) + " " + std::to_string(d::kHeight) + " 2>&1");
    const std::string log = d::ReadFile(work + "/client.log");
    ASSERT_EQ(driver.status, 0) << driver.output << "\n--- the client's log:\n" << log;
    EXPECT_EQ(d::ReadFile(work + "/status"), "0\n") << log;
    std::map<std::string, d::Step> steps;
    {
        std::istringstream in(d::ReadFile(work + "/steps"));
        d::Step s;
        while (in >> s.number >> s.name >> s.width >> s.height)
            steps[s.name] = s;
    }
    ASSERT_EQ(steps.size(), std::size(d::kPhoneMarkers)) << "one capture a screen\n" << driver.output;
    std::vector<d::PhoneMarker> rows(std::begin(d::kPhoneMarkers), std::end(d::kPhoneMarkers));
    rows.insert(rows.end(), std::begin(d::kAlsoShown), std::end(d::kAlsoShown));
    for (const d::PhoneMarker& row : rows)
    {
        SCOPED_TRACE(row.screen);
        const auto step = steps.find(row.screen);
        ASSERT_NE(step, steps.end()) << "no capture of the screen";
        d::Picture picture;
        ASSERT_TRUE(samplescreenpng::ReadPng(work + "/shots/" + step->second.number + "-" + std::to_string(d::kWidth) + "x" +
                                                 std::to_string(d::kHeight) + "-" + row.screen + ".png",
                                             picture));
        EXPECT_EQ(picture.width, d::kWidth);
        EXPECT_EQ(picture.height, d::kHeight);
        std::string what;
        EXPECT_TRUE(samplemarkers::Shows(picture, row.marker, &what)) << "should show " << what;
    }
}
