#include "tests/support/ClientRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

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

std::string ReadClientRunFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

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

// A run whose window another client destroys (its close, xdotool's windowclose): why one entry
// more. Mesa's EGL on X (swrast, x11_get_drawable_info) asks the window's geometry at each
// make-current and swap; once the window is gone the answer is an error, which that function
// drops unfreed when the reply is empty (36 bytes each, libxcb's copy of the error; seen three
// times when the window goes in the movie's first frame, read by xcb_wait_for_reply under
// eglMakeCurrent/eglSwapBuffers in pal::Compositor::State::ShowOnWindow). How many presents come
// between the window's end and the X error that ends the application is a race, so every such
// run may leak them. The library has no frame pointers: the checker's fast stack ends at
// libxcb.so.1 and names no function, hence the module; the entry is kept to these runs, where
// only a destroyed window's errors are read. The slow unwinder, which would reach a function,
// hangs the client before its first frame (its threads' allocations all wait on libgcc's lock of
// the registered unwind frames).
std::string DestroyedWindowLeakOptions(const std::string& options, const std::string& work)
{
    // The flags as the sanitizers read them: the last one named suppressions is the list in
    // force (print_suppressions=0 is none), and every one of them is left out of the rest.
    std::string list;
    std::string rest = options;
    const std::vector<testsupport::SanitizerFlag> flags = testsupport::SanitizerFlags(options);
    bool read = false;
    for (auto flag = flags.rbegin(); flag != flags.rend(); ++flag)
        if (flag->name == "suppressions")
        {
            if (!read)
                list = ReadClientRunFile(flag->value);
            read = true;
            rest.erase(flag->from, flag->to - flag->from);
        }
    list += "\n# A window another client destroyed: Mesa's EGL drops the geometry errors.\nleak:libxcb.so.1\n";
    const std::string file = work + "/lsan.supp";
    if (std::FILE* out = std::fopen(file.c_str(), "w"))
    {
        std::fputs(list.c_str(), out);
        std::fclose(out);
    }
    if (!rest.empty() && rest.back() != ':')
        rest += ':';
    return rest + "suppressions=" + file;
}

void ExpectClientEndedByItself(const ProcessResult& run, std::chrono::seconds bound, ClientDisplay display)
{
    // Under scripts/with-xvfb the client is its child: its end by a signal comes back as the shell's 128 + N.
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
}

ProcessResult RunClient(const std::string& client, const std::string& arguments, const std::string& environment,
                        ClientDisplay display, const std::vector<ClientProvokedLines>& provoked,
                        std::chrono::seconds bound)
{
    // A headless client is killed when its test program dies (ctest's timeout, a crash, a kill):
    // left running, it would write on in user folders the next test uses (a shared start's).
    const std::string shown = display == ClientDisplay::OwnXvfb ? "exec '" QUARN_WITH_XVFB "' env "
                                                                : "exec setpriv --pdeathsig KILL env -u DISPLAY LP_NUM_THREADS=0 ";
    if (bound.count() <= 0)
        bound = DefaultClientRunBound();
    ProcessResult run = RunProcessWithin(shown + "LSAN_OPTIONS=" + ShellQuoted(ClientLeakOptions(std::getenv("LSAN_OPTIONS"))) +
                                             " " + environment + " '" + client + "' " + arguments + " 2>&1",
                                         bound);
    ExpectClientEndedByItself(run, bound, display);
    ExpectNoClientFaults(run.output, provoked);
    return run;
}

std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& drop)
{
    std::vector<std::string> kept;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable = *entry;
        bool dropped = false;
        for (const std::string& start : drop)
            dropped = dropped || variable.rfind(start, 0) == 0;
        if (!dropped)
            kept.push_back(variable);
    }
    return kept;
}

