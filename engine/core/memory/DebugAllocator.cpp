#include "engine/core/memory/DebugAllocator.h"
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
struct DebugBlockHeader
{
    uint64_t size;
    uint16_t offset;      // from the start of the mapping
    uint16_t slack;       // mapping length minus size, truncated to 16 bits
    uint32_t tag;
};
static_assert(sizeof(DebugBlockHeader) == 16, "debug block header");

// The 16-bit fields of the header cannot hold the figures of a mapping of 64 KiB or more,
// so the full offset and length also sit in the 16 bytes before the header (there is always
// more than a page of room between the mapping start and the block).
struct DebugBlockExtent
{
    uint64_t offset;
    uint64_t length;
};
} // namespace

DebugAllocator::DebugAllocator(const char* name) : BaseAllocator(name)
{
    m_PageSize = static_cast<size_t>(getpagesize());
    m_Granule = m_PageSize;
    void* probe = mmap(nullptr, m_PageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe != MAP_FAILED)
    {
        m_NextAddress.store(reinterpret_cast<uintptr_t>(probe) + m_PageSize);
        munmap(probe, m_PageSize);
    }
}

void* DebugAllocator::MapRegion(size_t length)
{
    for (int attempt = 0; attempt <= 32; ++attempt)
    {
        const size_t advance = length + m_PageSize * ((size_t(1) << attempt) - 1);
        const uintptr_t hint = m_NextAddress.fetch_add(advance);
        void* mapped = mmap(reinterpret_cast<void*>(hint), length, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            continue;
        if (reinterpret_cast<uintptr_t>(mapped) + m_PageSize >= hint)
        {
            char* lastPage = static_cast<char*>(mapped) + length - m_PageSize;
            if (m_ProtectionMode == 2)
            {
                madvise(lastPage, m_PageSize, MADV_DONTNEED);
                mprotect(lastPage, m_PageSize, PROT_NONE);
            }
            else if (m_ProtectionMode == 1)
            {
                mprotect(lastPage, m_PageSize, PROT_READ);
            }
            return mapped;
        }
        munmap(mapped, length);
    }
    return nullptr;
}

void* DebugAllocator::Allocate(size_t size, size_t alignment)
{
    if (alignment < 16)
        alignment = 16;
    size_t length;
    if (__builtin_add_overflow(size, alignment + 2 * m_PageSize + 15, &length))
        return nullptr;
    length = (length / m_Granule) * m_Granule;
    char* mapping = static_cast<char*>(MapRegion(length));
    if (mapping == nullptr)
        return nullptr;
    const uintptr_t lastPage = ((reinterpret_cast<uintptr_t>(mapping) + length) / m_PageSize) * m_PageSize - m_PageSize;
    const uintptr_t block = (lastPage - size) & ~(static_cast<uintptr_t>(alignment) - 1);
    DebugBlockHeader header;
    header.size = size;
    header.offset = static_cast<uint16_t>(block - reinterpret_cast<uintptr_t>(mapping));
    header.slack = static_cast<uint16_t>(length - size);
    header.tag = kBlockTag;
    memcpy(reinterpret_cast<void*>(block - sizeof(header)), &header, sizeof(header));
    const DebugBlockExtent extent = {block - reinterpret_cast<uintptr_t>(mapping), length};
    memcpy(reinterpret_cast<void*>(block - sizeof(header) - sizeof(extent)), &extent, sizeof(extent));

    Mutex::AutoLock lock(m_Mutex);
    m_TotalRequestedBytes += size;
    m_BookKeepingMemoryUsage += length - size;
    m_TotalReservedBytes += length;
    RaisePeak();
    ++m_NumAllocations;
    return reinterpret_cast<void*>(block);
}

void DebugAllocator::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    DebugBlockHeader header;
    DebugBlockExtent extent;
    memcpy(&header, static_cast<char*>(ptr) - sizeof(header), sizeof(header));
    memcpy(&extent, static_cast<char*>(ptr) - sizeof(header) - sizeof(extent), sizeof(extent));
    {
        Mutex::AutoLock lock(m_Mutex);
        m_TotalRequestedBytes -= header.size;
        m_BookKeepingMemoryUsage -= extent.length - header.size;
        m_TotalReservedBytes -= extent.length;
        --m_NumAllocations;
    }
    munmap(static_cast<char*>(ptr) - extent.offset, extent.length);
}

void* DebugAllocator::Reallocate(void* ptr, size_t size, size_t alignment)
{
    void* result = Allocate(size, alignment);
    if (ptr == nullptr || result == nullptr)
        return result;
    const size_t oldSize = GetPtrSize(ptr);
    memcpy(result, ptr, oldSize < size ? oldSize : size);
    Deallocate(ptr);
    return result;
}

bool DebugAllocator::Contains(const void* ptr) const
{
    if (ptr == nullptr)
        return false;
    uint32_t tag;
    memcpy(&tag, static_cast<const char*>(ptr) - 4, 4);
    return tag == kBlockTag;
}

size_t DebugAllocator::GetPtrSize(const void* ptr) const
{
    if (ptr == nullptr)
        return 0;
    uint64_t size;
    memcpy(&size, static_cast<const char*>(ptr) - 16, 8);
    return static_cast<size_t>(size);
}
