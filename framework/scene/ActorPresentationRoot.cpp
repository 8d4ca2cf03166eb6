#include "framework/scene/ActorPresentationRoot.h"

#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Transform.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
managed::Class* RegisterActorPresentationRootClass()
{
    static managed::Class* const klass = [] {
        managed::Image& image = *managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<ActorPresentationRoot>(image, "VelmoraRuntime", "ActorPresentationRoot")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Field("root", &ActorPresentationRoot::root, QuarnEngine::RegisterTransformClass(), managed::kFieldPublic);
        return ActorPresentationRoot::StaticClass();
    }();
    return klass;
}
} // namespace VelmoraRuntime
