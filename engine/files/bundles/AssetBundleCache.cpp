#include "engine/files/bundles/AssetBundleCache.h"

#include <nettle/sha1.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include "engine/core/log/Log.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"
#include "engine/files/FileSystemHandler.h"

namespace bundlecache_detail
{
std::atomic<int32_t> g_NextFolderId{0};
Mutex g_CreateDirectoryMutex;
Mutex g_LibraryMutex;
core::string* g_LibraryPath = nullptr;
AssetBundleCache* g_Cache = nullptr;
// Held while the temporary folder is cleaned, while a folder is made there with its lock and while
// one leaves it for the cache: a cleaning never sees a new folder before its lock is held, nor a
// leaving one after its lock is let go. TempFolderTurn does the same between processes.
Mutex g_TempFolderMutex;
std::atomic<void (*)(const char*)> g_TempFolderUnlockedSeam{nullptr};
std::atomic<void (*)()> g_TempFolderTurnWaitSeam{nullptr};
std::atomic<uint32_t> g_TempFolderTurnBoundMs{kTempCacheFolderTurnBoundMs};
std::atomic<void (*)(CacheFolder*, const char*)> g_IndexScanSeam{nullptr};
// The cache root whose temporary folder was last cleaned by this process.
core::string* g_CleanedTempRoot = nullptr;

const char kHex[] = "0123456789abcdef";

core::string HashHex(const uint8_t* bytes, size_t count)
{
    core::string out;
    out.resize(count * 2);
    for (size_t i = 0; i < count; ++i)
    {
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 15];
    }
    return out;
}

