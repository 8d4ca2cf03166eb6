#include "game/world/interaction/InteractionRegistration.h"

#include "game/world/interaction/AfterimageTrail.h"
#include "game/world/interaction/AnimatorStatePlayer.h"
#include "game/world/interaction/ClickPicker.h"
#include "game/world/interaction/CurveMovers.h"
#include "game/world/interaction/CutscenePlayer.h"
#include "game/world/interaction/CutsceneTimeline.h"
#include "game/world/interaction/SceneAndAnimation.h"
#include "game/world/interaction/SkeletonBinder.h"
#include "game/world/interaction/SlowMotion.h"
#include "game/world/interaction/UIHooks.h"

namespace VelmoraGame
{
void RegisterInteractionClasses(managed::Image& image)
{
    RegisterSkeletonBinderClasses(image);
    RegisterCutsceneClasses(image);
    RegisterClickPickerClasses(image);
    RegisterAfterimageTrailClasses(image);
    RegisterCurveMoverClasses(image);
    RegisterSlowMotionClasses(image);
    RegisterSceneAndAnimationClasses(image);
    RegisterUIHookClasses(image);
    RegisterAnimatorStatePlayerClasses(image);
    if (GetInteractionServices().play == nullptr)
        InstallEngineInteractionServices();
    if (GetClickPickingCalls().raycastAll == nullptr)
        InstallEngineClickPicking();
    if (GetCutsceneTimelineCalls().state == nullptr)
        InstallEngineCutsceneTimeline();
    if (GetEffectControlCalls().spawn == nullptr)
        InstallEngineEffectControlCalls();
}

std::vector<managed::Class*> InteractionClasses()
{
    return {BoneAttachment::StaticClass(), SkeletonBinder::StaticClass(), BoneBindingSnapshot::StaticClass(),
            CutscenePlayer::StaticClass(), DirectorChain::StaticClass(),
            Clickable::StaticClass(), ClickableGroup::StaticClass(), ClickPicker::StaticClass(),
            AfterimageTrail::StaticClass(),
            HomingCurveMover::StaticClass(), LookAtTarget::StaticClass(),
            SlowMotion::StaticClass(), InputWidthLimiter::StaticClass(),
            SceneAssetLoader::StaticClass(), AnimatorTimeFitter::StaticClass(), MaterialSwitcher::StaticClass(),
            ClickThrough::StaticClass(), OcclusionItemList::StaticClass(),
            AnimatorStatePlayer::StaticClass()};
}
} // namespace VelmoraGame
