#pragma once
// Delegates: an immutable invocation list of (target, method) entries. Combine appends,
// Remove takes out the last occurrence of the other list (target identity and method), as
// the runtime does. Events are delegate fields swapped under a lock.
//
// Entries hold their targets strongly, as the core library does: an ordinary target always
// runs, and an adapter nothing else holds stays alive. An owner that stores a delegate to
// itself makes the entry weak explicitly (kDelegateTargetWeak, or WithWeakTargets), so the
// pair is no cycle. An entry whose target is gone (a weak target collected, or a target that
// compares equal to null: the script bridge's once their function went with its state) is
// skipped where the delegate is invoked, so no caller has to check for it.
#include <mutex>
#include "platform/managed/Runtime.h"

namespace managed
{
enum DelegateTargetHold : int32_t
{
    kDelegateTargetStrong = 0,
    kDelegateTargetWeak = 1,
};

class Delegate : public Object
{
public:
    class Entry
    {
    public:
        Entry() = default;
        Entry(Object* target, Method* method, DelegateTargetHold hold = kDelegateTargetStrong);
        Entry(const Entry& other);
        Entry& operator=(const Entry& other);
        ~Entry();

        // The target with a reference taken; null for a static entry or a weak target gone.
        Ref<Object> GetTarget() const;
        // Made with a target (which, for a weak entry, may be gone since).
        bool HasTarget() const { return m_Target != nullptr || m_Handle != kNoTarget; }
        bool IsWeak() const { return m_Handle != kNoTarget; }
        // Made with a target that is gone since: a weak target collected, or one that compares
        // equal to null. Invoke skips such an entry.
        bool IsTargetGone() const;
        Method* GetMethod() const { return m_Method; }
        // The same entry holding its target weakly.
        Entry MadeWeak() const;

    private:
        static const uint32_t kNoTarget = kInvalidGCHandle;
        // A weak target that was already gone when the entry was copied.
        static const uint32_t kTargetGone = kInvalidGCHandle - 1;
        Object* m_Target = nullptr;     // a strong target, one reference owned by this entry
        uint32_t m_Handle = kNoTarget;  // a weak target's handle, owned by this entry
        Method* m_Method = nullptr;
    };

    Class* GetClass() const override;
    static Class* StaticClass() { return Corlib().multicastDelegate; }

    // A delegate type registered as a class (null: System.MulticastDelegate).
    static Ref<Delegate> Create(const Ref<Object>& target, Method* method, Class* delegateClass = nullptr,
                                DelegateTargetHold hold = kDelegateTargetStrong);
    // One entry as a delegate of `delegateClass`, held as the entry holds its target: a weak
    // entry stays weak and a gone one stays gone, so the single skips what the whole one skips
    // (a delegate made from GetTarget() would turn a collected weak entry into a static one).
    static Ref<Delegate> OfEntry(const Entry& entry, Class* delegateClass);
    static Ref<Delegate> Combine(const Ref<Delegate>& a, const Ref<Delegate>& b);
    static Ref<Delegate> Remove(const Ref<Delegate>& source, const Ref<Delegate>& value);
    // A copy whose entries hold their targets weakly.
    Ref<Delegate> WithWeakTargets() const;

    int GetInvocationCount() const { return int(m_Entries.size()); }
    const Entry& GetEntry(int i) const { return m_Entries[size_t(i)]; }

    // Same class, same entries (targets by identity, methods), as Delegate.Equals.
    bool Equals(const Object* other) const override;
    int32_t GetHashCode() const override;

    // Calls every entry in order but those whose target is gone (IsTargetGone); the first
    // exception ends the call (stored in exceptionOut). The result is the last called entry's
    // (null when none was called).
    Ref<Object> Invoke(void** args, Ref<Exception>& exceptionOut) const;
    // The same, raising the exception instead (for managed callers).
    Ref<Object> Call(void** args) const;

private:
    Class* m_DelegateClass = nullptr;
    Vector<Entry> m_Entries;
};

// An event: a delegate field replaced as a whole under its own lock.
class EventField
{
public:
    void Add(const Ref<Delegate>& d);
    void Remove(const Ref<Delegate>& d);
    Ref<Delegate> Get() const;

private:
    mutable std::mutex m_Mutex;
    Ref<Delegate> m_Value;
};
} // namespace managed
