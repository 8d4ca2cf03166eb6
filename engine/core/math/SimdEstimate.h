#pragma once
// The processor's reciprocal and reciprocal-square-root estimates (rcpps, rsqrtps), the one place
// every use in the engine goes through. Their results are each processor's own choice: the
// instruction set promises only a relative error of at most 1.5 * 2^-12 (one Intel model gives
// 0x3f7ff000 for rsqrt(1), an AMD one 0x3f7ff800, qemu's emulation exactly 1). After two Newton
// steps, as the engine refines them, any estimate within that bound ends within 1.4e-7 relative of
// the exact value (2.4 units of 2^-24, float rounding included), so two processors may differ by a
// few units in the last place and a test compares such results within that, never bit for bit.
//
// QUARN_ESTIMATE_BOUND (a compile definition, k from -3 to 3; CMake's QUARN_ESTIMATE_BOUND=LOW,
// INNER and HIGH set -3, -2 and 3) replaces each estimate by exact * (1 + k * 2^-13), so that a
// test which holds on one processor only fails on any machine: -3 and 3 are the ends of the
// documented bound, -2 is where one Intel model's estimate of rsqrt(1) lies (refined twice it
// gives 0.99999994 there, 1 at both ends); unset or 0 keeps the processor's.
// Lanes whose estimate is 0, infinite or NaN (zero and denormal inputs, results too small to be
// normal, NaN) keep the processor's value, which the instruction set fixes for those.
// QUARN_ESTIMATE_RUN_TIME (a compile definition; the estimate variants build with it) chooses the
// setting when the program starts, from the environment: QUARN_ESTIMATE_VARIANT=low, inner or high
// (the bound's points above, -3, -2 and 3) or seeded, which makes each estimate a processor's: an
// error of its own per input, anywhere within the bound, fixed by the input's bits and a seed (the
// QUARN_ESTIMATE_SEED environment variable), so one input has one estimate throughout a run as on
// a processor, and another seed is another processor. One build so serves every variant; a run
// without a choice stops, as it would otherwise test one processor nobody chose.
// The functions of each setting live in a namespace of their own, so objects built with different
// settings never share (and mix up) one inline definition.
#include <xmmintrin.h>
#if defined(QUARN_ESTIMATE_RUN_TIME)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(QUARN_ESTIMATE_BOUND) && QUARN_ESTIMATE_BOUND != 0
#error "QUARN_ESTIMATE_RUN_TIME and QUARN_ESTIMATE_BOUND are two settings: one at a time"
#endif
#endif

