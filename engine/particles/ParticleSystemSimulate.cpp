// Jumps in time: Simulate, prewarm, the jump that only simulates as long as particles can live,
// the closed-form ("procedural") path and the culling of invisible systems. Main thread only.
#include <algorithm>
#include <cmath>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/log/RepeatCounter.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleStepBudgets.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/PolynomialCurve.h"
#include "engine/player/input/TimeManager.h"

namespace particlesimulate_detail
{
double Now()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCurTime() : 0.0;
}

float Upper(const MinMaxCurve& c)
{
    float lo, hi;
    GetMinMaxCurveRange(c, lo, hi);
    return hi;
}

void StopAndClear(ParticleSystem& system)
{
    ParticleSystemPlayback& p = system.GetPlayback();
    p.needRestart = true;
    p.stopEmitting = true;
    p.stopTime = Now();
    // A culled system made visible again may still have its geometry built from its particles
    // on a job (a reflection probe's faces cull in the middle of the frame): those jobs finish
    // before the particles go.
    system.SyncJobs(true);
    system.Clear();
}

// Sub-emitter systems of `s` other than itself, following references, each once.
float LongestChain(ParticleSystem& s, float base, dynamic_array<ParticleSystem*>& path)
{
    path.push_back(&s);
    dynamic_array<ParticleSystem*> subs(kMemTempAlloc);
    s.GetSubEmitters(subs);
    float best = 0.0f;
    for (ParticleSystem* sub : subs)
    {
        if (sub == &s || std::find(path.begin(), path.end(), sub) != path.end())
            continue;
        const float l = base + Upper(sub->GetModules().initial.startLifetime);
        best = std::max(best, std::max(l, LongestChain(*sub, l, path)));
    }
    path.pop_back();
    return best;
}

bool CurveIsProceduralFriendly(const MinMaxCurve& c)
{
    const int mode = c.GetMode();
    if (mode == kMinMaxCurveConstant || mode == kMinMaxCurveTwoConstants)
        return true;
    if (c.GetMaxSlot() == nullptr || GetPolynomialCurveSupport(c.GetMaxSlot()->curve) != 0)
        return false;
    if (mode == kMinMaxCurveTwoCurves && (c.GetMinSlot() == nullptr || GetPolynomialCurveSupport(c.GetMinSlot()->curve) != 0))
        return false;
    return true;
}

float Wrap(float x, const ParticleSystemSettings& S)
{
    return S.looping ? std::fmod(x, S.lengthInSec) : x;
}
} // namespace particlesimulate_detail

void UpdateOnMainThread(ParticleSystem& system, uint32_t flags, float time, ParticleStepCharge* charge)
{
    PrepareOnMainThread(system);
    ParticleUpdateContext context(system);
    BoundParticleUpdateSteps(context);
    PrepareModulesOnMainThread(context);
    if (charge != nullptr)
    {
        context.stepBudget = std::min(context.stepBound, charge->budget > charge->taken ? charge->budget - charge->taken : 0);
        context.stepBudgetShared = true;
    }
    // A step run directly queries nothing through the physics at medium and low quality.
    UpdateSystem(context, flags, 0, time);
    if (charge != nullptr)
    {
        charge->taken += context.StepWork();
        charge->reached = charge->reached || context.stepBudgetReached;
    }
    CompleteSystemOnMainThread(system);
}

bool ComputeSupportsProcedural(ParticleSystem& system)
{
    namespace d = particlesimulate_detail;
    const ParticleSystemModules& m = system.GetModules();
    if (system.GetMoveWithTransform() != 0 || m.emission.rateOverDistance.scalar != 0.0f)
        return false;
    if (m.externalForces.enabled || m.clampVelocity.enabled || m.rotationBySpeed.enabled || m.collision.enabled ||
        m.trigger.enabled || m.sub.enabled || m.noise.enabled || m.trail.enabled)
        return false;
    if (m.initial.enabled && m.initial.gravityModifier.GetMode() != kMinMaxCurveConstant)
        return false;
    if (m.shape.enabled && (m.shape.radius.mode != 0 || m.shape.arc.mode != 0))
        return false;
    if (m.rotation.enabled)
    {
        if (!d::CurveIsProceduralFriendly(m.rotation.curve))
            return false;
        if (m.rotation.separateAxes && (!d::CurveIsProceduralFriendly(m.rotation.x) || !d::CurveIsProceduralFriendly(m.rotation.y)))
            return false;
    }
    if (m.velocity.enabled && (!d::CurveIsProceduralFriendly(m.velocity.x) || !d::CurveIsProceduralFriendly(m.velocity.y) ||
                               !d::CurveIsProceduralFriendly(m.velocity.z)))
        return false;
    if (m.force.enabled && (m.force.randomizePerFrame || !d::CurveIsProceduralFriendly(m.force.x) ||
                            !d::CurveIsProceduralFriendly(m.force.y) || !d::CurveIsProceduralFriendly(m.force.z)))
        return false;
    return true;
}

