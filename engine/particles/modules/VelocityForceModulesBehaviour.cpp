// Velocity over lifetime, limit velocity, inherit velocity (per step), force over lifetime and
// external forces: what they add to the particles' velocities each step, the closed forms of the
// procedural path and the boxes they add to its bounds estimate.
#include <algorithm>
#include <cmath>
#if defined(__SSE__)
#include <xmmintrin.h>
#include "engine/core/math/SimdEstimate.h"
#endif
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

// 1 / sqrt(x) for four lanes: the hardware estimate refined by two Newton steps (x > 0).
inline void ReciprocalSqrt4(const float x[4], float out[4])
{
#if defined(__SSE__)
    const __m128 v = _mm_loadu_ps(x);
    __m128 r = quarn::simd::RsqrtEstimate(v);
    const __m128 half = _mm_set1_ps(0.5f), threeHalves = _mm_set1_ps(1.5f);
    for (int k = 0; k < 2; ++k)
        r = _mm_mul_ps(r, _mm_sub_ps(threeHalves, _mm_mul_ps(_mm_mul_ps(half, v), _mm_mul_ps(r, r))));
    _mm_storeu_ps(out, r);
#else
    for (int j = 0; j < 4; ++j)
        out[j] = 1.0f / std::sqrt(x[j]);
#endif
}

// XorShift128x4 with its four lanes' words side by side, so one step of all four lanes is four-wide
// arithmetic.
struct Lanes4
{
    uint32_t x[4], y[4], z[4], w[4];
    explicit Lanes4(const XorShift128x4& g)
    {
        for (int j = 0; j < 4; ++j)
            x[j] = g.lane[j].x, y[j] = g.lane[j].y, z[j] = g.lane[j].z, w[j] = g.lane[j].w;
    }
    void StoreTo(XorShift128x4& g) const
    {
        for (int j = 0; j < 4; ++j)
            g.lane[j].x = x[j], g.lane[j].y = y[j], g.lane[j].z = z[j], g.lane[j].w = w[j];
    }
    void GetFloat(float out[4])
    {
        uint32_t t[4];
        for (int j = 0; j < 4; ++j)
            t[j] = x[j] ^ (x[j] << 11);
        for (int j = 0; j < 4; ++j)
        {
            x[j] = y[j];
            y[j] = z[j];
            z[j] = w[j];
        }
        for (int j = 0; j < 4; ++j)
            w[j] = w[j] ^ (w[j] >> 19) ^ t[j] ^ (t[j] >> 8);
        for (int j = 0; j < 4; ++j)
            out[j] = Random01(w[j]);
    }
};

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
    const int body = ParticleIntegralBodyOf3(x, y, z);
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
            // Four particles at v[.] + i: the per-lane inputs first, then the lane arithmetic
            // statement by statement (vector code), loads before stores.
            auto block = [&](float* const* v, const float* const* av, const float* ageAt, const uint32_t* seedAt,
                             const float* k) {
                float L[4], x[4], y[4], z[4], ax[4], ay[4], az[4], s2[4], rs[4], scale[4];
                for (size_t j = 0; j < 4; ++j)
                {
                    const float r = random ? ParticleRandom01(seedAt[j], d::kClampRandom) : 0.0f;
                    L[j] = ParticleCurveLane<B>(limit, ageAt[j] * d::kPercentToTime, r);
                }
#if defined(__SSE__)
                (void)x, (void)y, (void)z, (void)ax, (void)ay, (void)az, (void)s2, (void)rs, (void)scale;
                const __m128 AX = _mm_loadu_ps(av[0]), AY = _mm_loadu_ps(av[1]), AZ = _mm_loadu_ps(av[2]);
                const __m128 X = _mm_add_ps(_mm_loadu_ps(v[0]), AX), Y = _mm_add_ps(_mm_loadu_ps(v[1]), AY),
                             Z = _mm_add_ps(_mm_loadu_ps(v[2]), AZ);
                const __m128 S2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(X, X), _mm_mul_ps(Y, Y)), _mm_mul_ps(Z, Z));
                __m128 R = quarn::simd::RsqrtEstimate(S2);
                const __m128 half = _mm_set1_ps(0.5f), threeHalves = _mm_set1_ps(1.5f);
                for (int n = 0; n < 2; ++n)
                    R = _mm_mul_ps(R, _mm_sub_ps(threeHalves, _mm_mul_ps(_mm_mul_ps(half, S2), _mm_mul_ps(R, R))));
                const __m128 inv = _mm_and_ps(_mm_cmpgt_ps(S2, _mm_set1_ps(1e-30f)), R);
                const __m128 speed = _mm_mul_ps(S2, inv);
                const __m128 LL = _mm_loadu_ps(L);
                const __m128 pulled = _mm_add_ps(speed, _mm_mul_ps(_mm_sub_ps(LL, speed), _mm_loadu_ps(k)));
                const __m128 over = _mm_cmpgt_ps(speed, LL);
                const __m128 kept = _mm_or_ps(_mm_and_ps(over, pulled), _mm_andnot_ps(over, speed));
                const __m128 S = _mm_mul_ps(inv, kept);
                _mm_storeu_ps(v[0], _mm_sub_ps(_mm_mul_ps(X, S), AX));
                _mm_storeu_ps(v[1], _mm_sub_ps(_mm_mul_ps(Y, S), AY));
                _mm_storeu_ps(v[2], _mm_sub_ps(_mm_mul_ps(Z, S), AZ));
