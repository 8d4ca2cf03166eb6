#include "engine/files/archive/ArchiveStorageReader.h"
#include <cstring>
#include <ctime>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/Compression.h"

struct ArchiveStorageReader::CachedBlock
{
    CachedBlock() : block(0xFFFFFFFF), windowStart(0xFFFFFFFF), output(kMemDynamicArray), users(0), busy(0), stamp(0),
        streamState(nullptr), input(kMemDynamicArray), inputConsumed(0), inputTotal(0) {}
    uint32_t block;
    uint32_t windowStart;
    dynamic_array<uint8_t> output;
    std::atomic<int32_t> users;
    std::atomic<int32_t> busy;
    uint32_t stamp;
    void* streamState;
    dynamic_array<uint8_t> input;
    uint32_t inputConsumed;
    uint32_t inputTotal;
};

static void SleepMilliseconds(int ms)
{
    timespec ts = {0, long(ms) * 1000000L};
    nanosleep(&ts, nullptr);
}

static bool TrySetBusy(std::atomic<int32_t>& busy)
{
    int32_t expected = 0;
    return busy.compare_exchange_strong(expected, 1);
}

ArchiveStorageReader::ArchiveStorageReader(MemLabelId label)
    : m_Label(label), m_RefCount(1), m_Nodes(kMemFile), m_UncompressedSums(kMemFile), m_CompressedSums(kMemFile),
      m_ReadBufferSize(0), m_LegacyDirectory(kMemFile), m_DirectoryRead(false), m_DataBase(0), m_Position(0),
      m_OpenCount(0), m_KnownFileSize(0), m_SkipLzmaSizeField(false), m_Cache(kMemFile), m_Stamp(0),
      m_DecompressionCount(0), m_Scratch(kMemFile), m_ScratchBusy(0), m_AheadStart(0), m_AheadEnd(0),
      m_LastDirectEnd(~uint64_t(0)), m_AheadGeneration(0), m_OpenGeneration(0)
{
    for (IDecompressor*& d : m_Decompressors)
        d = nullptr;
}

ArchiveStorageReader::~ArchiveStorageReader()
{
    for (size_t i = 0; i < m_Cache.size(); ++i)
        FreeCachedBlock(m_Cache[i]);
    m_Cache.clear();
    for (int i = 0; i < 5; ++i)
        if (m_Decompressors[i] != nullptr)
            DestroyDecompressor(m_Decompressors[i], kMemFile);
    if (m_Accessor.IsOpened())
        m_Accessor.Close();
}

void ArchiveStorageReader::Release()
{
    if (m_RefCount.fetch_sub(1) == 1)
    {
        MemLabelId label = m_Label;
        ArchiveStorageReader* self = this;
        QUARN_DELETE(self, label);
    }
}

int ArchiveStorageReader::Open(const char* path, uint64_t baseOffset)
{
    FileEntryData entry(path);
    return ReadHeader(entry, baseOffset);
}

IDecompressor* ArchiveStorageReader::GetDecompressor(uint32_t type)
{
    if (type == kCompressionNone)
        return nullptr;
    if (type >= 5)
    {
        // The factory reports the unsupported code.
        IDecompressor* d = CreateDecompressor(int32_t(type), kMemFile);
        if (d != nullptr)
            DestroyDecompressor(d, kMemFile);
        return nullptr;
    }
    Mutex::AutoLock lock(m_DecompressorLock);
    if (m_Decompressors[type] == nullptr)
        m_Decompressors[type] = CreateDecompressor(int32_t(type), kMemFile);
    return m_Decompressors[type];
}

bool ArchiveStorageReader::IsStreamed(uint32_t block) const
{
    return (m_BlocksInfo.blocks[block].flags & kStorageBlockStreamed) != 0;
}

uint64_t ArchiveStorageReader::GetUncompressedSize() const
{
    return m_UncompressedSums.size() ? m_UncompressedSums[m_UncompressedSums.size() - 1] : 0;
}

