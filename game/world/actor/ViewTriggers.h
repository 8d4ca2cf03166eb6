#pragma once
// Triggers that act on the whole view: CameraFovTrigger tweens the follow camera's additional
// field of view (stopped by the fixed end event), CameraShakeTrigger shakes the main camera,
// HitHaltTrigger slows game time for a moment of real time, SceneDarkTrigger darkens every
// listed scene renderer and the height fog, holds and brightens again (one darkening at a time
// in the whole game). The halt and the darkening count time in their per-frame update, which
// the trigger set drives. Main thread only.
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Vector3.h"
#include "game/world/actor/ActorTrigger.h"

namespace DG
{
namespace Tweening
{
class Tween;
}
} // namespace DG

namespace QuarnEngine
{
class AnimationCurve;
}

namespace VelmoraGame
{
class GameCamera;
class VerticalFog;

class CameraFovTrigger : public ActorTrigger
{
    MANAGED_OBJECT(CameraFovTrigger)
public:
    // The event that ends a running field-of-view tween.
    static const char* const kEndEventName;
    float fovChange = -5.0f;
    float fovFadeTime = 0.5f;
    int32_t ease = 1;
    managed::Ref<VelmoraRuntime::LinkedListHandle> endHandle;
    managed::Ref<GameCamera> gameCamera;
    managed::Ref<DG::Tweening::Tween> tween;

    void Init(ActorTriggerSet* owningSet, VelmoraRuntime::AnimatorEventDispatcher* dispatcher,
              ActorTargetProvider* provider) override;
    void Uninit() override;
    void Fire(QuarnEngine::Transform* actor, QuarnEngine::Transform* target,
              const QuarnEngine::AnimatorStateInfo& state) override;
    void Stop() override;
    void KillTween();
};

class CameraShakeTrigger : public ActorTrigger
{
    MANAGED_OBJECT(CameraShakeTrigger)
public:
    CameraShakeTrigger();
    float duration = 0.25f;
    QuarnEngine::Vector3 intensity{0.0f, 0.25f, 0.25f};
    managed::Ref<QuarnEngine::AnimationCurve> damper;

    void Fire(QuarnEngine::Transform* actor, QuarnEngine::Transform* target,
              const QuarnEngine::AnimatorStateInfo& state) override;
};

class HitHaltTrigger : public ActorTrigger
{
    MANAGED_OBJECT(HitHaltTrigger)
public:
    float haltTime = 0.0f;
    float slowRate = 0.0f;
    float remaining = -1.0f;

    void Fire(QuarnEngine::Transform* actor, QuarnEngine::Transform* target,
              const QuarnEngine::AnimatorStateInfo& state) override;
    void OnUpdate() override;
    void Restore();
    bool IsHalting() const { return remaining > 0.0f; }
};

class SceneDarkTrigger : public ActorTrigger
{
    MANAGED_OBJECT(SceneDarkTrigger)
public:
    QuarnEngine::Color darkColor{0.0f, 0.0f, 0.0f, 0.5f};
    float fadeInTime = 0.5f;
    float holdTime = 1.5f;
    float fadeOutTime = 0.5f;
    float fadeInElapsed = -1.0f;
    float holdElapsed = -1.0f;
    float fadeOutElapsed = -1.0f;
    QuarnEngine::Color currentColor{1.0f, 1.0f, 1.0f, 1.0f};
    managed::Ref<VerticalFog> fog;
    QuarnEngine::Color savedFogColor{0.0f, 0.0f, 0.0f, 0.0f};

    // Set while any scene darkening runs (one for the process).
    static bool& Darkening();

    void Fire(QuarnEngine::Transform* actor, QuarnEngine::Transform* target,
              const QuarnEngine::AnimatorStateInfo& state) override;
    void OnUpdate() override;
    bool IsIdle() const { return fadeInElapsed < 0.0f && holdElapsed < 0.0f && fadeOutElapsed < 0.0f; }

private:
    void Apply(const QuarnEngine::Color& c);
    void Restore();
};

// Time.timeScale set and get.
void SetTimeScale(float scale);
float GetTimeScale();

void RegisterViewTriggerClasses(managed::Image& image);
} // namespace VelmoraGame
