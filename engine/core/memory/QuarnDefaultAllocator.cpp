#include "engine/core/memory/QuarnDefaultAllocator.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/PaddedBlockHeader.h"
#include <cstdlib>
#include <cstring>

QuarnDefaultAllocator::QuarnDefaultAllocator(const char* name, const SystemMemoryFunctions& system)
    : BaseAllocator(name), m_System(system),
      m_UsesLowLevelSystem(system.malloc == GetLowLevelSystemMemory().malloc &&
                           system.realloc == GetLowLevelSystemMemory().realloc &&
                           system.free == GetLowLevelSystemMemory().free)
{
}

inline void* QuarnDefaultAllocator::SystemMalloc(size_t size)
{
    return __builtin_expect(m_UsesLowLevelSystem, 1) ? LowLevelAllocator::Malloc(size) : m_System.malloc(size);
}

inline void QuarnDefaultAllocator::SystemFree(void* block)
{
    if (__builtin_expect(m_UsesLowLevelSystem, 1))
        LowLevelAllocator::Free(block);
    else
        m_System.free(block);
}

namespace
{
// Set while this thread writes the warning: writing it allocates (a stack trace among other
// things), and those blocks may lie beyond the windows too; a second warning from inside the
// first would recurse until the stack ran out.
thread_local bool tLoggingBlockBeyondWindows = false;

__attribute__((noinline, cold)) void LogBlockBeyondWindows()
{
    if (tLoggingBlockBeyondWindows)
        return;
    tLoggingBlockBeyondWindows = true;
    WriteLogEntry("Using memoryadresses from more that 16GB of memory", 0, __FILE__, __LINE__, kLogModeErrorPlain, 0);
    tLoggingBlockBeyondWindows = false;
}
} // namespace

inline bool QuarnDefaultAllocator::RegisterAndUnlock(void* ptr, size_t size)
{
    bool inOverflowSet = false;
    const uint64_t tablesBefore = m_Registry.GetBookKeepingBytes();
    const bool registered = m_Registry.Register(ptr, &inOverflowSet);
    if (registered)
    {
        m_BookKeepingMemoryUsage += m_Registry.GetBookKeepingBytes() - tablesBefore;
        RegisterAllocationData(size, kBlockBookKeeping);
    }
    m_Lock.Unlock();
    // Logged outside the lock: the log may allocate through this very allocator.
    if (__builtin_expect(inOverflowSet, 0) && !m_WarnedBeyondWindows.exchange(true, std::memory_order_relaxed))
        LogBlockBeyondWindows();
    return registered;
}

inline bool QuarnDefaultAllocator::UnregisterLocked(void* ptr)
{
    const uint64_t tablesBefore = m_Registry.GetBookKeepingBytes();
    if (!m_Registry.Unregister(ptr))
        return false;
    m_BookKeepingMemoryUsage -= tablesBefore - m_Registry.GetBookKeepingBytes();
    return true;
}

void* QuarnDefaultAllocator::Allocate(size_t size, size_t alignment)
{
    void* systemBlock = SystemMalloc(PaddedBlockHeader::SystemSize(size, alignment));
    if (systemBlock == nullptr)
        return nullptr;
    return AdoptSystemBlock(systemBlock, size, alignment);
}

// The rest of Allocate, entered by a jump. Its common case (a padding of 0 or 8, the lock
// free, the block on the registry's hot leaf) calls nothing, so it saves no registers; the
// others continue in the functions below, which it jumps to as well.
__attribute__((noinline)) void* QuarnDefaultAllocator::AdoptSystemBlock(void* systemBlock, size_t size,
                                                                        size_t alignment)
{
    const size_t padding = PaddedBlockHeader::PaddingFor(systemBlock, alignment);
    if (__builtin_expect((padding & ~size_t(8)) == 0, 1))
    {
        // A padding of 0 or 8 (a 16-byte-aligned system block): Write needs no fill loop.
        void* ptr = PaddedBlockHeader::Write(systemBlock, size, padding);
        if (__builtin_expect(m_Lock.TryLock(), 1))
        {
            if (__builtin_expect(m_Registry.RegisterOnHotLeaf(ptr), 1))
            {
                // The registry's bytes did not change.
                RegisterAllocationData(size, kBlockBookKeeping);
                m_Lock.Unlock();
                return ptr;
            }
            return FinishAdoptionLocked(systemBlock, ptr, size);
        }
    }
    return AdoptSystemBlockSlow(systemBlock, size, alignment);
}

