#pragma once
// A 25-bone test humanoid with both hands (15 finger bones each), built in memory: every bone
// has axes with its own pre/post rotations, signs and limits, so retargeting and muscle tests
// see non-trivial frames. Left is -x, up +y, forward +z.
#include <cstdint>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/Human.h"
#include "tests/engine/animation/kinemo/KinemoTestSupport.h"

namespace humantest
{

struct HumanoidOptions
{
    // Human bone slots left out of the rig (bit per slot).
    uint32_t missingBones = 0;
    // Axes type of every body bone; 0 alternates types 1 and 2 by slot.
    uint32_t axesType = 0;
    bool hands = true;
};

struct TestHumanoid
{
    explicit TestHumanoid(const HumanoidOptions& options = HumanoidOptions());
    ~TestHumanoid();
    TestHumanoid(const TestHumanoid&) = delete;
    TestHumanoid& operator=(const TestHumanoid&) = delete;

    int32_t Node(int32_t slot) const { return human.m_HumanBoneIndex[slot]; }
    kinemo::skeleton::Skeleton& Skel() { return *human.m_Skeleton; }
    kinemo::skeleton::Axes& AxesOf(int32_t node) { return Skel().m_AxesArray[uint32_t(Skel().m_Node[node].m_AxesId)]; }
    // normalize(PreQ (x) conj(PostQ)) of a node: its rotation at zero muscles.
    kinemo::math::float4 RestRotation(int32_t node);
    // ApplyHumanPoseToSkeleton with avatarX identity into `local` / `global`.
    void Apply(const kinemo::HumanPose& pose, const kinemo::HumanPose* goalPose = nullptr);

    kinemotest::CountingAllocator allocator;
    kinemo::human::Human human;
    kinemo::skeleton::SkeletonPose* local = nullptr;
    kinemo::skeleton::SkeletonPose* global = nullptr;
    kinemo::HumanPose work;
};

bool NearQuat(const kinemo::math::float4& a, const kinemo::math::float4& b, float tolerance);
bool NearVec(const kinemo::math::float3& a, const kinemo::math::float3& b, float tolerance);

} // namespace humantest
