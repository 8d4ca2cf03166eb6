// Stored form of the controller constant and its blend trees for every transfer kind, the
// conversions of older stored states and nodes, and the holder pair (size, constant).
#include <type_traits>
#include "engine/animation/kinemo/ChainedAllocator.h"
#include "engine/animation/kinemo/ControllerConstant.h"
#include "engine/animation/kinemo/ControllerConstantStore.h"
#include "engine/core/log/Log.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace kinemo
{

namespace
{
template <typename TransferFunction>
constexpr bool kIsTreeReadController = std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
template <typename TransferFunction>
constexpr bool kIsTreeBuildController = std::is_same_v<TransferFunction, TypeTreeBuildTransfer>;
template <typename TransferFunction>
constexpr bool kIsBinaryReadController = std::is_same_v<TransferFunction, BinaryReadTransfer> ||
                                         std::is_same_v<TransferFunction, SwappedBinaryReadTransfer>;

const uint32_t kControllerValueNodeFlags = 0x200000;

// Rewrites the leaves' old clip ids into clip indices through the stored leaf groups; every
// pair is tested, so a later group overwrites an earlier match.
void ApplyLeafInfo(StateConstant& state, const LeafInfoConstant* groups, uint32_t groupCount)
{
    if (groups == nullptr)
        return;
    const OffsetPtr<BlendTreeConstant>* trees = state.m_BlendTreeConstantArray.Get();
    for (uint32_t t = 0; trees != nullptr && t < state.m_BlendTreeConstantCount; ++t)
    {
        const BlendTreeConstant* tree = trees[t].Get();
        const OffsetPtr<BlendTreeNodeConstant>* nodes = tree != nullptr ? tree->m_NodeArray.Get() : nullptr;
        for (uint32_t n = 0; nodes != nullptr && n < tree->m_NodeCount; ++n)
        {
            BlendTreeNodeConstant* node = nodes[n].Get();
            if (node == nullptr)
                continue;
            const uint32_t storedId = node->m_ClipID;
            for (uint32_t g = 0; g < groupCount; ++g)
            {
                const uint32_t* ids = groups[g].m_IDArray.Get();
                for (uint32_t l = 0; ids != nullptr && l < groups[g].m_IDCount; ++l)
                    if (ids[l] == storedId)
                        node->m_ClipID = groups[g].m_IndexOffset + l;
            }
        }
    }
}
} // namespace

template <typename TransferFunction>
void BlendVector2::Transfer(TransferFunction& transfer)
{
    if constexpr (kIsBlobWrite<TransferFunction>)
    {
        transfer.TransferBasicData(x);
        transfer.TransferBasicData(y);
    }
    else if constexpr (kIsBlobSize<TransferFunction>)
    {
        transfer.AddField(4, 4);
        transfer.AddField(4, 4);
    }
    else
    {
        transfer.AddMetaFlag(kControllerValueNodeFlags);
        TRANSFER(x);
        TRANSFER(y);
    }
}

template <typename TransferFunction>
void Blend1dDataConstant::Transfer(TransferFunction& transfer)
{
    TransferBlobArray(transfer, m_ChildThresholdArray, m_ChildThresholdCount, "m_ChildThresholdArray");
}

template <typename TransferFunction>
void MotionNeighborList::Transfer(TransferFunction& transfer)
{
    TransferBlobArray(transfer, m_NeighborArray, m_NeighborCount, "m_NeighborArray");
}

template <typename TransferFunction>
void Blend2dDataConstant::Transfer(TransferFunction& transfer)
{
    TransferBlobArray(transfer, m_ChildPositionArray, m_ChildPositionCount, "m_ChildPositionArray");
    TransferBlobArray(transfer, m_ChildMagnitudeArray, m_ChildMagnitudeCount, "m_ChildMagnitudeArray");
    TransferBlobArray(transfer, m_ChildPairVectorArray, m_ChildPairVectorCount, "m_ChildPairVectorArray");
    TransferBlobArray(transfer, m_ChildPairAvgMagInvArray, m_ChildPairAvgMagInvCount, "m_ChildPairAvgMagInvArray");
    TransferBlobArray(transfer, m_ChildNeighborListArray, m_ChildNeighborListCount, "m_ChildNeighborListArray");
}

template <typename TransferFunction>
void BlendDirectDataConstant::Transfer(TransferFunction& transfer)
{
    TransferBlobArray(transfer, m_ChildBlendEventIDArray, m_ChildBlendEventIDCount, "m_ChildBlendEventIDArray");
    TRANSFER(m_NormalizedBlendValues);
    transfer.Align();
}

template <typename TransferFunction>
void BlendTreeNodeConstant::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER(m_BlendType);
    TRANSFER(m_BlendEventID);
    TRANSFER(m_BlendEventYID);
    TransferBlobArray(transfer, m_ChildIndices, m_ChildCount, "m_ChildIndices");
    TRANSFER(m_Blend1dData);
    TRANSFER(m_Blend2dData);
    TRANSFER(m_BlendDirectData);
    TRANSFER(m_ClipID);
    TRANSFER(m_Duration);
    TRANSFER(m_CycleOffset);
    TRANSFER(m_Mirror);
    transfer.Align();
    // The first stored nodes kept their 1D thresholds on the node itself.
    if constexpr (kIsTreeReadController<TransferFunction>)
    {
        if (transfer.IsVersion(1))
        {
            if (m_Blend1dData.IsNull())
                m_Blend1dData.Set(NewBlobElements<Blend1dDataConstant>(GetTransferAllocator(transfer.GetUserData()), 1));
            if (Blend1dDataConstant* data = m_Blend1dData.Get())
                TransferBlobArray(transfer, data->m_ChildThresholdArray, data->m_ChildThresholdCount,
                                  "m_ChildThresholdArray");
        }
    }
}

