#pragma once
// A binary heap that keeps the greatest item (by the comparer: a is above b when
// Compare(a, b) > 0) at index 0. Index 0 is the root; the parent of i > 0 is i / 2 and the
// children of i are 2i and 2i + 1, so the root has the single child 1. Items that compare
// equal pop in no particular order. Main thread only.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
template <typename T>
class BinaryHeap
{
public:
    typedef std::function<int32_t(const T&, const T&)> Comparer;

    static int32_t DefaultCompare(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

    explicit BinaryHeap(Comparer comparer = nullptr) : BinaryHeap(16, std::move(comparer)) {}
    BinaryHeap(int32_t capacity, Comparer comparer)
        : m_Items(size_t(capacity > 0 ? capacity : 0)), m_Compare(comparer ? std::move(comparer) : Comparer(&DefaultCompare))
    {
    }

    int32_t get_Count() const { return m_Count; }
    void set_Count(int32_t value) { m_Count = value; }
    int32_t Capacity() const { return int32_t(m_Items.size()); }

    void Push(T item)
    {
        if (m_Count >= int32_t(m_Items.size()))
            // At least one slot: a heap made with capacity 0 would otherwise write past its end.
            m_Items.resize(size_t(m_Count > 0 ? m_Count * 2 : 1));
        m_Items[size_t(m_Count)] = std::move(item);
        ++m_Count;
        SiftUp(m_Count - 1);
    }

    // The greatest item, removed. An empty heap raises System.InvalidOperationException
    // (reading past the items would answer a stale value).
    T Pop()
    {
        if (m_Count <= 0)
            managed::RaiseException("System", "InvalidOperationException", "The heap is empty.");
        T top = std::move(m_Items[0]);
        --m_Count;
        if (m_Count > 0)
        {
            m_Items[0] = std::move(m_Items[size_t(m_Count)]);
            SiftDown(0);
        }
        return top;
    }

    const T& Peek() const
    {
        if (m_Count <= 0)
            managed::RaiseException("System", "InvalidOperationException", "The heap is empty.");
        return m_Items[0];
    }

    // Count = 0; the array keeps its contents.
    void Clear() { m_Count = 0; }
    const T& operator[](int32_t index) const { return m_Items[size_t(index)]; }

    const T* begin() const { return m_Items.data(); }
    const T* end() const { return m_Items.data() + m_Count; }

private:
    void SiftUp(int32_t i)
    {
        T item = std::move(m_Items[size_t(i)]);
        while (i > 0)
        {
            int32_t p = i / 2;
            if (m_Compare(item, m_Items[size_t(p)]) <= 0)
                break;
            m_Items[size_t(i)] = std::move(m_Items[size_t(p)]);
            i = p;
        }
        m_Items[size_t(i)] = std::move(item);
    }

    void SiftDown(int32_t i)
    {
        T item = std::move(m_Items[size_t(i)]);
        for (;;)
        {
            int32_t c = 2 * i;
            if (c >= m_Count)
                break;
            if (c + 1 < m_Count && m_Compare(m_Items[size_t(c + 1)], c == i ? item : m_Items[size_t(c)]) > 0)
                c = c + 1;
            const T& child = c == i ? item : m_Items[size_t(c)];
            if (m_Compare(item, child) >= 0)
                break;
            m_Items[size_t(i)] = std::move(m_Items[size_t(c)]);
            i = c;
        }
        m_Items[size_t(i)] = std::move(item);
    }

    std::vector<T> m_Items;
    int32_t m_Count = 0;
    Comparer m_Compare;
};
} // namespace VelmoraRuntime
