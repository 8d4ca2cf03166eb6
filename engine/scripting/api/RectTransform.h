#pragma once
// QuarnEngine.RectTransform: the wrapper of a rectangle transform.
#include "engine/scripting/api/Transform.h"

namespace QuarnEngine
{
class RectTransform : public Transform
{
    MANAGED_OBJECT(RectTransform)
};
// The class record in "QuarnEngine.dll" (made once, with QuarnEngine.Object's layout).
managed::Class* RegisterRectTransformClass();
} // namespace QuarnEngine
