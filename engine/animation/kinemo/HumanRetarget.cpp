#include "engine/animation/kinemo/HumanRetarget.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/Human.h"
#include "engine/animation/kinemo/HumanMuscles.h"
#include "engine/animation/kinemo/HumanPoseOps.h"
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
using math::xform;

// Muscle values (x twist, y, z) of each human bone; -1 is a constant 0.
const int8_t kBoneMuscles[kHumanBoneCount][3] = {{-1, -1, -1}, {23, 22, 21}, {31, 30, 29}, {25, -1, 24}, {33, -1, 32},
                                                 {-1, 27, 26}, {-1, 35, 34}, {2, 1, 0},    {5, 4, 3},    {8, 7, 6},
                                                 {11, 10, 9},  {14, 13, 12}, {-1, 38, 37}, {-1, 47, 46}, {41, 40, 39},
                                                 {50, 49, 48}, {43, -1, 42}, {52, -1, 51}, {-1, 45, 44}, {-1, 54, 53},
                                                 {-1, -1, 28}, {-1, -1, 36}, {-1, 16, 15}, {-1, 18, 17}, {-1, 20, 19}};

int32_t NodeOf(const Human& human, int32_t slot)
{
    return human.m_HumanBoneIndex[slot];
}

bool Present(const Human& human, int32_t slot)
{
    return human.m_HumanBoneIndex[slot] >= 0;
}

__m128 P(const Human& human, const skeleton::SkeletonPose& global, int32_t slot)
{
    return math::ClearW(Load(global.m_X[uint32_t(NodeOf(human, slot))].t));
}

__m128 Scaled(__m128 v, float k)
{
    return _mm_mul_ps(v, _mm_set1_ps(k));
}

__m128 Normalise3(__m128 v)
{
    const __m128 c = math::ClearW(v);
    return _mm_mul_ps(c, math::RsqrtRefined(math::Dot4(c, c)));
}

void AddInto(float* values, int32_t to, int32_t from, float factor)
{
    values[to] += factor * values[from];
    values[from] = 0.0f;
}

// The avatar-space transform of a pose transform: t scaled by the human's scale, then avatarX.
xform ToAvatar(const math::xform& avatarX, const xform& x, float scale)
{
    xform scaled = x;
    Store(Scaled(Load(x.t), scale), scaled.t);
    xform out;
    math::XformMul(avatarX, scaled, out);
    return out;
}

float FootLength(const Human& human, int32_t slot)
{
    const skeleton::Skeleton& skeleton = *human.m_Skeleton;
    const int32_t axes = skeleton.m_Node[uint32_t(NodeOf(human, slot))].m_AxesId;
    return axes >= 0 ? skeleton.m_AxesArray[uint32_t(axes)].m_Length : 0.0f;
}
} // namespace

void BoneMuscleIndices(int32_t slot, int32_t (&indices)[3])
{
    for (int i = 0; i < 3; ++i)
        indices[i] = (slot >= 0 && slot < kHumanBoneCount) ? kBoneMuscles[slot][i] : -1;
}

void FoldMissingBoneMuscles(const Human& human, HumanPose& pose)
{
    float* v = pose.m_DoFArray;
    if (!Present(human, kNeck))
        for (int i = 0; i < 3; ++i)
            AddInto(v, 12 + i, 9 + i, 1.0f);
    if (!Present(human, kUpperChest))
        for (int i = 0; i < 3; ++i)
            AddInto(v, 3 + i, 6 + i, 0.5f);
    if (!Present(human, kChest))
        for (int i = 0; i < 3; ++i)
            AddInto(v, 0 + i, 3 + i, 1.0f);
    if (!Present(human, kLeftShoulder))
    {
        AddInto(v, 39, 37, 0.15f);
        AddInto(v, 40, 38, 0.28125f);
    }
    if (!Present(human, kRightShoulder))
    {
        AddInto(v, 48, 46, 0.15f);
        AddInto(v, 49, 47, 0.28125f);
    }
}

void SetBoneRotationFromMuscles(const Human& human, const HumanPose& pose, skeleton::SkeletonPose& local, int32_t slot)
{
    const int32_t node = NodeOf(human, slot);
    if (node < 0)
        return;
    float lanes[3];
    for (int i = 0; i < 3; ++i)
    {
        const int8_t m = kBoneMuscles[slot][i];
        lanes[i] = m < 0 ? 0.0f : pose.m_DoFArray[m];
    }
    const float3 muscles{lanes[0], lanes[1], lanes[2], 0.0f};
    BoneRotationFromMuscles(*human.m_Skeleton, local, &muscles, node);
}

void SetBodyRotationsFromMuscles(const Human& human, const HumanPose& pose, skeleton::SkeletonPose& local)
{
    for (int32_t slot = 1; slot < kHumanBoneCount; ++slot)
        SetBoneRotationFromMuscles(human, pose, local, slot);
    if (human.m_HasLeftHand && !human.m_LeftHand.IsNull())
        HandPoseToSkeleton(*human.m_LeftHand, *human.m_Skeleton, pose.m_LeftHandPose, local);
    if (human.m_HasRightHand && !human.m_RightHand.IsNull())
        HandPoseToSkeleton(*human.m_RightHand, *human.m_Skeleton, pose.m_RightHandPose, local);
}

