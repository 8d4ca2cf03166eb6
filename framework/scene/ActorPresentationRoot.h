#pragma once
// ActorPresentationRoot marks the object under which an actor's presentation lives: effects that
// are not attached to a node of the actor go under the root's child named
// `kEffectsChildName`, so they move with the stage rather than with the actor. It sits on one of
// the actor's parents; a null root means none. Main thread only.
#include "engine/scripting/api/ManagedBehaviour.h"

namespace QuarnEngine
{
class Transform;
}

namespace VelmoraRuntime
{
class ActorPresentationRoot : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(ActorPresentationRoot)
public:
    static constexpr const char kEffectsChildName[] = "Effects";
    managed::Ref<QuarnEngine::Transform> root;
};

// Registers the class (a script behaviour) in "VelmoraRuntime.dll" (once).
managed::Class* RegisterActorPresentationRootClass();
} // namespace VelmoraRuntime
