#pragma once
// The element of the lock-free containers and the 128-bit {pointer, tag} word they swap in
// one compare-and-swap (cmpxchg16b on x86-64, built with -mcx16; casp/ldaxp on arm64).
#include <cstdint>

struct AtomicNode
{
    AtomicNode* _next;
    void* data[3];

    // Other threads may read a node's link and data while it is being relinked (their
    // exchange then fails), so these accesses are atomic.
    AtomicNode* Next() const { return __atomic_load_n(&_next, __ATOMIC_RELAXED); }
    void SetNext(AtomicNode* next) { __atomic_store_n(&_next, next, __ATOMIC_RELAXED); }
    void* GetData(int i) const { return __atomic_load_n(&data[i], __ATOMIC_RELAXED); }
    void SetData(int i, void* value) { __atomic_store_n(&data[i], value, __ATOMIC_RELAXED); }
};

namespace atomic128
{
typedef unsigned __int128 Word;

struct Pair
{
    AtomicNode* node;
    uint64_t tag;
};

inline Word Pack(AtomicNode* node, uint64_t tag)
{
    return static_cast<Word>(reinterpret_cast<uintptr_t>(node)) | (static_cast<Word>(tag) << 64);
}
inline Pair Unpack(Word w)
{
    return Pair{reinterpret_cast<AtomicNode*>(static_cast<uintptr_t>(static_cast<uint64_t>(w))),
                static_cast<uint64_t>(w >> 64)};
}

// A single-copy atomic 128-bit read: an exchange that stores back what it found.
inline Word Load(Word* word)
{
    return __sync_val_compare_and_swap(word, static_cast<Word>(0), static_cast<Word>(0));
}

// Full-barrier compare-and-swap; on failure `expected` receives the value found.
inline bool CompareAndSwap(Word* word, Word& expected, Word desired)
{
    Word found = __sync_val_compare_and_swap(word, expected, desired);
    if (found == expected)
        return true;
    expected = found;
    return false;
}

inline Word Exchange(Word* word, Word desired)
{
    Word expected = Load(word);
    while (!CompareAndSwap(word, expected, desired))
    {
    }
    return expected;
}
} // namespace atomic128
