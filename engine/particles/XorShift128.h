#pragma once
// The particle system's random generator: four 32-bit words, shift-xor steps. Seeding spreads one
// word over the four with the multiplier 1812433253, so nearby seeds give unrelated sequences.
#include <cstdint>

struct XorShift128
{
    uint32_t x = 0, y = 1, z = 1812433254u, w = 1900727103u;

    XorShift128() = default;
    explicit XorShift128(uint32_t seed) { SetSeed(seed); }

    void SetSeed(uint32_t seed)
    {
        x = seed;
        y = x * 1812433253u + 1u;
        z = y * 1812433253u + 1u;
        w = z * 1812433253u + 1u;
    }
    uint32_t Get()
    {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
    // 23 random bits as a float in [0, 1).
    float GetFloat() { return float(Get() & 0x7FFFFFu) * 1.1920930e-07f; }
};

// Four generators stepped together (the modules draw four particles' values at once).
struct XorShift128x4
{
    XorShift128 lane[4];
    void SetSeed(uint32_t seed)
    {
        for (XorShift128& l : lane)
            l.SetSeed(seed);
    }
};

// The first output of a generator seeded with a particle's seed plus a purpose constant.
inline float ParticleRandomFloat(uint32_t particleSeed, uint32_t purpose)
{
    XorShift128 r(particleSeed + purpose);
    return r.GetFloat();
}
