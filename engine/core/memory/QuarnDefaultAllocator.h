#pragma once
// The default allocator of almost every label: one system block per request with a padded
// header, and a pointer registry that answers whether a pointer is one of its blocks.
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/LowLevelAllocator.h"
#include "engine/core/memory/PointerRegistry.h"
#include "engine/core/threads/Mutex.h"

class QuarnDefaultAllocator : public BaseAllocator
{
public:
    explicit QuarnDefaultAllocator(const char* name, const SystemMemoryFunctions& system = GetLowLevelSystemMemory());

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* ptr, size_t size, size_t alignment) override;
    void Deallocate(void* ptr) override;
    // Contains and Deallocate under one lock: the memory manager frees through this.
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;

    // Fixed charge per block for its header and registry bit.
    enum { kBlockBookKeeping = 23 };
    const PointerRegistry& GetRegistry() const { return m_Registry; }

private:
    void ReleaseLocked(void* ptr, size_t size);

    SystemMemoryFunctions m_System;
    PointerRegistry m_Registry;
    mutable Mutex m_Mutex;
};
