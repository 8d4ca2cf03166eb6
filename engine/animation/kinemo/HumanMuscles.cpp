#include "engine/animation/kinemo/HumanMuscles.h"
#include <cmath>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/Human.h"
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

const float kMusclePi = 3.14159265358979f;
const float kMuscleHalfPi = 1.5707964f;
const float kHalfAngleClamp = 1.5707954f;

// Sine polynomial of a quarter-turn distance r.
float TurnPolynomial(float r)
{
    const float r2 = r * r;
    const float r4 = r2 * r2;
    return r * (6.283185f - 41.34166f * r2 + r4 * (81.60182f - 76.56862f * r2) + 39.657032f * r4 * r4);
}

// Nearest integer by adding and subtracting 2^23 with the sign of u.
float NearestInteger(float u)
{
    const float big = std::copysign(8388608.0f, u);
    volatile float shifted = u + big;
    return shifted - big;
}

float AtanUnit(float x)
{
    const float x2 = x * x;
    return x * (0.99999946f +
                x2 * (-0.3332646f +
                      x2 * (0.19881524f +
                            x2 * (-0.13487266f + x2 * (0.08387136f + x2 * (-0.037013143f + x2 * 0.007862508f))))));
}

float FastAtan2(float n, float d)
{
    float a = PolynomialAtan(std::fabs(n / d));
    if (d < 0.0f)
        a = kMusclePi - a;
    return std::copysign(a, n);
}

float FastAsin(float s)
{
    const float a = PolynomialAtan(std::fabs(s) / std::sqrt(1.0f - s * s));
    return std::copysign(a, s);
}

const skeleton::Axes* AxesOf(const skeleton::Skeleton& skeleton, int32_t node)
{
    const int32_t axes = skeleton.m_Node[uint32_t(node)].m_AxesId;
    return axes < 0 ? nullptr : &skeleton.m_AxesArray[uint32_t(axes)];
}

// t = v.xyz / v.w, with w replaced by 1e-6 when it is nearer to 0.
void TangentsOf(const float4& q, float& x, float& y, float& z)
{
    const float d = std::fabs(q.w) < 1e-6f ? 1e-6f : q.w;
    const float r = RefinedRcp(d);
    x = q.x * r;
    y = q.y * r;
    z = q.z * r;
}

float AngleToMuscle(float a, float m, float M)
{
    if (a < 0.0f)
        return m < 0.0f ? a / -m : (m > 0.0f ? a : 0.0f);
    return M > 0.0f ? a / M : (M < 0.0f ? a : 0.0f);
}

float MuscleToAngle(float v, float m, float M)
{
    if (v < 0.0f)
        return m < 0.0f ? -m * v : (m > 0.0f ? v : 0.0f);
    return M > 0.0f ? v * M : (M < 0.0f ? v : 0.0f);
}

// Wrapped to [-pi, pi) by magnitude, halved, clamped, and turned into its tangent.
float HalfAngleTangent(float angle)
{
    const float twoPi = 2.0f * kMusclePi;
    const float magnitude = std::fabs(angle) + kMusclePi;
    const float wrapped = magnitude - twoPi * std::trunc(magnitude / twoPi) - kMusclePi;
    // The magnitude is wrapped, then the angle's sign multiplies it back (so 4 becomes 4 - 2 pi).
    float half = (angle < 0.0f ? -wrapped : wrapped) * 0.5f;
    half = half < -kHalfAngleClamp ? -kHalfAngleClamp : (half > kHalfAngleClamp ? kHalfAngleClamp : half);
    return FastSin(half) * RefinedRcp(FastCos(half));
}

__m128 HalfTurn(float angle, int axis)
{
    const float s = FastSin(angle * 0.5f), c = FastCos(angle * 0.5f);
    return axis == 0 ? _mm_set_ps(c, 0, 0, s) : (axis == 1 ? _mm_set_ps(c, 0, s, 0) : _mm_set_ps(c, s, 0, 0));
}
} // namespace

float PolynomialAtan(float x)
{
    if (std::fabs(x) <= 1.0f)
        return AtanUnit(x);
    return std::copysign(kMuscleHalfPi - AtanUnit(1.0f / std::fabs(x)), x);
}

float FastCos(float angle)
{
    const float u = angle * 0.15915494f;
    return TurnPolynomial(0.25f - std::fabs(u - NearestInteger(u)));
}

float FastSin(float angle)
{
    const float u = angle * 0.15915494f - 0.25f;
    return TurnPolynomial(0.25f - std::fabs(u - NearestInteger(u)));
}

float RefinedRcp(float x)
{
    return _mm_cvtss_f32(math::RcpRefined(_mm_set1_ps(x)));
}

float RefinedRsqrt(float x)
{
    return _mm_cvtss_f32(math::RsqrtRefined(_mm_set1_ps(x)));
}

