#pragma once
// The default allocator of almost every label: one system block per request with a padded
// header, and a pointer registry that answers whether a pointer is one of its blocks.
#include <atomic>
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/LowLevelAllocator.h"
#include "engine/core/memory/PointerRegistry.h"
#include "engine/core/memory/SpinLock.h"

class QuarnDefaultAllocator final : public BaseAllocator
{
public:
    explicit QuarnDefaultAllocator(const char* name, const SystemMemoryFunctions& system = GetLowLevelSystemMemory());

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* ptr, size_t size, size_t alignment) override;
    void Deallocate(void* ptr) override;
    // Contains and Deallocate in one registry walk under one lock: the memory manager frees
    // through this.
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;

    // Fixed charge per block for its header and registry bit.
    enum { kBlockBookKeeping = 23 };
    const PointerRegistry& GetRegistry() const { return m_Registry; }
    // Tests of the paths where the registry cannot get a table from the system.
    void SetRegistryTableLimit(size_t limit)
    {
        SpinLock::AutoLock lock(m_Lock);
        m_Registry.SetSystemTableLimit(limit);
    }

private:
    // With the lock held: registers a laid-out block and counts it, then releases the lock;
    // false (block not registered) when the registry could not get a table.
    bool RegisterAndUnlock(void* ptr, size_t size);
    // The same with room the registry set aside before: cannot fail.
    void RegisterReservedAndUnlock(void* ptr, size_t size, PointerRegistry::Reserve& reserve);
    // Lays out and registers a block just taken from the system; null (and the block given
    // back) when it could not be registered.
    void* AdoptSystemBlock(void* systemBlock, size_t size, size_t alignment);
    void* AdoptSystemBlockSlow(void* systemBlock, size_t size, size_t alignment);
    // Registers a laid-out block with the lock held, and releases it.
    void* FinishAdoptionLocked(void* systemBlock, void* ptr, size_t size);
    // The registry's general removal, which may change its table bytes; called under the lock.
    bool UnregisterLocked(void* ptr);
    void* SystemMalloc(size_t size);
    void SystemFree(void* block);

    SystemMemoryFunctions m_System;
    // The C heap itself (not a test's substitute): called directly, without the indirection.
    bool m_UsesLowLevelSystem;
    PointerRegistry m_Registry;
    // Guards the registry and the counters only; held for a few dozen instructions, never
    // across a system call or a log entry, so a spin lock serves better than a mutex.
    mutable SpinLock m_Lock;
    // The beyond-the-windows warning is written once per allocator: once the heap spreads that
    // far, nearly every later block lands there too, and each entry would write a stack trace
    // from inside an allocation.
    std::atomic<bool> m_WarnedBeyondWindows{false};
};
