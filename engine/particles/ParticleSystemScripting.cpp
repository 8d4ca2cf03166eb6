// Particles from scripts and from sub-emitters: the exchange record, scripted emission, particle
// and custom data access, spawn requests of sub-emitters and the module space conversions.
#include "engine/particles/ParticleSystemScripting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/math/Matrix3x3f.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemUpdate.h"

namespace particlescripting_detail
{
float LargestSize(const ParticleRecord& r)
{
    return std::max(r.startSize[0], std::max(r.startSize[1], r.startSize[2]));
}

bool NonZero3(const float v[3])
{
    return v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f;
}

bool Finite3(const float v[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A supplied vector with a NaN or infinity is taken as not supplied (and its values as `rest`).
void DropNonFinite(float v[3], uint8_t& supplied, float rest)
{
    if (Finite3(v))
        return;
    supplied = 0;
    v[0] = v[1] = v[2] = rest;
}

// What a script hands in for a particle's motion, size and life: a NaN or infinity there would
// stay in the system (and its bounds) for as long as the particle lives.
bool RecordIsFinite(const ParticleRecord& r)
{
    return Finite3(r.position) && Finite3(r.velocity) && Finite3(r.animatedVelocity) && Finite3(r.startSize) &&
           Finite3(r.rotation) && Finite3(r.angularVelocity) && Finite3(r.axisOfRotation) && std::isfinite(r.startLifetime) &&
           !std::isnan(r.remainingLifetime);
}

struct SavedFrame
{
    Matrix4x4f localToWorld, emitterMatrix, worldToLocal;
    float rotation[9];
    Vector3f emitterScale, systemScale;

    explicit SavedFrame(const ParticleSystemPlayback& p)
        : localToWorld(p.localToWorld), emitterMatrix(p.emitterMatrix), worldToLocal(p.worldToLocal),
          emitterScale(p.emitterScale), systemScale(p.systemScale)
    {
        std::memcpy(rotation, p.rotation, sizeof(rotation));
    }
    void Restore(ParticleSystemPlayback& p) const
    {
        p.localToWorld = localToWorld;
        p.emitterMatrix = emitterMatrix;
        p.worldToLocal = worldToLocal;
        std::memcpy(p.rotation, rotation, sizeof(rotation));
        p.emitterScale = emitterScale;
        p.systemScale = systemScale;
    }
};

void Rotate3(const Matrix4x4f& m, const Vector3f& v, Vector3f& out)
{
    for (int r = 0; r < 3; ++r)
        out[r] = m.Get(r, 0) * v.x + m.Get(r, 1) * v.y + m.Get(r, 2) * v.z;
}
} // namespace particlescripting_detail

void ReadParticleRecords(const ParticleBuffer& b, ParticleRecord* records, size_t count, size_t first)
{
    for (size_t k = 0; k < count; ++k)
    {
        const size_t i = first + k;
        ParticleRecord& r = records[k];
        for (int a = 0; a < 3; ++a)
        {
            r.position[a] = b.position[a][i];
            r.velocity[a] = b.velocity[a][i];
            r.animatedVelocity[a] = b.animatedVelocity[a][i];
            r.initialVelocity[a] = b.usesInitialVelocity ? b.initialVelocity[a][i] : 0.0f;
            r.axisOfRotation[a] = b.usesAxisOfRotation ? b.axisOfRotation[a][i] : (a == 1 ? 1.0f : 0.0f);
            r.rotation[a] = (a == 2 || b.uses3DRotation) ? b.rotation[a][i] : 0.0f;
            r.angularVelocity[a] = b.usesRotationalSpeed && (a == 2 || b.uses3DRotation) ? b.rotationalSpeed[a][i] : 0.0f;
            r.startSize[a] = (a == 0 || !b.uses3DSize) ? b.startSize[0][i] : b.startSize[a][i];
        }
        r.startColor = b.color[i];
        r.randomSeed = b.randomSeed[i];
        r.remainingLifetime = (1.0f - b.lifetimePercent[i] * 0.01f) / b.invStartLifetime[i];
        r.startLifetime = 1.0f / b.invStartLifetime[i];
        for (int a = 0; a < 2; ++a)
            r.emitAccumulator[a] = a < b.emitAccumulatorCount ? b.emitAccumulator[a][i] : 0.0f;
    }
}

void WriteParticleRecords(ParticleBuffer& b, const ParticleRecord* records, size_t count, size_t first)
{
    for (size_t k = 0; k < count; ++k)
    {
        const size_t i = first + k;
        const ParticleRecord& r = records[k];
        for (int a = 0; a < 3; ++a)
        {
            b.position[a][i] = r.position[a];
            b.velocity[a][i] = r.velocity[a];
            b.animatedVelocity[a][i] = r.animatedVelocity[a];
            if (a == 2 || b.uses3DRotation)
            {
                b.rotation[a][i] = r.rotation[a];
                if (b.usesRotationalSpeed)
                    b.rotationalSpeed[a][i] = r.angularVelocity[a];
            }
            if (b.usesAxisOfRotation)
                b.axisOfRotation[a][i] = r.axisOfRotation[a];
            if (b.usesInitialVelocity)
                b.initialVelocity[a][i] = r.initialVelocity[a];
            if (a == 0 || b.uses3DSize)
                b.startSize[a][i] = r.startSize[a];
        }
        b.color[i] = r.startColor;
        b.randomSeed[i] = r.randomSeed;
        const float start = r.startLifetime;
        b.lifetimePercent[i] = (start == 0.0f || std::isinf(start)) ? 0.0f : (start - r.remainingLifetime) / start * 100.0f;
        b.invStartLifetime[i] = 1.0f / start;
        for (int a = 0; a < b.emitAccumulatorCount && a < 2; ++a)
            b.emitAccumulator[a][i] = r.emitAccumulator[a];
        if (b.usesTriggerBits && i < b.triggerBits.GetBitCount())
            b.triggerBits.Clear(i);
    }
}

int GetParticles(ParticleSystem& system, ParticleRecord* records, int capacity)
{
    if (records == nullptr || capacity <= 0)
        return 0;
    system.CompletePendingUpdate(true);
    ParticleBuffer& b = system.GetParticles();
    b.EnableAxisOfRotation();
    b.SetEmitAccumulatorCount(2);
    const size_t n = std::min(size_t(capacity), b.GetCount());
    ReadParticleRecords(b, records, n, 0);
    return int(n);
}

void SetParticles(ParticleSystem& system, ParticleRecord* records, int arrayLength, int requested)
{
    namespace d = particlescripting_detail;
    // A null array leaves the system with no particles.
    if (records == nullptr || arrayLength < 0)
        arrayLength = 0;
    system.CompletePendingUpdate(true);
    ParticleSystemPlayback& p = system.GetPlayback();
    ParticleBuffer& b = system.GetParticles();
    const size_t given = size_t(requested < 0 ? arrayLength : std::min(arrayLength, requested));
    p.proceduralInvalidated = true;
    // Records with non-finite values are left out (the later ones move up in the caller's array).
    size_t n = 0;
    for (size_t k = 0; k < given; ++k)
        if (d::RecordIsFinite(records[k]))
        {
            if (n != k)
                records[n] = records[k];
            ++n;
        }
    bool rotation3D = false, size3D = false;
    for (size_t k = 0; k < n; ++k)
    {
        ParticleRecord& r = records[k];
        r.remainingLifetime = std::min(r.remainingLifetime, r.startLifetime);
        p.maxScriptSize = std::max(p.maxScriptSize, d::LargestSize(r));
        rotation3D |= r.rotation[0] != 0.0f || r.rotation[1] != 0.0f || r.angularVelocity[0] != 0.0f ||
                      r.angularVelocity[1] != 0.0f;
        size3D |= r.startSize[1] != r.startSize[0] || r.startSize[2] != r.startSize[0];
    }
    if (!p.rotation3DForced && rotation3D)
    {
        b.Enable3DRotation();
        p.rotation3DForced = true;
    }
    if (!p.size3DForced && size3D)
    {
        b.Enable3DSize();
        p.size3DForced = true;
    }
    b.EnableAxisOfRotation();
    b.SetEmitAccumulatorCount(2);
    b.Reserve((n + 31) / 32 * 32);
    b.SetCount(n);
    WriteParticleRecords(b, records, n, 0);
    // A remaining lifetime of 0 gives exactly 100 percent: such a particle is dead too.
    for (size_t i = 0; i < b.GetCount();)
    {
        if (b.lifetimePercent[i] >= 100.0f)
            b.KillParticle(i);
        else
            ++i;
    }
    UpdateBounds(system);
    if (GetParticleSystemHooks().setRendererBounds != nullptr)
    {
        UpdateEmitterFrame(system);
        PushBoundsToRenderer(system);
    }
}

void EmitCount(ParticleSystem& system, int count)
{
    namespace d = particlescripting_detail;
    if (count <= 0)
        return;
    system.CompletePendingUpdate(true);
    system.EnsurePlaying();
    ParticleBuffer& b = system.GetParticles();
    if (b.GetCount() == 0)
        system.EnsureAttributes();
    ParticleSystemPlayback& p = system.GetPlayback();
    const ParticleModuleServices& s = GetParticleModuleServices();
    const d::SavedFrame saved(p);
    UpdateEmitterFrame(system);
    const bool shape = system.GetModules().shape.enabled;
    if (shape && s.shapePrepare != nullptr)
        s.shapePrepare(system, p.worldToLocal);
    ParticleUpdateContext context(system);
    ParticleSpawnRequest request;
    MakeOwnSpawnRequest(context, 0, uint64_t(count), p.time, 0.0f, 0.0f, request);
    const size_t first = b.GetCount();
    const size_t made = SpawnParticles(context, request);
    if (!ModulesNeedSizesDuringSimulation(system))
        ApplySizeModules(context, first, first + made);
    saved.Restore(p);
    if (shape && s.shapeEndUpdate != nullptr)
        s.shapeEndUpdate(system);
}

void EmitWithParams(ParticleSystem& system, const EmitParamsRecord& params, int count)
{
    if (count <= 0)
        return;
    system.CompletePendingUpdate(true);
    ParticleSystemPlayback& p = system.GetPlayback();
    ParticleSystemModules& m = system.GetModules();
    ParticleBuffer& b = system.GetParticles();
    const ParticleModuleServices& s = GetParticleModuleServices();
    namespace d = particlescripting_detail;
    // A supplied value that is NaN or infinite counts as not supplied: the system's own is used.
    ParticleRecord r = params.particle;
    uint8_t f[kEmitParamsFlagCount];
    std::memcpy(f, params.flags, sizeof f);
    d::DropNonFinite(r.position, f[kEmitPositionSet], 0.0f);
    d::DropNonFinite(r.velocity, f[kEmitVelocitySet], 0.0f);
    d::DropNonFinite(r.axisOfRotation, f[kEmitAxisOfRotationSet], 0.0f);
    d::DropNonFinite(r.rotation, f[kEmitRotationSet], 0.0f);
    d::DropNonFinite(r.angularVelocity, f[kEmitAngularVelocitySet], 0.0f);
    d::DropNonFinite(r.startSize, f[kEmitStartSizeSet], 1.0f);
    if (!std::isfinite(r.startLifetime))
        f[kEmitStartLifetimeSet] = 0;
    uint8_t unused = 0;
    d::DropNonFinite(r.animatedVelocity, unused, 0.0f);
    d::DropNonFinite(r.initialVelocity, unused, 0.0f);
    p.proceduralInvalidated = true;
    system.EnsurePlaying();
    if (b.GetCount() == 0)
        system.EnsureAttributes();
    if (particlescripting_detail::NonZero3(r.angularVelocity))
        b.EnableRotationalSpeed();
    if (r.rotation[0] != 0.0f || r.rotation[1] != 0.0f || r.angularVelocity[0] != 0.0f || r.angularVelocity[1] != 0.0f)
    {
        b.Enable3DRotation();
        p.rotation3DForced = true;
    }
    if (r.startSize[1] != r.startSize[0] || r.startSize[2] != r.startSize[0])
    {
        b.Enable3DSize();
        p.size3DForced = true;
    }
    if (particlescripting_detail::NonZero3(r.axisOfRotation))
        b.EnableAxisOfRotation();
    const bool world = system.GetMoveWithTransform() == 1;

    // The main module's values for everything not supplied: made in place, read back, overlaid.
    const size_t oldCount = b.GetCount();
    size_t a = 0;
    const size_t n = b.PrepareEmission(size_t(count), m.initial.maxNumParticles, a);
    if (n == 0)
        return;
    Matrix4x4f emission;
    if (system.GetMoveWithTransform() == 0)
        emission.SetIdentity();
    else
        emission = p.emitterMatrix;
    m.initial.GenerateStartValues(system.GetSettings(), b, emission, a, p.time);
    b.SetCount(a + n);
    dynamic_array<ParticleRecord> work(n, kMemTempAlloc);
    ReadParticleRecords(b, work.data(), n, a);
    for (size_t k = 0; k < n; ++k)
    {
        ParticleRecord& w = work[k];
        const ParticleRecord defaults = w;
        w = r;
        for (int c = 0; c < 3; ++c)
            w.initialVelocity[c] = world ? p.emitterVelocity[c] : 0.0f;
        if (!f[kEmitPositionSet])
            std::memcpy(w.position, defaults.position, sizeof(w.position));
        if (!f[kEmitVelocitySet])
            std::memcpy(w.velocity, defaults.velocity, sizeof(w.velocity));
        if (!f[kEmitAxisOfRotationSet])
            std::memcpy(w.axisOfRotation, defaults.axisOfRotation, sizeof(w.axisOfRotation));
        if (!f[kEmitRotationSet])
            std::memcpy(w.rotation, defaults.rotation, sizeof(w.rotation));
        if (!f[kEmitAngularVelocitySet])
            w.angularVelocity[0] = w.angularVelocity[1] = w.angularVelocity[2] = 0.0f;
        if (!f[kEmitStartSizeSet])
            std::memcpy(w.startSize, defaults.startSize, sizeof(w.startSize));
        if (!f[kEmitStartColorSet])
            w.startColor = defaults.startColor;
        if (!f[kEmitRandomSeedSet])
            w.randomSeed = defaults.randomSeed;
        // A given start lifetime is all left: the record's remaining lifetime is not used.
        if (!f[kEmitStartLifetimeSet])
            w.startLifetime = w.remainingLifetime = defaults.startLifetime;
        else
            w.remainingLifetime = w.startLifetime;
        w.remainingLifetime = std::min(w.remainingLifetime, w.startLifetime);
        p.maxScriptSize = std::max(p.maxScriptSize, particlescripting_detail::LargestSize(w));
    }
    WriteParticleRecords(b, work.data(), n, a);
    if ((!f[kEmitPositionSet] || f[kEmitApplyShapeToPosition]) && m.shape.enabled && s.shapeEmit != nullptr)
    {
        if (s.shapePrepare != nullptr)
            s.shapePrepare(system, p.worldToLocal);
        ParticleUpdateContext context(system);
        s.shapeEmit(context, a, a + n, true, system.GetRandomSeed(), !f[kEmitAxisOfRotationSet]);
        if (s.shapeEndUpdate != nullptr)
            s.shapeEndUpdate(system);
    }
    ParticleUpdateContext context(system);
    if (m.lights.enabled && s.lightsAssign != nullptr)
        s.lightsAssign(context, a, a + n);
    if (m.trigger.enabled)
    {
        b.SetTriggerBitsUsed(true);
        for (size_t i = a; i < a + n && i < b.triggerBits.GetBitCount(); ++i)
            b.triggerBits.Clear(i);
    }
    ApplyStartVelocity(system, a, a + n, p.emitterVelocity, p.time, !f[kEmitVelocitySet], world);
    if (!ModulesNeedSizesDuringSimulation(system))
        ApplySizeModules(context, a, a + n);
    b.CloseEmissionGap(a, oldCount, n);
    if (p.playState != 1)
        UpdateBounds(system);
}

int SetCustomData(ParticleSystem& system, const float* values, int stream, int count)
{
    if (stream != 0 && stream != 1)
        return 0;
    system.CompletePendingUpdate(true);
    ParticleBuffer& b = system.GetParticles();
    // The stream exists from the first write on, even an empty one.
    b.EnableCustomData(stream);
    if (values == nullptr || count <= 0)
        return 0;
    dynamic_array<float>* data = stream == 0 ? b.customData1 : b.customData2;
    const size_t n = std::min(size_t(count), b.GetCount());
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            data[c][i] = values[i * 4 + c];
    return int(n);
}

int GetCustomData(ParticleSystem& system, float* values, int stream, int count)
{
    if (values == nullptr || count <= 0 || (stream != 0 && stream != 1))
        return 0;
    system.CompletePendingUpdate(true);
    const ParticleBuffer& b = system.GetParticles();
    const bool present = stream == 0 ? b.usesCustomData1 : b.usesCustomData2;
    const dynamic_array<float>* data = stream == 0 ? b.customData1 : b.customData2;
    const size_t n = std::min(size_t(count), b.GetCount());
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            values[i * 4 + c] = present ? data[c][i] : 0.0f;
    return int(n);
}

void GetParentParticleFrame(const ParticleUpdateContext& context, const ParticleBuffer& b, size_t i, Vector3f& position,
                            Vector3f& velocity)
{
    position = Vector3f(b.position[0][i], b.position[1][i], b.position[2][i]);
    velocity = Vector3f(b.velocity[0][i] + b.animatedVelocity[0][i], b.velocity[1][i] + b.animatedVelocity[1][i],
                        b.velocity[2][i] + b.animatedVelocity[2][i]);
    if (context.settings->moveWithTransform != 1)
    {
        const Matrix4x4f& m = context.playback->localToWorld;
        position = m.MultiplyPoint3(position);
        Vector3f v;
        particlescripting_detail::Rotate3(m, velocity, v);
        velocity = v;
    }
}

void SpawnSubEmitterRequest(EmissionState& emission, ParticleSystem& target, ParticleUpdateContext& context,
                            const ParticleBuffer& b, int kind, int kindIndex, size_t i, float timeA, float timeB,
                            float timeC)
{
    if (i >= b.GetCount() || kind < 0 || kind > 2)
        return;
    SubEmitterSpawnRequest e;
    GetParentParticleFrame(context, b, i, e.position, e.velocity);
    size_t index = size_t(std::max(kindIndex, 0));
    if (kind >= 1)
        index += context.births.size();
    if (kind == 2)
        index += context.collisions.size();
    e.subEmitterIndex = int32_t(index);
    const dynamic_array<ParticleSubEmitterEntry>& list = context.SubEmitters(kind);
    const int32_t properties = size_t(kindIndex) < list.size() && kindIndex >= 0 ? list[size_t(kindIndex)].properties : 0;
    e.color = (properties & 1) ? b.color[i] : ColorRGBA32(255, 255, 255, 255);
    if (properties & 2)
    {
        const dynamic_array<float>* sizes = b.usesCurrentSize ? b.size : b.startSize;
        const float x = sizes[0][i];
        e.size = b.uses3DSize ? Vector3f(x, sizes[1][i], sizes[2][i]) : Vector3f(x, x, x);
    }
    if (properties & 4)
    {
        const float z = b.rotation[2][i];
        e.rotation = b.uses3DRotation ? Vector3f(b.rotation[0][i], b.rotation[1][i], z) : Vector3f(z, z, z);
        if (b.usesAxisOfRotation)
            e.axisOfRotation = Vector3f(b.axisOfRotation[0][i], b.axisOfRotation[1][i], b.axisOfRotation[2][i]);
    }
    e.timeA = timeA;
    e.timeB = timeB;
    e.parentAccumulatedTime = context.playback->accumulatedTime;
    e.workLimit = context.StepWorkLeft();
    const EmissionModule& em = target.GetModules().emission;
    if (kind != kParticleSubEmitterBirth)
    {
        if (em.m_BurstCount <= 0)
            return;
        e.count = em.EmitForTrigger(emission);
        e.secondCount = 0;
        e.emission = emission;
        context.particlesMade += EmitFromSpawnRequest(target, e);
        return;
    }
    const float L = target.GetSettings().lengthInSec;
    const uint64_t distance = em.EmitForDistance(emission, e.velocity, timeB, timeA, L);
    e.count = e.secondCount = distance;
    e.emission = emission;
    context.particlesMade += EmitFromSpawnRequest(target, e);
    uint64_t rate = 0;
    const uint64_t total = em.EmitForTime(emission, timeB, timeC, L, &rate);
    e.secondCount = rate;
    e.count = total;
    e.emission = emission;
    context.particlesMade += EmitFromSpawnRequest(target, e);
}

uint64_t EmitFromSpawnRequest(ParticleSystem& system, const SubEmitterSpawnRequest& e)
{
    ParticleSystemModules& m = system.GetModules();
    const ParticleSystemSettings& S = system.GetSettings();
    ParticleSystemPlayback& p = system.GetPlayback();
    ParticleBuffer& b = system.GetParticles();
    float lo, life;
    GetMinMaxCurveRange(m.initial.startLifetime, lo, life);
    if (e.count == 0 || !(e.parentAccumulatedTime < life))
        return 0;
    ParticleUpdateContext context(system);
    const float len = std::sqrt(SqrMagnitude(e.velocity));
    const Vector3f dir = len > 0.00001f ? e.velocity / len : Vector3f(0, 0, 0);
    const Vector3f up(0.0f, std::fabs(dir.z), 1.0f - std::fabs(dir.z));
    Matrix3x3f look;
    if (!LookRotationToMatrix(dir, up, look) && !LookRotationToMatrix(up, Vector3f(0, 1, 0), look))
        look.SetIdentity();
    Matrix3x3f block;
    for (int k = 0; k < 9; ++k)
        block[k] = p.rotation[k];
    look *= block;
    Matrix4x4f request(look);
    request.Get(0, 3) = e.position.x;
    request.Get(1, 3) = e.position.y;
    request.Get(2, 3) = e.position.z;
    Vector3f velocity = e.velocity;
    if (S.moveWithTransform != 1)
    {
        Matrix4x4f local;
        MultiplyMatrices4x4(p.worldToLocal, request, local);
        request = local;
        Vector3f v;
        particlescripting_detail::Rotate3(p.worldToLocal, velocity, v);
        velocity = v;
    }
    request.Scale(p.systemScale);

    // The catch-up step (the time manager is only read here: it changes between frames).
    float step = ParticleFixedTimeStep(S.useUnscaledTime);
    if (e.parentAccumulatedTime > 10.0f && step <= 1.0f)
        step = std::min(S.lengthInSec, 1.0f);
    else if (e.parentAccumulatedTime > 5.0f && step <= 0.2f)
        step = std::min(S.lengthInSec, 0.2f);
    const float when = S.looping ? std::fmod(e.timeB, S.lengthInSec) : e.timeB;

    const float size[3] = {e.size.x, e.size.y, e.size.z};
    const float rotation[3] = {e.rotation.x, e.rotation.y, e.rotation.z};
    const float axis[3] = {e.axisOfRotation.x, e.axisOfRotation.y, e.axisOfRotation.z};
    const uint32_t color = uint32_t(e.color.r) | uint32_t(e.color.g) << 8 | uint32_t(e.color.b) << 16 |
                           uint32_t(e.color.a) << 24;
    m.initial.SetInheritedStartValues(color, size, rotation, axis);
    ParticleSpawnRequest spawn;
    spawn.rateCount = e.secondCount;
    spawn.total = e.count;
    spawn.endTime = when;
    spawn.window = e.timeA;
    spawn.remainingSteps = 0.0f;
    spawn.emission = &e.emission;
    spawn.emitterVelocity = velocity;
    spawn.emissionMatrix = request;
    spawn.mayWriteAxis = SqrMagnitude(e.axisOfRotation) < 0.00001f;
    const size_t first = b.GetCount();
    SpawnParticles(context, spawn);
    m.initial.ClearInheritedStartValues();
    uint64_t work = context.particlesMade;
    if (step > 0.0001f)
        for (float remaining = e.parentAccumulatedTime; remaining >= step && b.GetCount() > first && work < e.workLimit;
             remaining -= step)
        {
            work += b.GetCount() - first;
            SimulateExisting(context, first, step);
        }
    return work;
}

void GetModuleToSimulationMatrix(Vector3f out[3], bool simulationInWorld, bool moduleInWorld,
                                 const Matrix4x4f& localToWorld, const Matrix4x4f& worldToLocal, const Vector3f& scale)
{
    if (moduleInWorld != simulationInWorld)
    {
        const Matrix4x4f& m = simulationInWorld ? localToWorld : worldToLocal;
        for (int c = 0; c < 3; ++c)
        {
            out[c] = Vector3f(m.Get(0, c), m.Get(1, c), m.Get(2, c));
            if (!simulationInWorld)
                out[c] *= scale[c];
        }
        return;
    }
    for (int c = 0; c < 3; ++c)
    {
        out[c] = Vector3f(0, 0, 0);
        out[c][c] = simulationInWorld ? scale[c] : 1.0f;
    }
}

bool GetModuleSimulationMatrices(Vector3f moduleToSimulation[3], Vector3f simulationToModule[3], bool simulationInWorld,
                                 bool moduleInWorld, const Matrix4x4f& localToWorld, const Matrix4x4f& worldToLocal)
{
    if (moduleInWorld == simulationInWorld)
    {
        for (int c = 0; c < 3; ++c)
        {
            moduleToSimulation[c] = simulationToModule[c] = Vector3f(0, 0, 0);
            moduleToSimulation[c][c] = simulationToModule[c][c] = 1.0f;
        }
        return false;
    }
    const Matrix4x4f& a = simulationInWorld ? localToWorld : worldToLocal;
    const Matrix4x4f& b = simulationInWorld ? worldToLocal : localToWorld;
    for (int c = 0; c < 3; ++c)
    {
        moduleToSimulation[c] = Vector3f(a.Get(0, c), a.Get(1, c), a.Get(2, c));
        simulationToModule[c] = Vector3f(b.Get(0, c), b.Get(1, c), b.Get(2, c));
    }
    return true;
}

namespace particlescripting_query_detail
{
ParticleColorQuery QueryOf(const ParticleRecord& particle)
{
    ParticleColorQuery q;
    q.startLifetime = particle.startLifetime;
    q.remainingLifetime = particle.remainingLifetime;
    q.randomSeed = particle.randomSeed;
    q.velocity = Vector3f(particle.velocity[0], particle.velocity[1], particle.velocity[2]);
    q.animatedVelocity = Vector3f(particle.animatedVelocity[0], particle.animatedVelocity[1], particle.animatedVelocity[2]);
    return q;
}
} // namespace particlescripting_query_detail

void GetParticleCurrentSize3D(const ParticleSystem& system, const ParticleRecord& particle, float out[3])
{
    const ParticleSystemModules& m = system.GetModules();
    const ParticleSizeQuery q = particlescripting_query_detail::QueryOf(particle);
    for (int a = 0; a < 3; ++a)
        out[a] = particle.startSize[a];
    if (m.size.enabled)
        m.size.ScaleSize(q, true, out);
    if (m.sizeBySpeed.enabled)
        m.sizeBySpeed.ScaleSize(q, true, out);
    if (!m.initial.size3D)
        out[1] = out[2] = out[0];
}

void GetParticleCurrentColor(const ParticleSystem& system, const ParticleRecord& particle, ColorRGBA32& out)
{
    const ParticleSystemModules& m = system.GetModules();
    const ParticleColorQuery q = particlescripting_query_detail::QueryOf(particle);
    out = particle.startColor;
    if (m.color.enabled)
        m.color.EvaluateParticleColor(q, out);
    if (m.colorBySpeed.enabled)
        m.colorBySpeed.EvaluateParticleColor(q, out);
}
