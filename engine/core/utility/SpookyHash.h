#pragma once
// SpookyHash V2 (Bob Jenkins), the 128-bit content hash behind Hash128.
#include <cstddef>
#include <cstdint>

class SpookyHash
{
public:
    // Hashes `length` bytes; the two words are the seed on entry and the 128-bit result on exit.
    // Hashing several pieces one after the other passes the running words as the next seed.
    static void Hash128(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2);

    static uint64_t Hash64(const void* message, size_t length, uint64_t seed);
    static uint32_t Hash32(const void* message, size_t length, uint32_t seed);

private:
    static void Short(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2);
};