math::float3 BodyPartCenter(const Human& human, const skeleton::SkeletonPose& global, int32_t slot)
{
    auto p = [&](int32_t k) { return P(human, global, k); };
    auto mean2 = [&](int32_t a, int32_t b) { return Scaled(_mm_add_ps(p(a), p(b)), 0.5f); };
    auto mean3 = [&](int32_t a, int32_t b, int32_t c)
    { return Scaled(_mm_add_ps(_mm_add_ps(p(a), p(b)), p(c)), 0.33333334f); };
    auto mean4 = [&](int32_t a, int32_t b, int32_t c, int32_t d)
    { return Scaled(_mm_add_ps(_mm_add_ps(p(a), p(b)), _mm_add_ps(p(c), p(d))), 0.25f); };
    const bool upperBodyTop = Present(human, kNeck) && Present(human, kLeftShoulder) && Present(human, kRightShoulder);
    __m128 c;
    switch (slot)
    {
    case kHips:
        c = mean3(kLeftUpperLeg, kRightUpperLeg, kSpine);
        break;
    case kLeftUpperLeg:
    case kRightUpperLeg:
    case kLeftLowerLeg:
    case kRightLowerLeg:
        c = mean2(slot, slot + 2);
        break;
    case kSpine:
        c = Present(human, kChest)
                ? mean2(kSpine, kChest)
                : _mm_add_ps(Scaled(p(kSpine), 0.1f), Scaled(_mm_add_ps(p(kLeftUpperArm), p(kRightUpperArm)), 0.45f));
        break;
    case kChest:
        if (Present(human, kUpperChest))
            c = mean2(kChest, kUpperChest);
        else if (upperBodyTop)
            c = mean4(kChest, kNeck, kLeftShoulder, kRightShoulder);
        else
            c = mean3(kChest, kLeftUpperArm, kRightUpperArm);
        break;
    case kUpperChest:
        c = upperBodyTop ? mean4(kUpperChest, kNeck, kLeftShoulder, kRightShoulder)
                         : mean3(kUpperChest, kLeftUpperArm, kRightUpperArm);
        break;
    case kNeck:
        c = mean2(kNeck, kHead);
        break;
    case kLeftShoulder:
        c = mean2(kLeftShoulder, kLeftUpperArm);
        break;
    case kRightShoulder:
        c = mean2(kRightShoulder, kRightUpperArm);
        break;
    case kLeftUpperArm:
        c = mean2(kLeftUpperArm, kLeftLowerArm);
        break;
    case kRightUpperArm:
        c = mean2(kRightUpperArm, kRightLowerArm);
        break;
    case kLeftLowerArm:
        c = mean2(kLeftUpperArm, kLeftHand);
        break;
    case kRightLowerArm:
        c = mean2(kRightLowerArm, kRightHand);
        break;
    default:
        c = p(slot);
        break;
    }
    float3 out;
    Store(c, out);
    return out;
}

math::float4 ComputeBodyRotation(const Human& human, const skeleton::SkeletonPose& global)
{
    auto p = [&](int32_t k) { return P(human, global, k); };
    const __m128 u = Normalise3(_mm_sub_ps(Scaled(_mm_add_ps(p(kLeftUpperArm), p(kRightUpperArm)), 0.5f),
                                           Scaled(_mm_add_ps(p(kLeftUpperLeg), p(kRightUpperLeg)), 0.5f)));
    const __m128 r = Normalise3(
        _mm_add_ps(_mm_sub_ps(p(kRightUpperLeg), p(kLeftUpperLeg)), _mm_sub_ps(p(kRightUpperArm), p(kLeftUpperArm))));
    const __m128 f = math::Cross(r, u);
    const __m128 g = math::Cross(u, f);
    float3 gv, uv, fv;
    Store(g, gv);
    Store(u, uv);
    Store(f, fv);
    const float m00 = gv.x, m10 = gv.y, m20 = gv.z;
    const float m01 = uv.x, m11 = uv.y, m21 = uv.z;
    const float m02 = fv.x, m12 = fv.y, m22 = fv.z;
    __m128 q;
    if (m00 < 0.0f)
    {
        if (m11 - m22 >= 0.0f)
            q = _mm_set_ps(m02 - m20, m12 + m21, 1.0f - m00 + m11 - m22, m01 + m10);
        else
            q = _mm_set_ps(m10 - m01, 1.0f - m00 - m11 + m22, m12 + m21, m02 + m20);
    }
    else if (m11 + m22 >= 0.0f)
        q = _mm_set_ps(1.0f + m00 + m11 + m22, m10 - m01, m02 - m20, m21 - m12);
    else
        q = _mm_set_ps(m21 - m12, m02 + m20, m01 + m10, 1.0f + m00 - m11 - m22);
    q = math::QuatNormalize(q);
    float4 out;
    Store(math::QuatNormalize(math::QuatMul(q, math::QuatConj(Load(human.m_RootX.q)))), out);
    return out;
}

