#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/modules/SheetCustomSubTrailServices.h"
#include "engine/particles/modules/ShapeSizeRotationServices.h"
#include "engine/particles/modules/VelocityForceNoiseServices.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace sheetcustomsubtrailtests
{
// n particles at the origin, ages in percent, start lifetime 1 s, seeds 1..n.
void Fill(ParticleBuffer& ps, size_t n, float agePercent = 50.0f)
{
    ps.Reserve(n);
    ps.SetCount(n);
    for (size_t i = 0; i < n; ++i)
    {
        for (int a = 0; a < 3; ++a)
            ps.position[a][i] = ps.velocity[a][i] = ps.animatedVelocity[a][i] = 0.0f;
        ps.startSize[0][i] = 1.0f;
        ps.color[i] = ColorRGBA32(255, 255, 255, 255);
        ps.randomSeed[i] = uint32_t(i + 1);
        ps.lifetimePercent[i] = agePercent;
        ps.invStartLifetime[i] = 1.0f;
    }
}

std::vector<float> Frames(const UVModule& uv, const ParticleBuffer& ps)
{
    std::vector<float> f((ps.GetCount() + 3) & ~size_t(3), -1.0f);
    uv.Update(ps, f.data());
    return f;
}

struct Made
{
    GameObject* go;
    ParticleSystem* system;
};

Made MakeSystem(const char* name)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName(name);
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    ParticleSystem* s = static_cast<ParticleSystem*>(
        Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    s->Reset();
    go->AddComponentInternal(s);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    return {go, s};
}

SubEmitterData Entry(ParticleSystem* system, int type, int properties = 0)
{
    SubEmitterData e;
    e.emitter.instanceID = system != nullptr ? system->GetInstanceID() : 0;
    e.type = type;
    e.properties = properties;
    return e;
}

class ModulesWithSystems : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GetParticleModuleServices() = ParticleModuleServices();
        InstallParticleSimulationHooks();
        InstallShapeSizeRotationServices();
        InstallVelocityForceNoiseServices();
        InstallSheetCustomSubTrailServices();
    }
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
            DestroyObjectImmediate(go, true);
        GetParticleModuleServices() = ParticleModuleServices();
        GetParticleSystemHooks() = ParticleSystemHooks();
    }
    Made Make(const char* name)
    {
        Made m = MakeSystem(name);
        m_Objects.push_back(m.go);
        return m;
    }
    std::vector<GameObject*> m_Objects;
};

// The older sub-emitter layout: six fixed references.
struct OldSub
{
    int32_t ids[6] = {0, 0, 0, 0, 0, 0};
    static const char* GetTypeString() { return "SubModule"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        static const char* const kNames[6] = {"subEmitterBirth",     "subEmitterBirth1", "subEmitterCollision",
                                              "subEmitterCollision1", "subEmitterDeath",  "subEmitterDeath1"};
        for (int k = 0; k < 6; ++k)
        {
            ParticleObjectRef<particleref::ParticleSystem> ref;
            ref.instanceID = ids[k];
            transfer.Transfer(ref, kNames[k]);
        }
    }
};
} // namespace sheetcustomsubtrailtests

// ---- texture sheet ----

