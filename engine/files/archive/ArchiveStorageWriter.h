#pragma once
// Writes an archive file block by block: payload bytes are cut into storage blocks, each
// compressed on its own (or written as one stream), then the header, block table and directory
// are written around them. With the block info in front the payload goes to "<path>.tmp" first.
#include <map>
#include "engine/core/memory/STLAllocator.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/archive/ArchiveFormat.h"

class ICompressor;

// Copies the file `from` to `to`; false deletes what reached `to`.
bool CopyWrittenFile(const char* from, const char* to);
// Moves an open file written front to back to `to`: its bytes are copied there, `file` is left
// open on `to` at its end, and `from` is deleted. False (nothing could be copied) leaves `file`
// open on `from` at its end and deletes what reached `to`.
bool MoveWrittenFile(FileAccessor& file, const char* from, const char* to);

class ArchiveStorageWriter
{
public:
    ArchiveStorageWriter();
    ~ArchiveStorageWriter();
    ArchiveStorageWriter(const ArchiveStorageWriter&) = delete;
    ArchiveStorageWriter& operator=(const ArchiveStorageWriter&) = delete;

    bool Open(const char* path, bool blockInfoInFront);
    bool BeginBlock(bool streamed, uint32_t compression, int32_t level, uint32_t blockSize);
    bool AddData(const void* bytes, uint64_t count);
    bool EndBlock(bool final);
    bool AddNode(const char* path, uint32_t flags, uint64_t offset, uint64_t size);
    // `crc`: CRC-32 of the payload with the block info in front, else 0.
    bool Finalize(uint32_t* crc);
    // Before Finalize: what is written so far goes to `path` (another file system, say), and the
    // archive goes on there; the old file is deleted. False leaves it where it was.
    bool MoveTo(const char* path);

    const ArchiveHeader& GetHeader() const { return m_Header; }
    const dynamic_array<StorageBlock>& GetBlocks() const { return m_BlocksInfo.blocks; }
    uint64_t GetDataOffset() const { return m_DataOffset; }
    // The block bytes written so far (what the file holds past its header).
    uint64_t GetStoredSize() const { return m_StoredTotal; }

private:
    bool WriteBlock(const uint8_t* bytes, uint32_t count);
    bool WriteStream(const uint8_t* bytes, uint64_t count, bool final);
    bool ReserveHeader();
    void ReleaseCompressor();
    bool InfoAtEnd() const { return (m_Header.flags & kArchiveInfoAtEnd) != 0; }

    typedef std::map<core::string, size_t, std::less<core::string>,
                     stl_allocator<std::pair<const core::string, size_t>, kMemFile>>
        NameMap;

    core::string m_Path;
    FileAccessor m_File;
    NameMap m_NodeNames;
    ArchiveHeader m_Header;
    ArchiveBlocksInfo m_BlocksInfo;
    dynamic_array<ArchiveNode> m_Nodes;
    uint64_t m_UncompressedTotal;
    uint64_t m_StoredTotal;
    uint64_t m_DataOffset;
    uint32_t m_Crc;
    int32_t m_Level;
    uint32_t m_BlockSize;
    ICompressor* m_Compressor;
    void* m_StreamState;
    dynamic_array<uint8_t> m_CompressionBuffer;
    dynamic_array<uint8_t> m_OutputBuffer;
    StorageBlock m_Block;
    bool m_BlockBegun;
};
