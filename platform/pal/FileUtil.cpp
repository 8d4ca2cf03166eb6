#include "platform/pal/FileUtil.h"

#include "platform/pal/EndSignals.h"
#include "platform/pal/PalLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pal
{
namespace fileutil_detail
{
// When this process began (its static start, before main): a temporary older than that is no
// write of this run's.
timespec StartTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}
const timespec g_ProcessStart = StartTime();

// The writes under way, by slot: 0 free, 1 its name being written, 2 its name complete.
constexpr int kInFlightSlots = 16;
constexpr size_t kInFlightName = 4096;
char g_InFlight[kInFlightSlots][kInFlightName];
std::atomic<int> g_InFlightState[kInFlightSlots];
std::atomic<void (*)(const char*)> g_WriteSeam{nullptr};

int Enter(const std::string& temporary)
{
    if (temporary.size() >= kInFlightName)
        return -1;
    for (int i = 0; i < kInFlightSlots; ++i)
    {
        int expected = 0;
        if (!g_InFlightState[i].compare_exchange_strong(expected, 1))
            continue;
        std::memcpy(g_InFlight[i], temporary.c_str(), temporary.size() + 1);
        g_InFlightState[i].store(2, std::memory_order_release);
        return i;
    }
    return -1; // more writes at once than slots: not removed by a forced end
}

void Leave(int slot)
{
    if (slot >= 0)
        g_InFlightState[slot].store(0, std::memory_order_release);
}

// A temporary's name carries a marker of its own, so that nothing a person keeps beside the file
// ("<name>.backup", "<name>.orig01": six letters too) is taken for one.
constexpr char kTemporaryMarker[] = ".writing-";
constexpr size_t kTemporaryMarkerLength = sizeof kTemporaryMarker - 1;

// The name a path's links lead to in the end (the path itself when it is no link), followed
// whether or not the last one exists, so that a write replaces the target and keeps the link.
// A loop of links, or one past 40 steps, leaves the path as it is (the write then replaces it).
std::string FinalTarget(const std::string& path)
{
    std::string current = path;
    for (int step = 0; step < 40; ++step)
    {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        char target[4096];
        const ssize_t n = ::readlink(current.c_str(), target, sizeof(target) - 1);
        if (n <= 0)
            return path;
        target[n] = '\0';
        if (target[0] == '/')
            current = target;
        else
        {
            const size_t slash = current.find_last_of('/');
            current = slash == std::string::npos ? std::string(target) : current.substr(0, slash + 1) + target;
        }
    }
    return path;
}

// How many refused copies of one file are kept beside it: enough to look into the last few
// failures, not one for every start with a bad file.
constexpr int kKeptRefusedCopies = 3;
constexpr char kRefusedMarker[] = ".refused-";

// "<base>.refused-YYYYMMDDTHHMMSSZ" with an optional "-N": its stamp and N (1 without).
bool ParseRefusedName(const char* name, const std::string& base, std::string* stamp, long* n)
{
    const size_t marker = sizeof kRefusedMarker - 1;
    const size_t length = std::strlen(name);
    const size_t stampLength = 16; // YYYYMMDDTHHMMSSZ
    if (length < base.size() + marker + stampLength || std::strncmp(name, base.c_str(), base.size()) != 0 ||
        std::strncmp(name + base.size(), kRefusedMarker, marker) != 0)
        return false;
    const char* p = name + base.size() + marker;
    for (size_t i = 0; i < stampLength; ++i)
    {
        const char c = p[i];
        const bool ok = i == 8 ? c == 'T' : i == 15 ? c == 'Z' : (c >= '0' && c <= '9');
        if (!ok)
            return false;
    }
    *stamp = std::string(p, stampLength);
    *n = 1;
    const char* rest = p + stampLength;
    if (*rest == '\0')
        return true;
    if (*rest != '-' || rest[1] == '\0' || std::strlen(rest + 1) > 4)
        return false;
    long value = 0;
    for (const char* q = rest + 1; *q != '\0'; ++q)
    {
        if (*q < '0' || *q > '9')
            return false;
        value = value * 10 + (*q - '0');
    }
    *n = value;
    return true;
}

// The number the next refused copy of `path` made at `stamp` takes: past every one made then, so
// that a name given back by the pruning is never reused for a newer copy (it would sort as older).
int NextRefusedNumber(const std::string& path, const std::string& stamp)
{
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = ::opendir(ParentFolder(path).c_str());
    if (dir == nullptr)
        return 1;
    long highest = 0;
    while (dirent* entry = ::readdir(dir))
    {
        std::string at;
        long n = 0;
        if (ParseRefusedName(entry->d_name, base, &at, &n) && at == stamp && n > highest)
            highest = n;
    }
    ::closedir(dir);
    return highest >= 1000 ? 1 : int(highest) + 1;
}

// Removes all but the newest kKeptRefusedCopies refused copies of `path` (by their names' time).
void PruneRefusedCopies(const std::string& path)
{
    const std::string folder = ParentFolder(path);
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    struct Copy
    {
        std::string stamp;
        long n;
        std::string name;
    };
    std::vector<Copy> copies;
    while (dirent* entry = ::readdir(dir))
    {
        Copy c;
        if (ParseRefusedName(entry->d_name, base, &c.stamp, &c.n))
        {
            c.name = folder + "/" + entry->d_name;
            copies.push_back(std::move(c));
        }
    }
    ::closedir(dir);
    if (copies.size() <= size_t(kKeptRefusedCopies))
        return;
    std::sort(copies.begin(), copies.end(),
              [](const Copy& a, const Copy& b) { return a.stamp != b.stamp ? a.stamp > b.stamp : a.n > b.n; });
    for (size_t i = kKeptRefusedCopies; i < copies.size(); ++i)
    {
        struct stat st;
        // A file or a link (a link moved aside, its target untouched); never a folder. Quietly: the
        // refusal that made room says what was kept.
        if (::lstat(copies[i].name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            ::unlink(copies[i].name.c_str());
    }
}

bool IsStaleTemporaryName(const char* name, const std::string& base)
{
    const size_t length = std::strlen(name);
    if (length != base.size() + kTemporaryMarkerLength + 6 || std::strncmp(name, base.c_str(), base.size()) != 0 ||
        std::strncmp(name + base.size(), kTemporaryMarker, kTemporaryMarkerLength) != 0)
        return false;
    for (size_t i = base.size() + kTemporaryMarkerLength; i < length; ++i)
    {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}
} // namespace fileutil_detail

bool ReadWholeFile(const std::string& path, std::string* out, size_t maxSize)
{
    // Without blocking: a pipe at the name would hold the open until a writer came (for good at a
    // start), a device until it answered. Only a regular file is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0)
    {
        const int failed = errno;
        ::close(fd);
        errno = failed;
        return false;
    }
    if (!S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) > maxSize)
    {
        ::close(fd);
        errno = !S_ISREG(st.st_mode) ? EINVAL : EFBIG;
        return false;
    }
    std::string data;
    char buffer[16384];
    for (;;)
    {
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            const int failed = errno;
            ::close(fd);
            errno = failed;
            return false;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
        if (data.size() > maxSize)
        {
            ::close(fd);
            errno = EFBIG;
            return false;
        }
    }
    ::close(fd);
    *out = std::move(data);
    return true;
}

std::string ParentFolder(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool MakeDirectories(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    std::string parent = ParentFolder(path);
    if (parent != path && parent != "." && parent != "/" && !MakeDirectories(parent, mode))
        return false;
    if (::mkdir(path.c_str(), mode) == 0)
        return true;
    // Another thread or process may have made it meanwhile.
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace
{
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
} // namespace

namespace fileutil_detail
{
// The replacement itself, on the calling thread.
bool ReplaceWhole(const std::string& given, const void* data, size_t size, unsigned mode)
{
    // A link at the name stays: its target is what is replaced, whole, by a temporary beside it.
    const std::string path = fileutil_detail::FinalTarget(given);
    std::string folder = ParentFolder(path);
    if (!MakeDirectories(folder))
        return false;
    std::string temporary = path + fileutil_detail::kTemporaryMarker + "XXXXXX";
    int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0)
        return false;
    const int slot = fileutil_detail::Enter(temporary);
    // Held until the rename: another process's start (RemoveStaleTemporariesOf) leaves a
    // temporary whose writer lives, however old its time. The lock goes with its process.
    ::flock(fd, LOCK_EX | LOCK_NB);
    const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // During the end the data's write-back is started, not waited for (an fsync on a loaded disk
    // took 0.78 s of a one-second end): the rename still replaces the file whole for any end of
    // the process, and only a machine that stops within the kernel's write-back time could find
    // the old file, or on a file system without rename ordering an empty one (refused and moved
    // aside at the next start, never read as preferences).
    const bool ending = EndHasBegun();
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, static_cast<const char*>(data), size) &&
              (ending ? ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0 || errno == ENOSYS || errno == EINVAL
                      : ::fsync(fd) == 0);
    ok = (::close(fd) == 0) && ok;
    if (auto seam = fileutil_detail::g_WriteSeam.load())
        seam(temporary.c_str());
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0)
    {
        const int failed = errno; // the caller says why; the clean-up does not change it
        ::unlink(temporary.c_str());
        if (lockFd >= 0)
            ::close(lockFd);
        fileutil_detail::Leave(slot);
        errno = failed;
        return false;
    }
    if (lockFd >= 0)
        ::close(lockFd);
    fileutil_detail::Leave(slot);
    // Make the rename itself durable (not waited for during the end, as above).
    if (ending)
        return true;
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// A replacement of the end's, on a thread of its own: what it writes is its own copy, and it uses
// the kernel's calls and this file's tables alone, so the process may go on to its exit while it
// waits for the disk.
struct EndWrite
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ok = false;
    int error = 0;
    // The end's write before this one: waited for first, so that writes of one file land in the
    // order asked (a later one is never renamed under an earlier one still held).
    std::shared_ptr<EndWrite> previous;

    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return done; });
    }
};
// The end's last write, under its lock. Never destroyed: the exit's wait (WaitForEndWrites) runs
// after the program's static destructors.
struct EndWrites
{
    std::mutex mutex;
    std::shared_ptr<EndWrite> last;
};
EndWrites& TheEndWrites()
{
    static EndWrites* writes = new EndWrites;
    return *writes;
}
} // namespace fileutil_detail

