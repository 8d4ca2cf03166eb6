#pragma once
// One page-guarded mapping per block, for finding overruns and stale pointers. Each block
// ends within alignment - 1 bytes of its mapping's last page, which the protection mode
// treats: 2 no access (the default), 1 read-only, 0 left writable. Freed blocks are
// unmapped and their address space is never handed out again.
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/threads/Mutex.h"
#include <atomic>

class DebugAllocator : public BaseAllocator
{
public:
    explicit DebugAllocator(const char* name);

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* ptr, size_t size, size_t alignment) override;
    void Deallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;

    void SetProtectionMode(int mode) { m_ProtectionMode = mode; }
    int GetProtectionMode() const { return m_ProtectionMode; }

    enum : uint32_t { kBlockTag = 0xDEB6A110u };

private:
    void* MapRegion(size_t length);

    size_t m_PageSize;
    size_t m_Granule;
    int m_ProtectionMode = 2;
    std::atomic<uintptr_t> m_NextAddress{0};
    Mutex m_Mutex;
};
