#pragma once
// A Lua chunk run in a process of its own, for the tests whose fault ends the process: the
// child `tell`s its parent each step before taking it, so that an abort names the step.
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lua/runtime/LuaState.h"

namespace luabindchild
{
inline int g_TellFd = -1;
inline int Tell(lua_State* L)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    std::string line(text, length);
    line += '\n';
    const ssize_t written = ::write(g_TellFd, line.data(), line.size());
    (void)written;
    return 0;
}

// A chunk run in a process of its own (which `tell`s its parent each member before calling it),
// its address space held to `headroom` bytes over what it has (0: unbounded) so that an
// allocation larger than that fails (the engine's out-of-memory path ends the process), and its
// time to `seconds`.
struct ChildRun
{
    int status = 0;
    std::string told;
    std::string last; // the last member told
};
inline ChildRun RunInChild(lua_State* L, const std::string& chunk, size_t headroom, unsigned seconds = 60)
{
    ChildRun run;
    int fds[2];
    if (::pipe(fds) != 0)
        return {-1, "", "no pipe"};
    const pid_t child = fork();
    if (child < 0)
        return {-1, "", "no fork"};
    if (child == 0)
    {
        ::close(fds[0]);
        g_TellFd = fds[1];
        if (headroom != 0)
        {
            unsigned long pages = 0;
            if (FILE* statm = std::fopen("/proc/self/statm", "r"))
            {
                if (std::fscanf(statm, "%lu", &pages) != 1)
                    pages = 0;
                std::fclose(statm);
            }
            const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + headroom;
            const rlimit bound{limit, limit};
            ::setrlimit(RLIMIT_AS, &bound);
        }
        ::alarm(seconds);
        lua_register(L, "tell", &Tell);
        const int status = luaL_loadbuffer(L, chunk.data(), chunk.size(), "=sweep") || lua_pcall(L, 0, 0, 0);
        if (status != 0)
        {
            const std::string error = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?") + "\n";
            const ssize_t written = ::write(fds[1], error.data(), error.size());
            (void)written;
        }
        _exit(status == 0 ? 0 : 3);
    }
    ::close(fds[1]);
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
        run.told.append(buffer, size_t(got));
    ::close(fds[0]);
    waitpid(child, &run.status, 0);
    run.last = run.told.empty() ? "" : run.told.substr(0, run.told.size() - 1);
    run.last = run.last.substr(run.last.rfind('\n') == std::string::npos ? 0 : run.last.rfind('\n') + 1);
    return run;
}
// The last line a table row's chunk tells, run in a child held to 1 GiB more than it has; a
// child that did not exit cleanly answers "ended (signal N)" or "ended (status N)" and what it told.
inline std::string LastToldInChild(lua_State* L, const std::string& chunk)
{
    const ChildRun run = RunInChild(L, chunk, size_t(1) << 30, 30);
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
        return run.last;
    return std::string("ended (") + (WIFSIGNALED(run.status) ? "signal " : "status ") +
           std::to_string(WIFSIGNALED(run.status) ? WTERMSIG(run.status) : WEXITSTATUS(run.status)) +
           "): " + run.told;
}
} // namespace luabindchild
