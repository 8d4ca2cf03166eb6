#pragma once
// Queue<T> (first in, first out, over a ring buffer) and Stack<T> (last in, first out).
// Both raise InvalidOperationException when empty and check the version while enumerating;
// a stack enumerates from the top.
#include "platform/managed/Collections.h"
#include "platform/managed/TextSupport.h"

namespace managed
{
template <typename T>
class Queue : public ICollection
{
    typedef detail::Elements<T> Ops;

public:
    Queue() = default;
    // Room for `capacity` elements before the first growth; a negative one raises
    // ArgumentOutOfRangeException ("capacity").
    explicit Queue(int32_t capacity)
    {
        if (capacity < 0)
            RaiseArgumentOutOfRange("capacity", "Non-negative number required.");
        m_Ring.resize(size_t(capacity));
    }
    static Class* StaticClass()
    {
        Corlib(); // the registry first: its lock comes before this initialisation's
        static Class* klass = MakeClass();
        return klass;
    }
    Class* GetClass() const override { return StaticClass(); }
    int32_t Count() const { return m_Size; }
    int32_t Capacity() const { return int32_t(m_Ring.size()); }
    int32_t get_Count() const override { return m_Size; }
    int32_t Version() const { return m_Version; }

    void Enqueue(const T& value)
    {
        if (m_Size == int32_t(m_Ring.size()))
            Grow();
        m_Ring[size_t((m_Head + m_Size) % int32_t(m_Ring.size()))] = value;
        ++m_Size;
        ++m_Version;
    }
    T Dequeue()
    {
        if (m_Size == 0)
            RaiseException("System", "InvalidOperationException", "Queue empty.");
        T value = m_Ring[size_t(m_Head)];
        m_Ring[size_t(m_Head)] = T();
        m_Head = (m_Head + 1) % int32_t(m_Ring.size());
        --m_Size;
        ++m_Version;
        return value;
    }
    T Peek() const
    {
        if (m_Size == 0)
            RaiseException("System", "InvalidOperationException", "Queue empty.");
        return m_Ring[size_t(m_Head)];
    }
    bool Contains(const T& value) const
    {
        for (int32_t i = 0; i < m_Size; ++i)
            if (Ops::Equal(At(i), value))
                return true;
        return false;
    }
    void Clear()
    {
        for (T& v : m_Ring)
            v = T();
        m_Head = 0;
        m_Size = 0;
        ++m_Version;
    }

    Ref<IEnumerator> GetEnumerator() override { return MakeCollectionEnumerator(this); }
    bool NextSlot(int32_t& cursor) const
    {
        if (cursor + 1 >= m_Size)
            return false;
        ++cursor;
        return true;
    }
    Ref<Object> SlotObject(int32_t cursor) const { return Ops::ToObject(At(cursor)); }
    T SlotValue(int32_t cursor) const { return At(cursor); }
    CheckedIterator<Queue, T> begin() const { return CheckedBegin<Queue, T>(this); }
    CheckedIterator<Queue, T> end() const { return CheckedIterator<Queue, T>(this, -1); }

private:
    const T& At(int32_t i) const { return m_Ring[size_t((m_Head + i) % int32_t(m_Ring.size()))]; }
    void Grow()
    {
        Vector<T> bigger(m_Ring.empty() ? 4 : m_Ring.size() * 2);
        for (int32_t i = 0; i < m_Size; ++i)
            bigger[size_t(i)] = At(i);
        m_Ring.swap(bigger);
        m_Head = 0;
    }
    static void VisitReferences(Object* o, void (*visit)(Object*, void*), void* userData)
    {
        const Queue* q = static_cast<const Queue*>(o);
        for (int32_t i = 0; i < q->m_Size; ++i)
            Ops::Visit(q->At(i), visit, userData);
    }
    static Class* MakeClass()
    {
        Class* k = MakeConstructedClass(Corlib().queueDefinition, int32_t(sizeof(Queue)), &detail::DefaultFactory<Queue>,
                                        {Ops::GetClass()}, {Corlib().icollection});
        k->visitReferences = &VisitReferences;
        AddMethod(k, "get_Count", &Queue::Count);
        AddMethod(k, "Enqueue", &Queue::Enqueue);
        AddMethod(k, "Dequeue", &Queue::Dequeue);
        AddMethod(k, "Peek", &Queue::Peek);
        AddMethod(k, "Contains", &Queue::Contains);
        AddMethod(k, "Clear", &Queue::Clear);
        AddMethod(k, "GetEnumerator", &Queue::GetEnumerator);
        AddConstructor<Queue>(k);
        return k;
    }

