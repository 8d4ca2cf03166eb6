#pragma once
// The process's memory manager: turns a label into an allocator, forwards requests, keeps
// the allocators' statistics reachable and writes the out-of-memory report. It lives in a
// static region together with the allocators it creates and is never destroyed.
#include "engine/core/memory/MemoryLabels.h"
#include "engine/core/threads/Mutex.h"
#include <atomic>
#include <cstddef>
#include <cstdint>

class BaseAllocator;
class DynamicHeapAllocator;
class TLSAllocator;

class MemoryManager
{
public:
    enum
    {
        kMaxAllocators = 16,
        kCustomAllocatorSlots = 512,
        kStaticRegionSize = 15376,
        kMainThreadTempAllocatorSize = 1024 * 1024,
        kOutOfMemoryBufferSize = 32768,
        kOutOfMemoryStackBufferSize = 512,
    };

    // The allocators this manager creates are placed front to back in [region, region + size).
    MemoryManager(void* region, size_t regionSize);
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    void* Allocate(size_t size, size_t alignment, MemLabelId label, uint32_t options = 0, const char* file = "",
                   int line = 0);
    void* Reallocate(void* ptr, size_t size, size_t alignment, MemLabelId label, uint32_t options = 0,
                     const char* file = "", int line = 0);
    void Deallocate(void* ptr, MemLabelId label);
    void DeallocateByAddress(void* ptr);

    BaseAllocator* GetAllocator(MemLabelId label);
    MemLabelId GetCorrespondingThreadLabel(MemLabelId label) const;
    BaseAllocator* GetAllocatorContainingPtr(const void* ptr);

    // Set-up and per-thread life.
    void InitializeMainThread();
    void ThreadInitialize(size_t tempSize);
    void ThreadCleanup();
    void FrameMaintenance(bool cleanup);
    void TempAllocatorFrameMaintenance();
    void InitializeDefaultAllocators();

    // Statistics.
    size_t GetTotalAllocatedMemory();
    size_t GetTotalReservedMemory();
    size_t GetTotalUnusedReservedMemory();
    size_t GetTempAllocatorSize();
    bool SetTempAllocatorRequestedSize(size_t size);

    // Called around the marking of live objects when unused assets are unloaded.
    void StartLiveObjectMarking() {}
    void EndLiveObjectMarking() {}

    // Custom labels: a free slot takes the allocator and its label (138 + slot) is returned;
    // -1 when every slot is taken. The allocator stays the caller's.
    MemLabelId AddCustomAllocator(BaseAllocator* allocator);
    void RemoveCustomAllocator(MemLabelId label);

    int GetAllocatorCount() const { return m_NumAllocators; }
    BaseAllocator* GetAllocatorAt(int index) const { return m_Allocators[index]; }
    DynamicHeapAllocator* GetFallbackAllocator() const { return m_FallbackAllocator; }
    bool IsActive() const { return m_IsActive; }
    // Frees of pointers that no allocator owned while the manager was active (left alone).
    uint32_t GetUnclaimedFreeCount() const { return m_UnclaimedFrees.load(std::memory_order_relaxed); }
    bool IsDebugAllocatorMode() const { return m_IsDebugAllocatorMode; }
    bool AreDefaultAllocatorsSetUp() const { return m_DefaultAllocatorsSetUp; }

    // The report: the 32 KiB TempAlloc buffer when it can be had, else 512 bytes on the stack.
    void OutOfMemory(size_t size, size_t alignment, MemLabelId label, int line, const char* file);
    // A reallocation of a pointer inside the fallback heap that starts no block of it: told, null.
    void* RefuseFallbackInterior(const void* ptr, const char* file, int line);
    // Writes the report into the given buffer; the memory overview is added only when asked.
    void WriteOutOfMemoryReport(char* buffer, size_t bufferSize, bool withOverview, size_t size, size_t alignment,
                                MemLabelId label, int line, const char* file);

private:
    friend void* AllocateMemoryOutOfLine(size_t size, size_t alignment, MemLabelId label, uint32_t options,
                                         const char* file, int line);

    // The common request: set up, a regular label, a non-zero small size and an alignment
    // the rounding turns into 16. Its allocator is the label's table entry.
    bool IsCommonRequest(size_t size, size_t alignment, MemLabelId label) const;

    struct LabelInfo
    {
        BaseAllocator* allocator;
        MemLabelId correspondingThreadLabel;
    };

    template <class T, class... Args>
    T* CreateInRegion(Args... args);
    void RegisterAllocator(BaseAllocator* allocator);
    void InitializeDebugAllocator();
    void CreateRegularAllocators();
    BaseAllocator* ChooseAllocator(MemLabelId label);
    BaseAllocator* GetCustomAllocator(MemLabelId label);
    bool OverflowGuard(size_t size, size_t alignment, uint32_t options, bool reallocate);
    // The paths past the common case, kept out of line so the common case saves no registers.
    void* AllocateSlow(size_t size, size_t alignment, MemLabelId label, uint32_t options, const char* file, int line);
    void* AllocationFailed(size_t size, size_t alignment, MemLabelId label, uint32_t options, const char* file,
                           int line);
    void DeallocateSlow(void* ptr, MemLabelId label);

    char* m_RegionCursor;
    char* m_RegionEnd;

    BaseAllocator* m_Allocators[kMaxAllocators];
    int m_NumAllocators;
    LabelInfo m_Labels[kMemLabelCount];
    DynamicHeapAllocator* m_FallbackAllocator;
    TLSAllocator* m_ThreadTempAllocator;

    // A slot holds a free-list link (0..512) or an allocator pointer (any larger value).
    uintptr_t m_CustomSlots[kCustomAllocatorSlots];
    uintptr_t m_CustomFreeHead;
    Mutex m_CustomMutex;

    std::atomic<uint32_t> m_UnclaimedFrees{0};
    bool m_DefaultAllocatorsSetUp;
    bool m_IsActive;
    bool m_IsDebugAllocatorMode;
};

// Constructs the manager in its static region on the first call.
MemoryManager& CreateMemoryManager();
extern MemoryManager* g_MemoryManager;
inline MemoryManager& GetMemoryManager()
{
    if (__builtin_expect(g_MemoryManager == nullptr, 0))
        return CreateMemoryManager();
    return *g_MemoryManager;
}

// Alignment as the allocators receive it: a multiple of 16, at least 16. Values that are
// not powers of two are taken up to the next power of two, which the allocators need.
inline size_t RoundUpAlignment(size_t alignment)
{
    if (alignment <= 16)
        return 16;
    if ((alignment & (alignment - 1)) == 0)
        return alignment;
    return size_t(1) << (64 - __builtin_clzll(alignment));
}
