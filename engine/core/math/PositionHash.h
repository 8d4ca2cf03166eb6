#pragma once
// Hashes of positions for tables indexed by a power-of-two number of buckets. Every bit of each
// coordinate reaches every bit of the result: a grid's coordinates differ in a few high mantissa
// bits and share their low ones, so a sum or product of the bits leaves most buckets empty.
#include <cstdint>
#include <cstring>
#include "engine/core/math/Vector3f.h"

// A bijective 64-bit finaliser (multiply and shift rounds).
inline uint64_t MixBits64(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

// Positions that compare equal hash alike (+0 and -0 share their bits here). The key, chosen at
// random per process by PositionHashKey(), keeps a mesh made against the hash from filling one
// bucket. A table of 2^b buckets takes the top b bits.
inline uint64_t HashPositionBits(const Vector3f& p, uint64_t key)
{
    const float x = p.x == 0.0f ? 0.0f : p.x, y = p.y == 0.0f ? 0.0f : p.y, z = p.z == 0.0f ? 0.0f : p.z;
    uint32_t xb, yb, zb;
    std::memcpy(&xb, &x, 4);
    std::memcpy(&yb, &y, 4);
    std::memcpy(&zb, &z, 4);
    const uint64_t h = MixBits64(((uint64_t(yb) << 32) | xb) + key);
    return MixBits64(h ^ (uint64_t(zb) * 0x9e3779b97f4a7c15ull + (key >> 17)));
}

// A random key, drawn once per process.
uint64_t PositionHashKey();
