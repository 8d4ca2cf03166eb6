#include "engine/animation/ClipMuscle.h"
#include <cmath>
#include <cstring>
#include <type_traits>
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace kinemo
{

namespace
{
template <typename TransferFunction>
constexpr bool kIsTypeTreeReadMuscle = std::is_same_v<TransferFunction, TypeTreeReadTransfer>;

// Streamed key: time, entry count, then per entry a curve index and four coefficients.
const uint64_t kStreamedKeyHeaderWords = 2;
const uint64_t kStreamedEntryWords = 5;
// The human curve slots before this one are root and motion curves.
const int kFirstHumanCurveSlot = 14;
} // namespace

template <typename TransferFunction>
void HumanGoal::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_X);
    TRANSFER(m_WeightT);
    TRANSFER(m_WeightR);
    TRANSFER(m_HintT);
    TRANSFER(m_HintWeightT);
}

template <typename TransferFunction>
void HandPose::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_GrabX);
    TransferStaticVector(transfer, m_DoFArray, "m_DoFArray");
    TRANSFER(m_Override);
    TRANSFER(m_CloseOpen);
    TRANSFER(m_InOut);
    TRANSFER(m_Grab);
}

template <typename TransferFunction>
void HumanPose::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_RootX);
    TRANSFER(m_LookAtPosition);
    TRANSFER(m_LookAtWeight);
    TransferStaticVector(transfer, m_GoalArray, "m_GoalArray");
    TRANSFER(m_LeftHandPose);
    TRANSFER(m_RightHandPose);
    TransferStaticVector(transfer, m_DoFArray, "m_DoFArray");
    TransferStaticVector(transfer, m_TDoFArray, "m_TDoFArray");
}

template <typename TransferFunction>
void ValueDelta::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Start);
    TRANSFER(m_Stop);
}

template <typename TransferFunction>
void StreamedClip::Transfer(TransferFunction& transfer)
{
    TransferBlobArray(transfer, data, dataSize, "data");
    TRANSFER(curveCount);
}

template <typename TransferFunction>
void DenseClip::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_FrameCount);
    TRANSFER(m_CurveCount);
    TRANSFER(m_SampleRate);
    TRANSFER(m_BeginTime);
    TransferBlobArray(transfer, m_SampleArray, m_SampleArraySize, "m_SampleArray");
}

template <typename TransferFunction>
void ConstantClip::Transfer(TransferFunction& transfer)
{
    TransferBlobArray(transfer, data, dataSize, "data");
}

template <typename TransferFunction>
void Clip::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_StreamedClip);
    TRANSFER(m_DenseClip);
    TRANSFER(m_ConstantClip);
    TRANSFER(m_Binding);
}

ClipMuscleConstant::ClipMuscleConstant()
{
    for (int32_t& index : m_IndexArray)
        index = -1;
}

template <typename TransferFunction>
void ClipMuscleConstant::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    TRANSFER(m_DeltaPose);
    TRANSFER(m_StartX);
    TRANSFER(m_StopX);
    TRANSFER(m_LeftFootStartX);
    TRANSFER(m_RightFootStartX);
    TRANSFER(m_AverageSpeed);
    TRANSFER(m_Clip);
    TRANSFER(m_StartTime);
    TRANSFER(m_StopTime);
    TRANSFER(m_OrientationOffsetY);
    TRANSFER(m_Level);
    TRANSFER(m_CycleOffset);
    TRANSFER(m_AverageAngularSpeed);
    TransferStaticVector(transfer, m_IndexArray, "m_IndexArray");
    TransferBlobArray(transfer, m_ValueArrayDelta, m_ValueArrayDeltaCount, "m_ValueArrayDelta");
    TransferBlobArray(transfer, m_ValueArrayReferencePose, m_ValueArrayReferencePoseCount, "m_ValueArrayReferencePose");
    TRANSFER(m_Mirror);
    TRANSFER(m_LoopTime);
    TRANSFER(m_LoopBlend);
    // The first stored form had no separate loop-time switch: looping meant blending.
    if constexpr (kIsTypeTreeReadMuscle<TransferFunction>)
        if (transfer.IsVersionAtMost(1))
            m_LoopTime = m_LoopBlend;
    TRANSFER(m_LoopBlendOrientation);
    TRANSFER(m_LoopBlendPositionY);
    TRANSFER(m_LoopBlendPositionXZ);
    TRANSFER(m_StartAtOrigin);
    TRANSFER(m_KeepOriginalOrientation);
    TRANSFER(m_KeepOriginalPositionY);
    TRANSFER(m_KeepOriginalPositionXZ);
    TRANSFER(m_HeightFromFeet);
    transfer.Align();
    // Three human curve slots were inserted at 48 since the second form. The older clips have no
    // curves for them: left as read, they would repeat the indices that moved to 51-53 and drive
    // the new muscles with other muscles' curves.
    if constexpr (kIsTypeTreeReadMuscle<TransferFunction>)
        if (transfer.IsVersionAtMost(2))
        {
            for (int i = 157; i >= 48; --i)
                m_IndexArray[i + 3] = m_IndexArray[i];
            for (int i = 48; i <= 50; ++i)
                m_IndexArray[i] = -1;
        }
}

