// The process the end-signal tests signal: it starts the watcher as the client does, tells its
// parent on descriptor 3 when it is ready ("r") and when the interrupt hook ran ("i"), then does
// what its argument says:
//   busy      the main thread never looks (a script that never returns, a wedged call);
//   answers   the main thread ends by itself once the request is seen: status 7;
//   hung      the main thread begins the end when the request is seen and never finishes it;
//   underway  as `hung`, and the watcher tells "u" once it waits only for a second signal;
//   begun     the end began before any signal and never finishes (a hung Escape);
//   writing FOLDER  the main thread writes FOLDER/prefs.plist by WriteFileAtomically and stops
//             for good once its temporary holds the data ("t"): the forced end comes mid-write;
//   endwrite FOLDER  the end begun, FOLDER/prefs.plist written twice by WriteFileAtomically
//             (its write-back started, not waited for), then exits 0;
//   exithung  the end begun, then an exit handler of the program's own that never returns;
//   checkerexit  the end begun and the program's end done, then a checker's exit work that takes
//             longer than the end's bound (a leak scan of a large heap): "x" once it has finished;
//   early     signalled before main: the end signals are held from the start, it tells "e" and
//             waits (before main) until the signal is pending, then goes on as `answers`;
//   staticend as `answers`, with a static of the program whose destructor tells "d" and says
//             "static destructor" on its standard error;
//   second    waits for the request, tells "q" and never begins the end (a second signal is
//             sent before the end begins);
//   spawn     ignores SIGPIPE as the client does, then starts a program with the attributes the
//             client gives its children (InitChildSpawnAttributes): the program's signal lines
//             of /proc/self/status go to descriptor 3.
#include "platform/pal/EndSignals.h"
#include "platform/pal/FileUtil.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* dso);

namespace
{
void Tell(const char* what)
{
    const ssize_t written = ::write(3, what, std::strlen(what));
    (void)written;
}

volatile unsigned long g_Spin = 0;
void SpinForever()
{
    for (;;)
        g_Spin = g_Spin + 1;
}

// The stand-in of a checker's exit work: registered as a checker's runtime registers its own,
// before any constructor of the program and of no library the program unloads (no shared object's
// handle), so that it runs after every exit handler and static destructor of the program.
bool g_CheckerExitWork = false;
void CheckerExitWork(void*)
{
    if (!g_CheckerExitWork)
        return;
    const double seconds = pal::kEndBoundSeconds + 0.5;
    timespec rest{time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
    while (nanosleep(&rest, &rest) != 0)
    {
    }
    Tell("x");
}
void RegisterCheckerExitWork()
{
    __cxa_atexit(&CheckerExitWork, nullptr, nullptr);
}
__attribute__((section(".preinit_array"), used)) void (*const g_RegisterCheckerExitWork)() = &RegisterCheckerExitWork;

// As the client holds them (PAL_HOLD_END_SIGNALS_FROM_THE_START), then the handshake of `early`:
// the parent signals once it has heard "e", and the child goes on to main once the signal is
// there. Only the kernel's calls: no library is initialised yet.
void HoldAndWaitForTheEarlySignal(int argc, char** argv, char**)
{
    pal::HoldEndSignalsFromTheStart();
    if (argc < 2 || std::strcmp(argv[1], "early") != 0)
        return;
    Tell("e");
    for (;;)
    {
        unsigned long pending = 0;
        if (syscall(SYS_rt_sigpending, &pending, sizeof pending) == 0 && (pending & ((1ul << (SIGTERM - 1)) | (1ul << (SIGINT - 1)) | (1ul << (SIGHUP - 1)))) != 0)
            return;
        sched_yield();
    }
}
__attribute__((section(".preinit_array"), used)) void (*const g_HoldAndWaitForTheEarlySignal)(int, char**, char**) =
    &HoldAndWaitForTheEarlySignal;

struct StaticOfTheProgram
{
    bool tell = false;
    ~StaticOfTheProgram()
    {
        if (!tell)
            return;
        Tell("d");
        const char line[] = "static destructor\n";
        const ssize_t written = ::write(2, line, sizeof line - 1);
        (void)written;
    }
} g_StaticOfTheProgram;
} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "busy";
    if (std::strcmp(mode, "spawn") == 0)
        signal(SIGPIPE, SIG_IGN);
    pal::StartEndSignalWatcher();
    if (std::strcmp(mode, "spawn") == 0)
    {
        posix_spawnattr_t attributes;
        pal::InitChildSpawnAttributes(&attributes);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, 3, 1);
        char grep[] = "grep", pattern[] = "^Sig", file[] = "/proc/self/status";
        char* args[] = {grep, pattern, file, nullptr};
        pid_t pid = -1;
        int status = 1;
        if (posix_spawnp(&pid, grep, &actions, &attributes, args, environ) == 0)
            waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        return status == 0 ? 0 : 1;
    }
    if (std::strcmp(mode, "endwrite") == 0 && argc > 2)
    {
        pal::NoteEndBegun();
        const std::string path = std::string(argv[2]) + "/prefs.plist";
        const bool first = pal::WriteFileAtomically(path, "<plist>first</plist>", 20);
        const bool second = pal::WriteFileAtomically(path, "<plist>second</plist>", 21);
        return first && second ? 0 : 1;
    }
    if (std::strcmp(mode, "exithung") == 0 || std::strcmp(mode, "checkerexit") == 0)
    {
        if (std::strcmp(mode, "exithung") == 0)
            std::atexit(&SpinForever);
        g_CheckerExitWork = std::strcmp(mode, "checkerexit") == 0;
        pal::NoteEndBegun();
        Tell("r");
        return 0;
    }
    pal::SetEndInterruptHooks([] { Tell("i"); }, [] { Tell("w"); });
    if (std::strcmp(mode, "underway") == 0)
        pal::SetEndWatcherWaitsUnderWayHookForTesting([] { Tell("u"); });
    if (std::strcmp(mode, "begun") == 0)
        pal::NoteEndBegun();
    Tell("r");
    if (std::strcmp(mode, "busy") == 0 || std::strcmp(mode, "begun") == 0)
        SpinForever();
    if (std::strcmp(mode, "writing") == 0 && argc > 2)
    {
        pal::SetAtomicWriteSeamForTesting([](const char*) {
            Tell("t");
            SpinForever();
        });
        const std::string path = std::string(argv[2]) + "/prefs.plist";
        pal::WriteFileAtomically(path, "<plist/>", 8);
        return 1;
    }
    g_StaticOfTheProgram.tell = std::strcmp(mode, "staticend") == 0;
    while (!pal::EndSignalRequested())
        usleep(1000);
    if (std::strcmp(mode, "second") == 0)
    {
        Tell("q");
        SpinForever();
    }
    if (std::strcmp(mode, "answers") == 0 || std::strcmp(mode, "early") == 0 || std::strcmp(mode, "staticend") == 0)
    {
        pal::NoteEndBegun();
        return 7;
    }
    pal::NoteEndBegun();
    Tell("b");
    SpinForever();
}
