// The internal calls of the 3D physics scripting classes. Instance calls turn the managed object
// into its native component first (a null or destroyed one raises NullReferenceException with
// an empty message); queries measure their direction before asking the query service; hit
// records go back with their collider replaced by its managed wrapper.
#include "engine/physics/bindings/PhysicsScriptingClasses.h"

#include <cmath>
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PhysicMaterial.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsQuery.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector2.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace physicsbindings_detail
{
typedef managed::Object MObj;
typedef QuarnEngine::Vector3 V3;
typedef QuarnEngine::Quaternion Q4;
typedef QuarnEngine::RaycastHit ManagedHit;

static_assert(sizeof(::RaycastHit) == 48 && sizeof(ManagedHit) == 48, "RaycastHit records are 48 bytes");
static_assert(offsetof(::RaycastHit, collider) == offsetof(ManagedHit, m_Collider), "the collider field lines up");

Vector3f In(const V3* v)
{
    return Vector3f(v->x, v->y, v->z);
}
Quaternionf In(const Q4* q)
{
    return Quaternionf(q->x, q->y, q->z, q->w);
}
V3 Out(const Vector3f& v)
{
    return V3(v.x, v.y, v.z);
}
Q4 Out(const Quaternionf& q)
{
    return Q4(q.x, q.y, q.z, q.w);
}

// The native object of a managed argument, or null (null or destroyed).
Object* NativeOf(MObj* object)
{
    return object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
}

// The physics component behind a scripting object; a null or destroyed one raises
// NullReferenceException.
template <typename T>
T& GetPhysicsObjectFromScripting(MObj* self)
{
    Object* native = NativeOf(self);
    if (native == nullptr || !native->Is<T>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<T*>(native);
}
// The short form every binding below uses.
template <typename T> T& Self(MObj* self) { return GetPhysicsObjectFromScripting<T>(self); }

MObj* Wrap(Object* object)
{
    return object != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(object)) : nullptr;
}

PhysicsManager& Manager()
{
    return GetPhysicsManager();
}

PhysicsQuery* Query()
{
    return GetPhysicsQuery();
}

// A direction longer than 1e-5 divided by its length; false for a short (or NaN) one.
bool Direction(const V3* direction, Vector3f& unit, float& length)
{
    const Vector3f d = In(direction);
    length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(length > 1e-5f))
        return false;
    if (std::isinf(length))
    {
        // A finite direction whose squares overflow keeps its way: scaled by a power of two first.
        const Vector3f inRange = ScaledIntoFloatRange(d);
        unit = inRange / Magnitude(inRange);
        return true;
    }
    unit = d / length;
    return true;
}

// The native record, its collider pointer replaced by the managed wrapper.
void StoreHit(ManagedHit* out, const ::RaycastHit& hit)
{
    std::memcpy(static_cast<void*>(out), &hit, sizeof(::RaycastHit));
    out->m_Collider = static_cast<QuarnEngine::Collider*>(Wrap(hit.collider));
}

// An array element takes a reference on its collider's wrapper (the array releases the
// references of its elements when it goes).
void StoreHitInArray(ManagedHit* element, const ::RaycastHit& hit)
{
    QuarnEngine::Collider* old = element->m_Collider;
    StoreHit(element, hit);
    if (element->m_Collider != nullptr)
        static_cast<managed::Object*>(element->m_Collider)->AddRef();
    if (old != nullptr)
        static_cast<managed::Object*>(old)->Release();
}

managed::Class* HitClass()
{
    return managed::ClassOf<ManagedHit>();
}

managed::Array* HitArray(const dynamic_array<::RaycastHit>* hits)
{
    const uint64_t count = hits != nullptr ? hits->size() : 0;
    managed::Array* array = ScriptingArrayNew(HitClass(), int(sizeof(ManagedHit)), count);
    for (uint64_t i = 0; i < count; ++i)
        StoreHitInArray(static_cast<ManagedHit*>(ScriptingArrayElementAddress(array, int32_t(i), int(sizeof(ManagedHit)))),
                        (*hits)[size_t(i)]);
    return array;
}

managed::Class* ColliderClass()
{
    return QuarnEngine::Collider::StaticClass();
}

managed::Array* ColliderArray(const dynamic_array<::Collider*>& colliders)
{
    managed::Array* array = ScriptingArrayNew(ColliderClass(), int(sizeof(void*)), colliders.size());
    for (size_t i = 0; i < colliders.size(); ++i)
        ScriptingArraySetRef(array, int32_t(i), Wrap(colliders[i]));
    return array;
}

int32_t ArrayLength(managed::Array* array)
{
    return array != nullptr ? int32_t(ScriptingArrayLength(array)) : 0;
}

ManagedHit* HitElements(managed::Array* array)
{
    return static_cast<ManagedHit*>(ScriptingArrayElementAddress(array, 0, int(sizeof(ManagedHit))));
}

// A non-allocating cast: the query fills a native list as long as the managed array, whose
// first `count` elements then take the records (elements beyond the count stay as they were).
// The records do not go straight into the managed elements, whose collider references the
// array owns.
template <typename Query>
int32_t HitsInto(managed::Array* results, int32_t capacity, Query query)
{
    // Only a RaycastHit array takes 48-byte records; another element type would be written past.
    if (results == nullptr || results->GetElementClass() != HitClass() ||
        results->GetElementSize() != int32_t(sizeof(ManagedHit)))
        return 0;
    dynamic_array<::RaycastHit> found(kMemTempAlloc);
    found.resize_initialized(size_t(capacity));
    const int count = query(found.data(), capacity);
    ManagedHit* elements = HitElements(results);
    for (int i = 0; i < count; ++i)
        StoreHitInArray(&elements[i], found[size_t(i)]);
    return count;
}

