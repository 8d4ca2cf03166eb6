// The client's one start (tests/support/ClientRun.h) and the shell drivers' check_log
// (tests/tools/sample/runsh/driver.sh) read one fault list: a log holding any of its texts fails
// both, the C++ start with the whole log shown, and a log without one passes both. Both read the
// list alike, add the tree's leak list alike and bound their waits for a client's end; the
// stand-in clients are small shell scripts. A start several tests read (SharedClientStart.h) is
// made once a run and again when what it is made of changes.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/ChildTest.h"
#include "tests/support/ClientRun.h"
#include "tests/support/ReferenceSound.h"
#include "tests/support/SharedClientStart.h"

namespace clientruntests
{
struct Scratch
{
    Scratch()
    {
        char name[] = "/tmp/client_run_XXXXXX";
        root = mkdtemp(name) != nullptr ? name : "";
    }
    ~Scratch() { std::system(("rm -rf '" + root + "'").c_str()); }
    std::string root;
};

// The shell drivers' check of the log at `work`/client.log: its exit status.
int ShellCheckLog(const std::string& work)
{
    const std::string runsh = QUARN_RUNSH_FOLDER;
    return testsupport::RunProcess("name=check; work='" + work + "'; log='" + work + "/client.log'; pid=; driver_dir='" +
                                   runsh + "'; . '" + runsh + "/driver.sh'; check_log > /dev/null 2>&1")
        .status;
}

// A file written whole (binary: the text's bytes as they are).
void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A stand-in client: a shell script written to `path`, made executable (the shell drivers exec it).
std::string FakeClient(const std::string& path, const std::string& body)
{
    Write(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
}

// The calling test's LSAN_OPTIONS set (or unset) for one case and given back after it.
struct LeakOptionsSet
{
    explicit LeakOptionsSet(const std::optional<std::string>& value)
    {
        if (const char* was = std::getenv("LSAN_OPTIONS"))
            saved = was;
        if (value)
            setenv("LSAN_OPTIONS", value->c_str(), 1);
        else
            unsetenv("LSAN_OPTIONS");
    }
    ~LeakOptionsSet()
    {
        if (saved)
            setenv("LSAN_OPTIONS", saved->c_str(), 1);
        else
            unsetenv("LSAN_OPTIONS");
    }
    std::optional<std::string> saved;
};

// A shell driver's lines run after sourcing driver.sh (driver_end_seconds=1), their output and
// status; bounded from outside so that a wait without a bound fails the test instead of hanging it.
// `path` goes before the PATH (stand-ins of the X tools).
testsupport::ProcessResult ShellDriver(const std::string& lines, const std::string& path = "")
{
    const std::string runsh = QUARN_RUNSH_FOLDER;
    return testsupport::RunProcess("timeout -s KILL 60 sh -c '" + std::string(path.empty() ? "" : "PATH=" + path + ":$PATH; ") +
                                   "name=drv; driver_end_seconds=1; driver_dir=" + runsh + "; . " + runsh +
                                   "/driver.sh; " + lines + "' 2>&1");
}

// A stand-in client printing the log (the file) it is given.
testsupport::ProcessResult PrintLog(const std::string& log)
{
    return testsupport::RunClient("/bin/cat", "'" + log + "'");
}
} // namespace clientruntests

TEST(ClientRun, EveryTextOfTheOneFaultListFailsTheStartAndTheShellCheck)
{
    namespace d = clientruntests;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    const std::vector<std::string>& faults = testsupport::ClientFaultTexts();
    ASSERT_GT(faults.size(), 10u) << "the fault list was not read";
    for (const std::string& fault : faults)
    {
        const std::string log = scratch.root + "/client.log";
        std::ofstream(log) << "-> applicationDidFinishLaunching()\nat frame 12: " << fault << " (of the run)\nMain: frame 60\n";
        EXPECT_NONFATAL_FAILURE(d::PrintLog(log), "fault lines in the client's log:\nat frame 12: " + fault);
        EXPECT_EQ(d::ShellCheckLog(scratch.root), 1) << fault;
    }
}

TEST(ClientRun, ALogWithoutAFaultLinePassesTheStartAndTheShellCheck)
{
    namespace d = clientruntests;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    const std::string log = scratch.root + "/client.log";
    std::ofstream(log) << "-> applicationDidFinishLaunching()\nMain: sample started\nMain: assertion count 0\n";
    const testsupport::ProcessResult run = d::PrintLog(log);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind("-> applicationDidFinishLaunching()\n", 0), 0u) << run.output;
    EXPECT_EQ(d::ShellCheckLog(scratch.root), 0);
}