// One decimal number filling the whole text (an optional '-' first); false otherwise.
bool ParseDecimal(const char* begin, const char* end, int64_t* out)
{
    if (begin == end)
        return false;
    bool negative = false;
    if (*begin == '-')
    {
        negative = true;
        ++begin;
        if (begin == end)
            return false;
    }
    uint64_t value = 0;
    for (const char* p = begin; p != end; ++p)
    {
        if (*p < '0' || *p > '9')
            return false;
        const uint64_t digit = uint64_t(*p - '0');
        if (value > (uint64_t(INT64_MAX) - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    *out = negative ? -int64_t(value) : int64_t(value);
    return true;
}

// Splits the text into "\n"-terminated lines; a last line without "\n" is kept too.
void SplitLines(const char* text, size_t length, dynamic_array<core::string>& lines)
{
    size_t start = 0;
    for (size_t i = 0; i < length; ++i)
    {
        if (text[i] == '\n')
        {
            lines.push_back(core::string(text + start, i - start, kMemString));
            start = i + 1;
        }
    }
    if (start < length)
        lines.push_back(core::string(text + start, length - start, kMemString));
}

bool ParseLine(const core::string& line, int64_t* out)
{
    return ParseDecimal(line.c_str(), line.c_str() + line.size(), out);
}

// A listed file must stay inside its item directory.
bool IsPlainRelativeName(const core::string& name)
{
    if (name.empty() || name[0] == '/' || name.find('\\') != core::string::npos ||
        name.find('\0') != core::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size())
    {
        size_t slash = name.find('/', start);
        if (slash == core::string::npos)
            slash = name.size();
        const core::string part = name.substr(start, slash - start);
        if (part.empty() || part == ".." || part == ".")
            return false;
        start = slash + 1;
    }
    return true;
}

bool ReadSmallFile(const core::string& path, core::string& out)
{
    if (!FileExists(path))
        return false;
    return ReadFileContents(out, path);
}

bool WriteIndexFile(const core::string& path, const core::string& text, uint32_t* written)
{
    File file;
    if (!file.Open(path.c_str(), kFileOpenWrite))
        return false;
    const bool ok = file.Write(text.c_str(), text.size());
    file.Close();
    // Excluded from device backups (a no-op mark here).
    SetFileAttributes(path, 10, 10);
    if (written != nullptr)
        *written = ok ? uint32_t(text.size()) : 0;
    return ok;
}

bool DirectoryHoldsLockedFile(const core::string& path)
{
    FileEnumerationRecords records(kMemTempAlloc);
    if (!GetFileSystem().Enumerate(path.c_str(), records, true, 0))
        return false;
    for (const FileEnumerationRecord& r : records)
        if (!r.isDirectory && IsFileLocked(core::string(r.path)))
            return true;
    return false;
}

// The walk looks at the folder's stop before each directory and each entry: false once it is asked.
bool ScanDirectory(CacheFolder& folder, const core::string& path, uint32_t filter,
                   dynamic_array<CacheItemRecord>& found)
{
    if (folder.IsIndexStopRequested())
        return false;
    if (void (*seam)(CacheFolder*, const char*) = g_IndexScanSeam.load(std::memory_order_acquire))
        seam(&folder, path.c_str());
    FileEnumerationRecords records(kMemTempAlloc);
    if (!GetFileSystem().Enumerate(path.c_str(), records, false, filter))
        return true;
    int64_t size = 0;
    bool holdsFiles = false;
    for (const FileEnumerationRecord& r : records)
    {
        if (folder.IsIndexStopRequested())
            return false;
        if (r.isDirectory)
        {
            if (!ScanDirectory(folder, core::string(r.path), 0, found))
                return false;
        }
        else
        {
            holdsFiles = true;
            size += int64_t(FileLength(core::string(r.path)));
        }
    }
    if (holdsFiles)
    {
        CacheItemRecord record;
        record.path = path;
        record.size = size;
        found.push_back(record);
    }
    return true;
}
} // namespace bundlecache_detail

namespace bcd = bundlecache_detail;

int64_t GetCacheCurrentTime()
{
    return int64_t(time(nullptr));
}

bool ParseCacheFolderIndex(const char* text, size_t length, int64_t* expiration, int64_t* oldest)
{
    dynamic_array<core::string> lines(kMemTempAlloc);
    bcd::SplitLines(text, length, lines);
    int64_t first = 0;
    if (lines.empty() || !bcd::ParseLine(lines[0], &first))
        return false;
    int64_t last = 0;
    if (lines.size() >= 2)
    {
        int64_t version = 0;
        if (!bcd::ParseLine(lines[1], &version) || version <= 0 || lines.size() < 3 || !bcd::ParseLine(lines[2], &last))
            return false;
    }
    *expiration = first;
    if (oldest != nullptr)
        *oldest = last;
    return true;
}

bool ParseCacheEntryIndex(const char* text, size_t length, int64_t* lastUse, dynamic_array<core::string>* files)
{
    dynamic_array<core::string> lines(kMemTempAlloc);
    bcd::SplitLines(text, length, lines);
    int64_t marker = 0, stamp = 0, count = 0;
    if (lines.size() < 3 || !bcd::ParseLine(lines[0], &marker) || marker >= 0 || !bcd::ParseLine(lines[1], &stamp) ||
        !bcd::ParseLine(lines[2], &count) || count < 0)
        return false;
    if (files != nullptr)
    {
        files->clear();
        if (uint64_t(count) > lines.size() - 3)
            return false;
        for (int64_t i = 0; i < count; ++i)
        {
            const core::string& name = lines[size_t(3 + i)];
            if (!bcd::IsPlainRelativeName(name))
            {
                files->clear();
                return false;
            }
            files->push_back(name);
        }
    }
    if (lastUse != nullptr)
        *lastUse = stamp;
    return true;
}

bool ReadItemInfo(const char* itemPath, int64_t* lastUse, dynamic_array<core::string>* files)
{
    core::string text;
    if (!bcd::ReadSmallFile(AppendPathName(itemPath, "__info"), text))
        return false;
    return ParseCacheEntryIndex(text.c_str(), text.size(), lastUse, files);
}

uint32_t WriteItemInfo(const char* itemPath, const dynamic_array<core::string>& files, int64_t time)
{
    char head[64];
    snprintf(head, sizeof(head), "-1\n%lld\n%d\n", (long long)time, int(files.size()));
    core::string text(head);
    for (const core::string& f : files)
    {
        text += f;
        text += "\n";
    }
    uint32_t written = 0;
    if (!bcd::WriteIndexFile(AppendPathName(itemPath, "__info"), text, &written))
        return 0;
    return written;
}

uint32_t WriteItemInfo(const char* itemPath, const dynamic_array<core::string>& files)
{
    return WriteItemInfo(itemPath, files, GetCacheCurrentTime());
}

void SetCacheLibraryPath(const char* path)
{
    Mutex::AutoLock lock(bcd::g_LibraryMutex);
    if (bcd::g_LibraryPath == nullptr)
        bcd::g_LibraryPath = QUARN_NEW(core::string, kMemString)();
    *bcd::g_LibraryPath = path != nullptr ? path : "";
}

core::string GetCacheRoot()
{
    Mutex::AutoLock lock(bcd::g_LibraryMutex);
    if (bcd::g_LibraryPath == nullptr || bcd::g_LibraryPath->empty())
        return core::string();
    return AppendPathName(*bcd::g_LibraryPath, "QuarnCache");
}

core::string GetCachePath(const char* relativeName, bool create)
{
    const core::string root = GetCacheRoot();
    if (root.empty())
        return root;
    const bool emptyName = relativeName == nullptr || relativeName[0] == 0;
    if (emptyName && !create)
        return root;
    const core::string path = emptyName ? root : AppendPathName(root, relativeName);
    if (create)
    {
        Mutex::AutoLock lock(bcd::g_CreateDirectoryMutex);
        if (!IsDirectoryAtPath(path) && !CreateDirectoryRecursive(path))
            return core::string();
    }
    return path;
}

namespace bundlecache_detail
{
// The temporary folder's turn between processes (each holds the in-process mutex first): a file
// lock on "<root>/Temp.lock" (beside the folder, whose cleaning would delete it inside), waited
// for where another process holds it. Another process's first disk copy cleans what it takes for
// an earlier run's leftovers: a folder made but not yet locked, or let go but not yet moved into
// the cache, looked like one, and was deleted under its maker. Each holds the turn for the
// making (a mkdir and a lock), the leaving (a rename) or the cleaning. Without the lock file
// (a root that cannot be written, a folder there) there is no turn between processes.
// The wait is bounded (g_TempFolderTurnBoundMs): a holder that is stopped or hung, or a program
// that inherited the lock, would hold every step of this process with it, the main thread's
// synchronous loads too. Past the bound the step goes on without the turn (TimedOut): it cleans
// nothing, and a move keeps its folder locked until it has left.
class TempFolderTurn
{
public:
    explicit TempFolderTurn(const core::string& root)
    {
        if (root.empty() || (!IsDirectoryAtPath(root) && !CreateDirectoryRecursive(root)))
            return;
        m_Path = AppendPathName(root, "Temp.lock");
        // Read and write, never truncated: whatever the name leads to keeps its bytes, and the
        // open of a named pipe there waits for no writer or reader.
        if (!m_File.Open(m_Path.c_str(), kFileOpenReadWrite))
            return;
        if (m_File.Lock(kFileLockExclusive))
        {
            m_Held = true;
            return;
        }
        // Held by another process (a failed lock closes the file).
        if (void (*seam)() = g_TempFolderTurnWaitSeam.load(std::memory_order_acquire))
            seam();
        const uint32_t bound = g_TempFolderTurnBoundMs.load(std::memory_order_relaxed);
        const std::chrono::steady_clock::time_point end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(bound);
        // flock has no timeout: tries again, at most every 50 ms.
        for (std::chrono::milliseconds pause(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50)))
        {
            if (m_File.Open(m_Path.c_str(), kFileOpenReadWrite) && m_File.Lock(kFileLockExclusive))
            {
                m_Held = true;
                return;
            }
            const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
            if (now >= end)
                break;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, end - now));
        }
        m_TimedOut = true;
        // On the heap: this may run on the 32 KiB background worker.
        char count[16];
        snprintf(count, sizeof(count), "%u", unsigned(bound));
        const core::string text = core::string("The cache's temporary folder is held by another process ('") + m_Path +
                                  "' locked for more than " + count +
                                  " ms): going on without its turn, its leftovers kept.";
        WriteLogEntry(text.c_str(), 0, __FILE__, __LINE__, kLogModeWarning, 0);
    }
    ~TempFolderTurn() { m_File.Close(); }
    TempFolderTurn(const TempFolderTurn&) = delete;
    TempFolderTurn& operator=(const TempFolderTurn&) = delete;
    // Held between processes (false without a lock file, or past the bound).
    bool Held() const { return m_Held; }
    // Another process held it past the bound.
    bool TimedOut() const { return m_TimedOut; }

private:
    File m_File;
    core::string m_Path;
    bool m_Held = false;
    bool m_TimedOut = false;
};

