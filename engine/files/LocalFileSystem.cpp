#include "engine/files/LocalFileSystem.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdio_ext.h>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"
#include "platform/pal/FileAttributes.h"
#include "platform/pal/Folders.h"

bool CopyEntryStream(FileEntryData& from, FileEntryData& to);

namespace
{
// This handler's open file: the stdio stream, and the position a positioned read left the
// stream at. That position is applied only when something reads or moves the stream's own
// position, so a run of positioned reads costs one system call each, not two.
struct LocalOpenFile
{
    FILE* stream;
    int64_t pendingPosition; // -1: none
    // Read-ahead for positioned reads that walk the file in small steps (the serialized-file
    // reader asks for 7 KiB at a time): one system call fills the window, later reads copy
    // from it. Taken on the second small read in a row, dropped by writes through this
    // handle and on close, like a stdio buffer.
    uint8_t* window;
    uint64_t windowStart;
    size_t windowLength;
    uint64_t lastEnd;
};

const size_t kReadAheadWindow = 128 * 1024;

void DropReadAhead(LocalOpenFile& file)
{
    file.windowLength = 0;
}

// Whether the window holds the byte at `offset` or ends right before it.
bool WindowReaches(const LocalOpenFile& file, uint64_t offset)
{
    return file.windowLength != 0 && offset >= file.windowStart && offset - file.windowStart <= file.windowLength;
}

inline LocalOpenFile* OpenFileOf(FileEntryData& entry)
{
    return static_cast<LocalOpenFile*>(entry.GetOpenFile());
}

// The stream without touching its position (flushes, descriptor work).
inline FILE* RawStreamOf(FileEntryData& entry)
{
    LocalOpenFile* file = OpenFileOf(entry);
    return file != nullptr ? file->stream : nullptr;
}

// The stream with its position brought up to date.
inline FILE* StreamOf(FileEntryData& entry)
{
    LocalOpenFile* file = OpenFileOf(entry);
    if (file == nullptr)
        return nullptr;
    if (file->pendingPosition >= 0)
    {
        fseeko(file->stream, static_cast<off_t>(file->pendingPosition), SEEK_SET);
        file->pendingPosition = -1;
    }
    return file->stream;
}
} // namespace

bool LocalFileSystemPosix::Open(FileEntryData& entry, int32_t mode, uint32_t)
{
    // Closed on exec ('e'): a program the game starts (a browser for a link, a file picker) would
    // otherwise hold every open file, and every lock taken on one, for as long as it runs.
    static const char* const kModes[] = {"rbe", "wbe", "r+be", "abe"};
    entry.SetHandlers(this, this);
    if (mode < 0 || mode > 3)
    {
        entry.SetOpenFile(nullptr);
        entry.SetError(kFileErrorOther);
        return false;
    }
    errno = 0;
    FILE* stream = fopen(entry.GetPath(), kModes[mode]);
    if (stream == nullptr && mode == kFileOpenReadWrite)
        stream = fopen(entry.GetPath(), "w+be");
    if (stream != nullptr && mode == kFileOpenAppend)
        fseeko(stream, 0, SEEK_END);
    LocalOpenFile* file = nullptr;
    if (stream != nullptr)
    {
        file = QUARN_NEW(LocalOpenFile, kMemFile);
        file->stream = stream;
        file->pendingPosition = -1;
        file->window = nullptr;
        file->windowStart = 0;
        file->windowLength = 0;
        file->lastEnd = ~uint64_t(0);
    }
    entry.SetOpenFile(file);
    entry.SetError(stream ? kFileErrorNone : FileErrorFromErrno(errno));
    return stream != nullptr;
}