TEST(ParticleTextureSheet, FrameValuesOfTheGridModes)
{
    namespace d = sheetcustomsubtrailtests;
    ParticleBuffer ps;
    d::Fill(ps, 5, 50.0f);
    UVModule uv;
    uv.enabled = true;
    // Defaults: the 0.9999 line over a 1 x 1 sheet.
    EXPECT_NEAR(d::Frames(uv, ps)[0], 0.49995f, 1e-5f);
    // Two cycles: half way gives 0.9999, three quarters frac(1.49985).
    uv.cycles = 2.0f;
    EXPECT_NEAR(d::Frames(uv, ps)[2], 0.9999f, 1e-5f);
    ps.lifetimePercent[1] = 75.0f;
    EXPECT_NEAR(d::Frames(uv, ps)[1], 0.49985f, 1e-4f);
    // The padded lane repeats the last particle.
    const std::vector<float> padded = d::Frames(uv, ps);
    EXPECT_EQ(padded[7], padded[4]);

    // Constants: one value for every particle whatever its age.
    struct Case
    {
        float start, frame, expected;
    } cases[] = {{0.25f, 0.5f, 0.75f}, {-0.25f, 0.0f, 0.75f}, {0.0f, 0.0f, 0.0f},
                 // Written by bindings without clamps: huge and NaN offsets give frame 0.
                 {1e30f, 0.0f, 0.0f}, {std::nanf(""), 0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        UVModule k;
        k.enabled = true;
        k.startFrame.Set(kMinMaxCurveConstant, c.start);
        k.frameOverTime.Set(kMinMaxCurveConstant, c.frame);
        for (float v : d::Frames(k, ps))
            EXPECT_NEAR(v, c.expected, 1e-6f) << c.start << " " << c.frame;
    }

    // One row of a 4 x 2 sheet, the second row: frames 4 to 7.
    UVModule row;
    row.enabled = true;
    row.tilesX = 4;
    row.tilesY = 2;
    row.animationType = 1;
    row.randomRow = false;
    row.rowIndex = 1;
    for (float age : {0.0f, 30.0f, 99.9f})
    {
        for (size_t i = 0; i < 5; ++i)
            ps.lifetimePercent[i] = age;
        for (float v : d::Frames(row, ps))
        {
            EXPECT_GE(v, 0.5f);
            EXPECT_LT(v, 1.0f);
            EXPECT_GE(int(v * 8.0f), 4);
        }
    }
}

TEST(ParticleTextureSheet, RandomRowOfAFullDrawStaysOnTheLastRow)
{
    namespace d = sheetcustomsubtrailtests;
    // A seed whose row draw has all 23 low bits set: the draw is exactly 1.0.
    uint32_t seed = 0;
    for (uint32_t s = 1; s != 0; ++s)
        if ((ParticleRandomDraw(s, 0xAF502044u) & 0x7FFFFFu) == 0x7FFFFFu)
        {
            seed = s;
            break;
        }
    ASSERT_NE(seed, 0u);
    ASSERT_EQ(ParticleRandom01(seed, 0xAF502044u), 1.0f);
    ParticleBuffer ps;
    d::Fill(ps, 2, 40.0f);
    ps.randomSeed[0] = seed;
    UVModule uv;
    uv.enabled = true;
    uv.tilesX = 2;
    uv.tilesY = 4;
    uv.animationType = 1;
    uv.randomRow = true;
    const std::vector<float> f = d::Frames(uv, ps);
    // Last row: [0.75, 1.0), never a value naming a frame past the sheet.
    EXPECT_GE(f[0], 0.75f);
    EXPECT_LT(f[0], 1.0f);
    EXPECT_LT(f[1], 1.0f);
}

TEST(ParticleTextureSheet, LoadClampsKeepMinScalars)
{
    UVModule uv;
    uv.tilesX = 0;
    uv.tilesY = 3;
    uv.rowIndex = 7;
    uv.cycles = 0.5f;
    uv.frameOverTime.scalar = 1.5f;
    uv.frameOverTime.minScalar = 3.0f;
    uv.startFrame.scalar = -2.0f;
    uv.flipU = 2.0f;
    uv.CheckConsistency();
    EXPECT_EQ(uv.tilesX, 1);
    EXPECT_EQ(uv.rowIndex, 2);
    EXPECT_EQ(uv.cycles, 1.0f);
    EXPECT_EQ(uv.frameOverTime.scalar, 0.9999f);
    EXPECT_EQ(uv.frameOverTime.minScalar, 3.0f);
    EXPECT_EQ(uv.startFrame.scalar, 0.0f);
    EXPECT_EQ(uv.flipU, 1.0f);
    uv.cycles = 2.7f;
    uv.CheckConsistency();
    EXPECT_EQ(uv.cycles, 2.0f);
    // A reset keeps one sprite entry, the first.
    uv.sprites.resize_initialized(3);
    uv.sprites[0].sprite.instanceID = 42;
    uv.Reset();
    ASSERT_EQ(uv.sprites.size(), 1u);
    EXPECT_EQ(uv.sprites[0].sprite.instanceID, 42);
}

// ---- custom data ----

TEST(ParticleCustomData, VectorColourAndIgnoredModes)
{
    namespace d = sheetcustomsubtrailtests;
    ParticleBuffer ps;
    d::Fill(ps, 9, 20.0f);
    ps.EnableCustomData(0);
    ps.EnableCustomData(1);
    CustomDataModule m;
    m.enabled = true;
    m.mode[0] = 1;
    m.vectorComponentCount[0] = 2;
    m.vectors[0][0].Set(kMinMaxCurveConstant, 3.0f);
    m.vectors[0][1].Set(kMinMaxCurveConstant, 5.0f);
    m.mode[1] = 2;
    m.color[1].Reset(kMinMaxGradientColor);
    m.color[1].maxColor = ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f);
    // Only the new particles 4 to 8 are asked for: vectors touch those, colours everyone.
    m.Update(ps, 4, 9);
    for (size_t i = 0; i < 9; ++i)
    {
        const bool inRange = i >= 4;
        EXPECT_EQ(ps.customData1[0][i], inRange ? 3.0f : 0.0f) << i;
        EXPECT_EQ(ps.customData1[1][i], inRange ? 5.0f : 0.0f) << i;
        EXPECT_EQ(ps.customData1[2][i], 0.0f);
        EXPECT_EQ(ps.customData1[3][i], 0.0f);
        EXPECT_EQ(ps.customData2[0][i], 0.5f);
        EXPECT_EQ(ps.customData2[1][i], 0.25f);
        EXPECT_EQ(ps.customData2[2][i], 1.0f);
        EXPECT_EQ(ps.customData2[3][i], 1.0f);
    }
    // Two constants per component: the same value every step, another one per component.
    m.vectorComponentCount[0] = 4;
    for (int c = 0; c < 4; ++c)
    {
        m.vectors[0][c].Set(kMinMaxCurveTwoConstants, 1.0f);
        m.vectors[0][c].minScalar = 0.0f;
    }
    m.Update(ps, 0, 9);
    const float x0 = ps.customData1[0][0];
    const float y0 = ps.customData1[1][0];
    ps.lifetimePercent[0] = 80.0f;
    m.Update(ps, 0, 9);
    EXPECT_EQ(ps.customData1[0][0], x0);
    EXPECT_NE(x0, y0);
    EXPECT_NEAR(x0, ParticleRandom01(1, 0x73A7F7BBu), 1e-6f);
    EXPECT_NEAR(y0, ParticleRandom01(1, 0x73A7F7BCu), 1e-6f);
    // Mode 3 writes nothing.
    m.mode[1] = 3;
    ps.customData2[0][2] = 7.0f;
    m.Update(ps, 0, 9);
    EXPECT_EQ(ps.customData2[0][2], 7.0f);
    // Loads clamp the component counts.
    m.vectorComponentCount[0] = 0;
    m.vectorComponentCount[1] = 9;
    m.CheckConsistency();
    EXPECT_EQ(m.vectorComponentCount[0], 1);
    EXPECT_EQ(m.vectorComponentCount[1], 4);
}

