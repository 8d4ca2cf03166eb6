#pragma once
// The names of this process's threads that begin with `prefix` (/proc/self/task/*/comm), waited
// for up to `bound` to be none: a thread joined a moment ago may still be listed while the kernel
// takes it away. Returns those left at the bound (none at once when none runs).
#include <dirent.h>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{
inline std::vector<std::string> ThreadsNamed(const std::string& prefix)
{
    std::vector<std::string> named;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return named;
    while (const dirent* task = readdir(tasks))
    {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name.rfind(prefix, 0) == 0)
            named.push_back(name);
    }
    closedir(tasks);
    return named;
}

inline std::vector<std::string> ThreadsNamedAfter(const std::string& prefix, std::chrono::milliseconds bound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    std::vector<std::string> named = ThreadsNamed(prefix);
    while (!named.empty() && std::chrono::steady_clock::now() < until)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        named = ThreadsNamed(prefix);
    }
    return named;
}
} // namespace testsupport
