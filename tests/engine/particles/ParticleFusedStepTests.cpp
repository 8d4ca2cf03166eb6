// The one-pass step of simple systems against the general step: the same systems run through
// both give the same particles and bounds to the byte, and a system leaves the one-pass step as
// soon as a module with per-step work of its own is on.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemScripting.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/modules/ShapeSizeRotationServices.h"
#include "engine/particles/modules/VelocityForceNoiseServices.h"

namespace particlefusedtests
{
struct Case
{
    uint32_t seed;
    int initial;     // particles emitted before the first step
    int space;       // 0 local, 1 world, 2 custom transform
    bool bursts;     // two bursts a loop besides the rate
    float gravity;   // gravity modifier (0: nothing added)
    float speed;     // start speed (0: particles stay at the emitter, signed zeros in play)
    // Rotation and velocity over lifetime on for the first steps, then off; size over lifetime
    // on throughout (with the module services installed).
    bool modulesThenPlain = false;
};

struct Run
{
    std::vector<std::vector<unsigned char>> states; // after each step
    bool fused = false;
};

void AppendBytes(std::vector<unsigned char>& out, const void* data, size_t bytes)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    out.insert(out.end(), p, p + bytes);
}

template <class T>
void AppendArray(std::vector<unsigned char>& out, const dynamic_array<T>& a, size_t n)
{
    AppendBytes(out, &n, sizeof(n));
    AppendBytes(out, a.data(), n * sizeof(T));
}

std::vector<unsigned char> Snapshot(const ParticleSystem& s)
{
    const ParticleBuffer& b = const_cast<ParticleSystem&>(s).GetParticles();
    const ParticleSystemPlayback& p = const_cast<ParticleSystem&>(s).GetPlayback();
    const size_t n = b.GetCount();
    std::vector<unsigned char> out;
    for (int a = 0; a < 3; ++a)
    {
        AppendArray(out, b.position[a], n);
        AppendArray(out, b.velocity[a], n);
        AppendArray(out, b.animatedVelocity[a], n);
    }
    AppendArray(out, b.rotation[2], n);
    if (b.usesRotationalSpeed)
        AppendArray(out, b.rotationalSpeed[2], n);
    if (b.usesCurrentSize)
        AppendArray(out, b.size[0], n);
    AppendArray(out, b.startSize[0], n);
    AppendArray(out, b.color, n);
    AppendArray(out, b.randomSeed, n);
    AppendArray(out, b.lifetimePercent, n);
    AppendArray(out, b.invStartLifetime, n);
    AppendBytes(out, &p.boundsMin, sizeof(p.boundsMin));
    AppendBytes(out, &p.boundsMax, sizeof(p.boundsMax));
    AppendBytes(out, &p.time, sizeof(p.time));
    return out;
}

GameObject* MakeObject(const char* name, Transform*& transform)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName(name);
    transform = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    transform->Reset();
    go->AddComponentInternal(transform);
    return go;
}

// An emitter at (1, 2, 3) with a fresh system on it and a custom frame placed and turned, both
// active: the start every case of this file builds on.
struct Rig
{
    Transform* t = nullptr;
    Transform* custom = nullptr;
    GameObject* go = nullptr;
    GameObject* frame = nullptr;
    ParticleSystem* s = nullptr;
};

