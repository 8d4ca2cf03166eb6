// The navigation walkers walk: the client, started headless on the Navigation screen at a fixed
// capture frame rate (game time by frame, not by clock), runs 1500 frames; each walker's patrol
// logs its arrivals and the screen's script where the walkers are every 90 frames and when one is
// on the off-mesh link. Each walker must arrive at patrol points in their order (and near them),
// setting out for the next each time, cover a clear distance, and one must come down the link;
// the same run hides the walkers mid-patrol and mid-jump and reads where their patrols walk on to.
// A second run switches screens by the keys and reads the screens' count of hidden per-frame work
// and its log's lines by kind;
// a third shows a walker again before its jump has ended.
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/support/ProcessRun.h"
#include "tests/tools/sample/screens/HeadlessClient.h"
#include "tests/tools/sample/screens/QuietLogCount.h"
#include "tools/sample/SampleNavAgents.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace samplenavpatroltests_detail
{
struct Arrival
{
    int point = 0, next = 0;
    double x = 0, y = 0, z = 0;
};

struct Walk
{
    std::vector<Arrival> arrivals;
    std::vector<std::vector<double>> trace; // x y z every 90 frames
    bool onLink = false;
};

std::map<std::string, Walk> ParseWalks(const std::string& log)
{
    std::map<std::string, Walk> walks;
    const std::string number = "(-?[0-9.]+)";
    const std::regex reached("NavPatrol: (Nav Walker [AB]) reached point ([0-9]) at " + number + " " + number + " " +
                             number + ", next ([0-9])");
    for (std::sregex_iterator it(log.begin(), log.end(), reached), end; it != end; ++it)
        walks[(*it)[1].str()].arrivals.push_back(Arrival{std::stoi((*it)[2].str()), std::stoi((*it)[6].str()),
                                                         std::stod((*it)[3].str()), std::stod((*it)[4].str()),
                                                         std::stod((*it)[5].str())});
    const std::regex trace("SampleNavigation: frame [0-9]+ walkers at " + number + " " + number + " " + number +
                           " and " + number + " " + number + " " + number);
    for (std::sregex_iterator it(log.begin(), log.end(), trace), end; it != end; ++it)
    {
        walks["Nav Walker A"].trace.push_back(
            {std::stod((*it)[1].str()), std::stod((*it)[2].str()), std::stod((*it)[3].str())});
        walks["Nav Walker B"].trace.push_back(
            {std::stod((*it)[4].str()), std::stod((*it)[5].str()), std::stod((*it)[6].str())});
    }
    const std::regex link("SampleNavigation: (Nav Walker [AB]) on the link at frame");
    for (std::sregex_iterator it(log.begin(), log.end(), link), end; it != end; ++it)
        walks[(*it)[1].str()].onLink = true;
    return walks;
}

// The screens' own count of their per-frame work that ran while another screen was shown, one
// line each time a screen is left: {screen left, count}, in the log's order.
std::vector<std::pair<std::string, int>> OtherWork(const std::string& log)
{
    std::vector<std::pair<std::string, int>> counts;
    const std::regex line("SampleScreens: other screens' per-frame work while ([A-Za-z]+) was shown: ([0-9]+)");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        counts.emplace_back((*it)[1].str(), std::stoi((*it)[2].str()));
    return counts;
}

// A walker's patrol lines in the log's order: its pauses, its setting out again, its arrivals.
struct PatrolLine
{
    enum Kind
    {
        kPause,
        kSetOutAgain,
        kReached,
        kGaveUp
    } kind = kPause;
    int point = 0;
    double x = 0, y = 0, z = 0;
    bool afterJump = false;
    size_t at = 0; // its place in the log
};

std::vector<PatrolLine> PatrolLines(const std::string& log, const std::string& walker)
{
    std::vector<PatrolLine> lines;
    const std::string number = "(-?[0-9.]+)";
    const std::regex line("NavPatrol: " + walker +
                          " (pauses toward|sets out again for|reached|gave up on) point ([0-9]+) at " + number + " " +
                          number + " " + number + "( after its jump)?");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    {
        const std::string verb = (*it)[1].str();
        PatrolLine l;
        l.kind = verb == "pauses toward"        ? PatrolLine::kPause
                 : verb == "sets out again for" ? PatrolLine::kSetOutAgain
                 : verb == "reached"            ? PatrolLine::kReached
                                                : PatrolLine::kGaveUp;
        l.point = std::stoi((*it)[2].str());
        l.x = std::stod((*it)[3].str());
        l.y = std::stod((*it)[4].str());
        l.z = std::stod((*it)[5].str());
        l.afterJump = (*it)[6].matched;
        l.at = size_t(it->position());
        lines.push_back(l);
    }
    return lines;
}

std::string Frames(int n)
{
    std::string lines;
    for (int i = 0; i < n; ++i)
        lines += "frame\n";
    return lines;
}

std::string Key(const char* k)
{
    return std::string("key-down ") + k + "\nframe\nkey-up " + k + "\nframe\n";
}

// The client started on Navigation at the capture frame rate, its keys from `script`.
testsupport::ProcessResult RunOnNavigation(const pal::TemporaryFolders& home, const std::string& script, int frames)
{
    const std::string scriptPath = home.Root() + "/input.txt";
    std::ofstream(scriptPath) << script;
    return sampleheadless::RunClient(home, "-sample-screen Navigation -capture-framerate 30 -input-script '" + scriptPath +
                                               "' -quit-after-frames " + std::to_string(frames) + sampleheadless::kLogOnlyWindow);
}

// Each walker arrives at patrol points in their order (and near them), setting out for the next
// each time, covers a clear distance, and one comes down the link: read on the run that hides
// them too (its pauses withdraw no arrival: each hidden walker reaches the point it paused
// toward), some 1,400 of its frames on Navigation.
void ExpectWalkersGoRound(const std::string& output)
{
    namespace sc = samplecontent;
    const std::map<std::string, Walk> walks = ParseWalks(output);
    bool downTheLink = false;
    for (const char* name : {sc::kSampleNavWalkerAName, sc::kSampleNavWalkerBName})
    {
        SCOPED_TRACE(name);
        ASSERT_EQ(walks.count(name), 1u) << output;
        const Walk& walk = walks.at(name);
        // Arrived and set out again, at least twice, in the patrol's order, each near its point.
        ASSERT_GE(walk.arrivals.size(), 2u) << output;
        for (size_t i = 0; i < walk.arrivals.size(); ++i)
        {
            const Arrival& a = walk.arrivals[i];
            ASSERT_LT(a.point, sc::kSampleNavPatrolPointCount) << output;
            EXPECT_EQ(a.next, (a.point + 1) % sc::kSampleNavPatrolPointCount) << output;
            if (i > 0)
            {
                EXPECT_EQ(a.point, walk.arrivals[i - 1].next) << output;
            }
            const float* p = sc::kSampleNavPatrolPoints[a.point];
            EXPECT_LT(std::hypot(a.x - p[0], a.z - p[2]), 0.7) << "arrival " << i << "\n" << output;
            EXPECT_NEAR(a.y, p[1], 0.2) << "arrival " << i << "\n" << output;
        }
        // Moved a clear distance between the traced frames.
        ASSERT_GE(walk.trace.size(), 5u) << output;
        double farthest = 0;
        for (const std::vector<double>& p : walk.trace)
            for (const std::vector<double>& q : walk.trace)
                farthest = std::max(farthest, std::hypot(p[0] - q[0], p[2] - q[2]));
        EXPECT_GT(farthest, 4.0) << output;
        // Seen on the link and then arrived at its foot (the point after the platform).
        for (size_t i = 1; i < walk.arrivals.size() && walk.onLink; ++i)
            downTheLink = downTheLink || (walk.arrivals[i - 1].point == 1 && walk.arrivals[i].point == 2);
    }
    EXPECT_TRUE(downTheLink) << output;
}

bool HaveSample()
{
    struct stat info;
    const std::string data = std::string(QUARN_SAMPLE_FOLDER) + "/Data";
    return stat(data.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
} // namespace samplenavpatroltests_detail

// Hidden screens do no per-frame work: the client starts on World (the screen the frame
// benchmark measures) and the keys show Physics, Navigation, Lists, World again and Lists again,
// each for a fixed number of frames (the input script counts frames, not time). Each screen left
// logs how often another screen's per-frame work (the navigation script's step, the page view's
// turns, and each frame the walkers, the crate's carving or the link are active behind another
// screen, a walker landing from a jump aside) ran while it was shown: 0 every time. The navigation step runs once its screen shows
// (its check is logged after the switch, never before), and the page view turns while Lists shows.
// The same run's lines counted by kind (QuietLogCount.h): World shows past frame 520 for its quiet
// stretch; a start of its own for them (1200 frames on World) cost as much as this one.
TEST(SampleHiddenScreens, DoNoPerFrameWorkWhileAnotherScreenIsShown)
{
    namespace d = samplenavpatroltests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const std::string script = d::Frames(520) + d::Key("9") + d::Frames(30) + d::Key("right") + d::Frames(400) +
                               d::Key("3") + d::Frames(200) + d::Key("1") + d::Frames(120) + d::Key("3") + d::Frames(20);
    const std::string scriptPath = home.Root() + "/input.txt";
    std::ofstream(scriptPath) << script;
    const testsupport::ProcessResult run = sampleheadless::RunClient(
        home, "-capture-framerate 30 -input-script '" + scriptPath + "' -quit-after-frames 1420" + sampleheadless::kLogOnlyWindow);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::pair<std::string, int>> counts = d::OtherWork(run.output);
    const std::vector<std::string> left = {"World", "Physics", "Navigation", "Lists", "World"};
    ASSERT_EQ(counts.size(), left.size()) << run.output;
    for (size_t i = 0; i < left.size(); ++i)
    {
        EXPECT_EQ(counts[i].first, left[i]) << run.output;
        EXPECT_EQ(counts[i].second, 0) << "while " << left[i] << " was shown\n" << run.output;
    }
    const size_t shown = run.output.find("SampleScreens: showing Navigation (key)");
    ASSERT_NE(shown, std::string::npos) << run.output;
    EXPECT_EQ(run.output.rfind("SampleNavigation: frame ", shown), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("SampleNavigation: walkers apart true on surface true", shown), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("SampleLists: page view turned to", shown), std::string::npos) << run.output;
    SCOPED_TRACE("the lines of a run counted by kind");
    samplequietlog::ExpectLinesCountedByKind(run.output);
}

// A walker hidden mid-patrol, and one hidden mid-jump, walk on toward the same patrol point when
// shown again. The client starts on Navigation; the input script waits (by frames, the capture
// rate stepping game time) for the screen's marker that a walker is on the off-mesh link, then
// shows the next screen for 60 frames and Navigation again, and once more 150 frames later. Each
// pause is followed by setting out
// again for the same point from where it paused (hidden, the walker stood), and the walker's next
// arrival is at that point; the walker on the link pauses only after its jump, landed at the
// link's foot. The same run answers the walkers' patrol (ExpectWalkersGoRound): a start of its own
// for it (600 frames) cost as much as a third of this one.
TEST(SampleNavPatrol, WalkersHiddenMidPatrolOrMidJumpWalkOnTowardTheSamePoint)
{
    namespace d = samplenavpatroltests_detail;
    namespace sc = samplecontent;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const std::string script = "wait-file " + home.Root() + "/Documents/sample_nav_on_link\n" + d::Key("right") +
                               d::Frames(60) + d::Key("left") + d::Frames(150) + d::Key("right") + d::Frames(60) +
                               d::Key("left");
    const testsupport::ProcessResult run = d::RunOnNavigation(home, script, 1500);
    ASSERT_EQ(run.status, 0) << run.output;
    // The marker's line comes before the first switch by the keys (and the pauses it makes).
    const size_t hidden = run.output.find(" on the link at frame ");
    ASSERT_NE(hidden, std::string::npos) << run.output;
    ASSERT_NE(run.output.find("SampleScreens: showing Navigation (key)", hidden), std::string::npos) << run.output;
    int afterJump = 0;
    for (const char* name : {sc::kSampleNavWalkerAName, sc::kSampleNavWalkerBName})
    {
        SCOPED_TRACE(name);
        const std::vector<d::PatrolLine> lines = d::PatrolLines(run.output, name);
        int pauses = 0, keyPauses = 0;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            if (lines[i].kind != d::PatrolLine::kPause)
                continue;
            ++pauses;
            keyPauses += lines[i].at > hidden ? 1 : 0;
            const d::PatrolLine& pause = lines[i];
            SCOPED_TRACE("pause " + std::to_string(pauses) + " toward point " + std::to_string(pause.point));
            ASSERT_LT(size_t(pause.point), size_t(sc::kSampleNavPatrolPointCount)) << run.output;
            ASSERT_LT(i + 1, lines.size()) << run.output;
            const d::PatrolLine& again = lines[i + 1];
            ASSERT_EQ(again.kind, d::PatrolLine::kSetOutAgain) << run.output;
            EXPECT_EQ(again.point, pause.point) << run.output;
            EXPECT_LT(std::hypot(again.x - pause.x, again.z - pause.z), 0.05) << run.output;
            EXPECT_NEAR(again.y, pause.y, 0.2) << run.output;
            // Paused again on the way, it has set out for that point again too (checked there).
            size_t next = i + 2;
            while (next < lines.size() &&
                   (lines[next].kind == d::PatrolLine::kPause || lines[next].kind == d::PatrolLine::kSetOutAgain))
                ++next;
            ASSERT_LT(next, lines.size()) << run.output;
            EXPECT_EQ(lines[next].kind, d::PatrolLine::kReached) << run.output;
            EXPECT_EQ(lines[next].point, pause.point) << run.output;
            if (pause.afterJump)
            {
                ++afterJump;
                // Landed: on the ground at the link's foot, not in the air over it.
                EXPECT_LT(pause.y, 0.25) << run.output;
                EXPECT_GT(pause.z, 2.0) << run.output;
            }
        }
        EXPECT_EQ(keyPauses, 2) << run.output;
    }
    EXPECT_EQ(afterJump, 1) << run.output;
    SCOPED_TRACE("walkers go round their points through the crowd and one comes down the link");
    d::ExpectWalkersGoRound(run.output);
}

// Shown again before its jump has ended, a walker walks on: its pause is withdrawn. The next
// screen shows for two frames only, as a walker comes down the link (the marker waited for as
// above): the jumper never pauses (nor leaves the screen it is shown on) and next reaches the
// link's foot, the other pauses and sets out again for the same point.
TEST(SampleNavPatrol, AWalkerShownAgainMidJumpWalksOnWithoutPausing)
{
    namespace d = samplenavpatroltests_detail;
    namespace sc = samplecontent;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const std::string script =
        "wait-file " + home.Root() + "/Documents/sample_nav_on_link\n" + d::Key("right") + d::Key("left");
    const testsupport::ProcessResult run = d::RunOnNavigation(home, script, 400);
    ASSERT_EQ(run.status, 0) << run.output;
    std::smatch jumper;
    ASSERT_TRUE(std::regex_search(run.output, jumper, std::regex("SampleNavigation: (Nav Walker [AB]) on the link at frame")))
        << run.output;
    const size_t hidden = size_t(jumper.position(0));
    ASSERT_NE(run.output.find("SampleScreens: showing Navigation (key)", hidden), std::string::npos) << run.output;
    for (const char* name : {sc::kSampleNavWalkerAName, sc::kSampleNavWalkerBName})
    {
        SCOPED_TRACE(name);
        std::vector<d::PatrolLine> lines = d::PatrolLines(run.output, name);
        lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const d::PatrolLine& l) { return l.at < hidden; }),
                    lines.end());
        ASSERT_FALSE(lines.empty()) << run.output;
        if (jumper[1].str() == name)
        {
            EXPECT_EQ(lines[0].kind, d::PatrolLine::kReached) << run.output;
            EXPECT_EQ(lines[0].point, 2) << "the link's foot\n" << run.output;
            for (const d::PatrolLine& l : lines)
                EXPECT_NE(l.kind, d::PatrolLine::kPause) << run.output;
        }
        else
        {
            ASSERT_GE(lines.size(), 2u) << run.output;
            EXPECT_EQ(lines[0].kind, d::PatrolLine::kPause) << run.output;
            EXPECT_EQ(lines[1].kind, d::PatrolLine::kSetOutAgain) << run.output;
            EXPECT_EQ(lines[1].point, lines[0].point) << run.output;
        }
    }
}
