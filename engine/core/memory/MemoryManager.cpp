#include "engine/core/memory/MemoryManager.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/DebugAllocator.h"
#include "engine/core/memory/DynamicHeapAllocator.h"
#include "engine/core/memory/IphoneNewLabelAllocator.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/QuarnDefaultAllocator.h"
#include "engine/core/memory/StackAllocator.h"
#include "engine/core/memory/TLSAllocator.h"
#include "engine/core/memory/ThreadsafeLinearAllocator.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/CommandLine.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace
{
// The manager and the allocators it creates at set-up; no allocator ever serves this memory.
alignas(64) char s_StaticRegion[MemoryManager::kStaticRegionSize];

const size_t kOverflowGuardSlack = 65536;
const uintptr_t kCustomSlotLinkMax = MemoryManager::kCustomAllocatorSlots;

inline size_t RegionOffsetForManager()
{
    return (sizeof(MemoryManager) + 63) & ~size_t(63);
}
} // namespace

MemoryManager* g_MemoryManager = nullptr;

MemoryManager& CreateMemoryManager()
{
    // Not guarded: the first call happens during process start, before a second thread.
    if (g_MemoryManager == nullptr)
    {
        const size_t offset = RegionOffsetForManager();
        g_MemoryManager = ::new (s_StaticRegion)
            MemoryManager(s_StaticRegion + offset, MemoryManager::kStaticRegionSize - offset);
    }
    return *g_MemoryManager;
}

MemoryManager::MemoryManager(void* region, size_t regionSize)
    : m_RegionCursor(static_cast<char*>(region)), m_RegionEnd(static_cast<char*>(region) + regionSize),
      m_Allocators(), m_NumAllocators(0), m_Labels(), m_FallbackAllocator(nullptr), m_ThreadTempAllocator(nullptr),
      m_CustomFreeHead(0), m_DefaultAllocatorsSetUp(false), m_IsActive(false), m_IsDebugAllocatorMode(false)
{
    for (int k = 0; k < kCustomAllocatorSlots; ++k)
        m_CustomSlots[k] = static_cast<uintptr_t>(k + 1);
    m_FallbackAllocator = CreateInRegion<DynamicHeapAllocator>(uint32_t(1024 * 1024), size_t(0), true, "ALLOC_FALLBACK");
    for (LabelInfo& info : m_Labels)
        info = {m_FallbackAllocator, 0};
}

template <class T, class... Args>
T* MemoryManager::CreateInRegion(Args... args)
{
    const uintptr_t align = alignof(T) < 16 ? 16 : alignof(T);
    const uintptr_t start = (reinterpret_cast<uintptr_t>(m_RegionCursor) + align - 1) & ~(align - 1);
    if (start + sizeof(T) > reinterpret_cast<uintptr_t>(m_RegionEnd))
    {
        // Nothing sound can follow: the allocators have nowhere to live.
        std::abort();
    }
    m_RegionCursor = reinterpret_cast<char*>(start + sizeof(T));
    return ::new (reinterpret_cast<void*>(start)) T(args...);
}

void MemoryManager::RegisterAllocator(BaseAllocator* allocator)
{
    if (m_NumAllocators < kMaxAllocators)
        m_Allocators[m_NumAllocators++] = allocator;
}

bool MemoryManager::OverflowGuard(size_t size, size_t alignment, uint32_t options, bool reallocate)
{
    size_t total;
    if (!__builtin_add_overflow(size, alignment, &total) && !__builtin_add_overflow(total, kOverflowGuardSlack, &total))
        return true;
    const bool quiet = (options & kAllocateOptionReturnNullIfOutOfMemory) != 0;
    (void)reallocate;
    WriteLogEntry("Overflow in memory allocator.", 0, __FILE__, __LINE__, quiet ? kLogModeWarning : kLogModeError, 0);
    return false;
}

BaseAllocator* MemoryManager::GetCustomAllocator(MemLabelId label)
{
    const int slot = label - kMemLabelCount;
    if (slot < 0 || slot >= kCustomAllocatorSlots)
        return nullptr;
    Mutex::AutoLock lock(m_CustomMutex);
    const uintptr_t value = m_CustomSlots[slot];
    return value > kCustomSlotLinkMax ? reinterpret_cast<BaseAllocator*>(value) : nullptr;
}