Rig MakeRig(const char* name, const char* frameName)
{
    Rig r;
    r.go = MakeObject(name, r.t);
    r.frame = MakeObject(frameName, r.custom);
    r.custom->SetPosition(Vector3f(-2, 1, 0.5f));
    r.custom->SetRotation(Quaternionf(0, 0.38268343f, 0, 0.92387953f));
    r.s = static_cast<ParticleSystem*>(Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    r.s->Reset();
    r.go->AddComponentInternal(r.s);
    r.go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    r.go->Activate();
    r.frame->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    r.frame->Activate();
    r.t->SetPosition(Vector3f(1, 2, 3));
    return r;
}

void Step(ParticleSystem& s, float dt)
{
    PrepareOnMainThread(s);
    ParticleUpdateContext context(s);
    PrepareModulesOnMainThread(context);
    context.maximumParticleStep = 0.03f;
    UpdateSystem(context, 0, 0, dt);
}

// One system of the case from its start, stepped with varying steps while its emitter moves
// and turns; every step's particles and bounds are kept.
Run RunCase(const Case& c, bool fused)
{
    SetFusedParticleStepEnabled(fused);
    const Rig rig = MakeRig("Fused", "Frame");
    Transform* t = rig.t;
    Transform* custom = rig.custom;
    GameObject* go = rig.go;
    GameObject* frame = rig.frame;
    ParticleSystem* s = rig.s;
    t->SetRotation(Quaternionf(0.2588190f, 0, 0, 0.9659258f));

    s->Stop(kParticleSystemStopAndClear);
    ParticleSystemModules& m = s->GetModules();
    m.shape.enabled = false;
    m.initial.maxNumParticles = 5000;
    m.initial.startLifetime.minScalar = 0.05f;
    m.initial.startLifetime.Set(kMinMaxCurveTwoConstants, 0.6f);
    m.initial.startSpeed.Set(kMinMaxCurveConstant, c.speed);
    m.initial.gravityModifier.Set(kMinMaxCurveConstant, c.gravity);
    m.emission.rateOverTime.Set(kMinMaxCurveConstant, 40.0f);
    if (c.bursts)
    {
        m.emission.m_BurstCount = 2;
        m.emission.m_Bursts[0].time = 0.0f, m.emission.m_Bursts[0].minCount = m.emission.m_Bursts[0].maxCount = 7;
        m.emission.m_Bursts[1].time = 0.2f, m.emission.m_Bursts[1].minCount = 1, m.emission.m_Bursts[1].maxCount = 9;
    }
    m.color.enabled = true;
    s->GetSettings().lengthInSec = 0.5f;
    s->GetSettings().moveWithTransform = c.space;
    s->GetSettings().moveWithCustomTransform.instanceID = custom->GetInstanceID();
    s->SetRandomSeed(c.seed);
    s->GetPlayback().needRestart = true;
    s->Play(false);
    if (c.modulesThenPlain)
    {
        m.rotation.enabled = true;
        m.rotation.curve.Set(kMinMaxCurveConstant, 2.0f);
        m.velocity.enabled = true;
        m.velocity.x.Set(kMinMaxCurveConstant, -1.0f);
        m.velocity.y.Set(kMinMaxCurveConstant, 0.5f);
        m.velocity.z.Set(kMinMaxCurveConstant, 0.0f);
        m.size.enabled = true;
        m.size.curve.minScalar = 0.25f;
        m.size.curve.Set(kMinMaxCurveTwoConstants, 2.0f);
    }
    if (c.initial > 0)
        EmitCount(*s, c.initial);

    Run run;
    run.fused = UsesFusedParticleStep(*s);
    const float steps[] = {0.016f, 0.05f, 0.0f, 0.033f, 0.1f, 0.016f, 0.07f, 0.02f};
    for (int k = 0; k < 40; ++k)
    {
        t->SetPosition(Vector3f(1.0f + 0.1f * float(k), 2.0f - 0.05f * float(k), 3.0f));
        if (k % 7 == 3)
            t->SetRotation(Quaternionf(0, 0, 0.3826834f, 0.9238795f));
        if (c.modulesThenPlain && k == 15)
            m.rotation.enabled = m.velocity.enabled = false;
        Step(*s, steps[k % 8]);
        run.states.push_back(Snapshot(*s));
    }
    if (c.modulesThenPlain)
        run.fused = UsesFusedParticleStep(*s);
    DestroyObjectImmediate(go, true);
    DestroyObjectImmediate(frame, true);
    SetFusedParticleStepEnabled(true);
    return run;
}
} // namespace particlefusedtests