// ---- sub-emitters ----

using sheetcustomsubtrailtests::ModulesWithSystems;

TEST_F(ModulesWithSystems, SubEmittersResolveOrderedWithoutRepeats)
{
    namespace d = sheetcustomsubtrailtests;
    d::Made a = Make("A");
    d::Made b = Make("B");
    d::Made c = Make("C");
    d::Made off = Make("Off");
    ParticleSystem* lo = a.system->GetInstanceID() < b.system->GetInstanceID() ? a.system : b.system;
    ParticleSystem* hi = lo == a.system ? b.system : a.system;
    off.go->SetSelfActive(false);
    SubModule sub;
    sub.enabled = true;
    sub.subEmitters.push_back(d::Entry(lo, 2));
    sub.subEmitters.push_back(d::Entry(hi, 0, 2));
    sub.subEmitters.push_back(d::Entry(lo, 0));
    sub.subEmitters.push_back(d::Entry(lo, 0));
    sub.subEmitters.push_back(d::Entry(off.system, 0));
    sub.subEmitters.push_back(d::Entry(nullptr, 1));
    ParticleSystem* systems[8] = {};
    int32_t properties[8] = {};
    int32_t births = -1, collisions = -1, deaths = -1;
    ASSERT_EQ(sub.ResolveSubEmitters(systems, properties, births, collisions, deaths), 3u);
    EXPECT_EQ(systems[0], lo);
    EXPECT_EQ(systems[1], hi);
    EXPECT_EQ(systems[2], lo);
    EXPECT_EQ(properties[1], 2);
    EXPECT_EQ(births, 2);
    EXPECT_EQ(collisions, 0);
    EXPECT_EQ(deaths, 1);
    EXPECT_TRUE(sub.AnyInheritsSize());
    sub.enabled = false;
    EXPECT_EQ(sub.ResolveSubEmitters(systems, nullptr, births, collisions, deaths), 0u);

    // A list longer than the stack scratch (300 entries, mostly repeats and dead references):
    // each kept entry hands out the system its one lookup found, never a null one.
    SubModule longList;
    longList.enabled = true;
    for (int k = 0; k < 300; ++k)
        longList.subEmitters.push_back(d::Entry(k % 3 == 0 ? lo : k % 3 == 1 ? nullptr : off.system, k % 2 == 0 ? 0 : 2));
    longList.subEmitters.push_back(d::Entry(hi, 1));
    ParticleSystem* many[8] = {};
    ASSERT_EQ(longList.ResolveSubEmitters(many, nullptr, births, collisions, deaths), 3u);
    EXPECT_EQ(many[0], lo);
    EXPECT_EQ(many[1], hi);
    EXPECT_EQ(many[2], lo);
    EXPECT_EQ(births, 1);
    EXPECT_EQ(collisions, 1);
    EXPECT_EQ(deaths, 1);

    // Queries by type and index count non-null entries of the type.
    SubModule q;
    q.subEmitters.push_back(d::Entry(a.system, 0));
    q.subEmitters.push_back(d::Entry(b.system, 1));
    q.subEmitters.push_back(d::Entry(nullptr, 1));
    q.subEmitters.push_back(d::Entry(c.system, 1));
    EXPECT_EQ(q.GetSubEmitter(1, 1), c.system->GetInstanceID());
    EXPECT_EQ(q.GetSubEmitter(1, 2), 0);
    EXPECT_EQ(q.GetSubEmitter(2, 0), 0);
    EXPECT_EQ(q.GetSubEmittersCount(), 4u);
    EXPECT_FALSE(q.AnyInheritsSize());
    SubModule single;
    single.subEmitters.push_back(d::Entry(nullptr, 0));
    EXPECT_EQ(single.GetSubEmittersCount(), 0u);
}