bool WaitForEndWrites(double seconds)
{
    namespace d = fileutil_detail;
    std::shared_ptr<d::EndWrite> last;
    {
        d::EndWrites& writes = d::TheEndWrites();
        std::lock_guard<std::mutex> chain(writes.mutex);
        last = writes.last;
    }
    if (!last)
        return true;
    // The last one finishes after every earlier one (each waits for the one before).
    std::unique_lock<std::mutex> lock(last->mutex);
    return seconds > 0 ? last->finished.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return last->done; })
                       : last->done;
}

bool WriteFileAtomically(const std::string& given, const void* data, size_t size, unsigned mode)
{
    namespace d = fileutil_detail;
    if (!EndHasBegun())
        return d::ReplaceWhole(given, data, size, mode);
    // During the end even a started write-back is not the end's to wait for: a loaded disk held a
    // rename over the earlier file (the file system allocates the new file's blocks first) for most
    // of the end's second. The end waits kEndWriteWaitSeconds; past that the write goes on beside
    // the rest of the end, whose exit waits for it within the end's bound (WaitForEndWrites); a
    // process ended before it finishes leaves the old file or the new one whole, as any end does.
    auto state = std::make_shared<d::EndWrite>();
    try
    {
        std::string bytes(static_cast<const char*>(data), size);
        d::EndWrites& writes = d::TheEndWrites();
        std::lock_guard<std::mutex> chain(writes.mutex);
        state->previous = writes.last;
        std::thread([state, given, bytes = std::move(bytes), mode] {
            if (state->previous)
                state->previous->Wait();
            state->previous.reset();
            const bool ok = d::ReplaceWhole(given, bytes.data(), bytes.size(), mode);
            const int error = errno;
            std::lock_guard<std::mutex> lock(state->mutex);
            state->done = true;
            state->ok = ok;
            state->error = error;
            state->finished.notify_all();
        }).detach();
        writes.last = state;
    }
    catch (const std::exception&)
    {
        return d::ReplaceWhole(given, data, size, mode);
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    if (!state->finished.wait_for(lock, std::chrono::duration<double>(kEndWriteWaitSeconds),
                                  [&] { return state->done; }))
        return true; // under way: the new file whole, or the old one
    errno = state->error;
    return state->ok;
}

void RemoveInFlightTemporaries()
{
    namespace d = fileutil_detail;
    for (int i = 0; i < d::kInFlightSlots; ++i)
        if (d::g_InFlightState[i].load(std::memory_order_acquire) == 2)
            ::unlink(d::g_InFlight[i]);
}

int RemoveStaleTemporariesOf(const std::string& given)
{
    namespace d = fileutil_detail;
    // Beside the link's target, where WriteFileAtomically makes them.
    const std::string path = d::FinalTarget(given);
    const std::string folder = ParentFolder(path);
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty())
        return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    int removed = 0;
    while (dirent* entry = ::readdir(dir))
    {
        if (!d::IsStaleTemporaryName(entry->d_name, base))
            continue;
        const std::string name = folder + "/" + entry->d_name;
        struct stat st;
        if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const timespec& start = d::g_ProcessStart;
        const bool older = st.st_mtim.tv_sec < start.tv_sec ||
                           (st.st_mtim.tv_sec == start.tv_sec && st.st_mtim.tv_nsec < start.tv_nsec);
        if (!older)
            continue; // a write of this run, or of another process running now
        // A write still under way in a process that started earlier holds its lock.
        const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool idle = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (idle && ::unlink(name.c_str()) == 0)
        {
            ++removed;
            Log(LogLevel::kInfo, "Removed %s, a temporary file an earlier run left unfinished", name.c_str());
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

void SetAtomicWriteSeamForTesting(void (*seam)(const char* temporary))
{
    fileutil_detail::g_WriteSeam.store(seam);
}

std::string MoveRefusedFileAside(const std::string& path)
{
    char stamp[32];
    const time_t now = ::time(nullptr);
    struct tm parts;
    ::gmtime_r(&now, &parts);
    ::strftime(stamp, sizeof(stamp), "%Y%m%dT%H%M%SZ", &parts);
    const std::string base = path + ".refused-" + stamp;
    for (int n = fileutil_detail::NextRefusedNumber(path, stamp); n <= 1000; ++n)
    {
        const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
        // Never over another file: the rename fails when the name is taken.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
        {
            fileutil_detail::PruneRefusedCopies(path);
            return aside;
        }
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return std::string();
        // A file system without the no-replace rename: link then unlink.
        if (::link(path.c_str(), aside.c_str()) == 0)
        {
            ::unlink(path.c_str());
            fileutil_detail::PruneRefusedCopies(path);
            return aside;
        }
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}
} // namespace pal
