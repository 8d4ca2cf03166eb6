#include "platform/managed/Delegate.h"
#include <utility>

namespace managed
{
Class* Delegate::GetClass() const
{
    return m_DelegateClass != nullptr ? m_DelegateClass : Corlib().multicastDelegate;
}

Delegate::Entry::Entry(Object* target, Method* method)
    : m_Handle(target != nullptr ? GCHandleNew(target, kGCHandleKindWeak) : kNoTarget), m_Method(method)
{
}

Delegate::Entry::Entry(const Entry& other) : m_Method(other.m_Method)
{
    if (!other.HasTarget())
        return;
    Ref<Object> target = other.GetTarget();
    m_Handle = target ? GCHandleNew(target.Get(), kGCHandleKindWeak) : kTargetGone;
}

Delegate::Entry& Delegate::Entry::operator=(const Entry& other)
{
    if (this != &other)
    {
        Entry copy(other);
        std::swap(m_Handle, copy.m_Handle);
        std::swap(m_Method, copy.m_Method);
    }
    return *this;
}

Delegate::Entry::~Entry()
{
    if (m_Handle != kNoTarget && m_Handle != kTargetGone)
        GCHandleFree(m_Handle);
}

Ref<Object> Delegate::Entry::GetTarget() const
{
    if (m_Handle == kNoTarget || m_Handle == kTargetGone)
        return nullptr;
    return GCHandleGetTarget(m_Handle);
}

namespace
{
// Entries match when they call the same method on the same live target (or both have none);
// a target that is gone matches nothing.
bool SameEntry(const Delegate::Entry& a, const Delegate::Entry& b)
{
    if (a.GetMethod() != b.GetMethod() || a.HasTarget() != b.HasTarget())
        return false;
    if (!a.HasTarget())
        return true;
    Ref<Object> ta = a.GetTarget();
    return ta && ta == b.GetTarget();
}
} // namespace

Ref<Delegate> Delegate::Create(const Ref<Object>& target, Method* method, Class* delegateClass)
{
    if (method == nullptr)
        return nullptr;
    Ref<Delegate> d = New<Delegate>();
    if (!d)
        return nullptr;
    d->m_DelegateClass = delegateClass;
    d->m_Entries.emplace_back(target.Get(), method);
    return d;
}

Ref<Delegate> Delegate::Combine(const Ref<Delegate>& a, const Ref<Delegate>& b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    Ref<Delegate> d = New<Delegate>();
    if (!d)
        return nullptr;
    d->m_DelegateClass = a->m_DelegateClass;
    d->m_Entries = a->m_Entries;
    d->m_Entries.insert(d->m_Entries.end(), b->m_Entries.begin(), b->m_Entries.end());
    return d;
}

Ref<Delegate> Delegate::Remove(const Ref<Delegate>& source, const Ref<Delegate>& value)
{
    if (!source || !value)
        return source;
    const Vector<Entry>& s = source->m_Entries;
    const Vector<Entry>& v = value->m_Entries;
    if (v.size() > s.size())
        return source;
    for (size_t start = s.size() - v.size() + 1; start-- > 0;)
    {
        bool match = true;
        for (size_t i = 0; i < v.size() && match; ++i)
            match = SameEntry(s[start + i], v[i]);
        if (!match)
            continue;
        if (s.size() == v.size())
            return nullptr;
        Ref<Delegate> d = New<Delegate>();
        if (!d)
            return source;
        d->m_DelegateClass = source->m_DelegateClass;
        d->m_Entries.assign(s.begin(), s.begin() + ptrdiff_t(start));
        d->m_Entries.insert(d->m_Entries.end(), s.begin() + ptrdiff_t(start + v.size()), s.end());
        return d;
    }
    return source;
}

Ref<Object> Delegate::Invoke(void** args, Ref<Exception>& exceptionOut) const
{
    Ref<Object> result;
    exceptionOut = nullptr;
    for (const Entry& e : m_Entries)
    {
        // Held for the call: the entry alone does not keep the target alive.
        Ref<Object> target = e.GetTarget();
        result = e.GetMethod()->Invoke(target.Get(), args, exceptionOut);
        if (exceptionOut)
            return nullptr;
    }
    return result;
}

Ref<Object> Delegate::Call(void** args) const
{
    Ref<Exception> exception;
    Ref<Object> result = Invoke(args, exception);
    if (exception)
        Raise(std::move(exception));
    return result;
}

void EventField::Add(const Ref<Delegate>& d)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Value = Delegate::Combine(m_Value, d);
}

void EventField::Remove(const Ref<Delegate>& d)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Value = Delegate::Remove(m_Value, d);
}

Ref<Delegate> EventField::Get() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Value;
}
} // namespace managed
