#include "game/world/actor/ViewTriggers.h"

#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/GenericLookups.h"
#include "framework/animation/AnimatorEventDispatcher.h"
#include "framework/pools/LayerUtility.h"
#include "game/world/GameCamera.h"
#include "game/world/RendererGroup.h"
#include "game/world/TransformFollowers.h"
#include "game/world/VerticalFog.h"
#include "game/world/WorldCalls.h"
#include "game/world/actor/ActorServices.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/tween/Tween.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace viewtriggers_detail
{
// The main camera when it exists and is active and enabled.
managed::Ref<QuarnEngine::Camera> UsableMainCamera()
{
    static managed::InternalCall<bool (*)(managed::Object*)> enabled("QuarnEngine.Behaviour::get_isActiveAndEnabled");
    managed::Ref<QuarnEngine::Camera> camera = WorldCalls::MainCamera();
    if (!WorldCalls::IsAlive(camera.Get()) || !enabled(camera.Get()))
        return managed::Ref<QuarnEngine::Camera>();
    return camera;
}

// Every framework renderer of every enabled renderer group.
template <typename F> void EachGroupRenderer(F f)
{
    for (RendererGroup* group : RendererGroup::All())
    {
        managed::Array* children = group->Children();
        if (children == nullptr)
            continue;
        for (int64_t i = 0; i < int64_t(children->GetLength()); ++i)
            if (managed::Object* r = children->GetRef(i))
                if (WorldCalls::IsAlive(static_cast<QuarnEngine::Object*>(r)))
                    f(static_cast<QuarnEngine::Object*>(r));
    }
}
} // namespace viewtriggers_detail

void SetTimeScale(float scale)
{
    static managed::InternalCall<void (*)(float)> call("QuarnEngine.Time::set_timeScale");
    call(scale);
}
float GetTimeScale()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_timeScale");
    return call();
}

// ---- CameraFovTrigger ---------------------------------------------------------------------
const char* const CameraFovTrigger::kEndEventName = "CameraFovEnd";

void CameraFovTrigger::Init(ActorTriggerSet* owningSet, VelmoraRuntime::AnimatorEventDispatcher* dispatcher,
                            ActorTargetProvider* provider)
{
    ActorTrigger::Init(owningSet, dispatcher, provider);
    CameraFovTrigger* self = this;
    endHandle = dispatcher->ListenEvent(kEndEventName, [self](const std::string&, const QuarnEngine::AnimatorStateInfo&) {
        self->Stop();
    });
}

void CameraFovTrigger::Uninit()
{
    ReleaseHandle(endHandle);
    ActorTrigger::Uninit();
}

void CameraFovTrigger::Fire(QuarnEngine::Transform*, QuarnEngine::Transform*, const QuarnEngine::AnimatorStateInfo&)
{
    managed::Ref<QuarnEngine::Camera> camera = viewtriggers_detail::UsableMainCamera();
    if (!camera)
        return;
    gameCamera = QuarnEngine::ComponentLookups::GetComponentInParent<GameCamera>(camera.Get());
    if (!WorldCalls::IsAlive(gameCamera.Get()))
        return;
    // A tween still running from an earlier firing keeps running; only the newest is kept.
    managed::Ref<GameCamera> cam = gameCamera;
    tween = DG::Tweening::DOTween::To([cam] { return WorldCalls::IsAlive(cam.Get()) ? cam->GetAdditionFov() : 0.0f; },
                                      [cam](float v) {
                                          if (WorldCalls::IsAlive(cam.Get()))
                                              cam->SetAdditionFov(v);
                                      },
                                      fovChange, fovFadeTime);
    if (tween)
        tween->SetEase(ease);
}

void CameraFovTrigger::KillTween()
{
    if (tween)
    {
        tween->Kill();
        tween = nullptr;
    }
}

void CameraFovTrigger::Stop()
{
    KillTween();
    StopDelay();
}

// ---- CameraShakeTrigger -------------------------------------------------------------------
CameraShakeTrigger::CameraShakeTrigger() : damper(WorldCalls::LinearCurve(0.0f, 1.0f, 1.0f, 0.0f)) {}

void CameraShakeTrigger::Fire(QuarnEngine::Transform*, QuarnEngine::Transform*, const QuarnEngine::AnimatorStateInfo&)
{
    managed::Ref<QuarnEngine::Camera> camera = viewtriggers_detail::UsableMainCamera();
    if (!camera)
        return;
    managed::Ref<QuarnEngine::Object> go = WorldCalls::GameObjectOf(camera.Get());
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(RandomShake::StaticClass());
    managed::Ref<QuarnEngine::Object> shake = VelmoraRuntime::LayerUtility::GetOrAddComponent(go.Get(), type.Get());
    if (shake)
        static_cast<RandomShake*>(shake.Get())->Shake(damper.Get(), duration, intensity);
}

// ---- HitHaltTrigger -----------------------------------------------------------------------
void HitHaltTrigger::Fire(QuarnEngine::Transform*, QuarnEngine::Transform*, const QuarnEngine::AnimatorStateInfo&)
{
    if (haltTime <= 0.0f)
        return;
    remaining = haltTime;
    SetTimeScale(slowRate);
}

void HitHaltTrigger::OnUpdate()
{
    if (remaining <= 0.0f)
        return;
    remaining -= WorldCalls::UnscaledDeltaTime();
    if (remaining <= 0.0f)
        Restore();
}

void HitHaltTrigger::Restore()
{
    SetTimeScale(1.0f);
    remaining = -1.0f;
}

