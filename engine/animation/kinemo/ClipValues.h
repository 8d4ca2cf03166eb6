#pragma once
// Moving values between a sampled clip (one float per curve), value arrays and skeleton poses:
// curve values through a clip's binding maps (Euler curves become quaternions), the start, stop
// and reference values of the bound values, and transform slots to and from poses.
#include <cstdint>

namespace kinemo
{
struct ValueArray;
struct ValueArrayMask;
struct ClipMuscleConstant;
namespace skeleton
{
struct Skeleton;
struct SkeletonPose;
}
namespace math
{
struct float4;
struct xform;
}

const uint16_t kUnboundCurve = 0xFFFF;

// Per slot of each kind, the number of the slot's first curve in the clip (kUnboundCurve when
// the clip does not animate it). The seven maps are owned by their animation set entry.
struct ClipValueBinding
{
    uint16_t* positionCurve = nullptr;
    uint16_t* rotationCurve = nullptr;  // four quaternion curves
    uint16_t* eulerCurve = nullptr;     // three Euler-angle curves, degrees
    uint16_t* rotationOrder = nullptr;  // 0 to 5, for eulerCurve
    uint16_t* scaleCurve = nullptr;
    uint16_t* floatCurve = nullptr;
    uint16_t* intCurve = nullptr;
    const uint8_t* intTable = nullptr;  // not owned: the clip's object table
    uint32_t intTableCount = 0;         // entries of intTable; integer values are checked against it
};

struct BoneValueIndex
{
    int32_t position = -1;
    int32_t rotation = -1;
    int32_t scale = -1;
};

// Quaternion (x, y, z, w) of Euler angles in degrees for rotation order 0 to 5; not normalised.
math::float4 EulerToQuaternion(float xDegrees, float yDegrees, float zDegrees, uint32_t order);
// The core's polynomial sine and cosine (about 1e-6 absolute).
float PolynomialCos(float angle);
float PolynomialSin(float angle);

void ClipOutputToValues(const ValueArray& defaults, const float* curveValues, const ClipValueBinding& binding,
                        uint32_t intStride, ValueArray& output, ValueArrayMask& outputMask, uint8_t defaultFlag,
                        const ValueArrayMask* inputMask);
void FloatBufferToValues(const ValueArray& defaults, const float* buffer, const ClipValueBinding& binding,
                         ValueArray& output, ValueArrayMask& outputMask, uint8_t defaultFlag,
                         const ValueArrayMask* inputMask);
void ClipOutputToValueTriple(int32_t positionSlot, int32_t rotationSlot, int32_t scaleSlot, const ValueArray& defaults,
                             const float* curveValues, const ClipValueBinding& binding, ValueArray& output,
                             ValueArrayMask& outputMask, uint8_t defaultFlag);

void ClipStartStopValues(const ClipMuscleConstant& constant, const ClipValueBinding& binding,
                         const ValueArrayMask& mask, ValueArray& start, ValueArray& stop, ValueArray& reference);
void ClipStartStopFloats(const ClipMuscleConstant& constant, const ClipValueBinding& binding,
                         const ValueArrayMask& mask, ValueArray& start, ValueArray& stop, ValueArray& reference);
void ClipStartStopTriple(int32_t positionSlot, int32_t rotationSlot, int32_t scaleSlot,
                         const ClipMuscleConstant& constant, const ClipValueBinding& binding,
                         const ValueArrayMask& mask, math::xform& start, math::xform& stop, math::xform& reference);

void SkeletonPoseFromValues(const skeleton::Skeleton& skeleton, const skeleton::SkeletonPose& defaultPose, const ValueArray& values,
                            const BoneValueIndex* boneIndex, skeleton::SkeletonPose& output, const int32_t* skipList,
                            int32_t firstBone);
void ValuesFromSkeletonPose(uint32_t boneCount, const skeleton::SkeletonPose& pose, const BoneValueIndex* boneIndex,
                            ValueArray& output);
void SkeletonChainFromValues(const skeleton::Skeleton& skeleton, const skeleton::SkeletonPose& defaultPose, const ValueArray& values,
                             const BoneValueIndex* boneIndex, const int32_t* boneMap, skeleton::SkeletonPose& output,
                             int32_t bone, int32_t stopBone);
void ValuesFromSkeletonChain(const skeleton::Skeleton& skeleton, const skeleton::SkeletonPose& pose, const BoneValueIndex* boneIndex,
                             const int32_t* boneMap, ValueArray& output, int32_t bone, int32_t stopBone);

} // namespace kinemo
