#pragma once
// dynamic_array: the engine's growable array under a memory label. It can borrow memory it
// does not own (assign_external): the top bit of m_capacity marks that; borrowed memory is
// never freed, reallocated or destroyed, and is copied into owned memory on growth, insert,
// erase or copy assignment.
//
// Growth: push_back and inexact resizes double the capacity (1 from 0); reserve is exact.
// Beware: dynamic_array<T> a(n) with an integer n takes n as the memory label; the count
// constructors need the label: dynamic_array<T> a(n, kMemDynamicArray).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include "engine/core/containers/Relocatable.h"
#include "engine/core/memory/MemoryLabels.h"

namespace dynamic_array_detail
{
// Out of line so that this header does not pull in the allocation interface.
void* AllocateBlock(size_t bytes, size_t alignment, MemLabelId label);
void* ReallocateBlock(void* ptr, size_t bytes, size_t alignment, MemLabelId label);
void FreeBlock(void* ptr, MemLabelId label);

template <typename T>
constexpr size_t DefaultAlignment()
{
    return alignof(T) < 4 ? 4 : alignof(T);
}
} // namespace dynamic_array_detail

template <typename T, size_t kAlign = dynamic_array_detail::DefaultAlignment<T>()>
class dynamic_array
{
public:
    typedef T value_type;
    typedef T* iterator;
    typedef const T* const_iterator;
    typedef T& reference;
    typedef const T& const_reference;
    typedef size_t size_type;

    static constexpr size_t kNotOwnedBit = size_t(1) << 63;
    static constexpr size_t kCapacityMask = ~kNotOwnedBit;

    dynamic_array() : m_data(nullptr), m_label(kMemDynamicArray), m_size(0), m_capacity(0) {}
    explicit dynamic_array(MemLabelId label) : m_data(nullptr), m_label(label), m_size(0), m_capacity(0) {}
    dynamic_array(size_t count, MemLabelId label) : m_data(nullptr), m_label(label), m_size(0), m_capacity(0)
    {
        resize_initialized(count, T(), true);
    }
    dynamic_array(size_t count, const T& value, MemLabelId label)
        : m_data(nullptr), m_label(label), m_size(0), m_capacity(0)
    {
        resize_initialized(count, value, true);
    }
    // Element lists. Numeric elements need the label given: a label alone in braces,
    // `dynamic_array<uint32_t> a{kMemTempAlloc}`, then names the label instead of becoming the
    // array's one element.
    template <typename U = T, std::enable_if_t<!std::is_arithmetic_v<U>, int> = 0>
    dynamic_array(std::initializer_list<T> items, MemLabelId label = kMemDynamicArray)
        : m_data(nullptr), m_label(label), m_size(0), m_capacity(0)
    {
        assign(items.begin(), items.end());
    }
    template <typename U = T, std::enable_if_t<std::is_arithmetic_v<U>, int> = 0>
    dynamic_array(std::initializer_list<T> items, MemLabelId label)
        : m_data(nullptr), m_label(label), m_size(0), m_capacity(0)
    {
        assign(items.begin(), items.end());
    }
    dynamic_array(const dynamic_array& other)
        : m_data(nullptr), m_label(other.m_label), m_size(0), m_capacity(0)
    {
        if (other.m_size)
        {
            reserve(other.m_size);
            copy_construct(m_data, other.m_data, other.m_size);
            m_size = other.m_size;
        }
    }
    dynamic_array(dynamic_array&& other) noexcept
        : m_data(other.m_data), m_label(other.m_label), m_size(other.m_size), m_capacity(other.m_capacity)
    {
        other.m_data = nullptr;
        other.m_size = 0;
        other.m_capacity = 0;
    }
    ~dynamic_array()
    {
        if (m_data != nullptr && owns_data())
        {
            destroy(m_data, m_size);
            dynamic_array_detail::FreeBlock(m_data, m_label);
        }
    }

