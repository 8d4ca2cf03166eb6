#pragma once
// The muscle clip: the runtime form of a clip that the animator plays (delta pose, root and foot
// transforms, loop settings, the curves in streamed, dense and constant form and their value
// binding). It lives in its clip's chained allocator and points into it with offset pointers.
// Record transfers are compiled in ClipMuscle.cpp for the five stream kinds.
#include <cstdint>
#include "engine/animation/kinemo/KinemoBlob.h"

namespace kinemo
{
struct ValueArrayConstant;

const int kHumanCurveSlotCount = 161; // human curve slots of "m_IndexArray"
const int kHumanDoFCount = 55;
const int kHumanTDoFCount = 8;
const int kHumanGoalCount = 4;
const int kHandDoFCount = 20;

struct HumanGoal
{
    math::xform m_X = math::IdentityXform();
    float m_WeightT = 0.0f;
    float m_WeightR = 0.0f;
    math::float3 m_HintT = {0, 0, 0, 0};
    float m_HintWeightT = 0.0f;
    static const char* GetTypeString() { return "HumanGoal"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct HandPose
{
    math::xform m_GrabX = math::IdentityXform();
    float m_DoFArray[kHandDoFCount] = {};
    float m_Override = 0.0f;
    float m_CloseOpen = 0.0f;
    float m_InOut = 0.0f;
    float m_Grab = 0.0f;
    static const char* GetTypeString() { return "HandPose"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct HumanPose
{
    math::xform m_RootX = math::IdentityXform();
    math::float3 m_LookAtPosition = {0, 0, 0, 0};
    math::float4 m_LookAtWeight = {0, 0, 0, 0};
    HumanGoal m_GoalArray[kHumanGoalCount];
    HandPose m_LeftHandPose;
    HandPose m_RightHandPose;
    float m_DoFArray[kHumanDoFCount] = {};
    math::float3 m_TDoFArray[kHumanTDoFCount] = {};
    static const char* GetTypeString() { return "HumanPose"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ValueDelta
{
    float m_Start = 0.0f;
    float m_Stop = 0.0f;
    static constexpr uint64_t kStreamSize = 8;
    static const char* GetTypeString() { return "ValueDelta"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Cubic segments keyed in time order, as 32-bit words.
struct StreamedClip
{
    uint32_t dataSize = 0;
    OffsetPtr<uint32_t> data;
    uint32_t curveCount = 0;
    static const char* GetTypeString() { return "StreamedClip"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Regularly spaced frames: m_CurveCount values a frame.
struct DenseClip
{
    int32_t m_FrameCount = 0;
    uint32_t m_CurveCount = 0;
    float m_SampleRate = 0.0f;
    float m_BeginTime = 0.0f;
    uint32_t m_SampleArraySize = 0;
    OffsetPtr<float> m_SampleArray;
    static const char* GetTypeString() { return "DenseClip"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ConstantClip
{
    uint32_t dataSize = 0;
    OffsetPtr<float> data;
    static const char* GetTypeString() { return "ConstantClip"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct Clip
{
    StreamedClip m_StreamedClip;
    DenseClip m_DenseClip;
    ConstantClip m_ConstantClip;
    OffsetPtr<ValueArrayConstant> m_Binding;
    static const char* GetTypeString() { return "Clip"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ClipMuscleConstant
{
    ClipMuscleConstant();

    HumanPose m_DeltaPose;
    math::xform m_StartX = math::IdentityXform();
    math::xform m_StopX = math::IdentityXform();
    math::xform m_LeftFootStartX = math::IdentityXform();
    math::xform m_RightFootStartX = math::IdentityXform();
    math::float3 m_AverageSpeed = {0, 0, 0, 0};
    OffsetPtr<Clip> m_Clip;
    float m_StartTime = 0.0f;
    float m_StopTime = 1.0f;
    float m_OrientationOffsetY = 0.0f;
    float m_Level = 0.0f;
    float m_CycleOffset = 0.0f;
    float m_AverageAngularSpeed = 0.0f;
    int32_t m_IndexArray[kHumanCurveSlotCount];
    uint32_t m_ValueArrayDeltaCount = 0;
    OffsetPtr<ValueDelta> m_ValueArrayDelta;
    uint32_t m_ValueArrayReferencePoseCount = 0;
    OffsetPtr<float> m_ValueArrayReferencePose;
    bool m_Mirror = false;
    bool m_LoopTime = false;
    bool m_LoopBlend = false;
    bool m_LoopBlendOrientation = false;
    bool m_LoopBlendPositionY = false;
    bool m_LoopBlendPositionXZ = false;
    bool m_StartAtOrigin = true;
    bool m_KeepOriginalOrientation = false;
    bool m_KeepOriginalPositionY = true;
    bool m_KeepOriginalPositionXZ = false;
    bool m_HeightFromFeet = false;

    static const char* GetTypeString() { return "ClipMuscleConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Streamed, dense and constant curves of the constant's clip (0 without a clip).
uint32_t ClipValueCount(const ClipMuscleConstant& constant);

// Checks every index and count that sampling trusts: the streamed key stream (entry counts,
// curve indices, key order) within its data, the dense samples against frames x curves, the
// binding's indices, "m_IndexArray" and "m_ValueArrayDelta" against the curve count.
bool ValidateMuscleClip(const ClipMuscleConstant& constant);

// "m_IndexArray" holds a human curve from slot 14 on.
bool AnyHumanCurve(const ClipMuscleConstant& constant);
// "m_IndexArray" holds a motion curve (slots 0 to 6) / a root curve (slots 7 to 13).
bool AnyMotionCurve(const ClipMuscleConstant& constant);
bool AnyRootCurve(const ClipMuscleConstant& constant);

} // namespace kinemo
