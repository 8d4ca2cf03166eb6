#include "engine/files/archive/ArchiveFormat.h"
#include <cstring>
#include "engine/files/FileAccessor.h"

const char* const kArchiveSignature = "QuarnFS";
const char* const kArchiveSignatureWeb = "QuarnWeb";
const char* const kArchiveRawSignature = "QuarnRaw";
const char* const kArchiveLegacySignature = "QuarnArchive";
const char* const kArchiveRevision = "quarn-1.0.0";

ArchiveHeader::ArchiveHeader()
    : signature(kArchiveSignature), version(6), generation("5.x.x"), revision(kArchiveRevision), totalSize(0),
      blocksInfoCompressedSize(0), blocksInfoUncompressedSize(0), flags(0), legacyHeaderSize(0),
      legacyCompressedSize(0), legacyUncompressedSize(0), legacyHeaderPosition(0)
{
}

bool ArchiveHeader::Is(const char* sig) const
{
    return strcmp(signature.c_str(), sig) == 0;
}

bool ArchiveHeader::IsLegacyStream() const
{
    return Is(kArchiveSignatureWeb) || Is(kArchiveRawSignature);
}

uint64_t ArchiveHeader::GetHeaderSize() const
{
    // Under the web signature the stored layout counts 36 bytes beside the two strings.
    const uint64_t sig = (flags & kArchiveWebSignature) ? 10 : signature.size() + 1;
    return sig + generation.size() + revision.size() + 26;
}

ArchiveBlocksInfo::ArchiveBlocksInfo() : blocks(kMemFile)
{
    memset(hash, 0, sizeof(hash));
}

ArchiveInput::ArchiveInput(FileAccessor* file, uint64_t baseOffset)
    : m_File(file), m_Data(nullptr), m_Base(baseOffset), m_Size(0), m_Position(0)
{
}

ArchiveInput::ArchiveInput(const void* data, uint64_t size)
    : m_File(nullptr), m_Data(static_cast<const uint8_t*>(data)), m_Base(0), m_Size(size), m_Position(0)
{
}

bool ArchiveInput::Read(uint64_t size, void* destination)
{
    if (size == 0)
        return true;
    if (m_File == nullptr)
    {
        if (m_Position > m_Size || size > m_Size - m_Position)
            return false;
        memcpy(destination, m_Data + m_Position, size);
        m_Position += size;
        return true;
    }
    uint64_t got = 0;
    if (!m_File->ReadAt(m_Base + m_Position, size, destination, &got) || got != size)
        return false;
    m_Position += size;
    return true;
}

bool ArchiveInput::Seek(uint64_t position)
{
    if (m_File == nullptr && position > m_Size)
        return false;
    m_Position = position;
    return true;
}

uint64_t ArchiveInput::Remaining() const
{
    if (m_File == nullptr)
        return m_Position <= m_Size ? m_Size - m_Position : 0;
    const uint64_t size = m_File->Size();
    const uint64_t at = m_Base + m_Position;
    return at <= size ? size - at : 0;
}

bool ArchiveOutput::Write(const void* data, uint64_t size)
{
    if (size == 0)
        return true;
    if (m_Buffer != nullptr)
    {
        const size_t old = m_Buffer->size();
        m_Buffer->resize_uninitialized(old + size);
        memcpy(m_Buffer->data() + old, data, size);
        return true;
    }
    uint64_t written = 0;
    return m_File != nullptr && m_File->Write(size, data, &written) && written == size;
}

bool ReadBigEndianU16(ArchiveInput& in, uint16_t& value)
{
    uint8_t b[2];
    if (!in.Read(2, b))
        return false;
    value = static_cast<uint16_t>((b[0] << 8) | b[1]);
    return true;
}

bool ReadBigEndianU32(ArchiveInput& in, uint32_t& value)
{
    uint8_t b[4];
    if (!in.Read(4, b))
        return false;
    value = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    return true;
}

bool ReadBigEndianU64(ArchiveInput& in, uint64_t& value)
{
    uint32_t hi, lo;
    if (!ReadBigEndianU32(in, hi) || !ReadBigEndianU32(in, lo))
        return false;
    value = (uint64_t(hi) << 32) | lo;
    return true;
}

bool ReadArchiveString(ArchiveInput& in, core::string& value)
{
    value.clear();
    value.reserve(64);
    for (;;)
    {
        char c;
        if (!in.Read(1, &c))
            return false;
        if (c == 0)
            return true;
        // No real name comes near this; a longer one is a corrupt archive.
        if (value.size() >= kArchiveMaxStringLength)
            return false;
        value += c;
    }
}

