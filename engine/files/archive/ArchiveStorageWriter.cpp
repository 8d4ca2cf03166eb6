#include "engine/files/archive/ArchiveStorageWriter.h"
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CRC32.h"
#include "engine/core/utility/Compression.h"
#include "engine/files/FileSystem.h"

static const uint32_t kStreamOutputSize = 131072;
static const uint32_t kCopyChunkSize = 32768;

ArchiveStorageWriter::ArchiveStorageWriter()
    : m_Path(kMemFile), m_Nodes(kMemFile), m_UncompressedTotal(0), m_StoredTotal(0), m_DataOffset(0), m_Crc(0),
      m_Level(5), m_BlockSize(0), m_Compressor(nullptr), m_StreamState(nullptr),
      m_CompressionBuffer(kMemDynamicArray), m_OutputBuffer(kMemDynamicArray), m_Block(), m_BlockBegun(false)
{
}

ArchiveStorageWriter::~ArchiveStorageWriter()
{
    ReleaseCompressor();
    if (m_File.IsOpened())
        m_File.Close();
}

void ArchiveStorageWriter::ReleaseCompressor()
{
    if (m_Compressor == nullptr)
        return;
    if (m_StreamState != nullptr)
        m_Compressor->DestroyStreamState(m_StreamState);
    m_StreamState = nullptr;
    DestroyCompressor(m_Compressor, kMemFile);
    m_Compressor = nullptr;
}

bool ArchiveStorageWriter::ReserveHeader()
{
    if (!m_File.SetLength(m_Header.GetHeaderSize()) || !m_File.Seek(0, kFileSeekEnd))
    {
        ErrorStringMsg("Unable to reserve header in the archive file: '%s'", m_Path.c_str());
        return false;
    }
    return true;
}

bool ArchiveStorageWriter::Open(const char* path, bool blockInfoInFront)
{
    m_Path = path;
    m_NodeNames.clear();
    m_BlocksInfo = ArchiveBlocksInfo();
    m_Nodes.clear();
    m_UncompressedTotal = m_StoredTotal = m_DataOffset = 0;
    m_Header = ArchiveHeader();
    if (!blockInfoInFront)
        m_Header.flags |= kArchiveInfoAtEnd;
    m_Crc = InfoAtEnd() ? 0 : CRC32Begin();

    core::string target = m_Path;
    if (!InfoAtEnd())
        target += ".tmp";
    if (!m_File.Open(target.c_str(), kFileOpenWrite))
    {
        ErrorStringMsg("Unable to open archive file for writing: '%s'", target.c_str());
        return false;
    }
    return InfoAtEnd() ? ReserveHeader() : true;
}

bool ArchiveStorageWriter::BeginBlock(bool streamed, uint32_t compression, int32_t level, uint32_t blockSize)
{
    if (m_BlockBegun && !EndBlock(true))
        return false;
    compression &= kStorageBlockCompressionMask;
    if (m_Compressor != nullptr)
    {
        bool keep = uint32_t(m_Compressor->GetType()) == compression;
        if (keep && streamed)
        {
            if (m_StreamState == nullptr)
                m_StreamState = m_Compressor->CreateStreamState();
            keep = m_StreamState != nullptr;
        }
        if (!keep)
            ReleaseCompressor();
    }
    m_BlockSize = blockSize;
    m_Level = level;
    if (compression != kCompressionNone && m_Compressor == nullptr)
    {
        m_Compressor = CreateCompressor(int32_t(compression), kMemFile);
        if (m_Compressor == nullptr)
            return false;
    }
    if (streamed && m_Compressor != nullptr && m_StreamState == nullptr)
    {
        m_StreamState = m_Compressor->CreateStreamState();
        if (m_StreamState == nullptr)
            return false;
    }
    // A block of size 0 could never be filled.
    if (!streamed && m_BlockSize == 0)
        return false;
    m_Block.uncompressedSize = 0;
    m_Block.compressedSize = 0;
    m_Block.flags = uint16_t(compression | (streamed ? uint32_t(kStorageBlockStreamed) : 0u));
    m_CompressionBuffer.clear();
    m_BlockBegun = true;
    return true;
}

