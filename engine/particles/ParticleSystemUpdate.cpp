// One update of one particle system: emitter velocity, sub-steps, ageing and motion through the
// modules, emission over time and distance, kills, and the bounds at the end.
#include "engine/particles/ParticleSystemUpdate.h"

#include <atomic>
#include "engine/core/threads/Thread.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "engine/core/log/Log.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/particles/ParticleBoundsLanes.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemScripting.h"
#include "engine/player/input/TimeManager.h"

namespace particleupdate_detail
{
// The float just above 100: a particle at this percent is dead but still readable.
const float kDeadPercent = 100.00001f;
const uint32_t kStartSpeedRandom = 2527743459u;
const uint32_t kInheritVelocityRandom = 3401255u;

ParticleModuleServices g_Services;

void DeathSpawn(void* userData, ParticleBuffer& buffer, size_t index)
{
    ParticleUpdateContext& context = *static_cast<ParticleUpdateContext*>(userData);
    const size_t deaths = context.deaths.size();
    for (size_t k = 0; k < deaths; ++k)
    {
        EmissionState emission;
        emission.random.SetSeed(context.playback->emission.random.Get());
        SpawnSubEmitterRequest(emission, *context.deaths[k].system, context, buffer, kParticleSubEmitterDeath, int(k),
                               index, 0.0001f, 0.0001f, 1.0f);
    }
}

void RotateParticles(ParticleBuffer& b, size_t first, size_t end, const float* ages, float step)
{
    if (!b.usesRotationalSpeed)
        return;
    for (int a = b.uses3DRotation ? 0 : 2; a < 3; ++a)
    {
        float* r = b.rotation[a].data();
        const float* w = b.rotationalSpeed[a].data();
        for (size_t i = first; i < end; ++i)
            r[i] += w[i] * (ages != nullptr ? ages[i - first] : step);
    }
}

Vector3f EmitterPosition(const ParticleSystemPlayback& p)
{
    return p.localToWorld.GetPosition();
}

// The module steps of RunModules after the initial module.
void RunModuleList(ParticleUpdateContext& c, size_t first, size_t end, float step, const float* ages)
{
    const ParticleSystemModules& m = c.system->GetModules();
    const ParticleModuleServices& s = g_Services;
    // In the modules' order; most systems have none of them on.
    auto run = [&](bool enabled, ParticleRangeModuleFunc f) {
        if (enabled && f != nullptr)
            f(c, first, end, step, ages);
    };
    run(m.rotation.enabled, s.rotation);
    run(m.velocity.enabled, s.velocity);
    run(m.noise.enabled, s.noise);
    run(m.inheritVelocity.enabled, s.inheritVelocity);
    run(m.force.enabled, s.force);
    run(m.externalForces.enabled, s.externalForces);
    run(m.clampVelocity.enabled, s.clampVelocity);
    run(m.rotationBySpeed.enabled, s.rotationBySpeed);
    run(m.customData.enabled, s.customData);
}

// RunModules: the shape step (optional), then the initial module and the others, each only when
// enabled. With ages, the initial module runs per particle (its gravity uses one step per call).
void RunModules(ParticleUpdateContext& c, size_t first, size_t end, float step, const float* ages, bool withShape)
{
    ParticleSystem& system = *c.system;
    ParticleSystemModules& m = system.GetModules();
    ParticleBuffer& b = system.GetParticles();
    if (withShape && m.shape.enabled && g_Services.shapeStep != nullptr)
        g_Services.shapeStep(c, first, end, step, ages);
    if (first >= end)
        return;
    if (m.initial.enabled)
    {
        const bool rotationModules = m.rotation.enabled || m.rotationBySpeed.enabled;
        if (ages == nullptr)
        {
            const float dt[4] = {step, step, step, step};
            m.initial.Update(*c.settings, *c.playback, b, first, end, dt, rotationModules);
        }
        else
            for (size_t i = first; i < end; ++i)
            {
                const float a = ages[i - first];
                const float dt[4] = {a, a, a, a};
                m.initial.Update(*c.settings, *c.playback, b, i, i + 1, dt, rotationModules);
            }
    }
    RunModuleList(c, first, end, step, ages);
}

// Ages four particles from i in lanes of four (loads before stores: vector code even though the
// arrays might alias); l receives the new percents. The clamp's form differs from std::min for NaN.
inline void AgeLanes4(float* lp, const float* inv, size_t i, float k, float l[4])
{
    float r[4];
    for (size_t j = 0; j < 4; ++j)
        l[j] = lp[i + j], r[j] = inv[i + j];
    for (size_t j = 0; j < 4; ++j)
    {
        const float v = l[j] + k * r[j];
        l[j] = v < kDeadPercent ? v : kDeadPercent;
    }
    for (size_t j = 0; j < 4; ++j)
        lp[i + j] = l[j];
}

// A kill moves the last particle into the freed place, which is then tested again. Groups of
// four with no dead particle are passed over at once. Fading trails keep a dead particle while
// its trail has points.
void KillDead(ParticleBuffer& b, size_t first, bool fadingTrails)
{
    for (size_t i = first; i < b.GetCount();)
    {
        if (i + 4 <= b.GetCount())
        {
            const float* g = b.lifetimePercent.data() + i;
            if (!(g[0] > 100.0f) & !(g[1] > 100.0f) & !(g[2] > 100.0f) & !(g[3] > 100.0f))
            {
                i += 4;
                continue;
            }
        }
        const bool dead = b.lifetimePercent[i] > 100.0f &&
                          (!fadingTrails || i >= b.trailData.pointCount.size() || b.trailData.pointCount[i] == 0);
        if (dead)
            b.KillParticle(i);
        else
            ++i;
    }
}

void AgeAndMove(ParticleUpdateContext& c, size_t first, float h)
{
    ParticleSystem& system = *c.system;
    ParticleBuffer& b = system.GetParticles();
    const TrailModule& trail = system.GetModules().trail;
    size_t count = b.GetCount();
    float* lp = b.lifetimePercent.data();
    const float* inv = b.invStartLifetime.data();
    const float k = h * 100.0f;
    size_t i0 = first;
    // Whole groups of four as straight-line lanes (the compiler turns them into vector code),
    // then the lanes that remain.
    for (; i0 + 4 <= count; i0 += 4)
    {
        float l[4];
        AgeLanes4(lp, inv, i0, k, l);
    }
    for (size_t i = i0; i < count; ++i)
        lp[i] = std::min(lp[i] + k * inv[i], kDeadPercent);
    const bool fadingTrails = trail.enabled && !trail.dieWithParticles && b.usesTrails;
    if (fadingTrails)
        for (size_t i = first; i < count; ++i)
            if (lp[i] > 100.0f)
                for (int a = 0; a < 3; ++a)
                    b.velocity[a][i] = 0.0f, b.animatedVelocity[a][i] = 0.0f;
    for (int a = 0; a < 3; ++a)
    {
        float* p = b.position[a].data();
        const float* v = b.velocity[a].data();
        const float* av = b.animatedVelocity[a].data();
        size_t i = first;
        for (; i + 4 <= count; i += 4)
        {
            float q[4], w[4], x[4];
            for (size_t j = 0; j < 4; ++j)
                q[j] = p[i + j], w[j] = v[i + j], x[j] = av[i + j];
            for (size_t j = 0; j < 4; ++j)
                q[j] += (w[j] + x[j]) * h;
            for (size_t j = 0; j < 4; ++j)
                p[i + j] = q[j];
        }
        for (; i < count; ++i)
            p[i] += (v[i] + av[i]) * h;
    }
    KillDead(b, first, fadingTrails);
    count = b.GetCount();
    RotateParticles(b, first, count, nullptr, h);
}

std::atomic<bool> g_FusedStepEnabled{true};

// Whether a step of the system is only gravity, the initial module's resets, ageing, motion and
// kills: no module with per-step work of its own is on (shape steps only through its service),
// and gravity is one value for every particle.
bool FusedStepApplies(const ParticleSystem& system)
{
    const ParticleSystemModules& m = system.GetModules();
    if (!m.initial.enabled)
        return false;
    const int gravityMode = m.initial.gravityModifier.GetMode();
    if (gravityMode == kMinMaxCurveTwoCurves || gravityMode == kMinMaxCurveTwoConstants)
        return false;
    if (m.shape.enabled && g_Services.shapeStep != nullptr)
        return false;
    // One test of all the flags, not a branch each: a simple system reads every one of them each step.
    const int stepping = int(m.rotation.enabled) | int(m.velocity.enabled) | int(m.noise.enabled) |
                         int(m.inheritVelocity.enabled) | int(m.force.enabled) | int(m.externalForces.enabled) |
                         int(m.clampVelocity.enabled) | int(m.rotationBySpeed.enabled) | int(m.customData.enabled) |
                         int(m.sub.enabled) | int(m.collision.enabled) | int(m.trigger.enabled) | int(m.lights.enabled) |
                         int(m.trail.enabled);
    return stepping == 0;
}

// One axis of four particles from i: gravity (when the axis has any), animated velocity cleared,
// motion by velocity plus the cleared animated velocity. Loads before stores: vector code even
// though the arrays might alias.
template <bool Add>
inline void FusedAxis4(float* p, float* v, float* av, size_t i, float w, float h)
{
    float q[4], u[4];
    for (size_t j = 0; j < 4; ++j)
        q[j] = p[i + j], u[j] = v[i + j];
    if constexpr (Add)
        for (size_t j = 0; j < 4; ++j)
            u[j] = u[j] + w;
    for (size_t j = 0; j < 4; ++j)
        q[j] += (u[j] + 0.0f) * h;
    if constexpr (Add)
        for (size_t j = 0; j < 4; ++j)
            v[i + j] = u[j];
    for (size_t j = 0; j < 4; ++j)
        av[i + j] = 0.0f;
    for (size_t j = 0; j < 4; ++j)
        p[i + j] = q[j];
}

template <bool Add>
inline void FusedAxis1(float* p, float* v, float* av, size_t i, float w, float h)
{
    if constexpr (Add)
        v[i] += w;
    av[i] = 0.0f;
    p[i] += (v[i] + 0.0f) * h;
}

// The initial module's Update and AgeAndMove of such a system in one pass over the particles
// [first, count): per particle the same operations in the same order (gravity, animated velocity
// cleared, age, move), so the results are those of the general path to the bit. The age clamp's
// group and tail forms differ for NaN, as in AgeAndMove, and are kept apart here too. The moved
// positions' box goes into boxOut as the bounds walk takes it (meaningful when first is 0). Answers
// whether any of them is dead (over 100 percent) afterwards.
template <bool AddX, bool AddY, bool AddZ>
bool FusedLanes(ParticleBuffer& b, size_t first, size_t count, float h, const float w[3], float boxOut[6])
{
    const float inf = std::numeric_limits<float>::infinity();
    const float lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf};
    ParticleBoxLanes box(lo, hi);
    float* lp = b.lifetimePercent.data();
    const float* inv = b.invStartLifetime.data();
    float *px = b.position[0].data(), *py = b.position[1].data(), *pz = b.position[2].data();
    float *vx = b.velocity[0].data(), *vy = b.velocity[1].data(), *vz = b.velocity[2].data();
    float *ax = b.animatedVelocity[0].data(), *ay = b.animatedVelocity[1].data(), *az = b.animatedVelocity[2].data();
    const float k = h * 100.0f;
    // The groups' clamped ages are never NaN (the clamp gives a NaN the dead percent), so their
    // largest per lane says whether any is dead.
    float oldest[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t dead = 0;
    size_t i = first;
    for (; i + 4 <= count; i += 4)
    {
        float l[4];
        AgeLanes4(lp, inv, i, k, l);
        for (size_t j = 0; j < 4; ++j)
            oldest[j] = l[j] > oldest[j] ? l[j] : oldest[j];
        FusedAxis4<AddX>(px, vx, ax, i, w[0], h);
        FusedAxis4<AddY>(py, vy, ay, i, w[1], h);
        FusedAxis4<AddZ>(pz, vz, az, i, w[2], h);
        box.Group(px + i, py + i, pz + i);
    }
    dead = uint32_t(oldest[0] > 100.0f) | uint32_t(oldest[1] > 100.0f) | uint32_t(oldest[2] > 100.0f) |
           uint32_t(oldest[3] > 100.0f);
    box.Fold();
    for (; i < count; ++i)
    {
        lp[i] = std::min(lp[i] + k * inv[i], kDeadPercent);
        dead |= uint32_t(lp[i] > 100.0f);
        FusedAxis1<AddX>(px, vx, ax, i, w[0], h);
        FusedAxis1<AddY>(py, vy, ay, i, w[1], h);
        FusedAxis1<AddZ>(pz, vz, az, i, w[2], h);
        box.One(px + i, py + i, pz + i);
    }
    box.Result(boxOut, boxOut + 3);
    return dead != 0;
}

void FusedAgeAndMove(ParticleUpdateContext& c, size_t first, float h)
{
    ParticleSystem& system = *c.system;
    ParticleBuffer& b = system.GetParticles();
    const size_t count = b.GetCount();
    float w[3] = {0.0f, 0.0f, 0.0f};
    const bool gravity = first < count && system.GetModules().initial.UniformGravityStep(*c.settings, *c.playback, h, w);
    // An axis without gravity is left alone, as the initial module does: adding zero turns -0 to +0.
    const int axes = gravity ? (w[0] != 0.0f ? 1 : 0) | (w[1] != 0.0f ? 2 : 0) | (w[2] != 0.0f ? 4 : 0) : 0;
    float box[6];
    bool dead;
    switch (axes)
    {
    case 0: dead = FusedLanes<false, false, false>(b, first, count, h, w, box); break;
    case 1: dead = FusedLanes<true, false, false>(b, first, count, h, w, box); break;
    case 2: dead = FusedLanes<false, true, false>(b, first, count, h, w, box); break;
    case 3: dead = FusedLanes<true, true, false>(b, first, count, h, w, box); break;
    case 4: dead = FusedLanes<false, false, true>(b, first, count, h, w, box); break;
    case 5: dead = FusedLanes<true, false, true>(b, first, count, h, w, box); break;
    case 6: dead = FusedLanes<false, true, true>(b, first, count, h, w, box); break;
    default: dead = FusedLanes<true, true, true>(b, first, count, h, w, box); break;
    }
    // Kills as AgeAndMove makes them (no trails here), when there is any; they move particles,
    // so only a step without any leaves the box for the bounds.
    if (dead)
        KillDead(b, first, false);
    else if (first == 0 && count != 0)
    {
        std::copy(box, box + 6, c.liveBox);
        c.liveBoxCount = count;
        c.liveBoxValid = true;
    }
    RotateParticles(b, first, b.GetCount(), nullptr, h);
}

void ResetTrailEntries(ParticleBuffer& b)
{
    ParticleTrailData& t = b.trailData;
    const size_t n = std::min(b.GetCount(), t.headIndex.size());
    for (size_t i = 0; i < n; ++i)
    {
        t.headIndex[i] = uint64_t(t.ringLength - 1);
        t.startIndex[i] = 0;
        t.pointCount[i] = 0;
    }
}

// Emission over distance, once per update before the stepping loop.
void EmitOverDistance(ParticleUpdateContext& c, float d, bool procedural)
{
    ParticleSystem& system = *c.system;
    const ParticleSystemSettings& S = *c.settings;
    ParticleSystemPlayback& p = *c.playback;
    const EmissionModule& emission = system.GetModules().emission;
    if (!emission.enabled || !(emission.rateOverDistance.scalar > 0.0f))
        return;
    const float L = S.lengthInSec;
    float endTime = p.time + p.accumulatedTime;
    endTime = S.looping ? std::fmod(endTime, L) : std::min(endTime, L);
    const uint64_t count = emission.EmitForDistance(p.emission, p.emitterVelocity, endTime, d, L);
    if (count == 0)
        return;
    if (procedural)
    {
        RecordProceduralEmission(c, count, count, endTime, d);
        return;
    }
    ParticleSpawnRequest request;
    MakeOwnSpawnRequest(c, count, count, endTime, d, 0.0f, request);
    SpawnParticles(c, request);
}

// The non-looping end inside a job: stop emitting, keep the particles; an empty system stops.
void StopEmittingInUpdate(ParticleUpdateContext& c)
{
    ParticleSystemPlayback& p = *c.playback;
    ParticleBuffer& b = c.system->GetParticles();
    p.needRestart = true;
    p.stopEmitting = true;
    p.stopTime = c.currentTime;
    if (b.GetCount() == 0 && p.proceduralEmissions.empty())
    {
        b.Clear();
        p.cullTime = 0.0;
        p.stopTime = 0.0;
        p.playState = 0;
    }
}

void SteppingLoop(ParticleUpdateContext& c, float s, bool procedural, bool timeWasZero)
{
    ParticleSystem& system = *c.system;
    const ParticleSystemSettings& S = *c.settings;
    ParticleSystemPlayback& p = *c.playback;
    const ParticleSystemModules& m = system.GetModules();
    const float L = S.lengthInSec;
    float h = s;
    for (uint32_t steps = 0;; ++steps)
    {
        const float pending = p.accumulatedTime;
        // A short duration against a long pending time (a prewarm of a lifetime of days) would
        // step for minutes, the more so over many particles: the rest of the time is dropped.
        // Every particle a step made counts, those born and dead within it and its
        // sub-emitters' too (their catch-up through the pending time stops at what is left), beside
        // those it moved.
        if ((steps == kMaxStepsPerUpdate || c.StepWork() >= c.stepBudget) && pending >= h)
        {
            // An update stopped at its share of a frame's shared budget (a prewarm's, a
            // Simulate's, a driver update's) is said by the sharer, once a frame; its own bound is
            // said once, then at 10, 100... repeats (with the count), for a system that stays past
            // its budget every update.
            if (steps < kMaxStepsPerUpdate && c.stepBudgetShared && c.stepBudget < c.stepBound)
                c.stepBudgetReached = true;
            else if (p.budgetRepeats.Next())
            {
                if (p.budgetRepeats.count == 1)
                    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, system.GetInstanceID(),
                                        "A particle system update stopped after %u steps; %g s of simulation are "
                                        "dropped",
                                        unsigned(steps), double(pending));
                else
                    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, system.GetInstanceID(),
                                        "A particle system update stopped after %u steps; %g s of simulation are "
                                        "dropped, %u times so far",
                                        unsigned(steps), double(pending), unsigned(p.budgetRepeats.count));
            }
            p.accumulatedTime = 0.0f;
            break;
        }
        c.particlesMoved += std::max<uint64_t>(system.GetParticles().GetCount(), 1);
        if (pending > 10.0f && h <= 1.0f)
            h = std::min(L, 1.0f);
        else if (pending > 5.0f && h <= 0.2f)
            h = std::min(L, 0.2f);
        else
            h = s;
        if (!(pending >= h))
            break;
        const float t0 = p.time;
        if (p.delayRemaining == 0.0f)
            p.AdvanceTime(S, h);
        const float t1 = p.time;
        if (!S.looping && t1 >= L && !p.stopEmitting)
            StopEmittingInUpdate(c);
        if (procedural)
            for (ProceduralEmissionRecord& r : p.proceduralEmissions)
                r.age += h;
        else
            SimulateExisting(c, 0, h);
        if (!p.stopEmitting)
        {
            float w = h;
            if (timeWasZero && p.delayRemaining > 0.0f)
            {
                p.delayRemaining -= w;
                if (p.delayRemaining < 0.0f)
                {
                    w = -p.delayRemaining;
                    p.delayRemaining = 0.0f;
                }
                else
                    w = 0.0f;
            }
            if (w > 0.0f && m.emission.enabled)
            {
                uint64_t rate = 0;
                const uint64_t total = m.emission.EmitForTime(p.emission, t0, t1, L, &rate);
                if (procedural)
                    RecordProceduralEmission(c, rate, total, t1, w);
                else if (total != 0)
                {
                    ParticleSpawnRequest request;
                    MakeOwnSpawnRequest(c, rate, total, t1, w, std::max(pending / h - 1.0f, 0.0f), request);
                    SpawnParticles(c, request);
                }
            }
        }
        const float before = p.accumulatedTime;
        p.accumulatedTime -= h;
        // A pending time so large that a step no longer changes it would never end: drop it.
        if (!(p.accumulatedTime < before))
        {
            p.accumulatedTime = 0.0f;
            break;
        }
        if (p.accumulatedTime >= h && !procedural && m.externalForces.enabled)
            UpdateBounds(system);
    }
}
} // namespace particleupdate_detail

