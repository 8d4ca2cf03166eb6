#include "game/world/actor/ActorClasses.h"

#include "game/world/actor/ActorAttachments.h"
#include "game/world/actor/ActorTrigger.h"
#include "game/world/actor/BodyEffects.h"
#include "game/world/actor/ActorView.h"
#include "game/world/actor/EffectTriggers.h"
#include "game/world/actor/SoundTrigger.h"
#include "game/world/actor/ViewTriggers.h"

namespace VelmoraGame
{
void RegisterActorClasses(managed::Image& image)
{
    EnsureActorFrameworkClasses();
    RegisterActorTriggerClasses(image);
    RegisterViewTriggerClasses(image);
    RegisterEffectTriggerClasses(image);
    RegisterSoundTriggerClass(image);
    RegisterActorTriggerSetClass(image);
    RegisterBodyEffectClasses(image);
    RegisterActorViewClasses(image);
    RegisterActorAttachmentClasses(image);
}

void ActorBehaviourClasses(void (*each)(managed::Class* klass)) {
    for (managed::Class* k : {ActorTriggerSet::StaticClass(), HitFlash::StaticClass(), BodyEffect::StaticClass(),
                              ActorView::StaticClass(), ActorProjectile::StaticClass(),
                              ActorMount::StaticClass(), PrefabAttachment::StaticClass(), AnimatorEventTimes::StaticClass()})
        each(k);
}
} // namespace VelmoraGame
