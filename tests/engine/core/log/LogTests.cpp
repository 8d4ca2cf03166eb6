#include "LogTestSupport.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/EndingMark.h"
#include <thread>

TEST_F(LogTest, ErrorEntryConsoleFormWithAndWithoutErrorNumber)
{
    WriteLogEntry("Boom", 0, "", 0, kLogModeError, 0);
    WriteLogEntry("Boom", 5, "", 0, kLogModeError, 0);
    std::vector<ConsoleLine> lines = console.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].format, "%s %s(%sFilename: %s Line: %i)%s");
    EXPECT_EQ(lines[0].text, "Boom\n \n(Filename:  Line: 0)\n\n");
    EXPECT_EQ(lines[1].text, "Boom\n \n(Error: 5 Filename:  Line: 0)\n\n");
    EXPECT_EQ(lines[0].channel, 0);
}

TEST_F(LogTest, LogTypeEntryPrintsTheMessageAloneUnlessModeAsksForTheLocation)
{
    WriteLogEntry("Hello", 0, "a.cpp", 7, kLogModeLog, 0);
    WriteLogEntry("Hello", 0, "a.cpp", 7, kLogModeLog | 0x100, 0);
    // A warning with its setting None still carries the suffix through bit 0x200.
    SetStackTraceLogType(LogType_Warning, kStackTraceLogNone);
    WriteLogEntry("Careful", 0, "b.cpp", 9, kLogModeWarning, 0);
    std::vector<ConsoleLine> lines = console.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].format, "%s\n");
    EXPECT_EQ(lines[0].text, "Hello\n");
    EXPECT_EQ(lines[1].text, "Hello\n \n(Filename: a.cpp Line: 7)\n\n");
    EXPECT_EQ(lines[2].text, "Careful\n \n(Filename: b.cpp Line: 9)\n\n");
}

TEST_F(LogTest, ModeDecidesLogTypeAndChannel)
{
    struct Case
    {
        int32_t mode;
        LogType type;
        int channel;
    } cases[] = {
        {0x11, LogType_Error, 0},           {1, LogType_Error, 0},          {0x8011, LogType_Error, 0},
        {0x200, LogType_Warning, 2},        {0x80, LogType_Warning, 2},     {0x1000, LogType_Warning, 0},
        {2, LogType_Assert, 1},             {0x200000, LogType_Assert, 1},  {4, LogType_Log, 3},
        {0x400, LogType_Log, 3},            {0, LogType_Log, 0},            {0x20000, LogType_Exception, 0},
        {0x20011, LogType_Exception, 0},    {0x202, LogType_Assert, 2},     {0x284, LogType_Warning, 3},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(LogTypeFromMode(c.mode), c.type) << std::hex << c.mode;
        EXPECT_EQ(ConsoleChannelFromMode(c.mode), c.channel) << std::hex << c.mode;
    }
}

namespace
{
struct SeenEntry
{
    std::string message, stripped, trace, file;
    int32_t line, errorNum, mode, instanceID, identifier;
    void* extra;
    LogType type;
    bool onMainThread;
};
std::vector<SeenEntry> g_Seen;

void RecordEntry(const LogEntry& entry, LogType type, bool onMainThread)
{
    g_Seen.push_back({std::string(entry.message.c_str(), entry.message.size()),
                      std::string(entry.strippedStackTrace.c_str(), entry.strippedStackTrace.size()),
                      std::string(entry.stackTrace.c_str(), entry.stackTrace.size()),
                      std::string(entry.file.c_str(), entry.file.size()), entry.line, entry.errorNum, entry.mode,
                      entry.instanceID, entry.identifier, entry.extra, type, onMainThread});
}

struct RecordLogEntries
{
    RecordLogEntries()
    {
        g_Seen.clear();
        EngineCallbacks::Get()[kLogEntryCallbacks].Register(&RecordEntry);
    }
    ~RecordLogEntries() { EngineCallbacks::Get()[kLogEntryCallbacks].Unregister(&RecordEntry); }
};
} // namespace

