#include "game/world/TransformFollowers.h"

#include <cmath>
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Transform.h"
#include "framework/pools/LayerUtility.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace transformfollowers_detail
{
using QuarnEngine::Vector3;
Vector3 Add(const Vector3& a, const Vector3& b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
bool Same(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
} // namespace transformfollowers_detail

void AttachFollower::SetTarget(QuarnEngine::Component* value)
{
    target = managed::Ref<QuarnEngine::Component>(value);
    managed::Ref<QuarnEngine::Object> targetObject = WorldCalls::GameObjectOf(value);
    managed::Ref<QuarnEngine::Object> own = WorldCalls::GameObjectOf(this);
    VelmoraRuntime::LayerUtility::SetLayerRecursively(own.Get(), WorldCalls::GameObjectLayer(targetObject.Get()));
}

void AttachFollower::ApplyPreset(int32_t id)
{
    if (!presets)
        return;
    const AttachPreset* p = presets->Data<AttachPreset>();
    for (uint64_t i = 0; i < presets->GetLength(); ++i)
    {
        if (p[i].id != id)
            continue;
        managed::Ref<QuarnEngine::Transform> t = WorldCalls::TransformOf(this);
        WorldCalls::SetLocalPosition(t.Get(), p[i].localPosition);
        t->set_localRotation(WorldCalls::Euler(p[i].localEulerAngles.x, p[i].localEulerAngles.y, p[i].localEulerAngles.z));
        WorldCalls::SetLocalScale(t.Get(), p[i].localScale);
        positionOffset = WorldCalls::LocalPosition(t.Get());
        rotationOffset = t->get_localRotation();
        return;
    }
}

void AttachFollower::RecordOffsets()
{
    managed::Ref<QuarnEngine::Transform> t = WorldCalls::TransformOf(this);
    positionOffset = WorldCalls::LocalPosition(t.Get());
    rotationOffset = t->get_localRotation();
}

void AttachFollower::LateUpdate()
{
    if (!WorldCalls::IsAlive(target.Get()))
        return;
    managed::Ref<QuarnEngine::Transform> followed = WorldCalls::TransformOf(target.Get());
    const QuarnEngine::Vector3 s = WorldCalls::LossyScale(followed.Get());
    const QuarnEngine::Vector3 o{positionOffset.x * s.x, positionOffset.y * s.y, positionOffset.z * s.z};
    const QuarnEngine::Quaternion r = followed->get_rotation();
    WorldCalls::SetPositionAndRotation(WorldCalls::TransformOf(this).Get(),
                                       transformfollowers_detail::Add(followed->get_position(), WorldCalls::Rotate(r, o)),
                                       WorldCalls::Multiply(r, rotationOffset));
}

void OffsetFollower::LateUpdate()
{
    if (!WorldCalls::IsAlive(target.Get()))
        return;
    const QuarnEngine::Quaternion r = target->get_rotation();
    managed::Ref<QuarnEngine::Transform> t = WorldCalls::TransformOf(this);
    t->set_rotation(WorldCalls::Multiply(r, WorldCalls::Euler(eulerOffset.x, eulerOffset.y, eulerOffset.z)));
    t->set_position(transformfollowers_detail::Add(target->get_position(), WorldCalls::Rotate(r, offset)));
}

CurveMotion::CurveMotion()
    : curveX(WorldCalls::LinearCurve(0, 0, 1, 1)), curveY(WorldCalls::LinearCurve(0, 0, 1, 1)),
      curveZ(WorldCalls::LinearCurve(0, 0, 1, 1)), scaleCurve(WorldCalls::LinearCurve(0, 0, 1, 1))
{
}

void CurveMotion::MoveBy(std::function<void()> callback, QuarnEngine::Vector3 amount, float seconds)
{
    startPosition = WorldCalls::LocalPosition(WorldCalls::TransformOf(this).Get());
    onComplete = std::move(callback);
    amplitude = amount;
    duration = seconds;
    elapsed = 0.0f;
}

void CurveMotion::MoveTo(std::function<void()> callback, QuarnEngine::Vector3 targetPosition, float seconds)
{
    const QuarnEngine::Vector3 p = WorldCalls::LocalPosition(WorldCalls::TransformOf(this).Get());
    MoveBy(std::move(callback),
           QuarnEngine::Vector3{std::fabs(targetPosition.x - p.x), std::fabs(targetPosition.y - p.y),
                                std::fabs(targetPosition.z - p.z)},
           seconds);
}

void CurveMotion::MoveByDelegate(managed::Delegate* callback, QuarnEngine::Vector3 amount, float seconds)
{
    MoveBy(WorldCalls::ActionOf(callback), amount, seconds);
}

void CurveMotion::MoveToDelegate(managed::Delegate* callback, QuarnEngine::Vector3 targetPosition, float seconds)
{
    MoveTo(WorldCalls::ActionOf(callback), targetPosition, seconds);
}

void CurveMotion::Update()
{
    if (duration <= 0.0f)
        return;
    elapsed += WorldCalls::DeltaTime();
    const float t = elapsed / duration;
    managed::Ref<QuarnEngine::Transform> tr = WorldCalls::TransformOf(this);
    WorldCalls::SetLocalPosition(
        tr.Get(), QuarnEngine::Vector3{startPosition.x + amplitude.x * WorldCalls::Evaluate(curveX.Get(), t),
                                       startPosition.y + amplitude.y * WorldCalls::Evaluate(curveY.Get(), t),
                                       startPosition.z + amplitude.z * WorldCalls::Evaluate(curveZ.Get(), t)});
    if (elapsed >= duration)
    {
        elapsed = 0.0f;
        duration = 0.0f;
        if (onComplete)
        {
            std::function<void()> done = onComplete;
            done();
        }
    }
    const float s = WorldCalls::Evaluate(scaleCurve.Get(), t);
    WorldCalls::SetLocalScale(tr.Get(), QuarnEngine::Vector3{s, s, s});
}

void RandomShake::Shake(QuarnEngine::AnimationCurve* curve, float seconds, QuarnEngine::Vector3 amount)
{
    if (timeLeft <= 0.0f)
    {
        origin = WorldCalls::LocalPosition(WorldCalls::TransformOf(this).Get());
        applied = QuarnEngine::Vector3{0, 0, 0};
    }
    duration = seconds;
    timeLeft = seconds;
    amplitude = amount;
    attenuation = managed::Ref<QuarnEngine::AnimationCurve>(curve);
}

void RandomShake::Update()
{
    if (timeLeft <= 0.0f)
        return;
    const float f = WorldCalls::Evaluate(attenuation.Get(), 1.0f - timeLeft / duration);
    const float r1 = WorldCalls::RandomValue();
    const float r2 = WorldCalls::RandomValue();
    const float r3 = WorldCalls::RandomValue();
    QuarnEngine::Vector3 offset{(2.0f * r1 - 1.0f) * f * amplitude.x, (2.0f * r2 - 1.0f) * f * amplitude.y,
                                (2.0f * r3 - 1.0f) * f * amplitude.z};
    const int32_t k = int32_t(std::ceil(double(WorldCalls::RandomValue()) * 8.0));
    managed::Ref<QuarnEngine::Transform> t = WorldCalls::TransformOf(this);
    // Placed by something else since the last frame (a camera placed anew mid-shake): that place
    // is the one to shake about and come back to, not where the shake began.
    const QuarnEngine::Vector3 now = WorldCalls::LocalPosition(t.Get());
    if (!transformfollowers_detail::Same(now, transformfollowers_detail::Add(origin, applied)))
        origin = now;
    if (k >= 1 && k <= 8)
    {
        // Sign patterns 1..8: bit 2 negates x, bit 1 y, bit 0 z of (k - 1).
        const int32_t pattern = k - 1;
        if (pattern & 4)
            offset.x = -offset.x;
        if (pattern & 2)
            offset.y = -offset.y;
        if (pattern & 1)
            offset.z = -offset.z;
        WorldCalls::SetLocalPosition(t.Get(), transformfollowers_detail::Add(origin, offset));
        applied = offset;
    }
    timeLeft -= WorldCalls::DeltaTime();
    if (timeLeft <= 0.0f)
    {
        WorldCalls::SetLocalPosition(t.Get(), origin);
        applied = QuarnEngine::Vector3{0, 0, 0};
    }
}

void RegisterTransformFollowerClasses(managed::Image& image)
{
    if (AttachFollower::StaticClass() != nullptr)
        return;
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<AttachPreset>(image, gamenames::kGameNamespace, "AttachPreset")
        .Flags(managed::kClassSerializable)
        .Field("id", &AttachPreset::id)
        .Field("localPosition", &AttachPreset::localPosition)
        .Field("localEulerAngles", &AttachPreset::localEulerAngles)
        .Field("localScale", &AttachPreset::localScale);
    managed::ClassBuilder<AttachFollower>(image, gamenames::kGameNamespace, "AttachFollower")
        .Parent(behaviour)
        .Field("presets", &AttachFollower::presets, managed::ClassOf<AttachPreset>()->GetArrayClass(), managed::kFieldPublic)
        .Field("target", &AttachFollower::target)
        .Field("positionOffset", &AttachFollower::positionOffset)
        .Field("rotationOffset", &AttachFollower::rotationOffset)
        .Method("Awake", &AttachFollower::Awake)
        .Method("LateUpdate", &AttachFollower::LateUpdate);
    managed::ClassBuilder<OffsetFollower>(image, gamenames::kGameNamespace, "OffsetFollower")
        .Parent(behaviour)
        .Field("target", &OffsetFollower::target)
        .Field("offset", &OffsetFollower::offset)
        .Field("eulerOffset", &OffsetFollower::eulerOffset)
        .Method("LateUpdate", &OffsetFollower::LateUpdate);
    managed::ClassBuilder<CurveMotion>(image, gamenames::kGameNamespace, "CurveMotion")
        .Parent(behaviour)
        .Field("curveX", &CurveMotion::curveX)
        .Field("curveY", &CurveMotion::curveY)
        .Field("curveZ", &CurveMotion::curveZ)
        .Field("scaleCurve", &CurveMotion::scaleCurve)
        .Method("Update", &CurveMotion::Update);
    managed::ClassBuilder<RandomShake>(image, gamenames::kGameNamespace, "RandomShake")
        .Parent(behaviour)
        .Method("Update", &RandomShake::Update);
}
} // namespace VelmoraGame
