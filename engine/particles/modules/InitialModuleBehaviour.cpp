// The main module's behaviour: system time, gravity, the per-step resets and the start values of
// new particles (the draw order is part of the result: the same seed repeats the same particles).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/modules/ParticleModuleKernels.h"

namespace initialmodule_detail
{
// Process-wide: the warning shows once, never cleared. Update jobs of several systems may ask at
// once.
std::atomic<bool> g_StrippedPhysicsWarningShown{false};

// 9.999999e-9, the squared length below which gravity counts as none.
float GravityEpsilon()
{
    const uint32_t bits = 0x322BCC76u;
    float v;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

void RotateInto(const Matrix4x4f& m, const float v[3], float out[3])
{
    for (int r = 0; r < 3; ++r)
        out[r] = m.Get(r, 0) * v[0] + m.Get(r, 1) * v[1] + m.Get(r, 2) * v[2];
}

ColorRGBA32 FromPacked(uint32_t c)
{
    return ColorRGBA32(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24));
}

Vector3f Direction(const Matrix4x4f& m)
{
    const Vector3f z = m.GetAxisZ();
    const float sq = z.x * z.x + z.y * z.y + z.z * z.z;
    if (!(sq > 1e-30f))
        return Vector3f(0, 0, 0);
    const float inv = 1.0f / std::sqrt(sq);
    return Vector3f(z.x * inv, z.y * inv, z.z * inv);
}

float NormalizedTime(float time, const ParticleSystemSettings& settings)
{
    return time / settings.lengthInSec;
}

void Eval4(const MinMaxCurve& c, float t, const float r[4], float out[4])
{
    const float ts[4] = {t, t, t, t};
    c.Evaluate4(ts, r, out);
}

// Per-particle arrays every birth resets beyond the main values.
void ClearExtras(ParticleBuffer& ps, size_t k)
{
    for (int a = 0; a < ps.emitAccumulatorCount && a < 2; ++a)
        ps.emitAccumulator[a][k] = 0.0f;
    if (ps.usesLightBits && k < ps.lightBits.GetBitCount())
        ps.lightBits.Clear(k);
    if (ps.usesTriggerBits && k < ps.triggerBits.GetBitCount())
        ps.triggerBits.Clear(k);
    if (ps.usesTrails && k < ps.trailData.headIndex.size())
    {
        ps.trailData.headIndex[k] = uint64_t(ps.trailData.ringLength - 1);
        ps.trailData.startIndex[k] = 0;
        ps.trailData.pointCount[k] = 0;
    }
    for (int q = 0; q < 4; ++q)
    {
        if (ps.usesCustomData1)
            ps.customData1[q][k] = 0.0f;
        if (ps.usesCustomData2)
            ps.customData2[q][k] = 0.0f;
    }
    if (ps.usesNoiseSum)
        for (int q = 0; q < 3; ++q)
            ps.noiseSum[q][k] = 0.0f;
    if (ps.usesNoiseImpulse)
        for (int q = 0; q < 3; ++q)
            ps.noiseImpulse[q][k] = 0.0f;
}
} // namespace initialmodule_detail

void ParticleSystemPlayback::AdvanceTime(const ParticleSystemSettings& settings, float dt)
{
    time += dt;
    if (settings.looping)
    {
        if (time > settings.lengthInSec)
        {
            time -= settings.lengthInSec;
            ++loopCount;
        }
    }
    else if (time > settings.lengthInSec)
        time = settings.lengthInSec;
}

void InitialModule::SetInheritedStartValues(uint32_t color, const float size[3], const float rotation[3],
                                            const float axis[3])
{
    inheritedColor = color;
    for (int i = 0; i < 3; ++i)
    {
        inheritedSize[i] = size[i];
        inheritedRotation[i] = rotation[i];
        inheritedAxis[i] = axis[i];
    }
}

void InitialModule::ClearInheritedStartValues()
{
    const float one[3] = {1, 1, 1}, zero[3] = {0, 0, 0};
    SetInheritedStartValues(0xFFFFFFFFu, one, zero, zero);
}

