#include "engine/core/memory/DynamicHeapAllocator.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/LowLevelAllocator.h"
#include "engine/core/memory/PaddedBlockHeader.h"
#include "engine/core/memory/Tlsf.h"
#include "engine/core/threads/Thread.h"
#include <cstring>
#include <initializer_list>
#include <time.h>

namespace
{
void Unlink(DynamicHeapAllocator::PoolElement* p)
{
    p->prev->next = p->next;
    p->next->prev = p->prev;
}

void PushFront(DynamicHeapAllocator::PoolElement& sentinel, DynamicHeapAllocator::PoolElement* p)
{
    p->prev = &sentinel;
    p->next = sentinel.next;
    sentinel.next->prev = p;
    sentinel.next = p;
}

void SleepSeconds(double seconds)
{
    timespec ts;
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    nanosleep(&ts, nullptr);
}

void NopWalker(void*, size_t, int, void*)
{
}
} // namespace

bool DynamicHeapAllocator::PoolElement::IsLiveStart(const void* ptr) const
{
    const uintptr_t offset = reinterpret_cast<uintptr_t>(ptr) - reinterpret_cast<uintptr_t>(memory);
    const uintptr_t bit = offset >> 3;
    return (offset & 7) == 0 && ((liveStarts[bit >> 6] >> (bit & 63)) & 1) != 0;
}

void DynamicHeapAllocator::PoolElement::MarkLive(const void* ptr)
{
    const uintptr_t bit = (reinterpret_cast<uintptr_t>(ptr) - reinterpret_cast<uintptr_t>(memory)) >> 3;
    liveStarts[bit >> 6] |= uint64_t(1) << (bit & 63);
}

void DynamicHeapAllocator::PoolElement::MarkFree(const void* ptr)
{
    const uintptr_t bit = (reinterpret_cast<uintptr_t>(ptr) - reinterpret_cast<uintptr_t>(memory)) >> 3;
    liveStarts[bit >> 6] &= ~(uint64_t(1) << (bit & 63));
}

