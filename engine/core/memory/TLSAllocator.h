#pragma once
// The single allocator behind TempAlloc: forwards to the calling thread's StackAllocator,
// found through thread-local storage, and keeps a table of the registered ones for reports.
#include "engine/core/memory/BaseAllocator.h"

class StackAllocator;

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

    static StackAllocator* GetCurrentAllocator() { return t_StackAllocator; }

private:
    // Initial-exec: the engine is linked into the program, and the general model would put a
    // __tls_get_addr call on every TempAlloc request.
    __attribute__((tls_model("initial-exec"))) static constinit thread_local StackAllocator* t_StackAllocator;
    StackAllocator* m_Allocators[kMaxThreads];
};
