#pragma once
// Writes archives in the current format: node contents are concatenated into one address
// space, cut into blocks and each block stored with the chosen compression.
#include "engine/files/archive/ArchiveFormat.h"

class ArchiveWriter
{
public:
    // `blockCompression`: 0 none, 1 LZMA, 2/3 LZ4. Streamed blocks are decompressed in windows.
    ArchiveWriter(uint32_t blockCompression, uint32_t blockSize, bool streamedBlocks = false);

    void AddNode(const char* path, const void* data, uint64_t size, uint32_t flags = kArchiveNodeSerializedFile);
    // The block-info blob goes behind the data with `infoAtEnd`, and is compressed with
    // `infoCompression` (0 or LZ4).
    bool Write(dynamic_array<uint8_t>& archive, bool infoAtEnd = true, uint32_t infoCompression = 0);
    bool WriteFile(const char* path, bool infoAtEnd = true, uint32_t infoCompression = 0);

private:
    uint32_t m_Compression;
    uint32_t m_BlockSize;
    bool m_Streamed;
    dynamic_array<uint8_t> m_Contents;
    dynamic_array<ArchiveNode> m_Nodes;
};

// Compresses one block; false when the type has no compressor.
bool CompressArchiveBlock(uint32_t type, const uint8_t* data, size_t size, dynamic_array<uint8_t>& out);
