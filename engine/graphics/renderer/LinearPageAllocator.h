#pragma once
// Bump allocation from pages of at least 32 KiB for per-node variable data (material entries,
// kind draw data), so flattening allocates nothing per renderer. One owner at a time; Reset
// frees every page at once.
#include <cstddef>
#include <cstdint>
#include "engine/core/memory/MemoryLabels.h"

class LinearPageAllocator
{
public:
    static const size_t kMinPageSize = 32768;

    explicit LinearPageAllocator(MemLabelId label);
    ~LinearPageAllocator();
    LinearPageAllocator(const LinearPageAllocator&) = delete;
    LinearPageAllocator& operator=(const LinearPageAllocator&) = delete;

    // 16-byte aligned; a request the current page cannot hold takes a new page of
    // max(32768, size) bytes.
    void* Allocate(size_t size)
    {
        // The common case inline: flattening asks once per node.
        size = ((size == 0 ? 1 : size) + 15) & ~size_t(15);
        if (size > m_Remaining)
            return AllocatePage(size);
        void* result = m_Cursor;
        m_Cursor += size;
        m_Remaining -= size;
        return result;
    }
    void Reset();
    // Forgets every allocation but keeps the pages for the next round (the first page of at
    // least 32 KiB is reused; further pages are freed).
    void Rewind();
    size_t GetPageCount() const { return m_PageCount; }

private:
    // A new page for a rounded request the current one cannot hold.
    void* AllocatePage(size_t size);

    struct Page
    {
        Page* next;
        size_t size;
    };
    MemLabelId m_Label;
    Page* m_Pages;
    uint8_t* m_Cursor;
    size_t m_Remaining;
    size_t m_PageCount;
};
