#pragma once
// Delegates: an immutable invocation list of (target, method) entries. Combine appends,
// Remove takes out the last occurrence of the other list (target identity and method), as
// the runtime does. Events are delegate fields swapped under a lock.
#include <mutex>
#include "platform/managed/Runtime.h"

namespace managed
{
class Delegate : public Object
{
public:
    struct Entry
    {
        Ref<Object> target;
        Method* method;
    };

    Class* GetClass() const override;
    static Class* StaticClass() { return Corlib().multicastDelegate; }

    // A delegate type registered as a class (null: System.MulticastDelegate).
    static Ref<Delegate> Create(Ref<Object> target, Method* method, Class* delegateClass = nullptr);
    static Ref<Delegate> Combine(const Ref<Delegate>& a, const Ref<Delegate>& b);
    static Ref<Delegate> Remove(const Ref<Delegate>& source, const Ref<Delegate>& value);

    int GetInvocationCount() const { return int(m_Entries.size()); }
    const Entry& GetEntry(int i) const { return m_Entries[size_t(i)]; }

    // Calls every entry in order; the first exception ends the call (stored in exceptionOut).
    // The result is the last entry's.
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
