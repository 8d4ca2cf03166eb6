// The process-wide operator new and operator delete: everything allocates through the
// memory manager under NewDelete. The throwing forms never answer null: after the
// out-of-memory report they stop the program; only the nothrow forms answer null.
#include "engine/core/memory/MemoryMacros.h"
#include <cstdlib>
#include <new>

namespace
{
inline void* NewOrAbort(size_t size, size_t alignment, const char* file)
{
    void* ptr = AllocateMemory(size == 0 ? 4 : size, alignment, kMemNewDelete, 0, file, 0);
    if (ptr == nullptr)
        std::abort();
    return ptr;
}

inline size_t Alignment(std::align_val_t alignment)
{
    const size_t value = static_cast<size_t>(alignment);
    return value < 16 ? 16 : value;
}
} // namespace

void* operator new(size_t size)
{
    return NewOrAbort(size, 16, "Overloaded New");
}

void* operator new[](size_t size)
{
    return NewOrAbort(size, 16, "Overloaded New[]");
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return AllocateMemory(size, 16, kMemNewDelete, 0, "Overloaded New", 0);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return AllocateMemory(size, 16, kMemNewDelete, 0, "Overloaded New[]", 0);
}

void* operator new(size_t size, std::align_val_t alignment)
{
    return NewOrAbort(size, Alignment(alignment), "Overloaded New");
}

void* operator new[](size_t size, std::align_val_t alignment)
{
    return NewOrAbort(size, Alignment(alignment), "Overloaded New[]");
}

void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateMemory(size, Alignment(alignment), kMemNewDelete, 0, "Overloaded New", 0);
}

void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateMemory(size, Alignment(alignment), kMemNewDelete, 0, "Overloaded New[]", 0);
}

void operator delete(void* ptr) noexcept
{
    FreeMemory(ptr, kMemNewDelete);
}
void operator delete[](void* ptr) noexcept
{
    FreeMemory(ptr, kMemNewDelete);
}
void operator delete(void* ptr, const std::nothrow_t&) noexcept
{
    FreeMemory(ptr, kMemNewDelete);
}
void operator delete[](void* ptr, const std::nothrow_t&) noexcept
{
    FreeMemory(ptr, kMemNewDelete);
}
void operator delete(void* ptr, size_t) noexcept
{
    FreeMemory(ptr, kMemNewDelete);
}
void operator delete[](void* ptr, size_t) noexcept
{
    FreeMemory(ptr, kMemNewDelete);
}
void operator delete(void* ptr, std::align_val_t) noexcept
{
    FreeMemory(ptr, kMemNewDelete);
}
void operator delete[](void* ptr, std::align_val_t) noexcept
{
    FreeMemory(ptr, kMemNewDelete);
}
void operator delete(void* ptr, size_t, std::align_val_t) noexcept
{
    FreeMemory(ptr, kMemNewDelete);
}
void operator delete[](void* ptr, size_t, std::align_val_t) noexcept
{
    FreeMemory(ptr, kMemNewDelete);
}
void operator delete(void* ptr, std::align_val_t, const std::nothrow_t&) noexcept
{
    FreeMemory(ptr, kMemNewDelete);
}
void operator delete[](void* ptr, std::align_val_t, const std::nothrow_t&) noexcept
{
    FreeMemory(ptr, kMemNewDelete);
}