// Reads the structure as laid out by the archive format. 0, -1 format error, 1 read error.
static int ReadArchiveStructure(ArchiveInput& in, ArchiveHeader& header, ArchiveBlocksInfo& info,
                                dynamic_array<ArchiveNode>& nodes, bool& directoryRead)
{
    int r = ReadArchiveSignature(in, header);
    if (r != 0)
        return r;
    if (header.Is(kArchiveLegacySignature))
    {
        r = ReadLegacyArchiveHeader(in, header, info, nodes);
        directoryRead = r == 0;
        return r;
    }
    if (header.IsLegacyStream())
    {
        r = ReadLegacyStreamHeader(in, header);
        if (r != 0)
            return r;
        const bool web = header.Is(kArchiveSignatureWeb);
        StorageBlock block;
        block.compressedSize = header.legacyCompressedSize;
        block.uncompressedSize = header.legacyUncompressedSize;
        block.flags = uint16_t(uint32_t(kStorageBlockStreamed) | uint32_t(web ? kCompressionLZMA : kCompressionNone));
        info.blocks.clear();
        info.blocks.push_back(block);
        if (!web)
        {
            if (!in.Seek(header.legacyHeaderSize))
                return 1;
            r = ReadLegacyDirectory(in, nodes);
            directoryRead = r == 0;
        }
        return r;
    }
    r = ReadArchiveHeader(in, header);
    if (r != 0)
        return r;
    const int64_t infoOffset = GetBlocksInfoOffset(header);
    if (infoOffset < 0)
        return -1;
    if (!in.Seek(uint64_t(infoOffset)))
        return 1;
    const uint32_t compressedSize = header.blocksInfoCompressedSize;
    const uint32_t uncompressedSize = header.blocksInfoUncompressedSize;
    if (uncompressedSize > kArchiveMaxBlocksInfoSize || compressedSize > in.Remaining())
        return 1;
    dynamic_array<uint8_t> stored(kMemTempAlloc);
    stored.resize_uninitialized(compressedSize);
    if (!in.Read(compressedSize, stored.data()))
        return 1;
    dynamic_array<uint8_t> blob(kMemTempAlloc);
    const uint32_t type = header.flags & kArchiveCompressionMask;
    const uint8_t* data = stored.data();
    size_t size = compressedSize;
    if (type != kCompressionNone)
    {
        IDecompressor* d = CreateDecompressor(int32_t(type), kMemTempAlloc);
        if (d == nullptr)
            return -1;
        blob.resize_uninitialized(uncompressedSize);
        size_t inSize = compressedSize, outSize = uncompressedSize;
        const bool ok = d->Decompress(stored.data(), &inSize, blob.data(), &outSize);
        DestroyDecompressor(d, kMemTempAlloc);
        if (!ok || outSize != uncompressedSize)
            return 1;
        data = blob.data();
        size = outSize;
    }
    ArchiveInput blobIn(data, size);
    r = ReadBlocksInfo(blobIn, info);
    if (r != 0)
        return r;
    nodes.clear();
    if (header.flags & kArchiveHasDirectory)
        r = ReadDirectory(blobIn, header, nodes);
    directoryRead = r == 0;
    return r;
}

int ArchiveStorageReader::ValidateStructure()
{
    const size_t n = m_BlocksInfo.blocks.size();
    m_UncompressedSums.resize_uninitialized(n + 1);
    m_CompressedSums.resize_uninitialized(n + 1);
    m_UncompressedSums[0] = 0;
    m_CompressedSums[0] = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const StorageBlock& b = m_BlocksInfo.blocks[i];
        // Whole blocks are held in memory at once; a huge one is a corrupt or hostile archive.
        if (!(b.flags & kStorageBlockStreamed) &&
            (b.uncompressedSize > kArchiveMaxWholeBlockSize || b.compressedSize > kArchiveMaxWholeBlockSize))
        {
            ErrorStringMsg("Archive file %s has a block of %u bytes (%u stored); a block read whole may hold at "
                           "most %u bytes",
                           m_Entry.GetPath(), unsigned(b.uncompressedSize), unsigned(b.compressedSize),
                           unsigned(kArchiveMaxWholeBlockSize));
            return -1;
        }
        m_UncompressedSums[i + 1] = m_UncompressedSums[i] + b.uncompressedSize;
        m_CompressedSums[i + 1] = m_CompressedSums[i] + b.compressedSize;
    }
    const uint64_t total = m_UncompressedSums[n];
    for (size_t i = 0; i < m_Nodes.size(); ++i)
    {
        const ArchiveNode& node = m_Nodes[i];
        if (node.offset > total || node.size > total - node.offset)
            return -1;
        if (!IsSafeArchivePath(node.path.c_str()))
            return -1;
    }
    return 0;
}

