#pragma once
// Managed objects: a virtual table pointer and one 64-bit word (reference count in the low
// 32 bits, flag bits above) make the 16-byte header every object starts with; instance
// fields follow at the offsets the compiler gives them. Ref<T> is the owning pointer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace managed
{
class Class;
class Object;
class String;
template <typename T>
class Ref;

// Runs the object's finaliser, then destroys it (the last release's work).
void DestroyObject(Object* object);

// Raises System.NullReferenceException with an empty message (defined with the exceptions).
[[noreturn]] void ThrowNullReference();

class Object
{
public:
    Object() : m_Word(0) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    // The destructor is the finaliser.
    virtual ~Object() {}

    // The object's class; every registered class overrides it (MANAGED_OBJECT).
    virtual Class* GetClass() const;
    static Class* StaticClass();

    // System.Object's virtual members. The defaults: identity, an address hash, the class's
    // full name (defined with the core library).
    virtual bool Equals(const Object* other) const { return other == this; }
    virtual int32_t GetHashCode() const;
    virtual Ref<String> ToString() const;

    static const uint64_t kCountMask = 0xFFFFFFFFull;
    static const uint64_t kFlagWeaklyReferenced = 1ull << 32;
    // The last release off the main thread queues the object to the main thread.
    static const uint64_t kFlagReleaseOnMainThread = 1ull << 33;
    // GC.SuppressFinalize: the last release destroys the object without its finaliser.
    static const uint64_t kFlagFinalizeSuppressed = 1ull << 34;
    // The host's mark of the class: set once the host's check of the object's class passed (the
    // engine's: the class is QuarnEngine.Object or under it), so the reads it guards test a bit
    // of the header instead of asking the virtual GetClass each time. An object's class never
    // changes, and a new object starts without the mark.
    static const uint64_t kFlagHostClassChecked = 1ull << 35;

    void AddRef() const { m_Word.fetch_add(1, std::memory_order_relaxed); }
    void Release() const
    {
        uint64_t previous = m_Word.fetch_sub(1, std::memory_order_acq_rel);
        if ((previous & kCountMask) == 1)
            const_cast<Object*>(this)->Dying();
    }
    // Takes a reference only while the object is alive (count above 0).
    bool TryAddRef() const;
    uint32_t GetRefCount() const { return uint32_t(m_Word.load(std::memory_order_relaxed) & kCountMask); }
    void SetFlags(uint64_t flags) { m_Word.fetch_or(flags, std::memory_order_relaxed); }
    void ClearFlags(uint64_t flags) { m_Word.fetch_and(~flags, std::memory_order_relaxed); }
    bool HasFlags(uint64_t flags) const { return (m_Word.load(std::memory_order_relaxed) & flags) == flags; }

    // Runtime allocation: labelled, and never throwing into the engine.
    static void* operator new(size_t size);
    static void* operator new(size_t, void* where) noexcept { return where; }
    // Sized: the deleting destructor passes the most derived class's size, the one its new asked
    // for, so giving the block back asks its allocator nothing about it.
    static void operator delete(void* p, size_t size);
    static void operator delete(void*, void*) noexcept {}
    // The block New constructs in, null when memory runs out: no nothrow new, whose placement
    // delete would not know the size it gives back.
    static void* AllocateOrNull(size_t size) noexcept;

protected:
    // The managed finaliser: runs when the last reference drops, before the destructor.
    // Managed code that may raise belongs here, not in the destructor: an exception raised
    // here is logged once and swallowed, a finaliser never throws.
    virtual void Finalize() {}

private:
    void Dying();
    friend void DestroyObject(Object* object);
    mutable std::atomic<uint64_t> m_Word;
};

static_assert(sizeof(Object) == 16, "the managed object header is 16 bytes");

// Owning pointer. Dereferencing a null Ref raises System.NullReferenceException.
template <typename T>
class Ref
{
public:
    Ref() : m_Ptr(nullptr) {}
    Ref(std::nullptr_t) : m_Ptr(nullptr) {}
    Ref(T* p) : m_Ptr(p)
    {
        if (p)
            p->AddRef();
    }
    Ref(const Ref& o) : m_Ptr(o.m_Ptr)
    {
        if (m_Ptr)
            m_Ptr->AddRef();
    }
    Ref(Ref&& o) noexcept : m_Ptr(o.m_Ptr) { o.m_Ptr = nullptr; }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : Ref(o.Get())
    {
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U>&& o) noexcept : m_Ptr(o.Detach())
    {
    }
    ~Ref()
    {
        if (m_Ptr)
            m_Ptr->Release();
    }
    Ref& operator=(const Ref& o)
    {
        Ref(o).Swap(*this);
        return *this;
    }
    Ref& operator=(Ref&& o) noexcept
    {
        Ref(std::move(o)).Swap(*this);
        return *this;
    }
    Ref& operator=(std::nullptr_t)
    {
        Ref().Swap(*this);
        return *this;
    }

    T* Get() const { return m_Ptr; }
    T* operator->() const
    {
        if (m_Ptr == nullptr)
            ThrowNullReference();
        return m_Ptr;
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return m_Ptr != nullptr; }
    bool operator==(const Ref& o) const { return m_Ptr == o.m_Ptr; }
    bool operator==(std::nullptr_t) const { return m_Ptr == nullptr; }

    void Swap(Ref& o) { std::swap(m_Ptr, o.m_Ptr); }
    // Gives up ownership without releasing.
    T* Detach()
    {
        T* p = m_Ptr;
        m_Ptr = nullptr;
        return p;
    }
    // Takes a pointer whose reference the caller already holds.
    static Ref Adopt(T* p)
    {
        Ref r;
        r.m_Ptr = p;
        return r;
    }

private:
    T* m_Ptr;
};

static_assert(sizeof(Ref<Object>) == 8, "a managed reference is one pointer");

// Allocates and constructs; null when memory runs out.
template <typename T, typename... Args>
Ref<T> New(Args&&... args)
{
    void* memory = T::AllocateOrNull(sizeof(T));
    if (memory == nullptr)
        return nullptr;
    T* p;
    try
    {
        p = ::new (memory) T(std::forward<Args>(args)...);
    }
    catch (...)
    {
        // A constructor that raises: its block goes back as a delete of T would give it.
        T::operator delete(memory, sizeof(T));
        throw;
    }
    return Ref<T>(p);
}

template <typename T, typename U>
Ref<T> DynamicCast(const Ref<U>& r)
{
    return Ref<T>(dynamic_cast<T*>(r.Get()));
}

// Thread-local holding area for objects handed out as plain pointers (the engine's opaque
// managed pointers): they stay alive until the innermost open LocalScope ends, or, outside
// any scope, until the thread drains its area (DrainLocalObjects; the main thread does so in
// CollectGarbage and at the top of each frame, and each player-loop slot runs in a scope of
// its own), as a tracing collector keeps what the stack still sees.
Object* KeepLocal(Object* object);
template <typename T>
T* KeepLocal(const Ref<T>& r)
{
    return static_cast<T*>(KeepLocal(static_cast<Object*>(r.Get())));
}
size_t GetLocalObjectCount();
// The managed heap's figures: the bytes asked for by the blocks that hold live objects (strings,
// arrays and boxes included), and the most they have held at once. The allocation paths of the
// object kinds note the size each block was asked with when they take it and the same size when
// they give it back (a sized or destroying delete), so neither side asks the allocator.
int64_t GetHeapUsedBytes();
int64_t GetHeapPeakBytes();
void NoteHeapBytesTaken(size_t size);
void NoteHeapBytesGiven(size_t size);
void DrainLocalObjects();

class LocalScope
{
public:
    LocalScope();
    ~LocalScope();
    LocalScope(const LocalScope&) = delete;
    LocalScope& operator=(const LocalScope&) = delete;

private:
    size_t m_Mark;
};

// Objects queued from other threads whose last release must happen on the main thread.
size_t GetPendingMainThreadReleaseCount();
// Destroys the queued objects; main thread only.
void DrainMainThreadReleaseQueue();

} // namespace managed

// Declares the class record accessors inside a registered class's body.
#define MANAGED_OBJECT(T)                                                                                           \
public:                                                                                                             \
    static inline ::managed::Class* s_Class = nullptr;                                                              \
    static ::managed::Class* StaticClass() { return s_Class; }                                                      \
    ::managed::Class* GetClass() const override { return s_Class; }                                                 \
                                                                                                                    \
private:
