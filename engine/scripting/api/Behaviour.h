#pragma once
// QuarnEngine.Behaviour: the wrapper of a component that can be enabled.
#include "engine/scripting/api/Component.h"

namespace QuarnEngine
{
class Behaviour : public Component
{
    MANAGED_OBJECT(Behaviour)
};
// The class record in "QuarnEngine.dll" (made once, with QuarnEngine.Object's layout).
managed::Class* RegisterBehaviourClass();
} // namespace QuarnEngine