inline BaseAllocator* MemoryManager::ChooseAllocator(MemLabelId label)
{
    if (__builtin_expect(label >= kMemLabelCount, 0))
        return GetCustomAllocator(label);
    if (__builtin_expect(label < 0, 0))
        return nullptr;
    if (__builtin_expect(m_IsDebugAllocatorMode, 0) && m_NumAllocators > 0)
        return m_Allocators[0];
    return m_Labels[label].allocator;
}

BaseAllocator* MemoryManager::GetAllocator(MemLabelId label)
{
    return ChooseAllocator(label);
}

MemLabelId MemoryManager::GetCorrespondingThreadLabel(MemLabelId label) const
{
    if (label < 0 || label >= kMemLabelCount)
        return label;
    const MemLabelId corresponding = m_Labels[label].correspondingThreadLabel;
    return corresponding != 0 ? corresponding : label;
}

namespace
{
// Requests of this size or less can never reach the overflow guard.
const size_t kSmallRequestLimit = size_t(1) << 40;

// A regular named label (Default, String, ...): served by its table entry, no temporary rules.
inline bool IsRegularNamedLabel(MemLabelId label)
{
    return static_cast<unsigned>(label - kMemRegularLabels) < static_cast<unsigned>(kMemLabelCount - kMemRegularLabels);
}
} // namespace

inline bool MemoryManager::IsCommonRequest(size_t size, size_t alignment, MemLabelId label) const
{
    // Decided in a few tests; in debug-allocator mode every regular entry is the debug
    // allocator.
    return m_IsActive && IsRegularNamedLabel(label) && size - 1 < kSmallRequestLimit && alignment <= 16;
}

void* MemoryManager::Allocate(size_t size, size_t alignment, MemLabelId label, uint32_t options, const char* file,
                              int line)
{
    // The common request: the label's table entry, then the out-of-memory report for a null
    // result.
    if (__builtin_expect(IsCommonRequest(size, alignment, label), 1))
    {
        void* ptr = m_Labels[label].allocator->Allocate(size, 16);
        if (__builtin_expect(ptr != nullptr, 1))
            return ptr;
        return AllocationFailed(size, 16, label, options, file, line);
    }
    return AllocateSlow(size, alignment, label, options, file, line);
}

__attribute__((noinline, cold)) void* MemoryManager::AllocationFailed(size_t size, size_t alignment, MemLabelId label,
                                                                     uint32_t options, const char* file, int line)
{
    if ((options & kAllocateOptionReturnNullIfOutOfMemory) == 0)
        OutOfMemory(size, alignment, label, line, file);
    return nullptr;
}

__attribute__((noinline)) void* MemoryManager::AllocateSlow(size_t size, size_t alignment, MemLabelId label,
                                                           uint32_t options, const char* file, int line)
{
    if (size == 0)
        size = 1;
    alignment = RoundUpAlignment(alignment);
    if (__builtin_expect(size >= ~size_t(0) - alignment - kOverflowGuardSlack, 0) &&
        !OverflowGuard(size, alignment, options, false))
        return nullptr;
    if (!m_IsActive)
        return m_FallbackAllocator->Allocate(size, alignment);
    if (label == kMemTempAlloc)
    {
        // The thread temporary allocator forwards to this stack allocator; calling it
        // directly keeps TempAlloc a bump without virtual hops.
        if (StackAllocator* stack = TLSAllocator::GetCurrentAllocator())
        {
            if (void* ptr = stack->Allocate(size, alignment))
                return ptr;
        }
        return Allocate(size, alignment, kMemTempOverflow, options, file, line);
    }
    BaseAllocator* allocator = ChooseAllocator(label);
    void* ptr = allocator != nullptr ? allocator->Allocate(size, alignment) : nullptr;
    if (ptr == nullptr && (options & kAllocateOptionReturnNullIfOutOfMemory) == 0)
        OutOfMemory(size, alignment, label, line, file);
    return ptr;
}

void MemoryManager::Deallocate(void* ptr, MemLabelId label)
{
    if (ptr == nullptr)
        return;
    if (__builtin_expect(m_IsActive && IsRegularNamedLabel(label), 1))
    {
        // Step 5 below without the label tests: the label's allocator if it owns the block,
        // else the owner found by address.
        if (!m_Labels[label].allocator->TryDeallocate(ptr))
            DeallocateByAddress(ptr);
        return;
    }
    DeallocateSlow(ptr, label);
}

