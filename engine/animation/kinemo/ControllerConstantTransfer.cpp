// Stored form of the controller constant and its blend trees for every transfer kind, the
// conversions of older stored states and nodes, and the holder pair (size, constant).
#include <type_traits>
#include "engine/animation/kinemo/ChainedAllocator.h"
#include "engine/animation/kinemo/ControllerConstant.h"
#include "engine/animation/kinemo/ControllerConstantTransfer.h"
#include "engine/animation/kinemo/RuntimeMemory.h"
#include "engine/animation/kinemo/ControllerConstantStore.h"
#include "engine/core/log/Log.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace kinemo
{

namespace
{
using controllertransfer_detail::kIsBinaryReadController;
using controllertransfer_detail::kIsTreeBuildController;
using controllertransfer_detail::kIsTreeReadController;
} // namespace

// ---------------------------------------------------------------------------------------------
// The holder pair.

ControllerConstantStore::ControllerConstantStore(MemLabelId label)
    : m_Allocator(kControllerBlockSize, label), m_ControllerSize(0), m_Controller(nullptr)
{
}

void ControllerConstantStore::Clear()
{
    m_Controller = nullptr;
    m_ControllerSize = 0;
    m_Allocator.Reset();
}

bool ControllerConstantStore::CopyConstant(const ControllerConstant& source)
{
    Clear();
    size_t length = 0;
    m_Controller = CopyBlob(const_cast<ControllerConstant&>(source), m_Allocator, length);
    m_ControllerSize = uint32_t(length);
    return m_Controller != nullptr;
}

template <typename TransferFunction>
void ControllerConstantStore::Transfer(TransferFunction& transfer, const char* controllerName, int32_t instanceID)
{
    // The constant holds no object references.
    if (transfer.IsRemapPPtrTransfer())
        return;
    void* savedUserData = transfer.GetUserData();
    transfer.SetUserData(static_cast<memory::Allocator*>(&m_Allocator));
    transfer.Transfer(m_ControllerSize, "m_ControllerSize");
    if constexpr (kIsTreeBuildController<TransferFunction>)
    {
        ControllerConstant described;
        transfer.Transfer(described, "m_Controller");
    }
    else
    {
        if (m_Controller == nullptr)
        {
            uint64_t reserve = m_ControllerSize;
            // A stored size far beyond what the remaining data can describe is damage: the
            // read then takes ordinary blocks.
            if constexpr (kIsBinaryReadController<TransferFunction> || kIsTreeReadController<TransferFunction>)
            {
                CachedReader& reader = transfer.GetCachedReader();
                size_t position;
                if constexpr (kIsTreeReadController<TransferFunction>)
                    position = transfer.GetActivePosition();
                else
                    position = reader.GetPosition();
                const size_t end = reader.GetRangeEnd();
                const uint64_t remaining = end > position ? uint64_t(end - position) : 0;
                if (reserve > remaining * kBlobBytesPerStoredByte)
                    reserve = 0;
            }
            m_Allocator.Reserve(size_t(reserve));
            m_Controller = NewBlobElements<ControllerConstant>(&m_Allocator, 1);
        }
        if (m_Controller != nullptr)
            transfer.Transfer(*m_Controller, "m_Controller");
        if constexpr (kIsBinaryReadController<TransferFunction> || kIsTreeReadController<TransferFunction>)
        {
            if (m_Controller != nullptr && !ValidateControllerConstant(*m_Controller))
            {
                WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, instanceID,
                                    "Animator controller '%s' has a damaged controller constant; it plays nothing",
                                    controllerName != nullptr ? controllerName : "");
                Clear();
            }
            else if (m_Controller != nullptr)
                RepairControllerValues(*m_Controller);
        }
    }
    transfer.SetUserData(savedUserData);
}

#define QUARN_INSTANTIATE_CONTROLLER_RECORD(TYPE)                                                                      \
    template void TYPE::Transfer(BinaryWriteTransfer&);                                                                \
    template void TYPE::Transfer(BinaryReadTransfer&);                                                                 \
    template void TYPE::Transfer(SwappedBinaryReadTransfer&);                                                          \
    template void TYPE::Transfer(TypeTreeBuildTransfer&);                                                              \
    template void TYPE::Transfer(TypeTreeReadTransfer&);                                                               \
    template void TYPE::Transfer(BlobWriteTransfer&);                                                                  \
    template void TYPE::Transfer(BlobSizeTransfer&);

QUARN_INSTANTIATE_CONTROLLER_RECORD(ControllerConstant)
QUARN_INSTANTIATE_CONTROLLER_RECORD(LayerConstant)
QUARN_INSTANTIATE_CONTROLLER_RECORD(StateMachineConstant)
QUARN_INSTANTIATE_CONTROLLER_RECORD(StateConstant)
QUARN_INSTANTIATE_CONTROLLER_RECORD(TransitionConstant)
QUARN_INSTANTIATE_CONTROLLER_RECORD(ConditionConstant)
QUARN_INSTANTIATE_CONTROLLER_RECORD(SelectorStateConstant)
QUARN_INSTANTIATE_CONTROLLER_RECORD(SelectorTransitionConstant)
QUARN_INSTANTIATE_CONTROLLER_RECORD(LeafInfoConstant)
QUARN_INSTANTIATE_CONTROLLER_RECORD(BlendTreeConstant)
QUARN_INSTANTIATE_CONTROLLER_RECORD(BlendTreeNodeConstant)
QUARN_INSTANTIATE_CONTROLLER_RECORD(Blend1dDataConstant)
QUARN_INSTANTIATE_CONTROLLER_RECORD(Blend2dDataConstant)
QUARN_INSTANTIATE_CONTROLLER_RECORD(BlendDirectDataConstant)
QUARN_INSTANTIATE_CONTROLLER_RECORD(MotionNeighborList)
QUARN_INSTANTIATE_CONTROLLER_RECORD(BlendVector2)
#undef QUARN_INSTANTIATE_CONTROLLER_RECORD

template void ControllerConstantStore::Transfer(BinaryWriteTransfer&, const char*, int32_t);
template void ControllerConstantStore::Transfer(BinaryReadTransfer&, const char*, int32_t);
template void ControllerConstantStore::Transfer(SwappedBinaryReadTransfer&, const char*, int32_t);
template void ControllerConstantStore::Transfer(TypeTreeBuildTransfer&, const char*, int32_t);
template void ControllerConstantStore::Transfer(TypeTreeReadTransfer&, const char*, int32_t);
template void ControllerConstantStore::Transfer(PPtrRemapTransfer&, const char*, int32_t);

} // namespace kinemo
