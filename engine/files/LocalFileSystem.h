#pragma once
// The device's own files through POSIX calls and C library streams.
#include "engine/files/FileSystemHandler.h"

class LocalFileSystemHandler : public FileSystemHandler
{
public:
    virtual core::string GetApplicationPath() = 0;
    virtual core::string GetApplicationContentsPath() = 0;
    virtual core::string GetManagedFolder() = 0;
    virtual core::string GetDataFolder() = 0;
    virtual core::string GetBundlePath() = 0;
    virtual core::string GetCachesFolder() = 0;
    virtual core::string GetLibraryFolder() = 0;
    virtual core::string GetUserConfigFolder() = 0;
    virtual core::string GetLastErrorText() = 0;
    virtual bool GetPlatformFlag() = 0;
    // What a user may still write on the file system holding `path`; with `totalBytes`, its size too.
    virtual bool GetFreeSpace(const char* path, uint64_t& bytes, uint64_t* totalBytes) = 0;
    // A local file came from outside unless the application shipped it (IsShippedApplicationFile).
    bool HoldsDownloadedContent(const char* path) override;
};

class LocalFileSystemPosix : public LocalFileSystemHandler
{
public:
    bool Open(FileEntryData& entry, int32_t mode, uint32_t flags) override;
    bool ReadAt(FileEntryData& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool Read(FileEntryData& entry, uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool WriteAt(FileEntryData& entry, uint64_t offset, uint64_t size, const void* data,
                 uint64_t* bytesWritten) override;
    bool Write(FileEntryData& entry, uint64_t size, const void* data, uint64_t* bytesWritten) override;
    bool Close(FileEntryData& entry) override;
    bool Seek(FileEntryData& entry, int64_t offset, int32_t origin) override;
    uint64_t Position(FileEntryData& entry) override;
    bool SetLength(FileEntryData& entry, uint64_t length) override;
    uint64_t Size(FileEntryData& entry) override;

    bool HandlesPath(const char* path) override;
    core::string ToAbsolutePath(const char* path) override;
    bool IsAbsolutePath(const char* path) override;
    void AttachEntry(FileEntryData& entry) override;
    void DetachEntry(FileEntryData& entry) override;
    const char* GetName() override { return "Local"; }
    bool GetParentPath(const char* path, core::string& parent) override;
    const char* GetLastPathComponent(const char* path) override;
    bool IsDirectory(FileEntryData& entry) override;
    bool HasAttributeBit2(FileEntryData& entry) override;
    bool IsSymbolicLink(FileEntryData& entry) override;
    FileDateTime GetModificationTime(FileEntryData& entry) override;
    bool IsLocked(FileEntryData& entry) override;
    bool CreateFile(FileEntryData& entry) override;
    bool CreateDirectory(FileEntryData& entry) override;
    bool Delete(FileEntryData& entry, bool recursive) override;
    bool ResolveRealPath(FileEntryData& entry, FileEntryData& resolved) override;
    bool Lock(FileEntryData& entry, int32_t mode) override;
    bool Copy(FileEntryData& from, FileEntryData& to) override;
    bool Move(FileEntryData& from, FileEntryData& to) override;
    bool ExistsUnlessFlag(FileEntryData& entry, uint32_t flags) override;
    bool Enumerate(FileEntryData& entry, FileEnumerationRecords& records, bool recursive, void* passThrough,
                   uint32_t filter) override;
    bool TouchFile(FileEntryData& entry) override;
    bool Exists(FileEntryData& entry) override;

    core::string GetApplicationPath() override;
    core::string GetApplicationContentsPath() override;
    core::string GetManagedFolder() override;
    core::string GetDataFolder() override;
    core::string GetBundlePath() override;
    core::string GetCachesFolder() override;
    core::string GetLibraryFolder() override;
    core::string GetUserConfigFolder() override;
    core::string GetLastErrorText() override;
    bool GetPlatformFlag() override;
    bool GetFreeSpace(const char* path, uint64_t& bytes, uint64_t* totalBytes) override;

protected:
    // The home folder: $HOME, else the user database; cached once found.
    core::string GetHomeFolder();

private:
    bool EnumerateInto(const char* directory, FileEnumerationRecords& records, bool recursive, uint32_t filter);
    core::string m_HomeFolder;
};

// The device's instance: application folders come from the platform layer.
class LocalFileSystemiPhone : public LocalFileSystemPosix
{
public:
    // File flag bits 0 and 3 both ask that the file stay out of device backups. True on
    // success or when nothing had to change; false when the platform refused the change,
    // removing a mark that is not there included. SetAttributes applies it to an entry.
    static bool SetFileFlags(const char* path, uint32_t mask, uint32_t values);
    bool SetAttributes(FileEntryData& entry, uint32_t mask, uint32_t values) override;
    core::string GetApplicationPath() override;
    core::string GetApplicationContentsPath() override;
    core::string GetCachesFolder() override;
    core::string GetLibraryFolder() override;
};

// Player folders reported to scripts.
core::string GetPlayerDataPath();
core::string GetStreamingAssetsPath();
core::string GetPersistentDataPath();
core::string GetTemporaryCachePath();
core::string GetSharedFolderPath();
// Whether `path` is a file shipped with the application: below its own folder and not below one
// of the folders it writes (documents, library, caches: what is saved there was downloaded),
// "." dropped; a path with ".." in it is not (it may lead anywhere).
bool IsShippedApplicationFile(const core::string& path);
