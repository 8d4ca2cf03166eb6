#pragma once
// The core library's generic list: header, item array reference, int32 count, int32 version.
// Each List<T> registers its constructed class "List`1" on first use.
#include <mutex>
#include "platform/managed/ClassBuilder.h"

namespace managed
{
template <typename T>
class List : public Object
{
    static constexpr bool kIsRef = detail::IsRef<T>::value;

public:
    static Class* StaticClass()
    {
        static Class* klass = MakeClass();
        return klass;
    }
    Class* GetClass() const override { return StaticClass(); }
    static Class* ElementClass() { return ClassOfRef<T>::Get(); }

    int32_t Count() const { return m_Size; }
    int32_t Version() const { return m_Version; }
    int32_t Capacity() const { return m_Items ? int32_t(m_Items->GetLength()) : 0; }
    Array* Items() const { return m_Items.Get(); }

    T Get(int32_t index) const
    {
        CheckIndex(index);
        if constexpr (kIsRef)
            return T(static_cast<typename detail::IsRef<T>::element*>(m_Items->GetRef(index)));
        else
            return m_Items->template Data<T>()[index];
    }
    void Set(int32_t index, const T& value)
    {
        CheckIndex(index);
        Store(index, value);
        ++m_Version;
    }
    void Add(const T& value)
    {
        if (m_Size == Capacity())
            Grow(m_Size == 0 ? 4 : m_Size * 2);
        Store(m_Size, value);
        ++m_Size;
        ++m_Version;
    }
    void Clear()
    {
        if constexpr (kIsRef)
            for (int32_t i = 0; i < m_Size; ++i)
                m_Items->SetRef(i, nullptr);
        m_Size = 0;
        ++m_Version;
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

    Ref<Array> m_Items;
    int32_t m_Size = 0;
    int32_t m_Version = 0;

private:
    void CheckIndex(int32_t index) const
    {
        if (index < 0 || index >= m_Size)
            RaiseException("System", "ArgumentOutOfRangeException", "Index was out of range.");
    }
    void Store(int32_t index, const T& value)
    {
        if constexpr (kIsRef)
            m_Items->SetRef(index, value.Get());
        else
            m_Items->template Data<T>()[index] = value;
    }
    void Grow(int32_t capacity)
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
        Image* corlib = GetCorlib();
        Class* k = CreateClass(corlib, "System.Collections.Generic", "List`1");
        k->kind = kClassKindGenericInstance;
        k->typeCode = kTypeGenericInst;
        k->parent = Corlib().object;
        k->instanceSize = int32_t(sizeof(List));
        k->genericArguments.push_back(ElementClass());
        k->factory = &detail::DefaultFactory<List>;
        Field* c = CreateField(k, "_defaultCapacity", Corlib().int32, 0, kFieldPrivate | kFieldStatic | kFieldLiteral);
        c->staticAddress = const_cast<int32_t*>(&s_DefaultCapacity);
        Class* elem = ElementClass();
        CreateField(k, "_items", elem != nullptr ? elem->GetArrayClass(1) : nullptr,
                    detail::MemberOffset(&List::m_Items), kFieldPrivate);
        CreateField(k, "_size", Corlib().int32, detail::MemberOffset(&List::m_Size), kFieldPrivate);
        CreateField(k, "_version", Corlib().int32, detail::MemberOffset(&List::m_Version), kFieldPrivate);
        return k;
    }
};

} // namespace managed
