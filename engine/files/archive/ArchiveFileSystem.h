#pragma once
// Shows the nodes of mounted archives as read-only files under a mount path. An archive is
// mounted by path (the file system owns its reader) or as a reader its owner already opened
// (asset bundles; the owner removes it again).
#include <map>
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/threads/Mutex.h"
#include "engine/files/FileSystemHandler.h"
#include "engine/files/IFile.h"

class ArchiveStorageReader;

// An open node of an archive; reads go through the archive's reader.
class ArchiveReadFile : public IFile
{
public:
    // Takes a reference on the reader.
    ArchiveReadFile(ArchiveStorageReader* reader, uint64_t nodeOffset, uint64_t nodeSize);
    ~ArchiveReadFile() override;

    bool IsOpen() override { return m_Reader != nullptr; }
    bool Close() override;
    bool ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool Read(uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool WriteAt(uint64_t, uint64_t, const void*, uint64_t*) override { return false; }
    bool Write(uint64_t, const void*, uint64_t*) override { return false; }
    bool Seek(int64_t offset, int32_t origin) override;
    uint64_t Position() override { return m_Position; }
    bool SetLength(uint64_t) override { return false; }
    uint64_t Size() override { return m_NodeSize; }

private:
    ArchiveStorageReader* m_Reader;
    uint64_t m_NodeOffset;
    uint64_t m_NodeSize;
    uint64_t m_Position;
};

class ArchiveFileSystem : public FileSystemHandler
{
public:
    explicit ArchiveFileSystem(const char* mountPath);
    ~ArchiveFileSystem() override;

    // False when the archive cannot be read or the path is already mounted.
    bool MountArchive(const char* archivePath, const char* nodePrefix);
    bool AddStorage(ArchiveStorageReader* reader);
    bool RemoveStorage(ArchiveStorageReader* reader);
    bool HasStorages();
    core::string StripMountPrefix(const char* path);
    const core::string& GetMountPath() const { return m_MountPath; }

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
    const char* GetName() override { return "Archive"; }
    bool GetParentPath(const char* path, core::string& parent) override;
    const char* GetLastPathComponent(const char* path) override { return path; }
    bool IsDirectory(FileEntryData& entry) override;
    bool HasAttributeBit2(FileEntryData&) override { return false; }
    bool IsSymbolicLink(FileEntryData&) override { return false; }
    FileDateTime GetModificationTime(FileEntryData&) override { return 0; }
    bool IsLocked(FileEntryData&) override { return false; }
    bool TestWordFlag(FileEntryData&, uint32_t) override { return false; }
    bool SetAttributes(FileEntryData&, uint32_t, uint32_t) override { return false; }
    bool CreateFile(FileEntryData&) override { return false; }
    bool CreateDirectory(FileEntryData&) override { return false; }
    bool Delete(FileEntryData&, bool) override { return false; }
    bool DeleteRecursive(FileEntryData&) override { return false; }
    bool ResolveRealPath(FileEntryData&, FileEntryData&) override { return false; }
    bool Lock(FileEntryData&, int32_t) override { return false; }
    bool Copy(FileEntryData&, FileEntryData&) override { return false; }
    void GetWordPair(FileEntryData&, uint64_t& first, uint64_t& second) override { first = second = 0; }
    bool ExistsUnlessFlag(FileEntryData&, uint32_t) override { return false; }
    bool Enumerate(FileEntryData& entry, FileEnumerationRecords& records, bool recursive, void* passThrough,
                   uint32_t filter) override;
    bool TouchFile(FileEntryData&) override { return false; }
    bool Exists(FileEntryData& entry) override;
    // As its storage says (ArchiveStorageReader::SetDownloaded); a path of no node is downloaded.
    bool HoldsDownloadedContent(const char* path) override;

private:
    struct NodeRef
    {
        ArchiveStorageReader* reader;
        uint64_t offset;
        uint64_t size;
        uint32_t flags;
    };
    typedef std::map<core::string, NodeRef, std::less<core::string>,
                     stl_allocator<std::pair<const core::string, NodeRef>, kMemFile>>
        NodeMap;
    typedef std::map<core::string, ArchiveStorageReader*, std::less<core::string>,
                     stl_allocator<std::pair<const core::string, ArchiveStorageReader*>, kMemFile>>
        ArchiveMap;

    // Callers hold m_Lock.
    const NodeRef* FindNode(const char* path);
    bool HandlesPathLocked(const char* path);
    void AddStorageLocked(ArchiveStorageReader* reader);
    static IFile* FileOf(FileEntryData& entry) { return static_cast<IFile*>(entry.GetOpenFile()); }

    core::string m_MountPath;
    dynamic_array<ArchiveStorageReader*> m_Readers;
    ArchiveMap m_ArchivesByPath;
    Mutex m_Lock;
    NodeMap m_Nodes;
};
