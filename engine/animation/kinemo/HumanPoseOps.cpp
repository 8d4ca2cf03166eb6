#include "engine/animation/kinemo/HumanPoseOps.h"
#include <cstring>
#include "engine/animation/ClipMuscle.h"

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
using math::xform;

const xform kIdentityX = math::IdentityXform();

void ClearValues(HumanPose& pose)
{
    std::memset(pose.m_DoFArray, 0, sizeof(pose.m_DoFArray));
    std::memset(pose.m_LeftHandPose.m_DoFArray, 0, sizeof(pose.m_LeftHandPose.m_DoFArray));
    std::memset(pose.m_RightHandPose.m_DoFArray, 0, sizeof(pose.m_RightHandPose.m_DoFArray));
    for (float3& t : pose.m_TDoFArray)
        t = float3{0, 0, 0, 0};
}

void CopyValues(HumanPose& dst, const HumanPose& src)
{
    std::memcpy(dst.m_DoFArray, src.m_DoFArray, sizeof(dst.m_DoFArray));
    std::memcpy(dst.m_LeftHandPose.m_DoFArray, src.m_LeftHandPose.m_DoFArray, sizeof(dst.m_LeftHandPose.m_DoFArray));
    std::memcpy(dst.m_RightHandPose.m_DoFArray, src.m_RightHandPose.m_DoFArray, sizeof(dst.m_RightHandPose.m_DoFArray));
    for (int k = 0; k < kHumanTDoFCount; ++k)
        dst.m_TDoFArray[k] = src.m_TDoFArray[k];
}

// Applies f(dst, src) to every float value: body, both hands, translation lanes.
template <typename F> void ForEachValue(HumanPose& dst, const HumanPose& src, F f)
{
    for (int i = 0; i < kHumanDoFCount; ++i)
        dst.m_DoFArray[i] = f(dst.m_DoFArray[i], src.m_DoFArray[i]);
    for (int i = 0; i < kHandDoFCount; ++i)
    {
        dst.m_LeftHandPose.m_DoFArray[i] = f(dst.m_LeftHandPose.m_DoFArray[i], src.m_LeftHandPose.m_DoFArray[i]);
        dst.m_RightHandPose.m_DoFArray[i] = f(dst.m_RightHandPose.m_DoFArray[i], src.m_RightHandPose.m_DoFArray[i]);
    }
}

template <typename F> void ForEachTDoF(HumanPose& dst, const HumanPose& src, F f)
{
    for (int k = 0; k < kHumanTDoFCount; ++k)
        Store(f(Load(dst.m_TDoFArray[k]), Load(src.m_TDoFArray[k])), dst.m_TDoFArray[k]);
}

// The root and the four goal transforms of a pose, in one list.
template <typename Pose> auto PoseXforms(Pose& pose)
{
    using X = std::conditional_t<std::is_const_v<Pose>, const xform*, xform*>;
    struct List
    {
        X x[1 + kHumanGoalCount];
    } list{{&pose.m_RootX, &pose.m_GoalArray[0].m_X, &pose.m_GoalArray[1].m_X, &pose.m_GoalArray[2].m_X,
            &pose.m_GoalArray[3].m_X}};
    return list;
}

// Mask bit of xform j of PoseXforms: the root is bit 0, goal g bit 56 + g.
uint32_t XformMaskBit(int j)
{
    return j == 0 ? kHumanMaskRootBit : kHumanMaskFirstGoalBit + uint32_t(j - 1);
}

bool IsFullMask(const HumanPoseMask& mask)
{
    return mask.word2 == 63u && mask.word1 == 0xFFFFFFFFu && mask.word0 == 0xFFFFFFFFu;
}

float Dot4Scalar(__m128 a, __m128 b)
{
    return _mm_cvtss_f32(math::Dot4(a, b));
}

// Mirror of a transform across the body's sagittal plane.
void MirrorXform(xform& x)
{
    x.t = float3{-x.t.x, x.t.y, x.t.z, 0.0f};
    x.q = float4{x.q.x, -x.q.y, -x.q.z, x.q.w};
}