// Overlaps into a temporary native list as long as the managed array, then wrapped into it.
template <typename Query>
int32_t OverlapInto(managed::Array* results, Query query)
{
    // Only a Collider array takes collider references.
    if (results == nullptr || results->GetElementClass() != ColliderClass())
        return 0;
    const int32_t length = ArrayLength(results);
    dynamic_array<::Collider*> found(kMemTempAlloc);
    if (length > 0)
        found.resize_uninitialized(size_t(length));
    const int count = query(length > 0 ? found.data() : nullptr, length);
    for (int i = 0; i < count; ++i)
        ScriptingArraySetRef(results, i, Wrap(found[size_t(i)]));
    return count;
}

::Collider& ColliderArgument(MObj* collider, const char* name)
{
    Object* native = NativeOf(collider);
    if (native == nullptr || !native->Is<::Collider>())
        RaiseArgumentNullException(name);
    return *static_cast<::Collider*>(native);
}

// ---- Physics ----------------------------------------------------------------------------------

void Physics_get_gravity(V3* out)
{
    *out = Out(Manager().GetGravity());
}
void Physics_set_gravity(const V3* value)
{
    Manager().SetGravity(In(value));
}
#define QUARN_PHYSICS_SETTING(NAME, TYPE, GET, SET)                                                                   \
    TYPE Physics_get_##NAME() { return TYPE(Manager().GET()); }                                                       \
    void Physics_set_##NAME(TYPE value) { Manager().SET(value); }
QUARN_PHYSICS_SETTING(defaultContactOffset, float, GetDefaultContactOffset, SetDefaultContactOffset)
QUARN_PHYSICS_SETTING(bounceThreshold, float, GetBounceThreshold, SetBounceThreshold)
QUARN_PHYSICS_SETTING(defaultSolverIterations, int32_t, GetDefaultSolverIterations, SetDefaultSolverIterations)
QUARN_PHYSICS_SETTING(defaultSolverVelocityIterations, int32_t, GetDefaultSolverVelocityIterations,
                      SetDefaultSolverVelocityIterations)
QUARN_PHYSICS_SETTING(sleepThreshold, float, GetSleepThreshold, SetSleepThreshold)
#undef QUARN_PHYSICS_SETTING
bool Physics_get_queriesHitTriggers()
{
    return Manager().GetQueriesHitTriggers();
}
void Physics_set_queriesHitTriggers(bool value)
{
    Manager().SetQueriesHitTriggers(value);
}
bool Physics_get_queriesHitBackfaces()
{
    return Manager().GetQueriesHitBackfaces();
}
void Physics_set_queriesHitBackfaces(bool value)
{
    Manager().SetQueriesHitBackfaces(value);
}
bool Physics_get_autoSimulation()
{
    return Manager().GetAutoSimulation();
}
void Physics_set_autoSimulation(bool value)
{
    Manager().SetAutoSimulation(value);
}