// ---- SceneDarkTrigger ---------------------------------------------------------------------
bool& SceneDarkTrigger::Darkening()
{
    static bool darkening = false;
    return darkening;
}

void SceneDarkTrigger::Fire(QuarnEngine::Transform*, QuarnEngine::Transform*, const QuarnEngine::AnimatorStateInfo&)
{
    if (Darkening())
        return;
    Darkening() = true;
    fadeInElapsed = holdElapsed = fadeOutElapsed = 0.0f;
    managed::Ref<QuarnEngine::Camera> camera = WorldCalls::MainCamera();
    if (!WorldCalls::IsAlive(camera.Get()))
        return;
    fog = QuarnEngine::ComponentLookups::GetComponent<VerticalFog>(camera.Get());
    if (WorldCalls::IsAlive(fog.Get()))
        savedFogColor = fog->fogColor;
    const ActorRendererServices& r = GetActorRendererServices();
    if (r.enableFlag != nullptr)
        viewtriggers_detail::EachGroupRenderer([&](QuarnEngine::Object* renderer) {
            r.enableFlag(renderer, 0);
            r.enableFlag(renderer, 1);
        });
}

void SceneDarkTrigger::Apply(const QuarnEngine::Color& c)
{
    const ActorRendererServices& r = GetActorRendererServices();
    if (r.setColor == nullptr)
        return;
    const int32_t tint = GameShaderIds::TintColorId();
    const int32_t rim = GameShaderIds::RimColorId();
    viewtriggers_detail::EachGroupRenderer([&](QuarnEngine::Object* renderer) {
        r.setColor(renderer, tint, c);
        r.setColor(renderer, rim, c);
    });
}

void SceneDarkTrigger::Restore()
{
    if (WorldCalls::IsAlive(fog.Get()))
        fog->fogColor = savedFogColor;
    const ActorRendererServices& r = GetActorRendererServices();
    viewtriggers_detail::EachGroupRenderer([&](QuarnEngine::Object* renderer) {
        if (r.disableFlag != nullptr)
        {
            r.disableFlag(renderer, 0);
            r.disableFlag(renderer, 1);
        }
        if (r.dropPropertyBlock != nullptr)
            r.dropPropertyBlock(renderer);
    });
}

void SceneDarkTrigger::OnUpdate()
{
    const QuarnEngine::Color white{1.0f, 1.0f, 1.0f, 1.0f};
    const float dt = WorldCalls::DeltaTime();
    const bool fogAlive = WorldCalls::IsAlive(fog.Get());
    if (fadeInElapsed >= 0.0f)
    {
        fadeInElapsed += dt;
        const float t = fadeInTime > 0.0f ? fadeInElapsed / fadeInTime : 1.0f;
        currentColor = QuarnEngine::Color::Lerp(white, darkColor, t);
        Apply(currentColor);
        if (fogAlive)
            fog->fogColor = QuarnEngine::Color::Lerp(fog->fogColor, darkColor, t);
        if (fadeInElapsed >= fadeInTime)
            fadeInElapsed = -1.0f;
    }
    else if (holdElapsed >= 0.0f)
    {
        holdElapsed += dt;
        if (holdTime <= holdElapsed)
            holdElapsed = -1.0f;
    }
    else if (fadeOutElapsed >= 0.0f)
    {
        fadeOutElapsed += dt;
        const float t = fadeOutTime > 0.0f ? fadeOutElapsed / fadeOutTime : 1.0f;
        currentColor = QuarnEngine::Color::Lerp(currentColor, white, t);
        Apply(currentColor);
        if (fogAlive)
            fog->fogColor = QuarnEngine::Color::Lerp(fog->fogColor, savedFogColor, t);
        if (fadeOutElapsed >= fadeOutTime)
        {
            fadeOutElapsed = -1.0f;
            Restore();
            Darkening() = false;
        }
    }
}

void RegisterViewTriggerClasses(managed::Image& image)
{
    if (HitHaltTrigger::StaticClass() != nullptr)
        return;
    managed::Class* base = ActorTrigger::StaticClass();
    managed::ClassBuilder<CameraFovTrigger>(image, gamenames::kGameNamespace, "CameraFovTrigger")
        .Parent(base)
        .Flags(managed::kClassSerializable)
        .Field("fovChange", &CameraFovTrigger::fovChange)
        .Field("fovFadeTime", &CameraFovTrigger::fovFadeTime)
        .Field("ease", &CameraFovTrigger::ease);
    managed::ClassBuilder<CameraShakeTrigger>(image, gamenames::kGameNamespace, "CameraShakeTrigger")
        .Parent(base)
        .Flags(managed::kClassSerializable)
        .Field("duration", &CameraShakeTrigger::duration)
        .Field("intensity", &CameraShakeTrigger::intensity)
        .Field("damper", &CameraShakeTrigger::damper);
    managed::ClassBuilder<HitHaltTrigger>(image, gamenames::kGameNamespace, "HitHaltTrigger")
        .Parent(base)
        .Flags(managed::kClassSerializable)
        .Field("haltTime", &HitHaltTrigger::haltTime)
        .Field("slowRate", &HitHaltTrigger::slowRate);
    managed::ClassBuilder<SceneDarkTrigger>(image, gamenames::kGameNamespace, "SceneDarkTrigger")
        .Parent(base)
        .Flags(managed::kClassSerializable)
        .Field("darkColor", &SceneDarkTrigger::darkColor)
        .Field("fadeInTime", &SceneDarkTrigger::fadeInTime)
        .Field("holdTime", &SceneDarkTrigger::holdTime)
        .Field("fadeOutTime", &SceneDarkTrigger::fadeOutTime);
}
} // namespace VelmoraGame