TEST_F(LogTest, CallbacksReceiveTheWholeEntry)
{
    RecordLogEntries record;
    int extra = 0;
    WriteLogEntry("msg", 3, "file.cpp", 42, 0x200, 1234, 77, &extra);
    std::thread other([] { WriteLogEntry("from worker", 0, "", 0, 0x11, 0); });
    other.join();
    ASSERT_EQ(g_Seen.size(), 2u);
    const SeenEntry& e = g_Seen[0];
    EXPECT_EQ(e.message, "msg");
    EXPECT_EQ(e.file, "file.cpp");
    EXPECT_EQ(e.line, 42);
    EXPECT_EQ(e.errorNum, 3);
    EXPECT_EQ(e.mode, 0x200);
    EXPECT_EQ(e.instanceID, 1234);
    EXPECT_EQ(e.identifier, 77);
    EXPECT_EQ(e.extra, &extra);
    EXPECT_EQ(e.type, LogType_Warning);
    EXPECT_TRUE(e.onMainThread);
    EXPECT_EQ(e.trace, "");
    EXPECT_FALSE(g_Seen[1].onMainThread);
    EXPECT_EQ(g_Seen[1].type, LogType_Error);
}

// A failure the process's end caused is a plain line once the end's mark is set: no failure
// type reaches the callbacks (the crash reporter's), the exception's class is dropped from the
// line (the run-as-client tests read it as a fault), and every other entry is as it was.
TEST_F(LogTest, FailuresHoldingTheEndsMarkArePlainLinesOnceItIsSet)
{
    const char* kMark = kEndingLogMark;
    const std::string stopped = "Main:3: script interrupted: the client is ending";
    struct Row
    {
        const char* name;
        std::string message;
        int32_t mode;
        bool marked;
        const char* expected; // the callbacks' message
    };
    const Row rows[] = {
        {"an exception entry", "LuaBridgeException: " + stopped + "\nstack traceback:\n\tMain:3", 0x20100, true,
         "Stopped as the client ends: Main:3: script interrupted: the client is ending"},
        {"an error entry", stopped, kLogModeError, true, "Stopped as the client ends: Main:3: script interrupted: the client is ending"},
        {"an assert entry", "Assertion: " + stopped, 0x2, true,
         "Stopped as the client ends: Assertion: Main:3: script interrupted: the client is ending"},
        {"a text before the class", "while ending: LuaBridgeException: " + stopped, kLogModeError, true,
         "Stopped as the client ends: Main:3: script interrupted: the client is ending"},
        {"another failure", "LuaBridgeException: Main:3: attempt to index a nil value", 0x20100, false,
         "LuaBridgeException: Main:3: attempt to index a nil value"},
        {"the time limit's interrupt", "Main:3: script interrupted: a call ran past the time limit of 2 s", kLogModeError,
         false, "Main:3: script interrupted: a call ran past the time limit of 2 s"},
        {"a plain line", stopped, kLogModeLog, false, "Main:3: script interrupted: the client is ending"},
    };
    for (bool set : {false, true})
    {
        SetEndingLogMark(set ? kMark : nullptr);
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(row.name) + (set ? ", mark set" : ", no mark"));
            RecordLogEntries record;
            WriteLogEntry(row.message.c_str(), 0, "x.cpp", 3, row.mode, 0);
            ASSERT_EQ(g_Seen.size(), 1u);
            if (set && row.marked)
            {
                EXPECT_EQ(g_Seen[0].message, row.expected);
                EXPECT_EQ(g_Seen[0].type, LogType_Log);
                EXPECT_EQ(g_Seen[0].trace, "");
            }
            else
            {
                EXPECT_EQ(g_Seen[0].message, row.message);
                EXPECT_EQ(g_Seen[0].type, LogTypeFromMode(row.mode));
            }
        }
    }
    SetEndingLogMark(nullptr);
    // Printed as given only in the round without the mark (the exception and the prefixed rows).
    const std::string text = console.Text();
    size_t printed = 0;
    for (size_t at = text.find("LuaBridgeException: Main:3: script interrupted"); at != std::string::npos;
         at = text.find("LuaBridgeException: Main:3: script interrupted", at + 1))
        ++printed;
    EXPECT_EQ(printed, 2u) << text;
}

