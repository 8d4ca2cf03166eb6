// SIGTERM and SIGINT end the process whatever its main thread is doing (EndSignals.h), each row
// a child process (EndSignalChild.cpp) signalled once it says it is ready: a main thread that
// answers ends by itself; one that never looks has its script interrupted, then the process ends
// with status 0 within the second; an end that hangs ends at a second signal, or within the
// second of a signal that came after the end began; every end is bounded to the second.
#include "platform/pal/EndSignals.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstring>
#include <dirent.h>
#include <vector>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace endsignals_tests
{
struct Child
{
    pid_t pid = -1;
    int fd = -1; // what the child tells, on its descriptor 3
    std::string told;
};

// `withStderr`: the child's standard error comes on the same pipe (what it says, in order).
Child Start(const char* mode, const std::string& folder = std::string(), bool withStderr = false)
{
    Child c;
    int pipeFds[2];
    EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    // Both ends above 3, close-on-exec: the child keeps only its descriptor 3.
    int fds[2];
    for (int i = 0; i < 2; ++i)
    {
        fds[i] = fcntl(pipeFds[i], F_DUPFD_CLOEXEC, 10);
        ::close(pipeFds[i]);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    if (withStderr)
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, reset;
    sigemptyset(&none);
    sigemptyset(&reset);
    sigaddset(&reset, SIGTERM);
    sigaddset(&reset, SIGINT);
    sigaddset(&reset, SIGHUP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &reset);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string program = QUARN_END_SIGNAL_CHILD, argument = mode, second = folder;
    char* argv[] = {program.data(), argument.data(), folder.empty() ? nullptr : second.data(), nullptr};
    // The thread checker sleeps a second at an exit that leaves threads (a forced end): the
    // child's exit would then be timed with the checker's sleep in it.
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e)
    {
        entries.emplace_back(*e);
        if (entries.back().rfind("TSAN_OPTIONS=", 0) == 0)
            entries.back() += " atexit_sleep_ms=0";
    }
    std::vector<char*> env;
    for (std::string& entry : entries)
        env.push_back(entry.data());
    env.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&c.pid, argv[0], &actions, &attributes, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    c.fd = fds[0];
    return c;
}

// Until the child has told `what` (true) or closed its end (false).
bool Hear(Child& c, char what)
{
    while (c.told.find(what) == std::string::npos)
    {
        char got = 0;
        if (::read(c.fd, &got, 1) != 1)
            return false;
        c.told += got;
    }
    return true;
}

// The child's end: its wait status and the seconds since `from` (20 s at most, then killed).
int End(Child& c, std::chrono::steady_clock::time_point from, double* seconds)
{
    int status = 0;
    for (;;)
    {
        if (waitpid(c.pid, &status, WNOHANG) == c.pid)
            break;
        if (std::chrono::steady_clock::now() - from > std::chrono::seconds(20))
        {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    char rest[16];
    ssize_t got = 0;
    while ((got = ::read(c.fd, rest, sizeof rest)) > 0)
        c.told.append(rest, size_t(got));
    ::close(c.fd);
    return status;
}
} // namespace endsignals_tests

TEST(EndSignals, EveryEndSignalEndsTheProcessWhateverItsMainThreadDoes)
{
    namespace t = endsignals_tests;
    struct Case
    {
        const char* mode;
        int signal;
        int signals; // how many are sent
        int status;  // the exit status expected
        const char* told; // what the child told, the readiness included
        bool atOnce = false; // the two sent back to back, the second a hang-up: one request twice
    };
    const Case cases[] = {
        {"answers", SIGTERM, 1, 7, "r"},     // the main thread's own end
        {"answers", SIGINT, 1, 7, "r"},
        {"answers", SIGHUP, 1, 7, "r"},      // the terminal closed: the same clean end
        {"busy", SIGTERM, 1, 0, "ri"},       // interrupted, then ended for it
        {"busy", SIGINT, 1, 0, "ri"},
        {"busy", SIGHUP, 1, 0, "ri"},
        {"hung", SIGTERM, 2, 128 + SIGTERM, "rb"}, // a second signal cuts a hung end short
        {"begun", SIGTERM, 1, 0, "r"},       // a hung end begun before the signal
        // The end bounded whatever holds it (a script's finalizer that never returns): a hung
        // end after one signal, and one no signal asked for, end within the second.
        {"hung", SIGTERM, 1, 0, "rb"},
        {"hung", SIGINT, 1, 0, "rb"},
        {"begun", SIGTERM, 0, 0, "r"},
        // The same request delivered twice (a TERM and the closing terminal's hang-up, both
        // pending before the first is taken): the end as for one.
        {"answers", SIGTERM, 2, 7, "r", true},
        {"answers", SIGINT, 2, 7, "r", true},
        {"hung", SIGTERM, 2, 0, "rb", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.mode) + " by " + strsignal(c.signal) + " x" + std::to_string(c.signals));
        t::Child child = t::Start(c.mode);
        ASSERT_TRUE(t::Hear(child, 'r'));
        const auto asked = std::chrono::steady_clock::now();
        if (c.signals > 0)
            kill(child.pid, c.signal);
        if (c.signals == 2 && c.atOnce)
            kill(child.pid, SIGHUP);
        else if (c.signals == 2)
        {
            // The second once the child has begun its end (the first was taken by then), past
            // the moment in which it would be the same request again.
            ASSERT_TRUE(t::Hear(child, 'b'));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(child.pid, c.signal);
        }
        double seconds = 0;
        const int status = t::End(child, asked, &seconds);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        // The forced ends come at 0.9 s (the end's bound at kEndBoundSeconds); the rest is the
        // process's exit and this poll.
        EXPECT_LE(seconds, std::max(0.9, pal::kEndBoundSeconds) + 0.35);
        EXPECT_EQ(child.told, c.told);
    }
}

// A second signal ends the process at once with the first one's status, at either moment: before
// the main thread has begun the end (it has seen the request, "q") and while the end runs (the
// watcher has seen it begin and waits, "u").
// The second is another signal than the first (a closing terminal's hang-up after a TERM).
TEST(EndSignals, ASecondSignalEndsWithTheFirstSignalsStatusAtEitherMoment)
{
    namespace t = endsignals_tests;
    struct Case
    {
        const char* mode;
        char moment; // told once the first was taken: the second is sent then
        int first;
        int second;
    };
    const Case cases[] = {
        {"second", 'q', SIGTERM, SIGHUP}, // before the end began
        {"second", 'q', SIGHUP, SIGTERM},
        {"underway", 'u', SIGTERM, SIGHUP},   // the end under way
        {"underway", 'u', SIGINT, SIGTERM},
        {"underway", 'u', SIGHUP, SIGHUP},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.mode) + " by " + strsignal(c.first) + " then " + strsignal(c.second));
        t::Child child = t::Start(c.mode);
        ASSERT_TRUE(t::Hear(child, 'r'));
        kill(child.pid, c.first);
        ASSERT_TRUE(t::Hear(child, c.moment));
        // Past the moment in which it would be the same request delivered again.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto asked = std::chrono::steady_clock::now();
        kill(child.pid, c.second);
        double seconds = 0;
        const int status = t::End(child, asked, &seconds);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.first);
        EXPECT_LE(seconds, std::max(0.9, pal::kEndBoundSeconds) + 0.35);
    }
}

