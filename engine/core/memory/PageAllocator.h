#pragma once
// 64-byte-aligned pages for render queues, kept until ReleaseAll. Pages may be taken from
// several threads at once.
#include "engine/core/memory/MemoryLabels.h"
#include <atomic>
#include <cstddef>
#include <cstdint>

class PageAllocator
{
public:
    enum
    {
        kMaxPages = 8192,
        kDefaultPageSize = 32768,
    };

    PageAllocator(const char* name, MemLabelId label);
    ~PageAllocator();
    PageAllocator(const PageAllocator&) = delete;
    PageAllocator& operator=(const PageAllocator&) = delete;

    void* AllocatePage(size_t size);
    void ReleaseAll();
    int GetPageCount() const;

private:
    MemLabelId m_Label;
    const char* m_Name;
    void* m_Pages[kMaxPages];
    std::atomic<int32_t> m_Count{0};
};

struct PageBuffer
{
    void* data = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;
    PageAllocator* allocator = nullptr;

    void Initialize(PageAllocator& pageAllocator);
    void Allocate(size_t size);
};
