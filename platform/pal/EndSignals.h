#pragma once
// SIGTERM, SIGINT and SIGHUP as a request to end the process, heard whatever the main thread is doing.
// The signals are blocked in the calling thread (and so in every thread it starts later) and
// taken by a watcher thread of their own: a signal handler could do nothing but set a flag that a
// busy main thread never reads. The watcher marks the request, wakes the application's loop
// (whose Run then terminates as a window close does) and watches the main thread begin the end:
//   - after kEndSignalInterruptAfter seconds without it, the interrupt hooks run (a script that does not
//     return is stopped at its next check);
//   - after kEndSignalForceAfter seconds without it, the process ends at once with status 0: nothing
//     answered, and the one who asked is waiting. Only what needs no other thread is done first:
//     the temporaries of writes under way are removed (RemoveInFlightTemporaries), so no stale
//     "<file>.writing-XXXXXX" stays (the next start removes an earlier run's anyway). A script the JIT
//     compiled into a loop is ended this way: its machine code checks no hook, and nothing can
//     stop it safely from another thread.
// Once the end has begun it runs its course, bounded: what runs in it is told its time
// (SetEndBegunHook: the scripts and their finalizers stop within it and the clean-up goes on), and
// an end not finished kEndBoundSeconds seconds after its request (a hung end, a loop that checks
// no hook, whatever asked for the end) ends the process at once with status 0. A second signal ends the process at once,
// with status 128 + the first signal's number whether the end had begun or not (what a parent
// that sent the first waits for); one within a quarter of a second of the first is the same
// request delivered again, and changes nothing.
#include <functional>

namespace pal
{
constexpr double kEndSignalInterruptAfter = 0.3;
constexpr double kEndSignalForceAfter = 0.9;
// The bound of an end under way, from its request: a sanitized build's clean end runs several
// times slower, and is given the time its tests give it.
// What the bound covers: the program's own end, to its last exit handler (the destructors of its
// statics included). Under a checker its own exit work follows (the leak scan of the whole heap,
// the thread checker's wait and report), whose length is the heap's and the machine's, not the
// program's: cut by the bound it fails the end and loses the checker's report, so there the bound
// ends with the program's last exit handler. Elsewhere only the libraries' unloading follows, and
// the bound stays until the process is gone.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kEndBoundSeconds = 3.5;
constexpr bool kEndBoundEndsWithTheProgramsExitHandlers = true;
#else
constexpr double kEndBoundSeconds = kEndSignalForceAfter;
constexpr bool kEndBoundEndsWithTheProgramsExitHandlers = false;
#endif

// First thing in main, before any thread is started. Once; a second call does nothing. From
// then on every end is bounded (above), however it was asked for.
void StartEndSignalWatcher();
// The end signals held (blocked) from the process's first instruction of its own, so that one that
// comes before main starts the watcher (the libraries' loading and the statics' construction take
// a tenth of a second) waits for the watcher instead of killing the process without its end.
// Called by PAL_HOLD_END_SIGNALS_FROM_THE_START in the executable; only the kernel's calls.
void HoldEndSignalsFromTheStart();
// True once a signal asked for the end (or RequestEndForTesting).
bool EndSignalRequested();
// The request as a signal sets it, without the watcher's deadlines (tests of what yields to it);
// the withdrawal puts it back.
void RequestEndForTesting();
void WithdrawEndRequestForTesting();
// `hook` runs on the watcher thread once it has seen the end begin and waits only for a second
// signal (tests of that moment); null removes it.
void SetEndWatcherWaitsUnderWayHookForTesting(void (*hook)());
// The main thread has begun the end (the application terminates): no interruption or forced
// end follows the request.
void NoteEndBegun();
// True once the end has begun (any way): what is written from then on is handed to the kernel
// without waiting for the disk, on a thread of its own that the exit waits for within the end's
// bound (WriteFileAtomically), so that a loaded disk does not hold the end.
bool EndHasBegun();
// `interrupt` runs on the watcher thread when the main thread has not begun the end in time; it
// must only set what the main thread checks (an interrupt flag, a script hook). `withdraw` runs
// on the main thread when the end begins after an interrupt, so that the end's own scripts run
// uninterrupted. Nulls remove them.
void SetEndInterruptHooks(std::function<void()> interrupt, std::function<void()> withdraw);
// `hook` runs on the main thread once the end has begun, in a process that watches its end (the
// client), with the seconds left until the end's bound ends it (kEndBoundSeconds from the
// request): what runs in the end bounds itself within them (the scripts' quit callbacks and
// finalizers), so that the end finishes its clean-up instead of being cut short. Null removes it.
void SetEndBegunHook(std::function<void(double secondsLeft)> hook);

// The end's own clock: from its request (the signal taken, or the window's close or Escape read)
// to the process's exit. Each phase the end passes is stamped (main thread only; the names are
// literals), and the exit writes one line, "The end took S s from its request (HOW): PHASE S,
// ...", the time each phase ended at, from the request. The exit's line comes from an exit
// handler registered before any static of the program is made, so it follows every exit handler
// and static destructor of the program.
void NoteEndRequested(const char* how);
void NoteEndPhase(const char* phase);
} // namespace pal

// In one source of an executable (the section is an executable's only): HoldEndSignalsFromTheStart
// runs before the constructors of every library and of the program, and before any thread.
#define PAL_HOLD_END_SIGNALS_FROM_THE_START()                                                                      \
    __attribute__((section(".preinit_array"), used)) void (*const palHoldEndSignalsFromTheStart)() =              \
        &pal::HoldEndSignalsFromTheStart

#include <spawn.h>

namespace pal
{
// Spawn attributes for a child program: the end signals unblocked and at their default action
// in it (the mask the watcher sets is inherited otherwise), and SIGPIPE at its default. Destroy with posix_spawnattr_destroy.
void InitChildSpawnAttributes(posix_spawnattr_t* attributes);
} // namespace pal