math::xform ComputeBodyX(const Human& human, const skeleton::SkeletonPose& global)
{
    __m128 sum = _mm_setzero_ps();
    float massSum = 0.0f;
    for (int32_t slot = 0; slot < kHumanBoneCount; ++slot)
    {
        if (!Present(human, slot))
            continue;
        const float mass = human.m_HumanBoneMass[slot];
        sum = _mm_add_ps(sum, Scaled(Load(BodyPartCenter(human, global, slot)), mass));
        massSum += mass;
    }
    xform body = math::IdentityXform();
    Store(Scaled(sum, RefinedRcp(massSum)), body.t);
    body.q = ComputeBodyRotation(human, global);
    return body;
}

void ApplyTranslationValues(const Human& human, const HumanPose& work, skeleton::SkeletonPose& local,
                            skeleton::SkeletonPose& global)
{
    const skeleton::Skeleton& skeleton = *human.m_Skeleton;
    for (int32_t k = 0; k < kTDoFCount; ++k)
    {
        const int32_t bone = NodeOf(human, TDoFBoneIndex(k));
        const int32_t reference = NodeOf(human, TDoFReferenceBoneIndex(k));
        if (bone < 0 || reference < 0)
            continue;
        const int32_t parent = skeleton.m_Node[uint32_t(reference)].m_ParentId;
        const int32_t axesId = skeleton.m_Node[uint32_t(reference)].m_AxesId;
        // The offset is measured in the reference bone's axes below its parent.
        if (parent < 0 || axesId < 0)
            continue;
        global.m_X[uint32_t(parent)] = math::IdentityXform();
        global.m_X[uint32_t(reference)] = local.m_X[uint32_t(reference)];
        skeleton::SkeletonPoseComputeGlobalChain(skeleton, local, global, bone, reference);
        const xform& ref = global.m_X[uint32_t(reference)];
        const __m128 Q =
            math::QuatNormalize(math::QuatMul(Load(ref.q), Load(skeleton.m_AxesArray[uint32_t(axesId)].m_PostQ)));
        const __m128 d = _mm_mul_ps(Load(ref.s), Scaled(Load(work.m_TDoFArray[k]), human.m_Scale));
        xform& target = global.m_X[uint32_t(bone)];
        Store(_mm_add_ps(Load(target.t), math::QuatRotate(Q, d)), target.t);
        skeleton::SkeletonPoseComputeLocalChain(skeleton, global, local, bone, bone);
    }
}

void ApplyHumanPoseToSkeleton(const Human& human, const HumanPose& pose, const HumanPose* goalPose,
                              const math::xform& avatarX, HumanPose& work, skeleton::SkeletonPose& local,
                              skeleton::SkeletonPose& global)
{
    if (!IsCompleteHuman(human))
        return;
    const skeleton::Skeleton& skeleton = *human.m_Skeleton;
    if (local.m_Count < skeleton.m_Count || global.m_Count < skeleton.m_Count)
        return;
    const int32_t hips = NodeOf(human, kHips);
    const float scale = human.m_Scale;

    CopyHumanPose(work, pose, 0);
    work.m_RootX = ToAvatar(avatarX, work.m_RootX, scale);
    const HumanPose& goalSource = goalPose != nullptr ? *goalPose : pose;
    for (int g = 0; g < kHumanGoalCount; ++g)
    {
        xform x = ToAvatar(avatarX, goalSource.m_GoalArray[g].m_X, scale);
        if (g < 2)
        {
            // Foot goals name the sole: move them up the foot's length to the ankle.
            const float length = FootLength(human, g == 0 ? kLeftFoot : kRightFoot);
            const __m128 offset = _mm_mul_ps(Load(x.s), _mm_set_ps(0.0f, 0.0f, 0.0f, -length));
            Store(_mm_add_ps(Load(x.t), math::QuatRotate(Load(x.q), offset)), x.t);
        }
        work.m_GoalArray[g].m_X = x;
    }

    skeleton::CopySkeletonPose(*human.m_SkeletonPose, local);
    FoldMissingBoneMuscles(human, work);
    SetBodyRotationsFromMuscles(human, work, local);
    skeleton::SkeletonPoseComputeGlobal(skeleton, local, global);
    const xform body = ComputeBodyX(human, global);

    const __m128 inverse = math::QuatConj(Load(body.q));
    const xform& hipsGlobal = global.m_X[uint32_t(hips)];
    xform& hipsLocal = local.m_X[uint32_t(hips)];
    Store(math::QuatRotate(inverse, _mm_sub_ps(Load(hipsGlobal.t), Load(body.t))), hipsLocal.t);
    Store(math::QuatMul(inverse, Load(hipsGlobal.q)), hipsLocal.q);
    hipsLocal.s = hipsGlobal.s;

    if (goalPose != nullptr)
    {
        CopyHumanPose(work, *goalPose, 1);
        FoldMissingBoneMuscles(human, work);
        SetBodyRotationsFromMuscles(human, work, local);
    }
    if (human.m_HasTDoF)
        ApplyTranslationValues(human, work, local, global);
    local.m_X[0] = work.m_RootX;
}

} // namespace human
} // namespace kinemo