template <typename TransferFunction>
void BlendTreeConstant::Transfer(TransferFunction& transfer)
{
    TransferBlobArray(transfer, m_NodeArray, m_NodeCount, "m_NodeArray");
}

template <typename TransferFunction>
void ConditionConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_ConditionMode);
    TRANSFER(m_EventID);
    TRANSFER(m_EventThreshold);
    TRANSFER(m_ExitTime);
}

template <typename TransferFunction>
void TransitionConstant::Transfer(TransferFunction& transfer)
{
    TransferBlobArray(transfer, m_ConditionConstantArray, m_ConditionConstantCount, "m_ConditionConstantArray");
    TRANSFER(m_DestinationState);
    TRANSFER(m_FullPathID);
    TRANSFER(m_ID);
    TRANSFER(m_UserID);
    TRANSFER(m_TransitionDuration);
    TRANSFER(m_TransitionOffset);
    TRANSFER(m_ExitTime);
    TRANSFER(m_HasExitTime);
    TRANSFER(m_HasFixedDuration);
    transfer.Align();
    TRANSFER(m_InterruptionSource);
    TRANSFER(m_OrderedInterruption);
    TRANSFER(m_CanTransitionToSelf);
    transfer.Align();
}

template <typename TransferFunction>
void SelectorTransitionConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Destination);
    TransferBlobArray(transfer, m_ConditionConstantArray, m_ConditionConstantCount, "m_ConditionConstantArray");
}

template <typename TransferFunction>
void SelectorStateConstant::Transfer(TransferFunction& transfer)
{
    TransferBlobArray(transfer, m_TransitionConstantArray, m_TransitionConstantCount, "m_TransitionConstantArray");
    TRANSFER(m_FullPathID);
    TRANSFER(m_IsEntry);
    transfer.Align();
}

template <typename TransferFunction>
void LeafInfoConstant::Transfer(TransferFunction& transfer)
{
    TransferBlobArray(transfer, m_IDArray, m_IDCount, "m_IDArray");
    TRANSFER(m_IndexOffset);
}

template <typename TransferFunction>
void StateConstant::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    TransferBlobArray(transfer, m_TransitionConstantArray, m_TransitionConstantCount, "m_TransitionConstantArray");
    TransferBlobArray(transfer, m_BlendTreeConstantIndexArray, m_BlendTreeConstantIndexCount,
                      "m_BlendTreeConstantIndexArray");
    TransferBlobArray(transfer, m_BlendTreeConstantArray, m_BlendTreeConstantCount, "m_BlendTreeConstantArray");
    TRANSFER(m_NameID);
    TRANSFER(m_PathID);
    TRANSFER(m_FullPathID);
    TRANSFER(m_TagID);
    TRANSFER(m_SpeedParamID);
    TRANSFER(m_MirrorParamID);
    TRANSFER(m_CycleOffsetParamID);
    TRANSFER(m_Speed);
    TRANSFER(m_CycleOffset);
    TRANSFER(m_IKOnFeet);
    TRANSFER(m_WriteDefaultValues);
    TRANSFER(m_Loop);
    TRANSFER(m_Mirror);
    transfer.Align();
    if constexpr (kIsTreeReadController<TransferFunction>)
    {
        // The first stored states had no cycle offset.
        if (transfer.IsVersionAtMost(1))
            m_CycleOffset = 0.0f;
        // States before the third form named leaf clips by id: the groups are read into a
        // temporary array of their own allocator, never linked into the blob.
        if (transfer.IsVersionAtMost(2))
        {
            memory::ChainedAllocator temporary(4096, kMemAnimation);
            void* blobAllocator = transfer.GetUserData();
            transfer.SetUserData(static_cast<memory::Allocator*>(&temporary));
            uint32_t groupCount = 0;
            OffsetPtr<LeafInfoConstant> groups;
            TransferBlobArray(transfer, groups, groupCount, "m_LeafInfoArray");
            transfer.SetUserData(blobAllocator);
            ApplyLeafInfo(*this, groups.Get(), groupCount);
        }
    }
}

template <typename TransferFunction>
void StateMachineConstant::Transfer(TransferFunction& transfer)
{
    TransferBlobArray(transfer, m_StateConstantArray, m_StateConstantCount, "m_StateConstantArray");
    TransferBlobArray(transfer, m_AnyStateTransitionConstantArray, m_AnyStateTransitionConstantCount,
                      "m_AnyStateTransitionConstantArray");
    TransferBlobArray(transfer, m_SelectorStateConstantArray, m_SelectorStateConstantCount,
                      "m_SelectorStateConstantArray");
    TRANSFER(m_DefaultState);
    TRANSFER(m_MotionSetCount);
}

template <typename TransferFunction>
void LayerConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_StateMachineIndex);
    TRANSFER(m_StateMachineMotionSetIndex);
    TRANSFER(m_BodyMask);
    TRANSFER(m_SkeletonMask);
    TRANSFER(m_Binding);
    transfer.Transfer(m_LayerBlendingMode, "(int&)m_LayerBlendingMode");
    TRANSFER(m_DefaultWeight);
    TRANSFER(m_IKPass);
    TRANSFER(m_SyncedLayerAffectsTiming);
    transfer.Align();
}

template <typename TransferFunction>
void ControllerConstant::Transfer(TransferFunction& transfer)
{
    TransferBlobArray(transfer, m_LayerArray, m_LayerCount, "m_LayerArray");
    TransferBlobArray(transfer, m_StateMachineArray, m_StateMachineCount, "m_StateMachineArray");
    TRANSFER(m_Values);
    TRANSFER(m_DefaultValues);
}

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
