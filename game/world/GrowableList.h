#pragma once
// GrowableList<T>: an array-backed list whose storage doubles (64 slots at least) with front and
// back insertion and removal. Removal writes the default value into the freed slot (no stale
// reference stays in the storage); Clear writes nothing. Equality: integers by value, floats by
// value with NaN equal to NaN, references by the element's own Equals (an empty element met
// before a match raises NullReferenceException). Main thread only, no locking.
#include <cmath>
#include <cstdint>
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
        std::unique_ptr<T[]> items(new T[size_t(capacity)]());
        if (m_Items && m_Count > 0)
            for (int32_t i = 0; i < m_Capacity; ++i)
                items[i] = std::move(m_Items[i]);
        m_Items = std::move(items);
        m_Capacity = capacity;
    }

    void Clear() { m_Count = 0; }

    T First() const { return m_Items && m_Count > 0 ? m_Items[0] : T(); }
    T Last() const { return m_Count > 0 ? m_Items[m_Count - 1] : T(); }

    void Add(T item)
    {
        if (!m_Items || m_Count == m_Capacity)
            AllocateMore();
        m_Items[m_Count++] = std::move(item);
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
        if (m_Count <= 0)
            return T();
        --m_Count;
        T item = std::move(m_Items[m_Count]);
        m_Items[m_Count] = T();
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
    std::unique_ptr<T[]> m_Items;
    int32_t m_Capacity = 0;
    int32_t m_Count = 0;
};
} // namespace VelmoraGame
