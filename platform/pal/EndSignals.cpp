#include "platform/pal/EndSignals.h"

#include "platform/pal/Application.h"
#include "platform/pal/FileUtil.h"
#include "platform/pal/TiedChild.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace pal
{
namespace endsignals_detail
{
std::atomic<bool> g_Requested{false};
std::atomic<bool> g_Begun{false};
std::mutex g_HookMutex;
std::function<void()> g_Hook, g_Withdraw;
std::function<void(double)> g_BegunHook;
std::atomic<bool> g_Interrupted{false};
std::once_flag g_Started;

// The signals the watcher takes: those the process was not started with ignored (a shell's
// background job keeps Ctrl-C ignored, nohup keeps the hang-up ignored, and so does the
// watcher). Fixed at the start. SIGHUP is a closed terminal: the same clean end as Ctrl-C.
sigset_t g_Taken;

// The kernel's own calls: HoldEndSignalsFromTheStart runs before any library is initialised (a
// checker's runtime, which wraps the C library's signal calls, among them).
struct KernelSigaction
{
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

bool StartedIgnored(int signal)
{
    KernelSigaction action{};
    return syscall(SYS_rt_sigaction, signal, nullptr, &action, sizeof action.mask) == 0 && action.handler == SIG_IGN;
}

std::atomic<bool> g_TakenSet{false};
void SetTaken()
{
    if (g_TakenSet.exchange(true))
        return;
    sigemptyset(&g_Taken);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        if (!StartedIgnored(signal))
            sigaddset(&g_Taken, signal);
}

void BlockTaken()
{
    // The first word holds signals 1 to 64, all the kernel's call reads.
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, &g_Taken, nullptr, size_t(8));
}

sigset_t EndSet()
{
    return g_Taken;
}


// Written straight to the descriptor: the main thread may hold stdio's lock.
void Say(const char* text)
{
    const ssize_t written = ::write(2, text, std::strlen(text));
    (void)written;
}

// The end's clock (CLOCK_MONOTONIC nanoseconds; 0 before a request).
std::atomic<long long> g_RequestedAt{0};
std::atomic<const char*> g_RequestedHow{nullptr};
struct Phase
{
    const char* name;
    long long at;
};
constexpr int kMaxPhases = 40;
Phase g_Phases[kMaxPhases];
std::atomic<int> g_PhaseCount{0};

long long Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

const char* SignalName(int signal)
{
    switch (signal)
    {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    }
    return "a signal";
}

// The exit's line: from an exit handler (stdio still stands, the engine is gone), or from the
// watcher at a forced end (`forced`: stdio untouched, the main thread may hold its lock).
void SayEndTook(bool forced)
{
    const long long at = g_RequestedAt.load();
    if (at == 0)
        return;
    const long long end = Now();
    const char* how = g_RequestedHow.load();
    char line[2048];
    int used = std::snprintf(line, sizeof line, "The end took %.3f s from its request (%s)", double(end - at) * 1e-9,
                             how != nullptr ? how : "?");
    const int phases = g_PhaseCount.load();
    for (int i = 0; i < phases && used > 0 && used < int(sizeof line) - 64; ++i)
        used += std::snprintf(line + used, sizeof line - size_t(used), "%s %s %.3f", i == 0 ? ":" : ",",
                              g_Phases[i].name, double(g_Phases[i].at - at) * 1e-9);
    if (!forced)
        std::fflush(stdout);
    Say(line);
    Say(forced ? ", forced\n" : "\n");
}

std::atomic<bool> g_Watching{false};

// The margin the exit's wait for the end's writes leaves before the end's bound.
constexpr long long kEndWritesMarginNs = 100 * 1000 * 1000;

void SayEndTookAtExit()
{
    // The end's writes that went on beside it land before the exit, within the end's bound
    // (WriteFileAtomically).
    // One still held leaves the old file; its temporary goes with the process, as at a forced end
    // (its thread then finds no temporary to rename).
    if (const long long at = g_RequestedAt.load(); at != 0 && g_Begun.load() &&
        !WaitForEndWrites(double(at + (long long)(kEndBoundSeconds * 1e9) - kEndWritesMarginNs - Now()) * 1e-9))
        RemoveInFlightTemporaries();
    // Only a process that watches its end: a program that merely runs an application's end (a
    // test) keeps its own time.
    if (g_Watching.load())
        SayEndTook(false);
}

// Every forced end: what is in flight goes, and the end's time is said.
[[noreturn]] void ForcedExit(int status)
{
    EndTiedChildren();
    RemoveInFlightTemporaries();
    SayEndTook(true);
    _exit(status);
}

// A signal this soon after the first is the same request delivered again (to the process and to
// its group, or by a parent that forwards what it got): only a later one cuts the end short. Two
// at once ended the process before the preferences were written.
constexpr long long kSameRequestNs = 250 * 1000 * 1000;
long long g_FirstSignalAt = 0; // the watcher's own

// Waits up to `slice` for a second end signal; true when one came.
bool SecondSignalWithin(const sigset_t& set, timespec slice)
{
    const long long until = Now() + (long long)slice.tv_sec * 1000000000LL + slice.tv_nsec;
    for (long long left = until - Now(); left > 0; left = until - Now())
    {
        timespec wait{time_t(left / 1000000000LL), long(left % 1000000000LL)};
        if (sigtimedwait(&set, nullptr, &wait) > 0 && Now() - g_FirstSignalAt >= kSameRequestNs)
            return true;
    }
    return false;
}

// Waits up to `seconds` for the end to begin; true when a second signal came first.
bool SecondSignalBefore(double seconds)
{
    const sigset_t set = EndSet();
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!g_Begun.load() && std::chrono::steady_clock::now() < until)
    {
        if (SecondSignalWithin(set, timespec{0, 10 * 1000 * 1000}))
            return true;
    }
    return false;
}

std::atomic<void (*)()> g_WaitsUnderWayHook{nullptr};

void Watch()
{
    const sigset_t set = EndSet();
    int signal = 0;
    while (sigwait(&set, &signal) != 0)
    {
    }
    // A second signal ends the process at once with the first one's status (128 + its number),
    // whenever it comes past the same request's moment: a parent that sent TERM waits for TERM's
    // status.
    const int firstSignal = signal;
    g_FirstSignalAt = Now();
    NoteEndRequested(SignalName(signal));
    // What the user was asked (a dialog) goes with the request: nobody is left to answer it.
    EndTiedChildren();
    // An end already under way when the signal came (Escape, the window's close) has not
    // finished: the signal asks again, and it gets the forced end's time.
    const bool begunBefore = g_Begun.load();
    g_Requested.store(true);
    WakeApplicationForEnd();
    if (begunBefore)
    {
        if (SecondSignalWithin(set, timespec{0, long(kEndSignalForceAfter * 1e9)}))
        {
            Say("A second end signal: ended at once\n");
            ForcedExit(128 + firstSignal);
        }
        Say("The end under way did not finish in time after the end signal: ended at once\n");
        ForcedExit(0);
    }
    if (SecondSignalBefore(kEndSignalInterruptAfter))
    {
        Say("A second end signal: ended at once\n");
        ForcedExit(128 + firstSignal);
    }
    if (!g_Begun.load())
    {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(g_HookMutex);
            hook = g_Hook;
        }
        // Marked first: an end that begins now withdraws what the hook asks.
        g_Interrupted.store(true);
        if (hook && !g_Begun.load())
            hook();
        if (SecondSignalBefore(kEndSignalForceAfter - kEndSignalInterruptAfter))
        {
            Say("A second end signal: ended at once\n");
            ForcedExit(128 + firstSignal);
        }
        if (!g_Begun.load())
        {
            Say("The main thread did not answer the end signal in time: ended without its clean-up\n");
            ForcedExit(0);
        }
    }
    // The end runs its course within its bound (EndBound); a second signal cuts it short.
    if (void (*waits)() = g_WaitsUnderWayHook.load())
        waits();
    while (sigwait(&set, &signal) != 0 || Now() - g_FirstSignalAt < kSameRequestNs)
    {
    }
    Say("A second end signal: ended at once\n");
    ForcedExit(128 + firstSignal);
}

