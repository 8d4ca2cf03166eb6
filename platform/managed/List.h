#pragma once
// The core library's generic list: header, item array reference, int32 count, int32 version.
// Each List<T> registers its constructed class "List`1" on first use.
#include <algorithm>
#include "platform/managed/Collections.h"

namespace managed
{
template <typename T>
class List : public IList
{
    static constexpr bool kIsRef = detail::IsRef<T>::value;
    typedef detail::Elements<T> Ops;

public:
    static Class* StaticClass()
    {
        Corlib(); // the registry first: its lock comes before this initialisation's
        static Class* klass = MakeClass();
        return klass;
    }
    Class* GetClass() const override { return StaticClass(); }
    static Class* ElementClass() { return ClassOfRef<T>::Get(); }

    int32_t Count() const { return m_Size; }
    int32_t get_Count() const override { return m_Size; }
    int32_t Version() const { return m_Version; }
    int32_t Capacity() const { return m_Items ? int32_t(m_Items->GetLength()) : 0; }
    Array* Items() const { return m_Items.Get(); }

    T Get(int32_t index) const
    {
        CheckIndex(index);
        return Load(index);
    }
    T operator[](int32_t index) const { return Get(index); }
    void Set(int32_t index, const T& value)
    {
        CheckIndex(index);
        Store(index, value);
        ++m_Version;
    }
    void Add(const T& value)
    {
        if (m_Size == Capacity())
            Grow(m_Size + 1);
        Store(m_Size, value);
        ++m_Size;
        ++m_Version;
    }
    void AddRange(const List& other)
    {
        int32_t n = other.m_Size; // a list added to itself adds its current items once
        for (int32_t i = 0; i < n; ++i)
            Add(other.Load(i));
    }
    void Insert(int32_t index, const T& value)
    {
        if (index < 0 || index > m_Size)
            RaiseIndexOutOfRange();
        if (m_Size == Capacity())
            Grow(m_Size + 1);
        for (int32_t i = m_Size; i > index; --i)
            Store(i, Load(i - 1));
        Store(index, value);
        ++m_Size;
        ++m_Version;
    }
    void RemoveAt(int32_t index) override
    {
        CheckIndex(index);
        for (int32_t i = index; i + 1 < m_Size; ++i)
            Store(i, Load(i + 1));
        --m_Size;
        Store(m_Size, T());
        ++m_Version;
    }
    void RemoveRange(int32_t index, int32_t count)
    {
        if (index < 0 || count < 0 || m_Size - index < count)
            RaiseIndexOutOfRange();
        for (int32_t i = index; i + count < m_Size; ++i)
            Store(i, Load(i + count));
        for (int32_t i = m_Size - count; i < m_Size; ++i)
            Store(i, T());
        m_Size -= count;
        ++m_Version;
    }
    bool Remove(const T& value)
    {
        int32_t i = IndexOf(value);
        if (i < 0)
            return false;
        RemoveAt(i);
        return true;
    }
    int32_t IndexOf(const T& value) const
    {
        for (int32_t i = 0; i < m_Size; ++i)
            if (Ops::Equal(Load(i), value))
                return i;
        return -1;
    }
    bool Contains(const T& value) const { return IndexOf(value) >= 0; }
    void Clear() override
    {
        if constexpr (kIsRef)
            for (int32_t i = 0; i < m_Size; ++i)
                m_Items->SetRef(i, nullptr);
        m_Size = 0;
        ++m_Version;
    }
    void Reverse()
    {
        for (int32_t i = 0, j = m_Size - 1; i < j; ++i, --j)
        {
            T a = Load(i);
            Store(i, Load(j));
            Store(j, a);
        }
        ++m_Version;
    }
    // Sorts with a C++ "less" (default: operator< of values); not stable, as the core library.
    template <typename Less>
    void Sort(Less less)
    {
        Vector<T> values;
        values.reserve(size_t(m_Size));
        for (int32_t i = 0; i < m_Size; ++i)
            values.push_back(Load(i));
        std::sort(values.begin(), values.end(), less);
        for (int32_t i = 0; i < m_Size; ++i)
            Store(i, values[size_t(i)]);
        ++m_Version;
    }
    void Sort()
    {
        Sort([](const T& a, const T& b) { return a < b; });
    }
    // A new array of exactly the items.
    Ref<Array> ToArray() const
    {
        Ref<Array> a = Array::New(ElementClass(), uint64_t(m_Size));
        if (!a)
            RaiseException("System", "OutOfMemoryException", nullptr);
        for (int32_t i = 0; i < m_Size; ++i)
        {
            if constexpr (kIsRef)
                a->SetRef(i, m_Items->GetRef(i));
            else
                a->template Data<T>()[i] = m_Items->template Data<T>()[i];
        }
        return a;
    }
    // The constructor's capacity: the backing array holds at least `capacity` items (the
    // items kept, the size unchanged).
    void EnsureCapacity(int32_t capacity)
    {
        if (capacity > Capacity())
            Reallocate(capacity);
    }
    // As the engine's list-filling bindings do: a backing array shorter than `count` is
    // replaced by one of exactly `count`; the size is set and the version increased.
    void ResizeForFill(int32_t count)
    {
        if (Capacity() < count)
            m_Items = Array::New(ElementClass(), uint64_t(count));
        m_Size = count;
        ++m_Version;
    }

