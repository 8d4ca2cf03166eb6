#include "engine/files/MemoryFileData.h"
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"

void MemoryFileData::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        MemLabelId label = m_Label;
        MemoryFileData* self = this;
        QUARN_DELETE(self, label);
    }
}

// One block ---------------------------------------------------------------------------------

SingleBlockMemoryFileData::SingleBlockMemoryFileData(MemLabelId label, void* bytes, uint64_t size, bool takeOwnership)
    : MemoryFileData(label), m_Bytes(nullptr), m_Size(0), m_Capacity(0), m_Owned(true)
{
    if (bytes != nullptr)
    {
        m_Bytes = static_cast<uint8_t*>(bytes);
        m_Size = size;
        m_Capacity = size;
        m_Owned = takeOwnership;
    }
    else if (size != 0)
    {
        m_Bytes = static_cast<uint8_t*>(QUARN_MALLOC(m_Label, size));
        memset(m_Bytes, 0, size);
        m_Size = size;
        m_Capacity = size;
    }
}

SingleBlockMemoryFileData::~SingleBlockMemoryFileData()
{
    if (m_Owned && m_Bytes != nullptr)
        QUARN_FREE(m_Label, m_Bytes);
}

void SingleBlockMemoryFileData::Reserve(uint64_t capacity)
{
    if (capacity <= m_Capacity)
        return;
    m_Bytes = static_cast<uint8_t*>(m_Bytes ? QUARN_REALLOC(m_Label, m_Bytes, capacity) : QUARN_MALLOC(m_Label, capacity));
    memset(m_Bytes + m_Capacity, 0, capacity - m_Capacity);
    m_Capacity = capacity;
}

bool SingleBlockMemoryFileData::Map(void** pointer)
{
    m_Mutex.Lock();
    *pointer = m_Size ? m_Bytes : nullptr;
    return true;
}

void SingleBlockMemoryFileData::Unmap(void*)
{
    m_Mutex.Unlock();
}

uint64_t SingleBlockMemoryFileData::Read(uint64_t offset, uint64_t size, void* buffer)
{
    Mutex::AutoLock lock(m_Mutex);
    if (offset >= m_Size)
        return 0;
    uint64_t count = size < m_Size - offset ? size : m_Size - offset;
    if (count)
        memcpy(buffer, m_Bytes + offset, count);
    return count;
}

uint64_t SingleBlockMemoryFileData::Write(uint64_t offset, uint64_t size, const void* data)
{
    Mutex::AutoLock lock(m_Mutex);
    if (size == 0)
        return 0;
    if (!m_Owned)
    {
        // Borrowed bytes cannot grow: the write stops at their end.
        if (offset >= m_Capacity)
            return 0;
        if (size > m_Capacity - offset)
            size = m_Capacity - offset;
    }
    else if (offset + size > m_Capacity)
    {
        uint64_t doubled = m_Capacity * 2;
        Reserve(doubled > offset + size ? doubled : offset + size);
    }
    memcpy(m_Bytes + offset, data, size);
    if (offset + size > m_Size)
        m_Size = offset + size;
    return size;
}

void SingleBlockMemoryFileData::SetLength(uint64_t length)
{
    Mutex::AutoLock lock(m_Mutex);
    if (length > m_Capacity)
    {
        if (!m_Owned)
        {
            // Take a private copy: borrowed memory cannot be reallocated.
            uint8_t* copy = static_cast<uint8_t*>(QUARN_MALLOC(m_Label, length));
            if (m_Capacity)
                memcpy(copy, m_Bytes, m_Capacity);
            memset(copy + m_Capacity, 0, length - m_Capacity);
            m_Bytes = copy;
            m_Capacity = length;
            m_Owned = true;
        }
        else
        {
            Reserve(length);
        }
    }
    else if (length > m_Size)
    {
        memset(m_Bytes + m_Size, 0, length - m_Size);
    }
    m_Size = length;
}

uint64_t SingleBlockMemoryFileData::Size()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Size;
}

MemoryFileData* SingleBlockMemoryFileData::Clone()
{
    Mutex::AutoLock lock(m_Mutex);
    SingleBlockMemoryFileData* copy = QUARN_NEW(SingleBlockMemoryFileData, kMemFile)(kMemFile, nullptr, m_Size, true);
    if (m_Size)
        memcpy(copy->m_Bytes, m_Bytes, m_Size);
    return copy;
}

