#include <gtest/gtest.h>
#include <cmath>
#include <set>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/modules/ParticleModuleBindings.h"

namespace particlemodulebindingstests
{
class ParticleModuleBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Object = static_cast<GameObject*>(
            Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        m_Object->Reset();
        Transform* t =
            static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        m_Object->AddComponentInternal(t);
        m_System = static_cast<ParticleSystem*>(
            Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
        m_System->Reset();
        m_Object->AddComponentInternal(m_System);
        m_Object->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    }
    void TearDown() override { DestroyObjectImmediate(m_Object, true); }

    float Get(const char* path)
    {
        float v = -12345.0f;
        EXPECT_TRUE(GetParticleModuleBindingRegistry().GetValue(*m_System, path, v)) << path;
        return v;
    }
    void Set(const char* path, float v)
    {
        EXPECT_TRUE(GetParticleModuleBindingRegistry().SetValue(*m_System, path, v)) << path;
    }

    GameObject* m_Object = nullptr;
    ParticleSystem* m_System = nullptr;
};
} // namespace particlemodulebindingstests

using particlemodulebindingstests::ParticleModuleBindingsTest;

TEST(ParticleModuleBindingRegistry, SortedUniqueCrcPaths)
{
    const ParticleModuleBindingRegistry& r = GetParticleModuleBindingRegistry();
    const PropertyBindingList& e = r.GetEntries();
    // Every module but the sub-emitter module: 304 paths, no two with one hash.
    EXPECT_EQ(e.size(), 304u);
    std::set<uint32_t> seen;
    for (size_t i = 0; i < e.size(); ++i)
    {
        seen.insert(e[i].pathHash);
        if (i > 0)
        {
            EXPECT_LT(int32_t(e[i - 1].pathHash), int32_t(e[i].pathHash));
        }
    }
    EXPECT_EQ(seen.size(), e.size());
    // zlib's CRC-32 of the path bytes.
    EXPECT_EQ(ParticlePropertyPathHash("looping"), 0x372B461Du);
    EXPECT_EQ(ParticlePropertyPathHash("EmissionModule.rateOverTime.scalar"), 0xABDF1C6Fu);
    const PropertyBindingEntry* looping = r.Find("looping");
    ASSERT_NE(looping, nullptr);
    EXPECT_EQ(looping->valueType, kParticlePropertyBool);
    EXPECT_EQ(looping->index, 0);
    const PropertyBindingEntry* last = r.Find("EmissionModule.m_BurstCount");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->index, 45);
    EXPECT_EQ(r.Find("EmissionModule.m_Bursts.Array.data[7].repeatInterval")->index, 44);
    EXPECT_EQ(r.Find("InitialModule.gravityModifier.minScalar")->index, 29);
    EXPECT_EQ(r.Find("ColorBySpeedModule.range.y")->index, 10);
    EXPECT_EQ(r.Find("EmissionModule.m_Bursts.Array.data[8].time"), nullptr);
    EXPECT_EQ(r.Find("InitialModule.looping"), nullptr);

    // Signed order: 0xF0000000 (negative) sorts before 0x10000000.
    PropertyBindingList list(kMemTempAlloc);
    RegisterPropertyBinding(list, 0x10000000u, nullptr, kParticlePropertyFloat, 0);
    RegisterPropertyBinding(list, 0xF0000000u, nullptr, kParticlePropertyFloat, 1);
    SortPropertyBindings(list);
    EXPECT_EQ(list[0].pathHash, 0xF0000000u);
    EXPECT_EQ(list[1].index, 0);
}

TEST_F(ParticleModuleBindingsTest, WriteProtocol)
{
    ParticleSystem& s = *m_System;
    // Booleans: |v| > 0.001, NaN false.
    const struct
    {
        float v;
        bool want;
    } bools[] = {{0.0005f, false}, {-0.0005f, false}, {-2.0f, true}, {0.0011f, true}, {NAN, false}};
    for (const auto& b : bools)
    {
        Set("looping", b.v);
        EXPECT_EQ(s.GetSettings().looping, b.want) << b.v;
        EXPECT_EQ(Get("looping"), b.want ? 1.0f : 0.0f);
        Set("EmissionModule.enabled", b.v);
        EXPECT_EQ(s.GetModules().emission.enabled, b.want);
    }
    // Every write, the system settings included, completes the pending job first.
    s.SetJobPending(true);
    Set("simulationSpeed", 250.0f);
    EXPECT_FALSE(s.IsJobPending());
    EXPECT_EQ(s.GetSimulationSpeed(), 250.0f); // no clamp on writes
    s.SetJobPending(true);
    Set("startDelay", 2.0f);
    EXPECT_FALSE(s.IsJobPending());
    // Reads do not wait.
    s.SetJobPending(true);
    EXPECT_EQ(Get("startDelay"), 2.0f);
    EXPECT_TRUE(s.IsJobPending());
    s.SetJobPending(false);

    // scalar rebuilds the optimised flag, minScalar leaves it.
    MinMaxCurve& life = s.GetModules().initial.startLifetime;
    life.Set(kMinMaxCurveCurve, 1.0f);
    life.m_Flags = 0;
    Set("InitialModule.startLifetime.minScalar", 0.5f);
    EXPECT_FALSE(life.IsOptimized());
    EXPECT_EQ(life.minScalar, 0.5f);
    Set("InitialModule.startLifetime.scalar", 3.0f);
    EXPECT_TRUE(life.IsOptimized());
    EXPECT_EQ(Get("InitialModule.startLifetime.scalar"), 3.0f);
    Set("InitialModule.randomizeRotationDirection", 7.0f);
    EXPECT_EQ(s.GetModules().initial.randomizeRotationDirection, 7.0f);
    Set("InitialModule.startColor.maxColor.g", 0.25f);
    EXPECT_EQ(s.GetModules().initial.startColor.maxColor.g, 0.25f);
    EXPECT_EQ(Get("InitialModule.startColor.minColor.a"), 1.0f);
}

