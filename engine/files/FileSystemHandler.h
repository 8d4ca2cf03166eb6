#pragma once
// The virtual file system's handler interface: a path is bound to a FileEntryData whose
// handler performs every later operation on it.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

enum FileError : uint32_t
{
    kFileErrorNone = 0,
    kFileErrorNotFound = 1,
    kFileErrorAccessDenied = 9,
    kFileErrorCrossDevice = 10,
    kFileErrorOther = 14,
    kFileErrorNotSupported = 15,
};

enum FileOpenMode : int32_t
{
    kFileOpenRead = 0,
    kFileOpenWrite = 1,
    kFileOpenReadWrite = 2,
    kFileOpenAppend = 3,
};

enum FileSeekOrigin : int32_t
{
    kFileSeekBegin = 1,
    kFileSeekCurrent = 2,
    kFileSeekEnd = 3,
};

enum FileLockMode : int32_t
{
    kFileLockShared = 1,
    kFileLockExclusive = 2,
    kFileLockRelease = 8,
};

enum FileEnumerationFilter : uint32_t
{
    kEnumerateSkipHiddenFiles = 0x02,
    kEnumerateSkipHiddenDirectories = 0x04,
    kEnumerateSkipVisibleFiles = 0x08,
    kEnumerateSkipVisibleDirectories = 0x10,
    kEnumerateSkipSpecialNames = 0x20,
    kEnumerateSkipTmpFiles = 0x40,
};

const size_t kFilePathBufferSize = 1040;
const size_t kMaxFilePathLength = kFilePathBufferSize - 1;

// 100-nanosecond ticks since 1 January of year 1.
typedef int64_t FileDateTime;
inline FileDateTime DateTimeFromUnixSeconds(int64_t seconds)
{
    return seconds * 10000000LL + 621355968000000000LL;
}

// Error code of the file system from a platform error number.
uint32_t FileErrorFromErrno(int error);

// Copies text into a path buffer, cut to kMaxFilePathLength characters and terminated.
void CopyPathToBuffer(char* buffer, const char* text);

class FileAccessorHandler;
class FileSystemHandler;
class FileAccessor;

struct FileEnumerationRecord
{
    char path[kFilePathBufferSize];
    FileDateTime modificationTime;
    bool isDirectory;
    bool isSymbolicLink;
    bool isHidden;
};
typedef dynamic_array<FileEnumerationRecord> FileEnumerationRecords;

// True when the filter bits drop an item with this record and last path component.
bool FileEnumerationFilterRejects(const FileEnumerationRecord& record, const char* name, uint32_t filter);

class FileEntryData
{
public:
    FileEntryData();
    explicit FileEntryData(const char* path);
    FileEntryData(const FileEntryData& other);
    FileEntryData& operator=(const FileEntryData& other);
    ~FileEntryData();

    void SetPath(const char* path);
    void Clear();
    const char* GetPath() const { return m_Path; }

    FileSystemHandler* GetHandler() const { return m_Handler; }
    FileAccessorHandler* GetAccessingHandler() const { return m_AccessingHandler; }
    // Handlers bind entries to themselves (AttachEntry, Open); adapters set only the accessor.
    void SetHandlers(FileSystemHandler* handler, FileAccessorHandler* accessing)
    {
        m_Handler = handler;
        m_AccessingHandler = accessing;
    }
    void* GetOpenFile() const { return m_OpenFile; }
    void SetOpenFile(void* file) { m_OpenFile = file; }
    uint32_t GetError() const { return m_Error; }
    void SetError(uint32_t error) { m_Error = error; }

    bool Exists() const;
    bool IsDirectory() const;
    bool IsExistingDirectory() const;
    uint64_t Size();
    bool CreateFile();
    bool CreateDirectory();
    bool Delete(bool recursive);
    bool SetAttributes(uint32_t mask, uint32_t values);
    bool IsLocked();
    bool Lock(int32_t mode, FileAccessor* accessor);

    // Options: bit 0 delete the target first, bit 2 keep an existing target file.
    static bool CopyEntry(FileEntryData& from, FileEntryData& to, uint32_t options);
    // Options: the two low bits equal to 2 back up an existing target during the move.
    static bool MoveEntry(FileEntryData& from, FileEntryData& to, uint32_t options);
    static bool MoveEntryByCopy(FileEntryData& from, FileEntryData& to, uint32_t options);

private:
    void Detach();
    void CopyFrom(const FileEntryData& other);