void CleanTempFolderOf(const core::string& root)
{
    if (g_CleanedTempRoot == nullptr)
        g_CleanedTempRoot = QUARN_NEW(core::string, kMemString)();
    *g_CleanedTempRoot = root;
    const core::string temp = AppendPathName(root, "Temp");
    if (!IsDirectoryAtPath(temp))
        return;
    FileEnumerationRecords records(kMemTempAlloc);
    if (!GetFileSystem().Enumerate(temp.c_str(), records, false, 0))
        return;
    for (const FileEnumerationRecord& r : records)
    {
        const core::string entry(r.path);
        const bool hasLock = FileExists(AppendPathName(entry, "__lock"));
        if (!hasLock || !DirectoryHoldsLockedFile(entry))
            DeleteFileOrDirectory(entry);
    }
}
} // namespace bundlecache_detail

core::string GetTempCacheFolder(File* lock)
{
    Mutex::AutoLock guard(bcd::g_TempFolderMutex);
    const core::string root = GetCacheRoot();
    std::optional<bcd::TempFolderTurn> turn;
    // A folder that stays for as long as its bundle is loaded: what a previous run left there (no
    // lock held) goes first, whether or not the cache has started (which cleans it too).
    if (lock != nullptr)
    {
        turn.emplace(root);
        // Past the turn's bound the cleaning waits for a later copy: what it would delete may be
        // the holder's folder in its gap.
        if (!root.empty() && !turn->TimedOut() &&
            (bcd::g_CleanedTempRoot == nullptr || *bcd::g_CleanedTempRoot != root))
            bcd::CleanTempFolderOf(root);
    }
    const core::string temp = GetCachePath("Temp", true);
    core::string folder = temp.empty() ? temp : CreateTemporaryCacheDirectory(temp + "/", 100);
    if (!folder.empty() && lock != nullptr)
        if (void (*seam)(const char*) = bcd::g_TempFolderUnlockedSeam.load(std::memory_order_acquire))
            seam(folder.c_str());
    if (!folder.empty() && lock != nullptr &&
        (!lock->Open(AppendPathName(folder, "__lock").c_str(), kFileOpenWrite) || !lock->Lock(kFileLockExclusive)))
    {
        lock->Close();
        DeleteFileOrDirectory(folder);
        folder.clear();
    }
    if (folder.empty())
        WriteLogEntry("Failed to get Caching Temp directory!", 0, __FILE__, __LINE__, kLogModeError, 0);
    return folder;
}

