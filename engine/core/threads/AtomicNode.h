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

// A single-copy atomic 128-bit read. Processors with AVX guarantee that an aligned 16-byte
// SSE load is single-copy atomic (both x86 vendors document it), and a plain load leaves the
// line shared, where cmpxchg16b would take it exclusive on every read and stall the threads
// that are exchanging it. Elsewhere (and under ThreadSanitizer, which cannot see the load):
// an exchange that stores back what it found.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
inline bool HasAtomicVectorLoad()
{
    return __builtin_cpu_supports("avx");
}
#endif

inline Word Load(Word* word)
{
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
    if (__builtin_expect(HasAtomicVectorLoad(), 1))
    {
        uint64_t low, high;
        // x86 keeps loads in order, so the asm's memory clobber is all the acquire it needs.
        __asm__ __volatile__("movdqa %2, %%xmm15\n\t"
                             "movq %%xmm15, %0\n\t"
                             "punpckhqdq %%xmm15, %%xmm15\n\t"
                             "movq %%xmm15, %1"
                             : "=r"(low), "=r"(high)
                             : "m"(*word)
                             : "xmm15", "memory");
        return static_cast<Word>(low) | (static_cast<Word>(high) << 64);
    }
#endif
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

// After a failed exchange: a growing number of pause hints before the next attempt, so that
// contending threads stop pulling the line from each other and one of them gets through.
class Backoff
{
public:
    void Pause()
    {
        for (unsigned i = 0; i < m_Spins; ++i)
        {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#elif defined(__aarch64__)
            __asm__ __volatile__("yield");
#endif
        }
        if (m_Spins < kMaxSpins)
            m_Spins <<= 1;
    }

private:
    enum { kMaxSpins = 256 };
    unsigned m_Spins = 1;
};

inline Word Exchange(Word* word, Word desired)
{
    Word expected = Load(word);
    while (!CompareAndSwap(word, expected, desired))
    {
    }
    return expected;
}
} // namespace atomic128
