#include "engine/files/FileSystem.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/LocalFileSystem.h"
#include "engine/files/HandlerChain.h"
#include "engine/files/MemoryFileSystem.h"
#include "engine/files/archive/ArchiveFileSystem.h"
#include "platform/pal/EndSignals.h"
#include "platform/pal/FileUtil.h"

static FileSystem* g_FileSystem = nullptr;
static char g_CurrentDirectory[kFilePathBufferSize] = {0};
static Mutex g_CurrentDirectoryMutex;

void CreateFileSystem()
{
    if (g_FileSystem == nullptr)
        g_FileSystem = QUARN_NEW(FileSystem, kMemFile)();
}

void DestroyFileSystem()
{
    if (g_FileSystem != nullptr)
    {
        FileSystem* fs = g_FileSystem;
        g_FileSystem = nullptr;
        QUARN_DELETE(fs, kMemFile);
    }
}

FileSystem* GetFileSystemPointer()
{
    return g_FileSystem;
}

FileSystem& GetFileSystem()
{
    return *g_FileSystem;
}

FileSystem::FileSystem()
    : m_PlayerDataArchive(nullptr), m_HandlerChain(nullptr), m_Handlers(kMemFile), m_MemoryAcquisitions(0)
{
    m_LocalFileSystem = QUARN_NEW(LocalFileSystemiPhone, kMemFile)();
    m_DefaultHandler = m_LocalFileSystem;
    m_MemoryFileSystem = QUARN_NEW(MemoryFileSystem, kMemFile)("mem:/");
}

FileSystem::~FileSystem()
{
    QUARN_DELETE(m_MemoryFileSystem, kMemFile);
    m_MemoryFileSystem = nullptr;
    if (m_PlayerDataArchive != nullptr)
    {
        QUARN_DELETE(m_PlayerDataArchive, kMemFile);
        m_PlayerDataArchive = nullptr;
    }
    if (m_HandlerChain != nullptr)
    {
        m_DefaultHandler = nullptr;
        QUARN_DELETE(m_HandlerChain, kMemFile);
        m_HandlerChain = nullptr;
    }
    QUARN_DELETE(m_LocalFileSystem, kMemFile);
    m_LocalFileSystem = nullptr;
}

FileSystemHandler* FileSystem::FindHandler(const char* path)
{
    ReadWriteLock::AutoReadLock lock(m_Lock);
    for (size_t i = m_Handlers.size(); i-- > 0;)
        if (m_Handlers[i]->HandlesPath(path))
            return m_Handlers[i];
    return m_DefaultHandler;
}

bool FileSystem::Mount(FileSystemHandler* handler)
{
    if (handler == nullptr)
        return false;
    ReadWriteLock::AutoWriteLock lock(m_Lock);
    for (size_t i = 0; i < m_Handlers.size(); ++i)
        if (m_Handlers[i] == handler)
            return false;
    m_Handlers.push_back(handler);
    return true;
}

bool FileSystem::Unmount(FileSystemHandler* handler)
{
    ReadWriteLock::AutoWriteLock lock(m_Lock);
    for (size_t i = 0; i < m_Handlers.size(); ++i)
    {
        if (m_Handlers[i] == handler)
        {
            m_Handlers.erase(m_Handlers.begin() + i);
            return true;
        }
    }
    return false;
}

dynamic_array<FileSystemHandler*> FileSystem::GetRegisteredHandlers()
{
    ReadWriteLock::AutoReadLock lock(m_Lock);
    return m_Handlers;
}

core::string FileSystem::ToAbsolutePath(const char* path)
{
    {
        ReadWriteLock::AutoReadLock lock(m_Lock);
        for (size_t i = m_Handlers.size(); i-- > 0;)
            if (m_Handlers[i]->IsAbsolutePath(path))
                return core::string(path);
    }
    return m_LocalFileSystem->ToAbsolutePath(path);
}

bool FileSystem::IsAbsolutePath(const char* path)
{
    {
        ReadWriteLock::AutoReadLock lock(m_Lock);
        for (size_t i = m_Handlers.size(); i-- > 0;)
            if (m_Handlers[i]->IsAbsolutePath(path))
                return true;
    }
    return m_LocalFileSystem->IsAbsolutePath(path);
}

