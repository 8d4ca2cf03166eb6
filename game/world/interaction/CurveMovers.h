#pragma once
// Movers without physics: EffectFlight (one flight of a pooled effect toward a moving target,
// speed, sideways and height over three curves, a hit effect on arrival; a plain item a launcher
// holds and steps), HomingCurveMover (its object toward a target at a curve-driven speed and
// height, calling back on arrival, or attached to the target) and LookAtTarget. The pooled effect
// controls are reached through EffectControlCalls: the framework's EffectControl spawned from its
// pool manager (InstallEngineEffectControlCalls, run by the interaction registration); a prefab
// without an effect control spawns nothing and the flight runs unseen.
#include <functional>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector3.h"

namespace managed
{
class Delegate;
class Image;
} // namespace managed

namespace QuarnEngine
{
class AnimationCurve;
class Component;
class Object;
class Transform;
} // namespace QuarnEngine

namespace VelmoraGame
{
struct EffectControlCalls
{
    // The prefab spawned from the framework's pool, as its effect control (null: none).
    managed::Ref<QuarnEngine::Component> (*spawn)(QuarnEngine::Object* prefab) = nullptr;
    void (*onFinish)(QuarnEngine::Component* effect, std::function<void()> handler) = nullptr;
    void (*reset)(QuarnEngine::Component* effect) = nullptr;
    void (*play)(QuarnEngine::Component* effect) = nullptr;
    void (*stop)(QuarnEngine::Component* effect) = nullptr;
    // The game object back to the framework's pool.
    void (*release)(QuarnEngine::Object* gameObject) = nullptr;
};
EffectControlCalls& GetEffectControlCalls();
// Fills the calls with the framework's effect control and pool manager.
void InstallEngineEffectControlCalls();

// Mathf.Approximately(value, 0).
bool ApproximatelyZero(float value);

class EffectFlight : public managed::Object
{
    MANAGED_OBJECT(EffectFlight)
public:
    EffectFlight();
    managed::Ref<QuarnEngine::Object> effectPrefab;
    float delay = 0.0f;
    float speed = 5.0f;
    managed::Ref<QuarnEngine::AnimationCurve> speedCurve;
    float speedCurveScale = 5.0f;
    managed::Ref<QuarnEngine::AnimationCurve> sideCurve;
    float sideScale = 1.0f;
    managed::Ref<QuarnEngine::AnimationCurve> heightCurve;
    float heightScale = 1.0f;
    QuarnEngine::Vector3 targetOffset{0, 0, 0};
    managed::Ref<QuarnEngine::Object> hitEffectPrefab;

    QuarnEngine::Vector3 hitScale{1, 1, 1};
    float delayTimer = 0.0f;
    int32_t hitLayer = 0;
    managed::Ref<QuarnEngine::Component> flyingEffect;
    QuarnEngine::Vector3 startPoint{0, 0, 0};
    QuarnEngine::Vector3 linePoint{0, 0, 0};
    bool active = false;
    bool launched = false;

    void Launch(int32_t layer, QuarnEngine::Vector3 scale, QuarnEngine::Vector3 start);
    bool IsActive() const { return active; }
    void Step(QuarnEngine::Vector3 target);

private:
    managed::Ref<QuarnEngine::Component> SpawnPlaying(QuarnEngine::Object* prefab);
};

class HomingCurveMover : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(HomingCurveMover)
public:
    managed::Ref<QuarnEngine::Transform> target;
    managed::Ref<QuarnEngine::AnimationCurve> speedCurve;
    float speed = 1.0f;
    managed::Ref<QuarnEngine::AnimationCurve> heightCurve;
    float heightScale = 1.0f;
    std::function<void()> arrived;
    QuarnEngine::Vector3 groundPoint{0, 0, 0};
    float elapsed = 0.0f;
    bool attached = false;

    void Launch(QuarnEngine::Transform* to, std::function<void()> callback);
    void LaunchDelegate(QuarnEngine::Transform* to, managed::Delegate* callback);
    void AttachTo(QuarnEngine::Transform* to);
    // The life cycle's reset (on enable).
    void OnEnable() { elapsed = 0.0f; }
    void Update();
};

class LookAtTarget : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(LookAtTarget)
public:
    managed::Ref<QuarnEngine::Transform> target;
    void Update();
};

void RegisterCurveMoverClasses(managed::Image& image);
} // namespace VelmoraGame
