#include "engine/core/memory/IphoneNewLabelAllocator.h"
#include <cstdlib>
#include <cstring>

// Block layout: the system block starts `alignment` bytes (at least 16) before the user
// pointer; the u64 just before the pointer is the requested size, the u64 before that the
// distance back to the system block.
namespace
{
inline size_t HeaderSpace(size_t alignment)
{
    return alignment < 16 ? 16 : alignment;
}
} // namespace

IphoneNewLabelAllocator::IphoneNewLabelAllocator(const char* name) : BaseAllocator(name)
{
}

void* IphoneNewLabelAllocator::AllocateBlock(size_t size, size_t alignment)
{
    const size_t headerSpace = HeaderSpace(alignment);
    size_t total;
    if (__builtin_add_overflow(size, headerSpace, &total))
        return nullptr;
    void* systemBlock = nullptr;
    if (alignment > 8)
    {
        if (posix_memalign(&systemBlock, alignment < sizeof(void*) ? sizeof(void*) : alignment, total) != 0)
            return nullptr;
    }
    else
    {
        systemBlock = malloc(total);
        if (systemBlock == nullptr)
            return nullptr;
    }
    char* ptr = static_cast<char*>(systemBlock) + headerSpace;
    const uint64_t sizeWord = size;
    const uint64_t offsetWord = headerSpace;
    memcpy(ptr - 8, &sizeWord, 8);
    memcpy(ptr - 16, &offsetWord, 8);

    Mutex::AutoLock lock(m_Mutex);
    if (!m_Registry.Register(ptr))
    {
        free(systemBlock);
        return nullptr;
    }
    return ptr;
}

void IphoneNewLabelAllocator::FreeBlock(void* ptr)
{
    uint64_t offsetWord;
    memcpy(&offsetWord, static_cast<char*>(ptr) - 16, 8);
    free(static_cast<char*>(ptr) - offsetWord);
}

void* IphoneNewLabelAllocator::Allocate(size_t size, size_t alignment)
{
    return AllocateBlock(size, alignment);
}

void* IphoneNewLabelAllocator::Reallocate(void* ptr, size_t size, size_t alignment)
{
    if (size == 0)
    {
        Deallocate(ptr);
        return nullptr;
    }
    void* result = AllocateBlock(size, alignment);
    if (result == nullptr)
        return nullptr; // the old block stays valid
    if (ptr != nullptr)
    {
        const size_t oldSize = GetPtrSize(ptr);
        memcpy(result, ptr, oldSize < size ? oldSize : size);
        Deallocate(ptr);
    }
    return result;
}

void IphoneNewLabelAllocator::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    {
        Mutex::AutoLock lock(m_Mutex);
        m_Registry.Unregister(ptr);
    }
    FreeBlock(ptr);
}

bool IphoneNewLabelAllocator::TryDeallocate(void* ptr)
{
    if (ptr == nullptr)
        return false;
    {
        Mutex::AutoLock lock(m_Mutex);
        if (!m_Registry.Unregister(ptr))
            return false;
    }
    FreeBlock(ptr);
    return true;
}

bool IphoneNewLabelAllocator::Contains(const void* ptr) const
{
    if (ptr == nullptr)
        return false;
    Mutex::AutoLock lock(m_Mutex);
    return m_Registry.Contains(ptr);
}

size_t IphoneNewLabelAllocator::GetPtrSize(const void* ptr) const
{
    if (ptr == nullptr)
        return 0;
    uint64_t sizeWord;
    memcpy(&sizeWord, static_cast<const char*>(ptr) - 8, 8);
    return static_cast<size_t>(sizeWord);
}
