#pragma once
// DistanceScaler: sizes its own object by how far a target is from the main camera (full size
// up to the near distance, along a curve to the far distance, none beyond it or behind the
// camera), recomputed only when the target or the camera moved. PlanarShake: shakes its local
// position in its x/y plane for a time, attenuated by a curve, and ends exactly where it began.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector3.h"

namespace managed
{
class Image;
}

namespace QuarnEngine
{
class AnimationCurve;
class Transform;
} // namespace QuarnEngine

namespace VelmoraGame
{
class DistanceScaler : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(DistanceScaler)
public:
    DistanceScaler();
    managed::Ref<QuarnEngine::Transform> target;
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    managed::Ref<QuarnEngine::AnimationCurve> scaleCurve;
    float nearSquared = 0.0f;
    float farSquared = 0.0f;
    float range = 0.0f;
    QuarnEngine::Vector3 lastTargetPosition{0, 0, 0};
    QuarnEngine::Vector3 lastCameraPosition{0, 0, 0};

    float GetNearDistance() const { return nearDistance; }
    void SetNearDistance(float value);
    float GetFarDistance() const { return farDistance; }
    void SetFarDistance(float value);
    QuarnEngine::Transform* GetTarget() const { return target.Get(); }
    void SetTarget(QuarnEngine::Transform* value);
    void Refresh();

    void Awake();
    void Start() { Refresh(); }
    void LateUpdate();
};

class PlanarShake : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(PlanarShake)
public:
    PlanarShake();
    managed::Ref<QuarnEngine::AnimationCurve> attenuation;
    float amplitudeX = 0.0f;
    float amplitudeY = 0.0f;
    QuarnEngine::Vector3 origin{0, 0, 0};
    float duration = 0.0f;
    float remaining = -1.0f;

    void Shake(float seconds);
    bool IsShaking() const { return remaining > 0.0f; }
    void Update();
};

void RegisterDistanceScalerClasses(managed::Image& image);
} // namespace VelmoraGame
