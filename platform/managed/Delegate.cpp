#include "platform/managed/Delegate.h"
#include <utility>

namespace managed
{
Class* Delegate::GetClass() const
{
    return m_DelegateClass != nullptr ? m_DelegateClass : Corlib().multicastDelegate;
}

Delegate::Entry::Entry(Object* target, Method* method, DelegateTargetHold hold) : m_Method(method)
{
    if (target == nullptr)
        return;
    if (hold == kDelegateTargetWeak)
        m_Handle = GCHandleNew(target, kGCHandleKindWeak);
    else
    {
        target->AddRef();
        m_Target = target;
    }
}

Delegate::Entry::Entry(const Entry& other) : m_Method(other.m_Method)
{
    if (other.m_Target != nullptr)
    {
        other.m_Target->AddRef();
        m_Target = other.m_Target;
    }
    else if (other.IsWeak())
    {
        Ref<Object> target = other.GetTarget();
        m_Handle = target ? GCHandleNew(target.Get(), kGCHandleKindWeak) : kTargetGone;
    }
}

Delegate::Entry& Delegate::Entry::operator=(const Entry& other)
{
    if (this != &other)
    {
        Entry copy(other);
        std::swap(m_Target, copy.m_Target);
        std::swap(m_Handle, copy.m_Handle);
        std::swap(m_Method, copy.m_Method);
    }
    return *this;
}

Delegate::Entry::~Entry()
{
    if (m_Handle != kNoTarget && m_Handle != kTargetGone)
        GCHandleFree(m_Handle);
    if (m_Target != nullptr)
        m_Target->Release();
}

Ref<Object> Delegate::Entry::GetTarget() const
{
    if (m_Target != nullptr)
        return Ref<Object>(m_Target);
    if (m_Handle == kNoTarget || m_Handle == kTargetGone)
        return nullptr;
    return GCHandleGetTarget(m_Handle);
}

bool Delegate::Entry::IsTargetGone() const
{
    if (!HasTarget())
        return false;
    Ref<Object> target = GetTarget();
    return !target || target->Equals(nullptr);
}

Delegate::Entry Delegate::Entry::MadeWeak() const
{
    if (m_Target == nullptr)
        return *this;
    return Entry(m_Target, m_Method, kDelegateTargetWeak);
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

Ref<Delegate> Delegate::Create(const Ref<Object>& target, Method* method, Class* delegateClass,
                               DelegateTargetHold hold)
{
    if (method == nullptr)
        return nullptr;
    Ref<Delegate> d = New<Delegate>();
    if (!d)
        return nullptr;
    d->m_DelegateClass = delegateClass;
    d->m_Entries.emplace_back(target.Get(), method, hold);
    return d;
}

Ref<Delegate> Delegate::OfEntry(const Entry& entry, Class* delegateClass)
{
    if (entry.GetMethod() == nullptr)
        return nullptr;
    Ref<Delegate> d = New<Delegate>();
    if (!d)
        return nullptr;
    d->m_DelegateClass = delegateClass;
    d->m_Entries.push_back(entry);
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

Ref<Delegate> Delegate::WithWeakTargets() const
{
    Ref<Delegate> d = New<Delegate>();
    if (!d)
        return nullptr;
    d->m_DelegateClass = m_DelegateClass;
    d->m_Entries.reserve(m_Entries.size());
    for (const Entry& e : m_Entries)
        d->m_Entries.push_back(e.MadeWeak());
    return d;
}

bool Delegate::Equals(const Object* other) const
{
    const Delegate* o = dynamic_cast<const Delegate*>(other);
    if (o == nullptr || o->GetClass() != GetClass() || o->m_Entries.size() != m_Entries.size())
        return false;
    for (size_t i = 0; i < m_Entries.size(); ++i)
        if (!SameEntry(m_Entries[i], o->m_Entries[i]))
            return false;
    return true;
}

int32_t Delegate::GetHashCode() const
{
    if (m_Entries.empty())
        return 0;
    return int32_t(reinterpret_cast<uintptr_t>(m_Entries[0].GetMethod()) >> 4);
}

Ref<Object> Delegate::Invoke(void** args, Ref<Exception>& exceptionOut) const
{
    Ref<Object> result;
    exceptionOut = nullptr;
    for (const Entry& e : m_Entries)
    {
        // Held for the call: a weak entry alone does not keep its target alive. Asked just
        // before the call: an earlier entry may have released what a later one stands for. The
        // rule is IsTargetGone's: collected, or equal to null (an engine object destroyed).
        Ref<Object> target = e.GetTarget();
        if (e.HasTarget() && (!target || target->Equals(nullptr)))
            continue;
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