bool LocalFileSystemPosix::ReadAt(FileEntryData& entry, uint64_t offset, uint64_t size, void* buffer,
                                  uint64_t* bytesRead)
{
    LocalOpenFile* file = OpenFileOf(entry);
    if (file == nullptr)
        return false;
    FILE* stream = file->stream;
    // Reads at an offset go straight to the descriptor: no seek before and no copy through
    // the stream buffer. Unwritten stream data is flushed first so the read sees it, and the
    // stream counts as just past the bytes read, as a seek and read would leave it.
    int fd = fileno(stream);
    if (fd < 0 || (__fpending(stream) != 0 && fflush(stream) != 0))
    {
        if (bytesRead)
            *bytesRead = 0;
        entry.SetError(FileErrorFromErrno(errno));
        return false;
    }
    size_t got = 0;
    int error = 0;
    const bool inWindow =
        WindowReaches(*file, offset) && size <= file->windowLength - (offset - file->windowStart);
    if (!inWindow && size <= kReadAheadWindow / 4 && offset == file->lastEnd)
    {
        // A second small read straight after the last one: fill the window from here.
        if (file->window == nullptr)
            file->window = static_cast<uint8_t*>(QUARN_MALLOC_NULL(kMemFile, kReadAheadWindow, 16));
        file->windowLength = 0;
        while (file->window != nullptr)
        {
            ssize_t n = pread(fd, file->window, kReadAheadWindow, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0)
            {
                file->windowStart = offset;
                file->windowLength = size_t(n);
            }
            break;
        }
    }
    if (WindowReaches(*file, offset))
    {
        // Whatever the window holds of the request; a short window at the end of the file
        // leaves the rest to the plain read below, which sees the end as well.
        const size_t from = size_t(offset - file->windowStart);
        got = size_t(std::min<uint64_t>(size, file->windowLength - from));
        memcpy(buffer, file->window + from, got);
    }
    while (got < size)
    {
        ssize_t n = pread(fd, static_cast<uint8_t*>(buffer) + got, size_t(size - got), static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    if (bytesRead)
        *bytesRead = got;
    file->pendingPosition = static_cast<int64_t>(offset + got);
    file->lastEnd = offset + got;
    if (error != 0)
    {
        entry.SetError(FileErrorFromErrno(error));
        return false;
    }
    entry.SetError(kFileErrorNone);
    return true;
}

bool LocalFileSystemPosix::Read(FileEntryData& entry, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    FILE* stream = StreamOf(entry);
    if (stream == nullptr)
        return false;
    size_t got = size ? fread(buffer, 1, size, stream) : 0;
    if (bytesRead)
        *bytesRead = got;
    if (ferror(stream))
    {
        entry.SetError(FileErrorFromErrno(errno));
        clearerr(stream);
        return false;
    }
    entry.SetError(kFileErrorNone);
    return got != 0;
}

bool LocalFileSystemPosix::WriteAt(FileEntryData& entry, uint64_t offset, uint64_t size, const void* data,
                                   uint64_t* bytesWritten)
{
    // The seek below sets the position; a positioned read's pending one is moot.
    if (LocalOpenFile* file = OpenFileOf(entry))
        file->pendingPosition = -1;
    FILE* stream = RawStreamOf(entry);
    if (stream == nullptr)
        return false;
    if (fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0)
    {
        if (bytesWritten)
            *bytesWritten = 0;
        entry.SetError(FileErrorFromErrno(errno));
        return false;
    }
    return Write(entry, size, data, bytesWritten);
}

bool LocalFileSystemPosix::Write(FileEntryData& entry, uint64_t size, const void* data, uint64_t* bytesWritten)
{
    if (LocalOpenFile* file = OpenFileOf(entry))
        DropReadAhead(*file);
    FILE* stream = StreamOf(entry);
    if (stream == nullptr)
        return false;
    size_t written = size ? fwrite(data, 1, size, stream) : 0;
    if (bytesWritten)
        *bytesWritten = written;
    if (ferror(stream))
    {
        entry.SetError(FileErrorFromErrno(errno));
        clearerr(stream);
        return false;
    }
    entry.SetError(kFileErrorNone);
    return true;
}

bool LocalFileSystemPosix::Close(FileEntryData& entry)
{
    LocalOpenFile* file = OpenFileOf(entry);
    if (file == nullptr)
        return true;
    FILE* stream = file->stream;
    QUARN_FREE(kMemFile, file->window);
    QUARN_DELETE(file, kMemFile);
    entry.SetOpenFile(nullptr);
    entry.SetError(kFileErrorNone);
    if (fclose(stream) != 0)
    {
        entry.SetError(FileErrorFromErrno(errno));
        return false;
    }
    return true;
}

bool LocalFileSystemPosix::Seek(FileEntryData& entry, int64_t offset, int32_t origin)
{
    FILE* stream = StreamOf(entry);
    if (stream == nullptr)
        return false;
    int whence = origin == kFileSeekCurrent ? SEEK_CUR : origin == kFileSeekEnd ? SEEK_END : SEEK_SET;
    return fseeko(stream, static_cast<off_t>(offset), whence) == 0;
}

uint64_t LocalFileSystemPosix::Position(FileEntryData& entry)
{
    LocalOpenFile* file = OpenFileOf(entry);
    if (file == nullptr)
        return 0;
    if (file->pendingPosition >= 0)
        return static_cast<uint64_t>(file->pendingPosition);
    FILE* stream = file->stream;
    off_t position = ftello(stream);
    return position < 0 ? 0 : static_cast<uint64_t>(position);
}

bool LocalFileSystemPosix::SetLength(FileEntryData& entry, uint64_t length)
{
    // Buffered bytes of an open stream would land after the new end otherwise.
    if (LocalOpenFile* file = OpenFileOf(entry))
        DropReadAhead(*file);
    if (FILE* stream = RawStreamOf(entry))
        fflush(stream);
    if (truncate(entry.GetPath(), static_cast<off_t>(length)) != 0)
    {
        entry.SetError(FileErrorFromErrno(errno));
        return false;
    }
    return true;
}

uint64_t LocalFileSystemPosix::Size(FileEntryData& entry)
{
    // Written bytes still in the stream's buffer belong to the size.
    if (FILE* stream = RawStreamOf(entry))
        fflush(stream);
    struct stat st;
    if (stat(entry.GetPath(), &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

bool LocalFileSystemPosix::HandlesPath(const char*)
{
    return true;
}

core::string LocalFileSystemPosix::ToAbsolutePath(const char* path)
{
    if (path == nullptr)
        path = "";
    if (IsAbsolutePath(path))
        return core::string(path);
    if (path[0] == '~')
    {
        core::string result = GetHomeFolder();
        result += path + 1;
        return result;
    }
    return AppendPathName(FileSystem::GetCurrentDirectory(), core::string(path));
}

bool LocalFileSystemPosix::IsAbsolutePath(const char* path)
{
    return path != nullptr && path[0] == '/';
}

void LocalFileSystemPosix::AttachEntry(FileEntryData& entry)
{
    entry.SetHandlers(this, this);
}

void LocalFileSystemPosix::DetachEntry(FileEntryData&) {}

bool LocalFileSystemPosix::GetParentPath(const char* path, core::string& parent)
{
    core::string copy(path ? path : "");
    ConvertSeparatorsToForwardSlashes(copy);
    size_t length = copy.size();
    while (length != 0 && copy[length - 1] == '/')
        --length;
    copy.resize(length, false);
    size_t slash = copy.rfind("/");
    if (slash == core::string::npos)
        return false;
    parent = core::string(copy, 0, slash);
    return true;
}

const char* LocalFileSystemPosix::GetLastPathComponent(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const char* slash = strrchr(path, '/');
    if (slash != nullptr)
        return slash + 1;
    const char* backslash = strrchr(path, '\\');
    return backslash ? backslash + 1 : path;
}

bool LocalFileSystemPosix::IsDirectory(FileEntryData& entry)
{
    struct stat st;
    return stat(entry.GetPath(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool LocalFileSystemPosix::HasAttributeBit2(FileEntryData&)
{
    return false;
}

bool LocalFileSystemPosix::IsSymbolicLink(FileEntryData& entry)
{
    struct stat st;
    return lstat(entry.GetPath(), &st) == 0 && S_ISLNK(st.st_mode);
}

FileDateTime LocalFileSystemPosix::GetModificationTime(FileEntryData& entry)
{
    struct stat st;
    if (stat(entry.GetPath(), &st) != 0)
        return 0;
    return DateTimeFromUnixSeconds(st.st_mtime);
}

bool LocalFileSystemPosix::IsLocked(FileEntryData& entry)
{
    struct stat st;
    if (stat(entry.GetPath(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
    {
        FileEnumerationRecords records(kMemDynamicArray);
        FileSystem* fs = GetFileSystemPointer();
        if (fs)
            fs->Enumerate(entry.GetPath(), records, false, 0);
        else
            EnumerateInto(entry.GetPath(), records, false, 0);
        for (size_t i = 0; i < records.size(); ++i)
            if (IsFileLocked(core::string(records[i].path)))
                return true;
        return false;
    }
    // Without waiting: the open of a named pipe for reading waited for a writer (a cleaning that
    // weighs a folder's files held by one of them).
    const int fd = open(entry.GetPath(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!locked)
        flock(fd, LOCK_UN);
    close(fd);
    return locked;
}

bool LocalFileSystemPosix::CreateFile(FileEntryData& entry)
{
    FILE* stream = fopen(entry.GetPath(), "we");
    if (stream == nullptr)
    {
        entry.SetError(FileErrorFromErrno(errno));
        return false;
    }
    fclose(stream);
    return true;
}

bool LocalFileSystemPosix::CreateDirectory(FileEntryData& entry)
{
    if (mkdir(entry.GetPath(), 0755) != 0)
    {
        entry.SetError(FileErrorFromErrno(errno));
        return false;
    }
    return true;
}

bool LocalFileSystemPosix::Delete(FileEntryData& entry, bool recursive)
{
    struct stat st;
    if (stat(entry.GetPath(), &st) == 0 && S_ISDIR(st.st_mode))
    {
        bool isLink = IsSymbolicLink(entry);
        if (recursive && !isLink)
        {
            FileEnumerationRecords records(kMemDynamicArray);
            EnumerateInto(entry.GetPath(), records, false, 0);
            for (size_t i = 0; i < records.size(); ++i)
            {
                // A name holding a backslash would become a separator in the entry's path (and
                // "..\x" a way out of this folder): such an entry is left, so the folder stays.
                const char* slash = strrchr(records[i].path, '/');
                if (strchr(slash != nullptr ? slash + 1 : records[i].path, '\\') != nullptr)
                    continue;
                FileEntryData item(records[i].path);
                if (item.GetHandler() != nullptr)
                    item.GetHandler()->Delete(item, true);
            }
        }
        int result = isLink ? unlink(entry.GetPath()) : rmdir(entry.GetPath());
        if (result != 0)
            entry.SetError(FileErrorFromErrno(errno));
        return result == 0;
    }
    if (unlink(entry.GetPath()) != 0)
    {
        entry.SetError(FileErrorFromErrno(errno));
        return false;
    }
    return true;
}

bool LocalFileSystemPosix::ResolveRealPath(FileEntryData& entry, FileEntryData& resolved)
{
    char buffer[PATH_MAX];
    if (realpath(entry.GetPath(), buffer) == nullptr)
    {
        entry.SetError(FileErrorFromErrno(errno));
        return false;
    }
    resolved.SetPath(buffer);
    return true;
}

bool LocalFileSystemPosix::Lock(FileEntryData& entry, int32_t mode)
{
    if (mode == kFileLockRelease)
    {
        FILE* stream = StreamOf(entry);
        if (stream != nullptr && flock(fileno(stream), LOCK_UN) == 0)
            return Close(entry);
        return false;
    }
    if (mode != kFileLockShared && mode != kFileLockExclusive)
        return false;
    if (StreamOf(entry) == nullptr && !Open(entry, kFileOpenReadWrite, 1))
        return false;
    const int operation = (mode == kFileLockShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int result;
    do
        result = flock(fileno(StreamOf(entry)), operation);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return true;
    Close(entry);
    return false;
}

bool LocalFileSystemPosix::Copy(FileEntryData& from, FileEntryData& to)
{
    return CopyEntryStream(from, to);
}

bool LocalFileSystemPosix::Move(FileEntryData& from, FileEntryData& to)
{
    core::string source = ToAbsolutePath(from.GetPath());
    core::string target = ToAbsolutePath(to.GetPath());
    int result = rename(source.c_str(), target.c_str());
    from.SetError(result == 0 ? kFileErrorNone : FileErrorFromErrno(errno));
    return result == 0;
}

bool LocalFileSystemPosix::ExistsUnlessFlag(FileEntryData& entry, uint32_t flags)
{
    if (flags & 1)
        return false;
    return Exists(entry);
}

bool LocalFileSystemPosix::Enumerate(FileEntryData& entry, FileEnumerationRecords& records, bool recursive, void*,
                                     uint32_t filter)
{
    return EnumerateInto(entry.GetPath(), records, recursive, filter);
}

bool LocalFileSystemPosix::EnumerateInto(const char* directory, FileEnumerationRecords& records, bool recursive,
                                         uint32_t filter)
{
    DIR* dir = opendir(directory);
    if (dir == nullptr)
        return false;
    core::string base(directory, kMemTempAlloc);
    if (base.empty() || base[base.size() - 1] != '/')
        base += "/";
    bool ok = true;
    while (struct dirent* item = readdir(dir))
    {
        const char* name = item->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        core::string full(base, kMemTempAlloc);
        full += name;
        FileEnumerationRecord& record = records.emplace_back();
        CopyPathToBuffer(record.path, full.c_str());
        struct stat st;
        bool haveStatus = stat(full.c_str(), &st) == 0;
        record.isDirectory = haveStatus && S_ISDIR(st.st_mode);
        record.isSymbolicLink = haveStatus && S_ISLNK(st.st_mode);
        record.isHidden = name[0] == '.';
        record.modificationTime = haveStatus ? DateTimeFromUnixSeconds(st.st_mtime) : 0;
        if (FileEnumerationFilterRejects(record, name, filter))
        {
            records.pop_back();
            continue;
        }
        if (recursive && record.isDirectory)
        {
            // A link to a folder above it would make the walk endless: links are listed, not entered.
            struct stat linkStatus;
            if (lstat(full.c_str(), &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode))
                continue;
            char path[kFilePathBufferSize];
            memcpy(path, record.path, kFilePathBufferSize);
            if (!EnumerateInto(path, records, true, filter))
            {
                ok = false;
                break;
            }
        }
    }
    closedir(dir);
    return ok;
}

bool LocalFileSystemPosix::TouchFile(FileEntryData& entry)
{
    if (utimes(entry.GetPath(), nullptr) != 0)
    {
        entry.SetError(FileErrorFromErrno(errno));
        return false;
    }
    return true;
}

bool LocalFileSystemPosix::Exists(FileEntryData& entry)
{
    return access(entry.GetPath(), F_OK) == 0;
}

core::string LocalFileSystemPosix::GetHomeFolder()
{
    if (!m_HomeFolder.empty())
        return m_HomeFolder;
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] == 0)
    {
        struct passwd pw;
        struct passwd* result = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &pw, buffer, sizeof(buffer), &result) == 0 && result != nullptr)
            home = result->pw_dir;
        if (home == nullptr || home[0] == 0)
            return core::string();
        m_HomeFolder = home;
        return m_HomeFolder;
    }
    m_HomeFolder = home;
    return m_HomeFolder;
}

core::string LocalFileSystemPosix::GetApplicationPath()
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return core::string();
    buffer[n] = 0;
    return DeleteLastPathNameComponent(core::string(buffer));
}

core::string LocalFileSystemPosix::GetApplicationContentsPath()
{
    return GetApplicationPath();
}

core::string LocalFileSystemPosix::GetManagedFolder()
{
    return AppendPathName(GetDataFolder(), core::string("Managed"));
}

core::string LocalFileSystemPosix::GetDataFolder()
{
    return AppendPathName(GetApplicationContentsPath(), core::string("Data"));
}

core::string LocalFileSystemPosix::GetBundlePath()
{
    return GetApplicationPath();
}

core::string LocalFileSystemPosix::GetCachesFolder()
{
    return AppendPathName(GetHomeFolder(), core::string(".cache"));
}

core::string LocalFileSystemPosix::GetLibraryFolder()
{
    return AppendPathName(GetHomeFolder(), core::string(".local/share"));
}

core::string LocalFileSystemPosix::GetUserConfigFolder()
{
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] == 0)
        return core::string();
    core::string folder = AppendPathName(core::string(home), core::string(".config/quarn3d"));
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    {
        ConsolePrintf("Creating user config folder: %s\n", folder.c_str());
        mkdir(folder.c_str(), 0700);
    }
    return folder;
}

core::string LocalFileSystemPosix::GetLastErrorText()
{
    return core::string();
}

bool LocalFileSystemPosix::GetPlatformFlag()
{
    return false;
}

bool LocalFileSystemPosix::GetFreeSpace(const char* path, uint64_t& bytes, uint64_t* totalBytes)
{
    struct statvfs st;
    if (statvfs(path, &st) != 0)
    {
        ConsolePrintf("statvfs failed with errno=%d; path was %s\n", errno, path);
        return false;
    }
    bytes = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
    if (totalBytes != nullptr)
        *totalBytes = static_cast<uint64_t>(st.f_blocks) * static_cast<uint64_t>(st.f_frsize);
    return true;
}

// Device folders ------------------------------------------------------------------------------

static core::string PalFolder(pal::Folder folder)
{
    std::optional<std::string> path = pal::GetFolders().Path(folder);
    return path ? core::string(path->c_str(), path->size(), kMemString) : core::string();
}

bool LocalFileSystemiPhone::SetFileFlags(const char* path, uint32_t mask, uint32_t values)
{
    const uint32_t kBackupBits = 1 | 8;
    if ((mask & kBackupBits) == 0 || ((mask & 8) == 0 && (values & kBackupBits) == 0))
        return true;
    pal::FileAttributes& attributes = pal::GetFileAttributes();
    return (values & kBackupBits) ? attributes.SetBackupMark(path) : attributes.RemoveBackupMark(path);
}

bool LocalFileSystemiPhone::SetAttributes(FileEntryData& entry, uint32_t mask, uint32_t values)
{
    return SetFileFlags(entry.GetPath(), mask, values);
}

core::string LocalFileSystemiPhone::GetApplicationPath()
{
    return PalFolder(pal::Folder::kBundle);
}

core::string LocalFileSystemiPhone::GetApplicationContentsPath()
{
    return PalFolder(pal::Folder::kBundle);
}

core::string LocalFileSystemiPhone::GetCachesFolder()
{
    return PalFolder(pal::Folder::kCaches);
}

core::string LocalFileSystemiPhone::GetLibraryFolder()
{
    return PalFolder(pal::Folder::kLibrary);
}

// Player folders ------------------------------------------------------------------------------

static core::string CreatedFolder(const core::string& folder)
{
    if (folder.empty())
        return core::string();
    if (IsDirectoryAtPath(folder))
        return folder;
    return CreateDirectoryRecursive(folder) ? folder : core::string();
}

core::string GetPlayerDataPath()
{
    FileSystem* fs = GetFileSystemPointer();
    core::string contents = fs ? fs->GetApplicationContentsPath() : core::string();
    return AppendPathName(contents, core::string("Data"));
}

core::string GetStreamingAssetsPath()
{
    return AppendPathName(GetPlayerDataPath(), core::string("Raw"));
}

core::string GetPersistentDataPath()
{
    return CreatedFolder(PalFolder(pal::Folder::kDocuments));
}

core::string GetTemporaryCachePath()
{
    return CreatedFolder(PalFolder(pal::Folder::kCaches));
}

namespace localfilesystem_detail
{
// `path` without empty and "." components; false for a relative path or one with "..".
bool NormalizedAbsolute(const core::string& path, core::string& out)
{
    out.clear();
    if (path.empty() || path[0] != '/')
        return false;
    size_t at = 0;
    while (at < path.size())
    {
        while (at < path.size() && path[at] == '/')
            ++at;
        const size_t end = std::min(path.find('/', at), path.size());
        const size_t length = end - at;
        if (length == 2 && path[at] == '.' && path[at + 1] == '.')
            return false;
        if (length > 0 && !(length == 1 && path[at] == '.'))
        {
            out += '/';
            out.append(path.c_str() + at, length);
        }
        at = end;
    }
    return true;
}

// Whether the normalized `path` lies below the folder `folder` (normalized here).
bool IsBelow(const core::string& path, const core::string& folder)
{
    core::string base;
    if (!NormalizedAbsolute(folder, base) || base.empty())
        return false;
    return path.size() > base.size() + 1 && strncmp(path.c_str(), base.c_str(), base.size()) == 0 &&
           path[base.size()] == '/';
}
} // namespace localfilesystem_detail

bool IsShippedApplicationFile(const core::string& path)
{
    namespace d = localfilesystem_detail;
    FileSystem* fs = GetFileSystemPointer();
    core::string normalized;
    if (fs == nullptr || !d::NormalizedAbsolute(path, normalized) ||
        !d::IsBelow(normalized, fs->GetApplicationContentsPath()))
        return false;
    for (const pal::Folder writable : {pal::Folder::kDocuments, pal::Folder::kLibrary, pal::Folder::kCaches})
        if (d::IsBelow(normalized, PalFolder(writable)))
            return false;
    return true;
}

bool LocalFileSystemHandler::HoldsDownloadedContent(const char* path)
{
    return path == nullptr || !IsShippedApplicationFile(ToAbsolutePath(path));
}

core::string GetSharedFolderPath()
{
    return core::string("Shared");
}