void SwapRanges(float* a, float* b, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

const float kMirrorSpine[9] = {1, -1, -1, 1, -1, -1, 1, -1, -1};
const float kMirrorHead[12] = {1, -1, -1, 1, -1, -1, 1, -1, 1, -1, 1, -1};
} // namespace

void InitHumanPose(HumanPose& pose)
{
    pose = HumanPose();
}

void ResetHumanPose(HumanPose& pose)
{
    pose.m_RootX = kIdentityX;
    for (HumanGoal& goal : pose.m_GoalArray)
        goal.m_X = kIdentityX;
    ClearValues(pose);
}

void ZeroHumanPose(HumanPose& pose)
{
    const xform zero{float3{0, 0, 0, 0}, float4{0, 0, 0, 0}, float3{1, 1, 1, 1}};
    pose.m_RootX = zero;
    for (HumanGoal& goal : pose.m_GoalArray)
        goal.m_X = zero;
    ClearValues(pose);
}

HumanPose& CopyHumanPose(HumanPose& dst, const HumanPose& src, uint32_t flags)
{
    if ((flags & 1u) == 0)
    {
        dst.m_RootX = src.m_RootX;
        for (int g = 0; g < kHumanGoalCount; ++g)
            dst.m_GoalArray[g].m_X = src.m_GoalArray[g].m_X;
    }
    CopyValues(dst, src);
    return dst;
}

void CopyHumanPoseMasked(HumanPose& dst, const HumanPose& src, const HumanPoseMask& mask)
{
    if (IsFullMask(mask))
    {
        CopyHumanPose(dst, src, 0);
        return;
    }
    for (int i = 0; i < kHumanDoFCount; ++i)
        dst.m_DoFArray[i] = HumanPoseMaskTest(mask, kHumanMaskFirstDoFBit + uint32_t(i)) ? src.m_DoFArray[i] : 0.0f;
    const bool left = HumanPoseMaskTest(mask, kHumanMaskLeftHandBit),
               right = HumanPoseMaskTest(mask, kHumanMaskRightHandBit);
    for (int i = 0; i < kHandDoFCount; ++i)
    {
        dst.m_LeftHandPose.m_DoFArray[i] = left ? src.m_LeftHandPose.m_DoFArray[i] : 0.0f;
        dst.m_RightHandPose.m_DoFArray[i] = right ? src.m_RightHandPose.m_DoFArray[i] : 0.0f;
    }
    for (int g = 0; g < kHumanGoalCount; ++g)
        dst.m_GoalArray[g].m_X =
            HumanPoseMaskTest(mask, kHumanMaskFirstGoalBit + uint32_t(g)) ? src.m_GoalArray[g].m_X : kIdentityX;
    dst.m_RootX = HumanPoseMaskTest(mask, kHumanMaskRootBit) ? src.m_RootX : kIdentityX;
    for (int k = 0; k < kHumanTDoFCount; ++k)
        dst.m_TDoFArray[k] =
            HumanPoseMaskTest(mask, kHumanMaskFirstTDoFBit + uint32_t(k)) ? src.m_TDoFArray[k] : float3{0, 0, 0, 0};
}

HumanPose& ClearHumanPoseOutsideMask(HumanPose& pose, const HumanPoseMask& mask)
{
    for (int i = 0; i < kHumanDoFCount; ++i)
        if (!HumanPoseMaskTest(mask, kHumanMaskFirstDoFBit + uint32_t(i)))
            pose.m_DoFArray[i] = 0.0f;
    if (!HumanPoseMaskTest(mask, kHumanMaskLeftHandBit))
        std::memset(pose.m_LeftHandPose.m_DoFArray, 0, sizeof(pose.m_LeftHandPose.m_DoFArray));
    if (!HumanPoseMaskTest(mask, kHumanMaskRightHandBit))
        std::memset(pose.m_RightHandPose.m_DoFArray, 0, sizeof(pose.m_RightHandPose.m_DoFArray));
    for (int g = 0; g < kHumanGoalCount; ++g)
        if (!HumanPoseMaskTest(mask, kHumanMaskFirstGoalBit + uint32_t(g)))
            pose.m_GoalArray[g].m_X = kIdentityX;
    if (!HumanPoseMaskTest(mask, kHumanMaskRootBit))
        pose.m_RootX = kIdentityX;
    for (int k = 0; k < kHumanTDoFCount; ++k)
        if (!HumanPoseMaskTest(mask, kHumanMaskFirstTDoFBit + uint32_t(k)))
            pose.m_TDoFArray[k] = float3{0, 0, 0, 0};
    return pose;
}