ParticleModuleServices& GetParticleModuleServices()
{
    return particleupdate_detail::g_Services;
}

ParticleUpdateContext::ParticleUpdateContext(ParticleSystem& s)
    : system(&s), settings(&s.GetSettings()), playback(&s.GetPlayback())
{
}

void ParticleUpdateContext::ReleaseSubEmitters()
{
    // Most updates have none to release.
    if (births.data() == nullptr && collisions.data() == nullptr && deaths.data() == nullptr)
        return;
    births.clear_dealloc();
    collisions.clear_dealloc();
    deaths.clear_dealloc();
}

namespace particleupdate_detail
{
std::atomic<float> g_FixedStep{0.02f};
std::atomic<float> g_FixedUnscaledStep{0.02f};
} // namespace particleupdate_detail

void CacheParticleFixedTimeSteps()
{
    if (TimeManager* time = GetTimeManagerPtr())
    {
        particleupdate_detail::g_FixedStep.store(time->GetFixedDeltaTime(), std::memory_order_relaxed);
        particleupdate_detail::g_FixedUnscaledStep.store(time->GetFixedUnscaledDeltaTime(), std::memory_order_relaxed);
    }
}

float ParticleFixedTimeStep(bool unscaled)
{
    if (!CurrentThreadIsMainThread())
        return (unscaled ? particleupdate_detail::g_FixedUnscaledStep : particleupdate_detail::g_FixedStep)
            .load(std::memory_order_relaxed);
    TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr)
        return 0.02f;
    return unscaled ? time->GetFixedUnscaledDeltaTime() : time->GetFixedDeltaTime();
}