void InitialModule::ResetStrippedPhysicsWarning()
{
    initialmodule_detail::g_StrippedPhysicsWarningShown.store(false);
}

void InitialModule::GetGravity(float out[3]) const
{
    out[0] = out[1] = out[2] = 0.0f;
    if (gravityModifier.scalar == 0.0f)
        return;
    if (IPhysics* physics = GetIPhysics())
    {
        physics->GetGravity(out);
        return;
    }
    out[1] = -9.81f;
    // Read first: the exchange is a locked write on every step of every system.
    if (!initialmodule_detail::g_StrippedPhysicsWarningShown.load(std::memory_order_relaxed) &&
        !initialmodule_detail::g_StrippedPhysicsWarningShown.exchange(true))
    {
        WriteLogEntry("The ParticleSystem uses a gravityModifier, but the Physics Module is stripped, so using a "
                      "default value  of 9.81m/sec/sec for gravity. Disable stripping in Player Settings to fix this.",
                      0, __FILE__, __LINE__, kLogModeWarning, 0);
    }
}

namespace initialmodule_detail
{
// The one-value gravity increment of a step dt (shared by Update and the fused step). Inlined:
// as a call it cost more than its own work in every step of a small system.
[[gnu::always_inline]] inline bool UniformGravity(const InitialModule& module, const float g[3], float t, bool world,
                    const ParticleSystemPlayback& runtime, float dt, float w[3])
{
    if (!(g[0] * g[0] + g[1] * g[1] + g[2] * g[2] > GravityEpsilon()))
        return false;
    const MinMaxCurve& c = module.gravityModifier;
    const float m = c.GetMode() == kMinMaxCurveConstant ? c.scalar : c.Evaluate(t, 1.0f);
    w[0] = m * dt * g[0], w[1] = m * dt * g[1], w[2] = m * dt * g[2];
    if (!world)
    {
        float lw[3];
        RotateInto(runtime.worldToLocal, w, lw);
        w[0] = lw[0], w[1] = lw[1], w[2] = lw[2];
    }
    return true;
}
} // namespace initialmodule_detail

bool InitialModule::UniformGravityStep(const ParticleSystemSettings& settings, const ParticleSystemPlayback& runtime,
                                       float dt, float w[3]) const
{
    namespace d = initialmodule_detail;
    const int mode = gravityModifier.GetMode();
    if (mode == kMinMaxCurveTwoCurves || mode == kMinMaxCurveTwoConstants)
        return false;
    float g[3];
    GetGravity(g);
    // A constant modifier reads no time.
    const float t = mode == kMinMaxCurveConstant ? 0.0f : d::NormalizedTime(runtime.time, settings);
    return d::UniformGravity(*this, g, t, settings.moveWithTransform == 1, runtime, dt, w);
}

void InitialModule::Update(const ParticleSystemSettings& settings, const ParticleSystemPlayback& runtime,
                           ParticleBuffer& ps, size_t first, size_t end, const float dt[4],
                           bool rotationModulesEnabled) const
{
    namespace d = initialmodule_detail;
    end = std::min(end, ps.GetCount());
    float g[3];
    GetGravity(g);
    const float t = d::NormalizedTime(runtime.time, settings);
    const bool world = settings.moveWithTransform == 1;
    const int mode = gravityModifier.GetMode();
    if (mode == kMinMaxCurveTwoCurves || mode == kMinMaxCurveTwoConstants)
    {
        for (size_t i = first; i < end; i += 4)
        {
            const size_t n = std::min<size_t>(4, end - i);
            float r[4], m[4];
            for (size_t j = 0; j < 4; ++j)
                r[j] = ParticleRandom01(ps.randomSeed[i + std::min(j, n - 1)], kParticleRandomGravityModifier);
            d::Eval4(gravityModifier, t, r, m);
            for (size_t j = 0; j < n; ++j)
            {
                float v[3] = {dt[j] * g[0], dt[j] * g[1], dt[j] * g[2]}, lv[3];
                if (!world)
                {
                    d::RotateInto(runtime.worldToLocal, v, lv);
                    v[0] = lv[0], v[1] = lv[1], v[2] = lv[2];
                }
                for (int a = 0; a < 3; ++a)
                    ps.velocity[a][i + j] += v[a] * m[j];
            }
        }
    }
    else if (float w[3]; d::UniformGravity(*this, g, t, world, runtime, dt[0], w))
    {
        // Axes without gravity are left alone (adding zero changes nothing but -0).
        for (int a = 0; a < 3; ++a)
        {
            if (w[a] == 0.0f)
                continue;
            float* v = ps.velocity[a].data();
            const float add = w[a];
            size_t i = first;
            for (; i + 4 <= end; i += 4)
            {
                float q[4];
                for (size_t j = 0; j < 4; ++j)
                    q[j] = v[i + j];
                for (size_t j = 0; j < 4; ++j)
                    v[i + j] = q[j] + add;
            }
            for (; i < end; ++i)
                v[i] += add;
        }
    }
    for (int a = 0; a < 3; ++a)
        std::fill(ps.animatedVelocity[a].data() + first, ps.animatedVelocity[a].data() + end, 0.0f);
    if (ps.usesRotationalSpeed && rotationModulesEnabled)
        for (int a = ps.uses3DRotation ? 0 : 2; a < 3; ++a)
            for (size_t i = first; i < end; ++i)
                ps.rotationalSpeed[a][i] = 0.0f;
}

