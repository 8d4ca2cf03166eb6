// The helper that starts a test's other process (tests/support/ChildTest.h), held to what the
// tests of two processes rely on: a pass is a run test's pass (not a skip, a failure, a missing
// test, nor hidden by the parent's gtest settings), a hanging child is killed at the bound and
// said to be, it gets the descriptors it was given and no other, and it starts as a fresh process
// would (no signal blocked or ignored by the parent's run).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/ChildTest.h"

namespace childtesttests
{
const char kRole[] = "ChildTestRole.Run";
const char kRoleVariable[] = "QUARN_CHILD_TEST_SELF_ROLE";

// A byte from `fd` within 60 s; 0 when none came (the writer ended or never wrote).
char ReadByte(int fd)
{
    char byte = 0;
    return testsupport::ReadByteFromChild(fd, &byte, 60) ? byte : 0;
}

// The open descriptors of this process, in order ("0 1 2"), the listing's own left out.
std::string OpenDescriptors()
{
    std::string list;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return "<no /proc/self/fd>";
    std::vector<int> fds;
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(dir))
            fds.push_back(std::atoi(entry->d_name));
    ::closedir(dir);
    std::sort(fds.begin(), fds.end());
    for (int fd : fds)
        list += (list.empty() ? "" : " ") + std::to_string(fd);
    return list;
}

// The signals a test program's run (an end-signal watcher, a server that ignores SIGPIPE) blocks
// or ignores, which a fresh process has at their defaults.
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};

// The child's side, in the role its variable gives; skipped in a normal run of the program.
TEST(ChildTestRole, Run)
{
    const char* role = testsupport::ChildTestSetting(kRoleVariable);
    if (role == nullptr)
        GTEST_SKIP() << "started by ChildTest's own tests";
    const std::string r(role);
    if (r == "pass")
        return;
    if (r == "fail")
        ADD_FAILURE() << "failed on purpose";
    else if (r == "skip")
        GTEST_SKIP() << "skipped on purpose";
    else if (r == "hang")
    {
        const char in = 'h';
        ASSERT_EQ(::write(testsupport::ChildTestDescriptor(0), &in, 1), 1);
        for (;;)
            ::pause();
    }
    else if (r == "descriptors")
    {
        const std::string open = OpenDescriptors();
        const char first = 'a', second = 'b';
        EXPECT_EQ(::write(testsupport::ChildTestDescriptor(0), &first, 1), 1);
        EXPECT_EQ(::write(testsupport::ChildTestDescriptor(1), &second, 1), 1);
        EXPECT_EQ(open, "0 1 2 3 4");
    }
    else if (r == "signals")
    {
        sigset_t blocked;
        ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &blocked), 0);
        for (int signal : kSignals)
        {
            struct sigaction action;
            ASSERT_EQ(::sigaction(signal, nullptr, &action), 0);
            EXPECT_FALSE(sigismember(&blocked, signal)) << strsignal(signal) << " blocked";
            EXPECT_TRUE(action.sa_handler == SIG_DFL) << strsignal(signal) << " not at its default";
        }
    }
    else
        FAIL() << "no role " << r;
}

// Sets variables of this process for the test's time.
class Variables
{
public:
    explicit Variables(std::vector<std::pair<const char*, const char*>> set) : m_Set(std::move(set))
    {
        for (const auto& v : m_Set)
        {
            const char* old = std::getenv(v.first);
            m_Old.emplace_back(old != nullptr, old != nullptr ? old : "");
            ::setenv(v.first, v.second, 1);
        }
    }
    ~Variables()
    {
        for (size_t i = 0; i < m_Set.size(); ++i)
            if (m_Old[i].first)
                ::setenv(m_Set[i].first, m_Old[i].second.c_str(), 1);
            else
                ::unsetenv(m_Set[i].first);
    }

private:
    std::vector<std::pair<const char*, const char*>> m_Set;
    std::vector<std::pair<bool, std::string>> m_Old;
};