StartedClient::StartedClient(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                             const std::string& log)
    : log_(log)
{
    if (argv.empty())
        return;
    // Everything the child needs is made before the fork: after it, in a threaded test program,
    // only calls safe there.
    std::vector<char*> args, envp;
    std::vector<std::string> a = argv, e = environment;
    // A mark its descendants inherit: one that left its group and holds nothing of the log is
    // found by it all the same (at End, and by the keeper).
    static std::atomic<unsigned> started{0};
    marker_ = "QUARN_STARTED_CLIENT=" + std::to_string(getpid()) + "." + std::to_string(++started) + "." +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    e.push_back(marker_);
    for (std::string& arg : a)
        args.push_back(arg.data());
    args.push_back(nullptr);
    for (std::string& variable : e)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0)
    {
        if (out >= 0)
            close(out);
        if (in >= 0)
            close(in);
        failure_ = "the client's log " + log + " could not be opened: " + std::strerror(errno);
        return;
    }
    // The keeper first: a process of its own, started before the client so that no moment has a
    // client no one ends. It is told the client's pid, then waits for its pipe's end: End ends the
    // client and what it started itself and then kills the keeper; the test program's death however it comes (ctest's timeout, a crash, SIGKILL) closes
    // the pipe, and it kills the client's group and every process holding the client's mark.
    // (Not the parent-death signal: it comes at the end of the thread that started the client.)
    int keep[2] = {-1, -1};
    // One grep over every process's environment a pass (one a process took seconds on a loaded
    // machine); passes again for what one of them started meanwhile.
    std::string sweep = "for pass in 1 2 3; do for f in $(grep -lzxF -- \"$1\" /proc/[0-9]*/environ 2>/dev/null); do "
                        "p=${f#/proc/}; kill -KILL \"${p%/environ}\" 2>/dev/null; done; done";
    std::string shell = "/bin/sh", dashC = "-c", name = "keeper", mark = marker_, path = "PATH=/usr/bin:/bin";
    char* sweepArgs[] = {shell.data(), dashC.data(), sweep.data(), name.data(), mark.data(), nullptr};
    char* sweepEnv[] = {path.data(), nullptr};
    const pid_t keeper = pipe2(keep, O_CLOEXEC) == 0 ? fork() : -1;
    if (keeper == 0)
    {
        // Only calls safe after a threaded program's fork. Out of the test's group and deaf to
        // the ends a run sends it, so that only SIGKILL to it alone stops it; nothing of the
        // test's open but its end of the pipe (another keeper's pipe held here would never close).
        setpgid(0, 0);
        struct sigaction deaf{};
        deaf.sa_handler = SIG_IGN;
        sigemptyset(&deaf.sa_mask);
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE})
            sigaction(signal, &deaf, nullptr);
        const int nothing = open("/dev/null", O_RDWR);
        dup2(keep[0], STDIN_FILENO);
        dup2(nothing, STDOUT_FILENO);
        dup2(nothing, STDERR_FILENO);
        close_range(3, ~0U, 0);
        pid_t client = 0;
        size_t got = 0;
        char byte = 0;
        for (;;)
        {
            const ssize_t n = read(STDIN_FILENO, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR))
                break;
            if (n == 1 && got < sizeof client)
                reinterpret_cast<char*>(&client)[got++] = byte;
        }
        if (got == sizeof client && client > 0)
            kill(-client, SIGKILL);
        execve(sweepArgs[0], sweepArgs, sweepEnv);
        _exit(0);
    }
    if (keep[0] >= 0)
        close(keep[0]);
    if (keeper < 0 && keep[1] >= 0)
    {
        close(keep[1]);
        keep[1] = -1;
    }
    if (keeper > 0)
    {
        keeper_ = keeper;
        keeperPipe_ = keep[1];
    }
    // The client waits at its start for word that the keeper knows it: a test program dead before
    // that (its end of this pipe closed) ends it before it runs.
    int go[2] = {-1, -1};
    if (pipe2(go, O_CLOEXEC) != 0)
    {
        close(out);
        close(in);
        failure_ = std::string("the client could not be started: ") + std::strerror(errno);
        EndKeeper();
        return;
    }
    const pid_t pid = fork();
    if (pid == 0)
    {
        setpgid(0, 0);
        close(go[1]);
        struct sigaction initial{};
        initial.sa_handler = SIG_DFL;
        sigemptyset(&initial.sa_mask);
        for (int signal = 1; signal < NSIG; ++signal)
            if (signal != SIGKILL && signal != SIGSTOP)
                sigaction(signal, &initial, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        char word = 0;
        ssize_t heard = 0;
        do
            heard = read(go[0], &word, 1);
        while (heard < 0 && errno == EINTR);
        if (heard != 1)
            _exit(127);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execve(args[0], args.data(), envp.data());
        const char said[] = "the client could not be started\n";
        (void)!write(STDERR_FILENO, said, sizeof said - 1);
        _exit(127);
    }
    close(out);
    close(in);
    close(go[0]);
    if (pid < 0)
    {
        close(go[1]);
        failure_ = std::string("the client could not be started: ") + std::strerror(errno);
        EndKeeper();
        return;
    }
    // Set on both sides so that the group stands before either signals it.
    setpgid(pid, pid);
    pid_ = pid;
    if (keeperPipe_ >= 0)
        (void)!write(keeperPipe_, &pid, sizeof pid);
    (void)!write(go[1], "g", 1);
    close(go[1]);
}

