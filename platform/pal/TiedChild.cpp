#include "platform/pal/TiedChild.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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
// Counts the end's kills: a child whose start saw the count move between its fork and its record
// in the table was passed over by that kill (its slot still read -1), so its start kills it. Each
// side writes, then reads what the other writes (the start its record, then the count; the end
// the count, then the slots): only the sequentially consistent order (the default) guarantees
// one of them sees the other; a weaker one lets both miss. Lock-free, so the end may run in a
// signal handler.
std::atomic<unsigned> g_EndKills{0};
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);
// Runs in the parent between the fork and the record (tests stand an end's kill there).
std::atomic<void (*)()> g_BetweenForkAndRecord{nullptr};

// A slot is taken before the fork (marked -1, which the end's kill passes over): a child the
// table has no room for would not be tied, so it is not started.
std::atomic<pid_t>* Reserve()
{
    for (std::atomic<pid_t>& slot : g_Children)
    {
        pid_t none = 0;
        if (slot.compare_exchange_strong(none, -1))
            return &slot;
    }
    return nullptr;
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

// Where close_range is refused (an old kernel): close() each of [from, to), to -1 meaning the limit.
void CloseOneByOne(int from, int to)
{
    struct rlimit limit{};
    int end = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 1048576 ? int(limit.rlim_cur) : 1048576;
    if (to >= 0 && to < end)
        end = to;
    for (int fd = from; fd < end; ++fd)
        close(fd);
}

// The child's side of the fork: async-signal-safe calls only (the client's other threads may
// hold any lock at the fork), then the exec or _exit.
[[noreturn]] void BecomeChild(char* const* argv, const std::pair<int, int>* descriptors, size_t count,
                              const int* kept, size_t keptCount, int deathSignal, pid_t parent)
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
    // Every other descriptor is closed: one the client opened without close-on-exec (a log, a
    // socket, a library's pipe) would otherwise be held open by the child for its whole life.
    int next = 0;
    for (size_t i = 0; i < keptCount; ++i)
    {
        if (kept[i] > next && close_range(unsigned(next), unsigned(kept[i] - 1), 0) != 0)
            CloseOneByOne(next, kept[i]);
        next = kept[i] + 1;
    }
    if (close_range(unsigned(next), ~0u, 0) != 0)
        CloseOneByOne(next, -1);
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
    // The descriptors the child keeps (its standard three and the ones handed to it), in order.
    std::vector<int> kept = {0, 1, 2};
    for (const std::pair<int, int>& descriptor : descriptors)
        if (descriptor.second >= 0)
            kept.push_back(descriptor.second);
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    std::atomic<pid_t>* slot = d::Reserve();
    if (slot == nullptr)
        return -1;
    const pid_t parent = getpid();
    const unsigned endKills = d::g_EndKills.load();
    const pid_t pid = fork();
    if (pid == 0)
        d::BecomeChild(pointers.data(), descriptors.data(), descriptors.size(), kept.data(), kept.size(), deathSignal,
                       parent);
    if (pid < 0)
    {
        slot->store(0);
        return -1;
    }
    // Set on both sides: a kill of the group before the child ran reaches it.
    setpgid(pid, pid);
    if (void (*between)() = d::g_BetweenForkAndRecord.load())
        between();
    slot->store(pid);
    // An end's kill that came after the fork and before the record did not see this child.
    if (d::g_EndKills.load() != endKills)
    {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
    }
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
    tiedchild_detail::g_EndKills.fetch_add(1);
    for (std::atomic<pid_t>& slot : tiedchild_detail::g_Children)
    {
        const pid_t pid = slot.load();
        if (pid > 0)
            kill(-pid, SIGKILL);
    }
}
} // namespace pal