math::float3 MusclesFromBoneRotation(const skeleton::Skeleton& skeleton, const skeleton::SkeletonPose& pose,
                                     int32_t node)
{
    const float4 q = pose.m_X[uint32_t(node)].q;
    const skeleton::Axes* axes = AxesOf(skeleton, node);
    float x, y, z;
    if (axes == nullptr)
    {
        TangentsOf(q, x, y, z);
        return float3{x, y, z, 0.0f};
    }
    float4 qa;
    Store(math::QuatNormalize(
              math::QuatMul(math::QuatMul(math::QuatConj(Load(axes->m_PreQ)), Load(q)), Load(axes->m_PostQ))),
          qa);
    float angle[3];
    if (axes->m_Type == 3)
    {
        const float qx = qa.x, qy = qa.y, qz = qa.z, qw = qa.w;
        float s = 2.0f * (qx * qz - qy * qw);
        if (s * s < 0.99999595f)
        {
            angle[0] = FastAtan2(2.0f * (qy * qz + qx * qw), qw * qw - qx * qx - qy * qy + qz * qz);
            angle[1] = -FastAsin(s);
            angle[2] = FastAtan2(2.0f * (qx * qy + qz * qw), qw * qw + qx * qx - qy * qy - qz * qz);
        }
        else
        {
            s = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
            const float f = 4.0f * (qy * qy + qz * qz);
            angle[0] = FastAtan2(2.0f * qx * qw * f, (qw * qw - qx * qx) * f);
            angle[1] = -FastAsin(s);
            angle[2] = 0.0f;
        }
    }
    else
    {
        TangentsOf(qa, x, y, z);
        float v[3];
        const float r = 1.0f / (1.0f + x * x);
        if (axes->m_Type == 1)
        {
            v[0] = x;
            v[1] = (y - x * z) * r;
            v[2] = (z + x * y) * r;
        }
        else if (axes->m_Type == 2)
        {
            v[0] = x;
            v[1] = (y + x * z) * r;
            v[2] = (z - x * y) * r;
        }
        else
        {
            v[0] = x;
            v[1] = y;
            v[2] = z;
        }
        const float sgn[3] = {axes->m_Sgn.x, axes->m_Sgn.y, axes->m_Sgn.z};
        for (int i = 0; i < 3; ++i)
            angle[i] = 2.0f * std::atan(sgn[i] < 0.0f ? -v[i] : v[i]);
    }
    const float mins[3] = {axes->m_Limit.m_Min.x, axes->m_Limit.m_Min.y, axes->m_Limit.m_Min.z};
    const float maxs[3] = {axes->m_Limit.m_Max.x, axes->m_Limit.m_Max.y, axes->m_Limit.m_Max.z};
    float3 out{0, 0, 0, 0};
    float* lanes = &out.x;
    for (int i = 0; i < 3; ++i)
        lanes[i] = AngleToMuscle(angle[i], mins[i], maxs[i]);
    return out;
}

void BoneRotationFromMuscles(const skeleton::Skeleton& skeleton, skeleton::SkeletonPose& pose,
                             const math::float3* muscles, int32_t node)
{
    const float v[3] = {muscles->x, muscles->y, muscles->z};
    float4& target = pose.m_X[uint32_t(node)].q;
    const skeleton::Axes* axes = AxesOf(skeleton, node);
    if (axes == nullptr)
    {
        Store(math::QuatNormalize(_mm_set_ps(1.0f, v[2], v[1], v[0])), target);
        return;
    }
    __m128 qa;
    if (axes->m_Type == 3)
        qa = math::QuatMul(math::QuatMul(HalfTurn(v[2], 2), HalfTurn(v[1], 1)), HalfTurn(v[0], 0));
    else
    {
        const float mins[3] = {axes->m_Limit.m_Min.x, axes->m_Limit.m_Min.y, axes->m_Limit.m_Min.z};
        const float maxs[3] = {axes->m_Limit.m_Max.x, axes->m_Limit.m_Max.y, axes->m_Limit.m_Max.z};
        const float sgn[3] = {axes->m_Sgn.x, axes->m_Sgn.y, axes->m_Sgn.z};
        float t[3];
        for (int i = 0; i < 3; ++i)
        {
            const float tangent = HalfAngleTangent(MuscleToAngle(v[i], mins[i], maxs[i]));
            t[i] = sgn[i] < 0.0f ? -tangent : tangent;
        }
        const float a = t[0], b = t[1], c = t[2];
        if (axes->m_Type == 1)
            qa = _mm_set_ps(1.0f, c - a * b, b + a * c, a);
        else if (axes->m_Type == 2)
            qa = _mm_set_ps(1.0f, c + a * b, b - a * c, a);
        else
            qa = _mm_set_ps(1.0f, c, b, a);
    }
    qa = math::QuatNormalize(qa);
    const __m128 q = math::QuatMul(math::QuatMul(Load(axes->m_PreQ), qa), math::QuatConj(Load(axes->m_PostQ)));
    Store(math::QuatNormalize(q), target);
}

void HandPoseToSkeleton(const Hand& hand, const skeleton::Skeleton& skeleton, const HandPose& handPose,
                        skeleton::SkeletonPose& pose)
{
    for (int f = 0; f < kFingerCount; ++f)
    {
        const float* dof = handPose.m_DoFArray + 4 * f;
        const float3 values[kPhalanxCount] = {float3{0, dof[1], dof[0], 0}, float3{0, 0, dof[2], 0},
                                              float3{0, 0, dof[3], 0}};
        for (int p = 0; p < kPhalanxCount; ++p)
        {
            const int32_t node = hand.m_HandBoneIndex[f * kPhalanxCount + p];
            if (node >= 0)
                BoneRotationFromMuscles(skeleton, pose, &values[p], node);
        }
    }
}

} // namespace human
} // namespace kinemo