size_t DynamicHeapAllocator::PoolIndex::UpperBound(uintptr_t address) const
{
    size_t low = 0;
    size_t high = count;
    while (low < high)
    {
        const size_t mid = low + (high - low) / 2;
        if (entries[mid].key <= address)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

bool DynamicHeapAllocator::PoolIndex::Insert(const PoolRange& entry)
{
    if (count == capacity)
    {
        const size_t newCapacity = capacity < 16 ? 16 : capacity * 2;
        void* grown = LowLevelAllocator::Realloc(entries, newCapacity * sizeof(PoolRange));
        if (grown == nullptr)
            return false;
        entries = static_cast<PoolRange*>(grown);
        capacity = newCapacity;
    }
    const size_t at = UpperBound(entry.key);
    memmove(entries + at + 1, entries + at, (count - at) * sizeof(PoolRange));
    entries[at] = entry;
    ++count;
    return true;
}

void DynamicHeapAllocator::PoolIndex::EraseAt(size_t index)
{
    memmove(entries + index, entries + index + 1, (count - index - 1) * sizeof(PoolRange));
    --count;
}

void DynamicHeapAllocator::PoolIndex::Release()
{
    LowLevelAllocator::Free(entries);
    entries = nullptr;
    count = capacity = 0;
}

namespace
{
size_t LargeSlotOf(uintptr_t key, size_t capacity)
{
    // Blocks are 16-byte aligned: the low bits say nothing. Fibonacci hashing spreads the rest.
    return static_cast<size_t>(((key >> 4) * 0x9E3779B97F4A7C15ull) >> 32) & (capacity - 1);
}
} // namespace

DynamicHeapAllocator::LargeEntry* DynamicHeapAllocator::LargeTable::Find(uintptr_t key) const
{
    if (count == 0 || key == 0) // 0 marks the free slots; no block lies there
        return nullptr;
    for (size_t i = LargeSlotOf(key, capacity);; i = (i + 1) & (capacity - 1))
    {
        if (slots[i].key == key)
            return &slots[i];
        if (slots[i].key == 0)
            return nullptr;
    }
}

bool DynamicHeapAllocator::LargeTable::Insert(const LargeEntry& entry)
{
    if ((count + 1) * 2 > capacity)
    {
        const size_t newCapacity = capacity < 16 ? 16 : capacity * 2;
        LargeEntry* grown = static_cast<LargeEntry*>(LowLevelAllocator::Calloc(newCapacity, sizeof(LargeEntry)));
        if (grown == nullptr)
            return false;
        for (size_t j = 0; j < capacity; ++j)
        {
            if (slots[j].key == 0)
                continue;
            size_t i = LargeSlotOf(slots[j].key, newCapacity);
            while (grown[i].key != 0)
                i = (i + 1) & (newCapacity - 1);
            grown[i] = slots[j];
        }
        LowLevelAllocator::Free(slots);
        slots = grown;
        capacity = newCapacity;
    }
    size_t i = LargeSlotOf(entry.key, capacity);
    while (slots[i].key != 0)
        i = (i + 1) & (capacity - 1);
    slots[i] = entry;
    ++count;
    return true;
}

void DynamicHeapAllocator::LargeTable::Erase(LargeEntry* entry)
{
    // Backward shift: later entries of the probe run move into the hole when their home slot
    // does not lie cyclically between the hole and themselves, so no run is ever cut.
    size_t hole = static_cast<size_t>(entry - slots);
    for (size_t i = (hole + 1) & (capacity - 1); slots[i].key != 0; i = (i + 1) & (capacity - 1))
    {
        const size_t home = LargeSlotOf(slots[i].key, capacity);
        if (((i - home) & (capacity - 1)) >= ((i - hole) & (capacity - 1)))
        {
            slots[hole] = slots[i];
            hole = i;
        }
    }
    slots[hole].key = 0;
    --count;
}

void DynamicHeapAllocator::LargeTable::Release()
{
    LowLevelAllocator::Free(slots);
    slots = nullptr;
    capacity = count = 0;
}

bool DynamicHeapAllocator::IndexPool(PoolElement* pool)
{
    const uintptr_t begin = reinterpret_cast<uintptr_t>(pool->memory);
    return m_PoolIndex.Insert({begin, begin + pool->size, pool});
}

void DynamicHeapAllocator::UnindexPool(PoolElement* pool)
{
    const size_t after = m_PoolIndex.UpperBound(reinterpret_cast<uintptr_t>(pool->memory));
    if (after != 0 && m_PoolIndex.entries[after - 1].pool == pool)
        m_PoolIndex.EraseAt(after - 1);
}

class DynamicHeapAllocator::LockScope
{
public:
    LockScope(Mutex& mutex, bool lock) : m_Mutex(mutex), m_Locked(lock)
    {
        if (m_Locked)
            m_Mutex.Lock();
    }
    ~LockScope()
    {
        if (m_Locked)
            m_Mutex.Unlock();
    }

private:
    Mutex& m_Mutex;
    bool m_Locked;
};

DynamicHeapAllocator::DynamicHeapAllocator(uint32_t poolIncrementSize, size_t splitLimit, bool useLocking,
                                           const char* name)
    : BaseAllocator(name), m_PoolSize(poolIncrementSize), m_SplitLimit(splitLimit), m_UseLocking(useLocking)
{
    m_SmallPools.prev = m_SmallPools.next = &m_SmallPools;
    m_LargePools.prev = m_LargePools.next = &m_LargePools;
}

DynamicHeapAllocator::~DynamicHeapAllocator()
{
    LockScope lock(m_Mutex, m_UseLocking);
    for (PoolElement* sentinel : {&m_SmallPools, &m_LargePools})
    {
        while (sentinel->next != sentinel)
        {
            PoolElement* p = sentinel->next;
            Unlink(p);
            LowLevelAllocator::Free(p->memory);
            LowLevelAllocator::Free(p);
        }
    }
    m_PoolIndex.Release();
    m_LargeIndex.Release();
}

DynamicHeapAllocator::PoolElement& DynamicHeapAllocator::ListFor(size_t alignedSize)
{
    return alignedSize < m_SplitLimit ? m_SmallPools : m_LargePools;
}

void* DynamicHeapAllocator::Allocate(size_t size, size_t alignment)
{
    LockScope lock(m_Mutex, m_UseLocking);
    return AllocateLocked(size, alignment);
}

void* DynamicHeapAllocator::AllocateLocked(size_t size, size_t alignment)
{
    size_t alignedSize;
    if (__builtin_add_overflow(size, alignment - 1, &alignedSize))
    {
        WriteLogEntry("Size overflow in allocator.", 0, __FILE__, __LINE__, kLogModeError, 0);
        return nullptr;
    }
    alignedSize &= ~(alignment - 1);
    if (alignedSize > 32)
    {
        // Round to the TLSF list boundary so any block of the list that is found fits.
        const int highBit = 63 - __builtin_clzll(alignedSize);
        const size_t step = size_t(1) << (highBit - 5);
        if (__builtin_add_overflow(alignedSize, step - 1, &alignedSize))
        {
            WriteLogEntry("Size overflow in allocator.", 0, __FILE__, __LINE__, kLogModeError, 0);
            return nullptr;
        }
        alignedSize &= ~(step - 1);
    }

    PoolElement& list = ListFor(alignedSize);
    void* result = nullptr;
    PoolElement* servedBy = nullptr;
    if (alignedSize < m_PoolSize && list.next != &list)
    {
        result = tlsf_memalign(list.next->tlsfControl, alignment, alignedSize);
        if (result != nullptr)
            servedBy = list.next;
    }
    if (result == nullptr && alignedSize < m_PoolSize / 4)
    {
        for (PoolElement* p = list.prev; p != &list; p = p->prev)
        {
            result = tlsf_memalign(p->tlsfControl, alignment, alignedSize);
            if (result != nullptr)
            {
                servedBy = p;
                Unlink(p);
                PushFront(list, p);
                break;
            }
        }
        if (result == nullptr)
        {
            // A new pool; when the system has no room for the full size, try halves while
            // they stay above twice the request and at least the smallest TLSF pool.
            size_t poolSize = m_PoolSize;
            void* memory = nullptr;
            while (true)
            {
                memory = LowLevelAllocator::Malloc(poolSize);
                if (memory != nullptr)
                    break;
                poolSize /= 2;
                if (poolSize <= 2 * alignedSize || poolSize < kTlsfMinimumCreateSize)
                    break;
            }
            if (memory != nullptr)
            {
                const size_t bitmapWords = (poolSize / 8 + 63) / 64;
                PoolElement* pool = static_cast<PoolElement*>(
                    LowLevelAllocator::Calloc(1, sizeof(PoolElement) + bitmapWords * sizeof(uint64_t)));
                void* control = pool != nullptr ? tlsf_create(memory, poolSize) : nullptr;
                if (control != nullptr)
                {
                    static_assert(sizeof(PoolElement) % alignof(uint64_t) == 0, "the bitmap follows the element");
                    pool->liveStarts = reinterpret_cast<uint64_t*>(pool + 1);
                    pool->tlsfControl = control;
                    pool->memory = memory;
                    pool->size = static_cast<uint32_t>(poolSize);
                    pool->allocationCount = 0;
                    if (!IndexPool(pool))
                        control = nullptr;
                }
                if (control == nullptr)
                {
                    LowLevelAllocator::Free(pool);
                    LowLevelAllocator::Free(memory);
                }
                else
                {
                    PushFront(list, pool);
                    m_TotalReservedBytes += poolSize;
                    result = tlsf_memalign(control, alignment, alignedSize);
                    if (result != nullptr)
                        servedBy = pool;
                }
            }
        }
    }

    if (result != nullptr)
    {
        servedBy->MarkLive(result);
        ++servedBy->allocationCount;
        m_TotalRequestedBytes += tlsf_block_size(result);
        RaisePeak();
        ++m_NumAllocations;
        return result;
    }

    // A large block of its own.
    size_t systemSize;
    if (__builtin_add_overflow(size, alignment + 7, &systemSize))
    {
        WriteLogEntry("Size overflow in allocator.", 0, __FILE__, __LINE__, kLogModeError, 0);
        return nullptr;
    }
    void* systemBlock = nullptr;
    for (int attempt = 1; attempt <= 5; ++attempt)
    {
        systemBlock = LowLevelAllocator::Malloc(systemSize);
        if (systemBlock != nullptr)
            break;
        if (attempt == 5)
        {
            ConsolePrintf("DynamicHeapAllocator out of memory - Could not get memory for large allocation %llu!\n",
                          static_cast<unsigned long long>(size));
            return nullptr;
        }
        ConsolePrintf("DynamicHeapAllocator allocation probe %d failed - Could not get memory for large allocation %llu.\n",
                      attempt, static_cast<unsigned long long>(size));
        SleepSeconds(attempt * 0.05);
    }
    void* ptr = PaddedBlockHeader::Setup(systemBlock, size, alignment);
    if (!m_LargeIndex.Insert({reinterpret_cast<uintptr_t>(ptr), {systemBlock, ptr, systemSize, size}}))
    {
        LowLevelAllocator::Free(systemBlock);
        return nullptr;
    }
    m_TotalReservedBytes += size;
    m_TotalRequestedBytes += size;
    m_BookKeepingMemoryUsage += systemSize - size;
    RaisePeak();
    ++m_NumAllocations;
    return ptr;
}

DynamicHeapAllocator::PoolElement* DynamicHeapAllocator::FindPoolContaining(const void* ptr) const
{
    // Pools never overlap: only the last one starting at or below the address can hold it.
    const uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
    const size_t after = m_PoolIndex.UpperBound(address);
    if (after == 0)
        return nullptr;
    const PoolRange& range = m_PoolIndex.entries[after - 1];
    return address < range.end ? range.pool : nullptr;
}

DynamicHeapAllocator::LargeAllocation* DynamicHeapAllocator::FindLarge(const void* ptr) const
{
    LargeEntry* entry = m_LargeIndex.Find(reinterpret_cast<uintptr_t>(ptr));
    return entry != nullptr ? &entry->record : nullptr;
}

bool DynamicHeapAllocator::DeallocateLocked(void* ptr)
{
    if (PoolElement* pool = FindPoolContaining(ptr))
    {
        // Inside the pool but no live block's start (an interior pointer, a freed block, the
        // pool's control): given to the pool it would be read as a header and corrupt it.
        if (!pool->IsLiveStart(ptr))
            return false;
        pool->MarkFree(ptr);
        m_TotalRequestedBytes -= tlsf_block_size(ptr);
        --m_NumAllocations;
        --pool->allocationCount;
        tlsf_free(pool->tlsfControl, ptr);
        if (pool->allocationCount == 0)
        {
            Unlink(pool);
            UnindexPool(pool);
            m_TotalReservedBytes -= pool->size;
            LowLevelAllocator::Free(pool->memory);
            LowLevelAllocator::Free(pool);
        }
        return true;
    }
    LargeEntry* entry = m_LargeIndex.Find(reinterpret_cast<uintptr_t>(ptr));
    if (entry == nullptr)
        return false;
    const LargeAllocation record = entry->record;
    m_TotalRequestedBytes -= record.size;
    m_TotalReservedBytes -= record.size;
    m_BookKeepingMemoryUsage -= record.systemSize - record.size;
    --m_NumAllocations;
    m_LargeIndex.Erase(entry);
    LowLevelAllocator::Free(record.systemBlock);
    return true;
}

bool DynamicHeapAllocator::TryDeallocate(void* ptr)
{
    if (ptr == nullptr)
        return true;
    LockScope lock(m_Mutex, m_UseLocking);
    return DeallocateLocked(ptr);
}

void DynamicHeapAllocator::Deallocate(void* ptr)
{
    if (TryDeallocate(ptr))
        return;
    // The memory manager gives a pointer to the heap whose pools hold its address: one that
    // starts no live block is left alone and told, as a pointer no allocator owns is.
    if (m_RefusedFrees.fetch_add(1, std::memory_order_relaxed) == 0)
        WriteLogEntry("A pointer that is no live block of the fallback heap was freed; it is left alone (later ones "
                      "are counted, not logged).",
                      0, __FILE__, __LINE__, kLogModeError, 0);
}

void* DynamicHeapAllocator::Reallocate(void* ptr, size_t size, size_t alignment)
{
    if (ptr == nullptr)
        return Allocate(size, alignment);
    if (size == 0)
    {
        Deallocate(ptr);
        return nullptr;
    }
    LockScope lock(m_Mutex, m_UseLocking);
    size_t oldSize = 0;
    if (PoolElement* pool = FindPoolContaining(ptr))
    {
        if (!pool->IsLiveStart(ptr))
            return nullptr; // not one of ours
        const size_t oldBlockSize = tlsf_block_size(ptr);
        size_t alignedSize;
        if (!__builtin_add_overflow(size, alignment - 1, &alignedSize))
        {
            alignedSize &= ~(alignment - 1);
            void* result = tlsf_realloc(pool->tlsfControl, ptr, alignment, alignedSize);
            if (result != nullptr)
            {
                pool->MarkFree(ptr);
                pool->MarkLive(result);
                m_TotalRequestedBytes += tlsf_block_size(result);
                RaisePeak();
                m_TotalRequestedBytes -= oldBlockSize;
                return result;
            }
        }
        oldSize = oldBlockSize;
    }
    else if (FindLarge(ptr) != nullptr)
    {
        oldSize = PaddedBlockHeader::GetSize(ptr);
    }
    else
    {
        return nullptr; // not one of ours
    }
    void* result = AllocateLocked(size, alignment);
    if (result == nullptr)
        return nullptr;
    memcpy(result, ptr, oldSize < size ? oldSize : size);
    DeallocateLocked(ptr);
    return result;
}

bool DynamicHeapAllocator::Contains(const void* ptr) const
{
    LockScope lock(m_Mutex, m_UseLocking || !CurrentThreadIsMainThread());
    return FindPoolContaining(ptr) != nullptr || FindLarge(ptr) != nullptr;
}

size_t DynamicHeapAllocator::GetPtrSize(const void* ptr) const
{
    LockScope lock(m_Mutex, m_UseLocking || !CurrentThreadIsMainThread());
    if (const PoolElement* pool = FindPoolContaining(ptr))
        return pool->IsLiveStart(ptr) ? tlsf_block_size(ptr) : 0;
    // A pointer that names no large block has no header before it to read.
    return FindLarge(ptr) != nullptr ? PaddedBlockHeader::GetSize(ptr) : 0;
}

bool DynamicHeapAllocator::IsBlockStart(const void* ptr) const
{
    LockScope lock(m_Mutex, m_UseLocking || !CurrentThreadIsMainThread());
    if (const PoolElement* pool = FindPoolContaining(ptr))
        return pool->IsLiveStart(ptr);
    return FindLarge(ptr) != nullptr;
}

bool DynamicHeapAllocator::CheckIntegrity()
{
    LockScope lock(m_Mutex, m_UseLocking);
    bool sound = true;
    for (PoolElement* sentinel : {&m_SmallPools, &m_LargePools})
    {
        for (PoolElement* pool = sentinel->next; pool != sentinel; pool = pool->next)
        {
            sound = tlsf_check(pool->tlsfControl) == 0 && sound;
            tlsf_walk_pool(pool->tlsfControl, NopWalker, nullptr);
        }
    }
    return sound;
}

int DynamicHeapAllocator::GetPoolCount() const
{
    LockScope lock(m_Mutex, m_UseLocking);
    return static_cast<int>(m_PoolIndex.count);
}

void DynamicHeapAllocator::ForEachPool(void (*visit)(void* user, const void* begin, size_t size), void* user) const
{
    LockScope lock(m_Mutex, m_UseLocking);
    for (const PoolElement* sentinel : {&m_SmallPools, &m_LargePools})
        for (const PoolElement* pool = sentinel->next; pool != sentinel; pool = pool->next)
            visit(user, pool->memory, pool->size);
}
