#pragma once
// One policy for the bodies of remote media, used by the engine's video provider and by the
// platform's media player: how long a download may take, how much of a body is accepted, and how
// much of it is held in memory. A body is written to an unnamed file in the app's temporary cache
// folder as it arrives (RemoteMediaBody), holding one 64 KiB buffer in memory whatever its size;
// past the size limit, past the process's budget of bodies in flight (summed over every body
// alive) or where the folder's disk would keep less than a reserve free, the download is refused
// with a message. Time: a download fails once it has taken longer than
// the time-out plus a second for each 64 KiB received, so a server that never answers or drips
// fails as the time-out says while a large clip on a slow line still arrives.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace pal
{
constexpr double kRemoteMediaTimeoutSeconds = 60.0;
constexpr double kRemoteMediaMinimumBytesPerSecond = 64.0 * 1024.0;
// A body that has begun but whose rate then stays under the floor for a whole stall window is
// ended at once, however much came before: a server that sends most of a large body fast and
// then drips would otherwise hold the download (and its share of the budget) for the second per
// 64 KiB that the bytes before earned (an hour for 256 MiB).
constexpr double kRemoteMediaStallSeconds = 15.0;
constexpr double kRemoteMediaStallFloorBytesPerSecond = 4.0 * 1024.0;
constexpr uint64_t kRemoteMediaMaxBodyBytes = 256ull << 20;
// What one body holds in memory (its write buffer); the rest is on disk.
constexpr size_t kRemoteMediaHeldBytes = 64 * 1024;
// The bytes every body alive may hold together (two bodies at the size limit), and the free
// space a body leaves on the cache folder's disk.
constexpr uint64_t kRemoteMediaProcessBudgetBytes = 512ull << 20;
constexpr uint64_t kRemoteMediaDiskReserveBytes = 64ull << 20;

struct RemoteMediaLimits
{
    double timeoutSeconds = kRemoteMediaTimeoutSeconds;
    uint64_t maxBodyBytes = kRemoteMediaMaxBodyBytes;
    double stallSeconds = kRemoteMediaStallSeconds;
};

RemoteMediaLimits GetRemoteMediaLimits();
// Both paths follow (tests make them small); 0 or less restores each default.
void SetRemoteMediaLimitsForTesting(double timeoutSeconds, uint64_t maxBodyBytes);
// The process budget (0 restores the default) and the bytes every body alive holds now.
void SetRemoteMediaProcessBudgetForTesting(uint64_t bytes);
uint64_t RemoteMediaBodiesBytes();

// The stall window (0 or less restores the default).
void SetRemoteMediaStallSecondsForTesting(double seconds);

// The seconds a download that has received `received` bytes may have taken.
inline double RemoteMediaAllowedSeconds(const RemoteMediaLimits& limits, uint64_t received)
{
    return limits.timeoutSeconds + double(received) / kRemoteMediaMinimumBytesPerSecond;
}

// Both time rules of one download, asked as it goes: the whole may take what
// RemoteMediaAllowedSeconds allows, and once bytes have come, every stall window must bring at
// least the floor's worth (the windows follow each other from the first byte on, so a drip is
// ended between one and two windows after it began).
class RemoteMediaDeadline
{
public:
    explicit RemoteMediaDeadline(const RemoteMediaLimits& limits) : m_Limits(limits) {}
    // False once the download must end; `stalled` tells which rule ended it.
    bool Within(double elapsedSeconds, uint64_t received, bool* stalled = nullptr);
    // The latest time the download may still go on without more bytes (to wait until).
    double NextCheck(double elapsedSeconds, uint64_t received) const;

private:
    RemoteMediaLimits m_Limits;
    bool m_Begun = false;
    double m_WindowStart = 0.0;
    uint64_t m_WindowBytes = 0;
};

// The memory every remote body of the process holds now, and the most it held at once since the
// last reset (tests weigh many players at once by it).
uint64_t RemoteMediaHeldBytes();
uint64_t RemoteMediaPeakHeldBytes();
void ResetRemoteMediaPeakHeldBytes();

// "Media download of <url> refused: larger than the <limit>-byte limit".
std::string RemoteMediaTooLargeMessage(const std::string& url, uint64_t limit);

// A downloaded body: appended as it arrives, then read at any position. Safe to append from one
// thread while another asks its size.
class RemoteMediaBody
{
public:
    explicit RemoteMediaBody(uint64_t maxBytes = GetRemoteMediaLimits().maxBodyBytes);
    ~RemoteMediaBody();
    RemoteMediaBody(const RemoteMediaBody&) = delete;
    RemoteMediaBody& operator=(const RemoteMediaBody&) = delete;

    // False once the body would pass its limit (nothing of it is kept) or the file fails; every
    // later append is refused too.
    bool Append(const void* bytes, size_t count);
    // An announced length: false (and refused from then on) when it passes the limit.
    bool Announce(uint64_t length);
    // Bytes copied; 0 past the end or on failure.
    size_t ReadAt(uint64_t position, void* out, size_t count);
    uint64_t Size() const;
    // Refused for its size, or for the process's budget or the disk (OverBudget says which).
    bool TooLarge() const;
    bool OverBudget() const;
    // Why it was refused, for the log ("Media download of <url> refused: ...").
    std::string RefusalMessage(const std::string& url) const;
    bool Failed() const;
    uint64_t Limit() const { return m_Limit; }
    // Memory the body holds now and the most it held (its buffer's capacity).
    size_t HeldBytes() const;
    size_t PeakHeldBytes() const;
    // Forgets everything (a new response starts the body over).
    void Clear();

private:
    bool Flush();
    bool OpenFile();
    // Brings the process's count in line with the buffer's capacity.
    void Count();

    mutable std::mutex m_Mutex;
    uint64_t m_Limit;
    int m_File = -1;
    uint64_t m_Flushed = 0;
    std::vector<uint8_t> m_Pending;
    size_t m_PeakHeld = 0;
    size_t m_Counted = 0;
    uint64_t m_Charged = 0; // bytes counted against the process budget
    bool m_TooLarge = false;
    bool m_OverBudget = false;
    bool m_OverDisk = false;
    bool m_Failed = false;
};
} // namespace pal
