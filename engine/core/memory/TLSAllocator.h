#pragma once
// The single allocator behind TempAlloc: forwards to the calling thread's StackAllocator,
// found through thread-local storage, and keeps a table of the registered ones for reports.
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/StackAllocator.h"

class TLSAllocator : public BaseAllocator
{
public:
    enum { kMaxThreads = 128 };

    explicit TLSAllocator(const char* name);
    ~TLSAllocator() override;

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* ptr, size_t size, size_t alignment) override;
    void Deallocate(void* ptr) override;
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;
    bool IsAssigned() const override;

    size_t GetAllocatedMemorySize() const override;
    size_t GetReservedMemorySize() const override;
    size_t GetBookKeepingMemorySize() const override;

    void ThreadInitialize(BaseAllocator* stackAllocator) override;
    void ThreadCleanup() override;
    void FrameMaintenance(bool cleanup) override;

    static StackAllocator* GetCurrentAllocator() { return StackAllocator::t_Current; }

private:
    StackAllocator* m_Allocators[kMaxThreads];
};