bool ArchiveStorageWriter::AddData(const void* bytes, uint64_t count)
{
    if (!m_BlockBegun)
    {
        ErrorStringMsg("BeginBlock must be called before adding any data to the archive '%s'!", m_Path.c_str());
        return false;
    }
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    if (m_Block.flags & kStorageBlockStreamed)
    {
        if (!m_CompressionBuffer.empty())
        {
            ErrorString("Compression buffer must not be used for the streamed block!");
            return false;
        }
        return WriteStream(in, count, false);
    }
    while (count > 0)
    {
        const uint64_t room = m_BlockSize - m_CompressionBuffer.size();
        const uint64_t take = count < room ? count : room;
        if (m_CompressionBuffer.empty() && take == m_BlockSize)
        {
            // A whole block straight from the caller's memory.
            if (!WriteBlock(in, uint32_t(take)))
                return false;
        }
        else
        {
            const size_t old = m_CompressionBuffer.size();
            m_CompressionBuffer.resize_uninitialized(old + take);
            memcpy(m_CompressionBuffer.data() + old, in, take);
            if (m_CompressionBuffer.size() == m_BlockSize)
            {
                const bool ok = WriteBlock(m_CompressionBuffer.data(), uint32_t(m_CompressionBuffer.size()));
                m_CompressionBuffer.clear();
                if (!ok)
                    return false;
            }
        }
        in += take;
        count -= take;
    }
    return true;
}

bool ArchiveStorageWriter::WriteBlock(const uint8_t* bytes, uint32_t count)
{
    if (!InfoAtEnd())
        m_Crc = CRC32Update(m_Crc, bytes, count);
    const uint8_t* stored = bytes;
    uint32_t storedSize = count;
    uint32_t code = kCompressionNone;
    if (m_Compressor != nullptr)
    {
        m_OutputBuffer.resize_uninitialized(count);
        size_t produced = count;
        if (m_Compressor->Compress(bytes, count, m_OutputBuffer.data(), &produced) && produced < count)
        {
            stored = m_OutputBuffer.data();
            storedSize = uint32_t(produced);
            code = m_Block.flags & kStorageBlockCompressionMask;
        }
    }
    uint64_t written = 0;
    if (!m_File.Write(storedSize, stored, &written) || written != storedSize)
    {
        ErrorStringMsg("Failed to write compressed chunk to the archive '%s'!", m_Path.c_str());
        return false;
    }
    m_UncompressedTotal += count;
    m_StoredTotal += storedSize;
    StorageBlock record;
    record.uncompressedSize = count;
    record.compressedSize = storedSize;
    record.flags = uint16_t((m_Block.flags & ~uint32_t(kStorageBlockCompressionMask)) | code);
    m_BlocksInfo.blocks.push_back(record);
    m_Block.uncompressedSize = 0;
    m_Block.compressedSize = 0;
    return true;
}

bool ArchiveStorageWriter::WriteStream(const uint8_t* bytes, uint64_t count, bool final)
{
    uint64_t consumed = 0;
    for (;;)
    {
        const uint8_t* out;
        size_t outSize;
        size_t taken;
        if (m_Compressor != nullptr)
        {
            m_OutputBuffer.resize_uninitialized(kStreamOutputSize);
            taken = size_t(count - consumed);
            outSize = kStreamOutputSize;
            if (!m_Compressor->CompressStream(m_StreamState, bytes + consumed, &taken, m_OutputBuffer.data(),
                                              &outSize))
            {
                ErrorStringMsg("Failed to compress stream when creating archive '%s'!", m_Path.c_str());
                return false;
            }
            out = m_OutputBuffer.data();
        }
        else
        {
            // Stored streams go straight from the caller's memory, in pieces a block record holds.
            taken = size_t(count - consumed);
            const uint64_t room = 0xFFFFFFFFull - m_Block.uncompressedSize;
            if (taken > room)
                taken = size_t(room);
            out = bytes + consumed;
            outSize = taken;
        }
        if (!InfoAtEnd() && taken > 0)
            m_Crc = CRC32Update(m_Crc, bytes + consumed, taken);
        uint64_t written = 0;
        if (outSize > 0 && (!m_File.Write(outSize, out, &written) || written != outSize))
        {
            ErrorStringMsg("Failed to write compressed stream to the archive '%s'!", m_Path.c_str());
            return false;
        }
        consumed += taken;
        m_UncompressedTotal += taken;
        m_StoredTotal += outSize;
        m_Block.uncompressedSize += uint32_t(taken);
        m_Block.compressedSize += uint32_t(outSize);
        const bool recordFull = m_Block.uncompressedSize == 0xFFFFFFFFu;
        if (recordFull || (final && consumed == count && m_Block.uncompressedSize > 0 &&
                           (m_Compressor == nullptr || outSize == 0)))
        {
            m_BlocksInfo.blocks.push_back(m_Block);
            m_Block.uncompressedSize = 0;
            m_Block.compressedSize = 0;
        }
        if (consumed < count)
            continue;
        if (final && m_Compressor != nullptr && outSize > 0)
            continue;
        return true;
    }
}

