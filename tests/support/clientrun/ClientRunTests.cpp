// The client's one start (tests/support/ClientRun.h) and the shell drivers' check_log
// (tests/tools/sample/runsh/driver.sh) read one fault list: a log holding any of its texts fails
// both, the C++ start with the whole log shown, and a log without one passes both.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tests/support/ClientRun.h"

namespace clientruntests
{
struct Scratch
{
    Scratch()
    {
        char name[] = "/tmp/client_run_XXXXXX";
        root = mkdtemp(name) != nullptr ? name : "";
    }
    ~Scratch() { std::system(("rm -rf '" + root + "'").c_str()); }
    std::string root;
};

// The shell drivers' check of the log at `work`/client.log: its exit status.
int ShellCheckLog(const std::string& work)
{
    const std::string runsh = QUARN_RUNSH_FOLDER;
    return testsupport::RunProcess("name=check; work='" + work + "'; log='" + work + "/client.log'; pid=; driver_dir='" +
                                   runsh + "'; . '" + runsh + "/driver.sh'; check_log > /dev/null 2>&1")
        .status;
}

// A stand-in client printing the log (the file) it is given.
testsupport::ProcessResult PrintLog(const std::string& log)
{
    return testsupport::RunClient("/bin/cat", "'" + log + "'");
}
} // namespace clientruntests

TEST(ClientRun, EveryTextOfTheOneFaultListFailsTheStartAndTheShellCheck)
{
    namespace d = clientruntests;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    const std::vector<std::string>& faults = testsupport::ClientFaultTexts();
    ASSERT_GT(faults.size(), 10u) << "the fault list was not read";
    for (const std::string& fault : faults)
    {
        const std::string log = scratch.root + "/client.log";
        std::ofstream(log) << "-> applicationDidFinishLaunching()\nat frame 12: " << fault << " (of the run)\nMain: frame 60\n";
        EXPECT_NONFATAL_FAILURE(d::PrintLog(log), "fault lines in the client's log:\nat frame 12: " + fault);
        EXPECT_EQ(d::ShellCheckLog(scratch.root), 1) << fault;
    }
}

TEST(ClientRun, ALogWithoutAFaultLinePassesTheStartAndTheShellCheck)
{
    namespace d = clientruntests;
    d::Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    const std::string log = scratch.root + "/client.log";
    std::ofstream(log) << "-> applicationDidFinishLaunching()\nMain: sample started\nMain: assertion count 0\n";
    const testsupport::ProcessResult run = d::PrintLog(log);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind("-> applicationDidFinishLaunching()\n", 0), 0u) << run.output;
    EXPECT_EQ(d::ShellCheckLog(scratch.root), 0);
}

// A test's provoked lines pass only from its own marker on and only as the kind it names: the
// same line before the marker, and any other fault text after it, still fail.
TEST(ClientRun, ProvokedLinesPassOnlyFromTheirMarkerAndOnlyOfTheirKind)
{
    const testsupport::ClientProvokedLines sweep{"Sweep: adding", "Assertion failed: "};
    struct Case
    {
        const char* log;
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"Sweep: adding\nAssertion failed: the value was null\n", {}},
        {"Assertion failed: the value was null\nSweep: adding\n", {"Assertion failed: the value was null"}},
        {"Sweep: adding\nERROR: AddressSanitizer: heap-use-after-free\n", {"ERROR: AddressSanitizer: heap-use-after-free"}},
        {"Sweep: adding\nat 3: Assertion failed: not at the line's start\n", {"at 3: Assertion failed: not at the line's start"}},
        {"Sweep: adding\nAssertion failed: a\nUncaught exception\nAssertion failed: b\n", {"Uncaught exception"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testsupport::ClientFaultLines(c.log, {sweep}), c.faults) << c.log;
}
