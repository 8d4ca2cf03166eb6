#include <gtest/gtest.h>
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/particles/ParticleSystemModules.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace moduleolddatatests
{
// A main module of version 2: the gravity factor was a float.
struct OldInitial
{
    float gravity = 2.0f;
    int32_t maxNumParticles = -5;
    static const char* GetTypeString() { return "InitialModule"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        bool enabled = false;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        transfer.Transfer(maxNumParticles, "maxNumParticles");
        transfer.Transfer(gravity, "gravityModifier");
    }
};

// An emission module of version 1 or 2: one rate curve, its kind, the first bursts as fields.
struct OldEmission
{
    int32_t version = 2;
    int32_t type = 1;
    MinMaxCurve rate;
    int32_t burstCount = 2;
    uint32_t cnt0 = 7, cntmax0 = 9, cnt1 = 3, cntmax1 = 4;
    float time0 = 0.5f, time1 = 1.5f;
    static const char* GetTypeString() { return "EmissionModule"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        transfer.Transfer(type, "m_Type");
        transfer.Transfer(rate, "rate");
        transfer.Transfer(burstCount, "m_BurstCount");
        transfer.Transfer(cnt0, "cnt0");
        transfer.Transfer(cntmax0, "cntmax0");
        transfer.Transfer(time0, "time0");
        transfer.Transfer(cnt1, "cnt1");
        transfer.Transfer(cntmax1, "cntmax1");
        transfer.Transfer(time1, "time1");
    }
};

template <class Old, class Module>
void ReadOld(Old& old, Module& module)
{
    TypeTree stored;
    BuildTree(old, stored);
    dynamic_array<uint8_t> buffer = WriteValue<BinaryWriteTransfer>(old);
    EXPECT_TRUE(ReadWithTree(stored, buffer, module));
}
} // namespace moduleolddatatests

TEST(ParticleModuleOldData, MainModuleFloatGravity)
{
    namespace d = moduleolddatatests;
    d::OldInitial old;
    InitialModule m;
    d::ReadOld(old, m);
    m.CheckConsistency();
    EXPECT_EQ(m.gravityModifier.GetMode(), kMinMaxCurveConstant);
    EXPECT_EQ(m.gravityModifier.scalar, 2.0f);
    EXPECT_EQ(m.maxNumParticles, 0);
    EXPECT_FALSE(m.enabled); // a read keeps the stored flag
}

TEST(ParticleModuleOldData, EmissionUpgrades)
{
    namespace d = moduleolddatatests;
    // Version 2 by distance: rate over distance 4, no rate over time, no bursts.
    d::OldEmission byDistance;
    byDistance.rate.Set(kMinMaxCurveConstant, 4.0f);
    EmissionModule a;
    d::ReadOld(byDistance, a);
    a.CheckConsistency(5.0f);
    EXPECT_EQ(a.rateOverDistance.scalar, 4.0f);
    EXPECT_EQ(a.rateOverTime.scalar, 0.0f);
    EXPECT_EQ(a.m_BurstCount, 0);

    // Version 2 by time: the bursts come from their separate fields.
    d::OldEmission byTime;
    byTime.type = 0;
    byTime.rate.Set(kMinMaxCurveConstant, 6.0f);
    EmissionModule b;
    d::ReadOld(byTime, b);
    b.CheckConsistency(5.0f);
    EXPECT_EQ(b.rateOverTime.scalar, 6.0f);
    EXPECT_EQ(b.rateOverDistance.scalar, 0.0f);
    EXPECT_EQ(b.m_BurstCount, 2);
    EXPECT_EQ(b.m_Bursts[0].minCount, 7u);
    EXPECT_EQ(b.m_Bursts[0].maxCount, 9u);
    EXPECT_EQ(b.m_Bursts[1].time, 1.5f);

    // Version 1 had one count per burst.
    byTime.version = 1;
    EmissionModule c;
    d::ReadOld(byTime, c);
    EXPECT_EQ(c.m_Bursts[0].maxCount, 7u);
    EXPECT_EQ(c.m_Bursts[1].maxCount, 3u);
}
