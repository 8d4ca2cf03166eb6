// Posing a game object with one clip at one time, outside any playable graph: through the
// game object's Animator when it can take the clip, else by writing the clip's curves directly.
#include "engine/animation/animator/Animator.h"

#include <cmath>
#include <cstring>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/AnimationSetBindings.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/kinemo/ClipSample.h"
#include "engine/animation/kinemo/HumanPoseOps.h"
#include "engine/animation/kinemo/HumanRetarget.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/module/AnimatorBindingSupport.h"
#include "engine/animation/legacy/AnimationState.h"
#include "engine/animation/module/PropertyBindingCache.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"

namespace animatorsampling_detail
{
const float kSampleDegreesToRadians = 0.017453294f;

// The transform at `path` below `root` ("" is the root itself); null when a name is missing.
Transform* FindByPath(Transform& root, const core::string& path)
{
    Transform* current = &root;
    size_t start = 0;
    while (current != nullptr && start < path.size())
    {
        size_t end = path.find('/', start);
        if (end == core::string::npos)
            end = path.size();
        const size_t length = end - start;
        Transform* next = nullptr;
        for (Transform* child : current->GetChildren())
        {
            const char* name = child->GetGameObjectName();
            if (std::strlen(name) == length && std::memcmp(name, path.c_str() + start, length) == 0)
            {
                next = child;
                break;
            }
        }
        current = next;
        start = end + 1;
    }
    return current;
}

Quaternionf NormalisedOrIdentity(const Quaternionf& q)
{
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return length < 1e-5f ? Quaternionf(0, 0, 0, 1) : Quaternionf(q.x / length, q.y / length, q.z / length, q.w / length);
}

void SampleCurvesDirectly(Transform& root, AnimationClip& clip, float t)
{
    for (QuaternionCurve& c : clip.GetRotationCurves())
        if (c.curve.GetKeyCount() > 0)
            if (Transform* target = FindByPath(root, c.path))
                target->SetLocalRotationWithoutNotification(NormalisedOrIdentity(c.curve.EvaluateClamp(t)));
    for (Vector3Curve& c : clip.GetEulerCurves())
        if (c.curve.GetKeyCount() > 0)
            if (Transform* target = FindByPath(root, c.path))
            {
                const Vector3f degrees = c.curve.EvaluateClamp(t);
                target->SetLocalRotationWithoutNotification(
                    EulerToQuaternion(degrees * kSampleDegreesToRadians, kOrderZXY));
            }
    for (Vector3Curve& c : clip.GetPositionCurves())
        if (c.curve.GetKeyCount() > 0)
            if (Transform* target = FindByPath(root, c.path))
                target->SetLocalPositionWithoutNotification(c.curve.EvaluateClamp(t));
    for (Vector3Curve& c : clip.GetScaleCurves())
        if (c.curve.GetKeyCount() > 0)
            if (Transform* target = FindByPath(root, c.path))
                target->SetLocalScaleWithoutNotification(c.curve.EvaluateClamp(t));
    for (FloatCurve& c : clip.GetFloatCurves())
    {
        if (c.curve.GetKeyCount() == 0)
            continue;
        GenericBinding binding;
        AnimationBindingCache::CreateGenericBinding(c.path.c_str(), c.classID, c.script, c.attribute.c_str(), false,
                                                    binding);
        BoundProperty bound;
        if (AnimationBindingCache::BindGenericBinding(binding, root, bound) == nullptr || bound.target == nullptr)
            continue;
        SetBoundFloat(bound, c.curve.EvaluateClamp(t));
        AwakeBoundTarget(*bound.target);
    }
    root.FlushPendingChangeMessages(0);
}
} // namespace animatorsampling_detail