bool ModulesNeedSizesDuringSimulation(ParticleSystem& system)
{
    const ParticleSystemModules& m = system.GetModules();
    if (m.collision.enabled || m.trigger.enabled)
        return true;
    if (m.lights.enabled && m.lights.range)
        return true;
    if (m.trail.enabled && m.trail.sizeAffectsLifetime)
        return true;
    const ParticleModuleServices& s = particleupdate_detail::g_Services;
    return m.sub.enabled && s.subNeedsSizes != nullptr && s.subNeedsSizes(system);
}

void ApplySizeModules(ParticleUpdateContext& context, size_t first, size_t end)
{
    const ParticleSystemModules& m = context.system->GetModules();
    const bool any = m.size.enabled || m.sizeBySpeed.enabled || (m.noise.enabled && m.noise.sizeAmount.scalar > 0.0f);
    if (any && first < end && particleupdate_detail::g_Services.applySizeModules != nullptr)
        particleupdate_detail::g_Services.applySizeModules(context, first, end);
}

void PrepareOnMainThread(ParticleSystem& system)
{
    ParticleSystemPlayback& p = system.GetPlayback();
    p.previousEmitterPosition = p.localToWorld.GetPosition();
    UpdateEmitterFrame(system);
    ParticleRigidbodyTracking& rb = p.rigidbody;
    const ParticleModuleServices& s = particleupdate_detail::g_Services;
    Vector3f velocity(0, 0, 0), position(0, 0, 0);
    if (IsPlayMode() && system.GetUseRigidbodyForVelocity() && s.findRigidbody != nullptr &&
        s.findRigidbody(system, velocity, position))
    {
        rb.velocity = velocity;
        rb.previousPosition = (p.firstUpdate || !rb.hasRigidbody) ? position : rb.currentPosition;
        rb.currentPosition = position;
        rb.hasRigidbody = true;
    }
    else
        rb.hasRigidbody = false;
    const InheritVelocityModule& iv = system.GetModules().inheritVelocity;
    if (iv.enabled && iv.m_Mode == 0)
        system.GetParticles().EnableInitialVelocity();
}

