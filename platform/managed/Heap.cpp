// Object life: labelled allocation, reference counting, weak-handle clearing at death, the
// main-thread release queue, the thread-local holding area and the handle table.
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "platform/managed/Runtime.h"

namespace managed
{
namespace
{
// ---- handle table -------------------------------------------------------------------------
struct HandleSlot
{
    Object* target;
    int32_t kind; // 0 free, 1 weak, 2 strong
};

struct HandleTable
{
    std::mutex mutex;
    Vector<HandleSlot> slots;
    Vector<uint32_t> freeSlots;
    std::unordered_multimap<Object*, uint32_t, std::hash<Object*>, std::equal_to<Object*>,
                            stl_allocator<std::pair<Object* const, uint32_t>, kMemManaged>>
        weakByTarget;
    size_t live = 0;
};

HandleTable& Handles()
{
    static HandleTable* table = new (AllocateMemory(sizeof(HandleTable), alignof(HandleTable), kMemManaged, 0,
                                                    __FILE__, __LINE__)) HandleTable();
    return *table;
}

void ClearWeakHandles(Object* object)
{
    HandleTable& t = Handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto range = t.weakByTarget.equal_range(object);
    for (auto it = range.first; it != range.second; ++it)
        t.slots[it->second].target = nullptr;
    t.weakByTarget.erase(range.first, range.second);
}

// ---- main-thread release queue ------------------------------------------------------------
struct ReleaseQueue
{
    std::mutex mutex;
    Vector<Object*> objects;
};
ReleaseQueue& MainThreadQueue()
{
    static ReleaseQueue* queue = new (AllocateMemory(sizeof(ReleaseQueue), alignof(ReleaseQueue), kMemManaged, 0,
                                                     __FILE__, __LINE__)) ReleaseQueue();
    return *queue;
}

// ---- thread-local holding area ------------------------------------------------------------
struct LocalObjects
{
    Vector<Object*> objects;
    int scopeDepth = 0;
    ~LocalObjects()
    {
        for (Object* o : objects)
            o->Release();
    }
    void ReleaseTo(size_t mark)
    {
        while (objects.size() > mark)
        {
            Object* o = objects.back();
            objects.pop_back();
            o->Release();
        }
    }
};
__attribute__((tls_model("initial-exec"))) thread_local LocalObjects tLocals;

// ---- heap figures -------------------------------------------------------------------------
std::atomic<int64_t> gHeapUsed{0};
std::atomic<int64_t> gHeapPeak{0};

} // namespace

int64_t GetHeapUsedBytes() { return gHeapUsed.load(std::memory_order_relaxed); }
int64_t GetHeapPeakBytes() { return gHeapPeak.load(std::memory_order_relaxed); }

void NoteHeapBytesTaken(size_t bytes)
{
    const int64_t size = int64_t(bytes);
    if (size == 0)
        return;
    const int64_t used = gHeapUsed.fetch_add(size, std::memory_order_relaxed) + size;
    int64_t peak = gHeapPeak.load(std::memory_order_relaxed);
    while (used > peak && !gHeapPeak.compare_exchange_weak(peak, used, std::memory_order_relaxed))
    {
    }
}

void NoteHeapBytesGiven(size_t bytes)
{
    const int64_t size = int64_t(bytes);
    // Floored at 0, so that a block given back without having been noted cannot turn the figure
    // negative.
    int64_t used = gHeapUsed.load(std::memory_order_relaxed);
    while (size != 0 && !gHeapUsed.compare_exchange_weak(used, used > size ? used - size : 0, std::memory_order_relaxed))
    {
    }
}

// ---- Object -------------------------------------------------------------------------------
void* Object::operator new(size_t size)
{
    void* p = AllocateMemory(size, 16, kMemManaged, 0, __FILE__, __LINE__);
    if (p == nullptr)
        throw std::bad_alloc();
    NoteHeapBytesTaken(size);
    return p;
}

void* Object::AllocateOrNull(size_t size) noexcept
{
    void* p = AllocateMemory(size, 16, kMemManaged, 0, __FILE__, __LINE__);
    if (p != nullptr)
        NoteHeapBytesTaken(size);
    return p;
}

void Object::operator delete(void* p, size_t size)
{
    if (p == nullptr)
        return;
    NoteHeapBytesGiven(size);
    FreeMemory(p, kMemManaged);
}

bool Object::TryAddRef() const
{
    uint64_t word = m_Word.load(std::memory_order_relaxed);
    while ((word & kCountMask) != 0)
    {
        if (m_Word.compare_exchange_weak(word, word + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    }
    return false;
}

// Runs the finaliser, which never throws (a managed exception raised in it is logged once
// and swallowed), then the destructor.
void DestroyObject(Object* object)
{
    // The finaliser sees a count of one, so a reference it takes and drops to itself does not
    // destroy the object a second time (the object is not resurrected: it goes afterwards).
    uint64_t word = object->m_Word.load(std::memory_order_relaxed);
    object->m_Word.store(word + 1, std::memory_order_relaxed);
    try
    {
        if (!object->HasFlags(Object::kFlagFinalizeSuppressed))
            object->Finalize();
    }
    catch (ManagedExceptionThrow& thrown)
    {
        Ref<String> text = GetExceptionMessage(thrown.exception.Get());
        std::string utf8;
        if (text)
        {
            utf8.resize(size_t(text->GetLength()) * 3);
            int n = ConvertUTF16toUTF8(text->GetChars(), size_t(text->GetLength()), utf8.data());
            utf8.resize(n < 0 ? 0 : size_t(n));
        }
        WriteLogEntry(utf8.c_str(), 0, __FILE__, __LINE__, kLogModeError, 0);
    }
    catch (const std::bad_alloc&)
    {
    }
    delete object;
}

void Object::Dying()
{
    // Weak handles stop answering before anything else can see the object half gone.
    if (HasFlags(kFlagWeaklyReferenced))
        ClearWeakHandles(this);
    if (HasFlags(kFlagReleaseOnMainThread) && !CurrentThreadIsMainThread())
    {
        ReleaseQueue& q = MainThreadQueue();
        std::lock_guard<std::mutex> lock(q.mutex);
        q.objects.push_back(this);
        return;
    }
    DestroyObject(this);
}

size_t GetPendingMainThreadReleaseCount()
{
    ReleaseQueue& q = MainThreadQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.objects.size();
}

void DrainMainThreadReleaseQueue()
{
    Vector<Object*> pending;
    {
        ReleaseQueue& q = MainThreadQueue();
        std::lock_guard<std::mutex> lock(q.mutex);
        pending.swap(q.objects);
    }
    for (Object* o : pending)
        DestroyObject(o);
}

Object* KeepLocal(Object* object)
{
    if (object != nullptr)
    {
        object->AddRef();
        Vector<Object*>& objects = tLocals.objects;
        if (objects.size() == objects.capacity())
        {
            // Grown through a separate vector: the allocation can re-enter this function (a
            // log entry written from inside the allocator takes a managed stack trace), and a
            // nested push into a vector that is reallocating would copy from a freed buffer.
            Vector<Object*> bigger;
            bigger.reserve(objects.capacity() * 2 + 16);
            if (objects.size() == objects.capacity())
            {
                bigger.assign(objects.begin(), objects.end());
                objects.swap(bigger);
            }
        }
        objects.push_back(object);
    }
    return object;
}

size_t GetLocalObjectCount()
{
    return tLocals.objects.size();
}

void DrainLocalObjects()
{
    if (tLocals.scopeDepth == 0)
        tLocals.ReleaseTo(0);
}

LocalScope::LocalScope() : m_Mark(tLocals.objects.size())
{
    ++tLocals.scopeDepth;
}

LocalScope::~LocalScope()
{
    --tLocals.scopeDepth;
    tLocals.ReleaseTo(m_Mark);
}

// ---- handles ------------------------------------------------------------------------------
uint32_t GCHandleNew(Object* object, GCHandleKind kind)
{
    if (object == nullptr)
        return kInvalidGCHandle;
    HandleTable& t = Handles();
    if (kind == kGCHandleKindStrong)
        object->AddRef();
    else
        object->SetFlags(Object::kFlagWeaklyReferenced);
    std::lock_guard<std::mutex> lock(t.mutex);
    uint32_t index;
    if (!t.freeSlots.empty())
    {
        index = t.freeSlots.back();
        t.freeSlots.pop_back();
    }
    else
    {
        index = uint32_t(t.slots.size());
        t.slots.push_back(HandleSlot{nullptr, 0});
    }
    t.slots[index] = HandleSlot{object, kind};
    if (kind == kGCHandleKindWeak)
        t.weakByTarget.emplace(object, index);
    ++t.live;
    return index;
}

Ref<Object> GCHandleGetTarget(uint32_t handle)
{
    HandleTable& t = Handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (handle >= t.slots.size() || t.slots[handle].kind == 0)
        return nullptr;
    Object* o = t.slots[handle].target;
    // A dying object (count 0) is no longer a target.
    if (o == nullptr || !o->TryAddRef())
        return nullptr;
    return Ref<Object>::Adopt(o);
}

void GCHandleFree(uint32_t handle)
{
    HandleTable& t = Handles();
    Object* strongTarget = nullptr;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        if (handle >= t.slots.size() || t.slots[handle].kind == 0)
            return;
        HandleSlot& slot = t.slots[handle];
        if (slot.kind == kGCHandleKindStrong)
            strongTarget = slot.target;
        else if (slot.target != nullptr)
        {
            auto range = t.weakByTarget.equal_range(slot.target);
            for (auto it = range.first; it != range.second; ++it)
            {
                if (it->second == handle)
                {
                    t.weakByTarget.erase(it);
                    break;
                }
            }
        }
        slot = HandleSlot{nullptr, 0};
        t.freeSlots.push_back(handle);
        --t.live;
    }
    // Outside the lock: the release may run a finaliser that frees handles of its own.
    if (strongTarget != nullptr)
        strongTarget->Release();
}

size_t GetGCHandleCount()
{
    HandleTable& t = Handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.live;
}

void ForEachStrongHandle(void (*visit)(Object* target, void* userData), void* userData)
{
    HandleTable& t = Handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const HandleSlot& s : t.slots)
        if (s.kind == kGCHandleKindStrong && s.target != nullptr)
            visit(s.target, userData);
}

void CollectGarbage()
{
    if (CurrentThreadIsMainThread())
        DrainMainThreadReleaseQueue();
    DrainLocalObjects();
}

} // namespace managed