    // IList (elements as objects).
    Ref<Object> GetItemObject(int32_t index) override { return Ops::ToObject(Get(index)); }
    void SetItemObject(int32_t index, Object* value) override { Set(index, Ops::FromObject(value)); }
    int32_t AddObject(Object* value) override
    {
        Add(Ops::FromObject(value));
        return m_Size - 1;
    }
    bool ContainsObject(Object* value) override { return IsCompatible(value) && Contains(Ops::FromObject(value)); }
    int32_t IndexOfObject(Object* value) override { return IsCompatible(value) ? IndexOf(Ops::FromObject(value)) : -1; }
    void InsertObject(int32_t index, Object* value) override { Insert(index, Ops::FromObject(value)); }
    void RemoveObject(Object* value) override
    {
        if (IsCompatible(value))
            Remove(Ops::FromObject(value));
    }
    Ref<IEnumerator> GetEnumerator() override { return MakeCollectionEnumerator(this); }

    // Slots for the enumerators: the items in order.
    bool NextSlot(int32_t& cursor) const
    {
        if (cursor + 1 >= m_Size)
            return false;
        ++cursor;
        return true;
    }
    Ref<Object> SlotObject(int32_t cursor) const { return Ops::ToObject(Load(cursor)); }
    T SlotValue(int32_t cursor) const { return Load(cursor); }
    CheckedIterator<List, T> begin() const { return CheckedBegin<List, T>(this); }
    CheckedIterator<List, T> end() const { return CheckedIterator<List, T>(this, -1); }

    Ref<Array> m_Items;
    int32_t m_Size = 0;
    int32_t m_Version = 0;

private:
    bool IsCompatible(Object* value) const
    {
        if (value == nullptr)
            return kIsRef;
        Class* e = ElementClass();
        return kIsRef ? (e == Corlib().object || value->GetClass()->IsSubclassOf(e, true)) : value->GetClass() == e;
    }
    void CheckIndex(int32_t index) const
    {
        if (index < 0 || index >= m_Size)
            RaiseIndexOutOfRange();
    }
    T Load(int32_t index) const
    {
        if constexpr (kIsRef)
            return T(static_cast<typename detail::IsRef<T>::element*>(m_Items->GetRef(index)));
        else
            return m_Items->template Data<T>()[index];
    }
    void Store(int32_t index, const T& value)
    {
        if constexpr (kIsRef)
            m_Items->SetRef(index, value.Get());
        else
            m_Items->template Data<T>()[index] = value;
    }
    void Grow(int32_t needed)
    {
        int32_t capacity = Capacity() == 0 ? s_DefaultCapacity : Capacity() * 2;
        if (capacity < needed)
            capacity = needed;
        Reallocate(capacity);
    }
    void Reallocate(int32_t capacity)
    {
        Ref<Array> bigger = Array::New(ElementClass(), uint64_t(capacity));
        if (!bigger)
            RaiseException("System", "OutOfMemoryException", nullptr);
        for (int32_t i = 0; i < m_Size; ++i)
        {
            if constexpr (kIsRef)
                bigger->SetRef(i, m_Items->GetRef(i));
            else
                bigger->template Data<T>()[i] = m_Items->template Data<T>()[i];
        }
        m_Items = std::move(bigger);
    }

    static inline const int32_t s_DefaultCapacity = 4;
    static Class* MakeClass()
    {
        Class* elem = ElementClass();
        Class* k = MakeConstructedClass(Corlib().listDefinition, int32_t(sizeof(List)), &detail::DefaultFactory<List>,
                                        {elem}, {Corlib().ilist});
        Field* c = CreateField(k, "_defaultCapacity", Corlib().int32, 0, kFieldPrivate | kFieldStatic | kFieldLiteral);
        c->staticAddress = const_cast<int32_t*>(&s_DefaultCapacity);
        CreateField(k, "_items", elem != nullptr ? elem->GetArrayClass(1) : nullptr,
                    detail::MemberOffset(&List::m_Items), kFieldPrivate);
        CreateField(k, "_size", Corlib().int32, detail::MemberOffset(&List::m_Size), kFieldPrivate);
        CreateField(k, "_version", Corlib().int32, detail::MemberOffset(&List::m_Version), kFieldPrivate);
        AddMethod(k, "get_Count", &List::Count);
        AddMethod(k, "get_Item", &List::Get);
        AddMethod(k, "set_Item", &List::Set);
        AddMethod(k, "Add", &List::Add);
        AddMethod(k, "Insert", &List::Insert);
        AddMethod(k, "RemoveAt", &List::RemoveAt);
        AddMethod(k, "Remove", &List::Remove);
        AddMethod(k, "IndexOf", &List::IndexOf);
        AddMethod(k, "Contains", &List::Contains);
        AddMethod(k, "Clear", &List::Clear);
        AddMethod(k, "ToArray", &List::ToArray);
        AddMethod(k, "GetEnumerator", &List::GetEnumerator);
        AddConstructor<List>(k);
        return k;
    }
};

} // namespace managed
