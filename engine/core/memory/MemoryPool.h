#pragma once
// Fixed-size blocks carved from bubbles of at least 4 KiB; allocate and free are a pop and
// a push on the free list. A pool made thread-safe takes a lock around both (render jobs take
// and return blocks on several threads at once); any other pool is used by one thread at a time.
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/core/threads/Mutex.h"
#include <cstddef>
#include <cstdint>

class MemoryPool
{
public:
    MemoryPool(MemLabelId label, bool threadSafe, const char* name, int blockSize, int bubbleSize,
               int alignment = 16);
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    void* Allocate();
    void* Allocate(size_t size);
    void Deallocate(void* block);

    int GetBlockSize() const { return m_BlockSize; }
    int GetBubbleSize() const { return m_BubbleSize; }
    int GetBubbleCount() const;
    bool IsThreadSafe() const { return m_ThreadSafe; }
    void SetAllowGrowth(bool allow) { m_AllowGrowth = allow; }

    // The process-wide registry: registered pools are destroyed (and freed under PoolAlloc)
    // by StaticCleanup at shutdown.
    static void Register(MemoryPool* pool);
    static void StaticCleanup();

private:
    void AddBubble();
    void* AllocateUnlocked();

    int m_BlockSize;
    int m_BubbleSize;
    int m_BlocksPerBubble;
    dynamic_array<void*> m_Bubbles;
    void* m_HeadOfFreeList;
    bool m_AllowGrowth;
    int m_Alignment;
    MemLabelId m_Label;
    bool m_ThreadSafe;
    mutable Mutex m_Mutex;
};