HumanPose& ComposeHumanPose(HumanPose& dst, const HumanPose& a, const HumanPose& b)
{
    auto ax = PoseXforms(a);
    auto bx = PoseXforms(b);
    auto dx = PoseXforms(dst);
    for (int j = 0; j < 1 + kHumanGoalCount; ++j)
    {
        xform result;
        math::XformMul(*ax.x[j], *bx.x[j], result);
        *dx.x[j] = result;
    }
    // dst may be a: the sums read a's value before writing it.
    if (&dst != &a)
        CopyValues(dst, a);
    ForEachValue(dst, b, [](float d, float s) { return d + s; });
    ForEachTDoF(dst, b, [](__m128 d, __m128 s) { return _mm_add_ps(d, s); });
    return dst;
}

HumanPose& RelativeHumanPose(HumanPose& dst, const HumanPose& a, const HumanPose& b)
{
    auto ax = PoseXforms(a);
    auto bx = PoseXforms(b);
    auto dx = PoseXforms(dst);
    for (int j = 0; j < 1 + kHumanGoalCount; ++j)
    {
        const __m128 inv = math::QuatConj(Load(bx.x[j]->q));
        const __m128 t = math::QuatRotate(inv, _mm_sub_ps(Load(ax.x[j]->t), Load(bx.x[j]->t)));
        const __m128 q = math::QuatMul(inv, Load(ax.x[j]->q));
        Store(t, dx.x[j]->t);
        Store(q, dx.x[j]->q);
        dx.x[j]->s = float3{1, 1, 1, 1};
    }
    if (&dst != &a)
        CopyValues(dst, a);
    ForEachValue(dst, b, [](float d, float s) { return d - s; });
    ForEachTDoF(dst, b, [](__m128 d, __m128 s) { return _mm_sub_ps(d, s); });
    return dst;
}

HumanPose& ScaleHumanPose(HumanPose& dst, const HumanPose& src, float w)
{
    auto sx = PoseXforms(src);
    auto dx = PoseXforms(dst);
    const __m128 wv = _mm_set1_ps(w);
    for (int j = 0; j < 1 + kHumanGoalCount; ++j)
    {
        Store(_mm_mul_ps(wv, Load(sx.x[j]->t)), dx.x[j]->t);
        Store(math::QuatWeight(Load(sx.x[j]->q), w), dx.x[j]->q);
        dx.x[j]->s = float3{1, 1, 1, 1};
    }
    ForEachValue(dst, src, [w](float, float s) { return w * s; });
    ForEachTDoF(dst, src, [wv](__m128, __m128 s) { return _mm_mul_ps(wv, s); });
    return dst;
}

HumanPose& AccumulateHumanPose(HumanPose& sum, const HumanPose& src, float w)
{
    auto sx = PoseXforms(src);
    auto dx = PoseXforms(sum);
    const __m128 wv = _mm_set1_ps(w);
    for (int j = 0; j < 1 + kHumanGoalCount; ++j)
    {
        Store(_mm_add_ps(Load(dx.x[j]->t), _mm_mul_ps(wv, Load(sx.x[j]->t))), dx.x[j]->t);
        __m128 q = Load(sx.x[j]->q);
        const __m128 current = Load(dx.x[j]->q);
        if (Dot4Scalar(q, current) < 0.0f)
            q = _mm_sub_ps(_mm_setzero_ps(), q);
        Store(_mm_add_ps(current, _mm_mul_ps(wv, q)), dx.x[j]->q);
    }
    ForEachValue(sum, src, [w](float d, float s) { return d + w * s; });
    ForEachTDoF(sum, src, [wv](__m128 d, __m128 s) { return _mm_add_ps(d, _mm_mul_ps(wv, s)); });
    return sum;
}