void PrepareModulesOnMainThread(ParticleUpdateContext& context)
{
    ParticleSystem& system = *context.system;
    ParticleSystemModules& m = system.GetModules();
    const ParticleModuleServices& s = particleupdate_detail::g_Services;
    TimeManager* time = GetTimeManagerPtr();
    if (time != nullptr)
    {
        context.currentTime = time->GetCurTime();
        context.fixedStep = time->GetFixedDeltaTime();
        context.fixedUnscaledStep = time->GetFixedUnscaledDeltaTime();
        context.maximumParticleStep = time->GetMaximumParticleDeltaTime();
    }
    context.playMode = IsPlayMode();
    if (m.sub.enabled)
    {
        if (s.subPrepare != nullptr)
            s.subPrepare(context);
        else
            for (const SubEmitterData& data : m.sub.subEmitters)
            {
                if (data.type < 0 || data.type > 2)
                    continue;
                Object* o = FindObjectInInstanceIDMap(data.emitter.instanceID);
                // A system never spawns into itself: it would write the buffer it is walking.
                if (o == nullptr || !o->Is<ParticleSystem>() || o == &system)
                    continue;
                ParticleSubEmitterEntry e;
                e.system = static_cast<ParticleSystem*>(o);
                e.properties = data.properties;
                context.SubEmitters(data.type).push_back(e);
            }
    }
    if (m.externalForces.enabled && s.externalForcesPrepare != nullptr)
        s.externalForcesPrepare(context);
    if (m.collision.enabled && s.collisionPrepare != nullptr)
        s.collisionPrepare(context);
    context.triggerColliders.prepared = false;
    if (m.trigger.enabled)
        m.trigger.PrepareColliders(context);
    if (m.shape.enabled && s.shapePrepare != nullptr)
        s.shapePrepare(system, context.playback->worldToLocal);
    if (m.lights.enabled && s.lightsPrepare != nullptr)
        s.lightsPrepare(context);
}