bool ComputeJump(ParticleSystem& system, float x, float& timeToSimulate, ParticleStepCharge* charge)
{
    namespace d = particlesimulate_detail;
    const ParticleSystemSettings& S = system.GetSettings();
    ParticleSystemPlayback& p = system.GetPlayback();
    const ParticleSystemModules& m = system.GetModules();
    const float f = ParticleFixedTimeStep(false);
    const float L = S.lengthInSec;
    const float life = d::Upper(m.initial.startLifetime);
    if (!S.looping && life + L < x)
        return false;
    float chain = 0.0f;
    if (m.sub.enabled)
    {
        dynamic_array<ParticleSystem*> path(kMemTempAlloc);
        chain = d::LongestChain(system, 0.0f, path);
        // A prewarm covers the system's own loop and lifetime: a sub-emitter's lifetime of days
        // behind a loop of a tenth of a second would have it step for minutes on Play.
        if (S.prewarm)
            chain = std::min(chain, L + life);
    }
    const float c = std::max(chain, life);
    const float r = f > 0.0f ? std::fmod(x, f) : 0.0f;
    float skip = x - c - r;
    float j = c + r;
    if (!S.prewarm)
    {
        skip = std::max(skip, 0.0f);
        j = std::min(j, x);
    }
    timeToSimulate = j / std::max(S.simulationSpeed, 0.001f);
    const float mm = skip < 0.0f ? skip + L * std::ceil(-skip / L) : skip;
    p.time = std::fmod(mm, L);
    EmissionState jump;
    jump.random.SetSeed(S.randomSeed);
    const float T = std::fabs(skip) + mm;
    if (!(T + f > T) || mm + f == mm || mm + f < mm)
    {
        WriteLogEntryFormat(system.GetInstanceID(), __FILE__, __LINE__, kLogModeError, 0, "%s",
                            "Precision issue while prewarming particle system - 'Duration' or 'Start Lifetime' is "
                            "likely a too large value.");
        return false;
    }
    float carry = 0.0f;
    if (T - mm > 0.0001f)
    {
        // The skipped emission's carry, walked in fixed steps: the last kMaxStepsPerUpdate of them
        // at most (past that the carry, a fraction of a particle, may differ; a stated duration
        // and lifetime of days once walked ten million steps on Play). Each step is charged as
        // the particle-steps its emission counting costs.
        float at = mm;
        const float walk = (T - mm) / f;
        if (walk > float(kMaxStepsPerUpdate))
            at = mm + f * std::floor(walk - float(kMaxStepsPerUpdate));
        uint64_t walked = 0;
        for (;; ++walked)
        {
            const float v = at + f;
            if (m.emission.enabled)
            {
                m.emission.EmitForDistance(jump, Vector3f(0, 0, 0), std::fmod(at, L), f, L);
                m.emission.EmitForTime(jump, std::fmod(at, L), std::fmod(v, L), L, nullptr);
            }
            if (v + 0.0001f >= T || walked >= kMaxStepsPerUpdate)
                break;
            at = v;
        }
        if (charge != nullptr)
            charge->taken += (walked + 1) * kJumpWalkStepCharge;
        carry = jump.carry;
    }
    p.emission.carry = skip < 0.0f ? 1.0f - carry + 0.0001f : carry + 0.0001f;
    return true;
}