void FinishHumanPoseSum(HumanPose& sum, const float* weightSum)
{
    float r = 1.0f - *weightSum;
    r = r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
    auto dx = PoseXforms(sum);
    const __m128 fill = _mm_set_ps(r, 0.0f, 0.0f, 0.0f);
    for (int j = 0; j < 1 + kHumanGoalCount; ++j)
        Store(math::QuatNormalize(_mm_add_ps(Load(dx.x[j]->q), fill)), dx.x[j]->q);
}

void BlendHumanPoseMasked(HumanPose& dst, const HumanPose& src, const HumanPoseMask& mask, float w)
{
    if (!(w > 0.0f))
        return;
    const bool full = w >= 1.0f;
    const float keep = 1.0f - w;
    auto blend = [&](float d, float s) { return full ? s : keep * d + w * s; };
    for (int i = 0; i < kHumanDoFCount; ++i)
        if (HumanPoseMaskTest(mask, kHumanMaskFirstDoFBit + uint32_t(i)))
            dst.m_DoFArray[i] = blend(dst.m_DoFArray[i], src.m_DoFArray[i]);
    if (HumanPoseMaskTest(mask, kHumanMaskLeftHandBit))
        for (int i = 0; i < kHandDoFCount; ++i)
            dst.m_LeftHandPose.m_DoFArray[i] =
                blend(dst.m_LeftHandPose.m_DoFArray[i], src.m_LeftHandPose.m_DoFArray[i]);
    if (HumanPoseMaskTest(mask, kHumanMaskRightHandBit))
        for (int i = 0; i < kHandDoFCount; ++i)
            dst.m_RightHandPose.m_DoFArray[i] =
                blend(dst.m_RightHandPose.m_DoFArray[i], src.m_RightHandPose.m_DoFArray[i]);
    auto sx = PoseXforms(src);
    auto dx = PoseXforms(dst);
    const __m128 wv = _mm_set1_ps(w);
    for (int j = 0; j < 1 + kHumanGoalCount; ++j)
    {
        if (!HumanPoseMaskTest(mask, XformMaskBit(j)))
            continue;
        if (full)
        {
            *dx.x[j] = *sx.x[j];
            continue;
        }
        const __m128 dt = Load(dx.x[j]->t), dq = Load(dx.x[j]->q), ds = Load(dx.x[j]->s);
        __m128 sq = Load(sx.x[j]->q);
        if (Dot4Scalar(dq, sq) < 0.0f)
            sq = _mm_sub_ps(_mm_setzero_ps(), sq);
        Store(_mm_add_ps(dt, _mm_mul_ps(wv, _mm_sub_ps(Load(sx.x[j]->t), dt))), dx.x[j]->t);
        Store(math::QuatNormalize(_mm_add_ps(dq, _mm_mul_ps(wv, _mm_sub_ps(sq, dq)))), dx.x[j]->q);
        Store(_mm_add_ps(ds, _mm_mul_ps(wv, _mm_sub_ps(Load(sx.x[j]->s), ds))), dx.x[j]->s);
    }
    for (int k = 0; k < kHumanTDoFCount; ++k)
    {
        if (!HumanPoseMaskTest(mask, kHumanMaskFirstTDoFBit + uint32_t(k)))
            continue;
        if (full)
            dst.m_TDoFArray[k] = src.m_TDoFArray[k];
        else
            Store(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(keep), Load(dst.m_TDoFArray[k])),
                             _mm_mul_ps(wv, Load(src.m_TDoFArray[k]))),
                  dst.m_TDoFArray[k]);
    }
}

