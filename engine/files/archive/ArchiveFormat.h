#pragma once
// The archive byte layout: header, block table, directory, and the legacy forms. All integers
// are big-endian. Every value read from an archive is outside input: counts and sizes are
// checked against the bytes actually present and against sane caps before use.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

class FileAccessor;

enum ArchiveFlags : uint32_t
{
    kArchiveCompressionMask = 0x3F,
    kArchiveHasDirectory = 0x40,
    kArchiveInfoAtEnd = 0x80,
    kArchiveWebSignature = 0x100, // in memory only
};

enum StorageBlockFlags : uint16_t
{
    kStorageBlockCompressionMask = 0x3F,
    kStorageBlockStreamed = 0x40,
};

enum ArchiveNodeFlags : uint32_t
{
    kArchiveNodeDirectory = 0x1,
    kArchiveNodeSerializedFile = 0x4,
};

extern const char* const kArchiveSignature;       // "QuarnFS"
extern const char* const kArchiveSignatureWeb;    // "QuarnWeb"
extern const char* const kArchiveRawSignature;    // "QuarnRaw"
extern const char* const kArchiveLegacySignature; // "QuarnArchive"
extern const char* const kArchiveRevision;        // written into new headers

// Caps on values read from archives (beyond them an archive is refused).
const uint32_t kArchiveMaxStringLength = 4096;
const uint32_t kArchiveMaxBlocksInfoSize = 64u * 1024u * 1024u;
const uint32_t kArchiveMaxBlockSize = 512u * 1024u * 1024u;
// A block that is not streamed is inflated whole and held while the reader reads from it: the
// writers make blocks of 128 KB, so 16 MB is far above any archive of theirs, and a small file of
// compressed zeros cannot hold hundreds of megabytes in memory for as long as it is open.
const uint32_t kArchiveMaxWholeBlockSize = 16u * 1024u * 1024u;
const uint32_t kArchiveStreamWindowSize = 65536;

struct ArchiveHeader
{
    ArchiveHeader();
    core::string signature;
    uint32_t version;
    core::string generation;
    core::string revision;
    uint64_t totalSize;
    uint32_t blocksInfoCompressedSize;
    uint32_t blocksInfoUncompressedSize;
    uint32_t flags;
    // Legacy forms: H (stream position) for "QuarnWeb"/"QuarnRaw", S for "QuarnArchive".
    uint32_t legacyHeaderSize;
    uint32_t legacyCompressedSize;
    uint32_t legacyUncompressedSize;
    uint64_t legacyHeaderPosition; // P of "QuarnArchive"

    bool Is(const char* sig) const;
    bool IsLegacyStream() const;
    uint64_t GetHeaderSize() const;
};

struct StorageBlock
{
    uint32_t uncompressedSize;
    uint32_t compressedSize;
    uint16_t flags;
};

struct ArchiveNode
{
    ArchiveNode() : offset(0), size(0), flags(0) {}
    uint64_t offset;
    uint64_t size;
    uint32_t flags;
    core::string path;
};

struct ArchiveBlocksInfo
{
    ArchiveBlocksInfo();
    uint8_t hash[16];
    dynamic_array<StorageBlock> blocks;
};

// A cursor over archive bytes: a file (positions counted from the archive's base offset) or
// a memory buffer. Reads past the end are short reads, never out of bounds.
class ArchiveInput
{
public:
    ArchiveInput(FileAccessor* file, uint64_t baseOffset);
    ArchiveInput(const void* data, uint64_t size);
    bool Read(uint64_t size, void* destination);
    bool Seek(uint64_t position);
    uint64_t Position() const { return m_Position; }
    // Bytes available from the current position (from the file size for files).
    uint64_t Remaining() const;

private:
    FileAccessor* m_File;
    const uint8_t* m_Data;
    uint64_t m_Base;
    uint64_t m_Size;
    uint64_t m_Position;
};

class ArchiveOutput
{
public:
    explicit ArchiveOutput(FileAccessor* file) : m_File(file), m_Buffer(nullptr) {}
    explicit ArchiveOutput(dynamic_array<uint8_t>* buffer) : m_File(nullptr), m_Buffer(buffer) {}
    bool Write(const void* data, uint64_t size);

private:
    FileAccessor* m_File;
    dynamic_array<uint8_t>* m_Buffer;
};

bool ReadBigEndianU16(ArchiveInput& in, uint16_t& value);
bool ReadBigEndianU32(ArchiveInput& in, uint32_t& value);
bool ReadBigEndianU64(ArchiveInput& in, uint64_t& value);
bool ReadArchiveString(ArchiveInput& in, core::string& value);
bool WriteBigEndianU16(ArchiveOutput& out, uint16_t value);
bool WriteBigEndianU32(ArchiveOutput& out, uint32_t value);
bool WriteBigEndianU64(ArchiveOutput& out, uint64_t value);
bool WriteArchiveString(ArchiveOutput& out, const core::string& value);

// 0 go on, -1 unknown signature, 1 read failure.
int ReadArchiveSignature(ArchiveInput& in, ArchiveHeader& header);
// 0 success, -1 format error, 1 read failure.
int ReadArchiveHeader(ArchiveInput& in, ArchiveHeader& header);
int ReadLegacyStreamHeader(ArchiveInput& in, ArchiveHeader& header);
int ReadLegacyArchiveHeader(ArchiveInput& in, ArchiveHeader& header, ArchiveBlocksInfo& info,
                            dynamic_array<ArchiveNode>& nodes);
int ReadLegacyDirectory(ArchiveInput& in, dynamic_array<ArchiveNode>& nodes);
int ReadBlocksInfo(ArchiveInput& in, ArchiveBlocksInfo& info);
int ReadDirectory(ArchiveInput& in, const ArchiveHeader& header, dynamic_array<ArchiveNode>& nodes);

// -1 when unknown (InfoAtEnd with a total size of 0).
int64_t GetBlocksInfoOffset(const ArchiveHeader& header);
uint64_t GetDataOffset(const ArchiveHeader& header);
uint64_t GetHeaderBytesNeeded(const ArchiveHeader& header);

bool WriteArchiveHeader(ArchiveOutput& out, const ArchiveHeader& header);
bool WriteBlocksInfo(ArchiveOutput& out, const ArchiveBlocksInfo& info);
bool WriteDirectory(ArchiveOutput& out, const dynamic_array<ArchiveNode>& nodes);

// A node path that stays inside its mount point: relative, no "." or ".." component, no
// empty component, no NUL or backslash.
bool IsSafeArchivePath(const char* path);
// Legacy nodes: no extension, "assets" or "sharedAssets" mark serialized files.
uint32_t GetLegacyNodeFlags(const char* name);
