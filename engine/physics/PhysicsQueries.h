#pragma once
// The closest ray hit as a game object, for callers outside the module (a camera's
// RaycastTry): the first hit along a ray among enabled colliders of active game objects whose
// layer is in the mask. Trigger colliders take part only when the physics settings' queries hit
// triggers (queriesHitTriggers).
#include <cstdint>

class GameObject;
struct Ray;

// The game object of the nearest hit within the distance (the hit collider's attached rigid
// body's object when it has one, else the collider's own), or null. The ray's direction is
// used as given (callers normalise it).
GameObject* RaycastFirstGameObject(const Ray& ray, float distance, uint32_t layerMask);
