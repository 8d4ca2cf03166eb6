#pragma once
// A queue with one producer thread and one consumer thread and no lock: a chain of blocks
// allocated as it grows. The producer fills the last block and publishes each item with a
// release store of the block's count; the consumer frees a block once it has read past it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include "engine/core/memory/MemoryMacros.h"

template <typename T>
class IntegrationQueue
{
public:
    // blockBytes: the size of each block, header included.
    IntegrationQueue(MemLabelId label, size_t blockBytes) : m_Label(label), m_Capacity(CapacityFor(blockBytes)) {}
    ~IntegrationQueue() { Clear(); }
    IntegrationQueue(const IntegrationQueue&) = delete;
    IntegrationQueue& operator=(const IntegrationQueue&) = delete;

    // Producer.
    void Push(const T& item)
    {
        Block* tail = m_Tail;
        if (tail == nullptr || m_TailCount == m_Capacity)
        {
            Block* block = NewBlock();
            if (tail == nullptr)
                m_Head.store(block, std::memory_order_release);
            else
                tail->next.store(block, std::memory_order_release);
            m_Tail = tail = block;
            m_TailCount = 0;
        }
        new (&tail->Items()[m_TailCount]) T(item);
        ++m_TailCount;
        tail->count.store(m_TailCount, std::memory_order_release);
    }

    // Consumer: the oldest item, or null when none is published.
    T* Peek()
    {
        for (;;)
        {
            Block* head = m_Head.load(std::memory_order_acquire);
            if (head == nullptr)
                return nullptr;
            if (m_HeadIndex < head->count.load(std::memory_order_acquire))
                return &head->Items()[m_HeadIndex];
            if (m_HeadIndex < m_Capacity)
                return nullptr;
            Block* next = head->next.load(std::memory_order_acquire);
            if (next == nullptr)
                return nullptr;
            m_Head.store(next, std::memory_order_release);
            m_HeadIndex = 0;
            QUARN_FREE(m_Label, head);
        }
    }
    void Pop() { ++m_HeadIndex; }
    bool Empty() { return Peek() == nullptr; }

    // Frees every block; neither side may be using the queue.
    void Clear()
    {
        Block* block = m_Head.load(std::memory_order_acquire);
        while (block != nullptr)
        {
            Block* next = block->next.load(std::memory_order_relaxed);
            QUARN_FREE(m_Label, block);
            block = next;
        }
        m_Head.store(nullptr, std::memory_order_release);
        m_Tail = nullptr;
        m_TailCount = 0;
        m_HeadIndex = 0;
    }

private:
    struct Block
    {
        std::atomic<Block*> next;
        std::atomic<size_t> count;
        T* Items() { return reinterpret_cast<T*>(reinterpret_cast<char*>(this) + kHeader); }
    };
    static constexpr size_t kHeader = (sizeof(Block) + alignof(T) - 1) / alignof(T) * alignof(T);
    static size_t CapacityFor(size_t bytes) { return bytes > kHeader + sizeof(T) ? (bytes - kHeader) / sizeof(T) : 1; }
    Block* NewBlock()
    {
        Block* block = static_cast<Block*>(QUARN_MALLOC(m_Label, kHeader + m_Capacity * sizeof(T)));
        new (&block->next) std::atomic<Block*>(nullptr);
        new (&block->count) std::atomic<size_t>(0);
        return block;
    }

    MemLabelId m_Label;
    size_t m_Capacity;
    // Consumer side.
    std::atomic<Block*> m_Head{nullptr};
    size_t m_HeadIndex = 0;
    // Producer side.
    Block* m_Tail = nullptr;
    size_t m_TailCount = 0;
};
