#include "tests/support/ClientRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#ifndef QUARN_CLIENT_FAULTS
#error "QUARN_CLIENT_FAULTS names the fault list (tests/tools/sample/runsh/faults.txt)"
#endif
#ifndef QUARN_CLIENT_LSAN_SUPPRESSIONS
#error "QUARN_CLIENT_LSAN_SUPPRESSIONS names the tree's leak list (tests/lsan.supp)"
#endif

namespace testsupport
{
const std::vector<std::string>& ClientFaultTexts()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> read;
        std::ifstream in(QUARN_CLIENT_FAULTS);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && line[0] != '#')
                read.push_back(line);
        return read;
    }();
    return texts;
}

std::vector<std::string> ClientFaultLines(const std::string& log, const std::vector<ClientProvokedLines>& provoked)
{
    const std::vector<std::string>& faults = ClientFaultTexts();
    if (faults.empty())
        return {std::string("no fault list read from ") + QUARN_CLIENT_FAULTS};
    std::vector<std::string> found;
    std::istringstream lines(log);
    std::string line;
    std::vector<bool> provoking(provoked.size(), false);
    while (std::getline(lines, line))
    {
        bool answer = false;
        for (size_t i = 0; i < provoked.size(); ++i)
        {
            provoking[i] = provoking[i] || line.find(provoked[i].from) != std::string::npos;
            answer = answer || (provoking[i] && line.rfind(provoked[i].start, 0) == 0);
        }
        if (answer)
            continue;
        for (const std::string& fault : faults)
            if (line.find(fault) != std::string::npos)
            {
                found.push_back(line);
                break;
            }
    }
    return found;
}

void ExpectNoClientFaults(const std::string& log, const std::vector<ClientProvokedLines>& provoked)
{
    std::string found;
    for (const std::string& line : ClientFaultLines(log, provoked))
        found += line + "\n";
    EXPECT_TRUE(found.empty()) << "fault lines in the client's log:\n" << found << "\n--- the client's log:\n" << log;
}

ProcessResult RunClient(const std::string& client, const std::string& arguments, const std::string& environment,
                        ClientDisplay display, const std::vector<ClientProvokedLines>& provoked)
{
    const std::string shown = display == ClientDisplay::OwnXvfb ? "xvfb-run -a env " : "env -u DISPLAY LP_NUM_THREADS=0 ";
    // The tree's leak list, unless the caller names one (the path holds no blank).
    ProcessResult run = RunProcess("LSAN_OPTIONS=\"${LSAN_OPTIONS:-suppressions=" QUARN_CLIENT_LSAN_SUPPRESSIONS "}\" " +
                                   shown + environment + " '" + client + "' " + arguments + " 2>&1");
    ExpectNoClientFaults(run.output, provoked);
    return run;
}

std::string ClientFolderArguments(const std::string& sample, const std::string& home)
{
    return "-bundle-path '" + sample + "' -documents-path '" + home + "/Documents' -library-path '" + home +
           "/Library' -caches-path '" + home + "/Caches'";
}
} // namespace testsupport
