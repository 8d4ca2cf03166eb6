#include "game/world/interaction/InteractionRegistration.h"

#include "game/world/interaction/CutscenePlayer.h"
#include "game/world/interaction/CutsceneTimeline.h"
#include "game/world/interaction/SkeletonBinder.h"

namespace VelmoraGame
{
void RegisterInteractionClasses(managed::Image& image)
{
    RegisterSkeletonBinderClasses(image);
    RegisterCutsceneClasses(image);
    if (GetCutsceneTimelineCalls().state == nullptr)
        InstallEngineCutsceneTimeline();
}

std::vector<managed::Class*> InteractionClasses()
{
    return {BoneAttachment::StaticClass(), SkeletonBinder::StaticClass(), BoneBindingSnapshot::StaticClass(),
            CutscenePlayer::StaticClass(), DirectorChain::StaticClass()};
}
} // namespace VelmoraGame