TEST_F(ModulesWithSystems, OlderSixReferenceLayoutBecomesAList)
{
    namespace d = sheetcustomsubtrailtests;
    d::Made birth = Make("Birth");
    d::Made death = Make("Death");
    struct Case
    {
        int32_t ids[6];
        std::vector<std::pair<int32_t, int32_t>> expected; // instance id, type
    } cases[] = {
        {{birth.system->GetInstanceID(), 0, 0, 0, 0, death.system->GetInstanceID()},
         {{birth.system->GetInstanceID(), 0}, {death.system->GetInstanceID(), 2}}},
        {{0, 0, 0, 0, 0, 0}, {{0, 0}}},
    };
    for (const Case& c : cases)
    {
        d::OldSub old;
        std::memcpy(old.ids, c.ids, sizeof(old.ids));
        TypeTree stored;
        BuildTree(old, stored);
        dynamic_array<uint8_t> buffer = WriteValue<BinaryWriteTransfer>(old);
        SubModule sub;
        ASSERT_TRUE(ReadWithTree(stored, buffer, sub));
        ASSERT_EQ(sub.subEmitters.size(), c.expected.size());
        for (size_t k = 0; k < c.expected.size(); ++k)
        {
            EXPECT_EQ(sub.subEmitters[k].emitter.instanceID, c.expected[k].first);
            EXPECT_EQ(sub.subEmitters[k].type, c.expected[k].second);
            EXPECT_EQ(sub.subEmitters[k].properties, 0);
        }
    }
}