int ArchiveStorageReader::ReadHeader(const FileEntryData& entry, uint64_t baseOffset)
{
    m_Entry = entry;
    if (!AcquireFile())
        return -1;
    int r;
    {
        Mutex::AutoLock lock(m_FileLock);
        ArchiveInput in(&m_Accessor, baseOffset);
        m_DirectoryRead = false;
        r = ReadArchiveStructure(in, m_Header, m_BlocksInfo, m_Nodes, m_DirectoryRead);
        if (r == 0 && !m_DirectoryRead && !m_Header.IsLegacyStream())
            r = 1;
    }
    if (r == 0)
        r = ValidateStructure();
    if (r == -1)
        ErrorStringMsg("Unable to read header from archive file: %s", m_Entry.GetPath());
    if (r != 0)
    {
        m_BlocksInfo.blocks.clear();
        m_Nodes.clear();
        m_UncompressedSums.clear();
        m_CompressedSums.clear();
        ReleaseFile();
        return r;
    }
    m_DataBase = baseOffset + GetDataOffset(m_Header);
    m_Position = m_DataBase;
    if (m_Header.Is(kArchiveSignatureWeb) && !m_BlocksInfo.blocks.empty() &&
        m_BlocksInfo.blocks[0].compressedSize >= 9)
    {
        m_SkipLzmaSizeField = true;
        m_BlocksInfo.blocks[0].compressedSize -= 8;
        m_CompressedSums[1] -= 8;
    }

    const size_t n = m_BlocksInfo.blocks.size();
    if (n == 0)
    {
        m_ReadBufferSize = 0;
        return 0;
    }
    uint32_t size = 65536;
    float ratio = 1.0f;
    bool haveRatio = false;
    for (size_t i = 0; i < n; ++i)
    {
        const StorageBlock& b = m_BlocksInfo.blocks[i];
        if (!(b.flags & kStorageBlockStreamed) && b.compressedSize > size)
            size = b.compressedSize;
        if (b.uncompressedSize > 0)
        {
            const float r2 = float(b.compressedSize) / float(b.uncompressedSize);
            if (!haveRatio || r2 < ratio)
                ratio = r2;
            haveRatio = true;
        }
    }
    if (haveRatio && ratio > 0.0f)
    {
        const float scaled = float(size) / ratio;
        m_ReadBufferSize = scaled >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(scaled);
    }
    else
        m_ReadBufferSize = size;
    return 0;
}

bool ArchiveStorageReader::AcquireFile()
{
    Mutex::AutoLock lock(m_FileLock);
    if (m_OpenCount++ == 0)
    {
        m_KnownFileSize = 0;
        if (!m_Accessor.Open(m_Entry, kFileOpenRead))
        {
            // Undo the count so the next acquire tries to open the file again.
            --m_OpenCount;
            ErrorStringMsg("Unable to open archive file: %s", m_Entry.GetPath());
            return false;
        }
    }
    return true;
}

void ArchiveStorageReader::ReleaseFile()
{
    Mutex::AutoLock lock(m_FileLock);
    if (m_OpenCount <= 0)
        return;
    if (--m_OpenCount == 0)
    {
        m_Accessor.Close();
        m_OpenGeneration.fetch_add(1);
        int32_t idle = 0;
        if (m_ScratchBusy.compare_exchange_strong(idle, 1))
        {
            m_Scratch.clear_dealloc();
            m_AheadStart = m_AheadEnd = 0;
            m_ScratchBusy.store(0);
        }
        Mutex::AutoLock cacheLock(m_CacheLock);
        for (size_t i = 0; i < m_Cache.size(); ++i)
            FreeCachedBlock(m_Cache[i]);
        m_Cache.clear();
    }
}

void ArchiveStorageReader::FreeCachedBlock(CachedBlock* entry)
{
    if (entry->streamState != nullptr && entry->block < m_BlocksInfo.blocks.size())
    {
        IDecompressor* d = GetDecompressor(m_BlocksInfo.blocks[entry->block].flags & kStorageBlockCompressionMask);
        if (d != nullptr)
            d->DestroyStreamState(entry->streamState);
    }
    QUARN_DELETE(entry, kMemFile);
}

bool ArchiveStorageReader::HasStreamedCompressedBlocks() const
{
    for (size_t i = 0; i < m_BlocksInfo.blocks.size(); ++i)
    {
        const uint16_t f = m_BlocksInfo.blocks[i].flags;
        if ((f & kStorageBlockCompressionMask) != 0 && (f & kStorageBlockStreamed))
            return true;
    }
    return false;
}

