#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/kinemo/AvatarMotion.h"
#include "engine/animation/kinemo/AvatarRuntime.h"
#include "engine/animation/kinemo/HumanPoseOps.h"
#include "engine/animation/kinemo/MotionOutput.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "tests/engine/animation/kinemo/HumanTestSupport.h"

namespace AvatarMotionTests
{
using namespace kinemo;
using humantest::NearQuat;
using humantest::NearVec;
using humantest::TestHumanoid;
using math::float3;
using math::float4;
using math::xform;

float4 AxisAngle(float x, float y, float z, float angle)
{
    const float len = std::sqrt(x * x + y * y + z * z);
    const float s = std::sin(angle * 0.5f) / len;
    return float4{x * s, y * s, z * s, std::cos(angle * 0.5f)};
}

xform MakeX(float tx, float ty, float tz, const float4& q)
{
    return xform{float3{tx, ty, tz, 0}, q, float3{1, 1, 1, 1}};
}

TEST(AvatarMotion, MotionRotationAndAngularVelocityRoundTrip)
{
    ClipMotionOutput m;
    ResetMotionOutput(m);
    m.angularVelocity = float4{0, 2, 0, 0};
    EXPECT_TRUE(NearQuat(MotionRotation(m), float4{0, 0, 0, 1}, 0.0f)); // delta time 0
    m.deltaTime = 0.5f;
    m.angularVelocity = float4{0, 0, 0, 0};
    EXPECT_TRUE(NearQuat(MotionRotation(m), float4{0, 0, 0, 1}, 0.0f));
    const float4 q = AxisAngle(1, 2, -1, 0.8f);
    SetAngularVelocity(m, q);
    EXPECT_TRUE(NearQuat(MotionRotation(m), q, 1e-4f));
    // A negative real part is the same rotation: the velocity must turn the same way.
    SetAngularVelocity(m, float4{-q.x, -q.y, -q.z, -q.w});
    EXPECT_TRUE(NearQuat(MotionRotation(m), q, 1e-4f));
    const xform delta = MakeX(1, 2, 3, q);
    SetVelocityFromDeltaX(m, delta);
    const xform back = DeltaXFromMotion(m);
    EXPECT_TRUE(NearVec(back.t, delta.t, 1e-5f));
    EXPECT_TRUE(NearQuat(back.q, q, 1e-4f));
    m.deltaTime = 0.0f;
    SetVelocityFromDeltaX(m, delta);
    EXPECT_EQ(0.0f, m.velocity.x);
    EXPECT_EQ(0.0f, m.angularVelocity.x);
}

TEST(AvatarMotion, ClipTimeFromNormalized)
{
    struct Case
    {
        bool loop;
        bool atEnd;
        float t, offset, speed;
        float normalized;
        int32_t loops;
    };
    const Case cases[] = {
        {true, false, 1.25f, 0.0f, 1.0f, 0.25f, 1}, {false, false, 1.25f, 0.0f, 1.0f, 1.0f, 0},
        {true, false, 1.25f, 0.0f, -1.0f, 0.75f, 1}, {true, false, 0.5f, 0.75f, 1.0f, 0.25f, 1},
        {false, false, 0.5f, 0.75f, 1.0f, 0.5f, 0},  {true, true, 2.0f, 0.0f, 1.0f, 1.0f, 2},
        {false, false, -0.5f, 0.0f, -0.0f, 1.0f, 0}, {true, false, -0.25f, 0.0f, 1.0f, 0.75f, -1},
    };
    for (const Case& c : cases)
    {
        float n = -9.0f;
        int32_t loops = -9;
        const float time = ClipTimeFromNormalized(c.loop, n, loops, c.atEnd, c.t, 2.0f, 4.0f, c.offset, c.speed);
        EXPECT_NEAR(c.normalized, n, 1e-6f) << int(&c - cases);
        EXPECT_EQ(c.loops, loops) << int(&c - cases);
        EXPECT_NEAR(2.0f + 2.0f * c.normalized, time, 1e-5f);
    }
}

TEST(AvatarMotion, LoopCyclesAndRepeatedDeltas)
{
    const xform start = MakeX(0, 0, 0, float4{0, 0, 0, 1});
    const float4 turn = AxisAngle(0, 1, 0, 1.5707963f);
    const xform stop = MakeX(0, 0, 2, turn);
    const xform x = MakeX(1, 0, 0, float4{0, 0, 0, 1});
    const xform same = AddLoopCycles(x, start, stop, 0, 1.0f);
    EXPECT_EQ(0, std::memcmp(&same, &x, sizeof(xform)));
    // Two loops: forward 2, turn 90 degrees, forward 2 more along the turned axis (+x), turn.
    const xform two = AddLoopCycles(x, start, stop, 2, 1.0f);
    const xform loops = RepeatDelta(stop, 2);
    EXPECT_TRUE(NearVec(loops.t, float3{2, 0, 2, 0}, 1e-5f));
    xform expected;
    math::XformMul(loops, x, expected);
    EXPECT_TRUE(NearVec(two.t, expected.t, 1e-5f));
    EXPECT_TRUE(NearQuat(two.q, expected.q, 1e-6f));
    // -1 with a positive speed: the stop-to-start delta once.
    const xform back = AddLoopCycles(MakeX(0, 0, 0, float4{0, 0, 0, 1}), start, stop, -1, 1.0f);
    EXPECT_TRUE(NearVec(back.t, float3{2, 0, 0, 0}, 1e-5f)); // inverse of (0,0,2) turned by -90 degrees
    EXPECT_TRUE(NearQuat(back.q, float4{-turn.x, -turn.y, -turn.z, turn.w}, 1e-6f));
    // -1 with a negative speed: the start-to-stop delta.
    const xform backwards = AddLoopCycles(MakeX(0, 0, 0, float4{0, 0, 0, 1}), start, stop, -1, -1.0f);
    EXPECT_TRUE(NearVec(backwards.t, float3{0, 0, 2, 0}, 1e-5f));
    const xform none = RepeatDelta(stop, -3);
    EXPECT_TRUE(NearQuat(none.q, float4{0, 0, 0, 1}, 0.0f));
}

TEST(AvatarMotion, ApplyMotionDeltaKeeps)
{
    const xform reference = MakeX(5, 6, 7, AxisAngle(1, 0, 0, 0.3f));
    const float4 dq = AxisAngle(0, 1, 0, 0.5f);
    xform x = MakeX(1, 1, 1, float4{0, 0, 0, 1});
    ApplyMotionDelta(x, float3{1, 2, 3, 0}, dq, reference, 0, false, false);
    EXPECT_TRUE(NearVec(x.t, float3{2, 3, 4, 0}, 0.0f));
    EXPECT_TRUE(NearQuat(x.q, dq, 1e-6f));
    ApplyMotionDelta(x, float3{1, 1, 1, 0}, dq, reference, 1, true, true);
    EXPECT_TRUE(NearVec(x.t, float3{5, 6, 7, 0}, 0.0f));
    EXPECT_TRUE(NearQuat(x.q, reference.q, 0.0f));
}

// A humanoid avatar with its runtime records.
struct Rig
{
    Rig()
    {
        human.human.m_FeetSpacing = 0.0f;
        constant = CreateAvatarConstant(human.human.m_Skeleton.Get(), human.human.m_SkeletonPose.Get(),
                                        human.human.m_SkeletonPose.Get(), &human.human, nullptr, -1,
                                        math::IdentityXform(), human.allocator);
        input = CreateAvatarFrameInput(constant, human.allocator);
        memory = CreateAvatarMemory(constant, human.allocator);
        output = CreateAvatarEvalOutput(constant, human.allocator);
        scratch = CreateAvatarScratch(constant, true, human.allocator);
        CreateAvatarScratchValues(*scratch, true, nullptr, human.allocator);
    }
    TestHumanoid human;
    AvatarConstant* constant = nullptr;
    AvatarFrameInput* input = nullptr;
    AvatarMemory* memory = nullptr;
    AvatarEvalOutput* output = nullptr;
    AvatarScratch* scratch = nullptr;
};

TEST(AvatarMotion, PivotWeightAndFirstEvaluation)
{
    Rig rig;
    ClipMotionOutput& m = *rig.scratch->motion;
    m.deltaTime = 1.0f;
    m.velocity = float4{0, 0, 1.2f, 0};
    m.motionXZWeight = 1.0f;
    m.leftFootX.t = float3{-0.1f, 0, 0.3f, 0};
    m.rightFootX.t = float3{0.1f, 0, -0.2f, 0};
    rig.memory->m_Pivot = float3{5, 5, 5, 0}; // far off: ignored in the first evaluation
    ApplyRootMotion(*rig.constant, *rig.input, *rig.memory, *rig.output, *rig.scratch);
    EXPECT_TRUE(NearVec(rig.output->rootX.t, float3{0, 0, 1.2f, 0}, 1e-6f));
    EXPECT_EQ(0.5f, rig.memory->m_PivotWeight);
    EXPECT_TRUE(NearVec(rig.memory->m_Pivot, float3{0, 0, 0.05f, 0}, 1e-6f));
    // The left foot moving, the right planted: the pivot goes to the right foot.
    m.leftFootDeltaX.t = float3{0, 0, 0.4f, 0};
    ApplyRootMotion(*rig.constant, *rig.input, *rig.memory, *rig.output, *rig.scratch);
    EXPECT_EQ(1.0f, rig.memory->m_PivotWeight);
    EXPECT_TRUE(NearVec(rig.memory->m_Pivot, m.rightFootX.t, 1e-6f));
}

TEST(AvatarMotion, PlantedFootCorrectsTheDisplacement)
{
    struct Case
    {
        float inputWeight;
        float expected;
    };
    for (const Case c : {Case{1.0f, 1.0f}, Case{0.5f, 1.1f}, Case{0.0f, 1.2f}})
    {
        Rig rig;
        ClipMotionOutput& m = *rig.scratch->motion;
        m.deltaTime = 1.0f;
        m.velocity = float4{0, 0.3f, 1.2f, 0};
        m.motionXZWeight = 1.0f;
        m.rightFootX.t = float3{0.1f, 0, -0.2f, 0}; // planted: no right delta
        m.leftFootX.t = float3{-0.1f, 0, 0.6f, 0};
        m.leftFootDeltaX.t = float3{0, 0, 0.8f, 0};
        rig.memory->m_FirstEval = false;
        rig.memory->m_PivotWeight = 1.0f;
        // Last frame's pivot at the right foot, where the foot now says the body moved 1.0.
        rig.memory->m_Pivot = float3{0.1f, 0.7f, 0.8f, 0};
        rig.input->pivotCorrectionWeight = c.inputWeight;
        rig.human.human.m_Scale = 1.0f;
        ApplyRootMotion(*rig.constant, *rig.input, *rig.memory, *rig.output, *rig.scratch);
        EXPECT_NEAR(c.expected, rig.output->rootX.t.z, 1e-5f) << c.inputWeight;
        EXPECT_NEAR(0.3f, rig.output->rootX.t.y, 1e-6f); // height is not corrected
        EXPECT_NEAR(0.0f, rig.output->rootX.t.x, 1e-6f);
        EXPECT_NEAR(c.expected, m.velocity.z, 1e-5f);
        // The right foot is the slower one: the new pivot sits on it.
        EXPECT_NEAR(1.0f, rig.memory->m_PivotWeight, 1e-6f);
    }
}

TEST(AvatarMotion, FollowFootGoalMovesAtTheAvatarSpeed)
{
    struct Case
    {
        float speed;
        float goalDistance;
        float moved;
    };
    const Case cases[] = {{0.05f, 10.0f, 0.0f}, {0.5f, 10.0f, 0.5f}, {2.0f, 10.0f, 4.0f}, {2.0f, 3.0f, 3.0f}};
    for (const Case& c : cases)
    {
        Rig rig;
        rig.input->deltaTime = 1.0f;
        rig.input->stabilizeFeet = 1;
        rig.memory->m_FirstEval = false;
        rig.memory->m_LeftFootX = math::IdentityXform();
        rig.output->rootX = MakeX(c.speed, 0, 0, float4{0, 0, 0, 1});
        HumanGoal& goal = rig.scratch->humanPose->m_GoalArray[0];
        goal.m_X = MakeX(0, 0, c.goalDistance, float4{0, 0, 0, 1});
        FollowFootGoal(1, *rig.constant, *rig.input, *rig.memory, *rig.output, *rig.scratch);
        EXPECT_NEAR(c.moved, rig.memory->m_LeftFootX.t.z, 1e-5f) << c.speed << " " << c.goalDistance;
        EXPECT_NEAR(c.moved, goal.m_X.t.z, 1e-5f);
        EXPECT_EQ(1.0f, goal.m_WeightT);
        EXPECT_EQ(1.0f, goal.m_WeightR);
    }
}

TEST(AvatarMotion, RetargetSolveAndWriteOntoTheAvatar)
{
    Rig rig;
    HumanPose& pose = *rig.scratch->humanPose;
    for (int i = 0; i < kHumanDoFCount; ++i)
        pose.m_DoFArray[i] = 0.3f * std::sin(float(i));
    pose.m_RootX = MakeX(0, 1, 0, AxisAngle(0, 1, 0, 0.4f));
    pose.m_GoalArray[2].m_WeightT = 1.0f; // cleared by retargeting
    rig.memory->m_AvatarX = MakeX(3, 0, 0, float4{0, 0, 0, 1});
    RetargetHumanPose(*rig.constant, *rig.input, *rig.scratch, *rig.memory, *rig.output, true);
    // No feet goals: the goals stay as the pose gave them, with weights 0.
    for (const HumanGoal& g : pose.m_GoalArray)
    {
        EXPECT_EQ(0.0f, g.m_WeightT);
        EXPECT_EQ(0.0f, g.m_WeightR);
        EXPECT_EQ(0.0f, g.m_HintWeightT);
    }
    const xform leftGoal = pose.m_GoalArray[0].m_X;
    SolveGoals(*rig.constant, *rig.scratch, *rig.memory, *rig.output, true);
    EXPECT_TRUE(NearVec(rig.memory->m_LeftFootX.t, leftGoal.t, 0.0f));
    EXPECT_NE(0.0f, pose.m_GoalArray[2].m_HintT.x); // hints computed
    WriteAvatarSkeletonPose(*rig.constant, *rig.scratch, *rig.memory, *rig.output);
    // The avatar skeleton is the human's: the human pose is in world space (its root carries the
    // avatar transform), and so is the avatar's global head under its root at the avatar transform.
    skeleton::SkeletonPose* human = skeleton::CreateSkeletonPose(rig.human.Skel(), rig.human.allocator);
    skeleton::SkeletonPose* avatar = skeleton::CreateSkeletonPose(rig.human.Skel(), rig.human.allocator);
    skeleton::SkeletonPoseComputeGlobal(rig.human.Skel(), *rig.output->localPose, *human);
    skeleton::SkeletonPoseComputeGlobal(rig.human.Skel(), *rig.scratch->skeletonPose, *avatar);
    const int32_t head = rig.human.Node(human::kHead);
    EXPECT_TRUE(NearVec(avatar->m_X[head].t, human->m_X[head].t, 1e-4f));
    EXPECT_TRUE(NearQuat(avatar->m_X[head].q, human->m_X[head].q, 1e-4f));
    EXPECT_GT(human->m_X[head].t.x, 2.0f);
    EXPECT_TRUE(NearVec(avatar->m_X[0].t, float3{3, 0, 0, 0}, 0.0f));
}

TEST(AvatarMotion, GenericAvatarsSkipTheHumanSteps)
{
    TestHumanoid h;
    AvatarConstant* c = CreateAvatarConstant(h.human.m_Skeleton.Get(), h.human.m_SkeletonPose.Get(),
                                             h.human.m_SkeletonPose.Get(), nullptr, nullptr, -1, math::IdentityXform(),
                                             h.allocator);
    AvatarFrameInput* input = CreateAvatarFrameInput(c, h.allocator);
    AvatarMemory* memory = CreateAvatarMemory(c, h.allocator);
    AvatarEvalOutput* output = CreateAvatarEvalOutput(c, h.allocator);
    AvatarScratch* scratch = CreateAvatarScratch(c, false, h.allocator);
    CreateAvatarScratchValues(*scratch, true, nullptr, h.allocator);
    scratch->motion->deltaTime = 0.5f;
    scratch->motion->velocity = float4{2, 0, 0, 0};
    RetargetHumanPose(*c, *input, *scratch, *memory, *output, true);
    SolveGoals(*c, *scratch, *memory, *output, true);
    WriteAvatarSkeletonPose(*c, *scratch, *memory, *output);
    FollowFootGoal(1, *c, *input, *memory, *output, *scratch);
    ApplyRootMotion(*c, *input, *memory, *output, *scratch);
    EXPECT_TRUE(NearVec(output->rootX.t, float3{1, 0, 0, 0}, 1e-6f)); // scale 1 without a human
    xform x = math::IdentityXform();
    x.s = float3{2, 2, 2, 1};
    IntegrateMotion(*c, *scratch, x);
    EXPECT_TRUE(NearVec(x.t, float3{2, 0, 0, 0}, 1e-6f));
}

// One frame of the avatar steps on a rig of its own; the head's global position as the result.
float3 RunFrame()
{
    Rig rig;
    ClipMotionOutput& m = *rig.scratch->motion;
    m.deltaTime = 0.1f;
    m.velocity = float4{0.2f, 0, 1.0f, 0};
    m.motionXZWeight = 1.0f;
    m.leftFootDeltaX.t = float3{0, 0, 0.05f, 0};
    rig.memory->m_FirstEval = false;
    rig.input->deltaTime = 0.1f;
    rig.input->feetGoals = 1;
    rig.input->stabilizeFeet = 1;
    HumanPose& pose = *rig.scratch->humanPose;
    for (int i = 0; i < kHumanDoFCount; ++i)
        pose.m_DoFArray[i] = 0.3f * std::cos(float(i));
    ApplyRootMotion(*rig.constant, *rig.input, *rig.memory, *rig.output, *rig.scratch);
    RetargetHumanPose(*rig.constant, *rig.input, *rig.scratch, *rig.memory, *rig.output, true);
    pose.m_LookAtPosition = float3{0.5f, 1.5f, 2, 0};
    pose.m_LookAtWeight = float4{0, 1, 1, 1};
    SolveGoals(*rig.constant, *rig.scratch, *rig.memory, *rig.output, true);
    WriteAvatarSkeletonPose(*rig.constant, *rig.scratch, *rig.memory, *rig.output);
    IntegrateMotion(*rig.constant, *rig.scratch, rig.memory->m_AvatarX);
    skeleton::SkeletonPose* global = skeleton::CreateSkeletonPose(rig.human.Skel(), rig.human.allocator);
    skeleton::SkeletonPoseComputeGlobal(rig.human.Skel(), *rig.scratch->skeletonPose, *global);
    const float3 head = global->m_X[rig.human.Node(human::kHead)].t;
    return float3{head.x + rig.memory->m_AvatarX.t.z, head.y, head.z, 0};
}

TEST(AvatarMotion, SeparateRecordsEvaluateTheSameOnSeveralThreads)
{
    const float3 reference = RunFrame();
    std::vector<int> same(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&same, &reference, t]()
            {
                bool all = true;
                for (int k = 0; k < 10; ++k)
                    all = all && NearVec(RunFrame(), reference, 0.0f);
                same[t] = all ? 1 : 0;
            });
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(1, same[t]) << t;
}


