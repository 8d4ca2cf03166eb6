#include "engine/particles/modules/ParticleModuleKernels.h"

#include <algorithm>
#include <cmath>
#include "engine/core/math/Gradient.h"
#include "engine/particles/MinMaxCurve.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/XorShift128.h"

namespace particlekernels_detail
{
// The float 0.01 that turns a percentage of age into a normalised time.
constexpr float kPercentToTime = 0.01f;

inline size_t LanesLeft(size_t i, size_t end)
{
    return std::min<size_t>(4, end - i);
}

inline int BlendFactor(float v)
{
    if (!(v > 0.0f))
        return 0;
    return v >= 1.0f ? 255 : int(v * 255.0f);
}

// The 8-bit blend factor of a segment, held to a safe integer range for out-of-range times.
inline int SegmentFactor(float x)
{
    if (!(x > 0.0f))
        return 0;
    return x < 65535.0f ? int(x) : 65535;
}

inline uint8_t LerpChannel(int lo, int hi, int f)
{
    // Arithmetic shift: negative differences floor as well.
    return uint8_t((lo + (((hi - lo) * f + 128) >> 8)) & 0xFF);
}

inline ColorRGBA32 Lerp32(const ColorRGBA32& lo, const ColorRGBA32& hi, int f)
{
    return ColorRGBA32(LerpChannel(lo.r, hi.r, f), LerpChannel(lo.g, hi.g, f), LerpChannel(lo.b, hi.b, f),
                       LerpChannel(lo.a, hi.a, f));
}

inline float SpeedOf(const ParticleBuffer& ps, size_t i)
{
    const float x = ps.velocity[0][i] + ps.animatedVelocity[0][i];
    const float y = ps.velocity[1][i] + ps.animatedVelocity[1][i];
    const float z = ps.velocity[2][i] + ps.animatedVelocity[2][i];
    const float sq = x * x + y * y + z * z;
    return sq > 0.0f ? sq * (1.0f / std::sqrt(sq)) : 0.0f;
}

// Times and first random values of the lanes of one block; lanes past the range repeat the last.
template <bool kBySpeed, bool kRandom>
inline void BlockInputs(const ParticleBuffer& ps, const ParticleGradientTime& time, size_t i, size_t n, float t[4],
                        float r[4])
{
    for (size_t j = 0; j < 4; ++j)
    {
        const size_t k = i + std::min(j, n - 1);
        if constexpr (kBySpeed)
        {
            const float v = SpeedOf(ps, k) * time.scale + time.offset;
            t[j] = v < 0.0f ? 0.0f : std::min(v, 1.0f);
        }
        else
            t[j] = ps.lifetimePercent[k] * kPercentToTime;
        if constexpr (kRandom)
            r[j] = ParticleRandom01(ps.randomSeed[k], time.randomOffset);
        else
            r[j] = 0.0f;
    }
}

template <bool kBySpeed, bool kRandom, class Evaluate>
void ApplyEachOf(const ParticleBuffer& ps, ColorRGBA32* out, const ParticleGradientTime& time, Evaluate& evaluate)
{
    const size_t count = ps.GetCount();
    for (size_t i = 0; i < count; i += 4)
    {
        const size_t n = LanesLeft(i, count);
        float t[4], r[4];
        BlockInputs<kBySpeed, kRandom>(ps, time, i, n, t, r);
        ColorRGBA32 c[4];
        evaluate(t, r, c);
        for (size_t j = 0; j < n; ++j)
            out[i + j] = MultiplyColor32(out[i + j], c[j]);
    }
}

// The time source and whether random values are needed are chosen once per call.
template <bool kRandom, class Evaluate>
void ApplyEach(const ParticleBuffer& ps, ColorRGBA32* out, const ParticleGradientTime& time, Evaluate&& evaluate)
{
    if (time.bySpeed)
        ApplyEachOf<true, kRandom>(ps, out, time, evaluate);
    else
        ApplyEachOf<false, kRandom>(ps, out, time, evaluate);
}
} // namespace particlekernels_detail

void EvaluateCurveOverLifetime(const MinMaxCurve& curve, const float* agePercent, const uint32_t* seeds,
                               uint32_t randomOffset, size_t first, size_t end, float* out)
{
    namespace d = particlekernels_detail;
    const int mode = curve.GetMode();
    if (mode == kMinMaxCurveConstant)
    {
        for (size_t i = first; i < end; ++i)
            out[i] = curve.scalar;
        return;
    }
    if (mode == kMinMaxCurveTwoConstants)
    {
        const float lo = curve.minScalar, span = curve.scalar - curve.minScalar;
        for (size_t i = first; i < end; ++i)
            out[i] = lo + ParticleRandom01(seeds[i], randomOffset) * span;
        return;
    }
    const MinMaxCurveSlot* maxSlot = curve.GetMaxSlot();
    const MinMaxCurveSlot* minSlot = curve.GetMinSlot();
    if (curve.IsOptimized() && maxSlot != nullptr && mode == kMinMaxCurveCurve)
    {
        const OptimizedPolynomialCurve& p = maxSlot->optimized;
        for (size_t i = first; i < end; ++i)
            out[i] = p.Evaluate(agePercent[i] * d::kPercentToTime);
        return;
    }
    if (curve.IsOptimized() && maxSlot != nullptr && minSlot != nullptr && mode == kMinMaxCurveTwoCurves)
    {
        const OptimizedPolynomialCurve& hi = maxSlot->optimized;
        const OptimizedPolynomialCurve& lo = minSlot->optimized;
        for (size_t i = first; i < end; ++i)
        {
            const float t = agePercent[i] * d::kPercentToTime;
            const float a = lo.Evaluate(t), b = hi.Evaluate(t);
            out[i] = a + ParticleRandom01(seeds[i], randomOffset) * (b - a);
        }
        return;
    }
    for (size_t i = first; i < end; i += 4)
    {
        const size_t n = d::LanesLeft(i, end);
        float t[4], r[4], v[4];
        for (size_t j = 0; j < 4; ++j)
        {
            const size_t k = i + std::min(j, n - 1);
            t[j] = agePercent[k] * d::kPercentToTime;
            r[j] = ParticleRandom01(seeds[k], randomOffset);
        }
        curve.Evaluate4(t, r, v);
        for (size_t j = 0; j < n; ++j)
            out[i + j] = v[j];
    }
}

