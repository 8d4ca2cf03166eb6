#pragma once
// The scripting side's 3D physics classes that the shared module classes do not declare (the
// primitive and mesh colliders and the physic material), the managed-side overloads of
// QuarnEngine.Physics over its internal calls, and the registration of the physics internal
// calls.
#include <cstdint>
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Vector3.h"

namespace managed
{
class Array;
class Image;
}

namespace QuarnEngine
{
struct Quaternion;

// 0 the project's setting, 1 ignore triggers, 2 hit triggers.
enum class QueryTriggerInteraction : int32_t
{
    UseGlobal = 0,
    Ignore = 1,
    Collide = 2,
};

class BoxCollider : public Collider
{
    MANAGED_OBJECT(BoxCollider)
};
class SphereCollider : public Collider
{
    MANAGED_OBJECT(SphereCollider)
};
class CapsuleCollider : public Collider
{
    MANAGED_OBJECT(CapsuleCollider)
};
class MeshCollider : public Collider
{
    MANAGED_OBJECT(MeshCollider)
};
class PhysicMaterial : public Object
{
    MANAGED_OBJECT(PhysicMaterial)
};

// QuarnEngine.Physics as scripts call it: the public overloads, each forwarding to its internal
// call with the default distance (infinity), layer mask (every layer but "Ignore Raycast") and
// trigger rule (the project's).
struct Physics
{
    static const int32_t kDefaultRaycastLayers = -5;
    static bool Raycast(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask,
                        QueryTriggerInteraction triggers);
    static bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance, int32_t layerMask,
                        QueryTriggerInteraction triggers);
    static managed::Array* RaycastAll(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask,
                                      QueryTriggerInteraction triggers);
    static int32_t RaycastNonAlloc(Vector3 origin, Vector3 direction, managed::Array* results, float maxDistance,
                                   int32_t layerMask, QueryTriggerInteraction triggers);
    static bool SphereCast(Vector3 origin, float radius, Vector3 direction, RaycastHit& hit, float maxDistance,
                           int32_t layerMask, QueryTriggerInteraction triggers);
    static bool CapsuleCast(Vector3 point1, Vector3 point2, float radius, Vector3 direction, RaycastHit& hit,
                            float maxDistance, int32_t layerMask, QueryTriggerInteraction triggers);
    // The sweep families' other forms: without a hit record, with a ray for origin and
    // direction, every hit (All) and into a script's array (NonAlloc). A sphere is a capsule
    // whose two ends meet.
    static bool CapsuleCastTest(Vector3 point1, Vector3 point2, float radius, Vector3 direction, float maxDistance,
                                int32_t layerMask, QueryTriggerInteraction triggers);
    static bool SphereCastTest(Vector3 origin, float radius, Vector3 direction, float maxDistance, int32_t layerMask,
                               QueryTriggerInteraction triggers);
    static bool SphereCastRay(Ray ray, float radius, RaycastHit& hit, float maxDistance, int32_t layerMask,
                              QueryTriggerInteraction triggers);
    static managed::Array* CapsuleCastAll(Vector3 point1, Vector3 point2, float radius, Vector3 direction,
                                          float maxDistance, int32_t layerMask, QueryTriggerInteraction triggers);
    static managed::Array* SphereCastAll(Vector3 origin, float radius, Vector3 direction, float maxDistance,
                                         int32_t layerMask, QueryTriggerInteraction triggers);
    static int32_t CapsuleCastNonAlloc(Vector3 point1, Vector3 point2, float radius, Vector3 direction,
                                       managed::Array* results, float maxDistance, int32_t layerMask,
                                       QueryTriggerInteraction triggers);
    static int32_t SphereCastNonAlloc(Vector3 origin, float radius, Vector3 direction, managed::Array* results,
                                      float maxDistance, int32_t layerMask, QueryTriggerInteraction triggers);
    static bool BoxCast(Vector3 center, Vector3 halfExtents, Vector3 direction, RaycastHit& hit, Quaternion orientation,
                        float maxDistance, int32_t layerMask, QueryTriggerInteraction triggers);
    static managed::Array* OverlapSphere(Vector3 position, float radius, int32_t layerMask,
                                         QueryTriggerInteraction triggers);
    static managed::Array* OverlapBox(Vector3 center, Vector3 halfExtents, Quaternion orientation, int32_t layerMask,
                                      QueryTriggerInteraction triggers);
    static bool CheckSphere(Vector3 position, float radius, int32_t layerMask, QueryTriggerInteraction triggers);
    static bool CheckCapsule(Vector3 point1, Vector3 point2, float radius, int32_t layerMask,
                             QueryTriggerInteraction triggers);
    static managed::Array* OverlapCapsule(Vector3 point1, Vector3 point2, float radius, int32_t layerMask,
                                          QueryTriggerInteraction triggers);
    // The overlaps into a script's collider array: how many it took (at most its length).
    static int32_t OverlapSphereNonAlloc(Vector3 position, float radius, managed::Array* results, int32_t layerMask,
                                         QueryTriggerInteraction triggers);
    static int32_t OverlapBoxNonAlloc(Vector3 center, Vector3 halfExtents, managed::Array* results,
                                      Quaternion orientation, int32_t layerMask, QueryTriggerInteraction triggers);
    static int32_t OverlapCapsuleNonAlloc(Vector3 point1, Vector3 point2, float radius, managed::Array* results,
                                          int32_t layerMask, QueryTriggerInteraction triggers);
    static managed::Array* BoxCastAll(Vector3 center, Vector3 halfExtents, Vector3 direction, Quaternion orientation,
                                      float maxDistance, int32_t layerMask, QueryTriggerInteraction triggers);
    static int32_t BoxCastNonAlloc(Vector3 center, Vector3 halfExtents, Vector3 direction, managed::Array* results,
                                   Quaternion orientation, float maxDistance, int32_t layerMask,
                                   QueryTriggerInteraction triggers);
    static bool ComputePenetration(managed::Object* colliderA, Vector3 positionA, Quaternion rotationA,
                                   managed::Object* colliderB, Vector3 positionB, Quaternion rotationB,
                                   Vector3& direction, float& distance);
    static bool CheckBox(Vector3 center, Vector3 halfExtents, Quaternion orientation, int32_t layerMask,
                         QueryTriggerInteraction triggers);
    static Vector3 get_gravity();
    static void set_gravity(Vector3 value);
    static void IgnoreCollision(managed::Object* a, managed::Object* b, bool ignore);
    static void IgnoreLayerCollision(int32_t a, int32_t b, bool ignore);
    static bool GetIgnoreLayerCollision(int32_t a, int32_t b);
    static void Simulate(float step);
    static bool get_autoSimulation();
    static void set_autoSimulation(bool value);
    static Vector3 ClosestPoint(Vector3 point, managed::Object* collider, Vector3 position, Quaternion rotation);
};