bool Animator::SampleWithAnimator(AnimationClip& clip, float time)
{
    namespace d = animatorsampling_detail;
    // A legacy clip and an Animator without a controller take the direct path.
    if (clip.IsLegacy() || m_Controller.Dereference() == nullptr)
        return false;
    const kinemo::ClipMuscleConstant* muscle = clip.GetMuscleClipPointer();
    if (muscle == nullptr || muscle->m_Clip.IsNull() || !EnsureInitialised())
        return false;
    stateFlags |= kAnimatorSampling;
    // The clip's values at the time (its curves clamp outside their range).
    kinemo::memory::KinemoAllocator temp(kMemTempAlloc);
    const kinemo::Clip& curves = *muscle->m_Clip;
    const uint32_t valueCount = kinemo::ClipValueCount(*muscle);
    kinemo::ClipSampleMemory* memory = kinemo::CreateClipSampleMemoryForCount(curves, valueCount, temp);
    kinemo::ClipSampleOutput* output = kinemo::CreateClipSampleOutputOfCount(valueCount, temp);
    if (memory != nullptr && output != nullptr)
    {
        kinemo::SampleClip(curves, time, *memory, *output);
        Transform& own = GetGameObject().GetTransform();
        Transform* root = FindAvatarRoot();
        if (root == nullptr)
            root = &own;
        dynamic_array<TransformRecord> records(kMemTempAlloc);
        CollectTransformRecords(*root, nullptr, nullptr, 0, records);
        auto find = [&records](uint32_t pathHash) -> Transform* {
            for (const TransformRecord& record : records)
                if (record.pathHash == pathHash)
                    return record.transform;
            return nullptr;
        };
        // Generic bindings in curve order: transforms, then component fields and objects.
        uint32_t curve = 0;
        const AnimationClipBindingConstant& bindings = clip.GetBindingConstant();
        for (const GenericBinding& binding : bindings.genericBindings)
        {
            const uint32_t count = GetBindingCurveCount(binding);
            if (curve + count > valueCount)
                break;
            const float* v = output->values + curve;
            curve += count;
            if (binding.customType == kMuscleBindingCustomType)
                continue;
            if (binding.typeID == kBindingTransformClassID)
            {
                Transform* target = find(binding.path);
                if (target == nullptr)
                    continue;
                if (binding.attribute == 1)
                    target->SetLocalPositionWithoutNotification(Vector3f(v[0], v[1], v[2]));
                else if (binding.attribute == 2)
                    target->SetLocalRotationWithoutNotification(d::NormalisedOrIdentity(Quaternionf(v[0], v[1], v[2], v[3])));
                else if (binding.attribute == 3)
                    target->SetLocalScaleWithoutNotification(Vector3f(v[0], v[1], v[2]));
                else if (binding.attribute == 4)
                    target->SetLocalRotationWithoutNotification(
                        EulerToQuaternion(Vector3f(v[0], v[1], v[2]) * d::kSampleDegreesToRadians, kOrderZXY));
                continue;
            }
            BoundProperty bound;
            if (AnimationBindingCache::BindGenericBinding(binding, *root, bound) == nullptr || bound.target == nullptr)
                continue;
            if (binding.isPPtrCurve != 0)
            {
                const int32_t index = int32_t(v[0]);
                if (index >= 0 && size_t(index) < bindings.pptrCurveMapping.size())
                    SetBoundObject(bound, bindings.pptrCurveMapping[size_t(index)].GetInstanceID());
            }
            else
                SetBoundFloat(bound, v[0]);
        }
        // Human clips: the muscles' pose retargeted onto the skeleton.
        const kinemo::AvatarConstant* constant = evaluationSet.avatarConstant;
        if (constant != nullptr && kinemo::AvatarConstantIsHuman(*constant) && kinemo::AnyHumanCurve(*muscle))
        {
            const kinemo::human::Human& human = *constant->m_Human;
            const kinemo::skeleton::Skeleton& skeleton = *human.m_Skeleton;
            kinemo::skeleton::SkeletonPose* local = kinemo::skeleton::CreateSkeletonPose(skeleton, temp);
            kinemo::skeleton::SkeletonPose* global = kinemo::skeleton::CreateSkeletonPose(skeleton, temp);
            if (local != nullptr && global != nullptr)
            {
                if (!human.m_SkeletonPose.IsNull() && human.m_SkeletonPose->m_Count == skeleton.m_Count)
                    kinemo::skeleton::CopySkeletonPose(*human.m_SkeletonPose, *local);
                kinemo::HumanPose pose;
                kinemo::human::ResetHumanPose(pose);
                kinemo::human::HumanPoseFromValues(*muscle, output->values, pose);
                kinemo::HumanPose work;
                kinemo::human::ApplyHumanPoseToSkeleton(human, pose, nullptr, kinemo::math::IdentityXform(), work,
                                                        *local, *global);
                kinemo::skeleton::SkeletonPoseComputeGlobal(skeleton, *local, *global);
                const Vector3f p = own.GetPosition();
                const Quaternionf q = own.GetRotation();
                const Vector3f sc = own.GetWorldScale();
                WriteHumanSkeleton(*global, kinemo::math::xform{kinemo::math::MakeFloat3(p.x, p.y, p.z),
                                                                kinemo::math::MakeFloat4(q.x, q.y, q.z, q.w),
                                                                kinemo::math::MakeFloat3(sc.x, sc.y, sc.z)});
            }
            kinemo::skeleton::DestroySkeletonPose(local, temp);
            kinemo::skeleton::DestroySkeletonPose(global, temp);
        }
        own.FlushPendingChangeMessages(m_UpdateMode == 1 ? 0x40 : 0);
    }
    kinemo::DestroyClipSampleOutput(output, temp);
    kinemo::DestroyClipSampleMemory(memory, temp);
    stateFlags &= ~uint32_t(kAnimatorSampling);
    return memory != nullptr && output != nullptr;
}

void SampleClipOnGameObject(GameObject& gameObject, AnimationClip& clip, int32_t wrapMode, float time)
{
    const AnimationClip::Range range = clip.GetRange();
    const float t = WrapTime(range.first, range.second, wrapMode, time);
    if (Animator* animator = gameObject.QueryComponent<Animator>())
        if (animator->SampleWithAnimator(clip, time))
            return;
    animatorsampling_detail::SampleCurvesDirectly(gameObject.GetTransform(), clip, t);
}
