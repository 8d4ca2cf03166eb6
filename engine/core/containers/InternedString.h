#pragma once
// A name as one pointer: null, an address in the common-string table (free, shared by all),
// or the text of a reference-counted heap block {count, label, characters, 0} shared by
// copies. Handles to one heap text may be copied and released on different threads.
#include <cstring>
#include "engine/core/containers/CommonString.h"

class InternedString
{
public:
    InternedString() : m_Text(nullptr) {}
    InternedString(const char* text, MemLabelId label) : m_Text(nullptr) { assign(text, label); }
    InternedString(const InternedString& other) : m_Text(nullptr) { *this = other; }
    InternedString(InternedString&& other) noexcept : m_Text(other.m_Text) { other.m_Text = nullptr; }
    ~InternedString() { release(); }

    InternedString& operator=(const InternedString& other);
    InternedString& operator=(InternedString&& other) noexcept
    {
        if (this != &other)
        {
            release();
            m_Text = other.m_Text;
            other.m_Text = nullptr;
        }
        return *this;
    }

    // Points at the table's copy when the pool knows the text, else at a new heap block
    // under label. text must not be null.
    void assign(const char* text, MemLabelId label);
    // Drops this handle's share; the block is freed with its last handle. The handle is null.
    void release();
    // Releases, then reads as the table's empty string.
    void reset();

    // The characters; "" for a null handle.
    const char* c_str() const { return m_Text ? m_Text : ""; }
    bool is_null() const { return m_Text == nullptr; }
    bool empty() const { return m_Text == nullptr || m_Text[0] == 0; }
    bool is_common() const { return m_Text != nullptr && IsCommonString(m_Text); }
    bool owns_data() const { return m_Text != nullptr && !IsCommonString(m_Text); }
    // Count of handles sharing a heap text; 0 for table texts and null.
    int ref_count() const;

    bool operator==(const InternedString& other) const
    {
        return m_Text == other.m_Text || strcmp(c_str(), other.c_str()) == 0;
    }
    bool operator!=(const InternedString& other) const { return !(*this == other); }
    bool operator==(const char* text) const { return strcmp(c_str(), text ? text : "") == 0; }

private:
    struct Header
    {
        int32_t refCount;
        int32_t label;
    };
    Header* header() const { return reinterpret_cast<Header*>(const_cast<char*>(m_Text) - sizeof(Header)); }

    const char* m_Text;
};
