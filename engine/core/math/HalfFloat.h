#pragma once
// Float to half-float conversion through a 256-entry table indexed by the float's exponent.
// Each entry holds a base (bits 0-15) and a shift (bits 16-23) for a half carrying one extra
// low bit, so that the conversion rounds half up.
#include <cstdint>
#include <cstring>

extern uint32_t FloatToHalfTable[256];

// Fills FloatToHalfTable; runs once at start-up, before any conversion.
void BuildFloatToHalfTable();

inline uint16_t FloatToHalf(float f)
{
    uint32_t x;
    std::memcpy(&x, &f, sizeof(x));
    const uint32_t sign = (x >> 16) & 0x8000u;
    const uint32_t m = x & 0x7FFFFFu;
    const uint32_t e = (x >> 23) & 0xFFu;
    const uint32_t entry = FloatToHalfTable[e];
    const uint32_t w = entry | (m >> ((entry >> 16) & 0xFFu));
    if (e == 255 && m != 0)
        return static_cast<uint16_t>(sign | ((w >> 1) & 0x7FFFu) | 0x100u); // stays a NaN
    return static_cast<uint16_t>(sign | (((w & 0xFFFFu) + 1) >> 1));
}
