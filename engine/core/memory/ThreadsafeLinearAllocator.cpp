#include "engine/core/memory/ThreadsafeLinearAllocator.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/LowLevelAllocator.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include <cstring>
#include <new>

// Every allocation is preceded by the u64 requested size and a u64 information word:
// bits 0-7 block index, bit 8 came from TempOverflow, 9-31 distance from the raw space to
// the pointer, 32-59 live or freed tag, 60-63 frame slot at allocation.
namespace
{
const uint64_t kOverflowBit = uint64_t(1) << 8;

inline uint64_t MakeInfo(int blockIndex, bool overflow, size_t distance, uint64_t tag, int frameSlot)
{
    return (static_cast<uint64_t>(blockIndex) & 0xFF) | (overflow ? kOverflowBit : 0) |
           ((static_cast<uint64_t>(distance) & 0x7FFFFF) << 9) | ((tag & 0xFFFFFFF) << 32) |
           (static_cast<uint64_t>(frameSlot & 0xF) << 60);
}
inline uint64_t InfoTag(uint64_t info) { return (info >> 32) & 0xFFFFFFF; }
inline int InfoBlock(uint64_t info) { return static_cast<int>(info & 0xFF); }
inline size_t InfoDistance(uint64_t info) { return static_cast<size_t>((info >> 9) & 0x7FFFFF); }
inline int InfoFrame(uint64_t info) { return static_cast<int>(info >> 60); }

inline uint64_t ReadWord(const void* ptr, int back)
{
    uint64_t word;
    memcpy(&word, static_cast<const char*>(ptr) - back, 8);
    return word;
}
inline void WriteWord(void* ptr, int back, uint64_t word)
{
    memcpy(static_cast<char*>(ptr) - back, &word, 8);
}
} // namespace

ThreadsafeLinearAllocator::ThreadsafeLinearAllocator(int blockSize, int maxBlocks, const char* name)
    : BaseAllocator(name), m_BlockSize(blockSize), m_MaxBlocks(maxBlocks > 256 ? 256 : maxBlocks)
{
    for (auto& count : m_FrameLiveCounts)
        count.store(0);
    m_Blocks = static_cast<Block*>(LowLevelAllocator::Calloc(static_cast<size_t>(m_MaxBlocks), sizeof(Block)));
    if (m_Blocks != nullptr)
    {
        for (int i = 0; i < m_MaxBlocks; ++i)
            new (&m_Blocks[i]) Block{nullptr, {0}, {0}};
        Mutex::AutoLock lock(m_Mutex);
        MakeNewCurrentBlockLocked(-1);
    }
}

ThreadsafeLinearAllocator::~ThreadsafeLinearAllocator()
{
    Mutex::AutoLock lock(m_Mutex);
    if (m_Blocks == nullptr)
        return;
    for (int i = 0; i < m_BlockCount.load(); ++i)
        LowLevelAllocator::Free(m_Blocks[i].memory);
    LowLevelAllocator::Free(m_Blocks);
    m_Blocks = nullptr;
}

bool ThreadsafeLinearAllocator::MakeNewCurrentBlockLocked(int failedIndex)
{
    const int count = m_BlockCount.load();
    for (int i = 0; i < count; ++i)
    {
        if (i != failedIndex && m_Blocks[i].liveBlocks.load() == 0)
        {
            m_Blocks[i].usedBytes.store(0);
            m_CurrentBlock.store(i);
            return true;
        }
    }
    if (count < m_MaxBlocks)
    {
        char* memory = static_cast<char*>(LowLevelAllocator::Malloc(static_cast<size_t>(m_BlockSize)));
        if (memory != nullptr)
        {
            m_Blocks[count].memory = memory;
            m_Blocks[count].usedBytes.store(0);
            m_Blocks[count].liveBlocks.store(0);
            m_BlockCount.store(count + 1);
            m_CurrentBlock.store(count);
            return true;
        }
    }
    return false;
}

void* ThreadsafeLinearAllocator::Allocate(size_t size, size_t alignment)
{
    if (alignment < 16)
        alignment = 16;
    size_t need;
    if (__builtin_add_overflow(size, alignment + 15, &need))
        return nullptr;
    char* raw = nullptr;
    int blockIndex = -1;
    if (m_Blocks != nullptr && need < static_cast<size_t>(m_BlockSize))
    {
        while (true)
        {
            const int index = m_CurrentBlock.load();
            if (index < 0)
                break;
            Block& block = m_Blocks[index];
            block.liveBlocks.fetch_add(1);
            const int32_t used = block.usedBytes.fetch_add(static_cast<int32_t>(need)) + static_cast<int32_t>(need);
            if (used <= m_BlockSize && used > 0)
            {
                raw = block.memory + used - need;
                blockIndex = index;
                break;
            }
            block.liveBlocks.fetch_sub(1);
            Mutex::AutoLock lock(m_Mutex);
            if (m_CurrentBlock.load() == index && !MakeNewCurrentBlockLocked(index))
            {
                int expected = index;
                m_CurrentBlock.compare_exchange_strong(expected, -1);
                break;
            }
        }
    }
    const bool overflow = raw == nullptr;
    if (overflow)
    {
        m_OverflowCount.fetch_add(1);
        // Aligned like the request so the distance to the pointer is the alignment itself.
        raw = static_cast<char*>(AllocateMemory(need, alignment, kMemTempOverflow, 0, __FILE__, __LINE__));
        if (raw == nullptr)
        {
            m_OverflowCount.fetch_sub(1);
            return nullptr;
        }
    }
    const uintptr_t rawAddress = reinterpret_cast<uintptr_t>(raw);
    char* ptr = reinterpret_cast<char*>((rawAddress + 16 + alignment - 1) & ~(uintptr_t(alignment) - 1));
    const int frame = m_FrameCounter.load();
    WriteWord(ptr, 16, size);
    WriteWord(ptr, 8, MakeInfo(overflow ? 0 : blockIndex, overflow, static_cast<size_t>(ptr - raw), kLiveTag, frame));
    m_FrameLiveCounts[frame & 3].fetch_add(1);
    return ptr;
}

