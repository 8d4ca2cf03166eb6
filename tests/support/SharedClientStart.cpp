#include "tests/support/SharedClientStart.h"

#include "tests/support/ClientRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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
    // The client inherits the test's whole environment (QUARN_* settings, a sanitizer's options):
    // a test under another one (ctest's ENVIRONMENT of its own) must not read this start.
    std::vector<std::string> inherited;
    for (char** entry = environ; *entry != nullptr; ++entry)
        inherited.emplace_back(*entry);
    std::sort(inherited.begin(), inherited.end());
    key += "inherited\n";
    for (const std::string& variable : inherited)
        key += variable + "\n";
    return key + "bound " + std::to_string(start.bound.count()) + "\narguments " + start.arguments + "\nenvironment " + start.environment + "\ninput script\n" + start.inputScript;
}

// The lock of a start's folder as this thread holds it: exclusive while the start is made,
// shared while it is read and afterwards, until the thread asks for another start or ends, so
// that no other process makes it again (removing its folder) while the test still reads what the
// start left there (its captures, after RunSharedClientStart returns). A thread holds one such
// lock at a time and lets it go before it waits on another: no two tests wait on each other.
class HeldLock
{
public:
    HeldLock() = default;
    ~HeldLock() { Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    // The lock of `path` taken as `mode` (LOCK_SH, LOCK_EX), the one held before let go unless it is
    // the same file's (converted then).
    bool Take(const std::string& path, int mode)
    {
        if (path != path_)
        {
            Release();
            fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd_ < 0)
                return false;
            path_ = path;
        }
        while (flock(fd_, mode) != 0)
            if (errno != EINTR)
                return false;
        return true;
    }
    void Release()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        path_.clear();
    }

private:
    int fd_ = -1;
    std::string path_;
};

thread_local HeldLock heldLock;

// `text` as the whole of `path`, false when it could not be written whole (a full or read-only disk).
bool WriteWhole(const std::string& path, const std::string& text, std::ios::openmode mode = std::ios::trunc)
{
    std::ofstream out(path, std::ios::binary | std::ios::out | mode);
    out << text;
    out.close();
    return !out.fail();
}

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
    const std::string key = Key(start);
    std::string reader = start.reader;
    if (reader.empty())
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        reader = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "(no test)";
    }
    const std::chrono::seconds bound = start.bound.count() > 0 ? start.bound : DefaultClientRunBound();
    // Read under the shared lock (readers at once do not wait on each other); made under the
    // exclusive one, looked at again once it is held (another test may have made it meanwhile).
    for (const int mode : {LOCK_SH, LOCK_EX})
    {
        if (!heldLock.Take(root + ".lock", mode))
        {
            ADD_FAILURE() << "cannot lock " << root << ".lock: " << std::strerror(errno);
            return run;
        }
        // One line a test that has had the start; a test's second ask is its repetition.
        const std::string readers = ReadWhole(root + "/start.readers");
        const bool again = ("\n" + readers).find("\n" + reader + "\n") != std::string::npos;
        if (again || ReadWhole(root + "/start.key") != key)
            continue;
        // Made already in this run: its result as the making test saw it, failing as it failed.
        WriteWhole(root + "/start.readers", reader + "\n", std::ios::app);
        std::istringstream result(ReadWhole(root + "/start.result"));
        result >> run.status >> run.signal >> run.timedOut >> run.leftOver >> run.tooLong;
        run.output = ReadWhole(root + "/start.log");
        if (mode == LOCK_EX && !heldLock.Take(root + ".lock", LOCK_SH))
            ADD_FAILURE() << "cannot lock " << root << ".lock: " << std::strerror(errno);
        ExpectClientEndedByItself(run, bound, ClientDisplay::None);
        ExpectNoClientFaults(run.output);
        return run;
    }
    std::filesystem::remove_all(root, error);
    std::filesystem::create_directories(root, error);
    std::string more;
    if (!start.inputScript.empty())
    {
        WriteWhole(root + "/input.txt", start.inputScript);
        more = " -input-script '" + root + "/input.txt'";
    }
    run = RunClient(start.client, ClientFolderArguments(start.sample, root) + " " + start.arguments + more, start.environment,
                    ClientDisplay::None, {}, bound);
    std::ostringstream result;
    result << run.status << " " << run.signal << " " << run.timedOut << " " << run.leftOver << " " << run.tooLong << "\n";
    // The key last, and only over a whole log and result: a start cut short (its test ended by
    // ctest) or kept in part (a full disk) is made again by the next test, never read as whole.
    if (!WriteWhole(root + "/start.log", run.output) || !WriteWhole(root + "/start.result", result.str()) ||
        !WriteWhole(root + "/start.readers", reader + "\n") || !WriteWhole(root + "/start.key", key))
    {
        std::remove((root + "/start.key").c_str());
        ADD_FAILURE() << "the shared start's log and result could not be kept in " << root
                      << " (a full or read-only disk?): the next test makes it again";
    }
    // Held shared from here: readers read it beside this test, none makes it again under it.
    if (!heldLock.Take(root + ".lock", LOCK_SH))
        ADD_FAILURE() << "cannot lock " << root << ".lock: " << std::strerror(errno);
    return run;
}
} // namespace testsupport
