#pragma once
// OrbitCamera: a rig orbiting a pivot kept at its target (plus an offset in the target's frame)
// under drag and pinch gestures that scripts pass in (`Rotate`, `Zoom`). Every late update the
// rotation and distance ease towards the wanted pitch, yaw and distance, the rig goes on the
// orbit looking at the pivot and the camera below it stays 1 above the ground. After a quiet
// time an optional auto-align swings the view behind the target.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"

namespace managed
{
class Image;
}

namespace QuarnEngine
{
class Component;
class Transform;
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
class OrbitCamera : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(OrbitCamera)
public:
    using Vector3 = QuarnEngine::Vector3;
    // The pivot object's name.
    static const char* const kPivotName;

    managed::Ref<QuarnEngine::Transform> target;
    float fieldOfView = 45.0f;
    managed::Ref<QuarnEngine::Component> audioListener;
    Vector3 targetOffset{0, 0, 0};
    float spareSpeed = 5.0f;
    bool inputEnabled = true;
    bool pitchEnabled = true;
    bool yawEnabled = true;
    QuarnEngine::Vector2 initialAngles{45.0f, 10.0f};
    QuarnEngine::Vector2 rotateSpeed{5.0f, 5.0f};
    float minPitch = 15.0f;
    float maxPitch = 55.0f;
    float spareMin = -10.0f;
    float spareMax = 10.0f;
    float rotateDamping = 20.0f;
    bool spareFlag = true;
    bool zoomEnabled = true;
    float distance = 9.0f;
    float maxDistance = 13.0f;
    float minDistance = 1.0f;
    float zoomDamping = 10.0f;
    float autoAlignDelay = 2.0f;
    float pitchAlignSpeed = 30.0f;
    float yawAlignSpeed = 30.0f;
    float alignAngle = 105.0f;
    bool autoAlign = false;
    float alignResumeTime = 0.0f;
    managed::Ref<QuarnEngine::Transform> rig;
    managed::Ref<QuarnEngine::Transform> cameraTransform;
    float smoothedDistance = 0.0f;
    QuarnEngine::Quaternion smoothedRotation{0, 0, 0, 0};
    float pitch = 0.0f;
    float yaw = 0.0f;
    Vector3 smoothedOffset{0, 0, 0};
    Vector3 cameraLocalOffset{0, 0, -3.0f};
    managed::Ref<QuarnEngine::Transform> pivot;
    Vector3 cameraLocalPosition{0, 0, 0};
    Vector3 restLocalPosition{0, 0, 0};

    void SetTarget(QuarnEngine::Transform* value);
    void SetFieldOfView(float value);
    void SetAutoAlign(bool value);
    void SetCameraLocalOffset(Vector3 value);
    void Rotate(float dx, float dy) { RotateBy(true, dx, dy); }
    void Zoom(float delta);
    void ApplyFov();
    managed::Ref<DG::Tweening::Tween> TweenFieldOfView(float endValue, float duration);
    void Refresh();
    void ResetRotation();
    void ClampAll();
    void UpdatePivot();
    static managed::Ref<OrbitCamera> GetOrAdd(QuarnEngine::Object* gameObject);
    // The ground height under (x, z) from 1000 up, or y when nothing is hit within 2000.
    static float GroundHeight(float x, float y, float z);

    void Awake();
    void OnEnable();
    void Start();
    void Update();
    void LateUpdate();
    void OnDisable();

private:
    void RotateBy(bool user, float dx, float dy);
};

void RegisterOrbitCameraClasses(managed::Image& image);
} // namespace VelmoraGame
