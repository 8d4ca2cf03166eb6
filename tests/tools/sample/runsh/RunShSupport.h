#pragma once
// What the run-as-./run.sh tests share: reading the driver's files, the tools they need, and
// the client's log lines that fail any run (an owner check, an assertion, an error the client
// reported, an end that was not clean), printed with the client's log when a run fails.
#include <gtest/gtest.h>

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

// The lines of the client's log that no run may hold, each with the line it was found on.
inline std::vector<std::string> FaultLines(const std::string& log)
{
    static const char* const kFaults[] = {
        // Owner checks of the GL context.
        "does not own the device's context", "on a thread that does not own the GL context",
        "eglMakeCurrent failed",
        // The engine's and the platform layer's own reports.
        "Assertion failed", "*** Assertion failure", "A pointer that no allocator owns was freed", "Uncaught exception",
        "std::system_error", "LuaBridgeException", "X Error of failed request",
        // An end cut short (platform/pal/EndSignals.cpp).
        "did not answer the end signal in time", "did not finish in time after the end signal",
        "A second end signal",
        // A sanitizer's report.
        "ERROR: AddressSanitizer", "WARNING: ThreadSanitizer", "ERROR: LeakSanitizer",
        "runtime error:"};
    std::vector<std::string> found;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
        for (const char* fault : kFaults)
            if (line.find(fault) != std::string::npos)
            {
                found.push_back(line);
                break;
            }
    return found;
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
    const std::vector<std::string> faults = FaultLines(log);
    EXPECT_TRUE(faults.empty()) << "fault lines in the client's log:\n" << Joined(faults) << "\n--- the client's log:\n" << log;
}
} // namespace runshsupport