void SimulateParticleSystem(ParticleSystem& system, float x, uint32_t flags, ParticleStepCharge* charge)
{
    namespace d = particlesimulate_detail;
    if (!std::isfinite(x))
        return;
    system.CompletePendingUpdate(true);
    ParticleSystemPlayback& p = system.GetPlayback();
    const ParticleSystemSettings& S = system.GetSettings();
    const uint32_t fixed = flags & kParticleUpdateFixedStep;
    bool failed = false;
    if ((flags & 2u) != 0)
    {
        const ParticleSystemHooks& hooks = GetParticleSystemHooks();
        if (hooks.resetModulesForRun != nullptr)
        {
            hooks.resetModulesForRun(system);
            dynamic_array<ParticleSystem*> subs(kMemTempAlloc);
            system.GetSubEmitters(subs);
            for (ParticleSystem* s : subs)
                if (s != &system)
                    hooks.resetModulesForRun(*s);
        }
        d::StopAndClear(system);
        system.Play(false);
        const bool loopSplit = S.looping && x != 0.0f;
        float c = loopSplit ? 0.0f : x;
        if (!loopSplit && p.time == 0.0f && p.delayRemaining > 0.0f)
        {
            p.delayRemaining -= c;
            if (p.delayRemaining > 0.0f)
                c = 0.0f;
            else
            {
                c = -p.delayRemaining;
                p.delayRemaining = 0.0f;
            }
        }
        float j = 0.0f;
        if (!ComputeJump(system, c, j, charge))
        {
            d::StopAndClear(system);
            failed = true;
        }
        else
        {
            const uint32_t procedural =
                (p.supportsProcedural && !p.proceduralInvalidated) ? uint32_t(kParticleUpdateProcedural) : 0u;
            p.playState = 1;
            UpdateOnMainThread(system, fixed | procedural, j, charge);
            if (loopSplit)
                UpdateOnMainThread(system, fixed, x, charge);
        }
    }
    else
    {
        p.playState = 1;
        UpdateOnMainThread(system, fixed, x, charge);
    }
    if (!failed)
    {
        p.playState = 2;
        p.needRestart = false;
        system.RemoveFromUpdateList();
    }
    dynamic_array<ParticleSystem*> subs(kMemTempAlloc);
    system.GetSubEmitters(subs);
    for (ParticleSystem* s : subs)
        if (s != &system)
        {
            UpdateBounds(*s);
            PushBoundsToRenderer(*s);
        }
}

namespace particlesimulate_detail
{
// What is kept for the call's later systems once `system` is reached (its own share no longer).
uint64_t KeptAfter(ParticleStepBudgets::Call& call, const ParticleSystem& system)
{
    for (size_t j = call.next; j < call.order.size(); ++j)
        if (call.order[j] == &system)
        {
            for (size_t k = call.next; k <= j; ++k)
                call.keptLater -= std::min(call.keptLater, call.kept[k]);
            call.next = j + 1;
            break;
        }
    return call.keptLater;
}

void SayCallCut(ParticleStepBudgets::Frame& simulate)
{
    if (simulate.cutThisFrame)
        return;
    simulate.cutThisFrame = true;
    SayFrameBudgetCut(simulate.cutFrames, 0, "Simulate calls", simulate.budget,
                      "a Simulate is cut short and the rest of its time is dropped");
}
} // namespace particlesimulate_detail

void SayFrameBudgetCut(core::LogRepeatCounter& frames, int32_t instanceID, const char* what, uint64_t budget,
                       const char* consequence)
{
    if (!frames.Next())
        return;
    if (frames.count == 1)
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, instanceID,
                            "Particle system %s took the frame's %llu particle-steps; %s", what,
                            (unsigned long long)budget, consequence);
    else
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, instanceID,
                            "Particle system %s took the frame's %llu particle-steps; %s, in %u frames so far", what,
                            (unsigned long long)budget, consequence, unsigned(frames.count));
}

