#pragma once
// The engine string: characters inline up to 15, else in a buffer of exactly the needed size
// under the string's memory label, or borrowed from someone else (capacity 0; never freed and
// never written: any mutable access copies the text first).
//
// Beware the constructors: core::string(p, n) with an integer n takes n as the memory label;
// give the length with its label, core::string(p, n, kMemString).
//
// Interop with the standard library (std::string, streams, hashing) lives in StringStd.h.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include "engine/core/containers/Relocatable.h"
#include "engine/core/memory/MemoryLabels.h"

namespace core
{
struct StringStorageDefault
{
};

template <typename T, typename Storage = StringStorageDefault>
class basic_string
{
public:
    typedef T value_type;
    typedef size_t size_type;
    typedef T* iterator;
    typedef const T* const_iterator;
    typedef T& reference;
    typedef const T& const_reference;

    static constexpr size_t npos = static_cast<size_t>(-1);
    static constexpr size_t kInlineCapacity = 16 / sizeof(T) - 1;

    basic_string() : m_data(nullptr), m_size(0), m_label(kMemString) { m_buf.inl[0] = 0; }
    explicit basic_string(MemLabelId label) : m_data(nullptr), m_size(0), m_label(label) { m_buf.inl[0] = 0; }
    basic_string(const T* text) : m_label(kMemString) { init(text, text ? length_of(text) : 0); }
    basic_string(const T* text, MemLabelId label) : m_label(label) { init(text, text ? length_of(text) : 0); }
    basic_string(const T* chars, size_t length, MemLabelId label) : m_label(label) { init(chars, length); }
    basic_string(const basic_string& other) : m_label(other.m_label) { init(other.c_str(), other.m_size); }
    basic_string(const basic_string& other, MemLabelId label) : m_label(label) { init(other.c_str(), other.m_size); }
    // Substring: keeps the source's label; count is clamped to the characters after pos.
    basic_string(const basic_string& other, size_t pos, size_t count = npos);
    basic_string(basic_string&& other) noexcept;
    basic_string(const std::basic_string<T>& other, MemLabelId label = kMemString);

    ~basic_string()
    {
        if (owns_heap())
            free_heap();
    }

    basic_string& operator=(const basic_string& other);
    basic_string& operator=(basic_string&& other) noexcept;
    basic_string& operator=(const T* text) { return assign(text, text ? length_of(text) : 0); }
    basic_string& operator=(T ch) { return assign(&ch, 1); }

    basic_string& assign(const T* chars, size_t length);
    basic_string& assign(const T* text) { return assign(text, text ? length_of(text) : 0); }
    basic_string& assign(const basic_string& other) { return *this = other; }
    basic_string& assign(const basic_string& other, size_t pos, size_t count = npos);
    // Frees an owned buffer and borrows the given characters (capacity 0, size = length).
    void assign_external(const T* chars, size_t length);
    void assign_external(const T* text) { assign_external(text, text ? length_of(text) : 0); }

    // Read access never copies a borrowed text.
    const T* c_str() const { return m_data ? m_data : m_buf.inl; }
    const T* data() const { return c_str(); }
    const T* begin() const { return c_str(); }
    const T* end() const { return c_str() + m_size; }
    const T* cbegin() const { return c_str(); }
    const T* cend() const { return c_str() + m_size; }
    const T& operator[](size_t i) const { return c_str()[i]; }
    const T& front() const { return c_str()[0]; }
    const T& back() const { return c_str()[m_size - 1]; }

    // Write access makes a borrowed text owned first, so borrowed memory is never written.
    T* data() { return mutable_chars(); }
    T* begin() { return mutable_chars(); }
    T* end() { return mutable_chars() + m_size; }
    T& operator[](size_t i) { return mutable_chars()[i]; }
    T& front() { return mutable_chars()[0]; }
    T& back() { return mutable_chars()[m_size - 1]; }

    size_t size() const { return m_size; }
    size_t length() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t capacity() const { return m_data ? m_buf.heap.capacity : kInlineCapacity; }
    bool is_inline() const { return m_data == nullptr; }
    bool owns_data() const { return m_data == nullptr || m_buf.heap.capacity != 0; }
    bool is_borrowed() const { return !owns_data(); }
    MemLabelId get_memory_label() const { return m_label; }
    // An owned heap buffer moves to a block under the new label.
    void set_memory_label(MemLabelId label);

