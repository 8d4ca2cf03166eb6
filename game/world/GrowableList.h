#pragma once
// GrowableList<T>: an array-backed list whose storage doubles (64 slots at least) with front and
// back insertion and removal. Removal writes the default value into the freed slot (no stale
// reference stays in the storage); Clear writes nothing. Equality: integers by value, floats by
// value with NaN equal to NaN, references by the element's own Equals (an empty element met
// before a match raises NullReferenceException). Main thread only, no locking.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include "platform/managed/Collections.h"
#include "platform/managed/Runtime.h"

namespace VelmoraGame
{
namespace growablelist_detail
{
template <typename T> struct IsRef : std::false_type
{
};
template <typename U> struct IsRef<managed::Ref<U>> : std::true_type
{
};

template <typename T> bool ItemEquals(const T& element, const T& item)
{
    if constexpr (std::is_floating_point_v<T>)
        return element == item || (std::isnan(element) && std::isnan(item));
    else if constexpr (IsRef<T>::value || std::is_pointer_v<T>)
    {
        if (!element)
            managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
        return element->Equals(item ? &*item : nullptr);
    }
    else
        return element == item;
}
} // namespace growablelist_detail

template <typename T>
class GrowableList
{
public:
    static const int32_t kMinimumCapacity = 64;

    GrowableList() = default;
    GrowableList(const GrowableList&) = delete;
    GrowableList& operator=(const GrowableList&) = delete;

    int32_t Count() const { return m_Count; }
    int32_t Capacity() const { return m_Capacity; }

    // Reads or writes the storage at the index (the count is not consulted); outside the
    // storage an IndexOutOfRangeException.
    T& operator[](int32_t index)
    {
        if (index < 0 || index >= m_Capacity)
            managed::RaiseIndexOutOfRange();
        return m_Items[index];
    }
    const T& operator[](int32_t index) const { return const_cast<GrowableList&>(*this)[index]; }
    T Get(int32_t index) const { return (*this)[index]; }
    void Set(int32_t index, T value) { (*this)[index] = std::move(value); }

    void AllocateMore()
    {
        const int32_t capacity = m_Items ? (2 * m_Capacity > kMinimumCapacity ? 2 * m_Capacity : kMinimumCapacity)
                                         : kMinimumCapacity;
        if constexpr (kManagedStorage)
        {
            // Plain values live in a managed array, as the runtime's own lists keep them (its
            // allocator keeps freed blocks for reuse).
            managed::Ref<managed::Array> storage = managed::Array::New(managed::ClassOf<T>(), uint64_t(capacity));
            if (m_Items && m_Count > 0)
                std::memcpy(storage->GetData(), m_Items, sizeof(T) * size_t(m_Capacity));
            m_Storage = std::move(storage);
            m_Items = m_Storage->template Data<T>();
        }
        else
        {
            std::unique_ptr<T[]> items(new T[size_t(capacity)]());
            if (m_Items && m_Count > 0)
                for (int32_t i = 0; i < m_Capacity; ++i)
                    items[i] = std::move(m_Items[i]);
            m_Owned = std::move(items);
            m_Items = m_Owned.get();
        }
        m_Capacity = capacity;
    }

    void Clear() { m_Count = 0; }

    T First() const { return m_Items && m_Count > 0 ? m_Items[0] : T(); }
    T Last() const { return m_Count > 0 ? m_Items[m_Count - 1] : T(); }

    void Add(T item)
    {
        const int32_t count = m_Count;
        if (count == m_Capacity) // also true before the first growth (capacity 0)
            AllocateMore();
        m_Items[count] = std::move(item);
        m_Count = count + 1;
    }
    void AddFirst(T item) { Insert(std::move(item), 0); }
    // The caller keeps 0 <= index <= Count (outside the storage: IndexOutOfRangeException).
    void Insert(T item, int32_t index)
    {
        if (!m_Items || m_Count == m_Capacity)
            AllocateMore();
        if (index < 0 || index > m_Count)
            managed::RaiseIndexOutOfRange();
        for (int32_t i = m_Count; i > index; --i)
            m_Items[i] = std::move(m_Items[i - 1]);
        m_Items[index] = std::move(item);
        ++m_Count;
    }

    T RemoveFirst() { return RemoveAt(0); }
    // The caller keeps index < Count; an empty list answers the default value.
    T RemoveAt(int32_t index)
    {
        if (!m_Items || m_Count == 0)
            return T();
        if (index < 0 || index >= m_Count)
            managed::RaiseIndexOutOfRange();
        T item = std::move(m_Items[index]);
        --m_Count;
        for (int32_t i = index; i < m_Count; ++i)
            m_Items[i] = std::move(m_Items[i + 1]);
        m_Items[m_Count] = T();
        return item;
    }
    // Removes the first element equal to item and returns it; the default value when none is.
    T Remove(const T& item)
    {
        const int32_t index = IndexOf(item);
        return index >= 0 ? RemoveAt(index) : T();
    }
    T Pop()
    {
        const int32_t count = m_Count - 1;
        if (count < 0)
            return T();
        m_Count = count;
        T* slot = m_Items + count;
        T item = std::move(*slot);
        *slot = T();
        return item;
    }
    bool Contains(const T& item) const { return IndexOf(item) >= 0; }

    int32_t IndexOf(const T& item) const
    {
        for (int32_t i = 0; i < m_Count; ++i)
            if (growablelist_detail::ItemEquals(m_Items[i], item))
                return i;
        return -1;
    }

private:
    static constexpr bool kManagedStorage = std::is_arithmetic_v<T>;
    T* m_Items = nullptr;
    managed::Ref<managed::Array> m_Storage;
    std::unique_ptr<T[]> m_Owned;
    int32_t m_Capacity = 0;
    int32_t m_Count = 0;
};
} // namespace VelmoraGame
