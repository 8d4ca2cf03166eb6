#pragma once
// Transfer bodies of the controller constant's records (and the blend tree records) for any
// transfer kind. The library instantiates them for the engine's transfers; include this only
// where another transfer kind needs them.
#include <type_traits>
#include "engine/animation/kinemo/ChainedAllocator.h"
#include "engine/animation/kinemo/ControllerConstant.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace kinemo
{

namespace controllertransfer_detail
{
template <typename TransferFunction>
constexpr bool kIsTreeReadController = std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
template <typename TransferFunction>
constexpr bool kIsTreeBuildController = std::is_same_v<TransferFunction, TypeTreeBuildTransfer>;
template <typename TransferFunction>
constexpr bool kIsBinaryReadController = std::is_same_v<TransferFunction, BinaryReadTransfer> ||
                                         std::is_same_v<TransferFunction, SwappedBinaryReadTransfer>;

constexpr uint32_t kControllerValueNodeFlags = 0x200000;

// Rewrites the leaves' old clip ids into clip indices through the stored leaf groups; every
// pair is tested, so a later group overwrites an earlier match.
inline void ApplyLeafInfo(StateConstant& state, const LeafInfoConstant* groups, uint32_t groupCount)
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
} // namespace controllertransfer_detail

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
        transfer.AddMetaFlag(controllertransfer_detail::kControllerValueNodeFlags);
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
    if constexpr (controllertransfer_detail::kIsTreeReadController<TransferFunction>)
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
    if constexpr (controllertransfer_detail::kIsTreeReadController<TransferFunction>)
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
            controllertransfer_detail::ApplyLeafInfo(*this, groups.Get(), groupCount);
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

} // namespace kinemo