// Blocks --------------------------------------------------------------------------------------

MultiBlocksMemoryFileData::MultiBlocksMemoryFileData(MemLabelId label, uint64_t blockSize)
    : MemoryFileData(label), m_BlockSize(blockSize ? blockSize : 8192), m_Blocks(label), m_Size(0),
      m_MappedCopy(nullptr)
{
    m_Blocks.reserve(64);
}

MultiBlocksMemoryFileData::~MultiBlocksMemoryFileData()
{
    for (size_t i = 0; i < m_Blocks.size(); ++i)
        if (m_Blocks[i])
            QUARN_FREE(m_Label, m_Blocks[i]);
}

bool MultiBlocksMemoryFileData::Map(void** pointer)
{
    m_Mutex.Lock();
    if (m_Size == 0)
    {
        *pointer = nullptr;
        return true;
    }
    if (m_Size > m_BlockSize || m_Blocks[0] == nullptr)
    {
        uint8_t* copy = static_cast<uint8_t*>(QUARN_MALLOC(m_Label, m_Size));
        for (uint64_t done = 0; done < m_Size;)
        {
            uint64_t index = done / m_BlockSize;
            uint64_t count = m_Size - done < m_BlockSize ? m_Size - done : m_BlockSize;
            if (index < m_Blocks.size() && m_Blocks[index])
                memcpy(copy + done, m_Blocks[index], count);
            else
                memset(copy + done, 0, count);
            done += count;
        }
        m_MappedCopy = copy;
        *pointer = copy;
        return true;
    }
    *pointer = m_Blocks[0];
    return true;
}

void MultiBlocksMemoryFileData::Unmap(void*)
{
    if (m_MappedCopy)
    {
        QUARN_FREE(m_Label, m_MappedCopy);
        m_MappedCopy = nullptr;
    }
    m_Mutex.Unlock();
}

uint64_t MultiBlocksMemoryFileData::Read(uint64_t offset, uint64_t size, void* buffer)
{
    Mutex::AutoLock lock(m_Mutex);
    if (offset >= m_Size)
        return 0;
    if (size > m_Size - offset)
        size = m_Size - offset;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < size)
    {
        uint64_t position = offset + done;
        uint64_t index = position / m_BlockSize;
        uint64_t inBlock = position % m_BlockSize;
        uint64_t count = m_BlockSize - inBlock;
        if (count > size - done)
            count = size - done;
        if (index < m_Blocks.size() && m_Blocks[index])
            memcpy(out + done, m_Blocks[index] + inBlock, count);
        else
            memset(out + done, 0, count);
        done += count;
    }
    return done;
}

uint64_t MultiBlocksMemoryFileData::Write(uint64_t offset, uint64_t size, const void* data)
{
    Mutex::AutoLock lock(m_Mutex);
    if (size == 0)
        return 0;
    uint64_t needed = (offset + size) / m_BlockSize + 1;
    if (m_Blocks.size() < needed)
        m_Blocks.resize_initialized(needed, nullptr);
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint64_t done = 0;
    while (done < size)
    {
        uint64_t position = offset + done;
        uint64_t index = position / m_BlockSize;
        uint64_t inBlock = position % m_BlockSize;
        uint64_t count = m_BlockSize - inBlock;
        if (count > size - done)
            count = size - done;
        if (m_Blocks[index] == nullptr)
        {
            m_Blocks[index] = static_cast<uint8_t*>(QUARN_MALLOC_ALIGNED(m_Label, m_BlockSize, 16));
            memset(m_Blocks[index], 0, m_BlockSize);
        }
        memcpy(m_Blocks[index] + inBlock, in + done, count);
        done += count;
    }
    if (offset + done > m_Size)
        m_Size = offset + done;
    return done;
}