bool ArchiveStorageWriter::EndBlock(bool final)
{
    if (!m_BlockBegun)
        return false;
    bool ok = true;
    if (m_Block.flags & kStorageBlockStreamed)
        ok = WriteStream(nullptr, 0, final);
    else if (!m_CompressionBuffer.empty())
    {
        ok = WriteBlock(m_CompressionBuffer.data(), uint32_t(m_CompressionBuffer.size()));
        m_CompressionBuffer.clear();
    }
    if (final)
        m_BlockBegun = false;
    return ok;
}

bool ArchiveStorageWriter::AddNode(const char* path, uint32_t flags, uint64_t offset, uint64_t size)
{
    core::string key(path, kMemFile);
    if (!m_NodeNames.insert(std::make_pair(key, m_Nodes.size())).second)
    {
        ErrorStringMsg("Node '%s' already exists in the archive", path);
        return false;
    }
    const uint64_t end = offset + size < offset ? ~uint64_t(0) : offset + size;
    for (size_t i = 0; i < m_Nodes.size(); ++i)
    {
        const ArchiveNode& e = m_Nodes[i];
        if (size > 0 && e.size > 0 && offset < e.offset + e.size && e.offset < end)
        {
            ErrorStringMsg("Node '%s' overlaps with existing node '%s' in the archive", path, e.path.c_str());
            return false;
        }
    }
    ArchiveNode node;
    node.offset = offset;
    node.size = size;
    node.flags = flags;
    node.path = key;
    m_Nodes.push_back(node);
    return true;
}

