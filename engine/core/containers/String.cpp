#include "engine/core/containers/String.h"
#include <cstdint>
#include <string>
#include "engine/core/memory/MemoryMacros.h"

namespace core
{
namespace
{
// The string's allocations report these positions only in the out-of-memory report.
const int kLineFreshBuffer = 273;
const int kLineReallocate = 298;
const int kLineNewBuffer = 307;

template <typename T>
inline bool PointsInto(const T* p, const T* base, size_t count)
{
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t b = reinterpret_cast<uintptr_t>(base);
    return a >= b && a < b + count * sizeof(T);
}
} // namespace

template <typename T, typename S>
void basic_string<T, S>::init_heap(const T* chars, size_t length)
{
    T* p = static_cast<T*>(AllocateMemory((length + 1) * sizeof(T), 16, m_label, 0, "", kLineFreshBuffer));
    memcpy(p, chars, length * sizeof(T));
    p[length] = 0;
    m_data = p;
    m_buf.heap.capacity = length;
    m_size = length;
}

template <typename T, typename S>
void basic_string<T, S>::free_heap()
{
    FreeMemory(m_data, m_label);
}

template <typename T, typename S>
basic_string<T, S>::basic_string(const basic_string& other, size_t pos, size_t count) : m_label(other.m_label)
{
    if (pos > other.m_size)
        pos = other.m_size;
    if (count > other.m_size - pos)
        count = other.m_size - pos;
    init(other.c_str() + pos, count);
}

template <typename T, typename S>
basic_string<T, S>::basic_string(basic_string&& other) noexcept
    : m_data(other.m_data), m_buf(other.m_buf), m_size(other.m_size), m_label(other.m_label)
{
    // Owned buffers change hands; a borrowed text stays borrowed; inline text was copied.
    other.m_data = nullptr;
    other.m_size = 0;
    other.m_buf.inl[0] = 0;
}

template <typename T, typename S>
basic_string<T, S>::basic_string(const std::basic_string<T>& other, MemLabelId label) : m_label(label)
{
    init(other.data(), other.size());
}

template <typename T, typename S>
basic_string<T, S>& basic_string<T, S>::operator=(const basic_string& other)
{
    if (this == &other)
        return *this;
    if (other.is_borrowed())
    {
        if (owns_heap())
            free_heap();
        m_data = other.m_data;
        m_buf.heap.capacity = 0;
        m_size = other.m_size;
        return *this;
    }
    return assign(other.c_str(), other.m_size);
}

template <typename T, typename S>
basic_string<T, S>& basic_string<T, S>::operator=(basic_string&& other) noexcept
{
    if (this == &other)
        return *this;
    if ((other.owns_heap() && other.m_label == m_label) || other.is_borrowed())
    {
        if (owns_heap())
            free_heap();
        m_data = other.m_data;
        m_buf = other.m_buf;
        m_size = other.m_size;
        other.m_data = nullptr;
        other.m_size = 0;
        other.m_buf.inl[0] = 0;
        return *this;
    }
    return assign(other.c_str(), other.m_size);
}

template <typename T, typename S>
basic_string<T, S>& basic_string<T, S>::assign(const T* chars, size_t length)
{
    if (length && chars == nullptr)
        length = 0;
    if (!is_borrowed())
    {
        T* s = storage();
        if (PointsInto(chars, s, m_size + 1))
        {
            // A part of the own text: never read past its end.
            size_t avail = m_size - static_cast<size_t>(chars - s);
            if (length > avail)
                length = avail;
            if (chars != s)
                memmove(s, chars, length * sizeof(T));
            s[length] = 0;
            m_size = length;
            return *this;
        }
        if (length <= capacity())
        {
            // An empty assignment may come with a null pointer, which memmove must not see.
            if (length != 0)
                memmove(s, chars, length * sizeof(T));
            s[length] = 0;
            m_size = length;
            return *this;
        }
    }
    // New storage for exactly length; a borrowed text is left untouched.
    if (length <= kInlineCapacity)
    {
        // Only a borrowed string gets here: every owned one has room for 15.
        m_data = nullptr;
        if (length != 0)
            memcpy(m_buf.inl, chars, length * sizeof(T));
        m_buf.inl[length] = 0;
        m_size = length;
        return *this;
    }
    T* p = static_cast<T*>(AllocateMemory((length + 1) * sizeof(T), 16, m_label, 0, "", kLineFreshBuffer));
    memcpy(p, chars, length * sizeof(T));
    p[length] = 0;
    if (owns_heap())
        free_heap();
    m_data = p;
    m_buf.heap.capacity = length;
    m_size = length;
    return *this;
}

template <typename T, typename S>
basic_string<T, S>& basic_string<T, S>::assign(const basic_string& other, size_t pos, size_t count)
{
    if (pos > other.m_size)
        pos = other.m_size;
    if (count > other.m_size - pos)
        count = other.m_size - pos;
    return assign(other.c_str() + pos, count);
}

template <typename T, typename S>
void basic_string<T, S>::assign_external(const T* chars, size_t length)
{
    if (owns_heap())
        free_heap();
    if (chars == nullptr)
    {
        m_data = nullptr;
        m_buf.inl[0] = 0;
        m_size = 0;
        return;
    }
    m_data = const_cast<T*>(chars);
    m_buf.heap.capacity = 0;
    m_size = length;
}

template <typename T, typename S>
void basic_string<T, S>::set_capacity(size_t newCapacity)
{
    size_t keep = m_size < newCapacity ? m_size : newCapacity;
    if (newCapacity <= kInlineCapacity)
    {
        if (m_data != nullptr)
        {
            T* old = m_data;
            bool owned = m_buf.heap.capacity != 0;
            m_data = nullptr;
            memcpy(m_buf.inl, old, keep * sizeof(T));
            if (owned)
                FreeMemory(old, m_label);
        }
        m_buf.inl[keep] = 0;
        m_size = keep;
        return;
    }
    T* p;
    if (owns_heap())
        p = static_cast<T*>(
            ReallocateMemory(m_data, (newCapacity + 1) * sizeof(T), 16, m_label, 0, "", kLineReallocate));
    else
    {
        p = static_cast<T*>(AllocateMemory((newCapacity + 1) * sizeof(T), 16, m_label, 0, "", kLineNewBuffer));
        memcpy(p, c_str(), keep * sizeof(T));
    }
    m_data = p;
    m_buf.heap.capacity = newCapacity;
    m_size = keep;
    p[keep] = 0;
}

template <typename T, typename S>
void basic_string<T, S>::make_owned()
{
    set_capacity(m_size);
}

template <typename T, typename S>
void basic_string<T, S>::set_memory_label(MemLabelId label)
{
    if (label == m_label)
        return;
    if (owns_heap())
    {
        size_t cap = m_buf.heap.capacity;
        T* p = static_cast<T*>(AllocateMemory((cap + 1) * sizeof(T), 16, label, 0, "", kLineNewBuffer));
        memcpy(p, m_data, (m_size + 1) * sizeof(T));
        free_heap();
        m_data = p;
    }
    m_label = label;
}

template <typename T, typename S>
void basic_string<T, S>::resize(size_t length, bool growByDoubling)
{
    if (is_borrowed())
        make_owned();
    size_t cap = capacity();
    if (length > cap)
        set_capacity(growByDoubling && cap * 2 >= length ? cap * 2 : length);
    m_size = length;
    storage()[length] = 0;
}

template <typename T, typename S>
void basic_string<T, S>::resize(size_t length, T ch)
{
    size_t old = m_size;
    resize(length, true);
    T* s = storage();
    for (size_t i = old; i < length; ++i)
        s[i] = ch;
}

template <typename T, typename S>
void basic_string<T, S>::reserve(size_t n)
{
    if (is_borrowed())
        set_capacity(n > m_size ? n : m_size);
    else if (n > capacity())
        set_capacity(n);
}

template <typename T, typename S>
void basic_string<T, S>::Deallocate()
{
    if (owns_heap())
        free_heap();
    m_data = nullptr;
    m_buf.inl[0] = 0;
    m_size = 0;
}

template <typename T, typename S>
void basic_string<T, S>::shrink_to_fit()
{
    if (owns_heap() && m_buf.heap.capacity > m_size)
        set_capacity(m_size);
}

template <typename T, typename S>
basic_string<T, S>& basic_string<T, S>::append(const T* chars, size_t count)
{
    if (count == 0)
        return *this;
    // A part of the own storage is read from where it lies after the resize.
    bool inside = !is_borrowed() && PointsInto(chars, storage(), capacity() + 1);
    size_t offset = inside ? static_cast<size_t>(chars - storage()) : 0;
    size_t old = m_size;
    resize(old + count, true);
    T* s = storage();
    memmove(s + old, inside ? s + offset : chars, count * sizeof(T));
    return *this;
}

template <typename T, typename S>
basic_string<T, S>& basic_string<T, S>::append(size_t count, T ch)
{
    resize(m_size + count, ch);
    return *this;
}

template <typename T, typename S>
basic_string<T, S>& basic_string<T, S>::insert(size_t pos, const T* chars, size_t count)
{
    if (count == 0)
        return *this;
    if (pos > m_size)
        pos = m_size;
    if (PointsInto(chars, c_str(), capacity() + 1))
    {
        basic_string tmp(chars, count, kMemTempAlloc);
        return insert(pos, tmp.c_str(), count);
    }
    size_t old = m_size;
    resize(old + count, true);
    T* s = storage();
    memmove(s + pos + count, s + pos, (old - pos) * sizeof(T));
    memcpy(s + pos, chars, count * sizeof(T));
    return *this;
}

template <typename T, typename S>
basic_string<T, S>& basic_string<T, S>::insert(size_t pos, size_t count, T ch)
{
    if (count == 0)
        return *this;
    if (pos > m_size)
        pos = m_size;
    size_t old = m_size;
    resize(old + count, true);
    T* s = storage();
    memmove(s + pos + count, s + pos, (old - pos) * sizeof(T));
    for (size_t i = 0; i < count; ++i)
        s[pos + i] = ch;
    return *this;
}

template <typename T, typename S>
basic_string<T, S>& basic_string<T, S>::erase(size_t pos, size_t count)
{
    if (pos >= m_size)
        return *this;
    if (count > m_size - pos)
        count = m_size - pos;
    if (count == 0)
        return *this;
    T* s = mutable_chars();
    memmove(s + pos, s + pos + count, (m_size - pos - count) * sizeof(T));
    resize(m_size - count, false);
    return *this;
}

template <typename T, typename S>
T* basic_string<T, S>::erase(const T* first, const T* last)
{
    T* s = mutable_chars();
    size_t pos = static_cast<size_t>(first - s);
    erase(pos, static_cast<size_t>(last - first));
    return storage() + pos;
}

template <typename T, typename S>
basic_string<T, S>& basic_string<T, S>::replace(size_t pos, size_t count, const T* chars, size_t charCount)
{
    if (pos > m_size)
        pos = m_size;
    if (count > m_size - pos)
        count = m_size - pos;
    if (charCount && PointsInto(chars, c_str(), capacity() + 1))
    {
        basic_string tmp(chars, charCount, kMemTempAlloc);
        return replace(pos, count, tmp.c_str(), charCount);
    }
    erase(pos, count);
    return insert(pos, chars, charCount);
}

template <typename T, typename S>
size_t basic_string<T, S>::find(const T* chars, size_t start, size_t count) const
{
    if (count == 0)
        return start;
    if (start >= m_size || count > m_size - start)
        return npos;
    const T* s = c_str();
    size_t last = m_size - count;
    for (size_t i = start; i <= last; ++i)
        if (s[i] == chars[0] && memcmp(s + i, chars, count * sizeof(T)) == 0)
            return i;
    return npos;
}

template <typename T, typename S>
size_t basic_string<T, S>::find(T ch, size_t start) const
{
    const T* s = c_str();
    for (size_t i = start; i < m_size; ++i)
        if (s[i] == ch)
            return i;
    return npos;
}

template <typename T, typename S>
size_t basic_string<T, S>::rfind(const T* chars, size_t start, size_t count) const
{
    if (count > m_size)
        return npos;
    size_t i = m_size - count;
    if (start < i)
        i = start;
    const T* s = c_str();
    for (;;)
    {
        if (memcmp(s + i, chars, count * sizeof(T)) == 0)
            return i;
        if (i == 0)
            return npos;
        --i;
    }
}

template <typename T, typename S>
size_t basic_string<T, S>::rfind(T ch, size_t start) const
{
    if (m_size == 0)
        return npos;
    size_t i = start < m_size - 1 ? start : m_size - 1;
    const T* s = c_str();
    for (;;)
    {
        if (s[i] == ch)
            return i;
        if (i == 0)
            return npos;
        --i;
    }
}

namespace
{
template <typename T>
inline bool InSet(T c, const T* set, size_t setLength)
{
    for (size_t k = 0; k < setLength; ++k)
        if (set[k] == c)
            return true;
    return false;
}
} // namespace

template <typename T, typename S>
size_t basic_string<T, S>::find_first_of(const T* set, size_t start) const
{
    size_t n = length_of(set);
    const T* s = c_str();
    for (size_t i = start; i < m_size; ++i)
        if (InSet(s[i], set, n))
            return i;
    return npos;
}

template <typename T, typename S>
size_t basic_string<T, S>::find_first_not_of(const T* set, size_t start) const
{
    size_t n = length_of(set);
    const T* s = c_str();
    for (size_t i = start; i < m_size; ++i)
        if (!InSet(s[i], set, n))
            return i;
    return npos;
}

template <typename T, typename S>
size_t basic_string<T, S>::find_first_not_of(T ch, size_t start) const
{
    const T* s = c_str();
    for (size_t i = start; i < m_size; ++i)
        if (s[i] != ch)
            return i;
    return npos;
}

template <typename T, typename S>
size_t basic_string<T, S>::find_last_of(const T* set, size_t start) const
{
    if (m_size == 0)
        return npos;
    size_t n = length_of(set);
    size_t i = start < m_size - 1 ? start : m_size - 1;
    const T* s = c_str();
    for (;;)
    {
        if (InSet(s[i], set, n))
            return i;
        if (i == 0)
            return npos;
        --i;
    }
}

template <typename T, typename S>
size_t basic_string<T, S>::find_last_not_of(const T* set, size_t start) const
{
    if (m_size == 0)
        return npos;
    size_t n = length_of(set);
    size_t i = start < m_size - 1 ? start : m_size - 1;
    const T* s = c_str();
    for (;;)
    {
        if (!InSet(s[i], set, n))
            return i;
        if (i == 0)
            return npos;
        --i;
    }
}

template <typename T, typename S>
size_t basic_string<T, S>::find_last_not_of(T ch, size_t start) const
{
    if (m_size == 0)
        return npos;
    size_t i = start < m_size - 1 ? start : m_size - 1;
    const T* s = c_str();
    for (;;)
    {
        if (s[i] != ch)
            return i;
        if (i == 0)
            return npos;
        --i;
    }
}

template <typename T, typename S>
int basic_string<T, S>::compare(const T* chars, size_t count) const
{
    size_t n = m_size < count ? m_size : count;
    const T* s = c_str();
    for (size_t i = 0; i < n; ++i)
    {
        typedef std::make_unsigned_t<T> U;
        U a = static_cast<U>(s[i]);
        U b = static_cast<U>(chars[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return m_size < count ? -1 : (m_size > count ? 1 : 0);
}

template <typename T, typename S>
void basic_string<T, S>::swap(basic_string& other)
{
    if (this == &other)
        return;
    if (owns_heap() && other.owns_heap() && m_label == other.m_label)
    {
        T* d = m_data;
        m_data = other.m_data;
        other.m_data = d;
        auto b = m_buf;
        m_buf = other.m_buf;
        other.m_buf = b;
        size_t n = m_size;
        m_size = other.m_size;
        other.m_size = n;
        return;
    }
    basic_string tmp(kMemTempAlloc);
    tmp = *this;
    *this = other;
    other = tmp;
}

template class basic_string<char, StringStorageDefault>;

basic_string<char> operator+(const char* a, const basic_string<char>& b)
{
    size_t n = strlen(a);
    basic_string<char> r(b.get_memory_label());
    r.reserve(n + b.size());
    r.append(a, n);
    r.append(b);
    return r;
}

basic_string<char> operator+(const basic_string<char>& a, const char* b)
{
    size_t n = strlen(b);
    basic_string<char> r(a.get_memory_label());
    r.reserve(a.size() + n);
    r.append(a);
    r.append(b, n);
    return r;
}

basic_string<char> operator+(const basic_string<char>& a, const basic_string<char>& b)
{
    basic_string<char> r(a.get_memory_label());
    r.reserve(a.size() + b.size());
    r.append(a);
    r.append(b);
    return r;
}

basic_string<char> operator+(const basic_string<char>& a, char b)
{
    basic_string<char> r(a.get_memory_label());
    r.reserve(a.size() + 1);
    r.append(a);
    r.push_back(b);
    return r;
}

basic_string<char> operator+(char a, const basic_string<char>& b)
{
    basic_string<char> r(b.get_memory_label());
    r.reserve(b.size() + 1);
    r.push_back(a);
    r.append(b);
    return r;
}
} // namespace core