// A test's provoked lines pass only from its own marker on and only as the kind it names: the
// same line before the marker, and any other fault text after it, still fail.
TEST(ClientRun, ProvokedLinesPassOnlyFromTheirMarkerAndOnlyOfTheirKind)
{
    const testsupport::ClientProvokedLines sweep{"Sweep: adding", "Assertion failed: ", "Sweep: done"};
    struct Case
    {
        const char* log;
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"Sweep: adding\nAssertion failed: the value was null\nSweep: done\n", {}},
        {"Assertion failed: the value was null\nSweep: adding\nSweep: done\n", {"Assertion failed: the value was null"}},
        {"Sweep: adding\nERROR: AddressSanitizer: heap-use-after-free\nSweep: done\n", {"ERROR: AddressSanitizer: heap-use-after-free"}},
        {"Sweep: adding\nat 3: Assertion failed: not at the line's start\nSweep: done\n", {"at 3: Assertion failed: not at the line's start"}},
        {"Sweep: adding\nAssertion failed: a\nUncaught exception\nAssertion failed: b\nSweep: done\n", {"Uncaught exception"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testsupport::ClientFaultLines(c.log, {sweep}), c.faults) << c.log;
}

// Both readers read the list alike whatever its line ends: a CRLF list, a leading byte order mark
// and blank lines (of blanks only, too) still check every entry; a list of no entry is refused.
TEST(ClientRun, BothReadersReadTheListAlikeWhateverItsLineEnds)
{
    namespace d = clientruntests;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    struct Case
    {
        const char* name;
        std::string list;
        std::vector<std::string> entries; // empty: the list is refused
    };
    const std::vector<std::string> both{"Uncaught exception", "runtime error:"};
    const Case cases[] = {
        {"LF", "# faults\nUncaught exception\nruntime error:\n", both},
        {"CRLF", "# faults\r\nUncaught exception\r\nruntime error:\r\n", both},
        {"CRLF without a last line end", "# faults\r\nUncaught exception\r\nruntime error:", both},
        {"a byte order mark before an entry", "\xEF\xBB\xBFUncaught exception\r\nruntime error:\r\n", both},
        {"a byte order mark before a comment", "\xEF\xBB\xBF# faults\nUncaught exception\nruntime error:\n", both},
        {"blank lines", "\n\r\n  \r\n\t\nUncaught exception\n \nruntime error:\n\n", both},
        {"doubled carriage returns", "# faults\r\r\nUncaught exception\r\r\nruntime error:\r\r\n", both},
        {"comments and blanks only", "# faults\r\n\r\n   \r\n\t\r\n", {}},
        {"carriage returns only", "\r\n\r\n\r", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases)
    {
        const std::string list = scratch.root + "/faults.txt";
        d::Write(list, c.list);
        EXPECT_EQ(testsupport::ReadClientFaultTexts(list), c.entries) << c.name;
        // The shell's reader, with this list, on a log holding the second entry and on one without.
        const std::string work = scratch.root + "/work";
        std::system(("mkdir -p '" + work + "'").c_str());
        const std::string check = "work=" + work + "; log=" + work + "/client.log; pid=; driver_dir=" + scratch.root +
                                  "; . " + QUARN_RUNSH_FOLDER + "/driver.sh; check_log";
        d::Write(work + "/client.log", "Main: frame 1\nat 3: runtime error: shift\nMain: frame 2\n");
        const testsupport::ProcessResult faulty = testsupport::RunProcess("name=check; " + check + " 2>&1");
        EXPECT_EQ(faulty.status, 1) << c.name << "\n" << faulty.output;
        if (c.entries.empty())
        {
            EXPECT_NE(faulty.output.find("no fault list read from"), std::string::npos) << c.name << "\n" << faulty.output;
        }
        else
        {
            EXPECT_NE(faulty.output.find("at 3: runtime error: shift"), std::string::npos) << c.name << "\n" << faulty.output;
            d::Write(work + "/client.log", "Main: frame 1\nMain: frame 2\n");
            EXPECT_EQ(testsupport::RunProcess("name=check; " + check + " > /dev/null 2>&1").status, 0) << c.name;
        }
    }
}

// A log holding NUL bytes (a torn write, a binary dump) is still read as lines: both readers name
// the fault line, never only "Binary file matches".
TEST(ClientRun, ALogWithNulBytesNamesItsFaultLine)
{
    namespace d = clientruntests;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    const std::string log = scratch.root + "/client.log";
    d::Write(log, std::string("Main: frame 1 \0\0\0 torn\nat 3: Uncaught exception: in \0 frame\nMain: frame 2\n", 70));
    EXPECT_EQ(testsupport::ClientFaultLines(std::string("a\0b\nat 3: Uncaught exception: in \0 frame\n", 42)),
              std::vector<std::string>{std::string("at 3: Uncaught exception: in \0 frame", 36)});
    const std::string runsh = QUARN_RUNSH_FOLDER;
    const testsupport::ProcessResult shell = testsupport::RunProcess(
        "name=check; work='" + scratch.root + "'; log='" + log + "'; pid=; driver_dir='" + runsh + "'; . '" + runsh +
        "/driver.sh'; check_log 2>&1");
    EXPECT_EQ(shell.status, 1) << shell.output;
    EXPECT_NE(shell.output.find("at 3: Uncaught exception: in "), std::string::npos) << shell.output;
    EXPECT_EQ(shell.output.find("Binary file"), std::string::npos) << shell.output;
}

// The span of a test's provoked lines opens and closes only at its own whole lines, and must
// close: the project's own assertion lines pass only inside it, the C library's assert never.
TEST(ClientRun, ProvokedLinesPassOnlyBetweenTheirWholeMarkerLines)
{
    const testsupport::ClientProvokedLines sweep{"Sweep: adding", "Assertion failed: ", "Sweep: done"};
    const std::string unclosed = "no end of the provoked lines logged (\"Sweep: done\" after \"Sweep: adding\")";
    const std::string glibc = "client: engine/a.cpp:12: void f(): Assertion `x != nullptr' failed.";
    struct Case
    {
        std::string log;
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"Sweep: adding\nAssertion failed: a\nSweep: done\nMain: frame 9\n", {}},
        {"Sweep: adding\r\nAssertion failed: a\r\nSweep: done\r\n", {}},
        {"Sweep: adding\nAssertion failed: a\nSweep: done\nAssertion failed: after the end\n", {"Assertion failed: after the end"}},
        {"Sweep: adding\nAssertion failed: a\n", {unclosed}},
        {"Main: Sweep: adding (quoted)\nAssertion failed: a\n", {"Assertion failed: a"}},
        {"Sweep: adding the rest\nAssertion failed: a\n", {"Assertion failed: a"}},
        {"Sweep: adding\nAssertion failed: a\nMain: Sweep: done (quoted)\nSweep: done\n", {}},
        {"Sweep: adding\nAssertion failed: a\nSweep: done\nSweep: adding\nAssertion failed: b\nSweep: done\n", {}},
        {"Sweep: adding\n" + glibc + "\nSweep: done\n", {glibc}},
        {glibc + "\n", {glibc}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testsupport::ClientFaultLines(c.log, {sweep}), c.faults) << c.log;
}

// The tree's leak list is added to whatever leak options the caller has, by both starts, unless
// they name a suppressions file already.
TEST(ClientRun, TheLeakListIsAddedToTheCallersLeakOptions)
{
    namespace d = clientruntests;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    const std::string supp = "suppressions=" QUARN_CLIENT_LSAN_SUPPRESSIONS_FOR_TESTS;
    struct Case
    {
        std::optional<std::string> callers;
        std::string seen;
    };
    const Case cases[] = {
        {std::nullopt, supp},
        {std::string(""), supp},
        {std::string("detect_leaks=1"), "detect_leaks=1:" + supp},
        {std::string("report_objects=1:exitcode=23"), "report_objects=1:exitcode=23:" + supp},
        {std::string("suppressions=/elsewhere.supp"), "suppressions=/elsewhere.supp"},
        {std::string("detect_leaks=1:suppressions=/elsewhere.supp"), "detect_leaks=1:suppressions=/elsewhere.supp"},
        // Only a flag named suppressions names a list, as the sanitizers read the options.
        {std::string("print_suppressions=0"), "print_suppressions=0:" + supp},
        {std::string("detect_leaks=1:print_suppressions=0:exitcode=23"), "detect_leaks=1:print_suppressions=0:exitcode=23:" + supp},
        {std::string("log_path='/tmp/a:suppressions=b'"), "log_path='/tmp/a:suppressions=b':" + supp},
        {std::string("log_path=\"/tmp/a suppressions=b\""), "log_path=\"/tmp/a suppressions=b\":" + supp},
        {std::string("detect_leaks=1 suppressions=/elsewhere.supp"), "detect_leaks=1 suppressions=/elsewhere.supp"},
        {std::string("exitcode=23,suppressions='/else where.supp'"), "exitcode=23,suppressions='/else where.supp'"},
        {std::string("detect_leaks=1:"), "detect_leaks=1::" + supp},
    };
    const std::string client = d::FakeClient(scratch.root + "/client", "echo \"leak options [$LSAN_OPTIONS]\"\n");
    for (const Case& c : cases)
    {
        const d::LeakOptionsSet set(c.callers);
        const std::string shown = c.callers ? *c.callers : "(unset)";
        const testsupport::ProcessResult run = testsupport::RunClient(client, "");
        EXPECT_EQ(run.output, "leak options [" + c.seen + "]\n") << shown;
        const testsupport::ProcessResult shell = d::ShellDriver(
            "driver_start drv " + scratch.root + "/work " + client +
                                        " sample frames; wait $pid; cat $log");
        EXPECT_EQ(shell.output, "leak options [" + c.seen + "]\n") << shown;
    }
}

// A client that does not end is ended at the start's bound, its whole process group with it, and
// fails the test with its log so far; a client ended by a signal and one whose child keeps its
// output open fail it too, each in bounded time.
TEST(ClientRun, AClientThatDoesNotEndOrEndsBadlyFailsWithItsLog)
{
    namespace d = clientruntests;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    const auto started = std::chrono::steady_clock::now();
    const std::string hung = d::FakeClient(scratch.root + "/hung", "echo 'Main: frame 1'\nsleep 600 &\nwait\n");
    EXPECT_NONFATAL_FAILURE(testsupport::RunClient(hung, "", "", testsupport::ClientDisplay::None, {}, std::chrono::seconds(1)),
                            "the client did not end within 1 s: its process group was ended (SIGTERM, then SIGKILL)\n"
                            "--- the client's log so far:\nMain: frame 1\n");
    const std::string crashed = d::FakeClient(scratch.root + "/crashed", "echo 'Main: frame 1'\nkill -SEGV $$\n");
    EXPECT_NONFATAL_FAILURE(testsupport::RunClient(crashed, ""), "the client was ended by signal 11");
    if (std::system("command -v Xvfb > /dev/null 2>&1") == 0)
    {
        EXPECT_NONFATAL_FAILURE(testsupport::RunClient(crashed, "", "", testsupport::ClientDisplay::OwnXvfb),
                                "the client was ended by signal 11");
    }
    const std::string forked = d::FakeClient(scratch.root + "/forked", "sleep 600 &\necho 'Main: frame 1'\n");
    EXPECT_NONFATAL_FAILURE(testsupport::RunClient(forked, ""), "still held its output after the client ended");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

// The bounded run itself: the command's whole group ended at the bound, SIGKILL for what ignores
// SIGTERM, the output read so far kept, a leftover child's hold on the output ended.
TEST(ClientRun, TheBoundedRunEndsTheCommandsWholeGroup)
{
    using namespace std::chrono_literals;
    struct Case
    {
        const char* command;
        int status;
        int signal;
        bool timedOut;
        bool leftOver;
        std::string output;
    };
    const Case cases[] = {
        {"echo done; exit 3", 3, 0, false, false, "done\n"},
        {"printf 'a\\0b'", 0, 0, false, false, std::string("a\0b", 3)},
        {"echo up; exec sleep 600", -1, SIGTERM, true, false, "up\n"},
        {"trap '' TERM; echo up; while :; do sleep 0.1; done", -1, SIGKILL, true, false, "up\n"},
        {"echo up; (trap '' TERM; exec sleep 600) & wait", -1, SIGTERM, true, false, "up\n"},
        {"(trap '' TERM; exec sleep 600) & echo up", 0, 0, false, true, "up\n"},
        {"exec >&-; sleep 600", -1, SIGTERM, true, false, ""},
        {"echo up; kill -ABRT $$", -1, SIGABRT, false, false, "up\n"},
        // Stopped: let go on, it takes the SIGTERM as asked.
        {"echo up; kill -STOP $$", -1, SIGTERM, true, false, "up\n"},
        // A signal the caller ignores is at its default in the command.
        {"kill -USR1 $$; echo still", -1, SIGUSR1, false, false, ""},
    };
    // The calling thread's blocked SIGTERM is not the command's: it still takes the bound's ask.
    sigset_t term, was;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &was);
    struct sigaction ignored{}, usr1{};
    ignored.sa_handler = SIG_IGN;
    sigaction(SIGUSR1, &ignored, &usr1);
    for (const Case& c : cases)
    {
        const auto started = std::chrono::steady_clock::now();
        const testsupport::ProcessResult run = testsupport::RunProcessWithin(c.command, 1s, 500ms);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.command;
        EXPECT_EQ(run.status, c.status) << c.command;
        EXPECT_EQ(run.signal, c.signal) << c.command;
        EXPECT_EQ(run.timedOut, c.timedOut) << c.command;
        EXPECT_EQ(run.leftOver, c.leftOver) << c.command;
        EXPECT_EQ(run.output, c.output) << c.command;
    }
    sigaction(SIGUSR1, &usr1, nullptr);
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

// Nothing of the command's group outlives the run, however its end came (the bound, the output's
// most, a leftover holder of the output): a process of it that ignores SIGTERM and holds nothing of
// the output is made to end too, and is gone (or only waits to be reaped) when the run returns.
// Each command first prints the process that must not live on.
TEST(ClientRun, TheBoundedRunLeavesNoProcessOfTheGroupBehind)
{
    using namespace std::chrono_literals;
    struct Case
    {
        const char* what;
        const char* command;
        bool timedOut, leftOver, tooLong;
    };
    const Case cases[] = {
        {"the bound, one that ignores SIGTERM, its output elsewhere",
         "(trap '' TERM; exec sleep 600) > /dev/null 2>&1 & echo $!; sleep 600", true, false, false},
        {"the bound, one that ignores SIGTERM, started by a child", "sh -c '(trap \"\" TERM; exec sleep 600) > /dev/null 2>&1 & echo $!; exec sleep 600'", true, false, false},
        {"the bound, one that takes SIGTERM, its output elsewhere", "sleep 600 > /dev/null & echo $!; sleep 600", true, false, false},
        {"the bound, one that ignores SIGTERM, holding the output", "(trap '' TERM; exec sleep 600) & echo $!; sleep 600", true, false, false},
        {"the output's most, one that ignores SIGTERM, its output elsewhere",
         "(trap '' TERM; exec sleep 600) > /dev/null 2>&1 & echo $!; exec yes", false, false, true},
        {"a leftover holder ended, one that ignores SIGTERM beside it",
         "(trap '' TERM; exec sleep 600) > /dev/null 2>&1 & echo $!; sleep 600 &", false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const testsupport::ProcessResult run = testsupport::RunProcessWithin(c.command, 1s, 500ms, size_t(1) << 20);
        EXPECT_EQ(run.timedOut, c.timedOut);
        EXPECT_EQ(run.leftOver, c.leftOver);
        EXPECT_EQ(run.tooLong, c.tooLong);
        const int pid = std::atoi(run.output.c_str());
        ASSERT_GT(pid, 0) << run.output.substr(0, 100);
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string number, name, state;
        stat >> number >> name >> state;
        EXPECT_TRUE(state.empty() || state == "Z") << "process " << pid << " lives on: " << state;
        if (!state.empty() && state != "Z")
            kill(pid, SIGKILL);
    }
}

// The command's end is never waited for past its bound's use: a leftover child that keeps writing
// holds the run a short while only, and a caller that ignores SIGCHLD (the end is reaped by the
// kernel, its status lost) gets the end at once, with no status (-1).
TEST(ClientRun, TheBoundedRunSeesTheCommandsEndAtOnce)
{
    using namespace std::chrono_literals;
    auto started = std::chrono::steady_clock::now();
    const testsupport::ProcessResult chatty =
        testsupport::RunProcessWithin("(trap '' TERM; while :; do echo more; sleep 0.01; done) & echo up", 60s, 500ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_TRUE(chatty.leftOver);
    EXPECT_FALSE(chatty.timedOut);
    EXPECT_EQ(chatty.status, 0);
    EXPECT_EQ(chatty.output.rfind("up\n", 0), 0u) << chatty.output;
    // A daemon in a session of its own, out of the group's reach, still holding the output: ended too.
    const testsupport::ProcessResult daemon =
        testsupport::RunProcessWithin("setsid sh -c 'echo $$; exec sleep 600' & sleep 0.2", 60s, 500ms);
    EXPECT_TRUE(daemon.leftOver);
    const std::string daemonStat = "/proc/" + std::to_string(std::atoi(daemon.output.c_str())) + "/stat";
    std::string state;
    for (int i = 0; i < 100; ++i)
    {
        std::ifstream stat(daemonStat);
        std::string pid, name;
        state.clear();
        stat >> pid >> name >> state;
        if (state.empty() || state == "Z")
            break;
        usleep(10000); // the kernel's delivery of the SIGKILL, not a race of the test's own
    }
    EXPECT_TRUE(state.empty() || state == "Z") << daemon.output << " still runs: " << state;
    struct sigaction ignored{}, was{};
    ignored.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignored, &was);
    started = std::chrono::steady_clock::now();
    const testsupport::ProcessResult lost = testsupport::RunProcessWithin("echo up; exit 3", 60s, 500ms);
    sigaction(SIGCHLD, &was, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_FALSE(lost.timedOut);
    EXPECT_EQ(lost.status, -1);
    EXPECT_EQ(lost.output, "up\n");
}

// The shell drivers' log that never ends stops at its most too: the client is ended there
// (SIGXFSZ: 128 + 25), its log no longer.
TEST(ClientRun, TheShellDriversLogThatNeverEndsStopsAtItsMost)
{
    namespace d = clientruntests;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    const std::string endless = d::FakeClient(scratch.root + "/endless", "exec head -c 1048576 /dev/zero\n");
    const testsupport::ProcessResult run = d::ShellDriver("driver_log_blocks=128; driver_start drv " + scratch.root +
                                                          "/work " + endless + " sample frames; wait $pid; echo status $?; wc -c < $log");
    EXPECT_NE(run.output.find("status 153\n65536\n"), std::string::npos) << run.output;
    const std::string ending = d::FakeClient(scratch.root + "/ending", "exec head -c 60000 /dev/zero\n");
    const testsupport::ProcessResult fits = d::ShellDriver("driver_log_blocks=128; driver_start drv " + scratch.root +
                                                           "/work " + ending + " sample frames; wait $pid; echo status $?; wc -c < $log");
    EXPECT_EQ(fits.output, "status 0\n60000\n");
}

// A log that never ends is kept only up to the run's most: the group is ended there, however far
// the bound is, and the run says so.
TEST(ClientRun, AnEndlessLogIsKeptOnlyUpToItsMost)
{
    using namespace std::chrono_literals;
    const auto started = std::chrono::steady_clock::now();
    const testsupport::ProcessResult run = testsupport::RunProcessWithin("yes 0123456789abcdef", 120s, 500ms, 1 << 20);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_TRUE(run.tooLong);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.output.size(), size_t(1) << 20);
    EXPECT_EQ(run.output.rfind("0123456789abcdef\n0123456789abcdef\n", 0), 0u);
    EXPECT_EQ(run.signal, SIGTERM);
    const testsupport::ProcessResult short_ = testsupport::RunProcessWithin("printf 0123456789", 120s, 500ms, 10);
    EXPECT_FALSE(short_.tooLong);
    EXPECT_EQ(short_.output, "0123456789");
    EXPECT_EQ(short_.status, 0);
}

// The shell drivers' waits for the client's end are bounded: a client that ignores SIGTERM (or
// Escape) is killed past driver_end_seconds and the run fails with its log; one that ends on the
// ask passes as before.
TEST(ClientRun, TheShellDriversWaitsForTheEndAreBounded)
{
    namespace d = clientruntests;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    // Stand-ins of the X tools: no display here, and none needed for these waits.
    std::system(("mkdir -p '" + scratch.root + "/bin'").c_str());
    d::FakeClient(scratch.root + "/bin/xdotool", "exit 0\n");
    const std::string stubborn =
        d::FakeClient(scratch.root + "/stubborn", "trap '' TERM\necho 'Main: frame 1'\nwhile :; do sleep 0.1; done\n");
    const std::string willing = d::FakeClient(scratch.root + "/willing", "echo 'Main: frame 1'\nexec sleep 600\n");
    // Ends on SIGTERM by a handler of its own, as the client does: a stopped process takes it
    // only once let go on.
    const std::string handling = d::FakeClient(scratch.root + "/handling",
                                               "trap 'exit 0' TERM\necho 'Main: frame 1'\nwhile :; do sleep 0.1; done\n");
    const std::string ending = d::FakeClient(scratch.root + "/ending", "echo 'Main: frame 1'\nsleep 0.2\nexit 4\n");
    const std::string work = scratch.root + "/work";
    struct Case
    {
        std::string client;
        std::string end;
        int status;
        std::string said;
        bool killed = false;
    };
    const Case cases[] = {
        {stubborn, "end_by_term", 1, "drv: the client did not end within 1 s of SIGTERM: killed\n--- the client's log:\nMain: frame 1\n", true},
        {stubborn, "end_by_escape", 1, "drv: the client did not end within 1 s of Escape: killed\n--- the client's log:\nMain: frame 1\n", true},
        {stubborn, "fail asked", 1, "drv: asked\ndrv: the client did not end within 1 s of SIGTERM: killed\n", true},
        {stubborn, "show_log_on_failure; end_by_term", 1, "killed\n--- the client's log:\nMain: frame 1\n", true},
        {willing, "end_by_term", 0, "drv: the client ended with status 143\n"},
        {willing, "fail asked", 1, "drv: asked\n"},
        {handling, "end_by_term", 0, "drv: the client ended with status 0\n"},
        {willing, "await_end 1", 1, "drv: the client did not end by itself within 1 s\n--- the client's log:\nMain: frame 1\n"},
        {stubborn, "await_end 1", 1, "by itself within 1 s\ndrv: the client did not end within 1 s of SIGTERM: killed\n", true},
        {ending, "await_end 30; echo status $driver_status", 0, "status 4\n"},
        {handling, "freeze; fail asked", 1, "drv: asked\n"},
    };
    for (const Case& c : cases)
    {
        const testsupport::ProcessResult run = d::ShellDriver(
            "driver_start drv " + work + " " + c.client + " sample frames; wait_for \"Main: frame 1\"; " + c.end,
            scratch.root + "/bin");
        EXPECT_EQ(run.status, c.status) << c.end << "\n" << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << c.end << "\n" << run.output;
        EXPECT_EQ(run.output.find("killed") != std::string::npos, c.killed) << c.end << "\n" << run.output;
    }
}

// The shell drivers start the client as a background job, which a shell without job control starts
// with SIGINT and SIGQUIT ignored: the client must get them at their default, as a terminal's
// Ctrl-C finds it, so that an end by SIGINT is a test of the client's own answer to it.
TEST(ClientRun, TheShellDriversClientTakesCtrlC)
{
    namespace d = clientruntests;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    // Says which signals it started with ignored (the kernel's mask, hexadecimal), then runs on.
    const std::string client = d::FakeClient(scratch.root + "/client",
                                             "sed -n 's/^SigIgn:[[:space:]]*/ignored /p' /proc/$$/status\n"
                                             "echo 'Main: frame 1'\nwhile :; do sleep 0.1; done\n");
    const std::string work = scratch.root + "/work";
    for (const char* signal : {"INT", "QUIT"})
    {
        const testsupport::ProcessResult run = d::ShellDriver(
            "driver_start drv " + work + " " + client + " sample frames; wait_for \"Main: frame 1\"; cat \"$log\"; kill -" +
            signal + " $pid; if driver_ended 5; then wait $pid; echo ended with $?; else echo still running; kill -KILL $pid; fi");
        SCOPED_TRACE(signal);
        EXPECT_EQ(run.status, 0) << run.output;
        const size_t at = run.output.find("ignored ");
        ASSERT_NE(at, std::string::npos) << run.output;
        const unsigned long long ignored = std::strtoull(run.output.c_str() + at + 8, nullptr, 16);
        EXPECT_EQ(ignored & ((1ull << (SIGINT - 1)) | (1ull << (SIGQUIT - 1))), 0u) << run.output;
        const int expected = 128 + (std::string(signal) == "INT" ? SIGINT : SIGQUIT);
        EXPECT_NE(run.output.find("ended with " + std::to_string(expected)), std::string::npos) << run.output;
    }
}

namespace clientruntests
{
// A stand-in client for the started handle: logs its pid, starts a helper in its group and a
// daemon in a session of its own (both holding the log; the daemon logs a closing line when asked
// to end; its SIGTERM set back to the default, as the client's ignored one would be its own too),
// ignores SIGTERM (its helper with it) and runs on.
std::string StubbornClient(const std::string& path)
{
    return FakeClient(path, "trap '' TERM\necho \"client $$\"\nsleep 600 &\necho \"helper $!\"\n"
                            "env --default-signal=TERM setsid sh -c 'trap \"echo daemon closing; exit 0\" TERM; echo \"daemon $$\"; "
                            "while :; do sleep 0.1; done' &\n"
                            "while :; do sleep 0.1; done\n");
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pid `log` names after `which` ("client ", "helper ", "daemon "); 0 when it names none.
int LoggedPid(const std::string& log, const std::string& which)
{
    const size_t at = log.find(which);
    return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + which.size());
}

// Gone: no such process, or one that ended and waits for its parent's reaping. Looked at for up to
// `seconds` (a kill's delivery, a keeper's wake-up), not a race of the test's own.
bool Gone(int pid, int seconds = 0)
{
    for (int i = 0;; ++i)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string number, name, state;
        stat >> number >> name >> state;
        if (state.empty() || state == "Z")
            return true;
        if (i >= seconds * 100)
            return false;
        usleep(10000);
    }
}
} // namespace clientruntests

// The started handle's failed wait: within its bound and the ends' grace, the client and what it
// started ended (its helper by the group's SIGKILL, a daemon out of its group as a holder of the
// log, its closing line let into the log first), the failure naming what was awaited, how the wait
// ended and the log's tail.
TEST(ClientRun, AStartedClientsFailedWaitEndsItAndAllItStarted)
{
    namespace d = clientruntests;
    using namespace std::chrono_literals;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    const std::string client = d::StubbornClient(scratch.root + "/client");
    testsupport::StartedClient started({client}, testsupport::EnvironmentWithout({}), scratch.root + "/client.log");
    ASSERT_TRUE(started.Started()) << started.Failure();
    ASSERT_TRUE(started.WaitFor("its three lines", [&] {
        const std::string log = started.Log();
        return d::LoggedPid(log, "client ") > 0 && d::LoggedPid(log, "helper ") > 0 && d::LoggedPid(log, "daemon ") > 0;
    }, 60s)) << started.Failure();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(started.WaitForLine("Main: frame 1", 1s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    const std::string said = started.Failure();
    EXPECT_NE(said.find("waiting for the line \"Main: frame 1\": it did not come within 1.0 s, the client still running: its "
                        "process group was ended (ended by signal 9 (Killed))\n--- the client's log's last lines ("),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("client "), std::string::npos) << said;
    const std::string log = started.Log();
    EXPECT_NE(log.find("daemon closing"), std::string::npos) << "the daemon's closing line is not in the log:\n" << log;
    for (const char* which : {"client ", "helper ", "daemon "})
    {
        const int pid = d::LoggedPid(log, which);
        // SIGKILL sent is not yet death: its delivery is looked at for a while, not raced.
        EXPECT_TRUE(d::Gone(pid, 10)) << which << pid << " outlived the failed wait";
        if (!d::Gone(pid))
            kill(pid, SIGKILL);
    }
    // The handle's end after it: nothing more, the log as it was.
    started.End();
    EXPECT_EQ(started.Log(), log);
}

// The test program killed while its client runs (ctest's timeout, a crash): the client and its
// group go with it. The program is a child test of its own here, killed by SIGKILL: no handler
// and no destructor of its own runs.
TEST(ClientRun, AStartedClientGoesWithItsTestProgram)
{
    namespace d = clientruntests;
    if (const char* log = testsupport::ChildTestSetting("CLIENT_RUN_STARTED_LOG"))
    {
        testsupport::StartedClient started({testsupport::ChildTestSetting("CLIENT_RUN_STARTED_CLIENT")},
                                           testsupport::EnvironmentWithout({}), log);
        ASSERT_TRUE(started.WaitFor("its helper", [&] { return d::LoggedPid(started.Log(), "helper ") > 0; },
                                    std::chrono::seconds(60)))
            << started.Failure();
        raise(SIGKILL);
    }
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    const std::string log = scratch.root + "/client.log";
    testsupport::ChildTest child;
    ASSERT_TRUE(child.Start("ClientRun.AStartedClientGoesWithItsTestProgram",
                            {{"CLIENT_RUN_STARTED_LOG", log}, {"CLIENT_RUN_STARTED_CLIENT", d::StubbornClient(scratch.root + "/client")}}));
    child.Finish(60);
    EXPECT_EQ(child.Signal(), SIGKILL) << child.Output();
    const std::string logged = clientruntests::ReadWhole(log);
    for (const char* which : {"client ", "helper "})
    {
        const int pid = d::LoggedPid(logged, which);
        ASSERT_GT(pid, 0) << logged << child.Output();
        EXPECT_TRUE(d::Gone(pid, 10)) << which << pid << " outlived its test program";
        if (!d::Gone(pid))
            kill(pid, SIGKILL);
    }
    // The daemon left its group and session on purpose: only the handle's end reaches it.
    if (const int daemon = d::LoggedPid(logged, "daemon "))
        kill(daemon, SIGKILL);
}

// A wait for a line sees only lines written whole: a line the client has begun (its output
// buffer flushed part-way through it) matches only once its end is written, so that what the test
// reads after the wait (the rest of that line) is there. A last line without its end counts once
// the client has ended: nothing more comes.
TEST(ClientRun, AStartedClientsWaitForALineSeesOnlyWholeLines)
{
    namespace d = clientruntests;
    using namespace std::chrono_literals;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    struct Row
    {
        const char* name;
        const char* body; // touches `begun` once it has written what it writes before waiting
        bool seen;
    };
    const Row rows[] = {
        {"begun, not ended", "printf 'Main: frame 1'; touch \"$1\"; while :; do sleep 0.1; done\n", false},
        {"begun, then ended by the client's end", "printf 'Main: frame 1'; touch \"$1\"\n", true},
        {"whole", "printf 'Main: frame 12\\n'; touch \"$1\"; while :; do sleep 0.1; done\n", true},
        {"whole, its end in a write of its own",
         "printf 'Main: frame 1'; sleep 0.2; printf '0\\n'; touch \"$1\"; while :; do sleep 0.1; done\n", true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string begun = scratch.root + "/begun";
        unlink(begun.c_str());
        testsupport::StartedClient started({d::FakeClient(scratch.root + "/client", row.body), begun},
                                           testsupport::EnvironmentWithout({}), scratch.root + "/client.log");
        ASSERT_TRUE(started.Started()) << started.Failure();
        struct stat info{};
        // Its writes made, looked at after it (not a race with them): the wait's answer is the
        // log's as it then stands, whatever the machine's load.
        ASSERT_TRUE(started.WaitFor("its writes", [&] { return stat(begun.c_str(), &info) == 0; }, 60s) || started.Exited())
            << started.Failure();
        EXPECT_EQ(started.WaitForLine("Main: frame 1", row.seen ? 60s : 300ms), row.seen)
            << started.Failure() << "\n--- the log:\n" << started.Log();
        if (!row.seen)
        {
            EXPECT_NE(started.Failure().find("waiting for the line \"Main: frame 1\": it did not come"), std::string::npos)
                << started.Failure();
        }
    }
}

// A process the client started that left its group (a new group, or a session of its own) and
// holds nothing of the log goes with the client all the same: at the handle's end, and when the
// test program is killed (no destructor runs; the keeper ends it). Several clients at once, and
// after their ends no process of theirs (a keeper, a client) is left to this program.
TEST(ClientRun, WhatAStartedClientStartedOutOfItsGroupGoesWithIt)
{
    namespace d = clientruntests;
    using namespace std::chrono_literals;
    struct Row
    {
        const char* name;
        const char* start; // a grandchild of the client that leaves its group, its output not the log
    };
    const Row rows[] = {
        {"a session of its own", "setsid sleep 600 < /dev/null > /dev/null 2>&1 &"},
        {"a group of its own", "perl -e 'setpgrp(0, 0); sleep 600' < /dev/null > /dev/null 2>&1 &"},
        {"a session of its own, its environment's other variables dropped",
         "env -u HOME -u PATH /usr/bin/setsid /bin/sleep 600 < /dev/null > /dev/null 2>&1 &"},
    };
    const std::string body = std::string("echo \"escaped $!\"\nwhile :; do sleep 0.1; done\n");
    if (const char* log = testsupport::ChildTestSetting("CLIENT_RUN_ESCAPED_LOG"))
    {
        testsupport::StartedClient started({testsupport::ChildTestSetting("CLIENT_RUN_ESCAPED_CLIENT")},
                                           testsupport::EnvironmentWithout({}), log);
        ASSERT_TRUE(started.WaitForLine("escaped ", 60s)) << started.Failure();
        raise(SIGKILL);
    }
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    const auto children = [] {
        int count = 0;
        DIR* processes = opendir("/proc");
        while (const dirent* process = processes != nullptr ? readdir(processes) : nullptr)
        {
            std::ifstream stat(std::string("/proc/") + process->d_name + "/stat");
            std::string line;
            std::getline(stat, line);
            const size_t name = line.rfind(')');
            int parent = 0;
            char state = 0;
            if (name != std::string::npos && std::sscanf(line.c_str() + name + 1, " %c %d", &state, &parent) == 2 &&
                parent == getpid())
                ++count;
        }
        if (processes != nullptr)
            closedir(processes);
        return count;
    };
    const int before = children();
    std::vector<int> escaped;
    {
        std::vector<std::unique_ptr<testsupport::StartedClient>> started;
        for (size_t i = 0; i < std::size(rows); ++i)
        {
            const std::string at = scratch.root + "/" + std::to_string(i);
            started.push_back(std::make_unique<testsupport::StartedClient>(
                std::vector<std::string>{d::FakeClient(at + ".client", std::string(rows[i].start) + "\n" + body)},
                testsupport::EnvironmentWithout({}), at + ".log"));
        }
        for (size_t i = 0; i < std::size(rows); ++i)
        {
            SCOPED_TRACE(rows[i].name);
            ASSERT_TRUE(started[i]->WaitForLine("escaped ", 60s)) << started[i]->Failure();
            escaped.push_back(d::LoggedPid(started[i]->Log(), "escaped "));
            ASSERT_GT(escaped.back(), 0) << started[i]->Log();
        }
    }
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        EXPECT_TRUE(d::Gone(escaped[i], 10)) << rows[i].name << ": " << escaped[i] << " outlived its client's handle";
        if (!d::Gone(escaped[i]))
            kill(escaped[i], SIGKILL);
    }
    EXPECT_EQ(children(), before) << "processes of the ended handles are left to the test program";
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.name) + ", the test program killed");
        const std::string log = scratch.root + "/killed.log";
        testsupport::ChildTest child;
        ASSERT_TRUE(child.Start("ClientRun.WhatAStartedClientStartedOutOfItsGroupGoesWithIt",
                                {{"CLIENT_RUN_ESCAPED_LOG", log},
                                 {"CLIENT_RUN_ESCAPED_CLIENT", d::FakeClient(scratch.root + "/killed", std::string(row.start) + "\n" + body)}}));
        child.Finish(60);
        EXPECT_EQ(child.Signal(), SIGKILL) << child.Output();
        const int pid = d::LoggedPid(d::ReadWhole(log), "escaped ");
        ASSERT_GT(pid, 0) << d::ReadWhole(log) << child.Output();
        EXPECT_TRUE(d::Gone(pid, 10)) << pid << " outlived its test program";
        if (!d::Gone(pid))
            kill(pid, SIGKILL);
    }
}

// The whole-file read of a reference is bounded whatever the path names: a FIFO no one writes
// (its open alone would wait for good), a device without end, a folder read as none. A child
// test of its own, so that a read that hangs fails at the bound instead of hanging the program.
TEST(ClientRun, AReferencesWholeReadIsBoundedWhateverThePathNames)
{
    if (const char* fifo = testsupport::ChildTestSetting("CLIENT_RUN_READ_FIFO"))
    {
        for (const std::string& path : {std::string(fifo), std::string("/dev/zero"), std::string("/tmp"), std::string("/no/such/file")})
        {
            EXPECT_TRUE(referencesound::ReadBytes(path).empty()) << path;
        }
        return;
    }
    clientruntests::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    const std::string fifo = scratch.root + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string file = scratch.root + "/file";
    clientruntests::Write(file, std::string("abc\0def", 7));
    EXPECT_EQ(referencesound::ReadBytes(file), (std::vector<uint8_t>{'a', 'b', 'c', 0, 'd', 'e', 'f'}));
    testsupport::ChildTest child;
    ASSERT_TRUE(child.Start("ClientRun.AReferencesWholeReadIsBoundedWhateverThePathNames", {{"CLIENT_RUN_READ_FIFO", fifo}}));
    child.Finish(30);
    EXPECT_FALSE(child.TimedOut()) << "the read did not end within 30 s\n" << child.Output();
    EXPECT_TRUE(child.Passed()) << child.Output();
}

// A client whose log grows without end (a loop logging as fast as it can) is ended at the wait
// once the log passes its most, not at the wait's bound with the disk filled by then; the account
// says so, its tail read from the log's end.
TEST(ClientRun, AStartedClientsLogPastItsMostEndsTheWait)
{
    namespace d = clientruntests;
    using namespace std::chrono_literals;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    const long long most = 256ll << 20; // StartedClient::kMostLog
    // Past its most at once, and then no more: the log's size on disk stays bounded either way.
    const std::string client = d::FakeClient(scratch.root + "/client", "head -c " + std::to_string(most + (1 << 20)) +
                                                                           " /dev/zero | tr '\\0' x\necho 'Main: last'\n"
                                                                           "while :; do sleep 0.1; done\n");
    testsupport::StartedClient started({client}, testsupport::EnvironmentWithout({}), scratch.root + "/client.log");
    ASSERT_TRUE(started.Started()) << started.Failure();
    EXPECT_FALSE(started.WaitFor("nothing", [] { return false; }, 60s));
    const std::string said = started.Failure();
    EXPECT_NE(said.find("waiting for nothing: the client's log passed 256 MiB: its process group was ended"), std::string::npos)
        << said.substr(0, 400);
    EXPECT_LT(said.size(), size_t(2) << 20);
}

// A client started from a thread of the test that ends before it (several started at once, each
// on a thread of its own) runs on to its waits: it goes with the test program, not with the
// thread that made its handle.
TEST(ClientRun, AStartedClientOutlivesTheThreadThatStartedIt)
{
    namespace d = clientruntests;
    using namespace std::chrono_literals;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    const std::string go = scratch.root + "/go";
    const std::string client =
        d::FakeClient(scratch.root + "/client", "while [ ! -e \"$1\" ]; do sleep 0.05; done\necho 'Main: after'\n"
                                                "while :; do sleep 0.1; done\n");
    std::vector<std::unique_ptr<testsupport::StartedClient>> started(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < started.size(); ++i)
        threads.emplace_back([&, i] {
            started[i] = std::make_unique<testsupport::StartedClient>(
                std::vector<std::string>{client, go}, testsupport::EnvironmentWithout({}),
                scratch.root + "/" + std::to_string(i) + ".log");
        });
    for (std::thread& thread : threads)
        thread.join();
    d::Write(go, "");
    for (const auto& one : started)
    {
        ASSERT_TRUE(one->Started()) << one->Failure();
        EXPECT_TRUE(one->WaitForLine("Main: after", 60s)) << one->Failure();
    }
}

namespace clientruntests
{
// A stand-in client for the shared start: it counts its starts in COUNT, logs its arguments and
// its input script, stores a capture in its documents folder and ends with STATUS.
std::string SharedStandIn(const std::string& path, const std::string& count, const std::string& more = "", int status = 0)
{
    return FakeClient(path, "echo start >> '" + count + "'\n"
                            "echo \"Main: arguments $*\"\n"
                            "while [ $# -gt 0 ]; do\n"
                            "  case \"$1\" in\n"
                            "    -documents-path) mkdir -p \"$2\" && echo picture > \"$2/capture.txt\";;\n"
                            "    -input-script) echo \"Main: script $(cat \"$2\")\";;\n"
                            "  esac\n"
                            "  shift\n"
                            "done\n" +
                                more + "exit " + std::to_string(status) + "\n");
}

int Starts(const std::string& count)
{
    std::ifstream in(count);
    int lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}
} // namespace clientruntests

// A shared start is made by the first caller of its run and read by the others: the same status
// and log, and what it stored in its user folders; any change of the run, the client, a file of
// the sample, the arguments, the environment or the input script makes it again, and so does a
// start cut short before its key was written, and a test that read it asking again (a repeated
// test runs the client again). Callers at once (four threads, each its own lock
// description, as the tests' processes are) make it once.
TEST(SharedClientStart, OneRunMakesItOnceAndAnyChangeOfWhatItIsMadeOfMakesItAgain)
{
    namespace d = clientruntests;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    const std::string count = scratch.root + "/count";
    mkdir((scratch.root + "/sample").c_str(), 0755);
    mkdir((scratch.root + "/sample/Data").c_str(), 0755);
    d::Write(scratch.root + "/sample/Data/level0", "one");
    testsupport::SharedClientStart start;
    start.folder = scratch.root + "/shared";
    start.name = "default";
    start.client = d::SharedStandIn(scratch.root + "/client", count, "", 3);
    start.sample = scratch.root + "/sample";
    start.arguments = "-quit-after-frames 10";
    start.scope = "run 1";
    start.reader = "Maker.Test";
    const testsupport::ProcessResult made = testsupport::RunSharedClientStart(start);
    EXPECT_EQ(made.status, 3);
    EXPECT_NE(made.output.find("Main: arguments -bundle-path " + start.sample), std::string::npos) << made.output;
    int reader = 0; // each read a test of its own
    start.reader = "Reader.Test" + std::to_string(++reader);
    const testsupport::ProcessResult read = testsupport::RunSharedClientStart(start);
    EXPECT_EQ(d::Starts(count), 1);
    EXPECT_EQ(read.status, 3);
    EXPECT_EQ(read.output, made.output);
    EXPECT_EQ(d::ReadWhole(testsupport::SharedClientStartRoot(start.folder, start.name) + "/Documents/capture.txt"), "picture\n");

    struct Change
    {
        const char* what;
        std::function<void(testsupport::SharedClientStart&)> make;
    } const changes[] = {
        {"another run", [](testsupport::SharedClientStart& s) { s.scope = "run 2"; }},
        {"other arguments", [](testsupport::SharedClientStart& s) { s.arguments += " -sample-screen UI"; }},
        {"another environment", [](testsupport::SharedClientStart& s) { s.environment = "QUARN_X=1"; }},
        {"an input script", [](testsupport::SharedClientStart& s) { s.inputScript = "frame\n"; }},
        {"another bound", [](testsupport::SharedClientStart& s) { s.bound = std::chrono::seconds(50); }},
        {"another inherited environment (ctest's ENVIRONMENT of a test's own)",
         [](testsupport::SharedClientStart&) { setenv("QUARN_SHARED_START_TEST", "1", 1); }},
        {"a file of the sample rewritten", [&](testsupport::SharedClientStart&) { d::Write(scratch.root + "/sample/Data/level0", "other"); }},
        {"a file added to the sample", [&](testsupport::SharedClientStart&) { d::Write(scratch.root + "/sample/Data/level1", "new"); }},
        {"the client rebuilt", [&](testsupport::SharedClientStart& s) { d::SharedStandIn(s.client, count, "echo rebuilt\n", 3); }},
        {"a start cut short", [&](testsupport::SharedClientStart& s) {
             std::remove((testsupport::SharedClientStartRoot(s.folder, s.name) + "/start.key").c_str());
         }},
        {"a test that read it asking again (repeated)",
         [&](testsupport::SharedClientStart& s) { s.reader = "Reader.Test" + std::to_string(reader - 1); }},
    };
    int starts = 1;
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.what);
        start.reader = "Reader.Test" + std::to_string(++reader); // a test that has not asked yet
        change.make(start);
        testsupport::RunSharedClientStart(start);
        EXPECT_EQ(d::Starts(count), ++starts);
        start.reader = "Reader.Test" + std::to_string(++reader);
        testsupport::RunSharedClientStart(start);
        EXPECT_EQ(d::Starts(count), starts) << "read, not made again";
    }
    start.reader = "Reader.Test" + std::to_string(++reader);
    const testsupport::ProcessResult scripted = testsupport::RunSharedClientStart(start);
    EXPECT_NE(scripted.output.find("Main: script frame"), std::string::npos) << scripted.output;
    EXPECT_NE(scripted.output.find("rebuilt"), std::string::npos) << scripted.output;
    unsetenv("QUARN_SHARED_START_TEST");

    start.name = "together";
    std::vector<std::thread> callers;
    std::vector<testsupport::ProcessResult> results(4);
    for (size_t i = 0; i < results.size(); ++i)
        callers.emplace_back([&, i] {
            testsupport::SharedClientStart own = start;
            own.reader = "Together.Test" + std::to_string(i);
            results[i] = testsupport::RunSharedClientStart(own);
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(d::Starts(count), starts + 1);
    for (const testsupport::ProcessResult& result : results)
        EXPECT_EQ(result.output, results[0].output);
}

// Every reader of a shared start checks its log against the one fault list, as its own start
// would have: the maker fails on the fault line, and so does each test that reads the start.
TEST(SharedClientStart, EveryReaderFailsOnAFaultLineOfTheLog)
{
    namespace d = clientruntests;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    mkdir((scratch.root + "/sample").c_str(), 0755);
    testsupport::SharedClientStart start;
    start.folder = scratch.root + "/shared";
    start.name = "faulty";
    start.client = d::SharedStandIn(scratch.root + "/client", scratch.root + "/count", "echo 'Assertion failed: x > 0'\n");
    start.sample = scratch.root + "/sample";
    start.scope = "run 1";
    for (const char* test : {"Maker.Test", "Reader.Test1", "Reader.Test2"})
    {
        start.reader = test;
        EXPECT_NONFATAL_FAILURE(testsupport::RunSharedClientStart(start), "Assertion failed: x > 0");
    }
    EXPECT_EQ(d::Starts(scratch.root + "/count"), 1);
}

// A start whose client did not end by itself fails every reader with the maker's cause, not only
// a status a reader may not look at: ended by a signal, past its bound, or leaving a process
// holding its output.
TEST(SharedClientStart, EveryReaderFailsWithTheCauseOfAStartThatDidNotEndByItself)
{
    namespace d = clientruntests;
    struct Case
    {
        const char* what;
        const char* body;
        const char* cause;
    } const cases[] = {
        {"a crash", "echo 'Main: started'\nkill -SEGV $$\n", "ended by signal 11"},
        {"a hang", "echo 'Main: started'\nexec sleep 60\n", "did not end within 1 s"},
        {"a leftover holding the output", "echo 'Main: started'\n(sleep 60 &)\nexit 0\n", "still held its output"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        d::Scratch scratch;
        ASSERT_FALSE(scratch.root.empty());
        mkdir((scratch.root + "/sample").c_str(), 0755);
        testsupport::SharedClientStart start;
        start.folder = scratch.root + "/shared";
        start.name = "ended";
        start.client = d::FakeClient(scratch.root + "/client", "echo start >> '" + scratch.root + "/count'\n" + c.body);
        start.sample = scratch.root + "/sample";
        start.scope = "run 1";
        start.bound = std::chrono::seconds(1);
        for (const char* test : {"Maker.Test", "Reader.Test1", "Reader.Test2"})
        {
            start.reader = test;
            EXPECT_NONFATAL_FAILURE(testsupport::RunSharedClientStart(start), c.cause);
        }
        EXPECT_EQ(d::Starts(scratch.root + "/count"), 1);
    }
}

// A start whose log could not be kept whole (a full or read-only disk: here its file is a folder)
// fails its maker and is made again by the next test, which never reads an empty or cut log as
// the start's whole.
TEST(SharedClientStart, AStartNotKeptWholeIsMadeAgainNotReadAsWhole)
{
    namespace d = clientruntests;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    mkdir((scratch.root + "/sample").c_str(), 0755);
    const std::string count = scratch.root + "/count";
    testsupport::SharedClientStart start;
    start.folder = scratch.root + "/shared";
    start.name = "unkept";
    // Its first start takes the log's place in the start's folder (the parent of its documents).
    start.client = d::FakeClient(scratch.root + "/client",
                                 "[ -e '" + count + "' ] || mkdir \"$(dirname \"$6\")/start.log\"\n"
                                 "echo start >> '" + count + "'\necho \"Main: arguments $*\"\necho 'Main: done'\n");
    start.sample = scratch.root + "/sample";
    start.scope = "run 1";
    start.reader = "Maker.Test";
    testsupport::ProcessResult made;
    EXPECT_NONFATAL_FAILURE(made = testsupport::RunSharedClientStart(start), "could not be kept");
    EXPECT_NE(made.output.find("Main: done"), std::string::npos) << made.output;
    start.reader = "Reader.Test";
    const testsupport::ProcessResult read = testsupport::RunSharedClientStart(start);
    EXPECT_EQ(d::Starts(count), 2);
    EXPECT_NE(read.output.find("Main: done"), std::string::npos) << read.output;
}

// The thread that had a start holds its folder shared until it asks for another: a test that
// would make it again (a repetition under ctest --repeat, another run) waits, so it never removes
// the captures a reader is reading; readers do not wait on each other.
TEST(SharedClientStart, ATestHoldsItsStartSharedUntilItAsksForAnother)
{
    namespace d = clientruntests;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    mkdir((scratch.root + "/sample").c_str(), 0755);
    testsupport::SharedClientStart start;
    start.folder = scratch.root + "/shared";
    start.name = "held";
    start.client = d::SharedStandIn(scratch.root + "/client", scratch.root + "/count");
    start.sample = scratch.root + "/sample";
    start.scope = "run 1";
    const std::string lock = testsupport::SharedClientStartRoot(start.folder, start.name) + ".lock";
    const auto othersMayMakeIt = [&] { return std::system(("flock -n -x '" + lock + "' true").c_str()) == 0; };
    const auto othersMayRead = [&] { return std::system(("flock -n -s '" + lock + "' true").c_str()) == 0; };
    start.reader = "Maker.Test";
    testsupport::RunSharedClientStart(start);
    EXPECT_FALSE(othersMayMakeIt()) << "made";
    EXPECT_TRUE(othersMayRead()) << "made";
    std::thread([&] {
        testsupport::SharedClientStart own = start;
        own.reader = "Reader.Test";
        testsupport::RunSharedClientStart(own);
        EXPECT_FALSE(othersMayMakeIt()) << "read";
    }).join();
    EXPECT_EQ(d::Starts(scratch.root + "/count"), 1);
    EXPECT_FALSE(othersMayMakeIt()) << "still held by the maker";
    start.name = "other";
    start.reader = "Maker.Test";
    testsupport::RunSharedClientStart(start);
    EXPECT_TRUE(othersMayMakeIt()) << "let go once another start was asked for";
}

// The test program killed while a headless client it runs through RunClient is still running
// (ctest's timeout, a crash, a person's kill while a shared start is made): the client goes with
// it, and writes on in no user folder the next test uses. The program is a child test of its own
// here, killed by SIGKILL once the client has said its pid.
TEST(ClientRun, AHeadlessClientGoesWithItsKilledTestProgram)
{
    namespace d = clientruntests;
    if (const char* client = testsupport::ChildTestSetting("CLIENT_RUN_HEADLESS_CLIENT"))
    {
        testsupport::RunClient(client, "");
        return;
    }
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    const std::string pidFile = scratch.root + "/pid";
    const std::string client =
        d::FakeClient(scratch.root + "/client", "echo \"client $$\" > '" + pidFile + ".part'\nmv '" + pidFile + ".part' '" + pidFile +
                                                    "'\nexec sleep 120\n");
    testsupport::ChildTest child;
    ASSERT_TRUE(child.Start("ClientRun.AHeadlessClientGoesWithItsKilledTestProgram", {{"CLIENT_RUN_HEADLESS_CLIENT", client}}));
    int pid = 0;
    for (int i = 0; i < 6000 && pid == 0; ++i) // its start, within a minute
    {
        pid = d::LoggedPid(d::ReadWhole(pidFile), "client ");
        if (pid == 0)
            usleep(10000);
    }
    ASSERT_GT(pid, 0) << child.Output();
    kill(child.Pid(), SIGKILL);
    child.Finish(60);
    EXPECT_TRUE(d::Gone(pid, 10)) << "client " << pid << " outlived its test program";
    if (!d::Gone(pid))
        kill(pid, SIGKILL);
}
