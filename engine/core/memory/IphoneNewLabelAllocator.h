#pragma once
// The allocator behind the replaced global operator new/delete. The system heap keeps no
// record it could be asked about safely for foreign pointers, so this allocator keeps its
// own: a size header in front of each block and a pointer registry of its live blocks.
// It reports no statistics: its counters stay 0.
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/PointerRegistry.h"
#include "engine/core/threads/Mutex.h"

class IphoneNewLabelAllocator : public BaseAllocator
{
public:
    explicit IphoneNewLabelAllocator(const char* name);

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* ptr, size_t size, size_t alignment) override;
    void Deallocate(void* ptr) override;
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;

private:
    void* AllocateBlock(size_t size, size_t alignment);
    void FreeBlock(void* ptr);

    PointerRegistry m_Registry;
    mutable Mutex m_Mutex;
};