managed::Array* Physics_RaycastAll(const V3* origin, const V3* direction, float maxDistance, int32_t mask,
                                   int32_t triggers)
{
    Vector3f unit;
    float length;
    if (!Direction(direction, unit, length) || Query() == nullptr)
        return HitArray(nullptr);
    return HitArray(&Query()->RaycastAll(PhysicsRay{In(origin), unit}, maxDistance, uint32_t(mask), triggers));
}
int32_t Physics_RaycastNonAlloc(const V3* origin, const V3* direction, managed::Array* results, float maxDistance,
                                int32_t mask, int32_t triggers)
{
    Vector3f unit;
    float length;
    const int32_t capacity = ArrayLength(results);
    if (!Direction(direction, unit, length) || Query() == nullptr || capacity == 0)
        return 0;
    return HitsInto(results, capacity, [&](::RaycastHit* out, int length) {
        return Query()->RaycastNonAlloc(PhysicsRay{In(origin), unit}, out, length, maxDistance, uint32_t(mask), triggers);
    });
}
bool Physics_Internal_Raycast(const V3* origin, const V3* direction, ManagedHit* out, float maxDistance, int32_t mask,
                              int32_t triggers)
{
    out->m_Collider = nullptr;
    Vector3f unit;
    float length;
    if (!Direction(direction, unit, length) || Query() == nullptr)
        return false;
    ::RaycastHit hit;
    if (!Query()->Raycast(PhysicsRay{In(origin), unit}, hit, maxDistance, uint32_t(mask), triggers))
        return false;
    StoreHit(out, hit);
    return true;
}
bool Physics_Internal_RaycastTest(const V3* origin, const V3* direction, float maxDistance, int32_t mask,
                                  int32_t triggers)
{
    Vector3f unit;
    float length;
    if (!Direction(direction, unit, length) || Query() == nullptr)
        return false;
    return Query()->RaycastTest(PhysicsRay{In(origin), unit}, maxDistance, uint32_t(mask), triggers);
}
managed::Array* Physics_OverlapSphere(const V3* center, float radius, int32_t mask, int32_t triggers)
{
    if (Query() == nullptr)
        return ColliderArray(dynamic_array<::Collider*>(kMemTempAlloc));
    return ColliderArray(Query()->OverlapSphere(In(center), radius, uint32_t(mask), triggers));
}
int32_t Physics_OverlapSphereNonAlloc(const V3* center, float radius, managed::Array* results, int32_t mask,
                                      int32_t triggers)
{
    if (Query() == nullptr)
        return 0;
    return OverlapInto(results, [&](::Collider** out, int length) {
        return Query()->OverlapSphereNonAlloc(In(center), radius, out, length, uint32_t(mask), triggers);
    });
}
managed::Array* Physics_OverlapCapsule(const V3* p0, const V3* p1, float radius, int32_t mask, int32_t triggers)
{
    if (Query() == nullptr)
        return ColliderArray(dynamic_array<::Collider*>(kMemTempAlloc));
    return ColliderArray(Query()->OverlapCapsule(In(p0), In(p1), radius, uint32_t(mask), triggers));
}
int32_t Physics_OverlapCapsuleNonAlloc(const V3* p0, const V3* p1, float radius, managed::Array* results,
                                       int32_t mask, int32_t triggers)
{
    if (Query() == nullptr)
        return 0;
    return OverlapInto(results, [&](::Collider** out, int length) {
        return Query()->OverlapCapsuleNonAlloc(In(p0), In(p1), radius, out, length, uint32_t(mask), triggers);
    });
}
managed::Array* Physics_OverlapBox(const V3* center, const V3* halfExtents, const Q4* orientation, int32_t mask,
                                   int32_t triggers)
{
    if (Query() == nullptr)
        return ColliderArray(dynamic_array<::Collider*>(kMemTempAlloc));
    return ColliderArray(Query()->OverlapBox(In(center), In(halfExtents), In(orientation), uint32_t(mask), triggers));
}
int32_t Physics_OverlapBoxNonAlloc(const V3* center, const V3* halfExtents, managed::Array* results,
                                   const Q4* orientation, int32_t mask, int32_t triggers)
{
    if (Query() == nullptr)
        return 0;
    return OverlapInto(results, [&](::Collider** out, int length) {
        return Query()->OverlapBoxNonAlloc(In(center), In(halfExtents), In(orientation), out, length, uint32_t(mask),
                                           triggers);
    });
}
bool Physics_CheckSphere(const V3* center, float radius, int32_t mask, int32_t triggers)
{
    return Query() != nullptr && Query()->CheckSphere(In(center), radius, uint32_t(mask), triggers);
}
bool Physics_CheckCapsule(const V3* p0, const V3* p1, float radius, int32_t mask, int32_t triggers)
{
    return Query() != nullptr && Query()->CheckCapsule(In(p0), In(p1), radius, uint32_t(mask), triggers);
}
bool Physics_CheckBox(const V3* center, const V3* halfExtents, const Q4* orientation, int32_t mask, int32_t triggers)
{
    return Query() != nullptr &&
           Query()->CheckBox(In(center), In(halfExtents), In(orientation), uint32_t(mask), triggers);
}
managed::Array* Physics_CapsuleCastAll(const V3* p0, const V3* p1, float radius, const V3* direction,
                                       float maxDistance, int32_t mask, int32_t triggers)
{
    Vector3f unit;
    float length;
    if (!Direction(direction, unit, length) || Query() == nullptr)
        return HitArray(nullptr);
    return HitArray(&Query()->CapsuleCastAll(In(p0), In(p1), radius, unit, maxDistance, uint32_t(mask), triggers));
}
int32_t Physics_CapsuleCastNonAlloc(const V3* p0, const V3* p1, float radius, const V3* direction,
                                    managed::Array* results, float maxDistance, int32_t mask, int32_t triggers)
{
    Vector3f unit;
    float length;
    const int32_t capacity = ArrayLength(results);
    if (!Direction(direction, unit, length) || Query() == nullptr || capacity == 0)
        return 0;
    return HitsInto(results, capacity, [&](::RaycastHit* out, int length) {
        return Query()->CapsuleCastNonAlloc(In(p0), In(p1), radius, unit, out, length, maxDistance,
                                            uint32_t(mask), triggers);
    });
}
bool Physics_Internal_CapsuleCast(const V3* p0, const V3* p1, float radius, const V3* direction, ManagedHit* out,
                                  float maxDistance, int32_t mask, int32_t triggers)
{
    out->m_Collider = nullptr;
    Vector3f unit;
    float length;
    if (!Direction(direction, unit, length) || Query() == nullptr)
        return false;
    ::RaycastHit hit;
    if (!Query()->CapsuleCast(In(p0), In(p1), radius, unit, hit, maxDistance, uint32_t(mask), triggers))
        return false;
    StoreHit(out, hit);
    return true;
}
managed::Array* Physics_BoxCastAll(const V3* center, const V3* halfExtents, const V3* direction, const Q4* orientation,
                                   float maxDistance, int32_t mask, int32_t triggers)
{
    Vector3f unit;
    float length;
    if (!Direction(direction, unit, length) || Query() == nullptr)
        return HitArray(nullptr);
    return HitArray(&Query()->BoxCastAll(In(center), In(halfExtents), In(orientation), unit, maxDistance,
                                         uint32_t(mask), triggers));
}
int32_t Physics_BoxCastNonAlloc(const V3* center, const V3* halfExtents, const V3* direction, managed::Array* results,
                                const Q4* orientation, float maxDistance, int32_t mask, int32_t triggers)
{
    Vector3f unit;
    float length;
    const int32_t capacity = ArrayLength(results);
    if (!Direction(direction, unit, length) || Query() == nullptr || capacity == 0)
        return 0;
    return HitsInto(results, capacity, [&](::RaycastHit* out, int length) {
        return Query()->BoxCastNonAlloc(In(center), In(halfExtents), In(orientation), In(direction), out, length,
                                        maxDistance, uint32_t(mask), triggers);
    });
}
bool Physics_Internal_BoxCast(const V3* center, const V3* halfExtents, const Q4* orientation, const V3* direction,
                              ManagedHit* out, float maxDistance, int32_t mask, int32_t triggers)
{
    out->m_Collider = nullptr;
    Vector3f unit;
    float length;
    if (!Direction(direction, unit, length) || Query() == nullptr)
        return false;
    ::RaycastHit hit;
    if (!Query()->BoxCast(In(center), In(halfExtents), In(orientation), unit, hit, maxDistance, uint32_t(mask),
                          triggers))
        return false;
    StoreHit(out, hit);
    return true;
}
void Physics_IgnoreCollision(MObj* a, MObj* b, bool ignore)
{
    ::Collider& first = Self<::Collider>(a);
    ::Collider& second = Self<::Collider>(b);
    Manager().IgnoreCollision(first, second, ignore);
}
void Physics_IgnoreLayerCollision(int32_t a, int32_t b, bool ignore)
{
    Manager().IgnoreLayerCollision(a, b, ignore);
}
bool Physics_GetIgnoreLayerCollision(int32_t a, int32_t b)
{
    return Manager().GetIgnoreLayerCollision(a, b);
}
bool Physics_ComputePenetration(MObj* colliderA, const V3* positionA, const Q4* rotationA, MObj* colliderB,
                                const V3* positionB, const Q4* rotationB, V3* direction, float* distance)
{
    ::Collider& a = ColliderArgument(colliderA, "colliderA");
    ::Collider& b = ColliderArgument(colliderB, "colliderB");
    Vector3f d(0.0f, 0.0f, 0.0f);
    float depth = 0.0f;
    const bool found = Query() != nullptr && Query()->ComputePenetration(a, In(positionA), In(rotationA), b,
                                                                         In(positionB), In(rotationB), d, depth);
    *direction = Out(d);
    *distance = depth;
    return found;
}
void Physics_ClosestPoint(const V3* point, MObj* collider, const V3* position, const Q4* rotation, V3* out)
{
    ::Collider& c = ColliderArgument(collider, "collider");
    *out = Query() != nullptr ? Out(Query()->ClosestPoint(In(point), c, In(position), In(rotation))) : *point;
}
void Physics_Simulate(float step)
{
    if (Manager().GetAutoSimulation())
    {
        WarningString("Physics.Simulate(...) was called but auto simulation is active. You should disable auto "
                      "simulation first before calling this function therefore the simulation was not run.");
        return;
    }
    Manager().Simulate(step);
}