namespace quarn
{
namespace simd
{
// One namespace per setting, not per sign: LOW (-3) and INNER (-2) objects in one program would
// otherwise share one inline definition, whichever the linker kept.
#if defined(QUARN_ESTIMATE_RUN_TIME)
inline namespace estimate_run_time
{
#elif !defined(QUARN_ESTIMATE_BOUND) || QUARN_ESTIMATE_BOUND == 0
inline namespace estimate_processor
{
#elif QUARN_ESTIMATE_BOUND == -3
inline namespace estimate_low
{
#elif QUARN_ESTIMATE_BOUND == -2
inline namespace estimate_inner
{
#elif QUARN_ESTIMATE_BOUND == -1
inline namespace estimate_minus_1
{
#elif QUARN_ESTIMATE_BOUND == 1
inline namespace estimate_plus_1
{
#elif QUARN_ESTIMATE_BOUND == 2
inline namespace estimate_plus_2
{
#elif QUARN_ESTIMATE_BOUND == 3
inline namespace estimate_high
{
#else
#error "QUARN_ESTIMATE_BOUND is an integer from -3 to 3"
#endif

// The documented relative error bound of both estimates.
inline constexpr float kEstimateRelativeError = 1.5f / 4096.0f;

#if (defined(QUARN_ESTIMATE_BOUND) && QUARN_ESTIMATE_BOUND != 0) || defined(QUARN_ESTIMATE_RUN_TIME)
// `exact` moved to `end` (1 + k * 2^-13) times itself, where the processor's estimate `hw` is a
// finite non-zero value.
inline __m128 EstimateAtBound(__m128 hw, __m128 exact, float end)
{
    const __m128 bounded = _mm_mul_ps(exact, _mm_set1_ps(end));
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), hw);
    const __m128 finite = _mm_and_ps(_mm_cmpgt_ps(magnitude, _mm_setzero_ps()),
                                     _mm_cmplt_ps(magnitude, _mm_set1_ps(__builtin_huge_valf())));
    return _mm_or_ps(_mm_and_ps(finite, bounded), _mm_andnot_ps(finite, hw));
}
#endif

#if defined(QUARN_ESTIMATE_BOUND) && QUARN_ESTIMATE_BOUND != 0
static_assert(QUARN_ESTIMATE_BOUND >= -3 && QUARN_ESTIMATE_BOUND <= 3, "within the documented bound");
inline constexpr float kEstimateBoundEnd = 1.0f + float(QUARN_ESTIMATE_BOUND) * (1.0f / 8192.0f);
#endif

#if defined(QUARN_ESTIMATE_RUN_TIME)
// One lane: `exact` (in double) times 1 + e, e in the bound fixed by `key` and `seed`. The key is
// what a processor's table reads, the mantissa (and for rsqrt the exponent's parity), so scaling
// the input by 2 (rcp) or 4 (rsqrt) scales the estimate exactly, as on hardware; the sign is not
// in it. e stays 2^-12 of the bound inside it, room for the rounding to float.
inline float SeededLane(float hw, double exact, uint32_t key, uint32_t seed)
{
    const float magnitude = std::fabs(hw);
    if (!(magnitude > 0.0f) || !(magnitude < __builtin_huge_valf()))
        return hw;
    uint64_t h = (uint64_t(seed) << 32 | key) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 29;
    const double unit = double(h >> 11) * (1.0 / 9007199254740992.0) * 2.0 - 1.0; // [-1, 1)
    const double e = unit * double(kEstimateRelativeError) * (1.0 - 1.0 / 4096.0);
    return float(exact * (1.0 + e));
}

inline uint32_t EstimateInputBits(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    return bits;
}

// The seeded estimates for a given seed.
inline __m128 RsqrtEstimateSeeded(__m128 x, uint32_t seed)
{
    alignas(16) float in[4], hw[4];
    _mm_store_ps(in, x);
    _mm_store_ps(hw, _mm_rsqrt_ps(x));
    for (int i = 0; i < 4; ++i)
    {
        const uint32_t bits = EstimateInputBits(in[i]);
        hw[i] = SeededLane(hw[i], 1.0 / std::sqrt(double(in[i])), (bits & 0x7fffffu) | (bits & 0x800000u), seed);
    }
    return _mm_load_ps(hw);
}
inline __m128 RcpEstimateSeeded(__m128 x, uint32_t seed)
{
    alignas(16) float in[4], hw[4];
    _mm_store_ps(in, x);
    _mm_store_ps(hw, _mm_rcp_ps(x));
    for (int i = 0; i < 4; ++i)
        hw[i] = SeededLane(hw[i], 1.0 / double(in[i]), EstimateInputBits(in[i]) & 0x7fffffu, seed);
    return _mm_load_ps(hw);
}

// A setting chosen at run time: a point of the bound (`end`, as kEstimateBoundEnd) or seeded.
struct EstimateSetting
{
    float end = 1.0f;
    bool seeded = false;
    uint32_t seed = 0;
};

// QUARN_ESTIMATE_VARIANT's and QUARN_ESTIMATE_SEED's texts (null where unset) read as a setting;
// false, with what is wrong in `problem`, where they name none.
inline bool ParseEstimateSetting(const char* variant, const char* seedText, EstimateSetting& setting,
                                 const char*& problem)
{
    setting = EstimateSetting{};
    problem = nullptr;
    static const struct
    {
        const char* name;
        int k;
    } kBounds[] = {{"low", -3}, {"inner", -2}, {"high", 3}};
    if (variant != nullptr)
        for (const auto& bound : kBounds)
            if (std::strcmp(variant, bound.name) == 0)
            {
                setting.end = 1.0f + float(bound.k) * (1.0f / 8192.0f);
                return true;
            }
    if (variant == nullptr || std::strcmp(variant, "seeded") != 0)
    {
        problem = "an estimate variant build needs QUARN_ESTIMATE_VARIANT=low, inner, high or seeded";
        return false;
    }
    // Digits only, within 32 bits: strtoul alone would take " 7", "-1" or "+7" too. Leading zeros
    // are the same number, so the ten digits' bound counts from the first other digit.
    const size_t length = seedText != nullptr ? std::strlen(seedText) : 0;
    size_t first = 0;
    while (first + 1 < length && seedText[first] == '0')
        ++first;
    bool digits = length > 0 && length - first <= 10;
    for (size_t i = 0; digits && i < length; ++i)
        digits = seedText[i] >= '0' && seedText[i] <= '9';
    const unsigned long long value = digits ? std::strtoull(seedText + first, nullptr, 10) : 0;
    if (!digits || value > 0xffffffffull)
    {
        problem = "QUARN_ESTIMATE_VARIANT=seeded needs QUARN_ESTIMATE_SEED=<number from 0 to 4294967295>";
        return false;
    }
    setting.seeded = true;
    setting.seed = uint32_t(value);
    return true;
}

// The run's setting, read from the environment once; a run that names none stops (status 2).
inline const EstimateSetting& EstimateRunSetting()
{
    static const EstimateSetting setting = [] {
        const char* variant = std::getenv("QUARN_ESTIMATE_VARIANT");
        const char* seed = std::getenv("QUARN_ESTIMATE_SEED");
        EstimateSetting parsed;
        const char* problem = nullptr;
        if (!ParseEstimateSetting(variant, seed, parsed, problem))
        {
            std::fprintf(stderr, "%s (got QUARN_ESTIMATE_VARIANT=%s, QUARN_ESTIMATE_SEED=%s)\n", problem,
                         variant != nullptr ? variant : "<unset>", seed != nullptr ? seed : "<unset>");
            // An exit status, not a signal: what a test of the refusal reads is the message.
            std::fflush(nullptr);
            std::_Exit(2);
        }
        return parsed;
    }();
    return setting;
}

// The estimates of a given setting (the plain forms below take the run's).
inline __m128 RsqrtEstimateFor(__m128 x, const EstimateSetting& setting)
{
    if (setting.seeded)
        return RsqrtEstimateSeeded(x, setting.seed);
    return EstimateAtBound(_mm_rsqrt_ps(x), _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(x)), setting.end);
}
inline __m128 RcpEstimateFor(__m128 x, const EstimateSetting& setting)
{
    if (setting.seeded)
        return RcpEstimateSeeded(x, setting.seed);
    return EstimateAtBound(_mm_rcp_ps(x), _mm_div_ps(_mm_set1_ps(1.0f), x), setting.end);
}
#endif

// About 1 / sqrt(x) in each lane (relative error at most kEstimateRelativeError).
inline __m128 RsqrtEstimate(__m128 x)
{
#if defined(QUARN_ESTIMATE_RUN_TIME)
    return RsqrtEstimateFor(x, EstimateRunSetting());
#elif defined(QUARN_ESTIMATE_BOUND) && QUARN_ESTIMATE_BOUND != 0
    return EstimateAtBound(_mm_rsqrt_ps(x), _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(x)), kEstimateBoundEnd);
#else
    return _mm_rsqrt_ps(x);
#endif
}

// About 1 / x in each lane (relative error at most kEstimateRelativeError).
inline __m128 RcpEstimate(__m128 x)
{
#if defined(QUARN_ESTIMATE_RUN_TIME)
    return RcpEstimateFor(x, EstimateRunSetting());
#elif defined(QUARN_ESTIMATE_BOUND) && QUARN_ESTIMATE_BOUND != 0
    return EstimateAtBound(_mm_rcp_ps(x), _mm_div_ps(_mm_set1_ps(1.0f), x), kEstimateBoundEnd);
#else
    return _mm_rcp_ps(x);
#endif
}

// The scalar forms (the low lane of the above).
inline float RsqrtEstimate(float x) { return _mm_cvtss_f32(RsqrtEstimate(_mm_set_ss(x))); }
inline float RcpEstimate(float x) { return _mm_cvtss_f32(RcpEstimate(_mm_set_ss(x))); }

} // inline namespace
} // namespace simd
} // namespace quarn
