#pragma once
// EffectControl: the root component of a visual effect prefab. It turns the particle systems,
// animators and legacy animations below it into one effect with a start delay, a duration, a
// fade-out, a speed and an optional loop, and tells its owner once when the effect stops and
// once when it has finished fading out. The clock counts effect time (frame time x speed) since
// the last Reset, delay included. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>
#include "engine/player/input/TimeManager.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "framework/scheduling/Action.h"

namespace managed
{
class Class;
class Delegate;
} // namespace managed

namespace VelmoraRuntime
{
// The engine calls the effect makes on its components (the scripting API's by internal-call
// name; tests give their own). A program without a module finds no components of its kind.
struct EffectControlCalls
{
    enum Kind : int32_t
    {
        kParticleSystem = 0,
        kAnimator = 1,
        kAnimation = 2,
    };
    // Every component of the kind on the object and its children, inactive ones included.
    void (*collect)(QuarnEngine::Object* self, int32_t kind, std::vector<managed::Ref<QuarnEngine::Object>>& out);
    // Time.deltaTime; null (the engine's table) reads the time manager's frame step in place,
    // without a call per effect and frame.
    float (*deltaTime)();
    // ParticleSystem.Play / Pause (children false); Stop (children false, emission only).
    void (*particlePlay)(QuarnEngine::Object* system);
    void (*particlePause)(QuarnEngine::Object* system);
    void (*particleStopEmitting)(QuarnEngine::Object* system);
    void (*particleSetSpeed)(QuarnEngine::Object* system, float speed);
    // Behaviour.enabled; Animator.speed.
    void (*setEnabled)(QuarnEngine::Object* behaviour, bool enabled);
    void (*animatorSetSpeed)(QuarnEngine::Object* animator, float speed);
    // Animation.playAutomatically; whether Animation.clip is set; the clip state's speed;
    // Animation.Stop; Animation.Play of the default clip stopping the same layer.
    bool (*animationPlaysAutomatically)(QuarnEngine::Object* animation);
    bool (*animationHasClip)(QuarnEngine::Object* animation);
    void (*animationSetClipSpeed)(QuarnEngine::Object* animation, float speed);
    void (*animationStop)(QuarnEngine::Object* animation);
    void (*animationPlayDefault)(QuarnEngine::Object* animation);
};
void SetEffectControlCalls(const EffectControlCalls* calls);
namespace effectcontrol_detail
{
extern const EffectControlCalls* g_Calls;
}
inline const EffectControlCalls& GetEffectControlCalls() { return *effectcontrol_detail::g_Calls; }
// The components of an engine class (by name in "QuarnEngine.dll") on a game object and its
// children; none when the class is not registered.
void CollectComponentsInChildren(QuarnEngine::Object* gameObject, const char* engineClass, bool includeInactive,
                                 std::vector<managed::Ref<QuarnEngine::Object>>& out);

enum class EffectState : uint8_t
{
    Idle = 0,
    Delaying = 1,
    Playing = 2,
    Paused = 3,
    FadingOut = 4,
};

class EffectControl : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(EffectControl)
public:
    static const char* const kMenuPath;
    typedef uint32_t HandlerId;

    // Serialized. What a frame of a playing effect reads (its clock, speed, state, duration and
    // loop flag) is one 16-byte block at offset 32: with objects 16-byte aligned it never spans
    // two cache lines. Delay and fade-out are read once a play; the component lists and
    // handlers live out of line (m_Parts), so the object is 56 bytes: many effects' frames share
    // the caches where 192-byte objects left them past 2,000 effects.
    float delay = 0.0f;
    float fadeOut = 1.0f;

private:
    float m_Elapsed = 0.0f;
    float m_Speed = 1.0f;

public:
    float duration = 5.0f;

private:
    EffectState m_State = EffectState::Idle;

public:
    bool looping = false;
    bool canScale = false;

    EffectControl();
    ~EffectControl() override;
    void Awake();
    // Every playing effect's per-frame path, inline: the clock reads the frame time in place and
    // the state changes (a few per play) go out of line, in the same order.
    void Update()
    {
        if (m_State == EffectState::Idle || m_State == EffectState::Paused)
            return;
        float (*const deltaTime)() = GetEffectControlCalls().deltaTime;
        if (deltaTime == nullptr) [[likely]]
            m_Elapsed += GetActiveDeltaTime() * m_Speed;
        else
            m_Elapsed += deltaTime() * m_Speed;
        if ((m_State == EffectState::Delaying && m_Elapsed >= delay) ||
            (!looping && m_State == EffectState::Playing && m_Elapsed >= duration) ||
            (m_State == EffectState::FadingOut && m_Elapsed >= duration + fadeOut))
            ChangeStates();
    }

    void Play();
    void Stop();
    void Pause();
    void Resume();
    void Reset();
    float GetSpeed() const { return m_Speed; }
    void SetSpeed(float value);

    bool IsLooping() const { return looping; }
    bool CanScale() const { return canScale; }
    bool IsPaused() const { return m_State == EffectState::Paused; }
    bool IsIdle() const { return m_State == EffectState::Idle; }
    float Duration() const { return duration; }
    float FadeOut() const { return fadeOut; }
    EffectState State() const { return m_State; }
    float Elapsed() const { return m_Elapsed; }

    // C++ callers keep the id to remove their callback; an unknown id changes nothing.
    HandlerId AddStopHandler(Action callback);
    void RemoveStopHandler(HandlerId id);
    HandlerId AddFinishHandler(Action callback);
    void RemoveFinishHandler(HandlerId id);
    // The scripts' forms: a delegate without arguments, removed by delegate equality.
    void AddStopDelegate(managed::Delegate* callback);
    void RemoveStopDelegate(managed::Delegate* callback);
    void AddFinishDelegate(managed::Delegate* callback);
    void RemoveFinishDelegate(managed::Delegate* callback);
    int32_t StopHandlerCount() const;
    int32_t FinishHandlerCount() const;

    struct Listener
    {
        HandlerId id = 0;
        Action callback;
        managed::Ref<managed::Object> script; // the delegate of the scripts' forms
    };

private:
    typedef std::vector<managed::Ref<QuarnEngine::Object>> Components;
    struct Parts;
    Components& Particles();
    Components& Animators();
    Components& Animations();
    void StartComponents();
    // The update's steps after the clock: start, stop at the duration, finish after the fade-out.
    void ChangeStates();
    static void Run(std::vector<Listener>& list);
    HandlerId Add(std::vector<Listener>& list, Action callback, managed::Delegate* script);

    std::unique_ptr<Parts> m_Parts;
};

// Registers the class in "VelmoraRuntime.dll" (once) and answers it.
managed::Class* RegisterEffectControlClass();
} // namespace VelmoraRuntime
