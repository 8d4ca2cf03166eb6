// The client's log read by kind: the count's own reading of blank lines (the counts of a run,
// QuietLogCount.h, are read on the hidden screens' run), the Lists visit's bindings and the
// immediate-mode GUI's stamped lines, the input field's lines. Every run holds no fault line (the
// one list, runsh/faults.txt).
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/support/ProcessRun.h"
#include "tests/tools/sample/screens/HeadlessClient.h"
#include "tests/tools/sample/runsh/RunShSupport.h"
#include "tests/tools/sample/screens/QuietLogCount.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

// The count's reading of blank lines: an engine entry's own space and empty lines are not blank
// lines of a report; a report's blank line, or a blank line beside no entry, is.
TEST(SampleQuietLog, BlankLinesAreCountedOutsideTheEnginesEntries)
{
    namespace d = samplequietlog;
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

// The Lists screen's first visit hands the scripts the scheduler's frame-listener node (a type of
// its own, registered), and the immediate-mode GUI screen's lines come through the scripts'
// logger: every "SampleGUI:" line is time-stamped.
TEST(SampleQuietLog, TheListsVisitLeavesNoTypeUnregisteredAndTheGUIsLinesAreStamped)
{
    namespace d = samplequietlog;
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
    if (std::system("command -v Xvfb > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no Xvfb or xdotool";
    pal::TemporaryFolders home;
    const std::string work = home.Root() + "/input_field";
    const testsupport::ProcessResult run = runshsupport::RunDriverWithin(
        "'" QUARN_WITH_XVFB "' -s '-screen 0 1400x900x24' sh '" + std::string(QUARN_RUNSH_INPUT_FIELD) + "' '" + work + "' '" +
            QUARN_CLIENT_PATH + "' '" + QUARN_SAMPLE_FOLDER + "' '" + QUARN_RUNSH_FRAMES + "' '" + QUARN_RUNSH_FOLDER + "' 2>&1",
        std::chrono::seconds(QUARN_SCREEN_CLIENT_SECONDS), work + "/client.log");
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
