#include "engine/physics/PhysicsQueries.h"

#include "engine/core/geometry/Plane.h"
#include "engine/object/GameObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsQuery.h"
#include "engine/physics/Rigidbody.h"

GameObject* RaycastFirstGameObject(const Ray& ray, float distance, uint32_t layerMask)
{
    PhysicsQuery* query = GetPhysicsQuery();
    if (query == nullptr || !(distance > 0.0f))
        return nullptr;
    // Triggers follow the physics settings (trigger interaction 0).
    RaycastHit hit;
    if (!query->Raycast(PhysicsRay{ray.origin, ray.direction}, hit, distance, layerMask, 0) || hit.collider == nullptr)
        return nullptr;
    Rigidbody* body = hit.collider->GetRigidbody();
    return body != nullptr && body->GetGameObjectPtr() != nullptr ? body->GetGameObjectPtr()
                                                                   : hit.collider->GetGameObjectPtr();
}
