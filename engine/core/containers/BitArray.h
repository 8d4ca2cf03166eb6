#pragma once
// Bit arrays as uint32 words: bit i lives in word i / 32 at position i % 32.
#include <cstddef>
#include <cstdint>
#include <cstring>

inline size_t BitArrayWordCount(size_t bitCount)
{
    return (bitCount + 31) / 32;
}
inline void ClearBitArray(uint32_t* words, size_t bitCount)
{
    if (bitCount)
        memset(words, 0, BitArrayWordCount(bitCount) * sizeof(uint32_t));
}
inline void CopyBitArray(const uint32_t* source, size_t bitCount, uint32_t* destination)
{
    if (bitCount)
        memcpy(destination, source, BitArrayWordCount(bitCount) * sizeof(uint32_t));
}
// destination &= ~source, word by word.
inline void AndNotBitArray(const uint32_t* source, size_t bitCount, uint32_t* destination)
{
    size_t n = BitArrayWordCount(bitCount);
    for (size_t i = 0; i < n; ++i)
        destination[i] &= ~source[i];
}
inline bool TestBit(const uint32_t* words, size_t i)
{
    return (words[i >> 5] >> (i & 31)) & 1u;
}
inline void SetBit(uint32_t* words, size_t i)
{
    words[i >> 5] |= 1u << (i & 31);
}
inline void ClearBit(uint32_t* words, size_t i)
{
    words[i >> 5] &= ~(1u << (i & 31));
}
