#pragma once
// The particle system's random generator: four 32-bit words, shift-xor steps. Seeding spreads one
// word over the four with the multiplier 1812433253, so nearby seeds give unrelated sequences.
#include <cstdint>
#include <cstring>

// The draws are a few shifts each, called from the modules' largest loops: once a caller has
// other functions inlined into it (every library is built without semantic interposition), GCC's
// growth limits left them as calls costing three times the draw itself, so they are always
// inlined.
#if defined(__GNUC__) || defined(__clang__)
#define XORSHIFT128_INLINE inline __attribute__((always_inline))
#else
#define XORSHIFT128_INLINE inline
#endif

// A draw's low 23 bits as a float in [0, 1]. The factor is one unit above 2^-23, so the largest
// draw gives exactly 1.0 once rounded to single precision.
XORSHIFT128_INLINE float Random01(uint32_t draw)
{
    const uint32_t bits = 0x34000001u;
    float factor;
    std::memcpy(&factor, &bits, sizeof(factor));
    return float(draw & 0x7FFFFFu) * factor;
}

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
    XORSHIFT128_INLINE uint32_t Get()
    {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
    // 23 random bits as a float in [0, 1].
    XORSHIFT128_INLINE float GetFloat() { return Random01(Get()); }
};

// Four generators stepped together (the modules draw four particles' values at once). Lane i
// starts from seed + 367 * i so that the four particles of a block differ.
struct XorShift128x4
{
    XorShift128 lane[4];
    void SetSeed(uint32_t seed)
    {
        for (uint32_t i = 0; i < 4; ++i)
            lane[i].SetSeed(seed + 367u * i);
    }
    XORSHIFT128_INLINE void Get(uint32_t out[4])
    {
        for (int i = 0; i < 4; ++i)
            out[i] = lane[i].Get();
    }
    XORSHIFT128_INLINE void GetFloat(float out[4])
    {
        for (int i = 0; i < 4; ++i)
            out[i] = lane[i].GetFloat();
    }
};

// The first draw of a generator seeded with seed + offset, in closed form: no generator state
// per particle, and the same particle and offset give the same value in every step.
inline uint32_t ParticleRandomDraw(uint32_t particleSeed, uint32_t offset)
{
    const uint32_t s = particleSeed + offset;
    const uint32_t t = s ^ (s << 11);
    const uint32_t w = s * 1790253981u + 1900727103u;
    return w ^ (w >> 19) ^ t ^ (t >> 8);
}
inline float ParticleRandom01(uint32_t particleSeed, uint32_t offset)
{
    return Random01(ParticleRandomDraw(particleSeed, offset));
}
// Older name of the same value.
inline float ParticleRandomFloat(uint32_t particleSeed, uint32_t purpose)
{
    return ParticleRandom01(particleSeed, purpose);
}
