#include "engine/core/memory/PageAllocator.h"
#include "engine/core/containers/String.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/StringUtils.h"

PageAllocator::PageAllocator(const char* name, MemLabelId label) : m_Label(label), m_Name(name), m_Pages()
{
}

PageAllocator::~PageAllocator()
{
    ReleaseAll();
}

void* PageAllocator::AllocatePage(size_t size)
{
    const int32_t index = m_Count.fetch_add(1);
    if (index < kMaxPages)
    {
        void* page = AllocateMemory(size, 64, m_Label, 0, __FILE__, __LINE__);
        m_Pages[index] = page;
        return page;
    }
    // Keep the count at the table's end so later releases see only real entries.
    m_Count.fetch_sub(1);
    const core::string maximum = FormatBytes(int64_t(kMaxPages) * kDefaultPageSize);
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "%s Page Allocator out of memory. Maximum allowed memory: %s",
                        m_Name, maximum.c_str());
    return nullptr;
}

void PageAllocator::ReleaseAll()
{
    int32_t count = m_Count.load();
    if (count > kMaxPages)
        count = kMaxPages;
    for (int32_t i = 0; i < count; ++i)
    {
        FreeMemory(m_Pages[i], m_Label);
        m_Pages[i] = nullptr;
    }
    m_Count.store(0);
}

int PageAllocator::GetPageCount() const
{
    const int32_t count = m_Count.load();
    return count > kMaxPages ? kMaxPages : count;
}

void PageBuffer::Initialize(PageAllocator& pageAllocator)
{
    allocator = &pageAllocator;
    data = pageAllocator.AllocatePage(PageAllocator::kDefaultPageSize);
    length = 0;
    capacity = data != nullptr ? PageAllocator::kDefaultPageSize : 0;
}

void PageBuffer::Allocate(size_t size)
{
    length = 0;
    data = allocator->AllocatePage(size);
    capacity = data != nullptr ? static_cast<int32_t>(size) : 0;
}