bool WriteBigEndianU16(ArchiveOutput& out, uint16_t value)
{
    const uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
    return out.Write(b, 2);
}

bool WriteBigEndianU32(ArchiveOutput& out, uint32_t value)
{
    const uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    return out.Write(b, 4);
}

bool WriteBigEndianU64(ArchiveOutput& out, uint64_t value)
{
    return WriteBigEndianU32(out, uint32_t(value >> 32)) && WriteBigEndianU32(out, uint32_t(value));
}

bool WriteArchiveString(ArchiveOutput& out, const core::string& value)
{
    return out.Write(value.c_str(), value.size() + 1);
}

int ReadArchiveSignature(ArchiveInput& in, ArchiveHeader& header)
{
    if (!ReadArchiveString(in, header.signature))
        return 1;
    if (header.Is(kArchiveLegacySignature) || header.Is(kArchiveRawSignature))
    {
        header.flags = (header.flags & ~0x7Fu) | kArchiveHasDirectory;
        return 0;
    }
    if (header.Is(kArchiveSignatureWeb))
    {
        const uint64_t at = in.Position();
        uint32_t version;
        if (!ReadBigEndianU32(in, version))
            return 1;
        if (version == 6)
        {
            header.signature = kArchiveSignature;
            header.flags |= kArchiveWebSignature;
        }
        in.Seek(at);
        header.flags &= ~0x7Fu;
        return 0;
    }
    if (header.Is(kArchiveSignature))
        return 0;
    return -1;
}

int ReadArchiveHeader(ArchiveInput& in, ArchiveHeader& header)
{
    if (!header.Is(kArchiveSignature))
        return -1;
    if (!ReadBigEndianU32(in, header.version))
        return 1;
    if (header.version > 6)
        return -1;
    uint32_t stored;
    if (!ReadArchiveString(in, header.generation) || !ReadArchiveString(in, header.revision) ||
        !ReadBigEndianU64(in, header.totalSize) || !ReadBigEndianU32(in, header.blocksInfoCompressedSize) ||
        !ReadBigEndianU32(in, header.blocksInfoUncompressedSize) || !ReadBigEndianU32(in, stored))
        return 1;
    if (header.blocksInfoCompressedSize > header.blocksInfoUncompressedSize)
        return -1;
    header.flags = (stored & ~uint32_t(kArchiveWebSignature)) | (header.flags & kArchiveWebSignature);
    return 0;
}

int ReadLegacyStreamHeader(ArchiveInput& in, ArchiveHeader& header)
{
    uint32_t ignored, a, l;
    if (!ReadBigEndianU32(in, header.version) || !ReadArchiveString(in, header.generation) ||
        !ReadArchiveString(in, header.revision))
        return 1;
    if (header.version >= 4)
    {
        uint8_t hash[16];
        if (!in.Read(16, hash) || !ReadBigEndianU32(in, ignored))
            return 1;
    }
    if (!ReadBigEndianU32(in, ignored) || !ReadBigEndianU32(in, header.legacyHeaderSize) || !ReadBigEndianU32(in, a) ||
        !ReadBigEndianU32(in, l))
        return 1;
    if (a > l)
        return 1;
    if (uint64_t(l) * 8 > in.Remaining())
        return 1;
    header.legacyCompressedSize = 0;
    header.legacyUncompressedSize = 0;
    for (uint32_t i = 0; i < l; ++i)
        if (!ReadBigEndianU32(in, header.legacyCompressedSize) || !ReadBigEndianU32(in, header.legacyUncompressedSize))
            return 1;
    header.totalSize = 0;
    if (header.version >= 2)
    {
        uint32_t total;
        if (!ReadBigEndianU32(in, total))
            return 1;
        header.totalSize = total;
    }
    if (header.version >= 3 && !ReadBigEndianU32(in, ignored))
        return 1;
    return 0;
}

static int ReadNodeRecords(ArchiveInput& in, uint32_t count, dynamic_array<ArchiveNode>& nodes)
{
    // 21 bytes is the smallest record; a count beyond what the data can hold is corrupt.
    if (uint64_t(count) * 21 > in.Remaining())
        return 1;
    nodes.clear();
    nodes.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        ArchiveNode node;
        if (!ReadBigEndianU64(in, node.offset) || !ReadBigEndianU64(in, node.size) ||
            !ReadBigEndianU32(in, node.flags) || !ReadArchiveString(in, node.path))
            return 1;
        nodes.push_back(node);
    }
    return 0;
}

