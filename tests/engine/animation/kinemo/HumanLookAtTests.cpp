#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>
#include "engine/animation/kinemo/HumanLimbTwist.h"
#include "engine/animation/kinemo/HumanLookAt.h"
#include "engine/animation/kinemo/HumanMuscles.h"
#include "engine/animation/kinemo/HumanRetarget.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "tests/engine/animation/kinemo/HumanTestSupport.h"

namespace HumanLookAtTests
{
using namespace kinemo;
using namespace kinemo::human;
using humantest::HumanoidOptions;
using humantest::NearQuat;
using humantest::NearVec;
using humantest::TestHumanoid;
using math::float3;
using math::float4;

float4 QMul(const float4& a, const float4& b)
{
    float4 r;
    math::Store(math::QuatMul(math::Load(a), math::Load(b)), r);
    return r;
}

float4 QConj(const float4& q)
{
    return float4{-q.x, -q.y, -q.z, q.w};
}

float3 QRot(const float4& q, const float3& v)
{
    float3 r;
    math::Store(math::QuatRotate(math::Load(q), math::Load(v)), r);
    return r;
}

float4 AxisAngle(float x, float y, float z, float angle)
{
    const float len = std::sqrt(x * x + y * y + z * z);
    const float s = std::sin(angle * 0.5f) / len;
    return float4{x * s, y * s, z * s, std::cos(angle * 0.5f)};
}

float AngleBetween(const float3& a, const float3& b)
{
    const float d = a.x * b.x + a.y * b.y + a.z * b.z;
    const float la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    const float lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    float c = d / (la * lb);
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    return std::acos(c) * 57.29578f;
}

float3 Sub(const float3& a, const float3& b)
{
    return float3{a.x - b.x, a.y - b.y, a.z - b.z, 0};
}

// A posed rig with its scratch pose: a few muscles set so no bone sits at rest.
struct Posed
{
    explicit Posed(const HumanoidOptions& options = HumanoidOptions()) : rig(options)
    {
        for (int i = 0; i < kHumanDoFCount; ++i)
            pose.m_DoFArray[i] = 0.2f * std::sin(1.7f * float(i) + 0.3f);
        rig.Apply(pose);
        scratch = skeleton::CreateSkeletonPose(rig.Skel(), rig.allocator);
        skeleton::CopySkeletonPose(*rig.local, *scratch);
    }
    void Global() { skeleton::SkeletonPoseComputeGlobal(rig.Skel(), *rig.local, *rig.global); }
    float4 AxesRotation(int32_t node)
    {
        const float4 q = QMul(rig.global->m_X[node].q, rig.AxesOf(node).m_PostQ);
        const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        return float4{q.x / l, q.y / l, q.z / l, q.w / l};
    }
    float3 HeadSource()
    {
        const int32_t head = rig.Node(kHead);
        const float3& le = rig.human.m_SkeletonPose->m_X[rig.Node(kLeftEye)].t;
        const float3& re = rig.human.m_SkeletonPose->m_X[rig.Node(kRightEye)].t;
        const float3 mid{0.5f * (le.x + re.x), 0.5f * (le.y + re.y), 0.5f * (le.z + re.z), 0};
        const float3 off = QRot(rig.global->m_X[head].q, mid);
        const float3& h = rig.global->m_X[head].t;
        return float3{h.x + off.x, h.y + off.y, h.z + off.z, 0};
    }
    // Direction the head looks along: the negative Y axis of its axes frame.
    float3 HeadLook() { return QRot(AxesRotation(rig.Node(kHead)), float3{0, -1, 0, 0}); }
    // A target `degrees` off the current look direction, 2 units from the head.
    float3 TargetOff(float degrees)
    {
        Global();
        const float3 look = HeadLook();
        // About an axis across the look direction, so the angle is exactly `degrees`.
        const float3 axis{look.y * 0.3f - look.z, look.z * 1.0f - look.x * 0.3f, look.x - look.y * 1.0f, 0};
        const float3 turned = QRot(AxisAngle(axis.x, axis.y, axis.z, degrees * 0.017453292f), look);
        const float3 o = HeadSource();
        return float3{o.x + 2.0f * turned.x, o.y + 2.0f * turned.y, o.z + 2.0f * turned.z, 0};
    }
    void Solve()
    {
        Global();
        SolveHumanLookAtAndGoals(rig.human, pose, *rig.local, *rig.global, *scratch);
        Global();
    }