TEST_F(ModulesWithSystems, BirthSubEmittersHonourDelayAndDuration)
{
    namespace d = sheetcustomsubtrailtests;
    d::Made parent = Make("Parent");
    d::Made child = Make("Child");
    ParticleSystem& c = *child.system;
    c.Stop(kParticleSystemStopAndClear);
    c.GetModules().shape.enabled = false;
    c.GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, 100.0f);
    c.GetSettings().looping = false;
    c.GetSettings().lengthInSec = 2.0f;
    c.GetSettings().startDelay.Set(kMinMaxCurveConstant, 0.5f);
    c.Play(false);
    ParticleUpdateContext context(*parent.system);
    ParticleSubEmitterEntry entry;
    entry.system = &c;
    entry.startDelay = 0.5f;
    entry.duration = 2.0f;
    context.births.push_back(entry);
    const SubModule& sub = parent.system->GetModules().sub;
    const float steps[4] = {0.1f, 0.1f, 0.1f, 0.1f};
    // Parent ages 0.3 s (before the delay), 1.0 s (inside) and 2.7 s (past delay + duration).
    struct Case
    {
        float age;
        bool emits;
    } cases[] = {{0.3f, false}, {1.0f, true}, {2.7f, false}};
    for (const Case& k : cases)
    {
        c.GetParticles().Clear();
        ParticleBuffer ps;
        d::Fill(ps, 1, k.age * 100.0f / 3.0f);
        ps.invStartLifetime[0] = 1.0f / 3.0f;
        sub.Update(context, ps, 0, 1, steps);
        if (k.emits)
            EXPECT_GE(c.ParticleCount(), 9u) << k.age;
        else
            EXPECT_EQ(c.ParticleCount(), 0u) << k.age;
    }
}

TEST_F(ModulesWithSystems, DeathSubEmitterBurstsWhereTheParentDied)
{
    namespace d = sheetcustomsubtrailtests;
    d::Made parent = Make("Dying");
    d::Made child = Make("Burst");
    ParticleSystem& p = *parent.system;
    ParticleSystem& c = *child.system;
    c.Stop(kParticleSystemStopAndClear);
    c.GetModules().shape.enabled = false;
    c.GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, 0.0f);
    c.GetModules().emission.m_BurstCount = 1;
    c.GetModules().emission.m_Bursts[0].minCount = 6;
    c.GetModules().emission.m_Bursts[0].maxCount = 6;
    c.GetModules().initial.startSpeed.Set(kMinMaxCurveConstant, 0.0f);
    c.GetSettings().moveWithTransform = 1;
    c.Play(false);
    p.Stop(kParticleSystemStopAndClear);
    p.GetModules().shape.enabled = false;
    p.GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, 0.0f);
    p.GetModules().initial.startSpeed.Set(kMinMaxCurveConstant, 0.0f);
    p.GetModules().initial.startLifetime.Set(kMinMaxCurveConstant, 0.2f);
    p.GetSettings().moveWithTransform = 1;
    p.GetModules().sub.enabled = true;
    p.GetModules().sub.subEmitters.push_back(d::Entry(&c, 2));
    p.Play(false);
    p.Emit(1);
    ASSERT_EQ(p.ParticleCount(), 1u);
    ParticleBuffer& ps = p.GetParticles();
    ps.position[0][0] = 3.0f;
    ps.position[1][0] = -2.0f;
    ps.position[2][0] = 1.0f;
    for (int i = 0; i < 20 && p.ParticleCount() != 0; ++i)
    {
        PrepareOnMainThread(p);
        ParticleUpdateContext context(p);
        PrepareModulesOnMainThread(context);
        UpdateSystem(context, 0, 0, 0.02f);
    }
    EXPECT_EQ(p.ParticleCount(), 0u);
    ASSERT_EQ(c.ParticleCount(), 6u);
    const ParticleBuffer& cs = c.GetParticles();
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_NEAR(cs.position[0][i], 3.0f, 1e-3f);
        EXPECT_NEAR(cs.position[1][i], -2.0f, 1e-3f);
        EXPECT_NEAR(cs.position[2][i], 1.0f, 1e-3f);
    }
}