int ReadLegacyArchiveHeader(ArchiveInput& in, ArchiveHeader& header, ArchiveBlocksInfo& info,
                            dynamic_array<ArchiveNode>& nodes)
{
    uint64_t p;
    if (!ReadBigEndianU64(in, p) || !in.Seek(p))
        return 1;
    header.legacyHeaderPosition = p;
    if (!ReadBigEndianU32(in, header.version))
        return 1;
    if (header.version != 5)
        return -1;
    uint8_t hash[16];
    uint32_t ignored, d, s, n, b;
    if (!ReadArchiveString(in, header.generation) || !ReadArchiveString(in, header.revision) || !in.Read(16, hash) ||
        !ReadBigEndianU32(in, ignored) || !ReadBigEndianU32(in, ignored) || !ReadBigEndianU32(in, d) ||
        !in.Seek(p + d) || !ReadBigEndianU32(in, s) || !ReadBigEndianU32(in, n))
        return 1;
    if (ReadNodeRecords(in, n, nodes) != 0)
        return 1;
    header.legacyHeaderSize = s;
    header.blocksInfoCompressedSize = s;
    header.blocksInfoUncompressedSize = s;
    header.flags = (header.flags & ~0x7Fu) | kArchiveHasDirectory;
    info.blocks.clear();
    if (!ReadBigEndianU32(in, b))
        return 1;
    if (b == 0)
        return 0;
    if ((uint64_t(b) + 1) * 24 > in.Remaining())
        return 1;
    dynamic_array<uint64_t> positions(kMemTempAlloc);
    positions.resize_uninitialized(b + 1);
    for (uint32_t i = 0; i <= b; ++i)
        if (!ReadBigEndianU64(in, positions[i]))
            return 1;
    info.blocks.reserve(b);
    uint64_t previous = 0;
    for (uint32_t i = 0; i <= b; ++i)
    {
        uint64_t position;
        uint32_t type, streamed;
        if (!ReadBigEndianU64(in, position) || !ReadBigEndianU32(in, type) || !ReadBigEndianU32(in, streamed))
            return 1;
        if (i > 0)
        {
            StorageBlock& last = info.blocks[i - 1];
            if (position < previous || position - previous > 0xFFFFFFFFull)
                return -1;
            last.compressedSize = uint32_t(position - previous);
        }
        if (i < b)
        {
            if (positions[i + 1] < positions[i] || positions[i + 1] - positions[i] > 0xFFFFFFFFull)
                return -1;
            StorageBlock block;
            block.uncompressedSize = uint32_t(positions[i + 1] - positions[i]);
            block.compressedSize = 0;
            block.flags = uint16_t((type & kStorageBlockCompressionMask) | ((streamed & 1) ? kStorageBlockStreamed : 0));
            info.blocks.push_back(block);
        }
        previous = position;
    }
    return 0;
}

uint32_t GetLegacyNodeFlags(const char* name)
{
    const char* last = strrchr(name, '/');
    last = last ? last + 1 : name;
    const char* dot = strrchr(last, '.');
    if (dot == nullptr || strcmp(dot + 1, "assets") == 0 || strcmp(dot + 1, "sharedAssets") == 0)
        return kArchiveNodeSerializedFile;
    return 0;
}

int ReadLegacyDirectory(ArchiveInput& in, dynamic_array<ArchiveNode>& nodes)
{
    uint32_t count;
    if (!ReadBigEndianU32(in, count))
        return 1;
    // 9 bytes is the smallest legacy record.
    if (uint64_t(count) * 9 > in.Remaining())
        return 1;
    nodes.clear();
    nodes.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        ArchiveNode node;
        uint32_t offset, size;
        if (!ReadArchiveString(in, node.path) || !ReadBigEndianU32(in, offset) || !ReadBigEndianU32(in, size))
            return 1;
        node.offset = offset;
        node.size = size;
        node.flags = GetLegacyNodeFlags(node.path.c_str());
        nodes.push_back(node);
    }
    return 0;
}