    TestHumanoid rig;
    HumanPose pose;
    skeleton::SkeletonPose* scratch = nullptr;
};

bool SameLocals(const skeleton::SkeletonPose& a, const skeleton::SkeletonPose& b, float tolerance)
{
    for (uint32_t i = 0; i < a.m_Count; ++i)
        if (!NearQuat(a.m_X[i].q, b.m_X[i].q, tolerance) || !NearVec(a.m_X[i].t, b.m_X[i].t, tolerance))
            return false;
    return true;
}

TEST(HumanLookAt, NoWeightsLeaveThePoseAlone)
{
    Posed p;
    p.pose.m_LookAtPosition = p.TargetOff(50.0f);
    p.pose.m_GoalArray[2].m_X.t = float3{1, 1, 1, 0};
    std::vector<math::xform> before(p.rig.local->m_X.Get(), p.rig.local->m_X.Get() + p.rig.local->m_Count);
    p.Solve();
    for (uint32_t i = 0; i < p.rig.local->m_Count; ++i)
        EXPECT_EQ(0, std::memcmp(&before[i], &p.rig.local->m_X[i], sizeof(math::xform))) << i;
}

TEST(HumanLookAt, FullWeightsTurnTheHeadOntoTheTarget)
{
    Posed p;
    const float3 target = p.TargetOff(50.0f);
    p.pose.m_LookAtPosition = target;
    p.pose.m_LookAtWeight = float4{0, 1, 1, 1};
    EXPECT_GT(AngleBetween(p.HeadLook(), Sub(target, p.HeadSource())), 45.0f);
    p.Solve();
    EXPECT_LT(AngleBetween(p.HeadLook(), Sub(target, p.HeadSource())), 2.0f);
    // Each eye looks along its own +x axis, turned in one step about its own position.
    for (int32_t slot : {int32_t(kLeftEye), int32_t(kRightEye)})
    {
        const int32_t eye = p.rig.Node(slot);
        const float3 look = QRot(p.AxesRotation(eye), float3{1, 0, 0, 0});
        EXPECT_LT(AngleBetween(look, Sub(target, p.rig.global->m_X[eye].t)), 0.5f) << slot;
    }
}

TEST(HumanLookAt, BodyWeightTurnsOnlyTheTorsoBonesPresent)
{
    struct Case
    {
        uint32_t missing;
        std::vector<int32_t> turned;
    };
    const Case cases[] = {
        {0, {kSpine, kChest, kUpperChest}},
        {1u << kUpperChest, {kSpine, kChest}},
        {(1u << kChest) | (1u << kUpperChest), {kSpine}},
    };
    for (const Case& c : cases)
    {
        HumanoidOptions options;
        options.missingBones = c.missing;
        Posed p(options);
        p.pose.m_LookAtPosition = p.TargetOff(40.0f);
        p.pose.m_LookAtWeight = float4{0, 1, 0, 0};
        std::vector<math::xform> before(p.rig.local->m_X.Get(), p.rig.local->m_X.Get() + p.rig.local->m_Count);
        p.Solve();
        for (int32_t slot = 0; slot < kHumanBoneCount; ++slot)
        {
            const int32_t node = p.rig.Node(slot);
            if (node < 0)
                continue;
            const bool turned = std::find(c.turned.begin(), c.turned.end(), slot) != c.turned.end();
            EXPECT_EQ(!turned, NearQuat(before[node].q, p.rig.local->m_X[node].q, 1e-6f))
                << HumanBoneName(uint32_t(slot)) << " missing " << c.missing;
        }
    }
}

TEST(HumanLookAt, ClampLimitsTheTurn)
{
    // Clamp 0.5 allows 90 degrees before the fade: a target 40 degrees off is untouched.
    Posed free;
    Posed half;
    Posed full;
    for (Posed* p : {&free, &half, &full})
    {
        p->pose.m_LookAtPosition = p->TargetOff(40.0f);
        p->pose.m_LookAtWeight = float4{0, 0, 1, 0};
    }
    half.pose.m_LookAtWeight.x = 0.5f;
    full.pose.m_LookAtWeight.x = 1.0f;
    const float3 target = full.pose.m_LookAtPosition;
    free.Solve();
    half.Solve();
    EXPECT_TRUE(SameLocals(*free.rig.local, *half.rig.local, 1e-5f));
    // Clamp 1 pulls a target far off the look direction towards it but not onto it.
    full.pose.m_LookAtPosition = full.TargetOff(120.0f);
    const float3 far = full.pose.m_LookAtPosition;
    const float3 lookBefore = full.HeadLook();
    full.Solve();
    const float turned = AngleBetween(lookBefore, full.HeadLook());
    EXPECT_GT(turned, 1.0f);
    EXPECT_GT(AngleBetween(full.HeadLook(), Sub(far, full.HeadSource())), 30.0f);
    (void)target;
}

TEST(HumanLookAt, GoalPositionsReachReachableTargets)
{
    for (int32_t g = 0; g < kHumanGoalCount; ++g)
    {
        Posed p;
        p.Global();
        const GoalLimb limb = GetGoalLimb(g);
        const int32_t end = p.rig.Node(limb.end);
        const float3 start = p.rig.global->m_X[end].t;
        const float3& top = p.rig.global->m_X[p.rig.Node(limb.top)].t;
        // Well inside the reach: a third of the way to the limb's top, a little off the line.
        const float3 goal{start.x + 0.3f * (top.x - start.x), start.y + 0.3f * (top.y - start.y) + 0.04f,
                          start.z + 0.3f * (top.z - start.z) + 0.05f, 0};
        p.pose.m_GoalArray[g].m_X.t = goal;
        p.pose.m_GoalArray[g].m_WeightT = 1.5f; // acts as 1
        p.Solve();
        EXPECT_TRUE(NearVec(p.rig.global->m_X[end].t, goal, 2e-3f))
            << g << ": " << p.rig.global->m_X[end].t.x - goal.x << " " << p.rig.global->m_X[end].t.y - goal.y << " "
            << p.rig.global->m_X[end].t.z - goal.z;
    }
}

TEST(HumanLookAt, HintOnlyRollsTheLimb)
{
    Posed p;
    p.Global();
    const GoalLimb limb = GetGoalLimb(2);
    const int32_t end = p.rig.Node(limb.end);
    const int32_t middle = p.rig.Node(limb.middle);
    const float3 endBefore = p.rig.global->m_X[end].t;
    const float3 elbowBefore = p.rig.global->m_X[middle].t;
    p.pose.m_GoalArray[2].m_HintT = float3{elbowBefore.x, elbowBefore.y - 1.0f, elbowBefore.z, 0};
    p.pose.m_GoalArray[2].m_HintWeightT = 1.0f;
    p.Solve();
    // The hand stays where it was (a roll about the shoulder-hand axis); the elbow moves down.
    EXPECT_TRUE(NearVec(p.rig.global->m_X[end].t, endBefore, 1e-4f));
    EXPECT_LT(p.rig.global->m_X[middle].t.y, elbowBefore.y);
}

TEST(HumanLookAt, GoalRotationSetsTheEndFrameWhateverItsSign)
{
    for (float sign : {1.0f, -1.0f})
        for (int32_t g = 0; g < kHumanGoalCount; ++g)
        {
            Posed p;
            const float4 target = AxisAngle(0.3f, -0.5f, 0.8f, 1.1f + 0.2f * float(g));
            p.pose.m_GoalArray[g].m_X.q = float4{sign * target.x, sign * target.y, sign * target.z, sign * target.w};
            p.pose.m_GoalArray[g].m_WeightR = 1.0f;
            p.Solve();
            EXPECT_TRUE(NearQuat(p.AxesRotation(p.rig.Node(GetGoalLimb(g).end)), target, 2e-4f)) << g << " " << sign;
        }
}

TEST(HumanLookAt, TwistTransferKeepsTheEndAndTheMiddleAxis)
{
    Posed p;
    const int32_t M = p.rig.Node(kLeftLowerArm);
    const int32_t E = p.rig.Node(kLeftHand);
    // An end bone at rest has no twist: nothing changes.
    p.rig.local->m_X[E].q = p.rig.RestRotation(E);
    std::vector<math::xform> before(p.rig.local->m_X.Get(), p.rig.local->m_X.Get() + p.rig.local->m_Count);
    TransferEndTwistToMid(p.rig.human, *p.rig.local, *p.scratch, kLeftLowerArm, kLeftHand, 0.05f);
    for (uint32_t i = 0; i < p.rig.local->m_Count; ++i)
        EXPECT_EQ(0, std::memcmp(&before[i], &p.rig.local->m_X[i], sizeof(math::xform))) << i;

    // Twist the hand by 40 degrees about its own axes' x axis.
    const skeleton::Axes& ax = p.rig.AxesOf(E);
    p.rig.local->m_X[E].q = QMul(QMul(ax.m_PreQ, AxisAngle(1, 0, 0, 0.7f)), QConj(ax.m_PostQ));
    const float4 midBefore = p.rig.local->m_X[M].q;
    const float4 endRelative = QMul(midBefore, p.rig.local->m_X[E].q);
    const float3 midAxis = QRot(QMul(midBefore, p.rig.AxesOf(M).m_PostQ), float3{1, 0, 0, 0});
    TransferEndTwistToMid(p.rig.human, *p.rig.local, *p.scratch, kLeftLowerArm, kLeftHand, 0.05f);
    EXPECT_TRUE(NearQuat(QMul(p.rig.local->m_X[M].q, p.rig.local->m_X[E].q), endRelative, 1e-4f));
    EXPECT_LT(AngleBetween(QRot(QMul(p.rig.local->m_X[M].q, p.rig.AxesOf(M).m_PostQ), float3{1, 0, 0, 0}), midAxis),
              0.05f);
    EXPECT_FALSE(NearQuat(p.rig.local->m_X[M].q, midBefore, 1e-3f));
    const float4 R = QMul(QMul(QConj(ax.m_PreQ), p.rig.local->m_X[E].q), ax.m_PostQ);
    EXPECT_LT(std::fabs(2.0f * std::atan(R.x / R.w) * 57.29578f), 40.0f);
}

TEST(HumanLookAt, GoalHintsAndAxesFrames)
{
    Posed p;
    p.rig.human.m_Scale = 2.0f;
    p.Global();
    for (int32_t g : {2, 3})
        EXPECT_TRUE(NearVec(ComputeGoalHint(p.rig.human, *p.rig.global, g),
                            p.rig.global->m_X[p.rig.Node(GetGoalLimb(g).middle)].t, 0.0f));
    for (int32_t g : {0, 1})
    {
        const GoalLimb limb = GetGoalLimb(g);
        const float3 y = QRot(p.AxesRotation(p.rig.Node(limb.end)), float3{0, 1, 0, 0});
        const float3& knee = p.rig.global->m_X[p.rig.Node(limb.middle)].t;
        EXPECT_TRUE(NearVec(ComputeGoalHint(p.rig.human, *p.rig.global, g),
                            float3{knee.x - 0.5f * y.x, knee.y - 0.5f * y.y, knee.z - 0.5f * y.z, 0}, 1e-5f));
    }
    const float4 hand = GetGoalAxesRotation(2);
    uint32_t bits = 0;
    std::memcpy(&bits, &hand.x, sizeof(bits));
    EXPECT_EQ(0x3F3504F7u, bits);
    EXPECT_EQ(0.0f, hand.y);
    EXPECT_TRUE(NearQuat(GetGoalAxesRotation(0), float4{0.5f, -0.5f, 0.5f, 0.5f}, 0.0f));
    EXPECT_TRUE(NearQuat(GetGoalAxesRotation(3), float4{0, hand.x, 0, hand.x}, 0.0f));
}

TEST(HumanLookAt, IncompleteHumansAreLeftAlone)
{
    Posed p;
    p.pose.m_LookAtPosition = p.TargetOff(40.0f);
    p.pose.m_LookAtWeight = float4{0, 1, 1, 1};
    p.rig.human.m_HumanBoneIndex[kLeftHand] = -1;
    std::vector<math::xform> before(p.rig.local->m_X.Get(), p.rig.local->m_X.Get() + p.rig.local->m_Count);
    p.Solve();
    ApplyLimbTwists(p.rig.human, *p.rig.local, *p.scratch);
    for (uint32_t i = 0; i < p.rig.local->m_Count; ++i)
        EXPECT_EQ(0, std::memcmp(&before[i], &p.rig.local->m_X[i], sizeof(math::xform))) << i;
}

// ---- limb twist ----

TEST(HumanLimbTwist, SettingsOfOneKeepTheRotations)
{
    Posed p;
    p.rig.human.m_ArmTwist = p.rig.human.m_ForeArmTwist = p.rig.human.m_UpperLegTwist = p.rig.human.m_LegTwist = 1.0f;
    std::vector<math::xform> before(p.rig.local->m_X.Get(), p.rig.local->m_X.Get() + p.rig.local->m_Count);
    ApplyLimbTwists(p.rig.human, *p.rig.local, *p.scratch);
    for (uint32_t i = 0; i < p.rig.local->m_Count; ++i)
    {
        EXPECT_TRUE(NearQuat(before[i].q, p.rig.local->m_X[i].q, 2e-4f)) << i;
        EXPECT_EQ(0, std::memcmp(&before[i].t, &p.rig.local->m_X[i].t, sizeof(float3))) << i;
    }
}

TEST(HumanLimbTwist, ZeroSettingMovesTheWholeTwistToTheChild)
{
    Posed p;
    const int32_t lower = p.rig.Node(kLeftLowerArm);
    const int32_t hand = p.rig.Node(kLeftHand);
    // Give the lower arm a clear twist muscle value.
    float3 m = MusclesFromBoneRotation(p.rig.Skel(), *p.rig.local, lower);
    m.x = 0.6f;
    BoneRotationFromMuscles(p.rig.Skel(), *p.rig.local, &m, lower);
    p.Global();
    const float4 handGlobal = p.rig.global->m_X[hand].q;
    const float zero = 0.0f;
    DistributeLimbTwist(p.rig.human, *p.rig.local, *p.scratch, kLeftLowerArm, kLeftHand, &zero);
    p.Global();
    EXPECT_NEAR(0.0f, MusclesFromBoneRotation(p.rig.Skel(), *p.rig.local, lower).x, 1e-3f);
    EXPECT_TRUE(NearQuat(p.rig.global->m_X[hand].q, handGlobal, 1e-4f));
}

TEST(HumanLimbTwist, HalfSettingHalvesTheTwist)
{
    Posed p;
    const int32_t upper = p.rig.Node(kRightUpperLeg);
    const int32_t lower = p.rig.Node(kRightLowerLeg);
    float3 m = MusclesFromBoneRotation(p.rig.Skel(), *p.rig.local, upper);
    m.x = 0.5f;
    BoneRotationFromMuscles(p.rig.Skel(), *p.rig.local, &m, upper);
    p.Global();
    const float4 lowerGlobal = p.rig.global->m_X[lower].q;
    const float4 post = p.rig.AxesOf(upper).m_PostQ;
    const float3 upperAxis = QRot(QMul(p.rig.local->m_X[upper].q, post), float3{1, 0, 0, 0});
    p.rig.human.m_UpperLegTwist = 0.5f;
    p.rig.human.m_LegTwist = 1.0f;
    ApplyLimbTwists(p.rig.human, *p.rig.local, *p.scratch);
    p.Global();
    // RestoreBoneAxis keeps the bone direction, which moves the muscle value a little.
    EXPECT_NEAR(0.25f, MusclesFromBoneRotation(p.rig.Skel(), *p.rig.local, upper).x, 0.05f);
    EXPECT_LT(AngleBetween(QRot(QMul(p.rig.local->m_X[upper].q, post), float3{1, 0, 0, 0}), upperAxis), 0.05f);
    EXPECT_TRUE(NearQuat(p.rig.global->m_X[lower].q, lowerGlobal, 2e-4f));
}

TEST(HumanLookAt, SeparateRecordsSolveTheSameOnSeveralThreads)
{
    Posed reference;
    reference.pose.m_LookAtPosition = reference.TargetOff(30.0f);
    reference.pose.m_LookAtWeight = float4{0.2f, 0.5f, 1, 1};
    reference.pose.m_GoalArray[0].m_WeightR = 1.0f;
    reference.pose.m_GoalArray[0].m_X.q = AxisAngle(1, 2, 3, 0.5f);
    reference.Solve();
    ApplyLimbTwists(reference.rig.human, *reference.rig.local, *reference.scratch);
    std::vector<int> same(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]()
            {
                Posed p;
                p.pose.m_LookAtPosition = p.TargetOff(30.0f);
                p.pose.m_LookAtWeight = reference.pose.m_LookAtWeight;
                p.pose.m_GoalArray[0] = reference.pose.m_GoalArray[0];
                for (int k = 0; k < 20; ++k)
                {
                    Posed q;
                    q.pose = p.pose;
                    q.Solve();
                    ApplyLimbTwists(q.rig.human, *q.rig.local, *q.scratch);
                    if (k == 19)
                        same[t] = SameLocals(*q.rig.local, *reference.rig.local, 0.0f) ? 1 : 0;
                }
            });
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(1, same[t]) << t;
}

} // namespace HumanLookAtTests
