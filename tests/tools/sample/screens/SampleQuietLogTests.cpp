// The client's log of a run of the sample (some 50 s of its frames at the machine's pace: the
// start-up, the social stand-in's reports, the navigation walkers' laps, the network screen's
// requests), its lines counted by kind: where there is no sound card, one line says so and
// names the output used (no lines of ALSA's own); the plain-http notice once for the sample's one
// host; each social report on one line with its entries (no "(null)", no blank lines after the
// start-up); every walker's line time-stamped as the scripts' lines are; no type of the scripts'
// bindings left unregistered. The same run keeps the World screen's log quiet once started
// (LogRate.h), and holds no fault line (the one list, runsh/faults.txt).
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/support/ProcessRun.h"
#include "tests/tools/sample/screens/HeadlessClient.h"
#include "tests/tools/sample/runsh/RunShSupport.h"
#include "tests/tools/sample/screens/LogRate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace samplequietlogtests_detail
{
struct Counts
{
    int alsa = 0, audio = 0, http = 0, nullField = 0, blankAfterStart = 0, scoreReports = 0, achievementReports = 0,
        rawDumpLines = 0, patrol = 0, patrolUnstamped = 0, unregistered = 0, lines = 0;
};

Counts Count(const std::string& log)
{
    Counts c;
    const std::regex stamped("^[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]+ \\[[0-9]+\\] ");
    std::vector<std::string> all;
    {
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);)
            all.push_back(line);
    }
    // A warning or an error is written as the engine's entry: its message, a line holding a
    // space, "(Filename: ... Line: N)" and an empty line. Those two are the entry's own, not blank
    // lines of a report (a slow machine's run logs such warnings: a video's audio outrunning
    // its frames).
    auto isTrailer = [&](size_t i) { return i < all.size() && all[i].rfind("(Filename: ", 0) == 0; };
    bool started = false;
    for (size_t i = 0; i < all.size(); ++i)
    {
        const std::string& line = all[i];
        ++c.lines;
        const bool isStamped = std::regex_search(line, stamped);
        started = started || isStamped;
        const bool entryBlank = (line == " " && isTrailer(i + 1)) || (line.empty() && i > 0 && isTrailer(i - 1));
        c.alsa += line.rfind("ALSA lib ", 0) == 0 ? 1 : 0;
        c.audio += line.rfind("Audio: ", 0) == 0 ? 1 : 0;
        c.http += line.find("You are using download over http") != std::string::npos ? 1 : 0;
        c.nullField += line.find("(null)") != std::string::npos ? 1 : 0;
        c.blankAfterStart += started && !entryBlank && line.find_first_not_of(" \t\r") == std::string::npos ? 1 : 0;
        c.scoreReports += line.rfind("GameCenter: scores loaded, ", 0) == 0 ? 1 : 0;
        c.achievementReports += line.rfind("GameCenter: achievements loaded, ", 0) == 0 ? 1 : 0;
        c.rawDumpLines += line.rfind("Nr ", 0) == 0 ? 1 : 0;
        if (line.find("NavPatrol: ") != std::string::npos)
        {
            ++c.patrol;
            c.patrolUnstamped += isStamped ? 0 : 1;
        }
        c.unregistered += line.find("is not registered, using the metatable of") != std::string::npos ? 1 : 0;
    }
    return c;
}
} // namespace samplequietlogtests_detail

