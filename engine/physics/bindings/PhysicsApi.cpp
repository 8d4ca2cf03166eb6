// The managed-side overloads of QuarnEngine.Physics: each forwards to its internal call by name,
// as a script's call would.
#include <limits>
#include "engine/physics/bindings/PhysicsScriptingClasses.h"
#include "engine/scripting/api/Quaternion.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
bool Physics::Raycast(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask,
                      QueryTriggerInteraction triggers)
{
    static managed::InternalCall<bool (*)(const Vector3*, const Vector3*, float, int32_t, int32_t)> call(
        "QuarnEngine.Physics::INTERNAL_CALL_Internal_RaycastTest");
    return call(&origin, &direction, maxDistance, layerMask, int32_t(triggers));
}

bool Physics::Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance, int32_t layerMask,
                      QueryTriggerInteraction triggers)
{
    static managed::InternalCall<bool (*)(const Vector3*, const Vector3*, RaycastHit*, float, int32_t, int32_t)> call(
        "QuarnEngine.Physics::INTERNAL_CALL_Internal_Raycast");
    return call(&origin, &direction, &hit, maxDistance, layerMask, int32_t(triggers));
}

managed::Array* Physics::RaycastAll(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask,
                                    QueryTriggerInteraction triggers)
{
    static managed::InternalCall<managed::Array* (*)(const Vector3*, const Vector3*, float, int32_t, int32_t)> call(
        "QuarnEngine.Physics::INTERNAL_CALL_RaycastAll");
    return call(&origin, &direction, maxDistance, layerMask, int32_t(triggers));
}

int32_t Physics::RaycastNonAlloc(Vector3 origin, Vector3 direction, managed::Array* results, float maxDistance,
                                 int32_t layerMask, QueryTriggerInteraction triggers)
{
    static managed::InternalCall<int32_t (*)(const Vector3*, const Vector3*, managed::Array*, float, int32_t, int32_t)>
        call("QuarnEngine.Physics::INTERNAL_CALL_RaycastNonAlloc");
    return call(&origin, &direction, results, maxDistance, layerMask, int32_t(triggers));
}

bool Physics::SphereCast(Vector3 origin, float radius, Vector3 direction, RaycastHit& hit, float maxDistance,
                         int32_t layerMask, QueryTriggerInteraction triggers)
{
    // A sphere is a capsule whose two ends meet.
    return CapsuleCast(origin, origin, radius, direction, hit, maxDistance, layerMask, triggers);
}

bool Physics::CapsuleCast(Vector3 point1, Vector3 point2, float radius, Vector3 direction, RaycastHit& hit,
                          float maxDistance, int32_t layerMask, QueryTriggerInteraction triggers)
{
    static managed::InternalCall<bool (*)(const Vector3*, const Vector3*, float, const Vector3*, RaycastHit*, float,
                                          int32_t, int32_t)>
        call("QuarnEngine.Physics::INTERNAL_CALL_Internal_CapsuleCast");
    return call(&point1, &point2, radius, &direction, &hit, maxDistance, layerMask, int32_t(triggers));
}

bool Physics::CapsuleCastTest(Vector3 point1, Vector3 point2, float radius, Vector3 direction, float maxDistance,
                              int32_t layerMask, QueryTriggerInteraction triggers)
{
    RaycastHit discarded{};
    return CapsuleCast(point1, point2, radius, direction, discarded, maxDistance, layerMask, triggers);
}

bool Physics::SphereCastTest(Vector3 origin, float radius, Vector3 direction, float maxDistance, int32_t layerMask,
                             QueryTriggerInteraction triggers)
{
    return CapsuleCastTest(origin, origin, radius, direction, maxDistance, layerMask, triggers);
}

bool Physics::SphereCastRay(Ray ray, float radius, RaycastHit& hit, float maxDistance, int32_t layerMask,
                            QueryTriggerInteraction triggers)
{
    return CapsuleCast(ray.m_Origin, ray.m_Origin, radius, ray.m_Direction, hit, maxDistance, layerMask, triggers);
}