void CleanTempFolder()
{
    Mutex::AutoLock guard(bcd::g_TempFolderMutex);
    const core::string root = GetCacheRoot();
    if (root.empty())
        return;
    const bcd::TempFolderTurn turn(root);
    if (!turn.TimedOut())
        bcd::CleanTempFolderOf(root);
}

bool MoveTempCacheFolderOut(File& lock, const core::string& folder, const core::string& destination)
{
    Mutex::AutoLock guard(bcd::g_TempFolderMutex);
    const bcd::TempFolderTurn turn(GetCacheRoot());
    if (!turn.Held())
    {
        // No turn between processes: the folder leaves still locked (its open lock moves with it),
        // so no cleaning sees it unlocked in the temporary folder; its lock goes once it has left.
        const bool moved = MoveCacheFile(folder.c_str(), destination.c_str());
        lock.Lock(kFileLockRelease);
        lock.Close();
        DeleteFileOrDirectory(AppendPathName(moved ? destination : folder, "__lock"));
        return moved;
    }
    lock.Lock(kFileLockRelease);
    lock.Close();
    DeleteFileOrDirectory(AppendPathName(folder, "__lock"));
    if (void (*seam)(const char*) = bcd::g_TempFolderUnlockedSeam.load(std::memory_order_acquire))
        seam(folder.c_str());
    return MoveCacheFile(folder.c_str(), destination.c_str());
}

