// Velocity over lifetime, limit velocity, inherit velocity (per step), force over lifetime and
// external forces: what they add to the particles' velocities each step, the closed forms of the
// procedural path and the boxes they add to its bounds estimate.
#include <algorithm>
#include <cmath>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/ParticleWindZones.h"
#include "engine/particles/modules/ParticleCurveLanes.h"

namespace velocityforce_detail
{
constexpr uint32_t kVelocityRandom = 3774601268u; // 0xE0FBD834
constexpr uint32_t kForceRandom = 306581307u;
constexpr uint32_t kClampRandom = 0x13371337u;
constexpr uint32_t kInheritRandom = 0x0033E627u;
constexpr float kPercentToTime = 0.01f;

// v' = M v with M column-major.
inline void Rotate(const float M[9], float x, float y, float z, float& ox, float& oy, float& oz)
{
    ox = M[0] * x + M[3] * y + M[6] * z;
    oy = M[1] * x + M[4] * y + M[7] * z;
    oz = M[2] * x + M[5] * y + M[8] * z;
}

void Copy3x3(const Matrix4x4f& m, float out[9])
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out[3 * c + r] = m.Get(r, c);
}

void Identity3x3(float out[9])
{
    for (int i = 0; i < 9; ++i)
        out[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

// The axis-aligned box around the eight corners of [mn, mx] under the 3x3 part of m.
void TransformBox(const Matrix4x4f& m, Vector3f& mn, Vector3f& mx)
{
    float M[9];
    Copy3x3(m, M);
    Vector3f lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
    for (int k = 0; k < 8; ++k)
    {
        const float x = (k & 1) ? mx.x : mn.x, y = (k & 2) ? mx.y : mn.y, z = (k & 4) ? mx.z : mn.z;
        float o[3];
        Rotate(M, x, y, z, o[0], o[1], o[2]);
        for (int a = 0; a < 3; ++a)
        {
            lo[a] = std::min(lo[a], o[a]);
            hi[a] = std::max(hi[a], o[a]);
        }
    }
    mn = lo;
    mx = hi;
}

void ForceTransformOf(const ParticleSystemSettings& settings, const ParticleSystemPlayback& playback, bool inWorld,
                      float M[9])
{
    ParticleSystem::CalculateForceTransform(M, settings.moveWithTransform == 1, inWorld, playback.localToWorld,
                                            playback.worldToLocal, playback.systemScale);
}

// Per-lane damping fraction of the limit: 1 - (1 - dampen)^(30 dt).
inline float DampFactor(float dampen, float dt)
{
    return 1.0f - std::pow(1.0f - dampen, 30.0f * dt);
}

inline float Limit(float v, float limit, float k)
{
    return v > limit ? v + (limit - v) * k : v;
}

inline float Sign(float v)
{
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

// A spherical zone's reach test: the squared distance from the centre to the box.
float SquaredDistanceToBox(const float c[3], const Vector3f& center, const Vector3f& extents)
{
    float d2 = 0.0f;
    for (int a = 0; a < 3; ++a)
    {
        const float d = std::max(std::fabs(c[a] - center[a]) - extents[a], 0.0f);
        d2 += d * d;
    }
    return d2;
}
} // namespace velocityforce_detail

// ---- transforms ----

void ParticleSystem::CalculateForceTransform(float out[9], bool simulationWorld, bool moduleWorld,
                                             const Matrix4x4f& localToWorld, const Matrix4x4f& worldToLocal,
                                             const Vector3f& scale)
{
    namespace d = velocityforce_detail;
    if (!simulationWorld && !moduleWorld)
        d::Identity3x3(out);
    else if (simulationWorld && moduleWorld)
    {
        for (int i = 0; i < 9; ++i)
            out[i] = 0.0f;
        out[0] = scale.x;
        out[4] = scale.y;
        out[8] = scale.z;
    }
    else if (simulationWorld)
        d::Copy3x3(localToWorld, out);
    else
    {
        d::Copy3x3(worldToLocal, out);
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                out[3 * c + r] *= scale[c];
    }
}

bool ParticleSystem::CalculateClampTransforms(float forward[9], float back[9], bool simulationWorld, bool moduleWorld,
                                              const Matrix4x4f& localToWorld, const Matrix4x4f& worldToLocal)
{
    namespace d = velocityforce_detail;
    if (simulationWorld == moduleWorld)
    {
        d::Identity3x3(forward);
        d::Identity3x3(back);
        return false;
    }
    d::Copy3x3(simulationWorld ? localToWorld : worldToLocal, forward);
    d::Copy3x3(simulationWorld ? worldToLocal : localToWorld, back);
    return true;
}

// ---- velocity over lifetime ----

void VelocityModule::Update(const ParticleSystemSettings& settings, const ParticleSystemPlayback& playback,
                            ParticleBuffer& ps, size_t first, size_t end) const
{
    namespace d = velocityforce_detail;
    end = std::min(end, ps.GetCount());
    if (first >= end)
        return;
    float M[9];
    d::ForceTransformOf(settings, playback, inWorldSpace, M);
    ParticleCurveLanes c[3];
    c[0].Prepare(x);
    c[1].Prepare(y);
    c[2].Prepare(z);
    const float* age = ps.lifetimePercent.data();
    const uint32_t* seed = ps.randomSeed.data();
    float* av0 = ps.animatedVelocity[0].data();
    float* av1 = ps.animatedVelocity[1].data();
    float* av2 = ps.animatedVelocity[2].data();
    DispatchParticleCurveBody(ParticleCurveBodyOf3(x, y, z), [&](auto body) {
        constexpr int B = decltype(body)::value;
        constexpr bool random = B == kParticleCurveTwoConstants || B == kParticleCurveTwoPolynomials ||
                                B == kParticleCurveKeyframes;
        ForEachParticleBlock(first, end, [&](auto width, size_t i) {
            constexpr size_t W = decltype(width)::value;
            float r[3][W] = {}, v[3][W];
            if constexpr (random)
                for (size_t j = 0; j < W; ++j)
                    ParticleRandomStream3(seed[i + j], d::kVelocityRandom, r[0][j], r[1][j], r[2][j]);
            for (size_t j = 0; j < W; ++j)
            {
                const float t = age[i + j] * d::kPercentToTime;
                for (int a = 0; a < 3; ++a)
                    v[a][j] = ParticleCurveLane<B>(c[a], t, r[a][j]);
            }
            for (size_t j = 0; j < W; ++j)
            {
                float ox, oy, oz;
                d::Rotate(M, v[0][j], v[1][j], v[2][j], ox, oy, oz);
                av0[i + j] += ox;
                av1[i + j] += oy;
                av2[i + j] += oz;
            }
        });
    });
}

void VelocityModule::UpdateProcedural(const ParticleSystemSettings& settings, const ParticleSystemPlayback& playback,
                                      ParticleBuffer& ps) const
{
    namespace d = velocityforce_detail;
    const size_t n = ps.GetCount();
    if (n == 0)
        return;
    float M[9];
    d::ForceTransformOf(settings, playback, inWorldSpace, M);
    const int mode = x.GetMode();
    const bool optimized = x.IsOptimized() && y.IsOptimized() && z.IsOptimized();
    const int body = mode == kMinMaxCurveTwoConstants ? kParticleCurveTwoConstants
                     : mode == kMinMaxCurveConstant   ? kParticleCurveConstant
                     : optimized                      ? kParticleCurvePolynomial
                                                      : kParticleCurveKeyframes;
    const MinMaxCurve* curves[3] = {&x, &y, &z};
    ParticleCurveIntegral integral[3];
    for (int a = 0; a < 3; ++a)
        integral[a].Prepare(*curves[a], body, 1);
    for (size_t i = 0; i < n; ++i)
    {
        const float t = ps.lifetimePercent[i] * d::kPercentToTime;
        const float inv = ps.invStartLifetime[i];
        float r[3];
        ParticleRandomStream3(ps.randomSeed[i], d::kVelocityRandom, r[0], r[1], r[2]);
        float D[3], v[3];
        for (int a = 0; a < 3; ++a)
        {
            D[a] = integral[a].Evaluate(t, r[a]) / inv;
            v[a] = curves[a]->Evaluate(t, r[a]);
        }
        float o[3];
        d::Rotate(M, D[0], D[1], D[2], o[0], o[1], o[2]);
        for (int a = 0; a < 3; ++a)
            ps.position[a][i] += o[a];
        d::Rotate(M, v[0], v[1], v[2], o[0], o[1], o[2]);
        for (int a = 0; a < 3; ++a)
            ps.animatedVelocity[a][i] += o[a];
    }
}

void VelocityModule::CalculateProceduralBounds(Vector3f& boxMin, Vector3f& boxMax, const Matrix4x4f& worldToLocal,
                                               float maxLifetime) const
{
    const MinMaxCurve* curves[3] = {&x, &y, &z};
    for (int a = 0; a < 3; ++a)
    {
        float lo = 0.0f, hi = 0.0f;
        MinMaxCurve::FindMinMaxIntegrated(*curves[a], lo, hi);
        boxMin[a] = lo * maxLifetime;
        boxMax[a] = hi * maxLifetime;
    }
    if (inWorldSpace)
        velocityforce_detail::TransformBox(worldToLocal, boxMin, boxMax);
}

// ---- limit velocity over lifetime ----

void ClampVelocityModule::Update(const ParticleSystemSettings& settings, const ParticleSystemPlayback& playback,
                                 ParticleBuffer& ps, size_t first, size_t end, float step, const float* ages) const
{
    namespace d = velocityforce_detail;
    end = std::min(end, ps.GetCount());
    if (first >= end)
        return;
    const float* age = ps.lifetimePercent.data();
    const uint32_t* seed = ps.randomSeed.data();
    float* v0 = ps.velocity[0].data();
    float* v1 = ps.velocity[1].data();
    float* v2 = ps.velocity[2].data();
    const float* av0 = ps.animatedVelocity[0].data();
    const float* av1 = ps.animatedVelocity[1].data();
    const float* av2 = ps.animatedVelocity[2].data();
    // One power per call for the regular step; newborn particles each have their own.
    const float kStep = d::DampFactor(dampen, step);
    auto dampOf = [&](size_t i) { return ages == nullptr ? kStep : d::DampFactor(dampen, ages[i - first]); };

    if (!separateAxis)
    {
        ParticleCurveLanes limit;
        limit.Prepare(magnitude);
        DispatchParticleCurveBody(ParticleCurveBodyOf(magnitude), [&](auto body) {
            constexpr int B = decltype(body)::value;
            constexpr bool random = B == kParticleCurveTwoConstants || B == kParticleCurveTwoPolynomials ||
                                    B == kParticleCurveKeyframes;
            ForEachParticleBlock(first, end, [&](auto width, size_t i) {
                constexpr size_t W = decltype(width)::value;
                for (size_t j = 0; j < W; ++j)
                {
                    const size_t k = i + j;
                    const float r = random ? ParticleRandom01(seed[k], d::kClampRandom) : 0.0f;
                    const float L = ParticleCurveLane<B>(limit, age[k] * d::kPercentToTime, r);
                    const float x = v0[k] + av0[k], y = v1[k] + av1[k], z = v2[k] + av2[k];
                    const float s2 = x * x + y * y + z * z;
                    const float inv = s2 > 1e-30f ? 1.0f / std::sqrt(s2) : 0.0f;
                    const float speed = s2 * inv;
                    const float limited = speed > 0.0f ? d::Limit(speed, L, dampOf(k)) : 0.0f;
                    v0[k] = x * inv * limited - av0[k];
                    v1[k] = y * inv * limited - av1[k];
                    v2[k] = z * inv * limited - av2[k];
                }
            });
        });
        return;
    }

    float F[9], Bk[9];
    const bool change = ParticleSystem::CalculateClampTransforms(F, Bk, settings.moveWithTransform == 1, inWorldSpace,
                                                                 playback.localToWorld, playback.worldToLocal);
    for (size_t k = first; k < end; ++k)
    {
        float r[3];
        ParticleRandomStream3(seed[k], d::kClampRandom, r[0], r[1], r[2]);
        const float t = age[k] * d::kPercentToTime;
        const float L[3] = {x.Evaluate(t, r[0]), y.Evaluate(t, r[1]), z.Evaluate(t, r[2])};
        float V[3] = {v0[k] + av0[k], v1[k] + av1[k], v2[k] + av2[k]};
        if (change)
            d::Rotate(F, V[0], V[1], V[2], V[0], V[1], V[2]);
        const float damp = dampOf(k);
        float C[3];
        for (int a = 0; a < 3; ++a)
            C[a] = d::Sign(V[a]) * d::Limit(std::fabs(V[a]), L[a], damp);
        // The limited velocity goes back into the simulation space before the step's animated
        // velocity, which is already there, is taken off.
        if (change)
            d::Rotate(Bk, C[0], C[1], C[2], C[0], C[1], C[2]);
        v0[k] = C[0] - av0[k];
        v1[k] = C[1] - av1[k];
        v2[k] = C[2] - av2[k];
    }
}

// ---- inherit velocity, per step ----

void InheritVelocityModule::Update(const ParticleSystemSettings& settings, const ParticleSystemPlayback& playback,
                                   ParticleBuffer& ps, size_t first, size_t end) const
{
    namespace d = velocityforce_detail;
    end = std::min(end, ps.GetCount());
    if (first >= end || settings.moveWithTransform != 1)
        return;
    const int curveMode = m_Curve.GetMode();
    const bool constantFactor = curveMode != kMinMaxCurveCurve && curveMode != kMinMaxCurveTwoCurves;
    if (m_Mode == 0 && (constantFactor || !ps.usesInitialVelocity))
        return;
    if (m_Mode != 0 && m_Mode != 1)
        return;
    ParticleCurveLanes factor;
    factor.Prepare(m_Curve);
    const Vector3f u = playback.emitterVelocity;
    const float* age = ps.lifetimePercent.data();
    const uint32_t* seed = ps.randomSeed.data();
    if (m_Mode == 1 && curveMode == kMinMaxCurveConstant)
    {
        // One product for every particle.
        const Vector3f add = u * m_Curve.scalar;
        for (int a = 0; a < 3; ++a)
        {
            float* av = ps.animatedVelocity[a].data();
            for (size_t i = first; i < end; ++i)
                av[i] += add[a];
        }
        return;
    }
    DispatchParticleCurveBody(ParticleCurveBodyOf(m_Curve), [&](auto body) {
        constexpr int B = decltype(body)::value;
        for (size_t i = first; i < end; ++i)
        {
            const float r = ParticleRandom01(seed[i], d::kInheritRandom);
            const float k = ParticleCurveLane<B>(factor, age[i] * d::kPercentToTime, r);
            for (int a = 0; a < 3; ++a)
            {
                const float source = m_Mode == 1 ? u[a] : ps.initialVelocity[a][i];
                ps.animatedVelocity[a][i] += source * k;
            }
        }
    });
}

// ---- force over lifetime ----

void ForceModule::Update(const ParticleSystemSettings& settings, const ParticleSystemPlayback& playback,
                         ParticleBuffer& ps, size_t first, size_t end, float step, const float* ages)
{
    namespace d = velocityforce_detail;
    end = std::min(end, ps.GetCount());
    if (first >= end)
        return;
    float M[9];
    d::ForceTransformOf(settings, playback, inWorldSpace, M);
    ParticleCurveLanes c[3];
    c[0].Prepare(x);
    c[1].Prepare(y);
    c[2].Prepare(z);
    const float* age = ps.lifetimePercent.data();
    const uint32_t* seed = ps.randomSeed.data();
    float* v0 = ps.velocity[0].data();
    float* v1 = ps.velocity[1].data();
    float* v2 = ps.velocity[2].data();
    const bool perFrame = randomizePerFrame;
    XorShift128x4& generator = random;
    DispatchParticleCurveBody(ParticleCurveBodyOf3(x, y, z), [&](auto body) {
        constexpr int B = decltype(body)::value;
        constexpr bool needsRandom = B == kParticleCurveTwoConstants || B == kParticleCurveTwoPolynomials ||
                                     B == kParticleCurveKeyframes;
        // Group draws of the per-frame generator: three per lane for every group of four, also
        // for the particles of a short last group and on bodies that ignore them.
        float group[3][4] = {};
        auto drawGroup = [&]() {
            for (int a = 0; a < 3; ++a)
                generator.GetFloat(group[a]);
        };
        ForEachParticleBlock(first, end, [&](auto width, size_t i) {
            constexpr size_t W = decltype(width)::value;
            const size_t lane = (i - first) & 3;
            if (perFrame && lane == 0)
                drawGroup();
            float r[3][W] = {}, f[3][W];
            for (size_t j = 0; j < W; ++j)
            {
                if (perFrame)
                    for (int a = 0; a < 3; ++a)
                        r[a][j] = group[a][lane + j];
                else if constexpr (needsRandom)
                    ParticleRandomStream3(seed[i + j], d::kForceRandom, r[0][j], r[1][j], r[2][j]);
                const float t = age[i + j] * d::kPercentToTime;
                for (int a = 0; a < 3; ++a)
                    f[a][j] = ParticleCurveLane<B>(c[a], t, r[a][j]);
            }
            for (size_t j = 0; j < W; ++j)
            {
                const float h = ages == nullptr ? step : ages[i + j - first];
                float ox, oy, oz;
                d::Rotate(M, f[0][j], f[1][j], f[2][j], ox, oy, oz);
                v0[i + j] += ox * h;
                v1[i + j] += oy * h;
                v2[i + j] += oz * h;
            }
        });
    });
}

void ForceModule::UpdateProcedural(const ParticleSystemSettings& settings, const ParticleSystemPlayback& playback,
                                   ParticleBuffer& ps) const
{
    namespace d = velocityforce_detail;
    const size_t n = ps.GetCount();
    if (n == 0)
        return;
    float M[9];
    d::ForceTransformOf(settings, playback, inWorldSpace, M);
    const int mode = x.GetMode();
    const bool optimized = x.IsOptimized() && y.IsOptimized() && z.IsOptimized();
    const int body = mode == kMinMaxCurveConstant       ? kParticleCurveConstant
                     : mode == kMinMaxCurveTwoConstants ? kParticleCurveTwoConstants
                     : optimized                        ? kParticleCurvePolynomial
                                                        : kParticleCurveKeyframes;
    const MinMaxCurve* curves[3] = {&x, &y, &z};
    ParticleCurveIntegral once[3], twice[3];
    for (int a = 0; a < 3; ++a)
    {
        once[a].Prepare(*curves[a], body, 1);
        twice[a].Prepare(*curves[a], body, 2);
    }
    for (size_t i = 0; i < n; ++i)
    {
        const float t = ps.lifetimePercent[i] * d::kPercentToTime;
        const float L = 1.0f / ps.invStartLifetime[i];
        float r[3];
        ParticleRandomStream3(ps.randomSeed[i], d::kForceRandom, r[0], r[1], r[2]);
        float dv[3], dp[3];
        for (int a = 0; a < 3; ++a)
        {
            dv[a] = L * once[a].Evaluate(t, r[a]);
            dp[a] = L * L * twice[a].Evaluate(t, r[a]);
        }
        float o[3];
        d::Rotate(M, dv[0], dv[1], dv[2], o[0], o[1], o[2]);
        for (int a = 0; a < 3; ++a)
            ps.velocity[a][i] += o[a];
        d::Rotate(M, dp[0], dp[1], dp[2], o[0], o[1], o[2]);
        for (int a = 0; a < 3; ++a)
            ps.position[a][i] += o[a];
    }
}

void ForceModule::CalculateProceduralBounds(Vector3f& boxMin, Vector3f& boxMax, const Matrix4x4f& worldToLocal,
                                            float maxLifetime) const
{
    const MinMaxCurve* curves[3] = {&x, &y, &z};
    const float T2 = maxLifetime * maxLifetime;
    for (int a = 0; a < 3; ++a)
    {
        float lo = 0.0f, hi = 0.0f;
        MinMaxCurve::FindMinMaxDoubleIntegrated(*curves[a], lo, hi);
        boxMin[a] = lo * T2;
        boxMax[a] = hi * T2;
    }
    if (inWorldSpace)
        velocityforce_detail::TransformBox(worldToLocal, boxMin, boxMax);
}

// ---- external forces ----

void ExternalForcesModule::BeginUpdate(ParticleUpdateContext& context)
{
    EndUpdate(context);
    const ParticleWindZoneServices& s = GetParticleWindZoneServices();
    context.windTime = s.windTime != nullptr ? float(s.windTime()) : 0.0f;
    const size_t count = s.activeZoneCount != nullptr && s.getZone != nullptr ? s.activeZoneCount() : 0;
    if (count == 0)
        return;
    context.windZones = static_cast<WindZoneRecord*>(
        QUARN_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(WindZoneRecord) * count, 16));
    context.windZoneCount = count;
}

void ExternalForcesModule::GatherWindZones(ParticleUpdateContext& context)
{
    const ParticleWindZoneServices& s = GetParticleWindZoneServices();
    size_t kept = 0;
    for (size_t i = 0; i < context.windZoneCount; ++i)
    {
        ParticleWindZoneSource zone;
        if (s.getZone == nullptr || !s.getZone(i, zone))
            continue;
        WindZoneRecord& r = context.windZones[kept++];
        for (int a = 0; a < 3; ++a)
        {
            r.position[a] = zone.localToWorld.Get(a, 3);
            r.direction[a] = zone.localToWorld.Get(a, 2);
        }
        r.mode = zone.mode;
        r.radius = zone.radius;
        r.strength = WindZoneStrength(zone, context.windTime);
    }
    // A zone that went away between the count and the gather is left out.
    context.windZoneCount = kept;
}

void ExternalForcesModule::EndUpdate(ParticleUpdateContext& context)
{
    if (context.windZones != nullptr)
        QUARN_FREE(kMemTempJobAlloc, context.windZones);
    context.windZones = nullptr;
    context.windZoneCount = 0;
}

void ExternalForcesModule::Update(const ParticleUpdateContext& context, ParticleBuffer& ps, size_t first, size_t end,
                                  float step, const float* ages) const
{
    namespace d = velocityforce_detail;
    end = std::min(end, ps.GetCount());
    if (first >= end || context.windZoneCount == 0)
        return;
    const ParticleSystemPlayback& p = *context.playback;
    const bool world = context.settings->moveWithTransform == 1;
    Matrix4x4f T;
    if (world)
        T.SetIdentity();
    else
        T = p.worldToLocal;
    float R[9];
    d::Copy3x3(T, R);
    const Vector3f boxCenter = (p.boundsMin + p.boundsMax) * 0.5f;
    const Vector3f boxExtents = (p.boundsMax - p.boundsMin) * 0.5f;
    float* v[3] = {ps.velocity[0].data(), ps.velocity[1].data(), ps.velocity[2].data()};
    const float* pos[3] = {ps.position[0].data(), ps.position[1].data(), ps.position[2].data()};
    for (size_t z = 0; z < context.windZoneCount; ++z)
    {
        const WindZoneRecord& zone = context.windZones[z];
        float c[3], dir[3];
        d::Rotate(R, zone.position[0], zone.position[1], zone.position[2], c[0], c[1], c[2]);
        for (int a = 0; a < 3; ++a)
            c[a] += T.Get(a, 3);
        d::Rotate(R, zone.direction[0], zone.direction[1], zone.direction[2], dir[0], dir[1], dir[2]);
        const float scale = zone.strength * multiplier;
        if (zone.mode == 0)
        {
            for (size_t i = first; i < end; ++i)
            {
                const float f = (ages == nullptr ? step : ages[i - first]) * scale;
                for (int a = 0; a < 3; ++a)
                    v[a][i] += dir[a] * f;
            }
        }
        else if (zone.mode == 1)
        {
            if (!(d::SquaredDistanceToBox(c, boxCenter, boxExtents) < zone.radius * zone.radius))
                continue;
            const float invRadius = 1.0f / zone.radius;
            for (size_t i = first; i < end; ++i)
            {
                const float f = (ages == nullptr ? step : ages[i - first]) * scale;
                const float dx = c[0] - pos[0][i], dy = c[1] - pos[1][i], dz = c[2] - pos[2][i];
                const float m = dx * dx + dy * dy + dz * dz;
                const float inv = m > 1e-30f ? 1.0f / std::sqrt(m) : 0.0f;
                const float distance = m * inv;
                const float q = std::min(std::max(distance * invRadius, 0.0f), 1.0f);
                const float falloff = 1.0f - q * q;
                const float k = f * falloff * inv;
                v[0][i] += dx * k;
                v[1][i] += dy * k;
                v[2][i] += dz * k;
            }
        }
    }
}
