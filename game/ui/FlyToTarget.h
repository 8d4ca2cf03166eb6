#pragma once
// Movers that fly an object (FlyToTarget) or a group of flying items (FlyGroup) to a target
// transform, speeding up on the way, bent sideways and upwards along curves, with a pooled hit
// effect on arrival. A destroyed target leaves them flying to its last known position. Main
// thread, stepped in the per-frame update.
#include <cstdint>
#include <functional>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector3.h"

namespace managed
{
class Array;
class Image;
} // namespace managed
namespace QuarnEngine
{
class AnimationCurve;
class Object;
class Transform;
} // namespace QuarnEngine

namespace VelmoraGame
{
// The effect component the hit effect is made of lives in a module not built yet: its spawn
// (from the framework's pool, placed, scaled, on the layer, returned to the pool when it
// finishes, reset and played) and its reset-and-play go through these calls. Null calls: no hit
// effect is shown and a mover's own effect is not played.
struct FlyEffectCalls
{
    void (*spawnHitEffect)(QuarnEngine::Object* prefab, QuarnEngine::Transform* at, bool align,
                           const QuarnEngine::Vector3& scale, int32_t layer);
    // The effect component on a game object (null when it has none), and its reset-and-play.
    managed::Ref<QuarnEngine::Object> (*effectOf)(QuarnEngine::Object* gameObject);
    void (*resetAndPlay)(QuarnEngine::Object* effect);
};
void SetFlyEffectCalls(const FlyEffectCalls* calls);

// What one flight carries between frames.
struct FlightSettings
{
    float acceleration = 10.0f;
    QuarnEngine::AnimationCurve* sideCurve = nullptr;
    float sideAmount = 0.0f;
    QuarnEngine::AnimationCurve* liftCurve = nullptr;
    float liftAmount = 0.0f;
};
// One frame of flight for the transform: the speed grows first, then the step; true on arrival
// (the transform placed exactly on the target, never past it).
bool StepFlight(QuarnEngine::Transform* transform, const FlightSettings& settings, const QuarnEngine::Vector3& startPosition,
                QuarnEngine::Vector3& pathPosition, float& speed, const QuarnEngine::Vector3& targetPosition, float frameTime);

class FlyToTarget : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(FlyToTarget)
public:
    FlyToTarget();
    float initialSpeed = 5.0f;
    float acceleration = 10.0f;
    managed::Ref<QuarnEngine::AnimationCurve> sideCurve;
    float sideAmount = 0.0f;
    managed::Ref<QuarnEngine::AnimationCurve> liftCurve;
    float liftAmount = 0.0f;
    managed::Ref<QuarnEngine::Object> hitEffect;
    bool alignHitEffect = true;
    QuarnEngine::Vector3 hitEffectScale{1, 1, 1};
    managed::Ref<QuarnEngine::Transform> target;
    int32_t layer = 0;
    std::function<void()> onArrive;
    std::function<void()> onArriveLate;
    QuarnEngine::Vector3 startPosition{0, 0, 0};
    QuarnEngine::Vector3 pathPosition{0, 0, 0};
    float speed = 0.0f;
    managed::Ref<QuarnEngine::Object> effect;
    QuarnEngine::Vector3 targetPosition{0, 0, 0};

    void Awake();
    void Launch(QuarnEngine::Transform* toTarget, int32_t toLayer, std::function<void()> arrive,
                std::function<void()> arriveLate, const QuarnEngine::Vector3& effectScale);
    void Update();
};

// One item of a group: its own speed, curves and hit effect.
class FlyingItem : public managed::Object
{
    MANAGED_OBJECT(FlyingItem)
public:
    FlyingItem();
    managed::Ref<QuarnEngine::Transform> transform;
    float initialSpeed = 5.0f;
    float acceleration = 10.0f;
    managed::Ref<QuarnEngine::AnimationCurve> sideCurve;
    float sideAmount = 0.0f;
    managed::Ref<QuarnEngine::AnimationCurve> liftCurve;
    float liftAmount = 0.0f;
    managed::Ref<QuarnEngine::Object> hitEffect;
    bool alignHitEffect = true;
    QuarnEngine::Vector3 effectScale{1, 1, 1};
    float speed = 0.0f;
    int32_t layer = 0;
    QuarnEngine::Vector3 startPosition{0, 0, 0};
    QuarnEngine::Vector3 currentPosition{0, 0, 0};
    bool active = false;

    // One frame towards the target; clears `active` on arrival.
    void Step(const QuarnEngine::Vector3& targetPosition);
};

class FlyGroup : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(FlyGroup)
public:
    managed::Ref<managed::Array> items; // FlyingItem[]
    managed::Ref<QuarnEngine::Transform> target;
    QuarnEngine::Vector3 targetPosition{0, 0, 0};
    std::function<void()> onFirstArrive;
    std::function<void()> onAllArrived;

    void Launch(QuarnEngine::Transform* toTarget, int32_t toLayer, std::function<void()> firstArrive,
                std::function<void()> allArrived, const QuarnEngine::Vector3& effectScale);
    void Update();
};

void RegisterFlyToTargetClasses(managed::Image& image);
} // namespace VelmoraGame
