#pragma once
// GameCamera: the main camera rig's follow behaviour. Named placements (`CameraTransform`: field
// of view, offset, yaw, pitch, blend speed) picked by index or name and blended to over time;
// every late update the rig goes to the target plus the current offset (optionally with an
// elastic lag shaped by a curve), looks back along the offset at the placement's pitch, drives
// the field of view of the camera on or below the rig and carries the audio listener. Scripts
// add a yaw and a field of view on top (the latter resets itself after 5 seconds).
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class Delegate;
class Image;
class String;
} // namespace managed

namespace QuarnEngine
{
class AnimationCurve;
class Component;
class Transform;
struct Scene;
} // namespace QuarnEngine

namespace DG
{
namespace Tweening
{
class Tween;
}
} // namespace DG

namespace VelmoraGame
{
class CameraTransform : public managed::Object
{
    MANAGED_OBJECT(CameraTransform)
public:
    managed::Ref<managed::String> name;
    float fieldOfView = 40.0f;
    QuarnEngine::Vector3 offset{6.67f, 8.8f, 5.6f};
    float rotation = 0.0f;
    float pitch = 40.0f;
    float lerpSpeed = 1.0f;

    // Field of view, offset, yaw and pitch (the name and the blend speed stay).
    void CopyFrom(CameraTransform* other);
    // Each value moves to the other's at t (clamped to [0, 1]); the yaw as a plain number.
    void LerpTo(CameraTransform* other, float t);
};

class GameCamera : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(GameCamera)
public:
    GameCamera();

    managed::Ref<QuarnEngine::Transform> target;
    managed::Ref<QuarnEngine::Component> audioListener;
    managed::Ref<managed::Array> followTransforms;
    int32_t followIndex = 0;
    float additionRotation = 0.0f;
    float additionFov = 0.0f;
    float lerpSpeedOverride = 0.0f;
    managed::Ref<QuarnEngine::AnimationCurve> elasticCurve;
    QuarnEngine::Vector3 lookPosition{0, 0, 0};
    bool useElastic = false;
    QuarnEngine::Vector3 currentOffset{0, 0, 0};
    managed::Ref<CameraTransform> current;
    float blendProgress = 0.0f;
    bool autoResetFov = true;
    managed::Ref<managed::Object> resetRoutine;

    QuarnEngine::Transform* GetTarget() const { return target.Get(); }
    void SetTarget(QuarnEngine::Transform* value);
    int32_t FollowCount() const;
    float GetAdditionRotation() const { return additionRotation; }
    void SetAdditionRotation(float value);
    float GetAdditionFov() const { return additionFov; }
    void SetAdditionFov(float value);
    void SetFovOffset(float value) { SetAdditionFov(value); }
    int32_t GetFollowIndex() const { return followIndex; }
    void SetLerpSpeed(float speed) { lerpSpeedOverride = speed; }
    void SelectIndex(int32_t index);
    void SelectName(managed::String* name);
    void SnapToTarget();
    void ApplyRotation();
    void ApplyFov();
    managed::Ref<DG::Tweening::Tween> TweenAdditionRotation(float endValue, float duration);
    managed::Ref<DG::Tweening::Tween> TweenAdditionFov(float endValue, float duration);

    void OnEnable();
    void OnDisable();
    void LateUpdate();
    void OnActiveSceneChanged(QuarnEngine::Scene previous, QuarnEngine::Scene next);

    // The placement at the index (null outside the array or without one).
    CameraTransform* PlacementAt(int32_t index) const;

private:
    void FollowTo(const QuarnEngine::Vector3& point);
    managed::Ref<managed::Object> ResetFovLater();
    managed::Ref<managed::Delegate> m_SceneHandler;
};

void RegisterGameCameraClasses(managed::Image& image);
} // namespace VelmoraGame
