#pragma once
// ActorView: the behaviour through which the Lua scripts drive an actor's presentation: its
// target (shared with the trigger set), the highlight layer of its body, the trigger switches,
// the hit flash, the default effect, the effects of a named event, multi-hit sequences and
// projectiles. Spawned effects and projectiles come from the framework pool and go back to it
// from their own finish callbacks. Long work runs on the framework scheduler (the default
// effect on the behaviour itself) and ends at the checks after its loads and waits when the
// actor is gone. ActorProjectile: the behaviour a projectile prefab carries. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector3.h"
#include "framework/assets/AssetID.h"

namespace managed
{
class Array;
class Delegate;
class Image;
class String;
} // namespace managed

namespace QuarnEngine
{
class Component;
class Transform;
} // namespace QuarnEngine

namespace VelmoraGame
{
class ActorTriggerSet;
class HitFlash;

// A projectile definition (a serializable record; the coroutines take copies of its fields).
class ProjectileData : public managed::Object
{
    MANAGED_OBJECT(ProjectileData)
public:
    managed::Ref<managed::String> EventName;
    int64_t Extra = 0;
    VelmoraRuntime::AssetID Projectile;
    managed::Ref<QuarnEngine::Transform> FromPosition;
};

// The effects of a named event (a serializable record; copied into the coroutines).
class EventEffectEntry : public managed::Object
{
    MANAGED_OBJECT(EventEffectEntry)
public:
    managed::Ref<managed::String> EventName;
    VelmoraRuntime::AssetID Effect;
    int32_t TargetIndex = 0;
    bool FaceTarget = false;
    int32_t RepeatCount = 0;
    float Interval = 0.0f;
    VelmoraRuntime::AssetID RepeatEffect;
    int32_t Extra1 = 0;
    int32_t Extra2 = 0;
};

// What a projectile prefab carries: flies from where it is placed toward the target at `speed`,
// calls the hit callback on arrival (not when the target is gone) and the finish callback
// exactly once when it is done.
class ActorProjectile : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(ActorProjectile)
public:
    float speed = 20.0f;
    managed::Ref<QuarnEngine::Transform> target;
    std::function<void()> onHit;
    std::function<void()> onFinish;
    bool flying = false;

    void Launch(QuarnEngine::Transform* to, int32_t layer, std::function<void()> hit, std::function<void()> finish,
                QuarnEngine::Vector3 scale);
    void Update();

private:
    void Finish(bool hit);
};

class ActorView : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(ActorView)
public:
    managed::Ref<managed::Array> projectiles;  // ProjectileData[]
    managed::Ref<managed::Array> eventEffects; // EventEffectEntry[]
    managed::Ref<QuarnEngine::Component> body;
    VelmoraRuntime::AssetID defaultEffect;
    managed::Ref<QuarnEngine::Transform> defaultEffectNode;
    bool defaultEffectAttach = false;
    managed::Ref<HitFlash> hitFlash;
    managed::Ref<ActorTriggerSet> triggerSet;
    bool highlight = true;
    managed::Ref<QuarnEngine::Transform> target;
    managed::Ref<QuarnEngine::Object> animator;

    void Awake();
    void SetTarget(QuarnEngine::Transform* value);
    void SetHighlight(bool value);
    void SetEffectTriggersEnabled(bool value);
    void SetHaltTriggersEnabled(bool value);
    void SetTriggerSwitch3Enabled(bool value);
    void SetTriggerSwitch4Enabled(bool value);
    void SetTriggerSwitch5Enabled(bool value);
    void SetTriggerSwitch6Enabled(bool value);
    void StopTriggerEffects();
    void PlayHitFlash();
    void PlayDefaultEffect();
    void LaunchProjectile(const std::string& eventName, QuarnEngine::Transform* from, QuarnEngine::Transform* to,
                          std::function<void()> onDone);
    void PlayEventEffects(const std::string& eventName, QuarnEngine::Transform* first, QuarnEngine::Transform* second,
                          std::function<void()> onStep);
    void PlayHitSequence(const std::string& eventName, std::function<void(float)> onHit);

    // The scripts' forms: names as strings and callbacks as delegates (nil allowed).
    void LaunchProjectileScript(managed::String* eventName, QuarnEngine::Transform* from, QuarnEngine::Transform* to,
                                managed::Delegate* onDone);
    void PlayEventEffectsScript(managed::String* eventName, QuarnEngine::Transform* first, QuarnEngine::Transform* second,
                                managed::Delegate* onStep);
    void PlayHitSequenceScript(managed::String* eventName, managed::Delegate* onHit);

    // The values of one hit sequence from its drawn weights (W = 0 gives the equal shares).
    static std::vector<float> HitValues(const std::vector<int32_t>& weights);

private:
    bool TriggerSetAlive() const;
};

void RegisterActorViewClasses(managed::Image& image);
} // namespace VelmoraGame