void AddHumanPoseMasked(HumanPose& dst, const HumanPose& src, const HumanPoseMask& mask, float w)
{
    if (!(w > 0.0f))
        return;
    for (int i = 0; i < kHumanDoFCount; ++i)
        if (HumanPoseMaskTest(mask, kHumanMaskFirstDoFBit + uint32_t(i)))
            dst.m_DoFArray[i] += w * src.m_DoFArray[i];
    if (HumanPoseMaskTest(mask, kHumanMaskLeftHandBit))
        for (int i = 0; i < kHandDoFCount; ++i)
            dst.m_LeftHandPose.m_DoFArray[i] += w * src.m_LeftHandPose.m_DoFArray[i];
    if (HumanPoseMaskTest(mask, kHumanMaskRightHandBit))
        for (int i = 0; i < kHandDoFCount; ++i)
            dst.m_RightHandPose.m_DoFArray[i] += w * src.m_RightHandPose.m_DoFArray[i];
    auto sx = PoseXforms(src);
    auto dx = PoseXforms(dst);
    const __m128 wv = _mm_set1_ps(w);
    for (int j = 0; j < 1 + kHumanGoalCount; ++j)
    {
        if (!HumanPoseMaskTest(mask, XformMaskBit(j)))
            continue;
        const __m128 dq = Load(dx.x[j]->q);
        const __m128 offset = _mm_mul_ps(_mm_mul_ps(wv, Load(sx.x[j]->t)), Load(dx.x[j]->s));
        Store(_mm_add_ps(Load(dx.x[j]->t), math::QuatRotate(dq, offset)), dx.x[j]->t);
        Store(math::QuatMul(dq, math::QuatWeight(Load(sx.x[j]->q), w)), dx.x[j]->q);
    }
    for (int k = 0; k < kHumanTDoFCount; ++k)
        if (HumanPoseMaskTest(mask, kHumanMaskFirstTDoFBit + uint32_t(k)))
            Store(_mm_add_ps(Load(dst.m_TDoFArray[k]), _mm_mul_ps(wv, Load(src.m_TDoFArray[k]))), dst.m_TDoFArray[k]);
}

void MirrorHumanPose(HumanPose& pose)
{
    for (int i = 0; i < 9; ++i)
        pose.m_DoFArray[i] *= kMirrorSpine[i];
    for (int i = 0; i < 12; ++i)
        pose.m_DoFArray[9 + i] *= kMirrorHead[i];
    SwapRanges(pose.m_DoFArray + 37, pose.m_DoFArray + 46, 9);
    SwapRanges(pose.m_DoFArray + 21, pose.m_DoFArray + 29, 8);

    HumanGoal* goals = pose.m_GoalArray;
    const xform leftFoot = goals[0].m_X, leftHand = goals[2].m_X;
    goals[0].m_X = goals[1].m_X;
    goals[1].m_X = leftFoot;
    goals[2].m_X = goals[3].m_X;
    goals[3].m_X = leftHand;
    for (int g = 0; g < kHumanGoalCount; ++g)
    {
        MirrorXform(goals[g].m_X);
        // A half turn keeps the mirrored foot and hand frames right-handed.
        const __m128 turn = g < 2 ? _mm_set_ps(0, 0, 1, 0) : _mm_set_ps(0, 1, 0, 0);
        Store(math::QuatNormalize(math::QuatMul(Load(goals[g].m_X.q), turn)), goals[g].m_X.q);
    }
    MirrorXform(pose.m_RootX);
    SwapRanges(pose.m_LeftHandPose.m_DoFArray, pose.m_RightHandPose.m_DoFArray, kHandDoFCount);

    for (float3& t : pose.m_TDoFArray)
        t = float3{-t.x, t.y, t.z, 0.0f};
    const float3 t6 = pose.m_TDoFArray[6];
    pose.m_TDoFArray[6] = pose.m_TDoFArray[7];
    pose.m_TDoFArray[7] = t6;
    const float3 t4 = pose.m_TDoFArray[4];
    pose.m_TDoFArray[4] = pose.m_TDoFArray[5];
    pose.m_TDoFArray[5] = t4;
}