uint64_t ArchiveStorageReader::GetStoredPositionNeeded(uint64_t offset)
{
    Mutex::AutoLock lock(m_FileLock);
    const size_t n = m_BlocksInfo.blocks.size();
    if (m_UncompressedSums.size() != n + 1 || n == 0)
        return m_DataBase;
    size_t block = 0;
    while (block < n && m_UncompressedSums[block + 1] <= offset)
        ++block;
    if (block == n)
        return m_Position;
    const uint16_t flags = m_BlocksInfo.blocks[block].flags;
    uint64_t needed;
    if ((flags & kStorageBlockCompressionMask) == kCompressionNone)
        needed = m_DataBase + m_CompressedSums[block] + (offset - m_UncompressedSums[block]);
    else if (flags & kStorageBlockStreamed)
    {
        // Its stored bytes are read forward into the block's input buffer, except a first read
        // too short to hold the properties, which is read again.
        const uint64_t start = m_DataBase + m_CompressedSums[block];
        needed = m_Position < start + 5 ? start : m_Position;
    }
    else
        needed = m_DataBase + m_CompressedSums[block]; // a short read starts the block over
    return needed < m_Position ? needed : m_Position;
}

bool ArchiveStorageReader::Read(uint64_t offset, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    const size_t n = m_BlocksInfo.blocks.size();
    if (m_UncompressedSums.size() != n + 1 || n == 0)
        return false;
    if (offset >= m_UncompressedSums[n])
        return false;
    // First running sum above the offset; the block before it holds the offset.
    size_t lo = 0, hi = n + 1;
    while (lo < hi)
    {
        const size_t mid = (lo + hi) / 2;
        if (m_UncompressedSums[mid] > offset)
            hi = mid;
        else
            lo = mid + 1;
    }
    size_t block = lo - 1;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t copied = 0;
    uint64_t inBlock = offset - m_UncompressedSums[block];
    while (copied < size && block < n)
    {
        const uint64_t left = m_BlocksInfo.blocks[block].uncompressedSize - inBlock;
        uint64_t want = size - copied < left ? size - copied : left;
        if (want > 0x7FFFFFFFu)
            want = 0x7FFFFFFFu;
        uint32_t got = 0;
        if (!ReadFromBlock(uint32_t(block), uint32_t(inBlock), uint32_t(want), out + copied, &got))
            return false;
        if (got == 0)
            break;
        copied += got;
        inBlock += got;
        if (inBlock >= m_BlocksInfo.blocks[block].uncompressedSize)
        {
            ++block;
            inBlock = 0;
        }
    }
    if (copied > 0 && !m_DirectoryRead)
        CollectLegacyDirectory(offset, buffer, copied);
    if (bytesRead)
        *bytesRead = copied;
    return true;
}

void ArchiveStorageReader::CollectLegacyDirectory(uint64_t offset, const void* data, uint64_t size)
{
    // The legacy stream's directory lies at its start; gather contiguous bytes from offset 0
    // until the whole directory can be parsed.
    if (offset == 0 && m_LegacyDirectory.size() == 0)
    {
        ArchiveInput in(data, size);
        dynamic_array<ArchiveNode> nodes(kMemFile);
        if (ReadLegacyDirectory(in, nodes) == 0)
        {
            m_Nodes = nodes;
            m_DirectoryRead = true;
            return;
        }
    }
    const uint64_t have = m_LegacyDirectory.size();
    if (offset > have || offset + size <= have)
        return;
    const uint64_t skip = have - offset;
    // A directory larger than this is not a real one; stop collecting.
    if (have + (size - skip) > kArchiveMaxBlocksInfoSize)
        return;
    m_LegacyDirectory.resize_uninitialized(have + (size - skip));
    memcpy(m_LegacyDirectory.data() + have, static_cast<const uint8_t*>(data) + skip, size - skip);
    ArchiveInput in(m_LegacyDirectory.data(), m_LegacyDirectory.size());
    dynamic_array<ArchiveNode> nodes(kMemFile);
    if (ReadLegacyDirectory(in, nodes) == 0)
    {
        m_Nodes = nodes;
        m_DirectoryRead = true;
        m_LegacyDirectory.clear();
    }
}

bool ArchiveStorageReader::ReadStorage(uint64_t storedOffset, uint32_t count, void* destination, uint32_t* read)
{
    *read = 0;
    Mutex::AutoLock lock(m_FileLock);
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t done = 0;
    if (m_SkipLzmaSizeField && storedOffset <= 4)
    {
        uint32_t first = uint32_t(5 - storedOffset);
        if (first > count)
            first = count;
        uint64_t got = 0;
        if (!m_Accessor.ReadAt(m_DataBase + storedOffset, first, out, &got))
            return false;
        m_Position = m_DataBase + storedOffset + got;
        done = uint32_t(got);
        if (got < first)
        {
            *read = done;
            return true;
        }
        storedOffset += first;
    }
    if (done < count)
    {
        const uint64_t at = m_DataBase + storedOffset + (m_SkipLzmaSizeField && storedOffset >= 5 ? 8 : 0);
        uint64_t got = 0;
        if (!m_Accessor.ReadAt(at, count - done, out + done, &got))
            return false;
        m_Position = at + got;
        done += uint32_t(got);
    }
    *read = done;
    return true;
}

