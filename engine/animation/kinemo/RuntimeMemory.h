#pragma once
// Runtime state records of the animator (avatar, controller and state-machine memory) and the
// copy of a record tree as one position-independent byte image.
#include <cstdint>
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/core/containers/DynamicArray.h"

namespace kinemo
{

struct AvatarMemory
{
    math::xform m_AvatarX = math::IdentityXform();
    math::xform m_LeftFootX = math::IdentityXform();
    math::xform m_RightFootX = math::IdentityXform();
    math::float3 m_Pivot = {0, 0, 0, 0};
    float m_PivotWeight = 0.0f;
    bool m_FirstEval = true;
    bool m_SkeletonPoseOutputReady = false;
    static const char* GetTypeString() { return "AvatarMemory"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_AvatarX);
        TRANSFER(m_LeftFootX);
        TRANSFER(m_RightFootX);
        TRANSFER(m_Pivot);
        TRANSFER(m_PivotWeight);
        TRANSFER(m_FirstEval);
        TRANSFER(m_SkeletonPoseOutputReady);
    }
};
static_assert(sizeof(AvatarMemory) == 176 && alignof(AvatarMemory) == 16, "avatar memory block");

struct StateMachineMemory
{
    uint32_t m_MotionSetCount = 0;
    OffsetPtr<float> m_MotionSetAutoWeightArray;
    uint32_t m_CurrentStateIndex = 0;
    uint32_t m_NextStateIndex = 0;
    uint32_t m_ExitStateIndex = 0;
    uint32_t m_InterruptedStateIndex = 0;
    int32_t m_TransitionIndex = 0;
    int32_t m_TransitionSourceStateIndex = 0;
    uint32_t m_TransitionType = 0;
    float m_CurrentStatePreviousTime = 0.0f;
    float m_NextStatePreviousTime = 0.0f;
    float m_InterruptedStatePreviousTime = 0.0f;
    float m_ExitStatePreviousTime = 0.0f;
    float m_CurrentStateDuration = 0.0f;
    float m_NextStateDuration = 0.0f;
    float m_NextStateBaseDuration = 0.0f;
    float m_ExitStateDuration = 0.0f;
    float m_InterruptedStateDuration = 0.0f;
    float m_CurrentStateSpeedModifier = 0.0f;
    float m_NextStateSpeedModifier = 0.0f;
    float m_ExitStateSpeedModifier = 0.0f;
    float m_InterruptedStateSpeedModifier = 0.0f;
    float m_TransitionStartTime = 0.0f;
    float m_TransitionTime = 0.0f;
    float m_TransitionDuration = 0.0f;
    float m_TransitionOffset = 0.0f;
    bool m_InInterruptedTransition = false;
    bool m_InTransition = false;
    bool m_InDynamicTransition = false;
    bool m_ActiveGotoState = false;
    bool m_FixedTransition = false;
    bool m_CleanAfterTransition = false;
    bool m_ResetPlayableGraph = false;
    static const char* GetTypeString() { return "StateMachineMemory"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_MotionSetAutoWeightArray, m_MotionSetCount, "m_MotionSetAutoWeightArray");
        TRANSFER(m_CurrentStateIndex);
        TRANSFER(m_NextStateIndex);
        TRANSFER(m_ExitStateIndex);
        TRANSFER(m_InterruptedStateIndex);
        TRANSFER(m_TransitionIndex);
        TRANSFER(m_TransitionSourceStateIndex);
        TRANSFER(m_TransitionType);
        TRANSFER(m_CurrentStatePreviousTime);
        TRANSFER(m_NextStatePreviousTime);
        TRANSFER(m_InterruptedStatePreviousTime);
        TRANSFER(m_ExitStatePreviousTime);
        TRANSFER(m_CurrentStateDuration);
        TRANSFER(m_NextStateDuration);
        TRANSFER(m_NextStateBaseDuration);
        TRANSFER(m_ExitStateDuration);
        TRANSFER(m_InterruptedStateDuration);
        TRANSFER(m_CurrentStateSpeedModifier);
        TRANSFER(m_NextStateSpeedModifier);
        TRANSFER(m_ExitStateSpeedModifier);
        TRANSFER(m_InterruptedStateSpeedModifier);
        TRANSFER(m_TransitionStartTime);
        TRANSFER(m_TransitionTime);
        TRANSFER(m_TransitionDuration);
        TRANSFER(m_TransitionOffset);
        TRANSFER(m_InInterruptedTransition);
        TRANSFER(m_InTransition);
        TRANSFER(m_InDynamicTransition);
        TRANSFER(m_ActiveGotoState);
        TRANSFER(m_FixedTransition);
        TRANSFER(m_CleanAfterTransition);
        TRANSFER(m_ResetPlayableGraph);
    }
};
static_assert(sizeof(StateMachineMemory) == 120, "state machine memory block");

struct ControllerMemory
{
    uint32_t m_StateMachineCount = 0;
    OffsetPtr<OffsetPtr<StateMachineMemory>> m_StateMachineMemory;
    uint32_t m_LayerCount = 0;
    OffsetPtr<float> m_LayerWeights;
    OffsetPtr<ValueArray> m_Values;
    int32_t m_FirstEval = 1;
    bool m_InPlayback = false;
    static const char* GetTypeString() { return "ControllerMemory"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_StateMachineMemory, m_StateMachineCount, "m_StateMachineMemory");
        TransferBlobArray(transfer, m_LayerWeights, m_LayerCount, "m_LayerWeights");
        TRANSFER(m_Values);
        TRANSFER(m_FirstEval);
        TRANSFER(m_InPlayback);
    }
};
static_assert(sizeof(ControllerMemory) == 48, "controller memory block");

// The block size of a record by the size pass (64-bit offsets).
template <typename T>
size_t BlobBlockSize(T& record)
{
    BlobSizeTransfer size(true);
    record.Transfer(size);
    return size.GetSize(alignof(T));
}

// Writes the record tree below `root` as one image: root block at offset 0, targets depth first.
template <typename T>
void WriteBlobImage(T& root, dynamic_array<uint8_t>& image, uint32_t flags = 0, int32_t targetPlatform = -2,
                    bool shareDuplicates = false)
{
    BlobSizeTransfer size(targetPlatform == -2 || targetPlatform == 19 || targetPlatform == 24 ||
                          targetPlatform == 25);
    root.Transfer(size);
    BlobWriteTransfer writer(image, flags, targetPlatform);
    writer.SetReduceCopy(shareDuplicates);
    writer.Push(size.GetSize(alignof(T)), &root, alignof(T));
    root.Transfer(writer);
    writer.Pop();
}

// Copies a record tree into one 16-aligned allocation; `length` receives the image size.
template <typename T>
T* CopyBlob(T& root, memory::Allocator& allocator, size_t& length)
{
    dynamic_array<uint8_t> image;
    WriteBlobImage(root, image);
    length = image.size();
    void* copy = allocator.Allocate(image.size(), 16);
    if (copy == nullptr)
    {
        length = 0;
        return nullptr;
    }
    memcpy(copy, image.data(), image.size());
    return static_cast<T*>(copy);
}

} // namespace kinemo