__attribute__((noinline)) void MemoryManager::DeallocateSlow(void* ptr, MemLabelId label)
{
    if (!m_IsActive)
    {
        DeallocateByAddress(ptr);
        return;
    }
    if (label == kMemTempAlloc)
    {
        StackAllocator* stack = TLSAllocator::GetCurrentAllocator();
        if (stack != nullptr && stack->TryDeallocate(ptr))
            return;
        label = kMemTempOverflow;
    }
    if (label == kMemTempJobAlloc)
    {
        ChooseAllocator(label)->Deallocate(ptr);
        return;
    }
    // TempLabels and TempOverflow are served by the default allocator; asking it first keeps
    // a block that reached these labels from another allocator out of its hands.
    BaseAllocator* allocator = ChooseAllocator(label);
    if (allocator != nullptr && allocator->TryDeallocate(ptr))
        return;
    DeallocateByAddress(ptr);
}

void MemoryManager::DeallocateByAddress(void* ptr)
{
    if (BaseAllocator* owner = GetAllocatorContainingPtr(ptr))
    {
        owner->Deallocate(ptr);
        return;
    }
    if (!m_IsActive)
        return; // a block of an allocator destroyed at shutdown
    // Every block the engine takes from the C heap belongs to an allocator that registers
    // it, so a pointer none of them claims did not come from there: a temporary block freed
    // on another thread than its own, or one freed twice. Giving it to free() would corrupt
    // the C heap; it is reported once and left alone.
    if (m_UnclaimedFrees.fetch_add(1, std::memory_order_relaxed) == 0)
        WriteLogEntry("A pointer that no allocator owns was freed; it is left alone (later ones are counted, not "
                      "logged).",
                      0, __FILE__, __LINE__, kLogModeError, 0);
}

BaseAllocator* MemoryManager::GetAllocatorContainingPtr(const void* ptr)
{
    for (int i = 0; i < m_NumAllocators; ++i)
    {
        BaseAllocator* allocator = m_Allocators[i];
        if (allocator->IsAssigned() && allocator->Contains(ptr))
            return allocator;
    }
    if (m_FallbackAllocator->Contains(ptr))
        return m_FallbackAllocator;
    {
        Mutex::AutoLock lock(m_CustomMutex);
        for (uintptr_t value : m_CustomSlots)
        {
            if (value > kCustomSlotLinkMax && reinterpret_cast<BaseAllocator*>(value)->Contains(ptr))
                return reinterpret_cast<BaseAllocator*>(value);
        }
    }
    if (m_ThreadTempAllocator != nullptr && m_ThreadTempAllocator->Contains(ptr))
        return m_ThreadTempAllocator;
    return nullptr;
}

void* MemoryManager::Reallocate(void* ptr, size_t size, size_t alignment, MemLabelId label, uint32_t options,
                                const char* file, int line)
{
    if (ptr == nullptr)
        return Allocate(size, alignment, label, options, file, line);
    if (size == 0)
    {
        Deallocate(ptr, label);
        return nullptr;
    }
    alignment = RoundUpAlignment(alignment);
    if (!OverflowGuard(size, alignment, options, true))
        return nullptr;
    if (!m_IsActive)
        return m_FallbackAllocator->Reallocate(ptr, size, alignment);

    if (label == kMemTempAlloc)
    {
        if (void* result = m_ThreadTempAllocator->Reallocate(ptr, size, alignment))
            return result;
        // A block still inside this thread's stack must not reach another allocator.
        StackAllocator* stack = TLSAllocator::GetCurrentAllocator();
        if (stack != nullptr && stack->InBlock(ptr))
        {
            if ((options & kAllocateOptionReturnNullIfOutOfMemory) == 0)
                OutOfMemory(size, alignment, label, line, file);
            return nullptr;
        }
        label = kMemTempOverflow;
    }
    if (label == kMemTempJobAlloc)
    {
        void* result = ChooseAllocator(label)->Reallocate(ptr, size, alignment);
        if (result == nullptr && (options & kAllocateOptionReturnNullIfOutOfMemory) == 0)
            OutOfMemory(size, alignment, label, line, file);
        return result;
    }

    BaseAllocator* allocator = ChooseAllocator(label);
    if (allocator != nullptr && allocator->Contains(ptr))
    {
        void* result = allocator->Reallocate(ptr, size, alignment);
        if (result == nullptr && allocator == m_FallbackAllocator && !m_FallbackAllocator->IsBlockStart(ptr))
            return RefuseFallbackInterior(ptr, file, line);
        if (result == nullptr && (options & kAllocateOptionReturnNullIfOutOfMemory) == 0)
            OutOfMemory(size, alignment, label, line, file);
        return result;
    }
    // Another allocator owns the block: move it.
    BaseAllocator* owner = GetAllocatorContainingPtr(ptr);
    if (owner == m_FallbackAllocator && !m_FallbackAllocator->IsBlockStart(ptr))
        return RefuseFallbackInterior(ptr, file, line);
    void* result = Allocate(size, alignment, label, options, file, line);
    if (result == nullptr)
        return nullptr;
    const size_t oldSize = owner != nullptr ? owner->GetPtrSize(ptr) : 0;
    memcpy(result, ptr, oldSize < size ? oldSize : size);
    if (owner != nullptr)
        owner->Deallocate(ptr);
    else
        DeallocateByAddress(ptr);
    return result;
}

