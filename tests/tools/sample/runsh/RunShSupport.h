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

#ifndef QUARN_RUNSH_FAULTS
#error "QUARN_RUNSH_FAULTS names the fault list (tests/tools/sample/runsh/faults.txt)"
#endif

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

// The fault texts (faults.txt, QUARN_RUNSH_FAULTS: the one list, which driver.sh's check_log
// reads too), one a line; lines starting with # and empty lines are not entries.
inline const std::vector<std::string>& FaultTexts()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> read;
        std::istringstream lines(ReadFile(QUARN_RUNSH_FAULTS));
        std::string line;
        while (std::getline(lines, line))
            if (!line.empty() && line[0] != '#')
                read.push_back(line);
        return read;
    }();
    return texts;
}

// The lines of the client's log that no run may hold, each with the line it was found on. A list
// that could not be read is a fault of its own: no run passes unchecked.
inline std::vector<std::string> FaultLines(const std::string& log)
{
    const std::vector<std::string>& faults = FaultTexts();
    if (faults.empty())
        return {std::string("no fault list read from ") + QUARN_RUNSH_FAULTS};
    std::vector<std::string> found;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
        for (const std::string& fault : faults)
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