bool FileSystem::Delete(const char* path, bool recursive)
{
    FileEntryData entry(path);
    return entry.GetHandler() ? entry.GetHandler()->Delete(entry, recursive) : false;
}

bool FileSystem::Enumerate(const char* path, FileEnumerationRecords& records, bool recursive, uint32_t filter)
{
    FileSystemHandler* handler = FindHandler(path);
    if (handler == nullptr)
        return false;
    FileEntryData entry;
    entry.SetPath(path);
    if (entry.GetHandler() != handler)
        handler->AttachEntry(entry);
    return handler->Enumerate(entry, records, recursive, nullptr, filter);
}

core::string FileSystem::SetCurrentDirectory(const char* path)
{
    Mutex::AutoLock lock(g_CurrentDirectoryMutex);
    core::string previous(g_CurrentDirectory);
    CopyPathToBuffer(g_CurrentDirectory, path);
    return previous;
}

core::string FileSystem::GetCurrentDirectory()
{
    Mutex::AutoLock lock(g_CurrentDirectoryMutex);
    return core::string(g_CurrentDirectory);
}

void FileSystem::ResetCurrentDirectory()
{
    Mutex::AutoLock lock(g_CurrentDirectoryMutex);
    g_CurrentDirectory[0] = 0;
}

MemoryFileSystem* FileSystem::AcquireMemoryFileSystem()
{
    Mutex::AutoLock lock(m_MemoryMutex);
    if (m_MemoryAcquisitions++ == 0)
        Mount(m_MemoryFileSystem);
    return m_MemoryFileSystem;
}

void FileSystem::ReleaseMemoryFileSystem()
{
    Mutex::AutoLock lock(m_MemoryMutex);
    if (m_MemoryAcquisitions == 0)
        return;
    if (--m_MemoryAcquisitions == 0)
        Unmount(m_MemoryFileSystem);
}

bool FileSystem::InstallPlayerDataArchive(const char* mountPoint, const char* archivePath)
{
    {
        FileEntryData entry(archivePath);
        if (entry.GetHandler() == nullptr || !entry.Exists())
        {
            ConsolePrintf("Player data archive not found at `%s`, using local filesystem\n", archivePath);
            return false;
        }
    }
    ArchiveFileSystem* archive;
    {
        ReadWriteLock::AutoWriteLock lock(m_Lock);
        if (m_PlayerDataArchive == nullptr)
        {
            m_PlayerDataArchive = QUARN_NEW(ArchiveFileSystem, kMemFile)(mountPoint);
            m_HandlerChain = QUARN_NEW(HandlerChain, kMemFile)();
            m_HandlerChain->Push(m_LocalFileSystem);
            m_HandlerChain->Push(m_PlayerDataArchive);
            m_DefaultHandler = m_HandlerChain;
        }
        archive = m_PlayerDataArchive;
    }
    // The mount opens the file through the registry, so it runs outside the lock.
    if (!archive->MountArchive(archivePath, nullptr))
    {
        ConsolePrintf("Failed to install Player data archive: %s!", archivePath);
        return false;
    }
    return true;
}

bool FileSystem::IsDownloadedContent(const char* path)
{
    if (path == nullptr)
        return true;
    FileSystemHandler* handler = FindHandler(path);
    // A "name:/" path no mounted handler claims: nothing vouches for where it came from.
    const char* scheme = strstr(path, ":/");
    if (handler == m_DefaultHandler && scheme != nullptr && memchr(path, '/', size_t(scheme - path)) == nullptr)
        return true;
    return handler->HoldsDownloadedContent(path);
}

core::string FileSystem::GetApplicationContentsPath()
{
    return m_LocalFileSystem->GetApplicationContentsPath();
}

core::string FileSystem::GetLastErrorText()
{
    return m_LocalFileSystem->GetLastErrorText();
}

bool FileSystem::GetFreeSpace(const char* path, uint64_t& bytes, uint64_t* totalBytes)
{
    return m_LocalFileSystem->GetFreeSpace(path, bytes, totalBytes);
}

