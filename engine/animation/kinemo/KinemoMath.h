#pragma once
// Four-lane vector slots of the animation runtime core and the transform algebra built on them.
// All math runs on SSE lanes; reciprocals and reciprocal square roots use the hardware estimate
// refined by two Newton-Raphson steps, so results match across the blend and pose code. The
// estimate is the processor's own (engine/core/math/SimdEstimate.h): refined results agree
// between processors to about 1.4e-7 relative, not bit for bit.
#include "engine/core/math/SimdEstimate.h"
#include <emmintrin.h>
#include <cstdint>

namespace kinemo
{
namespace math
{

// x, y, z in a 16-byte slot; the fourth lane is carried along but is not part of the value.
struct alignas(16) float3
{
    float x, y, z, w;
    static constexpr uint64_t kStreamSize = 12;
    static const char* GetTypeString() { return "float3"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// x, y, z, w (quaternions: w is the real part).
struct alignas(16) float4
{
    float x, y, z, w;
    static constexpr uint64_t kStreamSize = 16;
    static const char* GetTypeString() { return "float4"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct alignas(16) xform
{
    float3 t;
    float4 q;
    float3 s;
    static constexpr uint64_t kStreamSize = 40;
    static const char* GetTypeString() { return "xform"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

static_assert(sizeof(float3) == 16 && sizeof(float4) == 16 && sizeof(xform) == 48, "vector slot sizes");

inline __m128 Load(const float3& v) { return _mm_load_ps(&v.x); }
inline __m128 Load(const float4& v) { return _mm_load_ps(&v.x); }
inline void Store(__m128 v, float3& out) { _mm_store_ps(&out.x, v); }
inline void Store(__m128 v, float4& out) { _mm_store_ps(&out.x, v); }

inline float4 MakeFloat4(float x, float y, float z, float w) { return float4{x, y, z, w}; }
inline float3 MakeFloat3(float x, float y, float z, float w = 0.0f) { return float3{x, y, z, w}; }
inline xform IdentityXform()
{
    return xform{float3{0, 0, 0, 0}, float4{0, 0, 0, 1}, float3{1, 1, 1, 1}};
}

// Horizontal sum of the four lanes, in every lane.
inline __m128 Dot4(__m128 a, __m128 b)
{
    __m128 m = _mm_mul_ps(a, b);
    __m128 sh = _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1));
    __m128 s = _mm_add_ps(m, sh);
    sh = _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 0, 3, 2));
    return _mm_add_ps(s, sh);
}

// Reciprocal square root: estimate, then r = r * (3 - x * r * r) / 2 twice; lanes where x is
// exactly 0 keep the unrefined estimate.
inline __m128 RsqrtRefined(__m128 x)
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 three = _mm_set1_ps(3.0f);
    __m128 e = quarn::simd::RsqrtEstimate(x);
    __m128 r = e;
    for (int i = 0; i < 2; ++i)
        r = _mm_mul_ps(_mm_mul_ps(r, _mm_sub_ps(three, _mm_mul_ps(x, _mm_mul_ps(r, r)))), half);
    __m128 zero = _mm_cmpeq_ps(x, _mm_setzero_ps());
    return _mm_or_ps(_mm_and_ps(zero, e), _mm_andnot_ps(zero, r));
}

// Reciprocal: estimate, then r = r * (2 - x * r) twice.
inline __m128 RcpRefined(__m128 x)
{
    const __m128 two = _mm_set1_ps(2.0f);
    __m128 r = quarn::simd::RcpEstimate(x);
    for (int i = 0; i < 2; ++i)
        r = _mm_mul_ps(r, _mm_sub_ps(two, _mm_mul_ps(x, r)));
    return r;
}

// Per-lane reciprocal, 0 where |x| < 1e-9 (no division by a near-zero scale).
inline __m128 RcpSafe(__m128 x)
{
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 big = _mm_cmpge_ps(_mm_and_ps(x, absMask), _mm_set1_ps(1e-9f));
    return _mm_and_ps(big, RcpRefined(x));
}

// q / |q|. A quaternion whose squared norm is exactly 1 is returned as it is: the refined estimate
// of 1 / sqrt(1) is 1 on some processors and 0.99999994 on others, and identity (the default of a
// rotation without curves) and other exactly unit rotations stay exact on every processor.
inline __m128 QuatNormalize(__m128 q)
{
    const __m128 d = Dot4(q, q);
    const __m128 unit = _mm_cmpeq_ps(d, _mm_set1_ps(1.0f));
    return _mm_or_ps(_mm_and_ps(unit, q), _mm_andnot_ps(unit, _mm_mul_ps(q, RsqrtRefined(d))));
}

inline __m128 QuatConj(__m128 q)
{
    return _mm_xor_ps(q, _mm_castsi128_ps(_mm_set_epi32(0, int32_t(0x80000000), int32_t(0x80000000),
                                                        int32_t(0x80000000))));
}

// Hamilton product a (x) b.
inline __m128 QuatMul(__m128 a, __m128 b)
{
    // x = aw bx + ax bw + ay bz - az by
    // y = aw by + ay bw + az bx - ax bz
    // z = aw bz + az bw + ax by - ay bx
    // w = aw bw - ax bx - ay by - az bz
    __m128 aw = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 3));
    __m128 r = _mm_mul_ps(aw, b);
    __m128 a1 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 2, 1, 0)); // ax ay az ax
    __m128 b1 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 3, 3, 3)); // bw bw bw bx
    __m128 a2 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 0, 2, 1)); // ay az ax ay
    __m128 b2 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 1, 0, 2)); // bz bx by by
    __m128 a3 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 1, 0, 2)); // az ax ay az
    __m128 b3 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 0, 2, 1)); // by bz bx bz
    const __m128 signW = _mm_castsi128_ps(_mm_set_epi32(int32_t(0x80000000), 0, 0, 0));
    __m128 t1 = _mm_xor_ps(_mm_mul_ps(a1, b1), signW);
    __m128 t2 = _mm_xor_ps(_mm_mul_ps(a2, b2), signW);
    __m128 t3 = _mm_mul_ps(a3, b3);
    return _mm_sub_ps(_mm_add_ps(_mm_add_ps(r, t1), t2), t3);
}