void InitialModule::GenerateStartValues(const ParticleSystemSettings& settings, ParticleBuffer& ps,
                                        const Matrix4x4f& emissionTransform, size_t first, float emissionTime)
{
    namespace d = initialmodule_detail;
    const size_t count = ps.GetCount();
    const float t = d::NormalizedTime(emissionTime, settings);
    const Vector3f dir = d::Direction(emissionTransform);
    const Vector3f pos(emissionTransform[12], emissionTransform[13], emissionTransform[14]);
    const ColorRGBA32 tint = d::FromPacked(inheritedColor);
    const bool axisGiven =
        inheritedAxis[0] * inheritedAxis[0] + inheritedAxis[1] * inheritedAxis[1] + inheritedAxis[2] * inheritedAxis[2] >
        1e-5f;
    for (size_t i = first; i < count; i += 4)
    {
        const size_t n = std::min<size_t>(4, count - i);
        uint32_t seeds[4];
        float r[4], v[4];
        random.Get(seeds);
        float sign[4];
        for (size_t j = 0; j < 4; ++j)
            sign[j] = ParticleRandom01(seeds[j], kParticleRandomRotationSign) > randomizeRotationDirection ? 1.0f : -1.0f;
        for (size_t j = 0; j < n; ++j)
        {
            const size_t k = i + j;
            ps.randomSeed[k] = seeds[j];
            ps.position[0][k] = pos.x, ps.position[1][k] = pos.y, ps.position[2][k] = pos.z;
            ps.velocity[0][k] = dir.x, ps.velocity[1][k] = dir.y, ps.velocity[2][k] = dir.z;
            for (int a = 0; a < 3; ++a)
                ps.animatedVelocity[a][k] = 0.0f;
            ps.lifetimePercent[k] = 0.0f;
        }
        random.GetFloat(r);
        d::Eval4(startLifetime, t, r, v);
        for (size_t j = 0; j < n; ++j)
            ps.invStartLifetime[i + j] = 1.0f / std::max(v[j], 1e-5f);
        random.GetFloat(r);
        float sx[4];
        d::Eval4(startSize, t, r, sx);
        for (size_t j = 0; j < 4; ++j)
            sx[j] = std::max(0.0f, sx[j]);
        for (size_t j = 0; j < n; ++j)
            ps.startSize[0][i + j] = inheritedSize[0] * sx[j];
        if (ps.uses3DSize)
        {
            float sy[4], sz[4];
            if (size3D)
            {
                random.GetFloat(r);
                d::Eval4(startSizeY, t, r, sy);
                random.GetFloat(r);
                d::Eval4(startSizeZ, t, r, sz);
                for (size_t j = 0; j < 4; ++j)
                    sy[j] = std::max(0.0f, sy[j]), sz[j] = std::max(0.0f, sz[j]);
            }
            else
                for (size_t j = 0; j < 4; ++j)
                    sy[j] = sz[j] = sx[j];
            for (size_t j = 0; j < n; ++j)
            {
                ps.startSize[1][i + j] = inheritedSize[1] * sy[j];
                ps.startSize[2][i + j] = inheritedSize[2] * sz[j];
            }
        }
        if (ps.usesCurrentSize)
            for (int a = 0; a < 3; ++a)
                for (size_t j = 0; j < n; ++j)
                    if (i + j < ps.size[a].size() && i + j < ps.startSize[a].size())
                        ps.size[a][i + j] = ps.startSize[a][i + j];
        random.GetFloat(r);
        d::Eval4(startRotation, t, r, v);
        for (size_t j = 0; j < n; ++j)
            ps.rotation[2][i + j] = sign[j] * (inheritedRotation[2] + v[j]);
        if (ps.uses3DRotation)
        {
            float rx[4] = {0, 0, 0, 0}, ry[4] = {0, 0, 0, 0};
            if (rotation3D)
            {
                random.GetFloat(r);
                d::Eval4(startRotationX, t, r, rx);
                random.GetFloat(r);
                d::Eval4(startRotationY, t, r, ry);
                for (size_t j = 0; j < 4; ++j)
                {
                    rx[j] = sign[j] * (inheritedRotation[0] + rx[j]);
                    ry[j] = sign[j] * (inheritedRotation[1] + ry[j]);
                }
            }
            for (size_t j = 0; j < n; ++j)
                ps.rotation[0][i + j] = rx[j], ps.rotation[1][i + j] = ry[j];
        }
        if (ps.usesRotationalSpeed)
            for (int a = ps.uses3DRotation ? 0 : 2; a < 3; ++a)
                for (size_t j = 0; j < n; ++j)
                    ps.rotationalSpeed[a][i + j] = 0.0f;
        if (ps.usesInitialVelocity)
            for (int a = 0; a < 3; ++a)
                for (size_t j = 0; j < n; ++j)
                    ps.initialVelocity[a][i + j] = 0.0f;
        random.GetFloat(r);
        ColorRGBA32 c[4];
        const float ts[4] = {t, t, t, t};
        startColor.Evaluate4(ts, r, c);
        for (size_t j = 0; j < n; ++j)
        {
            const size_t k = i + j;
            ps.color[k] = MultiplyColor32(c[j], tint);
            if (ps.usesAxisOfRotation)
            {
                ps.axisOfRotation[0][k] = axisGiven ? inheritedAxis[0] : 0.0f;
                ps.axisOfRotation[1][k] = axisGiven ? inheritedAxis[1] : 0.0f;
                ps.axisOfRotation[2][k] = axisGiven ? inheritedAxis[2] : 1.0f;
            }
            d::ClearExtras(ps, k);
        }
    }
}