#else
                for (size_t j = 0; j < 4; ++j)
                    ax[j] = av[0][j], ay[j] = av[1][j], az[j] = av[2][j];
                for (size_t j = 0; j < 4; ++j)
                    x[j] = v[0][j] + ax[j], y[j] = v[1][j] + ay[j], z[j] = v[2][j] + az[j];
                for (size_t j = 0; j < 4; ++j)
                    s2[j] = x[j] * x[j] + y[j] * y[j] + z[j] * z[j];
                d::ReciprocalSqrt4(s2, rs);
                for (size_t j = 0; j < 4; ++j)
                {
                    const float inv = s2[j] > 1e-30f ? rs[j] : 0.0f;
                    const float speed = s2[j] * inv;
                    const float pulled = speed + (L[j] - speed) * k[j];
                    scale[j] = inv * (speed > L[j] ? pulled : speed);
                }
                for (size_t j = 0; j < 4; ++j)
                {
                    v[0][j] = x[j] * scale[j] - ax[j];
                    v[1][j] = y[j] * scale[j] - ay[j];
                    v[2][j] = z[j] * scale[j] - az[j];
                }
#endif
            };
            float k[4] = {kStep, kStep, kStep, kStep};
            size_t i = first;
            for (; i + 4 <= end; i += 4)
            {
                if (ages != nullptr)
                    for (size_t j = 0; j < 4; ++j)
                        k[j] = d::DampFactor(dampen, ages[i + j - first]);
                float* v[3] = {v0 + i, v1 + i, v2 + i};
                const float* av[3] = {av0 + i, av1 + i, av2 + i};
                block(v, av, age + i, seed + i, k);
            }
            if (i < end)
            {
                // The short last group through copies padded with its last particle.
                float lv[3][4], lav[3][4], la[4];
                uint32_t ls[4];
                for (size_t j = 0; j < 4; ++j)
                {
                    const size_t q = std::min(i + j, end - 1);
                    lv[0][j] = v0[q], lv[1][j] = v1[q], lv[2][j] = v2[q];
                    lav[0][j] = av0[q], lav[1][j] = av1[q], lav[2][j] = av2[q];
                    la[j] = age[q];
                    ls[j] = seed[q];
                    if (ages != nullptr)
                        k[j] = d::DampFactor(dampen, ages[q - first]);
                }
                float* v[3] = {lv[0], lv[1], lv[2]};
                const float* av[3] = {lav[0], lav[1], lav[2]};
                block(v, av, la, ls, k);
                for (size_t j = 0; i + j < end; ++j)
                    v0[i + j] = lv[0][j], v1[i + j] = lv[1][j], v2[i + j] = lv[2][j];
            }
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
    const bool identity = M[0] == 1.0f && M[4] == 1.0f && M[8] == 1.0f && M[1] == 0.0f && M[2] == 0.0f &&
                          M[3] == 0.0f && M[5] == 0.0f && M[6] == 0.0f && M[7] == 0.0f;
    ParticleCurveLanes c[3];
    c[0].Prepare(x);
    c[1].Prepare(y);
    c[2].Prepare(z);
    const float* age = ps.lifetimePercent.data();
    const uint32_t* seed = ps.randomSeed.data();
    float* v[3] = {ps.velocity[0].data(), ps.velocity[1].data(), ps.velocity[2].data()};
    // The per-frame generator's lanes side by side for the call (four lanes step as one).
    d::Lanes4 generator(random);
    const bool perFrame = randomizePerFrame;
    DispatchParticleCurveBody(ParticleCurveBodyOf3(x, y, z), [&](auto body) {
        constexpr int B = decltype(body)::value;
        constexpr bool needsRandom = B == kParticleCurveTwoConstants || B == kParticleCurveTwoPolynomials ||
                                     B == kParticleCurveKeyframes;
        // One group of four from i; lanes past `count` are computed but not stored. Three draws
        // per lane of the per-frame generator for every group, also for a short last group and
        // on bodies that ignore them.
        auto group = [&](size_t i, auto count) {
            float r[3][4] = {}, f[3][4], h[4], t[4];
            for (size_t j = 0; j < 4; ++j)
            {
                const size_t k = i + std::min<size_t>(j, count - 1);
                t[j] = age[k] * d::kPercentToTime;
                h[j] = ages == nullptr ? step : ages[k - first];
            }
            if (perFrame)
                for (int a = 0; a < 3; ++a)
                    generator.GetFloat(r[a]);
            else if constexpr (needsRandom)
                for (size_t j = 0; j < 4; ++j)
                    ParticleRandomStream3(seed[i + std::min<size_t>(j, count - 1)], d::kForceRandom, r[0][j], r[1][j],
                                          r[2][j]);
            for (int a = 0; a < 3; ++a)
                for (size_t j = 0; j < 4; ++j)
                    f[a][j] = ParticleCurveLane<B>(c[a], t[j], r[a][j]);
            if (!identity)
                for (size_t j = 0; j < 4; ++j)
                    d::Rotate(M, f[0][j], f[1][j], f[2][j], f[0][j], f[1][j], f[2][j]);
            for (int a = 0; a < 3; ++a)
            {
                if (size_t(count) == 4)
                {
                    float w[4];
                    for (size_t j = 0; j < 4; ++j)
                        w[j] = v[a][i + j];
                    for (size_t j = 0; j < 4; ++j)
                        w[j] += f[a][j] * h[j];
                    for (size_t j = 0; j < 4; ++j)
                        v[a][i + j] = w[j];
                }
                else
                    for (size_t j = 0; j < size_t(count); ++j)
                        v[a][i + j] += f[a][j] * h[j];
            }
        };
        size_t i = first;
        for (; i + 4 <= end; i += 4)
            group(i, std::integral_constant<size_t, 4>());
        if (i < end)
            group(i, end - i);
    });
    generator.StoreTo(random);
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
    const int body = ParticleIntegralBodyOf3(x, y, z);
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