    // Sets the length; new characters are not initialised. Growth doubles the capacity when
    // growByDoubling is set and that is enough, else it is exact.
    void resize(size_t length, bool growByDoubling = true);
    void resize(size_t length, T ch);
    void reserve(size_t n);
    void clear() { resize(0, false); }
    // Frees an owned buffer and leaves an empty inline string.
    void Deallocate();
    void shrink_to_fit();

    basic_string& append(const T* chars, size_t count);
    basic_string& append(const T* text) { return append(text, length_of(text)); }
    basic_string& append(const basic_string& other) { return append(other.c_str(), other.m_size); }
    basic_string& append(size_t count, T ch);
    basic_string& operator+=(const basic_string& other) { return append(other.c_str(), other.m_size); }
    basic_string& operator+=(const T* text) { return append(text, length_of(text)); }
    basic_string& operator+=(T ch) { return append(&ch, 1); }
    void push_back(T ch) { append(&ch, 1); }
    void pop_back() { resize(m_size - 1, false); }

    basic_string& insert(size_t pos, const T* chars, size_t count);
    basic_string& insert(size_t pos, const T* text) { return insert(pos, text, length_of(text)); }
    basic_string& insert(size_t pos, const basic_string& other) { return insert(pos, other.c_str(), other.m_size); }
    basic_string& insert(size_t pos, size_t count, T ch);
    basic_string& erase(size_t pos = 0, size_t count = npos);
    T* erase(const T* first, const T* last);
    basic_string& replace(size_t pos, size_t count, const T* chars, size_t charCount);
    basic_string& replace(size_t pos, size_t count, const T* text) { return replace(pos, count, text, length_of(text)); }
    basic_string& replace(size_t pos, size_t count, const basic_string& other)
    {
        return replace(pos, count, other.c_str(), other.m_size);
    }

    basic_string substr(size_t pos = 0, size_t count = npos) const { return basic_string(*this, pos, count); }

    // Searches: index or npos. find with a count of 0 returns start.
    size_t find(const T* chars, size_t start, size_t count) const;
    size_t find(const T* text, size_t start = 0) const { return find(text, start, length_of(text)); }
    size_t find(const basic_string& s, size_t start = 0) const { return find(s.c_str(), start, s.m_size); }
    size_t find(T ch, size_t start = 0) const;
    size_t rfind(const T* chars, size_t start, size_t count) const;
    size_t rfind(const T* text, size_t start = npos) const { return rfind(text, start, length_of(text)); }
    size_t rfind(const basic_string& s, size_t start = npos) const { return rfind(s.c_str(), start, s.m_size); }
    size_t rfind(T ch, size_t start = npos) const;
    size_t find_first_of(const T* set, size_t start = 0) const;
    size_t find_first_of(T ch, size_t start = 0) const { return find(ch, start); }
    size_t find_first_not_of(const T* set, size_t start = 0) const;
    size_t find_first_not_of(T ch, size_t start = 0) const;
    size_t find_last_of(const T* set, size_t start = npos) const;
    size_t find_last_of(T ch, size_t start = npos) const { return rfind(ch, start); }
    size_t find_last_not_of(const T* set, size_t start = npos) const;
    size_t find_last_not_of(T ch, size_t start = npos) const;

    // Byte-wise unsigned comparison: negative, 0 or positive.
    int compare(const T* chars, size_t count) const;
    int compare(const basic_string& other) const { return compare(other.c_str(), other.m_size); }
    int compare(const T* text) const { return compare(text, length_of(text)); }

    void swap(basic_string& other);

