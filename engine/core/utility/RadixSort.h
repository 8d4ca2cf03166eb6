#pragma once
// Stable least-significant-digit radix sort by an integer key, for the sorts of a frame (pass
// items, canvas records) whose keys are packed into words first.
#include <algorithm>
#include <cstdint>
#include <utility>

// Sorts `count` elements by keyOf(element), a key below 2^bits (bits at most 64), 11 bits a
// pass, moving them between `from` and `to` (both `count` long). Answers the one of the two
// that holds the sorted elements. Equal keys keep their order; a pass whose digit every
// element shares moves nothing.
template <typename T, typename KeyOf>
T* RadixSortByKey(T* from, T* to, uint32_t count, int bits, KeyOf keyOf)
{
    const int kDigitBits = 11;
    const uint32_t kBuckets = 1u << kDigitBits;
    if (count == 0)
        return from;
    uint32_t offsets[kBuckets];
    for (int shift = 0; shift < bits; shift += kDigitBits)
    {
        std::fill(offsets, offsets + kBuckets, 0u);
        for (uint32_t i = 0; i < count; ++i)
            ++offsets[(uint64_t(keyOf(from[i])) >> shift) & (kBuckets - 1)];
        if (offsets[(uint64_t(keyOf(from[0])) >> shift) & (kBuckets - 1)] == count)
            continue;
        uint32_t sum = 0;
        for (uint32_t& o : offsets)
        {
            const uint32_t n = o;
            o = sum;
            sum += n;
        }
        for (uint32_t i = 0; i < count; ++i)
            to[offsets[(uint64_t(keyOf(from[i])) >> shift) & (kBuckets - 1)]++] = from[i];
        std::swap(from, to);
    }
    return from;
}
