#pragma once
// MeshUtility.CopyMesh: an independent copy of a mesh (every channel, the bounds, bone weights,
// bind poses and each sub-mesh's own triangles). LookAtTarget turns its object's forward axis
// towards a target every late update, world up as up. Main thread only.
#include "engine/scripting/api/ManagedBehaviour.h"

namespace QuarnEngine
{
class Mesh;
class Transform;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
struct MeshUtility
{
    // The copy is named after the source with " (Copy)"; a null source raises a null reference.
    static managed::Ref<QuarnEngine::Mesh> CopyMesh(QuarnEngine::Mesh* source);
};

class LookAtTarget : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(LookAtTarget)
public:
    void LateUpdate();

    managed::Ref<QuarnEngine::Transform> Target;
};

managed::Class* RegisterLookAtTargetClass();
} // namespace VelmoraRuntime