// Output poses sized for another skeleton (or never allocated) are not written by the human
// steps: the steps leave them as they are instead of writing past their transforms.
TEST(AvatarMotion, PosesOfAnotherSizeAreLeftAlone)
{
    Rig rig;
    skeleton::SkeletonPose small;
    small.m_Count = 2;
    math::xform two[2] = {MakeX(5, 5, 5, float4{0, 0, 0, 1}), MakeX(6, 6, 6, float4{0, 0, 0, 1})};
    small.m_X.Set(two);
    skeleton::SkeletonPose* saved = rig.output->localPose;
    rig.output->localPose = &small;
    rig.memory->m_AvatarX = MakeX(3, 0, 0, float4{0, 0, 0, 1});
    RetargetHumanPose(*rig.constant, *rig.input, *rig.scratch, *rig.memory, *rig.output, true);
    SolveGoals(*rig.constant, *rig.scratch, *rig.memory, *rig.output, true);
    WriteAvatarSkeletonPose(*rig.constant, *rig.scratch, *rig.memory, *rig.output);
    EXPECT_TRUE(NearVec(two[0].t, float3{5, 5, 5, 0}, 0.0f));
    EXPECT_TRUE(NearVec(two[1].t, float3{6, 6, 6, 0}, 0.0f));
    rig.output->localPose = saved;
}
} // namespace AvatarMotionTests