uint32_t ClipValueCount(const ClipMuscleConstant& constant)
{
    const Clip* clip = constant.m_Clip.Get();
    if (clip == nullptr)
        return 0;
    const uint64_t total = uint64_t(clip->m_StreamedClip.curveCount) + clip->m_DenseClip.m_CurveCount +
                           clip->m_ConstantClip.dataSize;
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(total);
}

namespace
{
bool ValidStreamedKeys(const StreamedClip& streamed)
{
    const uint64_t words = streamed.dataSize;
    const uint32_t* data = streamed.data.Get();
    if (words != 0 && data == nullptr)
        return false;
    uint64_t position = 0;
    float previousTime = -INFINITY;
    while (position < words)
    {
        if (words - position < kStreamedKeyHeaderWords)
            return false;
        float time;
        std::memcpy(&time, data + position, sizeof(time));
        const uint64_t count = data[position + 1];
        if (count == 0 || std::isnan(time) || time < previousTime)
            return false;
        if ((words - position - kStreamedKeyHeaderWords) / kStreamedEntryWords < count)
            return false;
        const uint32_t* entry = data + position + kStreamedKeyHeaderWords;
        for (uint64_t k = 0; k < count; ++k, entry += kStreamedEntryWords)
            if (entry[0] >= streamed.curveCount)
                return false;
        previousTime = time;
        position += kStreamedKeyHeaderWords + count * kStreamedEntryWords;
    }
    return true;
}
} // namespace

bool ValidateMuscleClip(const ClipMuscleConstant& constant)
{
    const Clip* clip = constant.m_Clip.Get();
    // Without a clip there are no curves: nothing may refer to one.
    if (clip == nullptr)
    {
        for (int32_t index : constant.m_IndexArray)
            if (index != -1)
                return false;
        return constant.m_ValueArrayDeltaCount == 0;
    }
    const uint64_t total = uint64_t(clip->m_StreamedClip.curveCount) + clip->m_DenseClip.m_CurveCount +
                           clip->m_ConstantClip.dataSize;
    // Curve numbers are 16-bit in the animator's maps.
    if (total >= 0xFFFF)
        return false;
    if (!ValidStreamedKeys(clip->m_StreamedClip))
        return false;
    const DenseClip& dense = clip->m_DenseClip;
    if (dense.m_FrameCount < 0 || (dense.m_CurveCount != 0 && dense.m_FrameCount == 0))
        return false;
    if (uint64_t(dense.m_FrameCount) * dense.m_CurveCount > dense.m_SampleArraySize)
        return false;
    if (dense.m_SampleArraySize != 0 && dense.m_SampleArray.IsNull())
        return false;
    if (clip->m_ConstantClip.dataSize != 0 && clip->m_ConstantClip.data.IsNull())
        return false;
    if (const ValueArrayConstant* binding = clip->m_Binding.Get())
    {
        if (binding->m_Count != 0 && binding->m_ValueArray.IsNull())
            return false;
        for (uint32_t i = 0; i < binding->m_Count; ++i)
            if (binding->m_ValueArray[i].m_Index >= total)
                return false;
    }
    for (int32_t index : constant.m_IndexArray)
        if (index < -1 || (index >= 0 && uint64_t(index) >= total))
            return false;
    if (constant.m_ValueArrayDeltaCount > total ||
        (constant.m_ValueArrayDeltaCount != 0 && constant.m_ValueArrayDelta.IsNull()))
        return false;
    if (constant.m_ValueArrayReferencePoseCount != 0 && constant.m_ValueArrayReferencePose.IsNull())
        return false;
    return true;
}

bool AnyHumanCurve(const ClipMuscleConstant& constant)
{
    for (int i = kFirstHumanCurveSlot; i < kHumanCurveSlotCount; ++i)
        if (constant.m_IndexArray[i] != -1)
            return true;
    return false;
}

bool AnyMotionCurve(const ClipMuscleConstant& constant)
{
    for (int i = 0; i < 7; ++i)
        if (constant.m_IndexArray[i] != -1)
            return true;
    return false;
}

bool AnyRootCurve(const ClipMuscleConstant& constant)
{
    for (int i = 7; i < kFirstHumanCurveSlot; ++i)
        if (constant.m_IndexArray[i] != -1)
            return true;
    return false;
}

#define QUARN_INSTANTIATE_MUSCLE_RECORD(TYPE)                                                                          \
    template void TYPE::Transfer(BinaryWriteTransfer&);                                                                \
    template void TYPE::Transfer(BinaryReadTransfer&);                                                                 \
    template void TYPE::Transfer(SwappedBinaryReadTransfer&);                                                          \
    template void TYPE::Transfer(TypeTreeBuildTransfer&);                                                              \
    template void TYPE::Transfer(TypeTreeReadTransfer&);

QUARN_INSTANTIATE_MUSCLE_RECORD(ClipMuscleConstant)
#undef QUARN_INSTANTIATE_MUSCLE_RECORD

} // namespace kinemo