    dynamic_array& operator=(const dynamic_array& other)
    {
        if (this == &other)
            return *this;
        if (!owns_data())
            drop_borrowed();
        destroy(m_data, m_size);
        m_size = 0;
        if (capacity() < other.m_size)
            reserve(other.m_size);
        copy_construct(m_data, other.m_data, other.m_size);
        m_size = other.m_size;
        return *this;
    }
    dynamic_array& operator=(dynamic_array&& other) noexcept
    {
        if (this == &other)
            return *this;
        if (other.m_label != m_label && other.owns_data())
            return *this = static_cast<const dynamic_array&>(other);
        clear_dealloc();
        m_data = other.m_data;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        other.m_data = nullptr;
        other.m_size = 0;
        other.m_capacity = 0;
        return *this;
    }

    // A braced list of elements replaces the contents; the label stays.
    dynamic_array& operator=(std::initializer_list<T> items)
    {
        assign(items.begin(), items.end());
        return *this;
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t capacity() const { return m_capacity & kCapacityMask; }
    bool owns_data() const { return (m_capacity & kNotOwnedBit) == 0; }
    MemLabelId get_memory_label() const { return m_label; }
    // Owned elements move to a block under the new label.
    void set_memory_label(MemLabelId label)
    {
        if (label == m_label)
            return;
        if (m_data != nullptr && owns_data())
        {
            T* p = static_cast<T*>(dynamic_array_detail::AllocateBlock(capacity() * sizeof(T), kAlign, label));
            relocate(p, m_data, m_size);
            dynamic_array_detail::FreeBlock(m_data, m_label);
            m_data = p;
        }
        m_label = label;
    }

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }
    T& front() { return m_data[0]; }
    const T& front() const { return m_data[0]; }
    T& back() { return m_data[m_size - 1]; }
    const T& back() const { return m_data[m_size - 1]; }

    // Capacity becomes exactly count when it is below; borrowed elements are copied into
    // owned memory.
    void reserve(size_t count)
    {
        if (capacity() >= count)
            return;
        set_capacity(count);
    }

    void resize_uninitialized(size_t count, bool exact = false)
    {
        grow_for(count, exact);
        if (count < m_size)
            destroy(m_data + count, m_size - count);
        else if constexpr (!std::is_trivially_default_constructible_v<T>)
        {
            for (size_t i = m_size; i < count; ++i)
                new (m_data + i) T();
        }
        m_size = count;
    }
    void resize_initialized(size_t count, const T& value = T(), bool exact = false)
    {
        if (count > capacity() && points_into(&value))
        {
            T copy(value);
            resize_initialized(count, copy, exact);
            return;
        }
        grow_for(count, exact);
        if (count < m_size)
            destroy(m_data + count, m_size - count);
        // Through locals: a byte array's stores could alias the members and the value, which
        // kept the loop from becoming one fill.
        T* const data = m_data;
        if constexpr (std::is_trivially_copyable_v<T> && sizeof(T) <= 16)
        {
            const T fill(value);
            for (size_t i = m_size; i < count; ++i)
                new (data + i) T(fill);
        }
        else
        {
            for (size_t i = m_size; i < count; ++i)
                new (data + i) T(value);
        }
        m_size = count;
    }
    void resize(size_t count) { resize_initialized(count, T()); }

    void push_back(const T& value)
    {
        if (capacity() < m_size + 1)
        {
            T copy(value);
            grow_one();
            new (m_data + m_size) T(static_cast<T&&>(copy));
        }
        else
            new (m_data + m_size) T(value);
        ++m_size;
    }
    void push_back(T&& value)
    {
        if (capacity() < m_size + 1)
        {
            T moved(static_cast<T&&>(value));
            grow_one();
            new (m_data + m_size) T(static_cast<T&&>(moved));
        }
        else
            new (m_data + m_size) T(static_cast<T&&>(value));
        ++m_size;
    }
    template <typename... Args>
    T& emplace_back(Args&&... args)
    {
        if (capacity() < m_size + 1)
        {
            T made(static_cast<Args&&>(args)...);
            grow_one();
            new (m_data + m_size) T(static_cast<T&&>(made));
        }
        else
            new (m_data + m_size) T(static_cast<Args&&>(args)...);
        return m_data[m_size++];
    }
    void pop_back()
    {
        --m_size;
        destroy(m_data + m_size, 1);
    }