bool ArchiveStorageReader::ReadFromBlock(uint32_t block, uint32_t offsetInBlock, uint32_t count, uint8_t* destination,
                                         uint32_t* read)
{
    *read = 0;
    const StorageBlock& b = m_BlocksInfo.blocks[block];
    if ((b.flags & kStorageBlockCompressionMask) == kCompressionNone)
        return ReadStorage(m_CompressedSums[block] + offsetInBlock, count, destination, read);

    int status = 0;
    // A whole non-streamed block goes straight into the caller's buffer: no cache entry, no
    // second copy. Partial reads share the cached block.
    if (offsetInBlock == 0 && count == b.uncompressedSize && !IsStreamed(block))
    {
        status = DecompressBlockInto(block, destination);
        if (status == 0)
            *read = count;
        return status >= 0;
    }
    CachedBlock* entry = FindCachedBlock(block, offsetInBlock);
    if (entry == nullptr)
    {
        entry = LoadBlock(block, &status);
        if (entry == nullptr)
            return status >= 0;
    }
    const bool streamed = IsStreamed(block);
    uint32_t copied = 0;
    while (copied < count)
    {
        const uint64_t want = uint64_t(offsetInBlock) + copied;
        const uint64_t start = entry->windowStart;
        const uint64_t end = start + entry->output.size();
        if (want >= start && want < end)
        {
            uint64_t n = end - want;
            if (n > count - copied)
                n = count - copied;
            memcpy(destination + copied, entry->output.data() + (want - start), n);
            copied += uint32_t(n);
            continue;
        }
        if (!streamed)
            break; // a whole block holds everything; nothing more to find
        if (want < start)
            ResetCachedBlock(entry, block); // forward only: start the block over
        status = DecompressNextWindow(entry);
        if (status != 0)
            break;
    }
    ReleaseCachedBlock(entry);
    *read = copied;
    return status >= 0;
}

ArchiveStorageReader::CachedBlock* ArchiveStorageReader::FindCachedBlock(uint32_t block, uint32_t offsetInBlock)
{
    const bool streamed = IsStreamed(block);
    m_CacheLock.Lock();
    for (size_t i = 0; i < m_Cache.size(); ++i)
    {
        CachedBlock* e = m_Cache[i];
        if (e->block != block)
            continue;
        if (!streamed)
        {
            const bool held = AwaitWholeBlock(e, block);
            m_CacheLock.Unlock();
            return held ? e : nullptr;
        }
        if (!TrySetBusy(e->busy))
            continue;
        if (offsetInBlock >= e->windowStart && uint64_t(offsetInBlock) <= uint64_t(e->windowStart) + e->output.size())
        {
            e->users.fetch_add(1);
            e->stamp = ++m_Stamp;
            m_CacheLock.Unlock();
            return e;
        }
        e->busy.store(0);
    }
    m_CacheLock.Unlock();
    return nullptr;
}

bool ArchiveStorageReader::AwaitWholeBlock(CachedBlock* entry, uint32_t block)
{
    entry->users.fetch_add(1);
    m_CacheLock.Unlock();
    while (entry->busy.load() != 0)
        SleepMilliseconds(1);
    m_CacheLock.Lock();
    if (entry->block == block)
    {
        entry->stamp = ++m_Stamp;
        return true;
    }
    entry->users.fetch_sub(1);
    return false;
}