managed::Array* Physics::CapsuleCastAll(Vector3 point1, Vector3 point2, float radius, Vector3 direction,
                                        float maxDistance, int32_t layerMask, QueryTriggerInteraction triggers)
{
    static managed::InternalCall<managed::Array* (*)(const Vector3*, const Vector3*, float, const Vector3*, float,
                                                     int32_t, int32_t)>
        call("QuarnEngine.Physics::INTERNAL_CALL_CapsuleCastAll");
    return call(&point1, &point2, radius, &direction, maxDistance, layerMask, int32_t(triggers));
}

managed::Array* Physics::SphereCastAll(Vector3 origin, float radius, Vector3 direction, float maxDistance,
                                       int32_t layerMask, QueryTriggerInteraction triggers)
{
    return CapsuleCastAll(origin, origin, radius, direction, maxDistance, layerMask, triggers);
}

int32_t Physics::CapsuleCastNonAlloc(Vector3 point1, Vector3 point2, float radius, Vector3 direction,
                                     managed::Array* results, float maxDistance, int32_t layerMask,
                                     QueryTriggerInteraction triggers)
{
    static managed::InternalCall<int32_t (*)(const Vector3*, const Vector3*, float, const Vector3*, managed::Array*,
                                             float, int32_t, int32_t)>
        call("QuarnEngine.Physics::INTERNAL_CALL_CapsuleCastNonAlloc");
    return call(&point1, &point2, radius, &direction, results, maxDistance, layerMask, int32_t(triggers));
}

int32_t Physics::SphereCastNonAlloc(Vector3 origin, float radius, Vector3 direction, managed::Array* results,
                                    float maxDistance, int32_t layerMask, QueryTriggerInteraction triggers)
{
    return CapsuleCastNonAlloc(origin, origin, radius, direction, results, maxDistance, layerMask, triggers);
}

bool Physics::BoxCast(Vector3 center, Vector3 halfExtents, Vector3 direction, RaycastHit& hit, Quaternion orientation,
                      float maxDistance, int32_t layerMask, QueryTriggerInteraction triggers)
{
    static managed::InternalCall<bool (*)(const Vector3*, const Vector3*, const Quaternion*, const Vector3*,
                                          RaycastHit*, float, int32_t, int32_t)>
        call("QuarnEngine.Physics::INTERNAL_CALL_Internal_BoxCast");
    return call(&center, &halfExtents, &orientation, &direction, &hit, maxDistance, layerMask, int32_t(triggers));
}

managed::Array* Physics::OverlapSphere(Vector3 position, float radius, int32_t layerMask,
                                       QueryTriggerInteraction triggers)
{
    static managed::InternalCall<managed::Array* (*)(const Vector3*, float, int32_t, int32_t)> call(
        "QuarnEngine.Physics::INTERNAL_CALL_OverlapSphere");
    return call(&position, radius, layerMask, int32_t(triggers));
}

managed::Array* Physics::OverlapBox(Vector3 center, Vector3 halfExtents, Quaternion orientation, int32_t layerMask,
                                    QueryTriggerInteraction triggers)
{
    static managed::InternalCall<managed::Array* (*)(const Vector3*, const Vector3*, const Quaternion*, int32_t,
                                                     int32_t)>
        call("QuarnEngine.Physics::INTERNAL_CALL_OverlapBox");
    return call(&center, &halfExtents, &orientation, layerMask, int32_t(triggers));
}

int32_t Physics::OverlapSphereNonAlloc(Vector3 position, float radius, managed::Array* results, int32_t layerMask,
                                      QueryTriggerInteraction triggers)
{
    static managed::InternalCall<int32_t (*)(const Vector3*, float, managed::Array*, int32_t, int32_t)> call(
        "QuarnEngine.Physics::INTERNAL_CALL_OverlapSphereNonAlloc");
    return call(&position, radius, results, layerMask, int32_t(triggers));
}

