// Input: one selector byte (bit 1: byte-swapped reader, bit 2: type-tree reader), then the
// serialized human. Every human is asked for its foot heights; a complete one is posed from a
// fixed pose and a goal pose, and its limbs are stretched, solved, rolled and re-axed. Nothing
// may read outside the storage the reader made.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/Human.h"
#include "engine/animation/kinemo/HumanLimbIK.h"
#include "engine/animation/kinemo/HumanPoseOps.h"
#include "engine/animation/kinemo/HumanRetarget.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace fuzzhumancore
{
class TrackingAllocator : public kinemo::memory::Allocator
{
public:
    ~TrackingAllocator() override
    {
        for (void* p : m_Blocks)
            FreeMemory(p, kMemAnimation);
    }
    void* Allocate(size_t size, size_t alignment) override
    {
        void* p = AllocateMemory(size, alignment, kMemAnimation, 0, __FILE__, __LINE__);
        m_Blocks.push_back(p);
        return p;
    }
    void Deallocate(void*) override {}

private:
    dynamic_array<void*> m_Blocks;
};

bool Read(dynamic_array<uint8_t>& bytes, kinemo::human::Human& human, TrackingAllocator& allocator, uint8_t selector)
{
    MemoryCacheReader cacher(bytes);
    bool ok;
    if (selector & 4)
    {
        TypeTree tree;
        {
            kinemo::human::Human layout;
            TypeTreeBuildTransfer build(0, tree, &layout, int32_t(sizeof(layout)));
            build.Transfer(layout, "Base");
        }
        TypeTreeReadTransfer transfer;
        transfer.SetUserData(&allocator);
        transfer.InitRead(tree.Root(), 0, bytes.size(), (selector & 2) ? kSwapEndianess : 0u);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(human, "Base");
        ok = !transfer.GetCachedReader().IsOutOfBounds();
        transfer.GetCachedReader().End();
    }
    else if (selector & 2)
    {
        SwappedBinaryReadTransfer transfer;
        transfer.SetUserData(&allocator);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(human, "Base");
        ok = !transfer.GetCachedReader().IsOutOfBounds();
        transfer.GetCachedReader().End();
    }
    else
    {
        BinaryReadTransfer transfer;
        transfer.SetUserData(&allocator);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(human, "Base");
        ok = !transfer.GetCachedReader().IsOutOfBounds();
        transfer.GetCachedReader().End();
    }
    return ok;
}

void FillPose(kinemo::HumanPose& pose, float phase)
{
    for (int i = 0; i < kinemo::kHumanDoFCount; ++i)
        pose.m_DoFArray[i] = std::sin(phase + 0.7f * float(i));
    for (int i = 0; i < kinemo::kHandDoFCount; ++i)
    {
        pose.m_LeftHandPose.m_DoFArray[i] = std::cos(phase + 0.3f * float(i));
        pose.m_RightHandPose.m_DoFArray[i] = -std::cos(phase + 0.5f * float(i));
    }
    for (int k = 0; k < kinemo::kHumanTDoFCount; ++k)
        pose.m_TDoFArray[k] = kinemo::math::float3{0.01f * float(k), -0.02f, phase * 0.01f, 0.0f};
    pose.m_RootX.t = kinemo::math::float3{0.1f, 0.9f, phase, 0.0f};
    for (int g = 0; g < kinemo::kHumanGoalCount; ++g)
        pose.m_GoalArray[g].m_X.t = kinemo::math::float3{0.2f * float(g), 0.3f, -0.1f, 0.0f};
}

void Exercise(kinemo::human::Human& human, TrackingAllocator& allocator)
{
    using namespace kinemo;
    using namespace kinemo::human;
    GetFootBottomHeight(human, 1);
    GetFootBottomHeight(human, 0);
    if (!IsCompleteHuman(human))
        return;
    const skeleton::Skeleton& skel = *human.m_Skeleton;
    skeleton::SkeletonPose* local = skeleton::CreateSkeletonPose(skel, allocator);
    skeleton::SkeletonPose* global = skeleton::CreateSkeletonPose(skel, allocator);
    if (local == nullptr || global == nullptr || local->m_Count != skel.m_Count || global->m_Count != skel.m_Count)
        return;
    HumanPose pose, goalPose, work;
    FillPose(pose, 0.25f);
    FillPose(goalPose, 1.5f);
    MirrorHumanPose(goalPose);
    ApplyHumanPoseToSkeleton(human, pose, nullptr, math::IdentityXform(), work, *local, *global);
    ApplyHumanPoseToSkeleton(human, pose, &goalPose, math::IdentityXform(), work, *local, *global);
    skeleton::SkeletonPoseComputeGlobal(skel, *local, *global);
    const int32_t limbs[4][3] = {{kLeftUpperLeg, kLeftLowerLeg, kLeftFoot},
                                 {kRightUpperLeg, kRightLowerLeg, kRightFoot},
                                 {kLeftUpperArm, kLeftLowerArm, kLeftHand},
                                 {kRightUpperArm, kRightLowerArm, kRightHand}};
    for (int g = 0; g < 4; ++g)
    {
        const int32_t top = human.m_HumanBoneIndex[limbs[g][0]];
        const int32_t mid = human.m_HumanBoneIndex[limbs[g][1]];
        const int32_t end = human.m_HumanBoneIndex[limbs[g][2]];
        const math::xform& goal = work.m_GoalArray[g].m_X;
        const math::float4 target{goal.t.x, goal.t.y, goal.t.z, 0.0f};
        StretchLimb(skel, top, mid, end, target, human.m_LegStretch, *local, *global);
        SolveLimb(skel, top, mid, end, target, *local, *global, 0.75f);
        RollLimbToHint(skel, top, mid, end, global->m_X[uint32_t(mid)].q.w > 0.0f ? target : math::float4{0, 1, 0, 0},
                       *local, *global, 0.5f, 0.05f);
        math::float4 rotation = local->m_X[uint32_t(mid)].q;
        RestoreBoneAxis(skel, local->m_X[uint32_t(top)].q, rotation, mid);
    }
}
} // namespace fuzzhumancore

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    dynamic_array<uint8_t> bytes;
    bytes.assign(data + 1, data + size);
    fuzzhumancore::TrackingAllocator allocator;
    kinemo::human::Human human;
    if (fuzzhumancore::Read(bytes, human, allocator, data[0]))
        fuzzhumancore::Exercise(human, allocator);
    return 0;
}
