#include "game/world/GameWorld.h"

#include "engine/player/PlayerLoop.h"
#include "game/world/DistanceCulling.h"
#include "game/world/DistanceScaler.h"
#include "game/world/GameCamera.h"
#include "game/world/GradientSkybox.h"
#include "game/world/GroundMover.h"
#include "game/world/MeshEffectDrawer.h"
#include "game/world/PostEffect.h"
#include "game/world/OrbitCamera.h"
#include "game/world/QualityConfig.h"
#include "game/world/RendererGroup.h"
#include "game/world/TransformFollowers.h"
#include "game/world/VerticalFog.h"
#include "game/world/WorldCalls.h"
#include "game/world/actor/ActorClasses.h"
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
    RegisterOrbitCameraClasses(image);
    RegisterTransformFollowerClasses(image);
    RegisterDistanceScalerClasses(image);
    RegisterRendererGroupClasses(image);
    RegisterVerticalFogClasses(image);
    RegisterDistanceCullingClasses(image);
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