namespace
{
enum SlotSource
{
    kFromValues,
    kFromStart,
    kFromStop
};

struct SlotReader
{
    const ClipMuscleConstant& constant;
    const float* values;
    const ValueDelta* pairs;
    uint32_t pairCount;
    SlotSource source;

    // A slot without a curve (or whose curve has no stored pair) reads `fallback`.
    float Read(int32_t slot, float fallback) const
    {
        const int32_t index = constant.m_IndexArray[slot];
        if (index < 0)
            return fallback;
        if (source == kFromValues)
            return values[index];
        if (pairs == nullptr || uint32_t(index) >= pairCount)
            return fallback;
        return source == kFromStart ? pairs[index].m_Start : pairs[index].m_Stop;
    }

    xform ReadX(int32_t slot) const
    {
        xform x = kIdentityX;
        x.t = float3{Read(slot, 0.0f), Read(slot + 1, 0.0f), Read(slot + 2, 0.0f), 0.0f};
        const __m128 q =
            _mm_set_ps(Read(slot + 6, 1.0f), Read(slot + 5, 0.0f), Read(slot + 4, 0.0f), Read(slot + 3, 0.0f));
        Store(math::QuatNormalize(q), x.q);
        return x;
    }

    void ReadPose(HumanPose& pose) const
    {
        pose.m_RootX = ReadX(kRootXSlot);
        for (int g = 0; g < kHumanGoalCount; ++g)
        {
            const xform x = ReadX(kFirstGoalSlot + 7 * g);
            pose.m_GoalArray[g].m_X.t = x.t;
            pose.m_GoalArray[g].m_X.q = x.q;
        }
        for (int j = 0; j < kHumanDoFCount; ++j)
            pose.m_DoFArray[j] = Read(kFirstMuscleSlot + j, 0.0f);
        for (int i = 0; i < kHandDoFCount; ++i)
        {
            pose.m_LeftHandPose.m_DoFArray[i] = Read(kLeftHandSlot + i, 0.0f);
            pose.m_RightHandPose.m_DoFArray[i] = Read(kRightHandSlot + i, 0.0f);
        }
        for (int k = 0; k < kHumanTDoFCount; ++k)
        {
            const int32_t slot = kFirstTDoFSlot + 3 * k;
            pose.m_TDoFArray[k] = float3{Read(slot, 0.0f), Read(slot + 1, 0.0f), Read(slot + 2, 0.0f), 0.0f};
        }
    }
};

bool ValidSlot(int32_t slot)
{
    return slot >= 0 && slot + 6 < kHumanCurveSlotCount;
}
} // namespace

math::xform SlotXFromStart(const ClipMuscleConstant& constant, int32_t slot)
{
    if (!ValidSlot(slot))
        return kIdentityX;
    const SlotReader reader{constant, nullptr, constant.m_ValueArrayDelta.Get(), constant.m_ValueArrayDeltaCount,
                            kFromStart};
    return reader.ReadX(slot);
}

math::xform SlotXFromStop(const ClipMuscleConstant& constant, int32_t slot)
{
    if (!ValidSlot(slot))
        return kIdentityX;
    const SlotReader reader{constant, nullptr, constant.m_ValueArrayDelta.Get(), constant.m_ValueArrayDeltaCount,
                            kFromStop};
    return reader.ReadX(slot);
}

math::xform SlotXFromValues(const ClipMuscleConstant& constant, const float* values, int32_t slot)
{
    if (!ValidSlot(slot))
        return kIdentityX;
    const SlotReader reader{constant, values, nullptr, 0, kFromValues};
    return reader.ReadX(slot);
}

void HumanPoseFromValues(const ClipMuscleConstant& constant, const float* values, HumanPose& pose)
{
    const SlotReader reader{constant, values, nullptr, 0, kFromValues};
    reader.ReadPose(pose);
}

void HumanPoseFromStartValues(const ClipMuscleConstant& constant, const ValueDelta* pairs, uint32_t pairCount,
                              HumanPose& pose)
{
    const SlotReader reader{constant, nullptr, pairs, pairCount, kFromStart};
    reader.ReadPose(pose);
}

} // namespace human
} // namespace kinemo