int ReadBlocksInfo(ArchiveInput& in, ArchiveBlocksInfo& info)
{
    uint32_t count;
    if (!in.Read(16, info.hash) || !ReadBigEndianU32(in, count))
        return 1;
    if (uint64_t(count) * 10 > in.Remaining())
        return 1;
    info.blocks.clear();
    info.blocks.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        StorageBlock block;
        if (!ReadBigEndianU32(in, block.uncompressedSize) || !ReadBigEndianU32(in, block.compressedSize) ||
            !ReadBigEndianU16(in, block.flags))
            return 1;
        info.blocks.push_back(block);
    }
    return 0;
}

int ReadDirectory(ArchiveInput& in, const ArchiveHeader& header, dynamic_array<ArchiveNode>& nodes)
{
    if (header.IsLegacyStream())
        return ReadLegacyDirectory(in, nodes);
    if (header.Is(kArchiveLegacySignature))
        return -1;
    uint32_t count;
    if (!ReadBigEndianU32(in, count))
        return 1;
    return ReadNodeRecords(in, count, nodes);
}

int64_t GetBlocksInfoOffset(const ArchiveHeader& header)
{
    if (header.flags & kArchiveInfoAtEnd)
    {
        if (header.totalSize == 0 || header.totalSize < header.blocksInfoCompressedSize)
            return -1;
        return int64_t(header.totalSize - header.blocksInfoCompressedSize);
    }
    if (header.IsLegacyStream())
        return 9;
    return int64_t(header.GetHeaderSize());
}

uint64_t GetDataOffset(const ArchiveHeader& header)
{
    if (header.Is(kArchiveLegacySignature))
        return header.legacyHeaderSize;
    if (header.IsLegacyStream())
        return header.legacyHeaderSize;
    uint64_t offset = header.GetHeaderSize();
    if (!(header.flags & kArchiveInfoAtEnd))
        offset += header.blocksInfoCompressedSize;
    return offset;
}

uint64_t GetHeaderBytesNeeded(const ArchiveHeader& header)
{
    if (header.IsLegacyStream())
        return header.legacyHeaderSize;
    if (header.flags & kArchiveInfoAtEnd)
        return header.totalSize;
    return header.GetHeaderSize() + header.blocksInfoCompressedSize;
}

bool WriteArchiveHeader(ArchiveOutput& out, const ArchiveHeader& header)
{
    return WriteArchiveString(out, header.signature) && WriteBigEndianU32(out, header.version) &&
           WriteArchiveString(out, header.generation) && WriteArchiveString(out, header.revision) &&
           WriteBigEndianU64(out, header.totalSize) && WriteBigEndianU32(out, header.blocksInfoCompressedSize) &&
           WriteBigEndianU32(out, header.blocksInfoUncompressedSize) &&
           WriteBigEndianU32(out, header.flags & ~uint32_t(kArchiveWebSignature));
}

bool WriteBlocksInfo(ArchiveOutput& out, const ArchiveBlocksInfo& info)
{
    if (!out.Write(info.hash, 16) || !WriteBigEndianU32(out, uint32_t(info.blocks.size())))
        return false;
    for (size_t i = 0; i < info.blocks.size(); ++i)
    {
        const StorageBlock& b = info.blocks[i];
        if (!WriteBigEndianU32(out, b.uncompressedSize) || !WriteBigEndianU32(out, b.compressedSize) ||
            !WriteBigEndianU16(out, b.flags))
            return false;
    }
    return true;
}

bool WriteDirectory(ArchiveOutput& out, const dynamic_array<ArchiveNode>& nodes)
{
    if (!WriteBigEndianU32(out, uint32_t(nodes.size())))
        return false;
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const ArchiveNode& n = nodes[i];
        if (!WriteBigEndianU64(out, n.offset) || !WriteBigEndianU64(out, n.size) || !WriteBigEndianU32(out, n.flags) ||
            !WriteArchiveString(out, n.path))
            return false;
    }
    return true;
}

bool IsSafeArchivePath(const char* path)
{
    if (path == nullptr || path[0] == 0 || path[0] == '/')
        return false;
    const char* component = path;
    for (const char* p = path;; ++p)
    {
        if (*p == '\\')
            return false;
        if (*p == '/' || *p == 0)
        {
            const size_t len = size_t(p - component);
            if (len == 0 && *p == '/')
                return false;
            if ((len == 1 && component[0] == '.') || (len == 2 && component[0] == '.' && component[1] == '.'))
                return false;
            if (*p == 0)
                return true;
            component = p + 1;
        }
    }
}
