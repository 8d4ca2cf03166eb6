#pragma once
// Four-lane sine, cosine and cube root for the shape module's placement: polynomial forms
// accurate to a few units in the last place, four particles at once where the processor has
// four-wide floats, one by one through the library otherwise.
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// sin and cos of four angles (radians, |a| below about 8192).
inline void ParticleSinCos4(const float a[4], float s[4], float c[4])
{
#if defined(__SSE2__)
    const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(int32_t(0x80000000u)));
    __m128 x = _mm_loadu_ps(a);
    __m128 signSin = _mm_and_ps(x, signMask);
    x = _mm_andnot_ps(signMask, x);
    __m128 y = _mm_mul_ps(x, _mm_set1_ps(1.27323954473516f)); // 4 / pi
    __m128i j = _mm_cvttps_epi32(y);
    j = _mm_add_epi32(j, _mm_set1_epi32(1));
    j = _mm_and_si128(j, _mm_set1_epi32(~1));
    y = _mm_cvtepi32_ps(j);
    const __m128 swapSin = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(j, _mm_set1_epi32(4)), 29));
    const __m128 polyMask = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(j, _mm_set1_epi32(2)), _mm_setzero_si128()));
    x = _mm_sub_ps(x, _mm_mul_ps(y, _mm_set1_ps(0.78515625f)));
    x = _mm_sub_ps(x, _mm_mul_ps(y, _mm_set1_ps(2.4187564849853515625e-4f)));
    x = _mm_sub_ps(x, _mm_mul_ps(y, _mm_set1_ps(3.77489497744594108e-8f)));
    const __m128 signCos = _mm_castsi128_ps(
        _mm_slli_epi32(_mm_andnot_si128(_mm_sub_epi32(j, _mm_set1_epi32(2)), _mm_set1_epi32(4)), 29));
    signSin = _mm_xor_ps(signSin, swapSin);
    const __m128 z = _mm_mul_ps(x, x);
    __m128 pc = _mm_set1_ps(2.443315711809948e-5f);
    pc = _mm_add_ps(_mm_mul_ps(pc, z), _mm_set1_ps(-1.388731625493765e-3f));
    pc = _mm_add_ps(_mm_mul_ps(pc, z), _mm_set1_ps(4.166664568298827e-2f));
    pc = _mm_mul_ps(_mm_mul_ps(pc, z), z);
    pc = _mm_add_ps(_mm_sub_ps(pc, _mm_mul_ps(z, _mm_set1_ps(0.5f))), _mm_set1_ps(1.0f));
    __m128 ps = _mm_set1_ps(-1.9515295891e-4f);
    ps = _mm_add_ps(_mm_mul_ps(ps, z), _mm_set1_ps(8.3321608736e-3f));
    ps = _mm_add_ps(_mm_mul_ps(ps, z), _mm_set1_ps(-1.6666654611e-1f));
    ps = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(ps, z), x), x);
    const __m128 sinv = _mm_or_ps(_mm_and_ps(polyMask, ps), _mm_andnot_ps(polyMask, pc));
    const __m128 cosv = _mm_or_ps(_mm_and_ps(polyMask, pc), _mm_andnot_ps(polyMask, ps));
    _mm_storeu_ps(s, _mm_xor_ps(sinv, signSin));
    _mm_storeu_ps(c, _mm_xor_ps(cosv, signCos));
#else
    for (int k = 0; k < 4; ++k)
    {
        s[k] = std::sin(a[k]);
        c[k] = std::cos(a[k]);
    }
#endif
}

// Cube roots of four values; lanes at or below 0 and lanes that are not finite go through the
// library.
inline void ParticleCbrt4(const float x[4], float out[4])
{
#if defined(__SSE2__)
    const __m128 v = _mm_loadu_ps(x);
    // Kahan's first guess from the bits (within about 5 %), then two Halley steps
    // y = y (y^3 + 2x) / (2y^3 + x), each cubing the error.
    __m128i bits = _mm_castps_si128(v);
    alignas(16) int32_t b[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), bits);
    for (int k = 0; k < 4; ++k)
        b[k] = b[k] / 3 + 709921077;
    __m128 y = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(b)));
    const __m128 two = _mm_set1_ps(2.0f);
    for (int n = 0; n < 2; ++n)
    {
        const __m128 y3 = _mm_mul_ps(_mm_mul_ps(y, y), y);
        y = _mm_mul_ps(y, _mm_div_ps(_mm_add_ps(y3, _mm_mul_ps(two, v)), _mm_add_ps(_mm_mul_ps(two, y3), v)));
    }
    _mm_storeu_ps(out, y);
    for (int k = 0; k < 4; ++k)
        if (!(x[k] > 0.0f) || !(x[k] < 3.0e38f))
            out[k] = std::cbrt(x[k]);
#else
    for (int k = 0; k < 4; ++k)
        out[k] = std::cbrt(x[k]);
#endif
}

// Square roots of four values at or above 0 (the library's exact result, four at once).
inline void ParticleSqrt4(const float x[4], float out[4])
{
#if defined(__SSE2__)
    _mm_storeu_ps(out, _mm_sqrt_ps(_mm_loadu_ps(x)));
#else
    for (int k = 0; k < 4; ++k)
        out[k] = std::sqrt(x[k]);
#endif
}
