// The process the end-signal tests signal: it starts the watcher as the client does, tells its
// parent on descriptor 3 when it is ready ("r") and when the interrupt hook ran ("i"), then does
// what its argument says:
//   busy      the main thread never looks (a script that never returns, a wedged call);
//   answers   the main thread ends by itself once the request is seen: status 7;
//   hung      the main thread begins the end when the request is seen and never finishes it;
//   begun     the end began before any signal and never finishes (a hung Escape);
//   writing FOLDER  the main thread writes FOLDER/prefs.plist by WriteFileAtomically and stops
//             for good once its temporary holds the data ("t"): the forced end comes mid-write;
//   endwrite FOLDER  the end begun, FOLDER/prefs.plist written twice by WriteFileAtomically
//             (its data's sync waited for a bounded time), then exits 0;
//   endsync FOLDER  as endwrite, the data's sync seen by a seam (waited for as long as it takes): it tells "s" for each sync
//             that came while the temporary held the whole new text and the file still the
//             old one (before the rename), and exits 0 when both writes succeeded;
//   endstuck FOLDER  as endwrite with a sync that never returns: tells "s" each time it is called,
//             and "w" when each write has returned nonetheless; exits 0 when both succeeded;
//             both tell "r" once the end has begun, before the first write;
//   endthreads FOLDER  the end begun ("r"), then two threads at once write FOLDER/a.plist and
//             FOLDER/b.plist with a sync that never returns: "s" each time it is called, "w"
//             when each write has returned; exits 0 when both succeeded;
//   spawn     ignores SIGPIPE as the client does, then starts a program with the attributes the
//             client gives its children (InitChildSpawnAttributes): the program's signal lines
//             of /proc/self/status go to descriptor 3.
#include "platform/pal/EndSignals.h"
#include "platform/pal/FileUtil.h"

#include <csignal>
#include <string>
#include <thread>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
void Tell(const char* what)
{
    const ssize_t written = ::write(3, what, std::strlen(what));
    (void)written;
}

// Each spinner its own counter: two threads may spin at once.
void SpinForever()
{
    volatile unsigned long spin = 0;
    for (;;)
        spin = spin + 1;
}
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
    if ((std::strcmp(mode, "endsync") == 0 || std::strcmp(mode, "endstuck") == 0) && argc > 2)
    {
        static std::string path;
        static std::string expected;
        path = std::string(argv[2]) + "/prefs.plist";
        if (std::strcmp(mode, "endsync") == 0)
            pal::SetEndDataSyncSeamForTesting([](int fd) {
                char held[64] = {};
                const ssize_t got = ::pread(fd, held, sizeof held, 0);
                std::string now;
                pal::ReadWholeFile(path, &now);
                const bool before = expected.rfind("<plist>second", 0) == 0 ? now == "<plist>first</plist>" : now.empty();
                if (got == ssize_t(expected.size()) && expected.compare(0, expected.size(), held, size_t(got)) == 0 && before)
                    Tell("s");
                return ::fdatasync(fd);
            },
            // Waited for however long the loaded machine takes, so that the order is the code's.
            60000);
        else
            pal::SetEndDataSyncSeamForTesting([](int) {
                Tell("s");
                SpinForever();
                return 0;
            });
        pal::NoteEndBegun();
        Tell("r");
        expected = "<plist>first</plist>";
        const bool first = pal::WriteFileAtomically(path, expected.data(), expected.size());
        Tell("w");
        expected = "<plist>second</plist>";
        const bool second = pal::WriteFileAtomically(path, expected.data(), expected.size());
        Tell("w");
        return first && second ? 0 : 1;
    }
    if (std::strcmp(mode, "endthreads") == 0 && argc > 2)
    {
        pal::SetEndDataSyncSeamForTesting([](int) {
            Tell("s");
            SpinForever();
            return 0;
        });
        pal::NoteEndBegun();
        Tell("r");
        const std::string folder = argv[2];
        bool written[2] = {false, false};
        std::thread writers[2];
        for (int i = 0; i < 2; ++i)
            writers[i] = std::thread(
                [&, i]
                {
                    const std::string text = i == 0 ? "<plist>a</plist>" : "<plist>b</plist>";
                    written[i] = pal::WriteFileAtomically(folder + (i == 0 ? "/a.plist" : "/b.plist"), text.data(),
                                                          text.size());
                    Tell("w");
                });
        for (std::thread& writer : writers)
            writer.join();
        return written[0] && written[1] ? 0 : 1;
    }
    if (std::strcmp(mode, "endwrite") == 0 && argc > 2)
    {
        pal::NoteEndBegun();
        const std::string path = std::string(argv[2]) + "/prefs.plist";
        const bool first = pal::WriteFileAtomically(path, "<plist>first</plist>", 20);
        const bool second = pal::WriteFileAtomically(path, "<plist>second</plist>", 21);
        return first && second ? 0 : 1;
    }
    pal::SetEndInterruptHooks([] { Tell("i"); }, [] { Tell("w"); });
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
    while (!pal::EndSignalRequested())
        usleep(1000);
    if (std::strcmp(mode, "answers") == 0)
    {
        pal::NoteEndBegun();
        return 7;
    }
    pal::NoteEndBegun();
    Tell("b");
    SpinForever();
}
