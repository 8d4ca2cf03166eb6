#include "engine/animation/rorarur/Avatar.h"
#include <cstring>
#include <type_traits>
#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/kinemo/Human.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/rorarur/NameTableTransfer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Messages.h"
#include "engine/object/serialize/TransferFunctions.h"

Avatar::Avatar(MemLabelId label) : NamedObject(label), m_Store(label), m_Users(this, kMemDynamicArray)
{
}

Avatar::~Avatar()
{
    m_Users.Clear();
    m_TOS.clear();
}

const Type* Avatar::GetTypeRecord() const
{
    return &TypeStorage::Avatar;
}

const Type* Avatar::GetTypeStatic()
{
    return &TypeStorage::Avatar;
}

void Avatar::CleanupBeforeDestroy()
{
    m_Users.SendMessage(Messages::kOnDidModifyAvatar);
}

void Avatar::PostLoad(int)
{
    m_Users.SendMessage(Messages::kOnDidModifyAvatar);
}

const char* Avatar::StringFromID(uint32_t id) const
{
    std::map<uint32_t, core::string>::const_iterator it = m_TOS.find(id);
    return it != m_TOS.end() ? it->second.c_str() : "";
}

void Avatar::CheckConsistency()
{
    kinemo::AvatarConstant* constant = m_Store.GetConstant();
    if (constant == nullptr || constant->m_Human.IsNull())
        return;
    const kinemo::skeleton::Skeleton* humanSkeleton = constant->m_Human->m_Skeleton.Get();
    const uint32_t count = humanSkeleton != nullptr ? humanSkeleton->m_Count : 0;
    if (count == 0 || constant->m_HumanSkeletonIndexCount == count)
        return;
    int32_t* indices = static_cast<int32_t*>(m_Store.GetAllocator().Allocate(sizeof(int32_t) * count, 4));
    if (indices == nullptr)
        return;
    std::memset(indices, 0, sizeof(int32_t) * count);
    const kinemo::skeleton::Skeleton* avatarSkeleton = constant->m_AvatarSkeleton.Get();
    const uint32_t* humanIDs = humanSkeleton->m_ID.Get();
    for (uint32_t i = 0; i < count; ++i)
        indices[i] = avatarSkeleton != nullptr && humanIDs != nullptr
                         ? kinemo::skeleton::FindSkeletonNode(*avatarSkeleton, humanIDs[i])
                         : -1;
    constant->m_HumanSkeletonIndexCount = count;
    constant->m_HumanSkeletonIndexArray = indices;
}

template <typename TransferFunction>
void Avatar::TransferImpl(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        return;
    else
    {
        m_Store.Transfer(transfer, GetName(), GetInstanceID());
        TransferNameTable(transfer, m_TOS);
    }
}

void Avatar::Transfer(BinaryWriteTransfer& t)
{
    TransferImpl(t);
}
void Avatar::Transfer(BinaryReadTransfer& t)
{
    TransferImpl(t);
}
void Avatar::Transfer(PPtrRemapTransfer& t)
{
    TransferImpl(t);
}
void Avatar::Transfer(TypeTreeBuildTransfer& t)
{
    TransferImpl(t);
}
void Avatar::Transfer(SwappedBinaryReadTransfer& t)
{
    TransferImpl(t);
}
void Avatar::Transfer(TypeTreeReadTransfer& t)
{
    TransferImpl(t);
}
