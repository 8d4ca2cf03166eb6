#pragma once
// FollowTarget keeps its object at a fixed offset and rotation in a target's frame, every frame:
// rotation = target rotation x rotation of the Euler offset (degrees), position = target
// position + target rotation applied to the position offset. Without a target nothing moves.
// Main thread only.
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector3.h"

namespace QuarnEngine
{
class Transform;
}

namespace VelmoraRuntime
{
class FollowTarget : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(FollowTarget)
public:
    managed::Ref<QuarnEngine::Transform> target;
    QuarnEngine::Vector3 positionOffset{0, 0, 0};
    QuarnEngine::Vector3 rotationOffset{0, 0, 0};

    void Update();
};

// Registers the class (a script behaviour) in "VelmoraRuntime.dll" (once).
managed::Class* RegisterFollowTargetClass();
} // namespace VelmoraRuntime
