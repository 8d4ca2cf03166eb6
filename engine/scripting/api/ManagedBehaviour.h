#pragma once
// QuarnEngine.ManagedBehaviour: the base of script behaviours.
#include "engine/scripting/api/Behaviour.h"

namespace QuarnEngine
{
class ManagedBehaviour : public Behaviour
{
    MANAGED_OBJECT(ManagedBehaviour)
};
// The class record in "QuarnEngine.dll" (made once, with QuarnEngine.Object's layout).
managed::Class* RegisterManagedBehaviourClass();
} // namespace QuarnEngine
