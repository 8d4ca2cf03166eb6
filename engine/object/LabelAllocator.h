#pragma once
// Standard-library allocator that allocates through the memory manager under a fixed label;
// the hash tables and arrays of the object model use it.
#include <cstddef>
#include <new>
#include "engine/core/memory/MemoryMacros.h"

template <typename T, MemLabelId Label>
class LabelAllocator
{
public:
    typedef T value_type;
    typedef T* pointer;
    typedef const T* const_pointer;
    typedef T& reference;
    typedef const T& const_reference;
    typedef size_t size_type;
    typedef ptrdiff_t difference_type;
    template <typename U>
    struct rebind
    {
        typedef LabelAllocator<U, Label> other;
    };

    LabelAllocator() noexcept = default;
    template <typename U>
    LabelAllocator(const LabelAllocator<U, Label>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        size_t align = alignof(T) < 16 ? 16 : alignof(T);
        return static_cast<T*>(AllocateMemory(n * sizeof(T), align, Label, 0, __FILE__, __LINE__));
    }
    void deallocate(T* p, size_t) noexcept { FreeMemory(p, Label); }
    size_t max_size() const noexcept { return size_t(-1) / sizeof(T); }

    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
    }
    template <typename U>
    void destroy(U* p)
    {
        p->~U();
    }

    template <typename U>
    bool operator==(const LabelAllocator<U, Label>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const LabelAllocator<U, Label>&) const noexcept
    {
        return false;
    }
};