void ThreadsafeLinearAllocator::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    const uint64_t info = ReadWord(ptr, 8);
    if (InfoTag(info) != kLiveTag)
    {
        WriteLogEntry("Invalid memory pointer was detected in ThreadsafeLinearAllocator::Deallocate!", 0, __FILE__,
                      __LINE__, kLogModeErrorPlain, 0);
        return;
    }
    WriteWord(ptr, 8, (info & ~(uint64_t(0xFFFFFFF) << 32)) | (kFreedTag << 32));
    // Once its slot has come round and been reported, the allocation is no longer counted;
    // taking it off again would hide the next leak in that slot.
    const int frame = InfoFrame(info);
    if (((m_FrameCounter.load() - frame) & 15) < 4)
        m_FrameLiveCounts[frame & 3].fetch_sub(1);
    if (info & kOverflowBit)
    {
        FreeMemory(static_cast<char*>(ptr) - InfoDistance(info), kMemTempOverflow);
        m_OverflowCount.fetch_sub(1);
        return;
    }
    const int index = InfoBlock(info);
    if (m_Blocks[index].liveBlocks.fetch_sub(1) == 1 && m_CurrentBlock.load() < 0)
    {
        Mutex::AutoLock lock(m_Mutex);
        if (m_CurrentBlock.load() < 0)
        {
            m_Blocks[index].usedBytes.store(0);
            m_CurrentBlock.store(index);
        }
    }
}

bool ThreadsafeLinearAllocator::TryDeallocate(void* ptr)
{
    Deallocate(ptr);
    return true;
}

void* ThreadsafeLinearAllocator::Reallocate(void* ptr, size_t size, size_t alignment)
{
    if (ptr == nullptr)
        return Allocate(size, alignment);
    const size_t oldSize = static_cast<size_t>(ReadWord(ptr, 16));
    if (oldSize >= size && (reinterpret_cast<uintptr_t>(ptr) & (alignment - 1)) == 0)
        return ptr;
    void* result = Allocate(size, alignment);
    if (result == nullptr)
        return nullptr;
    memcpy(result, ptr, oldSize < size ? oldSize : size);
    Deallocate(ptr);
    return result;
}

bool ThreadsafeLinearAllocator::InBlocks(const void* ptr) const
{
    const char* p = static_cast<const char*>(ptr);
    const int count = m_BlockCount.load();
    for (int i = 0; i < count; ++i)
        if (p >= m_Blocks[i].memory && p < m_Blocks[i].memory + m_BlockSize)
            return true;
    return false;
}

bool ThreadsafeLinearAllocator::Contains(const void* ptr) const
{
    if (ptr == nullptr || m_Blocks == nullptr)
        return false;
    if (InBlocks(ptr))
        return true;
    if (m_OverflowCount.load() <= 0)
        return false;
    BaseAllocator* overflow = GetMemoryManager().GetAllocator(kMemTempOverflow);
    if (overflow == nullptr)
        return false;
    if (overflow->Contains(ptr))
        return true;
    // An overflow block starts 16 bytes (or the alignment) before the pointer handed out;
    // ask the overflow allocator about those starts, then check the recorded distance.
    for (size_t distance = 16; distance <= 4096; distance *= 2)
    {
        const char* raw = static_cast<const char*>(ptr) - distance;
        if (!overflow->Contains(raw) || overflow->GetPtrSize(raw) < distance)
            continue;
        const uint64_t info = ReadWord(ptr, 8);
        return (info & kOverflowBit) != 0 && InfoDistance(info) == distance && InfoTag(info) == kLiveTag;
    }
    return false;
}

size_t ThreadsafeLinearAllocator::GetPtrSize(const void* ptr) const
{
    return static_cast<size_t>(ReadWord(ptr, 16));
}

size_t ThreadsafeLinearAllocator::GetAllocatedMemorySize() const
{
    size_t total = 0;
    const int count = m_BlockCount.load();
    for (int i = 0; i < count; ++i)
        if (m_Blocks[i].liveBlocks.load() > 0)
            total += static_cast<size_t>(m_Blocks[i].usedBytes.load());
    return total;
}

size_t ThreadsafeLinearAllocator::GetReservedMemorySize() const
{
    return static_cast<size_t>(m_BlockSize) * static_cast<size_t>(m_BlockCount.load());
}

void ThreadsafeLinearAllocator::FrameMaintenance(bool cleanup)
{
    const int counter = m_FrameCounter.load();
    const int next = (counter + 1) & 3;
    if (m_FrameLiveCounts[next].exchange(0) > 0)
        WriteLogEntry("Internal: JobTempAlloc has allocations that are more than 4 frames old - this is not allowed "
                      "and likely a leak",
                      0, __FILE__, __LINE__, kLogModeWarning, 0);
    m_FrameCounter.store(counter + 1);
    if (cleanup)
    {
        const int count = m_BlockCount.load();
        for (int i = 0; i < count; ++i)
        {
            if (m_Blocks[i].liveBlocks.load() > 0)
            {
                WriteLogEntry("Internal: There are remaining Allocations on the JobTempAlloc. This is a leak, and will "
                              "impact performance",
                              0, __FILE__, __LINE__, kLogModeWarning, 0);
                break;
            }
        }
    }
}
