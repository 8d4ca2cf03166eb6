#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/kinemo/RuntimeMemory.h"
#include <cmath>
#include <cstring>
#include <new>
#include "engine/animation/kinemo/ChainedAllocator.h"
#include "engine/animation/kinemo/AvatarConstantStore.h"
#include "engine/core/log/Log.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"

namespace kinemo
{
namespace avatarconst
{

int32_t* NewIndexArray(memory::Allocator& allocator, uint32_t count)
{
    if (count == 0)
        return nullptr;
    void* memory = allocator.Allocate(sizeof(int32_t) * count, 4);
    if (memory != nullptr)
        std::memset(memory, 0, sizeof(int32_t) * count);
    return static_cast<int32_t*>(memory);
}

uint32_t NodeCount(const OffsetPtr<skeleton::Skeleton>& skel)
{
    return skel.IsNull() ? 0u : skel->m_Count;
}

// Every entry -1 or a node below `nodeCount`.
bool EntriesInRange(const int32_t* entries, uint32_t count, uint32_t nodeCount)
{
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i] < -1 || (entries[i] >= 0 && uint32_t(entries[i]) >= nodeCount))
            return false;
    return true;
}

bool SkeletonWithPoses(const OffsetPtr<skeleton::Skeleton>& skel, const OffsetPtr<skeleton::SkeletonPose>& a,
                       const OffsetPtr<skeleton::SkeletonPose>* b)
{
    if (skel.IsNull())
        return true;
    if (!skeleton::ValidateSkeleton(*skel))
        return false;
    // A pose read empty stays empty; any other must hold one transform per node.
    for (const OffsetPtr<skeleton::SkeletonPose>* pose : {&a, b})
        if (pose != nullptr && !pose->IsNull() && (*pose)->m_Count != 0 &&
            !skeleton::ValidateSkeleton(*skel, pose->Get()))
            return false;
    return true;
}

} // namespace avatarconst

void RebuildRootMotionSkeleton(AvatarConstant& constant, memory::Allocator& allocator)
{
    const skeleton::Skeleton* avatar = constant.m_AvatarSkeleton.Get();
    if (avatar == nullptr)
        return;
    skeleton::Skeleton* rootSkeleton = skeleton::CreateSkeleton(avatar->m_Count, avatar->m_AxesCount, allocator);
    if (rootSkeleton == nullptr || rootSkeleton->m_Count != avatar->m_Count)
        return;
    skeleton::CopySkeleton(*avatar, *rootSkeleton);
    skeleton::SkeletonPose* rootPose = skeleton::CreateSkeletonPose(*rootSkeleton, allocator);
    if (rootPose == nullptr)
        return;
    if (!constant.m_AvatarSkeletonPose.IsNull())
        skeleton::CopySkeletonPose(*constant.m_AvatarSkeletonPose, *rootPose);
    int32_t* map = avatarconst::NewIndexArray(allocator, avatar->m_Count);
    if (map == nullptr && avatar->m_Count != 0)
        return;
    for (uint32_t i = 0; i < avatar->m_Count; ++i)
        map[i] = int32_t(i);
    constant.m_RootMotionSkeleton.Set(rootSkeleton);
    constant.m_RootMotionSkeletonPose.Set(rootPose);
    constant.m_RootMotionSkeletonIndexCount = avatar->m_Count;
    constant.m_RootMotionSkeletonIndexArray.Set(map);
}

void RebuildHumanReverseIndex(AvatarConstant& constant, memory::Allocator& allocator)
{
    const human::Human* human = constant.m_Human.Get();
    const skeleton::Skeleton* avatar = constant.m_AvatarSkeleton.Get();
    if (human == nullptr || human->m_Skeleton.IsNull() || human->m_Skeleton->m_Count == 0 || avatar == nullptr)
        return;
    const uint32_t n = avatar->m_Count;
    int32_t* reverse = avatarconst::NewIndexArray(allocator, n);
    if (reverse == nullptr && n != 0)
        return;
    for (uint32_t i = 0; i < n; ++i)
        reverse[i] = -1;
    // The stored map may be shorter than the human skeleton or hold damaged entries: only
    // entries that exist and name an avatar node are inverted.
    const uint32_t mapped = human->m_Skeleton->m_Count < constant.m_HumanSkeletonIndexCount
                                ? human->m_Skeleton->m_Count
                                : constant.m_HumanSkeletonIndexCount;
    const int32_t* map = constant.m_HumanSkeletonIndexArray.Get();
    for (uint32_t j = 0; map != nullptr && j < mapped; ++j)
        if (map[j] >= 0 && uint32_t(map[j]) < n)
            reverse[map[j]] = int32_t(j);
    constant.m_HumanSkeletonReverseIndexCount = n;
    constant.m_HumanSkeletonReverseIndexArray.Set(reverse);
}

