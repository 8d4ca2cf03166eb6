#include "tests/support/ChildTest.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace testsupport
{
namespace
{
const char kChildMarker[] = "QUARN_CHILD_TEST";

// Variables of the parent's run that must not reach the child: a shard would skip its one test,
// an output file of the parent's would be written over, and a brief, repeated or coloured run
// would hide or double the line that tells it passed.
bool Inherited(const char* entry, const std::vector<std::pair<std::string, std::string>>& environment)
{
    const char* equals = std::strchr(entry, '=');
    const std::string name(entry, equals != nullptr ? size_t(equals - entry) : std::strlen(entry));
    for (const char* dropped : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT",
                                "XML_OUTPUT_FILE", "GTEST_BRIEF", "GTEST_REPEAT", "GTEST_COLOR", kChildMarker})
        if (name == dropped)
            return false;
    for (const auto& variable : environment)
        if (name == variable.first)
            return false;
    return true;
}

// waitpid for at most `milliseconds`; true when the child ended (`status` set).
bool WaitBounded(pid_t pid, int milliseconds, int* status)
{
#ifdef SYS_pidfd_open
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0)
    {
        pollfd p{pidfd, POLLIN, 0};
        int ready;
        do
            ready = ::poll(&p, 1, milliseconds);
        while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        if (ready != 1)
            return false;
        return ::waitpid(pid, status, 0) == pid;
    }
#endif
    // Without pidfds: looks every 10 ms.
    for (int waited = 0;; waited += 10)
    {
        const pid_t got = ::waitpid(pid, status, WNOHANG);
        if (got == pid)
            return true;
        if (got < 0 || waited >= milliseconds)
            return false;
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}
} // namespace

ChildTest::~ChildTest()
{
    if (m_Pid > 0)
    {
        ::kill(m_Pid, SIGKILL);
        while (::waitpid(m_Pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }
    if (!m_OutputPath.empty())
        ::unlink(m_OutputPath.c_str());
}

bool ChildTest::Start(const std::string& test, const std::vector<std::pair<std::string, std::string>>& environment,
                      const std::vector<int>& keep)
{
    if (m_Pid > 0)
        return false;
    m_Test = test;
    char pattern[] = "/tmp/quarn_child_XXXXXX";
    const int output = ::mkostemp(pattern, O_CLOEXEC);
    if (output < 0)
        return false;
    m_OutputPath = pattern;

    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e)
        if (Inherited(*e, environment))
            entries.emplace_back(*e);
    for (const auto& variable : environment)
        entries.push_back(variable.first + "=" + variable.second);
    entries.push_back(std::string(kChildMarker) + "=1");
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + test;
    std::string color = "--gtest_color=no";
    char* argv[] = {program.data(), filter.data(), color.data(), nullptr};

    // Copies of the kept descriptors above any number the child's are moved to, closed here on
    // return (and in the child by the exec), so moving one never overwrites another.
    std::vector<int> copies;
    bool ok = true;
    for (int fd : keep)
    {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3 + int(keep.size()));
        ok = ok && copy >= 0;
        copies.push_back(copy);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);
    for (size_t i = 0; i < copies.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, copies[i], 3 + int(i));
    posix_spawn_file_actions_addclosefrom_np(&actions, 3 + int(copies.size()));
    // As a program started anew has them: no signal blocked (the end-signal watcher blocks
    // the end signals on its thread) and none ignored (the test servers ignore SIGPIPE), or a
    // child of a whole run would not end by them as one started alone does.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (ok)
        ok = ::posix_spawn(&m_Pid, "/proc/self/exe", &actions, &attributes, argv, envp.data()) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    for (int copy : copies)
        if (copy >= 0)
            ::close(copy);
    ::close(output);
    if (!ok)
        m_Pid = -1;
    return ok;
}

int ChildTest::Finish(int seconds)
{
    if (m_Pid <= 0)
        return m_Status;
    int status = 0;
    if (!WaitBounded(m_Pid, seconds * 1000, &status))
    {
        m_TimedOut = true;
        ::kill(m_Pid, SIGKILL);
        while (::waitpid(m_Pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    m_Pid = -1;
    m_Status = WIFEXITED(status) && !m_TimedOut ? WEXITSTATUS(status) : -1;
    m_Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return m_Status;
}

bool ChildTest::Passed() const
{
    // Only this test runs in the child: its OK line is the one.
    return m_Status == 0 && Output().find("[       OK ] " + m_Test) != std::string::npos;
}

std::string ChildTest::Output() const
{
    std::ifstream in(m_OutputPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ReadByteFromChild(int fd, char* byte, int seconds)
{
    pollfd p{fd, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&p, 1, seconds * 1000);
    while (ready < 0 && errno == EINTR);
    ssize_t got;
    do
        got = ready == 1 ? ::read(fd, byte, 1) : -1;
    while (got < 0 && errno == EINTR);
    return got == 1;
}

const char* ChildTestSetting(const char* name)
{
    return std::getenv(kChildMarker) != nullptr ? std::getenv(name) : nullptr;
}

int ChildTestDescriptor(int index)
{
    return 3 + index;
}
} // namespace testsupport