// A pointer inside the fallback heap that starts none of its blocks (an interior one, one freed
// before) has no size to move: a new block would come back without its bytes, and the heap's
// refusal is no lack of memory. Left alone; the caller hears null.
void* MemoryManager::RefuseFallbackInterior(const void* ptr, const char* file, int line)
{
    WriteLogEntryFormat(0, file != nullptr ? file : __FILE__, line, kLogModeError, 0,
                        "A pointer that is no live block of the fallback heap was reallocated (%p); it is left alone.",
                        ptr);
    return nullptr;
}

void MemoryManager::InitializeMainThread()
{
    if (!m_DefaultAllocatorsSetUp)
        ThreadInitialize(kMainThreadTempAllocatorSize);
}

void MemoryManager::ThreadInitialize(size_t tempSize)
{
    const bool mainThread = CurrentThreadIsMainThread();
    if (mainThread && !m_DefaultAllocatorsSetUp)
        InitializeDefaultAllocators();
    if (m_IsDebugAllocatorMode || m_ThreadTempAllocator == nullptr)
        return;
    void* memory = Allocate(sizeof(StackAllocator), 16, kMemManager, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return;
    StackAllocator* stack = ::new (memory)
        StackAllocator(tempSize, mainThread ? kMemTempJobAlloc : kMemTempOverflow, "ALLOC_TEMP_THREAD");
    m_ThreadTempAllocator->ThreadInitialize(stack);
}

void MemoryManager::InitializeDefaultAllocators()
{
    if (HasCommandLineArgument("debugallocator"))
    {
        InitializeDebugAllocator();
        m_IsDebugAllocatorMode = true;
    }
    else if (!m_IsDebugAllocatorMode)
    {
        CreateRegularAllocators();
    }
    m_ThreadTempAllocator = CreateInRegion<TLSAllocator>("ALLOC_TEMP_THREAD");
    m_Labels[kMemTempAlloc] = {m_ThreadTempAllocator, kMemTempJobAlloc};
    RegisterAllocator(m_ThreadTempAllocator);
    m_DefaultAllocatorsSetUp = true;
    m_IsActive = true;
    if (this == g_MemoryManager)
        StackAllocator::s_InlinePathEnabled = true;
}

void MemoryManager::InitializeDebugAllocator()
{
    DebugAllocator* debug = CreateInRegion<DebugAllocator>("ALLOC_DEBUG");
    const char* value = GetFirstRawValueForCommandLineArgument("debugallocator");
    int mode = 2;
    if (value != nullptr && value[0] == '0')
        mode = 0;
    else if (value != nullptr && value[0] == '1')
        mode = 1;
    debug->SetProtectionMode(mode);
    RegisterAllocator(debug);
    for (LabelInfo& info : m_Labels)
        info.allocator = debug;
}

void MemoryManager::CreateRegularAllocators()
{
    BaseAllocator* defaultAllocator = CreateInRegion<QuarnDefaultAllocator>("ALLOC_DEFAULT");
    for (LabelInfo& info : m_Labels)
        info.allocator = defaultAllocator;
    RegisterAllocator(defaultAllocator);

    BaseAllocator* tempJob = CreateInRegion<ThreadsafeLinearAllocator>(262144, 64, "ALLOC_TEMP_JOB");
    m_Labels[kMemTempJobAlloc].allocator = tempJob;
    RegisterAllocator(tempJob);

    BaseAllocator* newDelete = CreateInRegion<IphoneNewLabelAllocator>("IOS new_delete");
    m_Labels[kMemNewDelete].allocator = newDelete;
    RegisterAllocator(newDelete);

    BaseAllocator* gameObject = CreateInRegion<QuarnDefaultAllocator>("ALLOC_GAMEOBJECT");
    m_Labels[kMemBaseObject].allocator = gameObject;
    RegisterAllocator(gameObject);

    BaseAllocator* gfx = CreateInRegion<QuarnDefaultAllocator>("ALLOC_GFX");
    for (MemLabelId label : {kMemDynamicGeometry, kMemVertexData, kMemImmediateGeometry, kMemGeometry,
                             kMemBatchedGeometry, kMemTexture})
        m_Labels[label].allocator = gfx;
    RegisterAllocator(gfx);

    BaseAllocator* profiler = CreateInRegion<QuarnDefaultAllocator>("ALLOC_PROFILER");
    for (MemLabelId label : {kMemProfiler, kMemMemoryProfiler, kMemMemoryProfilerString})
        m_Labels[label].allocator = profiler;
    RegisterAllocator(profiler);

    m_Labels[kMemBootstrap].allocator = m_FallbackAllocator;
}

void MemoryManager::ThreadCleanup()
{
    for (int i = 0; i < m_NumAllocators; ++i)
        m_Allocators[i]->ThreadCleanup();
    if (!CurrentThreadIsMainThread())
        return;
    m_ThreadTempAllocator = nullptr;
    m_IsActive = false;
    if (this == g_MemoryManager)
        StackAllocator::s_InlinePathEnabled = false;
    // Destructor only: their storage is the static region.
    for (int i = m_NumAllocators - 1; i >= 0; --i)
        m_Allocators[i]->~BaseAllocator();
    m_NumAllocators = 0;
    for (LabelInfo& info : m_Labels)
        info.allocator = m_FallbackAllocator;
}

void MemoryManager::FrameMaintenance(bool cleanup)
{
    for (int i = 0; i < m_NumAllocators; ++i)
        m_Allocators[i]->FrameMaintenance(cleanup);
}

void MemoryManager::TempAllocatorFrameMaintenance()
{
    if (StackAllocator* stack = TLSAllocator::GetCurrentAllocator())
        stack->FrameMaintenance(false);
}

size_t MemoryManager::GetTotalAllocatedMemory()
{
    size_t total = 0;
    for (int i = 0; i < m_NumAllocators; ++i)
        total += m_Allocators[i]->GetAllocatedMemorySize();
    Mutex::AutoLock lock(m_CustomMutex);
    for (uintptr_t value : m_CustomSlots)
        if (value > kCustomSlotLinkMax)
            total += reinterpret_cast<BaseAllocator*>(value)->GetAllocatedMemorySize();
    return total;
}

size_t MemoryManager::GetTotalReservedMemory()
{
    size_t total = 0;
    for (int i = 0; i < m_NumAllocators; ++i)
        total += m_Allocators[i]->GetReservedMemorySize();
    Mutex::AutoLock lock(m_CustomMutex);
    for (uintptr_t value : m_CustomSlots)
        if (value > kCustomSlotLinkMax)
            total += reinterpret_cast<BaseAllocator*>(value)->GetReservedMemorySize();
    return total;
}

size_t MemoryManager::GetTotalUnusedReservedMemory()
{
    return GetTotalReservedMemory() - GetTotalAllocatedMemory();
}

size_t MemoryManager::GetTempAllocatorSize()
{
    if (!m_DefaultAllocatorsSetUp)
        return 0;
    StackAllocator* stack = TLSAllocator::GetCurrentAllocator();
    return stack != nullptr ? stack->GetBlockSize() : 0;
}

bool MemoryManager::SetTempAllocatorRequestedSize(size_t size)
{
    if (size < kMainThreadTempAllocatorSize || !m_DefaultAllocatorsSetUp)
        return false;
    StackAllocator* stack = TLSAllocator::GetCurrentAllocator();
    if (stack == nullptr)
        return false;
    stack->SetRequestedBlockSize(size);
    return true;
}

MemLabelId MemoryManager::AddCustomAllocator(BaseAllocator* allocator)
{
    if (allocator == nullptr)
        return -1;
    Mutex::AutoLock lock(m_CustomMutex);
    if (m_CustomFreeHead >= kCustomSlotLinkMax)
        return -1;
    const uintptr_t slot = m_CustomFreeHead;
    m_CustomFreeHead = m_CustomSlots[slot];
    m_CustomSlots[slot] = reinterpret_cast<uintptr_t>(allocator);
    return static_cast<MemLabelId>(kMemLabelCount + slot);
}

void MemoryManager::RemoveCustomAllocator(MemLabelId label)
{
    const int slot = label - kMemLabelCount;
    if (slot < 0 || slot >= kCustomAllocatorSlots)
        return;
    Mutex::AutoLock lock(m_CustomMutex);
    if (m_CustomSlots[slot] <= kCustomSlotLinkMax)
        return; // already free
    m_CustomSlots[slot] = m_CustomFreeHead;
    m_CustomFreeHead = static_cast<uintptr_t>(slot);
}

void MemoryManager::OutOfMemory(size_t size, size_t alignment, MemLabelId label, int line, const char* file)
{
    char* buffer = static_cast<char*>(Allocate(kOutOfMemoryBufferSize, 16, kMemTempAlloc,
                                               kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__));
    if (buffer != nullptr)
    {
        WriteOutOfMemoryReport(buffer, kOutOfMemoryBufferSize, true, size, alignment, label, line, file);
        Deallocate(buffer, kMemTempAlloc);
        return;
    }
    char stackBuffer[kOutOfMemoryStackBufferSize];
    WriteOutOfMemoryReport(stackBuffer, sizeof(stackBuffer), false, size, alignment, label, line, file);
}

void MemoryManager::WriteOutOfMemoryReport(char* buffer, size_t bufferSize, bool withOverview, size_t size,
                                           size_t alignment, MemLabelId label, int line, const char* file)
{
    const int written = std::snprintf(buffer, bufferSize,
                                      "Could not allocate memory: System out of memory!\nTrying to allocate: %zuB with "
                                      "%zu alignment. MemoryLabel: %s\nAllocation happend at: Line:%d in %s\n",
                                      size, alignment, GetMemLabelName(label), line, file != nullptr ? file : "");
    if (written < 0 || static_cast<size_t>(written) >= bufferSize)
    {
        static const char kShort[] = "Could not allocate memory: System out of memory!\n";
        ConsolePrintf("%s", kShort);
        WriteLogEntry(kShort, 0, __FILE__, __LINE__, kLogModeOutOfMemory, 0);
        return;
    }
    size_t length = static_cast<size_t>(written);
    if (withOverview)
    {
        static const char kHeading[] = "Memory overview\n\n";
        if (length + sizeof(kHeading) - 1 < bufferSize)
        {
            memcpy(buffer + length, kHeading, sizeof(kHeading));
            length += sizeof(kHeading) - 1;
            for (int i = 0; i < m_NumAllocators; ++i)
            {
                BaseAllocator* allocator = m_Allocators[i];
                char entry[256];
                const int n = std::snprintf(entry, sizeof(entry), "[ %s ] used: %zuB | peak: %zuB | reserved: %zuB \n",
                                            allocator->GetName(), allocator->GetAllocatedMemorySize(),
                                            allocator->GetPeakAllocatedMemorySize(),
                                            allocator->GetReservedMemorySize());
                if (n < 0 || static_cast<size_t>(n) >= sizeof(entry))
                    continue;
                if (length + static_cast<size_t>(n) >= bufferSize)
                    break;
                memcpy(buffer + length, entry, static_cast<size_t>(n) + 1);
                length += static_cast<size_t>(n);
            }
        }
    }
    ConsolePrintf("%s", buffer);
    WriteLogEntry(buffer, 0, __FILE__, __LINE__, kLogModeOutOfMemory, 0);
}

// The allocation interface.
namespace
{
// What the out-of-memory report needs of a common request that failed.
struct FailedRequestDetails
{
    size_t size;
    const char* file;
    MemLabelId label;
    uint32_t options;
    int line;
};

__attribute__((noinline)) void* AllocateMemoryThroughManager(size_t size, size_t alignment, MemLabelId label,
                                                             uint32_t options, const char* file, int line)
{
    return GetMemoryManager().Allocate(size, alignment, label, options, file, line);
}

__attribute__((noinline)) void FreeMemoryThroughManager(void* ptr, MemLabelId label)
{
    GetMemoryManager().Deallocate(ptr, label);
}

__attribute__((noinline)) void* ReallocateMemoryThroughManager(void* ptr, size_t size, size_t alignment,
                                                               MemLabelId label, uint32_t options, const char* file,
                                                               int line)
{
    return GetMemoryManager().Reallocate(ptr, size, alignment, label, options, file, line);
}
} // namespace

void* AllocateMemoryOutOfLine(size_t size, size_t alignment, MemLabelId label, uint32_t options, const char* file,
                              int line)
{
    // The manager's common request without the hop into it. The details for the report are
    // parked in memory: held in registers across the allocator's call they would cost a
    // save and a restore each on every request, and they are read only when it fails.
    MemoryManager* manager = g_MemoryManager;
    if (__builtin_expect(manager != nullptr && manager->IsCommonRequest(size, alignment, label), 1))
    {
        FailedRequestDetails details = {size, file, label, options, line};
        asm volatile("" : : "m"(details) : "memory");
        void* ptr = manager->m_Labels[label].allocator->Allocate(size, 16);
        if (__builtin_expect(ptr != nullptr, 1))
            return ptr;
        return g_MemoryManager->AllocationFailed(details.size, 16, details.label, details.options, details.file,
                                                 details.line);
    }
    return AllocateMemoryThroughManager(size, alignment, label, options, file, line);
}

void* ReallocateMemory(void* ptr, size_t size, size_t alignment, MemLabelId label, uint32_t options, const char* file,
                       int line)
{
    // Reallocating nothing is allocating (a growing array's first block).
    if (ptr == nullptr)
        return AllocateMemoryOutOfLine(size, alignment, label, options, file, line);
    return ReallocateMemoryThroughManager(ptr, size, alignment, label, options, file, line);
}

void FreeMemoryOutOfLine(void* ptr, MemLabelId label)
{
    // The manager's creation kept out of line, so that this is a jump.
    if (MemoryManager* manager = g_MemoryManager; __builtin_expect(manager != nullptr, 1))
        return manager->Deallocate(ptr, label);
    FreeMemoryThroughManager(ptr, label);
}

size_t GetAllocatedMemorySize(const void* ptr, MemLabelId label)
{
    MemoryManager* manager = g_MemoryManager;
    if (ptr == nullptr || manager == nullptr)
        return 0;
    BaseAllocator* owner = manager->GetAllocator(label);
    if (owner == nullptr || !owner->Contains(ptr))
        owner = manager->GetAllocatorContainingPtr(ptr);
    if (owner == nullptr && manager->GetFallbackAllocator() != nullptr &&
        static_cast<BaseAllocator*>(manager->GetFallbackAllocator())->Contains(ptr))
        owner = manager->GetFallbackAllocator();
    return owner != nullptr ? owner->GetPtrSize(ptr) : 0;
}

// A new-expression cannot cope with null (it would construct at address 0), so the labelled
// forms stop the program after the out-of-memory report, like the global operator new.
void* operator new(size_t size, MemLabelId label, size_t alignment, const char* file, int line)
{
    void* ptr = AllocateMemory(size, alignment, label, 0, file, line);
    if (ptr == nullptr)
        std::abort();
    return ptr;
}

void* operator new[](size_t size, MemLabelId label, size_t alignment, const char* file, int line)
{
    void* ptr = AllocateMemory(size, alignment, label, 0, file, line);
    if (ptr == nullptr)
        std::abort();
    return ptr;
}

void operator delete(void* ptr, MemLabelId label, size_t, const char*, int) noexcept
{
    FreeMemory(ptr, label);
}

void operator delete[](void* ptr, MemLabelId label, size_t, const char*, int) noexcept
{
    FreeMemory(ptr, label);
}
