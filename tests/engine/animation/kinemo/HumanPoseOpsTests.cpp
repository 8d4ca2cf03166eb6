#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/HumanPoseOps.h"
#include "tests/engine/animation/kinemo/HumanTestSupport.h"

namespace HumanPoseOpsTests
{
using namespace kinemo;
using namespace kinemo::human;
using humantest::NearQuat;
using humantest::NearVec;
using math::float3;
using math::float4;
using math::xform;

float4 Unit(float x, float y, float z, float w)
{
    const float l = std::sqrt(x * x + y * y + z * z + w * w);
    return float4{x / l, y / l, z / l, w / l};
}

// A pose with every part set to something distinct.
HumanPose SamplePose(float seed)
{
    HumanPose p;
    p.m_RootX.t = float3{seed, 2 * seed, -seed, 0};
    p.m_RootX.q = Unit(0.1f * seed, 0.2f, -0.3f, 0.9f);
    p.m_RootX.s = float3{1, 1, 1, 1};
    for (int g = 0; g < 4; ++g)
    {
        p.m_GoalArray[g].m_X.t = float3{seed + g, -0.5f * g, 0.25f, 0};
        p.m_GoalArray[g].m_X.q = Unit(0.3f, -0.1f * g, 0.2f * seed, 0.8f);
        p.m_GoalArray[g].m_WeightT = 0.5f;
        p.m_GoalArray[g].m_HintT = float3{1, 2, 3, 0};
    }
    for (int i = 0; i < kHumanDoFCount; ++i)
        p.m_DoFArray[i] = seed * 0.01f * float(i + 1) - 0.2f;
    for (int i = 0; i < kHandDoFCount; ++i)
    {
        p.m_LeftHandPose.m_DoFArray[i] = 0.03f * float(i) * seed;
        p.m_RightHandPose.m_DoFArray[i] = -0.02f * float(i) - seed;
    }
    for (int k = 0; k < kHumanTDoFCount; ++k)
        p.m_TDoFArray[k] = float3{0.1f * k, seed, -0.2f * k, 0};
    p.m_LookAtWeight = float4{0.5f, 0.5f, 0.5f, 0.5f};
    return p;
}

bool SameXform(const xform& a, const xform& b, float tolerance)
{
    return NearVec(a.t, b.t, tolerance) && NearQuat(a.q, b.q, tolerance) && NearVec(a.s, b.s, tolerance);
}

void ExpectSameValues(const HumanPose& a, const HumanPose& b, float tolerance)
{
    for (int i = 0; i < kHumanDoFCount; ++i)
        EXPECT_NEAR(a.m_DoFArray[i], b.m_DoFArray[i], tolerance) << "muscle " << i;
    for (int i = 0; i < kHandDoFCount; ++i)
    {
        EXPECT_NEAR(a.m_LeftHandPose.m_DoFArray[i], b.m_LeftHandPose.m_DoFArray[i], tolerance);
        EXPECT_NEAR(a.m_RightHandPose.m_DoFArray[i], b.m_RightHandPose.m_DoFArray[i], tolerance);
    }
    for (int k = 0; k < kHumanTDoFCount; ++k)
        EXPECT_TRUE(NearVec(a.m_TDoFArray[k], b.m_TDoFArray[k], tolerance)) << "translation " << k;
}

void ExpectSamePose(const HumanPose& a, const HumanPose& b, float tolerance)
{
    EXPECT_TRUE(SameXform(a.m_RootX, b.m_RootX, tolerance));
    for (int g = 0; g < 4; ++g)
        EXPECT_TRUE(SameXform(a.m_GoalArray[g].m_X, b.m_GoalArray[g].m_X, tolerance)) << "goal " << g;
    ExpectSameValues(a, b, tolerance);
}

TEST(HumanPoseOps, ResetAndZero)
{
    HumanPose p = SamplePose(1.0f);
    ResetHumanPose(p);
    ExpectSamePose(p, HumanPose(), 0.0f);
    EXPECT_EQ(p.m_LookAtWeight.x, 0.5f); // not a reset part
    EXPECT_EQ(p.m_GoalArray[1].m_WeightT, 0.5f);
    p = SamplePose(1.0f);
    ZeroHumanPose(p);
    EXPECT_EQ(p.m_RootX.q.w, 0.0f);
    EXPECT_EQ(p.m_GoalArray[3].m_X.q.w, 0.0f);
    EXPECT_EQ(p.m_GoalArray[3].m_X.s.x, 1.0f);
    EXPECT_EQ(p.m_DoFArray[54], 0.0f);
    EXPECT_EQ(p.m_TDoFArray[7].y, 0.0f);
}

TEST(HumanPoseOps, CopiesFlagsAndMasks)
{
    const HumanPose src = SamplePose(2.0f);
    HumanPose dst = SamplePose(-1.0f);
    const HumanPose before = dst;
    CopyHumanPose(dst, src, 1);
    EXPECT_TRUE(SameXform(dst.m_RootX, before.m_RootX, 0.0f));
    EXPECT_TRUE(SameXform(dst.m_GoalArray[2].m_X, before.m_GoalArray[2].m_X, 0.0f));
    ExpectSameValues(dst, src, 0.0f);

    HumanPose full = SamplePose(-1.0f), copied = SamplePose(-1.0f);
    CopyHumanPose(copied, src, 0);
    CopyHumanPoseMasked(full, src, HumanPoseMaskFull());
    ExpectSamePose(full, copied, 0.0f);
    // Bit 70 set as well takes the part-by-part road with the same result.
    HumanPoseMask wide = HumanPoseMaskFull();
    wide.word2 = 127;
    HumanPose perPart = SamplePose(-1.0f);
    CopyHumanPoseMasked(perPart, src, wide);
    ExpectSamePose(perPart, copied, 0.0f);

    // A partial mask copies what it selects and neutralises the rest.
    HumanPoseMask some;
    HumanPoseMaskSet(some, kHumanMaskRootBit);
    HumanPoseMaskSet(some, kHumanMaskFirstDoFBit + 10);
    HumanPoseMaskSet(some, kHumanMaskFirstGoalBit + 1);
    HumanPoseMaskSet(some, kHumanMaskRightHandBit);
    HumanPoseMaskSet(some, kHumanMaskFirstTDoFBit + 7);
    HumanPose masked = SamplePose(-1.0f);
    CopyHumanPoseMasked(masked, src, some);
    EXPECT_TRUE(SameXform(masked.m_RootX, src.m_RootX, 0.0f));
    EXPECT_TRUE(SameXform(masked.m_GoalArray[0].m_X, math::IdentityXform(), 0.0f));
    EXPECT_TRUE(SameXform(masked.m_GoalArray[1].m_X, src.m_GoalArray[1].m_X, 0.0f));
    EXPECT_EQ(masked.m_DoFArray[10], src.m_DoFArray[10]);
    EXPECT_EQ(masked.m_DoFArray[11], 0.0f);
    EXPECT_EQ(masked.m_LeftHandPose.m_DoFArray[5], 0.0f);
    EXPECT_EQ(masked.m_RightHandPose.m_DoFArray[5], src.m_RightHandPose.m_DoFArray[5]);
    EXPECT_EQ(masked.m_TDoFArray[6].y, 0.0f);
    EXPECT_EQ(masked.m_TDoFArray[7].y, src.m_TDoFArray[7].y);

    HumanPose cleared = src;
    ClearHumanPoseOutsideMask(cleared, some);
    ExpectSamePose(cleared, masked, 0.0f);
}

TEST(HumanPoseOps, ComposeRelativeAndScale)
{
    const HumanPose a = SamplePose(1.0f), b = SamplePose(0.5f);
    HumanPose self;
    RelativeHumanPose(self, a, a);
    ExpectSamePose(self, HumanPose(), 1e-6f);

    // Composing b with the pose relative to b gives a back.
    HumanPose delta, back;
    RelativeHumanPose(delta, a, b);
    ComposeHumanPose(back, b, delta);
    ExpectSamePose(back, a, 1e-5f);
    // dst may be the first operand.
    HumanPose inPlace = b;
    ComposeHumanPose(inPlace, inPlace, delta);
    ExpectSamePose(inPlace, a, 1e-5f);

    HumanPose half;
    ScaleHumanPose(half, a, 0.5f);
    EXPECT_FLOAT_EQ(half.m_DoFArray[20], 0.5f * a.m_DoFArray[20]);
    EXPECT_FLOAT_EQ(half.m_RootX.t.y, 0.5f * a.m_RootX.t.y);
    const float l = std::sqrt(
        0.25f * (a.m_RootX.q.x * a.m_RootX.q.x + a.m_RootX.q.y * a.m_RootX.q.y + a.m_RootX.q.z * a.m_RootX.q.z) +
        a.m_RootX.q.w * a.m_RootX.q.w);
    EXPECT_TRUE(NearQuat(
        half.m_RootX.q,
        float4{0.5f * a.m_RootX.q.x / l, 0.5f * a.m_RootX.q.y / l, 0.5f * a.m_RootX.q.z / l, a.m_RootX.q.w / l},
        1e-6f));
    EXPECT_EQ(half.m_GoalArray[0].m_X.s.x, 1.0f);
}

TEST(HumanPoseOps, WeightedSums)
{
    // Nothing summed: identity rotations.
    HumanPose sum;
    ZeroHumanPose(sum);
    float w = 0.0f;
    FinishHumanPoseSum(sum, &w);
    // Exact on every processor: a quaternion of norm exactly 1 is not rescaled by the estimate.
    EXPECT_TRUE(NearQuat(sum.m_RootX.q, float4{0, 0, 0, 1}, 0.0f));

    // q and -q with equal weights are the same rotation.
    HumanPose p = SamplePose(1.0f), n = p;
    n.m_RootX.q = float4{-p.m_RootX.q.x, -p.m_RootX.q.y, -p.m_RootX.q.z, -p.m_RootX.q.w};
    ZeroHumanPose(sum);
    AccumulateHumanPose(sum, p, 0.5f);
    AccumulateHumanPose(sum, n, 0.5f);
    w = 1.0f;
    FinishHumanPoseSum(sum, &w);
    EXPECT_TRUE(NearQuat(sum.m_RootX.q, p.m_RootX.q, 1e-6f));
    EXPECT_NEAR(sum.m_DoFArray[7], p.m_DoFArray[7], 1e-6f);
    EXPECT_NEAR(sum.m_RootX.t.x, p.m_RootX.t.x, 1e-6f);

    // A weight sum below 1 pulls values towards 0 and rotations towards identity.
    ZeroHumanPose(sum);
    AccumulateHumanPose(sum, p, 0.25f);
    w = 0.25f;
    FinishHumanPoseSum(sum, &w);
    EXPECT_NEAR(sum.m_DoFArray[7], 0.25f * p.m_DoFArray[7], 1e-6f);
    const float4 q = p.m_RootX.q;
    EXPECT_TRUE(NearQuat(sum.m_RootX.q, Unit(0.25f * q.x, 0.25f * q.y, 0.25f * q.z, 0.25f * q.w + 0.75f), 1e-6f));
}

TEST(HumanPoseOps, MaskedLayerBlends)
{
    const HumanPose src = SamplePose(2.0f);
    HumanPoseMask mask = HumanPoseMaskFull();
    HumanPoseMaskSet(mask, kHumanMaskFirstDoFBit + 3, false);
    for (float w : {0.0f, -1.0f, std::nanf("")})
    {
        HumanPose dst = SamplePose(-1.0f);
        const HumanPose before = dst;
        BlendHumanPoseMasked(dst, src, mask, w);
        ExpectSamePose(dst, before, 0.0f);
        AddHumanPoseMasked(dst, src, mask, w);
        ExpectSamePose(dst, before, 0.0f);
    }
    HumanPose dst = SamplePose(-1.0f);
    const HumanPose before = dst;
    BlendHumanPoseMasked(dst, src, mask, 1.5f);
    EXPECT_EQ(dst.m_DoFArray[4], src.m_DoFArray[4]);
    EXPECT_EQ(dst.m_DoFArray[3], before.m_DoFArray[3]);
    EXPECT_TRUE(SameXform(dst.m_RootX, src.m_RootX, 0.0f));
    EXPECT_EQ(dst.m_TDoFArray[2].x, src.m_TDoFArray[2].x);

    dst = before;
    BlendHumanPoseMasked(dst, src, mask, 0.25f);
    EXPECT_FLOAT_EQ(dst.m_DoFArray[4], 0.75f * before.m_DoFArray[4] + 0.25f * src.m_DoFArray[4]);
    EXPECT_FLOAT_EQ(dst.m_RightHandPose.m_DoFArray[9],
                    0.75f * before.m_RightHandPose.m_DoFArray[9] + 0.25f * src.m_RightHandPose.m_DoFArray[9]);
    EXPECT_FLOAT_EQ(dst.m_GoalArray[1].m_X.t.x,
                    before.m_GoalArray[1].m_X.t.x +
                        0.25f * (src.m_GoalArray[1].m_X.t.x - before.m_GoalArray[1].m_X.t.x));

    // Additive: the source's delta is applied in the destination's frame.
    dst = before;
    HumanPose delta;
    delta.m_RootX.t = float3{1, 0, 0, 0};
    delta.m_DoFArray[4] = 0.5f;
    AddHumanPoseMasked(dst, delta, mask, 0.5f);
    EXPECT_FLOAT_EQ(dst.m_DoFArray[4], before.m_DoFArray[4] + 0.25f);
    const float4 q = before.m_RootX.q;
    const float xAxisX = 1 - 2 * (q.y * q.y + q.z * q.z);
    EXPECT_NEAR(dst.m_RootX.t.x, before.m_RootX.t.x + 0.5f * xAxisX, 1e-5f);
    EXPECT_TRUE(NearQuat(dst.m_RootX.q, before.m_RootX.q, 1e-6f));
}

TEST(HumanPoseOps, MirrorTwiceRestoresThePose)
{
    const HumanPose original = SamplePose(1.5f);
    HumanPose p = original;
    MirrorHumanPose(p);
    // Sides swap, centre values flip where they turn sideways.
    EXPECT_EQ(p.m_DoFArray[37], original.m_DoFArray[46]);
    EXPECT_EQ(p.m_DoFArray[21], original.m_DoFArray[29]);
    EXPECT_EQ(p.m_DoFArray[1], -original.m_DoFArray[1]);
    EXPECT_EQ(p.m_DoFArray[3], original.m_DoFArray[3]);
    EXPECT_EQ(p.m_DoFArray[15], original.m_DoFArray[15]);
    EXPECT_EQ(p.m_DoFArray[16], -original.m_DoFArray[16]);
    EXPECT_EQ(p.m_LeftHandPose.m_DoFArray[3], original.m_RightHandPose.m_DoFArray[3]);
    EXPECT_EQ(p.m_GoalArray[0].m_X.t.x, -original.m_GoalArray[1].m_X.t.x);
    EXPECT_EQ(p.m_GoalArray[0].m_WeightT, original.m_GoalArray[0].m_WeightT);
    EXPECT_EQ(p.m_TDoFArray[4].x, -original.m_TDoFArray[5].x);
    EXPECT_EQ(p.m_TDoFArray[6].y, original.m_TDoFArray[7].y);
    EXPECT_EQ(p.m_RootX.t.x, -original.m_RootX.t.x);
    MirrorHumanPose(p);
    ExpectSamePose(p, original, 1e-6f);
    EXPECT_EQ(p.m_RootX.t.w, 0.0f);
    EXPECT_EQ(p.m_GoalArray[2].m_X.t.w, 0.0f);
}

// A muscle constant with a clip of `curves` curves and its index array.
struct MuscleFixture
{
    ClipMuscleConstant constant;
    ValueDelta deltas[200];
    float values[200];
    MuscleFixture()
    {
        for (int i = 0; i < 200; ++i)
        {
            deltas[i] = ValueDelta{0.01f * i, -0.01f * i};
            values[i] = 0.5f + 0.001f * i;
        }
        constant.m_ValueArrayDelta.Set(deltas);
        constant.m_ValueArrayDeltaCount = 200;
    }
};

TEST(HumanPoseFromCurves, MissingSlotsReadDefaults)
{
    MuscleFixture f;
    HumanPose pose = SamplePose(3.0f);
    HumanPoseFromValues(f.constant, f.values, pose);
    // Rotations without curves keep the w default of 1: identity exactly, on every processor.
    EXPECT_TRUE(SameXform(pose.m_RootX, math::IdentityXform(), 0.0f));
    EXPECT_TRUE(NearQuat(pose.m_GoalArray[3].m_X.q, float4{0, 0, 0, 1}, 0.0f));
    EXPECT_EQ(pose.m_GoalArray[3].m_X.t.x, 0.0f);
    EXPECT_EQ(pose.m_GoalArray[3].m_WeightT, 0.5f); // not written
    EXPECT_EQ(pose.m_DoFArray[30], 0.0f);
    EXPECT_EQ(pose.m_RightHandPose.m_DoFArray[19], 0.0f);
    EXPECT_EQ(pose.m_TDoFArray[5].y, 0.0f);
    EXPECT_EQ(pose.m_LookAtWeight.x, 0.5f);

    // Root curves (0, 0, 0, 2) normalise to identity; a missing w reads 1.
    for (int i = 0; i < 7; ++i)
        f.constant.m_IndexArray[kRootXSlot + i] = i;
    const float root[7] = {1, 2, 3, 0, 0, 0, 2};
    std::memcpy(f.values, root, sizeof(root));
    HumanPoseFromValues(f.constant, f.values, pose);
    EXPECT_TRUE(NearVec(pose.m_RootX.t, float3{1, 2, 3, 0}, 0.0f));
    // 2 * rsqrt(4) through the processor's refined estimate: within 1.43e-7 (2.4 * 2^-24) of 1.
    EXPECT_TRUE(NearQuat(pose.m_RootX.q, float4{0, 0, 0, 1}, 1.5e-7f));
    f.constant.m_IndexArray[kRootXSlot + 6] = -1;
    f.values[3] = 1.0f;
    HumanPoseFromValues(f.constant, f.values, pose);
    EXPECT_TRUE(NearQuat(pose.m_RootX.q, Unit(1, 0, 0, 1), 1e-6f));
}

TEST(HumanPoseFromCurves, EverySlotGroupLandsInItsField)
{
    MuscleFixture f;
    for (int slot = 0; slot < kHumanCurveSlotCount; ++slot)
        f.constant.m_IndexArray[slot] = 160 - slot; // reversed, so slot and curve differ
    HumanPose pose;
    HumanPoseFromValues(f.constant, f.values, pose);
    auto v = [&](int slot) { return f.values[160 - slot]; };
    EXPECT_EQ(pose.m_RootX.t.y, v(8));
    EXPECT_EQ(pose.m_GoalArray[2].m_X.t.z, v(14 + 14 + 2));
    EXPECT_EQ(pose.m_DoFArray[0], v(42));
    EXPECT_EQ(pose.m_DoFArray[54], v(96));
    EXPECT_EQ(pose.m_LeftHandPose.m_DoFArray[0], v(97));
    EXPECT_EQ(pose.m_RightHandPose.m_DoFArray[19], v(136));
    EXPECT_EQ(pose.m_TDoFArray[7].z, v(160));
    EXPECT_EQ(pose.m_TDoFArray[7].w, 0.0f);

    HumanPoseFromStartValues(f.constant, f.deltas, 200, pose);
    EXPECT_EQ(pose.m_DoFArray[10], f.deltas[160 - 52].m_Start);
    // Pairs past the given count read the slot default.
    HumanPoseFromStartValues(f.constant, f.deltas, 100, pose);
    EXPECT_EQ(pose.m_DoFArray[10], 0.0f);                 // curve 108
    EXPECT_EQ(pose.m_DoFArray[54], f.deltas[64].m_Start); // curve 64

    // Motion transforms from start and stop values; constant curves give equal ends.
    const xform start = SlotXFromStart(f.constant, kMotionXSlot);
    EXPECT_NEAR(start.t.x, f.deltas[160].m_Start, 1e-7f);
    for (int i = 0; i < 7; ++i)
        f.deltas[160 - i].m_Stop = f.deltas[160 - i].m_Start;
    EXPECT_TRUE(SameXform(SlotXFromStart(f.constant, kMotionXSlot), SlotXFromStop(f.constant, kMotionXSlot), 0.0f));
    const xform fromValues = SlotXFromValues(f.constant, f.values, kFirstGoalSlot);
    EXPECT_EQ(fromValues.t.x, v(14));
    // A stored delta count smaller than a curve index reads the default.
    f.constant.m_ValueArrayDeltaCount = 10;
    EXPECT_EQ(SlotXFromStart(f.constant, kMotionXSlot).t.x, 0.0f);
}

} // namespace HumanPoseOpsTests
