#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemScripting.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/ParticleWindZones.h"
#include "engine/particles/modules/ParticleModuleBindings.h"
#include "engine/particles/modules/ShapeSizeRotationServices.h"
#include "engine/particles/modules/VelocityForceNoiseServices.h"

namespace initialmodule_detail
{
extern std::atomic<bool> g_StrippedPhysicsWarningShown;
}

namespace externalforcestests
{
std::vector<ParticleWindZoneSource> g_Zones;
size_t g_Dropped = 0; // zones that vanish between the count and the gather
size_t ZoneCount()
{
    return g_Zones.size();
}
bool GetZone(size_t i, ParticleWindZoneSource& out)
{
    if (i >= g_Zones.size() - g_Dropped)
        return false;
    out = g_Zones[i];
    return true;
}
double WindTime()
{
    return 0.0;
}

ParticleWindZoneSource Zone(int mode, const Vector3f& at, float main, float radius = 10.0f)
{
    ParticleWindZoneSource z;
    z.localToWorld.SetIdentity();
    z.localToWorld.Get(0, 3) = at.x;
    z.localToWorld.Get(1, 3) = at.y;
    z.localToWorld.Get(2, 3) = at.z;
    z.mode = mode;
    z.radius = radius;
    z.windMain = main;
    z.windPulseMagnitude = 0.0f;
    return z;
}

class ExternalForcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GetParticleModuleServices() = ParticleModuleServices();
        GetParticleSystemHooks() = ParticleSystemHooks();
        InstallParticleSimulationHooks();
        InstallShapeSizeRotationServices();
        InstallVelocityForceNoiseServices();
        m_Saved = GetParticleWindZoneServices();
        ParticleWindZoneServices& s = GetParticleWindZoneServices();
        s.activeZoneCount = &ZoneCount;
        s.getZone = &GetZone;
        s.windTime = &WindTime;
        g_Zones.clear();
        g_Dropped = 0;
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
        m_Object->Activate();
    }
    void TearDown() override
    {
        DestroyObjectImmediate(m_Object, true);
        // The update's gravity step may have given its one-time warning.
        initialmodule_detail::g_StrippedPhysicsWarningShown = false;
        GetParticleWindZoneServices() = m_Saved;
        GetParticleModuleServices() = ParticleModuleServices();
        GetParticleSystemHooks() = ParticleSystemHooks();
    }
    // Particles at the given places, at rest; bounds around them.
    ParticleBuffer& Place(const std::vector<Vector3f>& at)
    {
        ParticleBuffer& b = m_System->GetParticles();
        b.SetCount(at.size());
        ParticleSystemPlayback& p = m_System->GetPlayback();
        p.boundsMin = Vector3f(INFINITY, INFINITY, INFINITY);
        p.boundsMax = -p.boundsMin;
        for (size_t i = 0; i < at.size(); ++i)
            for (int a = 0; a < 3; ++a)
            {
                b.position[a][i] = at[i][a];
                b.velocity[a][i] = b.animatedVelocity[a][i] = 0.0f;
                p.boundsMin[a] = std::min(p.boundsMin[a], at[i][a]);
                p.boundsMax[a] = std::max(p.boundsMax[a], at[i][a]);
            }
        return b;
    }
    // One update's worth of the module: the snapshot, the kernel with step h, the release.
    void Apply(float h)
    {
        ParticleUpdateContext context(*m_System);
        ExternalForcesModule::BeginUpdate(context);
        ExternalForcesModule::GatherWindZones(context);
        ParticleBuffer& b = m_System->GetParticles();
        m_System->GetModules().externalForces.Update(context, b, 0, b.GetCount(), h, nullptr);
        ExternalForcesModule::EndUpdate(context);
        EXPECT_EQ(context.windZones, nullptr);
    }
    Vector3f V(size_t i)
    {
        const ParticleBuffer& b = m_System->GetParticles();
        return Vector3f(b.velocity[0][i], b.velocity[1][i], b.velocity[2][i]);
    }
    ParticleWindZoneServices m_Saved;
    GameObject* m_Object = nullptr;
    ParticleSystem* m_System = nullptr;
};
} // namespace externalforcestests

using externalforcestests::ExternalForcesTest;