TEST_F(LogTest, FullSettingGivesTheUnsupportedTraceUnlessModeSuppressesIt)
{
    RecordLogEntries record;
    SetStackTraceLogType(LogType_Error, kStackTraceLogFull);
    WriteLogEntry("Boom", 0, "x.cpp", 3, kLogModeError, 0);
    WriteLogEntry("Boom", 0, "x.cpp", 3, kLogModeError | kLogModeNoStackTrace, 0);
    ASSERT_EQ(g_Seen.size(), 2u);
    EXPECT_EQ(g_Seen[0].trace, "Stacktrace is not supported on this platform.");
    EXPECT_EQ(g_Seen[0].stripped, "Stacktrace is not supported on this platform.");
    EXPECT_EQ(g_Seen[1].trace, "");
    EXPECT_EQ(g_Seen[1].stripped, "");
    std::vector<ConsoleLine> lines = console.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Boom\nStacktrace is not supported on this platform. \n(Filename: x.cpp Line: 3)\n\n");
    EXPECT_EQ(lines[1].text, "Boom\n \n(Filename: x.cpp Line: 3)\n\n");
}

namespace
{
int g_ProviderCalls = 0;
void FakeProvider(const char* message, core::string& stripped, core::string& trace, int32_t, core::string& file,
                  int32_t& line, int32_t, int32_t)
{
    ++g_ProviderCalls;
    stripped = "Script.Method ()";
    trace = core::string("Script.Method () [0x0] in Script.cs:10 for ") + message;
    file = "Script.cs";
    line = 10;
}
} // namespace

TEST_F(LogTest, ScriptOnlyAsksTheProviderWhichMayReplaceFileAndLine)
{
    g_ProviderCalls = 0;
    SetStackTraceProvider(&FakeProvider);
    WriteLogEntry("Boom", 0, "engine.cpp", 5, kLogModeError, 0);
    WriteLogEntry("Note", 0, "engine.cpp", 5, kLogModeLog, 0); // None: the provider is not asked
    SetStackTraceLogTypeAll(kStackTraceLogNone);
    WriteLogEntry("Quiet", 0, "engine.cpp", 5, kLogModeError, 0);
    EXPECT_EQ(g_ProviderCalls, 1);
    std::vector<ConsoleLine> lines = console.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text,
              "Boom\nScript.Method () [0x0] in Script.cs:10 for Boom \n(Filename: Script.cs Line: 10)\n\n");
    EXPECT_EQ(lines[1].text, "Note\n");
    EXPECT_EQ(lines[2].text, "Quiet\n");
}

TEST_F(LogTest, StackTraceSettingsTableAndOutOfRangeTypes)
{
    EXPECT_EQ(GetStackTraceLogType(LogType_Error), kStackTraceLogScriptOnly);
    EXPECT_EQ(GetStackTraceLogType(LogType_Log), kStackTraceLogNone);
    SetStackTraceLogTypeAll(kStackTraceLogFull);
    for (int i = 0; i < LogType_NumLevels; ++i)
        EXPECT_EQ(GetStackTraceLogType(LogType(i)), kStackTraceLogFull);
    SetStackTraceLogType(LogType(6), kStackTraceLogNone);  // ignored
    SetStackTraceLogType(LogType(-1), kStackTraceLogNone); // ignored
    EXPECT_EQ(GetStackTraceLogType(LogType(6)), kStackTraceLogNone);
    EXPECT_EQ(GetStackTraceLogType(LogType(5)), kStackTraceLogFull);
}

namespace
{
int g_ReentrantCalls = 0;
void LogAgain(const LogEntry&, LogType, bool)
{
    ++g_ReentrantCalls;
    WriteLogEntry("inner", 0, "", 0, kLogModeError, 0);
}
} // namespace

TEST_F(LogTest, LoggingFromWithinLoggingIsDropped)
{
    g_ReentrantCalls = 0;
    EngineCallbacks::Get()[kLogEntryCallbacks].Register(&LogAgain);
    WriteLogEntry("outer", 0, "", 0, kLogModeLog, 0);
    WriteLogEntry("second", 0, "", 0, kLogModeLog, 0); // the flag was cleared after the first
    EngineCallbacks::Get()[kLogEntryCallbacks].Unregister(&LogAgain);
    EXPECT_EQ(g_ReentrantCalls, 2);
    EXPECT_EQ(console.Text(), "outer\nsecond\n");
}