// A signal that comes before main starts the watcher (the child is signalled from its first
// instruction of its own, before any library's constructor) waits for the watcher: the main
// thread sees the request and ends by itself, as one that came later.
TEST(EndSignals, ASignalBeforeMainGetsTheOrderlyEnd)
{
    namespace t = endsignals_tests;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
    {
        SCOPED_TRACE(strsignal(signal));
        t::Child child = t::Start("early");
        ASSERT_TRUE(t::Hear(child, 'e'));
        kill(child.pid, signal);
        double seconds = 0;
        const int status = t::End(child, std::chrono::steady_clock::now(), &seconds);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 7);
        EXPECT_EQ(child.told, "er");
    }
}

// The end's line times the whole end of the program: it is said after the program's own static
// destructors.
TEST(EndSignals, TheEndsLineFollowsTheProgramsStaticDestructors)
{
    namespace t = endsignals_tests;
    t::Child child = t::Start("staticend", std::string(), true);
    ASSERT_TRUE(t::Hear(child, 'r'));
    kill(child.pid, SIGTERM);
    double seconds = 0;
    const int status = t::End(child, std::chrono::steady_clock::now(), &seconds);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    const size_t destructor = child.told.find("static destructor"), line = child.told.find("The end took");
    ASSERT_NE(destructor, std::string::npos) << child.told;
    ASSERT_NE(line, std::string::npos) << child.told;
    EXPECT_LT(destructor, line) << child.told;
    EXPECT_NE(child.told.find("(SIGTERM)"), std::string::npos) << child.told;
}

