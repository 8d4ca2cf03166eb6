#pragma once
// One headless start of the client read by several tests of this program. Under ctest each test
// is a process of its own, so a start kept in memory would be made again by every test: the first
// test that asks for a shared start makes it in a folder of the build (QUARN_SHARED_RUNS/<name>,
// its user folders there), and the others, which wait on the folder's lock meanwhile, read what it
// left: its status, its log and its captures. A start is shared within one ctest run (or one run
// of the program outside ctest), and made again when the client, the sample, its arguments or its
// input script differ from those it was made with. Every reader checks the log against the one
// fault list, as a start of its own would have.
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/tools/sample/screens/HeadlessClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace samplesharedstart
{
// The folder whose Documents, Library and Caches the shared start `name` uses (its captures are in
// its Documents): a test writes its input script's waits with it.
inline std::string Root(const std::string& name)
{
    return std::string(QUARN_SHARED_RUNS) + "/" + name;
}

inline std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A process's start time in clock ticks since boot (/proc/PID/stat, its 22nd field): with its id
// it names the process even once the id is used again.
inline std::string StartTimeOf(pid_t pid)
{
    const std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
    const size_t name = stat.rfind(')');
    if (name == std::string::npos)
        return "?";
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
    {
    }
    return field;
}

// The run the start is shared in: the ctest run that started this test's process, or else this
// process alone (a second run of the program by hand makes its starts again).
inline std::string Scope()
{
    const pid_t parent = getppid();
    std::string comm = ReadWhole("/proc/" + std::to_string(parent) + "/comm");
    comm.erase(std::remove(comm.begin(), comm.end(), '\n'), comm.end());
    if (comm == "ctest")
        return "ctest " + std::to_string(parent) + " " + StartTimeOf(parent);
    return "process " + std::to_string(getpid()) + " " + StartTimeOf(getpid());
}

// A file's size and modification time.
inline std::string Stamp(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return path + " absent\n";
    return path + " " + std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + "\n";
}

// What the start is made of: its run, the client, every file of the sample, the arguments and
// the input script.
inline std::string Key(const std::string& arguments, const std::string& inputScript)
{
    std::string key = Scope() + "\n" + Stamp(QUARN_CLIENT_PATH);
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(QUARN_SAMPLE_FOLDER, error), end; !error && it != end;
         it.increment(error))
        if (it->is_regular_file(error))
            files.push_back(it->path().string());
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
        key += Stamp(file);
    return key + "arguments " + arguments + "\ninput script\n" + inputScript;
}

// The start `name`: the client with the sample and the user folders of Root(name), `arguments`
// after them, and `inputScript` (unless empty) as its input script. Made by the first test that
// asks in the run, read by the others.
inline testsupport::ProcessResult Run(const std::string& name, const std::string& arguments,
                                      const std::string& inputScript = "")
{
    const std::string root = Root(name);
    std::filesystem::create_directories(QUARN_SHARED_RUNS);
    const std::string lockPath = root + ".lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    testsupport::ProcessResult run;
    if (lock < 0)
    {
        ADD_FAILURE() << "cannot open " << lockPath;
        return run;
    }
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR)
    {
    }
    const std::string key = Key(arguments, inputScript);
    if (ReadWhole(root + "/start.key") == key)
    {
        // Made already in this run: its result as the making test saw it.
        std::istringstream result(ReadWhole(root + "/start.result"));
        result >> run.status >> run.signal >> run.timedOut >> run.leftOver >> run.tooLong;
        run.output = ReadWhole(root + "/start.log");
        close(lock);
        testsupport::ExpectNoClientFaults(run.output);
        return run;
    }
    pal::RemoveTree(root);
    std::filesystem::create_directories(root);
    std::string more;
    if (!inputScript.empty())
    {
        std::ofstream(root + "/input.txt") << inputScript;
        more = " -input-script '" + root + "/input.txt'";
    }
    run = sampleheadless::RunClient(testsupport::ClientFolderArguments(QUARN_SAMPLE_FOLDER, root) + " " + arguments + more);
    std::ofstream(root + "/start.log", std::ios::binary) << run.output;
    std::ofstream(root + "/start.result") << run.status << " " << run.signal << " " << run.timedOut << " "
                                          << run.leftOver << " " << run.tooLong << "\n";
    // The key last: a start cut short (its test ended by ctest) is made again by the next.
    std::ofstream(root + "/start.key", std::ios::binary) << key;
    close(lock);
    return run;
}
} // namespace samplesharedstart
