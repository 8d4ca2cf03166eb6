#pragma once
// Runs a shell command line for a test (the whole program tried as a process) and collects what
// it prints on its standard output, with its exit status. Command lines are the tests' own:
// fixed paths of the build and the tests' folders, never outside input.
#include <string>

namespace testsupport
{
struct ProcessResult
{
    int status = -1; // the exit status; -1 when it did not exit normally or could not start
    std::string output;
};

ProcessResult RunProcess(const std::string& command);
} // namespace testsupport