// ---- Rigidbody --------------------------------------------------------------------------------

#define QUARN_BODY_VECTOR(NAME, GET, SET)                                                                             \
    void Rigidbody_get_##NAME(MObj* self, V3* out) { *out = Out(Self<::Rigidbody>(self).GET()); }                    \
    void Rigidbody_set_##NAME(MObj* self, const V3* value) { Self<::Rigidbody>(self).SET(In(value)); }
QUARN_BODY_VECTOR(velocity, GetVelocity, SetVelocity)
QUARN_BODY_VECTOR(angularVelocity, GetAngularVelocity, SetAngularVelocity)
QUARN_BODY_VECTOR(centerOfMass, GetCenterOfMass, SetCenterOfMass)
QUARN_BODY_VECTOR(inertiaTensor, GetInertiaTensor, SetInertiaTensor)
QUARN_BODY_VECTOR(position, GetPosition, SetPosition)
#undef QUARN_BODY_VECTOR
void Rigidbody_get_worldCenterOfMass(MObj* self, V3* out)
{
    *out = Out(Self<::Rigidbody>(self).GetWorldCenterOfMass());
}
void Rigidbody_get_rotation(MObj* self, Q4* out)
{
    *out = Out(Self<::Rigidbody>(self).GetRotation());
}
void Rigidbody_set_rotation(MObj* self, const Q4* value)
{
    Self<::Rigidbody>(self).SetRotation(In(value));
}
void Rigidbody_get_inertiaTensorRotation(MObj* self, Q4* out)
{
    *out = Out(Self<::Rigidbody>(self).GetInertiaTensorRotation());
}
void Rigidbody_set_inertiaTensorRotation(MObj* self, const Q4* value)
{
    Self<::Rigidbody>(self).SetInertiaTensorRotation(In(value));
}
#define QUARN_BODY_VALUE(NAME, TYPE, GET, SET)                                                                        \
    TYPE Rigidbody_get_##NAME(MObj* self) { return TYPE(Self<::Rigidbody>(self).GET()); }                            \
    void Rigidbody_set_##NAME(MObj* self, TYPE value) { Self<::Rigidbody>(self).SET(value); }
QUARN_BODY_VALUE(drag, float, GetDrag, SetDrag)
QUARN_BODY_VALUE(angularDrag, float, GetAngularDrag, SetAngularDrag)
QUARN_BODY_VALUE(mass, float, GetMass, SetMass)
QUARN_BODY_VALUE(useGravity, bool, GetUseGravity, SetUseGravity)
QUARN_BODY_VALUE(maxDepenetrationVelocity, float, GetMaxDepenetrationVelocity, SetMaxDepenetrationVelocity)
QUARN_BODY_VALUE(isKinematic, bool, GetIsKinematic, SetIsKinematic)
QUARN_BODY_VALUE(freezeRotation, bool, GetFreezeRotation, SetFreezeRotation)
QUARN_BODY_VALUE(constraints, int32_t, GetConstraints, SetConstraints)
QUARN_BODY_VALUE(collisionDetectionMode, int32_t, GetCollisionDetectionMode, SetCollisionDetectionMode)
QUARN_BODY_VALUE(detectCollisions, bool, GetDetectCollisions, SetDetectCollisions)
QUARN_BODY_VALUE(interpolation, int32_t, GetInterpolation, SetInterpolation)
QUARN_BODY_VALUE(solverIterations, int32_t, GetSolverIterations, SetSolverIterations)
QUARN_BODY_VALUE(solverVelocityIterations, int32_t, GetSolverVelocityIterations, SetSolverVelocityIterations)
QUARN_BODY_VALUE(sleepThreshold, float, GetSleepThreshold, SetSleepThreshold)
QUARN_BODY_VALUE(maxAngularVelocity, float, GetMaxAngularVelocity, SetMaxAngularVelocity)
#undef QUARN_BODY_VALUE
void Rigidbody_SetDensity(MObj* self, float density)
{
    Self<::Rigidbody>(self).SetDensity(density);
}
void Rigidbody_AddForce(MObj* self, const V3* force, int32_t mode)
{
    Self<::Rigidbody>(self).AddForce(In(force), mode);
}
void Rigidbody_AddRelativeForce(MObj* self, const V3* force, int32_t mode)
{
    Self<::Rigidbody>(self).AddRelativeForce(In(force), mode);
}
void Rigidbody_AddTorque(MObj* self, const V3* torque, int32_t mode)
{
    Self<::Rigidbody>(self).AddTorque(In(torque), mode);
}
void Rigidbody_AddRelativeTorque(MObj* self, const V3* torque, int32_t mode)
{
    Self<::Rigidbody>(self).AddRelativeTorque(In(torque), mode);
}
void Rigidbody_AddForceAtPosition(MObj* self, const V3* force, const V3* position, int32_t mode)
{
    Self<::Rigidbody>(self).AddForceAtPosition(In(force), In(position), mode);
}
void Rigidbody_AddExplosionForce(MObj* self, float force, const V3* position, float radius, float upwards,
                                 int32_t mode)
{
    Self<::Rigidbody>(self).AddExplosionForce(force, In(position), radius, upwards, mode);
}
void Rigidbody_ClosestPointOnBounds(MObj* self, const V3* point, V3* out)
{
    *out = Out(Self<::Rigidbody>(self).ClosestPointOnBounds(In(point)));
}
void Rigidbody_GetRelativePointVelocity(MObj* self, const V3* offset, V3* out)
{
    *out = Out(Self<::Rigidbody>(self).GetRelativePointVelocity(In(offset)));
}
void Rigidbody_GetPointVelocity(MObj* self, const V3* point, V3* out)
{
    *out = Out(Self<::Rigidbody>(self).GetPointVelocity(In(point)));
}
void Rigidbody_MovePosition(MObj* self, const V3* position)
{
    Self<::Rigidbody>(self).MovePosition(In(position));
}
void Rigidbody_MoveRotation(MObj* self, const Q4* rotation)
{
    Self<::Rigidbody>(self).MoveRotation(In(rotation));
}
void Rigidbody_Sleep(MObj* self)
{
    Self<::Rigidbody>(self).Sleep();
}
bool Rigidbody_IsSleeping(MObj* self)
{
    return Self<::Rigidbody>(self).IsSleeping();
}
void Rigidbody_WakeUp(MObj* self)
{
    Self<::Rigidbody>(self).WakeUp();
}
void Rigidbody_ResetCenterOfMass(MObj* self)
{
    Self<::Rigidbody>(self).ResetCenterOfMass();
}
void Rigidbody_ResetInertiaTensor(MObj* self)
{
    Self<::Rigidbody>(self).ResetInertiaTensor();
}
bool Rigidbody_SweepTest(MObj* self, const V3* direction, ManagedHit* out, float maxDistance, int32_t triggers)
{
    ::Rigidbody& body = Self<::Rigidbody>(self);
    out->m_Collider = nullptr;
    Vector3f unit;
    float length;
    if (!Direction(direction, unit, length) || Query() == nullptr || body.GetActor() == nullptr)
        return false;
    ::RaycastHit hit;
    if (!Query()->SweepTest(body.GetActor(), unit, hit, maxDistance, body.GetLayerCollisionMaskForSweep(), triggers))
        return false;
    StoreHit(out, hit);
    return true;
}
managed::Array* Rigidbody_SweepTestAll(MObj* self, const V3* direction, float maxDistance, int32_t triggers)
{
    ::Rigidbody& body = Self<::Rigidbody>(self);
    Vector3f unit;
    float length;
    if (!Direction(direction, unit, length) || Query() == nullptr || body.GetActor() == nullptr)
        return HitArray(nullptr);
    return HitArray(
        &Query()->SweepTestAll(body.GetActor(), unit, maxDistance, body.GetLayerCollisionMaskForSweep(), triggers));
}