// Path helpers --------------------------------------------------------------------------------

core::string ResolvePath(const core::string& path)
{
    FileSystem* fs = GetFileSystemPointer();
    return fs ? fs->ToAbsolutePath(path.c_str()) : path;
}

bool IsDirectoryAtPath(const core::string& path)
{
    FileEntryData entry(ResolvePath(path).c_str());
    return entry.Exists() && entry.IsDirectory();
}

bool FileExists(const core::string& path)
{
    FileEntryData entry(ResolvePath(path).c_str());
    return entry.Exists() && !entry.IsDirectory();
}

bool PathExists(const core::string& path)
{
    if (path.empty())
        return false;
    FileEntryData entry(ResolvePath(path).c_str());
    return entry.Exists();
}

uint64_t FileLength(const core::string& path)
{
    FileEntryData entry(ResolvePath(path).c_str());
    return entry.Size();
}

bool CreateDirectory(const core::string& path)
{
    core::string absolute = ResolvePath(path);
    FileEntryData entry(absolute.c_str());
    if (entry.Exists())
        return entry.IsDirectory();
    if (entry.CreateDirectory())
        return true;
    // Another process or thread may have made it between the check and the mkdir: what was asked
    // for is there.
    if (IsDirectoryAtPath(absolute))
        return true;
    FileSystem* fs = GetFileSystemPointer();
    core::string errorText = fs ? fs->GetLastErrorText() : core::string();
    core::string current = FileSystem::GetCurrentDirectory();
    ConsolePrintf("CreateDirectory '%s' failed: %s (current dir: %s)\n", absolute.c_str(), errorText.c_str(),
                  current.c_str());
    return false;
}

bool CreateDirectoryAtPath(const core::string& path, bool recursive)
{
    core::string absolute = ResolvePath(path);
    FileEntryData entry(absolute.c_str());
    if (entry.Exists())
        return entry.IsDirectory();
    if (recursive)
        return CreateDirectoryRecursive(absolute);
    return entry.CreateDirectory() || IsDirectoryAtPath(absolute);
}

bool CreateDirectoryRecursive(const core::string& path)
{
    if (path.empty())
        return CreateDirectory(path);
    core::string absolute = ResolvePath(path);
    if (IsDirectoryAtPath(absolute))
        return true;
    size_t slash = absolute.rfind("/");
    core::string parent = slash == core::string::npos ? core::string() : core::string(absolute, 0, slash);
    if (IsDirectoryAtPath(parent.empty() && slash == 0 ? core::string("/") : parent))
    {
        if (FileExists(absolute))
            return false;
        return CreateDirectory(absolute);
    }
    if (!parent.empty())
    {
        if (!CreateDirectoryRecursive(parent))
            return false;
        return CreateDirectory(absolute);
    }
    return true;
}

bool CreateFileAtPath(const core::string& path)
{
    FileEntryData entry(ResolvePath(path).c_str());
    if (entry.Exists())
        return !entry.IsDirectory();
    return entry.CreateFile();
}

bool DeletePath(const core::string& path, bool recursive)
{
    FileEntryData entry(ResolvePath(path).c_str());
    if (!entry.Exists())
        return false;
    return entry.Delete(recursive);
}

bool DeleteFileOrDirectory(const core::string& path)
{
    FileSystem* fs = GetFileSystemPointer();
    return fs ? fs->Delete(ResolvePath(path).c_str(), true) : false;
}

bool SetFileAttributes(const core::string& path, uint32_t mask, uint32_t values)
{
    FileEntryData entry(ResolvePath(path).c_str());
    return entry.SetAttributes(mask, values);
}

bool IsFileLocked(const core::string& path)
{
    FileEntryData entry(path.c_str());
    return entry.IsLocked();
}

