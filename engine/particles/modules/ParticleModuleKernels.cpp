#include "engine/particles/modules/ParticleModuleKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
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

#if defined(__SSE2__)
namespace particlekernels_detail
{
// Four lanes of the blend-gradient multiply by age, in 16-bit integer lanes. Inside a segment the
// factor f is 0..255, where lo + (((hi - lo) * f + 128) >> 8) equals
// (lo * (256 - f) + hi * f + 128) >> 8 and every sum stays below 65536. A block that needs anything
// else (all lanes past the keys, a factor above 255 from times beyond the last key) returns false
// and is left to the scalar form.
bool BlendLifetimeBlock4(const BakedGradient& g, int count, const float* percent, ColorRGBA32* out)
{
    const __m128 t = _mm_mul_ps(_mm_loadu_ps(percent), _mm_set1_ps(kPercentToTime));
    int start = 1;
    while (start < count && _mm_movemask_ps(_mm_cmple_ps(t, _mm_set1_ps(g.times[start]))) == 0)
        ++start;
    if (start >= count)
        return false;
    // Each lane's segment: the first key from `start` whose time exceeds t, else the last.
    __m128i j = _mm_set1_epi32(count - 1);
    __m128 done = _mm_setzero_ps();
    for (int k = start; k < count - 1; ++k)
    {
        const __m128 above = _mm_cmpgt_ps(_mm_set1_ps(g.times[k]), t);
        const __m128i fresh = _mm_castps_si128(_mm_andnot_ps(done, above));
        j = _mm_or_si128(_mm_and_si128(fresh, _mm_set1_epi32(k)), _mm_andnot_si128(fresh, j));
        done = _mm_or_ps(done, above);
    }
    alignas(16) int32_t lane[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), j);
    const __m128 before = _mm_setr_ps(g.times[lane[0] - 1], g.times[lane[1] - 1], g.times[lane[2] - 1],
                                      g.times[lane[3] - 1]);
    const __m128 inverse = _mm_setr_ps(g.invDeltas[lane[0]], g.invDeltas[lane[1]], g.invDeltas[lane[2]],
                                       g.invDeltas[lane[3]]);
    const __m128 span = _mm_min_ps(_mm_max_ps(_mm_sub_ps(t, before), _mm_setzero_ps()), _mm_set1_ps(1.0f));
    // max with 0 first: a NaN product becomes 0, as the scalar form's factor does.
    const __m128 x = _mm_max_ps(_mm_mul_ps(_mm_mul_ps(span, inverse), _mm_set1_ps(255.0f)), _mm_setzero_ps());
    if (_mm_movemask_ps(_mm_cmpge_ps(x, _mm_set1_ps(256.0f))) != 0)
        return false;
    alignas(16) int32_t f[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(f), _mm_cvttps_epi32(x));
    uint32_t loBits[4], hiBits[4];
    for (int l = 0; l < 4; ++l)
    {
        std::memcpy(&loBits[l], &g.colors[lane[l] - 1], 4);
        std::memcpy(&hiBits[l], &g.colors[lane[l]], 4);
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_setr_epi32(int32_t(loBits[0]), int32_t(loBits[1]), int32_t(loBits[2]), int32_t(loBits[3]));
    const __m128i hi = _mm_setr_epi32(int32_t(hiBits[0]), int32_t(hiBits[1]), int32_t(hiBits[2]), int32_t(hiBits[3]));
    const __m128i f01 = _mm_setr_epi16(int16_t(f[0]), int16_t(f[0]), int16_t(f[0]), int16_t(f[0]), int16_t(f[1]),
                                       int16_t(f[1]), int16_t(f[1]), int16_t(f[1]));
    const __m128i f23 = _mm_setr_epi16(int16_t(f[2]), int16_t(f[2]), int16_t(f[2]), int16_t(f[2]), int16_t(f[3]),
                                       int16_t(f[3]), int16_t(f[3]), int16_t(f[3]));
    const __m128i full = _mm_set1_epi16(256), half = _mm_set1_epi16(128);
    auto blend = [&](__m128i l16, __m128i h16, __m128i f16) {
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(l16, _mm_sub_epi16(full, f16)),
                                                        _mm_mullo_epi16(h16, f16)),
                                          half);
        return _mm_srli_epi16(sum, 8);
    };
    const __m128i c01 = blend(_mm_unpacklo_epi8(lo, zero), _mm_unpacklo_epi8(hi, zero), f01);
    const __m128i c23 = blend(_mm_unpackhi_epi8(lo, zero), _mm_unpackhi_epi8(hi, zero), f23);
    // The rounded product over 255 with the colours already there: p = a * b + 128, (p + (p >> 8)) >> 8.
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
    auto multiply = [&](__m128i a16, __m128i b16) {
        const __m128i p = _mm_add_epi16(_mm_mullo_epi16(a16, b16), half);
        return _mm_srli_epi16(_mm_add_epi16(p, _mm_srli_epi16(p, 8)), 8);
    };
    const __m128i r01 = multiply(_mm_unpacklo_epi8(dst, zero), c01);
    const __m128i r23 = multiply(_mm_unpackhi_epi8(dst, zero), c23);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(r01, r23));
    return true;
}
} // namespace particlekernels_detail
#endif

void ApplyGradientBlend(const ParticleBuffer& ps, ColorRGBA32* out, const BakedGradient& baked,
                        const ParticleGradientTime& time)
{
    namespace d = particlekernels_detail;
    // A local copy: the output stores cannot alias it, so its keys stay in registers.
    const BakedGradient g = baked;
#if defined(__SSE2__)
    static_assert(sizeof(ColorRGBA32) == 4, "four colours fill one 16-byte block");
    const int keys = std::min<int>(g.count, 16);
    if (!time.bySpeed && keys >= 2)
    {
        const size_t count = ps.GetCount();
        const float* percent = ps.lifetimePercent.data();
        for (size_t i = 0; i < count; i += 4)
        {
            const size_t n = d::LanesLeft(i, count);
            if (n == 4 && d::BlendLifetimeBlock4(g, keys, percent + i, out + i))
                continue;
            float t[4], r[4];
            d::BlockInputs<false, false>(ps, time, i, n, t, r);
            ColorRGBA32 c[4];
            EvaluateBakedGradientBlend4(g, t, c);
            for (size_t j = 0; j < n; ++j)
                out[i + j] = MultiplyColor32(out[i + j], c[j]);
        }
        return;
    }
#endif
    d::ApplyEach<false>(ps, out, time, [&g](const float t[4], const float*, ColorRGBA32 c[4]) {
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
