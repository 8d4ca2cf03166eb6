#pragma once
// QuarnEngine.Component: the managed wrapper of an engine component.
#include "engine/scripting/api/QuarnEngineObject.h"

namespace QuarnEngine
{
class Component : public Object
{
    MANAGED_OBJECT(Component)
};
// The class record in "QuarnEngine.dll" (made once, with QuarnEngine.Object's layout).
managed::Class* RegisterComponentClass();
} // namespace QuarnEngine
