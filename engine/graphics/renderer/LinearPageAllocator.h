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
    void* Allocate(size_t size);
    void Reset();
    // Forgets every allocation but keeps the pages for the next round (the first page of at
    // least 32 KiB is reused; further pages are freed).
    void Rewind();
    size_t GetPageCount() const { return m_PageCount; }

private:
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
