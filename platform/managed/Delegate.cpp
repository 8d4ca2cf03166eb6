#include "platform/managed/Delegate.h"

namespace managed
{
Class* Delegate::GetClass() const
{
    return m_DelegateClass != nullptr ? m_DelegateClass : Corlib().multicastDelegate;
}

Ref<Delegate> Delegate::Create(Ref<Object> target, Method* method, Class* delegateClass)
{
    if (method == nullptr)
        return nullptr;
    Ref<Delegate> d = New<Delegate>();
    if (!d)
        return nullptr;
    d->m_DelegateClass = delegateClass;
    d->m_Entries.push_back(Entry{std::move(target), method});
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
            match = s[start + i].target == v[i].target && s[start + i].method == v[i].method;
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
        result = e.method->Invoke(e.target.Get(), args, exceptionOut);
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
