#pragma once
// Several handlers behind one: each operation asks them from the last pushed to the first. The
// registry's default handler becomes a chain of [local files, player data archive] when the
// archive is installed, so the archive is searched before the local files.
#include "engine/files/FileSystemHandler.h"

class HandlerChain : public FileSystemHandler
{
public:
    HandlerChain();
    ~HandlerChain() override;

    // Not owned; the handler pushed last is asked first.
    void Push(FileSystemHandler* handler);
    size_t GetCount() const { return m_Handlers.size(); }

    bool Open(FileEntryData& entry, int32_t mode, uint32_t flags) override;
    bool ReadAt(FileEntryData&, uint64_t, uint64_t, void*, uint64_t*) override { return false; }
    bool Read(FileEntryData&, uint64_t, void*, uint64_t*) override { return false; }
    bool WriteAt(FileEntryData&, uint64_t, uint64_t, const void*, uint64_t*) override { return false; }
    bool Write(FileEntryData&, uint64_t, const void*, uint64_t*) override { return false; }
    bool Close(FileEntryData&) override { return true; }
    bool Seek(FileEntryData&, int64_t, int32_t) override { return false; }
    uint64_t Position(FileEntryData&) override { return 0; }
    bool SetLength(FileEntryData&, uint64_t) override { return false; }
    uint64_t Size(FileEntryData& entry) override;

    bool HandlesPath(const char* path) override;
    // As the handler that holds the file says (the last pushed first); a file none holds: true.
    bool HoldsDownloadedContent(const char* path) override;
    core::string ToAbsolutePath(const char* path) override;
    bool IsAbsolutePath(const char* path) override;
    void AttachEntry(FileEntryData& entry) override;
    void DetachEntry(FileEntryData&) override {}
    const char* GetName() override { return "Chain"; }
    bool GetParentPath(const char* path, core::string& parent) override;
    const char* GetLastPathComponent(const char* path) override;
    bool IsDirectory(FileEntryData& entry) override;
    bool HasAttributeBit2(FileEntryData& entry) override;
    bool IsSymbolicLink(FileEntryData& entry) override;
    FileDateTime GetModificationTime(FileEntryData& entry) override;
    bool IsLocked(FileEntryData& entry) override;
    bool TestWordFlag(FileEntryData& entry, uint32_t word) override;
    bool SetAttributes(FileEntryData& entry, uint32_t mask, uint32_t values) override;
    bool CreateFile(FileEntryData& entry) override;
    bool CreateDirectory(FileEntryData& entry) override;
    bool Delete(FileEntryData& entry, bool recursive) override;
    bool DeleteRecursive(FileEntryData& entry) override { return Delete(entry, true); }
    bool ResolveRealPath(FileEntryData& entry, FileEntryData& resolved) override;
    bool Lock(FileEntryData& entry, int32_t mode) override;
    bool Copy(FileEntryData& from, FileEntryData& to) override;
    bool Move(FileEntryData& from, FileEntryData& to) override;
    void GetWordPair(FileEntryData& entry, uint64_t& first, uint64_t& second) override;
    bool ExistsUnlessFlag(FileEntryData& entry, uint32_t flags) override;
    bool Enumerate(FileEntryData& entry, FileEnumerationRecords& records, bool recursive, void* passThrough,
                   uint32_t filter) override;
    bool TouchFile(FileEntryData&) override { return false; }
    bool Exists(FileEntryData& entry) override;

private:
    // The first handler, from the last pushed, whose Exists is true for the entry; null when none.
    FileSystemHandler* FirstExisting(FileEntryData& entry);

    dynamic_array<FileSystemHandler*> m_Handlers;
};
