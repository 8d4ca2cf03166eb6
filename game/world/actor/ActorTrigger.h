#pragma once
// The actor trigger framework: an ActorTrigger is bound to one named event of the actor's
// animator event dispatcher and fires (at once, or after a delay in animation time: the delay
// divided by the state's speed multiplier, at least 0.01, counted in scaled time on the
// framework scheduler) with the actor's transform, its current target and the state record.
// ActorTriggerSet holds an actor's triggers in seven arrays, wires them to the dispatcher at
// awake, steps each enabled trigger once per frame, switches whole arrays and unwires them at
// destroy. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include "engine/animation/animator/bindings/StateMachineBehaviourBindings.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/ScriptableObject.h"
#include "framework/utility/LinkedListHandle.h"

namespace managed
{
class Array;
class Image;
class String;
} // namespace managed

namespace QuarnEngine
{
class Transform;
}

namespace VelmoraRuntime
{
class AnimatorEventDispatcher;
}

namespace VelmoraGame
{
class ActorTriggerSet;

// Where a trigger's current target comes from.
class ActorTargetProvider
{
public:
    virtual ~ActorTargetProvider() = default;
    virtual QuarnEngine::Transform* GetTarget() = 0;
    // Where GetTarget reads when the target is a plain field of the provider (null: it is
    // worked out each time). A trigger reads it there on every event, without the call.
    virtual const managed::Ref<QuarnEngine::Transform>* TargetField() const { return nullptr; }
};

// Marks event-name fields so the editor offers the animator's event names.
class EventNameAttribute : public managed::Object
{
    MANAGED_OBJECT(EventNameAttribute)
};

class ActorTrigger : public managed::Object
{
    MANAGED_OBJECT(ActorTrigger)
public:
    static const char* const kEventNameTooltip;
    static const char* const kDelayTooltip;

    // What every event reads comes first, next to the object header, so that it shares the
    // cache lines the kind's Fire reads anyway.
    bool enabled = true;
    // Serialized (with eventName).
    float delay = 0.0f;
    // Run time.
    ActorTargetProvider* owner = nullptr;
    managed::Ref<QuarnEngine::Transform> actorTransform;

private:
    // The owner's target field when it has one (set by Init with the owner, cleared with it).
    const managed::Ref<QuarnEngine::Transform>* m_TargetField = nullptr;

public:
    // Serialized.
    managed::Ref<managed::String> eventName;
    // Run time.
    managed::Ref<VelmoraRuntime::LinkedListHandle> handle;
    managed::Ref<managed::Object> delayRoutine;
    // The set that initialised the trigger (cleared by Uninit; the set outlives its triggers'
    // registrations).
    ActorTriggerSet* set = nullptr;

    bool GetEnabled() const { return enabled; }
    void SetEnabled(bool value) { enabled = value; }
    ActorTriggerSet* GetSet() const { return set; }
    void SetSet(ActorTriggerSet* value) { set = value; }
    managed::Ref<QuarnEngine::Object> ActorGameObject() const;
    std::string EventName() const;

    virtual void Init(ActorTriggerSet* owningSet, VelmoraRuntime::AnimatorEventDispatcher* dispatcher,
                      ActorTargetProvider* provider);
    // Kept for the kinds' table order; nothing calls it.
    virtual void Prepare() {}
    virtual void Uninit();
    virtual void OnUpdate() {}
    virtual void Fire(QuarnEngine::Transform* actor, QuarnEngine::Transform* target,
                      const QuarnEngine::AnimatorStateInfo& state) = 0;
    virtual void Stop() { StopDelay(); }

