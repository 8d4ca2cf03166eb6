#pragma once
// Files and folders kept in memory under a root such as "mem:/".
#include <map>
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/threads/Mutex.h"
#include "engine/files/FileSystemHandler.h"

class MemoryFileData;

class MemoryFileSystem : public FileSystemHandler
{
public:
    explicit MemoryFileSystem(const char* root);
    ~MemoryFileSystem() override;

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
    const char* GetName() override { return "Memory"; }
    bool GetParentPath(const char* path, core::string& parent) override;
    const char* GetLastPathComponent(const char* path) override;
    bool IsDirectory(FileEntryData& entry) override;
    bool HasAttributeBit2(FileEntryData& entry) override;
    bool IsSymbolicLink(FileEntryData& entry) override;
    FileDateTime GetModificationTime(FileEntryData& entry) override;
    bool IsLocked(FileEntryData& entry) override;
    bool SetAttributes(FileEntryData& entry, uint32_t mask, uint32_t values) override;
    bool CreateFile(FileEntryData& entry) override;
    bool CreateDirectory(FileEntryData& entry) override;
    bool Delete(FileEntryData& entry, bool recursive) override;
    bool DeleteRecursive(FileEntryData& entry) override;
    bool ResolveRealPath(FileEntryData& entry, FileEntryData& resolved) override;
    bool Lock(FileEntryData& entry, int32_t mode) override;
    bool Copy(FileEntryData& from, FileEntryData& to) override;
    bool Move(FileEntryData& from, FileEntryData& to) override;
    bool ExistsUnlessFlag(FileEntryData& entry, uint32_t flags) override;
    bool Enumerate(FileEntryData& entry, FileEnumerationRecords& records, bool recursive, void* passThrough,
                   uint32_t filter) override;
    bool TouchFile(FileEntryData& entry) override;
    bool Exists(FileEntryData& entry) override;
    // Memory files are made at run time, from bytes the application was handed.
    bool HoldsDownloadedContent(const char*) override { return true; }

    // The key a path is stored under: after the root, no leading '/', one trailing '/' less,
    // A-Z folded to a-z.
    core::string KeyOf(const char* path) const;
    const core::string& GetRoot() const { return m_Root; }

    enum NodeState : int32_t
    {
        kNodeOpenRead = 1,
        kNodeOpenWrite = 2,
        kNodeClosed = 8,
    };
    struct Node
    {
        MemoryFileData* data;
        FileDateTime time;
        int32_t state;
        uint32_t attributes;
        bool copyOnWrite;
        core::string originalPath;
    };

private:
    typedef std::map<core::string, Node*, std::less<core::string>,
                     stl_allocator<std::pair<const core::string, Node*>, kMemFile>>
        NodeMap;

    Node* FindNode(const core::string& key);
    Node* CreateNode(const core::string& key, const char* path, bool file);
    void DestroyNode(NodeMap::iterator it);

    core::string m_Root;
    NodeMap m_Nodes;
    Mutex m_Mutex;
};

// Wraps bytes as a readable file entry whose accessing handler is an adapter owning the file.
FileEntryData MakeMemoryFileEntry(MemLabelId label, int32_t mode, void* bytes, uint64_t size, bool takeOwnership);
