#include "engine/animation/kinemo/ClipValues.h"
#include <cmath>
#include <cstring>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/KinemoMath.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/kinemo/ValueArray.h"

namespace kinemo
{
namespace
{
struct RotationOrderSigns
{
    float a[4];
    float b[4];
};

const RotationOrderSigns kRotationOrderSigns[6] = {
    {{1, 1, 1, 1}, {-1, 1, -1, 1}}, {{1, 1, 1, 1}, {1, 1, -1, -1}}, {{1, -1, 1, 1}, {-1, 1, 1, 1}},
    {{1, 1, 1, 1}, {-1, 1, 1, -1}}, {{1, -1, 1, 1}, {1, 1, -1, 1}}, {{1, -1, 1, 1}, {1, 1, 1, -1}},
};

const float kClipValuePi = 3.14159265358979f;

float CosOfTurns(float u)
{
    const float r = u - std::nearbyint(u);
    const float d = 0.25f - std::fabs(r);
    const float d2 = d * d;
    return d * (6.283185f + d2 * (-41.34166f + d2 * (81.60182f + d2 * (-76.56862f + d2 * 39.657032f))));
}

bool Masked(const ValueArrayMask* mask, const OffsetPtr<uint8_t> ValueArrayMask::*member, uint32_t i)
{
    return mask != nullptr && (mask->*member)[i] == 0;
}

math::float4 CurveQuaternion(const float* v, uint32_t c)
{
    const float x = v[c], y = v[c + 1], z = v[c + 2], w = v[c + 3];
    const float lengthSquared = x * x + y * y + z * z + w * w;
    if (!(lengthSquared > 1e-30f))
        return math::float4{0, 0, 0, 1};
    const float inverse = 1.0f / std::sqrt(lengthSquared);
    return math::float4{x * inverse, y * inverse, z * inverse, w * inverse};
}

// One position or scale slot: the bound curve triple, or the default with the default flag.
inline void TripleSlot(uint32_t i, const math::float3* defaults, const float* v, const uint16_t* map,
                       math::float3* out, uint8_t* outMask, uint8_t defaultFlag)
{
    const uint16_t c = map != nullptr ? map[i] : kUnboundCurve;
    if (c != kUnboundCurve)
    {
        out[i] = math::float3{v[c], v[c + 1], v[c + 2], 0.0f};
        outMask[i] = 1;
    }
    else
    {
        out[i] = defaults[i];
        outMask[i] = defaultFlag;
    }
}

void TripleSlots(uint32_t count, const math::float3* defaults, const float* v, const uint16_t* map, math::float3* out,
                 uint8_t* outMask, uint8_t defaultFlag, const uint8_t* inputMask)
{
    if (inputMask == nullptr)
        for (uint32_t i = 0; i < count; ++i)
            TripleSlot(i, defaults, v, map, out, outMask, defaultFlag);
    else
        for (uint32_t i = 0; i < count; ++i)
            if (inputMask[i] != 0)
                TripleSlot(i, defaults, v, map, out, outMask, defaultFlag);
}

void PositionSlot(uint32_t i, const ValueArray& defaults, const float* v, const uint16_t* map, ValueArray& out,
                  ValueArrayMask& outMask, uint8_t defaultFlag)
{
    TripleSlot(i, defaults.m_PositionValues.Get(), v, map, out.m_PositionValues.Get(), outMask.m_PositionValues.Get(),
               defaultFlag);
}

void ScaleSlot(uint32_t i, const ValueArray& defaults, const float* v, const uint16_t* map, ValueArray& out,
               ValueArrayMask& outMask, uint8_t defaultFlag)
{
    TripleSlot(i, defaults.m_ScaleValues.Get(), v, map, out.m_ScaleValues.Get(), outMask.m_ScaleValues.Get(),
               defaultFlag);
}

void RotationSlot(uint32_t i, const ValueArray& defaults, const float* v, const ClipValueBinding& binding,
                  ValueArray& out, ValueArrayMask& outMask, uint8_t defaultFlag)
{
    const uint16_t q = binding.rotationCurve != nullptr ? binding.rotationCurve[i] : kUnboundCurve;
    const uint16_t e = binding.eulerCurve != nullptr ? binding.eulerCurve[i] : kUnboundCurve;
    if (q == kUnboundCurve && e == kUnboundCurve)
    {
        out.m_QuaternionValues[i] = defaults.m_QuaternionValues[i];
        outMask.m_QuaternionValues[i] = defaultFlag;
        return;
    }
    if (q != kUnboundCurve)
        out.m_QuaternionValues[i] = CurveQuaternion(v, q);
    else
        out.m_QuaternionValues[i] = EulerToQuaternion(v[e], v[e + 1], v[e + 2], binding.rotationOrder[i]);
    outMask.m_QuaternionValues[i] = 1;
}

void FloatSlots(const ValueArray& defaults, const float* v, const uint16_t* map, ValueArray& out,
                ValueArrayMask& outMask, uint8_t defaultFlag, const ValueArrayMask* inputMask)
{
    const uint8_t* skip = inputMask != nullptr ? inputMask->m_FloatValues.Get() : nullptr;
    const float* fallback = defaults.m_FloatValues.Get();
    float* values = out.m_FloatValues.Get();
    uint8_t* written = outMask.m_FloatValues.Get();
    for (uint32_t i = 0; i < out.m_FloatCount; ++i)
    {
        if (skip != nullptr && skip[i] == 0)
            continue;
        const uint16_t c = map != nullptr ? map[i] : kUnboundCurve;
        if (c != kUnboundCurve)
        {
            values[i] = v[c];
            written[i] = 1;
        }
        else
        {
            values[i] = fallback[i];
            written[i] = defaultFlag;
        }
    }
}

// Bound for a muscle clip whose delta array holds curves c .. c + count - 1.
bool DeltaCovers(const ClipMuscleConstant& constant, uint16_t c, uint32_t count)
{
    return c != kUnboundCurve && constant.m_ValueArrayDelta.Get() != nullptr &&
           uint32_t(c) + count <= constant.m_ValueArrayDeltaCount;
}

struct StartStopRef
{
    float start[4];
    float stop[4];
    float reference[4];
};

void ReadStartStop(const ClipMuscleConstant& constant, uint16_t c, uint32_t count, StartStopRef& out)
{
    const ValueDelta* delta = constant.m_ValueArrayDelta.Get();
    const float* referencePose = constant.m_ValueArrayReferencePose.Get();
    const bool hasReference =
        referencePose != nullptr && uint32_t(c) + count <= constant.m_ValueArrayReferencePoseCount;
    for (uint32_t k = 0; k < 4; ++k)
    {
        out.start[k] = k < count ? delta[c + k].m_Start : 0.0f;
        out.stop[k] = k < count ? delta[c + k].m_Stop : 0.0f;
        out.reference[k] = k < count ? (hasReference ? referencePose[c + k] : out.start[k]) : 0.0f;
    }
}

// The start, stop and reference rotation of quaternion slot i, false when it has no curves.
bool RotationStartStop(const ClipMuscleConstant& constant, const ClipValueBinding& binding, uint32_t i,
                       math::float4& start, math::float4& stop, math::float4& reference)
{
    const uint16_t q = binding.rotationCurve != nullptr ? binding.rotationCurve[i] : kUnboundCurve;
    const uint16_t e = binding.eulerCurve != nullptr ? binding.eulerCurve[i] : kUnboundCurve;
    StartStopRef values;
    if (DeltaCovers(constant, q, 4))
    {
        ReadStartStop(constant, q, 4, values);
        start = math::float4{values.start[0], values.start[1], values.start[2], values.start[3]};
        stop = math::float4{values.stop[0], values.stop[1], values.stop[2], values.stop[3]};
        reference = math::float4{values.reference[0], values.reference[1], values.reference[2], values.reference[3]};
        return true;
    }
    if (q == kUnboundCurve && DeltaCovers(constant, e, 3))
    {
        ReadStartStop(constant, e, 3, values);
        const uint32_t order = binding.rotationOrder[i];
        start = EulerToQuaternion(values.start[0], values.start[1], values.start[2], order);
        stop = EulerToQuaternion(values.stop[0], values.stop[1], values.stop[2], order);
        reference = EulerToQuaternion(values.reference[0], values.reference[1], values.reference[2], order);
        return true;
    }
    return false;
}

bool TripleStartStop(const ClipMuscleConstant& constant, const uint16_t* map, uint32_t i, math::float3& start,
                     math::float3& stop, math::float3& reference)
{
    const uint16_t c = map != nullptr ? map[i] : kUnboundCurve;
    if (!DeltaCovers(constant, c, 3))
        return false;
    StartStopRef values;
    ReadStartStop(constant, c, 3, values);
    start = math::float3{values.start[0], values.start[1], values.start[2], 0.0f};
    stop = math::float3{values.stop[0], values.stop[1], values.stop[2], 0.0f};
    reference = math::float3{values.reference[0], values.reference[1], values.reference[2], 0.0f};
    return true;
}

void StartStopFloatSlots(const ClipMuscleConstant& constant, const ClipValueBinding& binding,
                         const ValueArrayMask& mask, ValueArray& start, ValueArray& stop, ValueArray& reference)
{
    for (uint32_t i = 0; i < start.m_FloatCount; ++i)
    {
        const uint16_t c = binding.floatCurve != nullptr ? binding.floatCurve[i] : kUnboundCurve;
        if (mask.m_FloatValues[i] != 1 || !DeltaCovers(constant, c, 1))
            continue;
        StartStopRef values;
        ReadStartStop(constant, c, 1, values);
        start.m_FloatValues[i] = values.start[0];
        stop.m_FloatValues[i] = values.stop[0];
        reference.m_FloatValues[i] = values.reference[0];
    }
}

void BoneFromSlots(const ValueArray& values, const BoneValueIndex& index, const math::xform& fallback,
                   math::xform& out)
{
    out.t = index.position != -1 ? values.m_PositionValues[index.position] : fallback.t;
    out.q = index.rotation != -1 ? values.m_QuaternionValues[index.rotation] : fallback.q;
    out.s = index.scale != -1 ? values.m_ScaleValues[index.scale] : fallback.s;
}

void BoneToSlots(const math::xform& bone, const BoneValueIndex& index, ValueArray& out)
{
    if (index.position != -1)
        out.m_PositionValues[index.position] = bone.t;
    if (index.rotation != -1)
        out.m_QuaternionValues[index.rotation] = bone.q;
    if (index.scale != -1)
        out.m_ScaleValues[index.scale] = bone.s;
}

// Parents first, from the top ancestor below the stop bone down to `bone`. The depth bound keeps
// a damaged parent chain from recursing without end.
void ChainFromValues(const skeleton::Skeleton& skeleton, const skeleton::SkeletonPose& defaultPose, const ValueArray& values,
                     const BoneValueIndex* boneIndex, const int32_t* boneMap, skeleton::SkeletonPose& output, int32_t bone,
                     int32_t stopBone, uint32_t depth)
{
    if (bone == -1 || bone == stopBone || bone < 0 || uint32_t(bone) >= skeleton.m_Count || depth > skeleton.m_Count)
        return;
    ChainFromValues(skeleton, defaultPose, values, boneIndex, boneMap, output, skeleton.m_Node[bone].m_ParentId,
                    stopBone, depth + 1);
    const int32_t m = boneMap[bone];
    BoneFromSlots(values, boneIndex[m], defaultPose.m_X[m], output.m_X[bone]);
}

void ChainToValues(const skeleton::Skeleton& skeleton, const skeleton::SkeletonPose& pose, const BoneValueIndex* boneIndex,
                   const int32_t* boneMap, ValueArray& output, int32_t bone, int32_t stopBone, uint32_t depth)
{
    if (bone == -1 || bone == stopBone || bone < 0 || uint32_t(bone) >= skeleton.m_Count || depth > skeleton.m_Count)
        return;
    ChainToValues(skeleton, pose, boneIndex, boneMap, output, skeleton.m_Node[bone].m_ParentId, stopBone, depth + 1);
    BoneToSlots(pose.m_X[bone], boneIndex[boneMap[bone]], output);
}
} // namespace

float PolynomialCos(float angle)
{
    return CosOfTurns(angle / (2.0f * kClipValuePi));
}

float PolynomialSin(float angle)
{
    return CosOfTurns(angle / (2.0f * kClipValuePi) - 0.25f);
}

math::float4 EulerToQuaternion(float xDegrees, float yDegrees, float zDegrees, uint32_t order)
{
    const float toHalfRadians = kClipValuePi / 180.0f * 0.5f;
    const float hx = xDegrees * toHalfRadians, hy = yDegrees * toHalfRadians, hz = zDegrees * toHalfRadians;
    const float cx = PolynomialCos(hx), sx = PolynomialSin(hx);
    const float cy = PolynomialCos(hy), sy = PolynomialSin(hy);
    const float cz = PolynomialCos(hz), sz = PolynomialSin(hz);
    const RotationOrderSigns& row = kRotationOrderSigns[order < 6 ? order : 0];
    const float p[4] = {sx * cz, sx * sz, cx * sz, cx * cz};
    const float r[4] = {cx * sz, cx * cz, sx * cz, sx * sz};
    float q[4];
    for (int k = 0; k < 4; ++k)
        q[k] = row.a[k] * cy * p[k] + row.b[k] * sy * r[k];
    return math::float4{q[0], q[1], q[2], q[3]};
}

void ClipOutputToValues(const ValueArray& defaults, const float* curveValues, const ClipValueBinding& binding,
                        uint32_t intStride, ValueArray& output, ValueArrayMask& outputMask, uint8_t defaultFlag,
                        const ValueArrayMask* inputMask)
{
    TripleSlots(output.m_PositionCount, defaults.m_PositionValues.Get(), curveValues, binding.positionCurve,
                output.m_PositionValues.Get(), outputMask.m_PositionValues.Get(), defaultFlag,
                inputMask != nullptr ? inputMask->m_PositionValues.Get() : nullptr);
    for (uint32_t i = 0; i < output.m_QuaternionCount; ++i)
        if (!Masked(inputMask, &ValueArrayMask::m_QuaternionValues, i))
            RotationSlot(i, defaults, curveValues, binding, output, outputMask, defaultFlag);
    TripleSlots(output.m_ScaleCount, defaults.m_ScaleValues.Get(), curveValues, binding.scaleCurve,
                output.m_ScaleValues.Get(), outputMask.m_ScaleValues.Get(), defaultFlag,
                inputMask != nullptr ? inputMask->m_ScaleValues.Get() : nullptr);
    // Integer slots ignore the input mask.
    for (uint32_t i = 0; i < output.m_IntCount; ++i)
    {
        const uint16_t c = binding.intCurve != nullptr ? binding.intCurve[i] : kUnboundCurve;
        const float value = c != kUnboundCurve ? curveValues[c] : -1.0f;
        // A curve value outside the table (negative, not finite, or past its end) takes the
        // default rather than reading beyond the clip's object table.
        if (c != kUnboundCurve && binding.intTable != nullptr && value >= 0.0f &&
            value < float(binding.intTableCount))
        {
            const uint32_t k = uint32_t(value);
            int32_t entry;
            std::memcpy(&entry, binding.intTable + size_t(k) * intStride, sizeof(entry));
            output.m_IntValues[i] = entry;
            outputMask.m_IntValues[i] = 1;
        }
        else
        {
            output.m_IntValues[i] = defaults.m_IntValues[i];
            outputMask.m_IntValues[i] = defaultFlag;
        }
    }
    FloatSlots(defaults, curveValues, binding.floatCurve, output, outputMask, defaultFlag, inputMask);
}

void FloatBufferToValues(const ValueArray& defaults, const float* buffer, const ClipValueBinding& binding,
                         ValueArray& output, ValueArrayMask& outputMask, uint8_t defaultFlag,
                         const ValueArrayMask* inputMask)
{
    FloatSlots(defaults, buffer, binding.floatCurve, output, outputMask, defaultFlag, inputMask);
}

void ClipOutputToValueTriple(int32_t positionSlot, int32_t rotationSlot, int32_t scaleSlot, const ValueArray& defaults,
                             const float* curveValues, const ClipValueBinding& binding, ValueArray& output,
                             ValueArrayMask& outputMask, uint8_t defaultFlag)
{
    if (positionSlot != -1)
        PositionSlot(uint32_t(positionSlot), defaults, curveValues, binding.positionCurve, output, outputMask,
                     defaultFlag);
    if (rotationSlot != -1)
        RotationSlot(uint32_t(rotationSlot), defaults, curveValues, binding, output, outputMask, defaultFlag);
    if (scaleSlot != -1)
        ScaleSlot(uint32_t(scaleSlot), defaults, curveValues, binding.scaleCurve, output, outputMask, defaultFlag);
}

void ClipStartStopValues(const ClipMuscleConstant& constant, const ClipValueBinding& binding,
                         const ValueArrayMask& mask, ValueArray& start, ValueArray& stop, ValueArray& reference)
{
    for (uint32_t i = 0; i < start.m_PositionCount; ++i)
        if (mask.m_PositionValues[i] == 1)
            TripleStartStop(constant, binding.positionCurve, i, start.m_PositionValues[i], stop.m_PositionValues[i],
                            reference.m_PositionValues[i]);
    for (uint32_t i = 0; i < start.m_QuaternionCount; ++i)
    {
        math::float4 a, b, r;
        if (mask.m_QuaternionValues[i] == 1 && RotationStartStop(constant, binding, i, a, b, r))
        {
            start.m_QuaternionValues[i] = a;
            stop.m_QuaternionValues[i] = b;
            reference.m_QuaternionValues[i] = r;
        }
    }
    for (uint32_t i = 0; i < start.m_ScaleCount; ++i)
        if (mask.m_ScaleValues[i] == 1)
            TripleStartStop(constant, binding.scaleCurve, i, start.m_ScaleValues[i], stop.m_ScaleValues[i],
                            reference.m_ScaleValues[i]);
    StartStopFloatSlots(constant, binding, mask, start, stop, reference);
}

void ClipStartStopFloats(const ClipMuscleConstant& constant, const ClipValueBinding& binding,
                         const ValueArrayMask& mask, ValueArray& start, ValueArray& stop, ValueArray& reference)
{
    StartStopFloatSlots(constant, binding, mask, start, stop, reference);
}

void ClipStartStopTriple(int32_t positionSlot, int32_t rotationSlot, int32_t scaleSlot,
                         const ClipMuscleConstant& constant, const ClipValueBinding& binding,
                         const ValueArrayMask& mask, math::xform& start, math::xform& stop, math::xform& reference)
{
    const math::float3 zero{0, 0, 0, 0};
    const math::float3 one{1, 1, 1, 0};
    const math::float4 identity{0, 0, 0, 1};
    if (positionSlot == -1 || mask.m_PositionValues[positionSlot] != 1 ||
        !TripleStartStop(constant, binding.positionCurve, uint32_t(positionSlot), start.t, stop.t, reference.t))
        start.t = stop.t = reference.t = zero;
    if (rotationSlot == -1 || mask.m_QuaternionValues[rotationSlot] != 1 ||
        !RotationStartStop(constant, binding, uint32_t(rotationSlot), start.q, stop.q, reference.q))
        start.q = stop.q = reference.q = identity;
    if (scaleSlot == -1 || mask.m_ScaleValues[scaleSlot] != 1 ||
        !TripleStartStop(constant, binding.scaleCurve, uint32_t(scaleSlot), start.s, stop.s, reference.s))
        start.s = stop.s = reference.s = one;
}

void SkeletonPoseFromValues(const skeleton::Skeleton& skeleton, const skeleton::SkeletonPose& defaultPose, const ValueArray& values,
                            const BoneValueIndex* boneIndex, skeleton::SkeletonPose& output, const int32_t* skipList,
                            int32_t firstBone)
{
    for (int32_t b = firstBone < 0 ? 0 : firstBone; b < int32_t(skeleton.m_Count); ++b)
    {
        if (skipList != nullptr && skipList[b] != -1)
            continue;
        BoneFromSlots(values, boneIndex[b], defaultPose.m_X[b], output.m_X[b]);
    }
}

void ValuesFromSkeletonPose(uint32_t boneCount, const skeleton::SkeletonPose& pose, const BoneValueIndex* boneIndex,
                            ValueArray& output)
{
    for (uint32_t b = 0; b < boneCount; ++b)
        BoneToSlots(pose.m_X[b], boneIndex[b], output);
}

void SkeletonChainFromValues(const skeleton::Skeleton& skeleton, const skeleton::SkeletonPose& defaultPose, const ValueArray& values,
                             const BoneValueIndex* boneIndex, const int32_t* boneMap, skeleton::SkeletonPose& output,
                             int32_t bone, int32_t stopBone)
{
    ChainFromValues(skeleton, defaultPose, values, boneIndex, boneMap, output, bone, stopBone, 0);
}

void ValuesFromSkeletonChain(const skeleton::Skeleton& skeleton, const skeleton::SkeletonPose& pose, const BoneValueIndex* boneIndex,
                             const int32_t* boneMap, ValueArray& output, int32_t bone, int32_t stopBone)
{
    ChainToValues(skeleton, pose, boneIndex, boneMap, output, bone, stopBone, 0);
}

} // namespace kinemo
