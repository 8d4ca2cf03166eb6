#pragma once
// The collection interfaces (IEnumerable, ICollection, IList, IDictionary) as C++ bases with
// boxed-object members, so that bridge and reflection code reach any collection alike; the
// shared enumerator with its version check; element conversion between T and objects.
#include <initializer_list>
#include "platform/managed/Boxed.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Enumerator.h"

namespace managed
{
class Array;

class IEnumerable : public Object
{
public:
    static Class* StaticClass() { return Corlib().ienumerable; }
    virtual Ref<IEnumerator> GetEnumerator() = 0;
};

class ICollection : public IEnumerable
{
public:
    static Class* StaticClass() { return Corlib().icollection; }
    virtual int32_t get_Count() const = 0;
};

// Non-generic IList: elements as objects (values boxed).
class IList : public ICollection
{
public:
    static Class* StaticClass() { return Corlib().ilist; }
    virtual Ref<Object> GetItemObject(int32_t index) = 0;
    virtual void SetItemObject(int32_t index, Object* value) = 0;
    virtual int32_t AddObject(Object* value) = 0;
    virtual bool ContainsObject(Object* value) = 0;
    virtual int32_t IndexOfObject(Object* value) = 0;
    virtual void InsertObject(int32_t index, Object* value) = 0;
    virtual void RemoveObject(Object* value) = 0;
    virtual void RemoveAt(int32_t index) = 0;
    virtual void Clear() = 0;
};

// Non-generic IDictionary: keys and values as objects. A missing key reads as null.
class IDictionary : public ICollection
{
public:
    static Class* StaticClass() { return Corlib().idictionary; }
    virtual Ref<Object> GetItemObject(Object* key) = 0;
    virtual void SetItemObject(Object* key, Object* value) = 0;
    virtual void AddObject(Object* key, Object* value) = 0;
    virtual bool ContainsObject(Object* key) = 0;
    virtual void RemoveObject(Object* key) = 0;
    virtual void Clear() = 0;
    // Snapshots as object arrays, in enumeration order.
    virtual Ref<Array> GetKeysObject() = 0;
    virtual Ref<Array> GetValuesObject() = 0;
};

// System.Array's element functions (values boxed); IndexOutOfRangeException outside the
// bounds, the core library's exceptions for bad arguments.
Ref<Object> ArrayGetValue(Array* array, int64_t index);
void ArraySetValue(Array* array, Object* value, int64_t index);
void ArrayCopy(Array* source, int32_t sourceIndex, Array* destination, int32_t destinationIndex, int32_t length);
int32_t ArrayIndexOf(Array* array, Object* value);
void ArrayClear(Array* array, int32_t index, int32_t length);
// Array.Resize: a new array of the size with the common prefix (elementClass when null).
void ArrayResize(Ref<Array>& array, int32_t newSize, Class* elementClass);

// The enumerator of any enumerable object, arrays included (InvalidCastException for
// others, ArgumentNullException for null).
Ref<IEnumerator> GetEnumeratorOf(Object* enumerable);

[[noreturn]] void RaiseCollectionModified();
[[noreturn]] void RaiseIndexOutOfRange(const char* paramName = "index");
[[noreturn]] void RaiseEnumerationNotStarted();
// ArgumentException for an element of the wrong type given to a generic collection.
[[noreturn]] void RaiseWrongElementType(const Object* value, const Class* expected);
// The record shared by the collections' enumerator objects.
Class* GetCollectionEnumeratorClass();
// A constructed collection class: registered once per template instance.
Class* MakeConstructedClass(Class* definition, int32_t instanceSize, FactoryFunc factory,
                            std::initializer_list<Class*> arguments, std::initializer_list<Class*> interfaces);

namespace detail
{
template <typename T>
struct Elements
{
    static constexpr bool kIsRef = IsRef<T>::value;
    static Class* GetClass() { return ClassOfRef<T>::Get(); }