ArchiveStorageReader::CachedBlock* ArchiveStorageReader::LoadBlock(uint32_t block, int* status)
{
    const bool streamed = IsStreamed(block);
    m_CacheLock.Lock();
    // Another reader may have started on this whole block since our cache lookup: share its
    // result rather than decompressing the block a second time. If its load failed the entry
    // no longer names the block and the search is repeated.
    while (!streamed)
    {
        CachedBlock* same = nullptr;
        for (CachedBlock* e : m_Cache)
            if (e->block == block)
                same = e;
        if (same == nullptr)
            break;
        if (AwaitWholeBlock(same, block))
        {
            m_CacheLock.Unlock();
            *status = 0;
            return same;
        }
    }
    CachedBlock* victim = nullptr;
    for (size_t i = 0; i < m_Cache.size(); ++i)
    {
        CachedBlock* e = m_Cache[i];
        if (e->users.load() != 0 || !TrySetBusy(e->busy))
            continue;
        if (e->users.load() != 0 || (victim != nullptr && e->stamp >= victim->stamp))
        {
            e->busy.store(0);
            continue;
        }
        if (victim != nullptr)
            victim->busy.store(0);
        victim = e;
    }
    if (victim == nullptr)
    {
        victim = QUARN_NEW(CachedBlock, kMemFile)();
        victim->busy.store(1);
        m_Cache.push_back(victim);
    }
    ResetCachedBlock(victim, block);
    victim->users.store(1);
    m_CacheLock.Unlock();

    *status = streamed ? DecompressNextWindow(victim) : DecompressWholeBlock(victim);
    if (*status == 0 || (*status == 1 && streamed))
    {
        if (!streamed)
            victim->busy.store(0);
        return victim;
    }
    m_CacheLock.Lock();
    ResetCachedBlock(victim, 0xFFFFFFFF);
    victim->users.fetch_sub(1);
    victim->busy.store(0);
    m_CacheLock.Unlock();
    return nullptr;
}

void ArchiveStorageReader::ResetCachedBlock(CachedBlock* entry, uint32_t block)
{
    const size_t n = m_BlocksInfo.blocks.size();
    const uint16_t newFlags = block < n ? m_BlocksInfo.blocks[block].flags : 0;
    const bool newStreamed = block < n && (newFlags & kStorageBlockStreamed) &&
                             (newFlags & kStorageBlockCompressionMask) != 0;
    if (entry->streamState != nullptr && entry->block < n)
    {
        const uint16_t oldFlags = m_BlocksInfo.blocks[entry->block].flags;
        if (!newStreamed || (oldFlags & kStorageBlockCompressionMask) != (newFlags & kStorageBlockCompressionMask))
        {
            IDecompressor* d = GetDecompressor(oldFlags & kStorageBlockCompressionMask);
            if (d != nullptr)
                d->DestroyStreamState(entry->streamState);
            entry->streamState = nullptr;
        }
    }
    entry->block = block;
    entry->windowStart = 0;
    entry->output.clear();
    if (newStreamed)
    {
        IDecompressor* d = GetDecompressor(newFlags & kStorageBlockCompressionMask);
        if (d != nullptr && !d->CreateStreamState(&entry->streamState))
            entry->streamState = nullptr;
    }
    entry->input.clear();
    entry->inputConsumed = 0;
    entry->inputTotal = 0;
    entry->stamp = ++m_Stamp;
}

bool ArchiveStorageReader::FileHoldsStored(uint64_t start, uint64_t size)
{
    Mutex::AutoLock lock(m_FileLock);
    if (start <= m_KnownFileSize && size <= m_KnownFileSize - start)
        return true;
    m_KnownFileSize = m_Accessor.Size();
    return start <= m_KnownFileSize && size <= m_KnownFileSize - start;
}

// Fills `output` (the block's uncompressed size) with the block, reading compressed bytes
// through `input`. Status: 0 done, 1 short stored read, -2 failed stored read, -1 decompression
// failure.
int ArchiveStorageReader::CheckAndDecompress(uint32_t block, uint8_t* output, dynamic_array<uint8_t>& input)
{
    const StorageBlock& b = m_BlocksInfo.blocks[block];
    const uint32_t type = b.flags & kStorageBlockCompressionMask;
    IDecompressor* d = GetDecompressor(type);
    const bool copyStored = d == nullptr || b.compressedSize == b.uncompressedSize;
    uint32_t got = 0;
    if (copyStored)
    {
        if (!ReadStorage(m_CompressedSums[block], b.uncompressedSize, output, &got))
            return -2;
        return got == b.uncompressedSize ? 0 : 1;
    }
    input.resize_uninitialized(b.compressedSize);
    if (!ReadStorage(m_CompressedSums[block], b.compressedSize, input.data(), &got))
        return -2;
    if (got != b.compressedSize)
        return 1;
    size_t inSize = b.compressedSize, outSize = b.uncompressedSize;
    const bool ok = d->Decompress(input.data(), &inSize, output, &outSize);
    m_DecompressionCount.fetch_add(1);
    if (!ok || outSize != b.uncompressedSize)
        return -1;
    return 0;
}

