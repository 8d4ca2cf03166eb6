#pragma once
// The built-in table of common names (type and field names of serialized data) and the
// process-wide pool that finds a text's canonical address in it. Any address inside the table
// is a common string; interned strings and type trees point into it instead of copying.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

// NUL-separated names in their fixed order; the last byte is the empty string.
extern const char kCommonStringTable[];
extern const size_t kCommonStringTableSize; // bytes, the final empty string included

inline bool IsCommonString(const char* text)
{
    return text >= kCommonStringTable && text < kCommonStringTable + kCommonStringTableSize;
}
// The table's own empty string (its last byte).
inline const char* GetCommonEmptyString()
{
    return kCommonStringTable + kCommonStringTableSize - 1;
}

class CommonStringPool
{
public:
    static constexpr int kBucketCount = 20;

    // Null outside the span between Create and Destroy (start-up to shutdown).
    static CommonStringPool* Get();
    static void Create();
    static void Destroy();

    // The table's copy of text, or null: null gives null; an address inside the table is
    // returned as it is; otherwise text is looked up by content.
    const char* Find(const char* text) const;

    // 32-bit FNV-1a over the text's bytes.
    static uint32_t Hash(const char* text);

    struct Entry
    {
        uint32_t hash;
        const char* text;
    };
    const dynamic_array<Entry>& GetBucket(int index) const { return m_Buckets[index]; }

private:
    CommonStringPool();

    MemLabelId m_Label;
    dynamic_array<Entry> m_Buckets[kBucketCount];
};