TEST_F(ExternalForcesTest, DirectionalZones)
{
    namespace d = externalforcestests;
    ExternalForcesModule& m = m_System->GetModules().externalForces;
    m.enabled = true;
    m.multiplier = 0.5f;
    m_System->GetSettings().moveWithTransform = 1;
    d::g_Zones.push_back(d::Zone(0, Vector3f(50, 0, 0), 2.0f));
    Place({Vector3f(0, 0, 0), Vector3f(3, -4, 1)});
    Apply(0.1f);
    EXPECT_NEAR(V(0).z, 0.1f, 1e-6f);
    EXPECT_NEAR(V(1).z, 0.1f, 1e-6f);
    EXPECT_EQ(V(1).x, 0.0f);

    // Local simulation: the zone's axis through the world-to-local matrix (the emitter turned
    // 90 degrees about y sees world z as its -x).
    m_System->GetSettings().moveWithTransform = 0;
    ParticleSystemPlayback& p = m_System->GetPlayback();
    p.worldToLocal.SetTRS(Vector3f(0, 0, 0), EulerToQuaternion(Vector3f(0, -1.5707964f, 0)), Vector3f(1, 1, 1));
    Place({Vector3f(0, 0, 0)});
    Apply(0.1f);
    EXPECT_NEAR(V(0).x, -0.1f, 1e-6f);
    EXPECT_NEAR(V(0).z, 0.0f, 1e-6f);

    // A negative multiplier reverses the wind; mode 2 is ignored.
    p.worldToLocal.SetIdentity();
    m.multiplier = -1.0f;
    d::g_Zones.push_back(d::Zone(2, Vector3f(0, 0, 0), 100.0f));
    Place({Vector3f(0, 0, 0)});
    Apply(0.1f);
    EXPECT_NEAR(V(0).z, -0.2f, 1e-6f);

    // The pulse: magnitude 1 at wind time 0 gives 1.999 times the main strength.
    ParticleWindZoneSource pulsing = d::Zone(0, Vector3f(0, 0, 0), 3.0f);
    pulsing.windPulseMagnitude = 1.0f;
    EXPECT_FLOAT_EQ(WindZoneStrength(pulsing, 0.0f), 3.0f * 1.999f);
    pulsing.windPulseFrequency = 1.0f;
    const float a = 2.0f * 3.1415927f;
    EXPECT_FLOAT_EQ(WindZoneStrength(pulsing, 2.0f),
                    3.0f * (1.0f + (std::cos(a) + std::cos(0.375f * a) + std::cos(0.05f * a)) * 0.333f));
}

TEST_F(ExternalForcesTest, SphericalZonesFallOffAndSkipFarBounds)
{
    namespace d = externalforcestests;
    ExternalForcesModule& m = m_System->GetModules().externalForces;
    m.enabled = true;
    m_System->GetSettings().moveWithTransform = 1;
    d::g_Zones.push_back(d::Zone(1, Vector3f(0, 0, 0), 1.0f, 10.0f));
    Place({Vector3f(5, 0, 0), Vector3f(0, 10, 0), Vector3f(0, 0, 0), Vector3f(0, 0, -20)});
    Apply(1.0f);
    EXPECT_NEAR(V(0).x, -0.75f, 1e-5f); // towards the centre, 0.75 of the factor at half the radius
    EXPECT_NEAR(V(0).y, 0.0f, 1e-6f);
    EXPECT_EQ(V(1), Vector3f(0, 0, 0)); // at the radius
    EXPECT_EQ(V(2), Vector3f(0, 0, 0)); // at the centre
    EXPECT_EQ(V(3), Vector3f(0, 0, 0)); // beyond

    // A sphere that misses the system's bounds is skipped without a look at the particles.
    ParticleBuffer& b = Place({Vector3f(5, 0, 0)});
    (void)b;
    ParticleSystemPlayback& p = m_System->GetPlayback();
    p.boundsMin = Vector3f(100, 100, 100);
    p.boundsMax = Vector3f(101, 101, 101);
    Apply(1.0f);
    EXPECT_EQ(V(0), Vector3f(0, 0, 0));

    // Radius 0 never touches the bounds; a zone that went away before the gather is left out.
    d::g_Zones[0].radius = 0.0f;
    Place({Vector3f(0, 0, 0)});
    Apply(1.0f);
    EXPECT_EQ(V(0), Vector3f(0, 0, 0));
    d::g_Zones.push_back(d::Zone(0, Vector3f(0, 0, 0), 1.0f));
    d::g_Dropped = 1;
    Apply(1.0f);
    EXPECT_NEAR(V(0).z, 0.0f, 1e-6f);
}

// The module inside a running system: the update's preparation takes the snapshot, the step
// applies it, the end frees it.
TEST_F(ExternalForcesTest, WindInTheUpdate)
{
    namespace d = externalforcestests;
    d::g_Zones.push_back(d::Zone(0, Vector3f(0, 0, 0), 4.0f));
    ParticleSystem& s = *m_System;
    s.Stop(kParticleSystemStopAndClear);
    ParticleSystemModules& m = s.GetModules();
    m.emission.rateOverTime.Set(kMinMaxCurveConstant, 0.0f);
    m.initial.startSpeed.Set(kMinMaxCurveConstant, 0.0f);
    m.initial.gravityModifier.Set(kMinMaxCurveConstant, 0.0f);
    m.externalForces.enabled = true;
    s.GetSettings().moveWithTransform = 1;
    s.Play(false);
    EmitCount(s, 3);
    ASSERT_EQ(s.GetParticles().GetCount(), 3u);
    PrepareOnMainThread(s);
    ParticleUpdateContext context(s);
    PrepareModulesOnMainThread(context);
    ASSERT_EQ(context.windZoneCount, 1u);
    UpdateSystem(context, 0, 0, 0.02f);
    EXPECT_EQ(context.windZones, nullptr);
    EXPECT_NEAR(V(0).z, 4.0f * 0.02f, 1e-5f);
    EXPECT_NEAR(V(2).z, 4.0f * 0.02f, 1e-5f);
}