// Checks a block before anything is allocated for it. 0 when it may be filled.
static int CheckBlock(const StorageBlock& b, bool haveDecompressor)
{
    const uint32_t type = b.flags & kStorageBlockCompressionMask;
    if (!haveDecompressor && type != kCompressionNone)
        return -1;
    // LZ4 cannot expand a byte beyond 255 bytes: a larger claim is corrupt, and refused before
    // its output is allocated.
    const bool copyStored = !haveDecompressor || b.compressedSize == b.uncompressedSize;
    if (!copyStored && (type == kCompressionLZ4 || type == kCompressionLZ4HC) &&
        uint64_t(b.uncompressedSize) > uint64_t(b.compressedSize) * 256)
        return -1;
    return 0;
}

int ArchiveStorageReader::DecompressWholeBlock(CachedBlock* entry)
{
    entry->windowStart = 0;
    const int check = CheckBlockFill(entry->block);
    if (check != 0)
        return check;
    entry->output.resize_uninitialized(m_BlocksInfo.blocks[entry->block].uncompressedSize);
    return FillBlock(entry->block, entry->output.data());
}

// Sizes come from the archive: nothing is allocated for stored bytes the file does not hold
// (yet, for an archive still arriving; that counts as a short read). 0 when the block may be
// filled, else its fill status.
int ArchiveStorageReader::CheckBlockFill(uint32_t block)
{
    const StorageBlock& b = m_BlocksInfo.blocks[block];
    const uint32_t type = b.flags & kStorageBlockCompressionMask;
    IDecompressor* d = GetDecompressor(type);
    const bool copyStored = d == nullptr || b.compressedSize == b.uncompressedSize;
    if (!FileHoldsStored(m_DataBase + m_CompressedSums[block], copyStored ? b.uncompressedSize : b.compressedSize))
        return d == nullptr && type != kCompressionNone ? -1 : 1;
    return CheckBlock(b, d != nullptr);
}

// Fills `destination` (the block's uncompressed size) with a checked block.
int ArchiveStorageReader::FillBlock(uint32_t block, uint8_t* destination)
{
    const StorageBlock& b = m_BlocksInfo.blocks[block];
    const bool copyStored = GetDecompressor(b.flags & kStorageBlockCompressionMask) == nullptr ||
                            b.compressedSize == b.uncompressedSize;
    int32_t expected = 0;
    if (copyStored || !m_ScratchBusy.compare_exchange_strong(expected, 1))
    {
        dynamic_array<uint8_t> input(kMemTempAlloc);
        return CheckAndDecompress(block, destination, input);
    }
    const int status = DecompressFromReadAhead(block, destination);
    m_ScratchBusy.store(0);
    return status;
}

int ArchiveStorageReader::DecompressBlockInto(uint32_t block, uint8_t* destination)
{
    const int check = CheckBlockFill(block);
    return check != 0 ? check : FillBlock(block, destination);
}

// Stored bytes fetched at once by a sequential run of whole-block reads.
static const uint64_t kReadAheadSize = 512 * 1024;

// Caller holds m_ScratchBusy.
int ArchiveStorageReader::DecompressFromReadAhead(uint32_t block, uint8_t* destination)
{
    const StorageBlock& b = m_BlocksInfo.blocks[block];
    const uint64_t start = m_CompressedSums[block];
    const uint64_t end = start + b.compressedSize;
    const uint32_t generation = m_OpenGeneration.load();
    if (m_AheadGeneration != generation)
    {
        m_AheadGeneration = generation;
        m_AheadStart = m_AheadEnd = 0;
        m_LastDirectEnd = ~uint64_t(0);
    }
    const bool sequential = start == m_LastDirectEnd;
    m_LastDirectEnd = end;
    if (start < m_AheadStart || end > m_AheadEnd)
    {
        uint64_t want = b.compressedSize;
        if (sequential)
        {
            // Never past the stored data; a file still arriving just gives a shorter read.
            const uint64_t dataEnd = m_CompressedSums[m_CompressedSums.size() - 1];
            const uint64_t ahead = dataEnd - start < kReadAheadSize ? dataEnd - start : kReadAheadSize;
            if (ahead > want)
                want = ahead;
        }
        m_AheadStart = m_AheadEnd = 0;
        m_Scratch.resize_uninitialized(size_t(want));
        uint32_t got = 0;
        if (!ReadStorage(start, uint32_t(want), m_Scratch.data(), &got))
            return -2;
        if (got < b.compressedSize)
            return 1;
        m_AheadStart = start;
        m_AheadEnd = start + got;
    }
    IDecompressor* d = GetDecompressor(b.flags & kStorageBlockCompressionMask);
    size_t inSize = b.compressedSize, outSize = b.uncompressedSize;
    const bool ok = d->Decompress(m_Scratch.data() + (start - m_AheadStart), &inSize, destination, &outSize);
    m_DecompressionCount.fetch_add(1);
    if (!ok || outSize != b.uncompressedSize)
        return -1;
    return 0;
}