    void Update()
    {
        if (enabled)
            OnUpdate();
    }
    void StopDelay();
    void CopyFrom(const ActorTrigger& other);
    // The dispatcher's handler (the event's parameter is not used by the kinds).
    void OnEvent(const std::string& parameter, const QuarnEngine::AnimatorStateInfo& state);

protected:
    // Registers a handler for another event of the same dispatcher (the kinds' stop events).
    managed::Ref<VelmoraRuntime::LinkedListHandle> Listen(VelmoraRuntime::AnimatorEventDispatcher* dispatcher,
                                                         managed::String* name, std::function<void()> handler);
    static void ReleaseHandle(managed::Ref<VelmoraRuntime::LinkedListHandle>& h);

private:
    friend struct ActorTriggerHandler;
    // OnEvent's body, also the dispatcher's native handler.
    void Handle(const QuarnEngine::AnimatorStateInfo& state);
    // Out of OnEvent's line: the handler's common path keeps no coroutine state.
    [[gnu::noinline]] void StartDelayedFire(QuarnEngine::Transform* target, const QuarnEngine::AnimatorStateInfo& state);
    // The handler past the enabled test for an owner without a target field (or none).
    [[gnu::noinline]] void HandleAskingOwner(const QuarnEngine::AnimatorStateInfo& state);
};

class ActorTriggerSet : public QuarnEngine::ManagedBehaviour, public ActorTargetProvider
{
    MANAGED_OBJECT(ActorTriggerSet)
public:
    // Array 1 EffectTrigger (switch 1), 2 HitHaltTrigger (switch 2), 3 FootstepTrigger (no
    // switch), 4 CameraShakeTrigger (switch 3), 5 CameraFovTrigger (switch 4), 6 SceneDarkTrigger
    // (switch 5), 7 SoundTrigger (switch 6).
    managed::Ref<managed::Array> effects;
    managed::Ref<managed::Array> halts;
    managed::Ref<managed::Array> triggers3;
    managed::Ref<managed::Array> triggers4;
    managed::Ref<managed::Array> triggers5;
    managed::Ref<managed::Array> triggers6;
    managed::Ref<managed::Array> triggers7;
    managed::Ref<QuarnEngine::Object> animator;
    bool effectsEnabled = true;
    bool haltsEnabled = true;
    bool switch3Enabled = true;
    bool switch4Enabled = true;
    bool switch5Enabled = true;
    bool switch6Enabled = true;
    managed::Ref<QuarnEngine::Transform> target;

    void Awake();
    void Update();
    void OnDisable();
    void OnDestroy();

    void SetEffectsEnabled(bool value) { Switch(effectsEnabled, effects.Get(), value); }
    void SetHaltsEnabled(bool value) { Switch(haltsEnabled, halts.Get(), value); }
    void SetSwitch3Enabled(bool value) { Switch(switch3Enabled, triggers4.Get(), value); }
    void SetSwitch4Enabled(bool value) { Switch(switch4Enabled, triggers5.Get(), value); }
    void SetSwitch5Enabled(bool value) { Switch(switch5Enabled, triggers6.Get(), value); }
    void SetSwitch6Enabled(bool value) { Switch(switch6Enabled, triggers7.Get(), value); }
    QuarnEngine::Transform* GetTarget() override { return target.Get(); }
    const managed::Ref<QuarnEngine::Transform>* TargetField() const override { return &target; }
    void SetTarget(QuarnEngine::Transform* value);
    // Raises a named event on the actor's dispatcher, as the animator's timed events do (a
    // state record of speed 1): for scripts and samples whose controller raises none.
    void RaiseEvent(managed::String* name);
    // The effects the effect triggers (array 1) started that have not finished yet.
    int32_t RunningEffectCount() const;

    // Element i of a trigger array (null past the end).
    static ActorTrigger* At(managed::Array* array, int32_t i);
    static int32_t Count(managed::Array* array);

private:
    static void Switch(bool& flag, managed::Array* array, bool value);
    bool m_Awake = false;
    managed::Ref<VelmoraRuntime::AnimatorEventDispatcher> m_Dispatcher;
};

// A scriptable data asset of the game's actor triggers (asset menu
// "ActorTrigger/ActorTriggerEffectAsset"); it holds no fields of its own yet.
class ActorTriggerEffectAsset : public QuarnEngine::ScriptableObject
{
    MANAGED_OBJECT(ActorTriggerEffectAsset)
public:
    static const char* const kMenuName;
    static const char* const kDefaultFileName;
};

// The framework classes the actor components stand on (dispatcher, scheduler, effect control),
// registered and their assembly listed as loaded; idempotent.
void EnsureActorFrameworkClasses();
// The trigger base classes, then (after the kinds) the set with its typed arrays.
void RegisterActorTriggerClasses(managed::Image& image);
void RegisterActorTriggerSetClass(managed::Image& image);
} // namespace VelmoraGame
