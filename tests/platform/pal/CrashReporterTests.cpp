// The crash-capture stand-in: nothing before it is set up, reports appended to the file in the
// Caches folder once exception handling is on, header fields kept to one line, the file moved
// aside past its limit.
#include <gtest/gtest.h>
#include <string>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "platform/pal/CrashReporter.h"
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/platform/pal/PalTestUtil.h"
#include "tests/support/ChildTest.h"

namespace crashreportertests
{
struct CrashFolders : ::testing::Test
{
    pal::TemporaryFolders folders;
    void SetUp() override { pal::SetFolders(&folders); }
    void TearDown() override { pal::SetFolders(nullptr); }
    std::string CrashFile() { return *folders.Path(pal::Folder::kCaches) + "/" + pal::kCrashReportFileName; }
};

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(CrashFolders, IgnoresEverythingUntilInitialisedAndEnabledThenAppendsToTheCachesFile)
{
    pal::FileCrashReporter reporter;
    EXPECT_EQ(reporter.FilePath(), CrashFile());
    // Before initialisation: the setters are ignored, reports are dropped.
    reporter.SetUser("early-user");
    reporter.SetSceneTag(7);
    reporter.ReportError("too early", "");
    pal::CrashReporterDefaults defaults;
    defaults.channel = "local";
    defaults.appVersion = "1.0.0";
    reporter.ConfigureDefaults(defaults);
    reporter.Initialize("velmora-test");
    EXPECT_TRUE(reporter.IsInitialized());
    EXPECT_FALSE(reporter.IsExceptionHandlingEnabled());
    reporter.ReportException("still too early", "");
    struct stat info;
    EXPECT_NE(::stat(CrashFile().c_str(), &info), 0) << "nothing is written before exception handling is on";

    reporter.EnableExceptionHandling();
    reporter.SetUser("player-1");
    reporter.SetSceneTag(3);
    reporter.ReportError("Cannot load bundle", "Loader.cpp:10");
    reporter.ReportException("System.NullReferenceException", "Game:Update ()\n");
    const std::string text = ReadTextFile(CrashFile());
    EXPECT_EQ(Count(text, "=== error "), 1u) << text;
    EXPECT_EQ(Count(text, "=== exception "), 1u) << text;
    EXPECT_NE(text.find("app: velmora-test\nversion: 1.0.0\nchannel: local\nuser: player-1\nscene: 3\n"
                        "Cannot load bundle\nLoader.cpp:10\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("System.NullReferenceException\nGame:Update ()\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("early"), std::string::npos) << text;
    EXPECT_EQ(::stat(CrashFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "reports may carry user data";

    // A second client (a later run) appends to the same file.
    pal::FileCrashReporter later;
    later.Initialize("velmora-test");
    later.EnableExceptionHandling();
    later.ReportError("second run", "");
    EXPECT_EQ(Count(ReadTextFile(CrashFile()), "=== "), 3u);
}

TEST_F(CrashFolders, EnablingBeforeInitialisationDoesNothing)
{
    pal::FileCrashReporter reporter;
    reporter.EnableExceptionHandling();
    EXPECT_FALSE(reporter.IsExceptionHandlingEnabled());
    reporter.ReportError("dropped", "");
    EXPECT_TRUE(ReadTextFile(CrashFile()).empty());
}

TEST_F(CrashFolders, HeaderFieldsStayOnOneLine)
{
    pal::FileCrashReporter reporter;
    reporter.Initialize("app");
    reporter.EnableExceptionHandling();
    reporter.SetUser("evil\nscene: 99\r\napp: forged");
    reporter.ReportError("message", "");
    const std::string text = ReadTextFile(CrashFile());
    EXPECT_NE(text.find("user: evil scene: 99  app: forged\nscene: 0\n"), std::string::npos) << text;
    EXPECT_EQ(Count(text, "\napp: "), 1u) << text;
}

TEST_F(CrashFolders, AFullFileIsMovedAsideBeforeTheNextReport)
{
    WriteTextFile(CrashFile(), std::string(pal::kCrashReportFileLimit, 'x'));
    pal::FileCrashReporter reporter;
    reporter.Initialize("app");
    reporter.EnableExceptionHandling();
    reporter.ReportError("after the limit", "");
    EXPECT_EQ(ReadTextFile(CrashFile() + ".1").size(), pal::kCrashReportFileLimit);
    const std::string text = ReadTextFile(CrashFile());
    EXPECT_EQ(text.rfind("=== error ", 0), 0u) << "a fresh file";
    EXPECT_NE(text.find("after the limit\n"), std::string::npos);
}

TEST_F(CrashFolders, NoCachesFolderDropsTheReport)
{
    folders.SetAbsent(pal::Folder::kCaches, true);
    pal::FileCrashReporter reporter;
    reporter.Initialize("app");
    reporter.EnableExceptionHandling();
    EXPECT_EQ(reporter.FilePath(), "");
    reporter.ReportError("nowhere to go", "");
}

TEST_F(CrashFolders, ARepeatedReportIsCountedNotWrittenAgain)
{
    pal::FileCrashReporter reporter;
    reporter.Initialize("app");
    reporter.EnableExceptionHandling();
    const std::string nre = "NullReferenceException: Object reference not set";
    const std::string frame = "Velmora.Game.PostEffect:OnRenderImage ()\n";
    // An exception every frame, an error between them, and near misses that are other reports.
    for (int i = 0; i < 385; ++i)
    {
        reporter.ReportException(nre, frame);
        if (i % 100 == 0)
            reporter.ReportError("Shader missing", "");
    }
    reporter.ReportError(nre, frame);                        // another kind
    reporter.ReportException(nre, "Other:Update ()\n");      // another stack trace
    reporter.ReportException(nre + " (2)", frame);            // another message
    std::string text = ReadTextFile(CrashFile());
    EXPECT_EQ(Count(text, "=== exception "), 3u) << text;
    EXPECT_EQ(Count(text, "=== error "), 2u) << text;
    EXPECT_EQ(reporter.RepeatCount("exception", nre, frame), 384u);
    EXPECT_EQ(reporter.RepeatCount("error", "Shader missing", ""), 3u);
    EXPECT_EQ(reporter.RepeatCount("error", nre, frame), 0u);
    // The count so far is written as it reaches each power of two: 1, 2, 4, ... 256 repeats of the
    // exception, 1 and 2 of the error.
    EXPECT_EQ(Count(text, "=== repeated "), 9u + 2u) << text;
    EXPECT_NE(text.find("=== repeated exception "), std::string::npos) << text;
    EXPECT_NE(text.find("count: 256\n" + nre + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("count: 2\nShader missing\n"), std::string::npos) << text;

    // The flush writes each count that grew since, once.
    reporter.FlushRepeats();
    text = ReadTextFile(CrashFile());
    EXPECT_EQ(Count(text, "=== repeated "), 13u) << text;
    EXPECT_NE(text.find("count: 384\n" + nre + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("count: 3\nShader missing\n"), std::string::npos) << text;
    reporter.FlushRepeats();
    EXPECT_EQ(Count(ReadTextFile(CrashFile()), "=== repeated "), 13u) << "nothing new to count";
    // Still counted after the flush, and only the new repeats are written at the end.
    reporter.ReportException(nre, frame);
    EXPECT_EQ(reporter.RepeatCount("exception", nre, frame), 385u);
}

// The last "count: N" line of the file, 0 without one.
size_t LastCount(const std::string& text)
{
    const size_t at = text.rfind("count: ");
    return at == std::string::npos ? 0 : size_t(std::stoul(text.substr(at + 7)));
}

// The killed process of the test below: this program started anew (a fork of a process with
// threads may keep another thread's lock held for good, the allocator's too); it reports, tells
// through its pipe, and waits to be killed.
const char kKilledChild[] = "CrashReporterChild.ReportsThenWaitsToBeKilled";
const char kFolderVariable[] = "QUARN_CRASH_REPORT_FOLDER";
const char kReportsVariable[] = "QUARN_CRASH_REPORT_COUNT";

TEST(CrashReporterChild, ReportsThenWaitsToBeKilled)
{
    const char* folder = testsupport::ChildTestSetting(kFolderVariable);
    const char* reports = testsupport::ChildTestSetting(kReportsVariable);
    if (folder == nullptr || reports == nullptr)
        GTEST_SKIP() << "started by CrashFolders.AKilledProcessLeavesTheRepeatCountsItReached";
    // Never destroyed: the process ends by the signal.
    auto* reporter = new pal::FileCrashReporter(folder);
    reporter->Initialize("app");
    reporter->EnableExceptionHandling();
    for (int i = 0, n = std::atoi(reports); i < n; ++i)
        reporter->ReportException("NullReferenceException: Object reference not set", "Game:Update ()\n");
    const char done = 1;
    ASSERT_EQ(::write(testsupport::ChildTestDescriptor(0), &done, 1), 1);
    for (;;)
        ::pause();
}

// A process killed after its reports (no destructor, no flush) leaves the counts it had reached:
// the latest power of two of its repeats, at least half of them. The child tells through a pipe
// that it has reported, then waits to be killed.
TEST_F(CrashFolders, AKilledProcessLeavesTheRepeatCountsItReached)
{
    struct Row
    {
        int reports;
        size_t repeatedEntries;
        size_t lastCount;
    } rows[] = {
        {1, 0, 0},
        {2, 1, 1},
        {100, 7, 64},
        {1025, 11, 1024},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.reports);
        const std::string folder = *folders.Path(pal::Folder::kCaches) + "/killed" + std::to_string(row.reports);
        int reported[2];
        ASSERT_EQ(::pipe2(reported, O_CLOEXEC), 0);
        testsupport::ChildTest child;
        const bool started = child.Start(
            kKilledChild, {{kFolderVariable, folder}, {kReportsVariable, std::to_string(row.reports)}}, {reported[1]});
        ::close(reported[1]);
        // Bounded: a child stuck before its word is killed and shown, not waited for forever.
        char done = 0;
        const bool got = started && testsupport::ReadByteFromChild(reported[0], &done, 60);
        ::close(reported[0]);
        ASSERT_TRUE(started);
        ::kill(child.Pid(), SIGKILL);
        child.Finish(60);
        ASSERT_TRUE(got) << "the child reported\n" << child.Output();
        ASSERT_EQ(child.Signal(), SIGKILL) << child.Output();
        const std::string text = ReadTextFile(folder + "/" + pal::kCrashReportFileName);
        EXPECT_EQ(Count(text, "=== exception "), 1u) << text;
        EXPECT_EQ(Count(text, "=== repeated exception "), row.repeatedEntries) << text;
        EXPECT_EQ(LastCount(text), row.lastCount) << text;
        EXPECT_GE(2 * LastCount(text), size_t(row.reports - 1)) << "at least half the repeats";
    }
}

TEST_F(CrashFolders, PastTheDistinctLimitNewReportsAreStillWritten)
{
    pal::FileCrashReporter reporter;
    reporter.Initialize("app");
    reporter.EnableExceptionHandling();
    for (size_t i = 0; i < pal::kCrashReportDistinctLimit + 2; ++i)
        reporter.ReportError("error " + std::to_string(i), "");
    reporter.ReportError("error 0", "");
    reporter.ReportError("error " + std::to_string(pal::kCrashReportDistinctLimit + 1), "");
    const std::string text = ReadTextFile(CrashFile());
    EXPECT_EQ(Count(text, "=== error "), pal::kCrashReportDistinctLimit + 3)
        << "a remembered report is counted, one past the limit written again";
    EXPECT_EQ(reporter.RepeatCount("error", "error 0", ""), 1u);
}

TEST(CrashReporterBackend, TheInstalledBackendAnswersUntilRemoved)
{
    pal::FileCrashReporter other("/nonexistent");
    pal::CrashReporter* defaults = &pal::GetCrashReporter();
    pal::SetCrashReporter(&other);
    EXPECT_EQ(&pal::GetCrashReporter(), &other);
    pal::SetCrashReporter(nullptr);
    EXPECT_EQ(&pal::GetCrashReporter(), defaults);
}
} // namespace crashreportertests