TEST_F(ParticleModuleBindingsTest, EmissionAndColourPaths)
{
    ParticleSystem& s = *m_System;
    EmissionModule& e = s.GetModules().emission;
    Set("EmissionModule.m_Bursts.Array.data[3].minCount", -2.7f);
    EXPECT_EQ(e.m_Bursts[3].minCount, 0u);
    Set("EmissionModule.m_Bursts.Array.data[3].maxCount", 41.9f);
    EXPECT_EQ(e.m_Bursts[3].maxCount, 41u);
    EXPECT_EQ(Get("EmissionModule.m_Bursts.Array.data[3].maxCount"), 41.0f);
    Set("EmissionModule.m_Bursts.Array.data[7].repeatInterval", 0.0f);
    EXPECT_EQ(e.m_Bursts[7].repeatInterval, 0.0f);
    // The burst count truncates and stays inside the eight records.
    const struct
    {
        float v;
        int32_t want;
    } counts[] = {{3.9f, 3}, {100.0f, 8}, {-5.0f, 0}, {NAN, 0}, {8.0f, 8}};
    for (const auto& c : counts)
    {
        Set("EmissionModule.m_BurstCount", c.v);
        EXPECT_EQ(e.m_BurstCount, c.want) << c.v;
    }
    Set("EmissionModule.rateOverDistance.scalar", 4.0f);
    EXPECT_EQ(e.rateOverDistance.scalar, 4.0f);
    Set("ColorBySpeedModule.range.x", 3.0f);
    Set("ColorBySpeedModule.range.y", 3.0f);
    EXPECT_EQ(s.GetModules().colorBySpeed.range.x, 3.0f);
    Set("ColorModule.gradient.minColor.b", 0.5f);
    EXPECT_EQ(s.GetModules().color.gradient.minColor.b, 0.5f);
    // Indices outside a module's table read 0 and write nothing.
    EXPECT_EQ(GetColorModulePropertyBindings().GetFloatValue(s, 9), 0.0f);
    EXPECT_EQ(GetEmissionModulePropertyBindings().GetFloatValue(s, -1), 0.0f);
    // An unknown index does not even wait for the system.
    s.SetJobPending(true);
    GetInitialModulePropertyBindings().SetFloatValue(s, 1000, 5.0f);
    EXPECT_TRUE(s.IsJobPending());
    s.SetJobPending(false);
    float unused = 0.0f;
    EXPECT_FALSE(GetParticleModuleBindingRegistry().GetValue(s, "EmissionModule.rate", unused));
}

TEST_F(ParticleModuleBindingsTest, ShapeSizeAndRotationPaths)
{
    ShapeModule& shape = m_System->GetModules().shape;
    // Booleans are |v| > 0.001; the int truncates toward zero.
    struct Case
    {
        const char* path;
        float written;
        float read;
    };
    const Case cases[] = {
        {"ShapeModule.alignToDirection", 0.0005f, 0.0f},
        {"ShapeModule.alignToDirection", -0.002f, 1.0f},
        {"ShapeModule.m_MeshMaterialIndex", 2.9f, 2.0f},
        {"ShapeModule.m_MeshMaterialIndex", -0.9f, 0.0f},
        {"ShapeModule.m_Rotation.y", 30.0f, 30.0f},
        {"ShapeModule.arc.speed.minScalar", 0.25f, 0.25f},
        {"SizeBySpeedModule.range.x", 9.0f, 9.0f}, // no clamp on write
        {"RotationBySpeedModule.range.y", -1.0f, -1.0f},
        {"RotationModule.curve.scalar", 2.0f, 2.0f},
        {"SizeModule.z.minScalar", 0.5f, 0.5f},
    };
    for (const Case& c : cases)
    {
        Set(c.path, c.written);
        EXPECT_EQ(Get(c.path), c.read) << c.path << " <- " << c.written;
    }
    EXPECT_TRUE(shape.alignToDirection);
    EXPECT_EQ(shape.m_MeshMaterialIndex, 0);
    // A curve-mode speed: the scalar write changes only the maximum constant and recomputes the
    // optimised form (the ramp scaled by 3).
    shape.radius.speed.Set(kMinMaxCurveCurve, 1.0f);
    Set("ShapeModule.radius.speed.scalar", 3.0f);
    EXPECT_EQ(shape.radius.speed.GetMode(), kMinMaxCurveCurve);
    EXPECT_EQ(shape.radius.speed.scalar, 3.0f);
    EXPECT_TRUE(shape.radius.speed.IsOptimized());
    EXPECT_NEAR(shape.radius.speed.Evaluate(0.5f, 0.0f), 1.5f, 1e-4f);
}