__attribute__((noinline)) void* QuarnDefaultAllocator::AdoptSystemBlockSlow(void* systemBlock, size_t size,
                                                                            size_t alignment)
{
    void* ptr = PaddedBlockHeader::Setup(systemBlock, size, alignment);
    m_Lock.Lock();
    return FinishAdoptionLocked(systemBlock, ptr, size);
}

__attribute__((noinline)) void* QuarnDefaultAllocator::FinishAdoptionLocked(void* systemBlock, void* ptr,
                                                                            size_t size)
{
    if (RegisterAndUnlock(ptr, size))
        return ptr;
    // Without its registry bit the block could never be found again: give it back.
    SystemFree(systemBlock);
    return nullptr;
}

void QuarnDefaultAllocator::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    const size_t size = PaddedBlockHeader::GetSize(ptr);
    {
        SpinLock::AutoLock lock(m_Lock);
        if (__builtin_expect(!m_Registry.UnregisterFromHotLeaf(ptr), 0))
            UnregisterLocked(ptr);
        RegisterDeallocationData(size, kBlockBookKeeping);
    }
    SystemFree(PaddedBlockHeader::GetSystemBlock(ptr));
}

bool QuarnDefaultAllocator::TryDeallocate(void* ptr)
{
    if (ptr == nullptr)
        return false;
    {
        SpinLock::AutoLock lock(m_Lock);
        if (!m_Registry.UnregisterFromHotLeaf(ptr) && !UnregisterLocked(ptr))
            return false;
        // The header is read only once the block is known to be ours.
        RegisterDeallocationData(PaddedBlockHeader::GetSize(ptr), kBlockBookKeeping);
    }
    SystemFree(PaddedBlockHeader::GetSystemBlock(ptr));
    return true;
}

void* QuarnDefaultAllocator::Reallocate(void* ptr, size_t size, size_t alignment)
{
    if (ptr == nullptr)
        return Allocate(size, alignment);

    const size_t oldSize = PaddedBlockHeader::GetSize(ptr);
    const size_t oldPadding = PaddedBlockHeader::GetPadding(ptr);
    void* oldSystemBlock = static_cast<char*>(ptr) - 8 - oldPadding;
    // The registry's room for the block's new address is set aside first: once the system
    // has moved the block the old one is gone, and a registration that failed then would
    // lose the caller's data. When even that room is refused the block stays as it was.
    PointerRegistry::Reserve reserve;
    {
        SpinLock::AutoLock lock(m_Lock);
        if (!m_Registry.TakeReserve(reserve))
            return nullptr;
        UnregisterLocked(ptr);
        RegisterDeallocationData(oldSize, kBlockBookKeeping);
    }

    void* systemBlock = m_System.realloc(oldSystemBlock, PaddedBlockHeader::SystemSize(size, alignment));
    if (systemBlock == nullptr)
    {
        // The old block is untouched: it goes back into the registry as it was.
        m_Lock.Lock();
        RegisterReservedAndUnlock(ptr, oldSize, reserve);
        return nullptr;
    }

    const size_t padding = PaddedBlockHeader::PaddingFor(systemBlock, alignment);
    char* base = static_cast<char*>(systemBlock);
    if (padding != oldPadding)
        memmove(base + 8 + padding, base + 8 + oldPadding, oldSize < size ? oldSize : size);
    void* result = PaddedBlockHeader::Write(systemBlock, size, padding);
    m_Lock.Lock();
    RegisterReservedAndUnlock(result, size, reserve);
    return result;
}

void QuarnDefaultAllocator::RegisterReservedAndUnlock(void* ptr, size_t size, PointerRegistry::Reserve& reserve)
{
    bool inOverflowSet = false;
    const uint64_t tablesBefore = m_Registry.GetBookKeepingBytes();
    m_Registry.RegisterWithReserve(ptr, reserve, &inOverflowSet);
    m_BookKeepingMemoryUsage += m_Registry.GetBookKeepingBytes() - tablesBefore;
    RegisterAllocationData(size, kBlockBookKeeping);
    m_Lock.Unlock();
    if (__builtin_expect(inOverflowSet, 0) && !m_WarnedBeyondWindows.exchange(true, std::memory_order_relaxed))
        LogBlockBeyondWindows();
}

bool QuarnDefaultAllocator::Contains(const void* ptr) const
{
    SpinLock::AutoLock lock(m_Lock);
    return m_Registry.Contains(ptr);
}

size_t QuarnDefaultAllocator::GetPtrSize(const void* ptr) const
{
    return PaddedBlockHeader::GetSize(ptr);
}
