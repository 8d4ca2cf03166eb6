#pragma once
// Shared by the legacy particle tests: the object model with game objects, transforms, meshes,
// mesh filters and the legacy classes registered once; game objects made with components.
#include <cstdint>
#include <vector>
#include "engine/core/math/Vector3f.h"

class GameObject;
class Mesh;
class Object;
class Type;

namespace legacyparticles_tests
{
Object* Produce(const Type& type);
void Destroy(Object* object);
// An active game object with a transform at `position` and one new component of each type.
GameObject* MakeObject(const std::vector<const Type*>& components, const Vector3f& position = Vector3f(0, 0, 0));
void DestroyObject(GameObject* go);
// A mesh of the given positions and one sub-mesh of the given indices and topology.
Mesh* MakeMesh(const std::vector<Vector3f>& positions, const std::vector<uint16_t>& indices, int topology);
} // namespace legacyparticles_tests
