#include "engine/core/memory/MemoryPool.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include <cstring>

namespace
{
dynamic_array<MemoryPool*>* s_RegisteredPools = nullptr;
}

MemoryPool::MemoryPool(MemLabelId label, bool threadSafe, const char*, int blockSize, int bubbleSize, int alignment)
    : m_BlockSize(blockSize < 8 ? 8 : blockSize), m_Bubbles(label), m_HeadOfFreeList(nullptr), m_AllowGrowth(true),
      m_Alignment(alignment < 16 ? 16 : alignment), m_Label(label), m_ThreadSafe(threadSafe)
{
    // A block must hold the free-list link and keep the next block's link aligned.
    m_BlockSize = (m_BlockSize + 7) & ~7;
    if (bubbleSize < m_BlockSize)
        bubbleSize = m_BlockSize;
    m_BubbleSize = (bubbleSize + 4095) & ~4095;
    m_BlocksPerBubble = m_BubbleSize / m_BlockSize;
}

MemoryPool::~MemoryPool()
{
    for (void* bubble : m_Bubbles)
        FreeMemory(bubble, m_Label);
    m_Bubbles.clear_dealloc();
    m_HeadOfFreeList = nullptr;
}

void MemoryPool::AddBubble()
{
    if (!m_AllowGrowth)
        return;
    char* bubble = static_cast<char*>(AllocateMemory(m_BubbleSize, m_Alignment, m_Label, 0, __FILE__, __LINE__));
    if (bubble == nullptr)
    {
        WriteLogEntry("out of memory!", 0, __FILE__, __LINE__, kLogModeErrorPlain, 0);
        return;
    }
    m_Bubbles.push_back(bubble);
    for (int i = 0; i < m_BlocksPerBubble; ++i)
    {
        void* next = i + 1 < m_BlocksPerBubble ? bubble + (i + 1) * m_BlockSize : m_HeadOfFreeList;
        memcpy(bubble + i * m_BlockSize, &next, sizeof(next));
    }
    m_HeadOfFreeList = bubble;
}

void* MemoryPool::Allocate()
{
    return Allocate(static_cast<size_t>(m_BlockSize));
}

void* MemoryPool::Allocate(size_t size)
{
    if (size > static_cast<size_t>(m_BlockSize))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeErrorPlain, 0,
                            "requested larger amount than block size! requested: %d, blocksize: %d",
                            static_cast<int>(size), m_BlockSize);
        return nullptr;
    }
    if (!m_ThreadSafe)
        return AllocateUnlocked();
    m_Mutex.Lock();
    void* block = AllocateUnlocked();
    m_Mutex.Unlock();
    return block;
}

void* MemoryPool::AllocateUnlocked()
{
    if (m_HeadOfFreeList == nullptr)
        AddBubble();
    if (m_HeadOfFreeList == nullptr)
        return nullptr;
    void* block = m_HeadOfFreeList;
    memcpy(&m_HeadOfFreeList, block, sizeof(void*));
    return block;
}

void MemoryPool::Deallocate(void* block)
{
    if (block == nullptr)
        return;
    if (m_ThreadSafe)
        m_Mutex.Lock();
    memcpy(block, &m_HeadOfFreeList, sizeof(void*));
    m_HeadOfFreeList = block;
    if (m_ThreadSafe)
        m_Mutex.Unlock();
}

int MemoryPool::GetBubbleCount() const
{
    if (m_ThreadSafe)
        m_Mutex.Lock();
    const int count = static_cast<int>(m_Bubbles.size());
    if (m_ThreadSafe)
        m_Mutex.Unlock();
    return count;
}

void MemoryPool::Register(MemoryPool* pool)
{
    if (s_RegisteredPools == nullptr)
        s_RegisteredPools = QUARN_NEW(dynamic_array<MemoryPool*>, kMemPoolAlloc)(kMemPoolAlloc);
    s_RegisteredPools->push_back(pool);
}

void MemoryPool::StaticCleanup()
{
    if (s_RegisteredPools == nullptr)
        return;
    for (MemoryPool* pool : *s_RegisteredPools)
        QUARN_DELETE(pool, kMemPoolAlloc);
    QUARN_DELETE(s_RegisteredPools, kMemPoolAlloc);
}
