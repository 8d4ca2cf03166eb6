#pragma once
// Ready-to-render game objects of the six built-in shapes (the script call
// "QuarnEngine.GameObject::CreatePrimitive"): mesh filter with the built-in mesh, collider and
// mesh renderer with the default material.
#include <cstdint>

class GameObject;
namespace Quarn
{
class Component;
}
using Quarn::Component;

enum PrimitiveType
{
    kPrimitiveSphere = 0,
    kPrimitiveCapsule = 1,
    kPrimitiveCylinder = 2,
    kPrimitiveCube = 3,
    kPrimitivePlane = 4,
    kPrimitiveQuad = 5,
};

// What the 3D physics module adds: a collider sized to its object's renderer bounds (box) or
// given the object's mesh (mesh collider). Null: the collider keeps what its Reset gave it.
struct PrimitiveColliderHooks
{
    void (*fitToGameObject)(Component& collider) = nullptr;
};
PrimitiveColliderHooks& GetPrimitiveColliderHooks();

// The game object named after the type, or null for a type outside 0..5 (nothing created).
GameObject* CreatePrimitive(int32_t type);
// The game object's name and built-in mesh resource of a type (null outside 0..5).
const char* GetPrimitiveName(int32_t type);
const char* GetPrimitiveMeshResourceName(int32_t type);
