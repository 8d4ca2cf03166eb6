#include "game/world/DistanceScaler.h"

#include <cmath>
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Transform.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace distancescaler_detail
{
using QuarnEngine::Vector3;
float SquaredDistance(const Vector3& a, const Vector3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}
// The engine's approximate vector equality.
bool Same(const Vector3& a, const Vector3& b) { return SquaredDistance(a, b) < 9.9999994e-11f; }
} // namespace distancescaler_detail

DistanceScaler::DistanceScaler() : scaleCurve(WorldCalls::TwoKeyCurve(0.0f, 1.0f, 1.0f, 0.0f)) {}

void DistanceScaler::Awake()
{
    nearSquared = nearDistance * nearDistance;
    farSquared = farDistance * farDistance;
    range = farDistance - nearDistance;
}

void DistanceScaler::SetNearDistance(float value)
{
    if (value == nearDistance)
        return;
    nearDistance = value;
    nearSquared = value * value;
    range = farDistance - nearDistance;
    Refresh();
}

void DistanceScaler::SetFarDistance(float value)
{
    if (value == farDistance)
        return;
    farDistance = value;
    farSquared = value * value;
    range = farDistance - nearDistance;
    Refresh();
}

void DistanceScaler::SetTarget(QuarnEngine::Transform* value)
{
    target = managed::Ref<QuarnEngine::Transform>(value);
    if (WorldCalls::IsAlive(value))
    {
        lastTargetPosition = value->get_position();
        Refresh();
    }
}

void DistanceScaler::Refresh()
{
    namespace d = distancescaler_detail;
    if (!WorldCalls::IsAlive(target.Get()))
        return;
    managed::Ref<QuarnEngine::Camera> camera = WorldCalls::MainCamera();
    if (!WorldCalls::IsAlive(camera.Get()))
        return;
    managed::Ref<QuarnEngine::Transform> cameraTransform = WorldCalls::TransformOf(camera.Get());
    const QuarnEngine::Vector3 targetPosition = target->get_position();
    const QuarnEngine::Vector3 cameraPosition = cameraTransform->get_position();
    const float d2 = d::SquaredDistance(targetPosition, cameraPosition);
    const QuarnEngine::Vector3 forward = cameraTransform->GetForward();
    const QuarnEngine::Vector3 toCamera{cameraPosition.x - targetPosition.x, cameraPosition.y - targetPosition.y,
                                        cameraPosition.z - targetPosition.z};
    const bool inFront = toCamera.x * forward.x + toCamera.y * forward.y + toCamera.z * forward.z <= 0.0f;
    float s;
    if (!inFront)
        s = 0.0f;
    else if (!(range > 0.0f))
        // Far not above near: full size up to near and nothing beyond it (no 0/0 into the curve).
        s = d2 <= nearSquared ? 1.0f : 0.0f;
    else if (d2 > farSquared)
        s = 0.0f;
    else if (d2 <= nearSquared)
        s = 1.0f;
    else
    {
        const float t = (std::sqrt(d2) - nearDistance) / range;
        s = WorldCalls::Evaluate(scaleCurve.Get(), t);
        s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
    }
    WorldCalls::SetLocalScale(WorldCalls::TransformOf(this).Get(), QuarnEngine::Vector3{s, s, s});
}

void DistanceScaler::LateUpdate()
{
    namespace d = distancescaler_detail;
    if (!WorldCalls::IsAlive(target.Get()))
        return;
    managed::Ref<QuarnEngine::Camera> camera = WorldCalls::MainCamera();
    if (!WorldCalls::IsAlive(camera.Get()))
        return;
    const QuarnEngine::Vector3 targetPosition = target->get_position();
    const QuarnEngine::Vector3 cameraPosition = WorldCalls::TransformOf(camera.Get())->get_position();
    if (d::Same(targetPosition, lastTargetPosition) && d::Same(cameraPosition, lastCameraPosition))
        return;
    lastTargetPosition = targetPosition;
    lastCameraPosition = cameraPosition;
    Refresh();
}

PlanarShake::PlanarShake() : attenuation(WorldCalls::LinearCurve(0.0f, 1.0f, 1.0f, 0.0f)) {}

void PlanarShake::Shake(float seconds)
{
    if (remaining <= 0.0f)
        origin = WorldCalls::LocalPosition(WorldCalls::TransformOf(this).Get());
    duration = seconds;
    remaining = seconds;
}

void PlanarShake::Update()
{
    if (remaining <= 0.0f)
        return;
    const float e = WorldCalls::Evaluate(attenuation.Get(), 1.0f - remaining / duration);
    const float u1 = WorldCalls::RandomValue();
    const float u2 = WorldCalls::RandomValue();
    const float u3 = WorldCalls::RandomValue();
    const float x = (2.0f * u1 - 1.0f) * e * amplitudeX;
    const float y = (2.0f * u2 - 1.0f) * e * amplitudeY;
    // The ceiling of 4 u3 in exact arithmetic: the float's value times 4 is exact in double.
    const int32_t q = int32_t(std::ceil(double(u3) * 4.0));
    managed::Ref<QuarnEngine::Transform> t = WorldCalls::TransformOf(this);
    if (q >= 1 && q <= 4)
    {
        const float ox = q >= 3 ? -x : x;
        const float oy = (q == 2 || q == 4) ? -y : y;
        WorldCalls::SetLocalPosition(t.Get(), QuarnEngine::Vector3{origin.x + ox, origin.y + oy, origin.z});
    }
    remaining -= WorldCalls::DeltaTime();
    if (remaining <= 0.0f)
        WorldCalls::SetLocalPosition(t.Get(), origin);
}

void RegisterDistanceScalerClasses(managed::Image& image)
{
    if (DistanceScaler::StaticClass() != nullptr)
        return;
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<DistanceScaler>(image, gamenames::kGameNamespace, "DistanceScaler")
        .Parent(behaviour)
        .Field("target", &DistanceScaler::target)
        .Field("nearDistance", &DistanceScaler::nearDistance)
        .Field("farDistance", &DistanceScaler::farDistance)
        .Field("scaleCurve", &DistanceScaler::scaleCurve)
        .Method("Awake", &DistanceScaler::Awake)
        .Method("Start", &DistanceScaler::Start)
        .Method("LateUpdate", &DistanceScaler::LateUpdate);
    managed::ClassBuilder<PlanarShake>(image, gamenames::kGameNamespace, "PlanarShake")
        .Parent(behaviour)
        .Field("attenuation", &PlanarShake::attenuation)
        .Field("amplitudeX", &PlanarShake::amplitudeX)
        .Field("amplitudeY", &PlanarShake::amplitudeY)
        .Method("Update", &PlanarShake::Update);
}
} // namespace VelmoraGame
