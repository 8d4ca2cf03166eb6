// One update step of a particle system (gravity, motion, ageing, kills of the dead by moving the
// last particle into their place, steady emission, the bounds; colour over lifetime is on, and is
// evaluated when drawing, not in the step) against a minimal hand loop over an array of structs
// doing the same integration, ageing, kills and emission, without and with the bounds; and 64
// systems updated by the driver on 4 processors against 1.
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>
#include "engine/core/math/Gradient.h"
#include "engine/object/Behaviour.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemScripting.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/player/jobs/JobQueue.h"

#include "BenchCores.h"
#include "BenchPair.h"
#include "BenchSkip.h"

namespace
{
const float kStep = 1.0f / 60.0f;
const float kLifetime = 2.0f;

void StartObjectModel()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    InitializeObjectModelRuntime();
    SetGameObjectClassImplementation();
    SetBehaviourClassImplementation();
    SetTransformClassImplementations();
    RegisterParticleSystemClasses();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    GetTypeRegistry()->PostInitializeAllClasses();
    GetMessageHandler().ResolveCallbacks();
}

// A world-space system holding n particles of lifetime 2 at spread ages, emitting n / 2 per
// second so that the population stays level; gravity and colour over lifetime on, no shape.
ParticleSystem* MakeSystem(size_t n, uint32_t seed)
{
    StartObjectModel();
    ParticleSystem* s = static_cast<ParticleSystem*>(
        Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    s->Reset();
    s->SetRandomSeed(seed);
    ParticleSystemModules& m = s->GetModules();
    m.shape.enabled = false;
    m.initial.maxNumParticles = int32_t(n * 2 + 64);
    m.initial.startLifetime.Set(kMinMaxCurveConstant, kLifetime);
    m.initial.gravityModifier.Set(kMinMaxCurveConstant, 1.0f);
    m.emission.rateOverTime.Set(kMinMaxCurveConstant, float(n) / kLifetime);
    m.color.enabled = true;
    GradientColorKey keys[2] = {{ColorRGBAf(1, 1, 0, 1), 0.0f}, {ColorRGBAf(1, 0, 0, 1), 1.0f}};
    GradientAlphaKey alpha[2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
    m.color.gradient.GetMaxGradient().SetKeys(keys, 2, alpha, 2);
    s->GetSettings().moveWithTransform = 1;
    ParticleSystemPlayback& p = s->GetPlayback();
    p.playState = 1;
    p.firstUpdate = false;
    p.supportsProcedural = false;
    p.emission.random.SetSeed(seed);
    ParticleBuffer& b = s->GetParticles();
    size_t start = 0;
    const size_t made = b.PrepareEmission(n, m.initial.maxNumParticles, start);
    b.CloseEmissionGap(start, 0, made);
    for (size_t i = 0; i < made; ++i)
    {
        b.lifetimePercent[i] = float(i) / float(n) * 100.0f;
        b.invStartLifetime[i] = 1.0f / kLifetime;
        b.randomSeed[i] = uint32_t(i * 2654435761u);
        b.color[i] = ColorRGBA32(255, 255, 255, 255);
        for (int a = 0; a < 3; ++a)
        {
            b.position[a][i] = float(i % 97) * 0.1f;
            b.velocity[a][i] = a == 2 ? 5.0f : 0.0f;
            b.animatedVelocity[a][i] = 0.0f;
        }
    }
    return s;
}

void BM_ParticleSystemUpdate(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    ParticleSystem* s = MakeSystem(n, 99);
    for (auto _ : state)
    {
        ParticleUpdateContext context(*s);
        context.maximumParticleStep = 0.03f;
        UpdateSystem(context, 0, 0, kStep);
        benchmark::DoNotOptimize(s->GetParticles().position[0].data());
    }
    state.counters["particles"] = double(s->ParticleCount());
    DestroyObjectImmediate(s, true);
}
BENCHMARK(BM_ParticleSystemUpdate)->Arg(10)->Arg(1000)->Arg(100000);

struct HandParticle
{
    float position[3];
    float velocity[3];
    float percent;
    float invLifetime;
    uint32_t seed;
    uint8_t color[4];
};

// The engine system's starting particles (MakeSystem) as structs.
std::vector<HandParticle> MakeHandParticles(size_t n)
{
    std::vector<HandParticle> particles(n);
    for (size_t i = 0; i < n; ++i)
    {
        HandParticle& p = particles[i];
        p.percent = float(i) / float(n) * 100.0f;
        p.invLifetime = 1.0f / kLifetime;
        p.seed = uint32_t(i * 2654435761u);
        for (int a = 0; a < 3; ++a)
        {
            p.position[a] = float(i % 97) * 0.1f;
            p.velocity[a] = a == 2 ? 5.0f : 0.0f;
        }
    }
    particles.reserve(n * 2 + 64);
    return particles;
}

// Gravity, motion and ageing of every particle in one walk.
inline void MoveAndAge(std::vector<HandParticle>& particles)
{
    const float g = -9.81f * kStep;
    for (HandParticle& p : particles)
    {
        p.velocity[1] += g;
        for (int a = 0; a < 3; ++a)
            p.position[a] += p.velocity[a] * kStep;
        p.percent += kStep * 100.0f * p.invLifetime;
    }
}

// One step's births at the emission rate (the fraction carried to the next step), at the
// origin; the number born.
inline size_t EmitHandParticles(std::vector<HandParticle>& particles, float rate, float& carry, uint32_t& seed)
{
    const float due = rate * kStep + carry;
    const size_t born = size_t(due);
    carry = due - float(born);
    for (size_t k = 0; k < born; ++k)
    {
        HandParticle p = {};
        p.velocity[2] = 5.0f;
        p.invLifetime = 1.0f / kLifetime;
        p.seed = seed = seed * 1664525u + 1013904223u;
        particles.push_back(p);
    }
    return born;
}

void BM_HandLoopUpdate(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    std::vector<HandParticle> particles = MakeHandParticles(n);
    const float rate = float(n) / kLifetime;
    float carry = 0.0f;
    uint32_t seed = 1;
    for (auto _ : state)
    {
        MoveAndAge(particles);
        for (size_t i = 0; i < particles.size();)
        {
            if (particles[i].percent > 100.0f)
            {
                particles[i] = particles.back();
                particles.pop_back();
            }
            else
                ++i;
        }
        EmitHandParticles(particles, rate, carry, seed);
        benchmark::DoNotOptimize(particles.data());
    }
    state.counters["particles"] = double(particles.size());
}
BENCHMARK(BM_HandLoopUpdate)->Arg(10)->Arg(1000)->Arg(100000);

// The hand loop with what the engine's step also gives: the bounds of the live particles grown
// by half the particle size (the engine's box for the renderer). The motion walk as above, then
// the kill walk extends the box by each survivor (a kill moves the last particle into the place,
// which is tested in turn), then the births extend it.
struct HandStepWithBounds
{
    std::vector<HandParticle> particles;
    const float rate;
    const float margin = 0.71f; // start size 1
    float carry = 0.0f;
    uint32_t seed = 1;
    float lo[3], hi[3];
    explicit HandStepWithBounds(size_t n) : particles(MakeHandParticles(n)), rate(float(n) / kLifetime) {}
    void Step()
    {
        for (int a = 0; a < 3; ++a)
            lo[a] = 3.4e38f, hi[a] = -3.4e38f;
        MoveAndAge(particles);
        for (size_t i = 0; i < particles.size();)
        {
            if (particles[i].percent > 100.0f)
            {
                particles[i] = particles.back();
                particles.pop_back();
                continue;
            }
            for (int a = 0; a < 3; ++a)
            {
                lo[a] = std::min(lo[a], particles[i].position[a]);
                hi[a] = std::max(hi[a], particles[i].position[a]);
            }
            ++i;
        }
        if (EmitHandParticles(particles, rate, carry, seed) != 0)
            for (int a = 0; a < 3; ++a)
                lo[a] = std::min(lo[a], 0.0f), hi[a] = std::max(hi[a], 0.0f);
        if (particles.empty())
            for (int a = 0; a < 3; ++a)
                lo[a] = hi[a] = 0.0f;
        for (int a = 0; a < 3; ++a)
            lo[a] -= margin, hi[a] += margin;
        benchmark::DoNotOptimize(particles.data());
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
};

void BM_HandLoopUpdateWithBounds(benchmark::State& state)
{
    HandStepWithBounds hand(size_t(state.range(0)));
    for (auto _ : state)
        hand.Step();
    state.counters["particles"] = double(hand.particles.size());
}
BENCHMARK(BM_HandLoopUpdateWithBounds)->Arg(10)->Arg(1000)->Arg(100000);

void StepSystem(ParticleSystem* s)
{
    ParticleUpdateContext context(*s);
    context.maximumParticleStep = 0.03f;
    UpdateSystem(context, 0, 0, kStep);
}

// What both sides hold after the same steps: the live particles, their ages in percent of the
// lifetime (sorted), and the lowest height.
struct StepOutcome
{
    std::vector<float> ages;
    float low = 0.0f;
};

StepOutcome Outcome(const float* age, const float* height, size_t count)
{
    StepOutcome o;
    o.ages.assign(age, age + count);
    std::sort(o.ages.begin(), o.ages.end());
    if (count != 0)
        o.low = *std::min_element(height, height + count);
    return o;
}

// Both sides stepped 90 times (over the first deaths and births) from their starting particles
// must hold the same particles alive from the start, of the same ages, the lowest as low (to a
// thousandth: the engine ages and moves in other orders of the same operations), and as many
// born since to one particle: the engine spreads a step's births over the step and keeps its
// emission's fraction in its own order of the same sums, so a step whose births come to a whole
// number may give one birth a step later on one side.
bool SameSteps(size_t n)
{
    const int steps = 90;
    ParticleSystem* s = MakeSystem(n, 99);
    HandStepWithBounds hand(n);
    for (int k = 0; k < steps; ++k)
    {
        StepSystem(s);
        hand.Step();
    }
    const ParticleBuffer& b = s->GetParticles();
    const size_t count = s->ParticleCount();
    const StepOutcome engine = Outcome(b.lifetimePercent.data(), b.position[1].data(), count);
    std::vector<float> ages, heights;
    for (const HandParticle& p : hand.particles)
    {
        ages.push_back(p.percent);
        heights.push_back(p.position[1]);
    }
    const StepOutcome own = Outcome(ages.data(), heights.data(), ages.size());
    DestroyObjectImmediate(s, true);
    const float stepAge = kStep * 100.0f / kLifetime;
    const auto firstOld = [&](const std::vector<float>& a) {
        return std::lower_bound(a.begin(), a.end(), stepAge * float(steps) - 1e-3f) - a.begin();
    };
    const std::ptrdiff_t engineYoung = firstOld(engine.ages), ownYoung = firstOld(own.ages);
    bool same = !own.ages.empty() && std::fabs(engine.low - own.low) < 1e-3f &&
                engine.ages.size() - size_t(engineYoung) == own.ages.size() - size_t(ownYoung) &&
                std::abs(engineYoung - ownYoung) <= 1;
    for (std::ptrdiff_t i = 0; same && ownYoung + i < std::ptrdiff_t(own.ages.size()); ++i)
        same = std::fabs(engine.ages[size_t(engineYoung + i)] - own.ages[size_t(ownYoung + i)]) < 1e-3f;
    return same;
}

// The system's step and the hand loop with bounds alternating in one run (the 10-particle case
// too: back to back it ranged 2.1-4.8x within one run): "ratio" is the system's time over the
// hand loop's.
void BM_SystemUpdateOverHandLoop(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    if (!SameSteps(n))
    {
        state.SkipWithError("the system and the hand loop hold different particles after the same steps");
        return;
    }
    ParticleSystem* s = MakeSystem(n, 99);
    HandStepWithBounds hand(n);
    BenchPair(
        state, [] {},
        [s] {
            StepSystem(s);
            benchmark::DoNotOptimize(s->GetParticles().position[0].data());
        },
        [&hand] { hand.Step(); });
    // The target is the 10-particle system's (its fixed cost); the larger ones only keep their figures.
    if (n == 10)
        BenchTarget(state, "ratio", 1.5);
    state.counters["particles"] = double(s->ParticleCount());
    BenchWorkSize(state, double(n));
    DestroyObjectImmediate(s, true);
}
BENCHMARK(BM_SystemUpdateOverHandLoop)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseManualTime();

// 64 systems of 2000 particles through the driver's jobs on 1 or 4 processors (see
// BenchCores.h).
void BM_DriverSystemsOnWorkers(benchmark::State& state)
{
    BenchCoreLimit limit(int(state.range(0)));
    if (!limit.Ok())
    {
        BenchSkip(state, limit.Error());
        return;
    }
    StartObjectModel();
    DestroyJobQueue();
    SetProcessorCountOverride(0);
    CreateJobQueue("Particle bench", "Worker", -1);
    InstallParticleSimulationHooks();
    ParticleSystemManager& manager = *GetParticleSystemManager();
    std::vector<ParticleSystem*> systems;
    for (int k = 0; k < 64; ++k)
    {
        systems.push_back(MakeSystem(2000, uint32_t(k + 1)));
        manager.Add(*systems.back());
    }
    manager.SetDeltaTimes(kStep, kStep);
    // The main thread's share: preparing and scheduling every system (the jobs run meanwhile).
    double scheduling = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        manager.UpdateAllSystems();
        scheduling += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        manager.CompleteAllSystems();
    }
    state.counters["schedule_us"] = scheduling / double(std::max<int64_t>(state.iterations(), 1));
    for (ParticleSystem* s : systems)
        DestroyObjectImmediate(s, true);
    DestroyJobQueue();
}
BENCHMARK(BM_DriverSystemsOnWorkers)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
