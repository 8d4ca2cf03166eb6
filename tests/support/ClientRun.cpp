#include "tests/support/ClientRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef QUARN_CLIENT_FAULTS
#error "QUARN_CLIENT_FAULTS names the fault list (tests/tools/sample/runsh/faults.txt)"
#endif
#ifndef QUARN_CLIENT_RUN_SECONDS
#error "QUARN_CLIENT_RUN_SECONDS is a client run's default bound"
#endif
#ifndef QUARN_CLIENT_LSAN_SUPPRESSIONS
#error "QUARN_CLIENT_LSAN_SUPPRESSIONS names the tree's leak list (tests/lsan.supp)"
#endif

namespace testsupport
{
namespace
{
// A line as both readers take it: its trailing carriage returns (a CRLF file's, one converted
// twice) dropped.
std::string WithoutReturn(std::string line)
{
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
} // namespace

std::vector<std::string> ReadClientFaultTexts(const std::string& path)
{
    std::vector<std::string> read;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    bool first = true;
    while (std::getline(in, line))
    {
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        first = false;
        line = WithoutReturn(line);
        if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t\v\f\r") == std::string::npos)
            continue;
        read.push_back(line);
    }
    return read;
}

const std::vector<std::string>& ClientFaultTexts()
{
    static const std::vector<std::string> texts = ReadClientFaultTexts(QUARN_CLIENT_FAULTS);
    return texts;
}

std::vector<std::string> ClientFaultLines(const std::string& log, const std::vector<ClientProvokedLines>& provoked)
{
    const std::vector<std::string>& faults = ClientFaultTexts();
    if (faults.empty())
        return {std::string("no fault list read from ") + QUARN_CLIENT_FAULTS};
    std::vector<std::string> found;
    std::istringstream lines(log);
    std::string read;
    std::vector<bool> provoking(provoked.size(), false);
    while (std::getline(lines, read))
    {
        const std::string line = WithoutReturn(read);
        bool answer = false;
        for (size_t i = 0; i < provoked.size(); ++i)
        {
            if (line == provoked[i].from)
                provoking[i] = true;
            else if (!provoked[i].to.empty() && line == provoked[i].to)
                provoking[i] = false;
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
    for (size_t i = 0; i < provoked.size(); ++i)
        if (provoking[i])
            found.push_back("no end of the provoked lines logged (\"" + provoked[i].to + "\" after \"" +
                            provoked[i].from + "\")");
    return found;
}

void ExpectNoClientFaults(const std::string& log, const std::vector<ClientProvokedLines>& provoked)
{
    std::string found;
    for (const std::string& line : ClientFaultLines(log, provoked))
        found += line + "\n";
    EXPECT_TRUE(found.empty()) << "fault lines in the client's log:\n" << found << "\n--- the client's log:\n" << log;
}

std::chrono::seconds DefaultClientRunBound()
{
    return std::chrono::seconds(QUARN_CLIENT_RUN_SECONDS);
}

std::vector<SanitizerFlag> SanitizerFlags(const std::string& options)
{
    // The sanitizers' own reading: separators between flags, a name up to its '=', a value up to
    // the next separator or within quotes.
    const auto separator = [](char c) { return c == ' ' || c == ',' || c == ':' || c == '\n' || c == '\t' || c == '\r'; };
    std::vector<SanitizerFlag> flags;
    size_t at = 0;
    while (at < options.size())
    {
        if (separator(options[at]))
        {
            ++at;
            continue;
        }
        SanitizerFlag flag;
        flag.from = at;
        while (at < options.size() && options[at] != '=' && !separator(options[at]))
            ++at;
        flag.name = options.substr(flag.from, at - flag.from);
        if (at >= options.size() || options[at] != '=')
            continue; // not a flag (the sanitizer refuses it): nothing of it is a name
        ++at;
        if (at < options.size() && (options[at] == '\'' || options[at] == '"'))
        {
            const size_t close = options.find(options[at], at + 1);
            const size_t end = close == std::string::npos ? options.size() : close;
            flag.value = options.substr(at + 1, end - at - 1);
            at = close == std::string::npos ? options.size() : close + 1;
        }
        else
        {
            const size_t start = at;
            while (at < options.size() && !separator(options[at]))
                ++at;
            flag.value = options.substr(start, at - start);
        }
        flag.to = at;
        flags.push_back(flag);
    }
    return flags;
}

std::string ClientLeakOptions(const char* callers)
{
    const std::string options = callers != nullptr ? callers : "";
    for (const SanitizerFlag& flag : SanitizerFlags(options))
        if (flag.name == "suppressions")
            return options;
    return options + (options.empty() ? "" : ":") + "suppressions=" QUARN_CLIENT_LSAN_SUPPRESSIONS;
}

ProcessResult RunClient(const std::string& client, const std::string& arguments, const std::string& environment,
                        ClientDisplay display, const std::vector<ClientProvokedLines>& provoked,
                        std::chrono::seconds bound)
{
    const std::string shown = display == ClientDisplay::OwnXvfb ? "exec xvfb-run -a env " : "exec env -u DISPLAY LP_NUM_THREADS=0 ";
    if (bound.count() <= 0)
        bound = DefaultClientRunBound();
    ProcessResult run = RunProcessWithin(shown + "LSAN_OPTIONS=" + ShellQuoted(ClientLeakOptions(std::getenv("LSAN_OPTIONS"))) +
                                             " " + environment + " '" + client + "' " + arguments + " 2>&1",
                                         bound);
    // Under xvfb-run the client is its child: its end by a signal comes back as the shell's 128 + N.
    const int endedBy =
        run.signal != 0 ? run.signal
                        : (display == ClientDisplay::OwnXvfb && run.status > 128 && run.status < 160 ? run.status - 128 : 0);
    if (run.timedOut)
        ADD_FAILURE() << "the client did not end within " << bound.count()
                      << " s: its process group was ended (SIGTERM, then SIGKILL)\n--- the client's log so far:\n"
                      << run.output;
    else if (run.tooLong)
        ADD_FAILURE() << "the client's log passed " << (run.output.size() >> 20)
                      << " MiB: its process group was ended\n--- the client's log's start:\n"
                      << run.output.substr(0, 64 << 10);
    else if (endedBy != 0)
        ADD_FAILURE() << "the client was ended by signal " << endedBy << " (" << strsignal(endedBy)
                      << ")\n--- the client's log:\n"
                      << run.output;
    if (run.leftOver)
        ADD_FAILURE() << "a process the client started still held its output after the client ended: ended\n--- the "
                         "client's log:\n"
                      << run.output;
    ExpectNoClientFaults(run.output, provoked);
    return run;
}

std::string ClientFolderArguments(const std::string& sample, const std::string& home)
{
    return "-bundle-path '" + sample + "' -documents-path '" + home + "/Documents' -library-path '" + home +
           "/Library' -caches-path '" + home + "/Caches'";
}
} // namespace testsupport
