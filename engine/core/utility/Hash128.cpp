#include "engine/core/utility/Hash128.h"
#include "engine/core/containers/String.h"
#include "engine/core/utility/HexString.h"
#include "engine/core/utility/SpookyHash.h"
#include <cstring>

void Hash128::Append(const void* data, size_t length)
{
    SpookyHash::Hash128(data, length, &hashData.u64[0], &hashData.u64[1]);
}

Hash128 ComputeHash128(const void* data, size_t length)
{
    Hash128 hash;
    hash.Append(data, length);
    return hash;
}

void Hash128ToChars(const Hash128& hash, char* out32)
{
    BytesToHexString(hash.hashData.bytes, 16, out32);
}

void Hash128ToCharsFromWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, char* out32)
{
    // Each word little-endian, as the scripting API lays the four words out in memory.
    const uint32_t words[4] = {w0, w1, w2, w3};
    uint8_t bytes[16];
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            bytes[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    BytesToHexString(bytes, 16, out32);
}

core::string Hash128ToString(const Hash128& hash)
{
    char text[32];
    Hash128ToChars(hash, text);
    return core::string(text, 32, kMemString);
}

core::string Hash128ToStringFromWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    char text[32];
    Hash128ToCharsFromWords(w0, w1, w2, w3, text);
    return core::string(text, 32, kMemString);
}
