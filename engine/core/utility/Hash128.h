#pragma once
// 128-bit content hash (SpookyHash V2). Read and written as two 64-bit words, low word first,
// or as 16 bytes in memory order (its serialized form).
#include <cstddef>
#include <cstdint>

namespace core
{
struct StringStorageDefault;
template <typename T, typename Storage>
class basic_string;
typedef basic_string<char, StringStorageDefault> string;
} // namespace core

struct Hash128
{
    union
    {
        uint8_t bytes[16];
        uint32_t u32[4];
        uint64_t u64[2];
    } hashData;

    Hash128() { hashData.u64[0] = hashData.u64[1] = 0; }
    Hash128(uint64_t low, uint64_t high)
    {
        hashData.u64[0] = low;
        hashData.u64[1] = high;
    }
    Hash128(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
    {
        hashData.u32[0] = w0;
        hashData.u32[1] = w1;
        hashData.u32[2] = w2;
        hashData.u32[3] = w3;
    }

    bool IsValid() const { return (hashData.u64[0] | hashData.u64[1]) != 0; }
    void Reset() { hashData.u64[0] = hashData.u64[1] = 0; }

    // Adds one more piece: the running words are the seed of the next SpookyHash call.
    void Append(const void* data, size_t length);

    friend bool operator==(const Hash128& a, const Hash128& b)
    {
        return a.hashData.u64[0] == b.hashData.u64[0] && a.hashData.u64[1] == b.hashData.u64[1];
    }
    friend bool operator!=(const Hash128& a, const Hash128& b) { return !(a == b); }
    // An ordering for sorted containers: the low word, then the high word.
    friend bool operator<(const Hash128& a, const Hash128& b)
    {
        if (a.hashData.u64[0] != b.hashData.u64[0])
            return a.hashData.u64[0] < b.hashData.u64[0];
        return a.hashData.u64[1] < b.hashData.u64[1];
    }
};

static_assert(sizeof(Hash128) == 16, "Hash128 is 16 bytes");

// The hash of one piece, from the seed {0, 0}.
Hash128 ComputeHash128(const void* data, size_t length);

// Exclusive-or of the four 32-bit words: the bucket key of hash tables keyed by Hash128.
inline uint32_t Hash128ToHashCode(const Hash128& hash)
{
    return hash.hashData.u32[0] ^ hash.hashData.u32[1] ^ hash.hashData.u32[2] ^ hash.hashData.u32[3];
}

// 32 lowercase hexadecimal digits, two per byte in memory order ("%02hhx" per byte), label String.
core::string Hash128ToString(const Hash128& hash);
// The same text for the 16 bytes of the four words laid out in memory order, each word
// little-endian (the scripting API's Hash128 text).
core::string Hash128ToStringFromWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);

// The char forms write exactly 32 characters and no terminator.
void Hash128ToChars(const Hash128& hash, char* out32);
void Hash128ToCharsFromWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, char* out32);