// What the child did is what Passed says, whatever gtest settings the parent's run has (a run
// by ctest's discovery, a brief, coloured, repeated, sharded or untimed run by hand).
TEST(ChildTest, PassedIsARunTestsPassWhateverTheParentsRunSets)
{
    struct Row
    {
        const char* what;
        const char* test;
        const char* role;
        std::vector<std::pair<const char*, const char*>> parent; // variables of the parent's run
        int status;
        bool passed;
    };
    const Row rows[] = {
        {"a pass", kRole, "pass", {}, 0, true},
        {"a failure", kRole, "fail", {}, 1, false},
        {"a skip (exits 0)", kRole, "skip", {}, 0, false},
        {"no test of that name (exits 0)", "ChildTestRole.Missing", "pass", {}, 0, false},
        {"a brief parent run (no OK lines)", kRole, "pass", {{"GTEST_BRIEF", "1"}}, 0, true},
        {"a coloured parent run", kRole, "pass", {{"GTEST_COLOR", "yes"}}, 0, true},
        {"a parent run without times", kRole, "pass", {{"GTEST_PRINT_TIME", "0"}}, 0, true},
        {"a repeated parent run", kRole, "pass", {{"GTEST_REPEAT", "2"}}, 0, true},
        {"a parent run's shard the child's test is not in", kRole, "pass",
         {{"GTEST_TOTAL_SHARDS", "2"}, {"GTEST_SHARD_INDEX", "1"}}, 0, true},
        {"a parent run's filter", kRole, "pass", {{"GTEST_FILTER", "None.None"}}, 0, true},
        {"the parent's own value of the role's variable", kRole, "pass", {{kRoleVariable, "fail"}}, 0, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Variables parent(row.parent);
        testsupport::ChildTest child;
        ASSERT_TRUE(child.Start(row.test, {{kRoleVariable, row.role}}));
        EXPECT_EQ(child.Finish(60), row.status) << child.Output();
        EXPECT_FALSE(child.TimedOut());
        EXPECT_EQ(child.Passed(), row.passed) << child.Output();
    }
}

// A child that never ends is killed at the bound, and Finish says so.
TEST(ChildTest, AHangingChildIsKilledAtTheBound)
{
    int started[2];
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    testsupport::ChildTest child;
    ASSERT_TRUE(child.Start(kRole, {{kRoleVariable, "hang"}}, {started[1]}));
    ::close(started[1]);
    EXPECT_EQ(ReadByte(started[0]), 'h') << child.Output();
    char more = 0;
    EXPECT_FALSE(testsupport::ReadByteFromChild(started[0], &more, 1)) << "it writes nothing more";
    ::close(started[0]);
    EXPECT_EQ(child.Finish(1), -1);
    EXPECT_TRUE(child.TimedOut());
    EXPECT_EQ(child.Signal(), SIGKILL);
    EXPECT_FALSE(child.Passed());
}

// The given descriptors are 3, 4, ... in their order; no other of the parent's is open in the
// child, one made without close-on-exec neither.
TEST(ChildTest, TheChildHasTheGivenDescriptorsInOrderAndNoOther)
{
    int first[2], second[2], stray[2];
    ASSERT_EQ(::pipe2(first, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(second, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe(stray), 0);
    testsupport::ChildTest child;
    ASSERT_TRUE(child.Start(kRole, {{kRoleVariable, "descriptors"}}, {second[1], first[1]}));
    ::close(first[1]);
    ::close(second[1]);
    EXPECT_EQ(ReadByte(second[0]), 'a');
    EXPECT_EQ(ReadByte(first[0]), 'b');
    child.Finish(60);
    EXPECT_TRUE(child.Passed()) << child.Output();
    for (int fd : {first[0], second[0], stray[0], stray[1]})
        ::close(fd);
}

// A parent whose thread blocks the end signals (as the end-signal watcher does) and ignores
// SIGPIPE (as the test servers do) starts a child that has them at their defaults, as ctest
// would start it.
TEST(ChildTest, TheChildStartsWithTheSignalsAtTheirDefaults)
{
    sigset_t ends, old;
    sigemptyset(&ends);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&ends, signal);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &ends, &old), 0);
    struct sigaction ignore = {}, oldPipe, oldHup;
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &oldPipe);
    ::sigaction(SIGHUP, &ignore, &oldHup);
    testsupport::ChildTest child;
    const bool started = child.Start(kRole, {{kRoleVariable, "signals"}});
    ::sigaction(SIGPIPE, &oldPipe, nullptr);
    ::sigaction(SIGHUP, &oldHup, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ASSERT_TRUE(started);
    child.Finish(60);
    EXPECT_TRUE(child.Passed()) << child.Output();
}
} // namespace childtesttests