// ---- trails ----

TEST_F(ModulesWithSystems, TrailPointsRecordByDistanceAndExpireByLifetime)
{
    namespace d = sheetcustomsubtrailtests;
    d::Made m = Make("Trails");
    ParticleSystem& s = *m.system;
    s.GetSettings().moveWithTransform = 1;
    TrailModule& trail = s.GetModules().trail;
    trail.enabled = true;
    trail.minVertexDistance = 0.5f;
    trail.lifetime.Set(kMinMaxCurveConstant, 0.5f);
    ParticleBuffer& ps = s.GetParticles();
    ps.EnableTrails();
    d::Fill(ps, 1, 0.0f);
    ps.invStartLifetime[0] = 0.5f; // start lifetime 2: points live 1 s
    ParticleUpdateContext context(s);
    std::vector<uint64_t> counts;
    // 0.2 units per step: a point at the first step, then every third (past 0.5 from the newest).
    for (int k = 0; k < 7; ++k)
    {
        ps.position[0][0] = 0.2f * float(k);
        trail.Update(context, ps, 0, 0.1f);
        counts.push_back(ps.trailData.pointCount[0]);
    }
    EXPECT_EQ(counts, (std::vector<uint64_t>{1, 1, 1, 2, 2, 2, 3}));
    // The first point (time 0.1) goes once the clock is past 1.1.
    ps.position[0][0] = 1.2f;
    trail.clock = 1.05f;
    trail.Update(context, ps, 0, 0.0f);
    EXPECT_EQ(ps.trailData.pointCount[0], 3u);
    trail.Update(context, ps, 0, 0.1f);
    EXPECT_EQ(ps.trailData.pointCount[0], 2u);
    // A particle past its life records nothing.
    ps.lifetimePercent[0] = 100.0f;
    ps.position[0][0] = 50.0f;
    trail.Update(context, ps, 0, 0.0f);
    EXPECT_EQ(ps.trailData.pointCount[0], 2u);
    // A read that flips worldSpace clears every trail at the next update.
    trail.trailResetPending = true;
    trail.Update(context, ps, 0, 0.0f);
    EXPECT_EQ(ps.trailData.pointCount[0], 0u);
}

