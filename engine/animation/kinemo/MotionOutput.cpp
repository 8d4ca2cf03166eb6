#include "engine/animation/kinemo/MotionOutput.h"
#include <new>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/KinemoBlob.h"
#include "engine/animation/kinemo/HumanPoseOps.h"
#include "engine/animation/kinemo/KinemoMemory.h"
#include "engine/animation/kinemo/ValueArray.h"

namespace kinemo
{
namespace motionblend
{
using math::float3;
using math::float4;
using math::xform;

struct Selection
{
    bool root;
    bool leftFoot;
    bool rightFoot;
    bool xzWeight;
};

Selection Select(int32_t hasRootMotion, bool isHuman, const HumanPoseMask& mask)
{
    Selection s{false, false, false, false};
    const bool rootMotion = (hasRootMotion & 1) != 0;
    if (!rootMotion && !isHuman)
        return s;
    s.root = rootMotion || human::HumanPoseMaskTest(mask, human::kHumanMaskRootBit);
    if (isHuman)
    {
        s.leftFoot = human::HumanPoseMaskTest(mask, human::kHumanMaskFirstGoalBit);
        s.rightFoot = human::HumanPoseMaskTest(mask, human::kHumanMaskFirstGoalBit + 1);
        s.xzWeight = true;
    }
    return s;
}

xform ClipMotionOutput::*const kRootTransforms[5] = {&ClipMotionOutput::rootX, &ClipMotionOutput::motionX,
                                                     &ClipMotionOutput::motionStartX, &ClipMotionOutput::motionStopX,
                                                     &ClipMotionOutput::deltaX};

void AddWeighted(float4& d, const float4& s, float w)
{
    d.x += w * s.x;
    d.y += w * s.y;
    d.z += w * s.z;
    d.w += w * s.w;
}

void AddWeighted3(float3& d, const float3& s, float w)
{
    d.x += w * s.x;
    d.y += w * s.y;
    d.z += w * s.z;
}

float4 Aligned(const float4& q, const float4& reference)
{
    const float dot = q.x * reference.x + q.y * reference.y + q.z * reference.z + q.w * reference.w;
    return dot < 0.0f ? float4{-q.x, -q.y, -q.z, -q.w} : q;
}

float4 NormalizedQ(const float4& q)
{
    float4 r;
    math::Store(math::QuatNormalize(math::Load(q)), r);
    return r;
}

void AccumulateX(xform& d, const xform& s, float w)
{
    AddWeighted3(d.t, s.t, w);
    AddWeighted(d.q, Aligned(s.q, d.q), w);
}

float Lerp(float a, float b, float t)
{
    return a + t * (b - a);
}

float3 Lerp3(const float3& a, const float3& b, float t)
{
    return float3{Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), Lerp(a.z, b.z, t), Lerp(a.w, b.w, t)};
}

void LerpX(xform& d, const xform& s, float t)
{
    d.t = Lerp3(d.t, s.t, t);
    d.s = Lerp3(d.s, s.s, t);
    const float4 a = Aligned(s.q, d.q);
    d.q = NormalizedQ(float4{Lerp(d.q.x, a.x, t), Lerp(d.q.y, a.y, t), Lerp(d.q.z, a.z, t), Lerp(d.q.w, a.w, t)});
}

void FinishQ(float4& q, float remainder)
{
    q = NormalizedQ(float4{q.x, q.y, q.z, q.w + remainder});
}

float Max(float a, float b)
{
    return a > b ? a : b;
}

void ResetSharedFields(ClipMotionOutput& output)
{
    output.deltaTime = 0.0f;
    output.velocity = float4{0, 0, 0, 0};
    output.angularVelocity = float4{0, 0, 0, 0};
    output.leftFootSpeedT = output.leftFootSpeedQ = output.rightFootSpeedT = output.rightFootSpeedQ = 0.0f;
    output.motionStartX = output.motionStopX = output.deltaX = math::IdentityXform();
    output.leftFootX = output.rightFootX = output.leftFootDeltaX = output.rightFootDeltaX = math::IdentityXform();
}

} // namespace motionblend

void ResetMotionOutput(ClipMotionOutput& output)
{
    motionblend::ResetSharedFields(output);
    output.rootX = output.motionX = math::IdentityXform();
    output.gravityWeight = 0.0f;
    output.motionXZWeight = 0.0f;
}

void ResetMotionOutputKeepRoot(ClipMotionOutput& output)
{
    motionblend::ResetSharedFields(output);
}

void ClearMotionOutputForAccumulate(ClipMotionOutput& output)
{
    const math::xform cleared{math::float3{0, 0, 0, 0}, math::float4{0, 0, 0, 0}, math::float3{1, 1, 1, 1}};
    for (math::xform ClipMotionOutput::*member : motionblend::kRootTransforms)
        output.*member = cleared;
    output.leftFootX = output.rightFootX = output.leftFootDeltaX = output.rightFootDeltaX = cleared;
    output.velocity = math::float4{0, 0, 0, 0};
    output.angularVelocity = math::float4{0, 0, 0, 0};
    output.leftFootSpeedT = output.leftFootSpeedQ = output.rightFootSpeedT = output.rightFootSpeedQ = 0.0f;
    output.gravityWeight = 0.0f;
    output.motionXZWeight = 0.0f;
}

