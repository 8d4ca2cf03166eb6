#include "engine/terrain/wind/SpeedTreeWindAsset.h"

#include <type_traits>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/terrain/wind/SpeedTreeWindManager.h"

namespace speedtreewindasset_detail
{
Object* ProduceSpeedTreeWindAsset(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) SpeedTreeWindAsset(label);
}
} // namespace speedtreewindasset_detail

SpeedTreeWindAsset::SpeedTreeWindAsset(MemLabelId label) : NamedObject(label) {}

SpeedTreeWindAsset::~SpeedTreeWindAsset() = default;

void SpeedTreeWindAsset::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = speedtreewindasset_detail::ProduceSpeedTreeWindAsset;
    implementation.size = int32_t(sizeof(SpeedTreeWindAsset));
    SetClassImplementation(TypeStorage::SpeedTreeWindAsset, implementation);
}

const Type* SpeedTreeWindAsset::GetTypeRecord() const
{
    return &TypeStorage::SpeedTreeWindAsset;
}
const Type* SpeedTreeWindAsset::GetTypeStatic()
{
    return &TypeStorage::SpeedTreeWindAsset;
}

void SpeedTreeWindAsset::PostLoad(int mode)
{
    NamedObject::PostLoad(mode);
    if (SpeedTreeWindManager* manager = GetSpeedTreeWindManager())
        manager->Register(m_Wind);
}

void SpeedTreeWindAsset::CleanupBeforeDestroy()
{
    if (SpeedTreeWindManager* manager = GetSpeedTreeWindManager())
        manager->Unregister(m_Wind);
    NamedObject::CleanupBeforeDestroy();
}

template <class TransferFunction>
void SpeedTreeWindAsset::TransferFields(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        // Only the stored block: the run-time state of a live wind survives a reload.
        SpeedTreeWindBlock& block = m_Wind;
        transfer.Transfer(block, "m_Wind");
        if (transfer.IsReading())
            block.ReplaceNonFinite(GetName());
    }
}

void SpeedTreeWindAsset::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void SpeedTreeWindAsset::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void SpeedTreeWindAsset::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void SpeedTreeWindAsset::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void SpeedTreeWindAsset::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void SpeedTreeWindAsset::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
