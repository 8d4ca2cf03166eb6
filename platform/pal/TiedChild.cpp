#include "platform/pal/TiedChild.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pal
{
namespace tiedchild_detail
{
// The live children, for the end's kill: a fixed table an end signal's thread reads without a lock.
constexpr size_t kMostChildren = 64;
std::atomic<pid_t> g_Children[kMostChildren];

void Remember(pid_t pid)
{
    for (std::atomic<pid_t>& slot : g_Children)
    {
        pid_t none = 0;
        if (slot.compare_exchange_strong(none, pid))
            return;
    }
}

void Forget(pid_t pid)
{
    for (std::atomic<pid_t>& slot : g_Children)
    {
        pid_t it = pid;
        if (slot.compare_exchange_strong(it, 0))
            return;
    }
}

// The child's side of the fork: async-signal-safe calls only (the client's other threads may
// hold any lock at the fork), then the exec or _exit.
[[noreturn]] void BecomeChild(char* const* argv, const std::pair<int, int>* descriptors, size_t count, int deathSignal,
                              pid_t parent)
{
    setpgid(0, 0);
    struct sigaction byDefault{};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (prctl(PR_SET_PDEATHSIG, deathSignal) != 0 || getppid() != parent)
        _exit(127);
    for (size_t i = 0; i < count; ++i)
    {
        if (descriptors[i].first == descriptors[i].second)
        {
            const int flags = fcntl(descriptors[i].first, F_GETFD);
            if (flags < 0 || fcntl(descriptors[i].first, F_SETFD, flags & ~FD_CLOEXEC) != 0)
                _exit(127);
        }
        else if (dup2(descriptors[i].first, descriptors[i].second) < 0)
            _exit(127);
    }
    execve(argv[0], argv, environ);
    _exit(127);
}
} // namespace tiedchild_detail

pid_t StartTiedChild(const std::vector<std::string>& argv, const std::vector<std::pair<int, int>>& descriptors,
                     int deathSignal)
{
    namespace d = tiedchild_detail;
    if (argv.empty() || argv[0].empty())
        return -1;
    // Everything the child uses is made before the fork: it may not allocate.
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
        d::BecomeChild(pointers.data(), descriptors.data(), descriptors.size(), deathSignal, parent);
    if (pid < 0)
        return -1;
    // Set on both sides: a kill of the group before the child ran reaches it.
    setpgid(pid, pid);
    d::Remember(pid);
    return pid;
}

void EndTiedChild(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    WaitTiedChild(pid);
}

int WaitTiedChild(pid_t pid)
{
    if (pid <= 0)
        return -1;
    // Ended but not reaped first: until it is reaped its number is nobody else's, so the end's
    // kill may still name it; forgotten then, reaped.
    siginfo_t info{};
    while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR)
    {
    }
    tiedchild_detail::Forget(pid);
    int status = 0;
    pid_t got = 0;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR)
    {
    }
    return got == pid ? status : -1;
}

void EndTiedChildren()
{
    for (std::atomic<pid_t>& slot : tiedchild_detail::g_Children)
    {
        const pid_t pid = slot.load();
        if (pid > 0)
            kill(-pid, SIGKILL);
    }
}
} // namespace pal
