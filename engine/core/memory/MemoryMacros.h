#pragma once
// The labelled allocation interface every engine module calls. The memory manager
// behind it picks the allocator by label; see MemoryManager.h.
#include <cstddef>
#include <cstdint>
#include <new>
#include "engine/core/memory/MemoryLabels.h"

enum AllocateOptions : uint32_t
{
    kAllocateOptionNone = 0,
    // A failed request answers null quietly instead of running the out-of-memory report.
    kAllocateOptionReturnNullIfOutOfMemory = 1,
};

void* AllocateMemory(size_t size, size_t alignment, MemLabelId label, uint32_t options, const char* file, int line);
void* ReallocateMemory(void* ptr, size_t size, size_t alignment, MemLabelId label, uint32_t options, const char* file,
                       int line);
void FreeMemory(void* ptr, MemLabelId label);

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