    static size_t length_of(const T* text)
    {
        if constexpr (sizeof(T) == 1)
            return strlen(reinterpret_cast<const char*>(text));
        size_t n = 0;
        while (text[n] != 0)
            ++n;
        return n;
    }

private:
    bool owns_heap() const { return m_data != nullptr && m_buf.heap.capacity != 0; }
    T* mutable_chars()
    {
        if (m_data == nullptr)
            return m_buf.inl;
        if (m_buf.heap.capacity == 0)
            make_owned();
        return m_data ? m_data : m_buf.inl;
    }
    void init(const T* chars, size_t length)
    {
        if (length <= kInlineCapacity)
        {
            m_data = nullptr;
            copy_short(m_buf.inl, chars, length * sizeof(T));
            m_buf.inl[length] = 0;
            m_size = length;
        }
        else
            init_heap(chars, length);
    }
    // Up to 15 bytes without a library call: two overlapping loads cover any length.
    static void copy_short(void* dst, const void* src, size_t n)
    {
        char* d = static_cast<char*>(dst);
        const char* s = static_cast<const char*>(src);
        if (n >= 8)
        {
            uint64_t a, b;
            memcpy(&a, s, 8);
            memcpy(&b, s + n - 8, 8);
            memcpy(d, &a, 8);
            memcpy(d + n - 8, &b, 8);
        }
        else if (n >= 4)
        {
            uint32_t a, b;
            memcpy(&a, s, 4);
            memcpy(&b, s + n - 4, 4);
            memcpy(d, &a, 4);
            memcpy(d + n - 4, &b, 4);
        }
        else if (n > 0)
        {
            d[0] = s[0];
            d[n / 2] = s[n / 2];
            d[n - 1] = s[n - 1];
        }
    }
    void init_heap(const T* chars, size_t length);
    void free_heap();
    void make_owned();
    // Sets the storage to exactly newCapacity characters (inline when it fits), keeping the
    // text up to that length.
    void set_capacity(size_t newCapacity);
    T* storage() { return m_data ? m_data : m_buf.inl; }

    T* m_data;
    union
    {
        struct
        {
            size_t capacity;
            size_t unused;
        } heap;
        T inl[16 / sizeof(T)];
    } m_buf;
    size_t m_size;
    MemLabelId m_label;
};

template <typename T, typename S>
struct is_trivially_relocatable<basic_string<T, S>> : std::true_type
{
};

typedef basic_string<char, StringStorageDefault> string;

template <typename T, typename S>
inline bool operator==(const basic_string<T, S>& a, const basic_string<T, S>& b)
{
    return a.size() == b.size() && memcmp(a.c_str(), b.c_str(), a.size() * sizeof(T)) == 0;
}
template <typename T, typename S>
inline bool operator==(const basic_string<T, S>& a, const T* b)
{
    return a.compare(b) == 0;
}
template <typename T, typename S>
inline bool operator==(const T* a, const basic_string<T, S>& b)
{
    return b.compare(a) == 0;
}
template <typename T, typename S>
inline bool operator!=(const basic_string<T, S>& a, const basic_string<T, S>& b)
{
    return !(a == b);
}
template <typename T, typename S>
inline bool operator!=(const basic_string<T, S>& a, const T* b)
{
    return !(a == b);
}
template <typename T, typename S>
inline bool operator!=(const T* a, const basic_string<T, S>& b)
{
    return !(b == a);
}
template <typename T, typename S>
inline bool operator<(const basic_string<T, S>& a, const basic_string<T, S>& b)
{
    return a.compare(b) < 0;
}
template <typename T, typename S>
inline bool operator>(const basic_string<T, S>& a, const basic_string<T, S>& b)
{
    return b.compare(a) < 0;
}
template <typename T, typename S>
inline bool operator<=(const basic_string<T, S>& a, const basic_string<T, S>& b)
{
    return a.compare(b) <= 0;
}
template <typename T, typename S>
inline bool operator>=(const basic_string<T, S>& a, const basic_string<T, S>& b)
{
    return a.compare(b) >= 0;
}

// A new string with the engine string's label (the first one's for two engine strings),
// reserved for the combined length and filled left to right.
basic_string<char> operator+(const char* a, const basic_string<char>& b);
basic_string<char> operator+(const basic_string<char>& a, const char* b);
basic_string<char> operator+(const basic_string<char>& a, const basic_string<char>& b);
basic_string<char> operator+(const basic_string<char>& a, char b);
basic_string<char> operator+(char a, const basic_string<char>& b);

template <typename T, typename S>
inline void swap(basic_string<T, S>& a, basic_string<T, S>& b)
{
    a.swap(b);
}

extern template class basic_string<char, StringStorageDefault>;
} // namespace core