void MultiBlocksMemoryFileData::SetLength(uint64_t length)
{
    Mutex::AutoLock lock(m_Mutex);
    uint64_t count = length / m_BlockSize + 1;
    for (size_t i = count; i < m_Blocks.size(); ++i)
        if (m_Blocks[i])
            QUARN_FREE(m_Label, m_Blocks[i]);
    if (count < m_Blocks.size())
    {
        m_Blocks.resize_uninitialized(count);
        // Bytes past the new end in the last kept block must read as zeros if the file grows again.
        uint64_t tail = length % m_BlockSize;
        if (m_Blocks[count - 1] && length < m_Size)
            memset(m_Blocks[count - 1] + tail, 0, m_BlockSize - tail);
    }
    else
    {
        if (length < m_Size && count - 1 < m_Blocks.size() && m_Blocks[count - 1])
        {
            uint64_t tail = length % m_BlockSize;
            memset(m_Blocks[count - 1] + tail, 0, m_BlockSize - tail);
        }
        m_Blocks.resize_initialized(count, nullptr);
    }
    m_Size = length;
}

uint64_t MultiBlocksMemoryFileData::Size()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Size;
}

MemoryFileData* MultiBlocksMemoryFileData::Clone()
{
    Mutex::AutoLock lock(m_Mutex);
    MultiBlocksMemoryFileData* copy = QUARN_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile, m_BlockSize);
    copy->m_Blocks.resize_initialized(m_Blocks.size(), nullptr);
    for (size_t i = 0; i < m_Blocks.size(); ++i)
    {
        if (m_Blocks[i])
        {
            copy->m_Blocks[i] = static_cast<uint8_t*>(QUARN_MALLOC_ALIGNED(kMemFile, m_BlockSize, 16));
            memcpy(copy->m_Blocks[i], m_Blocks[i], m_BlockSize);
        }
    }
    copy->m_Size = m_Size;
    return copy;
}

// Ring ----------------------------------------------------------------------------------------

RingBufferMemoryFileData::RingBufferMemoryFileData(MemLabelId label, bool unlimited)
    : MemoryFileData(label), m_AllocatedBlocks(0), m_BlockLimit(kDefaultBlockLimit), m_Unlimited(unlimited),
      m_WriteBlock(nullptr), m_WriteOffset(0), m_FirstPosition(0), m_FilledBytes(0), m_Filled(label), m_Free(label),
      m_Finished(false), m_WriterWaitStopped(false), m_ReaderWaitStopped(false), m_WriterShutDown(false),
      m_ReaderShutDown(false)
{
}

RingBufferMemoryFileData::~RingBufferMemoryFileData()
{
    m_WriterShutDown = true;
    m_ReaderShutDown = true;
    m_WriterWaitStopped = true;
    m_ReaderWaitStopped = true;
    m_WriterSemaphore.Signal();
    m_ReaderSemaphore.Signal();
    if (m_WriteBlock)
        QUARN_FREE(m_Label, m_WriteBlock);
    for (size_t i = 0; i < m_Filled.size(); ++i)
        QUARN_FREE(m_Label, m_Filled[i]);
    for (size_t i = 0; i < m_Free.size(); ++i)
        QUARN_FREE(m_Label, m_Free[i]);
}

bool RingBufferMemoryFileData::Map(void** pointer)
{
    *pointer = nullptr;
    return false;
}

void RingBufferMemoryFileData::Unmap(void*) {}
void RingBufferMemoryFileData::SetLength(uint64_t) {}
MemoryFileData* RingBufferMemoryFileData::Clone()
{
    return nullptr;
}

uint64_t RingBufferMemoryFileData::Size()
{
    Mutex::AutoLock lock(m_FilledMutex);
    return m_FirstPosition + m_FilledBytes;
}

void RingBufferMemoryFileData::SetUnlimited(bool unlimited)
{
    m_Unlimited = unlimited;
    if (unlimited)
        m_WriterSemaphore.Signal();
}

void RingBufferMemoryFileData::RaiseBlockLimit(uint32_t count)
{
    uint32_t current = m_BlockLimit.load();
    while (count > current && !m_BlockLimit.compare_exchange_weak(current, count))
    {
    }
    m_WriterSemaphore.Signal();
}

uint8_t* RingBufferMemoryFileData::TakeFreeBlock()
{
    Mutex::AutoLock lock(m_FreeMutex);
    if (m_Free.empty())
        return nullptr;
    uint8_t* block = m_Free.back();
    m_Free.pop_back();
    return block;
}