    T* insert(T* pos, const T& value)
    {
        size_t index = static_cast<size_t>(pos - m_data);
        if (points_into(&value))
        {
            T copy(value);
            T* slot = make_gap(index, 1);
            new (slot) T(static_cast<T&&>(copy));
            return slot;
        }
        T* slot = make_gap(index, 1);
        new (slot) T(value);
        return slot;
    }
    T* insert(T* pos, size_t count, const T& value)
    {
        size_t index = static_cast<size_t>(pos - m_data);
        if (count == 0)
            return m_data + index;
        T copy(value);
        T* slot = make_gap(index, count);
        for (size_t i = 0; i < count; ++i)
            new (slot + i) T(copy);
        return slot;
    }
    T* insert(T* pos, const T* first, const T* last)
    {
        size_t index = static_cast<size_t>(pos - m_data);
        size_t count = static_cast<size_t>(last - first);
        if (count == 0)
            return m_data + index;
        if (points_into(first))
        {
            dynamic_array copy(kMemTempAlloc);
            copy.assign(first, last);
            return insert(m_data + index, copy.begin(), copy.end());
        }
        T* slot = make_gap(index, count);
        copy_construct(slot, first, count);
        return slot;
    }

    T* erase(T* first, T* last)
    {
        size_t index = static_cast<size_t>(first - m_data);
        size_t count = static_cast<size_t>(last - first);
        if (count == 0)
            return m_data + index;
        if (!owns_data())
            set_capacity(capacity());
        T* f = m_data + index;
        if constexpr (core::is_trivially_relocatable<T>::value)
        {
            destroy(f, count);
            memmove(static_cast<void*>(f), f + count, (m_size - index - count) * sizeof(T));
        }
        else
        {
            for (size_t i = index; i + count < m_size; ++i)
                m_data[i] = static_cast<T&&>(m_data[i + count]);
            destroy(m_data + m_size - count, count);
        }
        m_size -= count;
        return m_data + index;
    }
    T* erase(T* pos) { return erase(pos, pos + 1); }
    // Removes one element by moving the last one into its place (order not kept).
    void erase_swap_back(T* pos)
    {
        if (!owns_data())
        {
            size_t index = static_cast<size_t>(pos - m_data);
            set_capacity(capacity());
            pos = m_data + index;
        }
        if (pos != m_data + m_size - 1)
            *pos = static_cast<T&&>(m_data[m_size - 1]);
        pop_back();
    }

    void assign(const T* first, const T* last)
    {
        size_t count = static_cast<size_t>(last - first);
        if (points_into(first))
        {
            dynamic_array copy(kMemTempAlloc);
            copy.assign(first, last);
            assign(copy.begin(), copy.end());
            return;
        }
        if (!owns_data())
            drop_borrowed();
        destroy(m_data, m_size);
        m_size = 0;
        reserve(count);
        copy_construct(m_data, first, count);
        m_size = count;
    }
    // Frees owned memory and borrows [first, last): never freed or destroyed by the array.
    void assign_external(T* first, T* last)
    {
        clear_dealloc();
        m_data = first;
        m_size = static_cast<size_t>(last - first);
        m_capacity = m_size | kNotOwnedBit;
    }
    void assign_external(T* first, size_t count) { assign_external(first, first + count); }

    // Destroys the elements and keeps the memory.
    void clear()
    {
        destroy(m_data, m_size);
        m_size = 0;
    }
    // Frees owned memory; data, size and capacity become zero.
    void clear_dealloc()
    {
        if (m_data != nullptr && owns_data())
        {
            destroy(m_data, m_size);
            dynamic_array_detail::FreeBlock(m_data, m_label);
        }
        m_data = nullptr;
        m_size = 0;
        m_capacity = 0;
    }
    void shrink_to_fit()
    {
        if (owns_data() && capacity() > m_size)
        {
            if (m_size == 0)
                clear_dealloc();
            else
                set_capacity(m_size);
        }
    }