TEST(ParticleFusedStep, SameParticlesAndBoundsAsTheGeneralStep)
{
    namespace d = particlefusedtests;
    GetParticleModuleServices() = ParticleModuleServices();
    InstallParticleSimulationHooks();
    const uint32_t seeds[] = {1, 7, 99};
    const int counts[] = {0, 1, 3, 10, 1000};
    size_t compared = 0;
    for (uint32_t seed : seeds)
        for (int n : counts)
            for (int space = 0; space < 3; ++space)
                for (int variant = 0; variant < 3; ++variant)
                {
                    // Rate and bursts with gravity; rate only without gravity; bursts at speed 0
                    // with negative gravity.
                    const d::Case c = {seed, n, space, variant != 1, variant == 1 ? 0.0f : variant == 2 ? -0.5f : 1.0f,
                                       variant == 2 ? 0.0f : 3.0f};
                    const d::Run general = d::RunCase(c, false);
                    const d::Run fused = d::RunCase(c, true);
                    ASSERT_FALSE(general.fused);
                    ASSERT_TRUE(fused.fused);
                    ASSERT_EQ(general.states.size(), fused.states.size());
                    for (size_t k = 0; k < general.states.size(); ++k)
                    {
                        ASSERT_EQ(general.states[k], fused.states[k])
                            << "seed " << seed << " count " << n << " space " << space << " variant " << variant
                            << " step " << k;
                        ++compared;
                    }
                }
    EXPECT_EQ(compared, 3u * 5u * 3u * 3u * 40u);
}

// Modules that did their step work for a while (the rotation's speeds stay in the buffer) and the
// size module's work after the step: once the stepping modules are off, the one-pass step goes on
// from the same particles to the same results.
TEST(ParticleFusedStep, SameResultsAfterSteppingModulesAreSwitchedOff)
{
    namespace d = particlefusedtests;
    GetParticleModuleServices() = ParticleModuleServices();
    InstallParticleSimulationHooks();
    InstallShapeSizeRotationServices();
    InstallVelocityForceNoiseServices();
    for (uint32_t seed : {3u, 11u})
        for (int n : {0, 10, 1000})
            for (int space = 0; space < 3; ++space)
            {
                d::Case c = {seed, n, space, true, 1.0f, 3.0f};
                c.modulesThenPlain = true;
                const d::Run general = d::RunCase(c, false);
                const d::Run fused = d::RunCase(c, true);
                ASSERT_FALSE(general.fused);
                ASSERT_TRUE(fused.fused);
                for (size_t k = 0; k < general.states.size(); ++k)
                    ASSERT_EQ(general.states[k], fused.states[k])
                        << "seed " << seed << " count " << n << " space " << space << " step " << k;
            }
    GetParticleModuleServices() = ParticleModuleServices();
}

// The steps really kill and emit: a case's populations change over its run.
TEST(ParticleFusedStep, CasesKillAndEmit)
{
    namespace d = particlefusedtests;
    GetParticleModuleServices() = ParticleModuleServices();
    InstallParticleSimulationHooks();
    const d::Run run = d::RunCase({7, 1000, 1, true, 1.0f, 3.0f}, true);
    size_t lowest = SIZE_MAX, highest = 0;
    for (const std::vector<unsigned char>& state : run.states)
    {
        size_t n;
        std::memcpy(&n, state.data(), sizeof(n));
        lowest = std::min(lowest, n);
        highest = std::max(highest, n);
    }
    EXPECT_GT(highest, 1000u + 7u); // the first thousand, the bursts and the rate
    EXPECT_LT(lowest, 100u);        // lifetimes of at most 0.6 s: the first thousand die
}

namespace particlefusedtests
{
void NoStep(ParticleUpdateContext&, size_t, size_t, float, const float*)
{
}
} // namespace particlefusedtests