void BeginParticleSimulateCall(size_t systems, const ParticleSystem* const* order, const uint64_t* demands)
{
    ParticleStepBudgets& budgets = GetParticleStepBudgets();
    ParticleStepBudgets::Call& call = budgets.call;
    if (call.depth++ != 0)
        return;
    call.left = budgets.simulate.Left();
    call.systems = systems;
    call.reached = false;
    call.order.clear();
    call.kept.clear();
    call.next = 0;
    call.keptLater = 0;
    if (order == nullptr || demands == nullptr || systems == 0)
        return;
    call.order.assign(order, order + systems);
    call.kept.resize(systems, 0);
    ShareParticleStepBudget(demands, call.kept.data(), systems, call.left);
    for (uint64_t kept : call.kept)
        call.keptLater += kept;
}

uint64_t ExpectedSimulateParticleSteps(ParticleSystem& system, float time, uint32_t flags)
{
    namespace d = particlesimulate_detail;
    const uint64_t bound = GetParticleStepBudgets().perUpdate;
    const ParticleSystemSettings& S = system.GetSettings();
    // A restart's jump simulates at most a lifetime before the time asked (a prewarm's, whatever
    // the time, and a loop's besides it).
    float jump = 0.0f;
    if ((flags & 2u) != 0)
        jump = std::max(d::Upper(system.GetModules().initial.startLifetime), 0.0f) / std::max(S.simulationSpeed, 0.001f);
    const float own = std::max(time, 0.0f) + (std::isfinite(jump) ? jump : 0.0f);
    uint64_t expected = EstimateUpdateParticleSteps(system, own);
    // Its sub-emitters' particles are made and caught up within its own Simulate: what its
    // particles (held and made) can spawn into each, stepped through the same time.
    dynamic_array<ParticleSystem*> subs(kMemTempAlloc);
    system.GetSubEmitters(subs);
    const float pending = std::max(S.simulationSpeed, 0.0f) * own;
    const uint64_t feeding = std::min<uint64_t>(uint64_t(system.ParticleCount()) + ExpectedOwnBirths(system, pending),
                                                bound);
    for (ParticleSystem* sub : subs)
    {
        if (sub == &system || expected >= bound)
            continue;
        const uint64_t fed = std::min(feeding * ExpectedBirthsPerFeederParticle(*sub, pending), bound);
        expected += EstimateUpdateParticleSteps(*sub, own, fed);
    }
    return std::min(expected, bound);
}

void EndParticleSimulateCall()
{
    ParticleStepBudgets& budgets = GetParticleStepBudgets();
    ParticleStepBudgets::Call& call = budgets.call;
    if (call.depth == 0 || --call.depth != 0)
        return;
    if (call.reached)
        particlesimulate_detail::SayCallCut(budgets.simulate);
}

void SimulateParticleSystemCharged(ParticleSystem& system, float time, uint32_t flags)
{
    const ParticleSimulateCallScope scope(1);
    ParticleStepBudgets& budgets = GetParticleStepBudgets();
    ParticleStepBudgets::Call& call = budgets.call;
    // An equal part of what the call's earlier systems left: a hostile system first in a
    // hierarchy takes its part, a real one after it still has at least as much.
    // Past that, what the later systems' shares leave of the call.
    ParticleStepCharge charge;
    const uint64_t later = particlesimulate_detail::KeptAfter(call, system);
    charge.budget = std::max(call.left / std::max<size_t>(call.systems, 1), call.left > later ? call.left - later : 0);
    if (call.systems > 1)
        --call.systems;
    SimulateParticleSystem(system, time, flags, &charge);
    call.left -= std::min(call.left, charge.taken);
    budgets.simulate.taken += charge.taken;
    call.reached = call.reached || charge.reached;
}

void Prewarm(ParticleSystem& system)
{
    if (!system.GetPrewarm() || !system.GetLooping())
        return;
    ParticleStepBudgets::Frame& prewarm = GetParticleStepBudgets().prewarm;
    ParticleStepCharge charge;
    charge.budget = prewarm.Left();
    // A frame whose prewarms took the budget leaves the rest to the next update of the driver
    // (before their first step, with its frame's budget): a scene of many real effects, or a real
    // one after hostile ones, is shown warm a frame later rather than cold for its lifetime.
    system.GetPlayback().prewarmDeferred = charge.budget == 0;
    if (charge.budget != 0)
        SimulateParticleSystem(system, 0.0f, 2u | kParticleUpdateFixedStep, &charge);
    prewarm.taken += charge.taken;
    if (!(charge.budget == 0 || charge.reached) || prewarm.cutThisFrame)
        return;
    prewarm.cutThisFrame = true;
    SayFrameBudgetCut(prewarm.cutFrames, system.GetInstanceID(), "prewarms", prewarm.budget,
                      "a prewarm is cut short and the frame's later ones are prewarmed by the next update");
}

