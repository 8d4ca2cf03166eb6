#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/HumanPoseOps.h"
#include "engine/animation/kinemo/MotionOutput.h"
#include "tests/engine/animation/kinemo/KinemoTestSupport.h"

namespace MotionOutputTests
{
using namespace kinemo;
using math::float3;
using math::float4;
using math::xform;

// Every field distinct and non-default.
ClipMotionOutput Filled(float base)
{
    ClipMotionOutput m;
    m.deltaTime = base;
    m.velocity = float4{base + 1, base + 2, base + 3, 0};
    m.angularVelocity = float4{base + 4, base + 5, base + 6, 0};
    xform* all[] = {&m.rootX, &m.motionX, &m.motionStartX, &m.motionStopX, &m.leftFootX,
                    &m.rightFootX, &m.leftFootDeltaX, &m.rightFootDeltaX, &m.deltaX};
    float k = base;
    for (xform* x : all)
    {
        k += 0.5f;
        const float s = std::sin(k) * 0.5f, c = std::cos(k) * 0.5f;
        x->t = float3{k, -k, 2 * k, 0};
        const float l = std::sqrt(s * s + c * c + 0.25f);
        x->q = float4{s / l, 0.5f / l, 0, c / l};
        x->s = float3{1 + k, 1, 1, 1};
    }
    m.leftFootSpeedT = base + 7;
    m.leftFootSpeedQ = base + 8;
    m.rightFootSpeedT = base + 9;
    m.rightFootSpeedQ = base + 10;
    m.gravityWeight = base + 11;
    m.motionXZWeight = base + 12;
    return m;
}

bool SameX(const xform& a, const xform& b)
{
    return std::memcmp(&a, &b, sizeof(xform)) == 0;
}

bool RootSame(const ClipMotionOutput& a, const ClipMotionOutput& b)
{
    return std::memcmp(&a.velocity, &b.velocity, 16) == 0 && std::memcmp(&a.angularVelocity, &b.angularVelocity, 16) == 0 &&
           a.gravityWeight == b.gravityWeight && SameX(a.rootX, b.rootX) && SameX(a.motionX, b.motionX) &&
           SameX(a.motionStartX, b.motionStartX) && SameX(a.motionStopX, b.motionStopX) && SameX(a.deltaX, b.deltaX);
}

bool LeftSame(const ClipMotionOutput& a, const ClipMotionOutput& b)
{
    return SameX(a.leftFootX, b.leftFootX) && SameX(a.leftFootDeltaX, b.leftFootDeltaX) &&
           a.leftFootSpeedT == b.leftFootSpeedT && a.leftFootSpeedQ == b.leftFootSpeedQ;
}

bool RightSame(const ClipMotionOutput& a, const ClipMotionOutput& b)
{
    return SameX(a.rightFootX, b.rightFootX) && SameX(a.rightFootDeltaX, b.rightFootDeltaX) &&
           a.rightFootSpeedT == b.rightFootSpeedT && a.rightFootSpeedQ == b.rightFootSpeedQ;
}

HumanPoseMask MaskOf(bool root, bool left, bool right)
{
    HumanPoseMask mask;
    human::HumanPoseMaskSet(mask, 0, root);
    human::HumanPoseMaskSet(mask, 56, left);
    human::HumanPoseMaskSet(mask, 57, right);
    return mask;
}

TEST(MotionOutput, SelectorsChooseTheGroups)
{
    struct Case
    {
        int32_t hasRootMotion;
        bool isHuman;
        HumanPoseMask mask;
        bool root, left, right, xz;
    };
    const HumanPoseMask all = human::HumanPoseMaskFull();
    const Case cases[] = {
        {0, false, all, false, false, false, false},
        {1, false, MaskOf(false, true, true), true, false, false, false},
        {2, false, all, false, false, false, false}, // only bit 0 of hasRootMotion counts
        {0, true, MaskOf(false, true, false), false, true, false, true},
        {0, true, MaskOf(true, false, true), true, false, true, true},
        {1, true, MaskOf(false, false, false), true, false, false, true},
    };
    for (const Case& c : cases)
    {
        const ClipMotionOutput source = Filled(10.0f);
        const ClipMotionOutput original = Filled(1.0f);
        // copy, accumulate, lerp
        for (int op = 0; op < 3; ++op)
        {
            ClipMotionOutput d = original;
            if (op == 0)
                CopyMotionOutput(d, source, c.hasRootMotion, c.isHuman, c.mask);
            else if (op == 1)
                AccumulateMotionOutput(d, source, c.hasRootMotion, c.isHuman, c.mask, 0.5f);
            else
                LerpMotionOutput(d, source, c.hasRootMotion, c.isHuman, c.mask, 0.5f);
            const int i = int(&c - cases);
            EXPECT_EQ(!c.root, RootSame(d, original)) << i << " op " << op;
            EXPECT_EQ(!c.left, LeftSame(d, original)) << i << " op " << op;
            EXPECT_EQ(!c.right, RightSame(d, original)) << i << " op " << op;
            EXPECT_EQ(!c.xz, d.motionXZWeight == original.motionXZWeight) << i << " op " << op;
            EXPECT_EQ(original.deltaTime, d.deltaTime);
            if (op == 0)
            {
                EXPECT_EQ(c.root, RootSame(d, source)) << i;
                EXPECT_EQ(c.left, LeftSame(d, source)) << i;
            }
        }
    }
}

TEST(MotionOutput, WeightedSumAlignsSignsAndFillsTheRemainder)
{
    const HumanPoseMask mask = human::HumanPoseMaskFull();
    ClipMotionOutput a, b;
    ResetMotionOutput(a);
    ResetMotionOutput(b);
    b.rootX.q = float4{0, 0, 0, -1};
    b.leftFootX.q = float4{0, 0, 0, -1};
    a.gravityWeight = 1.0f;
    b.gravityWeight = 0.5f;
    ClipMotionOutput sum;
    ClearMotionOutputForAccumulate(sum);
    EXPECT_EQ(0.0f, sum.rootX.q.w);
    EXPECT_EQ(1.0f, sum.rootX.s.x);
    AccumulateMotionOutput(sum, a, 1, true, mask, 0.5f);
    AccumulateMotionOutput(sum, b, 1, true, mask, 0.5f);
    const float total = 1.0f;
    FinishMotionOutput(sum, 1, true, mask, &total);
    EXPECT_NEAR(1.0f, sum.rootX.q.w, 1e-6f);
    EXPECT_NEAR(1.0f, sum.leftFootX.q.w, 1e-6f);
    EXPECT_NEAR(0.75f, sum.gravityWeight, 1e-6f);

    // One input of weight 0.25: the quaternions get (0, 0, 0, 0.75) before normalising, the
    // translation stays shortened and the gravity weight is divided by 0.25.
    ClipMotionOutput c;
    ResetMotionOutput(c);
    const float h = std::sqrt(0.5f);
    c.motionX.q = float4{h, 0, 0, h};
    c.motionX.t = float3{4, 0, 0, 0};
    c.gravityWeight = 0.2f;
    c.motionXZWeight = 0.1f;
    ClipMotionOutput one;
    ClearMotionOutputForAccumulate(one);
    AccumulateMotionOutput(one, c, 1, true, mask, 0.25f);
    const float quarter = 0.25f;
    FinishMotionOutput(one, 1, true, mask, &quarter);
    const float x = 0.25f * h, w = 0.25f * h + 0.75f, l = std::sqrt(x * x + w * w);
    EXPECT_NEAR(x / l, one.motionX.q.x, 1e-5f);
    EXPECT_NEAR(w / l, one.motionX.q.w, 1e-5f);
    EXPECT_NEAR(1.0f, one.motionX.t.x, 1e-6f);
    EXPECT_NEAR(0.2f, one.gravityWeight, 1e-6f);
    EXPECT_NEAR(0.1f, one.motionXZWeight, 1e-6f);
    EXPECT_EQ(1.0f, one.motionX.s.x);
}

TEST(MotionOutput, LerpEndsAndFootSpeeds)
{
    const HumanPoseMask mask = human::HumanPoseMaskFull();
    const ClipMotionOutput source = Filled(10.0f);
    for (float t : {1.0f, 1.5f})
    {
        ClipMotionOutput d = Filled(1.0f);
        LerpMotionOutput(d, source, 1, true, mask, t);
        EXPECT_TRUE(RootSame(d, source));
        EXPECT_TRUE(LeftSame(d, source));
        EXPECT_TRUE(RightSame(d, source));
        EXPECT_EQ(source.motionXZWeight, d.motionXZWeight);
    }
    ClipMotionOutput d = Filled(1.0f);
    ClipMotionOutput low = Filled(1.0f);
    low.leftFootSpeedT = 0.0f;
    d.leftFootSpeedT = 3.0f;
    LerpMotionOutput(d, low, 1, true, mask, 0.0f);
    EXPECT_EQ(3.0f, d.leftFootSpeedT);
    ClipMotionOutput e = Filled(1.0f);
    LerpMotionOutput(e, source, 1, true, mask, 0.0f);
    EXPECT_EQ(source.rightFootSpeedQ, e.rightFootSpeedQ); // the larger one
    EXPECT_NEAR(Filled(1.0f).velocity.x, e.velocity.x, 1e-6f);
    ClipMotionOutput half = Filled(1.0f);
    LerpMotionOutput(half, source, 1, false, mask, 0.5f);
    EXPECT_NEAR(0.5f * (Filled(1.0f).rootX.t.x + source.rootX.t.x), half.rootX.t.x, 1e-5f);
    EXPECT_NEAR(0.5f * (Filled(1.0f).rootX.s.x + source.rootX.s.x), half.rootX.s.x, 1e-5f);
}

TEST(MotionOutput, ResetsAndNodeResults)
{
    ClipMotionOutput m = Filled(3.0f);
    ResetMotionOutputKeepRoot(m);
    const ClipMotionOutput f = Filled(3.0f);
    EXPECT_TRUE(SameX(m.rootX, f.rootX));
    EXPECT_TRUE(SameX(m.motionX, f.motionX));
    EXPECT_EQ(f.gravityWeight, m.gravityWeight);
    EXPECT_EQ(f.motionXZWeight, m.motionXZWeight);
    EXPECT_TRUE(SameX(m.deltaX, math::IdentityXform()));
    EXPECT_EQ(0.0f, m.deltaTime);
    EXPECT_EQ(0.0f, m.leftFootSpeedT);
    ResetMotionOutput(m);
    EXPECT_TRUE(SameX(m.rootX, math::IdentityXform()));
    EXPECT_EQ(0.0f, m.gravityWeight);

    kinemotest::CountingAllocator allocator;
    AnimationNodeResult* generic = CreateNodeResult(nullptr, false, false, 0, allocator);
    ASSERT_NE(nullptr, generic);
    EXPECT_EQ(nullptr, generic->motion);
    EXPECT_EQ(nullptr, generic->humanPose);
    AnimationNodeResult* rooted = CreateNodeResult(nullptr, true, false, 0, allocator);
    ASSERT_NE(nullptr, rooted->motion);
    EXPECT_TRUE(SameX(rooted->motion->rootX, math::IdentityXform()));
    AnimationNodeResult* human = CreateNodeResult(nullptr, false, true, 0, allocator);
    EXPECT_NE(nullptr, human->motion);
    EXPECT_NE(nullptr, human->humanPose);
    EXPECT_NE(nullptr, human->extraHumanPose);
    AnimationNodeResult* single = CreateNodeResult(nullptr, false, true, 1, allocator);
    EXPECT_EQ(nullptr, single->extraHumanPose);

    // Copy: motions by the selectors, human poses by the mask.
    *human->motion = Filled(4.0f);
    human->humanPose->m_DoFArray[3] = 0.7f;
    human->extraHumanPose->m_DoFArray[3] = 0.2f;
    const HumanPoseMask full = human::HumanPoseMaskFull();
    CopyNodeResult(*human, *single, 0, true, full);
    EXPECT_TRUE(LeftSame(*single->motion, *human->motion));
    EXPECT_EQ(0.7f, single->humanPose->m_DoFArray[3]);
    human->motionFlag = human->humanPoseFlag = 1;
    ResetNodeMotion(*human);
    ResetNodeHumanPoses(*human);
    EXPECT_EQ(0, human->motionFlag);
    EXPECT_EQ(0, human->humanPoseFlag);
    EXPECT_EQ(0.0f, human->humanPose->m_DoFArray[3]);
    EXPECT_EQ(0.0f, human->extraHumanPose->m_DoFArray[3]);
    EXPECT_TRUE(SameX(human->motion->leftFootX, math::IdentityXform()));
    for (AnimationNodeResult* r : {generic, rooted, human, single})
        DestroyNodeResult(r, allocator);
    DestroyNodeResult(nullptr, allocator);
}

} // namespace MotionOutputTests