void MakeOwnSpawnRequest(ParticleUpdateContext& context, uint64_t rateCount, uint64_t total, float endTime,
                         float window, float remainingSteps, ParticleSpawnRequest& out)
{
    const ParticleSystemPlayback& p = *context.playback;
    const int space = context.settings->moveWithTransform;
    out.rateCount = rateCount;
    out.total = total;
    out.endTime = endTime;
    out.window = window;
    out.remainingSteps = remainingSteps;
    out.emission = &p.emission;
    out.emitterVelocity = space == 1 ? p.emitterVelocity : Vector3f(0, 0, 0);
    if (space == 0)
        out.emissionMatrix.SetIdentity();
    else
        out.emissionMatrix = p.emitterMatrix;
    out.mayWriteAxis = true;
}

void ApplyStartVelocity(ParticleSystem& system, size_t first, size_t end, const Vector3f& emitterVelocity,
                        float endTime, bool applyStartSpeed, bool worldSpace)
{
    namespace d = particleupdate_detail;
    ParticleBuffer& b = system.GetParticles();
    const ParticleSystemModules& m = system.GetModules();
    end = std::min(end, b.GetCount());
    const float t = endTime / system.GetSettings().lengthInSec;
    if (applyStartSpeed)
        for (size_t i = first; i < end; ++i)
        {
            const float k = m.initial.startSpeed.Evaluate(t, ParticleRandom01(b.randomSeed[i], d::kStartSpeedRandom));
            for (int a = 0; a < 3; ++a)
                b.velocity[a][i] *= k;
        }
    const InheritVelocityModule& iv = m.inheritVelocity;
    if (!worldSpace || !iv.enabled || iv.m_Mode != 0)
        return;
    const int mode = iv.m_Curve.GetMode();
    if (mode == kMinMaxCurveConstant || mode == kMinMaxCurveTwoConstants)
    {
        for (size_t i = first; i < end; ++i)
        {
            const float k = iv.m_Curve.Evaluate(t, ParticleRandom01(b.randomSeed[i], d::kInheritVelocityRandom));
            b.velocity[0][i] += emitterVelocity.x * k;
            b.velocity[1][i] += emitterVelocity.y * k;
            b.velocity[2][i] += emitterVelocity.z * k;
        }
    }
    else if (b.usesInitialVelocity)
        for (size_t i = first; i < end; ++i)
        {
            b.initialVelocity[0][i] = emitterVelocity.x;
            b.initialVelocity[1][i] = emitterVelocity.y;
            b.initialVelocity[2][i] = emitterVelocity.z;
        }
}