int32_t Physics::OverlapBoxNonAlloc(Vector3 center, Vector3 halfExtents, managed::Array* results,
                                   Quaternion orientation, int32_t layerMask, QueryTriggerInteraction triggers)
{
    static managed::InternalCall<int32_t (*)(const Vector3*, const Vector3*, managed::Array*, const Quaternion*,
                                             int32_t, int32_t)>
        call("QuarnEngine.Physics::INTERNAL_CALL_OverlapBoxNonAlloc");
    return call(&center, &halfExtents, results, &orientation, layerMask, int32_t(triggers));
}

int32_t Physics::OverlapCapsuleNonAlloc(Vector3 point1, Vector3 point2, float radius, managed::Array* results,
                                       int32_t layerMask, QueryTriggerInteraction triggers)
{
    static managed::InternalCall<int32_t (*)(const Vector3*, const Vector3*, float, managed::Array*, int32_t,
                                             int32_t)>
        call("QuarnEngine.Physics::INTERNAL_CALL_OverlapCapsuleNonAlloc");
    return call(&point1, &point2, radius, results, layerMask, int32_t(triggers));
}

bool Physics::CheckSphere(Vector3 position, float radius, int32_t layerMask, QueryTriggerInteraction triggers)
{
    static managed::InternalCall<bool (*)(const Vector3*, float, int32_t, int32_t)> call(
        "QuarnEngine.Physics::INTERNAL_CALL_CheckSphere");
    return call(&position, radius, layerMask, int32_t(triggers));
}

bool Physics::CheckBox(Vector3 center, Vector3 halfExtents, Quaternion orientation, int32_t layerMask,
                       QueryTriggerInteraction triggers)
{
    static managed::InternalCall<bool (*)(const Vector3*, const Vector3*, const Quaternion*, int32_t, int32_t)> call(
        "QuarnEngine.Physics::INTERNAL_CALL_CheckBox");
    return call(&center, &halfExtents, &orientation, layerMask, int32_t(triggers));
}

bool Physics::CheckCapsule(Vector3 point1, Vector3 point2, float radius, int32_t layerMask,
                           QueryTriggerInteraction triggers)
{
    static managed::InternalCall<bool (*)(const Vector3*, const Vector3*, float, int32_t, int32_t)> call(
        "QuarnEngine.Physics::INTERNAL_CALL_CheckCapsule");
    return call(&point1, &point2, radius, layerMask, int32_t(triggers));
}

managed::Array* Physics::OverlapCapsule(Vector3 point1, Vector3 point2, float radius, int32_t layerMask,
                                        QueryTriggerInteraction triggers)
{
    static managed::InternalCall<managed::Array* (*)(const Vector3*, const Vector3*, float, int32_t, int32_t)> call(
        "QuarnEngine.Physics::INTERNAL_CALL_OverlapCapsule");
    return call(&point1, &point2, radius, layerMask, int32_t(triggers));
}

managed::Array* Physics::BoxCastAll(Vector3 center, Vector3 halfExtents, Vector3 direction, Quaternion orientation,
                                    float maxDistance, int32_t layerMask, QueryTriggerInteraction triggers)
{
    static managed::InternalCall<managed::Array* (*)(const Vector3*, const Vector3*, const Vector3*, const Quaternion*,
                                                     float, int32_t, int32_t)>
        call("QuarnEngine.Physics::INTERNAL_CALL_BoxCastAll");
    return call(&center, &halfExtents, &direction, &orientation, maxDistance, layerMask, int32_t(triggers));
}

int32_t Physics::BoxCastNonAlloc(Vector3 center, Vector3 halfExtents, Vector3 direction, managed::Array* results,
                                 Quaternion orientation, float maxDistance, int32_t layerMask,
                                 QueryTriggerInteraction triggers)
{
    static managed::InternalCall<int32_t (*)(const Vector3*, const Vector3*, const Vector3*, managed::Array*,
                                             const Quaternion*, float, int32_t, int32_t)>
        call("QuarnEngine.Physics::INTERNAL_CALL_BoxCastNonAlloc");
    return call(&center, &halfExtents, &direction, results, &orientation, maxDistance, layerMask, int32_t(triggers));
}

