#include "engine/animation/kinemo/HumanLimbIK.h"
#include <cmath>
#include <cstring>
#include "engine/animation/kinemo/HumanMuscles.h"
#include "engine/animation/kinemo/Skeleton.h"

namespace kinemo
{
namespace human
{
namespace
{
using math::float3;
using math::float4;
using math::Load;
using math::Store;

float LimbDot(__m128 a, __m128 b)
{
    return _mm_cvtss_f32(math::Dot4(math::ClearW(a), math::ClearW(b)));
}

// Length of x, y, z; 0 stays 0.
float LimbLength(__m128 v)
{
    const float d = LimbDot(v, v);
    return d > 0.0f ? d * RefinedRsqrt(d) : 0.0f;
}

__m128 WithW(__m128 v, float w)
{
    float lanes[4];
    _mm_storeu_ps(lanes, v);
    return _mm_set_ps(w, lanes[2], lanes[1], lanes[0]);
}

// Shortest arc from a to b; identity when the arc is undefined (a zero vector or opposite
// directions), so a degenerate chain keeps its rotation instead of turning to NaN.
__m128 ShortestArc(__m128 a, __m128 b)
{
    const __m128 q = WithW(math::Cross(a, b), LimbLength(a) * LimbLength(b) + LimbDot(a, b));
    const float lengthSquared = _mm_cvtss_f32(math::Dot4(q, q));
    if (!(lengthSquared > 1e-30f))
        return _mm_set_ps(1, 0, 0, 0);
    return math::QuatNormalize(q);
}

__m128 XAxisOf(__m128 qv)
{
    float4 q;
    Store(qv, q);
    return _mm_set_ps(0.0f, 2.0f * (q.x * q.z - q.w * q.y), 2.0f * (q.x * q.y + q.w * q.z),
                      1.0f - 2.0f * (q.y * q.y + q.z * q.z));
}

__m128 PositionOf(const skeleton::SkeletonPose& global, int32_t node)
{
    return math::ClearW(Load(global.m_X[uint32_t(node)].t));
}

float ClampUnit(float x)
{
    return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
}

// acos through the polynomial arc tangent.
float LimbAcos(float x)
{
    const float a = PolynomialAtan(std::fabs(std::sqrt(1.0f - x * x) / x));
    return x < 0.0f ? 3.14159265358979f - a : a;
}

// Normalised lerp from `from` towards `to` (sign-aligned to `from`) by k.
__m128 WeightedLerp(__m128 from, __m128 to, float k)
{
    const __m128 aligned = math::QuatAlign(to, from);
    return math::QuatNormalize(_mm_add_ps(from, _mm_mul_ps(_mm_set1_ps(k), _mm_sub_ps(aligned, from))));
}

float FastLog2(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    const float e = float(int32_t((bits >> 23) & 0xFFu) - 127);
    const float m = float(bits & 0x7FFFFFu) * (1.0f / 8388608.0f);
    return e + m * 1.4379071f + m * m * (0.19438113f * m - 0.62838197f);
}

float FastExp2(float y)
{
    const float whole = std::floor(y);
    const float f = y - whole;
    return std::ldexp(1.0f + f * 0.6822701f + f * f * 0.31772992f, int(whole));
}
} // namespace

float FastFourthPowerOfComplement(float w)
{
    float y = 4.0f * FastLog2(1.0f - w);
    y = y < -127.0f ? -127.0f : y;
    return FastExp2(y);
}

void RestoreBoneAxis(const skeleton::Skeleton& skeleton, const math::float4& oldRotation, math::float4& newRotation,
                     int32_t node)
{
    const int32_t axesId = skeleton.m_Node[uint32_t(node)].m_AxesId;
    if (axesId < 0)
        return;
    const __m128 post = Load(skeleton.m_AxesArray[uint32_t(axesId)].m_PostQ);
    const __m128 a = XAxisOf(math::QuatMul(Load(newRotation), post));
    const __m128 b = XAxisOf(math::QuatMul(Load(oldRotation), post));
    Store(math::QuatNormalize(math::QuatMul(ShortestArc(a, b), Load(newRotation))), newRotation);
}

void StretchLimb(const skeleton::Skeleton& /*skeleton*/, int32_t top, int32_t mid, int32_t end,
                 const math::float4& goal, float stretch, skeleton::SkeletonPose& local, skeleton::SkeletonPose& global)
{
    const __m128 T = PositionOf(global, top), M = PositionOf(global, mid), E = PositionOf(global, end);
    const float reach = LimbLength(_mm_sub_ps(M, T)) + LimbLength(_mm_sub_ps(E, M));
    const float r = LimbLength(_mm_sub_ps(math::ClearW(Load(goal)), T)) * RefinedRcp(reach);
    if (!(r > 1.0f - stretch))
        return;
    float u = (r - (1.0f - stretch)) * RefinedRcp(2.0f * stretch);
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    if (std::isnan(u))
        u = 1.0f;
    const __m128 k = _mm_set1_ps(1.0f + stretch * u * u);
    Store(_mm_mul_ps(Load(local.m_X[uint32_t(mid)].t), k), local.m_X[uint32_t(mid)].t);
    Store(_mm_mul_ps(Load(local.m_X[uint32_t(end)].t), k), local.m_X[uint32_t(end)].t);
}

void SolveLimb(const skeleton::Skeleton& skeleton, int32_t top, int32_t mid, int32_t end, const math::float4& goal,
               skeleton::SkeletonPose& local, skeleton::SkeletonPose& global, float weight)
{
    const __m128 topRest = Load(local.m_X[uint32_t(top)].q);
    const __m128 midRest = Load(local.m_X[uint32_t(mid)].q);

    // The mid bone keeps its twist and 90 % of its bend, and loses its side swing.
    const float3 muscles = MusclesFromBoneRotation(skeleton, local, mid);
    const float3 bend{muscles.x, 0.0f, 0.9f * muscles.z, 0.0f};
    BoneRotationFromMuscles(skeleton, local, &bend, mid);
    skeleton::SkeletonPoseComputeGlobalChain(skeleton, local, global, end, mid);

    const __m128 G = math::ClearW(Load(goal));
    __m128 T = PositionOf(global, top), M = PositionOf(global, mid), E = PositionOf(global, end);
    const float a = LimbLength(_mm_sub_ps(M, T)), b = LimbLength(_mm_sub_ps(E, M));
    const float c = LimbLength(_mm_sub_ps(E, T)), g = LimbLength(_mm_sub_ps(G, T));
    const float twoAB = 2.0f * a * b;
    const __m128 axis = math::Cross(_mm_sub_ps(M, T), _mm_sub_ps(E, M));
    // A straight limb has no bend plane and a zero-length bone no angle: only the aim applies.
    if (twoAB > 0.0f && LimbDot(axis, axis) > 0.0f)
    {
        const float rcp = RefinedRcp(twoAB);
        const float cos1 = ClampUnit((a * a + b * b - c * c) * rcp);
        const float cos2 = ClampUnit((a * a + b * b - g * g) * rcp);
        const float delta = LimbAcos(cos1) - LimbAcos(cos2);
        const __m128 n = math::QuatNormalize(axis);
        const __m128 turn = WithW(_mm_mul_ps(n, _mm_set1_ps(FastSin(delta * 0.5f))), FastCos(delta * 0.5f));
        Store(math::QuatNormalize(math::QuatMul(turn, Load(global.m_X[uint32_t(mid)].q))), global.m_X[uint32_t(mid)].q);
        skeleton::SkeletonPoseComputeLocalChain(skeleton, global, local, mid, mid);
    }
    Store(WeightedLerp(midRest, Load(local.m_X[uint32_t(mid)].q), weight), local.m_X[uint32_t(mid)].q);
    skeleton::SkeletonPoseComputeGlobalChain(skeleton, local, global, end, mid);

    T = PositionOf(global, top);
    E = PositionOf(global, end);
    const __m128 aim = ShortestArc(_mm_sub_ps(E, T), _mm_sub_ps(G, T));
    Store(math::QuatNormalize(math::QuatMul(aim, Load(global.m_X[uint32_t(top)].q))), global.m_X[uint32_t(top)].q);
    skeleton::SkeletonPoseComputeLocalChain(skeleton, global, local, top, top);

    const __m128 aimed = Load(local.m_X[uint32_t(top)].q);
    Store(WeightedLerp(aimed, topRest, FastFourthPowerOfComplement(weight)), local.m_X[uint32_t(top)].q);
}

void RollLimbToHint(const skeleton::Skeleton& skeleton, int32_t top, int32_t mid, int32_t end, const math::float4& hint,
                    skeleton::SkeletonPose& local, skeleton::SkeletonPose& global, float weight, float threshold)
{
    const __m128 T = PositionOf(global, top), M = PositionOf(global, mid), E = PositionOf(global, end);
    const __m128 h = _mm_sub_ps(E, T);
    const float hLength = LimbLength(h);
    if (hLength == 0.0f)
        return;
    const __m128 u = _mm_mul_ps(h, _mm_set1_ps(RefinedRcp(hLength)));
    const __m128 v = _mm_sub_ps(M, T);
    const __m128 A = _mm_sub_ps(v, _mm_mul_ps(u, _mm_set1_ps(LimbDot(v, u))));
    const float aLength = LimbLength(A);
    if (aLength == 0.0f)
        return;
    const __m128 toHint = _mm_sub_ps(math::ClearW(Load(hint)), T);
    const __m128 H = _mm_sub_ps(toHint, _mm_mul_ps(u, _mm_set1_ps(LimbDot(toHint, u))));
    const float hintLength = LimbLength(H);
    // A hint on the limb axis leaves only rounding noise off the axis, whose direction means
    // nothing: treat an offset below a millionth of the hint's distance as none.
    if (hintLength == 0.0f || hintLength <= 1e-6f * LimbLength(toHint))
        return;
    const float e = (LimbLength(v) + LimbLength(_mm_sub_ps(E, M))) * threshold;
    if (!(aLength > e))
        return;
    const float W = 2.0f * e;
    const float k = (aLength > W ? 1.0f : 1.0f - (W - aLength) * RefinedRcp(W - e)) * weight;
    const __m128 roll = WithW(_mm_mul_ps(_mm_set1_ps(k), math::Cross(A, H)), aLength * hintLength + LimbDot(A, H));
    // Opposite directions with full weight give no defined roll axis.
    if (!(_mm_cvtss_f32(math::Dot4(roll, roll)) > 1e-30f))
        return;
    Store(math::QuatNormalize(math::QuatMul(roll, Load(global.m_X[uint32_t(top)].q))), global.m_X[uint32_t(top)].q);
    skeleton::SkeletonPoseComputeLocalChain(skeleton, global, local, top, top);
}

} // namespace human
} // namespace kinemo
