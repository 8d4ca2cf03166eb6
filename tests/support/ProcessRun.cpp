#include "tests/support/ProcessRun.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport
{
ProcessResult RunProcess(const std::string& command)
{
    ProcessResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        result.output.append(buffer, n);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

namespace
{
using ProcessClock = std::chrono::steady_clock;

struct Watched
{
    int fd;
    pid_t pid;
    bool ended = false; // the output's end read
    bool reaped = false;
    bool unseen = false; // reaped by no one here: the caller ignores SIGCHLD, its end is lost
    int raw = 0;
    ProcessClock::time_point reapedAt{};
};

// Reads the output and reaps the command until both are done or `until`. With `leftover`, it
// also stops once the command has ended while something else still holds the output quiet.
// Polls in short slices so that the command's end is seen while the pipe stays open.
void Follow(Watched& w, std::string& output, ProcessClock::time_point until, bool leftover, size_t most)
{
    char buffer[4096];
    for (;;)
    {
        if (!w.reaped)
        {
            const pid_t got = waitpid(w.pid, &w.raw, WNOHANG);
            w.unseen = got < 0 && errno == ECHILD;
            w.reaped = got == w.pid || w.unseen;
            if (w.reaped)
                w.reapedAt = ProcessClock::now();
        }
        if (w.ended && w.reaped)
            return;
        // Once the command has ended, what holds its output gets a short while only, however
        // much it still writes.
        if (leftover && w.reaped && ProcessClock::now() - w.reapedAt > std::chrono::milliseconds(500))
            return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - ProcessClock::now()).count();
        if (left <= 0)
            return;
        const int slice = static_cast<int>(left < 20 ? left : 20);
        if (w.ended)
        {
            poll(nullptr, 0, slice);
            continue;
        }
        pollfd p{w.fd, POLLIN, 0};
        const int ready = poll(&p, 1, slice);
        if (ready < 0 && errno != EINTR)
        {
            w.ended = true;
            continue;
        }
        if (ready <= 0)
        {
            if (leftover && w.reaped)
                return;
            continue;
        }
        const ssize_t n = read(w.fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            w.ended = true;
        else if (output.size() < most)
            output.append(buffer, std::min(static_cast<size_t>(n), most - output.size()));
        else if (leftover)
            return; // past the most kept: the caller ends the group
    }
}
// `signal` sent to every other process holding the pipe `fd` reads (found by the pipe's inode
// in /proc): a daemon the command started in a session of its own is out of its group's reach.
void SignalPipeHolders(int fd, int signal)
{
    struct stat pipe{};
    if (fstat(fd, &pipe) != 0)
        return;
    const std::string held = "pipe:[" + std::to_string(pipe.st_ino) + "]";
    DIR* processes = opendir("/proc");
    if (processes == nullptr)
        return;
    while (const dirent* process = readdir(processes))
    {
        const pid_t holder = static_cast<pid_t>(std::atoi(process->d_name));
        if (holder <= 0 || holder == getpid())
            continue;
        const std::string fds = std::string("/proc/") + process->d_name + "/fd";
        DIR* open = opendir(fds.c_str());
        if (open == nullptr)
            continue;
        bool holds = false;
        while (const dirent* entry = readdir(open))
        {
            char target[64];
            const ssize_t n = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target);
            if (n > 0 && held.compare(0, std::string::npos, target, static_cast<size_t>(n)) == 0)
                holds = true;
        }
        closedir(open);
        if (holds)
            kill(holder, signal);
    }
    closedir(processes);
}

// Whether a process of group `group` still lives (one not yet a zombie): one that ignores SIGTERM
// and holds nothing of the output lives on past the command and its output's end.
bool GroupLives(pid_t group)
{
    DIR* processes = opendir("/proc");
    if (processes == nullptr)
        return kill(-group, 0) == 0;
    bool lives = false;
    while (const dirent* process = readdir(processes))
    {
        if (std::atoi(process->d_name) <= 0)
            continue;
        std::ifstream stat(std::string("/proc/") + process->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (name) state ppid pgrp ...: the name may hold spaces and parentheses, the last ')' ends it.
        const size_t named = line.rfind(')');
        if (named == std::string::npos)
            continue;
        char state = 0;
        long parent = 0, pgrp = 0;
        if (std::sscanf(line.c_str() + named + 1, " %c %ld %ld", &state, &parent, &pgrp) == 3 && pgrp == group &&
            state != 'Z' && state != 'X')
        {
            lives = true;
            break;
        }
    }
    closedir(processes);
    return lives;
}
} // namespace

ProcessResult RunProcessWithin(const std::string& command, std::chrono::milliseconds bound,
                               std::chrono::milliseconds grace, size_t most)
{
    ProcessResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawnattr_init(&attributes);
    // Its own group, so that the bound ends all of it; the end signals neither blocked nor
    // ignored as they may be on the calling thread, so that SIGTERM is taken as the asked end.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, ends;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigemptyset(&ends);
    // Every signal at its default: one the caller ignores (SIGCHLD, SIGQUIT, SIGUSR1) is not the
    // command's either.
    sigfillset(&ends);
    posix_spawnattr_setsigdefault(&attributes, &ends);
    pid_t pid = -1;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[1]);
    if (spawned != 0)
    {
        close(fds[0]);
        return result;
    }
    Watched w{fds[0], pid};
    Follow(w, result.output, ProcessClock::now() + bound, true, most);
    if (!w.ended || !w.reaped)
    {
        // The bound passed, the output passed its most, or the command ended with its output
        // still held: its whole group is asked to end (a stopped process let go on to take the
        // ask, as the shell drivers' fail does), then made to.
        result.tooLong = result.output.size() >= most;
        result.leftOver = w.reaped && !result.tooLong;
        result.timedOut = !w.reaped && !result.tooLong;
        kill(-pid, SIGTERM);
        kill(-pid, SIGCONT);
        SignalPipeHolders(fds[0], SIGTERM);
        SignalPipeHolders(fds[0], SIGCONT);
        Follow(w, result.output, ProcessClock::now() + grace, false, most);
        // The command and its output may have ended while a process of its group that ignores
        // SIGTERM, its output sent elsewhere, lives on: the group is made to end all the same,
        // and is waited for (up to the grace) so that nothing of it outlives the run.
        if (!w.ended || !w.reaped || GroupLives(pid))
        {
            kill(-pid, SIGKILL);
            SignalPipeHolders(fds[0], SIGKILL);
            Follow(w, result.output, ProcessClock::now() + grace, false, most);
            for (const auto until = ProcessClock::now() + grace; GroupLives(pid) && ProcessClock::now() < until;)
                poll(nullptr, 0, 10);
        }
    }
    close(fds[0]);
    if (!w.reaped)
        w.unseen = waitpid(pid, &w.raw, 0) != pid;
    if (w.unseen)
        return result; // no status: -1, as a command that did not exit normally
    if (WIFEXITED(w.raw))
        result.status = WEXITSTATUS(w.raw);
    else if (WIFSIGNALED(w.raw))
        result.signal = WTERMSIG(w.raw);
    return result;
}
} // namespace testsupport