    char m_Path[kFilePathBufferSize];
    FileSystemHandler* m_Handler;
    FileAccessorHandler* m_AccessingHandler;
    void* m_OpenFile;
    uint32_t m_Error;
};

enum CopyEntryOptions : uint32_t
{
    kCopyDeleteTargetFirst = 1,
    kCopyKeepExistingTarget = 4,
};
enum MoveEntryOptions : uint32_t
{
    kMoveBackupTarget = 2,
};

// The operations on an open file.
class FileAccessorHandler
{
public:
    FileAccessorHandler() = default;
    FileAccessorHandler(const FileAccessorHandler&) = delete;
    FileAccessorHandler& operator=(const FileAccessorHandler&) = delete;
    virtual ~FileAccessorHandler() = default;

    virtual bool Open(FileEntryData& entry, int32_t mode, uint32_t flags) = 0;
    virtual bool ReadAt(FileEntryData& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* bytesRead) = 0;
    virtual bool Read(FileEntryData& entry, uint64_t size, void* buffer, uint64_t* bytesRead) = 0;
    virtual bool WriteAt(FileEntryData& entry, uint64_t offset, uint64_t size, const void* data,
                         uint64_t* bytesWritten) = 0;
    virtual bool Write(FileEntryData& entry, uint64_t size, const void* data, uint64_t* bytesWritten) = 0;
    virtual bool Close(FileEntryData& entry) = 0;
    virtual bool Seek(FileEntryData& entry, int64_t offset, int32_t origin) = 0;
    virtual uint64_t Position(FileEntryData& entry) = 0;
    virtual bool SetLength(FileEntryData& entry, uint64_t length) = 0;
    virtual uint64_t Size(FileEntryData& entry) = 0;
};

// A file system: open-file operations plus the path and directory operations.
class FileSystemHandler : public FileAccessorHandler
{
public:
    virtual bool HandlesPath(const char* path) = 0;
    virtual core::string ToAbsolutePath(const char* path) = 0;
    virtual bool IsAbsolutePath(const char* path) = 0;
    virtual void AttachEntry(FileEntryData& entry) = 0;
    virtual void DetachEntry(FileEntryData& entry) = 0;
    virtual const char* GetName() = 0;
    virtual bool GetParentPath(const char* path, core::string& parent);
    virtual const char* GetLastPathComponent(const char* path);
    virtual bool IsDirectory(FileEntryData& entry) = 0;
    virtual bool HasAttributeBit2(FileEntryData& entry);
    virtual bool IsSymbolicLink(FileEntryData& entry);
    virtual FileDateTime GetModificationTime(FileEntryData& entry);
    virtual bool IsLocked(FileEntryData& entry);
    virtual bool TestWordFlag(FileEntryData& entry, uint32_t word);
    virtual bool SetAttributes(FileEntryData& entry, uint32_t mask, uint32_t values);
    virtual bool CreateFile(FileEntryData& entry);
    virtual bool CreateDirectory(FileEntryData& entry) = 0;
    virtual bool Delete(FileEntryData& entry, bool recursive) = 0;
    virtual bool DeleteRecursive(FileEntryData& entry);
    virtual bool ResolveRealPath(FileEntryData& entry, FileEntryData& resolved);
    virtual bool Lock(FileEntryData& entry, int32_t mode);
    virtual bool Copy(FileEntryData& from, FileEntryData& to);
    virtual bool Move(FileEntryData& from, FileEntryData& to);
    virtual void GetWordPair(FileEntryData& entry, uint64_t& first, uint64_t& second);
    virtual bool ExistsUnlessFlag(FileEntryData& entry, uint32_t flags);
    virtual bool Enumerate(FileEntryData& entry, FileEnumerationRecords& records, bool recursive, void* passThrough,
                           uint32_t filter) = 0;
    virtual bool TouchFile(FileEntryData& entry);
    virtual bool Exists(FileEntryData& entry) = 0;
    // Whether the bytes at `path` came from outside the application (a download, bytes handed over
    // at run time) rather than its own shipped files: budgets for outside data follow it.
    virtual bool HoldsDownloadedContent(const char* path)
    {
        (void)path;
        return false;
    }
    virtual void* GetEntryPointer(FileEntryData& entry);
};
