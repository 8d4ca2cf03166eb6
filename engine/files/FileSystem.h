#pragma once
// The process-wide registry of file-system handlers and the path helpers over it.
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/threads/Mutex.h"
#include "engine/core/utility/GUID.h"
#include "engine/files/FileSystemHandler.h"
#include "engine/files/ReadWriteLock.h"

class ArchiveFileSystem;
class HandlerChain;
class LocalFileSystemHandler;
class MemoryFileSystem;

class FileSystem
{
public:
    FileSystem();
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    FileSystemHandler* FindHandler(const char* path);
    bool Mount(FileSystemHandler* handler);
    bool Unmount(FileSystemHandler* handler);
    core::string ToAbsolutePath(const char* path);
    bool IsAbsolutePath(const char* path);
    bool Delete(const char* path, bool recursive);
    bool Enumerate(const char* path, FileEnumerationRecords& records, bool recursive, uint32_t filter);

    static core::string SetCurrentDirectory(const char* path);
    static core::string GetCurrentDirectory();
    static void ResetCurrentDirectory();

    MemoryFileSystem* AcquireMemoryFileSystem();
    void ReleaseMemoryFileSystem();
    MemoryFileSystem* GetMemoryFileSystem() { return m_MemoryFileSystem; }

    LocalFileSystemHandler* GetLocalFileSystem() { return m_LocalFileSystem; }
    FileSystemHandler* GetDefaultHandler() { return m_DefaultHandler; }
    // Mounts the archive file at `archivePath` in front of the local files (the default handler
    // becomes a chain of [local files, archive]). False when the file is missing or unreadable.
    bool InstallPlayerDataArchive(const char* mountPoint, const char* archivePath);
    ArchiveFileSystem* GetPlayerDataArchive() { return m_PlayerDataArchive; }
    core::string GetApplicationContentsPath();
    // Whether the bytes at `path` came from outside the application (its handler's answer).
    bool IsDownloadedContent(const char* path);
    core::string GetLastErrorText();
    bool GetFreeSpace(const char* path, uint64_t& bytes, uint64_t* totalBytes = nullptr);

    // Copy of the registered handlers, first registered first (for tests and diagnostics).
    dynamic_array<FileSystemHandler*> GetRegisteredHandlers();

private:
    FileSystemHandler* m_DefaultHandler;
    LocalFileSystemHandler* m_LocalFileSystem;
    ArchiveFileSystem* m_PlayerDataArchive;
    HandlerChain* m_HandlerChain;
    MemoryFileSystem* m_MemoryFileSystem;
    dynamic_array<FileSystemHandler*> m_Handlers;
    ReadWriteLock m_Lock;
    Mutex m_MemoryMutex;
    uint32_t m_MemoryAcquisitions;
};

void CreateFileSystem();
void DestroyFileSystem();
// Null before CreateFileSystem and after DestroyFileSystem.
FileSystem* GetFileSystemPointer();
FileSystem& GetFileSystem();

// Path helpers: each first makes the path absolute through the registry unless noted.
core::string ResolvePath(const core::string& path);
bool IsDirectoryAtPath(const core::string& path);
bool FileExists(const core::string& path);
bool PathExists(const core::string& path);
uint64_t FileLength(const core::string& path);
bool CreateDirectory(const core::string& path);
bool CreateDirectoryAtPath(const core::string& path, bool recursive);
bool CreateDirectoryRecursive(const core::string& path);
bool CreateFileAtPath(const core::string& path);
bool DeletePath(const core::string& path, bool recursive);
bool DeleteFileOrDirectory(const core::string& path);
bool SetFileAttributes(const core::string& path, uint32_t mask, uint32_t values);
bool IsFileLocked(const core::string& path);
bool ReadFileContents(core::string& output, const core::string& path);
bool WriteBytesToFile(const void* data, uint64_t size, const core::string& path);
// Writes the bytes to a new file beside the path's file and renames it over that file, so the
// name holds the earlier file whole until the new one is complete (a failed write keeps it). A
// symbolic link at the path is followed once: its target is replaced and the link stays. A
// target that is a link again or not a regular file, or an earlier file this process may not
// write, is refused and kept.
bool ReplaceFileWithBytes(const void* data, uint64_t size, const core::string& path);
bool ReadFromFile(const core::string& path, void* buffer, uint64_t offset, uint64_t size);
// 16 random bytes (a version 4 UUID).
GUID NewGUID();
core::string CreateTemporaryCacheDirectory(const core::string& base, int attempts);