void SetTempCacheFolderSeams(void (*unlocked)(const char* folder), void (*turnWaited)())
{
    bcd::g_TempFolderUnlockedSeam.store(unlocked, std::memory_order_release);
    bcd::g_TempFolderTurnWaitSeam.store(turnWaited, std::memory_order_release);
}

void SetTempCacheFolderTurnBound(uint32_t milliseconds)
{
    bcd::g_TempFolderTurnBoundMs.store(milliseconds, std::memory_order_relaxed);
}

core::string CacheFolderItemName(const char* url, const char* name, const uint8_t hash[16])
{
    core::string base;
    if (name != nullptr && name[0] != 0)
    {
        if (!bcd::IsPlainRelativeName(core::string(name)))
            return core::string();
        base = DeletePathNameExtension(core::string(name));
    }
    else
    {
        core::string u(url != nullptr ? url : "");
        for (size_t i = 0; i < u.size(); ++i)
            if (u[i] == '\\')
                u[i] = '/';
        core::string last = GetLastPathNameComponent(u);
        const size_t q = last.find('?');
        if (q != core::string::npos)
            last = last.substr(0, q);
        if (!bcd::IsPlainRelativeName(last))
            return core::string();
        base = DeletePathNameExtension(last);
    }
    // A name from a script or URL must not lead out of the cache folder.
    if (base.empty() || !bcd::IsPlainRelativeName(base))
        return core::string();
    return base + "/" + bcd::HashHex(hash, 16);
}

core::string LegacyCacheItemName(const char* url, const uint8_t hash[16])
{
    core::string last = GetLastPathNameComponent(core::string(url != nullptr ? url : ""));
    const size_t q = last.find('?');
    if (q != core::string::npos)
        last = last.substr(0, q);
    bool zero = true;
    for (int i = 0; i < 16; ++i)
        zero = zero && hash[i] == 0;
    if (!zero)
        last += bcd::HashHex(hash, 16);
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, last.size(), reinterpret_cast<const uint8_t*>(last.c_str()));
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&ctx, SHA1_DIGEST_SIZE, digest);
    return bcd::HashHex(digest, SHA1_DIGEST_SIZE);
}

bool MoveCacheFile(const char* source, const char* destination)
{
    if (PathExists(core::string(destination)))
    {
        char message[2 * 1100];
        snprintf(message, sizeof(message), "Unable to move cache file '%s' to '%s': destination exists", source,
                 destination);
        WriteLogEntry(message, 0, __FILE__, __LINE__, kLogModeError, 0);
        return false;
    }
    FileEntryData from(ResolvePath(core::string(source)).c_str());
    FileEntryData to(ResolvePath(core::string(destination)).c_str());
    if (!FileEntryData::MoveEntry(from, to, 0))
    {
        char message[2 * 1100];
        snprintf(message, sizeof(message), "Unable to move cache file '%s' to '%s': error code - %d", source,
                 destination, int(from.GetError() != 0 ? from.GetError() : to.GetError()));
        WriteLogEntry(message, 0, __FILE__, __LINE__, kLogModeError, 0);
        return false;
    }
    SetFileAttributes(core::string(destination), 1, 0);
    return true;
}

bool MoveIntoCache(const char* source, const char* destination)
{
    const core::string dest(destination);
    if (IsDirectoryAtPath(dest) && !DeleteFileOrDirectory(dest))
        return false;
    const core::string parent = DeleteLastPathNameComponent(dest);
    if (!parent.empty() && !IsDirectoryAtPath(parent) && !CreateDirectoryRecursive(parent))
        return false;
    return MoveCacheFile(source, destination);
}

