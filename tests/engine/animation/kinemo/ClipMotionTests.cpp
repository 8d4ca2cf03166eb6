#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/ClipMotion.h"
#include "engine/animation/kinemo/HumanPoseOps.h"
#include "engine/animation/kinemo/MotionOutput.h"
#include "tests/engine/animation/kinemo/HumanTestSupport.h"

namespace ClipMotionTests
{
using namespace kinemo;
using humantest::NearQuat;
using humantest::NearVec;
using math::float3;
using math::float4;
using math::xform;

float4 YawQ(float degrees)
{
    const float h = degrees * 0.017453292f * 0.5f;
    return float4{0, std::sin(h), 0, std::cos(h)};
}

xform MakeX(float x, float y, float z, const float4& q = float4{0, 0, 0, 1})
{
    return xform{float3{x, y, z, 0}, q, float3{1, 1, 1, 1}};
}

// A clip whose curve for slot k is value k, for the slot groups switched on.
struct Clip
{
    ClipMuscleConstant constant;
    ValueDelta deltas[28];
    float previous[28] = {};
    float current[28] = {};
    Clip(bool motion, bool root, bool goals)
    {
        for (int32_t k = 0; k < 28; ++k)
        {
            const bool on = k < 7 ? motion : (k < 14 ? root : goals);
            constant.m_IndexArray[k] = on ? k : -1;
            deltas[k] = ValueDelta{0, 0};
        }
        constant.m_ValueArrayDelta.Set(deltas);
        constant.m_ValueArrayDeltaCount = 28;
        constant.m_StartTime = 0.0f;
        constant.m_StopTime = 1.0f;
        constant.m_KeepOriginalPositionY = false;
        for (int32_t slot : {0, 7, 14, 21})
        {
            Set(previous, slot, math::IdentityXform());
            Set(current, slot, math::IdentityXform());
            SetDelta(slot, math::IdentityXform(), math::IdentityXform());
        }
    }
    static void Set(float* values, int32_t slot, const xform& x)
    {
        const float lanes[7] = {x.t.x, x.t.y, x.t.z, x.q.x, x.q.y, x.q.z, x.q.w};
        std::memcpy(values + slot, lanes, sizeof(lanes));
    }
    void SetDelta(int32_t slot, const xform& start, const xform& stop)
    {
        const float a[7] = {start.t.x, start.t.y, start.t.z, start.q.x, start.q.y, start.q.z, start.q.w};
        const float b[7] = {stop.t.x, stop.t.y, stop.t.z, stop.q.x, stop.q.y, stop.q.z, stop.q.w};
        for (int i = 0; i < 7; ++i)
            deltas[slot + i] = ValueDelta{a[i], b[i]};
    }
    ClipMotionOutput Run(const ClipMotionInput& input, bool humanoid)
    {
        ClipMotionOutput out;
        out.gravityWeight = 42.0f; // the reset clears it
        ComputeClipMotion(constant, input, previous, current, out, humanoid);
        return out;
    }
};

bool SameX(const xform& a, const xform& b)
{
    return NearVec(a.t, b.t, 0.0f) && NearQuat(a.q, b.q, 0.0f) && NearVec(a.s, b.s, 0.0f);
}

// Field by field (padding and the unused fourth lanes are not part of the value).
bool SameRecord(const ClipMotionOutput& a, const ClipMotionOutput& b)
{
    const xform ClipMotionOutput::*transforms[] = {
        &ClipMotionOutput::rootX,          &ClipMotionOutput::motionX,         &ClipMotionOutput::motionStartX,
        &ClipMotionOutput::motionStopX,    &ClipMotionOutput::leftFootX,       &ClipMotionOutput::rightFootX,
        &ClipMotionOutput::leftFootDeltaX, &ClipMotionOutput::rightFootDeltaX, &ClipMotionOutput::deltaX};
    for (const xform ClipMotionOutput::*member : transforms)
        if (!SameX(a.*member, b.*member))
            return false;
    const float3 va{a.velocity.x, a.velocity.y, a.velocity.z, 0}, vb{b.velocity.x, b.velocity.y, b.velocity.z, 0};
    const float3 wa{a.angularVelocity.x, a.angularVelocity.y, a.angularVelocity.z, 0};
    const float3 wb{b.angularVelocity.x, b.angularVelocity.y, b.angularVelocity.z, 0};
    return a.deltaTime == b.deltaTime && NearVec(va, vb, 0.0f) && NearVec(wa, wb, 0.0f) &&
           a.leftFootSpeedT == b.leftFootSpeedT && a.leftFootSpeedQ == b.leftFootSpeedQ &&
           a.rightFootSpeedT == b.rightFootSpeedT && a.rightFootSpeedQ == b.rightFootSpeedQ &&
           a.gravityWeight == b.gravityWeight && a.motionXZWeight == b.motionXZWeight;
}

TEST(ClipMotion, NoSourcesLeaveTheResetRecord)
{
    Clip clip(false, false, true);
    ClipMotionInput input;
    input.time = 0.5f;
    input.previousTime = 0.25f;
    ClipMotionOutput reset;
    ResetMotionOutput(reset);
    EXPECT_TRUE(SameRecord(reset, clip.Run(input, false)));
    // A humanoid call always has the root.
    EXPECT_FALSE(SameRecord(reset, clip.Run(input, true)));
}

TEST(ClipMotion, LoopCrossingAddsOneWholeLoop)
{
    struct Case
    {
        float speed;
        float expectedZ;
    };
    for (const Case c : {Case{1.0f, 1.0f}, Case{-1.0f, -3.0f}})
    {
        Clip clip(true, false, false);
        clip.constant.m_LoopTime = true;
        clip.SetDelta(0, MakeX(0, 0, 0), MakeX(0, 0, 2));
        Clip::Set(clip.previous, 0, MakeX(0, 0, 1.5f)); // at 0.75
        Clip::Set(clip.current, 0, MakeX(0, 0, 0.5f));  // at 1.25 (0.25 into the next loop)
        ClipMotionInput input;
        input.previousTime = 0.75f;
        input.time = 1.25f;
        input.speed = c.speed;
        const ClipMotionOutput out = clip.Run(input, false);
        EXPECT_NEAR(0.5f, out.deltaTime, 1e-6f);
        EXPECT_NEAR(c.expectedZ / 0.5f, out.velocity.z, 1e-5f) << c.speed;
        EXPECT_EQ(0.0f, out.angularVelocity.y);
        EXPECT_EQ(0.0f, out.motionXZWeight); // motion curves: stays as reset
    }
}

TEST(ClipMotion, SpeedZeroAndStillTimes)
{
    Clip clip(true, true, true);
    Clip::Set(clip.previous, 0, MakeX(0, 0, 1));
    Clip::Set(clip.current, 0, MakeX(0, 0, 2, YawQ(20)));
    Clip::Set(clip.current, 14, MakeX(0.1f, 0, 0.3f));
    ClipMotionInput input;
    input.previousTime = 0.2f;
    input.time = 0.4f;
    input.speed = 0.0f;
    ClipMotionOutput out = clip.Run(input, true);
    EXPECT_EQ(0.0f, out.deltaTime);
    EXPECT_EQ(0.0f, out.velocity.z);
    EXPECT_EQ(0.0f, out.angularVelocity.y);
    EXPECT_TRUE(NearVec(out.leftFootDeltaX.t, float3{0, 0, 0, 0}, 0.0f));
    EXPECT_EQ(0.0f, out.leftFootSpeedT);
    // A non-looping clip standing still: identity delta.
    input.speed = 1.0f;
    input.time = input.previousTime;
    out = clip.Run(input, true);
    EXPECT_EQ(0.0f, out.deltaTime);
    EXPECT_EQ(0.0f, out.velocity.z);
    // Moving: foot speed from the foot's change relative to the motion.
    input.time = 0.4f;
    out = clip.Run(input, true);
    EXPECT_NEAR(0.2f, out.deltaTime, 1e-6f);
    EXPECT_NEAR(5.0f, out.velocity.z, 1e-4f);
    EXPECT_GT(out.leftFootSpeedT, 0.0f);
    EXPECT_NEAR(20.0f * 0.017453292f / 0.2f, out.angularVelocity.y, 1e-3f);
}

TEST(ClipMotion, RootDerivedMotionFlags)
{
    Clip clip(false, true, false);
    clip.constant.m_LoopTime = true;
    clip.SetDelta(7, MakeX(1, 0.9f, 0, YawQ(10)), MakeX(1, 0.9f, 3, YawQ(50)));
    Clip::Set(clip.previous, 7, MakeX(1, 0.9f, 1, YawQ(20)));
    Clip::Set(clip.current, 7, MakeX(1.5f, 1.0f, 2, YawQ(35)));
    ClipMotionInput input;
    input.previousTime = 0.3f;
    input.time = 0.6f;

    clip.constant.m_LoopBlendOrientation = true;
    ClipMotionOutput out = clip.Run(input, false);
    EXPECT_TRUE(NearQuat(out.motionX.q, YawQ(10), 1e-5f));
    EXPECT_TRUE(NearQuat(out.motionStartX.q, YawQ(10), 1e-5f));
    EXPECT_TRUE(NearQuat(out.motionStopX.q, YawQ(10), 1e-5f));
    EXPECT_EQ(0.0f, out.angularVelocity.x);
    EXPECT_EQ(0.0f, out.angularVelocity.y);
    EXPECT_EQ(1.0f, out.motionXZWeight);

    clip.constant.m_LoopBlendOrientation = false;
    clip.constant.m_LoopBlendPositionXZ = true;
    out = clip.Run(input, false);
    EXPECT_EQ(0.0f, out.motionXZWeight);
    EXPECT_EQ(0.0f, out.velocity.x);
    EXPECT_EQ(0.0f, out.velocity.z);
    EXPECT_NE(0.0f, out.velocity.y);

    clip.constant.m_LoopBlendPositionXZ = false;
    clip.constant.m_KeepOriginalOrientation = true;
    clip.constant.m_OrientationOffsetY = 30.0f;
    out = clip.Run(input, false);
    EXPECT_TRUE(NearQuat(out.motionStartX.q, YawQ(30), 1e-5f));

    input.removeStartOffset = 1;
    out = clip.Run(input, false);
    EXPECT_TRUE(NearVec(out.motionStartX.t, float3{0, 0, 0, 0}, 1e-6f));
    EXPECT_TRUE(NearQuat(out.motionStartX.q, float4{0, 0, 0, 1}, 1e-6f));

    // The mirror request means nothing to a non-humanoid call.
    ClipMotionInput mirrored = input;
    mirrored.mirror = 1;
    const ClipMotionOutput plain = clip.Run(input, false);
    EXPECT_TRUE(SameRecord(plain, clip.Run(mirrored, false)));
}

TEST(ClipMotion, MirroredHumanoidClipSwapsTheFeet)
{
    Clip clip(true, true, true);
    Clip::Set(clip.previous, 0, MakeX(0, 0, 1));
    Clip::Set(clip.current, 0, MakeX(0.3f, 0, 2, YawQ(20)));
    Clip::Set(clip.current, 7, MakeX(0.3f, 1, 2, YawQ(20)));
    Clip::Set(clip.current, 14, MakeX(-0.1f, -1, 0.2f));
    Clip::Set(clip.current, 21, MakeX(0.15f, -1, -0.1f));
    ClipMotionInput input;
    input.previousTime = 0.2f;
    input.time = 0.4f;
    const ClipMotionOutput plain = clip.Run(input, true);
    input.mirror = 1;
    const ClipMotionOutput mirrored = clip.Run(input, true);
    EXPECT_NEAR(-plain.motionX.t.x, mirrored.motionX.t.x, 1e-6f);
    EXPECT_TRUE(NearQuat(mirrored.motionX.q, float4{plain.motionX.q.x, -plain.motionX.q.y, -plain.motionX.q.z,
                                                   plain.motionX.q.w},
                         1e-6f));
    EXPECT_NEAR(-plain.rightFootX.t.x, mirrored.leftFootX.t.x, 1e-6f);
    EXPECT_NEAR(plain.rightFootX.t.z, mirrored.leftFootX.t.z, 1e-6f);
    EXPECT_NEAR(-plain.leftFootX.t.x, mirrored.rightFootX.t.x, 1e-6f);
    EXPECT_NEAR(-plain.velocity.x, mirrored.velocity.x, 1e-4f);
    // Clip mirrored and playable mirrored: they cancel.
    clip.constant.m_Mirror = true;
    EXPECT_TRUE(SameRecord(plain, clip.Run(input, true)));
}

TEST(ClipHumanPose, LoopPoseMirrorAndRoot)
{
    Clip clip(false, true, true);
    clip.constant.m_DeltaPose.m_DoFArray[0] = 1.0f;
    Clip::Set(clip.current, 14, MakeX(0.1f, 0.2f, 0.3f));
    ClipMotionInput input;
    input.time = -0.3f;
    ClipMotionOutput motion;
    ResetMotionOutput(motion);
    struct Case
    {
        bool loopTime;
        bool loopBlend;
        float dof0;
    };
    for (const Case c : {Case{true, true, 0.7f}, Case{false, true, 0.0f}, Case{true, false, 0.0f}})
    {
        clip.constant.m_LoopTime = c.loopTime;
        clip.constant.m_LoopBlend = c.loopBlend;
        HumanPose pose;
        ComputeClipHumanPose(clip.constant, input, clip.current, motion, pose);
        EXPECT_NEAR(c.dof0, pose.m_DoFArray[0], 1e-5f) << c.loopTime << c.loopBlend;
        // An identity root leaves the goals where the values put them.
        EXPECT_TRUE(NearVec(pose.m_GoalArray[0].m_X.t, float3{0.1f, 0.2f, 0.3f, 0}, 1e-6f));
    }
    // The root comes from the motion; the goals follow it.
    clip.constant.m_LoopTime = false;
    motion.rootX = MakeX(1, 0, 0, YawQ(90));
    HumanPose pose;
    ComputeClipHumanPose(clip.constant, input, clip.current, motion, pose);
    EXPECT_TRUE(NearVec(pose.m_RootX.t, float3{1, 0, 0, 0}, 0.0f));
    EXPECT_TRUE(NearVec(pose.m_GoalArray[0].m_X.t, float3{1.3f, 0.2f, -0.1f, 0}, 1e-5f));
    // Mirrored clip played mirrored: no mirror.
    clip.constant.m_Mirror = true;
    input.mirror = 1;
    HumanPose same;
    ComputeClipHumanPose(clip.constant, input, clip.current, motion, same);
    EXPECT_TRUE(NearVec(same.m_GoalArray[0].m_X.t, pose.m_GoalArray[0].m_X.t, 0.0f));
    input.mirror = 0;
    HumanPose flipped;
    ComputeClipHumanPose(clip.constant, input, clip.current, motion, flipped);
    EXPECT_FALSE(NearVec(flipped.m_GoalArray[0].m_X.t, pose.m_GoalArray[0].m_X.t, 1e-3f));
}

TEST(ClipMotion, SeparateOutputsOnSeveralThreads)
{
    Clip clip(true, true, true);
    clip.constant.m_LoopTime = true;
    clip.constant.m_LoopBlend = true;
    clip.SetDelta(0, MakeX(0, 0, 0), MakeX(0, 0, 2, YawQ(30)));
    Clip::Set(clip.previous, 0, MakeX(0, 0, 1.5f, YawQ(20)));
    Clip::Set(clip.current, 0, MakeX(0.1f, 0, 0.5f, YawQ(5)));
    Clip::Set(clip.current, 14, MakeX(-0.1f, -1, 0.2f));
    ClipMotionInput input;
    input.previousTime = 0.75f;
    input.time = 1.25f;
    input.mirror = 1;
    const ClipMotionOutput reference = clip.Run(input, true);
    std::vector<int> same(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]()
            {
                bool all = true;
                for (int k = 0; k < 50; ++k)
                {
                    ClipMotionOutput out;
                    ComputeClipMotion(clip.constant, input, clip.previous, clip.current, out, true);
                    HumanPose pose;
                    ComputeClipHumanPose(clip.constant, input, clip.current, out, pose);
                    all = all && SameRecord(out, reference) && NearVec(pose.m_RootX.t, reference.rootX.t, 0.0f);
                }
                same[t] = all ? 1 : 0;
            });
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(1, same[t]) << t;
}

} // namespace ClipMotionTests
