#include "game/world/GameWorld.h"
#include "framework/diagnostics/DiagnosticsSystem.h"

#include "engine/player/PlayerLoop.h"
#include "engine/scripting/api/GenericLookups.h"
#include "game/ScriptUtility.h"
#include "game/world/DistanceCulling.h"
#include "game/world/DistanceScaler.h"
#include "game/world/DebugCharacterController.h"
#include "game/world/FrameStatsOverlay.h"
#include "game/world/GUIShowcase.h"
#include "game/world/GameCamera.h"
#include "game/world/GradientSkybox.h"
#include "game/world/GroundMover.h"
#include "game/world/MeshEffectDrawer.h"
#include "game/world/NavPatrol.h"
#include "game/world/PostEffect.h"
#include "game/world/OrbitCamera.h"
#include "game/world/QualityConfig.h"
#include "game/world/RendererGroup.h"
#include "game/world/TransformFollowers.h"
#include "game/world/VerticalFog.h"
#include "game/world/WorldCalls.h"
#include "game/world/actor/ActorClasses.h"
#include "game/world/actor/EffectTriggers.h"
#include "game/world/interaction/InteractionRegistration.h"
#include "platform/tween/Tween.h"

namespace VelmoraGame
{
namespace gameworld_detail
{
PlayerLoopCallback g_Previous = nullptr;

void TweenSlot()
{
    if (g_Previous != nullptr)
        g_Previous();
    StepTweens();
}

// The script utility's reach into the follow camera and the effect triggers.
bool ResetGameCameraZoom(QuarnEngine::Object* cameraGameObject)
{
    managed::Object* found = QuarnEngine::GenericLookupCalls::GetComponentInParent(
        static_cast<QuarnEngine::GameObject*>(cameraGameObject), GameCamera::StaticClass());
    auto* camera = static_cast<GameCamera*>(found);
    if (!WorldCalls::IsAlive(camera))
        return false;
    camera->SetFovOffset(0.0f);
    return true;
}
void SetEffectLimit(int32_t limit) { EffectTrigger::MaxConcurrent = limit; }
} // namespace gameworld_detail

void StepTweens()
{
    // Always stepped: the step is what lets finished and killed tweens (and what their
    // callbacks hold) go; an empty list costs nothing.
    DG::Tweening::DOTween::Tick(WorldCalls::DeltaTime(), WorldCalls::UnscaledDeltaTime());
}

void InstallTweenFrameStep()
{
    PlayerLoopCallback& slot = PlayerLoopCallbacks[kNavigationPostUpdate];
    if (slot == &gameworld_detail::TweenSlot)
        return;
    gameworld_detail::g_Previous = slot;
    slot = &gameworld_detail::TweenSlot;
}

void RegisterGameWorldClasses(managed::Image& image)
{
    DG::Tweening::RegisterTweenClass();
    RegisterGroundMoverClasses(image);
    RegisterGameCameraClasses(image);
    GetScriptUtilityHooks().resetGameCameraZoom = &gameworld_detail::ResetGameCameraZoom;
    GetScriptUtilityHooks().setEffectLimit = &gameworld_detail::SetEffectLimit;
    RegisterOrbitCameraClasses(image);
    RegisterTransformFollowerClasses(image);
    RegisterDistanceScalerClasses(image);
    RegisterNavPatrolClasses(image);
    RegisterRendererGroupClasses(image);
    RegisterVerticalFogClasses(image);
    RegisterDistanceCullingClasses(image);
    RegisterGUIShowcaseClasses(image);
    VelmoraRuntime::RegisterDiagnosticsSystemClass();
    RegisterFrameStatsOverlayClasses(image);
    RegisterDebugCharacterControllerClasses(image);
    RegisterQualityConfigClasses(image);
    RegisterGradientSkyboxClasses(image);
    RegisterMeshEffectDrawerClasses(image);
    RegisterPostEffectClasses(image);
    RegisterActorClasses(image);
    RegisterInteractionClasses(image);
    GameShaderIds::RegisterRendererKeywords();
    InstallTweenFrameStep();
}
} // namespace VelmoraGame