// ---------------------------------------------------------------------------------------------

CacheFolder::CacheFolder(const char* name, int64_t maximumBytes)
    : m_Id(++bcd::g_NextFolderId), m_Name(name), m_MaximumBytes(maximumBytes), m_InitialMaximumBytes(maximumBytes),
      m_Items(kMemDynamicArray), m_InUse(kMemDynamicArray)
{
    const core::string root = GetCacheRoot();
    m_Path = root.empty() ? root : AppendPathName(root, name);
}

CacheFolder::~CacheFolder()
{
    StopIndex();
}

void CacheFolder::Release()
{
    if (m_RefCount.fetch_sub(1) == 1)
    {
        CacheFolder* self = this;
        QUARN_DELETE(self, kMemDefault);
    }
}

int64_t CacheFolder::GetUsedBytes()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_UsedBytes;
}

void CacheFolder::WaitForIndex()
{
    // Joined even when it has already ended, so that no finished thread is left unjoined.
    if (m_ThreadStarted)
    {
        m_IndexThread.WaitForExit(false);
        m_ThreadStarted = false;
    }
}

void CacheFolder::StopIndex()
{
    m_Stop.store(true);
    WaitForIndex();
}

void CacheFolder::ReadFolderIndex(bool startThread)
{
    m_ExpirationTime = GetCacheCurrentTime() + kExpirationDelay;
    core::string text;
    int64_t expiration = 0;
    if (!m_Path.empty() && bcd::ReadSmallFile(AppendPathName(m_Path, "__info"), text) &&
        ParseCacheFolderIndex(text.c_str(), text.size(), &expiration, nullptr))
        m_ExpirationTime = expiration;
    if (!startThread)
    {
        m_Done.store(true, std::memory_order_release);
        return;
    }
    WaitForIndex();
    {
        Mutex::AutoLock lock(m_Mutex);
        m_UsedBytes = 0;
        m_Items.clear();
    }
    m_Stop.store(false);
    m_Done.store(false);
    m_IndexThread.SetName("ReadCacheIndex");
    m_ThreadStarted = true;
    m_IndexThread.Run(&CacheFolder::IndexThreadMain, this);
}

void* CacheFolder::IndexThreadMain(void* self)
{
    static_cast<CacheFolder*>(self)->ScanIndex();
    return nullptr;
}

void CacheFolder::ScanIndex()
{
    dynamic_array<CacheItemRecord> found(kMemTempAlloc);
    if (!m_Path.empty() &&
        !bcd::ScanDirectory(*this, m_Path, kEnumerateSkipHiddenFiles | kEnumerateSkipVisibleFiles, found))
        return;
    std::sort(found.begin(), found.end(),
              [](const CacheItemRecord& a, const CacheItemRecord& b) { return a.path < b.path; });
    for (const CacheItemRecord& r : found)
    {
        // Stopped part way: the folder index is not written from a part of the items.
        if (m_Stop.load())
            return;
        AddItem(r.path.c_str(), r.size);
    }
    Mutex::AutoLock lock(m_Mutex);
    WriteFolderIndex();
    m_Done.store(true, std::memory_order_release);
}

void CacheFolder::WriteFolderIndex()
{
    Mutex::AutoLock lock(m_Mutex);
    if (m_ReadOnly != 0 || m_Path.empty() || !IsDirectoryAtPath(m_Path))
        return;
    char text[96];
    snprintf(text, sizeof(text), "%llu\n%d\n%llu\n", (unsigned long long)m_ExpirationTime, 1,
             (unsigned long long)(m_Items.empty() ? 0 : m_Items[0].lastUse));
    bcd::WriteIndexFile(AppendPathName(m_Path, "__info"), core::string(text), nullptr);
}

core::string CacheFolder::GetItemPath(const char* relativeName, bool create)
{
    if (m_Path.empty())
        return m_Path;
    const core::string path = AppendPathName(m_Path, relativeName);
    if (create)
    {
        Mutex::AutoLock lock(bcd::g_CreateDirectoryMutex);
        if (!IsDirectoryAtPath(path) && !CreateDirectoryRecursive(path))
            return core::string();
    }
    return path;
}