StartedClient::~StartedClient()
{
    End();
}

std::string StartedClient::Log() const
{
    std::ifstream in(log_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string StartedClient::LogTail(size_t lines) const
{
    // Read from its last MiB at most: a log may have passed any size.
    std::ifstream in(log_, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? std::streamoff(in.tellg()) : 0;
    in.seekg(std::max<std::streamoff>(0, size - (std::streamoff(1) << 20)));
    const std::string log(std::istreambuf_iterator<char>(in), {});
    size_t at = log.size();
    // A last line without its newline counts as a line too.
    if (at > 0 && log[at - 1] == '\n')
        --at;
    for (size_t n = 0; n < lines && at > 0; ++n)
    {
        const size_t newline = log.rfind('\n', at - 1);
        at = newline == std::string::npos ? 0 : newline;
    }
    return at == 0 ? log : log.substr(at + 1);
}

bool StartedClient::Signal(int signal)
{
    return Started() && !Exited() && kill(pid_, signal) == 0;
}

bool StartedClient::Exited()
{
    if (!Started())
        return true;
    if (!exited_)
    {
        int status = 0;
        const pid_t got = waitpid(pid_, &status, WNOHANG);
        if (got == pid_ || (got < 0 && errno == ECHILD))
        {
            exited_ = true;
            status_ = got == pid_ ? status : 0;
        }
    }
    return exited_;
}

std::string StartedClient::Describe() const
{
    if (!Started())
        return "never started";
    if (!exited_)
        return "still running";
    if (WIFEXITED(status_))
        return "status " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_))
        return "ended by signal " + std::to_string(WTERMSIG(status_)) + " (" + strsignal(WTERMSIG(status_)) + ")";
    return "ended";
}

bool StartedClient::WaitFor(const std::string& what, const std::function<bool()>& ready, std::chrono::milliseconds bound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;)
    {
        if (ready())
            return true;
        // A client that writes without end fills the disk within any wait's bound: ended at the
        // most a run's output keeps (RunProcessWithin's).
        struct stat logged{};
        if (stat(log_.c_str(), &logged) == 0 && logged.st_size >= kMostLog)
            return Fail("waiting for " + what + ": the client's log passed " + std::to_string(kMostLog >> 20) +
                        " MiB: its process group was ended");
        // What it left behind it is looked at once more: the line may have come with its end.
        if (Exited())
        {
            if (ready())
                return true;
            return Fail("waiting for " + what + ": the client ended first");
        }
        if (std::chrono::steady_clock::now() >= until)
        {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f", std::chrono::duration<double>(bound).count());
            return Fail("waiting for " + what + ": it did not come within " + seconds +
                        " s, the client still running: its process group was ended");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool StartedClient::Fail(const std::string& account)
{
    End();
    failure_ = account + " (" + Describe() + ")\n--- the client's log's last lines (" + log_ + "):\n" + LogTail();
    return false;
}

bool StartedClient::WaitForLine(const std::string& line, std::chrono::milliseconds bound)
{
    // Only lines written whole are looked at (a client's output buffer may be flushed part-way
    // through one: what the caller reads after the wait is the whole line), each once: the read
    // goes on from the first line not yet whole. Once the client has ended, its last line counts
    // without its end.
    std::streamoff from = 0;
    return WaitFor("the line \"" + line + "\"", [&] {
        const bool ended = Exited();
        std::ifstream in(log_, std::ios::binary);
        in.seekg(from);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        const size_t whole = ended ? text.size() : text.rfind('\n') + 1;
        if (text.substr(0, whole).find(line) != std::string::npos)
            return true;
        from += std::streamoff(whole);
        return false;
    }, bound);
}

bool StartedClient::WaitForExit(std::chrono::milliseconds bound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!Exited())
    {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void StartedClient::End(std::chrono::milliseconds grace)
{
    if (!Started() || ended_)
        return;
    if (!Exited())
    {
        kill(-pid_, SIGTERM);
        kill(-pid_, SIGCONT);
        if (!WaitForExit(grace))
            kill(-pid_, SIGKILL);
        while (!exited_)
        {
            int status = 0;
            const pid_t got = waitpid(pid_, &status, 0);
            if (got == pid_ || (got < 0 && errno != EINTR))
            {
                exited_ = true;
                status_ = got == pid_ ? status : 0;
            }
        }
    }
    // What the client left in its group (a box it showed, a helper it started) goes with it; the
    // group's number is not taken again while one of it lives.
    kill(-pid_, SIGKILL);
    EndLogHolders(grace);
    EndKeeper();
    ended_ = true;
}

void StartedClient::EndKeeper()
{
    if (keeper_ > 0)
    {
        kill(keeper_, SIGKILL);
        while (waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR)
        {
        }
        close(keeperPipe_);
        keeper_ = -1;
        keeperPipe_ = -1;
    }
}

void StartedClient::EndLogHolders(std::chrono::milliseconds grace)
{
    struct stat logged{};
    if (stat(log_.c_str(), &logged) != 0)
        logged.st_ino = 0;
    const std::string marked = std::string(1, '\0') + marker_ + '\0';
    // The processes (but this one) with the log open, found by its device and inode, and those
    // holding the client's mark in their environment (out of its group, the log not theirs).
    const auto holders = [&] {
        std::vector<pid_t> found;
        DIR* processes = opendir("/proc");
        if (processes == nullptr)
            return found;
        while (const dirent* process = readdir(processes))
        {
            const pid_t holder = static_cast<pid_t>(std::atoi(process->d_name));
            if (holder <= 0 || holder == getpid())
                continue;
            const std::string fds = std::string("/proc/") + process->d_name + "/fd";
            DIR* open = opendir(fds.c_str());
            if (open == nullptr)
                continue;
            bool holds = false;
            while (const dirent* entry = readdir(open))
            {
                struct stat file{};
                holds = holds || (entry->d_name[0] != '.' && stat((fds + "/" + entry->d_name).c_str(), &file) == 0 &&
                                  logged.st_ino != 0 && file.st_dev == logged.st_dev && file.st_ino == logged.st_ino);
            }
            closedir(open);
            if (!holds && !marker_.empty())
            {
                std::ifstream environment(std::string("/proc/") + process->d_name + "/environ", std::ios::binary);
                const std::string entries = '\0' + std::string(std::istreambuf_iterator<char>(environment), {});
                holds = entries.find(marked) != std::string::npos;
            }
            if (holds)
                found.push_back(holder);
        }
        closedir(processes);
        return found;
    };
    std::vector<pid_t> left = holders();
    if (left.empty())
        return;
    for (pid_t holder : left)
    {
        kill(holder, SIGTERM);
        kill(holder, SIGCONT);
    }
    const auto until = std::chrono::steady_clock::now() + grace;
    while (!left.empty() && std::chrono::steady_clock::now() < until)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = holders();
    }
    for (pid_t holder : left)
        kill(holder, SIGKILL);
}

std::string ClientFolderArguments(const std::string& sample, const std::string& home)
{
    return "-bundle-path '" + sample + "' -documents-path '" + home + "/Documents' -library-path '" + home +
           "/Library' -caches-path '" + home + "/Caches'";
}
} // namespace testsupport