// The end's bound, whatever holds it: the end's scripts bound themselves within it first (the
// begun hook), but what checks no hook (a compiled loop, a finalizer lua_close itself runs with
// every hook off, a hung call of the engine's) has nothing on the main thread to stop it. Started when
// the end begins, however it was asked for; measured from the end's request.
// Set by the program's last exit handler (ProgramExitHandlersDone).
std::atomic<bool> g_ProgramExitHandlersDone{false};

void EndBound()
{
    const long long deadline = g_RequestedAt.load() + (long long)(kEndBoundSeconds * 1e9);
    for (;;)
    {
        const long long left = deadline - Now();
        if (left <= 0)
            break;
        timespec slice{time_t(left / 1000000000LL), long(left % 1000000000LL)};
        nanosleep(&slice, nullptr);
    }
    // The program's end is over; what runs now is the checker's (EndSignals.h).
    if (kEndBoundEndsWithTheProgramsExitHandlers && g_ProgramExitHandlersDone.load())
        return;
    Say("The end did not finish within its bound: ended at once\n");
    ForcedExit(0);
}
std::once_flag g_BoundStarted;

void ProgramExitHandlersDone()
{
    g_ProgramExitHandlersDone.store(true);
}

// Registered before every static of the program is made (the first constructor priority), so it
// runs after all of their destructors and every exit handler the program registers; a checker's
// runtime registers its own exit work before any of the program's constructors, so that follows.
// The exit's line is said by the next one registered, so that it times every static destructor
// of the program and of the libraries loaded after this one (the client's own among them).
__attribute__((constructor(101))) void RegisterProgramExitHandlersDone()
{
    std::atexit(&ProgramExitHandlersDone);
    std::atexit(&SayEndTookAtExit);
}
} // namespace endsignals_detail

