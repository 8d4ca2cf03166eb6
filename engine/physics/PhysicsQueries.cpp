#include "engine/physics/PhysicsQueries.h"

#include "engine/core/geometry/Plane.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/Rigidbody.h"

GameObject* RaycastFirstGameObject(const Ray& ray, float distance, uint32_t layerMask)
{
    if (!(distance > 0.0f))
        return nullptr;
    PhysicsManager* manager = GetPhysicsManagerPtr();
    const bool hitTriggers = manager == nullptr || manager->GetQueriesHitTriggers();
    ObjectArray colliders(kMemTempAlloc);
    FindObjectsOfType(&TypeStorage::Collider, colliders, false);
    const Collider* nearest = nullptr;
    float nearestDistance = distance;
    for (Object* object : colliders)
    {
        const Collider& collider = *static_cast<Collider*>(static_cast<Component*>(object));
        GameObject* go = collider.GetGameObjectPtr();
        if (go == nullptr || !go->IsActive() || !collider.GetEnabled())
            continue;
        if ((layerMask & (1u << (go->GetLayer() & 31u))) == 0 || (collider.GetIsTrigger() && !hitTriggers))
            continue;
        Collider::RayHit hit;
        if (collider.Raycast(ray.origin, ray.direction, nearestDistance, hit) &&
            (nearest == nullptr || hit.distance < nearestDistance))
        {
            nearest = &collider;
            nearestDistance = hit.distance;
        }
    }
    if (nearest == nullptr)
        return nullptr;
    Rigidbody* body = nearest->GetRigidbody();
    return body != nullptr && body->GetGameObjectPtr() != nullptr ? body->GetGameObjectPtr() : nearest->GetGameObjectPtr();
}