TEST_F(ModulesWithSystems, TrailRatioSizeLifetimeAndRingGrowth)
{
    namespace d = sheetcustomsubtrailtests;
    d::Made m = Make("TrailRatio");
    ParticleSystem& s = *m.system;
    s.GetSettings().moveWithTransform = 1;
    TrailModule& trail = s.GetModules().trail;
    trail.enabled = true;
    trail.minVertexDistance = 0.0f;
    trail.ratio = 0.5f;
    ParticleBuffer& ps = s.GetParticles();
    ps.EnableTrails();
    const size_t n = 400;
    d::Fill(ps, n, 10.0f);
    ParticleUpdateContext context(s);
    const int32_t ring = ps.trailData.ringLength;
    // More steps than the ring holds: rings double and keep every point.
    const int steps = ring * 2 + 1;
    for (int k = 0; k < steps; ++k)
    {
        for (size_t i = 0; i < n; ++i)
            ps.position[1][i] = float(k);
        trail.Update(context, ps, 0, 0.01f);
    }
    EXPECT_GE(ps.trailData.ringLength, steps);
    size_t withTrail = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const bool chosen = ParticleRandom01(uint32_t(i + 1), 0x8ABFF360u) <= 0.5f;
        EXPECT_EQ(ps.trailData.pointCount[i], chosen ? uint64_t(steps) : 0u) << i;
        withTrail += chosen ? 1 : 0;
        if (chosen)
        {
            // Oldest first from the start index: y runs 0, 1, 2, ...
            ParticleTrailData& t = ps.trailData;
            for (int k = 0; k < steps; ++k)
                ASSERT_EQ(t.Point(i, (t.startIndex[i] + k) % uint64_t(t.ringLength))[1], float(k));
        }
    }
    EXPECT_GT(withTrail, n * 4 / 10);
    EXPECT_LT(withTrail, n * 6 / 10);

    // Size (1, 3, 2) in 3D triples the point lifetime: 0.5 x 3 s instead of 0.5 s.
    TrailModule sized;
    sized.enabled = true;
    sized.lifetime.Set(kMinMaxCurveConstant, 0.5f);
    sized.sizeAffectsLifetime = true;
    ParticleBuffer one;
    one.EnableTrails();
    one.Enable3DSize();
    d::Fill(one, 1, 10.0f);
    one.startSize[0][0] = 1.0f;
    one.startSize[1][0] = 3.0f;
    one.startSize[2][0] = 2.0f;
    sized.Update(context, one, 0, 0.0f);
    ASSERT_EQ(one.trailData.pointCount[0], 1u);
    sized.clock = 1.4f;
    one.lifetimePercent[0] = 100.0f; // no new point
    sized.Update(context, one, 0, 0.0f);
    EXPECT_EQ(one.trailData.pointCount[0], 1u);
    sized.Update(context, one, 0, 0.2f);
    EXPECT_EQ(one.trailData.pointCount[0], 0u);
}

TEST_F(ModulesWithSystems, ThirdBirthSubEmitterRestartsItsCarryEveryStep)
{
    namespace d = sheetcustomsubtrailtests;
    d::Made parent = Make("Feeder");
    ParticleUpdateContext context(*parent.system);
    std::vector<ParticleSystem*> children;
    for (int k = 0; k < 3; ++k)
    {
        ParticleSystem& c = *Make("Child").system;
        c.Stop(kParticleSystemStopAndClear);
        c.GetModules().shape.enabled = false;
        c.GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, 10.0f);
        c.GetSettings().lengthInSec = 5.0f;
        c.Play(false);
        ParticleSubEmitterEntry entry;
        entry.system = &c;
        context.births.push_back(entry);
        children.push_back(&c);
    }
    // One parent 0.55 s old: tau x R = 5.5, so the third child starts each call from a carry of
    // 0.5; the first keeps its carry in the particle (from 0).
    ParticleBuffer ps;
    d::Fill(ps, 1, 55.0f);
    ps.SetEmitAccumulatorCount(2);
    const float steps[4] = {0.05f, 0.05f, 0.05f, 0.05f};
    const SubModule& sub = parent.system->GetModules().sub;
    sub.Update(context, ps, 0, 1, steps);
    EXPECT_EQ(children[0]->ParticleCount(), 0u);
    EXPECT_EQ(children[2]->ParticleCount(), 1u);
    EXPECT_NEAR(ps.emitAccumulator[0][0], 0.5f, 1e-4f);
    sub.Update(context, ps, 0, 1, steps);
    EXPECT_EQ(children[0]->ParticleCount(), 1u);
    EXPECT_EQ(children[2]->ParticleCount(), 2u);
}
