#include "engine/core/memory/TLSAllocator.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/StackAllocator.h"
#include "engine/core/threads/Mutex.h"
#include <atomic>
#include <new>

namespace
{
std::atomic<int> s_InstanceCount{0};

// Constructed on first use in static storage that needs no allocation.
Mutex& TableMutex()
{
    alignas(Mutex) static char storage[sizeof(Mutex)];
    static Mutex* mutex = new (storage) Mutex();
    return *mutex;
}
} // namespace

TLSAllocator::TLSAllocator(const char* name) : BaseAllocator(name), m_Allocators()
{
    if (s_InstanceCount.fetch_add(1) > 0)
        WriteLogEntry("Only one instance of the TLS allocator is allowed because of TLS implementation", 0, __FILE__,
                      __LINE__, kLogModeErrorPlain, 0);
}

TLSAllocator::~TLSAllocator()
{
    s_InstanceCount.fetch_sub(1);
}

void* TLSAllocator::Allocate(size_t size, size_t alignment)
{
    StackAllocator* stack = StackAllocator::t_Current;
    return stack != nullptr ? stack->Allocate(size, alignment) : nullptr;
}

void* TLSAllocator::Reallocate(void* ptr, size_t size, size_t alignment)
{
    StackAllocator* stack = StackAllocator::t_Current;
    return stack != nullptr ? stack->Reallocate(ptr, size, alignment) : nullptr;
}

void TLSAllocator::Deallocate(void* ptr)
{
    if (StackAllocator* stack = StackAllocator::t_Current)
        stack->Deallocate(ptr);
}

bool TLSAllocator::TryDeallocate(void* ptr)
{
    StackAllocator* stack = StackAllocator::t_Current;
    return stack != nullptr && stack->TryDeallocate(ptr);
}

bool TLSAllocator::Contains(const void* ptr) const
{
    StackAllocator* stack = StackAllocator::t_Current;
    return stack != nullptr && stack->Contains(ptr);
}

size_t TLSAllocator::GetPtrSize(const void* ptr) const
{
    StackAllocator* stack = StackAllocator::t_Current;
    return stack != nullptr ? stack->GetPtrSize(ptr) : 0;
}

bool TLSAllocator::IsAssigned() const
{
    return StackAllocator::t_Current != nullptr;
}

size_t TLSAllocator::GetAllocatedMemorySize() const
{
    // Other threads register and remove their stacks while the totals are read.
    Mutex::AutoLock lock(TableMutex());
    size_t total = 0;
    for (StackAllocator* stack : m_Allocators)
        if (stack != nullptr)
            total += stack->GetAllocatedMemorySize();
    return total;
}

size_t TLSAllocator::GetReservedMemorySize() const
{
    // Other threads register and remove their stacks while the totals are read.
    Mutex::AutoLock lock(TableMutex());
    size_t total = 0;
    for (StackAllocator* stack : m_Allocators)
        if (stack != nullptr)
            total += stack->GetReservedMemorySize();
    return total;
}

size_t TLSAllocator::GetBookKeepingMemorySize() const
{
    // Other threads register and remove their stacks while the totals are read.
    Mutex::AutoLock lock(TableMutex());
    size_t total = 0;
    for (StackAllocator* stack : m_Allocators)
        if (stack != nullptr)
            total += stack->GetBookKeepingMemorySize();
    return total;
}

void TLSAllocator::ThreadInitialize(BaseAllocator* stackAllocator)
{
    StackAllocator* stack = static_cast<StackAllocator*>(stackAllocator);
    StackAllocator::t_Current = stack;
    Mutex::AutoLock lock(TableMutex());
    for (StackAllocator*& slot : m_Allocators)
    {
        if (slot == nullptr)
        {
            slot = stack;
            return;
        }
    }
}

void TLSAllocator::ThreadCleanup()
{
    StackAllocator* stack = StackAllocator::t_Current;
    if (stack == nullptr)
        return;
    StackAllocator::t_Current = nullptr;
    {
        Mutex::AutoLock lock(TableMutex());
        for (StackAllocator*& slot : m_Allocators)
        {
            if (slot == stack)
            {
                slot = nullptr;
                break;
            }
        }
    }
    QUARN_DELETE(stack, kMemManager);
}

void TLSAllocator::FrameMaintenance(bool cleanup)
{
    if (StackAllocator* stack = StackAllocator::t_Current)
        stack->FrameMaintenance(cleanup);
}
