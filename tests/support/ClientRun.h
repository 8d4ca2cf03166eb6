#pragma once
// The one start of the client program for the C++ tests and the one list of the client's log
// lines that fail any run of it (tests/tools/sample/runsh/faults.txt, which the shell drivers'
// check_log in runsh/driver.sh reads too): every start's log is checked against it, the log shown
// whole when a line of it is found.
#include "tests/support/ProcessRun.h"

#include <string>
#include <vector>

namespace testsupport
{
// The list's fixed texts, one a line; lines starting with # and empty lines are not entries.
const std::vector<std::string>& ClientFaultTexts();

// Lines a test provokes on purpose: from the first line holding `from` on (a line its own script
// logs), a line starting with `start` is the client's answer to that test's misuse, not a fault
// (the component sweep adds every class to objects it does not fit and calls every member with
// nil, which the engine's assertion API reports). Every other text of the list still fails.
struct ClientProvokedLines
{
    std::string from;
    std::string start;
};

// The lines of `log` holding a text of the list, but those `provoked` names. A list that could
// not be read is a fault of its own: no run passes unchecked.
std::vector<std::string> ClientFaultLines(const std::string& log, const std::vector<ClientProvokedLines>& provoked = {});

// A test failure naming the fault lines of `log`, with the whole log, when there is one.
void ExpectNoClientFaults(const std::string& log, const std::vector<ClientProvokedLines>& provoked = {});

// How the client is shown: no display at all (DISPLAY unset, the software rasteriser on the
// calling thread), or in an X display of its own under xvfb-run.
enum class ClientDisplay
{
    None,
    OwnXvfb,
};

// The client program `client` run to its end with `arguments` (its output and errors together);
// `environment` holds more NAME=VALUE settings. The tree's leak list applies unless the caller's
// LSAN_OPTIONS names another. Its log is checked for fault lines (ExpectNoClientFaults). Command
// lines are the tests' own: fixed paths of the build and the tests' folders, never outside input.
ProcessResult RunClient(const std::string& client, const std::string& arguments, const std::string& environment = "",
                        ClientDisplay display = ClientDisplay::None,
                        const std::vector<ClientProvokedLines>& provoked = {});

// "-bundle-path SAMPLE" and the user folders (documents, library, caches) under `home`.
std::string ClientFolderArguments(const std::string& sample, const std::string& home);
} // namespace testsupport
