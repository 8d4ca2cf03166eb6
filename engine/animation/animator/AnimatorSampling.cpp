// Posing a game object with one clip at one time, outside any playable graph: through the
// game object's Animator when it can take the clip, else by writing the clip's curves directly.
#include "engine/animation/animator/Animator.h"

#include <cmath>
#include <cstring>
#include "engine/animation/AnimationClip.h"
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
    (void)time;
    // A legacy clip and an Animator without a controller take the direct path.
    if (clip.IsLegacy() || m_Controller.Dereference() == nullptr)
        return false;
    // The separate sampling set for muscle clips is not built: every clip takes the direct path.
    return false;
}

void SampleClip(GameObject& gameObject, AnimationClip& clip, int32_t wrapMode, float time)
{
    const AnimationClip::Range range = clip.GetRange();
    const float t = WrapTime(range.first, range.second, wrapMode, time);
    if (Animator* animator = gameObject.QueryComponent<Animator>())
        if (animator->SampleWithAnimator(clip, time))
            return;
    animatorsampling_detail::SampleCurvesDirectly(gameObject.GetTransform(), clip, t);
}
