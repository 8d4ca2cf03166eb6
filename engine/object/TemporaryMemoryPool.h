#pragma once
// TEMPORARY stand-in for the engine's MemoryPool until engine/core/memory provides it: fixed
// size blocks carved from larger bubbles under one label, handed back through a free list.
// No lock: one thread uses a pool at a time.
#include <cstddef>
#include "engine/core/memory/MemoryMacros.h"

class TemporaryMemoryPool
{
public:
    TemporaryMemoryPool(const char* name, size_t blockSize, size_t bubbleSize, MemLabelId label)
        : m_Name(name), m_BlockSize(blockSize < sizeof(void*) ? sizeof(void*) : blockSize),
          m_BubbleSize(bubbleSize), m_Label(label)
    {
    }
    ~TemporaryMemoryPool()
    {
        while (m_Bubbles != nullptr)
        {
            Bubble* next = m_Bubbles->next;
            FreeMemory(m_Bubbles, m_Label);
            m_Bubbles = next;
        }
    }
    TemporaryMemoryPool(const TemporaryMemoryPool&) = delete;
    TemporaryMemoryPool& operator=(const TemporaryMemoryPool&) = delete;

    void* Allocate()
    {
        if (m_FreeList == nullptr)
            AddBubble();
        FreeBlock* block = m_FreeList;
        m_FreeList = block->next;
        ++m_Allocated;
        return block;
    }
    void Deallocate(void* p)
    {
        if (p == nullptr)
            return;
        FreeBlock* block = static_cast<FreeBlock*>(p);
        block->next = m_FreeList;
        m_FreeList = block;
        --m_Allocated;
    }
    size_t GetAllocatedCount() const { return m_Allocated; }
    const char* GetName() const { return m_Name; }

private:
    struct FreeBlock
    {
        FreeBlock* next;
    };
    struct Bubble
    {
        Bubble* next;
    };
    void AddBubble()
    {
        // The bubble's first block slot holds the bubble link.
        char* memory = static_cast<char*>(QUARN_MALLOC(m_Label, m_BubbleSize));
        Bubble* bubble = reinterpret_cast<Bubble*>(memory);
        bubble->next = m_Bubbles;
        m_Bubbles = bubble;
        for (size_t offset = m_BlockSize; offset + m_BlockSize <= m_BubbleSize; offset += m_BlockSize)
        {
            FreeBlock* block = reinterpret_cast<FreeBlock*>(memory + offset);
            block->next = m_FreeList;
            m_FreeList = block;
        }
    }

    const char* m_Name;
    size_t m_BlockSize;
    size_t m_BubbleSize;
    MemLabelId m_Label;
    FreeBlock* m_FreeList = nullptr;
    Bubble* m_Bubbles = nullptr;
    size_t m_Allocated = 0;
};