bool Physics::ComputePenetration(managed::Object* colliderA, Vector3 positionA, Quaternion rotationA,
                                 managed::Object* colliderB, Vector3 positionB, Quaternion rotationB,
                                 Vector3& direction, float& distance)
{
    static managed::InternalCall<bool (*)(managed::Object*, const Vector3*, const Quaternion*, managed::Object*,
                                          const Vector3*, const Quaternion*, Vector3*, float*)>
        call("QuarnEngine.Physics::INTERNAL_CALL_ComputePenetration");
    return call(colliderA, &positionA, &rotationA, colliderB, &positionB, &rotationB, &direction, &distance);
}

Vector3 Physics::get_gravity()
{
    static managed::InternalCall<void (*)(Vector3*)> call("QuarnEngine.Physics::INTERNAL_get_gravity");
    Vector3 v(0.0f, 0.0f, 0.0f);
    call(&v);
    return v;
}

void Physics::set_gravity(Vector3 value)
{
    static managed::InternalCall<void (*)(const Vector3*)> call("QuarnEngine.Physics::INTERNAL_set_gravity");
    call(&value);
}

void Physics::IgnoreCollision(managed::Object* a, managed::Object* b, bool ignore)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*, bool)> call("QuarnEngine.Physics::IgnoreCollision");
    call(a, b, ignore);
}

void Physics::IgnoreLayerCollision(int32_t a, int32_t b, bool ignore)
{
    static managed::InternalCall<void (*)(int32_t, int32_t, bool)> call("QuarnEngine.Physics::IgnoreLayerCollision");
    call(a, b, ignore);
}

bool Physics::GetIgnoreLayerCollision(int32_t a, int32_t b)
{
    static managed::InternalCall<bool (*)(int32_t, int32_t)> call("QuarnEngine.Physics::GetIgnoreLayerCollision");
    return call(a, b);
}

void Physics::Simulate(float step)
{
    static managed::InternalCall<void (*)(float)> call("QuarnEngine.Physics::Simulate");
    call(step);
}

bool Physics::get_autoSimulation()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Physics::get_autoSimulation");
    return call();
}

void Physics::set_autoSimulation(bool value)
{
    static managed::InternalCall<void (*)(bool)> call("QuarnEngine.Physics::set_autoSimulation");
    call(value);
}

Vector3 Physics::ClosestPoint(Vector3 point, managed::Object* collider, Vector3 position, Quaternion rotation)
{
    static managed::InternalCall<void (*)(const Vector3*, managed::Object*, const Vector3*, const Quaternion*, Vector3*)> call(
        "QuarnEngine.Physics::INTERNAL_CALL_ClosestPoint");
    Vector3 out(0.0f, 0.0f, 0.0f);
    call(&point, collider, &position, &rotation, &out);
    return out;
}

// ---- component members ------------------------------------------------------------------------

void PhysicsComponentCalls::AddForce(managed::Object* body, Vector3 force, int32_t mode)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, int32_t)> call(
        "QuarnEngine.Rigidbody::INTERNAL_CALL_AddForce");
    call(body, &force, mode);
}

void PhysicsComponentCalls::AddTorque(managed::Object* body, Vector3 torque, int32_t mode)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, int32_t)> call(
        "QuarnEngine.Rigidbody::INTERNAL_CALL_AddTorque");
    call(body, &torque, mode);
}

void PhysicsComponentCalls::AddForceAtPosition(managed::Object* body, Vector3 force, Vector3 position, int32_t mode)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, const Vector3*, int32_t)> call(
        "QuarnEngine.Rigidbody::INTERNAL_CALL_AddForceAtPosition");
    call(body, &force, &position, mode);
}

