#include <gtest/gtest.h>
#include <cstring>
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/XorShift128.h"

TEST(ParticleRandomScheme, GeneratorSeedingAndUnitRange)
{
    const XorShift128 fresh;
    const XorShift128 zero(0);
    for (const XorShift128* g : {&fresh, &zero})
    {
        EXPECT_EQ(g->x, 0u);
        EXPECT_EQ(g->y, 1u);
        EXPECT_EQ(g->z, 1812433254u);
        EXPECT_EQ(g->w, 1900727103u);
    }
    XorShift128 g(0);
    EXPECT_EQ(g.Get(), 1900725526u);
    // The factor is one unit above 2^-23: the largest draw lands on exactly 1.
    EXPECT_EQ(Random01(0x7FFFFFu), 1.0f);
    EXPECT_EQ(Random01(0xFF800000u), 0.0f);
    uint32_t bits = 0;
    const float one = Random01(1u);
    std::memcpy(&bits, &one, sizeof(bits));
    EXPECT_EQ(bits, 0x34000001u);
}

TEST(ParticleRandomScheme, ClosedFormMatchesTheFirstDraw)
{
    struct Case
    {
        uint32_t seed, offset, draw;
        float value;
    };
    // Values from an independent model of the generator; the last rows wrap modulo 2^32.
    const Case cases[] = {
        {0u, 0u, 1900725526u, 0x1.2b145ap-1f},
        {1u, 2u, 2976518176u, 0x1.a84084p-1f},
        {0xFFFFFFFFu, 5u, 471800340u, 0x1.f1a144p-3f},
        {123456u, 0xE2B7C3C3u, 2153827923u, 0x1.83395p-1f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.seed);
        EXPECT_EQ(ParticleRandomDraw(c.seed, c.offset), c.draw);
        EXPECT_EQ(XorShift128(c.seed + c.offset).Get(), c.draw);
        EXPECT_EQ(ParticleRandom01(c.seed, c.offset), c.value);
    }
    for (uint32_t s = 0; s < 2000; s += 7)
        EXPECT_EQ(ParticleRandomDraw(s * 2654435761u, 1494990940u), XorShift128(s * 2654435761u + 1494990940u).Get());
}

TEST(ParticleRandomScheme, FourLanesStartApart)
{
    XorShift128x4 four;
    four.SetSeed(1000);
    for (uint32_t i = 0; i < 4; ++i)
    {
        const XorShift128 lane(1000 + 367 * i);
        EXPECT_EQ(four.lane[i].x, lane.x);
        EXPECT_EQ(four.lane[i].w, lane.w);
    }
    four.SetSeed(0);
    uint32_t d[4];
    four.Get(d);
    EXPECT_EQ(d[0], 1900725526u);
    EXPECT_EQ(d[1], 1793465881u);
    EXPECT_EQ(d[2], 1687756760u);
    EXPECT_EQ(d[3], 1578158239u);
    // The main module's start-value generator seeds the same way.
    InitialModule initial;
    initial.SeedStartValues(1000);
    XorShift128x4 same;
    same.SetSeed(1000);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(initial.random.lane[i].Get(), same.lane[i].Get());
}