// Cross product of the x, y, z lanes; the w lane is 0.
inline __m128 Cross(__m128 a, __m128 b)
{
    __m128 a1 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    __m128 b1 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    __m128 a2 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
    __m128 b2 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    return _mm_sub_ps(_mm_mul_ps(a1, b1), _mm_mul_ps(a2, b2));
}

inline __m128 ClearW(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1))); }

// Rotates the x, y, z lanes of v by the unit quaternion q; the w lane of the result is 0.
inline __m128 QuatRotate(__m128 q, __m128 v)
{
    __m128 u = ClearW(q);
    __m128 w = _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 3, 3, 3));
    __m128 vv = ClearW(v);
    __m128 t = Cross(u, vv);
    t = _mm_add_ps(t, t);
    return _mm_add_ps(_mm_add_ps(vv, _mm_mul_ps(w, t)), Cross(u, t));
}

// q with all four components negated when dot(q, r) has its sign bit set (-0 included).
inline __m128 QuatAlign(__m128 q, __m128 r)
{
    __m128 sign = _mm_and_ps(Dot4(q, r), _mm_castsi128_ps(_mm_set1_epi32(int32_t(0x80000000))));
    return _mm_xor_ps(q, sign);
}

// normalize(w*x, w*y, w*z, q.w).
inline __m128 QuatWeight(__m128 q, float weight)
{
    __m128 scaled = _mm_mul_ps(q, _mm_set_ps(1.0f, weight, weight, weight));
    return QuatNormalize(scaled);
}

// P o L: t = P.t + rotate(P.q, L.t * P.s), q = P.q (x) L.q, s = P.s * L.s.
inline void XformMul(const xform& p, const xform& l, xform& out)
{
    __m128 ps = Load(p.s);
    __m128 pq = Load(p.q);
    __m128 t = _mm_add_ps(Load(p.t), QuatRotate(pq, _mm_mul_ps(Load(l.t), ps)));
    __m128 q = QuatMul(pq, Load(l.q));
    __m128 s = _mm_mul_ps(ps, Load(l.s));
    Store(t, out.t);
    Store(q, out.q);
    Store(s, out.s);
}

// The local transform of global c under parent p (inverse of XformMul).
inline void XformInvMul(const xform& p, const xform& c, xform& out)
{
    __m128 pq = QuatConj(Load(p.q));
    __m128 inv = RcpSafe(Load(p.s));
    __m128 t = _mm_mul_ps(QuatRotate(pq, _mm_sub_ps(Load(c.t), Load(p.t))), inv);
    __m128 q = QuatMul(pq, Load(c.q));
    __m128 s = _mm_mul_ps(Load(c.s), inv);
    Store(t, out.t);
    Store(q, out.q);
    Store(s, out.s);
}

} // namespace math
} // namespace kinemo
