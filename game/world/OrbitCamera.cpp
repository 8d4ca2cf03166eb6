#include "game/world/OrbitCamera.h"

#include <cmath>
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Transform.h"
#include "game/world/GroundMover.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "platform/tween/Tween.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace orbitcamera_detail
{
using QuarnEngine::Vector3;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
Vector3 Add(const Vector3& a, const Vector3& b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Sub(const Vector3& a, const Vector3& b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Scale(const Vector3& a, float s) { return Vector3{a.x * s, a.y * s, a.z * s}; }
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The ground layer's mask, computed once for the process.
int32_t GroundMask()
{
    static const int32_t mask = int32_t(uint32_t(1) << (uint32_t(GameLayers::GroundLayer() % 32) & 31u));
    return mask;
}

// The rig looks at the point with world up.
void LookAt(QuarnEngine::Transform* t, const Vector3& point)
{
    const Vector3 forward = Sub(point, t->get_position());
    if (Dot(forward, forward) > 1e-10f)
        t->set_rotation(VelmoraGame::WorldCalls::LookRotation(forward, Vector3{0, 1, 0}));
}
} // namespace orbitcamera_detail

const char* const OrbitCamera::kPivotName = "OrbitCameraPivot";

void OrbitCamera::SetTarget(QuarnEngine::Transform* value)
{
    target = managed::Ref<QuarnEngine::Transform>(value);
    UpdatePivot();
}

void OrbitCamera::SetFieldOfView(float value)
{
    if (value == fieldOfView)
        return;
    fieldOfView = value;
    ApplyFov();
}

void OrbitCamera::SetAutoAlign(bool value)
{
    if (value == autoAlign)
        return;
    autoAlign = value;
    alignResumeTime = WorldCalls::RealtimeSinceStartup() + autoAlignDelay;
}

void OrbitCamera::SetCameraLocalOffset(Vector3 value)
{
    if (QuarnEngine::Vector3::Equal(value, cameraLocalOffset))
        return;
    cameraLocalOffset = value;
    if (WorldCalls::IsAlive(cameraTransform.Get()))
    {
        WorldCalls::SetLocalPosition(cameraTransform.Get(), value);
        cameraLocalPosition = WorldCalls::LocalPosition(cameraTransform.Get());
    }
}

void OrbitCamera::RotateBy(bool user, float dx, float dy)
{
    if (!inputEnabled)
        return;
    if (user)
        alignResumeTime = WorldCalls::RealtimeSinceStartup() + autoAlignDelay;
    if (pitchEnabled)
    {
        if (pitch - minPitch <= 0.1f &&
            ((dy > 0.0f && distance - minDistance > 0.01f) || (dy < 0.0f && maxDistance - distance > 0.01f)))
            Zoom(2.0f * dy);
        else
            pitch = orbitcamera_detail::Clamp(pitch + rotateSpeed.x * dy * -0.1f, minPitch, maxPitch);
    }
    if (yawEnabled)
        yaw += rotateSpeed.y * dx * 0.1f;
}

void OrbitCamera::Zoom(float delta)
{
    if (!zoomEnabled)
        return;
    distance = orbitcamera_detail::Clamp(distance + delta * -0.03f, minDistance, maxDistance);
}

void OrbitCamera::ApplyFov()
{
    managed::Ref<QuarnEngine::Camera> camera = WorldCalls::CameraInChildren(this);
    // Under a headset the device sets the field of view (and the engine warns at every set).
    if (WorldCalls::IsAlive(camera.Get()) && !WorldCalls::StereoEnabled(camera.Get()))
        WorldCalls::SetFieldOfView(camera.Get(), fieldOfView);
}

managed::Ref<DG::Tweening::Tween> OrbitCamera::TweenFieldOfView(float endValue, float duration)
{
    managed::Ref<OrbitCamera> self(this);
    return DG::Tweening::DOTween::To([self]() { return self->fieldOfView; },
                                     [self](float v) {
                                         self->fieldOfView = v;
                                         self->ApplyFov();
                                     },
                                     endValue, duration);
}

void OrbitCamera::Refresh()
{
    if (target)
        UpdatePivot();
}

void OrbitCamera::ResetRotation() { smoothedRotation = WorldCalls::Euler(pitch, yaw, 0.0f); }

void OrbitCamera::ClampAll()
{
    distance = orbitcamera_detail::Clamp(distance, minDistance, maxDistance);
    pitch = orbitcamera_detail::Clamp(pitch, minPitch, maxPitch);
}

void OrbitCamera::UpdatePivot()
{
    if (!WorldCalls::IsAlive(target.Get()) || !pivot)
        return;
    pivot->set_position(orbitcamera_detail::Add(target->get_position(),
                                                WorldCalls::Rotate(target->get_rotation(), targetOffset)));
}

managed::Ref<OrbitCamera> OrbitCamera::GetOrAdd(QuarnEngine::Object* gameObject)
{
    QuarnEngine::GameObject* go = static_cast<QuarnEngine::GameObject*>(gameObject);
    if (go == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    managed::Ref<OrbitCamera> found = QuarnEngine::GameObjectLookups::GetComponent<OrbitCamera>(go);
    if (WorldCalls::IsAlive(found.Get()))
        return found;
    return QuarnEngine::GameObjectLookups::AddComponent<OrbitCamera>(go);
}

float OrbitCamera::GroundHeight(float x, float y, float z)
{
    QuarnEngine::RaycastHit hit{};
    if (WorldCalls::Raycast(Vector3{x, 1000.0f, z}, Vector3{0, -1.0f, 0}, hit, 2000.0f,
                            orbitcamera_detail::GroundMask()))
        return hit.m_Point.y;
    return y;
}

void OrbitCamera::Awake()
{
    managed::Ref<QuarnEngine::Camera> camera = WorldCalls::CameraInChildren(this);
    if (WorldCalls::IsAlive(camera.Get()))
        restLocalPosition = WorldCalls::LocalPosition(WorldCalls::TransformOf(camera.Get()).Get());
}

void OrbitCamera::OnEnable()
{
    managed::Ref<QuarnEngine::Camera> camera = WorldCalls::CameraInChildren(this);
    if (WorldCalls::IsAlive(camera.Get()))
        WorldCalls::SetLocalPosition(WorldCalls::TransformOf(camera.Get()).Get(), cameraLocalOffset);
}

void OrbitCamera::Start()
{
    namespace d = orbitcamera_detail;
    rig = WorldCalls::TransformOf(this);
    pivot = WorldCalls::NewGameObjectTransform(kPivotName);
    UpdatePivot();
    pitch = initialAngles.x;
    yaw = initialAngles.y;
    const QuarnEngine::Quaternion q = WorldCalls::Euler(pitch, yaw, 0.0f);
    const Vector3 pivotPosition = pivot->get_position();
    rig->set_position(d::Sub(pivotPosition, d::Scale(WorldCalls::Rotate(q, Vector3{0, 0, 1}), distance)));
    d::LookAt(rig.Get(), pivotPosition);
    smoothedRotation = q;
    managed::Ref<QuarnEngine::Camera> camera = WorldCalls::CameraInChildren(this);
    if (WorldCalls::IsAlive(camera.Get()))
    {
        cameraTransform = WorldCalls::TransformOf(camera.Get());
        cameraLocalPosition = WorldCalls::LocalPosition(cameraTransform.Get());
    }
}

void OrbitCamera::Update()
{
    namespace d = orbitcamera_detail;
    if (!WorldCalls::IsAlive(target.Get()) || !autoAlign || WorldCalls::RealtimeSinceStartup() < alignResumeTime)
        return;
    const Vector3 v = d::Sub(target->get_position(), WorldCalls::TransformOf(this)->get_position());
    const float dt = WorldCalls::DeltaTime();
    if (yawEnabled)
    {
        const Vector3 forward = target->GetForward();
        const float c = forward.z * v.x - forward.x * v.z;
        const float f = d::Dot(v, forward);
        if (std::fabs(c) > 1.0f || f < 0.0f)
            RotateBy(false, (c < 0.0f ? 1.0f : -1.0f) * dt * yawAlignSpeed, 0.0f);
    }
    if (pitchEnabled)
    {
        const float length = std::sqrt(d::Dot(v, v));
        const Vector3 n = length > 1e-5f ? d::Scale(v, 1.0f / length) : Vector3{0, 0, 0};
        const float cosine = d::Clamp(d::Dot(n, target->GetUp()), -1.0f, 1.0f);
        const float a = std::acos(cosine) * 57.29578f;
        if (std::fabs(a - alignAngle) > 1.0f)
            RotateBy(false, 0.0f, (a > alignAngle ? 1.0f : -1.0f) * dt * pitchAlignSpeed);
    }
}

void OrbitCamera::LateUpdate()
{
    namespace d = orbitcamera_detail;
    if (!WorldCalls::IsAlive(target.Get()) || !pivot || !rig)
        return;
    const float dt = WorldCalls::DeltaTime();
    smoothedOffset = QuarnEngine::Vector3::Lerp(smoothedOffset, WorldCalls::Rotate(target->get_rotation(), targetOffset),
                                                dt * 5.0f);
    pivot->set_position(d::Add(target->get_position(), smoothedOffset));
    smoothedRotation = WorldCalls::Slerp(smoothedRotation, WorldCalls::Euler(pitch, yaw, 0.0f), dt * rotateDamping * 0.5f);
    smoothedDistance += (distance - smoothedDistance) * dt * zoomDamping * 0.5f;
    const Vector3 pivotPosition = pivot->get_position();
    rig->set_position(d::Sub(pivotPosition, d::Scale(WorldCalls::Rotate(smoothedRotation, Vector3{0, 0, 1}), smoothedDistance)));
    d::LookAt(rig.Get(), pivotPosition);
    if (WorldCalls::IsAlive(cameraTransform.Get()))
    {
        WorldCalls::SetLocalPosition(cameraTransform.Get(), cameraLocalPosition);
        Vector3 p = cameraTransform->get_position();
        QuarnEngine::RaycastHit hit{};
        if (WorldCalls::Raycast(Vector3{p.x, 1000.0f, p.z}, Vector3{0, -1.0f, 0}, hit, 2000.0f, d::GroundMask()) &&
            hit.m_Point.y + 1.0f >= p.y)
        {
            p.y = hit.m_Point.y + 1.0f;
            cameraTransform->set_position(p);
        }
    }
    if (WorldCalls::IsAlive(audioListener.Get()))
        WorldCalls::TransformOf(audioListener.Get())->set_position(target->get_position());
}

void OrbitCamera::OnDisable()
{
    managed::Ref<QuarnEngine::Camera> camera = WorldCalls::CameraInChildren(this);
    if (WorldCalls::IsAlive(camera.Get()))
        WorldCalls::SetLocalPosition(WorldCalls::TransformOf(camera.Get()).Get(), restLocalPosition);
    autoAlign = false;
}

void RegisterOrbitCameraClasses(managed::Image& image)
{
    if (OrbitCamera::StaticClass() != nullptr)
        return;
    managed::ClassBuilder<OrbitCamera>(image, gamenames::kGameNamespace, "OrbitCamera")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field("target", &OrbitCamera::target)
        .Field("fieldOfView", &OrbitCamera::fieldOfView)
        .Field("audioListener", &OrbitCamera::audioListener)
        .Field("targetOffset", &OrbitCamera::targetOffset)
        .Field("spareSpeed", &OrbitCamera::spareSpeed)
        .Field("inputEnabled", &OrbitCamera::inputEnabled)
        .Field("pitchEnabled", &OrbitCamera::pitchEnabled)
        .Field("yawEnabled", &OrbitCamera::yawEnabled)
        .Field("initialAngles", &OrbitCamera::initialAngles)
        .Field("rotateSpeed", &OrbitCamera::rotateSpeed)
        .Field("minPitch", &OrbitCamera::minPitch)
        .Field("maxPitch", &OrbitCamera::maxPitch)
        .Field("spareMin", &OrbitCamera::spareMin)
        .Field("spareMax", &OrbitCamera::spareMax)
        .Field("rotateDamping", &OrbitCamera::rotateDamping)
        .Field("spareFlag", &OrbitCamera::spareFlag)
        .Field("zoomEnabled", &OrbitCamera::zoomEnabled)
        .Field("distance", &OrbitCamera::distance)
        .Field("maxDistance", &OrbitCamera::maxDistance)
        .Field("minDistance", &OrbitCamera::minDistance)
        .Field("zoomDamping", &OrbitCamera::zoomDamping)
        .Field("autoAlignDelay", &OrbitCamera::autoAlignDelay)
        .Field("pitchAlignSpeed", &OrbitCamera::pitchAlignSpeed)
        .Field("yawAlignSpeed", &OrbitCamera::yawAlignSpeed)
        .Field("alignAngle", &OrbitCamera::alignAngle)
        .Method("Awake", &OrbitCamera::Awake)
        .Method("OnEnable", &OrbitCamera::OnEnable)
        .Method("Start", &OrbitCamera::Start)
        .Method("Update", &OrbitCamera::Update)
        .Method("LateUpdate", &OrbitCamera::LateUpdate)
        .Method("OnDisable", &OrbitCamera::OnDisable);
}
} // namespace VelmoraGame
