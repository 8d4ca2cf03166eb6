#pragma once
// Allocator adaptor for the standard containers the engine uses: allocates through the
// memory manager under a fixed label and alignment.
#include "engine/core/memory/MemoryMacros.h"
#include <cstdlib>

template <typename T, MemLabelIdentifier label = kMemSTL, int align = 16>
class stl_allocator
{
public:
    typedef T value_type;
    typedef size_t size_type;
    typedef ptrdiff_t difference_type;

    template <typename U>
    struct rebind
    {
        typedef stl_allocator<U, label, align> other;
    };

    stl_allocator() noexcept = default;
    template <typename U>
    stl_allocator(const stl_allocator<U, label, align>&) noexcept
    {
    }

    T* allocate(size_t count)
    {
        size_t bytes;
        if (__builtin_mul_overflow(count, sizeof(T), &bytes))
            bytes = ~size_t(0); // refused by the manager's overflow guard
        void* ptr = AllocateMemory(bytes, align < alignof(T) ? alignof(T) : align, label, 0, __FILE__, __LINE__);
        // A container cannot go on without its memory: stop after the out-of-memory report.
        if (ptr == nullptr)
            std::abort();
        return static_cast<T*>(ptr);
    }

    void deallocate(T* ptr, size_t) noexcept { FreeMemory(ptr, label); }

    template <typename U>
    bool operator==(const stl_allocator<U, label, align>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const stl_allocator<U, label, align>&) const noexcept
    {
        return false;
    }
};
