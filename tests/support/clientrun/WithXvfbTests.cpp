// scripts/with-xvfb, the X server every windowed test starts: the server it starts never signals
// a parent (an X server that inherits SIGUSR1 ignored signals the pid its parent had at every
// reset, a pid that may be another process's by then), it is gone when the run returns, the
// command's status and output come back as under xvfb-run, and a server that cannot start is said so.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>

#include "tests/support/ProcessRun.h"

namespace withxvfbtests
{
// What the command under the server prints of it: "server <pid> <SigIgn mask>" (the server is the
// other child of the command's parent, the launcher).
const char* const kTellServer =
    "for s in /proc/[0-9]*/status; do "
    "n=$(sed -n 's/^Name:[[:space:]]*//p' \"$s\" 2>/dev/null); p=$(sed -n 's/^PPid:[[:space:]]*//p' \"$s\" 2>/dev/null); "
    "if [ \"$n\" = Xvfb ] && [ \"$p\" = \"$PPID\" ]; then "
    "pid=${s#/proc/}; echo \"server ${pid%/status} $(sed -n 's/^SigIgn:[[:space:]]*//p' \"$s\")\"; fi; done";

struct Server
{
    int pid = 0;
    unsigned long long ignored = 0;
};

Server ServerIn(const std::string& output)
{
    Server server;
    const size_t at = output.find("server ");
    if (at == std::string::npos)
        return server;
    char* end = nullptr;
    server.pid = static_cast<int>(std::strtol(output.c_str() + at + 7, &end, 10));
    server.ignored = std::strtoull(end, nullptr, 16);
    return server;
}

// Whether process `pid` is an X server still (not gone, not a pid since given to another, not
// ended and only waiting to be reaped by whoever took it over from its parent).
bool IsXvfb(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t named = line.rfind(')');
    return line.rfind(std::to_string(pid) + " (Xvfb)", 0) == 0 && named + 2 < line.size() && line[named + 2] != 'Z' &&
           line[named + 2] != 'X';
}

// `pid` ended in the bound (a server told to end by its parent's death takes a moment to go).
bool EndsWithin(int pid, std::chrono::seconds bound)
{
    for (const auto until = std::chrono::steady_clock::now() + bound; IsXvfb(pid);)
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        usleep(20000);
    }
    return true;
}

// The command, a script file of the test's own.
struct Script
{
    std::string path;
    explicit Script(const std::string& text) : path("/tmp/with-xvfb-probe." + std::to_string(getpid()) + ".sh")
    {
        std::ofstream(path) << text;
    }
    ~Script() { unlink(path.c_str()); }
};

// A folder of the test's own, removed with what is in it.
struct Folder
{
    std::string path;
    explicit Folder(std::string at) : path(std::move(at))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directory(path);
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};
} // namespace withxvfbtests