size_t SpawnParticles(ParticleUpdateContext& context, const ParticleSpawnRequest& request)
{
    namespace d = particleupdate_detail;
    ParticleSystem& system = *context.system;
    ParticleSystemModules& m = system.GetModules();
    ParticleBuffer& b = system.GetParticles();
    const ParticleModuleServices& s = d::g_Services;
    const size_t oldCount = b.GetCount();
    context.liveBoxValid = false;
    size_t a = 0;
    size_t n = b.PrepareEmission(size_t(std::min<uint64_t>(request.total, uint64_t(SIZE_MAX / 4))),
                                 m.initial.maxNumParticles, a);
    if (n == 0)
        return 0;
    context.particlesMade += n;
    m.initial.GenerateStartValues(*context.settings, b, request.emissionMatrix, a, request.endTime);
    // Only the accepted particles are live from here; the spare slots of the last group go.
    b.SetCount(a + n);
    if (m.shape.enabled && s.shapeEmit != nullptr)
        s.shapeEmit(context, a, a + n, false, 0, request.mayWriteAxis);
    if (m.lights.enabled && s.lightsAssign != nullptr)
        s.lightsAssign(context, a, a + n);
    ApplyStartVelocity(system, a, a + n, request.emitterVelocity, request.endTime, true,
                       context.settings->moveWithTransform == 1);

    const float interval = request.emission != nullptr ? request.emission->interval : 1.0f;
    const float carry = request.emission != nullptr ? request.emission->carry : 0.0f;
    const float w = request.window;
    const bool sizesDuring = ModulesNeedSizesDuringSimulation(system);
    const Vector3f& ev = request.emitterVelocity;
    for (size_t g = a; g < a + n; g += 4)
    {
        const size_t ge = std::min(g + 4, a + n);
        float ages[4], u[4];
        for (size_t i = g; i < ge; ++i)
        {
            const size_t lane = i - a;
            u[i - g] = lane < request.rateCount ? std::min(std::max(interval * (carry + float(lane)), 0.0f), 1.0f) : 0.0f;
            ages[i - g] = w * u[i - g];
        }
        d::RunModules(context, g, ge, 0.0f, ages, false);
        for (size_t i = g; i < ge; ++i)
        {
            const float age = ages[i - g];
            b.lifetimePercent[i] += age * 100.0f * b.invStartLifetime[i];
            const float back = w * (request.remainingSteps + u[i - g]);
            b.position[0][i] += (b.velocity[0][i] + b.animatedVelocity[0][i]) * age - ev.x * back;
            b.position[1][i] += (b.velocity[1][i] + b.animatedVelocity[1][i]) * age - ev.y * back;
            b.position[2][i] += (b.velocity[2][i] + b.animatedVelocity[2][i]) * age - ev.z * back;
        }
        d::RotateParticles(b, g, ge, ages, 0.0f);
        if (sizesDuring)
            ApplySizeModules(context, g, ge);
        if (m.sub.enabled && s.subEmitBirths != nullptr && !context.births.empty())
            s.subEmitBirths(context, g, ge, ages);
    }
    for (size_t i = a; i < a + n;)
    {
        if (b.lifetimePercent[i] > 100.0f)
        {
            b.KillParticle(i);
            --n;
        }
        else
            ++i;
    }
    b.CloseEmissionGap(a, oldCount, n);
    return n;
}

