#pragma once
// Reversal of a value's bytes (16, 32 and 64 bits; floats as their bit pattern).
#include <cstdint>
#include <cstring>

template <typename T>
inline void SwapEndianBytes(T& value)
{
    if constexpr (sizeof(T) == 2)
    {
        uint16_t v;
        memcpy(&v, &value, 2);
        v = uint16_t((v >> 8) | (v << 8));
        memcpy(&value, &v, 2);
    }
    else if constexpr (sizeof(T) == 4)
    {
        uint32_t v;
        memcpy(&v, &value, 4);
        v = __builtin_bswap32(v);
        memcpy(&value, &v, 4);
    }
    else if constexpr (sizeof(T) == 8)
    {
        uint64_t v;
        memcpy(&v, &value, 8);
        v = __builtin_bswap64(v);
        memcpy(&value, &v, 8);
    }
}