// The stream decoder allocates the dictionary size its properties name; a hostile archive can
// name gigabytes for a small block. Distances never reach past the bytes already produced, so a
// dictionary as large as the block's output decodes every valid stream the same way. The
// dictionary is held in memory whole, like a block read whole, so it is held to the same cap: a
// stream that still names more is refused (false) rather than allocated.
static bool ClampLzmaDictionary(uint8_t* props, uint32_t available, uint32_t uncompressedSize)
{
    if (available < 5)
        return true;
    const uint32_t dictionary = uint32_t(props[1]) | (uint32_t(props[2]) << 8) | (uint32_t(props[3]) << 16) |
                                (uint32_t(props[4]) << 24);
    const uint32_t needed = uncompressedSize < 4096 ? 4096 : uncompressedSize;
    const uint32_t used = dictionary < needed ? dictionary : needed;
    if (used > kArchiveMaxWholeBlockSize)
        return false;
    for (int i = 0; i < 4; ++i)
        props[1 + i] = uint8_t(used >> (8 * i));
    return true;
}

int ArchiveStorageReader::DecompressNextWindow(CachedBlock* entry)
{
    const StorageBlock& b = m_BlocksInfo.blocks[entry->block];
    IDecompressor* d = GetDecompressor(b.flags & kStorageBlockCompressionMask);
    if (d == nullptr || entry->streamState == nullptr)
        return -1;
    const uint32_t start = entry->windowStart + uint32_t(entry->output.size());
    const uint32_t remaining = b.uncompressedSize - start;
    const uint32_t length = remaining < kArchiveStreamWindowSize ? remaining : kArchiveStreamWindowSize;
    entry->windowStart = start;
    entry->output.resize_uninitialized(length);
    uint32_t produced = 0;
    int status = 0;
    m_DecompressionCount.fetch_add(1);
    while (produced < length)
    {
        if (entry->inputConsumed >= entry->input.size() && entry->inputTotal < b.compressedSize)
        {
            uint32_t want = b.compressedSize - entry->inputTotal;
            if (want > kArchiveStreamWindowSize)
                want = kArchiveStreamWindowSize;
            entry->input.resize_uninitialized(want);
            uint32_t got = 0;
            if (!ReadStorage(m_CompressedSums[entry->block] + entry->inputTotal, want, entry->input.data(), &got))
                return -2;
            if (entry->inputTotal == 0 && (b.flags & kStorageBlockCompressionMask) == kCompressionLZMA)
            {
                // The properties are checked whole: a stream that shows fewer bytes is read again.
                if (got < 5 && b.compressedSize >= 5)
                    got = 0;
                if (!ClampLzmaDictionary(entry->input.data(), got, b.uncompressedSize))
                {
                    ErrorStringMsg("Archive file %s has a streamed block whose dictionary exceeds %u bytes, the most "
                                   "a block may hold in memory",
                                   m_Entry.GetPath(), unsigned(kArchiveMaxWholeBlockSize));
                    return -1;
                }
            }
            entry->input.resize_uninitialized(got);
            entry->inputTotal += got;
            entry->inputConsumed = 0;
        }
        const uint32_t unconsumed = uint32_t(entry->input.size()) - entry->inputConsumed;
        size_t inSize = unconsumed;
        size_t outSize = length - produced;
        const bool final = entry->inputTotal == b.compressedSize && start + length == b.uncompressedSize;
        if (!d->DecompressStream(entry->streamState, entry->input.data() + entry->inputConsumed, &inSize,
                                 entry->output.data() + produced, &outSize,
                                 final ? kDecompressFinishEnd : kDecompressFinishAny))
            return -1;
        if (inSize == 0 && outSize == 0)
        {
            status = 1;
            break;
        }
        entry->inputConsumed += uint32_t(inSize);
        produced += uint32_t(outSize);
    }
    entry->output.resize_uninitialized(produced);
    return status;
}

void ArchiveStorageReader::ReleaseCachedBlock(CachedBlock* entry)
{
    const bool streamed = entry->block < m_BlocksInfo.blocks.size() && IsStreamed(entry->block);
    entry->users.fetch_sub(1);
    if (streamed)
        entry->busy.store(0);
}
