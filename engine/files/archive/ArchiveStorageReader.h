#pragma once
// Reads any byte range of an archive's uncompressed address space. Compressed blocks are
// decompressed on demand into a cache shared by every reading thread; a non-streamed block is
// filled once and then shared, a streamed block is decompressed forward in 64 KiB windows. A
// read of a whole non-streamed block bypasses the cache and decompresses into the caller's
// buffer.
#include <atomic>
#include "engine/core/threads/Mutex.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/archive/ArchiveFormat.h"

class IDecompressor;

class ArchiveStorageReader
{
public:
    explicit ArchiveStorageReader(MemLabelId label);
    ArchiveStorageReader(const ArchiveStorageReader&) = delete;
    ArchiveStorageReader& operator=(const ArchiveStorageReader&) = delete;

    // 0 success, -1 format or open error, 1 read error.
    int Open(const char* path, uint64_t baseOffset);
    int ReadHeader(const FileEntryData& entry, uint64_t baseOffset);
    bool AcquireFile();
    void ReleaseFile();
    bool Read(uint64_t offset, uint64_t size, void* buffer, uint64_t* bytesRead);
    bool HasStreamedCompressedBlocks() const;
    // Position in the archive file before which no stored byte is needed any more to read the
    // uncompressed contents sequentially from `offset` on (a converter releases received bytes
    // up to it). Never beyond the end of the last stored read.
    uint64_t GetStoredPositionNeeded(uint64_t offset);

    const ArchiveHeader& GetHeader() const { return m_Header; }
    const dynamic_array<StorageBlock>& GetBlocks() const { return m_BlocksInfo.blocks; }
    const dynamic_array<ArchiveNode>& GetNodes() const { return m_Nodes; }
    bool IsDirectoryRead() const { return m_DirectoryRead; }
    const core::string& GetNodePrefix() const { return m_NodePrefix; }
    void SetNodePrefix(const char* prefix) { m_NodePrefix = prefix; }
    // Whether the archive came from outside the application (set by whoever opened it).
    bool IsDownloaded() const { return m_Downloaded; }
    void SetDownloaded(bool downloaded) { m_Downloaded = downloaded; }
    const core::string& GetArchiveFolder() const { return m_ArchiveFolder; }
    void SetArchiveFolder(const char* folder) { m_ArchiveFolder = folder; }
    uint32_t GetReadBufferSize() const { return m_ReadBufferSize; }
    uint64_t GetUncompressedSize() const;
    const char* GetPath() const { return m_Entry.GetPath(); }

    void AddRef() { m_RefCount.fetch_add(1); }
    void Release();

    // Decompressions performed (whole blocks and windows); for tests and statistics.
    uint32_t GetDecompressionCount() const { return m_DecompressionCount.load(); }

    // Destroyed through Release once the last reference goes.
    ~ArchiveStorageReader();

private:
    struct CachedBlock;

    bool ReadFromBlock(uint32_t block, uint32_t offsetInBlock, uint32_t count, uint8_t* destination, uint32_t* read);
    bool ReadStorage(uint64_t storedOffset, uint32_t count, void* destination, uint32_t* read);
    CachedBlock* FindCachedBlock(uint32_t block, uint32_t offsetInBlock);
    CachedBlock* LoadBlock(uint32_t block, int* status);
    // With the cache lock held: waits (lock released) for the entry's loader, then answers with
    // the lock held again whether the entry still holds the whole block (a user of it only then).
    bool AwaitWholeBlock(CachedBlock* entry, uint32_t block);
    void ResetCachedBlock(CachedBlock* entry, uint32_t block);
    int DecompressWholeBlock(CachedBlock* entry);
    int DecompressBlockInto(uint32_t block, uint8_t* destination);
    int CheckBlockFill(uint32_t block);
    int FillBlock(uint32_t block, uint8_t* destination);
    int DecompressFromReadAhead(uint32_t block, uint8_t* destination);
    int CheckAndDecompress(uint32_t block, uint8_t* output, dynamic_array<uint8_t>& input);
    bool FileHoldsStored(uint64_t start, uint64_t size);
    int DecompressNextWindow(CachedBlock* entry);
    void ReleaseCachedBlock(CachedBlock* entry);
    void FreeCachedBlock(CachedBlock* entry);
    IDecompressor* GetDecompressor(uint32_t type);
    bool IsStreamed(uint32_t block) const;
    void CollectLegacyDirectory(uint64_t offset, const void* data, uint64_t size);
    int ValidateStructure();

    MemLabelId m_Label;
    std::atomic<int32_t> m_RefCount;
    ArchiveHeader m_Header;
    ArchiveBlocksInfo m_BlocksInfo;
    dynamic_array<ArchiveNode> m_Nodes;
    dynamic_array<uint64_t> m_UncompressedSums;
    dynamic_array<uint64_t> m_CompressedSums;
    uint32_t m_ReadBufferSize;
    dynamic_array<uint8_t> m_LegacyDirectory;
    bool m_DirectoryRead;
    FileEntryData m_Entry;
    FileAccessor m_Accessor;
    uint64_t m_DataBase;
    uint64_t m_Position;
    int32_t m_OpenCount;
    // File size last asked of the accessor; an archive still arriving only grows, so a range
    // inside it needs no new query. Guarded by the file lock.
    uint64_t m_KnownFileSize;
    Mutex m_FileLock;
    core::string m_NodePrefix;
    bool m_Downloaded = false;
    core::string m_ArchiveFolder;
    bool m_SkipLzmaSizeField;
    dynamic_array<CachedBlock*> m_Cache;
    Mutex m_CacheLock;
    uint32_t m_Stamp;
    Mutex m_DecompressorLock;
    IDecompressor* m_Decompressors[5];
    std::atomic<uint32_t> m_DecompressionCount;
    // Compressed bytes of whole blocks decompressed straight into a caller's buffer: stored
    // bytes [m_AheadStart, m_AheadEnd). A sequential run of such reads fetches several blocks'
    // bytes per stored read. One reader at a time borrows it (m_ScratchBusy), others use a
    // temporary; it is dropped when the file closes (m_OpenGeneration moves on).
    dynamic_array<uint8_t> m_Scratch;
    std::atomic<int32_t> m_ScratchBusy;
    uint64_t m_AheadStart;
    uint64_t m_AheadEnd;
    uint64_t m_LastDirectEnd;
    uint32_t m_AheadGeneration;
    std::atomic<uint32_t> m_OpenGeneration;
};
