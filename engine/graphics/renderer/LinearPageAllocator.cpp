#include "engine/graphics/renderer/LinearPageAllocator.h"

#include "engine/core/memory/MemoryMacros.h"

namespace
{
const size_t kLinearPageHeader = 16;
} // namespace

LinearPageAllocator::LinearPageAllocator(MemLabelId label)
    : m_Label(label), m_Pages(nullptr), m_Cursor(nullptr), m_Remaining(0), m_PageCount(0)
{
}

LinearPageAllocator::~LinearPageAllocator()
{
    Reset();
}

void* LinearPageAllocator::AllocatePage(size_t size)
{
    const size_t pageSize = size > kMinPageSize ? size : kMinPageSize;
    void* memory = QUARN_MALLOC_ALIGNED(m_Label, pageSize + kLinearPageHeader, 16);
    if (memory == nullptr)
        return nullptr;
    Page* page = static_cast<Page*>(memory);
    page->next = m_Pages;
    page->size = pageSize;
    m_Pages = page;
    m_Cursor = static_cast<uint8_t*>(memory) + kLinearPageHeader;
    m_Remaining = pageSize;
    ++m_PageCount;
    void* result = m_Cursor;
    m_Cursor += size;
    m_Remaining -= size;
    return result;
}

void LinearPageAllocator::Reset()
{
    while (m_Pages != nullptr)
    {
        Page* next = m_Pages->next;
        QUARN_FREE(m_Label, m_Pages);
        m_Pages = next;
    }
    m_Cursor = nullptr;
    m_Remaining = 0;
    m_PageCount = 0;
}

void LinearPageAllocator::Rewind()
{
    if (m_Pages == nullptr)
        return;
    // Keep the oldest page (the list is newest first); free the rest.
    Page* oldest = m_Pages;
    while (oldest->next != nullptr)
    {
        Page* next = oldest->next;
        QUARN_FREE(m_Label, oldest);
        oldest = next;
    }
    m_Pages = oldest;
    m_Cursor = reinterpret_cast<uint8_t*>(oldest) + kLinearPageHeader;
    m_Remaining = oldest->size;
    m_PageCount = 1;
}