void RegisterAvatarConstantRenames()
{
    RegisterFieldRename("AvatarConstant", "m_Skeleton", "m_AvatarSkeleton");
    RegisterFieldRename("AvatarConstant", "m_SkeletonPose", "m_AvatarSkeletonPose");
}

AvatarConstant* CreateAvatarConstant(skeleton::Skeleton* avatarSkeleton, skeleton::SkeletonPose* avatarSkeletonPose,
                                     skeleton::SkeletonPose* defaultPose, human::Human* human,
                                     skeleton::Skeleton* rootMotionSkeleton, int32_t rootMotionBoneIndex,
                                     const math::xform& rootMotionBoneX, memory::Allocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(AvatarConstant), 16);
    if (memory == nullptr)
        return nullptr;
    AvatarConstant* constant = new (memory) AvatarConstant();
    constant->m_AvatarSkeleton.Set(avatarSkeleton);
    constant->m_AvatarSkeletonPose.Set(avatarSkeletonPose);
    constant->m_DefaultPose.Set(defaultPose);
    constant->m_Human.Set(human);
    constant->m_RootMotionSkeleton.Set(rootMotionSkeleton);
    constant->m_RootMotionBoneIndex = rootMotionBoneIndex;
    constant->m_RootMotionBoneX = rootMotionBoneX;
    if (human != nullptr)
    {
        const skeleton::Skeleton* humanSkeleton = human->m_Skeleton.Get();
        const uint32_t humanCount = humanSkeleton != nullptr ? humanSkeleton->m_Count : 0;
        const uint32_t avatarCount = avatarSkeleton != nullptr ? avatarSkeleton->m_Count : 0;
        int32_t* map = avatarconst::NewIndexArray(allocator, humanCount);
        if (map != nullptr)
        {
            if (avatarSkeleton != nullptr)
                skeleton::BuildSkeletonIndexMap(map, *humanSkeleton, *avatarSkeleton);
            else
                for (uint32_t i = 0; i < humanCount; ++i)
                    map[i] = -1;
            constant->m_HumanSkeletonIndexCount = humanCount;
            constant->m_HumanSkeletonIndexArray.Set(map);
        }
        int32_t* reverse = avatarconst::NewIndexArray(allocator, avatarCount);
        if (reverse != nullptr)
        {
            if (map != nullptr)
                skeleton::InvertSkeletonIndexMap(reverse, map, *humanSkeleton, *avatarSkeleton);
            else
                for (uint32_t i = 0; i < avatarCount; ++i)
                    reverse[i] = -1;
            constant->m_HumanSkeletonReverseIndexCount = avatarCount;
            constant->m_HumanSkeletonReverseIndexArray.Set(reverse);
        }
    }
    else if (rootMotionBoneIndex != -1 && rootMotionSkeleton != nullptr)
    {
        int32_t* map = avatarconst::NewIndexArray(allocator, rootMotionSkeleton->m_Count);
        if (map != nullptr)
        {
            if (avatarSkeleton != nullptr)
                skeleton::BuildSkeletonIndexMap(map, *rootMotionSkeleton, *avatarSkeleton);
            else
                for (uint32_t i = 0; i < rootMotionSkeleton->m_Count; ++i)
                    map[i] = -1;
            constant->m_RootMotionSkeletonIndexCount = rootMotionSkeleton->m_Count;
            constant->m_RootMotionSkeletonIndexArray.Set(map);
        }
    }
    return constant;
}

void DestroyAvatarConstant(AvatarConstant* constant, memory::Allocator& allocator)
{
    if (constant == nullptr)
        return;
    allocator.Deallocate(constant->m_HumanSkeletonIndexArray.Get());
    allocator.Deallocate(constant->m_HumanSkeletonReverseIndexArray.Get());
    allocator.Deallocate(constant->m_RootMotionSkeletonIndexArray.Get());
    allocator.Deallocate(constant);
}