// ---- Collider ---------------------------------------------------------------------------------

bool Collider_get_enabled(MObj* self)
{
    return Self<::Collider>(self).GetEnabled();
}
void Collider_set_enabled(MObj* self, bool value)
{
    Self<::Collider>(self).SetEnabled(value);
}
MObj* Collider_get_attachedRigidbody(MObj* self)
{
    return Wrap(Self<::Collider>(self).GetRigidbody());
}
bool Collider_get_isTrigger(MObj* self)
{
    return Self<::Collider>(self).GetIsTrigger();
}
void Collider_set_isTrigger(MObj* self, bool value)
{
    Self<::Collider>(self).SetIsTrigger(value);
}
float Collider_get_contactOffset(MObj* self)
{
    return Self<::Collider>(self).GetContactOffset();
}
void Collider_set_contactOffset(MObj* self, float value)
{
    Self<::Collider>(self).SetContactOffset(value);
}
MObj* Collider_get_material(MObj* self)
{
    return Wrap(Self<::Collider>(self).GetMaterial());
}
void Collider_set_material(MObj* self, MObj* material)
{
    ::Collider& c = Self<::Collider>(self);
    c.SetMaterial(material != nullptr ? ScriptingObjectGetInstanceID(material) : 0);
}
MObj* Collider_get_sharedMaterial(MObj* self)
{
    return Wrap(Self<::Collider>(self).GetSharedMaterial());
}
void Collider_ClosestPointOnBounds(MObj* self, const V3* point, V3* out)
{
    Vector3f closest;
    float squared = 0.0f;
    Self<::Collider>(self).ClosestPointOnBounds(In(point), closest, squared);
    *out = Out(closest);
}
void Collider_ClosestPoint(MObj* self, const V3* point, V3* out)
{
    ::Collider& c = Self<::Collider>(self);
    const Transform& t = c.GetGameObject().GetTransform();
    *out = Query() != nullptr ? Out(Query()->ClosestPoint(In(point), c, t.GetPosition(), t.GetRotation())) : *point;
}
void Collider_get_bounds(MObj* self, QuarnEngine::Bounds* out)
{
    Vector3f center, extents;
    Self<::Collider>(self).GetBounds(center, extents);
    out->m_Center = Out(center);
    out->m_Extents = Out(extents);
}
bool Collider_Internal_Raycast(MObj* self, const QuarnEngine::Ray* ray, ManagedHit* out, float maxDistance)
{
    ::Collider& c = Self<::Collider>(self);
    out->m_Collider = nullptr;
    ::Collider::RayHit hit;
    if (!c.Raycast(In(&ray->m_Origin), In(&ray->m_Direction), maxDistance, hit))
        return false;
    ::RaycastHit record;
    record.point = hit.point;
    record.normal = hit.normal;
    record.distance = hit.distance;
    record.collider = &c;
    StoreHit(out, record);
    return true;
}

// ---- primitive and mesh colliders -------------------------------------------------------------

#define QUARN_COLLIDER_CENTER(CLASS)                                                                                  \
    void CLASS##_get_center(MObj* self, V3* out) { *out = Out(Self<::CLASS>(self).GetCenter()); }                    \
    void CLASS##_set_center(MObj* self, const V3* value) { Self<::CLASS>(self).SetCenter(In(value)); }