// Instance members of the component classes whose arguments are values, as scripts call them
// (forwarded to their internal calls by name).
struct PhysicsComponentCalls
{
    static void AddForce(managed::Object* body, Vector3 force, int32_t mode);
    static void AddTorque(managed::Object* body, Vector3 torque, int32_t mode);
    static void AddForceAtPosition(managed::Object* body, Vector3 force, Vector3 position, int32_t mode);
    static void AddExplosionForce(managed::Object* body, float force, Vector3 position, float radius, float upwards,
                                  int32_t mode);
    static void MovePosition(managed::Object* body, Vector3 position);
    static void MoveRotation(managed::Object* body, Quaternion rotation);
    static Vector3 GetPointVelocity(managed::Object* body, Vector3 point);
    static managed::Array* SweepTestAll(managed::Object* body, Vector3 direction, float maxDistance,
                                        QueryTriggerInteraction triggers);
    static bool SweepTest(managed::Object* body, Vector3 direction, RaycastHit& hit, float maxDistance,
                          QueryTriggerInteraction triggers);
    static Vector3 ClosestPoint(managed::Object* collider, Vector3 position);
    static Vector3 ClosestPointOnBounds(managed::Object* collider, Vector3 position);
    static bool Raycast(managed::Object* collider, Ray ray, RaycastHit& hit, float maxDistance);
    static int32_t Move(managed::Object* controller, Vector3 motion);
    static bool SimpleMove(managed::Object* controller, Vector3 speed);
};

// Registers the managed classes above with the engine image.
void RegisterPhysicsScriptingClasses(managed::Image& image);
} // namespace QuarnEngine

// The internal calls of Physics, Rigidbody, the colliders, RaycastHit and CharacterController
// (and the classes above, through the image's registration hook).
void RegisterPhysicsScriptingCalls();
