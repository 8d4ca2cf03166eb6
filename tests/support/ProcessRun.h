#pragma once
// Runs a shell command line for a test (the whole program tried as a process) and collects what
// it prints on its standard output, with its exit status. Command lines are the tests' own:
// fixed paths of the build and the tests' folders, never outside input.
#include <chrono>
#include <string>

namespace testsupport
{
struct ProcessResult
{
    int status = -1; // the exit status; -1 when it did not exit normally or could not start
    std::string output;
    int signal = 0;        // the signal that ended the command's shell, if one did
    bool timedOut = false; // the bound passed first: the command's process group was ended
    bool leftOver = false; // the command ended with a process of its group still holding its output
    bool tooLong = false;  // its output passed the most kept: its process group was ended
};

ProcessResult RunProcess(const std::string& command);

// The command run in a process group of its own, its output read binary-safe up to `bound`: at
// the bound the whole group is sent SIGTERM, and SIGKILL `grace` later if any of it still holds
// the output, the command has not ended or a process of the group lives on (one that ignores
// SIGTERM, its output sent elsewhere); the output read so far is kept. A process of the
// group that still holds the output once the command has ended is ended the same way (a
// leftover child must not hold the test: it gets half a second, however much it writes). The
// command starts with every signal at its default; a process out of its group (a daemon in a
// session of its own) that holds the output is ended with the group. A caller that ignores SIGCHLD loses the
// command's status (-1), not its end. A stopped process of the group is let go on to take
// its SIGTERM. Output past `most` bytes (a log that never ends) is not kept and ends the group the
// same way. Never returns later than bound + 2 * grace or so.
ProcessResult RunProcessWithin(const std::string& command, std::chrono::milliseconds bound,
                               std::chrono::milliseconds grace = std::chrono::seconds(5),
                               size_t most = size_t(256) << 20);
} // namespace testsupport
