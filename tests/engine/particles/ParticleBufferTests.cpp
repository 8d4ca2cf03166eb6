#include <gtest/gtest.h>
#include <algorithm>
#include "engine/particles/ParticleBuffer.h"

namespace particlebuffertests
{
// n particles whose x positions and seeds are their indices.
void Fill(ParticleBuffer& b, size_t n)
{
    b.Reserve(32);
    b.SetCount(n);
    for (size_t i = 0; i < n; ++i)
    {
        for (int a = 0; a < 3; ++a)
        {
            b.position[a][i] = float(i);
            b.velocity[a][i] = 0.0f;
            b.animatedVelocity[a][i] = 0.0f;
        }
        b.rotation[2][i] = 0.0f;
        b.startSize[0][i] = float(i) + 0.5f;
        b.color[i] = ColorRGBA32(uint8_t(i), 0, 0, 255);
        b.randomSeed[i] = uint32_t(i);
        b.lifetimePercent[i] = 10.0f;
        b.invStartLifetime[i] = 0.5f;
    }
}

struct DeathLog
{
    std::vector<uint32_t> seeds;
    static void Record(void* self, ParticleBuffer& b, size_t index)
    {
        static_cast<DeathLog*>(self)->seeds.push_back(b.randomSeed[index]);
    }
};
} // namespace particlebuffertests

TEST(ParticleBuffer, KillMovesTheLastParticle)
{
    namespace d = particlebuffertests;
    ParticleBuffer b;
    d::Fill(b, 5);
    d::DeathLog deaths;
    b.SetDeathCallback(&d::DeathLog::Record, &deaths);
    b.KillParticle(0);
    ASSERT_EQ(b.GetCount(), 4u);
    EXPECT_EQ(b.randomSeed[0], 4u);
    EXPECT_EQ(b.position[1][0], 4.0f);
    EXPECT_EQ(b.color[0].r, 4);
    // The last one only shortens the buffer.
    b.KillParticle(3);
    ASSERT_EQ(b.GetCount(), 3u);
    EXPECT_EQ(b.randomSeed[0], 4u);
    EXPECT_EQ(b.randomSeed[2], 2u);
    EXPECT_EQ(deaths.seeds, (std::vector<uint32_t>{0u, 3u}));
    // Out of range: nothing.
    b.KillParticle(9);
    EXPECT_EQ(b.GetCount(), 3u);
    EXPECT_NEAR(b.GetRemainingLifetime(0), 1.8f, 1e-6f);
    EXPECT_EQ(b.GetStartLifetime(0), 2.0f);
}