AvatarConstantCheck ValidateAvatarConstant(const AvatarConstant& constant)
{
    using namespace avatarconst;
    if (!SkeletonWithPoses(constant.m_AvatarSkeleton, constant.m_AvatarSkeletonPose, &constant.m_DefaultPose))
        return AvatarConstantCheck::kInvalid;
    if (!SkeletonWithPoses(constant.m_RootMotionSkeleton, constant.m_RootMotionSkeletonPose, nullptr))
        return AvatarConstantCheck::kInvalid;
    const uint32_t avatarCount = NodeCount(constant.m_AvatarSkeleton);
    const uint32_t rootCount = NodeCount(constant.m_RootMotionSkeleton);
    // Names: none, or one per avatar node.
    if (constant.m_SkeletonNameIDCount != 0 &&
        (constant.m_SkeletonNameIDCount != avatarCount || constant.m_SkeletonNameIDArray.IsNull()))
        return AvatarConstantCheck::kInvalid;
    if (constant.m_RootMotionBoneIndex < -1 ||
        (constant.m_RootMotionBoneIndex >= 0 && uint32_t(constant.m_RootMotionBoneIndex) >= avatarCount))
        return AvatarConstantCheck::kInvalid;
    // Root-motion map: none, or one avatar node (or -1) per root-motion skeleton node.
    if (constant.m_RootMotionSkeletonIndexCount != 0 &&
        (constant.m_RootMotionSkeletonIndexCount != rootCount || constant.m_RootMotionSkeletonIndexArray.IsNull() ||
         !EntriesInRange(constant.m_RootMotionSkeletonIndexArray.Get(), rootCount, avatarCount)))
        return AvatarConstantCheck::kInvalid;

    const human::Human* human = constant.m_Human.Get();
    const skeleton::Skeleton* humanSkeleton = human != nullptr ? human->m_Skeleton.Get() : nullptr;
    const uint32_t humanCount = humanSkeleton != nullptr ? humanSkeleton->m_Count : 0;
    // Human maps: none, or one entry per node of the skeleton they are indexed by, each entry
    // a node of the skeleton it points into.
    if (constant.m_HumanSkeletonIndexCount != 0 &&
        (constant.m_HumanSkeletonIndexCount != humanCount || constant.m_HumanSkeletonIndexArray.IsNull() ||
         !EntriesInRange(constant.m_HumanSkeletonIndexArray.Get(), humanCount, avatarCount)))
        return AvatarConstantCheck::kInvalid;
    if (constant.m_HumanSkeletonReverseIndexCount != 0 &&
        (constant.m_HumanSkeletonReverseIndexCount != avatarCount ||
         constant.m_HumanSkeletonReverseIndexArray.IsNull() ||
         !EntriesInRange(constant.m_HumanSkeletonReverseIndexArray.Get(), avatarCount, humanCount)))
        return AvatarConstantCheck::kInvalid;

    if (human == nullptr || humanCount == 0)
        return AvatarConstantCheck::kGeneric;
    // A human is evaluated through both maps and writes its root through entry 0.
    // The human's scale and feet spacing scale root motion every frame: values that are not
    // finite (or a scale not above 0) would stay in the avatar's position for good.
    if (!std::isfinite(human->m_Scale) || !(human->m_Scale > 0.0f) || !std::isfinite(human->m_FeetSpacing))
        return AvatarConstantCheck::kGeneric;
    if (!human::IsCompleteHuman(*human) || avatarCount == 0 || constant.m_HumanSkeletonIndexCount == 0 ||
        constant.m_HumanSkeletonReverseIndexCount == 0 || constant.m_HumanSkeletonIndexArray[0] < 0 ||
        constant.m_AvatarSkeletonPose.IsNull() || constant.m_AvatarSkeletonPose->m_Count != avatarCount ||
        constant.m_DefaultPose.IsNull() || constant.m_DefaultPose->m_Count != avatarCount)
        return AvatarConstantCheck::kGeneric;
    return AvatarConstantCheck::kHuman;
}

bool AvatarConstantIsHuman(const AvatarConstant& constant)
{
    const human::Human* human = constant.m_Human.Get();
    return human != nullptr && !human->m_Skeleton.IsNull() && human->m_Skeleton->m_Count != 0;
}

