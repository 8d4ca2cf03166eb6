#pragma once
// The immutable avatar description of the animation core: its skeleton with two poses and node
// name ids, the optional human with the maps between the human and avatar skeletons, and the
// root-motion bone with its skeleton and map. Stored form version 3; the type-tree reader
// rebuilds what older data lacks (the root-motion skeleton before version 2, the reverse human
// map before version 3).
#include <cstdint>
#include "engine/animation/kinemo/Human.h"
#include "engine/animation/kinemo/KinemoBlob.h"
#include "engine/animation/kinemo/Skeleton.h"

namespace kinemo
{

struct alignas(16) AvatarConstant
{
    OffsetPtr<skeleton::Skeleton> m_AvatarSkeleton;
    OffsetPtr<skeleton::SkeletonPose> m_AvatarSkeletonPose;
    OffsetPtr<skeleton::SkeletonPose> m_DefaultPose;
    uint32_t m_SkeletonNameIDCount = 0;
    OffsetPtr<uint32_t> m_SkeletonNameIDArray;
    OffsetPtr<human::Human> m_Human;
    uint32_t m_HumanSkeletonIndexCount = 0;
    OffsetPtr<int32_t> m_HumanSkeletonIndexArray;
    uint32_t m_HumanSkeletonReverseIndexCount = 0;
    OffsetPtr<int32_t> m_HumanSkeletonReverseIndexArray;
    int32_t m_RootMotionBoneIndex = -1;
    math::xform m_RootMotionBoneX = math::IdentityXform();
    OffsetPtr<skeleton::Skeleton> m_RootMotionSkeleton;
    OffsetPtr<skeleton::SkeletonPose> m_RootMotionSkeletonPose;
    uint32_t m_RootMotionSkeletonIndexCount = 0;
    OffsetPtr<int32_t> m_RootMotionSkeletonIndexArray;

    static const char* GetTypeString() { return "AvatarConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};
static_assert(sizeof(AvatarConstant) == 176, "avatar constant record");

// Type-tree upgrades of older stored constants (allocator from the transfer's user data).
void RebuildRootMotionSkeleton(AvatarConstant& constant, memory::Allocator& allocator);
void RebuildHumanReverseIndex(AvatarConstant& constant, memory::Allocator& allocator);

template <typename TransferFunction>
void AvatarConstant::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    TRANSFER(m_AvatarSkeleton);
    TRANSFER(m_AvatarSkeletonPose);
    TRANSFER(m_DefaultPose);
    TransferBlobArray(transfer, m_SkeletonNameIDArray, m_SkeletonNameIDCount, "m_SkeletonNameIDArray");
    TRANSFER(m_Human);
    TransferBlobArray(transfer, m_HumanSkeletonIndexArray, m_HumanSkeletonIndexCount, "m_HumanSkeletonIndexArray");
    TransferBlobArray(transfer, m_HumanSkeletonReverseIndexArray, m_HumanSkeletonReverseIndexCount,
                      "m_HumanSkeletonReverseIndexArray");
    TRANSFER(m_RootMotionBoneIndex);
    TRANSFER(m_RootMotionBoneX);
    TRANSFER(m_RootMotionSkeleton);
    TRANSFER(m_RootMotionSkeletonPose);
    TransferBlobArray(transfer, m_RootMotionSkeletonIndexArray, m_RootMotionSkeletonIndexCount,
                      "m_RootMotionSkeletonIndexArray");
    transfer.Align();
    if constexpr (requires { transfer.GetActiveNode(); } && requires { transfer.IsVersionAtMost(1); })
    {
        if (transfer.IsReading())
        {
            memory::Allocator* allocator = GetTransferAllocator(transfer.GetUserData());
            if (allocator != nullptr && transfer.IsVersionAtMost(1) && m_RootMotionBoneIndex != -1)
                RebuildRootMotionSkeleton(*this, *allocator);
            if (allocator != nullptr && transfer.IsVersionAtMost(2))
                RebuildHumanReverseIndex(*this, *allocator);
        }
    }
}

// The old field names of the avatar skeleton and its pose; called at animation start-up.
void RegisterAvatarConstantRenames();

// Builds a constant from parts (any may be null); the index arrays are allocated here, the
// parts stay with their owner. Null when the record cannot be allocated.
AvatarConstant* CreateAvatarConstant(skeleton::Skeleton* avatarSkeleton, skeleton::SkeletonPose* avatarSkeletonPose,
                                     skeleton::SkeletonPose* defaultPose, human::Human* human,
                                     skeleton::Skeleton* rootMotionSkeleton, int32_t rootMotionBoneIndex,
                                     const math::xform& rootMotionBoneX, memory::Allocator& allocator);
// Frees the three index arrays and the record; null-safe.
void DestroyAvatarConstant(AvatarConstant* constant, memory::Allocator& allocator);

enum class AvatarConstantCheck
{
    kInvalid, // an index or count points outside its skeleton, or a skeleton is malformed
    kGeneric, // usable, without a human (none, or one that fails IsCompleteHuman)
    kHuman,   // usable as a humanoid
};

// Every skeleton by ValidateSkeleton with its poses, the name ids, the human maps (counts
// against their skeletons, entries against the skeleton they point into, entry 0 a node), the
// root-motion bone and map. The human itself by IsCompleteHuman.
AvatarConstantCheck ValidateAvatarConstant(const AvatarConstant& constant);
// True for a constant whose human the evaluation may use.
bool AvatarConstantIsHuman(const AvatarConstant& constant);
// Turns a constant with an unusable human into a generic one: the human and its maps dropped.
void DropAvatarHuman(AvatarConstant& constant);

} // namespace kinemo
