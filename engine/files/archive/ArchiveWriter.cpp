#include "engine/files/archive/ArchiveWriter.h"
#include <cstring>
#include <lzma/LzmaEnc.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/Compression.h"
#include "engine/files/FileAccessor.h"

namespace
{
void* EncoderAlloc(void*, size_t size)
{
    return AllocateMemory(size, 16, kMemFile, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
}

void EncoderFree(void*, void* address)
{
    if (address != nullptr)
        FreeMemory(address, kMemFile);
}

ISzAlloc g_EncoderAllocator = {EncoderAlloc, EncoderFree};
} // namespace

bool CompressArchiveBlock(uint32_t type, const uint8_t* data, size_t size, dynamic_array<uint8_t>& out)
{
    if (type == kCompressionLZMA)
    {
        CLzmaEncProps props;
        LzmaEncProps_Init(&props);
        props.level = 5;
        props.dictSize = 1u << 20;
        SizeT propsSize = LZMA_PROPS_SIZE;
        SizeT destLen = size + size / 3 + 256;
        out.resize_uninitialized(LZMA_PROPS_SIZE + destLen);
        const SRes r = LzmaEncode(out.data() + LZMA_PROPS_SIZE, &destLen, data, size, &props, out.data(), &propsSize,
                                  0, nullptr, &g_EncoderAllocator, &g_EncoderAllocator);
        if (r != SZ_OK || propsSize != LZMA_PROPS_SIZE)
            return false;
        out.resize_uninitialized(LZMA_PROPS_SIZE + destLen);
        return true;
    }
    // Code 3 is decoded exactly like LZ4; the plain LZ4 compressor writes it.
    ICompressor* c = CreateCompressor(type == kCompressionLZ4HC ? int32_t(kCompressionLZ4) : int32_t(type), kMemTempAlloc);
    if (c == nullptr)
        return false;
    size_t destLen = c->GetMaxCompressedSize(size);
    out.resize_uninitialized(destLen);
    const bool ok = c->Compress(data, size, out.data(), &destLen);
    DestroyCompressor(c, kMemTempAlloc);
    if (ok)
        out.resize_uninitialized(destLen);
    return ok;
}

ArchiveWriter::ArchiveWriter(uint32_t blockCompression, uint32_t blockSize, bool streamedBlocks)
    : m_Compression(blockCompression), m_BlockSize(blockSize ? blockSize : 1), m_Streamed(streamedBlocks),
      m_Contents(kMemFile), m_Nodes(kMemFile)
{
}

void ArchiveWriter::AddNode(const char* path, const void* data, uint64_t size, uint32_t flags)
{
    ArchiveNode node;
    node.offset = m_Contents.size();
    node.size = size;
    node.flags = flags;
    node.path = path;
    m_Nodes.push_back(node);
    const size_t old = m_Contents.size();
    m_Contents.resize_uninitialized(old + size);
    if (size)
        memcpy(m_Contents.data() + old, data, size);
}

bool ArchiveWriter::Write(dynamic_array<uint8_t>& archive, bool infoAtEnd, uint32_t infoCompression)
{
    ArchiveBlocksInfo info;
    dynamic_array<uint8_t> data(kMemTempAlloc);
    ArchiveOutput dataOut(&data);
    dynamic_array<uint8_t> packed(kMemTempAlloc);
    for (size_t at = 0; at < m_Contents.size(); at += m_BlockSize)
    {
        const size_t n = m_Contents.size() - at < m_BlockSize ? m_Contents.size() - at : m_BlockSize;
        StorageBlock block;
        block.uncompressedSize = uint32_t(n);
        block.flags = m_Streamed ? kStorageBlockStreamed : 0;
        const uint8_t* stored = m_Contents.data() + at;
        size_t storedSize = n;
        if (m_Compression != kCompressionNone)
        {
            if (!CompressArchiveBlock(m_Compression, stored, n, packed))
                return false;
            // Streamed blocks must keep their compression: their reader decodes a stream.
            if (packed.size() < n || m_Streamed)
            {
                stored = packed.data();
                storedSize = packed.size();
                block.flags |= uint16_t(m_Compression);
            }
        }
        block.compressedSize = uint32_t(storedSize);
        info.blocks.push_back(block);
        dataOut.Write(stored, storedSize);
    }

    dynamic_array<uint8_t> blob(kMemTempAlloc);
    ArchiveOutput blobOut(&blob);
    if (!WriteBlocksInfo(blobOut, info) || !WriteDirectory(blobOut, m_Nodes))
        return false;
    dynamic_array<uint8_t> storedBlob(kMemTempAlloc);
    const dynamic_array<uint8_t>* blobToWrite = &blob;
    if (infoCompression != kCompressionNone)
    {
        if (!CompressArchiveBlock(infoCompression, blob.data(), blob.size(), storedBlob))
            return false;
        blobToWrite = &storedBlob;
    }

    ArchiveHeader header;
    header.blocksInfoCompressedSize = uint32_t(blobToWrite->size());
    header.blocksInfoUncompressedSize = uint32_t(blob.size());
    header.flags = kArchiveHasDirectory | (infoAtEnd ? uint32_t(kArchiveInfoAtEnd) : 0u) | (infoCompression & kArchiveCompressionMask);
    header.totalSize = header.GetHeaderSize() + blobToWrite->size() + data.size();
    archive.clear();
    ArchiveOutput out(&archive);
    if (!WriteArchiveHeader(out, header))
        return false;
    if (infoAtEnd)
        return out.Write(data.data(), data.size()) && out.Write(blobToWrite->data(), blobToWrite->size());
    return out.Write(blobToWrite->data(), blobToWrite->size()) && out.Write(data.data(), data.size());
}

bool ArchiveWriter::WriteFile(const char* path, bool infoAtEnd, uint32_t infoCompression)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (!Write(bytes, infoAtEnd, infoCompression))
        return false;
    FileAccessor file;
    if (!file.Open(path, kFileOpenWrite))
        return false;
    ArchiveOutput out(&file);
    const bool ok = out.Write(bytes.data(), bytes.size());
    return file.Close() && ok;
}