void DropAvatarHuman(AvatarConstant& constant)
{
    constant.m_Human.Set(nullptr);
    constant.m_HumanSkeletonIndexCount = 0;
    constant.m_HumanSkeletonIndexArray.Set(nullptr);
    constant.m_HumanSkeletonReverseIndexCount = 0;
    constant.m_HumanSkeletonReverseIndexArray.Set(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The holder.

AvatarConstantStore::AvatarConstantStore(MemLabelId label)
    : m_Allocator(kAvatarBlockSize, label), m_AvatarSize(0), m_Avatar(nullptr), m_IsHuman(false)
{
}

void AvatarConstantStore::Clear()
{
    m_Avatar = nullptr;
    m_AvatarSize = 0;
    m_IsHuman = false;
    m_Allocator.Reset();
}

bool AvatarConstantStore::CopyConstant(const AvatarConstant& source)
{
    Clear();
    size_t length = 0;
    m_Avatar = CopyBlob(const_cast<AvatarConstant&>(source), m_Allocator, length);
    m_AvatarSize = uint32_t(length);
    m_IsHuman = m_Avatar != nullptr && ValidateAvatarConstant(*m_Avatar) == AvatarConstantCheck::kHuman;
    return m_Avatar != nullptr;
}

template <typename TransferFunction>
void AvatarConstantStore::Transfer(TransferFunction& transfer, const char* avatarName, int32_t instanceID)
{
    if (transfer.IsRemapPPtrTransfer())
        return;
    void* savedUserData = transfer.GetUserData();
    transfer.SetUserData(static_cast<memory::Allocator*>(&m_Allocator));
    transfer.Transfer(m_AvatarSize, "m_AvatarSize");
    constexpr bool kTreeBuild = std::is_same_v<TransferFunction, TypeTreeBuildTransfer>;
    constexpr bool kReading = std::is_same_v<TransferFunction, TypeTreeReadTransfer> ||
                              std::is_same_v<TransferFunction, BinaryReadTransfer> ||
                              std::is_same_v<TransferFunction, SwappedBinaryReadTransfer>;
    if constexpr (kTreeBuild)
    {
        AvatarConstant described;
        transfer.Transfer(described, "m_Avatar");
    }
    else if constexpr (!kReading)
    {
        // Writing never fills the store: a store without a constant (one dropped as damaged)
        // writes an empty record and stays without one.
        if (m_Avatar != nullptr)
        {
            transfer.Transfer(*m_Avatar, "m_Avatar");
            m_IsHuman = ValidateAvatarConstant(*m_Avatar) == AvatarConstantCheck::kHuman;
        }
        else
        {
            AvatarConstant empty;
            transfer.Transfer(empty, "m_Avatar");
        }
    }
    else
    {
        // A read replaces what the store held: the old constant's blocks and values go first.
        if (m_Avatar != nullptr)
        {
            const uint32_t size = m_AvatarSize;
            Clear();
            m_AvatarSize = size;
        }
        {
            uint64_t reserve = m_AvatarSize;
            {
                CachedReader& reader = transfer.GetCachedReader();
                size_t position;
                if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
                    position = transfer.GetActivePosition();
                else
                    position = reader.GetPosition();
                const size_t end = reader.GetRangeEnd();
                const uint64_t remaining = end > position ? uint64_t(end - position) : 0;
                // A stored size the data left cannot describe is damage: ordinary blocks then.
                if (reserve > remaining * kBlobBytesPerStoredByte)
                    reserve = 0;
            }
            m_Allocator.Reserve(size_t(reserve));
            m_Avatar = NewBlobElements<AvatarConstant>(&m_Allocator, 1);
        }
        if (m_Avatar != nullptr)
        {
            transfer.Transfer(*m_Avatar, "m_Avatar");
            AcceptReadConstant(avatarName, instanceID);
        }
    }
    transfer.SetUserData(savedUserData);
}

void AvatarConstantStore::AcceptReadConstant(const char* avatarName, int32_t instanceID)
{
    const char* name = avatarName != nullptr ? avatarName : "";
    switch (ValidateAvatarConstant(*m_Avatar))
    {
    case AvatarConstantCheck::kInvalid:
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, instanceID,
                            "Avatar '%s' has a damaged avatar constant; it is not used", name);
        Clear();
        break;
    case AvatarConstantCheck::kGeneric:
        m_IsHuman = false;
        if (AvatarConstantIsHuman(*m_Avatar))
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, instanceID,
                                "Avatar '%s' has an incomplete human description; it is used as a generic avatar",
                                name);
            DropAvatarHuman(*m_Avatar);
        }
        break;
    case AvatarConstantCheck::kHuman:
        m_IsHuman = true;
        break;
    }
}

#define QUARN_INSTANTIATE_AVATAR_CONSTANT(TF)                                                                          \
    template void AvatarConstant::Transfer(TF&);                                                                       \
    template void AvatarConstantStore::Transfer(TF&, const char*, int32_t);
QUARN_INSTANTIATE_AVATAR_CONSTANT(BinaryWriteTransfer)
QUARN_INSTANTIATE_AVATAR_CONSTANT(BinaryReadTransfer)
QUARN_INSTANTIATE_AVATAR_CONSTANT(SwappedBinaryReadTransfer)
QUARN_INSTANTIATE_AVATAR_CONSTANT(TypeTreeBuildTransfer)
QUARN_INSTANTIATE_AVATAR_CONSTANT(TypeTreeReadTransfer)
#undef QUARN_INSTANTIATE_AVATAR_CONSTANT
template void AvatarConstant::Transfer(BlobWriteTransfer&);
template void AvatarConstant::Transfer(BlobSizeTransfer&);
template void AvatarConstantStore::Transfer(PPtrRemapTransfer&, const char*, int32_t);

} // namespace kinemo
