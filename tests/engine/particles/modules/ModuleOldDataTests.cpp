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

namespace moduleolddatatests
{
// A shape module of versions 2 to 4: plain radius and arc floats, box sizes and the random
// direction flag in fields of their own.
struct OldShape
{
    int32_t version = 4;
    int32_t type = 7;
    float radiusThickness = 1.0f;
    bool randomDirection = true;
    bool writeRadius = true;
    float radius = 2.5f;
    float boxX = 2.0f;
    static const char* GetTypeString() { return "ShapeModule"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        transfer.Transfer(type, "type");
        transfer.Transfer(radiusThickness, "radiusThickness");
        if (version <= 2)
            transfer.Transfer(randomDirection, "randomDirection");
        if (writeRadius)
            transfer.Transfer(radius, "radius");
        transfer.Transfer(boxX, "boxX");
    }
};
} // namespace moduleolddatatests

TEST(ParticleModuleOldData, ShapeUpgrades)
{
    namespace d = moduleolddatatests;
    // Version 3: radius 2.5 without an arc; a cone shell becomes a cone on its surface.
    d::OldShape v3;
    v3.version = 3;
    ShapeModule a;
    a.randomDirectionAmount = 0.5f;
    d::ReadOld(v3, a);
    a.CheckConsistency();
    EXPECT_EQ(a.radius.value, 2.5f);
    EXPECT_EQ(a.radius.mode, 0);
    EXPECT_EQ(a.radius.spread, 0.0f);
    EXPECT_EQ(a.radius.speed.GetMode(), kMinMaxCurveConstant);
    EXPECT_EQ(a.radius.speed.scalar, 1.0f);
    EXPECT_EQ(a.arc.value, 360.0f);
    EXPECT_EQ(a.type, 4);
    EXPECT_EQ(a.radiusThickness, 0.0f);
    EXPECT_EQ(a.randomDirectionAmount, 0.5f); // only version 2 data carries the flag

    // Version 4 box: "boxX" into the scale's x, y and z kept.
    d::OldShape box;
    box.type = 5;
    ShapeModule b;
    b.m_Scale = Vector3f(1, 3, 4);
    d::ReadOld(box, b);
    EXPECT_EQ(b.m_Scale, Vector3f(2, 3, 4));
    EXPECT_EQ(b.radiusThickness, 1.0f);

    // Version 2: the random direction flag becomes the full amount.
    d::OldShape v2;
    v2.version = 2;
    v2.type = 0;
    ShapeModule c;
    d::ReadOld(v2, c);
    EXPECT_EQ(c.randomDirectionAmount, 1.0f);

    // A legacy kind in current data is not converted (it emits nothing).
    d::OldShape v5;
    v5.version = 5;
    v5.writeRadius = false;
    ShapeModule e;
    d::ReadOld(v5, e);
    EXPECT_EQ(e.type, 7);
    EXPECT_EQ(e.radiusThickness, 1.0f);
}

TEST(ParticleModuleOldData, ShapeClamps)
{
    ShapeModule s;
    s.type = 40;
    s.placementMode = -3;
    s.angle = 120.0f;
    s.radius.value = 0.0f;
    s.donutRadius = 0.01f;
    s.randomPositionAmount = 7.0f;
    s.m_Scale = Vector3f(-1, 2, 0);
    s.length = NAN;
    s.arc.value = -4.0f;
    s.CheckConsistency();
    EXPECT_EQ(s.type, 17);
    EXPECT_EQ(s.placementMode, 0);
    EXPECT_EQ(s.angle, 90.0f);
    EXPECT_EQ(s.radius.value, 0.01f);
    EXPECT_EQ(s.donutRadius, 0.01f);
    EXPECT_EQ(s.randomPositionAmount, 7.0f);
    EXPECT_EQ(s.m_Scale, Vector3f(0, 2, 0));
    EXPECT_EQ(s.length, 0.0f);
    EXPECT_EQ(s.arc.value, 0.0f);
    s.angle = -5.0f;
    s.CheckConsistency();
    EXPECT_EQ(s.angle, 0.0f);
}