    void swap(dynamic_array& other)
    {
        T* d = m_data;
        m_data = other.m_data;
        other.m_data = d;
        MemLabelId l = m_label;
        m_label = other.m_label;
        other.m_label = l;
        size_t s = m_size;
        m_size = other.m_size;
        other.m_size = s;
        size_t c = m_capacity;
        m_capacity = other.m_capacity;
        other.m_capacity = c;
    }

private:
    bool points_into(const T* p) const
    {
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        uintptr_t b = reinterpret_cast<uintptr_t>(m_data);
        return m_data != nullptr && a >= b && a < b + m_size * sizeof(T);
    }
    static void destroy_elements(T* p, size_t n)
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (size_t i = 0; i < n; ++i)
                p[i].~T();
    }
    // Elements in borrowed memory belong to its owner and are left alone.
    void destroy(T* p, size_t n)
    {
        if (owns_data())
            destroy_elements(p, n);
    }
    static void copy_construct(T* dst, const T* src, size_t n)
    {
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            if (n)
                memcpy(static_cast<void*>(dst), src, n * sizeof(T));
        }
        else
            for (size_t i = 0; i < n; ++i)
                new (dst + i) T(src[i]);
    }
    // Moves n live elements from src to raw dst; src is left raw.
    static void relocate(T* dst, T* src, size_t n)
    {
        if constexpr (core::is_trivially_relocatable<T>::value)
        {
            if (n)
                memcpy(static_cast<void*>(dst), static_cast<void*>(src), n * sizeof(T));
        }
        else
            for (size_t i = 0; i < n; ++i)
            {
                new (dst + i) T(static_cast<T&&>(src[i]));
                src[i].~T();
            }
    }
    void drop_borrowed()
    {
        m_data = nullptr;
        m_size = 0;
        m_capacity = 0;
    }
    // Sets the storage to exactly count elements (count >= m_size) and owns it.
    void set_capacity(size_t count)
    {
        if (!owns_data())
        {
            T* p = static_cast<T*>(dynamic_array_detail::AllocateBlock(count * sizeof(T), kAlign, m_label));
            copy_construct(p, m_data, m_size);
            m_data = p;
        }
        else if constexpr (core::is_trivially_relocatable<T>::value)
            m_data = static_cast<T*>(dynamic_array_detail::ReallocateBlock(m_data, count * sizeof(T), kAlign, m_label));
        else
        {
            T* p = static_cast<T*>(dynamic_array_detail::AllocateBlock(count * sizeof(T), kAlign, m_label));
            if (m_data != nullptr)
            {
                relocate(p, m_data, m_size);
                dynamic_array_detail::FreeBlock(m_data, m_label);
            }
            m_data = p;
        }
        m_capacity = count;
    }
    void grow_for(size_t count, bool exact)
    {
        size_t cap = capacity();
        if (cap < count)
            reserve(exact || count >= cap * 2 ? count : cap * 2);
    }
    void grow_one() { reserve(capacity() == 0 ? 1 : capacity() * 2); }
    // Opens count raw slots at index (growing by doubling) and returns the first.
    T* make_gap(size_t index, size_t count)
    {
        size_t old = m_size;
        if (capacity() < old + count)
        {
            size_t doubled = capacity() == 0 ? 1 : capacity() * 2;
            reserve(doubled >= old + count ? doubled : old + count);
        }
        else if (!owns_data())
            set_capacity(capacity());
        if constexpr (core::is_trivially_relocatable<T>::value)
            memmove(static_cast<void*>(m_data + index + count), static_cast<void*>(m_data + index),
                    (old - index) * sizeof(T));
        else
        {
            for (size_t i = old; i > index; --i)
            {
                size_t src = i - 1, dst = i - 1 + count;
                if (dst >= old)
                    new (m_data + dst) T(static_cast<T&&>(m_data[src]));
                else
                    m_data[dst] = static_cast<T&&>(m_data[src]);
            }
            size_t liveEnd = index + count < old ? index + count : old;
            destroy_elements(m_data + index, liveEnd - index);
        }
        m_size = old + count;
        return m_data + index;
    }

    T* m_data;
    MemLabelId m_label;
    size_t m_size;
    size_t m_capacity;
};
