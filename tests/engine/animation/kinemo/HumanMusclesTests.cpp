#include <gtest/gtest.h>
#include <cmath>
#include "engine/animation/kinemo/HumanLimbIK.h"
#include "engine/animation/kinemo/HumanMuscles.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "tests/engine/animation/kinemo/HumanTestSupport.h"

namespace HumanMusclesTests
{
using namespace kinemo;
using namespace kinemo::human;
using humantest::NearQuat;
using humantest::NearVec;
using kinemotest::CountingAllocator;
using math::float3;
using math::float4;

float4 AxisAngleQ(float x, float y, float z, float angle)
{
    const float l = std::sqrt(x * x + y * y + z * z);
    const float s = std::sin(angle * 0.5f) / l;
    return float4{x * s, y * s, z * s, std::cos(angle * 0.5f)};
}

float4 Mul(const float4& a, const float4& b)
{
    float4 r;
    math::Store(math::QuatMul(math::Load(a), math::Load(b)), r);
    return r;
}

// A one-bone skeleton (root and the bone) whose bone has the given axes, or none.
struct OneBone
{
    explicit OneBone(bool withAxes)
    {
        skel = skeleton::CreateSkeleton(2, 1, allocator);
        skel->m_Node[1].m_ParentId = 0;
        skel->m_Node[1].m_AxesId = withAxes ? 0 : -1;
        pose = skeleton::CreateSkeletonPose(*skel, allocator);
    }
    skeleton::Axes& Axes() { return skel->m_AxesArray[0]; }
    float3 Muscles(const float4& q)
    {
        pose->m_X[1].q = q;
        return MusclesFromBoneRotation(*skel, *pose, 1);
    }
    float4 Rotation(const float3& m)
    {
        BoneRotationFromMuscles(*skel, *pose, &m, 1);
        return pose->m_X[1].q;
    }
    CountingAllocator allocator;
    skeleton::Skeleton* skel;
    skeleton::SkeletonPose* pose;
};

TEST(MuscleAxes, BoneWithoutAxesUsesTheRotationTangents)
{
    OneBone bone(false);
    const float4 q{0.1f, 0.2f, 0.3f, 0.927f};
    const float3 m = bone.Muscles(q);
    EXPECT_NEAR(m.x, 0.1f / 0.927f, 1e-6f);
    EXPECT_NEAR(m.y, 0.2f / 0.927f, 1e-6f);
    EXPECT_NEAR(m.z, 0.3f / 0.927f, 1e-6f);
    bone.pose->m_X[1].t = float3{1, 2, 3, 0};
    const float l = std::sqrt(0.01f + 0.04f + 0.09f + 0.927f * 0.927f);
    EXPECT_TRUE(NearQuat(bone.Rotation(m), float4{0.1f / l, 0.2f / l, 0.3f / l, 0.927f / l}, 1e-6f));
    EXPECT_EQ(bone.pose->m_X[1].t.y, 2.0f); // translation stays
    // A rotation of w near 0 divides by 1e-6.
    const float3 flat = bone.Muscles(float4{1, 0, 0, 0});
    EXPECT_FLOAT_EQ(flat.x, 1e6f);
}

TEST(MuscleAxes, LimitsSignsAndTypes)
{
    OneBone bone(true);
    skeleton::Axes& axes = bone.Axes();
    axes.m_Type = 1;
    axes.m_Limit.m_Min = float3{-1, -1, -1, 0};
    axes.m_Limit.m_Max = float3{1, 1, 1, 0};
    // 0.5 rad about x reads as 0.5 on the first muscle.
    const float3 m = bone.Muscles(AxisAngleQ(1, 0, 0, 0.5f));
    EXPECT_NEAR(m.x, 0.5f, 1e-5f);
    EXPECT_NEAR(m.y, 0.0f, 1e-6f);
    EXPECT_NEAR(m.z, 0.0f, 1e-6f);

    // Limits scale: -1 is the minimum angle, +1 the maximum; a negative sign flips the axis.
    axes.m_Limit.m_Min = float3{-0.4f, -0.3f, -0.2f, 0};
    axes.m_Limit.m_Max = float3{0.8f, 0.6f, 0.2f, 0};
    axes.m_Sgn = float3{1, -1, 1, 1};
    EXPECT_TRUE(NearQuat(bone.Rotation(float3{1, 0, 0, 0}), AxisAngleQ(1, 0, 0, 0.8f), 1e-6f));
    EXPECT_TRUE(NearQuat(bone.Rotation(float3{-1, 0, 0, 0}), AxisAngleQ(1, 0, 0, -0.4f), 1e-6f));
    EXPECT_TRUE(NearQuat(bone.Rotation(float3{0, 1, 0, 0}), AxisAngleQ(0, 1, 0, -0.6f), 1e-6f));
    EXPECT_TRUE(NearQuat(bone.Rotation(float3{0, 0, -0.5f, 0}), AxisAngleQ(0, 0, 1, -0.1f), 1e-6f));
    // A muscle of 1 on an axis whose maximum is 0 gives no angle.
    axes.m_Limit.m_Max.z = 0.0f;
    EXPECT_TRUE(NearQuat(bone.Rotation(float3{0, 0, 1, 0}), float4{0, 0, 0, 1}, 1e-7f));
    EXPECT_EQ(bone.Muscles(AxisAngleQ(0, 0, 1, 0.3f)).z, 0.0f);

    // An angle of 4 rad wraps to 4 - 2 pi; pi is clamped short of a half turn, so it stays finite.
    axes.m_Sgn = float3{1, 1, 1, 1};
    axes.m_Limit.m_Max.x = 4.0f;
    EXPECT_TRUE(NearQuat(bone.Rotation(float3{1, 0, 0, 0}), AxisAngleQ(1, 0, 0, 4.0f - 6.2831853f), 1e-5f));
    axes.m_Limit.m_Max.x = 3.14159265f;
    const float4 half = bone.Rotation(float3{1, 0, 0, 0});
    EXPECT_TRUE(std::isfinite(half.x) && std::isfinite(half.w));
    EXPECT_TRUE(NearQuat(half, float4{1, 0, 0, 0}, 1e-5f));
}

TEST(MuscleAxes, TypesOneAndTwoReadBackTheirMuscles)
{
    for (uint32_t type : {1u, 2u, 5u})
    {
        OneBone bone(true);
        skeleton::Axes& axes = bone.Axes();
        axes.m_Type = type;
        axes.m_PreQ = AxisAngleQ(0.2f, 1.0f, -0.3f, 0.7f);
        axes.m_PostQ = AxisAngleQ(-1.0f, 0.4f, 0.1f, 0.45f);
        axes.m_Sgn = float3{-1, 1, -1, 1};
        axes.m_Limit.m_Min = float3{-0.9f, -1.1f, -0.5f, 0};
        axes.m_Limit.m_Max = float3{1.2f, 0.7f, 1.4f, 0};
        // Zero muscles give the rest rotation.
        float4 rest;
        math::Store(
            math::QuatNormalize(math::QuatMul(math::Load(axes.m_PreQ), math::QuatConj(math::Load(axes.m_PostQ)))),
            rest);
        EXPECT_TRUE(NearQuat(bone.Rotation(float3{0, 0, 0, 0}), rest, 1e-6f));
        for (float a : {-1.0f, -0.35f, 0.0f, 0.6f, 1.0f})
            for (float b : {-1.0f, 0.25f, 1.0f})
                for (float c : {-0.8f, 0.0f, 1.0f})
                {
                    const float3 in{a, b, c, 0};
                    bone.Rotation(in);
                    const float3 out = MusclesFromBoneRotation(*bone.skel, *bone.pose, 1);
                    EXPECT_TRUE(NearVec(out, in, 1e-4f)) << "type " << type << " in " << a << " " << b << " " << c
                                                         << " out " << out.x << " " << out.y << " " << out.z;
                }
    }
}

TEST(MuscleAxes, EulerTypeAndItsGimbalBranch)
{
    OneBone bone(true);
    bone.Axes().m_Type = 3; // default limits pass angles through
    const float3 e{0.3f, -0.5f, 0.7f, 0};
    const float4 q = bone.Rotation(e);
    const float4 expected = Mul(Mul(AxisAngleQ(0, 0, 1, 0.7f), AxisAngleQ(0, 1, 0, -0.5f)), AxisAngleQ(1, 0, 0, 0.3f));
    EXPECT_TRUE(NearQuat(q, expected, 1e-5f));
    EXPECT_TRUE(NearVec(MusclesFromBoneRotation(*bone.skel, *bone.pose, 1), e, 1e-4f));

    for (float pitch : {1.5707964f, -1.5707964f})
    {
        const float3 m = bone.Muscles(Mul(AxisAngleQ(0, 1, 0, pitch), AxisAngleQ(1, 0, 0, 0.4f)));
        EXPECT_EQ(m.z, 0.0f);
        EXPECT_NEAR(m.y, pitch, 2e-3f);
        EXPECT_NEAR(std::fabs(m.x), 0.4f, 1e-4f);
        EXPECT_TRUE(NearQuat(bone.Rotation(m), Mul(AxisAngleQ(0, 1, 0, pitch), AxisAngleQ(1, 0, 0, 0.4f)), 2e-3f));
    }
}

TEST(MuscleAxes, FastTrigonometry)
{
    for (float x : {-20.0f, -1.5f, -1.0f, -0.3f, 0.0f, 0.7f, 1.0f, 3.0f, 1e6f})
        EXPECT_NEAR(PolynomialAtan(x), std::atan(x), 2e-6f) << x;
    for (float h = -7.0f; h <= 7.0f; h += 0.37f)
    {
        EXPECT_NEAR(FastSin(h), std::sin(h), 2e-6f) << h;
        EXPECT_NEAR(FastCos(h), std::cos(h), 2e-6f) << h;
    }
    EXPECT_EQ(FastFourthPowerOfComplement(0.0f), 1.0f);
    EXPECT_NEAR(FastFourthPowerOfComplement(0.5f), 0.0625f, 1e-3f);
    EXPECT_LT(FastFourthPowerOfComplement(1.0f), 1e-30f);
}

TEST(MuscleAxes, HandPoseDrivesTheFingers)
{
    humantest::TestHumanoid rig;
    skeleton::SkeletonPose& pose = *rig.local;
    HandPose hand;
    for (int i = 0; i < kHandDoFCount; ++i)
        hand.m_DoFArray[i] = -0.9f + 0.09f * float(i);
    Hand& left = *rig.human.m_LeftHand;
    const int32_t skipped = left.m_HandBoneIndex[4];
    left.m_HandBoneIndex[4] = -1;
    pose.m_X[uint32_t(skipped)].q = float4{0, 0, 0, 1};
    HandPoseToSkeleton(left, rig.Skel(), hand, pose);
    for (int f = 0; f < kFingerCount; ++f)
        for (int p = 0; p < kPhalanxCount; ++p)
        {
            const int32_t node = left.m_HandBoneIndex[f * 3 + p];
            if (node < 0)
                continue;
            const float* dof = hand.m_DoFArray + 4 * f;
            const float3 expected = p == 0 ? float3{0, dof[1], dof[0], 0} : float3{0, 0, dof[p + 1], 0};
            EXPECT_TRUE(NearVec(MusclesFromBoneRotation(rig.Skel(), pose, node), expected, 1e-4f)) << f << " " << p;
        }
    EXPECT_EQ(pose.m_X[uint32_t(skipped)].q.w, 1.0f);
}

enum LimbShape
{
    kStraight,
    kBentAboutZ, // the mid bone turned 0.3 rad about z
    kKinked      // mid off the x axis by translation, end back on it
};

// Root, then top at the origin, mid one unit along x and end one more unit.
struct Limb
{
    explicit Limb(LimbShape shape = kBentAboutZ)
    {
        skel = skeleton::CreateSkeleton(4, 3, allocator);
        for (int i = 1; i < 4; ++i)
        {
            skel->m_Node[i].m_ParentId = i - 1;
            skel->m_Node[i].m_AxesId = i - 1;
            skeleton::Axes& axes = skel->m_AxesArray[i - 1];
            axes.m_Type = 1;
            axes.m_Limit.m_Min = float3{-2, -2, -2, 0};
            axes.m_Limit.m_Max = float3{2, 2, 2, 0};
        }
        local = skeleton::CreateSkeletonPose(*skel, allocator);
        global = skeleton::CreateSkeletonPose(*skel, allocator);
        local->m_X[2].t = float3{1, shape == kKinked ? 0.3f : 0.0f, 0, 0};
        local->m_X[3].t = float3{1, shape == kKinked ? -0.3f : 0.0f, 0, 0};
        if (shape == kBentAboutZ)
            local->m_X[2].q = AxisAngleQ(0, 0, 1, 0.3f);
        Refresh();
    }
    void Refresh() { skeleton::SkeletonPoseComputeGlobal(*skel, *local, *global); }
    float4 Position(int node) const
    {
        const float3 t = global->m_X[node].t;
        return float4{t.x, t.y, t.z, 0};
    }
    CountingAllocator allocator;
    skeleton::Skeleton* skel;
    skeleton::SkeletonPose* local;
    skeleton::SkeletonPose* global;
};

float Distance(const float4& a, const float4& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(LimbIK, StretchOnlyBeyondTheReach)
{
    struct Case
    {
        float r;
        float k;
    };
    const Case cases[] = {{0.94f, 1.0f}, {1.0f, 1.0125f}, {1.2f, 1.05f}};
    for (const Case& c : cases)
    {
        Limb limb(kStraight);
        StretchLimb(*limb.skel, 1, 2, 3, float4{2.0f * c.r, 0, 0, 0}, 0.05f, *limb.local, *limb.global);
        EXPECT_NEAR(limb.local->m_X[2].t.x, c.k, 1e-6f) << c.r;
        EXPECT_NEAR(limb.local->m_X[3].t.x, c.k, 1e-6f) << c.r;
        EXPECT_EQ(limb.local->m_X[1].t.x, 0.0f);
    }
}

TEST(LimbIK, SolveReachesAimsAndRestoresByWeight)
{
    // Reachable: the end lands on the goal.
    for (const float4& goal :
         {float4{1.2f, 0.5f, 0.3f, 0}, float4{0.2f, -1.0f, 0.4f, 0}, float4{-0.5f, 0.8f, -0.2f, 0}})
    {
        Limb limb;
        SolveLimb(*limb.skel, 1, 2, 3, goal, *limb.local, *limb.global, 1.0f);
        limb.Refresh();
        EXPECT_LT(Distance(limb.Position(3), goal), 2e-4f) << goal.x << " " << goal.y << " " << goal.z;
    }
    // Out of reach: the limb straightens towards the goal.
    {
        Limb limb;
        const float4 goal{0, 3, 4, 0};
        SolveLimb(*limb.skel, 1, 2, 3, goal, *limb.local, *limb.global, 1.0f);
        limb.Refresh();
        const float4 e = limb.Position(3);
        EXPECT_NEAR(Distance(e, float4{0, 0, 0, 0}), 2.0f, 1e-4f);
        EXPECT_NEAR(e.y / 2.0f, 0.6f, 1e-3f);
        EXPECT_NEAR(e.z / 2.0f, 0.8f, 1e-3f);
    }
    // Weight 0 leaves top and mid as they were.
    {
        Limb limb;
        limb.local->m_X[1].q = AxisAngleQ(1, 1, 0, 0.2f);
        limb.Refresh();
        const float4 top = limb.local->m_X[1].q, mid = limb.local->m_X[2].q;
        SolveLimb(*limb.skel, 1, 2, 3, float4{0.5f, 1.0f, 0.5f, 0}, *limb.local, *limb.global, 0.0f);
        EXPECT_TRUE(NearQuat(limb.local->m_X[1].q, top, 1e-6f));
        EXPECT_TRUE(NearQuat(limb.local->m_X[2].q, mid, 1e-6f));
    }
    // A straight limb has no bend plane: it is aimed but not bent, and stays finite.
    {
        Limb limb(kStraight);
        SolveLimb(*limb.skel, 1, 2, 3, float4{0, 1, 0, 0}, *limb.local, *limb.global, 1.0f);
        limb.Refresh();
        const float4 e = limb.Position(3);
        EXPECT_TRUE(std::isfinite(e.x) && std::isfinite(e.y));
        EXPECT_NEAR(e.y, 2.0f, 1e-4f);
    }
}

float4 OffsetFromAxis(const float4& p, const float4& axisEnd)
{
    const float l = Distance(axisEnd, float4{0, 0, 0, 0});
    const float4 u{axisEnd.x / l, axisEnd.y / l, axisEnd.z / l, 0};
    const float d = p.x * u.x + p.y * u.y + p.z * u.z;
    return float4{p.x - d * u.x, p.y - d * u.y, p.z - d * u.z, 0};
}

TEST(LimbIK, RollTowardsTheHint)
{
    {
        Limb limb;
        const float4 end = limb.Position(3);
        const float4 hint{0.5f, 0.0f, 1.0f, 0};
        RollLimbToHint(*limb.skel, 1, 2, 3, hint, *limb.local, *limb.global, 1.0f, 0.01f);
        limb.Refresh();
        // The end stays on the limb axis; the mid's offset from the axis turns to the hint's.
        EXPECT_LT(Distance(limb.Position(3), end), 1e-5f);
        const float4 a = OffsetFromAxis(limb.Position(2), end), h = OffsetFromAxis(hint, end);
        const float cosine =
            (a.x * h.x + a.y * h.y + a.z * h.z) / (Distance(a, float4{0, 0, 0, 0}) * Distance(h, float4{0, 0, 0, 0}));
        EXPECT_NEAR(cosine, 1.0f, 1e-5f);
    }
    struct Case
    {
        const char* what;
        LimbShape shape;
        float4 hint;
        float threshold;
    };
    const Case still[] = {{"hint on the limb axis", kKinked, float4{5, 0, 0, 0}, 0.01f},
                          {"straight limb", kStraight, float4{0, 1, 0, 0}, 0.01f},
                          {"bend within the threshold", kKinked, float4{0, 0, 1, 0}, 0.5f}};
    for (const Case& c : still)
    {
        Limb limb(c.shape);
        const float4 before = limb.local->m_X[1].q;
        RollLimbToHint(*limb.skel, 1, 2, 3, c.hint, *limb.local, *limb.global, 1.0f, c.threshold);
        EXPECT_TRUE(NearQuat(limb.local->m_X[1].q, before, 0.0f)) << c.what;
    }
    // Between the threshold and twice it the roll fades in: a partial turn.
    Limb limb(kKinked);
    RollLimbToHint(*limb.skel, 1, 2, 3, float4{0, 0, 1, 0}, *limb.local, *limb.global, 1.0f, 0.1f);
    limb.Refresh();
    const float4 a = limb.Position(2);
    EXPECT_GT(a.z, 0.01f);
    EXPECT_GT(a.y, 0.01f);
}

TEST(LimbIK, RestoreBoneAxisKeepsTheMainAxis)
{
    Limb limb;
    limb.skel->m_AxesArray[1].m_PostQ = AxisAngleQ(0, 0, 1, 0.4f);
    const float4 oldRotation = AxisAngleQ(0, 1, 0, 0.3f);
    float4 newRotation = AxisAngleQ(1, 2, 0.5f, 0.9f);
    RestoreBoneAxis(*limb.skel, oldRotation, newRotation, 2);
    auto xAxis = [](const float4& q) {
        return float3{1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y + q.w * q.z), 2 * (q.x * q.z - q.w * q.y), 0};
    };
    const float4 post = limb.skel->m_AxesArray[1].m_PostQ;
    EXPECT_TRUE(NearVec(xAxis(Mul(newRotation, post)), xAxis(Mul(oldRotation, post)), 1e-5f));

    limb.skel->m_Node[2].m_AxesId = -1;
    float4 untouched = AxisAngleQ(1, 2, 0.5f, 0.9f);
    const float4 copy = untouched;
    RestoreBoneAxis(*limb.skel, oldRotation, untouched, 2);
    EXPECT_TRUE(NearQuat(untouched, copy, 0.0f));
}

} // namespace HumanMusclesTests