void SimulateExisting(ParticleUpdateContext& context, size_t first, float step)
{
    namespace d = particleupdate_detail;
    ParticleSystem& system = *context.system;
    const ParticleSystemModules& m = system.GetModules();
    ParticleBuffer& b = system.GetParticles();
    const ParticleModuleServices& s = d::g_Services;
    context.liveBoxValid = false;
    if (d::g_FusedStepEnabled.load(std::memory_order_relaxed) && d::FusedStepApplies(system))
    {
        // With none of the modules below on, the sizes, sub-emitter, collision, trigger, lights
        // and trail steps have nothing to do but clear stale trail entries.
        d::FusedAgeAndMove(context, first, step);
        if (!b.trailData.headIndex.empty())
            d::ResetTrailEntries(b);
        return;
    }
    d::RunModules(context, first, b.GetCount(), step, nullptr, true);
    d::AgeAndMove(context, first, step);
    if (ModulesNeedSizesDuringSimulation(system))
        ApplySizeModules(context, first, b.GetCount());
    if (m.sub.enabled && s.subUpdate != nullptr)
        s.subUpdate(context, first, step);
    if (m.collision.enabled && s.collisionUpdate != nullptr)
        s.collisionUpdate(context, first, step);
    if (m.trigger.enabled && s.triggerUpdate != nullptr)
        s.triggerUpdate(context, first, step);
    if (m.lights.enabled && s.lightsUpdate != nullptr)
        s.lightsUpdate(context, first, step);
    if (m.trail.enabled)
    {
        if (s.trailUpdate != nullptr)
            s.trailUpdate(context, first, step);
    }
    else if (!b.trailData.headIndex.empty())
        d::ResetTrailEntries(b);
}

bool UsesFusedParticleStep(const ParticleSystem& system)
{
    return particleupdate_detail::g_FusedStepEnabled.load(std::memory_order_relaxed) &&
           particleupdate_detail::FusedStepApplies(system);
}