bool CacheFolder::ItemExists(const char* relativeName, core::string& path, dynamic_array<core::string>& files)
{
    files.clear();
    path = m_Path.empty() ? m_Path : AppendPathName(m_Path, relativeName);
    return !path.empty() && ReadItemInfo(path.c_str(), nullptr, &files);
}

void CacheFolder::InsertRecordNoLock(const CacheItemRecord& record)
{
    size_t at = m_Items.size();
    while (at > 0 && m_Items[at - 1].lastUse > record.lastUse)
        --at;
    m_Items.insert(m_Items.begin() + at, record);
}

void CacheFolder::AddItem(const char* itemPath, int64_t size)
{
    int64_t stamp = 0;
    if (!ReadItemInfo(itemPath, &stamp, nullptr))
        stamp = 0;
    if (stamp >= 1 && stamp < GetCacheCurrentTime() - kExpirationDelay)
    {
        DeleteFileOrDirectory(core::string(itemPath));
        return;
    }
    CacheItemRecord record;
    record.path = itemPath;
    record.size = size;
    record.lastUse = stamp;
    const core::string last = GetLastPathNameComponent(record.path);
    const size_t at = last.rfind('@');
    int64_t number = 0;
    if (at != core::string::npos && bcd::ParseDecimal(last.c_str() + at + 1, last.c_str() + last.size(), &number) &&
        number >= INT32_MIN && number <= INT32_MAX)
        record.number = int32_t(number);
    Mutex::AutoLock lock(m_Mutex);
    m_UsedBytes += size;
    InsertRecordNoLock(record);
}

void CacheFolder::TouchItem(const char* itemPath, int64_t time)
{
    Mutex::AutoLock lock(m_Mutex);
    for (size_t i = 0; i < m_Items.size(); ++i)
    {
        if (m_Items[i].path == itemPath)
        {
            CacheItemRecord record = m_Items[i];
            m_Items.erase(m_Items.begin() + i);
            record.lastUse = time;
            InsertRecordNoLock(record);
            return;
        }
    }
}

bool CacheFolder::IsInUseNoLock(const char* path) const
{
    for (const core::string& p : m_InUse)
        if (p == path)
            return true;
    return false;
}

void CacheFolder::MarkItemInUse(const char* itemPath)
{
    Mutex::AutoLock lock(m_Mutex);
    if (!IsInUseNoLock(itemPath))
        m_InUse.push_back(core::string(itemPath));
}

bool CacheFolder::ReleaseItemInUse(const char* itemPath)
{
    Mutex::AutoLock lock(m_Mutex);
    for (size_t i = 0; i < m_InUse.size(); ++i)
    {
        if (m_InUse[i] == itemPath)
        {
            m_InUse.erase(m_InUse.begin() + i);
            return true;
        }
    }
    return false;
}

bool CacheFolder::IsItemInUse(const char* itemPath)
{
    Mutex::AutoLock lock(m_Mutex);
    return IsInUseNoLock(itemPath);
}

int64_t CacheFolder::GetAvailableSpace()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_UsedBytes >= m_MaximumBytes ? 0 : m_MaximumBytes - m_UsedBytes;
}

bool CacheFolder::TryEvictNoLock(size_t index)
{
    const CacheItemRecord& record = m_Items[index];
    if (!IsDirectoryAtPath(record.path) || IsInUseNoLock(record.path.c_str()) ||
        bcd::DirectoryHoldsLockedFile(record.path) || !DeleteFileOrDirectory(record.path))
        return false;
    m_UsedBytes -= record.size;
    m_Items.erase(m_Items.begin() + index);
    return true;
}

bool CacheFolder::MakeSpace(int64_t bytesNeeded)
{
    int64_t available = GetAvailableSpace();
    if (available >= bytesNeeded)
        return true;
    Mutex::AutoLock lock(m_Mutex);
    for (size_t i = 0; i < m_Items.size() && available < bytesNeeded;)
    {
        const int64_t size = m_Items[i].size;
        if (TryEvictNoLock(i))
            available += size;
        else
            ++i;
    }
    return available >= bytesNeeded;
}

