#pragma once
// The labelled allocation interface every engine module calls. The memory manager
// behind it picks the allocator by label; see MemoryManager.h.
#include <cstddef>
#include <cstdint>
#include <new>
#include "engine/core/memory/MemoryLabels.h"
#include "engine/core/memory/StackAllocator.h"

enum AllocateOptions : uint32_t
{
    kAllocateOptionNone = 0,
    // A failed request answers null quietly instead of running the out-of-memory report.
    kAllocateOptionReturnNullIfOutOfMemory = 1,
};

// The memory manager's entry points; AllocateMemory and FreeMemory below add an inline
// TempAlloc fast path in front of them.
void* AllocateMemoryOutOfLine(size_t size, size_t alignment, MemLabelId label, uint32_t options, const char* file,
                              int line);
void FreeMemoryOutOfLine(void* ptr, MemLabelId label);
void* ReallocateMemory(void* ptr, size_t size, size_t alignment, MemLabelId label, uint32_t options, const char* file,
                       int line);
// The size of a block AllocateMemory handed out for label, as its allocator keeps it (the same
// figure when the block is taken and when it is given back); 0 for null or a block no allocator
// owns.
size_t GetAllocatedMemorySize(const void* ptr, MemLabelId label);

// TempAlloc with an alignment up to 16 is a bump on the calling thread's stack and freeing its
// top allocation a pop, both without a call; everything else goes to the memory manager.
inline void* AllocateMemory(size_t size, size_t alignment, MemLabelId label, uint32_t options, const char* file,
                            int line)
{
    if (label == kMemTempAlloc)
    {
        if (void* ptr = StackAllocator::AllocateOnCurrentThread(size, alignment))
            return ptr;
    }
    return AllocateMemoryOutOfLine(size, alignment, label, options, file, line);
}

inline void FreeMemory(void* ptr, MemLabelId label)
{
    if (label == kMemTempAlloc && StackAllocator::FreeTopOnCurrentThread(ptr))
        return;
    FreeMemoryOutOfLine(ptr, label);
}

// Labelled placement forms: `new (label, align, file, line) T(...)`.
void* operator new(size_t size, MemLabelId label, size_t alignment, const char* file, int line);
void* operator new[](size_t size, MemLabelId label, size_t alignment, const char* file, int line);
void operator delete(void* ptr, MemLabelId label, size_t alignment, const char* file, int line) noexcept;
void operator delete[](void* ptr, MemLabelId label, size_t alignment, const char* file, int line) noexcept;

#define QUARN_DEFAULT_ALIGN 16

#define QUARN_MALLOC(label, size) AllocateMemory((size), QUARN_DEFAULT_ALIGN, (label), 0, __FILE__, __LINE__)
#define QUARN_MALLOC_ALIGNED(label, size, align) AllocateMemory((size), (align), (label), 0, __FILE__, __LINE__)
#define QUARN_MALLOC_NULL(label, size, align)                                                                          \
    AllocateMemory((size), (align), (label), kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__)
#define QUARN_REALLOC(label, ptr, size)                                                                                \
    ReallocateMemory((ptr), (size), QUARN_DEFAULT_ALIGN, (label), 0, __FILE__, __LINE__)
#define QUARN_REALLOC_ALIGNED(label, ptr, size, align)                                                                 \
    ReallocateMemory((ptr), (size), (align), (label), 0, __FILE__, __LINE__)
#define QUARN_FREE(label, ptr) FreeMemory((ptr), (label))

// Objects: QUARN_NEW(Type, label)(args...) and QUARN_DELETE(ptr, label).
#define QUARN_NEW(type, label) new ((label), alignof(type), __FILE__, __LINE__) type
#define QUARN_NEW_ALIGNED(type, label, align) new ((label), (align), __FILE__, __LINE__) type

template <typename T>
inline void QuarnDeleteObject(T* ptr, MemLabelId label)
{
    if (ptr == nullptr)
        return;
    ptr->~T();
    FreeMemory(const_cast<void*>(static_cast<const volatile void*>(ptr)), label);
}
#define QUARN_DELETE(ptr, label)                                                                                       \
    do                                                                                                                 \
    {                                                                                                                  \
        QuarnDeleteObject((ptr), (label));                                                                             \
        (ptr) = nullptr;                                                                                               \
    } while (0)