void RecordProceduralEmission(ParticleUpdateContext& context, uint64_t rateCount, uint64_t total, float endTime,
                              float window)
{
    ParticleSystemPlayback& p = *context.playback;
    uint64_t recorded = 0;
    for (const ProceduralEmissionRecord& r : p.proceduralEmissions)
        recorded += uint64_t(std::max(r.count, 0));
    const uint64_t limit = uint64_t(std::max(context.system->GetMaxNumParticles(), 0));
    const uint64_t upTo = std::min(limit, total + recorded);
    const uint64_t accepted = upTo > recorded ? upTo - recorded : 0;
    if (accepted == 0)
        return;
    ProceduralEmissionRecord r;
    r.endTime = endTime;
    r.age = 0.0f;
    r.carry = p.emission.carry;
    r.spacing = p.emission.interval * window;
    r.count = int32_t(std::min<uint64_t>(accepted, 0x7FFFFFFF));
    r.rateCount = rateCount;
    p.proceduralEmissions.push_back(r);
}

void ReplayProcedural(ParticleUpdateContext& context)
{
    ParticleSystem& system = *context.system;
    ParticleSystemPlayback& p = *context.playback;
    const ParticleSystemSettings& S = *context.settings;
    ParticleSystemModules& m = system.GetModules();
    ParticleBuffer& b = system.GetParticles();
    const ParticleModuleServices& s = GetParticleModuleServices();
    if (p.proceduralEmissions.empty())
        return;
    float g[3];
    m.initial.GetGravity(g);
    Vector3f gv = Vector3f(g[0], g[1], g[2]) * m.initial.gravityModifier.scalar;
    if (S.moveWithTransform != 1)
        gv = p.worldToLocal.MultiplyVector3(gv);
    ParticleSpawnRequest frame;
    MakeOwnSpawnRequest(context, 0, 0, 0.0f, 0.0f, 0.0f, frame);
    uint64_t total = 0;
    for (const ProceduralEmissionRecord& r : p.proceduralEmissions)
        total += uint64_t(std::max(r.count, 0));
    // What the step will hold: the stated counts up to the system's limit, reserved at once.
    const uint64_t limit = uint64_t(std::min(std::max(m.initial.maxNumParticles, int32_t(0)),
                                             int32_t(ParticleBuffer::kMaxParticles)));
    const uint64_t room = limit > b.GetCount() ? limit - b.GetCount() : 0;
    b.Reserve(b.GetCount() + size_t(std::min<uint64_t>(total, room)) + 4);
    const size_t first = b.GetCount();
    struct Range
    {
        size_t begin, end;
        float endTime;
    };
    dynamic_array<Range> ranges(kMemTempAlloc);
    // Each record's particles, rate-counted ones spread by the spacing, bursts at the record's age.
    for (size_t k = 0; k < p.proceduralEmissions.size();)
    {
        const ProceduralEmissionRecord& r = p.proceduralEmissions[k];
        const size_t before = b.GetCount();
        const double rateLanes = std::ceil(std::max(double(r.rateCount) - double(r.carry), 0.0));
        const uint32_t rated = uint32_t(std::min<double>(double(r.count), rateLanes));
        AgedEmissionBatch batch;
        batch.time = r.endTime;
        batch.firstElapsed = r.age + r.carry * r.spacing;
        batch.interval = r.spacing;
        batch.count = rated;
        m.initial.GenerateAgedStartValues(S, b, frame.emissionMatrix, frame.emitterVelocity, batch);
        batch.firstElapsed = r.age;
        batch.interval = 0.0f;
        batch.count = uint32_t(r.count) - rated;
        m.initial.GenerateAgedStartValues(S, b, frame.emissionMatrix, frame.emitterVelocity, batch);
        ranges.push_back(Range{before, b.GetCount(), r.endTime});
        if (b.GetCount() == before)
        {
            p.proceduralEmissions[k] = p.proceduralEmissions.back();
            p.proceduralEmissions.pop_back();
        }
        else
            ++k;
    }
    const size_t end = b.GetCount();
    if (m.shape.enabled && s.shapeEmit != nullptr)
        s.shapeEmit(context, first, end, true, S.randomSeed, true);
    if (m.lights.enabled && s.lightsAssign != nullptr)
        s.lightsAssign(context, first, end);
    for (const Range& range : ranges)
        for (size_t i = range.begin; i < range.end; ++i)
        {
            const float age = b.lifetimePercent[i] * 0.01f / b.invStartLifetime[i];
            const float k = m.initial.startSpeed.Evaluate(range.endTime / S.lengthInSec,
                                                          ParticleRandom01(b.randomSeed[i], 2527743459u));
            for (int a = 0; a < 3; ++a)
            {
                b.position[a][i] += gv[a] * age * age * 0.5f + age * k * b.velocity[a][i];
                b.velocity[a][i] = gv[a] * age + k * b.velocity[a][i];
            }
        }
    for (size_t i = first; i < b.GetCount();)
    {
        if (b.lifetimePercent[i] > 100.0f)
            b.KillParticle(i);
        else
            ++i;
    }
    if (m.rotation.enabled && s.rotationClosedForm != nullptr)
        s.rotationClosedForm(context);
    if (m.velocity.enabled && s.velocityClosedForm != nullptr)
        s.velocityClosedForm(context);
    if (m.force.enabled && s.forceClosedForm != nullptr)
        s.forceClosedForm(context);
    ApplySizeModules(context, 0, b.GetCount());
}

