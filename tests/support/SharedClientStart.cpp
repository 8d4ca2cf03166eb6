#include "tests/support/SharedClientStart.h"

#include "tests/support/ClientRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace testsupport
{
namespace
{
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A process's start time in clock ticks since boot (/proc/PID/stat, its 22nd field): with its id
// it names the process even once the id is used again.
std::string StartTimeOf(pid_t pid)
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

// A file's size and modification time.
std::string Stamp(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return path + " absent\n";
    return path + " " + std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + "\n";
}

// What the start is made of: its run, the client, every file of the sample, its arguments, its
// environment and its input script.
std::string Key(const SharedClientStart& start)
{
    std::string key = (start.scope.empty() ? SharedClientStartScope() : start.scope) + "\n" + Stamp(start.client);
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(start.sample, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error))
            files.push_back(it->path().string());
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
        key += Stamp(file);
    return key + "arguments " + start.arguments + "\nenvironment " + start.environment + "\ninput script\n" + start.inputScript;
}

// The lock of the start's folder, held while the start is made or read.
class Lock
{
public:
    explicit Lock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR)
        {
        }
    }
    ~Lock()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_;
};
} // namespace

std::string SharedClientStartRoot(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}

std::string SharedClientStartScope()
{
    const pid_t parent = getppid();
    std::string comm = ReadWhole("/proc/" + std::to_string(parent) + "/comm");
    comm.erase(std::remove(comm.begin(), comm.end(), '\n'), comm.end());
    if (comm == "ctest")
        return "ctest " + std::to_string(parent) + " " + StartTimeOf(parent);
    return "process " + std::to_string(getpid()) + " " + StartTimeOf(getpid());
}

ProcessResult RunSharedClientStart(const SharedClientStart& start)
{
    const std::string root = SharedClientStartRoot(start.folder, start.name);
    std::error_code error;
    std::filesystem::create_directories(start.folder, error);
    ProcessResult run;
    const Lock lock(root + ".lock");
    if (!lock.Held())
    {
        ADD_FAILURE() << "cannot lock " << root << ".lock";
        return run;
    }
    const std::string key = Key(start);
    std::string reader = start.reader;
    if (reader.empty())
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        reader = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "(no test)";
    }
    // One line a test that has had the start; a test's second ask is its repetition.
    const std::string readers = ReadWhole(root + "/start.readers");
    const bool again = ("\n" + readers).find("\n" + reader + "\n") != std::string::npos;
    if (!again && ReadWhole(root + "/start.key") == key)
    {
        // Made already in this run: its result as the making test saw it.
        std::ofstream(root + "/start.readers", std::ios::app) << reader << "\n";
        std::istringstream result(ReadWhole(root + "/start.result"));
        result >> run.status >> run.signal >> run.timedOut >> run.leftOver >> run.tooLong;
        run.output = ReadWhole(root + "/start.log");
        ExpectNoClientFaults(run.output);
        return run;
    }
    std::filesystem::remove_all(root, error);
    std::filesystem::create_directories(root, error);
    std::string more;
    if (!start.inputScript.empty())
    {
        std::ofstream(root + "/input.txt") << start.inputScript;
        more = " -input-script '" + root + "/input.txt'";
    }
    run = RunClient(start.client, ClientFolderArguments(start.sample, root) + " " + start.arguments + more, start.environment,
                    ClientDisplay::None, {}, start.bound);
    std::ofstream(root + "/start.log", std::ios::binary) << run.output;
    std::ofstream(root + "/start.result") << run.status << " " << run.signal << " " << run.timedOut << " " << run.leftOver
                                          << " " << run.tooLong << "\n";
    std::ofstream(root + "/start.readers") << reader << "\n";
    // The key last: a start cut short (its test ended by ctest) is made again by the next.
    std::ofstream(root + "/start.key", std::ios::binary) << key;
    return run;
}
} // namespace testsupport
