#include "game/world/GameCamera.h"

#include <cmath>
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/SceneManager.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/YieldInstruction.h"
#include "framework/utility/EngineCalls.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "platform/tween/Tween.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace gamecamera_detail
{
using QuarnEngine::Vector3;

float Lerp(float a, float b, float t) { return a + (b - a) * t; }
float Clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

managed::Enumerator ResetFovBody(managed::Ref<GameCamera> self)
{
    co_yield managed::Ref<managed::Object>(managed::New<QuarnEngine::WaitForSeconds>(5.0f));
    self->resetRoutine = nullptr;
    self->SetAdditionFov(0.0f);
}
} // namespace gamecamera_detail

void CameraTransform::CopyFrom(CameraTransform* other)
{
    if (other == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    fieldOfView = other->fieldOfView;
    offset = other->offset;
    rotation = other->rotation;
    pitch = other->pitch;
}

void CameraTransform::LerpTo(CameraTransform* other, float t)
{
    namespace d = gamecamera_detail;
    if (other == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    t = d::Clamp01(t);
    fieldOfView = d::Lerp(fieldOfView, other->fieldOfView, t);
    rotation = d::Lerp(rotation, other->rotation, t);
    pitch = d::Lerp(pitch, other->pitch, t);
    offset = QuarnEngine::Vector3{d::Lerp(offset.x, other->offset.x, t), d::Lerp(offset.y, other->offset.y, t),
                                  d::Lerp(offset.z, other->offset.z, t)};
}

GameCamera::GameCamera()
    : elasticCurve(WorldCalls::LinearCurve(0.0f, 0.0f, 1.0f, 1.0f)), current(managed::New<CameraTransform>())
{
}

CameraTransform* GameCamera::PlacementAt(int32_t index) const
{
    if (!followTransforms || index < 0 || uint64_t(index) >= followTransforms->GetLength())
        return nullptr;
    return static_cast<CameraTransform*>(followTransforms->GetRef(index));
}

void GameCamera::SetTarget(QuarnEngine::Transform* value)
{
    if (!QuarnEngine::ObjectIdentity::NotEqual(target.Get(), value))
        return;
    target = managed::Ref<QuarnEngine::Transform>(value);
    ApplyRotation();
}

int32_t GameCamera::FollowCount() const
{
    if (!followTransforms)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    return int32_t(followTransforms->GetLength());
}

void GameCamera::SetAdditionRotation(float value)
{
    if (value == additionRotation)
        return;
    additionRotation = value;
    ApplyRotation();
}

void GameCamera::SetAdditionFov(float value)
{
    if (value == additionFov)
        return;
    additionFov = value;
    ApplyFov();
    if (!autoResetFov)
        return;
    if (resetRoutine)
    {
        VelmoraRuntime::EngineCalls::StopCoroutine(this, resetRoutine.Get());
        resetRoutine = nullptr;
    }
    managed::Ref<managed::IEnumerator> body = gamecamera_detail::ResetFovBody(managed::Ref<GameCamera>(this));
    resetRoutine = VelmoraRuntime::EngineCalls::StartCoroutine(this, body.Get());
}

void GameCamera::SelectIndex(int32_t index)
{
    if (!followTransforms || index < 0 || uint64_t(index) >= followTransforms->GetLength())
        return;
    followIndex = index;
    blendProgress = 0.0f;
    ApplyRotation();
    ApplyFov();
}

void GameCamera::SelectName(managed::String* name)
{
    if (!followTransforms)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    const int32_t count = int32_t(followTransforms->GetLength());
    for (int32_t i = 0; i < count; ++i)
    {
        CameraTransform* placement = static_cast<CameraTransform*>(followTransforms->GetRef(i));
        if (placement == nullptr)
            managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
        const bool bothNull = !placement->name && name == nullptr;
        const bool same = placement->name && name != nullptr &&
                          managed::ViewOf(placement->name.Get()) == managed::ViewOf(name);
        if (bothNull || same)
        {
            SelectIndex(i);
            return;
        }
    }
}

void GameCamera::SnapToTarget()
{
    if (!WorldCalls::IsAlive(target.Get()))
        return;
    managed::Ref<QuarnEngine::Transform> rig = WorldCalls::TransformOf(this);
    const QuarnEngine::Vector3 p = target->get_position();
    rig->set_position(QuarnEngine::Vector3{p.x + currentOffset.x, p.y + currentOffset.y, p.z + currentOffset.z});
    blendProgress = 1.0f;
    CameraTransform* placement = PlacementAt(followIndex);
    if (placement == nullptr)
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    current->CopyFrom(placement);
    ApplyRotation();
    ApplyFov();
}

void GameCamera::ApplyRotation()
{
    const float yaw = current->rotation + additionRotation;
    currentOffset = WorldCalls::Rotate(WorldCalls::Euler(0.0f, yaw, 0.0f), current->offset);
    const QuarnEngine::Vector3 back{-currentOffset.x, -currentOffset.y, -currentOffset.z};
    const QuarnEngine::Vector3 e =
        WorldCalls::EulerAngles(WorldCalls::LookRotation(back, QuarnEngine::Vector3{0.0f, 1.0f, 0.0f}));
    WorldCalls::TransformOf(this)->set_rotation(WorldCalls::Euler(current->pitch, e.y, e.z));
}

void GameCamera::ApplyFov()
{
    managed::Ref<QuarnEngine::Camera> camera = WorldCalls::CameraInChildren(this);
    // Under a headset the device sets the field of view (and the engine warns at every set).
    if (WorldCalls::IsAlive(camera.Get()) && !WorldCalls::StereoEnabled(camera.Get()))
        WorldCalls::SetFieldOfView(camera.Get(), current->fieldOfView + additionFov);
}

managed::Ref<DG::Tweening::Tween> GameCamera::TweenAdditionRotation(float endValue, float duration)
{
    managed::Ref<GameCamera> self(this);
    // The tween may outlive the camera (nothing kills it on destroy): a gone camera is left.
    return DG::Tweening::DOTween::To([self]() { return self->additionRotation; },
                                     [self](float v) {
                                         if (!WorldCalls::IsAlive(self.Get()))
                                             return;
                                         self->additionRotation = v;
                                         self->ApplyRotation();
                                     },
                                     endValue, duration);
}

managed::Ref<DG::Tweening::Tween> GameCamera::TweenAdditionFov(float endValue, float duration)
{
    managed::Ref<GameCamera> self(this);
    return DG::Tweening::DOTween::To([self]() { return self->additionFov; },
                                     [self](float v) {
                                         if (WorldCalls::IsAlive(self.Get()))
                                             self->SetAdditionFov(v);
                                     },
                                     endValue, duration);
}

void GameCamera::FollowTo(const QuarnEngine::Vector3& point)
{
    managed::Ref<QuarnEngine::Transform> rig = WorldCalls::TransformOf(this);
    const QuarnEngine::Vector3 desired{point.x + currentOffset.x, point.y + currentOffset.y, point.z + currentOffset.z};
    if (!useElastic)
    {
        rig->set_position(desired);
        return;
    }
    const QuarnEngine::Vector3 p = rig->get_position();
    const QuarnEngine::Vector3 delta{desired.x - p.x, desired.y - p.y, desired.z - p.z};
    const float d = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    const float step = d * WorldCalls::Evaluate(elasticCurve.Get(), d) * WorldCalls::DeltaTime();
    if (step >= d)
        rig->set_position(desired);
    else
        rig->set_position(QuarnEngine::Vector3{p.x + delta.x * step / d, p.y + delta.y * step / d,
                                               p.z + delta.z * step / d});
}

void GameCamera::LateUpdate()
{
    const bool hasTarget = WorldCalls::IsAlive(target.Get());
    if (hasTarget)
        FollowTo(target->get_position());
    else if (lookPosition.x != 0.0f || lookPosition.y != 0.0f || lookPosition.z != 0.0f)
        FollowTo(lookPosition);
    CameraTransform* placement = PlacementAt(followIndex);
    if (placement != nullptr && blendProgress < 1.0f)
    {
        const float speed = lerpSpeedOverride > 0.0f ? lerpSpeedOverride : placement->lerpSpeed;
        blendProgress += speed * WorldCalls::DeltaTime();
        if (blendProgress >= 1.0f)
            lerpSpeedOverride = 0.0f;
        current->LerpTo(placement, blendProgress);
        ApplyRotation();
        ApplyFov();
    }
    if (hasTarget && WorldCalls::IsAlive(audioListener.Get()))
        WorldCalls::TransformOf(audioListener.Get())->set_position(target->get_position());
}

void GameCamera::OnEnable()
{
    ApplyRotation();
    ApplyFov();
    if (!m_SceneHandler)
    {
        managed::Method* method = managed::FindMethod(StaticClass(), "OnActiveSceneChanged", 2);
        m_SceneHandler = managed::Delegate::Create(managed::Ref<managed::Object>(this), method,
                                                   QuarnEngine::SceneManager::ActiveChangedHandlerClass());
    }
    QuarnEngine::SceneManager::add_activeSceneChanged(m_SceneHandler.Get());
}

void GameCamera::OnDisable()
{
    if (m_SceneHandler)
    {
        QuarnEngine::SceneManager::remove_activeSceneChanged(m_SceneHandler.Get());
        // The handler holds this behaviour; dropping it breaks the cycle.
        m_SceneHandler = nullptr;
    }
}

void GameCamera::OnActiveSceneChanged(QuarnEngine::Scene, QuarnEngine::Scene)
{
    additionRotation = 0.0f;
    additionFov = 0.0f;
}

void RegisterGameCameraClasses(managed::Image& image)
{
    if (GameCamera::StaticClass() != nullptr)
        return;
    managed::ClassBuilder<CameraTransform>(image, gamenames::kGameNamespace, "CameraTransform")
                                    .Flags(managed::kClassSerializable)
                                    .Field("name", &CameraTransform::name)
                                    .Field("fieldOfView", &CameraTransform::fieldOfView)
                                    .Field("offset", &CameraTransform::offset)
                                    .Field("rotation", &CameraTransform::rotation)
                                    .Field("pitch", &CameraTransform::pitch)
                                    .Field("lerpSpeed", &CameraTransform::lerpSpeed)
                                    .Method("CopyFrom", &CameraTransform::CopyFrom)
                                    .Method("LerpTo", &CameraTransform::LerpTo);
    managed::Class* placement = CameraTransform::StaticClass();
    managed::ClassBuilder<GameCamera>(image, gamenames::kGameNamespace, "GameCamera")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field("target", &GameCamera::target)
        .Field("audioListener", &GameCamera::audioListener)
        .Field("followTransforms", &GameCamera::followTransforms, placement->GetArrayClass(), managed::kFieldPublic)
        .Field("followIndex", &GameCamera::followIndex)
        .Field("additionRotation", &GameCamera::additionRotation)
        .Field("additionFov", &GameCamera::additionFov)
        .Field("elasticCurve", &GameCamera::elasticCurve)
        .Method("OnEnable", &GameCamera::OnEnable)
        .Method("OnDisable", &GameCamera::OnDisable)
        .Method("LateUpdate", &GameCamera::LateUpdate)
        .Method("OnActiveSceneChanged", &GameCamera::OnActiveSceneChanged);
}
} // namespace VelmoraGame
