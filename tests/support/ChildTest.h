#pragma once
// Another process for a test: this same test program started anew (an exec of /proc/self/exe,
// never a bare fork), running one test of its own chosen by --gtest_filter, told its role by
// environment variables. A fork of a process that has threads copies every lock another thread
// held at that moment (the engine's allocator, file system, log, the read thread's), held for
// good in the copy, so a forked child that runs such code may wait forever; a fresh process
// holds none of them. The child's test skips without its variables (a normal run of the program).
// Under qemu-user (a .qemu test) the exec goes to the host: the child runs natively, not emulated.
#include <sys/types.h>
#include <string>
#include <utility>
#include <vector>

namespace testsupport
{
class ChildTest
{
public:
    ChildTest() = default;
    ~ChildTest(); // kills a child still running, and waits for it
    ChildTest(const ChildTest&) = delete;
    ChildTest& operator=(const ChildTest&) = delete;

    // Starts the program running only `test` ("Suite.Name"), with `environment` added to this
    // process's. Descriptors `keep` are open in the child as 3, 4, ... in their order (the child
    // reads them with ChildTestDescriptor); no other descriptor above 2 is. It starts with no
    // signal blocked or ignored, whatever this process's run set. What it prints goes to a file of
    // its own (Output). False when it could not start.
    bool Start(const std::string& test, const std::vector<std::pair<std::string, std::string>>& environment,
               const std::vector<int>& keep = {});
    // Waits for the child's end, `seconds` at most (then kills it; processes it started itself are
    // its own to end). Its exit status; -1 when it ended by a signal or the bound.
    int Finish(int seconds);
    // Finish passed the bound, and the child was killed.
    bool TimedOut() const { return m_TimedOut; }
    // Ended by this signal (0: it exited).
    int Signal() const { return m_Signal; }
    // It ran its test to a pass: status 0 and gtest's OK line for it (not skipped).
    bool Passed() const;
    // What it printed so far (standard output and error).
    std::string Output() const;
    pid_t Pid() const { return m_Pid; }

private:
    std::string m_Test;
    std::string m_OutputPath;
    pid_t m_Pid = -1;
    int m_Status = -1;
    int m_Signal = 0;
    bool m_TimedOut = false;
};

// A byte from `fd`, this process's end of a pipe whose writing end a child holds, within
// `seconds`; false when none came (the child ended or closed its end, or hangs past the bound).
bool ReadByteFromChild(int fd, char* byte, int seconds);

// In a child started by ChildTest: the variable's value; nullptr in a normal run (the caller
// skips its test).
const char* ChildTestSetting(const char* name);
// In a child started by ChildTest: the descriptor of `keep`'s `index`th entry.
int ChildTestDescriptor(int index);
} // namespace testsupport
