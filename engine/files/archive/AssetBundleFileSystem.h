#pragma once
// "archive:/" paths: the nodes of every loaded asset bundle's archive, kept in a private archive
// file system. Entries never stay bound here: AttachEntry hands each one to the private archive
// file system (or, for a redirected path, to the handler of the target path).
#include <atomic>
#include <map>
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/threads/Mutex.h"
#include "engine/files/FileSystemHandler.h"

class ArchiveFileSystem;
class ArchiveStorageReader;

class AssetBundleFileSystem : public FileSystemHandler
{
public:
    explicit AssetBundleFileSystem(const char* prefix);
    ~AssetBundleFileSystem() override;

    // The reader's node prefix must be set before: node keys are built here.
    bool MountStorage(ArchiveStorageReader* reader);
    void UnmountStorage(ArchiveStorageReader* reader);
    void UnmountIfUnused();
    bool MountHandler();
    bool IsRegistered() const { return m_Registered; }
    ArchiveFileSystem* GetArchiveFileSystem() const { return m_ArchiveFileSystem.load(); }

    // Redirects a path below the prefix (given without it) to another path. Targets below the
    // prefix are refused so that a redirect can never lead back here.
    bool AddRedirect(const char* path, const char* target);
    void RemoveRedirect(const char* path);
    // The redirect key of a path: without the prefix and without leading '/'.
    core::string RedirectKeyOf(const char* path) const;

    bool Open(FileEntryData&, int32_t, uint32_t) override { return false; }
    bool ReadAt(FileEntryData&, uint64_t, uint64_t, void*, uint64_t*) override { return false; }
    bool Read(FileEntryData&, uint64_t, void*, uint64_t*) override { return false; }
    bool WriteAt(FileEntryData&, uint64_t, uint64_t, const void*, uint64_t*) override { return false; }
    bool Write(FileEntryData&, uint64_t, const void*, uint64_t*) override { return false; }
    bool Close(FileEntryData&) override { return false; }
    bool Seek(FileEntryData&, int64_t, int32_t) override { return false; }
    uint64_t Position(FileEntryData&) override { return 0; }
    bool SetLength(FileEntryData&, uint64_t) override { return false; }
    uint64_t Size(FileEntryData&) override { return 0; }

    bool HandlesPath(const char* path) override;
    core::string ToAbsolutePath(const char* path) override;
    bool IsAbsolutePath(const char* path) override { return HandlesPath(path); }
    void AttachEntry(FileEntryData& entry) override;
    void DetachEntry(FileEntryData&) override {}
    const char* GetName() override { return "ArchiveRedirect"; }
    bool IsDirectory(FileEntryData&) override { return false; }
    bool CreateDirectory(FileEntryData&) override { return false; }
    bool Delete(FileEntryData&, bool) override { return false; }
    bool Enumerate(FileEntryData&, FileEnumerationRecords&, bool, void*, uint32_t) override { return false; }
    bool Exists(FileEntryData&) override { return false; }
    // A redirected path answers for its target, a mounted node for its storage; else downloaded.
    bool HoldsDownloadedContent(const char* path) override;

private:
    typedef std::map<core::string, core::string, std::less<core::string>,
                     stl_allocator<std::pair<const core::string, core::string>, kMemFile>>
        RedirectMap;

    RedirectMap m_Redirects;
    Mutex m_RedirectLock;
    // Created on the main thread at the first mount, read by any thread that binds a path.
    std::atomic<ArchiveFileSystem*> m_ArchiveFileSystem;
    core::string m_Prefix;
    bool m_Registered;
};

// The one instance, created on first use; destroyed by the runtime clean-up.
AssetBundleFileSystem* GetAssetBundleFileSystem();
void DestroyAssetBundleFileSystem();