uint64_t RingBufferMemoryFileData::Write(uint64_t, uint64_t size, const void* data)
{
    if (m_Finished || size == 0)
        return 0;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint64_t done = 0;
    while (done < size)
    {
        if (m_WriteBlock == nullptr)
        {
            m_WriteBlock = TakeFreeBlock();
            if (m_WriteBlock == nullptr)
            {
                if (m_Unlimited || m_AllocatedBlocks < m_BlockLimit)
                {
                    m_WriteBlock = static_cast<uint8_t*>(QUARN_MALLOC(m_Label, kBlockSize));
                    ++m_AllocatedBlocks;
                }
                else
                {
                    if (m_WriterWaitStopped)
                        break;
                    m_WriterSemaphore.WaitForSignal();
                    if (m_WriterWaitStopped)
                        break;
                    continue;
                }
            }
            m_WriteOffset = 0;
        }
        uint64_t count = kBlockSize - m_WriteOffset;
        if (count > size - done)
            count = size - done;
        memcpy(m_WriteBlock + m_WriteOffset, in + done, count);
        m_WriteOffset += count;
        done += count;
        if (m_WriteOffset == kBlockSize)
        {
            {
                Mutex::AutoLock lock(m_FilledMutex);
                m_Filled.push_back(m_WriteBlock);
                m_FilledBytes += kBlockSize;
            }
            m_WriteBlock = nullptr;
            m_WriteOffset = 0;
            m_ReaderSemaphore.Signal();
        }
    }
    return done;
}

uint64_t RingBufferMemoryFileData::Read(uint64_t offset, uint64_t size, void* buffer)
{
    if (size == 0)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    for (;;)
    {
        {
            Mutex::AutoLock lock(m_FilledMutex);
            if (offset + done < m_FirstPosition)
                return done;
            uint64_t available = m_FirstPosition + m_FilledBytes;
            while (done < size && offset + done < available)
            {
                uint64_t relative = offset + done - m_FirstPosition;
                uint64_t index = relative / kBlockSize;
                uint64_t inBlock = relative % kBlockSize;
                uint64_t count = kBlockSize - inBlock;
                if (count > available - (offset + done))
                    count = available - (offset + done);
                if (count > size - done)
                    count = size - done;
                memcpy(out + done, m_Filled[index] + inBlock, count);
                done += count;
            }
            if (done == size)
                return done;
        }
        // A finished stream gets no more bytes: waiting would never end.
        if (m_ReaderWaitStopped || m_Finished)
        {
            Mutex::AutoLock lock(m_FilledMutex);
            if (!(offset + done < m_FirstPosition + m_FilledBytes))
                return done;
            continue;
        }
        m_ReaderSemaphore.WaitForSignal();
    }
}

void RingBufferMemoryFileData::Finish()
{
    if (m_Finished)
        return;
    if (m_WriteBlock != nullptr)
    {
        Mutex::AutoLock lock(m_FilledMutex);
        m_Filled.push_back(m_WriteBlock);
        m_FilledBytes += m_WriteOffset;
        m_WriteBlock = nullptr;
        m_WriteOffset = 0;
    }
    m_Finished = true;
    m_ReaderSemaphore.Signal();
}

void RingBufferMemoryFileData::Discard(uint64_t position)
{
    {
        Mutex::AutoLock lock(m_FilledMutex);
        while (!m_Filled.empty())
        {
            uint64_t blockBytes = m_FilledBytes < kBlockSize ? m_FilledBytes : kBlockSize;
            if (m_FirstPosition + blockBytes > position)
                break;
            uint8_t* block = m_Filled[0];
            m_Filled.erase(m_Filled.begin());
            // The last block of a finished stream may be partial: Size must not run past the end.
            m_FirstPosition += blockBytes;
            m_FilledBytes -= blockBytes;
            Mutex::AutoLock freeLock(m_FreeMutex);
            m_Free.push_back(block);
        }
    }
    m_WriterSemaphore.Signal();
}

void RingBufferMemoryFileData::SetWaiting(bool enabled)
{
    if (!enabled)
    {
        m_WriterWaitStopped = true;
        m_ReaderWaitStopped = true;
        m_WriterSemaphore.Signal();
        m_ReaderSemaphore.Signal();
        return;
    }
    if (m_WriterShutDown || m_ReaderShutDown)
        return;
    m_WriterSemaphore.Reset();
    m_ReaderSemaphore.Reset();
    m_WriterWaitStopped = false;
    m_ReaderWaitStopped = false;
}