TEST(WithXvfb, TheServerSignalsNoParentIsGoneAfterTheRunAndTheCommandsStatusComesBack)
{
    namespace d = withxvfbtests;
    using namespace std::chrono_literals;
    if (std::system("command -v Xvfb > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/install-deps.sh installs them)";
    const std::string launcher = std::string("'") + QUARN_WITH_XVFB + "'";
    // The command, a script: its parent is the launcher. A client without the run's cookie is
    // turned away.
    const d::Script script(std::string(d::kTellServer) +
                           "\nxdotool getdisplaygeometry\necho \"display $DISPLAY\"\necho to-error >&2\n"
                           "XAUTHORITY=/dev/null xdotool getdisplaygeometry > /dev/null 2>&1 && echo 'admitted without the cookie'\n"
                           "exit 5\n");
    const std::string probe = " sh '" + script.path + "'";
    struct Case
    {
        const char* name;
        std::string command;
        bool launcher; // false: the control row, xvfb-run's way, which the check must catch
        const char* geometry;
    };
    const Case cases[] = {
        {"default screen", launcher + probe, true, "1280 1024"},
        // Started by a process that ignores SIGUSR1, as xvfb-run's shell does for its server.
        {"started with SIGUSR1 ignored", "exec env --ignore-signal=USR1 " + launcher + probe, true, "1280 1024"},
        {"server arguments", launcher + " -s '-screen 0 1400x800x24'" + probe, true, "1400 800"},
        {"xvfb-run (control)", "command -v xvfb-run > /dev/null || exit 77; exec xvfb-run -a" + probe, false, "1280 1024"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const testsupport::ProcessResult run = testsupport::RunProcessWithin(c.command, 60s, 5s);
        if (!c.launcher && run.status == 77)
            continue;
        EXPECT_EQ(5, run.status) << run.output;
        EXPECT_FALSE(run.timedOut);
        EXPECT_NE(std::string::npos, run.output.find(c.geometry)) << run.output;
        EXPECT_NE(std::string::npos, run.output.find("display :")) << run.output;
        EXPECT_EQ(std::string::npos, run.output.find("admitted without the cookie")) << run.output;
        const d::Server server = d::ServerIn(run.output);
        ASSERT_GT(server.pid, 0) << "the command did not find its server\n" << run.output;
        const bool signalsItsParent = (server.ignored >> (SIGUSR1 - 1) & 1) != 0;
        if (c.launcher)
        {
            EXPECT_EQ(std::string::npos, run.output.find("to-error")) << "the command's error output is in its output (xvfb-run "
                                                                         "leaves it apart)";
            EXPECT_FALSE(signalsItsParent) << "the server started with SIGUSR1 ignored: it signals the pid of its parent at "
                                              "every reset\n"
                                           << run.output;
            EXPECT_FALSE(d::IsXvfb(server.pid)) << "the server " << server.pid << " outlived the run";
        }
        else
            EXPECT_TRUE(signalsItsParent) << "the control row's server does not ignore SIGUSR1: the check sees nothing";
        if (d::IsXvfb(server.pid))
            kill(server.pid, SIGKILL);
    }
}

// A launcher killed outright runs no trap: its server goes with it all the same (left, it would
// hold on to the descriptors it got from the caller, a harness's output pipe among them).
TEST(WithXvfb, TheServerEndsWithALauncherKilledOutright)
{
    namespace d = withxvfbtests;
    using namespace std::chrono_literals;
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    const d::Script script(std::string(d::kTellServer) + "\nkill -KILL $PPID\n");
    // The run's folder, which a launcher killed outright cannot remove, in one of the test's own.
    const d::Folder folder("/tmp/with-xvfb-killed." + std::to_string(getpid()));
    const testsupport::ProcessResult run = testsupport::RunProcessWithin(
        "TMPDIR='" + folder.path + "' '" + QUARN_WITH_XVFB + "' sh '" + script.path + "'", 60s, 5s);
    EXPECT_FALSE(run.timedOut);
    const d::Server server = d::ServerIn(run.output);
    ASSERT_GT(server.pid, 0) << "the command did not find its server\n" << run.output;
    EXPECT_TRUE(d::EndsWithin(server.pid, 30s)) << "the server " << server.pid << " outlived its killed launcher";
    if (d::IsXvfb(server.pid))
        kill(server.pid, SIGTERM);
}

// Runs started at once each get a display of their own, none failing for another's.
TEST(WithXvfb, RunsStartedAtOnceEachHaveADisplayOfTheirOwn)
{
    using namespace std::chrono_literals;
    if (std::system("command -v Xvfb > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/install-deps.sh installs them)";
    constexpr int kRuns = 12;
    const testsupport::ProcessResult run = testsupport::RunProcessWithin(
        "i=0; while [ $i -lt " + std::to_string(kRuns) + " ]; do i=$((i + 1)); '" + QUARN_WITH_XVFB +
            "' sh -c 'xdotool getdisplaygeometry > /dev/null && echo \"ran $DISPLAY\"' & done; wait",
        120s, 5s);
    EXPECT_FALSE(run.timedOut);
    std::set<std::string> displays;
    int ran = 0;
    for (size_t at = run.output.find("ran :"); at != std::string::npos; at = run.output.find("ran :", at + 1))
    {
        ++ran;
        displays.insert(run.output.substr(at + 4, run.output.find('\n', at) - at - 4));
    }
    EXPECT_EQ(kRuns, ran) << run.output;
    EXPECT_EQ(static_cast<size_t>(kRuns), displays.size()) << run.output;
}

TEST(WithXvfb, AServerThatCannotStartIsSaidSoAndLeavesNothing)
{
    using namespace std::chrono_literals;
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    const std::string folder = "/tmp/with-xvfb-test." + std::to_string(getpid());
    ASSERT_EQ(0, std::system(("rm -rf '" + folder + "' && mkdir '" + folder + "'").c_str()));
    const testsupport::ProcessResult run = testsupport::RunProcessWithin(
        std::string("TMPDIR='") + folder + "' '" + QUARN_WITH_XVFB + "' -s '-no-such-option' sh -c 'echo ran' 2>&1", 60s, 5s);
    EXPECT_EQ(3, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("Xvfb did not start")) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("ran")) << "the command ran without a display";
    // Its folder (the cookie, the pipe) is removed.
    EXPECT_EQ(0, std::system(("rmdir '" + folder + "'").c_str())) << "the launcher left files in " << folder;
}