void HoldEndSignalsFromTheStart()
{
    endsignals_detail::SetTaken();
    endsignals_detail::BlockTaken();
}

void StartEndSignalWatcher()
{
    std::call_once(endsignals_detail::g_Started, [] {
        namespace d = endsignals_detail;
        d::g_Watching.store(true);
        d::SetTaken();
        if (sigisemptyset(&d::g_Taken))
            return;
        d::BlockTaken();
        // A signal taken while they were held is pending: the watcher's first wait takes it.
        std::thread(&endsignals_detail::Watch).detach();
    });
}

void SetEndWatcherWaitsUnderWayHookForTesting(void (*hook)())
{
    endsignals_detail::g_WaitsUnderWayHook.store(hook);
}

bool EndSignalRequested()
{
    return endsignals_detail::g_Requested.load();
}

void RequestEndForTesting()
{
    endsignals_detail::g_Requested.store(true);
}

void WithdrawEndRequestForTesting()
{
    endsignals_detail::g_Requested.store(false);
}

bool EndHasBegun()
{
    return endsignals_detail::g_Begun.load();
}

void NoteEndRequested(const char* how)
{
    namespace d = endsignals_detail;
    long long none = 0;
    if (d::g_RequestedAt.compare_exchange_strong(none, d::Now()))
        d::g_RequestedHow.store(how);
}

void NoteEndPhase(const char* phase)
{
    namespace d = endsignals_detail;
    const int n = d::g_PhaseCount.load();
    if (d::g_RequestedAt.load() == 0 || n >= d::kMaxPhases)
        return;
    d::g_Phases[n] = {phase, d::Now()};
    d::g_PhaseCount.store(n + 1);
}

void NoteEndBegun()
{
    namespace d = endsignals_detail;
    // An end no signal or window asked for (the script's quit, a frame limit) is timed from here.
    NoteEndRequested("the application's end");
    d::g_Begun.store(true);
    EndTiedChildren();
    // Only in a process that watches its end (the client): a program that merely runs an
    // application's end (a test) keeps its own time.
    if (d::g_Watching.load())
        std::call_once(d::g_BoundStarted, [] { std::thread(&d::EndBound).detach(); });
    std::function<void()> withdraw;
    std::function<void(double)> begun;
    {
        std::lock_guard<std::mutex> lock(d::g_HookMutex);
        withdraw = d::g_Withdraw;
        begun = d::g_BegunHook;
    }
    if (withdraw && d::g_Interrupted.load())
        withdraw();
    // What runs in the end is given the time up to the bound's forced end, once.
    static std::once_flag told;
    if (begun && d::g_Watching.load())
        std::call_once(told, [&] {
            begun(double(d::g_RequestedAt.load() + (long long)(kEndBoundSeconds * 1e9) - d::Now()) * 1e-9);
        });
}

void SetEndBegunHook(std::function<void(double)> hook)
{
    std::lock_guard<std::mutex> lock(endsignals_detail::g_HookMutex);
    endsignals_detail::g_BegunHook = std::move(hook);
}

void SetEndInterruptHooks(std::function<void()> interrupt, std::function<void()> withdraw)
{
    std::lock_guard<std::mutex> lock(endsignals_detail::g_HookMutex);
    endsignals_detail::g_Hook = std::move(interrupt);
    endsignals_detail::g_Withdraw = std::move(withdraw);
}

void InitChildSpawnAttributes(posix_spawnattr_t* attributes)
{
    posix_spawnattr_init(attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(attributes, &none);
    // The taken signals and SIGPIPE, which the client ignores for its sockets: ignored, it would
    // pass to the child's own children too, whose pipelines then fail where they should end.
    sigset_t set = endsignals_detail::EndSet();
    sigaddset(&set, SIGPIPE);
    posix_spawnattr_setsigdefault(attributes, &set);
    posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}
} // namespace pal