    static int32_t Hash(const T& v)
    {
        if constexpr (kIsRef)
            return ObjectHash(v.Get());
        else if constexpr (std::is_arithmetic_v<T>)
            return PrimitiveHash(v);
        else if constexpr (std::is_enum_v<T>)
            return PrimitiveHash(static_cast<std::underlying_type_t<T>>(v));
        else
        {
            uint32_t h = 2166136261u;
            const unsigned char* p = reinterpret_cast<const unsigned char*>(&v);
            for (size_t i = 0; i < sizeof(T); ++i)
                h = (h ^ p[i]) * 16777619u;
            return int32_t(h);
        }
    }
    static bool Equal(const T& a, const T& b)
    {
        if constexpr (kIsRef)
            return ObjectEquals(a.Get(), b.Get());
        else if constexpr (std::is_floating_point_v<T>)
            return PrimitiveEquals(a, b);
        else
            return a == b;
    }
    static Ref<Object> ToObject(const T& v)
    {
        if constexpr (kIsRef)
            return Ref<Object>(static_cast<Object*>(v.Get()));
        else
            return Ref<Object>(Box<T>(v).Get());
    }
    // The element an object stands for; raises ArgumentException when it is of another type
    // (null is accepted for references only).
    static T FromObject(Object* o)
    {
        Class* expected = GetClass();
        if constexpr (kIsRef)
        {
            typedef typename IsRef<T>::element E;
            if (o != nullptr && expected != nullptr && !o->GetClass()->IsSubclassOf(expected, true) &&
                expected != Corlib().object)
                RaiseWrongElementType(o, expected);
            return T(static_cast<E*>(o));
        }
        else
        {
            if (o == nullptr || o->GetClass() != expected)
                RaiseWrongElementType(o, expected);
            return Unbox<T>(o);
        }
    }
    static void Visit(const T& v, void (*visit)(Object*, void*), void* userData)
    {
        if constexpr (kIsRef)
        {
            if (v)
                visit(v.Get(), userData);
        }
        else
        {
            (void)v, (void)visit, (void)userData;
        }
    }
};
} // namespace detail

// The enumerator object of a collection C: walks C's slots through C::NextSlot and
// C::SlotObject, raising InvalidOperationException when C's version moved.
template <typename C>
class CollectionEnumerator final : public IEnumerator
{
public:
    explicit CollectionEnumerator(C* collection)
        : m_Collection(collection), m_Version(collection->Version())
    {
    }
    Class* GetClass() const override { return GetCollectionEnumeratorClass(); }
    bool MoveNext() override
    {
        if (m_Collection->Version() != m_Version)
            RaiseCollectionModified();
        if (m_Done)
            return false;
        if (!m_Collection->NextSlot(m_Cursor))
        {
            m_Done = true;
            return false;
        }
        return true;
    }
    Ref<Object> get_Current() override
    {
        if (m_Cursor < 0 || m_Done)
            RaiseEnumerationNotStarted();
        return m_Collection->SlotObject(m_Cursor);
    }
    void Reset() override
    {
        if (m_Collection->Version() != m_Version)
            RaiseCollectionModified();
        m_Cursor = -1;
        m_Done = false;
    }

private:
    Ref<C> m_Collection;
    int32_t m_Version;
    int32_t m_Cursor = -1;
    bool m_Done = false;
};

template <typename C>
Ref<IEnumerator> MakeCollectionEnumerator(C* collection)
{
    Ref<CollectionEnumerator<C>> e = New<CollectionEnumerator<C>>(collection);
    if (!e)
        RaiseException("System", "OutOfMemoryException", nullptr);
    return Ref<IEnumerator>(e.Get());
}

// C++ range-for over a collection, with the same version check: `for (auto& x : *list)`.
template <typename C, typename Value>
class CheckedIterator
{
public:
    CheckedIterator(const C* c, int32_t cursor) : m_Collection(c), m_Cursor(cursor), m_Version(c->Version()) {}
    Value operator*() const
    {
        if (m_Collection->Version() != m_Version)
            RaiseCollectionModified();
        return m_Collection->SlotValue(m_Cursor);
    }
    CheckedIterator& operator++()
    {
        if (m_Collection->Version() != m_Version)
            RaiseCollectionModified();
        if (!m_Collection->NextSlot(m_Cursor))
            m_Cursor = -1;
        return *this;
    }
    bool operator!=(const CheckedIterator& o) const { return m_Cursor != o.m_Cursor; }
    bool operator==(const CheckedIterator& o) const { return m_Cursor == o.m_Cursor; }

private:
    const C* m_Collection;
    int32_t m_Cursor;
    int32_t m_Version;
};

template <typename C, typename Value>
CheckedIterator<C, Value> CheckedBegin(const C* c)
{
    int32_t cursor = -1;
    if (!c->NextSlot(cursor))
        cursor = -1;
    return CheckedIterator<C, Value>(c, cursor);
}
} // namespace managed
