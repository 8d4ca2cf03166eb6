#include "engine/animation/rorarur/AvatarMask.h"
#include <type_traits>
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/core/utility/CRC32.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Messages.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"

namespace avatarmask_detail
{
struct BitRun
{
    uint32_t first;
    uint32_t last;
    uint32_t part;
};
// Bits of the human pose mask and the body part that decides them.
const BitRun kRuns[] = {
    {0, 0, 0},   {1, 9, 1},   {10, 21, 2}, {22, 29, 3}, {30, 37, 4}, {38, 46, 5}, {47, 55, 6},
    {56, 56, 9}, {57, 57, 10}, {58, 58, 11}, {59, 59, 12}, {60, 60, 7}, {61, 61, 8}, {62, 64, 1},
    {65, 65, 2}, {66, 66, 3}, {67, 67, 4}, {68, 68, 5}, {69, 69, 6},
};

void SetBit(kinemo::HumanPoseMask& mask, uint32_t bit)
{
    uint32_t* words[3] = {&mask.word0, &mask.word1, &mask.word2};
    *words[bit / 32] |= 1u << (bit % 32);
}
} // namespace avatarmask_detail

AvatarMask::AvatarMask(MemLabelId label)
    : NamedObject(label), m_Elements(kMemDynamicArray), m_Mask(kMemDynamicArray), m_Users(this, kMemDynamicArray)
{
    m_Mask.resize_initialized(kBodyPartCount, 1u);
}

AvatarMask::~AvatarMask()
{
    m_Users.Clear();
}

const Type* AvatarMask::GetTypeRecord() const
{
    return &TypeStorage::AvatarMask;
}

const Type* AvatarMask::GetTypeStatic()
{
    return &TypeStorage::AvatarMask;
}

void AvatarMask::CleanupBeforeDestroy()
{
    m_Users.Clear();
}

void AvatarMask::PostLoad(int)
{
    // Controllers and playables treat a changed mask like a changed motion.
    m_Users.SendMessage(Messages::kOnDidModifyMotion);
}

void AvatarMask::Reset()
{
    m_Mask.clear();
    m_Mask.resize_initialized(kBodyPartCount, 1u);
    m_Elements.clear_dealloc();
}

kinemo::HumanPoseMask AvatarMask::ToHumanPoseMask() const
{
    namespace d = avatarmask_detail;
    kinemo::HumanPoseMask mask;
    for (const d::BitRun& run : d::kRuns)
    {
        const bool on = run.part >= m_Mask.size() || m_Mask[run.part] != 0;
        if (!on)
            continue;
        for (uint32_t bit = run.first; bit <= run.last; ++bit)
            d::SetBit(mask, bit);
    }
    return mask;
}

kinemo::skeleton::SkeletonMask* AvatarMask::ToSkeletonMask(kinemo::memory::Allocator& allocator) const
{
    if (m_Elements.empty())
        return nullptr;
    dynamic_array<kinemo::skeleton::SkeletonMaskElement> pairs(kMemTempAlloc);
    pairs.resize_initialized(m_Elements.size());
    for (size_t i = 0; i < m_Elements.size(); ++i)
    {
        const core::string& path = m_Elements[i].m_Path;
        pairs[i].m_PathHash = CRC32End(CRC32Update(CRC32Begin(), path.c_str(), path.size()));
        pairs[i].m_Weight = m_Elements[i].m_Weight;
    }
    return kinemo::skeleton::CreateSkeletonMask(uint32_t(pairs.size()), pairs.data(), allocator);
}

template <typename TransferFunction>
void AvatarMask::TransferImpl(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        return;
    else
    {
        transfer.Transfer(m_Mask, "m_Mask");
        transfer.Align();
        transfer.Transfer(m_Elements, "m_Elements");
        transfer.Align();
    }
}

void AvatarMask::Transfer(BinaryWriteTransfer& t)
{
    TransferImpl(t);
}
void AvatarMask::Transfer(BinaryReadTransfer& t)
{
    TransferImpl(t);
}
void AvatarMask::Transfer(PPtrRemapTransfer& t)
{
    TransferImpl(t);
}
void AvatarMask::Transfer(TypeTreeBuildTransfer& t)
{
    TransferImpl(t);
}
void AvatarMask::Transfer(SwappedBinaryReadTransfer& t)
{
    TransferImpl(t);
}
void AvatarMask::Transfer(TypeTreeReadTransfer& t)
{
    TransferImpl(t);
}

void AvatarMask::RegisterFieldRenames()
{
    RegisterFieldRename("AvatarMask", "elements", "m_Elements");
    RegisterFieldRename("TransformMaskElement", "path", "m_Path");
    RegisterFieldRename("TransformMaskElement", "weight", "m_Weight");
}