void PhysicsComponentCalls::AddExplosionForce(managed::Object* body, float force, Vector3 position, float radius,
                                              float upwards, int32_t mode)
{
    static managed::InternalCall<void (*)(managed::Object*, float, const Vector3*, float, float, int32_t)> call(
        "QuarnEngine.Rigidbody::INTERNAL_CALL_AddExplosionForce");
    call(body, force, &position, radius, upwards, mode);
}

void PhysicsComponentCalls::MovePosition(managed::Object* body, Vector3 position)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*)> call(
        "QuarnEngine.Rigidbody::INTERNAL_CALL_MovePosition");
    call(body, &position);
}

void PhysicsComponentCalls::MoveRotation(managed::Object* body, Quaternion rotation)
{
    static managed::InternalCall<void (*)(managed::Object*, const Quaternion*)> call(
        "QuarnEngine.Rigidbody::INTERNAL_CALL_MoveRotation");
    call(body, &rotation);
}

Vector3 PhysicsComponentCalls::GetPointVelocity(managed::Object* body, Vector3 point)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, Vector3*)> call(
        "QuarnEngine.Rigidbody::INTERNAL_CALL_GetPointVelocity");
    Vector3 out(0.0f, 0.0f, 0.0f);
    call(body, &point, &out);
    return out;
}

managed::Array* PhysicsComponentCalls::SweepTestAll(managed::Object* body, Vector3 direction, float maxDistance,
                                                    QueryTriggerInteraction triggers)
{
    static managed::InternalCall<managed::Array* (*)(managed::Object*, const Vector3*, float, int32_t)> call(
        "QuarnEngine.Rigidbody::INTERNAL_CALL_SweepTestAll");
    return call(body, &direction, maxDistance, int32_t(triggers));
}

bool PhysicsComponentCalls::SweepTest(managed::Object* body, Vector3 direction, RaycastHit& hit, float maxDistance,
                                      QueryTriggerInteraction triggers)
{
    static managed::InternalCall<bool (*)(managed::Object*, const Vector3*, RaycastHit*, float, int32_t)> call(
        "QuarnEngine.Rigidbody::INTERNAL_CALL_SweepTest");
    return call(body, &direction, &hit, maxDistance, int32_t(triggers));
}

Vector3 PhysicsComponentCalls::ClosestPoint(managed::Object* collider, Vector3 position)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, Vector3*)> call(
        "QuarnEngine.Collider::INTERNAL_CALL_ClosestPoint");
    Vector3 out(0.0f, 0.0f, 0.0f);
    call(collider, &position, &out);
    return out;
}

Vector3 PhysicsComponentCalls::ClosestPointOnBounds(managed::Object* collider, Vector3 position)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, Vector3*)> call(
        "QuarnEngine.Collider::INTERNAL_CALL_ClosestPointOnBounds");
    Vector3 out(0.0f, 0.0f, 0.0f);
    call(collider, &position, &out);
    return out;
}

bool PhysicsComponentCalls::Raycast(managed::Object* collider, Ray ray, RaycastHit& hit, float maxDistance)
{
    static managed::InternalCall<bool (*)(managed::Object*, const Ray*, RaycastHit*, float)> call(
        "QuarnEngine.Collider::INTERNAL_CALL_Internal_Raycast");
    return call(collider, &ray, &hit, maxDistance);
}

int32_t PhysicsComponentCalls::Move(managed::Object* controller, Vector3 motion)
{
    static managed::InternalCall<int32_t (*)(managed::Object*, const Vector3*)> call(
        "QuarnEngine.CharacterController::INTERNAL_CALL_Move");
    return call(controller, &motion);
}

bool PhysicsComponentCalls::SimpleMove(managed::Object* controller, Vector3 speed)
{
    static managed::InternalCall<bool (*)(managed::Object*, const Vector3*)> call(
        "QuarnEngine.CharacterController::INTERNAL_CALL_SimpleMove");
    return call(controller, &speed);
}
} // namespace QuarnEngine