// The end's bound covers the program's own end to its last exit handler: one of them that never
// returns is cut short in every build. Under a checker the checker's own exit work follows (a
// leak scan of the whole heap, longer than the bound on a loaded machine): it runs to its end and
// the process exits with it, instead of being cut with its report lost. Elsewhere the bound holds
// to the process's end.
TEST(EndSignals, TheEndsBoundCoversTheProgramsExitHandlersAndNoCheckersExitWork)
{
    namespace t = endsignals_tests;
    struct Case
    {
        const char* mode;
        bool forced;
        const char* told;
    };
    const bool checker = pal::kEndBoundEndsWithTheProgramsExitHandlers;
    const Case cases[] = {
        {"exithung", true, "r"},
        {"checkerexit", !checker, checker ? "rx" : "r"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        t::Child child = t::Start(c.mode);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(t::Hear(child, 'r'));
        double seconds = 0;
        const int status = t::End(child, started, &seconds);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(child.told, c.told);
        // A forced end comes at the bound; the checker's stand-in takes longer than the bound.
        if (c.forced)
        {
            EXPECT_LE(seconds, pal::kEndBoundSeconds + 0.35);
        }
        else
        {
            EXPECT_GE(seconds, pal::kEndBoundSeconds + 0.5);
        }
    }
}

// The forced end (a main thread that never answers) comes while a file is written: the write's
// temporary goes with the process, the file it was to replace is not made, nothing else is left.
TEST(EndSignals, AForcedEndMidWriteLeavesNoTemporaryFile)
{
    namespace t = endsignals_tests;
    char folder[] = "/tmp/quarn-endsignals-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    for (int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(strsignal(signal));
        t::Child child = t::Start("writing", folder);
        ASSERT_TRUE(t::Hear(child, 't'));
        kill(child.pid, signal);
        double seconds = 0;
        const int status = t::End(child, std::chrono::steady_clock::now(), &seconds);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::vector<std::string> left;
        if (DIR* dir = opendir(folder))
        {
            while (dirent* entry = readdir(dir))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    left.push_back(entry->d_name);
            closedir(dir);
        }
        EXPECT_TRUE(left.empty()) << "left in the folder: " << (left.empty() ? "" : left[0]);
        for (const std::string& name : left)
            ::unlink((std::string(folder) + "/" + name).c_str());
    }
    ::rmdir(folder);
}

// Once the end has begun a write is handed to the kernel without waiting for the disk: it still
// replaces the file whole, leaving no temporary.
TEST(EndSignals, AWriteDuringTheEndReplacesItsFileWhole)
{
    namespace t = endsignals_tests;
    char folder[] = "/tmp/quarn-endwrite-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    t::Child child = t::Start("endwrite", folder);
    double seconds = 0;
    const int status = t::End(child, std::chrono::steady_clock::now(), &seconds);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string path = std::string(folder) + "/prefs.plist";
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb"))
    {
        char buffer[64];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, got);
        std::fclose(f);
    }
    EXPECT_EQ(text, "<plist>second</plist>");
    size_t entries = 0;
    if (DIR* dir = opendir(folder))
    {
        while (dirent* entry = readdir(dir))
            entries += entry->d_name[0] != '.' ? 1 : 0;
        closedir(dir);
    }
    EXPECT_EQ(entries, 1u);
    ::unlink(path.c_str());
    ::rmdir(folder);
}

// A program the client starts (the image picker, the URL opener) gets every end signal unblocked
// and no signal ignored: the watcher's mask and the client's ignored SIGPIPE are the client's
// own, and a shell script with SIGPIPE ignored sees its pipelines' writers fail instead of end.
TEST(EndSignals, ChildProgramsGetTheEndSignalsAndSigpipeAtTheirDefaults)
{
    namespace t = endsignals_tests;
    t::Child child = t::Start("spawn");
    double seconds = 0;
    const int status = t::End(child, std::chrono::steady_clock::now(), &seconds);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child.told;
    // The masks as /proc prints them: hexadecimal, bit (signal - 1).
    auto mask = [&](const char* name) {
        const size_t at = child.told.find(std::string(name) + ":");
        EXPECT_NE(at, std::string::npos) << name << " missing in:\n" << child.told;
        return at == std::string::npos ? ~0ull : std::stoull(child.told.substr(at + std::strlen(name) + 1), nullptr, 16);
    };
    const unsigned long long blocked = mask("SigBlk"), ignored = mask("SigIgn");
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
    {
        SCOPED_TRACE(strsignal(signal));
        const unsigned long long bit = 1ull << (signal - 1);
        EXPECT_EQ(blocked & bit, 0u) << child.told;
        EXPECT_EQ(ignored & bit, 0u) << child.told;
    }
}
