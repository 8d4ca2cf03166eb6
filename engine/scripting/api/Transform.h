#pragma once
// QuarnEngine.Transform: the wrapper of a transform.
#include "engine/scripting/api/Component.h"

namespace QuarnEngine
{
class Transform : public Component
{
    MANAGED_OBJECT(Transform)
};
// The class record in "QuarnEngine.dll" (made once, with QuarnEngine.Object's layout).
managed::Class* RegisterTransformClass();
} // namespace QuarnEngine
