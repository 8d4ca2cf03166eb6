#include "platform/pal/TiedChild.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <atomic>
#include <chrono>
#include <thread>

namespace pal::tiedchild_detail
{
extern std::atomic<void (*)()> g_BetweenForkAndRecord;
}

namespace tiedchildtests
{
// What the child's shell finds open of `numbers`, one per line, read from its standard output.
std::string OpenInChild(const std::vector<std::pair<int, int>>& handed, const std::string& numbers)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return "no pipe";
    std::vector<std::pair<int, int>> descriptors = handed;
    descriptors.push_back({out[1], 1});
    const std::string script = "for f in " + numbers + "; do [ -e /proc/self/fd/$f ] && echo $f; done; true";
    const pid_t pid = pal::StartTiedChild({"/bin/sh", "-c", script}, descriptors, SIGTERM);
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            text.append(buffer, size_t(got));
    close(out[0]);
    const int status = pal::WaitTiedChild(pid);
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "not run";
    return text;
}

// The client's descriptors opened without close-on-exec (a log, a socket, a pipe) stay behind;
// the ones handed over arrive where they were asked for.
TEST(TiedChild, KeepsOnlyTheDescriptorsHandedToIt)
{
    int leaked[2];
    ASSERT_EQ(pipe(leaked), 0);
    const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    // Fixed numbers the shell does not use for itself.
    ASSERT_EQ(dup2(leaked[0], 200), 200);
    ASSERT_EQ(dup2(leaked[1], 201), 201);
    ASSERT_EQ(dup2(socketFd, 202), 202);
    int handed[2];
    ASSERT_EQ(pipe2(handed, O_CLOEXEC), 0);

    struct Row
    {
        const char* name;
        std::vector<std::pair<int, int>> handed;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"nothing handed over", {}, ""},
        {"one handed to 3", {{handed[1], 3}}, "3\n"},
        {"one handed to a high number", {{handed[1], 210}}, "210\n"},
        {"one handed where it is", {{201, 201}}, "201\n"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OpenInChild(row.handed, "3 200 201 202 210"), row.expected);
    }
    for (int fd : {leaked[0], leaked[1], socketFd, handed[0], handed[1], 200, 201, 202})
        close(fd);
}

// A child the table has no room for would not be killed at the end: it is not started. Every
// one that was is killed by the end's kill, and once reaped their slots are free again.
TEST(TiedChild, MoreThanTheTableHoldsAreRefusedAndEveryStartedOneEnds)
{
    std::vector<pid_t> started;
    bool refused = false;
    for (int i = 0; i < 80 && !refused; ++i)
    {
        const pid_t pid = pal::StartTiedChild({"/bin/sleep", "60"}, {}, SIGTERM);
        if (pid < 0)
            refused = true;
        else
            started.push_back(pid);
    }
    EXPECT_TRUE(refused);
    EXPECT_LE(started.size(), 64u);
    pal::EndTiedChildren();
    if (refused)
    {
        // Each ends by the end's kill alone (waited for without reaping; it has been killed).
        for (pid_t pid : started)
        {
            siginfo_t info{};
            while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR)
            {
            }
            EXPECT_EQ(info.si_code, CLD_KILLED);
        }
    }
    for (pid_t pid : started)
        pal::EndTiedChild(pid);
    const pid_t again = pal::StartTiedChild({"/bin/true"}, {}, SIGTERM);
    ASSERT_GT(again, 0);
    const int status = pal::WaitTiedChild(again);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Whether the child ended by a kill within ten seconds (waited for without reaping).
bool KilledWithin(pid_t pid)
{
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < until;)
    {
        siginfo_t info{};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return info.si_code == CLD_KILLED;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The end's kill that comes while a child is being started (after its fork, before it is in the
// table) still ends it; one that came before a start leaves the child started after it alive.
TEST(TiedChild, AnEndsKillDuringAStartEndsTheChildBeingStarted)
{
    struct Row
    {
        const char* name;
        void (*between)();
        bool endBefore;
        bool killed;
    };
    const Row rows[] = {
        {"the end's kill between the fork and the record", [] { pal::EndTiedChildren(); }, false, true},
        {"no end", nullptr, false, false},
        {"an end's kill before the start", nullptr, true, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        if (row.endBefore)
            pal::EndTiedChildren();
        pal::tiedchild_detail::g_BetweenForkAndRecord.store(row.between);
        const pid_t pid = pal::StartTiedChild({"/bin/sleep", "60"}, {}, SIGTERM);
        pal::tiedchild_detail::g_BetweenForkAndRecord.store(nullptr);
        ASSERT_GT(pid, 0);
        if (row.killed)
            EXPECT_TRUE(KilledWithin(pid));
        else
        {
            siginfo_t info{};
            EXPECT_FALSE(waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid);
        }
        pal::EndTiedChild(pid);
    }
}
} // namespace tiedchildtests
