#pragma once
// QuarnEngine.GameObject: the wrapper of a game object.
#include "engine/scripting/api/QuarnEngineObject.h"

namespace QuarnEngine
{
class GameObject : public Object
{
    MANAGED_OBJECT(GameObject)
};
// The class record in "QuarnEngine.dll" (made once, with QuarnEngine.Object's layout).
managed::Class* RegisterGameObjectClass();
} // namespace QuarnEngine
