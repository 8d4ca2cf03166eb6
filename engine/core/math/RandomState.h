#pragma once
// xorshift128 generator state, its seeding and the step every user applies.
#include <cstdint>

struct RandomState
{
    uint32_t x, y, z, w;
};

// Four generators stored by word: lane i is (x[i], y[i], z[i], w[i]).
struct RandomState4
{
    uint32_t x[4], y[4], z[4], w[4];
};

// The process-wide state behind the scripting API; seeded with the calendar time at start-up.
// Main thread only.
RandomState& GetGlobalRandomState();

void SeedRandomState(RandomState& state, uint32_t seed);
void SeedRandomState4(RandomState4& state, uint32_t seed);

inline uint32_t RandomNextUInt(RandomState& s)
{
    uint32_t t = s.x ^ (s.x << 11);
    t ^= t >> 8;
    const uint32_t w = s.w ^ (s.w >> 19) ^ t;
    s.x = s.y;
    s.y = s.z;
    s.z = s.w;
    s.w = w;
    return w;
}

// A float in [0, 1]; both ends reachable.
inline float RandomBitsToFloat(uint32_t bits)
{
    return static_cast<float>(bits & 0x7FFFFFu) * (1.0f / 8388607.0f);
}

inline float RandomNextFloat(RandomState& s)
{
    return RandomBitsToFloat(RandomNextUInt(s));
}
