#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include <algorithm>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"

void* CacheReaderBase::GetAddressOfMemory()
{
    ErrorString("GetAddressOfMemory called on CacheReaderBase which does not support it");
    return nullptr;
}

void* CacheWriterBase::GetAddressOfMemory()
{
    ErrorString("GetAddressOfMemory called on CacheWriterBase which does not support it");
    return nullptr;
}

void MemoryCacheReader::DirectRead(void* destination, size_t position, size_t size)
{
    if (size != 0)
        memcpy(destination, m_Data.data() + position, size);
}

void MemoryCacheReader::LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end)
{
    size_t offset = size_t(block) * kCacheSize;
    if (block >= 0 && offset < m_Data.size())
    {
        *start = m_Data.data() + offset;
        *end = *start + std::min(kCacheSize, m_Data.size() - offset);
    }
    else
    {
        *start = nullptr;
        *end = nullptr;
    }
    ++m_LockCount;
}

core::string MemoryCacheReader::GetPathName() const
{
    return core::string("MemoryStream");
}

void MemoryCacherReadBlocks::LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end)
{
    size_t offset = size_t(block) * m_BlockSize;
    if (block < 0 || offset >= m_Length)
    {
        // Past the data: the stream's bounds check reports it; hand out nothing.
        *start = nullptr;
        *end = nullptr;
        return;
    }
    *start = m_Blocks[block];
    *end = *start + std::min(m_BlockSize, m_Length - offset);
}

void MemoryCacherReadBlocks::DirectRead(void* destination, size_t position, size_t size)
{
    if (size == 0)
        return;
    uint8_t* out = static_cast<uint8_t*>(destination);
    size_t first = position / m_BlockSize;
    size_t last = (position + size - 1) / m_BlockSize;
    for (size_t b = first; b <= last; ++b)
    {
        uint8_t* start;
        uint8_t* end;
        LockCacheBlock(int32_t(b), &start, &end);
        if (start == nullptr)
            break;
        size_t blockBegin = b * m_BlockSize;
        size_t from = std::max(position, blockBegin);
        size_t to = std::min(position + size, blockBegin + size_t(end - start));
        if (to > from)
            memcpy(out + (from - position), start + (from - blockBegin), to - from);
        UnlockCacheBlock(int32_t(b));
    }
}

core::string MemoryCacherReadBlocks::GetPathName() const
{
    return core::string("none");
}

void MemoryCacheWriter::LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end)
{
    size_t offset = size_t(block) * kCacheSize;
    size_t newSize = std::max(m_Data.size(), offset + kCacheSize);
    if (newSize > m_Data.capacity())
        m_Data.reserve(std::max(newSize, m_Data.capacity() * 2));
    m_Data.resize_uninitialized(newSize);
    *start = m_Data.data() + offset;
    *end = *start + kCacheSize;
    ++m_LockCount;
}

bool MemoryCacheWriter::CompleteWriting(size_t size)
{
    m_Data.resize_uninitialized(size);
    if (m_Data.owns_data())
        m_Data.shrink_to_fit();
    return true;
}

core::string MemoryCacheWriter::GetPathName() const
{
    return core::string("MemoryStream");
}

BlockMemoryCacheWriter::BlockMemoryCacheWriter(MemLabelId label, size_t blockSize)
    : m_Label(label), m_BlockSize(blockSize), m_Length(0), m_Blocks(label)
{
}

BlockMemoryCacheWriter::~BlockMemoryCacheWriter()
{
    for (uint8_t* b : m_Blocks)
        QUARN_FREE(m_Label, b);
}

void BlockMemoryCacheWriter::LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end)
{
    while (m_Blocks.size() <= size_t(block))
        m_Blocks.push_back(static_cast<uint8_t*>(QUARN_MALLOC_ALIGNED(m_Label, m_BlockSize, 16)));
    *start = m_Blocks[block];
    *end = *start + m_BlockSize;
}

bool BlockMemoryCacheWriter::CompleteWriting(size_t size)
{
    m_Length = size;
    size_t needed = (size + m_BlockSize - 1) / m_BlockSize;
    while (m_Blocks.size() > needed && m_Blocks.size() > 1)
    {
        QUARN_FREE(m_Label, m_Blocks.back());
        m_Blocks.pop_back();
    }
    return true;
}

core::string BlockMemoryCacheWriter::GetPathName() const
{
    return core::string("MemoryStream");
}