void CopyMotionOutput(ClipMotionOutput& destination, const ClipMotionOutput& source, int32_t hasRootMotion,
                      bool isHuman, const HumanPoseMask& mask)
{
    const motionblend::Selection s = motionblend::Select(hasRootMotion, isHuman, mask);
    if (s.root)
    {
        destination.velocity = source.velocity;
        destination.angularVelocity = source.angularVelocity;
        destination.gravityWeight = source.gravityWeight;
        for (math::xform ClipMotionOutput::*member : motionblend::kRootTransforms)
            destination.*member = source.*member;
    }
    if (s.leftFoot)
    {
        destination.leftFootX = source.leftFootX;
        destination.leftFootDeltaX = source.leftFootDeltaX;
        destination.leftFootSpeedT = source.leftFootSpeedT;
        destination.leftFootSpeedQ = source.leftFootSpeedQ;
    }
    if (s.rightFoot)
    {
        destination.rightFootX = source.rightFootX;
        destination.rightFootDeltaX = source.rightFootDeltaX;
        destination.rightFootSpeedT = source.rightFootSpeedT;
        destination.rightFootSpeedQ = source.rightFootSpeedQ;
    }
    if (s.xzWeight)
        destination.motionXZWeight = source.motionXZWeight;
}

void AccumulateMotionOutput(ClipMotionOutput& destination, const ClipMotionOutput& source, int32_t hasRootMotion,
                            bool isHuman, const HumanPoseMask& mask, float weight)
{
    using namespace motionblend;
    const Selection s = Select(hasRootMotion, isHuman, mask);
    if (s.root)
    {
        AddWeighted(destination.velocity, source.velocity, weight);
        AddWeighted(destination.angularVelocity, source.angularVelocity, weight);
        destination.gravityWeight += weight * source.gravityWeight;
        for (math::xform ClipMotionOutput::*member : kRootTransforms)
            AccumulateX(destination.*member, source.*member, weight);
    }
    if (s.leftFoot)
    {
        AccumulateX(destination.leftFootX, source.leftFootX, weight);
        AccumulateX(destination.leftFootDeltaX, source.leftFootDeltaX, weight);
        destination.leftFootSpeedT = Max(destination.leftFootSpeedT, source.leftFootSpeedT);
        destination.leftFootSpeedQ = Max(destination.leftFootSpeedQ, source.leftFootSpeedQ);
    }
    if (s.rightFoot)
    {
        AccumulateX(destination.rightFootX, source.rightFootX, weight);
        AccumulateX(destination.rightFootDeltaX, source.rightFootDeltaX, weight);
        destination.rightFootSpeedT = Max(destination.rightFootSpeedT, source.rightFootSpeedT);
        destination.rightFootSpeedQ = Max(destination.rightFootSpeedQ, source.rightFootSpeedQ);
    }
    if (s.xzWeight)
        destination.motionXZWeight += weight * source.motionXZWeight;
}

void FinishMotionOutput(ClipMotionOutput& output, int32_t hasRootMotion, bool isHuman, const HumanPoseMask& mask,
                        const float* weightSum)
{
    using namespace motionblend;
    const Selection s = Select(hasRootMotion, isHuman, mask);
    const float W = *weightSum;
    if (s.root && W > 0.0f)
        output.gravityWeight /= W;
    float r = 1.0f - W;
    r = r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
    if (s.root)
        for (math::xform ClipMotionOutput::*member : kRootTransforms)
            FinishQ((output.*member).q, r);
    if (s.leftFoot)
    {
        FinishQ(output.leftFootX.q, r);
        FinishQ(output.leftFootDeltaX.q, r);
    }
    if (s.rightFoot)
    {
        FinishQ(output.rightFootX.q, r);
        FinishQ(output.rightFootDeltaX.q, r);
    }
    if (isHuman && W > 0.0f)
        output.motionXZWeight /= W;
}