bool AliveAt(ParticleSystem& system, double T)
{
    const ParticleSystemSettings& S = system.GetSettings();
    const ParticleSystemPlayback& p = system.GetPlayback();
    const float life = system.GetModules().initial.startLifetime.scalar;
    if (!S.looping && T - p.cullTime + p.time > double(S.lengthInSec) + life)
        return false;
    if (p.stopEmitting && T - p.stopTime > life)
        return false;
    return true;
}

void Cull(ParticleSystem& system)
{
    if (!IsPlayMode())
        return;
    ParticleSystemPlayback& p = system.GetPlayback();
    p.culled = true;
    p.cullTime = particlesimulate_detail::Now();
    system.RemoveFromUpdateList();
}

void TryCull(ParticleSystem& system)
{
    const ParticleSystemHooks& hooks = GetParticleSystemHooks();
    const ParticleSystemPlayback& p = system.GetPlayback();
    if (hooks.isRendererInScene == nullptr || !hooks.isRendererInScene(system))
        return;
    if (!p.culled && p.supportsProcedural && !p.proceduralInvalidated)
        Cull(system);
}

void BecameVisible(ParticleSystem& system)
{
    namespace d = particlesimulate_detail;
    ParticleSystemPlayback& p = system.GetPlayback();
    const ParticleSystemSettings& S = system.GetSettings();
    if (!p.culled)
        return;
    p.culled = false;
    if (p.playState != 1 || !IsPlayMode())
        return;
    const double now = d::Now();
    if (!AliveAt(system, now))
    {
        d::StopAndClear(system);
        return;
    }
    const bool savedRestart = p.needRestart, savedStop = p.stopEmitting;
    const double savedStopTime = p.stopTime;
    const double e = now - p.cullTime;
    if (p.stopTime > p.cullTime)
    {
        const float before = float(p.stopTime - p.cullTime);
        // The catch-up is a call of the frame's Simulate budget: many hostile systems made
        // visible at once cost what one does.
        const ParticleSimulateCallScope call(1);
        p.stopEmitting = false;
        SimulateParticleSystemCharged(system, d::Wrap(before, S), kParticleUpdateFixedStep);
        p.stopEmitting = true;
        SimulateParticleSystemCharged(system, d::Wrap(float(e) - before, S), kParticleUpdateFixedStep);
    }
    else if (e > 0.0)
        SimulateParticleSystemCharged(system, d::Wrap(float(e), S), kParticleUpdateFixedStep);
    p.needRestart = false;
    system.Play(false);
    p.needRestart = savedRestart;
    p.stopEmitting = savedStop;
    p.stopTime = savedStopTime;
}