TEST_F(ExternalForcesTest, Bindings)
{
    const ParticleModuleBindingRegistry& r = GetParticleModuleBindingRegistry();
    ParticleSystemModules& m = m_System->GetModules();
    m.externalForces.enabled = true;
    EXPECT_TRUE(r.SetValue(*m_System, "ExternalForcesModule.enabled", 0.0009f));
    EXPECT_FALSE(m.externalForces.enabled);
    EXPECT_TRUE(r.SetValue(*m_System, "ExternalForcesModule.multiplier", -2.5f));
    EXPECT_EQ(m.externalForces.multiplier, -2.5f);
    // The noise module's damping is true for any value but 0; its enabled flag keeps the usual rule.
    EXPECT_TRUE(r.SetValue(*m_System, "NoiseModule.damping", 0.0005f));
    EXPECT_TRUE(m.noise.damping);
    EXPECT_TRUE(r.SetValue(*m_System, "NoiseModule.enabled", 0.0005f));
    EXPECT_FALSE(m.noise.enabled);
    EXPECT_TRUE(r.SetValue(*m_System, "NoiseModule.damping", 0.0f));
    EXPECT_FALSE(m.noise.damping);
    float v = -1.0f;
    EXPECT_TRUE(r.GetValue(*m_System, "NoiseModule.damping", v));
    EXPECT_EQ(v, 0.0f);
    // A curve's min scalar leaves the optimised flag alone; its scalar rebuilds it.
    m.inheritVelocity.m_Curve.Set(kMinMaxCurveCurve, 1.0f);
    ASSERT_TRUE(m.inheritVelocity.m_Curve.IsOptimized());
    m.inheritVelocity.m_Curve.GetMaxCurve().AddKey(Keyframe(0.3f, 0.0f));
    m.inheritVelocity.m_Curve.GetMaxCurve().AddKey(Keyframe(0.6f, 0.0f));
    EXPECT_TRUE(r.SetValue(*m_System, "InheritVelocityModule.m_Curve.minScalar", 2.0f));
    EXPECT_TRUE(m.inheritVelocity.m_Curve.IsOptimized());
    EXPECT_TRUE(r.SetValue(*m_System, "InheritVelocityModule.m_Curve.scalar", 2.0f));
    EXPECT_FALSE(m.inheritVelocity.m_Curve.IsOptimized());
    EXPECT_TRUE(r.SetValue(*m_System, "ForceModule.randomizePerFrame", 1.0f));
    EXPECT_TRUE(m.force.randomizePerFrame);
}

// The inherit velocity module's birth part: a constant factor goes into the kept velocity once,
// a curve factor keeps the emitter velocity for the per-step part; local simulation inherits
// nothing.
TEST_F(ExternalForcesTest, InheritVelocityAtBirth)
{
    ParticleSystem& s = *m_System;
    InheritVelocityModule& iv = s.GetModules().inheritVelocity;
    iv.enabled = true;
    iv.m_Mode = 0;
    iv.m_Curve.Set(kMinMaxCurveConstant, 1.0f);
    s.GetSettings().moveWithTransform = 1;
    ParticleBuffer& b = Place({Vector3f(0, 0, 0), Vector3f(1, 0, 0)});
    for (size_t i = 0; i < 2; ++i)
    {
        b.invStartLifetime[i] = 0.5f;
        b.lifetimePercent[i] = 0.0f;
    }
    ApplyStartVelocity(s, 0, 2, Vector3f(2, 0, 0), 0.0f, false, true);
    EXPECT_EQ(V(0), Vector3f(2, 0, 0));
    EXPECT_EQ(V(1), Vector3f(2, 0, 0));
    // The emitter stops: the per-step part adds nothing, the kept velocity stays.
    s.GetPlayback().emitterVelocity = Vector3f(0, 0, 0);
    iv.Update(s.GetSettings(), s.GetPlayback(), b, 0, 2);
    EXPECT_EQ(V(0), Vector3f(2, 0, 0));
    EXPECT_EQ(b.animatedVelocity[0][0], 0.0f);

    // Local simulation: no birth part.
    Place({Vector3f(0, 0, 0)});
    ApplyStartVelocity(s, 0, 1, Vector3f(2, 0, 0), 0.0f, false, false);
    EXPECT_EQ(V(0), Vector3f(0, 0, 0));

    // A curve factor: the emitter velocity is kept per particle for the steps.
    iv.m_Curve.Set(kMinMaxCurveCurve, 1.0f);
    b.EnableInitialVelocity();
    Place({Vector3f(0, 0, 0)});
    b.lifetimePercent[0] = 100.0f;
    ApplyStartVelocity(s, 0, 1, Vector3f(0, 3, 0), 0.0f, false, true);
    EXPECT_EQ(V(0), Vector3f(0, 0, 0));
    EXPECT_EQ(b.initialVelocity[1][0], 3.0f);
    iv.Update(s.GetSettings(), s.GetPlayback(), b, 0, 1);
    EXPECT_NEAR(b.animatedVelocity[1][0], 3.0f, 1e-5f);
}