bool ReadFileContents(core::string& output, const core::string& path)
{
    core::string absolute = ResolvePath(path);
    FileEntryData entry(absolute.c_str());
    uint64_t size = entry.Size();
    FileAccessor accessor;
    if (accessor.Open(entry, kFileOpenRead) && size != ~uint64_t(0))
    {
        output.resize(size, false);
        uint64_t got = 0;
        if (size != 0)
            accessor.Read(size, &output[0], &got);
        accessor.Close();
        if (got == size)
            return true;
    }
    output.clear();
    return false;
}

bool WriteBytesToFile(const void* data, uint64_t size, const core::string& path)
{
    FileAccessor accessor;
    if (!accessor.Open(ResolvePath(path).c_str(), kFileOpenWrite))
        return false;
    uint64_t written = 0;
    bool ok = size == 0 || accessor.Write(size, data, &written);
    ok = ok && written == size;
    if (!accessor.Close())
        ok = false;
    return ok;
}

namespace filesystem_detail
{
// The file a write of the path lands on: the path, or a link's target (one step). Empty when
// the name may not be written.
std::string ReplacementTarget(const std::string& path)
{
    std::string target = path;
    struct stat info = {};
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    {
        char link[4096];
        const ssize_t n = readlink(path.c_str(), link, sizeof(link) - 1);
        if (n <= 0)
            return std::string();
        target.assign(link, size_t(n));
        const size_t slash = path.rfind('/');
        if (target[0] != '/' && slash != std::string::npos)
            target = path.substr(0, slash + 1) + target;
        if (lstat(target.c_str(), &info) != 0)
            return errno == ENOENT ? target : std::string();
    }
    else if (lstat(path.c_str(), &info) != 0)
    {
        return errno == ENOENT ? target : std::string();
    }
    if (!S_ISREG(info.st_mode) || access(target.c_str(), W_OK) != 0)
        return std::string();
    return target;
}

bool WriteAll(int fd, const void* data, uint64_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t n = write(fd, at, size_t(std::min<uint64_t>(size, uint64_t(1) << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= uint64_t(n);
    }
    return true;
}
} // namespace filesystem_detail

bool ReplaceFileWithBytes(const void* data, uint64_t size, const core::string& path)
{
    const core::string resolved = ResolvePath(path);
    const std::string target = filesystem_detail::ReplacementTarget(std::string(resolved.c_str()));
    if (target.empty())
        return false;
    struct stat earlier = {};
    const bool hadEarlier = stat(target.c_str(), &earlier) == 0;
    // The new file gets the earlier one's permissions, or a new file's (0666 under the umask).
    mode_t mode = 0;
    if (hadEarlier)
    {
        mode = earlier.st_mode & 07777;
    }
    else
    {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // During the end the disk's sync and a slow rename are not waited for (WriteFileAtomically).
    if (pal::EndHasBegun())
        return pal::WriteFileAtomically(target, data, size_t(size), unsigned(mode));
    std::string temporary = target + ".XXXXXX";
    const int fd = mkstemp(&temporary[0]);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, mode) == 0 && filesystem_detail::WriteAll(fd, data, size) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

bool ReadFromFile(const core::string& path, void* buffer, uint64_t offset, uint64_t size)
{
    FileAccessor accessor;
    if (!accessor.Open(path.c_str(), kFileOpenRead))
        return false;
    uint64_t got = 0;
    bool ok = accessor.ReadAt(offset, size, buffer, &got);
    accessor.Close();
    return ok;
}

GUID NewGUID()
{
    uint8_t bytes[16];
    size_t filled = 0;
    while (filled < sizeof(bytes))
    {
        ssize_t n = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
        if (n > 0)
            filled += static_cast<size_t>(n);
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    GUID guid;
    memcpy(guid.data, bytes, sizeof(bytes));
    return guid;
}

core::string CreateTemporaryCacheDirectory(const core::string& base, int attempts)
{
    for (int i = 0; i < attempts; ++i)
    {
        core::string path = base;
        path += GUIDToString(NewGUID());
        if (PathExists(path))
        {
            WarningStringMsg("Temporary cache directory '%s' exists", path.c_str());
            continue;
        }
        if (CreateDirectory(path))
            return path;
        WarningStringMsg("Failed to create temporary cache directory '%s'", path.c_str());
    }
    return core::string();
}
