#include "platform/pal/RemoteMediaPolicy.h"

#include "platform/pal/FileUtil.h"
#include "platform/pal/Folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pal
{
namespace remotemedia_detail
{
std::atomic<double> g_Timeout{kRemoteMediaTimeoutSeconds};
std::atomic<uint64_t> g_MaxBody{kRemoteMediaMaxBodyBytes};
std::atomic<uint64_t> g_Held{0};
std::atomic<uint64_t> g_PeakHeld{0};
std::atomic<uint64_t> g_Budget{kRemoteMediaProcessBudgetBytes};
std::atomic<uint64_t> g_Bodies{0};

// The app's temporary cache folder for bodies (not the system's temporary folder, which may be
// memory); empty when it cannot be told or made.
std::string BodyFolder()
{
    std::optional<std::string> caches = GetFolders().Path(Folder::kCaches);
    if (!caches || caches->empty())
        return std::string();
    const std::string folder = *caches + "/RemoteMedia";
    return MakeDirectories(folder) ? folder : std::string();
}

// An unnamed file in that folder: nothing is left behind, whatever ends the process.
int OpenUnnamedFile()
{
    const std::string folder = BodyFolder();
    if (folder.empty())
        return -1;
    const char* dir = folder.c_str();
    int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string pattern = std::string(dir) + "/media-body-XXXXXX";
    fd = mkostemp(&pattern[0], O_CLOEXEC);
    if (fd >= 0)
        unlink(pattern.c_str());
    return fd;
}
} // namespace remotemedia_detail

namespace remotemedia_detail
{
std::atomic<double> g_StallSeconds{kRemoteMediaStallSeconds};
} // namespace remotemedia_detail

RemoteMediaLimits GetRemoteMediaLimits()
{
    RemoteMediaLimits limits;
    limits.timeoutSeconds = remotemedia_detail::g_Timeout.load();
    limits.maxBodyBytes = remotemedia_detail::g_MaxBody.load();
    limits.stallSeconds = remotemedia_detail::g_StallSeconds.load();
    return limits;
}

void SetRemoteMediaStallSecondsForTesting(double seconds)
{
    remotemedia_detail::g_StallSeconds.store(seconds > 0.0 ? seconds : kRemoteMediaStallSeconds);
}

bool RemoteMediaDeadline::Within(double elapsedSeconds, uint64_t received, bool* stalled)
{
    if (stalled != nullptr)
        *stalled = false;
    if (elapsedSeconds > RemoteMediaAllowedSeconds(m_Limits, received))
        return false;
    if (!m_Begun)
    {
        if (received == 0)
            return true;
        m_Begun = true;
        m_WindowStart = elapsedSeconds;
        m_WindowBytes = received;
        return true;
    }
    if (elapsedSeconds - m_WindowStart < m_Limits.stallSeconds)
        return true;
    const double floor = kRemoteMediaStallFloorBytesPerSecond * m_Limits.stallSeconds;
    if (double(received - m_WindowBytes) < floor)
    {
        if (stalled != nullptr)
            *stalled = true;
        return false;
    }
    m_WindowStart = elapsedSeconds;
    m_WindowBytes = received;
    return true;
}

double RemoteMediaDeadline::NextCheck(double elapsedSeconds, uint64_t received) const
{
    double next = RemoteMediaAllowedSeconds(m_Limits, received);
    if (m_Begun)
        next = std::min(next, m_WindowStart + m_Limits.stallSeconds);
    else if (received > 0)
        next = std::min(next, elapsedSeconds + m_Limits.stallSeconds);
    return std::max(next, elapsedSeconds);
}

void SetRemoteMediaProcessBudgetForTesting(uint64_t bytes)
{
    remotemedia_detail::g_Budget.store(bytes > 0 ? bytes : kRemoteMediaProcessBudgetBytes);
}

uint64_t RemoteMediaBodiesBytes()
{
    return remotemedia_detail::g_Bodies.load();
}

void SetRemoteMediaLimitsForTesting(double timeoutSeconds, uint64_t maxBodyBytes)
{
    remotemedia_detail::g_Timeout.store(timeoutSeconds > 0.0 ? timeoutSeconds : kRemoteMediaTimeoutSeconds);
    remotemedia_detail::g_MaxBody.store(maxBodyBytes > 0 ? maxBodyBytes : kRemoteMediaMaxBodyBytes);
}

uint64_t RemoteMediaHeldBytes()
{
    return remotemedia_detail::g_Held.load();
}

uint64_t RemoteMediaPeakHeldBytes()
{
    return remotemedia_detail::g_PeakHeld.load();
}

void ResetRemoteMediaPeakHeldBytes()
{
    remotemedia_detail::g_PeakHeld.store(remotemedia_detail::g_Held.load());
}

void RemoteMediaBody::Count()
{
    const size_t now = m_Pending.capacity();
    if (now == m_Counted)
        return;
    const uint64_t held = remotemedia_detail::g_Held.fetch_add(now - m_Counted) + (now - m_Counted);
    m_Counted = now;
    uint64_t peak = remotemedia_detail::g_PeakHeld.load();
    while (held > peak && !remotemedia_detail::g_PeakHeld.compare_exchange_weak(peak, held))
    {
    }
}

std::string RemoteMediaTooLargeMessage(const std::string& url, uint64_t limit)
{
    return "Media download of " + url + " refused: larger than the " + std::to_string(limit) + "-byte limit";
}

RemoteMediaBody::RemoteMediaBody(uint64_t maxBytes) : m_Limit(maxBytes) {}

RemoteMediaBody::~RemoteMediaBody()
{
    remotemedia_detail::g_Held.fetch_sub(m_Counted);
    remotemedia_detail::g_Bodies.fetch_sub(m_Charged);
    if (m_File >= 0)
        close(m_File);
}

bool RemoteMediaBody::OpenFile()
{
    if (m_File < 0)
        m_File = remotemedia_detail::OpenUnnamedFile();
    return m_File >= 0;
}

bool RemoteMediaBody::Flush()
{
    if (m_Pending.empty())
        return true;
    if (!OpenFile())
        return false;
    // The disk the folder is on keeps its reserve free.
    struct statvfs disk;
    if (fstatvfs(m_File, &disk) == 0 &&
        uint64_t(disk.f_bavail) * disk.f_frsize < m_Pending.size() + kRemoteMediaDiskReserveBytes)
    {
        m_OverDisk = true;
        return false;
    }
    size_t done = 0;
    while (done < m_Pending.size())
    {
        const ssize_t n = pwrite(m_File, m_Pending.data() + done, m_Pending.size() - done, off_t(m_Flushed + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    m_Flushed += m_Pending.size();
    m_Pending.clear();
    return true;
}

bool RemoteMediaBody::Append(const void* bytes, size_t count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_TooLarge || m_Failed)
        return false;
    if (count > m_Limit - std::min<uint64_t>(m_Limit, m_Flushed + m_Pending.size()))
    {
        m_TooLarge = true;
        return false;
    }
    // Every body alive counts against the process's budget: many endless bodies at once end
    // at the budget, not at the disk.
    const uint64_t total = remotemedia_detail::g_Bodies.fetch_add(count) + count;
    if (total > remotemedia_detail::g_Budget.load())
    {
        remotemedia_detail::g_Bodies.fetch_sub(count);
        m_OverBudget = true;
        return false;
    }
    m_Charged += count;
    if (m_Pending.capacity() < kRemoteMediaHeldBytes)
        m_Pending.reserve(kRemoteMediaHeldBytes);
    m_PeakHeld = std::max(m_PeakHeld, m_Pending.capacity());
    Count();
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    while (count > 0)
    {
        const size_t take = std::min(count, kRemoteMediaHeldBytes - m_Pending.size());
        m_Pending.insert(m_Pending.end(), in, in + take);
        in += take;
        count -= take;
        if (m_Pending.size() == kRemoteMediaHeldBytes && !Flush())
        {
            m_Failed = !m_OverDisk;
            return false;
        }
    }
    return true;
}

bool RemoteMediaBody::Announce(uint64_t length)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (length > m_Limit)
        m_TooLarge = true;
    // A body announced past what the budget has left would be refused part-way: at once instead.
    const uint64_t budget = remotemedia_detail::g_Budget.load();
    const uint64_t others = remotemedia_detail::g_Bodies.load() - std::min(m_Charged, remotemedia_detail::g_Bodies.load());
    if (!m_TooLarge && length > budget - std::min(budget, others))
        m_OverBudget = true;
    return !m_TooLarge && !m_OverBudget;
}

size_t RemoteMediaBody::ReadAt(uint64_t position, void* out, size_t count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const uint64_t size = m_Flushed + m_Pending.size();
    if (position >= size || count == 0)
        return 0;
    count = size_t(std::min<uint64_t>(count, size - position));
    uint8_t* to = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < count && position + done < m_Flushed)
    {
        const size_t want = size_t(std::min<uint64_t>(count - done, m_Flushed - (position + done)));
        const ssize_t n = pread(m_File, to + done, want, off_t(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return done;
        done += size_t(n);
    }
    if (done < count)
    {
        const uint64_t from = position + done - m_Flushed;
        std::memcpy(to + done, m_Pending.data() + from, count - done);
        done = count;
    }
    return done;
}

uint64_t RemoteMediaBody::Size() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Flushed + m_Pending.size();
}

bool RemoteMediaBody::TooLarge() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_TooLarge || m_OverBudget || m_OverDisk;
}

bool RemoteMediaBody::OverBudget() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_OverBudget || m_OverDisk;
}

std::string RemoteMediaBody::RefusalMessage(const std::string& url) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_OverBudget)
        return "Media download of " + url + " refused: the media downloads in flight would hold more than the " +
               std::to_string(remotemedia_detail::g_Budget.load()) + "-byte budget";
    if (m_OverDisk)
        return "Media download of " + url + " refused: its disk would keep less than " +
               std::to_string(kRemoteMediaDiskReserveBytes) + " bytes free";
    return RemoteMediaTooLargeMessage(url, m_Limit);
}

bool RemoteMediaBody::Failed() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Failed;
}

size_t RemoteMediaBody::HeldBytes() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Pending.capacity();
}

size_t RemoteMediaBody::PeakHeldBytes() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_PeakHeld;
}

void RemoteMediaBody::Clear()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Pending.clear();
    m_Flushed = 0;
    remotemedia_detail::g_Bodies.fetch_sub(m_Charged);
    m_Charged = 0;
    m_TooLarge = false;
    m_OverBudget = false;
    m_OverDisk = false;
    m_Failed = false;
    if (m_File >= 0 && ftruncate(m_File, 0) != 0)
    {
        close(m_File);
        m_File = -1;
    }
}
} // namespace pal
