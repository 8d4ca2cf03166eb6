#pragma once
// A set of enabled shader keywords: four 64-bit words, keyword index i is bit i mod 64 of
// word i / 64. A plain 32-byte value, copied, compared and OR-ed on every draw set-up path,
// so it never allocates. Indices outside 0..255 are ignored by every operation.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

struct ShaderKeywordSet
{
    enum
    {
        kWordCount = 4
    };

    uint64_t m_Bits[kWordCount] = {0, 0, 0, 0};

    void Enable(int index)
    {
        if (IsValidIndex(index))
            m_Bits[index >> 6] |= uint64_t(1) << (index & 63);
    }
    void Disable(int index)
    {
        if (IsValidIndex(index))
            m_Bits[index >> 6] &= ~(uint64_t(1) << (index & 63));
    }
    bool IsEnabled(int index) const
    {
        return IsValidIndex(index) && (m_Bits[index >> 6] & (uint64_t(1) << (index & 63))) != 0;
    }
    void Reset()
    {
        for (uint64_t& word : m_Bits)
            word = 0;
    }
    bool IsEmpty() const { return (m_Bits[0] | m_Bits[1] | m_Bits[2] | m_Bits[3]) == 0; }
    // Population count.
    int Count() const
    {
        int n = 0;
        for (uint64_t word : m_Bits)
            n += __builtin_popcountll(word);
        return n;
    }
    // Whether the two sets share a bit.
    bool Intersects(const ShaderKeywordSet& other) const
    {
        for (int i = 0; i < kWordCount; ++i)
            if ((m_Bits[i] & other.m_Bits[i]) != 0)
                return true;
        return false;
    }
    ShaderKeywordSet& operator|=(const ShaderKeywordSet& other)
    {
        for (int i = 0; i < kWordCount; ++i)
            m_Bits[i] |= other.m_Bits[i];
        return *this;
    }
    friend ShaderKeywordSet operator|(ShaderKeywordSet a, const ShaderKeywordSet& b) { return a |= b; }
    bool operator==(const ShaderKeywordSet& other) const
    {
        return m_Bits[0] == other.m_Bits[0] && m_Bits[1] == other.m_Bits[1] && m_Bits[2] == other.m_Bits[2] &&
               m_Bits[3] == other.m_Bits[3];
    }
    bool operator!=(const ShaderKeywordSet& other) const { return !(*this == other); }

    static bool IsValidIndex(int index) { return index >= 0 && index < kWordCount * 64; }

    // Clears the set, then enables every name of a space-separated keyword string (names
    // registered when new). Runs of spaces and leading or trailing spaces add nothing.
    static void FromString(const char* text, ShaderKeywordSet& set);
    static void FromString(const char* text, size_t length, ShaderKeywordSet& set);
    // The names of the set's bits, sorted by byte-wise string order. The pointers stay valid
    // until the keyword registry is cleaned up.
    static void GetNames(const ShaderKeywordSet& set, dynamic_array<const char*>& names);
    // The names joined with single spaces (the string is replaced).
    static void JoinNames(const dynamic_array<const char*>& names, core::string& out);
};

static_assert(sizeof(ShaderKeywordSet) == 32, "a keyword set is a 32-byte value");
