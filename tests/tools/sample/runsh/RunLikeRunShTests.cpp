// The client run exactly as ./run.sh runs it (drive.sh: "-bundle-path SAMPLE" and nothing else,
// fresh user folders, a real X window under Xvfb), the full-screen movie left to play and end,
// then every screen shown by its tab and by the keys, and the window resized once. Each of the
// driver's captures is of the X window itself (what a person sees, not the client's own
// capture): the screen's marker items show their colours in their regions, its tab is the lit
// one and the others are not, and other screens' markers are absent. A window that stays on
// one picture (the engine's frames no longer reaching it) fails every capture after the first.
#include "tests/support/ProcessRun.h"
#include "tests/tools/sample/runsh/RunShSupport.h"
#include "tests/tools/sample/SampleMarkers.h"
#include "tests/tools/sample/screens/ScreenCapturePng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace runlikerunshtests_detail
{
using samplescreenpng::Picture;

using samplemarkers::Marker;
using samplemarkers::Shows;
using namespace samplemarkers::showcase;

// Each screen's items that stand still (the game clock runs at the machine's pace here, so
// nothing that moves with it is a marker, but for the regions that hold a swaying subject in
// every phase of its sway), at the default window's shape. The sample's quality level changes
// during the run (at frame 900, and lower when frames are slow): the lit subjects' colours hold
// at either level.
//
// The walkers lap the Navigation screen's platform on the machine's clock (the screen test
// captures them at a known frame), so one of them may stand in any part of its top: the top is
// found by the share of its colour over most of it, a walker covering less than half of that.
const Marker kNavPlatformTop = samplemarkers::Share("Navigation: the platform's top", {0.64, 0.44, 0.78, 0.64}, kNavPlatform.colour, 30, 0.25);

struct ScreenMarkers
{
    std::vector<Marker> shown, absent;
};

const std::map<std::string, ScreenMarkers>& Screens()
{
    static const std::map<std::string, ScreenMarkers> screens = {
        // (World's own green ball swings through the grid cell's region, as in the screen table.)
        {"World", {{kGroundInWindow, kWorldTerrain}, {kCanvasRed, kBenchTitle}}},
        {"UI", {{kCanvasRed, kCanvasBlue, kButton}, {kWorldTerrain, kGridCell}}},
        {"Lists", {{kGridCell, kPageSquare}, {kWorldTerrain, kCanvasRed}}},
        {"Text", {{kScreenPanel, kSansText}, {kWorldTerrain, kGridCell}}},
        {"Animation", {{kSwitch}, {kWorldTerrain, kCanvasRed}}},
        {"Audio", {{kSpeakerLevel, kMusicLevel}, {kWorldTerrain, kScreenPanel}}},
        {"Effects", {{kGround, kRigView}, {kCanvasRed, kGridCell}}},
        {"GUI", {{kGUIBox, kGUIButton}, {kWorldTerrain, kCanvasRed}}},
        {"Physics", {{kFlag}, {kWorldTerrain, kCanvasRed}}},
        {"Navigation", {{kNavPlatformTop}, {kWorldTerrain, kCanvasRed}}},
        {"Procedural", {{kProceduralTile, kGeneratedTile}, {kWorldTerrain, kCanvasRed}}},
        {"Diag", {{kBenchTitle, kBenchFoot}, {kWorldTerrain, kCanvasRed}}},
        {"Social", {{kAdaPhoto, kSecondScore}, {kWorldTerrain, kCanvasRed}}},
        {"Stats", {{}, {kWorldTerrain, kCanvasRed, kGUIBox}}},
        {"Wind", {{kTreeFoot, kTreeCrown}, {kWorldTerrain, kCanvasRed}}},
        {"Video", {{kGroundAboveCaption, kVideoBand}, {kCanvasRed, kBenchTitle}}},
        {"Terrain", {{kTerrainGrass, kTerrainRock}, {kCanvasRed, kBenchTitle}}},
        {"Movie", {{kGroundAboveCaption, kMovieScreen}, {kCanvasRed, kBenchTitle}}},
        {"GI", {{kGIFloor, kGIPanelTop}, {kWorldTerrain, kCanvasRed}}},
    };
    return screens;
}

// The tabs from the client's line "SampleScreens: tab bar of W units, N row(s) at size S: NAME
// ROW X WIDTH LABEL, ..." (canvas units from the bar's top-left corner).
struct Tab
{
    std::string name;
    double x = 0;
};
struct TabBar
{
    double width = 0;
    std::vector<Tab> tabs;
};

bool ParseTabBar(const std::string& log, TabBar* bar)
{
    std::smatch m;
    if (!std::regex_search(log, m, std::regex("SampleScreens: tab bar of ([0-9.]+) units, 1 row at size [0-9]+: ([^\n]*)")))
        return false;
    bar->width = std::stod(m[1].str());
    const std::string list = m[2].str();
    const std::regex entry("([A-Za-z]+) [0-9]+ ([0-9.]+) [0-9.]+");
    for (std::sregex_iterator it(list.begin(), list.end(), entry), end; it != end; ++it)
        bar->tabs.push_back(Tab{(*it)[1].str(), std::stod((*it)[2].str())});
    return !bar->tabs.empty();
}

// A strip at the tab's left end, clear of its label, in the middle of the tab's height (3 to 21
// of the canvas's 256 units down): the diagnostics read-outs keep their pixel size in the top
// corners, so in a smaller window they reach further down the bar, and the bench's panel begins
// below it. The lit tab's amber or a plain tab's grey (lighter while the pointer rests on it).
Marker TabMarker(const TabBar& bar, size_t index, bool current)
{
    const double x0 = (bar.tabs[index].x + 1) / bar.width, x1 = x0 + 2 / bar.width;
    const double y0 = 10.5 / 256.0, y1 = 13.0 / 256.0;
    return current ? samplemarkers::Colour("the lit tab", {x0, y0, x1, y1}, {200, 155, 53}, 40)
                   : samplemarkers::Colour("a tab", {x0, y0, x1, y1}, {70, 75, 82}, 35);
}

struct Step
{
    std::string number, how, name;
    int width = 0, height = 0;
};

using runshsupport::Have;
using runshsupport::ReadFile;

bool HaveSample()
{
    struct stat info;
    return stat((std::string(QUARN_SAMPLE_FOLDER) + "/Data").c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct Run
{
    testsupport::ProcessResult driver;
    std::string log, status;
    std::vector<Step> steps;
};

// drive.sh in its mode under Xvfb, with the driver's own bound under the test's: a hung step
// ends with its log shown here.
Run Drive(const std::string& work, const std::string& mode)
{
    Run run;
    run.driver = testsupport::RunProcess("timeout -k 10 " + std::to_string(QUARN_RUNSH_SECONDS) + " '" QUARN_WITH_XVFB "' -s '-screen 0 1400x800x24' sh '" +
                                         std::string(QUARN_RUNSH_DRIVER) + "' '" + work + "' '" + QUARN_CLIENT_PATH +
                                         "' '" + QUARN_SAMPLE_FOLDER + "' '" + QUARN_RUNSH_FRAMES + "' " + mode + " 2>&1");
    run.log = ReadFile(work + "/client.log");
    run.status = ReadFile(work + "/status");
    std::istringstream lines(ReadFile(work + "/steps"));
    Step s;
    int index = 0;
    while (lines >> s.number >> s.how >> s.name >> index >> s.width >> s.height)
        run.steps.push_back(s);
    return run;
}

// Each capture: the whole window at its size of the moment, the screen's markers shown, other
// screens' absent, its tab the lit one.
void ExpectCaptures(const std::string& work, const Run& run)
{
    TabBar bar;
    ASSERT_TRUE(ParseTabBar(run.log, &bar)) << run.log;
    ASSERT_EQ(bar.tabs.size(), Screens().size()) << run.log;
    for (const Step& s : run.steps)
    {
        SCOPED_TRACE(s.number + " " + s.name + " by " + s.how + " at " + std::to_string(s.width) + "x" +
                     std::to_string(s.height));
        Picture picture;
        ASSERT_TRUE(samplescreenpng::ReadPng(work + "/shots/" + s.number + "-" + s.how + "-" + s.name + ".png", picture));
        EXPECT_EQ(picture.width, s.width);
        EXPECT_EQ(picture.height, s.height);
        const auto screen = Screens().find(s.name);
        ASSERT_NE(screen, Screens().end()) << "a screen the test does not know";
        std::string what;
        for (const Marker& m : screen->second.shown)
            EXPECT_TRUE(Shows(picture, m, &what)) << "should show " << what;
        for (const Marker& m : screen->second.absent)
            EXPECT_FALSE(Shows(picture, m, &what)) << "should not show " << what;
        for (size_t tab = 0; tab < bar.tabs.size(); ++tab)
            EXPECT_TRUE(Shows(picture, TabMarker(bar, tab, bar.tabs[tab].name == s.name), &what))
                << "tab " << bar.tabs[tab].name << ": " << what;
    }
}

using runshsupport::ExpectNoFaults;

bool Skip(std::string* why)
{
    if (!HaveSample())
    {
        *why = std::string("no sample project at ") + QUARN_SAMPLE_FOLDER;
        return true;
    }
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (!Have(tool))
        {
            *why = std::string(tool) + " is not installed (scripts/install-deps.sh installs it): skipped";
            return true;
        }
    return false;
}
} // namespace runlikerunshtests_detail

// The lit subjects' markers on pictures filled with one colour: each shows on its own lit colour
// and on neither a black box, an unlit one (its colour at a third) nor the pale sky behind it.
// A marker that counted a few dark pixels (a share under a brightness) would take all three.
TEST(RunLikeRunShMarkers, ALitSubjectShowsOnlyInItsOwnColour)
{
    namespace d = runlikerunshtests_detail;
    auto filled = [](int r, int g, int b) {
        d::Picture p;
        p.width = 200;
        p.height = 100;
        for (int i = 0; i < p.width * p.height; ++i)
            p.rgb.insert(p.rgb.end(), {(unsigned char)r, (unsigned char)g, (unsigned char)b});
        return p;
    };
    const d::Marker lit[] = {d::kGround, d::kGroundInWindow, d::kGroundAboveCaption, d::kSwitch, d::kFlag, d::kNavPlatform, d::kNavPlatformTop, d::kTreeFoot, d::kTreeCrown, d::kTreeMound};
    for (const d::Marker& m : lit)
    {
        std::string what;
        EXPECT_TRUE(d::Shows(filled(m.colour.r, m.colour.g, m.colour.b), m, &what)) << "its own colour: " << what;
        EXPECT_FALSE(d::Shows(filled(0, 0, 0), m, &what)) << "black: " << what;
        EXPECT_FALSE(d::Shows(filled(m.colour.r / 3, m.colour.g / 3, m.colour.b / 3), m, &what)) << "unlit: " << what;
        EXPECT_FALSE(d::Shows(filled(160, 190, 225), m, &what)) << "the sky: " << what;
    }
}

// The window's ground marker on the region's readings from real runs: the World screen's at ease,
// at Low (where a marker fitted to Medium's readings alone failed) and in the cube's shadow, all
// with the GI settled; two taken after a resize with every core busy before the GI had settled
// (the captures wait for it now), what other screens put in that region, which it must not
// take for the ground, and the lit ground under the resting cube's shadow.
TEST(RunLikeRunShMarkers, TheGroundInTheWindowIsFoundByItsShadeAndNotOnOtherScreens)
{
    namespace d = runlikerunshtests_detail;
    struct Reading
    {
        const char* what;
        int r, g, b;
        bool ground;
    };
    const Reading readings[] = {
        {"World by tab at ease", 65, 134, 78, true},       {"World by key at ease", 70, 134, 80, true},
        {"World at 960x540 at ease", 63, 128, 74, true},   {"World at 960x540, cores busy, GI unsettled", 27, 86, 66, false},
        {"World at 960x540, cores busy again, GI unsettled", 30, 94, 72, false}, {"World at Low, unshadowed", 51, 159, 112, true},
        {"World at Low, unshadowed again", 49, 152, 107, true},   {"World in the cube's shadow", 37, 113, 82, true},
        {"World in the client's capture", 38, 117, 85, true},
        {"Terrain's grass", 65, 121, 48, false},           {"Diag's panel", 35, 35, 38, false},
        {"Video's screen", 120, 145, 118, false},          {"GI's room", 146, 113, 96, false},
        {"Navigation's floor", 161, 195, 158, false},
    };
    for (const Reading& r : readings)
    {
        d::Picture p;
        p.width = 200;
        p.height = 100;
        for (int i = 0; i < p.width * p.height; ++i)
            p.rgb.insert(p.rgb.end(), {(unsigned char)r.r, (unsigned char)r.g, (unsigned char)r.b});
        std::string what;
        EXPECT_EQ(d::Shows(p, d::kGroundInWindow, &what), r.ground) << r.what << ": " << what;
    }
    // The region as captured at Medium: the lit ground (51 159 112) with the resting cube's
    // shadow (10 30 30) over a part of it that varies with where the cube lies. 0.61 lit is the
    // usual capture; 0.58 is a busy machine's (the region's mean 35 106 77, 0.798 of the colour,
    // refused by a marker that judged the mean); a region the shadow mostly covers is not the
    // ground shown.
    const struct
    {
        double lit;
        bool ground;
    } mixes[] = {{1.0, true}, {0.61, true}, {0.58, true}, {0.4, true}, {0.2, false}, {0.0, false}};
    for (const auto& mix : mixes)
    {
        d::Picture p;
        p.width = 200;
        p.height = 100;
        for (int i = 0; i < p.width * p.height; ++i)
        {
            // Spread evenly along each row, so any stretch of it holds the share.
            const int x = i % p.width;
            const bool lit = std::floor((x + 1) * mix.lit) > std::floor(x * mix.lit);
            p.rgb.insert(p.rgb.end(), {(unsigned char)(lit ? 51 : 10), (unsigned char)(lit ? 159 : 30), (unsigned char)(lit ? 112 : 30)});
        }
        std::string what;
        EXPECT_EQ(d::Shows(p, d::kGroundInWindow, &what), mix.ground) << mix.lit << " of it lit: " << what;
    }
}

// The Effects lamp's shadow marker on real readings: the shadowed plane at ease, with every core
// busy and beside a full build (GI settled), and the plane with no shadow, which it must refuse.
TEST(RunLikeRunShMarkers, TheLampsShadowIsFoundByItsShadeAndNotOnTheUnshadowedPlane)
{
    namespace d = runlikerunshtests_detail;
    struct Reading
    {
        const char* what;
        int r, g, b;
        bool shadow;
    };
    const Reading readings[] = {
        {"shadowed at ease", 51, 159, 112, true}, {"shadowed, settled", 51, 157, 111, true},
        {"shadowed, cores busy", 43, 133, 92, true}, {"shadowed beside a full build, GI settled", 46, 141, 98, true},
        {"no shadow", 77, 238, 165, false},       {"black", 0, 0, 0, false},
    };
    for (const Reading& r : readings)
    {
        d::Picture p;
        p.width = 200;
        p.height = 100;
        for (int i = 0; i < p.width * p.height; ++i)
            p.rgb.insert(p.rgb.end(), {(unsigned char)r.r, (unsigned char)r.g, (unsigned char)r.b});
        std::string what;
        EXPECT_EQ(d::Shows(p, d::kLampShadow, &what), r.shadow) << r.what << ": " << what;
    }
}

// The Wind mound's marker on real readings: its grass with the GI settled (the client's own
// captures at Medium and Low, the window's), and captured with the camera shaken (the trunk over
// a part of the box; the first such reading was put down to an unsettled GI), which it must
// refuse.
TEST(RunLikeRunShMarkers, TheTreesMoundIsFoundWithTheGISettledAndNotBefore)
{
    namespace d = runlikerunshtests_detail;
    struct Reading
    {
        const char* what;
        int r, g, b;
        bool mound;
    };
    const Reading readings[] = {
        {"settled, Medium", 80, 115, 48, true}, {"settled, Low", 79, 114, 48, true}, {"in the window at ease", 99, 131, 68, true},
        {"in the window on two cores", 111, 141, 80, true}, {"the camera shaken (once put down to the GI)", 79, 95, 43, false}, {"black", 0, 0, 0, false},
        {"the camera shaken, the trunk over a part", 79, 100, 44, false},
    };
    for (const Reading& r : readings)
    {
        d::Picture p;
        p.width = 200;
        p.height = 100;
        for (int i = 0; i < p.width * p.height; ++i)
            p.rgb.insert(p.rgb.end(), {(unsigned char)r.r, (unsigned char)r.g, (unsigned char)r.b});
        std::string what;
        EXPECT_EQ(d::Shows(p, d::kTreeMound, &what), r.mound) << r.what << ": " << what;
    }
}

TEST(RunLikeRunSh, TheMoviePlaysAndEndsThenEveryScreenShowsInTheWindowByTabAndByKeyAndAfterAResize)
{
    namespace d = runlikerunshtests_detail;
    std::string why;
    if (d::Skip(&why))
        GTEST_SKIP() << why;
    const std::string work = std::string(QUARN_RUNSH_WORK) + "/runsh";
    const d::Run run = d::Drive(work, "full");
    ASSERT_EQ(run.driver.status, 0) << run.driver.output << "\n--- the client's log:\n" << run.log;
    EXPECT_EQ(run.status, "0\n") << "the client's exit\n" << run.log;
    d::ExpectNoFaults(run.log);
    // The movie as under ./run.sh: started, the engine paused, then running on.
    EXPECT_NE(run.log.find("SampleMovie: full-screen movie started true"), std::string::npos) << run.log;
    size_t at = 0;
    for (const char* line : {"SampleScreens: showing World (start)", "SampleMovie: engine paused true",
                             "SampleMovie: engine paused false"})
    {
        const size_t found = run.log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << run.log;
        at = found + 1;
    }
    for (const char* line : {"eglMakeCurrent failed", "LuaBridgeException", "Could not produce class"})
        EXPECT_EQ(run.log.find(line), std::string::npos) << "in the client's log: " << line;
    d::ExpectCaptures(work, run);
    std::set<std::string> byTab, byKey;
    bool resized = false;
    for (const d::Step& s : run.steps)
    {
        (s.how == "tab" ? byTab : byKey).insert(s.name);
        resized = resized || (s.width == 960 && s.height == 540);
    }
    EXPECT_EQ(byTab.size(), d::Screens().size()) << "every screen by its tab";
    EXPECT_EQ(byKey.size(), d::Screens().size()) << "every screen by the keys";
    EXPECT_TRUE(resized) << "screens shown after the resize";
}

// The threaded device ("-force-gfx-mt") on the UI screen: the full-screen movie plays (its
// pictures change while the engine is paused, each presented by the thread that owns the GL
// context, none made current or called on another), then the window is resized to a smaller
// size and back: the client ends with status 0 and never fails to make the context current.
// Each capture is the window at its new size.
TEST(RunLikeRunSh, TheThreadedDeviceEndsCleanlyAfterResizes)
{
    namespace d = runlikerunshtests_detail;
    std::string why;
    if (d::Skip(&why))
        GTEST_SKIP() << why;
    const std::string work = std::string(QUARN_RUNSH_WORK) + "/threaded";
    const d::Run run = d::Drive(work, "threaded");
    ASSERT_EQ(run.driver.status, 0) << run.driver.output << "\n--- the client's log:\n" << run.log;
    EXPECT_EQ(run.status, "0\n") << "the client's exit\n" << run.log;
    d::ExpectNoFaults(run.log);
    ASSERT_EQ(run.steps.size(), 3u) << run.driver.output;
    const int sizes[3][2] = {{1334, 750}, {960, 540}, {1334, 750}};
    for (size_t i = 0; i < 3; ++i)
    {
        d::Picture picture;
        ASSERT_TRUE(samplescreenpng::ReadPng(work + "/shots/" + run.steps[i].number + "-" + run.steps[i].how + "-UI.png", picture));
        EXPECT_EQ(picture.width, sizes[i][0]) << i;
        EXPECT_EQ(picture.height, sizes[i][1]) << i;
    }
    EXPECT_NE(run.log.find("applicationWillTerminate"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("eglMakeCurrent failed"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("SampleMovie: full-screen movie started true"), std::string::npos) << run.log;
    for (const char* line : {"does not own the device's context", "on a thread that does not own the GL context"})
        EXPECT_EQ(run.log.find(line), std::string::npos) << line << "\n" << run.log;
    // The movie's captures but the last (which may follow its end): some two of them differ
    // (a frozen picture leaves them all the same, to the pixel).
    std::vector<d::Picture> movie;
    for (int n = 1;; ++n)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "/%03d.png", n);
        d::Picture picture;
        if (!samplescreenpng::ReadPng(work + "/movie" + name, picture))
            break;
        movie.push_back(std::move(picture));
    }
    ASSERT_GE(movie.size(), 3u) << "captures while the movie played\n" << run.driver.output;
    auto differ = [](const d::Picture& a, const d::Picture& b) {
        if (a.width != b.width || a.height != b.height)
            return true;
        size_t changed = 0;
        for (size_t i = 0; i < a.rgb.size(); i += 3)
            changed += (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) ? 1 : 0;
        return changed * 100 > a.rgb.size() / 3; // more than 1 % of the pixels
    };
    size_t changes = 0;
    for (size_t i = 1; i + 1 < movie.size(); ++i)
        changes += differ(movie[i - 1], movie[i]) ? 1 : 0;
    EXPECT_GE(changes, 1u) << movie.size() << " captures while the movie played, the picture never changed";
}

// The debug walk and back by key (walk_back.sh): K opens the DebugWalk scene, whose load sweeps
// the showcase's assets away; K again restarts the game onto the showcase. The restarted showcase
// finds its shaders and its quality configuration (no warning of them missing), draws its
// gradient sky as before the walk (not the flat camera colour), and the diagnostics read-outs
// kept across loads are the only ones (the scene's second copy goes, once per restart).
TEST(RunLikeRunSh, TheShowcaseIsWholeAgainAfterTheDebugWalkAndBack)
{
    namespace d = runlikerunshtests_detail;
    std::string why;
    if (d::Skip(&why))
        GTEST_SKIP() << why;
    const std::string work = std::string(QUARN_RUNSH_WORK) + "/walkback";
    const testsupport::ProcessResult driver = testsupport::RunProcess(
        "timeout -k 10 " + std::to_string(QUARN_RUNSH_SECONDS) + " '" QUARN_WITH_XVFB "' -s '-screen 0 1400x800x24' sh '" + std::string(QUARN_RUNSH_WALK_BACK) + "' '" +
        work + "' '" + QUARN_CLIENT_PATH + "' '" + QUARN_SAMPLE_FOLDER + "' '" + QUARN_RUNSH_FRAMES + "' 2>&1");
    const std::string log = d::ReadFile(work + "/client.log");
    ASSERT_EQ(driver.status, 0) << driver.output << "\n--- the client's log:\n" << log;
    EXPECT_EQ(d::ReadFile(work + "/status"), "0\n") << log;
    d::ExpectNoFaults(log);
    const size_t back = log.find("Main: back to the showcase from the DebugWalk scene (key)");
    ASSERT_NE(back, std::string::npos) << log;
    ASSERT_NE(log.find("Unused Serialized files"), std::string::npos) << "the walk's load swept the showcase's assets";
    const std::string after = log.substr(back);
    for (const char* line : {"GradientSkybox: no sky shader", "PostEffect: the combine shader is missing",
                             "SampleLook: no quality configuration loaded", "NullReferenceException"})
        EXPECT_EQ(after.find(line), std::string::npos) << "after the way back: " << line << "\n" << after;
    size_t restarts = 0, copies = 0;
    for (size_t at = log.find("Main: restart after"); at != std::string::npos; at = log.find("Main: restart after", at + 1))
        ++restarts;
    for (size_t at = log.find("DiagnosticsSystem: one is already kept across loads"); at != std::string::npos;
         at = log.find("DiagnosticsSystem: one is already kept across loads", at + 1))
        ++copies;
    EXPECT_GE(restarts, 1u) << log;
    EXPECT_EQ(copies, restarts) << "each restart's copy of the read-outs went";

    // The sky above the walk's label: as before the walk, not the camera's flat blue.
    d::Picture before, afterPicture;
    ASSERT_TRUE(samplescreenpng::ReadPng(work + "/before.png", before));
    ASSERT_TRUE(samplescreenpng::ReadPng(work + "/after.png", afterPicture));
    ASSERT_EQ(before.width, afterPicture.width);
    ASSERT_EQ(before.height, afterPicture.height);
    auto mean = [](const d::Picture& p, int channel) {
        const int x0 = int(p.width * 0.01), x1 = int(p.width * 0.13), y0 = int(p.height * 0.105), y1 = int(p.height * 0.19);
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                sum += p.At(x, y)[channel];
        return sum / double((x1 - x0) * (y1 - y0));
    };
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(mean(afterPicture, c), mean(before, c), 30.0) << "channel " << c;
    EXPECT_LT(mean(afterPicture, 2) - mean(afterPicture, 0), 60.0) << "not the flat blue of a sky switched off";
}

// Every device shows the picture in its X window: OpenGL ES 3 and ES 2 (MESA_GLES_VERSION_OVERRIDE
// keeps the context to what API 2 has; its present draws the picture as a textured quad), each
// direct and threaded ("-force-gfx-mt"), the client run as ./run.sh runs it through the one
// client start (window.sh, driver.sh), the X window itself captured once the showcase runs
// (what a person sees, not the client's own capture): the World screen's ground in its colour
// where it lies, the window mostly not black, the log naming the device it asked for and holding
// no owner, assertion or error line (the API 2 start asks the context what API 3 does not, and
// with a render thread only that thread may ask).
struct WindowDevice
{
    const char* name;
    int api;
    bool threaded;
};

class RunLikeRunShWindow : public ::testing::TestWithParam<WindowDevice>
{
};

TEST_P(RunLikeRunShWindow, TheDeviceShowsThePictureInTheXWindow)
{
    namespace d = runlikerunshtests_detail;
    const WindowDevice device = GetParam();
    std::string why;
    if (d::Skip(&why))
        GTEST_SKIP() << why;
    const std::string work = std::string(QUARN_RUNSH_WORK) + "/window-" + device.name;
    const std::string environment = device.api == 2 ? "MESA_GLES_VERSION_OVERRIDE=2.0 " : "";
    const testsupport::ProcessResult driver = testsupport::RunProcess(
        environment + "timeout -k 10 " + std::to_string(QUARN_RUNSH_SECONDS) + " '" QUARN_WITH_XVFB "' -s '-screen 0 1400x800x24' sh '" +
        std::string(QUARN_RUNSH_WINDOW) + "' '" + work + "' '" + QUARN_CLIENT_PATH + "' '" + QUARN_SAMPLE_FOLDER + "' '" +
        QUARN_RUNSH_FRAMES + "' " + (device.threaded ? "threaded" : "direct") + " 2>&1");
    const std::string log = d::ReadFile(work + "/client.log");
    ASSERT_EQ(driver.status, 0) << driver.output << "\n--- the client's log:\n" << log;
    EXPECT_EQ(d::ReadFile(work + "/status"), "0\n") << "the client's exit\n" << log;
    const std::string created = device.api == 2 ? "Creating OpenGL ES 2.0 graphics device" : "Creating OpenGL ES 3.0 graphics device";
    const size_t createdAt = log.find(created);
    ASSERT_NE(createdAt, std::string::npos) << log;
    // A context API the start tries first and the device does not have is no fault: the start
    // logs no engine error or warning entry (each carries its "(Filename: " line).
    std::string start = log.substr(0, createdAt);
#ifdef QUARN_RUNSH_SANITIZED
    // The sanitizer's heap lies beyond the allocator's address windows: its one entry says so.
    for (size_t at; (at = start.find("Using memoryadresses from more that 16GB of memory")) != std::string::npos;)
    {
        const size_t file = start.find("QuarnDefaultAllocator.cpp", at);
        const size_t end = file == std::string::npos ? std::string::npos : start.find('\n', file);
        start.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
#endif
    EXPECT_EQ(start.find("(Filename: "), std::string::npos) << start;
    d::ExpectNoFaults(log);
    if (device.threaded)
    {
        EXPECT_NE(log.find("threaded=1"), std::string::npos) << log;
    }
    d::Picture picture;
    ASSERT_TRUE(samplescreenpng::ReadPng(work + "/window.png", picture));
    EXPECT_EQ(picture.width, 1334);
    EXPECT_EQ(picture.height, 750);
    std::string what;
    EXPECT_TRUE(d::Shows(picture, d::kGroundInWindow, &what)) << what;
    // The shiny sphere shows the walls its realtime probe captured (API 2 copies the capture into
    // the probe's texture through a framebuffer; without it the sphere was black there).
    EXPECT_TRUE(d::Shows(picture, samplemarkers::showcase::kShinySphereRed, &what)) << what;
    EXPECT_TRUE(d::Shows(picture, samplemarkers::showcase::kShinySphereBlue, &what)) << what;
    // Nothing of the picture is left out: a window that shows only part of it, or an empty
    // window surface, is mostly black.
    size_t black = 0;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        black += (picture.rgb[i] < 8 && picture.rgb[i + 1] < 8 && picture.rgb[i + 2] < 8) ? 1 : 0;
    EXPECT_LT(black * 10, picture.rgb.size() / 3) << black << " black pixels of " << picture.rgb.size() / 3;
}

INSTANTIATE_TEST_SUITE_P(Devices, RunLikeRunShWindow,
                         ::testing::Values(WindowDevice{"es3", 3, false}, WindowDevice{"es3_threaded", 3, true},
                                           WindowDevice{"es2", 2, false}, WindowDevice{"es2_threaded", 2, true}),
                         [](const ::testing::TestParamInfo<WindowDevice>& info) { return std::string(info.param.name); });