void SetFusedParticleStepEnabled(bool enabled)
{
    particleupdate_detail::g_FusedStepEnabled.store(enabled, std::memory_order_relaxed);
}

void UpdateSystem(ParticleUpdateContext& context, uint32_t flags, uint64_t raycastBudget, float deltaTime)
{
    namespace d = particleupdate_detail;
    ParticleSystem& system = *context.system;
    const ParticleSystemSettings& S = *context.settings;
    ParticleSystemPlayback& p = *context.playback;
    ParticleSystemModules& m = system.GetModules();
    ParticleBuffer& b = system.GetParticles();
    const ParticleModuleServices& s = d::g_Services;
    const bool procedural = (flags & kParticleUpdateProcedural) != 0;
    context.liveBoxValid = false;

    if (m.sub.enabled && context.birthAccumulators > 0)
        b.SetEmitAccumulatorCount(std::min(context.birthAccumulators, 2));
    p.collisionRaycastBudget = (raycastBudget + 3) & ~uint64_t(3);
    if (p.firstUpdate)
    {
        p.previousEmitterPosition = d::EmitterPosition(p);
        if (p.time == 0.0f && p.cullTime == 0.0)
        {
            XorShift128 random(S.randomSeed);
            p.delayRemaining = S.startDelay.Evaluate(0.0f, random.GetFloat());
        }
        p.firstUpdate = false;
    }
    if (deltaTime > 0.0001f && p.playState == 1)
    {
        const Vector3f current = d::EmitterPosition(p);
        const float inv = 1.0f / deltaTime;
        if (p.rigidbody.hasRigidbody)
        {
            const ParticleRigidbodyTracking& rb = p.rigidbody;
            const Vector3f prevOffset = rb.previousPosition - p.previousEmitterPosition;
            const Vector3f curOffset = rb.currentPosition - current;
            p.emitterVelocity = (prevOffset - curOffset) * inv + rb.velocity;
        }
        else
            p.emitterVelocity = (current - p.previousEmitterPosition) * inv;
    }
    b.collisionEvents.clear();
    system.EnsureAttributes();
    if (m.collision.enabled && s.collisionPrepareUpdate != nullptr)
        s.collisionPrepareUpdate(context);
    if (!context.deaths.empty())
        b.SetDeathCallback(&d::DeathSpawn, &context);

    const float dd = std::max(S.simulationSpeed, 0.0f) * deltaTime;
    float step;
    if ((flags & kParticleUpdateFixedStep) != 0)
        step = context.playMode ? (S.useUnscaledTime ? context.fixedUnscaledStep : context.fixedStep) : 0.02f;
    else
    {
        const float maxStep = context.maximumParticleStep;
        step = (maxStep > 0.0f && dd > maxStep) ? dd / std::ceil(dd / maxStep) : dd;
    }
    if (step >= 0.00001f)
    {
        if (p.playState == 1)
        {
            const bool timeWasZero = p.time == 0.0f;
            p.accumulatedTime += dd;
            // Most systems emit over time only: the call is made when there is a distance rate.
            if (!p.stopEmitting && m.emission.enabled && m.emission.rateOverDistance.scalar > 0.0f)
                d::EmitOverDistance(context, dd, procedural);
            d::SteppingLoop(context, step, procedural, timeWasZero);
            if (procedural)
            {
                // A replayed burst makes its particles at once: charged as a step of them.
                const size_t before = b.GetCount();
                ReplayProcedural(context);
                context.particlesMade += b.GetCount() > before ? b.GetCount() - before : 0;
            }
            else if (!ModulesNeedSizesDuringSimulation(system))
                ApplySizeModules(context, 0, b.GetCount());
        }
        if (context.liveBoxValid && !procedural && context.liveBoxCount == b.GetCount())
            UpdateBoundsFromLiveBox(system, context.liveBox);
        else
            UpdateBounds(system);
        if (m.trail.enabled)
        {
            uint64_t vertices = 0;
            const size_t n = std::min(b.GetCount(), b.trailData.pointCount.size());
            for (size_t i = 0; i < n; ++i)
                if (b.trailData.pointCount[i] != 0)
                    vertices += 2 * b.trailData.pointCount[i] + 4;
            b.trailVertexCount = vertices;
        }
    }
    // The shape module's end, also after an update too short to step: what its preparation held
    // is given back. A birth sub-emitter's own update (after this one) ends its own.
    if (s.shapeEndUpdate != nullptr && (m.shape.enabled || m.shape.meshTables.prepared))
        s.shapeEndUpdate(system);
    b.SetDeathCallback(nullptr, nullptr);
    context.ReleaseSubEmitters();
    if (m.collision.enabled && s.collisionEnd != nullptr)
        s.collisionEnd(context);
    // A wind table taken before the module was switched off is still freed.
    if ((m.externalForces.enabled || context.windZones != nullptr) && s.externalForcesEnd != nullptr)
        s.externalForcesEnd(context);
}