size_t InitialModule::GenerateAgedStartValues(const ParticleSystemSettings& settings, ParticleBuffer& ps,
                                              const Matrix4x4f& emissionTransform, const Vector3f& emitterVelocity,
                                              const AgedEmissionBatch& batch)
{
    namespace d = initialmodule_detail;
    const float t = d::NormalizedTime(batch.time, settings);
    const Vector3f dir = d::Direction(emissionTransform);
    const Vector3f pos(emissionTransform[12], emissionTransform[13], emissionTransform[14]);
    size_t appended = 0;
    for (uint32_t b = 0; size_t(b) * 4 < batch.count; ++b)
    {
        const size_t lanes = std::min<size_t>(4, batch.count - size_t(b) * 4);
        float r[4], life[4], remaining[4];
        random.GetFloat(r);
        d::Eval4(startLifetime, t, r, life);
        bool anyAlive = false;
        for (size_t j = 0; j < 4; ++j)
        {
            life[j] = std::max(life[j], 1e-6f);
            const size_t lane = size_t(b) * 4 + j;
            remaining[j] = life[j] - batch.firstElapsed -
                           (lane < batch.count ? batch.interval * float(batch.indexOffset + lane) : 0.0f);
            if (j < lanes && remaining[j] > 0.0f)
                anyAlive = true;
        }
        if (!anyAlive)
            continue;
        const size_t k0 = ps.GetCount();
        ps.SetCount(k0 + lanes);
        uint32_t seeds[4];
        random.Get(seeds);
        float sign[4];
        for (size_t j = 0; j < lanes; ++j)
        {
            const size_t k = k0 + j;
            ps.randomSeed[k] = seeds[j];
            ps.position[0][k] = pos.x, ps.position[1][k] = pos.y, ps.position[2][k] = pos.z;
            ps.velocity[0][k] = dir.x, ps.velocity[1][k] = dir.y, ps.velocity[2][k] = dir.z;
            for (int a = 0; a < 3; ++a)
                ps.animatedVelocity[a][k] = 0.0f;
            ps.invStartLifetime[k] = 1.0f / life[j];
            ps.lifetimePercent[k] = (1.0f - remaining[j] / life[j]) * 100.0f;
        }
        for (size_t j = 0; j < 4; ++j)
            sign[j] = ParticleRandom01(seeds[j], kParticleRandomRotationSign) > randomizeRotationDirection ? 1.0f : -1.0f;
        float sx[4], sy[4], sz[4];
        random.GetFloat(r);
        d::Eval4(startSize, t, r, sx);
        for (size_t j = 0; j < 4; ++j)
            sx[j] = std::max(0.0f, sx[j]), sy[j] = sz[j] = sx[j];
        if (ps.uses3DSize && size3D)
        {
            random.GetFloat(r);
            d::Eval4(startSizeY, t, r, sy);
            random.GetFloat(r);
            d::Eval4(startSizeZ, t, r, sz);
            for (size_t j = 0; j < 4; ++j)
                sy[j] = std::max(0.0f, sy[j]), sz[j] = std::max(0.0f, sz[j]);
        }
        float rz[4], rx[4] = {0, 0, 0, 0}, ry[4] = {0, 0, 0, 0};
        random.GetFloat(r);
        d::Eval4(startRotation, t, r, rz);
        if (ps.uses3DRotation && rotation3D)
        {
            random.GetFloat(r);
            d::Eval4(startRotationX, t, r, rx);
            random.GetFloat(r);
            d::Eval4(startRotationY, t, r, ry);
            for (size_t j = 0; j < 4; ++j)
                rx[j] *= sign[j], ry[j] *= sign[j];
        }
        random.GetFloat(r);
        ColorRGBA32 c[4];
        const float ts[4] = {t, t, t, t};
        startColor.Evaluate4(ts, r, c);
        for (size_t j = 0; j < lanes; ++j)
        {
            const size_t k = k0 + j;
            ps.startSize[0][k] = sx[j];
            if (ps.uses3DSize)
                ps.startSize[1][k] = sy[j], ps.startSize[2][k] = sz[j];
            if (ps.usesCurrentSize)
                for (int a = 0; a < 3; ++a)
                    if (k < ps.size[a].size() && k < ps.startSize[a].size())
                        ps.size[a][k] = ps.startSize[a][k];
            ps.rotation[2][k] = sign[j] * rz[j];
            if (ps.uses3DRotation)
                ps.rotation[0][k] = rx[j], ps.rotation[1][k] = ry[j];
            if (ps.usesRotationalSpeed)
                for (int a = ps.uses3DRotation ? 0 : 2; a < 3; ++a)
                    ps.rotationalSpeed[a][k] = 0.0f;
            if (ps.usesInitialVelocity)
                ps.initialVelocity[0][k] = emitterVelocity.x, ps.initialVelocity[1][k] = emitterVelocity.y,
                ps.initialVelocity[2][k] = emitterVelocity.z;
            ps.color[k] = c[j];
            if (ps.usesAxisOfRotation)
                ps.axisOfRotation[0][k] = 0.0f, ps.axisOfRotation[1][k] = 0.0f, ps.axisOfRotation[2][k] = 1.0f;
            d::ClearExtras(ps, k);
        }
        appended += lanes;
    }
    return appended;
}