QUARN_COLLIDER_CENTER(BoxCollider)
QUARN_COLLIDER_CENTER(SphereCollider)
QUARN_COLLIDER_CENTER(CapsuleCollider)
#undef QUARN_COLLIDER_CENTER
void BoxCollider_get_size(MObj* self, V3* out)
{
    *out = Out(Self<::BoxCollider>(self).GetSize());
}
void BoxCollider_set_size(MObj* self, const V3* value)
{
    Self<::BoxCollider>(self).SetSize(In(value));
}
float SphereCollider_get_radius(MObj* self)
{
    return Self<::SphereCollider>(self).GetRadius();
}
void SphereCollider_set_radius(MObj* self, float value)
{
    Self<::SphereCollider>(self).SetRadius(value);
}
float CapsuleCollider_get_radius(MObj* self)
{
    return Self<::CapsuleCollider>(self).GetRadius();
}
void CapsuleCollider_set_radius(MObj* self, float value)
{
    Self<::CapsuleCollider>(self).SetRadius(value);
}
float CapsuleCollider_get_height(MObj* self)
{
    return Self<::CapsuleCollider>(self).GetHeight();
}
void CapsuleCollider_set_height(MObj* self, float value)
{
    Self<::CapsuleCollider>(self).SetHeight(value);
}
int32_t CapsuleCollider_get_direction(MObj* self)
{
    return Self<::CapsuleCollider>(self).GetDirection();
}
void CapsuleCollider_set_direction(MObj* self, int32_t value)
{
    Self<::CapsuleCollider>(self).SetDirection(value);
}
MObj* MeshCollider_get_sharedMesh(MObj* self)
{
    return Wrap(Self<::MeshCollider>(self).GetSharedMesh());
}
void MeshCollider_set_sharedMesh(MObj* self, MObj* mesh)
{
    ::MeshCollider& c = Self<::MeshCollider>(self);
    c.SetSharedMesh(mesh != nullptr ? ScriptingObjectGetInstanceID(mesh) : 0);
}
bool MeshCollider_get_convex(MObj* self)
{
    return Self<::MeshCollider>(self).GetConvex();
}
void MeshCollider_set_convex(MObj* self, bool value)
{
    Self<::MeshCollider>(self).SetConvex(value);
}
bool MeshCollider_get_inflateMesh(MObj* self)
{
    return Self<::MeshCollider>(self).GetInflateMesh();
}
void MeshCollider_set_inflateMesh(MObj* self, bool value)
{
    Self<::MeshCollider>(self).SetInflateMesh(value);
}
float MeshCollider_get_skinWidth(MObj* self)
{
    return Self<::MeshCollider>(self).GetSkinWidth();
}
void MeshCollider_set_skinWidth(MObj* self, float value)
{
    Self<::MeshCollider>(self).SetSkinWidth(value);
}

// ---- RaycastHit -------------------------------------------------------------------------------

void RaycastHit_CalculateRaycastTexCoord(QuarnEngine::Vector2* out, MObj* collider, const QuarnEngine::Vector2* uv,
                                         const V3* point, int32_t face, int32_t channel)
{
    Object* native = NativeOf(collider);
    if (native == nullptr || !native->Is<::Collider>() || Query() == nullptr)
    {
        *out = QuarnEngine::Vector2(0.0f, 0.0f);
        return;
    }
    const Vector2f c = Query()->CalculateRaycastTexCoord(static_cast<::Collider*>(native), Vector2f(uv->x, uv->y),
                                                         In(point), face, channel);
    *out = QuarnEngine::Vector2(c.x, c.y);
}

// ---- CharacterController ----------------------------------------------------------------------

bool CharacterController_SimpleMove(MObj* self, const V3* speed)
{
    return Self<::CharacterController>(self).SimpleMove(In(speed));
}
int32_t CharacterController_Move(MObj* self, const V3* motion)
{
    return Self<::CharacterController>(self).Move(In(motion));
}
bool CharacterController_get_isGrounded(MObj* self)
{
    return Self<::CharacterController>(self).IsGrounded();
}
void CharacterController_get_velocity(MObj* self, V3* out)
{
    *out = Out(Self<::CharacterController>(self).GetVelocity());
}
int32_t CharacterController_get_collisionFlags(MObj* self)
{
    return Self<::CharacterController>(self).GetCollisionFlags();
}
void CharacterController_get_center(MObj* self, V3* out)
{
    *out = Out(Self<::CharacterController>(self).GetCenter());
}
void CharacterController_set_center(MObj* self, const V3* value)
{
    Self<::CharacterController>(self).SetCenter(In(value));
}
#define QUARN_CONTROLLER_VALUE(NAME, TYPE, GET, SET)                                                                  \
    TYPE CharacterController_get_##NAME(MObj* self) { return Self<::CharacterController>(self).GET(); }              \
    void CharacterController_set_##NAME(MObj* self, TYPE value) { Self<::CharacterController>(self).SET(value); }
QUARN_CONTROLLER_VALUE(radius, float, GetRadius, SetRadius)
QUARN_CONTROLLER_VALUE(height, float, GetHeight, SetHeight)
QUARN_CONTROLLER_VALUE(slopeLimit, float, GetSlopeLimit, SetSlopeLimit)
QUARN_CONTROLLER_VALUE(stepOffset, float, GetStepOffset, SetStepOffset)
QUARN_CONTROLLER_VALUE(skinWidth, float, GetSkinWidth, SetSkinWidth)
QUARN_CONTROLLER_VALUE(minMoveDistance, float, GetMinMoveDistance, SetMinMoveDistance)
QUARN_CONTROLLER_VALUE(detectCollisions, bool, GetDetectCollisions, SetDetectCollisions)
QUARN_CONTROLLER_VALUE(enableOverlapRecovery, bool, GetEnableOverlapRecovery, SetEnableOverlapRecovery)
#undef QUARN_CONTROLLER_VALUE

template <typename R, typename... A>
void Call(const char* name, R (*function)(A...))
{
    managed::RegisterTypedInternalCall(name, function);
}
} // namespace physicsbindings_detail