    Vector<T> m_Ring;
    int32_t m_Head = 0;
    int32_t m_Size = 0;
    int32_t m_Version = 0;
};

template <typename T>
class Stack : public ICollection
{
    typedef detail::Elements<T> Ops;

public:
    static Class* StaticClass()
    {
        Corlib(); // the registry first: its lock comes before this initialisation's
        static Class* klass = MakeClass();
        return klass;
    }
    Class* GetClass() const override { return StaticClass(); }
    int32_t Count() const { return int32_t(m_Items.size()); }
    int32_t get_Count() const override { return Count(); }
    int32_t Version() const { return m_Version; }

    void Push(const T& value)
    {
        m_Items.push_back(value);
        ++m_Version;
    }
    T Pop()
    {
        if (m_Items.empty())
            RaiseException("System", "InvalidOperationException", "Stack empty.");
        T value = m_Items.back();
        m_Items.pop_back();
        ++m_Version;
        return value;
    }
    T Peek() const
    {
        if (m_Items.empty())
            RaiseException("System", "InvalidOperationException", "Stack empty.");
        return m_Items.back();
    }
    bool Contains(const T& value) const
    {
        for (const T& v : m_Items)
            if (Ops::Equal(v, value))
                return true;
        return false;
    }
    void Clear()
    {
        m_Items.clear();
        ++m_Version;
    }

    Ref<IEnumerator> GetEnumerator() override { return MakeCollectionEnumerator(this); }
    // Cursor i is the i-th from the top.
    bool NextSlot(int32_t& cursor) const
    {
        if (cursor + 1 >= Count())
            return false;
        ++cursor;
        return true;
    }
    Ref<Object> SlotObject(int32_t cursor) const { return Ops::ToObject(SlotValue(cursor)); }
    T SlotValue(int32_t cursor) const { return m_Items[m_Items.size() - 1 - size_t(cursor)]; }
    CheckedIterator<Stack, T> begin() const { return CheckedBegin<Stack, T>(this); }
    CheckedIterator<Stack, T> end() const { return CheckedIterator<Stack, T>(this, -1); }

private:
    static void VisitReferences(Object* o, void (*visit)(Object*, void*), void* userData)
    {
        for (const T& v : static_cast<const Stack*>(o)->m_Items)
            Ops::Visit(v, visit, userData);
    }
    static Class* MakeClass()
    {
        Class* k = MakeConstructedClass(Corlib().stackDefinition, int32_t(sizeof(Stack)), &detail::DefaultFactory<Stack>,
                                        {Ops::GetClass()}, {Corlib().icollection});
        k->visitReferences = &VisitReferences;
        AddMethod(k, "get_Count", &Stack::Count);
        AddMethod(k, "Push", &Stack::Push);
        AddMethod(k, "Pop", &Stack::Pop);
        AddMethod(k, "Peek", &Stack::Peek);
        AddMethod(k, "Contains", &Stack::Contains);
        AddMethod(k, "Clear", &Stack::Clear);
        AddMethod(k, "GetEnumerator", &Stack::GetEnumerator);
        AddConstructor<Stack>(k);
        return k;
    }

    Vector<T> m_Items;
    int32_t m_Version = 0;
};
} // namespace managed