TEST(ParticleBuffer, EmissionIntoAlignedGroups)
{
    namespace d = particlebuffertests;
    ParticleBuffer b;
    d::Fill(b, 5);
    size_t start = 0;
    const size_t accepted = b.PrepareEmission(3, 1000, start);
    ASSERT_EQ(accepted, 3u);
    EXPECT_EQ(start, 8u);
    EXPECT_EQ(b.GetCount(), 12u);
    EXPECT_EQ(b.GetCapacity() % 32, 0u);
    for (size_t i = start; i < start + accepted; ++i)
    {
        for (int a = 0; a < 3; ++a)
            b.position[a][i] = float(100 + i);
        b.randomSeed[i] = uint32_t(100 + i);
        b.startSize[0][i] = 1.0f;
        b.lifetimePercent[i] = 0.0f;
        b.invStartLifetime[i] = 1.0f;
    }
    b.CloseEmissionGap(start, 5, accepted);
    ASSERT_EQ(b.GetCount(), 8u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(b.randomSeed[5 + i], uint32_t(108 + i));
    EXPECT_EQ(b.randomSeed[4], 4u);

    // A limit lowered below the count accepts nothing; at the limit nothing either.
    EXPECT_EQ(b.PrepareEmission(10, 6, start), 0u);
    EXPECT_EQ(b.PrepareEmission(10, 8, start), 0u);
    EXPECT_EQ(b.GetCount(), 8u);
    // Under the limit: reduced to what fits.
    EXPECT_EQ(b.PrepareEmission(10, 10, start), 2u);
    EXPECT_EQ(b.PrepareEmission(0, 100, start), 0u);
}

TEST(ParticleBuffer, OptionalAttributesOnLiveParticles)
{
    namespace d = particlebuffertests;
    ParticleBuffer b;
    d::Fill(b, 6);
    b.Enable3DSize();
    ASSERT_TRUE(b.uses3DSize);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(b.startSize[1][i], b.startSize[0][i]);
        EXPECT_EQ(b.startSize[2][i], b.startSize[0][i]);
    }
    b.EnableAxisOfRotation();
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(b.axisOfRotation[1][i], 1.0f);
    EXPECT_EQ(b.axisOfRotation[0][5], 0.0f);
    b.EnableRotationalSpeed();
    b.Enable3DRotation();
    EXPECT_EQ(b.rotationalSpeed[0].size(), 6u);
    EXPECT_EQ(b.rotation[1].size(), 6u);
    b.EnableCustomData(1);
    b.SetEmitAccumulatorCount(2);
    b.EnableLightBits();
    b.EnableTrails();
    b.SetTriggerBitsUsed(true);
    // Growing keeps every present array the same length; new custom data is zero and new trail
    // entries are empty.
    b.SetCount(40);
    EXPECT_EQ(b.customData2[3].size(), 40u);
    EXPECT_EQ(b.customData2[3][39], 0.0f);
    EXPECT_EQ(b.emitAccumulator[1].size(), 40u);
    EXPECT_EQ(b.trailData.pointCount[39], 0u);
    EXPECT_EQ(b.trailData.headIndex[39], uint64_t(b.trailData.ringLength - 1));
    EXPECT_GE(b.lightBits.GetBitCount(), 40u);
    EXPECT_GE(b.triggerBits.GetBitCount(), 40u);
    EXPECT_GE(b.trailData.particleCapacity, 40u);
    // Copying keeps the light bit and the trail points in their ring places.
    b.lightBits.Set(39);
    b.trailData.pointCount[39] = 2;
    b.trailData.startIndex[39] = 3;
    b.trailData.headIndex[39] = 0;
    b.trailData.Point(39, 3)[0] = 7.0f;
    b.trailData.Point(39, 0)[0] = 8.0f;
    b.KillParticle(0);
    EXPECT_TRUE(b.lightBits.Test(0));
    EXPECT_EQ(b.trailData.pointCount[0], 2u);
    EXPECT_EQ(b.trailData.Point(0, 3)[0], 7.0f);
    EXPECT_EQ(b.trailData.Point(0, 0)[0], 8.0f);
    // Repacking to a longer ring puts the oldest point first.
    b.trailData.Resize(64, 8, b.GetCount());
    EXPECT_EQ(b.trailData.ringLength, 8);
    EXPECT_EQ(b.trailData.startIndex[0], 0u);
    EXPECT_EQ(b.trailData.headIndex[0], 1u);
    EXPECT_EQ(b.trailData.Point(0, 0)[0], 7.0f);
    EXPECT_EQ(b.trailData.Point(0, 1)[0], 8.0f);
    // Repacking to a shorter ring keeps the newest points.
    b.trailData.Resize(64, 1, b.GetCount());
    EXPECT_EQ(b.trailData.pointCount[0], 1u);
    EXPECT_EQ(b.trailData.Point(0, 0)[0], 8.0f);

    b.triggerEvents[2].push_back(ParticleTriggerEvent{1, 2});
    b.Clear();
    EXPECT_EQ(b.GetCount(), 0u);
    EXPECT_TRUE(b.triggerEvents[2].empty());
    EXPECT_EQ(b.customData2[0].size(), 0u);
}

TEST(ParticleBuffer, SharedReference)
{
    ParticleBuffer b;
    EXPECT_EQ(b.refCount.load(), 1);
    EXPECT_EQ(b.AddRef(), 2);
    EXPECT_EQ(b.Release(), 1);
    b.SetCollisionEventsUsed(true);
    b.collisionEvents.push_back(CollisionEvent{});
    b.SetCollisionEventsUsed(true);
    EXPECT_EQ(b.collisionEvents.size(), 1u);
    b.SetCollisionEventsUsed(false);
    EXPECT_TRUE(b.collisionEvents.empty());
}

// Every particle's trail ring has the longest trail's length: one long-lived particle among a
// million once sized a ring store of gigabytes. The store never passes kMaxPoints; a trail whose
// ring is then full drops its oldest point (the module's step), and a shorter ring keeps the
// newest points.
TEST(ParticleBuffer, TheTrailStoreIsBoundedByItsPointCap)
{
    struct Case
    {
        size_t particles;
        int32_t wanted;
        int32_t ring;
    };
    const Case cases[] = {
        {1000000, 2048, int32_t(ParticleTrailData::kMaxPoints / 1000000)},
        {1000, 1 << 20, int32_t(ParticleTrailData::kMaxPoints / 1000)},
        {64, 1024, 1024},
    };
    for (const Case& c : cases)
    {
        ParticleTrailData t;
        t.Resize(c.particles, c.wanted, 0);
        EXPECT_EQ(t.ringLength, c.ring) << c.particles;
        EXPECT_LE(t.points.size(), std::max<size_t>(ParticleTrailData::kMaxPoints, c.particles) * 4) << c.particles;
    }
    // A full ring shortened by the cap keeps the newest of its points.
    ParticleTrailData t;
    t.headIndex.resize_initialized(1, 0);
    t.startIndex.resize_initialized(1, 0);
    t.pointCount.resize_initialized(1, 0);
    t.Resize(1, 8, 1);
    for (int k = 0; k < 8; ++k)
        t.Point(0, uint64_t(k))[0] = float(k);
    t.pointCount[0] = 8;
    t.headIndex[0] = 7;
    t.Resize(ParticleTrailData::kMaxPoints / 2, 8, 1);
    EXPECT_EQ(t.ringLength, 2);
    EXPECT_EQ(t.pointCount[0], 2u);
    EXPECT_EQ(t.Point(0, 0)[0], 6.0f);
    EXPECT_EQ(t.Point(0, 1)[0], 7.0f);
}
