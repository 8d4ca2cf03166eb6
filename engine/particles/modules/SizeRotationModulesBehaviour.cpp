// Size over lifetime and by speed (multipliers of the start size, never below 0) and rotation
// over lifetime and by speed (angular velocity for this step, turning either way by the draw the
// start rotation's sign uses).
#include <algorithm>
#include <cmath>
#include "engine/particles/MinMaxCurve.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/PolynomialCurve.h"
#include "engine/particles/modules/ParticleCurveLanes.h"
#include "engine/particles/modules/ParticleModuleKernels.h"

namespace sizerotation_detail
{
constexpr uint32_t kSizeRandom = 0x8D2C8431u;
constexpr uint32_t kSizeBySpeedRandom = 0xF3857F6Fu;
constexpr uint32_t kRotationRandom = 0x6AED452Eu;
constexpr uint32_t kRotationBySpeedRandom = 0xDEC4AEA1u;

inline float Speed(float x, float y, float z)
{
    const float sq = x * x + y * y + z * z;
    return sq > 0.0f ? std::sqrt(sq) : 0.0f;
}

inline float SpeedAt(const ParticleBuffer& ps, size_t i)
{
    return Speed(ps.velocity[0][i] + ps.animatedVelocity[0][i], ps.velocity[1][i] + ps.animatedVelocity[1][i],
                 ps.velocity[2][i] + ps.animatedVelocity[2][i]);
}

// Curve time of a speed through a range: speeds at or below x map to 0, at or above y to 1.
inline float SpeedTime(float speed, float rx, float ry)
{
    const float scale = 1.0f / (ry - rx);
    const float offset = -rx * scale;
    const float t = speed * scale + offset;
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

inline const MinMaxCurve& AxisCurve(int axis, bool separate, const MinMaxCurve& c0, const MinMaxCurve& c1,
                                    const MinMaxCurve& c2)
{
    if (!separate)
        return c0;
    return axis == 0 ? c0 : (axis == 1 ? c1 : c2);
}

// Multipliers of one axis for particles [first, end) by curve time from `timeOf`: the curve's
// body is chosen once, the random draw made only when the body needs it.
template <class TimeOf>
void EvaluateRange(const MinMaxCurve& curve, const ParticleBuffer& ps, size_t first, size_t end, uint32_t randomOffset,
                   TimeOf timeOf, float* out)
{
    ParticleCurveLanes lanes;
    lanes.Prepare(curve);
    const uint32_t* seed = ps.randomSeed.data();
    DispatchParticleCurveBody(ParticleCurveBodyOf(curve), [&](auto body) {
        constexpr int B = decltype(body)::value;
        constexpr bool random = B == kParticleCurveTwoConstants || B == kParticleCurveTwoPolynomials ||
                                B == kParticleCurveKeyframes;
        for (size_t i = first; i < end; ++i)
        {
            const float r = random ? ParticleRandom01(seed[i], randomOffset) : 0.0f;
            out[i - first] = ParticleCurveLane<B>(lanes, timeOf(i), r);
        }
    });
}

// sign = +1 when the particle's draw is above the flip probability.
inline float TurnSign(uint32_t seed, float flipProbability)
{
    return ParticleRandom01(seed, kParticleRandomRotationSign) > flipProbability ? 1.0f : -1.0f;
}

// The integral of the curve from 0 to t (the procedural rotation).
float IntegrateCurve(const MinMaxCurve& curve, float t, float r)
{
    const int mode = curve.GetMode();
    if (mode == kMinMaxCurveConstant)
        return t * curve.scalar;
    if (mode == kMinMaxCurveTwoConstants)
        return t * (curve.minScalar + r * (curve.scalar - curve.minScalar));
    DualOptimizedCurve optimized;
    if (curve.GetDualOptimized(optimized))
    {
        optimized.Integrate();
        const float hi = optimized.maxCurve.EvaluateIntegrated(t);
        const float lo = mode == kMinMaxCurveTwoCurves ? optimized.minCurve.EvaluateIntegrated(t) : hi;
        return lo + r * (hi - lo);
    }
    DualPolynomialCurve generic;
    generic.Build(curve);
    generic.Integrate();
    const float hi = generic.maxCurve.EvaluateIntegrated(t);
    const float lo = mode == kMinMaxCurveTwoCurves ? generic.minCurve.EvaluateIntegrated(t) : hi;
    return lo + r * (hi - lo);
}
} // namespace sizerotation_detail

// ---- size ----

void SizeModule::Update(ParticleBuffer& ps, size_t first, size_t end) const
{
    namespace d = sizerotation_detail;
    end = std::min(end, ps.GetCount());
    if (!ps.usesCurrentSize || first >= end)
        return;
    dynamic_array<float> m(kMemTempAlloc);
    m.resize_uninitialized(end - first);
    const int axes = ps.uses3DSize ? 3 : 1;
    for (int a = 0; a < axes; ++a)
    {
        const MinMaxCurve& c = d::AxisCurve(a, separateAxes, curve, y, z);
        EvaluateCurveOverLifetime(c, ps.lifetimePercent.data(), ps.randomSeed.data(), d::kSizeRandom, first, end,
                                  m.data());
        const float* src = ps.startSize[a].data();
        float* dst = ps.size[a].data();
        for (size_t i = first; i < end; ++i)
            dst[i] = src[i] * std::max(0.0f, m[i - first]);
    }
}

void SizeBySpeedModule::Update(ParticleBuffer& ps, size_t first, size_t end, bool sizeModuleRan) const
{
    namespace d = sizerotation_detail;
    end = std::min(end, ps.GetCount());
    if (!ps.usesCurrentSize || first >= end)
        return;
    dynamic_array<float> m(kMemTempAlloc);
    m.resize_uninitialized(end - first);
    const float rx = range.x, ry = range.y;
    const int axes = ps.uses3DSize ? 3 : 1;
    for (int a = 0; a < axes; ++a)
    {
        const MinMaxCurve& c = d::AxisCurve(a, separateAxes, curve, y, z);
        d::EvaluateRange(c, ps, first, end, d::kSizeBySpeedRandom,
                         [&](size_t k) { return d::SpeedTime(d::SpeedAt(ps, k), rx, ry); }, m.data());
        const float* src = sizeModuleRan ? ps.size[a].data() : ps.startSize[a].data();
        float* dst = ps.size[a].data();
        for (size_t i = first; i < end; ++i)
            dst[i] = src[i] * std::max(0.0f, m[i - first]);
    }
}

void SizeModule::ScaleSize(const ParticleSizeQuery& p, bool threeAxes, float size[3]) const
{
    namespace d = sizerotation_detail;
    const float t = p.startLifetime != 0.0f ? (p.startLifetime - p.remainingLifetime) / p.startLifetime : 0.0f;
    const float r = ParticleRandom01(p.randomSeed, d::kSizeRandom);
    for (int a = 0; a < (threeAxes ? 3 : 1); ++a)
        size[a] *= std::max(0.0f, d::AxisCurve(a, separateAxes, curve, y, z).Evaluate(t, r));
}

void SizeBySpeedModule::ScaleSize(const ParticleSizeQuery& p, bool threeAxes, float size[3]) const
{
    namespace d = sizerotation_detail;
    const Vector3f v = p.velocity + p.animatedVelocity;
    const float t = d::SpeedTime(d::Speed(v.x, v.y, v.z), range.x, range.y);
    const float r = ParticleRandom01(p.randomSeed, d::kSizeBySpeedRandom);
    for (int a = 0; a < (threeAxes ? 3 : 1); ++a)
        size[a] *= std::max(0.0f, d::AxisCurve(a, separateAxes, curve, y, z).Evaluate(t, r));
}

// ---- rotation ----

namespace sizerotation_detail
{
template <class TimeOf>
void AddAngularVelocity(ParticleBuffer& ps, size_t first, size_t end, float flipProbability, bool separateAxes,
                        const MinMaxCurve& cx, const MinMaxCurve& cy, const MinMaxCurve& cz, uint32_t randomOffset,
                        TimeOf timeOf)
{
    end = std::min(end, ps.GetCount());
    if (!ps.usesRotationalSpeed || first >= end)
        return;
    dynamic_array<float> m(kMemTempAlloc);
    m.resize_uninitialized(end - first);
    const MinMaxCurve* curves[3] = {&cx, &cy, &cz};
    const int firstAxis = separateAxes && ps.uses3DRotation ? 0 : 2;
    for (int a = firstAxis; a < 3; ++a)
    {
        EvaluateRange(*curves[a], ps, first, end, randomOffset, timeOf, m.data());
        float* w = ps.rotationalSpeed[a].data();
        const uint32_t* seed = ps.randomSeed.data();
        for (size_t i = first; i < end; ++i)
        {
            const float sign = ParticleRandom01(seed[i], kParticleRandomRotationSign) > flipProbability ? 1.0f : -1.0f;
            w[i] += sign * m[i - first];
        }
    }
}
} // namespace sizerotation_detail

void RotationModule::Update(ParticleBuffer& ps, size_t first, size_t end, float flipProbability) const
{
    namespace d = sizerotation_detail;
    const float* age = ps.lifetimePercent.data();
    d::AddAngularVelocity(ps, first, end, flipProbability, separateAxes, x, y, curve, d::kRotationRandom,
                          [age](size_t k) { return age[k] * 0.01f; });
}

void RotationBySpeedModule::Update(ParticleBuffer& ps, size_t first, size_t end, float flipProbability) const
{
    namespace d = sizerotation_detail;
    const float rx = range.x, ry = range.y;
    d::AddAngularVelocity(ps, first, end, flipProbability, separateAxes, x, y, curve, d::kRotationBySpeedRandom,
                          [&ps, rx, ry](size_t k) { return d::SpeedTime(d::SpeedAt(ps, k), rx, ry); });
}

void RotationModule::UpdateProcedural(ParticleBuffer& ps, float flipProbability) const
{
    namespace d = sizerotation_detail;
    const size_t count = ps.GetCount();
    const MinMaxCurve* curves[3] = {&x, &y, &curve};
    const int firstAxis = separateAxes && ps.uses3DRotation ? 0 : 2;
    for (int a = firstAxis; a < 3; ++a)
    {
        float* rot = ps.rotation[a].data();
        for (size_t i = 0; i < count; ++i)
        {
            const float t = ps.lifetimePercent[i] * 0.01f;
            const float r = ParticleRandom01(ps.randomSeed[i], d::kRotationRandom);
            const float lifetime = 1.0f / ps.invStartLifetime[i];
            rot[i] += lifetime * d::TurnSign(ps.randomSeed[i], flipProbability) * d::IntegrateCurve(*curves[a], t, r);
        }
    }
}