bool CacheFolder::Trim(int64_t bytesNeeded)
{
    Mutex::AutoLock lock(m_Mutex);
    for (size_t i = 0; i < m_Items.size() && m_MaximumBytes - m_UsedBytes < bytesNeeded;)
    {
        if (!TryEvictNoLock(i))
            ++i;
    }
    return m_MaximumBytes - m_UsedBytes >= bytesNeeded;
}

void CacheFolder::GetItems(dynamic_array<CacheItemRecord>& out)
{
    Mutex::AutoLock lock(m_Mutex);
    out.assign(m_Items.begin(), m_Items.end());
}

// ---------------------------------------------------------------------------------------------

AssetBundleCache::AssetBundleCache() : m_Folders(kMemDynamicArray) {}

AssetBundleCache::~AssetBundleCache()
{
    ClearCacheFolders();
}

CacheFolder* AssetBundleCache::AddCacheFolder(const char* name, int64_t maximumBytes)
{
    CacheFolder* folder = QUARN_NEW(CacheFolder, kMemDefault)(name, maximumBytes);
    m_Folders.push_back(folder);
    folder->ReadFolderIndex(true);
    m_Default = folder;
    m_Current = folder;
    return folder;
}

void AssetBundleCache::WaitForIndexes()
{
    for (CacheFolder* folder : m_Folders)
        folder->WaitForIndex();
}

void AssetBundleCache::StopIndexes()
{
    for (CacheFolder* folder : m_Folders)
        folder->StopIndex();
}

void AssetBundleCache::ClearCacheFolders()
{
    for (CacheFolder* folder : m_Folders)
        folder->Release();
    m_Folders.clear();
    m_Current = nullptr;
    m_Default = nullptr;
}

bool AssetBundleCache::FindCachedItem(const char* url, const char* name, const uint8_t hash[16], CacheFolder** folder,
                                      core::string& itemPath, dynamic_array<core::string>& files)
{
    const core::string item = CacheFolderItemName(url, name, hash);
    if (item.empty())
        return false;
    for (CacheFolder* f : m_Folders)
    {
        if (f->ItemExists(item.c_str(), itemPath, files))
        {
            *folder = f;
            return true;
        }
    }
    if (url == nullptr || url[0] == 0 || m_Default == nullptr || m_Current == nullptr)
        return false;
    const core::string legacy = LegacyCacheItemName(url, hash);
    core::string legacyPath;
    if (!m_Default->ItemExists(legacy.c_str(), legacyPath, files))
        return false;
    itemPath = AppendPathName(m_Current->GetPath(), item);
    if (!MoveIntoCache(legacyPath.c_str(), itemPath.c_str()))
        return false;
    *folder = m_Current;
    return true;
}

bool AssetBundleCache::ReleaseItemInAllCaches(const char* path)
{
    for (CacheFolder* f : m_Folders)
        if (f->ReleaseItemInUse(path))
            return true;
    return false;
}

AssetBundleCache& GetAssetBundleCache()
{
    if (bcd::g_Cache == nullptr)
    {
        bcd::g_Cache = QUARN_NEW(AssetBundleCache, kMemDefault)();
        bcd::g_Cache->ClearCacheFolders();
        bcd::g_Cache->AddCacheFolder("Shared", INT64_MAX);
        CleanTempFolder();
        bcd::g_Cache->SetReady(true);
    }
    return *bcd::g_Cache;
}

void StopAssetBundleCacheIndexes()
{
    if (bcd::g_Cache != nullptr)
        bcd::g_Cache->StopIndexes();
}

void SetCacheIndexScanSeam(void (*entered)(CacheFolder* folder, const char* directory))
{
    bcd::g_IndexScanSeam.store(entered, std::memory_order_release);
}

void ResetAssetBundleCacheForTests()
{
    if (bcd::g_Cache != nullptr)
    {
        QUARN_DELETE(bcd::g_Cache, kMemDefault);
        bcd::g_Cache = nullptr;
    }
}