// Each lane ends on the first segment from `start` whose key time exceeds its t (the last segment
// when none does); the lane's colour is that segment's value, computed once per lane.
void EvaluateBakedGradientBlend4(const BakedGradient& g, const float t[4], ColorRGBA32 out[4])
{
    namespace d = particlekernels_detail;
    const int count = std::min<int>(g.count, 16);
    int start = 1;
    while (start < count &&
           !(t[0] <= g.times[start] || t[1] <= g.times[start] || t[2] <= g.times[start] || t[3] <= g.times[start]))
        ++start;
    for (int l = 0; l < 4; ++l)
    {
        if (start >= count)
        {
            out[l] = ColorRGBA32(255, 255, 255, 255);
            continue;
        }
        int j = start;
        while (j < count - 1 && !(g.times[j] > t[l]))
            ++j;
        const float span = std::min(std::max(t[l] - g.times[j - 1], 0.0f), 1.0f);
        const int f = d::SegmentFactor(span * g.invDeltas[j] * 255.0f);
        out[l] = d::Lerp32(g.colors[j - 1], g.colors[j], f);
    }
}

void EvaluateBakedGradientFixed4(const BakedGradient& g, const float t[4], ColorRGBA32 out[4])
{
    const int count = std::min<int>(g.count, 16);
    int start = 0;
    while (start < count &&
           !(t[0] <= g.times[start] || t[1] <= g.times[start] || t[2] <= g.times[start] || t[3] <= g.times[start]))
        ++start;
    for (int l = 0; l < 4; ++l)
    {
        if (start >= count)
        {
            out[l] = ColorRGBA32(255, 255, 255, 255);
            continue;
        }
        int j = start;
        while (j < count - 1 && !(g.times[j] > t[l]))
            ++j;
        out[l] = g.colors[j];
    }
}

void ApplyGradientBlend(const ParticleBuffer& ps, ColorRGBA32* out, const BakedGradient& baked,
                        const ParticleGradientTime& time)
{
    // A local copy: the output stores cannot alias it, so its keys stay in registers.
    const BakedGradient g = baked;
    particlekernels_detail::ApplyEach<false>(ps, out, time, [&g](const float t[4], const float*, ColorRGBA32 c[4]) {
        EvaluateBakedGradientBlend4(g, t, c);
    });
}

void ApplyGradientFixed(const ParticleBuffer& ps, ColorRGBA32* out, const BakedGradient& g,
                        const ParticleGradientTime& time)
{
    particlekernels_detail::ApplyEach<false>(ps, out, time, [&g](const float t[4], const float*, ColorRGBA32 c[4]) {
        EvaluateBakedGradientFixed4(g, t, c);
    });
}

void ApplyGradientPair(const ParticleBuffer& ps, ColorRGBA32* out, const BakedGradient& maxG, bool maxFixed,
                       const BakedGradient& minG, bool minFixed, const ParticleGradientTime& time)
{
    namespace d = particlekernels_detail;
    d::ApplyEach<true>(ps, out, time, [&](const float t[4], const float r[4], ColorRGBA32 c[4]) {
        ColorRGBA32 lo[4], hi[4];
        if (minFixed)
            EvaluateBakedGradientFixed4(minG, t, lo);
        else
            EvaluateBakedGradientBlend4(minG, t, lo);
        if (maxFixed)
            EvaluateBakedGradientFixed4(maxG, t, hi);
        else
            EvaluateBakedGradientBlend4(maxG, t, hi);
        for (int l = 0; l < 4; ++l)
            c[l] = d::Lerp32(lo[l], hi[l], d::BlendFactor(r[l]));
    });
}

void ApplyGradientGeneric(const ParticleBuffer& ps, ColorRGBA32* out, const MinMaxGradient& gradient,
                          const ParticleGradientTime& time)
{
    particlekernels_detail::ApplyEach<true>(ps, out, time, [&gradient](const float t[4], const float r[4], ColorRGBA32 c[4]) {
        gradient.Evaluate4(t, r, c);
    });
}

void ApplyMinMaxGradient(const ParticleBuffer& ps, ColorRGBA32* out, const MinMaxGradient& gradient,
                         const ParticleGradientTime& time)
{
    const Gradient* maxG = gradient.GetMaxGradientIfAny();
    const Gradient* minG = gradient.GetMinGradientIfAny();
    const int mode = gradient.GetMode();
    if (mode == kMinMaxGradientGradient && maxG != nullptr)
    {
        BakedGradient baked;
        BakeGradient(*maxG, baked);
        if (maxG->m_Mode == kGradientModeFixed)
            ApplyGradientFixed(ps, out, baked, time);
        else
            ApplyGradientBlend(ps, out, baked, time);
        return;
    }
    if (mode == kMinMaxGradientTwoGradients && maxG != nullptr && minG != nullptr)
    {
        BakedGradient tables[2];
        gradient.BakeKeyTables(tables);
        ApplyGradientPair(ps, out, tables[0], maxG->m_Mode == kGradientModeFixed, tables[1],
                          minG->m_Mode == kGradientModeFixed, time);
        return;
    }
    ApplyGradientGeneric(ps, out, gradient, time);
}
