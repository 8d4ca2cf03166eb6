#pragma once
// Behaviours that move a transform every frame: AttachFollower (kept at a per-id preset
// placement on a target, scaled with it), OffsetFollower (a fixed offset and rotation in a
// target's frame), CurveMotion (local position along three curves and scale along a fourth over
// a duration, then a callback) and RandomShake (the main camera's random shake attenuated by a
// curve, back at its origin at the end).
#include <cstdint>
#include <functional>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"

namespace managed
{
class Array;
class Delegate;
class Image;
} // namespace managed

namespace QuarnEngine
{
class AnimationCurve;
class Component;
class Transform;
} // namespace QuarnEngine

namespace VelmoraGame
{
struct AttachPreset
{
    int32_t id;
    QuarnEngine::Vector3 localPosition;
    QuarnEngine::Vector3 localEulerAngles;
    QuarnEngine::Vector3 localScale;
};

class AttachFollower : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(AttachFollower)
public:
    managed::Ref<managed::Array> presets;
    managed::Ref<QuarnEngine::Component> target;
    QuarnEngine::Vector3 positionOffset{0, 0, 0};
    QuarnEngine::Quaternion rotationOffset{0, 0, 0, 1};

    void SetTarget(QuarnEngine::Component* value);
    void ClearTarget() { target = nullptr; }
    void ApplyPreset(int32_t id);
    void RecordOffsets();
    void Awake() { RecordOffsets(); }
    void LateUpdate();
};

class OffsetFollower : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(OffsetFollower)
public:
    managed::Ref<QuarnEngine::Transform> target;
    QuarnEngine::Vector3 offset{0, 0, 0};
    QuarnEngine::Vector3 eulerOffset{0, 0, 0};
    void LateUpdate();
};

class CurveMotion : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(CurveMotion)
public:
    CurveMotion();
    managed::Ref<QuarnEngine::AnimationCurve> curveX;
    managed::Ref<QuarnEngine::AnimationCurve> curveY;
    managed::Ref<QuarnEngine::AnimationCurve> curveZ;
    managed::Ref<QuarnEngine::AnimationCurve> scaleCurve;
    QuarnEngine::Vector3 startPosition{0, 0, 0};
    QuarnEngine::Vector3 amplitude{0, 0, 0};
    float elapsed = 0.0f;
    float duration = 0.0f;
    std::function<void()> onComplete;

    void MoveBy(std::function<void()> callback, QuarnEngine::Vector3 amount, float seconds);
    void MoveTo(std::function<void()> callback, QuarnEngine::Vector3 targetPosition, float seconds);
    // The script forms (a delegate without arguments, or null).
    void MoveByDelegate(managed::Delegate* callback, QuarnEngine::Vector3 amount, float seconds);
    void MoveToDelegate(managed::Delegate* callback, QuarnEngine::Vector3 targetPosition, float seconds);
    bool IsMoving() const { return duration > 0.0f; }
    void Cancel() { duration = 0.0f; }
    void Update();
};

class RandomShake : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(RandomShake)
public:
    // Where the shake returns to, and the offset it last put on top of it.
    QuarnEngine::Vector3 origin{0, 0, 0};
    QuarnEngine::Vector3 applied{0, 0, 0};
    float duration = 0.0f;
    float timeLeft = -1.0f;
    QuarnEngine::Vector3 amplitude{0, 0, 0};
    managed::Ref<QuarnEngine::AnimationCurve> attenuation;

    void Shake(QuarnEngine::AnimationCurve* curve, float seconds, QuarnEngine::Vector3 amount);
    bool IsShaking() const { return timeLeft > 0.0f; }
    void Update();
};

void RegisterTransformFollowerClasses(managed::Image& image);
} // namespace VelmoraGame
