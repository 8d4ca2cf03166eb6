// The crash-capture stand-in: nothing before it is set up, reports appended to the file in the
// Caches folder once exception handling is on, header fields kept to one line, the file moved
// aside past its limit.
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/pal/CrashReporter.h"
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/platform/pal/PalTestUtil.h"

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

    // The counts go to the file once, as one entry per repeated report.
    reporter.FlushRepeats();
    text = ReadTextFile(CrashFile());
    EXPECT_EQ(Count(text, "=== repeated "), 2u) << text;
    EXPECT_NE(text.find("=== repeated exception "), std::string::npos) << text;
    EXPECT_NE(text.find("count: 384\n" + nre + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("count: 3\nShader missing\n"), std::string::npos) << text;
    reporter.FlushRepeats();
    EXPECT_EQ(Count(ReadTextFile(CrashFile()), "=== repeated "), 2u) << "nothing new to count";
    // Still counted after the flush, and only the new repeats are written at the end.
    reporter.ReportException(nre, frame);
    EXPECT_EQ(reporter.RepeatCount("exception", nre, frame), 385u);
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