namespace QuarnEngine
{
void RegisterPhysicsScriptingClasses(managed::Image& image)
{
    static bool registered = false;
    if (registered && BoxCollider::StaticClass() != nullptr)
        return;
    registered = true;
    managed::Class* collider = Collider::StaticClass();
    if (collider == nullptr)
        return;
    managed::ClassBuilder<BoxCollider>(image, "QuarnEngine", "BoxCollider").Parent(collider);
    managed::ClassBuilder<SphereCollider>(image, "QuarnEngine", "SphereCollider").Parent(collider);
    managed::ClassBuilder<CapsuleCollider>(image, "QuarnEngine", "CapsuleCollider").Parent(collider);
    managed::ClassBuilder<MeshCollider>(image, "QuarnEngine", "MeshCollider").Parent(collider);
    managed::ClassBuilder<PhysicMaterial>(image, "QuarnEngine", "PhysicMaterial").Parent(RegisterObjectClass());
}
} // namespace QuarnEngine

void RegisterPhysicsScriptingCalls()
{
    namespace d = physicsbindings_detail;
    static bool assemblyHooked = false;
    if (!assemblyHooked)
    {
        assemblyHooked = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll", &QuarnEngine::RegisterPhysicsScriptingClasses);
    }
#define QUARN_CALL(CLASS, NAME, FUNCTION) d::Call("QuarnEngine." #CLASS "::" NAME, &d::FUNCTION);
#define QUARN_PROPERTY(CLASS, NAME)                                                                                   \
    QUARN_CALL(CLASS, "get_" #NAME, CLASS##_get_##NAME)                                                              \
    QUARN_CALL(CLASS, "set_" #NAME, CLASS##_set_##NAME)
#define QUARN_VALUE_PROPERTY(CLASS, NAME)                                                                             \
    QUARN_CALL(CLASS, "INTERNAL_get_" #NAME, CLASS##_get_##NAME)                                                     \
    QUARN_CALL(CLASS, "INTERNAL_set_" #NAME, CLASS##_set_##NAME)
    // Physics (43).
    QUARN_VALUE_PROPERTY(Physics, gravity)
    QUARN_PROPERTY(Physics, defaultContactOffset)
    QUARN_PROPERTY(Physics, bounceThreshold)
    QUARN_PROPERTY(Physics, defaultSolverIterations)
    QUARN_PROPERTY(Physics, defaultSolverVelocityIterations)
    QUARN_PROPERTY(Physics, sleepThreshold)
    QUARN_PROPERTY(Physics, queriesHitTriggers)
    QUARN_PROPERTY(Physics, queriesHitBackfaces)
    QUARN_CALL(Physics, "INTERNAL_CALL_RaycastAll", Physics_RaycastAll)
    QUARN_CALL(Physics, "INTERNAL_CALL_RaycastNonAlloc", Physics_RaycastNonAlloc)
    QUARN_CALL(Physics, "INTERNAL_CALL_OverlapSphere", Physics_OverlapSphere)
    QUARN_CALL(Physics, "INTERNAL_CALL_OverlapSphereNonAlloc", Physics_OverlapSphereNonAlloc)
    QUARN_CALL(Physics, "INTERNAL_CALL_OverlapCapsule", Physics_OverlapCapsule)
    QUARN_CALL(Physics, "INTERNAL_CALL_OverlapCapsuleNonAlloc", Physics_OverlapCapsuleNonAlloc)
    QUARN_CALL(Physics, "INTERNAL_CALL_CapsuleCastAll", Physics_CapsuleCastAll)
    QUARN_CALL(Physics, "INTERNAL_CALL_CapsuleCastNonAlloc", Physics_CapsuleCastNonAlloc)
    QUARN_CALL(Physics, "INTERNAL_CALL_CheckSphere", Physics_CheckSphere)
    QUARN_CALL(Physics, "INTERNAL_CALL_CheckCapsule", Physics_CheckCapsule)
    QUARN_CALL(Physics, "INTERNAL_CALL_CheckBox", Physics_CheckBox)
    QUARN_CALL(Physics, "INTERNAL_CALL_OverlapBox", Physics_OverlapBox)
    QUARN_CALL(Physics, "INTERNAL_CALL_OverlapBoxNonAlloc", Physics_OverlapBoxNonAlloc)
    QUARN_CALL(Physics, "INTERNAL_CALL_BoxCastAll", Physics_BoxCastAll)
    QUARN_CALL(Physics, "INTERNAL_CALL_BoxCastNonAlloc", Physics_BoxCastNonAlloc)
    QUARN_CALL(Physics, "INTERNAL_CALL_Internal_BoxCast", Physics_Internal_BoxCast)
    QUARN_CALL(Physics, "IgnoreCollision", Physics_IgnoreCollision)
    QUARN_CALL(Physics, "IgnoreLayerCollision", Physics_IgnoreLayerCollision)
    QUARN_CALL(Physics, "GetIgnoreLayerCollision", Physics_GetIgnoreLayerCollision)
    QUARN_CALL(Physics, "INTERNAL_CALL_Internal_Raycast", Physics_Internal_Raycast)
    QUARN_CALL(Physics, "INTERNAL_CALL_Internal_CapsuleCast", Physics_Internal_CapsuleCast)
    QUARN_CALL(Physics, "INTERNAL_CALL_Internal_RaycastTest", Physics_Internal_RaycastTest)
    QUARN_CALL(Physics, "INTERNAL_CALL_ComputePenetration", Physics_ComputePenetration)
    QUARN_CALL(Physics, "INTERNAL_CALL_ClosestPoint", Physics_ClosestPoint)
    QUARN_CALL(Physics, "Simulate", Physics_Simulate)
    QUARN_PROPERTY(Physics, autoSimulation)
    // Rigidbody (64).
    QUARN_VALUE_PROPERTY(Rigidbody, velocity)
    QUARN_VALUE_PROPERTY(Rigidbody, angularVelocity)
    QUARN_PROPERTY(Rigidbody, drag)
    QUARN_PROPERTY(Rigidbody, angularDrag)
    QUARN_PROPERTY(Rigidbody, mass)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_SetDensity", Rigidbody_SetDensity)
    QUARN_PROPERTY(Rigidbody, useGravity)
    QUARN_PROPERTY(Rigidbody, maxDepenetrationVelocity)
    QUARN_PROPERTY(Rigidbody, isKinematic)
    QUARN_PROPERTY(Rigidbody, freezeRotation)
    QUARN_PROPERTY(Rigidbody, constraints)
    QUARN_PROPERTY(Rigidbody, collisionDetectionMode)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_AddForce", Rigidbody_AddForce)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_AddRelativeForce", Rigidbody_AddRelativeForce)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_AddTorque", Rigidbody_AddTorque)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_AddRelativeTorque", Rigidbody_AddRelativeTorque)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_AddForceAtPosition", Rigidbody_AddForceAtPosition)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_AddExplosionForce", Rigidbody_AddExplosionForce)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_ClosestPointOnBounds", Rigidbody_ClosestPointOnBounds)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_GetRelativePointVelocity", Rigidbody_GetRelativePointVelocity)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_GetPointVelocity", Rigidbody_GetPointVelocity)
    QUARN_VALUE_PROPERTY(Rigidbody, centerOfMass)
    QUARN_CALL(Rigidbody, "INTERNAL_get_worldCenterOfMass", Rigidbody_get_worldCenterOfMass)
    QUARN_VALUE_PROPERTY(Rigidbody, inertiaTensorRotation)
    QUARN_VALUE_PROPERTY(Rigidbody, inertiaTensor)
    QUARN_PROPERTY(Rigidbody, detectCollisions)
    QUARN_VALUE_PROPERTY(Rigidbody, position)
    QUARN_VALUE_PROPERTY(Rigidbody, rotation)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_MovePosition", Rigidbody_MovePosition)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_MoveRotation", Rigidbody_MoveRotation)
    QUARN_PROPERTY(Rigidbody, interpolation)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_Sleep", Rigidbody_Sleep)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_IsSleeping", Rigidbody_IsSleeping)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_WakeUp", Rigidbody_WakeUp)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_ResetCenterOfMass", Rigidbody_ResetCenterOfMass)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_ResetInertiaTensor", Rigidbody_ResetInertiaTensor)
    QUARN_PROPERTY(Rigidbody, solverIterations)
    QUARN_PROPERTY(Rigidbody, solverVelocityIterations)
    QUARN_PROPERTY(Rigidbody, sleepThreshold)
    QUARN_PROPERTY(Rigidbody, maxAngularVelocity)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_SweepTest", Rigidbody_SweepTest)
    QUARN_CALL(Rigidbody, "INTERNAL_CALL_SweepTestAll", Rigidbody_SweepTestAll)
    // Collider (15).
    QUARN_PROPERTY(Collider, enabled)
    QUARN_CALL(Collider, "get_attachedRigidbody", Collider_get_attachedRigidbody)
    QUARN_PROPERTY(Collider, isTrigger)
    QUARN_PROPERTY(Collider, contactOffset)
    QUARN_CALL(Collider, "get_material", Collider_get_material)
    QUARN_CALL(Collider, "set_material", Collider_set_material)
    QUARN_CALL(Collider, "INTERNAL_CALL_ClosestPointOnBounds", Collider_ClosestPointOnBounds)
    QUARN_CALL(Collider, "INTERNAL_CALL_ClosestPoint", Collider_ClosestPoint)
    QUARN_CALL(Collider, "get_sharedMaterial", Collider_get_sharedMaterial)
    QUARN_CALL(Collider, "set_sharedMaterial", Collider_set_material)
    QUARN_CALL(Collider, "INTERNAL_get_bounds", Collider_get_bounds)
    QUARN_CALL(Collider, "INTERNAL_CALL_Internal_Raycast", Collider_Internal_Raycast)
    // Box, sphere, mesh and capsule colliders (4 + 4 + 8 + 8).
    QUARN_VALUE_PROPERTY(BoxCollider, center)
    QUARN_VALUE_PROPERTY(BoxCollider, size)
    QUARN_VALUE_PROPERTY(SphereCollider, center)
    QUARN_PROPERTY(SphereCollider, radius)
    QUARN_PROPERTY(MeshCollider, sharedMesh)
    QUARN_PROPERTY(MeshCollider, convex)
    QUARN_PROPERTY(MeshCollider, inflateMesh)
    QUARN_PROPERTY(MeshCollider, skinWidth)
    QUARN_VALUE_PROPERTY(CapsuleCollider, center)
    QUARN_PROPERTY(CapsuleCollider, radius)
    QUARN_PROPERTY(CapsuleCollider, height)
    QUARN_PROPERTY(CapsuleCollider, direction)
    // RaycastHit (1).
    QUARN_CALL(RaycastHit, "INTERNAL_CALL_CalculateRaycastTexCoord", RaycastHit_CalculateRaycastTexCoord)
    // CharacterController (23).
    QUARN_CALL(CharacterController, "INTERNAL_CALL_SimpleMove", CharacterController_SimpleMove)
    QUARN_CALL(CharacterController, "INTERNAL_CALL_Move", CharacterController_Move)
    QUARN_CALL(CharacterController, "get_isGrounded", CharacterController_get_isGrounded)
    QUARN_CALL(CharacterController, "INTERNAL_get_velocity", CharacterController_get_velocity)
    QUARN_CALL(CharacterController, "get_collisionFlags", CharacterController_get_collisionFlags)
    QUARN_PROPERTY(CharacterController, radius)
    QUARN_PROPERTY(CharacterController, height)
    QUARN_VALUE_PROPERTY(CharacterController, center)
    QUARN_PROPERTY(CharacterController, slopeLimit)
    QUARN_PROPERTY(CharacterController, stepOffset)
    QUARN_PROPERTY(CharacterController, skinWidth)
    QUARN_PROPERTY(CharacterController, minMoveDistance)
    QUARN_PROPERTY(CharacterController, detectCollisions)
    QUARN_PROPERTY(CharacterController, enableOverlapRecovery)
#undef QUARN_VALUE_PROPERTY
#undef QUARN_PROPERTY
#undef QUARN_CALL
}