TEST_F(LogTest, HookDecidesWhetherTheStandardOutputGetsTheText)
{
    testing::internal::CaptureStdout();
    ConsolePrintf("consumed %d\n", 1);
    console.passThrough = true;
    ConsolePrintf("passed %s\n", "on");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "passed on\n");
    EXPECT_EQ(console.Text(), "consumed 1\npassed on\n");
    EXPECT_EQ(console.Lines()[0].channel, 5);
}

TEST_F(LogTest, WithoutAHookTextGoesToTheStandardOutput)
{
    SetConsoleHook(nullptr);
    testing::internal::CaptureStdout();
    WriteLogEntry("plain", 0, "", 0, kLogModeLog, 0);
    WriteLogEntry("Boom", 2, "", 0, kLogModeError, 0);
    ConsolePrintfChannel2("%s-%d\n", "w", 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain\nBoom\n \n(Error: 2 Filename:  Line: 0)\n\nw-3\n");
}

TEST_F(LogTest, FormattedEntriesAreNotCut)
{
    RecordLogEntries record;
    std::string longText(3000, 'x');
    WriteLogEntryFormat(0, "", 0, kLogModeLog, 0, "%s|%d", longText.c_str(), 9);
    WriteLogEntryFormat(0, "", 0, kLogModeLog, 0, "short %d", 1);
    ASSERT_EQ(g_Seen.size(), 2u);
    EXPECT_EQ(g_Seen[0].message, longText + "|9");
    EXPECT_EQ(g_Seen[1].message, "short 1");
}

TEST_F(LogTest, LogOnceLogsEachTripleOnceUntilCleared)
{
    ClearLogOnceMessages();
    RecordLogEntries record;
    LogOnce("Missing thing", kLogModeWarning, 10);
    LogOnce("Missing thing", kLogModeWarning, 10);
    LogOnce("Missing thing", kLogModeWarning, 12);   // other instance id
    LogOnce("Missing thing", kLogModeError, 10);     // other mode
    LogOnce("Missing thing!", kLogModeWarning, 10);  // other message
    ASSERT_EQ(g_Seen.size(), 4u);
    EXPECT_EQ(g_Seen[1].instanceID, 12);
    EXPECT_EQ(g_Seen[2].mode, kLogModeError);
    EXPECT_EQ(g_Seen[0].file, "");
    EXPECT_EQ(g_Seen[0].line, 0);
    ClearLogOnceMessages();
    LogOnce("Missing thing", kLogModeWarning, 10);
    EXPECT_EQ(g_Seen.size(), 5u);
}

TEST_F(LogTest, LogOnceFromManyThreadsLogsOnce)
{
    ClearLogOnceMessages();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i)
                LogOnce("Loading: shared warning", kLogModeLog, i % 10);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(console.Lines().size(), 10u);
}

TEST_F(LogTest, PrintLongTextSplitsLinesAndSkipsLineBreaks)
{
    PrintLongText("first\r\n\r\nsecond");
    std::vector<ConsoleLine> lines = console.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].format, "%s\n");
    EXPECT_EQ(lines[0].channel, 5);
    EXPECT_EQ(lines[0].text, "first\n");
    EXPECT_EQ(lines[1].text, "second\n");

    console.Clear();
    std::string longLine(3000, 'a');
    for (size_t i = 0; i < longLine.size(); ++i)
        longLine[i] = char('a' + i % 26);
    PrintLongText(("\n\n" + longLine + "\nend\n").c_str(), -1);
    lines = console.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, longLine.substr(0, 1023) + "\n");
    EXPECT_EQ(lines[1].text, longLine.substr(1023, 1023) + "\n");
    EXPECT_EQ(lines[2].text, longLine.substr(2046) + "\n");
    EXPECT_EQ(lines[2].text.size(), 955u);
    EXPECT_EQ(lines[3].text, "end\n");

    console.Clear();
    PrintLongText("abcdefgh", 3);
    EXPECT_EQ(console.Text(), "abc\ndef\ngh\n");
    console.Clear();
    PrintLongText("\r\n\n");
    EXPECT_TRUE(console.Lines().empty());
}