void LerpMotionOutput(ClipMotionOutput& destination, const ClipMotionOutput& source, int32_t hasRootMotion,
                      bool isHuman, const HumanPoseMask& mask, float t)
{
    using namespace motionblend;
    if (!(t < 1.0f))
    {
        CopyMotionOutput(destination, source, hasRootMotion, isHuman, mask);
        return;
    }
    const Selection s = Select(hasRootMotion, isHuman, mask);
    if (s.root)
    {
        const float3 v = Lerp3(float3{destination.velocity.x, destination.velocity.y, destination.velocity.z,
                                      destination.velocity.w},
                               float3{source.velocity.x, source.velocity.y, source.velocity.z, source.velocity.w}, t);
        destination.velocity = float4{v.x, v.y, v.z, v.w};
        const float3 a = Lerp3(float3{destination.angularVelocity.x, destination.angularVelocity.y,
                                      destination.angularVelocity.z, destination.angularVelocity.w},
                               float3{source.angularVelocity.x, source.angularVelocity.y, source.angularVelocity.z,
                                      source.angularVelocity.w},
                               t);
        destination.angularVelocity = float4{a.x, a.y, a.z, a.w};
        destination.gravityWeight = Lerp(destination.gravityWeight, source.gravityWeight, t);
        for (math::xform ClipMotionOutput::*member : kRootTransforms)
            LerpX(destination.*member, source.*member, t);
    }
    if (s.leftFoot)
    {
        LerpX(destination.leftFootX, source.leftFootX, t);
        LerpX(destination.leftFootDeltaX, source.leftFootDeltaX, t);
        destination.leftFootSpeedT = Max(destination.leftFootSpeedT, source.leftFootSpeedT);
        destination.leftFootSpeedQ = Max(destination.leftFootSpeedQ, source.leftFootSpeedQ);
    }
    if (s.rightFoot)
    {
        LerpX(destination.rightFootX, source.rightFootX, t);
        LerpX(destination.rightFootDeltaX, source.rightFootDeltaX, t);
        destination.rightFootSpeedT = Max(destination.rightFootSpeedT, source.rightFootSpeedT);
        destination.rightFootSpeedQ = Max(destination.rightFootSpeedQ, source.rightFootSpeedQ);
    }
    if (s.xzWeight)
        destination.motionXZWeight = Lerp(destination.motionXZWeight, source.motionXZWeight, t);
}

AnimationNodeResult* CreateNodeResult(const ValueArrayConstant* constant, bool hasRootMotion, bool isHuman,
                                      uint32_t options, memory::Allocator& allocator)
{
    using namespace motionblend;
    AnimationNodeResult* result = NewKinemoRecord<AnimationNodeResult>(allocator);
    if (result == nullptr)
        return nullptr;
    result->values = CreateValueArray(constant, allocator);
    result->valuesMask = CreateValueArrayMask(constant, allocator);
    if (hasRootMotion || isHuman)
    {
        result->motion = NewKinemoRecord<ClipMotionOutput>(allocator);
        if (result->motion != nullptr)
            ResetMotionOutput(*result->motion);
    }
    if (isHuman)
    {
        result->humanPose = NewKinemoRecord<HumanPose>(allocator);
        if ((options & 1u) == 0)
            result->extraHumanPose = NewKinemoRecord<HumanPose>(allocator);
    }
    return result;
}

void DestroyNodeResult(AnimationNodeResult* result, memory::Allocator& allocator)
{
    if (result == nullptr)
        return;
    DestroyValueArray(result->values, allocator);
    DestroyValueArrayMask(result->valuesMask, allocator);
    allocator.Deallocate(result->motion);
    allocator.Deallocate(result->humanPose);
    allocator.Deallocate(result->extraHumanPose);
    allocator.Deallocate(result);
}

void CopyNodeResult(const AnimationNodeResult& source, AnimationNodeResult& destination, int32_t hasRootMotion,
                    bool isHuman, const HumanPoseMask& mask)
{
    if (source.values != nullptr && destination.values != nullptr)
        ValueArrayCopy(*source.values, *destination.values);
    if (source.valuesMask != nullptr && destination.valuesMask != nullptr)
        ValueArrayMaskCopy(*source.valuesMask, *destination.valuesMask);
    CopyNodeMotion(source, destination, hasRootMotion, isHuman, mask);
    if (isHuman)
        CopyNodeHumanPoses(source, destination, mask);
}

void CopyNodeMotion(const AnimationNodeResult& source, AnimationNodeResult& destination, int32_t hasRootMotion,
                    bool isHuman, const HumanPoseMask& mask)
{
    if (source.motion != nullptr && destination.motion != nullptr)
        CopyMotionOutput(*destination.motion, *source.motion, hasRootMotion, isHuman, mask);
}

void CopyNodeHumanPoses(const AnimationNodeResult& source, AnimationNodeResult& destination,
                        const HumanPoseMask& mask)
{
    if (source.humanPose != nullptr && destination.humanPose != nullptr)
        human::CopyHumanPoseMasked(*destination.humanPose, *source.humanPose, mask);
    if (source.extraHumanPose != nullptr && destination.extraHumanPose != nullptr)
        human::CopyHumanPoseMasked(*destination.extraHumanPose, *source.extraHumanPose, mask);
}

void ResetNodeMotion(AnimationNodeResult& result)
{
    if (result.motion != nullptr)
        ResetMotionOutput(*result.motion);
    result.motionFlag = 0;
}

void ResetNodeHumanPoses(AnimationNodeResult& result)
{
    if (result.humanPose != nullptr)
        human::ResetHumanPose(*result.humanPose);
    if (result.extraHumanPose != nullptr)
        human::ResetHumanPose(*result.extraHumanPose);
    result.humanPoseFlag = 0;
}

} // namespace kinemo
