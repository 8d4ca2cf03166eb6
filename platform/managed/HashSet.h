#pragma once
// HashSet<T>: slots in insertion order (freed ones reused first), chained buckets, the
// default comparer; enumeration checks the version.
#include "platform/managed/Collections.h"

namespace managed
{
template <typename T>
class HashSet : public ICollection
{
    typedef detail::Elements<T> Ops;

public:
    struct Slot
    {
        int32_t hashCode; // -1: free
        int32_t next;
        T value;
    };

    static Class* StaticClass()
    {
        Corlib(); // the registry first: its lock comes before this initialisation's
        static Class* klass = MakeClass();
        return klass;
    }
    Class* GetClass() const override { return StaticClass(); }

    int32_t Count() const { return m_Count - m_FreeCount; }
    int32_t get_Count() const override { return Count(); }
    int32_t Version() const { return m_Version; }

    // False when the value is already present.
    bool Add(const T& value)
    {
        if (Find(value) >= 0)
            return false;
        if (m_Buckets.empty())
            Rebuild(4);
        int32_t index;
        if (m_FreeCount > 0)
        {
            index = m_FreeList;
            m_FreeList = m_Slots[size_t(index)].next;
            --m_FreeCount;
        }
        else
        {
            if (m_Count == int32_t(m_Slots.size()))
                Rebuild(m_Slots.size() * 2);
            index = m_Count++;
        }
        int32_t hash = HashOf(value);
        Slot& s = m_Slots[size_t(index)];
        s.hashCode = hash;
        s.value = value;
        size_t b = size_t(hash) & (m_Buckets.size() - 1);
        s.next = m_Buckets[b];
        m_Buckets[b] = index;
        ++m_Version;
        return true;
    }
    bool Contains(const T& value) const { return Find(value) >= 0; }
    bool Remove(const T& value)
    {
        if (m_Buckets.empty())
            return false;
        int32_t hash = HashOf(value);
        size_t b = size_t(hash) & (m_Buckets.size() - 1);
        int32_t last = -1;
        for (int32_t i = m_Buckets[b]; i >= 0; last = i, i = m_Slots[size_t(i)].next)
        {
            Slot& s = m_Slots[size_t(i)];
            if (s.hashCode == hash && Ops::Equal(s.value, value))
            {
                if (last < 0)
                    m_Buckets[b] = s.next;
                else
                    m_Slots[size_t(last)].next = s.next;
                s.hashCode = -1;
                s.value = T();
                s.next = m_FreeList;
                m_FreeList = i;
                ++m_FreeCount;
                ++m_Version;
                return true;
            }
        }
        return false;
    }
    void Clear()
    {
        m_Buckets.clear();
        m_Slots.clear();
        m_Count = 0;
        m_FreeList = -1;
        m_FreeCount = 0;
        ++m_Version;
    }
    void UnionWith(const HashSet& other)
    {
        Vector<T> values = other.ToVector();
        for (const T& v : values)
            Add(v);
    }
    void ExceptWith(const HashSet& other)
    {
        Vector<T> values = other.ToVector();
        for (const T& v : values)
            Remove(v);
    }
    void IntersectWith(const HashSet& other)
    {
        Vector<T> mine = ToVector();
        for (const T& v : mine)
            if (!other.Contains(v))
                Remove(v);
    }
    bool SetEquals(const HashSet& other) const
    {
        if (other.Count() != Count())
            return false;
        for (int32_t i = 0; i < m_Count; ++i)
            if (m_Slots[size_t(i)].hashCode >= 0 && !other.Contains(m_Slots[size_t(i)].value))
                return false;
        return true;
    }
    Vector<T> ToVector() const
    {
        Vector<T> out;
        for (int32_t i = 0; i < m_Count; ++i)
            if (m_Slots[size_t(i)].hashCode >= 0)
                out.push_back(m_Slots[size_t(i)].value);
        return out;
    }

    Ref<IEnumerator> GetEnumerator() override { return MakeCollectionEnumerator(this); }
    bool NextSlot(int32_t& cursor) const
    {
        for (int32_t i = cursor + 1; i < m_Count; ++i)
            if (m_Slots[size_t(i)].hashCode >= 0)
            {
                cursor = i;
                return true;
            }
        return false;
    }
    Ref<Object> SlotObject(int32_t cursor) const { return Ops::ToObject(m_Slots[size_t(cursor)].value); }
    T SlotValue(int32_t cursor) const { return m_Slots[size_t(cursor)].value; }
    CheckedIterator<HashSet, T> begin() const { return CheckedBegin<HashSet, T>(this); }
    CheckedIterator<HashSet, T> end() const { return CheckedIterator<HashSet, T>(this, -1); }

private:
    static int32_t HashOf(const T& v)
    {
        uint32_t h = uint32_t(Ops::Hash(v)) * 2654435769u;
        return int32_t((h ^ (h >> 16)) & 0x7FFFFFFF);
    }
    int32_t Find(const T& value) const
    {
        if (m_Buckets.empty())
            return -1;
        int32_t hash = HashOf(value);
        for (int32_t i = m_Buckets[size_t(hash) & (m_Buckets.size() - 1)]; i >= 0; i = m_Slots[size_t(i)].next)
            if (m_Slots[size_t(i)].hashCode == hash && Ops::Equal(m_Slots[size_t(i)].value, value))
                return i;
        return -1;
    }
    void Rebuild(size_t size)
    {
        m_Slots.resize(size);
        for (size_t i = size_t(m_Count); i < size; ++i)
            m_Slots[i].hashCode = -1;
        m_Buckets.assign(size, -1);
        for (int32_t i = 0; i < m_Count; ++i)
        {
            Slot& s = m_Slots[size_t(i)];
            if (s.hashCode < 0)
                continue;
            size_t b = size_t(s.hashCode) & (size - 1);
            s.next = m_Buckets[b];
            m_Buckets[b] = i;
        }
    }
    static void VisitReferences(Object* o, void (*visit)(Object*, void*), void* userData)
    {
        const HashSet* h = static_cast<const HashSet*>(o);
        for (int32_t i = 0; i < h->m_Count; ++i)
            if (h->m_Slots[size_t(i)].hashCode >= 0)
                Ops::Visit(h->m_Slots[size_t(i)].value, visit, userData);
    }
    static bool AddMember(HashSet* self, T v) { return self->Add(v); }
    static bool ContainsMember(HashSet* self, T v) { return self->Contains(v); }
    static bool RemoveMember(HashSet* self, T v) { return self->Remove(v); }
    static Class* MakeClass()
    {
        Class* k = MakeConstructedClass(Corlib().hashSetDefinition, int32_t(sizeof(HashSet)),
                                        &detail::DefaultFactory<HashSet>, {Ops::GetClass()}, {Corlib().icollection});
        k->visitReferences = &VisitReferences;
        AddMethod(k, "get_Count", &HashSet::Count);
        AddSelfMethod(k, "Add", &AddMember);
        AddSelfMethod(k, "Contains", &ContainsMember);
        AddSelfMethod(k, "Remove", &RemoveMember);
        AddMethod(k, "Clear", &HashSet::Clear);
        AddMethod(k, "GetEnumerator", &HashSet::GetEnumerator);
        AddConstructor<HashSet>(k);
        return k;
    }

    Vector<int32_t> m_Buckets;
    Vector<Slot> m_Slots;
    int32_t m_Count = 0;
    int32_t m_FreeList = -1;
    int32_t m_FreeCount = 0;
    int32_t m_Version = 0;
};
} // namespace managed
