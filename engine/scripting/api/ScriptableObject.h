#pragma once
// QuarnEngine.ScriptableObject: the base of script assets that are not behaviours.
#include "engine/scripting/api/QuarnEngineObject.h"

namespace QuarnEngine
{
class ScriptableObject : public Object
{
    MANAGED_OBJECT(ScriptableObject)
};
// The class record in "QuarnEngine.dll" (made once, with QuarnEngine.Object's layout).
managed::Class* RegisterScriptableObjectClass();
} // namespace QuarnEngine
