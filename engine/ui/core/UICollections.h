#pragma once
// The UI library's small building blocks: IndexedList (an ordered set with constant-time add,
// membership and swap removal), InstancePool (a stack of reusable objects with get and release
// actions), SharedListPool (one process-wide pool of empty managed lists per element type) and
// PropertySetter (set-if-changed). Main thread only.
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <vector>
#include "engine/core/memory/STLAllocator.h"
#include "engine/scripting/api/Color.h"
#include "platform/managed/List.h"

namespace QuarnEngine
{
class Object;
}

namespace UICore
{
// The managed errors the collections raise (each throws the managed exception).
struct CollectionErrors
{
    [[noreturn]] static void RaiseOutOfRange();
    [[noreturn]] static void RaiseNullItem();
    [[noreturn]] static void RaiseNotSupported(const char* what);
    [[noreturn]] static void RaiseNotImplemented(const char* what);
    // The repeated-release error of InstancePool.
    static void LogRepeatedRelease();
};

// How an IndexedList hashes, compares and holds its items. The default: the value's own hash
// and ==, nothing held. A managed reference (Ref) holds its object by itself.
template <typename T>
struct IndexedListTraits
{
    static size_t Hash(const T& v) { return std::hash<T>()(v); }
    static bool Equal(const T& a, const T& b) { return a == b; }
    static bool IsNull(const T& v)
    {
        if constexpr (std::is_pointer_v<T>)
            return v == nullptr;
        else
            return false;
    }
};

template <typename U>
struct IndexedListTraits<managed::Ref<U>>
{
    static size_t Hash(const managed::Ref<U>& v) { return std::hash<const void*>()(v.Get()); }
    static bool Equal(const managed::Ref<U>& a, const managed::Ref<U>& b) { return a.Get() == b.Get(); }
    static bool IsNull(const managed::Ref<U>& v) { return v.Get() == nullptr; }
};

template <typename T, typename Traits = IndexedListTraits<T>>
class IndexedList
{
public:
    IndexedList() = default;
    IndexedList(const IndexedList&) = delete;
    IndexedList& operator=(const IndexedList&) = delete;

    // Appends an item that is not in the set yet (callers use AddUnique unless the set is new).
    void Add(const T& item)
    {
        CheckItem(item);
        m_Items.push_back(item);
        m_IndexOf[item] = int32_t(m_Items.size() - 1);
    }
    bool AddUnique(const T& item)
    {
        CheckItem(item);
        if (m_IndexOf.find(item) != m_IndexOf.end())
            return false;
        Add(item);
        return true;
    }
    bool Remove(const T& item)
    {
        CheckItem(item);
        typename Map::iterator it = m_IndexOf.find(item);
        if (it == m_IndexOf.end())
            return false;
        RemoveAt(it->second);
        return true;
    }
    // Swap removal: only the former last item moves, into the hole.
    void RemoveAt(int32_t index)
    {
        CheckIndex(index);
        T item = m_Items[size_t(index)];
        m_IndexOf.erase(item);
        const size_t last = m_Items.size() - 1;
        if (size_t(index) != last)
        {
            m_Items[size_t(index)] = m_Items[last];
            m_IndexOf[m_Items[size_t(index)]] = index;
        }
        m_Items.pop_back();
    }
    template <typename Predicate>
    void RemoveAll(Predicate&& predicate)
    {
        int32_t i = 0;
        while (i < Count())
        {
            if (predicate(m_Items[size_t(i)]))
                Remove(T(m_Items[size_t(i)]));
            else
                ++i;
        }
    }
    // Sorts with a comparison (negative, zero, positive) and re-indexes; not stable.
    template <typename Comparison>
    void Sort(Comparison&& comparison)
    {
        std::sort(m_Items.begin(), m_Items.end(), [&](const T& a, const T& b) { return comparison(a, b) < 0; });
        for (size_t i = 0; i < m_Items.size(); ++i)
            m_IndexOf[m_Items[i]] = int32_t(i);
    }
    void Clear()
    {
        m_Items.clear();
        m_IndexOf.clear();
    }
    bool Contains(const T& item) const
    {
        CheckItem(item);
        return m_IndexOf.find(item) != m_IndexOf.end();
    }
    int32_t IndexOf(const T& item) const
    {
        CheckItem(item);
        typename Map::const_iterator it = m_IndexOf.find(item);
        return it == m_IndexOf.end() ? -1 : it->second;
    }
    int32_t Count() const { return int32_t(m_Items.size()); }
    const T& Get(int32_t index) const
    {
        CheckIndex(index);
        return m_Items[size_t(index)];
    }
    const T& operator[](int32_t index) const { return Get(index); }
    // Element write: the item now at the index leaves the map; the new one must not be in the set.
    void Set(int32_t index, const T& item)
    {
        CheckIndex(index);
        CheckItem(item);
        m_IndexOf.erase(m_Items[size_t(index)]);
        m_Items[size_t(index)] = item;
        m_IndexOf[item] = index;
    }
    template <typename Out>
    void CopyTo(Out* array, int32_t start) const
    {
        for (size_t i = 0; i < m_Items.size(); ++i)
            array[size_t(start) + i] = m_Items[i];
    }
    bool IsReadOnly() const { return false; }
    // Refused: the set keeps no positions for inserted items.
    [[noreturn]] void Insert(int32_t, const T&) { CollectionErrors::RaiseNotSupported("IndexedList.Insert"); }
    // Refused: callers walk the set by index.
    [[noreturn]] void GetEnumerator() const { CollectionErrors::RaiseNotImplemented("IndexedList.GetEnumerator"); }

private:
    struct HashOf
    {
        size_t operator()(const T& v) const { return Traits::Hash(v); }
    };
    struct EqualOf
    {
        bool operator()(const T& a, const T& b) const { return Traits::Equal(a, b); }
    };
    typedef std::unordered_map<T, int32_t, HashOf, EqualOf, stl_allocator<std::pair<const T, int32_t>, kMemManaged>>
        Map;

