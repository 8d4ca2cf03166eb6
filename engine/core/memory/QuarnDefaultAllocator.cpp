#include "engine/core/memory/QuarnDefaultAllocator.h"
#include "engine/core/memory/PaddedBlockHeader.h"
#include <cstring>

QuarnDefaultAllocator::QuarnDefaultAllocator(const char* name, const SystemMemoryFunctions& system)
    : BaseAllocator(name), m_System(system)
{
}

void* QuarnDefaultAllocator::Allocate(size_t size, size_t alignment)
{
    void* systemBlock = m_System.malloc(PaddedBlockHeader::SystemSize(size, alignment));
    if (systemBlock == nullptr)
        return nullptr;
    void* ptr = PaddedBlockHeader::Setup(systemBlock, size, alignment);

    Mutex::AutoLock lock(m_Mutex);
    const uint64_t tablesBefore = m_Registry.GetBookKeepingBytes();
    if (!m_Registry.Register(ptr))
    {
        // Without its registry bit the block could never be found again: give it back.
        m_System.free(systemBlock);
        return nullptr;
    }
    m_BookKeepingMemoryUsage += m_Registry.GetBookKeepingBytes() - tablesBefore;
    RegisterAllocationData(size, kBlockBookKeeping);
    return ptr;
}

void QuarnDefaultAllocator::ReleaseLocked(void* ptr, size_t size)
{
    const uint64_t tablesBefore = m_Registry.GetBookKeepingBytes();
    m_Registry.Unregister(ptr);
    m_BookKeepingMemoryUsage -= tablesBefore - m_Registry.GetBookKeepingBytes();
    RegisterDeallocationData(size, kBlockBookKeeping);
}

void QuarnDefaultAllocator::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    {
        Mutex::AutoLock lock(m_Mutex);
        ReleaseLocked(ptr, PaddedBlockHeader::GetSize(ptr));
    }
    m_System.free(PaddedBlockHeader::GetSystemBlock(ptr));
}

bool QuarnDefaultAllocator::TryDeallocate(void* ptr)
{
    if (ptr == nullptr)
        return false;
    {
        Mutex::AutoLock lock(m_Mutex);
        const uint64_t tablesBefore = m_Registry.GetBookKeepingBytes();
        if (!m_Registry.Unregister(ptr))
            return false;
        m_BookKeepingMemoryUsage -= tablesBefore - m_Registry.GetBookKeepingBytes();
        RegisterDeallocationData(PaddedBlockHeader::GetSize(ptr), kBlockBookKeeping);
    }
    m_System.free(PaddedBlockHeader::GetSystemBlock(ptr));
    return true;
}

void* QuarnDefaultAllocator::Reallocate(void* ptr, size_t size, size_t alignment)
{
    if (ptr == nullptr)
        return Allocate(size, alignment);

    const size_t oldSize = PaddedBlockHeader::GetSize(ptr);
    const size_t oldPadding = PaddedBlockHeader::GetPadding(ptr);
    void* oldSystemBlock = static_cast<char*>(ptr) - 8 - oldPadding;
    {
        Mutex::AutoLock lock(m_Mutex);
        ReleaseLocked(ptr, oldSize);
    }

    void* systemBlock = m_System.realloc(oldSystemBlock, PaddedBlockHeader::SystemSize(size, alignment));
    if (systemBlock == nullptr)
    {
        Mutex::AutoLock lock(m_Mutex);
        const uint64_t tablesBefore = m_Registry.GetBookKeepingBytes();
        m_Registry.Register(ptr);
        m_BookKeepingMemoryUsage += m_Registry.GetBookKeepingBytes() - tablesBefore;
        RegisterAllocationData(oldSize, kBlockBookKeeping);
        return nullptr;
    }

    const size_t padding = PaddedBlockHeader::PaddingFor(systemBlock, alignment);
    char* base = static_cast<char*>(systemBlock);
    if (padding != oldPadding)
        memmove(base + 8 + padding, base + 8 + oldPadding, oldSize < size ? oldSize : size);
    void* result = PaddedBlockHeader::Write(systemBlock, size, padding);

    Mutex::AutoLock lock(m_Mutex);
    const uint64_t tablesBefore = m_Registry.GetBookKeepingBytes();
    if (!m_Registry.Register(result))
    {
        m_System.free(systemBlock);
        return nullptr;
    }
    m_BookKeepingMemoryUsage += m_Registry.GetBookKeepingBytes() - tablesBefore;
    RegisterAllocationData(size, kBlockBookKeeping);
    return result;
}

bool QuarnDefaultAllocator::Contains(const void* ptr) const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Registry.Contains(ptr);
}

size_t QuarnDefaultAllocator::GetPtrSize(const void* ptr) const
{
    return PaddedBlockHeader::GetSize(ptr);
}