// The count's reading of blank lines: an engine entry's own space and empty lines are not blank
// lines of a report; a report's blank line, or a blank line beside no entry, is.
TEST(SampleQuietLog, BlankLinesAreCountedOutsideTheEnginesEntries)
{
    namespace d = samplequietlogtests_detail;
    const std::string start = "12:00:00.1 [1] Main: started\n";
    const std::string entry = "VideoPlayback audio buffer overflow.  7808 sample frames discarded.\n \n"
                              "(Filename: engine/video/playback/VideoPlayback.cpp Line: 232)\n\n";
    const struct
    {
        const char* what;
        std::string log;
        int blank;
    } rows[] = {
        {"a warning entry after the start", start + entry + "12:00:01.0 [2] Main: frame 900\n", 0},
        {"two entries in a row", start + entry + entry, 0},
        {"a report's blank line", start + "GameCenter: scores loaded, 3\n\n12:00:01.0 [2] Main: frame 900\n", 1},
        {"a lone space line", start + " \n12:00:01.0 [2] Main: frame 900\n", 1},
        {"an entry and a blank line after it", start + entry + "\n", 1},
        {"blank lines before the start", "\n \n" + start, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(d::Count(row.log).blankAfterStart, row.blank) << row.what;
}

TEST(SampleQuietLog, TheLinesOfARunCountedByKind)
{
    namespace d = samplequietlogtests_detail;
    struct stat info;
    if (stat((std::string(QUARN_SAMPLE_FOLDER) + "/Data").c_str(), &info) != 0)
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const testsupport::ProcessResult run = sampleheadless::RunClient(home, std::string("-quit-after-frames 1200") + sampleheadless::kLogOnlyWindow);
    ASSERT_EQ(run.status, 0) << run.output;
    // The run reached what it counts: the social reports, the walkers' pauses, the requests.
    ASSERT_NE(run.output.find("SampleGameCenter: leaderboard High scores loaded true"), std::string::npos) << run.output;
    ASSERT_NE(run.output.find("Main: frame 900"), std::string::npos) << run.output;
    const d::Counts c = d::Count(run.output);
    EXPECT_EQ(c.alsa, 0) << run.output;
    EXPECT_EQ(c.audio, 1) << "one line of the sound output\n" << run.output;
    EXPECT_EQ(c.http, 1) << "the sample's requests all go to its one local host\n" << run.output;
    EXPECT_EQ(c.nullField, 0) << run.output;
    EXPECT_EQ(c.blankAfterStart, 0) << run.output;
    EXPECT_EQ(c.scoreReports, 1) << run.output;
    EXPECT_EQ(c.achievementReports, 1) << run.output;
    EXPECT_EQ(c.rawDumpLines, 0) << run.output;
    // On World the walkers' screen is hidden: each patrol logs its pause (they walk on Navigation).
    EXPECT_GE(c.patrol, 2) << "the walkers' pauses\n" << run.output;
    EXPECT_EQ(c.patrolUnstamped, 0) << run.output;
    EXPECT_EQ(c.unregistered, 0) << run.output;
    EXPECT_NE(run.output.find("GameCenter: scores loaded, 3: P1001 (no value); P1000 1200; P1002 (no value)"),
              std::string::npos)
        << run.output;
    // World, the screen it starts on, from frame 220 (start-up done) to 520: the row of
    // SampleScreenLog for World, read on this run (the sample's first quality switch, at frame
    // 900, comes after it).
    samplelograte::ExpectUnderFiveLinesASecond(run.output, 220, 520, "World");
}

// The Lists screen's first visit hands the scripts the scheduler's frame-listener node (a type of
// its own, registered), and the immediate-mode GUI screen's lines come through the scripts'
// logger: every "SampleGUI:" line is time-stamped.
TEST(SampleQuietLog, TheListsVisitLeavesNoTypeUnregisteredAndTheGUIsLinesAreStamped)
{
    namespace d = samplequietlogtests_detail;
    struct stat info;
    if (stat((std::string(QUARN_SAMPLE_FOLDER) + "/Data").c_str(), &info) != 0)
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const testsupport::ProcessResult run = sampleheadless::RunClient(home, std::string("-sample-screen Lists -quit-after-frames 150") + sampleheadless::kLogOnlyWindow);
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NE(run.output.find("SampleScreens: showing Lists"), std::string::npos) << run.output;
    EXPECT_EQ(d::Count(run.output).unregistered, 0) << run.output;
    const std::regex stamped("^[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]+ \\[[0-9]+\\] SampleGUI: ");
    int gui = 0;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);)
        if (line.find("SampleGUI: ") != std::string::npos)
        {
            ++gui;
            EXPECT_TRUE(std::regex_search(line, stamped)) << line;
        }
    EXPECT_GE(gui, 4) << run.output;
}

// Typed into the UI screen's input field (under Xvfb, by xdotool: input_field.sh, through the
// one driver, runsh/driver.sh) the field's length is logged at each change and its value once,
// when Return ends the edit: the log grows with the text, not with its square. Each step waits
// on the client's answer in its log; a character the field did not take (the click before it not
// yet seen) is typed again, at most five times.
TEST(SampleQuietLog, TheInputFieldLogsItsLengthAtAChangeAndItsValueOnceTheEditEnds)
{
    struct stat info;
    if (stat((std::string(QUARN_SAMPLE_FOLDER) + "/Data").c_str(), &info) != 0)
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    if (std::system("command -v xvfb-run > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no xvfb-run or xdotool";
    pal::TemporaryFolders home;
    const std::string work = home.Root() + "/input_field";
    const testsupport::ProcessResult run = testsupport::RunProcess(
        "xvfb-run -a -s '-screen 0 1400x900x24' sh '" + std::string(QUARN_RUNSH_INPUT_FIELD) + "' '" + work + "' '" +
        QUARN_CLIENT_PATH + "' '" + QUARN_SAMPLE_FOLDER + "' '" + QUARN_RUNSH_FRAMES + "' '" + QUARN_RUNSH_FOLDER + "' 2>&1");
    std::ifstream in(work + "/client.log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string output = text.str();
    ASSERT_EQ(run.status, 0) << run.output << "\n--- the client's log:\n" << output;
    std::vector<std::string> field;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.find("Main: input field ") != std::string::npos && line.find("built") == std::string::npos)
            field.push_back(line.substr(line.find("Main: input field ")));
    EXPECT_EQ(field, (std::vector<std::string>{"Main: input field length 1", "Main: input field length 2",
                                               "Main: input field length 3", "Main: input field length 4",
                                               "Main: input field length 5", "Main: input field value hello"}))
        << output;
}
