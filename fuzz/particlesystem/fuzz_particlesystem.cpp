// Particle systems come from scenes and bundles. The first input byte picks the reader (0 native
// binary, 1 byte-swapped binary, 2 the type-tree reader under the current layout); the rest is a
// particle system's stored form. After the read every count that indexes a fixed table must be
// in range and the settings validated; the curves, gradients and ranges are then evaluated, the
// system is prewarmed twice in one frame (within the frame's prewarm budget), simulated twice as a
// script would in that frame (within the frame's Simulate budget) and updated a few steps under
// its read limits and its share of the frame's update budget beside seven copies of it, then
// written back.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Gradient.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleStepBudgets.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/PolynomialCurve.h"
#include "fuzz/particlesystem/ParticleSystemFuzzSetup.h"

namespace
{
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckGradient(const MinMaxGradient& g)
{
    const Gradient* both[2] = {g.GetMinGradientIfAny(), g.GetMaxGradientIfAny()};
    for (const Gradient* one : both)
        if (one != nullptr)
            Require(one->m_NumColorKeys >= 2 && one->m_NumColorKeys <= 8 && one->m_NumAlphaKeys >= 2 &&
                    one->m_NumAlphaKeys <= 8);
    const float t[4] = {0.0f, 0.3f, 0.7f, 1.0f};
    const float r[4] = {0.9f, 0.1f, 0.5f, 0.0f};
    ColorRGBA32 out[4];
    g.Evaluate4(t, r, out);
    BakedGradient tables[2];
    g.BakeKeyTables(tables);
}

void ExerciseCurve(const MinMaxCurve& c)
{
    const float t[4] = {0.0f, 0.25f, 0.6f, 1.0f};
    const float r[4] = {0.5f, 0.0f, 1.0f, 0.75f};
    float out[4];
    c.Evaluate4(t, r, out);
    float lo, hi;
    MinMaxCurve::FindMinMaxIntegrated(c, lo, hi);
    MinMaxCurve::FindMinMaxDoubleIntegrated(c, lo, hi);
    if (const MinMaxCurveSlot* slot = c.GetMaxSlot())
    {
        GetPolynomialCurveSupport(slot->curve);
        float range[2] = {0.0f, 0.0f};
        ExtendRangeByCurve(range, slot->curve);
    }
}

void Check(ParticleSystem& s)
{
    const ParticleSystemModules& m = s.GetModules();
    Require(m.emission.m_BurstCount >= 0 && m.emission.m_BurstCount <= EmissionModule::kMaxBursts);
    Require(s.GetLengthInSec() >= 0.1f && s.GetLengthInSec() <= 100000.0f);
    Require(s.GetSimulationSpeed() >= 0.0f && s.GetSimulationSpeed() <= 100.0f);
    Require(s.GetStartDelayScalar() >= 0.0f);
    Require(!s.GetPrewarm() || s.GetLooping());
    Require(m.initial.maxNumParticles >= 0);
    Require(m.uv.tilesX >= 1 && m.uv.tilesY >= 1);
    Require(m.noise.octaves >= 1 && m.noise.octaves <= 4);
    for (int k = 0; k < 2; ++k)
        Require(m.customData.vectorComponentCount[k] >= 1 && m.customData.vectorComponentCount[k] <= 4);
    const MinMaxCurve* curves[] = {&m.initial.startLifetime, &m.initial.startSpeed, &m.initial.startSize,
                                   &m.initial.gravityModifier, &m.emission.rateOverTime, &m.size.curve,
                                   &m.velocity.x, &m.noise.remap, &m.shape.radius.speed, &m.trail.widthOverTrail,
                                   &m.customData.vectors[1][3], &s.GetStartDelay()};
    for (const MinMaxCurve* c : curves)
        ExerciseCurve(*c);
    const MinMaxGradient* gradients[] = {&m.initial.startColor, &m.color.gradient, &m.colorBySpeed.gradient,
                                         &m.trail.colorOverLifetime, &m.trail.colorOverTrail, &m.customData.color[0]};
    for (const MinMaxGradient* g : gradients)
        CheckGradient(*g);
    s.EnsureAttributes(true);
    // A short emission into the buffer under the read limit.
    size_t start = 0;
    ParticleBuffer& b = s.GetParticles();
    const size_t accepted = b.PrepareEmission(7, m.initial.maxNumParticles, start);
    b.CloseEmissionGap(start, 0, accepted);
    Require(b.GetCount() == accepted);
    // The module kernels on the read settings: counting, births, a step and the colour copy.
    ParticleSystemModules& mm = s.GetModules();
    EmissionState state;
    const float length = s.GetLengthInSec();
    const uint64_t counted = mm.emission.EmitForTime(state, 0.0f, 0.3f, length, nullptr) +
                             mm.emission.EmitForTime(state, length - 0.1f, 0.05f, length, nullptr) +
                             mm.emission.EmitForDistance(state, Vector3f(1, 2, 3), 0.1f, 0.1f, length);
    (void)counted;
    Matrix4x4f identity;
    identity.SetIdentity();
    mm.initial.SeedStartValues(s.GetRandomSeed());
    mm.initial.GenerateStartValues(s.GetSettings(), b, identity, 0, 0.1f);
    const float dt[4] = {0.02f, 0.02f, 0.02f, 0.02f};
    mm.initial.Update(s.GetSettings(), s.GetPlayback(), b, 0, b.GetCount(), dt, true);
    dynamic_array<ColorRGBA32> colors(kMemTempAlloc);
    colors.assign(b.color.begin(), b.color.end());
    mm.color.Update(b, colors.data());
    mm.colorBySpeed.Update(b, colors.data());
    // The first use with the read limits: the prewarm a Play on awake runs, then a few updates,
    // the bounds and the estimate. The population stays under the engine's cap whatever the
    // stored limit and bursts say.
    b.Clear();
    Require(mm.initial.maxNumParticles <= int32_t(ParticleBuffer::kMaxParticles));
    s.GetPlayback().playState = 1;
    // One input is one frame, and its system prewarms twice in it, as two copies of it in one
    // bundle would: the second has what the first left of the frame's budget, and the two
    // together take at most that budget and one step past it.
    GetParticleStepBudgets().BeginFrame();
    Prewarm(s);
    Require(b.GetCount() <= size_t(ParticleBuffer::kMaxParticles) + 7);
    s.GetPlayback().playState = 1;
    Prewarm(s);
    Require(b.GetCount() <= size_t(ParticleBuffer::kMaxParticles) + 7);
    Require(GetParticleStepBudgets().prewarm.taken <=
            GetParticleStepBudgets().prewarm.budget + 4 * uint64_t(ParticleBuffer::kMaxParticles));
    // Two Simulate calls of a script in the same frame share its budget: together at most that
    // budget and the step each crossed it with.
    SimulateParticleSystemCharged(s, 0.5f, kParticleUpdateFixedStep);
    SimulateParticleSystemCharged(s, 0.2f, 2u | kParticleUpdateFixedStep);
    Require(b.GetCount() <= size_t(ParticleBuffer::kMaxParticles) + 7);
    Require(GetParticleStepBudgets().simulate.taken <=
            GetParticleStepBudgets().simulate.budget + 8 * uint64_t(ParticleBuffer::kMaxParticles));
    s.GetPlayback().playState = 1;
    // The driver's share of this system beside seven copies of it in one frame: the shares stay
    // within the frame's budget, and an update within its share and one step past it.
    const uint64_t demand = EstimateUpdateParticleSteps(s, 0.05f, ExpectedBirthsPerFeederParticle(s, 0.05f) * 1000);
    Require(demand <= kMaxParticleStepsPerUpdate);
    uint64_t demands[8], shares[8];
    for (uint64_t& d : demands)
        d = demand;
    ShareParticleStepBudget(demands, shares, 8, GetParticleStepBudgets().updates.budget);
    uint64_t shared = 0;
    for (uint64_t share : shares)
        shared += share;
    Require(shared <= GetParticleStepBudgets().updates.budget);
    for (int step = 0; step < 3; ++step)
    {
        ParticleUpdateContext context(s);
        context.stepBudget = std::min(kMaxParticleStepsPerUpdate, shares[0]);
        context.stepBudgetShared = true;
        UpdateSystem(context, 0, 0, 0.05f);
        Require(b.GetCount() <= size_t(mm.initial.maxNumParticles) + 7);
        Require(context.StepWork() <= shares[0] + 4 * uint64_t(ParticleBuffer::kMaxParticles));
    }
    UpdateBounds(s);
    EstimatePopulation(s);
    ComputeSupportsProcedural(s);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InitializeParticleSystemFuzzOnce();
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 3;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);
    ParticleSystem* s = static_cast<ParticleSystem*>(
        Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    {
        MemoryCacheReader cacher(bytes);
        if (mode == 0)
        {
            BinaryReadTransfer read(0);
            read.GetCachedReader().InitRead(cacher, 0, bytes.size());
            s->Transfer(read);
            read.GetCachedReader().End();
        }
        else if (mode == 1)
        {
            SwappedBinaryReadTransfer read(kSwapEndianess);
            read.GetCachedReader().InitRead(cacher, 0, bytes.size());
            s->Transfer(read);
            read.GetCachedReader().End();
        }
        else
        {
            TypeTree tree;
            GenerateTypeTree(*s, tree, 0);
            TypeTreeReadTransfer read;
            read.InitRead(tree.Root(), 0, bytes.size(), 0);
            read.GetCachedReader().InitRead(cacher, 0, bytes.size());
            read.BeginTransfer("Base", "ParticleSystem", nullptr, 0);
            s->Transfer(read);
            read.EndTransfer();
            read.GetCachedReader().End();
        }
    }
    Check(*s);
    dynamic_array<uint8_t> written(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(written);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        s->Transfer(write);
        write.GetCachedWriter().CompleteWriting();
    }
    DestroyObjectImmediate(s, true);
    return 0;
}
