#pragma once
// What the run-as-./run.sh tests share: reading the driver's files, the tools they need, and
// the client's log lines that fail any run (an owner check, an assertion, an error the client
// reported, an end that was not clean), printed with the client's log when a run fails.
#include "tests/support/ClientRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace runshsupport
{
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool Have(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

inline bool HaveFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The fault lines of the client's log, by the one list every start of the client reads
// (tests/support/ClientRun.h).
inline std::vector<std::string> FaultLines(const std::string& log)
{
    return testsupport::ClientFaultLines(log);
}

inline std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}
// Every run: no fault line in the client's log, the log shown whole when there is one.
inline void ExpectNoFaults(const std::string& log)
{
    testsupport::ExpectNoClientFaults(log);
}

// A shell driver run (`command` sends its errors to its output) bounded under its test's ctest
// timeout: one still running at `bound`, one whose output passed its most and one that left a
// process holding its output have its process group ended and fail the test with the driver's
// output and the client's log at `log` as they stand, in place of a hang ctest ends unseen.
inline testsupport::ProcessResult RunDriverWithin(const std::string& command, std::chrono::seconds bound,
                                                  const std::string& log)
{
    testsupport::ProcessResult run = testsupport::RunProcessWithin(command, bound);
    if (run.timedOut || run.tooLong || run.leftOver)
        ADD_FAILURE() << (run.timedOut  ? "the driver did not end within " + std::to_string(bound.count()) + " s"
                          : run.tooLong ? std::string("the driver's output passed its most")
                                        : std::string("a process the driver started still held its output after it ended"))
                      << ": its process group was ended\n--- the driver's output:\n"
                      << run.output.substr(0, size_t(1) << 20) << "\n--- the client's log:\n"
                      << ReadFile(log);
    return run;
}
} // namespace runshsupport
