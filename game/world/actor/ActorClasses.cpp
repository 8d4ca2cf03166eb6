#include "game/world/actor/ActorClasses.h"

#include "game/world/actor/ActorTrigger.h"
#include "game/world/actor/ViewTriggers.h"

namespace VelmoraGame
{
void RegisterActorClasses(managed::Image& image)
{
    RegisterActorTriggerClasses(image);
    RegisterViewTriggerClasses(image);
    RegisterActorTriggerSetClass(image);
}

void ActorBehaviourClasses(void (*each)(managed::Class* klass)) { each(ActorTriggerSet::StaticClass()); }
} // namespace VelmoraGame
