#pragma once
// Delegates: an immutable invocation list of (target, method) entries. Combine appends,
// Remove takes out the last occurrence of the other list (target identity and method), as
// the runtime does. Events are delegate fields swapped under a lock.
//
// Targets are held weakly: a target commonly owns the delegate (an event field of the
// target, a callback it registered), and a strong entry would make a cycle the reference
// counts never free. Whoever wants the target kept alive holds it elsewhere.
#include <mutex>
#include "platform/managed/Runtime.h"

namespace managed
{
class Delegate : public Object
{
public:
    class Entry
    {
    public:
        Entry() = default;
        Entry(Object* target, Method* method);
        Entry(const Entry& other);
        Entry& operator=(const Entry& other);
        ~Entry();

        // The target with a reference taken; null for a static entry or a target gone.
        Ref<Object> GetTarget() const;
        // Made with a target (which may be gone since).
        bool HasTarget() const { return m_Handle != kNoTarget; }
        bool IsTargetGone() const { return HasTarget() && !GetTarget(); }
        Method* GetMethod() const { return m_Method; }

    private:
        static const uint32_t kNoTarget = kInvalidGCHandle;
        // A target that was already gone when the entry was copied.
        static const uint32_t kTargetGone = kInvalidGCHandle - 1;
        uint32_t m_Handle = kNoTarget; // a weak handle, owned by this entry
        Method* m_Method = nullptr;
    };

    Class* GetClass() const override;
    static Class* StaticClass() { return Corlib().multicastDelegate; }

    // A delegate type registered as a class (null: System.MulticastDelegate).
    static Ref<Delegate> Create(const Ref<Object>& target, Method* method, Class* delegateClass = nullptr);
    static Ref<Delegate> Combine(const Ref<Delegate>& a, const Ref<Delegate>& b);
    static Ref<Delegate> Remove(const Ref<Delegate>& source, const Ref<Delegate>& value);

    int GetInvocationCount() const { return int(m_Entries.size()); }
    const Entry& GetEntry(int i) const { return m_Entries[size_t(i)]; }

    // Calls every entry in order; the first exception ends the call (stored in exceptionOut).
    // The result is the last entry's. An instance entry whose target is gone raises
    // System.NullReferenceException, as a call on a null reference does.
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
