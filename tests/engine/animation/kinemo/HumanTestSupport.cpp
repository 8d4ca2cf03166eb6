#include "tests/engine/animation/kinemo/HumanTestSupport.h"
#include <cmath>
#include <vector>
#include "engine/animation/kinemo/HumanRetarget.h"
#include "engine/animation/kinemo/KinemoMath.h"

namespace humantest
{
using namespace kinemo;
using namespace kinemo::human;
using math::float3;
using math::float4;

namespace
{
struct NodeSpec
{
    int32_t parent;
    float3 t;
    int32_t slot;   // human bone slot or -1
    int32_t finger; // hand bone 0-14 (+15 for the right hand) or -1
};

float4 AxisAngle(float x, float y, float z, float angle)
{
    const float len = std::sqrt(x * x + y * y + z * z);
    const float s = std::sin(angle * 0.5f) / len;
    return float4{x * s, y * s, z * s, std::cos(angle * 0.5f)};
}
} // namespace

TestHumanoid::TestHumanoid(const HumanoidOptions& options)
{
    std::vector<NodeSpec> specs;
    int32_t slotNode[kHumanBoneCount];
    for (int32_t& n : slotNode)
        n = -1;
    auto add = [&](int32_t parentSlot, float x, float y, float z, int32_t slot)
    {
        const int32_t parent = parentSlot < 0 ? 0 : slotNode[parentSlot];
        specs.push_back(NodeSpec{parent, float3{x, y, z, 0}, slot, -1});
        slotNode[slot] = int32_t(specs.size() - 1);
    };
    specs.push_back(NodeSpec{-1, float3{0, 0, 0, 0}, -1, -1});
    add(-1, 0, 1, 0, kHips);
    add(kHips, -0.1f, -0.05f, 0, kLeftUpperLeg);
    add(kLeftUpperLeg, 0, -0.4f, 0.01f, kLeftLowerLeg);
    add(kLeftLowerLeg, 0, -0.4f, -0.01f, kLeftFoot);
    add(kLeftFoot, 0, -0.05f, 0.1f, kLeftToes);
    add(kHips, 0.1f, -0.05f, 0, kRightUpperLeg);
    add(kRightUpperLeg, 0, -0.4f, 0.01f, kRightLowerLeg);
    add(kRightLowerLeg, 0, -0.4f, -0.01f, kRightFoot);
    add(kRightFoot, 0, -0.05f, 0.1f, kRightToes);
    add(kHips, 0, 0.1f, 0, kSpine);
    add(kSpine, 0, 0.15f, 0, kChest);
    add(kChest, 0, 0.15f, 0, kUpperChest);
    add(kUpperChest, 0, 0.1f, 0, kNeck);
    add(kNeck, 0, 0.1f, 0, kHead);
    add(kHead, -0.03f, 0.05f, 0.08f, kLeftEye);
    add(kHead, 0.03f, 0.05f, 0.08f, kRightEye);
    add(kHead, 0, -0.02f, 0.05f, kJaw);
    add(kUpperChest, -0.05f, 0.08f, 0, kLeftShoulder);
    add(kLeftShoulder, -0.1f, 0, 0, kLeftUpperArm);
    add(kLeftUpperArm, -0.25f, 0, -0.01f, kLeftLowerArm);
    add(kLeftLowerArm, -0.25f, 0, 0.01f, kLeftHand);
    add(kUpperChest, 0.05f, 0.08f, 0, kRightShoulder);
    add(kRightShoulder, 0.1f, 0, 0, kRightUpperArm);
    add(kRightUpperArm, 0.25f, 0, -0.01f, kRightLowerArm);
    add(kRightLowerArm, 0.25f, 0, 0.01f, kRightHand);
    if (options.hands)
        for (int side = 0; side < 2; ++side)
        {
            const float dir = side == 0 ? -1.0f : 1.0f;
            for (int f = 0; f < kFingerCount; ++f)
            {
                int32_t parent = slotNode[side == 0 ? kLeftHand : kRightHand];
                for (int p = 0; p < kPhalanxCount; ++p)
                {
                    const float3 t =
                        p == 0 ? float3{dir * 0.04f, 0, 0.01f * float(f - 2), 0} : float3{dir * 0.02f, 0, 0, 0};
                    specs.push_back(NodeSpec{parent, t, -1, side * kHandBoneCount + f * kPhalanxCount + p});
                    parent = int32_t(specs.size() - 1);
                }
            }
        }

    const uint32_t count = uint32_t(specs.size());
    skeleton::Skeleton* skel = skeleton::CreateSkeleton(count, count - 1, allocator);
    skeleton::SkeletonPose* pose = skeleton::CreateSkeletonPose(*skel, allocator);
    local = skeleton::CreateSkeletonPose(*skel, allocator);
    global = skeleton::CreateSkeletonPose(*skel, allocator);
    Hand* hands[2] = {NewBlobElements<Hand>(&allocator, 1), NewBlobElements<Hand>(&allocator, 1)};
    for (uint32_t i = 0; i < count; ++i)
    {
        const NodeSpec& s = specs[i];
        skel->m_Node[i].m_ParentId = s.parent;
        skel->m_Node[i].m_AxesId = i == 0 ? -1 : int32_t(i - 1);
        skel->m_ID[i] = 1000 + i;
        pose->m_X[i] = math::IdentityXform();
        pose->m_X[i].t = s.t;
        if (i == 0)
            continue;
        skeleton::Axes& axes = skel->m_AxesArray[i - 1];
        const float k = float(i);
        axes.m_PreQ = AxisAngle(0.3f, 1.0f, 0.2f * std::sin(k), 0.05f * float(i % 7));
        axes.m_PostQ = AxisAngle(1.0f, 0.1f * std::cos(k), 0.4f, 0.04f * float(i % 5));
        axes.m_Sgn = float3{1, (i % 2) ? -1.0f : 1.0f, (i % 3) ? 1.0f : -1.0f, 1};
        axes.m_Limit.m_Min = float3{-0.5f - 0.01f * k, -0.6f, -0.7f - 0.005f * k, 0};
        axes.m_Limit.m_Max = float3{0.6f, 0.5f + 0.01f * k, 0.8f, 0};
        axes.m_Length = 0.05f + 0.001f * k;
        axes.m_Type = options.axesType != 0 ? options.axesType : (s.slot >= 0 ? 1u + uint32_t(s.slot % 2) : 1u);
        if (s.finger >= 0)
            hands[s.finger / kHandBoneCount]->m_HandBoneIndex[s.finger % kHandBoneCount] = int32_t(i);
    }
    human.m_Skeleton.Set(skel);
    human.m_SkeletonPose.Set(pose);
    human.m_LeftHand.Set(hands[0]);
    human.m_RightHand.Set(hands[1]);
    human.m_HasLeftHand = options.hands;
    human.m_HasRightHand = options.hands;
    for (int32_t slot = 0; slot < kHumanBoneCount; ++slot)
        human.m_HumanBoneIndex[slot] = (options.missingBones & (1u << slot)) ? -1 : slotNode[slot];
}

TestHumanoid::~TestHumanoid() = default;

float4 TestHumanoid::RestRotation(int32_t node)
{
    const skeleton::Axes& axes = AxesOf(node);
    float4 q;
    math::Store(math::QuatNormalize(math::QuatMul(math::Load(axes.m_PreQ), math::QuatConj(math::Load(axes.m_PostQ)))),
                q);
    return q;
}

void TestHumanoid::Apply(const HumanPose& pose, const HumanPose* goalPose)
{
    ApplyHumanPoseToSkeleton(human, pose, goalPose, math::IdentityXform(), work, *local, *global);
}

bool NearQuat(const float4& a, const float4& b, float tolerance)
{
    const float sign = (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) < 0.0f ? -1.0f : 1.0f;
    return std::fabs(a.x - sign * b.x) <= tolerance && std::fabs(a.y - sign * b.y) <= tolerance &&
           std::fabs(a.z - sign * b.z) <= tolerance && std::fabs(a.w - sign * b.w) <= tolerance;
}

bool NearVec(const float3& a, const float3& b, float tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

} // namespace humantest