    void CheckIndex(int32_t index) const
    {
        if (index < 0 || size_t(index) >= m_Items.size())
            CollectionErrors::RaiseOutOfRange();
    }
    static void CheckItem(const T& item)
    {
        if (Traits::IsNull(item))
            CollectionErrors::RaiseNullItem();
    }

    std::vector<T, stl_allocator<T, kMemManaged>> m_Items;
    Map m_IndexOf;
};

// A stack of idle objects; elements are made with New() when the stack is empty. The pool owns
// the idle elements; a borrower owns what it got until it releases it.
template <typename E>
class InstancePool
{
public:
    typedef void (*Action)(E& element);
    InstancePool(Action onGet = nullptr, Action onRelease = nullptr) : m_OnGet(onGet), m_OnRelease(onRelease) {}
    InstancePool(const InstancePool&) = delete;
    InstancePool& operator=(const InstancePool&) = delete;

    E Get()
    {
        E element;
        if (m_Free.empty())
        {
            element = Create();
            ++m_CountAll;
        }
        else
        {
            element = m_Free.back();
            m_Free.pop_back();
        }
        if (m_OnGet != nullptr)
            m_OnGet(element);
        return element;
    }
    // The element on top of the stack given back again is logged and not stacked twice: carried
    // out, it would be handed to two borrowers.
    void Release(const E& element)
    {
        if (!m_Free.empty() && Same(m_Free.back(), element))
        {
            CollectionErrors::LogRepeatedRelease();
            return;
        }
        E held = element;
        if (m_OnRelease != nullptr)
            m_OnRelease(held);
        m_Free.push_back(held);
    }
    int32_t CountAll() const { return m_CountAll; }
    int32_t CountInactive() const { return int32_t(m_Free.size()); }
    int32_t CountActive() const { return m_CountAll - CountInactive(); }

private:
    static E Create()
    {
        if constexpr (std::is_pointer_v<E>)
            return new std::remove_pointer_t<E>();
        else
            return managed::New<typename E::ElementType>();
    }
    static bool Same(const E& a, const E& b)
    {
        if constexpr (std::is_pointer_v<E>)
            return a == b;
        else
            return a.Get() == b.Get();
    }

    std::vector<E, stl_allocator<E, kMemManaged>> m_Free;
    Action m_OnGet;
    Action m_OnRelease;
    int32_t m_CountAll = 0;
};

// A managed reference with its element type named, for pools of managed objects.
template <typename U>
struct PooledRef : public managed::Ref<U>
{
    typedef U ElementType;
    PooledRef() = default;
    PooledRef(const managed::Ref<U>& r) : managed::Ref<U>(r) {}
};

// One static pool of empty lists per element type; released lists come back emptied, with
// their storage kept.
template <typename E>
struct SharedListPool
{
    typedef managed::List<E> ListType;
    static InstancePool<PooledRef<ListType>>& Pool()
    {
        static InstancePool<PooledRef<ListType>>* pool =
            new InstancePool<PooledRef<ListType>>(nullptr, &EmptyList);
        return *pool;
    }
    static managed::Ref<ListType> Get() { return Pool().Get(); }
    static void Release(const managed::Ref<ListType>& list) { Pool().Release(PooledRef<ListType>(list)); }

private:
    static void EmptyList(PooledRef<ListType>& list) { list->Clear(); }
};

// A borrowed list that goes back to its pool when the scope ends (also when it is left by a
// managed exception).
template <typename E>
class PooledList
{
public:
    PooledList() : m_List(SharedListPool<E>::Get()) {}
    ~PooledList() { SharedListPool<E>::Release(m_List); }
    PooledList(const PooledList&) = delete;
    PooledList& operator=(const PooledList&) = delete;
    managed::List<E>* operator->() const { return m_List.Get(); }
    managed::List<E>* Get() const { return m_List.Get(); }

private:
    managed::Ref<managed::List<E>> m_List;
};

struct PropertySetter
{
    // Exact float comparison of the four channels.
    static bool SetColorIfChanged(QuarnEngine::Color& field, const QuarnEngine::Color& value)
    {
        if (field.r == value.r && field.g == value.g && field.b == value.b && field.a == value.a)
            return false;
        field = value;
        return true;
    }
    template <typename T>
    static bool SetValueIfChanged(T& field, const T& value)
    {
        if (field == value)
            return false;
        field = value;
        return true;
    }
    // Engine objects compare under the engine object equality (a destroyed object equals null);
    // other objects by their own Equals.
    template <typename U>
    static bool SetReferenceIfChanged(managed::Ref<U>& field, const managed::Ref<U>& value)
    {
        if (ReferencesEqual(field.Get(), value.Get()))
            return false;
        field = value;
        return true;
    }
    static bool ReferencesEqual(const managed::Object* field, const managed::Object* value);
};
} // namespace UICore