TEST(ParticleFusedStep, ModulesWithStepWorkLeaveTheOnePassStep)
{
    GetParticleModuleServices() = ParticleModuleServices();
    ParticleSystem* s = static_cast<ParticleSystem*>(
        Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    s->Reset();
    ParticleSystemModules& m = s->GetModules();
    m.shape.enabled = false;
    EXPECT_TRUE(UsesFusedParticleStep(*s));
    // Modules without work of their own in the step keep it.
    m.color.enabled = m.colorBySpeed.enabled = m.size.enabled = m.sizeBySpeed.enabled = m.uv.enabled = true;
    m.shape.enabled = true; // no shape step service
    EXPECT_TRUE(UsesFusedParticleStep(*s));
    GetParticleModuleServices().shapeStep = &particlefusedtests::NoStep;
    EXPECT_FALSE(UsesFusedParticleStep(*s));
    GetParticleModuleServices() = ParticleModuleServices();
    EXPECT_TRUE(UsesFusedParticleStep(*s));

    ParticleSystemModule* stepping[] = {&m.rotation,       &m.velocity,      &m.noise,       &m.inheritVelocity,
                                        &m.force,          &m.externalForces, &m.clampVelocity, &m.rotationBySpeed,
                                        &m.customData,     &m.sub,           &m.collision,   &m.trigger,
                                        &m.lights,         &m.trail,         &m.initial};
    for (size_t k = 0; k < sizeof(stepping) / sizeof(stepping[0]); ++k)
    {
        const bool was = stepping[k]->enabled;
        stepping[k]->enabled = !was;
        EXPECT_FALSE(UsesFusedParticleStep(*s)) << k;
        stepping[k]->enabled = was;
        EXPECT_TRUE(UsesFusedParticleStep(*s)) << k;
    }
    // Gravity that differs per particle.
    m.initial.gravityModifier.minScalar = 0.0f;
    m.initial.gravityModifier.Set(kMinMaxCurveTwoConstants, 1.0f);
    EXPECT_FALSE(UsesFusedParticleStep(*s));
    m.initial.gravityModifier.Set(kMinMaxCurveConstant, 1.0f);
    EXPECT_TRUE(UsesFusedParticleStep(*s));
    SetFusedParticleStepEnabled(false);
    EXPECT_FALSE(UsesFusedParticleStep(*s));
    SetFusedParticleStepEnabled(true);
    DestroyObjectImmediate(s, true);
}

namespace particlefusedtests
{
// The bounds an update leaves against the bounds walk over the same particles right after it:
// the box the one-pass step took while it moved them stands for the walk only where nothing
// moved, made or killed a particle after it.
struct BoxRow
{
    const char* name;
    int initial;     // particles emitted before the first update
    int space;       // 0 local (the closed-form estimate set aside), 1 world, 2 a custom transform
    float rate;      // emission over time (0: no spawn after the step)
    float lifetime;  // short: particles die during the run
    int poison;      // 0 none, 1 NaN x in the first particle, 2 +inf y in the last, 3 -0 on every axis
    bool stretched = false; // stretched billboards: the velocity ends grow the box
};

int StretchedMode(ParticleSystem&)
{
    return 1;
}

bool StretchSettings(ParticleSystem&, float& velocityScale, float& lengthScale, float pivot[3], float& meshExtent)
{
    velocityScale = 0.3f, lengthScale = 1.5f, meshExtent = 0.0f;
    pivot[0] = 0.1f, pivot[1] = -0.2f, pivot[2] = 0.0f;
    return true;
}

bool SameBits(const Vector3f& a, const Vector3f& b)
{
    return std::memcmp(&a, &b, sizeof(Vector3f)) == 0;
}
} // namespace particlefusedtests

TEST(ParticleFusedStep, AnUpdatesLiveBoundsAreTheBoundsWalkOverItsParticles)
{
    namespace d = particlefusedtests;
    GetParticleModuleServices() = ParticleModuleServices();
    InstallParticleSimulationHooks();
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<d::BoxRow> rows;
    // Counts around the four-lane groups, each with and without spawns after the step.
    for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33})
        for (float rate : {0.0f, 40.0f})
            rows.push_back({"group counts", n, n % 3, rate, 5.0f, 0});
    rows.push_back({"particles dying over the run, no spawn", 40, 0, 0.0f, 0.15f, 0});
    rows.push_back({"particles dying over the run, spawn", 40, 2, 60.0f, 0.15f, 0});
    rows.push_back({"no particles, no spawn", 0, 0, 0.0f, 5.0f, 0});
    rows.push_back({"no particles at first, spawn", 0, 1, 30.0f, 5.0f, 0});
    for (int poison : {1, 2, 3})
        for (int n : {1, 5, 16})
            rows.push_back({"poisoned positions", n, n % 3, 0.0f, 5.0f, poison});
    for (int n : {5, 16})
        for (int space : {0, 1, 2})
            rows.push_back({"stretched billboards", n, space, n == 5 ? 40.0f : 0.0f, 5.0f, 0, true});
    rows.push_back({"stretched billboards with NaN x", 5, 0, 0.0f, 5.0f, 1, true});
    const float steps[] = {0.016f, 0.0f, 0.05f, 0.12f, 0.033f, 0.016f, 0.2f, 0.02f};
    const ParticleSystemHooks hooksBefore = GetParticleSystemHooks();
    for (const d::BoxRow& row : rows)
    {
        GetParticleSystemHooks().getRenderMode = row.stretched ? &d::StretchedMode : hooksBefore.getRenderMode;
        GetParticleSystemHooks().getRendererBoundsSettings =
            row.stretched ? &d::StretchSettings : hooksBefore.getRendererBoundsSettings;
        SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(row.initial) + " particles, rate " +
                     std::to_string(row.rate) + ", poison " + std::to_string(row.poison) +
                     (row.space == 0 ? ", local" : row.space == 1 ? ", world" : ", custom"));
        const d::Rig rig = d::MakeRig("Box", "BoxFrame");
        Transform* t = rig.t;
        Transform* custom = rig.custom;
        GameObject* go = rig.go;
        GameObject* frame = rig.frame;
        ParticleSystem* s = rig.s;
        s->Stop(kParticleSystemStopAndClear);
        ParticleSystemModules& m = s->GetModules();
        m.shape.enabled = false;
        m.initial.maxNumParticles = 5000;
        m.initial.startLifetime.Set(kMinMaxCurveConstant, row.lifetime);
        m.initial.startSpeed.Set(kMinMaxCurveConstant, row.poison == 3 ? 0.0f : 2.0f);
        m.initial.gravityModifier.Set(kMinMaxCurveConstant, row.poison == 3 ? 0.0f : 1.0f);
        m.emission.rateOverTime.Set(kMinMaxCurveConstant, row.rate);
        s->GetSettings().lengthInSec = 5.0f;
        s->GetSettings().moveWithTransform = row.space;
        s->GetSettings().moveWithCustomTransform.instanceID = custom->GetInstanceID();
        s->SetRandomSeed(5);
        s->GetPlayback().needRestart = true;
        s->Play(false);
        if (row.initial > 0)
            EmitCount(*s, row.initial);
        // A local system this simple takes the closed-form estimate; set aside, the live bounds.
        if (row.space == 0)
            s->GetPlayback().proceduralInvalidated = true;
        ParticleBuffer& b = s->GetParticles();
        ASSERT_EQ(b.GetCount(), size_t(row.initial));
        if (row.poison == 1)
            b.position[0][0] = nan;
        else if (row.poison == 2)
            b.position[1][b.GetCount() - 1] = inf;
        else if (row.poison == 3)
            for (int a = 0; a < 3; ++a)
                for (size_t i = 0; i < b.GetCount(); ++i)
                    b.position[a][i] = -0.0f, b.velocity[a][i] = -0.0f;
        ASSERT_TRUE(UsesFusedParticleStep(*s));
        size_t largest = 0, smallest = SIZE_MAX;
        for (int k = 0; k < 24; ++k)
        {
            t->SetPosition(Vector3f(1.0f + 0.2f * float(k), 2.0f, 3.0f - 0.1f * float(k)));
            d::Step(*s, steps[k % 8]);
            if (steps[k % 8] == 0.0f)
                continue; // an update too short to step leaves the bounds it had
            ASSERT_TRUE(!s->GetPlayback().supportsProcedural || s->GetPlayback().proceduralInvalidated)
                << "update " << k << ": the closed-form estimate, not the live bounds";
            const Vector3f lo = s->GetPlayback().boundsMin, hi = s->GetPlayback().boundsMax;
            UpdateBounds(*s);
            EXPECT_TRUE(d::SameBits(lo, s->GetPlayback().boundsMin)) << "update " << k << " min " << lo.x << " " << lo.y
                                                                    << " " << lo.z;
            EXPECT_TRUE(d::SameBits(hi, s->GetPlayback().boundsMax)) << "update " << k << " max " << hi.x << " " << hi.y
                                                                    << " " << hi.z;
            largest = std::max(largest, b.GetCount());
            smallest = std::min(smallest, b.GetCount());
        }
        // The rows do what they say: spawns grow the system, short lives shrink it.
        if (row.rate > 0.0f)
        {
            EXPECT_GT(largest, size_t(row.initial));
        }
        if (row.lifetime < 1.0f && row.rate == 0.0f)
        {
            EXPECT_EQ(smallest, 0u);
        }
        if (row.poison == 1)
        {
            EXPECT_TRUE(std::isnan(b.position[0][0]));
        }
        DestroyObjectImmediate(go, true);
        DestroyObjectImmediate(frame, true);
    }
    GetParticleSystemHooks() = hooksBefore;
}
