#include <gtest/gtest.h>

#include "engine/core/math/AssetReference.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/RandomState.h"
#include "engine/core/math/SphericalHarmonicsL2.h"

TEST(SphericalHarmonics, AmbientAndShaderConstants)
{
    SphericalHarmonicsL2 sh;
    sh.Clear();
    sh.AddAmbient(ColorRGBAf(1.0f, 0.5f, 0.25f));
    float c[7][4];
    sh.GetShaderConstants(c);
    const float expected[7][4] = {{0, 0, 0, 1}, {0, 0, 0, 0.5f}, {0, 0, 0, 0.25f}, {0, 0, 0, 0},
                                  {0, 0, 0, 0}, {0, 0, 0, 0},    {0, 0, 0, 1}};
    for (int v = 0; v < 7; ++v)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c[v][i], expected[v][i]) << v << "," << i;
}

TEST(SphericalHarmonics, DirectionalLightFromAbove)
{
    SphericalHarmonicsL2 sh;
    sh.Clear();
    sh.AddDirectionalLight(Vector3f(0, 1, 0), ColorRGBAf(1, 1, 1));
    const float k = 2.956793f;
    for (int ch = 0; ch < 3; ++ch)
    {
        EXPECT_FLOAT_EQ(sh.GetCoefficient(ch, 0), k * 0.2820948f * 0.28209478f);
        EXPECT_FLOAT_EQ(sh.GetCoefficient(ch, 1), k * 0.48860252f * 0.32573497f);
        EXPECT_FLOAT_EQ(sh.GetCoefficient(ch, 6), -k * 0.9461747f * 0.33333334f * 0.07884789f);
        EXPECT_FLOAT_EQ(sh.GetCoefficient(ch, 8), -k * 0.54627424f * 0.13656855f);
        for (int zero : {2, 3, 4, 5, 7})
            EXPECT_EQ(sh.GetCoefficient(ch, zero), 0.0f);
    }
    float c[7][4];
    sh.GetShaderConstants(c);
    EXPECT_EQ(c[0][3], sh.GetCoefficient(0, 0) - sh.GetCoefficient(0, 6));
    EXPECT_EQ(c[4][2], 3.0f * sh.GetCoefficient(1, 6));
    EXPECT_EQ(c[6][1], sh.GetCoefficient(1, 8));

    SphericalHarmonicsL2 copy = sh;
    sh.AddWeighted(copy, -1.0f);
    for (float f : sh.sh)
        EXPECT_EQ(f, 0.0f);
    sh.Add(copy);
    sh.Add(copy);
    EXPECT_EQ(sh.sh[1], 2.0f * copy.sh[1]);
}

TEST(RandomState, SeedsAndSequence)
{
    struct Case { uint32_t seed; RandomState expected; } cases[] = {
        {0, {0, 1, 1812433254u, 1900727103u}},
        {1, {1, 1812433254u, 1900727103u, 3690981084u}},
    };
    for (const Case& c : cases)
    {
        RandomState s;
        SeedRandomState(s, c.seed);
        EXPECT_EQ(s.x, c.expected.x);
        EXPECT_EQ(s.y, c.expected.y);
        EXPECT_EQ(s.z, c.expected.z);
        EXPECT_EQ(s.w, c.expected.w);
    }
    // The direct seeding forms equal the chained one.
    for (uint32_t seed : {7u, 123456789u, 0xFFFFFFFFu})
    {
        RandomState s;
        SeedRandomState(s, seed);
        EXPECT_EQ(s.y, 1812433253u * seed + 1u);
        EXPECT_EQ(s.z, 88293849u * seed + 1812433254u);
        EXPECT_EQ(s.w, 1790253981u * seed + 1900727103u);
    }

    RandomState s;
    SeedRandomState(s, 0);
    const uint32_t first = RandomNextUInt(s);
    EXPECT_EQ(first, 1900727103u ^ (1900727103u >> 19));
    EXPECT_EQ(s.x, 1u);
    EXPECT_EQ(s.w, first);
    EXPECT_EQ(RandomBitsToFloat(first), static_cast<float>(first & 0x7FFFFFu) * (1.0f / 8388607.0f));
    EXPECT_EQ(RandomBitsToFloat(0x7FFFFFu), 1.0f);
    EXPECT_EQ(RandomBitsToFloat(0x800000u), 0.0f);
    // Second step: t = 1 ^ (1 << 11) = 0x801, t ^= t >> 8 -> 0x809.
    const uint32_t w = first;
    EXPECT_EQ(RandomNextUInt(s), w ^ (w >> 19) ^ 0x809u);
}

TEST(RandomState, FourLanes)
{
    const uint32_t seed = 1000;
    RandomState4 s4;
    SeedRandomState4(s4, seed);
    for (uint32_t i = 0; i < 4; ++i)
    {
        RandomState lane;
        SeedRandomState(lane, seed + 367u * i);
        EXPECT_EQ(s4.x[i], lane.x);
        EXPECT_EQ(s4.y[i], lane.y);
        EXPECT_EQ(s4.z[i], lane.z);
        EXPECT_EQ(s4.w[i], lane.w);
        EXPECT_EQ(s4.y[i] - s4.y[0], static_cast<uint32_t>(-556927029 * static_cast<int64_t>(i)));
    }
}

TEST(AssetReference, CountsUsesAndIgnoresSameIdAssignment)
{
    AssetReferenceStorage& storage = GetAssetReferenceStorage();
    const int32_t id = 4242;
    const int32_t before = GetAssetReferenceEntryCount(storage);
    {
        AssetReference a(id);
        {
            AssetReference b(id);
            EXPECT_EQ(GetAssetReferenceCount(storage, id), 2);
            a = a;
            a = b;
            EXPECT_EQ(GetAssetReferenceCount(storage, id), 2);
        }
        EXPECT_EQ(GetAssetReferenceCount(storage, id), 1);

        AssetReference other(id + 2);
        other = a; // moves the use from id + 2 to id
        EXPECT_EQ(GetAssetReferenceCount(storage, id + 2), 0);
        EXPECT_EQ(GetAssetReferenceCount(storage, id), 2);
        AssetReference empty;
        other = empty;
        EXPECT_EQ(GetAssetReferenceCount(storage, id), 1);
        EXPECT_EQ(other.GetInstanceID(), 0);
    }
    EXPECT_EQ(GetAssetReferenceCount(storage, id), 0);
    EXPECT_EQ(GetAssetReferenceEntryCount(storage), before);
    {
        AssetReference empty, zero(0);
        empty = zero;
    }
    EXPECT_EQ(GetAssetReferenceEntryCount(storage), before);
}