bool ArchiveStorageWriter::Finalize(uint32_t* crc)
{
    if (crc)
        *crc = 0;
    if (m_BlockBegun && !EndBlock(true))
    {
        ErrorStringMsg("Unable to process final block of to archive file: '%s'", m_Path.c_str());
        return false;
    }
    core::string tmpPath = m_Path;
    tmpPath += ".tmp";
    if (!InfoAtEnd())
    {
        if (!m_File.Close())
        {
            ErrorStringMsg("Failed to close temporary archive file: '%s'", m_Path.c_str());
            return false;
        }
        if (!m_File.Open(m_Path.c_str(), kFileOpenWrite))
        {
            ErrorStringMsg("Unable to open final archive file for writing: %s", m_Path.c_str());
            return false;
        }
        if (!ReserveHeader())
            return false;
        m_Crc = CRC32End(m_Crc);
    }

    dynamic_array<uint8_t> blob(kMemTempAlloc);
    ArchiveOutput blobOut(&blob);
    WriteBlocksInfo(blobOut, m_BlocksInfo);
    WriteDirectory(blobOut, m_Nodes);
    uint64_t written = 0;
    if (!m_File.Write(blob.size(), blob.data(), &written) || written != blob.size())
    {
        ErrorStringMsg("Unable to write directory to archive file: '%s'", m_Path.c_str());
        return false;
    }
    m_Header.flags = (m_Header.flags & ~0x7Fu) | kArchiveHasDirectory;
    m_Header.blocksInfoCompressedSize = uint32_t(blob.size());
    m_Header.blocksInfoUncompressedSize = uint32_t(blob.size());
    const uint64_t headerSize = m_Header.GetHeaderSize();
    m_Header.totalSize = headerSize + blob.size() + m_StoredTotal;

    if (!InfoAtEnd())
    {
        FileAccessor tmp;
        if (!tmp.Open(tmpPath.c_str(), kFileOpenRead))
        {
            ErrorStringMsg("Unable to open temporary archive file for reading: '%s'", tmpPath.c_str());
            return false;
        }
        dynamic_array<uint8_t> chunk(kMemTempAlloc);
        chunk.resize_uninitialized(kCopyChunkSize);
        uint64_t copied = 0;
        bool ok = true;
        for (;;)
        {
            uint64_t got = 0;
            if (!tmp.Read(kCopyChunkSize, chunk.data(), &got) || got == 0)
                break;
            uint64_t put = 0;
            if (!m_File.Write(got, chunk.data(), &put) || put != got)
            {
                ok = false;
                break;
            }
            copied += got;
        }
        tmp.Close();
        if (!ok || copied != m_StoredTotal)
        {
            ErrorStringMsg("Copying data failed when creating archive file: '%s'", m_Path.c_str());
            return false;
        }
        DeleteFileOrDirectory(tmpPath);
    }

    if (!m_File.Seek(0, kFileSeekBegin))
    {
        ErrorStringMsg("Unable to seek archive file: '%s'", m_Path.c_str());
        return false;
    }
    ArchiveOutput headerOut(&m_File);
    if (!WriteArchiveHeader(headerOut, m_Header))
    {
        ErrorStringMsg("Unable to write header to archive file: '%s'", m_Path.c_str());
        return false;
    }
    const uint64_t expected = m_StoredTotal + headerSize + blob.size();
    const uint64_t actual = m_File.Size();
    if (actual != expected)
    {
        ErrorStringMsg("Mismatching archive size: '%s'. Expected %llu, got %llu", m_Path.c_str(),
                       (unsigned long long)expected, (unsigned long long)actual);
        return false;
    }
    if (!m_File.Close())
    {
        ErrorStringMsg("Failed to close archive file: '%s'", m_Path.c_str());
        return false;
    }
    m_DataOffset = headerSize + blob.size();
    if (crc)
        *crc = m_Crc;
    return true;
}

bool CopyWrittenFile(const char* from, const char* to)
{
    FileAccessor source;
    FileAccessor target;
    bool ok = source.Open(from, kFileOpenRead) && target.Open(to, kFileOpenWrite);
    dynamic_array<uint8_t> chunk(kMemTempAlloc);
    chunk.resize_uninitialized(kCopyChunkSize * 2);
    for (uint64_t got = 1; ok && got != 0;)
    {
        uint64_t put = 0;
        got = 0;
        ok = source.Read(chunk.size(), chunk.data(), &got) &&
             (got == 0 || (target.Write(got, chunk.data(), &put) && put == got));
    }
    if (source.IsOpened())
        source.Close();
    if (target.IsOpened())
        ok = target.Close() && ok;
    if (!ok)
        DeleteFileOrDirectory(core::string(to));
    return ok;
}

bool MoveWrittenFile(FileAccessor& file, const char* from, const char* to)
{
    if (!file.IsOpened() || !file.Close())
        return false;
    const bool ok = CopyWrittenFile(from, to);
    // Reopened without truncating, at the end, where the writer goes on.
    if (!file.Open(ok ? to : from, kFileOpenReadWrite) || !file.Seek(0, kFileSeekEnd))
        return false;
    if (ok)
        DeleteFileOrDirectory(core::string(from));
    return ok;
}

bool ArchiveStorageWriter::MoveTo(const char* path)
{
    const core::string suffix = InfoAtEnd() ? "" : ".tmp";
    const core::string from = m_Path + suffix;
    const core::string to = core::string(path) + suffix;
    if (!MoveWrittenFile(m_File, from.c_str(), to.c_str()))
        return false;
    m_Path = path;
    return true;
}
