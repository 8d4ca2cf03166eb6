#pragma once
// The one start of the client program for the C++ tests and the one list of the client's log
// lines that fail any run of it (tests/tools/sample/runsh/faults.txt, which the shell drivers'
// check_log in runsh/driver.sh reads too): every start's log is checked against it, the log shown
// whole when a line of it is found.
#include "tests/support/ProcessRun.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport
{
// The list's fixed texts, one a line, read as the shell's check_log reads it: a leading UTF-8
// byte order mark and each line's trailing carriage returns dropped; lines starting with # and
// lines of blanks only are not entries. A list without an entry reads as none (refused).
std::vector<std::string> ReadClientFaultTexts(const std::string& path);
// The tree's list, read once.
const std::vector<std::string>& ClientFaultTexts();

// Lines a test provokes on purpose: between a line that is `from` and a line that is `to`
// (whole lines its own script logs, as the client writes them at the line's start), a line
// starting with `start` is the client's answer to that test's misuse, not a fault (the component
// sweep adds every class to objects it does not fit and calls every member with nil, which the
// engine's assertion API reports). Every other text of the list still fails, and so does a log
// that opened the span and never closed it.
struct ClientProvokedLines
{
    std::string from;
    std::string start;
    std::string to;
};

// The lines of `log` holding a text of the list, but those `provoked` names. A list that could
// not be read is a fault of its own: no run passes unchecked.
std::vector<std::string> ClientFaultLines(const std::string& log, const std::vector<ClientProvokedLines>& provoked = {});

// A test failure naming the fault lines of `log`, with the whole log, when there is one.
void ExpectNoClientFaults(const std::string& log, const std::vector<ClientProvokedLines>& provoked = {});

// How the client is shown: no display at all (DISPLAY unset, the software rasteriser on the
// calling thread), or in an X display of its own (scripts/with-xvfb).
enum class ClientDisplay
{
    None,
    OwnXvfb,
};

// A client run's bound unless its caller sets one: well under the tests' own ctest timeout.
std::chrono::seconds DefaultClientRunBound();

// A sanitizer's option flags as the sanitizer reads them (NAME=VALUE, separated by blanks, ',' or
// ':', a value quoted with ' or " holding separators): [from, to) is the flag's span.
struct SanitizerFlag
{
    std::string name;
    std::string value;
    size_t from = 0;
    size_t to = 0;
};
std::vector<SanitizerFlag> SanitizerFlags(const std::string& options);

// The leak checker's options for a client: the caller's LSAN_OPTIONS with the tree's leak list
// added, unless a flag of them is named suppressions (print_suppressions=0, a log_path holding
// "suppressions=", are not).
std::string ClientLeakOptions(const char* callers);

// The leak checker's options for a client whose window another client destroys: `options` (as
// ClientLeakOptions gives them) with the list they name and one entry more for the errors Mesa's
// EGL drops unfreed once the window is gone, written to WORK/lsan.supp (ClientRun.cpp says why).
std::string DestroyedWindowLeakOptions(const std::string& options, const std::string& work);

// A test failure for a run that did not end by itself: past `bound` (its group ended), its log
// too long, ended by a signal (under scripts/with-xvfb the shell's 128 + N), or a process it started still
// holding its output; each with the log.
void ExpectClientEndedByItself(const ProcessResult& run, std::chrono::seconds bound, ClientDisplay display);

// The client program `client` run to its end with `arguments` (its output and errors together);
// `environment` holds more NAME=VALUE settings. The tree's leak list is added to the caller's
// LSAN_OPTIONS (ClientLeakOptions). Its log is checked for fault lines (ExpectNoClientFaults).
// A client still running at `bound` (0: DefaultClientRunBound()) is ended, its whole process
// group sent SIGTERM and then SIGKILL, and fails the test with its log so far; so do a client
// ended by a signal and one that leaves a process holding its output. Command lines are the
// tests' own: fixed paths of the build and the tests' folders, never outside input.
ProcessResult RunClient(const std::string& client, const std::string& arguments, const std::string& environment = "",
                        ClientDisplay display = ClientDisplay::None,
                        const std::vector<ClientProvokedLines>& provoked = {},
                        std::chrono::seconds bound = std::chrono::seconds(0));

// A client started to run beside its test, which signals it, waits on it and reads its log while
// it runs. Its output and errors go to its log file (never to the test's own output, which ctest
// reads to its end), its input is /dev/null; it runs in a process group of its own with every
// signal at its default and the mask empty (a person's Ctrl-C and kill reach it however the test
// program set its own), and it is killed when the test program dies (however it dies, whichever
// of its threads made the handle). Every wait is bounded: a wait that fails ends the client's
// whole group and keeps a failure naming what was awaited, how the wait ended and the log's tail. So does the handle's end: no client, nor a process it
// started (in its group or out of it, unless it emptied its environment), outlives its test. Command lines are the tests' own: fixed paths of the
// build and the tests' folders, never outside input.
class StartedClient
{
public:
    // `argv` is the program and its arguments, `environment` the whole environment (NAME=VALUE:
    // the leak list is the caller's, ClientLeakOptions), `log` the file its output replaces.
    StartedClient(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  const std::string& log);
    ~StartedClient();
    StartedClient(const StartedClient&) = delete;
    StartedClient& operator=(const StartedClient&) = delete;

    // The most of its log a wait lets it write (RunProcessWithin's most of a run's output).
    static constexpr long long kMostLog = 256ll << 20;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    const std::string& LogPath() const { return log_; }
    std::string Log() const;
    // The log's last `lines` lines.
    std::string LogTail(size_t lines = 60) const;
    // `signal` to the client alone, as a person's kill or Ctrl-C on it; false once it has ended.
    bool Signal(int signal);
    // Reaped without waiting: true once the client has ended (its wait status in Status()).
    bool Exited();
    int Status() const { return status_; }
    // "status N" or "ended by signal N (NAME)", or "still running".
    std::string Describe() const;

    // Until `ready` holds (looked at every 20 ms), at most `bound`. False when the client ended
    // first, its log passed kMostLog or the bound passed: the client's group is then ended (End)
    // and Failure() says so.
    bool WaitFor(const std::string& what, const std::function<bool()>& ready, std::chrono::milliseconds bound);
    // Until a line of the log written whole (ended by its newline, or the last one once the client
    // has ended) holds `line`.
    bool WaitForLine(const std::string& line, std::chrono::milliseconds bound);
    // Until the client ends by itself, at most `bound`; it is left running when it does not.
    bool WaitForExit(std::chrono::milliseconds bound);
    // The client's whole group sent SIGTERM (stopped ones let go on to take it), SIGKILL after
    // `grace` if the client has not ended, and SIGKILL again once it has (what it left in its
    // group); the client reaped. A process out of its group (a daemon in a session of its own)
    // still holding the log, or holding the client's mark in its environment (every process it
    // started inherits it), is ended the same way, its closing lines let into the log first, so
    // that the log read after End is whole and nothing writes to it later.
    void End(std::chrono::milliseconds grace = std::chrono::seconds(2));
    // A wait of the caller's own that failed: the client's group ended as a failed wait ends it
    // and `account` kept as Failure(), with the client's state and the log's tail; false.
    bool Fail(const std::string& account);
    // The last failed wait's account (empty while none failed): what it waited for, the client's
    // state, and the log's tail.
    const std::string& Failure() const { return failure_; }

private:
    void EndLogHolders(std::chrono::milliseconds grace);
    void EndKeeper();

    pid_t pid_ = -1;
    // The keeper: a process of its own, started before the client, that kills the client's group and
    // the processes holding its mark once this handle's end of its pipe closes, by the test
    // program's death however it comes (End ends them itself, then the keeper).
    pid_t keeper_ = -1;
    int keeperPipe_ = -1;
    bool exited_ = false;
    bool ended_ = false; // its group killed once the client was reaped
    int status_ = 0;
    std::string log_;
    std::string failure_;
    std::string marker_; // NAME=VALUE in the client's environment, inherited by what it starts
};

// The calling process's environment as NAME=VALUE entries, but those `drop` starts.
std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& drop);

// `text` quoted for sh: one word, whatever it holds.
std::string ShellQuoted(const std::string& text);

// "-bundle-path SAMPLE" and the user folders (documents, library, caches) under `home`.
std::string ClientFolderArguments(const std::string& sample, const std::string& home);
} // namespace testsupport
