// The client on the sample project: at frame 30 the main script plays the sample's movie over the
// whole screen ("-sample-movie": runs that quit after a number of frames leave it out otherwise),
// the engine pauses, a scripted tap (latched on the marker file the script writes once the movie
// is up) ends it and the engine resumes and runs on.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <sys/stat.h>

#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/support/ClientRun.h"

namespace fullscreenmovieclienttests
{
bool HaveSample()
{
    struct stat info;
    const std::string data = std::string(QUARN_SAMPLE_FOLDER) + "/Data/samplemovie.mp4";
    return stat(data.c_str(), &info) == 0;
}

// The client's one start (tests/support/ClientRun.h): its log is checked against the one fault list.
testsupport::ProcessResult RunSample(const pal::TemporaryFolders& home, const std::string& arguments)
{
    return testsupport::RunClient(QUARN_CLIENT_PATH, testsupport::ClientFolderArguments(QUARN_SAMPLE_FOLDER, home.Root()) +
                                                         " -window-size 320x180 " + arguments);
}
} // namespace fullscreenmovieclienttests

TEST(FullScreenMovieClient, ATapEndsTheMovieAndTheEngineRunsOn)
{
    namespace d = fullscreenmovieclienttests;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const std::string documents = home.Root() + "/Documents";
    const std::string script = "wait-file " + documents +
                               "/sample_movie_playing\nframe\nframe\n"
                               "10.0 down 150 80\nframe\n10.1 up 150 80\nframe\n";
    const std::string scriptPath = home.Root() + "/input.txt";
    std::ofstream(scriptPath) << script;
    const testsupport::ProcessResult run =
        d::RunSample(home, "-sample-movie -quit-after-frames 300 -input-script '" + scriptPath + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string& log = run.output;
    const size_t started = log.find("SampleMovie: full-screen movie started true");
    const size_t paused = log.find("SampleMovie: engine paused true");
    const size_t resumed = log.find("SampleMovie: engine paused false");
    ASSERT_NE(started, std::string::npos) << log;
    ASSERT_NE(paused, std::string::npos) << log;
    ASSERT_NE(resumed, std::string::npos) << "the tap ended the movie\n" << log;
    EXPECT_LT(paused, resumed);
    // The engine ran on after the movie: frames past the one that started it.
    EXPECT_TRUE(std::regex_search(log.substr(resumed), std::regex("Main: frame (60|120)"))) << log;
}

TEST(FullScreenMovieClient, RunsThatQuitAfterFramesLeaveItOut)
{
    namespace d = fullscreenmovieclienttests;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const testsupport::ProcessResult run = d::RunSample(home, "-quit-after-frames 90");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("SampleMovie: full-screen movie started"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Main: pause true"), std::string::npos) << run.output;
}
