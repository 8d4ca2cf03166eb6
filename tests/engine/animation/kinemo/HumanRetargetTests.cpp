#include <gtest/gtest.h>
#include <cmath>
#include "engine/animation/kinemo/HumanMuscles.h"
#include "engine/animation/kinemo/HumanPoseOps.h"
#include "engine/animation/kinemo/HumanRetarget.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "tests/engine/animation/kinemo/HumanTestSupport.h"

namespace HumanRetargetTests
{
using namespace kinemo;
using namespace kinemo::human;
using humantest::HumanoidOptions;
using humantest::NearQuat;
using humantest::NearVec;
using humantest::TestHumanoid;
using math::float3;
using math::float4;
using math::xform;

float4 Unit(float x, float y, float z, float w)
{
    const float l = std::sqrt(x * x + y * y + z * z + w * w);
    return float4{x / l, y / l, z / l, w / l};
}

HumanPose SomeMuscles(float scale)
{
    HumanPose pose;
    for (int i = 0; i < kHumanDoFCount; ++i)
        pose.m_DoFArray[i] = scale * std::sin(1.3f * float(i) + 0.4f);
    for (int i = 0; i < kHandDoFCount; ++i)
    {
        pose.m_LeftHandPose.m_DoFArray[i] = 0.5f * std::cos(0.7f * float(i));
        pose.m_RightHandPose.m_DoFArray[i] = -0.4f * std::sin(0.9f * float(i));
    }
    return pose;
}

// Local rotations of the mapped body bones (slots 1-24).
void ExpectSameBoneRotations(TestHumanoid& rig, const skeleton::SkeletonPose& a, const skeleton::SkeletonPose& b,
                             float tolerance)
{
    for (int32_t slot = 1; slot < kHumanBoneCount; ++slot)
    {
        const int32_t node = rig.Node(slot);
        if (node >= 0)
        {
            EXPECT_TRUE(NearQuat(a.m_X[node].q, b.m_X[node].q, tolerance)) << HumanBoneName(uint32_t(slot));
        }
    }
}

TEST(HumanRetarget, ZeroMusclesGiveTheRestRotations)
{
    TestHumanoid rig;
    rig.Apply(HumanPose());
    for (int32_t slot = 1; slot < kHumanBoneCount; ++slot)
        EXPECT_TRUE(NearQuat(rig.local->m_X[rig.Node(slot)].q, rig.RestRotation(rig.Node(slot)), 1e-6f))
            << HumanBoneName(uint32_t(slot));
    for (const Hand* hand : {rig.human.m_LeftHand.Get(), rig.human.m_RightHand.Get()})
        for (int32_t node : hand->m_HandBoneIndex)
            EXPECT_TRUE(NearQuat(rig.local->m_X[node].q, rig.RestRotation(node), 1e-6f));
    // Node 0 takes the root; the default pose's translations stay.
    EXPECT_TRUE(NearQuat(rig.local->m_X[0].q, float4{0, 0, 0, 1}, 0.0f));
    const int32_t head = rig.Node(kHead);
    EXPECT_TRUE(NearVec(rig.local->m_X[head].t, rig.human.m_SkeletonPose->m_X[head].t, 0.0f));
}

TEST(HumanRetarget, EachBodyMuscleTurnsOnlyItsBoneToItsLimit)
{
    TestHumanoid rig;
    rig.Apply(HumanPose());
    skeleton::SkeletonPose* rest = skeleton::CreateSkeletonPose(rig.Skel(), rig.allocator);
    skeleton::CopySkeletonPose(*rig.local, *rest);
    for (int muscle = 0; muscle < kHumanDoFCount; ++muscle)
    {
        int32_t ownSlot = -1, ownAxis = -1;
        for (int32_t slot = 1; slot < kHumanBoneCount; ++slot)
        {
            int32_t indices[3];
            BoneMuscleIndices(slot, indices);
            for (int a = 0; a < 3; ++a)
                if (indices[a] == muscle)
                {
                    ownSlot = slot;
                    ownAxis = a;
                }
        }
        ASSERT_GE(ownSlot, 0) << muscle;
        for (float value : {1.0f, -1.0f})
        {
            HumanPose pose;
            pose.m_DoFArray[muscle] = value;
            rig.Apply(pose);
            for (int32_t slot = 1; slot < kHumanBoneCount; ++slot)
            {
                const int32_t node = rig.Node(slot);
                if (slot != ownSlot)
                {
                    EXPECT_TRUE(NearQuat(rig.local->m_X[node].q, rest->m_X[node].q, 1e-6f))
                        << BodyMuscleName(uint32_t(muscle)) << " moved " << HumanBoneName(uint32_t(slot));
                    continue;
                }
                EXPECT_FALSE(NearQuat(rig.local->m_X[node].q, rest->m_X[node].q, 1e-3f));
                // Read back through the axes: the limit on its own axis, 0 on the others.
                float3 expected{0, 0, 0, 0};
                (&expected.x)[ownAxis] = value;
                const float3 read = MusclesFromBoneRotation(rig.Skel(), *rig.local, node);
                EXPECT_TRUE(NearVec(read, expected, 1e-4f)) << BodyMuscleName(uint32_t(muscle)) << " " << value
                                                            << " read " << read.x << " " << read.y << " " << read.z;
            }
        }
    }
}

TEST(HumanRetarget, BodyCentreAndRotationFollowTheRoot)
{
    for (float spread : {0.0f, 0.6f})
    {
        TestHumanoid rig;
        HumanPose pose = SomeMuscles(spread);
        pose.m_RootX.t = float3{0.3f, 0.9f, -1.2f, 0};
        pose.m_RootX.q = Unit(0.1f, 0.7f, -0.2f, 0.6f);
        const xform avatar{float3{5, 0, 1, 0}, Unit(0, 0.3f, 0, 1), float3{1, 1, 1, 1}};
        rig.human.m_Scale = 1.25f;
        ApplyHumanPoseToSkeleton(rig.human, pose, nullptr, avatar, rig.work, *rig.local, *rig.global);
        skeleton::SkeletonPoseComputeGlobal(rig.Skel(), *rig.local, *rig.global);
        const xform body = ComputeBodyX(rig.human, *rig.global);
        xform scaledRoot = pose.m_RootX;
        scaledRoot.t = float3{1.25f * 0.3f, 1.25f * 0.9f, 1.25f * -1.2f, 0};
        xform expected;
        math::XformMul(avatar, scaledRoot, expected);
        EXPECT_TRUE(NearVec(body.t, expected.t, 1e-4f)) << spread;
        // The body frame comes from up and right vectors that are not quite perpendicular once
        // the limbs move, so its rotation follows the root only closely; the centre exactly.
        EXPECT_TRUE(NearQuat(body.q, expected.q, spread == 0.0f ? 1e-3f : 2e-2f)) << spread;
        EXPECT_TRUE(NearVec(rig.work.m_RootX.t, expected.t, 1e-5f));
        EXPECT_TRUE(NearQuat(rig.local->m_X[0].q, expected.q, 1e-6f));
    }
}

TEST(HumanRetarget, BodyRotationOfASquareTorso)
{
    TestHumanoid rig;
    const float4 turn = Unit(0.2f, -0.5f, 0.3f, 0.7f);
    const float3 corners[4] = {{-0.1f, 1, 0, 0}, {0.1f, 1, 0, 0}, {-0.2f, 1.5f, 0, 0}, {0.2f, 1.5f, 0, 0}};
    const int32_t slots[4] = {kLeftUpperLeg, kRightUpperLeg, kLeftUpperArm, kRightUpperArm};
    for (int i = 0; i < 4; ++i)
    {
        float3 p;
        math::Store(_mm_add_ps(math::QuatRotate(math::Load(turn), math::Load(corners[i])), _mm_set_ps(0, 3, 2, 1)), p);
        rig.global->m_X[rig.Node(slots[i])].t = p;
    }
    EXPECT_TRUE(NearQuat(ComputeBodyRotation(rig.human, *rig.global), turn, 1e-6f));
    // The human's own root rotation is the reference.
    rig.human.m_RootX.q = turn;
    EXPECT_TRUE(NearQuat(ComputeBodyRotation(rig.human, *rig.global), float4{0, 0, 0, 1}, 1e-6f));
}

TEST(HumanRetarget, FootGoalsMoveUpTheFootLength)
{
    TestHumanoid rig;
    HumanPose pose;
    pose.m_GoalArray[0].m_X.t = float3{-0.1f, 0.05f, 0.2f, 0};
    pose.m_GoalArray[0].m_X.q = Unit(0, 0, 1, 1);
    pose.m_GoalArray[2].m_X.t = float3{0.4f, 1.0f, 0.0f, 0};
    rig.Apply(pose);
    const float length = GetFootBottomHeight(rig.human, 1);
    // Rotated 90 degrees about z, the foot's -x runs along -y.
    EXPECT_TRUE(NearVec(rig.work.m_GoalArray[0].m_X.t, float3{-0.1f, 0.05f - length, 0.2f, 0}, 1e-6f));
    EXPECT_TRUE(NearVec(rig.work.m_GoalArray[2].m_X.t, pose.m_GoalArray[2].m_X.t, 0.0f));
}

TEST(HumanRetarget, MissingBonesFoldIntoTheirNeighbours)
{
    struct Case
    {
        const char* what;
        uint32_t missing;
        int32_t from[6];
        int32_t to[6];
        float factor[6];
    };
    const Case cases[] = {
        {"neck", 1u << kNeck, {9, 10, 11, -1}, {12, 13, 14}, {1, 1, 1}},
        {"upper chest", 1u << kUpperChest, {6, 7, 8, -1}, {3, 4, 5}, {0.5f, 0.5f, 0.5f}},
        {"chest", 1u << kChest, {3, 4, 5, -1}, {0, 1, 2}, {1, 1, 1}},
        {"left shoulder", 1u << kLeftShoulder, {37, 38, -1}, {39, 40}, {0.15f, 0.28125f}},
        {"right shoulder", 1u << kRightShoulder, {46, 47, -1}, {48, 49}, {0.15f, 0.28125f}},
    };
    for (const Case& c : cases)
    {
        HumanoidOptions options;
        options.missingBones = c.missing;
        TestHumanoid rig(options);
        const HumanPose original = SomeMuscles(0.5f);
        HumanPose folded = original;
        FoldMissingBoneMuscles(rig.human, folded);
        HumanPose expected = original;
        for (int i = 0; c.from[i] >= 0 && i < 6; ++i)
        {
            expected.m_DoFArray[c.to[i]] += c.factor[i] * original.m_DoFArray[c.from[i]];
            expected.m_DoFArray[c.from[i]] = 0.0f;
        }
        for (int i = 0; i < kHumanDoFCount; ++i)
            EXPECT_FLOAT_EQ(folded.m_DoFArray[i], expected.m_DoFArray[i]) << c.what << " muscle " << i;

        // End to end: the rig without the bone poses as if the values had been moved by hand.
        rig.Apply(original);
        skeleton::SkeletonPose* viaFold = skeleton::CreateSkeletonPose(rig.Skel(), rig.allocator);
        skeleton::CopySkeletonPose(*rig.local, *viaFold);
        rig.Apply(expected);
        ExpectSameBoneRotations(rig, *viaFold, *rig.local, 1e-6f);
    }

    // Both chests absent: half the upper chest and all the chest reach the spine.
    HumanoidOptions options;
    options.missingBones = (1u << kChest) | (1u << kUpperChest);
    TestHumanoid rig(options);
    HumanPose pose;
    pose.m_DoFArray[6] = 0.4f;
    pose.m_DoFArray[3] = 0.1f;
    FoldMissingBoneMuscles(rig.human, pose);
    EXPECT_FLOAT_EQ(pose.m_DoFArray[0], 0.3f);
    EXPECT_EQ(pose.m_DoFArray[3], 0.0f);
    EXPECT_EQ(pose.m_DoFArray[6], 0.0f);
    // The absent bones' nodes keep the default pose; the rig still poses.
    rig.Apply(SomeMuscles(0.5f));
    const int32_t unmappedChest = rig.Node(kSpine) + 1;
    EXPECT_TRUE(NearQuat(rig.local->m_X[unmappedChest].q, float4{0, 0, 0, 1}, 0.0f));
    EXPECT_TRUE(std::isfinite(rig.local->m_X[rig.Node(kHips)].t.y));
}

TEST(HumanRetarget, GoalPoseGivesGoalsAndRotationsButNotTheHips)
{
    TestHumanoid rig;
    HumanPose pose = SomeMuscles(0.3f), goalPose = SomeMuscles(-0.7f);
    pose.m_RootX.t = float3{0, 1, 0, 0};
    goalPose.m_RootX.t = float3{4, 4, 4, 0};
    goalPose.m_GoalArray[3].m_X.t = float3{1, 2, 3, 0};
    goalPose.m_TDoFArray[0] = float3{0.1f, 0.2f, 0.3f, 0};

    rig.Apply(pose);
    const xform hipsFromPose = rig.local->m_X[rig.Node(kHips)];
    rig.Apply(goalPose);
    skeleton::SkeletonPose* fromGoal = skeleton::CreateSkeletonPose(rig.Skel(), rig.allocator);
    skeleton::CopySkeletonPose(*rig.local, *fromGoal);

    rig.Apply(pose, &goalPose);
    ExpectSameBoneRotations(rig, *rig.local, *fromGoal, 1e-6f);
    const xform& hips = rig.local->m_X[rig.Node(kHips)];
    EXPECT_TRUE(NearVec(hips.t, hipsFromPose.t, 1e-6f));
    EXPECT_TRUE(NearQuat(hips.q, hipsFromPose.q, 1e-6f));
    EXPECT_TRUE(NearVec(rig.work.m_GoalArray[3].m_X.t, float3{1, 2, 3, 0}, 0.0f));
    EXPECT_TRUE(NearVec(rig.local->m_X[0].t, pose.m_RootX.t, 0.0f));
    EXPECT_EQ(rig.work.m_DoFArray[5], goalPose.m_DoFArray[5]);
}

TEST(HumanRetarget, TranslationValues)
{
    HumanPose pose = SomeMuscles(0.4f);
    TestHumanoid rig;
    rig.Apply(pose);
    skeleton::SkeletonPose* plain = skeleton::CreateSkeletonPose(rig.Skel(), rig.allocator);
    skeleton::CopySkeletonPose(*rig.local, *plain);
    const int32_t spine = rig.Node(kSpine), leftArm = rig.Node(kLeftShoulder);

    // Values without the flag, and the flag with zero values, change nothing.
    HumanPose moved = pose;
    moved.m_TDoFArray[0] = float3{0.1f, -0.05f, 0.2f, 0};
    moved.m_TDoFArray[6] = float3{0.0f, 0.03f, 0.0f, 0};
    rig.Apply(moved);
    EXPECT_TRUE(NearVec(rig.local->m_X[spine].t, plain->m_X[spine].t, 0.0f));
    rig.human.m_HasTDoF = true;
    rig.Apply(pose);
    // The flagged path rebuilds each moved bone's local rotation as conj(parent) (x) child from
    // the global chain. The local rotations are products of refined-estimate normalisations, unit
    // only to a few 1.4e-7 on any processor, so the rebuilt one differs from the plain one by the
    // ratio of their norms: 1.9e-6 in w with the estimate at the high end of its bound, 3.6e-7 on
    // an AMD EPYC.
    for (int32_t slot = 1; slot < kHumanBoneCount; ++slot)
    {
        const int32_t node = rig.Node(slot);
        EXPECT_TRUE(NearVec(rig.local->m_X[node].t, plain->m_X[node].t, 1e-6f)) << HumanBoneName(uint32_t(slot));
        EXPECT_TRUE(NearQuat(rig.local->m_X[node].q, plain->m_X[node].q, 4e-6f)) << HumanBoneName(uint32_t(slot));
    }

    // With the flag, a value moves its bone in the reference bone's axes frame, scaled.
    rig.human.m_Scale = 2.0f;
    rig.Apply(moved);
    for (int k : {0, 6})
    {
        const int32_t node = k == 0 ? spine : leftArm;
        const int32_t reference = k == 0 ? rig.Node(kHips) : rig.Node(kUpperChest);
        float3 offset;
        const float3 value = moved.m_TDoFArray[k];
        math::Store(math::QuatRotate(math::Load(rig.AxesOf(reference).m_PostQ),
                                     _mm_set_ps(0, 2 * value.z, 2 * value.y, 2 * value.x)),
                    offset);
        const float3 base = plain->m_X[node].t;
        EXPECT_TRUE(
            NearVec(rig.local->m_X[node].t, float3{base.x + offset.x, base.y + offset.y, base.z + offset.z, 0}, 1e-5f))
            << k;
    }
}

TEST(HumanRetarget, IncompleteHumansAreNotPosed)
{
    HumanoidOptions options;
    options.missingBones = 1u << kLeftUpperArm;
    TestHumanoid rig(options);
    for (uint32_t i = 0; i < rig.local->m_Count; ++i)
        rig.local->m_X[i].t = float3{7, 7, 7, 0};
    rig.Apply(SomeMuscles(0.5f));
    for (uint32_t i = 0; i < rig.local->m_Count; ++i)
        EXPECT_EQ(rig.local->m_X[i].t.x, 7.0f);

    TestHumanoid noMass;
    for (float& m : noMass.human.m_HumanBoneMass)
        m = 0.0f;
    noMass.local->m_X[1].t.x = 9.0f;
    noMass.Apply(HumanPose());
    EXPECT_EQ(noMass.local->m_X[1].t.x, 9.0f);
}

TEST(HumanRetarget, BodyPartCentres)
{
    TestHumanoid rig;
    rig.Apply(HumanPose());
    skeleton::SkeletonPoseComputeGlobal(rig.Skel(), *rig.local, *rig.global);
    auto p = [&](int32_t slot) { return rig.global->m_X[rig.Node(slot)].t; };
    auto mean = [](std::initializer_list<float3> points)
    {
        float3 s{0, 0, 0, 0};
        for (const float3& q : points)
        {
            s.x += q.x;
            s.y += q.y;
            s.z += q.z;
        }
        const float n = float(points.size());
        return float3{s.x / n, s.y / n, s.z / n, 0};
    };
    EXPECT_TRUE(NearVec(BodyPartCenter(rig.human, *rig.global, kHips), mean({p(1), p(2), p(7)}), 1e-6f));
    EXPECT_TRUE(NearVec(BodyPartCenter(rig.human, *rig.global, kLeftLowerLeg), mean({p(3), p(5)}), 1e-6f));
    EXPECT_TRUE(NearVec(BodyPartCenter(rig.human, *rig.global, kChest), mean({p(8), p(9)}), 1e-6f));
    EXPECT_TRUE(NearVec(BodyPartCenter(rig.human, *rig.global, kUpperChest), mean({p(9), p(10), p(12), p(13)}), 1e-6f));
    EXPECT_TRUE(NearVec(BodyPartCenter(rig.human, *rig.global, kLeftLowerArm), mean({p(14), p(18)}), 1e-6f));
    EXPECT_TRUE(NearVec(BodyPartCenter(rig.human, *rig.global, kRightLowerArm), mean({p(17), p(19)}), 1e-6f));
    EXPECT_TRUE(NearVec(BodyPartCenter(rig.human, *rig.global, kJaw), p(kJaw), 0.0f));
    rig.human.m_HumanBoneIndex[kChest] = -1;
    const float3 l = p(kLeftUpperArm), r = p(kRightUpperArm), s = p(kSpine);
    EXPECT_TRUE(NearVec(
        BodyPartCenter(rig.human, *rig.global, kSpine),
        float3{0.1f * s.x + 0.45f * (l.x + r.x), 0.1f * s.y + 0.45f * (l.y + r.y), 0.1f * s.z + 0.45f * (l.z + r.z), 0},
        1e-6f));
}

} // namespace HumanRetargetTests
