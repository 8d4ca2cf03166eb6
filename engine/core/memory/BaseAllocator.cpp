#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/MemoryMacros.h"
#include <atomic>

namespace
{
std::atomic<uint32_t> s_NextAllocatorIdentifier{1};
}

BaseAllocator::BaseAllocator(const char* name)
    : m_Name(name), m_AllocatorIdentifier(s_NextAllocatorIdentifier.fetch_add(1, std::memory_order_relaxed))
{
}

BaseAllocator::~BaseAllocator() = default;

void BaseAllocator::operator delete(void* ptr)
{
    FreeMemory(ptr, kMemNewDelete);
}

bool BaseAllocator::TryDeallocate(void* ptr)
{
    if (!Contains(ptr))
        return false;
    Deallocate(ptr);
    return true;
}
